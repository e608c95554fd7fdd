#include "aircraft/player/ground_queries.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "ground_fixture.h"
#include "log_lines.h"
#include "ps2_float.h"

namespace tavo::game::test_ground {
namespace {

using Vec3 = std::array<float, 3>;

constexpr std::uint32_t kA = 0x100000, kB = 0x100010, kC = 0x100020, kPoint = 0x100040, kNormal = 0x100050,
                        kMatrix = 0x100080, kBox = 0x100100, kBuffer = 0x101000, kRound = 0x102000;

class GroundQueries : public GroundFixture {
 protected:
  static void Put(std::uint32_t at, const Vec3& v) { WriteVector(at, v[0], v[1], v[2], 1.0f); }
  static Vec3 Get(std::uint32_t at) { return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8)}; }
  static void Identity(std::uint32_t m, const Vec3& translation = {}) {
    WriteVector(m, 1, 0, 0, 0);
    WriteVector(m + 16, 0, 1, 0, 0);
    WriteVector(m + 32, 0, 0, 1, 0);
    WriteVector(m + 48, translation[0], translation[1], translation[2], 1);
  }
  std::int32_t MeshTest(const Vec3& start, const Vec3& end, std::int32_t index) {
    Put(kA, start);
    Put(kB, end);
    return TestSegmentAgainstMesh(kModelTable, kPoint, kA, kB, kMatrix, kNormal, index);
  }
};

TEST_F(GroundQueries, ProbeGroundHeightIsTheGroundUnderThePointWhateverItsHeight) {
  terrain_->FillHeights(0, 64);
  for (const float y : {-30000.0f, 0.0f, 500.0f}) {
    Put(kA, {1000.5f, y, -3000.25f});
    EXPECT_EQ(ProbeGroundHeight(terrain_->Map(), kA), -5120.0f) << y;
  }
}

// The coarse height reads the cell beyond the position's: (cx + 1, cz + 1),
// with negative coordinates rounded down before the shift, and clamped cell
// indices for the block but unclamped ones for the offset inside it.
TEST_F(GroundQueries, CoarseHeightReadsTheCellBeyondThePosition) {
  struct Case {
    float x, z;
    std::uint32_t block, offset;
  };
  // x -2048.0: X - 1 = -2049 >> 11 = -2, cell 126, read 127; z 4096.5: cell
  // 130, read 131. Block (131 & 0xF0) | (127 >> 4) = 135, offset (3 * 32 + 15) * 2.
  // x 300000.0: cell 274, read 275 (block column 15, offset column 3); z
  // -300000.0: -300001 >> 11 = -147, cell -19, read -18 (block row 0, offset
  // row -18 & 15 = 14).
  // x 0.5: X = 0 is not negative, cell 128, read 129; x -2047.5: X - 1 =
  // -2048, cell 127, read 128 (z 4096.5 as above).
  const Case cases[] = {{-2048.0f, 4096.5f, 135, 222},
                        {300000.0f, -300000.0f, 15, (14 * 32 + 3) * 2},
                        {0.5f, 4096.5f, 136, (3 * 32 + 1) * 2},
                        {-2047.5f, 4096.5f, 136, (3 * 32 + 0) * 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    terrain_->FillHeights(0, 1);
    terrain_->SetHeightByte(0, c.block, c.offset, 7);
    Put(kA, {c.x, 123.0f, c.z});
    EXPECT_EQ(CoarseTerrainHeightAt(terrain_->Map(), kA), -560.0f);
  }
}

TEST_F(GroundQueries, SurfaceTypeIsTheAttributeTopNibbleOfTheCellUnderThePoint) {
  struct Case {
    float x, z;
    std::uint32_t cx, cz;
  };
  // -0.5 truncates to 0 and counts as negative (cell 127); 2047.9 is cell
  // 128; -2048.5 cell 126; far outside the map the indices fold.
  const Case cases[] = {{-0.5f, 2047.9f, 127, 128}, {-2048.5f, 0.0f, 126, 128}, {-300000.0f, 300000.0f, 13, 242}};
  std::uint16_t word = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    terrain_->SetAttribute(0, c.cx, c.cz, word | 0x0ABC);
    Put(kA, {c.x, 0.0f, c.z});
    EXPECT_EQ(GroundSurfaceTypeAt(terrain_->Map(), kA), word >> 12u);
    word = static_cast<std::uint16_t>(word + 0x5000);
  }
}

