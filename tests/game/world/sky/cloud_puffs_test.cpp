#include "world/sky/cloud_puffs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "gif_decoder.h"
#include "guest_libc.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "guest_random_counter.h"
#include "framework/maths.h"
#include "vu0_math.h"
#include "world/sky/offscreen_target.h"

namespace tavo::game {
namespace cloud_puffs_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using Tags = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kEntries = kRecord + 224;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kBlobs = 0x4C6000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kMatrix = 0x4C9000u;
constexpr std::uint32_t kMatrix2 = 0x4C9100u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kReference = 0x880000u;
constexpr std::uint32_t kS = 0x70000000u;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

enum : std::uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0_1 = 0x06, kClamp1 = 0x08, kXyz3 = 0x0D,
  kTex1_1 = 0x14, kXyoffset1 = 0x18, kTexa = 0x3B, kTexflush = 0x3F, kScissor1 = 0x40, kAlpha1 = 0x42,
  kTest1 = 0x47, kFrame1 = 0x4C, kZbuf1 = 0x4E,
};

using Decoded = test::GifTagsAndWrites;

// The state of the guest's rand() whose next draw is r (r < 2^31): the
// generator is state x 1103515245 + 12345, so the state before is
// (r - 12345) times the multiplier's inverse modulo 2^32.
std::uint32_t SeedBefore(std::uint32_t r) {
  std::uint32_t inverse = 1103515245u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
  return (r - 12345u) * inverse;
}

// A view with its camera's world-to-view matrix the unit matrix, the sun's
// angles 0 (so the sun direction in the view is the view matrix's third
// column), shade colour 0x00A08060, lit colour 0x7F204060, and the guest
// constants: base weight (lz + 0.25) x 1, lit alpha (0.5 - lz) x 200, shade
// alpha (lz + 0.75) x 70, flash strength 1/4096 per unit.
class CloudPuffs : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteCameraRotationTables(0x4CF000u);
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x410694u, kMap);
    WriteMatrix(kCamera + 32, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    WriteF32(kCamera + 364, 1.0f);
    WriteF32(kCamera + 368, 2.0f);
    WriteF32(kCamera + 400, 5.0f);
    WriteF32(kCamera + 404, 3.0f);
    WriteU32(kRecord + 292, 0x00A08060u);
    WriteU32(kRecord + 296, 0x7F204060u);
    WriteU16(kRecord + 300, 0x100);
    WriteU16(kRecord + 302, 0xFFFF);
    SetConstants(0.25f, 1.0f, 200.0f, 0.75f);
    WriteF32(0x40DC64u, 1.0f / 4096.0f);
    SetSun(0.0f, 0.0f, 0.25f);
  }
  static void WriteMatrix(std::uint32_t at, const std::vector<float>& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(at + 4 * i, m[i]);
  }
  static void SetConstants(float base_offset, float base_scale, float lit_scale, float shade_offset) {
    WriteF32(0x40DC68u, base_offset);
    WriteF32(0x40DC6Cu, base_scale);
    WriteF32(0x40DC70u, lit_scale);
    WriteF32(0x40DC74u, shade_offset);
  }
  // The sun direction in the view: the view matrix's third column.
  static void SetSun(float x, float y, float z) {
    WriteF32(kCamera + 64, x);
    WriteF32(kCamera + 68, y);
    WriteF32(kCamera + 72, z);
  }
  static Decoded Decode(std::uint32_t at, std::uint32_t end) {
    Decoded d = test::DecodeGifTagsAndWrites(ReadBytes(at, end - at));
    EXPECT_FALSE(d.truncated);
    return d;
  }
  static void SetUpView() {
    for (std::uint32_t i = 0; i < 0x100; i += 4) WriteU32(kS + i, 0xCDCDCDCDu);
    SetUpCloudPuffView(kS, kCamera, kEntries);
  }
  // The three colour words the set-up leaves: base, lit, shade.
  static std::vector<std::uint32_t> Colours() { return {ReadU32(kS + 192), ReadU32(kS + 196), ReadU32(kS + 200)}; }
  static void WriteBlob(std::uint32_t i, std::int16_t x, std::int16_t y, std::int16_t z, std::int16_t w) {
    WriteU16(kBlobs + 8 * i, static_cast<std::uint16_t>(x));
    WriteU16(kBlobs + 8 * i + 2, static_cast<std::uint16_t>(y));
    WriteU16(kBlobs + 8 * i + 4, static_cast<std::uint16_t>(z));
    WriteU16(kBlobs + 8 * i + 6, static_cast<std::uint16_t>(w));
  }
};

