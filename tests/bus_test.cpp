/*
 * Checks the cart bus at two levels. Against a PortRecorder journal it pins each operation's exact
 * port sequence and access count, how reads assemble nibbles from the status register, and how a
 * closed port behaves. Against the simulated writer it checks words and save bytes round-tripping,
 * address wrapping, malformed bus states flagged as violations, a base move mid-conversation, and
 * card size probing. Latch and Cat build the expected sequences. A port log replay must match the
 * journal it logged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "PortRecorder.h"
#include "ScratchDir.h"
#include "SimFixture.h"
#include "link/Bus.h"
#include "link/PortLog.h"

namespace pendra::test {
namespace {

// Data, status and control registers of the default port set, which the recorded tests use: base,
// base+1 and base+2 of 0x378.
constexpr std::uint16_t D = 0x378, S = 0x379, C = 0x37A;

// The three writes that clock one byte into a writer latch.
std::vector<PortAccess> Latch(std::uint8_t select, std::uint8_t v) {
  // The value goes on the data register, then control carries the latch select in its low two
  // bits, first with 0x04 clear and then set; for example, select 2 gives 0x0A then 0x0E.
  return {{'W', D, v}, {'W', C, static_cast<std::uint8_t>(0x08 + select)}, {'W', C, static_cast<std::uint8_t>(0x0C + select)}};
}
// Joins the parts in the given order, so expected sequences read like the call order of the
// operation.
std::vector<PortAccess> Cat(std::initializer_list<std::vector<PortAccess>> parts) {
  std::vector<PortAccess> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Member order matters: each member refers to the one before it, so journal, ports, port and bus
// must be constructed in this order.
struct Recorded {
  std::vector<PortAccess> journal;
  PortSet ports;
  TSmallPort port{std::make_unique<PortRecorder>(&journal)};
  CartBus bus{port, ports};
  Recorded() { port.Open(); }
  // The cast holds because port was built around a PortRecorder just above.
  PortRecorder& Rec() { return static_cast<PortRecorder&>(port.Backend()); }
};

TEST(Bus, WriteWordPutsTheDocumentedTwelveBytesOnThePort) {
  Recorded r;
  r.bus.WriteWord(0x1234);
  // Low byte 0x34 goes to latch 0 and high byte 0x12 to latch 1, then 0xF2 and 0xF3 go to latch 2:
  // four latches of three writes each.
  std::vector<PortAccess> expected = {{'W', D, 0x34}, {'W', C, 0x08}, {'W', C, 0x0C}, {'W', D, 0x12},
                                      {'W', C, 0x09}, {'W', C, 0x0D}, {'W', D, 0xF2}, {'W', C, 0x0A},
                                      {'W', C, 0x0E}, {'W', D, 0xF3}, {'W', C, 0x0A}, {'W', C, 0x0E}};
  EXPECT_EQ(r.journal, expected);
}

TEST(Bus, EveryOperationSendsExactlyItsWireSequence) {
  // Each data write picks a nibble before its status read; with the order shown in
  // ReadWordAssemblesNibblesFromStatusBits3To6, the values 1, 0, 3 and 2 pick bits 4-7, 0-3, 12-15
  // and 8-11.
  const std::vector<PortAccess> readNibbles = {{'W', D, 1}, {'R', S, 0}, {'W', D, 0}, {'R', S, 0},
                                               {'W', D, 3}, {'R', S, 0}, {'W', D, 2}, {'R', S, 0}};
  // The two nibbles of a save byte: 5 picks the high nibble and 4 the low one, which is why reads
  // 0x3 then 0xC give 0x3C.
  const std::vector<PortAccess> saveNibbles = {{'W', D, 5}, {'R', S, 0}, {'W', D, 4}, {'R', S, 0}};
  // Bits 0-7 go to latch 0, bits 8-15 to latch 1 and bits 16-23 to latch 3, then 0xF7 and 0xF3 go
  // to latch 2; five latches make the 15 accesses counted below.
  const auto setAddress = [](std::uint32_t a) {
    return Cat({Latch(0, a & 0xFF), Latch(1, (a >> 8) & 0xFF), Latch(3, (a >> 16) & 0xFF), Latch(2, 0xF7), Latch(2, 0xF3)});
  };
  const auto writeWord = [](std::uint16_t w) { return Cat({Latch(0, w & 0xFF), Latch(1, w >> 8), Latch(2, 0xF2), Latch(2, 0xF3)}); };
  struct Case {
    const char* name;
    std::function<void(CartBus&)> op;
    std::vector<PortAccess> expected;
  };
  // SetAddress gets 0xAB123456 but expects the 0x123456 sequence, because the top byte never
  // reaches the port. SelectSavePage and SetShortWeMode(true) both send word 0x6B1E to 0xC35A81
  // before their own register write, while SetShortWeMode(false) sends nothing.
  const std::vector<Case> cases = {
      {"InitWriter", [](CartBus& b) { b.InitWriter(); },
       {{'W', S, 1}, {'W', C, 1}, {'W', 0x37B, 2}, {'W', C, 1}, {'W', 0x37C, 0}, {'W', C, 1}, {'W', 0x37B, 2},
        {'W', C, 1}, {'W', 0x37C, 0x80}, {'W', C, 0}}},
      {"EndCycle", [](CartBus& b) { b.EndCycle(); }, Latch(2, 0xC7)},
      {"SetAddress", [](CartBus& b) { b.SetAddress(0xAB123456); }, setAddress(0x123456)},
      {"SetLowAddress", [](CartBus& b) { b.SetLowAddress(0x123456); },
       Cat({Latch(0, 0x56), Latch(1, 0x34), Latch(2, 0xF7), Latch(2, 0xF3)})},
      {"WriteWord", [](CartBus& b) { b.WriteWord(0xBEEF); }, writeWord(0xBEEF)},
      {"ReadWord", [](CartBus& b) { b.ReadWord(); }, Cat({Latch(2, 0xC1), readNibbles, Latch(2, 0xC3)})},
      {"SetSaveAddress", [](CartBus& b) { b.SetSaveAddress(0x8142); }, Cat({Latch(0, 0x42), Latch(1, 0x81)})},
      {"ReadSaveByte", [](CartBus& b) { b.ReadSaveByte(); },
       Cat({Latch(2, 0x57), Latch(2, 0x55), saveNibbles, Latch(2, 0xC7)})},
      {"WriteSaveByte", [](CartBus& b) { b.WriteSaveByte(0x5A); },
       Cat({Latch(3, 0x5A), Latch(2, 0x76), Latch(2, 0x77), Latch(2, 0xC7)})},
      {"SelectSavePage", [](CartBus& b) { b.SelectSavePage(2); },
       Cat({setAddress(0xC35A81), writeWord(0x6B1E), Latch(2, 0xC7), setAddress(0xB89481), writeWord(2), Latch(2, 0xC7)})},
      {"SetShortWeMode on", [](CartBus& b) { b.SetShortWeMode(true); },
       Cat({setAddress(0xC35A81), writeWord(0x6B1E), Latch(2, 0xC7), setAddress(kShortWeRegister), writeWord(0x2758),
            Latch(2, 0xC7)})},
      {"SetShortWeMode off", [](CartBus& b) { b.SetShortWeMode(false); }, {}},
  };
  // A fresh Recorded for each case keeps one operation's accesses out of the next case's journal.
  for (const auto& c : cases) {
    Recorded r;
    c.op(r.bus);
    EXPECT_EQ(r.journal, c.expected) << c.name;
  }
}

// The port at 0x3BC has three registers; its base+3 and base+4 are the display
// adapter's. The start there is the same sequence without the EPP writes.
TEST(Bus, WriterStartAtTheMonochromePortStaysWithinItsThreeRegisters) {
  std::vector<PortAccess> journal;
  const PortSet ports = PortSet::FromBase(0x3BC);
  TSmallPort port(std::make_unique<PortRecorder>(&journal));
  ASSERT_TRUE(port.Open());
  CartBus bus(port, ports);
  bus.InitWriter();
  bus.EndCycle();
  // This is the 0x378 start with its four base+3 and base+4 writes removed, followed by EndCycle's
  // latch of 0xC7 into latch 2.
  const std::vector<PortAccess> expected = {{'W', 0x3BD, 1}, {'W', 0x3BE, 1},    {'W', 0x3BE, 1},
                                            {'W', 0x3BE, 1}, {'W', 0x3BE, 1},    {'W', 0x3BE, 0},
                                            {'W', 0x3BC, 0xC7}, {'W', 0x3BE, 0x0A}, {'W', 0x3BE, 0x0E}};
  EXPECT_EQ(journal, expected);
}

TEST(Bus, OperationsCostTheirExactNumberOfPortAccesses) {
  Recorded r;
  // Clearing first makes the size count only the accesses of op.
  auto count = [&](std::function<void()> op) {
    r.journal.clear();
    op();
    return r.journal.size();
  };
  EXPECT_EQ(count([&] { r.bus.EndCycle(); }), 3u);
  EXPECT_EQ(count([&] { r.bus.SetAddress(0x123456); }), 15u);
  EXPECT_EQ(count([&] { r.bus.WriteWord(0x1234); }), 12u);
  EXPECT_EQ(count([&] { r.bus.ReadWord(); }), 14u);
  // ReadAt costs SetAddress, ReadWord and EndCycle together: 15 + 14 + 3 = 32.
  EXPECT_EQ(count([&] { r.bus.ReadAt(0x42); }), 32u);
}

TEST(Bus, ReadWordAssemblesNibblesFromStatusBits3To6) {
  Recorded r;
  // Nibbles arrive in the order bits 4-7, 0-3, 12-15, 8-11; status bits 0-2 and 7 are noise.
  r.Rec().reads = {0x2 << 3 | 0x87, 0x1 << 3 | 0x05, 0xA << 3 | 0x80, 0xF << 3};
  // Status bits 3-6 of each read give 2, 1, 0xA and 0xF in turn, placed at bits 4-7, 0-3, 12-15
  // and 8-11, which yields 0xAF21.
  EXPECT_EQ(r.bus.ReadWord(), 0xAF21);
  r.Rec().reads = {0x3 << 3, 0xC << 3};
  EXPECT_EQ(r.bus.ReadSaveByte(), 0x3C);
}

// With the port never opened, reads give zero and the backend sees no access; the port reports
// kNotOpenError.
TEST(Bus, ClosedPortReadsZeroAndProbeFindsNoCard) {
  std::vector<PortAccess> journal;
  PortSet ports;
  TSmallPort port(std::make_unique<PortRecorder>(&journal));  // never opened
  CartBus bus(port, ports);
  EXPECT_EQ(bus.ReadWord(), 0);
  EXPECT_EQ(bus.ProbeCardSize(), -1);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(port.LastError(), kNotOpenError);
}

TEST(BusOnSim, WordsWrittenAndReadBackThroughTheWriter) {
  SimRig rig(CardOf(16));
  for (std::uint32_t i = 0; i < 8; ++i) rig.Card().flash[0x1230 + i] = static_cast<std::uint16_t>(0x1111 * i);
  rig.bus->SetAddress(0x1230);
  // A single SetAddress serves all eight reads, because each ReadWord moves on to the next word.
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rig.bus->ReadWord(), 0x1111 * i) << i;
  rig.bus->EndCycle();
  // Bits 24 and up are dropped: word 0x1000000 is word 0.
  rig.Card().flash[0] = 0x4242;
  EXPECT_EQ(rig.bus->ReadAt(0x1000000), 0x4242);
  EXPECT_TRUE(rig.NoViolations());
}

TEST(BusOnSim, AddressAdvanceWrapsWithinTheLow16Bits) {
  SimRig rig(CardOf(16));
  rig.Card().flash[0x2FFFF] = 0xAAAA;
  rig.Card().flash[0x20000] = 0xBBBB;
  rig.Card().flash[0x30000] = 0xCCCC;
  rig.bus->SetAddress(0x2FFFF);
  EXPECT_EQ(rig.bus->ReadWord(), 0xAAAA);
  // After 0x2FFFF only the low 16 bits roll over to 0x0000, so the read lands on 0x20000.
  EXPECT_EQ(rig.bus->ReadWord(), 0xBBBB);  // not 0xCCCC: the upper bits stay as latched
  rig.bus->EndCycle();
  EXPECT_TRUE(rig.NoViolations());
}

TEST(BusOnSim, SaveMemoryBytesGoToTheSelectedPage) {
  SimRig rig(CardOf(16));
  rig.bus->InitWriter();
  rig.bus->EndCycle();
  rig.bus->SelectSavePage(2);
  EXPECT_EQ(rig.writer->SavePage(), 2);
  rig.bus->SetSaveAddress(0x1234);
  rig.bus->WriteSaveByte(0xA5);
  // Save pages are 0x8000 bytes, so page 2 offset 0x1234 is byte 0x11234 of save memory.
  EXPECT_EQ(rig.Card().save[2 * 0x8000 + 0x1234], 0xA5);
  rig.Card().save[2 * 0x8000 + 0x0010] = 0x3C;
  rig.bus->SetSaveAddress(0x0010);
  EXPECT_EQ(rig.bus->ReadSaveByte(), 0x3C);
  EXPECT_EQ(rig.bus->ReadSaveByte(), 0x3C);  // the latches still hold the address
  rig.bus->SetShortWeMode(true);
  EXPECT_EQ(rig.writer->ShortWeRegister(), kShortWeValue);
  EXPECT_TRUE(rig.NoViolations());
}

TEST(BusOnSim, MalformedBusStatesAreRecordedAsViolations) {
  struct Case {
    const char* name;
    std::uint8_t busControl;
  };
  const Case cases[] = {{"strobe with nothing selected", 0xC5},
                        {"ROM and save selected together", 0x53},
                        {"read while the writer drives AD", 0xF1},
                        {"bit 3 set", 0xCF}};
  for (const auto& c : cases) {
    SimRig rig(CardOf(16));
    // EndCycle leaves 0xC7 in latch 2; the three writes below then replace it by hand with the
    // case's value, as Latch(2, value) would.
    rig.bus->EndCycle();
    rig.port->WritePort(D, c.busControl);
    rig.port->WritePort(C, 0x0A);
    rig.port->WritePort(C, 0x0E);
    EXPECT_FALSE(rig.writer->Violations().Empty()) << c.name;
  }
}

// The port choice moves the writer while the program runs. That is no power
// cycle: a read begun at one base ends at the next with the latches and the
// card's word address as they were, and a chip command given before a move
// still holds after it. The old base then answers no more.
TEST(BusOnSim, WriterMovedMidConversationCarriesOn) {
  SimRig rig(CardOf(16), 0x378);
  rig.Card().flash[0] = 0x4242;
  rig.Card().flash[0x1230] = 0x1111;
  rig.Card().flash[0x1231] = 0x2222;
  rig.bus->InitWriter();
  rig.bus->EndCycle();
  rig.bus->SetAddress(0x1230);
  EXPECT_EQ(rig.bus->ReadWord(), 0x1111);

  // The port set and the port's base are switched together, so that the bus and the port both move
  // to 0x278.
  rig.ports = PortSet::FromBase(0x278);
  ASSERT_TRUE(rig.port->SetBase(0x278));
  // No new SetAddress is sent: the read started at the old base carries on at word 0x1231.
  EXPECT_EQ(rig.bus->ReadWord(), 0x2222);
  rig.bus->EndCycle();
  rig.bus->CommandWrite(0, 0x90);  // read identifier

  rig.ports = PortSet::FromBase(0x3BC);
  ASSERT_TRUE(rig.port->SetBase(0x3BC));
  // The read gives the maker byte 0x89 that CardOf set, so the 0x90 command given at the previous
  // base still holds.
  EXPECT_EQ(rig.bus->ReadAt(0), 0x89) << "the chip left identifier mode: the writer was powered up again";
  rig.bus->CommandWrite(0, 0xFF);
  // After 0xFF the chip reads as its data again, so word 0 shows 0x4242.
  EXPECT_EQ(rig.bus->ReadAt(0), 0x4242);
  EXPECT_TRUE(rig.NoViolations());

  // Any access at the base the writer left is counted as a violation.
  rig.port->WritePort(0x278, 0);
  EXPECT_FALSE(rig.writer->Violations().Empty()) << "the writer still answers at the base it left";
}

TEST(Probe, FindsNoCardWhereNothingAnswers) {
  sim::CardConfig absent = CardOf(16);
  absent.state = sim::CardState::Absent;
  sim::CardConfig unavailable = CardOf(16);
  unavailable.state = sim::CardState::Unavailable;
  for (const auto& c : {absent, unavailable}) {
    SimRig rig(c);
    rig.bus->InitWriter();
    rig.bus->EndCycle();
    EXPECT_EQ(rig.bus->ProbeCardSize(), -1);
    EXPECT_TRUE(rig.NoViolations());
  }
  // A card whose first words hold their own addresses looks like an empty bus.
  SimRig echo(CardOf(16));
  // Words 0 to 255 hold their own addresses, a pattern the probe treats as no card.
  for (std::uint16_t n = 0; n < 256; ++n) echo.Card().flash[n] = n;
  EXPECT_EQ(echo.bus->ProbeCardSize(), -1);
}

TEST(Probe, MeasuresCardsOfEverySize) {
  std::mt19937 rng(7);
  for (unsigned mbit : {16u, 32u, 64u, 128u, 256u}) {
    SimRig rig(CardOf(mbit));
    // Random contents keep the probe's reads from looking like the address echo of an empty bus.
    for (auto& w : rig.Card().flash) w = static_cast<std::uint16_t>(rng());
    rig.bus->InitWriter();
    rig.bus->EndCycle();
    const auto before = rig.Accesses();
    EXPECT_EQ(rig.bus->ProbeCardSize(), static_cast<int>(mbit)) << mbit;
    if (mbit == 16) {
      // 256 presence reads, then 64 positions of four reads each decide.
      EXPECT_EQ(rig.Accesses() - before, (256u + 64u * 4u) * 32u);
    }
    EXPECT_TRUE(rig.NoViolations());
  }
}

TEST(PortLog, RecordsTheExactTrafficOfABusOperation) {
  ScratchDir scratch("pendra_portlog");
  const auto path = scratch.path / "port.log";
  std::vector<PortAccess> journal;
  {
    PortSet ports;
    // The logging backend writes each access to the file and passes it on to the recorder, so the
    // file and the journal see the same traffic.
    TSmallPort port(std::make_unique<LoggingBackend>(std::make_unique<PortRecorder>(&journal), path.string()));
    ASSERT_TRUE(port.Open());
    CartBus bus(port, ports);
    bus.ReadAt(0x123456);
  }
  EXPECT_EQ(ReadPortLog(path.string()), journal);
  // A single ReadAt costs 32 accesses, as counted in OperationsCostTheirExactNumberOfPortAccesses.
  EXPECT_EQ(journal.size(), 32u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace pendra::test
