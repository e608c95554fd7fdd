#include "world/sky/cloud_blob.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "gif_decoder.h"
#include "guest_math.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "vu0_math.h"
#include "world/sky/offscreen_target.h"

namespace tavo::game {
namespace cloud_blob_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using Tags = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kReference = 0x880000u;
constexpr std::uint32_t kMatrix = 0x4C9000u;
constexpr std::uint32_t kS = 0x70000000u;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// GS registers the packet writes.
enum : std::uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0_1 = 0x06, kTex0_2 = 0x07, kClamp1 = 0x08,
  kClamp2 = 0x09, kXyz3 = 0x0D, kTex1_2 = 0x15, kXyoffset1 = 0x18, kXyoffset2 = 0x19, kTexflush = 0x3F,
  kScissor1 = 0x40, kScissor2 = 0x41, kAlpha1 = 0x42, kAlpha2 = 0x43, kTest2 = 0x48, kFrame1 = 0x4C,
  kFrame2 = 0x4D, kZbuf2 = 0x4F,
};

constexpr std::uint64_t kBlobTex0 = 0x2007E80599B05F40u;

std::uint64_t Uv(std::uint32_t u, std::uint32_t v) { return u | std::uint64_t{v} << 16; }

using Decoded = test::GifTagsAndWrites;

// The blob texture's packet for a camera record. The corner table puts the
// four corners on the 64 x 64 target's edges ((-32, -32), (32, -32),
// (-32, 32), (32, 32)); the turn's bounds are far away unless a test sets
// them; the breathing's angle per frame is (pi / 2) / 256.
class CloudBlob : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteCameraRotationTables(0x4CF000u);
    WriteU32(0x4104C4u, kWork);
    const float corners[4][2] = {{-32.0f, -32.0f}, {32.0f, -32.0f}, {-32.0f, 32.0f}, {32.0f, 32.0f}};
    for (std::uint32_t i = 0; i < 4; ++i) SetCorner(i, corners[i][0], corners[i][1]);
    SetBounds(0x40DC40u, 1000.0f, 1.0f, -1000.0f, 1.0f);
    SetBounds(0x40DC50u, 1000.0f, 1.0f, -1000.0f, 1.0f);
    WriteF32(0x40DC60u, kHalfPi / 256.0f);
  }
  static Decoded Decode(std::uint32_t at, std::uint32_t end) {
    Decoded d = test::DecodeGifTagsAndWrites(ReadBytes(at, end - at));
    EXPECT_FALSE(d.truncated);
    return d;
  }
  static void SetCorner(std::uint32_t i, float x, float y) {
    WriteF32(0x2A1B28u + 8 * i, x);
    WriteF32(0x2A1B28u + 8 * i + 4, y);
  }
  static void SetBounds(std::uint32_t at, float upper, float upper_step, float lower, float lower_step) {
    WriteF32(at, upper);
    WriteF32(at + 4, upper_step);
    WriteF32(at + 8, lower);
    WriteF32(at + 12, lower_step);
  }
  static void SetAngles(float x, float y, float z) {
    WriteF32(kCamera + 16, x);
    WriteF32(kCamera + 20, y);
    WriteF32(kCamera + 24, z);
  }
  static void SetTime(std::uint32_t frame, float turn_rate) {
    WriteU32(kWork + 5728, frame);
    WriteF32(0x40DC3Cu, turn_rate);
  }
  static std::uint32_t Build() {
    // Packet memory and the scratchpad left dirty, as a frame finds them.
    for (std::uint32_t i = 0; i < 0x800; i += 4) WriteU32(kPackets + i, 0xABABABABu);
    for (std::uint32_t i = 0; i < 0x140; i += 4) WriteU32(kS + i, 0xCDCDCDCDu);
    return BuildCloudBlobTexture(kPackets, kCamera);
  }
  // dst := RotateMatrixZ(unit matrix, angle), the library's own rotation.
  static std::vector<std::uint32_t> RotationZ(float angle) {
    sce::MakeUnitMatrix(kMatrix);
    sce::RotateMatrixZ(kMatrix, kMatrix, angle);
    return Words(kMatrix, 16);
  }
  static std::vector<std::uint32_t> Words(std::uint32_t at, std::uint32_t n) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(ReadU32(at + 4 * i));
    return out;
  }
  // The parts the packet draws, as the RGBAQ written with each part's
  // blob image (PRIM 0x154 starts a part).
  static std::vector<std::uint64_t> PartColours(const Writes& writes) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i + 2 < writes.size(); ++i) {
      if (writes[i] == std::pair<std::uint32_t, std::uint64_t>{kPrim, 0x154}) {
        EXPECT_EQ(writes[i + 1].first, kTex0_1);
        EXPECT_EQ(writes[i + 2].first, kRgbaq);
        out.push_back(writes[i + 2].second);
      }
    }
    return out;
  }
  // The eight UVs of one part's erosion quads.
  static std::vector<std::uint64_t> ErosionUvs(const Writes& writes, std::size_t part) {
    std::vector<std::uint64_t> out;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i] != std::pair<std::uint32_t, std::uint64_t>{kPrim, 0x354} || seen++ != part) continue;
      for (std::size_t k = i + 3; k < writes.size() && out.size() < 8; k += 2) {
        EXPECT_EQ(writes[k].first, kUv);
        out.push_back(writes[k].second);
      }
    }
    return out;
  }
};

