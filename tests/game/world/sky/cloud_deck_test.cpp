#include "world/sky/cloud_deck.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "gif_decoder.h"
#include "log_lines.h"
#include "sky_fixture.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {
namespace cloud_deck_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr float kPi = std::numbers::pi_v<float>;

constexpr std::uint32_t kBelow0 = 0x00102030u, kBelow1 = 0x00506070u;
constexpr std::uint32_t kAbove0 = 0x00A0B0C0u, kAbove1 = 0x00E0F0F8u;

// One element's register writes: PRIM, then ST, RGBAQ and XYZ2 of four
// vertices (the REGLIST's NOP word between them writes nothing).
struct Element {
  std::uint64_t prim;
  std::uint64_t st[4], rgbaq[4], xyz[4];
  std::uint32_t X(int k) const { return static_cast<std::uint32_t>(xyz[k] & 0xFFFF); }
  std::uint32_t Y(int k) const { return static_cast<std::uint32_t>(xyz[k] >> 16 & 0xFFFF); }
};

float F(std::uint64_t word, int half) { return std::bit_cast<float>(static_cast<std::uint32_t>(word >> (32 * half))); }

// The deck seen by a camera with angles 0 at the origin: the view point is
// (0, 0, -43008), the deck origin (0, 0, -43008) and the deck matrix the
// screen matrix after a move of +43008 along z. The screen matrix written
// here makes W a constant w and puts deck point (x, y, z) at (x + 2048,
// z + 2048): a top view of the deck. With the size factor 2^-10 an element
// reaches 8 pixels each way along x and 6 along y.
class CloudDeck : public test::SkyFixture {
 protected:
  void SetUp() override {
    SkyFixture::SetUp();
    WriteScreenMatrix(4096.0f);
    // A uniform sky grid of 128 scaled to density 1.
    FillSkyGrid(128);
    // Depth range 1000 .. 100000; fade 1 on both sides unless a test says.
    WriteF32(0x40DC94u, 100000.0f);
    WriteF32(0x40DC98u, 1000.0f);
    WriteF32(0x40DCA0u, 1.0f);
    WriteF32(0x40DCA8u, 1.0f);
    // Texture coordinates: set j, corner k = (16 (k + 1) + 256 j, 32 (k + 1) + 256 j).
    for (std::uint32_t j = 0; j < 2; ++j) {
      for (std::uint32_t k = 0; k < 4; ++k) {
        WriteF32(0x403E40u + 32 * j + 8 * k, static_cast<float>(16 * (k + 1) + 256 * j));
        WriteF32(0x403E40u + 32 * j + 8 * k + 4, static_cast<float>(32 * (k + 1) + 256 * j));
      }
    }
    // The deck record: one element, alpha scale 200, jitter 1, size 2^-10.
    WriteU32(kRecord + 192, 0x1);
    WriteU16(kRecord + 320, 1);
    WriteU16(kRecord + 322, 200);
    WriteF32(kRecord + 324, 1.0f);
    WriteF32(kRecord + 328, 1.0f / 1024.0f);
    WriteU32(kRecord + 336, kBelow0);
    WriteU32(kRecord + 340, kBelow1);
    WriteU32(kRecord + 344, kAbove0);
    WriteU32(kRecord + 348, kAbove1);
  }

  // X = w (x + 2048), Y = w (z' - 43008 + 2048) with z' = z + 43008 the
  // point's z after the move, W = w.
  static void WriteScreenMatrix(float w) {
    WriteVector(kCamera + 96, w, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 0.0f, w, 0.0f, 0.0f);
    WriteVector(kCamera + 144, 2048.0f * w, -40960.0f * w, 0.0f, w);
  }
  // Random table entry i for an element at deck position (x, z) whose
  // height is lifted by `lift` jitter units (y = origin y - lift x jitter).
  static void WriteElement(std::uint32_t i, std::int32_t x, std::int32_t z, std::int32_t lift = 0) {
    WriteU16(kRandom + 8 * i, static_cast<std::uint16_t>(x + 32768));
    WriteU16(kRandom + 8 * i + 2, static_cast<std::uint16_t>(lift + 2048));
    WriteU16(kRandom + 8 * i + 4, static_cast<std::uint16_t>(z + 32768 + 43008));
  }

