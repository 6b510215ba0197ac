#include "link/SmallPort.h"

namespace pendra {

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

bool TSmallPort::SetBase(std::uint16_t base) {
  if (backend_->SetBase(base)) return true;
  // A backend that could not move has closed itself; only the component's
  // own state is left to follow.
  opened_ = false;
  return false;
}

std::uint32_t TSmallPort::LastError() const { return lastError_ ? lastError_ : backend_->LastError(); }

}  // namespace pendra
