#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "session/UserIo.h"
#include "link/PortBackend.h"

namespace pendra {

// Time limits are measured on the port's own clock, so on the virtual writer a
// time-out runs in a fraction of the real time. Each family keeps its own
// limits, each at least the slowest time the chip makers quote.
namespace limit {
inline constexpr std::uint64_t kMs = 1'000'000;
inline constexpr std::uint64_t kSecond = 1000 * kMs;
}  // namespace limit

// The pause the program leaves a chip after its last erase or program step
// before sending it back to reading data.
inline constexpr unsigned kSettleMs = 400;

// Why a flash step stopped a command.
struct FlashFailure {
  // Stopped: the user asked to stop before `operation`; the chip is idle.
  enum class Kind { TimedOut, ChipError, Stopped } kind;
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
inline FlashResult StoppedBefore(const char* operation, std::uint32_t address) {
  return FlashFailure{FlashFailure::Kind::Stopped, operation, address, 0, 0};
}
inline bool IsStop(const FlashResult& result) { return result && result->kind == FlashFailure::Kind::Stopped; }
inline bool IsTimeOut(const FlashResult& result) { return result && result->kind == FlashFailure::Kind::TimedOut; }

std::string DescribeFailure(const FlashFailure& failure);
// A log line and an error box; the command stops after it. A stop is only
// logged: the user asked for it.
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
