/*
 * Computes the game's trigonometric, inverse trigonometric, square root and power functions on
 * single floats, working on bit patterns and mostly through the guest FPU helpers. Sine, cosine
 * and tangent send small angles straight to a kernel; larger ones first pass through an argument
 * reduction that yields a quadrant number and a remainder in two floats, with a digit-by-digit
 * routine behind it for big angles. Two-argument arc tangent, arc sine, arc cosine and power pair
 * a kernel with a wrapper that may write errno into guest memory. Several coefficient tables are
 * read from guest memory during the calls, so the executable's data must be loaded first.
 */
#include "guest_math.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::sce {

namespace {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;

// Tables and values in the game executable's data.
constexpr std::uint32_t kPowBp = 0x40C4F0;
// The three power tables hold two floats each, 8 bytes apart, and are indexed by the same k (0 or
// 1) in GuestPowerKernel, so the entries belong together.
constexpr std::uint32_t kPowDpH = 0x40C4F8;
constexpr std::uint32_t kPowDpL = 0x40C500;
constexpr std::uint32_t kPowHugeResult = 0x40C574;
constexpr std::uint32_t kAtan2NegYPosInf = 0x40C4DC;
constexpr std::uint32_t kTwoOverPi = 0x40C578;
// Integers indexed by the prec argument of the large reduction; for prec 2 the word at 0x40C968 is
// read.
constexpr std::uint32_t kInitJk = 0x40C960;
constexpr std::uint32_t kPiOver2Pieces = 0x40C970;
// One word for each n from 1 to 31, stored at index n - 1. GuestArgumentReduction compares them
// with the upper 24 bits of |x|.
constexpr std::uint32_t kNPiOver2High = 0x40C890;
constexpr std::uint32_t kTanCoefficients = 0x40C9D8;
constexpr std::uint32_t kAtanHi = 0x40CA20;
constexpr std::uint32_t kAtanLo = 0x40CA30;
constexpr std::uint32_t kAtanCoefficients = 0x40CA40;
constexpr std::uint32_t kErrorMode = 0x40CA0C;
// The address of a pointer, not of the record: SetErrno loads the pointer first and stores through
// it.
constexpr std::uint32_t kReentRecordPointer = 0x401D74;

// These numbers go into guest memory, so they are fixed here and must not be replaced by the
// host's own errno constants.
constexpr std::int32_t kDomainError = 33;
constexpr std::int32_t kRangeError = 34;

// With the sign bit cleared, patterns order like the magnitudes they stand for (1.0 is 0x3F800000,
// 2.0 is 0x40000000), so the range tests below are integer comparisons. SBits keeps the sign as
// the integer's sign.
inline std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::int32_t SBits(float f) { return std::bit_cast<std::int32_t>(f); }
inline float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }
inline float Neg(float x) { return FromBits(Bits(x) ^ 0x80000000u); }
inline float Abs(float x) { return FromBits(Bits(x) & 0x7FFFFFFFu); }
// Leaves 12 significant bits, so the product of two such values fits a float's 24 bits without
// rounding. The high and low splits below depend on this.
inline float ClearLow12(float x) { return FromBits(Bits(x) & 0xFFFFF000u); }
// A double holds any 32-bit integer exactly, so the only rounding is the one made by
// FpuFromDouble.
inline float IntToFloat(std::int32_t n) { return FpuFromDouble(static_cast<double>(n)); }
// Expects a pattern with the sign already cleared; a negative number's raw bits would compare as
// NaN.
inline bool IsNan(std::uint32_t ix) { return ix > 0x7F800000u; }
inline bool IsInf(std::uint32_t ix) { return ix == 0x7F800000u; }

inline float GuestFloat(std::uint32_t address) { return guest::LoadF32(address); }
inline std::int32_t GuestInt(std::uint32_t address) { return guest::LoadS32(address); }

// x * 2^n on the exponent bits: beyond the float range the result saturates
// to the largest float, below it becomes a zero, both with x's sign.
float ScaleByPowerOfTwo(float x, std::int32_t n) {
  const std::uint32_t b = Bits(x);
  const std::uint32_t sign = b & 0x80000000u;
  const std::int32_t e = static_cast<std::int32_t>((b >> 23) & 0xFF);
  // Exponent 0 also covers denormals, so they become a signed zero whatever n is.
  if (e == 0) return FromBits(sign);
  // The sum is 64-bit so that an extreme n cannot wrap around. For 1.0 the exponent is 127: n =
  // 128 gives 255 and saturates, n = -127 gives 0 and returns zero, so no denormal is produced.
  const std::int64_t ne = static_cast<std::int64_t>(e) + n;
  if (ne >= 255) return FromBits(sign | guest::kFloatMaxBits);
  if (ne <= 0) return FromBits(sign);
  return FromBits(sign | (static_cast<std::uint32_t>(ne) << 23) | (b & 0x7FFFFFu));
}

bool ErrorHandlingOff() { return GuestInt(kErrorMode) == -1; }
void SetErrno(std::int32_t value) { guest::StoreU32(guest::LoadU32(kReentRecordPointer), static_cast<std::uint32_t>(value)); }

// Sine and cosine polynomial coefficients (fdlibm's single-precision sets).
constexpr float S1 = -1.6666667163e-01f, S2 = 8.3333337680e-03f, S3 = -1.9841270114e-04f, S4 = 2.7557314297e-06f,
                S5 = -2.5050759689e-08f, S6 = 1.5896910177e-10f;
constexpr float C1 = 4.1666667908e-02f, C2 = -1.3888889225e-03f, C3 = 2.4801587642e-05f, C4 = -2.7557314297e-07f,
                C5 = 2.0875723372e-09f, C6 = -1.1359647598e-11f;

// Argument reduction by pi/2.
constexpr float kInvPio2 = 6.3661980629e-01f, kPio2_1 = 1.5707855225e+00f, kPio2_1t = 1.0804334124e-05f,
                kPio2_2 = 1.0804273188e-05f, kPio2_2t = 6.0770999344e-11f, kPio2_3 = 6.0770943833e-11f,
                kPio2_3t = 6.1232342629e-17f;
// The base of the 8-bit digits used by the large reduction, and its inverse.
constexpr float kTwo8 = 2.5600000000e+02f, kTwon8 = 3.9062500000e-03f;

// Arc sine.
constexpr float kAsinPio2Hi = 1.57079637050628662109375f, kAsinPio2Lo = -4.37113900018624283e-8f,
                kAsinPio4Hi = 0.785398185253143310546875f;
// Arc cosine.
constexpr float kPio2Hi = 1.5707962513e+00f, kPio2Lo = 7.5497894159e-08f, kPiAcos = 3.1415925026e+00f;
constexpr float pS0 = 1.6666667163e-01f, pS1 = -3.2556581497e-01f, pS2 = 2.0121252537e-01f,
                pS3 = -4.0055535734e-02f, pS4 = 7.9153501429e-04f, pS5 = 3.4793309169e-05f;