std::uint64_t Xy(std::uint32_t x, std::uint32_t y) { return x | std::uint64_t{y} << 16; }

TEST_F(CloudPuffs, TheLightningFlickerDrawsOnceWhenFlashingUnpausedAndShiftsTheColours) {
  // Sun lz 0.25: lit alpha 50, shade alpha 70, base weight 0.5. A draw
  // whose bits 8-19 exceed 0x80000 gives f = 0x801 / 4096: the lit colour
  // 0x7F20405F goes toward white (0x3F8F9FAF; its red 0x5F + 160 x 2049 /
  // 4096 reaches 0xAF only toward 0xFF), the shade toward black
  // (0x004F3F2F).
  WriteU32(kRecord + 296, 0x7F20405Fu);
  const std::vector<std::uint32_t> plain = {0x3F60605Fu, 0x3220405Fu, 0x46A08060u};
  const std::vector<std::uint32_t> flicker = {0x1F6F6F6Fu, 0x328F9FAFu, 0x464F3F2Fu};
  struct Case {
    const char* name;
    std::uint32_t flags, flash, r;
    std::uint32_t draws;
    bool shifted;
  };
  const Case cases[] = {
      {"flash", 0, 1, 0x12380155u, 1, true},
      {"bits 8-19 exactly 0x80000", 0, 1, 0x12380055u, 1, false},
      {"only bits outside 8-19 high", 0, 1, 0x7FF7FF55u, 1, false},
      {"paused", 0x100, 1, 0x12380155u, 0, false},
      {"other context flags", 0xFFFFFEFFu, 1, 0x12380155u, 1, true},
      {"no flash", 0, 0, 0x12380155u, 0, false},
      {"other flash bits", 0, 0xFFFFFFFEu, 0x12380155u, 0, false},
      {"flash among others", 0, 0x80000001u, 0x12380155u, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kContext, c.flags);
    WriteU32(kState, c.flash);
    sce::SeedGuestRandom(SeedBefore(c.r));
    const test::GuestRandomCounter counter;
    SetUpView();
    EXPECT_EQ(counter.Draws(), std::optional<std::uint32_t>{c.draws});
    EXPECT_EQ(Colours(), c.shifted ? flicker : plain);
  }
}

