// The virtual writer's flash chip models, driven directly: every other test
// trusts them to behave as the real parts do, so they are checked against the
// parts' documented behaviour here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/FlashChips.h"
#include "sim/SimCore.h"

namespace pendra::sim {
namespace {

// The virtual clock counts nanoseconds, since Wait passes its argument straight to Advance, so 1
// us is 1000, 1 ms is 10^6 and 1 s is 10^9.
constexpr std::uint64_t kUs = 1000;
constexpr std::uint64_t kMs = 1000 * kUs;
constexpr std::uint64_t kS = 1000 * kMs;

// A chip on a card of the given size. Time moves only when a test says so.
struct ChipRig {
  // The card holds mbit * 0x10000 sixteen-bit words, all 0xFFFF (erased): 32 Mbit gives 0x200000
  // words. Members are built in declaration order, so clock, log and cells exist before
  // MakeFlashModel receives them. Tests later write rig.cells directly and expect the chip's reads
  // to see it.
  explicit ChipRig(std::uint8_t maker, std::uint8_t device, unsigned mbit = 32, Fault fault = Fault::None,
                   std::uint32_t faultAddress = 0)
      : cells(mbit * 0x10000u, 0xFFFF),
        chip(MakeFlashModel(maker, device, ChipContext{clock, log, cells, fault, faultAddress})) {}

  // Every bus write and read goes through these two, so a test reads as the sequence of cycles a
  // program would put on the bus.
  void W(std::uint32_t a, std::uint16_t v) { chip->Write(a, v); }
  std::uint16_t R(std::uint32_t a) { return chip->Read(a); }
  // Only this moves time. An operation started by W stays busy however many reads follow until
  // enough Wait has passed.
  void Wait(std::uint64_t ns) { clock.Advance(ns); }

  // Intel style: SR.7 of a read.
  bool IntelReady(std::uint32_t a = 0) { return (R(a) & 0x80) != 0; }
  // AMD style: two equal reads in a row.
  bool AmdReady(std::uint32_t a = 0) { return R(a) == R(a); }
  // The two unlock cycles that open every AMD-style command: 0xAA at 0x555, then 0x55 at 0x2AA.
  void AmdUnlock() {
    W(0x555, 0xAA);
    W(0x2AA, 0x55);
  }
  // Unlock plus the command byte at 0x555, e.g. 0x90 for autoselect, 0xA0 for program, 0x80 for
  // erase setup.
  void AmdCommand(std::uint8_t command) {
    AmdUnlock();
    W(0x555, command);
  }
  // 0x60 then 0xD0 at an address in the block unlocks that block only. The trailing 0xFF returns
  // the chip to array reads, so a test that follows starts from data.
  void StUnlock(std::uint32_t block) {
    W(0, 0x60);
    W(block, 0xD0);
    W(0, 0xFF);
  }

  // Counts over the whole card. Tests use it to prove an operation touched exactly the cells it
  // should, e.g. size() - 1 after one programmed word.
  std::size_t CountOf(std::uint16_t value) const { return std::count(cells.begin(), cells.end(), value); }

