/*
 * Erase routines for each chip family and the toolbar's whole-card erase. EraseCard asks the user
 * first, reads the chip codes, and picks a routine by family. Mitsubishi and J3 erases poll the
 * Intel-style status register, and the Toshiba erases wait on AMD-style toggling. Each routine
 * returns an empty result when done, or the first failure, and no later block or sector is tried
 * after it. EraseCard is the one that reports a failure and turns the result into an outcome.
 */
#include "flash/Erase.h"

#include "app/Texts.h"
#include "flash/Commands.h"
#include "link/ChipId.h"

namespace pendra {

FlashResult IntelBlockErase(Session& s, std::uint32_t a) {
  // Clear status, setup and confirm land on a, a + 1 and a + 2: the card
  // advances its address after each write of the group.
  s.bus.SetAddress(a);
  s.bus.WriteWord(intel::kClearStatus);
  s.bus.WriteWord(intel::kEraseSetup);
  s.bus.WriteWord(intel::kConfirm);
  s.bus.EndCycle();
  return ReadyAt(s, a, "block erase", limit::kBlockErase, sr::kEraseFailed);
}

FlashResult IntelFourBlockErase(Session& s) {
  // Any chip whose codes are not 89:17 gets nothing erased and an empty result, the same as
  // success.
  if (ReadChipId(s.bus, s.options) != ChipCodes{0x89, 0x17}) return {};
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  for (std::uint32_t a : FourBlockTable) {
    // The first failing block ends the loop and leaves the chip as the failure found it, with
    // later blocks untouched.
    if (auto failure = IntelBlockErase(s, a)) return failure;
    s.ui.StepProgress();
  }
  return {};
}

FlashResult MitsubishiChipErase(Session& s) {
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  s.bus.SetAddress(0);
  s.bus.WriteWord(intel::kClearStatus);
  s.bus.WriteWord(intel::kChipEraseSetup);
  s.bus.WriteWord(intel::kConfirm);
  s.bus.EndCycle();
  // Each poll writes Read Status at word 0 again before it reads.
  auto failure = PollReady(s, 0, "chip erase", limit::kMitsubishiChipErase, sr::kEraseFailed, [&] {
    s.bus.CommandWrite(0, intel::kReadStatus);
    return s.bus.ReadAt(0);
  });
  // The bar steps only once, after a successful erase.
  if (!failure) s.ui.StepProgress();
  return failure;
}

FlashResult ToshibaChipErase(Session& s) {
  s.bus.CommandWrite(0, amd::kReset);
  amd::Command(s.bus, amd::kEraseSetup);
  amd::Command(s.bus, amd::kChipErase);
  s.ui.SetProgressRange(100, 0);
  // The bar runs round and round while the chip works.
  return WaitToggleDone(s, 0, "chip erase", limit::kToshibaChipErase, [&] {
    s.ui.StepProgress();
    if (s.ui.Progress().Position() >= 100) s.ui.SetProgressPosition(0);
  });
}

FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start) {
  // Sectors are 8192 bytes, so 65536 bytes gives 8 sectors; any remainder is dropped and the count
  // is cut to 16 bits.
  const auto sectors = static_cast<std::uint16_t>(byteCount / 8192);
  // With zero sectors the range ends at -1 and the loop below does not run.
  s.ui.SetProgressRange(static_cast<std::int32_t>(sectors) - 1, 0);
  for (std::uint32_t i = 0; i < sectors; ++i) {
    // Addresses are in words: a step of 0x1000 words is one 8192-byte sector, so the sectors lie
    // at start, start + 0x1000, and so on.
    const std::uint32_t a = start + i * 0x1000;
    s.bus.CommandWrite(a, amd::kReset);
    amd::Command(s.bus, amd::kEraseSetup);
    amd::Command(s.bus, amd::kSectorErase, a);
    // The bar steps when the erase starts, before its wait.
    s.ui.StepProgress();
    if (auto failure = WaitToggleDone(s, a, "sector erase", limit::kSectorErase, [] {})) return failure;
  }
  return {};
}

EraseOutcome EraseCard(Session& s) {
  if (s.ui.Ask(text::kEraseQuestion, text::kWarningTitle, BoxIcon::Warning, Answer::No) != Answer::Yes)
    return EraseOutcome::Declined;
  // Only the refused branch clears this again; a failed erase leaves it set.
  s.OperationOk = true;
  s.bus.SetShortWeMode(s.options.shortWe);
  FlashResult failure;
  switch (FamilyOf(ReadChipId(s.bus, s.options))) {
    case ChipFamily::Mitsubishi:
      s.ui.ResetProgress();
      // The chip is put in Read Array before the erase command goes out.
      s.bus.CommandWrite(0, intel::kReadArray);
      failure = MitsubishiChipErase(s);
      if (!failure) {
        // The settle pause and the return to reading data happen only on success; a failed chip is
        // left as it stopped.
        s.Clock().SleepMs(kSettleMs);
        s.bus.CommandWrite(0, intel::kClearStatus);
        s.bus.CommandWrite(0, intel::kReadArray);
      }
      break;
    case ChipFamily::Toshiba:
      s.ui.ResetProgress();
      failure = ToshibaChipErase(s);
      if (!failure) {
        s.Clock().SleepMs(kSettleMs);
        amd::Command(s.bus, amd::kReset);
      }
      break;
    case ChipFamily::IntelJ3:
      s.ui.ResetProgress();
      for (std::uint32_t a : EraseCommandBlocks)
        if ((failure = IntelBlockErase(s, a))) break;
      if (!failure) {
        s.Clock().SleepMs(kSettleMs);
        s.bus.CommandWrite(0, intel::kReadArray);
      }
      break;
    case ChipFamily::IntelB3:
    case ChipFamily::StM28w:
    // These families, and chips the table does not know, are refused with an info box before
    // anything is written to the chip.
    case ChipFamily::Unknown:
      s.ui.ResetProgress();
      s.ui.InfoBox(text::kInvalidCardId, text::kInformationTitle);
      s.OperationOk = false;
      return EraseOutcome::Refused;
  }
  if (failure) {
    ReportFailure(s.ui, *failure);
    return EraseOutcome::Failed;
  }
  s.ui.InfoBox(text::kEraseComplete, text::kInformationTitle);
  return EraseOutcome::Erased;
}

}  // namespace pendra
