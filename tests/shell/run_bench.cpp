// Main-thread cost of the running program around a game that only waits for
// vertical sync (neutral pads, no GPU work): per tick, per presented frame,
// and ticks per second in fast-forward.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include "command_line.h"
#include "dma.h"
#include "game_runtime.h"
#include "main_loop.h"
#include "platform.h"
#include "input_devices.h"
#include "render_worker.h"
#include "settings.h"

namespace tavo::platform {
namespace {

constexpr double kTickNs = 1e9 * 1001.0 / 60000.0;

// The game side kept to its handshake, so only the main thread's work is measured.
void WaitOnlyGame() {
  for (;;) sce::EndFrameAndWaitVsync();  // throws GameStop when the run stops
}

struct Harness {
  CommandLine cl;
  Settings settings;
  render::RenderWorker worker;
  InputDevices input;
  sce::TickPacer pacer{0.0, 4, 0};
  FrameCap cap;
  PresentationState presentation;
  LoopStatistics stats;
  MainLoopParts parts;

  explicit Harness(std::optional<std::uint32_t> fast_until = {}) {
    SDL_Init(SDL_INIT_EVENTS);
    SettingsValues v = settings.values();
    v.presentation.vsync = false;
    v.presentation.frame_cap = 0;
    settings.Apply(v);
    cl.fast_until = fast_until;
    parts.command_line = &cl;
    parts.settings = &settings;
    parts.render_worker = &worker;
    parts.input = &input;
    parts.pacer = &pacer;
    parts.frame_cap = &cap;
    parts.presentation = &presentation;
    parts.statistics = &stats;
    sce::GameRuntime::Instance().Start(&WaitOnlyGame);
    // The render side without a GPU: spent lists go back as the renderer hands them.
    worker.Start([](render::FrameJob& job) {
      for (auto& tick : job.ticks)
        for (auto& list : tick.packet_lists)
          if (job.spare_buffers.size() < 4) job.spare_buffers.push_back(std::move(list));
    });
  }
  ~Harness() {
    worker.Stop();
    sce::GameRuntime::Instance().Stop();
    SDL_Quit();
  }
};

void BM_TickHandshake(benchmark::State& state) {
  Harness h;
  for (auto _ : state) benchmark::DoNotOptimize(sce::GameRuntime::Instance().Advance(1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickHandshake);

// One presented frame per iteration, with `range(0)` ticks in it.
void BM_PresentedFrame(benchmark::State& state) {
  Harness h;
  MainLoop loop(h.parts);
  double now = static_cast<double>(MonotonicNanoseconds());
  const double step = kTickNs * static_cast<double>(state.range(0)) + 1000.0;
  for (auto _ : state) {
    now += step;
    loop.Pass(static_cast<std::uint64_t>(now));
  }
  state.counters["ticks/frame"] =
      static_cast<double>(h.stats.ticks_normal) / static_cast<double>(std::max<std::uint64_t>(h.stats.frames_normal, 1));
}
BENCHMARK(BM_PresentedFrame)->Arg(0)->Arg(1)->Arg(4);

void BM_FastForward(benchmark::State& state) {
  Harness h(0xFFFFFFF0u);
  MainLoop loop(h.parts);
  const std::uint64_t start = sce::GameRuntime::Instance().VblankCount();
  for (auto _ : state) loop.Pass(MonotonicNanoseconds());
  state.counters["ticks/s"] = benchmark::Counter(
      static_cast<double>(sce::GameRuntime::Instance().VblankCount() - start), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastForward)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tavo::platform

BENCHMARK_MAIN();
