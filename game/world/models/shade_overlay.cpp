#include "world/models/shade_overlay.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/lighting_block.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_defs.h"

namespace tavo::game {

using guest::FpuAdd;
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

namespace {

// Register addresses the shared list does not name.
constexpr std::uint64_t kXyzf2 = 0x04;
constexpr std::uint64_t kXyzf3 = 0x0C;
constexpr std::uint64_t kXyoffset1 = 0x18;
constexpr std::uint64_t kScissor1Reg = 0x40;
constexpr std::uint64_t kFrame1 = 0x4C;

constexpr std::uint64_t kQOne = std::uint64_t{0x3F800000u} << 32;
// UV, XYZF3, UV, XYZF2 and UV, XYZF2, UV, XYZF2 register lists.
constexpr std::uint64_t kStripRegs3 = 0x43C3;
constexpr std::uint64_t kStripRegs2 = 0x4343;
// PRIM 0x116: textured sprite with UV, context 1.
constexpr std::uint64_t kTexturedSprite = 0x116;
// Region repeat with U mask 0x3F7 and V mask 0x3FF: U loses its bit 3.
constexpr std::uint64_t kHalfWordClamp = 0x3FF003F7Full;

// VIF codes of the model passes.
constexpr std::uint32_t kStcycl44 = 0x01000404u;
constexpr std::uint32_t kStcycl22 = 0x01000202u;
constexpr std::uint32_t kUnpackCamera = 0x6C0C0020u;
constexpr std::uint32_t kUnpackLights = 0x6C02002Cu;
constexpr std::uint32_t kUnpackTemplates = 0x6C03402Eu;
constexpr std::uint32_t kUnpackPass = 0x6E014031u;
constexpr std::uint32_t kUnpackMatrices = 0x6C088000u;

// Frame layout: two per-joint matrices and the two light vectors.
constexpr std::uint32_t kJointWorld = 0, kJointScreen = 64, kLight = 128, kLight32 = 144, kFrameBytes = 256;

std::uint64_t Field(std::int32_t v) { return static_cast<std::uint32_t>(v); }

std::uint64_t Scissor(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  return Field(x0) | Field(x1) << 16 | Field(y0) << 32 | Field(y1) << 48;
}

// A value with its upper word replaced.
std::uint64_t WithUpper(std::uint64_t value, std::uint32_t upper) {
  return (value & 0xFFFFFFFFull) | std::uint64_t{upper} << 32;
}

// A 32-bit texture at `block` of `units` 64-pixel columns, 1024 x 1024,
// colour and alpha, modulated.
std::uint64_t ModulateTex0(std::uint32_t block, std::int32_t units) {
  return block | Field(units) << 14 | 0xA8000000ull | 6ull << 32;
}

struct Writer {
  std::uint32_t at;

