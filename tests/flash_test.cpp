/*
 * Exercises chip identification, the whole-image programmer and the erase routines against a
 * simulated card held by a SessionRig, and checks what ends up in the card's flash words, the
 * progress bar and boxes the UI recorded, and that the rig reports no violations. Each case builds
 * its own rig, so card contents, UI records and the access counter start fresh. ProgrammerFor
 * picks the programmer from the chip family that matches the card's maker and device codes.
 * Program wires that programmer's progress to the UI and reports a failure the way the
 * application's own path would.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "SessionRig.h"
#include "card/Erase.h"
#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/IntelStyle.h"
#include "flash/WholeImage.h"

namespace pendra::test {
namespace {

// One identification case: the codes the simulated card answers with, and the exact chip line the
// UI must then show.
struct ChipCase {
  std::uint8_t maker, device;
  const char* line;
};

TEST(ChipId, EveryModelledChipIsIdentifiedWithItsLine) {
  // Beyond the modelled chips, the last rows pin the fallback texts for codes outside the known
  // list, leading blank included.
  const ChipCase cases[] = {
      {0x89, 0x17, "Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x17)"},
      {0x89, 0x16, "Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x16)"},
      {0x89, 0x96, "Inter 28FXXXB3TC    (Signature: 0x89  ID: 0x96)"},
      {0x20, 0xBA, "ST M28WXXXCT    (Signature: 0x20  ID: 0xBA)"},
      {0x20, 0xBB, "ST M28WXXXCB    (Signature: 0x20  ID: 0xBB)"},
      {0x20, 0xBC, "ST M28WXXXBT    (Signature: 0x20  ID: 0xBC)"},
      {0x98, 0x95, "Unknow    (Signature: 0x98  ID: 0x95)"},
      {0x1C, 0x20, "Unknow    (Signature: 0x1C  ID: 0x20)"},
      {0x20, 0x55, "    (Signature: 0x20  ID: 0x55)"},
      {0x89, 0x0A, " Inter unknow chip    (Signature: 0x89  ID: 0x0A)"},
  };
  for (const auto& c : cases) {
    // Words 0..3 get 0x1234..0x1237, so a read of word 2 after identification returns 0x1236 only
    // if the chip is back to giving array data rather than ID output.
    SessionRig rig(CardOf(16, c.maker, c.device));
    for (std::uint32_t i = 0; i < 4; ++i) rig.Card().flash[i] = static_cast<std::uint16_t>(0x1234 + i);
    // IdentifyChip both returns the codes and writes the chip line to the UI, so both are checked.
    ChipCodes codes = IdentifyChip(*rig.bus, rig.options, rig.ui);
    EXPECT_EQ(codes, (ChipCodes{c.maker, c.device}));
    EXPECT_EQ(rig.ui.ChipLine(), c.line);
    EXPECT_TRUE(rig.NoViolations()) << c.line;
    // Every chip but the J3 89:17 is back in read-array mode.
    if (!(c.maker == 0x89 && c.device == 0x17)) {
      // The J3 with 0x17 is left out because it is identified with the single Intel command and no
      // autoselect exit (see the traffic test below).
      EXPECT_EQ(rig.bus->ReadAt(2), 0x1236) << c.line;
    }
  }
}

TEST(ChipId, OnlyTheJ3With17SkipsTheAutoselectSequence) {
  // Counts only ReadChipId's bus accesses by taking the counter before and after, so the rig's own
  // setup traffic drops out.
  auto traffic = [](std::uint8_t device) {
    SessionRig rig(CardOf(16, 0x89, device));
    auto before = rig.Accesses();
    ReadChipId(*rig.bus, rig.options);
    return rig.Accesses() - before;
  };
  // A command write group costs 30 accesses, a read group 32. Intel identify:
  // one write and two reads; autoselect and its exit: six writes and two reads more.
  EXPECT_EQ(traffic(0x17), 30u + 2 * 32);
  // 7 × 30 + 4 × 32 = 338: the Intel identify's one write and two reads plus autoselect's six
  // writes and two reads.
  EXPECT_EQ(traffic(0x16), 7u * 30 + 4 * 32);
}

TEST(ChipId, ForcedChoiceSendsNothingAndNoCardShowsUnknow) {
  SessionRig rig(CardOf(16));
  rig.options.forceChip = true;
  rig.options.chipChoice = ChipChoice::Toshiba;
  rig.options.shortWe = false;
  auto before = rig.Accesses();
  IdentifyChip(*rig.bus, rig.options, rig.ui);
  // A forced choice must not touch the bus, so the access counter has to stay where it was.
  EXPECT_EQ(rig.Accesses(), before);
  EXPECT_EQ(rig.ui.ChipLine(), "Unknow    (Signature: 0x98  ID: 0x95)");

  sim::CardConfig unavailable = CardOf(16);
  unavailable.state = sim::CardState::Unavailable;
  SessionRig none(unavailable);
  // With the card unavailable, the line holds only the fallback word and no codes.
  IdentifyChip(*none.bus, none.options, none.ui);
  EXPECT_EQ(none.ui.ChipLine(), "Unknow");
}

RomImage ImageOf(std::size_t bytes) { return RomImage{GameImage(bytes)}; }

// The whole-image pass of the card's chip family.
std::unique_ptr<WholeImageProgrammer> ProgrammerFor(SessionRig& rig, const RomImage& image) {
  const auto& config = rig.Card().config;
  // ImageProgrammer can return null for a family without a whole-image pass; Program turns that
  // into result 1.
  return FlashFamilyOf({config.maker, config.device}).ImageProgrammer(rig.S(), image);
}

int Program(SessionRig& rig, const RomImage& image) {
  auto p = ProgrammerFor(rig, image);
  if (!p) return 1;
  // Each progress event steps the UI bar, whose Maximum the tests then read back.
  p->OnProgress = [&] { rig.ui.StepProgress(); };
  int result = p->ProgramImage();
  // The failure is reported only when the pass returns nonzero and also recorded a Failure.
  if (result != 0 && p->Failure()) ReportFailure(rig.ui, *p->Failure());
  return result;
}

TEST(WholeImage, ProgramsTheImageFromWordZeroOnBothFamilies) {
  struct Case {
    std::uint8_t maker, device;
    std::size_t bytes;
    int progressMax;
  };
  // 0x18000: three 32 KiB blocks; 0x5000: one short block; 0x1C001: three blocks and an odd tail.
  const Case cases[] = {{0x89, 0x96, 0x18000, 24}, {0x20, 0xBA, 0x18000, 24}, {0x20, 0xBC, 0x5000, 5},
                        {0x89, 0x96, 0x1C001, 28}};
  for (const auto& c : cases) {
    SessionRig rig(CardOf(16, c.maker, c.device));
    // Zeroed words are as far from erased as possible, so a correct image proves each block was
    // erased before it was programmed.
    std::fill(rig.Card().flash.begin(), rig.Card().flash.end(), 0x0000);  // far from erased
    RomImage image = ImageOf(c.bytes);
    int result = Program(rig, image);
    ASSERT_EQ(result, 0) << c.bytes;
    auto expected = image.data;
    // An odd-length image is padded with 0xFF to a whole 16-bit word: 0x1C001 bytes compare as
    // 0x1C002.
    if (expected.size() % 2) expected.push_back(0xFF);
    EXPECT_EQ(CardBytes(rig.Card(), 0, expected.size()), expected) << c.bytes;
    // The maximum follows bytes / 0x1000 rounded down in these cases: 0x18000 gives 24, 0x5000
    // gives 5, 0x1C001 gives 28.
    EXPECT_EQ(rig.ui.Progress().Maximum(), c.progressMax) << c.bytes;
    // The label ends at the padded length in eight hex digits, e.g. 0x18000 shows as 00018000.
    EXPECT_EQ(rig.ui.AddressLabel(), fmt::format("{:08X}", expected.size())) << c.bytes;
    EXPECT_TRUE(rig.NoViolations()) << c.bytes;
  }
}

TEST(WholeImage, ErasesParameterBlocksAtBothEndsOfEachDie) {
  using P = WholeImageProgrammer;
  const std::vector<std::uint32_t> params0 = {0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
  // A pass starting at 0 erases eight 0x1000-spaced parameter blocks, 0 through 0x7000.
  EXPECT_EQ(P::EraseAddresses(0), params0);
  // 0x4000 lies inside the parameter area already erased from 0, so it erases nothing.
  EXPECT_TRUE(P::EraseAddresses(0x4000).empty());
  EXPECT_EQ(P::EraseAddresses(0x8000), std::vector<std::uint32_t>{0x8000});
  // The top of the first die again splits into eight parameter blocks, the last at 0x1FF000.
  EXPECT_EQ(P::EraseAddresses(0x1F8000).size(), 8u);
  EXPECT_EQ(P::EraseAddresses(0x1F8000)[7], 0x1FF000u);
  // 0x200000 begins the second die, whose bottom parameter blocks come back to eight, while
  // 0x208000 is a single main block again.
  EXPECT_EQ(P::EraseAddresses(0x200000).size(), 8u);
  EXPECT_EQ(P::EraseAddresses(0x208000), std::vector<std::uint32_t>{0x208000});
}

TEST(WholeImage, AChipThatNeverBecomesReadyStopsThePassAtTheFirstErase) {
  sim::CardConfig c = CardOf(16, 0x89, 0x96);
  c.fault = sim::Fault::NeverReady;
  SessionRig rig(c);
  RomImage image = ImageOf(0x8000);
  auto p = ProgrammerFor(rig, image);
  ASSERT_TRUE(p);
  // With NeverReady the pass stops at its first erase and records the operation and address of the
  // failure.
  EXPECT_EQ(p->ProgramImage(), WholeImageProgrammer::kTimedOut);
  ASSERT_TRUE(p->Failure());
  EXPECT_EQ(p->Failure()->operation, "block erase");
  EXPECT_EQ(p->Failure()->address, 0u);
  // The poll kept going for the whole time limit, not just for its 10 001 reads.
  EXPECT_GE(rig.writer->Time().NowNs(), limit::kBlockErase);
  EXPECT_EQ(rig.Card().flash[0], 0xFFFF);  // nothing was programmed
}

TEST(WholeImage, AnEraseTheChipReportsAsFailedIsNotTakenForSuccess) {
  sim::CardConfig c = CardOf(16, 0x20, 0xBA);
  c.fault = sim::Fault::EraseFails;
  c.faultAddress = 0;
  SessionRig rig(c);
  RomImage image = ImageOf(0x8000);
  // A failed status from the chip yields kChipError rather than a timeout, and Program shows
  // exactly one error box naming the operation.
  EXPECT_EQ(Program(rig, image), WholeImageProgrammer::kChipError);
  ASSERT_EQ(rig.ui.BoxTexts("error").size(), 1u);
  EXPECT_NE(rig.ui.BoxTexts("error")[0].find("block erase"), std::string::npos);
}

// A card full of varied data, so erased blocks stand out.
void FillPattern(sim::VirtualCard& card) {
  // A fixed seed makes the pattern repeat on every run, and | 1 keeps every word nonzero.
  std::mt19937 rng(3);
  for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng() | 1);
}

bool Erased(const sim::VirtualCard& card, std::uint32_t from, std::uint32_t words) {
  // Checks that the words [from, from + words) are all 0xFFFF; the caller keeps the range inside
  // flash.
  return std::all_of(card.flash.begin() + from, card.flash.begin() + from + words, [](auto w) { return w == 0xFFFF; });
}

TEST(EraseCommand, ErasesWhatEachFamilyErasesAndSaysSo) {
  struct Case {
    std::uint8_t maker, device;
    bool wholeChip;
    const char* label;
  };
  // A nullptr label skips the progress-label check for that family.
  const Case cases[] = {{0x89, 0x17, false, "0%   "}, {0x89, 0x16, false, "0%   "},
                        {0x1C, 0x20, true, "33%  "}, {0x98, 0x95, true, nullptr}};
  for (const auto& c : cases) {
    SessionRig rig(CardOf(128, c.maker, c.device));
    FillPattern(rig.Card());
    // Queues the Yes that answers the warning box.
    rig.ui.answers = {Answer::Yes};
    EXPECT_EQ(EraseCard(rig.S()), EraseOutcome::Erased);
    if (c.wholeChip) {
      EXPECT_TRUE(Erased(rig.Card(), 0, rig.Card().config.Words()));
    } else {
      // Block-erasing families clear the 0x10000-word blocks at these four addresses, and the
      // block at 0x20000 must survive.
      for (std::uint32_t b : {0x0u, 0x10000u, 0x400000u, 0x410000u}) EXPECT_TRUE(Erased(rig.Card(), b, 0x10000)) << b;
      EXPECT_FALSE(Erased(rig.Card(), 0x20000, 0x10000));
    }
    if (c.label) {
      EXPECT_EQ(rig.ui.Progress().Label(), c.label);
    }
    EXPECT_EQ(rig.ui.BoxTexts("info"), std::vector<std::string>{"Kelvo Card erase complete."});
    ASSERT_FALSE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.ui.boxes[0].title, "WARNING!");
    // The first box is the warning, and its default answer is No.
    EXPECT_EQ(rig.ui.boxes[0].defaultAnswer, Answer::No);
    EXPECT_TRUE(rig.NoViolations());
  }
}

TEST(EraseCommand, DeclinedOrUnknownCardsAreLeftAlone) {
  SessionRig declined(CardOf(16));
  declined.ui.answers = {Answer::No};
  auto before = declined.Accesses();
  EXPECT_EQ(EraseCard(declined.S()), EraseOutcome::Declined);
  // Declining the warning must leave the bus untouched.
  EXPECT_EQ(declined.Accesses(), before);

  SessionRig unknown(CardOf(16, 0x89, 0x96));
  FillPattern(unknown.Card());
  auto card = unknown.Card().flash;
  unknown.ui.answers = {Answer::Yes};
  // A chip with no erase routine is refused after Yes: OperationOk goes false, one info box
  // explains it, and flash is unchanged.
  EXPECT_EQ(EraseCard(unknown.S()), EraseOutcome::Refused);
  EXPECT_FALSE(unknown.S().OperationOk);
  EXPECT_EQ(unknown.ui.BoxTexts("info"), std::vector<std::string>{"Invaild Card ID for Upload."});
  EXPECT_EQ(unknown.Card().flash, card);
}

TEST(EraseCommand, AFaultyChipEndsWithAnErrorInsteadOfCompletion) {
  struct Case {
    std::uint8_t maker, device;
    sim::Fault fault;
    const char* words;
  };
  const Case cases[] = {{0x89, 0x17, sim::Fault::NeverReady, "Time-out"},
                        {0x89, 0x17, sim::Fault::EraseFails, "failed block erase"},
                        {0x1C, 0x20, sim::Fault::EraseFails, "failed chip erase"},
                        {0x98, 0x95, sim::Fault::EraseFails, "failed chip erase"}};
  for (const auto& c : cases) {
    sim::CardConfig config = CardOf(16, c.maker, c.device);
    config.fault = c.fault;
    SessionRig rig(config);
    rig.ui.answers = {Answer::Yes};
    EXPECT_EQ(EraseCard(rig.S()), EraseOutcome::Failed) << c.words;
    ASSERT_EQ(rig.ui.BoxTexts("error").size(), 1u) << c.words;
    // The error box text must contain the case's words, and no completion info box may follow.
    EXPECT_NE(rig.ui.BoxTexts("error")[0].find(c.words), std::string::npos) << rig.ui.BoxTexts("error")[0];
    EXPECT_TRUE(rig.ui.BoxTexts("info").empty());
    EXPECT_FALSE(rig.ui.log.empty());
  }
}

TEST(EraseRoutines, ToshibaSectorEraseCountsWholeSectors) {
  for (std::int32_t bytes : {8191, 8192, 16383, 16384}) {
    SessionRig rig(CardOf(16, 0x98, 0x95));
    FillPattern(rig.Card());
    // The chip's 8 KiB boot sectors sit at its bottom.
    ASSERT_FALSE(ToshibaSectorErase(rig.S(), bytes, 0x1000));
    const std::uint32_t sectors = static_cast<std::uint32_t>(bytes) / 8192;
    // The progress maximum is sectors − 1 clamped at 0, so 16384 bytes gives 1.
    EXPECT_EQ(rig.ui.Progress().Maximum(), std::max<std::int32_t>(0, static_cast<std::int32_t>(sectors) - 1));
    EXPECT_EQ(Erased(rig.Card(), 0x1000, 0x1000), sectors >= 1) << bytes;
    // Each sector is 0x1000 words, and the words at 0 and at 0x3000 on either side must stay
    // intact.
    EXPECT_EQ(Erased(rig.Card(), 0x2000, 0x1000), sectors >= 2) << bytes;
    EXPECT_FALSE(Erased(rig.Card(), 0x0000, 0x1000));
    EXPECT_FALSE(Erased(rig.Card(), 0x3000, 0x1000));
    EXPECT_TRUE(rig.NoViolations());
  }
}

TEST(EraseRoutines, FourBlockEraseTouchesOnlyTheJ3With17) {
  for (std::uint8_t device : {0x17, 0x16}) {
    SessionRig rig(CardOf(128, 0x89, device));
    FillPattern(rig.Card());
    // Both devices return false, but only the 0x17 chip erases the FourBlockTable blocks and
    // reaches a 100% label. The other leaves the label empty.
    ASSERT_FALSE(IntelFourBlockErase(rig.S()));
    for (std::uint32_t b : FourBlockTable) EXPECT_EQ(Erased(rig.Card(), b, 0x10000), device == 0x17) << b;
    EXPECT_EQ(rig.ui.Progress().Label(), device == 0x17 ? "100%  " : "");
    EXPECT_TRUE(rig.NoViolations());
  }
}

}  // namespace
}  // namespace pendra::test
