// Mitsubishi (1C:20): chip erase, then programming 128-word pages, file by file.
#include "flash/Family.h"
#include "flash/IntelStyle.h"

namespace pendra {

namespace {

constexpr std::uint16_t kPageProgram = 0x41;
constexpr std::uint16_t kChipEraseSetup = 0xA7;
constexpr std::uint32_t kPageWords = 128;
constexpr std::uint64_t kPageProgramLimit = 100 * limit::kMs;  // about 4 ms typical
// The whole-chip erase gets 120 s on the port's clock.
constexpr std::uint64_t kChipEraseLimit = 120 * limit::kSecond;

class MitsubishiFileWrite final : public FileWrite {
 public:
  // Erase is true only for the first file of a set, so later files keep the files written before
  // them.
  MitsubishiFileWrite(Session& s, bool erase) : s_(s), erase_(erase) {}

  Prepared Prepare() override {
    if (!erase_) return {};
    // Read Array is sent before the chip erase, as EraseCard below does.
    s_.bus.CommandWrite(0, intel::kReadArray);
    // Refused is never set here; only the chip erase's failure is passed on.
    return {false, MitsubishiChipErase(s_)};
  }

  FlashResult ProgramBlock(std::uint32_t a, const Session::Block& words) override {
    for (std::uint32_t page = 0; page < Session::kBlockWords / kPageWords; ++page) {
      const std::uint32_t p = a + page * kPageWords;
      // The page program command goes to the page's start, and the low address is then set back to
      // p so that the 128 data writes land on p onward.
      s_.bus.CommandWrite(p, kPageProgram);
      // Bits 16-23 stay latched from the command's address.
      s_.bus.SetLowAddress(p);
      for (std::uint32_t i = 0; i < kPageWords; ++i) s_.bus.WriteWord(words[page * kPageWords + i]);
      s_.bus.EndCycle();
      // The status is read at p with no Read Status command before it.
      auto failure = PollReady(s_, p, "page program", kPageProgramLimit, sr::kProgramFailed, [&] {
        s_.bus.SetLowAddress(p);
        std::uint16_t status = s_.bus.ReadWord();
        s_.bus.EndCycle();
        return status;
      });
      // The first failing page ends the block and leaves its later pages unwritten.
      if (failure) return failure;
    }
    return {};
  }

  void Abort(const FlashResult& failure) override {
    // A chip that timed out may still be busy and would take no command, so nothing is sent.
    if (IsTimeOut(failure)) return;
    s_.bus.CommandWrite(0, intel::kClearStatus);
    s_.bus.CommandWrite(0, intel::kReadArray);
  }

  FlashResult Finish() override {
    // There is no poll here: ProgramBlock already waited for every page, including the last one.
    s_.Clock().SleepMs(kSettleMs);
    s_.bus.CommandWrite(0, intel::kClearStatus);
    s_.bus.CommandWrite(0, intel::kReadArray);
    return {};
  }

 private:
  Session& s_;
  bool erase_;
};

class Mitsubishi final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::Mitsubishi; }
  WritePath Path() const override { return WritePath::FileByFile; }
  bool ErasesCard() const override { return true; }

  FlashResult EraseCard(Session& s) const override {
    s.ui.ResetProgress();
    s.bus.CommandWrite(0, intel::kReadArray);
    if (auto failure = MitsubishiChipErase(s)) {
      // This keeps the same rule as Abort: a timed-out chip is sent nothing.
      if (!IsTimeOut(failure)) {
        s.bus.CommandWrite(0, intel::kClearStatus);
        s.bus.CommandWrite(0, intel::kReadArray);
      }
      return failure;
    }
    s.Clock().SleepMs(kSettleMs);
    s.bus.CommandWrite(0, intel::kClearStatus);
    s.bus.CommandWrite(0, intel::kReadArray);
    return {};
  }

  std::unique_ptr<FileWrite> StartFile(Session& s, std::uint32_t, std::int64_t, bool firstOfSet) const override {
    return std::make_unique<MitsubishiFileWrite>(s, firstOfSet);
  }
};

}  // namespace

const FlashFamily& MitsubishiFamily() {
  static const Mitsubishi family;
  return family;
}

FlashResult MitsubishiChipErase(Session& s) {
  // The bar gets a range for one step, which it takes only when the erase succeeds.
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  s.bus.SetAddress(0);
  s.bus.WriteWord(intel::kClearStatus);
  s.bus.WriteWord(kChipEraseSetup);
  s.bus.WriteWord(intel::kConfirm);
  s.bus.EndCycle();
  // Each poll writes Read Status at word 0 again before it reads.
  auto failure = PollReady(s, 0, "chip erase", kChipEraseLimit, sr::kEraseFailed, [&] {
    s.bus.CommandWrite(0, intel::kReadStatus);
    return s.bus.ReadAt(0);
  });
  if (!failure) s.ui.StepProgress();
  return failure;
}

}  // namespace pendra
