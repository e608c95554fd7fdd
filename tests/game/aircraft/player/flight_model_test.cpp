#include "aircraft/player/flight_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "aircraft/player/flight_model_terms.h"
#include "call_recorder.h"
#include "flight_model_fixture.h"
#include "guest_math.h"
#include "log_lines.h"
#include "translated_registry.h"

namespace tavo::game {
namespace {

using test::CallRecorder;

class ControlsTest : public test::FlightModelFixture {
 protected:
  void SetUp() override {
    FlightModelFixture::SetUp();
    guest::GetPadExtraFlags()[2] = 0;
  }
  static void Buttons(std::uint32_t bits) {
    for (std::uint32_t w = 0; w < 3; ++w) WriteU32(kPad + 4 * w, bits);
  }
  static void Analog(std::uint8_t value) {
    for (std::uint32_t k = 0; k < 16; ++k) WriteU8(kPad + 16 + k, value);
  }
  // Bit k set: analog byte k reads 0.
  static std::uint32_t ClearedAnalog() {
    std::uint32_t mask = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
      if (ReadU8(kPad + 16 + k) == 0) mask |= 1u << k;
    }
    return mask;
  }
};

TEST_F(ControlsTest, InputsAreAnalogDifferencesOver255) {
  WriteU8(kPad + 16 + 0, 255);
  WriteU8(kPad + 16 + 3, 64);
  WriteU8(kPad + 16 + 2, 16);
  WriteU8(kPad + 16 + 4, 51);
  WriteU8(kPad + 16 + 6, 200);
  WriteU8(kPad + 16 + 7, 72);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kAir + 284), 1.0f);
  EXPECT_EQ(ReadF32(kAir + 280), 48.0f / 255.0f);
  EXPECT_EQ(ReadF32(kAir + 288), -51.0f / 255.0f);
  EXPECT_EQ(ReadF32(kAir + 276), 128.0f / 255.0f);
  EXPECT_EQ(guest::GetPadExtraFlags()[2], 1);
  // Controller type 5: throttle and rudder doubled, then held to -1..1.
  WriteU32(kRaw + 0, 5);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kAir + 276), 1.0f);
  EXPECT_EQ(ReadF32(kAir + 288), -102.0f / 255.0f);
  EXPECT_EQ(ReadF32(kAir + 284), 1.0f);
  WriteU8(kPad + 16 + 4, 200);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kAir + 288), -1.0f);
}

TEST_F(ControlsTest, LockMaskFromSceneStepButtonAndMissionMasks) {
  CallRecorder calls;
  struct Case {
    const char* what;
    std::uint16_t step;
    std::uint32_t extra_button;
    std::uint8_t forced, kind;
    std::uint8_t lock;
    std::uint32_t buttons, cleared;
    float pitch;
    bool message;
  };
  const Case cases[] = {
      {"free", 11, 0, 0, 0, 0x00, 0xF7, 0x0000, 0.0f, false},
      {"step 20", 20, 0, 0, 0, 0x01, 0x00, 0xFFFF, 0.0f, false},
      {"step 25", 25, 0, 0, 0, 0x01, 0x00, 0xFFFF, 0.0f, false},
      {"step 29", 29, 0, 0, 0, 0x01, 0x00, 0xFFFF, 0.0f, false},
      {"step 27", 27, 0, 0, 0, 0x04, 0x00, 0x0000, 0.0f, false},
      {"levelling button", 11, 0x100, 0, 0, 0x12, 0x1F7, 0x003F, 0.0f, true},
      {"forced pitch", 11, 0, 2, 0, 0x41, 0x00, 0xFFFE, 1.0f, true},
      {"forced levelling", 11, 0, 1, 0, 0x51, 0x00, 0xFFFF, 0.0f, true},
      {"forced, nothing", 11, 0, 6, 3, 0x41, 0x00, 0xFFFF, 0.0f, true},
      // The scene steps' locks come first: a forced input is not applied,
      // though its message still shows.
      {"step 20, forced pitch", 20, 0, 2, 0, 0x01, 0x00, 0xFFFF, 0.0f, true},
      {"step 27, forced pitch", 27, 0, 2, 0, 0x04, 0x00, 0x0000, 0.0f, true},
      {"mask kind 1", 11, 0, 0, 1, 0x20, 0x40, 0xFFFF, 0.0f, false},
      {"mask kind 2", 11, 0, 0, 2, 0x20, 0x42, 0xFFFF, 0.0f, false},
      {"mask kind 3", 11, 0, 0, 3, 0x20, 0x06, 0xFFFF, 0.0f, false},
      {"mask kind 4", 11, 0, 0, 4, 0x20, 0x01, 0xFFFF, 0.0f, false},
      {"mask kind 5", 11, 0, 0, 5, 0x20, 0x04, 0xFFFF, 0.0f, false},
      {"mask kind 6", 11, 0, 0, 6, 0x20, 0xF6, 0x0000, 0.0f, false},
      {"mask kind 7", 11, 0, 0, 7, 0x20, 0xF2, 0x0000, 0.0f, false},
      {"mask kind 8", 11, 0, 0, 8, 0x20, 0xF1, 0x0000, 0.0f, false},
      {"mask kind 9", 11, 0, 0, 9, 0x20, 0x00, 0x0000, 0.0f, false},
  };
  for (const Case& c : cases) {
    calls.Clear();
    SetStep(c.step);
    WriteU8(kMission + 127, c.forced);
    WriteU8(kMission + 126, c.kind);
    Buttons(0xF7 | c.extra_button);
    Analog(7);
    ReadPlayerControls(0);
    EXPECT_EQ(ReadU8(kAir + 389), c.lock) << c.what;
    for (std::uint32_t w = 0; w < 3; ++w) EXPECT_EQ(ReadU32(kPad + 4 * w), c.buttons) << c.what << " word " << w;
    EXPECT_EQ(ClearedAnalog(), c.cleared) << c.what;
    EXPECT_EQ(ReadF32(kAir + 284), c.pitch) << c.what;
    ASSERT_EQ(calls.Count("RequestHudMessage"), c.message ? 1u : 0u) << c.what;
    if (c.message) EXPECT_EQ(calls.CallsOf("RequestHudMessage")[0].args, (std::vector<std::uint32_t>{0, 20, 0}));
  }
}

