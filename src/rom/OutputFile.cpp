#include "rom/OutputFile.h"

#include "link/FileNames.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pendra {

namespace {

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Beside the target, so the rename stays within one file system; named by
// the process and a counter, so no other writer can meet it.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return fmt::format("{}.{}-{}.part", path, ProcessId(), counter++);
}

bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  const std::filesystem::path source = PathFromUtf8(from), target = PathFromUtf8(to);
  // Another program reading the target briefly (a virus scanner, an indexer)
  // makes the replace fail for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    Sleep(50);
  }
  errno = EACCES;
  return false;
#else
  std::error_code ec;
  std::filesystem::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
  if (ec) errno = ec.value();
  return !ec;
#endif
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), temp_(TemporaryName(path_)) {
  file_ = OpenFile(temp_, "wb");
  if (!file_) Fail("cannot create");
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(temp_), ignored);
  }
}

void OutputFile::Fail(const char* what) {
  if (error_.empty()) error_ = fmt::format("{} {}: {}", what, path_, std::strerror(errno));
}

bool OutputFile::Write(const void* data, std::size_t bytes) {
  if (!Ok()) return false;
  if (std::fwrite(data, 1, bytes, file_) != bytes) Fail("cannot write");
  return Ok();
}

bool OutputFile::Commit() {
  if (!Ok()) return false;
  if (std::fflush(file_) != 0 || !SyncToDisk(file_)) Fail("cannot write");
  if (std::fclose(file_) != 0) Fail("cannot write");
  file_ = nullptr;
  if (Ok() && !ReplaceFile(temp_, path_)) Fail("cannot replace");
  committed_ = Ok();
  return Ok();
}

}  // namespace pendra
