// Small helpers many translated functions share, and the computer-controlled
// aircraft's steering steps and state checks that sit in the framework: aim
// the pitch at a target, turn the yaw, bank into a turn, set the state flags
// the AI's mode handlers react to, and step through the unit's action table.
// The AI works on one unit at a time through the guest words below.
#pragma once

#include <cstdint>

#include "flight/flight_work_area.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

constexpr std::uint32_t kAiUnitWord = 0x4117ACu;        // UnitRecord
constexpr std::uint32_t kAiAircraftWord = 0x4117B0u;    // AircraftState
constexpr std::uint32_t kAiLimitsWord = 0x4117B4u;      // limits record
constexpr std::uint32_t kAiParametersWord = 0x4117B8u;  // AI parameter record
constexpr std::uint32_t kMissionDataWord = 0x4104CCu;
constexpr std::uint32_t kMissionStateWord = 0x4104F4u;
constexpr std::uint32_t kMissionDefinitionWord = 0x4104F0u;
constexpr std::uint32_t kUnitTable = 0x2A1F70u;

// AircraftState state flags (+16).
constexpr std::uint32_t kAiTooHigh = 0x1, kAiTooLow = 0x2, kAiOutOfArea = 0x4, kAiOutOfBox = 0x8;
constexpr std::uint32_t kAiCounterExpired = 0x10, kAiHit = 0x20, kAiMissionFlag = 0x40;

void CopyGuestQuadword(std::uint32_t dst, std::uint32_t src);
float ReadGuestFloat(std::uint32_t address);
void AddGuestByte(std::uint32_t address, std::int32_t delta);
std::uint32_t GetMissionContextByte(std::uint32_t n);
std::uint32_t GetAiAircraftUnit();
std::uint32_t GetAiAircraftBlock();

void AiAircraftAimPitch(std::uint32_t direction, float length, std::uint32_t upper, std::uint32_t lower);
void AiAircraftTurnYaw(float error, std::uint32_t factor);
void AiAircraftBankTurn(std::uint32_t record, std::uint32_t roll, std::uint32_t divisor, std::uint32_t scale,
                        std::int32_t side);
void AiAircraftUpdateStateFlags();
void AiAircraftNextAction();

}  // namespace tavo::game
