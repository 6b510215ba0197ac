#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PortRecorder.h"
#include "SimFixture.h"
#include "app/PortSpec.h"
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
            "0xDC00, parport10 at 0x3BC. To use one of these, name its node, e.g. --port ppdev:/dev/parport2: the "
            "only way to reach a PCI Express card, whose base is none of 0x378, 0x278 and 0x3BC.");
  EXPECT_EQ(rig.sys.Count("open "), 0u);
}

TEST(LinuxPortPpdev, NamedDeviceNeedsNoProcTree) {
  LinuxRig rig;
  rig.sys.AddParportNode("/dev/parport3", kBase);
  PpdevBackend backend(rig.sys, kBase, "/dev/parport3");
  ASSERT_TRUE(backend.Open()) << backend.ErrorText();
  EXPECT_EQ(rig.sys.Count("listdir"), 0u);
  EXPECT_EQ(rig.sys.Count("readfile " + kProc + "/parport3/base-addr"), 0u);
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
      {'W', 0x37B, 0x02, {"ioctl PPSETMODE EPP|ADDR", "write 0x02", "ioctl PPSETMODE COMPAT"}, {{'W', 0x37B, 0x02}}},
      {'W', 0x37C, 0x80, {"ioctl PPSETMODE EPP", "write 0x80", "ioctl PPSETMODE COMPAT"}, {{'W', 0x37C, 0x80}}},
      {'R', 0x37C, 0x11, {"ioctl PPSETMODE EPP", "read", "ioctl PPSETMODE COMPAT"}, {{'R', 0x37C, 0x11}}},
      {'R', 0x37B, 0x22, {"ioctl PPSETMODE EPP|ADDR", "read", "ioctl PPSETMODE COMPAT"}, {{'R', 0x37B, 0x22}}},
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

TEST(LinuxPortPpdev, EachEppAccessOfTheWriterStartReturnsToCompatibilityMode) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  PortSet ports = PortSet::FromBase(kBase);
  TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, kBase));
  ASSERT_TRUE(port.Open());
  CartBus bus(port, ports);
  bus.InitWriter();
  const std::vector<std::string> modes = {"ioctl PPSETMODE EPP|ADDR", "ioctl PPSETMODE COMPAT",
                                          "ioctl PPSETMODE EPP",      "ioctl PPSETMODE COMPAT",
                                          "ioctl PPSETMODE EPP|ADDR", "ioctl PPSETMODE COMPAT",
                                          "ioctl PPSETMODE EPP",      "ioctl PPSETMODE COMPAT"};
  EXPECT_EQ(Starting(rig.sys.Journal(), "ioctl PPSETMODE"), modes);
  EXPECT_EQ(Starting(rig.sys.Journal(), "write"),
            (std::vector<std::string>{"write 0x02", "write 0x00", "write 0x02", "write 0x80"}));

  // Nothing is left to restore at the end.
  const std::size_t mark = rig.sys.Journal().size(), wireMark = rig.wire.size();
  port.Close();
  EXPECT_EQ(rig.sys.JournalFrom(mark), (std::vector<std::string>{"ioctl PPRELEASE", "close /dev/parport0"}));
  EXPECT_EQ(rig.wire.size(), wireMark) << "closing must not move a line";
  EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
}

