// Programming a 32 Mbit image on the virtual writer, per chip family: port
// accesses per word, the virtual time (what a real port at 1 µs per access
// would take) and the CPU time of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "BenchRig.h"
#include "card/Download.h"
#include "rom/Header.h"
#include "session/Session.h"
#include "sim/VirtualWriter.h"

namespace {
using namespace pendra;

// 4 << 20 bytes is 4 MiB, which is 32 Mbit and matches sizeMbit = 32 below; that is 2,097,152
// words.
constexpr std::size_t kImageBytes = 4 << 20;

// Random bytes from seed 1, with the leading kHeaderWords words replaced by a header passed
// through FixLogo and FixComplement.
std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(kImageBytes);
  std::mt19937 rng(1);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint16_t> header(kHeaderWords);
  FixLogo(header);
  FixComplement(header);
  // Each header word goes in low byte first: word i becomes bytes 2i and 2i + 1.
  for (std::size_t i = 0; i < kHeaderWords; ++i) {
    image[2 * i] = static_cast<std::uint8_t>(header[i]);
    image[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
  }
  return image;
}

void Program32Mbit(benchmark::State& state, std::uint8_t maker, std::uint8_t device) {
  // static, so the 4 MiB image is built once and shared by every registered chip.
  static const auto image = Image();
  const auto path = std::filesystem::temp_directory_path() / ("pendra_bench_image_" + std::to_string(::getpid()) + ".gba");
  // Download takes file paths, so the image is written to a file named after the process id.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  double accesses = 0, virtualSeconds = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    sim::CardConfig c;
    c.maker = maker;
    c.device = device;
    c.sizeMbit = 32;
    bench::BenchRig rig(sim::VirtualCard::Fresh(c));
    auto* writer = rig.writer;
    Session& s = rig.s;
    state.ResumeTiming();
    ok = Download(s, {.files = {path.string()}}).outcome ==
         WriteOutcome::Written;
    // Nothing is subtracted here: the counts include the writer start-up that Download performs,
    // unlike the card benchmark.
    accesses = static_cast<double>(writer->Time().Accesses());
    virtualSeconds = static_cast<double>(writer->Time().NowNs()) / 1e9;
    // A spot check of one word: flash word 12345 must equal image bytes 24690 (2 × 12345) and
    // 24691, combined low byte first.
    ok = ok && writer->Violations().Empty() && writer->Card().flash[12345] == (image[24690] | image[24691] << 8);
  }
  std::filesystem::remove(path);
  state.counters["accesses_per_word"] = accesses / (kImageBytes / 2);
  state.counters["virtual_s"] = virtualSeconds;
  state.SetLabel(ok ? "ok" : "FAILED");
}
const bool kRegistered = [] {
  struct Chip {
    const char* name;
    std::uint8_t maker, device;
  };
  // One benchmark per chip family, with its maker and device codes; the name shows both codes in
  // hex.
  for (Chip c : {Chip{"IntelJ3_89:17", 0x89, 0x17}, Chip{"IntelB3_89:96", 0x89, 0x96}, Chip{"StM28w_20:BA", 0x20, 0xBA},
                 Chip{"Toshiba_98:95", 0x98, 0x95}, Chip{"Mitsubishi_1C:20", 0x1C, 0x20}})
    benchmark::RegisterBenchmark((std::string("Program32Mbit/") + c.name).c_str(), Program32Mbit, c.maker, c.device)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
