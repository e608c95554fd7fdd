// VU1 data memory as the VIF fills it and the host program rewrites read it,
// and the rules every rewrite shares: how floats are read from the memory, the
// reciprocal, the matrix transform, the saturating fixed-point store and the
// kick that sends GIF packets from the memory to the tick's GIF byte list.
//
// Every quadword address is taken modulo 1024, so nothing a rewrite computes
// from guest data can reach outside the memory block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavo::render::gs {

constexpr uint32_t kVu1Quadwords = 1024;
constexpr uint32_t kVu1QuadwordMask = kVu1Quadwords - 1;

// The 16 KiB of VU1 data memory followed by the two integer registers the
// programs read: TOPS (the buffer the program works on) and ITOP.
struct Vu1Memory {
  uint32_t words[kVu1Quadwords * 4];
  uint32_t tops;
  uint32_t itop;
};
static_assert(sizeof(Vu1Memory) == 16384 + 8);

using GifByteList = std::vector<uint8_t>;

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

// Columns 0-3 of a matrix as stored in VU memory (quadword k is column k).
struct Mat4 {
  Vec4 col[4];
};

constexpr float kVuMaxFloat = 3.4028235e38f;

inline float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t FloatToBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// A word whose exponent is 255 (infinity or NaN) reads as the largest float
// with its sign; every other word is used as it is.
inline float VuLoadFloat(uint32_t bits) {
  if ((bits & 0x7F800000u) == 0x7F800000u) bits = (bits & 0x80000000u) | 0x7F7FFFFFu;
  return BitsToFloat(bits);
}

inline uint32_t& Vu1Word(Vu1Memory& m, uint32_t quadword, int component) {
  return m.words[(quadword & kVu1QuadwordMask) * 4 + static_cast<uint32_t>(component)];
}
inline uint32_t Vu1Word(const Vu1Memory& m, uint32_t quadword, int component) {
  return m.words[(quadword & kVu1QuadwordMask) * 4 + static_cast<uint32_t>(component)];
}
inline int32_t Vu1Int(const Vu1Memory& m, uint32_t quadword, int component) {
  return static_cast<int32_t>(Vu1Word(m, quadword, component));
}
// The low 16 bits of a word, signed (vertex counts, flags read as halfwords).
inline int16_t Vu1Half(const Vu1Memory& m, uint32_t quadword, int component) {
  return static_cast<int16_t>(Vu1Word(m, quadword, component) & 0xFFFFu);
}

// Float components with the load rule.
Vec4 LoadVu1Vec(const Vu1Memory& m, uint32_t quadword);
// Signed integer components converted to float, then scaled (1, 1/16, 1/128,
// 1/4096: exact powers of two).
Vec4 LoadVu1IntVec(const Vu1Memory& m, uint32_t quadword, float scale = 1.0f);
void StoreVu1Vec(Vu1Memory& m, uint32_t quadword, const Vec4& v);
void CopyVu1Quadword(Vu1Memory& m, uint32_t destination, uint32_t source);

// 1/x; a zero gives the largest float with the zero's sign.
float VuReciprocal(float x);
// a/b with the same rule for a zero divisor (the sign is that of the
// quotient a zero of b's sign would give).
float VuDivide(float a, float b);

Mat4 LoadVu1Matrix(const Vu1Memory& m, uint32_t quadword);
// ((col0 v.x + col1 v.y) + col2 v.z) + col3 v.w, in that order of additions.
Vec4 TransformByVu1Matrix(const Mat4& matrix, const Vec4& v);

// One float as a signed 32-bit integer with `fraction_bits` fraction bits:
// scaled in double precision, saturating, NaN giving 0x80000000.
uint32_t VuFloatToFixed(float value, int fraction_bits);
void StoreVu1Fixed(Vu1Memory& m, uint32_t quadword, const Vec4& v, int fraction_bits);

// XGKICK: appends the GIF packets starting at `quadword` to `gif`, wrapping
// from quadword 1023 to 0; stops after a tag with EOP, after 64 tags, or
// once 1024 quadwords have been sent (more would only repeat the memory).
void KickVu1Packets(const Vu1Memory& m, uint32_t quadword, GifByteList& gif);

// The vertex count (TOPS + 23) as the model and grid programs' triangle by
// triangle loops take it: their vertices lie from TOPS + 32 in records of 4
// quadwords, and each triangle kicks a packet of up to the whole memory, so a
// count beyond the records that fit in the memory once (a malformed header)
// is cut there (LogOnce "vu1:vertex-count"); uncut, 32767 sent half a gigabyte.
// The single-packet paths take the count as it is.
constexpr int32_t kVu1MaxVertices = static_cast<int32_t>((kVu1Quadwords - 32) / 4);
int32_t Vu1TriangleLoopCount(int32_t count, uint32_t tops);

// Quadwords of data behind a GIF tag whose low 64 bits are given.
uint32_t GifTagDataQuadwords(uint64_t tag_low);

// The triangle clipper of the model and height-grid programs. Its vertex is
// five quadwords: the four vertex quadwords as floats and the clip position.
struct Vu1ClipVertex {
  Vec4 q[5];
};

// The clipper's two polygon buffers (absolute quadword addresses); a triangle
// cut by all six planes has at most nine vertices.
constexpr uint32_t kVu1ClipBufferA = 32;
constexpr uint32_t kVu1ClipBufferB = 72;
constexpr int kVu1MaxClipVertices = 9;

// Five quadwords read with the load rule, or written bit for bit.
Vu1ClipVertex LoadVu1Quadwords5(const Vu1Memory& m, uint32_t quadword);
void StoreVu1Quadwords5(Vu1Memory& m, uint32_t quadword, const Vu1ClipVertex& v);

// Outcode of a clip position against |w|: bit 0 x > |w|, bit 1 x < -|w|,
// bit 2 y > |w|, bit 3 y < -|w|, bit 4 z > |w|, bit 5 z < -|w|.
uint32_t Vu1Outcode(const Vec4& p);

// How the two programs decide that a vertex is inside a plane (sign x
// coordinate against w), and what the model's variant 1 adds to every
// intersection factor.
enum class Vu1ClipInside {
  kStrictlyBelow,  // sign x coordinate < w
  kSignBit,        // ((coordinate + 0) x sign) - w is negative or -0
};
struct Vu1ClipRule {
  Vu1ClipInside inside = Vu1ClipInside::kStrictlyBelow;
  float factor_bias = 0.0f;
};

// Whether clip position `p` is inside the plane of `axis` (0-2) and `sign`
// (+1 or -1) by the rule.
bool Vu1ClipInsidePlane(Vu1ClipInside rule, const Vec4& p, int axis, float sign);

// Clips the triangle of three clip vertices stored at kVu1ClipBufferA against
// the planes x, -x, y, -y, z, -z, alternating between the two buffers. An
// intersection interpolates the first four quadwords from the inside vertex
// toward the outside one and gets the clip position M4 x the new position.
// Returns the vertex count of the result (0 when fewer than 3 are left after
// a plane) and, in `*buffer`, the buffer that holds it.
int ClipVu1Triangle(Vu1Memory& m, const Mat4& m4, const Vu1ClipRule& rule, uint32_t* buffer);

// Word 0 of a tag that sends `count` vertices with EOP: (count | 0x8000)
// sign-extended from 16 bits.
inline uint32_t EopTagWord(int32_t count) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>((count | 0x8000) & 0xFFFF)));
}

}  // namespace tavo::render::gs