TEST_F(CloudPuffs, BaseLitAndShadeColoursFollowTheSunsDepthInTheView) {
  struct Case {
    const char* name;
    float lz;
    float base_offset, base_scale, lit_scale, shade_offset;
    std::uint32_t shade, lit;
    std::uint32_t base_colour, lit_colour, shade_colour;
  };
  const Case cases[] = {
      {"sun beside the view", 0.25f, 0.25f, 1.0f, 200.0f, 0.75f, 0x00A08060, 0x7F204060, 0x3F606060, 0x32204060,
       0x46A08060},
      // (0.5 - 0.5) x 200 = 0: the lit colour's alpha is 0.
      {"lit alpha 0", 0.5f, 0.25f, 1.0f, 200.0f, 0.75f, 0x00A08060, 0x7F204060, 0x5F405060, 0x00204060,
       0x57A08060},
      // (0.5 - 0.75) x 200 is raised to 0; the weight 1 gives the lit colour.
      {"lit alpha raised to 0", 0.75f, 0.25f, 1.0f, 200.0f, 0.75f, 0x00A08060, 0x7F204060, 0x7F204060,
       0x00204060, 0x69A08060},
      // Lit alpha 300 keeps its low byte (44); the shade alpha is raised to
      // 0; the weight -0.75 extrapolates each byte and clamps it.
      {"sun ahead", -1.0f, 0.25f, 1.0f, 200.0f, 0.75f, 0x00A08060, 0x7F204060, 0x00FFB060, 0x2C204060,
       0x00A08060},
      // The sums are FPU sums: 0.5 + (-1.5 x 2^-26) is 0.5 in the FPU (the
      // small operand is dropped) but 0.49999997 otherwise, which gives the
      // base weight 2047 instead of 2048 (0x7E instead of 0x7F from 0 to
      // 0xFE) and the shade alpha 34 instead of 35.
      {"FPU sums at lz 0.5", 0.5f, -0x1.8p-26f, 1.0f, 2.0f, -0x1.8p-26f, 0x00000000, 0x00FEFEFE, 0x007F7F7F,
       0x00FEFEFE, 0x23000000},
      // 0.5 - 1.5 x 2^-26 likewise: lit alpha (0.5) x 2 = 1, not 0.
      {"FPU difference for the lit alpha", 0x1.8p-26f, 0.5f, 1.0f, 2.0f, 0.5f, 0x00000000, 0x00FEFEFE, 0x007F7F7F,
       0x01FEFEFE, 0x23000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSun(0.0f, 0.0f, c.lz);
    SetConstants(c.base_offset, c.base_scale, c.lit_scale, c.shade_offset);
    WriteU32(kRecord + 292, c.shade);
    WriteU32(kRecord + 296, c.lit);
    SetUpView();
    EXPECT_EQ(Colours(), (std::vector<std::uint32_t>{c.base_colour, c.lit_colour, c.shade_colour}));
  }
}

TEST_F(CloudPuffs, TheSunDirectionIsTheViewTimesTheSunsTurnsAboutXThenY) {
  // Quarter turns are exact in the rotations. Rx(pi/2) z = (0, -1, 0),
  // Ry(pi/2) z = (1, 0, 0); Ry Rx z = (0, -1, 0) where Rx Ry z = (1, 0, 0).
  // The second view matrix sends x to y, y to z and z to x.
  const std::vector<float> unit = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<float> cycle = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    float ax, ay;
    const std::vector<float>* view;
    float x, y, z;
  };
  const Case cases[] = {
      {0.0f, 0.0f, &unit, 0, 0, 1},         {kHalfPi, 0.0f, &unit, 0, -1, 0},
      {0.0f, kHalfPi, &unit, 1, 0, 0},      {kHalfPi, kHalfPi, &unit, 0, -1, 0},
      {0.0f, 0.0f, &cycle, 1, 0, 0},        {kHalfPi, 0.0f, &cycle, 0, 0, -1},
      {0.0f, kHalfPi, &cycle, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << (c.view == &unit ? " unit" : " cycle"));
    WriteF32(kMap + 136, c.ax);
    WriteF32(kMap + 140, c.ay);
    WriteMatrix(kCamera + 32, *c.view);
    SetUpView();
    EXPECT_EQ(ReadF32(kS + 144), c.x);
    EXPECT_EQ(ReadF32(kS + 148), c.y);
    EXPECT_EQ(ReadF32(kS + 152), c.z);
    EXPECT_EQ(ReadF32(kS + 156), 0.0f);
  }
}

