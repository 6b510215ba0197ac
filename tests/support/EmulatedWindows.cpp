/*
 * Emulates the Windows service control manager, device opens, device I/O control and file checks
 * for tests, keeping every state in memory. Each call formats a journal line and finishes through
 * Result, which appends "= ok" or "= error N" and sets lastError_ on failure. Handles map to a
 * Kind and a name: a lowercased service key or a device path. Deleting a service only marks it,
 * and ServiceHandleClose removes it later. The first device handle opened calls target_->Open, the
 * last one closed calls target_->Close, and DeviceControl passes port reads and writes to target_
 * in between.
 */
#include "EmulatedWindows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace pendra {

namespace {

constexpr std::uint32_t kErrorInvalidServiceControl = 1052;
constexpr std::uint32_t kErrorCallNotImplemented = 120;

// Each char goes through unsigned char before tolower, because a negative char value would be
// undefined behaviour there.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The part after the last backslash.
std::string FileName(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string kDevicePrefix = "\\\\.\\";

}  // namespace

EmulatedWindows::EmulatedWindows() = default;

// Files, like service keys, are stored lowercased, so every lookup through Lower ignores case.
void EmulatedWindows::AddFile(const std::string& path) { files_.insert(Lower(path)); }

void EmulatedWindows::AddService(const WinServiceConfig& config, bool running) {
  // Replaces any service already under that name, clearing a pending delete.
  services_[Lower(config.name)] = Service{config, running, false};
}

// The prefix must include the "(", so asking for "CreateService" does not pick up a longer name
// that merely begins the same way.
std::vector<std::string> EmulatedWindows::Calls(const std::string& call) const {
  std::vector<std::string> out;
  for (const auto& line : journal_)
    if (line.compare(0, call.size() + 1, call + "(") == 0) out.push_back(line);
  return out;
}

const EmulatedWindows::Service* EmulatedWindows::FindService(const std::string& name) const {
  const auto it = services_.find(Lower(name));
  return it == services_.end() ? nullptr : &it->second;
}

// Handle values step by 4 from nextHandle_, and the counter only grows here, so a closed handle's
// value is not handed out again.
WinHandle EmulatedWindows::NewHandle(Kind kind, std::string name) {
  const std::uintptr_t h = nextHandle_;
  nextHandle_ += 4;
  handles_[h] = Handle{kind, std::move(name)};
  return WinHandle{h};
}

// Null both for unknown handles and for a handle of a kind not listed, so a device handle passed
// to a service call fails as an invalid handle.
EmulatedWindows::Handle* EmulatedWindows::Find(WinHandle h, std::initializer_list<Kind> kinds) {
  const auto it = handles_.find(static_cast<std::uintptr_t>(h));
  if (it == handles_.end()) return nullptr;
  return std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end() ? nullptr : &it->second;
}

// A service handle's name is the lowercased key, so the lookup matches the map directly.
EmulatedWindows::Service* EmulatedWindows::ServiceOf(WinHandle h) {
  const Handle* handle = Find(h, {Kind::kService});
  if (!handle) return nullptr;
  const auto it = services_.find(handle->name);
  return it == services_.end() ? nullptr : &it->second;
}

// A handle equal to `failed` counts as the failure; for example, an SCM open with access 0x10
// failing with error 5 journals "OpenSCManager(10) = error 5".
WinHandle EmulatedWindows::Result(std::string line, WinHandle h, WinHandle failed, std::uint32_t error) {
  if (h == failed) lastError_ = error;
  journal_.push_back(h == failed ? fmt::format("{} = error {}", line, error) : line + " = ok");
  return h;
}

bool EmulatedWindows::Result(std::string line, bool ok, std::uint32_t error) {
  if (!ok) lastError_ = error;
  journal_.push_back(ok ? line + " = ok" : fmt::format("{} = error {}", line, error));
  return ok;
}

WinHandle EmulatedWindows::ScmOpen(std::uint32_t access) {
  const std::string line = fmt::format("OpenSCManager({:X})", access);
  // An injected failScmOpen error takes precedence over the NT check.
  if (failScmOpen) return Result(line, kNullWinHandle, kNullWinHandle, failScmOpen);
  if (!Nt()) return Result(line, kNullWinHandle, kNullWinHandle, kErrorCallNotImplemented);
  return Result(line, NewHandle(Kind::kScm, "SCM"), kNullWinHandle, 0);
}

WinHandle EmulatedWindows::ServiceCreate(WinHandle scm, const WinServiceConfig& config) {
  const std::string line =
      fmt::format("CreateService({}, {}, {:X}, {}, {}, {}, {})", config.name, config.displayName, config.access,
                  config.type, config.startType, config.errorControl, config.binaryPath);
  auto fail = [&](std::uint32_t error) { return Result(line, kNullWinHandle, kNullWinHandle, error); };
  // Checks run in a fixed order: the SCM handle, then injected failure, then a name clash. A clash
  // with a service still pending deletion reports marked-for-delete rather than exists.
  if (!Find(scm, {Kind::kScm})) return fail(winapi::kErrorInvalidHandle);
  if (failServiceCreate) return fail(failServiceCreate);
  const std::string key = Lower(config.name);
  if (const auto it = services_.find(key); it != services_.end())
    return fail(it->second.markedForDelete ? winapi::kErrorServiceMarkedForDelete : winapi::kErrorServiceExists);
  services_[key] = Service{config, false, false};
  return Result(line, NewHandle(Kind::kService, key), kNullWinHandle, 0);
}

WinHandle EmulatedWindows::ServiceOpen(WinHandle scm, const std::string& name, std::uint32_t access) {
  const std::string line = fmt::format("OpenService({}, {:X})", name, access);
  if (!Find(scm, {Kind::kScm})) return Result(line, kNullWinHandle, kNullWinHandle, winapi::kErrorInvalidHandle);
  const std::string key = Lower(name);
  // Each open gets its own handle, and every open handle keeps a deleted service in the map until
  // it is closed.
  if (!services_.count(key)) return Result(line, kNullWinHandle, kNullWinHandle, winapi::kErrorServiceDoesNotExist);
  return Result(line, NewHandle(Kind::kService, key), kNullWinHandle, 0);
}

bool EmulatedWindows::ServiceStart(WinHandle service) {
  Service* s = ServiceOf(service);
  const std::string line = fmt::format("StartService({})", s ? s->config.name : "?");
  if (!s) return Result(line, false, winapi::kErrorInvalidHandle);
  if (failServiceStart) return Result(line, false, failServiceStart);
  // A running service is refused before a marked one, and a kernel driver additionally needs its
  // binary path registered with AddFile.
  if (s->running) return Result(line, false, winapi::kErrorServiceAlreadyRunning);
  if (s->markedForDelete) return Result(line, false, winapi::kErrorServiceMarkedForDelete);
  if (s->config.type == winapi::kServiceKernelDriver && !files_.count(Lower(s->config.binaryPath)))
    return Result(line, false, winapi::kErrorFileNotFound);
  s->running = true;
  return Result(line, true, 0);
}

bool EmulatedWindows::ServiceControl(WinHandle service, std::uint32_t control) {
  Service* s = ServiceOf(service);
  const std::string line = fmt::format("ControlService({}, {})", s ? s->config.name : "?", control);
  if (!s) return Result(line, false, winapi::kErrorInvalidHandle);
  // Only the stop control is accepted; any other code fails before the running state is examined.
  if (control != winapi::kServiceControlStop) return Result(line, false, kErrorInvalidServiceControl);
  if (!s->running) return Result(line, false, winapi::kErrorServiceNotActive);
  s->running = false;
  return Result(line, true, 0);
}

bool EmulatedWindows::ServiceDelete(WinHandle service) {
  Service* s = ServiceOf(service);
  const std::string line = fmt::format("DeleteService({})", s ? s->config.name : "?");
  if (!s) return Result(line, false, winapi::kErrorInvalidHandle);
  // Deletion only marks the service; it keeps running, and a second delete fails.
  if (s->markedForDelete) return Result(line, false, winapi::kErrorServiceMarkedForDelete);
  s->markedForDelete = true;
  return Result(line, true, 0);
}

// As in Windows, a deleted service goes away once it is stopped and the last
// handle to it is closed; until then it blocks a new service of its name.
void EmulatedWindows::ForgetDeletedServices() {
  // Removes services that are marked, stopped and held by no handle; map erase returns the next
  // iterator, so the loop advances only when nothing was removed.
  for (auto it = services_.begin(); it != services_.end();) {
    const bool referenced = std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
      return h.second.kind == Kind::kService && h.second.name == it->first;
    });
    if (it->second.markedForDelete && !it->second.running && !referenced)
      it = services_.erase(it);
    else
      ++it;
  }
}