constexpr float qS1 = -2.4033949375e+00f, qS2 = 2.0209457874e+00f, qS3 = -6.8828397989e-01f,
                qS4 = 7.7038154006e-02f;

// Tangent kernel.
constexpr float kPio4 = 7.8539812565e-01f, kPio4Lo = 3.7748947079e-08f;

// Power.
constexpr float L1 = 6.0000002384e-01f, L2 = 4.2857143283e-01f, L3 = 3.3333334327e-01f, L4 = 2.7272811532e-01f,
                L5 = 2.3066075146e-01f, L6 = 2.0697501302e-01f;
constexpr float P1 = 1.6666667163e-01f, P2 = -2.7777778450e-03f, P3 = 6.6137559770e-05f, P4 = -1.6533901999e-06f,
                P5 = 4.1381369442e-08f;
// kLg2, kCp and kIvln2 are ln 2, 2/(3 ln 2) and 1/ln 2. Each H and L pair adds up to the same
// constant with more precision than one float can hold.
constexpr float kLg2 = 6.9314718246e-01f, kLg2H = 6.93145752e-01f, kLg2L = 1.42860654e-06f,
                kOvt = 4.2995665694e-08f, kCp = 9.6179670095e-01f, kCpH = 9.6179199219e-01f,
                kCpL = 4.7017383622e-06f, kIvln2 = 1.4426950216e+00f, kIvln2H = 1.4426879883e+00f,
                kIvln2L = 7.0526075433e-06f, kTwo24 = 16777216.0f, kHuge = 1.0e30f, kTiny = 1.0e-30f;

// Folded sums of a main constant and a tiny or low-order one.
constexpr float kPiPlusTiny = 3.1415925f;
// These are not interchangeable with their neighbours: this value is 0x3FC90FDB and
// kPio2PlusHalfPiLo is 0x3FC90FDC, while kPiPlusTiny is 0x40490FDA and kPiPlusTwoPio2Lo is
// 0x40490FDB. Swapping them changes the last bit of a result.
constexpr float kPio2PlusTiny = 1.5707964f;
constexpr float kPiPlusTwoPio2Lo = 3.1415927f;
constexpr float kPio2PlusHalfPiLo = 1.5707965f;
constexpr float kPiLo = 1.5099579e-7f;  // the atan2 correction term (pi_lo negated)

// a[0] + w*(a[1] + w*(... + w*a[n-1])): sums through the FPU rules, products
// through the FPU rules or plain floats.
float HornerFpu(float w, std::initializer_list<float> a) {
  // The list must not be empty, since evaluation starts from its last entry. For three
  // coefficients r goes a2, then a1 + w*a2, then a0 + w*r; regrouping would round differently.
  const float* c = a.begin();
  float r = c[a.size() - 1];
  for (std::size_t i = a.size() - 1; i-- > 0;) r = FpuAdd(c[i], FpuMul(w, r));
  return r;
}
// Used by the arc sine rational and the power kernel, which multiply with plain floats. Exchanging
// it for HornerFpu could change their low bits.
float HornerPlain(float w, std::initializer_list<float> a) {
  const float* c = a.begin();
  float r = c[a.size() - 1];
  for (std::size_t i = a.size() - 1; i-- > 0;) r = FpuAdd(c[i], w * r);
  return r;
}

}  // namespace

// Sine of x + y for a reduced angle, where y is the small tail that did not fit into x. With iy 0
// the tail is ignored and the shorter formula is used.
float GuestSineKernel(float x, float y, std::int32_t iy) {
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  // Below 2^-27 the cubic term is too small to change x, and returning x itself also keeps the
  // sign of a zero.
  if (ix < 0x32000000u && FpuFloatToInt(x) == 0) return x;
  const float z = FpuMul(x, x);
  const float v = FpuMul(z, x);
  const float r = HornerFpu(z, {S2, S3, S4, S5, S6});
  if (iy == 0) return FpuAdd(x, FpuMul(v, FpuAdd(S1, FpuMul(z, r))));
  // The tail enters as y - z*y/2, its first-order effect on the sine. The small terms are combined
  // before they meet x, so they lose less to rounding.
  return FpuSub(x, FpuSub(FpuSub(FpuMul(z, FpuSub(FpuMul(0.5f, y), FpuMul(v, r))), y), FpuMul(v, S1)));
}

// Cosine of x + y for a reduced angle. The tail enters as -x*y, which is enough because y is tiny.
float GuestCosineKernel(float x, float y) {
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  if (ix < 0x32000000u && FpuFloatToInt(x) == 0) return 1.0f;
  const float z = FpuMul(x, x);
  const float r = FpuMul(z, HornerFpu(z, {C1, C2, C3, C4, C5, C6}));
  if (ix < 0x3E99999Au) return FpuSub(1.0f, FpuSub(FpuMul(0.5f, z), FpuSub(FpuMul(z, r), FpuMul(x, y))));
  // From about 0.3 upwards a share qx is taken out of both 1 and z/2 so that the remaining
  // correction is small. Subtracting 0x01000000 lowers the exponent by two, which is |x|/4. For x
  // = 0.5, qx is 0.125, hz is 0 and a is 0.875, leaving z*r to supply the rest of 0.8776.
  const float qx = ix > 0x3F480000u ? 0.28125f : FromBits(ix - 0x01000000u);
  const float hz = FpuSub(FpuMul(0.5f, z), qx);
  const float a = FpuSub(1.0f, qx);
  return FpuSub(a, FpuSub(hz, FpuSub(FpuMul(z, r), FpuMul(x, y))));
}

