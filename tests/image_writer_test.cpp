#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "flash/Family.h"
#include "flash/WholeImage.h"
#include "rom/ImageWriter.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Port accesses of the bus operations the programming paths are built from.
constexpr std::uint64_t kSetAddress = 15, kSetLowAddress = 12, kWriteWord = 12, kReadWord = 14, kEndCycle = 3;
constexpr std::uint64_t kCommandWrite = kSetAddress + kWriteWord + kEndCycle;  // 30
constexpr std::uint64_t kRead = kSetAddress + kReadWord + kEndCycle;           // 32
constexpr std::uint64_t kLowRead = kSetLowAddress + kReadWord + kEndCycle;     // 29

class ImageWriter : public ::testing::Test {
 protected:
  std::string File(const std::vector<std::uint8_t>& bytes) {
    fs::path p = scratch_.path / fmt::format("image{}.gba", files_.size());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files_.push_back(p);
    return p.string();
  }
  static ChipCodes ChipOf(SessionRig& rig) { return {rig.Card().config.maker, rig.Card().config.device}; }
  ScratchDir scratch_{"pendra_iw"};
  std::vector<fs::path> files_;
};

TEST_F(ImageWriter, EachFamilyProgramsAFileWhereverItStarts) {
  struct Case {
    std::uint8_t maker, device;
    std::uint32_t start;
    std::size_t bytes;
  };
  // The J3 file crosses a 64K-word block (erased as the write reaches it, right
  // after buffer programs); the Toshiba file crosses a 64K-word boundary of
  // the card's address counter.
  const Case cases[] = {{0x89, 0x17, 0xE000, 3 * 16384}, {0x89, 0x16, 0, 16384 + 2},
                        {0x98, 0x95, 0xC000, 2 * 16384 + 7}, {0x1C, 0x20, 0x4000, 16384}};
  for (const auto& c : cases) {
    SessionRig rig(CardOf(16, c.maker, c.device));
    // A card full of old data, so that only erased flash takes the image. The
    // J3 path erases the blocks it reaches at their start; the part of a block
    // before such a boundary (0xE000-0xFFFF here) must come erased, as the
    // multi-game download's own erase leaves it.
    const std::uint32_t oldFrom = c.maker == 0x89 && c.start % 0x10000 ? (c.start | 0xFFFF) + 1 : 0;
    std::mt19937 rng(c.start);
    for (std::size_t i = oldFrom; i < rig.Card().flash.size(); ++i) rig.Card().flash[i] = static_cast<std::uint16_t>(rng() | 1);
    const auto image = GameImage(c.bytes, c.start);
    ASSERT_EQ(WriteImageFile(rig.S(), ChipOf(rig), File(image), static_cast<std::int64_t>(image.size()), c.start), WriteOutcome::Written);
    EXPECT_EQ(CardBytes(rig.Card(), c.start, image.size()), image) << int(c.maker);
    EXPECT_TRUE(rig.S().OperationOk);
    const std::uint32_t blocks = static_cast<std::uint32_t>((c.bytes + 16383) / 16384);
    EXPECT_EQ(rig.ui.Progress().Position(), static_cast<std::int32_t>(blocks) - 1);
    // The old data around the file was erased, not left or overwritten.
    EXPECT_EQ(rig.Card().flash[c.start + blocks * 8192], 0xFFFF) << int(c.maker);
    if (c.start) {
      EXPECT_EQ(rig.Card().flash[c.start - 1], 0xFFFF) << int(c.maker);
    }
    EXPECT_TRUE(rig.NoViolations()) << int(c.maker);
  }
}

TEST_F(ImageWriter, AShortLastBlockIsPaddedWithErasedWordsNotStaleData) {
  SessionRig rig(CardOf(16, 0x89, 0x17));
  rig.S().BlockBuffer.fill(0x1234);  // left over from an earlier transfer
  auto image = GameImage(16385);
  ASSERT_EQ(WriteImageFile(rig.S(), ChipOf(rig), File(image), 16385, 0), WriteOutcome::Written);
  EXPECT_EQ(rig.Card().flash[8192], 0xFF00 | image[16384]);
  for (std::uint32_t w = 8193; w < 16384; ++w) ASSERT_EQ(rig.Card().flash[w], 0xFFFF) << w;
}

TEST_F(ImageWriter, RefusesEmptyFilesAndUnknownChipsBeforeTouchingTheCard) {
  SessionRig rig(CardOf(16, 0x89, 0x17));
  auto before = rig.Accesses();
  EXPECT_EQ(WriteImageFile(rig.S(), ChipOf(rig), File({}), 0, 0), WriteOutcome::Refused);
  EXPECT_EQ(rig.Accesses(), before);
  EXPECT_EQ(rig.ui.BoxTexts("error").size(), 1u);

  // 89:96 is programmed as a whole image, never file by file.
  EXPECT_EQ(WriteImageFile(rig.S(), ChipCodes{0x89, 0x96}, File(GameImage(100)), 100, 0), WriteOutcome::Refused);
  EXPECT_EQ(rig.Accesses(), before);
  EXPECT_FALSE(rig.S().OperationOk);
  EXPECT_EQ(rig.ui.BoxTexts("info"), std::vector<std::string>{"Invaild Card ID for Upload."});

  EXPECT_EQ(WriteImageFile(rig.S(), ChipOf(rig), "/nonexistent/game.gba", 100, 0), WriteOutcome::FileError);
  EXPECT_EQ(rig.Accesses(), before);
}

