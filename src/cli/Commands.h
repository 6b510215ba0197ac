#pragma once
#include <CLI/CLI.hpp>

#include <string>

namespace pendra::cli {

struct Globals {
  std::string port;
  std::string portLog;
  std::string io = "378";
  std::string forceChip;
  int exitCode = 0;
};

void RegisterCommands(CLI::App& app, Globals& globals);

}  // namespace pendra::cli
