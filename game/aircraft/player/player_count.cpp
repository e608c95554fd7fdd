/*
 * Looks the player count up afresh on each call and keeps no copy.
 */
#include "aircraft/player/player_count.h"

#include "framework/ai_helpers.h"

namespace tavo::game {

std::uint32_t GetPlayerCount() { return GetMissionContextByte(37); }

}  // namespace tavo::game
