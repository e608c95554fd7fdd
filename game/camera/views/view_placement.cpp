/*
 * Turns one player's pad input into view settings, and one view record into two placed cameras.
 * The control half cycles the view mode, times the weapon view, picks a look target and rebuilds
 * offsets, look angles and zoom in the unit's kind block; it touches the view record only to seed
 * the focus point. The placement half works from the view record alone, whose dirty bits say which
 * inputs count, so the record must be filled before it runs. Both cameras end up with the same
 * angles and differ in their base point. Vectors are passed as guest addresses, with scratch ones
 * in a guest frame.
 */
#include "camera/views/view_placement.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/scene_accessors.h"
#include "camera/views/player_views.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "input/vibration.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/shade_overlay.h"
#include "world/terrain/terrain_collision.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFromDouble;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;
using sce::GuestArcSine;
using sce::GuestArcTangent2;
namespace pv = player_view;
namespace af = aircraft_field;
namespace fp = flight_params;

namespace {

// Wrapping bounds of the executable's data (upper, upper step, lower, lower
// step per axis, 16 bytes apart): the smoothed difference, and the look
// angles taken without smoothing.
constexpr std::uint32_t kSmoothWrap = 0x40DAF0u;
constexpr std::uint32_t kDirectWrap = 0x40DB20u;
// Guest floats of the placement.
constexpr std::uint32_t kOffsetProbeScale = 0x40DAECu;  // K1
constexpr std::uint32_t kLookAroundProbe = 0x40DB50u;   // K2
// Scales what the blend still lacks to 1 on a terrain hit, whereas the decay factor below scales
// the blend itself when nothing is hit.
constexpr std::uint32_t kBlendGrow = 0x40DB54u;         // K3
constexpr std::uint32_t kBlendDecay = 0x40DB58u;        // K4
// One upper and one lower bound serve all three axes; only the steps differ per axis.
constexpr std::uint32_t kPullUpper = 0x40DB5Cu;
constexpr std::uint32_t kPullUpperSteps = 0x40DB60u;    // three floats
constexpr std::uint32_t kPullLower = 0x40DB6Cu;
constexpr std::uint32_t kPullLowerSteps = 0x40DB70u;
constexpr std::uint32_t kAnglesUpperSteps = 0x40DB7Cu;
constexpr std::uint32_t kAnglesLowerSteps = 0x40DB88u;
constexpr std::uint32_t kFocusKeep = 0x40DB94u;         // K6
constexpr std::uint32_t kFocusTake = 0x40DB98u;         // K5
constexpr std::uint32_t kFoldLow = 0x40DB9Cu;
constexpr std::uint32_t kFoldLowPitch = 0x40DBA0u;
constexpr std::uint32_t kFoldLowYawAdd = 0x40DBA4u;
constexpr std::uint32_t kFoldLowYawSub = 0x40DBA8u;
constexpr std::uint32_t kFoldLowRollAdd = 0x40DBACu;
constexpr std::uint32_t kFoldHigh = 0x40DBB0u;
constexpr std::uint32_t kFoldHighPitch = 0x40DBB4u;     // also the yaw step
constexpr std::uint32_t kFoldHighRollAdd = 0x40DBB8u;
constexpr std::uint32_t kFoldRollSub = 0x40DBBCu;
constexpr float kEyeProbeHalf = 128.0f;

// Guest floats of the view control.
constexpr std::uint32_t kLookTargetFloor = 0x40DE50u;
constexpr std::uint32_t kShakeMode1 = 0x40DE54u;
constexpr std::uint32_t kPitchRate = 0x40DE58u;
constexpr std::uint32_t kPitchLow = 0x40DE5Cu;
constexpr std::uint32_t kPitchHigh = 0x40DE60u;
constexpr std::uint32_t kPitchCeiling = 0x40DE64u;
constexpr std::uint32_t kShakeMode0 = 0x40DE68u;
constexpr std::uint32_t kLookRate = 0x40DE6Cu;
constexpr std::uint32_t kShakeMode2 = 0x40DE70u;
constexpr std::uint32_t kYawUpper = 0x40DE74u;
constexpr std::uint32_t kYawUpperStep = 0x40DE78u;
constexpr std::uint32_t kYawLower = 0x40DE7Cu;
constexpr std::uint32_t kYawLowerStep = 0x40DE80u;

// Pad record and controller kind of a player in the MainContext.
constexpr std::uint32_t kPadRecords = 720;
constexpr std::uint32_t kPadRecordSize = 32;
constexpr std::uint32_t kControllerKinds = 528;
constexpr std::uint32_t kControllerKindSize = 80;
constexpr std::uint32_t kTargetListWords = 0x410648u;  // per player, 12 bytes per unit, value at +8

namespace button {
constexpr std::uint32_t kWeaponView = 0x2;
constexpr std::uint32_t kLookTarget = 0x8;
constexpr std::uint32_t kViewMode = 0x10;
constexpr std::uint32_t kLookBack = 0x20;
}  // namespace button

// Pad record bytes of the analog inputs 8 to 12.
constexpr std::uint32_t kPitchDown = 24, kPitchUp = 25, kYawLeft = 26, kYawRight = 27, kZoomPressure = 28;

// A sign flip (neg.s): no rule applies.
float Neg(float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u); }

