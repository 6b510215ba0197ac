#include "link/linux/PpdevBackend.h"

#include <fmt/format.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace pendra {

namespace {
constexpr std::uint8_t kControlLines = 0x0F;  // the bits PPWCONTROL applies
constexpr std::uint8_t kDirectionBit = 0x20;

enum Register : std::uint32_t { kData = 0, kStatus = 1, kControl = 2, kEppAddress = 3, kEppData = 4 };
}  // namespace

PpdevBackend::PpdevBackend(LinuxSys& sys, std::uint32_t base, std::string device, std::string procRoot,
                           std::string devDir)
    : sys_(sys),
      base_(base),
      span_(PortRegisterSpan(base)),
      namedDevice_(std::move(device)),
      procRoot_(std::move(procRoot)),
      devDir_(std::move(devDir)),
      device_(namedDevice_) {}

PpdevBackend::~PpdevBackend() { Close(); }

bool PpdevBackend::Fail(int error, std::string text) {
  lastError_ = error;
  errorText_ = std::move(text);
  return false;
}

bool PpdevBackend::FindDevice() {
  std::vector<RegisteredParport> ports;
  int error = ListRegisteredParports(sys_, procRoot_, ports);
  if (error == ENOENT) {
    return Fail(error, fmt::format("The kernel has no parallel port support loaded ({} is missing): load the "
                                   "parport_pc and ppdev modules (sudo modprobe parport_pc ppdev).",
                                   procRoot_));
  }
  if (error) return Fail(error, fmt::format("Cannot read {}: {}.", procRoot_, ErrnoText(error)));
  for (const RegisteredParport& port : ports) {
    if (port.base == base_) {
      device_ = devDir_ + "/" + port.name;
      return true;
    }
  }
  if (ports.empty()) {
    return Fail(ENODEV, fmt::format("No parallel port is registered at {}: the kernel has registered none. Is the "
                                    "port enabled in the firmware setup?",
                                    PortName(base_)));
  }
  std::string found;
  for (const RegisteredParport& port : ports) {
    if (!found.empty()) found += ", ";
    found += fmt::format("{} at {}", port.name, PortName(port.base));
  }
  return Fail(ENODEV, fmt::format("No parallel port is registered at {}; the kernel has {}.", PortName(base_), found));
}

bool PpdevBackend::Open() {
  Close();
  lastError_ = 0;
  errorText_.clear();
  if (namedDevice_.empty() && !FindDevice()) return false;

  int fd = -1;
  if (int error = sys_.Open(device_, fd)) {
    switch (error) {
      case ENOENT:
        return Fail(error, fmt::format("{} does not exist: load the ppdev module (sudo modprobe ppdev).", device_));
      case ENXIO:
      case ENODEV:
        return Fail(error,
                    fmt::format("{} has no driver behind it: load the ppdev module (sudo modprobe ppdev).", device_));
      case EACCES:
      case EPERM:
        return Fail(error, fmt::format("No permission to open {}: add your user to group lp (sudo adduser $USER lp) "
                                       "and log in again.",
                                       device_));
      default:
        return Fail(error, fmt::format("Cannot open {}: {}.", device_, ErrnoText(error)));
    }
  }
  fd_ = fd;
  mode_ = Mode::kCompat;

  int none = 0;
  if (int error = sys_.Ioctl(fd_, PpRequest::kClaim, none)) {
    sys_.Close(fd_);
    fd_ = -1;
    return Fail(error, fmt::format("{} cannot be claimed ({}): another driver such as lp, or another program, holds "
                                   "the port.",
                                   device_, ErrnoText(error)));
  }
  // A claim restores the kernel's saved control value (0x0C, plus the
  // interrupt enable), with the data lines forward. Until these writes the
  // lines are the kernel's, not what the program last set.
  int error = Ioctl(PpRequest::kWriteData, data_);
  if (!error) error = ApplyControl(control_, false);
  if (error) {
    sys_.Ioctl(fd_, PpRequest::kRelease, none);
    sys_.Close(fd_);
    fd_ = -1;
    return Fail(error, fmt::format("Cannot set the lines of {} after claiming it: {}.", device_, ErrnoText(error)));
  }
  return true;
}

void PpdevBackend::Close() {
  if (fd_ < 0) return;
  // Closing in EPP mode makes the kernel negotiate back to compatibility mode,
  // which pulses nInit (control bit 2, the writer's latch clock) low for 50 µs
  // and so clocks whatever is on the data lines into a latch.
  if (mode_ != Mode::kCompat) SetMode(Mode::kCompat);
  Ioctl(PpRequest::kRelease, 0);
  sys_.Close(fd_);
  fd_ = -1;
  mode_ = Mode::kCompat;
}

bool PpdevBackend::SetMode(Mode mode) {
  if (mode == mode_) return true;
  int value = mode == Mode::kCompat ? kPpModeCompat : mode == Mode::kEpp ? kPpModeEpp : kPpModeEpp | kPpAddressFlag;
  if (Ioctl(PpRequest::kSetMode, value)) return false;
  mode_ = mode;
  return true;
}

int PpdevBackend::ApplyControl(std::uint8_t value, bool reverseNow) {
  // The kernel would apply bits 0-3 of anything, but logs a complaint and
  // turns the data lines round for bit 5, so only the four lines go this way.
  int error = Ioctl(PpRequest::kWriteControl, value & kControlLines);
  bool reverse = (value & kDirectionBit) != 0;
  if (reverse != reverseNow) {
    if (int dirError = Ioctl(PpRequest::kDataDir, reverse ? 1 : 0)) {
      error = dirError;
      reverse = reverseNow;
    }
  }
  control_ = static_cast<std::uint8_t>((value & ~kDirectionBit) | (reverse ? kDirectionBit : 0));
  return error;
}

std::uint8_t PpdevBackend::Read(std::uint16_t port) {
  int value = 0;
  std::uint8_t byte = 0;
  switch (Offset(port)) {
    case kData:
      return IoctlRead(PpRequest::kReadData, value) ? 0 : static_cast<std::uint8_t>(value);
    case kStatus:
      return IoctlRead(PpRequest::kReadStatus, value) ? 0 : static_cast<std::uint8_t>(value);
    case kControl:
      return control_ & (kControlLines | kDirectionBit);
    case kEppAddress:
    case kEppData:
      if (!SetMode(port - base_ == kEppAddress ? Mode::kEppAddress : Mode::kEpp)) return 0;
      if (int error = sys_.ReadByte(fd_, byte)) {
        lastError_ = error;
        return 0;
      }
      return byte;
    default:
      lastError_ = EINVAL;
      return 0;
  }
}

void PpdevBackend::Write(std::uint16_t port, std::uint8_t value) {
  switch (Offset(port)) {
    case kData:
      data_ = value;
      Ioctl(PpRequest::kWriteData, value);
      return;
    case kStatus:
      // ppdev has no status write. The writer's start-up sequence writes the
      // status register once, which on direct hardware clears the EPP time-out
      // bit; the kernel clears that bit itself inside each EPP transfer, so
      // nothing is lost by dropping the write.
      return;
    case kControl:
      ApplyControl(value, (control_ & kDirectionBit) != 0);
      return;
    case kEppAddress:
    case kEppData:
      if (!SetMode(port - base_ == kEppAddress ? Mode::kEppAddress : Mode::kEpp)) return;
      if (int error = sys_.WriteByte(fd_, value)) lastError_ = error;
      return;
    default:
      lastError_ = EINVAL;
      return;
  }
}

}  // namespace pendra
