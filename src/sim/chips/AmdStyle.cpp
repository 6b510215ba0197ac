/*
 * Simulates a flash chip that uses the unlock-cycle command set, one bus word at a time. Write
 * feeds each word into a state machine held in mode_. Two unlock cycles come first, then a command
 * byte that selects identification codes, programs one word, starts a sector or chip erase, or
 * enters unlock bypass, where programs skip the unlock cycles. Program and erase set busy_ with a
 * finish time taken from ctx_.clock. Nothing runs in the background: Read and Write call Settle
 * first, so a job whose time has passed completes before the access is judged. While a job runs,
 * reads return status bits and writes are refused.
 */
#include "sim/chips/AmdStyle.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/chips/BlockMap.h"

namespace pendra::sim::chips {
namespace {

// Unlock cycles decode only the low 11 address bits.
constexpr std::uint32_t kDecodeMask = 0x7FF;
// These are compared with the decoded address, so 0x5555 and 0x2AAA also match: 0x5555 & 0x7FF is
// 0x555, and 0x2AAA & 0x7FF is 0x2AA.
constexpr std::uint32_t kUnlockAddress1 = 0x555;
constexpr std::uint32_t kUnlockAddress2 = 0x2AA;
constexpr std::uint8_t kUnlockData1 = 0xAA;
constexpr std::uint8_t kUnlockData2 = 0x55;

constexpr std::uint8_t kReset = 0xF0;
constexpr std::uint8_t kAutoselect = 0x90;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kSectorErase = 0x30;
constexpr std::uint8_t kUnlockBypass = 0x20;
constexpr std::uint8_t kBypassResetConfirm = 0x00;

// Status bits read while the embedded algorithm runs.
constexpr std::uint16_t kDataPolling = 0x80;  // DQ7
constexpr std::uint16_t kToggle = 0x40;       // DQ6
constexpr std::uint16_t kTimeLimit = 0x20;    // DQ5
constexpr std::uint16_t kEraseTimer = 0x08;   // DQ3

constexpr std::uint16_t kErased = 0xFFFF;

class AmdStyleChip final : public FlashModel {
 public:
  // StartBusy copies stuckAfterFirstJob_ into stuck_. Under the NeverReady and KeepsToggling
  // faults this means no program or erase ever finishes.
  AmdStyleChip(const ChipFacts& facts, ChipContext context)
      : facts_(facts),
        ctx_(context),
        size_(static_cast<std::uint32_t>(context.cells.size())),
        sectors_(facts.geometry, size_),
        stuckAfterFirstJob_(context.fault == Fault::NeverReady || context.fault == Fault::KeepsToggling) {}

  std::uint16_t Read(std::uint32_t address) override {
    if (address >= size_) address %= size_;
    Settle();
    if (busy_ != Busy::None) return StatusWord();
    if (autoselect_) return AutoselectWord(address);
    return ctx_.cells[address];
  }