  struct Drawn {
    bool linked = false;
    std::vector<std::uint64_t> tags;  // every GIF tag's low word
    Writes writes;  // every register write outside the elements
    std::vector<Element> elements;
  };
  static Drawn Draw() {
    NewTable();
    DrawCloudDeck(kCamera, kTable);
    Drawn d;
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifRecord> records = walk.GifRecords();
    d.linked = !records.empty();
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) {
        d.tags.push_back(r.nloop | (r.eop ? 0x8000ull : 0) | std::uint64_t{r.flg} << 58 | std::uint64_t{r.nreg} << 60);
      }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& r = records[i];
      if (r.kind == test::GifRecord::kTag && r.regs == 0x512512512512F0u) {
        EXPECT_EQ(r.nloop, 1u);
        EXPECT_EQ(r.nreg, 14u);
        EXPECT_EQ(r.flg, 1u);
        // The decoder leaves out the NOP word: PRIM, then 12 vertex words.
        std::vector<std::uint64_t> v;
        for (std::size_t k = i + 1; k < records.size() && v.size() < 13; ++k) {
          EXPECT_EQ(records[k].kind, test::GifRecord::kRegister);
          v.push_back(records[k].value);
        }
        if (v.size() < 13) {
          ADD_FAILURE() << "element cut short";
          break;
        }
        Element e{};
        e.prim = v[0];
        for (int k = 0; k < 4; ++k) {
          e.st[k] = v[1 + 3 * k];
          e.rgbaq[k] = v[2 + 3 * k];
          e.xyz[k] = v[3 + 3 * k];
        }
        d.elements.push_back(e);
        i += 13;
        continue;
      }
      if (r.kind == test::GifRecord::kRegister) d.writes.emplace_back(r.reg, r.value);
    }
    return d;
  }
};

TEST_F(CloudDeck, WithoutElementsOrAlphaThePacketHoldsTheScissorAndTheRestoredRegisters) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 200}, {1, 0}};
  for (const auto& [count, alpha] : cases) {
    SCOPED_TRACE(count);
    WriteU16(kRecord + 320, count);
    WriteU16(kRecord + 322, alpha);
    const Drawn d = Draw();
    ASSERT_TRUE(d.linked);
    EXPECT_EQ(d.writes, (Writes{{0x08, 0}, {0x40, kScissor}, {0x4E, kZbuf}, {0x47, kTest}, {0x18, kXyoffset}}));
    // Slot 11 only: every other slot's last tag is still its own.
    for (std::uint32_t slot = 0; slot < 16; ++slot) EXPECT_EQ(SlotUsed(slot), slot == 11) << "slot " << slot;
    // Head 64 bytes, restores 64, closing tag 16.
    EXPECT_EQ(ReadU32(kContext + 56), kPackets + 144);
  }
}

TEST_F(CloudDeck, OneElementIsAStripOfFourTexturedVerticesAtTheSkyDepth) {
  WriteElement(0, 100, -40, 300);  // 300 units up: above the viewer
  const Drawn d = Draw();
  EXPECT_EQ(d.writes, (Writes{{0x08, 0},
                              {0x40, kScissor},
                              {0x42, 0x44},
                              {0x47, 0x5000D},
                              {0x4E, 0x1310000A8},
                              {0x14, 0x61},
                              {0x06, 0x2007E88599B05FC0},
                              {0x4E, kZbuf},
                              {0x47, kTest},
                              {0x18, kXyoffset}}));
  ASSERT_EQ(d.elements.size(), 1u);
  // Head (2, EOP), state (5, EOP), the element's REGLIST (14 registers, EOP)
  // and the restores (3, EOP).
  EXPECT_EQ(d.tags, (std::vector<std::uint64_t>{0x1000000000008002u, 0x1000000000008005u, 0xE400000000008001u,
                                                0x1000000000008003u}));
  const Element& e = d.elements[0];
  EXPECT_EQ(e.prim, 0x5Cu);
  // Corners (-, -), (+, -), (-, +), (+, +): x 100 -/+ 8, z -40 -/+ 6.
  const std::uint32_t xs[4] = {2140, 2156, 2140, 2156}, ys[4] = {2002, 2002, 2014, 2014};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(e.X(k), xs[k] * 16);
    EXPECT_EQ(e.Y(k), ys[k] * 16);
    EXPECT_EQ(e.xyz[k] >> 32, kSkyDepth);
    // The above pair's first colour (facing 0), alpha 200.
    EXPECT_EQ(e.rgbaq[k] & 0xFFFFFFFF, 0xC8000000u | kAbove0);
    // Q = 1 / 4096; S and T of the first set times Q.
    EXPECT_EQ(F(e.rgbaq[k], 1), 1.0f / 4096.0f);
    EXPECT_EQ(F(e.st[k], 0), static_cast<float>(16 * (k + 1)) / 4096.0f);
    EXPECT_EQ(F(e.st[k], 1), static_cast<float>(32 * (k + 1)) / 4096.0f);
  }
  EXPECT_EQ(ReadU32(kContext + 56), kPackets + 144 + 96 + 128);
}

