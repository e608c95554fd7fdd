// Stand-ins for the sound layers that have not landed yet (positional sound,
// flight sound channels, emitters and listeners). Each keeps its owner's name
// and signature and reports its call through StandInCall
// (framework/neighbour_calls.h); it plays nothing and goes when its owner
// lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Positional sound, flight sound channels, emitters and listeners: called by the flight scene steps and frame handlers.

// Stops every request of both players' emitter blocks.
void ResetSeChannels();
// Unit and missile emitters of one view's listener.
void UpdateSoundEmitters(std::uint32_t listener);
// Per player listener position, velocity and nearest missiles.
void UpdateSoundListeners();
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

}  // namespace tavo::game
