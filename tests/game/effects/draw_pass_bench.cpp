// Time of the effect draw pass of one tick: two views over an effect arena
// whose 42 drawn pools are full (2,930 live items per view), every pool
// routine a recorded stand-in (the calls go to a call recorder, as in the
// tests), the state packets written into a 1024-slot effect table per view.
// Goal: a small share of the 16.68 ms tick; the counter "tick_share" gives it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "call_recorder.h"
#include "effects/effect_arena.h"
#include "effects/effect_draw_pass.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "translated_registry.h"

namespace {

using namespace tavo;

constexpr std::uint32_t kContext = 0x29F380u, kWork = 0x300000u, kChain = 0x310000u, kMission = 0x320000u;
constexpr std::uint32_t kViews = 0x330000u, kTables = 0x340000u, kPackets = 0x800000u;
constexpr std::uint32_t kArena = 0x1000000u;
constexpr std::uint32_t kViewCount = 2;

// Every pool the pass draws: its shape in the arena.
constexpr game::EffectPoolShape kDrawn[] = {
    game::effect_pool::k22C30, game::effect_pool::k00000, game::effect_pool::k24650, game::effect_pool::k247E0,
    game::effect_pool::k268E0, game::effect_pool::k267F0, game::effect_pool::k274F0, game::effect_pool::k2B430,
    game::effect_pool::k2B6C0, game::effect_pool::k2DCD0, game::effect_pool::k2E4F0, game::effect_pool::k38B30,
    game::effect_pool::k61F00, game::effect_pool::k61BE0, game::effect_pool::k61420, game::effect_pool::k5FEE0,
    game::effect_pool::k3FF90, game::effect_pool::k39F40, game::effect_pool::k5B050, game::effect_pool::k447D0,
    game::effect_pool::k61AD0, game::effect_pool::k61DF0, game::effect_pool::k5E490, game::effect_pool::k5FAD0,
    game::effect_pool::k47800, game::effect_pool::k61010, game::effect_pool::k4A830, game::effect_pool::k604F0,
    game::effect_pool::k5EAB0, game::effect_pool::k61630, game::effect_pool::k61940, game::effect_pool::k5D880,
    game::effect_pool::k5F2C0, game::effect_pool::k5D070, game::effect_pool::k60D00, game::effect_pool::k22220,
    game::effect_pool::k30700, game::effect_pool::k31710, game::effect_pool::k38320, game::effect_pool::k2E2E0,
    game::effect_pool::k22E40, game::effect_pool::k28400};

void FillArena() {
  using guest::StoreU32;
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  StoreU32(0x4104A8u, kContext);
  StoreU32(0x4104C4u, kWork);
  StoreU32(kWork + 5788, kChain);
  StoreU32(0x4104A4u, kMission);
  StoreU32(0x4106B4u, kArena);
  std::uint32_t items = 0;
  for (const game::EffectPoolShape& p : kDrawn) {
    const std::uint32_t bitmap = kArena + p.offset + p.BitmapOffset();
    for (std::uint32_t w = 0; w < p.Words(); ++w) {
      const std::uint32_t n = p.count - 32 * w < 32 ? p.count - 32 * w : 32;
      StoreU32(bitmap + 4 * w, n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
    }
    StoreU32(kArena + p.offset + p.LiveCountOffset(), p.count);
    items += p.count;
  }
  if (items != 2930) std::abort();
  for (std::uint32_t v = 0; v < kViewCount; ++v) guest::StoreU8(kViews + 1088 * v + 6, static_cast<std::uint8_t>(v));
}

void RunPasses(benchmark::State& state, test::CallRecorder* calls) {
  for (auto _ : state) {
    guest::StoreU32(kContext + 56, kPackets);
    for (std::uint32_t v = 0; v < kViewCount; ++v) {
      const std::uint32_t table = kTables + 16 * v;
      game::OtCreate(table, 1024);
      game::BeginEffectPass(kViews + 1088 * v + 176, table, 1);
      game::DrawEffectPools(kViews + 1088 * v, table);
    }
    if (calls != nullptr) calls->Clear();
  }
  const double seconds_per_tick = 16.68e-3;
  state.counters["tick_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * seconds_per_tick,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The pool routines' calls recorded, as the tests see them.
void BM_EffectDrawPassTwoViews(benchmark::State& state) {
  FillArena();
  test::CallRecorder calls;
  RunPasses(state, &calls);
}
BENCHMARK(BM_EffectDrawPassTwoViews)->MinTime(1.0);

// The same without an observer: the walk and the stand-ins' own cost.
void BM_EffectDrawPassTwoViewsUnrecorded(benchmark::State& state) {
  FillArena();
  RunPasses(state, nullptr);
}
BENCHMARK(BM_EffectDrawPassTwoViewsUnrecorded)->MinTime(1.0);

}  // namespace

