/*
 * Holds the program's rows of known chips and makers and answers lookups over them: the row for a
 * pair of codes, a family, the codes a forced choice stands for, and the name and chip line the
 * window shows.
 */
#include "flash/ChipTable.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "session/Texts.h"

namespace pendra {

namespace {

// Lookups take the first matching row, so a pair of codes or a forced choice appearing twice would
// only ever find the earlier row.
constexpr std::array kChips = {
    ChipRow{.maker = 0x89, .device = 0x16, .name = text::kChipIntelJ3, .family = ChipFamily::IntelJ3},
    ChipRow{.maker = 0x89,
            .device = 0x17,
            .name = text::kChipIntelJ3,
            .family = ChipFamily::IntelJ3,
            .intelIdentifierOnly = true,
            .menuBlockErase = true,
            .forcedAs = ChipChoice::Intel},
    ChipRow{.maker = 0x89, .device = 0x96, .name = text::kChipIntelB3, .family = ChipFamily::IntelB3},
    ChipRow{.maker = 0x20, .device = 0xBA, .name = text::kChipStM28wCt, .family = ChipFamily::StM28w},
    // Named on the chip line, but not a part the program writes.
    ChipRow{.maker = 0x20, .device = 0xBB, .name = text::kChipStM28wCb, .family = ChipFamily::Unknown},
    ChipRow{.maker = 0x20, .device = 0xBC, .name = text::kChipStM28wBt, .family = ChipFamily::StM28w},
    ChipRow{.maker = 0x98,
            .device = 0x95,
            .name = text::kChipUnknown,
            .family = ChipFamily::Toshiba,
            .forcedAs = ChipChoice::Toshiba},
    ChipRow{.maker = 0x1C,
            .device = 0x20,
            .name = text::kChipUnknown,
            .family = ChipFamily::Mitsubishi,
            .forcedAs = ChipChoice::Mitsubishi},
};

// Maker 0x20 has an empty unlisted name, so an unlisted part of that maker shows no name, only its
// signature.
constexpr std::array kMakers = {
    MakerRow{.maker = 0x20, .unlistedName = ""},
    MakerRow{.maker = 0x89, .unlistedName = text::kChipIntelUnknown},
};

}  // namespace

std::span<const ChipRow> ChipTable() { return kChips; }
std::span<const MakerRow> MakerTable() { return kMakers; }

const ChipRow* FindChip(ChipCodes codes) {
  for (const ChipRow& row : kChips)
    if (row.Codes() == codes) return &row;
  return nullptr;
}

ChipFamily FamilyOf(ChipCodes codes) {
  const ChipRow* row = FindChip(codes);
  return row ? row->family : ChipFamily::Unknown;
}

// A choice no row stands for gives codes 0:0, which match no row, and ChipLine shows them without
// a signature.
ChipCodes ForcedCodes(ChipChoice choice) {
  for (const ChipRow& row : kChips)
    if (row.forcedAs == choice) return row.Codes();
  return {};
}

// The name falls back in order: the chip's own row, then its maker's unlisted name, then the
// unknown text.
std::string ChipName(ChipCodes codes) {
  if (const ChipRow* row = FindChip(codes)) return row->name;
  for (const MakerRow& maker : kMakers)
    if (maker.maker == codes.maker) return maker.unlistedName;
  return text::kChipUnknown;
}

std::string ChipLine(ChipCodes codes) {
  std::string line = ChipName(codes);
  // For maker 0x89 and device 0x17 this appends "    (Signature: 0x89  ID: 0x17)"; codes with
  // maker 0 get no signature part.
  if (codes.maker != 0) line += fmt::format("    (Signature: 0x{:02X}  ID: 0x{:02X})", codes.maker, codes.device);
  return line;
}

}  // namespace pendra
