#include "aircraft/player/flight_model_terms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "aircraft/player/flight_model.h"
#include "call_recorder.h"
#include "flight_model_fixture.h"
#include "guest_math.h"

namespace tavo::game {
namespace {

using test::CallRecorder;

class FlightModelTermsTest : public test::FlightModelFixture {};

// ---------------------------------------------------------------------------
// FollowRate

TEST_F(FlightModelTermsTest, FollowRateAcceleratesBleedsAndPullsBack) {
  struct Case {
    float rate, target, divisor, damping, up, down, expected;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 3.0f, 0.25f, 5.0f, 7.0f, 0.75f},    // a zero target only damps
      {3.0f, 2.0f, 1.0f, 0.5f, 1.0f, 1.0f, 2.5f},      // overshoot pulled back
      {0.5f, 1.0f, 2.0f, 0.0f, 2.0f, 8.0f, 1.0f},      // 1 / 2 / 2 x up-gain 2
      {-2.0f, 2.0f, 1.0f, 0.5f, 0.5f, 8.0f, -0.5f},    // +1 step to -1, then bled by half
      {-0.5f, 2.0f, 1.0f, 0.25f, 2.0f, 8.0f, 3.125f},  // 3.5, pulled back by (3.5 - 2) x 0.25
      {0.5f, -1.0f, 2.0f, 0.5f, 8.0f, 2.0f, 0.0f},     // down-gain: 0.5 - 0.5 = 0
      {1.0f, -1.0f, 2.0f, 0.5f, 8.0f, 1.0f, 0.375f},   // 0.75, bled by half
      {-3.0f, -1.0f, 1.0f, 0.5f, 8.0f, 8.0f, -2.0f},   // undershoot pulled back
      {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},      // at the target: no step
      {-1.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    WriteF32(0x540000, c.rate);
    const float r = FollowRate(0x540000, c.target, c.divisor, c.damping, Bits(c.up), Bits(c.down));
    EXPECT_EQ(Bits(r), Bits(c.expected)) << c.rate << " -> " << c.target;
    EXPECT_EQ(ReadU32(0x540000), Bits(c.expected));
  }
}

TEST_F(FlightModelTermsTest, FollowRateAddsUnderTheFpuRules) {
  // The step (1.5 x 2^-24 and a little) vanishes in the FPU add; plain and VU
  // adds would move the rate by one unit in the last place.
  const float step = Sliver(1.5f);
  WriteF32(0x540000, 1.5f);
  EXPECT_EQ(FollowRate(0x540000, 2.0f, 1.0f, 0.0f, Bits(step / 2.0f), Bits(1.0f)), 1.5f);
  EXPECT_NE(1.5f + step, 1.5f);
}

// ---------------------------------------------------------------------------
// UpdateThrottle

class ThrottleTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteThrottleConstants();
  }
};

TEST_F(ThrottleTest, StepsTheThrottleAndDrivesTheAfterburnerAndLowThrottleLevels) {
  struct Case {
    std::uint16_t step;
    float command, throttle;
    std::uint32_t flags;
    float burner, low;
    float want_throttle;
    std::uint32_t want_flags;
    float want_burner, want_low;
  };
  const Case cases[] = {
      // Into the afterburner range (0.875 exactly counts): switched on this frame.
      {11, 1.0f, 0.75f, 0x1, 0.0f, 0.5f, 0.875f, 0x300001, 0.25f, 0.4375f},
      // Still on: the switched-on bit goes.
      {11, 1.0f, 0.875f, 0x300001, 0.25f, 0.0f, 1.0f, 0x100001, 0.5f, 0.0f},
      // Out of it: switched off this frame; the level falls, clamped at 0.
      {11, 0.0f, 1.0f, 0x100000, 0.25f, 0.0f, 0.75f, 0x400000, 0.0f, 0.0f},
      // A command equal to the throttle: no step, the levels still move.
      {11, 0.5f, 0.5f, 0x400000, 0.0f, 0.9375f, 0.5f, 0x0, 0.0f, 0.875f},
      // At the low-throttle bound exactly: the level rises, clamped at 1.
      {11, 0.25f, 0.25f, 0x0, 0.0f, 0.9375f, 0.25f, 0x0, 0.0f, 1.0f},
      // Below 0 the throttle stops at 0.
      {11, -1.0f, 0.125f, 0x0, 0.0f, 0.25f, 0.0f, 0x0, 0.0f, 0.375f},
      // Above 1 it stops at 1; the level at 1 does not rise.
      {11, 2.0f, 0.9375f, 0x100000, 1.0f, 0.0f, 1.0f, 0x100000, 1.0f, 0.0f},
      // Scene steps 20 to 22: the afterburner level is 0, its flags untouched.
      {20, 1.0f, 0.875f, 0x0, 0.5f, 0.0f, 1.0f, 0x0, 0.0f, 0.0f},
      {21, 0.0f, 0.875f, 0x100000, 0.5f, 0.0f, 0.625f, 0x100000, 0.0f, 0.0f},
      {22, 1.0f, 0.875f, 0x0, 0.5f, 0.0f, 1.0f, 0x0, 0.0f, 0.0f},
      {23, 1.0f, 0.875f, 0x0, 0.5f, 0.0f, 1.0f, 0x300000, 0.75f, 0.0f},
  };
  for (const Case& c : cases) {
    SetStep(c.step);
    WriteF32(kAir + 576, c.throttle);
    WriteU32(kAir + 392, c.flags);
    WriteF32(kAir + 580, c.burner);
    WriteF32(kAir + 588, c.low);
    UpdateThrottle(c.command, kAir);
    EXPECT_EQ(ReadF32(kAir + 576), c.want_throttle) << c.command << " from " << c.throttle;
    EXPECT_EQ(ReadU32(kAir + 392), c.want_flags) << c.command << " from " << c.throttle;
    EXPECT_EQ(ReadF32(kAir + 580), c.want_burner) << c.command << " from " << c.throttle;
    EXPECT_EQ(ReadF32(kAir + 588), c.want_low) << c.command << " from " << c.throttle;
  }
}

TEST_F(ThrottleTest, StepsUnderTheFpuRules) {
  WriteF32(0x40DE9C, Sliver(0.75f));
  WriteF32(kAir + 576, 0.75f);
  UpdateThrottle(1.0f, kAir);
  EXPECT_EQ(ReadF32(kAir + 576), 0.75f);  // plain: 0.75 + one unit in the last place
}

