#include "world/sky/cloud_billboards.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace cloud_billboards_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGrid = 0x4D0000u;
constexpr std::uint32_t kPacket = 0x800000u;
constexpr std::uint32_t kS = 0x70000000u;
constexpr std::uint32_t kFirstRecord = kS + 0xD0;

// The screen matrix's depth offset: a pattern point at z has view depth
// W = z + 73728 - 6144, so depths 2048 .. 133118 are reachable.
constexpr std::int32_t kDepthBase = 73728 - 6144;

// One billboard as drawn: its TEX0_1 and RGBAQ, then the UV and XYZ words of
// its strips in order (UV, XYZ3, UV, XYZ2 per strip).
struct Sprite {
  std::uint64_t tex0 = 0, rgbaq = 0;
  std::vector<std::uint64_t> uv, xyz;
  std::uint32_t Entry() const { return static_cast<std::uint32_t>(((tex0 & 0x3FFF) - 0x2400) >> 8); }
  std::uint32_t Alpha() const { return static_cast<std::uint32_t>(rgbaq >> 24); }
};

struct Drawn {
  std::uint32_t end = 0;
  std::vector<test::GifRecord> tags;
  Writes setup;  // the writes before the first billboard
  std::vector<Sprite> sprites;
};

// A camera at the origin looking along +z with angles 0: the window offset is
// (0, 0, -73728), the pattern origin (0, 0, -73728). The screen matrix makes
// X = a x + 2048 W, Y = b y + 2048 W, Z = 2^24 and W the depth above, so with
// a = b = 0 every billboard sits at the screen centre (2048, 2048).
class CloudBillboards : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104E8u, kRandom);
    WriteU32(0x4104ECu, kGrid);
    WriteU32(0x4104C4u, kWork);
    test::WriteCameraRotationTables(0x4CF000u);
    WriteScreenMatrix(0.0f, 0.0f);
    WriteF32(kCamera + 360, 1.0f);
    WriteF32(kCamera + 384, 1.0f);
    WriteF32(kCamera + 388, 1.0f);
    WriteF32(0x40DC84u, 1.0f);
    WriteF32(kCamera + 376, 2048.0f);
    WriteF32(kCamera + 380, 2048.0f);
    WriteU16(kCamera + 396, 640);  // clip 1728 .. 2368 by 1824 .. 2272
    WriteU16(kCamera + 398, 448);
    // A uniform grid of 128 scaled to density 1: with the full fade of 128
    // the opacity is 128.
    FillGrid(128);
    WriteF32(0x40DC78u, 1.0f / 128.0f);
    WriteU32(kState + 8, 8);  // sky depth: zmin 24
    WriteF32(0x40DC88u, 1.0f / 64.0f);  // near fade: (depth - 2048) / 64
    WriteF32(0x40DC8Cu, 0.77f);
    // Far limit 131072: half 65536, far fade rate 2^-9. Threshold 12.
    WriteF32(kRecord + 12, 131072.0f);
    WriteU16(kRecord + 304, 1);
    WriteF32(kRecord + 308, 1.0f / 2048.0f);  // size 0x800 -> 2304 units
    WriteF32(kRecord + 312, 1.0f);
  }

  static void WriteScreenMatrix(float a, float b) {
    WriteVector(kCamera + 96, a, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, b, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
  }
  static void FillGrid(std::uint8_t value) {
    for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, value * 0x01010101u);
  }
  // Cloud entry i at pattern position (x, z) for a pattern origin whose
  // integer parts are (ox, oz); lift raises the height offset, size is the
  // entry's size word.
  static void Place(std::uint32_t i, std::int32_t x, std::int32_t z, std::int32_t lift = 0, std::int16_t size = 0,
                    std::int32_t ox = 0, std::int32_t oz = -73728) {
    const auto half = [](std::int32_t p, std::int32_t o) {
      return static_cast<std::uint16_t>((static_cast<std::uint32_t>(p + 0x10000 - o) & 0x1FFFFu) >> 1);
    };
    WriteU16(kRandom + 8 * i, half(x, ox));
    WriteU16(kRandom + 8 * i + 2, static_cast<std::uint16_t>(lift + 2048));
    WriteU16(kRandom + 8 * i + 4, half(z, oz));
    WriteU16(kRandom + 8 * i + 6, static_cast<std::uint16_t>(size));
  }
  // Entry i at the screen centre at view depth w, x units to the side.
  static void PlaceAtDepth(std::uint32_t i, std::int32_t w, std::int32_t x = 0, std::int16_t size = 0) {
    Place(i, x, w - kDepthBase, 0, size);
  }

  static Drawn Draw(std::uint32_t mask = 3) {
    Drawn d;
    d.end = DrawCloudBillboards(kPacket, kCamera, kRecord + 224, kRecord + 192, mask);
    if (d.end <= kPacket) return d;
    const std::vector<test::GifRecord> records =
        test::DecodeGifList(ReadBytes(kPacket, d.end - kPacket));
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) {
        d.tags.push_back(r);
        if (r.regs == 0x16) d.sprites.emplace_back();
        continue;
      }
      EXPECT_EQ(r.kind, test::GifRecord::kRegister);
      if (d.sprites.empty()) {
        d.setup.emplace_back(r.reg, r.value);
        continue;
      }
      Sprite& s = d.sprites.back();
      if (r.reg == 0x06) s.tex0 = r.value;
      if (r.reg == 0x01) s.rgbaq = r.value;
      if (r.reg == 0x03) s.uv.push_back(r.value);
      if (r.reg == 0x05 || r.reg == 0x0D) s.xyz.push_back(r.value);
    }
    return d;
  }
  static std::vector<std::uint32_t> Entries(const Drawn& d) {
    std::vector<std::uint32_t> e;
    for (const Sprite& s : d.sprites) e.push_back(s.Entry());
    return e;
  }
};

