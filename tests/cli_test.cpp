// The command line end to end, on virtual cards in temporary directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "link/PortLog.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
};

class Cli : public ::testing::Test {
 protected:
  // Runs pendra-cli with no terminal on standard input; output and errors together.
  Result Run(const std::string& args) {
    const fs::path out = dir_ / "out.txt";
    std::string cmd = fmt::format("'{}' {} </dev/null >'{}' 2>&1", PENDRA_CLI_PATH, args, out.string());
    int raw = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WEXITSTATUS(raw), text.str()};
  }
  std::string Card(const std::string& name = "card") { return (dir_ / name).string(); }
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  sim::VirtualCard Load(const std::string& name = "card") { return sim::VirtualCard::Load(dir_ / name); }

  ScratchDir scratch_{"pendra_cli"};
  const fs::path& dir_ = scratch_.path;
};

TEST_F(Cli, ProbeReportsEachCardSizeAndAnEmptySlot) {
  for (unsigned mbit : {16u, 32u, 64u, 128u, 256u}) {
    ASSERT_EQ(Run(fmt::format("sim-create {} --size {} --fill pattern", Card(), mbit)).status, 0);
    Result r = Run(fmt::format("--port sim:{} probe", Card()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, fmt::format("Card size: {} Mbit\n", mbit));
  }
  ASSERT_EQ(Run(fmt::format("sim-create {} --absent", Card())).status, 0);
  Result r = Run(fmt::format("--port sim:{} probe", Card()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("No card answers.\n", 0), 0u) << r.out;
}

TEST_F(Cli, PortLogHoldsTheExactTrafficOneLinePerAccess) {
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 16 --fill pattern", Card())).status, 0);
  const std::string log = (dir_ / "port.log").string();
  ASSERT_EQ(Run(fmt::format("--port sim:{} --port-log {} probe", Card(), log)).status, 0);
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  const std::regex shape("[RW] [0-9A-F]{4} [0-9A-F]{2}");
  while (std::getline(in, line))
    if (line.empty() || line[0] != '#') {
      EXPECT_TRUE(std::regex_match(line, shape)) << line;
      lines.push_back(line);
    }
  // InitWriter, EndCycle, 256 presence reads and one decisive pass of 64 positions.
  ASSERT_EQ(lines.size(), 10u + 3u + (256u + 64u * 4u) * 32u);
  EXPECT_EQ(lines[0], "W 0379 01");
  EXPECT_EQ(lines[9], "W 037A 00");
  EXPECT_EQ(lines[10], "W 0378 C7");
  EXPECT_EQ(lines[11], "W 037A 0A");
  EXPECT_EQ(lines[12], "W 037A 0E");
}

TEST_F(Cli, WritesA4MiBImageOnEveryFamilyAndErasesIt) {
  const auto image = GameImage(4 << 20, 11);
  const std::string file = WriteFile("game.gba", image);
  struct Case {
    const char* chip;
    bool wholeChipErase;
  };
  for (const Case& c : {Case{"89:17", false}, Case{"89:16", false}, Case{"89:96", false}, Case{"20:BA", false},
                        Case{"20:BC", false}, Case{"98:95", true}, Case{"1C:20", true}}) {
    ASSERT_EQ(Run(fmt::format("sim-create {} --size 64 --chip {}", Card(), c.chip)).status, 0);
    Result r = Run(fmt::format("--port sim:{} write {}", Card(), file));
    ASSERT_EQ(r.status, 0) << c.chip << "\n" << r.out;
    sim::VirtualCard card = Load();
    EXPECT_EQ(CardBytes(card, 0, image.size()), image) << c.chip;
    EXPECT_EQ(card.flash[image.size() / 2], 0xFFFF) << c.chip;
    EXPECT_FALSE(fs::exists(dir_ / "card" / "violations.log")) << c.chip;

    r = Run(fmt::format("--port sim:{} erase --yes", Card()));
    if (std::string(c.chip) == "89:96" || std::string(c.chip).rfind("20:", 0) == 0) {
      // The erase command does not know the whole-image families.
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("Invaild Card ID for Upload."), std::string::npos);
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.chip << "\n" << r.out;
    EXPECT_NE(r.out.find("Kelvo Card erase complete."), std::string::npos);
    card = Load();
    const std::uint32_t erasedWords = c.wholeChipErase ? card.config.Words() : 0x20000;  // J3: 0 and 0x10000 here
    EXPECT_TRUE(std::all_of(card.flash.begin(), card.flash.begin() + erasedWords, [](auto w) { return w == 0xFFFF; }))
        << c.chip;
    if (!c.wholeChipErase) {
      EXPECT_NE(card.flash[0x20000], 0xFFFF) << c.chip;
    }
  }
}

TEST_F(Cli, RepairsABrokenHeaderOnTheCardAndLeavesTheFileAlone) {
  auto image = GameImage(0x10000, 5);
  image[0x10] ^= 0xFF;  // logo broken: the rest of the header comes from the reference
  const std::string file = WriteFile("broken.gba", image);
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 16", Card())).status, 0);
  // No terminal and no answer: refused before the card is touched.
  Result r = Run(fmt::format("--port sim:{} write {}", Card(), file));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("--fix-complement"), std::string::npos);
  EXPECT_EQ(Load().flash[0], 0xFFFF);

  r = Run(fmt::format("--port sim:{} write {} --fix-complement yes", Card(), file));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Logo error fixed."), std::string::npos);
  sim::VirtualCard card = Load();
  std::vector<std::uint16_t> header(card.flash.begin(), card.flash.begin() + kHeaderWords);
  EXPECT_TRUE(CheckLogo(header));
  EXPECT_TRUE(CheckComplement(header));
  EXPECT_EQ(GetHeaderInfo(header), std::string("GBAP\0\0", 6));
  EXPECT_EQ(CardBytes(card, kHeaderWords, image.size() - kHeaderBytes),
            std::vector<std::uint8_t>(image.begin() + kHeaderBytes, image.end()));
}

TEST_F(Cli, FailuresEndWithAClearMessageAndANonZeroStatus) {
  const std::string file = WriteFile("game.gba", GameImage(0x8000));
  struct Case {
    const char* create;
    const char* file;
    const char* words;
  };
  const std::string empty = WriteFile("empty.gba", {});
  for (const Case& c : {Case{"--chip 89:17 --fault never-ready", nullptr, "Time-out"},
                        Case{"--chip 98:95 --fault keeps-toggling", nullptr, "Time-out"},
                        Case{"--chip 1C:20 --fault never-ready", nullptr, "Time-out"},
                        Case{"--chip 89:17", "empty", "empty"},
                        Case{"--chip 12:34", nullptr, "Invaild Card ID for Upload."}}) {
    ASSERT_EQ(Run(fmt::format("sim-create {} --size 16 {}", Card(), c.create)).status, 0);
    Result r = Run(fmt::format("--port sim:{} write {}", Card(), c.file ? empty : file));
    EXPECT_NE(r.status, 0) << c.create;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.create << "\n" << r.out;
    EXPECT_EQ(r.out.find("Download Completed."), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace pendra::test
