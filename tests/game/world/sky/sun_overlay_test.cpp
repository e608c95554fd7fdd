#include "world/sky/sun_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"

namespace tavo::game {
namespace sun_overlay_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTableTags = 0x900000u;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr std::uint64_t kFrame = 0xF1F1, kZbuf = 0x2B2B, kTest = 0x4747;

// The camera looks along +z with angles 0, and so does the sun direction
// with pitch and yaw 0: the test point (0, 0, 1024) goes through the screen
// matrix only. That matrix puts it at pixel (a, b) with w = 1024.
class SunOverlay : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104D4u, kRecord);
    WriteU32(0x410694u, kMap);
    WriteU32(kContext + 56, kPackets);
    WriteU64(kContext + 208, kFrame);
    WriteU64(kContext + 216, 0x4C);
    WriteU64(kContext + 224, kZbuf);
    WriteU64(kContext + 232, 0x4E);
    WriteU64(kContext + 272, kTest);
    WriteU64(kContext + 280, 0x47);
    WriteU32(kRecord + 4, 0x2);
    test::WriteCameraRotationTables(0x4CF000u);
    WriteF32(0x40DCF0u, 1024.0f);
    WriteF32(0x40DCF4u, 0.25f);
    WriteF32(kCamera + 360, 1.0f);  // size 0.25: 64 pixels half high, 51.25 half wide
    SetViewport(2048.0f, 2048.0f, 640, 448);
    SetSun(2048.0f, 2048.0f);
  }

  static void SetSun(float a, float b) {
    WriteVector(kCamera + 96, 1.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 1.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, a, b, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  static void SetViewport(float cx, float cy, std::int16_t width, std::int16_t height) {
    WriteF32(kCamera + 376, cx);
    WriteF32(kCamera + 380, cy);
    WriteU16(kCamera + 396, static_cast<std::uint16_t>(width));
    WriteU16(kCamera + 398, static_cast<std::uint16_t>(height));
  }

  struct Drawn {
    bool linked = false;
    std::vector<std::uint64_t> tags;  // every GIF tag's low word
    Writes writes;
    std::vector<test::GifVertex> vertices;
  };
  static Drawn Draw(std::uint32_t slot = 5) {
    WriteU32(kContext + 56, kTableTags);
    OtCreate(kTable, 16);
    WriteU32(kContext + 56, kPackets);
    DrawSkyDirectionOverlay(kCamera, kTable, slot);
    Drawn d;
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifRecord> records = walk.GifRecords();
    d.linked = !records.empty();
    d.writes = test::GifRegisterWrites(records);
    d.vertices = test::GifVertices(records);
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) {
        d.tags.push_back(r.nloop | (r.eop ? 0x8000ull : 0) | std::uint64_t{r.flg} << 58 | std::uint64_t{r.nreg} << 60);
      }
    }
    for (std::uint32_t s = 0; s < 16; ++s) {
      EXPECT_EQ(ReadU32(kTableTags + 272 + 4 * s) != kTableTags + 16 * s, d.linked && s == slot) << "slot " << s;
    }
    return d;
  }
  // The sprite's extent over its strips: the smallest and largest X, Y, U
  // and V of its vertices (12.4).
  struct Extent {
    std::uint32_t x0 = 0xFFFF, y0 = 0xFFFF, x1 = 0, y1 = 0, u0 = 0xFFFF, v0 = 0xFFFF, u1 = 0, v1 = 0;
  };
  static Extent Span(const std::vector<test::GifVertex>& vertices) {
    Extent e;
    for (const test::GifVertex& v : vertices) {
      const auto u = static_cast<std::uint32_t>(v.uv & 0xFFFF), t = static_cast<std::uint32_t>(v.uv >> 16 & 0xFFFF);
      e.x0 = std::min(e.x0, v.X());
      e.x1 = std::max(e.x1, v.X());
      e.y0 = std::min(e.y0, v.Y());
      e.y1 = std::max(e.y1, v.Y());
      e.u0 = std::min(e.u0, u);
      e.u1 = std::max(e.u1, u);
      e.v0 = std::min(e.v0, t);
      e.v1 = std::max(e.v1, t);
    }
    return e;
  }
};

