/*
 * Models the two save memories behind the cartridge's save select. Sram maps a page and a 16-bit
 * address onto its 128 KiB array, wrapping at the end. FlashSave runs each written byte through a
 * state machine: two unlock cycles lead to a command, and program and erase start a job timed by
 * the virtual clock. Every read or write first calls Settle to end a job whose time has passed. A
 * cycle that breaks a sequence is logged as a violation and leaves the machine Idle, and the two
 * factories check the contents' size before building either.
 */
#include "sim/SaveMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace pendra::sim {
namespace {

class Sram final : public SaveMemory {
 public:
  // Holds a reference to the caller's vector, so writes land in it directly and the vector must
  // outlive this object.
  explicit Sram(SaveContext context) : cells_(context.cells) {}

  std::uint8_t Read(std::uint16_t address, std::uint8_t page) override { return cells_[Byte(address, page)]; }
  void Write(std::uint16_t address, std::uint8_t page, std::uint8_t value) override {
    cells_[Byte(address, page)] = value;
  }

 private:
  static std::size_t Byte(std::uint16_t address, std::uint8_t page) {
    // Page 3 with address 0x9000 gives 0x18000 + 0x9000 = 0x21000, which wraps to 0x1000 in unit
    // 0.
    return (std::size_t{page} * kSramPageBytes + address) % kSramBytes;
  }

  std::vector<std::uint8_t>& cells_;
};

// Command cycles of the 64 KiB flash save parts. These parts decode all 16
// address lines in a command cycle, so a cycle at any other address breaks the
// sequence.
constexpr std::uint16_t kUnlockAddress1 = 0x5555;
constexpr std::uint16_t kUnlockAddress2 = 0x2AAA;
constexpr std::uint8_t kUnlockData1 = 0xAA;
constexpr std::uint8_t kUnlockData2 = 0x55;

constexpr std::uint8_t kIdentify = 0x90;
constexpr std::uint8_t kReset = 0xF0;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kSectorErase = 0x30;

// Read while the chip is busy: DQ6 toggles on every read, DQ7 is the
// complement of the data's bit 7 while programming and 0 while erasing.
constexpr std::uint8_t kToggle = 0x40;
constexpr std::uint8_t kDataPolling = 0x80;

constexpr std::uint8_t kErased = 0xFF;

class FlashSave final : public SaveMemory {
 public:
  // With either hanging fault every job sets stuck_, so the first program or erase never ends.
  explicit FlashSave(SaveContext context)
      : ctx_(context), stuckAfterFirstJob_(context.fault == Fault::NeverReady || context.fault == Fault::KeepsToggling) {}

  std::uint8_t Read(std::uint16_t address, std::uint8_t) override {
    Settle();
    if (busy_ != Busy::None) {
      toggle_ ^= kToggle;
      return static_cast<std::uint8_t>(toggle_ | (busy_ == Busy::Program ? programDq7_ : 0));
    }
    // In identifier mode only A0 is decoded: maker at even, device at odd addresses.
    if (identify_) return address & 1 ? kFlashSavePart.device : kFlashSavePart.maker;
    // The page argument is ignored here: the whole 16-bit address indexes the 64 KiB cells.
    return ctx_.cells[address];
  }

  void Write(std::uint16_t address, std::uint8_t, std::uint8_t value) override {
    Settle();
    // A write while busy is logged and dropped without touching the command state.
    if (busy_ != Busy::None) {
      Record(address, fmt::format("0x{:02X} written at 0x{:04X} while the chip is {}; ignored", value, address,
                                  busy_ == Busy::Program ? "programming" : "erasing"));
      return;
    }
    const State state = state_;
    // Reset before the switch so that a cycle failing any check leaves the sequence at its start;
    // only a matching cycle sets a next state.
    state_ = State::Idle;
    switch (state) {
      case State::Idle:
        if (address == kUnlockAddress1 && value == kUnlockData1)
          state_ = State::Unlock1;
        else if (value == kReset)
          identify_ = false;  // the one-cycle reset these parts also take
        else
          Record(address, fmt::format("0x{:02X} written at 0x{:04X} outside a command; a byte is programmed only "
                                      "after 0xAA, 0x55 and 0xA0; ignored",
                                      value, address));
        return;
      case State::Unlock1:
        Expect(address, value, kUnlockAddress2, kUnlockData2, "the second unlock cycle", State::Unlock2);
        return;
      case State::Unlock2: Command(address, value); return;
      case State::ProgramSetup: Program(address, value); return;
      case State::EraseSetup:
        Expect(address, value, kUnlockAddress1, kUnlockData1, "the erase command's first unlock cycle",
               State::EraseUnlock1);
        return;
      case State::EraseUnlock1:
        Expect(address, value, kUnlockAddress2, kUnlockData2, "the erase command's second unlock cycle",
               State::EraseUnlock2);
        return;
      case State::EraseUnlock2:
        // Chip erase must go to 0x5555. Sector erase may go anywhere in the sector, whose base is
        // the address rounded down, so 0x1234 erases 0x1000 to 0x1FFF.
        if (value == kChipErase && address == kUnlockAddress1)
          StartBusy(Busy::Erase, kFlashSavePart.chipEraseNs, 0, kFlashSaveBytes);
        else if (value == kSectorErase)
          StartBusy(Busy::Erase, kFlashSavePart.sectorEraseNs, address & ~(kFlashSaveSectorBytes - 1),
                    kFlashSaveSectorBytes);
        else
          Record(address, fmt::format("broken erase command: 0x{:02X} at 0x{:04X} where 0x10 at 0x5555 (chip) or "
                                      "0x30 at a sector (sector) belongs",
                                      value, address));
        return;
    }
  }

