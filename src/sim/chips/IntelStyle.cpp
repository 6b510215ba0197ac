/*
 * Simulates a flash chip with the Intel-style command set. Write passes each word to the setup
 * step that mode_ is waiting for, or to Command to start a new one. Read answers with array data,
 * identifier codes or the status register, as mode_ selects. Programs and erases mark the chip
 * busy until a time on ctx_.clock, and Settle completes them lazily on each access. Error bits
 * build up in status_ until a 50 command clears them, and per-block lock bits live in locked_.
 * Write buffer, page program, erase-all and locking are offered only when the ChipFacts row
 * enables them.
 */
#include "sim/chips/IntelStyle.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sim/chips/BlockMap.h"

namespace pendra::sim::chips {
namespace {

// Command bytes, on DQ7-0 of a word write.
constexpr std::uint8_t kReadArray = 0xFF;
constexpr std::uint8_t kReadIdentifier = 0x90;
constexpr std::uint8_t kReadStatus = 0x70;
constexpr std::uint8_t kClearStatus = 0x50;
constexpr std::uint8_t kWordProgram = 0x40;
constexpr std::uint8_t kWordProgramAlt = 0x10;
constexpr std::uint8_t kBlockErase = 0x20;
constexpr std::uint8_t kConfirm = 0xD0;
constexpr std::uint8_t kWriteToBuffer = 0xE8;
constexpr std::uint8_t kLockSetup = 0x60;
constexpr std::uint8_t kLockBlock = 0x01;
constexpr std::uint8_t kPageProgram = 0x41;
constexpr std::uint8_t kEraseAll = 0xA7;

// Status register bits. VPP low (bit 3) never shows: the card ties VPP high.
constexpr std::uint16_t kReady = 0x80;
constexpr std::uint16_t kEraseError = 0x20;
constexpr std::uint16_t kProgramError = 0x10;
constexpr std::uint16_t kSequenceError = kEraseError | kProgramError;
constexpr std::uint16_t kLockedError = 0x02;

constexpr std::uint16_t kErased = 0xFFFF;
constexpr std::uint32_t kBufferWords = 16;
constexpr std::uint32_t kPageWords = 128;

class IntelStyleChip final : public FlashModel {
 public:
  IntelStyleChip(const ChipFacts& facts, ChipContext context)
      : facts_(facts),
        ctx_(context),
        size_(static_cast<std::uint32_t>(context.cells.size())),
        blocks_(facts.geometry, size_),
        stuckAfterFirstJob_(context.fault == Fault::NeverReady || context.fault == Fault::KeepsToggling) {
    // PerBlockLocked parts start with every block locked, and ClearAll parts start with every
    // block unlocked. Without locking, locked_ stays empty and IsLocked always returns false.
    if (facts_.locking != Locking::None)
      locked_.assign(blocks_.BlockCount(), facts_.locking == Locking::PerBlockLocked ? 1 : 0);
  }

  // While busy, reads give status_ without bit 7, so SR.7 = 0 reports busy, and a pending E8 reads
  // 0, so XSR.7 says the buffer is not free. Once the chip is free, the first read in BufferWait
  // accepts or refuses that E8. Every setup and status mode reads kReady together with the error
  // bits.
  std::uint16_t Read(std::uint32_t address) override {
    if (address >= size_) address %= size_;
    Settle();
    if (busy_) return mode_ == Mode::BufferWait ? 0 : status_;
    switch (mode_) {
      case Mode::Array: return ctx_.cells[address];
      case Mode::Identifier: return IdentifierWord(address);
      case Mode::BufferWait: return TakePendingBuffer(address);
      case Mode::BufferRefused: return 0;
      case Mode::BufferCount: return kReady;  // XSR: the buffer is free
      default: return kReady | status_;
    }
  }

