// The virtual card's save memories, reached as the program reaches them: through
// the writer's save-memory byte accesses on the cartridge bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "SimFixture.h"
#include "sim/VirtualCard.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kUs = 1000;
constexpr std::uint64_t kMs = 1000 * kUs;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

sim::CardConfig SaveCard(sim::SaveKind kind, sim::Fault fault = sim::Fault::None) {
  sim::CardConfig c = CardOf(16);
  c.save = kind;
  c.fault = fault;
  return c;
}

struct SaveRig : SimRig {
  explicit SaveRig(sim::SaveKind kind, sim::Fault fault = sim::Fault::None, std::uint32_t nsPerAccess = 1000)
      : SimRig(SaveCard(kind, fault), 0x378, nsPerAccess) {
    bus->InitWriter();
    bus->EndCycle();
  }

  void Put(std::uint16_t a, std::uint8_t v) {
    bus->SetSaveAddress(a);
    bus->WriteSaveByte(v);
  }
  std::uint8_t Get(std::uint16_t a) {
    bus->SetSaveAddress(a);
    return bus->ReadSaveByte();
  }
  void Command(std::uint8_t command) {
    Put(0x5555, 0xAA);
    Put(0x2AAA, 0x55);
    Put(0x5555, command);
  }
  void Program(std::uint16_t a, std::uint8_t v) {
    Command(0xA0);
    Put(a, v);
  }
  void Erase(std::uint16_t at, std::uint8_t command) {
    Command(0x80);
    Put(0x5555, 0xAA);
    Put(0x2AAA, 0x55);
    Put(at, command);
  }
  void ChipErase() { Erase(0x5555, 0x10); }

  std::uint64_t Now() const { return writer->Time().NowNs(); }
  // The program's ready test: two reads at save address 0 agree in bit 6.
  bool ReadyPoll() {
    bus->SetSaveAddress(0);
    const std::uint8_t a = bus->ReadSaveByte(), b = bus->ReadSaveByte();
    return ((a ^ b) & 0x40) == 0;
  }
  // Virtual time from now until a poll finds the chip ready; kNever when none
  // does within `limit`.
  std::uint64_t NsUntilReady(std::uint64_t limit = 1000 * kMs) {
    const std::uint64_t start = Now();
    while (Now() - start < limit)
      if (ReadyPoll()) return Now() - start;
    return kNever;
  }

  ::testing::AssertionResult Reported(const std::string& text) const {
    for (const auto& v : writer->Violations().List())
      if (v.what.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no violation mentions \"" << text << "\"; log:\n"
                                         << writer->Violations().Describe();
  }
};

std::uint8_t Pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }

// ---------------------------------------------------------------------------
// Battery-backed SRAM

TEST(SimSaveSram, ThePageSelectsA32KiBUnitAndTheWindowRunsOnIntoTheNext) {
  struct Case {
    std::uint8_t page;
    std::uint16_t address;
    std::uint32_t byte;
  };
  const Case cases[] = {
      {0, 0x0000, 0x00000}, {0, 0x8000, 0x08000},  // a 64 KiB window from page 0 takes units 0 and 1
      {1, 0x1234, 0x09234}, {2, 0x0000, 0x10000},  // page 2 starts at byte 0x10000
      {2, 0xFFFF, 0x1FFFF}, {3, 0x7FFF, 0x1FFFF},
      {3, 0x8000, 0x00000}, {3, 0xFFFF, 0x07FFF},  // past the last unit the 17 address lines wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "page " << int(c.page) << ", address 0x" << std::hex << c.address);
    SaveRig rig(sim::SaveKind::Sram);
    ASSERT_EQ(rig.Card().save.size(), 0x20000u);
    rig.bus->SelectSavePage(c.page);
    rig.Put(c.address, 0xA5);
    EXPECT_EQ(rig.Card().save[c.byte], 0xA5);
    EXPECT_EQ(std::count(rig.Card().save.begin(), rig.Card().save.end(), 0xFF), 0x20000 - 1);
    rig.Card().save[c.byte] = 0x3C;
    EXPECT_EQ(rig.Get(c.address), 0x3C);
    EXPECT_EQ(rig.Get(c.address ^ 1), 0xFF);
    EXPECT_TRUE(rig.NoViolations());
  }
}

// ---------------------------------------------------------------------------
// Flash save chip

TEST(SimSaveFlash, AnswersTheSstCodesAndIgnoresTheSavePage) {
  SaveRig rig(sim::SaveKind::Flash);
  ASSERT_EQ(rig.Card().save.size(), 0x10000u);
  rig.Card().save[0] = 0x12;
  rig.Card().save[1] = 0x34;
  rig.bus->SelectSavePage(2);  // the chip has no lines above the save window

  rig.Command(0x90);
  EXPECT_EQ(rig.Get(0), 0xBF);
  EXPECT_EQ(rig.Get(1), 0xD4);
  rig.Command(0xF0);
  EXPECT_EQ(rig.Get(0), 0x12);
  rig.Command(0x90);
  rig.Put(0x1234, 0xF0);  // the one-cycle reset leaves identifier mode too
  EXPECT_EQ(rig.Get(1), 0x34);

  rig.Program(0xABCD, 0x5A);
  ASSERT_NE(rig.NsUntilReady(), kNever);
  EXPECT_EQ(rig.Card().save[0xABCD], 0x5A);
  EXPECT_EQ(rig.Get(0xABCD), 0x5A);
  EXPECT_TRUE(rig.NoViolations());
}

