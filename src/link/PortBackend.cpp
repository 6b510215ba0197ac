/*
 * The real clock for ports: steady-clock nanoseconds, a plain sleep, and one shared instance built
 * on first use.
 */
#include "link/PortBackend.h"

#include <thread>

namespace pendra {

std::uint64_t SteadyPortClock::NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SteadyPortClock::SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

SteadyPortClock& SteadyPortClock::Instance() {
  static SteadyPortClock clock;
  return clock;
}

}  // namespace pendra