TEST_F(CloudBillboards, NothingIsWrittenWithoutACountOrWithoutAKeptBillboard) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::int32_t depth;
  };
  const Case cases[] = {
      {"count 0", 0, 16384},
      {"depth exactly 2048", 1, 2048},
      {"beyond the far limit", 1, 131074},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kRecord + 304, c.count);
    PlaceAtDepth(0, c.depth);
    for (std::uint32_t i = 0; i < 64; i += 4) WriteU32(kPacket + i, 0xEEEEEEEEu);
    EXPECT_EQ(DrawCloudBillboards(kPacket, kCamera, kRecord + 224, kRecord + 192, 3), kPacket);
    EXPECT_EQ(ReadBytes(kPacket, 64), std::vector<std::uint8_t>(64, 0xEE));
  }
}

TEST_F(CloudBillboards, AtMostFourHundredAreDrawnAndALargerCountIsLoggedOnce) {
  struct Case {
    std::uint16_t count;
    std::size_t drawn;
  };
  // The zero entries all lie at depth 59392 on the screen's centre.
  for (const Case& c : {Case{7, 7}, Case{400, 400}, Case{401, 400}, Case{0xFFFF, 400}}) {
    SCOPED_TRACE(c.count);
    WriteU16(kRecord + 304, c.count);
    const Drawn d = Draw();
    EXPECT_EQ(d.sprites.size(), c.drawn);
  }
  EXPECT_EQ(test::CountLogLinesEver("DrawCloudBillboards: 401 billboards asked, 400 drawn"), 1);
  EXPECT_EQ(test::CountLogLinesEver("billboards asked"), 1);
}

