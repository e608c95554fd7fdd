/*
 * Does vector and matrix arithmetic on operands in guest memory: the functions load them into host
 * Vec or Mat copies, compute with the guest float helpers and store the result. The simple vector
 * functions load everything before storing, so dst may be one of their sources. Matrix products
 * run through ColumnsTimesMatrix, with the left matrix held as host columns. The camera, light and
 * screen builders chain the public functions and keep intermediates in a guest stack frame,
 * because those functions take vectors and matrices by guest address. Rotations get their sine and
 * cosine from ComputeSinCos.
 */
#include "vu0_math.h"

#include <bit>
#include <cstring>

#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"

namespace tavo::sce {

namespace {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuSub;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;

struct Vec {
  float v[4];
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};
struct Mat {
  // The y translation, row 1 of column 3, is e[4 * 3 + 1] = e[13].
  float e[16];  // element 4c + r
};

Vec LoadVec(std::uint32_t a) {
  Vec r;
  guest::GuestMemory::Instance().Read(a, r.v, 16);
  return r;
}
void StoreVec(std::uint32_t a, const Vec& v) { guest::GuestMemory::Instance().Write(a, v.v, 16); }
Mat LoadMat(std::uint32_t a) {
  Mat m;
  guest::GuestMemory::Instance().Read(a, m.e, 64);
  return m;
}
void StoreMat(std::uint32_t a, const Mat& m) { guest::GuestMemory::Instance().Write(a, m.e, 64); }

// Flips only the sign bit, whatever the value, with no arithmetic rounding or clamping.
float Neg(float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u); }
// A stored negation.
float VuNeg(float x) { return VuAdd(0.0f, Neg(x)); }

Mat Unit() {
  Mat m{};
  m.e[0] = m.e[5] = m.e[10] = m.e[15] = 1.0f;
  return m;
}

// Column i of A·B = a0*b.x + a1*b.y + a2*b.z + a3*b.w, each column of B read
// just before the matching column of dst is written.
void ColumnsTimesMatrix(std::uint32_t dst, const float* a0, const float* a1, const float* a2, const float* a3,
                        std::uint32_t b) {
  // This order allows dst == b, but not a shifted overlap: with dst = b + 16, writing column 0
  // would destroy column 1 of B before it is read.
  for (std::uint32_t i = 0; i < 4; ++i) {
    const Vec col = LoadVec(b + 16 * i);
    Vec out;
    guest::VuApplyMatrix(out.v, a0, a1, a2, a3, col.v);
    StoreVec(dst + 16 * i, out);
  }
}

enum class Axis { X, Y, Z };

void RotateMatrix(std::uint32_t dst, std::uint32_t src, float a, Axis axis) {
  const bool negative = a < 0.0f;
  // Uses cos a = sin(pi/2 - |a|), which keeps the series argument within -pi/2 to pi/2 for a from
  // -pi to pi. For a = -0.5, c is about 1.0708; its sine 0.878 is cos a, and its cosine 0.479,
  // negated, is sin a.
  const float c = negative ? FpuAdd(1.5707964f, a) : FpuSub(1.5707964f, a);
  float sin_a = 0.0f, cos_a = 0.0f;
  // The series' "cosine" output is sin a (signed like a), its "sine" cos a.
  ComputeSinCos(c, negative ? 1 : 0, &sin_a, &cos_a);
  const float s = sin_a, k = cos_a, ns = VuNeg(sin_a);
  float c0[4] = {1, 0, 0, 0}, c1[4] = {0, 1, 0, 0}, c2[4] = {0, 0, 1, 0}, c3[4] = {0, 0, 0, 1};
  switch (axis) {
    case Axis::X:
      c1[1] = k, c1[2] = s;
      c2[1] = ns, c2[2] = k;
      break;
    case Axis::Y:
      c0[0] = k, c0[2] = ns;
      c2[0] = s, c2[2] = k;
      break;
    case Axis::Z:
      c0[0] = k, c0[1] = s;
      c1[0] = ns, c1[1] = k;
      break;
  }
  // The rotation stands on the left, so it also turns the translation column of src. A quarter
  // turn about Z has c0 = (0, 1, 0, 0), which sends the x axis to the y axis.
  ColumnsTimesMatrix(dst, c0, c1, c2, c3, src);
}

std::uint32_t FloatToWord(std::int32_t i) { return static_cast<std::uint32_t>(i); }

}  // namespace

void AddVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  Vec r;
  for (int i = 0; i < 4; ++i) r[i] = VuAdd(va[i], vb[i]);
  StoreVec(dst, r);
}

void SubtractVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  Vec r;
  for (int i = 0; i < 4; ++i) r[i] = VuSub(va[i], vb[i]);
  StoreVec(dst, r);
}

void MultiplyVectorsComponentwise(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  Vec r;
  for (int i = 0; i < 4; ++i) r[i] = VuMul(va[i], vb[i]);
  StoreVec(dst, r);
}

void MultiplyVectorByScalar(std::uint32_t dst, std::uint32_t v, float s) {
  Vec r = LoadVec(v);
  for (int i = 0; i < 4; ++i) r[i] = VuMul(r[i], s);
  StoreVec(dst, r);
}

void MultiplyVectorXyzByScalar(std::uint32_t dst, std::uint32_t v, float s) {
  Vec r = LoadVec(v);
  // Stops at 3 so that w passes through from v unchanged.
  for (int i = 0; i < 3; ++i) r[i] = VuMul(r[i], s);
  StoreVec(dst, r);
}

void InterpolateVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b, float t) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  const float u = VuSub(1.0f, t);
  Vec r;
  // t is the weight of a, not of b: t = 1 gives a and t = 0 gives b. With a = 10, b = 20 and t =
  // 0.25 the result is 2.5 + 15 = 17.5.
  for (int i = 0; i < 4; ++i) r[i] = VuAdd(VuMul(va[i], t), VuMul(vb[i], u));
  StoreVec(dst, r);
}

float DotProduct(std::uint32_t a, std::uint32_t b) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  // w takes no part, so points and directions can both be passed.
  return VuAdd(VuAdd(VuMul(va[0], vb[0]), VuMul(va[1], vb[1])), VuMul(va[2], vb[2]));
}

void CrossProduct(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  const Vec va = LoadVec(a), vb = LoadVec(b);
  Vec r;
  r[0] = VuSub(VuMul(va[1], vb[2]), VuMul(vb[1], va[2]));
  r[1] = VuSub(VuMul(va[2], vb[0]), VuMul(vb[2], va[0]));
  r[2] = VuSub(VuMul(va[0], vb[1]), VuMul(vb[0], va[1]));
  r[3] = 0.0f;
  StoreVec(dst, r);
}

void NormalizeVector(std::uint32_t dst, std::uint32_t v) {
  const Vec in = LoadVec(v);
  // The length covers xyz only; whatever w held, the result gets w = 0.
  const float len = VuSqrt(VuAdd(VuAdd(VuMul(in[0], in[0]), VuMul(in[1], in[1])), VuMul(in[2], in[2])));
  const float f = VuDiv(1.0f, VuAdd(0.0f, len));
  Vec r;
  for (int i = 0; i < 3; ++i) r[i] = VuMul(in[i], f);
  r[3] = 0.0f;
  StoreVec(dst, r);
}

void ConvertVectorToInt(std::uint32_t dst, std::uint32_t src) {
  const Vec in = LoadVec(src);
  std::uint32_t out[4];
  for (int i = 0; i < 4; ++i) out[i] = FloatToWord(FpuFloatToInt(in[i]));
  guest::GuestMemory::Instance().Write(dst, out, 16);
}

void ConvertVectorToFixed4(std::uint32_t dst, std::uint32_t src) {
  const Vec in = LoadVec(src);
  std::uint32_t out[4];
  // Four fraction bits: 1.5 becomes 24.
  for (int i = 0; i < 4; ++i) out[i] = FloatToWord(guest::VuFloatToFixed4(in[i]));
  guest::GuestMemory::Instance().Write(dst, out, 16);
}

