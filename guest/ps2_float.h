// The console's single-precision arithmetic, bit for bit. Neither the EE FPU
// nor VU0 follows IEEE 754: there are no infinities, NaNs or denormals,
// results saturate at the largest float, and the FPU add and subtract
// truncate the smaller operand while aligning it. Translated code does every
// float operation through one of the two families below (FPU for ordinary
// float code, VU for code that used VU0 macro instructions).
//
// Each helper flushes its operands, computes in double precision and rounds
// back under its family's result rule (the add and the products first try
// plain single precision, which gives the same bits for ordinary operands and
// results, see detail::PlainResult). They are small and inline because
// translated code calls them from a great many places; the project compiles
// with FMA contraction off so that no a*b+c is fused behind their back.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavo::guest {

constexpr std::uint32_t kFloatMaxBits = 0x7F7FFFFFu;
constexpr std::uint32_t kFloatMinBits = 0x00800000u;
constexpr double kFloatMax = 3.4028234663852886e38;

inline std::uint32_t FloatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline float FloatFromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

namespace detail {
inline float SignedFloatMax(bool negative) { return FloatFromBits(kFloatMaxBits | (negative ? 0x80000000u : 0u)); }
// A float whose exponent field is 0 becomes a zero with its sign.
inline float FlushZeroExponent(float f) {
  const std::uint32_t b = FloatBits(f);
  return (b & 0x7F800000u) == 0 ? FloatFromBits(b & 0x80000000u) : f;
}
// A normal float or a zero: the values on which both families agree with
// plain single precision. A denormal, an infinity or a NaN is none.
inline bool IsPlain(float f) {
  const std::uint32_t e = FloatBits(f) & 0x7F800000u;
  return (e != 0 && e != 0x7F800000u) || (FloatBits(f) & 0x7FFFFFFFu) == 0;
}
// The fast path of a rounded result: a sum or product of plain operands
// rounded once to single precision is the same value as the double result
// rounded to single (a product of two floats is exact in double; a sum is
// rounded twice, which never differs from once since double has more than
// 2 x 24 + 2 bits). When that single result is plain too, the family's
// result rule gives it unchanged: a normal or zero result keeps its bits and
// sign, and a result rounded down to the largest float is also what the
// saturation of a larger double gives. Both roundings follow the host's
// rounding mode and flush-to-zero alike, so this holds in any of them.
inline bool PlainResult(float a, float b, float r) { return IsPlain(a) && IsPlain(b) && IsPlain(r); }
}  // namespace detail

// --- FPU family ---------------------------------------------------------------

// Operand rule of both families: zeros and denormals become signed zeros;
// every other value, infinities and NaNs included, stays.
inline float FpuFlushDenormal(float x) { return detail::FlushZeroExponent(x); }

inline float FpuFromDouble(double x) {
  if (std::isnan(x)) return 0.0f;
  if (x > kFloatMax) return detail::SignedFloatMax(false);
  if (x < -kFloatMax) return detail::SignedFloatMax(true);
  return detail::FlushZeroExponent(static_cast<float>(x));
}

// The FPU add's operand alignment, in place: the operand with the smaller
// exponent loses the low bits the hardware's shifter drops.
inline void FpuAlignOperands(float* a, float* b) {
  std::uint32_t ua, ub;
  std::memcpy(&ua, a, 4);
  std::memcpy(&ub, b, 4);
  const int d = static_cast<int>((ua >> 23) & 0xFF) - static_cast<int>((ub >> 23) & 0xFF);
  if (d >= 25) {
    ub &= 0x80000000u;
  } else if (d >= 1) {
    ub &= ~((1u << (d - 1)) - 1u);
  } else if (d <= -25) {
    ua &= 0x80000000u;
  } else if (d <= -1) {
    ua &= ~((1u << (-d - 1)) - 1u);
  }
  std::memcpy(a, &ua, 4);
  std::memcpy(b, &ub, 4);
}

inline float FpuAdd(float a, float b) {
  a = FpuFlushDenormal(a);
  b = FpuFlushDenormal(b);
  FpuAlignOperands(&a, &b);
  return FpuFromDouble(static_cast<double>(a) + static_cast<double>(b));
}

inline float FpuSub(float a, float b) {
  a = FpuFlushDenormal(a);
  b = FpuFlushDenormal(b);
  FpuAlignOperands(&a, &b);
  return FpuFromDouble(static_cast<double>(a) - static_cast<double>(b));
}

inline float FpuMul(float a, float b) {
  const float r = a * b;
  if (detail::PlainResult(a, b, r)) return r;
  return FpuFromDouble(static_cast<double>(FpuFlushDenormal(a)) * static_cast<double>(FpuFlushDenormal(b)));
}

