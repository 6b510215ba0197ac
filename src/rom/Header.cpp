/*
 * Reads, checks and repairs a game header held as 16-bit little-endian words, with HeaderByte and
 * SetHeaderByte mapping byte offsets onto words. The logo check compares against a fixed table,
 * and the complement check against a computed sum. FixLogo rewrites everything from the logo on
 * from a reference image built at compile time. CheckHeader runs that repair before the complement
 * question, because the rewrite changes bytes the complement covers. DescribeHeader and
 * CheckHeaderWouldAsk report what CheckHeader would find without changing the header or asking the
 * user.
 */
#include "rom/Header.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <string_view>

#include "session/Texts.h"

namespace pendra {

namespace {

constexpr std::array<std::uint8_t, hdr::kLogoSize> kLogo = {
    0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21, 0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD,
    0x11, 0x24, 0x8B, 0x98, 0xC0, 0x81, 0x7F, 0x21, 0xA3, 0x52, 0xBE, 0x19, 0x93, 0x09, 0xCE, 0x20,
    0x10, 0x46, 0x4A, 0x4A, 0xF8, 0x27, 0x31, 0xEC, 0x58, 0xC7, 0xE8, 0x33, 0x82, 0xE3, 0xCE, 0xBF,
    0x85, 0xF4, 0xDF, 0x94, 0xCE, 0x4B, 0x09, 0xC1, 0x94, 0x56, 0x8A, 0xC0, 0x13, 0x72, 0xA7, 0xFC,
    0x9F, 0x84, 0x4D, 0x73, 0xA3, 0xCA, 0x9A, 0x61, 0x58, 0x97, 0xA3, 0x27, 0xFC, 0x03, 0x98, 0x76,
    0x23, 0x1D, 0xC7, 0x61, 0x03, 0x04, 0xAE, 0x56, 0xBF, 0x38, 0x84, 0x00, 0x40, 0xA7, 0x0E, 0xFD,
    0xFF, 0x52, 0xFE, 0x03, 0x6F, 0x95, 0x30, 0xF1, 0x97, 0xFB, 0xC0, 0x85, 0x60, 0xD6, 0x80, 0x25,
    0xA9, 0x63, 0xBE, 0x03, 0x01, 0x4E, 0x38, 0xE2, 0xF9, 0xA2, 0x34, 0xFF, 0xBB, 0x3E, 0x03, 0x44,
    0x78, 0x00, 0x90, 0xCB, 0x88, 0x11, 0x3A, 0x94, 0x65, 0xC0, 0x7C, 0x63, 0x87, 0xF0, 0x3C, 0xAF,
    0xD6, 0x25, 0xE4, 0x8B, 0x38, 0x0A, 0xAC, 0x72, 0x21, 0xD4, 0xF8, 0x07,
};

// The table starts at the logo's offset, so at() subtracts it; any byte not set here stays zero.
constexpr std::array<std::uint8_t, kHeaderBytes - hdr::kLogo> MakeReferenceHeader() {
  std::array<std::uint8_t, kHeaderBytes - hdr::kLogo> table{};
  auto at = [&table](std::size_t offset) -> std::uint8_t& { return table[offset - hdr::kLogo]; };
  for (std::size_t i = 0; i < hdr::kLogoSize; ++i) at(hdr::kLogo + i) = kLogo[i];
  constexpr std::string_view kTitle = "NONAME      ";
  constexpr std::string_view kGameCode = "GBAP";
  for (std::size_t i = 0; i < kTitle.size(); ++i) at(hdr::kTitle + i) = static_cast<std::uint8_t>(kTitle[i]);
  for (std::size_t i = 0; i < kGameCode.size(); ++i)
    at(hdr::kGameCode + i) = static_cast<std::uint8_t>(kGameCode[i]);
  at(hdr::kFixedValue) = hdr::kFixedValueByte;
  return table;
}

// The complement makes 0x19 plus the sum of bytes 0xA0-0xBD vanish modulo 256.
constexpr std::uint8_t kComplementBase = 0xE7;
constexpr std::size_t kComplementFirst = hdr::kTitle;
constexpr std::size_t kComplementLast = hdr::kSoftwareVersion;

// The user's usual answer is to have the header put right.
constexpr Answer kFixComplementDefault = Answer::Yes;

// Copies raw bytes, NULs included, so the caller decides where a string ends.
std::string HeaderChars(std::span<const std::uint16_t> header, std::size_t offset, std::size_t count) {
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>(HeaderByte(header, offset + i));
  return s;
}

}  // namespace

std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // Control bytes, bytes from 0x7F up, backslash and quote become \xNN escapes, so a title with
    // NULs or other odd bytes still shows unambiguously on one log line.
    if (u < 0x20 || u >= 0x7F || c == '\\' || c == '"')
      out += fmt::format("\\x{:02X}", u);
    else
      out += c;
  }
  return out;
}

const std::array<std::uint8_t, hdr::kLogoSize> LogoReference = kLogo;
const std::array<std::uint8_t, kHeaderBytes - hdr::kLogo> ReferenceHeader = MakeReferenceHeader();

std::uint8_t HeaderByte(std::span<const std::uint16_t> header, std::size_t offset) {
  assert(offset / 2 < header.size());
  std::uint16_t w = header[offset / 2];
  // Even offsets are a word's low byte and odd ones its high byte: offset 0xA1 is the high byte of
  // word 0x50.
  return static_cast<std::uint8_t>(offset % 2 == 0 ? w & 0xFF : w >> 8);
}

