// The command line end to end, on virtual cards in temporary directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "CliRun.h"
#include "ScratchDir.h"
#include "SessionRig.h"
#include "link/PortLog.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

using Result = CliResult;

// Each test gets its own scratch directory. Virtual cards are directories inside it: sim-create
// makes them, and Load reads them back so the flash words can be checked directly.
class Cli : public ::testing::Test {
 protected:
  // Output and errors together.
  Result Run(const std::string& args) { return RunCli(args, dir_, dir_ / "home"); }
  std::string Card(const std::string& name = "card") { return (dir_ / name).string(); }
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  sim::VirtualCard Load(const std::string& name = "card") { return sim::VirtualCard::Load(dir_ / name); }

  // scratch_ must stay declared before dir_. Members are built in declaration order, and dir_ is a
  // reference into scratch_.path.
  ScratchDir scratch_{"pendra_cli"};
  const fs::path& dir_ = scratch_.path;
};

// A card of each size is probed through the sim port, and the size line is the whole output. An
// absent card gives status 1 and output starting with the no-card line.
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
  // Every traffic line is R or W, a four-digit hex port address and a two-digit hex value. Lines
  // starting with # are skipped as comments.
  const std::regex shape("[RW] [0-9A-F]{4} [0-9A-F]{2}");
  while (std::getline(in, line))
    if (line.empty() || line[0] != '#') {
      EXPECT_TRUE(std::regex_match(line, shape)) << line;
      lines.push_back(line);
    }
  // InitWriter, EndCycle, 256 presence reads and one decisive pass of 64 positions.
  ASSERT_EQ(lines.size(), 10u + 3u + (256u + 64u * 4u) * 32u);
  // With 13 setup lines and then 256 + 64 × 4 = 512 groups of 32 accesses, the log must hold 16397
  // lines. The checks that follow pin the first and tenth lines and the three after them.
  EXPECT_EQ(lines[0], "W 0379 01");
  EXPECT_EQ(lines[9], "W 037A 00");
  EXPECT_EQ(lines[10], "W 0378 C7");
  EXPECT_EQ(lines[11], "W 037A 0A");
  EXPECT_EQ(lines[12], "W 037A 0E");
}

// A 4 MiB image fills half of a 64 Mbit card. wholeChipErase marks the chips whose erase blanks
// the whole card rather than only its start.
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
    // Word 0x200000, the first after the 4 MiB image, must still be blank, showing nothing was
    // written past the file.
    EXPECT_EQ(card.flash[image.size() / 2], 0xFFFF) << c.chip;
    EXPECT_FALSE(fs::exists(dir_ / "card" / "violations.log")) << c.chip;

    r = Run(fmt::format("--port sim:{} erase --yes", Card()));
    // Chip 89:96 and the chips with maker 20 are refused by erase with status 1, and the loop
    // moves on to the next chip.
    if (std::string(c.chip) == "89:96" || std::string(c.chip).rfind("20:", 0) == 0) {
      // The erase command does not know the whole-image families.
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("Invaild Card ID for Upload."), std::string::npos);
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.chip << "\n" << r.out;
    EXPECT_NE(r.out.find("Kelvo Card erase complete."), std::string::npos);
    card = Load();
    // 0x20000 words is 256 KiB. For the other chips only that start of the card is expected blank,
    // and word 0x20000 must still hold image data. Whole-chip erasers must blank all
    // card.config.Words().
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
  // flash[0] still erased shows nothing was sent to the card before the refusal.
  EXPECT_EQ(Load().flash[0], 0xFFFF);

  // Answering the question in advance with --fix-complement yes lets the write go on and repair
  // the header on the card.
  r = Run(fmt::format("--port sim:{} write {} --fix-complement yes", Card(), file));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Logo error fixed."), std::string::npos);
  sim::VirtualCard card = Load();
  // The first kHeaderWords words, read back as a header, must pass both the logo check and the
  // complement check.
  std::vector<std::uint16_t> header(card.flash.begin(), card.flash.begin() + kHeaderWords);
  EXPECT_TRUE(CheckLogo(header));
  EXPECT_TRUE(CheckComplement(header));
  // The expected six bytes end in two zero bytes. The explicit length keeps them, where a plain
  // string literal would stop at the first zero.
  EXPECT_EQ(GetHeaderInfo(header), std::string("GBAP\0\0", 6));
  // Past the header, the card holds the file's bytes unchanged.
  EXPECT_EQ(CardBytes(card, kHeaderWords, image.size() - kHeaderBytes),
            std::vector<std::uint8_t>(image.begin() + kHeaderBytes, image.end()));
}

// Each case pairs sim-create options with a text the output must contain. Faults on three chip
// kinds end in a time-out, while an empty file and an unknown chip code fail before anything
// completes.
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
    // A non-null file field selects the empty file; otherwise the 32 KiB game is written.
    Result r = Run(fmt::format("--port sim:{} write {}", Card(), c.file ? empty : file));
    EXPECT_NE(r.status, 0) << c.create;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.create << "\n" << r.out;
    EXPECT_EQ(r.out.find("Download Completed."), std::string::npos) << r.out;
  }
}

