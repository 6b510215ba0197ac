/*
 * Runs the download command: it checks that every chosen file exists and fits, reads the chip
 * codes, and then either programs the whole set in one pass (whole-image families), writes one
 * file at word 0, or writes the menu program at word 0 with two to four games in the slots behind
 * it. Download brackets Run with the write and idle lamps. Run sizes the files, probes the card
 * and picks the family's write path. SlotLayout, LayoutProblem and ImageFitProblem decide where
 * set files go and whether they fit. After writing, an optional read-back compares each Written
 * record, and Written also needs s.Committed() to hold.
 */
#include "card/Download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <system_error>

#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/WholeImage.h"
#include "link/FileNames.h"
#include "rom/CardReader.h"
#include "rom/GameFile.h"
#include "session/Texts.h"

namespace pendra {

namespace {

// The cartridge's 32 MiB address space in bytes; every fit check measures room against it.
constexpr std::int64_t kAddressSpaceBytes = std::int64_t{32} << 20;
constexpr std::int64_t kBlockBytes = static_cast<std::int64_t>(Session::kBlockBytes);

// Rounds up to a whole number of blocks, since writes fill the last block: 1 byte counts as one
// block and 0 bytes as none.
std::int64_t WholeBlocks(std::int64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes; }

// Matches when the e-book file name appears anywhere in the path.
bool IsEbook(const std::string& path) { return path.find(text::kEbookFileName) != std::string::npos; }

void LogFileLine(Session& s, const std::string& path, std::int64_t size, bool ebook) {
  // The e-book line shows only the size and leaves the path out.
  s.ui.AddLogLine(ebook ? fmt::format(text::kDownloadEbookLine, size) : fmt::format(text::kDownloadFileLine, path, size));
}

// What one written file should read back as, and where.
struct Written {
  std::string path;
  std::int64_t bytes;  // as written: whole blocks of the file, the last one padded
  // Word address, not byte address.
  std::uint32_t start;
  // Taken from s.ProgrammedHeader right after this file's write, so the read-back expects the
  // header as it was programmed and not the file's own first words.
  std::vector<std::uint16_t> header;  // as programmed
};

// Compares the card with the words written; logs each mismatch (up to a
// limit) and returns whether all matched.
bool VerifyWritten(Session& s, const Written& w, ReadMode mode) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Closer closes the file on every return below.
  std::unique_ptr<std::FILE, Closer> file(OpenFile(w.path, "rb"));
  if (!file) {
    s.ui.ErrorBox(fmt::format("{}: {}", w.path, std::strerror(errno)), text::kErrorTitle);
    return false;
  }
  constexpr unsigned kMaxLines = 128;
  unsigned mismatches = 0;
  // Rounds up, so a partial last block is read back too.
  const auto blocks = static_cast<std::uint32_t>((w.bytes + kBlockBytes - 1) / kBlockBytes);
  std::vector<std::uint8_t> bytes(Session::kBlockBytes);
  std::vector<std::uint16_t> card(Session::kBlockWords);
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // Bytes past the end of the file are expected as 0xFF, the padding of the written last block.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0xFF);
    // The block's word address: start plus the words of all earlier blocks.
    const std::uint32_t a = w.start + block * static_cast<std::uint32_t>(Session::kBlockWords);
    ReadCardWords(s.bus, a, card, mode);
    for (std::size_t j = 0; j < Session::kBlockWords; ++j) {
      // The file is little-endian: bytes 0x34, 0x12 give the word 0x1234.
      std::uint16_t expected = static_cast<std::uint16_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);
      // Only the first block's leading words are replaced by the programmed header.
      if (block == 0 && j < w.header.size()) expected = w.header[j];
      if (card[j] == expected) continue;
      // Every mismatch is counted, but only the first 128 are logged.
      if (++mismatches <= kMaxLines)
        s.ui.AddLogLine(fmt::format(text::kVerifyMismatch, a + j, expected, card[j]));
    }
  }
  if (mismatches) {
    s.ui.AddLogLine(text::kErrorFound);
    return false;
  }
  // The size reported is the block-rounded length that was read back.
  s.ui.AddLogLine(fmt::format(text::kVerifiedWritten, w.path, std::int64_t{blocks} * kBlockBytes, w.start));
  return true;
}

