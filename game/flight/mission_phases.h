// The mission's run-time skeleton: the per-frame bodies of the opening step
// and of the mission step with its change from phase A to phase B, the work
// at the start of the end step, the reset after an in-engine sequence, and
// the life cycle of a unit (activation, placement at its spawn point,
// respawn, its own event scripts); also mission 18's line checks and the
// weapon launch of the event scripts.
#pragma once

#include <cstdint>

namespace tavo::game {

// Per frame of flight step 10: start script, opening end, scheduled scripts.
void RunOpeningStep();
// Per frame of flight step 11: end checks, phase change, clocks.
void RunMissionPhaseStep();
// When flight step 12 begins.
void EnterMissionEndStep();
// First frame of step 12 in a one-player game: calms the other units.
void SettleUnitsAtMissionEnd();
// When flight step 15 ends.
void ResetAfterSequence();
// At the phase change: phase-B units come on, the others are marked as left
// over from phase A.
void ActivatePhaseTwoUnits();
// Set / clear the active bits of unit n.
void ActivateUnit(std::uint32_t unit_index);
void DeactivateUnit(std::uint32_t unit_index);
// Position, angles (and start velocity for kind 0) from the unit's spawn record.
void PlaceUnitAtSpawn(std::uint32_t unit);
// One frame of a unit waiting to respawn; 1 when it came back, else 0.
std::uint32_t TickUnitRespawn(std::uint32_t unit_index);
// 1 when the unit's respawn mode allows one more respawn, else 0.
std::uint32_t CanUnitRespawn(std::uint32_t unit_index);
// Counts the unit's event and runs its own scripts.
void RunUnitEventScripts(std::uint32_t unit);
// Keeps this frame's smallest x minus the mission's lower bound.
void TrackMission18Minimum(float x);
// Per frame in mission 18.
void UpdateMission18();
// A scripted weapon launched ahead of unit n.
void LaunchScriptedWeapon(std::uint32_t owner, std::uint32_t unit_index, std::uint32_t variant);
// Two-player step-11 checks and step-12 end: not translated, they only log.
void func_00118CC0();
void func_00119000();
// Guest address of the word that holds the MainContext's address.
std::uint32_t GetMainContextSlot();

}  // namespace tavo::game
