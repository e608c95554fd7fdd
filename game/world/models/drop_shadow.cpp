/*
 * Flattens a model's joints along the light onto a horizontal plane and draws the result into the
 * alpha channel of the frame. A ray from the model's position finds the ground point, and one
 * matrix then rotates, flattens and moves the whole model there. Each visible joint reuses its
 * mesh set-up and its current vertex packet with that matrix in front. The joint matrices must be
 * up to date and relative to the model, as a unit parent leaves them, since position and angles
 * are applied here.
 */
#include "world/models/drop_shadow.h"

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
#include "world/models/matrix_routines.h"
#include "world/models/model_defs.h"
#include "world/terrain/terrain_collision.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuFloatToInt;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;

namespace {

// Frame layout.
constexpr std::uint32_t kShadow = 0, kTranslation = 64, kRotation = 128, kHit = 192, kRayEnd = 208, kNormal = 224,
                        kScratch = 240, kShadowScreen = 256, kShadowClip = 320, kKind = 384, kFrameBytes = 416;

// GS register address of FRAME_1.
constexpr std::uint64_t kFrame1 = 0x4C;

// The light ray's reach below the model.
constexpr float kRayLength = -8192.0f;

// VIF codes of the joint uploads: the element code to VU1 0x1D (one V4-8),
// the two matrices to 0 and the two GIF tag templates to 0x15 and 0x16, all
// relative to the double-buffer base.
constexpr std::uint32_t kUnpackCode = 0x6E01C01Du;
constexpr std::uint32_t kUnpackMatrices = 0x6C088000u;
constexpr std::uint32_t kUnpackTemplate0 = 0x6C01C015u;
constexpr std::uint32_t kUnpackTemplate1 = 0x6C01C016u;

// A PACKED GIF tag template {NLOOP 0, PRE, prim; ST, RGBAQ, XYZF2}.
std::uint32_t WriteTemplate(std::uint32_t at, std::uint32_t unpack, std::uint32_t prim) {
  WriteDmaTag(at, kTagCnt, 1, 0, kVifNop, unpack);
  StoreU64(at + 16, GifTagLow(0, false, kGifPacked, 3, prim, true));
  StoreU64(at + 24, 0x412);
  return at + 32;
}

// NOP, NOP, NOP, MSCAL 0 as a quadword of VIF codes.
void StoreMscalQuadword(std::uint32_t at) {
  StoreU32(at, kVifNop);
  StoreU32(at + 4, kVifNop);
  StoreU32(at + 8, kVifNop);
  StoreU32(at + 12, kVifMscal0);
}

}  // namespace

