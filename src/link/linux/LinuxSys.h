#pragma once
// The Linux system calls the printer-port backends make, as our own interface.
// The real implementation forwards to the kernel; a fake stands in for the
// kernel in tests, since no test machine has a parallel port. Nothing here
// names a Linux header, so the backends built on it compile on any system.
//
// Calls that can fail return 0 on success and the errno value on failure.
#include <cstdint>
#include <string>
#include <vector>

namespace pendra {

// The ppdev ioctl requests the backends use.
enum class PpRequest : std::uint8_t {
  kClaim,         // PPCLAIM, no argument
  kRelease,       // PPRELEASE, no argument
  kExclusive,     // PPEXCL, no argument
  kSetMode,       // PPSETMODE, value in: kPpMode* bits
  kWriteData,     // PPWDATA, value in: the byte
  kReadData,      // PPRDATA, value out: the byte
  kReadStatus,    // PPRSTATUS, value out: the byte
  kWriteControl,  // PPWCONTROL, value in: the byte (the kernel applies bits 0-3)
  kDataDir,       // PPDATADIR, value in: 0 forward, 1 reverse
};

// IEEE 1284 mode values for PpRequest::kSetMode. These are kernel ABI; the
// real implementation checks them against <linux/parport.h> at compile time.
inline constexpr int kPpModeCompat = 1 << 8;
inline constexpr int kPpModeEpp = 1 << 6;
inline constexpr int kPpAddressFlag = 1 << 13;

class LinuxSys {
 public:
  virtual ~LinuxSys() = default;

  // open(path, O_RDWR | O_CLOEXEC); the descriptor goes to fd.
  virtual int Open(const std::string& path, int& fd) = 0;
  virtual int Close(int fd) = 0;

  // An exclusive lock on the whole file behind fd, without waiting: a
  // fcntl(F_SETLK) write lock, which the kernel drops when the process closes
  // the file or ends. EAGAIN when another process holds it; holderPid then
  // names that process (0 when it cannot be told).
  virtual int LockFile(int fd, int& holderPid) = 0;

  // One ppdev ioctl. `value` is the argument of requests that take one and
  // receives the result of those that read; requests without either ignore it.
  virtual int Ioctl(int fd, PpRequest request, int& value) = 0;

  // One byte through write()/read() on a descriptor (ppdev's EPP transfers).
  // A transfer of no byte, which ppdev gives on an EPP time-out, is EIO.
  virtual int WriteByte(int fd, std::uint8_t value) = 0;
  virtual int ReadByte(int fd, std::uint8_t& value) = 0;

  // A small text file such as /proc/sys/dev/parport/parport0/base-addr.
  virtual int ReadTextFile(const std::string& path, std::string& text) = 0;
  // The entry names in a folder, without "." and "..", in no set order.
  virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;

  // ioperm(2). ENOSYS when the kernel or the architecture has no I/O bitmap.
  virtual int Ioperm(std::uint32_t from, std::uint32_t count, bool enable) = 0;
  // inb/outb. Only valid on ports Ioperm granted: the real ones fault otherwise.
  virtual std::uint8_t Inb(std::uint16_t port) = 0;
  virtual void Outb(std::uint16_t port, std::uint8_t value) = 0;

  // One byte at an offset of a descriptor: on /dev/port the offset is the
  // port. A transfer of no byte is EIO.
  virtual int Pread(int fd, std::uint32_t offset, std::uint8_t& value) = 0;
  virtual int Pwrite(int fd, std::uint32_t offset, std::uint8_t value) = 0;
};

// The kernel itself. Only in builds for Linux.
LinuxSys& RealLinuxSys();

}  // namespace pendra
