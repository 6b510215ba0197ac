#pragma once
#include <cstdint>
#include <string>

#include "flash/ChipTable.h"
#include "rom/ImageWriter.h"
#include "session/Session.h"

namespace pendra {

struct DownloadResult {
  WriteOutcome outcome = WriteOutcome::Refused;
  ChipCodes chip;  // as read from the card (or forced by the "M" option)
};

// Downloads one game image to the card's start: the write lamp, short-WE
// mode, the chip codes, and the family's way of taking an image (the whole
// image in one pass, or the file block by block), with the log lines of each.
// `size` is the file's size in bytes.
DownloadResult DownloadImage(Session& s, const std::string& path, std::int64_t size);

}  // namespace pendra
