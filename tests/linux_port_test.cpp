#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PortRecorder.h"
#include "SimFixture.h"
#include "link/Bus.h"
#include "link/SmallPort.h"
#include "link/linux/DirectIoBackend.h"
#include "FakeLinuxSys.h"
#include "link/linux/ParportProc.h"
#include "link/linux/PpdevBackend.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {
namespace {

constexpr std::uint16_t kBase = 0x378;
const std::string kProc = "/proc/sys/dev/parport";

::testing::AssertionResult Mentions(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (text.find(part) == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << text << "\" does not mention \"" << part << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.compare(0, start.size(), start) == 0) out.push_back(line);
  }
  return out;
}

// A fake kernel whose ports lead to a recorder.
struct LinuxRig {
  FakeLinuxSys sys;
  std::vector<PortAccess> wire;
  PortRecorder target{&wire};
  LinuxRig() { sys.AttachPort(&target); }
};

// Four ports as a PC with an onboard port and a PCIe card shows them. The
// files are written out as the kernel does: decimal base, tab, decimal base_hi.
void AddFourPorts(FakeLinuxSys& sys) {
  sys.AddFile(kProc + "/default/spintime", "500\n");
  sys.AddFile(kProc + "/parport0/base-addr", "632\t0\n");
  sys.AddFile(kProc + "/parport1/base-addr", "888\t1912\n");
  sys.AddFile(kProc + "/parport2/base-addr", "56320\t56328\n");
  sys.AddFile(kProc + "/parport10/base-addr", "956\t0\n");
  sys.AddFile(kProc + "/parport10/modes", "PCSPP,TRISTATE\n");
  sys.AddParportNode("/dev/parport0", 0x278);
  sys.AddParportNode("/dev/parport1", 0x378);
  sys.AddParportNode("/dev/parport2", 0xDC00);
  sys.AddParportNode("/dev/parport10", 0x3BC);
}

TEST(LinuxPortProc, BaseAddrIsTheFirstDecimalNumber) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> base;
  };
  const Case cases[] = {
      {"888\t1912\n", 888},          // base and ECP high base, as parport_pc writes them
      {"56320\t0\n", 56320},         // a PCIe card at 0xDC00
      {"  632\t0", 632},             // leading blanks, no line end
      {"956", 956},                  // no high base
      {"", std::nullopt},            // empty file
      {"\n", std::nullopt},          // blank line
      {"0x378\t0\n", std::nullopt},  // hexadecimal is not the kernel's format
      {"888abc\t0", std::nullopt},   // a number run into letters
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBaseAddr(c.text), c.base) << '"' << c.text << '"';
}

TEST(LinuxPortPpdev, FindsTheNodeRegisteredAtTheBase) {
  struct Case {
    std::uint16_t base;
    const char* device;
  };
  for (const Case& c : {Case{0x378, "/dev/parport1"}, Case{0x278, "/dev/parport0"}, Case{0xDC00, "/dev/parport2"},
                        Case{0x3BC, "/dev/parport10"}}) {
    LinuxRig rig;
    AddFourPorts(rig.sys);
    PpdevBackend backend(rig.sys, c.base);
    ASSERT_TRUE(backend.Open()) << backend.ErrorText();
    EXPECT_EQ(backend.Device(), c.device);
    EXPECT_EQ(Starting(rig.sys.Journal(), "open "), std::vector<std::string>{std::string("open ") + c.device});
    EXPECT_TRUE(backend.ErrorText().empty());
  }
}

TEST(LinuxPortPpdev, NoPortAtTheBaseListsTheRegisteredOnes) {
  LinuxRig rig;
  AddFourPorts(rig.sys);
  PpdevBackend backend(rig.sys, 0x2BC);
  EXPECT_FALSE(backend.Open());
  EXPECT_EQ(backend.ErrorText(),
            "No parallel port is registered at 0x2BC; the kernel has parport0 at 0x278, parport1 at 0x378, parport2 at "
            "0xDC00, parport10 at 0x3BC.");
  EXPECT_EQ(rig.sys.Count("open "), 0u);
}

