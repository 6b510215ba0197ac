#pragma once
#include <cstdint>

namespace pendra {

// The port of the old monochrome display adapters. It has only data, status and
// control: base+3 is the Hercules configuration register and base+4 the VGA
// attribute controller, and writing those can blank a display.
inline constexpr std::uint16_t kMonochromePortBase = 0x3BC;

// How many I/O addresses from a base belong to the printer port: three at
// kMonochromePortBase, else eight (the five registers used here and the EPP
// data bytes beyond them).
constexpr std::uint32_t PortRegisterSpan(std::uint32_t base) { return base == kMonochromePortBase ? 3 : 8; }

// The five printer-port registers the writer is driven through. They are always
// set together from one base; every bus access reads them, so a port change
// takes effect at the next access.
struct PortSet {
  std::uint16_t DataPort = 0x378;
  std::uint16_t StatusPort = 0x379;
  std::uint16_t ControlPort = 0x37A;
  std::uint16_t EppAddressPort = 0x37B;
  std::uint16_t EppDataPort = 0x37C;

  static constexpr PortSet FromBase(std::uint16_t base) {
    return PortSet{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                   static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 4)};
  }
  constexpr std::uint16_t Base() const { return DataPort; }
  // Whether EppAddressPort and EppDataPort are printer-port registers at all.
  constexpr bool HasEppRegisters() const { return PortRegisterSpan(Base()) > 4; }
};

}  // namespace pendra
