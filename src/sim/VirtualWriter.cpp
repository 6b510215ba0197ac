#include "sim/VirtualWriter.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>


namespace pendra::sim {

namespace {
// Bus-control latch bits, as the writer's logic decodes them. Strobes and
// selects are active low.
constexpr std::uint8_t kWriteStrobe = 0x01;
constexpr std::uint8_t kReadStrobe = 0x02;
constexpr std::uint8_t kRomSelect = 0x04;
constexpr std::uint8_t kUnusedLow = 0x08;   // always 0 in what the writer expects
constexpr std::uint8_t kDriveAd = 0x10;     // low and middle latches onto AD0-AD15
constexpr std::uint8_t kDriveA = 0x20;      // high latch onto A16-A23
constexpr std::uint8_t kUnusedHigh = 0x40;  // always 1 in what the writer expects
constexpr std::uint8_t kSaveSelect = 0x80;

constexpr bool Active(std::uint8_t bus, std::uint8_t bit) { return (bus & bit) == 0; }

// Control register: bits 0-1 select a latch, a rising bit 2 clocks it.
constexpr std::uint8_t kLatchClock = 0x04;

// The card controller answers a key word at a fixed address with one register
// write in the next selected group.
constexpr std::uint32_t kKeyAddress = 0xC35A81;
constexpr std::uint16_t kKeyWord = 0x6B1E;
constexpr std::uint32_t kShortWeLow20 = 0x24992;
constexpr std::uint32_t kSavePageAddress = 0xB89481;

void CheckSaveSize(const VirtualCard& card) {
  if (card.save.size() != card.config.SaveBytes())
    throw std::invalid_argument(fmt::format("the card's save memory holds {} bytes but its {} has {}",
                                            card.save.size(),
                                            card.config.save == SaveKind::Sram ? "SRAM" : "flash save chip",
                                            card.config.SaveBytes()));
}
}  // namespace

VirtualWriter::VirtualWriter(VirtualCard card, std::uint16_t base, std::optional<std::filesystem::path> dir,
                             std::uint32_t nsPerAccess)
    : card_(std::move(card)), base_(base), dir_(std::move(dir)), clock_(nsPerAccess), violations_(clock_) {
  CheckSaveSize(card_);
  flashMask_ = card_.config.Words() - 1;
  if (dir_) {
    lock_.emplace(*dir_);
    savedFlash_ = card_.flash;
    savedSave_ = card_.save;
  }
}

VirtualWriter::VirtualWriter(VirtualCard card, std::uint16_t base, std::filesystem::path dir, CardLock lock)
    : card_(std::move(card)), base_(base), dir_(std::move(dir)), lock_(std::move(lock)), violations_(clock_) {
  CheckSaveSize(card_);
  flashMask_ = card_.config.Words() - 1;
  savedFlash_ = card_.flash;
  savedSave_ = card_.save;
}

VirtualWriter::~VirtualWriter() { Close(); }

std::unique_ptr<VirtualWriter> VirtualWriter::FromDirectory(const std::filesystem::path& dir, std::uint16_t base) {
  // A directory that is no card is told so, and gets no lock file.
  std::error_code ec;
  if (std::filesystem::status(dir / "card.txt", ec).type() == std::filesystem::file_type::not_found)
    VirtualCard::Load(dir);
  // Locked before loading, so what is loaded is what no one else changes.
  CardLock lock(dir);
  VirtualCard card = VirtualCard::Load(dir);
  return std::unique_ptr<VirtualWriter>(new VirtualWriter(std::move(card), base, dir, std::move(lock)));
}

bool VirtualWriter::Open() {
  if (open_) return true;
  // Opening is the writer's power-up: the chip starts in read-array mode, with
  // whatever power-up locking its family has.
  ChipContext ctx{clock_, violations_, card_.flash, card_.config.fault, card_.config.faultAddress};
  chip_ = MakeFlashModel(card_.config.maker, card_.config.device, ctx);
  SaveContext saveCtx{clock_, violations_, card_.save, card_.config.fault};
  saveMemory_ = card_.config.save == SaveKind::Sram ? MakeSram(saveCtx) : MakeFlashSave(saveCtx);
  open_ = true;
  return true;
}

void VirtualWriter::Close() {
  if (!open_) return;
  open_ = false;
  try {
    Persist();
  } catch (...) {
    // Close has no way to report; the program's own Persist did, and the
    // card's files are still whole.
  }
}

void VirtualWriter::Persist() {
  if (!dir_) return;
  // Compared rather than flagged: chips take commands that change nothing,
  // finish an erase on a later access, and tests change the card directly.
  const bool flashChanged = card_.flash != savedFlash_, saveChanged = card_.save != savedSave_;
  if (flashChanged || saveChanged) {
    card_.StoreContents(*dir_, flashChanged, saveChanged);
    if (flashChanged) savedFlash_ = card_.flash;
    if (saveChanged) savedSave_ = card_.save;
  }
  if (std::string text = violations_.Unlogged(); !text.empty()) {
    AppendToFile(*dir_ / "violations.log", text);
    violations_.MarkLogged();
  }
}

std::uint8_t VirtualWriter::Read(std::uint16_t port) {
  clock_.Tick();
  switch (port - base_) {
    case 0: return data_;
    case 1: return StatusValue();
    case 2: return control_;
    default:
      Violation(port, fmt::format("read of port 0x{:04X}, which the writer does not answer", port));
      return 0xFF;
  }
}

void VirtualWriter::Write(std::uint16_t port, std::uint8_t value) {
  clock_.Tick();
  switch (port - base_) {
    case 0: data_ = value; return;
    case 1:  // status is read-only; writing it only touches the port's own EPP time-out bit
    case 3:  // EPP address and data cycles: the writer has no use for them
    case 4: return;
    case 2: WriteControl(value); return;
    default: Violation(port, fmt::format("write of 0x{:02X} to port 0x{:04X}, which the writer does not decode", value, port));
  }
}

std::uint8_t VirtualWriter::StatusValue() {
  if (card_.config.state == CardState::Unavailable) return 0;
  std::uint8_t nibble;
  switch (data_) {
    case 0: nibble = ad_ & 0x0F; break;
    case 1: nibble = (ad_ >> 4) & 0x0F; break;
    case 2: nibble = (ad_ >> 8) & 0x0F; break;
    case 3: nibble = (ad_ >> 12) & 0x0F; break;
    case 4: nibble = a_ & 0x0F; break;
    case 5: nibble = (a_ >> 4) & 0x0F; break;
    default:
      Violation(data_, fmt::format("status read while the data register (0x{:02X}) selects no nibble", data_));
      return 0;
  }
  return static_cast<std::uint8_t>(nibble << 3);
}

void VirtualWriter::WriteControl(std::uint8_t value) {
  const std::uint8_t before = control_;
  control_ = value;
  if (value & 0xF0)
    Violation(value, fmt::format("control value 0x{:02X} sets bits 4-7 (bit 5 would turn the data lines around)", value));
  const bool clockWasHigh = before & kLatchClock, clockHigh = value & kLatchClock;
  if (clockWasHigh && clockHigh && ((before ^ value) & 3))
    Violation(value, "latch select changed while the latch clock is high");
  if (!clockWasHigh && clockHigh) LatchClocked(value & 3);
}

void VirtualWriter::LatchClocked(std::uint8_t select) {
  const std::uint8_t old = latch_[select];
  latch_[select] = data_;
  if (select == 2) {
    BusControlChanged(old, data_);
  } else {
    DriveLines();
  }
}

void VirtualWriter::DriveLines() {
  const std::uint8_t bus = latch_[2];
  if (bus & kDriveAd) ad_ = static_cast<std::uint16_t>(latch_[1] << 8 | latch_[0]);
  if (bus & kDriveA) a_ = latch_[3];
}

void VirtualWriter::BusControlChanged(std::uint8_t before, std::uint8_t after) {
  const bool inserted = card_.config.state == CardState::Inserted;
  if ((after & kUnusedLow) || !(after & kUnusedHigh))
    Violation(after, fmt::format("bus-control byte 0x{:02X} sets bit 3 or clears bit 6, which the writer does not define", after));

  const bool romWas = Active(before, kRomSelect), rom = Active(after, kRomSelect);
  const bool saveWas = Active(before, kSaveSelect), save = Active(after, kSaveSelect);
  const auto page = static_cast<std::uint8_t>(savePage_);

  // Released strobes act first, with the selection they were given under.
  if (Active(before, kWriteStrobe) && !Active(after, kWriteStrobe)) {
    if (romWas) {
      if (inserted) RomWriteStrobe();
      cartAddress_ = (cartAddress_ & 0xFF0000) | ((cartAddress_ + 1) & 0xFFFF);
    } else if (saveWas && inserted) {
      // The save memory takes the byte as the write strobe rises.
      saveMemory_->Write(ad_, page, a_);
    }
  }
  if (Active(before, kReadStrobe) && !Active(after, kReadStrobe) && romWas)
    cartAddress_ = (cartAddress_ & 0xFF0000) | ((cartAddress_ + 1) & 0xFFFF);

  if (romWas && !rom && inserted) ControllerGroupEnded();

  DriveLines();

  // Selecting the ROM latches the address on the lines into the card.
  if (!romWas && rom) cartAddress_ = std::uint32_t{a_} << 16 | ad_;

  const bool rd = Active(after, kReadStrobe), wr = Active(after, kWriteStrobe);
  if (rom && save) Violation(cartAddress_, "ROM and save memory selected together");
  if ((rd || wr) && !rom && !save) Violation(after, "strobe with nothing selected");
  if (rd && wr) Violation(after, "read and write strobes active together");

  if (rd && !Active(before, kReadStrobe)) {
    if (rom) {
      if (after & kDriveAd) Violation(cartAddress_, "ROM read while the writer drives AD0-AD15 (bus contention)");
      else if (inserted) ad_ = chip_->Read(cartAddress_ & flashMask_);
    } else if (save) {
      if (after & kDriveA) Violation(ad_, "save read while the writer drives A16-A23 (bus contention)");
      else if (inserted) a_ = saveMemory_->Read(ad_, page);
    }
  }
  if (wr && !Active(before, kWriteStrobe)) {
    if (rom && !(after & kDriveAd)) Violation(cartAddress_, "ROM write with AD0-AD15 not driven");
    if (save && (!(after & kDriveAd) || !(after & kDriveA)))
      Violation(ad_, "save write without address and data driven");
  }
}

void VirtualWriter::RomWriteStrobe() {
  const std::uint32_t address = cartAddress_;
  const std::uint16_t value = ad_;
  if (armed_) {
    if (registerWritten_) {
      Violation(address, "second write in a controller register group");
    } else if ((address & 0xFFFFF) == kShortWeLow20) {
      shortWe_ = value;
    } else if (address == kSavePageAddress) {
      if (value > 3) Violation(address, fmt::format("save page {} does not exist", value));
      savePage_ = value & 3;
    } else {
      Violation(address, "controller key followed by a write to no controller register");
    }
    registerWritten_ = true;
    return;
  }
  if (address == kKeyAddress && value == kKeyWord) {
    keyInGroup_ = true;
    return;
  }
  chip_->Write(address & flashMask_, value);
}

void VirtualWriter::ControllerGroupEnded() {
  if (armed_) {
    if (!registerWritten_) Violation(cartAddress_, "controller key not followed by a register write");
    armed_ = false;
    registerWritten_ = false;
  }
  if (keyInGroup_) {
    keyInGroup_ = false;
    armed_ = true;
  }
}

}  // namespace pendra::sim
