// GsState: construction, the GIF packet parser, register writes, marks,
// and the per-vertex path: an XYZ write, its kick, and a primitive added to
// the open draw (draw records themselves are made in gs_draw.cpp).
//
// The per-vertex path runs for every vertex of every list, so
// ProcessGifPackets is flattened: the XYZ write, the vertex queue and the
// vertex append compile into its PACKED and REGLIST loops. The calls it
// keeps are the rarer ones: other register writes, marks and logging
// (marked noinline here), new draws and transfers (in other files).
#include "gs_state.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "session_log.h"

namespace tavo::render::gs {
namespace {

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline bool IsXyzRegister(uint32_t address) {
  return address == kRegXyzf2 || address == kRegXyz2 || address == kRegXyzf3 || address == kRegXyz3;
}

inline float FloatBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }

// X and Y of a PACKED XYZ descriptor, placed as the register holds them.
inline uint64_t PackedXy(uint64_t lo) { return (lo & 0xFFFF) | ((lo >> 32) & 0xFFFF) << 16; }
inline uint64_t PackedXyzf(uint64_t lo, uint64_t hi) {
  return PackedXy(lo) | ((hi >> 4) & 0xFFFFFF) << 32 | ((hi >> 36) & 0xFF) << 56;
}
inline uint64_t PackedXyz(uint64_t lo, uint64_t hi) { return PackedXy(lo) | (hi & 0xFFFFFFFFull) << 32; }

// The current vertex's R, G, B, A (bytes 0-3 of `rgba`) and its S, T (bits
// 0-31 and 32-63 of `st`), each with one store, so that CopyFreshVertex can
// load each group with one load that the store buffer forwards.
void StoreColour(VertexRecord& v, uint64_t rgba) {
  static_assert(offsetof(VertexRecord, g) == offsetof(VertexRecord, r) + 1 &&
                offsetof(VertexRecord, b) == offsetof(VertexRecord, r) + 2 &&
                offsetof(VertexRecord, a) == offsetof(VertexRecord, r) + 3);
  static_assert(std::endian::native == std::endian::little);
  const uint32_t bytes = static_cast<uint32_t>(rgba);
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + offsetof(VertexRecord, r), &bytes, 4);
}

void StoreSt(VertexRecord& v, uint64_t st) {
  static_assert(offsetof(VertexRecord, t) == offsetof(VertexRecord, s) + 4);
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + offsetof(VertexRecord, s), &st, 8);
}

// Copies the current vertex at its kick. The register writes of this vertex
// stored its fields moments before, a few bytes at a time; a plain copy
// loads the record 16 bytes at a time, each load spanning several of those
// stores, which the store buffer cannot forward: every kick would wait for
// them to reach the cache. This copy loads each field (or colour, or S and
// T) as it was stored, and stores the record in the three pieces, 16, 16 and
// 8 bytes, in which every later copy of it loads it.
void CopyFreshVertex(const VertexRecord& from, VertexRecord& to) {
  static_assert(sizeof(VertexRecord) == 40 && offsetof(VertexRecord, y) == 4 && offsetof(VertexRecord, z) == 8 &&
                offsetof(VertexRecord, r) == 12 && offsetof(VertexRecord, s) == 16 &&
                offsetof(VertexRecord, q) == 24 && offsetof(VertexRecord, u) == 28 &&
                offsetof(VertexRecord, v) == 32 && offsetof(VertexRecord, f) == 36);
  uint32_t rgba;
  std::memcpy(&rgba, &from.r, 4);
  uint64_t st;
  std::memcpy(&st, &from.s, 8);
  const auto word = [](float f) { return static_cast<int>(std::bit_cast<uint32_t>(f)); };
  const __m128i first = _mm_setr_epi32(word(from.x), word(from.y), static_cast<int>(from.z), static_cast<int>(rgba));
  const __m128i second = _mm_set_epi64x(
      static_cast<long long>(std::bit_cast<uint32_t>(from.q) | uint64_t{std::bit_cast<uint32_t>(from.u)} << 32),
      static_cast<long long>(st));
  const uint64_t third = std::bit_cast<uint32_t>(from.v) | uint64_t{from.f} << 32;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&to);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), second);
  std::memcpy(bytes + 32, &third, 8);
}

// A vertex record as the three pieces, 16, 16 and 8 bytes, in which every
// copy of it moves: x, y, z and colour; s, t, q and u; v and fog (the unused
// bytes zero).
struct VertexPieces {
  __m128i first;
  __m128i second;
  __m128i third;  // low 8 bytes
};

inline VertexPieces LoadPieces(const VertexRecord& v) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&v);
  VertexPieces p;
  p.first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  p.second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  p.third = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 32));
  return p;
}

inline void StorePieces(const VertexPieces& p, VertexRecord& to) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&to);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), p.first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16), p.second);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 32), p.third);
}

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }


