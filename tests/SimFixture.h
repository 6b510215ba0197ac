/*
 * Builds a rig that puts a simulated writer and card behind the program's own port and bus, so
 * tests drive the real bus code against the simulation. The first two constructors delegate down
 * to the one taking a writer: a config becomes a fresh card, and a card becomes a writer at the
 * given base. The rig keeps a raw pointer to the writer for inspection while the port owns it.
 */
#pragma once
// A virtual writer with a card, behind the program's own port and bus.
#include <gtest/gtest.h>

#include <memory>

#include "link/Bus.h"
#include "link/SmallPort.h"
#include "sim/VirtualWriter.h"

namespace pendra::test {

struct SimRig {
  explicit SimRig(sim::CardConfig config = {}, std::uint16_t base = 0x378, std::uint32_t nsPerAccess = 1000)
      : SimRig(sim::VirtualCard::Fresh(config), base, nsPerAccess) {}
  SimRig(sim::VirtualCard card, std::uint16_t base, std::uint32_t nsPerAccess = 1000)
      : SimRig(std::make_unique<sim::VirtualWriter>(std::move(card), base, std::nullopt, nsPerAccess), base) {}
  // Around a given writer, e.g. one on a card directory.
  SimRig(std::unique_ptr<sim::VirtualWriter> w, std::uint16_t base) : ports(PortSet::FromBase(base)) {
    // The raw pointer is taken before the writer is moved into the port below, after which w is
    // empty.
    writer = w.get();
    port = std::make_unique<TSmallPort>(std::move(w));
    port->Open();
    // The bus is built on the opened port and on ports, which the member initializer set before
    // this body runs.
    bus = std::make_unique<CartBus>(*port, ports);
  }
  sim::VirtualCard& Card() { return writer->Card(); }
  std::uint64_t Accesses() const { return writer->Time().Accesses(); }
  ::testing::AssertionResult NoViolations() const {
    // Returning an AssertionResult lets EXPECT_TRUE print the writer's violation description when
    // the check fails.
    if (writer->Violations().Empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << writer->Violations().Describe();
  }

  PortSet ports;
  sim::VirtualWriter* writer = nullptr;
  std::unique_ptr<TSmallPort> port;
  std::unique_ptr<CartBus> bus;
};

// Only size, maker and device are set; every other field keeps CardConfig's default.
inline sim::CardConfig CardOf(unsigned mbit, std::uint8_t maker = 0x89, std::uint8_t device = 0x17) {
  sim::CardConfig c;
  c.sizeMbit = mbit;
  c.maker = maker;
  c.device = device;
  return c;
}

}  // namespace pendra::test
