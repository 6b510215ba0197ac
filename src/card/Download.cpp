#include "card/Download.h"

#include <fmt/format.h>

#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/WholeImage.h"
#include "session/Texts.h"

namespace pendra {

namespace {

constexpr std::int64_t kAddressSpaceBytes = std::int64_t{32} << 20;
constexpr std::int64_t kBytesPerMbit = 1 << 17;

// The card's new contents are kept before the command says it is done.
bool Committed(Session& s) {
  const std::string why = s.Commit();
  if (why.empty()) return true;
  s.ui.ErrorBox(why, text::kErrorTitle);
  return false;
}

WriteOutcome DownloadWholeImage(Session& s, const FlashFamily& family, const std::string& path) {
  s.ui.ClearLog();
  s.ui.AddLogLine(text::kNowDownload);
  RomImage image;
  if (!LoadSingleImage(s, path, image)) return WriteOutcome::FileError;
  auto programmer = family.ImageProgrammer(s, image);
  programmer->OnProgress = [&] { s.ui.StepProgress(); };
  switch (programmer->ProgramImage()) {
    case WholeImageProgrammer::kDone:
      if (!Committed(s)) return WriteOutcome::Failed;
      s.ui.AddLogLine(text::kDownloadFinish);
      return WriteOutcome::Written;
    case WholeImageProgrammer::kStopped: s.ui.AddLogLine(text::kDownloadStopped); return WriteOutcome::Stopped;
    default: ReportFailure(s.ui, *programmer->Failure()); return WriteOutcome::Failed;
  }
}

WriteOutcome DownloadFile(Session& s, ChipCodes chip, const DownloadRequest& request) {
  s.ui.AddLogLine(fmt::format(text::kDownloadFileLine, request.path, request.size));
  WriteOutcome outcome = WriteImageFile(s, chip, request.path, request.size, 0);
  if (outcome == WriteOutcome::Written && !Committed(s)) outcome = WriteOutcome::Failed;
  s.ui.AddLogLine(outcome == WriteOutcome::Written ? text::kDownloadCompleted : text::kDownloadStopped);
  return outcome;
}

DownloadResult Download(Session& s, const DownloadRequest& request) {
  DownloadResult result;
  std::string problem = ImageFitProblem(request.path, request.size, 0, -1);
  if (problem.empty()) problem = ImageFitProblem(request.path, request.size, 0, s.bus.ProbeCardSize());
  if (!problem.empty()) {
    s.ui.ErrorBox(problem, text::kErrorTitle);
    return result;
  }
  s.bus.SetShortWeMode(s.options.shortWe);
  result.chip = ReadChipId(s.bus, s.options);
  const FlashFamily& family = FlashFamilyOf(result.chip);
  // Only the file-by-file path checks the header, so only there can it ask.
  if (family.Path() == WritePath::FileByFile && !request.mayAsk && FileHeaderWouldAsk(request.path)) {
    result.needsAnswer = true;
    return result;
  }
  if (family.Path() == WritePath::WholeImage) result.outcome = DownloadWholeImage(s, family, request.path);
  else result.outcome = DownloadFile(s, result.chip, request);
  return result;
}

}  // namespace

std::string ImageFitProblem(const std::string& path, std::int64_t bytes, std::uint32_t start, int cardMbit) {
  const std::int64_t room = kAddressSpaceBytes - std::int64_t{start} * 2;
  if (bytes > room) return fmt::format(text::kImagePastAddressSpace, path, bytes, room);
  if (cardMbit >= 0) {
    const std::int64_t card = cardMbit * kBytesPerMbit;
    if (std::int64_t{start} * 2 + bytes > card) return fmt::format(text::kImageLargerThanCard, path, bytes, card, cardMbit);
  }
  return {};
}

DownloadResult DownloadImage(Session& s, const DownloadRequest& request) {
  s.ui.ShowWriteLamp();
  const DownloadResult result = Download(s, request);
  s.OperationOk = result.outcome == WriteOutcome::Written;
  s.ui.ShowIdleLamp();
  return result;
}

}  // namespace pendra
