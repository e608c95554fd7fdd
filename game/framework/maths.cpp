/*
 * Converts between points, directions, angle triples and matrices in guest memory, and builds the
 * camera's matrices from them. An angle triple holds the turns about x, y and z, and the functions
 * that build or take apart a rotation share one convention: z is applied first, then x, then y. A
 * camera is first aimed, which fills its position and angles, and its matrices are then computed
 * from those fields. Intermediate matrices live in scoped guest stack frames, because the matrix
 * routines take guest addresses. The random floats come from a table whose read position is also
 * kept in guest memory.
 */
#include "framework/maths.h"

#include <bit>

#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;
using sce::GuestArcCosine;
using sce::GuestArcSine;
using sce::GuestArcTangent2;

namespace {

// Copies one 16-byte vector (source and destination may overlap).
void CopyVector(std::uint32_t dst, std::uint32_t src) {
  std::uint8_t bytes[16];
  guest::GuestMemory::Instance().Read(src, bytes, 16);
  guest::GuestMemory::Instance().Write(dst, bytes, 16);
}

// A sign flip (the FPU's neg.s): no rule applies.
float Neg(float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u); }

// Rounding can leave a matrix element just outside the range of arc sine and arc cosine, for
// instance 1.0000001, which becomes 1 here.
float Clamp1(float x) {
  if (x > 1.0f) return 1.0f;
  if (x < -1.0f) return -1.0f;
  return x;
}

// Scratch space on the guest stack for the length of one call.
class GuestScratch {
 public:
  explicit GuestScratch(std::uint32_t size) { guest::GuestStackPush(&frame_, size); }
  ~GuestScratch() { guest::GuestStackPop(&frame_); }
  // A copy would pop the same stack frame a second time.
  GuestScratch(const GuestScratch&) = delete;
  GuestScratch& operator=(const GuestScratch&) = delete;
  std::uint32_t at(std::uint32_t offset) const { return frame_.address + offset; }

 private:
  guest::GuestStackFrame frame_;
};

}  // namespace

// Limits and steps are read from guest memory, so the range is set by data and not by this code.
// The upper side is finished before the lower one is tried. With limits of 180 and -180 and steps
// of 360, an angle of 450 becomes 90.
float WrapAngleBetween(float angle, std::uint32_t upper_at, std::uint32_t upper_step_at, std::uint32_t lower_at,
                       std::uint32_t lower_step_at, const char* caller) {
  const float upper = LoadF32(upper_at), upper_step = LoadF32(upper_step_at);
  const float lower = LoadF32(lower_at), lower_step = LoadF32(lower_step_at);
  while (angle > upper) {
    const float next = FpuSub(angle, upper_step);
    // Ends the loop when the step is zero or negative, or is lost in rounding: near 1e9
    // neighbouring floats are 64 apart, so subtracting 6.28 changes nothing and the loop would
    // never finish.
    if (!(next < angle)) {
      LogOnce(std::string("maths:angle-wrap-stuck:") + caller, platform::kLogWarn, "game",
              "%s: angle %g does not move by its wrapping step %g (left as it is)", caller, angle, upper_step);
      return angle;
    }
    angle = next;
  }
  while (angle < lower) {
    const float next = FpuAdd(angle, lower_step);
    if (!(next > angle)) {
      LogOnce(std::string("maths:angle-wrap-stuck:") + caller, platform::kLogWarn, "game",
              "%s: angle %g does not move by its wrapping step %g (left as it is)", caller, angle, lower_step);
      return angle;
    }
    angle = next;
  }
  return angle;
}

namespace {

float WrapAngle(float angle, std::uint32_t axis) {
  // Each axis has four floats in a row: upper limit, upper step, lower limit, lower step. The y
  // axis therefore starts 16 bytes in.
  const std::uint32_t k = kAngleWrapConstants + 16 * axis;
  return WrapAngleBetween(angle, k, k + 4, k + 8, k + 12, "RotateMatrixZXY");
}

// M = R(angles), built on the unit matrix.
void BuildRotation(std::uint32_t m, std::uint32_t angles) {
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, angles);
}

}  // namespace

