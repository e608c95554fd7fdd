// The model program: transforms a vertex strip to screen coordinates,
// optionally lights it, culls back faces, clips triangles near or across the
// view volume and kicks the GIF packets it builds in VU1 memory. Four uploads
// of the program differ slightly (variants 0-3).
#include <cstdint>

#include "vu1_programs.h"

namespace tavo::render::gs {

namespace {

constexpr float k1Over4096 = 1.0f / 4096.0f;

// When a is NaN the comparison fails and b is returned, so VuMax(x, 0.0f) turns NaN into 0.
// Swapping the arguments would lose that.
inline float VuMax(float a, float b) { return a > b ? a : b; }
inline float VuMin(float a, float b) { return a < b ? a : b; }

struct ModelHeader {
  Mat4 m0;
  Mat4 m8;
  Vec4 light[4];
  Mat4 m16;
  Vec4 ambient;
};

struct ModelRun {
  Vu1Memory& m;
  int variant;
  uint32_t tops;
  // Bit 0 turns on culling, bit 1 lighting, and bit 2 keeps the kick going into the second pass.
  // The one-pass path looks at bit 1 only, and only in variant 2.
  uint32_t flags;  // header 23.y
  float fog_start;
  float fog_scale;
};

ModelHeader LoadVu1ModelHeader(const Vu1Memory& m, uint32_t tops) {
  ModelHeader h;
  h.m0 = LoadVu1Matrix(m, tops + 0);
  h.m8 = LoadVu1Matrix(m, tops + 8);
  for (uint32_t k = 0; k < 4; ++k) h.light[k] = LoadVu1Vec(m, tops + 12 + k);
  h.m16 = LoadVu1Matrix(m, tops + 16);
  h.ambient = LoadVu1Vec(m, tops + 20);
  return h;
}

// The normal turned by M8, with w = 0.
Vec4 TurnNormal(const ModelHeader& h, const Vu1Memory& m, uint32_t normal_quadword) {
  Vec4 n = LoadVu1IntVec(m, normal_quadword, k1Over4096);
  n.w = 0.0f;
  return TransformByVu1Matrix(h.m8, n);
}

// Each product is clamped at 0 before summing, so a negative one cannot darken the rest. The sum
// goes through M16, is clamped again, gains the ambient term and scales the vertex colour: colour
// 128 with 0.5 from the lights and 0.25 ambient gives 96. Alpha passes through.
Vec4 LightColour(const ModelHeader& h, const Vec4& n, Vec4 colour) {
  Vec4 sum;
  for (int c = 0; c < 4; ++c) {
    float s = VuMax(n.x * h.light[0][c], 0.0f) + VuMax(n.y * h.light[1][c], 0.0f);
    s = s + VuMax(n.z * h.light[2][c], 0.0f);
    s = s + VuMax(n.w * h.light[3][c], 0.0f);
    sum[c] = s;
  }
  const Vec4 mm = TransformByVu1Matrix(h.m16, sum);
  for (int c = 0; c < 3; ++c) {
    colour[c] = VuMin(VuMax(colour[c] * (VuMax(mm[c], 0.0f) + h.ambient[c]), 0.0f), 255.0f);
  }
  return colour;
}

// The value falls as w grows: with fog_start 1000 and fog_scale 0.5, w = 800 gives 100, and w =
// 1000 or more gives 0.
float Fog(const ModelRun& run, float w) { return VuMin(VuMax((run.fog_start - w) * run.fog_scale, 0.0f), 255.0f); }

// Copies a header tag to `destination` with word 0 replaced.
void WriteTag(Vu1Memory& m, uint32_t destination, uint32_t header_tag, uint32_t word0) {
  CopyVu1Quadword(m, destination, header_tag);
  Vu1Word(m, destination, 0) = word0;
}

void EmitOnePass(ModelRun& run, int32_t count, uint32_t vertices, uint32_t out, uint32_t first_tag) {
  Vu1Memory& m = run.m;
  WriteTag(m, out, first_tag, EopTagWord(count));
  const ModelHeader h = LoadVu1ModelHeader(m, run.tops);
  const bool lighting = run.variant == 2 && (run.flags & 2) != 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t v = vertices + 4 * static_cast<uint32_t>(i);
    const Vec4 tex = LoadVu1IntVec(m, v + 0, k1Over4096);
    Vec4 colour = LoadVu1IntVec(m, v + 1);
    const Vec4 p = LoadVu1Vec(m, v + 2);
    if (lighting) colour = LightColour(h, TurnNormal(h, m, v + 3), colour);
    const Vec4 c = TransformByVu1Matrix(h.m0, p);
    const float fog = Fog(run, c.w);
    const float g = VuReciprocal(c.w);
    const uint32_t o = out + 1 + 3 * static_cast<uint32_t>(i);
    StoreVu1Vec(m, o, Vec4{tex.x * g, tex.y * g, tex.z * g, tex.w * g});
    StoreVu1Fixed(m, o + 1, colour, 0);
    // Four fraction bits suit the packed XYZF2 layout: x = 100.5 becomes 1608, and fog 255 becomes
    // 0xFF0, which fills bits 4-11 of its word.
    StoreVu1Fixed(m, o + 2, Vec4{c.x * g, c.y * g, c.z * g, fog}, 4);
  }
}

// EmitTwoPass keeps the last two screen positions in quadwords 0 and 1. The header covers them
// when tops is 0 or 1 or when its addresses wrap, and then storing a position changes the header
// that the next vertex must read.
bool HeaderHoldsHistory(uint32_t tops) {
  for (uint32_t k = 0; k <= 20; ++k) {
    if (((tops + k) & kVu1QuadwordMask) <= 1) return true;
  }
  return false;
}

// Writes both passes in one walk over the vertices, 6 + 6 * count quadwords in all. Each pass
// starts with a copy of header quadword 26; since KickVu1Packets steps from tag to tag, that has
// to be a tag with one quadword of data for the walk to reach the pass's own tag.
void EmitTwoPass(ModelRun& run, int32_t count, uint32_t vertices, uint32_t out, uint32_t first_tag,
                 uint32_t second_tag, bool fan, int32_t parity) {
  Vu1Memory& m = run.m;
  const uint32_t tops = run.tops;
  const uint32_t e = out + 3 * static_cast<uint32_t>(count);
  uint32_t first_word;
  uint32_t second_word;
  // With bit 2 set, the first tag gets the plain count, whose clear bit 15 lets the kick run on
  // into the second pass. Otherwise the first tag gets the end word and the second keeps word 0
  // from the header.
  if (run.flags & 4) {
    first_word = static_cast<uint32_t>(count);
    second_word = EopTagWord(count);
  } else {
    first_word = EopTagWord(count);
    second_word = Vu1Word(m, second_tag, 0);
  }
  CopyVu1Quadword(m, out, tops + 26);
  CopyVu1Quadword(m, out + 1, tops + 28);
  WriteTag(m, out + 2, first_tag, first_word);
  CopyVu1Quadword(m, e + 3, tops + 26);
  CopyVu1Quadword(m, e + 4, tops + 27);
  WriteTag(m, e + 5, second_tag, second_word);

  const bool culling = (run.flags & 1) != 0;
  const bool lit = (run.flags & 2) != 0;
  const bool reload = culling && HeaderHoldsHistory(tops);
  ModelHeader h = LoadVu1ModelHeader(m, tops);

  bool winding = (Vu1Word(m, tops + 23, 2) & 1) != 0;
  if (Vu1Half(m, tops + 29, 0) != 0) winding = !winding;
  // Odd parity flips the sign of the area test, because neighbouring triangles of a strip wind in
  // opposite directions.
  bool g_flag = winding != ((parity & 1) != 0);
  // The first two vertices complete no triangle, and until both are stored quadwords 0 and 1 hold
  // values from earlier work.
  int countdown = 2;

  for (int32_t i = 0; i < count; ++i) {
    if (reload && i > 0) h = LoadVu1ModelHeader(m, tops);
    const uint32_t v = vertices + 4 * static_cast<uint32_t>(i);
    const Vec4 tex = LoadVu1IntVec(m, v + 0, k1Over4096);
    const Vec4 colour = LoadVu1IntVec(m, v + 1);
    const Vec4 p = LoadVu1Vec(m, v + 2);
    const Vec4 n = TurnNormal(h, m, v + 3);
    const Vec4 lit_colour = LightColour(h, n, colour);
    const Vec4 c = TransformByVu1Matrix(h.m0, p);
    const float g = VuReciprocal(c.w);
    Vec4 screen{c.x * g, c.y * g, c.z * g, Fog(run, c.w)};
    if (run.variant == 3) screen.z = screen.z * 16.0f;
    const Vec4 second_colour = n.y < 0.0f ? Vec4{0, 0, 0, 128} : Vec4{128, 128, 128, 128};

    if (culling) {
      const Vec4 h0 = LoadVu1Vec(m, 0);
      const Vec4 h1 = LoadVu1Vec(m, 1);
      if (countdown > 0) {
        --countdown;
      } else {
        // area is twice the signed triangle area. For h0 = (0,0), h1 = (10,0) and a new point
        // (0,10), a - b is -100, so the vertex is marked when g_flag is false and kept when it is
        // true.
        const float a = (h0.x - h1.x) * (screen.y - h1.y);
        const float b = (h0.y - h1.y) * (screen.x - h1.x);
        const float area = g_flag ? b - a : a - b;
        // A clipped polygon is convex, so three successive corners turn the same way as the fan
        // triangle and the sign can stay fixed. In a strip it alternates.
        if (!fan) g_flag = !g_flag;
        // Fog + 2048 lands in bit 15 of the stored fog word: the ADC bit of a
        // packed XYZF2, so the GS draws no triangle at this vertex.
        if (area < 0.0f) screen.w = screen.w + 2048.0f;
      }
      StoreVu1Vec(m, 0, h1);
      StoreVu1Vec(m, 1, Vec4{screen.x, screen.y, 0.0f, 1.0f});
    }

    const uint32_t o1 = out + 3 + 3 * static_cast<uint32_t>(i);
    StoreVu1Vec(m, o1, Vec4{tex.x * g, tex.y * g, tex.z * g, tex.w * g});
    StoreVu1Fixed(m, o1 + 1, lit ? lit_colour : colour, 0);
    StoreVu1Fixed(m, o1 + 2, screen, 4);
    const uint32_t o2 = e + 6 + 3 * static_cast<uint32_t>(i);
    StoreVu1Vec(m, o2, Vec4{((1.0f - n.x) * 0.5f) * g, ((n.z + 1.0f) * 0.5f) * g, g, g});
    StoreVu1Fixed(m, o2 + 1, second_colour, 0);
    // Reuses the first pass's screen value with any cull mark in it, so both passes drop the same
    // triangles.
    StoreVu1Fixed(m, o2 + 2, screen, 4);
  }
}

void EmitVu1ModelVertices(ModelRun& run, int32_t count, uint32_t vertices, uint32_t out, uint32_t first_tag,
                          uint32_t second_tag, bool fan, int32_t parity) {
  if (run.variant == 0 || run.variant == 2) {
    EmitOnePass(run, count, vertices, out, first_tag);
  } else {
    EmitTwoPass(run, count, vertices, out, first_tag, second_tag, fan, parity);
  }
}

// Clips the triangle at `vertices` (three 4-quadword vertices) with clip
// positions `clip` against the view volume. Returns the vertex count of the
// result (0 when the triangle is gone) and its address in `*result`.
int ClipVu1ModelTriangle(ModelRun& run, uint32_t vertices, const Vec4 clip[3], uint32_t* result) {
  Vu1Memory& m = run.m;
  const Mat4 m4 = LoadVu1Matrix(m, run.tops + 4);
  for (int j = 0; j < 3; ++j) {
    const uint32_t v = vertices + 4 * static_cast<uint32_t>(j);
    Vu1ClipVertex c;
    c.q[0] = LoadVu1IntVec(m, v + 0, k1Over4096);
    c.q[1] = LoadVu1IntVec(m, v + 1);
    for (int k = 0; k < 4; ++k) c.q[2][k] = BitsToFloat(Vu1Word(m, v + 2, k));  // as stored
    c.q[3] = LoadVu1IntVec(m, v + 3, k1Over4096);
    c.q[4] = clip[j];
    StoreVu1Quadwords5(m, kVu1ClipBufferA + 5 * static_cast<uint32_t>(j), c);
  }
  Vu1ClipRule rule;
  rule.inside = Vu1ClipInside::kStrictlyBelow;
  // The bias moves each cut point slightly further towards the outside vertex.
  if (run.variant == 1) rule.factor_bias = 0.001f;
  uint32_t buffer = kVu1ClipBufferA;
  const int n = ClipVu1Triangle(m, m4, rule, &buffer);
  if (n < 3) return 0;

  // Back to the vertex format, in the buffer the polygon is not in.
  Vu1ClipVertex polygon[kVu1MaxClipVertices];
  // The whole polygon is read before anything is written, because a long one can reach into the
  // target buffer.
  for (int k = 0; k < n; ++k) polygon[k] = LoadVu1Quadwords5(m, buffer + 5 * static_cast<uint32_t>(k));
  const uint32_t target = buffer == kVu1ClipBufferA ? kVu1ClipBufferB : kVu1ClipBufferA;
  for (int k = 0; k < n; ++k) {
    const uint32_t o = target + 4 * static_cast<uint32_t>(k);
    // Undoes the scales applied on loading, so the emit functions can read the polygon like strip
    // vertices from the input buffer.
    StoreVu1Fixed(m, o, polygon[k].q[0], 12);
    StoreVu1Fixed(m, o + 1, polygon[k].q[1], 0);
    StoreVu1Vec(m, o + 2, polygon[k].q[2]);
    StoreVu1Fixed(m, o + 3, polygon[k].q[3], 12);
  }
  *result = target;
  return n;
}

void WriteEmptyTag(Vu1Memory& m, uint32_t address) {
  // The low 15 bits are 0 and bit 15 is set, so the kick sends this one quadword and stops.
  Vu1Word(m, address, 0) = 0xFFFF8000u;
  Vu1Word(m, address, 1) = 0;
  Vu1Word(m, address, 2) = 0;
  Vu1Word(m, address, 3) = 0;
}

}  // namespace

