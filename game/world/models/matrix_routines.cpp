/*
 * Matrix and vector helpers that work partly on guest addresses and partly on host copies, using
 * PS2 float rules for most of the arithmetic. Matrices are column-major: element 4c + r is row r
 * of column c, and the translation is in elements 12 to 14. The guest versions load all their
 * inputs before storing, so a destination may be one of the sources. Products go through
 * TransformVector4, one column at a time.
 */
#include "world/models/matrix_routines.h"

#include <cmath>

#include "guest_memory.h"
#include "ps2_float.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::VuAdd;
using guest::VuMul;

Vector4 LoadVector4(std::uint32_t address) {
  Vector4 v;
  for (std::uint32_t i = 0; i < 4; ++i) v[i] = guest::LoadF32(address + 4 * i);
  return v;
}

Matrix4 LoadMatrix4(std::uint32_t address) {
  Matrix4 m;
  for (std::uint32_t i = 0; i < 16; ++i) m[i] = guest::LoadF32(address + 4 * i);
  return m;
}

void StoreMatrix4(std::uint32_t address, const Matrix4& m) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    StoreVector4(address + 16 * c, Vector4{m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]});
  }
}

// Sums the columns of m weighted by x, y, z and w, added from left to right; another order could
// round differently. The result is built in a local, so `out` may be the same vector as `v`, as
// Product relies on.
void TransformVector4(Vector4& out, const Matrix4& m, const Vector4& v) {
  Vector4 r;
  for (int i = 0; i < 4; ++i) {
    r[i] = VuAdd(VuAdd(VuAdd(VuMul(m[i], v[0]), VuMul(m[4 + i], v[1])), VuMul(m[8 + i], v[2])),
                 VuMul(m[12 + i], v[3]));
  }
  out = r;
}

namespace {

// The four columns m x (other column k), all computed before any is stored.
Matrix4 Product(const Matrix4& m, const Matrix4& other) {
  Matrix4 r;
  for (int k = 0; k < 4; ++k) {
    Vector4 column{other[4 * k], other[4 * k + 1], other[4 * k + 2], other[4 * k + 3]};
    TransformVector4(column, m, column);
    for (int i = 0; i < 4; ++i) r[4 * k + i] = column[i];
  }
  return r;
}

}  // namespace

void MultiplyMatrix4x4(std::uint32_t dest, std::uint32_t a, std::uint32_t b) {
  const Matrix4 ma = LoadMatrix4(a);
  const Matrix4 mb = LoadMatrix4(b);
  StoreMatrix4(dest, Product(ma, mb));
}

// Multiplies on the right, so `other` acts on a vector before the old m does.
void PostMultiplyMatrix(Matrix4& m, const Matrix4& other) { m = Product(m, other); }

// Evaluates cosine as 1 + the sum of c[k] x^(2k+2) and sine as x + the sum of s[k] x^(2k+3), k
// from 0 to 7, with coefficients read from guest memory. Angles are not reduced to one turn first,
// so large ones lose accuracy. The fourth component of both results is 0.
void SinCosSeries(const Vector4& angles, Vector4& sines, Vector4& cosines) {
  float sine_terms[8];
  float cosine_terms[8];
  for (std::uint32_t k = 0; k < 8; ++k) {
    sine_terms[k] = guest::LoadF32(kSineSeriesCoefficients + 4 * k);
    cosine_terms[k] = guest::LoadF32(kCosineSeriesCoefficients + 4 * k);
  }
  Vector4 s_out{};
  Vector4 c_out{};
  for (int axis = 0; axis < 3; ++axis) {
    const float x = angles[axis];
    const float x2 = VuMul(x, x);
    float s = guest::FpuFlushDenormal(x);
    // p and q hold the current even and odd powers: x^2 and x^3 at k = 0, x^16 and x^17 at k = 7.
    float p = x2;
    float q = VuMul(x, p);
    float c = 1.0f;
    for (int k = 0; k < 8; ++k) {
      if (k > 0) {
        p = VuMul(x2, p);
        q = VuMul(x2, q);
      }
      c = VuAdd(VuMul(cosine_terms[k], p), c);
      s = VuAdd(VuMul(sine_terms[k], q), s);
    }
    s_out[axis] = s;
    c_out[axis] = c;
  }
  sines = s_out;
  cosines = c_out;
}

