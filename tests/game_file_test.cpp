// What a game image file tells about its save memory: the flash save
// signature and the save libraries' names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingUi.h"
#include "ScratchDir.h"
#include "TitledImage.h"
#include "rom/GameFile.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Filler that holds neither the signature's first byte nor a name's.
Bytes Filler(std::size_t n) { return Bytes(n, 0x11); }

// Returns a copy with put written at at, growing the copy with 0x11 only if needed: 61 + 3 bytes
// still fits in 64, so the signature is cut short by the end.
Bytes With(Bytes bytes, std::size_t at, const Bytes& put) {
  if (bytes.size() < at + put.size()) bytes.resize(at + put.size(), 0x11);
  std::copy(put.begin(), put.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}
// The string's characters without a terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Feeds the bytes in pieces of `piece` bytes.
SaveTypeScanner Scan(const Bytes& bytes, std::size_t piece) {
  SaveTypeScanner scanner(true);
  // The last piece is shorter when the size isn't a multiple: 8292 bytes in 8192-byte pieces feed
  // 8192, then 100.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    scanner.Feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  // Finish follows the last Feed, so a match ending in the final bytes can still be counted.
  scanner.Finish();
  return scanner;
}

TEST(SaveTypeScan, FindsTheFlashSignatureWhereverItLies) {
  const Bytes sig = {0x55, 0x55, 0x00, 0x0E};
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  };
  const std::vector<Case> cases = {
      {"at the start", With(Filler(64), 0, sig), true},
      {"across an 8 KiB boundary", With(Filler(16384), 8190, sig), true},
      {"in the last bytes of a short last piece", With(Filler(8192 + 100), 8192 + 96, sig), true},
      // A third 0x55 before the rest must not hide the signature.
      {"behind an extra 0x55", With(Filler(64), 10, {0x55, 0x55, 0x55, 0x00, 0x0E}), true},
      {"cut off by the file's end", With(Filler(64), 61, {0x55, 0x55, 0x00}), false},
      {"one byte wrong", With(Filler(64), 10, {0x55, 0x55, 0x01, 0x0E}), false},
      {"bytes reversed", With(Filler(64), 10, {0x0E, 0x00, 0x55, 0x55}), false},
      {"nothing", Filler(20000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 1 and 3 bytes split the signature across Feed calls, so partial-match state has to
    // carry from one call to the next.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}})
      EXPECT_EQ(Scan(c.bytes, piece).SignatureFound(), c.found) << piece;
  }
}

TEST(SaveTypeScan, NamesTheSaveLibrariesWithTheirVersions) {
  struct Hit {
    SaveLibraryKind kind;
    std::string text;
    std::uint64_t offset;
    // Defaulted equality lets whole hit vectors be compared in order.
    bool operator==(const Hit&) const = default;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Hit> hits;
  };
  const std::vector<Case> cases = {
      {"flash 1M", With(Filler(100), 40, Text("FLASH1M_V103")), {{SaveLibraryKind::Flash1M, "FLASH1M_V103", 40}}},
      {"FRAM is not SRAM", With(Filler(100), 3, Text("SRAM_F_V100")), {{SaveLibraryKind::Fram, "SRAM_F_V100", 3}}},
      {"two flash names apart",
       With(With(Filler(200), 10, Text("FLASH512_V130")), 100, Text("FLASH_V126")),
       {{SaveLibraryKind::Flash512, "FLASH512_V130", 10}, {SaveLibraryKind::Flash, "FLASH_V126", 100}}},
      {"across an 8 KiB boundary", With(Filler(16384), 8188, Text("EEPROM_V124")),
       {{SaveLibraryKind::Eeprom, "EEPROM_V124", 8188}}},
      {"digits across an 8 KiB boundary", With(Filler(16384), 8192 - 7, Text("SRAM_V113")),
       {{SaveLibraryKind::Sram, "SRAM_V113", 8185}}},
      {"at the very end, without digits", With(Filler(50), 42, Text("EEPROM_V")), {{SaveLibraryKind::Eeprom, "EEPROM_V", 42}}},
      {"once per library", With(With(Filler(100), 0, Text("SRAM_V110")), 50, Text("SRAM_V113")),
       {{SaveLibraryKind::Sram, "SRAM_V110", 0}}},
      {"lower case is no name", With(Filler(100), 0, Text("flash_v126")), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 5-byte pieces split every name, and 8192-byte pieces leave most names whole.
    for (std::size_t piece : {std::size_t{5}, std::size_t{8192}}) {
      std::vector<Hit> hits;
      const SaveTypeScanner scanner = Scan(c.bytes, piece);
      for (const SaveLibraryHit& h : scanner.Libraries()) hits.push_back({h.kind, h.text, h.offset});
      EXPECT_EQ(hits, c.hits) << piece;
    }
  }
}

TEST(SaveTypeScan, WarnsOnlyForSavesNoCardCanHold) {
  for (SaveLibraryKind fits : {SaveLibraryKind::Sram, SaveLibraryKind::Fram, SaveLibraryKind::Flash, SaveLibraryKind::Flash512})
    EXPECT_EQ(SaveFitProblem(fits), "") << SaveLibraryOf(fits).name;
  EXPECT_NE(SaveFitProblem(SaveLibraryKind::Flash1M).find("128 KiB of flash"), std::string::npos);
  EXPECT_NE(SaveFitProblem(SaveLibraryKind::Eeprom).find("EEPROM"), std::string::npos);
}

class GameFile : public ::testing::Test {
 protected:
  std::string File(const Bytes& bytes) {
    const fs::path p = scratch_.path / "game.gba";
    // Overwrites game.gba in the scratch folder on each call and returns its path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  ScratchDir scratch_{"pendra_gamefile"};
  RecordingUi ui;
};

TEST_F(GameFile, DescribeLogsTitleCodesAndSaveType) {
  // 3 × 8192 + 10 bytes: three full pieces and a 10-byte tail, which is why the maximum is 3.
  Bytes image = TitledImage("ZELDA", "AZLE01", 3 * 8192 + 10);
  // Everything past the first 0x100 bytes becomes filler, so only inserted bytes can match.
  std::fill(image.begin() + 0x100, image.end(), 0x11);
  struct Case {
    Bytes bytes;
    const char* saveLine;
    int steps;  // progress steps: one per full 8 KiB piece read
  };
  const std::vector<Case> cases = {
      {image, "SAVER TYPE : Battery memory Backup", 3},
      // The reading stops at the signature.
      {With(image, 8192 + 5, {0x55, 0x55, 0x00, 0x0E}), "SAVER TYPE : Flash memory Backup", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveLine);
    ui.log.clear();
    ui.progressEvents = 0;
    ASSERT_TRUE(DescribeGameFile(File(c.bytes), ui));
    EXPECT_EQ(ui.log, (std::vector<std::string>{"NAME : ZELDA", "INFO : AZLE01", c.saveLine}));
    EXPECT_EQ(ui.Progress().Maximum(), 3);
    EXPECT_EQ(ui.Progress().Position(), c.steps);
    // One event sets the range, and each step adds one more.
    EXPECT_EQ(ui.progressEvents, 1 + c.steps);  // the range, then the steps
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(GameFile, ShortFileHeaderReadsAsZeroPastItsEnd) {
  const GameFileScan scan = ScanGameFile(File({0x55, 0x55, 0x00, 0x0E, 'A', 'B', 'C'}), true);
  ASSERT_TRUE(scan.facts) << scan.error;
  // Header bytes past the file's 7 are read as zeros, so the 12-byte title is all NUL, while the
  // signature at offset 0 is still found.
  EXPECT_EQ(scan.facts->title, std::string(12, '\0'));
  EXPECT_EQ(scan.facts->size, 7u);
  EXPECT_TRUE(scan.facts->flashSignature);
}

// A device that never ends is read as far as a cartridge reaches, no further.
TEST_F(GameFile, ScanEndsAtTheCartridgesAddressSpace) {
  // /dev/zero never ends, so the scan must stop by itself, and all-zero bytes hold neither the
  // signature nor a name.
  const GameFileScan scan = ScanGameFile("/dev/zero", true, &ui);
  ASSERT_TRUE(scan.facts) << scan.error;
  EXPECT_FALSE(scan.facts->flashSignature);
  EXPECT_TRUE(scan.facts->libraries.empty());
}

TEST_F(GameFile, UnreadableFilesStopTheDescriptionWithTheReason) {
  for (const std::string& path : {(scratch_.path / "missing.gba").string(), scratch_.path.string()}) {
    SCOPED_TRACE(path);
    ui.boxes.clear();
    EXPECT_FALSE(DescribeGameFile(path, ui));
    EXPECT_TRUE(ui.log.empty());
    ASSERT_EQ(ui.BoxTexts("error").size(), 1u);
    // rfind(…, 0) == 0 checks that the message starts with the path and ": ", for both a missing
    // file and a directory.
    EXPECT_EQ(ui.BoxTexts("error")[0].rfind(path + ": ", 0), 0u) << ui.BoxTexts("error")[0];
  }
}

}  // namespace
}  // namespace pendra::test
