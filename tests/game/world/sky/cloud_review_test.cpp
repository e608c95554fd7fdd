// Float families and integer conversions of the cloud billboards and the
// cloud shadow that their own tests leave open: each case is built so that
// the console's FPU sum (which drops the low bits of the smaller operand
// while aligning it) or its saturating conversion gives other bits than a
// plain IEEE or a vector-unit sum, or a plain cast, would.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "world/sky/cloud_billboards.h"
#include "world/sky/cloud_shadow.h"

namespace tavo::game {
namespace cloud_review_test {
namespace {

constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kRandom = 0x4C6000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGrid = 0x4D0000u;
constexpr std::uint32_t kPacket = 0x800000u;
constexpr std::uint32_t kS = 0x70000000u;

// A level camera at the origin: the window offset is (0, 0, -73728) and the
// screen matrix puts every point on the screen centre (2048, 2048) at view
// depth W = z + 67584. The grid reads 1.0 everywhere (byte 128 x 1/128);
// the threshold is 12 with density 0; one entry is drawn.
class CloudReviewBillboards : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104E8u, kRandom);
    WriteU32(0x4104ECu, kGrid);
    WriteU32(0x4104C4u, kWork);
    test::WriteCameraRotationTables(0x4CF000u);
    WriteVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 2048.0f * -6144.0f, 2048.0f * -6144.0f, 16777216.0f, -6144.0f);
    WriteF32(kCamera + 360, 1.0f);
    WriteF32(kCamera + 376, 2048.0f);
    WriteF32(kCamera + 380, 2048.0f);
    WriteF32(kCamera + 384, 1.0f);
    WriteF32(kCamera + 388, 1.0f);
    WriteU16(kCamera + 396, 640);
    WriteU16(kCamera + 398, 448);
    WriteF32(0x40DC84u, 1.0f);
    WriteF32(0x40DC88u, 1.0f / 64.0f);
    WriteF32(0x40DC8Cu, 0.77f);
    for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, 0x80808080u);
    WriteF32(0x40DC78u, 1.0f / 128.0f);
    WriteU32(kState + 8, 8);
    WriteF32(kRecord + 12, 131072.0f);
    WriteU16(kRecord + 304, 1);
    WriteF32(kRecord + 308, 1.0f / 2048.0f);
    WriteF32(kRecord + 312, 1.0f);
    Place(0, 0, 16384);
  }
  // Entry i at pattern x (pattern origin x 0) and view depth w, no lift.
  static void Place(std::uint32_t i, std::int32_t x, std::int32_t w) {
    const auto half = [](std::int32_t p) {
      return static_cast<std::uint16_t>((static_cast<std::uint32_t>(p + 0x10000) & 0x1FFFFu) >> 1);
    };
    WriteU16(kRandom + 8 * i, half(x));
    WriteU16(kRandom + 8 * i + 2, 2048);
    WriteU16(kRandom + 8 * i + 4, half(w - 67584 + 73728));
    WriteU16(kRandom + 8 * i + 6, 0x800);
  }
  // The alpha byte of each billboard drawn, in drawing order.
  static std::vector<std::uint32_t> Alphas() {
    const std::uint32_t end = DrawCloudBillboards(kPacket, kCamera, kRecord + 224, kRecord + 192, 3);
    std::vector<std::uint32_t> alphas;
    if (end <= kPacket) return alphas;
    for (const auto& [reg, value] : test::GifRegisterWrites(test::DecodeGifList(ReadBytes(kPacket, end - kPacket)))) {
      if (reg == 0x01) alphas.push_back(static_cast<std::uint32_t>(value >> 24));
    }
    return alphas;
  }
};

