/*
 * Builds the DMA packets that draw the models of one player view: other units first, then the
 * viewing player's own aircraft with its shadow, weapons, joint effects and shading.
 * DrawViewModels resolves the weapon group and calls DrawOwnAircraft, which gathers the guest
 * addresses for this view in an OwnAircraft and passes it through the steps. The steps share the
 * lighting block and one set of scratch matrices, so their order matters. DrawOpaqueParts leaves
 * the placed matrices and the turned light vector that DrawTranslucentParts reuses. Pending
 * texture uploads are flag bits, cleared once their packet has been queued.
 */
#include "world/models/own_aircraft.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_draw_pass.h"
#include "effects/stand_ins.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/drop_shadow.h"
#include "world/models/joints.h"
#include "world/models/lighting_block.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"
#include "world/models/render_targets.h"
#include "world/models/shade_overlay.h"
#include "world/models/weapon_models.h"
#include "world/render/sea_surface.h"
#include "world/render/terrain_frame.h"
#include "world/sky/offscreen_target.h"
#include "world/sky/screen_overlays.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/terrain_objects.h"
#include "world/terrain/unit_drawing.h"
#include "world/terrain/unit_models.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;

namespace {

namespace set_f = model_set_field;
namespace proj_f = projectile_set_field;
namespace vf = own_view_field;

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kMissionByte = 39;
constexpr std::uint32_t kMaskedMissionBits = 0x204114u;  // missions 2, 4, 8, 14 and 21 of the first series
constexpr std::uint32_t kLightVectorWord = 0x404730u;
constexpr std::uint32_t kCloseModePacket = 0x299820u, kChaseModePacket = 0x29B0F0u;

constexpr std::uint32_t kAircraftWeaponGroup = 370;
constexpr std::uint32_t kMapSunPitch = 136, kMapSunYaw = 140, kMapShadeStrength = 180, kMapFirstFix = 181,
                        kMapSecondFix = 182, kMapFlags = 244;
constexpr std::uint32_t kMapShadeAllowed = 2, kMapSecondLight = 0x20;
constexpr std::uint32_t kContextZbuf1 = 224, kContextFrame2 = 336, kContextZbuf2 = 352, kContextXyoffset2 = 368;
constexpr std::uint32_t kCameraScissor2 = 432;

constexpr std::uint32_t kDrawFlagNoShade = 1, kDrawFlagNoShadow = 2;
constexpr std::uint32_t kCockpitBit = 0x80, kNearModelBit = 0x40;
constexpr std::uint32_t kAircraftSlot = 8, kChaseSlot = 14, kUploadSlot = 9;
constexpr std::uint32_t kLightSlot = 2;
constexpr std::uint32_t kVariantWithEffects = 5;
// Variants lie back to back, so variant n starts at (n - 1) * kModelInstanceSize from the player's
// first instance. The fifth is used only when the variant count equals kVariantWithEffects.
constexpr std::uint32_t kFifthVariant = 4 * kModelInstanceSize, kFourthVariant = 3 * kModelInstanceSize,
                        kThirdVariant = 2 * kModelInstanceSize, kSecondVariant = kModelInstanceSize;

// Shadow targets in GS local memory (64-word blocks) and the frame size.
constexpr std::uint32_t kHalfTarget = 0x2500, kBlurTarget = 0x2880, kMaskBlock = 0x2A00;
// At one word per pixel a half-size image of 256 x 224 takes 57344 words, or 0x380 blocks, which
// is exactly the gap from kHalfTarget to kBlurTarget. Enlarging the half image would run it into
// the blur target.
constexpr std::uint32_t kFrameWidth = 512, kFrameHeight = 448;
constexpr float kMaskMeshHeight = -90.0f;

// In the third word of a GIF tag, 14 names the A+D register format. kGifNreg1 puts a register
// count of 1 into the top four bits of the second word.
constexpr std::uint32_t kGifAd = 14, kGifNreg1 = 0x10000000u;

void PutWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}
// An A+D quadword holds the register value in its low half and the register number in its high
// half.
void PutAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  StoreU64(at, value);
  StoreU64(at + 8, reg);
}
void CopyQuadword(std::uint32_t at, std::uint32_t source) {
  StoreU64(at, LoadU64(source));
  StoreU64(at + 8, LoadU64(source + 8));
}
// Copies an A+D pair but replaces the upper 32 bits of its value. With a ZBUF pair and `high` = 1
// this sets the depth write mask and keeps the buffer address and format.
void PutAdHigh(std::uint32_t at, std::uint32_t source, std::uint32_t high) {
  StoreU32(at, LoadU32(source));
  StoreU32(at + 4, high);
  StoreU64(at + 8, LoadU64(source + 8));
}
// A cnt tag with VIF `first` and DIRECT of n + 1 quadwords, then a GIF A+D
// tag of n registers; returns where the registers go.
std::uint32_t PutAdHead(std::uint32_t at, std::uint32_t first, std::uint32_t registers) {
  // The transfer count covers the GIF tag and the registers, so the caller must fill exactly
  // `registers` quadwords before the next tag. With 8 registers the count is 9, and the next tag
  // belongs 128 bytes after the returned address.
  PutWords(at, 0x10000000u | (registers + 1), 0, first, VifDirect(registers + 1));
  PutWords(at + 16, 0x8000u | registers, kGifNreg1, kGifAd, 0);
  return at + 32;
}
std::uint32_t RoundUp16(std::uint32_t a) { return (a + 15) & ~15u; }