  ::testing::AssertionResult Clean() const {
    // Passes only when the model logged no violation at all; on failure the message carries the
    // full log.
    if (log.Empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << log.Describe();
  }
  ::testing::AssertionResult Reported(const std::string& text) const {
    // Substring match against each logged violation's text. The first hit passes, so other entries
    // in the log do not matter here.
    for (const auto& v : log.List())
      if (v.what.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no violation mentions \"" << text << "\"; log:\n" << log.Describe();
  }

  // Shared by the log and the chip; advanced only through Wait.
  VirtualClock clock;
  ViolationLog log{clock};
  // Indexed by word address; chip->Read at address a is expected to return cells[a] in array mode.
  std::vector<std::uint16_t> cells;
  std::unique_ptr<FlashModel> chip;
};

// In these tests only maker 0x98 takes the AMD-style unlock, command and toggle polling. Every
// other code, including unknown ones, is driven Intel-style.
bool IsAmd(std::uint8_t maker) { return maker == 0x98; }
// ST parts need StUnlock before a program or erase in these tests, because their blocks start
// locked.
bool IsSt(std::uint8_t maker) { return maker == 0x20; }

// ---------------------------------------------------------------------------
// Identification

struct IdCase {
  std::uint8_t maker, device;
  const char* name;
};
// gtest calls this to print a parameter, so failures show the chip name instead of raw bytes.
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }


class SimChipIdentify : public ::testing::TestWithParam<IdCase> {};

// The program's own identification: the Intel identifier command at 0 without
// unlock, then the AMD autoselect with unlock, then the AMD exit. Every chip
// gets all of it; no chip may take offence, and all end up reading data.
TEST_P(SimChipIdentify, AnswersItsCodesAndIgnoresTheOtherFamilysSequence) {
  const auto& c = GetParam();
  ChipRig rig(c.maker, c.device);
  // Data at 0 and 1 differs from every ID code, so a read shows whether the chip answered in ID
  // mode or in array mode.
  rig.cells[0] = 0x1234;
  rig.cells[1] = 0x5678;

  // The Intel identifier command, with no unlock in front of it.
  rig.W(0, 0x90);
  const std::uint16_t intelMaker = rig.R(0), intelDevice = rig.R(1);
  // To an Intel-style chip, 0xAA and 0x55 are unknown commands that fall back to array reads, and
  // the final 0x90 at 0x555 is the identifier command again. So every family should answer here.
  rig.AmdCommand(0x90);
  const std::uint16_t amdMaker = rig.R(0), amdDevice = rig.R(1);
  // 0xF0 is unknown to Intel-style chips and resets AMD-style ones, so both end in array mode.
  rig.AmdCommand(0xF0);

  // Without the unlock cycles a lone 0x90 does nothing on the AMD-style part, so it still reads
  // the seeded data.
  if (IsAmd(c.maker)) {
    EXPECT_EQ(intelMaker, 0x1234);  // the Intel command was no command to it
    EXPECT_EQ(intelDevice, 0x5678);
  } else {
    EXPECT_EQ(intelMaker, c.maker);
    EXPECT_EQ(intelDevice, c.device);
  }
  EXPECT_EQ(amdMaker, c.maker);
  EXPECT_EQ(amdDevice, c.device);
  EXPECT_EQ(rig.R(0), 0x1234);
  EXPECT_EQ(rig.R(1), 0x5678);
  EXPECT_TRUE(rig.Clean());
  // The display name is looked up from the same two codes. Pairs with no known model give "unknown
  // chip" yet still answer both ID sequences.
  EXPECT_EQ(FlashModelName(c.maker, c.device), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    SimChipFamilies, SimChipIdentify,
    ::testing::Values(IdCase{0x89, 0x16, "Intel 28F320J3 StrataFlash"}, IdCase{0x89, 0x17, "Intel 28F640J3 StrataFlash"},
                      IdCase{0x89, 0x18, "Intel 28F128J3 StrataFlash"},
                      IdCase{0x89, 0x96, "Intel 28F320B3 boot block (top)"}, IdCase{0x20, 0xBA, "ST M28W320CT"},
                      IdCase{0x20, 0xBB, "ST M28W320CB"}, IdCase{0x20, 0xBC, "ST M28W320BT"},
                      IdCase{0x89, 0x97, "Intel 28F320B3 boot block (bottom)"}, IdCase{0x20, 0xBD, "ST M28W320BB"},
                      IdCase{0x98, 0x95, "Toshiba TC58FVB641"}, IdCase{0x1C, 0x20, "Mitsubishi flash"},
                      IdCase{0x89, 0x42, "unknown chip"}, IdCase{0xC2, 0x1C, "unknown chip"}));

TEST(SimChipIdentifyModes, IntelIdentifierModeLastsUntilClearStatusOrReadArray) {
  ChipRig rig(0x89, 0x17);
  // 0x10000 is the first word of the second block on this part, which has 0x10000-word blocks per
  // the erase cases below.
  rig.cells[0x10000] = 0xBEEF;
  // 0x50 and 0xFF must each leave identifier mode; each pass re-enters it first.
  for (std::uint8_t leave : {0x50, 0xFF}) {
    rig.W(0, 0x90);
    // The codes repeat at the start of every block.
    EXPECT_EQ(rig.R(0x10000), 0x89);
    EXPECT_EQ(rig.R(0x10001), 0x17);
    rig.W(0, leave);
    // Back in array mode the seeded word reads through instead of the maker code.
    EXPECT_EQ(rig.R(0x10000), 0xBEEF) << "after 0x" << std::hex << int(leave);
  }
  EXPECT_TRUE(rig.Clean());
}

TEST(SimChipIdentifyModes, ToshibaAutoselectLeftWithPlainReset) {
  ChipRig rig(0x98, 0x95);
  rig.cells[0] = 0x1234;
  rig.AmdCommand(0x90);
  EXPECT_EQ(rig.R(0), 0x98);
  // The reset is a single 0xF0 cycle and its address is irrelevant; 0x123 is neither unlock
  // address.
  rig.W(0x123, 0xF0);
  EXPECT_EQ(rig.R(0), 0x1234);
  // A broken unlock just resets: no complaint, back to data.
  rig.AmdCommand(0x90);
  rig.W(0x555, 0xAA);
  rig.W(0x2AA, 0x77);
  EXPECT_EQ(rig.R(0), 0x1234);
  // Unlock addresses decode only the low 11 bits.
  rig.W(0x10555, 0xAA);
  rig.W(0x7AAA, 0x55);
  rig.W(0x3D55, 0x90);
  EXPECT_EQ(rig.R(1), 0x95);
  EXPECT_TRUE(rig.Clean());
}

// ---------------------------------------------------------------------------
// Word programming

struct ProgramCase {
  const char* label;
  std::uint8_t maker, device;
  // The typical word program time; the chip must be busy 1 us before it and ready exactly at it.
  std::uint64_t programNs;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.label; }


class SimChipProgram : public ::testing::TestWithParam<ProgramCase> {
 protected:
  // AMD style sends unlock plus 0xA0. The others send setup 0x40 at a XOR 0x33, an address
  // different from a, which proves the setup cycle's address is ignored.
  void Program(ChipRig& rig, std::uint32_t a, std::uint16_t v) {
    if (IsAmd(GetParam().maker)) {
      rig.AmdCommand(0xA0);
    } else {
      rig.W(a ^ 0x33, 0x40);  // the setup's address does not matter
    }
    rig.W(a, v);
  }
  // Intel style polls status bit 7; AMD style polls for two equal reads in a row, which fails
  // while DQ6 toggles.
  bool Ready(ChipRig& rig, std::uint32_t a) { return IsAmd(GetParam().maker) ? rig.AmdReady(a) : rig.IntelReady(a); }
  void BackToArray(ChipRig& rig) {
    // Intel-style chips keep returning status after a program until read array (0xFF). AMD-style
    // chips return to data by themselves.
    if (!IsAmd(GetParam().maker)) rig.W(0, 0xFF);
  }
};

TEST_P(SimChipProgram, ProgramsForTheTypicalTimeAndOnlyClearsBits) {
  const auto& c = GetParam();
  ChipRig rig(c.maker, c.device);
  const std::uint32_t a = 0x12345;
  // An ST block starts locked and a program into it would fail, so the target block is unlocked
  // first.
  if (IsSt(c.maker)) rig.StUnlock(a);

  Program(rig, a, 0x5A3C);
  // Busy immediately, still busy 1 us short of programNs, ready exactly at programNs, e.g. 209 us
  // and 210 us for J3.
  EXPECT_FALSE(Ready(rig, a));
  rig.Wait(c.programNs - kUs);
  EXPECT_FALSE(Ready(rig, a));
  rig.Wait(kUs);
  EXPECT_TRUE(Ready(rig, a));
  BackToArray(rig);
  EXPECT_EQ(rig.R(a), 0x5A3C);
  // Exactly one cell left the erased state.
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size() - 1);
  EXPECT_TRUE(rig.Clean());

  // Over a programmed cell: the chip ANDs, and the model complains.
  Program(rig, a, 0x0FF0);
  rig.Wait(c.programNs);
  EXPECT_TRUE(Ready(rig, a));
  BackToArray(rig);
  EXPECT_EQ(rig.R(a), 0x5A3C & 0x0FF0);
  EXPECT_TRUE(rig.Reported("not erased"));
}

TEST_P(SimChipProgram, WriteWhileBusyIsIgnoredAndReported) {
  const auto& c = GetParam();
  ChipRig rig(c.maker, c.device);
  if (IsSt(c.maker)) rig.StUnlock(0x100);
  Program(rig, 0x100, 0x1111);
  // A reset or read-array command issued while the program runs. The model must ignore it and log
  // it.
  rig.W(0x101, IsAmd(c.maker) ? 0xF0 : 0xFF);
  EXPECT_TRUE(rig.Reported("command while busy"));
  rig.Wait(c.programNs);
  EXPECT_TRUE(Ready(rig, 0x100));
  if (!IsAmd(c.maker)) {
    // Because 0xFF was dropped, the chip is still in status mode after finishing, and ready status
    // is 0x80.
    EXPECT_EQ(rig.R(0x100), 0x80) << "the read-array command was ignored, so status reads on";
  }
  BackToArray(rig);
  EXPECT_EQ(rig.R(0x100), 0x1111);
  // The busy-time write at 0x101 must not have programmed anything.
  EXPECT_EQ(rig.R(0x101), 0xFFFF);
}

// The unknown pair 0x01/0x02 is expected to program with the same 210 us as J3. The lambda turns
// labels into test names.
INSTANTIATE_TEST_SUITE_P(SimChipFamilies, SimChipProgram,
                         ::testing::Values(ProgramCase{"J3", 0x89, 0x17, 210 * kUs},
                                           ProgramCase{"B3", 0x89, 0x96, 12 * kUs},
                                           ProgramCase{"M28W", 0x20, 0xBB, 10 * kUs},
                                           ProgramCase{"Toshiba", 0x98, 0x95, 10 * kUs},
                                           ProgramCase{"Mitsubishi", 0x1C, 0x20, 10 * kUs},
                                           ProgramCase{"Unknown", 0x01, 0x02, 210 * kUs}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Block and sector erase: which cells, how long

struct EraseCase {
  const char* label;
  std::uint8_t maker, device;
  unsigned mbit;
  // May be any word inside the block; the model must round it down to the block start.
  std::uint32_t at;     // the address the erase is given
  std::uint32_t first;  // the block that must go
  std::uint32_t words;
  std::uint64_t eraseNs;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.label; }


class SimChipErase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(SimChipErase, ClearsExactlyTheBlockOfTheAddress) {
  const auto& c = GetParam();
  ChipRig rig(c.maker, c.device, c.mbit);
  // A zeroed card means the final 0xFFFF count equals the size of the erased block exactly.
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  const bool amd = IsAmd(c.maker);
  if (IsSt(c.maker)) rig.StUnlock(c.at);

  // AMD-style sector erase: unlock+0x80, a second unlock, then 0x30 at an address in the sector.
  // Intel style: 0x20 and confirm 0xD0, both at the target address.
  if (amd) {
    rig.AmdCommand(0x80);
    rig.AmdUnlock();
    rig.W(c.at, 0x30);
  } else {
    rig.W(c.at, 0x20);
    rig.W(c.at, 0xD0);
  }
  auto ready = [&] { return amd ? rig.AmdReady(c.at) : rig.IntelReady(c.at); };
  EXPECT_FALSE(ready());
  rig.Wait(c.eraseNs - kUs);
  EXPECT_FALSE(ready());
  rig.Wait(kUs);
  EXPECT_TRUE(ready());
  if (!amd) rig.W(0, 0xFF);

  // Right count, first and last word erased, and the words on either side untouched: the block
  // boundaries are exact.
  EXPECT_EQ(rig.CountOf(0xFFFF), c.words);
  EXPECT_EQ(rig.cells[c.first], 0xFFFF);
  EXPECT_EQ(rig.cells[c.first + c.words - 1], 0xFFFF);
  if (c.first > 0) {
    EXPECT_EQ(rig.cells[c.first - 1], 0x0000);
  }
  if (c.first + c.words < rig.cells.size()) {
    EXPECT_EQ(rig.cells[c.first + c.words], 0x0000);
  }
  EXPECT_TRUE(rig.Clean());
}

// J3 blocks are uniform 0x10000 words. On B3 top-boot, 0x7000 lies in main block 0 of 0x8000
// words. Top parameter blocks are 0x1000 words taking 500 ms, main blocks 1 s. The 64 Mbit B3 and
// 128 Mbit Toshiba cases expect the layout to repeat from the card's second region at 0x200000 or
// 0x400000. Toshiba sectors all take 800 ms.
INSTANTIATE_TEST_SUITE_P(
    SimChipGeometry, SimChipErase,
    ::testing::Values(
        EraseCase{"J3_Uniform", 0x89, 0x17, 64, 0x10005, 0x10000, 0x10000, 1 * kS},
        EraseCase{"J3_LastBlock", 0x89, 0x16, 32, 0x1FFFFF, 0x1F0000, 0x10000, 1 * kS},
        EraseCase{"B3_BottomIsMain", 0x89, 0x96, 32, 0x7000, 0x0000, 0x8000, 1 * kS},
        EraseCase{"B3_TopParameter", 0x89, 0x96, 32, 0x1F9003, 0x1F9000, 0x1000, 500 * kMs},
        EraseCase{"B3_LastMain", 0x89, 0x96, 32, 0x1F7FFF, 0x1F0000, 0x8000, 1 * kS},
        EraseCase{"B3_SecondRegionParameter", 0x89, 0x96, 64, 0x3FF800, 0x3FF000, 0x1000, 500 * kMs},
        EraseCase{"B3_SecondRegionMain", 0x89, 0x96, 64, 0x200000, 0x200000, 0x8000, 1 * kS},
        EraseCase{"M28WCT_TopParameter", 0x20, 0xBA, 32, 0x1FF001, 0x1FF000, 0x1000, 500 * kMs},
        EraseCase{"M28WBT_Main", 0x20, 0xBC, 32, 0x1F0000, 0x1F0000, 0x8000, 1 * kS},
        EraseCase{"M28WCB_BottomParameter", 0x20, 0xBB, 32, 0x1003, 0x1000, 0x1000, 500 * kMs},
        EraseCase{"M28WCB_LastParameter", 0x20, 0xBB, 32, 0x7FFF, 0x7000, 0x1000, 500 * kMs},
        EraseCase{"M28WCB_FirstMain", 0x20, 0xBB, 32, 0x8000, 0x8000, 0x8000, 1 * kS},
        EraseCase{"M28WCT_SmallCardParameterAtItsTop", 0x20, 0xBA, 16, 0xFF000, 0xFF000, 0x1000, 500 * kMs},
        EraseCase{"Toshiba_SmallSector", 0x98, 0x95, 64, 0x2003, 0x2000, 0x1000, 800 * kMs},
        EraseCase{"Toshiba_LastSmallSector", 0x98, 0x95, 64, 0x7ABC, 0x7000, 0x1000, 800 * kMs},
        EraseCase{"Toshiba_MainSector", 0x98, 0x95, 64, 0x9000, 0x8000, 0x8000, 800 * kMs},
        EraseCase{"Toshiba_SecondRegionSmallSector", 0x98, 0x95, 128, 0x400100, 0x400000, 0x1000, 800 * kMs},
        EraseCase{"Unknown_Uniform", 0x01, 0x02, 32, 0x20000, 0x20000, 0x10000, 1 * kS}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Intel-style command state

TEST(SimChipIntelModes, StatusReadsLastUntilAnotherCommand) {
  // Each exit command with the value word 0 must read afterwards: data, maker code, or status
  // again.
  struct Exit {
    std::uint8_t command;
    std::uint16_t expectAt0;
  };
  for (Exit e : {Exit{0xFF, 0x4321}, Exit{0x50, 0x4321}, Exit{0x90, 0x0089}, Exit{0x70, 0x0080}}) {
    ChipRig rig(0x89, 0x17);
    // Program setup then data 0x4321 at 0. 1 ms later this J3 program (210 us) has finished.
    rig.W(0, 0x40);
    rig.W(0, 0x4321);
    rig.Wait(1 * kMs);
    EXPECT_EQ(rig.R(0), 0x0080);
    // Status mode ignores the read address.
    EXPECT_EQ(rig.R(5), 0x0080) << "status reads at any address";
    rig.W(0, e.command);
    EXPECT_EQ(rig.R(0), e.expectAt0) << "after 0x" << std::hex << int(e.command);
    EXPECT_TRUE(rig.Clean());
  }
}

TEST(SimChipIntelModes, ReadStatusWhileBusyIsLegal) {
  ChipRig rig(0x89, 0x96);
  // Erase setup at 0 and confirm at 1, both in B3's bottom main block 0..0x7FFF, so the erase
  // takes the 1 s main time.
  rig.W(0, 0x20);
  rig.W(1, 0xD0);
  // The only command allowed during the erase; it is not logged, and bit 7 stays clear until the
  // erase ends.
  rig.W(0, 0x70);
  EXPECT_EQ(rig.R(0) & 0x80, 0);
  rig.Wait(1 * kS);
  EXPECT_EQ(rig.R(0), 0x80);
  EXPECT_TRUE(rig.Clean());
}

TEST(SimChipIntelModes, UnknownCommandsReturnToArrayWithoutComplaint) {
  // Includes AMD command bytes. From identifier mode each must drop to array reads with nothing
  // logged.
  for (std::uint8_t unknown : {0xAA, 0x55, 0xF0, 0x00, 0x30}) {
    ChipRig rig(0x89, 0x17);
    rig.cells[0] = 0x1357;
    rig.W(0, 0x90);
    rig.W(0, unknown);
    EXPECT_EQ(rig.R(0), 0x1357) << std::hex << int(unknown);
    EXPECT_TRUE(rig.Clean());
  }
}

TEST(SimChipIntelModes, EraseSetupWithoutConfirmIsASequenceError) {
  ChipRig rig(0x89, 0x17);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  // Erase setup followed by 0xFF in place of confirm. Status then shows 0xB0 and the erase never
  // starts, even after 2 s.
  rig.W(0x10, 0x20);
  rig.W(0x11, 0xFF);
  EXPECT_EQ(rig.R(0), 0xB0);
  EXPECT_TRUE(rig.Reported("broken sequence"));
  rig.Wait(2 * kS);
  EXPECT_EQ(rig.CountOf(0xFFFF), 0u);
  // Clear status, then read status: only the ready bit 0x80 remains.
  rig.W(0, 0x50);
  rig.W(0, 0x70);
  EXPECT_EQ(rig.R(0), 0x80) << "clear status empties the error bits";
}

// ---------------------------------------------------------------------------
// J3 write-to-buffer

class SimChipJ3Buffer : public ::testing::Test {
 protected:
  // E8 at c and read XSR: true when the chip took the buffer command.
  bool Open(std::uint32_t c) {
    // On J3 a read after 0xE8 returns the extended status, whose bit 7 says the buffer is free.
    rig.W(c, 0xE8);
    return (rig.R(c) & 0x80) != 0;
  }
  // The first write is word count minus one at c, then countLess1 + 1 data words at c, c+1, ...
  // valued seed, seed+1, ...
  void Load(std::uint32_t c, std::uint16_t countLess1, std::uint16_t seed) {
    rig.W(c, countLess1);
    for (std::uint32_t i = 0; i <= countLess1; ++i) rig.W(c + i, static_cast<std::uint16_t>(seed + i));
  }
  // A 64 Mbit J3 card, shared by the buffer tests in this fixture.
  ChipRig rig{0x89, 0x17, 64};
};

TEST_F(SimChipJ3Buffer, ProgramsTheWordsOfOneBuffer) {
  ASSERT_TRUE(Open(0x20));
  Load(0x20, 15, 0x1000);
  // 0x30 is not the buffer's address, but it lies in the same block as the 0xE8 command.
  rig.W(0x30, 0xD0);  // confirm anywhere in the block
  EXPECT_FALSE(rig.IntelReady());
  // A full 16-word buffer takes 218 us: busy at 217 us, ready at 218 us.
  rig.Wait(218 * kUs - kUs);
  EXPECT_FALSE(rig.IntelReady());
  rig.Wait(kUs);
  EXPECT_EQ(rig.R(0), 0x80);
  rig.W(0, 0xFF);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rig.R(0x20 + i), 0x1000 + i);
  // Only the 16 buffered words changed.
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size() - 16);

  // A short buffer programs only its words; the window may start anywhere in
  // its 16-word slot.
  ASSERT_TRUE(Open(0x40));
  // 0xE8 at 0x40 but data at 0x44..0x46 (count 3). All of it lies in slot 0x40..0x4F, and so does
  // the confirm at 0x4F.
  Load(0x44, 2, 0x2000);
  rig.W(0x4F, 0xD0);
  rig.Wait(218 * kUs);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0x43), 0xFFFF);
  EXPECT_EQ(rig.R(0x44), 0x2000);
  EXPECT_EQ(rig.R(0x46), 0x2002);
  EXPECT_EQ(rig.R(0x47), 0xFFFF);
  EXPECT_TRUE(rig.Clean());
}

// The documented loop: E8 while the last buffer still programs reads XSR 0,
// and the program asks again until the buffer is free.
TEST_F(SimChipJ3Buffer, BufferCommandWhileBusyReadsNotFreeUntilReady) {
  ASSERT_TRUE(Open(0x0));
  Load(0x0, 15, 0x100);
  rig.W(0x10, 0xD0);
  int refusals = 0;
  // Each attempt writes 0xE8 again. While busy the chip reads extended status 0 and logs nothing,
  // as the final Clean check requires.
  while (!Open(0x10)) {
    ++refusals;
    rig.Wait(20 * kUs);
  }
  // Refusals happen at 0, 20, ..., 200 us (11 reads). At 220 us the 218 us program is over.
  EXPECT_EQ(refusals, 11);  // 218 us of programming seen in 20 us steps
  Load(0x10, 15, 0x200);
  rig.W(0x20, 0xD0);
  rig.Wait(218 * kUs);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0xF), 0x10F);
  EXPECT_EQ(rig.R(0x1F), 0x20F);
  EXPECT_TRUE(rig.Clean());
}

// The last chunk of a block cannot confirm at c + 16, which is the next block.
TEST_F(SimChipJ3Buffer, ConfirmMustStayInTheBlockOfItsCommand) {
  // 0xFFF0..0xFFFF is the last 16-word slot of block 0.
  ASSERT_TRUE(Open(0xFFF0));
  Load(0xFFF0, 15, 0x300);
  // 0x10000 belongs to block 1, so the chip aborts with status 0xB0 and programs nothing.
  rig.W(0x10000, 0xD0);
  EXPECT_TRUE(rig.Reported("confirm outside the block"));
  EXPECT_EQ(rig.R(0), 0xB0);
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size());

