#include "world/sky/sun_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "gif_decoder.h"
#include "sky_fixture.h"
#include "world/sky/sun_visibility.h"

namespace tavo::game {
namespace sun_sprites_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// One record of a GIF list: a tag as its two words, or a register write.
struct Item {
  bool tag;
  std::uint64_t first, second;  // tag: its two words; else register and value
  bool operator==(const Item&) const = default;
};
Item Tag(std::uint64_t low, std::uint64_t regs) { return Item{true, low, regs}; }
Item Reg(std::uint64_t address, std::uint64_t value) { return Item{false, address, value}; }
using Items = std::vector<Item>;

// The tags and register writes of a GIF list, in order; TEXFLUSH's data word
// means nothing and reads as 0.
Items ItemsOf(const std::vector<std::uint8_t>& gif) {
  Items items;
  for (const test::GifRecord& r : test::DecodeGifList(gif)) {
    if (r.kind == test::GifRecord::kTag) {
      std::uint64_t low = 0;
      for (std::size_t b = 0; b < 8; ++b) low |= std::uint64_t{gif[r.offset + b]} << (8 * b);
      items.push_back(Tag(low, r.regs));
    } else {
      items.push_back(Reg(r.reg, r.reg == 0x3F ? 0 : r.value));
    }
  }
  return items;
}

void ExpectItems(const Items& written, const Items& expected) {
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(written[i], expected[i]) << i << ": " << (written[i].tag ? "tag " : "register ") << std::hex
                                       << written[i].first << " " << written[i].second;
  }
}

// A camera at angles 0 with an identity view matrix. Its screen matrix puts
// a direction (x, y, z) at pixel (x a / z + ..., ): the sun direction with
// pitch and yaw 0 is +z, so the sun lands at pixel (a, b). The view is the
// 640 x 448 window around (2048, 2048): 12.4 rectangle 27648 .. 37872 by
// 29184 .. 36336.
class SkySprites : public test::SkyFixture {
 protected:
  void SetUp() override {
    SkyFixture::SetUp();
    SetScreen(2048.0f, 2048.0f);
    // The quad's corners in strip order, one unit ahead (the sky body's
    // depth; the glare quad scales z by 0), and two UV tables.
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteVector(0x2A1B50u + 16 * i, corners[i][0], corners[i][1], 1.0f, 1.0f);
      WriteU32(0x2A1B90u + 4 * i, 0x00100010u * (i + 1));
      WriteU32(0x2A1BA0u + 4 * i, 0x00200020u * (i + 1));
    }
    // Sun size g = (fov - 0) x 1 x 1 + 1 = 2 at fov 1; margins 2 x 16 = 32.
    WriteF32(0x40DCBCu, 1.0f);
    WriteF32(0x40DCC0u, 1.0f);
    WriteF32(0x40DCC4u, 16.0f);
    WriteF32(0x40DCB4u, 1.0e6f);  // the glare quad's size cap
  }

  // X = x + a z, Y = y + b z, W = z: a direction along +z lands at (a, b).
  static void SetScreen(float a, float b, float w = 1.0f) {
    WriteVector(kCamera + 96, w, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, w, 0.0f, 0.0f);
    WriteVector(kCamera + 128, a * w, b * w, 0.0f, w);
    WriteVector(kCamera + 144, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  // The register writes of one slot's packets.
  static Writes SlotWrites(std::uint32_t slot) { return test::GifRegisterWrites(test::DecodeGifList(SlotGif(slot))); }
  static Items SlotItems(std::uint32_t slot) { return ItemsOf(SlotGif(slot)); }
  // The GIF bytes of one slot's DIRECT packets.
  static std::vector<std::uint8_t> SlotGif(std::uint32_t slot) {
    const std::uint32_t first = ReadU32(kTableTags + 16 * slot + 4);
    const std::uint32_t last = ReadU32(kTableTags + 272 + 4 * slot);
    if (last == kTableTags + 16 * slot) return {};
    test::DmaWalkOptions options;
    const test::DmaWalk walk = test::WalkDmaChain(first, options);
    // The walk goes on through later slots: keep the packets up to this
    // slot's last tag.
    std::vector<std::uint8_t> gif;
    for (const test::VifCode& code : walk.codes) {
      if (code.command != 0x50 || walk.tags[code.tag].address > last) continue;
      gif.insert(gif.end(), walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset),
                 walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset + code.gif_bytes));
    }
    return gif;
  }
  // The view's context-2 set-up that starts each packet.
  static Items Env() {
    return {Tag(0x1000000000008009u, 0xE), Reg(0x4D, kFrame), Reg(0x41, kScissor), Reg(0x19, kXyoffset),
            Reg(0x4F, 0x131000000u),        Reg(0x48, 0x30000), Reg(0x15, 0x60),       Reg(0x3B, 0x80),
            Reg(0x09, 0),                   Reg(0x46, 1)};
  }
  static bool Has(const Writes& writes, std::uint32_t reg, std::uint64_t value) {
    return std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{reg, value}) != writes.end();
  }
};

TEST_F(SkySprites, TheViewRectangleIsOnePixelInsideTheEvenedViewport) {
  WriteF32(kCamera + 376, 320.7f);
  WriteF32(kCamera + 380, 224.2f);
  WriteU16(kCamera + 396, 641);
  WriteU16(kCamera + 398, 449);
  SetupSkySpriteClip(kS, kCamera);
  EXPECT_EQ(ReadU32(kS + 0), 16u * 320 - 8 * 640);
  EXPECT_EQ(ReadU32(kS + 4), 16u * 224 - 8 * 448);
  EXPECT_EQ(ReadU32(kS + 8), 16u * 320 + 8 * 640 - 16);
  EXPECT_EQ(ReadU32(kS + 12), 16u * 224 + 8 * 448 - 16);
}

