// The scenario builder's player aircraft against the game's own spawning: the
// AircraftState it writes must be the one the spawn code makes, or every
// aircraft test would start from a state the game never has.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flight_scenario.h"
#include "unit_file_builder.h"

namespace tavo::game::test_aircraft_player {
namespace flight_scenario_test {
namespace {

using FlightScenarioTest = test::FlightScenario;

TEST_F(FlightScenarioTest, ThePlayerAircraftHasTheSpawnValues) {
  struct Case {
    std::uint8_t type, slot, kind;
  };
  const Case cases[] = {{7, 1, 8}, {3, 0, 2}, {12, 2, 11}, {5, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << +c.type << " " << +c.slot);
    SetUp();
    WriteF32(0x40DD60, 0.875f);
    const std::uint32_t record = 0x2A1CD8 + 16 * c.type;
    WriteU16(record + 0, 500);
    WriteU8(record + 2, 6);
    for (std::uint32_t s = 0; s < 3; ++s) {
      WriteU8(record + 4 + 4 * s, static_cast<std::uint8_t>(s == c.slot ? c.kind : 14));
      WriteU8(record + 5 + 4 * s, static_cast<std::uint8_t>(2 + s));
      WriteU8(record + 6 + 4 * s, static_cast<std::uint8_t>(20 + s));
    }
    WriteU8(kContext + 0, c.type);
    WriteU8(kContext + 3, c.slot);
    test::UnitFileBuilder file;
    file.AddPlacement({.klass = 0, .x = 10.0f, .y = -20.0f, .z = 30.0f});
    Spawn(file);
    const std::vector<std::uint8_t> spawned = ReadBytes(Block(0), 1216);
    WriteAircraftSpawnValues(0, {.position = {10.0f, -20.0f, 30.0f}, .type = c.type, .special_slot = c.slot});
    const std::vector<std::uint8_t> built = ReadBytes(AircraftOf(0), 1216);
    for (std::uint32_t i = 0; i < 1216; ++i) EXPECT_EQ(built[i], spawned[i]) << "byte +" << i;
  }
}

}  // namespace
}  // namespace flight_scenario_test
}  // namespace tavo::game::test_aircraft_player