// The set's field holds the address of an array with one word per player, hence the two loads.
// There is no range check: p must already be known to be 0 or 1.
std::uint32_t PlayerWord(std::uint32_t set, std::uint32_t field, std::uint32_t p) {
  return LoadU32(LoadU32(set + field) + 4 * p);
}

// What DrawOwnAircraft's steps share.
struct OwnAircraft {
  std::uint32_t set, view, table, group, depth;
  // `mode` is the low two bits of the view's mode byte. `slot` stays 0 until DrawAircraftModel
  // chooses it, so the shadow steps name kAircraftSlot themselves.
  std::uint32_t p, unit, mode, textures, block, map, camera, slot;
  std::uint32_t variants;
  std::uint32_t count;
  bool cockpit;
  // Addresses inside DrawOwnAircraft's GuestFrame. `work`, `vector` and `scratch` are overwritten
  // by several steps and carry nothing between them, while `model`, `world` and `light` do.
  std::uint32_t model, world, light, scratch, vector, origin, work;  // guest scratch
};

// Joint visibility by the terrain's light flag and the weapon group.
void SetWeaponJoints(std::uint32_t instance, std::uint32_t map_flags, std::uint32_t group) {
  // Channels 30 and 37 are opposites: exactly one of them is shown, depending on the second-light
  // flag.
  const bool second = (map_flags & kMapSecondLight) != 0;
  SetChannelJointsHidden(instance, 30, second ? 0 : 1);
  SetChannelJointsHidden(instance, 37, second ? 1 : 0);
  for (std::int32_t c = 52; c <= 65; ++c) {
    // Channels 52-57 belong to group 0, 58-61 to group 1 and 62-65 to group 2. Group 1 therefore
    // shows just 58-61, and kOwnAircraftWeaponGroupNone (3) matches no owner, which hides all
    // fourteen.
    const std::uint32_t owner = c <= 57 ? 0 : c <= 61 ? 1 : 2;
    SetChannelJointsHidden(instance, c, group == owner ? 0 : 1);
  }
}

// Changes only the lighting block in memory. The caller has to follow it with
// CopyLightingQuadwords to put the new light into the packet ahead of the joints it should affect.
void SetOwnAircraftLight(const OwnAircraft& a) {
  if (a.mode == 3)
    SetDirectionalLight(a.block, a.set + set_f::kLightDirection + 16 * a.p,
                        LoadU32(a.set + set_f::kLightColour + 4 * a.p), kLightSlot);
  else
    SetLightFromAngles(0.0f, 0.0f, a.block, 0, kLightSlot);
}

// Without the map's second-light flag nothing is written and `at` comes back unchanged, so the
// light already in the slot stays in force. Needs a.light as turned by DrawOpaqueParts.
std::uint32_t SetOwnAircraftSecondLight(const OwnAircraft& a, std::uint32_t at) {
  if ((LoadU8(a.map + kMapFlags) & kMapSecondLight) == 0) return at;
  SetDirectionalLight(a.block, a.light, LoadU32(a.set + set_f::kSecondLightColour + 4 * a.p), kLightSlot);
  return CopyLightingQuadwords(a.block, at);
}

// Closes a packet by putting zero light back in the slot, both in the block and in the packet, so
// that the aircraft's own light does not carry over to models drawn afterwards.
std::uint32_t BlackLight(const OwnAircraft& a, std::uint32_t at) {
  SetLightFromAngles(0.0f, 0.0f, a.block, 0, kLightSlot);
  return CopyLightingQuadwords(a.block, at);
}