// The whole-set image against the card, word by word.
bool VerifyImage(Session& s, const RomImage& image, ReadMode mode) {
  // An odd byte count rounds up: a 5-byte image is compared as 3 words.
  const std::size_t words = (image.Length() + 1) / 2;
  std::vector<std::uint16_t> card(words);
  // The whole image is read in one call from word 0, then compared in memory.
  ReadCardWords(s.bus, 0, card, mode);
  unsigned mismatches = 0;
  for (std::size_t n = 0; n < words; ++n) {
    if (card[n] == image.Word(n)) continue;
    if (++mismatches <= 128) s.ui.AddLogLine(fmt::format(text::kVerifyMismatch, n, image.Word(n), card[n]));
  }
  if (mismatches) s.ui.AddLogLine(text::kErrorFound);
  return mismatches == 0;
}

ReadMode ModeOf(const DownloadRequest& request) { return request.fastRead ? ReadMode::Fast : ReadMode::PerWord; }

// The whole set programmed in one pass, on the chips that take it so.
WriteOutcome ProgramRomImage(Session& s, const FlashFamily& family, const DownloadRequest& request, std::int64_t total,
                             int cardMbit) {
  s.ui.ClearLog();
  s.ui.AddLogLine(text::kNowDownload);
  // Messages name the first file, with ", ..." added for a set.
  const std::string name = request.files.size() == 1 ? request.files[0] : request.files[0] + ", ...";
  // The fit is checked from word 0 against `total`, which for a set includes the menu program,
  // because the whole set goes back to back.
  if (std::string problem = ImageFitProblem(name, total, 0, cardMbit); !problem.empty()) {
    s.ui.ErrorBox(problem, text::kErrorTitle);
    return WriteOutcome::Refused;
  }
  RomImage image;
  if (!LoadRomImage(s, request.files, request.menuPath, image)) return WriteOutcome::FileError;
  auto programmer = family.ImageProgrammer(s, image);
  // The callback captures `s` by reference, which holds because the programmer lives only inside
  // this function.
  programmer->OnProgress = [&] { s.ui.StepProgress(); };
  switch (programmer->ProgramImage()) {
    case WholeImageProgrammer::kDone:
      if (request.verify && !VerifyImage(s, image, ModeOf(request))) return WriteOutcome::Failed;
      // A programmed and verified image still fails when the session does not commit.
      if (!s.Committed()) return WriteOutcome::Failed;
      s.ui.AddLogLine(text::kDownloadFinish);
      return WriteOutcome::Written;
    case WholeImageProgrammer::kStopped: s.ui.AddLogLine(text::kDownloadStopped); return WriteOutcome::Stopped;
    // Any result other than done or stopped is taken as a failure and reported from the
    // programmer.
    default: ReportFailure(s.ui, *programmer->Failure()); return WriteOutcome::Failed;
  }
}

WriteOutcome DownloadSingle(Session& s, ChipCodes chip, const DownloadRequest& request, std::int64_t size,
                            int cardMbit) {
  const std::string& path = request.files[0];
  if (std::string problem = ImageFitProblem(path, size, 0, cardMbit); !problem.empty()) {
    s.ui.ErrorBox(problem, text::kErrorTitle);
    return WriteOutcome::Refused;
  }
  // A file the description step rejects ends the download before anything is written.
  if (!DescribeGameFile(path, s.ui)) return WriteOutcome::FileError;
  LogFileLine(s, path, size, request.ebookOnly || IsEbook(path));
  WriteOutcome outcome = WriteImageFile(s, chip, path, size, 0);
  // The session option's check only logs; the request's verify and the commit are what can turn
  // Written into Failed.
  if (outcome == WriteOutcome::Written && s.options.verifyWrite) VerifyImageFile(s, path, size);
  if (outcome == WriteOutcome::Written && request.verify &&
      !VerifyWritten(s, {path, size, 0, s.ProgrammedHeader}, ModeOf(request)))
    outcome = WriteOutcome::Failed;
  if (outcome == WriteOutcome::Written && !s.Committed()) outcome = WriteOutcome::Failed;
  // Every outcome except Written closes with the stopped line.
  s.ui.AddLogLine(outcome == WriteOutcome::Written ? text::kDownloadCompleted : text::kDownloadStopped);
  return outcome;
}

