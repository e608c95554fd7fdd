#include "guest_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "ps2_float.h"

namespace guest_math_test {

using namespace tavo::sce;
using tavo::guest::FpuAdd;
using tavo::guest::FpuDiv;
using tavo::guest::FpuMul;
using tavo::guest::FpuSub;

namespace {

constexpr std::uint32_t kReentRecord = 0x50000;
constexpr std::uint32_t kMax = 0x7F7FFFFFu;

float F(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t B(float f) { return std::bit_cast<std::uint32_t>(f); }

// Units in the last place between a float result and a double reference.
double Ulps(float got, double want) {
  const float w = static_cast<float>(want);
  const float next = std::nextafter(std::fabs(w), INFINITY);
  const double ulp = static_cast<double>(next) - std::fabs(static_cast<double>(w));
  return std::fabs(static_cast<double>(got) - want) / ulp;
}

// Whether the published reduction leaves |x| with a quadrant fraction in
// [0, pi/2) rather than folding it into [-pi/4, pi/4]: the exponents whose
// quadrant boundary falls on a whole 8-bit digit of 2/pi (2^15..2^16,
// 2^23..2^24, ...).
bool KeepsQuadrantFraction(float x) {
  const int e = static_cast<int>((B(x) >> 23) & 0xFF) - 127;
  return e >= 15 && e % 8 == 7;
}

// The library's tables, as the game executable's data would hold them (the
// published fdlibm values), written by the test.
class GuestMath : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    tavo::test::WriteGuestMathTables(kReentRecord);
  }
  std::uint32_t Errno() { return ReadU32(kReentRecord); }
};

}  // namespace