// E := the unit's rotation (after the eye offset in mode 2 when asked);
// G := E placed at the unit, or E alone in a cockpit-attached view.
void BuildAircraftMatrices(const OwnAircraft& a, bool eye_offset) {
  sce::MakeUnitMatrix(a.model);
  // The offset goes into `model`, from which `world` is derived, so both matrices carry it. An eye
  // offset of (0, 0, 2) becomes a translation of (0, 0, -30).
  if (eye_offset) {
    sce::MultiplyVectorByScalar(a.vector, a.view + vf::kEyeOffset, -15.0f);
    sce::TranslateMatrix(a.model, a.model, a.vector);
  }
  RotateMatrixZXY(a.model, a.model, a.unit + unit_field::kAngles);
  // The cockpit flag that drops the unit's position here also makes DrawAircraftModel use the
  // second camera. The two choices belong together and must change together.
  if (a.cockpit)
    sce::CopyMatrix(a.world, a.model);
  else
    sce::TranslateMatrix(a.world, a.model, a.unit + unit_field::kPosition);
}

// Draws one effect for each joint that has an extra index. The byte picks a record from the
// player's effect list, and the joint's place in the world is written into the start of that
// record just before it is drawn. The caller must have set a.origin to (0, 0, 0, 1) and the effect
// projection to a.camera.
void DrawJointNodeEffects(const OwnAircraft& a, std::uint32_t instance) {
  const std::uint32_t joints =
      std::min(LoadU32(LoadU32(instance + model_instance_field::kDef) + model_def_field::kJointCount),
               kMaxModelJoints);
  const std::uint32_t indices = LoadU32(instance + model_instance_field::kExtraIndices);
  const std::uint32_t matrices = LoadU32(instance + model_instance_field::kWorldMatrices);
  const std::uint32_t effects = PlayerWord(a.set, set_f::kNodeEffects, a.p);
  for (std::uint32_t i = 0; i < joints; ++i) {
    const std::uint32_t b = LoadU8(indices + i);
    if (b == static_cast<std::uint32_t>(kNoExtraIndex)) continue;
    const std::uint32_t record = LoadU32(effects + 4 * b);
    // The product with the joint matrix is formed in place, so the unit's placement has to be
    // rebuilt for each joint.
    sce::MakeUnitMatrix(a.work);
    RotateMatrixZXY(a.work, a.work, a.unit + unit_field::kAngles);
    if (!a.cockpit) sce::TranslateMatrix(a.work, a.work, a.unit + unit_field::kPosition);
    MultiplyMatrix4x4(a.work, a.work, matrices + 64 * i);
    sce::TransformVector(record, a.work, a.origin);
    DrawNodeEffect(a.camera, a.depth, record);
  }
}

// Mode 3: whether the unit's position lies in the close model's clip volume.
bool AircraftInCloseView(const OwnAircraft& a) {
  const std::uint32_t v = a.view;
  // Projection width and height are both doubled before the matrix is built, and the near distance
  // is fixed at 40.
  MakeProjectionMatrix(a.scratch, FpuAdd(LoadF32(v + vf::kProjectionWidth), LoadF32(v + vf::kProjectionWidth)),
                       FpuAdd(LoadF32(v + vf::kProjectionHeight), LoadF32(v + vf::kProjectionHeight)),
                       LoadF32(v + vf::kProjectionScale), 40.0f, LoadF32(v + vf::kFar));
  sce::MultiplyMatrix(a.work, a.scratch, v + vf::kWorldToView);
  sce::TransformVector(a.vector, a.work, a.unit + unit_field::kPosition);
  // A point is inside when none of |x|, |y| and |z| exceeds |w|. Clip coordinates (30, -50, 20,
  // 40) fail on y because 50 > 40. Only the unit's position is tested, not the extent of the
  // model.
  const float w = std::fabs(LoadF32(a.vector + 12));
  for (std::uint32_t k = 0; k < 3; ++k)
    if (std::fabs(LoadF32(a.vector + 4 * k)) > w) return false;
  return true;
}

