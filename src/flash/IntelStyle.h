#pragma once
// The Intel-style command set most of the card's chips share: command words,
// the status register and its poll. What only one family uses stays in that
// family's own file. Only the low byte of a command word reaches the chip.
#include <cstdint>

#include "flash/FlashStatus.h"
#include "session/Session.h"

namespace pendra {

namespace intel {
inline constexpr std::uint16_t kReadArray = 0xFF;
inline constexpr std::uint16_t kReadIdentifier = 0x90;
inline constexpr std::uint16_t kReadStatus = 0x70;
inline constexpr std::uint16_t kClearStatus = 0x50;
inline constexpr std::uint16_t kWordProgram = 0x40;
inline constexpr std::uint16_t kEraseSetup = 0x20;
inline constexpr std::uint16_t kConfirm = 0xD0;
}  // namespace intel

// Status register bits.
namespace sr {
inline constexpr std::uint8_t kReady = 0x80;
inline constexpr std::uint8_t kEraseError = 0x20;
inline constexpr std::uint8_t kProgramError = 0x10;
inline constexpr std::uint8_t kVppLow = 0x08;
inline constexpr std::uint8_t kLocked = 0x02;
inline constexpr std::uint8_t kEraseFailed = kEraseError | kProgramError | kVppLow | kLocked;
inline constexpr std::uint8_t kProgramFailed = kProgramError | kVppLow | kLocked;
}  // namespace sr

namespace limit {
inline constexpr std::uint64_t kWordProgram = 5 * kMs;    // slowest quoted: 630 µs (J3)
inline constexpr std::uint64_t kBlockErase = 10 * kSecond;  // 5 s worst case (J3, B3, ST)
}  // namespace limit

// Repeats `read` (one status read) until status bit 7 is set, then checks the
// error bits. Gives up when `limitNs` has passed on the port's clock.
template <typename Read>
FlashResult PollReady(Session& s, std::uint32_t a, const char* operation, std::uint64_t limitNs,
                      std::uint8_t errorBits, Read read) {
  Deadline deadline(s.Clock(), limitNs);
  for (;;) {
    const std::uint16_t status = read();
    if (status & sr::kReady) {
      if (status & errorBits) return ChipError(operation, a, status);
      return {};
    }
    if (deadline.Passed()) return TimedOut(operation, a, status, limitNs);
  }
}

// The common status poll: a read group at `a`.
inline FlashResult ReadyAt(Session& s, std::uint32_t a, const char* operation, std::uint64_t limitNs,
                           std::uint8_t errorBits) {
  return PollReady(s, a, operation, limitNs, errorBits, [&] { return s.bus.ReadAt(a); });
}

}  // namespace pendra
