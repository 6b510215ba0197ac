// The jobs as a front end calls them: a port spec in, results and the user
// interface out, never an exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "app/Jobs.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Each test drives the jobs against a virtual card stored on disk under dir_/card and reloads it
// from there to see what a job left.
class Jobs : public ::testing::Test {
 protected:

  // Storing a fresh card resets any earlier one at the same path; the setup carries only the port
  // spec.
  JobSetup OnCard(const sim::CardConfig& config) {
    sim::VirtualCard::Fresh(config).Store(dir_ / "card");
    JobSetup setup;
    setup.portSpec = "sim:" + (dir_ / "card").string();
    return setup;
  }
  std::string File(const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / "game.gba";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

  ScratchDir scratch_{"pendra_jobs"};
  const fs::path& dir_ = scratch_.path;
  // This ui is shared by every call in a test, so its boxes accumulate; the error count of three
  // checked below depends on that.
  RecordingUi ui;
};

TEST_F(Jobs, WriteDownloadsWithTheCardsFamilyAndSaysSo) {
  const auto image = GameImage(0x9000);
  // Device 0x17 takes the file-by-file path and 0x96 the whole-image path, and they announce
  // completion with different texts.
  for (std::uint8_t device : {0x17, 0x96}) {
    RecordingUi ui;
    const JobResult r = WriteJob(OnCard(CardOf(16, 0x89, device)), ui, {.files = {File(image)}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.chip, (ChipCodes{0x89, device}));
    EXPECT_EQ(r.violationCount, 0u) << r.violations;
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.back(), device == 0x96 ? "Download finish." : "Download Completed.");
    EXPECT_EQ(ui.CurrentLamp(), Lamp::Idle);
    // The card is read back from disk, so this also shows that the job saved the card after
    // writing.
    EXPECT_EQ(CardBytes(sim::VirtualCard::Load(dir_ / "card"), 0, image.size()), image);
  }
}

TEST_F(Jobs, ProblemsBeforeTheCardReachTheUserAsBoxes) {
  JobSetup badSpec;
  badSpec.portSpec = "nonsense";
  EXPECT_FALSE(ProbeJob(badSpec, ui).ok);

  JobSetup noCard;
  noCard.portSpec = "sim:" + (dir_ / "missing").string();
  // No card stored at this path: the job fails before it starts.
  const JobResult r = ChipJob(noCard, ui);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.started);

  EXPECT_FALSE(WriteJob(OnCard(CardOf(16)), ui, {.files = {(dir_ / "none.gba").string()}}).ok);
  // One error box for each failure above: the bad spec, the missing card and the missing file. The
  // card itself stays erased.
  EXPECT_EQ(ui.BoxTexts("error").size(), 3u);
  EXPECT_EQ(sim::VirtualCard::Load(dir_ / "card").flash[0], 0xFFFF);

  // An image whose header check would ask is refused when nobody can answer,
  // but only where the chosen path checks the header at all: the whole-image
  // families take the image as it is.
  auto broken = GameImage(0x4000);
  // Flipping the byte at 0xBD breaks the header complement. Word 0x5E holds bytes 0xBC and 0xBD,
  // low byte first; for 0x17 it stays erased because nothing is written.
  broken[0xBD] ^= 0xFF;
  for (std::uint8_t device : {0x17, 0x96}) {
    const JobResult r = WriteJob(OnCard(CardOf(16, 0x89, device)), ui, {.files = {File(broken)}, .mayAsk = false});
    EXPECT_EQ(r.needsAnswer, device == 0x17);
    EXPECT_EQ(r.ok, device == 0x96);
    const auto card = sim::VirtualCard::Load(dir_ / "card");
    EXPECT_EQ(card.flash[0x5E], device == 0x96 ? (broken[0xBC] | broken[0xBD] << 8) : 0xFFFF);
  }
}

