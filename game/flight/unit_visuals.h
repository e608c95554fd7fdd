// The units' visible extras, every flight frame: the blinking and pulsing
// model channels of flagged units, the marked target's animation, the wing-tip
// ribbon trails of computer-controlled aircraft and the attached effect of
// ground and naval units. And the six gates of the mission that the player's
// aircraft passes: each crossing sets or clears the aircraft's gate state,
// which switches the music off and raises a mission flag.
#pragma once

#include <cstdint>

namespace tavo::game {

// Six 48-byte gate records in the game's data.
constexpr std::uint32_t kGateRecords = 0x2A23A0u;
constexpr std::uint32_t kGateCount = 6;
constexpr std::uint32_t kGateRecordBytes = 48;
namespace gate_record {
constexpr std::uint32_t kMin = 0;     // x, y, z floats
constexpr std::uint32_t kMax = 16;    // x, y, z floats
constexpr std::uint32_t kState = 32;  // byte: the state a crossing sets
constexpr std::uint32_t kMode = 33;   // byte: 2 horizontal, 1 passed in -z, others passed in +z
}  // namespace gate_record
constexpr std::uint32_t kAircraftGateState = 387;  // byte of the aircraft record

// MissionState flag (+32) raised when the gate state goes from 3 to 0.
constexpr std::uint32_t kMissionFlagGateLeft = 0x40000u;
// MissionState flag (+32) that shows the marked unit.
constexpr std::uint32_t kMissionFlagMarking = 0x2000000u;

// Per flight frame: model channels, the marked unit and each unit's effects.
void UpdateUnitVisuals();
// The wing-tip trails and the second trail effect of an AI aircraft.
void UpdateUnitTrails(std::uint32_t unit_index);
// The attached effect of a ground or naval unit.
void UpdateUnitStateEffects(std::uint32_t unit_index);
// Per frame for a player aircraft: its move from this frame to the next
// tested against the six gates.
void CheckUnitZoneBoxes(std::uint32_t unit_index);
// Tests the move from `position` to `next` against one gate record and
// updates the state byte at `state`.
void TestGateCrossing(std::uint32_t gate, std::uint32_t state, std::uint32_t position, std::uint32_t next);

}  // namespace tavo::game