// Every chip kind, file-by-file or whole-image, must give back the 0x30000-byte image through read
// and must pass verify.
TEST_F(Cli, EveryFamilyGivesBackWhatWasWrittenAndAMenuCardListsItsGames) {
  const auto image = GameImage(0x30000, 21);
  const std::string file = WriteFile("game.gba", image);
  const std::string back = (dir_ / "back.gba").string();
  for (const char* chip : {"89:17", "89:16", "89:96", "20:BA", "20:BC", "98:95", "1C:20"}) {
    ASSERT_EQ(Run(fmt::format("sim-create {} --size 16 --chip {} --fill pattern", Card(), chip)).status, 0);
    const std::string port = "--port sim:" + Card();
    Result r = Run(fmt::format("{} write {}", port, file));
    ASSERT_EQ(r.status, 0) << chip << "\n" << r.out;
    r = Run(fmt::format("{} --yes read {} --size 16 --fast-read", port, back));
    ASSERT_EQ(r.status, 0) << chip << "\n" << r.out;
    std::ifstream in(back, std::ios::binary);
    std::vector<std::uint8_t> card((std::istreambuf_iterator<char>(in)), {});
    // --size 16 reads a 16 Mbit card, which is 2 MiB. Only its first 0x30000 bytes are compared
    // with the image.
    ASSERT_EQ(card.size(), 2u << 20) << chip;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), card.begin())) << chip;
    r = Run(fmt::format("{} verify {}", port, file));
    EXPECT_EQ(r.status, 0) << chip << "\n" << r.out;
  }

  // Four games behind a menu of one's own: the card lists the four titles.
  std::vector<std::string> games;
  for (int i = 0; i < 4; ++i) {
    const std::string name = (dir_ / fmt::format("g{}.gba", i)).string();
    // Four 64 KiB images titled GAME0 to GAME3, then a 32 KiB menu, go onto a 128 Mbit card, and
    // info must show every title.
    ASSERT_EQ(Run(fmt::format("make-image {} --title GAME{} --size 65536", name, i)).status, 0);
    games.push_back(name);
  }
  const std::string menu = (dir_ / "menu.gba").string();
  ASSERT_EQ(Run(fmt::format("make-image {} --title RAZOZUDI --size 32768", menu)).status, 0);
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 128 --chip 89:17 --fill pattern", Card())).status, 0);
  Result r = Run(fmt::format("--port sim:{} write {} {} {} {} --menu {}", Card(), games[0], games[1], games[2], games[3], menu));
  ASSERT_EQ(r.status, 0) << r.out;
  r = Run(fmt::format("--port sim:{} info", Card()));
  ASSERT_EQ(r.status, 0) << r.out;
  for (int i = 0; i < 4; ++i) EXPECT_NE(r.out.find(fmt::format("GAME{}", i)), std::string::npos) << r.out;
}

TEST_F(Cli, WritesGamesBehindTheMenuAndAnEbookAlone) {
  const auto a = GameImage(0x9000, 1), b = GameImage(0x4000, 2), menu = GameImage(0x8000, 3);
  const std::string fa = WriteFile("a.gba", a), fb = WriteFile("b.gba", b), fm = WriteFile("menu.gba", menu);
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 64 --chip 89:17", Card())).status, 0);
  Result r = Run(fmt::format("--port sim:{} write {} {} --menu {}", Card(), fa, fb, fm));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Download Menu File: " + fm), std::string::npos) << r.out;
  sim::VirtualCard card = Load();
  // The menu sits at word 0, game a at word 0x4000 (byte 0x8000) and game b at word 0x204000, 4
  // MiB further on. These are the slot starts the layout gives.
  EXPECT_EQ(CardBytes(card, 0, menu.size()), menu);
  EXPECT_EQ(CardBytes(card, 0x4000, a.size()), a);
  EXPECT_EQ(CardBytes(card, 0x204000, b.size()), b);

  // An ebook is written alone from word 0, with no menu. The output names its 16384 bytes, which
  // is b's 0x4000.
  r = Run(fmt::format("--port sim:{} write --ebook {}", Card(), fb));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("DOWNLOAD FILE: DEDAZUZI size : 16384bytes."), std::string::npos) << r.out;
  EXPECT_EQ(CardBytes(Load(), 0, b.size()), b);

  // A write with no file is wrong usage, so the status is 2.
  EXPECT_EQ(Run(fmt::format("--port sim:{} write", Card())).status, 2);
}