TEST_F(SkySprites, TheDirectionMatrixKeepsOnlyTheViewsRotation) {
  // A view matrix that also moves by (100, 200, 300): the move is dropped,
  // the translation (0, 0, 0, 1) taking the screen matrix's fourth column
  // (5, 6, 7, 8) as it stands.
  WriteVector(kCamera + 80, 100.0f, 200.0f, 300.0f, 1.0f);
  WriteVector(kCamera + 144, 5.0f, 6.0f, 7.0f, 8.0f);
  BuildSkyDirectionMatrix(kS + 48, kCamera, 0.0f, 0.0f, 0.0f);
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 2048, 2048, 0, 1, 5, 6, 7, 8};
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadF32(kS + 48 + 4 * i), expected[i]) << i;
}

TEST_F(SkySprites, ProjectedPointsGiveXyWordsAndTheAndOfTheirOutCodes) {
  // Rectangle 100 .. 200 by 300 .. 400 (12.4); the identity matrix with w = 1
  // makes a point's 12.4 value 16 times its x and y.
  constexpr std::uint32_t kRect = 0x4C9000u, kPoints = 0x4C9100u, kOut = 0x4C9200u, kIdentity = 0x4C9300u;
  for (std::uint32_t i = 0; i < 4; ++i) WriteU32(kRect + 4 * i, std::vector<std::uint32_t>{100, 300, 200, 400}[i]);
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(kIdentity + 20 * i, 1.0f);
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> points;  // pixels
    std::uint32_t rect;
    std::int64_t result;
  };
  const Case cases[] = {
      {"inside", {{10.0f, 20.0f}}, kRect, 0},
      {"left", {{6.0f, 20.0f}}, kRect, 0xFFFF},
      {"right", {{13.0f, 20.0f}}, kRect, 0xFFFF0000},
      {"above", {{10.0f, 18.0f}}, kRect, 0xFFFF00000000},
      {"below and right", {{13.0f, 26.0f}}, kRect, static_cast<std::int64_t>(0xFFFF0000FFFF0000ull)},
      {"on the edges", {{6.25f, 18.75f}, {12.5f, 25.0f}}, kRect, 0},
      {"at the top left corner", {{6.25f, 18.75f}}, kRect, 0},
      {"at the bottom right corner", {{12.5f, 25.0f}}, kRect, 0},
      {"two left", {{1.0f, 20.0f}, {2.0f, 30.0f}}, kRect, 0xFFFF},
      {"left and right", {{1.0f, 20.0f}, {20.0f, 20.0f}}, kRect, 0},
      {"no rectangle", {{0.0f, 0.0f}, {4095.9375f, 4095.9375f}}, 0, 0},
      {"no rectangle, at the origin", {{0.0f, 0.0f}}, 0, 0},
      {"no rectangle, at the far corner", {{4095.9375f, 4095.9375f}}, 0, 0},
      {"past the GS range", {{10.0f, 20.0f}, {4096.0f, 20.0f}}, kRect, -1},
      {"below 0", {{-0.0625f, 20.0f}}, kRect, -1},
      {"no points", {}, kRect, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      WriteVector(kPoints + 16 * static_cast<std::uint32_t>(i), c.points[i].first, c.points[i].second, 0.0f, 1.0f);
    }
    EXPECT_EQ(ProjectSkyPoints(static_cast<std::int32_t>(c.points.size()), kOut, kPoints, kIdentity, c.rect),
              c.result);
    if (c.result == 0 && c.rect != 0) {
      const auto [x, y] = c.points[0];
      EXPECT_EQ(ReadU32(kOut), static_cast<std::uint32_t>(y * 16) << 16 | static_cast<std::uint32_t>(x * 16));
    }
  }
  // Behind the viewer: W below 0.
  WriteVector(kPoints, 10.0f, 20.0f, 0.0f, -1.0f);
  WriteF32(kIdentity + 60, 1.0f);
  EXPECT_EQ(ProjectSkyPoints(1, kOut, kPoints, kIdentity, kRect), -1);
  // Only a W whose 12.4 value is negative is behind: -1/32 (12.4 value 0)
  // and +1/32 still project, (x, y) / W landing at 32 (x, y) pixels.
  struct WCase {
    float x, y, w;
  } w_cases[] = {{0.25f, 0.6875f, 0.03125f}, {-0.25f, -0.6875f, -0.03125f}};
  for (const WCase& c : w_cases) {
    SCOPED_TRACE(c.w);
    WriteVector(kPoints, c.x, c.y, 0.0f, c.w);
    WriteU32(kOut, 0);
    EXPECT_EQ(ProjectSkyPoints(1, kOut, kPoints, kIdentity, kRect), 0);
    EXPECT_EQ(ReadU32(kOut), 352u << 16 | 128u);
  }
  EXPECT_EQ(ProjectSkyPoints(-2, kOut, kPoints, kIdentity, kRect), -1);
}