bool EmulatedWindows::ServiceHandleClose(WinHandle handle) {
  const Handle* h = Find(handle, {Kind::kScm, Kind::kService});
  std::string what = "?";
  // The count check comes before operator[], so naming a service whose entry is gone cannot insert
  // an empty one; the journal shows the configured name or, failing that, the key.
  if (h) what = h->kind == Kind::kScm ? "SCM" : (services_.count(h->name) ? services_[h->name].config.name : h->name);
  const std::string line = fmt::format("CloseServiceHandle({})", what);
  if (!h) return Result(line, false, winapi::kErrorInvalidHandle);
  // The handle is erased before ForgetDeletedServices runs, so it no longer counts as a reference
  // to its service.
  handles_.erase(static_cast<std::uintptr_t>(handle));
  ForgetDeletedServices();
  return Result(line, true, 0);
}

bool EmulatedWindows::SysDeviceAvailable() const {
  // The NT device exists while some running kernel-driver service has a binary whose file name,
  // ignoring case, is smport.sys.
  return std::any_of(services_.begin(), services_.end(), [](const auto& s) {
    return s.second.running && s.second.config.type == winapi::kServiceKernelDriver &&
           Lower(FileName(s.second.config.binaryPath)) == "smport.sys";
  });
}

WinHandle EmulatedWindows::DeviceOpen(const std::string& path, std::uint32_t access, std::uint32_t share,
                                      std::uint32_t disposition, std::uint32_t attributes) {
  const std::string line =
      fmt::format("CreateFile({}, {:X}, {:X}, {}, {:X})", path, access, share, disposition, attributes);
  auto fail = [&](std::uint32_t error) { return Result(line, kInvalidWinHandle, kInvalidWinHandle, error); };
  const std::string lower = Lower(path);
  // The prefix holds no letters, so matching it on the lowercased path and then cutting the same
  // length from the original path is consistent.
  if (lower.compare(0, kDevicePrefix.size(), kDevicePrefix) != 0) return fail(winapi::kErrorFileNotFound);
  const std::string rest = path.substr(kDevicePrefix.size());

  Kind kind;
  if (Lower(rest) == "smport") {
    if (!SysDeviceAvailable()) return fail(winapi::kErrorFileNotFound);
    // An NT device is opened, never created.
    if (disposition != winapi::kOpenExisting) return fail(winapi::kErrorInvalidParameter);
    kind = Kind::kSysDevice;
  } else if (Lower(FileName(rest)) == "smport.vxd") {
    // NT takes "\\.\smport.vxd" for a device name it does not have.
    if (Nt()) return fail(winapi::kErrorFileNotFound);
    // A bare file name resolves against currentDirectory; with "C:\app" as the directory,
    // "\\.\smport.vxd" looks for "C:\app\smport.vxd".
    const std::string file = rest.find('\\') == std::string::npos ? currentDirectory + "\\" + rest : rest;
    if (!files_.count(Lower(file))) return fail(winapi::kErrorFileNotFound);
    kind = Kind::kVxdDevice;
  } else {
    return fail(winapi::kErrorFileNotFound);
  }

  // Counted before this open's handle is added, so target_->Open runs only when no device handle
  // was open, while portOpen_ is set even without a target.
  const bool first = std::none_of(handles_.begin(), handles_.end(), [](const auto& h) {
    return h.second.kind == Kind::kSysDevice || h.second.kind == Kind::kVxdDevice;
  });
  if (first && target_) target_->Open();
  portOpen_ = true;
  return Result(line, NewHandle(kind, path), kInvalidWinHandle, 0);
}

