#pragma once
// What sits behind the cartridge's save select: battery-backed SRAM or a small
// flash chip. The cartridge reaches either one byte at a time through a 16-bit
// save address; the card controller's save page register adds the high lines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/SimCore.h"

namespace pendra::sim {

// Battery-backed SRAM: 128 KiB in four units of 32 KiB. The page register
// picks the unit a save address starts in: address a reaches byte
// page * 0x8000 + a. The save window is 64 KiB, so an address past 0x7FFF runs
// on into the next unit; that is what lets a 64 KiB backup from page 0 or
// page 2 take two whole units. The SRAM has 17 address lines, so from page 3
// the upper half of the window comes round to unit 0.
inline constexpr std::size_t kSramBytes = 0x20000;
inline constexpr std::uint32_t kSramPageBytes = 0x8000;

// Flash save memory: one 64 KiB chip that fills the whole save window. It has
// no high address lines, so the save page register does not reach it.
inline constexpr std::size_t kFlashSaveBytes = 0x10000;
inline constexpr std::uint32_t kFlashSaveSectorBytes = 0x1000;

// The flash save part the virtual card carries. All three times are MODEL
// values, kept here so they can be corrected in one place: byte program and
// chip erase are the typical values kept for these parts (20 us, 100 ms); for
// a sector erase only time limits (40 to 2000 ms) are quoted, so 25 ms is a
// plausible typical time below them.
struct FlashSavePart {
  std::uint8_t maker;
  std::uint8_t device;
  const char* name;
  std::uint64_t byteProgramNs;
  std::uint64_t sectorEraseNs;
  std::uint64_t chipEraseNs;
};
inline constexpr FlashSavePart kFlashSavePart{0xBF, 0xD4, "SST 39VF512", 20'000, 25'000'000, 100'000'000};

class SaveMemory {
 public:
  virtual ~SaveMemory() = default;
  // `page` is the value of the controller's save page register (0 to 3).
  virtual std::uint8_t Read(std::uint16_t address, std::uint8_t page) = 0;
  virtual void Write(std::uint16_t address, std::uint8_t page, std::uint8_t value) = 0;
};

struct SaveContext {
  const VirtualClock& clock;
  ViolationLog& violations;
  std::vector<std::uint8_t>& cells;  // the save memory's contents, persisted in save.bin
  // NeverReady and KeepsToggling hang the flash save chip after its first
  // program or erase, as they hang the ROM's chip; EraseFails names a ROM
  // block and leaves the save chip alone. SRAM has no busy time.
  Fault fault = Fault::None;
};

// Both take cells of the size above and throw std::invalid_argument otherwise.
std::unique_ptr<SaveMemory> MakeSram(SaveContext context);
std::unique_ptr<SaveMemory> MakeFlashSave(SaveContext context);

}  // namespace pendra::sim