// a and b are the view width and height, c the projection distance, d and e the near and far
// depths. Elements 10 and 14 map depth to -1..1 after the division by w, which element 11 sets to
// z. With d = 1 and e = 3 they are 2 and -3: z = 1 gives -1/1 = -1, and z = 3 gives 3/3 = 1.
void MakeProjectionMatrix(std::uint32_t dst, float a, float b, float c, float d, float e) {
  sce::MakeUnitMatrix(dst);
  const float t = FpuSub(e, d);
  const float two_c = FpuAdd(c, c);
  StoreF32(dst + 4 * 15, 0.0f);
  const float s = FpuAdd(e, d);
  StoreF32(dst + 4 * 11, 1.0f);
  // Plain single precision: a zero depth range gives infinities, no trap.
  StoreF32(dst + 4 * 5, two_c / b);
  StoreF32(dst + 4 * 0, two_c / a);
  StoreF32(dst + 4 * 10, s / t);
  StoreF32(dst + 4 * 14, ((e * -2.0f) * d) / t);
}

// Gives the x and y turns that point the z axis along v; the third angle is not written. For (0,
// 1, 1) the x angle is -45 degrees, since a rising direction needs a negative turn, and the y
// angle is 0.
void VectorToAngles(std::uint32_t out, std::uint32_t v) {
  const float x = LoadF32(v), y = LoadF32(v + 4), z = LoadF32(v + 8);
  const float h = VuSqrt(VuAdd(VuMul(x, x), VuMul(z, z)));
  StoreF32(out, Neg(GuestArcTangent2(y, h)));
  StoreF32(out + 4, GuestArcTangent2(x, z));
}

float VectorLength(std::uint32_t v) {
  const float x = LoadF32(v), y = LoadF32(v + 4), z = LoadF32(v + 8);
  return FpuSqrt(FpuAdd(FpuAdd(FpuMul(x, x), FpuMul(y, y)), FpuMul(z, z)));
}

float LengthXZ(std::uint32_t v) {
  const float x = LoadF32(v), z = LoadF32(v + 8);
  return FpuSqrt(FpuAdd(FpuMul(x, x), FpuMul(z, z)));
}

float Distance3(std::uint32_t a, std::uint32_t b) {
  const float dx = FpuSub(LoadF32(a), LoadF32(b));
  const float dy = FpuSub(LoadF32(a + 4), LoadF32(b + 4));
  const float dz = FpuSub(LoadF32(a + 8), LoadF32(b + 8));
  return FpuSqrt(FpuAdd(FpuAdd(FpuMul(dx, dx), FpuMul(dy, dy)), FpuMul(dz, dz)));
}

// The addend comes first: (1, 2, 3) gives 1 + 2 * 3 = 7.
float FpuMadd(float a, float b, float c) { return FpuAdd(a, FpuMul(b, c)); }

void InitLookAtParams(std::uint32_t p) {
  using namespace look_at_field;
  for (std::uint32_t v : {p + kEye, p + kTarget}) {
    StoreU64(v, 0);
    StoreF32(v + 8, 0.0f);
    // w = 1 makes both vectors points, which a matrix's translation moves.
    StoreF32(v + 12, 1.0f);
  }
  StoreF32(p + kProjection, 512.0f);
  StoreF32(p + kRoll, 0.0f);
  StoreF32(p + kOffsetX, 0.0f);
  StoreF32(p + kOffsetY, 0.0f);
}