TEST_F(CloudBillboards, OneBillboardIsClippedToTheViewportAndCutIntoStrips) {
  // Depth 16384, size 0x800 x 2304: half a side of 288 pixels around the
  // centre, so X 1760 .. 2336 fits and Y is cut to 1824 .. 2272 with
  // V0 = (8 x -512 + 2040 x -64) / -576 = 233.8 and
  // V1 = (233 x -64 + 2040 x -448) / -512 = 1814.1.
  WriteF32(kRecord + 308, 1.0f);
  PlaceAtDepth(0, 16384, 0, 0x800);
  const Drawn d = Draw();
  ASSERT_FALSE(d.tags.empty());
  EXPECT_EQ(d.tags[0].nloop, 4u);
  EXPECT_FALSE(d.tags[0].eop);
  EXPECT_TRUE(d.tags[0].pre);
  EXPECT_EQ(d.tags[0].prim, 0x156u);
  EXPECT_EQ(d.tags[0].flg, 0u);
  EXPECT_EQ(d.setup, (Writes{{0x42, 0x44}, {0x14, 0x60}, {0x47, 0x7000D}, {0x4E, 0x1310000A8}}));
  ASSERT_EQ(d.sprites.size(), 1u);
  ASSERT_GE(d.tags.size(), 3u);
  EXPECT_EQ(d.tags[1].nloop, 1u);
  EXPECT_TRUE(d.tags[1].eop);
  EXPECT_EQ(d.tags[1].flg, 1u);
  EXPECT_EQ(d.tags[1].nreg, 2u);
  const Sprite& s = d.sprites[0];
  EXPECT_EQ(s.tex0, 0x6A800A400u);
  EXPECT_EQ(s.rgbaq, 0x80808080u);
  // X 28160 .. 37376 in 12.4 cut at multiples of 1024: ten strips.
  ASSERT_EQ(s.xyz.size(), 20u);
  ASSERT_EQ(s.uv.size(), 20u);
  EXPECT_EQ(s.xyz.front(), 28160u | 29184u << 16);
  EXPECT_EQ(s.xyz.back(), 37376u | 36352u << 16 | std::uint64_t{2048} << 32);  // Z = 1024 x 16 / 8
  EXPECT_EQ(s.uv.front(), 8u | 233u << 16);
  EXPECT_EQ(s.uv.back() >> 16, 1814u);
  EXPECT_EQ(d.end, kPacket + 16 + 64 + 32 + 16 + 10 * 32);
  // The record in the scratchpad: distance 16384 + 6144 from the window
  // offset, the clipped UVs and corners, the block and Z.
  EXPECT_EQ(ReadF32(kFirstRecord), 22528.0f);
  EXPECT_EQ(ReadU32(kFirstRecord + 8), 8u | 233u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 12), 2040u | 1814u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 16), 28160u | 29184u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 20), 0x2400u);
  EXPECT_EQ(ReadU32(kFirstRecord + 24), 37376u | 36352u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 28), 2048u);
  // Z is at least the sky depth + 16.
  WriteU32(kState + 8, 2040);
  EXPECT_EQ(Draw().sprites.at(0).xyz.back() >> 32, 2056u);
}

TEST_F(CloudBillboards, OpacityIsTheDensityTimesTheNearAndFarFades) {
  struct Case {
    const char* name;
    float sky_distance;
    std::int32_t depth;
    bool zero_threshold;  // density 1 x -12 + 12 instead of 12
    std::int32_t alpha;   // -1: dropped
  };
  const Case cases[] = {
      {"depth 2048 is dropped even at threshold 0", 131072.0f, 2048, true, -1},
      {"just past 2048", 131072.0f, 2112, true, 1},
      {"near fade equal to the threshold is kept", 131072.0f, 2816, false, 12},
      {"near fade below the threshold", 131072.0f, 2784, false, -1},
      {"near fade", 131072.0f, 4096, false, 32},
      {"just before 12288 the near fade still applies", 131072.0f, 12286, false, 159},
      {"from 12288 the full fade", 131072.0f, 12288, false, 128},
      {"at half the far limit the full fade", 131072.0f, 65536, false, 128},
      {"far fade", 131072.0f, 98304, false, 64},
      {"the far limit passes with a far fade of 0", 131072.0f, 131072, true, 0},
      {"the far limit under threshold 12", 131072.0f, 131072, false, -1},
      {"beyond the far limit", 65536.0f, 67584, true, -1},
      // 128 - (133118 - 69632) x 256 / 139264 = 11.3: the far limit is at most
      // 139264 whatever the sky distance.
      {"far limit capped", 200000.0f, 133118, true, 11},
      // Sky distance 16384: the far fade starts at 8192, before the near one
      // ends, and replaces it.
      {"short sky: near only", 16384.0f, 6144, false, 64},
      {"short sky: at half the near fade only", 16384.0f, 8192, false, 96},
      {"short sky: far replaces near", 16384.0f, 10240, false, 96},
      {"short sky: far after 12288", 16384.0f, 12288, false, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kRecord + 12, c.sky_distance);
    WriteU16(kRecord + 300, c.zero_threshold ? 1 : 0);
    WriteF32(0x40DC80u, -12.0f);
    PlaceAtDepth(0, c.depth);
    const Drawn d = Draw();
    if (c.alpha < 0) {
      EXPECT_EQ(d.end, kPacket);
      continue;
    }
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_EQ(d.sprites[0].Alpha(), static_cast<std::uint32_t>(c.alpha));
    EXPECT_EQ(d.sprites[0].rgbaq & 0xFFFFFFu, 0x808080u);
  }
}

