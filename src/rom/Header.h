#pragma once
// The 192-byte game header at the start of every image. The routines work on
// the image's first 96 words as they lie in the file or on the card (word i
// holds byte 2i low, byte 2i+1 high) and take header byte offsets, so a word
// buffer read from the card can be checked and repaired in place before it is
// programmed. Every routine expects at least kHeaderWords words.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/UserIo.h"

namespace pendra {

inline constexpr std::size_t kHeaderBytes = 192;
inline constexpr std::size_t kHeaderWords = kHeaderBytes / 2;

// Byte offsets of the header fields.
namespace hdr {
inline constexpr std::size_t kLogo = 0x04;
inline constexpr std::size_t kLogoSize = 156;
inline constexpr std::size_t kTitle = 0xA0;
inline constexpr std::size_t kTitleSize = 12;
inline constexpr std::size_t kGameCode = 0xAC;
inline constexpr std::size_t kGameCodeSize = 4;
inline constexpr std::size_t kMakerCode = 0xB0;
inline constexpr std::size_t kMakerCodeSize = 2;
inline constexpr std::size_t kFixedValue = 0xB2;
inline constexpr std::size_t kMainUnitCode = 0xB3;
inline constexpr std::size_t kDeviceType = 0xB4;
inline constexpr std::size_t kSoftwareVersion = 0xBC;
inline constexpr std::size_t kComplement = 0xBD;

inline constexpr std::uint8_t kFixedValueByte = 0x96;
}  // namespace hdr

// The standard logo for bytes 0x04-0x9F.
extern const std::array<std::uint8_t, hdr::kLogoSize> LogoReference;
// Header bytes 0x04-0xBF of a nameless image: the logo, "NONAME      ", "GBAP",
// maker code 0, 0x96 and zeros (complement included). Entry k is header byte 4 + k.
extern const std::array<std::uint8_t, kHeaderBytes - hdr::kLogo> ReferenceHeader;

std::uint8_t HeaderByte(std::span<const std::uint16_t> header, std::size_t offset);
void SetHeaderByte(std::span<std::uint16_t> header, std::size_t offset, std::uint8_t value);

// Always 12 characters; zero bytes stay in the string as NULs.
std::string GetHeaderName(std::span<const std::uint16_t> header);
// Game code then maker code; always 6 characters, NULs kept.
std::string GetHeaderInfo(std::span<const std::uint16_t> header);

bool CheckLogo(std::span<const std::uint16_t> header);
// Rewrites bytes 0x04-0xBF from ReferenceHeader, keeping the title unless its
// second character is zero. Leaves the complement byte 0.
void FixLogo(std::span<std::uint16_t> header);

// The complement that belongs to bytes 0xA0-0xBC.
std::uint8_t ComputeComplement(std::span<const std::uint16_t> header);
bool CheckComplement(std::span<const std::uint16_t> header);
void FixComplement(std::span<std::uint16_t> header);

// The header words of an image's first bytes (at least kHeaderBytes of them).
std::array<std::uint16_t, kHeaderWords> HeaderWords(std::span<const std::uint8_t> bytes);

// Whether CheckHeader would ask about the complement, once any logo repair is done.
bool CheckHeaderWouldAsk(std::span<const std::uint16_t> header);

// The interactive step before an image's first block is programmed: repairs a
// broken logo and tells the user, then offers to fix a wrong complement.
void CheckHeader(std::span<std::uint16_t> header, UserIo& ui);

// Header text made safe for a terminal: control characters, bytes past
// ASCII, backslashes and quotes as \xNN (header strings are whatever bytes
// the image holds).
std::string Printable(std::string_view text);

// The lines a "describe" command prints for a file whose first bytes are given.
std::vector<std::string> DescribeHeader(std::span<const std::uint8_t> bytes);

}  // namespace pendra
