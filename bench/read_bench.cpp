// Reading a card back on the virtual writer, per-word reads against fast
// (run) reads: the upload into a file and the verification against it. Port
// accesses per word, the virtual time (what a real port at 1 µs per access
// would take), the CPU time of the run, and how far the process's peak
// resident memory rose during it (which must not grow with the card).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "BenchRig.h"
#include "card/ReadBack.h"
#include "rom/CardReader.h"
#include "session/Session.h"
#include "sim/VirtualWriter.h"

namespace {
using namespace pendra;

// A /proc/self/status field in KiB (Linux).
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::char_traits<char>::length(field)));
  return -1;
}

// Starts a new peak-memory window: the peak drops back to what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

enum class Job { Upload, Verify };

void ReadBack(benchmark::State& state, Job job, unsigned mbit, ReadMode mode) {
  const auto dir = std::filesystem::temp_directory_path() / ("pendra_read_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "card.gba").string();
  double accesses = 0, virtualSeconds = 0, words = 0, peakGrowth = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    sim::CardConfig c;
    c.sizeMbit = mbit;
    sim::VirtualCard card = sim::VirtualCard::Fresh(c);
    std::mt19937 rng(mbit);
    for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());
    std::vector<std::uint16_t> expected;
    if (job == Job::Upload) expected = card.flash;
    bench::BenchRig rig(std::move(card));
    auto* writer = rig.writer;
    Session& s = rig.s;
    const std::int64_t bytes = mbit * kBytesPerMbit;
    if (job == Job::Verify) ok = ReadCardToFile(s, file, bytes, ReadMode::Fast) == TransferOutcome::Done;
    const std::uint64_t before = writer->Time().Accesses(), startNs = writer->Time().NowNs();
    ResetPeak();
    const long baseKiB = StatusKiB("VmRSS:");
    state.ResumeTiming();
    if (job == Job::Upload) {
      const UploadResult r = UploadCard(s, {.path = file, .sizeMbit = static_cast<int>(mbit), .mode = mode});
      ok = ok && r.outcome == UploadOutcome::Uploaded;
    } else {
      const VerifyResult r = VerifyImageFile(s, file, bytes, mode);
      ok = ok && r.outcome == TransferOutcome::Done && r.mismatches == 0;
    }
    state.PauseTiming();
    peakGrowth = static_cast<double>(StatusKiB("VmHWM:") - baseKiB);
    accesses = static_cast<double>(writer->Time().Accesses() - before);
    virtualSeconds = static_cast<double>(writer->Time().NowNs() - startNs) / 1e9;
    words = static_cast<double>(bytes / 2);
    if (job == Job::Upload) {
      // The file holds the card, word for word.
      std::ifstream in(file, std::ios::binary);
      std::vector<std::uint16_t> got(expected.size());
      in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size() * 2));
      ok = ok && got == expected;
    }
    ok = ok && writer->Violations().Empty();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.counters["accesses_per_word"] = accesses / words;
  state.counters["virtual_s"] = virtualSeconds;
  state.counters["peak_rss_growth_KiB"] = peakGrowth;
  state.SetLabel(ok ? "ok" : "FAILED");
}

const bool kRegistered = [] {
  for (unsigned mbit : {16u, 128u})
    for (Job job : {Job::Upload, Job::Verify})
      for (ReadMode mode : {ReadMode::PerWord, ReadMode::Fast}) {
        const std::string name = std::string(job == Job::Upload ? "Upload" : "Verify") + std::to_string(mbit) +
                                 "Mbit/" + (mode == ReadMode::Fast ? "FastRead" : "PerWord");
        benchmark::RegisterBenchmark(name.c_str(), ReadBack, job, mbit, mode)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace
