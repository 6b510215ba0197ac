// Save memory backup and restore: the save memory dialog's setting, the
// transfers on the virtual writer's SRAM and flash save chip, the jobs and
// the command line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchDir.h"
#include "CliRun.h"
#include "SessionRig.h"
#include "app/SaveJobs.h"
#include "card/SaveTransfer.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Sizes in bytes. Save pages and blocks in these tests are counted in 32K units.
constexpr std::uint32_t k32K = 0x8000, k64K = 0x10000;

// Seeded mt19937, so the same seed always gives the same bytes. Each byte is the low eight bits of
// one draw.
std::vector<std::uint8_t> Random(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> out(bytes);
  std::mt19937 rng(seed);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A file that cannot be opened gives an empty vector, since the iterator starts at end of stream.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes the bytes unchanged.
void WriteAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts the folder's entries. The tests use it to show that no temporary file was left next to
// the target.
std::size_t FilesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A 16 Mbit card with the given save memory kind and an optional fault for the virtual writer to
// act out.
sim::CardConfig SaveCard(sim::SaveKind kind, sim::Fault fault = sim::Fault::None) {
  sim::CardConfig c = CardOf(16);
  c.save = kind;
  c.fault = fault;
  return c;
}

// A card whose save memory holds varied bytes.
sim::VirtualCard CardWithSave(sim::SaveKind kind, unsigned seed) {
  // The fresh card fixes the save memory's size, and the random bytes then fill all of it.
  sim::VirtualCard card = sim::VirtualCard::Fresh(SaveCard(kind));
  card.save = Random(card.save.size(), seed);
  return card;
}

// The flash setting is not a battery saver, at page 0 with 64K. kSramPage0 is the battery saver at
// page 0 with 64K.
constexpr SaverSetting kFlash{.batterySaver = false, .page = 0, .size = k64K};
constexpr SaverSetting kSramPage0{.batterySaver = true, .page = 0, .size = k64K};

// ---------------------------------------------------------------------------
// The dialog's OK button

TEST(SaverDialog, OkMakesTheSettingOfItsTableAndRefusesWhatItCannotShow) {
  // Each dialog choice is paired with the setting SettingOf must make from it. The cases show that
  // a flash choice ignores its page and size and always gives page 0 with 64K. In the normal
  // class, page 2 gives page value 2. In the special class, page p gives value p-1: special page 4
  // with 32K gives page value 3.
  struct Case {
    SaverChoice choice;
    SaverSetting want;
  };
  const Case cases[] = {
      {{}, {true, 0, k64K}},  // the dialog as it first opens
      {{.flash = true, .saverClass = SaverClass::Special, .page = 4, .size = k32K}, {false, 0, k64K}},
      {{.page = 2}, {true, 2, k64K}},  // "PAGE 2 - 64K" is page value 2
      {{.page = 2, .size = k64K}, {true, 2, k64K}},
      {{.saverClass = SaverClass::Special}, {true, 0, k32K}},
      {{.saverClass = SaverClass::Special, .page = 2}, {true, 1, k32K}},
      {{.saverClass = SaverClass::Special, .page = 4, .size = k32K}, {true, 3, k32K}},
      {{.saverClass = SaverClass::Special, .page = 3, .size = k64K}, {true, 2, k64K}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "page " << c.choice.page << ", size " << c.choice.size);
    const SaverSetting got = SettingOf(c.choice);
    EXPECT_EQ(got.batterySaver, c.want.batterySaver);
    EXPECT_EQ(got.page, c.want.page);
    EXPECT_EQ(got.size, c.want.size);
  }
  // Refused choices: normal-class pages 3 and 4, a normal-class 32K size, special-class pages 0
  // and 5, and a 16K special size.
  for (const SaverChoice& bad : {SaverChoice{.page = 3}, SaverChoice{.page = 4}, SaverChoice{.size = k32K},
                                 SaverChoice{.saverClass = SaverClass::Special, .page = 0},
                                 SaverChoice{.saverClass = SaverClass::Special, .page = 5},
                                 SaverChoice{.saverClass = SaverClass::Special, .size = 16384}})
    EXPECT_THROW(SettingOf(bad), std::invalid_argument) << "page " << bad.page << ", size " << bad.size;
}

// ---------------------------------------------------------------------------
// Jobs on card directories

class SaveJobs : public ::testing::Test {
 protected:
  // Stores the card under the scratch folder and returns a job setup whose port spec points at it.
  JobSetup OnCard(const std::string& name, const sim::VirtualCard& card) {
    card.Store(dir_ / name);
    return Existing(name);
  }
  // The card already stored under `name`.
  JobSetup Existing(const std::string& name) {
    JobSetup setup;
    setup.portSpec = "sim:" + (dir_ / name).string();
    return setup;
  }
  sim::VirtualCard Load(const std::string& name) { return sim::VirtualCard::Load(dir_ / name); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  ScratchDir scratch_{"pendra_save"};
  const fs::path& dir_ = scratch_.path;
};

::testing::AssertionResult Clean(const JobResult& r) {
  if (!r.ok) return ::testing::AssertionFailure() << "the job failed";
  if (r.violationCount) return ::testing::AssertionFailure() << r.violations;
  return ::testing::AssertionSuccess();
}

TEST_F(SaveJobs, SramRoundTripsOnEveryPageAndSize) {
  // The normal class takes pages 1 and 2. The special class adds every page from 1 to 4 at both
  // sizes.
  std::vector<SaverChoice> choices = {{.page = 1}, {.page = 2}};
  for (int page = 1; page <= 4; ++page)
    for (std::uint32_t size : {k32K, k64K})
      choices.push_back({.saverClass = SaverClass::Special, .page = page, .size = size});
  for (const SaverChoice& choice : choices) {
    const SaverSetting setting = SettingOf(choice);
    SCOPED_TRACE(::testing::Message() << "page value " << int(setting.page) << ", " << setting.size << " bytes");
    // Each setting gets its own seed, page value times 100 plus the size in 32K units. Page value
    // 3 with 64K gives 302, so no two cases share save data.
    const sim::VirtualCard source = CardWithSave(sim::SaveKind::Sram, setting.page * 100 + setting.size / k32K);
    RecordingUi ui;
    ASSERT_TRUE(Clean(SaveBackupJob(OnCard("source", source), ui, setting, Path("first.sav"))));
    // The file holds the window from the page's first byte, running on into
    // the next 32K units (and round from the last to the first).
    const auto first = ReadAll(dir_ / "first.sav");
    ASSERT_EQ(first.size(), setting.size);
    // The window starts at page value times 32K. Page value 1 starts at byte 0x8000, and the
    // modulo wraps reads past the end back to byte 0.
    const std::size_t start = setting.page * std::size_t{k32K};
    for (std::size_t i = 0; i < first.size(); ++i)
      ASSERT_EQ(first[i], source.save[(start + i) % source.save.size()]) << "byte " << i;

    ASSERT_TRUE(Clean(SaveRestoreJob(OnCard("target", sim::VirtualCard::Fresh(SaveCard(sim::SaveKind::Sram))), ui,
                                     setting, Path("first.sav"))));
    const sim::VirtualCard target = Load("target");
    for (std::size_t i = 0; i < target.save.size(); ++i) {
      // Byte i's position relative to the window start, wrapped the same way. For page value 1,
      // byte 0x8000 is offset 0. Bytes outside the window keep the fresh card's 0xFF.
      const std::size_t offset = (i + target.save.size() - start) % target.save.size();
      ASSERT_EQ(target.save[i], offset < setting.size ? first[offset] : 0xFF) << "SRAM byte " << i;
    }
    // Backing up the restored card with the same setting must give exactly the first file.
    ASSERT_TRUE(Clean(SaveBackupJob(Existing("target"), ui, setting, Path("second.sav"))));
    EXPECT_EQ(ReadAll(dir_ / "second.sav"), first);
    EXPECT_EQ(ui.CurrentLamp(), Lamp::Idle);
    fs::remove(dir_ / "first.sav");
    fs::remove(dir_ / "second.sav");
  }
}

TEST_F(SaveJobs, FlashRoundTripErasesTheOldSaveFirst) {
  const sim::VirtualCard source = CardWithSave(sim::SaveKind::Flash, 7);
  RecordingUi ui;
  ASSERT_TRUE(Clean(SaveBackupJob(OnCard("source", source), ui, kFlash, Path("first.sav"))));
  // A flash backup covers the whole save chip, so the file equals the card's save bytes in full.
  EXPECT_EQ(ReadAll(dir_ / "first.sav"), source.save);
  // The target holds an old save: programming can only clear bits, so the
  // restore must erase it first or the virtual chip objects.
  ASSERT_TRUE(Clean(SaveRestoreJob(OnCard("target", CardWithSave(sim::SaveKind::Flash, 8)), ui, kFlash,
                                   Path("first.sav"))));
  EXPECT_EQ(Load("target").save, source.save);
  ASSERT_TRUE(Clean(SaveBackupJob(Existing("target"), ui, kFlash, Path("second.sav"))));
  EXPECT_EQ(ReadAll(dir_ / "second.sav"), source.save);
  // A clean flash round trip shows no message boxes and writes no log lines.
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(ui.log.empty());
}

// A restore writes the file's whole blocks from save address 0, whatever size
// the dialog shows; a file without a whole block or larger than the window is
// refused before the card is touched (a flash chip is then not erased).
TEST_F(SaveJobs, RestoreTakesWholeBlocksAndRefusesFilesThatDoNotFit) {
  struct Case {
    sim::SaveKind kind;
    std::size_t length;
    std::size_t written;  // 0: refused
    const char* words;
    SaverSetting setting;
  };
  const SaverSetting special32K{.batterySaver = true, .page = 0, .size = k32K};
  // Only whole 16K blocks are written. 40000 bytes writes 32768, 20000 bytes of flash writes
  // 16384, and the remainder is ignored. A 64K file is taken even when the setting shows 32K. The
  // limit is 65536 bytes, so 65537 and 131072 are refused.
  const Case cases[] = {
      {sim::SaveKind::Sram, 16384, 16384, nullptr, kSramPage0},
      {sim::SaveKind::Sram, 40000, 32768, nullptr, kSramPage0},  // the rest past two blocks is not used
      {sim::SaveKind::Sram, 65536, 65536, nullptr, special32K},
      {sim::SaveKind::Flash, 20000, 16384, nullptr, kFlash},
      {sim::SaveKind::Sram, 0, 0, "less than one whole block", kSramPage0},
      {sim::SaveKind::Sram, 16383, 0, "less than one whole block", kSramPage0},
      {sim::SaveKind::Flash, 16383, 0, "less than one whole block", kFlash},
      {sim::SaveKind::Sram, 65537, 0, "more than the 65536 bytes", kSramPage0},
      {sim::SaveKind::Flash, 131072, 0, "more than the 65536 bytes", kFlash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.kind == sim::SaveKind::Flash ? "flash, " : "SRAM, ") << c.length
                                      << " bytes");
    const auto file = Random(c.length, 11);
    WriteAll(dir_ / "in.sav", file);
    const sim::VirtualCard before = CardWithSave(c.kind, 12);
    RecordingUi ui;
    const JobResult r = SaveRestoreJob(OnCard("card", before), ui, c.setting, Path("in.sav"));
    EXPECT_EQ(r.violationCount, 0u) << r.violations;
    const sim::VirtualCard after = Load("card");
    // A refused restore never starts. It shows one error box that contains the expected words and
    // leaves the save memory as it was.
    if (c.written == 0) {
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.started);
      ASSERT_EQ(ui.BoxTexts("error").size(), 1u);
      EXPECT_NE(ui.BoxTexts("error")[0].find(c.words), std::string::npos) << ui.BoxTexts("error")[0];
      EXPECT_EQ(after.save, before.save);
      continue;
    }
    EXPECT_TRUE(r.ok);
    auto want = before.save;
    // On flash the whole chip is erased to 0xFF before the blocks are written. SRAM keeps its old
    // bytes past the written part.
    if (c.kind == sim::SaveKind::Flash) std::fill(want.begin(), want.end(), 0xFF);
    std::copy_n(file.begin(), c.written, want.begin());
    EXPECT_EQ(after.save, want);
  }
}

