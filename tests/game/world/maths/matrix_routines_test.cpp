#include "world/models/matrix_routines.h"
#include "reference_matrices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {
namespace matrix_routines_test {
namespace {

constexpr std::uint32_t kA = 0x100000, kB = 0x100040, kC = 0x100080, kD = 0x1000C0;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float F(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr std::uint32_t kMax = 0x7F7FFFFFu, kNegMax = 0xFF7FFFFFu, kOne = 0x3F800000u;

// Double-precision reference: columns, element 4c + r.
using ::tavo::test::reference::Mat;
using ::tavo::test::reference::Mul;
using ::tavo::test::reference::RotX;
using ::tavo::test::reference::RotY;
using ::tavo::test::reference::RotZ;

class MatrixRoutines : public test::GuestMemoryFixture {
 protected:
  static void WriteMatrixBits(std::uint32_t address, const std::array<std::uint32_t, 16>& words) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteU32(address + 4 * i, words[i]);
  }
  static void WriteMatrix(std::uint32_t address, const std::array<float, 16>& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(address + 4 * i, m[i]);
  }
  static std::array<std::uint32_t, 16> ReadMatrixBits(std::uint32_t address) {
    std::array<std::uint32_t, 16> m{};
    for (std::uint32_t i = 0; i < 16; ++i) m[i] = ReadU32(address + 4 * i);
    return m;
  }
  static void WriteVector(std::uint32_t address, const std::array<std::uint32_t, 4>& words) {
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(address + 4 * i, words[i]);
  }
  static std::array<std::uint32_t, 4> ReadVectorBits(std::uint32_t address) {
    return {ReadU32(address), ReadU32(address + 4), ReadU32(address + 8), ReadU32(address + 12)};
  }
  // Synthetic series coefficient tables at the game's data addresses.
  static void WriteSeriesTables(const std::array<float, 8>& sine, const std::array<float, 8>& cosine) {
    for (std::uint32_t k = 0; k < 8; ++k) {
      WriteF32(0x2A15E0 + 4 * k, sine[k]);
      WriteF32(0x2A1600 + 4 * k, cosine[k]);
    }
  }
};

std::array<std::uint32_t, 4> VectorBits(const Vector4& v) { return {Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}; }

// Each row of the matrix shows one VU rule: row 0 the summation order
// (two half-ulp terms after 1.0 vanish one by one, added first they would
// count), row 1 an overflowing product saturating, row 2 denormal operands
// and a product with a zero exponent flushed, row 3 an add without the FPU's
// operand alignment (1.0 + 0.75 ulp rounds up).
TEST_F(MatrixRoutines, TransformVector4FollowsTheVuRulesInColumnOrder) {
  const Matrix4 m{F(kOne), 0, 0, F(0x33C00000),                    // column 0
                  F(0x33000000), F(0x7F000000), 0, 0,              // column 1
                  F(0x34000000), 0, F(0x00800000), 0,              // column 2
                  0, 0, F(0x00400000), F(kOne)};                   // column 3
  const Vector4 v{1.0f, 2.0f, 0.5f, 1.0f};
  Vector4 out{9, 9, 9, 9};
  TransformVector4(out, m, v);
  const std::array<std::uint32_t, 4> expected{kOne, kMax, 0x00000000u, 0x3F800001u};
  EXPECT_EQ(VectorBits(out), expected);

  // The result may replace the vector it was computed from.
  Vector4 in_place = v;
  TransformVector4(in_place, m, in_place);
  EXPECT_EQ(VectorBits(in_place), expected);
}

TEST_F(MatrixRoutines, LoadAndStoreMoveTheGuestWordsUnchanged) {
  const std::array<std::uint32_t, 16> words{0x00000001, 0x7F800000, 0xFFC00000, 0x80000000, 5,  6,  7,  8,
                                            9,          10,         11,         12,         13, 14, 15, 16};
  WriteMatrixBits(kA, words);
  // Words just past each stored matrix and vector stay as they are.
  WriteU32(kB + 64, 0xDEADBEEF);
  WriteU32(kC + 16, 0xDEADBEEF);
  const Matrix4 m = LoadMatrix4(kA);
  StoreMatrix4(kB, m);
  EXPECT_EQ(ReadMatrixBits(kB), words);
  EXPECT_EQ(ReadU32(kB + 64), 0xDEADBEEFu);
  EXPECT_EQ(VectorBits(LoadVector4(kA + 16)), (std::array<std::uint32_t, 4>{5, 6, 7, 8}));
  StoreVector4(kC, LoadVector4(kA));
  EXPECT_EQ(ReadVectorBits(kC), (std::array<std::uint32_t, 4>{0x00000001, 0x7F800000, 0xFFC00000, 0x80000000}));
  EXPECT_EQ(ReadU32(kC + 16), 0xDEADBEEFu);
}

// m = columns (1,2,0,0), (0,1,3,0), (0,0,1,0), (4,0,0,1); m x m by hand.
constexpr std::array<float, 16> kShear{1, 2, 0, 0, 0, 1, 3, 0, 0, 0, 1, 0, 4, 0, 0, 1};
constexpr std::array<float, 16> kShearSquared{1, 4, 6, 0, 0, 1, 6, 0, 0, 0, 1, 0, 8, 8, 0, 1};

TEST_F(MatrixRoutines, MultiplyMatrix4x4SquaresInPlace) {
  WriteMatrix(kA, kShear);
  MultiplyMatrix4x4(kA, kA, kA);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadF32(kA + 4 * i), kShearSquared[i]) << "element " << i;
}

// a: translation by (5, 0, 0) with a zero-exponent y scale and a 2^127 z
// scale; b: a scale by (2, 0.5, 4). a x b applies b first, so the translation
// stays 5 (b x a would give 10), 2^-126 x 0.5 is flushed to 0 and 2^127 x 4
// saturates.
TEST_F(MatrixRoutines, MultiplyMatrix4x4AppliesTheRightOperandFirstUnderVuRules) {
  const std::array<std::uint32_t, 16> a{kOne, 0, 0, 0, 0, 0x00800000, 0, 0, 0, 0, 0x7F000000, 0, 0x40A00000, 0, 0, kOne};
  const std::array<std::uint32_t, 16> b{0x40000000, 0, 0, 0, 0, 0x3F000000, 0, 0, 0, 0, 0x40800000, 0, 0, 0, 0, kOne};
  const std::array<std::uint32_t, 16> product{0x40000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, kMax, 0, 0x40A00000, 0, 0, kOne};
  for (const std::uint32_t dest : {kC, kA, kB}) {
    SCOPED_TRACE(dest);
    WriteMatrixBits(kA, a);
    WriteMatrixBits(kB, b);
    MultiplyMatrix4x4(dest, kA, kB);
    EXPECT_EQ(ReadMatrixBits(dest), product);
  }
}

TEST_F(MatrixRoutines, PostMultiplyMatrixMultipliesOnTheRight) {
  Matrix4 m = kShear;
  PostMultiplyMatrix(m, m);
  EXPECT_EQ(m, kShearSquared);

  // Translation by (5, 0, 0) times a scale by 2: the scale applies first.
  Matrix4 t{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  const Matrix4 s{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  PostMultiplyMatrix(t, s);
  EXPECT_EQ(t, (Matrix4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1}));

  // VU rules: a saturating product and a flushed one.
  Matrix4 big{F(0x7F000000), 0, 0, 0, 0, F(0x00800000), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  PostMultiplyMatrix(big, Matrix4{4, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_EQ(Bits(big[0]), kMax);
  EXPECT_EQ(Bits(big[5]), 0u);
}

struct SeriesCase {
  const char* name;
  std::array<float, 8> sine;
  std::array<float, 8> cosine;
  std::uint32_t angle;
  std::uint32_t sine_bits;
  std::uint32_t cosine_bits;
};

// Coefficients (k + 1) / 2^(2k + 1) and (k + 1) / 2^(2k + 2) make each term
// at x = 2 an integer, 4 (k + 1) and k + 1: sine 2 + 4 x 36, cosine 1 + 36;
// a coefficient paired with the wrong power gives another sum.
constexpr std::array<float, 8> kStepSine{0.5f, 0.25f, 3.0f / 32, 4.0f / 128, 5.0f / 512, 6.0f / 2048, 7.0f / 8192,
                                         8.0f / 32768};
constexpr std::array<float, 8> kStepCosine{0.25f, 2.0f / 16, 3.0f / 64, 4.0f / 256, 5.0f / 1024, 6.0f / 4096,
                                           7.0f / 16384, 8.0f / 65536};
constexpr std::array<float, 8> kFirstOnly{1.0f, 0, 0, 0, 0, 0, 0, 0};

const SeriesCase kSeriesCases[] = {
    {"terms pair with their powers", kStepSine, kStepCosine, 0x40000000u, 0x43120000u /*146*/, 0x42140000u /*37*/},
    // The angle is flushed to +0: the sine is 0 and the cosine 1.
    {"denormal angle", kStepSine, kStepCosine, 0x00000001u, 0x00000000u, kOne},
    // x^2 overflows: every product saturates and so do both sums.
    {"overflowing angle", kFirstOnly, kFirstOnly, 0xDF800000u /*-2^64*/, kNegMax, kMax},
    // 1.0 + 0.75 ulp: rounded up without the FPU's operand alignment.
    {"adds without alignment",
     {F(0x33C00000), 0, 0, 0, 0, 0, 0, 0},
     {F(0x33C00000), 0, 0, 0, 0, 0, 0, 0},
     kOne,
     0x3F800001u,
     0x3F800001u},
};

TEST_F(MatrixRoutines, SinCosSeriesSumsTheGameCoefficientsUnderVuRules) {
  for (const SeriesCase& c : kSeriesCases) {
    SCOPED_TRACE(c.name);
    WriteSeriesTables(c.sine, c.cosine);
    for (int axis = 0; axis < 3; ++axis) {
      Vector4 angles{0, 0, 0, F(0x7F000000)};
      angles[axis] = F(c.angle);
      Vector4 sines{9, 9, 9, 9}, cosines{9, 9, 9, 9};
      SinCosSeries(angles, sines, cosines);
      std::array<std::uint32_t, 4> want_sine{0, 0, 0, 0}, want_cosine{kOne, kOne, kOne, 0};
      want_sine[axis] = c.sine_bits;
      want_cosine[axis] = c.cosine_bits;
      EXPECT_EQ(VectorBits(sines), want_sine) << "axis " << axis;
      EXPECT_EQ(VectorBits(cosines), want_cosine) << "axis " << axis;
    }
  }
}

TEST_F(MatrixRoutines, SinCosSeriesWithTaylorCoefficientsGivesSinesAndCosines) {
  test::WriteSeriesCoefficients();
  const Vector4 angles{0.5f, -1.0f, 2.0f, 7.0f};
  Vector4 sines, cosines;
  SinCosSeries(angles, sines, cosines);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(sines[i], std::sin(angles[i]), 2e-6) << i;
    EXPECT_NEAR(cosines[i], std::cos(angles[i]), 2e-6) << i;
  }
  EXPECT_EQ(Bits(sines[3]), 0u);
  EXPECT_EQ(Bits(cosines[3]), 0u);
  // No range reduction: far outside -pi..pi the series runs away.
  SinCosSeries(Vector4{20.0f, 0, 0, 0}, sines, cosines);
  EXPECT_GT(std::fabs(sines[0]), 1000.0f);
}

TEST_F(MatrixRoutines, RotateMatrixYXZTurnsAboutZThenXThenY) {
  test::WriteSeriesCoefficients();
  // A quarter turn about Y takes +x to -z.
  SetIdentityMatrix(kA);
  WriteF32(kB + 4, 1.5707964f);
  RotateMatrixYXZ(kA, kA, kB);
  EXPECT_NEAR(ReadF32(kA + 0), 0.0f, 1e-6);
  EXPECT_NEAR(ReadF32(kA + 4), 0.0f, 1e-6);
  EXPECT_NEAR(ReadF32(kA + 8), -1.0f, 1e-6);
  EXPECT_NEAR(ReadF32(kA + 32), 1.0f, 1e-6);  // +z to +x

  // General angles on a matrix with a translation: src x Ry x Rx x Rz.
  const std::array<float, 16> src{2, 0.5f, 0, 0, -1, 1, 0.25f, 0, 0, 0, 3, 0, 10, -20, 30, 1};
  const double x = 0.3, y = -1.1, z = 2.2;
  Mat want{};
  {
    Mat s{};
    for (int i = 0; i < 16; ++i) s[i] = src[i];
    want = Mul(Mul(Mul(s, RotY(y)), RotX(x)), RotZ(z));
  }
  WriteF32(kB, static_cast<float>(x));
  WriteF32(kB + 4, static_cast<float>(y));
  WriteF32(kB + 8, static_cast<float>(z));
  for (const std::uint32_t dest : {kC, kA}) {
    SCOPED_TRACE(dest);
    WriteMatrix(kA, src);
    RotateMatrixYXZ(dest, kA, kB);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(ReadF32(dest + 4 * i), want[i], 2e-5) << "element " << i;
  }
}

TEST_F(MatrixRoutines, RotateMatrixYXZByZeroFlushesTheSourceUnderVuRules) {
  test::WriteSeriesCoefficients();
  // Angle 0 gives sine 0 and cosine exactly 1: the product with the unit
  // rotations keeps every element except the zero-exponent one.
  const std::array<std::uint32_t, 16> src{0x3FC00001, 0x00000005, 0xC1200000, 0, 0x80000003, 0x7F000000, 0, 0,
                                          0, 0, kOne, 0, 0x42C80000, 0x3E800003, 0, kOne};
  WriteMatrixBits(kA, src);
  RotateMatrixYXZ(kC, kA, kD);
  std::array<std::uint32_t, 16> want = src;
  want[1] = 0;
  want[4] = 0;
  EXPECT_EQ(ReadMatrixBits(kC), want);
}

TEST_F(MatrixRoutines, IdentityAndScaleMatricesOverwriteAllSixteenWords) {
  const std::array<std::uint32_t, 16> garbage{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  WriteMatrixBits(kA, garbage);
  WriteU32(kA + 64, 0xDEADBEEF);  // the word after the matrix stays
  SetIdentityMatrix(kA);
  EXPECT_EQ(ReadU32(kA + 64), 0xDEADBEEFu);
  EXPECT_EQ(ReadMatrixBits(kA), (std::array<std::uint32_t, 16>{kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0, kOne, 0, 0, 0, 0,
                                                                 kOne}));
  WriteMatrixBits(kA, garbage);
  SetScaleMatrix(-1.0f, 2.0f, 0.5f, kA);
  EXPECT_EQ(ReadU32(kA + 64), 0xDEADBEEFu);
  EXPECT_EQ(ReadMatrixBits(kA), (std::array<std::uint32_t, 16>{0xBF800000, 0, 0, 0, 0, 0x40000000, 0, 0, 0, 0,
                                                                 0x3F000000, 0, 0, 0, 0, kOne}));
  // The factors are stored as they are, a denormal included.
  SetScaleMatrix(F(0x00000003), F(0xFF800000), -0.0f, kA);
  EXPECT_EQ(ReadU32(kA), 0x00000003u);
  EXPECT_EQ(ReadU32(kA + 20), 0xFF800000u);
  EXPECT_EQ(ReadU32(kA + 40), 0x80000000u);
  EXPECT_EQ(ReadU32(kA + 60), kOne);
}

TEST_F(MatrixRoutines, ClampVector4LimitsEachComponentWithCLibraryNaNRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Vector4 v, lo, hi, want;
  };
  const Case cases[] = {
      {"each component", {-2, 0.5f, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0.5f, 1, 1}},
      {"own limits per component", {5, 5, 5, 5}, {6, 0, -1, 7}, {8, 4, 9, 9}, {6, 4, 5, 7}},
      // fmaxf(NaN, lo) = lo; fmaxf(v, NaN) = v; fminf(x, NaN) = x.
      {"NaN operands yield the other one", {nan, 2, 2, nan}, {-1, nan, 0, nan}, {3, 1, nan, 0}, {-1, 1, 2, 0}},
      // Plain float comparisons: a denormal is above zero and kept.
      {"denormals kept", {F(0x00000001), -F(0x00000001), 0, 0}, {0, -1, 0, 0}, {1, 0, 0, 0},
       {F(0x00000001), -F(0x00000001), 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreVector4(kA, c.v);
    StoreVector4(kB, c.lo);
    StoreVector4(kC, c.hi);
    ClampVector4(kA, kB, kC);
    EXPECT_EQ(ReadVectorBits(kA), VectorBits(c.want));
  }
  // NaN in all three operands stays NaN.
  StoreVector4(kA, Vector4{nan, 0, 0, 0});
  StoreVector4(kB, Vector4{nan, 0, 0, 0});
  StoreVector4(kC, Vector4{nan, 0, 0, 0});
  ClampVector4(kA, kB, kC);
  EXPECT_TRUE(std::isnan(ReadF32(kA)));
}

TEST_F(MatrixRoutines, EvalCubicEaseRunsFromZeroToOneUnderVuRules) {
  struct Case {
    const char* name;
    float t, b, c;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"start", 0.0f, 7.0f, -3.0f, 0x00000000u},
      {"end", 1.0f, 7.0f, -3.0f, kOne},
      {"plain cube", 0.5f, 0.0f, 0.0f, 0x3E000000u /*0.125*/},
      // 0.125 + 0.125 x 3 + 0.125 x 6
      {"control points", 0.5f, 3.0f, 6.0f, 0x3FA00000u /*1.25*/},
      // 0.125 + 2^-5 (1 + 3 ulp): the FPU's alignment would drop a bit.
      {"adds without alignment", 0.5f, 0.0f, F(0x3E800003), 0x3E200001u},
      // t = 2: 8 + 0 + 4 x (-1) x 2^126 saturates.
      {"overflow saturates", 2.0f, 0.0f, F(0x7E800000), kNegMax},
      // t = 2^-50, b = 2^-80: every term falls below the normal range and
      // is flushed (2^-130 in plain arithmetic).
      {"tiny products flushed", F(0x26800000), F(0x17800000), 0.0f, 0x00000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bits(EvalCubicEase(c.t, c.b, c.c)), c.want);
  }
}

TEST_F(MatrixRoutines, DistanceXZIgnoresYUnderFpuRules) {
  struct Case {
    const char* name;
    Vector4 a, b;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"ignores y", {3, 100, 0, 0}, {0, -5, 4, 0}, 0x40A00000u /*5*/},
      // 1 - 1.5 x 2^-24 aligned by the FPU to 1 - 2^-24 (VU: 1 - 2^-23).
      {"subtract aligns", {1, 0, 0, 0}, {F(0x33C00000), 0, 0, 0}, 0x3F7FFFFFu},
      {"subtract aligns in z", {0, 0, 1, 0}, {0, 0, F(0x33C00000), 0}, 0x3F7FFFFFu},
      // 3944^2 + 0.75^2: the add aligns 0.5625 to 0.5 and the tie
      // 15555136.5 rounds to even, so the root is 3944 (0x45768000); an add
      // that rounds the exact sum gives 15555137 and 0x45768001.
      {"add aligns, x the larger", {3944, 7, 0.75f, 0}, {0, -3, 0, 0}, 0x45768000u},
      {"add aligns, z the larger", {0.75f, 0, 3944, 0}, {0, 0, 0, 0}, 0x45768000u},
      // 2^200 saturates to the largest float; its root rounds to 2^64 - 2^40.
      {"overflow saturates", {F(0x71800000), 0, 0, 0}, {0, 0, 0, 0}, 0x5F7FFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreVector4(kA, c.a);
    StoreVector4(kB, c.b);
    EXPECT_EQ(Bits(DistanceXZ(kA, kB)), c.want);
  }
}

}  // namespace
}  // namespace matrix_routines_test
}  // namespace tavo::game
