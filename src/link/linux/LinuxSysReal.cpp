/*
 * Forwards each LinuxSys call to the real Linux call and turns the -1/errno convention into the
 * interface's 0-or-errno result, repeating calls a signal interrupted. The static_asserts tie the
 * interface's mode constants to the kernel header values. Port I/O exists only on x86 builds;
 * elsewhere Ioperm answers ENOSYS, which steers DirectIoBackend to /dev/port. RealLinuxSys hands
 * out one function-local instance.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "link/linux/LinuxSys.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// <sys/io.h> with ioperm, inb and outb exists only on these architectures.
#define PENDRA_HAVE_PORT_IO 1
#else
#define PENDRA_HAVE_PORT_IO 0
#endif

namespace pendra {

static_assert(kPpModeCompat == IEEE1284_MODE_COMPAT);
static_assert(kPpModeEpp == IEEE1284_MODE_EPP);
static_assert(kPpAddressFlag == IEEE1284_ADDR);

namespace {

// Every call here can meet a signal; none of them is harmed by a retry.
template <typename Call>
auto Retry(Call call) {
  // The result type follows the call, int for open and fcntl and ssize_t for read and write. The
  // call is repeated only when it failed with EINTR.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

class RealSys final : public LinuxSys {
 public:
  int Open(const std::string& path, int& fd) override {
    fd = Retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
    // errno is read straight after the call, before anything else can overwrite it.
    return fd < 0 ? errno : 0;
  }

  // close is not put through Retry.
  int Close(int fd) override { return ::close(fd) < 0 ? errno : 0; }

  int LockFile(int fd, int& holderPid) override {
    holderPid = 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // start 0 and length 0: the whole file
    // F_SETLK does not wait. A conflicting lock may be reported as EAGAIN or as EACCES, so both
    // count as held.
    if (Retry([&] { return ::fcntl(fd, F_SETLK, &lock); }) == 0) return 0;
    const int error = errno;
    if (error != EAGAIN && error != EACCES) return error;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // If the lock has already gone (F_UNLCK) or the probe fails, holderPid stays 0, but the result
    // is still EAGAIN.
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) holderPid = probe.l_pid;
    return EAGAIN;
  }

  int Ioctl(int fd, PpRequest request, int& value) override {
    int result = -1;
    // The data, status and control requests pass an unsigned char, while mode and direction pass
    // the int itself. So only the low 8 bits of value reach the byte requests.
    unsigned char byte = static_cast<unsigned char>(value);
    switch (request) {
      case PpRequest::kClaim:
        // Of all the requests, only the claim goes through Retry.
        result = Retry([&] { return ::ioctl(fd, PPCLAIM); });
        break;
      case PpRequest::kRelease:
        result = ::ioctl(fd, PPRELEASE);
        break;
      case PpRequest::kExclusive:
        result = ::ioctl(fd, PPEXCL);
        break;
      case PpRequest::kSetMode:
        result = ::ioctl(fd, PPSETMODE, &value);
        break;
      case PpRequest::kWriteData:
        result = ::ioctl(fd, PPWDATA, &byte);
        break;
      case PpRequest::kReadData:
        result = ::ioctl(fd, PPRDATA, &byte);
        // The read requests copy their byte back into value.
        value = byte;
        break;
      case PpRequest::kReadStatus:
        result = ::ioctl(fd, PPRSTATUS, &byte);
        value = byte;
        break;
      case PpRequest::kWriteControl:
        result = ::ioctl(fd, PPWCONTROL, &byte);
        break;
      case PpRequest::kDataDir:
        result = ::ioctl(fd, PPDATADIR, &value);
        break;
    }
    return result < 0 ? errno : 0;
  }

  int WriteByte(int fd, std::uint8_t value) override {
    ssize_t n = Retry([&] { return ::write(fd, &value, 1); });
    // A transfer of zero bytes is reported as EIO, as the interface promises.
    return n < 0 ? errno : n == 0 ? EIO : 0;
  }

  int ReadByte(int fd, std::uint8_t& value) override {
    ssize_t n = Retry([&] { return ::read(fd, &value, 1); });
    return n < 0 ? errno : n == 0 ? EIO : 0;
  }

  int ReadTextFile(const std::string& path, std::string& text) override {
    int fd = Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return errno;
    text.clear();
    char buffer[256];
    int error = 0;
    for (;;) {
      // The loop reads until end of file or an error. On an error, the text read so far stays in
      // place beside the returned errno.
      ssize_t n = Retry([&] { return ::read(fd, buffer, sizeof buffer); });
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return error;
  }

  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    int error = 0;
    for (;;) {
      // readdir returns null both at the end and on an error, and only a cleared errno tells the
      // two apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        error = errno;
        break;
      }
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return error;
  }

#if PENDRA_HAVE_PORT_IO
  int Ioperm(std::uint32_t from, std::uint32_t count, bool enable) override {
    return ::ioperm(from, count, enable ? 1 : 0) < 0 ? errno : 0;
  }
  std::uint8_t Inb(std::uint16_t port) override { return ::inb(port); }
  void Outb(std::uint16_t port, std::uint8_t value) override { ::outb(value, port); }
#else
  // ENOSYS here makes DirectIoBackend use /dev/port.
  int Ioperm(std::uint32_t, std::uint32_t, bool) override { return ENOSYS; }
  std::uint8_t Inb(std::uint16_t) override { return 0; }
  void Outb(std::uint16_t, std::uint8_t) override {}
#endif

  int Pread(int fd, std::uint32_t offset, std::uint8_t& value) override {
    // On /dev/port the offset is the port number itself.
    ssize_t n = Retry([&] { return ::pread(fd, &value, 1, static_cast<off_t>(offset)); });
    return n < 0 ? errno : n == 0 ? EIO : 0;
  }

  int Pwrite(int fd, std::uint32_t offset, std::uint8_t value) override {
    ssize_t n = Retry([&] { return ::pwrite(fd, &value, 1, static_cast<off_t>(offset)); });
    return n < 0 ? errno : n == 0 ? EIO : 0;
  }
};

}  // namespace

LinuxSys& RealLinuxSys() {
  // The instance is created on the first call and then shared by every caller.
  static RealSys sys;
  return sys;
}

}  // namespace pendra