TEST_F(CloudBlob, ALevelCameraWritesTheWholePacketWithPartZeroOnly) {
  // Roll 0 and no turn: part 0 is not turned. Frame 0x2270: the breathing
  // uses s = 112, the scroll 0x270: c = int(sin(112 k) 240) = 152,
  // b = int(sin(256 k) 240) = 240, O = 1248, L = 448.
  SetAngles(0.0f, 0.3f, 0.0f);
  SetTime(0x2270, 0.0f);
  const std::uint32_t end = Build();
  ASSERT_EQ(end, kPackets + 1104);

  // The target set-up and the channel copy as their own writers make them.
  const std::uint32_t begin_end = BeginOffscreenTarget(kReference, 0x2800, 64, 64);
  const Decoded begin = Decode(kReference, begin_end);
  const std::uint32_t copy_end = CopyRedGreenToBlueAlpha(kReference, 0x2800, 0x2800, 64, 64);
  const Decoded copy = Decode(kReference, copy_end);

  const std::uint64_t c0 = 0x7E007E00, c1 = 0x7E008200, c2 = 0x82007E00, c3 = 0x82008200;
  Writes expected = begin.writes;
  test::Append(expected, Writes{{kClamp1, 0},
                          {kClamp2, 0},
                          {kAlpha1, 0x44},
                          {kFrame2, 0x10140},
                          {kZbuf2, 0x1310000A8},
                          {kTest2, 0x30000},
                          {kXyoffset2, 0x7E0000007E00},
                          {kScissor2, 0x3F0000003F0000},
                          {kTex1_2, 0x60},
                          {kAlpha2, 0x42},
                          {kPrim, 0x154},
                          {kTex0_1, kBlobTex0},
                          {kRgbaq, 0x80F0F0F0},
                          {kUv, 0x80008},
                          {kXyz3, c0},
                          {kUv, 0x803F8},
                          {kXyz3, c1},
                          {kUv, 0x3F80008},
                          {kXyz2, c2},
                          {kUv, 0x3F803F8},
                          {kXyz2, c3},
                          {kPrim, 0x354},
                          {kTex0_2, 0x0007E80599B05F80},
                          {kRgbaq, 0x80303030},
                          {kUv, Uv(4680, 3792)},
                          {kXyz3, c0},
                          {kUv, Uv(6008, 3792)},
                          {kXyz3, c1},
                          {kUv, Uv(4680, 5296)},
                          {kXyz2, c2},
                          {kUv, Uv(6008, 5296)},
                          {kXyz2, c3},
                          {kUv, Uv(3840, 3216)},
                          {kXyz3, c0},
                          {kUv, Uv(6848, 3216)},
                          {kXyz3, c1},
                          {kUv, Uv(3840, 5872)},
                          {kXyz2, c2},
                          {kUv, Uv(6848, 5872)},
                          {kXyz2, c3},
                          {kTexflush, 0},
                          {kXyoffset1, 0},
                          {kTex0_1, 0x2A8006800},
                          {kRgbaq, 0x4000},
                          {kUv, 0x80008},
                          {kXyz2, 0},
                          {kUv, 0x4080408},
                          {kXyz2, 0x4000400}});
  test::Append(expected, copy.writes);
  test::Append(expected, Writes{{kFrame1, 0xFF00000000010140},
                          {kScissor1, 0x3F0000003F0000},
                          {kTexflush, 0},
                          {kPrim, 6},
                          {kRgbaq, 0xFFFFFF},
                          {kXyz2, 0},
                          {kXyz2, 0x4000400}});
  const Decoded d = Decode(kPackets, end);
  EXPECT_EQ(d.writes, expected);

  Tags tags = begin.tags;
  test::Append(tags, Tags{{0x2400000000008001, 0x98},
                    {0x1000000000008008, 0xE},
                    {0xC400000000000001, 0x00005353D3D316F0},
                    {0x3400000000000001, 0x170},
                    {0x8400000000008002, 0x5353D3D3},
                    {0x108B400000000002, 0xE},
                    {0x6400000000000001, 0x535316}});
  test::Append(tags, copy.tags);
  test::Append(tags, Tags{{0x1000000000008003, 0xE}, {0x4400000000008001, 0x5510}});
  EXPECT_EQ(d.tags, tags);

  // What the scratchpad keeps: both TEX0 values, both colours zero-extended,
  // part 0's corners.
  EXPECT_EQ(ReadU64(kS + 0xD0), kBlobTex0);
  EXPECT_EQ(ReadU64(kS + 0xE0), kBlobTex0);
  EXPECT_EQ(ReadU64(kS + 0xD8), 0x80F0F0F0u);
  EXPECT_EQ(ReadU64(kS + 0xE8), 0x00B0B0B0u);
  const std::uint64_t corners[4] = {c0, c1, c2, c3};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU64(kS + 0xF0 + 8 * i), corners[i]) << i;
}