// Turns the alpha that the shadow models left in the frame into a soft darkening. The alpha is
// reduced to half size, blended three times into the cleared blur target at different offsets,
// spread from red and green to blue and alpha, and finally used to darken the frame. Each step
// reads what the one before it produced, so the order is fixed.
void DrawShadowImage(const OwnAircraft& a) {
  const std::uint32_t t = a.table;
  DownsampleAlphaToTarget(t, kAircraftSlot, 0, kFrameWidth, kFrameHeight, kHalfTarget);
  FillRenderTarget(t, kAircraftSlot, kHalfTarget, kFrameWidth / 2, kFrameHeight / 2, 0, 0x246, 0x80808080u);
  FillRenderTarget(t, kAircraftSlot, kBlurTarget, kFrameWidth, kFrameHeight, 0, 0x206, 0);
  // The values 42, 43 and 43 add up to 128, which is 1.0 in GS blend arithmetic. Change them
  // together, or the blurred shadow becomes lighter or darker as a whole.
  BlendUpscaledTarget(t, kAircraftSlot, kHalfTarget, kFrameWidth / 2, kFrameHeight / 2, kBlurTarget, 42, 16, 0);
  BlendUpscaledTarget(t, kAircraftSlot, kHalfTarget, kFrameWidth / 2, kFrameHeight / 2, kBlurTarget, 43, 0, 24);
  BlendUpscaledTarget(t, kAircraftSlot, kHalfTarget, kFrameWidth / 2, kFrameHeight / 2, kBlurTarget, 43, 32, 24);
  // The first 16 bytes are kept free for the DMA tag, because the length is known only after the
  // copy has been written. If `end` is start + 176, n is 160 / 16 = 10 quadwords.
  const std::uint32_t start = BeginPacket();
  const std::uint32_t end = CopyRedGreenToBlueAlpha(start + 16, kBlurTarget, kBlurTarget, kFrameWidth, kFrameHeight);
  const std::uint32_t n = (end - start - 16) >> 4;
  PutWords(start, 0x10000000u | n, 0, kVifNop, VifDirect(n));
  EndPacket(t, kAircraftSlot, end);
  bool masked = false;
  if (IsMaskedShadowMission()) {
    FillRenderTarget(t, kAircraftSlot, 0, kFrameWidth, kFrameHeight, 0x00FFFFFFu, 0x206, 0);
    // Y is negative upwards, so the mesh is drawn for a unit at -120 but not at -50 or at exactly
    // -90. `masked` is set in either case, so the darkening pass still gets its flag.
    if (LoadF32(a.unit + 4) < kMaskMeshHeight)
      DrawAreaMaskMesh(LoadU32(kTerrainDrawStateWord), a.view + vf::kCamera, t);
    masked = true;
  }
  DarkenFrameByTarget(t, kAircraftSlot, 0, kFrameWidth, kFrameHeight, kBlurTarget, 0x28808080u, masked ? 1 : 0);
}

// Draws the collision model, and the fifth variant where there is one, as shadows along the sun's
// direction. The collision instances must not be 0, which DrawOwnAircraft checks beforehand.
void DrawDropShadow(const OwnAircraft& a) {
  sce::MakeUnitMatrix(a.work);
  sce::RotateMatrixX(a.work, a.work, LoadF32(a.map + kMapSunPitch));
  sce::RotateMatrixY(a.work, a.work, LoadF32(a.map + kMapSunYaw));
  // The direction is the unit Z vector (0x3F800000 is 1.0f) turned by the map's sun pitch and then
  // its yaw. It stays in a.scratch for both shadow calls.
  PutWords(a.vector, 0, 0, 0x3F800000u, 0);
  sce::TransformVector(a.scratch, a.work, a.vector);
  sce::NormalizeVector(a.scratch, a.scratch);
  DrawScreenAlphaPass(a.table, kAircraftSlot, 0);
  const std::uint32_t masked = IsMaskedShadowMission() ? 1 : 0;
  const std::uint32_t camera = a.view + vf::kCamera;
  const std::uint32_t position = a.unit + unit_field::kPosition, angles = a.unit + unit_field::kAngles;
  std::uint32_t drawn = DrawModelDropShadow(PlayerWord(a.set, set_f::kCollisionInstances, a.p), camera, a.table,
                                            kAircraftSlot, position, angles, a.scratch, masked);
  if (a.count == kVariantWithEffects)
    drawn |= DrawModelDropShadow(a.variants + kFifthVariant, camera, a.table, kAircraftSlot, position, angles,
                                 a.scratch, masked);
  // The full-screen blur and darkening passes are skipped when neither model drew a shadow.
  if (drawn != 0) DrawShadowImage(a);
}

