// Game-thread time of the flight scene's own work per tick in play (step 11)
// for a mission of 100 active units whose mission-time schedule runs a
// script every sixth frame: the synthetic disc's mission (synthetic flight
// data) with 1 player aircraft, 49 computer aircraft and 50 ground units,
// each with a unit script, loaded into guest memory and started by the
// flight scene's own set-up steps, then played frame by frame through the
// scene manager.
//
// What a tick costs beyond the flight scene itself is timed apart in the
// same iteration, on the state the tick left: the world passes (the terrain
// frame set-up, the unit update and the frame render, here with no view to
// draw), the aircraft and effect passes (stand-ins while those subsystems are
// not built) and the views. The flight's own work is the difference of the two means, reported
// in microseconds and as a share of the 1001/60000 s tick; the benchmark's
// time is the whole tick, and the passes are reported beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "aircraft/player/aircraft_motion.h"
#include "aircraft/stand_ins.h"
#include "archive_builder.h"
#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "effects/stand_ins.h"
#include "flight/flight_frame.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "synthetic_boot_disc.h"
#include "synthetic_flight_data.h"
#include "translated_registry.h"
#include "world/render/flight_frame.h"
#include "world/terrain/unit_update.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kMain = 0x29F380u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kArena = 0x600000u, kArenaSize = 0x1400000u;
constexpr std::uint32_t kPacketPair = 0x29F3C0u;

test::SyntheticMission BenchMission() {
  test::SyntheticMission mission;
  test::SyntheticUnit player;
  player.position = {0.0f, -3000.0f, 0.0f};
  mission.units.push_back(player);
  for (std::uint32_t i = 1; i < 100; ++i) {
    test::SyntheticUnit unit;
    unit.unit_class = i % 2 == 1 ? 1 : 2;
    const float x = static_cast<float>(static_cast<int>(i % 10) - 5) * 6000.0f;
    const float z = static_cast<float>(static_cast<int>(i / 10) - 5) * 6000.0f;
    unit.position = {x, unit.unit_class == 1 ? -2500.0f : 0.0f, z};
    unit.heading = static_cast<std::int16_t>(i * 37 % 360);
    unit.scripted = true;
    mission.units.push_back(unit);
  }
  for (std::uint16_t t = 1; t <= 2000; ++t) mission.scheduled_times.push_back(t);
  return mission;
}

// A file put into the arena as the loading steps leave it: its pointer
// table at `table` in the flight work area.
void LoadFile(std::uint32_t table, const std::vector<std::uint8_t>& file) {
  const std::uint32_t block = guest::LoadU32(0x411788u) + guest::LoadU32(0x41178Cu);
  const std::uint32_t at = (block + 63) & ~63u;
  guest::GuestMemory::Instance().Write(at, file.data(), static_cast<std::uint32_t>(file.size()));
  guest::StoreU32(0x41178Cu, at + static_cast<std::uint32_t>(file.size()) - guest::LoadU32(0x411788u));
  const std::uint32_t work = guest::LoadU32(0x4104C4u);
  const std::uint32_t n = guest::LoadU32(at);
  for (std::uint32_t i = 0; i < n; ++i) guest::StoreU32(work + table + 4 * i, at + guest::LoadU32(at + 4 + 4 * i));
}

void NewFrame() { game::SetPacketPointer(game::SwapPacketBuffers(kPacketPair)); }

// Steps the scene manager into `step` as after a step change and runs frames
// until the scene leaves it.
void EnterStep(std::uint16_t step) {
  guest::StoreU16(kMain + 14, step);
  guest::StoreU32(kMain + 4, 0x20);
}

