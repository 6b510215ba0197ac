#include "rom/ImageWriter.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/Texts.h"
#include "flash/Erase.h"
#include "flash/Commands.h"
#include "rom/Header.h"

namespace pendra {

namespace {
constexpr std::uint32_t kPageWords = 128;
constexpr std::uint32_t kBufferWords = 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void FileErrorBox(Session& s, const std::string& path, int error) {
  s.ui.ErrorBox(fmt::format("{}: {}", path, std::strerror(error)), text::kErrorTitle);
}

// Fills BlockBuffer with the next block of the file; bytes past the end of the
// file read as erased flash (0xFF), never as what the buffer held before.
// Returns false on a read error.
bool FillBlockBuffer(Session& s, std::FILE* file) {
  std::uint8_t bytes[Session::kBlockBytes];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  if (got < sizeof bytes && std::ferror(file)) return false;
  std::memset(bytes + got, 0xFF, sizeof bytes - got);
  for (std::size_t j = 0; j < Session::kBlockWords; ++j)
    s.BlockBuffer[j] = static_cast<std::uint16_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);
  return true;
}

// Runs `programBlock` for every block of the file, with the header check on
// the first one and a progress step after each.
template <typename ProgramBlock>
WriteOutcome ForEachBlock(Session& s, std::FILE* file, const std::string& path, std::uint32_t blocks,
                          ProgramBlock programBlock) {
  s.ui.SetProgressRange(static_cast<std::int32_t>(blocks) - 1, 0);
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (!FillBlockBuffer(s, file)) {
      FileErrorBox(s, path, errno);
      return WriteOutcome::FileError;
    }
    if (block == 0) {
      CheckHeader(s.BlockBuffer, s.ui);
      s.ui.Repaint();
    }
    if (auto failure = programBlock(block)) {
      ReportFailure(s.ui, *failure);
      return WriteOutcome::Failed;
    }
    s.ui.StepProgress();
  }
  return WriteOutcome::Written;
}

WriteOutcome Refuse(Session& s) {
  s.ui.InfoBox(text::kInvalidCardId, text::kInformationTitle);
  s.OperationOk = false;
  return WriteOutcome::Refused;
}

WriteOutcome WriteMitsubishi(Session& s, std::FILE* file, const std::string& path, std::uint32_t blocks,
                             std::uint32_t start) {
  s.bus.CommandWrite(0, intel::kReadArray);
  if (auto failure = MitsubishiChipErase(s)) {
    ReportFailure(s.ui, *failure);
    return WriteOutcome::Failed;
  }
  auto outcome = ForEachBlock(s, file, path, blocks, [&](std::uint32_t block) -> FlashResult {
    const std::uint32_t a = start + block * Session::kBlockWords;
    for (std::uint32_t page = 0; page < Session::kBlockWords / kPageWords; ++page) {
      const std::uint32_t p = a + page * kPageWords;
      s.bus.CommandWrite(p, intel::kPageProgram);
      // Bits 16-23 stay latched from the command's address.
      s.bus.SetLowAddress(p);
      for (std::uint32_t i = 0; i < kPageWords; ++i) s.bus.WriteWord(s.BlockBuffer[page * kPageWords + i]);
      s.bus.EndCycle();
      auto failure = PollReady(s, p, "page program", limit::kPageProgram, sr::kProgramFailed, [&] {
        s.bus.SetLowAddress(p);
        std::uint16_t status = s.bus.ReadWord();
        s.bus.EndCycle();
        return status;
      });
      if (failure) return failure;
    }
    return {};
  });
  if (outcome != WriteOutcome::Written) return outcome;
  s.Clock().SleepMs(kSettleMs);
  s.bus.CommandWrite(0, intel::kClearStatus);
  s.bus.CommandWrite(0, intel::kReadArray);
  return outcome;
}

WriteOutcome WriteToshiba(Session& s, std::FILE* file, const std::string& path, std::int64_t size,
                          std::uint32_t blocks, std::uint32_t start) {
  s.ui.ResetProgress();
  FlashResult erased;
  if (s.options.toshibaAutoErase)
    erased = s.options.toshibaChipErase ? ToshibaChipErase(s)
                                        : ToshibaSectorErase(s, static_cast<std::int32_t>(size), start);
  if (erased) {
    ReportFailure(s.ui, *erased);
    return WriteOutcome::Failed;
  }
  // A chip that no longer identifies itself after the erase is not written.
  if (FamilyOf(ReadChipId(s.bus, s.options)) != ChipFamily::Toshiba) return Refuse(s);
  amd::Command(s.bus, amd::kUnlockBypass);
  std::uint32_t a = start;
  auto outcome = ForEachBlock(s, file, path, blocks, [&](std::uint32_t) -> FlashResult {
    for (std::uint16_t w : s.BlockBuffer) {
      if ((a & 0xFFFF) == 0) {
        // The card's address counter wraps within its low 16 bits, so the
        // program command cannot be sent from the word before: the data
        // would land 64K words too low. Send both to this address.
        s.bus.CommandWrite(a, amd::kProgram);
        s.bus.SetAddress(a);
        s.bus.WriteWord(w);
        s.bus.EndCycle();
      } else {
        // The command goes to the word before; the address advance puts the
        // data on a itself. The chip needs no status poll at port speed.
        s.bus.SetAddress(a - 1);
        s.bus.WriteWord(amd::kProgram);
        s.bus.WriteWord(w);
        s.bus.EndCycle();
      }
      ++a;
    }
    return {};
  });
  if (outcome != WriteOutcome::Written) return outcome;
  s.bus.SetAddress(a - 2);
  s.bus.WriteWord(amd::kBypassExit);
  s.bus.WriteWord(amd::kReset);
  s.bus.EndCycle();
  s.Clock().SleepMs(kSettleMs);
  amd::Command(s.bus, amd::kReset);
  return outcome;
}

