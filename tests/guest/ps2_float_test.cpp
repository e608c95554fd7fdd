#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "ps2_float.h"

namespace tavo::guest {
namespace ps2_float_test {
namespace {

float F(std::uint32_t bits) { return FloatFromBits(bits); }

constexpr std::uint32_t kOne = 0x3F800000u, kTwo = 0x40000000u, kFour = 0x40800000u;
constexpr std::uint32_t kMax = 0x7F7FFFFFu, kNegMax = 0xFF7FFFFFu;
constexpr std::uint32_t kPosZero = 0, kNegZero = 0x80000000u;
constexpr std::uint32_t kDenormal = 0x00000001u, kNegDenormal = 0x80400000u;
constexpr std::uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u, kNan = 0x7FC00000u, kNegNan = 0xFFC00000u;

using Binary = float (*)(float, float);
struct BinaryCase {
  const char* what;
  Binary op;
  std::uint32_t a, b, expected;
};

TEST(Ps2Float, BinaryOperationsFollowTheFamilyRules) {
  const BinaryCase cases[] = {
      // FPU add: alignment truncates the smaller operand before the double add.
      {"add aligned cut then tie to even", FpuAdd, kOne, 0x33FFFFFFu, kOne},
      {"add d=25 keeps only the sign", FpuAdd, kOne, 0x33000001u, kOne},
      {"add d=1 clears nothing", FpuAdd, 0x40000000u, 0x3F800001u, 0x40400000u},
      {"add larger operand second", FpuAdd, 0x33FFFFFFu, kOne, kOne},
      {"add d=2 clears one bit", FpuAdd, kFour, 0x3F800001u, 0x40A00000u},
      {"add overflow saturates", FpuAdd, kMax, kMax, kMax},
      {"add infinity saturates", FpuAdd, kInf, kOne, kMax},
      {"add NaN gives +0", FpuAdd, kNan, kOne, kPosZero},
      {"add inf-inf NaN gives +0", FpuAdd, kInf, kNegInf, kPosZero},
      {"add denormal is zero", FpuAdd, kOne, kDenormal, kOne},
      {"add tiny result flushes with sign", FpuAdd, 0x80800001u, 0x00800000u, kNegZero},
      {"sub saturates negative", FpuSub, kNegMax, kMax, kNegMax},
      {"sub aligned like add", FpuSub, kOne, 0x33FFFFFFu, 0x3F7FFFFFu},
      // FPU multiply: no alignment.
      {"mul denormal keeps its sign", FpuMul, kNegDenormal, kTwo, kNegZero},
      {"mul overflow", FpuMul, kMax, kTwo, kMax},
      {"mul negative overflow", FpuMul, kNegMax, kTwo, kNegMax},
      {"mul underflow to signed zero", FpuMul, 0x00800000u, 0xBF000000u, kNegZero},
      {"mul zero by infinity is NaN, +0", FpuMul, kPosZero, kInf, kPosZero},
      // FPU divide.
      {"div by +0", FpuDiv, kOne, kPosZero, kMax},
      {"div by -0", FpuDiv, kOne, kNegZero, kNegMax},
      {"div -0 by +0", FpuDiv, kNegZero, kPosZero, kNegMax},
      {"div 0 by 0", FpuDiv, kPosZero, kPosZero, kMax},
      {"div by denormal is by zero", FpuDiv, 0xBF800000u, kDenormal, kNegMax},
      {"div plain", FpuDiv, kOne, 0x40400000u, 0x3EAAAAABu},
      // VU family: NaN saturates positive, no alignment.
      {"vu add no alignment", VuAdd, kOne, 0x33FFFFFFu, 0x3F800001u},
      {"vu add NaN gives +max", VuAdd, kNegNan, kOne, kMax},
      {"vu add inf-inf gives +max", VuAdd, kInf, kNegInf, kMax},
      {"vu add negative overflow", VuAdd, kNegMax, kNegMax, kNegMax},
      {"vu add denormal result flushes", VuAdd, 0x00800001u, 0x80800000u, kPosZero},
      {"vu mul denormal", VuMul, kNegDenormal, kTwo, kNegZero},
      {"vu mul overflow", VuMul, kMax, kNegMax, kNegMax},
      {"vu div by zero xor sign", VuDiv, kNegZero, kNegZero, kMax},
      {"vu div by -0", VuDiv, kOne, kNegZero, kNegMax},
      {"vu div plain", VuDiv, kOne, 0x40400000u, 0x3EAAAAABu},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(FloatBits(c.op(F(c.a), F(c.b))), c.expected) << c.what;
  }
}

// The add and the products round once in single precision when operands and
// result are ordinary values, and fall back to the double path otherwise.
// Here every result is checked against the rules written out on doubles, for
// operands drawn around every exponent where the fast path must step aside
// (zero and denormal exponents, the largest ones, infinities and NaNs) and
// for pairs whose results cancel, underflow or overflow.
std::uint32_t ReferenceVu(double x) {
  if (std::isnan(x)) return kMax;
  if (std::fabs(x) > 3.4028234663852886e38) return x < 0 ? kNegMax : kMax;
  const std::uint32_t b = FloatBits(static_cast<float>(x));
  return (b & 0x7F800000u) == 0 ? (b & 0x80000000u) : b;
}
std::uint32_t ReferenceFpu(double x) { return std::isnan(x) ? kPosZero : ReferenceVu(x); }
double Operand(float f) {
  const std::uint32_t b = FloatBits(f);
  return (b & 0x7F800000u) == 0 ? std::copysign(0.0, static_cast<double>(f)) : static_cast<double>(f);
}

TEST(Ps2Float, SinglePrecisionFastPathsMatchTheDoubleRules) {
  std::mt19937 random(1234);
  const std::uint32_t exponents[] = {0, 1, 2, 3, 24, 25, 63, 64, 100, 126, 127, 128, 150, 190, 191, 192, 252, 253, 254, 255};
  const auto draw = [&]() {
    const std::uint32_t pick = random() % 24;
    const std::uint32_t exponent = pick < 20 ? exponents[pick] : random() % 256;
    std::uint32_t mantissa = random() & 0x7FFFFFu;
    if (random() % 8 == 0) mantissa = random() % 2 ? 0 : 0x7FFFFFu;
    return F((random() & 0x80000000u) | exponent << 23 | mantissa);
  };
  for (int i = 0; i < 400000; ++i) {
    const float a = draw();
    float b = draw();
    if (i % 4 == 1) b = F(FloatBits(a) ^ 0x80000000u ^ (random() % 4));  // near cancellation
    if (i % 4 >= 2) {  // products near the largest (2) or the smallest (3) exponent
      const int target = (i % 4 == 2 ? 381 : 128) - static_cast<int>((FloatBits(a) >> 23) & 0xFF) + static_cast<int>(random() % 5) - 2;
      b = F((FloatBits(b) & 0x807FFFFFu) | static_cast<std::uint32_t>(std::clamp(target, 0, 255)) << 23);
    }
    const double x = Operand(a), y = Operand(b);
    ASSERT_EQ(FloatBits(VuAdd(a, b)), ReferenceVu(x + y)) << std::hex << FloatBits(a) << " + " << FloatBits(b);
    ASSERT_EQ(FloatBits(VuSub(a, b)), ReferenceVu(x - y)) << std::hex << FloatBits(a) << " - " << FloatBits(b);
    ASSERT_EQ(FloatBits(VuMul(a, b)), ReferenceVu(x * y)) << std::hex << FloatBits(a) << " * " << FloatBits(b);
    ASSERT_EQ(FloatBits(FpuMul(a, b)), ReferenceFpu(x * y)) << std::hex << FloatBits(a) << " * " << FloatBits(b);
  }
}

TEST(Ps2Float, PlainSingleAddDiffersFromTheAlignedFpuAdd) {
  volatile float a = 1.0f, b = F(0x33FFFFFFu);
  EXPECT_EQ(FloatBits(a + b), 0x3F800001u);
  EXPECT_EQ(FloatBits(FpuAdd(a, b)), 0x3F800000u);
}

TEST(Ps2Float, AlignmentClearsTheLowBitsOfTheSmallerExponent) {
  struct Case {
    std::uint32_t a, b, a_out, b_out;
  } cases[] = {
      {kOne, 0x3F7FFFFFu, kOne, 0x3F7FFFFFu},            // d = 1: nothing
      {kOne, 0x3EFFFFFFu, kOne, 0x3EFFFFFEu},            // d = 2: one bit
      {kOne, 0x33FFFFFFu, kOne, 0x33800000u},            // d = 24: whole mantissa
      {kOne, 0xB37FFFFFu, kOne, 0x80000000u},            // d = 25: sign only
      {0x3EFFFFFFu, kOne, 0x3EFFFFFEu, kOne},            // d = -2: a is cut
      {0x007FFFFFu, 0x0C800000u, 0x00000000u, 0x0C800000u},  // d = -25 with a zero exponent: sign only
      {0x4123FFFFu, 0xC123FFFFu, 0x4123FFFFu, 0xC123FFFFu},  // d = 0
  };
  for (const Case& c : cases) {
    float a = F(c.a), b = F(c.b);
    FpuAlignOperands(&a, &b);
    EXPECT_EQ(FloatBits(a), c.a_out) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(FloatBits(b), c.b_out) << std::hex << c.a << " " << c.b;
  }
}

TEST(Ps2Float, ResultRulesOfBothFamilies) {
  struct Case {
    double x;
    std::uint32_t fpu, vu;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), kPosZero, kMax},
      {-std::numeric_limits<double>::quiet_NaN(), kPosZero, kMax},
      {std::numeric_limits<double>::infinity(), kMax, kMax},
      {-std::numeric_limits<double>::infinity(), kNegMax, kNegMax},
      {3.4028235e38, kMax, kMax},        // above FLT_MAX but rounds to it
      {-1e39, kNegMax, kNegMax},
      {1e-40, kPosZero, kPosZero},       // would be a denormal
      {-1e-40, kNegZero, kNegZero},
      {1.1754943508222875e-38, kFloatMinBits, kFloatMinBits},
      {1.0000000596046448, kOne, kOne},  // exact tie rounds to even
      {1.0000001788139343, 0x3F800002u, 0x3F800002u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatBits(FpuFromDouble(c.x)), c.fpu) << c.x;
    EXPECT_EQ(FloatBits(VuFromDouble(c.x)), c.vu) << c.x;
  }
  EXPECT_EQ(FloatBits(FpuFlushDenormal(F(0x807FFFFFu))), kNegZero);
  EXPECT_EQ(FloatBits(FpuFlushDenormal(F(kNan))), kNan);
}

TEST(Ps2Float, SquareRootsTakeTheMagnitude) {
  EXPECT_EQ(FloatBits(FpuSqrt(-4.0f)), kTwo);
  EXPECT_EQ(FloatBits(FpuSqrt(F(kNan))), kPosZero);
  EXPECT_EQ(FloatBits(VuSqrt(F(kNan))), kMax);
  EXPECT_EQ(FloatBits(VuSqrt(-4.0f)), kTwo);
  EXPECT_EQ(FloatBits(FpuSqrt(F(kNegDenormal))), kPosZero);
  EXPECT_EQ(FloatBits(FpuSqrt(F(kInf))), kMax);
}

TEST(Ps2Float, ConversionsSaturateAndTruncate) {
  struct ToInt {
    std::uint32_t x;
    std::int32_t fpu, fixed4;
  } to_int[] = {
      {0x4F32D05Eu /* 3.0e9 */, INT32_MAX, INT32_MAX},
      {0xC0200000u /* -2.5 */, -2, -40},
      {0x3FC00000u /* 1.5 */, 1, 24},
      {0x4D3EBC20u /* 2.0e8 */, 200000000, INT32_MAX},
      {0xCF000000u /* -2^31 */, INT32_MIN, INT32_MIN},
      {0x4F000000u /* 2^31 */, INT32_MAX, INT32_MAX},
      {0x4EFFFFFFu /* 2^31 - 128 */, 2147483520, INT32_MAX},
      {0xBDFFFFFFu /* -0.12499999 */, 0, -1},
      {kNan, INT32_MIN, INT32_MIN},
  };
  for (const ToInt& c : to_int) {
    EXPECT_EQ(FpuFloatToInt(F(c.x)), c.fpu) << std::hex << c.x;
    EXPECT_EQ(VuFloatToFixed4(F(c.x)), c.fixed4) << std::hex << c.x;
  }
  EXPECT_EQ(FloatBits(FpuUnsignedToFloat(0xFFFFFFFFu)), 0x4F800000u);  // 4294967296.0
  EXPECT_EQ(FloatBits(FpuUnsignedToFloat(0x80000001u)), 0x4F000000u);
  EXPECT_EQ(FloatBits(FpuUnsignedToFloat(16777217u)), 0x4B800000u);   // tie to even
  EXPECT_EQ(FloatBits(FpuUnsignedToFloat(0)), kPosZero);
  EXPECT_EQ(FloatBits(VuIntToFloat(-16777217)), 0xCB800000u);
  EXPECT_EQ(FloatBits(VuIntToFloat(INT32_MIN)), 0xCF000000u);
}

TEST(Ps2Float, MaddRoundsTheProductFirst) {
  const float third = F(0x3EAAAAABu);
  // 3 * third = 1.0000000298..., rounded to 1.0 as a float; 1 + 1 = 2.
  EXPECT_EQ(FloatBits(VuMadd(1.0f, 3.0f, third)), kTwo);
  // With 2^-24 in the accumulator the rounded product gives a tie (to 1.0);
  // the unrounded product 1.0000000298 would have given 0x3F800001.
  EXPECT_EQ(FloatBits(VuMadd(F(0x33800000u), 3.0f, third)), kOne);
}

TEST(Ps2Float, MatrixTimesVectorAccumulatesInColumnOrder) {
  // Column-major 4x4: a rotation about z by 90 degrees plus a translation.
  float cols[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
  float v[4] = {1, 2, 3, 1};
  float out[4];
  VuApplyMatrix(out, cols[0], cols[1], cols[2], cols[3], v);
  EXPECT_EQ(out[0], 8.0f);
  EXPECT_EQ(out[1], 21.0f);
  EXPECT_EQ(out[2], 33.0f);
  EXPECT_EQ(out[3], 1.0f);
  // In place on the vector, with saturation.
  float big[4] = {F(kMax), F(kMax), 0, 0};
  VuApplyMatrix(big, cols[0], cols[1], cols[2], cols[3], big);
  EXPECT_EQ(FloatBits(big[0]), kNegMax);  // 0 * max + -1 * max
  EXPECT_EQ(FloatBits(big[1]), kMax);
}

}  // namespace
}  // namespace ps2_float_test
}  // namespace tavo::guest
