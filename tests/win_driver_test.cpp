/*
 * Checks the Windows port backend SmPortDriver against an EmulatedWindows that records every API
 * call as a journal line, counts open handles, keeps a table of services and passes device
 * requests to an attached port object. Each test builds a fresh emulation, seeds files, services
 * or failure codes, opens the driver through a TSmallPort, and compares the journal, the device
 * requests and the accesses that reached the port with expected lists. The version record decides
 * the path: NT versions register, start and open the Smport service, and Win9x versions load
 * smport.vxd. Destroying the port must undo only what its own Open created. The last test drives a
 * CartBus through the driver into a simulated writer.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

#include "PortRecorder.h"
#include "SimFixture.h"
#include "link/Bus.h"
#include "link/SmallPort.h"
#include "EmulatedWindows.h"
#include "link/win/SmPortDriver.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {
namespace {

// These two folders are given to the emulation as its current and system directories; the service
// path looks for Smport.sys in them in that order, as the two .sys paths below spell out.
const std::string kCurrentDir = "C:\\PENDRA";
const std::string kSystemDir = "C:\\WINDOWS\\system32";
const std::string kCurrentSys = kCurrentDir + "\\Smport.sys";
const std::string kSystemSys = kSystemDir + "\\Smport.sys";

// Fields are platformId, major and minor, as the label formatting below shows; platform 2 takes
// the service path and platform 1 the VxD path.
const WinVersion kXp{2, 5, 1};
const WinVersion kWin98{1, 4, 10};
const WinVersion kWin7{2, 6, 1};

// Builds the same service record that Open's own CreateService call registers (compare the journal
// lines below), so a service seeded with it looks to Open exactly like one it created itself.
WinServiceConfig SmportConfig(const std::string& binary) {
  return {"Smport", "Smport", winapi::kServiceAllAccess, 1, 3, 1, binary};
}

// An emulated Windows with the driver backend behind the program's port, and a
// recorder standing in for the printer port the driver reaches.
struct WinRig {
  EmulatedWindows win;
  // Filled by target with every read and write that reaches it, in order.
  std::vector<PortAccess> accesses;
  // Answers reads from its reads list; tests fill that list just before the reads they expect.
  PortRecorder target{&accesses};
  std::unique_ptr<TSmallPort> port;
  // Non-owning view into the backend owned by port; valid only between Make and Destroy.
  SmPortDriver* driver = nullptr;

  // XP is the default, so a rig takes the service path unless a version is given.
  explicit WinRig(WinVersion version = kXp) {
    win.version = version;
    win.currentDirectory = kCurrentDir;
    win.systemDirectory = kSystemDir;
    // Device requests the driver sends are carried out on target.
    win.AttachPort(&target);
  }
  // The backend is moved into the TSmallPort, which owns it from then on; driver keeps a raw
  // pointer so tests can read backend state such as StopOnClose.
  TSmallPort& Make() {
    auto backend = std::make_unique<SmPortDriver>(win);
    driver = backend.get();
    port = std::make_unique<TSmallPort>(std::move(backend));
    return *port;
  }
  // driver is cleared before the reset so it never points at a freed backend; the reset runs the
  // destructor whose teardown calls the tests inspect.
  void Destroy() {
    driver = nullptr;
    port.reset();
  }
  // Returns the journal from index from onward, e.g. JournalFrom(9) after the nine Open calls
  // yields only the teardown calls; from must not exceed the journal size.
  std::vector<std::string> JournalFrom(std::size_t from) const {
    return {win.Journal().begin() + static_cast<std::ptrdiff_t>(from), win.Journal().end()};
  }
};

using Request = EmulatedWindows::DeviceRequest;

// Detection maps a version record to a kind number, but the path does not follow the kind alone:
// Vista and later report kind 0 yet still take the service path, while an unknown 9x minor, NT
// 3.51, CE and an unreadable record take the VxD path.
TEST(WinDriverPlatform, VersionRecordChoosesKindAndControlCodes) {
  struct Case {
    std::optional<WinVersion> version;
    std::int32_t kind;
    bool service;  // the NT driver service and its codes, else the VxD
  };
  const Case cases[] = {
      {WinVersion{0, 3, 11}, 1, false},  // Win32s
      {WinVersion{1, 4, 0}, 2, false},   // Windows 95
      {WinVersion{1, 4, 10}, 3, false},  // Windows 98
      {WinVersion{1, 4, 90}, 6, false},  // Windows Me
      {WinVersion{1, 4, 3}, 0, false},   // a 9x minor version the table does not know
      {WinVersion{2, 4, 0}, 4, true},    // NT 4
      {WinVersion{2, 5, 0}, 5, true},    // 2000
      {WinVersion{2, 5, 1}, 5, true},    // XP
      {WinVersion{2, 5, 2}, 5, true},    // XP x64 / Server 2003
      {WinVersion{2, 3, 51}, 0, false},  // NT 3.51
      {WinVersion{2, 6, 0}, 0, true},    // Vista
      {WinVersion{2, 6, 1}, 0, true},    // 7
      {WinVersion{2, 6, 2}, 0, true},    // what 8 and later report to an unmanifested program
      {WinVersion{2, 6, 3}, 0, true},    // 8.1
      {WinVersion{2, 10, 0}, 0, true},   // 10 and 11
      {WinVersion{3, 4, 0}, 0, false},   // CE
      {std::nullopt, 0, false},          // the record could not be read
  };
  for (const auto& c : cases) {
    const std::string label =
        c.version ? fmt::format("{}.{}.{}", c.version->platformId, c.version->major, c.version->minor) : "none";
    // A fresh emulation per case, so the empty journal checked at the end reflects only
    // construction and the queries.
    EmulatedWindows win;
    win.version = c.version;
    EXPECT_EQ(SmPortDriver::DetectPlatform(win), c.kind) << label;
    SmPortDriver driver(win);
    EXPECT_EQ(driver.PlatformKind(), c.kind) << label;
    EXPECT_EQ(driver.ServicePath(), c.service) << label;
    const bool service = c.service;
    // The service path uses 0xF1006404 to read and 0xF100A408 to write; the VxD path uses 2 and 3.
    EXPECT_EQ(driver.ReadPortCode(), service ? 0xF1006404u : 2u) << label;
    EXPECT_EQ(driver.WritePortCode(), service ? 0xF100A408u : 3u) << label;
    EXPECT_EQ(driver.DriverName(), "Smport");
    EXPECT_FALSE(driver.Opened());
    EXPECT_EQ(driver.LastError(), 0u);
    EXPECT_TRUE(win.Journal().empty()) << label << ": construction must not touch the driver";
  }
}

TEST(WinDriverServicePath, OpenRegistersStartsAndOpensAndDestructionUndoesIt) {
  WinRig rig;
  rig.win.AddFile(kCurrentSys);
  TSmallPort& port = rig.Make();

  ASSERT_TRUE(port.Open());
  // Open connects to the service manager, finds the file in the current folder, registers the
  // service, reopens it to start it, closes both service handles and only then opens the device.
  const std::vector<std::string> open = {
      "OpenSCManager(F003F) = ok",
      "GetFileAttributes(C:\\PENDRA\\Smport.sys) = ok",
      "CreateService(Smport, Smport, F01FF, 1, 3, 1, C:\\PENDRA\\Smport.sys) = ok",
      "CloseServiceHandle(Smport) = ok",
      "OpenService(Smport, F01FF) = ok",
      "StartService(Smport) = ok",
      "CloseServiceHandle(Smport) = ok",
      "CloseServiceHandle(SCM) = ok",
      "CreateFile(\\\\.\\Smport, C0000000, 0, 3, 80) = ok",
  };
  EXPECT_EQ(rig.win.Journal(), open);
  // The manager connection is already closed by the time Open returns, leaving the device as the
  // one open handle.
  EXPECT_EQ(rig.driver->ServiceManager(), kNullWinHandle);
  EXPECT_EQ(rig.win.OpenHandles(), 1u);  // the device only
  // Both flags are set because this Open both created and started the service.
  EXPECT_TRUE(rig.driver->StopOnClose());
  EXPECT_TRUE(rig.driver->RemoveOnClose());
  EXPECT_EQ(port.LastError(), 0u);
  EXPECT_EQ(port.ErrorText(), "");
  EXPECT_TRUE(rig.win.PortOpen());

  rig.Destroy();
  // Teardown closes the device first, then makes a new manager connection to stop the service and
  // delete it.
  const std::vector<std::string> teardown = {
      "CloseHandle(\\\\.\\Smport) = ok",
      "OpenSCManager(F003F) = ok",
      "OpenService(Smport, F01FF) = ok",
      "ControlService(Smport, 1) = ok",
      "CloseServiceHandle(Smport) = ok",
      "OpenService(Smport, F01FF) = ok",
      "DeleteService(Smport) = ok",
      "CloseServiceHandle(Smport) = ok",
      "CloseServiceHandle(SCM) = ok",
  };
  EXPECT_EQ(rig.JournalFrom(open.size()), teardown);
  EXPECT_EQ(rig.win.FindService("Smport"), nullptr);
  EXPECT_EQ(rig.win.OpenHandles(), 0u);
  EXPECT_FALSE(rig.win.PortOpen());
}

TEST(WinDriverServicePath, PortAccessesTravelAsDeviceRequests) {
  WinRig rig;
  rig.win.AddFile(kSystemSys);
  TSmallPort& port = rig.Make();
  ASSERT_TRUE(port.Open());
  // The two queued values answer the two reads below, in order.
  rig.target.reads = {0x5A, 0xC3};

  port.WritePort(0x378, 0xA5);
  EXPECT_EQ(port.ReadPort(0x379), 0x5A);
  port.WritePort(0x27C, 0xFF);
  EXPECT_EQ(port.ReadPort(0x3BE), 0xC3);

  // A request's payload is the port address low byte then high byte, plus the value and a zero
  // byte for a write: 0x378 with 0xA5 gives {0x78, 0x03, 0xA5, 0x00}.
  const std::vector<Request> requests = {
      {0xF100A408, {0x78, 0x03, 0xA5, 0x00}, 2},
      {0xF1006404, {0x79, 0x03}, 2},
      {0xF100A408, {0x7C, 0x02, 0xFF, 0x00}, 2},
      {0xF1006404, {0xBE, 0x03}, 2},
  };
  EXPECT_EQ(rig.win.Requests(), requests);
  const std::vector<PortAccess> reached = {{'W', 0x378, 0xA5}, {'R', 0x379, 0x5A}, {'W', 0x27C, 0xFF},
                                           {'R', 0x3BE, 0xC3}};
  EXPECT_EQ(rig.accesses, reached);
  EXPECT_EQ(port.LastError(), 0u);
}

TEST(WinDriverServicePath, DriverFileIsTakenFromCurrentFolderElseSystemFolder) {
  struct Case {
    bool inCurrent, inSystem;
    std::string registered;
    bool opens;
  };
  // The current folder wins when both hold the file; when neither does, the system path is still
  // registered and Open fails at a later step.
  const Case cases[] = {
      {true, false, kCurrentSys, true},
      {false, true, kSystemSys, true},
      {true, true, kCurrentSys, true},
      {false, false, kSystemSys, false},
  };
  for (const auto& c : cases) {
    WinRig rig;
    if (c.inCurrent) rig.win.AddFile(kCurrentSys);
    if (c.inSystem) rig.win.AddFile(kSystemSys);
    EXPECT_EQ(rig.Make().Open(), c.opens) << c.registered;
    // Exactly one CreateService call in every case, so the path is chosen and registered even when
    // no file exists.
    const auto created = rig.win.Calls("CreateService");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], "CreateService(Smport, Smport, F01FF, 1, 3, 1, " + c.registered + ") = ok");
  }
}

TEST(WinDriverServicePath, MissingDriverFileFailsOpenAndTheServiceIsRemovedAgain) {
  WinRig rig;
  TSmallPort& port = rig.Make();

  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.Opened());
  // The service Open registered outlives the failed Open until the port is destroyed.
  ASSERT_NE(rig.win.FindService("Smport"), nullptr);
  EXPECT_EQ(rig.win.FindService("Smport")->config.binaryPath, kSystemSys);
  EXPECT_EQ(rig.win.Calls("StartService"), std::vector<std::string>{"StartService(Smport) = error 2"});
  // Open stops at the failed start, so the device is never opened.
  EXPECT_TRUE(rig.win.Calls("CreateFile").empty());
  EXPECT_EQ(port.LastError(), 2u);
  EXPECT_EQ(port.ErrorText(),
            "Could not start the Smport driver service (Windows error 2: the driver file was not found)");
  EXPECT_EQ(rig.win.OpenHandles(), 0u);

  rig.Destroy();
  // Stopping a service that never ran is refused; the removal still happens.
  EXPECT_EQ(rig.win.Calls("ControlService"), std::vector<std::string>{"ControlService(Smport, 1) = error 1062"});
  EXPECT_EQ(rig.win.Calls("DeleteService"), std::vector<std::string>{"DeleteService(Smport) = ok"});
  EXPECT_EQ(rig.win.FindService("Smport"), nullptr);
  EXPECT_EQ(rig.win.OpenHandles(), 0u);
}

// Wine, for one, answers a start without the driver file with "DLL
// initialisation failed" (1114), which would send the user looking in the wrong
// place: the message says which files are missing, and only when they are.
TEST(WinDriverServicePath, StartFailureOtherThanFileNotFoundStillNamesTheMissingDriverFile) {
  struct Case {
    bool inSystem;
    std::string text;
  };
  // The list of missing files is added only when neither file exists; with the system file present
  // the text carries the error code alone.
  const Case cases[] = {
      {false, "Could not start the Smport driver service (Windows error 1114): the driver file is missing: neither " +
                  kCurrentSys + " nor " + kSystemSys + " exists"},
      {true, "Could not start the Smport driver service (Windows error 1114)"},
  };
  for (const Case& c : cases) {
    WinRig rig;
    if (c.inSystem) rig.win.AddFile(kSystemSys);
    // Makes StartService fail with this code whether or not the file is there.
    rig.win.failServiceStart = 1114;
    TSmallPort& port = rig.Make();
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastError(), 1114u);
    EXPECT_EQ(port.ErrorText(), c.text);
    rig.Destroy();
    // In both cases the service was created by this Open, so destruction removes it.
    EXPECT_EQ(rig.win.FindService("Smport"), nullptr);
  }
}

TEST(WinDriverServicePath, ServiceFoundRegisteredOrRunningIsLeftAsFound) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running before" : "registered before");
    WinRig rig;
    rig.win.AddFile(kSystemSys);
    // The second argument marks the seeded service as already running.
    rig.win.AddService(SmportConfig(kSystemSys), running);
    TSmallPort& port = rig.Make();

    ASSERT_TRUE(port.Open());
    // The "already exists" error 1073 is accepted, and Open carries on with the existing service.
    EXPECT_EQ(rig.win.Calls("CreateService"),
              std::vector<std::string>{
                  "CreateService(Smport, Smport, F01FF, 1, 3, 1, C:\\WINDOWS\\system32\\Smport.sys) = error 1073"});
    EXPECT_EQ(rig.win.Calls("StartService"),
              std::vector<std::string>{running ? "StartService(Smport) = error 1056" : "StartService(Smport) = ok"});
    EXPECT_EQ(port.LastError(), 0u);
    // A service this Open did not create is never deleted; it is stopped only if this Open started
    // it.
    EXPECT_FALSE(rig.driver->RemoveOnClose());
    EXPECT_EQ(rig.driver->StopOnClose(), !running);

    rig.target.reads = {0x42};
    EXPECT_EQ(port.ReadPort(0x379), 0x42);

    rig.Destroy();
    // A stop is issued only when this run started the service.
    EXPECT_EQ(rig.win.Calls("ControlService").size(), running ? 0u : 1u);
    EXPECT_TRUE(rig.win.Calls("DeleteService").empty());
    const auto* service = rig.win.FindService("Smport");
    ASSERT_NE(service, nullptr);
    // The next start of the program must find it as this one did.
    EXPECT_EQ(service->running, running);
    EXPECT_EQ(rig.win.OpenHandles(), 0u);
  }
}

TEST(WinDriverServicePath, RefusedStepFailsOpenAndNamesStepAndError) {
  struct Case {
    const char* name;
    std::function<void(EmulatedWindows&)> setup;
    std::uint32_t error;
    std::string text;
    std::string lastCall;  // the last call Open made
  };
  // lastCall shows where Open stopped; when registering or starting fails, the manager connection
  // is still closed before Open returns.
  const Case cases[] = {
      {"no administrator rights", [](EmulatedWindows& w) { w.failScmOpen = 5; }, 5,
       "Could not connect to the Windows service control manager (Windows error 5: access is denied; the program "
       "needs administrator rights)",
       "OpenSCManager(F003F) = error 5"},
      {"creation refused", [](EmulatedWindows& w) { w.failServiceCreate = 5; }, 5,
       "Could not register the Smport driver service (Windows error 5: access is denied; the program needs "
       "administrator rights)",
       "CloseServiceHandle(SCM) = ok"},
      {"unsigned driver", [](EmulatedWindows& w) { w.failServiceStart = 577; }, 577,
       "Could not start the Smport driver service (Windows error 577: Windows did not accept the driver's signature)",
       "CloseServiceHandle(SCM) = ok"},
      {"other error", [](EmulatedWindows& w) { w.failServiceStart = 1234; }, 1234,
       "Could not start the Smport driver service (Windows error 1234)", "CloseServiceHandle(SCM) = ok"},
      {"running service without the smport device",
       [](EmulatedWindows& w) {
         // The service is already running from another binary, so every service step succeeds and
         // failure comes only when CreateFile opens the device.
         w.AddFile("C:\\DRIVERS\\other.sys");
         w.AddService(SmportConfig("C:\\DRIVERS\\other.sys"), true);
       },
       2, "Could not open the Smport driver device \\\\.\\Smport (Windows error 2: the device does not exist)",
       "CreateFile(\\\\.\\Smport, C0000000, 0, 3, 80) = error 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinRig rig;
    // The driver file is always present, so the file lookup is never the step that fails.
    rig.win.AddFile(kCurrentSys);
    c.setup(rig.win);
    TSmallPort& port = rig.Make();
    rig.target.reads = {0x42};

    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastError(), c.error);
    EXPECT_EQ(port.ErrorText(), c.text);
    EXPECT_EQ(rig.win.Journal().back(), c.lastCall);
    // The service manager connection is never held past Open.
    EXPECT_EQ(rig.win.OpenHandles(), 0u);
    // After a failed Open, reads return 0 and no request reaches the device.
    EXPECT_EQ(port.ReadPort(0x379), 0);
    EXPECT_TRUE(rig.win.Requests().empty());
  }
}

// Vista and later: the version is outside the kind table, yet only the
// service driver can load there. The VxD file lying beside it changes nothing.
TEST(WinDriverServicePath, NtSixAndLaterOpenThroughTheService) {
  for (const WinVersion v : {WinVersion{2, 6, 0}, kWin7, WinVersion{2, 6, 2}, WinVersion{2, 10, 0}}) {
    SCOPED_TRACE(fmt::format("{}.{}.{}", v.platformId, v.major, v.minor));
    WinRig rig(v);
    rig.win.AddFile(kCurrentDir + "\\smport.vxd");
    rig.win.AddFile(kCurrentSys);
    TSmallPort& port = rig.Make();

    ASSERT_TRUE(port.Open()) << port.ErrorText();
    // Exactly one CreateFile, for the service device; the VxD is never tried on these versions.
    EXPECT_EQ(rig.win.Calls("CreateFile"), std::vector<std::string>{"CreateFile(\\\\.\\Smport, C0000000, 0, 3, 80) = ok"});
    rig.target.reads = {0x81};
    port.WritePort(0x37A, 0x0C);
    EXPECT_EQ(port.ReadPort(0x379), 0x81);
    // 0x37A with 0x0C becomes {0x7A, 0x03, 0x0C, 0x00}, the same layout as on XP.
    const std::vector<Request> requests = {{0xF100A408, {0x7A, 0x03, 0x0C, 0x00}, 2}, {0xF1006404, {0x79, 0x03}, 2}};
    EXPECT_EQ(rig.win.Requests(), requests);

    rig.Destroy();
    EXPECT_EQ(rig.win.FindService("Smport"), nullptr);
    EXPECT_EQ(rig.win.OpenHandles(), 0u);
  }
}

TEST(WinDriverVxdPath, OtherWindowsLoadTheVxdAndUseCodesTwoAndThree) {
  // 4.3 is a 9x minor that detection reports as kind 0, yet platform 1 still selects the VxD.
  for (const WinVersion v : {kWin98, WinVersion{1, 4, 0}, WinVersion{1, 4, 90}, WinVersion{1, 4, 3}}) {
    SCOPED_TRACE(fmt::format("{}.{}.{}", v.platformId, v.major, v.minor));
    WinRig rig(v);
    rig.win.AddFile(kCurrentDir + "\\smport.vxd");
    rig.win.AddFile(kCurrentSys);  // present, but not for this path
    TSmallPort& port = rig.Make();

    ASSERT_TRUE(port.Open());
    // This path makes no service manager calls; its whole Open is one CreateFile.
    EXPECT_EQ(rig.win.Journal(), std::vector<std::string>{"CreateFile(\\\\.\\smport.vxd, 0, 0, 0, 0) = ok"});
    rig.target.reads = {0x81};
    port.WritePort(0x37A, 0x0C);
    EXPECT_EQ(port.ReadPort(0x379), 0x81);
    // The same payloads as the service path, sent with codes 3 for writes and 2 for reads.
    const std::vector<Request> requests = {{3, {0x7A, 0x03, 0x0C, 0x00}, 2}, {2, {0x79, 0x03}, 2}};
    EXPECT_EQ(rig.win.Requests(), requests);

    rig.Destroy();
    // Index 1 skips the single Open call; closing releases only the VxD handle.
    EXPECT_EQ(rig.JournalFrom(1), std::vector<std::string>{"CloseHandle(\\\\.\\smport.vxd) = ok"});
    EXPECT_EQ(rig.win.OpenHandles(), 0u);
  }
}

TEST(WinDriverVxdPath, VxdIsLookedForInCurrentThenSystemFolder) {
  const std::string first = "CreateFile(\\\\.\\smport.vxd, 0, 0, 0, 0)";
  const std::string second = "CreateFile(\\\\.\\C:\\WINDOWS\\system32\\smport.vxd, 0, 0, 0, 0)";
  struct Case {
    std::optional<std::string> file;
    std::vector<std::string> calls;
  };
  // The first try uses the bare name and the second the full system folder path; the upper-case
  // file in the current folder still satisfies the lower-case open.
  const Case cases[] = {
      {kCurrentDir + "\\SMPORT.VXD", {first + " = ok"}},
      {kSystemDir + "\\smport.vxd", {first + " = error 2", second + " = ok"}},
      {std::nullopt, {first + " = error 2", second + " = error 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("nowhere"));
    WinRig rig(kWin98);
    if (c.file) rig.win.AddFile(*c.file);
    TSmallPort& port = rig.Make();
    // Open succeeds exactly when a file was placed in one of the two folders.
    EXPECT_EQ(port.Open(), c.file.has_value());
    EXPECT_EQ(rig.win.Journal(), c.calls);
    if (!c.file) {
      EXPECT_EQ(port.LastError(), 2u);
      EXPECT_EQ(port.ErrorText(),
                "Could not load the smport.vxd virtual device driver (Windows error 2: the device does not exist)");
    }
  }
}

TEST(WinDriverClosed, PortAccessWithoutAnOpenDeviceReadsZeroAndWritesNothing) {
  // Port access is checked both before any Open and after one that failed for lack of a driver
  // file.
  for (const bool tried : {false, true}) {
    SCOPED_TRACE(tried ? "after a failed Open" : "before Open");
    WinRig rig;  // no driver file anywhere
    TSmallPort& port = rig.Make();
    if (tried) {
      EXPECT_FALSE(port.Open());
    }
    rig.target.reads = {0x77};

    EXPECT_EQ(port.ReadPort(0x379), 0);
    port.WritePort(0x378, 0x55);
    EXPECT_TRUE(rig.win.Requests().empty());
    EXPECT_TRUE(rig.accesses.empty());
    // Every access without an open device sets this error and sends nothing.
    EXPECT_EQ(port.LastError(), winapi::kErrorInvalidHandle);
  }
  // The backend keeps the same rule when called directly.
  EmulatedWindows win;
  SmPortDriver driver(win);
  EXPECT_EQ(driver.Read(0x379), 0);
  driver.Write(0x378, 1);
  EXPECT_EQ(driver.LastError(), winapi::kErrorInvalidHandle);
  EXPECT_TRUE(win.Requests().empty());
}

TEST(WinDriverServicePath, ReopenAndCloseReleaseTheDevice) {
  EmulatedWindows win;
  win.AddFile(kCurrentSys);
  SmPortDriver driver(win);
  ASSERT_TRUE(driver.Open());
  const WinHandle first = driver.DriverHandle();
  // A second Open on an open driver closes the first device handle before opening a new one, so
  // the handle count stays at one.
  ASSERT_TRUE(driver.Open());
  EXPECT_NE(driver.DriverHandle(), first);
  EXPECT_EQ(win.Calls("CloseHandle"), std::vector<std::string>{"CloseHandle(\\\\.\\Smport) = ok"});
  EXPECT_EQ(win.OpenHandles(), 1u);
  driver.Close();
  EXPECT_FALSE(driver.Opened());
  EXPECT_EQ(driver.DriverHandle(), kInvalidWinHandle);
  EXPECT_EQ(win.OpenHandles(), 0u);
  // The first Close sets the handle to kInvalidWinHandle, so this second Close makes no
  // CloseHandle call: the two in the count come from the reopen and the first Close.
  driver.Close();  // closing twice is harmless
  EXPECT_EQ(win.Calls("CloseHandle").size(), 2u);
}

TEST(WinDriverOnSim, BusReachesTheVirtualWriterThroughTheDriver) {
  // One writer serves both passes, and its protocol violations are checked after both; the flash
  // is filled from a fixed seed so each run sees the same data.
  sim::VirtualWriter writer(sim::VirtualCard::Fresh(CardOf(32)), 0x378);
  std::mt19937 rng(11);
  for (auto& w : writer.Card().flash) w = static_cast<std::uint16_t>(rng());

  for (const bool driverPresent : {true, false}) {
    SCOPED_TRACE(driverPresent ? "driver present" : "driver missing");
    EmulatedWindows win;
    if (driverPresent) win.AddFile(kSystemSys);
    win.AttachPort(&writer);
    TSmallPort port(std::make_unique<SmPortDriver>(win));
    // Open succeeds only when the system folder holds Smport.sys.
    EXPECT_EQ(port.Open(), driverPresent);
    PortSet ports;
    CartBus bus(port, ports);
    bus.InitWriter();
    bus.EndCycle();
    // With no open device every read returns 0, and the probe then reports -1 instead of a card
    // size.
    EXPECT_EQ(bus.ProbeCardSize(), driverPresent ? 32 : -1);
  }
  EXPECT_TRUE(writer.Violations().Empty()) << writer.Violations().Describe();
}

}  // namespace
}  // namespace pendra::test
