// The height-grid program: turns integer grid coordinates, heights, colours
// and two texture coordinate sets into a patch of vertices on a regular grid,
// optionally blends the even vertices of a 9-vertex patch toward their
// neighbours with distance, optionally clips triangle by triangle, and emits a
// two-pass packet (base pass, then a second texture pass whose alpha follows
// the fog).
#include <cstdint>

#include "vu1_programs.h"

namespace tavo::render::gs {

namespace {

// 1/255 as the VU's round-toward-zero division gives it.
const float kOneOver255 = BitsToFloat(0x3B808080u);

// What the packets of one program run share. The toggle has to outlive a single packet, because
// the triangle path emits several.
struct GridRun {
  Vu1Memory& m;
  uint32_t tops;
  Mat4 m0;
  float fog_start;
  float fog_scale;
  bool second_pass;  // header 22.x != 0
  int toggle = 0;
};

// Projects n records of four float quadwords (texture, colour, position, second texture) from
// `list`. The packet has four leading quadwords, three per vertex for the base pass, a second tag,
// and three more per vertex.
void EmitVu1GridPacket(GridRun& run, uint32_t list, int32_t n, GifByteList& gif) {
  Vu1Memory& m = run.m;
  const uint32_t tops = run.tops;
  // Successive packets alternate between two areas 84 quadwords apart, starting at TOPS + 210. A
  // packet takes 5 + 6n quadwords: 59 for nine vertices.
  const uint32_t o = run.toggle == 0 ? tops + 210 : tops + 126;
  run.toggle ^= 1;
  CopyVu1Quadword(m, o, tops + 15);
  CopyVu1Quadword(m, o + 1, tops + 19);
  CopyVu1Quadword(m, o + 2, tops + 16);
  CopyVu1Quadword(m, o + 3, tops + 17);
  // Without EOP the kick walks on to the second tag. With it the kick ends after the base pass,
  // and the second pass is written to memory but not sent. For n = 9 the two words are 9 and
  // 0xFFFF8009.
  Vu1Word(m, o + 3, 0) = run.second_pass ? static_cast<uint32_t>(n) : EopTagWord(n);
  const uint32_t second_tag = o + 4 + 3 * static_cast<uint32_t>(n);
  CopyVu1Quadword(m, second_tag, tops + 18);
  Vu1Word(m, second_tag, 0) = EopTagWord(n);

  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = list + 4 * static_cast<uint32_t>(i);
    const Vec4 q0 = LoadVu1Vec(m, v + 0);
    const Vec4 q1 = LoadVu1Vec(m, v + 1);
    const Vec4 q2 = LoadVu1Vec(m, v + 2);
    const Vec4 q3 = LoadVu1Vec(m, v + 3);
    const Vec4 c = TransformByVu1Matrix(run.m0, q2);
    const float r = VuReciprocal(c.w);
    // Fog falls as w grows and is held to 0..255, since it is also a factor of the second pass's
    // alpha.
    float fog = (run.fog_start - c.w) * run.fog_scale;
    if (fog < 0.0f) fog = 0.0f;
    if (!(fog < 255.0f)) fog = 255.0f;
    const Vec4 screen{c.x * r, c.y * r, c.z * r, fog};
    const uint32_t first = o + 4 + 3 * static_cast<uint32_t>(i);
    // Texture coordinates are multiplied by 1/w and stay floats, while colour and position are
    // stored as integers.
    StoreVu1Vec(m, first, Vec4{q0.x * r, q0.y * r, q0.z * r, q0.w * r});
    StoreVu1Fixed(m, first + 1, q1, 0);
    StoreVu1Fixed(m, first + 2, screen, 4);
    const uint32_t second = o + 5 + 3 * static_cast<uint32_t>(n) + 3 * static_cast<uint32_t>(i);
    StoreVu1Vec(m, second, Vec4{q3.x * r, q3.y * r, q3.z * r, q3.w * r});
    // A neutral 128 for the colour. An alpha of 255 passes the fog value on almost unchanged, and
    // 0 makes the vertex fully transparent in this pass.
    StoreVu1Fixed(m, second + 1, Vec4{128, 128, 128, (q1.w * kOneOver255) * fog}, 0);
    StoreVu1Fixed(m, second + 2, screen, 4);
  }
  KickVu1Packets(m, o, gif);
}

// Clips the three clip vertices at 32, 37 and 42; returns the vertex count
// (0 when the polygon is dropped) of the 4-quadword list at 72.
int ClipVu1GridPolygon(GridRun& run, const Mat4& m4, uint32_t* list) {
  Vu1Memory& m = run.m;
  Vu1ClipRule rule;
  // The grid takes the sign bit rule and leaves the factor bias at 0.
  rule.inside = Vu1ClipInside::kSignBit;
  uint32_t buffer = kVu1ClipBufferA;
  const int n = ClipVu1Triangle(m, m4, rule, &buffer);
  if (n < 3) return 0;
  // Read the whole polygon before writing the list: a nine-vertex polygon at
  // 32 reaches into 72.
  uint32_t words[kVu1MaxClipVertices][16];
  // Copies 16 of a vertex's 20 words. The clip position is dropped, because the packet code
  // transforms the position again with its own matrix.
  for (int k = 0; k < n; ++k) {
    for (int w = 0; w < 16; ++w) words[k][w] = Vu1Word(m, buffer + 5 * static_cast<uint32_t>(k) + w / 4, w % 4);
  }
  for (int k = 0; k < n; ++k) {
    for (int w = 0; w < 16; ++w) Vu1Word(m, kVu1ClipBufferB + 4 * static_cast<uint32_t>(k) + w / 4, w % 4) = words[k][w];
  }
  *list = kVu1ClipBufferB;
  return n;
}

// Treats the vertices as a fan around vertex 0, and each triangle that is not rejected gets a
// packet of its own.
void RunClippedTriangles(GridRun& run, int32_t n, GifByteList& gif) {
  Vu1Memory& m = run.m;
  const uint32_t tops = run.tops;
  const Mat4 m4 = LoadVu1Matrix(m, tops + 4);
  // At least one triangle is processed, even for n below 3; n = 9 gives seven.
  const int32_t last = n - 2 < 1 ? 1 : n - 2;
  for (int32_t k = 1; k <= last; ++k) {
    const uint32_t index[3] = {0, static_cast<uint32_t>(k), static_cast<uint32_t>(k) + 1};
    Vu1ClipVertex v[3];
    for (int j = 0; j < 3; ++j) {
      const uint32_t a = tops + 32 + 4 * index[j];
      for (uint32_t q = 0; q < 4; ++q) v[j].q[q] = LoadVu1Vec(m, a + q);
      v[j].q[4] = TransformByVu1Matrix(m4, v[j].q[2]);
    }
    const uint32_t c0 = Vu1Outcode(v[0].q[4]), c1 = Vu1Outcode(v[1].q[4]), c2 = Vu1Outcode(v[2].q[4]);
    // No bit in any outcode means fully inside, so the triangle is sent as it is from quadwords 0
    // to 11. A bit common to all three means that all lie beyond one plane, and nothing is sent.
    // Only the rest need the clipper.
    if ((c0 | c1 | c2) == 0) {
      for (uint32_t j = 0; j < 3; ++j) {
        for (uint32_t q = 0; q < 4; ++q) StoreVu1Vec(m, 4 * j + q, v[j].q[q]);
      }
      EmitVu1GridPacket(run, 0, 3, gif);
    } else if ((c0 & c1 & c2) == 0) {
      for (uint32_t j = 0; j < 3; ++j) StoreVu1Quadwords5(m, kVu1ClipBufferA + 5 * j, v[j]);
      uint32_t list = 0;
      const int count = ClipVu1GridPolygon(run, m4, &list);
      if (count >= 3) EmitVu1GridPacket(run, list, count, gif);
    }
  }
}

// Works on exactly nine positions, the third quadword of each record, whatever the vertex count
// says.
void BlendPatch(Vu1Memory& m, uint32_t tops) {
  const float k = VuLoadFloat(Vu1Word(m, tops + 13, 0));
  const float r0 = VuLoadFloat(Vu1Word(m, tops + 13, 1));
  const Vec4 centre = LoadVu1Vec(m, tops + 14);
  Vec4 p[9];
  for (uint32_t i = 0; i < 9; ++i) p[i] = LoadVu1Vec(m, tops + 34 + 4 * i);
  // Each row is an even vertex and its two odd neighbours. The odd ones are never moved, so
  // neighbouring patches' shared points depend only on their own distance.
  static constexpr int kPairs[5][3] = {{0, 5, 1}, {2, 3, 1}, {4, 3, 5}, {6, 7, 5}, {8, 7, 1}};
  Vec4 blended[5];
  for (int i = 0; i < 5; ++i) {
    const Vec4& e = p[kPairs[i][0]];
    const Vec4& a = p[kPairs[i][1]];
    const Vec4& b = p[kPairs[i][2]];
    const float dx = e.x - centre.x, dy = e.y - centre.y, dz = e.z - centre.z;
    // Uses the squared distance from the centre: with k = 0.01 and r0 = 100, a squared distance of
    // 150 gives 0.5, halfway to the neighbours' midpoint. At 1 the vertex lies on the line between
    // them.
    float f = k * (((dy * dy + dx * dx) + dz * dz) - r0);
    f = f > 0.0f ? f : 0.0f;
    f = f < 1.0f ? f : 1.0f;
    for (int c = 0; c < 4; ++c) {
      const float mid = (a[c] + b[c]) * 0.5f;
      blended[i][c] = e[c] + (mid - e[c]) * f;
    }
  }
  for (int i = 0; i < 5; ++i) StoreVu1Vec(m, tops + 34 + 4 * static_cast<uint32_t>(kPairs[i][0]), blended[i]);
}

}  // namespace

