/*
 * Google Test checks of the game header routines: reading the title and code fields, checking and
 * rebuilding the logo, computing and repairing the complement byte, the ask-and-repair flow
 * CheckHeader drives through a RecordingUi, and DescribeHeader's text report. Each test builds an
 * Image holding the first 0x100 bytes of a file, hands the routines its little-endian 16-bit
 * words, and turns the words back into bytes to compare. Results are judged against checks written
 * here: a bitwise CRC-32 of the logo against a known value, and the console's sum rule for the
 * complement.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingUi.h"
#include "rom/Header.h"

namespace pendra::test {
namespace {

// zlib's CRC-32, bit by bit.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  // The register starts at all ones and is inverted at the end, as zlib's CRC-32 does.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The reflected polynomial is applied bit by bit; 0u - (crc & 1) is all ones when the low bit
    // is set and zero otherwise, so the polynomial is XORed in without a branch.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
// The CRC-32 that the 156 logo bytes must give; LogoReference, ReferenceHeader and repaired images
// are all held to it.
constexpr std::uint32_t kLogoCrc = 0xD0BEB55E;

// Bytes 0xAC-0xBF after a logo repair: "GBAP", maker 0, 0x96, then zeros.
const std::vector<std::uint8_t> kRepairedTail = {'G', 'B', 'A', 'P', 0, 0, 0x96, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The first bytes of an image as they lie in the file, with a little room past
// the header so a routine that strays beyond 0xBF is caught.
struct Image {
  // 0x100 bytes, or 128 words, cover the header up to 0xBF and 0x40 bytes past it.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x100);

  Image() {
    // Since 7 is odd, i * 7 + 3 gives each of the 256 bytes a different value, so a byte written
    // at the wrong offset shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::copy(LogoReference.begin(), LogoReference.end(), bytes.begin() + 0x04);
    // The 0x1E zeros clear 0xA0-0xBD and leave the pattern in 0xBE and 0xBF; with 0x96 at 0xB2 and
    // a zero complement, the default image fails BiosAccepts (0x19 + 0x96 = 0xAF).
    Fill(0xA0, std::string(0x1E, '\0'));
    bytes[0xB2] = 0x96;
  }
  void Fill(std::size_t at, const std::string& s) { std::copy(s.begin(), s.end(), bytes.begin() + at); }
  // The console's own acceptance rule.
  bool BiosAccepts() const {
    // 0x19 plus the bytes 0xA0-0xBD, complement included, must be a multiple of 256; for example,
    // zeros with 0x96 at 0xB2 need 0x51 at 0xBD, since 0x19 + 0x96 + 0x51 = 0x100.
    unsigned sum = 0x19;
    for (std::size_t i = 0xA0; i <= 0xBD; ++i) sum += bytes[i];
    return sum % 256 == 0;
  }
  void MakeComplementRight() {
    // Counting up from 0 finds the one value that works; each step moves the sum by one, so the
    // loop ends within 256 steps.
    bytes[0xBD] = 0;
    while (!BiosAccepts()) ++bytes[0xBD];
  }
  std::vector<std::uint8_t> Range(std::size_t from, std::size_t to) const {
    return {bytes.begin() + from, bytes.begin() + to};
  }
  // 156 bytes from 0x04 cover the logo field 0x04-0x9F.
  std::uint32_t LogoCrc() const { return Crc32(bytes.data() + 0x04, 156); }

  std::vector<std::uint16_t> Words() const {
    std::vector<std::uint16_t> w(bytes.size() / 2);
    // The low byte comes first, as the file stores the words.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return w;
  }
  // Starts from a default Image, so any bytes that w does not cover keep the default pattern.
  static Image FromWords(const std::vector<std::uint16_t>& w) {
    Image im;
    for (std::size_t i = 0; i < w.size(); ++i) {
      im.bytes[2 * i] = static_cast<std::uint8_t>(w[i]);
      im.bytes[2 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
    }
    return im;
  }
};

// Lists the offsets where the two images differ, which proves a repair touched only the bytes it
// should.
std::vector<std::size_t> DifferingBytes(const Image& a, const Image& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) out.push_back(i);
  return out;
}

TEST(HeaderTables, LogoAndReferenceHeaderMatchThePublishedBytes) {
  EXPECT_EQ(Crc32(LogoReference.data(), LogoReference.size()), kLogoCrc);
  // ReferenceHeader must start with the logo, followed by NONAME padded with blanks to 12 bytes
  // and then the repaired tail, so it spans 0x04-0xBF.
  EXPECT_EQ(Crc32(ReferenceHeader.data(), 156), kLogoCrc);
  std::vector<std::uint8_t> rest(ReferenceHeader.begin() + 156, ReferenceHeader.end());
  std::vector<std::uint8_t> expected = {'N', 'O', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' '};
  expected.insert(expected.end(), kRepairedTail.begin(), kRepairedTail.end());
  EXPECT_EQ(rest, expected);
}

TEST(HeaderStrings, ReadBytesInFileOrderAndKeepNuls) {
  Image im;
  // The 12-byte title at 0xA0 is followed by six code bytes at 0xAC: game code AXVE and maker code
  // 01.
  im.Fill(0xA0, "ABCDEFGHIJKLAXVE01");
  EXPECT_EQ(GetHeaderName(im.Words()), "ABCDEFGHIJKL");
  EXPECT_EQ(GetHeaderInfo(im.Words()), "AXVE01");

  // NULs inside the fields come back as they are, not trimmed; the explicit length 18 keeps them
  // in the string.
  im.Fill(0xA0, std::string("ABC\0\0\0\0\0\0\0\0\0" "AB\0E\0\0", 18));
  EXPECT_EQ(GetHeaderName(im.Words()), std::string("ABC\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(GetHeaderInfo(im.Words()), std::string("AB\0E\0\0", 6));
}

TEST(HeaderLogo, CheckLogoLooksAtBytes04To9FOnly) {
  struct Case {
    std::size_t offset;
    bool stillOk;
  };
  // One bit is flipped at each edge of the logo field and inside it; only the bytes just outside
  // it, 0x03 and 0xA0, leave the logo judged good.
  for (Case c : {Case{0x03, true}, Case{0x04, false}, Case{0x05, false}, Case{0x50, false}, Case{0x9E, false},
                 Case{0x9F, false}, Case{0xA0, true}}) {
    Image im;
    ASSERT_TRUE(CheckLogo(im.Words()));
    im.bytes[c.offset] ^= 0x01;
    EXPECT_EQ(CheckLogo(im.Words()), c.stillOk) << "byte 0x" << std::hex << c.offset;
  }
}

TEST(HeaderLogo, FixLogoRewritesEverythingButAPresentTitle) {
  struct Case {
    const char* what;
    std::string title;
    std::string expectedTitle;
  };
  const std::string noname = "NONAME      ";
  // In these cases the title survives exactly when its second byte, 0xA1, is non-zero, whatever
  // the first byte holds.
  const std::vector<Case> cases = {
      {"full title", "MYGAME TITLE", "MYGAME TITLE"},
      {"second character set", std::string("\0X\0\0\0\0\0\0\0\0\0\0", 12), std::string("\0X\0\0\0\0\0\0\0\0\0\0", 12)},
      {"second character zero", std::string("M\0GAME\0\0\0\0\0\0", 12), noname},
      {"no title", std::string(12, '\0'), noname},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im;
    // Overwrites 0x04-0xBF so the logo is broken and the tail does not already hold the repaired
    // bytes.
    for (std::size_t i = 0x04; i < 0xC0; ++i) im.bytes[i] = static_cast<std::uint8_t>(0x5A + i);
    im.Fill(0xA0, c.title);
    const Image before = im;

    std::vector<std::uint16_t> w = im.Words();
    FixLogo(w);
    Image after = Image::FromWords(w);

    // Bytes 0-3 and everything from 0xC0 on must be left alone, while the logo and the tail
    // 0xAC-0xBF are rewritten.
    EXPECT_EQ(after.Range(0x00, 0x04), before.Range(0x00, 0x04));
    EXPECT_EQ(after.LogoCrc(), kLogoCrc);
    EXPECT_EQ(GetHeaderName(w), c.expectedTitle);
    EXPECT_EQ(after.Range(0xAC, 0xC0), kRepairedTail);
    EXPECT_EQ(after.Range(0xC0, 0x100), before.Range(0xC0, 0x100));
  }
}

TEST(HeaderComplement, PublishedExamplesAndRepair) {
  struct Case {
    const char* what;
    std::string bytesA0;  // written over 0xA0 onwards into an otherwise zero field
    std::uint8_t complement;
  };
  // Worked sums: 0x19 + 0x96 + 0x51 = 0x100; 0x19 + 0x30 + 0x31 + 0x96 + 0xF0 = 0x210; 29 bytes of
  // 0xFF give 0x19 + 7395 = 7420, which is 0xFC modulo 256, so 0x04 completes it.
  const std::vector<Case> cases = {
      {"zero but 0x96", std::string(18, '\0') + "\x96", 0x51},
      {"maker code 01", std::string(16, '\0') + "01\x96", 0xF0},
      {"reference header", "NONAME      GBAP" + std::string(2, '\0') + "\x96", 0xB9},
      {"sum wraps", std::string(29, '\xFF'), 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im;
    // 0xA0-0xBF is cleared first, so only the case's own bytes enter the sum.
    im.Fill(0xA0, std::string(0x20, '\0'));
    im.Fill(0xA0, c.bytesA0);
    std::vector<std::uint16_t> w = im.Words();
    EXPECT_EQ(ComputeComplement(w), c.complement);
    // The stored complement is zero and each expected value here is non-zero, so the check fails
    // before the repair.
    EXPECT_FALSE(CheckComplement(w));

    FixComplement(w);
    Image fixed = Image::FromWords(w);
    // The repair changes 0xBD and nothing else.
    EXPECT_EQ(DifferingBytes(im, fixed), std::vector<std::size_t>{0xBD});
    EXPECT_EQ(fixed.bytes[0xBD], c.complement);
    EXPECT_TRUE(fixed.BiosAccepts());
    EXPECT_TRUE(CheckComplement(w));

    // A second repair leaves the words unchanged.
    FixComplement(w);
    EXPECT_EQ(w, fixed.Words());
  }
}

// The check-and-repair step as the user meets it.
class HeaderCheck : public ::testing::Test {
 protected:
  // Runs CheckHeader on the image's words and returns the result as bytes, with any boxes recorded
  // in ui.
  Image Run(const Image& im) {
    std::vector<std::uint16_t> w = im.Words();
    CheckHeader(w, ui);
    return Image::FromWords(w);
  }
  void ExpectQuestion(const Box& b) {
    EXPECT_EQ(b.kind, "ask");
    EXPECT_EQ(b.text, "Complement check failed, fix it?");
    EXPECT_EQ(b.title, "Confirm");
    EXPECT_EQ(b.icon, BoxIcon::Question);
  }
  void ExpectLogoNotice(const Box& b) {
    EXPECT_EQ(b.kind, "info");
    EXPECT_EQ(b.text, "Logo error fixed.");
    EXPECT_EQ(b.title, "Information");
  }
  RecordingUi ui;
};

TEST_F(HeaderCheck, SoundHeaderPassesSilently) {
  Image im;
  im.Fill(0xA0, "SOUND GAME  AXVE01");
  im.MakeComplementRight();
  // A valid header comes back byte for byte and no box is shown.
  EXPECT_EQ(Run(im).bytes, im.bytes);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(HeaderCheck, WrongComplementIsOnlyAskedAbout) {
  for (Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    ui.boxes.clear();
    // There is one scripted answer per run, so a second question would find none.
    ui.answers = {answer};
    Image im;
    im.Fill(0xA0, "SOUND GAME  AXVE01");
    im.MakeComplementRight();
    // Flipping bit 4 of the complement breaks only that check and leaves the logo good.
    im.bytes[0xBD] ^= 0x10;

    Image after = Run(im);
    ASSERT_EQ(ui.boxes.size(), 1u);
    ExpectQuestion(ui.boxes[0]);
    if (answer == Answer::Yes) {
      EXPECT_EQ(DifferingBytes(im, after), std::vector<std::size_t>{0xBD});
      EXPECT_TRUE(after.BiosAccepts());
    } else {
      EXPECT_EQ(after.bytes, im.bytes);
    }
  }
}

TEST_F(HeaderCheck, BrokenLogoIsFixedThenTheComplementOffered) {
  for (Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    ui.boxes.clear();
    ui.answers = {answer};
    Image im;
    im.Fill(0xA0, "SOUND GAME  AXVE01");
    im.MakeComplementRight();
    // Zeroing a logo byte starts the logo repair, which rewrites 0xAC-0xBF and leaves 0xBD at 0,
    // so a notice comes first and the complement question after it.
    im.bytes[0x40] = 0;

    Image after = Run(im);
    ASSERT_EQ(ui.boxes.size(), 2u);
    ExpectLogoNotice(ui.boxes[0]);
    ExpectQuestion(ui.boxes[1]);
    EXPECT_EQ(after.LogoCrc(), kLogoCrc);
    EXPECT_EQ(GetHeaderName(after.Words()), "SOUND GAME  ");
    EXPECT_EQ(GetHeaderInfo(after.Words()), std::string("GBAP\0\0", 6));
    if (answer == Answer::Yes)
      EXPECT_TRUE(after.BiosAccepts());
    else
      EXPECT_EQ(after.bytes[0xBD], 0);
  }
}

TEST_F(HeaderCheck, LogoRepairThatLeavesAValidComplementAsksNothing) {
  Image im;
  // "AAAt" sums to 0x137; with "GBAP" and 0x96 the repaired bytes 0xA0-0xBC
  // sum to 0xE7, whose complement is the 0 that the repair leaves.
  im.Fill(0xA0, "AAAt");
  // Clearing the first logo byte is enough to start the repair.
  im.bytes[0x04] = 0;

  Image after = Run(im);
  ASSERT_EQ(ui.boxes.size(), 1u);
  ExpectLogoNotice(ui.boxes[0]);
  EXPECT_TRUE(after.BiosAccepts());
}

TEST(HeaderDescribe, ListsTitleCodesAndChecks) {
  Image im;
  im.Fill(0xA0, "PENDRA DEMO AXVE01");
  im.MakeComplementRight();
  std::vector<std::string> expected = {
      "Title:       PENDRA DEMO ", "Title bytes: \"PENDRA DEMO \"", "Game code:   AXVE", "Maker code:  01",
      "Logo:        OK",           "Complement:  OK (0x9D)",
  };
  // The sum rule gives 0x9D for this title and these codes.
  ASSERT_EQ(im.bytes[0xBD], 0x9D);
  // Exactly 192 bytes, the smallest input that DescribeHeader reports on.
  EXPECT_EQ(DescribeHeader(std::span(im.bytes).first(192)), expected);

  // The string is split after \x01 and \x7F so the letters that follow are not read as more hex
  // digits; the length 18 keeps the NULs.
  im.Fill(0xA0, std::string("AB\"\0\0\0\0\0\0\0\0\x01" "A\x7F" "E\0\0\0", 18));
  // 0x9F is the last logo byte, so the logo reads as broken.
  im.bytes[0x9F] = 0;
  im.bytes[0xBD] = 0x12;
  Image right = im;
  right.MakeComplementRight();
  // The expected complement is taken from a repaired copy of the image.
  std::string computed = fmt::format("0x{:02X}", right.bytes[0xBD]);
  // Unprintable bytes and the quote appear as \xNN; the Title line ends at the first NUL, while
  // Title bytes shows all 12 bytes.
  expected = {
      "Title:       AB\\x22",
      "Title bytes: \"AB\\x22\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01\"",
      "Game code:   A\\x7FE\\x00",
      "Maker code:  \\x00\\x00",
      "Logo:        broken",
      "Complement:  broken (stored 0x12, computed " + computed + ")",
  };
  EXPECT_EQ(DescribeHeader(im.bytes), expected);
}

TEST(HeaderDescribe, ShortFileHasNoHeader) {
  Image im;
  // 191 bytes, one short of a header.
  std::vector<std::string> lines = DescribeHeader(std::span(im.bytes).first(191));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "The file is too short for a game header (191 bytes, 192 needed).");
  // Empty input also gives a single line.
  EXPECT_EQ(DescribeHeader({}).size(), 1u);
}

}  // namespace
}  // namespace pendra::test
