#pragma once
// Game images with a chosen title and codes, and a way to lay them on a card.
#include <algorithm>
#include <string>
#include <vector>

#include "SessionRig.h"

namespace pendra::test {

// An image of `bytes` varied bytes whose valid header carries `title` (up to
// 12 bytes, the rest zero) and the six characters of `codes`.
inline std::vector<std::uint8_t> TitledImage(const std::string& title, const std::string& codes,
                                             std::size_t bytes = 0x1000, unsigned seed = 1) {
  std::vector<std::uint8_t> image = GameImage(bytes, seed);
  std::fill_n(image.begin() + hdr::kTitle, hdr::kTitleSize, 0);
  std::copy_n(title.begin(), std::min(title.size(), hdr::kTitleSize), image.begin() + hdr::kTitle);
  std::copy_n(codes.begin(), std::min<std::size_t>(codes.size(), 6), image.begin() + hdr::kGameCode);
  auto words = HeaderWords(image);
  FixComplement(words);
  image[hdr::kComplement] = HeaderByte(words, hdr::kComplement);
  return image;
}

// Puts an image's bytes on the card from a word address, as a download would.
inline void PutImage(std::vector<std::uint16_t>& flash, std::uint32_t word, const std::vector<std::uint8_t>& image) {
  for (std::size_t i = 0; i + 1 < image.size(); i += 2)
    flash[word + i / 2] = static_cast<std::uint16_t>(image[i] | image[i + 1] << 8);
}

}  // namespace pendra::test
