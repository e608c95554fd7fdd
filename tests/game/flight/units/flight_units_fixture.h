// The fixture of the unit and mission-phase tests: zeroed guest memory with a
// work arena, the main and mission contexts, the mission blocks, the flight
// work area and the model table and set at fixed addresses, the maths
// library's tables, and a helper that spawns the units of a synthetic unit
// file through the unit table's creation and the spawning pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "call_recorder.h"
#include "flight/unit_spawning.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "translated_registry.h"
#include "unit_file_builder.h"

namespace tavo::game::test_flight_units {

class FlightUnitsTest : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x1400000, kArenaSize = 0x400000;
  static constexpr std::uint32_t kMain = 0x300000, kContext = 0x300100, kState = 0x300200, kDefinition = 0x300300;
  static constexpr std::uint32_t kEvents = 0x300400, kWork = 0x310000;
  static constexpr std::uint32_t kModelTable = 0x500000, kModelSet = 0x510000, kModelSetPlayers = 0x510200;
  static constexpr std::uint32_t kFile = 0x600000, kScripts = 0x700000;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x411784, kArenaSize);
    WriteU32(0x411788, kArenaBase);
    WriteU32(0x41178C, 0);
    WriteU32(0x4104A8, kMain);
    WriteU32(0x4104A4, kContext);
    WriteU32(0x4104F4, kState);
    WriteU32(0x4104F0, kDefinition);
    WriteU32(0x4104F8, kEvents);
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4106A0, kModelTable);
    WriteU32(0x4106A4, kModelSet);
    WriteU32(kModelSet + 24, kModelSetPlayers);
    // The sound driver's control block with its first send buffer, as the
    // started driver leaves them: the flight sound's commands land there.
    WriteU32(0x4117FC, 0x33E558);
    WriteU32(0x33E558 + 4, 0x425000);
    test::WriteGuestMathTables(0x3FF000);
    test::WriteFittedVu0SineCoefficients();
    WriteU8(kContext + 37, 1);  // one player
    WriteU16(kMain + 14, 11);   // flying
  }
  void TearDown() override {
    EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
    GuestMemoryFixture::TearDown();
  }

  // Writes the file at kFile as the mission's unit file and runs the table's
  // creation and the spawning pass.
  static void Spawn(test::UnitFileBuilder& file) {
    file.Write(kFile);
    WriteU32(kWork + 5868, kFile);
    CreateUnitRecords();
    SpawnMissionUnits();
  }
  static std::uint32_t Unit(std::uint32_t n) { return ReadU32(0x2A1F70 + 4 * n); }
  static std::uint32_t Header() { return ReadU32(0x410640); }
  static std::uint32_t FlagsA(std::uint32_t n) { return ReadU32(Unit(n) + 72); }
  static std::uint32_t FlagsB(std::uint32_t n) { return ReadU32(Unit(n) + 76); }
  static std::uint32_t Block(std::uint32_t n) { return ReadU32(Unit(n) + 68); }
};

}  // namespace tavo::game::test_flight_units
