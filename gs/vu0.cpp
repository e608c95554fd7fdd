/*
 * Runs on the host the vertex routines of a VU0 microprogram, in three families: position, colour
 * and coordinate. CallVu0Microprogram picks the family by entry number, and the family's method
 * reads packed integer quadwords through the pointers in VI1 to VI3. It transforms them with
 * matrices and constants that must already be in the VF registers and leaves the packed result in
 * VF1. The lowest entry of a family uses one matrix, while the other two weight the results of
 * four. Registers live in Vu0State between calls, so constants persist and the pointers step on
 * from vertex to vertex.
 */
#include "vu0.h"

#include <cmath>
#include <cstring>

#include "session_log.h"
#include "vu1_memory.h"
#include "vu_float_mode.h"

namespace tavo::render::gs {

namespace {

constexpr float k1Over4096 = 1.0f / 4096.0f;
// 1/255 as the VU's round-toward-zero division gives it (0.0039215684).
const float kOneOver255 = BitsToFloat(0x3B808080u);

// Borrows the state for one call. Results go straight into the registers, so nothing has to be
// copied back when the object ends.
struct Routine {
  Vu0State& vu;

  // Reinterprets the bits without the load rule of VuLoadFloat, so an infinity or NaN pattern in a
  // register reaches the arithmetic unchanged.
  Vec4 Vf(int k) const {
    return Vec4{BitsToFloat(vu.vf[k][0]), BitsToFloat(vu.vf[k][1]), BitsToFloat(vu.vf[k][2]),
                BitsToFloat(vu.vf[k][3])};
  }
  void SetVf(int k, const Vec4& v) {
    for (int c = 0; c < 4; ++c) vu.vf[k][c] = FloatToBits(v[c]);
  }
  // For integer results, whose bits must not pass through a float.
  void SetVfBits(int k, const uint32_t bits[4]) { std::memcpy(vu.vf[k], bits, 16); }

  // mem[VIn]: the data quadword VIn addresses; VIn then advances (16-bit).
  const uint32_t* Mem(int n) {
    // Only the address is wrapped, not the register: with VIn = 257 this reads quadword 1 and
    // leaves 258 behind.
    const uint32_t* q = &vu.data[(vu.vi[n] & (kVu0DataQuadwords - 1)) * 4];
    vu.vi[n] = static_cast<uint16_t>(vu.vi[n] + 1);
    return q;
  }
  static float Itof(const uint32_t* q, int c) { return static_cast<float>(static_cast<int32_t>(q[c])); }

  // Mk x v: ((col0 v.x + col1 v.y) + col2 v.z) + col3 v.w per component.
  Vec4 Mul4(int k, const Vec4& v) const {
    Mat4 m;
    for (int c = 0; c < 4; ++c) m.col[c] = Vf(k + c);
    return TransformByVu1Matrix(m, v);
  }
  // Mk x v.xyz: ((col0 v.x + col1 v.y) + col2 v.z) per component.
  Vec4 Mul3(int k, const Vec4& v) const {
    const Vec4 c0 = Vf(k), c1 = Vf(k + 1), c2 = Vf(k + 2);
    Vec4 r;
    for (int c = 0; c < 4; ++c) r[c] = (c0[c] * v.x + c1[c] * v.y) + c2[c] * v.z;
    return r;
  }
  // ((a s.x + b s.y) + c s.z) + d s.w with a..d the registers VF3..VF6.
  Vec4 Blend(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& d, const Vec4& s) const {
    Vec4 r;
    for (int k = 0; k < 4; ++k) r[k] = ((a[k] * s.x + b[k] * s.y) + c[k] * s.z) + d[k] * s.w;
    return r;
  }

