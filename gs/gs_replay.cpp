// Recording a packet list and replaying a list of the same structure.
#include <algorithm>
#include <cstring>

#include "gs_state.h"

namespace tavo::render::gs {

namespace {

// The copy through memcpy lets p have any alignment, and the value comes out in the host's byte
// order.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Only the low 32 bits count, so a caller that wants the upper float of a register shifts the
// value down by 32 first.
inline float FloatOfBits(uint64_t bits) {
  const uint32_t b = static_cast<uint32_t>(bits);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Comparing bits rather than floats makes a NaN equal to an identical NaN and keeps -0.0 distinct
// from 0.0.
inline uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// RGBAQ, ST, UV, XYZF2, XYZ2, FOG, XYZF3, XYZ3.
inline bool IsVertexRegister(uint32_t address) {
  return (address >= 0x01 && address <= 0x05) || address == 0x0A || address == 0x0C || address == 0x0D;
}

// Index of an XYZ register in the replay copies.
inline int XyzSlot(uint32_t address) {
  switch (address) {
    case 0x04: return 0;
    case 0x05: return 1;
    case 0x0C: return 2;
    default: return 3;
  }
}

constexpr uint32_t kXyzAddresses[4] = {0x04, 0x05, 0x0C, 0x0D};

// The packed XYZF/XYZ value as the parser builds it.
inline uint64_t PackXyzf(uint64_t lo, uint64_t hi) {
  return (lo & 0xFFFF) | (((lo >> 32) & 0xFFFF) << 16) | (((hi >> 4) & 0xFFFFFF) << 32) |
         (((hi >> 36) & 0xFF) << 56);
}
inline uint64_t PackXyz(uint64_t lo, uint64_t hi) {
  return (lo & 0xFFFF) | (((lo >> 32) & 0xFFFF) << 16) | ((hi & 0xFFFFFFFF) << 32);
}

}  // namespace

// Floats are compared by their bits, so a changed sign of zero counts as a difference and an
// unchanged NaN does not.
bool VertexRecordsEqual(const VertexRecord& a, const VertexRecord& b) {
  return BitsOf(a.x) == BitsOf(b.x) && BitsOf(a.y) == BitsOf(b.y) && a.z == b.z && a.r == b.r && a.g == b.g &&
         a.b == b.b && a.a == b.a && BitsOf(a.s) == BitsOf(b.s) && BitsOf(a.t) == BitsOf(b.t) &&
         BitsOf(a.q) == BitsOf(b.q) && BitsOf(a.u) == BitsOf(b.u) && BitsOf(a.v) == BitsOf(b.v) && a.f == b.f;
}

// Appends two offsets for each vertex, so those of vertex k stay at 2k and 2k + 1, where
// ReplayRegister looks them up. `current` then names this vertex for the kick that follows.
void GsReplayRecord::OnXyzWrite(const VertexRecord& vertex, int32_t ofx, int32_t ofy) {
  current = static_cast<int32_t>(vertices.size());
  vertices.push_back(vertex);
  offsets.push_back(ofx);
  offsets.push_back(ofy);
}

// Mirrors the vertex queue with indexes into `vertices` instead of vertex data. `count` is the
// number of vertices queued before this kick, so a primitive completes when count + 1 reaches its
// size. Until then emit_sources stays at -1, which RecordGifPackets later rejects if it was used
// as a source.
void GsReplayRecord::OnKick(uint32_t prim_type, int32_t count, bool fan_valid) {
  auto& q = queue_sources;
  emit_sources = {-1, -1, -1};
  if (count < 0 || count > 2) return;
  switch (prim_type & 7) {
    case 0:
      emit_sources[0] = current;
      break;
    case 1:
    case 6:
      q[static_cast<std::size_t>(count)] = current;
      if (count + 1 == 2) emit_sources = {q[0], q[1], -1};
      break;
    case 2:
      q[static_cast<std::size_t>(count)] = current;
      if (count + 1 == 2) {
        emit_sources = {q[0], q[1], -1};
        q[0] = q[1];
      }
      break;
    case 3:
      q[static_cast<std::size_t>(count)] = current;
      if (count + 1 == 3) emit_sources = {q[0], q[1], q[2]};
      break;
    case 4:
      q[static_cast<std::size_t>(count)] = current;
      if (count + 1 == 3) {
        emit_sources = {q[0], q[1], q[2]};
        // A strip keeps its last two vertices. Sources 4, 5, 6, 7 arriving with counts 0, 1, 2, 2
        // emit {4, 5, 6} and then {5, 6, 7}.
        q[0] = q[1];
        q[1] = q[2];
      }
      break;
    case 5:
      // The first vertex of a fan becomes its centre and takes no queue slot. With sources 4, 5,
      // 6, 7 the centre is 4, and the triangles are {4, 5, 6} and {4, 6, 7}.
      if (count == 0 && !fan_valid) {
        fan_source = current;
        break;
      }
      q[static_cast<std::size_t>(count)] = current;
      if (count + 1 == 2) {
        emit_sources = {fan_source, q[0], q[1]};
        q[0] = q[1];
      }
      break;
    default:
      break;
  }
}

// Position and colour sources are kept apart because flat shading gives the whole primitive the
// colour of its last vertex: sources {4, 5, 6} drawn flat record the colour source 6 three times.
void GsReplayRecord::OnAppend(int n, bool flat) {
  for (int k = 0; k < n && k < 3; ++k) {
    position_sources.push_back(emit_sources[static_cast<std::size_t>(k)]);
    colour_sources.push_back(flat ? emit_sources[static_cast<std::size_t>(n - 1)]
                                  : emit_sources[static_cast<std::size_t>(k)]);
  }
}

void GsReplayRecord::OnRange(uint32_t draw_index, int n, const TexelRange& range) {
  GsReplayRangeRecord r;
  r.draw_index = draw_index;
  r.count = n < 3 ? n : 3;
  for (int k = 0; k < r.count; ++k) {
    // A missing source of -1 turns into 0xFFFFFFFF here, which fails the upper bound check in
    // RecordGifPackets.
    r.sources[static_cast<std::size_t>(k)] = static_cast<uint32_t>(emit_sources[static_cast<std::size_t>(k)]);
  }
  r.left = range.left;
  r.top = range.top;
  r.right = range.right;
  r.bottom = range.bottom;
  ranges.push_back(r);
}

void GsReplayRecord::OnSpriteCopy() {
  sprite_pairs.emplace_back(static_cast<uint32_t>(emit_sources[0]), static_cast<uint32_t>(emit_sources[1]));
}

// Parses the list normally while the record is filled, then decides whether TryReplayGifPackets
// may use it. `possible` is cleared first and set only after every check, so a recording that is
// cut short can't be replayed.
void GsState::RecordGifPackets(const uint8_t* data, std::size_t size, std::span<const GifSideRecord> marks) {
  GsReplayRecord& r = replay_;
  r.possible = false;
  r.bytes.assign(data, data + (data == nullptr ? 0 : size));
  // Entries 0 to 3 hold the queue and fan centre left by earlier lists, so a primitive that began
  // before this list can still name its sources. The first XYZ write of the list becomes entry 4,
  // and the eight zero offsets keep the offset indexes aligned with that.
  r.vertices.assign({queue_[0], queue_[1], queue_[2], fan_centre_});
  r.offsets.assign(8, 0);
  r.position_sources.clear();
  r.colour_sources.clear();
  r.ranges.clear();
  r.sprite_pairs.clear();
  // Recording needs an empty draw list, since position_sources[i] has to describe
  // draws_.vertices[i] from index 0 on.
  r.recording = draws_.draws.empty() && draws_.vertices.empty();
  r.queue_sources = {0, 1, 2};
  r.fan_source = 3;
  r.current = -1;
  // Ends the recording on every way out of the function, exceptions included. It runs after the
  // final check below, which still needs the flag.
  struct StopRecording {
    GsReplayRecord& r;
    ~StopRecording() {
      r.recording = false;
      r.current = -1;
    }
  } stop{r};
  ProcessGifPackets(data, size, marks);
  bool sources_valid = true;
  // Every index is checked once here, so the replay can use the sources without bounds checks of
  // its own.
  const int32_t recorded = static_cast<int32_t>(r.vertices.size());
  for (std::size_t i = 0; i < r.position_sources.size() && sources_valid; ++i) {
    sources_valid = r.position_sources[i] >= 0 && r.position_sources[i] < recorded && r.colour_sources[i] >= 0 &&
                    r.colour_sources[i] < recorded;
  }
  for (const GsReplayRangeRecord& range : r.ranges) {
    for (int k = 0; k < range.count; ++k) {
      if (range.sources[static_cast<std::size_t>(k)] >= static_cast<uint32_t>(recorded)) sources_valid = false;
    }
  }
  for (const auto& [a, b] : r.sprite_pairs) {
    if (a >= static_cast<uint32_t>(recorded) || b >= static_cast<uint32_t>(recorded)) sources_valid = false;
  }
  if (r.recording && sources_valid && r.position_sources.size() == draws_.vertices.size()) {
    // Remembers which vertices fill the queue and the fan centre at the end of the list, so that a
    // replay can leave the state a full parse would.
    r.final_queue = {r.queue_sources[0], r.queue_sources[1], r.queue_sources[2], r.fan_source};
    r.recorded_list = parsed_lists_;
    r.possible = true;
  }
}

// Stores the XYOFFSET of the current context with the vertex, OFX from bits 0-15 and OFY from bits
// 32-47, because the replay does not track contexts or offset registers.
void GsState::RecordVertexWrite() {
  const uint64_t offset = regs_[kRegXyOffset1 + CurrentContext()];
  replay_.OnXyzWrite(vertex_, static_cast<int32_t>(offset & 0xFFFF), static_cast<int32_t>((offset >> 32) & 0xFFFF));
}

// Applies one register write in its unpacked format to the working vertex only. An XYZ write also
// appends a finished vertex. Returns false for an address it does not handle or when the list has
// more XYZ writes than were recorded.
bool GsState::ReplayRegister(uint32_t address, uint64_t value) {
  GsReplayRecord& r = replay_;
  VertexRecord& v = r.replay_vertex;
  switch (address) {
    case 0x01:
      v.r = static_cast<uint8_t>(value);
      v.g = static_cast<uint8_t>(value >> 8);
      v.b = static_cast<uint8_t>(value >> 16);
      v.a = static_cast<uint8_t>(value >> 24);
      v.q = FloatOfBits(value >> 32);
      return true;
    case 0x02:
      v.s = FloatOfBits(value);
      v.t = FloatOfBits(value >> 32);
      return true;
    case 0x03:
      // UV has 4 fraction bits, so 0x18 becomes 1.5.
      v.u = static_cast<float>(value & 0x3FFF) / 16.0f;
      v.v = static_cast<float>((value >> 16) & 0x3FFF) / 16.0f;
      return true;
    case 0x0A:
      v.f = static_cast<uint8_t>(value >> 56);
      return true;
    case 0x04:
    case 0x05:
    case 0x0C:
    case 0x0D: {
      const std::size_t k = r.replay_vertices.size();
      if (k >= r.vertices.size()) return false;
      const int32_t ofx = r.offsets[2 * k];
      const int32_t ofy = r.offsets[2 * k + 1];
      // Subtracting as signed integers allows positions left of or above the offset. With 4
      // fraction bits, X 0x8010 and OFX 0x8000 give 16 / 16 = 1.0.
      v.x = static_cast<float>(static_cast<int32_t>(value & 0xFFFF) - ofx) / 16.0f;
      v.y = static_cast<float>(static_cast<int32_t>((value >> 16) & 0xFFFF) - ofy) / 16.0f;
      // The XYZF registers carry a 24-bit Z and a fog value; the XYZ registers carry a 32-bit Z
      // and leave the earlier fog in place.
      if (address == 0x04 || address == 0x0C) {
        v.z = static_cast<uint32_t>((value >> 32) & 0xFFFFFF);
        v.f = static_cast<uint8_t>(value >> 56);
      } else {
        v.z = static_cast<uint32_t>(value >> 32);
      }
      r.replay_xyz[static_cast<std::size_t>(XyzSlot(address))] = value;
      r.replay_vertices.push_back(v);
      return true;
    }
    default:
      return false;
  }
}

// Walks the new data beside the recorded bytes and accepts differences only in vertex registers
// and ignored fields. The results collect in replay_ working copies; `out` and the live registers,
// queue and vertex are written only after the last check, so the caller can parse the list in full
// after a false return.
bool GsState::TryReplayGifPackets(const uint8_t* data, std::size_t size, const DrawList& recorded,
                                  std::vector<VertexRecord>& out) {
  GsReplayRecord& r = replay_;
  if (!r.possible || parsed_lists_ != r.recorded_list || size != r.bytes.size() || data == nullptr ||
      recorded.vertices.size() != r.position_sources.size()) {
    return false;
  }
  // The four carried-over entries come first, so replayed vertex k corresponds to recorded vertex
  // k.
  r.replay_vertices.assign(r.vertices.begin(), r.vertices.begin() + 4);
  r.replay_vertex = vertex_;
  for (int k = 0; k < 4; ++k) r.replay_xyz[static_cast<std::size_t>(k)] = regs_[kXyzAddresses[k]];
  r.replay_q = packed_q_;

  const uint8_t* old = r.bytes.data();
  std::size_t p = 0;
  while (size >= p + 16) {
    // The tags must match exactly. Both buffers then have the same layout, and one position p
    // serves both.
    if (std::memcmp(data + p, old + p, 16) != 0) return false;
    const uint64_t lo = Load64(data + p);
    const uint64_t regs = Load64(data + p + 8);
    p += 16;
    const uint32_t nloop = static_cast<uint32_t>(lo & 0x7FFF);
    const uint32_t flg = static_cast<uint32_t>((lo >> 58) & 3);
    uint32_t nreg = static_cast<uint32_t>(lo >> 60);
    // An NREG field of 0 means 16 registers per loop.
    if (nreg == 0) nreg = 16;
    // Q returns to 1.0 at each tag, so a packed colour without an earlier ST in the same tag gets
    // 1.0.
    r.replay_q = 1.0f;

    if (flg == 0) {
      for (uint32_t loop = 0; loop < nloop; ++loop) {
        for (uint32_t reg = 0; reg < nreg; ++reg) {
          if (size < p + 16) return false;
          const uint32_t descriptor = static_cast<uint32_t>((regs >> (4 * reg)) & 0xF);
          const uint64_t dlo = Load64(data + p);
          const uint64_t dhi = Load64(data + p + 8);
          const uint64_t olo = Load64(old + p);
          const uint64_t ohi = Load64(old + p + 8);
          p += 16;
          VertexRecord& v = r.replay_vertex;
          switch (descriptor) {
            case 0x1:
              v.r = static_cast<uint8_t>(dlo);
              v.g = static_cast<uint8_t>(dlo >> 32);
              v.b = static_cast<uint8_t>(dhi);
              v.a = static_cast<uint8_t>(dhi >> 32);
              // Packed RGBA carries no Q; it takes the one from the latest packed ST, which makes
              // the order of the two matter.
              v.q = r.replay_q;
              break;
            case 0x2:
              v.s = FloatOfBits(dlo);
              v.t = FloatOfBits(dlo >> 32);
              r.replay_q = FloatOfBits(dhi);
              break;
            case 0x3: {
              const uint64_t uv = (dlo & 0x3FFF) | (((dlo >> 32) & 0x3FFF) << 16);
              v.u = static_cast<float>(uv & 0x3FFF) / 16.0f;
              v.v = static_cast<float>((uv >> 16) & 0x3FFF) / 16.0f;
              break;
            }
            case 0x4:
            case 0x5:
            case 0xC:
            case 0xD: {
              const bool adc = (dhi >> 47) & 1;
              // The ADC bit chooses between the drawing and the non-drawing XYZ register. A change
              // would alter which primitives exist, so the recorded sources would no longer apply.
              if (adc != (((ohi >> 47) & 1) != 0)) return false;
              const bool xyzf = descriptor == 0x4 || descriptor == 0xC;
              const bool three = adc || descriptor >= 0xC;
              const uint32_t address = xyzf ? (three ? 0x0C : 0x04) : (three ? 0x0D : 0x05);
              if (!ReplayRegister(address, xyzf ? PackXyzf(dlo, dhi) : PackXyz(dlo, dhi))) return false;
              break;
            }
            case 0xA:
              v.f = static_cast<uint8_t>(dhi >> 36);
              break;
            case 0xE: {
              // In an A+D item the high half holds the register address and the low half its
              // value. The address must stay the same, and only vertex registers may receive a new
              // value.
              const uint32_t address = static_cast<uint32_t>(dhi & 0x7F);
              if (address != static_cast<uint32_t>(ohi & 0x7F)) return false;
              if (address <= 13 && IsVertexRegister(address)) {
                if (!ReplayRegister(address, dlo)) return false;
              } else if (dlo != olo || dhi != ohi) {
                return false;
              }
              break;
            }
            case 0xF:
              break;
            default:  // PRIM, TEX0, CLAMP and the rest: unchanged
              if (dlo != olo || dhi != ohi) return false;
              break;
          }
        }
      }
    } else if (flg == 1) {
      for (uint32_t loop = 0; loop < nloop; ++loop) {
        for (uint32_t reg = 0; reg < nreg; ++reg) {
          if (size < p + 8) return false;
          const uint32_t descriptor = static_cast<uint32_t>((regs >> (4 * reg)) & 0xF);
          const uint64_t value = Load64(data + p);
          const uint64_t before = Load64(old + p);
          p += 8;
          // Descriptors 0xE and 0xF write nothing in this mode. Their 8 bytes are consumed without
          // being compared.
          if (descriptor >= 0xE) continue;
          if (IsVertexRegister(descriptor)) {
            if (!ReplayRegister(descriptor, value)) return false;
          } else if (value != before) {
            return false;
          }
        }
      }
      // An odd number of 8-byte values is padded to a full 16 bytes: 3 loops of 5 registers take
      // 120 bytes plus 8.
      if ((static_cast<uint64_t>(nloop) * nreg) % 2 == 1) p += 8;
    } else {
      // The remaining two formats hold 16 bytes per loop of data that must be identical. The
      // length is cut to what is left of the list.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(nloop) * 16, size - p);
      if (std::memcmp(data + p, old + p, n) != 0) return false;
      p += n;
    }
  }
  // The walk has to end exactly at the end of the data with as many vertices as were recorded, or
  // the source indexes would not fit.
  if (p != size || r.replay_vertices.size() != r.vertices.size()) return false;

  // Both vertices of a recorded sprite copy must be unchanged in every field, as the replay does
  // not carry out the copy again.
  for (const auto& [a, b] : r.sprite_pairs) {
    if (!VertexRecordsEqual(r.replay_vertices[a], r.vertices[a]) ||
        !VertexRecordsEqual(r.replay_vertices[b], r.vertices[b])) {
      return false;
    }
  }
  // Vertices may move as long as the texels that a draw reads stay the same. The range is
  // recomputed only when one of its source vertices changed, and any different edge rejects the
  // replay.
  for (const GsReplayRangeRecord& range : r.ranges) {
    bool same = true;
    VertexRecord moved[3];
    for (int k = 0; k < range.count; ++k) {
      const uint32_t s = range.sources[static_cast<std::size_t>(k)];
      moved[k] = r.replay_vertices[s];
      if (!VertexRecordsEqual(moved[k], r.vertices[s])) same = false;
    }
    if (same) continue;
    if (range.draw_index >= recorded.draws.size()) return false;
    const TexelRange now = ComputeTexelRange(recorded.draws[range.draw_index], moved, range.count);
    if (now.left != range.left || now.top != range.top || now.right != range.right || now.bottom != range.bottom) {
      return false;
    }
  }

  out.resize(r.position_sources.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Takes the whole position vertex first and then overwrites its colour, which differs from its
    // own only where flat shading chose another source.
    out[i] = r.replay_vertices[static_cast<std::size_t>(r.position_sources[i])];
    const VertexRecord& c = r.replay_vertices[static_cast<std::size_t>(r.colour_sources[i])];
    out[i].r = c.r;
    out[i].g = c.g;
    out[i].b = c.b;
    out[i].a = c.a;
  }

  // From here on nothing can fail, so the working copies become the live state for the next list:
  // current vertex, Q, XYZ registers, queue and fan centre.
  vertex_ = r.replay_vertex;
  packed_q_ = r.replay_q;
  for (int k = 0; k < 4; ++k) regs_[kXyzAddresses[k]] = r.replay_xyz[static_cast<std::size_t>(k)];
  for (int k = 0; k < 3; ++k) queue_[static_cast<std::size_t>(k)] = r.replay_vertices[static_cast<std::size_t>(r.final_queue[static_cast<std::size_t>(k)])];
  fan_centre_ = r.replay_vertices[static_cast<std::size_t>(r.final_queue[3])];
  return true;
}

}  // namespace tavo::render::gs
