#include "world/render/sea_surface.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/render/render_resources.h"
#include "world/render/terrain_cells.h"
#include "world/sky/screen_overlays.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuFloatToFixed4;
using guest::VuMul;

namespace {

// Register addresses the shared list does not name.
constexpr std::uint64_t kXyzf2 = 0x04;
constexpr std::uint64_t kXyzf3 = 0x0C;

// Clipper vertices: texture, a carried vector, position, clip position.
constexpr std::uint32_t kClipVertexBytes = 64;
constexpr std::uint32_t kOutVertexBytes = 48;
constexpr std::uint32_t kPosition = 32;
constexpr std::uint32_t kClip = 48;
constexpr std::uint32_t kOtherBuffer = 512;

// The sea's quad: 16384 units (8 cells) a side, the texture repeated 8 times.
constexpr float kQuadSize = 16384.0f;
constexpr float kQuadRepeats = 8.0f;
constexpr std::uint32_t kScrollPeriod = 10240;
constexpr std::uint32_t kSeaSlot = 30;
constexpr std::uint32_t kSeaRestoreSlot = 31;
constexpr std::uint32_t kRampClutBlock = 0x2500;

void CntDirect(std::uint32_t at, std::uint32_t qwc) { WriteDmaTag(at, kTagCnt, qwc, 0, kVifNop, VifDirect(qwc)); }

void CopyPair(GifWriter& w, std::uint32_t pair) {
  w.Ad(LoadU64(pair + 8), LoadU64(pair));
}

void CopyQuadword(std::uint32_t dst, std::uint32_t src) {
  StoreU64(dst, LoadU64(src));
  StoreU64(dst + 8, LoadU64(src + 8));
}

// The signed distance of a clip position inside plane (axis, sign):
// w - sign x coordinate, FPU rules; inside when not below 0.
float PlaneDistance(std::uint32_t clip, std::uint32_t axis, bool negative) {
  const float c = LoadF32(clip + 4 * axis);
  return FpuSub(LoadF32(clip + 12), negative ? -c : c);
}

// One Sutherland-Hodgman pass of `count` vertices from `in` to `out`;
// returns the count written.
std::int32_t ClipAgainstPlane(std::uint32_t in, std::int32_t count, std::uint32_t out, std::uint32_t axis,
                              bool negative, std::uint32_t matrix) {
  std::int32_t written = 0;
  std::uint32_t prev = in + kClipVertexBytes * static_cast<std::uint32_t>(count - 1);
  float d_prev = PlaneDistance(prev + kClip, axis, negative);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t cur = in + kClipVertexBytes * static_cast<std::uint32_t>(i);
    const float d_cur = PlaneDistance(cur + kClip, axis, negative);
    const bool cur_in = !(d_cur < 0.0f), prev_in = !(d_prev < 0.0f);
    if (cur_in != prev_in) {
      // From the outside vertex toward the inside one.
      const std::uint32_t outside = cur_in ? prev : cur, inside = cur_in ? cur : prev;
      const float d_out = cur_in ? d_prev : d_cur, d_in = cur_in ? d_cur : d_prev;
      const float k = FpuDiv(d_out, FpuSub(d_out, d_in));
      const std::uint32_t v = out + kClipVertexBytes * static_cast<std::uint32_t>(written++);
      for (std::uint32_t part = 0; part < kClip; part += 16) {
        sce::SubtractVectors(v + part, inside + part, outside + part);
        sce::MultiplyVectorByScalar(v + part, v + part, k);
        sce::AddVectors(v + part, outside + part, v + part);
      }
      sce::TransformVector(v + kClip, matrix, v + kPosition);
    }
    if (cur_in) {
      const std::uint32_t v = out + kClipVertexBytes * static_cast<std::uint32_t>(written++);
      for (std::uint32_t part = 0; part < kClipVertexBytes; part += 16) CopyQuadword(v + part, cur + part);
    }
    prev = cur;
    d_prev = d_cur;
  }
  return written;
}