TEST_F(CloudDeck, ElementsBelowTheViewerTakeTheFirstPairAndOddElementsTheSecondCoordinates) {
  WriteU16(kRecord + 320, 3);
  WriteElement(0, 0, 0, -1);  // y = 1: below the viewer (y grows downward)
  WriteElement(1, 0, 0, 0);   // y = 0: level with the viewer counts as above
  WriteElement(2, 0, 0, 1);
  const Drawn d = Draw();
  ASSERT_EQ(d.elements.size(), 3u);
  EXPECT_EQ(d.elements[0].rgbaq[0] & 0xFFFFFF, kBelow0);
  EXPECT_EQ(d.elements[1].rgbaq[0] & 0xFFFFFF, kAbove0);
  EXPECT_EQ(d.elements[2].rgbaq[0] & 0xFFFFFF, kAbove0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(F(d.elements[1].st[k], 0), static_cast<float>(16 * (k + 1) + 256) / 4096.0f);
    EXPECT_EQ(F(d.elements[2].st[k], 1), static_cast<float>(32 * (k + 1)) / 4096.0f);
  }
}

TEST_F(CloudDeck, DepthRangeFadeDensityAndAlphaDecideTheElementsAlpha) {
  // The screen matrix's w is the element's depth g: 4096 (fade on the near
  // side, d = -38912) or 65536 (far side, d = 22528); slopes 2^-15 give
  // 1.1875 and 0.6875.
  struct Case {
    const char* name;
    float w;
    float farthest, nearest, near_level, near_slope, far_level, far_slope;
    std::uint8_t cell;      // the sky grid cell under the element (128 = density 1)
    std::uint16_t scale;    // alpha scale
    std::int64_t alpha;     // -1: not drawn
  };
  constexpr float kSlope = 1.0f / 32768.0f;
  const Case cases[] = {
      {"inside the range", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 200, 200},
      {"at the farthest depth", 4096.0f, 4096.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 200, 200},
      {"past the farthest depth", 4096.0f, 4095.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 200, -1},
      {"at the nearest depth", 4096.0f, 100000.0f, 4096.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 200, 200},
      {"before the nearest depth", 4096.0f, 100000.0f, 4097.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 200, -1},
      {"near fade 2 - 1.1875", 4096.0f, 100000.0f, 1000.0f, 2.0f, kSlope, 9.0f, 0.0f, 128, 256, 208},
      {"far fade 1.5 - 0.6875", 65536.0f, 100000.0f, 1000.0f, 9.0f, 0.0f, 1.5f, kSlope, 128, 256, 208},
      {"near fade gone", 4096.0f, 100000.0f, 1000.0f, 1.1875f, kSlope, 9.0f, 0.0f, 128, 256, -1},
      {"far fade gone", 65536.0f, 100000.0f, 1000.0f, 9.0f, 0.0f, 0.6875f, kSlope, 128, 256, -1},
      {"fade above 1 counts as 1", 4096.0f, 100000.0f, 1000.0f, 5.0f, 0.0f, 1.0f, 0.0f, 128, 256, 0},
      {"half density", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 64, 200, 100},
      {"no density", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0, 200, -1},
      {"alpha truncated to 0", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1, 100, -1},
      // 300 x 1 keeps its low 8 bits: 44.
      {"alpha past 255 wraps", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 300, 44},
      {"alpha past 255 wraps, odd", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 128, 301, 45},
      // 128 x 1/128: an alpha of 1 is drawn.
      {"alpha 1", 4096.0f, 100000.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1, 128, 1},
  };
  // The element at (0, 0): grid x = 0 + 4 (0 - 0), z = 0 + 4 (0 + 43008):
  // column 128, row 128 - 84 = 44.
  WriteElement(0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScreenMatrix(c.w);
    WriteF32(0x40DC94u, c.farthest);
    WriteF32(0x40DC98u, c.nearest);
    WriteF32(0x40DCA0u, c.near_level);
    WriteF32(0x40DC9Cu, c.near_slope);
    WriteF32(0x40DCA8u, c.far_level);
    WriteF32(0x40DCA4u, c.far_slope);
    WriteU8(kGrid + 44 * 256 + 128, c.cell);
    WriteU16(kRecord + 322, c.scale);
    const Drawn d = Draw();
    ASSERT_EQ(d.elements.size(), c.alpha < 0 ? 0u : 1u);
    if (c.alpha >= 0) {
      EXPECT_EQ(d.elements[0].rgbaq[0] >> 24 & 0xFF, static_cast<std::uint64_t>(c.alpha));
    }
  }
}

