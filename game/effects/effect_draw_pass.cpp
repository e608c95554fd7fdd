/*
 * Turns the live effect items of one view into packets in its ordering table. BeginEffectPass runs
 * first and leaves depth writes masked in slot 0; DrawEffectPools later fills the arena with
 * matrices and viewer context, walks the pools through kPoolRoutines with a few direct passes in
 * between, and ends with the packet that unmasks them. The arena carries the state shared between
 * these steps: the frame counter, the viewer bytes and the viewer light record, which is cleared
 * before the first pool and handed on after the area lights.
 */
#include "effects/effect_draw_pass.h"

#include <cmath>

#include "aircraft/player/scene_accessors.h"
#include "effects/effect_spawning.h"
#include "effects/gs_packet.h"
#include "effects/stand_ins.h"
#include "flight/flight_work_area.h"
#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/model_sets.h"
#include "world/render/world_state.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace ea = effect_arena;
namespace ep = effect_pool;
namespace lf = effect_light_field;

namespace {

// Game data.
constexpr std::uint32_t kProjectionAspectFactor = 0x40E7F4u;  // float
constexpr std::uint32_t kOutsideAngleLimit = 0x40E7F8u;       // float
constexpr std::uint32_t kLightWeightThreshold = 0x40FF74u;    // float

// The flight work area word +5788: the DMA chain the pass calls first.
constexpr std::uint32_t kEffectChain = 5788;

// PlayerView bytes and vectors.
constexpr std::uint32_t kViewFlagByte = 4;
constexpr std::uint32_t kViewViewer = 6;
constexpr std::uint32_t kViewMode = 7;
constexpr std::uint32_t kViewOutsideByte = 8;
constexpr std::uint32_t kViewState = 9;
constexpr std::uint32_t kViewAngles = 32;
constexpr std::uint32_t kOutsideViewMark = 8;
constexpr std::uint32_t kNoViewer = 255;

// CameraRecord.
constexpr std::uint32_t kCameraAngles = 16;
constexpr std::uint32_t kCameraView = 32;
constexpr std::uint32_t kCameraAspectX = 352;
constexpr std::uint32_t kCameraAspectY = 356;
constexpr std::uint32_t kCameraFocal = 360;
constexpr std::uint32_t kCameraNear = 364;
constexpr std::uint32_t kCameraFar = 368;

// UnitRecord.
constexpr std::uint32_t kUnitPosition = 0;
constexpr std::uint32_t kUnitAngles = 16;
constexpr std::uint32_t kUnitVelocity = 32;
constexpr std::uint32_t kUnitType = 105;

constexpr std::uint32_t kEffectSlots = 1024;
constexpr std::uint32_t kLastSlot = kEffectSlots - 1;
constexpr std::uint32_t kViewerLightCount = 2;
// Bit 32 of the ZBUF register: when set, it stops depth writes. The state packet sets it and the
// closing packet clears it, both starting from the same display context word.
constexpr std::uint64_t kZbufMask = 0x100000000ull;  // ZMSK

// The state packet of slot 0: A+D writes after a tag with PRIM 0.
constexpr std::uint32_t kStateQwords = 8;
// NLOOP must stay kStateQwords - 1, since the first of the eight quadwords is the tag itself and
// the other seven are register writes.
constexpr std::uint64_t kStateTag = 0x1000400000008007ull;  // NLOOP 7, EOP, PRE, NREG 1
constexpr std::uint64_t kStateAlpha = 0x44;                 // (Cs - Cd) x As + Cd, FIX 0
constexpr std::uint64_t kStateTest = 0x70000;               // ZTE 1, ZTST GREATER
constexpr std::uint64_t kStateTex1 = 0x60;                  // bilinear
constexpr std::uint64_t kStateClamp = 5;                    // CLAMP both ways
constexpr std::uint32_t kClosingQwords = 2;
constexpr std::uint64_t kClosingTag = 0x1000400000008001ull;  // NLOOP 1, EOP, PRE, NREG 1

// The pools in draw order (steps 1-12, 15-38, 39, 41-43, 46 and 47).
constexpr EffectPoolRoutines kPoolRoutines[] = {
    {ep::k22C30, EmptyBeginRoutine, DrawPool22C30},  // 1
    {ep::k00000, BeginPool00000, DrawPool00000},
    {ep::k24650, BeginPool24650, DrawPool24650},
    {ep::k247E0, BeginPool247E0, DrawPool247E0},
    {ep::k268E0, BeginPool268E0, DrawPool268E0},
    {ep::k267F0, BeginPool267F0, DrawPool267F0},
    {ep::k274F0, BeginPool274F0, DrawPool274F0},
    {ep::k2B430, EmptyBeginRoutine, DrawPool2B430},
    {ep::k2B6C0, EmptyBeginRoutine, DrawPool2B6C0},
    {ep::k2DCD0, EmptyBeginRoutine, DrawPool2DCD0},
    {ep::k2E4F0, BeginPool2E4F0, DrawPool2E4F0},
    {ep::k38B30, BeginPool38B30, DrawPool38B30},  // 12
    {ep::k61F00, BeginPool61F00, DrawPool61F00},  // 15
    {ep::k61BE0, BeginPool61BE0, DrawPool61BE0},
    {ep::k61420, BeginPool61420, DrawPool61420},
    {ep::k5FEE0, BeginPool5FEE0, DrawPool5FEE0},
    {ep::k3FF90, BeginPool3FF90, DrawPool3FF90},
    {ep::k39F40, BeginPool39F40, DrawPool39F40},
    {ep::k5B050, BeginPool5B050, DrawPool5B050},
    {ep::k447D0, BeginPool447D0, DrawPool447D0},
    {ep::k61AD0, BeginPool61AD0, DrawPool61AD0},
    {ep::k61DF0, BeginPool61DF0, DrawPool61DF0},
    {ep::k5E490, BeginPool5E490, DrawPool5E490},
    {ep::k5FAD0, BeginPool5FAD0, DrawPool5FAD0},
    {ep::k47800, BeginPool47800, DrawPool47800},
    {ep::k61010, BeginPool61010, DrawPool61010},
    {ep::k4A830, BeginPool4A830, DrawPool4A830},
    {ep::k604F0, BeginPool604F0, DrawPool604F0},
    {ep::k5EAB0, BeginPool5EAB0, DrawPool5EAB0},
    {ep::k61630, BeginPool61630, DrawPool61630},
    {ep::k61940, BeginPool61940, DrawPool61940},
    {ep::k5D880, BeginPool5D880, DrawPool5D880},
    {ep::k5F2C0, BeginPool5F2C0, DrawPool5F2C0},
    {ep::k5D070, BeginPool5D070, DrawPool5D070},
    {ep::k60D00, BeginPool60D00, DrawPool60D00},
    {ep::k22220, EmptyBeginRoutine, DrawPool22220},  // 38
    {ep::k30700, BeginPool30700, DrawPool30700},     // 39
    {ep::k31710, BeginPool31710, func_001F3D38},     // 41
    {ep::k38320, EmptyBeginRoutine, DrawPool38320},
    {ep::k2E2E0, EmptyBeginRoutine, DrawPool2E2E0},  // 43
    {ep::k22E40, BeginPool22E40, DrawPool22E40},     // 46
    {ep::k28400, BeginPool28400, DrawPool28400},     // 47
};
// These four are row indices into kPoolRoutines, not step numbers: rows 0-11 are steps 1-12, rows
// 12-35 are steps 15-38, and row 36 is step 39. Moving a row means checking them by hand, because
// the assert below only notices a changed row count.
constexpr std::size_t kFirstAfterPlayerView = 12;  // step 15
constexpr std::size_t kDefinedEffects = 36;        // step 39
constexpr std::size_t kAfterAreaLights = 40;       // step 46
constexpr std::size_t kPuffs = 41;                 // step 47
static_assert(sizeof kPoolRoutines / sizeof kPoolRoutines[0] == 42);

std::uint32_t LiveCount(std::uint32_t arena, const EffectPoolShape& shape) {
  return LoadU32(arena + shape.offset + shape.LiveCountOffset());
}

void DrawPoolOf(std::uint32_t arena, const EffectPoolRoutines& r, std::uint32_t camera, std::uint32_t table) {
  DrawEffectPool(arena + r.shape.offset, r.shape.count, r.shape.stride, camera, table, r.begin, r.draw);
}

void DrawPools(std::uint32_t arena, std::size_t first, std::size_t end, std::uint32_t camera, std::uint32_t table) {
  for (std::size_t i = first; i < end; ++i) DrawPoolOf(arena, kPoolRoutines[i], camera, table);
}

// The viewer's light record, 0 for a viewer other than 0 and 1 (the two
// records lie right before the arena's matrices).
std::uint32_t ViewerLight(std::uint32_t arena) {
  const std::uint32_t viewer = LoadU8(arena + ea::kViewerIndex);
  if (viewer >= kViewerLightCount) return 0;
  return arena + ea::kViewerLights + ea::kViewerLightStride * viewer;
}

void ClearViewerLight(std::uint32_t light) {
  SetVectorW1(light + lf::kDirection);
  StoreF32(light + lf::kWeight, 0.0f);
  StoreU32(light + lf::kColour, 0);
  StoreU32(light + lf::kCount, 0);
}

void HandOffViewerLight(std::uint32_t arena, std::uint32_t light) {
  GuestFrame frame(16);
  const std::uint32_t direction = frame.at(0);
  std::uint32_t colour = 0;
  // A sum below the threshold is not normalised, since a near-zero vector has no useful direction;
  // it is handed on as colour 0 with the default direction. SetModelSetLight is called in both
  // cases, so a weak sum is reported too and not left out.
  if (LoadF32(light + lf::kWeight) < LoadF32(kLightWeightThreshold)) {
    SetVectorW1(direction);
  } else {
    NormalizeVec3W(direction, light + lf::kDirection);
    colour = LoadU32(light + lf::kColour);
  }
  SetModelSetLight(LoadU32(kFlightModelSetWord), LoadU8(arena + ea::kViewerIndex), direction, colour);
}

// After the puffs: one builder packet of the screen copy into slot 1023.
void DrawScreenCopyPacket(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t buffer = BeginPacket();
  GuestFrame frame(gs_builder_field::kSize);
  const std::uint32_t builder = frame.at(0);
  GsPacketInit(builder, buffer);
  BeginScreenCopyPass(builder);
  EndScreenCopyPass(builder, camera);
  EndPacket(table, kLastSlot, GsPacketClose(builder));
}

// Slot 1023, after everything: depth writes on again. It may use the room
// kept before the packet reserve, so a full buffer never leaves them off.
void WriteClosingPacket(std::uint32_t table) {
  const std::uint32_t p = OtAllocClosingPacket(table, kLastSlot, kClosingQwords, kVifNop, VifDirect(kClosingQwords));
  StoreU64(p, kClosingTag);
  StoreU64(p + 8, kGifRegsAd);
  StoreU64(p + 16, LoadU64(MainContextAddress() + display_field::kDrawZbuf1) & ~kZbufMask);
  StoreU64(p + 24, gs_reg::kZbuf_1);
}

void SetVectorsW1(std::uint32_t arena) {
  SetVectorW1(arena + ea::kViewerPosition);
  SetVectorW1(arena + ea::kViewerVelocity);
  SetVectorW1(arena + ea::kViewerAngles);
}

}  // namespace