TEST_F(CloudBillboards, OpacityAboveTheThresholdKeepsItsLowEightBits) {
  struct Case {
    float density;  // the grid's density at the billboard
    std::int32_t alpha;
  };
  // Full fade 128: opacity = density x 128; threshold 2 x 6 + 12 = 24.
  WriteU16(kRecord + 300, 2);
  WriteF32(0x40DC80u, 6.0f);
  const Case cases[] = {
      {300.0f / 128.0f, 0x2C}, {256.0f / 128.0f, 0x00}, {255.5f / 128.0f, 0xFF}, {511.0f / 128.0f, 0xFF},
      {24.0f / 128.0f, 24},    {23.5f / 128.0f, -1},
  };
  PlaceAtDepth(0, 16384);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.density);
    WriteF32(0x40DC78u, c.density / 128.0f);
    const Drawn d = Draw();
    if (c.alpha < 0) {
      EXPECT_EQ(d.end, kPacket);
      continue;
    }
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_EQ(d.sprites[0].rgbaq, static_cast<std::uint64_t>(c.alpha) << 24 | 0x808080u);
  }
}

TEST_F(CloudBillboards, ThePuffTextureFollowsTheEntryIndexAndTheMask) {
  WriteU16(kRecord + 304, 5);
  for (std::uint32_t i = 0; i < 5; ++i) PlaceAtDepth(i, 16384);
  PlaceAtDepth(1, 2048);  // dropped: the records move up, the blocks do not
  struct Case {
    std::uint32_t mask;
    std::vector<std::uint64_t> blocks;
  };
  for (const Case& c : {Case{1, {0x2400, 0x2400, 0x2500, 0x2400}}, Case{3, {0x2400, 0x2600, 0x2700, 0x2400}}}) {
    SCOPED_TRACE(c.mask);
    const Drawn d = Draw(c.mask);
    std::vector<std::uint64_t> blocks;
    for (const Sprite& s : d.sprites) {
      EXPECT_EQ(s.tex0 & ~0x3FFFull, 0x6A8008000u);
      blocks.push_back(s.tex0 & 0x3FFF);
    }
    EXPECT_EQ(blocks, c.blocks);
  }
}