TEST_F(CloudDeck, TheGridIsReadFourTimesFurtherOutAndShiftedByTheSkyDrift) {
  // Element (512, 0): grid x = 4 x 512 = 2048, column 129; a drift of -2048
  // along x brings it back to column 128, one of +2048 along z moves the
  // row down to 43 (rows count along -z).
  WriteElement(0, 512, 0);
  WriteU16(kCamera + 396, 16384);  // a window wide enough for x = 512
  struct Case {
    float drift_x, drift_z;
    std::uint32_t row, column;
  };
  const Case cases[] = {{0.0f, 0.0f, 44, 129}, {-2048.0f, 0.0f, 44, 128}, {0.0f, 2048.0f, 43, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row * 256 + c.column);
    WriteF32(kState + 32, c.drift_x);
    WriteF32(kState + 40, c.drift_z);
    for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, 0);
    WriteU8(kGrid + c.row * 256 + c.column, 128);
    const Drawn d = Draw();
    ASSERT_EQ(d.elements.size(), 1u);
    EXPECT_EQ(d.elements[0].rgbaq[0] >> 24 & 0xFF, 200u);
  }
}

TEST_F(CloudDeck, AVertexOffTheDrawingAreaOrAllBeyondOneWindowEdgeDropsTheElement) {
  struct Case {
    const char* name;
    std::int16_t width;  // viewport width: the window's half width is half of it
    std::int32_t x, z;
    bool drawn;
  };
  const Case cases[] = {
      {"inside", 640, 0, 0, true},
      {"straddling the right edge", 640, 320, 0, true},
      {"beyond the right edge", 640, 329, 0, false},
      {"beyond the left edge", 640, -329, 0, false},
      {"straddling the bottom edge", 640, 0, 224, true},
      {"beyond the bottom edge", 640, 0, 231, false},
      {"beyond the top edge", 640, 0, -231, false},
      // A window wider than the drawing area: only the 0 .. 4096 test drops.
      {"a vertex at 4096", 16384, 2040, 0, false},
      {"a vertex at 4095", 16384, 2039, 0, true},
      {"a vertex at 0", 16384, -2040, 0, false},
      {"a vertex at 1", 16384, -2039, 0, true},
      {"a negative width counts by its size", -16384, -2039, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kCamera + 396, static_cast<std::uint16_t>(c.width));
    WriteElement(0, c.x, c.z);
    EXPECT_EQ(Draw().elements.size(), c.drawn ? 1u : 0u);
  }
}

