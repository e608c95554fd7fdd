#include "world/render/terrain_cells.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/maths.h"
#include "log_lines.h"
#include "terrain_view_fixture.h"

namespace tavo::game {
namespace terrain_cells_test {
namespace {

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t kPoint = 0x306000, kViewer = 0x306010, kThresholds = 0x306020, kOut = 0x306040;
constexpr std::uint32_t kMatrix = 0x306100, kSecondCamera = 0x306200;
// About X by a quarter turn the view axis points to -y (up: y grows
// downwards), by minus a quarter turn down onto the terrain.
constexpr float kLookUp = 1.5707964f;
constexpr float kLookDown = -1.5707964f;

class TerrainCells : public test_terrain_view::TerrainViewFixture {
 protected:
  void SetUp() override {
    TerrainViewFixture::SetUp();
    WriteF32(Map() + 164, 1e7f);
    WriteF32(Map() + 96, 20000.0f);   // class 1 below
    WriteF32(Map() + 108, 40000.0f);  // class 2 below, else 4
  }
  void Find(std::int32_t vx, std::int32_t vz) {
    WriteU16(Map() + 284, static_cast<std::uint16_t>(vx));
    WriteU16(Map() + 286, static_cast<std::uint16_t>(vz));
    WriteU32(Map() + 112, 0);
    FindVisibleTerrainCells(Map(), kCamera);
  }
  std::uint32_t Count() const { return ReadU32(Map() + 112); }
  std::int32_t CellX(std::uint32_t i) const {
    return static_cast<std::int16_t>(ReadU16(terrain_->ViewBuffer(116) + 2 * i));
  }
  std::int32_t CellZ(std::uint32_t i) const {
    return static_cast<std::int16_t>(ReadU16(terrain_->ViewBuffer(120) + 2 * i));
  }
  float Distance(std::uint32_t i) const { return ReadF32(terrain_->ViewBuffer(276) + 4 * i); }
  static void PutVector(std::uint32_t at, float x, float y, float z, float w = 1.0f) {
    WriteF32(at, x);
    WriteF32(at + 4, y);
    WriteF32(at + 8, z);
    WriteF32(at + 12, w);
  }
};

TEST_F(TerrainCells, CornersReadTheEdgeBlocksOutsideTheMap) {
  struct Case {
    std::int32_t x, z;
    std::uint32_t block, offset;  // where the corner's height byte lies
  };
  const Case cases[] = {
      {5, 7, 0, 7 * 64 + 5 * 2},
      {-3, 5, 0, 5 * 64 + 13 * 2},         // column 0, low bits of -3
      {300, 260, 255, 4 * 64 + 12 * 2},    // column and row 15
      {20, -1, 1, 15 * 64 + 4 * 2},        // row 0
      {255, 255, 255, 15 * 64 + 15 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    terrain_->SetHeightBlock(0, c.block, static_cast<std::uint8_t>(200 - c.block % 50));
    terrain_->SetHeightByte(0, 200 - c.block % 50, c.offset, 9);
    TerrainCellCorner(Map(), kOut, c.x, c.z);
    EXPECT_EQ(ReadF32(kOut), static_cast<float>(c.x * 2048 - 262144));
    EXPECT_EQ(ReadF32(kOut + 4), -720.0f);
    EXPECT_EQ(ReadF32(kOut + 8), static_cast<float>(c.z * 2048 - 262144));
    EXPECT_EQ(ReadF32(kOut + 12), 1.0f);
    terrain_->SetHeightByte(0, 200 - c.block % 50, c.offset, 0);
  }
}

TEST_F(TerrainCells, DistanceClassesUseTheVuRules) {
  struct Case {
    float px, vx;
    std::uint32_t r_bits;
  };
  // 2^24 - 1.5: the FPU's alignment would drop the 1.5 (2^24); the VU
  // subtracts exactly and rounds to 16777214. 3e38 - (-3e38): the VU gives
  // the largest float, whose root is just under 2^64 (plain arithmetic:
  // infinity).
  const Case cases[] = {{16777216.0f, 1.5f, Bits(16777214.0f)}, {3e38f, -3e38f, 0x5F7FFFFFu}};
  PutVector(kThresholds, 100.0f, 0.0f, 0.0f, 200.0f);
  for (const Case& c : cases) {
    PutVector(kPoint, c.px, 0.0f, 0.0f);
    PutVector(kViewer, c.vx, 0.0f, 0.0f);
    EXPECT_EQ(ClassifyTerrainCellDistance(kPoint, kThresholds, kViewer, kOut), 4);
    EXPECT_EQ((std::vector<std::uint32_t>{ReadU32(kOut), ReadU32(kOut + 4), ReadU32(kOut + 8), ReadU32(kOut + 12)}),
              (std::vector<std::uint32_t>{0, 0, 0, c.r_bits}));
  }
  struct Threshold {
    float t0, t3;
    std::int32_t cls;
  };
  // Distances along all three axes: 3-4-12 gives 13; a threshold equal to
  // the distance does not take the cell.
  for (const Threshold& t : {Threshold{13.0f, 30.0f, 2}, Threshold{13.1f, 30.0f, 1}, Threshold{12.9f, 13.0f, 4},
                             Threshold{12.9f, 13.1f, 2}}) {
    PutVector(kThresholds, t.t0, -1.0f, -1.0f, t.t3);
    PutVector(kPoint, 3.0f, -4.0f, 12.0f);
    PutVector(kViewer, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ClassifyTerrainCellDistance(kPoint, kThresholds, kViewer, kOut), t.cls) << t.t0 << " " << t.t3;
    EXPECT_EQ(ReadF32(kOut + 12), 13.0f);
  }
}

TEST_F(TerrainCells, TheClipViewMatrixIsTheCameraMovedAlongItsAxis) {
  struct Case {
    float scale, far_distance;
    float shift;  // scale x focal / view height
  };
  const Case cases[] = {{0.0f, 100000.0f, 0.0f}, {-2048.0f, 50000.0f, -2048.0f * 512.0f / 448.0f},
                        {-16384.0f, 1e7f, -16384.0f * 512.0f / 448.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    SetCamera(3000.0f, -1500.0f, -7000.0f, 0.0f, 0.0f, 0.0f);
    BuildClipViewMatrix(c.scale, c.far_distance, kMatrix, kCamera);
    // The same camera moved by the shift along z (no angles) with its far
    // plane at far - shift, through the camera's own matrix routine.
    for (std::uint32_t k = 0; k < 448; k += 4) WriteU32(kSecondCamera + k, ReadU32(kCamera + k));
    WriteF32(kSecondCamera + 8, -7000.0f + c.shift);
    WriteF32(kSecondCamera + 368, c.far_distance - c.shift);
    ComputeCameraMatrices(kSecondCamera);
    for (std::uint32_t k = 0; k < 64; k += 4)
      EXPECT_NEAR(ReadF32(kMatrix + k), ReadF32(kSecondCamera + 288 + k), std::fabs(ReadF32(kMatrix + k)) * 1e-6f)
          << k;
  }
}

TEST_F(TerrainCells, ACameraSeeingTheWholeWindowFillsTheListsExactly) {
  // High above the viewer's cell, looking straight down with a tiny focal
  // length: every point below is inside.
  SetCamera(1024.0f, -400000.0f, 1024.0f, kLookDown, 0.0f, 0.0f, 1.0f);
  Find(128, 128);
  ASSERT_EQ(ReadU32(Map() + 124), 64u);
  for (std::uint32_t b = 0; b < 64; ++b) {
    EXPECT_EQ(ReadU16(0x70003000u + 2 * b), 96 + 8 * (b % 8)) << b;
    EXPECT_EQ(ReadU16(0x70003080u + 2 * b), 96 + 8 * (b / 8)) << b;
    EXPECT_EQ(ReadU16(terrain_->ViewBuffer(128) + 2 * b), 96 + 8 * (b % 8)) << b;
    EXPECT_EQ(ReadU16(terrain_->ViewBuffer(132) + 2 * b), 96 + 8 * (b / 8)) << b;
  }
  ASSERT_EQ(Count(), 4096u);
  // Block by block, each row by row.
  for (std::uint32_t i : {0u, 1u, 8u, 63u, 64u, 4095u}) {
    const std::uint32_t b = i / 64, k = i % 64;
    EXPECT_EQ(CellX(i), static_cast<std::int32_t>(96 + 8 * (b % 8) + k % 8)) << i;
    EXPECT_EQ(CellZ(i), static_cast<std::int32_t>(96 + 8 * (b / 8) + k / 8)) << i;
  }
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const std::int32_t x = CellX(i), z = CellZ(i);
    ASSERT_EQ(ReadU8(0x70002000u + i), (z >> 4) * 16 + (x >> 4)) << i;
    ASSERT_EQ(ReadU8(0x70001000u + i), (z & 15) * 16 + (x & 15)) << i;
    // The distance of the cell's centre, 1024 above its far corner.
    const double dx = (x + 1) * 2048.0 - 262144.0 - 1024.0 - 1024.0;
    const double dy = -1024.0 + 400000.0;
    const double dz = (z + 1) * 2048.0 - 262144.0 - 1024.0 - 1024.0;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    ASSERT_NEAR(Distance(i), r, r * 1e-6) << i;
    const std::uint8_t cls = Distance(i) < 20000.0f ? 1 : Distance(i) < 40000.0f ? 2 : 4;
    ASSERT_EQ(ReadU8(0x70000000u + i), cls) << i;
  }
  // The map buffers hold copies of the scratch lists.
  for (std::uint32_t i = 0; i < 4096; i += 97) {
    EXPECT_EQ(ReadU8(terrain_->ViewBuffer(256) + i), ReadU8(0x70000000u + i)) << i;
    EXPECT_EQ(ReadU8(terrain_->ViewBuffer(264) + i), ReadU8(0x70002000u + i)) << i;
    EXPECT_EQ(ReadU8(terrain_->ViewBuffer(268) + i), ReadU8(0x70001000u + i)) << i;
  }
}

TEST_F(TerrainCells, CellsOutsideTheMapReadTheEdgeBlocks) {
  SetCamera(-240000.0f, -400000.0f, 252000.0f, kLookDown, 0.0f, 0.0f, 1.0f);
  Find(10, 250);
  ASSERT_EQ(Count(), 4096u);
  struct Case {
    std::int32_t x, z;
    std::uint8_t block, position;
  };
  const Case cases[] = {{-22, 218, 13 * 16, 10 * 16 + 10}, {10, 260, 15 * 16, 4 * 16 + 10},
                        {-1, 256, 15 * 16, 0 * 16 + 15}, {41, 281, 15 * 16 + 2, 9 * 16 + 9}};
  for (const Case& c : cases) {
    std::uint32_t i = 0;
    while (i < 4096 && (CellX(i) != c.x || CellZ(i) != c.z)) ++i;
    ASSERT_LT(i, 4096u) << c.x << ", " << c.z;
    EXPECT_EQ(ReadU8(0x70002000u + i), c.block) << c.x << ", " << c.z;
    EXPECT_EQ(ReadU8(0x70001000u + i), c.position) << c.x << ", " << c.z;
  }
}

TEST_F(TerrainCells, AFullListStopsWithOneLogLine) {
  SetCamera(1024.0f, -400000.0f, 1024.0f, kLookDown, 0.0f, 0.0f, 1.0f);
  WriteU16(Map() + 284, 128);
  WriteU16(Map() + 286, 128);
  WriteU32(Map() + 112, 4000);  // not reset by a frame set-up
  test::MarkLog();
  FindVisibleTerrainCells(Map(), kCamera);
  EXPECT_EQ(Count(), 4096u);
  EXPECT_EQ(CellX(4095), 104 + 7);  // the 96th cell of this pass: block 1's 32nd
  EXPECT_EQ(CellZ(4095), 96 + 3);
  EXPECT_EQ(test::CountLogLines("visible cell list"), 1);
}

TEST_F(TerrainCells, NearCornersKeepTheViewersCellsWhateverTheClipTest) {
  // Looking straight up into the sky from 5000 above the ground: no ground
  // point is in view (the fine pass moves the eye 2340 back, still above).
  SetCamera(1024.0f, -5000.0f, 1024.0f, kLookUp, 0.0f, 0.0f);
  WriteF32(0x40E504, 0.0f);
  Find(128, 128);
  const std::uint32_t unseen = Count();
  WriteF32(0x40E504, 5500.0f);
  Find(128, 128);
  // The far corners within 5500 of the camera (5205 away; the next ring
  // 5957) are grid points 128 and 129 on both axes. Their changed codes are
  // the ones the neighbouring cells reuse, so every cell with one of them
  // as a corner stays: cells 127..129 on both axes, block by block.
  std::vector<std::pair<std::int32_t, std::int32_t>> near;
  for (std::uint32_t i = 0; i < Count(); ++i) near.emplace_back(CellX(i), CellZ(i));
  EXPECT_EQ(unseen, 0u);
  EXPECT_EQ(near, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                      {127, 127}, {128, 127}, {129, 127}, {127, 128}, {127, 129}, {128, 128}, {129, 128},
                      {128, 129}, {129, 129}}));
}

TEST_F(TerrainCells, ANarrowViewKeepsTheCellsAroundTheOneCornerItSees) {
  // Straight down onto grid point (136, 140), a block's left edge, with a
  // view so narrow that only that corner (ground and raised point) is
  // inside: the four cells around it stay, through that corner alone.
  SetCamera(16384.0f, -20000.0f, 24576.0f, kLookDown, 0.0f, 0.0f, 100000.0f);
  WriteF32(0x40E504, 0.0f);
  Find(128, 128);
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  for (std::uint32_t i = 0; i < Count(); ++i) seen.emplace_back(CellX(i), CellZ(i));
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{135, 139}, {135, 140}, {136, 139}, {136, 140}}));
}

TEST_F(TerrainCells, ACornerExactlyAtTheNearDistanceIsNotNear) {
  struct Case {
    float near_distance;
    std::uint32_t count;
  };
  // Looking up from 5000 above grid point (129, 129); the next corners are
  // 5403 away.
  for (const Case& c : {Case{5000.0f, 0}, Case{5000.5f, 4}}) {
    SetCamera(2048.0f, -5000.0f, 2048.0f, kLookUp, 0.0f, 0.0f);
    WriteF32(0x40E504, c.near_distance);
    Find(128, 128);
    EXPECT_EQ(Count(), c.count) << c.near_distance;
  }
}

}  // namespace
}  // namespace terrain_cells_test
}  // namespace tavo::game