TEST_F(ImageWriter, TheHeaderIsCheckedOnTheFirstBlockOnly) {
  SessionRig rig(CardOf(16, 0x89, 0x17));
  auto image = GameImage(3 * 16384);
  image[0xBD] ^= 0x01;  // wrong complement
  // The same broken header in the second block must not be looked at.
  std::copy(image.begin(), image.begin() + 192, image.begin() + 16384);
  rig.ui.answers = {Answer::No};
  ASSERT_EQ(WriteImageFile(rig.S(), ChipOf(rig), File(image), static_cast<std::int64_t>(image.size()), 0), WriteOutcome::Written);
  EXPECT_EQ(rig.ui.BoxTexts("ask"), std::vector<std::string>{"Complement check failed, fix it?"});
  EXPECT_EQ(CardBytes(rig.Card(), 0, image.size()), image);  // answered No: left as it was
}

// With a slow port every chip operation is over by the next access, so the
// traffic has no extra status polls and can be counted exactly.
TEST_F(ImageWriter, PerWordPortTrafficIsWhatEachFamilyPrescribes) {
  constexpr std::uint32_t kSlowPort = 1'000'000'000;  // 1 s per access: longer than any erase
  constexpr std::uint64_t kWords = 8192;
  const auto image = GameImage(16384);
  const std::uint64_t readChipId = kCommandWrite + 2 * kRead + 3 * kCommandWrite + 2 * kRead + 3 * kCommandWrite;
  struct Case {
    std::uint8_t maker, device;
    std::uint64_t perUnit, unitWords, overhead;
  };
  const Case cases[] = {
      // J3: per 16 words E8 and its status read, the count, the data, the confirm.
      {0x89, 0x17, kCommandWrite + kLowRead + (kSetLowAddress + kWriteWord + kEndCycle) + kSetLowAddress + 16 * kWriteWord + kWriteWord + kEndCycle,
       16, kRead + kCommandWrite},
      // Mitsubishi: per 128-word page the command, the data and one status read.
      {0x1C, 0x20, kCommandWrite + kSetLowAddress + 128 * kWriteWord + kEndCycle + kLowRead, 128,
       kCommandWrite + (kSetAddress + 3 * kWriteWord + kEndCycle) + kCommandWrite + kRead + 2 * kCommandWrite},
      // Toshiba (no erase): per word the program command and the data in one group.
      {0x98, 0x95, kSetAddress + 2 * kWriteWord + kEndCycle, 1,
       readChipId + 3 * kCommandWrite + (kSetAddress + 2 * kWriteWord + kEndCycle) + 3 * kCommandWrite},
  };
  for (const auto& c : cases) {
    SessionRig rig(CardOf(16, c.maker, c.device), kSlowPort);
    rig.options.toshibaAutoErase = false;
    auto before = rig.Accesses();
    ASSERT_EQ(WriteImageFile(rig.S(), ChipOf(rig), File(image), 16384, 0x1000), WriteOutcome::Written);
    EXPECT_EQ(rig.Accesses() - before, c.overhead + kWords / c.unitWords * c.perUnit) << int(c.maker);
    EXPECT_TRUE(rig.NoViolations());
  }
  // B3 and ST: the setup, the address, the data and one status read per word.
  for (std::uint8_t device : {0x96, 0xBA}) {
    const std::uint8_t maker = device == 0x96 ? 0x89 : 0x20;
    SessionRig rig(CardOf(16, maker, device), kSlowPort);
    RomImage rom{image};
    auto p = FlashFamilyOf({maker, device}).ImageProgrammer(rig.S(), rom);
    ASSERT_TRUE(p);
    auto before = rig.Accesses();
    ASSERT_EQ(p->ProgramImage(), 0);
    const std::uint64_t eraseOne = maker == 0x20 ? 2 * (kWriteWord + kSetAddress + kWriteWord + kEndCycle + kRead)
                                                 : kSetAddress + 2 * kWriteWord + kEndCycle + kRead;
    // A clear-status group starts the pass and a read-array group ends it.
    EXPECT_EQ(rig.Accesses() - before,
              kCommandWrite + 8 * eraseOne + kWords * (kWriteWord + kSetAddress + kWriteWord + kEndCycle + kRead) +
                  kCommandWrite)
        << int(device);
    EXPECT_TRUE(rig.NoViolations());
  }
}

}  // namespace
}  // namespace pendra::test
