/*
 * Implements the logging wrapper and the log reader. Each port call is forwarded to the inner
 * backend and recorded as a line. The first write failure is kept in error_ for Flush to report.
 * ReadPortLog parses such a file back into accesses.
 */
#include "link/PortLog.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "link/FileNames.h"

namespace pendra {

LoggingBackend::LoggingBackend(std::unique_ptr<PortBackend> inner, const std::string& path)
    : inner_(std::move(inner)), path_(path) {
  // Binary, so the lines end the same on every system.
  file_ = OpenFile(path, "ab");
  if (!file_) throw std::runtime_error(fmt::format("cannot open the port log {}: {}", path, std::strerror(errno)));
  constexpr std::size_t kBuffer = 1 << 16;
  buffer_ = std::make_unique<char[]>(kBuffer);
  // A 64 KiB full buffer means a line per access does not cost a system write each.
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
}

LoggingBackend::~LoggingBackend() {
  // fclose runs in the destructor body, before buffer_ is destroyed, so the stream never outlives
  // the buffer setvbuf was given.
  if (file_) std::fclose(file_);
}

void LoggingBackend::NoteError() {
  if (error_.empty()) error_ = fmt::format("cannot write the port log {}: {}", path_, std::strerror(errno));
}

std::string LoggingBackend::Flush() {
  // ferror is sticky, so the failure of any earlier write is still caught here.
  if (std::fflush(file_) != 0 || std::ferror(file_)) NoteError();
  return error_;
}

bool LoggingBackend::Open() {
  bool ok = inner_->Open();
  if (std::fprintf(file_, "# port opened: %s\n", ok ? "yes" : "no") < 0) NoteError();
  return ok;
}

void LoggingBackend::Close() {
  inner_->Close();
  if (std::fputs("# port closed\n", file_) < 0) NoteError();
  // The result is dropped here, but the error stays in error_ for the next Flush.
  Flush();
}

bool LoggingBackend::SetBase(std::uint16_t base) {
  const bool ok = inner_->SetBase(base);
  if (std::fprintf(file_, "# port moved to 0x%X: %s\n", static_cast<unsigned>(base), ok ? "yes" : "no") < 0)
    NoteError();
  return ok;
}

std::vector<PortAccess> ReadPortLog(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open the port log {}", path));
  std::vector<PortAccess> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written on a system with CRLF lines
    if (line.empty() || line[0] == '#') continue;
    unsigned port = 0, value = 0;
    char kind = 0;
    // A data line is exactly nine characters: "W 0378 0C" reads as kind W, port 0x378, value 0x0C.
    if (line.size() != 9 || std::sscanf(line.c_str(), "%c %4X %2X", &kind, &port, &value) != 3 ||
        (kind != 'R' && kind != 'W'))
      throw std::runtime_error(fmt::format("bad port log line: '{}'", line));
    out.push_back({kind, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
  }
  return out;
}

}  // namespace pendra