TEST_F(SkySprites, TheUvXyzListPairsEachUvWithItsPointAtTheGivenDepth) {
  constexpr std::uint32_t kXy = 0x4C9000u, kUv = 0x4C9100u, kOut = 0x4C9200u;
  WriteU32(kXy, 0x11112222u);
  WriteU32(kXy + 4, 0x33334444u);
  WriteU32(kUv, 0x80008u);
  WriteU32(kUv + 4, 0xF800F8u);
  for (std::uint32_t i = 0; i < 64; i += 8) WriteU64(kOut + i, 0xA5A5A5A5A5A5A5A5u);
  EXPECT_EQ(WriteUvXyzList(kOut, 2, kXy, kUv, 0x1234), kOut + 48);
  EXPECT_EQ(ReadU64(kOut + 48), 0xA5A5A5A5A5A5A5A5u) << "nothing past the list";
  EXPECT_EQ(ReadU64(kOut + 56), 0xA5A5A5A5A5A5A5A5u);
  EXPECT_EQ(ReadU64(kOut), 0x2400000000008002u);
  EXPECT_EQ(ReadU64(kOut + 8), 0x53u);
  EXPECT_EQ(ReadU64(kOut + 16), 0x80008u);
  EXPECT_EQ(ReadU64(kOut + 24), 0x0000123411112222u);
  EXPECT_EQ(ReadU64(kOut + 32), 0xF800F8u);
  EXPECT_EQ(ReadU64(kOut + 40), 0x0000123433334444u);
  // One vertex, or none: the tag's count follows, the list ends after it.
  EXPECT_EQ(WriteUvXyzList(kOut, 1, kXy, kUv, 0x1234), kOut + 32);
  EXPECT_EQ(ReadU64(kOut), 0x2400000000008001u);
  EXPECT_EQ(WriteUvXyzList(kOut, 0, kXy, kUv, 0x1234), kOut + 16);
  EXPECT_EQ(ReadU64(kOut), 0x2400000000008000u);
}

TEST_F(SkySprites, TheSkyBodyIsOneStripInSlotElevenUnlessItsCornersLeaveTheView) {
  // Body size 8: the corners at (a +- 8, b +- 8) pixels.
  WriteF32(0x40DCB0u, 8.0f);
  struct Case {
    const char* name;
    float a, b, w;
    bool drawn;
  };
  const Case cases[] = {
      {"in the view", 2048.0f, 2048.0f, 1.0f, true},
      {"straddling the left edge", 1728.0f, 2048.0f, 1.0f, true},
      {"beyond the left edge", 1719.0f, 2048.0f, 1.0f, false},
      {"behind the viewer", 2048.0f, 2048.0f, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScreen(c.a, c.b, c.w);
    NewTable();
    DrawSkyBodySprite(0.0f, 0.0f, kCamera, kTable);
    ASSERT_EQ(SlotUsed(11), c.drawn);
    if (!c.drawn) continue;
    const Writes w = SlotWrites(11);
    EXPECT_TRUE(Has(w, 0x4D, 0xFF00000000080000u));
    EXPECT_TRUE(Has(w, 0x48, 0x50000));
    EXPECT_TRUE(Has(w, 0x43, 0x44));
    EXPECT_TRUE(Has(w, 0x07, 0x2007EA86A9B0A100u));
    EXPECT_TRUE(Has(w, 0x01, 0x80808080u));
    // The four corners with the body's UVs, at the sky depth.
    const std::int32_t x = static_cast<std::int32_t>(c.a * 16), y = static_cast<std::int32_t>(c.b * 16);
    const std::int32_t xs[4] = {x - 128, x + 128, x - 128, x + 128}, ys[4] = {y - 128, y - 128, y + 128, y + 128};
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(Has(w, 0x03, 0x00100010u * (i + 1))) << i;
      EXPECT_TRUE(Has(w, 0x05, std::uint64_t{kSkyDepth} << 32 | static_cast<std::uint32_t>(ys[i]) << 16 |
                                   static_cast<std::uint32_t>(xs[i])))
          << i;
    }
  }
}

// The sky body's packet, tag by tag: the view's context 2, the strip's
// frame, depth, test (greater or equal) and blend, its texture and colour,
// then the four corners (a +- 8, b +- 8 pixels) with the body's UVs at the
// sky depth.
TEST_F(SkySprites, TheSkyBodysPacketIsItsRegistersInOrder) {
  WriteF32(0x40DCB0u, 8.0f);
  // The body's UVs follow its four corners in memory: read as a point they
  // would lie off the GS range (x about 1, z a denormal, so W 0), and the
  // body is drawn from its four corners alone.
  const std::uint32_t uvs[4] = {0x3F803F80u, 0x00083F80u, 0x00080008u, 0x3F800008u};
  for (std::uint32_t i = 0; i < 4; ++i) WriteU32(0x2A1B90u + 4 * i, uvs[i]);
  SetScreen(2100.0f, 2060.0f);
  NewTable();
  DrawSkyBodySprite(0.0f, 0.0f, kCamera, kTable);
  Items expected = Env();
  expected.insert(expected.end(),
                  {Tag(0x11AA400000000004u, 0xE), Reg(0x4D, 0xFF00000000080000u), Reg(0x4F, 0x1310000A8u),
                   Reg(0x48, 0x50000), Reg(0x43, 0x44), Tag(0x2400000000000001u, 0x17),
                   Reg(0x07, 0x2007EA86A9B0A100u), Reg(0x01, 0x80808080u), Tag(0x2400000000008004u, 0x53)});
  const std::uint64_t z = std::uint64_t{kSkyDepth} << 32;
  const std::uint64_t corners[4] = {32832ull << 16 | 33472, 32832ull << 16 | 33728, 33088ull << 16 | 33472,
                                    33088ull << 16 | 33728};
  for (std::uint32_t i = 0; i < 4; ++i) {
    expected.push_back(Reg(0x03, uvs[i]));
    expected.push_back(Reg(0x05, z | corners[i]));
  }
  ExpectItems(SlotItems(11), expected);
}

