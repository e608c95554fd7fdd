#include "world/sky/sky_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "guest_libc.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "guest_random_counter.h"
#include "sky_record_builder.h"

namespace tavo::game {
namespace sky_colours_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kMap = 0x4C1000u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kAngles = 0x4C4000u;
constexpr std::uint32_t kColours = 0x7000043Cu;
constexpr std::uint32_t kBlock = 0x700007A0u;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTiny = 1.1754944e-38f;  // 2^-126, the smallest normal float

class SkyColours : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x410694u, kMap);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104D4u, kRecord);
    test::WriteGuestMathTables(0x4CF000u);
    test::WriteFittedVu0SineCoefficients();
    // No yaw wrap unless a test sets one; no altitude change, no glare.
    WriteF32(0x40DBD4u, 1.0e30f);
    WriteF32(0x40DBDCu, -1.0e30f);
    WriteF32(0x40DBF8u, 1.0f);
    WriteF32(0x40DBFCu, 1.0e30f);
    WriteF32(0x40DC04u, 1.0e30f);
    WriteF32(0x40DC14u, 0.5f);
    WriteF32(kMap + 164, 1.0e20f);
    WriteF32(kMap + 168, 1.0e19f);
  }
  static void SetAngles(float x, float y, float z) {
    WriteF32(kAngles, x);
    WriteF32(kAngles + 4, y);
    WriteF32(kAngles + 8, z);
  }
  static std::vector<std::uint32_t> Colours() {
    std::vector<std::uint32_t> c;
    for (std::uint32_t k = 0; k < 9; ++k) c.push_back(ReadU32(kColours + 4 * k));
    return c;
  }
  static void SetColours(const std::vector<std::uint32_t>& c) {
    for (std::uint32_t k = 0; k < c.size(); ++k) WriteU32(kColours + 4 * k, c[k]);
  }
};

