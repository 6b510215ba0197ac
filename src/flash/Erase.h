#pragma once
#include <array>
#include <cstdint>

#include "app/Session.h"
#include "flash/FlashStatus.h"

namespace pendra {

// Blocks the multi-game download clears on a J3 card: the menu's and the
// first game slot's first two 64K-word blocks.
inline constexpr std::array<std::uint32_t, 4> FourBlockTable{0, 0x10000, 0x200000, 0x210000};
// Blocks the erase command clears on a J3 card: the first two 128 KB blocks of
// the card and of its second 8 MB.
inline constexpr std::array<std::uint32_t, 4> EraseCommandBlocks{0, 0x10000, 0x400000, 0x410000};

// Each routine returns when the chip reports the erase finished, or with the
// failure (a time-out or an error the chip reports), which ends the command.
FlashResult IntelBlockErase(Session& s, std::uint32_t a);
FlashResult IntelFourBlockErase(Session& s);
FlashResult MitsubishiChipErase(Session& s);
FlashResult ToshibaChipErase(Session& s);
FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start);

// The toolbar's whole-card erase: confirmation, chip dispatch, the closing box.
enum class EraseOutcome { Declined, Erased, Refused, Failed };
EraseOutcome EraseCard(Session& s);

}  // namespace pendra