float Byte(std::uint32_t at) { return FpuFromDouble(LoadU8(at)); }

// Sums go through the guest FPU helper while products in these functions are plain host
// multiplications. Keep that split and the operand order, since rounding may depend on both.
void AddF32(std::uint32_t at, float v) { StoreF32(at, FpuAdd(LoadF32(at), v)); }
void OrU32(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) | bits); }
void ClearU32(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) & ~bits); }

// Needs three consecutive 16-byte slots at hit. Callers read the float at hit + 4 as the height of
// the ground that was struck.
std::int32_t SegmentHitsTerrain(std::uint32_t hit, std::uint32_t start, std::uint32_t end) {
  return IntersectSegmentTerrain(GetTerrainMap(), hit, hit + 16, start, end, hit + 32);
}

// The pull-back's one-step wrap of the three angles at v: above the upper
// bound the axis's upper step comes off, then below the lower bound its
// lower step is added.
void WrapOnce(std::uint32_t v, std::uint32_t upper_steps, std::uint32_t lower_steps) {
  // The lower test sees the value already reduced by the upper one, so both steps can apply to one
  // angle. An angle several turns out of range is not brought fully back.
  const float upper = LoadF32(kPullUpper), lower = LoadF32(kPullLower);
  for (std::uint32_t i = 0; i < 3; ++i) {
    float a = LoadF32(v + 4 * i);
    if (a > upper) a = FpuSub(a, LoadF32(upper_steps + 4 * i));
    if (a < lower) a = FpuAdd(a, LoadF32(lower_steps + 4 * i));
    StoreF32(v + 4 * i, a);
  }
}

// The eye-in-ground fold of the first camera's pitch, yaw and roll.
void FoldPitch(std::uint32_t angles) {
  // Outside the two bounds the pitch is mirrored (constant minus pitch), and yaw and roll are
  // shifted towards the other sign so that the view direction carries on past the vertical. A yaw
  // or roll of exactly zero takes the subtracting branch. Between the bounds all three are written
  // back unchanged.
  float pitch = LoadF32(angles), yaw = LoadF32(angles + 4), roll = LoadF32(angles + 8);
  if (pitch < LoadF32(kFoldLow)) {
    pitch = FpuSub(LoadF32(kFoldLowPitch), pitch);
    yaw = yaw < 0.0f ? FpuAdd(yaw, LoadF32(kFoldLowYawAdd)) : FpuSub(yaw, LoadF32(kFoldLowYawSub));
    roll = roll < 0.0f ? FpuAdd(roll, LoadF32(kFoldLowRollAdd)) : FpuSub(roll, LoadF32(kFoldRollSub));
  } else if (pitch > LoadF32(kFoldHigh)) {
    pitch = FpuSub(LoadF32(kFoldHighPitch), pitch);
    yaw = yaw < 0.0f ? FpuAdd(yaw, LoadF32(kFoldHighPitch)) : FpuSub(yaw, LoadF32(kFoldHighPitch));
    roll = roll < 0.0f ? FpuAdd(roll, LoadF32(kFoldHighRollAdd)) : FpuSub(roll, LoadF32(kFoldRollSub));
  }
  StoreF32(angles, pitch);
  StoreF32(angles + 4, yaw);
  StoreF32(angles + 8, roll);
}

