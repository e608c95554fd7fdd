#include "camera/stand_ins.h"

#include <algorithm>
#include <bit>

#include "framework/camera_setup.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/neighbour_calls.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "camera, replay and cut-scenes";
}  // namespace

// Camera, replay and cut-scenes: called by the flight frame render pass and the sky pass.

void DrawSequenceObjects(std::uint32_t camera, std::uint32_t table, std::uint32_t effect_table) {
  StandInCall("DrawSequenceObjects", kOwner, {camera, table, effect_table});
}

void DrawScreenOverlays(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawScreenOverlays", kOwner, {camera, table});
}

// Camera, replay and cut-scenes: called by the flight scene steps and frame handlers.

// Instead of the owner's views: one view per player (the view count is the
// player count), active, cleared and drawing the scene, whose camera gets its
// defaults, then the replay view's projection and viewport over the whole
// display (the guest constants at 0x40DAE0, 0x40DAE4 and 0x40DAE8), so that
// the flight frame has views to draw.
void SetupPlayerViews() {
  StandInCall("SetupPlayerViews", kOwner);
  const std::uint32_t area = guest::LoadU32(0x4104C4u);
  const std::uint32_t main = guest::LoadU32(0x4104A8u);
  const std::uint32_t players = std::min<std::uint32_t>(guest::LoadU8(guest::LoadU32(0x4104A4u) + 37), 2);
  guest::StoreU8(area + 5712, static_cast<std::uint8_t>(players));
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t view = area + 1088 * p;
    const std::uint32_t camera = view + 176;
    guest::StoreU32(view + 0, 0xC0000001u);
    guest::StoreU8(view + 5, static_cast<std::uint8_t>(p));
    InitCamera(camera);
    SetCameraProjection(640.0f, 480.0f, guest::LoadF32(0x40DAE0u), 1.0f, guest::LoadF32(0x40DAE4u), camera);
    SetCameraViewport(1.0f, guest::LoadF32(0x40DAE8u), camera, 0, 0, guest::LoadU16(main + 112),
                      guest::LoadU16(main + 114));
  }
}

void ResetPlayerView(std::uint32_t view) { StandInCall("ResetPlayerView", kOwner, {view}); }

// Instead of the owner's camera modes: each active view looks from its
// player's unit (unit table word p) straight along the world's z axis.
void UpdatePlayerViews() {
  StandInCall("UpdatePlayerViews", kOwner);
  const std::uint32_t area = guest::LoadU32(0x4104C4u);
  const std::int32_t views = guest::LoadS8(area + 5712);
  for (std::int32_t i = 0; i < views && i < 2; ++i) {
    const std::uint32_t view = area + 1088 * static_cast<std::uint32_t>(i);
    if (!(guest::LoadU32(view) & 0x80000000u)) continue;
    const std::uint32_t unit = guest::LoadU32(0x2A1F70u + 4 * guest::LoadU8(view + 5));
    if (unit == 0) continue;
    GuestFrame frame(48);
    const std::uint32_t params = frame.at(0);
    InitLookAtParams(params);
    for (std::uint32_t k = 0; k < 3; ++k) {
      const float at = guest::LoadF32(unit + 4 * k);
      guest::StoreF32(params + look_at_field::kEye + 4 * k, at);
      guest::StoreF32(params + look_at_field::kTarget + 4 * k, k == 2 ? guest::FpuAdd(at, 1000.0f) : at);
    }
    CameraLookAt(view + 176, params);
    ComputeCameraMatrices(view + 176);
  }
}

void UpdateFlightCamera() { StandInCall("UpdateFlightCamera", kOwner); }

void CopyCameraProjection(std::uint32_t destination, std::uint32_t source) { StandInCall("CopyCameraProjection", kOwner, {destination, source}); }

void CopyCameraViewport(std::uint32_t destination, std::uint32_t source) { StandInCall("CopyCameraViewport", kOwner, {destination, source}); }

void EnterReplay() { StandInCall("EnterReplay", kOwner); }

void ReplayControl() { StandInCall("ReplayControl", kOwner); }

void RecordReplayFrame() { StandInCall("RecordReplayFrame", kOwner); }

void LoadSequence() { StandInCall("LoadSequence", kOwner); }

void CreateWeaponTrackers() { StandInCall("CreateWeaponTrackers", kOwner); }

void ResetWeaponTracker(std::uint32_t player) { StandInCall("ResetWeaponTracker", kOwner, {player}); }

void UpdateWeaponTrackers() { StandInCall("UpdateWeaponTrackers", kOwner); }

// Camera, replay and cut-scenes: called by the mission event scripts.

void LogReplaySpawn36(std::int32_t kind, std::int32_t argument1, std::int32_t argument2, std::uint32_t vector1,
                      std::uint32_t vector2) {
  StandInCall("LogReplaySpawn36", kOwner,
              {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(argument1),
               static_cast<std::uint32_t>(argument2), vector1, vector2});
}

// Camera, replay and cut-scenes: called by the mission phases.

void EndReplayLog() { StandInCall("EndReplayLog", kOwner); }

void LogReplayTyped(std::int32_t type, std::int32_t argument1, std::int32_t argument2, std::uint32_t vector,
                    std::int32_t zero) {
  StandInCall("LogReplayTyped", kOwner,
              {static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(argument1),
               static_cast<std::uint32_t>(argument2), vector, static_cast<std::uint32_t>(zero)});
}

// Camera: called by the timed trials (and the return to play after trial 2).

void SetViewFocusPoint(std::uint32_t work_area, std::uint32_t point) {
  StandInCall("SetViewFocusPoint", kOwner, {work_area, point});
}

// Camera, replay and cut-scenes: called by the flight event callbacks and mission specials.

void LeaveReplay() { StandInCall("LeaveReplay", kOwner); }

void ResetViewTargetSlots() { StandInCall("ResetViewTargetSlots", kOwner); }

// Camera, replay and cut-scenes: called by the player aircraft update.

void FindCrashViewDirection(float angle, std::uint32_t player) {
  StandInCall("FindCrashViewDirection", kOwner, {std::bit_cast<std::uint32_t>(angle), player});
}

void UpdatePlayerViewControl(std::uint32_t player) { StandInCall("UpdatePlayerViewControl", kOwner, {player}); }

void LogReplaySpawn52(std::int32_t kind, std::int32_t handle, std::int32_t argument, std::uint32_t vector1,
                      std::uint32_t vector2, std::uint32_t vector3) {
  StandInCall("LogReplaySpawn52", kOwner,
              {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(handle),
               static_cast<std::uint32_t>(argument), vector1, vector2, vector3});
}

}  // namespace tavo::game