TEST_F(CloudPuffs, TheLightingRectanglesShiftTowardsAndAwayFromTheSun) {
  // lx 0.35, ly -0.3: P = int(100.8) = 100, N = int(-86.4) = -86 (toward
  // zero), U = int(117.6) = 117, R = int(-100.8) = -100.
  struct Case {
    float x, y;
    std::uint64_t lit0, lit1, shade0, shade1;
  };
  const Case cases[] = {
      {0.35f, -0.3f, Xy(31674, 31488), Xy(34062, 33876), Xy(31457, 31674), Xy(33845, 34062)},
      {0.0f, 0.0f, Xy(31574, 31574), Xy(33962, 33962), Xy(31574, 31574), Xy(33962, 33962)},
      {-1.0f, 1.0f, Xy(31286, 31862), Xy(33674, 34250), Xy(31910, 31238), Xy(34298, 33626)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SetSun(c.x, c.y, 0.25f);
    SetUpView();
    EXPECT_EQ(ReadU64(kS + 160), c.lit0);
    EXPECT_EQ(ReadU64(kS + 168), c.lit1);
    EXPECT_EQ(ReadU64(kS + 176), c.shade0);
    EXPECT_EQ(ReadU64(kS + 184), c.shade1);
  }
}

TEST_F(CloudPuffs, TheDensityWordIsHalfTheRecordsDensityInGreen) {
  struct Case {
    std::uint16_t density;
    std::uint32_t word;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0x1FF, 0xFF00}, Case{0x301, 0x18000}, Case{0xFFFF, 0x7FFF00}}) {
    SCOPED_TRACE(c.density);
    WriteU16(kRecord + 300, c.density);
    SetUpView();
    EXPECT_EQ(ReadU32(kS + 204), c.word);
  }
}

TEST_F(CloudPuffs, ThePuffProjectionCentresTheOriginAndTurnsWithTheCamera) {
  // Angles 0: the view is a move of 147456 along z; the projection is the
  // screen projection (scale 80, centre (2048, 2048), depth range from the
  // camera's +400, +404, +364 and twice +368) times that move.
  SetUpView();
  sce::BuildScreenProjectionMatrix(kMatrix, 80.0f, 1.0f, 1.0f, 2048.0f, 2048.0f, 5.0f, 3.0f, 1.0f, 4.0f);
  WriteMatrix(kMatrix2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 147456, 1});
  sce::MultiplyMatrix(kMatrix, kMatrix, kMatrix2);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadF32(kS + 80 + 4 * i), ReadF32(kMatrix + 4 * i)) << i;
  EXPECT_EQ(ReadF32(kS + 80), 80.0f);
  EXPECT_EQ(ReadF32(kS + 80 + 48), 2048.0f * 147456.0f);

  // Turned: the puff origin stays at the centre; the camera's right and
  // down axes (the turned x and y, 147456 long) land 80 pixels right of and
  // below it, its forward axis on it.
  WriteF32(kCamera + 16, 0.3f);
  WriteF32(kCamera + 20, 0.5f);
  WriteF32(kCamera + 24, 0.7f);
  SetUpView();
  sce::MakeUnitMatrix(kMatrix);
  RotateMatrixZXY(kMatrix, kMatrix, kCamera + 16);
  const auto project = [](float x, float y, float z) {
    float p[4];
    for (std::uint32_t r = 0; r < 4; ++r) {
      p[r] = ReadF32(kS + 80 + 4 * r) * x + ReadF32(kS + 96 + 4 * r) * y + ReadF32(kS + 112 + 4 * r) * z +
             ReadF32(kS + 128 + 4 * r);
    }
    return std::pair{p[0] / p[3], p[1] / p[3]};
  };
  const auto axis = [](std::uint32_t column, float length) {
    return std::vector<float>{ReadF32(kMatrix + 16 * column) * length, ReadF32(kMatrix + 16 * column + 4) * length,
                              ReadF32(kMatrix + 16 * column + 8) * length};
  };
  struct Case {
    std::uint32_t column;
    float x, y;
  };
  const auto origin = project(0, 0, 0);
  EXPECT_NEAR(origin.first, 2048.0f, 1e-3);
  EXPECT_NEAR(origin.second, 2048.0f, 1e-3);
  for (const Case& c : {Case{0, 2128.0f, 2048.0f}, Case{1, 2048.0f, 2128.0f}, Case{2, 2048.0f, 2048.0f}}) {
    SCOPED_TRACE(c.column);
    const std::vector<float> a = axis(c.column, 147456.0f);
    const auto p = project(a[0], a[1], a[2]);
    EXPECT_NEAR(p.first, c.x, 2e-2);
    EXPECT_NEAR(p.second, c.y, 2e-2);
  }
}

