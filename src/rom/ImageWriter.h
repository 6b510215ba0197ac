#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flash/ChipTable.h"
#include "flash/RomImage.h"
#include "session/Session.h"

namespace pendra {

enum class WriteOutcome {
  Written,
  Refused,    // the card or the file was refused before anything was programmed
  Failed,     // a flash step failed or timed out; the card may be partly written
  FileError,  // the file could not be read
  Stopped,    // the user stopped it; the card may be partly written
};

// Programs the first ceil(size / 16 KiB) blocks of a file at a start word
// address, with the command set of the family of the card's chip (`chip`, as
// the command read it). The first block passes the header check and repair
// before it is programmed; progress steps once per block. Whatever the
// outcome, the chip is left reading data (unless it timed out and may still
// be busy), and OperationOk says whether the file was written. Only the
// first file of a set is preceded by a whole-chip erase, on the families
// that erase so.
WriteOutcome WriteImageFile(Session& s, ChipCodes chip, const std::string& path, std::int64_t size,
                            std::uint32_t start, bool firstOfSet = true);

// A single file as a whole-set image, for the chips programmed in one pass.
// Returns false (with an error box) when the file cannot be read.
bool LoadSingleImage(Session& s, const std::string& path, RomImage& image);
// The whole set back to back: the menu program first when there are two or
// more files, then each file whole in list order, with no alignment and no
// fill. Returns false (with an error box) when a file cannot be read.
bool LoadRomImage(Session& s, const std::vector<std::string>& files, const std::string& menuPath, RomImage& image);

// Whether the header check of the file's first block would ask the user
// (a wrong complement, after any logo repair). A file that cannot be read is
// checked as if it were blank.
bool FileHeaderWouldAsk(const std::string& path);

}  // namespace pendra