TEST_F(Jobs, AnImageThatDoesNotFitIsRefusedBeforeAnythingIsWritten) {
  sim::CardConfig config = CardOf(128);
  std::mt19937 rng(9);
  JobSetup setup = OnCard(config);
  auto card = sim::VirtualCard::Load(dir_ / "card");
  // Random data rather than an erased card, so that the probe can tell the card's size.
  for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());  // a card whose size the probe can tell
  card.Store(dir_ / "card");

  struct Case {
    std::uint64_t bytes;
    bool started;  // past the address space: refused before the port is opened
    const char* words;
  };
  // 17 MiB exceeds the 16 MiB (128 Mbit) card but fits the address space, so the port is opened to
  // learn the size. 33 MiB and 1 GiB exceed the 32 MiB address space and are refused first.
  for (const Case& c : {Case{(17u << 20), true, "16777216 bytes, 128 Mbit"},
                        Case{(33u << 20), false, "32 MiB address space (33554432 bytes"},
                        Case{std::uint64_t{1} << 30, false, "32 MiB address space"}}) {
    const fs::path file = dir_ / "big.gba";
    {
      std::ofstream out(file, std::ios::binary);
      const auto header = GameImage(0x100);
      out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    fs::resize_file(file, c.bytes);  // sparse: costs no disk
    RecordingUi ui;
    const JobResult r = WriteJob(setup, ui, {.files = {file.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.started, c.started);
    ASSERT_EQ(ui.BoxTexts("error").size(), 1u);
    const std::string text = ui.BoxTexts("error")[0];
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("{} bytes", c.bytes)), std::string::npos) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    // Every refusal leaves the card exactly as stored.
    EXPECT_EQ(sim::VirtualCard::Load(dir_ / "card").flash, card.flash);
  }
}

TEST_F(Jobs, FilesThatAreNoGameImagesAreRefusedForWhatTheyAre) {
  const JobSetup setup = OnCard(CardOf(16));
  struct Case {
    std::string path;
    const char* words;
  };
  const std::string tiny = File({0x2E});
  // A directory, a 1-byte file and a missing path each get their own wording and never a question.
  for (const Case& c : {Case{dir_.string(), "directory"}, Case{tiny, "too short for a game header (1 bytes"},
                        Case{(dir_ / "none.gba").string(), "No such file"}}) {
    RecordingUi ui;
    const JobResult r = WriteJob(setup, ui, {.files = {c.path}, .mayAsk = false});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.needsAnswer) << c.path;
    ASSERT_EQ(ui.BoxTexts("error").size(), 1u) << c.path;
    EXPECT_NE(ui.BoxTexts("error")[0].find(c.words), std::string::npos) << ui.BoxTexts("error")[0];
  }
}

TEST_F(Jobs, ACardThatCannotBeSavedFailsTheCommandBeforeItSaysDone) {
  // A file size limit below the card's flash.bin stands in for a full disk.
  const JobSetup setup = OnCard(CardOf(16));
  const std::string file = File(GameImage(0x8000));
  // The job runs in a forked child, so the file-size limit and the ignored signal affect only the
  // child. With SIGXFSZ ignored, passing the 1 MiB limit becomes a failed write instead of killing
  // the process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RecordingUi ui;
    const JobResult r = WriteJob(setup, ui, {.files = {file}});
    const auto errors = ui.BoxTexts("error");
    const bool saidDone = std::find(ui.log.begin(), ui.log.end(), "Download Completed.") != ui.log.end();
    const bool named = !errors.empty() && errors[0].find("flash.bin") != std::string::npos;
    ::_exit(!r.ok && !saidDone && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Nothing half written is left behind, and the card is as it was.
  for (const auto& entry : fs::directory_iterator(dir_ / "card"))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  // The stored card still reads erased at word 0, so the failed save did not replace it.
  EXPECT_EQ(sim::VirtualCard::Load(dir_ / "card").flash[0], 0xFFFF);
}

TEST_F(Jobs, ADeclinedEraseIsNoSuccess) {
  // Answering No to the erase question makes the job fail, and declined tells this apart from an
  // error.
  ui.answers = {Answer::No};
  const JobResult r = EraseJob(OnCard(CardOf(16)), ui);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.declined);
}

}  // namespace
}  // namespace pendra::test
