#include "world/sky/star_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace star_field_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTableTags = 0x900000u;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr std::uint64_t kFrame = 0xF1F1, kXyoffset = 0x9D9D, kScissor = 0x5C5C;
constexpr std::uint32_t kSkyDepth = 0x00ABCDEFu;

// One drawn star as its six register writes.
struct Star {
  std::uint64_t prim, rgba, uv0, xy0, uv1, xyz1;
  std::uint32_t X0() const { return static_cast<std::uint32_t>(xy0 & 0xFFFF); }
  std::uint32_t Y0() const { return static_cast<std::uint32_t>(xy0 >> 16 & 0xFFFF); }
  std::uint32_t X1() const { return static_cast<std::uint32_t>(xyz1 & 0xFFFF); }
  std::uint32_t Y1() const { return static_cast<std::uint32_t>(xyz1 >> 16 & 0xFFFF); }
};

// The stars are drawn by a view 57344 units behind the cube's centre: with
// the camera's angles 0 the view point is (0, 0, -57344) and the star matrix
// is the screen matrix after a move of +57344 along z. The screen matrix
// written here gives X = f x + 2048 W, Y = 2048 W, W = z + 57344 for a star
// at cube position (x, y, z): it lands at (2048 + f x / W, 2048).
class StarField : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104E8u, kRandom);
    WriteU32(kContext + 56, kPackets);
    WriteU64(kContext + 208, kFrame);
    WriteU64(kContext + 240, kXyoffset);
    WriteU32(kState + 8, kSkyDepth);
    WriteU64(kCamera + 416, kScissor);
    WriteF32(kCamera + 384, 1.0f);
    WriteF32(kCamera + 388, 1.0f);
    WriteScreenMatrix(0.0f);
    test::WriteCameraRotationTables(0x4CF000u);
    // Colour i of the table: (0x10 i + 1, 0x20, 0x30 + i, 0x40).
    for (std::uint32_t i = 0; i < 16; ++i) WriteU32(0x2A1BB0u + 4 * i, Colour(i));
    WriteF32(0x40DCF8u, -1.0f / 16384.0f);  // height fade: 1 at 16384 above
    WriteF32(0x40DCFCu, 1.0f / 16384.0f);   // depth fade: 0 at 16384 from the centre
    WriteF32(0x40DD00u, 0.5f);              // size step
  }

  static std::uint32_t Colour(std::uint32_t i) { return 0x40000000u | (0x30u + i) << 16 | 0x2000u | (0x10u * i + 1); }

  // The camera's screen matrix; `w` scales the whole projection (-1 puts
  // every star behind the camera with the same screen position).
  static void WriteScreenMatrix(float f, float w = 1.0f) {
    WriteVector(kCamera + 96, f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 2048.0f * w, 2048.0f * w, 0.0f, w);
    WriteVector(kCamera + 144, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  // Random table entry k for a star at cube position (x, y, z): the entry is
  // added to the view point (0, 0, -57344) modulo 65536 and centred.
  static void WriteStar(std::uint32_t k, std::int32_t x, std::int32_t y, std::int32_t z) {
    WriteU16(kRandom + 8 * k, static_cast<std::uint16_t>(x + 32768));
    WriteU16(kRandom + 8 * k + 2, static_cast<std::uint16_t>(y + 32768));
    WriteU16(kRandom + 8 * k + 4, static_cast<std::uint16_t>(z + 32768 + 57344));
  }

  struct Drawn {
    bool linked = false;
    std::vector<std::uint64_t> tags;  // every GIF tag's low word
    Writes head;              // every register write before the star list
    std::uint64_t list_tag = 0;
    std::uint64_t list_regs = 0;
    std::vector<Star> stars;
  };
  // The view's table (its tags away from the packets), then the stars.
  static Drawn Draw(float strength, std::int32_t count) {
    WriteU32(kContext + 56, kTableTags);
    OtCreate(kTable, 16);
    WriteU32(kContext + 56, kPackets);
    // Packet memory left dirty, as a frame finds it.
    for (std::uint32_t i = 0; i < 0x6000; i += 4) WriteU32(kPackets + i, 0xABABABABu);
    DrawStarField(strength, kCamera, kTable, count);
    Drawn d;
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifRecord> records = walk.GifRecords();
    if (records.empty()) return d;
    d.linked = true;
    std::size_t i = 0;
    int tags = 0;
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) {
        d.tags.push_back(r.nloop | (r.eop ? 0x8000ull : 0) | std::uint64_t{r.flg} << 58 | std::uint64_t{r.nreg} << 60);
      }
    }
    for (; i < records.size(); ++i) {
      if (records[i].kind == test::GifRecord::kTag && ++tags == 4) {
        d.list_tag = records[i].nloop | (records[i].eop ? 0x8000ull : 0) | std::uint64_t{records[i].flg} << 58 |
                     std::uint64_t{records[i].nreg} << 60;
        d.list_regs = records[i].regs;
        ++i;
        break;
      }
      if (records[i].kind == test::GifRecord::kRegister) d.head.emplace_back(records[i].reg, records[i].value);
    }
    std::vector<std::uint64_t> v;
    for (; i < records.size(); ++i) {
      if (records[i].kind == test::GifRecord::kRegister) v.push_back(records[i].value);
    }
    for (std::size_t s = 0; s + 6 <= v.size(); s += 6) d.stars.push_back({v[s], v[s + 1], v[s + 2], v[s + 3], v[s + 4], v[s + 5]});
    return d;
  }
  // The last write of the register before the star list.
  static std::uint64_t Find(const Writes& writes, std::uint32_t reg) {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
      if (it->first == reg) return it->second;
    }
    ADD_FAILURE() << "no write of register " << reg;
    return 0;
  }
};