// A No leaves the 3-byte file untouched and the job unstarted. A second job answered Yes replaces
// the file with a full 64K backup.
TEST_F(SaveJobs, AnExistingBackupFileIsReplacedOnlyAfterYes) {
  const JobSetup setup = OnCard("card", CardWithSave(sim::SaveKind::Sram, 3));
  WriteAll(dir_ / "old.sav", {'o', 'l', 'd'});
  RecordingUi no;
  no.answers = {Answer::No};
  const JobResult declined = SaveBackupJob(setup, no, kSramPage0, Path("old.sav"));
  EXPECT_TRUE(declined.declined);
  EXPECT_FALSE(declined.ok);
  EXPECT_FALSE(declined.started);
  ASSERT_EQ(no.BoxTexts("ask"), std::vector<std::string>{"Do you really want to overwrite it old.sav?"});
  EXPECT_EQ(ReadAll(dir_ / "old.sav").size(), 3u);

  RecordingUi yes;
  yes.answers = {Answer::Yes};
  EXPECT_TRUE(Clean(SaveBackupJob(setup, yes, kSramPage0, Path("old.sav"))));
  EXPECT_EQ(ReadAll(dir_ / "old.sav").size(), k64K);
}

// ---------------------------------------------------------------------------
// The transfers on a session, where the port traffic and the faults show