// ---------------------------------------------------------------------------
// UpdateSpeedEnvelope, UpdateLiftFactors

class EnvelopeTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteF32(kParams + 68, -8192.0f);   // altitude A
    WriteF32(kParams + 72, -16384.0f);  // altitude B
    WriteF32(kParams + 76, 8.0f);       // upper bound at A
    WriteF32(kParams + 80, 4.0f);       // both bounds at B
    WriteF32(kParams + 84, 12.0f);      // upper bound at 0
    WriteF32(kParams + 88, 1.0f);       // lower bound at 0
    WriteF32(kParams + 92, 2.0f);       // reference at 0
    WriteF32(kParams + 96, -4096.0f);   // altitude C
    WriteF32(kParams + 100, 3.0f);      // lower bound and reference at C
  }
};

TEST_F(EnvelopeTest, InterpolatesTheBoundsBetweenTheAltitudes) {
  struct Case {
    float y, upper, lower, reference;
  };
  const Case cases[] = {
      {-10240.0f, 7.0f, 3.5f, 3.0f},   // above A (8 - 4 x 1/4), between B and C
      {-2048.0f, 11.0f, 2.0f, 2.5f},   // below A and C: towards the values at 0
      {-4096.0f, 10.0f, 3.0f, 3.0f},   // at C exactly: the upper-side formulas
  };
  for (const Case& c : cases) {
    WriteF32(kUnit + 4, c.y);
    UpdateSpeedEnvelope(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 292), c.upper) << c.y;
    EXPECT_EQ(ReadF32(kAir + 296), c.lower) << c.y;
    EXPECT_EQ(ReadF32(kAir + 300), c.reference) << c.y;
  }
}

TEST_F(EnvelopeTest, EqualAltitudesGiveTheLargestFloatNotInfinity) {
  WriteF32(kParams + 72, -8192.0f);  // B = A
  WriteF32(kUnit + 4, -10240.0f);
  UpdateSpeedEnvelope(kUnit, kAir, kParams);
  EXPECT_EQ(ReadU32(kAir + 292), 0x7F7FFFFFu);  // 8 + (-4 x -2048) / 0
}

class LiftTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteF32(kParams + 112, 2.0f);  // lift band widths
    WriteF32(kParams + 116, 2.0f);
    WriteF32(kParams + 176, 0.5f);  // height factor gain
  }
  static void Speeds(float s, float lo, float ref) {
    WriteF32(kAir + 304, s);
    WriteF32(kAir + 296, lo);
    WriteF32(kAir + 300, ref);
  }
};

TEST_F(LiftTest, FactorsFromTheSpeedAndTheHeightAboveGround) {
  struct Case {
    float s, lo, ref, y;
    std::uint32_t flags;
    float lift, lift_speed, control;
    std::uint32_t want_flags;
  };
  const Case cases[] = {
      // (3 - 0) / 2 -> 1; (3 - 2) / 2; (4 - 3) / 2, high above ground:
      // (0.5 x 0.5 + 1) x 0.5.
      {3.0f, 2.0f, 4.0f, -4096.0f, 0x0, 1.0f, 0.5f, 0.625f, 0x1000000},
      // 512 above the ground: height factor 0.75 raises the control factor.
      {3.0f, 2.0f, 4.0f, -512.0f, 0x0, 1.0f, 0.5f, 0.6875f, 0x1000000},
      // Full lift: the flag goes; above the reference the control factor is
      // 0, then 1 x (0 x 0.5 + 1).
      {6.0f, 2.0f, 4.0f, -4096.0f, 0x1000001, 1.0f, 1.0f, 1.0f, 0x1},
      // On the ground the height factor is 1: (1 x 0.5 + 1) x 1.
      {6.0f, 2.0f, 4.0f, 0.0f, 0x0, 1.0f, 1.0f, 1.5f, 0x0},
      // Below the band: 0 and (1 - 2) / 2 -> 0.
      {1.0f, 2.0f, 4.0f, -4096.0f, 0x0, 0.5f, 0.0f, 0.0f, 0x1000000},
  };
  for (const Case& c : cases) {
    Speeds(c.s, c.lo, c.ref);
    WriteF32(kUnit + 4, c.y);
    WriteU32(kAir + 392, c.flags);
    UpdateLiftFactors(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 732), c.lift) << c.s << " at " << c.y;
    EXPECT_EQ(ReadF32(kAir + 736), c.lift_speed) << c.s << " at " << c.y;
    EXPECT_EQ(ReadF32(kAir + 740), c.control) << c.s << " at " << c.y;
    EXPECT_EQ(ReadU32(kAir + 392), c.want_flags) << c.s << " at " << c.y;
  }
}

TEST_F(LiftTest, EitherFactorBelowOneSetsTheFlag) {
  // A negative second band (data): the first factor 0, the second 1.
  WriteF32(kParams + 116, -2.0f);
  Speeds(0.0f, 4.0f, 8.0f);
  WriteF32(kUnit + 4, -4096.0f);
  UpdateLiftFactors(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 732), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 736), 1.0f);
  EXPECT_EQ(ReadU32(kAir + 392) & 0x1000000u, 0x1000000u);
}

TEST_F(LiftTest, EqualBoundsGiveNoNaN) {
  // Speed, lower bound and reference all 3 (the altitude where the lower
  // bound meets the reference): 0 / 0 is the largest float, clamped to 1.
  WriteF32(kParams + 116, 0.0f);  // and a zero band: 0 / 0 again
  Speeds(3.0f, 3.0f, 3.0f);
  WriteF32(kUnit + 4, -4096.0f);
  UpdateLiftFactors(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 736), 1.0f);
  EXPECT_EQ(ReadF32(kAir + 740), 1.5f);  // (1 x 0.5 + 1) x 1
}

// ---------------------------------------------------------------------------
// UpdateBankSteering, UpdateRudderYaw

class SteeringTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteF32(0x40DED4, 1.0f);
    WriteF32(0x40DED8, 1.0f);  // rate +4 gains
    WriteF32(0x40DEDC, 4.0f);
    WriteF32(0x40DEE0, 2.0f);   // bank scale, also the wrap step
    WriteF32(0x40DEE4, 1.0f);   // bank range
    WriteF32(0x40DEE8, -1.0f);
    WriteF32(0x40DEEC, 4.0f);   // wrap
    WriteF32(0x40DEF0, 0.5f);   // error divisor
    WriteF32(0x40DEF4, 1.0f);   // roll-rate gains
    WriteF32(0x40DEF8, 0.5f);
    WriteF32(kParams + 120, 2.0f);
    WriteF32(kParams + 128, 1.0f);
    WriteF32(kParams + 132, 0.0f);
    WriteF32(kParams + 164, 2.0f);
    WriteF32(kParams + 168, 1.0f);
    WriteF32(kParams + 172, 0.0f);
    WriteF32(kAir + 740, 1.0f);
  }
};

