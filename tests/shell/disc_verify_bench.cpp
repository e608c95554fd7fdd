// Hashes the same 1 GiB file with VerifyDiscImage, sha1sum and openssl sha1
// and prints the speed ratios. Built, not run by ctest:
//   build/tests/disc_verify_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "child_process.h"
#include "disc_verify.h"
#include "iso_image.h"
#include "sha1.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavo::platform::DiscProblem;

constexpr std::uint64_t kFileBytes = 1ull << 30;

// Member order matters: file is built from dir, so dir has to be declared first.
struct Fixture {
  tavo::test::TempDir dir{"corvanel-bench"};
  fs::path file = dir / "image.iso";
  Fixture() {
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint32_t> block(1 << 20);
    // A fixed seed gives the same bytes, and so the same digest, on every run. The block is 2^20
    // words, or 4 MiB, so 256 writes make up the file.
    std::mt19937 rng(1);
    for (std::uint64_t done = 0; done < kFileBytes; done += block.size() * 4) {
      for (auto& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
    }
  }
};

// Built on the first call and shared afterwards. main calls it before the benchmarks start, which
// keeps the writing of the file out of them.
Fixture& Data() {
  static Fixture f;
  return f;
}

std::map<std::string, double> g_best_seconds;
std::map<std::string, std::string> g_digests;

// Runs fn once per iteration and reports its wall time by hand, so a benchmark using this must be
// registered with UseManualTime. The best time and the last digest are kept by name for main's
// summary.
template <typename Fn>
void Timed(benchmark::State& state, const std::string& name, Fn&& fn) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string digest = fn();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    auto& best = g_best_seconds[name];
    // A new map entry starts at 0, which stands for no time yet. Runs of 1.5, 1.2 and 1.4 s leave
    // 1.2.
    best = best == 0 ? s : std::min(best, s);
    g_digests[name] = digest;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_VerifyDiscImage(benchmark::State& state) {
  Fixture& f = Data();
  auto image = tavo::platform::MakeIsoImage();
  image->Open(f.file);
  Timed(state, "VerifyDiscImage", [&] {
    // Forced, because the first pass writes the cache and later iterations would otherwise return
    // the stored digest without hashing.
    auto r = tavo::platform::VerifyDiscImage(*image, f.dir / "iso_cache.json", true, nullptr, nullptr);
    return r.sha1;
  });
}

std::string External(const std::vector<std::string>& argv) {
  tavo::test::ChildResult r = tavo::test::RunProgram(argv, {}, 600);
  // "SHA1(path)= digest" (openssl) or "digest  path" (sha1sum).
  std::size_t eq = r.output.find("= ");
  // Skips the two characters of the separator, then takes the 40 hex digits of a SHA-1.
  return eq != std::string::npos ? r.output.substr(eq + 2, 40) : r.output.substr(0, 40);
}

void BM_Sha1sum(benchmark::State& state) {
  Fixture& f = Data();
  // The measured time includes starting the process and collecting its output.
  Timed(state, "sha1sum", [&] { return External({"/usr/bin/sha1sum", f.file.string()}); });
}

void BM_OpensslSha1(benchmark::State& state) {
  Fixture& f = Data();
  Timed(state, "openssl sha1", [&] { return External({"/usr/bin/openssl", "sha1", f.file.string()}); });
}

// The two compression routines alone, in memory, to show what the portable
// fallback costs on processors without SHA instructions.
void Compression(benchmark::State& state, void (*compress)(std::uint32_t*, const std::uint8_t*, std::size_t)) {
  std::vector<std::uint8_t> data(64 << 20, 0x5A);
  for (auto _ : state) {
    // The standard SHA-1 starting state, set again for each pass because compress updates it in
    // place. The 64 MiB buffer is passed as a count of 64-byte blocks, 1,048,576 of them.
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    compress(h, data.data(), data.size() / 64);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
void BM_Sha1CompressPortable(benchmark::State& state) { Compression(state, tavo::platform::Sha1CompressPortable); }
void BM_Sha1CompressHardware(benchmark::State& state) {
  // Checked first, since running the hardware routine on a processor without these instructions
  // would crash.
  if (!tavo::platform::Sha1HardwareAvailable()) {
    state.SkipWithError("no SHA instructions");
    return;
  }
  Compression(state, tavo::platform::Sha1CompressHardware);
}
BENCHMARK(BM_Sha1CompressPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1CompressHardware)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_VerifyDiscImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpensslSha1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("SHA instructions: %s\n", tavo::platform::Sha1HardwareAvailable() ? "yes" : "no (portable compression)");
  Data();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ours = g_best_seconds["VerifyDiscImage"];
  // Zero when a filter left VerifyDiscImage out. There is then nothing to divide by, and the
  // digests are not compared.
  if (ours <= 0) return 0;
  std::printf("\nbest of the runs, 1 GiB:\n");
  for (const auto& [name, seconds] : g_best_seconds) {
    // With ours at 1.5 s, a tool that needs 3.0 s shows 2.00, so above 1 means VerifyDiscImage is
    // faster. Its own row shows 1.00.
    std::printf("  %-16s %7.3f s  %7.1f MiB/s  VerifyDiscImage speed / this = %.2f  digest %s\n", name.c_str(), seconds,
                1024.0 / seconds, seconds / ours, g_digests[name].c_str());
  }
  bool same = g_digests["VerifyDiscImage"] == g_digests["sha1sum"] && g_digests["sha1sum"] == g_digests["openssl sha1"];
  std::printf("digests %s\n", same ? "agree" : "DIFFER");
  // The exit status reflects only whether the digests agree, not the speed.
  return same ? 0 : 1;
}
