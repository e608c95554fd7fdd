// Stand-ins for the services of the camera, replay and cut-scenes that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Camera, replay and cut-scenes: called by the flight frame render pass and the sky pass.

// The node effects and models of the running in-engine sequence.
void DrawSequenceObjects(std::uint32_t camera, std::uint32_t table, std::uint32_t effect_table);
// The sequence's screen fade, flashes and 2D primitives.
void DrawScreenOverlays(std::uint32_t camera, std::uint32_t table);

// Camera, replay and cut-scenes: called by the flight scene steps and frame handlers.

// The flight camera of the replay frame.
void UpdateFlightCamera();
// Starts replay playback.
void EnterReplay();
// The replay controller of the replay steps.
void ReplayControl();
// Records the frame into the replay ring.
void RecordReplayFrame();
// Loads the in-engine sequence the mission context chooses.
void LoadSequence();
// Camera, replay and cut-scenes: called by the mission event scripts.

// While the replay records, appends a 36-byte effect-spawn record.
void LogReplaySpawn36(std::int32_t kind, std::int32_t argument1, std::int32_t argument2, std::uint32_t vector1,
                      std::uint32_t vector2);

// Camera, replay and cut-scenes: called by the mission phases.

// Appends the replay's end words.
void EndReplayLog();
// While the replay records, appends a unit-event record (type 3: one vector).
void LogReplayTyped(std::int32_t type, std::int32_t argument1, std::int32_t argument2, std::uint32_t vector,
                    std::int32_t zero);

// Camera: called by the player views.

// The weapon-follow view of the tracked missile.
void UpdateMissileView(std::uint32_t view);
// The weapon-follow view of the tracked guided weapon.
void UpdateGuidedWeaponView(std::uint32_t view);

// Camera, replay and cut-scenes: called by the flight event callbacks and mission specials.

// Ends replay playback (snapshots restored, live copies swapped back).
void LeaveReplay();
// Resets the view target block whose address is in guest word 0x410B10.
void ResetViewTargetSlots();

// Camera, replay and cut-scenes: called by the player aircraft update.

// While the replay records, appends a 52-byte effect-spawn record.
void LogReplaySpawn52(std::int32_t kind, std::int32_t handle, std::int32_t argument, std::uint32_t vector1,
                      std::uint32_t vector2, std::uint32_t vector3);

}  // namespace tavo::game
