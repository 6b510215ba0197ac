/*
 * Drives the writer's wire protocol. Every operation is a run of LatchByte writes: a byte goes on
 * the data port and one of four latches is pulsed. Reads assemble a word from status-port nibbles.
 * A ROM access runs SetAddress or SetLowAddress, then WriteWord or ReadWord, then EndCycle;
 * ProbeCardSize uses ReadAt alone.
 */
#include "link/Bus.h"

namespace pendra {

void CartBus::InitWriter() {
  // A port without EPP registers (the one at 0x3BC) gets the same sequence
  // without the EPP writes: its base+3 and base+4 belong to the display adapter.
  const bool epp = ports_.HasEppRegisters();
  // A fixed start-up sequence that leaves the control port at 0; only the status and control
  // writes are made when there are no EPP registers.
  port_.WritePort(ports_.StatusPort, 1);
  port_.WritePort(ports_.ControlPort, 1);
  if (epp) port_.WritePort(ports_.EppAddressPort, 2);
  port_.WritePort(ports_.ControlPort, 1);
  if (epp) port_.WritePort(ports_.EppDataPort, 0);
  port_.WritePort(ports_.ControlPort, 1);
  if (epp) port_.WritePort(ports_.EppAddressPort, 2);
  port_.WritePort(ports_.ControlPort, 1);
  if (epp) port_.WritePort(ports_.EppDataPort, 0x80);
  port_.WritePort(ports_.ControlPort, 0);
}

void CartBus::SetAddress(std::uint32_t a) {
  // Example: 0x123456 latches 0x56 low, 0x34 middle and 0x12 high; then the control latch drives
  // the address and selects the ROM.
  LatchByte(latch::kLow, a & 0xFF);
  LatchByte(latch::kMiddle, (a >> 8) & 0xFF);
  LatchByte(latch::kHigh, (a >> 16) & 0xFF);
  LatchByte(latch::kControl, busctl::kAddressDriven);
  LatchByte(latch::kControl, busctl::kRomSelected);
}

void CartBus::SetLowAddress(std::uint32_t a) {
  // The high latch is left alone, so the high byte from the last SetAddress still applies; the
  // access must stay within that 65536-word stretch.
  LatchByte(latch::kLow, a & 0xFF);
  LatchByte(latch::kMiddle, (a >> 8) & 0xFF);
  LatchByte(latch::kControl, busctl::kAddressDriven);
  LatchByte(latch::kControl, busctl::kRomSelected);
}

void CartBus::WriteWord(std::uint16_t w) {
  LatchByte(latch::kLow, w & 0xFF);
  LatchByte(latch::kMiddle, w >> 8);
  LatchByte(latch::kControl, busctl::kRomWrite);
  LatchByte(latch::kControl, busctl::kRomSelected);
}

std::uint16_t CartBus::ReadWord() {
  LatchByte(latch::kControl, busctl::kRomRead);
  // Nibbles are read in the order 1, 0, 3, 2 and placed at bits 4, 0, 12 and 8: nibbles A, 5, 1, 2
  // give 0x12A5.
  std::uint16_t w = static_cast<std::uint16_t>(Nibble(1) << 4);
  w |= Nibble(0);
  w |= static_cast<std::uint16_t>(Nibble(3) << 12);
  w |= static_cast<std::uint16_t>(Nibble(2) << 8);
  LatchByte(latch::kControl, busctl::kRomReadDone);
  return w;
}

void CartBus::SetSaveAddress(std::uint16_t a) {
  LatchByte(latch::kLow, a & 0xFF);
  LatchByte(latch::kMiddle, a >> 8);
}

std::uint8_t CartBus::ReadSaveByte() {
  // This strobes the address that SetSaveAddress latched; selects 5 and 4 give the high and low
  // halves of the byte.
  LatchByte(latch::kControl, busctl::kSaveAddress);
  LatchByte(latch::kControl, busctl::kSaveRead);
  std::uint8_t v = static_cast<std::uint8_t>(Nibble(5) << 4);
  v |= Nibble(4);
  LatchByte(latch::kControl, busctl::kIdle);
  return v;
}

void CartBus::WriteSaveByte(std::uint8_t v) {
  LatchByte(latch::kHigh, v);
  LatchByte(latch::kControl, busctl::kSaveWrite);
  LatchByte(latch::kControl, busctl::kSaveWriteDone);
  LatchByte(latch::kControl, busctl::kIdle);
}

void CartBus::WriteCardRegister(std::uint32_t reg, std::uint16_t value) {
  CommandWrite(kControllerKeyAddress, kControllerKey);
  CommandWrite(reg, value);
}

void CartBus::SetShortWeMode(bool shortWeOption) {
  if (shortWeOption) WriteCardRegister(kShortWeRegister, kShortWeValue);
}

int CartBus::ProbeCardSize() {
  // Presence: an empty slot echoes each address, an unavailable port reads 0.
  std::uint16_t andAcc = 0x00FF, orAcc = 0;
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint16_t w = ReadAt(n);
    andAcc &= w;
    orAcc |= w;
    // A word equal to its own address resets both accumulators, so only the words after the last
    // echo count; an echo at 255 means no card.
    if (w == n) {
      andAcc = 0x00FF;
      orAcc = 0;
    }
  }
  // An andAcc still at 0x00FF means every counted word had its low byte all ones; an orAcc of 0
  // means every counted word was zero.
  if (andAcc == 0x00FF || orAcc == 0) return -1;

  // A card of s M words mirrors itself at offset s M: look for that repetition
  // (or for long runs of blank or self-addressed words that cannot tell).
  for (std::uint32_t s : {1u, 2u, 4u, 8u, 16u}) {
    // Offsets are counted in words: s = 4 gives 0x400000, and a match returns s * 16, which is 64
    // Mbit.
    const std::uint32_t offset = s << 20;
    unsigned zeroA = 0, ffA = 0, zeroB = 0, ffB = 0, selfB = 0, selfB2 = 0, same = 0;
    for (std::uint32_t i = 0; i < 255 && same < 64; ++i) {
      std::uint16_t c = ReadAt(i);
      std::uint16_t d = ReadAt(i + offset);
      if (d == i) ++selfB;
      std::uint16_t e = ReadAt(i + 0x4000);
      std::uint16_t f = ReadAt(i + offset + 0x4000);
      if (f == i + 0x4000) selfB2 = selfB + 1;
      if (c == 0) ++zeroA;
      else if (c == 0x00FF) ++ffA;
      if (d == 0) ++zeroB;
      else if (d == 0x00FF) ++ffB;
      if (c == d && f == e) ++same;
    }
    // Sizes are tried smallest first, so a card that reads blank at both places answers 16.
    if ((zeroA >= 64 && zeroB >= 64) || (ffA >= 64 && ffB >= 64) || (selfB >= 64 && selfB2 >= 64) || same >= 64)
      return static_cast<int>(s * 16);
  }
  return -1;
}

}  // namespace pendra
