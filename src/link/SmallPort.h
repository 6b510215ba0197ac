#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/PortBackend.h"

namespace pendra {

// The program's one port-access component. A failed read gives 0 and a failed
// or closed write is dropped: low-level port failures are silent by design, the
// layers above see them as an absent card. An access while closed leaves the
// backend's own not-open code (PortBackend::NotOpenError) in LastError.
class TSmallPort {
 public:
  explicit TSmallPort(std::unique_ptr<PortBackend> backend);
  ~TSmallPort();
  TSmallPort(const TSmallPort&) = delete;
  TSmallPort& operator=(const TSmallPort&) = delete;

  bool Open();
  void Close();
  // Moves the port to `base` (PortBackend::SetBase). When it was open and the
  // port at the new base cannot be had, the component is closed from then on,
  // as after a failed Open: reads give 0, writes are dropped, ErrorText says
  // why; the result is false. Open tries again at the base now set.
  bool SetBase(std::uint16_t base);
  bool Opened() const { return opened_; }
  std::uint32_t LastError() const;
  std::string ErrorText() const { return backend_->ErrorText(); }

  std::uint8_t ReadPort(std::uint16_t port) {
    if (!opened_) {
      lastError_ = backend_->NotOpenError();
      return 0;
    }
    return backend_->Read(port);
  }
  void WritePort(std::uint16_t port, std::uint8_t value) {
    if (!opened_) {
      lastError_ = backend_->NotOpenError();
      return;
    }
    backend_->Write(port, value);
  }

  PortClock& Clock() { return backend_->Clock(); }
  PortBackend& Backend() { return *backend_; }

 private:
  std::unique_ptr<PortBackend> backend_;
  bool opened_ = false;
  std::uint32_t lastError_ = 0;
};

}  // namespace pendra
