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

// Flight scene and missions: called by the mission phases.

// Sets the effect handles of every unit (and its aircraft's) to none.
void ResetUnitEffectHandles();
// Closes the mission's results track when a phase ends with the mission over.
void CloseResultsTrack();

}  // namespace tavo::game