  // Settle runs first, so a finished job no longer counts as busy. The word then goes to the
  // pending multi-cycle sequence, if there is one, or is taken as a new command.
  void Write(std::uint32_t address, std::uint16_t value) override {
    if (address >= size_) address %= size_;
    Settle();
    const auto command = static_cast<std::uint8_t>(value);
    if (busy_) {
      WriteWhileBusy(address, value, command);
      return;
    }
    switch (mode_) {
      case Mode::ProgramSetup: ProgramWord(address, value); return;
      case Mode::EraseSetup: ConfirmBlockErase(address, command); return;
      case Mode::LockSetup: ConfirmLock(address, command); return;
      case Mode::BufferCount: TakeBufferCount(address, value); return;
      case Mode::BufferData: TakeBufferWord(address, value); return;
      case Mode::BufferConfirm: ConfirmBuffer(address, command); return;
      case Mode::PageLoad: TakePageWord(address, value); return;
      case Mode::EraseAllSetup: ConfirmEraseAll(address, command); return;
      default: Command(address, command); return;
    }
  }

 private:
  enum class Mode : std::uint8_t {
    Array,
    Status,
    Identifier,
    ProgramSetup,
    EraseSetup,
    LockSetup,
    BufferWait,     // E8 given while busy: taken once a read finds the chip free
    BufferRefused,  // E8 refused because of uncleared error bits
    BufferCount,
    BufferData,
    BufferConfirm,
    PageLoad,
    EraseAllSetup,
  };
  enum class Job : std::uint8_t { None, EraseBlock, EraseAll };

  // A command for a feature the part lacks breaks out of the switch and lands in array mode, the
  // same as an unknown byte.
  void Command(std::uint32_t address, std::uint8_t command) {
    switch (command) {
      case kReadArray: mode_ = Mode::Array; return;
      case kReadIdentifier: mode_ = Mode::Identifier; return;
      case kReadStatus: mode_ = Mode::Status; return;
      case kClearStatus:
        // Like QEMU's pflash_cfi01, clearing the status also returns to array
        // reads; the card poll counts on it to bring a J3 that identification
        // left in identifier mode back to its data.
        status_ = 0;
        refusalReported_ = false;
        mode_ = Mode::Array;
        return;
      case kWordProgram:
      case kWordProgramAlt: mode_ = Mode::ProgramSetup; return;
      case kBlockErase:
        if (facts_.blockErase) {
          mode_ = Mode::EraseSetup;
          return;
        }
        break;
      case kWriteToBuffer:
        if (facts_.writeBuffer) {
          bufferBlock_ = blocks_.Find(address);
          // Write-to-buffer is refused while SR.4 or SR.5 is still set from an earlier error. The
          // block is remembered either way.
          if (status_ & kSequenceError) {
            RefuseBuffer(address);
          } else {
            mode_ = Mode::BufferCount;
          }
          return;
        }
        break;
      case kLockSetup:
        if (facts_.locking != Locking::None) {
          mode_ = Mode::LockSetup;
          return;
        }
        break;
      case kPageProgram:
        if (facts_.pageProgram) {
          mode_ = Mode::PageLoad;
          pageWrites_ = 0;
          return;
        }
        break;
      case kEraseAll:
        if (facts_.chipEraseA7) {
          mode_ = Mode::EraseAllSetup;
          return;
        }
        break;
      default: break;
    }
    // Anything else, the AMD unlock writes of identification included, is no
    // command to this chip: it just goes back to reading array data.
    mode_ = Mode::Array;
  }

  // A 70 only selects the status read; reads return status anyway until the job ends.
  void WriteWhileBusy(std::uint32_t address, std::uint16_t value, std::uint8_t command) {
    if (command == kReadStatus) {
      mode_ = Mode::Status;
      return;
    }
    // The documented write-to-buffer loop re-issues E8 until XSR.7 says the
    // buffer is free, so E8 may meet a chip still busy with the last buffer.
    if (command == kWriteToBuffer && facts_.writeBuffer) {
      bufferBlock_ = blocks_.Find(address);
      mode_ = Mode::BufferWait;
      return;
    }
    ctx_.violations.Record(address, fmt::format("command while busy: 0x{:04X} ignored", value));
  }

  // This is called from Read, so the read that finds the chip free either returns XSR and moves on
  // to the word count, or returns 0 after a refusal.
  std::uint16_t TakePendingBuffer(std::uint32_t address) {
    if (status_ & kSequenceError) {
      RefuseBuffer(address);
      return 0;
    }
    mode_ = Mode::BufferCount;
    return kReady;
  }