void ConvertVectorToFloat(std::uint32_t dst, std::uint32_t src) {
  std::int32_t in[4];
  guest::GuestMemory::Instance().Read(src, in, 16);
  Vec r;
  for (int i = 0; i < 4; ++i) r[i] = guest::VuIntToFloat(in[i]);
  StoreVec(dst, r);
}

void MakeUnitMatrix(std::uint32_t dst) { StoreMat(dst, Unit()); }

void CopyMatrix(std::uint32_t dst, std::uint32_t src) { StoreMat(dst, LoadMat(src)); }

void TransposeMatrix(std::uint32_t dst, std::uint32_t src) {
  // The full copy makes an in-place transpose work, which BuildLightDirectionMatrix relies on.
  const Mat m = LoadMat(src);
  Mat t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.e[4 * c + r] = m.e[4 * r + c];
  StoreMat(dst, t);
}

void BuildLightColorMatrix(std::uint32_t dst, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                           std::uint32_t c3) {
  const std::uint32_t cols[4] = {c0, c1, c2, c3};
  // Columns are copied one at a time, so a source inside dst may already be overwritten: if c1
  // equals dst, column 1 receives c0 again.
  for (std::uint32_t i = 0; i < 4; ++i) StoreVec(dst + 16 * i, LoadVec(cols[i]));
}

void TranslateMatrix(std::uint32_t dst, std::uint32_t src, std::uint32_t t) {
  Mat m = LoadMat(src);
  const Vec tv = LoadVec(t);
  // Adds to the translation column directly, so t is in the space src maps to and is not rotated
  // by src; w of t is ignored.
  for (int i = 0; i < 3; ++i) m.e[12 + i] = VuAdd(m.e[12 + i], tv[i]);
  StoreMat(dst, m);
}

void MultiplyColumnsByMatrix(std::uint32_t dst, const float* a0, const float* a1, const float* a2, const float* a3,
                             std::uint32_t b) {
  ColumnsTimesMatrix(dst, a0, a1, a2, a3, b);
}

void MultiplyMatrix(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  // Copying A first lets dst be A as well as B; BuildScreenProjectionMatrix passes dst as B.
  const Mat ma = LoadMat(a);
  ColumnsTimesMatrix(dst, ma.e, ma.e + 4, ma.e + 8, ma.e + 12, b);
}

void TransformVector(std::uint32_t dst, std::uint32_t m, std::uint32_t v) {
  const Mat mm = LoadMat(m);
  const Vec in = LoadVec(v);
  Vec out;
  // The translation column is scaled by v's w: 1 moves a point, 0 leaves a direction unmoved.
  guest::VuApplyMatrix(out.v, mm.e, mm.e + 4, mm.e + 8, mm.e + 12, in.v);
  StoreVec(dst, out);
}

void TransformPerspectiveFixed(std::uint32_t dst, std::uint32_t m, std::uint32_t v, std::int32_t mode) {
  const Mat mm = LoadMat(m);
  const Vec in = LoadVec(v);
  Vec p;
  guest::VuApplyMatrix(p.v, mm.e, mm.e + 4, mm.e + 8, mm.e + 12, in.v);
  // Only x, y and z are divided; the w written below is the undivided one.
  const float q = VuDiv(1.0f, p[3]);
  const float x = VuMul(p[0], q), y = VuMul(p[1], q), z = VuMul(p[2], q);
  std::int32_t out[4] = {guest::VuFloatToFixed4(x), guest::VuFloatToFixed4(y), guest::VuFloatToFixed4(z),
                         guest::VuFloatToFixed4(p[3])};
  // x and y keep four fraction bits in either mode, while a nonzero mode stores z and w as plain
  // integers: z = 3.0 gives 48 in mode 0 and 3 otherwise.
  if (mode != 0) {
    out[2] = FpuFloatToInt(z);
    out[3] = FpuFloatToInt(p[3]);
  }
  guest::GuestMemory::Instance().Write(dst, out, 16);
}

