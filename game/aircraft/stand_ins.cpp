#include "aircraft/stand_ins.h"

#include <bit>

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "aircraft, AI and weapons";
}  // namespace

// Aircraft, AI and weapons: called by the flight frame render pass and the sky pass.

void DrawWeapons(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawWeapons", kOwner, {camera, table});
}

// Aircraft, AI and weapons: called by the per-frame unit update. They move
// nothing and report no death.

void UpdatePlayerAircraft(std::uint32_t unit_index) { StandInCall("UpdatePlayerAircraft", kOwner, {unit_index}); }

void UpdateAiAircraft(std::uint32_t unit_index) { StandInCall("UpdateAiAircraft", kOwner, {unit_index}); }

void UpdateGroundUnit(std::uint32_t unit_index) { StandInCall("UpdateGroundUnit", kOwner, {unit_index}); }

void TickMission10Timers() { StandInCall("TickMission10Timers", kOwner); }

void RunMission15Sequence() { StandInCall("RunMission15Sequence", kOwner); }

// Aircraft, AI and weapons: called by the flight frame handlers.

void MoveAllAircraft() { StandInCall("MoveAllAircraft", kOwner); }

void MoveWeapons() { StandInCall("MoveWeapons", kOwner); }

void UpdateWeaponHits() { StandInCall("UpdateWeaponHits", kOwner); }

void UpdatePlayerAircraftSounds(std::uint32_t player) { StandInCall("UpdatePlayerAircraftSounds", kOwner, {player}); }

void ReleaseAircraftSounds(std::uint32_t player) { StandInCall("ReleaseAircraftSounds", kOwner, {player}); }
// Aircraft, AI and weapons: called by the mission phases and the unit spawning.

std::uint32_t SpawnWeaponKindC(std::uint32_t owner, std::uint32_t unit_index, std::uint32_t start,
                               std::uint32_t direction, std::uint32_t variant) {
  return StandInCall("SpawnWeaponKindC", kOwner, {owner, unit_index, start, direction, variant});
}

// Aircraft: called by the timed trials and the unit visuals.

void UpdatePylonVisibility(std::uint32_t flag, std::uint32_t aircraft) {
  StandInCall("UpdatePylonVisibility", kOwner, {flag, aircraft});
}

void UpdateAircraftEffects(std::uint32_t unit_index) { StandInCall("UpdateAircraftEffects", kOwner, {unit_index}); }

// Aircraft, AI and weapons: called by the flight event callbacks, mission specials and pause menu.

void SelectSpecialWeapon(std::uint32_t aircraft_state) { StandInCall("SelectSpecialWeapon", kOwner, {aircraft_state}); }

void ResetAircraftPartSequence(std::uint32_t unit) { StandInCall("ResetAircraftPartSequence", kOwner, {unit}); }

void ClearAircraftCounters(std::uint32_t aircraft_state) {
  StandInCall("ClearAircraftCounters", kOwner, {aircraft_state});
}

// Answers the recorder's word as a float's bits (0.0 without one).
float CoarseTerrainHeightAt(std::uint32_t terrain_map_slot, std::uint32_t point) {
  return std::bit_cast<float>(StandInCall("CoarseTerrainHeightAt", kOwner, {terrain_map_slot, point}));
}

}  // namespace tavo::game
