/*
 * Opens direct access to one port base, trying ioperm first and turning to /dev/port only when
 * ioperm answers ENOSYS. The method that worked is kept in method_, and Read, Write and Close pick
 * their way to the hardware by it. Fail stores the errno and the message behind LastError and
 * ErrorText. After a successful open, CheckKernelOwner looks for a kernel-registered port at the
 * same base and leaves a warning. SetBase closes under the old base, then recomputes the span and
 * reopens.
 */
#include "link/linux/DirectIoBackend.h"

#include <fmt/format.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace pendra {

namespace {
constexpr const char* kNeedsPrivilege =
    "Direct port access needs root or CAP_SYS_RAWIO, and kernel lockdown refuses it even then: run as root, or use "
    "ppdev with your user in group lp.";
}  // namespace

DirectIoBackend::DirectIoBackend(LinuxSys& sys, std::uint32_t base, std::string procRoot, std::string devPort)
    : sys_(sys), base_(base), span_(PortRegisterSpan(base)), procRoot_(std::move(procRoot)), devPort_(std::move(devPort)) {}

DirectIoBackend::~DirectIoBackend() { Close(); }

bool DirectIoBackend::Fail(int error, std::string text) {
  lastError_ = error;
  errorText_ = std::move(text);
  return false;
}

bool DirectIoBackend::Open() {
  Close();
  lastError_ = 0;
  errorText_.clear();
  warning_.clear();
  // The whole span from the base must fit below 0x10000. With span 8 the highest base accepted is
  // 0xFFF7, which is the 0x10000 - 8 - 1 shown in the message.
  if (base_ == 0 || base_ >= 0x10000 - span_) {
    return Fail(EINVAL, fmt::format("{} is not a port base for direct access: it must lie between 0x1 and {}.",
                                    PortName(base_), PortName(0x10000 - span_ - 1)));
  }
  // ENOSYS means there is no I/O bitmap, so /dev/port is tried next. Only a privilege refusal gets
  // the shared advice text.
  int error = sys_.Ioperm(base_, span_, true);
  if (error == ENOSYS) {
    if (!OpenDevPort()) return false;
  } else if (error == EPERM || error == EACCES) {
    return Fail(error, kNeedsPrivilege);
  } else if (error) {
    return Fail(error, fmt::format("ioperm at {} failed: {}.", PortName(base_), ErrnoText(error)));
  } else {
    method_ = Method::kIoperm;
  }
  // This runs for either method. It only fills warning_ and never makes the open fail.
  CheckKernelOwner();
  return true;
}

bool DirectIoBackend::OpenDevPort() {
  int fd = -1;
  int error = sys_.Open(devPort_, fd);
  if (error == ENOENT || error == ENODEV || error == ENXIO) {
    return Fail(error, fmt::format("This kernel offers neither ioperm nor {}, so direct port access is impossible: "
                                   "use ppdev instead.",
                                   devPort_));
  }
  if (error == EPERM || error == EACCES) return Fail(error, kNeedsPrivilege);
  if (error) return Fail(error, fmt::format("Cannot open {}: {}.", devPort_, ErrnoText(error)));
  fd_ = fd;
  method_ = Method::kDevPort;
  return true;
}

void DirectIoBackend::CheckKernelOwner() {
  std::vector<RegisteredParport> ports;
  // If /proc cannot be listed, the warning is skipped.
  if (ListRegisteredParports(sys_, procRoot_, ports) != 0) return;
  for (const RegisteredParport& port : ports) {
    if (port.base == base_) {
      warning_ = fmt::format(
          "The kernel's parport_pc driver has registered {} as {} and may drive it too: unload it "
          "(sudo modprobe -r lp ppdev parport_pc), or use ppdev instead of direct access.",
          PortName(base_), port.name);
      return;
    }
  }
}

bool DirectIoBackend::SetBase(std::uint16_t base) {
  if (base == base_) return true;
  // This is read before Close, because Close resets method_ to kNone.
  const bool wasOpen = method_ != Method::kNone;
  // The old range goes first, under the old base: Close gives up exactly what
  // Open took, and the new grant cannot be undone by it should they overlap.
  Close();
  base_ = base;
  span_ = PortRegisterSpan(base);
  return wasOpen ? Open() : true;
}

void DirectIoBackend::Close() {
  switch (method_) {
    case Method::kIoperm:
      sys_.Ioperm(base_, span_, false);
      break;
    case Method::kDevPort:
      sys_.Close(fd_);
      fd_ = -1;
      break;
    case Method::kNone:
      break;
  }
  // With kNone, a second Close does nothing, as when the destructor runs after an explicit Close.
  method_ = Method::kNone;
}

std::uint8_t DirectIoBackend::Read(std::uint16_t port) {
  // InRange subtracts in unsigned arithmetic, so a port below the base wraps to a huge value. With
  // base 0x378, port 0x377 gives 0xFFFFFFFF, which is not below span_, so it is rejected.
  if (!InRange(port)) {
    lastError_ = EINVAL;
    return 0;
  }
  std::uint8_t value = 0;
  switch (method_) {
    case Method::kIoperm:
      // inb cannot report a failure, so lastError_ is left as it was.
      return sys_.Inb(port);
    case Method::kDevPort:
      if (int error = sys_.Pread(fd_, port, value)) {
        lastError_ = error;
        return 0;
      }
      return value;
    // When closed, the read returns 0 and records no error of its own.
    case Method::kNone:
      break;
  }
  return 0;
}

void DirectIoBackend::Write(std::uint16_t port, std::uint8_t value) {
  if (!InRange(port)) {
    lastError_ = EINVAL;
    return;
  }
  switch (method_) {
    case Method::kIoperm:
      sys_.Outb(port, value);
      return;
    case Method::kDevPort:
      if (int error = sys_.Pwrite(fd_, port, value)) lastError_ = error;
      return;
    case Method::kNone:
      return;
  }
}

}  // namespace pendra
