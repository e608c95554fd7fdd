/*
 * Holds the memory access, arithmetic, packet output and clipping that the VU1 programs share.
 * Programs load quadwords as float vectors, transform them, store them as floats or fixed point,
 * and hand the finished packets to KickVu1Packets, which copies them into the GIF list. The
 * clipper works on five-quadword vertices and passes the polygon between two buffers in the same
 * VU1 memory, so it overwrites whatever was there.
 */
#include "vu1_memory.h"

#include <cmath>

#include "session_log.h"

namespace tavo::render::gs {

Vec4 LoadVu1Vec(const Vu1Memory& m, uint32_t quadword) {
  Vec4 v;
  for (int c = 0; c < 4; ++c) v[c] = VuLoadFloat(Vu1Word(m, quadword, c));
  return v;
}

Vec4 LoadVu1IntVec(const Vu1Memory& m, uint32_t quadword, float scale) {
  Vec4 v;
  for (int c = 0; c < 4; ++c) v[c] = static_cast<float>(Vu1Int(m, quadword, c)) * scale;
  return v;
}

void StoreVu1Vec(Vu1Memory& m, uint32_t quadword, const Vec4& v) {
  for (int c = 0; c < 4; ++c) Vu1Word(m, quadword, c) = FloatToBits(v[c]);
}

void CopyVu1Quadword(Vu1Memory& m, uint32_t destination, uint32_t source) {
  uint32_t tmp[4];
  for (int c = 0; c < 4; ++c) tmp[c] = Vu1Word(m, source, c);
  for (int c = 0; c < 4; ++c) Vu1Word(m, destination, c) = tmp[c];
}

float VuReciprocal(float x) {
  // A zero of either sign gives the largest VU value with that sign instead of infinity.
  if (x == 0.0f) return std::signbit(x) ? -kVuMaxFloat : kVuMaxFloat;
  return 1.0f / x;
}

float VuDivide(float a, float b) {
  // 0 / 0 also lands here and gives a signed maximum rather than NaN.
  if (b == 0.0f) return (std::signbit(a) != std::signbit(b)) ? -kVuMaxFloat : kVuMaxFloat;
  return a / b;
}

Mat4 LoadVu1Matrix(const Vu1Memory& m, uint32_t quadword) {
  Mat4 r;
  for (int k = 0; k < 4; ++k) r.col[k] = LoadVu1Vec(m, quadword + static_cast<uint32_t>(k));
  return r;
}

Vec4 TransformByVu1Matrix(const Mat4& a, const Vec4& v) {
  Vec4 r;
  for (int c = 0; c < 4; ++c) {
    // The terms are added strictly in the order x, y, z, w. Each step rounds, so another order can
    // change the last bits of the result.
    float s = a.col[0][c] * v.x;
    s = s + a.col[1][c] * v.y;
    s = s + a.col[2][c] * v.z;
    s = s + a.col[3][c] * v.w;
    r[c] = s;
  }
  return r;
}

uint32_t VuFloatToFixed(float value, int fraction_bits) {
  // The cast drops the fraction, so 1.75 with 4 fraction bits becomes 28 and -0.3 with none
  // becomes 0. The range checks come first because casting NaN or an out-of-range double to
  // int32_t is undefined.
  const double d = static_cast<double>(value) * static_cast<double>(1u << fraction_bits);
  if (std::isnan(d)) return 0x80000000u;
  if (d >= 2147483647.0) return 0x7FFFFFFFu;
  if (d <= -2147483648.0) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(d));
}

void StoreVu1Fixed(Vu1Memory& m, uint32_t quadword, const Vec4& v, int fraction_bits) {
  for (int c = 0; c < 4; ++c) Vu1Word(m, quadword, c) = VuFloatToFixed(v[c], fraction_bits);
}

uint32_t GifTagDataQuadwords(uint64_t tag_low) {
  const uint32_t nloop = static_cast<uint32_t>(tag_low & 0x7FFF);
  const uint32_t flg = static_cast<uint32_t>((tag_low >> 58) & 3);
  uint32_t nreg = static_cast<uint32_t>((tag_low >> 60) & 0xF);
  if (nreg == 0) nreg = 16;
  // Format 0 takes one quadword per register, format 1 packs two registers into each, rounded up.
  // With nloop 3 and nreg 3 that is 9 against 5 quadwords.
  switch (flg) {
    case 0: return nloop * nreg;
    case 1: return (nloop * nreg + 1) / 2;
    default: return nloop;
  }
}

void KickVu1Packets(const Vu1Memory& m, uint32_t quadword, GifByteList& gif) {
  uint32_t q = quadword & kVu1QuadwordMask;
  // One kick sends at most the memory once over: anything longer comes from a
  // malformed header and would only repeat the memory.
  uint32_t budget = kVu1Quadwords;
  // The tag limit ends a walk over empty tags that never set bit 15, which the budget alone would
  // let run for a long time.
  for (int tags = 0; tags < 64 && budget > 0; ++tags) {
    const uint64_t low = static_cast<uint64_t>(Vu1Word(m, q, 0)) | (static_cast<uint64_t>(Vu1Word(m, q, 1)) << 32);
    const uint32_t data = GifTagDataQuadwords(low);
    uint32_t send = data + 1;
    if (send > budget) {
      LogOnce("vu1:kick-size", platform::kLogWarn, "renderer",
              "VU1 GIF packet at quadword %u runs past the %u quadwords of VU1 memory; cut there", q,
              kVu1Quadwords);
      send = budget;
    }
    const std::size_t old = gif.size();
    gif.resize(old + static_cast<std::size_t>(send) * 16);
    uint8_t* out = gif.data() + old;
    for (uint32_t i = 0; i < send; ++i) {
      std::memcpy(out + static_cast<std::size_t>(i) * 16, &m.words[((q + i) & kVu1QuadwordMask) * 4], 16);
    }
    budget -= send;
    q = (q + data + 1) & kVu1QuadwordMask;
    // Bit 15 marks the last packet of the kick; it is tested after the copy, so that packet is
    // sent too.
    if (low & 0x8000) return;
  }
}

