#include "card/Download.h"

#include <fmt/format.h>

#include "flash/ChipId.h"
#include "flash/Family.h"
#include "flash/WholeImage.h"
#include "session/Texts.h"

namespace pendra {

namespace {

WriteOutcome DownloadWholeImage(Session& s, const FlashFamily& family, const std::string& path) {
  s.ui.ClearLog();
  s.ui.AddLogLine(text::kNowDownload);
  RomImage image;
  if (!LoadSingleImage(s, path, image)) return WriteOutcome::FileError;
  auto programmer = family.ImageProgrammer(s, image);
  programmer->OnProgress = [&] { s.ui.StepProgress(); };
  if (programmer->ProgramImage() != WholeImageProgrammer::kDone) {
    ReportFailure(s.ui, *programmer->Failure());
    return WriteOutcome::Failed;
  }
  s.ui.AddLogLine(text::kDownloadFinish);
  return WriteOutcome::Written;
}

WriteOutcome DownloadFile(Session& s, ChipCodes chip, const std::string& path, std::int64_t size) {
  s.ui.AddLogLine(fmt::format(text::kDownloadFileLine, path, size));
  const WriteOutcome outcome = WriteImageFile(s, chip, path, size, 0);
  s.ui.AddLogLine(outcome == WriteOutcome::Written ? text::kDownloadCompleted : text::kDownloadStopped);
  return outcome;
}

}  // namespace

DownloadResult DownloadImage(Session& s, const std::string& path, std::int64_t size) {
  DownloadResult result;
  s.ui.ShowWriteLamp();
  s.bus.SetShortWeMode(s.options.shortWe);
  result.chip = ReadChipId(s.bus, s.options);
  const FlashFamily& family = FlashFamilyOf(result.chip);
  if (family.Path() == WritePath::WholeImage) result.outcome = DownloadWholeImage(s, family, path);
  else result.outcome = DownloadFile(s, result.chip, path, size);
  s.ui.ShowIdleLamp();
  return result;
}

}  // namespace pendra