  void RefuseBuffer(std::uint32_t address) {
    mode_ = Mode::BufferRefused;
    // The program's retry loop would repeat this on every round; once is enough.
    if (refusalReported_) return;
    refusalReported_ = true;
    ctx_.violations.Record(address, "write-to-buffer refused: status error bits SR.4/SR.5 not cleared with 0x50");
  }

  // Identifier offsets count from the start of each block, so every block answers: its base reads
  // the maker code, base + 1 the device code, and base + 2 its lock bit.
  std::uint16_t IdentifierWord(std::uint32_t address) const {
    const Block block = blocks_.Find(address);
    switch (address - block.base) {
      case 0: return facts_.maker;
      case 1: return facts_.device;
      case 2: return IsLocked(block) ? 1 : 0;
      default: return 0;
    }
  }

  bool IsLocked(const Block& block) const { return !locked_.empty() && locked_[block.index] != 0; }

  // A locked block sets SR.4 and SR.1 and leaves the cell alone. Otherwise the cell becomes old
  // AND value at once, and only the busy time is simulated.
  void ProgramWord(std::uint32_t address, std::uint16_t value) {
    const Block block = blocks_.Find(address);
    if (IsLocked(block)) {
      LockedError(address, kProgramError, "program of a locked block");
      return;
    }
    const std::uint16_t old = ctx_.cells[address];
    if (old != kErased)
      ctx_.violations.Record(address, fmt::format("programming a cell that is not erased: 0x{:04X} over 0x{:04X}",
                                                  value, old));
    ctx_.cells[address] = old & value;
    StartBusy(facts_.timings.wordProgramNs);
  }

  // A confirm other than D0 sets both error bits. The EraseFails setting applies only when its
  // address lies in this block, and the >= test comes first so the unsigned difference cannot
  // wrap.
  void ConfirmBlockErase(std::uint32_t address, std::uint8_t command) {
    if (command != kConfirm) {
      SequenceError(address, fmt::format("block erase setup 0x20 followed by 0x{:02X} instead of 0xD0", command));
      return;
    }
    const Block block = blocks_.Find(address);
    if (IsLocked(block)) {
      LockedError(address, kEraseError, "erase of a locked block");
      return;
    }
    job_ = Job::EraseBlock;
    eraseBlock_ = block;
    eraseFails_ = ctx_.fault == Fault::EraseFails && ctx_.faultAddress >= block.base &&
                  ctx_.faultAddress - block.base < block.words;
    StartBusy(block.small ? facts_.timings.smallEraseNs : facts_.timings.mainEraseNs);
  }

  // Which blocks get erased is decided in Finish, which skips blocks that are locked at that
  // moment.
  void ConfirmEraseAll(std::uint32_t address, std::uint8_t command) {
    if (command != kConfirm) {
      SequenceError(address, fmt::format("erase-all setup 0xA7 followed by 0x{:02X} instead of 0xD0", command));
      return;
    }
    job_ = Job::EraseAll;
    eraseFails_ = ctx_.fault == Fault::EraseFails;
    StartBusy(facts_.ChipEraseNs(size_));
  }

  // Lock changes take no measurable time here; the chip then reads status.
  void ConfirmLock(std::uint32_t address, std::uint8_t command) {
    const Block block = blocks_.Find(address);
    if (command == kConfirm) {
      if (facts_.locking == Locking::ClearAll)
        std::fill(locked_.begin(), locked_.end(), 0);
      else
        locked_[block.index] = 0;
    } else if (command == kLockBlock) {
      locked_[block.index] = 1;
    } else {
      SequenceError(address, fmt::format("lock setup 0x60 followed by 0x{:02X} instead of 0xD0 or 0x01", command));
      return;
    }
    mode_ = Mode::Status;
  }

  // The count word is N - 1: 0 means one word and 15 means sixteen. A count of 16 or more is a
  // sequence error.
  void TakeBufferCount(std::uint32_t address, std::uint16_t value) {
    if (value >= kBufferWords) {
      SequenceError(address, fmt::format("buffer count {} over 15", value));
      return;
    }
    bufferWords_ = value + 1u;
    bufferLoaded_ = 0;
    bufferMask_ = 0;
    mode_ = Mode::BufferData;
  }