TEST_F(ControlsTest, ForcedAnalogInputs) {
  struct Case {
    std::uint8_t forced;
    std::uint32_t byte;
    std::uint8_t value;
  };
  const Case cases[] = {{3, 1, 255}, {4, 3, 255}, {5, 2, 255}, {7, 13, 16}, {8, 13, 100}, {9, 13, 255}};
  for (const Case& c : cases) {
    WriteU8(kMission + 127, c.forced);
    Analog(7);
    ReadPlayerControls(0);
    for (std::uint32_t k = 0; k < 16; ++k) {
      EXPECT_EQ(ReadU8(kPad + 16 + k), k == c.byte ? c.value : 0) << int(c.forced) << " byte " << k;
    }
  }
}

TEST_F(ControlsTest, IntroStepKeepsFewButtonsAndAnalogBytesAndTheLastLock) {
  SetStep(10);
  WriteU8(kAir + 389, 0x80);
  Buttons(0xFFFF);
  Analog(7);
  WriteU32(kPad + 32, 0xFF);  // player 1's record follows: untouched
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU8(kAir + 389), 0x80);
  for (std::uint32_t w = 0; w < 3; ++w) EXPECT_EQ(ReadU32(kPad + 4 * w), 0x230u);
  EXPECT_EQ(ClearedAnalog(), 0xFFFFu & ~0x2F00u);
  EXPECT_EQ(ReadU32(kPad + 32), 0xFFu);
  // A mission mask left from before: no mask in this step, so no button
  // stays; the analog bytes are kept.
  WriteU8(kAir + 389, 0x20);
  Buttons(0xFFFF);
  Analog(7);
  ReadPlayerControls(0);
  for (std::uint32_t w = 0; w < 3; ++w) EXPECT_EQ(ReadU32(kPad + 4 * w), 0x0u);
  EXPECT_EQ(ClearedAnalog(), 0xFFFFu & ~0x2F00u);
}

TEST_F(ControlsTest, EachOptionBitHasItsOwnEffect) {
  struct Case {
    std::uint16_t option;
    std::uint16_t pad_options;
    bool swap01, swap89, mapped;
  };
  const Case cases[] = {
      {0x1, 0x0, false, false, false},  // mode 1 alone, no mapping without the pad's bit
      {0x2, 0x0, true, false, false},
      {0x4, 0x0, false, true, false},
      {0x0, 0x100, false, false, true},
      {0x0, 0x001, false, false, false},
  };
  for (const Case& c : cases) {
    WriteU16(0x2A15D0, c.option);
    WriteU16(kPad + 14, c.pad_options);
    WriteU32(kRaw + 4, 0x8000);
    WriteU32(kRaw + 8, 0x7FFF);  // every other raw bit: never mapped
    WriteU32(kRaw + 16, 0x8000);  // past the three raw words: never read
    Buttons(0x10);
    WriteU8(kPad + 16 + 0, 10);
    WriteU8(kPad + 16 + 1, 20);
    WriteU8(kPad + 16 + 8, 30);
    WriteU8(kPad + 16 + 9, 40);
    ReadPlayerControls(0);
    EXPECT_EQ(ReadU16(kPad + 14), (c.pad_options & ~1) | (c.option & 1)) << c.option;
    EXPECT_EQ(ReadU8(kPad + 16 + 0), c.swap01 ? 20 : 10) << c.option;
    EXPECT_EQ(ReadU8(kPad + 16 + 8), c.swap89 ? 40 : 30) << c.option;
    EXPECT_EQ(ReadU32(kPad + 0), c.mapped ? 0x14u : 0x10u) << c.option;
    EXPECT_EQ(ReadU32(kPad + 4), 0x10u) << c.option;
    EXPECT_EQ(ReadU32(kPad + 12) & 0xFFFF, 0x0u) << c.option;
  }
}