TEST_F(SteeringTest, BankSteeringFollowsTheBankError) {
  struct Case {
    float bank, roll, pitch_input, rate_y, rate_z;
  };
  const Case cases[] = {
      // Within the range: error 0.25 - 0.5; roll target -0.25 / 0.5 x 2.
      {0.5f, 0.5f, 0.0f, 1.0f, -0.5f},
      // Beyond it with the sticks moved: -0.25 - 1.5 + 2 = 0.25.
      {1.5f, 0.5f, 0.0f, 1.0f, 1.0f},
      // Below it: -0.25 + 1.5 + 2 = 3.25, above 2: -0.75; target -3.
      {-1.5f, 0.5f, 0.0f, 1.0f, -1.5f},
      // Beyond it with the sticks summing below 0.1: no wrap correction, and
      // the target (-1.5019531 / 0.5 x 2) is not clamped below.
      {1.5f, 0.00390625f, 0.0f, 0.0078125f, -3.00390625f},
      // The sticks cancel: (0.5 - 0.5) x 10 truncates to 0.
      {1.5f, 0.5f, -0.5f, 1.0f, -3.5f},
      // The range bounds belong to it: -0.75 and 1.25.
      {1.0f, 0.5f, 0.0f, 1.0f, -1.5f},
      {-1.0f, 0.5f, 0.0f, 1.0f, 2.0f},
      // The wrapped error exactly 2 stays: target min(1, 4) x 2.
      {-1.5f, 3.0f, 0.0f, 6.0f, 2.0f},
      // Left stick: rate +4 by the negative gain 4.
      {0.5f, -0.5f, 0.0f, -4.0f, -1.5f},
  };
  for (const Case& c : cases) {
    WriteF32(kUnit + 24, c.bank);
    WriteF32(kAir + 280, c.roll);
    WriteF32(kAir + 284, c.pitch_input);
    WriteF32(kAir + 4, 0.0f);
    WriteF32(kAir + 8, 0.0f);
    UpdateBankSteering(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 4), c.rate_y) << c.bank << " " << c.roll;
    EXPECT_EQ(ReadF32(kAir + 8), c.rate_z) << c.bank << " " << c.roll;
  }
}

TEST_F(SteeringTest, BankSteeringDampsBothRates) {
  WriteF32(kParams + 132, 0.5f);
  WriteF32(kParams + 172, 0.5f);
  WriteF32(kUnit + 24, 0.5f);
  WriteF32(kAir + 280, 0.5f);
  WriteF32(kAir + 4, 3.0f);
  WriteF32(kAir + 8, 3.0f);
  UpdateBankSteering(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 4), 2.0f);   // pulled back from 3 toward 1 by half
  EXPECT_EQ(ReadF32(kAir + 8), 1.25f);  // 3 - 0.5, then bled by half
}

TEST_F(SteeringTest, BankSteeringClampsTheRollTargetAboveAndScalesByThePitchCosine) {
  WriteF32(kUnit + 24, -0.5f);
  WriteF32(kAir + 280, 1.0f);  // error (0.5 + 0.5) / 0.5 = 2, clamped to 1
  WriteF32(kParams + 164, 4.0f);
  UpdateBankSteering(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 8), 4.0f);
  // Pitched by pi / 3: cos is 0.5 (within rounding), target 2.
  WriteF32(kAir + 8, 0.0f);
  WriteF32(kUnit + 24, 0.0f);
  WriteF32(kUnit + 16, 1.0471976f);
  WriteF32(kAir + 280, 0.5f);  // error 0.25 / 0.5 = 0.5
  UpdateBankSteering(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 8), sce::GuestCosine(1.0471976f) * 0.5f * 4.0f);
}

TEST_F(SteeringTest, RudderYawFormsItsFactorInDoublePrecision) {
  // sin(pi x 1 x 0.5) is 1, so d = control factor = 1 and d x +144 = dp.
  WriteF32(0x40DEFC, 3.14159274f);
  ASSERT_EQ(sce::GuestSine(3.14159274f * 0.5f), 1.0f);
  WriteF32(0x40DF00, 1.0f);
  WriteF32(0x40DF04, 1.0f);
  const float h = 0x1.a93236p-3f, dp = 0x1.3649f4p+0f;
  WriteF32(kAir + 288, 1.0f);
  WriteF32(kAir + 748, -h);
  WriteF32(kParams + 144, dp);
  WriteF32(kParams + 148, 1.0f);
  WriteF32(kParams + 152, 0.0f);
  WriteF32(kParams + 160, 0.0f);
  UpdateRudderYaw(0, kAir, kParams);
  // Double: 0x1.ebbc8p-1; single (1 - h) x dp: 0x1.ebbc7ep-1; FPU: 0x1.ebbc82p-1.
  EXPECT_EQ(ReadF32(kAir + 316), 0x1.ebbc8p-1f);
  EXPECT_EQ(ReadF32(kAir + 4), 0x1.ebbc8p-1f);
}

TEST_F(SteeringTest, RudderYawCouplesTheSideslip) {
  WriteF32(0x40DEFC, 3.14159274f);
  WriteF32(0x40DF00, 1.0f);   // positive gain
  WriteF32(0x40DF04, 0.5f);   // negative gain
  WriteF32(kParams + 144, 2.0f);
  WriteF32(kParams + 148, 1.0f);
  WriteF32(kParams + 152, 0.5f);
  WriteF32(kParams + 160, 4.0f);
  WriteF32(kAir + 748, 0.25f);
  // Right rudder: g = 0.75 x 2 = 1.5; l = 1.5 + 1 x 4 x 0.25 = 2.5; rate 2.5 - 1.
  WriteF32(kAir + 288, 1.0f);
  UpdateRudderYaw(0, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 316), 2.5f);
  EXPECT_EQ(ReadF32(kAir + 4), 1.5f);
  // Left rudder: g = -1.5; l = -1.5 - (-1 x 4 x 0.25) = -0.5; follower 2.5 - 0.25,
  // bled by half: 1.125; rate 1.125 - 1.
  WriteF32(kAir + 288, -1.0f);
  UpdateRudderYaw(0, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 316), 1.125f);
  EXPECT_EQ(ReadF32(kAir + 4), 0.125f);
  // Full sideslip: g = 0 counts as not below 0, l = 0 + 1 x 4 x 1.
  WriteF32(kAir + 288, 1.0f);
  WriteF32(kAir + 748, 1.0f);
  WriteF32(kAir + 316, 0.0f);
  UpdateRudderYaw(0, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 316), 4.0f);
  EXPECT_EQ(ReadF32(kAir + 4), 0.0f);
}