bool EmulatedWindows::DeviceControl(WinHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                                    void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
  const Handle* h = Find(device, {Kind::kSysDevice, Kind::kVxdDevice});
  if (!h) {
    lastError_ = winapi::kErrorInvalidHandle;
    return false;
  }
  const auto* request = static_cast<const std::uint8_t*>(in);
  // Every request is recorded before any check, so rejected calls still appear in requests_.
  requests_.push_back(DeviceRequest{code, std::vector<std::uint8_t>(request, request + inSize), outSize});

  const bool sys = h->kind == Kind::kSysDevice;
  const std::uint32_t readCode = sys ? kSysReadCode : kVxdReadCode;
  const std::uint32_t writeCode = sys ? kSysWriteCode : kVxdWriteCode;
  if (code != readCode && code != writeCode) {
    lastError_ = winapi::kErrorInvalidFunction;
    return false;
  }
  // A read needs the 2-byte port and a write needs a third byte for the value; the port is
  // little-endian, so bytes 0x78, 0x03 give port 0x378.
  if (!bytesReturned || inSize < (code == readCode ? 2u : 3u)) {
    lastError_ = winapi::kErrorInvalidParameter;
    return false;
  }
  const auto port = static_cast<std::uint16_t>(request[0] | request[1] << 8);
  if (code == readCode) {
    if (outSize < 2) {
      lastError_ = winapi::kErrorInsufficientBuffer;
      return false;
    }
    auto* reply = static_cast<std::uint8_t*>(out);
    // The reply is 2 bytes with the second always zero; with no target every read gives 0xFF.
    reply[0] = target_ ? target_->Read(port) : 0xFF;
    reply[1] = 0;
    *bytesReturned = 2;
  } else {
    if (target_) target_->Write(port, request[2]);
    *bytesReturned = 0;
  }
  return true;
}

