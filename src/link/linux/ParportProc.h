#pragma once
// What the kernel's parport layer tells about the ports it registered, read
// from /proc/sys/dev/parport. Both Linux backends use it: ppdev to find the
// node for a base, direct I/O to warn when the kernel drives the same port.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/linux/LinuxSys.h"

namespace pendra {

inline constexpr const char* kParportProcRoot = "/proc/sys/dev/parport";

// One registered port: the folder parportN and the base from its base-addr.
struct RegisteredParport {
  std::string name;  // "parport0", also the name of its /dev node
  unsigned number = 0;
  std::uint64_t base = 0;
};

// The registered ports in order of their numbers. Returns 0 or the errno of
// listing procRoot, where ENOENT means no parport support is loaded at all.
// Entries that are not parportN (the kernel keeps a "default" folder there) and
// ports whose base-addr cannot be read are left out.
int ListRegisteredParports(LinuxSys& sys, const std::string& procRoot, std::vector<RegisteredParport>& ports);

// N of a name "parportN" (a /proc folder, or a /dev node's last part);
// nullopt for any other name.
std::optional<unsigned> ParportNumber(std::string_view name);

// base-addr holds "base<TAB>base_hi" in decimal; only the first number counts.
std::optional<std::uint64_t> ParseBaseAddr(std::string_view text);

// "0x378", "0xDC00": how ports are named in messages.
std::string PortName(std::uint64_t port);

// The system's description of an errno value, e.g. "Device or resource busy".
std::string ErrnoText(int error);

}  // namespace pendra
