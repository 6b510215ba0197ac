/*
 * Reads the card back. UploadCard settles a size (the one chosen, or the probed one when that is a
 * known size), asks before replacing an existing file, and reads the card into the file between
 * the read and idle lamps. VerifyCard compares the card with an image file's whole blocks and maps
 * the result to an outcome. Both need s.Committed() to succeed.
 */
#include "card/ReadBack.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "link/FileNames.h"
#include "session/Texts.h"

namespace pendra {

// The probe may report 512, which counts as detected although the dialog does not offer it.
bool IsDetectedCardSize(int sizeMbit) { return IsCardSizeChoice(sizeMbit) || sizeMbit == 512; }

bool IsCardSizeChoice(int sizeMbit) {
  return std::find(std::begin(kCardSizesMbit), std::end(kCardSizesMbit), sizeMbit) != std::end(kCardSizesMbit);
}

UploadResult UploadCard(Session& s, const UploadRequest& request) {
  UploadResult result;
  result.detectedMbit = s.bus.ProbeCardSize();
  // With Auto Detect, a probe answer outside the detected sizes becomes -1 and the upload ends as
  // UnknownSize. A chosen size is taken as it is.
  const int mbit = request.sizeMbit == kDetectCardSize
                       ? (IsDetectedCardSize(result.detectedMbit) ? result.detectedMbit : -1)
                       : request.sizeMbit;
  if (mbit < 0) {
    s.ui.ErrorBox(text::kCardSizeUnknown, text::kSelectCardSizeTitle);
    result.outcome = UploadOutcome::UnknownSize;
    return result;
  }
  result.bytes = mbit * kBytesPerMbit;

  std::error_code ec;
  // An error from exists counts as no file, so nothing is asked.
  if (std::filesystem::exists(PathFromUtf8(request.path), ec)) {
    const std::string name = std::filesystem::path(request.path).filename().string();
    if (s.ui.Ask(text::kOverwriteQuestion + name + "?", text::kConfirmTitle, BoxIcon::Question, Answer::No) !=
        Answer::Yes) {
      result.outcome = UploadOutcome::Declined;
      return result;
    }
  }
  // Example: the probe says 64 and 128 is chosen, so the user is warned with both numbers before
  // the read.
  if (result.detectedMbit > 0 && mbit > result.detectedMbit)
    s.ui.Warn(fmt::format(text::kUploadRepeatsCard, result.detectedMbit, mbit));
  const std::filesystem::path full = std::filesystem::absolute(request.path, ec);
  // Logs the path as given when it cannot be made absolute.
  s.ui.AddLogLine(fmt::format(text::kUploadSizeLine, result.bytes, ec ? request.path : full.string()));

  s.ui.ShowReadLamp();
  const TransferOutcome read = ReadCardToFile(s, request.path, result.bytes, request.mode);
  s.ui.ShowIdleLamp();
  switch (read) {
    case TransferOutcome::Done:
      // A completed read that does not commit falls through to Failed.
      if (!s.Committed()) break;
      s.ui.AddLogLine(text::kUploadComplete);
      result.outcome = UploadOutcome::Uploaded;
      return result;
    case TransferOutcome::Stopped:
      s.ui.AddLogLine(text::kUploadStopped);
      result.outcome = UploadOutcome::Stopped;
      return result;
    case TransferOutcome::FileError: break;
  }
  result.outcome = UploadOutcome::Failed;
  return result;
}

VerifyOutcome VerifyCard(Session& s, const std::string& path, std::int64_t size, ReadMode mode) {
  s.ui.ShowReadLamp();
  const VerifyResult verify = VerifyImageFile(s, path, size, mode);
  s.ui.ShowIdleLamp();
  if (verify.outcome == TransferOutcome::Stopped) return VerifyOutcome::Stopped;
  if (verify.outcome == TransferOutcome::FileError || !s.Committed()) return VerifyOutcome::Failed;
  // Only whole blocks were compared: a size of two blocks plus 100 bytes compares two blocks and
  // warns about the 100 bytes left out.
  const std::int64_t compared = size / static_cast<std::int64_t>(Session::kBlockBytes) * Session::kBlockBytes;
  if (compared < size) s.ui.Warn(fmt::format(text::kVerifyTailLeftOut, path, size - compared));
  if (verify.mismatches > 0) return VerifyOutcome::Different;
  s.ui.AddLogLine(fmt::format(text::kVerifyIdentical, compared));
  return VerifyOutcome::Identical;
}

}  // namespace pendra
