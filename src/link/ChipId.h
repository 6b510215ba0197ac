#pragma once
#include <cstdint>
#include <string>

#include "app/Options.h"
#include "app/UserIo.h"
#include "link/Bus.h"

namespace pendra {

struct ChipCodes {
  std::uint8_t maker = 0;
  std::uint8_t device = 0;
  bool operator==(const ChipCodes&) const = default;
};

// The command-set families the program writes, by chip codes.
enum class ChipFamily {
  IntelJ3,     // 89:16, 89:17: block erase and write buffer, file by file
  Toshiba,     // 98:95: AMD-style, chip erase and unlock-bypass programming
  Mitsubishi,  // 1C:20: chip erase and page programming
  IntelB3,     // 89:96: whole image in one pass
  StM28w,      // 20:BA, 20:BC: whole image in one pass, blocks unlocked first
  Unknown,     // refused for writing and erasing
};
ChipFamily FamilyOf(ChipCodes codes);

// Maker and device codes of the card's flash chip. Sends the Intel identifier
// command and, unless that found a J3 (89:17), the AMD-style autoselect with
// its exit. A J3 89:17 is left in identifier mode. With the "M" option the
// codes come from the chip choice and nothing reaches the card.
ChipCodes ReadChipId(CartBus& bus, const Options& options);

// The chip's name as the main window shows it (may be empty).
std::string ChipName(ChipCodes codes);
// The chip line: the name and, for a non-zero maker, the signature part.
std::string ChipLine(ChipCodes codes);
// Short-WE mode, identification, and the chip line into the window.
ChipCodes IdentifyChip(CartBus& bus, const Options& options, UserIo& ui);

}  // namespace pendra