TEST_F(GuestMath, SpecialValues) {
  const float inf = INFINITY, nan = std::nanf("");
  struct Case {
    const char* what;
    float got;
    std::uint32_t want;
    std::uint32_t err;  // errno afterwards
  };
  auto run = [&](const char* what, auto f, std::uint32_t want, std::uint32_t err) {
    WriteU32(kReentRecord, 0);
    const float got = f();
    EXPECT_EQ(B(got), want) << what << " gave " << got;
    EXPECT_EQ(Errno(), err) << what;
  };
  run("sin(+inf)", [&] { return GuestSine(inf); }, 0, 0);
  run("sin(-inf)", [&] { return GuestSine(-inf); }, 0, 0);
  run("sin(nan)", [&] { return GuestSine(nan); }, 0, 0);
  run("cos(nan)", [&] { return GuestCosine(nan); }, 0, 0);
  run("tan(nan)", [&] { return GuestTangent(nan); }, 0, 0);
  run("sin(1e-9)", [&] { return GuestSine(1.0e-9f); }, B(1.0e-9f), 0);
  run("cos(1e-9)", [&] { return GuestCosine(1.0e-9f); }, B(1.0f), 0);
  run("acos(1)", [&] { return GuestArcCosine(1.0f); }, 0, 0);
  run("acos(-1)", [&] { return GuestArcCosine(-1.0f); }, B(3.1415927f), 0);
  run("asin(-1)", [&] { return GuestArcSine(-1.0f); }, B(-1.5707964f), 0);
  run("acos(tiny)", [&] { return GuestArcCosine(1e-20f); }, B(1.5707964f), 0);
  run("asin(1.5)", [&] { return GuestArcSine(1.5f); }, 0, 33);
  run("acos(-inf)", [&] { return GuestArcCosine(-inf); }, 0, 33);
  run("asin(nan)", [&] { return GuestArcSine(nan); }, kMax, 0);
  run("atan2(0, 0)", [&] { return GuestArcTangent2(0.0f, 0.0f); }, 0, 33);
  run("atan2(-0, -0)", [&] { return GuestArcTangent2(-0.0f, -0.0f); }, 0, 33);
  run("atan2(0, -1)", [&] { return GuestArcTangent2(0.0f, -1.0f); }, B(3.1415925f), 0);
  run("atan2(-0, -1)", [&] { return GuestArcTangent2(-0.0f, -1.0f); }, B(-3.1415925f), 0);
  run("atan2(1, 0)", [&] { return GuestArcTangent2(1.0f, 0.0f); }, B(1.5707964f), 0);
  run("atan2(nan, 1)", [&] { return GuestArcTangent2(nan, 1.0f); }, 0, 0);
  run("atan2(inf, inf)", [&] { return GuestArcTangent2(inf, inf); }, B(0.7853982f), 0);
  run("atan2(-inf, -inf)", [&] { return GuestArcTangent2(-inf, -inf); }, B(-2.3561945f), 0);
  run("atan2(-3, inf)", [&] { return GuestArcTangent2(-3.0f, inf); }, B(-0.0f), 0);
  run("atan2(3, -inf)", [&] { return GuestArcTangent2(3.0f, -inf); }, B(3.1415925f), 0);
  run("atan2(-inf, 2)", [&] { return GuestArcTangent2(-inf, 2.0f); }, B(-1.5707964f), 0);
  run("pow(2, 0)", [&] { return GuestPower(2.0f, 0.0f); }, B(1.0f), 0);
  run("pow(nan, 0)", [&] { return GuestPower(nan, 0.0f); }, B(1.0f), 0);
  run("pow(nan, 2)", [&] { return GuestPower(nan, 2.0f); }, 0, 0);
  run("pow(-8, 1/3)", [&] { return GuestPower(-8.0f, 1.0f / 3.0f); }, kMax, 0);
  run("pow(0, -1)", [&] { return GuestPower(0.0f, -1.0f); }, kMax, 33);
  run("pow(0, 0)", [&] { return GuestPower(0.0f, 0.0f); }, B(1.0f), 33);
  run("pow(10, 50)", [&] { return GuestPower(10.0f, 50.0f); }, B(inf), 0);
  run("pow(10, -50)", [&] { return GuestPower(10.0f, -50.0f); }, 0, 34);
  run("pow(-2, 3)", [&] { return GuestPower(-2.0f, 3.0f); }, B(-8.0f), 0);
  run("pow(-1, 0.5)", [&] { return GuestPower(-1.0f, 0.5f); }, kMax, 0);
  run("pow(0.5, inf)", [&] { return GuestPower(0.5f, inf); }, 0, 0);
  run("pow(2, -inf)", [&] { return GuestPower(2.0f, -inf); }, 0, 0);
  run("pow(1.5, 2^28)", [&] { return GuestPower(1.5f, 268435456.0f); }, kMax, 0);  // the game's overflow value
  run("pow(4, 0.5)", [&] { return GuestPower(4.0f, 0.5f); }, B(2.0f), 0);
  run("sqrt(4)", [&] { return GuestSquareRoot(4.0f); }, B(2.0f), 0);
  run("sqrt(-4)", [&] { return GuestSquareRoot(-4.0f); }, kMax, 0);
  run("sqrt(inf)", [&] { return GuestSquareRoot(inf); }, kMax, 0);
  run("sqrt(-inf)", [&] { return GuestSquareRoot(-inf); }, 0, 0);
  run("sqrt(-0)", [&] { return GuestSquareRoot(-0.0f); }, B(-0.0f), 0);
  run("tan kernel(0, -1)", [&] { return GuestTangentKernel(0.0f, 0.0f, -1); }, kMax, 0);

  // With the error handling off the kernels' results come through unchanged.
  WriteU32(0x40CA0C, 0xFFFFFFFF);
  run("asin(1.5), errors off", [&] { return GuestArcSine(1.5f); }, kMax, 0);
  run("atan2(0, 0), errors off", [&] { return GuestArcTangent2(0.0f, 0.0f); }, 0, 0);
  run("pow(10, -50), errors off", [&] { return GuestPower(10.0f, -50.0f); }, 0, 0);
}

TEST_F(GuestMath, SquareRootIsCorrectlyRounded) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> bits(1, 0x7F7FFFFF);
  for (int i = 0; i < 20000; ++i) {
    const float x = F(bits(rng));  // denormals included
    const float want = static_cast<float>(std::sqrt(static_cast<double>(x)));
    ASSERT_EQ(B(GuestSquareRoot(x)), B(want)) << x;
  }
}