// Runs after a device handle is erased; the target is closed only once no sys or vxd handle is
// left.
void EmulatedWindows::DeviceHandleGone() {
  const bool any = std::any_of(handles_.begin(), handles_.end(), [](const auto& h) {
    return h.second.kind == Kind::kSysDevice || h.second.kind == Kind::kVxdDevice;
  });
  if (any) return;
  if (portOpen_ && target_) target_->Close();
  portOpen_ = false;
}

bool EmulatedWindows::HandleClose(WinHandle handle) {
  // Only device handles are closed here; SCM and service handles go through ServiceHandleClose.
  const Handle* h = Find(handle, {Kind::kSysDevice, Kind::kVxdDevice});
  const std::string line = fmt::format("CloseHandle({})", h ? h->name : "?");
  if (!h) return Result(line, false, winapi::kErrorInvalidHandle);
  handles_.erase(static_cast<std::uintptr_t>(handle));
  DeviceHandleGone();
  return Result(line, true, 0);
}

bool EmulatedWindows::FileExists(const std::string& path) {
  // A missing file is journalled as a failed GetFileAttributes with the file-not-found error, and
  // lastError_ is set.
  const bool exists = files_.count(Lower(path)) > 0;
  return Result(fmt::format("GetFileAttributes({})", path), exists, winapi::kErrorFileNotFound);
}

}  // namespace pendra
