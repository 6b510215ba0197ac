#pragma once
#include <cstdint>

#include "link/PortSet.h"
#include "link/SmallPort.h"

namespace pendra {

// Bus-control byte values; strobes and selects are active low. The writer
// decodes them bit by bit, these are the only combinations the program uses.
namespace busctl {
inline constexpr std::uint8_t kIdle = 0xC7;
inline constexpr std::uint8_t kAddressDriven = 0xF7;
inline constexpr std::uint8_t kRomSelected = 0xF3;
inline constexpr std::uint8_t kRomWrite = 0xF2;
inline constexpr std::uint8_t kRomRead = 0xC1;
inline constexpr std::uint8_t kRomReadDone = 0xC3;
inline constexpr std::uint8_t kSaveAddress = 0x57;
inline constexpr std::uint8_t kSaveRead = 0x55;
inline constexpr std::uint8_t kSaveWrite = 0x76;
inline constexpr std::uint8_t kSaveWriteDone = 0x77;
}  // namespace busctl

// Latch selects, from the two low control bits.
namespace latch {
inline constexpr std::uint8_t kLow = 0;
inline constexpr std::uint8_t kMiddle = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kHigh = 3;
}  // namespace latch

// The card controller's registers, reached by a key write before each access.
inline constexpr std::uint32_t kControllerKeyAddress = 0xC35A81;
inline constexpr std::uint16_t kControllerKey = 0x6B1E;
// The first digit of this address is lost in the only record we have of it; the
// controller decodes the register from its low 20 bits, so the digit is moot.
inline constexpr std::uint32_t kShortWeRegister = 0xE24992;
inline constexpr std::uint16_t kShortWeValue = 0x2758;
inline constexpr std::uint32_t kSavePageRegister = 0xB89481;

inline constexpr std::int64_t kBytesPerMbit = 1 << 17;

// The writer's wire protocol over one port. Every operation is a fixed
// sequence of port accesses; there are no delays and no acknowledgements.
class CartBus {
 public:
  CartBus(TSmallPort& port, const PortSet& ports) : port_(port), ports_(ports) {}

  void InitWriter();
  void EndCycle() { LatchByte(latch::kControl, busctl::kIdle); }
  void SetAddress(std::uint32_t a);
  void SetLowAddress(std::uint32_t a);
  void WriteWord(std::uint16_t w);
  std::uint16_t ReadWord();
  void SetSaveAddress(std::uint16_t a);
  std::uint8_t ReadSaveByte();
  void WriteSaveByte(std::uint8_t v);
  void WriteCardRegister(std::uint32_t reg, std::uint16_t value);
  // Sends the short-WE register write only when the "S" option is on.
  void SetShortWeMode(bool shortWeOption);
  void SelectSavePage(std::uint8_t page) { WriteCardRegister(kSavePageRegister, page); }

  // Groups used throughout the flash code: a command write and a status read,
  // each in its own selected group.
  void CommandWrite(std::uint32_t a, std::uint16_t w) {
    SetAddress(a);
    WriteWord(w);
    EndCycle();
  }
  std::uint16_t ReadAt(std::uint32_t a) {
    SetAddress(a);
    std::uint16_t w = ReadWord();
    EndCycle();
    return w;
  }

  // Size in megabits (16..256), or -1 when no card answers; a megabit of the
  // card is kBytesPerMbit bytes.
  int ProbeCardSize();

  TSmallPort& Port() { return port_; }
  PortClock& Clock() { return port_.Clock(); }

 private:
  void LatchByte(std::uint8_t select, std::uint8_t v) {
    port_.WritePort(ports_.DataPort, v);
    port_.WritePort(ports_.ControlPort, static_cast<std::uint8_t>(0x08 + select));
    port_.WritePort(ports_.ControlPort, static_cast<std::uint8_t>(0x0C + select));
  }
  std::uint8_t Nibble(std::uint8_t which) {
    port_.WritePort(ports_.DataPort, which);
    return static_cast<std::uint8_t>((port_.ReadPort(ports_.StatusPort) >> 3) & 0x0F);
  }

  TSmallPort& port_;
  const PortSet& ports_;
};

}  // namespace pendra