TEST_F(Cli, WrongUsageExitsWithTwoAndNamesTheBadValue) {
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 16", Card())).status, 0);
  struct Case {
    std::string args;
    const char* words;
  };
  const std::string port = "--port sim:" + Card();
  // Every case is wrong usage: an unknown command, bad --io values including one with a leading
  // space, an unknown port, an unknown option, a fault address that is not a number, a chip code
  // with a non-hex digit, and no command at all.
  for (const Case& c : {Case{"frobnicate", "unknown command 'frobnicate'"}, Case{port + " --io 378zz probe", "'378zz'"},
                        Case{port + " --io ' 378' probe", "' 378'"}, Case{"--port bogus chip", "'bogus'"},
                        Case{port + " probe --bogus", "--bogus"},
                        Case{"sim-create " + Card("other") + " --fault erase-fails --fault-address abc", "'abc'"},
                        Case{"sim-create " + Card("other") + " --chip 89:1G", "89:1G"}, Case{"", "command"}}) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
  }
  Result help = Run("write --help");
  EXPECT_EQ(help.status, 0);
  // The write help must document exit status 130 for a stop by the user, which the interrupt test
  // below expects.
  EXPECT_NE(help.out.find("130 stopped by the user"), std::string::npos) << help.out;
}

TEST_F(Cli, WhatIsNoGameImageOrNotWrittenFailsWithItsReason) {
  ASSERT_EQ(Run(fmt::format("sim-create {} --size 16", Card())).status, 0);
  const std::string port = "--port sim:" + Card();
  const std::string tiny = WriteFile("tiny.gba", {0x2E});
  struct Case {
    std::string args;
    const char* words;
  };
  // These are runtime failures with status 1, not 2. They cover a directory or a one-byte file
  // given where a game image is expected, and a port log on /dev/full, where every write fails.
  for (const Case& c : {Case{"describe " + dir_.string(), "is a directory"}, Case{"describe " + tiny, "too short"},
                        Case{port + " write " + tiny, "too short for a game header"},
                        Case{port + " write " + dir_.string(), "directory"},
                        Case{port + " --port-log /dev/full write " + WriteFile("game.gba", GameImage(0x4000)),
                             "cannot write the port log /dev/full"}}) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
    // None of these failures may lead to the header-complement question.
    EXPECT_EQ(r.out.find("complement"), std::string::npos) << r.out;
  }
}

// Runs pendra-cli with its output on a pipe, sends `signal` once the download
// has begun, and returns the exit status and everything it printed.
Result Interrupted(const std::string& args, int signal) {
  // The child's stdout and stderr both go into one pipe. The shell runs the program with
  // HOME=/nonexistent and stdin from /dev/null, and _exit(127) ends the child if execl fails.
  int out[2];
  if (::pipe(out) != 0) return {-1, "pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::execl("/bin/sh", "sh", "-c", (fmt::format("HOME=/nonexistent exec '{}' {} </dev/null", PENDRA_CLI_PATH, args)).c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  bool sent = false;
  // read returns 0 only once every write end is closed, which is why the parent closes its own
  // copy first. The child's copy closes when it exits.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    // The signal is sent once, at whichever of the two phrases first shows that the download has
    // begun.
    if (!sent && (text.find("DOWNLOAD FILE") != std::string::npos || text.find("Now download") != std::string::npos)) {
      ::usleep(200'000);  // let it get some way, so the stop lands in the middle
      ::kill(pid, signal);
      sent = true;
    }
  }
  ::close(out[0]);
  // A normal exit returns its status. A death by signal returns minus the signal number, for
  // example -2 for SIGINT, so it can never be mistaken for 130.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw), text};  // killed: negative
}

TEST_F(Cli, CtrlCOrTerminationStopsAtASafePointAndLeavesTheCardReadable) {
  const auto image = GameImage(4 << 20, 8);
  const std::string file = WriteFile("game.gba", image);
  // Two chips are stopped by SIGINT and one by SIGTERM, and both signals must end in status 130.
  for (auto [chip, signal] : {std::pair{"89:17", SIGINT}, {"98:95", SIGTERM}, {"89:96", SIGINT}}) {
    ASSERT_EQ(Run(fmt::format("sim-create {} --size 64 --chip {}", Card(), chip)).status, 0);
    Result r = Interrupted(fmt::format("--port sim:{} write {}", Card(), file), signal);
    EXPECT_EQ(r.status, 130) << chip << "\n" << r.out;
    EXPECT_NE(r.out.find("stopped by the user"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Download Stopped."), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "card" / "violations.log")) << chip;
    // Saved as far as it got: a start of the image, then blank flash; never
    // all of it.
    sim::VirtualCard card = Load();
    // written counts the leading card words that equal the image read as little-endian 16-bit
    // words. For example, bytes 0x34 0x12 make 0x1234.
    std::size_t written = 0;
    while (written < image.size() / 2 && card.flash[written] == (image[2 * written] | image[2 * written + 1] << 8))
      ++written;
    // Fewer than all image words may match, and every word after them must be blank, so only a
    // start of the image reached the card.
    EXPECT_LT(written, image.size() / 2) << chip;
    EXPECT_TRUE(std::all_of(card.flash.begin() + static_cast<std::ptrdiff_t>(written), card.flash.end(),
                            [](std::uint16_t w) { return w == 0xFFFF; }))
        << chip << " after word " << written;
    // The next command finds the chip reading data.
    Result next = Run(fmt::format("--port sim:{} chip", Card()));
    EXPECT_EQ(next.status, 0) << next.out;
  }
}

}  // namespace
}  // namespace pendra::test