// Writes the template vertices of one block's quad: texture (s, t, 1, 0) and
// position (x, 0, z, 1); the middle vector stays as it is.
void WriteQuadTemplate(std::int32_t x0, std::int32_t z0) {
  const float fx = static_cast<float>(x0), fz = static_cast<float>(z0);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t v = kSeaQuadTemplate + kOutVertexBytes * k;
    const bool right = k & 1, far = k & 2;
    StoreF32(v, right ? kQuadRepeats : 0.0f);
    StoreF32(v + 4, far ? kQuadRepeats : 0.0f);
    StoreF32(v + 8, 1.0f);
    StoreF32(v + 12, 0.0f);
    StoreF32(v + kPosition, right ? FpuAdd(fx, kQuadSize) : fx);
    StoreF32(v + kPosition + 4, 0.0f);
    StoreF32(v + kPosition + 8, far ? FpuAdd(fz, kQuadSize) : fz);
    StoreF32(v + kPosition + 12, 1.0f);
  }
}

struct SeaFade {
  float far;
  float a;
  float scroll;
};

// One fan vertex: perspective texture, faded alpha, 12.4 screen position.
std::uint32_t WriteSeaVertex(std::uint32_t at, std::uint32_t vertex, std::uint32_t world_screen, std::uint32_t p,
                             const SeaFade& fade) {
  sce::TransformVector(p, world_screen, vertex + kPosition);
  const float w = LoadF32(p + 12);
  const float q = FpuDiv(1.0f, w);
  const float f = FpuMul(FpuSub(fade.far, w), fade.a);
  float alpha = 0.0f;
  if (f < 0.0f) {
    alpha = 0.0f;
  } else if (f >= 255.0f) {
    alpha = 127.0f;
  } else {
    alpha = FpuDiv(FpuMul(f, 127.0f), 255.0f);
  }
  const std::int32_t a = FpuFloatToInt(alpha);
  StoreF32(at, VuMul(FpuAdd(LoadF32(vertex), fade.scroll), q));
  StoreF32(at + 4, VuMul(FpuSub(LoadF32(vertex + 4), fade.scroll), q));
  StoreF32(at + 8, VuMul(LoadF32(vertex + 8), q));
  StoreF32(at + 12, VuMul(LoadF32(vertex + 12), q));
  for (std::uint32_t c = 0; c < 4; ++c) StoreU32(at + 16 + 4 * c, static_cast<std::uint32_t>(a));
  for (std::uint32_t c = 0; c < 4; ++c) StoreU32(at + 32 + 4 * c, static_cast<std::uint32_t>(VuFloatToFixed4(VuMul(LoadF32(p + 4 * c), q))));
  return at + 48;
}

}  // namespace

std::uint32_t ClipPolygonToView(std::uint32_t buffer, std::int32_t& count, std::uint32_t matrix) {
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t v = buffer + kClipVertexBytes * k;
    sce::TransformVector(v + kClip, matrix, v + kPosition);
  }
  // All three beyond one plane of the six: nothing to draw.
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    for (const bool negative : {false, true}) {
      bool all_out = true;
      for (std::uint32_t k = 0; k < 3 && all_out; ++k) {
        const std::uint32_t clip = buffer + kClipVertexBytes * k + kClip;
        const float c = LoadF32(clip + 4 * axis), w = LoadF32(clip + 12);
        all_out = (negative ? FpuSub(-w, c) : FpuSub(c, w)) > 0.0f;
      }
      if (all_out) return 0;
    }
  }
  std::int32_t n = 3;
  std::uint32_t in = buffer, out = buffer + kOtherBuffer;
  for (std::uint32_t plane = 0; plane < 4; ++plane) {
    n = ClipAgainstPlane(in, n, out, plane / 2, plane & 1, matrix);
    if (n < 3) return 0;
    std::swap(in, out);
  }
  // Four passes end in the first buffer; drop the clip vectors.
  for (std::int32_t k = 1; k < n; ++k) {
    const std::uint32_t from = buffer + kClipVertexBytes * static_cast<std::uint32_t>(k);
    const std::uint32_t to = buffer + kOutVertexBytes * static_cast<std::uint32_t>(k);
    for (std::uint32_t part = 0; part < kOutVertexBytes; part += 16) CopyQuadword(to + part, from + part);
  }
  count = n;
  return buffer;
}