TEST_F(CloudDeck, TheViewSetUpFollowsTheCameraAQuarterAndDriftsWithTime) {
  // Camera at (400, -800, 1200): the deck origin moves by a quarter of it
  // the other way; 1000 frames at time scale 0.5 with drift (2, -3) add
  // (1000, -1500).
  WriteVector(kCamera, 400.0f, -800.0f, 1200.0f, 1.0f);
  WriteU32(kWork + 5728, 1000);
  WriteF32(0x40DC90u, 0.5f);
  WriteF32(kRecord + 208, 2.0f);
  WriteF32(kRecord + 212, -3.0f);
  WriteF32(kState + 32, 5.5f);
  WriteF32(kState + 40, -6.5f);
  WriteU16(kCamera + 396, static_cast<std::uint16_t>(-641));
  WriteU16(kCamera + 398, 449);
  SetupCloudDeckView(kS, kCamera, kRecord + 192);
  EXPECT_EQ(ReadF32(kS + 64), 400.0f);
  EXPECT_EQ(ReadF32(kS + 72), 1200.0f);
  EXPECT_EQ(ReadF32(kS + 88), -43008.0f);  // the view point
  EXPECT_EQ(ReadF32(kS + 96), -100.0f + 1000.0f);
  EXPECT_EQ(ReadF32(kS + 100), 200.0f);
  EXPECT_EQ(ReadF32(kS + 104), -43008.0f - 300.0f - 1500.0f);
  EXPECT_EQ(ReadF32(kS + 108), 1.0f);  // w stays the view point's
  EXPECT_EQ(ReadU32(kS + 304), kSkyDepth);
  EXPECT_EQ(ReadF32(kS + 308), 5.5f);
  EXPECT_EQ(ReadF32(kS + 312), -6.5f);
  EXPECT_EQ(ReadF32(kS + 128), 2048.0f);
  EXPECT_EQ(ReadF32(kS + 136), -320.0f);  // halves toward zero
  EXPECT_EQ(ReadF32(kS + 140), 224.0f);
  // The deck matrix: the screen matrix after the move of +43008 along z.
  EXPECT_EQ(ReadF32(kS + 48), 2048.0f * 4096.0f);
  EXPECT_EQ(ReadF32(kS + 52), 2048.0f * 4096.0f);
  EXPECT_EQ(ReadF32(kS + 60), 4096.0f);

  // A frame counter past 2^31 converts as unsigned: 2^31 x 2^-20 = 2048.
  WriteVector(kCamera, 0.0f, 0.0f, 0.0f, 1.0f);
  WriteU32(kWork + 5728, 0x80000000u);
  WriteF32(0x40DC90u, 1.0f / 1048576.0f);
  SetupCloudDeckView(kS, kCamera, kRecord + 192);
  EXPECT_EQ(ReadF32(kS + 96), 4096.0f);
}

TEST_F(CloudDeck, TheParallaxAddsInTheFpuFamily) {
  // -43008 + 0.252197265625 (a quarter of 1.0087890625): the FPU add drops
  // the small operand's low bits (exponents 17 apart) and gives -43007.75;
  // the VU or plain sum rounds to -43007.74609375.
  WriteVector(kCamera, 0.0f, 0.0f, -1.0087890625f, 1.0f);
  SetupCloudDeckView(kS, kCamera, kRecord + 192);
  EXPECT_EQ(ReadF32(kS + 104), -43007.75f);
}

TEST_F(CloudDeck, TheFacingFactorBlendsEachColourPair) {
  // Half way: each byte a + (2048 (b - a)) >> 12.
  WriteElement(0, 0, 0, -1);
  SetupCloudDeckView(kS, kCamera, kRecord + 192);
  const std::uint32_t end = BuildCloudDeckQuads(0.0f, 0.5f, kPackets + 64, kS, kRecord + 320);
  EXPECT_EQ(end, kPackets + 64 + 96 + 128);
  // Below pair: 0x102030 .. 0x506070 -> 0x304050.
  EXPECT_EQ(ReadU32(kPackets + 64 + 96 + 32 + 8), 0xC8304050u);
  // Above pair: 0xA0B0C0 .. 0xE0F0F8 -> 0xC0D0DC.
  WriteElement(0, 0, 0, 1);
  BuildCloudDeckQuads(0.0f, 0.5f, kPackets + 64, kS, kRecord + 320);
  EXPECT_EQ(ReadU32(kPackets + 64 + 96 + 32 + 8), 0xC8C0D0DCu);
}