// PACKED descriptors that set only the current vertex (RGBAQ, ST, UV, FOG),
// set its position and kick it (XYZF2, XYZ2, XYZF3, XYZ3), or do nothing
// (NOP): a run of them leaves every draw-state register alone.
inline bool IsVertexDescriptor(uint8_t d) {
  return d == 0x1 || d == 0x2 || d == 0x3 || d == 0x4 || d == 0x5 || d == 0xA || d == 0xC || d == 0xD || d == 0xF;
}

// Stores a primitive's vertices at `out`; a flat one takes the colour of its
// last vertex throughout. Returns the end of what it stored.
inline VertexRecord* StorePrimitive(VertexRecord* out, bool flat, const VertexPieces& a) {
  (void)flat;  // one vertex: its own colour
  StorePieces(a, out[0]);
  return out + 1;
}

inline VertexRecord* StorePrimitive(VertexRecord* out, bool flat, const VertexPieces& a, const VertexPieces& b) {
  StorePieces(a, out[0]);
  StorePieces(b, out[1]);
  if (flat) {
    const uint32_t colour = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(b.first, 3)));
    std::memcpy(&out[0].r, &colour, 4);
  }
  return out + 2;
}

inline VertexRecord* StorePrimitive(VertexRecord* out, bool flat, const VertexPieces& a, const VertexPieces& b,
                                    const VertexPieces& c) {
  StorePieces(a, out[0]);
  StorePieces(b, out[1]);
  StorePieces(c, out[2]);
  if (flat) {
    const uint32_t colour = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(c.first, 3)));
    std::memcpy(&out[0].r, &colour, 4);
    std::memcpy(&out[1].r, &colour, 4);
  }
  return out + 3;
}

}  // namespace

GsState::GsState() { regs_[kRegPrmodecont] = 1; }

// As EmitPrimitive decides per primitive: while this holds, every primitive
// of PRIM types 0-5 extends the open draw, and nothing a vertex descriptor
// does changes it.
bool GsState::CanExtendOpenDraw() const {
  if (!drawing_enabled_ || state_changed_ || draws_.draws.empty() || replay_.recording) return false;
  if ((regs_[kRegPrim] & 7) > 5) return false;
  const DrawRecord& last = draws_.draws.back();
  return !last.tme || last.gpu_texture_base != -1 || last.kind == kDrawTriangles;
}

namespace {

// The state a PACKED run keeps in locals: the current vertex's fields, the
// PACKED Q, the vertex queue (slots and count, as KickVertex keeps them) and
// the fan centre.
struct RunState {
  float x, y, q, u, v;
  uint32_t z, rgba;
  uint64_t st;
  uint8_t f;
  float packed_q;
  VertexPieces slot0, slot1, slot2, fan;
  int32_t count, fan_valid;
};

// Descriptor sequences the run has unrolled: ST RGBAQ XYZ, RGBAQ XYZ and UV
// RGBAQ XYZ (XYZ any of XYZF2, XYZ2, XYZF3, XYZ3); any other goes through a
// switch per descriptor.
enum RunPattern { kPatternAny, kPatternStRgbaqXyz, kPatternRgbaqXyz, kPatternUvRgbaqXyz };

inline bool IsXyzDescriptor(uint8_t d) { return d == 0x4 || d == 0x5 || d == 0xC || d == 0xD; }

RunPattern PatternOf(const uint8_t* d, uint32_t nreg) {
  if (nreg == 3 && d[0] == 0x2 && d[1] == 0x1 && IsXyzDescriptor(d[2])) return kPatternStRgbaqXyz;
  if (nreg == 2 && d[0] == 0x1 && IsXyzDescriptor(d[1])) return kPatternRgbaqXyz;
  if (nreg == 3 && d[0] == 0x3 && d[1] == 0x1 && IsXyzDescriptor(d[2])) return kPatternUvRgbaqXyz;
  return kPatternAny;
}

template <uint32_t kType>
class Run {
 public:
  Run(const RunState& s, int32_t ofx, int32_t ofy, bool flat, uint64_t* regs)
      : t_(s), ofx_(ofx), ofy_(ofy), flat_(flat), regs_(regs) {}
  const RunState& state() const { return t_; }

  // `loops` whole iterations of the descriptors from `data`, primitives
  // stored from `w` on; returns the end of what it stored.
  // Any descriptors, each through a switch.
  VertexRecord* Loops(const uint8_t* data, uint64_t loops, const uint8_t* descriptors, uint32_t nreg,
                      VertexRecord* w) {
    for (uint64_t l = 0; l < loops; ++l) {
      for (uint32_t r = 0; r < nreg; ++r, data += 16) {
        if (IsXyzDescriptor(descriptors[r]))
          w = Apply(descriptors[r], data, w);
        else
          Apply(descriptors[r], data);
      }
    }
    return w;
  }