std::int32_t DrawModelDropShadow(std::uint32_t instance, std::uint32_t camera, std::uint32_t table,
                                 std::uint32_t slot, std::uint32_t position, std::uint32_t angles,
                                 std::uint32_t light, std::int32_t masked) {
  GuestFrame frame(kFrameBytes);
  const std::uint32_t m = frame.at(kShadow), t = frame.at(kTranslation), r = frame.at(kRotation);
  const std::uint32_t hit = frame.at(kHit), end = frame.at(kRayEnd), scratch = frame.at(kScratch);
  const std::uint32_t screen = frame.at(kShadowScreen), clip = frame.at(kShadowClip);
  // Only the middle plane coefficient is non-zero, so the plane's normal lies along Y. The terrain
  // normal returned by the ray test is not read, so the shadow stays level on a slope.
  sce::sceVu0DropShadowMatrix(m, light, 0.0f, LoadF32(kDropShadowPlane), 0.0f, 0);
  sce::MultiplyVectorByScalar(scratch, light, kRayLength);
  // The ray runs against `light`: with light (0, 1, 0) and position (10, 50, 0) it ends at (10,
  // -8142, 0).
  sce::AddVectors(end, position, scratch);
  // Comes before the first link or packet, so a miss leaves the ordering table untouched.
  if (!IntersectSegmentTerrain(LoadU32(kTerrainMapWord), hit, frame.at(kKind), position, end, frame.at(kNormal)))
    return 0;
  // TranslateMatrix and the products below work with homogeneous coordinates, so the hit is
  // completed as a point.
  StoreF32(hit + 12, 1.0f);
  sce::MakeUnitMatrix(t);
  sce::TranslateMatrix(t, t, hit);
  sce::MakeUnitMatrix(r);
  RotateMatrixYXZ(r, r, angles);
  sce::MultiplyMatrix(m, m, r);
  // The result is translation x shadow x rotation: a vertex is turned first, then flattened, then
  // moved to the hit. Turning after flattening would tilt the flat silhouette out of its plane.
  sce::MultiplyMatrix(m, t, m);
  sce::MultiplyMatrix(screen, camera + camera_field::kWorldScreen, m);
  sce::MultiplyMatrix(clip, camera + camera_field::kWorldClip, m);

  OtAddRef(table, slot, kDropShadowPacket, LoadU16(kDropShadowPacketCount));

  const std::uint32_t ctx = MainContextAddress();
  const std::uint32_t start = BeginPacket();
  // Five quadwords: the GIF tag and four A+D registers. Adding a register means raising this
  // count, the DIRECT count and the AdTag count together.
  WriteDmaTag(start, kTagCnt, 5, 0, kVifFlush, VifDirect(5));
  GifWriter w{start + 16};
  w.AdTag(4, true);
  // Only where the frame's alpha bit 7 is 0; masked shadows also test depth.
  w.Ad(gs_reg::kTest1, masked ? 0x54003 : 0x34003);
  // All selectors 0 give (Cs - Cs) x As + Cs, which is the source unchanged.
  w.Ad(gs_reg::kAlpha1, 0);
  w.Ad(kFrame1,
       (LoadU64(ctx + display_field::kDrawFrame1) & 0xFFFFFFFFull) | 0x00FFFFFFull << 32);  // alpha only
  // Bit 32 is ZMSK, so the shadow leaves the depth buffer as it was.
  w.Ad(gs_reg::kZbuf1, (LoadU64(ctx + display_field::kDrawZbuf1) & 0xFFFFFFFFull) | 1ull << 32);

  const std::int32_t distance = FpuFloatToInt(LoadF32(camera + camera_field::kProjection));
  // Four bytes for the V4-8 unpack. A projection distance of 512 gives 512 / 64 + 17 = 25, so the
  // word is 0x190100: bytes 0, 1, 25, 0.
  const std::uint32_t code = static_cast<std::uint32_t>(distance / 64 + 17) << 16 | 0x100;

  const std::uint32_t def = LoadU32(instance + model_instance_field::kDef);
  std::uint32_t joints = LoadU32(def + model_def_field::kJointCount);
  if (joints > kMaxModelJoints) {
    LogOnce("models:shadow-joint-count", platform::kLogWarn, "game",
            "DrawModelDropShadow: %u joints (instance 0x%08X); drawing the first %u", joints, instance,
            kMaxModelJoints);
    // Bounds the loop and with it the packet: a visible joint takes 480 bytes.
    joints = kMaxModelJoints;
  }
  const std::uint32_t flags = LoadU32(instance + model_instance_field::kJointFlags);
  const std::uint32_t worlds = LoadU32(instance + model_instance_field::kWorldMatrices);
  const std::uint32_t packets = LoadU32(instance + model_instance_field::kCurrentPackets);
  const std::uint32_t joint_array = LoadU32(def + model_def_field::kJoints);
  std::uint32_t at = w.at;
  for (std::uint32_t i = 0; i < joints; ++i) {
    if (LoadU32(flags + 4 * i) & (kJointHiddenByChannel | kJointHiddenByGroup)) continue;
    const std::uint32_t joint = joint_array + kModelJointSize * i;
    // Sent twice because each MSCAL swaps the double buffer; both halves need the code word. The
    // word itself travels in the tag, right behind its UNPACK code.
    for (int buffer = 0; buffer < 2; ++buffer) {
      WriteDmaTag(at, kTagCnt, 1, 0, kUnpackCode, code);
      StoreMscalQuadword(at + 16);
      at += 32;
    }
    WriteDmaTag(at, kTagCall, 0, LoadU32(joint + model_joint_field::kMeshSetup), kVifNop, kVifNop);
    at += 16;
    const std::uint32_t world = worlds + 64 * i;
    for (int buffer = 0; buffer < 2; ++buffer) {
      // Nine quadwords: eight for the two matrices and one for the MSCAL, 160 bytes with the tag.
      WriteDmaTag(at, kTagCnt, 9, 0, kVifNop, kUnpackMatrices);
      MultiplyMatrix4x4(at + 16, screen, world);
      MultiplyMatrix4x4(at + 80, clip, world);
      StoreMscalQuadword(at + 144);
      at += 160;
    }
    const std::uint32_t mesh = LoadU32(joint + model_joint_field::kMeshHeader);
    // Mesh flag 8 selects PRIM type 5, a triangle fan, over type 4, a strip, for the second
    // template.
    const bool fan = LoadU8(mesh + mesh_header_field::kFlags) & 8;
    at = WriteTemplate(at, kUnpackTemplate0, 0x85);
    at = WriteTemplate(at, kUnpackTemplate1, fan ? 0x85 : 0x84);
    WriteDmaTag(at, kTagCall, 0, LoadU32(packets + 4 * i), kVifNop, kVifNop);
    at += 16;
  }

  WriteDmaTag(at, kTagCnt, 3, 0, kVifFlush, VifDirect(3));
  GifWriter c{at + 16};
  c.AdTag(2, true);
  // The context keeps both registers as ready A+D pairs, so they are copied whole. This brings
  // back colour and depth writes for what is drawn next.
  for (const std::uint32_t field : {display_field::kDrawFrame1, display_field::kDrawZbuf1}) {
    StoreU64(c.at, LoadU64(ctx + field));
    StoreU64(c.at + 8, LoadU64(ctx + field + 8));
    c.at += 16;
  }
  EndPacket(table, slot, c.at);
  return 1;
}

}  // namespace tavo::game
