// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each reports its call and does nothing else.
#include <cstdint>

#include "framework/neighbour_calls.h"

namespace tavo::game {

// f-units: the unit life cycle.
void SettleUnitsAtMissionEnd() { StandInCall("SettleUnitsAtMissionEnd", "flight units"); }

}  // namespace tavo::game