// Fills only the position, angles and projection distance; the matrices stay as they were until
// they are recomputed from these fields.
void CameraLookAt(std::uint32_t cam, std::uint32_t p) {
  using namespace camera_field;
  GuestScratch scratch(80);
  const std::uint32_t m = scratch.at(0), offset = scratch.at(64);
  CopyVector(cam + kPosition, p + look_at_field::kEye);

  const std::uint32_t eye = p + look_at_field::kEye, target = p + look_at_field::kTarget;
  const float dx = VuSub(LoadF32(target), LoadF32(eye));
  const float dy = VuSub(LoadF32(target + 4), LoadF32(eye + 4));
  const float dz = VuSub(LoadF32(target + 8), LoadF32(eye + 8));
  const float h = VuSqrt(VuAdd(VuMul(dx, dx), VuMul(dz, dz)));
  StoreF32(cam + kAngles, Neg(GuestArcTangent2(dy, h)));
  StoreF32(cam + kAngles + 4, GuestArcTangent2(dx, dz));
  StoreF32(cam + kAngles + 8, LoadF32(p + look_at_field::kRoll));
  const float projection = LoadF32(p + look_at_field::kProjection);
  StoreF32(cam + kProjection, projection);

  const float offset_x = LoadF32(p + look_at_field::kOffsetX), offset_y = LoadF32(p + look_at_field::kOffsetY);
  // Leaves before the division below, so the projection distance is a divisor only when an offset
  // is set.
  if (offset_x == 0.0f && offset_y == 0.0f) return;

  // Move the eye in the camera's own x-y plane by the offsets, scaled by its
  // distance to the target over the projection distance.
  const float g = FpuSqrt(FpuAdd(FpuAdd(FpuMul(dx, dx), FpuMul(dy, dy)), FpuMul(dz, dz))) / projection;
  BuildRotation(m, cam + kAngles);
  sce::TranslateMatrix(m, m, cam + kPosition);
  StoreF32(offset, Neg(offset_x) * g);
  StoreF32(offset + 4, Neg(offset_y) * g);
  StoreF32(offset + 8, 0.0f);
  StoreF32(offset + 12, 1.0f);
  // The matrix already contains the unshifted position, so it must be built before this line
  // overwrites that field.
  sce::TransformVector(cam + kPosition, m, offset);
}

void ComputeCameraMatrices(std::uint32_t cam) {
  using namespace camera_field;
  const std::uint32_t view = cam + kView;
  BuildRotation(view, cam + kAngles);
  sce::TranslateMatrix(view, view, cam + kPosition);
  // Up to here the matrix places the camera in the world; its inverse takes world points into
  // camera space. The inversion relies on the matrix being only a rotation and a translation.
  sce::InvertRigidMatrix(view, view);

  const std::int16_t vx = LoadS16(cam + kViewportX), vy = LoadS16(cam + kViewportY);
  const std::int16_t vw = LoadS16(cam + kViewportWidth), vh = LoadS16(cam + kViewportHeight);
  // With bit 0 set, the scales follow the viewport: 640 pixels over a view width of 320 give 2.
  // Otherwise the scales already stored in the camera are used.
  if (LoadU32(cam + kFlags) & 1u) {
    StoreF32(cam + kScaleX, static_cast<float>(vw) / LoadF32(cam + kViewWidth));
    StoreF32(cam + kScaleY, static_cast<float>(vh) / LoadF32(cam + kViewHeight));
  }

  sce::MakeUnitMatrix(cam + kScreen);
  sce::BuildScreenProjectionMatrix(cam + kScreen, LoadF32(cam + kProjection), LoadF32(cam + kScaleX),
                                   LoadF32(cam + kScaleY), LoadF32(cam + kCentreX), LoadF32(cam + kCentreY),
                                   LoadF32(cam + kDepthFar), LoadF32(cam + kDepthNear), LoadF32(cam + kNear),
                                   FpuAdd(LoadF32(cam + kFar), LoadF32(kScreenFarBias)));
  MakeProjectionMatrix(cam + kClip, LoadF32(cam + kViewWidth), LoadF32(cam + kViewHeight), LoadF32(cam + kProjection),
                       LoadF32(cam + kNear), LoadF32(cam + kFar));
  // The view is the right-hand factor, so a world point passes through it first and then through
  // the screen or clip matrix.
  sce::MultiplyMatrix(cam + kWorldScreen, cam + kScreen, view);
  sce::MultiplyMatrix(cam + kWorldClip, cam + kClip, view);

  // GS SCISSOR: SCAX0, SCAX1, SCAY0, SCAY1.
  const auto wide = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
  // The upper bounds are inclusive, hence the -1: x 0 with width 640 ends at 639. The fields are
  // not masked, so a negative bound would also set the bits of the fields above it.
  const std::uint64_t scissor =
      wide(vx) | wide(vx + vw - 1) << 16 | wide(vy) << 32 | wide(vy + vh - 1) << 48;
  StoreU64(cam + kScissor1, scissor);
  StoreU64(cam + kScissor2, scissor);
}