  // Clear status first; with the error bits still set, a new 0xE8 would be refused.
  rig.W(0, 0x50);
  ASSERT_TRUE(Open(0xFFF0));
  Load(0xFFF0, 15, 0x300);
  // A confirm at the buffer's own last word stays inside block 0.
  rig.W(0xFFFF, 0xD0);
  rig.Wait(218 * kUs);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0xFFFF), 0x30F);
}

struct BufferErrorCase {
  const char* label;
  std::uint32_t e8At;
  // The word written right after 0xE8, i.e. word count minus one, not the count.
  std::uint16_t count;
  std::vector<std::uint32_t> dataAt;
  std::uint32_t confirmAt;
  // Zero means no confirm cycle is written at all.
  std::uint16_t confirm;
  const char* reported;
};
void PrintTo(const BufferErrorCase& c, std::ostream* os) { *os << c.label; }


class SimChipJ3BufferErrors : public ::testing::TestWithParam<BufferErrorCase> {};

TEST_P(SimChipJ3BufferErrors, AbortsWithSequenceErrorAndRefusesBuffersUntilCleared) {
  const auto& c = GetParam();
  ChipRig rig(0x89, 0x17, 64);
  rig.W(c.e8At, 0xE8);
  // 0x80 here means the buffer was granted, so any failure below comes from the bad case itself.
  ASSERT_EQ(rig.R(c.e8At), 0x80);
  rig.W(c.e8At, c.count);
  for (auto a : c.dataAt) rig.W(a, 0xA5A5);
  if (c.confirm) rig.W(c.confirmAt, c.confirm);

  EXPECT_TRUE(rig.Reported(c.reported));
  rig.W(0, 0x70);
  // Every case ends in the sequence-error status 0xB0.
  EXPECT_EQ(rig.R(0), 0xB0);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size()) << "nothing programmed";

  // Emptied so the "refused" check below cannot match the case's own report.
  rig.log.Clear();
  // While the sequence-error bits stand, 0xE8 reads extended status 0 and is logged. After clear
  // status (0x50) the same command is granted.
  rig.W(0x100, 0xE8);
  EXPECT_EQ(rig.R(0x100), 0x00);
  EXPECT_TRUE(rig.Reported("refused"));
  rig.W(0x100, 0x50);
  rig.W(0x100, 0xE8);
  EXPECT_EQ(rig.R(0x100), 0x80);
}