// DrawEffectPool calls begin without testing it for null, so a pool with nothing to prepare still
// needs a real function in its row.
void EmptyBeginRoutine(std::uint32_t, std::uint32_t) {}

void BeginEffectPass(std::uint32_t, std::uint32_t table, std::uint32_t frame_counter) {
  if (EffectArenaMissing("BeginEffectPass")) return;
  const std::uint32_t arena = GetEffectArena();
  EffectPassStatePacket(table);
  StoreU32(arena + ea::kFrameCounter, frame_counter);
}

void EffectPassStatePacket(std::uint32_t table) {
  OtAddCall(table, 0, LoadU32(LoadU32(kFlightWorkAreaWord) + kEffectChain), 0);
  const std::uint32_t p = OtAllocPacket(table, 0, kStateQwords, kVifNop, VifDirect(kStateQwords));
  const std::uint64_t zbuf = LoadU64(MainContextAddress() + display_field::kDrawZbuf1) | kZbufMask;
  // Each row is one quadword, low half first. Row 0 is the tag with its register descriptor; in
  // the other rows the low half is the value and the high half the address of the register that
  // takes it. The texture flush stands before the new TEX0_1 value.
  const std::uint64_t qwords[kStateQwords][2] = {
      {kStateTag, kGifRegsAd},   {kStateAlpha, gs_reg::kAlpha_1},         {kStateTest, gs_reg::kTest_1},
      {zbuf, gs_reg::kZbuf_1},   {0, gs_reg::kTexFlush},                  {kEffectTexturePageA, gs_reg::kTex0_1},
      {kStateTex1, gs_reg::kTex1_1}, {kStateClamp, gs_reg::kClamp_1},
  };
  for (std::uint32_t i = 0; i < kStateQwords; ++i) {
    StoreU64(p + 16 * i, qwords[i][0]);
    StoreU64(p + 16 * i + 8, qwords[i][1]);
  }
}

