// GsState: construction, the GIF packet parser, register writes and marks.
#include "gs_state.h"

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

inline float FloatBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }

// X and Y of a PACKED XYZ descriptor, placed as the register holds them.
inline uint64_t PackedXy(uint64_t lo) { return (lo & 0xFFFF) | ((lo >> 32) & 0xFFFF) << 16; }
inline uint64_t PackedXyzf(uint64_t lo, uint64_t hi) {
  return PackedXy(lo) | ((hi >> 4) & 0xFFFFFF) << 32 | ((hi >> 36) & 0xFF) << 56;
}
inline uint64_t PackedXyz(uint64_t lo, uint64_t hi) { return PackedXy(lo) | (hi & 0xFFFFFFFFull) << 32; }

// The current vertex's R, G, B, A (bytes 0-3 of `rgba`) and its S, T (bits
// 0-31 and 32-63 of `st`), each with one store, so that the copy at the kick
// (CopyFreshVertex) can load each group with one load the store buffer
// forwards.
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

}  // namespace

GsState::GsState() { regs_[kRegPrmodecont] = 1; }

void GsState::LogOnce(const char* name, const char* format, uint64_t a, uint64_t b) {
  tavo::platform::LogOnce(std::string("gs:") + name, tavo::platform::kLogWarn, "renderer", format,
                          static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
}

uint32_t GsState::CurrentContext() const {
  const uint64_t source = (regs_[kRegPrmodecont] & 1) ? regs_[kRegPrim] : regs_[kRegPrmode];
  return static_cast<uint32_t>((source >> 9) & 1);
}

uint64_t GsState::AttributeBits() const {
  return (regs_[kRegPrmodecont] & 1) ? regs_[kRegPrim] : regs_[kRegPrmode];
}

void GsState::ProcessGifPackets(const uint8_t* data, std::size_t size, std::span<const GifSideRecord> marks) {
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
    const uint64_t lo = Load64(data + p);
    const uint64_t regs = Load64(data + p + 8);
    p += 16;
    const uint32_t nloop = static_cast<uint32_t>(lo & 0x7FFF);
    const bool pre = (lo >> 46) & 1;
    const uint64_t prim = (lo >> 47) & 0x7FF;
    const uint32_t flg = static_cast<uint32_t>((lo >> 58) & 3);
    uint32_t nreg = static_cast<uint32_t>(lo >> 60);
    if (nreg == 0) nreg = 16;
    packed_q_ = 1.0f;

    if (flg == 0) {
      if (pre) WriteRegister(kRegPrim, prim);
      for (uint32_t loop = 0; loop < nloop; ++loop) {
        for (uint32_t r = 0; r < nreg; ++r) {
          if (size < p + 16) return;
          const uint64_t dlo = Load64(data + p);
          const uint64_t dhi = Load64(data + p + 8);
          p += 16;
          ApplyPackedDescriptor(static_cast<uint32_t>((regs >> (4 * r)) & 0xF), dlo, dhi);
        }
      }
    } else if (flg == 1) {
      if (pre) WriteRegister(kRegPrim, prim);
      for (uint32_t loop = 0; loop < nloop; ++loop) {
        for (uint32_t r = 0; r < nreg; ++r) {
          if (size < p + 8) return;
          const uint64_t value = Load64(data + p);
          p += 8;
          const uint32_t descriptor = static_cast<uint32_t>((regs >> (4 * r)) & 0xF);
          if (descriptor < 0xE) WriteRegister(descriptor, value);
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
      WriteRegister(((hi >> 47) & 1) ? kRegXyzf3 : kRegXyzf2, PackedXyzf(lo, hi));
      break;
    case 0x5:
      WriteRegister(((hi >> 47) & 1) ? kRegXyz3 : kRegXyz2, PackedXyz(lo, hi));
      break;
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
    case 0xC:
      WriteRegister(kRegXyzf3, PackedXyzf(lo, hi));
      break;
    case 0xD:
      WriteRegister(kRegXyz3, PackedXyz(lo, hi));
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

void GsState::SetVertexXy(uint64_t value) {
  const uint64_t offset = regs_[kRegXyOffset1 + CurrentContext()];
  const int32_t ofx = static_cast<int32_t>(offset & 0xFFFF);
  const int32_t ofy = static_cast<int32_t>((offset >> 32) & 0xFFFF);
  vertex_.x = static_cast<float>(static_cast<int32_t>(value & 0xFFFF) - ofx) / 16.0f;
  vertex_.y = static_cast<float>(static_cast<int32_t>((value >> 16) & 0xFFFF) - ofy) / 16.0f;
}

void GsState::WriteRegister(uint32_t address, uint64_t value) {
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
      SetVertexXy(value);
      vertex_.z = static_cast<uint32_t>((value >> 32) & 0xFFFFFF);
      vertex_.f = static_cast<uint8_t>(value >> 56);
      regs_[address] = value;
      if (replay_.recording) RecordVertexWrite();
      KickVertex(address == kRegXyzf2);
      break;
    case kRegXyz2:
    case kRegXyz3:
      SetVertexXy(value);
      vertex_.z = static_cast<uint32_t>(value >> 32);
      regs_[address] = value;
      if (replay_.recording) RecordVertexWrite();
      KickVertex(address == kRegXyz2);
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

void GsState::ConsumeMarks(std::size_t position) {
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