// CountOver15 writes 16, i.e. 17 words. DataCrossesWindow's third word 0x10 leaves slot 0x0..0xF.
// DataOutsideBlock writes into block 1. ConfirmNotD0 sends 0xFF. ConfirmInNextBlock confirms in
// block 0x30000 for a buffer in block 0x20000.
INSTANTIATE_TEST_SUITE_P(
    SimChipCases, SimChipJ3BufferErrors,
    ::testing::Values(BufferErrorCase{"CountOver15", 0x0, 16, {}, 0, 0, "over 15"},
                      BufferErrorCase{"DataCrossesWindow", 0x0, 3, {0xE, 0xF, 0x10}, 0x0, 0xD0, "16-word window"},
                      BufferErrorCase{"DataOutsideBlock", 0x0, 0, {0x10000}, 0x0, 0xD0, "outside the block"},
                      BufferErrorCase{"ConfirmNotD0", 0x0, 1, {0x0, 0x1}, 0x2, 0xFF, "instead of 0xD0"},
                      BufferErrorCase{"ConfirmInNextBlock", 0x20000, 0, {0x20000}, 0x30000, 0xD0,
                                      "confirm outside the block"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Locking

TEST(SimChipLocking, J3LocksOneBlockAndClearsAllAtOnce) {
  ChipRig rig(0x89, 0x17, 64);
  // Setup 0x60 then 0x01 at a block address locks that block alone; blocks 0x10000 and 0x30000 are
  // locked here.
  rig.W(0, 0x60);
  rig.W(0x10000, 0x01);
  rig.W(0, 0x60);
  rig.W(0x30000, 0x01);
  // In identifier mode, block base + 2 reads that block's lock bit.
  rig.W(0, 0x90);
  EXPECT_EQ(rig.R(0x00002), 0);
  EXPECT_EQ(rig.R(0x10002), 1);
  EXPECT_EQ(rig.R(0x30002), 1);

  // Programming into locked block 0x10000 fails at once with status 0x92 and leaves the cell
  // alone.
  rig.W(0x10005, 0x40);
  rig.W(0x10005, 0x0000);
  EXPECT_EQ(rig.R(0), 0x92);  // program error on a locked block
  EXPECT_TRUE(rig.Reported("locked"));
  rig.W(0, 0x50);

  // 0x60 then 0xD0 clears every block's lock bit in one command.
  rig.W(0, 0x60);
  rig.W(0, 0xD0);
  rig.W(0, 0x90);
  EXPECT_EQ(rig.R(0x10002), 0);
  EXPECT_EQ(rig.R(0x30002), 0);
  rig.W(0x10005, 0x40);
  rig.W(0x10005, 0x0000);
  rig.Wait(1 * kMs);
  EXPECT_EQ(rig.R(0), 0x80);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0x10005), 0x0000);
}

TEST(SimChipLocking, M28WStartsLockedAndUnlocksBlockByBlock) {
  ChipRig rig(0x20, 0xBC);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  // Erase of block 0x8000 straight after power-up fails with 0xA2, since the blocks start locked.
  rig.W(0x8000, 0x20);
  rig.W(0x8000, 0xD0);
  EXPECT_EQ(rig.R(0x8000), 0xA2);  // erase error on a locked block
  EXPECT_TRUE(rig.Reported("locked"));
  rig.log.Clear();
  rig.W(0, 0x50);

  // The unlock command's first write may go anywhere; D0 picks the block.
  rig.W(0x1234, 0x60);
  rig.W(0x8000, 0xD0);
  EXPECT_EQ(rig.R(0x8000), 0x80) << "status after an unlock";
  rig.W(0, 0x90);
  EXPECT_EQ(rig.R(0x8002), 0);
  EXPECT_EQ(rig.R(0x10002), 1) << "the next block stays locked";
  rig.W(0x8000, 0x20);
  rig.W(0x8000, 0xD0);
  rig.Wait(1 * kS);
  EXPECT_EQ(rig.R(0x8000), 0x80);
  // Block 0x8000 is 0x8000 words and nothing else was erased.
  EXPECT_EQ(rig.CountOf(0xFFFF), 0x8000u);
  EXPECT_TRUE(rig.Clean());

  // Relocking block 0x8000 makes the next program fail with 0x92. The cell keeps the 0xFFFF from
  // the erase.
  rig.W(0, 0x60);
  rig.W(0x8000, 0x01);
  rig.W(0x8000, 0x40);
  rig.W(0x8000, 0x0000);
  EXPECT_EQ(rig.R(0), 0x92);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0x8000), 0xFFFF);
}