TEST_F(StarField, NothingIsDrawnOrLinkedWithoutStrengthCountOrAStarOnTheScreen) {
  WriteStar(0, 0, -20000, 0);
  struct Case {
    const char* name;
    float strength;
    std::int32_t count;
    std::int32_t y;  // the star's height (negative is above the view)
  };
  const Case cases[] = {
      {"no strength", 0.0f, 1, -20000},
      {"negative strength", -0.5f, 1, -20000},
      {"no stars", 0.5f, 0, -20000},
      {"negative count", 0.5f, -3, -20000},
      {"the only star 4095 above the view", 0.5f, 1, -4095},
      {"the only star below the view", 0.5f, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStar(0, 0, c.y, 0);
    const Drawn d = Draw(c.strength, c.count);
    EXPECT_FALSE(d.linked);
    EXPECT_EQ(ReadU32(kContext + 56), kPackets);  // the packet space is given back
  }
}

TEST_F(StarField, OneStarAtTheCubeCentreIsOneSpriteInSlotElevenThroughContextTwo) {
  WriteStar(0, 0, -20000, 0);
  const Drawn d = Draw(0.375f, 1);
  ASSERT_TRUE(d.linked);
  // Only slot 11 holds a packet: every other slot's last tag is still its
  // own tag (the slot pointers follow the 16 tags and the end tag).
  for (std::uint32_t slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(ReadU32(kTableTags + 272 + 4 * slot) != kTableTags + 16 * slot, slot == 11) << "slot " << slot;
  }
  EXPECT_EQ(Find(d.head, 0x4D), kFrame);      // FRAME_2 from the main context
  EXPECT_EQ(Find(d.head, 0x41), kScissor);    // SCISSOR_2 from the camera
  EXPECT_EQ(Find(d.head, 0x19), kXyoffset);   // XYOFFSET_2 from the main context
  EXPECT_EQ(Find(d.head, 0x48), 0x5000Cu);    // depth test GEQUAL, no alpha test
  EXPECT_EQ(Find(d.head, 0x4F), 0x1310000A8u);
  EXPECT_EQ(Find(d.head, 0x43), (std::uint64_t{48} << 32) | 0x68);  // 0.375 x 128
  EXPECT_EQ(Find(d.head, 0x07), 0x2007EA02A9B0A100u);
  EXPECT_EQ(Find(d.head, 0x09), 0u);
  // The context-2 set-up, the A+D tag of three (no EOP), the texture's
  // REGLIST (EOP) and the star list.
  EXPECT_EQ(d.tags, (std::vector<std::uint64_t>{0x1000000000008009u, 0x1000000000000003u, 0x2400000000008001u,
                                                0x6400000000008001u}));
  EXPECT_EQ(d.list_tag, 0x6400000000008001u);
  EXPECT_EQ(d.list_regs, 0x535310u);
  ASSERT_EQ(d.stars.size(), 1u);
  const Star& s = d.stars[0];
  EXPECT_EQ(s.prim, 0x356u);
  EXPECT_EQ(s.rgba, Colour(0));  // full brightness: the colour itself
  EXPECT_EQ(s.uv0, 0x80408u);
  EXPECT_EQ(s.uv1, 0x1F805F8u);
  // At (2048, 2048), 8 pixels each way: (2040, 2040) to (2056, 2056).
  EXPECT_EQ(s.xy0, 0x7F807F80u);
  EXPECT_EQ(s.xyz1, std::uint64_t{kSkyDepth} << 32 | 0x80808080u);
  // 288 bytes of head (the DMA tag's quadword included) and 48 of star, then
  // the closing tag.
  EXPECT_EQ(ReadU32(kContext + 56), kPackets + 288 + 48 + 16);
}

TEST_F(StarField, TheStrengthIsTheBlendsFixedAlphaUpToOne) {
  WriteStar(0, 0, -20000, 0);
  const std::pair<float, std::uint64_t> cases[] = {{2.0f, 128}, {1.0f, 128}, {0.999f, 127}, {0.01f, 1}, {0.005f, 0}};
  for (const auto& [strength, alpha] : cases) {
    SCOPED_TRACE(strength);
    const Drawn d = Draw(strength, 1);
    ASSERT_TRUE(d.linked);
    EXPECT_EQ(Find(d.head, 0x43), alpha << 32 | 0x68);
  }
}

TEST_F(StarField, StarsFadeInAboveTheViewAndShrinkWithTheirHeightFactor) {
  // The height factor fe = h x (-1/16384) between 4096 and 16384 above the
  // view, 1 higher up. Size 8 fe pixels each way, brightness fe: the colour
  // word goes from (8, 8, 8, 0) to colour 0 = (1, 0x20, 0x30, 0x40) by
  // trunc(4096 fe) / 4096 per byte, each step floored.
  struct Case {
    std::int32_t y;
    std::uint32_t x0, y1;  // left and bottom edges in 12.4
    std::uint32_t rgba;
  };
  const auto lerp = [](std::int32_t f) {
    const std::int32_t from[4] = {8, 8, 8, 0}, to[4] = {1, 0x20, 0x30, 0x40};
    std::uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(from[b] + ((f * (to[b] - from[b])) >> 12)) << (8 * b);
    return word;
  };
  const Case cases[] = {
      {-4096, 2046 * 16, 2050 * 16, lerp(1024)},  // fe 0.25: 2 pixels
      {-8192, 2044 * 16, 2052 * 16, lerp(2048)},  // fe 0.5
      // fe 16383/16384: 7.99951 pixels; 12.4 truncates 2040.00049 and 2055.99951.
      {-16383, 2040 * 16, 2056 * 16 - 1, lerp(4095)},
      {-16384, 2040 * 16, 2056 * 16, lerp(4096)},  // from here on fe is 1
      {-30000, 2040 * 16, 2056 * 16, lerp(4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    WriteStar(0, 0, c.y, 0);
    const Drawn d = Draw(1.0f, 1);
    ASSERT_EQ(d.stars.size(), 1u);
    EXPECT_EQ(d.stars[0].rgba, c.rgba);
    EXPECT_EQ(d.stars[0].X0(), c.x0);
    EXPECT_EQ(d.stars[0].Y1(), c.y1);
  }
}

TEST_F(StarField, BrightnessFadesWithDepthAwayFromTheCubeCentre) {
  // df = 1 - |W - 57344| / 16384; stars at df <= 0 are not drawn.
  struct Case {
    std::int32_t z;
    bool drawn;
    std::int32_t fade;
  };
  const Case cases[] = {{0, true, 4096}, {4096, true, 3072}, {-8192, true, 2048}, {16384, false, 0},
                        {-16384, false, 0}, {16383, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    WriteStar(0, 0, -20000, c.z);
    const Drawn d = Draw(1.0f, 1);
    ASSERT_EQ(d.stars.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    // Colour 0's red byte goes from 8 to 1: 8 + (f x -7) >> 12.
    EXPECT_EQ(d.stars[0].rgba & 0xFF, static_cast<std::uint64_t>(8 + ((c.fade * -7) >> 12)));
  }
}

TEST_F(StarField, TheDepthFadeSubtractsInTheFpuFamily) {
  // |W - 57344| = 1 times K = 2^-6 + 3 x 2^-26: the FPU subtraction from 1.0
  // drops the product's low bits (exponents 6 apart) and gives 63/64 exactly,
  // a brightness of 4032/4096; rounded as the VU or plain arithmetic rounds,
  // 1 - K lies one step below and gives 4031.
  WriteF32(0x40DCFCu, 0.015625f + 3.0f / 67108864.0f);
  WriteStar(0, 0, -20000, 1);
  const Drawn d = Draw(1.0f, 1);
  ASSERT_EQ(d.stars.size(), 1u);
  // Colour 0's alpha byte: 0 + (4032 x 64) >> 12 = 63 (4031 gives 62).
  EXPECT_EQ(d.stars[0].rgba >> 24, 63u);
}

TEST_F(StarField, TheCornersAddInTheVuFamily) {
  // A screen scale of 1/4 + 6 x 2^-19 makes the half size 2 + 6 x 2^-16 for
  // a full-size star. 2048 - that, rounded to the nearest float, is
  // 2046 - 2^-13, 32735 in 12.4. The FPU add would first drop the half
  // size's low bits (exponents 10 apart) and give 2046, 32736.
  WriteF32(kCamera + 384, 0.25f + 6.0f / 524288.0f);
  WriteStar(0, 0, -20000, 0);
  const Drawn d = Draw(1.0f, 1);
  ASSERT_EQ(d.stars.size(), 1u);
  EXPECT_EQ(d.stars[0].X0(), 32735u);
  EXPECT_EQ(d.stars[0].X1(), 2050u * 16);
  EXPECT_EQ(d.stars[0].Y0(), 2040u * 16);  // the y scale stays 1
}

TEST_F(StarField, ColoursFollowTheIndexGroupsAndSizesStepOverEachRunOfEight) {
  constexpr std::int32_t kCount = 80;
  for (std::uint32_t k = 0; k < kCount; ++k) WriteStar(k, 0, -20000, 0);
  const Drawn d = Draw(1.0f, kCount);
  ASSERT_EQ(d.stars.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(d.list_tag, 0x6400000000008000u | kCount);
  // Group 0 for stars 0-4, 1 for 5-18, 2 for 19-70, 3 from 71; within the
  // group the first colour when bit 2 of the index is set, else index AND 3.
  const std::pair<std::uint32_t, std::uint32_t> colours[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 4}, {7, 4}, {8, 4}, {9, 5}, {11, 7}, {18, 6},
      {19, 11}, {20, 8}, {24, 8}, {27, 11}, {70, 8}, {71, 12}, {72, 12}, {75, 15}, {79, 12}};
  for (const auto& [k, colour] : colours) EXPECT_EQ(d.stars[k].rgba, Colour(colour)) << "star " << k;
  // Half size 8 - 0.5 (k AND 7) pixels.
  for (std::uint32_t k = 0; k < 16; ++k) {
    const std::uint32_t half = 128 - 8 * (k & 7);
    EXPECT_EQ(d.stars[k].X0(), 32768 - half) << "star " << k;
    EXPECT_EQ(d.stars[k].X1(), 32768 + half) << "star " << k;
  }
}

TEST_F(StarField, AtMostFourHundredStarsAreDrawnAndMoreAreLoggedOnce) {
  for (std::uint32_t k = 0; k < 420; ++k) WriteStar(k, 0, -20000, 0);
  test::MarkLog();
  EXPECT_EQ(Draw(1.0f, 400).stars.size(), 400u);
  EXPECT_EQ(test::CountLogLines("DrawStarField"), 0);  // 400 is not too many
  const std::pair<std::int32_t, std::size_t> cases[] = {{400, 400}, {401, 400}, {65535, 400}};
  for (const auto& [count, drawn] : cases) {
    SCOPED_TRACE(count);
    const Drawn d = Draw(1.0f, count);
    EXPECT_EQ(d.stars.size(), drawn);
    EXPECT_EQ(ReadU32(kContext + 56), kPackets + 288 + 48 * 400 + 16);
  }
  EXPECT_EQ(test::CountLogLines("DrawStarField"), 1);
}

TEST_F(StarField, StarsOffTheScreenOrBehindTheCameraAreLeftOutOfTheList) {
  // Three entries: the middle one is skipped, the others keep their own
  // index's colour and the list counts two.
  WriteStar(0, 0, -20000, 0);
  WriteStar(2, 0, -20000, 0);
  struct Case {
    const char* name;
    float f, w, scale;
    std::int32_t x;
    std::size_t drawn;
  };
  const Case cases[] = {
      {"all on the screen", 0.0f, 1.0f, 1.0f, 0, 3},
      // f = 57344: the star lands at x + 2048 (VU rounding keeps it there),
      // 4096 (12.4 0x10000) at x = 2048.
      {"the middle star at the screen's right end", 57344.0f, 1.0f, 0.0f, 2048, 2},
      {"the middle star just inside (no size)", 57344.0f, 1.0f, 0.0f, 2047, 3},
      // Star 1 reaches 7.5 pixels each way.
      {"the middle star's right corner past the end", 57344.0f, 1.0f, 1.0f, 2041, 2},
      {"the middle star's right corner just inside", 57344.0f, 1.0f, 1.0f, 2040, 3},
      {"the middle star's left corner past the left end", 57344.0f, 1.0f, 1.0f, -2041, 2},
      {"the middle star's left corner just inside", 57344.0f, 1.0f, 1.0f, -2040, 3},
      // W and the screen position both negated: the screen position is the
      // same, W is negative (the depth fade is off here, so that only W
      // leaves the stars out).
      {"behind the camera", 0.0f, -1.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x40DCFCu, c.w < 0.0f ? 0.0f : 1.0f / 16384.0f);
    WriteScreenMatrix(c.f, c.w);
    WriteF32(kCamera + 384, c.scale);
    WriteStar(1, c.x, -20000, 0);
    const Drawn d = Draw(1.0f, 3);
    ASSERT_EQ(d.stars.size(), c.drawn);
    if (c.drawn == 2) {
      EXPECT_EQ(d.list_tag & 0x7FFF, 2u);
      EXPECT_EQ(d.stars[0].rgba, Colour(0));
      EXPECT_EQ(d.stars[1].rgba, Colour(2));
    }
  }
}

TEST_F(StarField, CornersExactlyOnTheDrawingAreasEndsAreDrawn) {
  struct Case {
    const char* name;
    float f, scale;
    std::int32_t x;
    std::uint32_t x0, x1;
  };
  const Case cases[] = {
      // f = 57344: x = -2040 lands at 8, its 8 pixels reach 0.
      {"left corner at 0", 57344.0f, 1.0f, -2040, 0, 16 * 16},
      {"a point star at 0", 57344.0f, 0.0f, -2048, 0, 0},
      // f = 3584: x = 32767 lands at 2048 + 2047.9375 (VU rounding keeps the
      // 12.4 value), 0xFFFF.
      {"a point star at 0xFFFF", 3584.0f, 0.0f, 32767, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScreenMatrix(c.f);
    WriteF32(kCamera + 384, c.scale);
    WriteStar(0, c.x, -20000, 0);
    const Drawn d = Draw(1.0f, 1);
    ASSERT_EQ(d.stars.size(), 1u);
    EXPECT_EQ(d.stars[0].X0(), c.x0);
    EXPECT_EQ(d.stars[0].X1(), c.x1);
  }
}

TEST_F(StarField, TheCameraTurnMovesTheViewPointAndTheHeightIsMeasuredFromIt) {
  // Entry z -24576: with the camera turned half round (yaw pi) the view
  // point lies at z = +57344, the star at z about 0 and 57344 ahead: drawn.
  // Unturned, the same entry lies 16384 beyond the cube's centre, where the
  // depth fade reaches 0.
  WriteU16(kRandom, 0x8000u);
  WriteU16(kRandom + 2, 12768);  // y = -20000
  WriteU16(kRandom + 4, static_cast<std::uint16_t>(-24576));
  for (const float yaw : {0.0f, kPi}) {
    SCOPED_TRACE(yaw);
    WriteF32(kCamera + 20, yaw);
    EXPECT_EQ(Draw(1.0f, 1).stars.size(), yaw == 0.0f ? 0u : 1u);
  }
  // Pitched a quarter turn either way the view point lies 57344 up or down
  // (y at scratch +4). A star at y = -20000 is drawn only when it lies at
  // least 4096 above the view point: with the view point above, never.
  WriteF32(kCamera + 20, 0.0f);
  WriteF32(0x40DCFCu, 0.0f);  // no depth fade
  WriteStar(0, 0, -20000, 0);
  for (const float pitch : {kPi / 2, -kPi / 2}) {
    SCOPED_TRACE(pitch);
    WriteF32(kCamera + 16, pitch);
    const std::size_t drawn = Draw(1.0f, 1).stars.size();
    const float view_y = ReadF32(0x70000004u);
    ASSERT_GT(std::abs(view_y), 57000.0f);
    EXPECT_EQ(drawn, view_y > 0.0f ? 1u : 0u);
  }
}

TEST_F(StarField, FullSizeStartsExactly16384AboveTheViewPoint) {
  // With the height factor h x (-1/32768) a star exactly 16384 above is
  // already full size (8 pixels), one unit lower it is half size.
  WriteF32(0x40DCF8u, -1.0f / 32768.0f);
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{-16384, 2040 * 16}, {-16383, 32768 - 64}};
  for (const auto& [y, x0] : cases) {
    SCOPED_TRACE(y);
    WriteStar(0, 0, y, 0);
    const Drawn d = Draw(1.0f, 1);
    ASSERT_EQ(d.stars.size(), 1u);
    EXPECT_EQ(d.stars[0].X0(), x0);
  }
}

TEST_F(StarField, AStarAtWZeroOnTheScreensCornerIsDrawn) {
  // A screen matrix of zeros: X, Y and W are 0, the star lands at (0, 0)
  // with W exactly 0 (not behind the camera); no size, no depth fade.
  for (std::uint32_t i = 0; i < 64; i += 4) WriteU32(kCamera + 96 + i, 0);
  WriteF32(kCamera + 384, 0.0f);
  WriteF32(kCamera + 388, 0.0f);
  WriteF32(0x40DCFCu, 0.0f);
  WriteStar(0, 0, -20000, 0);
  const Drawn d = Draw(1.0f, 1);
  ASSERT_EQ(d.stars.size(), 1u);
  EXPECT_EQ(d.stars[0].xy0, 0u);
}

}  // namespace
}  // namespace star_field_test
}  // namespace tavo::game
