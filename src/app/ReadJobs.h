#pragma once
// The jobs that read the card back: the upload into a file and the
// comparison of the card with an image file.
#include <string>

#include "app/Jobs.h"
#include "card/ReadBack.h"

namespace pendra {

// Reads the card into a file (see UploadCard). A size that is no choice of
// the card size dialog, or a target that is a directory, is refused before
// the port is opened. The result's sizeMbit is what the probe measured.
JobResult UploadJob(const JobSetup& setup, UserIo& ui, const UploadRequest& request);

struct VerifyRequest {
  std::string path;
  ReadMode mode = ReadMode::PerWord;
};
// Compares the card with an image file; ok only when every compared word
// matches. A file that cannot be compared (unreadable, shorter than one
// block, past the address space) is refused before the port is opened.
JobResult VerifyJob(const JobSetup& setup, UserIo& ui, const VerifyRequest& request);

}  // namespace pendra