// ---------------------------------------------------------------------------
// UpdateTurnAndSink

class TurnTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteF32(0x40DF10, 6.28318548f);  // a bank of 0 or less turns once
    WriteF32(0x40DF14, 1.0f);
    WriteF32(0x40DF18, 2.0f);
    WriteF32(0x40DF1C, 3.0f);
    WriteF32(0x40DF20, 0.5f);
    WriteF32(0x40DF24, 5.0f);
    WriteF32(0x40DF28, 1.0f);  // (1 - pitch) / 2
    WriteF32(0x40DF2C, 2.0f);
    WriteF32(0x40DF30, 1.0f);
    WriteF32(0x40DF34, 1.0f);
    WriteF32(0x40DF38, 1.0f);
    WriteF32(0x40DF3C, 1.0f);
    WriteF32(0x40DF40, 0.5f);  // sink speed
    for (std::uint32_t o : {180u, 188u}) WriteF32(kParams + o, 1.0f);  // divisors
  }
};

TEST_F(TurnTest, SinkSpeedBelowTheReferenceOnly) {
  WriteU32(kAir + 392, 0x40000000);  // turn suspended: only the sink step
  WriteF32(kParams + 204, 1.0f);     // which would otherwise turn the velocity
  struct Case {
    float s, lo, ref, sink;
  };
  const Case cases[] = {
      {3.0f, 2.0f, 4.0f, 0.25f},  // (1 - 1/2) x 0.5
      {1.0f, 2.0f, 4.0f, 0.5f},   // below the lower bound: (1 - 0) x 0.5
      {4.0f, 2.0f, 4.0f, 0.0f},   // at the reference: none
      {1.0f, 3.0f, 3.0f, 0.5f},   // equal bounds: -2 / 0 -> largest negative -> 0
  };
  for (const Case& c : cases) {
    WriteF32(kAir + 304, c.s);
    WriteF32(kAir + 296, c.lo);
    WriteF32(kAir + 300, c.ref);
    WriteVector(kUnit + 32, 0.0f, 1.0f, 2.0f, 0.0f);
    UpdateTurnAndSink(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 308), c.sink) << c.s;
    EXPECT_EQ(ReadF32(kUnit + 36), 1.0f + c.sink) << c.s;
    EXPECT_EQ(ReadF32(kUnit + 32), 0.0f);
    EXPECT_EQ(ReadF32(kUnit + 40), 2.0f);
    EXPECT_EQ(ReadF32(kAir + 320), 0.0f);
  }
}

TEST_F(TurnTest, LevelFlightFollowsTheSinkRateAboutX) {
  // Level, heading 0, full lift: f = 1 - cos(2 pi) = 0 (within rounding),
  // m = max(1 - 1, f); the lift deficit drives +320 by (1 - 0.5) x 1 x 0.5.
  WriteF32(kAir + 732, 0.5f);
  WriteF32(kAir + 736, 1.0f);
  WriteF32(kParams + 204, 1.0f);
  WriteF32(kParams + 196, 0.0f);
  WriteF32(kAir + 300, 1.0f);  // reference below the speed: no sink speed
  WriteF32(kAir + 304, 2.0f);
  WriteF32(kParams + 200, 1.0f);
  // Heading a quarter turn, flying along it (world x).
  WriteF32(kUnit + 20, 1.57079637f);
  WriteVector(kUnit + 32, 4.0f, 0.0f, 0.0f, 0.0f);
  UpdateTurnAndSink(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 320), 0.25f);
  EXPECT_EQ(ReadF32(kAir + 324), sce::GuestSine(6.28318548f));  // bank 0 taken as 2 pi
  // The velocity turned by 0.25 about the aircraft's x axis: (4 cos 0.25,
  // -4 sin 0.25, 0) or its mirror.
  EXPECT_NEAR(std::fabs(ReadF32(kUnit + 36)), 4.0f * std::sin(0.25f), 2e-5f);
  EXPECT_NEAR(ReadF32(kUnit + 32), 4.0f * std::cos(0.25f), 2e-5f);
  EXPECT_NEAR(ReadF32(kUnit + 40), 0.0f, 2e-5f);
  EXPECT_EQ(ReadF32(kAir + 308), 0.0f);
}

TEST_F(TurnTest, SinkFollowerFromBankPitchAndLift) {
  // Bank 0.5: f = 1 - cos 0.5 with the lift factor full, so m = f.
  const float f = 1.0f - sce::GuestCosine(0.5f);
  WriteF32(kUnit + 24, 0.5f);
  WriteF32(kAir + 732, 1.0f);
  WriteF32(kAir + 736, 1.0f);
  WriteF32(kParams + 196, 1.0f);
  WriteF32(kParams + 180, 2.0f);
  WriteF32(0x40DF34, 0.5f);  // gain of a negative target
  struct Case {
    float pitch, follower;
  };
  // Nose 0.5 up: t = (1 - 0.5) / 2, the follower f x 0.25 / 2 / 2. Nose
  // 1.5 up: t = -0.25, the follower -f x 0.25 / 4 x 0.5.
  const Case cases[] = {{0.5f, f * 0.0625f}, {1.5f, -f * 0.03125f}};
  for (const Case& c : cases) {
    WriteF32(kUnit + 16, c.pitch);
    WriteF32(kAir + 320, 0.0f);
    UpdateTurnAndSink(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 320), c.follower) << c.pitch;
  }
}

