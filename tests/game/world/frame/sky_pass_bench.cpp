// The whole sky pass of one full-screen view (DrawSky) with every cloud
// layer busy: the dome with its haze layers, 400 stars, a 400-element cloud
// deck, the cloud blob texture, four cloud puff textures and 400 cloud
// billboards, on synthetic sky data seen by a camera at the origin looking
// along +z (the billboards ahead, between 8000 and 47900 units away, over a
// uniform sky grid so none is dropped for its density). The counters say
// how many billboards, stars and deck quads the pass kept.
//  - BM_SkyPassGameThread: DrawSky, the game thread's work of one tick;
//  - BM_SkyPassGs: the GS emulation of the pass's GIF data (the DIRECT
//    payloads of its ordering table) into the draw list the render thread
//    records.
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
#include "gs_state.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "translated_registry.h"
#include "world/sky/sky_pass.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGrid = 0x4D0000u;
constexpr std::uint32_t kTableTags = 0x900000u;
constexpr std::uint32_t kPackets = 0x800000u;

void Vector(std::uint32_t at, float x, float y, float z, float w) {
  guest::StoreF32(at, x);
  guest::StoreF32(at + 4, y);
  guest::StoreF32(at + 8, z);
  guest::StoreF32(at + 12, w);
}

void SetUpSky() {
  guest::GuestMemory::Instance().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  test::WriteGuestMathTables(0x4CF000u);
  test::WriteFittedVu0SineCoefficients();
  guest::StoreU32(0x4104A8u, kContext);
  guest::StoreU32(0x4104D0u, kState);
  guest::StoreU32(0x4104D4u, kRecord);
  guest::StoreU32(0x4104E8u, kRandom);
  guest::StoreU32(0x4104ECu, kGrid);
  guest::StoreU32(0x410694u, kMap);
  guest::StoreU32(0x4104C4u, kWork);
  // The frame's draw state pairs.
  const std::uint64_t pairs[][2] = {{0x000A0000, 0x4C}, {0x1000000A8, 0x4E}, {0x7200000070C0, 0x18},
                                    {0, 0}, {0x5000D, 0x47}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    guest::StoreU64(kContext + 208 + 16 * i, pairs[i][0]);
    guest::StoreU64(kContext + 216 + 16 * i, pairs[i][1]);
  }
  guest::StoreU16(kContext + 112, 640);
  guest::StoreU16(kContext + 114, 448);

  // A level camera at the origin looking along +z; its screen matrix puts
  // (x, y, z) at 2048 + 512 (x, y) / (z - 6144).
  guest::StoreU64(kCamera + 416, 0x1BF0000027F0000ull);
  guest::StoreU64(kCamera + 424, 0x40);
  guest::StoreF32(kCamera + 360, 512.0f);
  guest::StoreF32(kCamera + 364, 1.0f);
  guest::StoreF32(kCamera + 368, 1.0f);
  guest::StoreF32(kCamera + 376, 2048.0f);
  guest::StoreF32(kCamera + 380, 2048.0f);
  guest::StoreF32(kCamera + 384, 1.0f);
  guest::StoreF32(kCamera + 388, 1.0f);
  guest::StoreF32(kCamera + 400, 1.0f);
  guest::StoreF32(kCamera + 404, 1.0f);
  guest::StoreU16(kCamera + 396, 640);
  guest::StoreU16(kCamera + 398, 448);
  guest::StoreF32(kCamera + 4, -100.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 32 + 20 * i, 1.0f);
  Vector(kCamera + 96, 512.0f, 0.0f, 0.0f, 0.0f);
  Vector(kCamera + 112, 0.0f, 512.0f, 0.0f, 0.0f);
  Vector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
  Vector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 224 + 20 * i, 1.0f);
  Vector(kCamera + 224 + 32, 2048.0f, 2048.0f, 0.0f, 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 160 + 20 * i, 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(kCamera + 288 + 20 * i, 1.0f);

  // The dome's game data (as the dome benchmark writes it).
  const float pi = 3.14159265f;
  for (std::uint32_t axis = 0; axis < 3; ++axis) Vector(0x40DA14u + 16 * axis, pi, 2 * pi, -pi, 2 * pi);
  Vector(0x40DBE4u, pi, 2 * pi, -pi, 2 * pi);
  guest::StoreF32(0x40DBF4u, 1.0f);
  guest::StoreF32(0x40DBF8u, 1.0f);
  guest::StoreF32(0x40DBFCu, 1.0e30f);
  guest::StoreF32(0x40DC04u, 1.0e30f);
  guest::StoreF32(0x40DC14u, 1.0f);
  guest::StoreF32(0x40DC18u, 1.0f);
  guest::StoreF32(0x40DC1Cu, 1.0f);
  guest::StoreF32(kMap + 164, 65536.0f);
  guest::StoreF32(kMap + 168, 32768.0f);
  Vector(kState + 48, 2048.0f, 2048.0f, 320.0f, 224.0f);
  guest::StoreU32(kState + 4, 0xFF123456u);
  guest::StoreU32(kState + 8, 500);

  // The clouds' game data: a uniform sky grid, the blob's corners and
  // breathing rate, the puffs' light and colour factors.
  for (std::uint32_t i = 0; i < 65536; i += 4) guest::StoreU32(kGrid + i, 0x80808080u);
  guest::StoreF32(0x40DC78u, 1.0f / 128.0f);
  guest::StoreF32(0x40DC84u, 1.0f);
  guest::StoreF32(0x40DC88u, 1.0f / 64.0f);
  guest::StoreF32(0x40DC8Cu, 0.77f);
  for (std::uint32_t i = 0; i < 4; ++i) {
    guest::StoreF32(0x2A1B28u + 8 * i, (i & 1) ? 32.0f : -32.0f);
    guest::StoreF32(0x2A1B28u + 8 * i + 4, (i & 2) ? 32.0f : -32.0f);
  }
  guest::StoreF32(0x40DC60u, 0.01f);
  guest::StoreF32(0x40DC38u, 1.0f / 256.0f);
  // The deck's and the stars' game data: texture corners, depth range and
  // fades, star colours and fades.
  for (std::uint32_t i = 0; i < 8; ++i) {
    guest::StoreF32(0x403E40u + 8 * i, (i & 1) ? 1.0f : 0.0f);
    guest::StoreF32(0x403E44u + 8 * i, (i & 2) ? 1.0f : 0.0f);
  }
  guest::StoreF32(0x40DC90u, 1.0f / 1024.0f);
  guest::StoreF32(0x40DC94u, 65536.0f);
  guest::StoreF32(0x40DC98u, 1.0f);
  guest::StoreF32(0x40DC9Cu, 1.0f / 65536.0f);
  guest::StoreF32(0x40DCA0u, 1.0f);
  guest::StoreF32(0x40DCA4u, 1.0f / 65536.0f);
  guest::StoreF32(0x40DCA8u, 1.0f);
  for (std::uint32_t i = 0; i < 16; ++i) guest::StoreU32(0x2A1BB0u + 4 * i, 0x80806040u + i);
  guest::StoreF32(0x40DCF8u, 1.0f);
  guest::StoreF32(0x40DCFCu, 1.0f / 32768.0f);
  guest::StoreF32(0x40DD00u, 1.0f / 16384.0f);

  // The sky record: haze and stars, the deck and the clouds with four puff
  // textures; far limit 131072, 400 stars at full strength, 400 deck
  // elements.
  guest::StoreU32(kRecord + 4, 0x4 | 0x8);
  guest::StoreF32(kRecord + 8, 8192.0f);
  guest::StoreF32(kRecord + 12, 131072.0f);
  guest::StoreF32(kRecord + 16, 1000.0f);
  guest::StoreF32(kRecord + 20, 2000.0f);
  guest::StoreU16(kRecord + 130, 400);
  guest::StoreF32(kRecord + 132, 1.0f);
  guest::StoreF32(kRecord + 152, -0.5f);
  Vector(kRecord + 160, -0.25f, 0.0f, 0.25f, 0.5f);
  Vector(kRecord + 176, -0.25f, 0.0f, 0.25f, 0.5f);
  guest::StoreU32(kRecord + 192, 0x1 | 0x2);
  guest::StoreF32(kRecord + 196, 0.0f);
  guest::StoreF32(kRecord + 200, 4096.0f);
  guest::StoreU32(kRecord + 292, 0x203040u);
  guest::StoreU32(kRecord + 296, 0xC0D0E0u);
  guest::StoreU16(kRecord + 300, 0);
  guest::StoreU16(kRecord + 304, 400);
  guest::StoreF32(kRecord + 308, 1.0f / 2048.0f);
  guest::StoreF32(kRecord + 312, 1.0f);
  guest::StoreU16(kRecord + 320, 400);
  guest::StoreU16(kRecord + 322, 0x100);
  guest::StoreF32(kRecord + 324, 256.0f);
  guest::StoreF32(kRecord + 328, 4096.0f);
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreU32(kRecord + 336 + 4 * i, 0x80C0C0C0u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    Vector(kRecord + 224 + 16 * k, 1.0f + k, 2.0f, 3.0f, 0.5f + 0.25f * static_cast<float>(k));
  }
  // The random table: 400 cloud entries straight ahead at view depths
  // 8000 .. 47900, size 0x800; 128 blob entries spread around the puff's
  // centre.
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::int32_t z = 8000 + 100 * static_cast<std::int32_t>(i) - (73728 - 6144);
    guest::StoreU16(kRandom + 8 * i, static_cast<std::uint16_t>(0x8000 + 64 * (i % 32) - 1024));
    guest::StoreU16(kRandom + 8 * i + 2, static_cast<std::uint16_t>(2048 + 16 * (i % 16)));
    guest::StoreU16(kRandom + 8 * i + 4,
                    static_cast<std::uint16_t>((static_cast<std::uint32_t>(z + 0x10000 + 73728) & 0x1FFFFu) >> 1));
    guest::StoreU16(kRandom + 8 * i + 6, 0x800);
  }
  for (std::uint32_t i = 0; i < 128; ++i) {
    const auto spread = [&](std::uint32_t k) { return static_cast<std::uint16_t>((i * 37 + k * 101) % 2048 - 1024); };
    guest::StoreU16(kRandom + 3200 + 8 * i, spread(0));
    guest::StoreU16(kRandom + 3200 + 8 * i + 2, spread(1));
    guest::StoreU16(kRandom + 3200 + 8 * i + 4, spread(2));
    guest::StoreU16(kRandom + 3200 + 8 * i + 6, static_cast<std::uint16_t>(0x100 + i));
  }
}

