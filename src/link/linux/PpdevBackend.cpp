#include "link/linux/PpdevBackend.h"

#include <fmt/format.h>

#include <cerrno>
#include <string_view>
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

namespace {

// The bases the port choice (--io) offers. A port elsewhere, as every PCI
// Express card is, can only be reached by naming its node.
bool LegacyBase(std::uint64_t base) { return base == 0x378 || base == 0x278 || base == 0x3BC; }

std::string Listed(const std::vector<RegisteredParport>& ports) {
  std::string found;
  for (const RegisteredParport& port : ports) {
    if (!found.empty()) found += ", ";
    found += fmt::format("{} at {}", port.name, PortName(port.base));
  }
  return found;
}

std::string Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\n");
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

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
      portName_ = port.name;
      registered_ = true;
      return true;
    }
  }
  if (ports.empty()) {
    return Fail(ENODEV, fmt::format("No parallel port is registered at {}: the kernel has registered none. Is the "
                                    "port enabled in the firmware setup?",
                                    PortName(base_)));
  }
  const RegisteredParport* example = &ports.front();
  for (const RegisteredParport& port : ports) {
    if (!LegacyBase(port.base)) {
      example = &port;
      break;
    }
  }
  return Fail(ENODEV, fmt::format("No parallel port is registered at {}; the kernel has {}. To use one of these, "
                                  "name its node, e.g. --port ppdev:{}/{}: the only way to reach a PCI Express "
                                  "card, whose base is none of 0x378, 0x278 and 0x3BC.",
                                  PortName(base_), Listed(ports), devDir_, example->name));
}

std::string PpdevBackend::NoSuchPortText() {
  std::string text = fmt::format("There is no parallel port behind {}", device_);
  std::vector<RegisteredParport> ports;
  if (ListRegisteredParports(sys_, procRoot_, ports) == 0) {
    text += ports.empty() ? ": the kernel has registered none" : fmt::format(": the kernel has {}", Listed(ports));
  }
  return text + ".";
}

bool PpdevBackend::IsRegistered() {
  if (registered_ || portName_.empty()) return registered_;
  std::vector<RegisteredParport> ports;
  if (ListRegisteredParports(sys_, procRoot_, ports) != 0) return false;
  for (const RegisteredParport& port : ports) {
    if (port.name == portName_) return true;
  }
  return false;
}

std::string PpdevBackend::ProcessName(int pid) {
  if (pid <= 0) return "another program";
  std::string comm;
  if (sys_.ReadTextFile(fmt::format("/proc/{}/comm", pid), comm) == 0 && !Trimmed(comm).empty()) {
    return fmt::format("{} (process {})", Trimmed(comm), pid);
  }
  return fmt::format("process {}", pid);
}

bool PpdevBackend::RefuseIfHeld() {
  int holderPid = 0;
  if (sys_.LockFile(fd_, holderPid) == EAGAIN) {
    return Fail(EBUSY, fmt::format("{} is in use by {}: only one program at a time can drive the writer. Close that "
                                   "one and try again.",
                                   device_, ProcessName(holderPid)));
  }
  // Any other lock failure (a file system without locks) leaves the check
  // below; it cannot tell which process has the node open, only which device
  // holds the port.
  if (portName_.empty()) return true;
  std::string text;
  if (sys_.ReadTextFile(procRoot_ + "/" + portName_ + "/devices/active", text) != 0) return true;
  const std::string holder = Trimmed(text);
  if (holder.empty() || holder == "none") return true;
  if (holder == "lp") {
    return Fail(EBUSY, fmt::format("{} is held by lp, the kernel's printer driver, most likely for a print job: wait "
                                   "until it ends, or unload lp (sudo modprobe -r lp), and try again.",
                                   device_));
  }
  if (holder.rfind("ppdev", 0) == 0) {
    return Fail(EBUSY, fmt::format("{} is held by another program through ppdev ({}): close that program and try "
                                   "again.",
                                   device_, holder));
  }
  return Fail(EBUSY, fmt::format("{} is held by the kernel driver {}: wait until it lets go of the port, or unload "
                                 "it, and try again.",
                                 device_, holder));
}