TEST(LinuxPortPpdev, NamedDeviceNeedsNoProcTree) {
  LinuxRig rig;
  rig.sys.AddParportNode("/dev/parport3", kBase);
  PpdevBackend backend(rig.sys, kBase, "/dev/parport3");
  ASSERT_TRUE(backend.Open()) << backend.ErrorText();
  EXPECT_EQ(rig.sys.Count("listdir"), 0u);
  EXPECT_EQ(rig.sys.Count("readfile"), 0u);
  backend.Write(kBase, 0x42);
  EXPECT_EQ(rig.wire.back(), (PortAccess{'W', kBase, 0x42}));
}

// Every register the program reaches, through TSmallPort, ppdev and the fake
// kernel to the port: which requests go out and what the port sees.
TEST(LinuxPortPpdev, RegistersMapToPpdevRequests) {
  struct Step {
    char op;  // 'W' writes value; 'R' reads and expects value
    std::uint16_t port;
    std::uint8_t value;
    std::vector<std::string> requests;
    std::vector<PortAccess> wire;
  };
  const std::vector<Step> steps = {
      {'W', 0x378, 0x5A, {"ioctl PPWDATA 0x5A"}, {{'W', 0x378, 0x5A}}},
      {'R', 0x378, 0x5A, {"ioctl PPRDATA"}, {{'R', 0x378, 0x5A}}},
      {'R', 0x379, 0x78, {"ioctl PPRSTATUS"}, {{'R', 0x379, 0x78}}},
      {'W', 0x379, 0x01, {}, {}},  // ppdev cannot write status
      {'W', 0x37A, 0x0D, {"ioctl PPWCONTROL 0x0D"}, {{'W', 0x37A, 0x0D}}},
      {'R', 0x37A, 0x0D, {}, {}},  // from the copy: PPRCONTROL would not read the port
      {'W', 0x37A, 0xF9, {"ioctl PPWCONTROL 0x09", "ioctl PPDATADIR 1"}, {{'W', 0x37A, 0x09}, {'W', 0x37A, 0x29}}},
      {'R', 0x37A, 0x29, {}, {}},
      {'R', 0x378, 0xC3, {"ioctl PPRDATA"}, {{'R', 0x378, 0xC3}}},
      {'W', 0x37A, 0x04, {"ioctl PPWCONTROL 0x04", "ioctl PPDATADIR 0"}, {{'W', 0x37A, 0x24}, {'W', 0x37A, 0x04}}},
      {'W', 0x37B, 0x02, {"ioctl PPSETMODE EPP|ADDR", "write 0x02"}, {{'W', 0x37B, 0x02}}},
      {'W', 0x37C, 0x80, {"ioctl PPSETMODE EPP", "write 0x80"}, {{'W', 0x37C, 0x80}}},
      {'R', 0x37C, 0x11, {"read"}, {{'R', 0x37C, 0x11}}},
      {'R', 0x37B, 0x22, {"ioctl PPSETMODE EPP|ADDR", "read"}, {{'R', 0x37B, 0x22}}},
      {'W', 0x37D, 0x33, {}, {}},
      {'R', 0x377, 0x00, {}, {}},
  };
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, kBase));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.op << " 0x" << std::hex << s.port << " 0x" << int{s.value});
    const std::size_t journalMark = rig.sys.Journal().size(), wireMark = rig.wire.size();
    for (const PortAccess& a : s.wire) {
      if (a.kind == 'R') rig.target.reads.push_back(a.value);
    }
    if (s.op == 'W') {
      port.WritePort(s.port, s.value);
    } else {
      EXPECT_EQ(port.ReadPort(s.port), s.value);
    }
    EXPECT_EQ(rig.sys.JournalFrom(journalMark), s.requests);
    EXPECT_EQ(std::vector<PortAccess>(rig.wire.begin() + static_cast<std::ptrdiff_t>(wireMark), rig.wire.end()),
              s.wire);
  }
  EXPECT_EQ(rig.sys.Count("kernel:"), 0u);
}

