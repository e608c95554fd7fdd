#include "vu0_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"

namespace vu0_math_test {

using namespace tavo::sce;

namespace {

constexpr std::uint32_t kA = 0x10000, kB = 0x10040, kC = 0x10080, kV = 0x100C0, kW = 0x100D0, kD = 0x10100;

using M4 = std::array<float, 16>;  // element 4c + r
using V4 = std::array<float, 4>;

float F(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t B(float f) { return std::bit_cast<std::uint32_t>(f); }
template <std::size_t N>
std::array<std::uint32_t, N> Bits(const std::array<float, N>& a) {
  std::array<std::uint32_t, N> r;
  for (std::size_t i = 0; i < N; ++i) r[i] = B(a[i]);
  return r;
}

M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += static_cast<double>(a[4 * k + row]) * b[4 * c + k];
      r[4 * c + row] = static_cast<float>(s);
    }
  return r;
}
V4 Apply(const M4& m, const V4& v) {
  V4 r{};
  for (int row = 0; row < 4; ++row) {
    double s = 0;
    for (int k = 0; k < 4; ++k) s += static_cast<double>(m[4 * k + row]) * v[k];
    r[row] = static_cast<float>(s);
  }
  return r;
}
M4 Rot(char axis, double a) {
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  M4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (axis == 'x') m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
  if (axis == 'y') m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
  if (axis == 'z') m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
  return m;
}

class Vu0Math : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    // Synthetic sine-series coefficients (the game's own come from its data).
    tavo::test::WriteVu0SineCoefficients();
  }
  void PutM(std::uint32_t a, const M4& m) { Memory().Write(a, m.data(), 64); }
  M4 GetM(std::uint32_t a) {
    M4 m;
    Memory().Read(a, m.data(), 64);
    return m;
  }
  void PutV(std::uint32_t a, const V4& v) { Memory().Write(a, v.data(), 16); }
  V4 GetV(std::uint32_t a) {
    V4 v;
    Memory().Read(a, v.data(), 16);
    return v;
  }
  std::array<std::int32_t, 4> GetI(std::uint32_t a) {
    std::array<std::int32_t, 4> v;
    Memory().Read(a, v.data(), 16);
    return v;
  }
  static void ExpectNear(const M4& got, const M4& want, float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
  }
};

const M4 kMatA = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 1, -2, 3, 1};
const M4 kMatB = {2, 0, 1, 0, -1, 3, 0, 0, 0, 1, 4, 0, 5, 6, 7, 1};

}  // namespace

TEST_F(Vu0Math, MatrixProductsWithAnyAliasing) {
  const M4 want = Mul(kMatA, kMatB);  // small integers: exact in floats
  struct Case {
    const char* what;
    std::uint32_t dst, a, b;
  };
  for (const Case c : {Case{"separate", kC, kA, kB}, Case{"dst is B", kB, kA, kB}, Case{"dst is A", kA, kA, kB}}) {
    SCOPED_TRACE(c.what);
    PutM(kA, kMatA);
    PutM(kB, kMatB);
    MultiplyMatrix(c.dst, c.a, c.b);
    EXPECT_EQ(GetM(c.dst), want);
  }
  MakeUnitMatrix(kB);
  PutM(kA, kMatA);
  MultiplyMatrix(kC, kA, kB);
  EXPECT_EQ(GetM(kC), kMatA);
  TransposeMatrix(kC, kA);
  TransposeMatrix(kC, kC);
  EXPECT_EQ(GetM(kC), kMatA);
  PutV(kV, {1, -1, 2, 1});
  TransformVector(kV, kA, kV);
  EXPECT_EQ(GetV(kV), Apply(kMatA, {1, -1, 2, 1}));
  PutV(kW, {10, 20, 30, 99});
  TranslateMatrix(kC, kA, kW);
  const M4 t = GetM(kC);
  EXPECT_EQ(t[12], 11);
  EXPECT_EQ(t[13], 18);
  EXPECT_EQ(t[14], 33);
  EXPECT_EQ(t[15], 1);
}

