#pragma once
#include "session/Session.h"

namespace pendra {

// The toolbar's whole-card erase: the confirmation, the chip's family, the
// closing box.
enum class EraseOutcome { Declined, Erased, Refused, Failed, Stopped };
EraseOutcome EraseCard(Session& s);

}  // namespace pendra