TEST_F(CloudPuffs, APuffTextureIsItsBlobsDensityCopyLightingAndTheFrameBack) {
  constexpr std::uint32_t kBlock = 0x2500;
  // Context pairs copied as they stand (value and register word).
  WriteU64(kContext + 208, 0xF1F1F1F1u);
  WriteU64(kContext + 216, 0x4C);
  WriteU64(kContext + 240, 0x9D9D9D9Du);
  WriteU64(kContext + 248, 0x18);
  WriteU64(kCamera + 416, 0x5C5C5C5Cu);
  WriteU64(kCamera + 424, 0x40);
  // The puff projection, the scales and the blob size.
  std::vector<float> projection(16);
  for (std::uint32_t i = 0; i < 16; ++i) projection[i] = static_cast<float>(i + 1);
  WriteMatrix(kS + 80, projection);
  WriteF32(kEntries, 2.0f);
  WriteF32(kEntries + 4, -3.0f);
  WriteF32(kEntries + 8, 0.5f);
  WriteF32(kEntries + 12, 1.0f / 65536.0f);
  WriteU32(kS + 204, 0x12345678u);
  WriteU32(kS + 196, 0x40000000u);
  WriteU32(kS + 200, 0x40000000u);
  for (std::uint32_t i = 0; i < 32; ++i) WriteBlob(i, static_cast<std::int16_t>(i), 2, 3, 0x100);

  const std::uint32_t end = DrawCloudPuffTexture(kPackets, kS, kBlock, kBlobs, kEntries, kCamera);

  // The blob matrix: the projection's columns times the x, y and z scales.
  for (std::uint32_t i = 0; i < 16; ++i) {
    const float scale = i < 4 ? 2.0f : i < 8 ? -3.0f : i < 12 ? 0.5f : 1.0f;
    EXPECT_EQ(ReadF32(kS + 16 + 4 * i), projection[i] * scale) << i;
  }
  // The parts written by their own writers, at the places the packet has
  // for them.
  std::uint32_t at = kReference;
  const std::uint32_t begin_end = BeginOffscreenTarget(at, kBlock, 128, 128);
  const Decoded begin = Decode(at, begin_end);
  const std::uint32_t blobs_end = DrawCloudPuffBlobs(1.0f / 65536.0f, at, kS + 16, kBlobs);
  ASSERT_EQ(blobs_end, at + 2048);
  const Decoded blobs = Decode(at, blobs_end);
  const std::uint32_t copy_end = CopyRedGreenToBlueAlpha(at, kBlock, kBlock, 128, 128);
  const Decoded copy = Decode(at, copy_end);
  const std::uint32_t light_end = LightCloudPuffTexture(at, kS, kBlock);
  const Decoded light = Decode(at, light_end);
  EXPECT_EQ(end - kPackets, (begin_end - kReference) + 80 + 2048 + 64 + 80 + (copy_end - kReference) +
                                (light_end - kReference) + 128);

  Writes expected = begin.writes;
  test::Append(expected, Writes{{kAlpha1, 0x44}, {kTex0_1, 0x598006800}, {kTex1_1, 0x60}, {kClamp1, 0}});
  test::Append(expected, blobs.writes);
  // The density into green: the target modulated by the density word in
  // two 64-pixel strips with U running 0.5 .. 128.5.
  test::Append(expected, Writes{{kXyoffset1, 0},
                          {kTex0_1, 0x2A800A500},
                          {kRgbaq, 0x12345678},
                          {kUv, Xy(8, 8)},
                          {kXyz3, Xy(0, 0)},
                          {kUv, Xy(1032, 2056)},
                          {kXyz2, Xy(1024, 2048)},
                          {kUv, Xy(1032, 8)},
                          {kXyz3, Xy(1024, 0)},
                          {kUv, Xy(2056, 2056)},
                          {kXyz2, Xy(2048, 2048)}});
  test::Append(expected, copy.writes);
  test::Append(expected, light.writes);
  test::Append(expected, Writes{{kTexflush, 0},
                          {kFrame1, 0xF1F1F1F1u},
                          {kScissor1, 0x5C5C5C5Cu},
                          {kXyoffset1, 0x9D9D9D9Du},
                          {kTexa, 0},
                          {kTest1, 0x30000},
                          {kZbuf1, 0x1310000A8}});
  const Decoded d = Decode(kPackets, end);
  EXPECT_EQ(d.writes, expected);

  Tags tags = begin.tags;
  test::Append(tags, Tags{{0x1000000000000004, 0xE}});
  test::Append(tags, blobs.tags);
  test::Append(tags, Tags{{0x108B400000000001, 0xE}, {0x2400000000000001, 0x16}, {0x4400000000008002, 0x53D3}});
  test::Append(tags, copy.tags);
  test::Append(tags, light.tags);
  test::Append(tags, Tags{{0x1000000000008007, 0xE}});
  EXPECT_EQ(d.tags, tags);
}