TEST_F(CloudBillboards, BillboardsAreCombSortedFarthestFirst) {
  struct Case {
    const char* name;
    float shrink;
    std::vector<std::int32_t> levels;  // entry i lies 2048 x level units to the side
    std::vector<std::uint32_t> order;  // entries as drawn
  };
  const Case cases[] = {
      // Gaps 6, 4, 3, 2, 1, 1: entries 1 and 3 (equal keys) end swapped.
      {"gaps shrink by the factor", 0.77f, {3, 1, 4, 1, 5, 9, 2, 6}, {5, 7, 4, 2, 0, 6, 3, 1}},
      // 3 x 0.25 gives gap 0, taken as 1: entry 2 moves up one place per
      // pass past the equal entries 0 and 1 (a gap of 2 would swap it with 0).
      {"a gap of 0 is 1", 0.25f, {1, 1, 2}, {2, 0, 1}},
      // 12 x 0.8 = 9.6: gap 11 compares entries 0 and 11 only.
      {"a gap of 9 is 11", 0.8f, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
      // 13 x 0.8 = 10.4: gap 11 compares (0, 11) and (1, 12).
      {"a gap of 10 is 11", 0.8f, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       {12, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}},
      {"equal keys are never swapped", 0.77f, {2, 2, 2, 2, 2}, {0, 1, 2, 3, 4}},
      {"one billboard", 0.77f, {4}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x40DC8Cu, c.shrink);
    WriteU16(kRecord + 304, static_cast<std::uint16_t>(c.levels.size()));
    // Entry i has size 1024 (i + 1): half a side of 9 (i + 1) / 128 pixels,
    // so each record's corners show whether it moved whole.
    for (std::uint32_t i = 0; i < c.levels.size(); ++i) {
      PlaceAtDepth(i, 16384, 2048 * c.levels[i], static_cast<std::int16_t>(1024 * (i + 1)));
    }
    const Drawn d = Draw(0xFF);
    EXPECT_EQ(Entries(d), c.order);
    for (const Sprite& s : d.sprites) {
      SCOPED_TRACE(s.Entry());
      const std::uint32_t sixteenths = 9 * (s.Entry() + 1);
      ASSERT_EQ(s.xyz.size(), 4u);
      EXPECT_EQ(s.xyz.front() & 0xFFFF, 32768 - (sixteenths + 7) / 8);
      EXPECT_EQ(s.xyz.back() >> 16 & 0xFFFF, 32768 + sixteenths / 8);
    }
  }
  // Factors that shrink the gap are never reported.
  EXPECT_EQ(test::CountLogLines("does not shrink the gap"), 0);
}

TEST_F(CloudBillboards, AShrinkFactorThatKeepsTheGapStillEndsSorted) {
  // 0.9 turns gap 11 into 9 and back into 11; 1.0 keeps it; 1.5 grows it. Each
  // would sort forever; the gap steps down by one instead.
  for (const float shrink : {0.9f, 1.0f, 1.5f, -2.0f}) {
    SCOPED_TRACE(shrink);
    WriteF32(0x40DC8Cu, shrink);
    const std::vector<std::int32_t> levels = {0, 5, 1, 9, 3, 7, 2, 8, 4, 6, 10, 12, 11, 13};
    WriteU16(kRecord + 304, static_cast<std::uint16_t>(levels.size()));
    for (std::uint32_t i = 0; i < levels.size(); ++i) PlaceAtDepth(i, 16384, 2048 * levels[i]);
    EXPECT_EQ(Entries(Draw(0xFF)),
              (std::vector<std::uint32_t>{13, 11, 12, 10, 3, 7, 5, 9, 1, 8, 4, 6, 2, 0}));
  }
  // The gap steps down one at a time: with factor 1.5 three records take
  // gap 2, then 1, so entry 2 passes the equal entries 0 and 1 in one swap
  // (gap 1 at once would move it past each in turn and keep them in order).
  WriteF32(0x40DC8Cu, 1.5f);
  WriteU16(kRecord + 304, 3);
  PlaceAtDepth(0, 16384, 2048);
  PlaceAtDepth(1, 16384, 2048);
  PlaceAtDepth(2, 16384, 4096);
  EXPECT_EQ(Entries(Draw(0xFF)), (std::vector<std::uint32_t>{2, 1, 0}));
  // Only these factors are reported: the first report names 0.9.
  EXPECT_EQ(test::CountLogLinesEver("sort shrink factor 0.9 does not shrink the gap"), 1);
}

TEST_F(CloudBillboards, AWhollyOffScreenBillboardIsDroppedBeforeTheGridIsRead) {
  // The grid word points where nothing is mapped, a 64 KiB page of its own
  // per case: reading it is logged. Either way nothing is kept (the unmapped
  // grid reads as 0).
  struct Case {
    float centre_x;
    std::uint32_t grid;
    const char* address;
    bool read;
  };
  PlaceAtDepth(0, 16384);
  // The clip rectangle is the viewport's 640 pixels around the centre: at
  // 2400 it starts at 2080, right of the billboard.
  for (const Case& c : {Case{4000.0f, 0x0C000000u, "guest address 0x0C00", false},
                        Case{2400.0f, 0x0C200000u, "guest address 0x0C20", false},
                        Case{2048.0f, 0x0C100000u, "guest address 0x0C10", true}}) {
    SCOPED_TRACE(c.centre_x);
    WriteU32(0x4104ECu, c.grid);
    WriteF32(kCamera + 376, c.centre_x);
    EXPECT_EQ(DrawCloudBillboards(kPacket, kCamera, kRecord + 224, kRecord + 192, 3), kPacket);
    EXPECT_EQ(test::CountLogLines(c.address) > 0, c.read);
  }
}

TEST_F(CloudBillboards, PlacementFollowsCameraWindDriftAndHeight) {
  // Camera at (4095, height 1000, -6144); 4 frames x 512 x wind (3, -1): the
  // pattern origin is (-4095 + 6144, 1000 - 3000, -67584 - 2048) =
  // (2049, -2000, -69632).
  WriteF32(kCamera + 0, 4095.0f);
  WriteF32(kCamera + 4, -1000.0f);
  WriteF32(kCamera + 8, -6144.0f);
  WriteF32(kRecord + 196, 3000.0f);
  WriteU32(kWork + 5728, 4);
  WriteF32(0x40DC7Cu, 512.0f);
  WriteF32(kRecord + 208, 3.0f);
  WriteF32(kRecord + 212, -1.0f);
  WriteF32(kRecord + 312, 2.0f);
  WriteF32(kState + 32, 2048.0f);
  WriteF32(kState + 40, -4096.0f);
  // Y = 1024 y + 2048 W: the screen row shows the height.
  WriteScreenMatrix(0.0f, 1024.0f);
  // Entry at pattern (4097, 100 lifts x 2 below, -51200): depth 16384; its
  // grid position, the camera's less the window offset plus the point and
  // the sky state's drift, is x 4095 + 4097 + 2048 = 10240, z -6144 + 73728
  // - 51200 - 4096 = 12288: column 133, row 122.
  Place(0, 4097, -51200, 101, 0x800, 2049, -69632);
  FillGrid(20);
  WriteU8(kGrid + 122 * 256 + 133, 77);
  const Drawn d = Draw();
  ASSERT_EQ(d.sprites.size(), 1u);
  const Sprite& s = d.sprites[0];
  EXPECT_EQ(s.Alpha(), 77u);
  // y = -2000 - 101 x 2 = -2202: centre row 2048 - 2202 / 16 = 1910.375,
  // half size 2304 / 16384 = 0.140625; X around 2048.
  ASSERT_EQ(s.xyz.size(), 4u);
  EXPECT_EQ(s.xyz.front() & 0xFFFFFFFFu, 32765u | 30563u << 16);
  EXPECT_EQ(s.xyz.back(), 32770u | 30568u << 16 | std::uint64_t{2048} << 32);
  // Distance from the window offset: (4097, -2202, 22528).
  EXPECT_EQ(ReadF32(kFirstRecord), std::sqrt(4097.0f * 4097.0f + 2202.0f * 2202.0f + 22528.0f * 22528.0f));
}

// The pattern origin is the window offset less the camera position, with the
// cloud field at y = -height: under a turn each of the offset's components
// reaches it, the pitch's y as well.
TEST_F(CloudBillboards, TheWindowLiesAheadAlongTheCameraTurn) {
  struct Case {
    const char* name;
    std::uint32_t axis;  // angle vector component: 0 pitch, 4 yaw
    float x, y, z;       // |window offset| components expected
  };
  const float quarter = 1.5707964f;
  const Case cases[] = {
      {"yaw a quarter turn", 4, 73728.0f, 0.0f, 0.0f},
      {"pitch a quarter turn", 0, 0.0f, 73728.0f, 0.0f},
  };
  WriteF32(kCamera + 0, 100.0f);
  WriteF32(kCamera + 4, 1000.0f);
  WriteF32(kCamera + 8, -200.0f);
  WriteF32(kRecord + 196, 3000.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kCamera + 16, 0.0f);
    WriteF32(kCamera + 20, 0.0f);
    WriteF32(kCamera + 16 + c.axis, quarter);
    Draw();
    const float ox = ReadF32(kS + 0xA0), oy = ReadF32(kS + 0xA4), oz = ReadF32(kS + 0xA8);
    EXPECT_NEAR(std::fabs(ox), c.x, 1.0f);
    EXPECT_NEAR(std::fabs(oy), c.y, 1.0f);
    EXPECT_NEAR(std::fabs(oz), c.z, 1.0f);
    // Within the low bits the FPU's operand alignment drops.
    EXPECT_NEAR(ReadF32(kS + 0x90), ox - 100.0f, 1.0f / 64);
    EXPECT_NEAR(ReadF32(kS + 0x94), oy - 1000.0f - 3000.0f, 1.0f / 64);
    EXPECT_NEAR(ReadF32(kS + 0x98), oz + 200.0f, 1.0f / 64);
  }
}