// One sky pass into a fresh 16-slot table.
void DrawOnce() {
  guest::StoreU32(kContext + 56, kTableTags);
  game::OtCreate(kTable, 16);
  guest::StoreU32(kContext + 56, kPackets);
  game::DrawSky(kCamera, kTable);
}

void Report(benchmark::State& state, double total_seconds) {
  const double us = total_seconds * 1e6 / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["us_per_view"] = us;
  state.counters["percent_of_tick"] = 100.0 * us / kTickMicroseconds;
}

void BM_SkyPassGameThread(benchmark::State& state) {
  SetUpSky();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawOnce();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, total);
  state.counters["packet_bytes"] = static_cast<double>(guest::LoadU32(kContext + 56) - kPackets);
  // What was drawn: billboards (a REGLIST tag of TEX0_1 and RGBAQ naming a
  // puff texture at block 0x2400 + 0x100 k with its alpha), stars (the sprites of the star
  // list's REGLIST tags) and deck quads (REGLIST tags of 14 registers).
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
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
  SetUpSky();
  DrawOnce();
  const std::vector<std::uint8_t> gif = test::WalkOrderingTable(kTable).gif;
  double total = 0;
  std::size_t draws = 0, vertices = 0;
  for (auto _ : state) {
    render::gs::GsState gs;
    render::gs::DrawList list;
    const auto start = std::chrono::steady_clock::now();
    gs.ProcessGifPackets(gif.data(), gif.size());
    gs.TakeDraws(list);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
    draws = list.draws.size();
    vertices = list.vertices.size();
  }
  Report(state, total);
  state.counters["gif_bytes"] = static_cast<double>(gif.size());
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_SkyPassGs)->UseManualTime()->MinTime(1.0);

}  // namespace