bool PpdevBackend::Open() {
  Close();
  lastError_ = 0;
  errorText_.clear();
  if (namedDevice_.empty()) {
    if (!FindDevice()) return false;
  } else {
    device_ = namedDevice_;
    const std::string node = device_.substr(device_.rfind('/') + 1);
    portName_ = ParportNumber(node) ? node : std::string();
    registered_ = false;
  }

  int fd = -1;
  if (int error = sys_.Open(device_, fd)) {
    switch (error) {
      case ENOENT:
        return Fail(error, fmt::format("{} does not exist: load the ppdev module (sudo modprobe ppdev).", device_));
      case ENXIO:
        // ppdev refuses minor numbers it has no port for; a node found by its
        // base has a port, so there it is the driver that is missing.
        if (!namedDevice_.empty()) return Fail(error, NoSuchPortText());
        [[fallthrough]];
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

  if (!RefuseIfHeld()) {
    sys_.Close(fd_);
    fd_ = -1;
    return false;
  }
  int none = 0;
  if (int error = sys_.Ioctl(fd_, PpRequest::kClaim, none)) {
    sys_.Close(fd_);
    fd_ = -1;
    if (error == ENXIO) {
      // ppdev gives ENXIO both for a minor number without a port and for a
      // port another program has taken alone (PPEXCL).
      if (!IsRegistered()) return Fail(error, NoSuchPortText());
      return Fail(error, fmt::format("{} cannot be claimed: another program holds it exclusively. Close that program "
                                     "and try again.",
                                     device_));
    }
    return Fail(error, fmt::format("{} cannot be claimed: {}.", device_, ErrnoText(error)));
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

bool PpdevBackend::SetBase(std::uint16_t base) {
  if (base == base_) return true;
  const bool wasOpen = Opened();
  base_ = base;
  span_ = PortRegisterSpan(base);
  // A named node is the port whatever the base: it stays claimed, and Offset
  // maps the new addresses onto its registers.
  if (!namedDevice_.empty()) return true;
  Close();
  device_.clear();
  portName_.clear();
  registered_ = false;
  data_ = kInitialData;
  control_ = kInitialControl;
  return wasOpen ? Open() : true;
}

void PpdevBackend::Close() {
  if (fd_ < 0) return;
  // Only a failed switch back after an EPP access leaves another mode. Closing
  // in it would make the kernel negotiate back to compatibility mode, which
  // pulses nInit (control bit 2, the writer's latch clock) low for 50 µs and so
  // clocks whatever is on the data lines into a latch: one more try first.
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

std::uint8_t PpdevBackend::Epp(bool address, bool write, std::uint8_t value) {
  std::uint8_t byte = 0;
  if (SetMode(address ? Mode::kEppAddress : Mode::kEpp)) {
    const int error = write ? sys_.WriteByte(fd_, value) : sys_.ReadByte(fd_, byte);
    if (error) {
      lastError_ = error;
      byte = 0;
    }
  }
  // Straight back: should the program die in an EPP mode, the kernel's
  // negotiation back to compatibility mode would pulse nInit, which clocks the
  // data lines into a writer latch. PPSETMODE itself moves no line.
  SetMode(Mode::kCompat);
  return byte;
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
  switch (Offset(port)) {
    case kData:
      return IoctlRead(PpRequest::kReadData, value) ? 0 : static_cast<std::uint8_t>(value);
    case kStatus:
      return IoctlRead(PpRequest::kReadStatus, value) ? 0 : static_cast<std::uint8_t>(value);
    case kControl:
      return control_ & (kControlLines | kDirectionBit);
    case kEppAddress:
    case kEppData:
      return Epp(Offset(port) == kEppAddress, false, 0);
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
      Epp(Offset(port) == kEppAddress, true, value);
      return;
    default:
      lastError_ = EINVAL;
      return;
  }
}

}  // namespace pendra
