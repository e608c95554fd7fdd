#include "world/sky/clip_tests.h"

#include <cmath>

#include "ps2_float.h"
#include "world/models/matrix_routines.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

namespace {

// The four clip-test registers: one matrix, kept between calls.
Matrix4 g_clip_matrix{};

Vector4 ClipTransform(std::uint32_t point) {
  Vector4 t;
  TransformVector4(t, g_clip_matrix, LoadVector4(point));
  return t;
}

// Outside when any of x, y, z lies beyond |w|; a point on a face is inside.
bool IsOutside(const Vector4& t) {
  const float w = std::fabs(t[3]);
  return t[2] > w || t[1] < -w || t[1] > w || t[0] < -w || t[0] > w || t[2] < -w;
}

}  // namespace

void LoadClipTestMatrix(std::uint32_t matrix) { g_clip_matrix = LoadMatrix4(matrix); }

std::int32_t ClipTestPoint(std::uint32_t point, std::uint32_t out) {
  const Vector4 t = ClipTransform(point);
  StoreVector4(out, t);
  return IsOutside(t) ? 1 : 0;
}

std::int32_t ClipTestSegment(std::uint32_t a, std::uint32_t b, std::uint32_t out) {
  const Vector4 ta = ClipTransform(a);
  const Vector4 tb = ClipTransform(b);
  StoreVector4(out, guest::VuAdd(ta[3], -tb[3]) <= 0.0f ? ta : tb);
  return (IsOutside(tb) ? 1 : 0) | (IsOutside(ta) ? 2 : 0);
}

}  // namespace tavo::game
