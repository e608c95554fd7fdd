// The player's controls and the airborne flight model: the pad record turned
// into the four analog inputs under the player's options, the scene step and
// the mission's input locks; the body-frame motion model of a controlled
// aircraft off the ground (forward speed, pitch, bank and yaw rates, attitude
// and the rebuilt world velocity); and the rate follower the terms share.
#pragma once

#include <cstdint>

namespace tavo::game {

// Per-player option halfword written by the options pages.
constexpr std::uint32_t kControlOptionWords = 0x2A15D0u;

// Moves the rate at guest `rate` toward `target` by target / divisor /
// divisor times the gain (bits `gain_up` for a positive target, `gain_down`
// for a negative one), damps it, stores and returns it.
float FollowRate(std::uint32_t rate, float target, float divisor, float damping, std::uint32_t gain_up,
                 std::uint32_t gain_down);
void ReadPlayerControls(std::uint32_t unit_index);
void RunFlightModel(std::uint32_t unit_index);
void UpdatePitchRate(std::uint32_t aircraft, std::uint32_t params, std::uint32_t gain_up, std::uint32_t gain_down);
void UpdateForwardSpeed(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);

}  // namespace tavo::game