// Tangent of x + y when iy is 1, and -1 over that tangent when iy is -1. Other values of iy have
// no meaning here.
float GuestTangentKernel(float x, float y, std::int32_t iy) {
  float T[13];
  for (std::uint32_t i = 0; i < 13; ++i) T[i] = GuestFloat(kTanCoefficients + 4 * i);
  const std::int32_t hx = SBits(x);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  if (ix < 0x31800000u && FpuFloatToInt(x) == 0) {
    // The combined test is zero just for x = 0 with iy = -1, so the outcome of a division by zero
    // is left to FpuDiv.
    if ((ix | static_cast<std::uint32_t>(iy + 1)) == 0) return FpuDiv(1.0f, Abs(x));
    return iy == 1 ? x : FpuDiv(-1.0f, x);
  }
  // From about 0.674 on, the angle is folded to pi/4 - |x|, where the polynomial works on a
  // smaller argument. The tail is merged into the new x, hence y becomes 0; hx still holds the
  // original sign for later.
  if (ix >= 0x3F2CA140u) {
    if (hx < 0) {
      x = Neg(x);
      y = Neg(y);
    }
    const float z = FpuSub(kPio4, x);
    const float w = FpuSub(kPio4Lo, y);
    x = FpuAdd(z, w);
    y = 0.0f;
  }
  float z = FpuMul(x, x);
  float w = FpuMul(z, z);
  // The polynomial in z is split into odd and even coefficients, each evaluated in w = z*z and
  // joined again as r + v.
  float r = HornerFpu(w, {T[1], T[3], T[5], T[7], T[9], T[11]});
  float v = FpuMul(z, HornerFpu(w, {T[2], T[4], T[6], T[8], T[10], T[12]}));
  float s = FpuMul(z, x);
  r = FpuAdd(y, FpuMul(z, FpuAdd(FpuMul(s, FpuAdd(r, v)), y)));
  r = FpuAdd(r, FpuMul(T[0], s));
  w = FpuAdd(x, r);
  if (ix >= 0x3F2CA140u) {
    v = IntToFloat(iy);
    const float sign = IntToFloat(1 - ((hx >> 30) & 2));
    // Undoes the folding. With w the tangent of the folded angle, the expression equals (1 - w)/(1
    // + w) for iy = 1 and the negative reciprocal of that for iy = -1; at w = 0 this is 1 or -1.
    const float inner = FpuSub(x, FpuSub(FpuDiv(FpuMul(w, w), FpuAdd(w, v)), r));
    return FpuMul(sign, FpuSub(v, FpuMul(2.0f, inner)));
  }
  if (iy == 1) return w;
  // -1/(x + r), computed with the split that keeps it accurate.
  z = ClearLow12(w);
  // z keeps the upper bits of w, and v collects what was cut off plus the rounding error of x + r.
  v = FpuSub(r, FpuSub(z, x));
  const float a = FpuDiv(-1.0f, w);
  const float t = ClearLow12(a);
  // t and z have 12 significant bits each, so t*z is exact and s measures how far t is from -1/z.
  // The last line adds that error back, scaled by a.
  s = FpuAdd(1.0f, FpuMul(t, z));
  return FpuAdd(t, FpuMul(a, FpuAdd(s, FpuMul(t, v))));
}

// Reduces a positive value given as nx pieces, the sum of x[i] * 2^(e0 - 8i), by multiplying it
// with the stored digits of 2/pi. It writes the remainder to y[0] and its tail to y[1] and returns
// the quadrant modulo 8. The sign of the original angle is the caller's job.
std::int32_t GuestLargeArgumentReduction(const float* x, float* y, std::int32_t e0, std::int32_t nx,
                                         std::int32_t prec) {
  std::int32_t iq[20];
  float f[20], fq[20], q[20];
  const std::int32_t jk = GuestInt(kInitJk + 4 * static_cast<std::uint32_t>(prec));
  const std::int32_t jp = jk;
  auto ipio2 = [](std::int32_t i) { return GuestInt(kTwoOverPi + 4 * static_cast<std::uint32_t>(i)); };
  auto pio2 = [](std::int32_t i) { return GuestFloat(kPiOver2Pieces + 4 * static_cast<std::uint32_t>(i)); };
  // Guest data decides jk; keep every index inside the work arrays.
  if (jk < 0 || jk > 9 || nx < 1 || nx > 3) {
    // A zero remainder in quadrant 0 makes the callers treat the angle as 0, so sine gives 0 and
    // cosine 1.
    y[0] = y[1] = 0.0f;
    return 0;
  }

  const std::int32_t jx = nx - 1;
  // Digits of 2/pi before index jv - jx would only add multiples of 8 to the quadrant, so they are
  // skipped. For e0 = 20, jv is 2 and q0, the exponent of the leading product term, is -4. With e0
  // of 0 or more q0 never exceeds 2.
  std::int32_t jv = (e0 - 3) / 8;
  if (jv < 0) jv = 0;
  std::int32_t q0 = e0 - 8 * (jv + 1);

  std::int32_t j = jv - jx;
  const std::int32_t m = jx + jk;
  // Positions before the start of the table count as zero digits.
  for (std::int32_t i = 0; i <= m; ++i, ++j) f[i] = j < 0 ? 0.0f : IntToFloat(ipio2(j));
  // q[i] collects the piece products of weight 2^(q0 - 8i), still without carrying between them.
  for (std::int32_t i = 0; i <= jk; ++i) {
    float fw = 0.0f;
    for (j = 0; j <= jx; ++j) fw = FpuAdd(fw, FpuMul(x[j], f[jx + i - j]));
    q[i] = fw;
  }

  std::int32_t jz = jk;
  std::int32_t n = 0, ih = 0;
  float z = 0.0f;
  for (;;) {
    std::int32_t i = 0;
    z = q[jz];
    // Carries run from the least significant term upwards, so iq[0] is the lowest digit and iq[jz
    // - 1] the highest. A term of 700 leaves digit 188 and carries 2 into the next.
    for (j = jz; j > 0; ++i, --j) {
      const float fw = IntToFloat(FpuFloatToInt(FpuMul(kTwon8, z)));
      iq[i] = FpuFloatToInt(FpuSub(z, FpuMul(kTwo8, fw)));
      z = FpuAdd(q[j - 1], fw);
    }
    z = ScaleByPowerOfTwo(z, q0);
    // Drops whole multiples of 8, since only the quadrant modulo 8 matters. 21.5 becomes 5.5,
    // giving n = 5 and a fraction of 0.5.
    z = FpuSub(z, FpuMul(8.0f, std::floor(FpuMul(z, 0.125f))));
    n = FpuFloatToInt(z);
    z = FpuSub(z, IntToFloat(n));
    ih = 0;
    // With q0 above 0 the top digit still holds q0 integer bits. For q0 = 2 and digit 0xE5, the
    // upper bits add 3 to n, 0x25 remains, and its bit 5 sets ih to 1: the fraction is at least
    // one half.
    if (q0 > 0) {
      i = iq[jz - 1] >> (8 - q0);
      n += i;
      iq[jz - 1] -= i << (8 - q0);
      ih = iq[jz - 1] >> (7 - q0);
    } else if (q0 == 0) {
      // As the published reduction has it: with 8-bit digits this is always
      // 0, so y keeps the whole quadrant fraction, [0, pi/2), here.
      ih = iq[jz - 1] >> 8;
    } else if (z >= 0.5f) {
      // Here the fraction's top part is in z rather than in the digits, and the value 2 tells the
      // step below to complement z as well.
      ih = 2;
    }
    // A fraction of a half or more is replaced by 1 minus itself and n moves to the next quadrant;
    // the final sums are negated to match.
    if (ih > 0) {
      n += 1;
      std::int32_t carry = 0;
      for (i = 0; i < jz; ++i) {
        j = iq[i];
        if (carry == 0) {
          if (j != 0) {
            carry = 1;
            // Subtracts the digits from 1 with a borrow: the lowest nonzero digit is taken from
            // 0x100, those above it from 0xFF. Low to high, 00 40 10 becomes 00 C0 EF.
            iq[i] = 0x100 - j;
          }
        } else {
          iq[i] = 0xFF - j;
        }
      }
      // The complement sets the bits that were already moved into n, so they are cleared again:
      // one bit for q0 = 1, two for q0 = 2.
      if (q0 == 1) iq[jz - 1] &= 0x7F;
      if (q0 == 2) iq[jz - 1] &= 0x3F;
      if (ih == 2) {
        z = FpuSub(1.0f, z);
        if (carry != 0) z = FpuSub(z, ScaleByPowerOfTwo(1.0f, q0));
      }
    }
    if (z == 0.0f) {
      j = 0;
      for (i = jz - 1; i >= jk; --i) j |= iq[i];
      // All leading digits cancelled, so more digits of 2/pi are needed. k is one more than the
      // run of zero digits from iq[jk - 1] downwards. On the first pass jz equals jk, the scan
      // above is empty, and a zero z always leads here.
      if (j == 0) {
        std::int32_t k = 1;
        while (jk - k >= 0 && iq[jk - k] == 0) ++k;
        if (jz + k >= 20 || jx + jz + k >= 20) break;  // the work arrays end here
        // The earlier q entries stay valid; only the new terms are added before the digits are
        // split again from scratch.
        for (i = jz + 1; i <= jz + k; ++i) {
          f[jx + i] = IntToFloat(ipio2(jv + i));
          float fw = 0.0f;
          for (j = 0; j <= jx; ++j) fw = FpuAdd(fw, FpuMul(x[j], f[jx + i - j]));
          q[i] = fw;
        }
        jz += k;
        continue;
      }
    }
    break;
  }

  if (z == 0.0f) {
    // Leading zero digits are dropped, and q0 falls by 8 with each one so that it remains the
    // exponent of iq[jz].
    jz -= 1;
    q0 -= 8;
    while (jz > 0 && iq[jz] == 0) {
      --jz;
      q0 -= 8;
    }
  } else {
    // The fraction left in z becomes the top digit, or two digits if it does not fit in 8 bits, in
    // which case q0 rises by 8.
    z = ScaleByPowerOfTwo(z, -q0);
    if (z >= kTwo8) {
      const float fw = IntToFloat(FpuFloatToInt(FpuMul(kTwon8, z)));
      iq[jz] = FpuFloatToInt(FpuSub(z, FpuMul(kTwo8, fw)));
      jz += 1;
      q0 += 8;
      iq[jz] = FpuFloatToInt(fw);
    } else {
      iq[jz] = FpuFloatToInt(z);
    }
  }

  float fw = ScaleByPowerOfTwo(1.0f, q0);
  for (std::int32_t i = jz; i >= 0; --i) {
    q[i] = FpuMul(fw, IntToFloat(iq[i]));
    fw = FpuMul(fw, kTwon8);
  }
  // Multiplies the digits by the pieces of pi/2. fq[0] holds the most significant product and
  // later entries get smaller.
  for (std::int32_t i = jz; i >= 0; --i) {
    fw = 0.0f;
    for (std::int32_t k = 0; k <= jp && k <= jz - i; ++k) fw = FpuAdd(fw, FpuMul(pio2(k), q[i + k]));
    fq[jz - i] = fw;
  }
  // Precision 2 (the only one used): the sum and its tail.
  fw = 0.0f;
  // Adding from the small end keeps the low terms from being lost one by one.
  for (std::int32_t i = jz; i >= 0; --i) fw = FpuAdd(fw, fq[i]);
  y[0] = ih == 0 ? fw : Neg(fw);
  // Starting from the largest term minus the rounded sum, then adding the others, recovers what
  // y[0] lost to rounding.
  fw = FpuSub(fq[0], fw);
  for (std::int32_t i = 1; i <= jz; ++i) fw = FpuAdd(fw, fq[i]);
  y[1] = ih == 0 ? fw : Neg(fw);
  return n & 7;
}