TEST_F(CloudBlob, ThePitchWeightCrossFadesThePartsAndDecidesWhichAreDrawn) {
  // u = (cos 2 pitch + 1) x 0.5; part 0 = lerp(u, 0x00B0B0B0, 0x80F0F0F0),
  // part 1 the reverse. At pi / 4, cos(pi / 2) is -4.37e-8: the FPU add
  // drops it against 1.0 (exponents 25 apart) and u is exactly 0.5, factor
  // 2048, both parts 0x40D0D0D0; an ordinary or VU sum gives 0.99999994,
  // factor 2047 and 0x3FCFCFCF for part 0.
  struct Case {
    float pitch;
    std::uint64_t colour0, colour1;
    std::uint32_t end;
  };
  const Case cases[] = {
      {0.0f, 0x80F0F0F0, 0x00B0B0B0, 1104},
      {kHalfPi, 0x00B0B0B0, 0x80F0F0F0, 1104},
      {-kHalfPi, 0x00B0B0B0, 0x80F0F0F0, 1104},
      {kHalfPi / 2, 0x40D0D0D0, 0x40D0D0D0, 1408},
      // cos 1.8 = -0.2272: u = 0.3864, factor 1582; 64 x 1582 / 4096 =
      // 24.7 and 128 x 1582 / 4096 = 49.4, the shift rounding down.
      {0.9f, 0x31C8C8C8, 0x4ED7D7D7, 1408},
      // cos 1 = 0.5403: factor 3154, 49.3 and 98.6.
      {0.5f, 0x62E1E1E1, 0x1DBEBEBE, 1408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    SetAngles(c.pitch, 0.0f, 0.0f);
    const std::uint32_t end = Build();
    EXPECT_EQ(end, kPackets + c.end);
    EXPECT_EQ(ReadU64(kS + 0xD8), c.colour0);
    EXPECT_EQ(ReadU64(kS + 0xE8), c.colour1);
    std::vector<std::uint64_t> drawn;
    if (c.colour0 > 0xFFFFFF) drawn.push_back(c.colour0);
    if (c.colour1 > 0xFFFFFF) drawn.push_back(c.colour1);
    const Writes writes = Decode(kPackets, end).writes;
    EXPECT_EQ(PartColours(writes), drawn);
    // Each part draws the blob image through its own TEX0 word.
    std::vector<std::uint64_t> tex0;
    for (std::size_t i = 0; i + 1 < writes.size(); ++i)
      if (writes[i] == std::pair<std::uint32_t, std::uint64_t>{kPrim, 0x154}) tex0.push_back(writes[i + 1].second);
    EXPECT_EQ(tex0, std::vector<std::uint64_t>(drawn.size(), kBlobTex0));
  }
}

TEST_F(CloudBlob, PartZeroTurnsAgainstTheRollPlusTheSlowTurnWrappedOnce) {
  // H = -roll + (frame AND 0x1FFF) x rate, then one step of the wrap:
  // above 3 take 6 off, below -3 add 5; still outside stays.
  SetBounds(0x40DC40u, 3.0f, 6.0f, -3.0f, 5.0f);
  struct Case {
    const char* name;
    float roll;
    std::uint32_t frame;
    float rate;
    float h;
  };
  const Case cases[] = {
      {"roll only", 0.5f, 0, 0.0f, -0.5f},
      {"the frame counter's low 13 bits", 0.0f, 0x12345, 1.0f / 1024.0f, 837.0f / 1024.0f},
      {"above", -4.0f, 0, 0.0f, -2.0f},
      {"far above", -10.0f, 0, 0.0f, 4.0f},
      {"at the upper bound", -3.0f, 0, 0.0f, 3.0f},
      {"below", 4.0f, 0, 0.0f, 1.0f},
      {"far below", 10.0f, 0, 0.0f, -5.0f},
      {"at the lower bound", 3.0f, 0, 0.0f, -3.0f},
      {"the turn is added before the wrap", -2.75f, 2, 0.25f, -2.75f},
      // 1 + 1.5 x 2^-24: the FPU add keeps one guard bit of the small
      // operand and the tie rounds to 1.0; an ordinary or VU sum gives
      // 1 + 2^-23.
      {"FPU sum", -1.0f, 3, 0x1p-25f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetAngles(0.0f, 0.0f, c.roll);
    SetTime(c.frame, c.rate);
    Build();
    EXPECT_EQ(Words(kS + 0x50, 16), RotationZ(c.h));
  }
}

TEST_F(CloudBlob, PartOneTurnsByWhereTheDownAxisPointsLessTheSlowTurn) {
  // Looking straight up or down only part 1 is drawn. With pitch pi/2 and
  // yaw t the down axis (0, -1, 0) turns to (-sin t, 0, -cos t), with
  // pitch -pi/2 to (sin t, 0, cos t); z is negated for a negative pitch:
  // the angles are atan2(-cos t, sin t) = t - pi/2 and atan2(-cos t,
  // -sin t) = -t - pi/2.
  struct Case {
    float pitch, yaw;
  };
  for (const Case& c : {Case{kHalfPi, 0.0f}, Case{-kHalfPi, 0.0f}, Case{kHalfPi, 0.6f}, Case{-kHalfPi, 0.6f}}) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw);
    SetAngles(c.pitch, c.yaw, 0.0f);
    SetTime(0, 0.0f);
    Build();
    const float x = ReadF32(kS), y = ReadF32(kS + 4), z = ReadF32(kS + 8);
    const float sign = c.pitch > 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(x, sign * std::sin(c.yaw), 1e-6);
    EXPECT_NEAR(y, 0.0f, 1e-6);
    EXPECT_NEAR(z, sign * std::cos(c.yaw), 1e-6);
    EXPECT_EQ(ReadF32(kS + 12), 1.0f);
    const float g = sce::GuestArcTangent2(c.pitch > 0 ? z : -z, -x);
    EXPECT_NEAR(g, -sign * c.yaw - kHalfPi, 1e-6);
    EXPECT_EQ(Words(kS + 0x10, 16), RotationZ(g));
  }

  // Straight up: the angle is exactly -pi/2. The slow turn is taken off it,
  // then the wrap: a turn of 7 x 2^-25 (1.75 units of the angle's last
  // place) makes -(pi/2 + 1 unit) in the FPU (its guard bit keeps 1.5
  // units and the tie rounds to even), -(pi/2 + 2 units) in an ordinary or
  // VU sum.
  struct TurnCase {
    const char* name;
    std::uint32_t frame;
    float rate, upper, upper_step, lower, lower_step;
    std::uint32_t g_bits;
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  const TurnCase turns[] = {
      {"FPU difference", 7, 0x1p-25f, 1000.0f, 1.0f, -1000.0f, 1.0f, 0xBFC90FDCu},
      {"below the lower bound", 0, 0.0f, 1000.0f, 1.0f, -1.5f, 2.0f, bits(-kHalfPi + 2.0f)},
      {"far below", 0, 0.0f, 1000.0f, 1.0f, -1.5f, 0.0625f, bits(-kHalfPi + 0.0625f)},
      {"above the upper bound", 0, 0.0f, -1.75f, 0.25f, -1000.0f, 1.0f, bits(-kHalfPi - 0.25f)},
      {"at the upper bound", 0, 0.0f, -kHalfPi, 3.0f, -1000.0f, 1.0f, bits(-kHalfPi)},
      {"at the lower bound", 0, 0.0f, 1000.0f, 1.0f, -kHalfPi, 2.0f, bits(-kHalfPi)},
      {"the turn before the wrap", 1, 0.25f, 1000.0f, 1.0f, -1.75f, 3.0f, bits(-kHalfPi - 0.25f + 3.0f)},
  };
  for (const TurnCase& t : turns) {
    SCOPED_TRACE(t.name);
    SetAngles(kHalfPi, 0.0f, 0.0f);
    SetTime(t.frame, t.rate);
    SetBounds(0x40DC50u, t.upper, t.upper_step, t.lower, t.lower_step);
    Build();
    EXPECT_EQ(Words(kS + 0x10, 16), RotationZ(std::bit_cast<float>(t.g_bits)));
  }
}

TEST_F(CloudBlob, CornersAreTheTurnedOffsetsAroundTheTargetCentreInTwelveFourFixedPoint) {
  // Part 0 turned by a quarter turn (roll -pi/2, exact in the rotation):
  // X = -cy + 2048, Y = cx + 2048.
  const float offsets[4][2] = {{3.0f, -5.0f}, {7.5f, 2.0f}, {-6.0f, 4.25f}, {1.0f, 9.0f}};
  for (std::uint32_t i = 0; i < 4; ++i) SetCorner(i, offsets[i][0], offsets[i][1]);
  SetAngles(0.0f, 0.0f, -kHalfPi);
  Build();
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto x = static_cast<std::uint32_t>((2048.0f - offsets[i][1]) * 16);
    const auto y = static_cast<std::uint32_t>((2048.0f + offsets[i][0]) * 16);
    EXPECT_EQ(ReadU32(kS + 0xF0 + 8 * i), x | y << 16) << i;
  }

  // Unturned, each coordinate keeps its own 16 bits: past 0xFFFF it wraps,
  // below 0 it is the two's complement, and a huge offset saturates.
  // -0.062591552734375 + 2048 (the VU family's sum) is 2047.9373779 and
  // truncates to 32766; the FPU's aligned add would give 2047.9375, 32767.
  struct Case {
    float cx, cy;
    std::uint32_t word;
  };
  const Case cases[] = {
      {4000.0f, -3000.0f, 0xC4807A00u},
      {1e30f, -1e30f, 0x0000FFFFu},
      {-0.062591552734375f, 0.0f, 0x8000u << 16 | 32766u},
  };
  SetAngles(0.0f, 0.0f, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    SetCorner(1, c.cx, c.cy);
    Build();
    EXPECT_EQ(ReadU32(kS + 0xF8), c.word);
  }

  // Straight up, part 1's corners go to their own slots from its rotation
  // (-pi/2: X = cy + 2048, Y = -cx + 2048), and the packet draws them.
  for (std::uint32_t i = 0; i < 4; ++i) SetCorner(i, offsets[i][0], offsets[i][1]);
  SetAngles(kHalfPi, 0.0f, 0.0f);
  const std::uint32_t end = Build();
  std::vector<std::uint64_t> corners;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto x = static_cast<std::uint32_t>((2048.0f + offsets[i][1]) * 16);
    const auto y = static_cast<std::uint32_t>((2048.0f - offsets[i][0]) * 16);
    EXPECT_EQ(ReadU32(kS + 0x110 + 8 * i), x | y << 16) << i;
    corners.push_back(x | y << 16);
  }
  std::vector<std::uint64_t> drawn;
  bool part = false;
  for (const auto& [reg, value] : Decode(kPackets, end).writes) {
    part = part || (reg == kPrim && value == 0x154);
    if (part && (reg == kXyz2 || reg == kXyz3)) drawn.push_back(value & 0xFFFFFFFF);
  }
  // The blob image's quad, then the two erosion quads, then the green copy.
  ASSERT_GE(drawn.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(drawn[k], corners[k % 4]) << k;
}