TEST_F(CloudPuffs, BlobsAreProjectedSizedByTheirOwnSizeAndAllThirtyTwoDrawn) {
  // X = x + z / 2 + 2048, Y = y - z / 4 + 2048, W = z / 1024 + 1; the
  // matrix's z row holds huge values nothing may read. Size factor 2^-16:
  // h = w x 0.140625 / W.
  WriteMatrix(kMatrix, {1, 0, 1e30f, 0, 0, 1, 7e29f, 0, 0.5f, -0.25f, 3e30f, 1.0f / 1024, 2048, 2048, 5e30f, 1});
  for (std::uint32_t i = 0; i < 32; ++i) {
    WriteBlob(i, static_cast<std::int16_t>(i), static_cast<std::int16_t>(-static_cast<std::int16_t>(i)), 0,
              static_cast<std::int16_t>(0x100 + i));
  }
  WriteBlob(0, 100, -60, 0, 0x100);
  WriteBlob(1, 0, 0, 1024, 0x100);
  WriteF32(0x40DC38u, 0.0f);
  const std::uint32_t end = DrawCloudPuffBlobs(1.0f / 65536.0f, kPackets, kMatrix, kBlobs);
  ASSERT_EQ(end, kPackets + 32 * 64);
  const Decoded d = Decode(kPackets, end);
  ASSERT_EQ(d.tags.size(), 32u);
  ASSERT_EQ(d.writes.size(), 32u * 6);
  for (const auto& tag : d.tags) EXPECT_EQ(tag, (std::pair<std::uint64_t, std::uint64_t>{0x6400000000008001, 0x53D310}));
  struct Corner {
    std::uint32_t i, x0, y0, x1, y1;
  };
  // Blob 0: (2148, 1988) +- 36. Blob 1: W = 2, (2560, 1792) / 2 +- 18.
  // Blob 31: (2079, 2017) +- 40.359375, truncated in 1/16.
  for (const Corner& c : {Corner{0, 2112 * 16, 1952 * 16, 2184 * 16, 2024 * 16},
                          Corner{1, 1262 * 16, 878 * 16, 1298 * 16, 914 * 16},
                          Corner{31, 32618, 31626, 33909, 32917}}) {
    SCOPED_TRACE(c.i);
    const std::uint64_t xy0 = Xy(c.x0, c.y0), xy1 = Xy(c.x1, c.y1);
    EXPECT_EQ(d.writes[6 * c.i], (std::pair<std::uint32_t, std::uint64_t>{kPrim, 0x156}));
    EXPECT_EQ(d.writes[6 * c.i + 1], (std::pair<std::uint32_t, std::uint64_t>{kRgbaq, 0x60BFBFBF}));
    EXPECT_EQ(d.writes[6 * c.i + 2], (std::pair<std::uint32_t, std::uint64_t>{kUv, 0x80008}));
    EXPECT_EQ(d.writes[6 * c.i + 3], (std::pair<std::uint32_t, std::uint64_t>{kXyz3, xy0 | xy0 << 32}));
    EXPECT_EQ(d.writes[6 * c.i + 4], (std::pair<std::uint32_t, std::uint64_t>{kUv, 0x3F803F8}));
    EXPECT_EQ(d.writes[6 * c.i + 5], (std::pair<std::uint32_t, std::uint64_t>{kXyz2, xy1 | xy1 << 32}));
  }
}

