// pendra-cli: the writer's commands on a terminal.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Pendra: GBA flash card writer on the printer port"};
  app.require_subcommand(1);
  pendra::cli::Globals globals;
  app.add_option("--port", globals.port,
                 "Port backend: sim:DIR (virtual writer), ppdev, ppdev:/dev/parportN, direct"
#ifdef _WIN32
                 ", smport"
#endif
                 "; default: the platform's own");
  app.add_option("--port-log", globals.portLog, "Append every port access to FILE");
  app.add_option("--io", globals.io, "Printer port base in hex: 378, 278 or 3BC")->default_val("378");
  app.add_option("--force-chip", globals.forceChip,
                 "Take the chip codes from this choice instead of the card: intel, toshiba or mitsubishi")
      ->check(CLI::IsMember({"intel", "toshiba", "mitsubishi"}));

  pendra::cli::RegisterCommands(app, globals);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return globals.exitCode;
}
