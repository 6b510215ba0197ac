#pragma once
// Printing what the card and the image files hold: their header texts are
// whatever bytes they carry, so they are made safe before they reach a
// terminal or a JSON document.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <string_view>

#include "rom/Header.h"

namespace pendra::cli {

// Header bytes as JSON text: each byte is the character of its value, so no
// byte is lost and the document stays valid UTF-8.
inline std::string JsonText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

inline void PrintJson(const nlohmann::json& document) { std::cout << document.dump(2) << '\n' << std::flush; }

}  // namespace pendra::cli