TEST_F(ControlsTest, SecondPlayerUsesItsOwnRecordsAndNoThirdIsRead) {
  AddPlayerAircraft(1, {});
  const std::uint32_t air1 = AircraftOf(1), pad1 = kMain + 752;
  guest::GetPadExtraFlags()[3] = 0;
  WriteU16(0x2A15D2, 0x3);  // player 1: mode 1, sticks 0 and 1 swapped
  WriteU8(pad1 + 16 + 0, 10);
  WriteU8(pad1 + 16 + 1, 20);
  WriteU8(kPad + 16 + 0, 10);
  WriteU8(kPad + 16 + 1, 20);
  WriteU32(kMain + 528 + 80, 5);  // player 1's controller type 5
  WriteU8(pad1 + 16 + 6, 255);
  WriteU8(kPad + 16 + 6, 102);
  ReadPlayerControls(1);
  EXPECT_EQ(ReadF32(air1 + 284), 10.0f / 255.0f);
  EXPECT_EQ(ReadU16(pad1 + 14), 0x1);
  EXPECT_EQ(ReadF32(air1 + 276), 1.0f);
  EXPECT_EQ(guest::GetPadExtraFlags()[3], 1);
  EXPECT_EQ(guest::GetPadExtraFlags()[2], 0);
  EXPECT_EQ(ReadU8(kPad + 16 + 0), 10);  // player 0's record untouched
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kAir + 276), 102.0f / 255.0f);  // its own controller type
  // Player 1's parameters and model-set word.
  for (std::uint32_t o = 0; o < 68; o += 4) WriteF32(FlightParamsOf(1) + o, 7.0f);
  BuildSpecialFlightParams(0x540000, 1);
  EXPECT_EQ(ReadF32(0x540000), 7.0f);
  WriteU32(0x540000, 0xDEADBEEF);
  BuildSpecialFlightParams(0x540000, 2);
  EXPECT_EQ(ReadU32(0x540000), 0xDEADBEEFu);
  UpdateAircraftEffectFlags(1);
  EXPECT_EQ(ReadU32(kDrawFlags + 4), 0x2u);
  EXPECT_EQ(ReadU32(kDrawFlags), 0x0u);
  // Unit 2 is no player: nothing is read or written.
  WriteU32(0x2A1F70 + 8, kUnit);
  WriteF32(kAir + 304, 0.75f);
  ReadPlayerControls(2);
  UpdateWreckFall(2);
  UpdateControlSurfaceValues(2);
  UpdateGroundRoll(2);
  UpdateLaunchRoll(2);
  UpdateAircraftEffectFlags(2);
  RunFlightModel(2);
  EXPECT_EQ(ReadF32(kAir + 592), 0.5f);  // the spawn value
  EXPECT_EQ(ReadF32(kAir + 304), 0.75f);
  EXPECT_EQ(test::CountLogLinesEver("WARN  aircraft   flight model of unit 2 asked for: no player's"), 1);
}

TEST_F(ControlsTest, PlayerOptionsSelectTheModeSwapSticksAndMapTheRawButton) {
  WriteU16(0x2A15D0, 0x7);
  WriteU16(kPad + 14, 0x100);
  WriteU32(kRaw + 4, 0x8000);
  WriteU32(kRaw + 12, 0x8000);
  WriteU8(kPad + 16 + 0, 10);
  WriteU8(kPad + 16 + 1, 20);
  WriteU8(kPad + 16 + 8, 30);
  WriteU8(kPad + 16 + 9, 40);
  Buttons(0x10);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU16(kPad + 14), 0x101);
  EXPECT_EQ(ReadU8(kPad + 16 + 0), 20);
  EXPECT_EQ(ReadU8(kPad + 16 + 1), 10);
  EXPECT_EQ(ReadU8(kPad + 16 + 8), 40);
  EXPECT_EQ(ReadU8(kPad + 16 + 9), 30);
  EXPECT_EQ(ReadU32(kPad + 0), 0x14u);
  EXPECT_EQ(ReadU32(kPad + 4), 0x10u);
  EXPECT_EQ(ReadU32(kPad + 8), 0x14u);
  EXPECT_EQ(ReadF32(kAir + 284), 10.0f / 255.0f);
  // The mode bit follows the option; no mapping without the pad's bit.
  WriteU16(0x2A15D0, 0x0);
  WriteU16(kPad + 14, 0x1);
  Buttons(0);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU16(kPad + 14), 0x0);
  EXPECT_EQ(ReadU32(kPad + 0), 0x0u);
}

TEST_F(ControlsTest, RefillModeIgnoresOptionsDropsViewButtonsAndLiftsOffTheGround) {
  CallRecorder calls;
  WriteU8(kWork + 5715, 3);
  WriteU16(0x2A15D0, 0x7);
  WriteU16(kPad + 14, 0x1);
  Buttons(0x1F3);
  WriteU8(kPad + 16 + 0, 10);
  WriteU8(kPad + 16 + 1, 20);
  WriteF32(kUnit + 4, -100.0f);
  SetMissionFlags(0x1001);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU16(kPad + 14), 0x0);
  EXPECT_EQ(ReadU8(kPad + 16 + 0), 10);  // not swapped
  EXPECT_EQ(ReadU8(kAir + 389), 0x00);   // the levelling button was dropped
  EXPECT_EQ(ReadU32(kPad + 0), 0xE3u);
  EXPECT_EQ(ReadU32(kPad + 4), 0xE7u);  // the forced weapon selection
  EXPECT_EQ(ReadU32(kMission + 32), 0x1u);
  EXPECT_EQ(ReadF32(kUnit + 4), -100.0f);  // no levelling: stays
  // Forced levelling less than 500 above the ground (the probe finds no
  // terrain here: ground y 0): 5 up per frame.
  WriteU8(kMission + 127, 1);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU8(kAir + 389), 0x51);
  EXPECT_EQ(ReadF32(kUnit + 4), -105.0f);
  EXPECT_EQ(ReadU32(kPad + 4), 0x0u);  // no selection press without the mission bit
  // 500 above the ground exactly is not less than 500.
  WriteF32(kUnit + 4, -500.0f);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kUnit + 4), -500.0f);
  WriteF32(kUnit + 4, -600.0f);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadF32(kUnit + 4), -600.0f);
  // Another weapon flag: the press comes.
  SetMissionFlags(0x1000);
  WriteU32(kAir + 332, 0x7FFF);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU32(kPad + 4), 0x4u);
  // The special weapon already selected: no press, the mission bit still goes.
  SetMissionFlags(0x1000);
  WriteU32(kAir + 332, 0x8000);
  ReadPlayerControls(0);
  EXPECT_EQ(ReadU32(kPad + 4), 0x0u);
  EXPECT_EQ(ReadU32(kMission + 32), 0x0u);
}

// ---------------------------------------------------------------------------
// UpdatePitchRate, UpdateForwardSpeed

