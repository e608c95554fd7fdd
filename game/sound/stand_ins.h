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

}  // namespace tavo::game