  void Cnt(std::uint32_t qwc, std::uint32_t vif1, std::uint32_t vif2) {
    WriteDmaTag(at, kTagCnt, qwc, 0, vif1, vif2);
    at += 16;
  }
  // cnt n with a VIF code and DIRECT n.
  void Direct(std::uint32_t qwc, std::uint32_t vif1 = kVifNop) { Cnt(qwc, vif1, VifDirect(qwc)); }
  GifWriter Gif() { return GifWriter{at}; }
  void Take(const GifWriter& g) { at = g.at; }
};

// The geometry of the pass, from the camera's viewport and the display.
struct Layout {
  std::int32_t n;      // 64-pixel strips of the viewport
  std::int32_t a;      // buffer width of the half-size buffers, in 64-pixel units
  std::int32_t b, c, d;  // half-size viewport left, width and height
  std::int32_t x0, y0, width, height;
  std::int32_t half_top;  // the viewport's first row in the half-size buffers
  std::int32_t cx, cy, hc;
  std::int32_t j, ytop, ybot;  // half-size destination: left edge, top and bottom (12.4)
  std::int32_t display_width, display_height;
};

Layout MakeLayout(std::uint32_t camera) {
  const std::uint32_t ctx = MainContextAddress();
  Layout l{};
  l.x0 = LoadS16(camera + camera_field::kViewportX);
  l.y0 = LoadS16(camera + camera_field::kViewportY);
  l.width = LoadS16(camera + camera_field::kViewportWidth);
  l.height = LoadS16(camera + camera_field::kViewportHeight);
  l.display_width = LoadU16(ctx + display_field::kDrawWidth);
  l.display_height = LoadU16(ctx + display_field::kDrawHeight);
  // A negative viewport width would make negative strip counts and DMA
  // counts past the packet: no strips then.
  l.n = std::max((l.width + 63) / 64, 0);
  l.a = (l.display_width / 2 + 63) / 64;
  l.b = l.x0 >> 1;
  l.c = l.width >> 1;
  l.d = l.height >> 1;
  l.half_top = l.y0 >> 1;
  l.cx = FpuFloatToInt(LoadF32(camera + camera_field::kCentreX));
  l.cy = FpuFloatToInt(LoadF32(camera + camera_field::kCentreY));
  l.hc = (l.cy - 2048) / 2 + 2048;
  l.j = ((l.cx - 2048) / 2 - (l.width >> 2) + 2048) * 16;
  l.ytop = (l.hc - (l.height >> 2)) * 16;
  l.ybot = (l.hc + (l.height >> 2)) * 16;
  return l;
}

// The half-size buffers' drawing offset and the viewport's scissor in them.
std::uint64_t HalfOffset(const Layout& l) {
  return Field((2048 - l.display_width / 4) * 16) | Field((2048 - l.display_height / 4) * 16) << 32;
}
std::uint64_t HalfScissor(const Layout& l) {
  return Scissor(l.b, l.b + l.c - 1, l.half_top, l.half_top + l.d - 1);
}

// Full-size viewport strips read into the half-size buffer: the source from
// the viewport's own rows.
void HalfSizeStrips(GifWriter& g, const Layout& l) {
  g.Tag(static_cast<std::uint32_t>(l.n), true, kGifRegList, 4, kStripRegs3);
  for (std::int32_t i = 0; i < l.n; ++i) {
    g.Word(XyWord(l.x0 * 16 + 1024 * i, l.y0 * 16));
    g.Word(XyWord(l.j + 512 * i, l.ytop));
    g.Word(XyWord(l.x0 * 16 + 1024 * i + 1024, (l.y0 + l.height) * 16));
    g.Word(XyWord(l.j + 512 * i + 512, l.ybot));
  }
}

// The half-size viewport read at texel centres; `top` and `bottom` are the
// destination rows (12.4), `x0` and `step` the destination strips.
void HalfSizeSourceStrips(GifWriter& g, const Layout& l, std::int32_t x0, std::int32_t step, std::int32_t top,
                          std::int32_t bottom) {
  g.Tag(static_cast<std::uint32_t>(l.n), true, kGifRegList, 4, kStripRegs3);
  const std::int32_t v = l.half_top * 16;
  for (std::int32_t i = 0; i < l.n; ++i) {
    g.Word(XyWord(l.b * 16 + 512 * i + 8, v + 8));
    g.Word(XyWord(x0 + step * i, top));
    g.Word(XyWord(l.b * 16 + 512 * i + 520, v + l.d * 16 + 8));
    g.Word(XyWord(x0 + step * i + step, bottom));
  }
}

// The REGLIST head of a textured pass: PRIM, TEX0_1, RGBAQ and a NOP.
void TexturedHead(GifWriter& g, std::uint64_t tex0, std::uint32_t colour) {
  g.Tag(1, false, kGifRegList, 4, 0xF160);
  g.Word(kTexturedSprite);
  g.Word(tex0);
  g.Word(colour | kQOne);
  g.Word(0);
}

void CopyPair(GifWriter& g, std::uint32_t pair) { g.Ad(LoadU64(pair + 8), LoadU64(pair)); }

// One model pass (0 adds the model, 1 takes it off) over the joints.
void ModelPass(Writer& w, std::uint32_t pass, std::uint32_t instance, std::uint32_t camera,
               std::uint32_t world_matrix, const GuestFrame& frame) {
  w.Direct(2);
  GifWriter g = w.Gif();
  g.AdTag(1, true);
  g.Ad(gs_reg::kTest1, 0x7C000);  // destination alpha bit 7 set; depth GREATER
  w.Take(g);

  const std::uint32_t light = frame.at(kLight), light32 = frame.at(kLight32);
  const std::uint32_t block = LoadU32(kFlightLightingBlockWord);
  for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(light + k, LoadU32(block + k));
  sce::MultiplyVectorByScalar(light32, light, -32.0f);
  StoreF32(light32 + 12, 0.0f);

  w.Direct(2, kVifFlush);
  g = w.Gif();
  g.AdTag(1, true);
  g.Ad(gs_reg::kAlpha1, (pass == 0 ? 0x68 : 0x62) | 128ull << 32);  // Cs x FIX + Cd, then Cd - Cs x FIX
  w.Take(g);

  w.Direct(2);
  g = w.Gif();
  g.Tag(1, true, kGifPacked, 1, gs_reg::kRgbaq);
  StoreU32(g.at, 1);
  StoreU32(g.at + 4, 1);
  StoreU32(g.at + 8, 1);
  StoreU32(g.at + 12, 128);
  g.at += 16;
  w.Take(g);

  w.Cnt(12, kStcycl44, kUnpackCamera);
  for (const std::uint32_t m : {camera_field::kWorldScreen, camera_field::kWorldClip, camera_field::kView}) {
    for (std::uint32_t k = 0; k < 64; k += 4) StoreU32(w.at + k, LoadU32(camera + m + k));
    w.at += 64;
  }
  w.Cnt(2, kStcycl22, kUnpackLights);
  for (const std::uint32_t v : {light, light32}) {
    for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(w.at + k, LoadU32(v + k));
    w.at += 16;
  }
  w.Cnt(3, kVifNop, kUnpackTemplates);
  g = w.Gif();
  g.Tag(1, false, kGifPacked, 5, 0x44441, 0x44, true);  // blended strips: RGBAQ, XYZF2 x 4
  g.Tag(1, false, kGifPacked, 4, 0x4441, 0x43, true);   // blended triangles: RGBAQ, XYZF2 x 3
  g.Tag(0, true, kGifPacked, 0, 0);
  w.Take(g);
  w.Cnt(0, kUnpackPass, pass);
  w.Cnt(0, kVifNop, kVifMscal0);

  const std::uint32_t def = LoadU32(instance + model_instance_field::kDef);
  std::uint32_t joints = LoadU32(def + model_def_field::kJointCount);
  if (joints > kMaxModelJoints) {
    LogOnce("models:shade-joint-count", platform::kLogWarn, "game",
            "DrawModelShadeOverlay: %u joints (instance 0x%08X); drawing the first %u", joints, instance,
            kMaxModelJoints);
    joints = kMaxModelJoints;
  }
  const std::uint32_t flags = LoadU32(instance + model_instance_field::kJointFlags);
  const std::uint32_t worlds = LoadU32(instance + model_instance_field::kWorldMatrices);
  const std::uint32_t packets = LoadU32(instance + model_instance_field::kCurrentPackets);
  const std::uint32_t mw = frame.at(kJointWorld), ms = frame.at(kJointScreen);
  for (std::uint32_t j = 0; j < joints; ++j) {
    if (LoadU32(flags + 4 * j) & (kJointHiddenByChannel | kJointHiddenByGroup)) continue;
    MultiplyMatrix4x4(mw, world_matrix, worlds + 64 * j);
    MultiplyMatrix4x4(ms, camera + camera_field::kWorldScreen, mw);
    for (int buffer = 0; buffer < 2; ++buffer) {
      w.Cnt(9, kStcycl44, kUnpackMatrices);
      for (const std::uint32_t m : {mw, ms}) {
        for (std::uint32_t k = 0; k < 64; k += 4) StoreU32(w.at + k, LoadU32(m + k));
        w.at += 64;
      }
      StoreU32(w.at, kVifNop);
      StoreU32(w.at + 4, kVifNop);
      StoreU32(w.at + 8, kVifNop);
      StoreU32(w.at + 12, kVifMscal0);
      w.at += 16;
    }
    WriteDmaTag(w.at, kTagCall, 0, LoadU32(packets + 4 * j), kVifNop, kVifNop);
    w.at += 16;
  }
  w.Cnt(0, kVifFlush, kVifNop);
}

}  // namespace

void CopyVector4(std::uint32_t dst, std::uint32_t src) {
  for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(dst + k, LoadU32(src + k));
}

void SetupCameraAtScale(std::uint32_t camera, float scale) {
  using namespace camera_field;
  const std::uint32_t view = camera + kView;
  sce::MakeUnitMatrix(view);
  RotateMatrixZXY(view, view, camera + kAngles);
  sce::TranslateMatrix(view, view, camera + kPosition);
  sce::InvertRigidMatrix(view, view);

  const std::int32_t vx = LoadS16(camera + kViewportX), vy = LoadS16(camera + kViewportY);
  const std::int32_t vw = LoadS16(camera + kViewportWidth), vh = LoadS16(camera + kViewportHeight);
  if (LoadU32(camera + kFlags) & 1u) {
    StoreF32(camera + kScaleX, static_cast<float>(vw) / LoadF32(camera + kViewWidth));
    StoreF32(camera + kScaleY, static_cast<float>(vh) / LoadF32(camera + kViewHeight));
  }
  const float cx = FpuAdd(FpuMul(FpuSub(LoadF32(camera + kCentreX), 2048.0f), scale), 2048.0f);
  const float cy = FpuAdd(FpuMul(FpuSub(LoadF32(camera + kCentreY), 2048.0f), scale), 2048.0f);
  sce::BuildScreenProjectionMatrix(camera + kScreen, LoadF32(camera + kProjection),
                                   FpuMul(scale, LoadF32(camera + kScaleX)), FpuMul(scale, LoadF32(camera + kScaleY)),
                                   cx, cy, LoadF32(camera + kDepthFar), LoadF32(camera + kDepthNear),
                                   LoadF32(camera + kNear), FpuMul(LoadF32(camera + kFar), LoadF32(kShadeDepthScale)));
  MakeProjectionMatrix(camera + kClip, LoadF32(camera + kViewWidth), LoadF32(camera + kViewHeight),
                       LoadF32(camera + kProjection), LoadF32(camera + kNear), LoadF32(camera + kFar));
  MultiplyMatrix4x4(camera + kWorldScreen, camera + kScreen, view);
  MultiplyMatrix4x4(camera + kWorldClip, camera + kClip, view);

  // The scissor's far edges scale; its near edges stay.
  const std::int32_t x1 = FpuFloatToInt(FpuMul(FpuFromDouble(vx + vw), scale)) - 1;
  const std::int32_t y1 = FpuFloatToInt(FpuMul(FpuFromDouble(vy + vh), scale)) - 1;
  const std::uint64_t scissor = Scissor(vx, x1, vy, y1);
  StoreU64(camera + kScissor1, scissor);
  StoreU64(camera + kScissor1 + 8, 0x40);
  StoreU64(camera + kScissor2, scissor);
  StoreU64(camera + kScissor2 + 8, 0x41);
}

std::uint32_t CopyViewportRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t block, std::int32_t buffer_width,
                                              std::int32_t half_width, std::int32_t half_height, std::int32_t x,
                                              std::int32_t columns, std::int32_t rows) {
  const std::int32_t k = std::max((columns + 63) / 64, 0);
  Writer w{packet};
  w.Direct(static_cast<std::uint32_t>(2 * k + 12));
  GifWriter g = w.Gif();
  g.AdTag(7, false);
  g.Ad(gs_reg::kZbuf1, WithUpper(LoadU64(MainContextAddress() + display_field::kDrawZbuf1), 1));
  g.Ad(kXyoffset1, 0);
  g.Ad(gs_reg::kTest1, 0x30000);
  g.Ad(gs_reg::kTexflush, 0);
  g.Ad(kFrame1, block / 32 | Field(buffer_width) << 16 | 0x0Aull << 24);  // PSMCT16S
  g.Ad(gs_reg::kTex1_1, 0);
  g.Ad(kScissor1Reg, Scissor(0, half_width - 1, 0, 2 * half_height - 1));
  g.Tag(1, false, kGifRegList, 4, 0xF860);  // PRIM, TEX0_1, CLAMP_1, NOP
  g.Word(kTexturedSprite);
  // PSMCT16S, 1024 x 1024, colour and alpha, decal.
  g.Word(block | Field(buffer_width) << 14 | 0x0Aull << 20 | 10ull << 26 | 10ull << 30 | 1ull << 34 | 1ull << 35);
  g.Word(kHalfWordClamp);
  g.Word(0);
  g.Tag(static_cast<std::uint32_t>(k), true, kGifRegList, 4, kStripRegs2);
  for (std::int32_t i = 0; i < k; ++i) {
    const std::int32_t sx = x * 16 + 1024 * i;
    g.Word(XyWord(sx + 8, 8));
    g.Word(XyWord(sx, 0));
    g.Word(XyWord(sx + 1032, rows * 32 + 8));
    g.Word(XyWord(sx + 1024, rows * 32));
  }
  return g.at;
}