  // The first data word must lie in the E8 block, and it fixes the 16-word window: address 0x1234
  // gives window 0x1230 and slot 4. Later words must share that window. A repeated slot is logged,
  // overwrites the earlier word and still counts toward N, so fewer distinct words get programmed.
  void TakeBufferWord(std::uint32_t address, std::uint16_t value) {
    if (bufferLoaded_ == 0) {
      if (address < bufferBlock_.base || address - bufferBlock_.base >= bufferBlock_.words) {
        SequenceError(address, "buffer data outside the block of its write-to-buffer command");
        return;
      }
      bufferWindow_ = address & ~(kBufferWords - 1);
    } else if ((address & ~(kBufferWords - 1)) != bufferWindow_) {
      SequenceError(address, fmt::format("buffer data outside its 16-word window at 0x{:06X}", bufferWindow_));
      return;
    }
    const std::uint32_t slot = address & (kBufferWords - 1);
    if (bufferMask_ & (1u << slot))
      ctx_.violations.Record(address, "buffer word written twice in one write-to-buffer");
    buffer_[slot] = value;
    bufferMask_ |= 1u << slot;
    if (++bufferLoaded_ == bufferWords_) mode_ = Mode::BufferConfirm;
  }

  // The D0 must be written inside the same block as the E8, and the lock state is checked now
  // rather than at E8. All 16 slots are passed, and the mask keeps only the slots that were
  // loaded.
  void ConfirmBuffer(std::uint32_t address, std::uint8_t command) {
    if (command != kConfirm) {
      SequenceError(address, fmt::format("write-to-buffer data followed by 0x{:02X} instead of 0xD0", command));
      return;
    }
    if (address < bufferBlock_.base || address - bufferBlock_.base >= bufferBlock_.words) {
      SequenceError(address, fmt::format("confirm outside the block of its write-to-buffer command at 0x{:06X}",
                                         bufferBlock_.base));
      return;
    }
    if (IsLocked(bufferBlock_)) {
      LockedError(address, kProgramError, "buffer program of a locked block");
      return;
    }
    ProgramRun(bufferWindow_, buffer_.data(), kBufferWords, [this](std::uint32_t i) { return (bufferMask_ >> i) & 1; });
    StartBusy(facts_.timings.bufferProgramNs);
  }

  // A page program takes exactly 128 writes after 41, with no confirm. A write outside the page
  // set by the first write is logged and dropped, but it still counts. Programming starts on the
  // 128th write.
  void TakePageWord(std::uint32_t address, std::uint16_t value) {
    if (pageWrites_ == 0) {
      pageBase_ = address & ~(kPageWords - 1);
      pageMask_.fill(false);
    }
    ++pageWrites_;
    if ((address & ~(kPageWords - 1)) != pageBase_) {
      ctx_.violations.Record(address, fmt::format("page program write outside its 128-word page at 0x{:06X}",
                                                  pageBase_));
    } else {
      const std::uint32_t slot = address & (kPageWords - 1);
      if (pageMask_[slot]) ctx_.violations.Record(address, "page word written twice in one page program");
      page_[slot] = value;
      pageMask_[slot] = true;
    }
    if (pageWrites_ < kPageWords) return;
    if (IsLocked(blocks_.Find(pageBase_))) {
      LockedError(pageBase_, kProgramError, "page program of a locked block");
      return;
    }
    ProgramRun(pageBase_, page_.data(), kPageWords, [this](std::uint32_t i) { return pageMask_[i]; });
    StartBusy(facts_.timings.pageProgramNs);
  }