  // An unrolled sequence, ending in the XYZ descriptor `xyz` (with fog when
  // `kFog`), the vertex built in vector registers. The fields are those of
  // Apply: X and Y the integers less XYOFFSET times 1/16 (exact, as the
  // division), Z and fog the bits the descriptor holds, the colour the low
  // byte of each word; S, T and Q from ST (whose Q the colour takes), U and
  // V from UV, and whatever the sequence does not set as it was.
  template <RunPattern kPattern, bool kFog>
  VertexRecord* VectorLoops(const uint8_t* data, uint64_t loops, uint8_t xyz, VertexRecord* w) {
    static_assert(kPattern != kPatternAny);
    constexpr int kColour = kPattern == kPatternRgbaqXyz ? 0 : 16;
    constexpr int kStride = kColour + 32;
    const __m128i lanes01 = _mm_setr_epi32(-1, -1, 0, 0);
    const __m128i lanes012 = _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i lane0 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, -1, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, -1, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, -1);
    const __m128i offsets = _mm_setr_epi32(ofx_, ofy_, 0, 0);
    const __m128 sixteenth = _mm_set1_ps(1.0f / 16.0f);

    VertexPieces current = Pieces();
    // Every iteration sets Q from the PACKED Q, which only ST changes.
    current.second = _mm_or_si128(_mm_andnot_si128(lane2, current.second),
                                  _mm_and_si128(_mm_set1_epi32(static_cast<int>(Bits(t_.packed_q))), lane2));
    const uint8_t* last_xyz[2] = {nullptr, nullptr};  // XYZF2 or XYZ2, XYZF3 or XYZ3
    const uint8_t* last_uv = nullptr;
    for (uint64_t l = 0; l < loops; ++l, data += kStride) {
      if constexpr (kPattern == kPatternStRgbaqXyz) {
        const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        current.second = _mm_or_si128(_mm_and_si128(st, lanes012), _mm_and_si128(current.second, lane3));
      } else if constexpr (kPattern == kPatternUvRgbaqXyz) {
        const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i texels = _mm_castps_si128(
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(uv, _mm_set1_epi32(0x3FFF))), sixteenth));
        current.second = _mm_or_si128(_mm_and_si128(current.second, lanes012),
                                      _mm_and_si128(_mm_shuffle_epi32(texels, _MM_SHUFFLE(0, 0, 0, 0)), lane3));
        current.third = _mm_or_si128(_mm_and_si128(current.third, lane1),
                                     _mm_and_si128(_mm_shuffle_epi32(texels, _MM_SHUFFLE(1, 1, 1, 1)), lane0));
        last_uv = data;
      }
      const __m128i colour = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + kColour)),
                                           _mm_set1_epi32(0xFF));
      const __m128i halves = _mm_packs_epi32(colour, colour);
      const __m128i rgba = _mm_packus_epi16(halves, halves);  // every word
      const uint8_t* position = data + kColour + 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
      const __m128i xy = _mm_castps_si128(_mm_mul_ps(
          _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), offsets)), sixteenth));
      __m128i z;
      if constexpr (kFog) {
        const __m128i zf = _mm_and_si128(_mm_srli_epi32(v, 4), _mm_setr_epi32(0, 0, 0xFFFFFF, 0xFF));
        z = zf;
        current.third = _mm_or_si128(_mm_and_si128(current.third, lane0),
                                     _mm_and_si128(_mm_shuffle_epi32(zf, _MM_SHUFFLE(3, 3, 3, 3)), lane1));
      } else {
        z = v;
      }
      current.first = _mm_or_si128(_mm_or_si128(_mm_and_si128(xy, lanes01), _mm_and_si128(z, lane2)),
                                   _mm_and_si128(rgba, lane3));
      // ADC (bit 47) makes XYZF2 or XYZ2 the non-drawing XYZF3 or XYZ3.
      const bool third = ((xyz & 8) | (position[13] & 0x80)) != 0;
      last_xyz[third] = position;
      w = Kick(current, !third, w);
    }
    if (loops == 0) return w;
    SetFromPieces(current);
    if constexpr (kPattern == kPatternStRgbaqXyz) t_.packed_q = t_.q;
    if (last_uv) regs_[kRegUv] = (Load64(last_uv) & 0x3FFF) | ((Load64(last_uv) >> 32) & 0x3FFF) << 16;
    for (uint32_t third = 0; third < 2; ++third) {
      if (!last_xyz[third]) continue;
      const uint64_t lo = Load64(last_xyz[third]);
      const uint64_t hi = Load64(last_xyz[third] + 8);
      regs_[(xyz & 7u) | third * 8] = kFog ? PackedXyzf(lo, hi) : PackedXyz(lo, hi);
    }
    return w;
  }

 private:
  // RGBAQ, ST, UV, FOG or NOP: as ApplyPackedDescriptor.
  void Apply(uint8_t descriptor, const uint8_t* data) {
    const uint64_t lo = Load64(data);
    const uint64_t hi = Load64(data + 8);
    switch (descriptor) {
      case 0x1:
        t_.rgba = static_cast<uint32_t>((lo & 0xFF) | (lo >> 24 & 0xFF00) | (hi & 0xFF) << 16 | (hi >> 8 & 0xFF000000));
        t_.q = t_.packed_q;
        break;
      case 0x2:
        t_.st = lo;
        t_.packed_q = FloatBits(hi);
        break;
      case 0x3: {
        const uint64_t value = (lo & 0x3FFF) | ((lo >> 32) & 0x3FFF) << 16;
        t_.u = static_cast<float>(value & 0x3FFF) / 16.0f;
        t_.v = static_cast<float>((value >> 16) & 0x3FFF) / 16.0f;
        regs_[kRegUv] = value;
        break;
      }
      case 0xA: {
        const uint64_t value = ((hi >> 36) & 0xFF) << 56;
        t_.f = static_cast<uint8_t>(value >> 56);
        regs_[kRegFog] = value;
        break;
      }
      default:  // NOP
        break;
    }
  }

  // An XYZ descriptor: as WriteXyz, then the kick of KickVertex.
  VertexRecord* Apply(uint8_t descriptor, const uint8_t* data, VertexRecord* w) {
    const uint64_t lo = Load64(data);
    const uint64_t hi = Load64(data + 8);
    const uint32_t address = descriptor | static_cast<uint32_t>((hi >> 44) & 8);
    const uint64_t value = address & 1 ? PackedXyz(lo, hi) : PackedXyzf(lo, hi);
    t_.x = static_cast<float>(static_cast<int32_t>(value & 0xFFFF) - ofx_) / 16.0f;
    t_.y = static_cast<float>(static_cast<int32_t>((value >> 16) & 0xFFFF) - ofy_) / 16.0f;
    if ((address & 1) == 0) {
      t_.z = static_cast<uint32_t>((value >> 32) & 0xFFFFFF);
      t_.f = static_cast<uint8_t>(value >> 56);
    } else {
      t_.z = static_cast<uint32_t>(value >> 32);
    }
    regs_[address] = value;
    return Kick(Pieces(), (address & 8) == 0, w);
  }

  VertexRecord* Kick(const VertexPieces& current, bool drawing, VertexRecord* w) {
    RunState& s = t_;
    if constexpr (kType == 0) {
      if (drawing) w = StorePrimitive(w, flat_, current);
    } else if constexpr (kType == 1 || kType == 2) {
      if (s.count == 0) {
        s.slot0 = current;
        s.count = 1;
      } else {
        s.slot1 = current;
        if (drawing) w = StorePrimitive(w, flat_, s.slot0, s.slot1);
        if constexpr (kType == 1) {
          s.count = 0;
        } else {
          s.slot0 = s.slot1;
          s.count = 1;
        }
      }
    } else if constexpr (kType == 3 || kType == 4) {
      if (s.count == 0) {
        s.slot0 = current;
        s.count = 1;
      } else if (s.count == 1) {
        s.slot1 = current;
        s.count = 2;
      } else {
        s.slot2 = current;
        if (drawing) w = StorePrimitive(w, flat_, s.slot0, s.slot1, s.slot2);
        if constexpr (kType == 3) {
          s.count = 0;
        } else {
          s.slot0 = s.slot1;
          s.slot1 = s.slot2;
          s.count = 2;
        }
      }
    } else {
      if (s.count == 0 && !s.fan_valid) {
        s.fan = current;
        s.fan_valid = 1;
      } else if (s.count == 0) {
        s.slot0 = current;
        s.count = 1;
      } else {
        s.slot1 = current;
        if (drawing) w = StorePrimitive(w, flat_, s.fan, s.slot0, s.slot1);
        s.slot0 = s.slot1;
        s.count = 1;
      }
    }
    return w;
  }

  // The current vertex as its record's pieces, and back.
  VertexPieces Pieces() const {
    return VertexPieces{
        _mm_set_epi64x(static_cast<long long>(t_.z | uint64_t{t_.rgba} << 32),
                       static_cast<long long>(Bits(t_.x) | uint64_t{Bits(t_.y)} << 32)),
        _mm_set_epi64x(static_cast<long long>(Bits(t_.q) | uint64_t{Bits(t_.u)} << 32), static_cast<long long>(t_.st)),
        _mm_cvtsi64_si128(static_cast<long long>(Bits(t_.v) | uint64_t{t_.f} << 32))};
  }
  void SetFromPieces(const VertexPieces& p) {
    VertexRecord record;
    StorePieces(p, record);
    t_.x = record.x;
    t_.y = record.y;
    t_.z = record.z;
    std::memcpy(&t_.rgba, &record.r, 4);
    std::memcpy(&t_.st, &record.s, 8);
    t_.q = record.q;
    t_.u = record.u;
    t_.v = record.v;
    t_.f = record.f;
  }

  RunState t_;
  const int32_t ofx_, ofy_;
  const bool flat_;
  uint64_t* const regs_;
};