void RunVu1ModelProgram(Vu1Memory& m, int variant, GifByteList& gif) {
  const uint32_t tops = m.tops;
  ModelRun run{m,
               variant,
               tops,
               Vu1Word(m, tops + 23, 1) & 0xFFFF,
               VuLoadFloat(Vu1Word(m, tops + 30, 0)),
               VuLoadFloat(Vu1Word(m, tops + 30, 1))};
  const int32_t n = Vu1Half(m, tops + 23, 0);

  if (Vu1Half(m, tops + 29, 1) == 0) {
    // Picks the buffer the loop below would use for the last triangle: n = 4 makes n - 3 odd and
    // gives tops + 230.
    const uint32_t out = ((n - 3) & 1) ? tops + 230 : tops + 126;
    EmitVu1ModelVertices(run, n, tops + 32, out, tops + 22, tops + 25, false, n - 3);
    KickVu1Packets(m, out, gif);
    return;
  }

  const int32_t strip = Vu1TriangleLoopCount(n, tops);
  for (int32_t i = 0; i <= strip - 3; ++i) {
    const uint32_t out = (i & 1) ? tops + 230 : tops + 126;
    const uint32_t vertices = tops + 32 + 4 * static_cast<uint32_t>(i);
    const Mat4 m4 = LoadVu1Matrix(m, tops + 4);
    Vec4 clip[3];
    bool near = false;
    for (int j = 0; j < 3; ++j) {
      clip[j] = TransformByVu1Matrix(m4, LoadVu1Vec(m, vertices + 4 * static_cast<uint32_t>(j) + 2));
      // A triangle whose w values are all above 8192 skips the outcodes and is sent whole, even
      // when it lies off to the side.
      if (clip[j].w <= 8192.0f) near = true;
    }
    bool emit_whole = !near;
    if (near) {
      const uint32_t c0 = Vu1Outcode(clip[0]), c1 = Vu1Outcode(clip[1]), c2 = Vu1Outcode(clip[2]);
      // Codes 1, 1 and 5 share bit 0, so all three corners are beyond one plane and the triangle
      // is dropped. Codes 1, 2 and 0 share no bit and go to the clipper.
      if ((c0 | c1 | c2) == 0) {
        emit_whole = true;
      } else if ((c0 & c1 & c2) != 0) {
        // The kick below is unconditional, and without this tag it could send the packet an
        // earlier triangle left in the buffer.
        WriteEmptyTag(m, out);
      } else {
        uint32_t polygon = 0;
        const int count = ClipVu1ModelTriangle(run, vertices, clip, &polygon);
        if (count < 3) {
          WriteEmptyTag(m, out);
        } else {
          EmitVu1ModelVertices(run, count, polygon, out, tops + 21, tops + 31, true, i);
        }
      }
    }
    if (emit_whole) EmitVu1ModelVertices(run, 3, vertices, out, tops + 22, tops + 25, false, i);
    KickVu1Packets(m, out, gif);
  }
}

}  // namespace tavo::render::gs
