// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each goes when its owner's branch is merged.
#include <cstdint>

#include "framework/neighbour_calls.h"

namespace tavo::game {

// f-blocks: flight sub-system blocks.

void ClearMessageStateBits() { StandInCall("ClearMessageStateBits", "flight blocks"); }

void ResetNearestPointList() { StandInCall("ResetNearestPointList", "flight blocks"); }

void ResetWeaponPools() { StandInCall("ResetWeaponPools", "flight blocks"); }

// f-blocks: mission end checks.

void CheckMissionEnd() { StandInCall("CheckMissionEnd", "flight mission end"); }

}  // namespace tavo::game