TEST_F(ControlsTest, PitchRateFormsItsFactorInDoublePrecision) {
  const float h = 0x1.a93236p-3f, dp = 0x1.3649f4p+0f;
  WriteF32(0x40DEC4, 1.0f);
  WriteF32(0x40DEC8, 1.0f);
  WriteF32(kAir + 284, 1.0f);
  WriteF32(kAir + 740, 1.0f);
  WriteF32(kAir + 744, -h);
  WriteF32(kParams + 120, dp);
  WriteF32(kParams + 128, 1.0f);
  UpdatePitchRate(kAir, kParams, 0x40DEC4, 0x40DEC8);
  // Double: 0x1.ebbc8p-1; single (1 - h) x dp: 0x1.ebbc7ep-1; FPU: 0x1.ebbc82p-1.
  EXPECT_EQ(ReadF32(kAir + 312), 0x1.ebbc8p-1f);
  EXPECT_EQ(ReadF32(kAir + 0), 0x1.ebbc8p-1f);
}

TEST_F(ControlsTest, PitchRateCouplesTheAngleOfAttack) {
  WriteF32(0x40DEC4, 1.0f);  // gains
  WriteF32(0x40DEC8, 2.0f);
  WriteF32(kAir + 740, 1.0f);
  WriteF32(kAir + 744, 0.25f);
  WriteF32(kParams + 120, 1.0f);
  WriteF32(kParams + 124, 0.5f);
  WriteF32(kParams + 128, 1.0f);
  WriteF32(kParams + 140, 0.5f);
  struct Case {
    float input;
    std::uint32_t flags;
    float follower, rate;
  };
  const Case cases[] = {
      // Nose up: 0.75 + 1 x 0.5 x 0.25; rate less 0.25 x 0.5.
      {1.0f, 0x0, 0.875f, 0.75f},
      // Nose down: -0.75 x 0.5 - (-1 x 0.5 x 0.25) = -0.25, gain 2.
      {-1.0f, 0x0, -0.5f, -0.625f},
      // A wheel on the ground: the follower alone.
      {-1.0f, 0x40000000, -0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    WriteF32(kAir + 284, c.input);
    WriteF32(kAir + 312, 0.0f);
    WriteU32(kAir + 392, c.flags);
    UpdatePitchRate(kAir, kParams, 0x40DEC4, 0x40DEC8);
    EXPECT_EQ(ReadF32(kAir + 312), c.follower) << c.input;
    EXPECT_EQ(ReadF32(kAir + 0), c.rate) << c.input;
  }
  // All angle of attack: f = 0 counts as not below 0, h = 0 + 1 x 0.5 x 1.
  WriteF32(kAir + 744, 1.0f);
  WriteF32(kAir + 284, 1.0f);
  WriteF32(kAir + 312, 0.0f);
  WriteU32(kAir + 392, 0);
  UpdatePitchRate(kAir, kParams, 0x40DEC4, 0x40DEC8);
  EXPECT_EQ(ReadF32(kAir + 312), 0.5f);
  EXPECT_EQ(ReadF32(kAir + 0), 0.0f);
  // Damped: from 3 toward 0.875 by half.
  WriteF32(kAir + 744, 0.25f);
  WriteF32(kParams + 132, 0.5f);
  WriteF32(kAir + 312, 3.0f);
  UpdatePitchRate(kAir, kParams, 0x40DEC4, 0x40DEC8);
  EXPECT_EQ(ReadF32(kAir + 312), 1.9375f);
  EXPECT_EQ(ReadF32(kAir + 0), 1.8125f);
}

TEST_F(ControlsTest, ForwardSpeedDragThrustAndClimb) {
  WriteThrottleConstants();
  WriteF32(0x40DEC0, 2.0f);
  WriteF32(kParams + 104, 0.25f);
  WriteF32(kParams + 108, 0.5f);
  WriteF32(kParams + 112, 2.0f);
  ASSERT_EQ(sce::GuestSine(1.57079637f), 1.0f);
  struct Case {
    const char* what;
    float s, lo, ref, upper, input, lift, pitch, k1;
    std::uint32_t flags;
    float speed, low = 0.0f;
  };
  const Case cases[] = {
      // Above the reference: drag (3 - 2) / (4 - 2) x 0.25; thrust 0.25.
      {"drag and thrust", 3.0f, 1.0f, 2.0f, 4.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0x0, 3.125f, 0.0f},
      // Low-throttle level 0.5, lowered to 0.4375 by the throttle step: both
      // terms x 1.4375.
      {"low throttle", 3.0f, 1.0f, 2.0f, 4.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0x0, 3.1796875f, 0.5f},
      // Below it: pulled up by (2 - 1) / 2 x 1.25; throttle back -0.5 x 1.25 x 0.5.
      {"pulled up, throttle back", 1.0f, 2.0f, 2.0f, 4.0f, -0.5f, 0.5f, 0.0f, 0.0f, 0x0, 1.3125f},
      {"on a wheel: not pulled up", 1.0f, 2.0f, 2.0f, 4.0f, -0.5f, 0.5f, 0.0f, 0.0f, 0x40000000, 0.6875f},
      // Climbing straight up: 3 - 0.0625 x 1 x 5 x 2 x 2.
      {"climb", 3.0f, 2.0f, 4.0f, 4.0f, 0.0f, 1.0f, 1.57079637f, 0.0625f, 0x40000000, 1.75f},
      {"no negative speed", 3.0f, 2.0f, 4.0f, 4.0f, 0.0f, 1.0f, 1.57079637f, 1.0f, 0x40000000, 0.0f},
      // Equal bounds: the quotients are the largest float, no NaN; 0 / 0 at
      // the upper bound takes the speed to the floor, a zero band divisor
      // below the reference is held to 1.
      {"upper = reference", 2.0f, 1.0f, 2.0f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0x0, 0.0f},
      {"zero band", 1.0f, 4.0f, 2.0f, 4.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0x0, 2.25f},
  };
  for (const Case& c : cases) {
    WriteF32(kAir + 304, c.s);
    WriteF32(kAir + 296, c.lo);
    WriteF32(kAir + 300, c.ref);
    WriteF32(kAir + 292, c.upper);
    WriteF32(kAir + 276, c.input);
    WriteF32(kAir + 732, c.lift);
    WriteF32(kUnit + 16, c.pitch);
    WriteF32(0x40DEBC, c.k1);
    WriteU32(kAir + 392, c.flags);
    WriteF32(kAir + 576, 1.0f);  // the throttle stays above the low-throttle range
    WriteF32(kAir + 588, c.low);
    UpdateForwardSpeed(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 304), c.speed) << c.what;
  }
}

