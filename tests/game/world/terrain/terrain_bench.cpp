// Time per call of the two per-frame terrain queries over a synthetic
// terrain with random heights: the ground height under varied positions
// (goal: under 100 ns a call) and the segment test over a walk of 16 cells
// with no hit, so that every listed cell's object and 8 ground triangles are
// tested (goal: under 5 us a call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>

#include "guest_memory.h"
#include "terrain_builder.h"
#include "translated_registry.h"
#include "world/terrain/terrain_collision.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/terrain_map.h"

namespace {

using namespace tavo;

constexpr std::uint32_t kPositions = 0x100000;  // 1024 vectors
constexpr std::uint32_t kPositionCount = 1024;
constexpr std::uint32_t kSegments = 0x110000;  // pairs of start and end vectors
constexpr std::uint32_t kOut = 0x120000;

std::optional<test::TerrainBuilder>& Terrain() {
  static std::optional<test::TerrainBuilder> terrain;
  if (!terrain) {
    guest::GuestMemory::Instance().Clear();
    guest::SetGuestStackPointer(guest::kGuestStackStart);
    terrain.emplace();
    std::mt19937 random(5);
    for (std::int32_t sx = 0; sx < 512; ++sx) {
      for (std::int32_t sz = 0; sz < 512; ++sz) terrain->SetSample(0, sx, sz, static_cast<std::uint8_t>(random() % 64));
    }
    // A few objects along the segments' way, with tops below them.
    test::TerrainMesh mesh;
    mesh.top = 500.0f;
    mesh.joints.push_back({test::kTerrainIdentity, {{{{0, -400, 0, 1}, {2000, -400, 0, 1}, {0, -400, 2000, 1}}}}});
    const std::uint32_t m = terrain->AddMesh(0, mesh);
    for (std::uint32_t c = 100; c < 160; c += 3) terrain->SetObject(0, c, c, static_cast<std::uint8_t>(m));
    guest::StoreU32(0x411784, 0x400000);
    guest::StoreU32(0x411788, 0x1400000);
    guest::StoreU32(0x41178C, 0);
    game::BuildTerrainDrawState(terrain->DrawState());
    for (std::uint32_t i = 0; i < kPositionCount; ++i) {
      guest::StoreF32(kPositions + 16 * i, static_cast<float>(random() % 524288) - 262144.0f + 0.37f);
      guest::StoreF32(kPositions + 16 * i + 8, static_cast<float>(random() % 524288) - 262144.0f + 0.61f);
    }
    // Diagonal segments over 12 x 12 cells, high above the ground (no hit).
    for (std::uint32_t i = 0; i < 64; ++i) {
      const float x = static_cast<float>((100 + i % 40 - 128) * 2048) + 300.5f;
      const float z = static_cast<float>((100 + i % 40 - 128) * 2048) + 900.25f;
      const std::uint32_t s = kSegments + 32 * i;
      guest::StoreF32(s + 0, x);
      guest::StoreF32(s + 4, -9000.0f);
      guest::StoreF32(s + 8, z);
      guest::StoreF32(s + 16, x + 12 * 2048.0f + 777.0f);
      guest::StoreF32(s + 20, -8000.0f);
      guest::StoreF32(s + 24, z + 12 * 2048.0f - 333.0f);
    }
  }
  return terrain;
}

void BM_GetTerrainHeight(benchmark::State& state) {
  const std::uint32_t map = Terrain()->Map();
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::GetTerrainHeight(map, kPositions + 16 * (i++ & (kPositionCount - 1))));
  }
}
BENCHMARK(BM_GetTerrainHeight)->MinTime(1.0);

void BM_IntersectSegmentTerrain16Cells(benchmark::State& state) {
  const std::uint32_t map = Terrain()->Map();
  std::uint32_t i = 0;
  for (auto _ : state) {
    const std::uint32_t s = kSegments + 32 * (i++ & 63);
    benchmark::DoNotOptimize(game::IntersectSegmentTerrain(map, kOut, kOut + 16, s, s + 16, kOut + 32));
  }
}
BENCHMARK(BM_IntersectSegmentTerrain16Cells)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
