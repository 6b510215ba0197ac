#pragma once
// Checksums of an image file, as game collections list them (CRC-32 and
// SHA-1), so an upload can be compared with a known dump. Written here rather
// than taken from a library: the Windows build reaches no library beyond fmt
// and CLI11, and both sums are short and pinned by published test vectors.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pendra {

// CRC-32 of zip, PNG and Ethernet (reflected polynomial 0xEDB88320).
class Crc32 {
 public:
  void Update(std::span<const std::uint8_t> bytes);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFF;
};

class Sha1 {
 public:
  void Update(std::span<const std::uint8_t> bytes);
  // Pads and returns the digest; the object is spent afterwards.
  std::array<std::uint8_t, 20> Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 5> h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingBytes_ = 0;
  std::uint64_t totalBytes_ = 0;
};

struct FileDigests {
  std::int64_t bytes = 0;
  std::string crc32;  // 8 lower-case hexadecimal digits
  std::string sha1;   // 40 lower-case hexadecimal digits
};

// Reads the file in pieces (memory stays flat whatever its size). Throws
// std::runtime_error naming the file and the system's reason when it cannot.
FileDigests DigestFile(const std::string& path);

}  // namespace pendra