TEST(SimChipLocking, B3HasNoSoftwareLock) {
  ChipRig rig(0x89, 0x96);
  rig.cells[0x10] = 0x7777;
  // On B3, 0x60 is an unknown command, so the chip stays in array reads; 0x01 likewise does
  // nothing.
  rig.W(0, 0x60);
  EXPECT_EQ(rig.R(0x10), 0x7777) << "0x60 is no command: read array";
  rig.W(0x10, 0x01);
  rig.W(0x10, 0x40);
  // 0x7777 & 0x0707 = 0x0707, so the result matches the data even though the cell was not erased.
  rig.W(0x10, 0x0707);
  rig.Wait(1 * kMs);
  EXPECT_EQ(rig.R(0), 0x80);
  rig.W(0, 0xFF);
  EXPECT_EQ(rig.R(0x10), 0x0707);
  EXPECT_TRUE(rig.Reported("not erased"));  // the cell held data, but it was not refused
  // Exactly one violation: the 0x60 and 0x01 writes were silent.
  EXPECT_EQ(rig.log.List().size(), 1u);
}

// ---------------------------------------------------------------------------
// Mitsubishi

TEST(SimChipMitsubishi, PageProgramTakesOneAlignedPageInAnyOrder) {
  ChipRig rig(0x1C, 0x20);
  // 0x41 is written at the page base 0x4000. The 128 data words follow in reverse order, from
  // 0x407F down to 0x4000.
  rig.W(0x4000, 0x41);
  for (std::uint32_t i = 0; i < 128; ++i) rig.W(0x4000 + 127 - i, static_cast<std::uint16_t>(0x8000 + 127 - i));
  EXPECT_FALSE(rig.IntelReady());
  // A whole page takes 4 ms: busy 1 us before it and status 0x80 exactly at it.
  rig.Wait(4 * kMs - kUs);
  EXPECT_FALSE(rig.IntelReady());
  rig.Wait(kUs);
  EXPECT_EQ(rig.R(0x4000), 0x80);
  rig.W(0, 0xFF);
  // ASSERT stops at the first wrong word rather than reporting up to 128 failures.
  for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(rig.R(0x4000 + i), 0x8000 + i);
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size() - 128);
  EXPECT_TRUE(rig.Clean());
}