  void Position(uint32_t entry);
  void PositionOutput();
  void Colour(uint32_t entry);
  void ColourOutput();
  void Coordinate(uint32_t entry);
  Vec4 CoordinateTransform(int k, const Vec4& v) const;
};

// Ordering of floats taken as sign and magnitude (so -0 equals +0 and no
// value is unordered).
int64_t SignMagnitudeKey(float f) {
  // For example -1.0 (0xBF800000) gives -0x3F800000 and +1.0 gives 0x3F800000, so comparing the
  // integers orders the floats.
  const uint32_t bits = FloatToBits(f);
  const int64_t magnitude = bits & 0x7FFFFFFF;
  return (bits & 0x80000000u) ? -magnitude : magnitude;
}

// Four fraction bits, so 1.5 becomes 24. The load rule comes first so that an infinity or NaN
// saturates by its sign instead of taking the fixed 0x80000000 of a NaN.
uint32_t Fixed4(float f) { return VuFloatToFixed(VuLoadFloat(FloatToBits(f)), 4); }

// Entry 0 transforms one position by the matrix at VF16. Entries 2 and 6 transform it by the
// matrices at VF16, VF20, VF24 and VF28 and blend the results by the four weights read through
// VI3. Entry 6 first mixes two positions, a scaled by VF10.z and b by VF10.w.
void Routine::Position(uint32_t entry) {
  if (entry == 0) {
    const uint32_t* a = Mem(1);
    const float s = Vf(10).x;
    const Vec4 v{Itof(a, 0) * s, Itof(a, 1) * s, Itof(a, 2) * s, 1.0f};
    SetVf(1, v);
    SetVf(6, Mul4(16, v));
    PositionOutput();
    return;
  }
  Vec4 vf1, vf2;
  if (entry == 2) {
    const uint32_t* a = Mem(1);
    vf1 = Vec4{Itof(a, 0), Itof(a, 1), Itof(a, 2), 1.0f};
    const uint32_t* c = Mem(3);
    vf2 = Vec4{Itof(c, 0), Itof(c, 1), Itof(c, 2), Itof(c, 3)};
    // Kept in the state and not in a local because entry 6 does not set it: that entry scales its
    // weights by whatever value is there, which is 0 after Reset.
    vu.i = kOneOver255;
  } else {
    const uint32_t* a = Mem(1);
    const uint32_t* b = Mem(2);
    const uint32_t* c = Mem(3);
    const Vec4 vf10 = Vf(10);
    SetVf(5, Vec4{Itof(b, 0) * vf10.w, Itof(b, 1) * vf10.w, Itof(b, 2) * vf10.w, 1.0f});
    for (int k = 0; k < 3; ++k) vf1[k] = Itof(b, k) * vf10.w + Itof(a, k) * vf10.z;
    vf1.w = 1.0f;
    vf2 = Vec4{Itof(c, 0), Itof(c, 1), Itof(c, 2), Itof(c, 3)};
  }
  for (int k = 0; k < 4; ++k) vf2[k] = vf2[k] * vu.i;
  const float s = Vf(10).x;
  for (int k = 0; k < 3; ++k) vf1[k] = vf1[k] * s;
  SetVf(1, vf1);
  SetVf(2, vf2);
  const Vec4 vf3 = Mul4(16, vf1), vf4 = Mul4(20, vf1), vf5 = Mul4(24, vf1), vf6 = Mul4(28, vf1);
  SetVf(3, vf3);
  SetVf(4, vf4);
  SetVf(5, vf5);
  SetVf(6, Blend(vf3, vf4, vf5, vf6, vf2));
  PositionOutput();
}

// Expects the clip position in VF6. It leaves the divided position there, both packed variants in
// VF3 and VF4, and the chosen one in VF1; the matrix results that the blending entries put in VF3
// and VF4 are overwritten.
void Routine::PositionOutput() {
  Vec4 p = Vf(6);
  // Only x, y and z are divided. The old w is still needed for the depth-dependent fourth
  // component and for the range tests below.
  vu.q = VuReciprocal(p.w);
  const float x = p.x * vu.q, y = p.y * vu.q, z = p.z * vu.q;
  p.x = x;
  p.y = y;
  p.z = z;
  SetVf(6, p);

  const Vec4 vf7 = Vf(7);
  // A linear ramp over w, held between VF7.y and VF7.x. With VF7 = (255, 0, 0.5, 1000), w = 800
  // gives 100, and w = 100 gives 450, cut to 255. The lower limit is applied last and wins if the
  // two cross.
  float f = (vf7.w - p.w) * vf7.z;
  if (!(SignMagnitudeKey(f) < SignMagnitudeKey(vf7.x))) f = vf7.x;
  if (SignMagnitudeKey(f) < SignMagnitudeKey(vf7.y)) f = vf7.y;

  const Vec4 vf9 = Vf(9);
  // Each bit stands for one range: 0x80 for x and 0x40 for y, both above 0 and below VF9, and 0x10
  // for w between 1 and VF9.w. A difference of +0 has no sign bit, so x = 0 already counts as
  // outside.
  uint32_t above = 0, below = 0;
  if (std::signbit(0.0f - x)) above |= 0x80;
  if (std::signbit(0.0f - y)) above |= 0x40;
  if (std::signbit(1.0f - p.w)) above |= 0x10;
  if (std::signbit(x - vf9.x)) below |= 0x80;
  if (std::signbit(y - vf9.y)) below |= 0x40;
  if (std::signbit(p.w - vf9.w)) below |= 0x10;
  // VI5 selects the ranges that matter. With 0xC0 only x and y are tested; with 0 every vertex
  // passes. A VI5 bit other than these three can never be matched and makes every vertex outside.
  vu.vi[6] = static_cast<uint16_t>(above & below & vu.vi[5]);
  const bool outside = vu.vi[6] != vu.vi[5];

  const uint32_t inside_bits[4] = {Fixed4(x), Fixed4(y), Fixed4(z), Fixed4(f)};
  // An outside vertex differs only in its fourth word, which is VI4 sign-extended: 0x8000 becomes
  // 0xFFFF8000.
  const uint32_t outside_bits[4] = {Fixed4(x), Fixed4(y), Fixed4(z),
                                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(vu.vi[4])))};
  SetVfBits(3, inside_bits);
  SetVfBits(4, outside_bits);
  SetVfBits(1, outside ? outside_bits : inside_bits);
}