TEST(LinuxPortPpdev, WriterStartSwitchesModeOncePerChangeAndEndsInCompat) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  PortSet ports = PortSet::FromBase(kBase);
  TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, kBase));
  ASSERT_TRUE(port.Open());
  CartBus bus(port, ports);
  bus.InitWriter();
  port.WritePort(ports.EppDataPort, 0x80);
  port.WritePort(ports.EppDataPort, 0x80);
  EXPECT_EQ(Starting(rig.sys.Journal(), "ioctl PPSETMODE"),
            (std::vector<std::string>{"ioctl PPSETMODE EPP|ADDR", "ioctl PPSETMODE EPP", "ioctl PPSETMODE EPP|ADDR",
                                      "ioctl PPSETMODE EPP"}));
  EXPECT_EQ(Starting(rig.sys.Journal(), "write"), (std::vector<std::string>{"write 0x02", "write 0x00", "write 0x02",
                                                                            "write 0x80", "write 0x80", "write 0x80"}));

  const std::size_t mark = rig.sys.Journal().size(), wireMark = rig.wire.size();
  port.Close();
  EXPECT_EQ(rig.sys.JournalFrom(mark),
            (std::vector<std::string>{"ioctl PPSETMODE COMPAT", "ioctl PPRELEASE", "close /dev/parport0"}));
  EXPECT_EQ(rig.wire.size(), wireMark) << "closing must not move a line";
  EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);

  // A session without EPP has no mode to restore.
  ASSERT_TRUE(port.Open());
  port.WritePort(ports.DataPort, 1);
  const std::size_t mark2 = rig.sys.Journal().size();
  port.Close();
  EXPECT_EQ(rig.sys.JournalFrom(mark2), (std::vector<std::string>{"ioctl PPRELEASE", "close /dev/parport0"}));
}

TEST(LinuxPortPpdev, ClaimIsFollowedByTheProgramsOwnLines) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  rig.sys.savedControl = 0x1C;  // a port with an interrupt: bit 4 is the kernel's
  PpdevBackend backend(rig.sys, kBase);
  ASSERT_TRUE(backend.Open());
  EXPECT_EQ(rig.wire, (std::vector<PortAccess>{{'W', 0x37A, 0x1C}, {'W', 0x378, 0x00}, {'W', 0x37A, 0x1C}}));

  backend.Write(0x378, 0x33);
  backend.Write(0x37A, 0x25);
  backend.Close();
  rig.wire.clear();
  ASSERT_TRUE(backend.Open());
  EXPECT_EQ(rig.wire,
            (std::vector<PortAccess>{{'W', 0x37A, 0x1C}, {'W', 0x378, 0x33}, {'W', 0x37A, 0x15}, {'W', 0x37A, 0x35}}));
}

TEST(LinuxPortPpdev, ControlTakesBitsZeroToThreeAndDirectionOnly) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  rig.sys.savedControl = 0x1C;
  PpdevBackend backend(rig.sys, kBase);
  ASSERT_TRUE(backend.Open());
  unsigned directionChanges = 0;
  bool reverse = false;
  for (unsigned v = 0; v < 256; ++v) {
    const std::uint8_t value = static_cast<std::uint8_t>(v ^ 0xA5);  // not in counting order: bit 5 flips often
    backend.Write(0x37A, value);
    if (((value & 0x20) != 0) != reverse) ++directionChanges;
    reverse = (value & 0x20) != 0;
    ASSERT_EQ(rig.wire.back().port, 0x37A);
    EXPECT_EQ(rig.wire.back().value, 0x10 | (value & 0x2F)) << int{value};
    EXPECT_EQ(backend.Read(0x37A), value & 0x2F) << int{value};
  }
  EXPECT_EQ(rig.sys.Count("ioctl PPDATADIR"), directionChanges);
  for (const std::string& line : Starting(rig.sys.Journal(), "ioctl PPWCONTROL 0x")) {
    EXPECT_EQ(line[std::string("ioctl PPWCONTROL 0x").size()], '0') << line;
  }
  EXPECT_EQ(rig.sys.Count("kernel:"), 0u);
}