// The sun's two packets for a sun at (2112.0625, 2080) pixels, 12.4
// (33793, 33280), with screen scales 1 and 1.5: g = 2, margins 32 and 48.
// Slot 11 holds the glow: an additive sprite four margins around the sun,
// cut at the 64-pixel column 33792. Slot 15 ends with the glare quad after
// the measure: factor a = 1 - (1025 + 512) / 16384, its colour 0x30 + 16 a
// a channel, the quad's half sizes (4 a + 9) x 2 and x 3 around the sun.
TEST_F(SkySprites, TheSunsPacketsAreTheirRegistersInOrder) {
  WriteF32(0x40DCD8u, 1.0f / 16384.0f);
  WriteF32(0x40DCECu, 1.0f);
  WriteF32(kCamera + 388, 1.5f);
  SetScreen(2112.0625f, 2080.0f);
  // The sky body's UVs follow the quad's four corners: read as a fifth
  // corner, w about 2 would put it off the GS range. The glare quad has
  // four corners only.
  WriteU32(0x2A1B90u + 12, 0x3FFF3FFFu);
  NewTable();
  DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
  const std::uint64_t z = std::uint64_t{kSkyDepth} << 32;

  Items glow = Env();
  glow.insert(glow.end(),
              {Tag(0x1000000000008005u, 0xE), Reg(0x4D, 0xFF00000000080000u), Reg(0x4F, 0x1310000A8u),
               Reg(0x48, 0x50000), Reg(0x43, 0x48), Reg(0x07, 0x2007E902A9B0A000u), Tag(0x2400000000008001u, 0x10),
               Reg(0x00, 0x356), Reg(0x01, 0x80808080u),
               // Corners (33665, 33088) and (33921, 33472); U from 8 to 0x7F8
               // over the 256 units: 1016 at the cut.
               Tag(0x4400000000008002u, 0x53D3), Reg(0x03, 0x80008), Reg(0x0D, 33088ull << 16 | 33665),
               Reg(0x03, 0x7F8ull << 16 | 1016), Reg(0x05, z | 33472ull << 16 | 33792), Reg(0x03, 8ull << 16 | 1016),
               Reg(0x0D, 33088ull << 16 | 33792), Reg(0x03, 0x7F8ull << 16 | 0x7F8),
               Reg(0x05, z | 33472ull << 16 | 33921)});
  ExpectItems(SlotItems(11), glow);

  Items quad = Env();
  quad.insert(quad.end(), {Tag(0x11AA400000000004u, 0xE), Reg(0x4D, 0xFF00000000080000u), Reg(0x4F, 0x1310000A8u),
                           Reg(0x48, 0x30000), Reg(0x43, 0x48), Tag(0x2400000000008001u, 0x17),
                           Reg(0x07, 0x20064006A9B0A000u), Reg(0x01, 0x803E3E3Eu), Tag(0x2400000000008004u, 0x53)});
  // Half sizes 25.2495 and 37.8743: x 33767 .. 33818, y 33242 .. 33317.
  const std::uint64_t corners[4] = {33242ull << 16 | 33767, 33242ull << 16 | 33818, 33317ull << 16 | 33767,
                                    33317ull << 16 | 33818};
  for (std::uint32_t i = 0; i < 4; ++i) {
    quad.push_back(Reg(0x03, 0x00200020u * (i + 1)));
    quad.push_back(Reg(0x05, z | corners[i]));
  }
  const Items slot15 = SlotItems(15);
  ASSERT_GT(slot15.size(), quad.size());
  // The measure comes first and ends with its TEXFLUSH.
  EXPECT_EQ(slot15[slot15.size() - quad.size() - 2], Tag(0x1000000000008001u, 0xE));
  ExpectItems(Items(slot15.end() - static_cast<std::ptrdiff_t>(quad.size()), slot15.end()), quad);
  // The measure's half sizes are three quarters of the margins: 24 and 36.
  const Writes w = SlotWrites(15);
  ASSERT_GT(w.size(), 15u);
  EXPECT_EQ(w[15], (std::pair<std::uint32_t, std::uint64_t>{0x05, (33280ull - 36) << 16 | (33793 - 24)}));

  // The scratch keeps the sun's scales and the view rectangle widened by
  // the margins.
  EXPECT_EQ(ReadF32(kS + 32), 2.0f);
  EXPECT_EQ(ReadF32(kS + 36), 3.0f);
  EXPECT_EQ(ReadU32(kS + 16), 27648u - 32);
  EXPECT_EQ(ReadU32(kS + 20), 29184u - 48);
  EXPECT_EQ(ReadU32(kS + 24), 37872u + 32);
  EXPECT_EQ(ReadU32(kS + 28), 36336u + 48);
}

