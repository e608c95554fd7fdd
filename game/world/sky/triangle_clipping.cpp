#include "world/sky/triangle_clipping.h"

#include <array>
#include <cmath>
#include <utility>

#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"

namespace tavo::game {

using guest::VuAdd;
using guest::VuMul;

void StoreVector4(std::uint32_t address, const Vector4& v) {
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(address + 4 * i, v[i]);
}

namespace {

// A vertex under clipping: both attributes, the position and its transform.
struct ClipVertex {
  Vector4 a, b, p, c;
};

struct Polygon {
  std::array<ClipVertex, kMaxClippedVertices> v;
  std::int32_t n = 0;

  void Add(const ClipVertex& vertex) {
    if (n == kMaxClippedVertices) {
      // Only rounding can grow a clipped triangle past three plus one per
      // plane; the extra vertex is dropped rather than run past the buffer.
      LogOnce("world:clip-triangle-vertices", platform::kLogWarn, "game",
              "ClipTriangle: polygon grew past %d vertices; the extra ones are dropped", kMaxClippedVertices);
      return;
    }
    v[static_cast<std::size_t>(n++)] = vertex;
  }
};

// The outcode bits per coordinate beyond +|w| and below -|w|.
std::uint32_t Outcode(const Vector4& c) {
  const float w = std::fabs(c[3]);
  std::uint32_t code = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (c[axis] > w) code |= 1u << (2 * axis);
    if (c[axis] < -w) code |= 2u << (2 * axis);
  }
  return code;
}

// Per plane: the triangle's 18-bit code ORed with the mask is all ones when
// the plane's bit is set for all three vertices.
constexpr std::uint32_t kRejectMasks[6] = {0x3EFBE, 0x3DF7D, 0x3BEFB, 0x37DF7, 0x2FBEF, 0x1F7DF};

// s x c - w for the plane of `axis` with sign s; inside when the sign bit is
// set (a difference of +0 is outside).
float PlaneDifference(const Vector4& c, int axis, float sign) { return VuAdd(VuMul(sign, c[axis]), -c[3]); }

// i + (o - i) x t per component.
Vector4 Interpolate(const Vector4& i, const Vector4& o, float t) {
  Vector4 r;
  for (int k = 0; k < 4; ++k) r[k] = VuAdd(i[k], VuMul(VuAdd(o[k], -i[k]), t));
  return r;
}

// The point where the edge from the inside vertex toward the outside one
// crosses the plane; its transform is recomputed, not interpolated.
ClipVertex Intersection(const ClipVertex& inside, float d_inside, const ClipVertex& outside, float d_outside,
                        const Matrix4& m) {
  const float t = std::fabs(guest::VuDiv(d_inside, VuAdd(d_outside, -d_inside)));
  ClipVertex r;
  r.a = Interpolate(inside.a, outside.a, t);
  r.b = Interpolate(inside.b, outside.b, t);
  r.p = Interpolate(inside.p, outside.p, t);
  TransformVector4(r.c, m, r.p);
  return r;
}

void ClipAgainstPlane(const Polygon& in, Polygon& out, int axis, float sign, const Matrix4& m) {
  out.n = 0;
  std::array<float, kMaxClippedVertices> d{};
  for (std::int32_t k = 0; k < in.n; ++k) d[k] = PlaneDifference(in.v[k].c, axis, sign);
  // Edges from the last vertex to the first, then first to second, ...
  for (std::int32_t k = 0; k < in.n; ++k) {
    const std::int32_t from = k == 0 ? in.n - 1 : k - 1;
    const bool from_inside = std::signbit(d[from]);
    const bool to_inside = std::signbit(d[k]);
    if (from_inside) out.Add(in.v[from]);
    if (from_inside != to_inside) {
      out.Add(from_inside ? Intersection(in.v[from], d[from], in.v[k], d[k], m)
                          : Intersection(in.v[k], d[k], in.v[from], d[from], m));
    }
  }
}

}  // namespace

std::int32_t ClipTriangle(std::uint32_t out, std::uint32_t matrix, std::uint32_t a, std::uint32_t b,
                          std::uint32_t positions) {
  const Matrix4 m = LoadMatrix4(matrix);
  Polygon polygon;
  polygon.n = 3;
  std::uint32_t code = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ClipVertex& v = polygon.v[i];
    v.a = LoadVector4(a + 16 * i);
    v.b = LoadVector4(b + 16 * i);
    v.p = LoadVector4(positions + 16 * i);
    TransformVector4(v.c, m, v.p);
    code |= Outcode(v.c) << (12 - 6 * i);
  }
  if (code != 0) {
    for (const std::uint32_t mask : kRejectMasks) {
      if ((code | mask) == 0x3FFFFu) return 0;
    }
    Polygon other;
    Polygon* in = &polygon;
    Polygon* result = &other;
    for (int plane = 0; plane < 6; ++plane) {
      ClipAgainstPlane(*in, *result, plane / 2, plane % 2 == 0 ? 1.0f : -1.0f, m);
      if (result->n < 3) return 0;
      std::swap(in, result);
    }
    polygon = *in;
  }
  for (std::int32_t k = 0; k < polygon.n; ++k) {
    const std::uint32_t record = out + kClippedRecordBytes * static_cast<std::uint32_t>(k);
    StoreVector4(record, polygon.v[k].a);
    StoreVector4(record + 16, polygon.v[k].b);
    StoreVector4(record + 32, polygon.v[k].p);
  }
  return polygon.n;
}

std::uint32_t WriteClippedFanVertices(std::uint32_t out, std::uint32_t records, std::uint32_t matrix,
                                      std::uint32_t fade, std::int32_t count) {
  const Matrix4 m = LoadMatrix4(matrix);
  const float base = guest::LoadF32(fade + fan_fade_field::kBase);
  const float scale = guest::LoadF32(fade + fan_fade_field::kScale);
  const float depth = guest::LoadF32(fade + fan_fade_field::kDepthFactor);
  const float limit = guest::LoadF32(fade + fan_fade_field::kLimit);
  for (std::int32_t k = 0; k < count; ++k) {
    const Vector4 attribute_a = LoadVector4(records);
    const Vector4 attribute_b = LoadVector4(records + 16);
    Vector4 p;
    TransformVector4(p, m, LoadVector4(records + 32));
    const float r = guest::VuDiv(1.0f, p[3]);
    Vector4 st;
    for (int i = 0; i < 4; ++i) st[i] = VuMul(attribute_a[i], r);
    StoreVector4(out, st);
    for (std::uint32_t i = 0; i < 3; ++i) {
      guest::StoreU32(out + 16 + 4 * i, static_cast<std::uint32_t>(guest::FpuFloatToInt(attribute_b[i])));
    }
    const float f = VuMul(scale, VuAdd(base, VuMul(depth, p[3])));
    const float limited = f < limit ? f : limit;
    const float alpha = limited > 0.0f ? limited : 0.0f;
    guest::StoreU32(out + 28, static_cast<std::uint32_t>(guest::FpuFloatToInt(alpha)));
    for (std::uint32_t i = 0; i < 3; ++i) {
      guest::StoreU32(out + 32 + 4 * i, static_cast<std::uint32_t>(guest::VuFloatToFixed4(VuMul(p[i], r))));
    }
    guest::StoreU32(out + 44, static_cast<std::uint32_t>(guest::VuFloatToFixed4(limited)));
    records += kClippedRecordBytes;
    out += kClippedRecordBytes;
  }
  return out;
}

}  // namespace tavo::game
