#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "aircraft/player/ground_queries.h"
#include "ground_fixture.h"

namespace tavo::game::test_ground {
namespace {

using Vec3 = std::array<float, 3>;

// Probe offsets from the bounding floats f0..f5 = -6, 2.5, -10, 6, -3, 10:
// nose (0, 0, 10), tail (0, 0, -10), right (6, 0, 0), left (-6, 0, 0),
// bottom (0, 2.5, 0), top (0, -3, 0).
constexpr std::array<float, 6> kBounds = {-6.0f, 2.5f, -10.0f, 6.0f, -3.0f, 10.0f};
constexpr std::array<Vec3, 6> kOffsets = {
    Vec3{0, 0, 10}, Vec3{0, 0, -10}, Vec3{6, 0, 0}, Vec3{-6, 0, 0}, Vec3{0, 2.5f, 0}, Vec3{0, -3, 0}};

class AircraftCollisions : public GroundFixture {
 protected:
  // Player 0 at `position` moving by `velocity`, its probe points where they
  // were last frame (one step back).
  std::uint32_t Player(const Vec3& position, const Vec3& velocity) {
    const std::uint32_t u = AddUnit(0, 0, position);
    SetPlayerModel(0, {}, kBounds);
    WriteVector(u + 32, velocity[0], velocity[1], velocity[2], 0.0f);
    for (std::uint32_t i = 0; i < 6; ++i) {
      WriteVector(AircraftOf(0) + 176 + 16 * i, kOffsets[i][0] + position[0] - velocity[0],
                  kOffsets[i][1] + position[1] - velocity[1], kOffsets[i][2] + position[2] - velocity[2], 1.0f);
    }
    return u;
  }
  static Vec3 Get(std::uint32_t at) { return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8)}; }
  static std::uint32_t Slot(std::uint32_t i) { return AircraftOf(0) + 176 + 16 * i; }
};

// Straight down onto flat ground at y 0: the nose point hits first and lifts
// the aircraft, the bottom point (2.5 lower) then hits too; each impact is
// head-on (strength 100), so the sum is above 30.
TEST_F(AircraftCollisions, TwoProbesInTheGroundDamageByTheLevel) {
  struct Case {
    std::uint8_t level;
    std::int32_t damage;
  };
  for (const Case& c : {Case{0, 100}, Case{1, 100}, Case{2, 1000}, Case{3, 1000}}) {
    SCOPED_TRACE(c.level);
    const std::uint32_t u = Player({100, -2, 100}, {0, 4, 0});
    WriteU8(kContext + 40, c.level);
    WriteU32(AircraftOf(0) + 724, 40);
    WriteU32(u + 80, 0);
    UpdateAircraftCollisions(0);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(AircraftOf(0) + 724)), c.damage);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x11u);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 758), 2u);
    EXPECT_EQ(ReadU32(u + 80), 0x80u);
    EXPECT_EQ(Get(u), (Vec3{100, -7.5f, 100}));
    EXPECT_EQ(ReadF32(u + 12), 1.0f);
    EXPECT_EQ(Get(Slot(0)), (Vec3{100, -5, 110}));
    EXPECT_EQ(Get(Slot(1)), (Vec3{100, -1, 90}));
    EXPECT_EQ(Get(Slot(4)), (Vec3{100, -5, 100}));
    EXPECT_EQ(Get(Slot(5)), (Vec3{100, -6.5f, 100}));
  }
}

// A grazing contact of the bottom point: strength 12 (velocity (8, 1, 0)
// against the upward normal), below 30, so the level decides.
TEST_F(AircraftCollisions, AGrazingContactDamagesByTheLevel) {
  terrain_->SetAttribute(0, 128, 128, 0x7123);
  struct Case {
    std::uint8_t level;
    std::int32_t before, damage;
  };
  for (const Case& c : {Case{0, 41, 10}, Case{0, -41, -10}, Case{1, 41, 20}, Case{2, 41, 12}, Case{3, 41, 100}}) {
    SCOPED_TRACE(testing::Message() << int{c.level} << " " << c.before);
    const std::uint32_t u = Player({100, -2, 100}, {8, 1, 0});
    WriteU8(kContext + 40, c.level);
    WriteU32(AircraftOf(0) + 724, static_cast<std::uint32_t>(c.before));
    WriteU32(AircraftOf(0) + 728, 0);
    UpdateAircraftCollisions(0);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(AircraftOf(0) + 724)), c.damage);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x1u);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 758), 1u);
    EXPECT_EQ(ReadU32(u + 80) & 0xC0u, 0x80u);
    EXPECT_EQ(ReadU32(AircraftOf(0) + 728), 7u);
    EXPECT_EQ(ReadF32(u + 4), -4.5f);
  }
}