// Packet B: the GS state of both contexts and the opaque joints.
void DrawOpaqueParts(const OwnAircraft& a, std::uint32_t first, std::uint32_t second, std::uint32_t flags) {
  const std::uint32_t context = MainContextAddress();
  // Context 2 gets its frame, offset and depth buffer from the main context but its scissor from
  // the camera in use, which is the second one for a cockpit-attached view.
  std::uint32_t at = PutAdHead(BeginPacket(), kVifNop, 8);
  CopyQuadword(at, context + kContextFrame2);
  CopyQuadword(at + 16, context + kContextXyoffset2);
  CopyQuadword(at + 32, a.camera + kCameraScissor2);
  CopyQuadword(at + 48, context + kContextZbuf2);
  PutAd(at + 64, 0x60, 0x15);     // TEX1_2: bilinear
  PutAd(at + 80, 0x58, 0x43);     // ALPHA_2: (Cs - 0) Ad + Cd
  PutAd(at + 96, 0, 0x09);        // CLAMP_2
  PutAd(at + 112, 0x50000, 0x48);  // TEST_2: depth GEQUAL
  at = PutAdHead(at + 128, kVifNop, 2);
  PutAd(at, 0x44, 0x42);  // ALPHA_1: (Cs - Cd) As + Cd
  PutAd(at + 16, 0x60, 0x14);
  at = PutAdHead(at + 32, kVifNop, 2);
  PutAd(at, 0x5000D, 0x47);  // TEST_1: alpha GREATER than 0, depth GEQUAL
  // CLAMP_1 at 0 is plain repeat, in place of the region repeat that DrawAircraftModel writes in
  // its own packet.
  PutAd(at + 16, 0, 0x08);
  at += 32;

  BuildAircraftMatrices(a, a.mode == 2);
  sce::MakeUnitMatrix(a.work);
  RotateMatrixZXY(a.work, a.work, a.unit + unit_field::kAngles);
  // Turns the light vector in place by the unit's angles. This may happen only once per
  // DrawOwnAircraft call: DrawTranslucentParts uses the turned vector, and a second pass would
  // turn it twice.
  sce::TransformVector(a.light, a.work, a.light);

  at = WriteVuTextureRegisterPacket(at, a.textures);
  at = PutAdHead(at, kVifNop, 1);
  PutAd(at, 0x58, 0x43);
  at = WriteTextureStatePacket(a.textures, at + 16);
  SetOwnAircraftLight(a);
  at = CopyLightingQuadwords(a.block, at);
  // Bit 3 is set in the joint calls of both passes. Bits 0 and 1 stay clear here, while
  // DrawTranslucentParts adds bit 1 for its first run over the joints and bit 0 for its second.
  at = BuildJointPackets(first, at, a.camera, a.world, a.model, flags | 8);
  if (second != 0) {
    // In mode 2 the second model has its own texture record, directly after the first, and its own
    // light. In mode 3 the fifth variant goes on with the textures and light of the first model.
    if (a.mode == 2) {
      at = WriteVuTextureRegisterPacket(at, a.textures + texture_field::kSize);
      at = WriteTextureStatePacket(a.textures + texture_field::kSize, at);
      at = SetOwnAircraftSecondLight(a, at);
    }
    at = BuildJointPackets(second, at, a.camera, a.world, a.model, flags | 8);
  }
  at = BlackLight(a, at);
  // Packets are counted in whole quadwords, so the end address is rounded up to the next multiple
  // of 16.
  EndPacket(a.table, a.slot, RoundUp16(at));
}

// Packet C: the two translucent passes.
void DrawTranslucentParts(const OwnAircraft& a, std::uint32_t first, std::uint32_t second, std::uint32_t flags) {
  const std::uint32_t context = MainContextAddress();
  std::uint32_t at = WriteVuTextureRegisterPacket(BeginPacket(), a.textures);
  // The FLUSH lets VU1 and the GIF finish the drawing already under way before the blend register
  // changes.
  at = PutAdHead(at, kVifFlush, 1);
  // 0x68 selects Cs * FIX + Cd, and FIX sits from bit 32 up. FIX counts 128 as 1.0, so a map value
  // of 64 adds half of the source colour to the frame.
  PutAd(at, 0x68 | static_cast<std::uint64_t>(LoadU8(a.map + kMapFirstFix)) << 32, 0x43);
  at += 16;
  SetOwnAircraftLight(a);
  at = CopyLightingQuadwords(a.block, at);
  // Turns depth writes off in both contexts for the translucent joints. Only modes 2 and 3 get
  // this far, so this test and the restore under mode 2 at the end cover the same case and must
  // stay paired, or later drawing would leave no depth.
  if (a.mode != 3) {
    at = PutAdHead(at, kVifNop, 2);
    PutAdHigh(at, context + kContextZbuf1, 1);
    PutAdHigh(at + 16, context + kContextZbuf2, 1);
    at += 32;
  }
  at = BuildJointPackets(first, at, a.camera, a.world, a.model, flags | 0xA);
  at = BuildJointPackets(first, at, a.camera, a.world, a.model, flags | 9);
  at = PutAdHead(at, kVifNop, 1);
  PutAd(at, 0x68 | static_cast<std::uint64_t>(LoadU8(a.map + kMapSecondFix)) << 32, 0x43);
  at += 16;
  if (second != 0) {
    if (a.mode == 2) {
      at = WriteVuTextureRegisterPacket(at, a.textures + texture_field::kSize);
      at = SetOwnAircraftSecondLight(a, at);
    }
    at = BuildJointPackets(second, at, a.camera, a.world, a.model, flags | 0xA);
    at = BuildJointPackets(second, at, a.camera, a.world, a.model, flags | 9);
  }
  at = BlackLight(a, at);
  if (a.mode == 2) {
    at = PutAdHead(at, kVifNop, 2);
    CopyQuadword(at, context + kContextZbuf1);
    CopyQuadword(at + 16, context + kContextZbuf2);
    at += 32;
  }
  EndPacket(a.table, a.slot, RoundUp16(at));
}

