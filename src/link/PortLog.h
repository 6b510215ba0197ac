#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/PortBackend.h"

namespace pendra {

// Wraps a backend and appends every port access to a text file, one line per
// access: "W PPPP VV" or "R PPPP VV" (port and value in upper-case hex).
// Lines starting with # note what happened to the port itself.
// Without a log the backend is used directly, so logging costs nothing when off.
class LoggingBackend final : public PortBackend {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  LoggingBackend(std::unique_ptr<PortBackend> inner, const std::string& path);
  ~LoggingBackend() override;

  bool Open() override;
  void Close() override;
  std::uint8_t Read(std::uint16_t port) override {
    std::uint8_t v = inner_->Read(port);
    Line('R', port, v);
    return v;
  }
  void Write(std::uint16_t port, std::uint8_t value) override {
    Line('W', port, value);
    inner_->Write(port, value);
  }
  std::uint32_t LastError() const override { return inner_->LastError(); }
  std::uint32_t NotOpenError() const override { return inner_->NotOpenError(); }
  std::string ErrorText() const override { return inner_->ErrorText(); }
  std::string Warning() const override { return inner_->Warning(); }
  PortClock& Clock() override { return inner_->Clock(); }
  // Forwarded; the move is noted in the log, so that a reader sees why the
  // addresses change from there on.
  bool SetBase(std::uint16_t base) override;

  // Writes out what is buffered. Empty when every line so far reached the
  // file, else why not: a log with holes must not pass for a whole one.
  std::string Flush();

 private:
  void Line(char kind, std::uint16_t port, std::uint8_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char line[10] = {kind, ' ', kHex[port >> 12], kHex[(port >> 8) & 15], kHex[(port >> 4) & 15], kHex[port & 15],
                     ' ', kHex[value >> 4], kHex[value & 15], '\n'};
    if (std::fwrite(line, 1, sizeof line, file_) != sizeof line) NoteError();
  }
  void NoteError();

  std::unique_ptr<PortBackend> inner_;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string error_;
  std::unique_ptr<char[]> buffer_;
};

// A parsed port log: the accesses in order. Lines starting with # are skipped.
struct PortAccess {
  char kind;  // 'R' or 'W'
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};
std::vector<PortAccess> ReadPortLog(const std::string& path);  // throws std::runtime_error

}  // namespace pendra
