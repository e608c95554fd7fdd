#include "framework/maths.h"
#include "reference_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "guest_math.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "translated_registry.h"
#include "vu0_math.h"

namespace tavo::game {
namespace maths_test {
namespace {

constexpr std::uint32_t kReentRecord = 0x50000;
constexpr std::uint32_t kA = 0x100000, kB = 0x100040, kC = 0x100080, kOut = 0x1000C0;  // vectors and matrices
constexpr std::uint32_t kCamera = 0x101000, kLookAt = 0x101400;
constexpr float kPi = 3.14159265f;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Double-precision references: matrices of four columns, element 4c + r.
using ::tavo::test::reference::Mat;
using ::tavo::test::reference::Identity;
using ::tavo::test::reference::Mul;
using ::tavo::test::reference::RotX;
using ::tavo::test::reference::RotY;
using ::tavo::test::reference::RotZ;
// R(angles): Z first, then X, then Y.
Mat R(double x, double y, double z) { return Mul(RotY(y), Mul(RotX(x), RotZ(z))); }
std::array<double, 4> Apply(const Mat& m, std::array<double, 4> v) {
  std::array<double, 4> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += m[4 * c + r] * v[c];
  return out;
}

class Maths : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteGuestMathTables(kReentRecord);
    test::WriteFittedVu0SineCoefficients();
    // Angles are wrapped into [-pi, pi] by whole turns on every axis.
    for (std::uint32_t axis = 0; axis < 3; ++axis) SetWrap(axis, kPi, 2 * kPi, -kPi, 2 * kPi);
  }
  void TearDown() override {
    // Every scratch frame was given back.
    EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
    GuestMemoryFixture::TearDown();
  }
  static void SetWrap(std::uint32_t axis, float upper, float upper_step, float lower, float lower_step) {
    const std::uint32_t k = 0x40DA14u + 16 * axis;
    WriteF32(k, upper);
    WriteF32(k + 4, upper_step);
    WriteF32(k + 8, lower);
    WriteF32(k + 12, lower_step);
  }
  static void PutV(std::uint32_t a, float x, float y, float z, float w = 1.0f) {
    WriteF32(a, x);
    WriteF32(a + 4, y);
    WriteF32(a + 8, z);
    WriteF32(a + 12, w);
  }
  static std::array<float, 4> GetV(std::uint32_t a) { return {ReadF32(a), ReadF32(a + 4), ReadF32(a + 8), ReadF32(a + 12)}; }
  static void PutM(std::uint32_t a, const Mat& m) {
    for (int i = 0; i < 16; ++i) WriteF32(a + 4 * i, static_cast<float>(m[i]));
  }
  static void ExpectMatrixNear(std::uint32_t a, const Mat& want, double tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ReadF32(a + 4 * i), want[i], tolerance) << "element " << i;
  }
};

TEST_F(Maths, RandomTableIsReadInTurnWithAnUnwrappedIndex) {
  for (std::uint32_t i = 0; i < 512; ++i) WriteF32(0x411998u + 4 * i, static_cast<float>(i));
  WriteU32(0x411780u, 0);
  for (std::uint32_t call = 0; call < 600; ++call) ASSERT_EQ(RandomTableFloat(), static_cast<float>(call % 512));
  EXPECT_EQ(ReadU32(0x411780u), 600u);
  SetRandomTableIndex(515);
  EXPECT_EQ(ReadU32(0x411780u), 3u);
  EXPECT_EQ(RandomTableFloat(), 3.0f);
}

TEST_F(Maths, LengthsUseTheFpuRules) {
  // 3944^2 + 0.75^2: the FPU add aligns 0.5625 to 0.5 and the exact tie
  // 15555136.5 rounds to even, so the root is 3944 exactly; plain single
  // precision would round the sum up and give 0x45768001.
  PutV(kA, 3944.0f, 0.75f, 0.0f);
  EXPECT_EQ(Bits(VectorLength(kA)), 0x45768000u);
  PutV(kA, 3944.0f, 123.0f, 0.75f);
  EXPECT_EQ(Bits(LengthXZ(kA)), 0x45768000u);
  PutV(kA, 3.0f, 123.0f, 4.0f);
  EXPECT_EQ(LengthXZ(kA), 5.0f);
  // 1000 - 0.7: the aligned subtraction drops 0.7's low nine bits
  // (0x3F333333 -> 0x3F333200), giving 999.30002 (0x4479D334) where plain
  // single precision gives 0x4479D333.
  PutV(kA, 1000.0f, 5.0f, -2.0f);
  PutV(kB, 0.7f, 5.0f, -2.0f);
  EXPECT_EQ(Bits(Distance3(kA, kB)), 0x4479D334u);
  EXPECT_EQ(Bits(Distance3(kB, kA)), 0x4479D334u);
  PutV(kA, 3.0f, 4.0f, 12.0f);
  EXPECT_EQ(VectorLength(kA), 13.0f);
  // The same tie in the outer add: (x^2 + y^2) + z^2 with 0.75 in z.
  PutV(kA, 3944.0f, 0.0f, 0.75f);
  EXPECT_EQ(Bits(VectorLength(kA)), 0x45768000u);
  // Distance3's two adds, each with the tie: dy and then dz of 0.75.
  PutV(kA, 3944.0f, 0.5f, -2.0f);
  PutV(kB, 0.0f, -0.25f, -2.0f);
  EXPECT_EQ(Bits(Distance3(kA, kB)), 0x45768000u);
  PutV(kA, 3944.0f, 5.0f, 0.5f);
  PutV(kB, 0.0f, 5.0f, -0.25f);
  EXPECT_EQ(Bits(Distance3(kA, kB)), 0x45768000u);
  // 2^24 + 1.25 x 1: the product 1.25 is aligned to 1.0 and the tie rounds
  // to even, where plain single precision gives 16777218.
  EXPECT_EQ(FpuMadd(16777216.0f, 1.25f, 1.0f), 16777216.0f);
}

