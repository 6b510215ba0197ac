/*
 * Identifies the card's flash chip by its maker and device codes. It maps the codes to a family
 * for the flash code and to a name line for the window. IdentifyChip runs the whole path: short-WE
 * mode, then the codes, then the chip line.
 */
#include "link/ChipId.h"

#include <fmt/format.h>

#include "app/Texts.h"
#include "flash/Commands.h"

namespace pendra {

namespace {
ChipCodes ReadCodes(CartBus& bus) {
  ChipCodes c;
  c.maker = static_cast<std::uint8_t>(bus.ReadAt(0) & 0xFF);
  c.device = static_cast<std::uint8_t>(bus.ReadAt(1) & 0xFF);
  return c;
}

}  // namespace

ChipCodes ReadChipId(CartBus& bus, const Options& options) {
  if (options.forceChip) {
    // A choice outside these three falls through to querying the card.
    switch (options.chipChoice) {
      case ChipChoice::Intel: return {0x89, 0x17};
      case ChipChoice::Toshiba: return {0x98, 0x95};
      case ChipChoice::Mitsubishi: return {0x1C, 0x20};
    }
  }
  bus.CommandWrite(0, intel::kReadIdentifier);
  ChipCodes codes = ReadCodes(bus);
  // Only 89:17 returns here; an Intel reply of 89:16 still goes on to the AMD-style query.
  if (codes == ChipCodes{0x89, 0x17}) return codes;
  amd::Command(bus, amd::kAutoselect);
  codes = ReadCodes(bus);
  amd::Command(bus, amd::kReset);
  return codes;
}

ChipFamily FamilyOf(ChipCodes c) {
  switch (c.maker) {
    case 0x89:
      if (c.device == 0x16 || c.device == 0x17) return ChipFamily::IntelJ3;
      if (c.device == 0x96) return ChipFamily::IntelB3;
      break;
    case 0x20:
      // 20:BB has a name but no family, so it is refused like an unknown chip.
      if (c.device == 0xBA || c.device == 0xBC) return ChipFamily::StM28w;
      break;
    case 0x98:
      if (c.device == 0x95) return ChipFamily::Toshiba;
      break;
    case 0x1C:
      if (c.device == 0x20) return ChipFamily::Mitsubishi;
      break;
  }
  return ChipFamily::Unknown;
}

std::string ChipName(ChipCodes c) {
  switch (c.maker) {
    case 0x20:
      switch (c.device) {
        case 0xBA: return text::kChipStM28wCt;
        case 0xBB: return text::kChipStM28wCb;
        case 0xBC: return text::kChipStM28wBt;
        default: return "";
      }
    case 0x89:
      if (c.device == 0x16 || c.device == 0x17) return text::kChipIntelJ3;
      if (c.device == 0x96) return text::kChipIntelB3;
      return text::kChipIntelUnknown;
    // Makers 98 and 1C get the unknown name here, although FamilyOf accepts them.
    default: return text::kChipUnknown;
  }
}

std::string ChipLine(ChipCodes c) {
  std::string line = ChipName(c);
  // Example: 89:17 gives the J3 name followed by "    (Signature: 0x89  ID: 0x17)".
  if (c.maker != 0) line += fmt::format("    (Signature: 0x{:02X}  ID: 0x{:02X})", c.maker, c.device);
  return line;
}

ChipCodes IdentifyChip(CartBus& bus, const Options& options, UserIo& ui) {
  // The short-WE write reaches the card before any identification command.
  bus.SetShortWeMode(options.shortWe);
  ChipCodes codes = ReadChipId(bus, options);
  ui.SetChipLine(ChipLine(codes));
  return codes;
}

}  // namespace pendra
