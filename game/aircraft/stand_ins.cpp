#include "aircraft/stand_ins.h"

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

void UpdateAiAircraft(std::uint32_t unit_index) { StandInCall("UpdateAiAircraft", kOwner, {unit_index}); }

void UpdateGroundUnit(std::uint32_t unit_index) { StandInCall("UpdateGroundUnit", kOwner, {unit_index}); }

void TickMission10Timers() { StandInCall("TickMission10Timers", kOwner); }

void RunMission15Sequence() { StandInCall("RunMission15Sequence", kOwner); }

// Aircraft, AI and weapons: called by the flight frame handlers.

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

void UpdateAircraftEffects(std::uint32_t unit_index) { StandInCall("UpdateAircraftEffects", kOwner, {unit_index}); }

// Aircraft, AI and weapons: called by the flight event callbacks, mission specials and pause menu.

void ResetAircraftPartSequence(std::uint32_t unit) { StandInCall("ResetAircraftPartSequence", kOwner, {unit}); }

// Aircraft, AI and weapons: called by the player aircraft update.

void RunAircraftPartSequence(std::uint32_t unit_index) {
  StandInCall("RunAircraftPartSequence", kOwner, {unit_index});
}

void UpdateLockOn(std::uint32_t unit_index) { StandInCall("UpdateLockOn", kOwner, {unit_index}); }

void UpdateWeaponFire(std::uint32_t unit_index) { StandInCall("UpdateWeaponFire", kOwner, {unit_index}); }

void SpawnExplosionByKind(std::uint32_t position, std::uint32_t vector, std::uint32_t direction, std::int32_t kind) {
  StandInCall("SpawnExplosionByKind", kOwner, {position, vector, direction, static_cast<std::uint32_t>(kind)});
}

}  // namespace tavo::game
