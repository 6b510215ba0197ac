#pragma once
#include <array>
#include <cstdint>

#include "app/Options.h"
#include "app/UserIo.h"
#include "link/Bus.h"
#include "link/ChipId.h"

namespace pendra {

// What a running command shares with the rest of the program: the bus to the
// writer, the user, the hidden options and the state the main window keeps
// between commands.
struct Session {
  Session(TSmallPort& port, const PortSet& ports, UserIo& ui, Options& options)
      : bus(port, ports), ui(ui), options(options) {}

  CartBus bus;
  UserIo& ui;
  Options& options;

  // The one 16 KiB buffer image files pass through on their way to the card.
  static constexpr std::size_t kBlockWords = 8192;
  static constexpr std::size_t kBlockBytes = kBlockWords * 2;
  std::array<std::uint16_t, kBlockWords> BlockBuffer{};
  bool OperationOk = false;
  std::uint8_t ChipMaker = 0;
  std::uint8_t ChipDevice = 0;

  PortClock& Clock() { return bus.Clock(); }
};

}  // namespace pendra
