// The chip table checked against itself and against the family objects, so a
// new row or a new family cannot be half added.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "SessionRig.h"
#include "flash/ChipTable.h"
#include "flash/Family.h"

namespace pendra::test {
namespace {

TEST(ChipTable, RowsAreUniqueNamedAsTheChipLineAndBackedByTheirFamily) {
  std::set<std::pair<int, int>> codes;
  for (const ChipRow& row : ChipTable()) {
    SCOPED_TRACE(fmt::format("{:02X}:{:02X}", row.maker, row.device));
    EXPECT_TRUE(codes.insert({row.maker, row.device}).second) << "listed twice";
    EXPECT_EQ(FindChip(row.Codes()), &row);
    EXPECT_EQ(ChipName(row.Codes()), row.name);
    EXPECT_EQ(ChipLine(row.Codes()).rfind(row.name, 0), 0u);
    EXPECT_EQ(FlashFamilyOf(row.Codes()).Id(), row.family);
  }
  // Makers with a name for their unlisted parts are makers of listed parts.
  for (const MakerRow& maker : MakerTable())
    EXPECT_TRUE(std::any_of(ChipTable().begin(), ChipTable().end(),
                            [&](const ChipRow& row) { return row.maker == maker.maker; }));
}

TEST(ChipTable, EveryFamilyHasItsObjectAndTheMeansOfItsPath) {
  SessionRig rig(CardOf(16));
  const RomImage image{GameImage(0x100)};
  for (ChipFamily id : kAllFamilies) {
    SCOPED_TRACE(static_cast<int>(id));
    const FlashFamily& family = FlashFamilyFor(id);
    EXPECT_EQ(family.Id(), id);
    const WritePath path = family.Path();
    EXPECT_EQ(family.StartFile(rig.S(), 0, 0x100) != nullptr, path == WritePath::FileByFile);
    EXPECT_EQ(family.ImageProgrammer(rig.S(), image) != nullptr, path == WritePath::WholeImage);
    if (id == ChipFamily::Unknown) {
      EXPECT_EQ(path, WritePath::None);
      EXPECT_FALSE(family.ErasesCard());
    }
  }
  // Nothing was sent to the card by merely asking.
  EXPECT_EQ(rig.Card().flash[0], 0xFFFF);
  EXPECT_TRUE(rig.NoViolations());
}

TEST(ChipTable, EachChipChoiceStandsForOneKnownPart) {
  for (ChipChoice choice : {ChipChoice::Intel, ChipChoice::Toshiba, ChipChoice::Mitsubishi}) {
    const ChipCodes codes = ForcedCodes(choice);
    const ChipRow* row = FindChip(codes);
    ASSERT_NE(row, nullptr) << static_cast<int>(choice);
    EXPECT_EQ(row->forcedAs, choice);
    EXPECT_NE(row->family, ChipFamily::Unknown);
    EXPECT_EQ(std::count_if(ChipTable().begin(), ChipTable().end(), [&](const ChipRow& r) { return r.forcedAs == choice; }),
              1);
  }
  EXPECT_EQ(FamilyOf({0x12, 0x34}), ChipFamily::Unknown);
  EXPECT_EQ(&FlashFamilyOf({0x12, 0x34}), &FlashFamilyFor(ChipFamily::Unknown));
}

}  // namespace
}  // namespace pendra::test