TEST_F(Maths, ProjectionMatrixSubtractsWithTheFpuRulesAndDividesPlainly) {
  // far 2^25, near 1.75: the FPU drops 1.75 entirely (exponents 25 apart),
  // so far - near and far + near are both 2^25 and element 10 is exactly 1.
  MakeProjectionMatrix(kOut, 640.0f, 448.0f, 512.0f, 1.75f, 33554432.0f);
  const std::uint32_t want[16] = {0x3FCCCCCD, 0, 0, 0,          0, 0x40124925, 0, 0,
                                  0,          0, Bits(1.0f), Bits(1.0f), 0, 0, Bits(-3.5f), 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kOut + 4 * i), want[i]) << "element " << i;
  // Near equal to far: the plain divisions by zero give infinities.
  MakeProjectionMatrix(kOut, 640.0f, 448.0f, 512.0f, 100.0f, 100.0f);
  EXPECT_EQ(ReadF32(kOut + 40), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ReadF32(kOut + 56), -std::numeric_limits<float>::infinity());
  // A sensible frustum maps the near plane to -1 and the far plane to +1.
  MakeProjectionMatrix(kOut, 640.0f, 480.0f, 512.0f, 1.0f, 1000.0f);
  for (const auto& [z, ndc] : {std::pair{1.0, -1.0}, std::pair{1000.0, 1.0}}) {
    const double zc = ReadF32(kOut + 40) * z + ReadF32(kOut + 56), wc = ReadF32(kOut + 44) * z;
    EXPECT_NEAR(zc / wc, ndc, 1e-5);
  }
}