  void Write(std::uint32_t address, std::uint16_t value) override {
    if (address >= size_) address %= size_;
    Settle();
    const auto command = static_cast<std::uint8_t>(value);
    // While busy, F0 after a failed erase is the only write accepted, and it is the sole way out
    // of Busy::EraseFailed. A running program or erase refuses every write, a reset included, and
    // only logs it.
    if (busy_ != Busy::None) {
      if (busy_ == Busy::EraseFailed && command == kReset) {
        busy_ = Busy::None;
        ResetToArray();
        return;
      }
      ctx_.violations.Record(address, fmt::format("command while busy: 0x{:04X} ignored", value));
      return;
    }
    // Unlock and command addresses are checked on the decoded bits, but programs and sector erases
    // use the full address.
    const std::uint32_t decoded = address & kDecodeMask;
    switch (mode_) {
      case Mode::Idle:
        if (command == kUnlockData1 && decoded == kUnlockAddress1)
          mode_ = Mode::Unlock1;
        else if (command == kReset)
          ResetToArray();
        // Anything else (the Intel identifier command among them) is no
        // command to this chip and leaves it as it was.
        return;
      case Mode::Unlock1:
        if (command == kUnlockData2 && decoded == kUnlockAddress2)
          mode_ = Mode::Unlock2;
        else
          ResetToArray();
        return;
      case Mode::Unlock2: Unlocked(decoded, command); return;
      case Mode::ProgramSetup: Program(address, value, Mode::Idle); return;
      case Mode::EraseSetup:
        if (command == kUnlockData1 && decoded == kUnlockAddress1)
          mode_ = Mode::EraseUnlock1;
        else
          BrokenErase(address, value);
        return;
      case Mode::EraseUnlock1:
        if (command == kUnlockData2 && decoded == kUnlockAddress2)
          mode_ = Mode::EraseUnlock2;
        else
          BrokenErase(address, value);
        return;
      case Mode::EraseUnlock2:
        // Chip erase needs 10 written at the decoded 555 address. Sector erase takes 30 at any
        // address, and the sector is found from the full address. A further 30 that arrives while
        // the erase runs is logged and ignored.
        if (command == kChipErase && decoded == kUnlockAddress1)
          StartChipErase();
        else if (command == kSectorErase)
          StartSectorErase(address);
        else
          BrokenErase(address, value);
        return;
      // In bypass, A0 alone starts a program and 90 begins the two-word exit. Reads still return
      // array data, because Enter cleared autoselect_.
      case Mode::Bypass:
        if (command == kProgram)
          mode_ = Mode::BypassProgramSetup;
        else if (command == kAutoselect)
          mode_ = Mode::BypassExit;
        else
          ctx_.violations.Record(address, fmt::format("0x{:04X} is no command in unlock bypass mode", value));
        return;
      case Mode::BypassProgramSetup: Program(address, value, Mode::Bypass); return;
      case Mode::BypassExit:
        // The documented exit is 90 then 00; parts of this family also take
        // F0 as the second write, and the download's exit sends exactly that.
        if (command == kBypassResetConfirm || command == kReset) {
          ResetToArray();
        } else {
          ctx_.violations.Record(address,
                                 fmt::format("unlock bypass exit 0x90 followed by 0x{:04X} instead of 0x00", value));
          mode_ = Mode::Bypass;
        }
        return;
    }
  }

 private:
  enum class Mode : std::uint8_t {
    Idle,  // reading array data, or autoselect codes when autoselect_ is set
    Unlock1,
    Unlock2,
    ProgramSetup,
    EraseSetup,
    EraseUnlock1,
    EraseUnlock2,
    Bypass,
    BypassProgramSetup,
    BypassExit,
  };
  enum class Busy : std::uint8_t { None, Program, Erase, EraseFailed };

  // This is the third cycle of a command. It must land on the decoded 555 address; otherwise the
  // chip resets as with F0. Autoselect leaves mode_ at Idle with autoselect_ set, so a later
  // unlock sequence starts normally while reads give the codes.
  void Unlocked(std::uint32_t decoded, std::uint8_t command) {
    if (decoded != kUnlockAddress1 || command == kReset) {
      ResetToArray();
      return;
    }
    switch (command) {
      case kAutoselect:
        autoselect_ = true;
        mode_ = Mode::Idle;
        return;
      case kProgram: Enter(Mode::ProgramSetup); return;
      case kEraseSetup: Enter(Mode::EraseSetup); return;
      case kUnlockBypass: Enter(Mode::Bypass); return;
      default: ResetToArray(); return;  // a broken unlock just resets the chip
    }
  }

  void Enter(Mode mode) {
    autoselect_ = false;
    mode_ = mode;
  }

  void ResetToArray() {
    autoselect_ = false;
    mode_ = Mode::Idle;
  }

  void BrokenErase(std::uint32_t address, std::uint16_t value) {
    if (static_cast<std::uint8_t>(value) != kReset)
      ctx_.violations.Record(address, fmt::format("broken sequence: 0x{:04X} inside an erase command", value));
    ResetToArray();
  }

  // The low eight address bits pick the code, so the codes repeat every 256 words: 0x100 reads the
  // maker code and 0x101 the device code.
  std::uint16_t AutoselectWord(std::uint32_t address) const {
    switch (address & 0xFF) {
      case 0: return facts_.maker;
      case 1: return facts_.device;
      default: return 0;  // 2: sector protection, never set on the card
    }
  }