// Against a double-precision reference. fdlibm's float functions are within
// one ulp in IEEE arithmetic; the console's truncating adds cost a little
// more, so the bounds leave a few ulps. Large arguments at the exponents where
// the reduction keeps the quadrant fraction are bounded absolutely instead.
TEST_F(GuestMath, UlpSweepAgainstDoubleReference) {
  std::mt19937 rng(11);
  struct Sweep {
    const char* name;
    double lo, hi;
    float (*f)(float);
    double (*ref)(double);
    double max_ulps;
  };
  const Sweep sweeps[] = {
      {"sin small", -0.78, 0.78, GuestSine, [](double x) { return std::sin(x); }, 2},
      {"sin", -200, 200, GuestSine, [](double x) { return std::sin(x); }, 2},
      {"cos", -200, 200, GuestCosine, [](double x) { return std::cos(x); }, 2},
      {"sin large", 1e4, 1e30, GuestSine, [](double x) { return std::sin(static_cast<double>(static_cast<float>(x))); }, 2},
      {"cos large", -1e20, -1e4, GuestCosine, [](double x) { return std::cos(static_cast<double>(static_cast<float>(x))); }, 2},
      {"tan", -20, 20, GuestTangent, [](double x) { return std::tan(x); }, 3},
      {"asin", -1, 1, GuestArcSine, [](double x) { return std::asin(x); }, 2},
      {"acos", -1, 1, GuestArcCosine, [](double x) { return std::acos(x); }, 2},
  };
  // The reference for huge arguments is the host's double sin/cos, which
  // mingw-w64 computes with the x87 fsin/fcos: those return their argument
  // unchanged past 2^63. sin(1e22) tells whether the host reduces exactly.
  volatile double probe = 1e22;  // at run time, not folded by the compiler
  const bool host_reduces_exactly = std::fabs(std::sin(probe) - -0.8522008497671888) < 1e-15;
  std::string unchecked;
  for (const auto& s : sweeps) {
    if (!host_reduces_exactly && std::string(s.name).find("large") != std::string::npos) {
      unchecked += unchecked.empty() ? s.name : std::string(", ") + s.name;
      continue;
    }
    double worst = 0, worst_abs = 0;
    float worst_x = 0;
    const bool log_scale = s.lo > 0 && s.hi / s.lo > 1e3;
    const bool neg_log = s.hi < 0 && s.lo / s.hi > 1e3;
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 20000; ++i) {
      double t = u(rng);
      float x;
      if (log_scale) x = static_cast<float>(s.lo * std::pow(s.hi / s.lo, t));
      else if (neg_log) x = static_cast<float>(s.hi * std::pow(s.lo / s.hi, t));
      else x = static_cast<float>(s.lo + (s.hi - s.lo) * t);
      const double want = s.ref(static_cast<double>(x));
      if (std::fabs(want) < 1e-30) continue;
      const float got = s.f(x);
      if (KeepsQuadrantFraction(x)) {
        // The kernels run on up to pi/2 there, where a result near 0 loses
        // relative accuracy: these are held to an absolute bound in units of 2^-24.
        worst_abs = std::max(worst_abs, std::fabs(got - want) * 16777216.0);
        continue;
      }
      const double e = Ulps(got, want);
      if (e > worst) worst = e, worst_x = x;
    }
    EXPECT_LE(worst, s.max_ulps) << s.name << " worst at " << worst_x;
    EXPECT_LE(worst_abs, 3) << s.name << " at exponents that keep the quadrant fraction";
  }
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    const float y = static_cast<float>(std::uniform_real_distribution<double>(-50, 50)(rng));
    const float x = static_cast<float>(std::uniform_real_distribution<double>(-50, 50)(rng));
    worst = std::max(worst, Ulps(GuestArcTangent2(y, x), std::atan2(static_cast<double>(y), static_cast<double>(x))));
  }
  EXPECT_LE(worst, 2) << "atan2";
  // The single-precision pow algorithm splits log2(x) into a 12-bit head and
  // a tail and multiplies both by y; its tail is short even in IEEE floats,
  // and large |y * log2(x)| magnifies that: most results are within one ulp,
  // the largest exponents reach several.
  worst = 0;
  int within_one = 0, total = 0;
  for (int i = 0; i < 20000; ++i) {
    const float x = static_cast<float>(std::uniform_real_distribution<double>(0.01, 20)(rng));
    const float y = static_cast<float>(std::uniform_real_distribution<double>(-20, 20)(rng));
    const double want = std::pow(static_cast<double>(x), static_cast<double>(y));
    if (want > 1e38 || want < 1e-37) continue;
    const double e = Ulps(GuestPower(x, y), want);
    worst = std::max(worst, e);
    within_one += e <= 1.0;
    ++total;
  }
  EXPECT_LE(worst, 8) << "pow";
  EXPECT_GE(within_one, total * 85 / 100) << "pow";
  if (!unchecked.empty())
    GTEST_SKIP() << unchecked << " not checked: this host's sin and cos are not exact past 2^63 (x87 fsin/fcos "
                 << "under mingw-w64), so they cannot be the reference";
}