WriteOutcome DownloadSet(Session& s, const FlashFamily& family, ChipCodes chip, const DownloadRequest& request,
                         const std::vector<std::int64_t>& sizes, int cardMbit) {
  // `sizes` lines up with request.files here, because Run has already removed the menu's size.
  const std::vector<Placement> layout = SlotLayout(request.files, sizes);
  if (std::string problem = LayoutProblem(layout, cardMbit); !problem.empty()) {
    s.ui.ErrorBox(problem, text::kErrorTitle);
    return WriteOutcome::Refused;
  }
  s.OperationOk = true;
  s.ui.AddLogLine(fmt::format(text::kDownloadMenuLine, request.menuPath));
  // The menu starts at word 0, then each game at its slot: three games give {0, 0x4000, 0x204000,
  // 0x404000}.
  std::vector<std::uint32_t> starts{0};
  for (const Placement& p : layout) starts.push_back(p.start);
  // The family prepares every start before any write; a failure here leaves the card unwritten.
  if (auto failure = family.PrepareSet(s, starts)) {
    ReportFailure(s.ui, *failure);
    // Closed like every set download that did not go through.
    s.ui.AddLogLine(text::kDownloadStopped);
    return IsStop(failure) ? WriteOutcome::Stopped : WriteOutcome::Failed;
  }
  // The menu is always written as kMenuBytes, whatever its file's size.
  WriteOutcome outcome = WriteImageFile(s, chip, request.menuPath, kMenuBytes, 0, true);
  // The menu's programmed header must be saved now, because the next write replaces
  // s.ProgrammedHeader.
  std::vector<Written> written{{request.menuPath, kMenuBytes, 0, s.ProgrammedHeader}};
  for (const Placement& p : layout) {
    // A rejected game file returns FileError at once, without the closing log line.
    if (!DescribeGameFile(p.path, s.ui)) return WriteOutcome::FileError;
    LogFileLine(s, p.path, p.fileBytes, IsEbook(p.path));
    // Once a write did not go through, the rest is logged but not written.
    if (outcome != WriteOutcome::Written) continue;
    outcome = WriteImageFile(s, chip, p.path, p.writeBytes, p.start, false);
    written.push_back({p.path, p.writeBytes, p.start, s.ProgrammedHeader});
  }
  // Read-back runs only when every write went through, and it checks every record, so all
  // mismatches are logged before the outcome fails.
  if (outcome == WriteOutcome::Written && request.verify) {
    for (const Written& w : written)
      if (!VerifyWritten(s, w, ModeOf(request))) outcome = WriteOutcome::Failed;
  }
  if (outcome == WriteOutcome::Written && !s.Committed()) outcome = WriteOutcome::Failed;
  s.ui.AddLogLine(outcome == WriteOutcome::Written ? text::kDownloadCompleted : text::kDownloadStopped);
  return outcome;
}

DownloadResult Run(Session& s, const DownloadRequest& request) {
  DownloadResult result;
  // With no files the default result comes back: Refused, with no question pending and nothing
  // logged.
  if (request.files.empty()) return result;
  if (request.files.size() > static_cast<std::size_t>(kMaxGames)) {
    s.ui.InfoBox(text::kTooManyFiles, text::kInformationTitle);
    s.ui.AddLogLine(text::kDownloadStopped);
    return result;
  }
  // Every file must be there, the menu too for a set, before anything starts.
  std::vector<std::string> needed = request.files;
  // For a set, the menu goes first, so it is also checked for existence and counted in the total.
  if (request.files.size() >= 2) needed.insert(needed.begin(), request.menuPath);
  std::vector<std::int64_t> sizes;
  for (const std::string& path : needed) {
    std::error_code ec;
    // A missing or unsizable file stops the command before the card is touched.
    const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
    if (ec) {
      s.ui.ErrorBox(fmt::format("{}: {}; nothing was written to the card.", path, ec.message()), text::kErrorTitle);
      return result;
    }
    sizes.push_back(static_cast<std::int64_t>(size));
  }
  const std::int64_t total = std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0});
  // Drops the menu's size, so sizes[i] belongs to request.files[i] again.
  if (request.files.size() >= 2) sizes.erase(sizes.begin());

  // A result below 0 means an unknown size, and ImageFitProblem then checks only the address
  // space.
  const int cardMbit = s.bus.ProbeCardSize();
  s.bus.SetShortWeMode(s.options.shortWe);
  result.chip = ReadChipId(s.bus, s.options);
  const FlashFamily& family = FlashFamilyOf(result.chip);
  // The whole-image path uses `total` and does not run the header question check.
  if (family.Path() == WritePath::WholeImage) {
    result.outcome = ProgramRomImage(s, family, request, total, cardMbit);
    return result;
  }
  // Only the file-by-file path checks the headers, so only there can it ask.
  if (family.Path() == WritePath::FileByFile && !request.mayAsk) {
    for (const std::string& path : request.files) {
      if (!FileHeaderWouldAsk(path)) continue;
      result.needsAnswer = true;
      return result;
    }
  }
  result.outcome = request.files.size() == 1 ? DownloadSingle(s, result.chip, request, sizes[0], cardMbit)
                                             : DownloadSet(s, family, result.chip, request, sizes, cardMbit);
  return result;
}

}  // namespace

