/*
 * Learns a game image's title, codes and save type by reading it once in fixed-size pieces.
 * ScanGameFile decodes the header from the first piece and hands every piece, in order, to a
 * SaveTypeScanner. The scanner keeps a four-byte sliding window for the flash save signature and,
 * when library strings are wanted, a carried tail so that names split across pieces are still
 * matched. Its Finish must follow the last Feed to judge names in the file's last bytes.
 */
#include "rom/GameFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>

#include "link/FileNames.h"
#include "rom/Header.h"
#include "session/Texts.h"

namespace pendra {

namespace {

constexpr std::size_t kPieceBytes = 8192;
// A game runs from the cartridge's 32 MiB address space and nothing past it;
// the scan stops there too, so that a device that never ends cannot hold it.
constexpr std::uint64_t kScanLimit = std::uint64_t{32} << 20;

// Packed with the first signature byte lowest, so it equals window_ exactly when the last four
// bytes fed are the signature in file order.
constexpr std::uint32_t kSignatureWord = std::uint32_t{kFlashSaveSignature[0]} |
                                         std::uint32_t{kFlashSaveSignature[1]} << 8 |
                                         std::uint32_t{kFlashSaveSignature[2]} << 16 |
                                         std::uint32_t{kFlashSaveSignature[3]} << 24;

// The libraries put three version digits right behind their name ("SRAM_V113").
constexpr std::size_t kVersionDigits = 3;

constexpr std::array<SaveLibraryInfo, 6> kLibraries = {{
    {SaveLibraryKind::Sram, "SRAM_V", "32 KiB SRAM", 32 * 1024},
    {SaveLibraryKind::Fram, "SRAM_F_V", "32 KiB FRAM (used like SRAM)", 32 * 1024},
    {SaveLibraryKind::Eeprom, "EEPROM_V", "EEPROM (512 bytes or 8 KiB)", 0},
    {SaveLibraryKind::Flash, "FLASH_V", "64 KiB flash", 64 * 1024},
    {SaveLibraryKind::Flash512, "FLASH512_V", "64 KiB flash", 64 * 1024},
    {SaveLibraryKind::Flash1M, "FLASH1M_V", "128 KiB flash", 128 * 1024},
}};

// With "FLASH512_V" the longest name at 10 characters, the carry is 12. A start 13 bytes from the
// end has room for name and digits and is settled now, while one 12 bytes from the end must wait.
constexpr std::size_t LongestName() {
  std::size_t n = 0;
  for (const auto& l : kLibraries) n = std::max(n, std::string_view(l.name).size());
  return n;
}
// A name string that begins this far from the end may still run on into the next piece.
constexpr std::size_t kStringCarry = LongestName() + kVersionDigits - 1;

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

const SaveLibraryInfo& SaveLibraryOf(SaveLibraryKind kind) {
  for (const auto& l : kLibraries)
    if (l.kind == kind) return l;
  // Reached only for a value outside the enum; every listed kind has a table entry.
  return kLibraries.front();
}

std::string SaveFitProblem(SaveLibraryKind kind) {
  switch (kind) {
    case SaveLibraryKind::Sram:
    case SaveLibraryKind::Fram:
    case SaveLibraryKind::Flash:
    case SaveLibraryKind::Flash512: return {};
    case SaveLibraryKind::Flash1M:
      return fmt::format(text::kSaveFlash1MTooLarge, kCardFlashSaveBytes / 1024, kCardSramBytes / 1024);
    case SaveLibraryKind::Eeprom: return text::kSaveEepromMissing;
  }
  return {};
}

void SaveTypeScanner::Feed(std::span<const std::uint8_t> bytes) {
  if (!signatureFound_) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      window_ = window_ >> 8 | std::uint32_t{bytes[i]} << 24;
      // The position test keeps the window, still holding its starting zero bytes, from matching
      // before four real bytes have been fed.
      if (seen_ + i + 1 >= kFlashSaveSignature.size() && window_ == kSignatureWord) {
        signatureFound_ = true;
        break;
      }
    }
  }
  if (libraryStrings_) {
    // New bytes join the carried tail, so a name begun at the end of the previous piece is matched
    // here.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    ScanStrings(false);
  }
  seen_ += bytes.size();
}

void SaveTypeScanner::Finish() {
  if (libraryStrings_) ScanStrings(true);
}

