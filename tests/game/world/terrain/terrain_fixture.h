// The terrain tests' fixture: zeroed guest memory, a synthetic terrain (area
// 0 current) and a work arena for the draw state's tables.
#pragma once

#include <cstdint>
#include <optional>

#include "guest_memory_fixture.h"
#include "terrain_builder.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game::test_terrain {

constexpr std::uint32_t kArenaBase = 0x1400000;
constexpr std::uint32_t kArenaSize = 0x400000;

class TerrainFixture : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    terrain_.emplace();
    SetArena(kArenaSize);
  }

  // The arena's size, base and used words.
  static void SetArena(std::uint32_t size) {
    WriteU32(0x411784, size);
    WriteU32(0x411788, kArenaBase);
    WriteU32(0x41178C, 0);
  }

  // The draw state's tables for the objects placed so far.
  void BuildDrawState() { BuildTerrainDrawState(terrain_->DrawState()); }

  std::optional<test::TerrainBuilder> terrain_;
};

}  // namespace tavo::game::test_terrain
