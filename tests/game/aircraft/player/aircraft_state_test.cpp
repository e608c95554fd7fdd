#include "aircraft/player/aircraft_state.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game::test_aircraft_player {
namespace aircraft_state_test {
namespace {

using AircraftStateTest = test::GuestMemoryFixture;

// The record getters: a type past the 22 records reads type 0's, a negative
// argument too (the game's signed compare would index below the table).
TEST_F(AircraftStateTest, RecordGettersKeepTheirTypesInTheTable) {
  struct Case {
    std::uint32_t type;
    std::uint32_t record, aux;
  };
  const Case cases[] = {
      {0, 0x2A1CD8, 0x2A1E48},          {1, 0x2A1CE8, 0x2A1E50},   {21, 0x2A1E28, 0x2A1EF0},
      {22, 0x2A1CD8, 0x2A1E48},         {255, 0x2A1CD8, 0x2A1E48}, {0x80000000u, 0x2A1CD8, 0x2A1E48},
      {0xFFFFFFFFu, 0x2A1CD8, 0x2A1E48},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetAircraftTypeRecord(c.type), c.record) << "type " << c.type;
    EXPECT_EQ(GetAircraftTypeAuxRecord(c.type), c.aux) << "type " << c.type;
  }
  EXPECT_EQ(test::CountLogLinesEver("aircraft type -2147483648 is below the type table"), 1);
}

TEST_F(AircraftStateTest, WeaponSlotIsFourBytesPerSlotAfterTheCounts) {
  struct Case {
    std::uint32_t type, slot, address;
  };
  const Case cases[] = {
      {3, 2, 0x2A1D14}, {0, 0, 0x2A1CDC}, {21, 2, 0x2A1E34}, {22, 1, 0x2A1CE0}, {0xFFFFFFFFu, 0, 0x2A1CDC},
      // A slot past the three would read the next record: slot 0 instead.
      {21, 3, 0x2A1E2C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetAircraftWeaponSlot(c.type, c.slot), c.address) << "type " << c.type << " slot " << c.slot;
  }
  EXPECT_EQ(test::CountLogLinesEver("slot 3 is past the three weapon slots"), 1);
}

// The text getters read the table word of the clamped index (unsigned
// compare), each from its own table.
TEST_F(AircraftStateTest, TextGettersReadTheClampedEntry) {
  for (std::uint32_t i = 0; i < 25; ++i) WriteU32(0x2A1C70 + 4 * i, 0x500000 + i);
  for (std::uint32_t i = 0; i < 16; ++i) {
    WriteU32(0x2A1BF0 + 4 * i, 0x510000 + i);
    WriteU32(0x2A1C30 + 4 * i, 0x520000 + i);
  }
  struct Case {
    std::uint32_t index, name, kind_name, caption;
  };
  const Case cases[] = {
      {0, 0x500000, 0x510000, 0x520000},          {14, 0x50000E, 0x51000E, 0x52000E},
      {15, 0x50000F, 0x51000F, 0x52000F},         {16, 0x500010, 0x51000F, 0x52000F},
      {24, 0x500018, 0x51000F, 0x52000F},         {25, 0x500018, 0x51000F, 0x52000F},
      {1000, 0x500018, 0x51000F, 0x52000F},       {0xFFFFFFFFu, 0x500018, 0x51000F, 0x52000F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetAircraftTypeName(c.index), c.name) << c.index;
    EXPECT_EQ(GetWeaponKindName(c.index), c.kind_name) << c.index;
    EXPECT_EQ(GetWeaponKindCaption(c.index), c.caption) << c.index;
  }
}

}  // namespace
}  // namespace aircraft_state_test
}  // namespace tavo::game::test_aircraft_player
