#pragma once
#include <array>
#include <cstdint>

#include "app/Session.h"
#include "flash/FlashStatus.h"

namespace pendra {

// Blocks the multi-game download clears on a J3 card: the menu's and the
// first game slot's first two 64K-word blocks.
inline constexpr std::array<std::uint32_t, 4> FourBlockTable{0, 0x10000, 0x200000, 0x210000};
// Blocks the erase command clears on a J3 card: the first two 128 KB blocks of
// the card and of its second 8 MB.
inline constexpr std::array<std::uint32_t, 4> EraseCommandBlocks{0, 0x10000, 0x400000, 0x410000};

// Each routine returns when the chip reports the erase finished, or with the
// failure (a time-out or an error the chip reports), which ends the command.
FlashResult IntelBlockErase(Session& s, std::uint32_t a);
FlashResult IntelFourBlockErase(Session& s);
FlashResult MitsubishiChipErase(Session& s);
FlashResult ToshibaChipErase(Session& s);
FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start);

// The toolbar's whole-card erase: confirmation, chip dispatch, the closing box.
enum class EraseOutcome { Declined, Erased, Refused, Failed };
EraseOutcome EraseCard(Session& s);

// AMD-style completion: two successive reads agree in all 16 bits. A chip
// whose own time limit ran out (DQ5) while still toggling has failed.
// `step` runs once per pair of reads.
template <typename Step>
FlashResult WaitToggleDone(Session& s, std::uint32_t a, const char* operation, std::uint64_t limitNs, Step step) {
  constexpr std::uint16_t kTimeLimitExceeded = 0x20;
  Deadline deadline(s.Clock(), limitNs);
  std::uint16_t before = s.bus.ReadAt(a);
  for (;;) {
    std::uint16_t now = s.bus.ReadAt(a);
    step();
    if (now == before) return {};
    if (now & kTimeLimitExceeded) {
      // DQ5 may rise just as the operation ends: look once more before calling it failed.
      std::uint16_t again = s.bus.ReadAt(a);
      if (again == s.bus.ReadAt(a)) return {};
      return ChipError(operation, a, again);
    }
    if (deadline.Passed()) return TimedOut(operation, a, now, limitNs);
    before = now;
  }
}

}  // namespace pendra