void RotateMatrixZXY(std::uint32_t dst, std::uint32_t src, std::uint32_t angles) {
  // All three angles are read before dst is written. The order of the turns below is what the
  // functions that recover angles from a matrix undo, so they have to change together.
  const float x = WrapAngle(LoadF32(angles), 0);
  const float y = WrapAngle(LoadF32(angles + 4), 1);
  const float z = WrapAngle(LoadF32(angles + 8), 2);
  sce::RotateMatrixZ(dst, src, z);
  sce::RotateMatrixX(dst, dst, x);
  sce::RotateMatrixY(dst, dst, y);
}

void ComposeRotationAngles(std::uint32_t out, std::uint32_t a, std::uint32_t b) {
  // With no second rotation the whole 16-byte vector is copied, including its fourth word; the
  // path below writes only the three angles.
  if (LoadF32(b) == 0.0f && LoadF32(b + 4) == 0.0f && LoadF32(b + 8) == 0.0f) {
    CopyVector(out, a);
    return;
  }
  GuestScratch scratch(64);
  const std::uint32_t m = scratch.at(0);
  BuildRotation(m, b);
  RotateMatrixZXY(m, m, a);  // R(a) . R(b)
  // In this convention element 9 is minus the sine of the x angle, and elements 8 and 10 are the
  // sine and cosine of the y angle, both scaled by the cosine of the x angle.
  const float ax = GuestArcSine(Clamp1(Neg(LoadF32(m + 4 * 9))));
  StoreF32(out, ax);
  const float ay = GuestArcTangent2(LoadF32(m + 4 * 8), LoadF32(m + 4 * 10));
  StoreF32(out + 4, ay);
  // Undoing y and then x leaves a pure z turn, with its cosine in element 0 and its sine in
  // element 1.
  sce::RotateMatrixY(m, m, Neg(ay));
  sce::RotateMatrixX(m, m, Neg(ax));
  float az = GuestArcCosine(Clamp1(LoadF32(m)));
  // Arc cosine cannot tell the direction of a turn, so the sine decides: for -30 degrees it
  // returns 30, and the sine of -0.5 flips the sign.
  if (LoadF32(m + 4) < 0.0f) az = Neg(az);
  StoreF32(out + 8, az);
}

// Works as the second half of the composition above, but on a given matrix and without clamping,
// so m has to be a rotation without scale. The angles are stored while m is still being read, so
// out must not overlap it.
void MatrixToAngles(std::uint32_t out, std::uint32_t m) {
  GuestScratch scratch(64);
  const std::uint32_t t = scratch.at(0);
  const float ay = GuestArcTangent2(LoadF32(m + 4 * 8), LoadF32(m + 4 * 10));
  StoreF32(out + 4, ay);
  const float ax = GuestArcSine(Neg(LoadF32(m + 4 * 9)));
  StoreF32(out, ax);
  sce::RotateMatrixY(t, m, Neg(ay));
  sce::RotateMatrixX(t, t, Neg(ax));
  float az = GuestArcCosine(LoadF32(t));
  if (LoadF32(t + 4) < 0.0f) az = Neg(az);
  StoreF32(out + 8, az);
}

// The offset is given in the rotated frame, and the result is base + R(angles) * offset.
void AddRotatedOffset(std::uint32_t out, std::uint32_t base, std::uint32_t angles, std::uint32_t offset) {
  GuestScratch scratch(80);
  const std::uint32_t m = scratch.at(0), v = scratch.at(64);
  BuildRotation(m, angles);
  sce::TransformVector(v, m, offset);
  sce::AddVectors(out, base, v);
}

void RotateVectorByAngles(std::uint32_t out, std::uint32_t angles, std::uint32_t v) {
  GuestScratch scratch(64);
  const std::uint32_t m = scratch.at(0);
  BuildRotation(m, angles);
  sce::TransformVector(out, m, v);
}