// Chooses the variants, slot and camera, then queues state, weapons, opaque joints, joint effects,
// translucent joints and shade overlay in that order. Mode 2 draws the third and second variants,
// while mode 3 draws the first and, with a count of 5, the fifth. `second` is 0 when there is no
// second model.
void DrawAircraftModel(OwnAircraft& a, bool visible) {
  const bool chase = a.mode == 2;
  const std::uint32_t first = a.variants + (chase ? kThirdVariant : 0);
  const std::uint32_t second =
      chase ? a.variants + kSecondVariant : (a.count == kVariantWithEffects ? a.variants + kFifthVariant : 0);
  a.slot = chase ? kChaseSlot : kAircraftSlot;
  const std::uint32_t prebuilt = chase ? kChaseModePacket : kCloseModePacket;
  a.camera = a.view + (a.cockpit ? vf::kSecondCamera : vf::kCamera);
  // The prebuilt packet starts with a 16-byte header whose first halfword is the size for the
  // reference. The reference itself skips the header.
  OtAddRef(a.table, a.slot, prebuilt + 16, LoadU16(prebuilt));
  BuildLightingPackets(a.block, a.camera, a.table, a.slot, 1);
  FillViewportAlpha(a.camera, a.table, a.slot, 0);

  std::uint32_t at = PutAdHead(BeginPacket(), kVifNop, 2);
  PutAd(at, 0x00000001FF001FFFull, 0x08);  // CLAMP_1: region repeat, mask 0x1FF
  // TEXA at 0: texels whose format has no full alpha of its own expand to alpha 0.
  PutAd(at + 16, 0, 0x3B);
  EndPacket(a.table, a.slot, at + 32);

  if (chase) {
    sce::MakeUnitMatrix(a.work);
    RotateMatrixZXY(a.work, a.work, a.view + vf::kAngles);
    PutWords(a.vector, 0, 0, 0x3F800000u, 0);
    sce::TransformVector(a.vector, a.work, a.vector);
    const float z = LoadF32(a.vector + 8);
    // z is the Z part of the view's forward direction, so the limits of 0.5 lie 60 degrees from
    // the axis. A view turned 45 degrees gives z = 0.71 and selector 2, one turned 80 degrees
    // gives 0.17 and selector 0, and one facing backwards gives selector 1.
    const std::uint32_t selector = z < -0.5f ? 1 : z > 0.5f ? 2 : 0;
    SetNodeGroupsHidden(first, selector);
    SetNodeGroupsHidden(second, selector);
  }
  const std::uint32_t map_flags = LoadU8(a.map + kMapFlags);
  // Joint visibility has to be settled before DrawOpaqueParts and DrawTranslucentParts build
  // packets from these instances.
  SetWeaponJoints(first, map_flags, a.group);
  if (second != 0) SetWeaponJoints(second, map_flags, a.group);

  DrawPlayerWeaponModels(LoadU32(kProjectileModelSetWord), a.view, a.table, a.group, chase ? 0 : 1);
  // The near-model bit 0x40 shifted right by 4 is 4, so mode 3 with that bit set passes the same
  // flag as mode 2, and 0 without it.
  const std::uint32_t flags = chase ? 4 : (LoadU8(a.view + vf::kMode) & kNearModelBit) >> 4;
  DrawOpaqueParts(a, first, second, flags);

  if ((LoadU32(a.set + set_f::kFlags) & 1) == 0) {
    PutWords(a.origin, 0, 0, 0, 0x3F800000u);
    SetupEffectProjection(a.camera);
    // The effects follow the joints of the first variant in mode 2 as well, although other
    // variants are drawn there.
    DrawJointNodeEffects(a, a.variants);
    if (a.count == kVariantWithEffects) DrawJointNodeEffects(a, a.variants + kFifthVariant);
    // Puts the effect projection back to the view's first camera, since a.camera may be the second
    // one.
    SetupEffectProjection(a.view + vf::kCamera);
  }

  DrawTranslucentParts(a, first, second, flags);

  // `visible` is worked out only in mode 3, so mode 2 never gets the overlay.
  if ((map_flags & kMapShadeAllowed) != 0 && (PlayerWord(a.set, set_f::kDrawFlags, a.p) & kDrawFlagNoShade) == 0 &&
      visible) {
    BuildAircraftMatrices(a, false);
    DrawModelShadeOverlay(a.variants + kFourthVariant, a.camera, a.table, a.slot, a.world, kHalfTarget, kMaskBlock,
                          a.model, LoadU8(a.map + kMapShadeStrength));
  }

  at = BeginPacket();
  // A tag without data whose FLUSH makes the VIF wait until the aircraft has been drawn before it
  // goes on to what follows.
  PutWords(at, 0x10000000u, 0, kVifNop, kVifFlush);
  EndPacket(a.table, a.slot, at + 16);
  SetLightFromAngles(0.0f, 0.0f, a.block, 0, kLightSlot);
}

}  // namespace

