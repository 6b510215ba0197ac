/*
 * Computes a file's CRC-32 and SHA-1 in a single pass. DigestFile reads fixed-size chunks and
 * hands each one to both sums. Crc32 folds bytes through a table one at a time, while Sha1 buffers
 * bytes until it has a 64-byte block to compress. Sha1::Finish must come after the last Update,
 * because it pads through Update itself.
 */
#include "rom/FileDigest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "link/FileNames.h"

namespace pendra {

namespace {

// Entry n is the CRC of the single byte n, built at compile time by eight shift-and-xor steps with
// the reflected polynomial.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return x << n | x >> (32 - n); }

}  // namespace

void Crc32::Update(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = state_;
  // The low byte of the state, mixed with the input byte, picks the table entry, and the rest of
  // the state shifts down one byte.
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  state_ = c;
}

void Sha1::Compress(const std::uint8_t* block) {
  std::uint32_t w[80];
  // Block bytes are read as big-endian words, then expanded into the 80-word schedule.
  for (int t = 0; t < 16; ++t)
    w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
           std::uint32_t{block[4 * t + 2]} << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t next = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = next;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha1::Update(std::span<const std::uint8_t> bytes) {
  totalBytes_ += bytes.size();
  std::size_t i = 0;
  if (pendingBytes_ > 0) {
    // A partly filled block is topped up first; if the input cannot fill it, the bytes wait and
    // nothing is compressed. With 60 bytes waiting and 10 fed, 4 complete the block and the other
    // 6 wait.
    const std::size_t take = std::min(bytes.size(), pending_.size() - pendingBytes_);
    std::memcpy(pending_.data() + pendingBytes_, bytes.data(), take);
    pendingBytes_ += take;
    i = take;
    if (pendingBytes_ < pending_.size()) return;
    Compress(pending_.data());
    pendingBytes_ = 0;
  }
  for (; i + 64 <= bytes.size(); i += 64) Compress(bytes.data() + i);
  std::memcpy(pending_.data(), bytes.data() + i, bytes.size() - i);
  pendingBytes_ = bytes.size() - i;
}

std::array<std::uint8_t, 20> Sha1::Finish() {
  // The bit length is taken before the padding goes through Update, which adds to totalBytes_.
  const std::uint64_t bits = totalBytes_ * 8;
  // A one bit, zeros up to 56 bytes into a block, then the length in bits.
  std::array<std::uint8_t, 72> padding{0x80};
  // The padding must reach 56 bytes past a block boundary, and from 56 waiting bytes on that takes
  // a second block. With 10 waiting, zeros is 46 and 54 bytes fill the block exactly; with 60
  // waiting, zeros is 60 and 68 bytes make two blocks.
  const std::size_t zeros = (pendingBytes_ < 56 ? 56 : 120) - pendingBytes_;
  for (int k = 0; k < 8; ++k) padding[zeros + k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
  Update({padding.data(), zeros + 8});
  std::array<std::uint8_t, 20> digest;
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * k));
  return digest;
}

FileDigests DigestFile(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(OpenFile(path, "rb"));
  if (!file) throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
  Crc32 crc;
  Sha1 sha;
  FileDigests result;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) {
    crc.Update({chunk.data(), got});
    sha.Update({chunk.data(), got});
    result.bytes += static_cast<std::int64_t>(got);
  }
  // A zero from fread ends the loop both at end of file and on error, and ferror tells the two
  // apart.
  if (std::ferror(file.get())) throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
  result.crc32 = fmt::format("{:08x}", crc.Value());
  for (std::uint8_t b : sha.Finish()) result.sha1 += fmt::format("{:02x}", b);
  return result;
}

}  // namespace pendra
