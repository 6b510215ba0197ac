#pragma once
#include <cstdint>

namespace pendra {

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
};

}  // namespace pendra
