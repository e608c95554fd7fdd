#include "world/terrain/terrain_collision.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "ps2_float.h"
#include "terrain_fixture.h"

namespace tavo::game {
namespace terrain_collision_test {
namespace {

using Vec3 = std::array<float, 3>;

constexpr std::uint32_t kStart = 0x100000, kEnd = 0x100010, kPoint = 0x100020, kNormal = 0x100030,
                        kKind = 0x100040, kHit = 0x100050, kTriangles = 0x200000;
constexpr float kSentinel = 777.0f;

// World x (or z) of a point `offset` units into cell `cell`.
float InCell(std::int32_t cell, float offset) { return static_cast<float>((cell - 128) * 2048) + offset; }

class TerrainCollision : public test_terrain::TerrainFixture {
 protected:
  void SetEnds(const Vec3& start, const Vec3& end) {
    for (int i = 0; i < 3; ++i) {
      WriteF32(kStart + 4 * i, start[i]);
      WriteF32(kEnd + 4 * i, end[i]);
    }
    WriteF32(kStart + 12, 1.0f);
    WriteF32(kEnd + 12, 1.0f);
  }

  void FillOutputs() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteF32(kPoint + 4 * i, kSentinel);
      WriteF32(kNormal + 4 * i, kSentinel);
    }
    WriteU32(kKind, 0xEEEEEEEE);
  }

  std::int32_t Intersect(const Vec3& start, const Vec3& end) {
    SetEnds(start, end);
    FillOutputs();
    return IntersectSegmentTerrain(terrain_->Map(), kPoint, kKind, kStart, kEnd, kNormal);
  }

  void ExpectOutputsUntouched() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadF32(kPoint + 4 * i), kSentinel);
      EXPECT_EQ(ReadF32(kNormal + 4 * i), kSentinel);
    }
    EXPECT_EQ(ReadU32(kKind), 0xEEEEEEEEu);
  }

  Vec3 Point() { return {ReadF32(kPoint), ReadF32(kPoint + 4), ReadF32(kPoint + 8)}; }
  std::array<float, 4> Normal() {
    return {ReadF32(kNormal), ReadF32(kNormal + 4), ReadF32(kNormal + 8), ReadF32(kNormal + 12)};
  }

  // The cells listed by the last segment walk, read from the map.
  std::vector<std::pair<std::int32_t, std::int32_t>> ListedCells(std::size_t count) {
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    for (std::uint32_t i = 0; i < count; ++i) {
      cells.emplace_back(static_cast<std::int16_t>(ReadU16(terrain_->Map() + 1208 + 2 * i)),
                         static_cast<std::int16_t>(ReadU16(terrain_->Map() + 1240 + 2 * i)));
    }
    return cells;
  }

  // Reference: the cells the segment's ground line passes, in order from the
  // start, by dense sampling.
  static std::vector<std::pair<std::int32_t, std::int32_t>> CellsAlong(const Vec3& start, const Vec3& end) {
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    constexpr int kSteps = 400000;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      const double x = start[0] + (static_cast<double>(end[0]) - start[0]) * t;
      const double z = start[2] + (static_cast<double>(end[2]) - start[2]) * t;
      const std::pair<std::int32_t, std::int32_t> cell{static_cast<std::int32_t>(std::floor(x / 2048)) + 128,
                                                       static_cast<std::int32_t>(std::floor(z / 2048)) + 128};
      if (cells.empty() || cells.back() != cell) cells.push_back(cell);
    }
    return cells;
  }

  // A flat square standing in its cell: two strip triangles at height y
  // from local (100, 100) to (1900, 1900); returns the mesh index.
  std::uint32_t AddSquare(float y, float top, std::uint32_t surface) {
    test::TerrainMesh mesh;
    mesh.top = top;
    mesh.surface = surface;
    mesh.joints.push_back({test::kTerrainIdentity,
                           {{{{100, y, 100, 1}, {1900, y, 100, 1}, {100, y, 1900, 1}, {1900, y, 1900, 1}}}}});
    return terrain_->AddMesh(0, mesh);
  }

  void WriteTriangle(std::uint32_t index, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& normal) {
    const std::uint32_t at = kTriangles + 64 * index;
    for (int i = 0; i < 3; ++i) {
      WriteF32(at + 4 * i, p0[i]);
      WriteF32(at + 16 + 4 * i, p1[i]);
      WriteF32(at + 32 + 4 * i, p2[i]);
      WriteF32(at + 48 + 4 * i, normal[i]);
    }
    WriteF32(at + 60, static_cast<float>(index));  // the normal's w tells the triangles apart
  }
};