TEST(SaveTransfer, EachByteCostsItsOwnAddressAndAccess) {
  // Measures port accesses per save byte over a 64K transfer, so fixed overhead adds at most the
  // small margin above each lower bound.
  ScratchDir dir("pendra_save_cost");
  const std::string backup = (dir.path / "cost.sav").string();
  const auto image = Random(k64K, 5);
  SaveImage file{"mem", image};
  struct Case {
    const char* what;
    sim::SaveKind kind;
    std::function<SaveOutcome(Session&)> run;
    double minPerByte, maxPerByte;
  };
  // SetSaveAddress is 6 port writes, ReadSaveByte 13 accesses, WriteSaveByte
  // 12; a flash byte adds three command cycles and at least one ready poll
  // of 32 accesses.
  const Case cases[] = {
      {"SRAM backup", sim::SaveKind::Sram, [&](Session& s) { return ReadSaverToFile(s, backup, k64K); }, 19, 19.1},
      {"SRAM restore", sim::SaveKind::Sram, [&](Session& s) { return WriteBatterySaver(s, file); }, 18, 18.1},
      {"flash restore", sim::SaveKind::Flash, [&](Session& s) { return WriteFlashSaver(s, file); }, 4 * 18 + 32,
       4 * 18 + 3 * 32},
  };
  for (const Case& c : cases) {
    SessionRig rig(SaveCard(c.kind));
    const std::uint64_t before = rig.Accesses();
    ASSERT_EQ(c.run(rig.S()), SaveOutcome::Done) << c.what;
    const double perByte = static_cast<double>(rig.Accesses() - before) / k64K;
    EXPECT_GE(perByte, c.minPerByte) << c.what;
    EXPECT_LE(perByte, c.maxPerByte) << c.what;
    EXPECT_TRUE(rig.NoViolations()) << c.what;
    // Only the flash case also checks that the chip holds the image afterwards.
    if (c.kind == sim::SaveKind::Flash) {
      EXPECT_EQ(rig.Card().save, image);
    }
  }
}

