// The number of players of the flight: the one service of the aircraft code
// that is a plain read of the mission's own data.
#pragma once

#include <cstdint>

namespace tavo::game {

// Byte +37 of the MissionContext: 1 or 2.
std::uint32_t GetPlayerCount();

}  // namespace tavo::game