TEST(SimChipMitsubishi, PageWriteOutsideItsPageIsReported) {
  ChipRig rig(0x1C, 0x20);
  rig.W(0x80, 0x41);
  // Page 0x80..0xFF; the writes cover 0x81..0x100, so the last lands in the next page.
  for (std::uint32_t i = 0; i < 128; ++i) rig.W(0x81 + i, 0x1234);  // one word too far
  EXPECT_TRUE(rig.Reported("outside its 128-word page"));
  rig.Wait(4 * kMs);
  rig.W(0, 0xFF);
  // 0x80 was never written, 0xFF got its data, and the stray word at 0x100 was not programmed.
  EXPECT_EQ(rig.R(0x80), 0xFFFF);
  EXPECT_EQ(rig.R(0xFF), 0x1234);
  EXPECT_EQ(rig.R(0x100), 0xFFFF);
}

TEST(SimChipMitsubishi, EraseAllClearsTheChipInTwentySeconds) {
  ChipRig rig(0x1C, 0x20, 64);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  // Clear status, then 0xA7 and confirm 0xD0 at different addresses start the whole-chip erase.
  rig.W(0, 0x50);
  rig.W(1, 0xA7);
  rig.W(2, 0xD0);
  // Status is requested afresh with 0x70 before each check; the erase needs exactly 20 s whatever
  // the card size.
  rig.W(0, 0x70);
  EXPECT_EQ(rig.R(0) & 0x80, 0);
  rig.Wait(20 * kS - kUs);
  rig.W(0, 0x70);
  EXPECT_EQ(rig.R(0) & 0x80, 0);
  rig.Wait(kUs);
  rig.W(0, 0x70);
  EXPECT_EQ(rig.R(0), 0x80);
  EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size());
  EXPECT_TRUE(rig.Clean());

  // 0xA7 followed by 0x20 instead of the confirm is a broken sequence, giving 0xB0.
  rig.W(0, 0xA7);
  rig.W(0, 0x20);
  EXPECT_TRUE(rig.Reported("broken sequence"));
  EXPECT_EQ(rig.R(0), 0xB0);
}

