#pragma once
#include <memory>

#include "sim/SimCore.h"
#include "sim/chips/ChipFacts.h"

namespace pendra::sim::chips {

// The Intel command set (J3, B3, ST M28W, Mitsubishi and unknown parts), with
// the part's extras switched on by its facts row.
std::unique_ptr<FlashModel> MakeIntelStyleChip(const ChipFacts& facts, ChipContext context);

}  // namespace pendra::sim::chips