// Writes x - n*pi/2 as y[0] plus the tail y[1] and returns n, which is negative for negative x
// when a multiple was removed. The route depends on |x|: up to about pi/4 nothing is removed,
// below about 3*pi/4 a single pi/2, up to about 201 a computed multiple, and beyond that the digit
// method.
std::int32_t GuestArgumentReduction(float x, float* y) {
  const std::int32_t hx = SBits(x);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  if (ix <= 0x3F490FD8u) {
    y[0] = x;
    y[1] = 0.0f;
    return 0;
  }
  if (ix < 0x4016CBE4u) {
    // Next to pi/2 the first subtraction cancels nearly all bits, so a further piece of pi/2 is
    // taken off before the tail constant.
    const bool near_pio2 = (ix & 0xFFFFFFF0u) == 0x3FC90FD0u;
    if (hx > 0) {
      float z = FpuSub(x, kPio2_1);
      if (!near_pio2) {
        y[0] = FpuSub(z, kPio2_1t);
        // What remains after subtracting the rounded y[0] is its rounding error, kept as the tail.
        y[1] = FpuSub(FpuSub(z, y[0]), kPio2_1t);
      } else {
        z = FpuSub(z, kPio2_2);
        y[0] = FpuSub(z, kPio2_2t);
        y[1] = FpuSub(FpuSub(z, y[0]), kPio2_2t);
      }
      return 1;
    }
    float z = FpuAdd(x, kPio2_1);
    if (!near_pio2) {
      y[0] = FpuAdd(z, kPio2_1t);
      y[1] = FpuAdd(FpuSub(z, y[0]), kPio2_1t);
    } else {
      z = FpuAdd(z, kPio2_2);
      y[0] = FpuAdd(z, kPio2_2t);
      y[1] = FpuAdd(FpuSub(z, y[0]), kPio2_2t);
    }
    return -1;
  }
  if (ix <= 0x43490F80u) {
    const float t = Abs(x);
    // Rounds to the nearest multiple: for 5.0, 3.18 + 0.5 truncates to n = 3 and about 0.288 is
    // left.
    const std::int32_t n = FpuFloatToInt(FpuAdd(FpuMul(t, kInvPio2), 0.5f));
    const float fn = IntToFloat(n);
    float r = FpuSub(t, FpuMul(fn, kPio2_1));
    float w = FpuMul(fn, kPio2_1t);
    // When |x| is not close to n*pi/2 according to the table, one step is accurate enough. For n
    // of 32 or more there is no table entry, so the cancellation is measured instead.
    if (n < 32 && n >= 1 &&
        (ix & 0xFFFFFF00u) != static_cast<std::uint32_t>(GuestInt(kNPiOver2High + 4 * static_cast<std::uint32_t>(n - 1)))) {
      y[0] = FpuSub(r, w);
    } else {
      const std::int32_t j = static_cast<std::int32_t>(ix >> 23);
      y[0] = FpuSub(r, w);
      // The drop in exponent from x to the remainder tells how many leading bits cancelled. More
      // than 8 brings in the second piece of pi/2, more than 25 the third.
      std::int32_t i = j - static_cast<std::int32_t>((Bits(y[0]) >> 23) & 0xFF);
      if (i > 8) {
        float t2 = r;
        w = FpuMul(fn, kPio2_2);
        r = FpuSub(t2, w);
        // t2 is the previous remainder, so (t2 - r) - w is the rounding error of the new one; it
        // is folded into w and not lost.
        w = FpuSub(FpuMul(fn, kPio2_2t), FpuSub(FpuSub(t2, r), w));
        y[0] = FpuSub(r, w);
        i = j - static_cast<std::int32_t>((Bits(y[0]) >> 23) & 0xFF);
        if (i > 25) {
          t2 = r;
          w = FpuMul(fn, kPio2_3);
          r = FpuSub(t2, w);
          w = FpuSub(FpuMul(fn, kPio2_3t), FpuSub(FpuSub(t2, r), w));
          y[0] = FpuSub(r, w);
        }
      }
    }
    y[1] = FpuSub(FpuSub(r, y[0]), w);
    // The work above used |x|, so both parts and n take the sign of x here.
    if (hx < 0) {
      y[0] = Neg(y[0]);
      y[1] = Neg(y[1]);
      return -n;
    }
    return n;
  }
  if (ix >= 0x7F800000u) {
    y[0] = y[1] = FpuSub(x, x);
    return 0;
  }
  // Large |x|: three 8-bit-weighted pieces for the Payne-Hanek reduction.
  const std::int32_t e0 = static_cast<std::int32_t>(ix >> 23) - 134;
  // Brings the exponent to 7 so that z lies in [128, 256) and |x| is z * 2^e0. For 1000.0, e0 is 2
  // and z is 250; the later pieces are zero and nx drops to 1.
  float z = FromBits(ix - (static_cast<std::uint32_t>(e0) << 23));
  float tx[3];
  for (int i = 0; i < 2; ++i) {
    tx[i] = IntToFloat(FpuFloatToInt(z));
    z = FpuMul(FpuSub(z, tx[i]), kTwo8);
  }
  tx[2] = z;
  std::int32_t nx = 3;
  while (nx > 1 && tx[nx - 1] == 0.0f) --nx;
  const std::int32_t n = GuestLargeArgumentReduction(tx, y, e0, nx, 2);
  if (hx < 0) {
    y[0] = Neg(y[0]);
    y[1] = Neg(y[1]);
    return -n;
  }
  return n;
}

