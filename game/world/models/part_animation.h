// The part animation of the player aircraft: a channel list that comes with
// the flight scene turns the aircraft's control values, altitude and heading
// into the values of its model animation channels, stored in the
// AircraftState and sent to every variant instance of the player's models;
// and the joint updates of the player models of a ModelSet.
#pragma once

#include <cstdint>

namespace tavo::game {

// Channel list: +4 entry count, entries of 96 bytes from +8.
namespace part_list_field {
constexpr std::uint32_t kCount = 4;
constexpr std::uint32_t kEntries = 8;
}  // namespace part_list_field
constexpr std::uint32_t kPartEntrySize = 96;
namespace part_entry_field {
constexpr std::uint32_t kOutputCount = 0;  // s8
constexpr std::uint32_t kOutputs = 1;      // bytes
constexpr std::uint32_t kBase = 8;         // float V0
constexpr std::uint32_t kRate = 12;        // float
constexpr std::uint32_t kTerms = 16;       // 4 x 20 bytes
}  // namespace part_entry_field
constexpr std::uint32_t kPartMaxOutputs = 7;  // the bytes +1..+7 before V0
constexpr std::uint32_t kPartTermSize = 20;
constexpr std::uint32_t kPartTermCount = 4;
namespace part_term_field {
constexpr std::uint32_t kKind = 0;  // s16
constexpr std::uint32_t kOp = 2;    // u16
constexpr std::uint32_t kInLow = 4, kOutLow = 8, kInHigh = 12, kOutHigh = 16;
}  // namespace part_term_field

// AircraftState: the channel values and the two extra channel sources.
constexpr std::uint32_t kAircraftChannelValues = 448;  // float per channel
constexpr std::uint32_t kAircraftStateSize = 1216;
constexpr std::uint32_t kPartChannelLimit = (kAircraftStateSize - kAircraftChannelValues) / 4;
constexpr std::uint32_t kAircraftChannel66Source = 484, kAircraftChannel67Source = 488;

// Game constants of the heading value.
constexpr std::uint32_t kPartHeadingOffset = 0x40DD9Cu;
constexpr std::uint32_t kPartHeadingScale = 0x40DDA0u;

void AnimateAircraftParts(std::uint32_t player, std::uint32_t immediate);
void UpdatePlayerModelJoints(std::uint32_t model_set);
void ResetModelJointMatrices(std::uint32_t model_set, std::uint32_t player);

}  // namespace tavo::game
