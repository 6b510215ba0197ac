/*
 * Checks MakePort, which turns a port spec and a base address into a PortChoice. The choice holds
 * the backend used for port traffic and the virtual writer behind it. The backend may be wrapped
 * in a port log that records each access and each base move. Malformed specs throw
 * invalid_argument. A sim spec whose card directory is missing throws runtime_error with a hint.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ScratchDir.h"
#include "app/PortSpec.h"
#include "link/PortLog.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {
namespace {

TEST(PortSpec, MalformedSpecsAreRefusedWithAHint) {
  // Each of these specs is either an unknown form or a known prefix with nothing after it.
  for (const char* spec : {"bogus", "sim:", "ppdev:", "lpt1"}) EXPECT_THROW(MakePort(spec, 0x378), std::invalid_argument) << spec;
  try {
    // This spec is well formed, so the failure comes from loading the card, not from parsing.
    MakePort("sim:/nonexistent/card", 0x378);
    FAIL() << "a missing card directory was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("sim-create"), std::string::npos) << e.what();
  }
}

TEST(PortSpec, TheVirtualWriterSitsAtTheChosenBaseBehindAnOptionalLog) {
  ScratchDir scratch("pendra_portspec");
  const auto dir = scratch.path / "card";
  sim::CardConfig config;
  config.sizeMbit = 16;
  // Stores a fresh 16 Mbit card so the sim spec has a directory to load.
  sim::VirtualCard::Fresh(config).Store(dir);
  const auto log = dir / "port.log";
  PortChoice choice = MakePort("sim:" + dir.string(), 0x278, log.string());
  ASSERT_NE(choice.writer, nullptr);
  ASSERT_TRUE(choice.backend->Open());
  // The value written at the chosen base reads back, and no violation is recorded.
  choice.backend->Write(0x278, 0x12);
  EXPECT_EQ(choice.backend->Read(0x278), 0x12);
  EXPECT_TRUE(choice.writer->Violations().Empty());
  choice.backend->Write(0x378, 0x12);  // nothing answers at another base
  EXPECT_FALSE(choice.writer->Violations().Empty());
  choice.writer->Violations().Clear();

  // A new base reaches the writer through the log, which notes the move.
  ASSERT_TRUE(choice.backend->SetBase(0x378));
  choice.backend->Write(0x378, 0x34);
  EXPECT_EQ(choice.backend->Read(0x378), 0x34);
  EXPECT_TRUE(choice.writer->Violations().Empty());
  // After the move the old base is the one nobody answers at.
  choice.backend->Read(0x278);
  EXPECT_FALSE(choice.writer->Violations().Empty());
  choice.writer->Violations().Clear();
  choice.backend->Close();
  choice.backend.reset();
  // Six entries, one for each access made above: three writes and three reads. The moved-base note
  // is not counted among them.
  EXPECT_EQ(ReadPortLog(log.string()).size(), 6u);
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each access line is a direction letter, a four-digit hex port and a two-digit hex value. The
  // note sits between the accesses where the move happened.
  EXPECT_NE(text.find("W 0378 12\n# port moved to 0x378: yes\nW 0378 34\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace pendra::test
