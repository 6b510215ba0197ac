/*
 * Builds the flash model for a pair of identifier codes. A known row picks the command set, layout
 * and timings, and unknown codes fall back to the generic Intel-style row.
 */
#include "sim/FlashChips.h"

#include "sim/chips/AmdStyle.h"
#include "sim/chips/ChipFacts.h"
#include "sim/chips/IntelStyle.h"

namespace pendra::sim {
namespace {

const chips::ChipFacts* FindKnown(std::uint8_t maker, std::uint8_t device) {
  for (const auto& facts : chips::kKnownChips)
    if (facts.maker == maker && facts.device == device) return &facts;
  return nullptr;
}

}  // namespace

std::unique_ptr<FlashModel> MakeFlashModel(std::uint8_t maker, std::uint8_t device, ChipContext context) {
  chips::ChipFacts facts = chips::kGenericChip;
  if (const auto* known = FindKnown(maker, device)) facts = *known;
  // The given codes replace the row's, so a generic chip answers identification with whatever
  // codes it was built for.
  facts.maker = maker;
  facts.device = device;
  switch (facts.commands) {
    case chips::CommandSet::IntelStyle: return chips::MakeIntelStyleChip(facts, context);
    case chips::CommandSet::AmdStyle: return chips::MakeAmdStyleChip(facts, context);
  }
  return nullptr;
}

std::string FlashModelName(std::uint8_t maker, std::uint8_t device) {
  const auto* known = FindKnown(maker, device);
  return known ? known->name : chips::kGenericChip.name;
}

}  // namespace pendra::sim
