/*
 * Finds out what is in the writer for the main window. ListCard reads the header block at word 0
 * and tells apart no card, no game, a single game, and a multi-game menu. For a menu it reads each
 * slot's header and keeps one row per title, comparing titles without letter case. PollCard then
 * probes the size, identifies the chip and leaves identifier mode, showing the read lamp while it
 * works. The caller's firstPoll flag makes InitWriter run on the first poll only.
 */
#include "card/CardPoll.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "flash/ChipId.h"
#include "flash/IntelStyle.h"
#include "rom/Header.h"
#include "session/Texts.h"

namespace pendra {

namespace {

// Sizes outside this list, 0 among them, are shown as unknown.
constexpr int kKnownSizesMbit[] = {16, 32, 64, 128, 256, 512};

// Cuts at the first NUL; a string with no NUL is kept whole.
std::string UpToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

// Folds only A to Z, so "Mario" and "MARIO" match, while strings of different lengths never do.
bool SameCaption(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The info field is split after kGameCodeSize characters into the game code and the maker code,
// each one cut at its first NUL.
CardRow RowOf(std::span<const std::uint16_t> header, int slot) {
  const std::string info = GetHeaderInfo(header);
  CardRow row;
  row.title = UpToZero(GetHeaderName(header));
  row.codes = UpToZero(info);
  row.gameCode = UpToZero(info.substr(0, hdr::kGameCodeSize));
  row.makerCode = UpToZero(info.substr(hdr::kGameCodeSize));
  row.slot = slot;
  return row;
}

// An empty bus echoes the address it was given.
bool EchoesAddresses(const HeaderBlock& block) { return block[1] == 1 && block[2] == 2 && block[3] == 3; }

// Used for the two states that have no rows: the content and name label are set and the info label
// shows dashes.
void ShowStatus(CardListing& listing, CardContent content, const char* status) {
  listing.content = content;
  listing.nameLabel = status;
  listing.infoLabel = text::kStatusDashes;
}

void ListCard(CartBus& bus, CardListing& listing) {
  const HeaderBlock start = ReadHeaderBlock(bus, 0);
  if (EchoesAddresses(start)) return ShowStatus(listing, CardContent::NoCard, text::kNoCardInserted);
  if (!CheckLogo(start)) return ShowStatus(listing, CardContent::NoGame, text::kNoGameDetected);

  // The marker is looked for in all twelve title bytes, zeros and all.
  if (GetHeaderName(start).find(text::kMenuMarker) == std::string::npos) {
    listing.content = CardContent::Game;
    // Slot -1 marks a single game that is not in a menu slot.
    listing.rows.push_back(RowOf(start, -1));
    return;
  }
  // The menu itself gets no row; a game in two slots (or two titles that
  // differ in letter case only) gets one.
  listing.content = CardContent::MultiGame;
  // Slots without a valid logo are skipped. Of titles that match, the first slot read keeps its
  // row.
  for (int slot = 0; slot < kMultiGameSlots; ++slot) {
    const HeaderBlock block = ReadHeaderBlock(bus, MultiGameSlotWord(slot));
    if (!CheckLogo(block)) continue;
    CardRow row = RowOf(block, slot);
    const bool listed = std::any_of(listing.rows.begin(), listing.rows.end(),
                                    [&](const CardRow& r) { return SameCaption(r.title, row.title); });
    if (!listed) listing.rows.push_back(std::move(row));
  }
}

}  // namespace

// The cycle is ended and the clear-status command is written before the consecutive header words
// are read from wordAddress.
HeaderBlock ReadHeaderBlock(CartBus& bus, std::uint32_t wordAddress) {
  bus.EndCycle();
  bus.WriteWord(intel::kClearStatus);
  HeaderBlock block{};
  for (std::uint32_t k = 0; k < kHeaderBlockWords; ++k) block[k] = bus.ReadAt(wordAddress + k);
  return block;
}

std::string CardSizeText(int sizeMbit) {
  // For example, 64 gives the kSizeMb text with 64, while 48 gives kSizeUnknown.
  const bool known = std::find(std::begin(kKnownSizesMbit), std::end(kKnownSizesMbit), sizeMbit) != std::end(kKnownSizesMbit);
  return known ? fmt::format(text::kSizeMb, sizeMbit) : std::string(text::kSizeUnknown);
}

CardListing PollCard(Session& s, bool& firstPoll) {
  // The caller's flag is cleared here, so the writer is initialised once across polls.
  if (firstPoll) {
    s.bus.InitWriter();
    s.bus.EndCycle();
    firstPoll = false;
  }
  s.ui.ShowReadLamp();
  CardListing listing;
  ListCard(s.bus, listing);
  // The size is probed whatever the listing found.
  listing.sizeMbit = s.bus.ProbeCardSize();
  listing.sizeText = CardSizeText(listing.sizeMbit);
  // Identification comes after the listing and size probe. LeaveIdentifierMode is passed the chip
  // just found.
  listing.chip = IdentifyChip(s.bus, s.options, s.ui);
  LeaveIdentifierMode(s.bus, listing.chip, s.options);
  // The chip line is read back from ui after IdentifyChip, which was given ui.
  listing.chipLine = s.ui.ChipLine();
  s.ui.ShowIdleLamp();
  return listing;
}

}  // namespace pendra