TEST_F(SunOverlay, WithoutTheRecordsFlagNothingIsLinked) {
  WriteU32(kRecord + 4, 0xFFFFFFFDu);
  EXPECT_FALSE(Draw().linked);
  EXPECT_EQ(ReadU32(kContext + 56), kPackets);
}

TEST_F(SunOverlay, ASunBehindTheCameraOrNearTheDrawingAreasEdgeOnlyRestoresDepthAndTest) {
  struct Case {
    const char* name;
    float distance, a, b, pitch, yaw;
  };
  const Case cases[] = {
      {"w 500", 500.0f, 2048.0f, 2048.0f, 0.0f, 0.0f},
      {"left of 256 pixels", 1024.0f, 255.9375f, 2048.0f, 0.0f, 0.0f},
      {"right of 3840 pixels", 1024.0f, 3840.0625f, 2048.0f, 0.0f, 0.0f},
      {"above 256 pixels", 1024.0f, 2048.0f, 255.9375f, 0.0f, 0.0f},
      {"below 3840 pixels", 1024.0f, 2048.0f, 3840.0625f, 0.0f, 0.0f},
      {"the sun turned behind by its yaw", 1024.0f, 2048.0f, 2048.0f, 0.0f, kPi},
      {"the sun turned behind by its pitch", 1024.0f, 2048.0f, 2048.0f, kPi, 0.0f},
      {"the camera turned away", 1024.0f, 2048.0f, 2048.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x40DCF0u, c.distance);
    SetSun(c.a, c.b);
    WriteF32(kMap + 136, c.pitch);
    WriteF32(kMap + 140, c.yaw);
    WriteF32(kCamera + 20, std::string(c.name) == "the camera turned away" ? kPi : 0.0f);
    const Drawn d = Draw(7);
    ASSERT_TRUE(d.linked);
    EXPECT_EQ(d.writes, (Writes{{0x4E, kZbuf}, {0x47, kTest}}));
    EXPECT_EQ(d.tags, (std::vector<std::uint64_t>{0x1000000000008002u}));
    EXPECT_EQ(ReadU32(kContext + 56), kPackets + 16 + 48 + 16);
  }
}

TEST_F(SunOverlay, TheSunsGlowIsASpriteThatAddsByTheFramesAlphaThenTheContextComesBack) {
  const Drawn d = Draw();
  ASSERT_TRUE(d.linked);
  // The state's A+D tag and the REGLIST tag (neither ends the packet), the
  // strips, then the two restores.
  ASSERT_GE(d.tags.size(), 5u);
  EXPECT_EQ(d.tags[0], 0x1000000000000005u);
  EXPECT_EQ(d.tags[1], 0x4400000000000001u);
  EXPECT_EQ(d.tags[d.tags.size() - 2], 0x1000000000008003u);
  EXPECT_EQ(d.tags.back(), 0x1000000000008002u);
  const Writes head(d.writes.begin(), d.writes.begin() + std::min<std::size_t>(9, d.writes.size()));
  EXPECT_EQ(head, (Writes{{0x4C, 0xFF00000000080000u},
                          {0x47, 0x3400D},
                          {0x4E, 0x1310000A8},
                          {0x14, 0x60},
                          {0x42, 0x58},
                          {0x08, 5},
                          {0x06, 0x2007E982A9B0A100u},
                          {0x00, 0x156},
                          {0x01, 0x60808080}}));
  const Writes tail(d.writes.end() - 5, d.writes.end());
  EXPECT_EQ(tail, (Writes{{0x4C, kFrame}, {0x4E, kZbuf}, {0x47, kTest}, {0x4E, kZbuf}, {0x47, kTest}}));
  // Centred on (2048, 2048): 51.25 pixels (820) either side, 64 (1024) above
  // and below, the whole texture 8 .. 1016.
  const Extent e = Span(d.vertices);
  EXPECT_EQ(e.x0, 32768u - 820);
  EXPECT_EQ(e.x1, 32768u + 820);
  EXPECT_EQ(e.y0, 32768u - 1024);
  EXPECT_EQ(e.y1, 32768u + 1024);
  EXPECT_EQ(e.u0, 8u);
  EXPECT_EQ(e.u1, 1016u);
  EXPECT_EQ(e.v0, 8u);
  EXPECT_EQ(e.v1, 1016u);
}

