// The virtual card on disk: saving honestly, locking, the bounded violation
// log and a strict card.txt. Each test works in its own temporary directory.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RecordingUi.h"
#include "SimFixture.h"
#include "flash/Family.h"
#include "flash/ChipId.h"
#include "session/Session.h"
#include "sim/VirtualCard.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Every writer in these tests answers at this base; writing kBase+5 is the violation used
// throughout.
constexpr std::uint16_t kBase = 0x378;

// Whole file as raw bytes; an empty string when it cannot be opened.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The error_code form makes a missing directory give an empty list instead of throwing; any name
// containing ".tmp" counts.
std::vector<std::string> TemporariesIn(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().filename().string());
  return found;
}

// True only when every byte is printable ASCII from 0x20 to 0x7E, so messages must escape control
// and high bytes.
bool Printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Counts '\n' bytes, so a last line without one is not counted.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Follows links and gives 0 when stat fails; an inode that stays the same shows a file was not
// replaced by another.
ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The message of what `f` throws as std::runtime_error; empty when it does not.
template <typename F>
std::string ThrownBy(F&& f) {
  // Exceptions of other types propagate. A runtime_error whose message is empty looks the same as
  // no throw.
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

class SimCard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // '/' cannot appear in a directory name, and parameterized test names may contain it.
    std::replace(name.begin(), name.end(), '/', '_');
    // The pid and the test name keep concurrent runs and separate tests from sharing a root.
    root_ = fs::temp_directory_path() / fmt::format("pendra_simcard_{}_{}", ::getpid(), name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    // dir_ is not created here; MakeCard's Store creates it.
    dir_ = root_ / "card";
  }
  void TearDown() override {
    std::error_code ec;
    // A test may leave dir_ without write permission, and remove_all cannot delete its contents
    // then, so owner rwx is added first. The error_code overloads keep TearDown from throwing when
    // dir_ is missing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // A 16 Mbit Intel J3 card with a word programmed at 0, stored in dir_.
  sim::VirtualCard MakeCard() {
    sim::CardConfig config = CardOf(16);
    sim::VirtualCard card = sim::VirtualCard::Fresh(config);
    // A programmed word, so an erase shows up as flash[0] turning back to 0xFFFF.
    card.flash[0] = 0x1234;
    card.Store(dir_);
    return card;
  }
  // A writer on dir_ behind the program's bus, started as a job starts it.
  std::unique_ptr<SimRig> OpenRig() {
    // FromDirectory holds the card's lock for as long as the writer lives, as the locking test
    // shows.
    auto rig = std::make_unique<SimRig>(sim::VirtualWriter::FromDirectory(dir_, kBase), kBase);
    rig->bus->InitWriter();
    rig->bus->EndCycle();
    return rig;
  }

  fs::path root_, dir_;
};

// ---------------------------------------------------------------------------
// Saving

TEST_F(SimCard, PersistSavesWhatChangedAndWritesNothingOtherwise) {
  // Persisting after reads alone keeps both files' inodes. After a save byte and an erase, the
  // stored card holds both changes and leaves no temporary.
  MakeCard();
  auto rig = OpenRig();
  const ino_t flashBefore = InodeOf(dir_ / "flash.bin"), saveBefore = InodeOf(dir_ / "save.bin");

  // Identifying the chip sends it commands; probing only reads. Neither
  // changes the card, so neither may rewrite its files.
  EXPECT_EQ(ReadChipId(*rig->bus, Options{}), (ChipCodes{0x89, 0x17}));
  EXPECT_EQ(rig->bus->ProbeCardSize(), 16);
  rig->writer->Persist();
  EXPECT_EQ(InodeOf(dir_ / "flash.bin"), flashBefore);
  EXPECT_EQ(InodeOf(dir_ / "save.bin"), saveBefore);

  // A save byte, then a block erase that completes while the program polls.
  rig->bus->SetSaveAddress(0x10);
  rig->bus->WriteSaveByte(0x5A);
  RecordingUi ui;
  Options options;
  Session session(*rig->port, rig->ports, ui, options);
  // The test requires a false result from this completed erase before persisting.
  ASSERT_FALSE(IntelBlockErase(session, 0));
  rig->writer->Persist();
  EXPECT_TRUE(rig->NoViolations());

  sim::VirtualCard saved = sim::VirtualCard::Load(dir_);
  EXPECT_EQ(saved.flash[0], 0xFFFF);
  EXPECT_EQ(saved.save[0x10], 0x5A);
  EXPECT_TRUE(TemporariesIn(dir_).empty());
}

// A card directory the program may only read: reading the card works, a
// change fails loudly. Root ignores directory permissions, so the card is
// used from a child process that gives up root first.
TEST_F(SimCard, AReadOnlyCardCanBeReadButAChangeFailsToSaveLoudly) {
  MakeCard();
  const std::string flashBefore = ReadText(dir_ / "flash.bin");
  // r-x for everyone and no write bit, so no file in the folder can be created, replaced or
  // removed.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string report;
    // setgid comes before setuid because once the user id is dropped, the group can no longer be
    // changed; if either fails the child reports "skip".
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      report = "skip";
    } else {
      try {
        auto rig = OpenRig();
        ReadChipId(*rig->bus, Options{});
        rig->bus->ProbeCardSize();
        report += "unchanged:" + ThrownBy([&] { rig->writer->Persist(); }) + "\n";
        rig->bus->SetSaveAddress(0);
        rig->bus->WriteSaveByte(0x00);
        report += "changed:" + ThrownBy([&] { rig->writer->Persist(); }) + "\n";
        // Destroying the rig closes the port with an unsaved change pending; an exception here
        // would land in the catch instead of "closed".
        rig.reset();  // closes the port: must not throw
        report += "closed\n";
      } catch (const std::exception& e) {
        report += std::string("thrown:") + e.what() + "\n";
      }
    }
    [[maybe_unused]] auto n = ::write(pipeFds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[512];
  // The loop ends at end of file, once the exited child's write end is closed, or on a read error.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (report == "skip") GTEST_SKIP() << "running as root and cannot become another user to make the card read-only";

  const std::string saveFile = (dir_ / "save.bin").string();
  EXPECT_NE(report.find("unchanged:\n"), std::string::npos) << report;
  // Save failures read "cannot save <path>: <system reason>".
  EXPECT_NE(report.find("changed:cannot save " + saveFile + ": Permission denied\n"), std::string::npos) << report;
  EXPECT_NE(report.find("closed\n"), std::string::npos) << report;
  EXPECT_EQ(ReadText(dir_ / "flash.bin"), flashBefore);
}

// Ways a save fails that hold for root too: each names the file and the
// system's reason, leaves no temporary, keeps the old file whole, never
// makes Close throw, and saves once the cause is gone.
TEST_F(SimCard, FailedSavesNameTheFileAndTheReasonAndLoseNothing) {
  struct Case {
    const char* name;
    const char* file;    // the file the message names
    const char* reason;  // the system's words for it
    std::function<void(const fs::path&)> breakIt, mendIt;
  };
  // No file may grow: writing fails as on a full disk, for root as well.
  auto limitFileSize = [](const fs::path&) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG, "File too large", instead of
    // killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops to 0, leaving the hard limit so it can be raised again.
    limit.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  auto liftFileSizeLimit = [](const fs::path&) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
  };
  const Case cases[] = {
      {"flash.bin is now a directory", "flash.bin", "Is a directory",
       [](const fs::path& d) {
         fs::rename(d / "flash.bin", d / "flash.old");
         fs::create_directories(d / "flash.bin" / "inside");
       },
       [](const fs::path& d) {
         fs::remove_all(d / "flash.bin");
         fs::rename(d / "flash.old", d / "flash.bin");
       }},
      {"the disk takes no more", "flash.bin", "File too large", limitFileSize, liftFileSizeLimit},
      {"the directory is gone", "flash.bin", "No such file or directory",
       [](const fs::path& d) { fs::rename(d, d.string() + ".moved"); },
       [](const fs::path& d) { fs::rename(d.string() + ".moved", d); }},
      {"violations.log is a directory", "violations.log", "Is a directory",
       [](const fs::path& d) { fs::create_directories(d / "violations.log" / "inside"); },
       [](const fs::path& d) { fs::remove_all(d / "violations.log"); }},
      {"violations.log gets no room", "violations.log", "File too large", limitFileSize, liftFileSizeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    MakeCard();
    const std::string flashBefore = ReadText(dir_ / "flash.bin");
    auto writer = sim::VirtualWriter::FromDirectory(dir_, kBase);
    ASSERT_TRUE(writer->Open());
    // The log cases leave flash unchanged, so their failure can only come from writing
    // violations.log.
    const bool savesFlash = std::string(c.file) == "flash.bin";
    if (savesFlash) writer->Card().flash[1] = 0x0000;
    writer->Write(kBase + 5, 0);  // a violation, for the log

    c.breakIt(dir_);
    const std::string message = ThrownBy([&] { writer->Persist(); });
    c.mendIt(dir_);
    EXPECT_EQ(message, fmt::format("cannot save {}: {}", (dir_ / c.file).string(), c.reason));
    EXPECT_TRUE(TemporariesIn(dir_).empty()) << ::testing::PrintToString(TemporariesIn(dir_));
    if (savesFlash) {
      EXPECT_EQ(ReadText(dir_ / "flash.bin"), flashBefore);
    }

    c.breakIt(dir_);
    EXPECT_NO_THROW(writer->Close());
    c.mendIt(dir_);

    EXPECT_EQ(ThrownBy([&] { writer->Persist(); }), "");
    // 0xFFFF is the fresh card's unprogrammed word, expected when only the log changed.
    EXPECT_EQ(sim::VirtualCard::Load(dir_).flash[1], savesFlash ? 0x0000 : 0xFFFF);
    EXPECT_EQ(Lines(ReadText(dir_ / "violations.log")), 1u);
  }
}

// Load errors begin with the card's path and then the reason. Storing a card under a path whose
// parent is a regular file fails before any card file is written.
TEST_F(SimCard, StoreAndLoadRefuseWhatIsNoCardFileWithThePath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string expected;  // the start of the message, after the card's path
  };
  const Case cases[] = {
      {"card.txt is a directory",
       [](const fs::path& d) {
         fs::remove(d / "card.txt");
         fs::create_directory(d / "card.txt");
       },
       "/card.txt is not a regular file"},
      {"flash.bin is a directory",
       [](const fs::path& d) {
         fs::remove(d / "flash.bin");
         fs::create_directory(d / "flash.bin");
       },
       "/flash.bin is not a regular file"},
      {"save.bin is missing", [](const fs::path& d) { fs::remove(d / "save.bin"); }, "/save.bin is missing"},
      {"a bad size", [](const fs::path& d) { std::ofstream(d / "card.txt") << "chip 89:17\nsize 16abc\n"; },
       "/card.txt line 2: size '16abc' is not"},
      {"card.txt is huge", [](const fs::path& d) { std::ofstream(d / "card.txt") << std::string(1 << 20, '#'); },
       "/card.txt holds 1048576 bytes, too many"},
      {"card.txt is missing", [](const fs::path& d) { fs::remove(d / "card.txt"); },
       " is not a virtual card (no card.txt); create one with sim-create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    MakeCard();
    c.spoil(dir_);
    const std::string message = ThrownBy([&] { sim::VirtualCard::Load(dir_); });
    // rfind at position 0 returns 0 only when the message starts with the expected text.
    EXPECT_EQ(message.rfind(dir_.string() + c.expected, 0), 0u) << message;
  }

  std::ofstream(root_ / "plain") << "a file";
  EXPECT_EQ(ThrownBy([&] { sim::VirtualCard::Fresh(CardOf(16)).Store(root_ / "plain" / "card"); })
                .rfind("cannot create the card directory " + (root_ / "plain" / "card").string() + ": ", 0),
            0u);
}

// ---------------------------------------------------------------------------
// Locking

TEST_F(SimCard, ACardInUseIsRefusedAtOnceToEveryOtherWriter) {
  MakeCard();
  auto first = sim::VirtualWriter::FromDirectory(dir_, kBase);

  // Within the same process a second writer and a Store are both refused while the first writer
  // lives.
  const std::string again = ThrownBy([&] { sim::VirtualWriter::FromDirectory(dir_, kBase); });
  EXPECT_NE(again.find(dir_.string() + " is in use"), std::string::npos) << again;
  EXPECT_NE(ThrownBy([&] { sim::VirtualCard::Fresh(CardOf(32)).Store(dir_); }).find("is in use"), std::string::npos);

  // Another process: refused, not kept waiting.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);
    const std::string refused = ThrownBy([&] { sim::VirtualWriter::FromDirectory(dir_, kBase); });
    ::_exit(refused.find("is in use") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  // Releasing the first writer frees the lock.
  first.reset();
  EXPECT_NO_THROW(sim::VirtualWriter::FromDirectory(dir_, kBase));

  // A directory that is no card is told so and gets no lock file.
  fs::create_directories(root_ / "empty");
  EXPECT_NE(ThrownBy([&] { sim::VirtualWriter::FromDirectory(root_ / "empty", kBase); }).find("sim-create"),
            std::string::npos);
  // An empty directory stays empty, so the refusal leaves no lock file behind.
  EXPECT_TRUE(fs::is_empty(root_ / "empty"));
}

// ---------------------------------------------------------------------------
// The violation log

TEST_F(SimCard, AViolationFloodKeepsTheFirstInDetailAndCountsTheRest) {
  // Only the first kDetailed violations are kept in detail; Total counts all of them, and Describe
  // adds one summary line. "9900 more ... (10000 in all)" makes kDetailed 100 here.
  MakeCard();
  auto writer = sim::VirtualWriter::FromDirectory(dir_, kBase);
  ASSERT_TRUE(writer->Open());
  const auto& log = writer->Violations();
  for (int i = 0; i < 10000; ++i) writer->Write(kBase + 5, 0);

  EXPECT_EQ(log.Total(), 10000u);
  EXPECT_EQ(log.List().size(), sim::ViolationLog::kDetailed);
  const std::string described = log.Describe();
  EXPECT_EQ(Lines(described), sim::ViolationLog::kDetailed + 1);
  EXPECT_NE(described.find("... and 9900 more violation(s) not listed (10000 in all)\n"), std::string::npos);

  // The file gets the same number of lines, but its summary drops "(N in all)".
  writer->Persist();
  EXPECT_FALSE(log.Empty());  // the program still sees them after saving
  const std::string first = ReadText(dir_ / "violations.log");
  EXPECT_EQ(Lines(first), sim::ViolationLog::kDetailed + 1);
  EXPECT_TRUE(first.ends_with("... and 9900 more violation(s) not listed\n")) << first.substr(first.size() - 200);

  // Only what is new goes to the file on the next save.
  for (int i = 0; i < 50; ++i) writer->Write(kBase + 5, 0);
  writer->Persist();
  writer->Persist();
  EXPECT_EQ(ReadText(dir_ / "violations.log"), first + "... and 50 more violation(s) not listed\n");
}

// ---------------------------------------------------------------------------
// card.txt

TEST(SimCardText, BadSettingsAreRefusedWithTheLineAndOnlyPrintableText) {
  // Each error names the line, escapes odd bytes as uppercase \xHH, and cuts long values to 40
  // characters followed by "...". 0x100000 words is one past the end of a 16 Mbit card, and the
  // 8-byte string keeps its NUL byte.
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"size 16abc", "card.txt line 1: size '16abc' is not 16, 32, 64, 128 or 256 (Mbit)"},
      {"size 4294967312", "card.txt line 1: size '4294967312' is not"},
      {"size -16", "card.txt line 1: size '-16' is not"},
      {"size 0x10", "card.txt line 1: size '0x10' is not"},
      {"size", "card.txt line 1: size needs a value"},
      {"size 16 32", "card.txt line 1: '32' after the size value is not understood"},
      {"size 16\n# again\nsize 32", "card.txt line 3: size is given twice"},
      {"chip 89:17x", "card.txt line 1: '89:17x' is not a chip code"},
      {"fault erase-fails 0x10zz", "card.txt line 1: '0x10zz' is not a word address"},
      {"fault erase-fails 0x1000000", "card.txt line 1: '0x1000000' is not a word address"},
      {"fault never-ready 0x10", "card.txt line 1: only erase-fails takes a word address"},
      {"size 16\nfault erase-fails 0x100000", "card.txt: the erase-fails address 0x100000 lies outside the 16 Mbit card"},
      {"save \x01\xff", "card.txt line 1: save '\\x01\\xFF' is not sram or flash"},
      {"\x1b[2Jbogus 1", "card.txt line 1: unknown setting '\\x1B[2Jbogus'"},
      {std::string("fault \0x", 8), "card.txt line 1: unknown fault '\\x00x'"},
      {"inserted " + std::string(100, 'y'), "card.txt line 1: inserted '" + std::string(40, 'y') + "...' is not"},
  };
  for (const Case& c : cases) {
    const std::string message = ThrownBy([&] { sim::ParseCardText(c.text); });
    // Prefix match: rfind at 0 returns 0 only when the message starts with the expected text.
    EXPECT_EQ(message.rfind(c.expected, 0), 0u) << "card.txt: " << ::testing::PrintToString(c.text) << "\n" << message;
    EXPECT_TRUE(Printable(message)) << message;
  }
}

