// Temporary definitions of flight functions whose owners have not landed them
// on this branch yet: each reports its call through StandInCall and goes as
// soon as its owner's definition is merged.
#include "flight/flight_blocks.h"
#include "flight/mission_blocks.h"
#include "flight/mission_end.h"
#include "flight/mission_phases.h"
#include "flight/unit_records.h"
#include "flight/unit_spawning.h"
#include "flight/view_fades.h"
#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kPending = "flight scene (pending)";
}  // namespace

// f-script: mission blocks.
void CreateMissionBlocks() { StandInCall("CreateMissionBlocks", kPending); }
void SetupMissionEventTable(std::uint32_t table, std::uint32_t header) {
  StandInCall("SetupMissionEventTable", kPending, {table, header});
}

// f-units: mission phases, unit records and spawning.
void RunOpeningStep() { StandInCall("RunOpeningStep", kPending); }
void RunMissionPhaseStep() { StandInCall("RunMissionPhaseStep", kPending); }
void ResetAfterSequence() { StandInCall("ResetAfterSequence", kPending); }
void func_00119000() { StandInCall("func_00119000", kPending); }
void CreateUnitRecords() { StandInCall("CreateUnitRecords", kPending); }
void ResetUnitRecords() { StandInCall("ResetUnitRecords", kPending); }
void SpawnMissionUnits() { StandInCall("SpawnMissionUnits", kPending); }
void SetPlayerFlightSoundActive(std::uint32_t player, std::uint32_t active) {
  StandInCall("SetPlayerFlightSoundActive", kPending, {player, active});
}

// f-blocks: sub-system blocks, mission end, view fades and title card.
void CreateWeaponArea() { StandInCall("CreateWeaponArea", kPending); }
void ResetWeaponPools() { StandInCall("ResetWeaponPools", kPending); }
void CreateSnapshotRecords() { StandInCall("CreateSnapshotRecords", kPending); }
void CreateHudBlocks() { StandInCall("CreateHudBlocks", kPending); }
void ResetHudBlocks() { StandInCall("ResetHudBlocks", kPending); }
void SetRadarGrid(std::uint32_t grid) { StandInCall("SetRadarGrid", kPending, {grid}); }
void CreateHudMessageSlots() { StandInCall("CreateHudMessageSlots", kPending); }
void ResetHudMessageSlots() { StandInCall("ResetHudMessageSlots", kPending); }
void CreateReplayBlocks() { StandInCall("CreateReplayBlocks", kPending); }
void AllocReplayBuffer() { StandInCall("AllocReplayBuffer", kPending); }
void RewindReplayRing() { StandInCall("RewindReplayRing", kPending); }
void ClearCameraBlockFlags() { StandInCall("ClearCameraBlockFlags", kPending); }
void CreateNearestPointList() { StandInCall("CreateNearestPointList", kPending); }
void ResetNearestPointList() { StandInCall("ResetNearestPointList", kPending); }
void CreateMessagePointList() { StandInCall("CreateMessagePointList", kPending); }
void ResetMessagePointList() { StandInCall("ResetMessagePointList", kPending); }
void CreateRoutePointList() { StandInCall("CreateRoutePointList", kPending); }
void ResetRoutePointList() { StandInCall("ResetRoutePointList", kPending); }
void CreateUnitTriggerList() { StandInCall("CreateUnitTriggerList", kPending); }
void ResetUnitTriggerList() { StandInCall("ResetUnitTriggerList", kPending); }
void SetTimeLogTables() { StandInCall("SetTimeLogTables", kPending); }
void ResetTimeLog() { StandInCall("ResetTimeLog", kPending); }
void ClearMessageStateBits() { StandInCall("ClearMessageStateBits", kPending); }
void CreateFlightOverlay() { StandInCall("CreateFlightOverlay", kPending); }
void CreatePauseMenuState() { StandInCall("CreatePauseMenuState", kPending); }
void ResetPauseMenu() { StandInCall("ResetPauseMenu", kPending); }
void RunMissionEndStep() { StandInCall("RunMissionEndStep", kPending); }
void UpdateViewFades() { StandInCall("UpdateViewFades", kPending); }
void DrawMissionTitleOverlay() { StandInCall("DrawMissionTitleOverlay", kPending); }

}  // namespace tavo::game