// ---------------------------------------------------------------------------
// RunFlightModel

// The flight of unit 0 under synthetic constants: a speed envelope with the
// upper bound 8.5 everywhere, the lower bound 0.25 + 0.25 y / -4096 and the
// reference 0.5 above altitude -4096; pitch follower gain 1; angle-of-attack
// re-alignment 1; no turning, sinking or drag from the climb.
class FlightTest : public test::FlightModelFixture {
 protected:
  void SetUp() override {
    FlightModelFixture::SetUp();
    WriteThrottleConstants();
    FreeVibrationSlots();
    for (std::uint32_t k : {0x40DEC4u, 0x40DEC8u, 0x40DECCu, 0x40DED0u, 0x40DF08u, 0x40DF0Cu, 0x40DF00u, 0x40DF04u}) {
      WriteF32(k, 1.0f);
    }
    WriteF32(0x40DEBC, 0.0f);
    WriteF32(0x40DEC0, 1.0f);
    WriteF32(0x40DEFC, 3.14159274f);
    WriteF32(0x40DF10, 6.28318548f);
    WriteF32(0x40DF14, 1.0f);
    WriteF32(0x40DF18, 2.0f);
    WriteF32(0x40DF1C, 3.0f);
    WriteF32(0x40DF20, 0.5f);
    WriteF32(0x40DF24, 5.0f);
    WriteF32(0x40DF28, 1.0f);
    WriteF32(0x40DF2C, 2.0f);
    for (std::uint32_t k = 0x40DF30; k <= 0x40DF3C; k += 4) WriteF32(k, 1.0f);
    WriteF32(0x40DF40, 0.5f);
    // Ground roll.
    WriteF32(0x40DFC0, 0.5f);
    WriteF32(0x40DFC4, 0.5f);
    WriteF32(0x40DFDC, 0.125f);
    WriteF32(0x40DFE0, 1.0f);
    WriteF32(0x40DFE4, 1.0f);
    WriteF32(0x40DF5C, 1.0f);  // the ground roll's reference speed
    // Envelope.
    WriteF32(kParams + 68, -8192.0f);
    WriteF32(kParams + 72, -16384.0f);
    for (std::uint32_t o : {76u, 80u, 84u}) WriteF32(kParams + o, 8.5f);
    WriteF32(kParams + 88, 0.25f);
    WriteF32(kParams + 92, 0.5f);
    WriteF32(kParams + 96, -4096.0f);
    WriteF32(kParams + 100, 0.5f);
    WriteF32(kParams + 104, 0.0625f);
    WriteF32(kParams + 108, 0.125f);
    WriteF32(kParams + 112, 0.5f);
    WriteF32(kParams + 116, 0.5f);
    WriteF32(kParams + 120, 0.0625f);
    WriteF32(kParams + 124, 1.0f);
    WriteF32(kParams + 128, 1.0f);
    WriteF32(kParams + 136, 1.0f);
    WriteF32(kParams + 140, 0.25f);
    WriteF32(kParams + 144, 1.0f);
    for (std::uint32_t o : {148u, 168u, 180u, 188u}) WriteF32(kParams + o, 1.0f);
    WriteF32(kParams + 164, 0.5f);
    WriteF32(kParams + 172, 1.0f);  // the roll rate stops as soon as the stick is centred
    WriteU32(kUnit + 76, 0x1000000);
  }
  static void Move() {
    for (std::uint32_t k = 0; k < 12; k += 4) WriteF32(kUnit + k, ReadF32(kUnit + k) + ReadF32(kUnit + 32 + k));
  }
  static bool AllFinite() {
    for (std::uint32_t o = 0; o < 48; o += 4) {
      if (!std::isfinite(ReadF32(kUnit + o))) return false;
    }
    for (std::uint32_t o : {0u, 4u, 8u, 292u, 296u, 300u, 304u, 308u, 312u, 316u, 320u, 324u, 732u, 736u, 740u,
                            744u, 748u}) {
      if (!std::isfinite(ReadF32(kAir + o))) return false;
    }
    return true;
  }
};

