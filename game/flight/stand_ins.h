// Stand-ins for the services of the flight scene that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Flight scene and missions: called by the flight frame render pass and the sky pass.

// The in-flight pause menu lists, into the given 8-slot table.
void DrawPauseMenu(std::uint32_t table);
// The pause menu's sub-menu.
void DrawPauseSubMenu(std::uint32_t table);
// The pause menu's status panel.
void DrawPauseStatusPanel(std::uint32_t table);

}  // namespace tavo::game
