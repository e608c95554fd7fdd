// Creation of the unit table once per flight scene and its filling at every
// mission start from the mission's unit file: placement, class record, kind,
// kind block with its initial values and the derived bytes (group, target
// category), plus the players' aircraft set-up and their flight-sound flags.
#pragma once

#include <cstdint>

namespace tavo::game {

// Allocates the header, its per-player records, the 255 unit records and the
// mission-10 and mission-15 blocks, then empties them.
void CreateUnitRecords();
// Empties the header and every unit record.
void ResetUnitRecords();
void ResetMission10Block();
// Reads the mission's unit file and sets up every unit.
void SpawnMissionUnits();
// Position, angles and flags from a placement record.
void ApplyPlacementRecord(std::uint32_t unit, std::uint32_t record);
// Kind blocks with their initial values.
void CreateAiAircraftBlock(std::uint32_t unit_index);
void CreateGroundUnitBlock(std::uint32_t unit_index);
void CreateAircraftState(std::uint32_t unit_index);
// Address of reference record `index` of `kind` in the layout; `found` is 1
// for kinds 1, 2 and 5, else 0 with the result 0.
std::uint32_t GetLayoutRecord(std::uint32_t layout, std::uint32_t kind, std::uint32_t index, std::uint32_t& found);
// False for type 255, else true with the unit type's target category.
bool GetUnitTargetCategory(std::uint32_t type, std::uint32_t& category);
// Strength of a unit type, scaled down at difficulties 4 and 5.
std::int32_t GetScaledUnitStat(std::uint32_t type);
// Byte 0 of a special-weapon slot entry of an aircraft type's record.
std::uint32_t GetAircraftTableByte(std::uint32_t aircraft_type, std::uint32_t slot);
// Player-only set-up after the AircraftState.
void SetupPlayerAircraft(std::uint32_t player, std::uint32_t slot);
// Selects the special-weapon slot of an aircraft.
void SetSpecialWeaponSlot(std::uint32_t aircraft_state, std::uint32_t slot);
// Per-player flight-sound flag (1 active); starts and stops the flight sound.
void SetPlayerFlightSoundActive(std::uint32_t player, std::uint32_t active);

}  // namespace tavo::game
