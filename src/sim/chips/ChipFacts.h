#pragma once
// Everything the virtual writer knows about the flash parts it can stand in
// for: codes, names, block layout and timings, one row per part. Values
// marked MODEL have no datasheet behind them; they are plausible engineering
// values kept here so they can be corrected in one place.
#include <cstdint>

namespace pendra::sim::chips {

constexpr std::uint64_t kMicro = 1000;
constexpr std::uint64_t kMilli = 1000 * kMicro;
constexpr std::uint64_t kSecond = 1000 * kMilli;

enum class CommandSet : std::uint8_t { IntelStyle, AmdStyle };

// Where the small blocks sit inside each region.
enum class BootSide : std::uint8_t { None, Top, Bottom };

enum class Locking : std::uint8_t {
  None,           // 0x60 is not a command at all
  ClearAll,       // J3: blocks unlocked at power-up, 60/D0 clears every lock bit
  PerBlockLocked  // ST M28W: every block locked at power-up, 60/D0 and 60/01 act on one block
};

// A region of regionWords words is cut into main blocks of mainWords and
// smallCount blocks of smallWords on the boot side. Larger cards repeat the
// region (a card built from several such chips); a smaller card holds the
// region's boot side at its own top or bottom. All sizes are powers of two.
struct Geometry {
  std::uint32_t regionWords;
  std::uint32_t mainWords;
  std::uint32_t smallWords;
  std::uint32_t smallCount;
  BootSide boot;
};

struct Timings {
  std::uint64_t wordProgramNs;
  std::uint64_t bufferProgramNs;  // one write-to-buffer program, any word count
  std::uint64_t pageProgramNs;    // one 128-word page
  std::uint64_t smallEraseNs;
  std::uint64_t mainEraseNs;
  std::uint64_t chipEraseNs;      // for chipEraseWords words; scaled with the card's size
  std::uint32_t chipEraseWords;
};

struct ChipFacts {
  std::uint8_t maker;
  std::uint8_t device;
  const char* name;
  CommandSet commands;
  Geometry geometry;
  Locking locking;
  bool writeBuffer;   // E8 write-to-buffer, 16 words
  bool pageProgram;   // 41 page program, 128 words
  bool chipEraseA7;   // A7/D0 erase of all unlocked blocks
  bool blockErase;    // 20/D0
  Timings timings;

  // Whole-chip erase time for a chip of the given size: a chip erase walks
  // every block, so it grows with the chip.
  std::uint64_t ChipEraseNs(std::uint32_t chipWords) const {
    if (timings.chipEraseWords == 0) return timings.chipEraseNs;
    return timings.chipEraseNs * chipWords / timings.chipEraseWords;
  }
};

constexpr std::uint32_t kMbitWords = 0x10000;

constexpr Geometry kJ3Blocks{64 * kMbitWords, 0x10000, 0, 0, BootSide::None};
constexpr Geometry kBootTop32{32 * kMbitWords, 0x8000, 0x1000, 8, BootSide::Top};
constexpr Geometry kBootBottom32{32 * kMbitWords, 0x8000, 0x1000, 8, BootSide::Bottom};
constexpr Geometry kToshibaSectors{64 * kMbitWords, 0x8000, 0x1000, 8, BootSide::Bottom};
// MODEL: the part behind 1C:20 is not known; its blocks only matter for the
// identifier offsets, as it has no block erase.
constexpr Geometry kMitsubishiBlocks{64 * kMbitWords, 0x10000, 0, 0, BootSide::None};

// J3: buffer 218 us per full buffer; word program 210 us (MODEL); block erase 1 s.
constexpr Timings kJ3Timings{210 * kMicro, 218 * kMicro, 0, 0, 1 * kSecond, 0, 0};
// B3: word 12 us, parameter 0.5 s, main 1 s (all MODEL).
constexpr Timings kB3Timings{12 * kMicro, 0, 0, 500 * kMilli, 1 * kSecond, 0, 0};
// M28W: word 10 us (datasheet); parameter 0.5 s, main 1 s (MODEL).
constexpr Timings kM28WTimings{10 * kMicro, 0, 0, 500 * kMilli, 1 * kSecond, 0, 0};
// TC58FVB641: word 10 us, sector 0.8 s; chip erase 60 s (MODEL). The codes name
// that 64 Mbit part, so a card of another size still erases in the part's time.
constexpr Timings kToshibaTimings{10 * kMicro, 0, 0, 800 * kMilli, 800 * kMilli, 60 * kSecond, 0};
// Mitsubishi: page 4 ms (M5M29-class); word program 10 us and chip erase 20 s (MODEL).
constexpr Timings kMitsubishiTimings{10 * kMicro, 0, 4 * kMilli, 0, 0, 20 * kSecond, 0};

constexpr ChipFacts kKnownChips[] = {
    {0x89, 0x16, "Intel 28F320J3 StrataFlash", CommandSet::IntelStyle, kJ3Blocks, Locking::ClearAll, true, false,
     false, true, kJ3Timings},
    {0x89, 0x17, "Intel 28F640J3 StrataFlash", CommandSet::IntelStyle, kJ3Blocks, Locking::ClearAll, true, false,
     false, true, kJ3Timings},
    {0x89, 0x18, "Intel 28F128J3 StrataFlash", CommandSet::IntelStyle, kJ3Blocks, Locking::ClearAll, true, false,
     false, true, kJ3Timings},
    {0x89, 0x96, "Intel 28F320B3 boot block (top)", CommandSet::IntelStyle, kBootTop32, Locking::None, false, false,
     false, true, kB3Timings},
    {0x89, 0x97, "Intel 28F320B3 boot block (bottom)", CommandSet::IntelStyle, kBootBottom32, Locking::None, false,
     false, false, true, kB3Timings},
    {0x20, 0xBA, "ST M28W320CT", CommandSet::IntelStyle, kBootTop32, Locking::PerBlockLocked, false, false, false,
     true, kM28WTimings},
    {0x20, 0xBB, "ST M28W320CB", CommandSet::IntelStyle, kBootBottom32, Locking::PerBlockLocked, false, false, false,
     true, kM28WTimings},
    {0x20, 0xBC, "ST M28W320BT", CommandSet::IntelStyle, kBootTop32, Locking::PerBlockLocked, false, false, false,
     true, kM28WTimings},
    {0x20, 0xBD, "ST M28W320BB", CommandSet::IntelStyle, kBootBottom32, Locking::PerBlockLocked, false, false, false,
     true, kM28WTimings},
    {0x98, 0x95, "Toshiba TC58FVB641", CommandSet::AmdStyle, kToshibaSectors, Locking::None, false, false, false,
     true, kToshibaTimings},
    {0x1C, 0x20, "Mitsubishi flash", CommandSet::IntelStyle, kMitsubishiBlocks, Locking::None, false, true, true,
     false, kMitsubishiTimings},
};

// Codes without a row: an Intel-style chip like the J3 without its write
// buffer, answering the identifier command with whatever codes it was given.
constexpr ChipFacts kGenericChip{0x00, 0x00, "unknown chip", CommandSet::IntelStyle, kJ3Blocks, Locking::ClearAll,
                                 false, false, false, true, kJ3Timings};

}  // namespace pendra::sim::chips
