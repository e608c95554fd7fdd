// The per-frame update of a player aircraft: the reactions to the frame's
// hits, contacts and destruction, the controls, the motion model that fits
// the aircraft's state (airborne flight model, ground roll, launch roll or
// falling wreck), the surface under it and the mission-area messages, the
// landing gear and collisions, the mission checks, the weapon toggle,
// lock-on and firing, the controller vibrations, the view control and the
// effect flags, in that fixed order. Each step's own logic lives with the
// function it calls; this one only orders and conditions them.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game constants of the update (floats of the executable's data).
constexpr std::uint32_t kMissileHitPitchDrop = 0x40DD84u;
constexpr std::uint32_t kGuidedHitPitchDrop = 0x40DD88u;
constexpr std::uint32_t kBlastHitPitchDrop = 0x40DD8Cu;
constexpr std::uint32_t kPitchVibrationThreshold = 0x40DD90u;

// `unit_index` is a player's (0 or 1) kind-0 unit with an AircraftState.
void UpdatePlayerAircraft(std::uint32_t unit_index);

}  // namespace tavo::game
