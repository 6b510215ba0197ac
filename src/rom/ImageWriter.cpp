#include "rom/ImageWriter.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "flash/Family.h"
#include "link/FileNames.h"
#include "rom/Header.h"
#include "session/Texts.h"

namespace pendra {

namespace {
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

WriteOutcome Refuse(Session& s) {
  s.ui.InfoBox(text::kInvalidCardId, text::kInformationTitle);
  s.OperationOk = false;
  return WriteOutcome::Refused;
}

WriteOutcome Failed(Session& s, const FlashFailure& failure) {
  ReportFailure(s.ui, failure);
  return WriteOutcome::Failed;
}

// Programs every block of the file with `write`, with the header check on the
// first one and a progress step after each. The user may stop between blocks.
WriteOutcome WriteBlocks(Session& s, FileWrite& write, std::FILE* file, const std::string& path,
                         std::uint32_t blocks, std::uint32_t start) {
  if (s.ui.StopRequested()) {
    write.Abort({});  // identification may have left the chip showing its codes
    return WriteOutcome::Stopped;
  }
  const FileWrite::Prepared prepared = write.Prepare();
  if (IsStop(prepared.failure)) {
    write.Abort({});
    return WriteOutcome::Stopped;
  }
  if (prepared.failure) {
    write.Abort(prepared.failure);
    return Failed(s, *prepared.failure);
  }
  if (prepared.refused) return Refuse(s);
  s.ui.SetProgressRange(static_cast<std::int32_t>(blocks) - 1, 0);
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (s.ui.StopRequested()) {
      write.Abort({});
      return WriteOutcome::Stopped;
    }
    if (!FillBlockBuffer(s, file)) {
      const int error = errno;
      write.Abort({});
      FileErrorBox(s, path, error);
      return WriteOutcome::FileError;
    }
    if (block == 0) {
      CheckHeader(s.BlockBuffer, s.ui);
      s.ProgrammedHeader.assign(s.BlockBuffer.begin(), s.BlockBuffer.begin() + kHeaderWords);
      s.ui.Repaint();
    }
    const std::uint32_t a = start + block * static_cast<std::uint32_t>(Session::kBlockWords);
    if (auto failure = write.ProgramBlock(a, s.BlockBuffer)) {
      write.Abort(failure);
      return Failed(s, *failure);
    }
    s.ui.StepProgress();
  }
  if (auto failure = write.Finish()) {
    write.Abort(failure);
    return Failed(s, *failure);
  }
  return WriteOutcome::Written;
}

WriteOutcome WriteFile(Session& s, ChipCodes chip, const std::string& path, std::int64_t size, std::uint32_t start,
                       bool firstOfSet) {
  File file(OpenFile(path, "rb"));
  if (!file) {
    FileErrorBox(s, path, errno);
    return WriteOutcome::FileError;
  }
  if (size <= 0) {
    s.ui.ErrorBox(fmt::format("{}: the file is empty; nothing was written to the card.", path), text::kErrorTitle);
    return WriteOutcome::Refused;
  }
  const auto blocks = static_cast<std::uint32_t>((size + Session::kBlockBytes - 1) / Session::kBlockBytes);
  const FlashFamily& family = FlashFamilyOf(chip);
  // The whole-image families are programmed from memory, never file by file.
  if (family.Path() != WritePath::FileByFile) return Refuse(s);
  auto write = family.StartFile(s, start, size, firstOfSet);
  return WriteBlocks(s, *write, file.get(), path, blocks, start);
}

}  // namespace

WriteOutcome WriteImageFile(Session& s, ChipCodes chip, const std::string& path, std::int64_t size,
                            std::uint32_t start, bool firstOfSet) {
  // A download of several files goes on only while this stays set.
  const WriteOutcome outcome = WriteFile(s, chip, path, size, start, firstOfSet);
  s.OperationOk = outcome == WriteOutcome::Written;
  return outcome;
}

namespace {
// Appends the whole file to the image; an error box when it cannot be read.
bool AppendFile(Session& s, const std::string& path, RomImage& image) {
  File file(OpenFile(path, "rb"));
  if (!file) {
    FileErrorBox(s, path, errno);
    return false;
  }
  std::uint8_t chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) image.data.insert(image.data.end(), chunk, chunk + got);
  if (std::ferror(file.get())) {
    FileErrorBox(s, path, errno);
    return false;
  }
  return true;
}
}  // namespace

bool LoadSingleImage(Session& s, const std::string& path, RomImage& image) {
  image.data.clear();
  return AppendFile(s, path, image);
}

bool LoadRomImage(Session& s, const std::vector<std::string>& files, const std::string& menuPath, RomImage& image) {
  image.data.clear();
  if (files.size() >= 2 && !AppendFile(s, menuPath, image)) return false;
  for (const std::string& file : files)
    if (!AppendFile(s, file, image)) return false;
  return true;
}

bool FileHeaderWouldAsk(const std::string& path) {
  std::vector<std::uint8_t> bytes(kHeaderBytes, 0xFF);
  if (File file{OpenFile(path, "rb")}) std::fread(bytes.data(), 1, bytes.size(), file.get());
  return CheckHeaderWouldAsk(HeaderWords(bytes));
}

}  // namespace pendra