TEST(SimCardText, WhatIsWrittenReadsBackTheSame) {
  sim::CardConfig a = CardOf(256, 0x98, 0x95);
  a.save = sim::SaveKind::Flash;
  a.state = sim::CardState::Unavailable;
  a.fault = sim::Fault::EraseFails;
  // 0xFFFFFF is the largest address ParseFaultAddress accepts, the last word of a 256 Mbit card.
  a.faultAddress = 0xFFFFFF;
  sim::CardConfig b = CardOf(16, 0x1C, 0x20);
  b.state = sim::CardState::Absent;
  b.fault = sim::Fault::KeepsToggling;
  for (const sim::CardConfig& c : {a, b, sim::CardConfig{}}) {
    sim::CardConfig back = sim::ParseCardText(sim::FormatCardText(c));
    EXPECT_EQ(sim::FormatCardText(back), sim::FormatCardText(c));
    EXPECT_EQ(back.faultAddress, c.faultAddress);
  }
  // Without 0x the address is decimal, and a '#' ends the line's content.
  EXPECT_EQ(sim::ParseCardText("size 32\nfault erase-fails 4096 # decimal\n").faultAddress, 4096u);
}

// Each side takes one or two hex digits of either case around one colon; signs, spaces, 0x, a
// third digit or field, and trailing bytes are rejected with std::invalid_argument.
TEST(SimCardText, ChipCodesAndFaultAddressesTakeWholeTokensOnly) {
  struct Good {
    const char* text;
    std::uint8_t maker, device;
  };
  for (const Good& g : {Good{"89:17", 0x89, 0x17}, Good{"1c:20", 0x1C, 0x20}, Good{"9:7", 0x09, 0x07}}) {
    std::uint8_t maker = 0, device = 0;
    sim::ParseChipCodes(g.text, maker, device);
    EXPECT_EQ(maker, g.maker) << g.text;
    EXPECT_EQ(device, g.device) << g.text;
  }
  for (std::string bad : {"89:17x", "089:17", "89:-1", "89:", ":17", "89", "+9:17", " 89:17", "89:17:00", "0x89:17",
                          "\xff:17", "89:1\n"}) {
    // Sentinels show that a rejected text leaves both outputs untouched.
    std::uint8_t maker = 0xAA, device = 0xBB;
    try {
      sim::ParseChipCodes(bad, maker, device);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(bad);
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(Printable(e.what())) << e.what();
    }
    EXPECT_EQ(maker, 0xAA);
    EXPECT_EQ(device, 0xBB);
  }

  // Hex with 0x or 0X, or plain decimal, up to 0xFFFFFF. 16777216 is 0x1000000, and 4294967312 is
  // 2^32 + 16, which must not wrap round to 16.
  EXPECT_EQ(sim::ParseFaultAddress("0x1FF"), 0x1FFu);
  EXPECT_EQ(sim::ParseFaultAddress("4096"), 4096u);
  EXPECT_EQ(sim::ParseFaultAddress("0XFFFFFF"), 0xFFFFFFu);
  for (const char* bad : {"", "0x", "0x10zz", "-1", "+1", "16abc", " 5", "0x1000000", "16777216", "4294967312", "0x-1"})
    EXPECT_THROW(sim::ParseFaultAddress(bad), std::invalid_argument) << ::testing::PrintToString(bad);
}

}  // namespace
}  // namespace pendra::test
