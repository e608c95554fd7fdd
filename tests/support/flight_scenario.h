// The flight scenario builder: a guest-memory fixture that lays out the
// records the flight scene's per-frame code reaches through its guest words,
// at fixed test addresses, for the unit, mission, aircraft, weapon, AI,
// replay and effect tests.
//
// Every test starts with zeroed guest memory and:
// - a work arena (0x411784..0x41178C), the maths library's tables;
// - the mission records: MainContext (scene step 11, flying), MissionContext
//   (one player), MissionState, MissionDefinition, the mission event table;
// - the unit table header, speaker and trigger blocks, the players' relation
//   arrays, the FlightWorkArea, the unit model table and the flight model
//   set, the sound driver's first send buffer.
// Units are added by hand (AddUnit, AddPlayerAircraft) or spawned from a
// synthetic unit file (Spawn). A player aircraft gets an AircraftState with
// the values the spawn code gives it and a FlightParams block at its pointer
// words. BuildRunway lays a flat terrain under the runway rectangle of the
// landing gear code.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "guest_memory_fixture.h"
#include "terrain_builder.h"
#include "unit_file_builder.h"

namespace tavo::test {

class FlightScenario : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x1400000, kArenaSize = 0x400000;
  static constexpr std::uint32_t kMain = 0x300000, kContext = 0x300100, kState = 0x300200, kDefinition = 0x300300;
  static constexpr std::uint32_t kHeader = 0x300400, kSpeakers = 0x300600, kTriggers = 0x300700;
  static constexpr std::uint32_t kEvents = 0x300A00;
  static constexpr std::uint32_t kRelations0 = 0x301000, kRelations1 = 0x302000;
  static constexpr std::uint32_t kWork = 0x310000;          // FlightWorkArea, 6160 bytes
  static constexpr std::uint32_t kFlightParams = 0x318000;  // FlightParams blocks, 256 bytes apart
  static constexpr std::uint32_t kUnits = 0x400000;         // unit records of 160 bytes
  static constexpr std::uint32_t kAircraft = 0x480000;      // AircraftStates of 1216 bytes
  static constexpr std::uint32_t kModelTable = 0x500000, kModelSet = 0x510000, kModelSetPlayers = 0x510200;
  static constexpr std::uint32_t kFile = 0x600000, kScripts = 0x700000;

  // The runway rectangle of the landing gear code (world x and z).
  static constexpr float kRunwayMinX = 14336.0f, kRunwayMaxX = 14592.0f;
  static constexpr float kRunwayMinZ = 9984.0f, kRunwayMaxZ = 24832.0f;

  void SetUp() override;
  void TearDown() override;

  // Adds unit `index` of `kind` at a position (w = 1), active with hit
  // points 100, no target and no attacker; kinds 0 and 1 get an aircraft
  // block at AircraftOf(index). The table header counts it. Returns its
  // address.
  static std::uint32_t AddUnit(std::uint32_t index, std::uint8_t kind, std::array<float, 3> position = {},
                               std::uint32_t flags = 0x10000000);

  struct PlayerAircraft {
    std::array<float, 3> position = {};
    std::uint8_t type = 0;          // Unit +105: the type record read for the weapons
    std::uint8_t special_slot = 0;  // 0..2; above 2 no special weapon
  };
  // Adds player unit `index` (kind 0) with its AircraftState at the values
  // the spawn code gives it (the weapon counts from the type record at its
  // guest address, which the test writes first) and its FlightParams block
  // at the words 0x410650 + 4 x index and FlightWorkArea +5996 + 64 x index.
  static std::uint32_t AddPlayerAircraft(std::uint32_t index, const PlayerAircraft& aircraft);
  static void WriteAircraftSpawnValues(std::uint32_t index, const PlayerAircraft& aircraft);

  // Writes the file at kFile as the mission's unit file and runs the table's
  // creation and the spawning pass.
  static void Spawn(UnitFileBuilder& file);

  // Lays a flat terrain at height byte `height` (ground y = -80 x height)
  // under both areas, area 0 current, and sets the MissionState flag that
  // puts the runway under the gear (+32 bit 0x1000000).
  TerrainBuilder& BuildRunway(std::uint8_t height);

  static std::uint32_t Unit(std::uint32_t index) { return ReadU32(0x2A1F70 + 4 * index); }
  static std::uint32_t Header() { return ReadU32(0x410640); }
  static std::uint32_t AircraftOf(std::uint32_t index) { return kAircraft + 1216 * index; }
  static std::uint32_t FlightParamsOf(std::uint32_t index) { return kFlightParams + 256 * index; }
  // The player's 32-byte pad record in the MainContext.
  static std::uint32_t PadRecord(std::uint32_t player) { return kMain + 720 + 32 * player; }
  static std::uint32_t Flags(std::uint32_t index) { return ReadU32(Unit(index) + 76); }
  static std::uint32_t FlagsA(std::uint32_t index) { return ReadU32(Unit(index) + 72); }
  static std::uint32_t FlagsB(std::uint32_t index) { return ReadU32(Unit(index) + 76); }
  static std::uint32_t Block(std::uint32_t index) { return ReadU32(Unit(index) + 68); }
  static std::int16_t HitPoints(std::uint32_t index) { return static_cast<std::int16_t>(ReadU16(Unit(index) + 94)); }

  std::optional<TerrainBuilder> terrain_;
};

}  // namespace tavo::test