// ProjectCloudBillboard with the scratchpad's matrix the identity (screen =
// point, W = 1), window offset 0, screen scale 1 and the clip rectangle
// 1728 .. 2368 by 1824 .. 2272.
class ProjectBillboard : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(kS + 0x10 + 20 * k, 1.0f);
    WriteF32(kS + 0xB0, 1.0f);
    WriteF32(kS + 0xB4, 1.0f);
    WriteF32(kS + 0xC0, 1728.0f);
    WriteF32(kS + 0xC4, 1824.0f);
    WriteF32(kS + 0xC8, 2368.0f);
    WriteF32(kS + 0xCC, 2272.0f);
  }
  static float Project(float x, float y, float z, float size, std::uint32_t zmin = 24) {
    WriteF32(kS, x);
    WriteF32(kS + 4, y);
    WriteF32(kS + 8, z);
    WriteF32(kS + 12, 1.0f);
    for (std::uint32_t i = 0; i < 32; i += 4) WriteU32(kFirstRecord + i, 0xEEEEEEEEu);
    WriteU64(kFirstRecord + 8, 0x07F807F800080008ull);
    return ProjectCloudBillboard(kS, kFirstRecord, kS + 0xC0, zmin, size);
  }
};

TEST_F(ProjectBillboard, ClippingMovesTheUvsInProportionWithTheFpuRules) {
  struct Case {
    const char* name;
    float x, y, size, scale_y;
    std::uint16_t u0, v0, u1, v1;
    std::uint32_t xy0, xy1;
  };
  const Case cases[] = {
      {"inside", 2048.0f, 2048.0f, 64.0f, 1.0f, 8, 8, 2040, 2040, 31744u | 31744u << 16, 33792u | 33792u << 16},
      // x 1024 .. 3072, y 1024 .. 3072: U0 = 1446912 / 2048 = 706.5, V0 =
      // 1641984 / 2048 = 801.75; the far edges use the cut near ones: U1 =
      // (706 x -704 + 2040 x -640) / -1344 = 1341.2, V1 = (801 x -800 + 2040
      // x -448) / -1248 = 1245.8.
      {"cut on all four sides", 2048.0f, 2048.0f, 1024.0f, 1.0f, 706, 801, 1341, 1245, 27648u | 29184u << 16,
       37888u | 36352u << 16},
      // x 1204.70703125 .. 1859.87109375 cut at 1728: the FPU add drops the low
      // bits of 8 x -131.87 against 2040 x -523.29 and gives 1630; the
      // plain sum gives 1631.
      {"left cut, FPU sum", 1532.2890625f, 2048.0f, 327.58203125f, 0.0625f, 1630, 8, 2040, 2040,
       27648u | 32440u << 16, 29757u | 33095u << 16},
      // A sprite reaching the right and bottom edges exactly is not cut: a
      // cut there would give U1 = 2040 d / d with d = -126.0029296875, whose
      // rounded product makes the quotient 2039.9999, stored as 2039.
      {"right and bottom edges reached", 2304.99853515625f, 2208.99853515625f, 63.00146484375f, 1.0f, 8, 8, 2040,
       2040, 35871u | 34335u << 16, 37888u | 36352u << 16},
  };
  // Corners beyond 4096 pixels keep the low 16 bits of their 12.4 values.
  const Case far_right = {"x 6000", 6000.0f, 2048.0f, 64.0f, 1.0f, 8, 8, 2040, 2040,
                          (94976u & 0xFFFF) | 31744u << 16, (97024u & 0xFFFF) | 33792u << 16};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(far_right);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    WriteF32(kS + 0xC0, c.x > 4096.0f ? 5000.0f : 1728.0f);
    WriteF32(kS + 0xC8, c.x > 4096.0f ? 7000.0f : 2368.0f);
    WriteF32(kS + 0xB4, c.scale_y);
    EXPECT_EQ(Project(c.x, c.y, 100.0f, c.size), 1.0f);
    EXPECT_EQ(ReadU16(kFirstRecord + 8), c.u0);
    EXPECT_EQ(ReadU16(kFirstRecord + 10), c.v0);
    EXPECT_EQ(ReadU16(kFirstRecord + 12), c.u1);
    EXPECT_EQ(ReadU16(kFirstRecord + 14), c.v1);
    EXPECT_EQ(ReadU32(kFirstRecord + 16), c.xy0);
    EXPECT_EQ(ReadU32(kFirstRecord + 24), c.xy1);
    EXPECT_EQ(ReadU32(kFirstRecord + 20), 0xEEEEEEEEu) << "the block is the caller's";
    EXPECT_EQ(ReadU32(kFirstRecord + 4), 0xEEEEEEEEu);
  }
}