WriteOutcome WriteIntelJ3(Session& s, std::FILE* file, const std::string& path, std::uint32_t blocks,
                          std::uint32_t start) {
  std::uint32_t a = start;
  bool programming = false;  // a buffer program may still be running at lastChunk
  std::uint32_t lastChunk = start;
  auto outcome = ForEachBlock(s, file, path, blocks, [&](std::uint32_t) -> FlashResult {
    if ((a & 0xFFFF) == 0) {
      // The chip takes no command while it programs the last buffer: wait for
      // it before the erase.
      if (programming)
        if (auto failure = ReadyAt(s, lastChunk, "buffer program", limit::kBufferProgram, sr::kProgramFailed))
          return failure;
      if (auto failure = IntelBlockErase(s, a)) return failure;
    }
    for (std::uint32_t chunk = 0; chunk < Session::kBlockWords / kBufferWords; ++chunk) {
      const std::uint32_t c = a + chunk * kBufferWords;
      auto free = PollReady(s, c, "buffer program", limit::kBufferProgram, 0, [&] {
        s.bus.CommandWrite(c, intel::kBufferProgram);
        s.bus.SetLowAddress(c);
        std::uint16_t status = s.bus.ReadWord();
        s.bus.EndCycle();
        return status;
      });
      if (free) return free;
      s.bus.SetLowAddress(c);
      s.bus.WriteWord(kBufferWords - 1);
      s.bus.EndCycle();
      s.bus.SetLowAddress(c);
      for (std::uint32_t i = 0; i < kBufferWords; ++i) s.bus.WriteWord(s.BlockBuffer[chunk * kBufferWords + i]);
      if ((c & 0xFFFF0) == 0xFFFF0) {
        s.bus.EndCycle();
        s.bus.SetLowAddress(c + kBufferWords - 1);
      }
      s.bus.WriteWord(intel::kConfirm);
      s.bus.EndCycle();
      programming = true;
      lastChunk = c;
    }
    a += Session::kBlockWords;
    return {};
  });
  if (outcome != WriteOutcome::Written) return outcome;
  if (auto failure = ReadyAt(s, a - kBufferWords, "buffer program", limit::kBufferProgram, sr::kProgramFailed)) {
    ReportFailure(s.ui, *failure);
    return WriteOutcome::Failed;
  }
  s.Clock().SleepMs(kSettleMs);
  s.bus.CommandWrite(0, intel::kReadArray);
  return outcome;
}

}  // namespace

WriteOutcome WriteImageFile(Session& s, const std::string& path, std::int64_t size, std::uint32_t start) {
  s.OperationOk = true;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    FileErrorBox(s, path, errno);
    return WriteOutcome::FileError;
  }
  if (size <= 0) {
    s.ui.ErrorBox(fmt::format("{}: the file is empty; nothing was written to the card.", path), text::kErrorTitle);
    return WriteOutcome::Refused;
  }
  const auto blocks = static_cast<std::uint32_t>((size + Session::kBlockBytes - 1) / Session::kBlockBytes);
  switch (FamilyOf({s.ChipMaker, s.ChipDevice})) {
    case ChipFamily::Mitsubishi: return WriteMitsubishi(s, file.get(), path, blocks, start);
    case ChipFamily::Toshiba: return WriteToshiba(s, file.get(), path, size, blocks, start);
    case ChipFamily::IntelJ3: return WriteIntelJ3(s, file.get(), path, blocks, start);
    case ChipFamily::IntelB3:  // programmed from a whole image, never file by file
    case ChipFamily::StM28w:
    case ChipFamily::Unknown: break;
  }
  return Refuse(s);
}

bool LoadSingleImage(Session& s, const std::string& path, RomImage& image) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    FileErrorBox(s, path, errno);
    return false;
  }
  image.data.clear();
  std::uint8_t chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) image.data.insert(image.data.end(), chunk, chunk + got);
  if (std::ferror(file.get())) {
    FileErrorBox(s, path, errno);
    return false;
  }
  return true;
}

}  // namespace pendra