void DrawSeaSurface(std::uint32_t sea, std::uint32_t camera, std::uint32_t page_table) {
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const std::uint32_t ctx = MainContextAddress();
  UploadRampClut(page_table, kSeaSlot, kRampClutBlock, camera);

  // Slot 30: the record's blend and texture, then the sea's drawing state.
  GifWriter w{BeginPacket()};
  for (const std::uint32_t field : {sea_surface::kSetupTag, sea_surface::kSetupGifTag, sea_surface::kAlpha,
                                    sea_surface::kTexture}) {
    CopyQuadword(w.at, sea + field);
    w.at += 16;
  }
  GuestFrame frame(240);
  // The two matrices and the projected vertex.
  const std::uint32_t world_screen = frame.at(0), clip = frame.at(64), projected = frame.at(128);
  for (std::uint32_t i = 0; i < 16; ++i) StoreU32(world_screen + 4 * i, LoadU32(camera + camera_field::kWorldScreen + 4 * i));
  BuildClipViewMatrix(1.0f, LoadF32(map + terrain_map::kFarDistance), clip, camera);

  CntDirect(w.at, 6);
  w.at += 16;
  w.AdTag(5, true);
  CopyPair(w, ctx + display_field::kDrawFrame1);
  w.Ad(gs_reg::kTest1, 0x34000);      // destination alpha bit 7 must be 0; depth always
  w.Ad(gs_reg::kClamp1, 0x3F0003FF);  // region repeat, the texture every 64 texels
  w.Ad(gs_reg::kTex1_1, 0x60);        // bilinear
  w.Ad(gs_reg::kZbuf1, LoadU64(ctx + display_field::kDrawZbuf1) | 1ull << 32);
  if (!(LoadU8(map + terrain_map::kPassFlags) & 0x80)) {
    const std::uint32_t record = LoadU32(map + terrain_map::kTextureRecord);
    if (record != 0) {
      w.at = WriteTextureUploadPacket(record, w.at, 1, 0);
      w.at = WriteTextureStatePacket(record, w.at);
    } else {
      // The area's texture was not loaded: its state packet would read a
      // TEX0_1 through address 0; the record's own texture stays.
      LogOnce("sea:area-texture-missing", platform::kLogWarn, "game",
              "DrawSeaSurface: no area texture record; the sea keeps its own texture");
    }
  }
  EndPacket(page_table, kSeaSlot, (w.at + 15) & ~15u);

  SeaFade fade{};
  fade.far = LoadF32(map + terrain_map::kFarDistance);
  fade.a = FpuDiv(255.0f, FpuSub(fade.far, LoadF32(map + terrain_map::kFogStart)));
  fade.scroll = FpuDiv(FpuFromDouble(LoadU32(ctx + 44) % kScrollPeriod), static_cast<float>(kScrollPeriod));

  // The four buffers in turn: frames still in flight keep theirs.
  const std::uint32_t previous = LoadU32(sea + sea_surface::kBufferIndex);
  const std::uint32_t index = previous > 2 ? 0 : previous + 1;
  StoreU32(sea + sea_surface::kBufferIndex, index);
  const std::uint32_t buffer = LoadU32(sea + sea_surface::kVertexBuffers + 4 * index);
  std::uint32_t at = buffer;
  // A buffer the work arena could not give is 0: nothing is written through
  // it, so no sea this pass (slot 31 still restores the state).
  const std::uint32_t blocks_listed = buffer != 0 ? LoadU32(map + terrain_map::kVisibleBlockCount) : 0;
  if (buffer == 0)
    LogOnce("sea:vertex-buffer-missing", platform::kLogWarn, "game",
            "DrawSeaSurface: no vertex buffer %u (the work arena had no room); the sea is not drawn", index);

  std::uint32_t blocks = blocks_listed;
  if (blocks > terrain_scratch::kBlockCapacity) {
    LogOnce("sea:block-count", platform::kLogWarn, "game",
            "DrawSeaSurface: %u visible blocks, the lists hold %u; drawing the first %u", blocks, terrain_scratch::kBlockCapacity,
            terrain_scratch::kBlockCapacity);
    blocks = terrain_scratch::kBlockCapacity;
  }
  const std::uint32_t xs = LoadU32(map + terrain_map::kVisibleBlocksX);
  const std::uint32_t zs = LoadU32(map + terrain_map::kVisibleBlocksZ);
  static constexpr std::uint32_t kTriangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // Signed halfwords: near the map's low edges the window's blocks start
    // at negative cells.
    WriteQuadTemplate(LoadS16(xs + 2 * b) * 2048 - 262144, LoadS16(zs + 2 * b) * 2048 - 262144);
    for (const auto& triangle : kTriangles) {
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t from = kSeaQuadTemplate + kOutVertexBytes * triangle[k];
        for (std::uint32_t part = 0; part < kOutVertexBytes; part += 16)
          CopyQuadword(kSeaClipBuffer + kClipVertexBytes * k + part, from + part);
      }
      std::int32_t n = 0;
      const std::uint32_t polygon = ClipPolygonToView(kSeaClipBuffer, n, clip);
      if (polygon == 0) continue;
      const std::uint32_t qwc = 3 * static_cast<std::uint32_t>(n) + 1;
      CntDirect(at, qwc);
      StoreU32(at + 16, static_cast<std::uint32_t>(n) | 0x8000u);
      StoreU32(at + 20, 0x302EC000u);  // PRE, PRIM 0x5D: textured, blended Gouraud fan; 3 registers
      StoreU32(at + 24, 0x412);        // ST, RGBAQ, XYZF2
      StoreU32(at + 28, 0);
      at += 32;
      for (std::int32_t k = 0; k < n; ++k)
        at = WriteSeaVertex(at, polygon + kOutVertexBytes * static_cast<std::uint32_t>(k), world_screen, projected,
                            fade);
    }
  }
  if (buffer != 0) {
    WriteDmaTag(at, kTagRet, 0, 0, kVifNop, kVifNop);
    OtAddCall(page_table, kSeaSlot, buffer, 0);
  }

  // Slot 31: depth test and writes back, clamp off, the view's scissor.
  GifWriter r{BeginPacket()};
  CntDirect(r.at, 5);
  r.at += 16;
  r.AdTag(4, true);
  r.Ad(gs_reg::kTest1, 0x70000);  // depth GREATER
  r.Ad(gs_reg::kZbuf1, LoadU64(ctx + display_field::kDrawZbuf1));
  r.Ad(gs_reg::kClamp1, 0);
  CopyPair(r, camera + camera_field::kScissor1);
  EndPacket(page_table, kSeaRestoreSlot, r.at);
}

