#include "flash/Erase.h"

#include "app/Texts.h"
#include "link/ChipId.h"

namespace pendra {

namespace {
constexpr std::uint16_t kClearStatus = 0x50, kEraseSetup = 0x20, kConfirm = 0xD0, kReadArray = 0xFF,
                        kReadStatus = 0x70, kChipEraseSetup = 0xA7;
constexpr std::uint16_t kAmdReset = 0xF0, kAmdErase = 0x80, kAmdChipErase = 0x10, kAmdSectorErase = 0x30;
constexpr std::uint32_t kUnlockAddress1 = 0x555, kUnlockAddress2 = 0x2AA;
constexpr unsigned kSettleMs = 400;

bool IsJ3(ChipCodes c) { return c.maker == 0x89 && (c.device == 0x16 || c.device == 0x17); }

void AmdCommand(CartBus& bus, std::uint16_t command, std::uint32_t at = kUnlockAddress1) {
  bus.CommandWrite(kUnlockAddress1, 0xAA);
  bus.CommandWrite(kUnlockAddress2, 0x55);
  bus.CommandWrite(at, command);
}

// Polls R(a) until status bit 7 is set, then checks the error bits.
FlashResult PollIntelStatus(Session& s, std::uint32_t a, const char* operation, std::uint64_t limitNs,
                            std::uint8_t errorBits) {
  Deadline deadline(s.Clock(), limitNs);
  for (;;) {
    std::uint16_t status = s.bus.ReadAt(a);
    if (status & sr::kReady) {
      if (status & errorBits) return ChipError(operation, a, status);
      return {};
    }
    if (deadline.Passed()) return TimedOut(operation, a, status, limitNs);
  }
}

FlashResult IntelEraseSteps(Session& s, std::uint32_t a) {
  // Clear status, setup and confirm land on a, a + 1 and a + 2: the card
  // advances its address after each write of the group.
  s.bus.SetAddress(a);
  s.bus.WriteWord(kClearStatus);
  s.bus.WriteWord(kEraseSetup);
  s.bus.WriteWord(kConfirm);
  s.bus.EndCycle();
  return PollIntelStatus(s, a, "block erase", limit::kBlockErase, sr::kEraseFailed);
}
}  // namespace

FlashResult IntelBlockErase(Session& s, std::uint32_t a) { return IntelEraseSteps(s, a); }

FlashResult IntelFourBlockErase(Session& s) {
  if (ReadChipId(s.bus, s.options) != ChipCodes{0x89, 0x17}) return {};
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  for (std::uint32_t a : FourBlockTable) {
    if (auto failure = IntelEraseSteps(s, a)) return failure;
    s.ui.StepProgress();
  }
  return {};
}

FlashResult MitsubishiChipErase(Session& s) {
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  s.bus.SetAddress(0);
  s.bus.WriteWord(kClearStatus);
  s.bus.WriteWord(kChipEraseSetup);
  s.bus.WriteWord(kConfirm);
  s.bus.EndCycle();
  Deadline deadline(s.Clock(), limit::kMitsubishiChipErase);
  for (;;) {
    s.bus.CommandWrite(0, kReadStatus);
    std::uint16_t status = s.bus.ReadAt(0);
    if (status & sr::kReady) {
      if (status & sr::kEraseFailed) return ChipError("chip erase", 0, status);
      break;
    }
    if (deadline.Passed()) return TimedOut("chip erase", 0, status, limit::kMitsubishiChipErase);
  }
  s.ui.StepProgress();
  return {};
}

FlashResult ToshibaChipErase(Session& s) {
  s.bus.CommandWrite(0, kAmdReset);
  AmdCommand(s.bus, kAmdErase);
  AmdCommand(s.bus, kAmdChipErase);
  s.ui.SetProgressRange(100, 0);
  // The bar runs round and round while the chip works.
  return WaitToggleDone(s, 0, "chip erase", limit::kToshibaChipErase, [&] {
    s.ui.StepProgress();
    if (s.ui.Progress().Position() >= 100) s.ui.SetProgressPosition(0);
  });
}

FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start) {
  const auto sectors = static_cast<std::uint16_t>(byteCount / 8192);
  s.ui.SetProgressRange(static_cast<std::int32_t>(sectors) - 1, 0);
  for (std::uint32_t i = 0; i < sectors; ++i) {
    const std::uint32_t a = start + i * 0x1000;
    s.bus.CommandWrite(a, kAmdReset);
    AmdCommand(s.bus, kAmdErase);
    AmdCommand(s.bus, kAmdSectorErase, a);
    s.ui.StepProgress();
    if (auto failure = WaitToggleDone(s, a, "sector erase", limit::kSectorErase, [] {})) return failure;
  }
  return {};
}

EraseOutcome EraseCard(Session& s) {
  if (s.ui.Ask(text::kEraseQuestion, text::kWarningTitle, BoxIcon::Warning, Answer::No) != Answer::Yes)
    return EraseOutcome::Declined;
  s.OperationOk = true;
  s.bus.SetShortWeMode(s.options.shortWe);
  const ChipCodes codes = ReadChipId(s.bus, s.options);
  FlashResult failure;
  if (codes == ChipCodes{0x1C, 0x20}) {
    s.ui.ResetProgress();
    s.bus.CommandWrite(0, kReadArray);
    failure = MitsubishiChipErase(s);
    if (!failure) {
      s.Clock().SleepMs(kSettleMs);
      s.bus.CommandWrite(0, kClearStatus);
      s.bus.CommandWrite(0, kReadArray);
    }
  } else if (codes == ChipCodes{0x98, 0x95}) {
    s.ui.ResetProgress();
    failure = ToshibaChipErase(s);
    if (!failure) {
      s.Clock().SleepMs(kSettleMs);
      AmdCommand(s.bus, kAmdReset);
    }
  } else {
    s.ui.ResetProgress();
    if (!IsJ3(codes)) {
      s.ui.InfoBox(text::kInvalidCardId, text::kInformationTitle);
      s.OperationOk = false;
      return EraseOutcome::Refused;
    }
    for (std::uint32_t a : EraseCommandBlocks)
      if ((failure = IntelBlockErase(s, a))) break;
    if (!failure) {
      s.Clock().SleepMs(kSettleMs);
      s.bus.CommandWrite(0, kReadArray);
    }
  }
  if (failure) {
    ReportFailure(s.ui, *failure);
    return EraseOutcome::Failed;
  }
  s.ui.InfoBox(text::kEraseComplete, text::kInformationTitle);
  return EraseOutcome::Erased;
}

}  // namespace pendra
