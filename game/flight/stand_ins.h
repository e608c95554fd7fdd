// Stand-ins for the services of the flight scene that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Flight scene and missions: called by the flight frame render pass and the sky pass.

// The in-flight pause menu lists, into the given 8-slot table.
void DrawPauseMenu(std::uint32_t table);
// The pause menu's sub-menu.
void DrawPauseSubMenu(std::uint32_t table);
// The pause menu's status panel.
void DrawPauseStatusPanel(std::uint32_t table);

// Flight scene and missions: called by the per-frame unit update.

// The per-frame mission point checks.
void AnnounceNearestPoint();
void CheckMessageTriggerPoints();
void CheckUnitTriggerPoints();
// Appends (time / 2, value) to the mission's time log.
void AppendTimeLogEntry(std::uint32_t time, std::uint32_t value);

// Flight event callbacks and mission specials: called by the mission event scripts.

// Append a point to the nearest-point, message-point, route-point and
// unit-trigger lists (each refuses points beyond its capacity).
void AddNearestPoint(float x, float z, float radius, std::uint32_t kind, std::uint32_t flags);
void AddMessagePoint(float x, float z, float radius, std::uint32_t message);
void AddRoutePoint(float x, float z, float radius, std::uint32_t message);
void AddUnitTriggerPoint(float x, float z, float radius, std::uint32_t message);
// Sets bit (n mod 32) of the message-state word.
void SetMessageStateBit(std::int32_t bit);

// Flight scene and missions (snapshots, results track, unit visuals, timed trials, event callbacks, pause menu): called by the flight scene steps and frame handlers.

// Entry hook of the mission-end step.
void EnterStep12();
// Entry hook of the first trial.
void EnterStep20();
// Entry hook of the second trial.
void EnterStep25();
// Entry hook of the special-weapon list.
void EnterStep29();
// Exit hook of the replay's last step.
void LeaveStep18();
// Exit hook of the special-weapon list.
void LeaveStep29();
// Back to play after the second trial.
void ResumeAfterStep27();
// The message state bits of flight mode 3.
void ApplyMessageStateBits();
// Resets the pause sub-menu.
void ResetPauseSubMenu();
// One frame of the pause menu.
void PauseMenuFrame();
// The pause menu's input on a list.
void PauseMenuInput(std::uint32_t list);

}  // namespace tavo::game
