#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/PortBackend.h"
#include "link/win/WinPlatform.h"

namespace pendra {

// A Windows device I/O control code from its parts, as the driver kit's
// CTL_CODE macro builds it.
constexpr std::uint32_t WinCtlCode(std::uint32_t deviceType, std::uint32_t function, std::uint32_t method,
                                   std::uint32_t access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Port access through the smport driver. On NT 4, 2000/XP and NT 6.0 and
// later (Vista to 11) the driver is a kernel-driver service that this backend
// registers, starts and reaches through its device; on every other Windows it
// is loaded as a virtual device driver. Either way one port byte is one device
// request.
//
// A service found already registered is reused and left registered at the
// end; one found running is left running. Only what this backend itself set
// up is taken down again when it is destroyed.
class SmPortDriver final : public PortBackend {
 public:
  // Control codes of the NT driver: device type 0xF100, buffered, functions
  // 0x901 (read access) and 0x902 (write access). The VxD takes plain numbers.
  static constexpr std::uint32_t kServiceReadCode = WinCtlCode(0xF100, 0x901, 0, 1);
  static constexpr std::uint32_t kServiceWriteCode = WinCtlCode(0xF100, 0x902, 0, 2);
  static constexpr std::uint32_t kVxdReadCode = 2;
  static constexpr std::uint32_t kVxdWriteCode = 3;

  // PlatformKind values, from the version record.
  enum Kind : std::int32_t {
    kOther = 0,
    kWin32s = 1,
    kWin95 = 2,
    kWin98 = 3,
    kWinNt4 = 4,
    kWin2000 = 5,  // and XP, which is NT 5.1
    kWinMe = 6,
  };

  // Construction reads the version record only; the driver is not touched
  // before Open.
  explicit SmPortDriver(WinPlatform& platform);
  explicit SmPortDriver(std::unique_ptr<WinPlatform> platform);
  // Closes the device and, on the service path, stops and removes the
  // service as StopOnClose and RemoveOnClose say.
  ~SmPortDriver() override;
  SmPortDriver(const SmPortDriver&) = delete;
  SmPortDriver& operator=(const SmPortDriver&) = delete;

  // The kind from the version record; NT 6.0 and later are kOther here, yet
  // take the service path (see ServicePath).
  static std::int32_t DetectPlatform(WinPlatform& platform);

  bool Open() override;
  void Close() override;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  std::uint32_t LastError() const override { return lastError_; }
  // Windows codes wherever the driver runs, the emulation on Linux included.
  std::uint32_t NotOpenError() const override { return winapi::kErrorInvalidHandle; }
  std::string ErrorText() const override;
  PortClock& Clock() override { return platform_.Clock(); }

  bool Opened() const { return driverHandle_ != kInvalidWinHandle; }
  std::int32_t PlatformKind() const { return platformKind_; }
  bool ServicePath() const { return servicePath_; }
  std::uint32_t ReadPortCode() const { return readPortCode_; }
  std::uint32_t WritePortCode() const { return writePortCode_; }
  const std::string& DriverName() const { return driverName_; }
  bool RemoveOnClose() const { return removeOnClose_; }
  bool StopOnClose() const { return stopOnClose_; }
  WinHandle ServiceManager() const { return serviceManager_; }
  WinHandle DriverHandle() const { return driverHandle_; }

 private:
  // The step an Open failed in, for ErrorText.
  enum class Step { kNone, kOpenServiceManager, kInstallDriver, kStartDriver, kOpenDevice, kOpenVxd };

  static std::int32_t Classify(const std::optional<WinVersion>& version);
  bool OpenServicePath();
  bool OpenVxdPath();
  void OpenServiceManager();
  void CloseServiceManager();
  void InstallDriver();
  void StartDriver();
  void StopDriver();
  void RemoveDriver();
  // Opens the service by name and applies `action` to it; the shared shape of
  // StartDriver, StopDriver and RemoveDriver.
  template <typename Action>
  void OnService(Action action);
  bool Failed(Step step);

  std::unique_ptr<WinPlatform> owned_;
  WinPlatform& platform_;

  std::uint32_t lastError_ = 0;
  std::int32_t platformKind_ = kOther;
  bool servicePath_ = false;
  std::uint32_t readPortCode_ = 0;
  std::uint32_t writePortCode_ = 0;
  std::string driverName_ = "Smport";
  bool removeOnClose_ = true;
  bool stopOnClose_ = true;
  WinHandle serviceManager_ = kNullWinHandle;
  WinHandle driverHandle_ = kInvalidWinHandle;
  std::uint32_t bytesReturned_ = 0;
  std::uint8_t writeRequest_[4] = {};

  Step failedStep_ = Step::kNone;
  std::uint32_t failedError_ = 0;
  std::string registeredPath_;     // the driver file the service was registered with
  std::string unseenDriverFile_;   // the one looked for first and not found; empty when found
  bool noDriverFile_ = false;      // the start failed and neither file exists
};

// The driver backend on the running Windows. Defined only in Windows builds.
std::unique_ptr<PortBackend> MakeWindowsDriverBackend();

}  // namespace pendra
