// Stand-ins for the services of the world drawing that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// World drawing: called by the flight step hooks.

// Stores the area record's HUD data pointer in the terrain map slot.
void SelectAreaHudData(std::uint32_t terrain_map_slot, std::uint32_t area);

}  // namespace tavo::game