// Step 10 of the placement: the look-around vector with its terrain test,
// the pull-back of the look-around turn, the smoothed offset and the eye
// kept out of the ground. The 288-byte frame's upper half is its scratch.
void PlaceLookAround(std::uint32_t view, std::uint32_t frame, std::uint32_t old_angles) {
  // Runs last in the placement, on cameras that already have position and angles. It uses the
  // frame from +64 upwards only, because old_angles lies at +32 in the same frame and is still
  // needed in step b.
  const std::uint32_t eye = view + pv::kEye;
  const std::uint32_t c1 = view + pv::kCamera, c1_angles = c1 + 16;
  const std::uint32_t c2 = view + pv::kSecondCamera, c2_angles = c2 + 16;
  const std::uint32_t hit = frame + 64, r = frame + 128, v = frame + 192, rv = frame + 208, p = frame + 224,
                      d = frame + 240, above = frame + 256, below = frame + 272;
  // The matrix is built from the angles on entry and not rebuilt after the pull-back, so the
  // probes of steps a and d use this rotation, while step e moves the cameras by the final angles.
  sce::MakeUnitMatrix(r);
  RotateMatrixZXY(r, r, c1_angles);
  // Works on a copy, so the terrain change and smoothing below leave the record's own look-around
  // vector as it was set.
  CopyVector4(v, view + pv::kLookAround);

  // a. The look-around point against the terrain, and the blend factor.
  sce::TransformVector(rv, r, v);
  // The probe end is the look-around offset stretched by a guest factor and tested from the eye,
  // so the blend reacts to terrain at that distance and not at the camera's final place.
  sce::MultiplyVectorByScalar(p, rv, LoadF32(kLookAroundProbe));
  sce::AddVectors(p, c1, p);
  const float blend = LoadF32(view + pv::kBlend);
  if (SegmentHitsTerrain(hit, eye, p)) {
    // The y part is folded into z before it is cleared, so this order matters: (0, 5, -60) becomes
    // (0, 0, -55).
    StoreF32(v + 8, FpuAdd(LoadF32(v + 8), LoadF32(v + 4)));
    StoreF32(v + 4, 0.0f);
    // Moves the blend towards 1 without passing it, provided the factor lies between 0 and 1. With
    // a factor of 0.9, a blend of 0.5 becomes 1 - 0.5 x 0.9 = 0.55.
    StoreF32(view + pv::kBlend, FpuSub(1.0f, FpuSub(1.0f, blend) * LoadF32(kBlendGrow)));
  } else {
    StoreF32(view + pv::kBlend, blend * LoadF32(kBlendDecay));
  }

  // b. Pull-back of the look-around turn.
  sce::SubtractVectors(d, old_angles, c1_angles);
  // The difference is wrapped before it is scaled; otherwise two angles either side of the seam
  // would give almost a full turn and the blend would swing the camera the long way round.
  WrapOnce(d, kPullUpperSteps, kPullLowerSteps);
  // A blend of 0 keeps the new angles and a blend of 1 returns to old_angles, the ones from before
  // the smoothed look turn.
  sce::MultiplyVectorByScalar(d, d, LoadF32(view + pv::kBlend));
  sce::AddVectors(c1_angles, c1_angles, d);
  WrapOnce(c1_angles, kAnglesUpperSteps, kAnglesLowerSteps);
  CopyVector4(c2_angles, c1_angles);

  // c. The smoothed look-around offset.
  const float take = LoadF32(kFocusTake), keep = LoadF32(kFocusKeep);
  // Weighted mean of this frame's y and z with last frame's result, which is kept in the focus
  // point of the record; x is not smoothed. SetViewFocusPoint seeds it when view mode 2 starts, so
  // the first mean does not begin from a stale value.
  StoreF32(v + 8, FpuAdd(LoadF32(v + 8) * take, LoadF32(view + pv::kFocusPoint + 8) * keep));
  StoreF32(v + 4, FpuAdd(LoadF32(v + 4) * take, LoadF32(view + pv::kFocusPoint + 4) * keep));
  StoreF32(view + pv::kFocusPoint + 8, LoadF32(v + 8));
  StoreF32(view + pv::kFocusPoint + 4, LoadF32(v + 4));

  // d. The eye in the ground: turn the pitch so that the eye comes up to
  // the surface, folding it over the vertical.
  sce::TransformVector(rv, r, v);
  sce::AddVectors(p, rv, c1);
  if (SegmentHitsTerrain(hit, eye, p)) {
    ZeroVector4(d);
    // The y axis points down here: subtracting 128 gives the upper end of the vertical probe, and
    // a larger y lies deeper.
    StoreF32(d + 4, kEyeProbeHalf);
    sce::SubtractVectors(above, p, d);
    sce::AddVectors(below, p, d);
    // Without a hit within 128 units either way the ground counts as height 0.
    const float h = SegmentHitsTerrain(hit, above, below) ? LoadF32(hit + 4) : 0.0f;
    // Only a point under the surface is corrected. With p.y = 10 and h = 4 it lies 6 units deep; a
    // segment that merely crosses a ridge and ends above ground leaves the angles alone.
    if (LoadF32(p + 4) > h) {
      const float a = LoadF32(rv + 4), b = LoadF32(rv + 8);
      const float length = FpuSqrt(FpuAdd(a * a, b * b));
      // The turn that brings the offset's y to ground height while its length in the y-z plane
      // stays the same. For a = 6, b = 8, camera y 0 and h = 0 the length is 10, and t =
      // asin(-0.6) - asin(0), about -0.64 rad.
      const float t = FpuSub(GuestArcSine(FpuDiv(Neg(a), length)),
                             GuestArcSine(FpuDiv(Neg(FpuSub(h, LoadF32(c1 + 4))), length)));
      const std::uint32_t flat = d;
      // The same offset without its y part shows which way z points before the tilt. If the real
      // offset has the opposite z sign it has gone over the vertical, where a pitch change moves
      // it the other way, so t is subtracted. The slot of d is free again by now.
      CopyVector4(flat, v);
      StoreF32(flat + 4, 0.0f);
      sce::TransformVector(flat, r, flat);
      const bool same_side = (LoadF32(flat + 8) > 0.0f) == (b > 0.0f);
      StoreF32(c1_angles, same_side ? FpuAdd(LoadF32(c1_angles), t) : FpuSub(LoadF32(c1_angles), t));
      FoldPitch(c1_angles);
      CopyVector4(c2_angles, c1_angles);
    }
  }

  // e. Both cameras move by the look-around vector.
  AddRotatedOffset(c1, c1, c1_angles, v);
  // Uses the same angles and vector as the first camera, which keeps the second one an exact copy
  // relative to the eye base.
  AddRotatedOffset(c2, c2, c2_angles, v);
}

}  // namespace