 private:
  enum class State : std::uint8_t { Idle, Unlock1, Unlock2, ProgramSetup, EraseSetup, EraseUnlock1, EraseUnlock2 };
  enum class Busy : std::uint8_t { None, Program, Erase };

  void Record(std::uint16_t address, const std::string& what) { ctx_.violations.Record(address, "flash save: " + what); }

  void Expect(std::uint16_t address, std::uint8_t value, std::uint16_t wantAddress, std::uint8_t wantValue,
              const char* cycle, State next) {
    if (address == wantAddress && value == wantValue) {
      state_ = next;
      return;
    }
    Record(address, fmt::format("broken command sequence: 0x{:02X} at 0x{:04X} where {} (0x{:02X} at 0x{:04X}) "
                                "belongs",
                                value, address, cycle, wantValue, wantAddress));
  }

  // The cycle after the two unlock cycles.
  void Command(std::uint16_t address, std::uint8_t value) {
    // The address is checked before the value, so even a reset sent elsewhere is refused.
    if (address != kUnlockAddress1) {
      Record(address, fmt::format("command 0x{:02X} at 0x{:04X}; commands go to 0x5555", value, address));
      return;
    }
    if (value == kReset) {
      identify_ = false;
      return;
    }
    if (value == kIdentify) {
      identify_ = true;
      return;
    }
    // In identifier mode only reset and identify are taken.
    if (identify_ && (value == kProgram || value == kEraseSetup)) {
      Record(address, fmt::format("command 0x{:02X} while the chip shows its identifier; leave that with 0xF0 first",
                                  value));
      return;
    }
    if (value == kProgram)
      state_ = State::ProgramSetup;
    else if (value == kEraseSetup)
      state_ = State::EraseSetup;
    else
      Record(address, fmt::format("0x{:02X} is no command of the {} (a 64 KiB part has no bank switch)", value,
                                  kFlashSavePart.name));
  }

  void Program(std::uint16_t address, std::uint8_t value) {
    const std::uint8_t old = ctx_.cells[address];
    // Programming can only clear bits: 0xF0 over 0x3C stores 0x3C & 0xF0 = 0x30 and logs the
    // mismatch.
    const auto result = static_cast<std::uint8_t>(old & value);
    if (result != value)
      Record(address, fmt::format("programming 0x{:02X} over 0x{:02X} at 0x{:04X} needs 0 bits to become 1, which "
                                  "only an erase does; the byte now reads 0x{:02X}",
                                  value, old, address, result));
    // The cell holds the new value at once; reads show status bits instead until the job settles.
    ctx_.cells[address] = result;
    // Programming 0x00 gives 0x80, so busy reads alternate 0xC0 and 0x80; programming 0x80 gives
    // 0, so they alternate 0x40 and 0x00.
    programDq7_ = static_cast<std::uint8_t>(~value & kDataPolling);
    // An erase size of 0 means Settle fills nothing when a program job ends.
    StartBusy(Busy::Program, kFlashSavePart.byteProgramNs, 0, 0);
  }

  void StartBusy(Busy kind, std::uint64_t ns, std::uint32_t eraseBase, std::uint32_t eraseBytes) {
    busy_ = kind;
    // The deadline is fixed from the clock now; the job ends once NowNs reaches busyUntil_.
    busyUntil_ = ctx_.clock.NowNs() + ns;
    eraseBase_ = eraseBase;
    eraseBytes_ = eraseBytes;
    stuck_ = stuckAfterFirstJob_;
  }

  // A job ends when the clock has passed its time; the chip notices on the
  // next access, which is when anyone can tell.
  void Settle() {
    // Idle, stuck or not yet due: nothing changes.
    if (busy_ == Busy::None || stuck_ || ctx_.clock.NowNs() < busyUntil_) return;
    // Erased bytes become 0xFF only when the job ends, so until then the old contents stay in
    // cells.
    if (busy_ == Busy::Erase)
      std::fill_n(ctx_.cells.begin() + eraseBase_, eraseBytes_, kErased);
    busy_ = Busy::None;
  }

  SaveContext ctx_;
  const bool stuckAfterFirstJob_;

  State state_ = State::Idle;
  bool identify_ = false;
  Busy busy_ = Busy::None;
  bool stuck_ = false;
  std::uint64_t busyUntil_ = 0;
  std::uint8_t toggle_ = 0;
  std::uint8_t programDq7_ = 0;
  std::uint32_t eraseBase_ = 0;
  std::uint32_t eraseBytes_ = 0;
};

void CheckSize(const SaveContext& context, std::size_t bytes, const char* what) {
  // Only an exact size is accepted, so Sram's modulo and FlashSave's 16-bit index stay inside
  // cells.
  if (context.cells.size() != bytes)
    throw std::invalid_argument(
        fmt::format("{} of {} bytes given {} bytes of contents", what, bytes, context.cells.size()));
}

}  // namespace

std::unique_ptr<SaveMemory> MakeSram(SaveContext context) {
  CheckSize(context, kSramBytes, "SRAM");
  return std::make_unique<Sram>(context);
}

std::unique_ptr<SaveMemory> MakeFlashSave(SaveContext context) {
  CheckSize(context, kFlashSaveBytes, "flash save memory");
  return std::make_unique<FlashSave>(context);
}

}  // namespace pendra::sim