bool IsMaskedShadowMission() {
  const std::uint32_t context = LoadU32(kMissionContextWord);
  // The byte at +39 only has to be below 19, while the bit number comes from byte 0 of the
  // context. A byte 0 of 14 shifts the mask down to 0x81, whose lowest bit is set, so the result
  // is true. Otherwise values 61 to 78 at +39 count as masked too.
  const std::uint32_t mission = LoadU8(context + kMissionByte);
  if (mission < 19 && ((kMaskedMissionBits >> (LoadU8(context) & 31)) & 1) != 0) return true;
  return mission >= 61 && mission <= 78;
}

std::uint32_t WriteVuTextureRegisterPacket(std::uint32_t packet, std::uint32_t record) {
  const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader);
  const std::uint64_t psm = LoadU8(LoadU32(record + texture_field::kHeader) + texture_header::kPsm);
  // TEX2 takes the pixel format from bit 20, the CLUT address from bit 37, the CLUT format from
  // bit 51 and the load control from bit 61. A format of 0x13 becomes 0x01300000. The load control
  // of 1 makes the GS reload the palette when the register is written.
  const std::uint64_t tex2 = (psm & 0x3F) << 20 | (static_cast<std::uint64_t>(guest::LoadU16(clut)) & 0x3FFF) << 37 |
                             (static_cast<std::uint64_t>(LoadU8(clut + texture_header::kPsm)) & 0xF) << 51 |
                             1ull << 61;
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    const std::uint32_t at = packet + 48 * copy;
    // The VIF code unpacks one quadword to address 28 of the current VU1 buffer. The MSCAL that
    // follows starts the program at 0 and switches buffers, so the second copy reaches the other
    // one.
    PutWords(at, 0x10000001u, 0, kVifNop, 0x6C01C01Cu);
    PutAd(at + 16, tex2, 0x16);
    PutWords(at + 32, 0x10000000u, 0, kVifNop, kVifMscal0);
  }
  return packet + 96;
}