// ---------------------------------------------------------------------------
// Toshiba (AMD style)

TEST(SimChipToshiba, BusyStatusFollowsTheOperation) {
  struct Case {
    const char* label;
    std::uint16_t data;  // for a program; 0 for a sector erase
    bool erase;
    // In the masked reads: a program shows the complement of its data's DQ7 (0xFF80 gives 0x00,
    // 0x0001 gives 0x80), and an erase shows DQ3 set, 0x08.
    std::uint16_t expectMasked;  // DQ7, DQ5, DQ3 and the high byte of a busy read
  };
  for (Case c : {Case{"program bit 7 set", 0xFF80, false, 0x00}, Case{"program bit 7 clear", 0x0001, false, 0x80},
                 Case{"sector erase", 0, true, 0x08}}) {
    SCOPED_TRACE(c.label);
    ChipRig rig(0x98, 0x95);
    if (c.erase) {
      rig.AmdCommand(0x80);
      rig.AmdUnlock();
      rig.W(0x40, 0x30);
    } else {
      rig.AmdCommand(0xA0);
      rig.W(0x40, c.data);
    }
    const std::uint16_t first = rig.R(0x40), second = rig.R(0x40), third = rig.R(0x40);
    // Three busy reads pin the toggle: each consecutive pair differs only in 0x40.
    EXPECT_EQ(first ^ second, 0x40) << "DQ6 toggles on every read";
    EXPECT_EQ(second ^ third, 0x40);
    for (auto r : {first, second}) EXPECT_EQ(r & 0xFFBF, c.expectMasked);
    rig.Wait(1 * kS);
    EXPECT_TRUE(rig.AmdReady(0x40));
    // After the operation, the address reads the programmed data or erased 0xFFFF.
    EXPECT_EQ(rig.R(0x40), c.erase ? 0xFFFF : c.data);
    EXPECT_TRUE(rig.Clean());
  }
}

TEST(SimChipToshiba, UnlockBypassProgramsWithoutUnlockAndLeavesWith90Then00OrF0) {
  for (std::uint8_t second : {0x00, 0xF0}) {
    ChipRig rig(0x98, 0x95);
    // Unlock bypass: from here one 0xA0 cycle, at any address, is enough to program the next word.
    rig.AmdCommand(0x20);
    for (std::uint32_t a = 0x100; a < 0x108; ++a) {
      rig.W(a - 1, 0xA0);
      // Each word gets a*3, e.g. 0x103 * 3 = 0x309 and 0x107 * 3 = 0x315. The 10 us wait covers
      // the program time.
      rig.W(a, static_cast<std::uint16_t>(a * 3));
      rig.Wait(10 * kUs);
    }
    EXPECT_EQ(rig.R(0x103), 0x309) << "bypass mode reads array data";
    // The bypass exit is 0x90 then 0x00 or 0xF0; both second bytes are tried.
    rig.W(0x106, 0x90);
    rig.W(0x107, second);
    EXPECT_TRUE(rig.Clean());
    // Back in plain read mode, A0 alone is no longer a program command.
    rig.W(0x200, 0xA0);
    rig.W(0x200, 0x0000);
    EXPECT_EQ(rig.R(0x200), 0xFFFF);
    EXPECT_EQ(rig.R(0x107), 0x315);
  }
}

TEST(SimChipToshiba, BypassRejectsOtherCommands) {
  ChipRig rig(0x98, 0x95);
  rig.AmdCommand(0x20);
  // Erase setup is not allowed in bypass mode and is logged.
  rig.W(0x555, 0x80);
  EXPECT_TRUE(rig.Reported("unlock bypass"));
  rig.log.Clear();
  rig.W(0, 0x90);
  // A bad second exit cycle is logged and the chip remains in bypass, as the program below proves.
  rig.W(0, 0x33);
  EXPECT_TRUE(rig.Reported("instead of 0x00"));
  rig.W(0x10, 0xA0);  // still in bypass mode
  rig.W(0x10, 0x1234);
  rig.Wait(10 * kUs);
  EXPECT_EQ(rig.R(0x10), 0x1234);
}

TEST(SimChipToshiba, ChipEraseTakesThePartsTimeOnEveryCard) {
  // Chip erase is unlock+0x80 and then unlock+0x10. It must take 60 s on 32, 64 and 128 Mbit cards
  // alike.
  for (unsigned mbit : {32u, 64u, 128u}) {
    SCOPED_TRACE(mbit);
    ChipRig rig(0x98, 0x95, mbit);
    std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
    rig.AmdCommand(0x80);
    rig.AmdCommand(0x10);
    const std::uint64_t eraseNs = 60 * kS;
    rig.Wait(eraseNs - kUs);
    EXPECT_FALSE(rig.AmdReady());
    rig.Wait(kUs);
    EXPECT_TRUE(rig.AmdReady());
    EXPECT_EQ(rig.CountOf(0xFFFF), rig.cells.size());
    EXPECT_TRUE(rig.Clean());
  }
}

TEST(SimChipToshiba, BrokenEraseSequenceIsReportedAndResets) {
  struct Case {
    const char* label;
    std::uint32_t address;
    std::uint8_t data;
  };
  // 0x10 written at 0x556 instead of 0x555, and an unknown byte 0x50 after the erase unlocks.
  for (Case c : {Case{"chip erase away from 0x555", 0x556, 0x10}, Case{"unknown erase command", 0x555, 0x50}}) {
    SCOPED_TRACE(c.label);
    ChipRig rig(0x98, 0x95);
    rig.cells[0] = 0x0000;
    rig.AmdCommand(0x80);
    rig.AmdUnlock();
    rig.W(c.address, c.data);
    EXPECT_TRUE(rig.Reported("broken sequence"));
    // Two equal reads of the untouched data show the chip reset to reading and started nothing.
    EXPECT_EQ(rig.R(0), 0x0000);
    EXPECT_EQ(rig.R(0), 0x0000);
  }
}