TEST_F(FlightTest, RunwayRollAfterburnerLiftOffAndClimb) {
  // Full throttle and the stick pulled back, through the controls.
  SetMissionFlags(0x1);
  WriteU8(kPad + 16 + 6, 255);
  WriteU8(kPad + 16 + 0, 255);
  for (int frame = 1; frame <= 20; ++frame) {
    ReadPlayerControls(0);
    UpdateGroundRoll(0);
    Move();
    // The throttle reaches the afterburner range in frame 7.
    const std::uint32_t burner_flags = ReadU32(kAir + 392) & 0x700000;
    if (frame < 7) EXPECT_EQ(burner_flags, 0u) << frame;
    if (frame == 7) EXPECT_EQ(burner_flags, 0x300000u);
    if (frame > 7) EXPECT_EQ(burner_flags, 0x100000u) << frame;
    EXPECT_EQ(ReadF32(kAir + 580), frame < 7 ? 0.0f : std::min(1.0f, 0.25f * (frame - 6))) << frame;
    EXPECT_EQ(ReadF32(kAir + 304), 0.0625f * frame) << frame;
  }
  // Past the reference speed 1.0 (frame 17 on) the wheels lighten: the
  // vertical speed -0.125, -0.1875, -0.21875, -0.234375.
  EXPECT_EQ(ReadF32(kUnit + 36), -0.234375f);
  EXPECT_EQ(ReadF32(kUnit + 4), -0.765625f);
  EXPECT_EQ(ReadF32(kUnit + 8), 13.125f);
  EXPECT_EQ(ReadF32(kAir + 588), 0.0f);

  // Off the ground: the first airborne frame (the forward speed is taken
  // from the body velocity, whatever was left there).
  WriteU8(kPad + 16 + 3, 255);  // and the stick to the right for this frame
  ReadPlayerControls(0);
  WriteU8(kPad + 16 + 3, 0);
  WriteF32(kAir + 304, 7.0f);
  // A sink speed of 0.25 added last frame comes off the velocity first.
  WriteF32(kAir + 308, 0.25f);
  WriteF32(kUnit + 36, -0.234375f + 0.25f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 8), 0.5f);  // 1 x 1 x 0.5
  EXPECT_NEAR(ReadF32(kUnit + 24), 0.5f, 1e-6f);
  EXPECT_EQ(ReadF32(kAir + 744), -0.1875f);  // -0.234375 / 1.25
  EXPECT_EQ(ReadF32(kAir + 740), 1.0f);
  // Drag (1.25 - 0.5) / 8 x 0.0625, thrust 0.0625.
  EXPECT_EQ(ReadF32(kAir + 304), 1.306640625f);
  // Pitch: (1 + 0.1875) ... f = 0.8125 x 0.0625, plus 0.25 x -0.1875: the follower
  // 0.00390625, the rate 0.00390625 + 0.046875.
  EXPECT_EQ(ReadF32(kAir + 312), 0.00390625f);
  EXPECT_EQ(ReadF32(kAir + 0), 0.05078125f);
  EXPECT_NEAR(ReadF32(kUnit + 16), 0.05078125f, 1e-6f);
  // The velocity turned towards the nose by the angle of attack.
  const double vy = -0.234375 * std::cos(0.1875) + 1.306640625 * std::sin(0.1875);
  const double vz = -0.234375 * std::sin(-0.1875) + 1.306640625 * std::cos(0.1875);
  EXPECT_NEAR(ReadF32(kUnit + 36), vy, 1e-5);
  EXPECT_NEAR(ReadF32(kUnit + 40), vz, 1e-5);
  EXPECT_EQ(ReadF32(kAir + 308), 0.0f);
  EXPECT_EQ(ReadU32(kAir + 392) & 0x100000, 0x100000u);
  Move();

  // The nose comes up and the aircraft climbs.
  float last_y = ReadF32(kUnit + 4);
  for (int frame = 0; frame < 30; ++frame) {
    ReadPlayerControls(0);
    RunFlightModel(0);
    Move();
    ASSERT_TRUE(AllFinite()) << frame;
  }
  EXPECT_LT(ReadF32(kUnit + 36), 0.0f);
  EXPECT_LT(ReadF32(kUnit + 4), last_y - 1.0f);
  EXPECT_GT(ReadF32(kUnit + 16), 0.5f);
}

TEST_F(FlightTest, ZeroForwardSpeedGivesZeroRatiosAndStaysFinite) {
  WriteVector(kUnit + 0, 0.0f, -1000.0f, 0.0f, 1.0f);
  WriteVector(kUnit + 32, 1.0f, 0.5f, 0.0f, 0.0f);
  WriteF32(kAir + 744, 0.5f);
  WriteF32(kAir + 748, 0.5f);
  WriteF32(kAir + 284, 1.0f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 744), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 748), 0.0f);
  EXPECT_TRUE(AllFinite());
  EXPECT_EQ(test::CountLogLinesEver("body forward speed exactly 0"), 1);
  EXPECT_EQ(test::CountLogLinesEver("WARN  aircraft   flight model: body forward speed exactly 0"), 1);
  for (int frame = 0; frame < 5; ++frame) {
    WriteVector(kUnit + 32, 1.0f, 0.5f, 0.0f, 0.0f);
    RunFlightModel(0);
    ASSERT_TRUE(AllFinite()) << frame;
  }
  EXPECT_EQ(test::CountLogLinesEver("body forward speed exactly 0"), 1);
}

TEST_F(FlightTest, EqualEnvelopeBoundsStayFinite) {
  // Every bound 2 and the aircraft at altitude C at the reference speed:
  // the lift, control and speed quotients are all 0 / 0.
  for (std::uint32_t o : {76u, 80u, 84u, 88u, 92u, 100u}) WriteF32(kParams + o, 2.0f);
  WriteF32(kParams + 72, -8192.0f);  // A = B
  WriteF32(kParams + 112, 0.0f);
  WriteF32(kParams + 116, 0.0f);
  WriteVector(kUnit + 0, 0.0f, -4096.0f, 0.0f, 1.0f);
  WriteVector(kUnit + 32, 0.0f, 0.0f, 2.0f, 0.0f);
  WriteF32(kAir + 276, 1.0f);
  WriteF32(kAir + 284, 1.0f);
  for (int frame = 0; frame < 5; ++frame) {
    RunFlightModel(0);
    ASSERT_TRUE(AllFinite()) << frame;
    Move();
  }
}

