// pendra-cli: the writer's commands on a terminal.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/PortSpec.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Platform.h"

#ifndef PENDRA_VERSION
#define PENDRA_VERSION "unknown"
#endif

namespace {

// The first word that is neither a global option nor its value: the command.
// CLI11 would report an unknown one as a missing command; say what it is.
std::string CommandWord(CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (arg.starts_with("-")) {
      // Global options with a value take the next word unless written --opt=value.
      auto* option = app.get_option_no_throw(std::string(arg));
      if (option && option->get_expected_min() > 0 && arg.find('=') == std::string_view::npos) ++i;
      continue;
    }
    return std::string(arg);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pendra::cli;
  Utf8Console console;
  CLI::App app{"Pendra: GBA flash card writer on the printer port"};
  // CLI11 takes /name for an option on Windows; here an argument that starts
  // with / is a path, as on every other system. Subcommands inherit this.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(kExitStatuses);
  app.set_version_flag("--version", fmt::format("pendra-cli {}\nrunning on {}", PENDRA_VERSION, SystemDescription()));
  Globals globals;
  app.add_option("--port", globals.port, pendra::PortSpecHelp());
  app.add_option("--port-log", globals.portLog, "Append every port access to FILE");
  app.add_option("--io", globals.io,
                 "Printer port base in hex: 378, 278 or 3BC; default: the port of the settings file, 378 without one");
  app.add_flag("--yes", globals.yes, "Answer every overwrite and erase question yes");
  app.add_option("--force-chip", globals.forceChip,
                 "Take the chip codes from this choice instead of the card: intel, toshiba or mitsubishi")
      ->check(CLI::IsMember({"intel", "toshiba", "mitsubishi"}));

  RegisterCommands(app, globals);
  for (CLI::App* command : app.get_subcommands({})) command->footer(kExitStatuses);

  std::vector<std::string> args = Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  if (const std::string word = CommandWord(app, static_cast<int>(pointers.size()), pointers.data()); !word.empty()) {
    bool known = false;
    for (CLI::App* command : app.get_subcommands({})) known = known || command->get_name() == word;
    if (!known) {
      std::cerr << fmt::format("pendra-cli: unknown command '{}'\nRun with --help for the commands.\n", word);
      return kExitUsage;
    }
  }
  InstallStopHandlers();
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other complaint of the parser is wrong usage.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  return globals.exitCode;
}