// Bounds and steps are guest addresses, not values; the wrapped angle is returned and nothing is
// stored.
float WrapAngleRange(float value, std::uint32_t upper, std::uint32_t upper_step, std::uint32_t lower,
                     std::uint32_t lower_step) {
  return WrapAngleBetween(value, upper, upper_step, lower, lower_step, "WrapAngleRange");
}

// Inverting the rotation takes v from the outer axes into those of the given angles. The result is
// written last, so out may be the same address as v, as both callers here have it.
void RotateIntoFrame(std::uint32_t out, std::uint32_t angles, std::uint32_t v) {
  GuestFrame frame(64);
  const std::uint32_t m = frame.at(0);
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, angles);
  sce::InvertRigidMatrix(m, m);
  sce::TransformVector(out, m, v);
}

// Adds to x and y rather than setting them, so callers fill those first. With no vibration it
// returns before drawing, and so takes no values from the random table.
void AddCameraShake(std::uint32_t player, std::uint32_t x, std::uint32_t y, float scale) {
  float d = GetVibrationLevel(static_cast<std::int32_t>(player));
  if (d == 0.0f) return;
  d = d * scale;
  // Centres the draw on zero: with d = 2, a draw of 0.75 adds 0.5 and one of 0.25 takes 0.5 away.
  AddF32(x, FpuSub(RandomTableFloat(), 0.5f) * d);
  const float s = RandomTableFloat() < 0.5f ? Neg(d) : d;
  AddF32(y, FpuSub(RandomTableFloat(), 0.5f) * s);
}

// Expects the eye and eye angles to be current, since each call starts both cameras afresh from
// them. The dirty byte is read once and not cleared here; the smoothed angles, blend and focus
// point carry over from frame to frame.
void PlaceViewCameras(std::uint32_t view) {
  GuestFrame frame(288);
  const std::uint32_t look = frame.at(0), d = frame.at(16), old_angles = frame.at(32), unit_w = frame.at(48),
                      hit = frame.at(64);
  const std::uint32_t eye = view + pv::kEye, eye_angles = view + pv::kEyeAngles;
  const std::uint32_t c1 = view + pv::kCamera, c1_angles = c1 + 16;
  const std::uint32_t c2 = view + pv::kSecondCamera, c2_angles = c2 + 16;
  const std::uint32_t smooth = view + pv::kSmoothAngles;

  // 1. A snap request skips the smoothing this frame.
  const std::uint32_t flags = GetFlightWorkAreaAddress() + flight_area::kFlags;
  // The request is cleared as it is honoured. Step 8 then writes the wanted angles straight into
  // the stored ones, so smoothing resumes from there once its bit is set again.
  if (LoadU32(flags) & kFlightSnapViews) {
    ClearU32(flags, kFlightSnapViews);
    ClearU32(view + pv::kFlags, view_flag::kSmoothing);
  }
  const std::uint8_t dirty = LoadU8(view + pv::kDirty);

  // 2, 3. The eye: the second camera is relative to the eye base point.
  StoreF32(unit_w + 12, 1.0f);
  if (dirty & view_dirty::kEyeOffset) {
    AddRotatedOffset(c1, eye, eye_angles, view + pv::kEyeOffset);
    AddRotatedOffset(c2, unit_w, eye_angles, view + pv::kEyeOffset);
  } else {
    CopyVector4(c1, eye);
    CopyVector4(c2, unit_w);
  }
  CopyVector4(c1_angles, eye_angles);

  // 4. The look-at target as angles in the eye's frame.
  const std::uint32_t target = view + pv::kTarget;
  // A target exactly at the camera has no direction, and its zero length would end up as a divisor
  // below.
  if ((dirty & view_dirty::kTarget) &&
      (LoadF32(target) != LoadF32(c1) || LoadF32(target + 4) != LoadF32(c1 + 4) ||
       LoadF32(target + 8) != LoadF32(c1 + 8))) {
    sce::SubtractVectors(d, target, c1);
    StoreF32(d + 12, 0.0f);
    RotateIntoFrame(d, c1_angles, d);
    // Pitch is the arcsine of -y over length and yaw the arctangent of x and z. For d = (0, -3,
    // 4), a target ahead and higher, the length is 5, pitch asin(0.6), about 0.64 rad, and yaw 0.
    AddF32(look, GuestArcSine(FpuDiv(Neg(LoadF32(d + 4)), VectorLength(d))));
    AddF32(look + 4, GuestArcTangent2(LoadF32(d), LoadF32(d + 8)));
    StoreF32(look + 8, LoadF32(view + pv::kRoll));
  }

  // 5. The look angles onto the eye angles.
  if (dirty & view_dirty::kLookAngles) ComposeRotationAngles(c1_angles, c1_angles, view + pv::kLookAngles);

  // 6. The angle offset, dropped when the ground lies under the eye within
  // the look-around reach.
  if (dirty & view_dirty::kAngleOffset) {
    if (dirty & view_dirty::kLookAngles) {
      const std::uint32_t end = frame.at(112);
      // The reach is the length of the look-around vector times the guest scale; a vector of (0,
      // 30, 40) counts as 50. It is positive in y because down is positive.
      StoreF32(end + 4, VectorLength(view + pv::kLookAround) * LoadF32(kOffsetProbeScale));
      sce::AddVectors(end, eye, end);
      if (SegmentHitsTerrain(hit, eye, end)) {
        // Zeroes the offset in the record itself, so it stays dropped in later frames until
        // something writes it again.
        for (std::uint32_t i = 0; i < 4; ++i) StoreU32(view + pv::kAngleOffset + 4 * i, 0);
      }
    }
    for (std::uint32_t i = 0; i < 3; ++i) AddF32(look + 4 * i, LoadF32(view + pv::kAngleOffset + 4 * i));
  }

  // 7. The angles before smoothing and look-around.
  CopyVector4(old_angles, c1_angles);

  // 8. Smoothing: an eighth of the way each frame.
  if (LoadU32(view + pv::kFlags) & view_flag::kSmoothing) {
    // The wrapped difference makes the turn go the short way. From 0 towards 0.8 the stored angle
    // becomes 0.1, then 0.1875, closing in without overshooting.
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t k = kSmoothWrap + 16 * i;
      const float step = WrapAngleRange(FpuSub(LoadF32(look + 4 * i), LoadF32(smooth + 4 * i)), k, k + 4, k + 8,
                                        k + 12);
      AddF32(smooth + 4 * i, step * 0.125f);
    }
  } else {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t k = kDirectWrap + 16 * i;
      StoreF32(smooth + 4 * i, WrapAngleRange(LoadF32(look + 4 * i), k, k + 4, k + 8, k + 12));
    }
  }
  // Clears the fourth word so that the three stored angles can be passed on as a whole vec4.
  StoreU32(view + pv::kSmoothWord, 0);

  // 9.
  ComposeRotationAngles(c1_angles, c1_angles, smooth);
  CopyVector4(c2_angles, c1_angles);

  // 10. Look-around.
  if (dirty & view_dirty::kLookAngles) PlaceLookAround(view, frame.at(0), old_angles);
}