TEST_F(FlightTest, SpecialParametersZeroTheRatiosBelowUnitSpeed) {
  SetMissionFlags(0x10000000);
  for (std::uint32_t k = 0x40DF44; k <= 0x40DF64; k += 4) WriteF32(k, 1.0f);
  WriteF32(0x40DF44, 3.0f);  // the copy's upper bound, where the player's is 8.5,
  WriteF32(0x40DF54, 2.0f);  // between the copy's altitudes A 1 and B 2
  WriteVector(kUnit + 32, 0.0f, 0.25f, 0.5f, 0.0f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 744), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 292), 3.0f);
  // At speed 1 exactly the ratio is the quotient again.
  WriteVector(kUnit + 32, 0.0f, 0.5f, 1.0f, 0.0f);
  WriteVector(kUnit + 16, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteF32(kAir + 308, 0.0f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 744), 0.5f);
  WriteVector(kUnit + 32, 0.0f, 0.5f, 2.0f, 0.0f);
  WriteVector(kUnit + 16, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteF32(kAir + 308, 0.0f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 744), 0.25f);
}

// Control mode 1 and the levelling of both modes: constant rates (the pitch
// follower 0.25 with no input, the yaw rate 0.125, the roll rate 0.0625 with
// no roll gain), no velocity.
class AttitudeTest : public FlightTest {
 protected:
  void SetUp() override {
    FlightTest::SetUp();
    WriteF32(0x40DED4, 1.0f);
    WriteF32(0x40DEE0, 2.0f);
    WriteF32(0x40DEE4, 1.0f);
    WriteF32(0x40DEE8, -1.0f);
    WriteF32(0x40DEEC, 4.0f);
    WriteF32(0x40DEF0, 0.5f);
    WriteF32(0x40DEF4, 1.0f);
    WriteF32(0x40DEF8, 1.0f);
    WriteF32(kParams + 164, 0.0f);
    WriteF32(kParams + 172, 0.0f);
    WriteF32(0x40DF68, 1.0f);   // bank beyond -1..1: the frame takes 3.1415927 as its bank
    WriteF32(0x40DF6C, -1.0f);
    WriteF32(0x40DF70, 3.14159274f);
    WriteF32(0x40DF74, 2.0f);   // levelling divisors of mode 1
    WriteF32(0x40DF78, 4.0f);
    WriteF32(0x40DF7C, 1.5f);   // upright within -1.5..1.5
    WriteF32(0x40DF80, -1.5f);
    WriteF32(0x40DF84, 1.5f);   // over the top beyond -1.5..1.5
    WriteF32(0x40DF88, -1.5f);
    WriteF32(0x40DF8C, 3.0f);
    for (std::uint32_t k : {0x40DF90u, 0x40DFA0u}) {  // wraps at 3 by 6
      WriteF32(k, 3.0f);
      WriteF32(k + 4, 6.0f);
      WriteF32(k + 8, -3.0f);
      WriteF32(k + 12, 6.0f);
    }
    WriteF32(0x40DFB0, 2.0f);   // levelling of mode 0
    WriteF32(0x40DFB4, 4.0f);
    WriteF32(0x410660, -0.5f);
    WriteF32(0x40DFB8, 1.0f);
    WriteF32(0x40DFBC, -1.0f);
    WriteVector(kUnit + 0, 0.0f, -1000.0f, 0.0f, 1.0f);
  }
  static void Attitude(float pitch, float heading, float bank) {
    WriteVector(kUnit + 16, pitch, heading, bank, 0.0f);
    WriteVector(kUnit + 32, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kAir + 0, 0.0f, 0.125f, 0.0625f, 0.0f);
    WriteF32(kAir + 312, 0.25f);
    WriteF32(kAir + 308, 0.0f);
  }
};

TEST_F(AttitudeTest, ModeOneIntegratesTheRatesTurnsOverTheTopAndWraps) {
  WriteU16(kPad + 14, 0x1);
  struct Case {
    const char* what;
    float pitch, heading, bank;
    float want_pitch, want_heading, want_bank;
  };
  const Case cases[] = {
      {"upright", 0.5f, 1.0f, 0.5f, 0.75f, 1.125f, 0.5625f},
      {"upright at the bound", 0.5f, 1.0f, 1.5f, 0.75f, 1.125f, 1.5625f},
      {"upright at the lower bound", 0.5f, 1.0f, -1.5f, 0.75f, 1.125f, -1.4375f},
      {"at the top", 1.25f, 1.0f, 0.5f, 1.5f, 1.125f, 0.5625f},
      {"at the bottom", -1.75f, 1.0f, 0.5f, -1.5f, 1.125f, 0.5625f},
      // -2 + 0.25 = -1.75: bank 0.5625 - 3, pitch 3 + 1.75, heading 1.125 + 3 - 6.
      {"under the bottom", -2.0f, 1.0f, 0.5f, 4.75f, -1.875f, -2.4375f},
      {"inverted", 0.5f, 1.0f, 2.0f, 0.25f, 0.875f, 2.0625f},
      {"inverted below", 0.5f, 1.0f, -2.0f, 0.25f, 0.875f, -1.9375f},
      // 1.375 + 0.25 = 1.625: bank 0.5625 - 3, pitch 3 - 1.625, heading 1.125 + 3 - 6.
      {"over the top", 1.375f, 1.0f, 0.5f, 1.375f, -1.875f, -2.4375f},
      {"heading wraps up", 0.0f, -3.25f, 0.0f, 0.25f, 2.875f, 0.0625f},
      {"heading at the wrap", 0.0f, -3.125f, 0.0f, 0.25f, -3.0f, 0.0625f},
      {"heading within", 0.0f, -2.0f, 0.0f, 0.25f, -1.875f, 0.0625f},
      {"bank wraps down", 0.0f, 0.0f, 2.96875f, -0.25f, -0.125f, -2.96875f},
      {"bank at the wrap", 0.0f, 0.0f, 2.9375f, -0.25f, -0.125f, 3.0f},
  };
  for (const Case& c : cases) {
    Attitude(c.pitch, c.heading, c.bank);
    WriteF32(kAir + 280, 0.5f);  // no levelling: the roll input stays
    RunFlightModel(0);
    EXPECT_EQ(ReadF32(kAir + 280), 0.5f) << c.what;
    EXPECT_EQ(ReadF32(kUnit + 16), c.want_pitch) << c.what;
    EXPECT_EQ(ReadF32(kUnit + 20), c.want_heading) << c.what;
    EXPECT_EQ(ReadF32(kUnit + 24), c.want_bank) << c.what;
  }
}

