#pragma once
// The handful of Windows services the port driver backend needs, as our own
// interface: the real one forwards to the Win32 API, the emulated one lets the
// whole install-start-open-stop-remove cycle run in tests on any system.
// Nothing here names a <windows.h> type, so this header compiles everywhere.
#include <cstdint>
#include <optional>
#include <string>

#include "link/PortBackend.h"

namespace pendra {

// An opaque handle: a service manager connection, a service or a device.
// Windows uses two different "no handle" values: service manager calls fail
// with null, file and device opens with all bits set.
enum class WinHandle : std::uintptr_t {};
inline constexpr WinHandle kNullWinHandle{0};
inline constexpr WinHandle kInvalidWinHandle{~std::uintptr_t{0}};

// The fields of the operating system's version record that tell its family.
struct WinVersion {
  std::uint32_t platformId = 0;  // 0 Win32s, 1 Windows 95/98/Me, 2 NT family
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// What creating a service needs. Load-order group, tag, dependencies, account
// and password are never given, so they have no fields.
struct WinServiceConfig {
  std::string name;
  std::string displayName;
  std::uint32_t access = 0;
  std::uint32_t type = 0;
  std::uint32_t startType = 0;
  std::uint32_t errorControl = 0;
  std::string binaryPath;
};

namespace winapi {
inline constexpr std::uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr std::uint32_t kServiceKernelDriver = 1;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceErrorNormal = 1;
inline constexpr std::uint32_t kServiceControlStop = 1;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorInvalidImageHash = 577;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDisabled = 1058;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorServiceMarkedForDelete = 1072;
inline constexpr std::uint32_t kErrorServiceExists = 1073;
inline constexpr std::uint32_t kErrorDriverBlocked = 1275;
}  // namespace winapi

// Every call that can fail reports it as Win32 does: a null or invalid handle
// or false, with the reason in LastError().
class WinPlatform {
 public:
  virtual ~WinPlatform() = default;

  // The version record; nullopt when the system refuses to give it.
  virtual std::optional<WinVersion> Version() = 0;

  virtual WinHandle ScmOpen(std::uint32_t access) = 0;  // null on failure
  virtual WinHandle ServiceCreate(WinHandle scm, const WinServiceConfig& config) = 0;  // null on failure
  virtual WinHandle ServiceOpen(WinHandle scm, const std::string& name, std::uint32_t access) = 0;  // null on failure
  virtual bool ServiceStart(WinHandle service) = 0;
  virtual bool ServiceControl(WinHandle service, std::uint32_t control) = 0;
  virtual bool ServiceDelete(WinHandle service) = 0;
  virtual bool ServiceHandleClose(WinHandle handle) = 0;

  // Invalid handle on failure.
  virtual WinHandle DeviceOpen(const std::string& path, std::uint32_t access, std::uint32_t share,
                               std::uint32_t disposition, std::uint32_t attributes) = 0;
  // One device I/O control request. Called once per port byte, so the real
  // implementation is the bare system call and nothing more.
  virtual bool DeviceControl(WinHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                             std::uint32_t outSize, std::uint32_t* bytesReturned) = 0;
  virtual bool HandleClose(WinHandle handle) = 0;

  virtual std::string CurrentDirectory() = 0;
  // At most 260 characters, the size of the buffer Windows is asked to fill.
  virtual std::string SystemDirectory() = 0;
  // True for an existing file; a folder of that name does not count.
  virtual bool FileExists(const std::string& path) = 0;

  // The error left by the last failed call of this thread.
  virtual std::uint32_t LastError() = 0;

  // The time base behind the device: steady on real hardware, the target's own
  // clock in an emulation.
  virtual PortClock& Clock() { return SteadyPortClock::Instance(); }
};

}  // namespace pendra
