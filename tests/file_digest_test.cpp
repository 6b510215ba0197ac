/*
 * Checks the Crc32 and Sha1 streaming digests against known values, feeding each message in one
 * piece, in 7-byte pieces and in 64-byte blocks, so block boundaries and padding land in different
 * places in each run. It also checks DigestFile on a whole file and on a missing one. Bytes, Hex
 * and Ramp turn strings and digests into the forms the checks compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "ScratchDir.h"
#include "rom/FileDigest.h"

namespace pendra::test {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two lowercase hex digits per byte, so the 20 digest bytes give the 40 characters of the expected
// sha1 strings.
std::string Hex(const std::array<std::uint8_t, 20>& digest) {
  std::string out;
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

// Byte i is i*7 cut to a char. For example, byte 37 is 259, which becomes 3, so the test messages
// are not one repeated byte.
std::string Ramp(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7);
  return s;
}

TEST(FileDigest, PublishedVectorsWholeAndInPieces) {
  struct Case {
    std::string message;
    const char* crc32;
    const char* sha1;
  };
  // Lengths around the 56 bytes where the padding spills into another block.
  const Case cases[] = {
      {"", "00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"123456789", "cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      {Ramp(55), "d551cbc6", "aecd1643c9903b9bae8cb94f53c50f8a4e18605b"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "171a3f5f", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Ramp(63), "fd395ff8", "4952f0fe097e4d6410ae9eab4855aa836caf3bff"},
      {Ramp(64), "d324a7d4", "1e17ae1fc093e5daca033553c97a5192ca164486"},
      {std::string(1000000, 'a'), "dc25bfbc", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    // 1 << 20 is larger than every message, so that size feeds each message in a single Update. 7
    // cuts across the 64-byte blocks, and 64 feeds exact blocks. The empty message makes no Update
    // call at all.
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}}) {
      Crc32 crc;
      Sha1 sha;
      for (std::size_t i = 0; i < c.message.size(); i += piece) {
        const auto part = Bytes(c.message).subspan(i, std::min(piece, c.message.size() - i));
        crc.Update(part);
        sha.Update(part);
      }
      EXPECT_EQ(fmt::format("{:08x}", crc.Value()), c.crc32) << c.message.size() << " bytes in " << piece;
      EXPECT_EQ(Hex(sha.Finish()), c.sha1) << c.message.size() << " bytes in " << piece;
    }
  }
}

TEST(FileDigest, ReadsTheWholeFileAndNamesOneItCannotOpen) {
  ScratchDir dir("pendra_digest");
  const auto path = (dir.path / "a.bin").string();
  std::ofstream(path, std::ios::binary) << std::string(1000000, 'a');
  const FileDigests d = DigestFile(path);
  EXPECT_EQ(d.bytes, 1000000);
  EXPECT_EQ(d.crc32, "dc25bfbc");
  EXPECT_EQ(d.sha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  try {
    // Must throw a runtime_error whose text names the file that could not be opened.
    DigestFile((dir.path / "none.bin").string());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("none.bin"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pendra::test
