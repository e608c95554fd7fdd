// The sky dome of one full-screen view: its colours, profile and packet
// (29 rings of 32 vertices projected, strips of every visible quad) plus the
// eight haze layers of the horizon band, on synthetic sky data: a ring
// around the viewer, a level camera with a 640 x 448 window. Each iteration
// starts from the same packet pointer. Reported in microseconds per dome and
// as a share of the console's 1001/60000 s tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "framework/packets.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "guest_memory_fixture.h"
#include "translated_registry.h"
#include "world/sky/sky_dome.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kMap = 0x4C1000u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kPackets = 0x800000u;

void SetUpDome() {
  guest::GuestMemory::Instance().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  test::WriteGuestMathTables(0x4CF000u);
  test::WriteFittedVu0SineCoefficients();
  guest::StoreU32(0x4104A8u, kContext);
  guest::StoreU32(0x410694u, kMap);
  guest::StoreU32(0x4104D0u, kState);
  guest::StoreU32(0x4104D4u, kRecord);
  const float pi = std::numbers::pi_v<float>;
  for (std::uint32_t axis = 0; axis < 3; ++axis) test::WriteGuestVector(0x40DA14u + 16 * axis, pi, 2 * pi, -pi, 2 * pi);
  guest::StoreF32(0x40DBE4u, pi);
  guest::StoreF32(0x40DBE8u, 2 * pi);
  guest::StoreF32(0x40DBECu, -pi);
  guest::StoreF32(0x40DBF0u, 2 * pi);
  guest::StoreF32(0x40DBF4u, 1.0f);
  guest::StoreF32(0x40DBF8u, 1.0f);
  guest::StoreF32(0x40DBFCu, 1.0e30f);
  guest::StoreF32(0x40DC04u, 1.0e30f);
  guest::StoreF32(0x40DC14u, 1.0f);
  guest::StoreF32(0x40DC18u, 1.0f);
  guest::StoreF32(0x40DC1Cu, 1.0f);
  // The ring: 32 points on the unit circle.
  for (std::uint32_t i = 0; i < 32; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 32.0;
    guest::StoreF32(0x2A1948u + 8 * i, static_cast<float>(std::cos(a)));
    guest::StoreF32(0x2A194Cu + 8 * i, static_cast<float>(std::sin(a)));
  }
  // A 640 x 448 projection looking along -z, at height 100.
  test::WriteGuestVector(kCamera + 96, 320.0f, 0.0f, 0.0f, 0.0f);
  test::WriteGuestVector(kCamera + 112, 0.0f, 320.0f, 0.0f, 0.0f);
  test::WriteGuestVector(kCamera + 128, -2048.0f, -2048.0f, -1.0f, -1.0f);
  test::WriteGuestVector(kCamera + 144, 0.0f, 0.0f, 16777216.0f, 0.0f);
  guest::StoreF32(kCamera + 4, -100.0f);
  guest::StoreF32(kMap + 164, 65536.0f);
  guest::StoreF32(kMap + 168, 32768.0f);
  test::WriteGuestVector(kState + 48, 2048.0f, 2048.0f, 320.0f, 224.0f);
  guest::StoreU32(kState + 8, 500);
  guest::StoreU32(kRecord + 4, 0x4);  // with the haze layers
  guest::StoreF32(kRecord + 8, 8192.0f);
  guest::StoreF32(kRecord + 12, 65536.0f);
  guest::StoreF32(kRecord + 16, 1000.0f);
  guest::StoreF32(kRecord + 20, 2000.0f);
  guest::StoreF32(kRecord + 152, -0.5f);
  test::WriteGuestVector(kRecord + 160, -0.25f, 0.0f, 0.25f, 0.5f);
  test::WriteGuestVector(kRecord + 176, -0.25f, 0.0f, 0.25f, 0.5f);
}

void BM_SkyDomeOneView(benchmark::State& state) {
  SetUpDome();
  double total = 0;
  for (auto _ : state) {
    guest::StoreU32(kContext + 56, kPackets);
    game::OtCreate(kTable, 16);
    const auto start = std::chrono::steady_clock::now();
    game::DrawSkyDome(kCamera, kTable);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double us = total * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["us_per_dome"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
  state.counters["packet_bytes"] = static_cast<double>(guest::LoadU32(kContext + 56) - kPackets);
}
BENCHMARK(BM_SkyDomeOneView)->UseManualTime()->MinTime(1.0);

}  // namespace