TEST_F(CloudPuffs, ABlobsColourWeightIsClampedPerByteAndWrapsAtSixteenBits) {
  // With 1/16 per unit the weight is 256 n + 2048, n = w + (z >> 4) +
  // (y >> 1) with arithmetic shifts; the colour goes from 0x70FFFFFF at 0
  // to 0x50808080 at 4096, each byte clamped to 0..255.
  struct Case {
    const char* name;
    std::int16_t y, z, w;
    float scale;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {"n -8 by arithmetic shifts", -11, -17, 0, 1.0f / 16, 0x70FFFFFF},
      {"weight 4096", 0, 0, 8, 1.0f / 16, 0x50808080},
      {"half way", 0, 0, 0, 1.0f / 16, 0x60BFBFBF},
      {"weight 8192", 0, 0, 24, 1.0f / 16, 0x30010101},
      {"weight 12288 clamps at 0", 0, 0, 40, 1.0f / 16, 0x10000000},
      {"weight -4096 clamps at 255", 0, 0, -24, 1.0f / 16, 0x90FFFFFF},
      {"weight 67584 wraps to 2048", 0, 0, 256, 1.0f / 16, 0x60BFBFBF},
      {"weight 34816 wraps to -30720", 0, 0, 128, 1.0f / 16, 0xFFFFFFFF},
      // f = -(127/4096 + 12 x 2^-29): the FPU add to 0.5 drops its low bits
      // and gives exactly 1921/4096 (weight 1921, alpha 0x60); an ordinary
      // or VU sum rounds below it (weight 1920, alpha 0x61).
      {"FPU add of one half", 0, 0, -1, 127.0f / 4096 + 0x1.8p-26f, 0x60C3C3C3},
  };
  WriteMatrix(kMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2048, 2048, 0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x40DC38u, c.scale);
    WriteBlob(5, 0, c.y, c.z, c.w);
    DrawCloudPuffBlobs(0.0f, kPackets, kMatrix, kBlobs);
    EXPECT_EQ(ReadU64(kPackets + 5 * 64 + 24), c.colour);
  }
}

