// Game-thread time per tick of the translated main loop, measured as the
// program does (the round trip of one granted tick): GameMain booted over the
// synthetic disc, then frames of the boot scene, and menu-less frames whose
// scene builds an ordering table with one sprite packet, with the display
// copy, the flip and the draw environment every tick. Reported in
// microseconds per tick and as a share of the 1001/60000 s tick (goal: under
// 2 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/boot.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "iop_services.h"
#include "sce_runtime.h"
#include "synthetic_boot_disc.h"
#include "translated_registry.h"
#include "vif1.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kBenchScene = 0x00ABC300u;
constexpr std::uint32_t kBenchTable = 0x1F00000u;  // the ordering table's record, below the guest stack

// A menu-less frame: packet buffers once, then every frame a 16-slot
// ordering table started on the VIF1 list with one untextured sprite.
guest::GuestCallResult* BenchScene(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t context = game::MainContextAddress();
  if (guest::LoadU32(context + game::packet_field::kBufferPair) == 0) {
    game::AllocPacketBuffers(context + game::packet_field::kBufferPair, 0x1000);
    game::SetPacketPointer(game::SwapPacketBuffers(context + game::packet_field::kBufferPair));
  }
  game::OtCreate(kBenchTable, 16);
  game::StartPacketList(context + game::packet_field::kVif1List, kBenchTable);
  const std::uint32_t data = game::OtAllocPacket(kBenchTable, 8, 5, game::kVifNop, game::VifDirect(5));
  guest::StoreU64(data + 0, 0x4000000000008001ull);  // GIF tag: NLOOP 1, EOP, PACKED, NREG 4
  guest::StoreU64(data + 8, 0x5510ull);              // PRIM, RGBAQ, XYZ2, XYZ2
  guest::StoreU64(data + 16, 6);                     // an untextured sprite
  guest::StoreU64(data + 24, 0);
  guest::StoreU64(data + 32, 0x0000008000000080ull);  // grey, alpha 0x80
  guest::StoreU64(data + 40, 0x0000008000000080ull);
  guest::StoreU64(data + 48, 0x0000720000006C00ull);  // the frame's top-left corner
  guest::StoreU64(data + 56, 0);
  guest::StoreU64(data + 64, 0x00008E0000009400ull);  // its bottom-right corner
  guest::StoreU64(data + 72, 0);
  return result;
}

struct BootedGame {
  test::SyntheticBootDisc disc = test::MakeSyntheticBootDisc();
  test::FakeCdDrive drive;

  BootedGame() {
    static const bool registered =
        (guest::RegisterTranslatedFunction(kBenchScene, &BenchScene, "BenchScene"), true);
    (void)registered;
    guest::GuestMemory::Instance().Clear();
    sce::AttachEeRegisters(sce::EeRegisters::Instance(), guest::GuestMemory::Instance());
    render::gs::InstallVifHandlers();
    for (const test::GuestRegion& region : disc.guest_data)
      guest::GuestMemory::Instance().Write(region.address, region.bytes.data(),
                                           static_cast<std::uint32_t>(region.bytes.size()));
    for (std::size_t i = 0; i < disc.files.size(); ++i) {
      const auto location = static_cast<std::uint32_t>(1000 + 10 * i);
      drive.files[disc.files[i].path] = location;
      drive.PutBytes(location, disc.files[i].data);
    }
    // The IOP services the boot binds: the sound layer's and the pad
    // layer's starts wait for them.
    auto& services = sce::SceRuntime::Instance().rpc_services;
    services.push_back(platform::iop::MakeSoundService(nullptr, sce::MakeIopRamFetch()));
    services.push_back(platform::iop::MakeVagService(nullptr, sce::MakeIopRamFetch()));
    services.push_back(platform::iop::MakeUsbJoyService());
    sce::GameRuntime::Instance().Start(&game::GameThreadEntry);
  }
  ~BootedGame() {
    sce::GameRuntime::Instance().Stop();
    sce::SceRuntime::Instance().rpc_services.clear();
    game::ArenaRelease();
  }
  // One tick; its round trip in seconds. The tick's GIF list goes back to the
  // pool after its bytes are counted.
  static double Tick(std::uint64_t* gif_bytes = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    sce::GameRuntime::Instance().Advance(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::vector<std::uint8_t>> lists;
    std::vector<std::vector<sce::GifListMark>> marks;
    std::vector<sce::Vu1CallCapture> captures;
    sce::GsFrameState& frames = sce::GsFrameState::Instance();
    frames.TakeClosedTicks(lists, marks, captures);
    for (auto& list : lists) {
      if (gif_bytes) *gif_bytes += list.size();
      frames.RecycleGifList(std::move(list));
    }
    for (auto& mark : marks) frames.RecycleMarks(std::move(mark));
    for (auto& capture : captures) frames.RecycleCapture(std::move(capture));
    return seconds;
  }
};

void Report(benchmark::State& state, double total_seconds, std::uint64_t gif_bytes) {
  const double ticks = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  const double us = total_seconds * 1e6 / ticks;
  state.counters["gif_bytes_per_tick"] = static_cast<double>(gif_bytes) / ticks;
  state.counters["us_per_tick"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
}

// Ticks from the first main-loop pass: the boot scene's steps and then the
// start-up scene's frames, each with the flip.
void BM_MainLoopTickBootScene(benchmark::State& state) {
  BootedGame game;
  double total = 0;
  std::uint64_t gif_bytes = 0;
  for (auto _ : state) {
    const double seconds = BootedGame::Tick(&gif_bytes);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, total, gif_bytes);
}
BENCHMARK(BM_MainLoopTickBootScene)->UseManualTime()->Iterations(600);

void BM_MainLoopTickMenuLessFrame(benchmark::State& state) {
  BootedGame game;
  for (int i = 0; i < 30; ++i) BootedGame::Tick();  // past the boot scene
  guest::StoreU32(game::kSceneTable + 4 * game::kSceneStartup, kBenchScene);
  double total = 0;
  std::uint64_t gif_bytes = 0;
  for (auto _ : state) {
    const double seconds = BootedGame::Tick(&gif_bytes);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, total, gif_bytes);
}
BENCHMARK(BM_MainLoopTickMenuLessFrame)->UseManualTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