inline float FpuDiv(float a, float b) {
  a = FpuFlushDenormal(a);
  b = FpuFlushDenormal(b);
  if ((FloatBits(b) & 0x7FFFFFFFu) == 0) return detail::SignedFloatMax(((FloatBits(a) ^ FloatBits(b)) >> 31) != 0);
  return FpuFromDouble(static_cast<double>(a) / static_cast<double>(b));
}

// A negative input gives the root of its magnitude.
inline float FpuSqrt(float x) { return FpuFromDouble(std::sqrt(std::fabs(static_cast<double>(FpuFlushDenormal(x))))); }

inline std::int32_t FpuFloatToInt(float x) {
  const double d = x;
  if (std::isnan(d) || d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483648.0) return INT32_MAX;
  return static_cast<std::int32_t>(d);
}

// The game's float to unsigned 32-bit conversion (a compare with 2^31 around
// the signed one): NaN, negative values and values below 1.0 give 0, 2^32 and
// above (+infinity included) give 0xFFFFFFFF, the rest truncate. Not
// FpuFloatToInt, which saturates at 2^31.
inline std::uint32_t FloatToUnsigned(float x) {
  const double d = x;
  if (std::isnan(d) || d < 1.0) return 0;
  if (d >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(d);
}

inline float FpuUnsignedToFloat(std::uint32_t u) {
  if (u < 0x80000000u) return FpuFromDouble(static_cast<double>(u));
  // Halve with the low bit kept sticky, convert, and double through the FPU add.
  const float f = FpuFromDouble(static_cast<double>((u >> 1) | (u & 1u)));
  return FpuAdd(f, f);
}

// --- VU family ----------------------------------------------------------------

inline float VuFromDouble(double x) {
  if (std::fabs(x) <= kFloatMax) return detail::FlushZeroExponent(static_cast<float>(x));
  return detail::SignedFloatMax(x < 0.0);  // NaN gives +FLT_MAX
}

inline float VuAdd(float a, float b) {
  const float r = a + b;
  if (detail::PlainResult(a, b, r)) return r;
  return VuFromDouble(static_cast<double>(FpuFlushDenormal(a)) + static_cast<double>(FpuFlushDenormal(b)));
}

inline float VuMul(float a, float b) {
  const float r = a * b;
  if (detail::PlainResult(a, b, r)) return r;
  return VuFromDouble(static_cast<double>(FpuFlushDenormal(a)) * static_cast<double>(FpuFlushDenormal(b)));
}

// The VU subtracts by adding the negated operand (the sign flip is exact).
inline float VuSub(float a, float b) { return VuAdd(a, -b); }

// The product is rounded to a float before the add.
inline float VuMadd(float acc, float b, float c) { return VuAdd(acc, VuMul(b, c)); }

inline float VuDiv(float a, float b) {
  a = FpuFlushDenormal(a);
  b = FpuFlushDenormal(b);
  if ((FloatBits(b) & 0x7FFFFFFFu) == 0) return detail::SignedFloatMax(((FloatBits(a) ^ FloatBits(b)) >> 31) != 0);
  return VuFromDouble(static_cast<double>(a) / static_cast<double>(b));
}

inline float VuSqrt(float x) { return VuFromDouble(std::sqrt(std::fabs(static_cast<double>(FpuFlushDenormal(x))))); }

inline float VuIntToFloat(std::int32_t i) { return VuFromDouble(static_cast<double>(i)); }

// x * 16 as an integer with 4 fraction bits, saturating.
inline std::int32_t VuFloatToFixed4(float x) {
  const double y = static_cast<double>(x) * 16.0;
  if (std::isnan(y) || y <= -2147483648.0) return INT32_MIN;
  if (y >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(y);
}

// out = col0 * v.x + col1 * v.y + col2 * v.z + col3 * v.w, each a four-float
// vector at a host pointer into guest memory; out may be any of the inputs.
inline void VuApplyMatrix(void* out, const void* col0, const void* col1, const void* col2, const void* col3,
                          const void* v) {
  float c0[4], c1[4], c2[4], c3[4], in[4], r[4];
  std::memcpy(c0, col0, 16);
  std::memcpy(c1, col1, 16);
  std::memcpy(c2, col2, 16);
  std::memcpy(c3, col3, 16);
  std::memcpy(in, v, 16);
  for (int i = 0; i < 4; ++i) {
    r[i] = VuMadd(VuMadd(VuMadd(VuMul(c0[i], in[0]), c1[i], in[1]), c2[i], in[2]), c3[i], in[3]);
  }
  std::memcpy(out, r, 16);
}

}  // namespace tavo::guest