void FillViewportAlpha(std::uint32_t camera, std::uint32_t table, std::uint32_t slot, std::int32_t alpha) {
  const std::int32_t wv = LoadS16(camera + camera_field::kViewportWidth);
  const std::int32_t hv = LoadS16(camera + camera_field::kViewportHeight);
  const std::int32_t cx = FpuFloatToInt(LoadF32(camera + camera_field::kCentreX));
  const std::int32_t cy = static_cast<std::uint16_t>(FpuFloatToInt(LoadF32(camera + camera_field::kCentreY)));
  // A negative width from the camera would give a negative column count and
  // a DMA count past the packet: none is drawn then.
  const std::int32_t n = std::max((wv + 63) / 64, 0);
  GifWriter w{BeginPacket()};
  CntDirect(w.at, 5);
  w.at += 16;
  w.AdTag(4, false);
  w.Ad(gs_reg::kAlpha1, 0x4A);  // colour unchanged, alpha from the source
  w.Ad(gs_reg::kClamp1, 0x4010);
  w.Ad(gs_reg::kTest1, 0x30000);
  w.Ad(gs_reg::kZbuf1, 0x101000000ull);  // depth writes off
  CntDirect(w.at, static_cast<std::uint32_t>(n) + 3);
  w.at += 16;
  w.Tag(1, false, kGifRegList, 2, 0x10);  // PRIM, RGBAQ
  w.Word(0x46);                           // blended sprite
  w.Word((0x808080u | static_cast<std::uint32_t>(alpha) << 24) | std::uint64_t{0x3F800000u} << 32);
  w.Tag(static_cast<std::uint32_t>(n), true, kGifRegList, 2, kXyzf3 | kXyzf2 << 4);
  const std::int32_t x0 = (cx - wv / 2) * 16, y0 = (cy - hv / 2) * 16, y1 = (cy + hv / 2) * 16;
  for (std::int32_t k = 0; k < n; ++k) {
    w.Word(XyWord(x0 + 1024 * k, y0));
    w.Word(XyWord(x0 + 1024 * k + 1024, y1));
  }
  CntDirect(w.at, 2);
  w.at += 16;
  w.AdTag(1, true);
  CopyPair(w, MainContextAddress() + display_field::kDrawZbuf1);
  EndPacket(table, slot, w.at);
}

}  // namespace tavo::game