TEST_F(SunOverlay, ASpritePastTheDrawingAreasStartMovesItsTextureInByTheOverlap) {
  // The sun at (256, 256) pixels with size 2: half width 6560, half height
  // 8192 in 12.4. Left: -2464 cut to 0, U = 8 + trunc(2464 x 1008 / 13120)
  // = 197. Top: -4096 cut to 0, V = 8 + 4096 x 1008 / 16384 = 260. The view
  // covers 0 .. 4094 pixels, so nothing else cuts it there.
  WriteF32(kCamera + 360, 8.0f);
  SetSun(256.0f, 256.0f);
  SetViewport(2047.0f, 2047.0f, 4094, 4094);
  const Extent e = Span(Draw().vertices);
  EXPECT_EQ(e.x0, 0u);
  EXPECT_EQ(e.u0, 197u);
  EXPECT_EQ(e.y0, 0u);
  EXPECT_EQ(e.v0, 260u);
  EXPECT_EQ(e.x1, 4096u + 6560);
  EXPECT_EQ(e.u1, 1016u);
}

TEST_F(SunOverlay, TheSunIsPlacedFrom256To3840PixelsAndBeyondW500) {
  // Size 0.0625: 16 pixels high, 12.8 wide, so nothing is cut at these
  // places.
  WriteF32(kCamera + 360, 0.25f);
  SetViewport(2047.0f, 2047.0f, 4094, 4094);
  struct Case {
    float distance, a, b;
  };
  const Case cases[] = {{1024.0f, 256.0f, 2048.0f}, {1024.0f, 3840.0f, 2048.0f}, {1024.0f, 2048.0f, 256.0f},
                        {1024.0f, 2048.0f, 3840.0f}, {501.0f, 2048.0f, 2048.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a * 10000 + c.b + c.distance);
    WriteF32(0x40DCF0u, c.distance);
    SetSun(c.a, c.b);
    EXPECT_GT(Draw().vertices.size(), 0u);
  }
}

TEST_F(SunOverlay, TheTextureShiftIsTheOverlapsShareOf1008) {
  // Size 1680: half height 6881280, half width 5510400 (12.4) around the sun
  // at (256, 256) pixels. Top: 8 + trunc(6877184 x 1008 / 13762560) =
  // 8 + 503 (503.70); left: 8 + trunc(5506304 x 1008 / 11020800) = 8 + 503
  // (503.63). A span of 1009 would give 504 for both.
  WriteF32(kCamera + 360, 6720.0f);
  SetSun(256.0f, 256.0f);
  SetViewport(2047.0f, 2047.0f, 4094, 4094);
  const Extent e = Span(Draw().vertices);
  EXPECT_EQ(e.x0, 0u);
  EXPECT_EQ(e.y0, 0u);
  EXPECT_EQ(e.u0, 511u);
  EXPECT_EQ(e.v0, 511u);
}

TEST_F(SunOverlay, TheViewportCutsTheSprite) {
  // The view's right edge at 2368 pixels (37888) and its bottom at 2272
  // (36352) cut a sun placed on them.
  SetSun(2368.0f, 2272.0f);
  const Extent e = Span(Draw().vertices);
  EXPECT_EQ(e.x0, 37888u - 820);
  EXPECT_EQ(e.x1, 37888u);
  EXPECT_EQ(e.y1, 36352u);
  EXPECT_LT(e.u1, 1016u);
  EXPECT_LT(e.v1, 1016u);
}

TEST_F(SunOverlay, AHugeSizeWrapsLikeTheConsolesIntegersAndStillLinksACleanPacket) {
  // The half sizes saturate to the largest int32; every edge sum wraps.
  WriteF32(kCamera + 360, 1.0e12f);
  const Drawn d = Draw();
  ASSERT_TRUE(d.linked);
  const Writes tail(d.writes.end() - 2, d.writes.end());
  EXPECT_EQ(tail, (Writes{{0x4E, kZbuf}, {0x47, kTest}}));
}

}  // namespace
}  // namespace sun_overlay_test
}  // namespace tavo::game
