/*
 * Moves card contents over the cartridge bus into memory, into a file, or into a comparison with a
 * file. ReadCardWords does all the bus work in either mode. ReadCardToFile and VerifyImageFile
 * both turn a byte size into whole blocks, give one progress step per block and check for a stop
 * request before each block. Card words and file bytes meet as little-endian pairs, low byte
 * first, and both paths overwrite the session's BlockBuffer.
 */
#include "rom/CardReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/FileNames.h"
#include "rom/OutputFile.h"
#include "session/Texts.h"

namespace pendra {

namespace {

constexpr std::uint32_t kCounterSpan = 0x10000;  // the card's address counter wraps within these

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only whole blocks count: a size of two and a half blocks gives 2, and a zero or negative size
// gives none, so nothing is read.
std::uint32_t WholeBlocks(std::int64_t size) {
  return size > 0 ? static_cast<std::uint32_t>(size / static_cast<std::int64_t>(Session::kBlockBytes)) : 0;
}

// One progress step per block, and the bytes the blocks stand for.
void StartProgress(Session& s, std::uint32_t blocks) {
  s.ui.ResetProgress();
  s.ui.SetProgressRange(static_cast<std::int32_t>(blocks) - 1, 0, std::int64_t{blocks} * Session::kBlockBytes);
}

std::uint32_t BlockStart(std::uint32_t block) { return block * static_cast<std::uint32_t>(Session::kBlockWords); }

}  // namespace

void ReadCardWords(CartBus& bus, std::uint32_t start, std::span<std::uint16_t> out, ReadMode mode) {
  if (mode == ReadMode::PerWord) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bus.ReadAt(start + static_cast<std::uint32_t>(i));
    return;
  }
  for (std::size_t i = 0; i < out.size();) {
    const std::uint32_t a = start + static_cast<std::uint32_t>(i);
    // A run ends at the next 64K-word boundary, where the card's counter would wrap instead of
    // carrying. Starting at 0xFFF0 with 32 words gives a run of 16, then a fresh address set at
    // 0x10000 for the other 16.
    const std::size_t run = std::min<std::size_t>(out.size() - i, kCounterSpan - (a & (kCounterSpan - 1)));
    bus.SetAddress(a);
    for (std::size_t j = 0; j < run; ++j) out[i + j] = bus.ReadWord();
    bus.EndCycle();
    i += run;
  }
}

TransferOutcome ReadCardToFile(Session& s, const std::string& path, std::int64_t size, ReadMode mode) {
  const std::uint32_t blocks = WholeBlocks(size);
  StartProgress(s, blocks);
  OutputFile out(path);
  auto fileError = [&] {
    s.ui.ErrorBox(out.Error(), text::kErrorTitle);
    return TransferOutcome::FileError;
  };
  if (!out.Ok()) return fileError();
  std::array<std::uint8_t, Session::kBlockBytes> bytes;
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (s.ui.StopRequested()) return TransferOutcome::Stopped;
    ReadCardWords(s.bus, BlockStart(block), s.BlockBuffer, mode);
    // Each word goes to the file low byte first, so 0x1234 becomes the bytes 0x34, 0x12.
    for (std::size_t j = 0; j < Session::kBlockWords; ++j) {
      bytes[2 * j] = static_cast<std::uint8_t>(s.BlockBuffer[j]);
      bytes[2 * j + 1] = static_cast<std::uint8_t>(s.BlockBuffer[j] >> 8);
    }
    // Any write failure ends the transfer before Commit, and the user sees OutputFile's reason.
    if (!out.Write(bytes.data(), bytes.size())) return fileError();
    s.ui.StepProgress();
  }
  if (!out.Commit()) return fileError();
  return TransferOutcome::Done;
}

VerifyResult VerifyImageFile(Session& s, const std::string& path, std::int64_t size, ReadMode mode) {
  s.ui.AddLogLine(fmt::format(text::kVerifyFileLine, path, size));
  const std::uint32_t blocks = WholeBlocks(size);
  StartProgress(s, blocks);
  VerifyResult result;
  auto fileError = [&](const std::string& why) {
    s.ui.ErrorBox(why, text::kErrorTitle);
    result.outcome = TransferOutcome::FileError;
    return result;
  };
  File file(OpenFile(path, "rb"));
  if (!file) return fileError(fmt::format("{}: {}", path, std::strerror(errno)));

  std::array<std::uint8_t, Session::kBlockBytes> bytes;
  std::array<std::uint16_t, Session::kBlockWords> card;
  bool enough = false;
  for (std::uint32_t block = 0; block < blocks && !enough; ++block) {
    if (s.ui.StopRequested()) {
      result.outcome = TransferOutcome::Stopped;
      break;
    }
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) return fileError(fmt::format("{}: {}", path, std::strerror(errno)));
    // A file that shrank since its size was taken: what is missing is not
    // compared against whatever the buffer held before.
    if (got < bytes.size())
      return fileError(fmt::format(text::kFileEndsEarly, path, std::int64_t{block} * Session::kBlockBytes + got, size));
    // The file's bytes become words in the same low-byte-first order the card is written out in,
    // so BlockBuffer holds what the card should read.
    for (std::size_t j = 0; j < Session::kBlockWords; ++j)
      s.BlockBuffer[j] = static_cast<std::uint16_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);

    const std::uint32_t base = BlockStart(block);
    // Fast mode reads the whole block up front, since its run reads cannot jump to a single word.
    // PerWord reads each word only when the comparison reaches it, so a block cut short by the
    // mismatch limit reads no more words.
    if (mode == ReadMode::Fast) ReadCardWords(s.bus, base, card, ReadMode::Fast);
    for (std::uint32_t j = 0; j < Session::kBlockWords && !enough; ++j) {
      const std::uint16_t found = mode == ReadMode::Fast ? card[j] : s.bus.ReadAt(base + j);
      if (found == s.BlockBuffer[j]) continue;
      s.ui.AddLogLine(fmt::format(text::kVerifyMismatch, base + j, s.BlockBuffer[j], found));
      // The count goes one past the limit: the 129th mismatch is still logged, then sets enough,
      // which ends both loops.
      enough = ++result.mismatches > VerifyResult::kMaxMismatches;
    }
    s.ui.StepProgress();
  }
  // A stopped verify still reports the mismatches it found before the stop.
  if (result.mismatches > 0) s.ui.AddLogLine(text::kErrorFound);
  return result;
}

}  // namespace pendra
