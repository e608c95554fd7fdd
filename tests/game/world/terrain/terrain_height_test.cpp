#include "world/terrain/terrain_height.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>

#include "guest_memory_fixture.h"
#include "terrain_builder.h"

namespace tavo::game {
namespace terrain_height_test {
namespace {

constexpr std::uint32_t kPosition = 0x100000;

class TerrainHeight : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    terrain_.emplace();
  }

  float HeightAt(float x, float z) {
    WriteF32(kPosition + 0, x);
    WriteF32(kPosition + 4, 12345.0f);  // y is not read
    WriteF32(kPosition + 8, z);
    return GetTerrainHeight(terrain_->Map(), kPosition);
  }

  // Random heights for the samples of cells cx0..cx1 x cz0..cz1 of area 0.
  void RandomHeights(std::int32_t cx0, std::int32_t cx1, std::int32_t cz0, std::int32_t cz1, unsigned seed) {
    std::mt19937 random(seed);
    for (std::int32_t sx = 2 * cx0; sx < 2 * cx1 + 2; ++sx) {
      for (std::int32_t sz = 2 * cz0; sz < 2 * cz1 + 2; ++sz) {
        terrain_->SetSample(0, sx, sz, static_cast<std::uint8_t>(random() % 256));
      }
    }
  }

  // The byte of sample (sx, sz), read back as the map stores it.
  std::uint8_t Sample(std::int32_t sx, std::int32_t sz) {
    const std::uint32_t cx = static_cast<std::uint32_t>(sx) >> 1, cz = static_cast<std::uint32_t>(sz) >> 1;
    const std::uint32_t block = ReadU8(ReadU32(terrain_->Map() + 8) + (cz >> 4) * 16 + (cx >> 4));
    return ReadU8(ReadU32(terrain_->Map() + 12) + block * 1024 + (cz & 15) * 64 + (cx & 15) * 2 + (sx & 1) +
                  32 * (sz & 1));
  }

  // Reference: the cell's fan of 8 triangles around its centre in double
  // precision; the height of the triangle that holds the point.
  double FanHeight(std::int32_t xi, std::int32_t zi) {
    const std::int32_t cx = static_cast<std::int32_t>(std::floor(xi / 2048.0)) + 128;
    const std::int32_t cz = static_cast<std::int32_t>(std::floor(zi / 2048.0)) + 128;
    const double px = (xi - (cx - 128) * 2048.0) / 1024.0, pz = (zi - (cz - 128) * 2048.0) / 1024.0;
    const auto s = [&](int i, int j) { return static_cast<double>(Sample(2 * cx + i, 2 * cz + j)); };
    static constexpr std::array<std::array<int, 2>, 9> kRing = {
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}};
    for (std::size_t k = 0; k < 8; ++k) {
      const double ax = 1, az = 1, bx = kRing[k][0], bz = kRing[k][1], qx = kRing[k + 1][0], qz = kRing[k + 1][1];
      const double det = (bx - ax) * (qz - az) - (qx - ax) * (bz - az);
      const double l1 = ((px - ax) * (qz - az) - (qx - ax) * (pz - az)) / det;
      const double l2 = ((bx - ax) * (pz - az) - (px - ax) * (bz - az)) / det;
      if (l1 < -1e-9 || l2 < -1e-9 || l1 + l2 > 1 + 1e-9) continue;
      const double h = s(1, 1) + l1 * (s(kRing[k][0], kRing[k][1]) - s(1, 1)) +
                       l2 * (s(kRing[k + 1][0], kRing[k + 1][1]) - s(1, 1));
      return h * -80.0;
    }
    ADD_FAILURE() << "no fan triangle holds the point";
    return 0;
  }

  std::optional<test::TerrainBuilder> terrain_;
};

// Cells and block tables: the table index and the sample offset of any cell
// index, with out-of-range cells folded into the edge blocks.
TEST_F(TerrainHeight, LocateFoldsCellsIntoTheEdgeBlocks) {
  struct Case {
    std::int32_t cx, cz;
    std::uint32_t index, offset;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{17, 35, 33, 194}, Case{255, 255, 255, 990},
                        Case{-1, 300, 240, 798}, Case{256, -17, 15, 960}, Case{420, 128, 143, 8},
                        Case{-68, 5, 0, 344}, Case{1048703, -1048448, 15, 30}}) {
    SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cz);
    WriteU32(0x200000, 0xDEAD);
    WriteU32(0x200004, 0xBEEF);
    LocateTerrainCell(0x200000, 0x200004, c.cx, c.cz);
    EXPECT_EQ(ReadU32(0x200000), c.index);
    EXPECT_EQ(ReadU32(0x200004), c.offset);
  }
  // A located cell's samples are read through the current area's cell table.
  terrain_->SetHeightBlock(0, 33, 77);
  for (const std::uint32_t extra : {0u, 1u, 32u, 33u}) {
    terrain_->SetHeightByte(0, 77, 194 + extra, static_cast<std::uint8_t>(10 + extra));
    EXPECT_EQ(ReadHeightSample(terrain_->Map(), LocateCell(17, 35), extra), 10 + extra) << extra;
  }
}

