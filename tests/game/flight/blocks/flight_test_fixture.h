// The flight frame fixture plus what the flight blocks, the mission end and
// the title card read: a small work arena, the mission definition and state,
// player 0's unit and aircraft, the unit table header and the GS set-up
// chains the 2D passes call (a lone return tag each). Addresses are literal numbers.
#pragma once

#include <cstdint>

#include "flight_frame_fixture.h"

namespace tavo::test {

class FlightBlocksFixture : public FlightFrameFixture {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x900000u;
  static constexpr std::uint32_t kArenaSize = 0x100000u;
  static constexpr std::uint32_t kDefinition = 0x4C4000u;
  static constexpr std::uint32_t kState = 0x4C4100u;
  static constexpr std::uint32_t kUnitHeader = 0x4C4200u;
  static constexpr std::uint32_t kUnit0 = 0x4C4400u;
  static constexpr std::uint32_t kAircraft0 = 0x4C3800u;

  void SetUp() override;

  static void SetFlightMode(std::uint8_t mode) { WriteU8(kWorkArea + 5715, mode); }
  static void SetMission(std::uint8_t id) { WriteU8(kMissionContext + 39, id); }
  static void SetPlayMode(std::uint8_t mode) { WriteU8(kMissionContext + 41, mode); }
  static void SetPlayers(std::uint8_t count) { WriteU8(kMissionContext + 37, count); }
  static std::uint32_t ArenaUsed() { return ReadU32(0x41178C); }
  static void SetArenaUsed(std::uint32_t used) { WriteU32(0x41178C, used); }
  // Unit i at kUnit0 + 0x200 * i in the address table, the count in the header.
  static std::uint32_t AddUnit(std::uint32_t index);
  static std::uint16_t RequestedStep() { return ReadU16(kContext + 16); }
  static bool StepRequested() { return (ReadU32(kContext + 4) & 2u) != 0; }
  static void ClearRequests() {
    WriteU32(kContext + 4, 0);
    WriteU16(kContext + 16, 0);
  }
};

}  // namespace tavo::test
