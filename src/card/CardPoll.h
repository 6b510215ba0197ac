#pragma once
// The card poll behind the main window's live view: is a card in the writer,
// which games does it hold (the four slots of a multi-game card included), how
// large is it and which flash chip does it carry. The poll computes a plain
// record; the window, the command line and the tests show it as they like.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flash/ChipTable.h"
#include "link/Bus.h"
#include "session/Session.h"

namespace pendra {

// The words read at a header's start; only the first 96 hold the game header.
inline constexpr std::size_t kHeaderBlockWords = 256;
using HeaderBlock = std::array<std::uint16_t, kHeaderBlockWords>;

// A multi-game card: the menu in the first 32 KiB, and a game 32 KiB into each
// 4 MiB quarter of the card.
inline constexpr int kMultiGameSlots = 4;
inline constexpr std::uint32_t MultiGameSlotWord(int slot) {
  return 0x4000 + static_cast<std::uint32_t>(slot) * 0x200000;
}

// Reads 256 words from `wordAddress`, each in its own group. A clear-status
// command goes first, from idle: it brings an Intel chip that identification
// left in identifier mode back to its data.
HeaderBlock ReadHeaderBlock(CartBus& bus, std::uint32_t wordAddress);

enum class CardContent {
  NoCard,     // the reads echo their addresses: nothing answers in the slot
  NoGame,     // no valid logo at the card's start (a blank card among others)
  Game,       // one game at the card's start
  MultiGame,  // the menu at the start and games in the slots behind it
};

// One row of the window's game list.
struct CardRow {
  // Each text up to its first zero byte, as the window's list shows it.
  std::string title;      // the caption
  std::string codes;      // the sub-item: game code and maker code together
  std::string gameCode;
  std::string makerCode;
  int slot = -1;          // the slot of a multi-game card; -1 for a single game
};

struct CardListing {
  CardContent content = CardContent::NoCard;
  // The two status labels, set only when there is no card or no game; when
  // games are found they keep what they showed before.
  std::optional<std::string> nameLabel;
  std::optional<std::string> infoLabel;
  std::vector<CardRow> rows;
  int sizeMbit = -1;      // the size probe's answer, -1 when it found none
  std::string sizeText;   // "128MB", or "Unknow"
  ChipCodes chip;
  std::string chipLine;
};

// The size label's text for a size probe's answer.
std::string CardSizeText(int sizeMbit);

// One poll of the window's timer: brings the writer up on the first poll
// (and clears `firstPoll`), shows the read lamp, lists the card, measures it
// and identifies its chip (the chip line also goes to the user interface),
// then shows the idle lamp. Neither no card nor no game is an error.
CardListing PollCard(Session& s, bool& firstPoll);

}  // namespace pendra