// Expects one size per file. Example: two games of 0x500000 bytes each; the first stays whole at
// word 0x4000, and the second is the last file and at least 4 MiB, so it writes 0x4F8000 bytes
// from word 0x204000.
std::vector<Placement> SlotLayout(const std::vector<std::string>& files, const std::vector<std::int64_t>& sizes) {
  std::vector<Placement> layout;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Placement p{files[i], sizes[i], sizes[i], kMenuWords + static_cast<std::uint32_t>(i) * kSlotWords};
    const bool last = i + 1 == files.size();
    // A last file of exactly 0x400000 bytes at word 0x204000 (byte 0x408000) writes 0x3F8000 bytes
    // and ends at byte 0x800000.
    if ((last && p.fileBytes >= 0x400000) || p.fileBytes >= 0x800000) p.writeBytes = p.fileBytes - kMenuBytes;
    layout.push_back(p);
  }
  return layout;
}

// Files before the last are checked only against the next slot's start. The last is checked
// against the address space and the card. The first problem found is returned.
std::string LayoutProblem(const std::vector<Placement>& layout, int cardMbit) {
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const Placement& p = layout[i];
    // Word address times 2 gives the byte offset.
    const std::int64_t from = std::int64_t{p.start} * 2;
    if (i + 1 < layout.size()) {
      const std::int64_t next = std::int64_t{layout[i + 1].start} * 2;
      // Example: a first game of 0x410000 bytes from byte 0x8000 would reach 0x418000, past the
      // next slot at 0x408000, so the layout is refused.
      if (from + WholeBlocks(p.writeBytes) > next)
        return fmt::format(text::kImageRunsIntoNextSlot, p.path, p.writeBytes, from, next);
    } else if (std::string problem = ImageFitProblem(p.path, WholeBlocks(p.writeBytes), p.start, cardMbit);
               !problem.empty()) {
      return problem;
    }
  }
  return {};
}

std::string ImageFitProblem(const std::string& path, std::int64_t bytes, std::uint32_t start, int cardMbit) {
  // Room from the start to the end of the address space: word 0x204000 leaves 0x2000000 − 0x408000
  // = 0x1BF8000 bytes.
  const std::int64_t room = kAddressSpaceBytes - std::int64_t{start} * 2;
  if (bytes > room) return fmt::format(text::kImagePastAddressSpace, path, bytes, room);
  if (cardMbit >= 0) {
    // The card's capacity in bytes, derived from its Mbit count.
    const std::int64_t card = cardMbit * kBytesPerMbit;
    if (std::int64_t{start} * 2 + bytes > card) return fmt::format(text::kImageLargerThanCard, path, bytes, card, cardMbit);
  }
  return {};
}

DownloadResult Download(Session& s, const DownloadRequest& request) {
  s.ui.ShowWriteLamp();
  const DownloadResult result = Run(s, request);
  // The final flag follows only the outcome, so it replaces whatever the steps set during the run.
  s.OperationOk = result.outcome == WriteOutcome::Written;
  s.ui.ShowIdleLamp();
  return result;
}

}  // namespace pendra
