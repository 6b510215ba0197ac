#include "link/SmallPort.h"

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

TSmallPort::TSmallPort(std::unique_ptr<PortBackend> backend) : backend_(std::move(backend)) {}

TSmallPort::~TSmallPort() { Close(); }

bool TSmallPort::Open() {
  Close();
  lastError_ = 0;
  opened_ = backend_->Open();
  return opened_;
}

void TSmallPort::Close() {
  if (opened_) backend_->Close();
  opened_ = false;
}

std::uint32_t TSmallPort::LastError() const { return lastError_ ? lastError_ : backend_->LastError(); }

}  // namespace pendra
