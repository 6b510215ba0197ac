/*
 * Backs up and restores a cartridge's save memory one byte at a time through the 16-bit save
 * window. A backup selects the battery saver's page when it has one, then ReadSaverToFile reads
 * whole blocks into an OutputFile and commits it. A restore takes an image from LoadSaveFile.
 * RestoreSaveMemory then either writes the bytes straight into a battery saver, or erases a flash
 * saver and programs it byte by byte, polling the toggle bit after each step. Both paths report
 * Failed when the session does not commit.
 */
#include "card/SaveTransfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "flash/FlashStatus.h"
#include "link/FileNames.h"
#include "rom/OutputFile.h"
#include "session/Texts.h"

namespace pendra {

namespace {

// Command cycles of the 64 KiB flash save parts, at save-window addresses.
constexpr std::uint16_t kUnlockAddress1 = 0x5555;
constexpr std::uint16_t kUnlockAddress2 = 0x2AAA;
constexpr std::uint8_t kUnlockData1 = 0xAA;
constexpr std::uint8_t kUnlockData2 = 0x55;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kByteProgram = 0xA0;
// Bit 6 toggles on every read while the chip is busy.
constexpr std::uint8_t kToggleBit = 0x40;

// The makers quote time-outs of 10 ms for a byte and up to 2 s for the chip
// erase; the limits leave room above both.
constexpr std::uint64_t kByteProgramLimit = 20 * limit::kMs;
// Both limits are in the units of limit::kMs and limit::kSecond, the same units Deadline takes.
constexpr std::uint64_t kChipEraseLimit = 4 * limit::kSecond;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The address latch is set before the byte is written to it.
void SaveWrite(CartBus& bus, std::uint16_t address, std::uint8_t value) {
  bus.SetSaveAddress(address);
  bus.WriteSaveByte(value);
}

// A command takes three cycles: the two unlock writes, then the command at the first unlock
// address.
void FlashCommand(CartBus& bus, std::uint8_t command) {
  SaveWrite(bus, kUnlockAddress1, kUnlockData1);
  SaveWrite(bus, kUnlockAddress2, kUnlockData2);
  SaveWrite(bus, kUnlockAddress1, command);
}

SaveOutcome TimedOut(Session& s, const char* step, std::uint16_t address, std::uint64_t limitNs) {
  const std::string text =
      fmt::format(text::kSaveChipTimeOut, step, address, static_cast<double>(limitNs) / limit::kSecond);
  s.ui.AddLogLine(text);
  s.ui.ErrorBox(text, text::kErrorTitle);
  return SaveOutcome::TimedOut;
}

SaveOutcome RestoreStopped(Session& s) {
  s.ui.AddLogLine(text::kSaveRestoreStopped);
  return SaveOutcome::Stopped;
}

void StartProgress(Session& s, std::size_t blocks) {
  s.ui.ResetProgress();
  s.ui.SetProgressRange(static_cast<std::int32_t>(blocks) - 1, 0);
}

// The image's whole blocks inside the save window: nothing comes round onto
// save address 0.
std::size_t BlocksOf(const SaveImage& image) {
  // Counts only whole blocks, and never more than the window holds.
  return std::min<std::size_t>(image.bytes.size(), kSaveWindowBytes) / kSaveBlockBytes;
}

}  // namespace

// Reads the status byte in pairs until bit 6 reads the same in both, checking the deadline only
// after a busy pair, so at least one pair is always read. Returns false on a time-out.
bool WaitFlashSaverReady(CartBus& bus, std::uint64_t limitNs) {
  const Deadline deadline(bus.Clock(), limitNs);
  // The status is polled at save address 0, whatever address was last programmed.
  bus.SetSaveAddress(0);
  for (;;) {
    // The latches keep the address, so the second read needs no new one.
    const std::uint8_t first = bus.ReadSaveByte();
    const std::uint8_t second = bus.ReadSaveByte();
    if (((first ^ second) & kToggleBit) == 0) return true;
    if (deadline.Passed()) return false;
  }
}

SaveOutcome ReadSaverToFile(Session& s, const std::string& path, std::uint32_t size) {
  // The size is clipped to the window and rounded down to whole blocks; a size below one block
  // reads nothing and commits an empty file.
  const std::uint32_t blocks = std::min(size, kSaveWindowBytes) / kSaveBlockBytes;
  StartProgress(s, blocks);
  OutputFile out(path);
  if (!out.Ok()) {
    s.ui.ErrorBox(out.Error(), text::kErrorTitle);
    return SaveOutcome::FileError;
  }
  std::vector<std::uint8_t> block(kSaveBlockBytes);
  std::uint32_t address = 0;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // A stop is checked before each block and returns without committing the output.
    if (s.ui.StopRequested()) {
      s.ui.AddLogLine(fmt::format(text::kSaveBackupStopped, path));
      return SaveOutcome::Stopped;
    }
    for (std::uint8_t& byte : block) {
      // Stays within 16 bits because the block count never exceeds the window.
      s.bus.SetSaveAddress(static_cast<std::uint16_t>(address++));
      byte = s.bus.ReadSaveByte();
    }
    if (!out.Write(block.data(), block.size())) {
      s.ui.ErrorBox(out.Error(), text::kErrorTitle);
      return SaveOutcome::FileError;
    }
    s.ui.StepProgress();
  }
  if (!out.Commit()) {
    s.ui.ErrorBox(out.Error(), text::kErrorTitle);
    return SaveOutcome::FileError;
  }
  return s.Committed() ? SaveOutcome::Done : SaveOutcome::Failed;
}

