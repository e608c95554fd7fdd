#include "world/sky/cloud_puffs.h"

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/sprite_packets.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"
#include "world/models/shade_overlay.h"
#include "world/sky/offscreen_target.h"
#include "world/sky/sky_colours.h"
#include "world/sky/sky_pass.h"
#include "world/sky/triangle_clipping.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMul;
using guest::WrapAdd;
using guest::WrapSub;
namespace sc = cloud_pass_scratch;
namespace pe = cloud_puff_entry;
namespace be = cloud_blob_entry;

namespace {

constexpr std::uint64_t kXyoffset1 = 0x18, kScissor1 = 0x40;
constexpr std::uint64_t kMaskedZbuf = 0x1310000A8ull;
constexpr std::uint64_t kTestAlways = 0x30000ull;
constexpr std::uint32_t kPaused = 0x100;
constexpr float kPuffDistance = 147456.0f;
constexpr std::int32_t kPuffSize = 128;

// A lighting rectangle's corner: (base + dx) in X, (base + dy) in Y, Z 0.
std::uint64_t RectangleCorner(std::int32_t base, std::int32_t dx, std::int32_t dy, bool towards) {
  const std::int32_t x = towards ? WrapAdd(base, dx) : WrapSub(base, dx);
  const std::int32_t y = towards ? WrapAdd(base, dy) : WrapSub(base, dy);
  return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16;
}

// The light's alpha byte over the colour's RGB.
std::uint32_t WithLightAlpha(float a, std::uint32_t colour) {
  if (a < 0.0f) a = 0.0f;
  return static_cast<std::uint32_t>(FpuFloatToInt(a)) << 24 | (colour & 0xFFFFFFu);
}

}  // namespace

void SetUpCloudPuffView(std::uint32_t scratch, std::uint32_t camera, std::uint32_t entries) {
  const std::uint32_t v = scratch + sc::kPuffVector, m = scratch + sc::kPuffMatrix;
  const std::uint32_t p = scratch + sc::kPuffProjection, light = scratch + sc::kSunDirection;

  // The puff's origin seen from kPuffDistance away with the camera's turn.
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, camera + camera_field::kAngles);
  StoreVector4(v, Vector4{0.0f, 0.0f, -kPuffDistance, 1.0f});
  sce::TransformVector(v, m, v);
  sce::TranslateMatrix(m, m, v);
  sce::InvertRigidMatrix(m, m);

  // Projected onto the 128 x 128 puff target centred on (2048, 2048).
  sce::MakeUnitMatrix(p);
  sce::BuildScreenProjectionMatrix(p, 80.0f, 1.0f, 1.0f, 2048.0f, 2048.0f, LoadF32(camera + camera_field::kDepthFar),
                                   LoadF32(camera + camera_field::kDepthNear), LoadF32(camera + camera_field::kNear),
                                   2.0f * LoadF32(camera + camera_field::kFar));
  sce::MultiplyMatrix(p, p, m);

  // The sun's direction in camera space.
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  sce::MakeUnitMatrix(m);
  sce::RotateMatrixX(m, m, LoadF32(map + terrain_map::kDirectionAngleX));
  sce::RotateMatrixY(m, m, LoadF32(map + terrain_map::kDirectionAngleY));
  sce::MultiplyMatrix(m, camera + camera_field::kView, m);
  StoreVector4(v, Vector4{0.0f, 0.0f, 1.0f, 0.0f});
  sce::TransformVector(light, m, v);
  const float lx = LoadF32(light), ly = LoadF32(light + 4), lz = LoadF32(light + 8);

  StoreU32(scratch + sc::kPuffDensity, static_cast<std::uint32_t>(LoadU16(entries + pe::kDensity) / 2) << 8);

  std::uint32_t shade = LoadU32(entries + pe::kShadeColour);
  std::uint32_t lit = LoadU32(entries + pe::kLitColour);
  // Lightning: the lit colour brightens and the shade colour darkens.
  if ((LoadU32(MainContextAddress()) & kPaused) == 0 && (LoadU32(LoadU32(kSkyStateWord) + sky_state::kFlash) & 1u) != 0) {
    const std::uint32_t r = sce::GuestRandom();
    if ((r & 0xFFF00u) > 0x80000u) {
      const float f = static_cast<float>((r >> 8) & 0xFFFu) * LoadF32(kCloudFlashScale);
      lit = static_cast<std::uint32_t>(LerpColor(f, lit, 0xFFFFFF));
      shade = static_cast<std::uint32_t>(LerpColor(f, shade, 0));
    }
  }

  // The base colour goes from shade to lit as the sun comes round behind the view.
  const float weight = FpuAdd(lz, LoadF32(kCloudBaseWeightOffset)) * LoadF32(kCloudBaseWeightScale);
  StoreU32(scratch + sc::kBaseColour, static_cast<std::uint32_t>(LerpColor(weight, shade, lit)));
  StoreU32(scratch + sc::kLitColour, WithLightAlpha(FpuSub(0.5f, lz) * LoadF32(kCloudLitAlphaScale), lit));
  StoreU32(scratch + sc::kShadeColour, WithLightAlpha(FpuAdd(lz, LoadF32(kCloudShadeAlphaOffset)) * 70.0f, shade));

  // 149.25-pixel rectangles around the target's centre, the lit one moved
  // towards the sun's screen direction, the shade one away from it.
  const std::int32_t px = FpuFloatToInt(lx * 288.0f), py = FpuFloatToInt(ly * 288.0f);
  const std::int32_t ux = FpuFloatToInt(lx * 336.0f), uy = FpuFloatToInt(ly * 336.0f);
  StoreU64(scratch + sc::kLitRectangle, RectangleCorner(31574, px, py, true));
  StoreU64(scratch + sc::kLitRectangle + 8, RectangleCorner(33962, px, py, true));
  StoreU64(scratch + sc::kShadeRectangle, RectangleCorner(31574, ux, uy, false));
  StoreU64(scratch + sc::kShadeRectangle + 8, RectangleCorner(33962, ux, uy, false));
}

