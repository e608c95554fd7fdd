#include "world/sky/sky_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "guest_memory_fixture.h"

namespace tavo::game {
namespace sky_grid_test {
namespace {

constexpr std::uint32_t kGrid = 0x500000u;
constexpr std::uint32_t kSkyState = 0x510000u;

class SkyGrid : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104EC, kGrid);
    WriteU32(0x4104D0, kSkyState);
    WriteF32(0x40DC78, 0.5f);
  }
  static void Cell(std::uint32_t row, std::uint32_t column, std::uint8_t value) {
    WriteU8(kGrid + row * 256 + column, value);
  }
  // Every cell its own value, so a sample on a corner names the cell it read.
  static std::uint8_t Pattern(std::uint32_t row, std::uint32_t column) {
    return static_cast<std::uint8_t>(row * 7 + column * 13 + 1);
  }
  static void FillPattern() {
    for (std::uint32_t r = 0; r < 256; ++r)
      for (std::uint32_t c = 0; c < 256; ++c) Cell(r, c, Pattern(r, c));
  }
};

// A position on a cell corner reads that cell alone. Columns count along x
// from 128 at x = 0, rows along -z; the grid repeats every 256 cells and
// positions are truncated toward zero first.
TEST_F(SkyGrid, CornerPositionsReadTheirCellTimesTheScale) {
  FillPattern();
  struct Case {
    float x, z;
    std::uint32_t row, column;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 128, 128},
      {0.9f, 0.0f, 128, 128},      // fractions are dropped
      {-0.9f, 0.0f, 128, 128},     // toward zero: column 128, not 127
      {0.0f, -0.9f, 128, 128},
      {-2048.0f, 0.0f, 128, 127},
      {2048.0f, 0.0f, 128, 129},
      {0.0f, 2048.0f, 127, 128},   // z grows toward lower rows
      {0.0f, -2048.0f, 129, 128},
      {524288.0f, 0.0f, 128, 128},  // 256 cells on: the same cell
      {-524288.0f, -524288.0f, 128, 128},
      {260096.0f, 0.0f, 128, 255},
      {262144.0f, 0.0f, 128, 0},   // column 256 wraps to 0
      {-262144.0f, 262144.0f, 0, 0},
      {0.0f, -260096.0f, 255, 128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterpolateSkyGrid(c.x, c.z), static_cast<float>(Pattern(c.row, c.column)) * 0.5f)
        << c.x << ", " << c.z;
  }
}

// Between corners the four neighbours are weighted by the position in the
// cell; the right neighbour of column 255 is column 0 and the row after 255
// is row 0.
TEST_F(SkyGrid, InterpolatesBetweenNeighboursAcrossTheWrap) {
  struct Case {
    float x, z;
    std::uint32_t r0, c0, r1, c1;
    std::uint8_t b00, b01, b10, b11;
    float expected;  // before the scale
  };
  const Case cases[] = {
      // x = -1: column 127 with fx = 2047 / 2048.
      {-1.0f, 0.0f, 128, 127, 129, 128, 200, 8, 0, 0, (200.0f + 8.0f * 2047.0f) / 2048.0f},
      // Half-way across column 255 into column 0.
      {261120.0f, 0.0f, 128, 255, 129, 0, 100, 60, 0, 0, 80.0f},
      // Half-way down row 255 into row 0, a quarter across column 128.
      {512.0f, -261120.0f, 255, 128, 0, 129, 40, 80, 120, 160, 0.375f * 40 + 0.125f * 80 + 0.375f * 120 + 0.125f * 160},
  };
  for (const Case& c : cases) {
    Cell(c.r0, c.c0, c.b00);
    Cell(c.r0, c.c1, c.b01);
    Cell(c.r1, c.c0, c.b10);
    Cell(c.r1, c.c1, c.b11);
    EXPECT_EQ(InterpolateSkyGrid(c.x, c.z), c.expected * 0.5f) << c.x << ", " << c.z;
    for (const std::uint32_t r : {c.r0, c.r1})
      for (const std::uint32_t col : {c.c0, c.c1}) Cell(r, col, 0);
  }
}

// The three sums take the FPU rules: at (268, -53), fx = 268 / 2048 and
// fz = 53 / 2048, the weighted bytes 121, 66, 189, 242 sum to 0x42E7DB42
// with the FPU's alignment (a plain or VU sum rounds to 0x42E7DB43). The
// scale multiplies as an ordinary product: a denormal scale is kept (the
// console families would flush it to 0) and an overflow is infinite (they
// would give the largest float).
TEST_F(SkyGrid, SumsFollowTheFpuAndTheScaleIsAnOrdinaryProduct) {
  Cell(128, 128, 121);
  Cell(128, 129, 66);
  Cell(129, 128, 189);
  Cell(129, 129, 242);
  WriteF32(0x40DC78, 1.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(InterpolateSkyGrid(268.0f, -53.0f)), 0x42E7DB42u);

  Cell(128, 128, 255);
  WriteU32(0x40DC78, 0x00400000u);  // 2^-127, denormal
  EXPECT_EQ(std::bit_cast<std::uint32_t>(InterpolateSkyGrid(0.0f, 0.0f)), 0x03FF0000u);  // 255 x 2^-127
  WriteF32(0x40DC78, std::numeric_limits<float>::max());
  EXPECT_EQ(InterpolateSkyGrid(0.0f, 0.0f), std::numeric_limits<float>::infinity());
}

// Positions beyond the integer range saturate instead of wrapping: 3e9
// becomes 0x7FFFFFFF (column 127, fx = 2047 / 2048), -3e9 becomes
// 0x80000000 (column 128, fx = 0).
TEST_F(SkyGrid, HugePositionsSaturate) {
  Cell(128, 127, 64);
  EXPECT_EQ(InterpolateSkyGrid(3.0e9f, 0.0f), 64.0f / 2048.0f * 0.5f);
  Cell(128, 127, 0);
  Cell(128, 128, 96);
  EXPECT_EQ(InterpolateSkyGrid(-3.0e9f, 0.0f), 48.0f);
}

// The world position has the sky state's drift added first, with the FPU
// rules: 2.75 + 8390656 (2^23 + 2048) loses the operand's low bit to the
// alignment and gives 8390658 (a plain sum gives 8390659), so the sample
// lies 2 / 2048 into column 129 (one column on from where the position
// alone lies), not 3 / 2048.
TEST_F(SkyGrid, SampleAddsTheDriftUnderTheFpuRules) {
  WriteF32(0x40DC78, 1.0f);
  Cell(128, 130, 128);
  WriteF32(kSkyState + 32, 8390656.0f);
  WriteF32(kSkyState + 40, 0.0f);
  EXPECT_EQ(SampleSkyGridAt(2.75f, 0.0f), 128.0f * 2.0f / 2048.0f);
  // z: -2.75 - 8390656 gives -8390658: row 129 with fz = 2 / 2048, so the
  // next row, 130, weighs 2 / 2048.
  Cell(128, 130, 0);
  Cell(130, 128, 64);
  WriteF32(kSkyState + 32, 0.0f);
  WriteF32(kSkyState + 40, -8390656.0f);
  EXPECT_EQ(SampleSkyGridAt(0.0f, -2.75f), 64.0f * 2.0f / 2048.0f);
}

}  // namespace
}  // namespace sky_grid_test
}  // namespace tavo::game