TEST(LinuxPortPpdev, FailedRegisterAccessReadsZeroAndKeepsTheError) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, kBase));
  ASSERT_TRUE(port.Open());
  rig.sys.Fail("ioctl PPRSTATUS", EIO);
  rig.sys.Fail("ioctl PPSETMODE", EINVAL);
  rig.target.reads = {0x78};
  EXPECT_EQ(port.ReadPort(0x379), 0);
  EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EIO));
  port.WritePort(0x37C, 0x80);
  EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EINVAL));
  EXPECT_EQ(rig.sys.Count("write"), 0u) << "no EPP byte without its mode";
  // The mode never took, so the next EPP access asks again.
  port.WritePort(0x37C, 0x80);
  EXPECT_EQ(rig.sys.Count("ioctl PPSETMODE EPP"), 2u);
}

TEST(LinuxPortPpdev, EachWayOpeningFailsSaysWhatToDo) {
  enum Tree { kNoParportSupport, kNoneRegistered, kNoNode, kPort0 };
  struct Case {
    const char* name;
    Tree tree;
    const char* failing;  // the call the kernel refuses, with `error`
    int error;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"no parport support",
       kNoParportSupport,
       nullptr,
       ENOENT,
       {"/proc/sys/dev/parport", "load the parport_pc and ppdev modules"}},
      {"none registered",
       kNoneRegistered,
       nullptr,
       ENODEV,
       {"No parallel port is registered at 0x378", "registered none"}},
      {"node missing", kNoNode, nullptr, ENOENT, {"/dev/parport0 does not exist", "modprobe ppdev"}},
      {"node without driver", kPort0, "open /dev/parport0", ENXIO, {"/dev/parport0 has no driver", "modprobe ppdev"}},
      {"not in group lp",
       kPort0,
       "open /dev/parport0",
       EACCES,
       {"No permission to open /dev/parport0", "add your user to group lp"}},
      {"refused otherwise",
       kPort0,
       "open /dev/parport0",
       EPERM,
       {"No permission to open /dev/parport0", "add your user to group lp"}},
      {"open fails else", kPort0, "open /dev/parport0", EIO, {"Cannot open /dev/parport0: ", ErrnoText(EIO)}},
      {"port busy",
       kPort0,
       "ioctl PPCLAIM",
       EBUSY,
       {"/dev/parport0 cannot be claimed", ErrnoText(EBUSY), "such as lp"}},
      {"port held exclusively", kPort0, "ioctl PPCLAIM", ENXIO, {"/dev/parport0 cannot be claimed", "such as lp"}},
      {"lines refused after the claim", kPort0, "ioctl PPWDATA", EIO, {"Cannot set the lines of /dev/parport0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    if (c.tree == kNoneRegistered) rig.sys.AddFile(kProc + "/default/timeslice", "200\n");
    if (c.tree == kNoNode || c.tree == kPort0) rig.sys.AddParport(0, kBase, c.tree == kPort0);
    if (c.failing) rig.sys.Fail(c.failing, c.error);
    TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, kBase));
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(c.error));
    EXPECT_TRUE(Mentions(port.ErrorText(), c.mentions));
    EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
    EXPECT_FALSE(rig.sys.AnyClaimed());
    const std::size_t wireMark = rig.wire.size();
    EXPECT_EQ(port.ReadPort(0x379), 0);
    port.WritePort(0x378, 0xFF);
    EXPECT_EQ(rig.wire.size(), wireMark);
  }
}

