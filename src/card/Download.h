#pragma once
#include <cstdint>
#include <string>

#include "flash/ChipTable.h"
#include "rom/ImageWriter.h"
#include "session/Session.h"

namespace pendra {

struct DownloadRequest {
  std::string path;
  std::int64_t size = 0;  // the file's size in bytes
  // False when nobody can answer a question: an image whose header check
  // would ask is then refused before anything is written.
  bool mayAsk = true;
};

struct DownloadResult {
  WriteOutcome outcome = WriteOutcome::Refused;
  ChipCodes chip;            // as read from the card (or forced by the "M" option)
  bool needsAnswer = false;  // refused because a question could not be asked
};

// Whether `bytes` bytes from word address `start` stay inside the cartridge's
// 32 MiB address space and, when its size is known (`cardMbit` >= 0), inside
// the card. Empty when they do, else the message for the user.
std::string ImageFitProblem(const std::string& path, std::int64_t bytes, std::uint32_t start, int cardMbit);

// Downloads one game image to the card's start: the write lamp, the size
// checks, short-WE mode, the chip codes, and the family's way of taking an
// image (the whole image in one pass, or the file block by block), with the
// log lines of each.
DownloadResult DownloadImage(Session& s, const DownloadRequest& request);

}  // namespace pendra
