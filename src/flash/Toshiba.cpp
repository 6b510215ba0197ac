// Toshiba (98:95), AMD-style: chip or sector erase, then programming in
// unlock-bypass mode, file by file. The "E" and "F" options choose the erase.
#include "flash/AmdStyle.h"
#include "flash/ChipId.h"
#include "flash/Family.h"

namespace pendra {

namespace {

constexpr std::uint16_t kProgram = 0xA0;
constexpr std::uint16_t kEraseSetup = 0x80;
constexpr std::uint16_t kChipErase = 0x10;
constexpr std::uint16_t kSectorErase = 0x30;
constexpr std::uint16_t kUnlockBypass = 0x20;
constexpr std::uint16_t kBypassExit = 0x90;

constexpr std::uint64_t kSectorEraseLimit = 10 * limit::kSecond;  // 6 s worst case
constexpr std::uint64_t kChipEraseLimit = 240 * limit::kSecond;   // 200 s worst case for 64 Mbit
constexpr std::uint32_t kSectorWords = 0x1000;

class ToshibaFileWrite final : public FileWrite {
 public:
  ToshibaFileWrite(Session& s, std::uint32_t start, std::int64_t bytes, bool erase)
      : s_(s), start_(start), bytes_(bytes), a_(start), erase_(erase) {}

  Prepared Prepare() override {
    s_.ui.ResetProgress();
    FlashResult erased;
    if (erase_ && s_.options.toshibaAutoErase)
      erased = s_.options.toshibaChipErase ? ToshibaChipErase(s_)
                                           : ToshibaSectorErase(s_, static_cast<std::int32_t>(bytes_), start_);
    if (erased) return {false, erased};
    // A chip that no longer identifies itself after the erase is not written.
    if (FamilyOf(ReadChipId(s_.bus, s_.options)) != ChipFamily::Toshiba) return {true, {}};
    amd::Command(s_.bus, kUnlockBypass);
    bypass_ = true;
    return {};
  }

  FlashResult ProgramBlock(std::uint32_t, const Session::Block& words) override {
    for (std::uint16_t w : words) {
      if ((a_ & 0xFFFF) == 0) {
        // The card's address counter wraps within its low 16 bits, so the
        // program command cannot be sent from the word before: the data
        // would land 64K words too low. Send both to this address.
        s_.bus.CommandWrite(a_, kProgram);
        s_.bus.SetAddress(a_);
        s_.bus.WriteWord(w);
        s_.bus.EndCycle();
      } else {
        // The command goes to the word before; the address advance puts the
        // data on a itself. The chip needs no status poll at port speed.
        s_.bus.SetAddress(a_ - 1);
        s_.bus.WriteWord(kProgram);
        s_.bus.WriteWord(w);
        s_.bus.EndCycle();
      }
      ++a_;
    }
    return {};
  }

  FlashResult Finish() override {
    ExitBypass(a_ - 2);
    s_.Clock().SleepMs(kSettleMs);
    amd::Command(s_.bus, amd::kReset);
    return {};
  }

  void Abort(const FlashResult& failure) override {
    if (IsTimeOut(failure)) return;
    // In unlock-bypass mode the chip takes nothing but programs and the exit;
    // a failed erase (DQ5) is left by the reset alone.
    if (bypass_) ExitBypass(start_);
    s_.bus.CommandWrite(0, amd::kReset);
  }

 private:
  Session& s_;
  std::uint32_t start_;
  std::int64_t bytes_;
  std::uint32_t a_;  // the next word to program
  bool erase_;
  bool bypass_ = false;

  void ExitBypass(std::uint32_t at) {
    s_.bus.SetAddress(at);
    s_.bus.WriteWord(kBypassExit);
    s_.bus.WriteWord(amd::kReset);
    s_.bus.EndCycle();
    bypass_ = false;
  }
};

class Toshiba final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::Toshiba; }
  WritePath Path() const override { return WritePath::FileByFile; }
  bool ErasesCard() const override { return true; }

  FlashResult EraseCard(Session& s) const override {
    s.ui.ResetProgress();
    if (auto failure = ToshibaChipErase(s)) {
      // A chip that gave up on the erase (DQ5) reads data again after a reset.
      if (!IsTimeOut(failure)) s.bus.CommandWrite(0, amd::kReset);
      return failure;
    }
    s.Clock().SleepMs(kSettleMs);
    amd::Command(s.bus, amd::kReset);
    return {};
  }

  std::unique_ptr<FileWrite> StartFile(Session& s, std::uint32_t start, std::int64_t bytes,
                                       bool firstOfSet) const override {
    return std::make_unique<ToshibaFileWrite>(s, start, bytes, firstOfSet);
  }
};

}  // namespace

const FlashFamily& ToshibaFamily() {
  static const Toshiba family;
  return family;
}

FlashResult ToshibaChipErase(Session& s) {
  s.bus.CommandWrite(0, amd::kReset);
  amd::Command(s.bus, kEraseSetup);
  amd::Command(s.bus, kChipErase);
  s.ui.SetProgressRange(100, 0);
  // The bar runs round and round while the chip works.
  return WaitToggleDone(s, 0, "chip erase", kChipEraseLimit, [&] {
    s.ui.StepProgress();
    if (s.ui.Progress().Position() >= 100) s.ui.SetProgressPosition(0);
  });
}

FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start) {
  const auto sectors = static_cast<std::uint16_t>(byteCount / 8192);
  s.ui.SetProgressRange(static_cast<std::int32_t>(sectors) - 1, 0);
  for (std::uint32_t i = 0; i < sectors; ++i) {
    const std::uint32_t a = start + i * kSectorWords;
    if (s.ui.StopRequested()) return StoppedBefore("sector erase", a);
    s.bus.CommandWrite(a, amd::kReset);
    amd::Command(s.bus, kEraseSetup);
    amd::Command(s.bus, kSectorErase, a);
    s.ui.StepProgress();
    if (auto failure = WaitToggleDone(s, a, "sector erase", kSectorEraseLimit, [] {})) return failure;
  }
  return {};
}

}  // namespace pendra
