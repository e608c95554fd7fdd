// Stand-ins for the services of the flight scene that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Flight scene and missions: called by the mission phases.

// Sets the effect handles of every unit (and its aircraft's) to none.
void ResetUnitEffectHandles();
// Closes the mission's results track when a phase ends with the mission over.
void CloseResultsTrack();

// Flight scene and missions (snapshots, results track, unit visuals, timed trials): called by the flight scene steps and frame handlers.

// Takes the unit and control snapshots.
void SaveUnitSnapshot();
// Restores the unit and control snapshots.
void RestoreUnitSnapshot();
// Records the frame into the results track.
void RecordResultsTrack();
// Per-frame visual effects of the units.
void UpdateUnitVisuals();
// The step logic of the first timed trial.
void RunTrial1Steps();
// The step logic of the second timed trial.
void RunTrial2Steps();

// Timed trials: called by the step hooks of the trials and the special-weapon list.

// Puts player 0's aircraft at rest at the start point near the reference point.
void PlaceAircraftAtStartPoint();

}  // namespace tavo::game
