// Save memory transfers and the card poll on a 128 Mbit virtual card: port
// accesses per byte (or per poll), the virtual time (what a real port at 1 µs
// per access would take) and the CPU time of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "BenchRig.h"
#include "card/CardPoll.h"
#include "card/SaveTransfer.h"
#include "session/Session.h"
#include "sim/VirtualWriter.h"

namespace {
using namespace pendra;

// The four save-memory transfers and the single card poll that the benchmarks measure.
enum class Job { SramBackup, SramRestore, FlashBackup, FlashRestore, Poll };

// Each iteration builds a fresh 128 Mbit card filled from a fixed seed, so every run sees the same
// contents. Building the rig and reading the counters are kept out of the timed region, which
// leaves only the transfer or poll in the CPU time. The counters keep the last iteration's values;
// with Iterations(1) that is the only one.
void Card(benchmark::State& state, Job job) {
  const bool flash = job == Job::FlashBackup || job == Job::FlashRestore;
  const auto dir = std::filesystem::temp_directory_path() / ("pendra_card_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "card.sav").string();
  // units starts at 1, so the poll's counter is divided by one and gives accesses per poll.
  double accesses = 0, virtualSeconds = 0, units = 1;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    sim::CardConfig c;
    c.sizeMbit = 128;
    c.save = flash ? sim::SaveKind::Flash : sim::SaveKind::Sram;
    sim::VirtualCard card = sim::VirtualCard::Fresh(c);
    std::mt19937 rng(7);
    for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());
    bench::BenchRig rig(std::move(card));
    auto* writer = rig.writer;
    Session& s = rig.s;
    s.bus.InitWriter();
    s.bus.EndCycle();
    SaverSetting setting;
    // SRAM cards use the battery-backed saver setting; flash cards do not.
    setting.batterySaver = !flash;
    SaveImage image;
    if (job == Job::SramRestore || job == Job::FlashRestore) {
      image.path = file;
      // A restore needs the image of a whole save window, filled with bytes from the same
      // generator, continuing after the card fill.
      image.bytes.assign(kSaveWindowBytes, 0);
      for (auto& b : image.bytes) b = static_cast<std::uint8_t>(rng());
    }
    // The writer's counters have run since the rig was built; subtracting these leaves out the
    // writer start-up above.
    const std::uint64_t before = writer->Time().Accesses();
    const std::uint64_t startNs = writer->Time().NowNs();
    state.ResumeTiming();
    switch (job) {
      case Job::SramBackup:
      // setting.size is read only after the call has returned, so the per-byte figure uses
      // whatever size the setting holds at that point.
      case Job::FlashBackup: ok = BackupSaveMemory(s, setting, file) == SaveOutcome::Done; units = setting.size; break;
      case Job::SramRestore:
      case Job::FlashRestore: ok = RestoreSaveMemory(s, setting, image) == SaveOutcome::Done; units = image.bytes.size(); break;
      case Job::Poll: {
        bool first = true;
        // first = true makes this the first poll, the one that brings the writer up. The poll
        // counts as working when it produced a chip line.
        ok = PollCard(s, first).chipLine.size() > 0;
        break;
      }
    }
    state.PauseTiming();
    accesses = static_cast<double>(writer->Time().Accesses() - before);
    virtualSeconds = static_cast<double>(writer->Time().NowNs() - startNs) / 1e9;
    // Any violation the virtual writer recorded labels the run FAILED, even when the operation
    // reported Done.
    ok = ok && writer->Violations().Empty();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.counters[job == Job::Poll ? "accesses_per_poll" : "accesses_per_byte"] = accesses / units;
  state.counters["virtual_s"] = virtualSeconds;
  state.SetLabel(ok ? "ok" : "FAILED");
}

// Registers one benchmark per entry during static initialisation, named Card/<name>, run once and
// reported in milliseconds.
const bool kRegistered = [] {
  struct Entry {
    const char* name;
    Job job;
  };
  for (Entry e : {Entry{"SramBackup64K", Job::SramBackup}, Entry{"SramRestore64K", Job::SramRestore},
                  Entry{"FlashBackup64K", Job::FlashBackup}, Entry{"FlashRestore64K", Job::FlashRestore},
                  Entry{"CardPoll128Mbit", Job::Poll}})
    benchmark::RegisterBenchmark((std::string("Card/") + e.name).c_str(), Card, e.job)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
