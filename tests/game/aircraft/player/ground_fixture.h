// The fixture of the ground, gear and motion tests: the flight scenario
// (guest memory, arena, maths tables, the flight's records) with a synthetic
// terrain flat at height byte 0 (area 0 current, no airfield flag), the unit
// model table's entries, the model set's per-player words and the projectile
// model set's weapon words, and helpers for the player aircraft's model
// (three wheel joints and the six bounding floats) and unit collision meshes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "flight_scenario.h"
#include "terrain_builder.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game::test_ground {

class GroundFixture : public test::FlightScenario {
 protected:
  static constexpr std::uint32_t kModelEntries = 0x540000, kVariants = 0x541000, kProjectileSet = 0x520000;
  // The player aircraft's model instance and what hangs off it.
  static constexpr std::uint32_t kPlayerModel = 0x530000, kPlayerDef = 0x530100, kPlayerChannels = 0x530200,
                                 kPlayerJoints = 0x530300, kPlayerBounds = 0x530500;
  // Per-player words of the model sets.
  static constexpr std::uint32_t kInstanceTable = 0x511000, kVariantCounts = 0x511100, kCollisionTable = 0x511200,
                                 kMissileWords = 0x521000, kPylonWords = 0x521100;

  void SetUp() override {
    FlightScenario::SetUp();
    terrain_.emplace();
    terrain_->SetCurrentArea(0);
    BuildTerrainDrawState(terrain_->DrawState());
    WriteU32(0x4106A8, kProjectileSet);
    WriteU32(kModelTable + 0, kModelEntries);
    WriteU32(kModelTable + 32804, 0xFFFFFFFF);
    WriteU32(kModelSet + 0, kInstanceTable);
    WriteU32(kModelSet + 8, kCollisionTable);
    WriteU32(kModelSet + 28, kVariantCounts);
    WriteU32(kProjectileSet + 64, kMissileWords);
    WriteU32(kProjectileSet + 68, kPylonWords);
    WriteU32(kMissileWords, kMissileWords + 16);
    WriteU32(kPylonWords, kPylonWords + 16);
  }

  // The scenario's unit, with its own table index at +85 and by default
  // active and alive.
  static std::uint32_t AddUnit(std::uint32_t index, std::uint8_t kind, std::array<float, 3> position = {},
                               std::uint32_t flags = 0x11000000) {
    const std::uint32_t unit = FlightScenario::AddUnit(index, kind, position, flags);
    WriteU8(unit + 85, static_cast<std::uint8_t>(index));
    return unit;
  }

  // Player p's aircraft model: one instance whose joints 0..2 (channels 27,
  // 28, 29) stand at the wheel offsets, and the six bounding floats.
  static void SetPlayerModel(std::uint32_t p, const std::array<std::array<float, 3>, 3>& wheels,
                             const std::array<float, 6>& bounds) {
    WriteU32(kInstanceTable + 4 * p, kPlayerModel);
    WriteU8(kVariantCounts + p, 1);
    WriteU32(kPlayerModel + 48, kPlayerDef);
    WriteU32(kPlayerModel + 8, kPlayerChannels);
    WriteU32(kPlayerModel + 16, kPlayerJoints);
    WriteU32(kPlayerModel + 52, kPlayerBounds);
    WriteU32(kPlayerDef + 8, 3);
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteU32(kPlayerChannels + 4 * k, 27 + k);
      const std::uint32_t m = kPlayerJoints + 64 * k;
      WriteVector(m, 1, 0, 0, 0);
      WriteVector(m + 16, 0, 1, 0, 0);
      WriteVector(m + 32, 0, 0, 1, 0);
      WriteVector(m + 48, wheels[k][0], wheels[k][1], wheels[k][2], 1);
    }
    for (std::uint32_t k = 0; k < 6; ++k) WriteF32(kPlayerBounds + 4 * k, bounds[k]);
  }

  // A collision mesh: a flat square at local height y spanning -half..half
  // in x and z, kept as an object mesh of terrain area 1 (never current).
  // Returns the address of its ModelInstance.
  std::uint32_t SquareMesh(float y, float half) {
    test::TerrainMesh mesh;
    mesh.joints.push_back(
        {test::kTerrainIdentity, {{{{-half, y, -half, 1}, {half, y, -half, 1}, {-half, y, half, 1}, {half, y, half, 1}}}}});
    return terrain_->MeshInstance(1, terrain_->AddMesh(1, mesh));
  }
  // Gives unit `index` (variant 0) the mesh: its model is the address 152
  // bytes before it.
  static void SetUnitMesh(std::uint32_t index, std::uint32_t mesh) {
    const std::uint32_t entry = kModelEntries + 24 * index;
    WriteU32(entry + 8, kVariants + 64 * index);
    WriteU32(kVariants + 64 * index, mesh - 152);
  }
  static void SetPlayerMesh(std::uint32_t p, std::uint32_t mesh) { WriteU32(kCollisionTable + 4 * p, mesh - 152); }

};

}  // namespace tavo::game::test_ground
