// The jobs as a front end calls them: a port spec in, results and the user
// interface out, never an exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScratchDir.h"
#include "SessionRig.h"
#include "app/Jobs.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

class Jobs : public ::testing::Test {
 protected:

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
  RecordingUi ui;
};

TEST_F(Jobs, WriteDownloadsWithTheCardsFamilyAndSaysSo) {
  const auto image = GameImage(0x9000);
  for (std::uint8_t device : {0x17, 0x96}) {
    RecordingUi ui;
    const JobResult r = WriteJob(OnCard(CardOf(16, 0x89, device)), ui, {.path = File(image)});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.chip, (ChipCodes{0x89, device}));
    EXPECT_EQ(r.violationCount, 0u) << r.violations;
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.back(), device == 0x96 ? "Download finish." : "Download Completed.");
    EXPECT_EQ(ui.CurrentLamp(), Lamp::Idle);
    EXPECT_EQ(CardBytes(sim::VirtualCard::Load(dir_ / "card"), 0, image.size()), image);
  }
}

TEST_F(Jobs, ProblemsBeforeTheCardReachTheUserAsBoxes) {
  JobSetup badSpec;
  badSpec.portSpec = "nonsense";
  EXPECT_FALSE(ProbeJob(badSpec, ui).ok);

  JobSetup noCard;
  noCard.portSpec = "sim:" + (dir_ / "missing").string();
  const JobResult r = ChipJob(noCard, ui);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.started);

  EXPECT_FALSE(WriteJob(OnCard(CardOf(16)), ui, {.path = (dir_ / "none.gba").string()}).ok);
  EXPECT_EQ(ui.BoxTexts("error").size(), 3u);
  EXPECT_EQ(sim::VirtualCard::Load(dir_ / "card").flash[0], 0xFFFF);

  // An image whose header check would ask is refused when nobody can answer,
  // but only where the chosen path checks the header at all: the whole-image
  // families take the image as it is.
  auto broken = GameImage(0x4000);
  broken[0xBD] ^= 0xFF;
  for (std::uint8_t device : {0x17, 0x96}) {
    const JobResult r = WriteJob(OnCard(CardOf(16, 0x89, device)), ui, {.path = File(broken), .mayAsk = false});
    EXPECT_EQ(r.needsAnswer, device == 0x17);
    EXPECT_EQ(r.ok, device == 0x96);
    const auto card = sim::VirtualCard::Load(dir_ / "card");
    EXPECT_EQ(card.flash[0x5E], device == 0x96 ? (broken[0xBC] | broken[0xBD] << 8) : 0xFFFF);
  }
}

}  // namespace
}  // namespace pendra::test