TEST_F(CloudPuffs, BlobCornersFollowTheVectorUnitsRules) {
  // A zero W gives the largest float with W's sign as 1 / W: corners at the
  // ends of the 16-bit range (an ordinary division would give NaNs and 0).
  // X = -0.062591552734375 + 2048 is 2047.9373779 in the VU family
  // (32766 in 12.4), 2047.9375 in the FPU's aligned add (32767).
  struct Case {
    const char* name;
    std::vector<float> matrix;
    std::int16_t x, y, z, w;
    std::uint64_t xy0, xy1;
  };
  const Case cases[] = {
      {"W +0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 1, 0x100, 0x00000000, 0xFFFFFFFF},
      {"W -0", {0, 0, 0, -0.0f, 0, 0, 0, -0.0f, 0, 0, 0, -0.0f, 0, 0, 0, -0.0f}, 1, 1, 1, 0x100, 0xFFFFFFFF,
       0x00000000},
      {"VU sum", {0, 0, 0, 0, -0.062591552734375f, 0, 0, 0, 0, 0, 0, 0, 2048, 2048, 0, 1}, 0, 1, 0, 0,
       Xy(32766, 32768), Xy(32766, 32768)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMatrix(kMatrix, c.matrix);
    WriteBlob(0, c.x, c.y, c.z, c.w);
    DrawCloudPuffBlobs(1.0f / 65536.0f, kPackets, kMatrix, kBlobs);
    EXPECT_EQ(ReadU64(kPackets + 40), c.xy0 | c.xy0 << 32);
    EXPECT_EQ(ReadU64(kPackets + 56), c.xy1 | c.xy1 << 32);
  }
}

TEST_F(CloudPuffs, TheLightingLaysTheBaseColourAndTheOverlaysThroughTheHalfSizeMask) {
  constexpr std::uint32_t kBlock = 0x2600;
  WriteU32(kS + 192, 0x11223344u);
  WriteU32(kS + 196, 0x55667788u);
  WriteU32(kS + 200, 0x99AABBCCu);
  WriteU64(kS + 160, 0x0000000171727374u);
  WriteU64(kS + 168, 0x0000000275767778u);
  WriteU64(kS + 176, 0x0000000381828384u);
  WriteU64(kS + 184, 0x0000000485868788u);
  const std::uint32_t end = LightCloudPuffTexture(kPackets, kS, kBlock);
  ASSERT_EQ(end, kPackets + 496);
  const Decoded d = Decode(kPackets, end);
  EXPECT_EQ(d.writes, (Writes{{kFrame1, 0x20148},
                              {kScissor1, 0x3F0000003F0000},
                              {kXyoffset1, 0},
                              {kTex0_1, 0x6A800A600},
                              {kRgbaq, 0x80000000},
                              {kUv, 0x80008},
                              {kXyz2, 0},
                              {kUv, 0x8080808},
                              {kXyz2, 0x4000400},
                              {kFrame1, 0xFF00000000020148},
                              {kPrim, 6},
                              {kRgbaq, 0x808080},
                              {kXyz2, 0},
                              {kXyz2, 0x4000400},
                              {kFrame1, 0xFF00000000020130},
                              {kXyoffset1, 0x7C0000007C00},
                              {kScissor1, 0x7F0000007F0000},
                              {kTexflush, 0},
                              {kPrim, 6},
                              {kRgbaq, 0x11223344},
                              {kXyz2, 0x7C007C00},
                              {kXyz2, 0x84008400},
                              {kAlpha1, 0x44},
                              {kTex0_1, 0x6A800A900},
                              {kRgbaq, 0x55667788},
                              {kUv, 0x80008},
                              {kXyz3, 0x0000000171727374},
                              {kUv, 0x4080408},
                              {kXyz2, 0x0000000275767778},
                              {kTex0_1, 0x6A800A900},
                              {kRgbaq, 0x99AABBCC},
                              {kUv, 0x80008},
                              {kXyz3, 0x0000000381828384},
                              {kUv, 0x4080408},
                              {kXyz2, 0x0000000485868788}}));
  EXPECT_EQ(d.tags, (Tags{{0x108B400000000003, 0xE},
                          {0x6400000000000001, 0x535316},
                          {0x108B400000000001, 0xE},
                          {0x4400000000000001, 0x5510},
                          {0x1000000000000004, 0xE},
                          {0x4400000000000001, 0x5510},
                          {0x10AB400000000001, 0xE},
                          {0x6400000000000001, 0x53D316},
                          {0x6400000000000001, 0x53D316}}));
}

TEST_F(CloudPuffs, AnOverlayWhoseAlphaIsZeroIsLeftOut) {
  struct Case {
    std::uint32_t lit, shade;
    std::vector<std::uint64_t> drawn;
  };
  const Case cases[] = {
      {0x00FFFFFF, 0x01000000, {0x01000000}},
      {0x01000000, 0x00FFFFFF, {0x01000000}},
      {0x00FFFFFF, 0x00FFFFFF, {}},
      {0xFF000000, 0x80123456, {0xFF000000, 0x80123456}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lit << " " << c.shade);
    WriteU32(kS + 196, c.lit);
    WriteU32(kS + 200, c.shade);
    const std::uint32_t end = LightCloudPuffTexture(kPackets, kS, 0x2400);
    EXPECT_EQ(end, kPackets + 368 + 64 * static_cast<std::uint32_t>(c.drawn.size()));
    std::vector<std::uint64_t> drawn;
    const Writes writes = Decode(kPackets, end).writes;
    for (std::size_t i = 0; i + 1 < writes.size(); ++i)
      if (writes[i] == std::pair<std::uint32_t, std::uint64_t>{kTex0_1, 0x6A800A900}) drawn.push_back(writes[i + 1].second);
    EXPECT_EQ(drawn, c.drawn);
  }
}

}  // namespace
}  // namespace cloud_puffs_test
}  // namespace tavo::game