// Holds only for a rotation plus translation, where the transpose of the 3x3 part is its inverse;
// a scaled matrix would come out wrong. The new translation is the old one taken through that
// transpose and negated: with no rotation, (5, 0, 0) becomes (-5, 0, 0).
void InvertRigidMatrix(std::uint32_t dst, std::uint32_t src) {
  const Mat s = LoadMat(src);
  Mat d{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d.e[4 * c + r] = s.e[4 * r + c];
  const float tx = s.e[12], ty = s.e[13], tz = s.e[14];
  for (int i = 0; i < 3; ++i) {
    // src(r, i) is element 4i + r.
    const float sum = VuAdd(VuAdd(VuMul(s.e[4 * i + 0], tx), VuMul(s.e[4 * i + 1], ty)), VuMul(s.e[4 * i + 2], tz));
    d.e[12 + i] = VuNeg(sum);
  }
  d.e[15] = s.e[15];
  StoreMat(dst, d);
}

void BuildCameraMatrix(std::uint32_t dst, std::uint32_t position, std::uint32_t zdir, std::uint32_t ydir) {
  guest::GuestStackFrame frame;
  // 64 bytes for the matrix and 16 for the temporary vector.
  guest::GuestStackPush(&frame, 80);
  const std::uint32_t m = frame.address, tmp = frame.address + 64;
  MakeUnitMatrix(m);
  CrossProduct(tmp, ydir, zdir);
  // Builds the axes in dependency order: x from ydir cross zdir, then unit z, then y = z cross x,
  // which is already of unit length. ydir therefore need not be perpendicular to zdir, but must
  // not be parallel to it.
  NormalizeVector(m + 0, tmp);
  NormalizeVector(m + 32, zdir);
  CrossProduct(m + 16, m + 32, m + 0);
  TranslateMatrix(m, m, position);
  // m places the camera in the world; its inverse takes world points into camera space.
  InvertRigidMatrix(dst, m);
  guest::GuestStackPop(&frame);
}

void BuildLightDirectionMatrix(std::uint32_t dst, std::uint32_t l0, std::uint32_t l1, std::uint32_t l2) {
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 16);
  const std::uint32_t tmp = frame.address;
  const std::uint32_t lights[3] = {l0, l1, l2};
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Negated so that each vector points towards its light. dst is filled during the loop, so a
    // light stored in an earlier column of dst would be lost.
    MultiplyVectorByScalar(tmp, lights[i], -1.0f);
    NormalizeVector(dst + 16 * i, tmp);
  }
  StoreVec(dst + 48, Vec{{0.0f, 0.0f, 0.0f, 1.0f}});
  // Turns the directions into rows, so that transforming a normal yields its dot product with each
  // light: light (0, -2, 0) becomes the row (0, 1, 0).
  TransposeMatrix(dst, dst);
  guest::GuestStackPop(&frame);
}

void BuildScreenProjectionMatrix(std::uint32_t dst, float s, float ax, float ay, float cx, float cy, float z0,
                                 float z1, float n, float f) {
  const float g = FpuAdd(-z0, z1);
  const float k = FpuAdd(-(z1 * n), z0 * f);
  const float h = FpuAdd(-n, f);
  const float l = k / h;
  // l and m make the depth after the divide m / z + l, which maps z = n to z1 and z = f to z0.
  // With n = 1, f = 5, z0 = 0 and z1 = 100, m = 125 and l = -25, giving 100 at z = 1 and 0 at z =
  // 5. n and f must differ.
  const float m = ((n * f) * g) / h;
  Mat d = Unit();
  // This first matrix turns (x, y, z, 1) into (s * x, s * y, 1, z), putting the depth in w for the
  // later divide.
  d.e[0] = d.e[5] = s;
  d.e[10] = 0.0f;
  d.e[15] = 0.0f;
  d.e[11] = 1.0f;
  d.e[14] = 1.0f;
  StoreMat(dst, d);
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 64);
  Mat sm = Unit();
  sm.e[0] = ax;
  sm.e[5] = ay;
  sm.e[10] = m;
  // cx and cy get multiplied by w, so the divide leaves them as plain screen offsets.
  sm.e[12] = cx;
  sm.e[13] = cy;
  sm.e[14] = l;
  StoreMat(frame.address, sm);
  MultiplyMatrix(dst, frame.address, dst);
  guest::GuestStackPop(&frame);
}

