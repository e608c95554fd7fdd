// Four small routines around the weapons and the motion of the aircraft: the
// targeting parameters of the selected special weapon, the pylon reload
// timers and the weapon models shown on the pylons, the counters cleared on a
// mission restart, and the per-frame move of every active unit by its
// velocity, with the vertical slow-down of aircraft near the terrain.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game constants (guest floats).
namespace motion_constant {
constexpr std::uint32_t kPitchRecovery = 0x40DD5Cu;
constexpr std::uint32_t kConeKind10 = 0x40DD64u;
constexpr std::uint32_t kConeKind13 = 0x40DD68u;
constexpr std::uint32_t kConeKind12 = 0x40DD6Cu;
constexpr std::uint32_t kConeKinds3And9 = 0x40DD70u;
constexpr std::uint32_t kConeKind11 = 0x40DD74u;
constexpr std::uint32_t kConeKind14 = 0x40DD78u;
constexpr std::uint32_t kConeOtherKinds = 0x40DD7Cu;
constexpr std::uint32_t kConeMissiles = 0x40DD80u;
}  // namespace motion_constant

// The targeting parameters of the aircraft's selected weapon.
void SelectSpecialWeapon(std::uint32_t aircraft_state);
// Counts the reload timers down and shows the loaded weapons on the pylons.
void UpdatePylonVisibility(std::uint32_t unit_index, std::uint32_t aircraft_state);
// Clears the reload timers and burst counters.
void ClearAircraftCounters(std::uint32_t aircraft_state);
// Moves every active unit marked for this frame by its velocity.
void MoveAllAircraft();

}  // namespace tavo::game
