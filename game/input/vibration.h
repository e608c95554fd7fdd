// The game's vibration patterns: two pattern slots per player, worked into
// one small-motor value and one large-motor level per player each frame and
// handed to the pad layer's motors. Stepped patterns follow a list of steps
// in the game's data; timed effects follow a value the game passes every
// frame. The flight camera's shake reads the large motor's level.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kVibrationRecordPointers = 0x411878u;  // 2 words
constexpr std::uint32_t kVibrationSmallLevels = 0x411880u;     // 2 words
constexpr std::uint32_t kVibrationLargeLevels = 0x411888u;     // 2 words
constexpr std::uint32_t kVibrationSlots = 0x4BDFD0u;           // 2 x 2 x 28 bytes
constexpr std::uint32_t kVibrationKindFlags = 0x3F5DD8u;       // halfword per kind
constexpr std::uint32_t kVibrationPatterns = 0x3F61A8u;        // word per kind
constexpr std::uint32_t kVibrationSmallOnlyLevel = 0x41045Cu;  // float
constexpr std::uint32_t kVibrationDistanceScale = 0x410460u;   // float, kind 7
constexpr std::uint32_t kVibrationKind0Start = 0x410464u;      // float
constexpr std::uint32_t kVibrationKind0End = 0x410468u;        // float
constexpr std::uint32_t kVibrationFreeKind = 12;

// VibrationSlot (28 bytes) fields.
constexpr std::uint32_t kSlotKind = 0;
constexpr std::uint32_t kSlotStep = 4;
constexpr std::uint32_t kSlotCounter = 8;
constexpr std::uint32_t kSlotSmall = 12;
constexpr std::uint32_t kSlotDifference = 14;
constexpr std::uint32_t kSlotRamp = 16;
constexpr std::uint32_t kSlotFlags = 18;
constexpr std::uint32_t kSlotValue = 20;
constexpr std::uint32_t kSlotStrength = 24;

constexpr std::uint32_t VibrationSlot(std::uint32_t player, std::uint32_t slot) {
  return kVibrationSlots + 56 * player + 28 * slot;
}

void ResetVibration(std::int32_t player_count);
std::int32_t StartVibration(std::int32_t player, std::int32_t kind, float value, float strength);
// Bit p set when player p had an active slot this frame.
std::int32_t UpdateVibration();
float GetVibrationLevel(std::int32_t player);
void StopAllVibration();
void FreeVibrationSlot(std::int32_t player, std::int32_t slot);

}  // namespace tavo::game