float GuestSine(float x) {
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  if (ix <= 0x3F490FD8u) return GuestSineKernel(x, 0.0f, 0);
  if (ix >= 0x7F800000u) return FpuSub(x, x);
  float y[2];
  const std::int32_t n = GuestArgumentReduction(x, y);
  // The mask also handles negative n: for x = -2 the reduction returns -1, -1 & 3 is 3, and the
  // result is -cos(-0.43), about -0.91.
  switch (n & 3) {
    case 0:
      return GuestSineKernel(y[0], y[1], 1);
    case 1:
      return GuestCosineKernel(y[0], y[1]);
    case 2:
      return Neg(GuestSineKernel(y[0], y[1], 1));
    default:
      return Neg(GuestCosineKernel(y[0], y[1]));
  }
}

float GuestCosine(float x) {
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  if (ix <= 0x3F490FD8u) return GuestCosineKernel(x, 0.0f);
  if (ix >= 0x7F800000u) return FpuSub(x, x);
  float y[2];
  const std::int32_t n = GuestArgumentReduction(x, y);
  // The same quadrants as in GuestSine, shifted by one. For x = 3, n is 2 and the result is
  // -cos(-0.14), about -0.99.
  switch (n & 3) {
    case 0:
      return GuestCosineKernel(y[0], y[1]);
    case 1:
      return Neg(GuestSineKernel(y[0], y[1], 1));
    case 2:
      return Neg(GuestCosineKernel(y[0], y[1]));
    default:
      return GuestSineKernel(y[0], y[1], 1);
  }
}

float GuestTangent(float x) {
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  // This bound lies two float steps above the one used by sine, cosine and the reduction, so it
  // must not be merged with theirs.
  if (ix <= 0x3F490FDAu) return GuestTangentKernel(x, 0.0f, 1);
  if (ix >= 0x7F800000u) return FpuSub(x, x);
  float y[2];
  const std::int32_t n = GuestArgumentReduction(x, y);
  // An odd n turns the tangent into -1/tan of the remainder: iy is -1 for odd n and 1 for even n.
  return GuestTangentKernel(y[0], y[1], 1 - ((n & 1) << 1));
}

// Maps |x| to a small argument around one of four reference points and adds that point's angle
// from the guest tables, stored as a high and a low part. Below 0.4375 the polynomial is used
// directly.
float GuestArcTangent(float x) {
  float atanhi[4], atanlo[4], aT[11];
  for (std::uint32_t i = 0; i < 4; ++i) {
    atanhi[i] = GuestFloat(kAtanHi + 4 * i);
    atanlo[i] = GuestFloat(kAtanLo + 4 * i);
  }
  for (std::uint32_t i = 0; i < 11; ++i) aT[i] = GuestFloat(kAtanCoefficients + 4 * i);
  const std::int32_t hx = SBits(x);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  // From 2^34 upwards the result no longer differs from pi/2, table entry 3, with x's sign.
  if (ix >= 0x50800000u) {
    if (IsNan(ix)) return FpuAdd(x, x);
    const float r = FpuAdd(atanhi[3], atanlo[3]);
    return hx > 0 ? r : Neg(r);
  }
  int id;
  if (ix < 0x3EE00000u) {
    if (ix < 0x31000000u) return x;
    id = -1;
  } else {
    x = Abs(x);
    if (ix < 0x3F980000u) {
      // The bands end at 0.6875, 1.1875 and 2.4375. Their formulas give zero at 0.5, 1 and 1.5,
      // and the last one approaches zero as x grows; x = 1.5 therefore returns table entry 2
      // itself.
      if (ix < 0x3F300000u) {
        id = 0;
        x = FpuDiv(FpuSub(FpuMul(2.0f, x), 1.0f), FpuAdd(2.0f, x));
      } else {
        id = 1;
        x = FpuDiv(FpuSub(x, 1.0f), FpuAdd(x, 1.0f));
      }
    } else if (ix < 0x401C0000u) {
      id = 2;
      x = FpuDiv(FpuSub(x, 1.5f), FpuAdd(1.0f, FpuMul(1.5f, x)));
    } else {
      id = 3;
      x = FpuDiv(-1.0f, x);
    }
  }
  const float z = FpuMul(x, x);
  const float w = FpuMul(z, z);
  const float s1 = FpuMul(z, HornerFpu(w, {aT[0], aT[2], aT[4], aT[6], aT[8], aT[10]}));
  const float s2 = FpuMul(w, HornerFpu(w, {aT[1], aT[3], aT[5], aT[7], aT[9]}));
  if (id < 0) return FpuSub(x, FpuMul(x, FpuAdd(s1, s2)));
  const float r = FpuSub(atanhi[id], FpuSub(FpuSub(FpuMul(x, FpuAdd(s1, s2)), atanlo[id]), x));
  // x was overwritten with its magnitude, so the sign comes from the saved hx.
  return hx < 0 ? Neg(r) : r;
}