void SetupEffectProjection(std::uint32_t camera) {
  if (EffectArenaMissing("SetupEffectProjection")) return;
  const std::uint32_t arena = GetEffectArena();
  const float k = LoadF32(kProjectionAspectFactor);
  MakeProjectionMatrix(arena + ea::kEffectProjection, k * LoadF32(camera + kCameraAspectX),
                       k * LoadF32(camera + kCameraAspectY), LoadF32(camera + kCameraFocal),
                       LoadF32(camera + kCameraNear), LoadF32(camera + kCameraFar));
  // Must follow MakeProjectionMatrix, whose result it reads; the camera's view matrix is the
  // right-hand factor.
  MultiplyMatrix4x4(arena + ea::kViewProjection, arena + ea::kEffectProjection, camera + kCameraView);
}

void SetupEffectViewer(std::uint32_t view) {
  if (EffectArenaMissing("SetupEffectViewer")) return;
  const std::uint32_t arena = GetEffectArena();
  const std::uint32_t camera = view + flight_area::kViewCamera;
  const std::uint32_t viewer = LoadU8(view + kViewViewer);
  StoreU8(arena + ea::kViewFlag, LoadU8(view + kViewFlagByte));
  StoreU8(arena + ea::kViewerIndex, static_cast<std::uint8_t>(viewer));
  // Only the low two bits are kept, and the test further down reads this stored value: a view byte
  // of 4 becomes 0 and is treated as mode 0, while 6 becomes 2.
  StoreU8(arena + ea::kViewMode, LoadU8(view + kViewMode) & 3);
  StoreU8(arena + ea::kViewState, LoadU8(view + kViewState));
  // 255 means that no unit is followed, so GetUnitByIndex is not asked for one; the vectors get
  // defaults and the unit type becomes 0.
  if (viewer == kNoViewer) {
    SetVectorsW1(arena);
    StoreU8(arena + ea::kViewerUnitType, 0);
  } else {
    const std::uint32_t unit = GetUnitByIndex(viewer);
    CopyGuestQuadword(arena + ea::kViewerPosition, unit + kUnitPosition);
    CopyGuestQuadword(arena + ea::kViewerVelocity, unit + kUnitVelocity);
    CopyGuestQuadword(arena + ea::kViewerAngles, unit + kUnitAngles);
    StoreU8(arena + ea::kViewerUnitType, LoadU8(unit + kUnitType));
  }
  // This is the base value. The later tests can only raise the flag to 1; none of them clears it.
  StoreU32(arena + ea::kOutsideView, LoadU8(view + kViewFlagByte) != 0 ? 1 : 0);
  // In modes 1 to 3 the flag byte alone decides, and neither the angles nor the byte at
  // kViewOutsideByte are looked at.
  if (LoadU8(arena + ea::kViewMode) != 0) return;
  {
    GuestFrame frame(16);
    const std::uint32_t d = frame.at(0);
    sce::SubtractVectors(d, view + kViewAngles, camera + kCameraAngles);
    const float limit = LoadF32(kOutsideAngleLimit);
    if (std::fabs(LoadF32(d)) > limit || std::fabs(LoadF32(d + 4)) > limit || std::fabs(LoadF32(d + 8)) > limit) {
      StoreU32(arena + ea::kOutsideView, 1);
    }
  }
  if (LoadU8(view + kViewOutsideByte) == kOutsideViewMark) StoreU32(arena + ea::kOutsideView, 1);
}