// Converts the vertices first, since all later steps read floats, and then lets the mode choose
// one of three ways to emit them.
void RunVu1GridProgram(Vu1Memory& m, GifByteList& gif) {
  const uint32_t tops = m.tops;
  const int32_t n = Vu1Half(m, tops + 23, 0);
  const int32_t mode = Vu1Half(m, tops + 23, 1) & 0xFFFF;

  const Vec4 origin = LoadVu1Vec(m, tops + 12);
  const float offset_x = static_cast<float>(Vu1Int(m, tops + 20, 0)) * (1.0f / 64.0f);
  const float offset_y = static_cast<float>(Vu1Int(m, tops + 20, 1)) * (1.0f / 64.0f);
  // One vertex is converted even when the count is 0 or negative.
  const int32_t converted = n < 1 ? 1 : n;
  for (int32_t i = 0; i < converted; ++i) {
    const uint32_t v = tops + 32 + 4 * static_cast<uint32_t>(i);
    auto itof = [&](uint32_t q, int c) { return static_cast<float>(Vu1Int(m, v + q, c)); };
    // The conversion is done in place, so all four quadwords are read into locals before the first
    // store. Running it twice on one buffer would take the floats for integers.
    const Vec4 tex{itof(0, 0) * (1.0f / 16.0f), itof(0, 1) * (1.0f / 16.0f), itof(0, 2), itof(0, 3)};
    const Vec4 colour{itof(1, 0), itof(1, 1), itof(1, 2), itof(1, 3)};
    // Grid steps are 1024 units and height steps -80: a grid x of 3 with origin.x = 500 gives
    // 3572, and a height of 2 gives origin.y - 160.
    const Vec4 position{itof(2, 0) * 1024.0f + origin.x, itof(2, 1) * -80.0f + origin.y,
                        itof(2, 2) * 1024.0f + origin.z, itof(2, 3)};
    const Vec4 tex2{itof(3, 0) * (1.0f / 128.0f) + offset_x, itof(3, 1) * (1.0f / 128.0f) + offset_y, 1.0f,
                    itof(3, 3)};
    StoreVu1Vec(m, v + 0, tex);
    StoreVu1Vec(m, v + 1, colour);
    StoreVu1Vec(m, v + 2, position);
    StoreVu1Vec(m, v + 3, tex2);
  }

  // The initialisers follow the member order of GridRun; the toggle keeps its default, so every
  // run starts with the same packet area.
  GridRun run{m,
              tops,
              LoadVu1Matrix(m, tops + 0),
              VuLoadFloat(Vu1Word(m, tops + 30, 0)),
              VuLoadFloat(Vu1Word(m, tops + 30, 1)),
              Vu1Half(m, tops + 22, 0) != 0};
  // Mode 4 emits the patch as it is, 1 clips it, and any other value blends it first. Only the
  // clipping path limits the count, as it sends a packet per triangle.
  if (mode == 4) {
    EmitVu1GridPacket(run, tops + 32, n, gif);
  } else if (mode == 1) {
    RunClippedTriangles(run, Vu1TriangleLoopCount(n, tops), gif);
  } else {
    BlendPatch(m, tops);
    EmitVu1GridPacket(run, tops + 32, n, gif);
  }
}

}  // namespace tavo::render::gs
