#include "camera/stand_ins.h"

#include "framework/neighbour_calls.h"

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

void UpdateFlightCamera() { StandInCall("UpdateFlightCamera", kOwner); }

void EnterReplay() { StandInCall("EnterReplay", kOwner); }

void ReplayControl() { StandInCall("ReplayControl", kOwner); }

void RecordReplayFrame() { StandInCall("RecordReplayFrame", kOwner); }

void LoadSequence() { StandInCall("LoadSequence", kOwner); }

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

// Camera: called by the player views.

void UpdateMissileView(std::uint32_t view) { StandInCall("UpdateMissileView", kOwner, {view}); }

void UpdateGuidedWeaponView(std::uint32_t view) { StandInCall("UpdateGuidedWeaponView", kOwner, {view}); }

// Camera, replay and cut-scenes: called by the flight event callbacks and mission specials.

void LeaveReplay() { StandInCall("LeaveReplay", kOwner); }

void ResetViewTargetSlots() { StandInCall("ResetViewTargetSlots", kOwner); }

// Camera, replay and cut-scenes: called by the player aircraft update.

void LogReplaySpawn52(std::int32_t kind, std::int32_t handle, std::int32_t argument, std::uint32_t vector1,
                      std::uint32_t vector2, std::uint32_t vector3) {
  StandInCall("LogReplaySpawn52", kOwner,
              {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(handle),
               static_cast<std::uint32_t>(argument), vector1, vector2, vector3});
}

}  // namespace tavo::game