template <uint32_t kType>
VertexRecord* PackedRun(RunState& s, const uint8_t* data, uint64_t loops, const uint8_t* descriptors, uint32_t nreg,
                        int32_t ofx, int32_t ofy, bool flat, uint64_t* regs, VertexRecord* w) {
  Run<kType> run(s, ofx, ofy, flat, regs);
  const uint8_t xyz = descriptors[nreg - 1];
  const bool fog = (xyz & 1) == 0;
  switch (PatternOf(descriptors, nreg)) {
    case kPatternStRgbaqXyz:
      w = fog ? run.template VectorLoops<kPatternStRgbaqXyz, true>(data, loops, xyz, w)
              : run.template VectorLoops<kPatternStRgbaqXyz, false>(data, loops, xyz, w);
      break;
    case kPatternRgbaqXyz:
      w = fog ? run.template VectorLoops<kPatternRgbaqXyz, true>(data, loops, xyz, w)
              : run.template VectorLoops<kPatternRgbaqXyz, false>(data, loops, xyz, w);
      break;
    case kPatternUvRgbaqXyz:
      w = fog ? run.template VectorLoops<kPatternUvRgbaqXyz, true>(data, loops, xyz, w)
              : run.template VectorLoops<kPatternUvRgbaqXyz, false>(data, loops, xyz, w);
      break;
    default:
      w = run.Loops(data, loops, descriptors, nreg, w);
      break;
  }
  s = run.state();
  return w;
}

}  // namespace