void DrawModelShadeOverlay(std::uint32_t instance, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                           std::uint32_t world_matrix, std::uint32_t model_block, std::uint32_t mask_block,
                           std::uint32_t /*rotation_matrix*/, std::int32_t strength) {
  if (strength == 0) return;
  OtAddRef(table, slot, kShadeSetupPacket, LoadU16(kShadeSetupPacketCount));
  SetupCameraAtScale(camera, 0.5f);

  const std::uint32_t ctx = MainContextAddress();
  const Layout l = MakeLayout(camera);
  const std::uint32_t n = static_cast<std::uint32_t>(l.n);
  const std::uint64_t masked_zbuf = WithUpper(LoadU64(ctx + display_field::kDrawZbuf1), 1);
  // The mask block as a 24-bit depth buffer without writes.
  const std::uint64_t mask_zbuf = mask_block / 32 | 1ull << 24 | 1ull << 32;
  const std::int32_t frame_units = (l.display_width + 63) / 64;
  // Rows of the half-size buffers the copies cover: down to the viewport's
  // last row, whole pages from the top.
  const std::int32_t copy_rows = l.half_top + l.d;
  GuestFrame frame(kFrameBytes);

  Writer w{BeginPacket()};
  w.Direct(2);
  GifWriter g = w.Gif();
  g.AdTag(1, true);
  g.Ad(gs_reg::kTexa, 0);
  w.Take(g);

  // The scene's depth under the viewport, at half size, into the mask block.
  w.Direct(6);
  g = w.Gif();
  g.AdTag(5, true);
  g.Ad(gs_reg::kZbuf1, masked_zbuf);
  g.Ad(kFrame1, mask_block / 32 | Field(l.a) << 16 | 0x31ull << 24);  // the 24-bit Z layout
  g.Ad(kXyoffset1, HalfOffset(l));
  g.Ad(kScissor1Reg, HalfScissor(l));
  g.Ad(gs_reg::kTest1, 0x30000);
  w.Take(g);
  w.Direct(3);
  g = w.Gif();
  g.AdTag(2, false);
  g.Ad(gs_reg::kTex1_1, 0);
  g.Ad(gs_reg::kClamp1, 0x4010);
  w.Take(g);
  w.Direct(2 * n + 3);
  g = w.Gif();
  g.Tag(1, false, kGifRegList, 2, 0x60);  // PRIM, TEX0_1
  g.Word(kTexturedSprite);
  // The Z buffer read as a texture: colour only, decal.
  g.Word(std::uint64_t{32u * LoadU16(ctx + display_field::kZPage)} | Field(frame_units) << 14 |
         std::uint64_t{LoadU8(ctx + display_field::kZPsm)} << 20 | 10ull << 26 | 10ull << 30 | 1ull << 35);
  HalfSizeStrips(g, l);
  w.Take(g);

  // The frame's alpha under black, at half size, into the model block.
  w.Direct(3);
  g = w.Gif();
  g.AdTag(2, false);
  g.Ad(kFrame1, model_block / 32 | Field(l.a) << 16);
  g.Ad(gs_reg::kZbuf1, mask_zbuf);
  w.Take(g);
  w.Direct(3);
  g = w.Gif();
  g.AdTag(2, false);
  g.Ad(gs_reg::kTest1, 0x30000);
  g.Ad(gs_reg::kTex1_1, 0x60);
  w.Take(g);
  w.Direct(2 * n + 4);
  g = w.Gif();
  TexturedHead(g, ModulateTex0(0, frame_units), 0x80000000u);
  HalfSizeStrips(g, l);
  w.Take(g);
  w.Direct(2);
  g = w.Gif();
  g.AdTag(1, true);
  g.Ad(gs_reg::kZbuf1, mask_zbuf);
  w.Take(g);

  for (std::uint32_t pass = 0; pass < 2; ++pass) ModelPass(w, pass, instance, camera, world_matrix, frame);

  w.at = CopyViewportRedGreenToBlueAlpha(w.at, model_block, l.a, l.display_width / 2, l.display_height / 2, l.b,
                                         l.c, copy_rows);

  // The depth copy becomes a colour buffer: grey over the viewport, black
  // where the model left no alpha, then that grey into the mask's alpha.
  w.Direct(7);
  g = w.Gif();
  g.AdTag(6, false);
  g.Ad(gs_reg::kTexflush, 0);
  g.Ad(kFrame1, mask_block / 32 | Field(l.a) << 16);
  g.Ad(kXyoffset1, HalfOffset(l));
  g.Ad(kScissor1Reg, HalfScissor(l));
  g.Ad(gs_reg::kZbuf1, masked_zbuf);
  g.Ad(gs_reg::kTest1, 0x30000);
  w.Take(g);
  w.Direct(n + 3);
  g = w.Gif();
  g.Tag(1, false, kGifRegList, 2, 0x10);  // PRIM, RGBAQ
  g.Word(6);
  const std::uint32_t f = static_cast<std::uint32_t>(strength);
  g.Word((f | f << 8 | f << 16 | 0x80000000u) | kQOne);
  g.Tag(n, true, kGifRegList, 2, kXyzf3 | kXyzf2 << 4);
  for (std::int32_t i = 0; i < l.n; ++i) {
    g.Word(XyWord(l.j + 512 * i, l.ytop));
    g.Word(XyWord(l.j + 512 * i + 512, l.ybot));
  }
  w.Take(g);
  w.Direct(4);
  g = w.Gif();
  g.AdTag(3, false);
  g.Ad(gs_reg::kTest1, 0x30007);  // only where the texture's alpha is 0
  g.Ad(gs_reg::kTexflush, 0);
  g.Ad(gs_reg::kClamp1, 0);
  w.Take(g);
  w.Direct(2 * n + 4);
  g = w.Gif();
  TexturedHead(g, ModulateTex0(model_block, l.a), 0x80000000u);
  HalfSizeSourceStrips(g, l, l.j, 512, l.ytop, l.ybot);
  w.Take(g);
  w.at = CopyViewportRedGreenToBlueAlpha(w.at, mask_block, l.a, l.display_width / 2, l.display_height / 2, l.b,
                                         l.c, copy_rows);

  SetupCameraAtScale(camera, 1.0f);

  // The mask into the frame's alpha over the viewport, centred on the view's
  // own centre, then the frame darkened by it.
  const std::int32_t left = (l.cx - l.c) * 16;
  const std::int32_t top = (l.cy - l.d) * 16, bottom = (l.cy + l.d) * 16;
  w.Direct(8, kVifFlush);
  g = w.Gif();
  g.AdTag(7, true);
  g.Ad(kFrame1, WithUpper(LoadU64(ctx + display_field::kDrawFrame1), 0x00FFFFFFu));  // alpha only
  g.Ad(gs_reg::kTest1, 0x30000);
  g.Ad(gs_reg::kClamp1, 0x4010);
  g.Ad(kXyoffset1, LoadU64(ctx + display_field::kDrawXyoffset1));
  g.Ad(kScissor1Reg, LoadU64(camera + camera_field::kScissor1));
  g.Ad(gs_reg::kTexflush, 0);
  g.Ad(gs_reg::kTex1_1, 0x60);
  w.Take(g);
  w.Direct(2 * n + 4);
  g = w.Gif();
  TexturedHead(g, ModulateTex0(mask_block, l.a), 0x80808080u);
  HalfSizeSourceStrips(g, l, left, 1024, top, bottom);
  w.Take(g);
  w.Direct(4, kVifFlush);
  g = w.Gif();
  g.AdTag(3, false);
  g.Ad(kFrame1, LoadU64(ctx + display_field::kDrawFrame1));
  g.Ad(gs_reg::kTest1, 0x30000);
  g.Ad(gs_reg::kAlpha1, 0x56);  // (0 - Cd) x Ad + Cd
  w.Take(g);
  w.Direct(n + 3);
  g = w.Gif();
  g.Tag(1, false, kGifRegList, 2, 0x10);  // PRIM, RGBAQ
  g.Word(0x46);                           // blended sprite
  g.Word(0x80808080u | kQOne);
  g.Tag(n, true, kGifRegList, 2, kXyzf2 | kXyzf2 << 4);
  for (std::int32_t i = 0; i < l.n; ++i) {
    g.Word(XyWord(left + 1024 * i, top));
    g.Word(XyWord(left + 1024 * i + 1024, bottom));
  }
  w.Take(g);

  w.Direct(4, kVifFlush);
  g = w.Gif();
  g.AdTag(3, true);
  for (const std::uint32_t field : {display_field::kDrawFrame1, display_field::kDrawZbuf1, display_field::kDrawTest1})
    CopyPair(g, ctx + field);
  w.Take(g);
  EndPacket(table, slot, w.at);
}

}  // namespace tavo::game