TEST_F(Vu0Math, VectorOperations) {
  PutV(kA, {1, 2, 3, 4});
  PutV(kB, {0.5f, -2, 8, 1});
  AddVectors(kD, kA, kB);
  EXPECT_EQ(GetV(kD), (V4{1.5f, 0, 11, 5}));
  SubtractVectors(kD, kA, kB);
  EXPECT_EQ(GetV(kD), (V4{0.5f, 4, -5, 3}));
  MultiplyVectorsComponentwise(kD, kA, kB);
  EXPECT_EQ(GetV(kD), (V4{0.5f, -4, 24, 4}));
  MultiplyVectorXyzByScalar(kD, kA, 2);
  EXPECT_EQ(GetV(kD), (V4{2, 4, 6, 4}));
  InterpolateVectors(kD, kA, kB, 0.25f);
  EXPECT_EQ(GetV(kD), (V4{0.625f, -1, 6.75f, 1.75f}));
  EXPECT_EQ(DotProduct(kA, kB), 0.5f - 4 + 24);  // w ignored
  CrossProduct(kD, kA, kB);
  EXPECT_EQ(GetV(kD), (V4{2 * 8 - (-2 * 3), 3 * 0.5f - 8 * 1, 1 * -2 - 0.5f * 2, 0}));
  PutV(kV, {3, 0, 4, 7});
  NormalizeVector(kD, kV);
  EXPECT_NEAR(GetV(kD)[0], 0.6f, 1e-7f);
  EXPECT_NEAR(GetV(kD)[2], 0.8f, 1e-7f);
  EXPECT_EQ(GetV(kD)[3], 0.0f);
  PutV(kV, {0, 0, 0, 5});
  NormalizeVector(kD, kV);
  EXPECT_EQ(GetV(kD), (V4{0, 0, 0, 0}));
  // Results beyond the float range stay at the largest float.
  PutV(kV, {3e38f, -3e38f, 1, 1});
  MultiplyVectorByScalar(kD, kV, 10);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(GetV(kD)[0]), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(GetV(kD)[1]), 0xFF7FFFFFu);
}

TEST_F(Vu0Math, Conversions) {
  PutV(kV, {1.5f, -1.0e10f, 2147483648.0f, std::nanf("")});
  ConvertVectorToFixed4(kD, kV);
  EXPECT_EQ(GetI(kD), (std::array<std::int32_t, 4>{24, INT32_MIN, INT32_MAX, INT32_MIN}));
  ConvertVectorToInt(kD, kV);
  EXPECT_EQ(GetI(kD), (std::array<std::int32_t, 4>{1, INT32_MIN, INT32_MAX, INT32_MIN}));
  PutV(kV, {-2.75f, 0, 0, 0});
  ConvertVectorToInt(kD, kV);
  EXPECT_EQ(GetI(kD)[0], -2);
  WriteWords(kV, {static_cast<std::uint32_t>(-7), 16777217, 0, 1});
  ConvertVectorToFloat(kD, kV);
  EXPECT_EQ(GetV(kD), (V4{-7, 16777216, 0, 1}));
}

TEST_F(Vu0Math, PerspectiveTransform) {
  M4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};  // w = z
  PutM(kA, m);
  PutV(kV, {10, -20, 4, 1});
  TransformPerspectiveFixed(kD, kA, kV, 0);
  EXPECT_EQ(GetI(kD), (std::array<std::int32_t, 4>{40, -80, 16, 64}));
  TransformPerspectiveFixed(kD, kA, kV, 1);
  EXPECT_EQ(GetI(kD), (std::array<std::int32_t, 4>{40, -80, 1, 4}));
  PutV(kV, {10, -20, 0, 1});  // w = 0: the divide saturates
  TransformPerspectiveFixed(kD, kA, kV, 0);
  EXPECT_EQ(GetI(kD), (std::array<std::int32_t, 4>{INT32_MAX, INT32_MIN, 0, 0}));
}

