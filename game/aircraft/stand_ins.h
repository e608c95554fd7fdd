// Stand-ins for the services of the aircraft, AI and weapons that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Aircraft, AI and weapons: called by the flight frame render pass and the sky pass.

// The guns, missiles and guided weapons of one view, into its main table.
void DrawWeapons(std::uint32_t camera, std::uint32_t table);

// Aircraft, AI and weapons: called by the per-frame unit update.

// The per-frame logic of a kind-0, kind-1 and kind-2 unit.
void UpdatePlayerAircraft(std::uint32_t unit_index);
void UpdateAiAircraft(std::uint32_t unit_index);
void UpdateGroundUnit(std::uint32_t unit_index);
// The special updates of two missions.
void TickMission10Timers();
void RunMission15Sequence();

// Aircraft, AI and weapons: called by the flight frame handlers.

// Per-frame movement of every active aircraft.
void MoveAllAircraft();
// Per-frame movement of every live projectile.
void MoveWeapons();
// The per-frame hit pass.
void UpdateWeaponHits();
// Fills a player's engine sound record and drives its sounds.
void UpdatePlayerAircraftSounds(std::uint32_t player);
// Releases the sound channels of a player's aircraft.
void ReleaseAircraftSounds(std::uint32_t player);
// Aircraft, AI and weapons: called by the mission phases and the unit spawning.

// Launches a projectile of the ring pool; returns its slot.
std::uint32_t SpawnWeaponKindC(std::uint32_t owner, std::uint32_t unit_index, std::uint32_t start,
                               std::uint32_t direction, std::uint32_t variant);

// Aircraft: called by the timed trials and the unit visuals.

// Shows or hides the weapon parts from the remaining weapons.
void UpdatePylonVisibility(std::uint32_t flag, std::uint32_t aircraft);
// Per-frame effects of a kind-0 aircraft.
void UpdateAircraftEffects(std::uint32_t unit_index);

// Aircraft, AI and weapons: called by the flight event callbacks, mission specials and pause menu.

// Toggles the aircraft between gun and missile and its special weapon.
void SelectSpecialWeapon(std::uint32_t aircraft_state);
// Resets the aircraft's part animation state.
void ResetAircraftPartSequence(std::uint32_t unit);
// Clears the aircraft's counters.
void ClearAircraftCounters(std::uint32_t aircraft_state);
// The coarse ground height under a point.
float CoarseTerrainHeightAt(std::uint32_t terrain_map_slot, std::uint32_t point);

}  // namespace tavo::game
