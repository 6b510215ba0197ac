#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/SimCore.h"

namespace pendra::sim {

// The chip model for a maker and device code. Codes the models do not know
// get a generic Intel-style chip that answers with those codes.
std::unique_ptr<FlashModel> MakeFlashModel(std::uint8_t maker, std::uint8_t device, ChipContext context);

// A short human-readable name of the modelled part ("Intel 28F640J3 StrataFlash"),
// "unknown chip" for codes without a specific model.
std::string FlashModelName(std::uint8_t maker, std::uint8_t device);

}  // namespace pendra::sim