TEST_F(Vu0Math, RigidInverseAndCamera) {
  M4 t{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  PutM(kA, t);
  InvertRigidMatrix(kC, kA);
  EXPECT_EQ(GetM(kC), (M4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}));
  M4 r = Mul(Rot('z', 0.7), Rot('x', -1.1));
  r[12] = 5, r[13] = -6, r[14] = 7;
  PutM(kA, r);
  InvertRigidMatrix(kC, kA);
  ExpectNear(Mul(GetM(kC), r), M4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2e-6f);

  const std::uint32_t sp = tavo::guest::GetGuestStackPointer();
  PutV(kV, {10, 20, 30, 1});  // position
  PutV(kW, {0, 0, 2, 0});     // looking along +z
  PutV(kB, {0, 1, 0, 0});     // up
  BuildCameraMatrix(kD, kV, kW, kB);
  EXPECT_EQ(tavo::guest::GetGuestStackPointer(), sp);
  const M4 cam = GetM(kD);
  const V4 origin = Apply(cam, {10, 20, 30, 1});
  const V4 ahead = Apply(cam, {10, 20, 35, 1});
  const V4 above = Apply(cam, {10, 23, 30, 1});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(origin[i], 0, 1e-5f);
  EXPECT_NEAR(ahead[2], 5, 1e-5f);
  EXPECT_NEAR(above[1], 3, 1e-5f);
  EXPECT_NEAR(ahead[0], 0, 1e-5f);
}