TEST_F(CloudBlob, TheErosionWindowsScrollAndBreatheWithTheFrameCounter) {
  // k = (pi/2) / 256. Frame 0: c = 0, b = int(sin(144 k) 240) = 185.
  // Frame 0x1FF: c = int(sin(511 k) 240) = 1, b = int(sin(655 k) 240) =
  // -184 (toward zero), O = 1022, L = 2044. Frame 0x2270 as above.
  struct Case {
    std::uint32_t frame;
    std::uint64_t uv[8];
  };
  const Case cases[] = {
      {0,
       {Uv(3584, 3399), Uv(4608, 3399), Uv(3584, 4793), Uv(4608, 4793), Uv(2702, 3072), Uv(5490, 3072),
        Uv(2702, 5120), Uv(5490, 5120)}},
      {0x1FF,
       {Uv(4605, 5812), Uv(5631, 5812), Uv(4605, 6468), Uv(5631, 6468), Uv(4462, 5114), Uv(5774, 5114),
        Uv(4462, 7166), Uv(5774, 7166)}},
      {0x2270,
       {Uv(4680, 3792), Uv(6008, 3792), Uv(4680, 5296), Uv(6008, 5296), Uv(3840, 3216), Uv(6848, 3216),
        Uv(3840, 5872), Uv(6848, 5872)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    SetTime(c.frame, 0.0f);
    // Both parts (pitch pi/4) use the same windows.
    SetAngles(kHalfPi / 2, 0.0f, 0.0f);
    const Writes writes = Decode(kPackets, Build()).writes;
    const std::vector<std::uint64_t> expected(std::begin(c.uv), std::end(c.uv));
    EXPECT_EQ(ErosionUvs(writes, 0), expected);
    EXPECT_EQ(ErosionUvs(writes, 1), expected);
  }
}

TEST_F(CloudBlob, TheErosionKeepsThePartsAlphaInGreyThirtyHex) {
  // The erosion colour keeps each part's alpha and sets grey 0x30, whatever
  // bits the part's RGB had (0x40D0D0D0 at pitch pi/4; 0x31C8C8C8 and
  // 0x4ED7D7D7 at 0.9).
  struct Case {
    float pitch;
    std::vector<std::uint64_t> erosion;
  };
  for (const Case& c : {Case{kHalfPi / 2, {0x40303030, 0x40303030}}, Case{0.9f, {0x31303030, 0x4E303030}}}) {
    SCOPED_TRACE(c.pitch);
    SetAngles(c.pitch, 0.0f, 0.0f);
    const Writes writes = Decode(kPackets, Build()).writes;
    std::vector<std::uint64_t> erosion;
    for (std::size_t i = 0; i + 2 < writes.size(); ++i)
      if (writes[i] == std::pair<std::uint32_t, std::uint64_t>{kPrim, 0x354}) erosion.push_back(writes[i + 2].second);
    EXPECT_EQ(erosion, c.erosion);
  }
}

}  // namespace
}  // namespace cloud_blob_test
}  // namespace tavo::game