TEST_F(TurnTest, BankBandsOfTheSinkFactor) {
  WriteF32(kUnit + 16, 0.5f);  // t = 0.25
  WriteF32(kAir + 732, 1.0f);
  WriteF32(kAir + 736, 1.0f);
  WriteF32(kParams + 196, 1.0f);
  WriteF32(kParams + 180, 2.0f);
  auto cosine = [](float d) { return sce::GuestCosine(d); };
  struct Case {
    float bank, f;
  };
  const Case cases[] = {
      {1.0f, 1.0f - cosine(1.0f)},                        // at the first bound
      {1.5f, guest::FpuAdd(cosine(1.5f) * 0.5f, 1.0f)},   // up to 2
      {2.5f, guest::FpuAdd(cosine(2.5f) * 0.5f, 1.0f)},   // up to 3
      {4.0f, 1.0f - cosine(4.0f)},                        // up to 5
      {5.5f, 0.0f},                                       // beyond
  };
  for (const Case& c : cases) {
    WriteF32(kUnit + 24, c.bank);
    WriteF32(kAir + 320, 0.0f);
    UpdateTurnAndSink(kUnit, kAir, kParams);
    EXPECT_EQ(ReadF32(kAir + 320), c.f * 0.25f / 2.0f / 2.0f) << c.bank;
  }
}

TEST_F(TurnTest, BankedTurnYawsTheVelocity) {
  WriteF32(kUnit + 24, 0.5f);  // bank 0.5 rad: f = 1 - cos 0.5
  WriteF32(kAir + 732, 1.0f);
  WriteF32(kAir + 736, 1.0f);
  WriteF32(kParams + 200, 1.0f);
  WriteF32(kAir + 300, 1.0f);
  WriteF32(kAir + 304, 2.0f);
  WriteVector(kUnit + 32, 0.0f, 0.0f, 4.0f, 0.0f);
  UpdateTurnAndSink(kUnit, kAir, kParams);
  const float w = sce::GuestSine(0.5f);
  EXPECT_EQ(ReadF32(kAir + 324), w);  // 0 + sin 0.5 / 1 / 1 x 1
  EXPECT_NEAR(std::fabs(ReadF32(kUnit + 32)), 4.0f * std::sin(w), 2e-5f);
  EXPECT_NEAR(ReadF32(kUnit + 40), 4.0f * std::cos(w), 2e-5f);
  // Banked the other way (-0.5, taken as 2 pi - 0.5): the negative gain, and
  // the follower's divisor 2.
  WriteF32(0x40DF3C, 0.5f);
  WriteF32(kParams + 188, 2.0f);
  WriteF32(kUnit + 24, -0.5f);
  WriteF32(kAir + 324, 0.0f);
  UpdateTurnAndSink(kUnit, kAir, kParams);
  EXPECT_EQ(ReadF32(kAir + 324), sce::GuestSine(6.28318548f - 0.5f) / 2.0f / 2.0f * 0.5f);
}

// ---------------------------------------------------------------------------
// BuildSpecialFlightParams

TEST_F(FlightModelTermsTest, SpecialParametersCopyHalveDoubleAndReplaceTheEnvelope) {
  for (std::uint32_t o = 0; o < 208; o += 4) WriteF32(kParams + o, static_cast<float>(o) + 0.5f);
  const std::uint32_t replaced[] = {0x40DF50, 0x40DF54, 0x40DF44, 0x40DF58, 0x40DF5C,
                                    0x40DF48, 0x40DF4C, 0x40DF60, 0x40DF64};
  for (std::uint32_t k : replaced) WriteF32(k, static_cast<float>(k & 0xFF) + 0.25f);
  const std::uint32_t q = 0x541000;
  for (std::uint32_t o = 0; o < 208; o += 4) WriteU32(q + o, 0xDEADBEEF);
  BuildSpecialFlightParams(q, 0);
  auto k = [](std::uint32_t address) { return static_cast<float>(address & 0xFF) + 0.25f; };
  for (std::uint32_t o = 0; o < 208; o += 4) {
    float want;
    switch (o) {
      case 68: want = k(0x40DF50); break;
      case 72: want = k(0x40DF54); break;
      case 76: case 80: case 84: want = k(0x40DF44); break;
      case 88: want = k(0x40DF58); break;
      case 92: want = k(0x40DF5C); break;
      case 96: want = k(0x40DF48); break;
      case 100: want = k(0x40DF4C); break;
      case 112: want = k(0x40DF60); break;
      case 116: want = k(0x40DF64); break;
      case 120: want = 120.5f * 0.5f; break;
      case 164: want = 164.5f * 0.5f; break;
      case 196: want = 393.0f; break;
      case 200: want = 401.0f; break;
      default: want = static_cast<float>(o) + 0.5f;
    }
    EXPECT_EQ(ReadF32(q + o), want) << "+" << o;
  }
}

// ---------------------------------------------------------------------------
// UpdateControlSurfaceValues, UpdateAircraftEffectFlags, UpdateWreckFall

TEST_F(FlightModelTermsTest, ControlSurfacesFollowTheInputsAndTheNozzleTheThrottle) {
  WriteF32(0x40DD94, -2.0f);
  WriteF32(0x40DD98, 0.25f);
  WriteF32(kAir + 284, 0.5f);
  WriteF32(kAir + 280, -0.5f);
  WriteF32(kAir + 288, 1.0f);
  WriteF32(kAir + 576, 1.0f);
  WriteF32(kAir + 584, 0.25f);
  WriteF32(kAir + 304, 3.75f);
  UpdateControlSurfaceValues(0);
  EXPECT_EQ(ReadF32(kAir + 592), 0.75f);
  EXPECT_EQ(ReadF32(kAir + 600), 0.25f);
  EXPECT_EQ(ReadF32(kAir + 596), 1.0f);
  EXPECT_EQ(ReadF32(kAir + 584), 0.3125f);  // 0.25 + (0.5 - 0.25) x 0.25
  EXPECT_EQ(ReadF32(kAir + 604), 3.75f);
  // Alternative layout: the yaw surface follows the roll surface; afterburner
  // on: the nozzle opens with its level.
  WriteU16(kPad + 14, 0x1);
  WriteF32(kAir + 288, 0.0f);
  WriteU32(kAir + 392, 0x100000);
  WriteF32(kAir + 580, 0.5f);
  UpdateControlSurfaceValues(0);
  EXPECT_EQ(ReadF32(kAir + 596), 1.0f);  // (0.25 - 0.5) x -2 + 0.5
  EXPECT_EQ(ReadF32(kAir + 584), 0.25f);
}

