// The card poll on virtual cards: what it decides the card holds, and what it
// shows for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SessionRig.h"
#include "TitledImage.h"
#include "card/CardPoll.h"
#include "session/Texts.h"

namespace pendra::test {
namespace {

struct Row {
  std::string title, codes;
  int slot;
  bool operator==(const Row&) const = default;
};

std::vector<Row> RowsOf(const CardListing& listing) {
  std::vector<Row> rows;
  for (const CardRow& r : listing.rows) {
    EXPECT_EQ(r.gameCode + r.makerCode, r.codes);
    rows.push_back({r.title, r.codes, r.slot});
  }
  return rows;
}

constexpr char kJ3Line[] = "Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x17)";

TEST(CardPoll, DecidesWhatTheCardHolds) {
  struct Placed {
    std::uint32_t word;
    std::string title, codes;
  };
  struct Case {
    const char* name;
    sim::CardState state;
    std::vector<Placed> images;
    CardContent content;
    std::vector<Row> rows;
    std::string sizeText;
  };
  const std::string menu = "RAZOZUDIMENU";
  const std::vector<Case> cases = {
      {"blank card", sim::CardState::Inserted, {}, CardContent::NoGame, {}, "Unknow"},
      {"empty slot", sim::CardState::Absent, {}, CardContent::NoCard, {}, "Unknow"},
      {"one game", sim::CardState::Inserted, {{0, "ADVANCEWARS", "AWRE01"}}, CardContent::Game,
       {{"ADVANCEWARS", "AWRE01", -1}}, "128MB"},
      // The marker is upper case only.
      {"lower-case marker", sim::CardState::Inserted, {{0, "razozudi", "RZZE01"}}, CardContent::Game,
       {{"razozudi", "RZZE01", -1}}, "128MB"},
      {"four games, one title twice in another case", sim::CardState::Inserted,
       {{0, menu, "MENU00"},
        {MultiGameSlotWord(0), "ALPHA", "AAAE01"},
        {MultiGameSlotWord(1), "BRAVO", "BBBE01"},
        {MultiGameSlotWord(2), "alpha", "CCCE01"},
        {MultiGameSlotWord(3), "DELTA", "DDDE01"}},
       CardContent::MultiGame,
       {{"ALPHA", "AAAE01", 0}, {"BRAVO", "BBBE01", 1}, {"DELTA", "DDDE01", 3}},
       "128MB"},
      {"games in slots 0 and 2 only", sim::CardState::Inserted,
       {{0, menu, "MENU00"}, {MultiGameSlotWord(0), "ALPHA", "AAAE01"}, {MultiGameSlotWord(2), "CHARLIE", "CCCE01"}},
       CardContent::MultiGame, {{"ALPHA", "AAAE01", 0}, {"CHARLIE", "CCCE01", 2}}, "128MB"},
      // A game whose own title carries the marker anywhere has its slots read.
      {"marker inside a game's title", sim::CardState::Inserted, {{0, "XRAZOZUDI", "XRZE01"}},
       CardContent::MultiGame, {}, "128MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CardConfig config = CardOf(128);
    config.state = c.state;
    SessionRig rig(config);
    for (std::size_t i = 0; i < c.images.size(); ++i)
      PutImage(rig.Card().flash, c.images[i].word,
               TitledImage(c.images[i].title, c.images[i].codes, 0x1000, static_cast<unsigned>(i + 1)));

    bool firstPoll = true;
    const CardListing listing = PollCard(rig.S(), firstPoll);
    EXPECT_FALSE(firstPoll);
    EXPECT_EQ(listing.content, c.content);
    EXPECT_EQ(RowsOf(listing), c.rows);
    EXPECT_EQ(listing.sizeText, c.sizeText);
    const bool found = c.content == CardContent::Game || c.content == CardContent::MultiGame;
    if (found) {
      // The labels keep what they showed.
      EXPECT_FALSE(listing.nameLabel);
      EXPECT_FALSE(listing.infoLabel);
    } else {
      EXPECT_EQ(listing.nameLabel, c.content == CardContent::NoCard ? "No Card Inserted.                "
                                                                    : "No Game Detected.                ");
      EXPECT_EQ(listing.infoLabel, "-------------------------- ");
    }
    EXPECT_EQ(listing.chipLine, c.state == sim::CardState::Absent ? "Unknow" : kJ3Line);
    EXPECT_EQ(rig.ui.ChipLine(), listing.chipLine);
    EXPECT_EQ(rig.ui.CurrentLamp(), Lamp::Idle);
    EXPECT_TRUE(rig.ui.log.empty());
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.NoViolations());
  }
}

// Identification leaves a J3 in identifier mode; the next poll must still see
// the card's data, not the chip's codes.
TEST(CardPoll, EveryPollSeesTheGamesAgain) {
  SessionRig rig(CardOf(16));
  PutImage(rig.Card().flash, 0, TitledImage("METROID", "AMTE01"));
  bool firstPoll = true;
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE(poll);
    const CardListing listing = PollCard(rig.S(), firstPoll);
    EXPECT_EQ(RowsOf(listing), (std::vector<Row>{{"METROID", "AMTE01", -1}}));
    EXPECT_EQ(listing.sizeMbit, 16);
    EXPECT_EQ(listing.sizeText, "16MB");
  }
  EXPECT_TRUE(rig.NoViolations());
}

// The next command may start by reading the card (a download's or an
// upload's size probe, an upload's words) without a command of its own first:
// after a poll the card must read as its data, not as the J3's identifier.
TEST(CardPoll, LeavesTheCardReadingItsData) {
  SessionRig rig(CardOf(64));
  const auto image = TitledImage("METROID", "AMTE01");
  PutImage(rig.Card().flash, 0, image);
  bool firstPoll = true;
  PollCard(rig.S(), firstPoll);
  EXPECT_EQ(rig.S().bus.ProbeCardSize(), 64);
  for (std::uint32_t word = 0; word < 4; ++word)
    EXPECT_EQ(rig.S().bus.ReadAt(word), image[2 * word] | image[2 * word + 1] << 8) << word;
  EXPECT_TRUE(rig.NoViolations());
}

TEST(CardPoll, SizeTextNamesOnlyTheSizesACardHas) {
  for (int mbit : {16, 32, 64, 128, 256, 512}) EXPECT_EQ(CardSizeText(mbit), std::to_string(mbit) + "MB");
  for (int other : {-1, 0, 8, 48, 1024}) EXPECT_EQ(CardSizeText(other), "Unknow") << other;
}

}  // namespace
}  // namespace pendra::test