// At every sample position the height is that sample's byte x -80 exactly:
// the corners and edge midpoints of cells on both sides of the origin, read
// through a remapped block table.
TEST_F(TerrainHeight, SamplePositionsGiveTheirByteExactly) {
  terrain_->SetHeightBlock(0, 8 * 16 + 7, 200);  // cells x 112..127, z 128..143 use block 200
  terrain_->SetHeightBlock(0, 8 * 16 + 8, 3);
  RandomHeights(125, 131, 126, 132, 7);
  for (std::int32_t sx = 2 * 125; sx <= 2 * 131; ++sx) {
    for (std::int32_t sz = 2 * 126; sz <= 2 * 132; ++sz) {
      const float x = static_cast<float>(sx * 1024 - 262144), z = static_cast<float>(sz * 1024 - 262144);
      SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
      EXPECT_EQ(HeightAt(x, z), static_cast<float>(Sample(sx, sz)) * -80.0f);
    }
  }
  // The remapped blocks are the ones read.
  EXPECT_EQ(HeightAt(-2048.0f, 0.0f), static_cast<float>(ReadU8(ReadU32(terrain_->Map() + 12) + 200 * 1024 + 30)) * -80.0f);
}

// Between the samples the surface is the fan of 8 triangles: every point of a
// dense grid over four cells (both quadrant splits, every quadrant, cell and
// block borders) lies on the plane of the fan triangle that holds it.
TEST_F(TerrainHeight, TheSurfaceIsTheEightTriangleFanOfEachCell) {
  RandomHeights(142, 145, 126, 129, 11);  // cells 143/144 cross the block border at 144
  for (std::int32_t xi = (143 - 128) * 2048; xi < (145 - 128) * 2048; xi += 61) {
    for (std::int32_t zi = (127 - 128) * 2048; zi < (129 - 128) * 2048; zi += 59) {
      SCOPED_TRACE(testing::Message() << "x " << xi << " z " << zi);
      EXPECT_NEAR(HeightAt(static_cast<float>(xi), static_cast<float>(zi)), FanHeight(xi, zi), 0.02);
    }
  }
}

// Inside the quadrant fx < 1024, fz >= 1024, in its triangle {R, X, C}
// (w >= u), only S(0,1), S(1,1) of the cell and S(0,2) count.
TEST_F(TerrainHeight, ATriangleReadsOnlyItsThreeSamples) {
  const std::int32_t cx = 150, cz = 100;
  const float x = static_cast<float>((cx - 128) * 2048 + 300), z = static_cast<float>((cz - 128) * 2048 + 1500);
  const auto set = [&](int i, int j, std::uint8_t h) { terrain_->SetSample(0, 2 * cx + i, 2 * cz + j, h); };
  set(0, 1, 40);
  set(1, 1, 90);
  set(0, 2, 10);
  float first = 0;
  for (int round = 0; round < 4; ++round) {
    const auto other = static_cast<std::uint8_t>(round * 77 + 5);
    for (const auto& [i, j] : {std::array<int, 2>{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}}) set(i, j, other);
    const float h = HeightAt(x, z);
    if (round == 0) first = h;
    EXPECT_EQ(h, first) << "round " << round;
  }
  // u = 300 / 1024, w = 548 / 1024: C = 90, X = 40, R = 10.
  EXPECT_NEAR(first, (10 + (90 - 10) * (300.0 / 1024) + (40 - 10) * ((548.0 - 300.0) / 1024)) * -80.0, 0.01);
  set(0, 1, 41);
  EXPECT_NE(HeightAt(x, z), first);
}

