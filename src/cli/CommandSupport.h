#pragma once
// What every command of the command line shares: the job setup from the
// global options, the exit status of a job, and the frame that turns
// exceptions into a message and a status.
#include <CLI/CLI.hpp>

#include <iostream>
#include <stdexcept>

#include "app/Jobs.h"
#include "app/Settings.h"
#include "cli/Commands.h"
#include "cli/TerminalUi.h"

namespace pendra::cli {

// The port base is --io, else the one the settings file names.
JobSetup SetupOf(const Globals& g);

// The settings the command line works with (port, menu file, folders): read
// from the settings file, which the command line never writes. Problems with
// the file are warnings on standard error; the defaults stand in.
Settings CommandLineSettings();

// The exit status after a job (see kExitStatuses), with the messages that go
// with it on standard error.
int ExitStatus(const JobResult& r, const TerminalUi& ui);

// Runs a command body, turning exceptions into a message and an exit status:
// a value that makes no sense is wrong usage, anything else a failure.
template <typename F>
void Run(Globals& g, F&& body) {
  try {
    g.exitCode = body();
  } catch (const CLI::Error&) {
    throw;
  } catch (const std::invalid_argument& e) {
    std::cerr << "pendra-cli: " << e.what() << '\n';
    g.exitCode = kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "pendra-cli: " << e.what() << '\n';
    g.exitCode = kExitFailed;
  }
}


}  // namespace pendra::cli