TEST_F(AircraftCollisions, WithoutContactOnlyTheLevelRuleApplies) {
  struct Case {
    std::uint8_t level;
    std::uint32_t damage;
  };
  for (const Case& c : {Case{0, 10}, Case{1, 20}, Case{2, 0}, Case{3, 41}}) {
    SCOPED_TRACE(int{c.level});
    const std::uint32_t u = Player({100, -500, 100}, {0, 4, 0});
    WriteU8(kContext + 40, c.level);
    WriteU32(AircraftOf(0) + 724, 41);
    WriteU16(AircraftOf(0) + 756, 0xFFFF);
    WriteU32(u + 80, 0x100);
    UpdateAircraftCollisions(0);
    EXPECT_EQ(ReadU32(AircraftOf(0) + 724), c.damage);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0u);
    EXPECT_EQ(ReadU32(u + 80), 0x100u);
    EXPECT_EQ(Get(u), (Vec3{100, -500, 100}));
    EXPECT_EQ(Get(Slot(4)), (Vec3{100, -493.5f, 100}));
  }
}

// Impact strengths of 30 and 31 (velocities (19, 6, 0) and (6, 2, 0) against
// the upward normal): only above 30 is the damage full whatever the level. The
// nose point alone hits (the bottom point was already below the ground).
TEST_F(AircraftCollisions, OnlyAnImpactAboveThirtyIsSevere) {
  struct Case {
    Vec3 position, velocity;
    std::uint8_t level;
    std::int32_t damage;
  };
  // And a contact along the ground (strength 1) in level 3 is full damage.
  const Case cases[] = {{{100, -2, 100}, {19, 6, 0}, 0, 10},
                        {{100, -1.5f, 100}, {6, 2, 0}, 0, 100},
                        {{100, -0.25f, 100}, {100, 0.5f, 0}, 3, 100},
                        {{100, -0.25f, 100}, {100, 0.5f, 0}, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity[0] << " " << int{c.level});
    const std::uint32_t u = Player(c.position, c.velocity);
    WriteU8(kContext + 40, c.level);
    WriteVector(Slot(4), 100, 3, 100, 1);
    WriteU32(AircraftOf(0) + 724, 41);
    WriteU32(u + 80, 0x100);
    UpdateAircraftCollisions(0);
    EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x10u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(AircraftOf(0) + 724)), c.damage);
    EXPECT_EQ(ReadU32(u + 80), 0x180u);
  }
}

// The segment from the nose point to the tail point: the tail point's own
// step hits and lifts the aircraft, the nose point (already below the ground,
// tested first) stays below, so the segment between them meets the ground too
// and lifts the aircraft once more by the top point.
TEST_F(AircraftCollisions, TheNoseToTailSegmentIsTestedAgainstTheGround) {
  const std::uint32_t u = Player({100, -0.5f, 100}, {0, 2, 0});
  WriteVector(Slot(0), 100, 0.5f, 110, 1);
  WriteVector(Slot(1), 100, -0.5f, 90, 1);
  WriteVector(Slot(2), 106, -5, 100, 1);
  WriteVector(Slot(3), 94, -5, 100, 1);
  WriteVector(Slot(4), 100, 3, 100, 1);
  WriteVector(Slot(5), 100, -5, 100, 1);
  WriteU8(kContext + 40, 2);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x22u);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 758), 2u);
  EXPECT_EQ(ReadU32(AircraftOf(0) + 724), 1000u);
  // Lifted so that the top point sits 1 above the crossing after the move.
  EXPECT_NEAR(ReadF32(u + 4), 0.0f, 1e-5);
  EXPECT_NEAR(ReadF32(u + 8), 110.0f - 20.0f / 3.0f, 1e-3) << "where the segment meets the ground";
  EXPECT_NEAR(ReadF32(Slot(5) + 4), -3.0f, 1e-5);
}

// The reseed bit places the probe points without testing anything.
TEST_F(AircraftCollisions, TheReseedBitOnlyPlacesTheProbePoints) {
  const std::uint32_t u = Player({100, -2, 100}, {0, 4, 0});
  WriteU32(AircraftOf(0) + 392, 0x40800000);
  WriteU32(AircraftOf(0) + 724, 41);
  WriteU16(AircraftOf(0) + 756, 0xFFFF);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU32(AircraftOf(0) + 392), 0x40000000u);
  EXPECT_EQ(ReadU32(AircraftOf(0) + 724), 41u);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0u);
  EXPECT_EQ(ReadU32(u + 80), 0u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Get(Slot(i)), (Vec3{100 + kOffsets[i][0], 2 + kOffsets[i][1], 100 + kOffsets[i][2]})) << i;
  }
}

// The reseeded points sum offset, position and velocity in that order, as the
// collision steps do: the right point 1/64 beside x 262144, where floats are
// 1/32 apart, loses its offset in the first sum and ends 1/64 below 262144
// after the velocity of -1/64 (position plus velocity first would give 262144).
TEST_F(AircraftCollisions, ReseededPointsAddOffsetPositionAndVelocityInThatOrder) {
  const std::uint32_t u = AddUnit(0, 0, {262144.0f, 0.0f, 0.0f});
  SetPlayerModel(0, {}, {0.0f, 0.0f, 0.0f, 0.015625f, 0.0f, 0.0f});
  WriteVector(u + 32, -0.015625f, 0.0f, 0.0f, 0.0f);
  WriteU32(AircraftOf(0) + 392, 0x800000);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadF32(Slot(2)), 262143.984375f);
  EXPECT_EQ(ReadF32(Slot(0)), 262143.984375f);
}

