#pragma once
// The card read back: the upload into a file, and the card compared with an
// image file.
#include <cstdint>
#include <string>

#include "rom/CardReader.h"
#include "session/Session.h"

namespace pendra {

// The card size dialog's "Auto Detect": the size the probe measures.
inline constexpr int kDetectCardSize = 0;
// The sizes the dialog offers, in Mbit.
inline constexpr int kCardSizesMbit[] = {16, 32, 64, 128, 256};

struct UploadRequest {
  std::string path;
  int sizeMbit = kDetectCardSize;  // one of kCardSizesMbit, or kDetectCardSize
  ReadMode mode = ReadMode::PerWord;
};

enum class UploadOutcome {
  Uploaded,
  Declined,     // the user would not overwrite the existing file
  UnknownSize,  // "Auto Detect" and the probe could not tell the size
  Failed,       // the file could not be written; an existing one is unchanged
  Stopped,      // the user stopped it; an existing file is unchanged
};

struct UploadResult {
  UploadOutcome outcome = UploadOutcome::Failed;
  int detectedMbit = -1;  // what the probe measured, -1 when it could not tell
  std::int64_t bytes = 0; // the size read (or that would have been read)
};

// Whether `sizeMbit` is one of the choices of the card size dialog.
bool IsCardSizeChoice(int sizeMbit);
// Whether the size probe's answer is a card size the dialog shows as
// detected: the choices, and 512.
bool IsDetectedCardSize(int sizeMbit);

// The toolbar's upload: measures the card, takes the size chosen (or the
// measured one), asks before replacing an existing file, and reads the card
// into the file under the read lamp.
UploadResult UploadCard(Session& s, const UploadRequest& request);

enum class VerifyOutcome { Identical, Different, Failed, Stopped };

// Compares the card with the whole 16 KiB blocks of an image file, from
// word 0, under the read lamp; the mismatches go to the log. `size` is the
// file's size in bytes.
VerifyOutcome VerifyCard(Session& s, const std::string& path, std::int64_t size, ReadMode mode);

}  // namespace pendra