// Sums an odd polynomial in x for the sine, with k3 on x^3, k2 on x^5, k1 on x^7 and k0 on x^9.
// The coefficients come from guest memory on each call, so the game's data must be loaded first.
float ComputeSinCos(float x, std::int32_t negate, float* cosine, float* sine) {
  const float k0 = guest::LoadF32(0x3FAB90), k1 = guest::LoadF32(0x3FAB94), k2 = guest::LoadF32(0x3FAB98),
              k3 = guest::LoadF32(0x3FAB9C);
  const float e = VuMul(x, x);
  const float t3 = VuMul(VuMul(k3, x), e);
  const float t2 = VuMul(VuMul(VuMul(k2, x), e), e);
  const float t1 = VuMul(VuMul(VuMul(VuMul(k1, x), e), e), e);
  const float t0 = VuMul(VuMul(VuMul(VuMul(VuMul(k0, x), e), e), e), e);
  const float s = VuAdd(VuAdd(VuAdd(VuAdd(x, t3), t2), t1), t0);
  // The root loses the sign, so the caller has to supply it through negate.
  float c = VuSqrt(VuSub(1.0f, VuMul(s, s)));
  if (negate) c = VuNeg(c);
  *cosine = c;
  *sine = s;
  return c;
}

void RotateMatrixX(std::uint32_t dst, std::uint32_t src, float angle) { RotateMatrix(dst, src, angle, Axis::X); }
void RotateMatrixY(std::uint32_t dst, std::uint32_t src, float angle) { RotateMatrix(dst, src, angle, Axis::Y); }
void RotateMatrixZ(std::uint32_t dst, std::uint32_t src, float angle) { RotateMatrix(dst, src, angle, Axis::Z); }

void RotateMatrixByAngles(std::uint32_t dst, std::uint32_t src, std::uint32_t angles) {
  // Read before the first store, so the angles may lie inside dst. Each later call multiplies on
  // the left, giving X * Y * Z * src: the Z turn acts first.
  const Vec a = LoadVec(angles);
  RotateMatrixZ(dst, src, a[2]);
  RotateMatrixY(dst, dst, a[1]);
  RotateMatrixX(dst, dst, a[0]);
}

void sceVu0DropShadowMatrix(std::uint32_t dst, std::uint32_t light, float a, float b, float c, std::int32_t mode) {
  if (mode != 0) {
    LogOnce("vu0-dropshadow-mode", platform::kLogWarn, "sce", "sceVu0DropShadowMatrix: point-light mode %d not implemented",
            mode);
    return;
  }
  const Vec L = LoadVec(light);
  const float pa = L[0] * a, pb = L[1] * b, pc = L[2] * c;
  // The matrix moves a point along L onto the plane a*x + b*y + c*z = 1, and B is L dot (a, b, c),
  // which is zero for light parallel to the plane. With L = (0, -1, 0) and b = 1 alone, B = -1 and
  // C = 1, so (3, 5, 0) lands on (3, 1, 0).
  const float B = FpuAdd(FpuAdd(pa, pb), pc);
  const float C = FpuDiv(-1.0f, B);
  Mat d{};
  d.e[0] = FpuSub(pa, B) * C;
  d.e[1] = (L[1] * a) * C;
  d.e[2] = (L[2] * a) * C;
  d.e[4] = (L[0] * b) * C;
  d.e[5] = FpuSub(pb, B) * C;
  d.e[6] = (L[2] * b) * C;
  d.e[8] = (L[0] * c) * C;
  d.e[9] = (L[1] * c) * C;
  d.e[10] = FpuSub(pc, B) * C;
  d.e[12] = -L[0] * C;
  d.e[13] = -L[1] * C;
  d.e[14] = -L[2] * C;
  d.e[15] = -B * C;
  StoreMat(dst, d);
}

Vu0RandomRegister& Vu0RandomRegister::Instance() {
  static Vu0RandomRegister r;
  return r;
}

// Reading does not step the generator; without Advance in between, the same number comes back.
float Vu0RandomRegister::Value() const { return std::bit_cast<float>(word); }

}  // namespace tavo::sce