TEST_F(GroundQueries, MeshTestPreparesAUnitsMeshOnceAndReusesIt) {
  AddUnit(0, 0);
  AddUnit(2, 2);
  AddUnit(3, 2);
  SetUnitMesh(2, SquareMesh(-100.0f, 1000.0f));
  SetUnitMesh(3, SquareMesh(-300.0f, 1000.0f));
  Identity(kMatrix);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 2), 1);
  EXPECT_EQ(Get(kPoint), (Vec3{10, -100, 20}));
  EXPECT_EQ(ReadU32(kModelTable + 32804), 2u);
  EXPECT_EQ(ReadU32(kModelTable + 32800), 2u);
  // The same unit with another matrix: the first preparation stands.
  Identity(kMatrix, {0, 50, 0});
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 2), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -100.0f);
  // Another unit is prepared with the matrix it comes with.
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 3), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -250.0f);
  // A zero-length segment tests nothing.
  EXPECT_EQ(MeshTest({10, -1000, 20}, {10, -1000, 20}, 3), 0);
  // Types 141 and 142 keep their mesh at the model address itself.
  WriteU8(Unit(3) + 105, 141);
  WriteU32(kVariants + 64 * 3, SquareMesh(-700.0f, 1000.0f));
  WriteU32(kModelTable + 32804, 0xFFFFFFFF);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 3), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -650.0f);
}

// Player 1's preparation is keyed apart from the stale marker -1 that the
// per-frame joint update writes: it gets its own triangles, not the ones
// another unit left in the cache.
TEST_F(GroundQueries, PlayerOneMeshIsPreparedAfterTheCacheWasMarkedStale) {
  AddUnit(0, 0);
  AddUnit(1, 0);
  AddUnit(2, 2);
  SetUnitMesh(2, SquareMesh(-100.0f, 1000.0f));
  SetPlayerMesh(0, SquareMesh(-200.0f, 1000.0f));
  SetPlayerMesh(1, SquareMesh(-300.0f, 1000.0f));
  Identity(kMatrix);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 2), 1);
  WriteU32(kModelTable + 32804, 0xFFFFFFFF);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 1), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -300.0f);
  EXPECT_NE(ReadU32(kModelTable + 32804), 0xFFFFFFFFu);
  // Player 0 likewise.
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 2), 1);
  WriteU32(kModelTable + 32804, 0xFFFFFFFF);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 0), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -200.0f);
  // Players 0 and 1 do not share a key either.
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 0), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -200.0f);
  ASSERT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 1), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -300.0f);
  // A player without a collision mesh meets nothing.
  WriteU32(kCollisionTable + 4, 0);
  EXPECT_EQ(MeshTest({10, -1000, 20}, {10, 1000, 20}, 1), 0);
}

// The cache holds 512 triangles: a larger mesh is cut there, and the count and
// key words after the cache stay intact.
TEST_F(GroundQueries, MeshCacheHoldsFiveHundredTwelveTriangles) {
  AddUnit(0, 0);
  AddUnit(2, 2);
  test::TerrainMesh mesh;
  test::TerrainStrip strip;
  for (int i = 0; i < 516; ++i) {
    strip.vertices.push_back({static_cast<float>(i / 2) * 10.0f, -100.0f, static_cast<float>(i % 2) * 10.0f, 1});
  }
  mesh.joints.push_back({test::kTerrainIdentity, {strip}});
  SetUnitMesh(2, terrain_->MeshInstance(1, terrain_->AddMesh(1, mesh)));
  Identity(kMatrix);
  // Triangle 513 lies past the cut: x 2565.
  EXPECT_EQ(MeshTest({1281, -1000, 5}, {1281, 1000, 5}, 2), 1);
  EXPECT_EQ(ReadU32(kModelTable + 32800), 512u);
  EXPECT_EQ(ReadU32(kModelTable + 32804), 2u);
  EXPECT_EQ(MeshTest({2565, -1000, 5}, {2565, 1000, 5}, 2), 0);
  EXPECT_EQ(test::CountLogLinesEver("only the first 512 are tested"), 1);
}

// The foot of the perpendicular counts as on the segment when |a - b|^2 is at
// least the squared length of the vector a - n d, with a as the world position
// it is; a zero normal (c on the line) gives 0 under the VU rules, where plain
// floats would give a NaN.
TEST_F(GroundQueries, PointSegmentDistanceFollowsItsOnSegmentRule) {
  struct Case {
    Vec3 a, b, c;
    float distance;
  };
  const Case cases[] = {
      {{0, 0, 0}, {4, 0, 0}, {100, 3, 0}, 3.0f},               // |a - n d|^2 = 9 <= 16: the line distance
      {{1000, 0, 0}, {1004, 0, 0}, {1002, 3, 0}, std::sqrt(13.0f)},  // |a - n d|^2 large: the end points
      {{1000, 0, 0}, {1004, 0, 0}, {1010, 0, 4}, std::sqrt(52.0f)},  // the nearer end, b
      {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}, 0.0f},                 // on the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c[0]);
    Put(kA, c.a);
    Put(kB, c.b);
    Put(kC, c.c);
    EXPECT_EQ(PointSegmentDistance(0, kA, kB, kC), c.distance);
    EXPECT_EQ(SegmentPassesNearPoint(c.distance, kA, kB, kC), 0);
    EXPECT_EQ(SegmentPassesNearPoint(c.distance + 0.5f, kA, kB, kC), 1);
  }
}

