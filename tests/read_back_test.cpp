// Reading the card back: word runs, the upload into a file and the
// verification against a file, on the virtual writer.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "card/ReadBack.h"
#include "rom/CardReader.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Every word tells its full address apart, across the counter's 64K wrap
// and across the card's own size (the card mirrors beyond it); no word
// echoes its address, so the probe takes it for a card.
void FillDistinct(sim::VirtualCard& card) {
  for (std::uint32_t i = 0; i < card.flash.size(); ++i)
    card.flash[i] = static_cast<std::uint16_t>((i ^ (i >> 16) * 0x3F1D) * 0x9E37 + 0x1234);
}

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string AsString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(ReadCardWords, FastReadsMatchPerWordReadsAcrossCounterBoundariesOnEveryCardSize) {
  for (unsigned mbit : {16u, 32u, 64u, 128u, 256u}) {
    SimRig rig(CardOf(mbit));
    FillDistinct(rig.Card());
    const std::uint32_t words = rig.Card().config.Words();
    // A 64K boundary inside the card, and the card's end: its mirror follows,
    // and on 256 Mbit the 24-bit address wraps to word 0.
    for (std::uint32_t start : {0xFFF0u, words - 0x20}) {
      std::vector<std::uint16_t> perWord(0x2000), fast(0x2000);
      const std::uint64_t before = rig.Accesses();
      ReadCardWords(*rig.bus, start, perWord, ReadMode::PerWord);
      const std::uint64_t middle = rig.Accesses();
      ReadCardWords(*rig.bus, start, fast, ReadMode::Fast);
      const std::uint64_t after = rig.Accesses();
      for (std::uint32_t i = 0; i < perWord.size(); ++i)
        ASSERT_EQ(perWord[i], rig.Card().flash[((start + i) & 0xFFFFFF) % words])
            << mbit << " Mbit, word 0x" << std::hex << start + i;
      EXPECT_EQ(fast, perWord) << mbit << " Mbit from 0x" << std::hex << start;
      EXPECT_EQ(middle - before, 32u * perWord.size());
      EXPECT_LE(after - middle, 15u * fast.size());
    }
    EXPECT_TRUE(rig.NoViolations());
  }
}

class ReadBack : public ::testing::Test {
 protected:
  ReadBack() {
    FillDistinct(rig.Card());
    rig.Card().flash[0x100] = 0xFFFF;
  }
  std::string Card(std::size_t bytes) { return AsString(CardBytes(rig.Card(), 0, bytes)); }
  UploadResult Upload(int sizeMbit = kDetectCardSize, ReadMode mode = ReadMode::PerWord) {
    return UploadCard(rig.S(), {.path = out.string(), .sizeMbit = sizeMbit, .mode = mode});
  }

  SessionRig rig{CardOf(16)};
  ScratchDir scratch{"pendra_readback"};
  const fs::path out = scratch.path / "card.gba";
};

TEST_F(ReadBack, UploadWritesTheCardIntoTheFileInEitherMode) {
  for (ReadMode mode : {ReadMode::PerWord, ReadMode::Fast}) {
    fs::remove(out);
    rig.ui.log.clear();
    rig.ui.progressEvents = 0;
    const UploadResult r = Upload(kDetectCardSize, mode);
    EXPECT_EQ(r.outcome, UploadOutcome::Uploaded);
    EXPECT_EQ(r.detectedMbit, 16);
    EXPECT_TRUE(Contents(out) == Card(2 << 20));
    EXPECT_EQ(rig.ui.log, (std::vector<std::string>{"Upload Program size : 2097152 to " + out.string(),
                                                    "Upload File Complete."}));
    EXPECT_EQ(rig.ui.Progress().Position(), 127);  // one step per block of 128
    EXPECT_EQ(rig.ui.ProgressBytesDone(), 2 << 20);
    EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
    EXPECT_TRUE(rig.ui.boxes.empty());
  }
  // A chosen size is read as it is, past the card's end into its mirror.
  fs::remove(out);
  EXPECT_EQ(Upload(32).outcome, UploadOutcome::Uploaded);
  EXPECT_TRUE(Contents(out) == Card(2 << 20) + Card(2 << 20));
  EXPECT_NE(rig.ui.log.back().find("Upload File Complete."), std::string::npos);
  EXPECT_TRUE(rig.NoViolations());
}

TEST_F(ReadBack, AnExistingFileIsReplacedOnlyAfterAYes) {
  WriteBytes(out, "old");
  rig.ui.answers = {Answer::No, Answer::Yes};
  EXPECT_EQ(Upload().outcome, UploadOutcome::Declined);
  EXPECT_TRUE(Contents(out) == "old");
  EXPECT_EQ(Upload().outcome, UploadOutcome::Uploaded);
  EXPECT_TRUE(Contents(out) == Card(2 << 20));
  ASSERT_EQ(rig.ui.BoxTexts("ask").size(), 2u);
  EXPECT_EQ(rig.ui.BoxTexts("ask")[0], "Do you really want to overwrite it card.gba?");
}