// The element loop reads the working origin's y, the view point's y, the
// camera's z and the entry's 12-bit height as the scratch and the table hold
// them: with the origin's y at -1.5, an entry word 0x27FF (low 12 bits
// 2047: lift -1) puts the element at y -0.5, above a view point at y 0,
// and below one at y -1. A camera z of 2048 moves the sampled grid row
// from 44 to 43. An element costs its 128 bytes and nothing more.
TEST_F(CloudDeck, TheElementLoopReadsOriginViewPointCameraAndEntryAsStored) {
  WriteU16(kRandom, 32768);
  WriteU16(kRandom + 2, 0x27FF);
  WriteU16(kRandom + 4, static_cast<std::uint16_t>(32768 + 43008));
  for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, 0);
  WriteU8(kGrid + 43 * 256 + 128, 128);
  struct Case {
    float view_y;
    std::uint32_t colour;
  } cases[] = {{0.0f, kAbove0}, {-1.0f, kBelow0}};
  constexpr std::uint32_t kOut = kPackets + 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_y);
    SetupCloudDeckView(kS, kCamera, kRecord + 192);
    WriteF32(kS + 100, -1.5f);
    WriteF32(kS + 84, c.view_y);
    WriteF32(kS + 72, 2048.0f);
    for (std::uint32_t i = 0; i < 256 + 32; i += 4) WriteU32(kOut + i, 0xA5A5A5A5u);
    const std::uint32_t end = BuildCloudDeckQuads(0.0f, 0.0f, kOut, kS, kRecord + 320);
    ASSERT_EQ(end, kOut + 96 + 128);
    EXPECT_EQ(ReadU32(kOut + 96 + 32 + 8), 0xC8000000u | c.colour);
    for (std::uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(ReadU32(end + i), 0xA5A5A5A5u) << i;
  }
}

TEST_F(CloudDeck, ThePassTakesDriftHeightAndFacingFromTheRecordMapAndCamera) {
  WriteU16(kCamera + 396, 16384);  // a window wider than the drawing area
  // 1000 frames at time scale 0.5 and the record's drift 2 along x: the
  // element at x 0 moves to 1000.
  WriteU32(kWork + 5728, 1000);
  WriteF32(0x40DC90u, 0.5f);
  WriteF32(kRecord + 208, 2.0f);
  WriteElement(0, 0, 0);
  Drawn d = Draw();
  ASSERT_EQ(d.elements.size(), 1u);
  EXPECT_EQ(d.elements[0].X(0), (3048u - 8) * 16);
  WriteU32(kWork + 5728, 0);

  // The record's deck height 400 lifts the deck by 100 (y -100): an element
  // 50 units down from it stays above the viewer, one 150 down is below.
  WriteF32(kRecord + 200, 400.0f);
  for (const auto& [lift, colour] : {std::pair{-50, kAbove0}, std::pair{-150, kBelow0}}) {
    SCOPED_TRACE(lift);
    WriteElement(0, 0, 0, lift);
    d = Draw();
    ASSERT_EQ(d.elements.size(), 1u);
    EXPECT_EQ(d.elements[0].rgbaq[0] & 0xFFFFFF, colour);
  }
  WriteF32(kRecord + 200, 0.0f);

  // The sun's yaw half a turn from the camera's: facing factor 1, the pair's
  // second colour (within one step of the series' rounding).
  WriteF32(kMap + 140, kPi);
  WriteElement(0, 0, 0, 1);
  d = Draw();
  ASSERT_EQ(d.elements.size(), 1u);
  for (int b = 0; b < 3; ++b) {
    const int got = static_cast<int>(d.elements[0].rgbaq[0] >> (8 * b) & 0xFF);
    EXPECT_NEAR(got, static_cast<int>(kAbove1 >> (8 * b) & 0xFF), 1) << b;
  }
  WriteF32(kMap + 140, 0.0f);

  // The camera turned half round: the element now lies behind the deck's
  // view and off the drawing area.
  WriteF32(kCamera + 20, kPi);
  WriteElement(0, 0, 0);
  EXPECT_EQ(Draw().elements.size(), 0u);
  // With the view point now at z +43008, an entry placing the element at
  // deck z 0 puts it in front again; the sun's yaw 0 lies half a turn from
  // the camera's, so the camera's own angles give the facing factor 1.
  WriteElement(0, 0, -20480, 1);
  d = Draw();
  ASSERT_EQ(d.elements.size(), 1u);
  for (int b = 0; b < 3; ++b) {
    const int got = static_cast<int>(d.elements[0].rgbaq[0] >> (8 * b) & 0xFF);
    EXPECT_NEAR(got, static_cast<int>(kAbove1 >> (8 * b) & 0xFF), 1) << b;
  }
}