TEST_F(GuestMath, ArgumentReductionQuadrants) {
  struct Case {
    float x;
    std::int32_t n;
  };
  const Case cases[] = {{0.5f, 0}, {1.6f, 1}, {-1.6f, -1}, {3.2f, 2}, {100.0f, 64}, {-100.0f, -64}, {1e10f, 6366197724 & 7}};
  for (const auto& c : cases) {
    float y[2];
    const std::int32_t n = GuestArgumentReduction(c.x, y);
    if (std::fabs(c.x) > 1000) {
      EXPECT_EQ(n & 7, c.n & 7) << c.x;
    } else {
      EXPECT_EQ(n, c.n) << c.x;
    }
    const double r = std::remainder(static_cast<double>(c.x), M_PI / 2);
    EXPECT_NEAR(static_cast<double>(y[0]) + y[1], r, 1e-6) << c.x;
  }
  float y[2];
  EXPECT_EQ(GuestArgumentReduction(INFINITY, y), 0);
  EXPECT_EQ(B(y[0]), 0u);
  EXPECT_EQ(B(y[1]), 0u);
}

// Inputs where the console's aligning add, or a plain single-precision
// operation, rounds to other bits: a step that drifts to the other arithmetic
// shows here, where the tolerance sweeps above let it pass.
TEST_F(GuestMath, ResultsFollowTheConsoleArithmeticBitForBit) {
  struct Case {
    const char* what;
    float got;
    std::uint32_t want;
  };
  const Case cases[] = {
      // The sine kernel's final add, x + v*(S1 + z*r) ...
      {"sin(0.3)", GuestSine(0.3f), 0x3E974E6E},
      {"sin(-0.01)", GuestSine(-0.01f), 0xBC23D658},
      {"sin(0.7068)", GuestSine(0.7068f), 0x3F263F52},
      // ... and its form with a tail, x - ((z*(y/2 - v*r) - y) - v*S1).
      {"sin kernel(0.6, 1e-8, 1)", GuestSineKernel(0.6f, 1e-8f, 1), 0x3F108C6A},
      // The polynomial sums: sine, cosine and arc tangent (FPU products) and
      // the arc sine's rational terms (plain products).
      {"sin(0x3F0B81D8)", GuestSine(F(0x3F0B81D8)), 0x3F04B440},
      {"cos(0.4667)", GuestCosine(0.4667f), 0x3F649F73},
      {"cos(0.7217)", GuestCosine(0.7217f), 0x3F402CCF},
      {"atan2(0.2282, 1)", GuestArcTangent2(0.2282f, 1.0f), 0x3E65BE26},
      {"atan2(0.0905, 1)", GuestArcTangent2(0.0905f, 1.0f), 0x3DB8D729},
      {"asin(0.2028)", GuestArcSine(0.2028f), 0x3E511E22},
      {"asin(0.0609)", GuestArcSine(0.0609f), 0x3D7999D1},
      // The two-argument arc tangent's last step for a negative x.
      {"atan2(1.5, -1.25)", GuestArcTangent2(1.5f, -1.25f), 0x4010FE84},
      {"atan2(0.25, -1.75)", GuestArcTangent2(0.25f, -1.75f), 0x403FFB04},
      {"atan2(-3, -2.25)", GuestArcTangent2(-3.0f, -2.25f), 0xC00DB70C},
      {"atan2(-0.5, -1.25)", GuestArcTangent2(-0.5f, -1.25f), 0xC030B5A4},
      // The tangent kernel's odd-power sum r + T0*s (tangent side) ...
      {"tan(0x3F726809)", GuestTangent(F(0x3F726809)), 0x3FB1D346},
      {"tan(0x3F730553)", GuestTangent(F(0x3F730553)), 0x3FB2BA7A},
      // ... and the last add of its -1/(x + r) split (cotangent side).
      {"tan(0x3F8A8C15)", GuestTangent(F(0x3F8A8C15)), 0x3FF0E7A6},
      {"tan(0x3FD48E8A)", GuestTangent(F(0x3FD48E8A)), 0xC131AFF4},
      // The cosine kernel's 1 - (z/2 - (z*r - x*y)) and its form with qx.
      {"cos(0x399D4951)", GuestCosine(F(0x399D4951)), 0x3F800000},
      {"cos(0x3E99B3D0)", GuestCosine(F(0x3E99B3D0)), 0x3F748D0E},
      // The argument reduction's steps: one multiple of pi/2 taken off, the
      // general n*pi/2 with its first and second corrections.
      {"sin(0x3F90A3D7)", GuestSine(F(0x3F90A3D7)), 0x3F67878F},
      {"sin(0x4017AE14)", GuestSine(F(0x4017AE14)), 0x3F3280CD},
      {"sin(0x4245F5C2)", GuestSine(F(0x4245F5C2)), 0xBF333747},
      {"sin(0x42B9B333)", GuestSine(F(0x42B9B333)), 0xBF7C2D90},
      {"sin(0x429D147B)", GuestSine(F(0x429D147B)), 0xB9418AB0},
      // The power kernel's last sums (the log's low part and 2^z's polynomial).
      {"pow(0x3ECCCCCD, 0xBFF1EB85)", GuestPower(F(0x3ECCCCCD), F(0xBFF1EB85)), 0x40B4D2FF},
      {"pow(0.5, 0xBED1EB80)", GuestPower(0.5f, F(0xBED1EB80)), 0x3FAA1260},
      {"pow(0x3E99999A, 0xBFF1EB85)", GuestPower(F(0x3E99999A), F(0xBFF1EB85)), 0x411BB9D2},
  };
  for (const auto& c : cases) EXPECT_EQ(B(c.got), c.want) << c.what << " gave " << c.got;
}

