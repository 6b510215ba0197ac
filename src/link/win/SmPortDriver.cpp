/*
 * Reaches I/O ports through the smport driver, picking once at construction between a
 * kernel-driver service, reached through its device, and a VxD loaded by opening it. Open runs the
 * steps of the chosen path in order, and the first failure records its Step and Windows code so
 * ErrorText can build a message, with Reason adding advice. Each helper clears lastError_ and sets
 * it from platform_.LastError() on failure, so callers test it straight after each call. The
 * destructor undoes only what Open set up: OpenServicePath clears stopOnClose_ or removeOnClose_
 * when it finds the service already running or already registered.
 */
#include "link/win/SmPortDriver.h"

#include <fmt/format.h>

namespace pendra {

namespace {

// The platformId values of the Windows version record: Win32s, Windows 95/98/Me and NT.
constexpr std::uint32_t kPlatformWin32s = 0;
constexpr std::uint32_t kPlatformWindows = 1;
constexpr std::uint32_t kPlatformNt = 2;

// Why a step failed, in words, for the errors a user can do something about.
const char* Reason(std::uint32_t error, bool deviceStep, bool startStep) {
  using namespace winapi;
  // nullptr means there is no advice to give, and ErrorText then shows the bare code.
  // File-not-found has three wordings, and startStep is tested first, because a failed start that
  // reports a missing file is about the driver file, not a device.
  switch (error) {
    case kErrorFileNotFound:
      if (startStep) return "the driver file was not found";
      return deviceStep ? "the device does not exist" : "the file was not found";
    case kErrorPathNotFound: return "the path was not found";
    case kErrorAccessDenied: return "access is denied; the program needs administrator rights";
    case kErrorSharingViolation: return "the device is in use by another program";
    case kErrorInvalidParameter: return "the request was refused as invalid";
    case kErrorInvalidImageHash: return "Windows did not accept the driver's signature";
    case kErrorServiceDisabled: return "the service is disabled";
    case kErrorServiceDoesNotExist: return "the service does not exist";
    case kErrorServiceMarkedForDelete: return "the service is marked for deletion; restart Windows";
    case kErrorDriverBlocked: return "Windows blocked the driver from loading";
    default: return nullptr;
  }
}

}  // namespace

// Only a reference to the platform is kept, so the caller must keep it alive as long as this
// object unless the owning constructor is used.
SmPortDriver::SmPortDriver(WinPlatform& platform) : platform_(platform) {
  const std::optional<WinVersion> version = platform_.Version();
  platformKind_ = Classify(version);
  // Vista and every NT after it (6.x, 10.x) are outside the kind table, but
  // they are NT: only the service driver loads there, never a VxD.
  servicePath_ = platformKind_ == kWinNt4 || platformKind_ == kWin2000 ||
                 (version && version->platformId == kPlatformNt && version->major >= 6);
  // The codes are chosen once, and Read and Write send whichever pair is stored.
  if (servicePath_) {
    readPortCode_ = kServiceReadCode;
    writePortCode_ = kServiceWriteCode;
  } else {
    readPortCode_ = kVxdReadCode;
    writePortCode_ = kVxdWriteCode;
  }
  lastError_ = 0;
}

// *platform is dereferenced in the delegation, before the body moves the pointer into owned_.
// Moving the pointer leaves the object where it is, so platform_ stays valid.
SmPortDriver::SmPortDriver(std::unique_ptr<WinPlatform> platform) : SmPortDriver(*platform) {
  owned_ = std::move(platform);
}

// The device handle is closed before the service is stopped. OpenServicePath closes the service
// manager after starting the service, so it is reopened here; if that fails, the service is left
// as it is.
SmPortDriver::~SmPortDriver() {
  Close();
  if (!ServicePath()) return;
  OpenServiceManager();
  if (serviceManager_ == kNullWinHandle) return;
  if (stopOnClose_) StopDriver();
  if (removeOnClose_) RemoveDriver();
  CloseServiceManager();
}

std::int32_t SmPortDriver::DetectPlatform(WinPlatform& platform) { return Classify(platform.Version()); }

// For example, platformId 1 with minor 10 gives kWin98, NT 5.1 (XP) gives kWin2000, and NT 6.x or
// 10.x gives kOther.
std::int32_t SmPortDriver::Classify(const std::optional<WinVersion>& v) {
  if (!v) return kOther;
  switch (v->platformId) {
    case kPlatformWin32s: return kWin32s;
    case kPlatformWindows:
      if (v->minor == 0) return kWin95;
      if (v->minor == 10) return kWin98;
      if (v->minor == 90) return kWinMe;
      return kOther;
    case kPlatformNt:
      if (v->major == 4) return kWinNt4;
      if (v->major == 5) return kWin2000;
      return kOther;
    default: return kOther;
  }
}

// Closing first means a second Open does not leak the earlier handle. The failure record is reset
// so that ErrorText is empty after a successful Open.
bool SmPortDriver::Open() {
  Close();
  failedStep_ = Step::kNone;
  failedError_ = 0;
  noDriverFile_ = false;
  return ServicePath() ? OpenServicePath() : OpenVxdPath();
}

bool SmPortDriver::OpenServicePath() {
  OpenServiceManager();
  if (lastError_ != 0) return Failed(Step::kOpenServiceManager);

  InstallDriver();
  // This is read before the service-exists branch clears lastError_, so it is true only when this
  // run created the service and chose its file path.
  const bool registeredNow = lastError_ == 0;
  if (lastError_ == winapi::kErrorServiceExists) {
    // Registered by someone else, or by an earlier run that did not get to
    // clean up: use it, but it is not ours to remove.
    removeOnClose_ = false;
    lastError_ = 0;
  } else if (lastError_ != 0) {
    // On success the manager stays open, because StartDriver needs it.
    CloseServiceManager();
  }
  if (lastError_ != 0) return Failed(Step::kInstallDriver);

  StartDriver();
  // A service that was already running belongs to whoever started it, so the destructor must not
  // stop it.
  if (lastError_ == winapi::kErrorServiceAlreadyRunning) {
    stopOnClose_ = false;
    lastError_ = 0;
  }
  // The manager is closed whatever the start result. The destructor reopens it if it needs it.
  CloseServiceManager();
  if (lastError_ != 0) {
    // Not every system says "file not found" for a driver file that is not
    // there (Wine says its initialisation failed), so look, to say why.
    if (registeredNow && !unseenDriverFile_.empty() && lastError_ != winapi::kErrorFileNotFound &&
        !platform_.FileExists(registeredPath_))
      noDriverFile_ = true;
    return Failed(Step::kStartDriver);
  }

  // "\\.\" + driverName_ opens the device by name in the Win32 device namespace.
  driverHandle_ = platform_.DeviceOpen("\\\\.\\" + driverName_, winapi::kGenericRead | winapi::kGenericWrite, 0,
                                       winapi::kOpenExisting, winapi::kFileAttributeNormal);
  if (driverHandle_ == kInvalidWinHandle) {
    lastError_ = platform_.LastError();
    return Failed(Step::kOpenDevice);
  }
  return true;
}

// The bare name is tried first, then the copy in the system directory. Only the second failure's
// error is kept.
bool SmPortDriver::OpenVxdPath() {
  // Access, sharing and disposition 0 are how Windows 95/98/Me is asked to
  // load a dynamic VxD rather than open a file.
  driverHandle_ = platform_.DeviceOpen("\\\\.\\smport.vxd", 0, 0, 0, 0);
  if (driverHandle_ == kInvalidWinHandle) {
    const std::string system = platform_.SystemDirectory();
    driverHandle_ = platform_.DeviceOpen("\\\\.\\" + system + "\\smport.vxd", 0, 0, 0, 0);
    if (driverHandle_ == kInvalidWinHandle) {
      lastError_ = platform_.LastError();
      return Failed(Step::kOpenVxd);
    }
  }
  return true;
}

// The error is copied aside because later Read or Write calls overwrite lastError_.
bool SmPortDriver::Failed(Step step) {
  failedStep_ = step;
  failedError_ = lastError_;
  return false;
}

// Calling Close again, or before Open, does nothing.
void SmPortDriver::Close() {
  if (driverHandle_ == kInvalidWinHandle) return;
  platform_.HandleClose(driverHandle_);
  driverHandle_ = kInvalidWinHandle;
}

// An open manager is reused as it is, and lastError_ is reset only when a new one is opened.
void SmPortDriver::OpenServiceManager() {
  if (serviceManager_ != kNullWinHandle) return;
  lastError_ = 0;
  serviceManager_ = platform_.ScmOpen(winapi::kScManagerAllAccess);
  if (serviceManager_ == kNullWinHandle) lastError_ = platform_.LastError();
}

void SmPortDriver::CloseServiceManager() {
  if (serviceManager_ == kNullWinHandle) return;
  platform_.ServiceHandleClose(serviceManager_);
  serviceManager_ = kNullWinHandle;
}

// Example: if the current directory is C:\tools, C:\tools\Smport.sys is tried first; if it is
// absent, the system directory's Smport.sys is registered without checking, and StartDriver
// reports whether it exists.
void SmPortDriver::InstallDriver() {
  lastError_ = 0;
  std::string path = platform_.CurrentDirectory() + "\\" + driverName_ + ".sys";
  // The system folder is where a driver is normally installed; if it is not
  // there either, starting the service will say so.
  unseenDriverFile_.clear();
  if (!platform_.FileExists(path)) {
    unseenDriverFile_ = path;
    path = platform_.SystemDirectory() + "\\" + driverName_ + ".sys";
  }
  registeredPath_ = path;
  // Demand start means the driver runs only when StartDriver asks for it.
  const WinServiceConfig config{driverName_,
                            driverName_,
                            winapi::kServiceAllAccess,
                            winapi::kServiceKernelDriver,
                            winapi::kServiceDemandStart,
                            winapi::kServiceErrorNormal,
                            path};
  const WinHandle service = platform_.ServiceCreate(serviceManager_, config);
  if (service == kNullWinHandle) {
    lastError_ = platform_.LastError();
    return;
  }
  // The handle is not needed after creation, since OnService reopens the service by name.
  platform_.ServiceHandleClose(service);
}

// If the service cannot be opened, the action is not run. On success lastError_ stays 0.
template <typename Action>
void SmPortDriver::OnService(Action action) {
  lastError_ = 0;
  const WinHandle service = platform_.ServiceOpen(serviceManager_, driverName_, winapi::kServiceAllAccess);
  if (service == kNullWinHandle) {
    lastError_ = platform_.LastError();
    return;
  }
  if (!action(service)) lastError_ = platform_.LastError();
  platform_.ServiceHandleClose(service);
}

void SmPortDriver::StartDriver() {
  OnService([this](WinHandle s) { return platform_.ServiceStart(s); });
}

void SmPortDriver::StopDriver() {
  OnService([this](WinHandle s) { return platform_.ServiceControl(s, winapi::kServiceControlStop); });
}

void SmPortDriver::RemoveDriver() {
  OnService([this](WinHandle s) { return platform_.ServiceDelete(s); });
}

// The request is the port in little-endian order: 0x378 is sent as {0x78, 0x03}. The byte read
// comes back in reply[0]. Failures return 0, and a closed handle sets the code that NotOpenError
// reports.
std::uint8_t SmPortDriver::Read(std::uint16_t port) {
  if (driverHandle_ == kInvalidWinHandle) {
    lastError_ = winapi::kErrorInvalidHandle;
    return 0;
  }
  const std::uint8_t request[2] = {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)};
  std::uint8_t reply[2] = {0, 0};
  if (!platform_.DeviceControl(driverHandle_, readPortCode_, request, sizeof request, reply, sizeof reply,
                               &bytesReturned_)) {
    lastError_ = platform_.LastError();
    return 0;
  }
  return reply[0];
}

