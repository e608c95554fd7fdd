// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each goes when its owner's branch is merged.
#include <cstdint>

#include "flight/flight_blocks.h"
#include "flight/mission_end.h"
#include "flight/view_fades.h"
#include "framework/neighbour_calls.h"

namespace tavo::game {

// f-blocks: flight sub-system blocks, mission end checks, view fades and title card.

void CreateWeaponArea() { StandInCall("CreateWeaponArea", "flight blocks"); }
void ResetWeaponPools() { StandInCall("ResetWeaponPools", "flight blocks"); }
void CreateSnapshotRecords() { StandInCall("CreateSnapshotRecords", "flight blocks"); }
void CreateHudBlocks() { StandInCall("CreateHudBlocks", "flight blocks"); }
void ResetHudBlocks() { StandInCall("ResetHudBlocks", "flight blocks"); }
void CreateHudMessageSlots() { StandInCall("CreateHudMessageSlots", "flight blocks"); }
void ResetHudMessageSlots() { StandInCall("ResetHudMessageSlots", "flight blocks"); }
void CreateReplayBlocks() { StandInCall("CreateReplayBlocks", "flight blocks"); }
void AllocReplayBuffer() { StandInCall("AllocReplayBuffer", "flight blocks"); }
void RewindReplayRing() { StandInCall("RewindReplayRing", "flight blocks"); }
void ClearCameraBlockFlags() { StandInCall("ClearCameraBlockFlags", "flight blocks"); }
void CreateNearestPointList() { StandInCall("CreateNearestPointList", "flight blocks"); }
void ResetNearestPointList() { StandInCall("ResetNearestPointList", "flight blocks"); }
void CreateMessagePointList() { StandInCall("CreateMessagePointList", "flight blocks"); }
void ResetMessagePointList() { StandInCall("ResetMessagePointList", "flight blocks"); }
void CreateRoutePointList() { StandInCall("CreateRoutePointList", "flight blocks"); }
void ResetRoutePointList() { StandInCall("ResetRoutePointList", "flight blocks"); }
void CreateUnitTriggerList() { StandInCall("CreateUnitTriggerList", "flight blocks"); }
void ResetUnitTriggerList() { StandInCall("ResetUnitTriggerList", "flight blocks"); }
void SetTimeLogTables() { StandInCall("SetTimeLogTables", "flight blocks"); }
void ResetTimeLog() { StandInCall("ResetTimeLog", "flight blocks"); }
void ClearMessageStateBits() { StandInCall("ClearMessageStateBits", "flight blocks"); }
void CreateFlightOverlay() { StandInCall("CreateFlightOverlay", "flight blocks"); }
void CreatePauseMenuState() { StandInCall("CreatePauseMenuState", "flight blocks"); }
void ResetPauseMenu() { StandInCall("ResetPauseMenu", "flight blocks"); }
void RunMissionEndStep() { StandInCall("RunMissionEndStep", "flight blocks"); }
void UpdateViewFades() { StandInCall("UpdateViewFades", "flight blocks"); }
void DrawMissionTitleOverlay() { StandInCall("DrawMissionTitleOverlay", "flight blocks"); }
void CheckMissionEnd() { StandInCall("CheckMissionEnd", "flight blocks"); }
void SetRadarGrid(std::uint32_t grid) { StandInCall("SetRadarGrid", "flight blocks", {grid}); }

}  // namespace tavo::game