// A few of the pinned results once more, evaluated step by step with the
// float-rule helpers, beside the same steps with plain operations.
TEST_F(GuestMath, PinnedResultsMatchAStepByStepEvaluation) {
  // fdlibm's single-precision sine coefficients.
  const float S1 = -1.6666667163e-01f, S2 = 8.3333337680e-03f, S3 = -1.9841270114e-04f, S4 = 2.7557314297e-06f,
              S5 = -2.5050759689e-08f, S6 = 1.5896910177e-10f;
  for (const float x : {0.3f, -0.01f, F(0x3F0B81D8)}) {
    SCOPED_TRACE(x);
    const float z = FpuMul(x, x), v = FpuMul(z, x);
    float r = S6, r_plain = S6;
    for (const float c : {S5, S4, S3, S2}) {
      r = FpuAdd(c, FpuMul(z, r));
      r_plain = c + FpuMul(z, r_plain);
    }
    const float tail = FpuMul(v, FpuAdd(S1, FpuMul(z, r)));
    EXPECT_EQ(B(GuestSine(x)), B(FpuAdd(x, tail)));
    EXPECT_NE(B(GuestSine(x)), B(x + tail));
    if (x > 0.5f) {
      EXPECT_NE(B(GuestSine(x)), B(FpuAdd(x, FpuMul(v, FpuAdd(S1, FpuMul(z, r_plain))))));
    }
  }
  // atan2(y, x) for x < 0 is pi - (z - pi_lo) or (z - pi_lo) - pi with
  // z = atan|y/x|.
  const float pi = 3.1415925f, pi_lo = 1.5099579e-7f;
  for (const auto& [y, x] : {std::pair{1.5f, -1.25f}, std::pair{0.25f, -1.75f}, std::pair{-3.0f, -2.25f},
                              std::pair{-0.5f, -1.25f}}) {
    SCOPED_TRACE(y);
    const float z = GuestArcTangent(std::fabs(FpuDiv(y, x)));
    const float want = y > 0 ? FpuSub(pi, FpuSub(z, pi_lo)) : FpuSub(FpuSub(z, pi_lo), pi);
    const float plain = y > 0 ? pi - (z - pi_lo) : (z - pi_lo) - pi;
    EXPECT_EQ(B(GuestArcTangent2(y, x)), B(want));
    EXPECT_NE(B(want), B(plain));
  }
}

