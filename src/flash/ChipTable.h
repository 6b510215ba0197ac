#pragma once
// The one table of the flash chips the program knows: their codes, the name
// the chip line shows, the family whose command set writes them, and the few
// things a part does differently from the rest of its family. A chip of a
// known family is one more row; a new family is one more file (see Family.h)
// plus its rows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "session/Options.h"

namespace pendra {

struct ChipCodes {
  std::uint8_t maker = 0;
  std::uint8_t device = 0;
  bool operator==(const ChipCodes&) const = default;
};

// The command-set families the program writes.
enum class ChipFamily {
  IntelJ3,     // block erase and write buffer, file by file
  Toshiba,     // AMD-style, chip erase and unlock-bypass programming, file by file
  Mitsubishi,  // chip erase and page programming, file by file
  IntelB3,     // whole image in one pass
  StM28w,      // whole image in one pass, blocks unlocked first
  Unknown,     // refused for writing and erasing
};
inline constexpr ChipFamily kAllFamilies[] = {ChipFamily::IntelJ3,  ChipFamily::Toshiba, ChipFamily::Mitsubishi,
                                              ChipFamily::IntelB3,  ChipFamily::StM28w,  ChipFamily::Unknown};

struct ChipRow {
  std::uint8_t maker;
  std::uint8_t device;
  const char* name;  // as the chip line shows it, spelling included
  ChipFamily family;
  // Identification stops after the Intel identifier command for this part, and
  // leaves it in identifier mode.
  bool intelIdentifierOnly = false;
  // The multi-game download erases the menu's and the first slot's blocks
  // only on this part.
  bool menuBlockErase = false;
  // The "M" option's chip choice that stands for this part.
  std::optional<ChipChoice> forcedAs = std::nullopt;

  ChipCodes Codes() const { return {maker, device}; }
};

// Names of unlisted parts, by maker.
struct MakerRow {
  std::uint8_t maker;
  const char* unlistedName;
};

std::span<const ChipRow> ChipTable();
std::span<const MakerRow> MakerTable();

// The row of these codes; none for a part the program does not know.
const ChipRow* FindChip(ChipCodes codes);
ChipFamily FamilyOf(ChipCodes codes);
// The codes the "M" option stands for with this choice.
ChipCodes ForcedCodes(ChipChoice choice);

// The chip's name as the main window shows it (may be empty).
std::string ChipName(ChipCodes codes);
// The chip line: the name and, for a non-zero maker, the signature part.
std::string ChipLine(ChipCodes codes);

}  // namespace pendra
