// The cost of the program's own port stack (TSmallPort, the bus operations,
// the backend call) per port access, against the virtual writer and against a
// backend that does nothing. On a real port each access takes about 1 µs, so
// the stack must stay far below that.
#include <benchmark/benchmark.h>

#include <memory>

#include "link/Bus.h"
#include "link/PortLog.h"
#include "link/SmallPort.h"
#include "sim/VirtualWriter.h"

namespace {
using namespace pendra;

class NullBackend final : public PortBackend {
 public:
  bool Open() override { return true; }
  void Close() override {}
  std::uint8_t Read(std::uint16_t) override { return 0; }
  void Write(std::uint16_t, std::uint8_t) override {}
};

std::unique_ptr<PortBackend> MakeBackend(int kind) {
  switch (kind) {
    case 0: return std::make_unique<NullBackend>();
    case 1: {
      sim::CardConfig c;
      c.sizeMbit = 16;
      return std::make_unique<sim::VirtualWriter>(sim::VirtualCard::Fresh(c), 0x378);
    }
    default: return std::make_unique<LoggingBackend>(std::make_unique<NullBackend>(), "/dev/null");
  }
}

const char* Name(int kind) { return kind == 0 ? "null backend" : kind == 1 ? "virtual writer" : "null + port log"; }

void BM_ReadGroup(benchmark::State& state) {
  PortSet ports;
  TSmallPort port(MakeBackend(static_cast<int>(state.range(0))));
  port.Open();
  CartBus bus(port, ports);
  std::uint32_t a = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bus.ReadAt(a++ & 0xFFFFF));
  state.SetItemsProcessed(state.iterations() * 32);  // port accesses
  state.SetLabel(Name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadGroup)->Arg(0)->Arg(1)->Arg(2);

void BM_WriteGroup(benchmark::State& state) {
  PortSet ports;
  TSmallPort port(MakeBackend(static_cast<int>(state.range(0))));
  port.Open();
  CartBus bus(port, ports);
  std::uint32_t a = 0;
  for (auto _ : state) {
    // A write to the controller's save page register: it reaches no flash chip.
    bus.SetAddress(0xB89481);
    bus.WriteWord(static_cast<std::uint16_t>(a++ & 3));
    bus.EndCycle();
  }
  state.SetItemsProcessed(state.iterations() * 30);
  state.SetLabel(Name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WriteGroup)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
