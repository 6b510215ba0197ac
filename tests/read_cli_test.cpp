// The read and verify commands end to end, on virtual cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "CliRun.h"
#include "SessionRig.h"
#include "rom/FileDigest.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

using Result = CliResult;

// Each test gets its own scratch folder. The virtual cards, the files and a home folder for the
// tool are all kept inside it.
class ReadCli : public ::testing::Test {
 protected:
  // No terminal anywhere; output and errors together.
  Result Run(const std::string& args) { return RunCli(args, dir_, dir_ / "home"); }
  // Standard error on a terminal of its own: what that terminal showed.
  std::string OnTerminal(const std::string& args) {
    // If any of the three pseudo-terminal steps fails, the returned text contains none of the
    // words the caller looks for, so the test fails visibly.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    const std::string terminal = ::ptsname(master);
    const pid_t pid = ::fork();
    // In the child, only standard error is the terminal. The shell sends stdin and stdout to
    // /dev/null, so the tool sees a terminal on stderr alone. Exit code 127 is reached only if
    // execl fails.
    if (pid == 0) {
      const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
      ::dup2(slave, 2);
      ::execl("/bin/sh", "sh", "-c", fmt::format("exec '{}' {} </dev/null >/dev/null", PENDRA_CLI_PATH, args).c_str(),
              nullptr);
      ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Reads until read returns 0 or an error. On Linux the master reports an error once the child
    // and every copy of the slave are closed, so the loop ends when the tool exits.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return shown;
  }
  std::string Port(const std::string& card = "card") { return "--port sim:" + (dir_ / card).string(); }
  void Create(const std::string& args, const std::string& card = "card") {
    // ASSERT_EQ inside a void helper returns only from Create. A failed sim-create still marks the
    // test failed, but the test goes on.
    ASSERT_EQ(Run(fmt::format("sim-create {} {}", (dir_ / card).string(), args)).status, 0);
  }
  // Gives the whole flash as bytes, two per word, which is what a full read of the stored card
  // must produce.
  std::string CardFileText() {
    const auto card = sim::VirtualCard::Load(dir_ / "card");
    const auto bytes = CardBytes(card, 0, card.flash.size() * 2);
    return {bytes.begin(), bytes.end()};
  }

  ScratchDir scratch_{"pendra_readcli"};
  const fs::path& dir_ = scratch_.path;
};

// Builds the expected checksum lines from the card's own bytes. The SHA-1 is printed as lowercase
// hex, two digits per byte.
TEST_F(ReadCli, ReadsTheCardPrintsItsChecksumsAndVerifiesIt) {
  Create("--size 16 --fill pattern");
  const std::string file = (dir_ / "card.gba").string();
  const std::string card = CardFileText();
  Crc32 crc;
  Sha1 sha;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(card.data()), card.size());
  crc.Update(bytes);
  sha.Update(bytes);
  std::string sha1;
  for (std::uint8_t b : sha.Finish()) sha1 += fmt::format("{:02x}", b);

  // The second run finds the file from the first run, so it needs --yes to overwrite. It also uses
  // the fast read mode.
  for (const char* args : {"", " --fast-read --yes"}) {
    Result r = Run(fmt::format("{} read {}{}", Port(), file, args));
    ASSERT_EQ(r.status, 0) << r.out;
    // The second time, after the answer to the overwrite question.
    EXPECT_TRUE(r.out.ends_with(fmt::format(
        "Upload Program size : 2097152 to {}\nUpload File Complete.\nCRC-32: {:08x}\nSHA-1: {}\n", file, crc.Value(),
        sha1)))
        << r.out;
    EXPECT_TRUE(FileText(file) == card) << args;
  }
  for (const char* args : {"", " --fast-read"}) {
    Result r = Run(fmt::format("{} verify {}{}", Port(), file, args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Verify OK"), std::string::npos) << r.out;
  }
  // Byte 0x4001 is the high byte of word 0x2000, so the mismatch is logged at word address 002000
  // and verify exits with status 1.
  std::string changed = card;
  changed[0x4001] = static_cast<char>(changed[0x4001] ^ 1);
  std::ofstream(file, std::ios::binary) << changed;
  Result r = Run(fmt::format("{} verify {} --fast-read", Port(), file));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Error : 002000 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error Found."), std::string::npos) << r.out;
  // A clean run on the virtual card leaves no violations log in its directory.
  EXPECT_FALSE(fs::exists(dir_ / "card" / "violations.log"));
}

TEST_F(ReadCli, RefusalsAndWrongUsageSayWhy) {
  Create("--size 16 --fill pattern");
  Create("--size 16", "blank");
  const std::string kept = (dir_ / "kept.gba").string();
  std::ofstream(kept) << "old";
  const std::string tiny = (dir_ / "tiny.gba").string();
  std::ofstream(tiny) << "tiny";
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string args;
    int status;
    const char* words;
  };
  // Status 2 marks wrong usage: a missing OUT argument, or 48, which is not an accepted size.
  // Status 1 marks refusals. The blank card is run twice, to find both the unknown-size message
  // and its --size hint. Other refusals cover an existing file with no terminal to ask, a
  // directory, a fifo, a 4-byte file and a missing file.
  const Case cases[] = {
      {"read", 2, "OUT"},
      {Port() + " read x.gba --size 48", 2, "48"},
      {Port("blank") + " read " + (dir_ / "blank.gba").string(), 1, "The Card Size is unknow !"},
      {Port("blank") + " read " + (dir_ / "blank.gba").string(), 1, "--size"},
      {Port() + " read " + kept, 1, "no terminal to ask \"Do you really want to overwrite it kept.gba?\""},
      {Port() + " read " + dir_.string(), 1, "is a directory"},
      {Port() + " read --yes " + fifo, 1, "is not a regular file"},
      {Port() + " verify " + tiny, 1, "nothing to compare"},
      {Port() + " verify " + (dir_ / "none.gba").string(), 1, "none.gba"},
      {"read --help", 0, "--fast-read"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
  }
  // The refused read on the blank card must not have created its output file.
  EXPECT_FALSE(fs::exists(dir_ / "blank.gba"));
  // Without a terminal to answer the question, the existing file stays untouched.
  EXPECT_TRUE(FileText(kept) == "old");
}

// Only standard error is a terminal here, and the progress display is expected there: a bar,
// percentage, MiB done, rate, time left and a final summary.
TEST_F(ReadCli, ProgressOnATerminalShowsABarTheBytesTheRateAndTheTimeLeft) {
  Create("--size 16 --fill pattern");
  const std::string shown = OnTerminal(fmt::format("{} read {}", Port(), (dir_ / "card.gba").string()));
  for (const char* words : {"[##", "%", "/2.0 MiB", "/s", " left", "[##############################] 100%",
                            "2.0/2.0 MiB", "done in"})
    EXPECT_NE(shown.find(words), std::string::npos) << words << "\n" << shown;
  // The file written while progress was shown still holds the whole card.
  EXPECT_TRUE(FileText(dir_ / "card.gba") == CardFileText());
}

}  // namespace
}  // namespace pendra::test