void DrawOwnAircraft(std::uint32_t set, std::uint32_t view, std::uint32_t table, std::uint32_t group,
                     std::uint32_t depth) {
  const std::uint32_t p = LoadU8(view + vf::kUnitIndex);
  // Has to come before any PlayerWord call, which would otherwise read past the two player
  // entries.
  if (p > 1) {
    LogOnce("own-aircraft:not-a-player", platform::kLogWarn, "game",
            "DrawOwnAircraft: view of unit %u; the model set holds players 0 and 1 only, no own aircraft drawn", p);
    return;
  }
  if (PlayerWord(set, set_f::kCollisionInstances, p) == 0) {
    LogOnce("own-aircraft:no-shadow-model", platform::kLogWarn, "game",
            "DrawOwnAircraft: player %u has no collision model for its drop shadow; no own aircraft drawn", p);
    return;
  }
  GuestFrame frame(400);
  OwnAircraft a{};
  a.set = set;
  a.view = view;
  a.table = table;
  a.group = group;
  a.depth = depth;
  a.p = p;
  // Matrices take 64 bytes and vectors 16, so the areas from 16 to 320 adjoin without overlapping.
  // A larger item means moving all those after it.
  a.model = frame.at(16);
  a.world = frame.at(80);
  a.light = frame.at(144);
  a.scratch = frame.at(160);
  a.work = frame.at(224);
  a.origin = frame.at(288);
  a.vector = frame.at(304);
  a.unit = LoadU32(kUnitPointerTable + 4 * p);
  a.mode = LoadU8(view + vf::kMode) & 3;
  a.cockpit = (LoadU8(view + vf::kMode) & kCockpitBit) != 0;
  a.textures = PlayerWord(set, set_f::kTextures, p);
  a.block = LoadU32(kFlightLightingBlockWord);
  a.map = LoadU32(kTerrainMapWord);
  a.variants = PlayerWord(set, set_f::kInstances, p);
  a.count = LoadU8(LoadU32(set + set_f::kVariantCounts) + p);
  a.camera = view + vf::kCamera;
  // Works on a copy, because DrawOpaqueParts turns the vector in place.
  CopyQuadword(a.light, kLightVectorWord);

  const std::uint32_t uploads = LoadU32(set + set_f::kUploadFlags) + 4 * p;
  // Bit 0 marks textures waiting for upload. Both of the player's texture records go into one
  // packet, and the bit is then cleared so that later views do not send them again.
  if ((LoadU32(uploads) & 1) != 0) {
    std::uint32_t at = WriteTextureUploadPacket(a.textures, BeginPacket(), 1, 0);
    at = WriteTextureUploadPacket(a.textures + texture_field::kSize, at, 1, 0);
    EndPacket(table, kAircraftSlot, RoundUp16(at));
    StoreU32(uploads, LoadU32(uploads) & ~1u);
  }

  bool visible = false;
  if (a.mode == 3) visible = AircraftInCloseView(a);
  // The shadow comes before the mode test below, so modes 0 and 1 still get it although they draw
  // no aircraft.
  if ((PlayerWord(set, set_f::kDrawFlags, p) & kDrawFlagNoShadow) == 0) DrawDropShadow(a);
  BuildLightingPackets(a.block, view + vf::kCamera, table, kAircraftSlot, 1);

  if ((LoadU32(a.unit + unit_field::kFlags) & unit_flag::kHasModel) == 0 || a.mode < 2 || a.variants == 0 ||
      PlayerWord(set, set_f::kTextureData, p) == 0)
    return;
  DrawAircraftModel(a, visible);
}

void DrawViewModels(std::uint32_t view, std::uint32_t view_table, std::uint32_t depth_table) {
  const std::uint32_t index = LoadU8(view + vf::kUnitIndex);
  // Stays at the "none" group for a view of a unit other than 0 or 1, which has no weapon group
  // read for it.
  std::uint32_t group = kOwnAircraftWeaponGroupNone;
  if (index <= 1) group = LoadU8(LoadU32(LoadU32(kUnitPointerTable + 4 * index) + unit_field::kAircraft) +
                                 kAircraftWeaponGroup);

  const std::uint32_t projectiles = LoadU32(kProjectileModelSetWord);
  const std::uint32_t flags = LoadU32(projectiles + proj_f::kFlags);
  if ((flags & 2) != 0) {
    const std::uint32_t at = WriteTextureUploadPacket(projectiles + proj_f::kTexture, BeginPacket(), 1, 0);
    EndPacket(view_table, kUploadSlot, RoundUp16(at));
    StoreU32(projectiles + proj_f::kFlags, LoadU32(projectiles + proj_f::kFlags) & ~2u);
  }

  const std::uint32_t units = LoadU32(kUnitModelTableWord);
  // The levels are chosen for this view and so have to be selected before the units are drawn.
  SelectUnitModelLevels(units, view);
  DrawUnitModels(units, view + vf::kCamera, view_table, depth_table);
  DrawOwnAircraft(LoadU32(kFlightModelSetWord), view, view_table, group, depth_table);

  const std::uint32_t mission = LoadU8(LoadU32(kMissionContextWord) + kMissionByte);
  const std::uint32_t step = LoadU16(MainContextAddress() + scene_field::kStep);
  if (mission != 25 || (step != 10 && step != 11)) return;
  const std::uint32_t count = FlightUnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = LoadU32(kUnitPointerTable + 4 * i);
    // Both bits of 0x11000000 must be set together with type 178; a unit with only 0x01000000 is
    // passed over.
    if ((LoadU32(unit + unit_field::kFlags) & 0x11000000u) == 0x11000000u && LoadU8(unit + unit_field::kType) == 178)
      DrawSceneExtraEffects(view + vf::kCamera, depth_table, unit, 500);
  }
}

}  // namespace tavo::game
