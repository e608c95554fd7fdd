#include "world/sky/cloud_blob.h"

#include "flight/flight_work_area.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/sprite_packets.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/sky/offscreen_target.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuFloatToFixed4;
using guest::VuMul;
namespace sc = cloud_pass_scratch;

namespace {

constexpr std::uint32_t kBlobTarget = 0x2800;
constexpr std::int32_t kBlobSize = 64;
constexpr std::uint64_t kXyoffset1 = 0x18, kScissor1 = 0x40;

// The blob image at block 0x1F40, 64 wide, PSMT8H 64 x 64, colour and alpha,
// modulated, CLUT at block 0x3F40 loaded; the erosion image at block 0x1F80
// in the same form without the CLUT load.
constexpr std::uint64_t kBlobImageTex0 = 0x2007E80599B05F40ull;
constexpr std::uint64_t kErosionTex0 = 0x0007E80599B05F80ull;
// Part colours at a level view (pitch weight 1) and straight up or down (0).
constexpr std::uint64_t kFaintColour = 0x00B0B0B0ull, kStrongColour = 0x80F0F0F0ull;
constexpr std::uint64_t kMaskedZbuf = 0x1310000A8ull;
constexpr std::uint64_t kTarget64 = 0x3F0000003F0000ull;  // scissor 0..63, 0..63

// Above the upper bound one step is taken off, below the lower bound one is
// added; an angle still outside stays as it is.
float WrapOnce(float a, std::uint32_t upper, std::uint32_t upper_step, std::uint32_t lower,
               std::uint32_t lower_step) {
  if (a > LoadF32(upper)) return FpuSub(a, LoadF32(upper_step));
  if (a < LoadF32(lower)) return FpuAdd(a, LoadF32(lower_step));
  return a;
}

// One GS coordinate of a turned corner: m_a cx + m_b cy + 2048 in 12.4
// fixed point, kept in 16 bits.
std::uint64_t CornerCoordinate(float ma, float mb, float cx, float cy) {
  const float v = VuAdd(VuAdd(VuMul(ma, cx), VuMul(mb, cy)), 2048.0f);
  return static_cast<std::uint32_t>(VuFloatToFixed4(v)) & 0xFFFFu;
}

void StoreCorners(std::uint32_t rotation, std::uint32_t corners) {
  const float m00 = LoadF32(rotation), m01 = LoadF32(rotation + 4);
  const float m10 = LoadF32(rotation + 16), m11 = LoadF32(rotation + 20);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float cx = LoadF32(kCloudBlobCorners + 8 * i), cy = LoadF32(kCloudBlobCorners + 8 * i + 4);
    StoreU64(corners + 8 * i,
             CornerCoordinate(m00, m10, cx, cy) | CornerCoordinate(m01, m11, cx, cy) << 16);
  }
}

}  // namespace

