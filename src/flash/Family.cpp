/*
 * Maps each chip family to its single family object. Unknown codes fall back to a local family
 * that neither writes nor erases.
 */
#include "flash/Family.h"

namespace pendra {

namespace {
// Chips the program does not know: nothing is written or erased.
class UnknownFamily final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::Unknown; }
  WritePath Path() const override { return WritePath::None; }
};
}  // namespace

const FlashFamily& FlashFamilyFor(ChipFamily family) {
  // This is built on the first call, so every caller gets the same object.
  static const UnknownFamily unknown;
  switch (family) {
    case ChipFamily::IntelJ3: return IntelJ3Family();
    case ChipFamily::Toshiba: return ToshibaFamily();
    case ChipFamily::Mitsubishi: return MitsubishiFamily();
    case ChipFamily::IntelB3: return IntelB3Family();
    case ChipFamily::StM28w: return StM28wFamily();
    // Unknown and any value the switch does not name get the refusing object.
    case ChipFamily::Unknown: break;
  }
  return unknown;
}

const FlashFamily& FlashFamilyOf(ChipCodes codes) { return FlashFamilyFor(FamilyOf(codes)); }

}  // namespace pendra
