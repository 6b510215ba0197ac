#pragma once
#include <CLI/CLI.hpp>

#include <string>

namespace pendra::cli {

// Exit statuses, the same for every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // the command failed or was refused
inline constexpr int kExitUsage = 2;      // wrong usage: an unknown command, option or value
inline constexpr int kExitViolation = 3;  // the virtual writer saw the program do what hardware would not take
inline constexpr int kExitStopped = 130;  // stopped by the user (Ctrl-C, a termination request)
inline constexpr char kExitStatuses[] =
    "Exit status: 0 success, 1 failed or refused, 2 wrong usage, 3 the virtual writer saw a violation, "
    "130 stopped by the user.\n";

struct Globals {
  std::string port;
  std::string portLog;
  std::string io;  // empty: the port the settings file names
  std::string forceChip;
  bool yes = false;  // answers every overwrite and erase question yes
  int exitCode = 0;
};

void RegisterCommands(CLI::App& app, Globals& globals);
// save-backup, save-restore
void RegisterSaveCommands(CLI::App& app, Globals& globals);
// info: the card poll once.
void RegisterInfoCommands(CLI::App& app, Globals& globals);
void RegisterReadCommands(CLI::App& app, Globals& globals);

}  // namespace pendra::cli