std::uint32_t BuildCloudBlobTexture(std::uint32_t packet, std::uint32_t camera) {
  const std::uint32_t s = guest::kScratchpadBase;
  StoreU64(s + sc::kBlobTex0, kBlobImageTex0);
  StoreU64(s + sc::kBlobTex0 + sc::kBlobPartStride, kBlobImageTex0);

  // cos² of the pitch: 1 for a level view, 0 looking straight up or down.
  const float pitch = LoadF32(camera + camera_field::kAngles);
  const float u = FpuMul(FpuAdd(sce::GuestCosine(FpuAdd(pitch, pitch)), 1.0f), 0.5f);
  const std::uint64_t colour0 = LerpColor(u, kFaintColour, kStrongColour) & 0xFFFFFFFFu;
  const std::uint64_t colour1 = LerpColor(u, kStrongColour, kFaintColour) & 0xFFFFFFFFu;
  StoreU64(s + sc::kBlobColour, colour0);
  StoreU64(s + sc::kBlobColour + sc::kBlobPartStride, colour1);
  // A part is drawn only when its alpha is not zero.
  const std::uint32_t parts = (colour0 > 0xFFFFFFu ? 1u : 0u) | (colour1 > 0xFFFFFFu ? 2u : 0u);

  GifWriter w{BeginOffscreenTarget(packet, kBlobTarget, kBlobSize, kBlobSize)};
  w.Word(0x2400000000008001ull);  // REGLIST, NLOOP 1, EOP: CLAMP_1, CLAMP_2
  w.Word(0x98);
  w.Word(0);  // repeat in both contexts
  w.Word(0);
  if (parts == 0) return w.at;

  // Context 2 also draws into the blob target, subtracting: (0 - Cs) x As + Cd.
  w.AdTag(8, true);
  w.Ad(gs_reg::kAlpha1, 0x44);  // (Cs - Cd) x As + Cd
  w.Ad(gs_reg::kFrame2, 0x10140);
  w.Ad(gs_reg::kZbuf2, kMaskedZbuf);
  w.Ad(gs_reg::kTest2, 0x30000);
  w.Ad(gs_reg::kXyoffset2, 0x7E0000007E00ull);  // (2016, 2016)
  w.Ad(gs_reg::kScissor2, kTarget64);
  w.Ad(gs_reg::kTex1_2, 0x60);
  w.Ad(gs_reg::kAlpha2, 0x42);

  const std::uint32_t d = LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kFrameClock);
  const float turn = FpuMul(static_cast<float>(d & 0x1FFFu), LoadF32(kCloudBlobTurnRate));

  if ((parts & 1u) != 0) {
    // Part 0 turns against the camera's roll.
    const float h = WrapOnce(FpuAdd(-LoadF32(camera + camera_field::kAngles + 8), turn), kCloudBlobRollUpper,
                             kCloudBlobRollUpperStep, kCloudBlobRollLower, kCloudBlobRollLowerStep);
    const std::uint32_t r0 = s + sc::kBlobPart0Rotation;
    sce::MakeUnitMatrix(r0);
    sce::RotateMatrixZ(r0, r0, h);
  }
  if ((parts & 2u) != 0) {
    // Part 1 turns by where the view's down axis points.
    const std::uint32_t r1 = s + sc::kBlobPart1Rotation, v = s + sc::kBlobVector;
    sce::MakeUnitMatrix(r1);
    RotateMatrixZXY(r1, r1, camera + camera_field::kAngles);
    StoreVector4(v, Vector4{0.0f, -1.0f, 0.0f, 1.0f});
    sce::TransformVector(v, r1, v);
    float y = LoadF32(v + 8);
    if (pitch < 0.0f) y = -y;
    const float g = WrapOnce(FpuSub(sce::GuestArcTangent2(y, -LoadF32(v)), turn), kCloudBlobTiltUpper,
                             kCloudBlobTiltUpperStep, kCloudBlobTiltLower, kCloudBlobTiltLowerStep);
    sce::MakeUnitMatrix(r1);
    sce::RotateMatrixZ(r1, r1, g);
  }
  if ((parts & 1u) != 0) StoreCorners(s + sc::kBlobPart0Rotation, s + sc::kBlobCorners);
  if ((parts & 2u) != 0) StoreCorners(s + sc::kBlobPart1Rotation, s + sc::kBlobCorners + sc::kBlobCornerStride);

  // The erosion windows breathe with two sines a little apart and scroll.
  const std::int32_t t = static_cast<std::int32_t>(d & 0x1FFu);
  const float rate = LoadF32(kCloudBlobBreathRate);
  const std::int32_t c = FpuFloatToInt(FpuMul(sce::GuestSine(FpuMul(static_cast<float>(t), rate)), 240.0f));
  const std::int32_t b = FpuFloatToInt(FpuMul(sce::GuestSine(FpuMul(static_cast<float>(t + 144), rate)), 240.0f));
  const std::int32_t o = 2 * static_cast<std::int32_t>(d & 0x3FFu), l = 4 * t;

  for (std::uint32_t i = 0; i < 2; ++i) {
    if ((parts & (1u << i)) == 0) continue;
    const std::uint32_t corners = s + sc::kBlobCorners + sc::kBlobCornerStride * i;
    const std::uint64_t colour = LoadU64(s + sc::kBlobColour + sc::kBlobPartStride * i);
    // The turned blob image, tinted and faded by the part's colour.
    w.Word(0xC400000000000001ull);  // REGLIST, NLOOP 1, 12 registers
    w.Word(0x00005353D3D316F0ull);  // PRIM NOP TEX0_1 RGBAQ (UV XYZ3) x 2 (UV XYZ2) x 2
    w.Word(0x154);                  // triangle strip, textured, blended, UV, context 1
    w.Word(0);
    w.Word(LoadU64(s + sc::kBlobTex0 + sc::kBlobPartStride * i));
    w.Word(colour);
    const std::uint64_t image_uvs[4] = {0x80008, 0x803F8, 0x3F80008, 0x3F803F8};
    for (std::uint32_t k = 0; k < 4; ++k) {
      w.Word(image_uvs[k]);
      w.Word(LoadU64(corners + 8 * k));
    }
    // The erosion image through context 2 in grey 0x30 with the part's alpha.
    w.Word(0x3400000000000001ull);  // REGLIST, NLOOP 1: PRIM, TEX0_2, RGBAQ
    w.Word(0x170);
    w.Word(0x354);
    w.Word(kErosionTex0);
    w.Word((colour & ~0xCFCFCFull) | 0x303030u);
    w.Align();
    // Subtracted twice over the same quad: at about one texel per texel,
    // then at half scale, each window breathing as c and b swing.
    w.Word(0x8400000000008002ull);  // REGLIST, NLOOP 2, EOP: (UV XYZ3) x 2 (UV XYZ2) x 2
    w.Word(0x5353D3D3ull);
    const std::int32_t near_u[2] = {o - c + 3584, o + c + 4608}, near_v[2] = {l - b + 3584, l + b + 4608};
    const std::int32_t far_u[2] = {o - 2 * b + 3072, o + 2 * b + 5120}, far_v[2] = {l - 2 * c + 3072, l + 2 * c + 5120};
    for (std::uint32_t k = 0; k < 4; ++k) {
      w.Word(XyWord(near_u[k & 1u], near_v[k >> 1]));
      w.Word(LoadU64(corners + 8 * k));
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
      w.Word(XyWord(far_u[k & 1u], far_v[k >> 1]));
      w.Word(LoadU64(corners + 8 * k));
    }
  }

  // Green to alpha: the target copied onto itself as (0, G / 2, 0, 0), then
  // alpha := green.
  w.Word(0x108B400000000002ull);  // NLOOP 2, PRE with PRIM 0x116, A+D
  w.Word(gs_reg::kAd);
  w.Ad(gs_reg::kTexflush, 0);
  w.Ad(kXyoffset1, 0);
  w.Word(0x6400000000000001ull);  // REGLIST, NLOOP 1: TEX0_1 RGBAQ UV XYZ2 UV XYZ2
  w.Word(0x535316);
  w.Word(0x2A8006800ull);  // the blob target, 64 wide, PSMCT32, colour only
  w.Word(0x4000);          // G = 64
  w.Word(0x80008);
  w.Word(0);
  w.Word(0x4080408);
  w.Word(0x4000400);
  w.at = CopyRedGreenToBlueAlpha(w.at, kBlobTarget, kBlobTarget, kBlobSize, kBlobSize);

  // Whiten: colour 255 everywhere, alpha kept.
  w.AdTag(3, true);
  w.Ad(gs_reg::kFrame1, 0xFF00000000010140ull);
  w.Ad(kScissor1, kTarget64);
  w.Ad(gs_reg::kTexflush, 0);
  w.Word(0x4400000000008001ull);  // REGLIST, NLOOP 1, EOP: PRIM RGBAQ XYZ2 XYZ2
  w.Word(0x5510);
  w.Word(6);  // untextured sprite
  w.Word(0xFFFFFF);
  w.Word(0);
  w.Word(0x4000400);
  return w.at;
}

}  // namespace tavo::game
