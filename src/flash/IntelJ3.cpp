// Intel StrataFlash J3 (89:16, 89:17): 64K-word blocks erased one by one, and
// programmed through the chip's 16-word write buffer, file by file.
#include <algorithm>
#include <vector>

#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/IntelStyle.h"

namespace pendra {

namespace {

constexpr std::uint16_t kBufferProgram = 0xE8;

// After a failed or stopped erase: clear the error bits and read data again,
// unless the chip timed out and may still be busy.
void BackToArray(Session& s, const FlashResult& failure) {
  if (IsTimeOut(failure)) return;
  s.bus.CommandWrite(0, intel::kClearStatus);
  s.bus.CommandWrite(0, intel::kReadArray);
}
constexpr std::uint32_t kBufferWords = 16;
constexpr std::uint64_t kBufferProgramLimit = 5 * limit::kMs;  // a full buffer: about 0.7 ms at worst

class J3FileWrite final : public FileWrite {
 public:
  explicit J3FileWrite(Session& s) : s_(s) {}

  FlashResult ProgramBlock(std::uint32_t a, const Session::Block& words) override {
    if ((a & 0xFFFF) == 0) {
      // The chip takes no command while it programs the last buffer: wait for
      // it before the erase.
      if (programming_)
        if (auto failure = ReadyAt(s_, lastChunk_, "buffer program", kBufferProgramLimit, sr::kProgramFailed))
          return failure;
      if (auto failure = IntelBlockErase(s_, a)) return failure;
    }
    for (std::uint32_t chunk = 0; chunk < Session::kBlockWords / kBufferWords; ++chunk) {
      const std::uint32_t c = a + chunk * kBufferWords;
      auto free = PollReady(s_, c, "buffer program", kBufferProgramLimit, 0, [&] {
        s_.bus.CommandWrite(c, kBufferProgram);
        s_.bus.SetLowAddress(c);
        std::uint16_t status = s_.bus.ReadWord();
        s_.bus.EndCycle();
        return status;
      });
      if (free) return free;
      s_.bus.SetLowAddress(c);
      s_.bus.WriteWord(kBufferWords - 1);
      s_.bus.EndCycle();
      s_.bus.SetLowAddress(c);
      for (std::uint32_t i = 0; i < kBufferWords; ++i) s_.bus.WriteWord(words[chunk * kBufferWords + i]);
      if ((c & 0xFFFF0) == 0xFFFF0) {
        s_.bus.EndCycle();
        s_.bus.SetLowAddress(c + kBufferWords - 1);
      }
      s_.bus.WriteWord(intel::kConfirm);
      s_.bus.EndCycle();
      programming_ = true;
      lastChunk_ = c;
    }
    end_ = a + Session::kBlockWords;
    return {};
  }

  void Abort(const FlashResult& failure) override {
    if (IsTimeOut(failure)) return;
    // The last buffer may still be programming; the chip takes the commands
    // only once it is done.
    if (programming_ && ReadyAt(s_, lastChunk_, "buffer program", kBufferProgramLimit, 0)) return;
    BackToArray(s_, failure);
  }

  FlashResult Finish() override {
    if (auto failure = ReadyAt(s_, end_ - kBufferWords, "buffer program", kBufferProgramLimit, sr::kProgramFailed))
      return failure;
    s_.Clock().SleepMs(kSettleMs);
    s_.bus.CommandWrite(0, intel::kReadArray);
    return {};
  }

 private:
  Session& s_;
  bool programming_ = false;  // a buffer program may still be running at lastChunk_
  std::uint32_t lastChunk_ = 0;
  std::uint32_t end_ = 0;
};

class IntelJ3 final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::IntelJ3; }
  WritePath Path() const override { return WritePath::FileByFile; }
  bool ErasesCard() const override { return true; }

  FlashResult EraseCard(Session& s) const override {
    s.ui.ResetProgress();
    for (std::uint32_t a : EraseCommandBlocks) {
      FlashResult failure = s.ui.StopRequested() ? StoppedBefore("block erase", a) : IntelBlockErase(s, a);
      if (failure) {
        BackToArray(s, failure);
        return failure;
      }
    }
    s.Clock().SleepMs(kSettleMs);
    s.bus.CommandWrite(0, intel::kReadArray);
    return {};
  }

  std::unique_ptr<FileWrite> StartFile(Session& s, std::uint32_t, std::int64_t, bool) const override {
    return std::make_unique<J3FileWrite>(s);
  }

  // A file write erases a block only when it reaches the block's start, so a
  // file that starts inside a block would be programmed over whatever the
  // block held. Those blocks are erased first: the menu's and first slot's
  // by the four-block erase on the part that takes it, every other one here.
  FlashResult PrepareSet(Session& s, std::span<const std::uint32_t> starts) const override {
    std::vector<std::uint32_t> erased;
    if (auto failure = IntelFourBlockErase(s, &erased)) return failure;
    for (std::uint32_t start : starts) {
      const std::uint32_t block = start & ~std::uint32_t{0xFFFF};
      if (block == start || std::find(erased.begin(), erased.end(), block) != erased.end()) continue;
      if (auto failure = IntelBlockErase(s, block)) {
        BackToArray(s, failure);
        return failure;
      }
      erased.push_back(block);
    }
    return {};
  }
};

}  // namespace

const FlashFamily& IntelJ3Family() {
  static const IntelJ3 family;
  return family;
}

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

FlashResult IntelFourBlockErase(Session& s, std::vector<std::uint32_t>* erased) {
  const ChipRow* chip = FindChip(ReadChipId(s.bus, s.options));
  if (!chip || !chip->menuBlockErase) return {};
  if (erased) erased->assign(FourBlockTable.begin(), FourBlockTable.end());
  s.ui.ResetProgress();
  s.ui.SetProgressRange(3, 0);
  for (std::uint32_t a : FourBlockTable) {
    FlashResult failure = s.ui.StopRequested() ? StoppedBefore("block erase", a) : IntelBlockErase(s, a);
    if (failure) {
      BackToArray(s, failure);
      return failure;
    }
    s.ui.StepProgress();
  }
  return {};
}

}  // namespace pendra