TEST(LinuxPortDirect, BothMethodsPassEveryRegisterThrough) {
  struct Case {
    const char* name;
    bool iopermWorks;
    DirectIoBackend::Method method;
  };
  for (const Case& c : {Case{"ioperm", true, DirectIoBackend::Method::kIoperm},
                        Case{"/dev/port", false, DirectIoBackend::Method::kDevPort}}) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    rig.sys.AddDevPort();
    if (!c.iopermWorks) rig.sys.Fail("ioperm", ENOSYS);
    DirectIoBackend backend(rig.sys, kBase);
    ASSERT_TRUE(backend.Open()) << backend.ErrorText();
    EXPECT_EQ(backend.Using(), c.method);
    EXPECT_TRUE(backend.ErrorText().empty());
    EXPECT_TRUE(backend.Warning().empty());
    EXPECT_EQ(rig.sys.Count("ioperm 0x378 8 on"), 1u);

    const std::vector<PortAccess> traffic = {
        {'W', 0x379, 0x01}, {'W', 0x37A, 0x01}, {'W', 0x37B, 0x02}, {'W', 0x37C, 0x80},
        {'W', 0x378, 0xC7}, {'W', 0x37A, 0xEA}, {'R', 0x379, 0x58}, {'R', 0x378, 0xC7},
        {'R', 0x37A, 0xEA}, {'R', 0x37C, 0x3C}, {'W', 0x37F, 0x00}, {'R', 0x37F, 0x00},
    };
    for (const PortAccess& a : traffic) {
      if (a.kind == 'W') {
        backend.Write(a.port, a.value);
      } else {
        rig.target.reads.push_back(a.value);
        EXPECT_EQ(backend.Read(a.port), a.value);
      }
    }
    EXPECT_EQ(rig.wire, traffic);

    // Outside the eight ports from the base nothing is touched.
    backend.Write(0x380, 0x11);
    backend.Write(0x377, 0x11);
    EXPECT_EQ(backend.Read(0x380), 0);
    EXPECT_EQ(rig.wire.size(), traffic.size());
    EXPECT_EQ(rig.sys.Faults(), 0u);

    backend.Close();
    EXPECT_FALSE(rig.sys.Granted(kBase));
    EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
  }
}

TEST(LinuxPortDirect, EachWayOpeningFailsSaysWhatToDo) {
  enum DevPort { kAbsent, kPresent, kRefused };
  struct Case {
    const char* name;
    std::uint32_t base;
    int iopermError;
    DevPort devPort;
    int error;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"base zero", 0, 0, kPresent, EINVAL, {"0x0 is not a port base", "0xFFF7"}},
      {"base too high for eight ports", 0xFFF8, 0, kPresent, EINVAL, {"0xFFF8 is not a port base"}},
      {"base beyond I/O space", 0x10000, 0, kPresent, EINVAL, {"0x10000 is not a port base"}},
      {"not root", kBase, EPERM, kPresent, EPERM, {"needs root or CAP_SYS_RAWIO"}},
      {"not root, /dev/port", kBase, ENOSYS, kRefused, EACCES, {"needs root or CAP_SYS_RAWIO"}},
      {"neither method", kBase, ENOSYS, kAbsent, ENOENT, {"neither ioperm nor /dev/port", "ppdev"}},
      {"ioperm fails else", kBase, EIO, kPresent, EIO, {"ioperm at 0x378 failed", ErrnoText(EIO)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    if (c.iopermError) rig.sys.Fail("ioperm", c.iopermError);
    if (c.devPort != kAbsent) rig.sys.AddDevPort();
    if (c.devPort == kRefused) rig.sys.Fail("open /dev/port", EACCES);
    TSmallPort port(std::make_unique<DirectIoBackend>(rig.sys, c.base));
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(c.error));
    EXPECT_TRUE(Mentions(port.ErrorText(), c.mentions));
    EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
    if (c.error == EINVAL) {
      EXPECT_EQ(rig.sys.Count("ioperm"), 0u) << "a bad base is refused before asking";
    }
  }

  // The highest base that still has room for its eight ports.
  LinuxRig rig;
  DirectIoBackend top(rig.sys, 0xFFF7);
  EXPECT_TRUE(top.Open()) << top.ErrorText();
}

TEST(LinuxPortDirect, WarnsWhenTheKernelDrivesTheSamePort) {
  LinuxRig rig;
  rig.sys.AddParport(0, 0x378);
  DirectIoBackend same(rig.sys, 0x378);
  ASSERT_TRUE(same.Open());
  EXPECT_TRUE(same.ErrorText().empty());
  EXPECT_TRUE(Mentions(same.Warning(), {"parport_pc", "0x378", "parport0"}));
  DirectIoBackend other(rig.sys, 0x278);
  ASSERT_TRUE(other.Open());
  EXPECT_TRUE(other.Warning().empty());
}