TEST_F(CloudReviewBillboards, PatternOriginAndClipSumsFollowTheFpuRules) {
  // Each case adds a small operand worth 0.75 of the large one's last place:
  // the FPU keeps only its leading bit, the tie goes to even and the large
  // operand comes back unchanged; a plain or vector-unit sum rounds up to
  // the next float (given in each comment).
  struct Case {
    const char* name;
    float cam_x, cam_y, cam_z, height, wind_x, centre_x;
    std::uint32_t frames;
    float per_frame;
    std::uint32_t word;  // scratchpad offset of the result
    float expected;
  };
  const Case cases[] = {
      // -(1.5 x 2^-24) - 1.0: plain -1.00000012.
      {"cloud height", 0.0f, 0x1.8p-24f, 0.0f, 1.0f, 0.0f, 2048.0f, 0, 0.0f, 0x94, -1.0f},
      // -73728 - 1.5 x 2^-8: plain -73728.0078.
      {"camera z", 0.0f, 0.0f, 0x1.8p-8f, 0.0f, 0.0f, 2048.0f, 0, 0.0f, 0x98, -73728.0f},
      // 65536 + 1 frame x 1.5 x 2^-8: plain 65536.0078.
      {"wind drift", -65536.0f, 0.0f, 0.0f, 0.0f, 0x1.8p-8f, 2048.0f, 1, 1.0f, 0x90, 65536.0f},
      // 1.5 x 2^-16 - 320 and + 320: plain -319.99997 and 320.00003.
      {"clip minimum", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1.8p-16f, 0, 0.0f, 0xC0, -320.0f},
      {"clip maximum", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1.8p-16f, 0, 0.0f, 0xC8, 320.0f},
      // The frame counter is unsigned: 2^31 frames x 2^-31 x wind 2048 moves
      // the origin by +2048 (a signed count would give -2048).
      {"frame counter past 2^31", 0.0f, 0.0f, 0.0f, 0.0f, 2048.0f, 2048.0f, 0x80000000u, 0x1p-31f, 0x90, 2048.0f},
      {"frame counter 2^32 - 1", 0.0f, 0.0f, 0.0f, 0.0f, 2048.0f, 2048.0f, 0xFFFFFFFFu, 0x1p-32f, 0x90, 2048.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteVector(kCamera, c.cam_x, c.cam_y, c.cam_z, 0.0f);
    WriteF32(kRecord + 196, c.height);
    WriteF32(kRecord + 208, c.wind_x);
    WriteF32(kCamera + 376, c.centre_x);
    WriteU32(kWork + 5728, c.frames);
    WriteF32(0x40DC7Cu, c.per_frame);
    Alphas();
    EXPECT_EQ(ReadF32(kS + c.word), c.expected);
  }
}

TEST_F(CloudReviewBillboards, ThresholdFadeAndGridPositionSumsFollowTheFpuRules) {
  struct Case {
    const char* name;
    std::uint16_t density;
    float threshold_scale, sky_distance, drift_x;
    std::int32_t x, depth;
    std::uint8_t grid;  // every byte of the grid but column 130 of row 117
    std::vector<std::uint32_t> alphas;
  };
  const Case cases[] = {
      // Threshold 3 x 2^-22 + 12 is 12 in the FPU, so an opacity of exactly
      // 12 (grid 12 / 128 times the full fade 128) is kept; a plain sum
      // gives 12.000001 and drops it.
      {"threshold", 3, 0x1p-22f, 131072.0f, 0.0f, 0, 16384, 12, {12}},
      // Far limit 24405.332 (rate 256 / far), depth 12298: the far fade is
      // 128 - 1.0000069, which the FPU makes 127; a plain difference gives
      // 126.99999 and the alpha 126.
      {"far fade", 0, 0.0f, std::bit_cast<float>(0x46BEAAAAu), 0.0f, 0, 12298, 128, {127}},
      // Grid x 4096 plus the drift offset -1.5 x 2^-13 (depth 16384 lies on
      // row 117 with no fraction): 4096 in the FPU, column 130 (byte 200); a
      // plain sum gives 4095.9998, column 129 at 2047/2048 towards 130, and
      // the alpha 199.
      {"grid position", 0, 0.0f, 131072.0f, -0x1.8p-13f, 4096, 16384, 100, {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kRecord + 300, c.density);
    WriteF32(0x40DC80u, c.threshold_scale);
    WriteF32(kRecord + 12, c.sky_distance);
    WriteF32(kState + 32, c.drift_x);
    Place(0, c.x, c.depth);
    for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, c.grid * 0x01010101u);
    WriteU8(kGrid + 117 * 256 + 130, 200);
    EXPECT_EQ(Alphas(), c.alphas);
  }
}

// The cloud shadow's window base converts the camera position and the drift
// offsets to integers with saturation: beyond the 32-bit range a position
// counts as 0x7FFFFFFF or 0x80000000, not as whatever a plain cast gives.
// The extra cell for a position at or above 0 follows the float itself, not
// its truncated integer.
class CloudReviewShadow : public test::GuestMemoryFixture {};

TEST_F(CloudReviewShadow, TheWindowBaseSaturatesAndTakesTheCellFromTheFloatsSign) {
  struct Case {
    const char* name;
    float x, z, drift_x, drift_z;
    std::uint32_t u, v;  // window base in 1/16 texel
  };
  const Case cases[] = {
      // 0x7FFFFFFF / 2048 + 128 = 1048703 cells, x 16, low 12 bits 0x7F0 (a
      // count of 0x80000000 would give 0x800).
      {"camera x 3e9", 3.0e9f, -100.0f, 0.0f, 0.0f, 0x7F0, 0x800},
      {"camera z -3e9", 100.0f, -3.0e9f, 0.0f, 0.0f, 0x800, 0x7F0},
      // 0x7FFFFFFF / 128 = 16777215 sixteenths (0x7FF with the base 0x800);
      // the z drift is taken off: -(0x80000000 / 128) adds 2^24 (0x800).
      {"drift 3e9", 100.0f, -100.0f, 3.0e9f, -3.0e9f, 0x7FF, 0x800},
      {"drift -3e9", 100.0f, -100.0f, -3.0e9f, 3.0e9f, 0x800, 0x801},
      // -0.5 truncates to 0 but lies below 0: column (row) 127, not 128.
      {"camera x -0.5", -0.5f, -100.0f, 0.0f, 0.0f, 16 * 127, 0x800},
      {"camera z 0.5", 100.0f, 0.5f, 0.0f, 0.0f, 0x800, 16 * 127},
  };
  constexpr std::uint32_t kDrift = 0x4C3020u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kCamera, c.x);
    WriteF32(kCamera + 8, c.z);
    WriteF32(kDrift, c.drift_x);
    WriteF32(kDrift + 8, c.drift_z);
    ASSERT_EQ(BuildCloudShadowSprite(kPacket, kCamera, kDrift, 0), kPacket + 208);
    // The sprite's two UVs: base + 0xE00 and base + 0x1200 in each field.
    EXPECT_EQ(ReadU64(kPacket + 176), (c.u + 0xE00) | std::uint64_t{c.v + 0xE00} << 16);
    EXPECT_EQ(ReadU64(kPacket + 192), (c.u + 0x1200) | std::uint64_t{c.v + 0x1200} << 16);
  }
}

}  // namespace
}  // namespace cloud_review_test
}  // namespace tavo::game
