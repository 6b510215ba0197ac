#pragma once
// A small Windows in memory, enough to run the smport driver backend anywhere:
// a version record, two folders and a set of files, a service control manager,
// and the smport driver's devices, which pass port accesses to a port target
// (the virtual writer, or a recorder in a test).
//
// The emulated driver acts as the real one would:
// - smport.sys, registered as a kernel-driver service, starts only when its
//   file exists (else error 2) and, while running, provides "\\.\Smport";
// - smport.vxd is loaded by "\\.\smport.vxd" from the current folder, or by
//   "\\.\<full path>\smport.vxd" wherever the file is, but only on Windows
//   95/98/Me: an NT (platform id 2) has no such device (error 2);
// - Win32s and Windows 95/98/Me have no service control manager
//   (OpenSCManager fails with error 120);
// - the NT device answers codes 0xF1006404 (read) and 0xF100A408 (write), the
//   VxD codes 2 and 3; a read takes the port number (2 bytes, little-endian)
//   and returns the byte in a 2-byte reply, a write takes port, value and pad.
//
// Every service manager and file call is written to a journal as one line,
// e.g. "StartService(Smport) = error 2", and every device request is kept, so
// tests can tell exactly what the backend asked of Windows.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/PortBackend.h"
#include "link/win/WinPlatform.h"

namespace pendra {

class EmulatedWindows final : public WinPlatform {
 public:
  struct Service {
    WinServiceConfig config;
    bool running = false;
    bool markedForDelete = false;
  };

  // One device request as the driver received it.
  struct DeviceRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> in;
    std::uint32_t outSize = 0;
    bool operator==(const DeviceRequest&) const = default;
  };

  // The NT codes the emulated smport.sys answers; kept apart from the
  // backend's own constants so a wrong code in either shows up.
  static constexpr std::uint32_t kSysReadCode = 0xF1006404;
  static constexpr std::uint32_t kSysWriteCode = 0xF100A408;
  static constexpr std::uint32_t kVxdReadCode = 2;
  static constexpr std::uint32_t kVxdWriteCode = 3;

  // Windows XP (NT 5.1) with its usual folders, no files and no services.
  EmulatedWindows();

  // --- Set-up ---
  std::optional<WinVersion> version = WinVersion{2, 5, 1};
  std::string currentDirectory = "C:\\PENDRA";
  std::string systemDirectory = "C:\\WINDOWS\\system32";
  void AddFile(const std::string& path);
  // A service registered before the program runs.
  void AddService(const WinServiceConfig& config, bool running);
  // The port the driver reaches; without one, reads give 0xFF (a floating bus).
  void AttachPort(PortBackend* target) { target_ = target; }
  // Errors the next calls of a kind fail with regardless of state, 0 for none:
  // access refused, a driver signature rejected and the like.
  std::uint32_t failScmOpen = 0;
  std::uint32_t failServiceCreate = 0;
  std::uint32_t failServiceStart = 0;

  // --- Observation ---
  const std::vector<std::string>& Journal() const { return journal_; }
  // The journal lines of one call, e.g. Calls("DeleteService").
  std::vector<std::string> Calls(const std::string& call) const;
  const std::vector<DeviceRequest>& Requests() const { return requests_; }
  const Service* FindService(const std::string& name) const;
  std::size_t OpenHandles() const { return handles_.size(); }
  bool PortOpen() const { return portOpen_; }

  // --- WinPlatform ---
  std::optional<WinVersion> Version() override { return version; }
  WinHandle ScmOpen(std::uint32_t access) override;
  WinHandle ServiceCreate(WinHandle scm, const WinServiceConfig& config) override;
  WinHandle ServiceOpen(WinHandle scm, const std::string& name, std::uint32_t access) override;
  bool ServiceStart(WinHandle service) override;
  bool ServiceControl(WinHandle service, std::uint32_t control) override;
  bool ServiceDelete(WinHandle service) override;
  bool ServiceHandleClose(WinHandle handle) override;
  WinHandle DeviceOpen(const std::string& path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                       std::uint32_t attributes) override;
  bool DeviceControl(WinHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* bytesReturned) override;
  bool HandleClose(WinHandle handle) override;
  std::string CurrentDirectory() override { return currentDirectory; }
  std::string SystemDirectory() override { return systemDirectory.substr(0, 260); }
  bool FileExists(const std::string& path) override;
  std::uint32_t LastError() override { return lastError_; }
  PortClock& Clock() override { return target_ ? target_->Clock() : WinPlatform::Clock(); }

 private:
  enum class Kind { kScm, kService, kSysDevice, kVxdDevice };
  struct Handle {
    Kind kind;
    std::string name;  // service key (lower case) or device path
  };

  WinHandle NewHandle(Kind kind, std::string name);
  Handle* Find(WinHandle h, std::initializer_list<Kind> kinds);
  Service* ServiceOf(WinHandle h);
  bool SysDeviceAvailable() const;
  bool Nt() const { return version && version->platformId == 2; }
  void DeviceHandleGone();
  void ForgetDeletedServices();
  // Journal helpers: one line per call, the result after " = ".
  WinHandle Result(std::string line, WinHandle h, WinHandle failed, std::uint32_t error);
  bool Result(std::string line, bool ok, std::uint32_t error);

  std::set<std::string> files_;              // lower case
  std::map<std::string, Service> services_;  // by lower-case name
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t nextHandle_ = 0x40;
  std::uint32_t lastError_ = 0;
  PortBackend* target_ = nullptr;
  bool portOpen_ = false;
  std::vector<std::string> journal_;
  std::vector<DeviceRequest> requests_;
};

}  // namespace pendra