// The descriptors of ApplyPackedDescriptor and the kicks of KickVertex for
// `loops` whole iterations, with the current vertex and the queues held in
// locals and the primitives stored straight into the open draw's vertices.
// Its results are those of the general path exactly (the tests compare the
// two on lists that cross its edges).
uint64_t GsState::PackedVertexRun(const uint8_t* data, uint64_t loops, const uint8_t* descriptors, uint32_t nreg) {
  if (!CanExtendOpenDraw()) return 0;
  const uint32_t type = static_cast<uint32_t>(regs_[kRegPrim] & 7);
  const uint64_t offset = regs_[kRegXyOffset1 + CurrentContext()];
  const int32_t ofx = static_cast<int32_t>(offset & 0xFFFF);
  const int32_t ofy = static_cast<int32_t>((offset >> 32) & 0xFFFF);
  DrawRecord& draw = draws_.draws.back();
  const bool flat = draw.iip == 0 || draw.kind == kDrawSprites;
  std::vector<VertexRecord>& out = draws_.vertices;

  uint32_t kicks = 0;  // per iteration; each stores at most three vertices
  for (uint32_t r = 0; r < nreg; ++r) {
    const uint8_t d = descriptors[r];
    kicks += d == 0x4 || d == 0x5 || d == 0xC || d == 0xD;
  }
  // A chunk of iterations stores its primitives (at most three vertices a
  // kick, 7.5 KiB in all) into a buffer that stays in the first-level cache,
  // then appends them to the draw's vertices with one copy. Making room in
  // the vertices first would have every record constructed before the run
  // overwrote it.
  constexpr uint64_t kChunkVertices = std::tuple_size_v<decltype(run_vertices_)>;
  static_assert(kChunkVertices >= 16 * 3);  // one iteration of 16 kicks
  const uint64_t chunk = std::max<uint64_t>(1, kChunkVertices / 3 / std::max<uint32_t>(kicks, 1));

  RunState s;
  s.x = vertex_.x;
  s.y = vertex_.y;
  s.q = vertex_.q;
  s.u = vertex_.u;
  s.v = vertex_.v;
  s.z = vertex_.z;
  std::memcpy(&s.rgba, &vertex_.r, 4);
  std::memcpy(&s.st, &vertex_.s, 8);
  s.f = vertex_.f;
  s.packed_q = packed_q_;
  s.slot0 = LoadPieces(queue_[0]);
  s.slot1 = LoadPieces(queue_[1]);
  s.slot2 = LoadPieces(queue_[2]);
  s.fan = LoadPieces(fan_centre_);
  s.count = queue_count_;
  s.fan_valid = fan_centre_valid_;

  for (uint64_t done = 0; done < loops;) {
    const uint64_t n = std::min(chunk, loops - done);
    VertexRecord* w = run_vertices_.data();
    const uint8_t* from = data + done * nreg * 16;
    switch (type) {
      case 0:
        w = PackedRun<0>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
      case 1:
        w = PackedRun<1>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
      case 2:
        w = PackedRun<2>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
      case 3:
        w = PackedRun<3>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
      case 4:
        w = PackedRun<4>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
      default:
        w = PackedRun<5>(s, from, n, descriptors, nreg, ofx, ofy, flat, regs_.data(), w);
        break;
    }
    out.insert(out.end(), run_vertices_.data(), w);
    draw.vertex_count += static_cast<uint32_t>(w - run_vertices_.data());
    done += n;
  }

  vertex_.x = s.x;
  vertex_.y = s.y;
  vertex_.z = s.z;
  std::memcpy(&vertex_.r, &s.rgba, 4);
  std::memcpy(&vertex_.s, &s.st, 8);
  vertex_.q = s.q;
  vertex_.u = s.u;
  vertex_.v = s.v;
  vertex_.f = s.f;
  packed_q_ = s.packed_q;
  StorePieces(s.slot0, queue_[0]);
  StorePieces(s.slot1, queue_[1]);
  StorePieces(s.slot2, queue_[2]);
  StorePieces(s.fan, fan_centre_);
  queue_count_ = s.count;
  fan_centre_valid_ = s.fan_valid;
  return loops;
}