// Writes its results to the unit's kind block. The steps depend on their order: the mode is
// settled before the offsets are built for it, and a lost target is dropped before step 6 or 7
// uses it.
void UpdatePlayerViewControl(std::uint32_t player) {
  GuestFrame frame(160);
  const std::uint32_t main = MainContextAddress();
  const std::uint32_t pad = main + kPadRecords + kPadRecordSize * player;
  const std::uint32_t held = LoadU32(pad), pressed = LoadU32(pad + 4);
  const std::uint32_t unit = GetUnitByIndex(player);
  const std::uint32_t a = LoadU32(unit + unit_rec::kKindBlock);
  const std::uint32_t params = LoadU32(kFlightParamsWords + 4 * player);
  const std::uint32_t view = GetFlightWorkAreaAddress() + pv::kSize * player;
  const std::uint32_t tracker = LoadU32(kWeaponTrackerWords + 4 * player);
  const std::uint32_t state = a + af::kStateFlags;
  const std::uint32_t mode_at = a + af::kViewMode;
  const std::uint32_t target_at = a + af::kLookTarget;

  // 1. The view mode button.
  if (pressed & button::kViewMode) {
    OrU32(state, aircraft_flag::kViewChanged);
    std::uint32_t mode = LoadU8(mode_at) + 1u;
    // Cycles 0, 1, 2 and back to 0.
    if (mode > 2) mode = 0;
    StoreU8(mode_at, static_cast<std::uint8_t>(mode));
    if (mode == 2) SetViewFocusPoint(view, params + fp::kLookAroundVector);
    // Mode 1 eases from its own earlier angles, so they are cleared on entry to start the view
    // looking straight ahead.
    if (mode == 1) ZeroVector4(a + af::kLookAnglesMode1);
  }

  // 2. Flight modes 2 and 3 force the view mode.
  const std::uint32_t flight_mode = GetFlightMode();
  if (flight_mode == 2) {
    // Comes after the button step, so a press in this flight mode has no lasting effect on the
    // mode.
    StoreU8(mode_at, 0);
  } else if (flight_mode == 3) {
    const bool auto_level = LoadU8(a + af::kInputLock) & input_lock::kAutoLevel;
    if (!auto_level && LoadU8(GetMissionState() + mission_state::kScriptByte127) == 0) {
      StoreU8(mode_at, 0);
    } else {
      // Seeds the focus point only on the change to mode 2; doing it every frame would undo the
      // smoothing in PlaceLookAround.
      if (LoadU8(mode_at) != 2) SetViewFocusPoint(view, params + fp::kLookAroundVector);
      StoreU8(mode_at, 2);
    }
  }

  // 3. The weapon view starts after 30 frames of holding its button.
  const std::uint32_t before =
      LoadU32(state) & ~(aircraft_flag::kWeaponViewFirstFrame | aircraft_flag::kWeaponViewEnded);
  // The two one-frame flags are dropped at the start of each call, while before still tells
  // whether the weapon view was on last time.
  StoreU32(state, before);
  const std::uint32_t hold_at = a + af::kWeaponViewHold;
  if ((held & button::kWeaponView) && (LoadU32(tracker + weapon_tracker::kFlags) & tracker_flag::kActive)) {
    // The count stops at 30, so the byte cannot overflow. From 0, thirty held calls bring it to 30
    // and the next one turns the view on.
    if (LoadU8(hold_at) < 30) {
      StoreU8(hold_at, static_cast<std::uint8_t>(LoadU8(hold_at) + 1));
      ClearU32(state, aircraft_flag::kWeaponView | aircraft_flag::kWeaponViewFirstFrame |
                          aircraft_flag::kWeaponViewEnded);
    } else {
      if (!(before & aircraft_flag::kWeaponView)) OrU32(state, aircraft_flag::kWeaponViewFirstFrame);
      OrU32(state, aircraft_flag::kWeaponView);
    }
  } else {
    // Reached when the button is let go and also when the tracker stops being active, so either
    // one ends the view. The hold count restarts from 0.
    if (before & aircraft_flag::kWeaponView) OrU32(state, aircraft_flag::kWeaponViewEnded);
    StoreU8(hold_at, 0);
    ClearU32(state, aircraft_flag::kWeaponView);
  }

  // 4. The look-at target: the unit's own target, a drop, or the best of
  // the player's target list on the unit's side.
  if (pressed & button::kLookTarget) {
    const std::uint32_t own = LoadU8(unit + unit_rec::kUnitRef);
    // The unit's own target wins even if another one is already held; only without it does a
    // second press drop the held target.
    if (own != kUnitIndexNone) {
      StoreU8(target_at, static_cast<std::uint8_t>(own));
    } else if (LoadU8(target_at) != kUnitIndexNone) {
      StoreU8(target_at, kUnitIndexNone);
    } else {
      std::uint32_t count = LoadU32(GetUnitTableInfo());
      // Keeps the loop below within the unit record table.
      if (count > kUnitRecordCount) {
        LogOnce("views:unit-count", platform::kLogWarn, "game",
                "UpdatePlayerViewControl: unit count %u cut to %u", count, kUnitRecordCount);
        count = kUnitRecordCount;
      }
      const std::uint32_t list = LoadU32(kTargetListWords + 4 * player);
      const std::uint32_t side = LoadU32(unit + unit_rec::kFlagsA) & 3u;
      float best = 0.0f;
      std::uint32_t chosen = kUnitIndexNone;
      // Starts at 2 because the first two unit records belong to the players.
      for (std::uint32_t i = 2; i < count; ++i) {
        const std::uint32_t other = GetUnitByIndex(i);
        const std::uint32_t other_flags = LoadU32(other + unit_rec::kFlagsB);
        if (!(other_flags & 0x10000000u) || (other_flags & 0x4000u)) continue;
        if ((LoadU32(other + unit_rec::kFlagsA) & 3u) != side) continue;
        const float value = LoadF32(list + 12 * i + 8);
        // The value must reach the floor and also be above 0, where best starts. On a tie the
        // lower unit index stays chosen; if none qualifies, the none index is stored.
        if (value >= LoadF32(kLookTargetFloor) && value > best) {
          best = value;
          chosen = i;
        }
      }
      StoreU8(target_at, static_cast<std::uint8_t>(chosen));
    }
  }

  // 5. A held look target is dropped 120 frames after it or the player
  // left play.
  const std::uint32_t lost_at = a + af::kTargetLostFrames;
  const bool looking = (held & button::kLookTarget) && LoadU8(target_at) != kUnitIndexNone;
  if (looking) {
    const std::uint32_t other = GetUnitByIndex(LoadU8(target_at));
    // The count is not reset when this condition passes again, so separate spells add up. It
    // returns to 0 when the button is released or no target is held.
    if (!(LoadU32(other + unit_rec::kFlagsB) & 0x10000000u) || (LoadU32(unit + unit_rec::kFlagsB) & 0x40000000u)) {
      StoreU32(lost_at, static_cast<std::uint32_t>(LoadS32(lost_at) + 1));
      if (LoadS32(lost_at) > 120) StoreU8(target_at, kUnitIndexNone);
    }
  } else {
    StoreU32(lost_at, 0);
  }

  const std::uint32_t mode = LoadU8(mode_at);
  const std::uint32_t offset = a + af::kViewAngleOffset;
  const bool wide = LoadU32(main) & kFlagWidePicture;
  // Tested afresh because step 5 may just have dropped the target.
  const bool has_target = (held & button::kLookTarget) && LoadU8(target_at) != kUnitIndexNone;
  if (mode == 1) {
    // 6. The look angles follow the analog inputs within the aircraft's
    // limits, with a pitch floor that rises toward the yaw limit.
    const std::uint32_t angles = a + af::kLookAnglesMode1;
    // The old angles are read before the vector is cleared, since the easing below needs them.
    const float old_pitch = LoadF32(angles), old_yaw = LoadF32(angles + 4);
    ClearU32(state, aircraft_flag::kLookAtTarget);
    ZeroVector4(angles);
    if (has_target) {
      const std::uint32_t d = frame.at(0);
      // Direction from unit to target in the unit's own axes. Mode 1 turns the target into look
      // angles itself, which is why the look-at flag was cleared above.
      sce::SubtractVectors(d, GetUnitByIndex(LoadU8(target_at)) + unit_rec::kPosition, unit + unit_rec::kPosition);
      RotateIntoFrame(d, unit + unit_rec::kAngles, d);
      StoreF32(angles, GuestArcSine(FpuDiv(Neg(LoadF32(d + 4)), VectorLength(d))));
      StoreF32(angles + 4, GuestArcTangent2(LoadF32(d), LoadF32(d + 8)));
    } else {
      StoreU32(lost_at, 0);
    }
    // Shake goes in before the clamps and the easing, so it too is held within the limits and
    // damped.
    AddCameraShake(player, angles, angles + 4, LoadF32(kShakeMode1));
    // Either address starts a run of five floats laid out alike: two eye shifts, the yaw range,
    // and the pitch floor at the yaw limit and at the inner bound.
    const std::uint32_t limits = params + (wide ? fp::kWideScreenViewLimits : fp::kEyeShiftRight);
    const float q48 = LoadF32(limits), q52 = LoadF32(limits + 4), range = LoadF32(limits + 8);
    const float q60 = LoadF32(limits + 12), centre = LoadF32(limits + 16);

    AddF32(angles + 4, Byte(pad + kYawRight) * range / 255.0f);
    AddF32(angles + 4, Byte(pad + kYawLeft) * Neg(range) / 255.0f);
    float yaw = LoadF32(angles + 4);
    if (yaw > range) yaw = range;
    if (yaw < Neg(range)) yaw = Neg(range);
    // One eighth new, seven eighths old. Full right input with a range of 1.2 gives 0.15 on the
    // first call from rest.
    StoreF32(angles + 4, FpuAdd(yaw * 0.125f, old_yaw * 0.875f));

    const float rate = LoadF32(kPitchRate), lo = LoadF32(kPitchLow), hi = LoadF32(kPitchHigh);
    AddF32(angles, Byte(pad + kPitchDown) * rate * 0.5f / 255.0f);
    StoreF32(angles, FpuSub(LoadF32(angles), Byte(pad + kPitchUp) * rate * 0.5f / 255.0f));
    float pitch = LoadF32(angles);
    if (pitch < lo) pitch = lo;
    if (pitch > hi) pitch = hi;
    StoreF32(angles, FpuAdd(pitch * 0.125f, old_pitch * 0.875f));

    CopyVector4(offset, angles);
    const float y = LoadF32(offset + 4);
    float floor;
    // The pitch bounds serve here as yaw break points. Beyond hi the floor goes from centre to q60
    // with the square of q: with hi 1, range 2, centre 0.2, q60 0.6 and y 1.5, q is 0.5 and the
    // floor 0.2 + 0.4 x 0.25 = 0.3.
    if (y > hi) {
      const float q = FpuDiv(FpuSub(y, hi), FpuSub(range, hi));
      floor = FpuAdd(centre, FpuSub(q60, centre) * (q * q));
    } else if (y < lo) {
      const float q = FpuDiv(FpuAdd(y, hi), FpuSub(hi, range));
      floor = FpuAdd(centre, FpuSub(q60, centre) * (q * q));
    } else {
      floor = std::fabs(FpuDiv(y, hi)) * centre;
    }
    // The ceiling is applied last and wins over the floor. Only the offset is limited this way;
    // the stored look angles keep the pitch that the next call eases from.
    StoreF32(offset, std::min(std::max(LoadF32(offset), floor), LoadF32(kPitchCeiling)));
    StoreF32(offset + 8, 0.0f);
    StoreF32(offset + 12, 0.0f);
    OrU32(state, aircraft_flag::kViewChanged);

    const std::uint32_t eye = a + af::kEyeOffset;
    CopyVector4(eye, params + fp::kEyeOffset);
    const float look_yaw = LoadF32(angles + 4);
    // The eye shifts sideways in proportion to the yaw, by all of q48 at the positive limit and
    // all of q52 at the negative one. With range 2 and q48 10, a yaw of 1 adds 5.
    if (look_yaw > 0.0f) AddF32(eye, look_yaw * q48 / range);
    if (look_yaw < 0.0f) AddF32(eye, look_yaw * q52 / Neg(range));
  } else {
    // 7. View modes 0 and 2: the look-at target, the analog head-look and
    // the eye offsets, with mode 2's lean from the rates and throttle.
    if (has_target) {
      OrU32(state, aircraft_flag::kLookAtTarget);
      CopyVector4(a + af::kLookAtPoint, GetUnitByIndex(LoadU8(target_at)) + unit_rec::kPosition);
    } else {
      ClearU32(state, aircraft_flag::kLookAtTarget);
    }
    ZeroVector4(offset);
    if (mode == 0) AddCameraShake(player, offset, offset + 4, LoadF32(kShakeMode0));
    const float n = LoadF32(kLookRate);
    // Subtracting as doubles lets the result go negative when the minus input is pressed harder.
    const auto difference = [&](std::uint32_t plus, std::uint32_t minus) {
      return FpuFromDouble(static_cast<double>(LoadU8(pad + plus)) - static_cast<double>(LoadU8(pad + minus)));
    };
    AddF32(offset, difference(kPitchDown, kPitchUp) * n * 0.5f / 255.0f);
    AddF32(offset + 4, difference(kYawRight, kYawLeft) * n * 0.5f / 255.0f);
    // Looking back adds the full rate, while a full analog input adds half of it. Together they
    // give 1.5 times the rate, which step 8 can bring back into range.
    if (held & button::kLookBack) AddF32(offset + 4, n);
    // Fresh copies each call, because the mode 2 lean changes its eye offset in place and would
    // otherwise pile up from frame to frame.
    CopyVector4(a + af::kEyeOffset, params + fp::kEyeOffset);
    CopyVector4(a + af::kLookAroundVector, params + fp::kLookAroundVector);
    CopyVector4(a + af::kEyeOffsetMode2, params + fp::kEyeOffsetMode2);
    if (mode == 2) {
      const float a0 = LoadF32(a + af::kPitchRate), a1 = LoadF32(a + af::kYawRate), a2 = LoadF32(a + af::kRollRate);
      // Half throttle gives no shift; full throttle gives 5 and zero throttle -5, taken off the
      // eye's z.
      const float g = FpuSub(LoadF32(a + af::kThrottle), 0.5f) * 10.0f;
      const std::uint32_t eye = a + af::kEyeOffsetMode2;
      StoreF32(eye + 4, FpuSub(LoadF32(eye + 4), a0 * 300.0f));
      StoreF32(a + af::kLookAnglesMode2, Neg(a0) * 6.0f);
      StoreF32(a + af::kLookAnglesMode2 + 4, Neg(a1) * 12.0f);
      StoreF32(a + af::kLookAnglesMode2 + 8, Neg(a2) * 3.0f);
      StoreF32(eye, FpuSub(LoadF32(eye), a1 * 300.0f));
      StoreF32(eye + 8, FpuSub(LoadF32(eye + 8), g));
      AddCameraShake(player, eye, eye + 4, LoadF32(kShakeMode2));
    }
  }

  // 8. The yaw offset back into range.
  float yaw = LoadF32(offset + 4);
  if (yaw > LoadF32(kYawUpper)) yaw = FpuSub(yaw, LoadF32(kYawUpperStep));
  if (yaw < LoadF32(kYawLower)) yaw = FpuAdd(yaw, LoadF32(kYawLowerStep));
  StoreF32(offset + 4, yaw);

  // 9. The zoom follows the pressure on the zoom button of a
  // pressure-sensitive controller.
  const std::uint32_t zoom = a + af::kViewZoom;
  if (mode == 0 && (held & button::kLookTarget)) {
    float e = 0.0f;
    const std::uint32_t kind = LoadU32(main + kControllerKinds + kControllerKindSize * player);
    const std::uint32_t pressure = LoadU8(pad + kZoomPressure);
    // Pressure below 128 counts as none; 128 to 255 maps to 0 up to about 0.992.
    if ((kind == 5 || kind == 6) && pressure >= 128) e = FpuFromDouble(pressure - 128) * 0.0078125f;
    // Moves a quarter of the way each call: at pressure 192 e is 0.5, and the zoom goes from 0 to
    // 0.125, then 0.21875.
    StoreF32(zoom, FpuAdd(LoadF32(zoom) * 3.0f, e) * 0.25f);
  } else {
    // Letting go of the button or leaving mode 0 drops the zoom at once, without easing.
    StoreF32(zoom, 0.0f);
  }
}

}  // namespace tavo::game