// Continuity: across the quadrant diagonals, the cell borders and x = -2048
// (cell 127, fraction 0) the height changes by no more than the steepest
// slope allows over the step.
TEST_F(TerrainHeight, TheHeightIsContinuousAcrossDiagonalsAndBorders) {
  RandomHeights(125, 129, 126, 129, 3);
  terrain_->SetSample(0, 2 * 127, 2 * 128, 255);  // the sample at x = -2048, z = 0
  EXPECT_EQ(HeightAt(-2048.0f, 0.0f), -20400.0f);
  // Truncation: -2048.5 reads as -2048, -2047.5 as -2047.
  EXPECT_EQ(HeightAt(-2048.5f, 0.0f), -20400.0f);
  EXPECT_NEAR(HeightAt(-2047.5f, 0.0f), -20400.0f, 255 * 80.0 / 1024 + 0.01);
  EXPECT_NEAR(HeightAt(-2049.0f, 0.0f), -20400.0f, 255 * 80.0 / 1024 + 0.01);
  const double kStepLimit = 255 * 80.0 / 1024 * 2;  // two units of the steepest slope
  for (std::int32_t zi = -2048; zi < 2048; zi += 113) {
    for (std::int32_t xi = -4096; xi < 2047; ++xi) {
      const float a = HeightAt(static_cast<float>(xi), static_cast<float>(zi));
      const float b = HeightAt(static_cast<float>(xi + 1), static_cast<float>(zi));
      ASSERT_LE(std::fabs(a - b), kStepLimit) << "x " << xi << " z " << zi;
    }
  }
}

// Beyond the map the edge blocks repeat: x = 600000 lies in cell 420, read
// as cell 244 of block column 15 (same low four bits); x = -400000 in cell -68,
// read as cell 12 of block column 0; likewise in z.
TEST_F(TerrainHeight, OutOfMapPositionsReadTheEdgeBlocks) {
  RandomHeights(240, 255, 120, 123, 21);
  RandomHeights(0, 15, 120, 123, 22);
  RandomHeights(120, 123, 0, 15, 23);
  struct Case {
    float x, z, same_x, same_z;
  };
  for (const Case& c : {Case{600000.0f, -12000.7f, 239552.0f, -12000.7f},
                        Case{-400000.0f, -12000.7f, -236160.0f, -12000.7f},
                        Case{-13000.0f, -400000.0f, -13000.0f, -236160.0f}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_EQ(HeightAt(c.x, c.z), HeightAt(c.same_x, c.same_z));
    EXPECT_NE(HeightAt(c.x, c.z), 0.0f);
  }
  // Far out the integer conversion saturates: 0x7FFFFFFF lies in cell
  // 1048703 (low bits 15, fraction 2047), its right neighbour 1048704 wraps
  // to cell 240 of the same block column; the result is a blend of cell 255's
  // samples with cell 240's. A plain conversion would give a different cell.
  terrain_->SetSample(0, 2 * 240, 2 * 122, 0);
  terrain_->SetSample(0, 2 * 240, 2 * 122 + 1, 0);
  terrain_->SetSample(0, 2 * 240, 2 * 122 + 2, 0);
  const float far_zero = HeightAt(1e12f, -12000.7f);
  terrain_->SetSample(0, 2 * 240, 2 * 122, 255);
  terrain_->SetSample(0, 2 * 240, 2 * 122 + 1, 255);
  terrain_->SetSample(0, 2 * 240, 2 * 122 + 2, 255);
  EXPECT_NE(HeightAt(1e12f, -12000.7f), far_zero);
  EXPECT_EQ(HeightAt(1e12f, 0.0f), HeightAt(3e9f, 0.0f));
  EXPECT_EQ(HeightAt(-1e12f, 0.0f), HeightAt(-3e9f, 0.0f));
}

TEST_F(TerrainHeight, UniformGroundGivesItsHeightEverywhere) {
  struct Case {
    std::uint8_t byte;
    float height;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{255, -20400.0f}, Case{37, -2960.0f}}) {
    terrain_->FillHeights(0, c.byte);
    for (const auto& [x, z] : {std::array<float, 2>{0.0f, 0.0f}, {-1.5f, 777.25f}, {123456.7f, -200000.3f},
                               {-262144.0f, 262143.0f}, {5e6f, -5e6f}}) {
      SCOPED_TRACE(testing::Message() << int(c.byte) << " at " << x << ", " << z);
      EXPECT_EQ(HeightAt(x, z), c.height);
    }
  }
}

// The height reads the map's current area (its copies at +8 and +12).
TEST_F(TerrainHeight, TheCurrentAreaIsTheOneRead) {
  terrain_->FillHeights(0, 10);
  terrain_->FillHeights(1, 20);
  EXPECT_EQ(HeightAt(100.0f, 100.0f), -800.0f);
  terrain_->SetCurrentArea(1);
  EXPECT_EQ(HeightAt(100.0f, 100.0f), -1600.0f);
}

}  // namespace
}  // namespace terrain_height_test
}  // namespace tavo::game