TEST_F(SkyColours, LerpColorWordBlendsBytesWithAnArithmeticShiftAndClamps) {
  struct Case {
    std::int16_t f;
    std::uint32_t a, b, result;
  };
  const Case cases[] = {
      {0, 0x11223344u, 0xFFEEDDCCu, 0x11223344u},
      {4096, 0x11223344u, 0xFFEEDDCCu, 0xFFEEDDCCu},
      {2048, 0x00000000u, 0xFF804020u, 0x7F402010u},
      // Extrapolation both ways, clamped per byte.
      {-4096, 0x80808080u, 0xFF00C080u, 0x01FF4080u},
      {8192, 0x10101010u, 0x90FF0010u, 0xFFFF0010u},
      // (1 x -16) >> 12 is -1 with the arithmetic shift (0 when truncated).
      {1, 0x00000010u, 0x00000000u, 0x0000000Fu},
      {-32768, 0x00000001u, 0x00000000u, 0x00000009u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(LerpColorWord(c.f, c.a, c.b), c.result);
  }
}

TEST_F(SkyColours, OffsetsClampBeforeAndAfterTheScaleAndTouchOnlyTheFirstFiveColours) {
  struct Case {
    const char* name;
    std::array<float, 4> offsets;
    bool scale;
    float x;
    std::uint32_t result;  // of every colour C0..C4, each 0x0A32C8FA (A 10, B 50, G 200, R 250) before
  };
  const Case cases[] = {
      // R 250 + 100 -> 255, G 200 - 100 -> 100, B 50 - 60 -> 0, A 10 + 0.5 -> 10.
      {"added and clamped", {100.0f, -100.0f, -60.0f, 0.5f}, false, 0.0f, 0x0A0064FFu},
      // R 250 + 10 clamps to 255 before the halving: 127 (not 130).
      {"clamped, then scaled", {10.0f, 0.0f, 0.0f, 0.0f}, true, 0.5f, 0x0519647Fu},
      {"scaled past 255", {0.0f, 0.0f, 0.0f, 0.0f}, true, 2.0f, 0x1464FFFFu},
      {"negative scale", {0.0f, 0.0f, 0.0f, 0.0f}, true, -1.0f, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetColours(std::vector<std::uint32_t>(9, 0x0A32C8FAu));
    OffsetSkyColours(kColours, c.offsets, c.scale, c.x);
    std::vector<std::uint32_t> expected(5, c.result);
    expected.resize(9, 0x0A32C8FAu);
    EXPECT_EQ(Colours(), expected);
  }
}

TEST_F(SkyColours, FacingFactorTurnsWithTheYawAgainstTheReferenceAndIgnoresTheRoll) {
  struct Case {
    float pitch, yaw, roll, yaw0, factor, tolerance;
  };
  const Case cases[] = {
      {0.0f, 0.75f, 0.0f, 0.75f, 0.0f, 0.0f},  // facing the reference: exactly 0
      {0.0f, 0.75f, 1.0f, 0.75f, 0.0f, 0.0f},  // the roll turns about the view axis
      {0.0f, kPi / 2 + 0.5f, 0.0f, 0.5f, 0.5f, 1e-6f},
      {0.0f, kPi, 0.0f, 0.0f, 1.0f, 1e-6f},
      {kPi / 2, 0.0f, 0.0f, 0.0f, 0.5f, 1e-6f},  // looking straight up or down
      {kPi / 3, kPi, 0.0f, 0.0f, 0.75f, 1e-6f},  // (1 + cos pitch) / 2 turned away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    SetAngles(c.pitch, c.yaw, c.roll);
    EXPECT_NEAR(SkyFacingFactor(c.yaw0, kAngles), c.factor, c.tolerance);
  }
}

TEST_F(SkyColours, FacingFactorWrapsTheYawDifferenceOnce) {
  // Wrap above 1.0 by 0.5 and below -1.0 by 0.5: a difference of 2.0 becomes
  // 1.5, still beyond the threshold; -2.0 becomes -1.5.
  WriteF32(0x40DBD4u, 1.0f);
  WriteF32(0x40DBD8u, 0.5f);
  WriteF32(0x40DBDCu, -1.0f);
  WriteF32(0x40DBE0u, 0.5f);
  const auto factor = [](float difference) {
    SetAngles(0.0f, difference + 0.25f, 0.0f);
    return SkyFacingFactor(0.25f, kAngles);
  };
  const float wrapped_up = factor(2.0f), wrapped_down = factor(-2.0f), inside = factor(0.75f);
  const float at_upper = factor(1.0f), at_lower = factor(-1.0f);
  WriteF32(0x40DBD4u, 1.0e30f);
  WriteF32(0x40DBDCu, -1.0e30f);
  EXPECT_EQ(wrapped_up, factor(1.5f));
  EXPECT_NE(wrapped_up, factor(1.0f));
  EXPECT_EQ(wrapped_down, factor(-1.5f));
  EXPECT_NE(wrapped_down, factor(-1.0f));
  EXPECT_EQ(inside, factor(0.75f));
  // A difference at a threshold is not wrapped.
  EXPECT_EQ(at_upper, factor(1.0f));
  EXPECT_EQ(at_lower, factor(-1.0f));
}

TEST_F(SkyColours, ColourAtTakesThePairOfTheHeightBandAndBlendsByFacing) {
  test::SkyRecordBuilder record;
  // Thresholds chosen so that the FPU subtraction's alignment makes the
  // height factor exactly 0.5 for a viewer at 16777214 (plain or VU
  // arithmetic give 16777213 / 33554428).
  record.low_height = 0.75f;
  record.high_height = 33554428.0f;
  record.low_band[10] = 0x00000000u;   // +72
  record.low_band[11] = 0x40000011u;   // +76
  record.high_band[10] = 0x000000FEu;  // +120
  record.high_band[11] = 0xC0000033u;  // +124
  record.Write(kRecord);
  struct Case {
    float height, yaw;  // yaw 0: facing 0; pi: facing 1
    std::uint32_t colour;
  };
  const Case cases[] = {
      {0.75f, 0.0f, 0x00000000u},       // at the low threshold: the low pair only
      {-5.0f, 0.0f, 0x00000000u},
      {33554428.0f, 0.0f, 0x000000FEu},  // at the high threshold: the high pair
      {1.0e30f, 0.0f, 0x000000FEu},
      // Height factor 0.5: 0 + (254 x 2048) >> 12 = 127 (plain: 126).
      {16777214.0f, 0.0f, 0x0000007Fu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SetAngles(0.0f, c.yaw, 0.0f);
    EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -c.height), c.colour);
  }
  // Facing 1 from the low and the high pairs: their second words.
  SetAngles(0.0f, kPi, 0.0f);
  ASSERT_EQ(SkyFacingFactor(0.0f, kAngles), 1.0f);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, 0.0f), 0x40000011u);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -5.0e8f), 0xC0000033u);

  // Between thresholds 1000 and 3000.0002 (an odd last mantissa bit): the
  // near words blended at facing 0, the far words at facing 1.
  record.low_height = 1000.0f;
  record.high_height = std::bit_cast<float>(0x453B8001u);
  record.low_band[10] = 0x10203040u;
  record.high_band[10] = 0x30405060u;
  record.low_band[11] = 0x01020304u;
  record.high_band[11] = 0x03040506u;
  record.Write(kRecord);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -2000.0001f), 0x02030405u);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -record.high_height), 0x03040506u);
  SetAngles(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -500.0f), 0x10203040u);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -2000.0001f), 0x20304050u);
  EXPECT_EQ(SkyColourAt(kAngles, 0.0f, -record.high_height), 0x30405060u);
}