TEST_F(Vu0Math, RotationsFollowTheSeries) {
  M4 unit{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  PutM(kA, unit);
  RotateMatrixZ(kC, kA, 1.5707964f);  // c = 0: sin 1, cos 0 exactly
  EXPECT_EQ(GetM(kC), (M4{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  for (double a : {0.0, -0.0, 0.3, -1.2, 2.5, -3.0}) {
    SCOPED_TRACE(a);
    // At a = 0 the series slightly overshoots 1 at pi/2, and sin a comes out
    // as the root of what is left: about 3e-3 with these coefficients.
    PutM(kA, unit);
    RotateMatrixX(kC, kA, static_cast<float>(a));
    ExpectNear(GetM(kC), Rot('x', a), 5e-3f);
    RotateMatrixY(kC, kA, static_cast<float>(a));
    ExpectNear(GetM(kC), Rot('y', a), 5e-3f);
  }
  PutM(kA, kMatB);
  RotateMatrixY(kC, kA, 0.3f);
  ExpectNear(GetM(kC), Mul(Rot('y', 0.3), kMatB), 1e-4f);
  PutV(kV, {0.4f, -0.9f, 1.3f, 0});
  PutM(kA, kMatB);
  RotateMatrixByAngles(kC, kA, kV);
  ExpectNear(GetM(kC), Mul(Rot('x', 0.4), Mul(Rot('y', -0.9), Mul(Rot('z', 1.3), kMatB))), 1e-4f);

  float c = 0, s = 0;
  EXPECT_EQ(ComputeSinCos(0.5f, 1, &c, &s), c);
  EXPECT_NEAR(s, std::sin(0.5), 1e-6);
  EXPECT_NEAR(c, -std::cos(0.5), 1e-6);
}

TEST_F(Vu0Math, LightAndProjectionMatrices) {
  PutV(kA, {0, 0, 2, 0});
  PutV(kB, {3, 0, 0, 0});
  PutV(kV, {0, -5, 0, 0});
  BuildLightDirectionMatrix(kD, kA, kB, kV);
  EXPECT_EQ(GetM(kD), (M4{0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}));

  const float s = 2, ax = 1.5f, ay = 1, cx = 320, cy = 224, z0 = 100, z1 = 10, n = 1, f = 1000;
  BuildScreenProjectionMatrix(kC, s, ax, ay, cx, cy, z0, z1, n, f);
  const M4 p = GetM(kC);
  for (float z : {n, f, 50.0f}) {
    const V4 out = Apply(p, {7, -3, z, 1});
    EXPECT_NEAR(out[0] / out[3], (ax * s * 7 + cx * z) / z, 1e-3f);
    EXPECT_NEAR(out[1] / out[3], (ay * s * -3 + cy * z) / z, 1e-3f);
    if (z == n) {
      EXPECT_NEAR(out[2] / out[3], z1, 1e-3f);
    }
    if (z == f) {
      EXPECT_NEAR(out[2] / out[3], z0, 1e-3f);
    }
  }
}

TEST_F(Vu0Math, DropShadowProjectsOntoThePlane) {
  PutV(kV, {1, -2, 0.5f, 0});
  const float a = 0, b = 1, c = 0;  // the plane y = 1
  sceVu0DropShadowMatrix(kD, kV, a, b, c, 0);
  const M4 m = GetM(kD);
  for (const V4& pt : {V4{3, 5, -2, 1}, V4{0, 1, 0, 1}, V4{-4, -7, 9, 1}}) {
    const V4 q = Apply(m, pt);
    EXPECT_NEAR(q[1] / q[3], 1.0f, 1e-5f);
    // Moved along the light direction.
    const float k = (q[0] / q[3] - pt[0]) / 1.0f;
    EXPECT_NEAR(q[2] / q[3] - pt[2], 0.5f * k, 1e-4f);
  }
  PutM(kC, kMatA);
  sceVu0DropShadowMatrix(kC, kV, a, b, c, 1);
  sceVu0DropShadowMatrix(kC, kV, a, b, c, 1);
  EXPECT_EQ(GetM(kC), kMatA);
  EXPECT_EQ(tavo::test::CountLogLinesEver("sceVu0DropShadowMatrix: point-light mode 1 not implemented"), 1);
}

TEST(Vu0RandomRegisterTest, ShiftRegisterSequence) {
  Vu0RandomRegister r;
  r.word = 0x3F800000u | 0x400010u;  // bits 22 and 4 set: their XOR is 0
  EXPECT_EQ(r.Advance(), 0x3F800020u);
  r.word = 0x3F800000u | 0x400000u;  // bit 22 only: 1 comes in
  EXPECT_EQ(r.Advance(), 0x3F800001u);
  std::uint32_t x = 0x3F812345u;
  r.word = x;
  for (int i = 0; i < 1000; ++i) {
    x = (((x << 1) | (((x >> 22) ^ (x >> 4)) & 1u)) & 0x7FFFFFu) | 0x3F800000u;
    ASSERT_EQ(r.Advance(), x);
    ASSERT_GE(r.Value(), 1.0f);
    ASSERT_LT(r.Value(), 2.0f);
  }
  EXPECT_EQ(&Vu0RandomRegister::Instance(), &Vu0RandomRegister::Instance());
}

// The angle step c = pi/2 - |a| is an FPU add, which cuts the smaller
// operand's low bits while aligning it (pi/2's own at a = -5); the series and
// the matrix use the VU rules. At these angles a plain or VU add for c gives
// other bits. a = -0.0 takes the path of a positive angle (a < 0 is false).
TEST_F(Vu0Math, RotationAnglesBitForBit) {
  struct Case {
    float a;
    std::uint32_t s, k;  // sin a and cos a as the series gives them
  };
  const Case cases[] = {{0.483f, 0x3EEDCACB, 0x3F62B70F},
                        {-0.46f, 0xBEE34D1F, 0x3F6563B5},
                        {-5.0f, 0xBF76CBF7, 0x3E880CB1},
                        {-0.0f, 0x3B2C5345, 0x3F80001D}};
  const M4 unit{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    const float s = F(c.s), k = F(c.k), ns = F(c.s ^ 0x80000000u);
    PutM(kA, unit);
    RotateMatrixX(kC, kA, c.a);
    EXPECT_EQ(Bits(GetM(kC)), Bits(M4{1, 0, 0, 0, 0, k, s, 0, 0, ns, k, 0, 0, 0, 0, 1}));
    RotateMatrixY(kC, kA, c.a);
    EXPECT_EQ(Bits(GetM(kC)), Bits(M4{k, 0, ns, 0, 0, 1, 0, 0, s, 0, k, 0, 0, 0, 0, 1}));
    RotateMatrixZ(kC, kA, c.a);
    EXPECT_EQ(Bits(GetM(kC)), Bits(M4{k, s, 0, 0, ns, k, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  }

  // The first case step by step: c, then the series with the fixture's
  // coefficients, K0·x^9 built as K0·x·e·e·e·e and so on.
  using tavo::guest::VuAdd;
  using tavo::guest::VuMul;
  const float a = 0.483f;
  const float c = tavo::guest::FpuSub(1.5707964f, a);
  EXPECT_NE(B(c), B(1.5707964f - a));
  const float e = VuMul(c, c);
  float sine = c;
  int powers = 1;  // x^3 is x·e, x^5 is x·e·e, ...
  for (const std::uint32_t coefficient : {0x3FAB9Cu, 0x3FAB98u, 0x3FAB94u, 0x3FAB90u}) {  // K3, K2, K1, K0
    float term = VuMul(ReadF32(coefficient), c);
    for (int i = 0; i < powers; ++i) term = VuMul(term, e);
    sine = VuAdd(sine, term);
    ++powers;
  }
  const float cosine = tavo::guest::VuSqrt(VuAdd(1.0f, -VuMul(sine, sine)));
  EXPECT_EQ(B(cosine), cases[0].s);
  EXPECT_EQ(B(sine), cases[0].k);
}

// VU arithmetic rounds like single precision but clamps an overflow to the
// largest float and flushes a denormal to zero, where a plain operation gives
// an infinity or a denormal: a vector operation done with plain arithmetic
// shows only at such inputs.
TEST_F(Vu0Math, VectorOperationsClampAndFlushBitForBit) {
  constexpr std::uint32_t kMax = 0x7F7FFFFF, kMinusMax = 0xFF7FFFFF;
  PutV(kA, {3e38f, -3e38f, 1.5e-38f, 1});
  PutV(kB, {3e38f, -3e38f, -1.2e-38f, 2});
  AddVectors(kD, kA, kB);
  EXPECT_EQ(Bits(GetV(kD)), (std::array<std::uint32_t, 4>{kMax, kMinusMax, 0, 0x40400000}));

  PutV(kA, {2e38f, 2e38f, 1, 0});
  PutV(kB, {2, 2, 1, 0});
  EXPECT_EQ(B(DotProduct(kA, kB)), kMax);
  PutV(kA, {1e-20f, 0, 0, 0});
  PutV(kB, {1e-20f, 0, 0, 0});
  EXPECT_EQ(B(DotProduct(kA, kB)), 0u) << "the denormal product is flushed";

  PutV(kA, {0, 2e38f, 0, 0});
  PutV(kB, {0, 0, 2, 0});
  CrossProduct(kD, kA, kB);
  EXPECT_EQ(Bits(GetV(kD)), (std::array<std::uint32_t, 4>{kMax, 0, 0, 0}));

  // The squared length clamps, so the length is sqrt(FLT_MAX), not infinity.
  PutV(kA, {2e38f, 0, 0, 5});
  NormalizeVector(kD, kA);
  EXPECT_EQ(Bits(GetV(kD)), (std::array<std::uint32_t, 4>{0x5F16769A, 0, 0, 0}));

  // The translation's first sum overflows and is clamped before the third
  // term takes some of it back.
  PutM(kA, M4{1, 1, -1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3e38f, 3e38f, 3e38f, 1});
  InvertRigidMatrix(kC, kA);
  const auto inverse = Bits(GetM(kC));
  EXPECT_EQ(inverse[12], B(-(std::numeric_limits<float>::max() - 3e38f)));
  EXPECT_EQ(inverse[13], B(-3e38f));
  EXPECT_EQ(inverse[14], B(-3e38f));
}

// Interpolation is VU arithmetic throughout: no FPU operand alignment
// (t = 0.1, where the FPU add rounds the other way and a plain product keeps
// a denormal), saturation instead of infinities (t = 2, and t = +inf, where u
// is the largest negative float rather than -inf), and a NaN product, inf·0,
// read as the largest float (t = 0).
TEST_F(Vu0Math, InterpolationBitForBit) {
  const float inf = INFINITY;
  struct Case {
    V4 a, b;
    float t;
    std::array<std::uint32_t, 4> want;
  };
  const Case cases[] = {
      {{4, 2, 1, 1e-37f}, {1.5f, 7, 0.5f, 0}, 0.1f, {0x3FDFFFFF, 0x40CFFFFF, 0x3F0CCCCD, 0}},
      {{3.0e38f, 1.5e38f, 1, -2}, {1, -1.0e38f, 1, 3}, 2.0f, {0x7F7FFFFF, 0x7F7FFFFF, 0x3F800000, 0xC0E00000}},
      {{-1, 1, 2, 0}, {0, 0, 1, 1}, inf, {0xFF7FFFFF, 0x7F7FFFFF, 0, 0}},
      {{inf, -inf, inf, 1}, {1, 2, -inf, 4}, 0.0f, {0x7F7FFFFF, 0x7F7FFFFF, 0, 0x40800000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    PutV(kA, c.a);
    PutV(kB, c.b);
    InterpolateVectors(kD, kA, kB, c.t);
    EXPECT_EQ(Bits(GetV(kD)), c.want);
  }
  // The first component of the first case step by step under the VU rules,
  // and under the FPU rules, which round it the other way.
  using namespace tavo::guest;
  EXPECT_EQ(B(VuAdd(VuMul(4, 0.1f), VuMul(1.5f, VuAdd(1, -0.1f)))), 0x3FDFFFFFu);
  EXPECT_EQ(B(FpuAdd(FpuMul(4, 0.1f), FpuMul(1.5f, FpuAdd(1, -0.1f)))), 0x3FE00000u);
}

// The depth terms g = z1 - z0, k = z0·f - z1·n and h = f - n are FPU adds, l
// = k/h and m = n·f·g/h plain products and quotients, and the product with
// the scale matrix VU arithmetic. Cases: an ordinary frustum where a plain
// add for any of g, k and h rounds differently; both planes at one distance
// (h = 0: l and m are infinities, and VU0 reads inf·0 as the largest float);
// the far plane at 3e38 (z0·f overflows to infinity, which the FPU add
// saturates); a depth range whose l overflows while m does not.
TEST_F(Vu0Math, ScreenProjectionBitForBit) {
  struct Case {
    float z0, z1, n, f;
    std::array<std::uint32_t, 16> want;
  };
  const Case cases[] = {
      {0.1f, 1.0f, 0.1f, 300.0f,
       {0x3F800000, 0, 0, 0, 0, 0x3F000000, 0, 0, 0x45000000, 0x45000000, 0x3DCC2F76, 0x3F800000, 0, 0, 0x3DB861A7, 0}},
      {1.0f, 65535.0f, 10.0f, 10.0f,
       {0x3F800000, 0, 0x7F7FFFFF, 0, 0, 0x3F000000, 0x7F7FFFFF, 0, 0x45000000, 0x45000000, 0, 0x3F800000, 0, 0,
        0x7F7FFFFF, 0}},
      {16777215.0f, 1.0f, 1.0f, 3.0e38f,
       {0x3F800000, 0, 0x7F7FFFFF, 0, 0, 0x3F000000, 0x7F7FFFFF, 0, 0x45000000, 0x45000000, 0x7F7FFFFF, 0x3F800000,
        0, 0, 0xFF7FFFFF, 0}},
      {3.0e38f, 2.0e38f, 0.5f, 1.0f,
       {0x3F800000, 0, 0x7F7FFFFF, 0, 0, 0x3F000000, 0x7F7FFFFF, 0, 0x45000000, 0x45000000, 0x7F7FFFFF, 0x3F800000,
        0, 0, 0x7F34C4B2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    BuildScreenProjectionMatrix(kC, 1.0f, 1.0f, 0.5f, 2048.0f, 2048.0f, c.z0, c.z1, c.n, c.f);
    EXPECT_EQ(Bits(GetM(kC)), c.want);
  }
  // The first case's depth row (elements 10 and 14: l and m) step by step.
  using tavo::guest::FpuAdd;
  const float z0 = 0.1f, z1 = 1.0f, n = 0.1f, f = 300.0f;
  const float g = FpuAdd(-z0, z1), k = FpuAdd(-(z1 * n), z0 * f), h = FpuAdd(-n, f);
  EXPECT_EQ(B(k / h), cases[0].want[10]);
  EXPECT_EQ(B(((n * f) * g) / h), cases[0].want[14]);
  const float g_plain = -z0 + z1, k_plain = -(z1 * n) + z0 * f, h_plain = -n + f;
  EXPECT_NE(B(k_plain / h), cases[0].want[10]);
  EXPECT_NE(B(k / h_plain), cases[0].want[10]);
  EXPECT_NE(B(((n * f) * g_plain) / h), cases[0].want[14]);
}

}  // namespace vu0_math_test
