#include "sim/CardFiles.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pendra::sim {
namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

[[noreturn]] void SaveFailed(const fs::path& path, const std::string& reason) {
  throw std::runtime_error(fmt::format("cannot save {}: {}", path.string(), reason));
}

// A name beside `path` that no other process and no other save of this one
// uses at the same time.
fs::path TemporaryFor(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = ::getpid();
#endif
  fs::path temp = path;
  temp += fmt::format(".{}-{}.tmp", pid, counter.fetch_add(1));
  return temp;
}

#ifdef _WIN32
std::string WindowsErrorText(DWORD error) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n ? std::string(text, n) : fmt::format("Windows error {}", error);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

// Writes the whole buffer and flushes it to the disk; the reason on failure.
std::string WriteWhole(const fs::path& temp, const void* data, std::size_t bytes) {
  FILE* f = _wfopen(temp.c_str(), L"wb");
  if (!f) return ErrnoText(errno);
  std::string failure;
  if (bytes && std::fwrite(data, 1, bytes, f) != bytes) failure = ErrnoText(errno);
  if (failure.empty() && (std::fflush(f) != 0 || _commit(_fileno(f)) != 0)) failure = ErrnoText(errno);
  if (std::fclose(f) != 0 && failure.empty()) failure = ErrnoText(errno);
  return failure;
}

// Windows will not replace a file that another program holds open without
// letting others delete it: an editor or viewer showing it, or for a moment a
// virus scanner or the search indexer. The moment passes, so the rename is
// tried again for a little while; a program that keeps the file is named as
// the reason. The empty string on success, else the reason.
std::string MoveIntoPlace(const fs::path& temp, const fs::path& final) {
  constexpr int kTries = 40;
  constexpr DWORD kPauseMs = 50;  // two seconds in all
  DWORD error = 0;
  for (int i = 0; i < kTries; ++i) {
    if (MoveFileExW(temp.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
    const DWORD attributes = GetFileAttributesW(final.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
      break;  // no waiting changes that
    if (i + 1 < kTries) Sleep(kPauseMs);
  }
  const std::string why = WindowsErrorText(error);
  const DWORD attributes = GetFileAttributesW(final.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return fmt::format("{} (the file is read-only)", why);
  // Asking for the right to delete it tells whether an open handle is what
  // stands in the way.
  HANDLE probe = CreateFileW(final.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return why;
  }
  if (GetLastError() == ERROR_SHARING_VIOLATION)
    return fmt::format("another program has the file open ({}); close it and run the command again", why);
  return why;
}
#else
std::string WriteWhole(const fs::path& temp, const void* data, std::size_t bytes) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoText(errno);
  std::string failure;
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = ErrnoText(errno);
      break;
    }
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  // A full disk may only show when the data reaches it.
  if (failure.empty() && ::fsync(fd) != 0) failure = ErrnoText(errno);
  if (::close(fd) != 0 && failure.empty()) failure = ErrnoText(errno);
  return failure;
}
#endif

}  // namespace

FileReplacer::~FileReplacer() {
  for (const Staged& s : staged_) {
    std::error_code ignored;
    fs::remove(s.temp, ignored);
  }
}

void FileReplacer::Stage(const fs::path& path, const void* data, std::size_t bytes) {
  const fs::path temp = TemporaryFor(path);
  std::string failure = WriteWhole(temp, data, bytes);
  // Remembered even when it failed: whatever part of it was created goes.
  staged_.push_back({temp, path});
  if (!failure.empty()) SaveFailed(path, failure);
}

void FileReplacer::Commit() {
  while (!staged_.empty()) {
    const Staged s = staged_.front();
#ifdef _WIN32
    if (std::string failure = MoveIntoPlace(s.temp, s.final); !failure.empty()) SaveFailed(s.final, failure);
#else
    std::error_code ec;
    fs::rename(s.temp, s.final, ec);
    if (ec) SaveFailed(s.final, ec.message());
#endif
    staged_.erase(staged_.begin());
  }
}

void AppendToFile(const fs::path& path, std::string_view text) {
#ifdef _WIN32
  FILE* f = _wfopen(path.c_str(), L"ab");
#else
  FILE* f = std::fopen(path.c_str(), "ab");
#endif
  if (!f) SaveFailed(path, ErrnoText(errno));
  std::string failure;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) failure = ErrnoText(errno);
  if (failure.empty() && std::fflush(f) != 0) failure = ErrnoText(errno);
  if (std::fclose(f) != 0 && failure.empty()) failure = ErrnoText(errno);
  if (!failure.empty()) SaveFailed(path, failure);
}

namespace {
[[noreturn]] void InUse(const fs::path& dir) {
  throw std::runtime_error(fmt::format(
      "the virtual card in {} is in use by another program (or another virtual writer of this one); "
      "wait for it to finish",
      dir.string()));
}
[[noreturn]] void CannotLock(const fs::path& path, const std::string& reason) {
  throw std::runtime_error(fmt::format("cannot lock the virtual card {}: {}", path.string(), reason));
}
}  // namespace

#ifdef _WIN32
CardLock::CardLock(const fs::path& dir) {
  const fs::path file = dir / kFileName;
  // No sharing: a second open of the lock file fails while this one lives.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) InUse(dir);
    CannotLock(file, WindowsErrorText(error));
  }
  handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(h));
}

CardLock::~CardLock() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)));
}
#else
CardLock::CardLock(const fs::path& dir) {
  const fs::path file = dir / kFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A card this process may only read: its lock file, or for a card made
    // before cards had one, the directory itself.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) CannotLock(file, ErrnoText(errno));
  // flock locks belong to the open file, so a second writer in this same
  // process is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) InUse(dir);
    CannotLock(file, ErrnoText(error));
  }
  handle_ = fd;
}

CardLock::~CardLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}
#endif

std::string Printable(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
    else out += fmt::format("\\x{:02X}", c);
  }
  if (text.size() > max) out += "...";
  return out;
}

}  // namespace pendra::sim