// At 0x3BC, base+3 and base+4 are the Hercules configuration and VGA attribute
// ports: no path may touch them, whatever the program asks.
TEST(LinuxPortMonochrome, NoPathTouchesAnAddressPastBasePlusTwo) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<PortBackend>(FakeLinuxSys&)> make;
  };
  const Case cases[] = {
      {"ppdev",
       [](FakeLinuxSys& sys) {
         sys.AddParport(0, 0x3BC);
         return std::make_unique<PpdevBackend>(sys, 0x3BC);
       }},
      {"ioperm", [](FakeLinuxSys& sys) { return std::make_unique<DirectIoBackend>(sys, 0x3BC); }},
      {"/dev/port",
       [](FakeLinuxSys& sys) {
         sys.Fail("ioperm", ENOSYS);
         sys.AddDevPort();
         return std::make_unique<DirectIoBackend>(sys, 0x3BC);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    const PortSet ports = PortSet::FromBase(0x3BC);
    TSmallPort port(c.make(rig.sys));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    CartBus bus(port, ports);
    bus.InitWriter();
    bus.EndCycle();
    port.WritePort(0x3BF, 0x55);  // asked outright, still not passed on
    port.WritePort(0x3C0, 0x55);
    EXPECT_EQ(port.ReadPort(0x3C0), 0);
    for (const PortAccess& a : rig.wire) EXPECT_LE(a.port, 0x3BE) << a.kind << ' ' << a.port;
    EXPECT_FALSE(rig.wire.empty());
    EXPECT_EQ(rig.sys.Count("ioctl PPSETMODE"), 0u);
    EXPECT_EQ(rig.sys.Count("ioperm 0x3BC 8"), 0u) << "ioperm asks for the three ports only";
    EXPECT_FALSE(rig.sys.Granted(0x3BF));
    EXPECT_EQ(rig.sys.Faults(), 0u);
  }
}

// An access while closed leaves the code Linux uses for it, not Windows' 6,
// which on Linux is ENXIO ("No such device or address").
TEST(LinuxPortClosed, AccessWhileClosedLeavesEbadf) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  for (bool ppdev : {true, false}) {
    SCOPED_TRACE(ppdev ? "ppdev" : "direct I/O");
    std::unique_ptr<PortBackend> backend;
    if (ppdev) backend = std::make_unique<PpdevBackend>(rig.sys, kBase);
    else backend = std::make_unique<DirectIoBackend>(rig.sys, kBase);
    TSmallPort port(std::move(backend));
    EXPECT_EQ(port.ReadPort(0x379), 0);
    EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EBADF));
    port.WritePort(0x378, 1);
    EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EBADF));
    EXPECT_TRUE(rig.wire.empty());
  }
}

// The virtual writer behind each way of reaching the port: the whole protocol,
// EPP start-up included, finds the card and reads its words back.
TEST(LinuxPortEndToEnd, VirtualWriterAnswersThroughEveryPath) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<PortBackend>(FakeLinuxSys&)> make;
  };
  const Case cases[] = {
      {"ppdev",
       [](FakeLinuxSys& sys) {
         sys.AddParport(0, kBase);
         return std::make_unique<PpdevBackend>(sys, kBase);
       }},
      {"ioperm", [](FakeLinuxSys& sys) { return std::make_unique<DirectIoBackend>(sys, kBase); }},
      {"/dev/port",
       [](FakeLinuxSys& sys) {
         sys.Fail("ioperm", ENOSYS);
         sys.AddDevPort();
         return std::make_unique<DirectIoBackend>(sys, kBase);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualWriter writer(sim::VirtualCard::Fresh(CardOf(16)), kBase);
    std::mt19937 rng(11);
    for (auto& w : writer.Card().flash) w = static_cast<std::uint16_t>(rng());
    ASSERT_TRUE(writer.Open());
    FakeLinuxSys sys;
    sys.AttachPort(&writer);
    PortSet ports = PortSet::FromBase(kBase);
    TSmallPort port(c.make(sys));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    CartBus bus(port, ports);
    bus.InitWriter();
    bus.EndCycle();
    EXPECT_EQ(bus.ProbeCardSize(), 16);
    for (std::uint32_t a : {0x0u, 0x1234u, 0xFFFFFu}) EXPECT_EQ(bus.ReadAt(a), writer.Card().flash[a]) << a;
    EXPECT_TRUE(writer.Violations().Empty()) << writer.Violations().Describe();
    EXPECT_EQ(sys.Faults(), 0u);
  }
}

}  // namespace
}  // namespace pendra::test