int32_t Vu1TriangleLoopCount(int32_t count, uint32_t tops) {
  // Only the upper end is limited. Counts below 3, negative ones included, pass through, and the
  // caller's loop has to cope with them.
  if (count <= kVu1MaxVertices) return count;
  LogOnce("vu1:vertex-count", platform::kLogWarn, "renderer",
          "VU1 buffer at quadword %u claims %d vertices; only the %d that fit in VU1 memory are drawn", tops, count,
          kVu1MaxVertices);
  return kVu1MaxVertices;
}

Vu1ClipVertex LoadVu1Quadwords5(const Vu1Memory& m, uint32_t quadword) {
  Vu1ClipVertex v;
  for (uint32_t k = 0; k < 5; ++k) v.q[k] = LoadVu1Vec(m, quadword + k);
  return v;
}

void StoreVu1Quadwords5(Vu1Memory& m, uint32_t quadword, const Vu1ClipVertex& v) {
  for (uint32_t k = 0; k < 5; ++k) StoreVu1Vec(m, quadword + k, v.q[k]);
}

uint32_t Vu1Outcode(const Vec4& p) {
  // Comparing against |w| gives a code for negative w as well: x = 5, w = -4 sets bit 0. A
  // coordinate equal to |w| counts as inside.
  const float w = p.w < 0.0f ? -p.w : p.w;
  uint32_t code = 0;
  if (p.x > w) code |= 1;
  if (p.x < -w) code |= 2;
  if (p.y > w) code |= 4;
  if (p.y < -w) code |= 8;
  if (p.z > w) code |= 16;
  if (p.z < -w) code |= 32;
  return code;
}

bool Vu1ClipInsidePlane(Vu1ClipInside rule, const Vec4& p, int axis, float sign) {
  if (rule == Vu1ClipInside::kStrictlyBelow) return sign * p[axis] < p.w;
  // The + 0 turns a -0 coordinate into +0 before the sign is applied.
  return std::signbit((p[axis] + 0.0f) * sign - p.w);
}

// Cuts the polygon against +x, -x, +y, -y, +z and -z in turn. The caller must have stored the
// triangle in buffer A. *buffer is set only when at least three vertices remain.
int ClipVu1Triangle(Vu1Memory& m, const Mat4& m4, const Vu1ClipRule& rule, uint32_t* buffer) {
  Vu1ClipVertex in[kVu1MaxClipVertices];
  int n = 3;
  uint32_t current = kVu1ClipBufferA;
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane / 2;
    const float sign = (plane & 1) ? -1.0f : 1.0f;
    // Everything read back from the buffer goes through the load rule; the
    // whole polygon is read before the other buffer is written because a
    // nine-vertex polygon in the first buffer reaches into the second.
    for (int k = 0; k < n; ++k) in[k] = LoadVu1Quadwords5(m, current + 5 * static_cast<uint32_t>(k));
    const uint32_t target = current == kVu1ClipBufferA ? kVu1ClipBufferB : kVu1ClipBufferA;
    auto inside = [&](const Vu1ClipVertex& v) { return Vu1ClipInsidePlane(rule.inside, v.q[4], axis, sign); };
    auto distance = [&](const Vu1ClipVertex& v) { return v.q[4][axis] - sign * v.q[4].w; };
    Vu1ClipVertex out[kVu1MaxClipVertices];
    int count = 0;
    for (int k = 0; k < n; ++k) {
      const Vu1ClipVertex& prev = in[(k + n - 1) % n];
      const Vu1ClipVertex& cur = in[k];
      const bool prev_in = inside(prev);
      const bool cur_in = inside(cur);
      // Each step emits the previous vertex and then the cut on the edge to the current one, which
      // keeps the cyclic order but starts the output at the last input vertex.
      if (prev_in && count < kVu1MaxClipVertices) out[count++] = prev;
      if (prev_in != cur_in && count < kVu1MaxClipVertices) {
        // Interpolating from the inside vertex, whichever way the edge is walked, gives two
        // triangles that share the edge the same cut point.
        const Vu1ClipVertex& vin = prev_in ? prev : cur;
        const Vu1ClipVertex& vout = prev_in ? cur : prev;
        const float din = distance(vin);
        // For x = 0 inside and x = 3 outside, both with w = 1, din is -1 and the other distance 2,
        // so t is 1/3 and the cut lands on x = 1.
        float t = std::fabs(VuDivide(din, distance(vout) - din));
        if (rule.factor_bias != 0.0f) t = t + rule.factor_bias;
        Vu1ClipVertex r;
        for (int q = 0; q < 4; ++q) {
          for (int c = 0; c < 4; ++c) r.q[q][c] = vin.q[q][c] + (vout.q[q][c] - vin.q[q][c]) * t;
        }
        // The clip position is recomputed from the interpolated model position, so later planes
        // test the point that will be drawn.
        r.q[4] = TransformByVu1Matrix(m4, r.q[2]);
        out[count++] = r;
      }
    }
    for (int k = 0; k < count; ++k) StoreVu1Quadwords5(m, target + 5 * static_cast<uint32_t>(k), out[k]);
    current = target;
    n = count;
    if (n < 3) return 0;
  }
  *buffer = current;
  return n;
}

}  // namespace tavo::render::gs