[[gnu::noinline]] void GsState::LogOnce(const char* name, const char* format, uint64_t a, uint64_t b) {
  tavo::platform::LogOnce(std::string("gs:") + name, tavo::platform::kLogWarn, "renderer", format,
                          static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
}

[[gnu::flatten]] void GsState::ProcessGifPackets(const uint8_t* data, std::size_t size,
                                                 std::span<const GifSideRecord> marks) {
  ++parsed_lists_;
  if (!replay_.recording) replay_.possible = false;
  list_base_ = data;
  side_list_ = marks;
  mark_cursor_ = 0;
  struct Forget {
    GsState* self;
    ~Forget() {
      self->list_base_ = nullptr;
      self->side_list_ = {};
    }
  } forget{this};
  if (data == nullptr) size = 0;

  std::size_t p = 0;
  while (size >= p + 16) {
    ConsumeMarks(p);
    const uint64_t tag = Load64(data + p);
    const uint64_t regs = Load64(data + p + 8);
    p += 16;
    const uint32_t nloop = static_cast<uint32_t>(tag & 0x7FFF);
    const bool pre = (tag >> 46) & 1;
    const uint64_t prim = (tag >> 47) & 0x7FF;
    const uint32_t flg = static_cast<uint32_t>((tag >> 58) & 3);
    uint32_t nreg = static_cast<uint32_t>(tag >> 60);
    if (nreg == 0) nreg = 16;
    packed_q_ = 1.0f;

    if (flg == 0) {
      if (pre) WriteRegister(kRegPrim, prim);
      // NLOOP times the NREG descriptors, a quadword each; a list cut short
      // ends the parse after its last whole quadword.
      const uint64_t count = static_cast<uint64_t>(nloop) * nreg;
      const uint64_t present = std::min<uint64_t>(count, (size - p) / 16);
      const std::size_t start = p;
      uint8_t descriptors[16];
      bool vertex_only = true;
      for (uint32_t r = 0; r < nreg; ++r) {
        descriptors[r] = static_cast<uint8_t>((regs >> (4 * r)) & 0xF);
        vertex_only = vertex_only && IsVertexDescriptor(descriptors[r]);
      }
      if (vertex_only) {
        // Whole iterations through the general path until a primitive has
        // opened a draw the rest can extend, then the rest in one run.
        const uint64_t whole = present / nreg;
        for (uint64_t loop = 0; loop < whole;) {
          const uint64_t taken = PackedVertexRun(data + p, whole - loop, descriptors, nreg);
          p += taken * nreg * 16;
          loop += taken;
          if (taken != 0) break;
          for (uint32_t r = 0; r < nreg; ++r, p += 16)
            ApplyPackedDescriptor(descriptors[r], Load64(data + p), Load64(data + p + 8));
          ++loop;
        }
      }
      const uint8_t* descriptor = descriptors;
      for (const std::size_t end = start + present * 16; p != end; p += 16) {
        ApplyPackedDescriptor(*descriptor, Load64(data + p), Load64(data + p + 8));
        if (++descriptor == descriptors + nreg) descriptor = descriptors;
      }
      if (present < count) return;
    } else if (flg == 1) {
      if (pre) WriteRegister(kRegPrim, prim);
      for (uint32_t loop = 0; loop < nloop; ++loop) {
        for (uint32_t r = 0; r < nreg; ++r) {
          if (size < p + 8) return;
          const uint64_t value = Load64(data + p);
          p += 8;
          const uint32_t descriptor = static_cast<uint32_t>((regs >> (4 * r)) & 0xF);
          if (IsXyzRegister(descriptor)) {
            WriteXyz(descriptor, value);  // as WriteRegister would, inline here
          } else if (descriptor < 0xE) {
            WriteRegister(descriptor, value);
          }
        }
      }
      if ((static_cast<uint64_t>(nloop) * nreg) % 2 == 1) p += 8;
    } else {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(nloop) * 16, size - p);
      ImageData(data + p, n);
      p += n;
    }
  }
  ConsumeMarks(size);
}