float GuestArcTangent2Kernel(float y, float x) {
  const std::int32_t hx = SBits(x), hy = SBits(y);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  const std::uint32_t iy = static_cast<std::uint32_t>(hy) & 0x7FFFFFFFu;
  if (IsNan(ix) || IsNan(iy)) return FpuAdd(x, y);
  if (hx == 0x3F800000) return GuestArcTangent(y);
  // Bit 0 is the sign of y and bit 1 the sign of x, so m names the quadrant in each switch below.
  const int m = ((hy >> 31) & 1) | ((hx >> 30) & 2);
  if (iy == 0) {
    switch (m) {
      case 0:
      case 1:
        return y;
      case 2:
        return kPiPlusTiny;
      default:
        return Neg(kPiPlusTiny);
    }
  }
  if (ix == 0) return hy < 0 ? Neg(kPio2PlusTiny) : kPio2PlusTiny;
  if (IsInf(ix)) {
    if (IsInf(iy)) {
      switch (m) {
        case 0:
          return 0.7853982f;
        case 1:
          return -0.7853982f;
        case 2:
          return 2.3561945f;
        default:
          return -2.3561945f;
      }
    }
    switch (m) {
      case 0:
        return 0.0f;
      case 1:
        return GuestFloat(kAtan2NegYPosInf);
      case 2:
        return kPiPlusTiny;
      default:
        return Neg(kPiPlusTiny);
    }
  }
  if (IsInf(iy)) return hy < 0 ? Neg(kPio2PlusTiny) : kPio2PlusTiny;
  const std::int32_t k = static_cast<std::int32_t>(iy) - static_cast<std::int32_t>(ix);
  float z;
  // The difference of the patterns approximates the exponent difference. At 61 or more y outweighs
  // x so far that the angle is pi/2; with negative x and below -60 the quotient is taken as 0.
  if (k >= 61 * (1 << 23)) {
    z = kPio2PlusHalfPiLo;
  } else if (hx < 0 && k < -60 * (1 << 23)) {
    z = 0.0f;
  } else {
    z = GuestArcTangent(Abs(FpuDiv(y, x)));
  }
  switch (m) {
    case 0:
      return z;
    case 1:
      return Neg(z);
    case 2:
      // kPiPlusTiny is slightly below pi, and subtracting kPiLo from z first restores the missing
      // 1.5e-7.
      return FpuSub(kPiPlusTiny, FpuSub(z, kPiLo));
    default:
      return FpuSub(FpuSub(z, kPiLo), kPiPlusTiny);
  }
}

// With error handling on, a call with both arguments zero sets errno and returns 0, even where the
// kernel gives pi for a negative zero x. Other inputs keep the kernel's value.
float GuestArcTangent2(float y, float x) {
  const float r = GuestArcTangent2Kernel(y, x);
  if (ErrorHandlingOff()) return r;
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu, iy = Bits(y) & 0x7FFFFFFFu;
  if (IsNan(ix) || IsNan(iy) || ix != 0 || iy != 0) return r;
  SetErrno(kDomainError);
  return 0.0f;
}

// Finds the root bit by bit in integers, without the host's square root. Zeros come back with
// their sign, and negative input yields zero divided by zero through FpuDiv.
float GuestSquareRoot(float x) {
  std::int32_t ix = SBits(x);
  const std::uint32_t ax = static_cast<std::uint32_t>(ix) & 0x7FFFFFFFu;
  if (ax >= 0x7F800000u) return FpuAdd(x * x, x);
  if (ax == 0) return x;
  if (ix < 0) return FpuDiv(FpuSub(x, x), FpuSub(x, x));
  std::int32_t m = ix >> 23;
  if (m == 0) {  // denormal: normalise
    std::int32_t i = 0;
    for (; (ix & 0x00800000) == 0; ++i) ix <<= 1;
    m -= i - 1;
  }
  m -= 127;
  ix = (ix & 0x007FFFFF) | 0x00800000;
  // The exponent has to be even to be halved, so an odd one hands a factor of 2 to the mantissa.
  if (m & 1) ix += ix;
  m >>= 1;
  ix += ix;
  std::int32_t q = 0, s = 0;
  // 25 result bits are produced, one more than a float holds, for rounding. s is twice the root
  // found so far, and a bit is kept when s + r still fits into the remainder.
  std::int32_t r = 0x01000000;
  while (r != 0) {
    const std::int32_t t = s + r;
    if (t <= ix) {
      s = t + r;
      ix -= t;
      q += r;
    }
    ix += ix;
    r >>= 1;
  }
  // A remainder means the root is inexact; a set extra bit then rounds it up.
  if (ix != 0) q += (q & 1);
  // The root's leading bit adds 1 to the exponent field, hence 0x3F000000 and not 0x3F800000. For
  // 4.0, q is 0x01000000 and m is 1, giving 0x40000000, which is 2.0.
  std::int32_t bits = (q >> 1) + 0x3F000000;
  bits += m << 23;
  return std::bit_cast<float>(bits);
}

// Stores numerator and denominator separately because the callers divide them at different points.
// z is x*x for small x and (1 - |x|)/2 otherwise.
float GuestArcSineRational(float z, float* p, float* q) {
  *p = z * HornerPlain(z, {pS0, pS1, pS2, pS3, pS4, pS5});
  *q = HornerPlain(z, {1.0f, qS1, qS2, qS3, qS4});
  return *q;
}