// The x and y angles aim from the midpoint of b and c towards a; the z angle is the tilt of the
// line from b to c seen in that frame. With a = (0, 0, 10), b = (-1, -1, 0) and c = (1, 1, 0) the
// angles are 0, 0 and 45 degrees. out is cleared before the points are read, so it must not
// overlap them.
void AnglesFromMidpointAndAxis(std::uint32_t out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  GuestScratch scratch(96);
  const std::uint32_t h = scratch.at(0), mid = scratch.at(64), v = scratch.at(80);
  StoreU64(out, 0);
  StoreU64(out + 8, 0);
  sce::AddVectors(mid, b, c);
  sce::MultiplyVectorByScalar(mid, mid, 0.5f);
  sce::SubtractVectors(v, a, mid);
  const float ay = GuestArcTangent2(LoadF32(v), LoadF32(v + 8));
  StoreF32(out + 4, ay);
  const float ax = GuestArcSine(FpuDiv(Neg(LoadF32(v + 4)), VectorLength(v)));
  StoreF32(out, ax);
  sce::MakeUnitMatrix(h);
  sce::RotateMatrixY(h, h, Neg(ay));
  sce::RotateMatrixX(h, h, Neg(ax));
  // The midpoint is no longer needed, so its space now holds the line from b to c.
  sce::SubtractVectors(mid, c, b);
  sce::TransformVector(mid, h, mid);
  StoreF32(out + 8, Neg(GuestArcTangent2(Neg(LoadF32(mid + 4)), LoadF32(mid))));
}

namespace {

// v = Ry(-yaw) . (p - q), in the 80-byte scratch frame; returns v's address.
std::uint32_t InYawFrame(const GuestScratch& scratch, float yaw, std::uint32_t p, std::uint32_t q) {
  const std::uint32_t h = scratch.at(0), v = scratch.at(64);
  sce::MakeUnitMatrix(h);
  sce::RotateMatrixY(h, h, Neg(yaw));
  sce::SubtractVectors(v, p, q);
  sce::TransformVector(v, h, v);
  return v;
}

}  // namespace

float PitchInYawFrame(float yaw, std::uint32_t a, std::uint32_t b) {
  GuestScratch scratch(80);
  // Measures from b to a, whereas the bank below measures from a to b. At yaw 0, a difference of
  // (0, 1, 1) gives -45 degrees.
  const std::uint32_t v = InYawFrame(scratch, yaw, a, b);
  return GuestArcTangent2(Neg(LoadF32(v + 4)), LoadF32(v + 8));
}

float BankInYawFrame(float yaw, std::uint32_t a, std::uint32_t b) {
  GuestScratch scratch(80);
  const std::uint32_t v = InYawFrame(scratch, yaw, b, a);
  return GuestArcTangent2(LoadF32(v + 4), LoadF32(v));
}

// The normal is (p2 - p1) x (p0 - p1), so swapping p0 and p2 reverses it: p0 = (1, 0, 0), p1 at
// the origin and p2 = (0, 0, 1) give (0, 1, 0). The points are read before out is written, so out
// may be one of them.
float TriangleUnitNormal(std::uint32_t out, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2) {
  float t[4], u[3];
  for (std::uint32_t i = 0; i < 4; ++i) t[i] = VuSub(LoadF32(p0 + 4 * i), LoadF32(p1 + 4 * i));
  for (std::uint32_t i = 0; i < 3; ++i) u[i] = VuSub(LoadF32(p2 + 4 * i), LoadF32(p1 + 4 * i));
  const float nx = VuSub(VuMul(u[1], t[2]), VuMul(u[2], t[1]));
  const float ny = VuSub(VuMul(u[2], t[0]), VuMul(u[0], t[2]));
  const float nz = VuSub(VuMul(u[0], t[1]), VuMul(u[1], t[0]));
  const float len = VuSqrt(VuAdd(VuAdd(VuMul(nx, nx), VuMul(ny, ny)), VuMul(nz, nz)));
  const float q = VuDiv(1.0f, len);  // a zero length gives the largest float
  // The returned w is the difference of the w fields of p0 and p1 scaled like the normal, so it is
  // 0 when they are equal; it is not the plane's distance.
  const float w = VuMul(t[3], q);
  StoreF32(out, VuMul(nx, q));
  StoreF32(out + 4, VuMul(ny, q));
  StoreF32(out + 8, VuMul(nz, q));
  StoreF32(out + 12, w);
  return w;
}

float RandomTableFloat() {
  const std::uint32_t index = LoadU32(kRandomTableIndex);
  // The stored index keeps counting past the table's end and is masked only for the read, which
  // needs a power-of-two table size. Setting the same index again replays the same values.
  StoreU32(kRandomTableIndex, index + 1);
  return LoadF32(kRandomTable + 4 * (index & (kRandomTableEntries - 1)));
}

void SetRandomTableIndex(std::uint32_t index) { StoreU32(kRandomTableIndex, index & (kRandomTableEntries - 1)); }

}  // namespace tavo::game
