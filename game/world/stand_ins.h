// Stand-ins for the services of the world drawing that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Models: called by the unit visuals.

// Animates the marked unit's model channels from the simulation frame counter.
void AnimateMarkedUnit(std::uint32_t unit_index);
// The half span of the unit's model; the stand-in answers the recorder's bits.
float GetUnitModelHalfSpan(std::uint32_t table, std::uint32_t unit_index);

// World drawing: called by the flight step hooks.

// Stores the area record's HUD data pointer in the terrain map slot.
void SelectAreaHudData(std::uint32_t terrain_map_slot, std::uint32_t area);

}  // namespace tavo::game
