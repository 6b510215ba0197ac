#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flash/ChipTable.h"
#include "rom/ImageWriter.h"
#include "session/Session.h"

namespace pendra {

// What the download command is given: the files the user chose, in their
// order (in the game-and-e-book mode with the e-book image last), and the
// menu program for a set of two or more.
struct DownloadRequest {
  std::vector<std::string> files;
  bool ebookOnly = false;  // the one file is the e-book image
  std::string menuPath;
  // False when nobody can answer a question: an image whose header check
  // would ask is then refused before anything is written.
  bool mayAsk = true;
  // After the download, read back everything written, each file where it
  // went, its last partial block included, against the words as they were
  // programmed (repaired header, padding); a difference fails the download.
  bool verify = false;
  bool fastRead = false;  // read the card back a run of words per address set
};

struct DownloadResult {
  WriteOutcome outcome = WriteOutcome::Refused;
  ChipCodes chip;            // as read from the card (or forced by the "M" option)
  bool needsAnswer = false;  // refused because a question could not be asked
};

// Where a file of a multi-game set goes and how much of it is written.
struct Placement {
  std::string path;
  std::int64_t fileBytes = 0;
  std::int64_t writeBytes = 0;  // by the length rule
  std::uint32_t start = 0;      // word address
};
inline constexpr int kMaxGames = 4;
inline constexpr std::uint32_t kMenuWords = 0x4000;        // the menu area: 32 KiB at word 0
inline constexpr std::uint32_t kSlotWords = 0x200000;      // 4 MiB a slot
inline constexpr std::int64_t kMenuBytes = kMenuWords * 2;

// The slots of a set of games behind the menu: game i at word
// 0x4000 + i × 0x200000; a last file of 4 MiB or more, and any file of 8 MiB
// or more, loses its final 32 KiB.
std::vector<Placement> SlotLayout(const std::vector<std::string>& files, const std::vector<std::int64_t>& sizes);
// Empty when every file stays in its slot, inside the 32 MiB address space
// and inside the card (when `cardMbit` >= 0); else the message for the user.
std::string LayoutProblem(const std::vector<Placement>& layout, int cardMbit);

// Whether `bytes` bytes from word address `start` stay inside the cartridge's
// 32 MiB address space and, when its size is known (`cardMbit` >= 0), inside
// the card. Empty when they do, else the message for the user.
std::string ImageFitProblem(const std::string& path, std::int64_t bytes, std::uint32_t start, int cardMbit);

// The download command: one file at the card's start, or two to four games
// behind the menu program, or on the whole-image chips the whole set back to
// back; with the write lamp, the chip codes and the log lines of each. Every
// file is checked (it exists, it fits where it goes) before anything is
// written.
DownloadResult Download(Session& s, const DownloadRequest& request);

}  // namespace pendra
