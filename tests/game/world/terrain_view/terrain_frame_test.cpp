/*
 * Checks the per-frame set-up of the terrain view and the lighting helpers beside it. Most tests
 * write guest memory (the map record, the sky record, an environment record), place the camera,
 * call SetupTerrainFrame and read the results back from the map and the lighting block. The light
 * and copy helpers are also called directly, on a block filled with known words, so that a write
 * or read at the wrong offset shows. The last test runs the whole chain, from frame set-up through
 * cell search and texture pages to drawing, on a map that lacks a buffer.
 */
#include "world/render/terrain_frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "log_lines.h"
#include "terrain_view_fixture.h"
#include "world/render/terrain_cells.h"
#include "world/render/terrain_packets.h"
#include "world/render/terrain_pages.h"

namespace tavo::game {
namespace terrain_frame_test {
namespace {

using test_terrain_view::TerrainViewFixture;

class TerrainFrame : public TerrainViewFixture {
 protected:
  void SetUp() override {
    TerrainViewFixture::SetUp();
    env_ = terrain_->Environment(0);
  }
  // The band's edges are heights, positive upwards, while world y grows downwards: height 1000 is
  // y = -1000.
  void SetSunBand(float low, float high) {
    WriteF32(kSkyRecord + 16, low);
    WriteF32(kSkyRecord + 20, high);
  }
  // Guest address of environment record 0, whose angles and colours the light tests overwrite
  // before the set-up reads them.
  std::uint32_t env_ = 0;
};

TEST(TerrainCellOfCoordinate, FloorOfTheCellWidthPlus128Saturating) {
  struct Case {
    float c;
    std::int32_t cell;
  };
  // Truncation would put -0.5 in cell 128, so the floor matters below zero. The last two cases pin
  // where saturation acts: on the coordinate, at the 32-bit integer limits, before the division.
  // 2147483647 / 2048 floors to 1048575, plus 128 gives 1048703; clamping the quotient instead
  // would leave 1e12 / 2048 unclamped, as it fits in 32 bits.
  for (const Case& c : {Case{-2048.0f, 127}, Case{-0.5f, 127}, Case{0.0f, 128}, Case{2047.9f, 128},
                        Case{2048.0f, 129}, Case{-2048.5f, 126}, Case{-4096.0f, 126}, Case{1e12f, 1048703},
                        Case{-1e12f, -1048448}}) {
    EXPECT_EQ(WorldToTerrainCell(c.c), c.cell) << c.c;
  }
}

TEST_F(TerrainFrame, ResetsTheViewStateAndDerivesItsDistancesFromTheFocalLength) {
  const std::uint32_t map = Map();
  WriteU32(map + 112, 77);
  WriteU32(map + 288, 300);
  const std::uint32_t slots = terrain_->ViewBuffer(300);
  // Each entry starts as its own index, 0 to 1023, so none already holds the 1024 that the reset
  // must store.
  for (std::uint32_t t = 0; t < 1024; ++t) WriteU16(slots + 2 * t, static_cast<std::uint16_t>(t));
  WriteU16(slots + 2048, 0x5A5A);  // past the table
  // Base distances +80..+92; F = 2^23 makes 4F = 2^25, where the FPU add
  // drops the 3.0 that plain arithmetic rounds up to 4.
  WriteF32(map + 80, 100.0f);
  WriteF32(map + 84, 3.0f);
  WriteF32(map + 88, 0.0f);
  WriteF32(map + 92, -8.0f);
  WriteU16(map + 236, 3888);
  WriteU16(map + 240, 1000);
  SetCamera(-2048.0f, -50.0f, 5000.0f, 0.0f, 0.0f, 0.0f, 8388608.0f);
  WriteF32(kSkyRecord + 8, 1500.0f);
  WriteF32(kSkyRecord + 12, 90000.0f);
  SetupTerrainFrame(map, kCamera);

  EXPECT_EQ(ReadU32(map + 112), 0u);
  EXPECT_EQ(ReadU16(map + 284), 127u);
  EXPECT_EQ(ReadU16(map + 286), 130u);
  EXPECT_EQ(ReadU32(map + 288), 64u);
  // The four distances add 3F, 4F, 5F and 6F to their bases; with F = 8388608 the first is 100 +
  // 25165824.
  EXPECT_EQ(ReadF32(map + 96), 100.0f + 25165824.0f);
  EXPECT_EQ(ReadF32(map + 100), 33554432.0f);
  EXPECT_EQ(ReadF32(map + 104), 41943040.0f);
  EXPECT_EQ(ReadF32(map + 108), 50331648.0f - 8.0f);
  for (std::uint32_t t = 0; t < 1024; ++t) ASSERT_EQ(ReadU16(slots + 2 * t), 1024u) << t;
  EXPECT_EQ(ReadU16(slots + 2048), 0x5A5Au);
  // k = F / 64 = 131072: the halfwords wrap.
  EXPECT_EQ(ReadU16(map + 238), static_cast<std::uint16_t>(3888 - 131072));
  // 131072 is twice 65536, so the wrapped halfwords come back to their bases, 3888 and 1000.
  EXPECT_EQ(ReadU16(map + 242), static_cast<std::uint16_t>(1000 - 131072));
  EXPECT_EQ(ReadF32(map + 168), 1500.0f);
  EXPECT_EQ(ReadF32(map + 164), 90000.0f);
  // The sky record's two distances must reach both the map and this second place in the arena; a
  // change to one destination has to keep the other in step.
  EXPECT_EQ(ReadF32(kArena + 402584), 1500.0f);
  EXPECT_EQ(ReadF32(kArena + 402580), 90000.0f);
}

// Level i's distance is 2^(i - K/16), where K is the halfword at +238 read as a signed 12-bit
// number. That halfword is the base at +236 less F / 64: 3888 with F = 640 gives 3878, so K =
// -218.
TEST_F(TerrainFrame, MipLevelDistancesFollowTheSignedTwelveBitK) {
  struct Case {
    std::uint16_t base236;
    float focal;
    std::uint16_t k238;
    float level0;
  };
  const Case cases[] = {
      {3888, 0.0f, 3888, 8192.0f},           // K = 3888 - 4096 = -208, s = -13: 2^13 .. 2^16
      {3888, 640.0f, 3878, 2.0f * 4096.0f / 1.5422108f},  // K = -218: 2^13.625
      {2048, 0.0f, 2048, 1.0f / 8589934592.0f},            // K = 2048 stays: s = 128 (2^-128 flushes)
      {16, 0.0f, 16, 0.5f},                  // K = 16: s = 1
      {2049, 0.0f, 2049, 3.2e38f},           // K = 2049 - 4096 = -2047: level 0 is 2^127.9375
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base236);
    WriteU16(Map() + 236, c.base236);
    WriteU16(Map() + 240, 1000);
    WriteU32(Map() + 1152, 0xCCCCCCCCu);  // past the four level distances
    SetCamera(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.focal);
    SetupTerrainFrame(Map(), kCamera);
    EXPECT_EQ(ReadU16(Map() + 238), c.k238);
    EXPECT_EQ(ReadU16(Map() + 242), 1000 - static_cast<std::uint32_t>(c.focal) / 64);
    EXPECT_EQ(ReadU32(Map() + 1152), 0xCCCCCCCCu);
    // The comparison is strict, so 2048 stays positive and 2049 is the first value to turn
    // negative, as -2047.
    const std::int32_t k = c.k238 > 2048 ? c.k238 - 4096 : c.k238;
    for (std::uint32_t i = 0; i < 4; ++i) {
      const double expected = std::pow(2.0, static_cast<double>(i) - k / 16.0);
      // Results below the smallest normal float, 2^-126, must be flushed to zero. For K = 2048
      // that covers levels 0 and 1 (2^-128 and 2^-127), while levels 2 and 3 are still compared as
      // numbers.
      if (expected < 1.1754943508222875e-38) {
        EXPECT_EQ(ReadF32(Map() + 1136 + 4 * i), 0.0f) << i;
      } else if (expected > 3.4028234663852886e38) {
        continue;  // beyond the float range: the library's overflow result
      } else {
        EXPECT_NEAR(ReadF32(Map() + 1136 + 4 * i), expected, expected * 1e-6) << i;
      }
    }
  }
  // Whole exponents, 13 and 16, allow an exact comparison here in place of the tolerance used
  // above.
  WriteU16(Map() + 236, 3888);
  SetCamera(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  SetupTerrainFrame(Map(), kCamera);
  EXPECT_EQ(ReadF32(Map() + 1136), 8192.0f);
  EXPECT_EQ(ReadF32(Map() + 1148), 65536.0f);
}

// The colour is interpolated per channel by the viewer's height within the band and held at the
// end colours outside it. Each channel is cut to a whole number before the division by 128, so
// halfway between 255 and 0 gives 127 / 128.
TEST_F(TerrainFrame, TheSunColourFollowsTheViewerHeightAcrossTheSkyBand) {
  // Low colour (255, 0, 128), high colour (0, 255, 64), their fourth bytes
  // set and not taken; the band from height 1000 to 3000 (y = -1000 ..
  // -3000).
  WriteU32(env_ + 32, 0x7F8000FFu);
  WriteU32(env_ + 36, 0xC040FF00u);
  SetSunBand(1000.0f, 3000.0f);
  struct Case {
    float y;
    float r, g, b;
  };
  const Case cases[] = {
      {-500.0f, 255.0f, 0.0f, 128.0f},    // below: c0
      {-1000.0f, 255.0f, 0.0f, 128.0f},
      {-2000.0f, 127.0f, 127.0f, 96.0f},  // halfway: 127.5 truncated
      {-3000.0f, 0.0f, 255.0f, 64.0f},
      {-9000.0f, 0.0f, 255.0f, 64.0f},    // above: c1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    SetCamera(0.0f, c.y, 0.0f, 0.0f, 0.0f, 0.0f);
    SetupTerrainFrame(Map(), kCamera);
    EXPECT_EQ(ReadF32(kLighting + 144), c.r / 128.0f);
    EXPECT_EQ(ReadF32(kLighting + 148), c.g / 128.0f);
    EXPECT_EQ(ReadF32(kLighting + 152), c.b / 128.0f);
    EXPECT_EQ(ReadF32(kLighting + 156), 0.0f);  // the packed colour has no alpha
  }
}

// A slot's direction lies at 16 x slot, its reversed direction runs down a column from 80 + 4 x
// slot in steps of 16 bytes, and its colour lies at 144 + 16 x slot. The ambient colour follows at
// 208.
TEST_F(TerrainFrame, TheEnvironmentLightsTheSunSecondLightAndAmbient) {
  WriteF32(env_ + 8, 0.0f);  // sun straight along the view axis
  WriteF32(env_ + 12, 0.0f);
  WriteF32(env_ + 16, 0.7f);
  WriteF32(env_ + 20, -1.3f);
  WriteU32(env_ + 40, 0x80402010u);
  WriteU32(env_ + 48, 0x01FF8040u);
  SetupTerrainFrame(Map(), kCamera);
  // Slot 0: direction (0, 0, 1), the reversed column (0, 0, -1, 0).
  EXPECT_EQ(ReadF32(kLighting + 8), 1.0f);
  EXPECT_EQ(ReadF32(kLighting + 112), -1.0f);
  EXPECT_EQ(ReadF32(kLighting + 80), 0.0f);
  // Slot 1 from the second angles, its colour and the ambient colour.
  const float dx = ReadF32(kLighting + 16), dy = ReadF32(kLighting + 20), dz = ReadF32(kLighting + 24);
  EXPECT_NEAR(dx * dx + dy * dy + dz * dz, 1.0f, 1e-6f);
  EXPECT_NEAR(ReadF32(kLighting + 84), -dx, 1e-6f);
  EXPECT_NEAR(ReadF32(kLighting + 100), -dy, 1e-6f);
  EXPECT_NEAR(ReadF32(kLighting + 116), -dz, 1e-6f);
  EXPECT_EQ(ReadF32(kLighting + 160), 16.0f / 128.0f);
  // Unlike the sun's colour, the second light and the ambient colour keep their fourth byte: 0x80
  // gives 1.0 and 0x01 gives 1 / 128.
  EXPECT_EQ(ReadF32(kLighting + 172), 1.0f);
  EXPECT_EQ(ReadF32(kLighting + 208), 64.0f / 128.0f);
  EXPECT_EQ(ReadF32(kLighting + 220), 1.0f / 128.0f);
}

TEST_F(TerrainFrame, LightFromAnglesFillsOnlyItsSlot) {
  // The filler makes a stray write into another slot visible, since slots share the rows of the
  // reversed matrix and differ only by column.
  for (std::uint32_t k = 0; k < 256; k += 4) WriteU32(kLighting + k, 0xCCCCCCCCu);
  // About X by a quarter turn: (0, 0, 1) turns into the y axis.
  SetLightFromAngles(1.5707964f, 0.0f, kLighting, 0xFF000080u, 2);
  // The absolute value leaves the sign of the turn open; the matrix check below only requires the
  // stored column to be the negated direction.
  EXPECT_NEAR(std::fabs(ReadF32(kLighting + 36)), 1.0f, 1e-6f);
  EXPECT_NEAR(ReadF32(kLighting + 40), 0.0f, 1e-6f);
  EXPECT_EQ(ReadF32(kLighting + 44), 0.0f);
  EXPECT_NEAR(ReadF32(kLighting + 96 + 8), -ReadF32(kLighting + 36), 1e-6f);
  EXPECT_EQ(ReadF32(kLighting + 128 + 8), 0.0f);
  EXPECT_EQ(ReadF32(kLighting + 176), 1.0f);
  EXPECT_EQ(ReadF32(kLighting + 188), 255.0f / 128.0f);
  for (std::uint32_t s : {0u, 1u, 3u}) {
    EXPECT_EQ(ReadU32(kLighting + 16 * s), 0xCCCCCCCCu) << s;
    EXPECT_EQ(ReadU32(kLighting + 80 + 4 * s), 0xCCCCCCCCu) << s;
    EXPECT_EQ(ReadU32(kLighting + 144 + 16 * s), 0xCCCCCCCCu) << s;
  }
}

TEST_F(TerrainFrame, LightingQuadwordsAreCopiedTwiceInUploadOrder) {
  // Every word holds 0x1000 plus its own offset, so a copied word tells where it came from.
  for (std::uint32_t k = 0; k < 256; k += 4) WriteU32(kLighting + k, 0x1000 + k);
  const std::uint32_t packet = 0x400000;
  WriteU32(packet + 352, 0xABCDu);
  EXPECT_EQ(CopyLightingQuadwords(kLighting, packet), packet + 352);
  // The block at 224 goes first, then 80 to 208 in rising order, then 240; the directions below 80
  // are not sent. Eleven quadwords make 176 bytes, so two copies end at 352, the returned address.
  const std::uint32_t order[11] = {224, 80, 96, 112, 128, 144, 160, 176, 192, 208, 240};
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    for (std::uint32_t q = 0; q < 11; ++q) {
      for (std::uint32_t w = 0; w < 16; w += 4)
        EXPECT_EQ(ReadU32(packet + 176 * copy + 16 * q + w), 0x1000 + order[q] + w) << copy << " " << q;
    }
  }
  EXPECT_EQ(ReadU32(packet + 352), 0xABCDu);
}

TEST_F(TerrainFrame, AMapWithoutItsViewBuffersDrawsNoTerrain) {
  // After an exhausted work arena the tile slot table's word is 0.
  WriteU32(Map() + 300, 0);
  WriteU32(Map() + 112, 5);
  MakePageTable();
  test::MarkLog();
  SetupTerrainFrame(Map(), kCamera);
  FindVisibleTerrainCells(Map(), kCamera);
  BuildTerrainTexturePages(Map(), kCamera, kTable);
  DrawTerrainCells(Map(), kCamera, kTable);
  // Writes through the zero buffer address would land at the bottom of guest memory, so this range
  // must stay clear.
  for (std::uint32_t a = 0; a < 0x1000; a += 4) ASSERT_EQ(ReadU32(a), 0u) << a;
  // The count left from before survives, so the set-up has to give up before its reset of the view
  // state.
  EXPECT_EQ(ReadU32(Map() + 112), 5u);
  for (const auto& slot : WalkPages()) EXPECT_TRUE(slot.gif.empty() && slot.Unpacks().empty() && slot.Refs().empty());
  // One line from each of the four calls: each checks for the buffer itself and does not rely on
  // an earlier stage having stopped.
  EXPECT_EQ(test::CountLogLines("the terrain map has no buffer at +300"), 4);
}

}  // namespace
}  // namespace terrain_frame_test
}  // namespace tavo::game