TEST_F(ProjectBillboard, BehindTheCameraOrWhollyOffTheRectangleOnlyTheDistanceIsWritten) {
  struct Case {
    const char* name;
    float x, y, z;
  };
  // Half size 64; a sprite touching an edge from outside is off.
  const Case cases[] = {
      {"z 0", 2048.0f, 2048.0f, 0.0f},    {"z below 0", 2048.0f, 2048.0f, -5.0f},
      {"left", 1664.0f, 2048.0f, 100.0f}, {"right", 2432.0f, 2048.0f, 100.0f},
      {"above", 2048.0f, 1760.0f, 100.0f}, {"below", 2048.0f, 2336.0f, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Project(c.x, c.y, c.z, 64.0f), -1.0f);
    EXPECT_EQ(ReadF32(kFirstRecord), std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
    EXPECT_EQ(ReadU64(kFirstRecord + 8), 0x07F807F800080008ull);
    for (std::uint32_t i = 16; i < 32; i += 4) EXPECT_EQ(ReadU32(kFirstRecord + i), 0xEEEEEEEEu) << i;
  }
  // One unit further in, the sprite is kept and cut.
  EXPECT_EQ(Project(1665.0f, 2048.0f, 100.0f, 64.0f), 1.0f);
  EXPECT_EQ(ReadU32(kFirstRecord + 16), 27648u | 31744u << 16);
}

TEST_F(ProjectBillboard, DepthAndScaleComeFromW) {
  // W = 4: the point's x, y and the size are divided by 4, Z = 400 / 4.
  WriteF32(kS + 0x10 + 60, 4.0f);
  EXPECT_EQ(Project(8192.0f, 8192.0f, 400.0f, 256.0f), 4.0f);
  EXPECT_EQ(ReadU32(kFirstRecord + 16), 31744u | 31744u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 24), 33792u | 33792u << 16);
  EXPECT_EQ(ReadU32(kFirstRecord + 28), 200u);
  // The distance is measured from the window offset.
  WriteF32(kS + 0xA0, 8192.0f);
  WriteF32(kS + 0xA4, 8189.0f);
  WriteF32(kS + 0xA8, 396.0f);
  Project(8192.0f, 8192.0f, 400.0f, 256.0f);
  EXPECT_EQ(ReadF32(kFirstRecord), 5.0f);
}