// The flight scene from its entry, with the loading steps done by the
// harness (the files put into the arena) and the sound banks left out, to
// the first frame of play.
void SetUpFlight() {
  guest::GuestMemory::Instance().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  test::SyntheticBootDisc disc = test::MakeSyntheticBootDisc();
  const test::SyntheticMission mission = BenchMission();
  test::AddFlightData(disc, mission);
  for (const test::GuestRegion& region : disc.guest_data)
    guest::GuestMemory::Instance().Write(region.address, region.bytes.data(),
                                         static_cast<std::uint32_t>(region.bytes.size()));
  guest::StoreU32(0x4104A8u, kMain);
  guest::StoreU32(0x4104A4u, kMission);
  guest::StoreU32(0x411788u, kArena);
  guest::StoreU32(0x411784u, kArenaSize);
  guest::StoreU32(0x41178Cu, 0);
  guest::StoreU8(kMission + 0, test::kSyntheticAircraft);
  guest::StoreU8(kMission + 16, test::kSyntheticAircraft);
  guest::StoreU8(kMission + 37, 1);
  guest::StoreU8(kMission + 39, mission.mission_id);
  guest::StoreU8(kMission + 40, 1);
  guest::StoreU8(kMission + 41, 1);
  guest::StoreU16(kMain + 8, 2);  // the flight scene

  EnterStep(0);
  game::RunSceneFrame();
  LoadFile(5780, test::SyntheticMissionFile(mission));
  LoadFile(5972, test::SyntheticAircraftFile());
  for (std::uint16_t step : {7, 8}) {
    EnterStep(step);
    NewFrame();
    game::RunSceneFrame();
  }
  // Step 8 requested the opening (10); its frames run until play (11).
  for (int frame = 0; frame < 400 && guest::LoadU16(kMain + 14) != 11; ++frame) {
    NewFrame();
    game::RunSceneFrame();
  }
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FlightSceneOwnWorkPerTick(benchmark::State& state) {
  SetUpFlight();
  if (guest::LoadU16(kMain + 14) != 11) {
    state.SkipWithError("the flight did not reach play");
    return;
  }
  // No view is drawn: the frame render, the biggest of the passes, then only
  // builds its tables, and the difference below is not lost in its noise.
  guest::StoreU8(guest::LoadU32(0x4104C4u) + 5712, 0);
  // Each iteration runs the tick and the passes from the same guest RAM (a
  // copy taken before the tick), so that both find the same units and the
  // same caches cold, then carries on from the state the tick left.
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  std::vector<std::uint8_t> before(guest::kGuestRamSize), after(guest::kGuestRamSize);
  double tick_total = 0, passes_total = 0;
  for (auto _ : state) {
    NewFrame();
    std::memcpy(before.data(), memory.Ram(), before.size());
    auto start = std::chrono::steady_clock::now();
    game::RunSceneFrame();
    const double tick = Seconds(start);
    std::memcpy(after.data(), memory.Ram(), after.size());

    std::memcpy(memory.Ram(), before.data(), before.size());
    start = std::chrono::steady_clock::now();
    game::PrepareTerrainFrame();
    game::UpdateAllUnits();
    game::MoveWeapons();
    game::MoveAllAircraft();
    game::UpdateWeaponHits();
    game::UpdateEffectPools();
    game::UpdatePlayerViews();
    game::UpdatePlayerAircraftSounds(0);
    game::RenderFlightFrame();
    const double passes = Seconds(start);
    std::memcpy(memory.Ram(), after.data(), after.size());

    tick_total += tick;
    passes_total += passes;
    state.SetIterationTime(tick);
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  const double own_us = 1e6 * (tick_total - passes_total) / n;
  state.counters["tick_us"] = 1e6 * tick_total / n;
  state.counters["passes_us"] = 1e6 * passes_total / n;
  state.counters["flight_own_us"] = own_us;
  state.counters["percent_of_tick"] = 100.0 * own_us / kTickMicroseconds;
  state.counters["active_units"] = [] {
    std::uint32_t active = 0;
    const std::uint32_t count = guest::LoadU32(guest::LoadU32(0x410640u));
    for (std::uint32_t i = 0; i < count && i < 255; ++i)
      if (guest::LoadU32(guest::LoadU32(0x2A1F70u + 4 * i) + 76) & 0x10000000u) ++active;
    return static_cast<double>(active);
  }();
  state.counters["still_in_play"] = guest::LoadU16(kMain + 14) == 11 ? 1 : 0;
  // The mission-time schedule's index: the scheduled scripts that ran.
  state.counters["scheduled_scripts_run"] = guest::LoadU32(guest::LoadU32(0x4104F4u) + 64);
}
BENCHMARK(BM_FlightSceneOwnWorkPerTick)->UseManualTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
