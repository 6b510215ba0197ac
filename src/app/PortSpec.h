#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/PortBackend.h"
#include "link/PortLog.h"

namespace pendra {

namespace sim {
class VirtualWriter;
}

// A port chosen by a spec string:
//   sim:DIR               the virtual writer with the card kept in DIR
//   ppdev                 Linux ppdev, the /dev/parportN registered at the base
//   ppdev:/dev/parportN   Linux ppdev on that device
//   direct                Linux direct I/O (ioperm, else /dev/port)
//   smport                the Windows port driver
// Each build accepts sim:DIR and its own system's specs only.
// An empty spec is the platform default: on Linux ppdev, then direct I/O; on
// Windows the port driver.
struct PortChoice {
  std::unique_ptr<PortBackend> backend;
  sim::VirtualWriter* writer = nullptr;  // set when the backend is (or wraps) the virtual writer
  LoggingBackend* log = nullptr;         // set when the backend is wrapped in a port log
};

// Throws std::invalid_argument for a malformed spec and std::runtime_error when
// the virtual card cannot be loaded. A log path wraps the backend in a port log.
PortChoice MakePort(const std::string& spec, std::uint16_t base, const std::string& logPath = {});

// A port that cannot be had, for a front end that goes on without one (the
// window opens all the same): Open fails and ErrorText says `why`.
std::unique_ptr<PortBackend> MakeUnavailablePort(std::string why);

// The specs this build accepts, "sim:DIR or smport" on Windows, as a list for
// messages; and as the help line of the --port option.
std::string PortSpecList();
std::string PortSpecHelp();

#ifndef _WIN32
class LinuxSys;
// The default port on Linux over a given system-call layer (MakePort uses the
// kernel's): ppdev at the base, else direct I/O. When direct I/O stands in,
// its Warning says why ppdev could not be used; when neither opens, ErrorText
// gives both reasons.
std::unique_ptr<PortBackend> MakeLinuxDefaultPort(LinuxSys& sys, std::uint16_t base);
#endif

}  // namespace pendra
