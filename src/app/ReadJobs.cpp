/*
 * Runs the two jobs that read the card back. Each one first checks the request and the local file,
 * with no port open. A failed check shows an error box and returns an empty JobResult; only a bad
 * upload size also sets badSetup. Otherwise WithWriter runs a lambda with the writer link, and
 * that lambda turns the outcome of UploadCard or VerifyCard into the JobResult flags.
 */
#include "app/ReadJobs.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "link/FileNames.h"
#include "session/Texts.h"

namespace pendra {

namespace {
// 32 << 20 is 33,554,432 bytes (32 MiB), the same as 256 Mbit; a verify file larger than this is
// refused.
constexpr std::int64_t kAddressSpaceBytes = std::int64_t{32} << 20;
}  // namespace

JobResult UploadJob(const JobSetup& setup, UserIo& ui, const UploadRequest& request) {
  // kDetectCardSize skips this check; any other value must be one of the card size dialog's
  // choices, so 48 is refused.
  if (request.sizeMbit != kDetectCardSize && !IsCardSizeChoice(request.sizeMbit)) {
    ui.ErrorBox(fmt::format("{} Mbit is no card size: choose 16, 32, 64, 128 or 256", request.sizeMbit),
                text::kErrorTitle);
    JobResult bad;
    bad.badSetup = true;
    return bad;
  }
  // The file is written beside the target and renamed over it, which must
  // not replace a directory or a device.
  std::error_code ec;
  // A directory is refused whatever ec holds. Any other type that is not a regular file is refused
  // only when its status was read without an error.
  const auto type = std::filesystem::status(PathFromUtf8(request.path), ec).type();
  std::string problem;
  if (type == std::filesystem::file_type::directory) problem = fmt::format(text::kIsADirectory, request.path);
  else if (!ec && type != std::filesystem::file_type::regular) problem = fmt::format(text::kNotARegularFile, request.path);
  if (!problem.empty()) {
    ui.ErrorBox(problem, text::kErrorTitle);
    return {};
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    const UploadResult upload = UploadCard(link.session(), request);
    // The probed size is copied whatever the outcome, so a declined or stopped upload still
    // reports it.
    r.sizeMbit = upload.detectedMbit;
    r.declined = upload.outcome == UploadOutcome::Declined;
    r.stopped = upload.outcome == UploadOutcome::Stopped;
    r.ok = upload.outcome == UploadOutcome::Uploaded;
  });
}

JobResult VerifyJob(const JobSetup& setup, UserIo& ui, const VerifyRequest& request) {
  // What can be told of the file is told before the card is touched.
  std::error_code ec;
  // is_directory and file_size share ec, so the ec checked below comes from file_size unless the
  // path is a directory.
  const bool directory = std::filesystem::is_directory(PathFromUtf8(request.path), ec);
  const auto size = directory ? 0 : std::filesystem::file_size(PathFromUtf8(request.path), ec);
  std::string problem;
  if (directory) problem = fmt::format(text::kIsADirectory, request.path);
  else if (ec) problem = fmt::format("{}: {}", request.path, ec.message());
  else if (!std::ifstream(PathFromUtf8(request.path), std::ios::binary)) problem = fmt::format("{}: {}", request.path, std::strerror(errno));
  else if (size < Session::kBlockBytes) problem = fmt::format(text::kVerifyNothingToCompare, request.path, size);
  else if (static_cast<std::int64_t>(size) > kAddressSpaceBytes)
    problem = fmt::format(text::kVerifyPastAddressSpace, request.path, size);
  if (!problem.empty()) {
    ui.ErrorBox(problem, text::kErrorTitle);
    return {};
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    const VerifyOutcome outcome =
        VerifyCard(link.session(), request.path, static_cast<std::int64_t>(size), request.mode);
    r.stopped = outcome == VerifyOutcome::Stopped;
    r.ok = outcome == VerifyOutcome::Identical;
  });
}

}  // namespace pendra