TEST_F(CloudDeck, AtMostFourHundredElementsAndMoreAreLoggedOnce) {
  for (std::uint32_t i = 0; i < 420; ++i) WriteElement(i, 0, 0);
  test::MarkLog();
  WriteU16(kRecord + 320, 400);
  EXPECT_EQ(Draw().elements.size(), 400u);
  EXPECT_EQ(test::CountLogLines("DrawCloudDeck"), 0);  // 400 is not too many
  for (const std::uint16_t count : {400, 401, 65535}) {
    SCOPED_TRACE(count);
    WriteU16(kRecord + 320, count);
    EXPECT_EQ(Draw().elements.size(), 400u);
  }
  EXPECT_EQ(test::CountLogLines("DrawCloudDeck"), 1);
}

TEST_F(CloudDeck, ProjectedVertexWritesQAndTextureOnlyWhereAsked) {
  SetupCloudDeckView(kS, kCamera, kRecord + 192);
  WriteVector(kS + 160, 10.0f, 0.0f, 20.0f, 1.0f);
  WriteF32(0x4C9000u, 64.0f);
  WriteF32(0x4C9004u, 128.0f);
  constexpr std::uint32_t kOut = 0x4C9100u;
  for (std::uint32_t i = 0; i < 32; i += 4) WriteU32(kOut + i, 0xDEADBEEFu);
  WriteU64(0, 0x1122334455667788u);
  EXPECT_EQ(ProjectCloudDeckVertex(kOut, 0, 0, kS + 160, 0x4C9000u, kS + 304), 0);
  EXPECT_EQ(ReadU32(kOut), (2068u * 16) << 16 | 2058u * 16);
  EXPECT_EQ(ReadU32(kOut + 4), kSkyDepth);
  EXPECT_EQ(ReadU32(kOut + 16), 0xDEADBEEFu);
  EXPECT_EQ(ReadU64(0), 0x1122334455667788u) << "no Q or S, T written at 0";
  EXPECT_EQ(ProjectCloudDeckVertex(kOut, kOut + 16, kOut + 24, kS + 160, 0x4C9000u, kS + 304), 0);
  EXPECT_EQ(ReadF32(kOut + 16), 64.0f / 4096.0f);
  EXPECT_EQ(ReadF32(kOut + 20), 128.0f / 4096.0f);
  EXPECT_EQ(ReadF32(kOut + 24), 1.0f / 4096.0f);
  // Out-codes against the window (2048, 2048) +- (320, 224).
  const std::pair<Vector4, std::int32_t> cases[] = {
      {{321.0f, 0.0f, 0.0f, 1.0f}, 1},     {{-321.0f, 0.0f, 0.0f, 1.0f}, 2},
      {{0.0f, 0.0f, 225.0f, 1.0f}, 0x100}, {{0.0f, 0.0f, -225.0f, 1.0f}, 0x200},
      {{321.0f, 0.0f, 225.0f, 1.0f}, 0x101}, {{320.0f, 0.0f, -224.0f, 1.0f}, 0},
      {{-320.0f, 0.0f, 224.0f, 1.0f}, 0},
  };
  for (const auto& [v, code] : cases) {
    WriteVector(kS + 160, v[0], v[1], v[2], v[3]);
    EXPECT_EQ(ProjectCloudDeckVertex(kOut, 0, 0, kS + 160, 0x4C9000u, kS + 304), code) << v[0] << "," << v[2];
  }
  // A vertex left of the drawing area (x -1.0625 pixels, 12.4 value -17) is
  // refused after its XY word is written, x kept to its low 16 bits.
  WriteVector(kS + 160, -2049.0625f, 0.0f, 20.0f, 1.0f);
  EXPECT_EQ(ProjectCloudDeckVertex(kOut, 0, 0, kS + 160, 0x4C9000u, kS + 304), -1);
  EXPECT_EQ(ReadU32(kOut), (2068u * 16) << 16 | 0xFFEFu);
}

}  // namespace
}  // namespace cloud_deck_test
}  // namespace tavo::game