void RotateMatrixYXZ(std::uint32_t dest, std::uint32_t src, std::uint32_t angles) {
  Matrix4 m = LoadMatrix4(src);
  Vector4 s, c;
  SinCosSeries(LoadVector4(angles), s, c);
  // The sines and cosines enter the rotation matrices through a product by
  // 1.0 or -1.0, which flushes and saturates them under the VU rules.
  const float sx = VuMul(s[0], 1.0f), nsx = VuMul(s[0], -1.0f), cx = VuMul(c[0], 1.0f);
  const float sy = VuMul(s[1], 1.0f), nsy = VuMul(s[1], -1.0f), cy = VuMul(c[1], 1.0f);
  const float sz = VuMul(s[2], 1.0f), nsz = VuMul(s[2], -1.0f), cz = VuMul(c[2], 1.0f);
  // The initialisers list columns, not rows. A quarter turn about y makes the first column (0, 0,
  // -1), taking the x axis to -z.
  const Matrix4 ry{cy, 0, nsy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
  const Matrix4 rx{1, 0, 0, 0, 0, cx, sx, 0, 0, nsx, cx, 0, 0, 0, 0, 1};
  const Matrix4 rz{cz, sz, 0, 0, nsz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The result is src Ry Rx Rz, so a vector turns about z first, then x, then y. The translation
  // column of src passes through unchanged.
  PostMultiplyMatrix(m, ry);
  PostMultiplyMatrix(m, rx);
  PostMultiplyMatrix(m, rz);
  StoreMatrix4(dest, m);
}

void SetIdentityMatrix(std::uint32_t dest) {
  for (std::uint32_t i = 0; i < 16; ++i) guest::StoreU32(dest + 4 * i, i % 5 == 0 ? 0x3F800000u : 0u);
}

void SetScaleMatrix(float sx, float sy, float sz, std::uint32_t dest) {
  for (std::uint32_t i = 0; i < 16; ++i) guest::StoreU32(dest + 4 * i, 0u);
  guest::StoreF32(dest + 0, sx);
  guest::StoreF32(dest + 20, sy);
  guest::StoreF32(dest + 40, sz);
  guest::StoreU32(dest + 60, 0x3F800000u);
}

void ClampVector4(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
  const Vector4 value = LoadVector4(v);
  const Vector4 low = LoadVector4(lo);
  const Vector4 high = LoadVector4(hi);
  Vector4 r;
  // The upper bound is applied last and wins if the bounds cross: value 5 with low 8 and high 3
  // gives 3.
  for (int k = 0; k < 4; ++k) r[k] = std::fmin(std::fmax(value[k], low[k]), high[k]);
  StoreVector4(v, r);
}

// Computes t^3 + c t^2 (1 - t) + b t (1 - t)^2, which runs from 0 at t = 0 to 1 at t = 1 for any b
// and c. The slope is b at the start and 3 - c at the end; b = 1, c = 2 gives a straight line. t
// is not clamped.
float EvalCubicEase(float t, float b, float c) {
  const float u = VuAdd(1.0f, -t);
  const float e = VuMul(t, t);
  const float g = VuMul(VuMul(e, u), c);
  const float h = VuMul(VuMul(VuMul(u, u), t), b);
  return VuAdd(VuAdd(VuMul(e, t), h), g);
}

// Height (y at +4) is ignored: points 3 apart in x and 4 in z are 5 apart at any height.
float DistanceXZ(std::uint32_t a, std::uint32_t b) {
  const float dz = FpuSub(guest::LoadF32(a + 8), guest::LoadF32(b + 8));
  const float dx = FpuSub(guest::LoadF32(a), guest::LoadF32(b));
  return FpuSqrt(FpuAdd(FpuMul(dx, dx), FpuMul(dz, dz)));
}

}  // namespace tavo::game
