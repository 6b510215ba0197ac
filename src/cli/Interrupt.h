#pragma once
// Ctrl-C and termination requests. The first one asks the running command to
// stop at its next safe point (the chip is then put back to reading data and
// the port released); a second one ends the program at once.
namespace pendra::cli {

void InstallStopHandlers();
bool StopRequested();

}  // namespace pendra::cli
