// Player 0's aircraft in the flight scenario for the flight-model tests:
// its unit, AircraftState and FlightParams at the scenario's addresses, the
// maths tables and angle ranges that the sines and rotations read. No
// terrain is built, so the ground reads height 0 everywhere (a flat runway
// at y = 0). Each constant a test needs it writes itself.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "flight_scenario.h"
#include "guest_math_tables.h"

namespace tavo::test {

class FlightModelFixture : public FlightScenario {
 protected:
  static constexpr std::uint32_t kUnit = kUnits, kAir = kAircraft, kParams = kFlightParams;
  static constexpr std::uint32_t kMission = kState, kDrawFlags = kModelSetPlayers;
  static constexpr std::uint32_t kPad = kMain + 720, kRaw = kMain + 528;

  void SetUp() override {
    FlightScenario::SetUp();
    WriteCameraRotationTables(0x3FF000);
    AddPlayerAircraft(0, {});
    ASSERT_EQ(Unit(0), kUnit);
    ASSERT_EQ(Block(0), kAir);
    ASSERT_EQ(ReadU32(0x410650), kParams);
    // The engine idle and the unit controllable.
    WriteF32(kAir + 576, 0.0f);
    WriteU32(kUnit + 76, 0x11000000);
  }

  // The throttle's steps and thresholds: up 0.125, down 0.25; afterburner
  // from 0.875, its level up 0.25 and down 0.5; low throttle up to 0.25, its
  // level up 0.125 and down 0.0625.
  static void WriteThrottleConstants() {
    WriteF32(0x40DE9C, 0.125f);
    WriteF32(0x40DEA0, -0.25f);
    WriteF32(0x40DEA4, 0.875f);
    WriteF32(0x40DEA8, 0.25f);
    WriteF32(0x40DEAC, 0.5f);
    WriteF32(0x40DEB0, 0.25f);
    WriteF32(0x40DEB4, 0.125f);
    WriteF32(0x40DEB8, 0.0625f);
  }
  // Both vibration slots of player 0 free, so a vibration start shows.
  static void FreeVibrationSlots() {
    WriteU32(0x4BDFD0 + 4, 0xFFFFFFFF);
    WriteU32(0x4BDFD0 + 28 + 4, 0xFFFFFFFF);
  }
  static void SetStep(std::uint16_t step) { WriteU16(kMain + 14, step); }
  static void SetMissionFlags(std::uint32_t flags) { WriteU32(kMission + 32, flags); }
  static std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
  // A number that adds nothing to `base` (a float with an even last mantissa
  // bit) under the FPU rules and one unit in its last place in plain and VU
  // arithmetic: half a unit of base's last place and a little more, whose
  // little more the FPU add's alignment drops (the tie then goes to even).
  static float Sliver(float base) {
    int exponent = 0;
    std::frexp(base, &exponent);
    return std::ldexp(1.0f + 0x1p-23f, exponent - 25);
  }
};

}  // namespace tavo::test