TEST_F(Maths, TriangleNormalUsesTheVuRules) {
  // VU0 adds 2^24 and 1.25 without the FPU's alignment: t.x = 16777218, so
  // q = 1/16777218 (0x337FFFFE) and the normal's w, 4.25 q, is 0x3487FFFF
  // (the FPU rules would give 2^24 and 0x34880000).
  PutV(kA, 16777216.0f, 0.0f, 0.0f, 3.0f);
  PutV(kB, -1.25f, 0.0f, 0.0f, -1.25f);
  PutV(kC, -1.25f, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(Bits(TriangleUnitNormal(kOut, kA, kB, kC)), 0x3487FFFFu);
  EXPECT_EQ(GetV(kOut), (std::array<float, 4>{0.0f, 1.0f, 0.0f, FromBits(0x3487FFFF)}));
  // Collinear points: the length is 0, q the largest float, the normal 0.
  PutV(kA, 1.0f, 1.0f, 1.0f, 2.0f);
  PutV(kB, 2.0f, 2.0f, 2.0f, 2.0f);
  PutV(kC, 3.0f, 3.0f, 3.0f, 5.0f);
  EXPECT_EQ(TriangleUnitNormal(kOut, kA, kB, kC), 0.0f);
  EXPECT_EQ(GetV(kOut), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
}

// The length's sums of squares are VU too. p1 = 0, t = p0 = (1, 0, 0, 3) and
// u = p2 = (0, b, c), so n = (0, c, -b) and len = sqrt((0 + c^2) + b^2): the
// second sum adds the squares. With t = (0, 0, 1, 3) and u = (b, c, 0),
// n = (c, -b, 0) and len = sqrt((c^2 + b^2) + 0): the first sum adds them.
TEST_F(Maths, TriangleNormalSumsTheSquaresUnderTheVuRules) {
  struct Case {
    const char* name;
    float b, c;
    std::array<std::uint32_t, 4> out;  // x, y, z, w
  } cases[] = {
      // c^2 and b^2 seven exponents apart: the FPU add would drop low bits of
      // b^2 (0x3F78C2C4, 0xBE71CBA9, 0x40171F49).
      {"unaligned squares", 0.3f, 1.2345678f, {0, 0x3F78C2C3, 0xBE71CBA7, 0x40171F48}},
      // Squares beyond the largest float: the VU sum saturates (plain
      // arithmetic would reach infinity and give a zero normal).
      {"overflowing squares", 1e19f, 2e19f, {0, 0x3F8AC724, 0xBF0AC724, 0x20400002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutV(kA, 1.0f, 0.0f, 0.0f, 3.0f);
    PutV(kB, 0.0f, 0.0f, 0.0f, 0.0f);
    PutV(kC, 0.0f, c.b, c.c, 0.0f);
    EXPECT_EQ(Bits(TriangleUnitNormal(kOut, kA, kB, kC)), c.out[3]);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(kOut + 4 * i), c.out[i]) << i;
    // The same squares added by the first sum: the normal's components move
    // up one place.
    PutV(kA, 0.0f, 0.0f, 1.0f, 3.0f);
    PutV(kC, c.b, c.c, 0.0f, 0.0f);
    EXPECT_EQ(Bits(TriangleUnitNormal(kOut, kA, kB, kC)), c.out[3]);
    EXPECT_EQ(ReadU32(kOut), c.out[1]);
    EXPECT_EQ(ReadU32(kOut + 4), c.out[2]);
    EXPECT_EQ(ReadU32(kOut + 8), 0u);
    EXPECT_EQ(ReadU32(kOut + 12), c.out[3]);
  }
}

TEST_F(Maths, RotationTurnsAboutZThenXThenY) {
  const Mat src = {1, 2, 3, 0, -1, 0.5, 2, 0, 0.25, -3, 1, 0, 10, 20, 30, 1};
  PutM(kA, src);
  PutV(kB, 0.4f, -1.1f, 2.5f, 0.0f);
  RotateMatrixZXY(kOut, kA, kB);
  ExpectMatrixNear(kOut, Mul(R(0.4, -1.1, 2.5), src), 1e-4);
  // In place, with angles beyond a half turn that are wrapped by whole turns.
  PutV(kB, 0.4f + 2 * kPi, -1.1f - 4 * kPi, 2.5f, 0.0f);
  RotateMatrixZXY(kA, kA, kB);
  ExpectMatrixNear(kA, Mul(R(0.4, -1.1, 2.5), src), 1e-3);
}

TEST_F(Maths, AnglesAreWrappedByTheirOwnBoundsAndSteps) {
  // Each axis has bounds and steps of its own (x at 0x40DA14, y at 0x40DA24,
  // z at 0x40DA34): every given angle below wraps to a different value under
  // another axis's constants.
  SetWrap(0, 1.0f, 0.5f, -1.0f, 0.25f);
  SetWrap(1, 0.5f, 0.25f, -2.0f, 1.0f);
  SetWrap(2, 2.0f, 1.0f, -0.5f, 0.375f);
  struct Case {
    float x, y, z;        // given
    float wx, wy, wz;     // after wrapping
  };
  for (const Case c : {Case{2.25f, -1.75f, 3.0f, 0.75f, -1.75f, 2.0f}, Case{-1.0f, 0.5f, -1.0f, -1.0f, 0.5f, -0.25f},
                       Case{-1.5f, 1.25f, 0.0f, -1.0f, 0.5f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    PutV(kB, c.x, c.y, c.z, 0.0f);
    sce::MakeUnitMatrix(kA);
    RotateMatrixZXY(kOut, kA, kB);
    sce::MakeUnitMatrix(kC);
    sce::RotateMatrixZ(kC, kC, c.wz);
    sce::RotateMatrixX(kC, kC, c.wx);
    sce::RotateMatrixY(kC, kC, c.wy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kOut + 4 * i), ReadU32(kC + 4 * i)) << i;
  }
}

TEST_F(Maths, AnAngleTheStepCannotMoveIsLeftAsItIs) {
  // FLT_MAX - 2 pi is FLT_MAX again under the FPU rules: the loop would
  // never end. The angle stays, and the report is made once.
  PutV(kB, FromBits(0x7F7FFFFF), 0.0f, 0.0f, 0.0f);
  sce::MakeUnitMatrix(kA);
  RotateMatrixZXY(kOut, kA, kB);
  RotateMatrixZXY(kOut, kA, kB);
  EXPECT_EQ(test::CountLogLinesEver("RotateMatrixZXY: angle"), 1);
  // The same below the lower bound: -FLT_MAX + 2 pi is -FLT_MAX again.
  PutV(kB, 0.0f, FromBits(0xFF7FFFFF), 0.0f, 0.0f);
  RotateMatrixZXY(kOut, kA, kB);
  EXPECT_EQ(test::CountLogLinesEver("RotateMatrixZXY: angle"), 1);
  // A NaN compares false both ways and is not wrapped at all.
  PutV(kB, std::nanf(""), 0.0f, 0.0f, 0.0f);
  RotateMatrixZXY(kOut, kA, kB);
  EXPECT_EQ(test::CountLogLinesEver("RotateMatrixZXY: angle"), 1);
}

TEST_F(Maths, AnglesComeBackFromRotationMatrices) {
  struct Case {
    float x, y, z;
  };
  for (const Case c : {Case{0.3f, -0.7f, 1.1f}, Case{-0.4f, 0.2f, -1.2f}, Case{1.2f, 1.4f, 0.05f}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    PutV(kB, c.x, c.y, c.z, 0.0f);
    sce::MakeUnitMatrix(kA);
    RotateMatrixZXY(kA, kA, kB);
    PutV(kOut, 9.0f, 9.0f, 9.0f, 7.0f);
    MatrixToAngles(kOut, kA);
    const auto out = GetV(kOut);
    EXPECT_NEAR(out[0], c.x, 2e-4);
    EXPECT_NEAR(out[1], c.y, 2e-4);
    EXPECT_NEAR(out[2], c.z, 2e-4);
    EXPECT_EQ(out[3], 7.0f);  // w is not written
  }

  // A half turn about z: element 1 is exactly 0, which is not below 0, so
  // the roll stays positive (arccos(-1), not its negation).
  PutM(kA, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  MatrixToAngles(kOut, kA);
  EXPECT_NEAR(ReadF32(kOut + 8), kPi, 1e-3);
}

TEST_F(Maths, ComposedAnglesGiveTheProductOfTheRotations) {
  struct Case {
    float a[3], b[3];
  };
  // The second composes to a negative roll.
  for (const Case& c : {Case{{0.2f, 0.5f, -0.3f}, {0.4f, -0.1f, 0.6f}}, Case{{0.1f, 0.2f, -0.9f}, {0.05f, -0.1f, -0.4f}}}) {
    PutV(kA, c.a[0], c.a[1], c.a[2], 4.0f);
    PutV(kB, c.b[0], c.b[1], c.b[2], 0.0f);
    PutV(kOut, 0.0f, 0.0f, 0.0f, 7.0f);
    ComposeRotationAngles(kOut, kA, kB);
    const auto out = GetV(kOut);
    EXPECT_EQ(out[3], 7.0f);
    const Mat want = Mul(R(c.a[0], c.a[1], c.a[2]), R(c.b[0], c.b[1], c.b[2]));
    const Mat got = R(out[0], out[1], out[2]);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 3e-4) << i;
  }

  // A second rotation about one axis alone is composed, not taken for zero;
  // about x alone the composed matrix's element 1 is exactly 0, and the roll
  // is left positive.
  PutV(kA, 0.0f, 0.0f, 0.0f, 4.0f);
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(testing::Message() << "axis " << axis);
    PutV(kB, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteF32(kB + 4 * axis, 0.5f);
    PutV(kOut, 9.0f, 9.0f, 9.0f, 7.0f);
    ComposeRotationAngles(kOut, kA, kB);
    EXPECT_EQ(ReadF32(kOut + 12), 7.0f);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(ReadF32(kOut + 4 * i), i == axis ? 0.5 : 0.0, 3e-4) << i;
    if (axis == 0) {
      EXPECT_FALSE(std::signbit(ReadF32(kOut + 8)));
    }
  }

  // A zero second rotation copies the first whole, w included, whatever the
  // signs of its zeros.
  PutV(kA, 0.2f, 0.5f, -0.3f, 4.0f);
  for (const float zero : {0.0f, -0.0f}) {
    PutV(kB, zero, zero, zero, 5.0f);
    PutV(kOut, 1.0f, 1.0f, 1.0f, 1.0f);
    WriteU32(kOut + 16, 0xA5A5A5A5u);  // the copy is 16 bytes: what follows stays
    ComposeRotationAngles(kOut, kA, kB);
    EXPECT_EQ(GetV(kOut), GetV(kA));
    EXPECT_EQ(ReadU32(kOut + 16), 0xA5A5A5A5u);
  }
}

TEST_F(Maths, VectorsAreTurnedAndAnglesFoundFromPoints) {
  const double ax = 0.3, ay = -0.8, az = 0.5;
  PutV(kA, static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(az), 0.0f);
  PutV(kB, 1.0f, 2.0f, 3.0f, 1.0f);
  PutV(kC, 10.0f, -5.0f, 7.0f, 0.0f);
  const auto turned = Apply(R(ax, ay, az), {1, 2, 3, 1});
  RotateVectorByAngles(kOut, kA, kB);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(ReadF32(kOut + 4 * i), turned[i], 1e-4) << i;
  AddRotatedOffset(kOut, kC, kA, kB);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ReadF32(kOut + 4 * i), turned[i] + ReadF32(kC + 4 * i), 1e-4) << i;
  EXPECT_NEAR(ReadF32(kOut + 12), 1.0, 1e-6);

  // Direction (3, 4, 12): pitched up by atan2(4, |xz|), turned by atan2(3, 12).
  PutV(kB, 3.0f, 4.0f, 12.0f, 0.0f);
  PutV(kOut, 0.0f, 0.0f, 6.0f, 6.0f);
  VectorToAngles(kOut, kB);
  EXPECT_NEAR(ReadF32(kOut), -std::atan2(4.0, std::hypot(3.0, 12.0)), 1e-6);
  EXPECT_NEAR(ReadF32(kOut + 4), std::atan2(3.0, 12.0), 1e-6);
  EXPECT_EQ(ReadF32(kOut + 8), 6.0f);
}

TEST_F(Maths, FramesThroughPointsAndAxes) {
  // A frame through a and the b-c axis: yaw and pitch of a seen from the
  // axis's middle, then the roll that lays the axis along x.
  const std::array<double, 3> a = {4, 3, 9}, b = {-1, 0.5, 2}, c = {2, -0.5, 0};
  PutV(kA, 4, 3, 9);
  PutV(kB, -1, 0.5f, 2);
  PutV(kC, 2, -0.5f, 0);
  guest::GuestMemory::Instance().Fill(kOut - 16, 0xFF, 48);  // w is cleared, nothing around it
  AnglesFromMidpointAndAxis(kOut, kA, kB, kC);
  for (std::uint32_t at : {kOut - 16, kOut - 8, kOut + 16, kOut + 24}) EXPECT_EQ(ReadU64(at), ~0ull) << at - kOut;
  std::array<double, 3> v;
  for (int i = 0; i < 3; ++i) v[i] = a[i] - (b[i] + c[i]) / 2;
  const double yaw = std::atan2(v[0], v[2]);
  const double pitch = std::asin(-v[1] / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  const auto w = Apply(Mul(RotX(-pitch), RotY(-yaw)), {c[0] - b[0], c[1] - b[1], c[2] - b[2], 0});
  EXPECT_NEAR(ReadF32(kOut), pitch, 2e-4);
  EXPECT_NEAR(ReadF32(kOut + 4), yaw, 2e-4);
  EXPECT_NEAR(ReadF32(kOut + 8), -std::atan2(-w[1], w[0]), 2e-4);
  EXPECT_EQ(ReadF32(kOut + 12), 0.0f);

  // a on the axis's middle: the pitch's -0 / 0 is an FPU division, which
  // gives the largest negative float (plain arithmetic: not a number).
  PutV(kA, 0.5f, 0.0f, 1.0f);
  AnglesFromMidpointAndAxis(kOut, kA, kB, kC);
  EXPECT_EQ(Bits(ReadF32(kOut)), Bits(sce::GuestArcSine(FromBits(0xFF7FFFFF))));
  PutV(kA, 4, 3, 9);

  // Pitch and bank of a - b in the frame turned by yaw.
  const double yaw2 = 0.6;
  const auto d = Apply(RotY(-yaw2), {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0});
  EXPECT_NEAR(PitchInYawFrame(static_cast<float>(yaw2), kA, kB), std::atan2(-d[1], d[2]), 2e-4);
  EXPECT_NEAR(BankInYawFrame(static_cast<float>(yaw2), kA, kB), std::atan2(-d[1], -d[0]), 2e-4);
}

TEST_F(Maths, LookAtAimsTheCameraAndShiftsItByTheScreenOffsets) {
  // Every field of the 48 bytes is set: eye and target (0, 0, 0, 1), the
  // projection distance 512, roll and offsets 0.
  guest::GuestMemory::Instance().Fill(kLookAt, 0xFF, 48);
  InitLookAtParams(kLookAt);
  EXPECT_EQ(GetV(kLookAt), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(GetV(kLookAt + 16), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(ReadF32(kLookAt + 32), 512.0f);
  for (std::uint32_t offset : {36u, 40u, 44u}) EXPECT_EQ(ReadU32(kLookAt + offset), 0u) << offset;

  // From straight above, the guest library's atan2(-10, 0) and atan2(0, 0).
  PutV(kLookAt, 0, 10, 0);
  WriteF32(kCamera + 28, 3.0f);
  CameraLookAt(kCamera, kLookAt);
  EXPECT_EQ(ReadF32(kCamera + 16), -sce::GuestArcTangent2(-10.0f, 0.0f));
  EXPECT_EQ(ReadF32(kCamera + 20), sce::GuestArcTangent2(0.0f, 0.0f));
  EXPECT_EQ(ReadF32(kCamera + 28), 3.0f);
  EXPECT_EQ(GetV(kCamera), (std::array<float, 4>{0, 10, 0, 1}));

  // Eye behind and above the target, rolled, pushed 10 units left and 5 up on
  // the screen (scaled by the distance over the projection distance).
  PutV(kLookAt, 30, 100, -500);
  PutV(kLookAt + 16, 30, 0, 0);
  WriteF32(kLookAt + 32, 256.0f);
  WriteF32(kLookAt + 36, 0.25f);
  WriteF32(kLookAt + 40, 10.0f);
  WriteF32(kLookAt + 44, 5.0f);
  CameraLookAt(kCamera, kLookAt);
  const double pitch = -std::atan2(-100.0, 500.0);
  EXPECT_NEAR(ReadF32(kCamera + 16), pitch, 1e-6);
  EXPECT_NEAR(ReadF32(kCamera + 20), 0.0, 1e-7);
  EXPECT_EQ(ReadF32(kCamera + 24), 0.25f);
  EXPECT_EQ(ReadF32(kCamera + 360), 256.0f);
  const double g = std::sqrt(100.0 * 100 + 500.0 * 500) / 256;
  const auto moved = Apply(Mul(Mul(Identity(), R(pitch, 0, 0.25)), Identity()), {-10 * g, -5 * g, 0, 0});
  const std::array<double, 3> eye = {30, 100, -500};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ReadF32(kCamera + 4 * i), eye[i] + moved[i], 2e-3) << i;
  EXPECT_EQ(ReadF32(kCamera + 12), 1.0f);  // a point moved by a rigid matrix

  // One offset alone is enough to move the eye.
  for (const auto& [dx_screen, dy_screen] : {std::pair{0.0f, 5.0f}, std::pair{10.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << dx_screen << " " << dy_screen);
    WriteF32(kLookAt + 40, dx_screen);
    WriteF32(kLookAt + 44, dy_screen);
    CameraLookAt(kCamera, kLookAt);
    double moved_by = 0;
    for (int i = 0; i < 3; ++i) moved_by += std::fabs(ReadF32(kCamera + 4 * i) - eye[i]);
    EXPECT_GT(moved_by, 5.0);
  }
}

// The aiming angles take the direction's differences and its horizontal
// length under the VU rules: each case's inputs give a different float under
// the FPU rules (operand alignment) or in plain arithmetic (overflow to
// infinity), and that float changes the angle.
TEST_F(Maths, AimingAnglesUseTheVuRules) {
  struct Case {
    const char* name;
    std::array<float, 3> eye, target;
    std::uint32_t d_x, h;        // VU target.x - eye.x and horizontal length
    std::uint32_t other_d_x, other_h;  // the same under the other family
  } cases[] = {
      // 3944^2 + 0.75^2: the FPU add drops 0.5625's low bits and gives 3944.
      {"unaligned squares", {0, 0, 0}, {3944.0f, 1000.0f, 0.75f}, 0x45768000, 0x45768001, 0x45768000, 0x45768000},
      // 1000 - 0.7: the FPU subtraction gives 0x4479D334.
      {"unaligned difference", {0.7f, 0, 0}, {1000.0f, 1.0f, 1000.0f}, 0x4479D333, 0, 0x4479D334, 0},
      // 2e19^2 saturates to the largest float (plain arithmetic: infinity,
      // and a pitch of 0).
      {"overflowing squares", {0, 0, 0}, {2e19f, 1e19f, 1e19f}, Bits(2e19f), 0x5F7FFFFF, Bits(2e19f), 0x7F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float dy = c.target[1] - c.eye[1], dz = c.target[2] - c.eye[2];
    float h = FromBits(c.h), other_h = FromBits(c.other_h);
    if (c.h == 0) h = other_h = std::sqrt(FromBits(c.d_x) * FromBits(c.d_x) + dz * dz);
    const float pitch = -sce::GuestArcTangent2(dy, h), yaw = sce::GuestArcTangent2(FromBits(c.d_x), dz);
    // The case tells the families apart.
    ASSERT_TRUE(pitch != -sce::GuestArcTangent2(dy, other_h) ||
                yaw != sce::GuestArcTangent2(FromBits(c.other_d_x), dz));

    PutV(kB, c.target[0], c.target[1], c.target[2], 0.0f);
    PutV(kOut, 0.0f, 0.0f, 6.0f, 6.0f);
    if (c.eye[0] == 0.0f) {
      VectorToAngles(kOut, kB);
      EXPECT_EQ(Bits(ReadF32(kOut)), Bits(pitch));
      EXPECT_EQ(Bits(ReadF32(kOut + 4)), Bits(yaw));
      EXPECT_EQ(ReadF32(kOut + 8), 6.0f);
    }
    InitLookAtParams(kLookAt);
    PutV(kLookAt, c.eye[0], c.eye[1], c.eye[2]);
    PutV(kLookAt + 16, c.target[0], c.target[1], c.target[2]);
    CameraLookAt(kCamera, kLookAt);
    EXPECT_EQ(Bits(ReadF32(kCamera + 16)), Bits(pitch));
    EXPECT_EQ(Bits(ReadF32(kCamera + 20)), Bits(yaw));
  }
}

TEST_F(Maths, CameraMatricesProjectTheWorldOntoTheScreen) {
  sce::MakeUnitMatrix(kCamera + 96);
  PutV(kCamera, 0, 0, -100);
  PutV(kCamera + 16, 0, 0, 0, 0);
  WriteF32(kCamera + 352, 640.0f);
  WriteF32(kCamera + 356, 448.0f);
  WriteF32(kCamera + 360, 512.0f);
  WriteF32(kCamera + 364, 1.0f);
  WriteF32(kCamera + 368, 1000.0f);
  WriteF32(0x40DA10u, 1000.0f);  // the screen's far plane lies at 2000
  WriteF32(kCamera + 376, 2048.0f);
  WriteF32(kCamera + 380, 2048.0f);
  WriteF32(kCamera + 400, 1.0f);
  WriteF32(kCamera + 404, 65535.0f);
  WriteWords(kCamera + 392, {0, 640u | 448u << 16});  // x 0, y 0, 640 x 448
  WriteU32(kCamera + 408, 1);
  ComputeCameraMatrices(kCamera);
  EXPECT_EQ(ReadF32(kCamera + 384), 1.0f);
  EXPECT_EQ(ReadF32(kCamera + 388), 1.0f);
  EXPECT_EQ(ReadU64(kCamera + 416), 0x01BF0000027F0000ull);
  EXPECT_EQ(ReadU64(kCamera + 432), 0x01BF0000027F0000ull);

  // A world point 100 in front of the camera and 10 to the side lands
  // 512 x 10 / 100 from the centre; its clip depth lies between -1 and +1.
  PutV(kA, 10, 0, 0);
  sce::TransformVector(kOut, kCamera + 224, kA);
  auto s = GetV(kOut);
  EXPECT_NEAR(s[0] / s[3], 2048.0 + 51.2, 1e-3);
  EXPECT_NEAR(s[1] / s[3], 2048.0, 1e-3);
  sce::TransformVector(kOut, kCamera + 288, kA);
  s = GetV(kOut);
  EXPECT_NEAR(s[0] / s[3], 2 * 512.0 / 640 * 10 / 100, 1e-5);
  EXPECT_GT(s[2] / s[3], -1.0);
  EXPECT_LT(s[2] / s[3], 1.0);
  // Screen depth: 65535 at the near distance, 1.0 at the far plane.
  for (const auto& [z, depth] : {std::pair{-99.0f, 65535.0}, std::pair{1900.0f, 1.0}}) {
    PutV(kA, 0, 0, z);
    sce::TransformVector(kOut, kCamera + 224, kA);
    s = GetV(kOut);
    EXPECT_NEAR(s[2] / s[3], depth, depth * 1e-4) << z;
  }

  // Without the flag the scale stays as it was.
  WriteU32(kCamera + 408, 0);
  WriteF32(kCamera + 384, 0.5f);
  ComputeCameraMatrices(kCamera);
  EXPECT_EQ(ReadF32(kCamera + 384), 0.5f);

  // A viewport off the origin: x 16, y 8, 600 x 400 (shorts at +392..+398);
  // the scale derived from it (flags +408 bit 0) at +384 and +388, and the
  // scissor SCAX0 16, SCAX1 615, SCAY0 8, SCAY1 407 at +416 and +432.
  WriteWords(kCamera + 392, {16u | 8u << 16, 600u | 400u << 16});
  WriteU32(kCamera + 408, 1);
  ComputeCameraMatrices(kCamera);
  EXPECT_EQ(ReadF32(kCamera + 384), 600.0f / 640.0f);
  EXPECT_EQ(ReadF32(kCamera + 388), 400.0f / 448.0f);
  EXPECT_EQ(ReadU64(kCamera + 416), 0x0197000802670010ull);
  EXPECT_EQ(ReadU64(kCamera + 432), 0x0197000802670010ull);

  // The scale divisions are plain: a view width of 0 gives infinity and a
  // denormal view height is not flushed (the FPU rules would give the largest
  // float for both).
  WriteF32(kCamera + 352, 0.0f);
  WriteU32(kCamera + 356, 0x80000001u);
  ComputeCameraMatrices(kCamera);
  EXPECT_EQ(ReadU32(kCamera + 384), 0x7F800000u);
  EXPECT_EQ(ReadU32(kCamera + 388), 0xFF800000u);
}

// Every field read at its own offset and every matrix written at its own:
// the record sits in memory filled with another pattern, its inputs all
// differ from each other, and the view is turned and moved.
TEST_F(Maths, CameraMatricesReadAndWriteTheRecordsOwnFields) {
  guest::GuestMemory::Instance().Fill(kCamera - 512, 0xA5, 512 + 448 + 64);
  PutV(kCamera, 10, -20, 30);                // position
  PutV(kCamera + 16, 0.3f, -0.5f, 0.2f, 0);  // angles
  WriteF32(kCamera + 352, 512.0f);           // view width and height
  WriteF32(kCamera + 356, 384.0f);
  WriteF32(kCamera + 360, 400.0f);  // projection distance
  WriteF32(kCamera + 364, 0.5f);    // near
  WriteF32(kCamera + 368, 1000.0f);  // far
  // The screen's far plane, far + bias, is an FPU sum: 1000 - 0.7 drops
  // 0.7's low bits (0x4479D334; plain single precision gives 0x4479D333).
  WriteF32(0x40DA10u, -0.7f);
  ASSERT_EQ(Bits(1000.0f + -0.7f), 0x4479D333u);
  const float f = FromBits(0x4479D334);
  WriteF32(kCamera + 376, 2048.0f);  // centre x, y
  WriteF32(kCamera + 380, 1800.0f);
  WriteF32(kCamera + 384, 0.75f);  // scale x, y (kept: flag bit 0 clear)
  WriteF32(kCamera + 388, 1.25f);
  WriteWords(kCamera + 392, {16u | 8u << 16, 600u | 400u << 16});
  WriteF32(kCamera + 400, 0.0f);      // depth at far
  WriteF32(kCamera + 404, 65536.0f);  // depth at near
  WriteU32(kCamera + 408, 0xFFFFFFFEu);
  ComputeCameraMatrices(kCamera);

  // View (+32): the inverse of T(position) . R(angles).
  const Mat r = R(0.3, -0.5, 0.2);
  Mat view = Identity();
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) view[4 * c + k] = r[4 * k + c];
  const std::array<double, 3> pos = {10, -20, 30};
  for (int k = 0; k < 3; ++k) view[12 + k] = -(r[4 * k] * pos[0] + r[4 * k + 1] * pos[1] + r[4 * k + 2] * pos[2]);
  ExpectMatrixNear(kCamera + 32, view, 2e-4);

  // Screen (+96): x' = s ax x + cx z, y' = s ay y + cy z, z' = l z + m,
  // w' = z, with l and m from the depths over near .. far + bias.
  const float h = f - 0.5f;  // exact: 0.5 is a whole number of f's units
  const float l = -32768.0f / h, m = ((0.5f * f) * 65536.0f) / h;
  const std::uint32_t screen[16] = {Bits(300.0f), 0, 0, 0,  0, Bits(500.0f), 0, 0, Bits(2048.0f), Bits(1800.0f),
                                    Bits(l),      Bits(1.0f), 0, 0, Bits(m), 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kCamera + 96 + 4 * i), screen[i]) << "screen element " << i;

  // Clip (+160) over near .. far (without the bias).
  const std::uint32_t clip[16] = {Bits(800.0f / 512.0f), 0, 0, 0, 0, Bits(800.0f / 384.0f), 0, 0,
                                  0, 0, Bits(1000.5f / 999.5f), Bits(1.0f), 0, 0, Bits(-1000.0f / 999.5f), 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kCamera + 160 + 4 * i), clip[i]) << "clip element " << i;

  // The products: +224 = screen . view, +288 = clip . view.
  Mat screen_m{}, clip_m{};
  for (int i = 0; i < 16; ++i) {
    screen_m[i] = FromBits(screen[i]);
    clip_m[i] = FromBits(clip[i]);
  }
  const Mat world_screen = Mul(screen_m, view), world_clip = Mul(clip_m, view);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(ReadF32(kCamera + 224 + 4 * i), world_screen[i], 2e-4 * std::max(1.0, std::fabs(world_screen[i]))) << i;
    EXPECT_NEAR(ReadF32(kCamera + 288 + 4 * i), world_clip[i], 2e-4) << i;
  }

  EXPECT_EQ(ReadF32(kCamera + 384), 0.75f);
  EXPECT_EQ(ReadF32(kCamera + 388), 1.25f);
  EXPECT_EQ(ReadU64(kCamera + 416), 0x0197000802670010ull);
  EXPECT_EQ(ReadU64(kCamera + 432), 0x0197000802670010ull);
  // Nothing around the record, nor its words the function does not own, changed.
  for (std::uint32_t at = kCamera - 512; at < kCamera; at += 4) ASSERT_EQ(ReadU32(at), 0xA5A5A5A5u) << at - kCamera;
  for (std::uint32_t at : {372u, 412u, 424u, 428u, 440u, 444u}) EXPECT_EQ(ReadU32(kCamera + at), 0xA5A5A5A5u) << at;
  for (std::uint32_t at = kCamera + 448; at < kCamera + 512; at += 4) ASSERT_EQ(ReadU32(at), 0xA5A5A5A5u);
}

}  // namespace
}  // namespace maths_test
}  // namespace tavo::game