// The four-byte request is port low, port high, value, 0: port 0x378 with value 0x55 is sent as
// {0x78, 0x03, 0x55, 0x00}. The reply is not looked at.
void SmPortDriver::Write(std::uint16_t port, std::uint8_t value) {
  if (driverHandle_ == kInvalidWinHandle) {
    lastError_ = winapi::kErrorInvalidHandle;
    return;
  }
  writeRequest_[0] = static_cast<std::uint8_t>(port);
  writeRequest_[1] = static_cast<std::uint8_t>(port >> 8);
  writeRequest_[2] = value;
  writeRequest_[3] = 0;
  std::uint8_t reply[2];
  if (!platform_.DeviceControl(driverHandle_, writePortCode_, writeRequest_, sizeof writeRequest_, reply,
                               sizeof reply, &bytesReturned_))
    lastError_ = platform_.LastError();
}

// An example message is "Could not start the Smport driver service (Windows error N: the driver
// file was not found)".
std::string SmPortDriver::ErrorText() const {
  const char* what = nullptr;
  switch (failedStep_) {
    case Step::kNone: return {};
    case Step::kOpenServiceManager: what = "Could not connect to the Windows service control manager"; break;
    case Step::kInstallDriver: what = "Could not register the Smport driver service"; break;
    case Step::kStartDriver: what = "Could not start the Smport driver service"; break;
    case Step::kOpenDevice: what = "Could not open the Smport driver device \\\\.\\Smport"; break;
    case Step::kOpenVxd: what = "Could not load the smport.vxd virtual device driver"; break;
  }
  // This chooses the device wording for file-not-found on the two steps that open a device.
  const bool deviceStep = failedStep_ == Step::kOpenDevice || failedStep_ == Step::kOpenVxd;
  // The missing-file message, which names both paths looked at, takes the place of Reason's
  // advice.
  if (failedStep_ == Step::kStartDriver && noDriverFile_)
    return fmt::format("{} (Windows error {}): the driver file is missing: neither {} nor {} exists", what,
                       failedError_, unseenDriverFile_, registeredPath_);
  if (const char* reason = Reason(failedError_, deviceStep, failedStep_ == Step::kStartDriver))
    return fmt::format("{} (Windows error {}: {})", what, failedError_, reason);
  return fmt::format("{} (Windows error {})", what, failedError_);
}

}  // namespace pendra