TEST_F(ProjectBillboard, DistanceUsesTheVuRules) {
  struct Case {
    float x, y, z, distance;
  };
  const Case cases[] = {
      // 2^24 + 1.9881 + 1.9881: the VU sums round to 16777220 (root
      // 4096.00049); the FPU's aligned adds stay at 16777216.
      {4096.0f, 1.41f, 1.41f, 4096.00048828125f},
      // The square overflows: the largest float, not infinity.
      {1.0e20f, 0.0f, 0.0f, static_cast<float>(std::sqrt(static_cast<double>(FLT_MAX)))},
      // A denormal difference counts as 0.
      {std::bit_cast<float>(0x00400000u), 0.0f, 3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Project(c.x, c.y, c.z, 64.0f);
    EXPECT_EQ(ReadF32(kFirstRecord), c.distance);
  }
}

TEST_F(ProjectBillboard, ZIsRaisedToZminAndCappedAtTwentyFourBits) {
  struct Case {
    float z;
    std::uint32_t zmin, result;
  };
  const Case cases[] = {
      {100.0f, 24, 200},                // 100 x 16 / 8
      {100.0f, 300, 300},               // raised
      {0.3f, 0, 0},                     // 4 / 8
      {1048576.0f, 24, 0x200000},       //
      {8388608.0f, 24, 0xFFFFFF},       // 0x1000000 capped
      {100.0f, 0x80000010u, 0xFFFFFF},  // zmin compared unsigned, then capped
      {1.0e12f, 24, 0xFFFFFF},          // the 12.4 value saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    // Keep the sprite on the screen whatever z is: W stays 1.
    Project(2048.0f, 2048.0f, c.z, 64.0f, c.zmin);
    EXPECT_EQ(ReadU32(kFirstRecord + 28), c.result);
  }
}

}  // namespace
}  // namespace cloud_billboards_test
}  // namespace tavo::game
