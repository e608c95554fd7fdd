// One busy view of the world (world_view_builder.h seen from 70000 up: some
// 700 visible terrain cells, half of them under the sea, 40 terrain objects
// and 20 units) through the three stages of a flight frame's drawing:
//  - BM_WorldViewGameThread: RenderFlightFrame, the game thread's world
//    passes of one tick;
//  - BM_WorldViewVif: the DMA and VIF1 emulation of the frame's packet list,
//    with the VU1 program rewrites (the GIF list it makes);
//  - BM_WorldViewGs: the GS emulation of that GIF list into the draw list
//    the render thread records (its host time per draw is reported).
// Each is reported in microseconds per frame and as a share of the
// console's 1001/60000 s tick. Benchmarks measure; they assert nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "framework/packets.h"
#include "gif_decoder.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"
#include "gs_parse_timing.h"
#include "guest_memory.h"
#include "translated_registry.h"
#include "world/render/flight_frame.h"
#include "world_view_builder.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kVif1List = 0x29F380u + 96;

test::WorldViewRecipe BusyRecipe() {
  test::WorldViewRecipe recipe;
  recipe.camera_height = 70000.0f;
  recipe.objects = 40;
  recipe.units = 20;
  return recipe;
}

// The view written into fresh guest memory with the GS capture on; one
// frame built and sent first, so VU1 memory holds what a previous frame
// leaves there.
class BusyView {
 public:
  BusyView() {
    guest::GuestMemory::Instance().Clear();
    guest::SetGuestStackPointer(guest::kGuestStackStart);
    test::StartGsCapture();
    view_.emplace(BusyRecipe());
    game::KickPacketList(1, test::WorldViewBuilder::VifSetupList(), 1);
    BuildFrame();
    Send();
  }
  ~BusyView() { test::StopGsCapture(); }
  static void BuildFrame() {
    test::WorldViewBuilder::NextFrame();
    game::RenderFlightFrame();
  }
  static void Send() {
    sce::GsFrameState::Instance().current_gif.clear();
    game::KickPacketList(1, kVif1List, 1);
  }
  static const std::vector<std::uint8_t>& Gif() { return sce::GsFrameState::Instance().current_gif; }
  std::uint32_t VisibleCells() const { return guest::LoadU32(view_->Map() + 112); }

 private:
  std::optional<test::WorldViewBuilder> view_;
};

void Report(benchmark::State& state, double total_seconds) {
  const double us = total_seconds * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["us_per_frame"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
}

void BM_WorldViewGameThread(benchmark::State& state) {
  BusyView view;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    BusyView::BuildFrame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
    guest::StoreU32(kVif1List, 0);  // the list is not sent
  }
  Report(state, total);
  state.counters["visible_cells"] = view.VisibleCells();
  state.counters["packet_bytes"] = static_cast<double>(guest::LoadU32(0x29F380u + 56) - 0x800000u);
}
BENCHMARK(BM_WorldViewGameThread)->UseManualTime()->MinTime(1.0);

void BM_WorldViewVif(benchmark::State& state) {
  BusyView view;
  double total = 0;
  for (auto _ : state) {
    BusyView::BuildFrame();
    const auto start = std::chrono::steady_clock::now();
    BusyView::Send();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, total);
  state.counters["gif_bytes"] = static_cast<double>(BusyView::Gif().size());
  // The model strips the object and unit passes drew (one per model).
  double strips = 0;
  for (const test::GifRecord& r : test::DecodeGifList(BusyView::Gif()))
    if (r.kind == test::GifRecord::kTag && r.prim == 0x3C) ++strips;
  state.counters["model_strips"] = strips;
}
BENCHMARK(BM_WorldViewVif)->UseManualTime()->MinTime(1.0);

void BM_WorldViewGs(benchmark::State& state) {
  BusyView view;
  BusyView::BuildFrame();
  BusyView::Send();
  const std::vector<std::uint8_t> gif = BusyView::Gif();
  double total = 0;
  test::GsParseTiming last;
  for (auto _ : state) {
    last = test::TimeGsParse(gif, test::kRendererDecodeMode);
    total += last.seconds;
    state.SetIterationTime(last.seconds);
  }
  const std::size_t draws = last.draws, vertices = last.vertices;
  Report(state, total);
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["us_per_draw"] =
      draws == 0 ? 0.0 : total * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) / draws;
}
BENCHMARK(BM_WorldViewGs)->UseManualTime()->MinTime(1.0);

}  // namespace
