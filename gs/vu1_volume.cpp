// The volume program: moves every vertex of a triangle strip by one offset and
// draws the surface the strip sweeps: per triangle the side quads of the
// edges chosen by their screen orientation, and optionally the moved triangle
// as a cap.
#include <cmath>
#include <cstdint>

#include "vu1_programs.h"

namespace tavo::render::gs {

namespace {

// These are fixed quadword addresses, not offsets from tops, so the values stay the same whichever
// buffer tops selects.
constexpr uint32_t kMovedToScreen = 32;  // Mv, four columns
constexpr uint32_t kFacingDirection = 44;
constexpr uint32_t kOffset = 45;
constexpr uint32_t kSideTag = 46;
constexpr uint32_t kCapTag = 47;
constexpr uint32_t kEndTag = 48;
constexpr uint32_t kFaceSelector = 49;

struct VolumeVertex {
  Vec4 q[4];  // screen P, moved screen X, model W, moved W'
};

VolumeVertex LoadVu1Vertex(const Vu1Memory& m, uint32_t address) {
  VolumeVertex v;
  for (uint32_t k = 0; k < 4; ++k) v.q[k] = LoadVu1Vec(m, address + k);
  return v;
}

Vec4 Project(const Vec4& c) {
  const float r = VuReciprocal(c.w);
  return Vec4{c.x * r, c.y * r, c.z * r, c.w * r};
}

void WriteRgbaq(Vu1Memory& m, uint32_t address) {
  Vu1Word(m, address, 0) = 1;
  Vu1Word(m, address, 1) = 1;
  Vu1Word(m, address, 2) = 1;
  Vu1Word(m, address, 3) = 128;
}

}  // namespace

// Works in two passes: the first replaces each vertex slot with its screen and moved forms, the
// second reads three neighbouring slots per triangle and appends packets from tops + 126. The
// first pass overwrites the input position at slot + 2, so a second run on the same buffer would
// transform it again.
void RunVu1VolumeProgram(Vu1Memory& m, GifByteList& gif) {
  const uint32_t tops = m.tops;
  const Mat4 mv = LoadVu1Matrix(m, kMovedToScreen);
  const Vec4 l = LoadVu1Vec(m, kFacingDirection);
  const Vec4 d = LoadVu1Vec(m, kOffset);
  const int32_t face_selector = static_cast<int32_t>(Vu1Half(m, kFaceSelector, 0));
  const Mat4 mt = LoadVu1Matrix(m, tops + 0);
  const int32_t count = Vu1Half(m, tops + 23, 0);

  for (int32_t i = 0; i < count; ++i) {
    const uint32_t slot = tops + 32 + 4 * static_cast<uint32_t>(i);
    const Vec4 w = TransformByVu1Matrix(mt, LoadVu1Vec(m, slot + 2));
    const Vec4 moved{w.x + d.x, w.y + d.y, w.z + d.z, 1.0f};
    StoreVu1Vec(m, slot + 0, Project(TransformByVu1Matrix(mv, w)));
    StoreVu1Vec(m, slot + 1, Project(TransformByVu1Matrix(mv, moved)));
    StoreVu1Vec(m, slot + 2, w);
    StoreVu1Vec(m, slot + 3, moved);
  }

  uint32_t o = tops + 126;
  bool odd = Vu1Half(m, tops + 23, 2) != 0;
  for (int32_t j = 2; j < count; ++j) {
    VolumeVertex v[3];
    for (int k = 0; k < 3; ++k) v[k] = LoadVu1Vertex(m, tops + 32 + 4 * static_cast<uint32_t>(j - 2 + k));
    const Vec4& wa = v[0].q[2];
    const Vec4& wb = v[1].q[2];
    const Vec4& wc = v[2].q[2];
    const Vec4 u{wa.x - wb.x, wa.y - wb.y, wa.z - wb.z, 0};
    const Vec4 t{wc.x - wb.x, wc.y - wb.y, wc.z - wb.z, 0};
    // The cross product of the two edges leaving the middle vertex is the triangle normal. For a
    // triangle without area it is zero, so facing_factor and value are zero too and no edge counts
    // as facing.
    const float nx = u.y * t.z - u.z * t.y;
    const float ny = u.z * t.x - u.x * t.z;
    const float nz = u.x * t.y - u.y * t.x;
    const float len = std::sqrt(std::fabs(nz * nz + (ny * ny + nx * nx)));
    const float r = VuReciprocal(len);
    const float s = odd ? -1.0f : 1.0f;
    const float facing_factor = ((s * ny) * r * l.y + l.x * ((s * nx) * r)) + (s * nz) * r * l.z;

    static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& edge : kEdges) {
      const Vec4& p = v[edge[0]].q[0];
      const Vec4& x = v[edge[0]].q[1];
      const Vec4& p2 = v[edge[1]].q[0];
      const Vec4& x2 = v[edge[1]].q[1];
      const float value = (facing_factor * s) * ((p.x - x.x) * (p2.y - x.y) - (p2.x - x.x) * (p.y - x.y));
      // A value saturated at the negative maximum does not count as facing.
      const bool facing = value < 0.0f && value > -kVuMaxFloat;
      // Selector 0 keeps the facing edges, 1 keeps the others, and any other value keeps all
      // three.
      if (static_cast<int32_t>(facing) == face_selector) continue;
      CopyVu1Quadword(m, o, kSideTag);
      WriteRgbaq(m, o + 1);
      // Start, moved start, end, moved end is the order in which four points form the side quad as
      // a strip.
      StoreVu1Fixed(m, o + 2, p, 4);
      StoreVu1Fixed(m, o + 3, x, 4);
      StoreVu1Fixed(m, o + 4, p2, 4);
      StoreVu1Fixed(m, o + 5, x2, 4);
      o += 6;
    }
    // The cap is the moved triangle, drawn for selector 0 only. With three sides a triangle can
    // therefore take up to 23 quadwords.
    if (face_selector == 0) {
      CopyVu1Quadword(m, o, kCapTag);
      WriteRgbaq(m, o + 1);
      StoreVu1Fixed(m, o + 2, v[0].q[1], 4);
      StoreVu1Fixed(m, o + 3, v[1].q[1], 4);
      StoreVu1Fixed(m, o + 4, v[2].q[1], 4);
      o += 5;
    }
    odd = !odd;
  }
  // Every packet goes out in the single kick below, and this tag closes the sequence. With fewer
  // than three vertices it is the only one written.
  CopyVu1Quadword(m, o, kEndTag);
  KickVu1Packets(m, tops + 126, gif);
}

}  // namespace tavo::render::gs
