// One player aircraft over flat ground for the flight-model tests: the main
// context (scene step, pad records), the mission state, the flight work area,
// unit 0 with its AircraftState, its FlightParams, the model-set flags table
// and the guest maths tables that the sines and rotations read. The terrain
// map word is 0, so the ground reads height 0 everywhere (a flat runway at
// y = 0). Each constant a test needs it writes itself.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"

namespace tavo::test {

class FlightModelFixture : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kMain = 0x29F380, kMission = 0x500000, kWork = 0x510000;
  static constexpr std::uint32_t kUnit = 0x520000, kAir = 0x521000, kParams = 0x522000;
  static constexpr std::uint32_t kModelSet = 0x523000, kDrawFlags = 0x523100;
  static constexpr std::uint32_t kPad = kMain + 720, kRaw = kMain + 528;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteCameraRotationTables(0x530000);
    WriteU32(0x4104A8, kMain);
    WriteU32(0x4104F4, kMission);
    WriteU32(0x4104C4, kWork);
    WriteU32(0x2A1F70, kUnit);
    WriteU32(kUnit + 68, kAir);
    WriteU32(0x410650, kParams);
    WriteU32(0x4106A4, kModelSet);
    WriteU32(kModelSet + 24, kDrawFlags);
    SetStep(11);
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
