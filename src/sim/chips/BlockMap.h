/*
 * Maps a word address to its erase block. The chip is cut into regions of regionWords, clamped to
 * the chip size. Each region holds main blocks plus, on its boot side, smallCount small blocks.
 * The constructor derives the per-region block counts once. Find then uses a division by the
 * region size and masks that assume power-of-two block sizes, and it returns the block's base,
 * size, chip-wide index and smallness. BlockCount sizes the per-block arrays indexed by
 * Block::index.
 */
#pragma once
#include <cstdint>

#include "sim/chips/ChipFacts.h"

namespace pendra::sim::chips {

struct Block {
  std::uint32_t base;
  std::uint32_t words;
  std::uint32_t index;  // 0-based over the whole chip, for per-block state
  bool small;
};

// Turns a word address into its erase block with shifts and masks only, so it
// can run on every bus strobe.
class BlockMap {
 public:
  BlockMap(const Geometry& g, std::uint32_t chipWords)
      : chipWords_(chipWords),
        region_(g.regionWords < chipWords ? g.regionWords : chipWords),
        main_(g.mainWords),
        small_(g.smallWords),
        smallArea_(g.boot == BootSide::None ? 0 : g.smallWords * g.smallCount),
        boot_(g.boot) {
    if (smallArea_ > region_) smallArea_ = region_;
    // The count is rounded up, so a region tail shorter than a main block still counts as one
    // block.
    const std::uint32_t mainBlocks = (region_ - smallArea_ + main_ - 1) / main_;
    const std::uint32_t smallBlocks = small_ ? smallArea_ / small_ : 0;
    blocksPerRegion_ = mainBlocks + smallBlocks;
    smallFirstIndex_ = boot_ == BootSide::Bottom ? 0 : mainBlocks;
    regions_ = (chipWords_ + region_ - 1) / region_;
  }

  // With the 32 Mbit bottom-boot layout (region 0x200000, main 0x8000, eight small blocks of
  // 0x1000), address 0x3000 falls in small block 3 at base 0x3000. Address 0x9000 falls in main
  // block index 8 at base 0x8000.
  Block Find(std::uint32_t address) const {
    const std::uint32_t region = address / region_;
    const std::uint32_t regionBase = region * region_;
    const std::uint32_t offset = address - regionBase;
    const std::uint32_t firstIndex = region * blocksPerRegion_;
    if (boot_ == BootSide::Top && offset >= region_ - smallArea_) {
      const std::uint32_t inSmall = offset - (region_ - smallArea_);
      return {regionBase + (offset & ~(small_ - 1)), small_, firstIndex + smallFirstIndex_ + inSmall / small_, true};
    }
    if (boot_ == BootSide::Bottom) {
      if (offset < smallArea_)
        return {regionBase + (offset & ~(small_ - 1)), small_, firstIndex + offset / small_, true};
      const std::uint32_t inMain = offset - smallArea_;
      return {regionBase + smallArea_ + (inMain & ~(main_ - 1)), main_,
              firstIndex + smallArea_ / small_ + inMain / main_, false};
    }
    return {regionBase + (offset & ~(main_ - 1)), main_, firstIndex + offset / main_, false};
  }

  std::uint32_t BlockCount() const { return regions_ * blocksPerRegion_; }

 private:
  std::uint32_t chipWords_;
  std::uint32_t region_;
  std::uint32_t main_;
  std::uint32_t small_;
  std::uint32_t smallArea_;
  BootSide boot_;
  std::uint32_t blocksPerRegion_ = 0;
  std::uint32_t smallFirstIndex_ = 0;
  std::uint32_t regions_ = 0;
};

}  // namespace pendra::sim::chips