// Below 0.5 the rational is applied directly; above, the result is pi/2 - 2*asin(sqrt((1 -
// |x|)/2)), which avoids the steep end near 1.
float GuestArcSineKernel(float x) {
  const std::int32_t hx = SBits(x);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  float p, q;
  if (ix == 0x3F800000u) return FpuAdd(x * kAsinPio2Hi, x * kAsinPio2Lo);
  if (ix > 0x3F800000u) return FpuDiv(FpuSub(x, x), FpuSub(x, x));
  if (ix < 0x3F000000u) {
    if (ix < 0x32000000u) return x;
    const float t = x * x;
    GuestArcSineRational(t, &p, &q);
    const float w = FpuDiv(p, q);
    return FpuAdd(x, x * w);
  }
  float w = FpuSub(1.0f, Abs(x));
  float t = w * 0.5f;
  GuestArcSineRational(t, &p, &q);
  const float s = GuestSquareRoot(t);
  if (ix >= 0x3F79999Au) {
    w = FpuDiv(p, q);
    const float u = FpuAdd(s, s * w);
    t = FpuSub(kAsinPio2Hi, FpuSub(FpuAdd(u, u), kAsinPio2Lo));
  } else {
    w = ClearLow12(s);
    // w*w is exact because w has 12 significant bits, so c is the part of the square root that s
    // rounded away or w cut off.
    const float c = FpuDiv(FpuSub(t, w * w), FpuAdd(s, w));
    const float r = FpuDiv(p, q);
    p = FpuSub(FpuAdd(s, s) * r, FpuSub(kAsinPio2Lo, FpuAdd(c, c)));
    q = FpuSub(kAsinPio4Hi, FpuAdd(w, w));
    t = FpuSub(kAsinPio4Hi, FpuSub(p, q));
  }
  return hx > 0 ? t : Neg(t);
}

// Uses pi/2 minus the arc sine below 0.5 in magnitude, pi - 2*asin(sqrt((1 + x)/2)) for x down to
// -1, and 2*asin(sqrt((1 - x)/2)) for x up to 1. For 0.5 the root is exactly 0.5 and c is 0.
float GuestArcCosineKernel(float x) {
  const std::int32_t hx = SBits(x);
  const std::uint32_t ix = static_cast<std::uint32_t>(hx) & 0x7FFFFFFFu;
  float p, q;
  if (ix == 0x3F800000u) return hx > 0 ? 0.0f : kPiPlusTwoPio2Lo;
  if (ix > 0x3F800000u) return FpuDiv(FpuSub(x, x), FpuSub(x, x));
  if (ix < 0x3F000000u) {
    if (ix <= 0x23000000u) return kPio2PlusTiny;
    const float z = x * x;
    GuestArcSineRational(z, &p, &q);
    const float r = FpuDiv(p, q);
    return FpuSub(kPio2Hi, FpuSub(x, FpuSub(kPio2Lo, x * r)));
  }
  if (hx < 0) {
    const float z = FpuAdd(1.0f, x) * 0.5f;
    GuestArcSineRational(z, &p, &q);
    const float s = GuestSquareRoot(z);
    const float r = FpuDiv(p, q);
    const float w = FpuSub(r * s, kPio2Lo);
    const float u = FpuAdd(s, w);
    return FpuSub(kPiAcos, FpuAdd(u, u));
  }
  const float z = FpuSub(1.0f, x) * 0.5f;
  const float s = GuestSquareRoot(z);
  const float df = ClearLow12(s);
  const float c = FpuDiv(FpuSub(z, df * df), FpuAdd(s, df));
  GuestArcSineRational(z, &p, &q);
  const float r = FpuDiv(p, q);
  const float w = FpuAdd(r * s, c);
  const float u = FpuAdd(df, w);
  return FpuAdd(u, u);
}

// A magnitude above 1, infinity included, sets errno and replaces the kernel's value with 0; NaN
// passes through unchanged.
float GuestArcDomainCheck(float x, float kernel_result) {
  if (ErrorHandlingOff()) return kernel_result;
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu;
  if (IsNan(ix) || ix <= 0x3F800000u) return kernel_result;
  SetErrno(kDomainError);
  return 0.0f;
}

float GuestArcSine(float x) { return GuestArcDomainCheck(x, GuestArcSineKernel(x)); }
float GuestArcCosine(float x) { return GuestArcDomainCheck(x, GuestArcCosineKernel(x)); }

