#pragma once
// A session on a virtual writer, with a recording user interface.
#include <random>

#include <fmt/format.h>
#include <vector>

#include "RecordingUi.h"
#include "SimFixture.h"
#include "session/Session.h"
#include "rom/Header.h"

namespace pendra::test {

struct SessionRig : SimRig {
  explicit SessionRig(sim::CardConfig config, std::uint32_t nsPerAccess = 1000)
      : SimRig(config, 0x378, nsPerAccess), session(*port, ports, ui, options) {
    bus->InitWriter();
    bus->EndCycle();
  }
  Session& S() { return session; }

  RecordingUi ui;
  Options options;
  Session session;
};

// Varied bytes with a valid game header at the start.
inline std::vector<std::uint8_t> GameImage(std::size_t bytes, unsigned seed = 1) {
  std::vector<std::uint8_t> image(bytes);
  std::mt19937 rng(seed);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  if (bytes >= kHeaderBytes) {
    auto words = HeaderWords(image);
    SetHeaderByte(words, 0xA1, 'X');
    FixLogo(words);
    FixComplement(words);
    for (std::size_t i = 0; i < kHeaderWords; ++i) {
      image[2 * i] = static_cast<std::uint8_t>(words[i]);
      image[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
  }
  return image;
}

// The card's words from `start`, as bytes, for comparing with an image.
inline std::vector<std::uint8_t> CardBytes(const sim::VirtualCard& card, std::uint32_t start, std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint16_t w = card.flash[start + i / 2];
    out[i] = static_cast<std::uint8_t>(i % 2 ? w >> 8 : w);
  }
  return out;
}

}  // namespace pendra::test
