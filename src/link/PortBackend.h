#pragma once
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace pendra {

// The error code this system uses for an access through a handle that is not
// open: ERROR_INVALID_HANDLE on Windows, EBADF elsewhere. Numbers differ between
// the two (6 is ENXIO on Linux), so a code is only ever read in its own system's
// terms.
#ifdef _WIN32
inline constexpr std::uint32_t kNotOpenError = 6;
#else
inline constexpr std::uint32_t kNotOpenError = EBADF;
#endif

// The time base of a port. Polling loops measure their limits on it, so on the
// virtual writer (whose clock advances per port access) a time-out test runs in
// a fraction of the real time, and a real port uses the steady clock.
class PortClock {
 public:
  virtual ~PortClock() = default;
  virtual std::uint64_t NowNs() = 0;
  virtual void SleepMs(unsigned ms) = 0;
};

class SteadyPortClock final : public PortClock {
 public:
  std::uint64_t NowNs() override;
  void SleepMs(unsigned ms) override;
  static SteadyPortClock& Instance();
};

// One way of reaching the printer port's I/O registers. The contract every
// backend keeps: byte-wide reads and writes at I/O addresses; Open reports
// whether port access is available. Reads and writes are only issued while
// open (TSmallPort guards them), so a backend needs no closed-state checks.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual std::uint8_t Read(std::uint16_t port) = 0;
  virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
  // Operating-system error code of the last failed step, 0 when none.
  virtual std::uint32_t LastError() const { return 0; }
  // The code LastError gives for an access while not open, in the same terms
  // as the backend's other codes: a backend that speaks another system's codes
  // (the Windows driver under emulation) says so here.
  virtual std::uint32_t NotOpenError() const { return kNotOpenError; }
  // A sentence for the user saying why Open failed; empty when it did not.
  virtual std::string ErrorText() const { return {}; }
  // Something the user should know about a port that did open; empty when none.
  virtual std::string Warning() const { return {}; }
  virtual PortClock& Clock() { return SteadyPortClock::Instance(); }

  // The backend now serves the printer port at `base`: the port choice of the
  // window changes it while the port stays open for the whole run, and the bus
  // addresses every later access from the new base. Closed, the backend only
  // remembers the base for its next Open. Open, it moves there at once: what
  // it held for the old base is given up and the port at the new base taken.
  // When that port cannot be had it returns false and is closed, with
  // ErrorText (and LastError) saying why, as a failed Open would; the old
  // port is not kept, since nothing addresses it any more.
  // This default suits a backend that reaches any I/O address without being
  // bound to one (the Windows driver): there is nothing to move.
  virtual bool SetBase(std::uint16_t /*base*/) { return true; }
};

}  // namespace pendra
