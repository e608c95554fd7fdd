#include "flight/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "flight scene";
}  // namespace

// Flight scene and missions: called by the mission phases.

void ResetUnitEffectHandles() { StandInCall("ResetUnitEffectHandles", kOwner); }

void CloseResultsTrack() { StandInCall("CloseResultsTrack", kOwner); }

// Flight scene and missions (snapshots, results track, unit visuals, timed trials): called by the flight scene steps and frame handlers.

void SaveUnitSnapshot() { StandInCall("SaveUnitSnapshot", kOwner); }

void RestoreUnitSnapshot() { StandInCall("RestoreUnitSnapshot", kOwner); }

void RecordResultsTrack() { StandInCall("RecordResultsTrack", kOwner); }

void UpdateUnitVisuals() { StandInCall("UpdateUnitVisuals", kOwner); }

void RunTrial1Steps() { StandInCall("RunTrial1Steps", kOwner); }

void RunTrial2Steps() { StandInCall("RunTrial2Steps", kOwner); }

// Timed trials: called by the step hooks of the trials and the special-weapon list.

void PlaceAircraftAtStartPoint() { StandInCall("PlaceAircraftAtStartPoint", kOwner); }

}  // namespace tavo::game