std::uint32_t DrawCloudPuffTexture(std::uint32_t packet, std::uint32_t scratch, std::uint32_t block,
                                   std::uint32_t blobs, std::uint32_t entry, std::uint32_t camera) {
  GifWriter w{BeginOffscreenTarget(packet, block, kPuffSize, kPuffSize)};
  w.AdTag(4, false);
  w.Ad(gs_reg::kAlpha1, 0x44);        // (Cs - Cd) x As + Cd
  w.Ad(gs_reg::kTex0_1, 0x598006800);  // the blob texture, 64 wide, PSMCT32 64 x 64, RGBA, modulated
  w.Ad(gs_reg::kTex1_1, 0x60);
  w.Ad(gs_reg::kClamp1, 0);

  // Blob coordinates scaled by the entry, then projected.
  const std::uint32_t m = scratch + sc::kPuffMatrix;
  sce::MakeUnitMatrix(m);
  StoreU32(m, LoadU32(entry + pe::kScaleX));
  StoreU32(m + 20, LoadU32(entry + pe::kScaleY));
  StoreU32(m + 40, LoadU32(entry + pe::kScaleZ));
  sce::MultiplyMatrix(m, scratch + sc::kPuffProjection, m);
  w.at = DrawCloudPuffBlobs(LoadF32(entry + pe::kBlobSize), w.at, m, blobs);

  // The density into green only: the target copied onto itself modulated
  // by (0, density / 2, 0).
  w.Word(0x108B400000000001ull);  // NLOOP 1, PRE with PRIM 0x116, A+D
  w.Word(gs_reg::kAd);
  w.Ad(kXyoffset1, 0);
  w.Word(0x2400000000000001ull);  // REGLIST, NLOOP 1: TEX0_1, RGBAQ
  w.Word(0x16);
  w.Word(block | 0x2A8008000ull);  // the target, 128 wide, PSMCT32, colour only
  w.Word(LoadU32(scratch + sc::kPuffDensity));
  w.at = WriteTexturedSpriteStrips(w.at, 0, 0x08000800, 0x80008, 0x8080808);
  w.at = CopyRedGreenToBlueAlpha(w.at, block, block, kPuffSize, kPuffSize);
  w.at = LightCloudPuffTexture(w.at, scratch, block);

  // Context 1 back on the frame, without depth test or writes.
  const std::uint32_t ctx = MainContextAddress();
  w.AdTag(7, true);
  w.Ad(gs_reg::kTexflush, 0);
  CopyVector4(w.at, ctx + display_field::kDrawFrame1);
  CopyVector4(w.at + 16, camera + camera_field::kScissor1);
  CopyVector4(w.at + 32, ctx + display_field::kDrawXyoffset1);
  w.at += 48;
  w.Ad(gs_reg::kTexa, 0);
  w.Ad(gs_reg::kTest1, kTestAlways);
  w.Ad(gs_reg::kZbuf1, kMaskedZbuf);
  return w.at;
}