// Another unit's mesh (a flat square at world y -999) pushes the aircraft out
// like the ground, marks both units and counts as an object contact.
TEST_F(AircraftCollisions, UnitMeshesPushTheAircraftOut) {
  const std::uint32_t u = Player({100, -1002, 100}, {0, 4, 0});
  WriteF32(u + 112, 50.9f);
  const std::uint32_t other = AddUnit(2, 2, {110, -1000, 120}, 0x30000000);
  WriteU32(other + 80, 0x100);
  WriteF32(other + 116, 100.0f);
  WriteU32(other + 72, 0x100000);
  SetUnitMesh(2, SquareMesh(1.0f, 50.0f));
  WriteU32(AircraftOf(0) + 724, 41);
  WriteU32(u + 80, 0x100);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x1100u);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 758), 2u);
  EXPECT_EQ(ReadU32(u + 80), 0x140u);
  EXPECT_EQ(ReadU32(other + 80), 0x140u);
  EXPECT_EQ(ReadU32(AircraftOf(0) + 724), 10u);
  EXPECT_EQ(Get(u), (Vec3{100, -1006.5f, 100}));
  EXPECT_EQ(Get(Slot(0)), (Vec3{100, -1004, 110}));
  // One contact alone (a smaller mesh that only the nose point meets) counts.
  Player({100, -1002, 100}, {0, 4, 0});
  SetUnitMesh(2, SquareMesh(1.0f, 15.0f));
  WriteU32(kModelTable + 32804, 0xFFFFFFFF);
  WriteU32(u + 80, 0);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0x1000u);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 758), 1u);
  EXPECT_EQ(ReadU32(u + 80), 0x40u);
  EXPECT_EQ(Get(u), (Vec3{100, -1004, 100}));
  // Only a player whose alive bit is set is tested against units.
  Player({100, -1002, 100}, {0, 4, 0});
  WriteU32(u + 76, 0x10000000);
  WriteU32(other + 80, 0);
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0u);
  EXPECT_EQ(ReadU32(other + 80), 0u);
  // Nor a unit without the aircraft-mesh bit.
  WriteU32(u + 76, 0x11000000);
  WriteU32(other + 72, 0);
  Player({100, -1002, 100}, {0, 4, 0});
  UpdateAircraftCollisions(0);
  EXPECT_EQ(ReadU16(AircraftOf(0) + 756), 0u);
}

// Candidates: active units other than the unit itself, alive or (kind 2 and
// above) recorded, strictly closer than their body radius plus the reach; a
// type-178 unit only records the contact.
TEST_F(AircraftCollisions, NearbyUnitsAreTheActiveOnesWithinReach) {
  const std::uint32_t nearby = 0x100000;
  const std::uint32_t u = AddUnit(0, 0, {0, 0, 0});
  struct Case {
    std::uint32_t index;
    std::uint8_t kind;
    std::uint32_t flags;
    float x;
    std::uint8_t type;
    std::uint32_t listed;
  };
  const Case cases[] = {
      {1, 0, 0x11000000, 100, 0, 1},  // the other player
      {2, 2, 0x30000000, 100, 0, 1},  // recorded
      {3, 2, 0x10000000, 100, 0, 0},  // neither
      {4, 1, 0x30000000, 100, 0, 0},  // recorded but an aircraft
      {5, 2, 0x30000000, 149.5f, 0, 1},
      {6, 2, 0x30000000, 150, 0, 0},  // on the bound
      {7, 2, 0x21000000, 100, 0, 0},  // not active
      {8, 2, 0x30000000, 100, 178, 0},
  };
  for (const Case& c : cases) {
    const std::uint32_t n = AddUnit(c.index, c.kind, {c.x, 0, 0}, c.flags);
    WriteF32(n + 116, 100.0f);
    WriteU8(n + 105, c.type);
    WriteU32(n + 80, 0x100 + c.index);
  }
  for (std::uint32_t i = 0; i < 9; ++i) WriteU32(nearby + 4 * i, 7);
  FindNearbyUnits(nearby, u, 50, 0);
  EXPECT_EQ(ReadU32(nearby), 0u);
  for (const Case& c : cases) EXPECT_EQ(ReadU32(nearby + 4 * c.index), c.listed) << c.index;
  EXPECT_EQ(ReadU8(Unit(8) + 99), 0u);
  EXPECT_EQ(ReadU32(Unit(8) + 80), 0x148u);
  EXPECT_EQ(ReadU32(Unit(2) + 80), 0x102u);
}

}  // namespace
}  // namespace tavo::game::test_ground
