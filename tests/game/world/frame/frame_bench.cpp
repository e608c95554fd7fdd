// RenderFlightFrame's own work for a two-player frame: both views active with
// their 3D scene, HUD, messages and message window, the neighbours' passes
// being silent stand-ins (no observer installed), the sky pass with no layer
// flags. Each iteration rebuilds the frame from the same packet pointer, as
// every frame starts from a fresh packet buffer. Reported in microseconds per
// frame and as a share of the console's 1001/60000 s tick.
#include <benchmark/benchmark.h>

#include <chrono>

#include "guest_memory.h"
#include "translated_registry.h"
#include "world/render/flight_frame.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kWorkArea = 0x500000u;
constexpr std::uint32_t kPackets = 0x800000u;

void SetUpFrame() {
  guest::GuestMemory::Instance().Clear();
  guest::StoreU32(0x4104A8u, kContext);
  guest::StoreU32(0x4104C4u, kWorkArea);
  guest::StoreU32(0x4104A4u, 0x4C0000u);
  guest::StoreU32(0x410694u, 0x4C1000u);
  guest::StoreU32(0x41068Cu, 0x4C2000u);
  guest::StoreU32(0x4104D0u, 0x4C3000u);
  guest::StoreU32(0x4104D4u, 0x4C3100u);
  guest::StoreF32(0x4C3100u + 12, 1.0f);
  guest::StoreU16(kContext + 112, 512);
  guest::StoreU16(kContext + 114, 448);
  guest::StoreU8(0x4C1000u + 244, 1);
  guest::StoreU8(kWorkArea + 5712, 2);
  guest::StoreU64(kWorkArea + 6120, 5);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t view = kWorkArea + 1088 * i, camera = view + 176;
    guest::StoreU32(view, 0xC000000Fu);
    guest::StoreU16(camera + 394, static_cast<std::uint16_t>(224 * i));
    guest::StoreU16(camera + 396, 512);
    guest::StoreU16(camera + 398, 224);
  }
}

void BM_RenderFlightFrameTwoViews(benchmark::State& state) {
  SetUpFrame();
  double total = 0;
  for (auto _ : state) {
    guest::StoreU32(kContext + 56, kPackets);
    guest::GetViewPacketMarks().current.clear();
    const auto start = std::chrono::steady_clock::now();
    game::RenderFlightFrame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double us = total * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["us_per_frame"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
  state.counters["packet_bytes"] = static_cast<double>(guest::LoadU32(kContext + 56) - kPackets);
}
BENCHMARK(BM_RenderFlightFrameTwoViews)->UseManualTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
