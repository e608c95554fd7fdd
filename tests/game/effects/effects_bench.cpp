// Game-thread time of one effect update with every pool of the effect arena
// full (2,930 items and all 4096 trail particles live), as a share of the
// 1001/60000 s tick. Items whose life ends are freed by the update, so the
// full arena is restored (untimed) before each one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "effects/effect_update.h"
#include "guest_memory.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kArena = 0x1000000u;

void FillEveryPool() {
  auto& memory = guest::GuestMemory::Instance();
  memory.Clear();
  guest::StoreU32(0x4106B4u, kArena);
  guest::StoreU32(0x4104A4u, 0x4C0000u);
  guest::StoreU8(0x4C0000u + 39, 5);
  for (std::uint32_t i = 0; i < 512; ++i) guest::StoreF32(0x411998u + 4 * i, static_cast<float>(i) / 512.0f);
  std::vector<game::EffectPoolShape> shapes;
  for (const game::EffectWalk& walk : game::EffectWalkOrder()) shapes.push_back(walk.shape);
  shapes.push_back(game::effect_pool::kTrailRing);
  for (const game::EffectPoolShape& shape : shapes) {
    const std::uint32_t pool = kArena + shape.offset;
    for (std::uint32_t i = 0; i < shape.count; ++i) {
      const std::uint32_t word = pool + shape.BitmapOffset() + 4 * (i / 32);
      guest::StoreU32(word, guest::LoadU32(word) | (1u << (i % 32)));
    }
    guest::StoreU32(pool + shape.LiveCountOffset(), shape.count);
  }
}

void BM_UpdateEffectPoolsEveryPoolFull(benchmark::State& state) {
  FillEveryPool();
  std::vector<std::uint8_t> full(402848);
  guest::GuestMemory::Instance().Read(kArena, full.data(), static_cast<std::uint32_t>(full.size()));
  double total_us = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    guest::GuestMemory::Instance().Write(kArena, full.data(), static_cast<std::uint32_t>(full.size()));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    game::UpdateEffectPools();
    total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean_us = total_us / static_cast<double>(state.iterations());
  state.counters["update_us"] = mean_us;
  state.counters["tick_share_percent"] = 100.0 * mean_us / kTickMicroseconds;
}
BENCHMARK(BM_UpdateEffectPoolsEveryPoolFull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
