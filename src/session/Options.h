#pragma once
#include <cstdint>

namespace pendra {

enum class ChipChoice { Intel, Toshiba, Mitsubishi };

// The main window's hidden switches, with the states they start with. Commands
// read them at the moment of use.
struct Options {
  bool shortWe = true;            // "S": short-WE mode before identifying the chip
  bool verifyWrite = false;       // "V": verify the card after a download
  bool toshibaAutoErase = true;   // "E": erase a Toshiba card before writing
  bool toshibaChipErase = true;   // "F": with "E", whole-chip rather than sector erase
  bool forceChip = false;         // "M": take the chip codes from chipChoice
  ChipChoice chipChoice = ChipChoice::Intel;
};

}  // namespace pendra
