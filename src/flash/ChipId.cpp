/*
 * Reads the flash chip's maker and device codes, first with the Intel identifier command and,
 * unless the table marks the part as answering that alone, with the AMD-style autoselect followed
 * by its reset. The forced-chip option skips the card and takes the codes from the table.
 * IdentifyChip sets short-WE mode before identifying and shows the chip line. LeaveIdentifierMode
 * undoes the identifier mode that the Intel-only parts are left in.
 */
#include "flash/ChipId.h"

#include "flash/AmdStyle.h"
#include "flash/IntelStyle.h"

namespace pendra {

namespace {
ChipCodes ReadCodes(CartBus& bus) {
  ChipCodes c;
  // Only the low byte of words 0 and 1 carries the codes.
  c.maker = static_cast<std::uint8_t>(bus.ReadAt(0) & 0xFF);
  c.device = static_cast<std::uint8_t>(bus.ReadAt(1) & 0xFF);
  return c;
}
}  // namespace

ChipCodes ReadChipId(CartBus& bus, const Options& options) {
  if (options.forceChip) return ForcedCodes(options.chipChoice);
  bus.CommandWrite(0, intel::kReadIdentifier);
  ChipCodes codes = ReadCodes(bus);
  if (const ChipRow* row = FindChip(codes); row && row->intelIdentifierOnly) return codes;
  amd::Command(bus, amd::kAutoselect);
  codes = ReadCodes(bus);
  amd::Command(bus, amd::kReset);
  return codes;
}

ChipCodes IdentifyChip(CartBus& bus, const Options& options, UserIo& ui) {
  bus.SetShortWeMode(options.shortWe);
  ChipCodes codes = ReadChipId(bus, options);
  ui.SetChipLine(ChipLine(codes));
  return codes;
}

void LeaveIdentifierMode(CartBus& bus, ChipCodes codes, const Options& options) {
  if (options.forceChip) return;
  if (const ChipRow* row = FindChip(codes); row && row->intelIdentifierOnly)
    bus.CommandWrite(0, intel::kReadArray);
}

}  // namespace pendra
