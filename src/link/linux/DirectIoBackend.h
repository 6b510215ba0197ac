#pragma once
#include <cerrno>
#include <cstdint>
#include <string>

#include "link/PortBackend.h"
#include "link/PortSet.h"
#include "link/linux/LinuxSys.h"
#include "link/linux/ParportProc.h"

namespace pendra {

// Port access without a kernel driver in between: ioperm() and inb/outb, or,
// on kernels built without the I/O bitmap (ioperm gives ENOSYS), one
// pread/pwrite on /dev/port per byte. Needs root or CAP_SYS_RAWIO, but reaches
// any port, also one the kernel never registered. Every register goes through
// as it is, status writes included: the writer's start-up uses one to clear
// the EPP time-out bit.
//
// Only the eight ports from the base are reached, three at 0x3BC (whose next
// addresses belong to the display adapter); others read 0 and ignore writes
// (with ioperm an inb outside the granted range would kill the program).
// ioperm grants the calling thread and the threads it starts afterwards, so
// Open runs on the thread that drives the port, or before that one starts.
//
// A change of base (SetBase) while open gives up what the old base held (its
// ioperm range, or /dev/port) and takes the new base's as Open does, with the
// same checks, messages and kernel-owner warning, now for the new base. It
// runs on the port's thread for the same reason Open does.
class DirectIoBackend final : public PortBackend {
 public:
  enum class Method : std::uint8_t { kNone, kIoperm, kDevPort };

  // procRoot is only read to warn about a port the kernel drives as well.
  DirectIoBackend(LinuxSys& sys, std::uint32_t base, std::string procRoot = kParportProcRoot,
                  std::string devPort = "/dev/port");
  ~DirectIoBackend() override;
  DirectIoBackend(const DirectIoBackend&) = delete;
  DirectIoBackend& operator=(const DirectIoBackend&) = delete;

  bool Open() override;
  void Close() override;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  std::uint32_t LastError() const override { return static_cast<std::uint32_t>(lastError_); }
  // errno codes wherever this is built.
  std::uint32_t NotOpenError() const override { return EBADF; }
  std::string ErrorText() const override { return errorText_; }
  bool SetBase(std::uint16_t base) override;

  // Set by a successful Open when the kernel's parport driver has registered
  // the same base: both would drive the lines. Empty otherwise.
  std::string Warning() const override { return warning_; }
  Method Using() const { return method_; }

 private:
  bool Fail(int error, std::string text);
  bool OpenDevPort();
  void CheckKernelOwner();
  bool InRange(std::uint16_t port) const { return static_cast<std::uint32_t>(port) - base_ < span_; }

  LinuxSys& sys_;
  std::uint32_t base_;
  std::uint32_t span_;  // the addresses from base_ that are the port's
  const std::string procRoot_;
  const std::string devPort_;

  Method method_ = Method::kNone;
  int fd_ = -1;
  int lastError_ = 0;
  std::string errorText_;
  std::string warning_;
};

}  // namespace pendra
