#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/UserIo.h"
#include "link/PortBackend.h"

namespace pendra {

// How long each flash operation may take before the program gives up. Each is
// at least the slowest time the chip makers quote for it, measured on the
// port's own clock.
namespace limit {
inline constexpr std::uint64_t kMs = 1'000'000;
inline constexpr std::uint64_t kSecond = 1000 * kMs;
inline constexpr std::uint64_t kWordProgram = 5 * kMs;       // slowest quoted: 630 µs (J3)
inline constexpr std::uint64_t kBufferProgram = 5 * kMs;     // a full J3 buffer: about 0.7 ms at worst
inline constexpr std::uint64_t kPageProgram = 100 * kMs;     // a 128-word page: about 4 ms typical
inline constexpr std::uint64_t kBlockUnlock = 5 * kMs;
inline constexpr std::uint64_t kBlockErase = 10 * kSecond;   // 5 s worst case (J3, B3, ST)
inline constexpr std::uint64_t kSectorErase = 10 * kSecond;  // 6 s worst case (AMD-style sectors)
inline constexpr std::uint64_t kMitsubishiChipErase = 120 * kSecond;
inline constexpr std::uint64_t kToshibaChipErase = 240 * kSecond;  // 200 s worst case for 64 Mbit
}  // namespace limit

// Intel-style status register bits.
namespace sr {
inline constexpr std::uint8_t kReady = 0x80;
inline constexpr std::uint8_t kEraseError = 0x20;
inline constexpr std::uint8_t kProgramError = 0x10;
inline constexpr std::uint8_t kVppLow = 0x08;
inline constexpr std::uint8_t kLocked = 0x02;
inline constexpr std::uint8_t kEraseFailed = kEraseError | kProgramError | kVppLow | kLocked;
inline constexpr std::uint8_t kProgramFailed = kProgramError | kVppLow | kLocked;
}  // namespace sr

// Why a flash step stopped a command.
struct FlashFailure {
  enum class Kind { TimedOut, ChipError } kind;
  std::string operation;  // "block erase", "word program", ...
  std::uint32_t address;  // cartridge word address
  std::uint16_t status;   // last status word read
  std::uint64_t limitNs;  // for time-outs
};
using FlashResult = std::optional<FlashFailure>;  // empty: done

inline FlashResult TimedOut(const char* operation, std::uint32_t address, std::uint16_t status, std::uint64_t limitNs) {
  return FlashFailure{FlashFailure::Kind::TimedOut, operation, address, status, limitNs};
}
inline FlashResult ChipError(const char* operation, std::uint32_t address, std::uint16_t status) {
  return FlashFailure{FlashFailure::Kind::ChipError, operation, address, status, 0};
}

std::string DescribeFailure(const FlashFailure& failure);
// A log line and an error box; the command stops after it.
void ReportFailure(UserIo& ui, const FlashFailure& failure);

// A point in time on the port's clock after which a poll gives up.
class Deadline {
 public:
  Deadline(PortClock& clock, std::uint64_t limitNs) : clock_(clock), end_(clock.NowNs() + limitNs) {}
  bool Passed() const { return clock_.NowNs() >= end_; }

 private:
  PortClock& clock_;
  std::uint64_t end_;
};

}  // namespace pendra
