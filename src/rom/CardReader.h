#pragma once
// Reading the card back: runs of card words into memory, the card into a
// file, and the card compared with a file.
#include <cstdint>
#include <span>
#include <string>

#include "link/Bus.h"
#include "session/Session.h"

namespace pendra {

// How a run of card words is read.
enum class ReadMode {
  // Every word in a group of its own (address, read, end of cycle): 32 port
  // accesses a word, as the card poll reads.
  PerWord,
  // One group per run: the card advances its address after every read, so a
  // run costs one address set, 14 accesses a word and one end of cycle. The
  // card's counter carries only within the low 16 address bits, so every
  // 64K-word boundary takes a fresh address set.
  Fast,
};

// Reads out.size() words from card word `start` on. Addresses wrap at 16M
// words, as the bus drops bits 24 and up; both modes read the same words.
void ReadCardWords(CartBus& bus, std::uint32_t start, std::span<std::uint16_t> out, ReadMode mode);

enum class TransferOutcome {
  Done,
  FileError,  // the file could not be opened, read or written; the user was told why
  Stopped,    // the user stopped it between blocks
};

// Writes the card's first size div 16384 blocks, from word 0, into the file
// at `path`, through BlockBuffer, with one progress step per block. The file
// appears under its name only when complete: a failed or stopped transfer
// leaves whatever was there before. The user may stop between blocks.
TransferOutcome ReadCardToFile(Session& s, const std::string& path, std::int64_t size,
                               ReadMode mode = ReadMode::PerWord);

struct VerifyResult {
  TransferOutcome outcome = TransferOutcome::Done;
  // Mismatching words found; the comparison gives up once there are more
  // than kMaxMismatches.
  unsigned mismatches = 0;
  static constexpr unsigned kMaxMismatches = 128;
};

// Compares the card from word 0 with the first size div 16384 whole blocks
// of the file, logging one line per mismatching word (its card word address,
// the file's word, the card's word) and "Error Found." after any. A mismatch
// is a result, not a failure. The user may stop between blocks.
VerifyResult VerifyImageFile(Session& s, const std::string& path, std::int64_t size,
                             ReadMode mode = ReadMode::PerWord);

}  // namespace pendra
