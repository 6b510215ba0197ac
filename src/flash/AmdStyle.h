#pragma once
// The AMD-style command set: the unlock cycles, the autoselect that
// identification also uses, and the toggle poll.
#include <cstdint>

#include "flash/FlashStatus.h"
#include "link/Bus.h"
#include "session/Session.h"

namespace pendra {

namespace amd {
inline constexpr std::uint32_t kUnlockAddress1 = 0x555;
inline constexpr std::uint32_t kUnlockAddress2 = 0x2AA;
inline constexpr std::uint16_t kUnlock1 = 0xAA;
inline constexpr std::uint16_t kUnlock2 = 0x55;
inline constexpr std::uint16_t kReset = 0xF0;
inline constexpr std::uint16_t kAutoselect = 0x90;

// The two unlock writes, then the command at `at`, each its own group.
inline void Command(CartBus& bus, std::uint16_t command, std::uint32_t at = kUnlockAddress1) {
  bus.CommandWrite(kUnlockAddress1, kUnlock1);
  bus.CommandWrite(kUnlockAddress2, kUnlock2);
  bus.CommandWrite(at, command);
}
}  // namespace amd

// AMD-style completion: two successive reads agree in all 16 bits. A chip
// whose own time limit ran out (DQ5) while still toggling has failed.
// `step` runs once per pair of reads.
template <typename Step>
FlashResult WaitToggleDone(Session& s, std::uint32_t a, const char* operation, std::uint64_t limitNs, Step step) {
  constexpr std::uint16_t kTimeLimitExceeded = 0x20;
  Deadline deadline(s.Clock(), limitNs);
  std::uint16_t before = s.bus.ReadAt(a);
  for (;;) {
    const std::uint16_t now = s.bus.ReadAt(a);
    step();
    if (now == before) return {};
    if (now & kTimeLimitExceeded) {
      // DQ5 may rise just as the operation ends: look once more before calling it failed.
      const std::uint16_t again = s.bus.ReadAt(a);
      if (again == s.bus.ReadAt(a)) return {};
      return ChipError(operation, a, again);
    }
    if (deadline.Passed()) return TimedOut(operation, a, now, limitNs);
    before = now;
  }
}

}  // namespace pendra