void SaveTypeScanner::ScanStrings(bool atEnd) {
  const std::size_t size = pending_.size();
  for (std::size_t s = 0; s < size; ++s) {
    const std::uint8_t first = pending_[s];
    // Every name in the table starts with one of these three letters, so any other byte skips the
    // name comparisons.
    if (first != 'S' && first != 'E' && first != 'F') continue;
    for (const auto& library : kLibraries) {
      const std::string_view name = library.name;
      // Wait for the version digits unless the file ends here; a start that
      // has to wait is still in the carried tail next time.
      if (s + name.size() + (atEnd ? 0 : kVersionDigits) > size) continue;
      if (!std::equal(name.begin(), name.end(), pending_.begin() + static_cast<std::ptrdiff_t>(s))) continue;
      // A start in the carried tail that was already judged comes round again on the next scan;
      // this check keeps it, and any later occurrence, from being recorded twice.
      const bool known = std::any_of(libraries_.begin(), libraries_.end(),
                                     [&](const SaveLibraryHit& h) { return h.kind == library.kind; });
      if (known) continue;
      std::string text(name);
      // Takes up to three digits and stops at the first non-digit or the end of the buffered
      // bytes, so a name at the very end of the file may carry fewer digits or none.
      for (std::size_t d = s + name.size(); d < size && d < s + name.size() + kVersionDigits && IsDigit(pending_[d]); ++d)
        text += static_cast<char>(pending_[d]);
      libraries_.push_back({library.kind, std::move(text), pendingOffset_ + s});
    }
  }
  // Only the last kStringCarry bytes are kept, and pendingOffset_ advances by the rest, so offsets
  // still count from the start of the file.
  if (size > kStringCarry) {
    pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(kStringCarry));
    pendingOffset_ += size - kStringCarry;
  }
}

GameFileScan ScanGameFile(const std::string& path, bool libraryStrings, UserIo* progress) {
  GameFileScan result;
  auto fail = [&](int error) {
    result.error = fmt::format("{}: {}", path, std::strerror(error));
    return result;
  };
  // errno is cleared first, so an open that fails without setting it is reported as a missing file
  // rather than with a stale reason.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(OpenFile(path, "rb"));
  if (!file) return fail(errno ? errno : ENOENT);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), ec);

  GameFileFacts facts;
  // A size that cannot be taken counts as zero; the progress range is the only thing that uses it.
  facts.size = ec ? 0 : size;
  if (progress) {
    const std::uintmax_t pieces = facts.size / kPieceBytes;
    progress->SetProgressRange(static_cast<std::int32_t>(std::min<std::uintmax_t>(pieces, std::numeric_limits<std::int32_t>::max())), 0);
  }

  SaveTypeScanner scanner(libraryStrings);
  std::vector<std::uint8_t> piece(kPieceBytes);
  bool first = true;
  std::uint64_t scanned = 0;
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
    // A short read is normal at the end of the file; only ferror makes it a failure.
    if (got < piece.size() && std::ferror(file.get())) return fail(errno ? errno : EIO);
    if (first) {
      // The header's fields past the end of a very short file read as zero.
      std::array<std::uint8_t, kHeaderBytes> head{};
      std::copy_n(piece.begin(), std::min(got, head.size()), head.begin());
      const auto words = HeaderWords(head);
      facts.title = GetHeaderName(words);
      facts.info = GetHeaderInfo(words);
      first = false;
    }
    scanner.Feed(std::span(piece).first(got));
    scanned += got;
    // A short read means the file has ended. A file whose size is an exact multiple of the piece
    // takes one more read, which returns nothing.
    if (got < piece.size() || scanner.Done()) break;
    if (progress) progress->StepProgress();
    // With 8 KiB pieces, the limit is reached after 4096 full pieces.
    if (scanned >= kScanLimit) break;
  }
  scanner.Finish();
  facts.flashSignature = scanner.SignatureFound();
  facts.libraries = scanner.Libraries();
  result.facts = std::move(facts);
  return result;
}

bool DescribeGameFile(const std::string& path, UserIo& ui) {
  // Library strings are not asked for, so the reading stops once the signature is found.
  const GameFileScan scan = ScanGameFile(path, false, &ui);
  if (!scan.facts) {
    ui.ErrorBox(scan.error, text::kErrorTitle);
    return false;
  }
  // The log shows a header string up to its first zero byte, as the window's
  // text controls do.
  auto shown = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  ui.AddLogLine(text::kDescribeName + shown(scan.facts->title));
  ui.AddLogLine(text::kDescribeInfo + shown(scan.facts->info));
  ui.AddLogLine(scan.facts->flashSignature ? text::kSaverTypeFlash : text::kSaverTypeBattery);
  return true;
}

}  // namespace pendra