// Works on vectors stored as integers with 4096 for 1.0. Mul3 leaves out the matrices' fourth
// columns, so translation has no effect. Entry 8 uses one matrix, 10 blends four, and 14 mixes two
// vectors before blending. The weights are scaled by VF10.y here, not by I.
void Routine::Colour(uint32_t entry) {
  if (entry == 8) {
    const uint32_t* a = Mem(1);
    const Vec4 n{Itof(a, 0) * k1Over4096, Itof(a, 1) * k1Over4096, Itof(a, 2) * k1Over4096, 0.0f};
    SetVf(1, Mul3(16, n));
    ColourOutput();
    return;
  }
  const Vec4 vf10 = Vf(10);
  Vec4 n, vf2;
  if (entry == 10) {
    const uint32_t* a = Mem(1);
    n = Vec4{Itof(a, 0) * k1Over4096, Itof(a, 1) * k1Over4096, Itof(a, 2) * k1Over4096, 0.0f};
    const uint32_t* c = Mem(3);
    for (int k = 0; k < 4; ++k) vf2[k] = Itof(c, k) * vf10.y;
  } else {
    const uint32_t* a = Mem(1);
    const uint32_t* b = Mem(2);
    const uint32_t* c = Mem(3);
    Vec4 vf5 = Vf(5);
    for (int k = 0; k < 3; ++k) {
      vf5[k] = (Itof(b, k) * k1Over4096) * vf10.w;
      n[k] = (Itof(b, k) * k1Over4096) * vf10.w + (Itof(a, k) * k1Over4096) * vf10.z;
    }
    SetVf(5, vf5);
    for (int k = 0; k < 4; ++k) vf2[k] = Itof(c, k) * vf10.y;
  }
  SetVf(2, vf2);
  const Vec4 vf3 = Mul3(16, n), vf4 = Mul3(20, n), vf6 = Mul3(28, n);
  // The program builds this one from VF20, VF21, VF25 and VF26 (VF24 unused).
  const Vec4 r20 = Vf(20), r21 = Vf(21), r25 = Vf(25), r26 = Vf(26);
  Vec4 vf5;
  for (int k = 0; k < 4; ++k) vf5[k] = ((r20[k] * n.x + r21[k] * n.y) + r25[k] * n.y) + r26[k] * n.z;
  SetVf(3, vf3);
  SetVf(4, vf4);
  SetVf(5, vf5);
  SetVf(6, vf6);
  SetVf(1, Blend(vf3, vf4, vf5, vf6, vf2));
  ColourOutput();
}

// Turns the three values in VF1 into a colour: negative ones are dropped, the rest weight VF12 to
// VF14, VF15 is added and VF11 scales the sum. The float result stays in VF2 and the integer one
// goes to VF1.
void Routine::ColourOutput() {
  Vec4 l = Vf(1);
  for (int k = 0; k < 3; ++k) {
    // The sign bit test also turns -0 into +0.
    if (std::signbit(l[k])) l[k] = 0.0f;
  }
  const Vec4 vf11 = Vf(11), vf12 = Vf(12), vf13 = Vf(13), vf14 = Vf(14), vf15 = Vf(15);
  Vec4 s;
  for (int c = 0; c < 4; ++c) {
    s[c] = vf11[c] * (vf15[c] + ((vf12[c] * l.x + vf13[c] * l.y) + vf14[c] * l.z));
  }
  // VF11.z is both the factor of z and the upper limit of x, y and z: at 255, a z sum of 2 gives
  // 510 and is cut to 255. For w the same value is a lower limit.
  for (int c = 0; c < 3; ++c) {
    if (std::signbit(s[c])) s[c] = 0.0f;
    if (s[c] > vf11.z) s[c] = vf11.z;
  }
  if (s.w < vf11.z) s.w = vf11.z;
  SetVf(2, s);
  uint32_t bits[4];
  for (int c = 0; c < 4; ++c) bits[c] = VuFloatToFixed(VuLoadFloat(FloatToBits(s[c])), 0);
  SetVfBits(1, bits);
}

// (0 x v.w + Mk x v.xyz, v.w + row w of Mk x v.xyz).
Vec4 Routine::CoordinateTransform(int k, const Vec4& v) const {
  const Vec4 m = Mul3(k, v);
  return Vec4{0.0f * v.w + m.x, 0.0f * v.w + m.y, 0.0f * v.w + m.z, v.w + m.w};
}

