/*
 * Draws a glow over the finished picture at the place where the terrain map's light direction
 * meets the screen. The direction is projected with the camera's rotation only, the sprite is cut
 * first to the GS coordinate range and then to the viewport, and its texture coordinates follow
 * the cuts. The building function returns its packet address unchanged when nothing is placed, and
 * the linking function then still sends the depth and test registers. The scratchpad's first 224
 * bytes serve as work space.
 */
#include "world/sky/sun_overlay.h"

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/shade_overlay.h"
#include "world/sky/sky_pass.h"
#include "world/sky/triangle_clipping.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU64;
using guest::WrapAdd;
using guest::WrapShiftLeft;
using guest::WrapSub;
namespace sc = sun_overlay_scratch;

namespace {

constexpr std::uint64_t kOverlayFrame = 0xFF00000000080000ull;  // base 0, width 512, alpha not written
constexpr std::uint64_t kOverlayTest = 0x3400Dull;  // alpha > 0, destination alpha bit 7 clear, depth always
constexpr std::uint64_t kOverlayZbuf = 0x1310000A8ull;  // block 168, 24-bit Z, not written
constexpr std::uint64_t kOverlayTex0 = 0x2007E982A9B0A100ull;  // block 0x2100, PSMT8H, CLUT 0x3F4C
constexpr std::uint64_t kOverlayPrim = 0x156;  // sprite, textured, blended, UV, context 1
constexpr std::uint64_t kOverlayColour = 0x60808080ull;
constexpr std::int32_t kTexelFirst = 8, kTexelLast = 1016, kTexelSpan = 1008;  // 12.4: texels 0.5 .. 63.5
constexpr std::int32_t kLimit = 0xFFFF;

// The texture coordinate moved in by `overlap` of a sprite 2 half wide.
std::int32_t TexelShift(std::int32_t overlap, std::int32_t half) {
  // An overlap of 100 on a sprite with half size 400 moves the coordinate by 100 x 1008 / 800 =
  // 126. The divisor is not 0 here: the centre lies within 4096 .. 61440, so only a half size of
  // at least 4096 can overrun the range.
  return FpuFloatToInt(FpuDiv(FpuMul(FpuFromDouble(overlap), static_cast<float>(kTexelSpan)),
                              FpuFromDouble(WrapAdd(half, half))));
}

struct Span {
  std::int32_t low, high, t_low, t_high;
};

// One axis of the sprite around centre c with half size h, cut at 0 and
// 0xFFFF with its texture coordinates moved in proportion.
Span CutSpan(std::int32_t c, std::int32_t h) {
  // With c = 4096 and h = 5120 the span is -1024 .. 9216. The 1024 units cut off move t_low by
  // 100, from 8 to 108, and low becomes 0, so the visible part of the texture does not shift or
  // stretch.
  Span s{WrapSub(c, h), WrapAdd(c, h), kTexelFirst, kTexelLast};
  if (s.low < 0) {
    s.t_low = WrapAdd(kTexelFirst, TexelShift(WrapSub(h, c), h));
    s.low = 0;
  }
  if (s.high >= 0x10000) {
    s.t_high = WrapSub(kTexelLast, TexelShift(WrapSub(s.high, kLimit), h));
    s.high = kLimit;
  }
  return s;
}

// Neither half is masked, so low has to lie within 0 .. 0xFFFF or it would mix into high.
std::uint64_t Word(std::int32_t low, std::int32_t high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(high) << 16 | static_cast<std::uint32_t>(low));
}

}  // namespace

void DrawSkyDirectionOverlay(std::uint32_t camera, std::uint32_t table, std::uint32_t slot) {
  if ((LoadU32(LoadU32(kSkyRecordWord) + sky_record::kFlags) & kSkySunOverlay) == 0) return;
  const std::uint32_t p = PacketPointer();
  // When the sun is not placed, e equals p + 16 and the packet holds just the tag and two register
  // writes below, 48 bytes in all.
  const std::uint32_t e = BuildSunOverlaySprite(p + 16, camera);
  GifWriter w{e};
  w.AdTag(2, true);
  const std::uint32_t ctx = MainContextAddress();
  CopyVector4(w.at, ctx + display_field::kDrawZbuf1);
  CopyVector4(w.at + 16, ctx + display_field::kDrawTest1);
  OtInsertPacket(table, slot, p, CloseDirectPacket(p, e + 48));
}

