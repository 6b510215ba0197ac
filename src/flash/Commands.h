#pragma once
// Command words of the flash chips the card carries, and the polls that wait
// for them. Only the low byte of a command word reaches the chip.
#include <cstdint>

#include "app/Session.h"
#include "flash/FlashStatus.h"

namespace pendra {

namespace intel {
inline constexpr std::uint16_t kReadArray = 0xFF;
inline constexpr std::uint16_t kReadIdentifier = 0x90;
inline constexpr std::uint16_t kReadStatus = 0x70;
inline constexpr std::uint16_t kClearStatus = 0x50;
inline constexpr std::uint16_t kWordProgram = 0x40;
inline constexpr std::uint16_t kEraseSetup = 0x20;
inline constexpr std::uint16_t kConfirm = 0xD0;
inline constexpr std::uint16_t kLockSetup = 0x60;
inline constexpr std::uint16_t kBufferProgram = 0xE8;  // J3
inline constexpr std::uint16_t kPageProgram = 0x41;    // Mitsubishi
inline constexpr std::uint16_t kChipEraseSetup = 0xA7; // Mitsubishi
}  // namespace intel

namespace amd {
inline constexpr std::uint32_t kUnlockAddress1 = 0x555;
inline constexpr std::uint32_t kUnlockAddress2 = 0x2AA;
inline constexpr std::uint16_t kUnlock1 = 0xAA;
inline constexpr std::uint16_t kUnlock2 = 0x55;
inline constexpr std::uint16_t kReset = 0xF0;
inline constexpr std::uint16_t kAutoselect = 0x90;
inline constexpr std::uint16_t kProgram = 0xA0;
inline constexpr std::uint16_t kEraseSetup = 0x80;
inline constexpr std::uint16_t kChipErase = 0x10;
inline constexpr std::uint16_t kSectorErase = 0x30;
inline constexpr std::uint16_t kUnlockBypass = 0x20;
inline constexpr std::uint16_t kBypassExit = 0x90;

// The two unlock writes, then the command at `at`, each its own group.
inline void Command(CartBus& bus, std::uint16_t command, std::uint32_t at = kUnlockAddress1) {
  bus.CommandWrite(kUnlockAddress1, kUnlock1);
  bus.CommandWrite(kUnlockAddress2, kUnlock2);
  bus.CommandWrite(at, command);
}
}  // namespace amd

// The pause the program leaves a chip after its last erase or program step
// before sending it back to reading data.
inline constexpr unsigned kSettleMs = 400;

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