// Each job: bit 6 toggles on every read while it runs, bit 7 tells a program
// (the data's bit 7 inverted) from an erase (0), and it lasts its typical time.
TEST(SimSaveFlash, JobsToggleBit6ForTheirTypicalTimeThenLeaveTheirResult) {
  struct Case {
    const char* name;
    std::function<void(SaveRig&)> start;
    std::uint64_t ns;
    std::uint8_t dq7;
    std::uint32_t erasedFrom, erasedTo;  // bytes the job erases
    std::uint16_t programAt;             // 0: no program
    std::uint8_t value;
  };
  const Case cases[] = {
      {"byte program", [](SaveRig& r) { r.Program(0x4321, 0x5A); }, 20 * kUs, 0x80, 0, 0, 0x4321, 0x5A},
      {"byte program, bit 7 set", [](SaveRig& r) { r.Program(0x4321, 0xA5); }, 20 * kUs, 0x00, 0, 0, 0x4321, 0xA5},
      {"sector erase", [](SaveRig& r) { r.Erase(0x3000, 0x30); }, 25 * kMs, 0x00, 0x3000, 0x4000, 0, 0},
      {"chip erase", [](SaveRig& r) { r.ChipErase(); }, 100 * kMs, 0x00, 0, 0x10000, 0, 0},
  };
  // Port accesses of 100 ns, so that two status reads fit in a byte program.
  constexpr std::uint32_t kAccessNs = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRig rig(sim::SaveKind::Flash, sim::Fault::None, kAccessNs);
    auto& save = rig.Card().save;
    for (std::size_t i = 0; i < save.size(); ++i) save[i] = Pattern(i);
    if (c.programAt) save[c.programAt] = 0xFF;

    c.start(rig);
    // The last write's strobe rose three port accesses before now.
    const std::uint64_t started = rig.Now() - 3 * kAccessNs;
    const std::uint8_t a = rig.bus->ReadSaveByte(), b = rig.bus->ReadSaveByte();
    EXPECT_EQ(a ^ b, 0x40);
    EXPECT_EQ(a & 0x80, c.dq7);
    const std::uint64_t ready = rig.NsUntilReady();
    ASSERT_NE(ready, kNever);
    const std::uint64_t took = rig.Now() - started;
    // Ready no earlier than the job's time, and found within two polls of 32
    // port accesses after it (a poll across the end may compare status with data).
    EXPECT_GE(took, c.ns);
    EXPECT_LE(took, c.ns + 2 * 32 * kAccessNs);

    for (std::size_t i = 0; i < save.size(); ++i) {
      std::uint8_t want = i >= c.erasedFrom && i < c.erasedTo ? 0xFF : Pattern(i);
      if (c.programAt && i == c.programAt) want = c.value;
      ASSERT_EQ(save[i], want) << "byte 0x" << std::hex << i;
    }
    EXPECT_EQ(rig.Get(0x4321), save[0x4321]);
    EXPECT_TRUE(rig.NoViolations());
  }
}

// One block restored as the program restores it: chip erase, then each byte
// programmed and waited for at save address 0.
TEST(SimSaveFlash, ARestoreAsTheProgramSendsItLeavesTheDataAndNoViolations) {
  SaveRig rig(sim::SaveKind::Flash);
  std::mt19937 rng(7);
  for (auto& b : rig.Card().save) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> data(0x4000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());

  rig.ChipErase();
  ASSERT_NE(rig.NsUntilReady(), kNever);
  for (std::uint16_t a = 0; a < data.size(); ++a) {
    rig.Program(a, data[a]);
    ASSERT_NE(rig.NsUntilReady(), kNever) << a;
  }
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.Card().save.begin()));
  EXPECT_TRUE(std::all_of(rig.Card().save.begin() + 0x4000, rig.Card().save.end(), [](auto b) { return b == 0xFF; }));
  for (std::uint16_t a : {0x0000, 0x1FFF, 0x3FFF}) EXPECT_EQ(rig.Get(a), data[a]);
  EXPECT_TRUE(rig.NoViolations());
}