TEST_F(FlightModelTermsTest, EffectFlagsFromRatesSurfaceWeaponCountersAndControl) {
  WriteF32(0x40DE84, 0.5f);    // roll ratio above
  WriteF32(0x40DE88, -0.5f);   // or below
  WriteF32(0x40DE8C, -0.25f);  // pitch ratio below
  WriteF32(0x40DE90, -0.75f);
  WriteF32(kParams + 164, 2.0f);
  WriteF32(kParams + 120, 3.0f);
  WriteF32(kParams + 140, 1.0f);
  WriteU32(kDrawFlags, 0x1);
  WriteU16(kUnit + 86, 0xFFFF);
  WriteU32(kUnit + 76, 0x1000000);
  SetMissionFlags(0x1);
  struct Case {
    float rate_x, rate_z;
    std::uint8_t surface, kind, c0, c1;
    std::uint16_t bits;
    std::uint8_t want_c0, want_c1;
    std::int32_t want_h0, want_h1;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0, 3, 3, 0x0038, 3, 3, 7, 9},
      {0.0f, 1.5f, 2, 0, 0, 0, 0x0079, 0, 0, 7, 9},   // roll ratio 0.75; water
      {0.0f, -1.5f, 0, 6, 2, 0, 0x00B9, 1, 0, 7, 9},  // kind 6 with its counter
      {-1.0f, 0.0f, 0, 6, 0, 0, 0x0039, 0, 0, -1, 9}, // -0.5 < -0.25: bit 1
      {-2.0f, 0.0f, 0, 8, 1, 0, 0x023D, 0, 0, 7, -1}, // -1 < -0.75: bit 4 too
      {0.0f, 0.0f, 0, 8, 0, 5, 0x0438, 0, 4, -1, 9},
      // At the bounds exactly: roll ratios 0.5 and -0.5 and pitch ratio
      // -0.25 set nothing; -0.75 is below -0.25 but not below -0.75.
      {0.0f, 1.0f, 0, 0, 0, 0, 0x0038, 0, 0, 7, 9},
      {0.0f, -1.0f, 0, 0, 0, 0, 0x0038, 0, 0, 7, 9},
      {-0.5f, 0.25f, 0, 0, 0, 0, 0x0038, 0, 0, 7, 9},
      {-1.5f, 0.0f, 0, 0, 0, 0, 0x0039, 0, 0, 7, 9},
  };
  for (const Case& c : cases) {
    WriteF32(kAir + 0, c.rate_x);
    WriteF32(kAir + 8, c.rate_z);
    WriteU8(kAir + 755, c.surface);
    WriteU8(kAir + 371, c.kind);
    WriteU8(kAir + 649, c.c0);
    WriteU8(kAir + 650, c.c1);
    WriteU32(kAir + 716, 7);
    WriteU32(kAir + 720, 9);
    WriteU8(kAir + 651, 0);     // the bytes and words after the two counters
    WriteU32(kAir + 724, 5);    // and handles are not theirs
    UpdateAircraftEffectFlags(0);
    EXPECT_EQ(ReadU32(kAir + 724), 5u);
    EXPECT_EQ(ReadU16(kUnit + 86), c.bits) << c.rate_x << " " << c.rate_z << " " << int(c.kind);
    EXPECT_EQ(ReadU8(kAir + 649), c.want_c0);
    EXPECT_EQ(ReadU8(kAir + 650), c.want_c1);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kAir + 716)), c.want_h0);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kAir + 720)), c.want_h1);
  }
  EXPECT_EQ(ReadU32(kDrawFlags), 0x3u);  // the shadow bit set
  // Uncontrolled, and a mission that hides the shadow.
  WriteF32(kAir + 0, 0.0f);
  WriteF32(kAir + 8, 0.0f);
  WriteU32(kUnit + 76, 0x1);
  SetMissionFlags(0x10000000);
  WriteU8(kAir + 371, 0);
  UpdateAircraftEffectFlags(0);
  EXPECT_EQ(ReadU16(kUnit + 86), 0x003Au);
  EXPECT_EQ(ReadU32(kDrawFlags), 0x1u);
}

TEST_F(FlightModelTermsTest, WreckFallsUntilItTouches) {
  WriteF32(0x40DFF0, 0.5f);   // gravity
  WriteF32(0x40DFF4, 0.25f);  // left contact yaw
  WriteF32(0x40DFF8, -0.125f);
  struct Case {
    std::uint16_t bits, count;
    std::uint32_t flags;
    float vy, rate_y;
    std::uint32_t want_flags;
  };
  const Case cases[] = {
      {0x0000, 0, 0x20000000, 1.5f, 0.0f, 0x20000000},
      {0x0001, 1, 0x20000000, 1.5f, 0.0f, 0x20000000},  // a terrain bit of another probe
      {0x0400, 1, 0x20000000, 1.5f, 0.25f, 0x20000000},
      {0x0800, 1, 0x20000001, 1.5f, -0.125f, 0x20000001},
      {0x0C00, 1, 0x20000000, 1.5f, 0.0f, 0x20000000},
      {0x0010, 0, 0x20000000, 0.0f, 0.0f, 0x0},  // a contact bit of 0x1010 stops it
      {0x1000, 0, 0x20000000, 0.0f, 0.0f, 0x0},
      {0x0000, 2, 0x20000000, 0.0f, 0.0f, 0x0},  // two contacts
      {0x0000, 0, 0x0, 0.0f, 0.0f, 0x0},         // already down: never set again
      {0x0000, 0, 0x1, 0.0f, 0.0f, 0x1},
  };
  for (const Case& c : cases) {
    WriteU16(kAir + 756, c.bits);
    WriteU16(kAir + 758, c.count);
    WriteU32(kUnit + 76, c.flags);
    WriteVector(kUnit + 32, 2.0f, 1.0f, 3.0f, 4.0f);
    WriteVector(kAir + 0, 0.0f, 0.5f, 0.0f, 0.0f);
    WriteVector(kUnit + 16, 0.0f, 0.25f, 0.0f, 0.0f);
    UpdateWreckFall(0);
    const bool falling = (c.want_flags & 0x20000000) != 0;
    EXPECT_EQ(ReadU32(kUnit + 76), c.want_flags) << c.bits;
    EXPECT_EQ(ReadF32(kUnit + 36), c.vy) << c.bits;
    EXPECT_EQ(ReadF32(kUnit + 32), falling ? 2.0f : 0.0f) << c.bits;
    EXPECT_EQ(ReadF32(kAir + 4), 0.5f + c.rate_y) << c.bits;
    // The rates applied to the angles while falling.
    EXPECT_NEAR(ReadF32(kUnit + 20), falling ? 0.75f + c.rate_y : 0.25f, 1e-6f) << c.bits;
  }
}

