#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pendra {

// A whole set of image files back to back, for the chips programmed in one pass.
struct RomImage {
  std::vector<std::uint8_t> data;

  std::size_t Length() const { return data.size(); }
  // Word n is bytes 2n (low) and 2n + 1 (high); a missing odd last byte reads
  // as erased flash.
  std::uint16_t Word(std::size_t n) const {
    const std::size_t i = 2 * n;
    const std::uint8_t hi = i + 1 < data.size() ? data[i + 1] : 0xFF;
    return static_cast<std::uint16_t>(hi << 8 | data[i]);
  }
};

}  // namespace pendra