void DrawEffectPools(std::uint32_t view, std::uint32_t table) {
  // BeginEffectPass returns on the same condition, so without an arena it does not mask depth
  // writes and no packet is needed here to restore them.
  if (EffectArenaMissing("DrawEffectPools")) return;
  const std::uint32_t arena = GetEffectArena();
  const std::uint32_t camera = view + flight_area::kViewCamera;
  SetupEffectProjection(camera);
  SetupEffectViewer(view);
  // The lookup needs the viewer index that SetupEffectViewer has just stored, and clearing must
  // come before any pool is drawn, or light already added for this view would be lost.
  const std::uint32_t light = ViewerLight(arena);
  if (light != 0) ClearViewerLight(light);
  DrawScreenTintPass(camera, table);
  if (GetMissionNumber() == 3) DrawMission3ScreenTint(camera, table);
  DrawPools(arena, 0, kFirstAfterPlayerView, camera, table);
  DrawProjectedEffect(camera, table);
  DrawPlayerViewEffect(camera, table, LoadU8(arena + ea::kViewerIndex));
  DrawPools(arena, kFirstAfterPlayerView, kDefinedEffects, camera, table);
  // The count is tested here, although DrawEffectPool makes its own test, because
  // DrawDefinedEffectsSorted has to be skipped too when the pool is empty.
  if (LiveCount(arena, kPoolRoutines[kDefinedEffects].shape) != 0) {
    DrawPoolOf(arena, kPoolRoutines[kDefinedEffects], camera, table);
    DrawDefinedEffectsSorted(camera, table);
  }
  DrawPools(arena, kDefinedEffects + 1, kAfterAreaLights, camera, table);
  DrawAreaLightLists(LoadU32(kAreaLightListWord), camera, table);
  // The hand-off waits until the area lights are through, so that whatever they or the pools above
  // add to the record is included. The last two pools are drawn after it and cannot affect this
  // view's hand-off.
  if (light != 0) HandOffViewerLight(arena, light);
  DrawPoolOf(arena, kPoolRoutines[kAfterAreaLights], camera, table);
  if (LiveCount(arena, kPoolRoutines[kPuffs].shape) != 0) {
    DrawPoolOf(arena, kPoolRoutines[kPuffs], camera, table);
    DrawScreenCopyPacket(camera, table);
  }
  // Unconditional, since the state packet in slot 0 masks depth writes even when every pool is
  // empty.
  WriteClosingPacket(table);
}