TEST_F(SkySprites, TheSunsGlowGlareFactorAndGlareQuadFollowWhereItLands) {
  // g = 2: margins mx = my = 2 x 1 x 16 = 32 (12.4); glare 1 - d x 2^-14 / 1.
  WriteF32(0x40DCD8u, 1.0f / 16384.0f);
  WriteF32(0x40DCECu, 1.0f);
  struct Case {
    const char* name;
    float a, b;
    bool glow, quad;
    float glare;  // -1: left as it was
  };
  const Case cases[] = {
      {"at the centre", 2048.0f, 2048.0f, true, true, 1.0f},
      // d = 16 x (64 + 32) = 1536 -> 1 - 0.09375.
      {"off centre", 2112.0f, 2080.0f, true, true, 0.90625f},
      // The view's right edge is 37872; the margin reaches 37904.
      {"outside the view within the margin", 2368.0f, 2048.0f, true, true, -2.0f},
      {"beyond the margin", 2372.0f, 2048.0f, false, false, -2.0f},
      // The other three edges: left 27648, top 29184, bottom 36336 (12.4).
      {"left of the view within the margin", 1727.0f, 2048.0f, true, true, -2.0f},
      {"beyond the left margin", 1725.0f, 2048.0f, false, false, -2.0f},
      {"above the view within the margin", 2048.0f, 1823.0f, true, true, -2.0f},
      {"beyond the top margin", 2048.0f, 1821.0f, false, false, -2.0f},
      {"below the view within the margin", 2048.0f, 2272.0f, true, true, -2.0f},
      {"beyond the bottom margin", 2048.0f, 2274.0f, false, false, -2.0f},
      // d = 16 x (512 + 512): a factor of exactly 0 is not stored.
      {"as far as the factor reaches", 2560.0f, 2560.0f, false, false, -1.0f},
      {"behind the viewer", 2048.0f, 2048.0f, false, false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScreen(c.a, c.b, std::string(c.name) == "behind the viewer" ? -1.0f : 1.0f);
    WriteF32(kState + 12, 7.0f);
    NewTable();
    DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
    EXPECT_EQ(SlotUsed(11), c.glow);
    EXPECT_EQ(SlotUsed(15), c.quad);
    if (c.glare == -1.0f) {
      EXPECT_EQ(ReadF32(kState + 12), 7.0f);
    } else if (c.glare >= 0.0f) {
      EXPECT_EQ(ReadF32(kState + 12), c.glare);
    } else {
      // Outside the view the factor is still computed and stored.
      EXPECT_GT(ReadF32(kState + 12), 0.0f);
      EXPECT_LT(ReadF32(kState + 12), 1.0f);
    }
  }
}

TEST_F(SkySprites, TheGlowIsAnAdditiveSpriteFourMarginsAroundTheSun) {
  SetScreen(2112.0f, 2080.0f);
  NewTable();
  DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
  const Writes w = SlotWrites(11);
  EXPECT_TRUE(Has(w, 0x43, 0x48));
  EXPECT_TRUE(Has(w, 0x07, 0x2007E902A9B0A000u));
  EXPECT_TRUE(Has(w, 0x00, 0x356));
  EXPECT_TRUE(Has(w, 0x01, 0x80808080u));
  // Corners (X -+ 4 mx, Y -+ 4 my) with mx = my = 32: X 33792 -+ 128.
  std::uint32_t x0 = 0xFFFF, x1 = 0, y0 = 0xFFFF, y1 = 0;
  for (const auto& [reg, value] : w) {
    if (reg != 0x05 && reg != 0x0D) continue;
    x0 = std::min(x0, static_cast<std::uint32_t>(value & 0xFFFF));
    x1 = std::max(x1, static_cast<std::uint32_t>(value & 0xFFFF));
    y0 = std::min(y0, static_cast<std::uint32_t>(value >> 16 & 0xFFFF));
    y1 = std::max(y1, static_cast<std::uint32_t>(value >> 16 & 0xFFFF));
  }
  EXPECT_EQ(x0, 33792u - 128);
  EXPECT_EQ(x1, 33792u + 128);
  EXPECT_EQ(y0, 33280u - 128);
  EXPECT_EQ(y1, 33280u + 128);
  // The scratch keeps the sun, its margins and the sign-extended depth.
  EXPECT_EQ(ReadU32(kS + 352), 33792u);
  EXPECT_EQ(ReadU32(kS + 356), 33280u);
  EXPECT_EQ(ReadU32(kS + 360), 32u);
  EXPECT_EQ(ReadU32(kS + 364), 32u);
  EXPECT_EQ(ReadU64(kS + 368), std::uint64_t{kSkyDepth});
}

TEST_F(SkySprites, RecordFlagsChooseTheSunsColourStrengthAndWhetherTheFactorIsKept) {
  // Height factor 0.4: W = 0.5. Flag 0x200: colour between 0x80202020 and
  // grey 128 at half way, strength 0.5 x 1 + 0.25; 0x400: from 0x80383838,
  // strength 0.5 x 0.5 + 0.5.
  WriteF32(kState + 20, 0.4f);
  WriteF32(0x40DCC8u, 1.0f);
  WriteF32(0x40DCCCu, 0.25f);
  WriteF32(0x40DCD0u, 0.5f);
  WriteF32(0x40DCD4u, 0.5f);
  WriteF32(0x40DCD8u, 1.0f / 16384.0f);
  SetScreen(2112.0f, 2080.0f);  // glare before the strength 0.90625
  struct Case {
    std::uint32_t flags;
    std::uint32_t colour;
    float glare;  // -1: left at 7
    float height = 0.4f;
  };
  const Case cases[] = {
      {0x000, 0x80808080u, 0.90625f},
      {0x200, 0x80505050u, 0.90625f * 0.75f},
      {0x400, 0x805C5C5Cu, 0.90625f * 0.75f},
      {0x600, 0x80505050u, 0.90625f * 0.75f},
      {0x100, 0x80808080u, -1.0f},
      // At the ends of the blend: W = 0 gives the first colour and the base
      // strength; W = 1 (the height factor x 1.25 reaching 1 or more) grey
      // 128 and the full strength, a factor above 1 kept at 1.
      {0x200, 0x80202020u, 0.90625f * 0.25f, 0.0f},
      {0x400, 0x80383838u, 0.90625f * 0.5f, 0.0f},
      {0x200, 0x80808080u, 1.0f, 2.0f},
      {0x400, 0x80808080u, 0.90625f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.height);
    WriteF32(kState + 20, c.height);
    WriteU32(kRecord + 4, c.flags | 0x1);
    WriteF32(kState + 12, 7.0f);
    NewTable();
    DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
    EXPECT_TRUE(Has(SlotWrites(11), 0x01, c.colour));
    EXPECT_EQ(ReadF32(kState + 12), c.glare < 0.0f ? 7.0f : c.glare);
    EXPECT_TRUE(SlotUsed(15));  // the quad is drawn with or without the factor kept
  }
}

TEST_F(SkySprites, AGlareFactorOfZeroEndsThePassAfterTheGlow) {
  WriteF32(0x40DCD8u, 1.0f);  // any distance from the centre puts the factor below 0
  SetScreen(2112.0f, 2080.0f);
  WriteF32(kState + 12, 7.0f);
  NewTable();
  DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
  EXPECT_TRUE(SlotUsed(11));
  EXPECT_FALSE(SlotUsed(15));
  EXPECT_EQ(ReadF32(kState + 12), 7.0f);
}

TEST_F(SkySprites, TheGlareQuadIsScaledByStrengthTurnedAndPlacedOnTheSun) {
  // f = (4 a + 9) x k = (4 x 0.75 + 9) x 0.5 = 6; the sun's scale 2 gives a
  // half size of 12 (12.4 units) each way, or the cap where that is smaller.
  WriteF32(kS + 32, 2.0f);
  WriteF32(kS + 36, 2.0f);
  SetupSkySpriteClip(kS, kCamera);
  WriteF32(0x40DCB4u, 1.0e6f);
  EXPECT_EQ(ProjectSunGlareQuad(kS, 32768.0f, 32800.0f, 0.75f, 0.5f, 0.0f), 0);
  const std::uint32_t expected[4] = {(32800u - 12) << 16 | (32768u - 12), (32800u - 12) << 16 | (32768u + 12),
                                     (32800u + 12) << 16 | (32768u - 12), (32800u + 12) << 16 | (32768u + 12)};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(kS + 320 + 4 * i), expected[i]) << i;
  WriteF32(0x40DCB4u, 10.0f);
  EXPECT_EQ(ProjectSunGlareQuad(kS, 32768.0f, 32800.0f, 0.75f, 0.5f, 0.0f), 0);
  EXPECT_EQ(ReadU32(kS + 320), (32800u - 10) << 16 | (32768u - 10));
  // Beyond the view's left edge (27648) on all four corners, and off the GS
  // range.
  EXPECT_EQ(ProjectSunGlareQuad(kS, 27000.0f, 32800.0f, 0.75f, 0.5f, 0.0f), 0xFFFF);
  EXPECT_EQ(ProjectSunGlareQuad(kS, 5.0f, 32800.0f, 0.75f, 0.5f, 0.0f), -1);
}

