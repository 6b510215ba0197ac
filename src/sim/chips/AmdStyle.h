#pragma once
#include <memory>

#include "sim/SimCore.h"
#include "sim/chips/ChipFacts.h"

namespace pendra::sim::chips {

// The AMD/JEDEC command set with unlock cycles (the Toshiba part).
std::unique_ptr<FlashModel> MakeAmdStyleChip(const ChipFacts& facts, ChipContext context);

}  // namespace pendra::sim::chips