std::uint32_t DrawCloudPuffBlobs(float size_factor, std::uint32_t packet, std::uint32_t matrix,
                                 std::uint32_t blobs) {
  const float tx = VuMul(LoadF32(matrix + 48), 1.0f), ty = VuMul(LoadF32(matrix + 52), 1.0f);
  const float tw = VuMul(LoadF32(matrix + 60), 1.0f);
  const float size = VuMul(size_factor, 9216.0f);
  const float weight_scale = LoadF32(kCloudBlobColourScale);
  const auto row = [matrix](std::uint32_t r, float x, float y, float z, float t) {
    return VuAdd(VuAdd(VuAdd(VuMul(LoadF32(matrix + r), x), VuMul(LoadF32(matrix + 16 + r), y)),
                       VuMul(LoadF32(matrix + 32 + r), z)),
                 t);
  };
  GifWriter w{packet};
  for (std::uint32_t i = 0; i < kCloudPuffBlobs; ++i) {
    const std::uint32_t e = blobs + be::kBytes * i;
    const std::int32_t ix = LoadS16(e + be::kX), iy = LoadS16(e + be::kY), iz = LoadS16(e + be::kZ);
    const std::int32_t iw = LoadS16(e + be::kSize);
    const float x = static_cast<float>(ix), y = static_cast<float>(iy), z = static_cast<float>(iz);
    const float bx = row(0, x, y, z, tx), by = row(4, x, y, z, ty), bw = row(12, x, y, z, tw);
    const float q = VuDiv(1.0f, bw);
    const float h = VuMul(VuMul(static_cast<float>(iw), size), q);
    const float cx = VuMul(bx, q), cy = VuMul(by, q);
    const auto fixed = [](float f) { return static_cast<std::uint32_t>(VuFloatToFixed4(f)) & 0xFFFFu; };
    const std::uint64_t xy0 = fixed(VuAdd(cx, -h)) | fixed(VuAdd(cy, -h)) << 16;
    const std::uint64_t xy1 = fixed(VuAdd(cx, h)) | fixed(VuAdd(cy, h)) << 16;

    // Larger blobs, deeper and lower ones take more of the darker colour.
    const std::int32_t n = iw + (iz >> 4) + (iy >> 1);
    const float f = guest::FpuAdd(VuMul(static_cast<float>(n), weight_scale), 0.5f);
    const auto k = static_cast<std::int16_t>(FpuFloatToInt(VuMul(f, 4096.0f)));

    w.Word(0x6400000000008001ull);  // REGLIST, NLOOP 1, EOP: PRIM RGBAQ UV XYZ3 UV XYZ2
    w.Word(0x53D310);
    w.Word(0x156);  // sprite, textured, blended, UV
    w.Word(LerpColorWord(k, 0x70FFFFFF, 0x50808080));
    w.Word(0x80008);
    w.Word(xy0 | xy0 << 32);
    w.Word(0x3F803F8);
    w.Word(xy1 | xy1 << 32);
  }
  return w.at;
}

std::uint32_t LightCloudPuffTexture(std::uint32_t packet, std::uint32_t scratch, std::uint32_t block) {
  GifWriter w{packet};
  // A half-size copy of the puff's alpha, black, into the mask at 0x2900.
  w.Word(0x108B400000000003ull);  // NLOOP 3, PRE with PRIM 0x116, A+D
  w.Word(gs_reg::kAd);
  w.Ad(gs_reg::kFrame1, 0x20148);
  w.Ad(kScissor1, 0x3F0000003F0000ull);
  w.Ad(kXyoffset1, 0);
  w.Word(0x6400000000000001ull);  // REGLIST, NLOOP 1: TEX0_1 RGBAQ UV XYZ2 UV XYZ2
  w.Word(0x535316);
  w.Word(block | 0x6A8008000ull);
  w.Word(0x80000000u);
  w.Word(0x80008);
  w.Word(0);
  w.Word(0x8080808);
  w.Word(0x4000400);
  // The mask's colour made grey 128, its alpha kept.
  w.Word(0x108B400000000001ull);
  w.Word(gs_reg::kAd);
  w.Ad(gs_reg::kFrame1, 0xFF00000000020148ull);
  w.Word(0x4400000000000001ull);  // REGLIST, NLOOP 1: PRIM RGBAQ XYZ2 XYZ2
  w.Word(0x5510);
  w.Word(6);
  w.Word(0x808080);
  w.Word(0);
  w.Word(0x4000400);
  // Back on the puff, its alpha kept, and painted in the base colour.
  w.AdTag(4, false);
  w.Ad(gs_reg::kFrame1, block >> 5 | 0xFF00000000020000ull);
  w.Ad(kXyoffset1, 0x7C0000007C00ull);  // (1984, 1984)
  w.Ad(kScissor1, 0x7F0000007F0000ull);
  w.Ad(gs_reg::kTexflush, 0);
  w.Word(0x4400000000000001ull);
  w.Word(0x5510);
  w.Word(6);
  w.Word(LoadU32(scratch + sc::kBaseColour));
  w.Word(0x7C007C00);
  w.Word(0x84008400);
  // The lit and shade overlays through the mask, stretched over their
  // rectangles; one whose alpha is 0 is left out.
  w.Word(0x10AB400000000001ull);  // NLOOP 1, PRE with PRIM 0x156, A+D
  w.Word(gs_reg::kAd);
  w.Ad(gs_reg::kAlpha1, 0x44);
  const std::uint32_t overlays[2][2] = {{sc::kLitColour, sc::kLitRectangle}, {sc::kShadeColour, sc::kShadeRectangle}};
  for (const auto& [colour_at, rectangle] : overlays) {
    const std::uint32_t colour = LoadU32(scratch + colour_at);
    if (colour <= 0xFFFFFFu) continue;
    w.Word(0x6400000000000001ull);  // REGLIST, NLOOP 1: TEX0_1 RGBAQ UV XYZ3 UV XYZ2
    w.Word(0x53D316);
    w.Word(0x6A800A900ull);  // the mask, 128 wide, PSMCT32, RGBA, modulated
    w.Word(colour);
    w.Word(0x80008);
    w.Word(LoadU64(scratch + rectangle));
    w.Word(0x4080408);
    w.Word(LoadU64(scratch + rectangle + 8));
  }
  return w.at;
}

}  // namespace tavo::game
