#pragma once
#include "flash/ChipTable.h"
#include "link/Bus.h"
#include "session/Options.h"
#include "session/UserIo.h"

namespace pendra {

// Maker and device codes of the card's flash chip. Sends the Intel identifier
// command and, unless that found a part that answers it alone (the J3 89:17),
// the AMD-style autoselect with its exit; such a part is left in identifier
// mode. With the "M" option the codes come from the chip choice and nothing
// reaches the card.
ChipCodes ReadChipId(CartBus& bus, const Options& options);

// Short-WE mode, identification, and the chip line into the window.
ChipCodes IdentifyChip(CartBus& bus, const Options& options, UserIo& ui);

// Brings a chip that ReadChipId left in identifier mode back to its data. A
// command that only identifies the chip (the card poll, the chip command)
// ends with it, since the next one may begin by reading the card: the size
// probe of a download or an upload would otherwise measure the identifier
// codes and find a 16 Mbit card, and an upload would read them as the game.
void LeaveIdentifierMode(CartBus& bus, ChipCodes codes, const Options& options);

}  // namespace pendra