TEST_F(TerrainCollision, CellIndexIsTheFlooredCellWithSaturation) {
  struct Case {
    float c;
    std::int32_t cell;
  };
  for (const Case& c : {Case{0.0f, 128}, Case{2047.9f, 128}, Case{2048.0f, 129}, Case{-0.5f, 127},
                        Case{-2048.0f, 127}, Case{-2048.5f, 126}, Case{-1e-5f, 127}, Case{262143.0f, 255},
                        Case{-262144.0f, 0}, Case{-262144.5f, -1}, Case{1e10f, 1048703}, Case{-1e10f, -1048448},
                        Case{2147483520.0f, 1048703}, Case{-2147483520.0f, -1048448}}) {
    EXPECT_EQ(TerrainCellIndex(c.c), c.cell) << c.c;
  }
}

TEST_F(TerrainCollision, TheCellListHoldsSixteenCells) {
  std::uint32_t count = 0;
  for (std::int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(AppendCollisionCell(terrain_->Map(), &count, 300 + i, -5 - i), i < 15 ? 1 : 0) << i;
  }
  EXPECT_EQ(count, 16u);
  WriteU16(terrain_->Map() + 1240, 0x1234);
  EXPECT_EQ(AppendCollisionCell(terrain_->Map(), &count, 9, 9), 0);  // a full list takes no more
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(ReadU16(terrain_->Map() + 1272), 0u);
  EXPECT_EQ(ReadU16(terrain_->Map() + 1208 + 30), 315u);
  EXPECT_EQ(ReadU16(terrain_->Map() + 1240 + 2), static_cast<std::uint16_t>(-6));
}

