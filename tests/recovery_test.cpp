// Writes that do not finish: a failed step, an unreadable file, a stop. Each
// must end with the chip reading data again, OperationOk cleared, and nothing
// the real chip would refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "card/Download.h"
#include "card/Erase.h"
#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/WholeImage.h"
#include "rom/ImageWriter.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

class Recovery : public ::testing::Test {
 protected:
  std::string File(const std::vector<std::uint8_t>& bytes) {
    const fs::path p = scratch_.path / fmt::format("image{}.gba", files_++);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // The chip reads data: a word read through the bus is the card's own word,
  // and the autoselect sequence (a command the chip only takes while reading
  // data) identifies it without a violation.
  static void ExpectReadingData(SessionRig& rig, const char* label) {
    for (std::uint32_t a : {0u, 0x1234u, 0x8000u}) EXPECT_EQ(rig.bus->ReadAt(a), rig.Card().flash[a]) << label << " @" << a;
    const auto& c = rig.Card().config;
    EXPECT_EQ(ReadChipId(*rig.bus, rig.options), (ChipCodes{c.maker, c.device})) << label;
    EXPECT_TRUE(rig.NoViolations()) << label;
  }

  ScratchDir scratch_{"pendra_recovery"};
  int files_ = 0;
};

TEST_F(Recovery, AStoppedDownloadLeavesEveryFamilyReadingData) {
  // J3: stops between blocks; Toshiba: inside unlock-bypass mode; B3/ST: in the
  // middle of the whole-image pass. The user asks as soon as data is on the card.
  const std::pair<std::uint8_t, std::uint8_t> chips[] = {{0x89, 0x17}, {0x98, 0x95}, {0x1C, 0x20}, {0x89, 0x96}, {0x20, 0xBA}};
  const auto image = GameImage(0x20000, 4);
  const std::string file = File(image);
  for (const auto& [maker, device] : chips) {
    const std::string label = fmt::format("{:02X}:{:02X}", maker, device);
    SessionRig rig(CardOf(16, maker, device));
    rig.ui.stopWhen = [&] { return rig.Card().flash[0x10] != 0xFFFF; };
    rig.options.toshibaAutoErase = false;  // the card is blank; no need to wait for an erase
    const DownloadResult r = Download(rig.S(), {.files = {file}});
    EXPECT_EQ(r.outcome, WriteOutcome::Stopped) << label;
    EXPECT_FALSE(rig.S().OperationOk) << label;
    EXPECT_EQ(rig.ui.log.back(), "Download Stopped.") << label;
    EXPECT_TRUE(rig.ui.BoxTexts("error").empty()) << label;
    // Something was written, not all of it.
    EXPECT_EQ(rig.Card().flash[0x10], image[0x20] | image[0x21] << 8) << label;
    EXPECT_EQ(rig.Card().flash[0xFFFF], 0xFFFF) << label;
    rig.ui.stopWhen = nullptr;
    ExpectReadingData(rig, label.c_str());
  }
  // Stopped before the first block: identification left the J3 89:17 showing
  // its codes, which the stop must not leave behind.
  SessionRig early(CardOf(16, 0x89, 0x17));
  early.ui.stopWhen = [] { return true; };
  EXPECT_EQ(Download(early.S(), {.files = {file}}).outcome, WriteOutcome::Stopped);
  early.ui.stopWhen = nullptr;
  ExpectReadingData(early, "stopped at once");
}

TEST_F(Recovery, AFileThatCannotBeReadMidWriteLeavesTheChipReadingData) {
  // A directory opens but cannot be read: the write fails at its first block,
  // after the family's preparation (the Toshiba's unlock-bypass entry).
  for (auto [maker, device] : {std::pair{0x98, 0x95}, {0x89, 0x17}, {0x1C, 0x20}}) {
    SessionRig rig(CardOf(16, static_cast<std::uint8_t>(maker), static_cast<std::uint8_t>(device)));
    rig.S().OperationOk = true;
    EXPECT_EQ(WriteImageFile(rig.S(), {rig.Card().config.maker, rig.Card().config.device}, scratch_.path.string(), 0x8000, 0),
              WriteOutcome::FileError);
    EXPECT_FALSE(rig.S().OperationOk);
    EXPECT_EQ(rig.ui.BoxTexts("error").size(), 1u);
    ExpectReadingData(rig, "file error");
  }
}

TEST_F(Recovery, EveryFailedOutcomeClearsOperationOk) {
  struct Case {
    std::uint8_t maker, device;
    sim::Fault fault;
    std::size_t bytes;
    WriteOutcome outcome;
  };
  const Case cases[] = {{0x89, 0x17, sim::Fault::NeverReady, 0x4000, WriteOutcome::Failed},
                        {0x1C, 0x20, sim::Fault::EraseFails, 0x4000, WriteOutcome::Failed},
                        {0x89, 0x17, sim::Fault::None, 0, WriteOutcome::Refused},
                        {0x12, 0x34, sim::Fault::None, 0x4000, WriteOutcome::Refused},
                        {0x89, 0x17, sim::Fault::None, 0x4000, WriteOutcome::Written}};
  for (const auto& c : cases) {
    sim::CardConfig config = CardOf(16, c.maker, c.device);
    config.fault = c.fault;
    SessionRig rig(config);
    rig.S().OperationOk = c.outcome != WriteOutcome::Written;  // the opposite of what must come out
    const std::string file = File(GameImage(c.bytes));
    EXPECT_EQ(WriteImageFile(rig.S(), {c.maker, c.device}, file, static_cast<std::int64_t>(c.bytes), 0), c.outcome);
    EXPECT_EQ(rig.S().OperationOk, c.outcome == WriteOutcome::Written) << static_cast<int>(c.outcome);
  }
}

TEST_F(Recovery, AChipErrorLeftByAnEarlierStepDoesNotFailTheNextWholeImagePass) {
  for (std::uint8_t maker : {0x89, 0x20}) {
    sim::CardConfig config = CardOf(16, maker, maker == 0x89 ? 0x96 : 0xBA);
    config.fault = sim::Fault::EraseFails;
    config.faultAddress = 0x10000;
    SessionRig rig(config);
    // A failed erase leaves the error bits in the status register.
    if (maker == 0x20) {
      rig.bus->WriteWord(0x60);
      rig.bus->CommandWrite(0x10000, 0xD0);
      rig.bus->ReadAt(0x10000);
    }
    rig.bus->SetAddress(0x10000);
    rig.bus->WriteWord(0x20);
    rig.bus->WriteWord(0xD0);
    rig.bus->EndCycle();
    rig.S().Clock().SleepMs(2000);
    ASSERT_NE(rig.bus->ReadAt(0x10000) & 0x20, 0) << "the erase should have failed";

    const RomImage image{GameImage(0x8000)};
    auto programmer = FlashFamilyOf({maker, config.device}).ImageProgrammer(rig.S(), image);
    EXPECT_EQ(programmer->ProgramImage(), WholeImageProgrammer::kDone) << int(maker);
    EXPECT_EQ(CardBytes(rig.Card(), 0, image.Length()), image.data);
    EXPECT_TRUE(rig.NoViolations());
  }
}

TEST_F(Recovery, AFailedOrStoppedEraseLeavesTheChipReadingData) {
  struct Case {
    std::uint8_t maker, device;
    sim::Fault fault;
    int stopAfter;
    EraseOutcome outcome;
  };
  const Case cases[] = {{0x89, 0x17, sim::Fault::EraseFails, -1, EraseOutcome::Failed},
                        {0x1C, 0x20, sim::Fault::EraseFails, -1, EraseOutcome::Failed},
                        {0x98, 0x95, sim::Fault::EraseFails, -1, EraseOutcome::Failed},
                        {0x89, 0x17, sim::Fault::None, 1, EraseOutcome::Stopped}};
  for (const auto& c : cases) {
    sim::CardConfig config = CardOf(16, c.maker, c.device);
    config.fault = c.fault;
    SessionRig rig(config);
    rig.ui.answers = {Answer::Yes};
    rig.ui.stopAfterProgress = c.stopAfter;
    EXPECT_EQ(EraseCard(rig.S()), c.outcome);
    EXPECT_FALSE(rig.S().OperationOk);
    rig.ui.stopAfterProgress = -1;
    ExpectReadingData(rig, "erase");
  }
}

}  // namespace
}  // namespace pendra::test
