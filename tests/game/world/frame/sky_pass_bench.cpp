// The whole sky pass of one full-screen view (DrawSky) with every cloud
// layer busy: the dome with its haze layers, the sun with its visibility
// measure, 400 stars, a 400-element cloud deck, the cloud blob texture, four
// cloud puff textures and 400 cloud billboards, on the synthetic view of
// sky_view_builder.h (the billboards ahead, between 8000 and 47900 units
// away, over a uniform sky grid so none is dropped for its density). The
// counters say how many billboards, stars and deck quads the pass kept.
//  - BM_SkyPassGameThread: DrawSky, the game thread's work of one tick;
//  - BM_SkyPassGs: the GS emulation of the pass's GIF data (the DIRECT
//    payloads of its ordering table) into the draw list the render thread
//    records; sun:0 is the same view without the sun, its glare quad and
//    the visibility measure. cpu_decode:0 is the renderer's way (textures
//    decoded on the GPU; goal: the sun's view at most twice the work of the
//    view without it); cpu_decode:1 decodes every texture's pixels on the
//    CPU, as the development option does (the glare quad's strip then
//    decodes its whole 1024 x 1024 texture).
// Each is reported in microseconds per view and as a share of the console's
// 1001/60000 s tick, with what the pass drew. Benchmarks measure; they
// assert nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "gs_parse_timing.h"
#include "guest_memory.h"
#include "sky_view_builder.h"
#include "translated_registry.h"
#include "world/sky/sky_pass.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
using Sky = test::SkyViewBuilder;

// One sky pass into a fresh 16-slot table.
void DrawOnce() {
  guest::StoreU32(Sky::kContext + 56, Sky::kTableTags);
  game::OtCreate(Sky::kTable, 16);
  guest::StoreU32(Sky::kContext + 56, Sky::kPackets);
  game::DrawSky(Sky::kCamera, Sky::kTable);
}

void Report(benchmark::State& state, double total_seconds) {
  const double us = total_seconds * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["us_per_view"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
}

void BM_SkyPassGameThread(benchmark::State& state) {
  const Sky sky;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawOnce();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, total);
  state.counters["packet_bytes"] = static_cast<double>(guest::LoadU32(Sky::kContext + 56) - Sky::kPackets);
  // What was drawn: billboards (a REGLIST tag of TEX0_1 and RGBAQ naming a
  // puff texture at block 0x2400 + 0x100 k with its alpha), stars (the sprites of the star
  // list's REGLIST tags) and deck quads (REGLIST tags of 14 registers).
  const test::DmaWalk walk = test::WalkOrderingTable(Sky::kTable);
  const std::vector<test::GifRecord> records = walk.GifRecords();
  double billboards = 0, stars = 0, deck = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const test::GifRecord& r = records[i];
    if (r.kind != test::GifRecord::kTag || r.flg != 1) continue;
    if (r.regs == 0x16 && i + 1 < records.size()) {
      const std::uint64_t tex0 = records[i + 1].value;
      const std::uint64_t tbp = tex0 & 0x3FFF;
      billboards += (tex0 & 0xFFFFFFFC000ull) == 0x6A8008000ull && tbp >= 0x2400 && tbp <= 0x2700 && (tbp & 0xFF) == 0;
    }
    if (r.regs == 0x535310u) stars += r.nloop;
    if (r.nreg == 14) deck += r.nloop;
  }
  state.counters["walk_clean"] = walk.clean ? 1 : 0;
  state.counters["gif_bytes"] = static_cast<double>(walk.gif.size());
  state.counters["billboards"] = billboards;
  state.counters["stars"] = stars;
  state.counters["deck_quads"] = deck;
}
BENCHMARK(BM_SkyPassGameThread)->UseManualTime()->MinTime(1.0);

void BM_SkyPassGs(benchmark::State& state) {
  test::SkyViewRecipe recipe;
  recipe.sun = state.range(0) != 0;
  const Sky sky(recipe);
  DrawOnce();
  const std::vector<std::uint8_t> gif = test::WalkOrderingTable(Sky::kTable).gif;
  double total = 0;
  test::GsParseTiming last;
  for (auto _ : state) {
    last = test::TimeGsParse(gif, state.range(1) != 0 ? test::kCpuDecodeMode : test::kRendererDecodeMode);
    total += last.seconds;
    state.SetIterationTime(last.seconds);
  }
  const std::size_t draws = last.draws, vertices = last.vertices;
  Report(state, total);
  state.counters["gif_bytes"] = static_cast<double>(gif.size());
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_SkyPassGs)
    ->ArgNames({"sun", "cpu_decode"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->UseManualTime()
    ->MinTime(1.0);

}  // namespace