void SetHeaderByte(std::span<std::uint16_t> header, std::size_t offset, std::uint8_t value) {
  assert(offset / 2 < header.size());
  std::uint16_t& w = header[offset / 2];
  if (offset % 2 == 0)
    w = static_cast<std::uint16_t>((w & 0xFF00) | value);
  else
    w = static_cast<std::uint16_t>((w & 0x00FF) | (value << 8));
}

std::string GetHeaderName(std::span<const std::uint16_t> header) {
  return HeaderChars(header, hdr::kTitle, hdr::kTitleSize);
}

std::string GetHeaderInfo(std::span<const std::uint16_t> header) {
  return HeaderChars(header, hdr::kGameCode, hdr::kGameCodeSize + hdr::kMakerCodeSize);
}

bool CheckLogo(std::span<const std::uint16_t> header) {
  for (std::size_t i = 0; i < hdr::kLogoSize; ++i)
    if (HeaderByte(header, hdr::kLogo + i) != LogoReference[i]) return false;
  return true;
}

void FixLogo(std::span<std::uint16_t> header) {
  // A title whose second character is zero is taken for no title at all.
  bool keepTitle = HeaderByte(header, hdr::kTitle + 1) != 0;
  // Every byte from the logo to the end of the header is replaced, the game code and complement
  // among them, except the title when it is kept.
  for (std::size_t offset = hdr::kLogo; offset < kHeaderBytes; ++offset) {
    if (keepTitle && offset >= hdr::kTitle && offset < hdr::kTitle + hdr::kTitleSize) continue;
    SetHeaderByte(header, offset, ReferenceHeader[offset - hdr::kLogo]);
  }
}

std::uint8_t ComputeComplement(std::span<const std::uint16_t> header) {
  unsigned sum = 0;
  // The sum may pass 255, and only its low byte matters. With the bytes summing to 0x1F4, the
  // result is 0xE7 minus 0xF4 modulo 256, which is 0xF3; then 0x19 + 0x1F4 + 0xF3 = 0x300, which
  // leaves zero.
  for (std::size_t offset = kComplementFirst; offset <= kComplementLast; ++offset) sum += HeaderByte(header, offset);
  return static_cast<std::uint8_t>(kComplementBase - sum);
}

bool CheckComplement(std::span<const std::uint16_t> header) {
  return HeaderByte(header, hdr::kComplement) == ComputeComplement(header);
}

void FixComplement(std::span<std::uint16_t> header) {
  std::uint8_t want = ComputeComplement(header);
  if (HeaderByte(header, hdr::kComplement) != want) SetHeaderByte(header, hdr::kComplement, want);
}

std::array<std::uint16_t, kHeaderWords> HeaderWords(std::span<const std::uint8_t> bytes) {
  std::array<std::uint16_t, kHeaderWords> words{};
  // Reads two bytes per word, low byte first, for all kHeaderWords words, so the span must hold
  // that many bytes. ScanGameFile pads a short first piece with zeros, and DescribeHeader refuses
  // shorter input.
  for (std::size_t i = 0; i < kHeaderWords; ++i)
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return words;
}

bool CheckHeaderWouldAsk(std::span<const std::uint16_t> header) {
  std::array<std::uint16_t, kHeaderWords> copy{};
  // Works on a copy, so the logo repair it imitates neither changes the caller's header nor shows
  // a box. The result says whether the complement question would come up.
  std::copy_n(header.begin(), kHeaderWords, copy.begin());
  if (!CheckLogo(copy)) FixLogo(copy);
  return !CheckComplement(copy);
}

void CheckHeader(std::span<std::uint16_t> header, UserIo& ui) {
  // The logo repair comes first and needs no question; the complement is then judged on the
  // repaired bytes.
  if (!CheckLogo(header)) {
    FixLogo(header);
    ui.InfoBox(text::kLogoErrorFixed, text::kInformationTitle);
  }
  if (!CheckComplement(header)) {
    Answer a = ui.Ask(text::kComplementFixQuestion, text::kConfirmTitle, BoxIcon::Question, kFixComplementDefault);
    // Any answer but Yes leaves the complement as it was.
    if (a == Answer::Yes) FixComplement(header);
  }
}

std::vector<std::string> DescribeHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) return {fmt::format(text::kHeaderTooShort, bytes.size(), kHeaderBytes)};

  const auto words = HeaderWords(bytes);

  std::string name = GetHeaderName(words);
  std::string info = GetHeaderInfo(words);
  // Shows the title up to its first NUL. The min keeps the whole string when there is no NUL,
  // since find then returns npos.
  std::string_view shownName(name.data(), std::min(name.find('\0'), name.size()));
  std::uint8_t stored = HeaderByte(words, hdr::kComplement);
  std::uint8_t computed = ComputeComplement(words);

  std::vector<std::string> lines;
  lines.push_back(fmt::format(text::kHeaderTitle, Printable(shownName)));
  // This line shows every title byte, escaped, so whatever lies past a NUL is visible too.
  lines.push_back(fmt::format(text::kHeaderTitleBytes, Printable(name)));
  lines.push_back(fmt::format(text::kHeaderGameCode, Printable(info.substr(0, hdr::kGameCodeSize))));
  lines.push_back(fmt::format(text::kHeaderMakerCode, Printable(info.substr(hdr::kGameCodeSize))));
  lines.push_back(CheckLogo(words) ? text::kHeaderLogoOk : text::kHeaderLogoBroken);
  lines.push_back(stored == computed ? fmt::format(text::kHeaderComplementOk, stored)
                                     : fmt::format(text::kHeaderComplementBroken, stored, computed));
  return lines;
}

}  // namespace pendra
