// Stand-ins for the sound layers that have not landed yet (positional sound,
// flight sound channels, emitters and listeners). Each keeps its owner's name
// and signature and reports its call through StandInCall
// (framework/neighbour_calls.h); it plays nothing and goes when its owner
// lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Positional sound, flight sound channels, emitters and listeners: called by the flight scene steps and frame handlers.

// Plays the queued sound events for a listener.
void PlaySoundEvents(std::uint32_t listener);
// Plays a player's listed one-shot sounds.
void PlayPlayerSounds(std::uint32_t player, std::uint32_t listener);
// The looping positional sounds.
void UpdateLoopSounds(std::uint32_t listener, std::uint32_t selector);
// Per-frame mix of the flight sound channels.
void UpdateFlightSoundChannels();
// Registers a player's aircraft sound bank.
void RegisterPlayerSoundBank(std::uint32_t player, std::uint32_t block, std::uint32_t header);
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