  // DQ6 flips on every status read, so two reads in a row differ while busy. A program shows DQ7
  // as the complement of the written bit 7: writing 0x1234 gives DQ7 = 1, because bit 7 of 0x34 is
  // 0. An erase reads DQ7 = 0 with DQ3 set, and a failed erase adds DQ5.
  std::uint16_t StatusWord() {
    toggle_ ^= kToggle;
    switch (busy_) {
      case Busy::Program: return programDq7_ | toggle_;
      case Busy::Erase: return toggle_ | kEraseTimer;
      case Busy::EraseFailed: return toggle_ | kEraseTimer | kTimeLimit;
      case Busy::None: break;
    }
    return toggle_;
  }

  // The cell takes old AND value at once; only the busy time is simulated. mode_ is set before
  // StartBusy, so the chip is back in Idle or Bypass when the job ends.
  void Program(std::uint32_t address, std::uint16_t value, Mode after) {
    const std::uint16_t old = ctx_.cells[address];
    if (old != kErased)
      ctx_.violations.Record(address, fmt::format("programming a cell that is not erased: 0x{:04X} over 0x{:04X}",
                                                  value, old));
    ctx_.cells[address] = old & value;
    programDq7_ = static_cast<std::uint16_t>(~value & kDataPolling);
    mode_ = after;
    StartBusy(Busy::Program, facts_.timings.wordProgramNs);
  }

  // The >= test runs before the unsigned subtraction, so the range check cannot wrap. ResetToArray
  // runs now, so reads after the erase give array data. Small boot sectors and main sectors each
  // take their own time.
  void StartSectorErase(std::uint32_t address) {
    const Block sector = sectors_.Find(address);
    eraseBase_ = sector.base;
    eraseWords_ = sector.words;
    eraseFails_ = ctx_.fault == Fault::EraseFails && ctx_.faultAddress >= sector.base &&
                  ctx_.faultAddress - sector.base < sector.words;
    ResetToArray();
    StartBusy(Busy::Erase, sector.small ? facts_.timings.smallEraseNs : facts_.timings.mainEraseNs);
  }

  void StartChipErase() {
    eraseBase_ = 0;
    eraseWords_ = size_;
    eraseFails_ = ctx_.fault == Fault::EraseFails;
    ResetToArray();
    StartBusy(Busy::Erase, facts_.ChipEraseNs(size_));
  }

  void StartBusy(Busy kind, std::uint64_t ns) {
    busy_ = kind;
    busyUntil_ = ctx_.clock.NowNs() + ns;
    stuck_ = stuckAfterFirstJob_;
  }

  // EraseFailed is left out of this test, so a failed erase stays until F0. A stuck job never
  // reaches Finish.
  void Settle() {
    if ((busy_ == Busy::Program || busy_ == Busy::Erase) && !stuck_ && ctx_.clock.NowNs() >= busyUntil_) Finish();
  }

  // Erased cells are filled only here, at completion, and the fill is clamped to size_. A program
  // job only clears busy_, because its cell was written when it started.
  void Finish() {
    if (busy_ == Busy::Erase) {
      if (eraseFails_) {
        // The chip's own time limit ran out: DQ5 comes up, DQ6 keeps
        // toggling, and only a reset gets the chip back.
        busy_ = Busy::EraseFailed;
        return;
      }
      const std::uint32_t end = std::min(eraseBase_ + eraseWords_, size_);
      std::fill(ctx_.cells.begin() + eraseBase_, ctx_.cells.begin() + end, kErased);
    }
    busy_ = Busy::None;
  }

  const ChipFacts facts_;
  ChipContext ctx_;
  const std::uint32_t size_;
  const BlockMap sectors_;
  const bool stuckAfterFirstJob_;

  Mode mode_ = Mode::Idle;
  bool autoselect_ = false;
  Busy busy_ = Busy::None;
  bool stuck_ = false;
  std::uint64_t busyUntil_ = 0;
  std::uint16_t toggle_ = 0;
  std::uint16_t programDq7_ = 0;
  std::uint32_t eraseBase_ = 0;
  std::uint32_t eraseWords_ = 0;
  bool eraseFails_ = false;
};

}  // namespace

std::unique_ptr<FlashModel> MakeAmdStyleChip(const ChipFacts& facts, ChipContext context) {
  return std::make_unique<AmdStyleChip>(facts, context);
}

}  // namespace pendra::sim::chips