// The walk lists the cells the segment's ground line crosses, in order from
// the start and at most 16: along one column, both diagonals and both
// directions, and over more than 17 columns (the row table is rebuilt for
// the columns nearest the start, whatever an earlier query left in it).
TEST_F(TerrainCollision, TheWalkListsTheCrossedCellsFromTheStart) {
  BuildDrawState();
  const float kHigh = -30000.0f;  // above any ground: nothing is hit
  struct Case {
    Vec3 start, end;
  };
  const Case cases[] = {
      {{InCell(130, 700), kHigh, InCell(131, 10)}, {InCell(130, 1500), kHigh, InCell(135, 2000)}},
      {{InCell(130, 1500), kHigh, InCell(135, 2000)}, {InCell(130, 700), kHigh, InCell(131, 10)}},
      {{InCell(100, 300.5f), kHigh, InCell(90, 1000.25f)}, {InCell(120, 1700.75f), kHigh, InCell(110, 20.5f)}},
      {{InCell(120, 1700.75f), kHigh, InCell(110, 20.5f)}, {InCell(100, 300.5f), kHigh, InCell(90, 1000.25f)}},
      {{InCell(10, 5), kHigh, InCell(200, 900)}, {InCell(14, 1000), kHigh, InCell(190, 33)}},
      {{InCell(3, 1000), kHigh, InCell(40, 1000)}, {InCell(60, 1000), kHigh, InCell(45, 1000)}},
      {{InCell(60, 1000), kHigh, InCell(45, 1000)}, {InCell(3, 1000), kHigh, InCell(40, 1000)}},
      {{-300000.0f, kHigh, 5000.0f}, {-250000.0f, kHigh, 9000.0f}},
      {{InCell(50, 1024), kHigh, InCell(50, 1024)}, {InCell(50, 1024), kHigh, InCell(50, 1024)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start[0] << ", " << c.start[2] << " -> " << c.end[0] << ", " << c.end[2]);
    for (std::uint32_t i = 0; i < 18; ++i) WriteU32(terrain_->Map() + 1272 + 4 * i, 0x7FFF);  // stale rows
    for (std::uint32_t i = 0; i < 32; ++i) WriteU16(terrain_->Map() + 1208 + 2 * i, 0x7777);
    EXPECT_EQ(Intersect(c.start, c.end), 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> expected = CellsAlong(c.start, c.end);
    if (expected.size() > 16) expected.resize(16);
    EXPECT_EQ(ListedCells(expected.size()), expected);
    if (expected.size() < 16) {
      EXPECT_EQ(ReadU16(terrain_->Map() + 1208 + 2 * expected.size()), 0x7777u) << "one cell too many";
    }
  }
}

// Over flat ground of height byte h: the hit is at y = h x -80, below the
// start, with the face normal (0, -1, 0, 0) and the cell's surface kind, in
// every fan triangle of the cell.
TEST_F(TerrainCollision, FlatGroundIsHitAtItsHeightWithAnUpwardNormal) {
  terrain_->FillHeights(0, 64);
  terrain_->SetAttribute(0, 133, 120, 0xB123);
  terrain_->SetCurrentArea(0);
  BuildDrawState();
  for (const auto& [fx, fz] : {std::array<float, 2>{100, 900}, {900, 100}, {1100, 100}, {1900, 900},
                               {1900, 1100}, {1100, 1900}, {900, 1900}, {100, 1100}, {1024, 1024}}) {
    SCOPED_TRACE(testing::Message() << fx << ", " << fz);
    const float x = InCell(133, fx), z = InCell(120, fz);
    ASSERT_EQ(Intersect({x, -16384.0f, z}, {x, 16384.0f, z}), 1);
    EXPECT_EQ(Point(), (Vec3{x, -5120.0f, z}));
    EXPECT_EQ(ReadF32(kPoint + 12), 1.0f);
    EXPECT_EQ(Normal(), (std::array<float, 4>{0.0f, -1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(ReadU32(kKind), 0xBu);
  }
  // A segment starting on the ground meets it at its start, going down into
  // it or up away from it.
  for (const float end_y : {1000.0f, -9000.0f}) {
    const float x = InCell(133, 300), z = InCell(120, 700);
    ASSERT_EQ(Intersect({x, -5120.0f, z}, {x + 10.0f, end_y, z}), 1) << end_y;
    EXPECT_EQ(Point(), (Vec3{x, -5120.0f, z}));
  }
  // A slanted segment meets the ground where its line does.
  ASSERT_EQ(Intersect({InCell(133, 100), -6120.0f, InCell(120, 100)}, {InCell(134, 100), -4120.0f, InCell(120, 1000)}),
            1);
  EXPECT_NEAR(ReadF32(kPoint), InCell(133, 1124), 0.01);
  EXPECT_NEAR(ReadF32(kPoint + 4), -5120.0f, 0.001);
  EXPECT_NEAR(ReadF32(kPoint + 8), InCell(120, 550), 0.01);
}

// Segments that do not cross the ground report no hit and write nothing: one
// ending exactly on it, one of zero length lying on it, one running along it
// in its plane or parallel under it, and ones that stay above or below it,
// towards it or away (the ground's plane lies behind the start or past the end).
TEST_F(TerrainCollision, SegmentsThatDoNotCrossTheGroundAreNoHit) {
  terrain_->FillHeights(0, 64);
  BuildDrawState();
  const float x = InCell(140, 700), z = InCell(141, 300);
  const struct {
    Vec3 start, end;
  } cases[] = {
      {{x, -9000.0f, z}, {x, -5120.0f, z}},                       // ends on the ground
      {{x, -5120.0f, z}, {x, -5120.0f, z}},                       // zero length, on the ground
      {{x, -5120.0f, z}, {x + 900.0f, -5120.0f, z + 100.0f}},     // in the ground's plane
      {{x, -5000.0f, z}, {x + 900.0f, -5000.0f, z + 100.0f}},     // parallel, below the ground
      {{x, -9000.0f, z}, {x, -6000.0f, z}},                       // above, towards the ground
      {{x, -6000.0f, z}, {x, -9000.0f, z}},                       // above, away from it
      {{x, -4000.0f, z}, {x, -1000.0f, z}},                       // below, away from it
      {{x, -1000.0f, z}, {x, -4000.0f, z}},                       // below, towards it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start[1] << " -> " << c.end[1]);
    EXPECT_EQ(Intersect(c.start, c.end), 0);
    ExpectOutputsUntouched();
  }
}

// Sloped ground: the hit lies on the plane of the fan triangle under it, and
// the normal is that plane's unit normal facing the side the segment comes from.
TEST_F(TerrainCollision, SlopedGroundIsHitOnItsFanTriangle) {
  const std::int32_t cx = 70, cz = 200;
  // Heights rising along x: samples at x steps 0, 1, 2 of 0, 20, 40.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) terrain_->SetSample(0, 2 * cx + i, 2 * cz + j, static_cast<std::uint8_t>(20 * i));
  }
  BuildDrawState();
  const float x = InCell(cx, 1500), z = InCell(cz, 700);
  ASSERT_EQ(Intersect({x, -10000.0f, z}, {x, 1000.0f, z}), 1);
  // y = -80 * 20 * (1500 / 1024).
  EXPECT_NEAR(ReadF32(kPoint + 4), -1600.0 * 1500.0 / 1024.0, 0.01);
  const double slope = 1600.0 / 1024.0, length = std::sqrt(1 + slope * slope);
  const std::array<float, 4> n = Normal();
  EXPECT_NEAR(n[0], -slope / length, 1e-6);
  EXPECT_NEAR(n[1], -1 / length, 1e-6);
  EXPECT_NEAR(n[2], 0.0, 1e-6);
  EXPECT_EQ(n[3], 0.0f);
}

// An object standing in a cell is tested before the cell's ground, and its
// hit keeps the ground of that cell untested; its surface word is the kind.
// Its top height rejects segments whose both ends lie above it.
TEST_F(TerrainCollision, ObjectsAreTestedBeforeTheGround) {
  terrain_->FillHeights(0, 5);
  const std::uint32_t square = AddSquare(-1000.0f, 1200.0f, 0xABCD1234u);
  terrain_->SetObject(0, 150, 90, static_cast<std::uint8_t>(square));
  BuildDrawState();
  const float x = InCell(150, 1000), z = InCell(90, 700);
  ASSERT_EQ(Intersect({x, -5000.0f, z}, {x, 5000.0f, z}), 1);
  EXPECT_EQ(Point(), (Vec3{x, -1000.0f, z}));
  EXPECT_EQ(ReadU32(kKind), 0xABCD1234u);
  EXPECT_EQ(std::fabs(Normal()[1]), 1.0f);

  // Beside the square (local x 50) the ground of the same cell is hit.
  ASSERT_EQ(Intersect({InCell(150, 50), -5000.0f, z}, {InCell(150, 50), 5000.0f, z}), 1);
  EXPECT_EQ(ReadF32(kPoint + 4), -400.0f);
  EXPECT_EQ(ReadU32(kKind), 0u);

  // Both ends above the object's top (y below -top): the object is skipped.
  struct Case {
    float top;
    std::int32_t hit;
  };
  for (const Case& c : {Case{500.0f, 0}, Case{1199.0f, 1}, Case{1200.0f, 1}}) {
    WriteF32(terrain_->MeshInstance(0, square) + 64, c.top);
    EXPECT_EQ(Intersect({x, -1200.0f, z}, {x, -600.0f, z}), c.hit) << c.top;
  }
}

// A mesh standing in several cells: each cell's instance carries the mesh
// placed at that cell, and the instance of the tested cell is the one found.
TEST_F(TerrainCollision, EachCellTestsItsOwnInstance) {
  const std::uint32_t square = AddSquare(-1000.0f, 1200.0f, 7);
  // Half the square: only local x < 1024 is covered.
  test::TerrainMesh half;
  half.top = 3000.0f;
  half.surface = 9;
  half.joints.push_back({test::kTerrainIdentity,
                         {{{{100, -2000, 100, 1}, {1000, -2000, 100, 1}, {100, -2000, 1900, 1}, {1000, -2000, 1900, 1}}}}});
  const std::uint32_t halves = terrain_->AddMesh(0, half);
  terrain_->SetObject(0, 20, 30, static_cast<std::uint8_t>(halves));
  terrain_->SetObject(0, 21, 30, static_cast<std::uint8_t>(square));
  terrain_->SetObject(0, 22, 31, static_cast<std::uint8_t>(halves));
  terrain_->SetObject(0, 200, 5, static_cast<std::uint8_t>(halves));
  BuildDrawState();
  struct Case {
    std::int32_t cx, cz;
    float fx;
    float y;
    std::uint32_t kind;
  };
  for (const Case& c : {Case{20, 30, 500, -2000, 9}, Case{22, 31, 500, -2000, 9}, Case{200, 5, 500, -2000, 9},
                        Case{21, 30, 500, -1000, 7}, Case{22, 31, 1500, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cz << " at " << c.fx);
    const float x = InCell(c.cx, c.fx), z = InCell(c.cz, 1000);
    ASSERT_EQ(Intersect({x, -9000.0f, z}, {x, 1000.0f, z}), 1);
    EXPECT_EQ(Point(), (Vec3{x, c.y, z}));
    EXPECT_EQ(ReadU32(kKind), c.kind);
  }
}

// The walk ends at the first cell with a hit: the ground hit in an earlier
// cell wins over an object of a later cell reaching back over the segment,
// although that one lies nearer along the segment.
TEST_F(TerrainCollision, TheFirstCellWithAHitEndsTheWalk) {
  // Ground rising to byte 100 at the far x edge of cell 60; an object of
  // cell 61 whose square reaches back into cell 60 above that ground.
  for (int j = 0; j < 3; ++j) terrain_->SetSample(0, 2 * 60 + 2, 2 * 80 + j, 100);
  test::TerrainMesh reach;
  reach.top = 9000.0f;
  reach.surface = 0x55;
  reach.joints.push_back(
      {test::kTerrainIdentity,
       {{{{-2000, -6000, 100, 1}, {-100, -6000, 100, 1}, {-2000, -6000, 1900, 1}, {-100, -6000, 1900, 1}}}}});
  terrain_->SetObject(0, 61, 80, static_cast<std::uint8_t>(terrain_->AddMesh(0, reach)));
  BuildDrawState();
  // From high over cell 60 down into cell 61: crosses the object's square
  // (y = -6000) over cell 60 before it meets cell 60's ground.
  const float z = InCell(80, 1000);
  ASSERT_EQ(Intersect({InCell(60, 1000), -7000.0f, z}, {InCell(61, 1000), 1000.0f, z}), 1);
  EXPECT_EQ(ReadU32(kKind), 0u);
  EXPECT_GT(ReadF32(kPoint + 4), -6000.0f);
  EXPECT_LT(ReadF32(kPoint), InCell(61, 0));
}

// Only the first 16 listed cells are tested: the segment meets the ground
// in its 16th cell and is hit, in its 17th and is not; both directions,
// over 30 columns.
TEST_F(TerrainCollision, OnlySixteenCellsAreTested) {
  BuildDrawState();
  const float z = InCell(130, 1000);
  struct Case {
    std::int32_t from, to;
    std::int32_t hit;
  };
  for (const Case& c : {Case{100, 130, 1}, Case{100, 132, 0}, Case{130, 100, 1}, Case{132, 100, 0}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    for (std::uint32_t i = 0; i < 18; ++i) WriteU32(terrain_->Map() + 1272 + 4 * i, 0x7FFF);
    const std::int32_t hit = Intersect({InCell(c.from, 1024), -1000.0f, z}, {InCell(c.to, 1024), 1000.0f, z});
    EXPECT_EQ(hit, c.hit);
    if (hit == 1) {
      EXPECT_NEAR(ReadF32(kPoint), InCell((c.from + c.to) / 2, 1024), 0.01);
    }
  }
}

// The triangle list test: the nearest hit wins whatever the list order, a
// tie keeps the first triangle, zero normals and parallel segments are
// skipped, the hit record starts at fraction 1.0 and a segment ending on a
// plane does not hit it.
TEST_F(TerrainCollision, TriangleListsGiveTheNearestHit) {
  const Vec3 up{0, -1, 0}, down{0, 1, 0};
  WriteTriangle(0, {-5000, -100, -5000}, {5000, -100, -5000}, {0, -100, 5000}, up);
  WriteTriangle(1, {-5000, -900, -5000}, {5000, -900, -5000}, {0, -900, 5000}, {0, 0, 0});  // ignored
  WriteTriangle(2, {-5000, -200, -5000}, {5000, -200, -5000}, {0, -200, 5000}, up);
  WriteTriangle(3, {-5000, -200, -5000}, {5000, -200, -5000}, {0, -200, 5000}, down);  // tie with 2
  WriteTriangle(4, {0, -5000, -5000}, {0, 5000, -5000}, {0, 0, 5000}, {1, 0, 0});      // contains the segment
  // Behind the start and past the end, facing either way: not crossed.
  WriteTriangle(5, {-5000, -2000, -5000}, {5000, -2000, -5000}, {0, -2000, 5000}, up);
  WriteTriangle(6, {-5000, -2000, -5000}, {5000, -2000, -5000}, {0, -2000, 5000}, down);
  WriteTriangle(7, {-5000, 1500, -5000}, {5000, 1500, -5000}, {0, 1500, 5000}, up);
  WriteTriangle(8, {-5000, 1500, -5000}, {5000, 1500, -5000}, {0, 1500, 5000}, down);
  SetEnds({0, -1000, 0}, {0, 1000, 0});
  WriteF32(kHit + 12, 0.25f);
  ASSERT_EQ(TestSegmentTriangles(kTriangles, 9, kHit, kStart, kEnd, kNormal), 1);
  EXPECT_EQ(ReadF32(kHit + 4), -200.0f);
  EXPECT_EQ(ReadF32(kHit + 12), 0.4f);
  EXPECT_EQ(Normal(), (std::array<float, 4>{0, -1, 0, 2}));
  // The count bounds the list: triangle 0 alone.
  ASSERT_EQ(TestSegmentTriangles(kTriangles, 2, kHit, kStart, kEnd, kNormal), 1);
  EXPECT_EQ(ReadF32(kHit + 4), -100.0f);
  // A segment starting on a face meets it at its start; a zero-length one
  // lying on a face (0 / 0, whose quotient could pass for a fraction) does not.
  SetEnds({10, -100, 10}, {10, 500, 10});
  ASSERT_EQ(TestSegmentTriangles(kTriangles, 1, kHit, kStart, kEnd, kNormal), 1);
  EXPECT_EQ(ReadF32(kHit + 4), -100.0f);
  EXPECT_EQ(ReadF32(kHit + 12), 0.0f);
  SetEnds({10, -100, 10}, {10, -100, 10});
  EXPECT_EQ(TestSegmentTriangles(kTriangles, 1, kHit, kStart, kEnd, kNormal), 0);
  // Ending on the plane of triangle 0 is no hit; the fraction is back at 1.0.
  SetEnds({0, -1000, 0}, {0, -100, 0});
  EXPECT_EQ(TestSegmentTriangles(kTriangles, 1, kHit, kStart, kEnd, kNormal), 0);
  EXPECT_EQ(ReadF32(kHit + 12), 1.0f);
}

// Points on an edge or less than one unit of cross product outside count as
// inside; farther out they do not.
TEST_F(TerrainCollision, EdgePointsCountAsInside) {
  // Each edge in turn: z = 0 (length 1000), the hypotenuse x + z = 1000 and
  // x = 0; a point d units off an edge of length L gives L x d. Both facings
  // of the triangle: inside points give all three products positive for one,
  // all negative for the other.
  struct Case {
    float x, z;
    std::int32_t hit;
  };
  for (const float facing : {-1.0f, 1.0f}) {
    WriteTriangle(0, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0, facing, 0});
    for (const Case& c : {Case{200, 200, 1}, Case{300, 0, 1}, Case{300, -0.0004f, 1}, Case{300, -0.0015f, 0},
                          Case{300, -0.02f, 0}, Case{500, 500, 1}, Case{500.0002f, 500.0002f, 1},
                          Case{500.00075f, 500.00075f, 0}, Case{500.01f, 500.01f, 0}, Case{0, 300, 1},
                          Case{-0.0004f, 300, 1}, Case{-0.0015f, 300, 0}, Case{-0.01f, 300, 0}}) {
      SetEnds({c.x, -100, c.z}, {c.x, 100, c.z});
      EXPECT_EQ(TestSegmentTriangles(kTriangles, 1, kHit, kStart, kEnd, kNormal), c.hit)
          << c.x << ", " << c.z << " facing " << facing;
    }
  }
  WriteTriangle(0, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0, -1, 0});
  // The direct test, with the plane distance and the projected length
  // given: (p0 - start) . n = -100 and segment . n = -400 give f = 0.25.
  WriteF32(0x100120, 0);
  WriteF32(0x100124, -1);
  WriteF32(0x100128, 0);
  WriteF32(0x100130, 0);
  WriteF32(0x100134, 400);
  WriteF32(0x100138, 0);
  for (const Case& c : {Case{100, 100, 1}, Case{900, 900, 0}}) {
    SetEnds({c.x, -100, c.z}, {c.x, 300, c.z});
    WriteF32(kHit + 12, kSentinel);
    EXPECT_EQ(TestTriangleHit(kTriangles, kTriangles + 16, kTriangles + 32, 0x100120, kStart, 0x100130, -100.0f,
                              -400.0f, kHit),
              c.hit);
    if (c.hit == 1) {
      EXPECT_EQ(ReadF32(kHit + 0), c.x);
      EXPECT_EQ(ReadF32(kHit + 4), 0.0f);
      EXPECT_EQ(ReadF32(kHit + 8), c.z);
      EXPECT_EQ(ReadF32(kHit + 12), 0.25f);
    } else {
      EXPECT_EQ(ReadF32(kHit + 12), kSentinel);
    }
  }
}

// The face normal: the unit vector of (c - a) x (b - a) with w = 0, under the
// VU rules: a degenerate face gives a zero normal, an overflowing product
// saturates (plain floats would give NaN), denormal inputs count as zero.
TEST_F(TerrainCollision, FaceNormalsFollowTheVuRules) {
  const auto normal = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    for (int i = 0; i < 3; ++i) {
      WriteF32(0x100100 + 4 * i, a[i]);
      WriteF32(0x100110 + 4 * i, b[i]);
      WriteF32(0x100120 + 4 * i, c[i]);
    }
    WriteF32(0x10013C, kSentinel);
    TriangleFaceNormal(0x100130, 0x100100, 0x100110, 0x100120);
    return std::array<float, 4>{ReadF32(0x100130), ReadF32(0x100134), ReadF32(0x100138), ReadF32(0x10013C)};
  };
  EXPECT_EQ(normal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), (std::array<float, 4>{0, -1, 0, 0}));
  EXPECT_EQ(normal({0, 0, 0}, {0, 0, 3}, {5, 0, 0}), (std::array<float, 4>{0, -1, 0, 0}));
  EXPECT_EQ(normal({1, 2, 3}, {1, 2, 3}, {4, 5, 6}), (std::array<float, 4>{0, 0, 0, 0}));
  const std::array<float, 4> big = normal({0, 0, 0}, {0, 0, 2e19f}, {2e19f, 0, 0});
  EXPECT_FLOAT_EQ(big[1], -std::sqrt(FLT_MAX));
  EXPECT_EQ(big[0], 0.0f);
  const float denormal = guest::FloatFromBits(0x00400000);
  const std::array<float, 4> flushed = normal({0, 0, 0}, {0, 0, 1}, {1, denormal, 0});
  EXPECT_EQ(guest::FloatBits(flushed[0]), 0u);
  EXPECT_EQ(flushed[1], -1.0f);
}

// The object test on its own: the folded cell picks the object byte, the
// mesh's surface word reaches the kind once an instance was tested (hit or
// not), and a byte past the mesh count is no object.
TEST_F(TerrainCollision, CellObjectTestReportsTheSurfaceWord) {
  const std::uint32_t square = AddSquare(-1000.0f, 1200.0f, 0x77);
  terrain_->SetObject(0, 244, 3, static_cast<std::uint8_t>(square));
  BuildDrawState();
  terrain_->SetObject(0, 5, 6, 1);  // the mesh count: one past the last mesh
  const std::uint32_t ds = terrain_->DrawState();
  // Cell 420 folds onto 244 (block column 15, low bits 4) and cell -13 onto 3.
  SetEnds({InCell(244, 1000), -5000, InCell(3, 1000)}, {InCell(244, 1000), 5000, InCell(3, 1000)});
  WriteU32(kKind, 0);
  EXPECT_EQ(TestSegmentCellObject(ds, kHit, kStart, kEnd, 420, -13, kNormal, kKind), 1);
  EXPECT_EQ(ReadU32(kKind), 0x77u);
  EXPECT_EQ(ReadF32(kHit + 4), -1000.0f);
  // Passing beside the square: tested, not hit, the kind is still written.
  SetEnds({InCell(244, 10), -5000, InCell(3, 1000)}, {InCell(244, 10), 5000, InCell(3, 1000)});
  WriteU32(kKind, 0);
  EXPECT_EQ(TestSegmentCellObject(ds, kHit, kStart, kEnd, 420, -13, kNormal, kKind), 0);
  EXPECT_EQ(ReadU32(kKind), 0x77u);
  // An empty cell writes nothing.
  WriteU32(kKind, 0);
  EXPECT_EQ(TestSegmentCellObject(ds, kHit, kStart, kEnd, 50, 50, kNormal, kKind), 0);
  EXPECT_EQ(ReadU32(kKind), 0u);
  // A byte past the mesh count names no mesh: no test, one warning.
  EXPECT_EQ(TestSegmentCellObject(ds, kHit, kStart, kEnd, 5, 6, kNormal, kKind), 0);
  EXPECT_EQ(ReadU32(kKind), 0u);
  EXPECT_EQ(test::CountLogLines("past the area's mesh count"), 1);
}

// The walk's rows follow the console's integer arithmetic: a boundary row is
// trunc(z) / 2048 + 128, or + 127 when z < 0, so a line through the cell
// corner (0, 0) lists (127, 126) and (127, 128) as well, and z = 0 is row 128.
TEST_F(TerrainCollision, BoundaryRowsUseTheTruncatingDivision) {
  BuildDrawState();
  EXPECT_EQ(Intersect({-3000.0f, -30000.0f, -3000.0f}, {3000.0f, -30000.0f, 3000.0f}), 0);
  EXPECT_EQ(ListedCells(7), (std::vector<std::pair<std::int32_t, std::int32_t>>{
                                {126, 126}, {127, 126}, {127, 127}, {127, 128}, {128, 128}, {128, 129}, {129, 129}}));
  // Far-apart ends: the row table holds the 18 boundaries of the 17 columns
  // nearest the start, in both directions, and nothing past its 18 words.
  for (const float direction : {1.0f, -1.0f}) {
    for (std::uint32_t i = 0; i < 19; ++i) WriteU32(terrain_->Map() + 1272 + 4 * i, 0x7FFF);
    const float z = InCell(140, 1000);
    EXPECT_EQ(Intersect({InCell(128, 1000), -30000.0f, z}, {InCell(128, 1000) + direction * 60 * 2048, -30000.0f, z}), 0);
    for (std::uint32_t i = 0; i < 18; ++i) EXPECT_EQ(ReadU32(terrain_->Map() + 1272 + 4 * i), 140u) << i;
    EXPECT_EQ(ReadU32(terrain_->Map() + 1272 + 72), 0x7FFFu);
  }
}

// Surface kinds: the top four bits of the cell's attribute word, out-of-map
// cells folded into the edge blocks as the height grid does.
TEST_F(TerrainCollision, SurfaceKindsFoldOutOfMapCells) {
  struct Case {
    std::int32_t cx, cz;
    std::uint32_t x, z;
  };
  const Case cases[] = {{255, 0, 255, 0}, {256, 300, 240, 252}, {-1, -16, 15, 0}, {1000, 17, 248, 17}, {40, 77, 40, 77}};
  std::uint16_t kind = 1;
  for (const Case& c : cases) {
    terrain_->SetAttribute(0, c.x, c.z, static_cast<std::uint16_t>((kind << 12) | 0x0ABC));
    EXPECT_EQ(TerrainSurfaceKind(terrain_->Map(), c.cx, c.cz), kind) << c.cx << ", " << c.cz;
    ++kind;
  }
}

}  // namespace
}  // namespace terrain_collision_test
}  // namespace tavo::game