  // Programs the loaded words of a buffer or page; one violation for the lot
  // when some were not erased, so a forgotten erase does not flood the log.
  template <typename Loaded>
  void ProgramRun(std::uint32_t base, const std::uint16_t* data, std::uint32_t words, Loaded loaded) {
    std::uint32_t notErased = 0, first = 0;
    for (std::uint32_t i = 0; i < words; ++i) {
      if (!loaded(i)) continue;
      std::uint16_t& cell = ctx_.cells[base + i];
      // first keeps the address of the first unerased cell, caught when notErased goes from 0 to
      // 1.
      if (cell != kErased && notErased++ == 0) first = base + i;
      cell &= data[i];
    }
    if (notErased)
      ctx_.violations.Record(first, fmt::format("programming {} cell(s) that are not erased, from 0x{:06X}",
                                                notErased, first));
  }

  // Sets SR.4 and SR.5 together. They stay until a 50 and, while set, make write-to-buffer refuse.
  void SequenceError(std::uint32_t address, const std::string& what) {
    status_ |= kSequenceError;
    mode_ = Mode::Status;
    ctx_.violations.Record(address, "broken sequence: " + what);
  }

  void LockedError(std::uint32_t address, std::uint16_t errorBit, const char* what) {
    status_ |= errorBit | kLockedError;
    mode_ = Mode::Status;
    ctx_.violations.Record(address, what);
  }

  // Switches to status reads, so polling right after the command sees SR.7. When stuck_ is set,
  // Settle never ends the job.
  void StartBusy(std::uint64_t ns) {
    busy_ = true;
    busyUntil_ = ctx_.clock.NowNs() + ns;
    stuck_ = stuckAfterFirstJob_;
    mode_ = Mode::Status;
  }

  void Settle() {
    if (busy_ && !stuck_ && ctx_.clock.NowNs() >= busyUntil_) Finish();
  }

  // Program jobs leave job_ at None, so finishing one just clears busy_. A failing erase sets SR.5
  // and leaves the cells as they were. EraseAll walks the chip block by block with Find and fills
  // each unlocked block.
  void Finish() {
    busy_ = false;
    const Job job = job_;
    job_ = Job::None;
    if (job == Job::None) return;
    if (eraseFails_) {
      status_ |= kEraseError;
      return;
    }
    if (job == Job::EraseBlock) {
      Fill(eraseBlock_.base, eraseBlock_.words);
      return;
    }
    for (std::uint32_t base = 0; base < size_;) {
      const Block block = blocks_.Find(base);
      if (!IsLocked(block)) Fill(block.base, block.words);
      base = block.base + block.words;
    }
  }

  // The end is clamped to size_, so a block reaching past the cell array stops at its end.
  void Fill(std::uint32_t base, std::uint32_t words) {
    const std::uint32_t end = base + words < size_ ? base + words : size_;
    std::fill(ctx_.cells.begin() + base, ctx_.cells.begin() + end, kErased);
  }

  const ChipFacts facts_;
  ChipContext ctx_;
  const std::uint32_t size_;
  const BlockMap blocks_;
  const bool stuckAfterFirstJob_;
  std::vector<std::uint8_t> locked_;  // one per block; empty without software locking

  Mode mode_ = Mode::Array;
  std::uint16_t status_ = 0;  // error bits; ready (bit 7) is added on reads
  bool busy_ = false;
  bool stuck_ = false;
  std::uint64_t busyUntil_ = 0;
  // Set only for erases.
  Job job_ = Job::None;
  Block eraseBlock_{};
  bool eraseFails_ = false;
  bool refusalReported_ = false;

  Block bufferBlock_{};
  std::uint32_t bufferWindow_ = 0;
  // N from the count word; bufferLoaded_ counts data writes toward it.
  std::uint32_t bufferWords_ = 0;
  std::uint32_t bufferLoaded_ = 0;
  // One bit per buffer slot, set when that slot is written.
  std::uint32_t bufferMask_ = 0;
  std::array<std::uint16_t, kBufferWords> buffer_{};

  std::uint32_t pageBase_ = 0;
  // Counts every data write since 41, stray writes included.
  std::uint32_t pageWrites_ = 0;
  std::array<bool, kPageWords> pageMask_{};
  std::array<std::uint16_t, kPageWords> page_{};
};

}  // namespace

std::unique_ptr<FlashModel> MakeIntelStyleChip(const ChipFacts& facts, ChipContext context) {
  return std::make_unique<IntelStyleChip>(facts, context);
}

}  // namespace pendra::sim::chips
