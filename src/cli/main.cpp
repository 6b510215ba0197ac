// pendra-cli: the writer's commands on a terminal.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/PortSpec.h"
#include "cli/Commands.h"
#include "cli/Platform.h"

#ifndef PENDRA_VERSION
#define PENDRA_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  pendra::cli::Utf8Console console;
  CLI::App app{"Pendra: GBA flash card writer on the printer port"};
  // CLI11 takes /name for an option on Windows; here an argument that starts
  // with / is a path, as on every other system. Subcommands inherit this.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.set_version_flag("--version", fmt::format("pendra-cli {}\nrunning on {}", PENDRA_VERSION,
                                                pendra::cli::SystemDescription()));
  pendra::cli::Globals globals;
  app.add_option("--port", globals.port, pendra::PortSpecHelp());
  app.add_option("--port-log", globals.portLog, "Append every port access to FILE");
  app.add_option("--io", globals.io, "Printer port base in hex: 378, 278 or 3BC")->default_val("378");
  app.add_option("--force-chip", globals.forceChip,
                 "Take the chip codes from this choice instead of the card: intel, toshiba or mitsubishi")
      ->check(CLI::IsMember({"intel", "toshiba", "mitsubishi"}));

  pendra::cli::RegisterCommands(app, globals);
  std::vector<std::string> args = pendra::cli::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return globals.exitCode;
}
