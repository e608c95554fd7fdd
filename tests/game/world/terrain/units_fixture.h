// The fixture of the unit tests: zeroed guest memory with a work arena, the
// flight's records (main and mission context, mission state and definition,
// flight work area, unit table header, speaker blocks, relation arrays) at
// fixed addresses, and helpers that add unit records to the unit table.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "call_recorder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "translated_registry.h"

namespace tavo::game::test_units {

class UnitsTest : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x1400000, kArenaSize = 0x400000;
  static constexpr std::uint32_t kMain = 0x300000, kContext = 0x300100, kState = 0x300200, kDefinition = 0x300300;
  static constexpr std::uint32_t kHeader = 0x300400, kSpeakers = 0x300600, kTriggers = 0x300700;
  static constexpr std::uint32_t kRelations0 = 0x301000, kRelations1 = 0x302000;
  static constexpr std::uint32_t kWork = 0x310000;
  static constexpr std::uint32_t kUnits = 0x400000;     // records of 160 bytes
  static constexpr std::uint32_t kAircraft = 0x480000;  // AircraftStates of 1216 bytes
  static constexpr std::uint32_t kModelTable = 0x500000, kModelSet = 0x510000;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x411784, kArenaSize);
    WriteU32(0x411788, kArenaBase);
    WriteU32(0x41178C, 0);
    WriteU32(0x4104A8, kMain);
    WriteU32(0x4104A4, kContext);
    WriteU32(0x4104F4, kState);
    WriteU32(0x4104F0, kDefinition);
    WriteU32(0x410640, kHeader);
    WriteU32(0x410B28, kSpeakers);
    WriteU32(0x410B2C, kTriggers);
    WriteU32(0x410648, kRelations0);
    WriteU32(0x41064C, kRelations1);
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4106A0, kModelTable);
    WriteU32(0x4106A4, kModelSet);
    // The maths library's tables; rotations by 0 exactly the identity.
    test::WriteGuestMathTables(0x3FF000);
    test::WriteFittedVu0SineCoefficients();
    WriteU8(kContext + 37, 1);  // one player
    WriteU16(kMain + 14, 11);   // flying
  }
  void TearDown() override {
    EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
    GuestMemoryFixture::TearDown();
  }

  // Adds unit `index` of `kind` at a position (w = 1), active with hit
  // points 100; kinds 0 and 1 get an AircraftState. Returns its address.
  static std::uint32_t AddUnit(std::uint32_t index, std::uint8_t kind, std::array<float, 3> position = {},
                               std::uint32_t flags = 0x10000000) {
    const std::uint32_t unit = kUnits + 160 * index;
    WriteU32(0x2A1F70 + 4 * index, unit);
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(unit + 4 * k, position[k]);
    WriteF32(unit + 12, 1.0f);
    WriteU8(unit + 84, kind);
    WriteU32(unit + 76, flags);
    WriteU16(unit + 94, 100);
    WriteU8(unit + 98, 255);
    WriteU8(unit + 99, 255);
    if (kind <= 1) WriteU32(unit + 68, kAircraft + 1216 * index);
    if (ReadU32(kHeader) <= index) WriteU32(kHeader, index + 1);
    return unit;
  }
  static std::uint32_t Unit(std::uint32_t index) { return kUnits + 160 * index; }
  static std::uint32_t AircraftOf(std::uint32_t index) { return kAircraft + 1216 * index; }
  static std::uint32_t Flags(std::uint32_t index) { return ReadU32(Unit(index) + 76); }
  static std::int16_t HitPoints(std::uint32_t index) { return static_cast<std::int16_t>(ReadU16(Unit(index) + 94)); }
};

}  // namespace tavo::game::test_units