TEST(SimChipToshiba, ResetDuringEraseIsIgnoredAndReported) {
  ChipRig rig(0x98, 0x95);
  rig.cells[0x10] = 0x0000;
  rig.AmdCommand(0x80);
  rig.AmdUnlock();
  // A sector erase of the sector holding 0x10; the 0xF0 that follows during it is ignored and
  // logged.
  rig.W(0x10, 0x30);
  rig.W(0, 0xF0);
  EXPECT_TRUE(rig.Reported("command while busy"));
  EXPECT_FALSE(rig.AmdReady(0x10));
  // 800 ms is the sector erase time, after which the zeroed cell reads 0xFFFF.
  rig.Wait(800 * kMs);
  EXPECT_TRUE(rig.AmdReady(0x10));
  EXPECT_EQ(rig.R(0x10), 0xFFFF);
}

// ---------------------------------------------------------------------------
// Faults

struct StuckCase {
  const char* label;
  std::uint8_t maker, device;
  Fault fault;
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.label; }


class SimChipFaultStuck : public ::testing::TestWithParam<StuckCase> {};

TEST_P(SimChipFaultStuck, WorksUntilTheFirstProgramThenNeverSettles) {
  const auto& c = GetParam();
  // A 32 Mbit card with the given fault; no fault address is needed.
  ChipRig rig(c.maker, c.device, 32, c.fault);
  const bool amd = IsAmd(c.maker);
  rig.cells[0] = 0x1234;
  // Reads work normally before the first program.
  EXPECT_EQ(rig.R(0), 0x1234);
  if (amd) {
    rig.AmdCommand(0xA0);
  } else {
    rig.W(0x10, 0x40);
  }
  rig.W(0x10, 0x0000);
  // Even 1000 s later the chip never settles. AMD-style reads keep differing, and Intel status bit
  // 7 stays clear, for both fault kinds.
  rig.Wait(1000 * kS);
  if (amd) {
    EXPECT_FALSE(rig.AmdReady());
    EXPECT_FALSE(rig.AmdReady());
  } else {
    EXPECT_EQ(rig.R(0) & 0x80, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SimChipCases, SimChipFaultStuck,
                         ::testing::Values(StuckCase{"J3_NeverReady", 0x89, 0x17, Fault::NeverReady},
                                           StuckCase{"J3_KeepsToggling", 0x89, 0x17, Fault::KeepsToggling},
                                           StuckCase{"Mitsubishi_NeverReady", 0x1C, 0x20, Fault::NeverReady},
                                           StuckCase{"Toshiba_NeverReady", 0x98, 0x95, Fault::NeverReady},
                                           StuckCase{"Toshiba_KeepsToggling", 0x98, 0x95, Fault::KeepsToggling}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SimChipFaultEraseFails, IntelBlockEraseFailsOnlyOnTheFaultyBlock) {
  // Fault address 0x12345 lies in block 0x10000, and the erase below targets that block.
  ChipRig rig(0x89, 0x17, 64, Fault::EraseFails, 0x12345);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  rig.W(0x10000, 0x20);
  rig.W(0x10001, 0xD0);
  EXPECT_EQ(rig.R(0) & 0x80, 0);
  rig.Wait(1 * kS);
  // After the 1 s erase time, status is 0xA0 instead of 0x80 and no word changed.
  EXPECT_EQ(rig.R(0), 0xA0);
  EXPECT_EQ(rig.CountOf(0xFFFF), 0u);

  rig.W(0, 0x50);
  rig.W(0x20000, 0x20);
  rig.W(0x20000, 0xD0);
  rig.Wait(1 * kS);
  EXPECT_EQ(rig.R(0), 0x80);
  // A different block erases its full 0x10000 words with nothing logged.
  EXPECT_EQ(rig.CountOf(0xFFFF), 0x10000u);
  EXPECT_TRUE(rig.Clean());
}

TEST(SimChipFaultEraseFails, MitsubishiEraseAllFails) {
  // With an erase fault set, the whole-chip erase finishes after 20 s with status 0xA0 and erases
  // nothing.
  ChipRig rig(0x1C, 0x20, 32, Fault::EraseFails, 0x300000);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  rig.W(0, 0xA7);
  rig.W(0, 0xD0);
  rig.Wait(20 * kS);
  EXPECT_EQ(rig.R(0), 0xA0);
  EXPECT_EQ(rig.CountOf(0xFFFF), 0u);
}

TEST(SimChipFaultEraseFails, ToshibaRaisesDq5AndKeepsTogglingUntilReset) {
  struct Case {
    const char* label;
    bool chip;
    std::uint32_t sector;
  };
  for (Case c : {Case{"sector", false, 0x10000}, Case{"chip", true, 0}}) {
    SCOPED_TRACE(c.label);
    // 0x10123 lies in the 0x8000-word sector starting at 0x10000, so both a sector erase there and
    // a chip erase hit the fault.
    ChipRig rig(0x98, 0x95, 64, Fault::EraseFails, 0x10123);
    std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
    rig.AmdCommand(0x80);
    rig.AmdUnlock();
    rig.W(c.chip ? 0x555 : c.sector, c.chip ? 0x10 : 0x30);
    EXPECT_EQ(rig.R(0) & 0x20, 0) << "no time-out yet";
    rig.Wait(60 * kS);
    // After the time-out DQ5 (0x20) stays set while reads keep toggling, so two reads differ.
    const std::uint16_t a = rig.R(0), b = rig.R(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a & 0x20, 0x20);
    EXPECT_EQ(b & 0x20, 0x20);
    // Only the reset ends it: the chip reads equal data again, nothing was erased, and the fault
    // itself is not a logged violation.
    rig.W(0, 0xF0);
    EXPECT_TRUE(rig.AmdReady());
    EXPECT_EQ(rig.CountOf(0xFFFF), 0u);
    EXPECT_TRUE(rig.Clean());
  }
  // Another sector erases as usual.
  ChipRig rig(0x98, 0x95, 64, Fault::EraseFails, 0x10123);
  std::fill(rig.cells.begin(), rig.cells.end(), 0x0000);
  rig.AmdCommand(0x80);
  rig.AmdUnlock();
  // Sector 0x20000 does not hold the fault address and erases its 0x8000 words within 1 s.
  rig.W(0x20000, 0x30);
  rig.Wait(1 * kS);
  EXPECT_TRUE(rig.AmdReady());
  EXPECT_EQ(rig.CountOf(0xFFFF), 0x8000u);
}

}  // namespace
}  // namespace pendra::sim