TEST(SaveTransfer, AFailedOrStoppedBackupLeavesTheEarlierFileAndTheIdleLamp) {
  ScratchDir dir("pendra_save_fail");
  const fs::path target = dir.path / "game.sav";
  WriteAll(target, {'o', 'l', 'd'});
  {
    SessionRig rig(SaveCard(sim::SaveKind::Sram));
    // Stopping at the third progress step means the stop comes after the first block has been
    // read.
    rig.ui.stopAfterProgress = 3;  // reset, range, then the first block's step
    EXPECT_EQ(BackupSaveMemory(rig.S(), kSramPage0, target.string()), SaveOutcome::Stopped);
    EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
    ASSERT_EQ(rig.ui.log.size(), 1u);
    // A stopped backup logs a single line saying the file was not written.
    EXPECT_NE(rig.ui.log[0].find("game.sav was not written"), std::string::npos) << rig.ui.log[0];
  }
  // The earlier 3-byte file survives, and no temporary file is left beside it.
  EXPECT_EQ(ReadAll(target).size(), 3u);
  EXPECT_EQ(FilesIn(dir.path), 1u);
  {
    SessionRig rig(SaveCard(sim::SaveKind::Sram));
    // The target's folder does not exist, so the backup ends with a file error that names it.
    const std::string missing = (dir.path / "no" / "folder.sav").string();
    EXPECT_EQ(BackupSaveMemory(rig.S(), kSramPage0, missing), SaveOutcome::FileError);
    EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
    ASSERT_EQ(rig.ui.BoxTexts("error").size(), 1u);
    EXPECT_NE(rig.ui.BoxTexts("error")[0].find("folder.sav"), std::string::npos);
  }
  // A disk that fills after the first block: a file size limit stands in for it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 20000-byte limit lets one 16K block through but not the full 64K backup.
    rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SessionRig rig(SaveCard(sim::SaveKind::Sram));
    const SaveOutcome outcome = BackupSaveMemory(rig.S(), kSramPage0, target.string());
    const auto errors = rig.ui.BoxTexts("error");
    const bool told = errors.size() == 1 && errors[0].find("game.sav") != std::string::npos;
    ::_exit(outcome == SaveOutcome::FileError && told && rig.ui.CurrentLamp() == Lamp::Idle ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // After the failed write the old file is still whole, and no temporary file is left.
  EXPECT_EQ(ReadAll(target).size(), 3u);
  EXPECT_EQ(FilesIn(dir.path), 1u);
}

// A flash chip that never reports ready must make the restore give up during its chip erase.
TEST(SaveTransfer, AFlashSaveChipThatNeverFinishesTimesOut) {
  SessionRig rig(SaveCard(sim::SaveKind::Flash, sim::Fault::NeverReady));
  const SaveImage file{"mem", Random(16384, 9)};
  // Time is taken from the writer's own clock, the same clock the restore's time-out is measured
  // on.
  const std::uint64_t start = rig.writer->Time().NowNs();
  EXPECT_EQ(RestoreSaveMemory(rig.S(), kFlash, file), SaveOutcome::TimedOut);
  const double seconds = static_cast<double>(rig.writer->Time().NowNs() - start) / 1e9;
  // The wait lasts at least two seconds but ends well before ten.
  EXPECT_GE(seconds, 2.0);  // no less than the makers' slowest chip erase
  EXPECT_LT(seconds, 10.0);
  ASSERT_EQ(rig.ui.BoxTexts("error").size(), 1u);
  EXPECT_NE(rig.ui.BoxTexts("error")[0].find("Time-out: the flash save chip did not finish the chip erase"),
            std::string::npos)
      << rig.ui.BoxTexts("error")[0];
  EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
  EXPECT_TRUE(rig.NoViolations());
}

// ---------------------------------------------------------------------------
// The command line

class SaveCli : public SaveJobs {
 protected:
  using Result = CliResult;
  Result Run(const std::string& args) { return RunCli(args, dir_, dir_ / "home"); }
};

// Each bad combination of options exits with status 2, the message names the offending option or
// value, and x.sav is never created.
TEST_F(SaveCli, WrongChoicesAreWrongUsage) {
  const std::string port = "--port sim:" + Path("card");
  OnCard("card", sim::VirtualCard::Fresh(SaveCard(sim::SaveKind::Sram)));
  struct Case {
    std::string args;
    const char* words;
  };
  for (const Case& c : {Case{"save-backup x.sav --page 3", "pages 1 and 2 only"},
                        Case{"save-restore x.sav --class normal --page 4", "pages 1 and 2 only"},
                        Case{"save-backup x.sav --size 32", "64K"}, Case{"save-backup x.sav --flash --page 2", "--page"},
                        Case{"save-backup x.sav --flash --sram", "--sram"}, Case{"save-backup x.sav --page 5", "5"},
                        Case{"save-backup x.sav --class special --size 16", "16"},
                        Case{"save-backup x.sav --class odd", "odd"}, Case{"save-restore", "IN"}}) {
    const Result r = Run(port + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.words), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "x.sav"));
  }
}