// What the chip cannot take is recorded; the chip carries on reading data and
// takes the next command as if nothing had happened.
TEST(SimSaveFlash, MisusesAreViolationsAndTheChipTakesTheNextCommand) {
  struct Case {
    const char* name;
    std::function<void(SaveRig&)> act;
    const char* reported;
    std::uint16_t cell;
    std::uint8_t cellAfter;
  };
  const Case cases[] = {
      {"a 0 bit programmed back to 1",
       [](SaveRig& r) {
         r.Card().save[0x10] = 0x0F;
         r.Program(0x10, 0xF0);
       },
       "needs 0 bits to become 1", 0x10, 0x00},
      {"a byte written while programming",
       [](SaveRig& r) {
         r.Program(0x20, 0x12);
         r.Put(0x21, 0x34);
       },
       "while the chip is programming", 0x21, 0xFF},
      {"a command while erasing",
       [](SaveRig& r) {
         r.Erase(0x0000, 0x30);
         r.Program(0x22, 0x00);
       },
       "while the chip is erasing", 0x22, 0xFF},
      {"a plain byte write, as SRAM takes it", [](SaveRig& r) { r.Put(0x100, 0x42); }, "outside a command", 0x100,
       0xFF},
      {"a broken unlock",
       [](SaveRig& r) {
         r.Put(0x5555, 0xAA);
         r.Put(0x2AAB, 0x55);
         r.Put(0x5555, 0xA0);
         r.Put(0x30, 0x00);
       },
       "broken command sequence", 0x30, 0xFF},
      {"a broken erase",
       [](SaveRig& r) {
         r.Card().save[0x5555] = 0x00;
         r.Erase(0x5555, 0x20);
       },
       "broken erase command", 0x5555, 0x00},
      {"a command at the wrong address",
       [](SaveRig& r) {
         r.Put(0x5555, 0xAA);
         r.Put(0x2AAA, 0x55);
         r.Put(0x5554, 0xA0);
         r.Put(0x40, 0x00);
       },
       "commands go to 0x5555", 0x40, 0xFF},
      {"the bank switch of 128 KiB parts", [](SaveRig& r) { r.Command(0xB0); }, "no command of the SST 39VF512", 0,
       0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveRig rig(sim::SaveKind::Flash);
    c.act(rig);
    EXPECT_TRUE(rig.Reported(c.reported));
    ASSERT_NE(rig.NsUntilReady(), kNever);
    EXPECT_EQ(rig.Card().save[c.cell], c.cellAfter);
    EXPECT_EQ(rig.Get(c.cell), c.cellAfter);

    rig.writer->Violations().Clear();
    rig.Program(0x8000, 0x3C);
    ASSERT_NE(rig.NsUntilReady(), kNever);
    EXPECT_EQ(rig.Get(0x8000), 0x3C);
    EXPECT_TRUE(rig.NoViolations());
  }
}

TEST(SimSaveFlash, ACardThatKeepsTogglingHangsTheSaveChipAfterItsFirstJob) {
  SaveRig rig(sim::SaveKind::Flash, sim::Fault::KeepsToggling);
  rig.Program(0x10, 0x00);
  EXPECT_EQ(rig.NsUntilReady(10 * 1000 * kMs), kNever);
  EXPECT_TRUE(rig.NoViolations());
}

// ---------------------------------------------------------------------------
// save.bin on disk

TEST(SimSaveCard, SaveFilesOfAnotherSizeAreRefusedAndLeftAsTheyAre) {
  ScratchDir scratch("pendra_sim_save");
  const fs::path dir = scratch.path / "card";
  struct Case {
    sim::SaveKind kind;
    std::uintmax_t bytes;
    std::string message;  // after the path of save.bin
  };
  const Case cases[] = {
      {sim::SaveKind::Sram, 0x20000, ""},
      {sim::SaveKind::Flash, 0x10000, ""},
      {sim::SaveKind::Sram, 0x40000,
       " holds 262144 bytes, the SRAM of a card made by an earlier version (four pages of 64 KiB); SRAM is now "
       "128 KiB (131072 bytes) in pages of 32 KiB. Move save.bin aside and put a 131072-byte one in its place, or "
       "create the card anew with sim-create"},
      {sim::SaveKind::Sram, 0x10000, " holds 65536 bytes but the card's SRAM needs 131072"},
      {sim::SaveKind::Flash, 0x20000, " holds 131072 bytes but the card's flash save memory needs 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    fs::remove_all(dir);
    sim::VirtualCard::Fresh(SaveCard(c.kind)).Store(dir);
    fs::resize_file(dir / "save.bin", c.bytes);
    if (c.message.empty()) {
      EXPECT_EQ(sim::VirtualCard::Load(dir).save.size(), c.bytes);
      continue;
    }
    try {
      sim::VirtualCard::Load(dir);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), (dir / "save.bin").string() + c.message);
    }
    EXPECT_EQ(fs::file_size(dir / "save.bin"), c.bytes);
  }

  sim::VirtualCard odd = sim::VirtualCard::Fresh(SaveCard(sim::SaveKind::Flash));
  odd.save.resize(0x20000);
  EXPECT_THROW(sim::VirtualWriter(odd, 0x378), std::invalid_argument);
}

}  // namespace
}  // namespace pendra::test
