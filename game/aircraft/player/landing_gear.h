// The wheel model of a player aircraft whose landing gear is down and
// locked: the ground under each of the three wheels (the terrain on airfield
// missions, the carrier's deck on carrier missions), touch-down and lift-off
// of each wheel, the aircraft's pitch and roll from the wheels that touch,
// the lowest wheel kept on the ground, damage for rolling off the runway, and
// a spring model of the three wheel extensions that also makes the aircraft
// squat with the stick. Its wheel contact bits decide in the next frame
// whether the flight model or the ground roll runs.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game constants of the gear (guest floats).
namespace gear_constant {
constexpr std::uint32_t kSpeedOffset = 0x40DDB0u;
constexpr std::uint32_t kSpeedScale = 0x40DDB4u;
constexpr std::uint32_t kExtensionRegain = 0x40DDB8u;
constexpr std::uint32_t kLiftOff = 0x40DDBCu;
// Attitude corrections by the wheels that touch.
constexpr std::uint32_t kAttitudeWheels01 = 0x40DDC0u;  // roll
constexpr std::uint32_t kAttitudeWheels02 = 0x40DDC4u;  // roll
constexpr std::uint32_t kAttitudeWheels12 = 0x40DDC8u;  // pitch, scaled by 1 - speed factor
constexpr std::uint32_t kAttitudeWheel0 = 0x40DDCCu;    // pitch
constexpr std::uint32_t kAttitudeWheel1 = 0x40DDD0u;    // roll
constexpr std::uint32_t kAttitudeWheel2 = 0x40DDD4u;    // roll
constexpr std::uint32_t kOffRunwayStep = 0x40DDD8u;
constexpr std::uint32_t kOffRunwayPitch = 0x40DDDCu;
constexpr std::uint32_t kSpring = 0x40DDE0u;
constexpr std::uint32_t kDamping = 0x40DDE4u;
}  // namespace gear_constant

// Three 48-byte touch-down sound records, one per wheel.
constexpr std::uint32_t kTouchDownRecords = 0x420540u;
constexpr std::uint32_t kTouchDownRecordSize = 48;

// The fixed runway rectangle of the airfield missions (bounds included).
constexpr float kRunwayMinX = 14336.0f, kRunwayMaxX = 14592.0f;
constexpr float kRunwayMinZ = 9984.0f, kRunwayMaxZ = 24832.0f;

void UpdateLandingGear(std::uint32_t player);
// The wheel that sits lowest (the largest y), wheel 0 against wheel 1 first;
// on equal heights the later wheel.
std::uint32_t LowestGearWheel(const float y[3]);

}  // namespace tavo::game