// The program killed in the middle of a job, after the writer start: the
// kernel closes the node, and must find nothing to negotiate back, since its
// nInit pulse would clock the data lines into the latch the control lines
// select. Here that is the bus-control latch, in the middle of a word read,
// with a nibble select on the data lines: a stray write strobe to flash and
// save memory at once.
TEST(LinuxPortPpdev, ProgramKilledMidJobMovesNoLine) {
  sim::VirtualWriter writer(sim::VirtualCard::Fresh(CardOf(16)), kBase);
  std::mt19937 rng(5);
  for (auto& w : writer.Card().flash) w = static_cast<std::uint16_t>(rng());
  for (auto& b : writer.Card().save) b = static_cast<std::uint8_t>(rng());
  const sim::VirtualCard before = writer.Card();
  ASSERT_TRUE(writer.Open());
  FakeLinuxSys sys;
  sys.AttachPort(&writer);
  sys.AddParport(0, kBase);
  const PortSet ports = PortSet::FromBase(kBase);
  TSmallPort port(std::make_unique<PpdevBackend>(sys, kBase));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  CartBus bus(port, ports);
  bus.InitWriter();
  bus.EndCycle();
  bus.SetAddress(0x1234);
  EXPECT_EQ(bus.ReadWord(), before.flash[0x1234]);
  // A second read stops at its last nibble select: read strobe on (0xC1 in
  // the bus-control latch) and 2 on the data lines.
  port.WritePort(ports.DataPort, busctl::kRomRead);
  port.WritePort(ports.ControlPort, 0x0A);
  port.WritePort(ports.ControlPort, 0x0E);
  port.WritePort(ports.DataPort, 2);

  const std::uint64_t accesses = writer.Time().Accesses();
  sys.KillProcess();
  EXPECT_EQ(sys.Count("kernel: negotiation"), 0u);
  EXPECT_EQ(writer.Time().Accesses(), accesses) << "the kernel moved a line after the program died";
  EXPECT_TRUE(writer.Violations().Empty()) << writer.Violations().Describe();
  EXPECT_TRUE(writer.Card().flash == before.flash);
  EXPECT_TRUE(writer.Card().save == before.save);
  EXPECT_EQ(sys.OpenDescriptors(), 0u);
  EXPECT_EQ(sys.HolderOf("parport0"), "");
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
  using Setup = std::function<void(FakeLinuxSys&)>;
  auto failing = [](const char* call, int error) -> Setup {
    return [=](FakeLinuxSys& sys) { sys.Fail(call, error); };
  };
  struct Case {
    const char* name;
    Tree tree;
    Setup setup;  // what else the kernel is up to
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
      {"node without driver",
       kPort0,
       failing("open /dev/parport0", ENXIO),
       ENXIO,
       {"/dev/parport0 has no driver", "modprobe ppdev"}},
      {"not in group lp",
       kPort0,
       failing("open /dev/parport0", EACCES),
       EACCES,
       {"No permission to open /dev/parport0", "add your user to group lp"}},
      {"refused otherwise",
       kPort0,
       failing("open /dev/parport0", EPERM),
       EPERM,
       {"No permission to open /dev/parport0", "add your user to group lp"}},
      {"open fails else",
       kPort0,
       failing("open /dev/parport0", EIO),
       EIO,
       {"Cannot open /dev/parport0: ", ErrnoText(EIO)}},
      {"another copy of the program has it",
       kPort0,
       [](FakeLinuxSys& sys) {
         sys.HoldLock("/dev/parport0", 4321);
         sys.AddFile("/proc/4321/comm", "pendra-cli\n");
       },
       EBUSY,
       {"/dev/parport0 is in use by pendra-cli (process 4321)", "only one program"}},
      {"lp is printing",
       kPort0,
       [](FakeLinuxSys& sys) { sys.HoldPort("parport0", "lp"); },
       EBUSY,
       {"/dev/parport0 is held by lp", "sudo modprobe -r lp"}},
      {"another program claimed it through ppdev",
       kPort0,
       [](FakeLinuxSys& sys) { sys.HoldPort("parport0", "ppdev0"); },
       EBUSY,
       {"/dev/parport0 is held by another program through ppdev (ppdev0)"}},
      {"port held exclusively",
       kPort0,
       failing("ioctl PPCLAIM", ENXIO),
       ENXIO,
       {"/dev/parport0 cannot be claimed", "exclusively"}},
      {"claim fails else",
       kPort0,
       failing("ioctl PPCLAIM", ENOMEM),
       ENOMEM,
       {"/dev/parport0 cannot be claimed: ", ErrnoText(ENOMEM)}},
      {"lines refused after the claim",
       kPort0,
       failing("ioctl PPWDATA", EIO),
       EIO,
       {"Cannot set the lines of /dev/parport0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    if (c.tree == kNoneRegistered) rig.sys.AddFile(kProc + "/default/timeslice", "200\n");
    if (c.tree == kNoNode || c.tree == kPort0) rig.sys.AddParport(0, kBase, c.tree == kPort0);
    if (c.setup) c.setup(rig.sys);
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

// A node named on the command line may have no port behind it: ppdev answers
// ENXIO at open (a minor number it never serves) or at the claim (one with no
// port registered). ENXIO at the claim of a registered port is another program
// holding it alone.
TEST(LinuxPortPpdev, NamedNodeWithoutAPortIsNamedAsSuch) {
  const std::string noPort = "There is no parallel port behind /dev/parport5: the kernel has parport0 at 0x378.";
  struct Case {
    const char* name;
    const char* node;
    std::function<void(FakeLinuxSys&)> setup;
    std::string text;
  };
  const Case cases[] = {
      {"claim finds no port", "/dev/parport5", [](FakeLinuxSys& sys) { sys.AddNodeWithoutPort("/dev/parport5"); },
       noPort},
      {"open refused",
       "/dev/parport5",
       [](FakeLinuxSys& sys) {
         sys.AddNodeWithoutPort("/dev/parport5");
         sys.Fail("open /dev/parport5", ENXIO);
       },
       noPort},
      {"registered port held alone", "/dev/parport0", [](FakeLinuxSys& sys) { sys.Fail("ioctl PPCLAIM", ENXIO); },
       "/dev/parport0 cannot be claimed: another program holds it exclusively. Close that program and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    rig.sys.AddParport(0, kBase);
    c.setup(rig.sys);
    PpdevBackend backend(rig.sys, kBase, c.node);
    EXPECT_FALSE(backend.Open());
    EXPECT_EQ(backend.LastError(), static_cast<std::uint32_t>(ENXIO));
    EXPECT_EQ(backend.ErrorText(), c.text);
    EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
  }
}

// Two programs on one port. A PPCLAIM while another holds the port would
// sleep with ppdev's global lock held, freezing the holder mid-write too; the
// second program must be refused before it claims, and the first go on.
TEST(LinuxPortPpdev, SecondProgramOnThePortIsRefusedAndTheFirstGoesOn) {
  LinuxRig rig;
  rig.sys.AddParport(0, kBase);
  rig.sys.AddFile("/proc/1000/comm", "pendra-cli\n");
  rig.sys.pid = 1000;
  PpdevBackend first(rig.sys, kBase);
  ASSERT_TRUE(first.Open());
  EXPECT_TRUE(rig.sys.Locked("/dev/parport0"));

  rig.sys.pid = 2000;
  PpdevBackend second(rig.sys, kBase);
  EXPECT_NO_THROW(EXPECT_FALSE(second.Open()));
  EXPECT_TRUE(Mentions(second.ErrorText(), {"/dev/parport0 is in use by pendra-cli (process 1000)"}));

  rig.sys.pid = 1000;
  first.Write(kBase, 0x42);
  EXPECT_EQ(rig.wire.back(), (PortAccess{'W', kBase, 0x42}));
  EXPECT_EQ(first.LastError(), 0u);
  first.Close();
  EXPECT_FALSE(rig.sys.Locked("/dev/parport0"));

  // Another tool that takes no lock claims the port; the device holding it
  // gives it away.
  rig.sys.pid = 3000;
  int fd = -1, none = 0;
  ASSERT_EQ(rig.sys.Open("/dev/parport0", fd), 0);
  ASSERT_EQ(rig.sys.Ioctl(fd, PpRequest::kClaim, none), 0);
  rig.sys.pid = 2000;
  EXPECT_NO_THROW(EXPECT_FALSE(second.Open()));
  EXPECT_TRUE(Mentions(second.ErrorText(), {"held by another program through ppdev (ppdev0)"}));

  // With the port free again the second program gets it.
  rig.sys.pid = 3000;
  rig.sys.Close(fd);
  rig.sys.pid = 2000;
  EXPECT_TRUE(second.Open()) << second.ErrorText();
}

// The port choice moves an open port to the node registered at the new base:
// the old node is let go (released, closed, unlocked), the new one taken, and
// its lines start idle rather than with what the program left on the old one.
TEST(LinuxPortPpdev, NewBaseMovesToTheNodeRegisteredThere) {
  LinuxRig rig;
  AddFourPorts(rig.sys);
  auto owned = std::make_unique<PpdevBackend>(rig.sys, 0x378);
  PpdevBackend& backend = *owned;
  TSmallPort port(std::move(owned));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  port.WritePort(0x378, 0x33);
  port.WritePort(0x37A, 0x0E);
  rig.wire.clear();

  const std::size_t mark = rig.sys.Journal().size();
  ASSERT_TRUE(port.SetBase(0x278)) << port.ErrorText();
  EXPECT_TRUE(port.Opened());
  EXPECT_EQ(backend.Device(), "/dev/parport0");
  const std::vector<std::string> journal = rig.sys.JournalFrom(mark);
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 2),
            (std::vector<std::string>{"ioctl PPRELEASE", "close /dev/parport1"}));
  EXPECT_FALSE(rig.sys.Locked("/dev/parport1"));
  EXPECT_EQ(rig.sys.HolderOf("parport1"), "");
  EXPECT_TRUE(rig.sys.Locked("/dev/parport0"));
  EXPECT_EQ(rig.sys.HolderOf("parport0"), "ppdev0");
  EXPECT_EQ(rig.sys.OpenDescriptors(), 1u);
  EXPECT_EQ(rig.wire, (std::vector<PortAccess>{{'W', 0x27A, 0x0C}, {'W', 0x278, 0x00}, {'W', 0x27A, 0x0C}}));

  rig.wire.clear();
  rig.target.reads = {0x78};
  port.WritePort(0x278, 0x5A);
  port.WritePort(0x27B, 0x02);
  EXPECT_EQ(port.ReadPort(0x279), 0x78);
  port.WritePort(0x378, 0x11);  // the old base reaches nothing now
  port.WritePort(0x37B, 0x11);
  EXPECT_EQ(port.ReadPort(0x379), 0);
  EXPECT_EQ(rig.wire, (std::vector<PortAccess>{{'W', 0x278, 0x5A}, {'W', 0x27B, 0x02}, {'R', 0x279, 0x78}}));

  // The same base again is no move: nothing is released or claimed.
  const std::size_t again = rig.sys.Journal().size();
  EXPECT_TRUE(port.SetBase(0x278));
  EXPECT_EQ(rig.sys.JournalFrom(again), std::vector<std::string>{});
}

// An open port moved to a base where it cannot be had says why, as Open
// would, and the component is closed from then on: the old port is let go
// too, and nothing reaches either. Moved back while closed, it opens there.
TEST(LinuxPortPpdev, NewBaseWithoutAUsablePortClosesTheComponent) {
  struct Case {
    const char* name;
    std::function<void(FakeLinuxSys&)> setup;
    std::string text;
  };
  const Case cases[] = {
      {"none registered there", [](FakeLinuxSys&) {},
       "No parallel port is registered at 0x278; the kernel has parport1 at 0x378. To use one of these, name its "
       "node, e.g. --port ppdev:/dev/parport1: the only way to reach a PCI Express card, whose base is none of "
       "0x378, 0x278 and 0x3BC."},
      {"lp prints there",
       [](FakeLinuxSys& sys) {
         sys.AddParport(0, 0x278);
         sys.HoldPort("parport0", "lp");
       },
       "/dev/parport0 is held by lp, the kernel's printer driver, most likely for a print job: wait until it ends, "
       "or unload lp (sudo modprobe -r lp), and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    rig.sys.AddParport(1, 0x378);
    c.setup(rig.sys);
    TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, 0x378));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    rig.wire.clear();

    EXPECT_FALSE(port.SetBase(0x278));
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.ErrorText(), c.text);
    EXPECT_EQ(rig.sys.HolderOf("parport1"), "");
    EXPECT_FALSE(rig.sys.Locked("/dev/parport1"));
    EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
    rig.target.reads = {0x78, 0x78};
    EXPECT_EQ(port.ReadPort(0x279), 0);
    EXPECT_EQ(port.ReadPort(0x379), 0);
    port.WritePort(0x278, 0x5A);
    EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EBADF));
    EXPECT_TRUE(rig.wire.empty());

    const std::size_t mark = rig.sys.Journal().size();
    EXPECT_TRUE(port.SetBase(0x378));
    EXPECT_EQ(rig.sys.JournalFrom(mark), std::vector<std::string>{}) << "closed, a move only takes note of the base";
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    port.WritePort(0x378, 0x5A);
    EXPECT_EQ(rig.wire.back(), (PortAccess{'W', 0x378, 0x5A}));
  }
}

