// Stand-ins for the flight's positional sound and flight sound channels that
// the flight scene calls before they land. Each keeps its owner's name and
// signature and reports its call through StandInCall
// (framework/neighbour_calls.h); it plays nothing and goes when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Sound: called by the mission phases and the unit spawning.

// Queues a positional sound event of a kind at a guest position; 1, or 0 for
// kinds above 18.
std::uint32_t QueueSoundEvent(std::uint32_t kind, std::uint32_t position);
// Which players' flight sound is heard (mode 0-3).
void SetFlightSoundMode(std::uint32_t mode);
// Turns the flight sound channels on / off.
void StartFlightSound();
void StopFlightSound();
// The aircraft kind and channel mask of a player's flight sound.
void SetFlightSoundSource(std::uint32_t player, std::uint32_t aircraft_kind, std::uint32_t mask);
// Sets the flight sound up for the player count at flight start.
void SetupFlightSound(std::uint32_t player_count);

}  // namespace tavo::game