// At exponents where the quadrant boundary falls on a whole 8-bit digit of
// 2/pi, the published single-precision reduction takes its rounding bit as
// iq[jz-1] >> 8, which is 0 for an 8-bit digit: the quadrant is the truncated
// one and y lies in [0, pi/2) instead of being folded into [-pi/4, pi/4].
TEST_F(GuestMath, LargeReductionKeepsTheQuadrantFractionOnDigitBoundaries) {
  struct Case {
    float x;
    std::int32_t n;
    std::uint32_t y0, y1;
  };
  const Case cases[] = {
      {32768.0f, 4, 0x3F9824CC, 0x33E5ABCE}, {40000.0f, 0, 0x3F9F04D1, 0x32269E54},
      {45000.0f, 7, 0x3FB2E56B, 0x32DDB90E}, {50000.0f, 6, 0x3FC6C605, 0x3334117A},
      {-50000.0f, -6, 0xBFC6C605, 0xB334117A}, {1.0e7f, 5, 0x3F9180F0, 0xB359C39C},
      {1.5e7f, 0, 0x3F6B72F4, 0x31B9C972},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    float y[2];
    EXPECT_EQ(GuestArgumentReduction(c.x, y), c.n);
    EXPECT_EQ(B(y[0]), c.y0);
    EXPECT_EQ(B(y[1]), c.y1);
  }
  EXPECT_EQ(B(GuestSine(40000.0f)), 0x3F72506Cu);
  EXPECT_EQ(B(GuestCosine(50000.0f)), 0xBC927340u);
  EXPECT_EQ(B(GuestCosine(1.0e7f)), 0xBF6842DFu);

  // Against the exact quotient: n is floor(x / (pi/2)) mod 8 and y0 + y1 the
  // remainder, never a negative one.
  std::mt19937 rng(17);
  for (const double lo : {32768.0, 8388608.0}) {
    std::uniform_real_distribution<double> u(lo, 2 * lo);
    for (int i = 0; i < 2000; ++i) {
      const float x = static_cast<float>(u(rng));
      if (!KeepsQuadrantFraction(x)) continue;  // 2 * lo itself
      float y[2];
      const std::int32_t n = GuestArgumentReduction(x, y);
      const double q = std::floor(static_cast<double>(x) / M_PI_2);
      ASSERT_EQ(n, static_cast<std::int32_t>(std::fmod(q, 8.0))) << x;
      ASSERT_GE(y[0], 0.0f) << x;
      ASSERT_LE(y[0], 1.5707964f) << x;
      ASSERT_NEAR(static_cast<double>(y[0]) + y[1], std::fmod(static_cast<double>(x), M_PI_2), 1e-6) << x;
    }
  }
}

}  // namespace guest_math_test