// The x, y and z inputs are integers over 4096, but the fourth word of the quadword is a float and
// is read with the load rule. Entry 16 uses one matrix, 18 blends four, and 22 mixes two vectors
// first.
void Routine::Coordinate(uint32_t entry) {
  const Vec4 vf10 = Vf(10);
  Vec4 v, vf2;
  if (entry == 16 || entry == 18) {
    const uint32_t* a = Mem(1);
    v = Vec4{Itof(a, 0) * k1Over4096, Itof(a, 1) * k1Over4096, Itof(a, 2) * k1Over4096, VuLoadFloat(a[3])};
    if (entry == 16) {
      SetVf(1, CoordinateTransform(16, v));
    } else {
      const uint32_t* c = Mem(3);
      for (int k = 0; k < 4; ++k) vf2[k] = Itof(c, k) * vf10.y;
    }
  } else {
    const uint32_t* a = Mem(1);
    const uint32_t* b = Mem(2);
    const uint32_t* c = Mem(3);
    Vec4 vf5 = Vf(5);
    for (int k = 0; k < 3; ++k) {
      vf5[k] = (Itof(b, k) * k1Over4096) * vf10.w;
      v[k] = (Itof(b, k) * k1Over4096) * vf10.w + (Itof(a, k) * k1Over4096) * vf10.z;
    }
    v.w = VuLoadFloat(a[3]);
    SetVf(5, vf5);
    for (int k = 0; k < 4; ++k) vf2[k] = Itof(c, k) * vf10.y;
  }
  if (entry != 16) {
    SetVf(2, vf2);
    const Vec4 vf3 = CoordinateTransform(16, v), vf4 = CoordinateTransform(20, v);
    const Vec4 vf5 = CoordinateTransform(24, v), vf6 = CoordinateTransform(28, v);
    SetVf(3, vf3);
    SetVf(4, vf4);
    SetVf(5, vf5);
    SetVf(6, vf6);
    SetVf(1, Blend(vf3, vf4, vf5, vf6, vf2));
  }
  const Vec4 r = Vf(1);
  const float scale = Vf(9).z;
  uint32_t bits[4];
  // Moves -1..1 to 0..2 x scale, with four fraction bits: at scale 64, a component of 0 becomes 64
  // and is stored as 1024, and -1 becomes 0.
  for (int c = 0; c < 4; ++c) bits[c] = Fixed4(scale * (r[c] + 1.0f));
  SetVfBits(1, bits);
}

}  // namespace

Vu0State::Vu0State() { Reset(); }

// VF0 must read as (0, 0, 0, 1). LoadVu0Qword ignores index 0, so the constant is set here.
// Clearing program_s makes calls return early until it is set again.
void Vu0State::Reset() {
  std::memset(vf, 0, sizeof(vf));
  vf[0][3] = FloatToBits(1.0f);
  std::memset(acc, 0, sizeof(acc));
  i = 0.0f;
  q = 0.0f;
  std::memset(vi, 0, sizeof(vi));
  std::memset(data, 0, sizeof(data));
  program_s = false;
}

Vu0State& GetVu0State() {
  static Vu0State state;
  return state;
}

void SetVu0IntRegister(uint32_t index, uint32_t value) {
  // VI0 has to stay 0, and an index of 16 or more would write past the array.
  if (index == 0 || index >= 16) return;
  GetVu0State().vi[index] = static_cast<uint16_t>(value);
}

// Without program S, or with an unlisted entry, it logs and returns with the registers and
// pointers unchanged.
void CallVu0Microprogram(Vu0State& vu, uint32_t entry) {
  if (!vu.program_s) {
    LogOnce("vu0-noprog", platform::kLogError, "vu0", "VU0: vcallms 0x%X without program S", entry);
    return;
  }
  Routine routine{vu};
  switch (entry) {
    case 0: case 2: case 6: {
      // Declared before the call so that the mode covers all of the routine's arithmetic, until
      // the block ends.
      ScopedVuFloatMode mode;
      routine.Position(entry);
      break;
    }
    case 8: case 10: case 14: {
      ScopedVuFloatMode mode;
      routine.Colour(entry);
      break;
    }
    case 16: case 18: case 22: {
      ScopedVuFloatMode mode;
      routine.Coordinate(entry);
      break;
    }
    default:
      LogOnce("vu0-entry", platform::kLogError, "vu0", "VU0: vcallms 0x%X is not an entry of program S", entry);
      break;
  }
}

void CallVu0Microprogram(uint32_t entry) { CallVu0Microprogram(GetVu0State(), entry); }

}  // namespace tavo::render::gs
