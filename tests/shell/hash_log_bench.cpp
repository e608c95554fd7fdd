// Cost of one RAM hash log record: the whole 32 MiB guest RAM and the
// scratchpad hashed and written, as the main loop does after every tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "hash_log.h"
#include "temp_dir.h"

static void BM_HashLogAppendPerTick(benchmark::State& state) {
  tavo::test::TempDir dir("corvanel-hashbench");
  std::vector<std::uint8_t> ram(0x2000000);
  std::vector<std::uint8_t> scratch(0x4000, 3);
  for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  tavo::platform::HashLog log;
  if (!log.Open(dir / "hashes.tvoh", 0x2000000)) {
    state.SkipWithError("cannot open the log");
    return;
  }
  std::uint64_t frame = 0;
  for (auto _ : state) {
    log.Append(++frame, ram.data(), 0x2000000, scratch.data(), 0x4000);
    ram[(frame * 4096) % ram.size()] ^= 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (0x2000000 + 0x4000));
}
BENCHMARK(BM_HashLogAppendPerTick)->Unit(benchmark::kMillisecond);

static void BM_HashMemory64Chunk(benchmark::State& state) {
  std::vector<std::uint8_t> chunk(0x10000, 7);
  for (auto _ : state) benchmark::DoNotOptimize(tavo::platform::HashMemory64(chunk.data(), chunk.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_HashMemory64Chunk);

BENCHMARK_MAIN();