// ---------------------------------------------------------------------------
// UpdateGroundRoll, UpdateLaunchRoll

class RollTest : public FlightModelTermsTest {
 protected:
  void SetUp() override {
    FlightModelTermsTest::SetUp();
    WriteThrottleConstants();
    FreeVibrationSlots();
    WriteF32(0x40DFC0, 0.25f);  // braking factor of the normal roll
    WriteF32(0x40DFC4, 0.5f);   // sideways and vertical damping
    WriteF32(0x40DFD4, 0.25f);  // lift of the held roll above the reference
    WriteF32(0x40DFD8, 0.5f);   // throttle taken off in step 21
    WriteF32(0x40DFDC, 0.125f); // lift of the normal roll
    WriteF32(0x40DFE0, 1.0f);
    WriteF32(0x40DFE4, 1.0f);
    WriteF32(0x40DFE8, 0.25f);  // damping of the launch roll
    WriteF32(0x40DFEC, 0.5f);   // launch below this speed
    WriteF32(0x40DFC8, 14400.0f);
    WriteF32(0x40DFCC, 10000.0f);
    WriteF32(0x40DFD0, 1.5f);
    WriteF32(0x40DF58, 3.0f);   // launch speed (special +88)
    WriteF32(0x40DF5C, 2.0f);   // reference speed (special +92)
    WriteF32(kParams + 104, 0.25f);
    WriteF32(kParams + 108, 0.5f);
    WriteF32(kParams + 144, 2.0f);
    WriteF32(kParams + 148, 1.0f);
    WriteF32(kAir + 288, 0.5f);  // rudder
    WriteF32(kAir + 280, 0.25f); // roll
  }
  static void Start(float vz, float input) {
    WriteVector(kUnit + 32, 0.5f, 0.25f, vz, 0.0f);
    WriteVector(kUnit + 16, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kAir + 0, 0.0f, 0.0f, 0.0f, 0.5f);
    WriteF32(kAir + 312, 0.75f);
    WriteF32(kAir + 316, 0.0f);
    WriteF32(kAir + 276, input);
    WriteF32(kAir + 576, 0.0f);
    WriteF32(kAir + 732, 0.5f);
    WriteF32(kAir + 736, 0.5f);
    WriteU32(kAir + 392, 0x1000000);
    WriteF32(kAir + 588, 0.5f);
    WriteF32(kAir + 608, 0.5f);
    WriteF32(kAir + 620, 0.5f);
  }
  static void ExpectVelocity(float x, float y, float z, const char* what) {
    EXPECT_EQ(ReadF32(kUnit + 32), x) << what;
    EXPECT_EQ(ReadF32(kUnit + 36), y) << what;
    EXPECT_EQ(ReadF32(kUnit + 40), z) << what;
  }
};

TEST_F(RollTest, GroundRollAcceleratesBrakesAndSteers) {
  struct Case {
    const char* what;
    std::uint32_t mission;
    std::uint16_t step;
    float vz, input;
    float speed, vy, rate_y;
    bool gear_cleared;
  };
  const Case cases[] = {
      {"full throttle", 0x1, 11, 1.0f, 1.0f, 1.25f, 0.125f, 1.0f, false},
      {"braking to a stop", 0x0, 11, 0.125f, -1.0f, 0.0f, 0.125f, 0.0f, false},
      {"step 21 takes throttle off", 0x0, 21, 1.0f, 0.25f, 0.96875f, 0.125f, 0.96875f, false},
      {"above the reference speed", 0x0, 12, 2.0f, 1.0f, 2.25f, 0.0f, 1.0f, false},
      {"held roll", 0x2000000, 12, 1.0f, 0.5f, 0.25f, 0.125f, 0.25f, true},
      {"held roll, no throttle", 0x2000000, 12, 1.0f, -1.0f, 0.0f, 0.125f, 0.0f, false},
      {"held roll above the reference", 0x2000000, 12, 3.0f, 1.0f, 2.5f, -0.125f, 1.0f, true},
      {"held roll at the reference", 0x2000000, 12, 2.5f, 1.0f, 2.0f, 0.125f, 1.0f, true},
  };
  for (const Case& c : cases) {
    SetMissionFlags(c.mission);
    SetStep(c.step);
    Start(c.vz, c.input);
    UpdateGroundRoll(0);
    EXPECT_EQ(ReadF32(kAir + 304), c.speed) << c.what;
    ExpectVelocity(0.25f, c.vy, c.speed, c.what);
    EXPECT_EQ(ReadF32(kAir + 4), c.rate_y) << c.what;
    EXPECT_EQ(ReadF32(kAir + 316), c.rate_y) << c.what;
    EXPECT_NEAR(ReadF32(kUnit + 20), c.rate_y, 1e-5f) << c.what;
    EXPECT_EQ(ReadF32(kAir + 732), 1.0f) << c.what;
    EXPECT_EQ(ReadF32(kAir + 736), 1.0f) << c.what;
    EXPECT_EQ(ReadU32(kAir + 392), 0x0u) << c.what;
    EXPECT_EQ(ReadF32(kAir + 608), c.gear_cleared ? 0.0f : 0.5f) << c.what;
    EXPECT_EQ(ReadF32(kAir + 620), c.gear_cleared ? 0.0f : 0.5f) << c.what;
    // Stopped: the rates and both followers cleared.
    EXPECT_EQ(ReadF32(kAir + 12), c.speed > 0.0f ? 0.5f : 0.0f) << c.what;
    EXPECT_EQ(ReadF32(kAir + 312), c.speed > 0.0f ? 0.75f : 0.0f) << c.what;
    // The roll's vibration, with the speed as its strength.
    EXPECT_EQ(ReadU32(0x4BDFD0), 3u) << c.what;
    EXPECT_EQ(ReadF32(0x4BDFD0 + 24), c.speed) << c.what;
  }
}

TEST_F(RollTest, GroundRollSteersWithTheRollInputInTheAlternativeLayoutAndClearsTheLowThrottleInStep26) {
  WriteU16(kPad + 14, 0x1);
  SetStep(26);
  Start(1.0f, 1.0f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadF32(kAir + 4), 0.5f);  // roll 0.25 x 2 x 1
  EXPECT_EQ(ReadF32(kAir + 588), 0.0f);
  // Steering left: the negative gain.
  WriteU16(kPad + 14, 0x0);
  WriteF32(0x40DFE4, 0.5f);
  Start(1.0f, 1.0f);
  WriteF32(kAir + 288, -0.5f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadF32(kAir + 4), -0.5f);
  // Stopping clears the yaw follower.
  Start(0.125f, -1.0f);
  WriteF32(kAir + 316, 0.5f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadF32(kAir + 316), 0.0f);
}