std::uint32_t BuildSunOverlaySprite(std::uint32_t packet, std::uint32_t camera) {
  const std::uint32_t s = guest::kScratchpadBase;
  const std::uint32_t matrix = s + sc::kMatrix, view = s + sc::kCamera;
  SetIdentityMatrix(matrix);
  // The identity is only read here and stays in `matrix` as the start of the sun's own rotation
  // below. No camera position enters, so moving the camera does not shift the glow.
  RotateMatrixZXY(view, matrix, camera + camera_field::kAngles);
  sce::InvertRigidMatrix(view, view);
  MultiplyMatrix4x4(view, camera + camera_field::kScreen, view);
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  sce::RotateMatrixX(matrix, matrix, -LoadF32(map + terrain_map::kDirectionAngleX));
  sce::RotateMatrixY(matrix, matrix, LoadF32(map + terrain_map::kDirectionAngleY));
  // The sun's rotation is applied first and the camera's second, which takes a point on the Z axis
  // along the sun direction to the screen.
  MultiplyMatrix4x4(matrix, view, matrix);

  StoreVector4(s + sc::kTestPoint, Vector4{0.0f, 0.0f, LoadF32(kSunOverlayDistance), 1.0f});
  sce::TransformPerspectiveFixed(s + sc::kProjected, matrix, s + sc::kTestPoint, 1);
  const auto x = static_cast<std::int32_t>(LoadU32(s + sc::kProjected));
  const auto y = static_cast<std::int32_t>(LoadU32(s + sc::kProjected + 4));
  const auto w = static_cast<std::int32_t>(LoadU32(s + sc::kProjected + 12));
  // In front of the camera and 256 .. 3840 pixels in on both axes.
  if (w <= 500 || x < 4096 || x > 61440 || y < 4096 || y > 61440) return packet;

  // The glow grows with the camera's projection value. These are half sizes in 12.4 units: l = 0.5
  // gives hy = 2048, or 128 pixels, and hx = 1640, or 102.5 pixels.
  const float l = FpuMul(LoadF32(camera + camera_field::kProjection), LoadF32(kSunOverlaySize));
  const std::int32_t hy = FpuFloatToInt(FpuMul(l, 4096.0f));
  const std::int32_t hx = FpuFloatToInt(FpuMul(l, 3280.0f));  // 0.8 of the height

  GifWriter g{packet};
  g.AdTag(5, false);
  g.Ad(gs_reg::kFrame1, kOverlayFrame);
  g.Ad(gs_reg::kTest1, kOverlayTest);
  g.Ad(gs_reg::kZbuf1, kOverlayZbuf);
  g.Ad(gs_reg::kTex1_1, 0x60);  // bilinear
  g.Ad(gs_reg::kAlpha1, 0x58);  // source x destination alpha + destination
  // The register list is read from its lowest digit up, so the four words below have to keep this
  // order.
  g.Tag(1, false, kGifRegList, 4, 0x1068);  // CLAMP_1, TEX0_1, PRIM, RGBAQ
  g.Word(5);  // clamp
  g.Word(kOverlayTex0);
  g.Word(kOverlayPrim);
  g.Word(kOverlayColour);

  // This cut comes before the packing into 16-bit halves, which needs coordinates within the GS
  // range. ClipSpriteSpan gets the viewport as a second limit.
  const Span across = CutSpan(x, hx), down = CutSpan(y, hy);
  const std::int32_t cx = FpuFloatToInt(LoadF32(camera + camera_field::kCentreX));
  const std::int32_t cy = FpuFloatToInt(LoadF32(camera + camera_field::kCentreY));
  const std::int32_t half_w = LoadS16(camera + camera_field::kViewportWidth) / 2;
  const std::int32_t half_h = LoadS16(camera + camera_field::kViewportHeight) / 2;
  // A centre of 2048 and a width of 512 give edges at 1792 and 2304 pixels, or 28672 and 36864 in
  // 12.4 units.
  const std::uint64_t first = Word(WrapShiftLeft(WrapSub(cx, half_w), 4), WrapShiftLeft(WrapSub(cy, half_h), 4));
  const std::uint64_t second = Word(WrapShiftLeft(WrapAdd(cx, half_w), 4), WrapShiftLeft(WrapAdd(cy, half_h), 4));
  const std::uint32_t e = ClipSpriteSpan(g.at, Word(across.low, down.low), Word(across.high, down.high),
                                         Word(across.t_low, down.t_low), Word(across.t_high, down.t_high), first,
                                         second);
  // Frame, depth and test of the main context back.
  GifWriter r{e};
  // Later context 1 drawing would otherwise keep the masked alpha, the disabled Z writes and the
  // destination alpha test. One tag and three entries make the 64 bytes added to the returned end.
  r.AdTag(3, true);
  const std::uint32_t ctx = MainContextAddress();
  CopyVector4(r.at, ctx + display_field::kDrawFrame1);
  CopyVector4(r.at + 16, ctx + display_field::kDrawZbuf1);
  CopyVector4(r.at + 32, ctx + display_field::kDrawTest1);
  return e + 64;
}

}  // namespace tavo::game
