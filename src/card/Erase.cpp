/*
 * Erases the whole card once the user answers Yes (No is the default). It reads the chip codes,
 * takes their flash family, refuses families that cannot erase a card, and turns a reported
 * failure, a stop or a failed commit into an outcome. s.OperationOk is set true first and cleared
 * on every path that does not end in Erased.
 */
#include "card/Erase.h"

#include "flash/ChipId.h"
#include "flash/Family.h"
#include "session/Texts.h"

namespace pendra {

EraseOutcome EraseCard(Session& s) {
  if (s.ui.Ask(text::kEraseQuestion, text::kWarningTitle, BoxIcon::Warning, Answer::No) != Answer::Yes)
    return EraseOutcome::Declined;
  s.OperationOk = true;
  s.bus.SetShortWeMode(s.options.shortWe);
  const FlashFamily& family = FlashFamilyOf(ReadChipId(s.bus, s.options));
  if (!family.ErasesCard()) {
    s.ui.ResetProgress();
    s.ui.InfoBox(text::kInvalidCardId, text::kInformationTitle);
    s.OperationOk = false;
    return EraseOutcome::Refused;
  }
  if (auto failure = family.EraseCard(s)) {
    ReportFailure(s.ui, *failure);
    s.OperationOk = false;
    return IsStop(failure) ? EraseOutcome::Stopped : EraseOutcome::Failed;
  }
  if (!s.Committed()) {
    s.OperationOk = false;
    return EraseOutcome::Failed;
  }
  s.ui.InfoBox(text::kEraseComplete, text::kInformationTitle);
  return EraseOutcome::Erased;
}

}  // namespace pendra
