#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/Bus.h"
#include "session/Options.h"
#include "session/Texts.h"
#include "session/UserIo.h"

namespace pendra {

// What a running command shares with the rest of the program: the bus to the
// writer, the user, the hidden options and the state the main window keeps
// between commands. The card's chip codes are not kept here: each command
// reads them and hands them on to the routines that need them.
struct Session {
  Session(TSmallPort& port, const PortSet& ports, UserIo& ui, Options& options)
      : bus(port, ports), ui(ui), options(options) {}

  CartBus bus;
  UserIo& ui;
  Options& options;

  // The one 16 KiB buffer image files pass through on their way to the card.
  static constexpr std::size_t kBlockWords = 8192;
  static constexpr std::size_t kBlockBytes = kBlockWords * 2;
  using Block = std::array<std::uint16_t, kBlockWords>;
  Block BlockBuffer{};
  bool OperationOk = false;
  // The header of the last file written, as it was programmed (after its
  // check and repair), so that a verification compares what the card holds.
  std::vector<std::uint16_t> ProgrammedHeader;

  PortClock& Clock() { return bus.Clock(); }

  // Makes what the command wrote last before it says it is done. A real
  // writer's flash keeps what it was sent, so there is nothing to do; the
  // virtual writer saves its card, and a port log is written out. Returns why
  // that failed, empty when it did not.
  std::function<std::string()> commit;
  std::string Commit() { return commit ? commit() : std::string(); }
  // Commit, telling the user in an error box when it failed: what every card
  // command does before it says it is done.
  bool Committed() {
    const std::string why = Commit();
    if (!why.empty()) ui.ErrorBox(why, text::kErrorTitle);
    return why.empty();
  }
};

}  // namespace pendra