TEST_F(SkyColours, AnglesToDirectionTurnsAboutXThenY) {
  for (std::uint32_t i = 0; i < 32; i += 4) WriteU32(kAngles + i, 0xEEEEEEEEu);
  AnglesToDirection(kAngles, 0.0f, 0.0f);
  EXPECT_EQ(ReadU32(kAngles + 16), 0xEEEEEEEEu) << "four words only";
  EXPECT_EQ((std::vector<float>{ReadF32(kAngles), ReadF32(kAngles + 4), ReadF32(kAngles + 8), ReadF32(kAngles + 12)}),
            (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
  // X first, then Y: y = -+sin a whatever b is; x = +-cos a sin b.
  AnglesToDirection(kAngles, 0.5f, 1.0f);
  EXPECT_NEAR(std::fabs(ReadF32(kAngles)), std::cos(0.5) * std::sin(1.0), 1e-6);
  EXPECT_NEAR(std::fabs(ReadF32(kAngles + 4)), std::sin(0.5), 1e-6);
  EXPECT_NEAR(ReadF32(kAngles + 8), std::cos(0.5) * std::cos(1.0), 1e-6);
  EXPECT_EQ(ReadF32(kAngles + 12), 0.0f);
}

TEST_F(SkyColours, BandBlockIsTheLowOrHighBlockOrTheirBlendBetweenTheThresholds) {
  test::SkyRecordBuilder record;
  record.low_height = 0.75f;
  record.high_height = 33554428.0f;
  for (std::uint32_t i = 0; i < 12; ++i) record.low_band[i] = record.high_band[i] = 0x01010101u * i;
  // Word 0 of each third goes from 0 to 0xFE in its low byte.
  for (std::uint32_t i : {0u, 4u, 8u}) {
    record.low_band[i] = 0x20000000u;
    record.high_band[i] = 0x200000FEu;
  }
  record.Write(kRecord);
  const auto block = [] {
    std::vector<std::uint32_t> b;
    for (std::uint32_t i = 0; i < 12; ++i) b.push_back(ReadU32(kBlock + 4 * i));
    return b;
  };
  for (std::uint32_t i = 48; i < 64; i += 4) WriteU32(kBlock + i, 0xEEEEEEEEu);
  const auto work_bytes_kept = [] {
    for (std::uint32_t i = 48; i < 64; i += 4) {
      if (ReadU32(kBlock + i) != 0xEEEEEEEEu) return false;
    }
    return true;
  };
  const std::vector<std::uint32_t> low(record.low_band.begin(), record.low_band.end());
  const std::vector<std::uint32_t> high(record.high_band.begin(), record.high_band.end());
  SelectSkyBandBlock(kRecord, 0.75f, kBlock);
  EXPECT_EQ(block(), low);
  SelectSkyBandBlock(kRecord, 33554428.0f, kBlock);
  EXPECT_EQ(block(), high);
  EXPECT_TRUE(work_bytes_kept()) << "48 bytes only";
  // Factor 0.5 under the FPU rules: 127 in each third (126 with plain floats).
  SelectSkyBandBlock(kRecord, 16777214.0f, kBlock);
  std::vector<std::uint32_t> mid = low;
  for (std::uint32_t i : {0u, 4u, 8u}) mid[i] = 0x2000007Fu;
  EXPECT_EQ(block(), mid);
  EXPECT_TRUE(work_bytes_kept()) << "48 bytes only";
}

// A band block and dome parameters whose colours keep the blends exact.
class DomeColours : public SkyColours {
 protected:
  void SetUp() override {
    SkyColours::SetUp();
    const std::uint32_t w[12] = {0x00000010u, 0x00000020u, 0x00000030u, 0x00000040u,  // C2..C5 at F = 0
                                 0x00000050u, 0x00000060u, 0x00000070u, 0x00000080u,  // at F = 1
                                 0x0000C8C8u, 0x00C8C800u,                            // C0, C1
                                 0x00000000u, 0x00200000u};                           // C6 ends
    for (std::uint32_t i = 0; i < 12; ++i) WriteU32(kBlock + 4 * i, w[i]);
    WriteU32(kRecord + 136, 0x00081000u);
    WriteU32(kRecord + 140, 0x00083000u);
    WriteU32(kRecord + 144, 0x00440000u);
  }
  static void Compute(float f, float v) { ComputeSkyDomeColours(f, v, kColours, kBlock, kRecord + 128); }
};

TEST_F(DomeColours, FacingBlendsTheBandsHazeAndColourSevenAndEveryColourLeavesWithAlpha80) {
  Compute(0.5f, 100.0f);
  EXPECT_EQ(Colours(), (std::vector<std::uint32_t>{0x8000C8C8u, 0x80C8C800u, 0x80000030u, 0x80000040u, 0x80000050u,
                                                   0x80000060u, 0x80100000u, 0x80082000u, 0x80440000u}));
  // The 16 work bytes after the block hold C2..C5.
  EXPECT_EQ(ReadU32(kBlock + 48), 0x00000030u);
  EXPECT_EQ(ReadU32(kBlock + 60), 0x00000060u);
}

TEST_F(DomeColours, FarFadeTurnsColoursEightAndSevenTowardTheHaze) {
  struct Case {
    const char* name;
    float fog_end, fog_start, v;
    std::uint32_t c7, c8;  // C6 is 0x80100000 at F = 0.5
  };
  const Case cases[] = {
      {"below both", 400.0f, 200.0f, 50.0f, 0x80082000u, 0x80440000u},
      {"beyond far: both the haze colour", 400.0f, 200.0f, 500.0f, 0x80100000u, 0x80100000u},
      // C8 halfway between near 200 and far 400; C7 (150 .. 200) beyond.
      {"C8 blended", 400.0f, 200.0f, 300.0f, 0x80100000u, 0x802A0000u},
      // C7 halfway between 100 and 200, C8 below its near.
      {"C7 blended", 400.0f, 200.0f, 150.0f, 0x800C1000u, 0x80440000u},
      // C7's near and far 2^-126 and 1.5 x 2^-126: v - near and far - near
      // are denormal, flushed to 0, and 0 / 0 is the largest float: factor
      // -1 in 16 bits, one step away from the haze in blue (8 -> 7). Plain
      // floats would blend by 0.5 (0x0C1000).
      {"C7 at 0 / 0", 3.0f * kTiny, 2.0f * kTiny, 1.25f * kTiny, 0x80072000u, 0x80440000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kMap + 164, c.fog_end);
    WriteF32(kMap + 168, c.fog_start);
    Compute(0.5f, c.v);
    EXPECT_EQ(ReadU32(kColours + 28), c.c7);
    EXPECT_EQ(ReadU32(kColours + 32), c.c8);
  }
  // A viewer exactly at C8's equal near and far distances is past neither:
  // C8 (blue 8, below the haze's 0x10) stays; C7's distances are halved.
  WriteU32(kRecord + 144, 0x00080000u);
  WriteF32(kMap + 164, 200.0f);
  WriteF32(kMap + 168, 200.0f);
  Compute(0.5f, 200.0f);
  EXPECT_EQ(ReadU32(kColours + 28), 0x80100000u);
  EXPECT_EQ(ReadU32(kColours + 32), 0x80080000u);
}

TEST_F(DomeColours, AltitudeDarkensHighViewersAndLightensTheBandBelow) {
  struct Case {
    const char* name;
    float v;
    std::uint32_t c0, c1;
  };
  // High threshold 1000 at rate 0.001; low threshold 100 at rate 0.01.
  WriteF32(0x40DBFCu, 1000.0f);
  WriteF32(0x40DC00u, 0.001f);
  WriteF32(0x40DC04u, 100.0f);
  WriteF32(0x40DC08u, 0.01f);
  const Case cases[] = {
      {"below both", 50.0f, 0x8000C8C8u, 0x80C8C800u},
      // u = 0.5: +56 on R and G, +33 on B, clamped.
      {"lightened", 150.0f, 0x8021FFFFu, 0x80E9FF38u},
      // u = 1: the offsets themselves, 112, 112 and 66.
      {"lightened in full", 200.0f, 0x8042FFFFu, 0x80FFFF70u},
      // x = 1 - 500 x 0.001 = 0.5 after -112, -112, -66.
      {"darkened", 1500.0f, 0x80002C2Cu, 0x80432C00u},
      // At the high threshold: x = 1, the offsets alone.
      {"at the high threshold", 1000.0f, 0x80005858u, 0x80865800u},
      {"far above: all clamped to 0", 1.0e6f, 0x80000000u, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Compute(0.5f, c.v);
    EXPECT_EQ(ReadU32(kColours), c.c0);
    EXPECT_EQ(ReadU32(kColours + 4), c.c1);
    // C5..C8 are left alone.
    EXPECT_EQ(ReadU32(kColours + 20), 0x80000060u);
    EXPECT_EQ(ReadU32(kColours + 24), 0x80100000u);
  }
}

// The seed that makes the next rand() state `state`.
std::uint32_t SeedBefore(std::uint32_t state) {
  std::uint32_t inverse = 1103515245u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
  return (state - 12345u) * inverse;
}

TEST_F(DomeColours, LightningFlickersOnlyWhileRunningWithTheFlashBitAndDrawsOnce) {
  struct Case {
    const char* name;
    std::uint32_t context_flags, flash, random;
    float height_factor;
    std::uint32_t draws, c2;
  };
  // Flicker ((R >> 8) AND 0xFFF) x 2^-12 x (1 - height factor), brightening
  // R, G and B by 96 q over the threshold 0.25: C2 is 0x000030 before.
  WriteF32(0x40DC10u, 1.0f / 4096.0f);
  WriteF32(0x40DC14u, 0.25f);
  const Case cases[] = {
      {"flash", 0, 1, 0x000FFF00u, 0.0f, 1, 0x805F5F8Fu},        // + 95.98
      {"flash high up", 0, 1, 0x000FFF00u, 0.5f, 1, 0x802F2F5Fu},  // + 47.99
      {"R AND 0xFFF00 not above 0x80000", 0, 1, 0x00080000u, 0.0f, 1, 0x80000030u},
      // (R >> 8) AND 0xFFF = 2091: + 96 x 2091 / 4096 = 49.008, one more
      // than 2090 would give.
      {"the flicker's low bit", 0, 1, 0x00082B00u, 0.0f, 1, 0x80313161u},
      {"paused", 0x100, 1, 0x000FFF00u, 0.0f, 0, 0x80000030u},
      {"no flash bit", 0, 2, 0x000FFF00u, 0.0f, 0, 0x80000030u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kContext, c.context_flags);
    WriteU32(kState, c.flash);
    WriteF32(kState + 20, c.height_factor);
    sce::SeedGuestRandom(SeedBefore(c.random));
    const test::GuestRandomCounter counter;
    Compute(0.5f, 100.0f);
    EXPECT_EQ(counter.Draws(), std::optional<std::uint32_t>(c.draws));
    EXPECT_EQ(ReadU32(kColours + 8), c.c2);
  }
}

TEST_F(DomeColours, StrongSunGlareBrightensTheUpperColours) {
  struct Case {
    float glare, threshold;
    std::uint32_t c3;  // 0x40 before
  };
  // p = glare - 0.5; q = 1 - cos(p x pi): 1 at glare 1.
  WriteF32(0x40DC0Cu, kPi);
  const Case cases[] = {
      {1.0f, 0.25f, 0x806060A0u},  // +96 on R, G and B
      {1.0f, 1.0f, 0x80000040u},   // q not above the threshold
      {0.5f, -1.0f, 0x80000040u},  // p = 0: q = 0 adds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    WriteF32(kState + 12, c.glare);
    WriteF32(0x40DC14u, c.threshold);
    Compute(0.5f, 100.0f);
    EXPECT_EQ(ReadU32(kColours + 12), c.c3);
    EXPECT_EQ(ReadU32(kColours + 20), 0x80000060u);  // C5 untouched
  }
}

}  // namespace
}  // namespace sky_colours_test
}  // namespace tavo::game
