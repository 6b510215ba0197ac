// The download command: one image, a set of games behind the menu program,
// or the whole set on the whole-image chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "card/Download.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

constexpr std::int64_t MiB = 1 << 20;

// Each game's slot starts at word 0x4000 plus 0x200000 words per index. That is byte 0x8000 for
// the first slot and then one slot every 4 MiB, leaving the space in front for the menu.
TEST(SlotLayout, TheLengthRuleAndTheSlotsLimits) {
  struct Case {
    std::vector<std::int64_t> sizes;
    std::vector<std::int64_t> written;
    const char* problem;  // nullptr: the layout fits
  };
  // The expected writeBytes are not always the file sizes. For example, a 4 MiB last game is
  // planned at 0x3F8000 bytes, 0x8000 short of its size.
  const Case cases[] = {
      {{MiB, MiB}, {MiB, MiB}, nullptr},
      {{4 * MiB, 4 * MiB, 4 * MiB, 4 * MiB}, {4 * MiB, 4 * MiB, 4 * MiB, 0x3F8000}, nullptr},
      {{MiB, 4 * MiB}, {MiB, 4 * MiB - 0x8000}, nullptr},
      // Past its slot: into the next game, which would then be written over it.
      {{9 * MiB, MiB}, {9 * MiB - 0x8000, MiB}, "run into the next game's slot at byte 0x408000"},
      {{5 * MiB, MiB}, {5 * MiB, MiB}, "run into the next game's slot"},
      // The last slot ends with the address space.
      {{MiB, MiB, MiB, 21 * MiB}, {MiB, MiB, MiB, 21 * MiB - 0x8000}, "32 MiB address space"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) files.push_back(fmt::format("game{}.gba", i));
    const auto layout = SlotLayout(files, c.sizes);
    ASSERT_EQ(layout.size(), c.sizes.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
      EXPECT_EQ(layout[i].start, 0x4000u + i * 0x200000u);
      EXPECT_EQ(layout[i].writeBytes, c.written[i]) << i;
    }
    // With -1 as the card size, only the slots' own limits are reported. For example, a 9 MiB
    // first game starting at byte 0x8000 runs past byte 0x408000, where the second slot begins.
    const std::string problem = LayoutProblem(layout, -1);
    if (c.problem) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("game"), std::string::npos) << problem;
    } else {
      EXPECT_EQ(problem, "");
    }
  }
  // A card smaller than the layout.
  EXPECT_NE(LayoutProblem(SlotLayout({"a.gba", "b.gba"}, {MiB, MiB}), 32), "");
  // At 32 Mbit (4 MiB) even the second slot's start at byte 0x408000 lies beyond the card. A 4 MiB
  // second game is planned to end at 0x408000 + 0x3F8000 = 8 MiB, which exactly fits 64 Mbit.
  EXPECT_NE(LayoutProblem(SlotLayout({"a.gba", "b.gba"}, {MiB, 4 * MiB}), 32).find("larger than the card"),
            std::string::npos);
  EXPECT_EQ(LayoutProblem(SlotLayout({"a.gba", "b.gba"}, {MiB, 4 * MiB}), 64), "");
}

class DownloadSet : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = scratch_.path / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // A menu program of its own: any image whose title carries the menu's name.
  std::string Menu() {
    // Takes a 32 KiB image, puts the eight title bytes into its header, recomputes the complement
    // and copies the header words back into the image's first bytes, low byte first.
    auto image = GameImage(0x8000, 99);
    auto header = HeaderWords(image);
    const char title[] = "RAZOZUDI";
    for (std::size_t i = 0; i < 8; ++i) SetHeaderByte(header, hdr::kTitle + i, static_cast<std::uint8_t>(title[i]));
    // The title lies inside the bytes the complement checks, so the complement is recomputed after
    // the title is set.
    FixComplement(header);
    for (std::size_t i = 0; i < kHeaderWords; ++i) {
      image[2 * i] = static_cast<std::uint8_t>(header[i]);
      image[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
    }
    return File("menu.gba", image);
  }
  static void FillOld(sim::VirtualCard& card) {
    std::mt19937 rng(5);
    // Seeded with 5, so every run fills the same pseudo-random old data, with the low bit of each
    // word set.
    for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng() | 1);
  }

  ScratchDir scratch_{"pendra_download"};
};

TEST_F(DownloadSet, FourGamesGoToTheirSlotsOnACardFullOfOldDataOnEveryFileByFileFamily) {
  std::vector<std::vector<std::uint8_t>> games;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    games.push_back(GameImage(0x6000 + 0x2000 * i, 10 + i));
    files.push_back(File(fmt::format("game{}.gba", i), games.back()));
  }
  const std::string menu = Menu();
  // The four file-by-file chip kinds. Fast read is used only for maker 0x98.
  for (auto [maker, device] : {std::pair{0x89, 0x17}, {0x89, 0x16}, {0x98, 0x95}, {0x1C, 0x20}}) {
    const std::string label = fmt::format("{:02X}:{:02X}", maker, device);
    SessionRig rig(CardOf(128, static_cast<std::uint8_t>(maker), static_cast<std::uint8_t>(device)));
    FillOld(rig.Card());
    const DownloadResult r =
        Download(rig.S(), {.files = files, .menuPath = menu, .verify = true, .fastRead = maker == 0x98});
    ASSERT_EQ(r.outcome, WriteOutcome::Written) << label;
    EXPECT_EQ(rig.ui.log.back(), "Download Completed.") << label;
    // Five verified lines means one for the menu and one for each of the four games.
    EXPECT_EQ(std::count_if(rig.ui.log.begin(), rig.ui.log.end(),
                            [](const std::string& line) { return line.rfind("Verified: ", 0) == 0; }),
              5)
        << label;
    EXPECT_EQ(rig.ui.log.front(), "Download Menu File: " + menu) << label;
    std::ifstream in(menu, std::ios::binary);
    std::vector<std::uint8_t> menuBytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(CardBytes(rig.Card(), 0, menuBytes.size()), menuBytes) << label;
    for (int i = 0; i < 4; ++i) {
      // slot is a word address, so game i starts at byte 2 × slot on the card.
      const std::uint32_t slot = 0x4000 + 0x200000 * static_cast<std::uint32_t>(i);
      EXPECT_EQ(CardBytes(rig.Card(), slot, games[i].size()), games[i]) << label << " slot " << i;
      // Behind the file its last block's padding: erased, not old data.
      EXPECT_EQ(rig.Card().flash[slot + games[i].size() / 2], 0xFFFF) << label << " slot " << i;
    }
    EXPECT_TRUE(rig.NoViolations()) << label;
  }
}

