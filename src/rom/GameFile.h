#pragma once
// What a game image file says about itself beyond its header: whether its
// code talks to a flash save chip, and which save library it was built with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/UserIo.h"

namespace pendra {

// The console-side address of the flash save chip's command register,
// 0x0E005555, as it lies in a game's code (little-endian): a game that holds it
// programs a flash save chip.
inline constexpr std::array<std::uint8_t, 4> kFlashSaveSignature = {0x55, 0x55, 0x00, 0x0E};

// The save memory kinds the official save libraries drive.
enum class SaveLibraryKind { Sram, Fram, Eeprom, Flash, Flash512, Flash1M };

// A library's name string as the ROM holds it, e.g. "FLASH1M_V103".
struct SaveLibraryHit {
  SaveLibraryKind kind;
  std::string text;         // the name and the version digits that follow it, when there are any
  std::uint64_t offset = 0;  // byte offset of the first occurrence in the file
};

struct SaveLibraryInfo {
  SaveLibraryKind kind;
  const char* name;        // the string the library leaves in the ROM, without its version
  const char* memory;      // what it drives, for people
  std::uint32_t bytes;     // the save memory it needs; 0 when the library alone does not tell
};
const SaveLibraryInfo& SaveLibraryOf(SaveLibraryKind kind);

// The save memory of the writer's cards: battery SRAM or a flash save chip,
// each card carrying one of them and nothing else (no EEPROM).
inline constexpr std::uint32_t kCardSramBytes = 128 * 1024;
inline constexpr std::uint32_t kCardFlashSaveBytes = 64 * 1024;

// Why no card of the writer can hold what this library saves; empty when one
// can. An SRAM library fits the SRAM cards, a 64 KiB flash library the flash
// ones; a 128 KiB flash part or an EEPROM has no counterpart on them.
std::string SaveFitProblem(SaveLibraryKind kind);

// Scans a file's bytes piece by piece, in order, for the flash save signature
// and (when asked) the save libraries' name strings. Matches that straddle two
// pieces are found.
class SaveTypeScanner {
 public:
  explicit SaveTypeScanner(bool libraryStrings) : libraryStrings_(libraryStrings) {}
  void Feed(std::span<const std::uint8_t> bytes);
  // The end of the file: a name string in the last bytes is taken even when
  // it has no room left for version digits.
  void Finish();

  bool SignatureFound() const { return signatureFound_; }
  // Each library once, in the order of their first occurrence.
  const std::vector<SaveLibraryHit>& Libraries() const { return libraries_; }
  // Nothing more to learn: the signature is found and no strings are wanted.
  bool Done() const { return signatureFound_ && !libraryStrings_; }

 private:
  void ScanStrings(bool atEnd);

  bool libraryStrings_;
  bool signatureFound_ = false;
  std::uint32_t window_ = 0;  // the last four bytes, the newest in the top byte
  std::uint64_t seen_ = 0;    // bytes fed so far
  // The tail of the bytes fed so far that a name string may still start in,
  // and the file offset of its first byte.
  std::vector<std::uint8_t> pending_;
  std::uint64_t pendingOffset_ = 0;
  std::vector<SaveLibraryHit> libraries_;
};

struct GameFileFacts {
  std::string title;  // GetHeaderName: 12 characters, NULs kept
  std::string info;   // GetHeaderInfo: game code and maker code, 6 characters
  std::uint64_t size = 0;
  bool flashSignature = false;
  std::vector<SaveLibraryHit> libraries;  // only when asked for
};

// Reads a game image file once, in 8 KiB pieces: the header from its first
// piece (bytes the file does not hold read as zero) and the save type. Without
// `libraryStrings` the reading stops at the signature. Progress: the range is
// the file's size in 8 KiB pieces, one step per piece read. Only the first
// 32 MiB, all a cartridge can address, are scanned. A file that cannot
// be opened or read gives the reason, naming the file, and no facts.
struct GameFileScan {
  std::optional<GameFileFacts> facts;
  std::string error;
};
GameFileScan ScanGameFile(const std::string& path, bool libraryStrings, UserIo* progress = nullptr);

// The download's three log lines for a file: its title, its codes and the
// save type the signature tells. Returns false, after an error box with the
// system's reason, when the file cannot be read; the download stops then.
bool DescribeGameFile(const std::string& path, UserIo& ui);

}  // namespace pendra
