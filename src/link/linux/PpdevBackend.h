#pragma once
#include <cerrno>
#include <cstdint>
#include <string>

#include "link/PortBackend.h"
#include "link/PortSet.h"
#include "link/linux/LinuxSys.h"
#include "link/linux/ParportProc.h"

namespace pendra {

// Port access through the kernel's ppdev driver (/dev/parportN): no root
// needed, only membership in group lp, but only for ports the kernel
// registered. Each register access is one ioctl on the claimed port.
//
// How the five registers map:
//   base+0 data     PPWDATA / PPRDATA
//   base+1 status   PPRSTATUS; writes are dropped (see Write)
//   base+2 control  PPWCONTROL with bits 0-3; bit 5 (data direction) becomes
//                   PPDATADIR when it changes; bits 4, 6 and 7 are dropped:
//                   bit 4 is the kernel's interrupt enable and 6-7 drive no
//                   line. Reads give the bits that reached the port (0-3, 5).
//   base+3 EPP address  PPSETMODE(EPP | ADDR), one byte by write()/read(),
//                       PPSETMODE(COMPAT)
//   base+4 EPP data     PPSETMODE(EPP), one byte by write()/read(),
//                       PPSETMODE(COMPAT)
// Between accesses the port is always in compatibility mode: if the program
// dies in an EPP mode, the kernel's negotiation back pulses nInit, the
// writer's latch clock. PPSETMODE itself moves no line.
// Any other port reads 0 and ignores writes, and so do base+3 and base+4 at
// 0x3BC, a port without EPP registers.
//
// The port stays claimed from Open to Close, which keeps lp and other ppdev
// users off it for the whole session. PPEXCL is not asked for: it makes the
// claim fail whenever lp is loaded, as printing setups do, and adds nothing
// while the claim is held.
//
// PPCLAIM on a port that another device holds does not fail: it sleeps until
// the port is free, and holds ppdev's one global lock meanwhile, so every
// other ppdev user (a program busy writing a card included) freezes with it.
// Open therefore refuses before claiming: it takes a non-blocking lock on the
// node, which keeps a second copy of this program off, and reads the device
// holding the port from /proc/sys/dev/parport/parportN/devices/active, which
// catches lp and programs that take no lock. Either refusal names the holder.
//
// A change of base (SetBase) while open moves to the port registered at the
// new base: the node held now is let go as Close does (compatibility mode,
// release, unlock) and the new one opened, locked and claimed as Open does,
// with the same refusals and messages. Its lines start from the idle values
// below, since what the program wrote belongs to the port it left. A node
// named outright stays the one in use, because the user chose it: only the
// addresses follow, the registers at the new base reaching the same registers
// of that node (with the span of the new base, so none past base+2 at 0x3BC),
// and the writer on it answers at whichever base the program picks.
class PpdevBackend final : public PortBackend {
 public:
  // `device` names the node outright ("/dev/parport1"); when empty, Open picks
  // the parportN whose base-addr under procRoot equals the base.
  PpdevBackend(LinuxSys& sys, std::uint32_t base, std::string device = {}, std::string procRoot = kParportProcRoot,
               std::string devDir = "/dev");
  ~PpdevBackend() override;
  PpdevBackend(const PpdevBackend&) = delete;
  PpdevBackend& operator=(const PpdevBackend&) = delete;

  bool Open() override;
  void Close() override;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  std::uint32_t LastError() const override { return static_cast<std::uint32_t>(lastError_); }
  // errno codes wherever this is built.
  std::uint32_t NotOpenError() const override { return EBADF; }
  std::string ErrorText() const override { return errorText_; }
  bool SetBase(std::uint16_t base) override;

  bool Opened() const { return fd_ >= 0; }
  // The node Open used, or would use when given; empty until found.
  const std::string& Device() const { return device_; }

  // The values written right after each claim until the program writes its
  // own: data lines low, control as the kernel leaves an idle port (nInit
  // high, so no latch clock edge).
  static constexpr std::uint8_t kInitialData = 0x00;
  static constexpr std::uint8_t kInitialControl = 0x0C;

 private:
  enum class Mode : std::uint8_t { kCompat, kEpp, kEppAddress };

  // The register offset of a port, or one that matches no register when the
  // port lies outside this port's span.
  std::uint32_t Offset(std::uint16_t port) const {
    const std::uint32_t offset = static_cast<std::uint32_t>(port) - base_;
    return offset < span_ ? offset : ~std::uint32_t{0};
  }
  bool FindDevice();
  // Takes the node's lock and checks that no device holds the port; false,
  // with the holder named in the error text, when another has it.
  bool RefuseIfHeld();
  // Whether the kernel has registered the port the node leads to.
  bool IsRegistered();
  std::string NoSuchPortText();
  // "pendra-cli (process 4321)", or what can be told of it.
  std::string ProcessName(int pid);
  bool Fail(int error, std::string text);
  // One byte through the EPP address or data register.
  std::uint8_t Epp(bool address, bool write, std::uint8_t value);
  bool SetMode(Mode mode);
  // Control bits 0-3 through PPWCONTROL and bit 5 through PPDATADIR when it
  // differs from the direction the data lines have now.
  int ApplyControl(std::uint8_t value, bool reverseNow);
  // A request whose value goes in, and one whose value comes back.
  int Ioctl(PpRequest request, int value) { return IoctlRead(request, value); }
  int IoctlRead(PpRequest request, int& value) {
    int error = sys_.Ioctl(fd_, request, value);
    if (error) lastError_ = error;
    return error;
  }

  LinuxSys& sys_;
  std::uint32_t base_;
  std::uint32_t span_;
  const std::string namedDevice_;
  const std::string procRoot_;
  const std::string devDir_;

  std::string device_;
  std::string portName_;     // "parportN" of device_, empty when it is named otherwise
  bool registered_ = false;  // device_ was found among the registered ports
  int fd_ = -1;
  Mode mode_ = Mode::kCompat;
  std::uint8_t data_ = kInitialData;
  std::uint8_t control_ = kInitialControl;
  int lastError_ = 0;
  std::string errorText_;
};

}  // namespace pendra
