// The smport driver backend on the running Windows: WinPlatform over the Win32
// API. Built only for Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <string>

#include "link/win/SmPortDriver.h"
#include "link/win/WinPlatform.h"

namespace pendra {

namespace {

// The plain OSVERSIONINFOA record: every Windows from Win32s on fills it, while
// the larger ...EX record is refused by the oldest ones.
constexpr DWORD kVersionRecordSize = 148;
// The build stops if the SDK's plain record differs from the size given to GetVersionExA.
static_assert(sizeof(OSVERSIONINFOA) == kVersionRecordSize);

// The winapi mirror constants are passed straight into Win32 calls by SmPortDriver, so each must
// equal the SDK value, and any difference stops the build.
static_assert(winapi::kScManagerAllAccess == SC_MANAGER_ALL_ACCESS);
static_assert(winapi::kServiceAllAccess == SERVICE_ALL_ACCESS);
static_assert(winapi::kServiceKernelDriver == SERVICE_KERNEL_DRIVER);
static_assert(winapi::kServiceDemandStart == SERVICE_DEMAND_START);
static_assert(winapi::kServiceErrorNormal == SERVICE_ERROR_NORMAL);
static_assert(winapi::kServiceControlStop == SERVICE_CONTROL_STOP);
static_assert(winapi::kGenericRead == GENERIC_READ && winapi::kGenericWrite == GENERIC_WRITE);
static_assert(winapi::kOpenExisting == OPEN_EXISTING);
static_assert(winapi::kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(winapi::kErrorServiceExists == ERROR_SERVICE_EXISTS);
static_assert(winapi::kErrorServiceAlreadyRunning == ERROR_SERVICE_ALREADY_RUNNING);
static_assert(winapi::kErrorInvalidHandle == ERROR_INVALID_HANDLE);
// These check the constexpr WinCtlCode results against the SDK's CTL_CODE macro. METHOD_BUFFERED
// and the read and write access flags are the 0, 1 and 2 used in the header.
static_assert(SmPortDriver::kServiceReadCode ==
              static_cast<std::uint32_t>(CTL_CODE(0xF100, 0x901, METHOD_BUFFERED, FILE_READ_ACCESS)));
static_assert(SmPortDriver::kServiceWriteCode ==
              static_cast<std::uint32_t>(CTL_CODE(0xF100, 0x902, METHOD_BUFFERED, FILE_WRITE_ACCESS)));

// The interface's strings are UTF-8; Windows takes names in full only as
// UTF-16, since its narrow calls read the ANSI code page.
std::wstring Wide(const std::string& text) {
  // The conversion takes two passes: the first call returns the needed length and the second fills
  // the buffer. A failed conversion gives n of 0 and so an empty string. Empty input returns early
  // because the API rejects a zero length.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// This works the same way as Wide in the other direction. The length excludes any terminator, so
// none is copied.
std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

// Handles travel as integers inside WinHandle, and going through uintptr_t keeps the pointer value
// intact both ways. SC_HANDLE is a distinct type, so it has its own pair of functions.
WinHandle Wrap(HANDLE h) { return WinHandle{reinterpret_cast<std::uintptr_t>(h)}; }
HANDLE Unwrap(WinHandle h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }
WinHandle WrapSc(SC_HANDLE h) { return WinHandle{reinterpret_cast<std::uintptr_t>(h)}; }
SC_HANDLE UnwrapSc(WinHandle h) { return reinterpret_cast<SC_HANDLE>(static_cast<std::uintptr_t>(h)); }

class Win32Platform final : public WinPlatform {
 public:
  // If GetVersionExA fails, the result is nullopt, which Classify turns into kOther.
  std::optional<WinVersion> Version() override {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = kVersionRecordSize;
    if (!GetVersionExA(&info)) return std::nullopt;
    return WinVersion{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
  }

  // Null machine and database names select the local machine's active service database.
  WinHandle ScmOpen(std::uint32_t access) override { return WrapSc(OpenSCManagerA(nullptr, nullptr, access)); }

  // The Wide temporaries last until the end of the full expression, so their c_str pointers stay
  // valid for the call. The trailing nulls mean no load-order group, tag, dependencies, account or
  // password.
  WinHandle ServiceCreate(WinHandle scm, const WinServiceConfig& config) override {
    return WrapSc(CreateServiceW(UnwrapSc(scm), Wide(config.name).c_str(), Wide(config.displayName).c_str(),
                                 config.access, config.type, config.startType, config.errorControl,
                                 Wide(config.binaryPath).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }

  WinHandle ServiceOpen(WinHandle scm, const std::string& name, std::uint32_t access) override {
    return WrapSc(OpenServiceW(UnwrapSc(scm), Wide(name).c_str(), access));
  }

  bool ServiceStart(WinHandle service) override { return StartServiceW(UnwrapSc(service), 0, nullptr) != FALSE; }

  // ControlService requires a status record, and this code ignores what it is filled with.
  bool ServiceControl(WinHandle service, std::uint32_t control) override {
    SERVICE_STATUS status{};
    return ::ControlService(UnwrapSc(service), control, &status) != FALSE;
  }

  bool ServiceDelete(WinHandle service) override { return ::DeleteService(UnwrapSc(service)) != FALSE; }

  bool ServiceHandleClose(WinHandle handle) override { return ::CloseServiceHandle(UnwrapSc(handle)) != FALSE; }

  WinHandle DeviceOpen(const std::string& path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                       std::uint32_t attributes) override {
    return Wrap(CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, attributes, nullptr));
  }

  // DeviceIoControl takes a non-const input pointer, hence the const_cast. With no OVERLAPPED the
  // call is synchronous, and the byte count is passed back even on failure.
  bool DeviceControl(WinHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* bytesReturned) override {
    DWORD returned = 0;
    const BOOL ok =
        ::DeviceIoControl(Unwrap(device), code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr);
    *bytesReturned = returned;
    return ok != FALSE;
  }

  bool HandleClose(WinHandle handle) override { return ::CloseHandle(Unwrap(handle)) != FALSE; }

  // The first call returns the size including the terminator, and a successful second call returns
  // the length without it: for "C:\tools", needed is 9 and length is 8. If the directory grows
  // between the two calls, length reaches needed and the result is empty.
  std::string CurrentDirectory() override {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring dir(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, dir.data());
    return length < needed ? Utf8(dir.data(), length) : std::string();
  }

  // A result of MAX_PATH or more is the size that would have been needed, so the buffer did not
  // hold the path and an empty string is returned.
  std::string SystemDirectory() override {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length < MAX_PATH ? Utf8(buffer, length) : std::string();
  }

  // A directory at the path counts as no file.
  bool FileExists(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  // This is only meaningful straight after the call that failed, which is how SmPortDriver uses
  // it.
  std::uint32_t LastError() override { return GetLastError(); }
};

}  // namespace

// The SmPortDriver owns the platform through its unique_ptr constructor, so the pair lives and
// dies together.
std::unique_ptr<PortBackend> MakeWindowsDriverBackend() {
  return std::make_unique<SmPortDriver>(std::make_unique<Win32Platform>());
}

}  // namespace pendra