TEST(Upload, AnUnknownSizeIsRefusedBeforeAnythingIsWritten) {
  // A blank card reads alike everywhere and an empty slot echoes addresses:
  // the probe cannot tell either's size.
  for (sim::CardState state : {sim::CardState::Inserted, sim::CardState::Absent}) {
    sim::CardConfig config = CardOf(16);
    config.state = state;
    SessionRig rig(config);
    ScratchDir scratch("pendra_readback");
    const fs::path out = scratch.path / "tt.bin";
    const UploadResult r = UploadCard(rig.S(), {.path = out.string()});
    EXPECT_EQ(r.outcome, UploadOutcome::UnknownSize);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].kind, "error");
    EXPECT_EQ(rig.ui.boxes[0].text, "The Card Size is unknow !");
    EXPECT_EQ(rig.ui.boxes[0].title, "select Card Size");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(rig.ui.log.empty());
    // The user's own choice is read all the same.
    EXPECT_EQ(UploadCard(rig.S(), {.path = out.string(), .sizeMbit = 16}).outcome, UploadOutcome::Uploaded);
    EXPECT_EQ(fs::file_size(out), 2u << 20);
  }
}

TEST_F(ReadBack, AStoppedOrFailedUploadLeavesTheExistingFileAndRestoresTheLamp) {
  WriteBytes(out, "old");
  rig.ui.answers = {Answer::Yes};
  rig.ui.stopAfterProgress = 10;
  EXPECT_EQ(Upload().outcome, UploadOutcome::Stopped);
  EXPECT_EQ(rig.ui.log.back(), "Upload Stopped.");
  EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
  EXPECT_TRUE(Contents(out) == "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1);

  // A file size limit below the card's size stands in for a full disk.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    rig.ui.answers = {Answer::Yes};
    rig.ui.stopAfterProgress = -1;
    rig.ui.boxes.clear();
    const UploadResult r = Upload();
    const auto errors = rig.ui.BoxTexts("error");
    const bool named = errors.size() == 1 && errors[0].find(out.string()) != std::string::npos &&
                       errors[0].find("too large") != std::string::npos;
    ::_exit(r.outcome == UploadOutcome::Failed && named && rig.ui.CurrentLamp() == Lamp::Idle &&
                    rig.ui.log.back() != "Upload File Complete."
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Contents(out) == "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1);
}

TEST_F(ReadBack, VerifyLogsEachMismatchAtItsCardWordAddressInEitherMode) {
  std::string image = Card(0x30000);
  // Word 0x100 reads 0xFFFF on the card; 0x12 in the file shows both words'
  // shortest forms. Word 0x10001 lies past the counter's first wrap.
  image[0x200] = 0x12;
  image[0x201] = 0;
  image[0x20003] = static_cast<char>(image[0x20003] ^ 0x80);
  WriteBytes(out, image);
  const auto cardWord = rig.Card().flash[0x10001];
  const std::vector<std::string> expected = {
      "Verify File: " + out.string() + " size : 196608bytes.", "Error : 000100 12 ,(FFFF)",
      fmt::format("Error : 010001 {:02X} ,({:02X})", cardWord ^ 0x8000, cardWord), "Error Found."};
  for (ReadMode mode : {ReadMode::PerWord, ReadMode::Fast}) {
    rig.ui.log.clear();
    const VerifyResult r = VerifyImageFile(rig.S(), out.string(), static_cast<std::int64_t>(image.size()), mode);
    EXPECT_EQ(r.outcome, TransferOutcome::Done);
    EXPECT_EQ(r.mismatches, 2u);
    EXPECT_EQ(rig.ui.log, expected);
  }
  EXPECT_TRUE(rig.NoViolations());
}

TEST_F(ReadBack, VerifyGivesUpAfter129MismatchesAndRefusesAFileThatShrank) {
  std::string image = Card(0x8000);
  for (char& c : image) c = static_cast<char>(~c);
  WriteBytes(out, image);
  for (ReadMode mode : {ReadMode::PerWord, ReadMode::Fast}) {
    rig.ui.log.clear();
    rig.ui.progressEvents = 0;
    const VerifyResult r = VerifyImageFile(rig.S(), out.string(), 0x8000, mode);
    EXPECT_EQ(r.mismatches, 129u);
    ASSERT_EQ(rig.ui.log.size(), 1u + 129u + 1u);
    EXPECT_EQ(rig.ui.log[129], "Error : 000080 " + fmt::format("{:02X} ,({:02X})", static_cast<std::uint16_t>(~rig.Card().flash[0x80]), rig.Card().flash[0x80]));
    EXPECT_EQ(rig.ui.log.back(), "Error Found.");
    EXPECT_EQ(rig.ui.progressEvents, 3);  // reset, range, and the one block it got through
  }
  // Told it has more than it has: the missing part is an error, never a
  // comparison with stale data.
  WriteBytes(out, Card(0x8000));
  rig.ui.log.clear();
  const VerifyResult r = VerifyImageFile(rig.S(), out.string(), 0xC000, ReadMode::Fast);
  EXPECT_EQ(r.outcome, TransferOutcome::FileError);
  EXPECT_EQ(rig.ui.BoxTexts("error").back(),
            out.string() + ": the file ends after 32768 bytes, before the 49152 bytes to compare.");
}

}  // namespace
}  // namespace pendra::test