// Computes |x|^y as 2^(y * log2|x|), carrying the logarithm as t1 + t2, and applies the sign at
// the end. The special cases come first and their order counts: y = 0 gives 1 even when x is NaN.
float GuestPowerKernel(float x, float y) {
  const std::int32_t hx = SBits(x), hy = SBits(y);
  std::int32_t ix = hx & 0x7FFFFFFF;
  const std::int32_t iy = hy & 0x7FFFFFFF;
  if (iy == 0) return 1.0f;
  if (IsNan(static_cast<std::uint32_t>(ix)) || IsNan(static_cast<std::uint32_t>(iy))) return FpuAdd(x, y);

  // For negative x: 0 y is not an integer, 1 an odd integer, 2 an even one.
  std::int32_t yisint = 0;
  if (hx < 0) {
    // From 2^24 on, every finite float is an even integer.
    if (iy >= 0x4B800000) {
      yisint = 2;
    } else if (iy >= 0x3F800000) {
      const std::int32_t k = (iy >> 23) - 0x7F;
      // Shifts the fraction bits out and back to see whether any were set. For y = 3.0, k is 1, j
      // is 0x101 and the shift restores iy; j is odd, so yisint is 1.
      const std::int32_t j = iy >> (23 - k);
      if ((j << (23 - k)) == iy) yisint = 2 - (j & 1);
    }
  }
  if (iy == 0x7F800000) {
    if (ix == 0x3F800000) return FpuSub(y, y);
    if (ix > 0x3F800000) return hy >= 0 ? y : 0.0f;
    return hy < 0 ? Neg(y) : 0.0f;
  }
  if (iy == 0x3F800000) return hy < 0 ? FpuDiv(1.0f, x) : x;
  if (hy == 0x40000000) return x * x;
  if (hy == 0x3F000000 && hx >= 0) return GuestSquareRoot(x);

  float ax = Abs(x);
  if (ix == 0x7F800000 || ix == 0 || ix == 0x3F800000) {
    float z = ax;
    if (hy < 0) z = FpuDiv(1.0f, z);
    if (hx < 0) {
      // Zero just for x = -1 with a non-integer y, which has no real result.
      if (((ix - 0x3F800000) | yisint) == 0) {
        z = FpuDiv(FpuSub(z, z), FpuSub(z, z));
      } else if (yisint == 1) {
        z = Neg(z);
      }
    }
    return z;
  }
  if (hx < 0 && yisint == 0) return FpuDiv(FpuSub(x, x), FpuSub(x, x));

  float t1, t2;
  if (iy > 0x4D000000) {
    // |y| > 2^27: over- or underflow unless x is within a few units of 1.
    if (ix < 0x3F7FFFF8) return hy < 0 ? GuestFloat(kPowHugeResult) : 0.0f;
    if (ix > 0x3F800007) return hy > 0 ? GuestFloat(kPowHugeResult) : 0.0f;
    const float t = FpuSub(ax, 1.0f);
    // t is tiny here, so ln x is taken as t - w, the series up to the fourth power, and then
    // multiplied by the split 1/ln 2.
    const float w = (t * t) * FpuSub(0.5f, t * FpuSub(0.333333333333f, t * 0.25f));
    const float u = kIvln2H * t;
    const float v = FpuSub(t * kIvln2L, w * kIvln2);
    t1 = ClearLow12(FpuAdd(u, v));
    t2 = FpuSub(v, FpuSub(t1, u));
  } else {
    std::int32_t n = 0;
    if ((ix & 0x7F800000) == 0) {  // denormal x
      // Scaling by 2^24 gives a denormal a usable exponent; n takes the 24 back.
      ax = ax * kTwo24;
      n -= 24;
      ix = SBits(ax);
    }
    n += (ix >> 23) - 0x7F;
    const std::int32_t j = ix & 0x007FFFFF;
    ix = j | 0x3F800000;
    std::int32_t k;
    // Chooses a reference point for the mantissa. The limits are about 1.225 and 1.732; above the
    // second the value is halved and n raised, so ax stays between about 0.87 and 1.73.
    if (j <= 0x1CC471) {
      k = 0;
    } else if (j < 0x5DB3D7) {
      k = 1;
    } else {
      k = 0;
      n += 1;
      ix -= 0x00800000;
    }
    ax = std::bit_cast<float>(ix);
    const float bp = GuestFloat(kPowBp + 4 * static_cast<std::uint32_t>(k));
    const float dp_h = GuestFloat(kPowDpH + 4 * static_cast<std::uint32_t>(k));
    const float dp_l = GuestFloat(kPowDpL + 4 * static_cast<std::uint32_t>(k));

    float u = FpuSub(ax, bp);
    float v = FpuDiv(1.0f, FpuAdd(ax, bp));
    const float s = u * v;
    const float s_h = ClearLow12(s);
    float t_h = std::bit_cast<float>(((ix >> 1) | 0x20000000) + 0x0040000 + (k << 21));
    float t_l = FpuSub(ax, FpuSub(t_h, bp));
    const float s_l = v * FpuSub(FpuSub(u, s_h * t_h), s_h * t_l);
    float s2 = s * s;
    float r = s2 * s2 * HornerPlain(s2, {L1, L2, L3, L4, L5, L6});
    r = FpuAdd(r, s_l * FpuAdd(s_h, s));
    s2 = s_h * s_h;
    t_h = ClearLow12(FpuAdd(FpuAdd(3.0f, s2), r));
    t_l = FpuSub(r, FpuSub(FpuSub(t_h, 3.0f), s2));
    u = s_h * t_h;
    v = FpuAdd(s_l * t_h, t_l * s);
    const float p_h = ClearLow12(FpuAdd(u, v));
    const float p_l = FpuSub(v, FpuSub(p_h, u));
    // The sum around 3 built above carries a factor of 3, which kCp = 2/(3 ln 2) removes while
    // converting to base 2.
    const float z_h = kCpH * p_h;
    const float z_l = FpuAdd(FpuAdd(kCpL * p_h, p_l * kCp), dp_l);
    const float t = IntToFloat(n);
    t1 = ClearLow12(FpuAdd(FpuAdd(FpuAdd(z_h, z_l), dp_h), t));
    t2 = FpuSub(z_l, FpuSub(FpuSub(FpuSub(t1, t), dp_h), z_h));
  }

  const float sign = (hx < 0 && yisint == 1) ? -1.0f : 1.0f;
  // y1 and t1 have 12 significant bits each, so their product is exact; everything smaller is
  // gathered in p_l0.
  const float y1 = ClearLow12(y);
  const float p_l0 = FpuAdd(FpuSub(y, y1) * t1, y * t2);
  float p_h = y1 * t1;
  float z = FpuAdd(p_l0, p_h);
  std::int32_t j = SBits(z);
  std::int32_t i = j & 0x7FFFFFFF;
  if (j > 0) {
    // z is the base-2 logarithm of the result. Above 128 or below -150 the plain product leaves
    // the float range; exactly at a limit the low part decides.
    if (i > 0x43000000) return sign * kHuge * kHuge;
    if (i == 0x43000000 && FpuAdd(p_l0, kOvt) > FpuSub(z, p_h)) return sign * kHuge * kHuge;
  } else {
    if (i > 0x43160000) return sign * kTiny * kTiny;
    if (i == 0x43160000 && p_l0 <= FpuSub(z, p_h)) return sign * kTiny * kTiny;
  }
  // 2^(p_h + p_l)
  std::int32_t k = (i >> 23) - 0x7F;
  std::int32_t n = 0;
  if (i > 0x3F000000) {
    // Adds a half at the right bit and truncates, giving the nearest integer. For 2.75, j becomes
    // the pattern of 3.25, t is 3.0, n is 3 and -0.25 remains.
    n = j + (0x00800000 >> (k + 1));
    k = ((n & 0x7FFFFFFF) >> 23) - 0x7F;
    const float t = std::bit_cast<float>(n & ~(0x007FFFFF >> k));
    n = ((n & 0x007FFFFF) | 0x00800000) >> (23 - k);
    if (j < 0) n = -n;
    p_h = FpuSub(p_h, t);
  }
  const float t = ClearLow12(FpuAdd(p_l0, p_h));
  const float u = t * kLg2H;
  const float v = FpuAdd(FpuSub(p_l0, FpuSub(t, p_h)) * kLg2, t * kLg2L);
  z = FpuAdd(u, v);
  const float w = FpuSub(v, FpuSub(z, u));
  const float tt = z * z;
  const float tp1 = FpuSub(z, tt * HornerPlain(tt, {P1, P2, P3, P4, P5}));
  const float r = FpuSub(FpuDiv(z * tp1, FpuSub(tp1, 2.0f)), FpuAdd(w, z * w));
  z = FpuSub(1.0f, FpuSub(r, z));
  // Goes through the exponent bits, so a result too small for a normal float becomes zero, not a
  // denormal.
  z = ScaleByPowerOfTwo(z, n);
  return sign * z;
}

float GuestPower(float x, float y) {
  const float r = GuestPowerKernel(x, y);
  if (ErrorHandlingOff()) return r;
  const std::uint32_t ix = Bits(x) & 0x7FFFFFFFu, iy = Bits(y) & 0x7FFFFFFFu;
  if (IsNan(ix) || IsNan(iy)) return r;
  if (ix == 0) {
    // For x = 0 with y zero or negative and finite, errno is set but the kernel's value is still
    // returned.
    if (iy == 0 || (iy < 0x7F800000u && (Bits(y) >> 31) != 0)) SetErrno(kDomainError);
    return r;
  }
  // The shift drops the sign bit, so -0 counts too. A zero from finite, nonzero x and finite y is
  // an underflow and comes back as +0.
  if (Bits(r) << 1 == 0 && ix < 0x7F800000u && iy < 0x7F800000u) {
    SetErrno(kRangeError);
    return 0.0f;
  }
  return r;
}

}  // namespace tavo::sce
