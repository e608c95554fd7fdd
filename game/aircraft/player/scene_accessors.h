// The flight scene's small accessors: each reads one guest pointer word of
// the scene's shared records (or one field of the record it points to), so
// that callers never name the words themselves; with them the unit lookup by
// index, the byte and halfword OR, the two vector writes and the degree
// scaling that the aircraft, weapons, AI and camera code share. The other
// accessors of the family live with their records: GetPlayerCount
// (aircraft/player/player_count.h), GetSceneStep (framework/scene_manager.h),
// GetMainContextAddress (flight/flight_frame.h), GetFlightWorkAreaAddress and
// GetFlightMode (flight/flight_work_area.h), GetMissionDefinition and
// GetMissionState (flight/mission_blocks.h), GetMissionContextByte
// (framework/ai_helpers.h).
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words the accessors read.
namespace scene_word {
constexpr std::uint32_t kMissionContext = 0x4104A4u;
constexpr std::uint32_t kPlacementHeader = 0x4104CCu;
constexpr std::uint32_t kMissionState = 0x4104F4u;
constexpr std::uint32_t kUnitTableHeader = 0x410640u;
constexpr std::uint32_t kTerrainMap = 0x410694u;
constexpr std::uint32_t kUnitModelTable = 0x4106A0u;
constexpr std::uint32_t kSpeakerZoneBlock = 0x410B28u;
constexpr std::uint32_t kGroundUnit = 0x4117BCu;
constexpr std::uint32_t kGroundUnitState = 0x4117C0u;
constexpr std::uint32_t kUnitPointers = 0x2A1F70u;  // u32 Unit address per unit index
constexpr std::uint32_t kUnitPointerCount = 255;    // unit indices are bytes, 255 means none
constexpr std::uint32_t kMissionStateFlags = 32;    // u32 in the MissionState
}  // namespace scene_word

// The guest address of the word that holds the mission context's address.
std::uint32_t GetMissionContextSlot();
std::uint32_t GetMissionPlacementHeader();
// The MissionState's flag word +32.
std::uint32_t GetMissionStateFlags();
std::uint32_t GetUnitTableInfo();
std::uint32_t GetTerrainMap();
std::uint32_t GetUnitModelTable();
std::uint32_t GetSpeakerZoneBlock();
// The kind-2 unit being updated and its GroundUnitState.
std::uint32_t GetGroundUnit();
std::uint32_t GetGroundUnitState();
// The guest address of the unit with table index `index` (0 for an index
// past the table).
std::uint32_t GetUnitByIndex(std::uint32_t index);
// Sets the mask's bits in the byte or halfword at `address`.
void OrGuestByte(std::uint32_t address, std::uint32_t mask);
void OrGuestHalfword(std::uint32_t address, std::uint32_t mask);
// Writes the vector (0, 0, 0, 1.0), or four zero words.
void SetVectorW1(std::uint32_t address);
void ZeroVector4(std::uint32_t address);
// n x factor / 180.0: a degree value of the mission data in the factor's unit.
float ScaleAngleValue(std::int32_t n, float factor);

}  // namespace tavo::game
