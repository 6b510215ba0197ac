#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/PortBackend.h"
#include "sim/CardFiles.h"
#include "sim/FlashChips.h"
#include "sim/SaveMemory.h"
#include "sim/SimCore.h"
#include "sim/VirtualCard.h"

namespace pendra::sim {

// The writer box on the printer port with a card in its slot, modelled from the
// wires up: four latches clocked by the control lines, a nibble multiplexer on
// the status lines, a cartridge bus whose undriven lines hold their last value,
// the card's address counter and controller, its flash chip and save memory.
// It is strict: whatever the real writer or card could not make sense of is
// recorded as a violation.
class VirtualWriter final : public PortBackend {
 public:
  // A writer on the port at `base` holding `card`. With a directory (which
  // must hold that card), the writer locks it for its whole life and saves
  // the card there on Persist. Throws std::runtime_error when the card is in
  // use, std::invalid_argument when its save contents are not of the size its
  // save memory has.
  VirtualWriter(VirtualCard card, std::uint16_t base, std::optional<std::filesystem::path> dir = std::nullopt,
                std::uint32_t nsPerAccess = 1000);
  ~VirtualWriter() override;

  // Locks and loads the card directory; throws std::runtime_error with a user
  // message, among others when another writer has the card.
  static std::unique_ptr<VirtualWriter> FromDirectory(const std::filesystem::path& dir, std::uint16_t base);

  bool Open() override;
  // Saves as a last resort, never throws: the program calls Persist itself
  // to learn whether the card was saved.
  void Close() override;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  PortClock& Clock() override { return portClock_; }
  // The writer answers at `base` from now on, open or not. Only the addresses
  // change: this is no power cycle, so the chip with any command it is in,
  // the save memory, the latches, the lines and the card's controller carry
  // on as they were.
  bool SetBase(std::uint16_t base) override {
    base_ = base;
    return true;
  }

  const ViolationLog& Violations() const { return violations_; }
  ViolationLog& Violations() { return violations_; }
  const VirtualClock& Time() const { return clock_; }
  VirtualCard& Card() { return card_; }
  const VirtualCard& Card() const { return card_; }
  std::uint16_t ShortWeRegister() const { return shortWe_; }
  std::uint16_t SavePage() const { return savePage_; }
  // Saves to the card directory what changed since the last save (nothing is
  // written when nothing changed, so a read-only card can still be read) and
  // appends new violations to violations.log. Throws std::runtime_error
  // naming the file and the reason when it cannot; the card's files are then
  // as they were and a later Persist tries again.
  void Persist();

 private:
  class VirtualPortClock final : public PortClock {
   public:
    explicit VirtualPortClock(VirtualClock& c) : c_(c) {}
    std::uint64_t NowNs() override { return c_.NowNs(); }
    void SleepMs(unsigned ms) override { c_.Advance(std::uint64_t{ms} * 1'000'000); }

   private:
    VirtualClock& c_;
  };

  void WriteControl(std::uint8_t value);
  void LatchClocked(std::uint8_t select);
  void BusControlChanged(std::uint8_t before, std::uint8_t after);
  void DriveLines();
  void RomWriteStrobe();
  void ControllerGroupEnded();
  std::uint8_t StatusValue();
  void Violation(std::uint32_t address, std::string what) { violations_.Record(address, std::move(what)); }

  VirtualWriter(VirtualCard card, std::uint16_t base, std::filesystem::path dir, CardLock lock);

  VirtualCard card_;
  std::uint16_t base_;
  std::optional<std::filesystem::path> dir_;
  std::optional<CardLock> lock_;
  // The contents as the directory holds them, to tell a change from none.
  std::vector<std::uint16_t> savedFlash_;
  std::vector<std::uint8_t> savedSave_;
  VirtualClock clock_;
  ViolationLog violations_;
  VirtualPortClock portClock_{clock_};
  std::unique_ptr<FlashModel> chip_;
  std::unique_ptr<SaveMemory> saveMemory_;
  bool open_ = false;

  // Printer-port registers as the writer sees them.
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  // The writer's latches: low, middle, bus control, high.
  std::array<std::uint8_t, 4> latch_{0, 0, 0xC7, 0};
  // Cartridge lines: AD0-AD15 and A16-A23 keep the last value driven on them.
  std::uint16_t ad_ = 0;
  std::uint8_t a_ = 0;
  // The card: its latched word address and controller state.
  std::uint32_t cartAddress_ = 0;
  bool keyInGroup_ = false;   // the key was written in the selected group
  bool armed_ = false;        // the key was written in the previous group
  bool registerWritten_ = false;
  std::uint16_t shortWe_ = 0;
  std::uint16_t savePage_ = 0;
  std::uint32_t flashMask_ = 0;
};

}  // namespace pendra::sim