TEST_F(DownloadSet, VerificationComparesTheWordsAsProgrammedAndFailsOnADifference) {
  // A broken logo is repaired on the card: the comparison takes the header as
  // programmed, and the file's odd tail with its padding.
  auto image = GameImage(0x4001, 6);
  // Flipping byte 0x10 breaks the logo. The single Yes answer lets the write go on with the header
  // repaired on the card.
  image[0x10] ^= 0xFF;
  const std::string file = File("repaired.gba", image);
  {
    SessionRig rig(CardOf(16, 0x89, 0x17));
    rig.ui.answers = {Answer::Yes};
    EXPECT_EQ(Download(rig.S(), {.files = {file}, .verify = true}).outcome, WriteOutcome::Written);
    EXPECT_EQ(rig.ui.log.back(), "Download Completed.");
  }
  // A word that changes after it was programmed is found at its card address.
  SessionRig rig(CardOf(16, 0x98, 0x95));
  rig.ui.answers = {Answer::Yes};
  bool planted = false;
  // This callback never asks to stop. It only flips one bit in each byte of word 0x1234, once,
  // after that word has been programmed, so verification must report card address 001234.
  rig.ui.stopWhen = [&] {
    if (!planted && rig.Card().flash[0x1234] != 0xFFFF) {
      rig.Card().flash[0x1234] ^= 0x0101;
      planted = true;
    }
    return false;
  };
  // A verification difference fails the download, and the log ends with the stopped line.
  EXPECT_EQ(Download(rig.S(), {.files = {file}, .verify = true}).outcome, WriteOutcome::Failed);
  const auto& log = rig.ui.log;
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Error : 001234 ", 0) == 0; }),
            log.end());
  EXPECT_EQ(log.back(), "Download Stopped.");
}

TEST_F(DownloadSet, TheWholeImageChipsTakeTheSetBackToBack) {
  const auto a = GameImage(0x5001, 1), b = GameImage(0x3000, 2);
  const std::vector<std::string> files{File("a.gba", a), File("b.gba", b)};
  const std::string menu = Menu();
  // A whole-image chip takes the menu and the files back to back from word 0, with no slots. With
  // the 0x8000-byte menu and a 0x5001-byte a, b starts at byte 0xD001.
  SessionRig rig(CardOf(16, 0x20, 0xBA));
  FillOld(rig.Card());
  const DownloadResult r = Download(rig.S(), {.files = files, .menuPath = menu, .verify = true});
  ASSERT_EQ(r.outcome, WriteOutcome::Written);
  EXPECT_EQ(rig.ui.log.back(), "Download finish.");
  std::vector<std::uint8_t> expected;
  std::ifstream in(menu, std::ios::binary);
  expected.assign(std::istreambuf_iterator<char>(in), {});
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(CardBytes(rig.Card(), 0, expected.size()), expected);
  EXPECT_TRUE(rig.NoViolations());
}

TEST_F(DownloadSet, WhatCannotBeDoneIsRefusedBeforeAnythingIsWritten) {
  const std::string game = File("game.gba", GameImage(0x4000));
  const std::string big = File("big.gba", GameImage(5 << 20));
  const std::string menu = Menu();
  struct Case {
    std::vector<std::string> files;
    std::string menu;
    const char* words;
    const char* kind;
  };
  // The cases are: five games where four is the limit, reported as information; a missing game
  // file; a missing menu file; and a 5 MiB first game that runs into the second slot.
  const Case cases[] = {
      {{game, game, game, game, game}, menu, "More than 4 files select, 128M card is allowed", "info"},
      {{game, (scratch_.path / "missing.gba").string()}, menu, "missing.gba", "error"},
      {{game, game}, (scratch_.path / "VEZARA4.GBA").string(), "VEZARA4.GBA", "error"},
      {{big, game}, menu, "run into the next game's slot", "error"},
  };
  for (const auto& c : cases) {
    SessionRig rig(CardOf(128));
    FillOld(rig.Card());
    // A copy of the old flash, compared afterwards to show the refusal wrote nothing.
    const auto before = rig.Card().flash;
    const DownloadResult r = Download(rig.S(), {.files = c.files, .menuPath = c.menu});
    EXPECT_EQ(r.outcome, WriteOutcome::Refused) << c.words;
    ASSERT_EQ(rig.ui.BoxTexts(c.kind).size(), 1u) << c.words;
    EXPECT_NE(rig.ui.BoxTexts(c.kind)[0].find(c.words), std::string::npos) << rig.ui.BoxTexts(c.kind)[0];
    EXPECT_TRUE(rig.Card().flash == before) << c.words;
    // OperationOk must stay false after a refusal.
    EXPECT_FALSE(rig.S().OperationOk);
  }
}

}  // namespace
}  // namespace pendra::test