SaveOutcome BackupSaveMemory(Session& s, const SaverSetting& setting, const std::string& path) {
  s.ui.ShowReadLamp();
  // Only a battery saver needs the short WE mode and the page selected first; a flash saver is
  // read as it is.
  if (setting.batterySaver) {
    s.bus.SetShortWeMode(s.options.shortWe);
    s.bus.SelectSavePage(setting.page);
  }
  const SaveOutcome outcome = ReadSaverToFile(s, path, setting.size);
  s.ui.ShowIdleLamp();
  return outcome;
}

// Returns an empty string on success. The image is cleared first, so any failure leaves it empty.
// Only whole blocks are loaded: a file of two blocks plus 10 bytes gives two blocks.
std::string LoadSaveFile(const std::string& path, SaveImage& image) {
  image.path = path;
  image.bytes.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fmt::format("{}: is a directory, not a save file", path);
  const std::uintmax_t length = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (ec) return fmt::format("{}: {}", path, ec.message());
  if (length < kSaveBlockBytes) return fmt::format(text::kSaveFileTooShort, path, length);
  // The save window has 16 address lines; what lies beyond it would come
  // round onto save address 0.
  if (length > kSaveWindowBytes) return fmt::format(text::kSaveFileTooLong, path, length);
  File file(OpenFile(path, "rb"));
  if (!file) return fmt::format("{}: {}", path, std::strerror(errno));
  const std::size_t wanted = static_cast<std::size_t>(length) / kSaveBlockBytes * kSaveBlockBytes;
  image.bytes.resize(wanted);
  const std::size_t got = std::fread(image.bytes.data(), 1, wanted, file.get());
  if (got < wanted) {
    // errno is saved before ferror or clear can change it.
    const int error = errno;
    const bool failed = std::ferror(file.get()) != 0;
    image.bytes.clear();
    // A short read with no stream error means the file ended before the size found earlier.
    return failed ? fmt::format("{}: {}", path, std::strerror(error)) : fmt::format(text::kSaveFileEnded, path, wanted);
  }
  return {};
}

// Battery memory takes plain writes with no wait. A stop is honoured before every block, the first
// included.
SaveOutcome WriteBatterySaver(Session& s, const SaveImage& image) {
  const std::size_t blocks = BlocksOf(image);
  StartProgress(s, blocks);
  std::uint32_t address = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (s.ui.StopRequested()) return RestoreStopped(s);
    for (std::uint32_t i = 0; i < kSaveBlockBytes; ++i, ++address) {
      s.bus.SetSaveAddress(static_cast<std::uint16_t>(address));
      s.bus.WriteSaveByte(image.bytes[address]);
    }
    s.ui.StepProgress();
  }
  return SaveOutcome::Done;
}

// The whole chip is erased, then each byte is programmed with its own command and waited on. A
// stop before the erase leaves the chip unchanged.
SaveOutcome WriteFlashSaver(Session& s, const SaveImage& image) {
  const std::size_t blocks = BlocksOf(image);
  StartProgress(s, blocks);
  // A stop before the erase leaves the chip as it was.
  if (s.ui.StopRequested()) return RestoreStopped(s);
  // The erase takes six cycles: unlock and erase setup, then unlock again and chip erase.
  FlashCommand(s.bus, kEraseSetup);
  SaveWrite(s.bus, kUnlockAddress1, kUnlockData1);
  SaveWrite(s.bus, kUnlockAddress2, kUnlockData2);
  SaveWrite(s.bus, kUnlockAddress1, kChipErase);
  if (!WaitFlashSaverReady(s.bus, kChipEraseLimit)) return TimedOut(s, "chip erase", 0, kChipEraseLimit);
  std::uint32_t address = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    // After the erase, a stop is honoured only from the second block on, so at least one block is
    // programmed.
    if (b > 0 && s.ui.StopRequested()) return RestoreStopped(s);
    for (std::uint32_t i = 0; i < kSaveBlockBytes; ++i, ++address) {
      FlashCommand(s.bus, kByteProgram);
      SaveWrite(s.bus, static_cast<std::uint16_t>(address), image.bytes[address]);
      // A byte that stays busy past the limit ends the restore and reports its address.
      if (!WaitFlashSaverReady(s.bus, kByteProgramLimit))
        return TimedOut(s, "byte program", static_cast<std::uint16_t>(address), kByteProgramLimit);
    }
    s.ui.StepProgress();
  }
  return SaveOutcome::Done;
}

SaveOutcome RestoreSaveMemory(Session& s, const SaverSetting& setting, const SaveImage& image) {
  s.ui.ShowWriteLamp();
  SaveOutcome outcome;
  if (setting.batterySaver) {
    s.bus.SetShortWeMode(s.options.shortWe);
    s.bus.SelectSavePage(setting.page);
    outcome = WriteBatterySaver(s, image);
  } else {
    outcome = WriteFlashSaver(s, image);
  }
  // The commit is checked only after a completed write; a stop or time-out keeps its own outcome.
  if (outcome == SaveOutcome::Done) outcome = s.Committed() ? SaveOutcome::Done : SaveOutcome::Failed;
  s.ui.ShowIdleLamp();
  return outcome;
}

}  // namespace pendra
