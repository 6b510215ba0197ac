#pragma once
// One object per chip family, behind one interface: how the family takes a
// game image, how it erases the card, and the steps of writing a file. Each
// family's command words, polls and limits live in its own file (IntelJ3.cpp,
// IntelB3.cpp, StM28w.cpp, Toshiba.cpp, Mitsubishi.cpp); the commands above
// ask the family, never the chip codes.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "flash/ChipTable.h"
#include "flash/FlashStatus.h"
#include "flash/RomImage.h"
#include "flash/WholeImage.h"
#include "session/Session.h"

namespace pendra {



// How a family takes game images.
enum class WritePath {
  FileByFile,  // each file block by block as it is read, wherever it starts
  WholeImage,  // the whole set at once from memory, from word 0
  None,        // the program does not write this chip
};

// One file's write with a family's command set: Prepare once, ProgramBlock for
// each 16 KiB block in order, Finish after the last one.
class FileWrite {
 public:
  virtual ~FileWrite() = default;

  struct Prepared {
    bool refused = false;  // the chip no longer answers as this family: write nothing
    FlashResult failure;
  };
  // Whatever the family does before the first block (erase, mode entry).
  virtual Prepared Prepare() { return {}; }
  // Programs one block at word address a.
  virtual FlashResult ProgramBlock(std::uint32_t a, const Session::Block& words) = 0;
  // Waits for the last step and puts the chip back to reading data.
  virtual FlashResult Finish() = 0;
  // Ends a write that cannot go on: after `failure` (a failed step), or with
  // none when the user stopped or the file could not be read. Leaves the chip
  // reading data, except a chip that timed out and may still be busy: a busy
  // chip takes no command, so nothing more is sent to it.
  virtual void Abort(const FlashResult& failure) = 0;
};

class FlashFamily {
 public:
  virtual ~FlashFamily() = default;
  virtual ChipFamily Id() const = 0;
  virtual WritePath Path() const = 0;

  // The toolbar's whole-card erase. A family without one is refused by the command.
  virtual bool ErasesCard() const { return false; }
  virtual FlashResult EraseCard(Session& s) const { return {}; }

  // For WritePath::FileByFile: a file of `bytes` bytes at word address
  // `start`. A family that erases the whole chip before a file does so only
  // for the first file of a set, or it would wipe the files written before.
  virtual std::unique_ptr<FileWrite> StartFile(Session& s, std::uint32_t start, std::int64_t bytes,
                                               bool firstOfSet = true) const {
    return nullptr;
  }
  // Before a set of files is written file by file at these word addresses:
  // whatever the family must erase so that no file is programmed over old
  // data, where its own file writes would not erase it.
  virtual FlashResult PrepareSet(Session& s, std::span<const std::uint32_t> starts) const { return {}; }
  // For WritePath::WholeImage: the pass over `image` from word 0.
  virtual std::unique_ptr<WholeImageProgrammer> ImageProgrammer(Session& s, const RomImage& image) const {
    return nullptr;
  }
};

// The family object for a family, and for the chip with these codes (the
// refusing Unknown family for codes the table does not know).
const FlashFamily& FlashFamilyFor(ChipFamily family);
const FlashFamily& FlashFamilyOf(ChipCodes codes);

// Each family file provides its object.
const FlashFamily& IntelJ3Family();
const FlashFamily& IntelB3Family();
const FlashFamily& StM28wFamily();
const FlashFamily& ToshibaFamily();
const FlashFamily& MitsubishiFamily();

// Routines of single families that commands also call on their own.
// J3: blocks the multi-game download clears (the menu's and the first game
// slot's first two 64K-word blocks), and the blocks the erase command clears
// (the first two 128 KB blocks of the card and of its second 8 MB).
inline constexpr std::array<std::uint32_t, 4> FourBlockTable{0, 0x10000, 0x200000, 0x210000};
inline constexpr std::array<std::uint32_t, 4> EraseCommandBlocks{0, 0x10000, 0x400000, 0x410000};
FlashResult IntelBlockErase(Session& s, std::uint32_t a);
// Clears FourBlockTable when the card's chip is the part that takes it, and
// then lists those blocks in `erased` when given.
FlashResult IntelFourBlockErase(Session& s, std::vector<std::uint32_t>* erased = nullptr);
FlashResult MitsubishiChipErase(Session& s);
FlashResult ToshibaChipErase(Session& s);
FlashResult ToshibaSectorErase(Session& s, std::int32_t byteCount, std::uint32_t start);

}  // namespace pendra