void GsState::ApplyPackedDescriptor(uint32_t descriptor, uint64_t lo, uint64_t hi) {
  switch (descriptor) {
    case 0x0:
      WriteRegister(kRegPrim, lo & 0x7FF);
      break;
    case 0x1:
      StoreColour(vertex_, (lo & 0xFF) | (lo >> 24 & 0xFF00) | (hi & 0xFF) << 16 | (hi >> 8 & 0xFF000000));
      vertex_.q = packed_q_;
      break;
    case 0x2:
      StoreSt(vertex_, lo);
      packed_q_ = FloatBits(hi);
      break;
    case 0x3:
      WriteRegister(kRegUv, (lo & 0x3FFF) | ((lo >> 32) & 0x3FFF) << 16);
      break;
    case 0x4:
    case 0x5:
    case 0xC:
    case 0xD: {
      // The descriptor is the register's address; ADC (bit 47) turns an
      // XYZF2 or XYZ2 write into one of XYZF3 or XYZ3.
      const uint32_t address = descriptor | static_cast<uint32_t>((hi >> 44) & 8);
      WriteXyz(address, address & 1 ? PackedXyz(lo, hi) : PackedXyzf(lo, hi));
      break;
    }
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9:
    case 0xB:
      WriteRegister(descriptor, lo);
      break;
    case 0xA:
      WriteRegister(kRegFog, ((hi >> 36) & 0xFF) << 56);
      break;
    case 0xE:
      WriteRegister(static_cast<uint32_t>(hi & 0x7F), lo);
      break;
    default:
      break;
  }
}

void GsState::CompareAndStore(uint32_t address, uint64_t value) {
  if (regs_[address] != value) state_changed_ = true;
  regs_[address] = value;
}

void GsState::WriteXyz(uint32_t address, uint64_t value) {
  static_assert(kRegXyzf2 == 0x4 && kRegXyz2 == 0x5 && kRegXyzf3 == 0xC && kRegXyz3 == 0xD);
  const bool with_fog = (address & 1) == 0;
  const uint64_t offset = regs_[kRegXyOffset1 + CurrentContext()];
  const int32_t ofx = static_cast<int32_t>(offset & 0xFFFF);
  const int32_t ofy = static_cast<int32_t>((offset >> 32) & 0xFFFF);
  vertex_.x = static_cast<float>(static_cast<int32_t>(value & 0xFFFF) - ofx) / 16.0f;
  vertex_.y = static_cast<float>(static_cast<int32_t>((value >> 16) & 0xFFFF) - ofy) / 16.0f;
  if (with_fog) {
    vertex_.z = static_cast<uint32_t>((value >> 32) & 0xFFFFFF);
    vertex_.f = static_cast<uint8_t>(value >> 56);
  } else {
    vertex_.z = static_cast<uint32_t>(value >> 32);
  }
  regs_[address] = value;
  if (replay_.recording) RecordVertexWrite();
  KickVertex(/*drawing=*/(address & 8) == 0);
}

void GsState::KickVertex(bool drawing) {
  const uint32_t type = static_cast<uint32_t>(regs_[kRegPrim] & 7);
  if (replay_.recording) replay_.OnKick(type, queue_count_, fan_centre_valid_ != 0);
  switch (type) {
    case 0:
      if (drawing) {
        VertexRecord point;
        CopyFreshVertex(vertex_, point);
        EmitPrimitive(&point, 1, false);
      }
      break;
    case 1:
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 2) {
        if (drawing) EmitPrimitive(queue_.data(), 2, false);
        queue_count_ = 0;
      }
      break;
    case 2:
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 2) {
        if (drawing) EmitPrimitive(queue_.data(), 2, false);
        queue_[0] = queue_[1];
        queue_count_ = 1;
      }
      break;
    case 3:
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 3) {
        if (drawing) EmitPrimitive(queue_.data(), 3, false);
        queue_count_ = 0;
      }
      break;
    case 4:
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 3) {
        if (drawing) EmitPrimitive(queue_.data(), 3, false);
        queue_[0] = queue_[1];
        queue_[1] = queue_[2];
        queue_count_ = 2;
      }
      break;
    case 5:
      if (queue_count_ == 0 && !fan_centre_valid_) {
        CopyFreshVertex(vertex_, fan_centre_);
        fan_centre_valid_ = 1;
        break;
      }
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 2) {
        if (drawing) {
          const VertexRecord tri[3] = {fan_centre_, queue_[0], queue_[1]};
          EmitPrimitive(tri, 3, false);
        }
        queue_[0] = queue_[1];
        queue_count_ = 1;
      }
      break;
    case 6:
      CopyFreshVertex(vertex_, queue_[queue_count_++]);
      if (queue_count_ == 2) {
        if (drawing) {
          const VertexRecord pair[2] = {queue_[0], queue_[1]};
          if (CopySprite(pair[0], pair[1], false)) {
            EmitPrimitive(pair, 2, true);
            if (replay_.recording) replay_.OnSpriteCopy();
            CopySprite(pair[0], pair[1], true);
          } else {
            EmitPrimitive(pair, 2, false);
          }
        }
        queue_count_ = 0;
      }
      break;
    default:
      LogOnce("prim7", "PRIM type 7 (reserved) kicked", 0, 0);
      break;
  }
}