void DrawEffectPool(std::uint32_t pool, std::uint32_t count, std::uint32_t stride, std::uint32_t camera,
                    std::uint32_t table, EffectBeginRoutine begin, EffectDrawRoutine draw) {
  const std::uint32_t words = (count + 31) / 32;
  // The bitmap follows the items and the live count follows the bitmap. With 40 items of 64 bytes
  // there are (40 + 31) / 32 = 2 words, the bitmap is at +2560 and the count at +2568.
  const std::uint32_t bitmap = pool + count * stride;
  if (LoadU32(bitmap + 4 * words) == 0) return;
  begin(camera, table);
  for (std::uint32_t i = 0; i < words; ++i) {
    // A copy of the word: a change that a draw routine made to the bitmap would show only in words
    // not yet loaded.
    std::uint32_t bits = LoadU32(bitmap + 4 * i);
    if (bits == 0) continue;
    // The last word may be partial: with 40 items, word 1 covers 40 - 32 = 8, so bits past the end
    // of the pool are never taken for items.
    const std::uint32_t n = count - 32 * i < 32 ? count - 32 * i : 32;
    for (std::uint32_t j = 0; j < n; ++j) {
      // The lowest bit is the lowest index, so bit 3 of word 1 is item 35 and starts at pool + 35
      // x stride.
      if ((bits & 1) != 0) draw(pool + stride * (32 * i + j), camera, table);
      // Below 2 there is no set bit above the one just handled, so the rest of the word can be
      // skipped.
      if (bits < 2) break;
      bits >>= 1;
    }
  }
}

}  // namespace tavo::game
