#pragma once
// The file handling under a virtual card directory: saving files whole,
// appending to the violation log and keeping other programs off a card in use.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::sim {

// Files written beside their final names under names no other process uses,
// then renamed into place, so a failed or interrupted save never leaves a
// half-written file. Temporaries not renamed into place are removed.
// Failures throw std::runtime_error naming the file and the system's reason.
class FileReplacer {
 public:
  FileReplacer() = default;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  ~FileReplacer();

  // Writes the temporary for `path` and flushes it to the disk.
  void Stage(const std::filesystem::path& path, const void* data, std::size_t bytes);
  // Renames every staged temporary onto its final name, in staging order.
  // On Windows, where a file another program holds open cannot be replaced,
  // that program is waited for two seconds at most.
  void Commit();

 private:
  struct Staged {
    std::filesystem::path temp, final;
  };
  std::vector<Staged> staged_;
};

// Appends `text` to the file at `path`, creating it; throws std::runtime_error.
void AppendToFile(const std::filesystem::path& path, std::string_view text);

// An exclusive, non-blocking lock on a card directory, held until destroyed.
// Another holder, in this process or another, makes the constructor throw
// std::runtime_error saying the card is in use. A card directory the process
// may only read is locked too, so reading such a card stays possible.
class CardLock {
 public:
  explicit CardLock(const std::filesystem::path& dir);
  CardLock(CardLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  CardLock& operator=(CardLock&&) = delete;
  CardLock(const CardLock&) = delete;
  ~CardLock();

  static constexpr const char* kFileName = "card.lock";

 private:
  static constexpr long long kNone = -1;
  long long handle_ = kNone;  // a descriptor, or a Windows handle
};

// `text` safe to show in a message: printable ASCII as is, every other byte
// (and the backslash) as \xNN, and cut after `max` bytes.
std::string Printable(std::string_view text, std::size_t max = 40);

}  // namespace pendra::sim