// Takes the common case itself: while the state is unchanged, FRAME,
// SCISSOR and the context are those of the last primitive (a write that
// changes them sets state changed, as transfers do), so its drawn pages are
// entered already, and the primitive extends the last draw unless that draw
// needs its texel range compared. A triangle draw never does: its range
// depends only on its TEX0, TEX1 and CLAMP, which are those the last range
// was computed from. Everything else goes through the whole rule.
void GsState::EmitPrimitive(const VertexRecord* vertices, int n, bool cpu_copy) {
  if (drawing_enabled_ && !state_changed_ && !draws_.draws.empty()) {
    DrawRecord& last = draws_.draws.back();
    if (!last.tme || last.gpu_texture_base != -1 || last.kind == kDrawTriangles) {
      AppendVertices(last, vertices, n);
      return;
    }
  }
  EmitPrimitiveWithChecks(vertices, n, cpu_copy);
}

void GsState::AppendVertices(DrawRecord& draw, const VertexRecord* vertices, int n) {
  std::vector<VertexRecord>& out = draws_.vertices;
  out.insert(out.end(), vertices, vertices + n);
  draw.vertex_count += static_cast<uint32_t>(n);
  const bool flat = draw.iip == 0 || draw.kind == kDrawSprites;
  if (replay_.recording) replay_.OnAppend(n, flat);
  if (flat && n > 0) {
    const VertexRecord& last = vertices[n - 1];
    for (VertexRecord* v = &out.back() - (n - 1); v <= &out.back(); ++v) {
      v->r = last.r;
      v->g = last.g;
      v->b = last.b;
      v->a = last.a;
    }
  }
}

[[gnu::noinline]] void GsState::WriteRegister(uint32_t address, uint64_t value) {
  address &= 0x7F;
  switch (address) {
    case kRegPrim:
      CompareAndStore(address, value & 0x7FF);
      queue_count_ = 0;
      fan_centre_valid_ = 0;
      break;
    case kRegRgbaq:
      StoreColour(vertex_, value);
      vertex_.q = FloatBits(value >> 32);
      regs_[address] = value;
      break;
    case kRegSt:
      StoreSt(vertex_, value);
      regs_[address] = value;
      break;
    case kRegUv:
      vertex_.u = static_cast<float>(value & 0x3FFF) / 16.0f;
      vertex_.v = static_cast<float>((value >> 16) & 0x3FFF) / 16.0f;
      regs_[address] = value;
      break;
    case kRegXyzf2:
    case kRegXyzf3:
    case kRegXyz2:
    case kRegXyz3:
      WriteXyz(address, value);
      break;
    case kRegTex0_1:
    case kRegTex0_2:
      CompareAndStore(address, value);
      LoadClut(value);
      break;
    case kRegFog:
      vertex_.f = static_cast<uint8_t>(value >> 56);
      regs_[address] = value;
      break;
    case kRegTex2_1:
    case kRegTex2_2: {
      CompareAndStore(address, value);
      constexpr uint64_t kMask = 0xFFFFFFE003F00000ull;
      const uint32_t tex0 = address == kRegTex2_1 ? kRegTex0_1 : kRegTex0_2;
      // A changed TEX0 is draw state like any other, so it is compared too.
      CompareAndStore(tex0, (regs_[tex0] & ~kMask) | (value & kMask));
      LoadClut(regs_[tex0]);
      break;
    }
    case kRegTrxdir:
      state_changed_ = true;
      regs_[address] = value;
      StartTransfer();
      break;
    default:
      CompareAndStore(address, value);
      break;
  }
}

[[gnu::noinline]] void GsState::ConsumeMarks(std::size_t position) {
  while (mark_cursor_ < side_list_.size() && side_list_[mark_cursor_].position <= position) {
    const GifSideRecord& record = side_list_[mark_cursor_++];
    if (record.kind != 1 || !drawing_enabled_) continue;
    auto c = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v) & 0x7FF); };
    AppendMarkDraw(regs_[kRegFrame1], c(record.x0) | c(record.x1) << 16 | c(record.y0) << 32 | c(record.y1) << 48);
    state_changed_ = true;
  }
}

void GsState::AppendMarkDraw(uint64_t frame, uint64_t scissor) {
  DrawRecord mark;
  mark.kind = kDrawTriangles;
  mark.first_vertex = static_cast<uint32_t>(draws_.vertices.size());
  mark.vertex_count = 0;
  mark.frame = frame;
  mark.scissor = scissor;
  mark.mark = 1;
  draws_.draws.push_back(std::move(mark));
}

void GsState::TakeDraws(DrawList& list) {
  state_changed_ = true;
  list.Append(draws_);
}

std::vector<MemoryUpdate> GsState::TakeMemoryUpdates() {
  std::vector<MemoryUpdate> taken;
  taken.swap(memory_updates_);
  return taken;
}

}  // namespace tavo::render::gs