TEST_F(AttitudeTest, ModeOneTakesAFixedBankForTheBodyFrame) {
  WriteU16(kPad + 14, 0x1);
  // Bank 0.5 is taken as 0: the body frame is the world's.
  Attitude(0.0f, 0.0f, 0.5f);
  WriteVector(kUnit + 32, 0.0f, 0.5f, 2.0f, 0.0f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 744), 0.25f);
  // Bank 2 is taken as the constant (pi here): the frame is upside down.
  Attitude(0.0f, 0.0f, 2.0f);
  WriteVector(kUnit + 32, 0.0f, 0.5f, 2.0f, 0.0f);
  RunFlightModel(0);
  EXPECT_NEAR(ReadF32(kAir + 744), -0.25f, 1e-5f);
  // The bounds belong to the range: banks 1 and -1 are taken as 0; -2 as the constant.
  for (const float bank : {1.0f, -1.0f, -2.0f}) {
    Attitude(0.0f, 0.0f, bank);
    WriteVector(kUnit + 32, 0.0f, 0.5f, 2.0f, 0.0f);
    RunFlightModel(0);
    EXPECT_NEAR(ReadF32(kAir + 744), bank < -1.0f ? -0.25f : 0.25f, 1e-5f) << bank;
    if (bank >= -1.0f) EXPECT_EQ(ReadF32(kAir + 744), 0.25f) << bank;
  }
  // The heading turns the body frame: flying along a quarter-turn heading.
  Attitude(0.0f, 1.57079637f, 0.5f);
  WriteVector(kUnit + 32, 2.0f, 0.5f, 0.0f, 0.0f);
  RunFlightModel(0);
  EXPECT_NEAR(ReadF32(kAir + 744), 0.25f, 1e-5f);
  // Mode 0 takes the bank as it is; no levelling, so the inputs stay.
  WriteU16(kPad + 14, 0x0);
  Attitude(0.0f, 0.0f, 0.5f);
  WriteVector(kUnit + 32, 0.0f, 0.5f, 2.0f, 0.0f);
  WriteF32(kAir + 280, 0.5f);
  WriteF32(kAir + 284, 0.25f);
  RunFlightModel(0);
  EXPECT_EQ(ReadF32(kAir + 280), 0.5f);
  EXPECT_EQ(ReadF32(kAir + 284), 0.25f);
  EXPECT_NEAR(ReadF32(kAir + 744), 0.5f * std::cos(0.5f) / 2.0f, 1e-5f);
}

TEST_F(AttitudeTest, LevellingSetsTheStickInputsFromTheAttitude) {
  WriteU8(kAir + 389, 0x10);
  struct Case {
    std::uint16_t mode;
    float pitch, bank;
    float roll_input, pitch_input;
  };
  const Case cases[] = {
      // Mode 1: the roll input 0, the pitch input -pitch / 2 or / 4, within -1..1.
      {1, 1.0f, 0.5f, 0.0f, -0.5f},
      {1, 4.0f, 0.5f, 0.0f, -1.0f},
      {1, -1.0f, 0.5f, 0.0f, 0.25f},
      {1, -8.0f, 0.5f, 0.0f, 1.0f},
      {1, 0.0f, 0.5f, 0.0f, 0.75f},  // level: the pitch input stays
      // Mode 0: the roll input from the bank; the pitch input only within -1..1 of bank.
      {0, 0.5f, 0.5f, -0.25f, -0.5f},
      {0, 0.5f, 4.0f, -1.0f, 0.75f},
      {0, -0.25f, -1.0f, 0.25f, 0.75f},
      {0, 0.0f, -0.25f, 0.0f, 0.0f},
      {0, -2.0f, -0.25f, 0.0f, 1.0f},
      {0, 2.0f, 0.25f, -0.125f, -1.0f},
      {0, 0.5f, -8.0f, 1.0f, 0.75f},
      {0, 0.5f, -0.5f, 0.0f, -0.5f},    // at the roll threshold: not beyond it
      {0, 0.5f, 1.0f, -0.5f, 0.75f},    // at the pitch band's bound
  };
  for (const Case& c : cases) {
    WriteU16(kPad + 14, c.mode);
    Attitude(c.pitch, 0.0f, c.bank);
    WriteF32(kAir + 280, 0.5f);
    WriteF32(kAir + 284, 0.75f);
    RunFlightModel(0);
    EXPECT_EQ(ReadF32(kAir + 280), c.roll_input) << c.mode << " " << c.pitch << " " << c.bank;
    EXPECT_EQ(ReadF32(kAir + 284), c.pitch_input) << c.mode << " " << c.pitch << " " << c.bank;
  }
}

}  // namespace
}  // namespace tavo::game