TEST_F(SkySprites, TheGlareQuadDrawsWithTheMeasuredClutInSlotFifteen) {
  WriteF32(0x40DCD8u, 1.0f / 16384.0f);
  WriteF32(0x40DCECu, 1.0f);
  SetScreen(2112.0f, 2080.0f);
  NewTable();
  DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
  const Writes w = SlotWrites(15);
  // The measure first (its off-screen buffer at 0x2400 and the work area at
  // 0x3200), then the quad with the CLUT at 0x3200 and the factor's colour:
  // 0x80303030 toward 0x80404040 by 0.90625.
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[9], (std::pair<std::uint32_t, std::uint64_t>{0x4D, 0x80120}));
  EXPECT_TRUE(Has(w, 0x07, 0x20064006A9B0A000u));
  EXPECT_TRUE(Has(w, 0x01, 0x803E3E3Eu));
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Has(w, 0x03, 0x00200020u * (i + 1))) << i;
  // A weak glare, a = 1 - 928 / 1024 = 0.09375 (factor 384): 0x30 + 16 x
  // 384 / 4096, an odd 0x31 a channel.
  WriteF32(0x40DCD8u, 1.0f / 1024.0f);
  SetScreen(2106.0f, 2048.0f);
  NewTable();
  DrawSunSprites(0.0f, 0.0f, kCamera, kTable);
  EXPECT_TRUE(Has(SlotWrites(15), 0x01, 0x80313131u));
}