// A node the user named stays in use at any base: the addresses follow the
// base onto that node's registers, so the writer on it answers wherever the
// program looks. At 0x3BC base+3 and base+4 are no registers of the port.
TEST(LinuxPortPpdev, NamedNodeStaysAndItsAddressesFollowTheBase) {
  LinuxRig rig;
  AddFourPorts(rig.sys);  // parport0 is registered at 0x278, yet not the one named
  TSmallPort port(std::make_unique<PpdevBackend>(rig.sys, 0x378, "/dev/parport1"));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  rig.wire.clear();

  const std::size_t mark = rig.sys.Journal().size();
  ASSERT_TRUE(port.SetBase(0x278)) << port.ErrorText();
  EXPECT_EQ(rig.sys.JournalFrom(mark), std::vector<std::string>{});
  port.WritePort(0x278, 0x5A);
  port.WritePort(0x27C, 0x80);
  port.WritePort(0x378, 0x11);
  ASSERT_TRUE(port.SetBase(0x3BC));
  port.WritePort(0x3BE, 0x0D);
  port.WritePort(0x3BF, 0x02);
  port.WritePort(0x278, 0x11);
  EXPECT_EQ(rig.wire, (std::vector<PortAccess>{{'W', 0x378, 0x5A}, {'W', 0x37C, 0x80}, {'W', 0x37A, 0x0D}}));
  EXPECT_EQ(rig.sys.HolderOf("parport1"), "ppdev1");
  EXPECT_EQ(rig.sys.HolderOf("parport0"), "");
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

// An open direct port moved to another base gives up the old range and takes
// the new one (three addresses at 0x3BC), and the warning about the kernel
// driving the port is the new base's. A move the system refuses closes it.
TEST(LinuxPortDirect, NewBaseTradesTheOldRangeForTheNew) {
  struct Case {
    const char* name;
    bool iopermWorks;
  };
  for (const Case& c : {Case{"ioperm", true}, Case{"/dev/port", false}}) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    rig.sys.AddDevPort();
    rig.sys.AddParport(0, 0x278);
    if (!c.iopermWorks) rig.sys.Fail("ioperm", ENOSYS);
    TSmallPort port(std::make_unique<DirectIoBackend>(rig.sys, 0x378));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    EXPECT_EQ(port.Backend().Warning(), "");

    ASSERT_TRUE(port.SetBase(0x278)) << port.ErrorText();
    EXPECT_TRUE(Mentions(port.Backend().Warning(), {"parport_pc driver has registered 0x278 as parport0"}));
    port.WritePort(0x278, 0x5A);
    port.WritePort(0x27C, 0x80);
    port.WritePort(0x378, 0x11);
    EXPECT_EQ(port.ReadPort(0x37A), 0);
    ASSERT_TRUE(port.SetBase(0x3BC)) << port.ErrorText();
    EXPECT_EQ(port.Backend().Warning(), "");
    port.WritePort(0x3BE, 0x0D);
    port.WritePort(0x3BF, 0x11);
    port.WritePort(0x278, 0x11);
    EXPECT_EQ(rig.wire, (std::vector<PortAccess>{{'W', 0x278, 0x5A}, {'W', 0x27C, 0x80}, {'W', 0x3BE, 0x0D}}));
    EXPECT_EQ(rig.sys.Faults(), 0u);
    if (c.iopermWorks) {
      EXPECT_EQ(Starting(rig.sys.Journal(), "ioperm"),
                (std::vector<std::string>{"ioperm 0x378 8 on", "ioperm 0x378 8 off", "ioperm 0x278 8 on",
                                          "ioperm 0x278 8 off", "ioperm 0x3BC 3 on"}));
      for (std::uint16_t a : {0x378, 0x37F, 0x278, 0x27F, 0x3BF}) EXPECT_FALSE(rig.sys.Granted(a)) << a;
      EXPECT_TRUE(rig.sys.Granted(0x3BE));
    } else {
      EXPECT_EQ(rig.sys.Count("open /dev/port"), 3u);
      EXPECT_EQ(rig.sys.OpenDescriptors(), 1u);
    }
  }

  LinuxRig rig;
  TSmallPort port(std::make_unique<DirectIoBackend>(rig.sys, 0x378));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  rig.sys.Fail("ioperm 0x278", EPERM);
  EXPECT_FALSE(port.SetBase(0x278));
  EXPECT_TRUE(Mentions(port.ErrorText(), {"needs root or CAP_SYS_RAWIO"}));
  EXPECT_FALSE(rig.sys.Granted(0x378));
  port.WritePort(0x278, 0x5A);
  port.WritePort(0x378, 0x5A);
  EXPECT_EQ(port.LastError(), static_cast<std::uint32_t>(EBADF));
  EXPECT_TRUE(rig.wire.empty());
  EXPECT_EQ(rig.sys.Count("outb"), 0u);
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

// The default port: ppdev, else direct I/O, which then says why ppdev failed.
TEST(LinuxPortDefault, DirectIoStandsInForPpdevAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(FakeLinuxSys&)> setup;
    bool opens;
    const char* opened;  // the first call of the backend that opened
    std::vector<std::string> mentions;  // in the warning, or in the error when nothing opens
  };
  const Case cases[] = {
      {"ppdev works", [](FakeLinuxSys& sys) { sys.AddParport(0, kBase); }, true, "open /dev/parport0", {}},
      {"not in group lp",
       [](FakeLinuxSys& sys) {
         sys.AddParport(0, kBase);
         sys.Fail("open /dev/parport0", EACCES);
       },
       true,
       "ioperm 0x378 8 on",
       {"ppdev could not be used: No permission to open /dev/parport0", "group lp", "Using direct I/O instead.",
        "parport_pc driver has registered 0x378"}},
      {"no parport support", [](FakeLinuxSys&) {}, true, "ioperm 0x378 8 on",
       {"ppdev could not be used: The kernel has no parallel port support loaded", "Using direct I/O instead."}},
      {"neither",
       [](FakeLinuxSys& sys) { sys.Fail("ioperm", EPERM); },
       false,
       nullptr,
       {"ppdev: The kernel has no parallel port support", "direct I/O: Direct port access needs root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxRig rig;
    c.setup(rig.sys);
    TSmallPort port(MakeLinuxDefaultPort(rig.sys, kBase));
    ASSERT_EQ(port.Open(), c.opens) << port.ErrorText();
    if (!c.opens) {
      EXPECT_TRUE(Mentions(port.ErrorText(), c.mentions));
      EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
      continue;
    }
    EXPECT_EQ(rig.sys.Count(c.opened), 1u);
    const std::string warning = port.Backend().Warning();
    if (c.mentions.empty()) {
      EXPECT_EQ(warning, "");
    }
    EXPECT_TRUE(Mentions(warning, c.mentions));
    port.WritePort(kBase, 0x5A);
    EXPECT_EQ(rig.wire.back(), (PortAccess{'W', kBase, 0x5A}));
  }
}

// The default port moved to another base runs its chain again there, so the
// port in use and the reasons in the warning are those of the new base.
TEST(LinuxPortDefault, NewBaseRunsTheChainAgain) {
  LinuxRig rig;
  rig.sys.AddParport(0, 0x378);
  TSmallPort port(MakeLinuxDefaultPort(rig.sys, 0x378));
  ASSERT_TRUE(port.Open()) << port.ErrorText();
  EXPECT_EQ(port.Backend().Warning(), "");

  // Nothing is registered at 0x278: direct I/O stands in there.
  ASSERT_TRUE(port.SetBase(0x278)) << port.ErrorText();
  EXPECT_TRUE(Mentions(port.Backend().Warning(), {"ppdev could not be used: No parallel port is registered at 0x278",
                                                  "Using direct I/O instead."}));
  EXPECT_EQ(rig.sys.HolderOf("parport0"), "");
  EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
  port.WritePort(0x278, 0x5A);
  EXPECT_EQ(rig.wire.back(), (PortAccess{'W', 0x278, 0x5A}));
  EXPECT_EQ(rig.sys.Count("outb 0x278 0x5A"), 1u);

  // Back at 0x378 ppdev works again and direct I/O lets go.
  ASSERT_TRUE(port.SetBase(0x378)) << port.ErrorText();
  EXPECT_EQ(port.Backend().Warning(), "");
  EXPECT_FALSE(rig.sys.Granted(0x278));
  EXPECT_EQ(rig.sys.HolderOf("parport0"), "ppdev0");
  port.WritePort(0x378, 0xA5);
  EXPECT_EQ(rig.wire.back(), (PortAccess{'W', 0x378, 0xA5}));
  EXPECT_EQ(rig.sys.Count("ioctl PPWDATA 0xA5"), 1u);

  // Where neither can be had, both reasons are given and the port is closed.
  rig.sys.Fail("ioperm 0x3BC", EPERM);
  EXPECT_FALSE(port.SetBase(0x3BC));
  EXPECT_FALSE(port.Opened());
  EXPECT_TRUE(Mentions(port.ErrorText(), {"ppdev: No parallel port is registered at 0x3BC",
                                          "direct I/O: Direct port access needs root"}));
  EXPECT_EQ(rig.sys.HolderOf("parport0"), "");
  EXPECT_EQ(rig.sys.OpenDescriptors(), 0u);
}

// The command line on a port that does not open: "CreateFile Faile !" in an
// error box, followed by the reason, and the command fails.
TEST(LinuxPortCommandLine, PortThatDoesNotOpenIsReportedWithItsReason) {
  const std::string node =
      (std::filesystem::temp_directory_path() / fmt::format("pendra_noport_{}", ::getpid()) / "parport0").string();
  const std::string command = fmt::format("'{}' --port ppdev:{} probe </dev/null 2>&1", PENDRA_CLI_PATH, node);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_EQ(out, fmt::format("Error: CreateFile Faile ! {} does not exist: load the ppdev module (sudo modprobe "
                             "ppdev).\n",
                             node));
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