TEST_F(SaveCli, BacksUpAndRestoresWithTheDialogsChoices) {
  const sim::VirtualCard source = CardWithSave(sim::SaveKind::Sram, 21);
  OnCard("source", source);
  OnCard("target", sim::VirtualCard::Fresh(SaveCard(sim::SaveKind::Sram)));
  const std::string out = Path("game.sav");
  const std::string args = " --class special --page 4 --size 32";
  Result r = Run("--port sim:" + Path("source") + " save-backup " + out + args);
  ASSERT_EQ(r.status, 0) << r.out;
  // Special page 4 with 32K is page value 3, so the file must equal the save bytes from 3 × 32K to
  // the end, 32K in all.
  ASSERT_EQ(ReadAll(out), std::vector<std::uint8_t>(source.save.begin() + 3 * k32K, source.save.end()));

  // Nobody to ask about the existing file: it stays, and the command says why.
  r = Run("--port sim:" + Path("source") + " save-backup " + out);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Do you really want to overwrite it game.sav?"), std::string::npos) << r.out;
  EXPECT_EQ(ReadAll(out).size(), k32K);
  EXPECT_EQ(Run("--port sim:" + Path("source") + " save-backup " + out + " --yes").status, 0);
  EXPECT_EQ(ReadAll(out).size(), k64K);

  WriteAll(dir_ / "short.sav", Random(100, 1));
  // A 100-byte file has no whole block, so the restore is refused.
  r = Run("--port sim:" + Path("target") + " save-restore " + Path("short.sav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("less than one whole block"), std::string::npos) << r.out;
  // Special page 2 is page value 1, so the 64K file taken from save byte 0 of the source lands
  // from byte 32K on the target.
  r = Run("--port sim:" + Path("target") + " save-restore " + out + " --class special --page 2");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto target = Load("target").save;
  EXPECT_TRUE(std::equal(source.save.begin(), source.save.begin() + k64K, target.begin() + k32K));
}

}  // namespace
}  // namespace pendra::test