TEST_F(SkySprites, TheVisibilityMeasureSamplesTheDiscInsideTheViewOnly) {
  // Sun at (2100, 2080) pixels, half sizes 80 x 64 (12.4): samples every 10
  // and 8 units from -70 / -56 to +70 / +56.
  SetupSkySpriteClip(kS, kCamera);
  WriteU32(kS + 352, 33600);
  WriteU32(kS + 356, 33280);
  WriteU64(kS + 368, kSkyDepth);
  constexpr std::uint32_t kOut = 0x880000u;
  const std::uint32_t end = BuildSunVisibilityClut(kOut, kCamera, kS, 80, 64, 0x80FF8040u);
  std::vector<std::uint8_t> gif(end - kOut);
  for (std::uint32_t i = 0; i < gif.size(); ++i) gif[i] = ReadU8(kOut + i);
  const std::vector<test::GifRecord> records = test::DecodeGifList(gif);
  std::vector<std::uint64_t> uvs;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].kind == test::GifRecord::kRegister && records[i].reg == 0x03 && records[i + 1].value == 0x1000000) {
      uvs.push_back(records[i].value);
    }
  }
  ASSERT_EQ(uvs.size(), 225u);
  // Column 0 (outer), rows ascending: U = 33600 - 80 + 10 - 0x6FF8.
  EXPECT_EQ(uvs[0], (std::uint64_t{33280 - 64 + 8 - 0x71F8} << 16) | (33600 - 80 + 10 - 0x6FF8));
  EXPECT_EQ(uvs[1], (std::uint64_t{33280 - 64 + 16 - 0x71F8} << 16) | (33600 - 80 + 10 - 0x6FF8));
  EXPECT_EQ(uvs[15], (std::uint64_t{33280 - 64 + 8 - 0x71F8} << 16) | (33600 - 80 + 20 - 0x6FF8));
  const Writes w = test::GifRegisterWrites(records);
  EXPECT_TRUE(Has(w, 0x07, 0x2007EB02AA40A160u));
  EXPECT_TRUE(Has(w, 0x01, 0x80FF8040u));  // the colours' modulation
  EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint64_t>{0x3F, 0}));

  // The sun at the view's right edge (37872): only the columns at or left of
  // it are sampled.
  WriteU32(kS + 352, 37872);
  const std::uint32_t end2 = BuildSunVisibilityClut(kOut, kCamera, kS, 80, 64, 0x80FF8040u);
  std::vector<std::uint8_t> gif2(end2 - kOut);
  for (std::uint32_t i = 0; i < gif2.size(); ++i) gif2[i] = ReadU8(kOut + i);
  const std::vector<test::GifRecord> records2 = test::DecodeGifList(gif2);
  std::size_t points = 0;
  for (std::size_t i = 0; i + 1 < records2.size(); ++i) {
    points += records2[i].kind == test::GifRecord::kRegister && records2[i].reg == 0x03 &&
              records2[i + 1].value == 0x1000000;
  }
  // 8 columns (-70 .. 0) of 15 rows.
  EXPECT_EQ(points, 8u * 15);

  // No column inside the view: no point list at all; the block after it
  // starts right where the list would.
  WriteU32(kS + 352, 40000);
  const std::uint32_t end3 = BuildSunVisibilityClut(kOut, kCamera, kS, 80, 64, 0x80FF8040u);
  EXPECT_EQ(end3, end2 - 16 - 16 * 8 * 15);
}