TEST_F(RollTest, RollsWorkInTheHeadingFrame) {
  // Heading a quarter turn: the world x axis is the aircraft's forward axis.
  Start(0.0f, 1.0f);
  WriteVector(kUnit + 32, 2.0f, 0.5f, 0.0f, 0.0f);
  WriteF32(kUnit + 20, 1.57079637f);
  WriteF32(kAir + 288, 0.0f);
  UpdateGroundRoll(0);
  EXPECT_NEAR(ReadF32(kAir + 304), 2.25f, 1e-6f);
  // 2.25: above the reference 2, lifted by 0.125 after the damping by half.
  EXPECT_NEAR(ReadF32(kUnit + 32), 2.25f, 1e-6f);
  EXPECT_NEAR(ReadF32(kUnit + 36), 0.125f, 1e-6f);
  EXPECT_NEAR(ReadF32(kUnit + 40), 0.0f, 1e-6f);
  EXPECT_NEAR(ReadF32(kUnit + 20), 1.57079637f, 1e-6f);  // no steering: the heading kept
  Start(0.0f, 0.5f);
  WriteVector(kUnit + 32, -1.0f, 0.5f, 0.0f, 0.0f);
  WriteF32(kUnit + 20, -1.57079637f);
  UpdateLaunchRoll(0);
  EXPECT_NEAR(ReadF32(kAir + 304), 1.125f, 1e-6f);
  EXPECT_NEAR(ReadF32(kUnit + 32), -1.125f, 1e-6f);
  EXPECT_NEAR(ReadF32(kUnit + 36), 0.125f, 1e-6f);
}

TEST_F(RollTest, GroundRollStopsInSteps22And25) {
  SetStep(22);
  Start(1.0f, 1.0f);
  WriteF32(kAir + 316, 0.5f);
  UpdateGroundRoll(0);
  ExpectVelocity(0.0f, 0.0f, 0.0f, "step 22");
  EXPECT_EQ(ReadF32(kAir + 316), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 12), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 312), 0.0f);
  EXPECT_EQ(ReadF32(kAir + 304), 1.0f);  // taken from the local velocity
  EXPECT_EQ(ReadF32(kAir + 736), 1.0f);
  EXPECT_EQ(ReadF32(kAir + 576), 0.0f);  // no throttle step
  SetStep(25);
  Start(1.0f, 1.0f);
  UpdateGroundRoll(0);
  ExpectVelocity(0.5f, 0.25f, 1.0f, "step 25");
  EXPECT_EQ(ReadF32(kAir + 312), 0.75f);
  EXPECT_EQ(ReadF32(kAir + 576), 0.0f);
}

TEST_F(RollTest, SpecialStartPlacesTheAircraftOnceAndRunsTheLaunchUntilItLifts) {
  SetMissionFlags(0x2000000);
  SetStep(11);
  // Rolling: no placement, the held roll instead.
  Start(0.5f, 1.0f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadU32(0x410664), 0u);
  EXPECT_EQ(ReadF32(kUnit + 0), 0.0f);
  // At rest (moving only up and down): placed, and the launch roll, which
  // leaves the rates alone, ends at once with the wheels up.
  Start(0.0f, 0.0f);
  WriteVector(kUnit + 32, 0.0f, 0.5f, 0.0f, 1.00000012f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadF32(kAir + 312), 0.75f);
  EXPECT_EQ(ReadF32(kAir + 12), 0.5f);
  EXPECT_EQ(ReadF32(kUnit + 0), 14400.0f);
  EXPECT_EQ(ReadF32(kUnit + 4), -105.0f);
  EXPECT_EQ(ReadF32(kUnit + 8), 10000.0f);
  EXPECT_EQ(ReadF32(kUnit + 20), 1.5f);
  EXPECT_EQ(ReadU32(0x410664), 0u);
  EXPECT_EQ(ReadF32(kAir + 4), 0.0f);  // no steering: the launch roll ran alone
  // Running: on all wheels it goes on; the player's button bit 0x4 ends it.
  WriteU32(0x410664, 1);
  Start(0.0f, 0.0f);
  WriteU32(kAir + 392, 0x20000000);
  WriteF32(kUnit + 0, 1.0f);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadU32(0x410664), 1u);
  EXPECT_EQ(ReadF32(kUnit + 0), 1.0f);  // not placed again
  WriteU8(kRaw + 8, 0x4);
  UpdateGroundRoll(0);
  EXPECT_EQ(ReadU32(0x410664), 0u);
}

TEST_F(RollTest, LaunchRollJumpsToTheLaunchSpeedAtFullAfterburner) {
  struct Case {
    const char* what;
    float vz, input, throttle, burner, speed;
  };
  const Case cases[] = {
      {"full afterburner", 0.25f, 1.0f, 0.875f, 1.0f, 3.0f},
      {"at the launch bound", 0.5f, 1.0f, 0.875f, 1.0f, 3.0f},
      {"afterburner rising", 0.25f, 1.0f, 0.875f, 0.5f, 0.25f},
      {"rolling", 1.0f, 0.5f, 0.0f, 0.0f, 1.125f},
      {"braking", 1.0f, -1.0f, 0.0f, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    Start(c.vz, c.input);
    WriteF32(kAir + 576, c.throttle);
    WriteF32(kAir + 580, c.burner);
    UpdateLaunchRoll(0);
    EXPECT_EQ(ReadF32(kAir + 304), c.speed) << c.what;
    ExpectVelocity(0.125f, 0.0625f, c.speed, c.what);
    EXPECT_EQ(ReadU32(0x4BDFD0), 3u) << c.what;
    EXPECT_EQ(ReadF32(0x4BDFD0 + 24), c.speed) << c.what;
    EXPECT_EQ(ReadU32(kAir + 392) & 0x1000000, 0u) << c.what;
  }
  SetStep(26);
  Start(1.0f, 0.0f);
  UpdateLaunchRoll(0);
  EXPECT_EQ(ReadF32(kAir + 588), 0.0f);
}

}  // namespace
}  // namespace tavo::game
