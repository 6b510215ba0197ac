#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/SaveMemory.h"
#include "sim/SimCore.h"

namespace pendra::sim {

enum class SaveKind { Sram, Flash };
enum class CardState { Inserted, Absent, Unavailable };

// What card.txt says about a virtual card.
struct CardConfig {
  std::uint8_t maker = 0x89;
  std::uint8_t device = 0x17;
  unsigned sizeMbit = 128;
  SaveKind save = SaveKind::Sram;
  CardState state = CardState::Inserted;
  Fault fault = Fault::None;
  std::uint32_t faultAddress = 0;

  std::uint32_t Words() const { return sizeMbit << 16; }  // 1 Mbit = 64K words
  std::size_t SaveBytes() const { return save == SaveKind::Sram ? kSramBytes : kFlashSaveBytes; }
};

// A virtual card kept in a directory: card.txt (a short description), flash.bin
// (the ROM, little-endian words) and save.bin (the save memory: 128 KiB of
// SRAM or 64 KiB of flash). Contents persist across runs so the program can be
// tried without a writer.
struct VirtualCard {
  CardConfig config;
  std::vector<std::uint16_t> flash;
  std::vector<std::uint8_t> save;

  // A fresh card: flash erased (0xFFFF), save memory cleared to 0xFF.
  // Throws std::runtime_error for a configuration no card can have.
  static VirtualCard Fresh(const CardConfig& config);
  // Throws std::runtime_error with a message for the user on a bad directory,
  // among others on a save.bin of the 256 KiB that SRAM cards once had: its
  // pages were laid out differently, so it is refused rather than guessed at.
  static VirtualCard Load(const std::filesystem::path& dir);
  // Creates the directory and saves the whole card, holding the card's lock
  // meanwhile (so a card in use is refused).
  void Store(const std::filesystem::path& dir) const;
  // Saves flash.bin and save.bin (or the one asked for) only; for the holder
  // of the card's lock.
  void StoreContents(const std::filesystem::path& dir, bool withFlash = true, bool withSave = true) const;
  // Both throw std::runtime_error naming the file and the system's reason,
  // and leave the files as they were when they fail.
};

CardConfig ParseCardText(const std::string& text);  // throws std::runtime_error
std::string FormatCardText(const CardConfig& config);
// "89:17" -> maker, device; throws std::invalid_argument.
void ParseChipCodes(const std::string& text, std::uint8_t& maker, std::uint8_t& device);
// The word address that erase-fails hits: 0x hex or decimal, below 0x1000000;
// throws std::invalid_argument.
std::uint32_t ParseFaultAddress(const std::string& text);
Fault ParseFault(const std::string& name);  // throws std::invalid_argument
std::string FaultName(Fault fault);

}  // namespace pendra::sim