// The measure's packet, tag by tag and register by register, for a small
// grid: sun at (32768, 33024), half sizes 20 x 12, so the columns lie at
// X -18 -15 -13 -10 -8 -5 -3 0 2 5 7 10 12 15 17 and the rows at Y -11 -9 -8
// -6 -5 -3 -2 0 1 3 4 6 7 9 10. A view rectangle of X-3 .. X by Y+7 .. Y+9
// keeps columns 6 and 7 and rows 12 and 13, each at an edge.
TEST_F(SkySprites, TheVisibilityMeasuresPacketIsItsRegistersInOrder) {
  constexpr std::uint64_t kCorner0 = 33012ull << 16 | 32748;
  constexpr std::uint64_t kCorner1 = std::uint64_t{kSkyDepth} << 32 | 33036ull << 16 | 32788;
  constexpr std::uint32_t kColour = 0x80FF8040u;
  // Everything up to the point list, then everything after it.
  Items head = Env();
  head.insert(head.end(), {
      // The disc's rectangle cleared.
      Tag(0x1000000000008004u, 0xE), Reg(0x4D, 0x80120), Reg(0x4F, 0x1310000A8u), Reg(0x48, 0x30000),
      Reg(0x43, 0x48), Tag(0x4400000000000001u, 0x5510), Reg(0x00, 0x206), Reg(0x01, 0), Reg(0x05, kCorner0),
      Reg(0x05, kCorner1),
      // The disc added where nothing lies in front.
      Tag(0x11AB400000000002u, 0xE), Reg(0x48, 0x50000), Reg(0x43, 0x48), Tag(0x6400000000000001u, 0x535317),
      Reg(0x07, 0x2007EB02AA40A160u), Reg(0x01, 0x80020202u), Reg(0x03, 0x80008), Reg(0x05, kCorner0),
      Reg(0x03, 0xF800F8), Reg(0x05, kCorner1),
      // The sum pixel cleared, the sampling set up.
      Tag(0x1000000000000006u, 0xE), Reg(0x3F, 0), Reg(0x4D, 0x10190), Reg(0x48, 0x30000), Reg(0x19, 0),
      Reg(0x41, 0x00100000000F0000u), Reg(0x15, 0), Tag(0x7400000000000001u, 0x1970510), Reg(0x00, 0x200),
      Reg(0x01, 0x80000000u), Reg(0x05, 0x1000000), Reg(0x00, 0x350), Reg(0x07, 0x2A8022400u), Reg(0x09, 5),
      Reg(0x01, 0x80808080u)});
  const Items tail = {
      // The sum spread over the 16 x 16 entries.
      Tag(0x118B400000000002u, 0xE), Reg(0x3F, 0), Reg(0x4D, 0x10190), Tag(0x5400000000000001u, 0x55317),
      Reg(0x07, 0x2A8007200u), Reg(0x01, 0x804040FFu), Reg(0x03, 0x1080008), Reg(0x05, 0), Reg(0x05, 0x1000100),
      // Red and green copied into blue and alpha over the 64 x 16 work area.
      Tag(0x118B400000000008u, 0xE), Reg(0x3F, 0), Reg(0x4D, 0xA010190), Reg(0x41, 0x1F0000003F0000u),
      Reg(0x19, 0), Reg(0x15, 0), Reg(0x3B, 0x8000000000u), Reg(0x48, 0x30000), Reg(0x4F, 0x1310000A8u),
      Tag(0x2400000000000001u, 0x79), Reg(0x09, 0x3FF003F7Fu), Reg(0x07, 0xEA8A07200u),
      Tag(0x4400000000008001u, 0x5353), Reg(0x03, 0x80008), Reg(0x05, 0), Reg(0x03, 0x2080400),
      Reg(0x05, 0x20003F8),
      // The colours: the glow's CLUT times the sun's colour, alpha kept.
      Tag(0x1000000000000007u, 0xE), Reg(0x3F, 0), Reg(0x4D, 0xFF00000000010190u), Reg(0x4F, 0x1310000A8u),
      Reg(0x48, 0x30000), Reg(0x19, 0), Reg(0x41, 0x000F0000000F0000u), Reg(0x15, 0),
      Tag(0x8400000000000001u, 0x53537190), Reg(0x00, 0x316), Reg(0x09, 5), Reg(0x01, kColour),
      Reg(0x07, 0x2A8007F48u), Reg(0x03, 0x80008), Reg(0x05, 0), Reg(0x03, 0x1080108), Reg(0x05, 0x1000100),
      Tag(0x1000000000008001u, 0xE), Reg(0x3F, 0)};

  // U = column - 0x6FF8, V = row - 0x71F8: columns 32765 and 32768, rows
  // 33031 and 33033.
  struct Case {
    const char* name;
    std::int32_t left;
    std::vector<std::uint64_t> uvs;  // columns outer, rows inner
    std::vector<std::uint32_t> columns;
  };
  const Case cases[] = {
      {"two by two",
       32765,
       {3855ull << 16 | 4101, 3857ull << 16 | 4101, 3855ull << 16 | 4104, 3857ull << 16 | 4104},
       {6, 7}},
      {"no column inside", 32786, {}, {}},
  };
  constexpr std::uint32_t kOut = 0x880000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kS + 0, static_cast<std::uint32_t>(c.left));
    WriteU32(kS + 4, 33031);
    WriteU32(kS + 8, 32768);
    WriteU32(kS + 12, 33033);
    WriteU32(kS + 352, 32768);
    WriteU32(kS + 356, 33024);
    WriteU64(kS + 368, kSkyDepth);
    for (std::uint32_t i = 0; i < 31; ++i) WriteU32(kS + 400 + 4 * i, 0xA5A5A5A5u);
    const std::uint32_t end = BuildSunVisibilityClut(kOut, kCamera, kS, 20, 12, kColour);

    Items expected = head;
    if (!c.uvs.empty()) {
      expected.push_back(Tag(c.uvs.size() | 0x2400000000000000u, 0x53));
      for (std::uint64_t uv : c.uvs) {
        expected.push_back(Reg(0x03, uv));
        expected.push_back(Reg(0x05, 0x1000000));
      }
    }
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(end, kOut + 1168 + (c.uvs.empty() ? 0 : 16 + 16 * static_cast<std::uint32_t>(c.uvs.size())));

    std::vector<std::uint8_t> gif(end - kOut);
    for (std::uint32_t i = 0; i < gif.size(); ++i) gif[i] = ReadU8(kOut + i);
    ExpectItems(ItemsOf(gif), expected);

    // The accepted positions, less the offsets, are kept in the scratch;
    // the others are left as they were.
    for (std::uint32_t j = 0; j < 15; ++j) {
      const bool kept = std::find(c.columns.begin(), c.columns.end(), j) != c.columns.end();
      EXPECT_EQ(ReadU32(kS + 400 + 4 * j), kept ? 32765u + 3 * (j - 6) - 0x6FF8 : 0xA5A5A5A5u) << j;
      const bool row = j == 12 || j == 13;
      EXPECT_EQ(ReadU32(kS + 464 + 4 * j), row ? 33031u + 2 * (j - 12) - 0x71F8 : 0xA5A5A5A5u) << j;
    }
  }
  // Fifteen positions an axis, whatever the rectangle holds: the words after
  // each table are not written even when the sun's far edge lies inside.
  WriteU32(kS + 0, 0);
  WriteU32(kS + 4, 0);
  WriteU32(kS + 8, 0xFFFF);
  WriteU32(kS + 12, 0xFFFF);
  WriteU32(kS + 460, 0xA5A5A5A5u);
  WriteU32(kS + 524, 0xA5A5A5A5u);
  BuildSunVisibilityClut(kOut, kCamera, kS, 20, 12, kColour);
  EXPECT_EQ(ReadU32(kS + 400 + 4 * 14), 32768u + 17 - 0x6FF8);
  EXPECT_EQ(ReadU32(kS + 460), 0xA5A5A5A5u);
  EXPECT_EQ(ReadU32(kS + 524), 0xA5A5A5A5u);
}

}  // namespace
}  // namespace sun_sprites_test
}  // namespace tavo::game