TEST_F(GroundQueries, SweptBoxGrowsAlongTheVelocityWithFpuSums) {
  // 3 x 2^-25 is three quarters of 1.0's last place: the FPU sum drops it,
  // a rounded sum would reach the next float.
  const float tiny = std::ldexp(3.0f, -25);
  WriteVector(kA, -3.0f, tiny, 2.5f, 0.0f);
  BuildSweptBox(1.0f, kBox, kA);
  EXPECT_EQ(Get(kBox), (Vec3{-4.0f, -1.0f, -1.0f}));
  EXPECT_EQ(Get(kBox + 16), (Vec3{1.0f, 1.0f, 3.5f}));
}

// The offset compared is object minus unit, strictly inside the box grown by
// r; a difference that the VU rules flush to -0 counts as inside.
TEST_F(GroundQueries, SweptBoxTestComparesObjectMinusUnit) {
  WriteVector(kA, 10.0f, 0.0f, 0.0f, 0.0f);
  BuildSweptBox(5.0f, kBox, kA);  // x -5..15
  struct Case {
    Vec3 p, q;
    std::int32_t inside;
  };
  const Case cases[] = {
      {{112, 0, 0}, {100, 0, 0}, 1}, {{100, 0, 0}, {112, 0, 0}, 0},   // the box runs along +x only
      {{115.5f, 0, 0}, {100, 0, 0}, 1}, {{116, 0, 0}, {100, 0, 0}, 0},  // r = 1: the bound itself is out
      {{94, 0, 0}, {100, 0, 0}, 0}, {{100, 5.9f, -5.9f}, {100, 0, 0}, 1},
      {{100, 6, 0}, {100, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p[0]);
    Put(kB, c.p);
    Put(kC, c.q);
    EXPECT_EQ(SweptBoxTouchesUnit(1.0f, kBox, kB, kC), c.inside);
  }
  // min x 1.75 x 2^-126 with r = 0 and an offset of 1.5 x 2^-126: the
  // difference -0.25 x 2^-126 is flushed to -0.
  WriteF32(kBox, std::ldexp(1.75f, -126));
  WriteF32(kB, std::ldexp(1.5f, -126));
  WriteF32(kC, 0.0f);
  WriteF32(kB + 4, 0.0f);
  WriteF32(kB + 8, 0.0f);
  WriteF32(kC + 4, 0.0f);
  WriteF32(kC + 8, 0.0f);
  EXPECT_EQ(SweptBoxTouchesUnit(0.0f, kBox, kB, kC), 1);
}

// The shape bits of the unit choose the tests; each chosen one must pass and
// the last one decides.
TEST_F(GroundQueries, GunRoundTestsRunTheUnitsShapeTests) {
  AddUnit(0, 0);
  const std::uint32_t u = AddUnit(2, 2, {0, 0, 0});
  SetUnitMesh(2, SquareMesh(0.0f, 40.0f));
  WriteF32(u + 112, 3.0f);
  struct Case {
    Vec3 position, velocity;
    std::uint32_t shape;
    std::int32_t hit;
  };
  // The box test places the round's box at the unit: p - q must lie in it.
  const Case cases[] = {
      {{0, -2, 0}, {0, 20, 0}, 0x0, 0},
      {{0, -2, 0}, {0, 20, 0}, 0x10000, 1},
      {{0, 20, 0}, {0, 20, 0}, 0x10000, 1},   // y offset 20 inside -8..28
      {{0, -20, 0}, {0, 20, 0}, 0x10000, 0},  // -20 outside
      {{6, -2, 0}, {0, 20, 0}, 0x10000, 1},   // x 6 inside the 5 + 3 box
      {{6, -2, 0}, {0, 20, 0}, 0x30000, 0},   // but 6 from the centre's line, reach 3
      {{2, -2, 0}, {0, 20, 0}, 0x30000, 1},
      {{2, -2, 0}, {0, 20, 0}, 0x70000, 1},   // and through the mesh
      {{30, -2, 0}, {0, 20, 0}, 0x40000, 1},  // the mesh alone
      {{30, -2, 0}, {0, 1, 0}, 0x40000, 0},   // stops short of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position[0] << " " << c.shape);
    WriteU32(u + 72, c.shape);
    Put(kRound, c.position);
    WriteVector(kRound + 32, c.velocity[0], c.velocity[1], c.velocity[2], 0.0f);
    PrepareGunRoundTest(kBuffer, kRound);
    EXPECT_EQ(ReadU32(kBuffer + 340), kRound);
    EXPECT_EQ(TestGunRoundAgainstUnit(kBuffer, u), c.hit);
    if (c.hit == 1 && (c.shape & 0x40000) != 0) EXPECT_EQ(Get(kRound), (Vec3{c.position[0], 0, 0}));
  }
}

TEST_F(GroundQueries, SegmentTestsSkipTheShooterAndUnitsNotMarkedAsTargets) {
  AddUnit(0, 0);
  const std::uint32_t u = AddUnit(2, 2, {0, 0, 0});
  SetUnitMesh(2, SquareMesh(0.0f, 40.0f));
  WriteF32(u + 112, 3.0f);
  WriteVector(kA, 0.1f, 0.2f, 0.3f, 0.0f);
  WriteVector(kB, 30, -10, 0, 1);
  WriteVector(kC, 0, 20, 0, 0);
  PrepareSegmentTest(kBuffer, kA, kB, kC, 5);
  EXPECT_EQ(Get(kBuffer + 256), (Vec3{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(ReadU32(kBuffer + 336), 5u);
  EXPECT_EQ(Get(kBuffer + 304), (Vec3{0, 0, 0}));
  EXPECT_EQ(Get(kBuffer + 320), (Vec3{0, 20, 0}));
  struct Case {
    std::uint32_t shape, index;
    std::int32_t hit;
  };
  // The segment x 30 passes 30 from the unit (reach 3).
  const Case cases[] = {{0x10240000, 2, 1}, {0x10240000, 5, 0}, {0x10040000, 2, 0}, {0x00240000, 2, 0},
                        {0x10200000, 2, 0}, {0x10210000, 2, 0}, {0x10220000, 2, 0}, {0x10260000, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.shape << " " << c.index);
    WriteU32(u + 72, c.shape);
    WriteVector(kPoint, 9, 9, 9, 9);
    EXPECT_EQ(TestSegmentAgainstUnit(kBuffer, u, kPoint, kNormal, c.index), c.hit);
    if (c.hit == 1) {
      EXPECT_EQ(Get(kPoint), (Vec3{30, 0, 0}));
      EXPECT_EQ(ReadF32(kPoint + 12), 1.0f);
      EXPECT_EQ(std::fabs(ReadF32(kNormal + 4)), 1.0f);
    }
  }
  // The box alone, or the distance test, reports the unit's position.
  WriteVector(kB, 1, 2, 0, 1);
  PrepareSegmentTest(kBuffer, kA, kB, kC, 5);
  WriteVector(u, 0, 0, 0, 0.5f);
  for (const std::uint32_t shape : {0x10210000u, 0x10220000u, 0x10230000u}) {
    WriteU32(u + 72, shape);
    WriteVector(kPoint, 9, 9, 9, 9);
    ASSERT_EQ(TestSegmentAgainstUnit(kBuffer, u, kPoint, kNormal, 2), 1) << std::hex << shape;
    EXPECT_EQ(Get(kPoint), (Vec3{0, 0, 0}));
    EXPECT_EQ(ReadF32(kPoint + 12), 0.5f);
  }
}

TEST_F(GroundQueries, GroundTestsFollowTheStep) {
  terrain_->FillHeights(0, 1);  // y -80
  const std::uint32_t surface = 0x100060;
  Put(kRound, {100, -100, 100});
  WriteVector(kRound + 32, 0, 30, 0, 0);
  PrepareGunRoundTest(kBuffer, kRound);
  ASSERT_EQ(TestGunRoundAgainstGround(kBuffer, kPoint, surface, kNormal), 1);
  EXPECT_EQ(Get(kPoint), (Vec3{100, -80, 100}));
  WriteVector(kRound + 32, 0, 10, 0, 0);
  PrepareGunRoundTest(kBuffer, kRound);
  EXPECT_EQ(TestGunRoundAgainstGround(kBuffer, kPoint, surface, kNormal), 0);
  WriteVector(kB, 100, -100, 100, 1);
  WriteVector(kC, 0, 30, 0, 0);
  PrepareSegmentTest(kBuffer, kA, kB, kC, 0);
  EXPECT_EQ(TestSegmentAgainstGround(kBuffer, kPoint, kNormal, surface), 1);
}

TEST_F(GroundQueries, ImpactStrengthIsTheCosineInHundredthsAtLeastOne) {
  WriteVector(kNormal, 0, -1, 0, 0);
  struct Case {
    Vec3 v;
    std::int32_t strength;
  };
  const Case cases[] = {{{0, 4, 0}, 100}, {{3, 0, 4}, 1}, {{8, 1, 0}, 12}, {{0, -2, 0}, 100}};
  for (const Case& c : cases) {
    WriteVector(kA, c.v[0], c.v[1], c.v[2], 0);
    EXPECT_EQ(ImpactStrength(kA, kNormal), c.strength) << c.v[0];
  }
}

}  // namespace
}  // namespace tavo::game::test_ground
