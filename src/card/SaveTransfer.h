#pragma once
// Save memory backup and restore: the card's battery-backed SRAM or flash save
// chip, one byte per access through the 64 KiB save window, to and from a
// .sav file holding the raw bytes from save address 0.
#include <cstdint>
#include <string>
#include <vector>

#include "card/SaverChoice.h"
#include "link/Bus.h"
#include "session/Session.h"

namespace pendra {

// Data moves between the file and the card in blocks, one progress step each.
inline constexpr std::uint32_t kSaveBlockBytes = 16384;
inline constexpr std::uint32_t kSaveWindowBytes = 65536;

enum class SaveOutcome {
  Done,
  FileError,  // the file could not be created, read or written; an error box said why
  TimedOut,   // the flash save chip did not finish a step in time
  Stopped,    // the user asked to stop between two blocks
  Failed,     // the transfer ran but the result could not be kept (the virtual card, the port log)
};

// The backup: the read lamp, for battery-backed SRAM short-WE mode and the
// page, then ReadSaverToFile, then the idle lamp whatever happened.
SaveOutcome BackupSaveMemory(Session& s, const SaverSetting& setting, const std::string& path);

// `size` bytes from save address 0 into `path`. The file is written under a
// temporary name and takes the place of `path` only when it is complete, so a
// failed or stopped backup leaves an earlier file as it was.
SaveOutcome ReadSaverToFile(Session& s, const std::string& path, std::uint32_t size);

// A restore file's whole blocks, read in full before the card is touched: a
// file that cannot be read then never leaves a half-written (or, for flash,
// an erased) save memory behind.
struct SaveImage {
  std::string path;
  std::vector<std::uint8_t> bytes;  // (file length div 16384) blocks; a shorter rest is not used
};
// Empty when the file is fit to restore, else the message for the user: it
// must hold at least one whole block and no more than the save window.
std::string LoadSaveFile(const std::string& path, SaveImage& image);

// The restore: the write lamp, then for battery-backed SRAM short-WE mode,
// the page and WriteBatterySaver, for flash WriteFlashSaver; the idle lamp
// whatever happened. Nothing is read back.
SaveOutcome RestoreSaveMemory(Session& s, const SaverSetting& setting, const SaveImage& image);
SaveOutcome WriteBatterySaver(Session& s, const SaveImage& image);
// Erases the whole flash save chip, then programs the image byte by byte.
SaveOutcome WriteFlashSaver(Session& s, const SaveImage& image);

// Waits until two reads at save address 0 agree in the toggle bit, for at
// most `limitNs` on the port's clock. False when the time ran out.
bool WaitFlashSaverReady(CartBus& bus, std::uint64_t limitNs);

}  // namespace pendra
