#include "aircraft/player/landing_gear.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "ground_fixture.h"

namespace tavo::game::test_ground {
namespace {

using Vec3 = std::array<float, 3>;
using test::CallRecorder;

constexpr std::uint32_t kIndexWord = 0x411780, kRandomTable = 0x411998;

class LandingGear : public GroundFixture {
 protected:
  void SetUp() override {
    GroundFixture::SetUp();
    WriteU32(kState + 32, 0x1000000);  // airfield
    // The gear constants: speed factor = speed / 4, regain 1/8, lift-off
    // more than 1 above the ground, attitude corrections 1/64 .. 6/64,
    // off-runway time 1/2 per frame, pitch 1/4 after it, spring and damping 1/2.
    WriteF32(0x40DDB0, 0.0f);
    WriteF32(0x40DDB4, 4.0f);
    WriteF32(0x40DDB8, 0.125f);
    WriteF32(0x40DDBC, -1.0f);
    for (std::uint32_t i = 0; i < 6; ++i) WriteF32(0x40DDC0 + 4 * i, static_cast<float>(i + 1) / 64.0f);
    WriteF32(0x40DDD8, 0.5f);
    WriteF32(0x40DDDC, 0.25f);
    WriteF32(0x40DDE0, 0.5f);
    WriteF32(0x40DDE4, 0.5f);
    for (std::uint32_t i = 0; i < 512; ++i) WriteF32(kRandomTable + 4 * i, 0.25f);
  }
  // Player 0 at `position`, gear down and locked, wheels (nose, x -3, x +3)
  // 2 below the centre unless `low` says otherwise.
  std::uint32_t Aircraft(const Vec3& position, const Vec3& low = {2, 2, 2}) {
    const std::uint32_t u = AddUnit(0, 0, position);
    SetPlayerModel(0, {Vec3{0, low[0], 10}, Vec3{-3, low[1], -2}, Vec3{3, low[2], -2}}, {});
    WriteU8(AircraftOf(0) + 640, 3);
    return u;
  }
  static std::uint32_t A(std::uint32_t offset) { return AircraftOf(0) + offset; }
  static std::vector<float> Extensions() { return {ReadF32(A(608)), ReadF32(A(612)), ReadF32(A(616))}; }
  static std::vector<float> Speeds() { return {ReadF32(A(620)), ReadF32(A(624)), ReadF32(A(628))}; }
  CallRecorder calls;
};

// All three wheels reach the ground in one frame: each touches down
// (extension 0: even compressed it is below the ground), with its sound
// record and dust; the lowest wheel is set on the ground; the springs move
// the extensions toward the squat targets (stick centred: 1/2 each).
TEST_F(LandingGear, ThreeWheelsTouchDownTogether) {
  const std::uint32_t u = Aircraft({14400, -1, 10000});
  WriteVector(u + 32, 0, 0, 4, 0);
  // Player 0's two vibration slots free.
  WriteU32(0x4BDFD0 + 4, 0xFFFFFFFF);
  WriteU32(0x4BDFD0 + 28 + 4, 0xFFFFFFFF);
  // An effect arena for the dust; the replay log is shown the dust's point.
  constexpr std::uint32_t kArena = 0x1800000, kDust = kArena + 0x5D880;
  WriteU32(0x4106B4, kArena);
  std::vector<std::vector<float>> logged;
  calls.OnCall("LogReplaySpawn36", [&](const CallRecorder::Call& call) {
    const std::uint32_t p = call.args.at(3);
    logged.push_back({ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)});
    return 0u;
  });
  UpdateLandingGear(0);
  EXPECT_EQ(ReadU8(A(641)), 0x07u);
  EXPECT_EQ(ReadU32(A(392)), 0x60000000u);
  EXPECT_EQ(ReadU32(0x4BDFD0), 2u) << "the touch-down vibration";
  EXPECT_EQ(ReadF32(u + 4), -2.0f);
  EXPECT_EQ(ReadF32(u + 8), 10000.0f) << "moved and moved back along z";
  EXPECT_EQ(ReadF32(u + 16), 0.0f);
  EXPECT_EQ(ReadF32(u + 24), 0.0f);
  EXPECT_EQ(Extensions(), (std::vector<float>{0.375f, 0.40625f, 0.4375f}));
  EXPECT_EQ(Speeds(), (std::vector<float>{0.375f, 0.375f, 0.375f}));
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ReadU8(A(643) + k), 119u);
    const std::uint32_t record = 0x420540 + 48 * k;
    EXPECT_EQ(ReadU32(record), k == 0 ? 0u : 1u);
    EXPECT_EQ(ReadF32(record + 24), 4.0f);
    EXPECT_EQ(ReadF32(record + 36), 1.0f) << "the wheel point after the move";
    // Wheel k's dust is item k of the dust pool: the wheel point (w 1) moving
    // with the aircraft; its replay record names the same point.
    const std::uint32_t dust = kDust + 48 * k;
    const std::vector<float> point = {ReadF32(record + 32), ReadF32(record + 36), ReadF32(record + 40)};
    EXPECT_EQ((std::vector<float>{ReadF32(dust), ReadF32(dust + 4), ReadF32(dust + 8), ReadF32(dust + 12)}),
              (std::vector<float>{point[0], point[1], point[2], 1.0f}));
    EXPECT_EQ((std::vector<float>{ReadF32(dust + 16), ReadF32(dust + 20), ReadF32(dust + 24), ReadF32(dust + 28)}),
              (std::vector<float>{0, 0, 4, 0}));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[k], point);
  }
  EXPECT_EQ(ReadU32(kArena + 386184), 3u);  // the dust pool's live count
  EXPECT_EQ(calls.Names(),
            (std::vector<std::string>{"LogReplaySpawn36", "LogReplaySpawn36", "LogReplaySpawn36"}));
  const auto replay = calls.CallsOf("LogReplaySpawn36")[1].args;
  EXPECT_EQ((std::vector<std::uint32_t>{replay[0], replay[1], replay[2], replay[4]}),
            (std::vector<std::uint32_t>{12, 255, 0, u + 32}));
  // Touching wheels do not touch down again; a running dust timer spawns no dust.
  calls.Clear();
  WriteF32(u + 4, -1.0f);
  WriteU8(A(641), 0x03);
  WriteU8(A(645), 5);
  UpdateLandingGear(0);
  EXPECT_TRUE(calls.Names().empty());
  EXPECT_EQ(ReadU32(kArena + 386184), 3u);
  EXPECT_EQ(ReadU8(A(641)), 0x07u);
  EXPECT_EQ(ReadU8(A(645)), 4u);
}

// With all three down, pitch input -1, roll 0 and speed factor 1, the
// targets are 0 for the nose wheel and 3/4 for the main wheels (no damping
// leaves the extensions at the targets).
TEST_F(LandingGear, TheStickSquatsTheAircraftOnItsWheels) {
  WriteF32(0x40DDE4, 0.0f);
  const std::uint32_t u = Aircraft({14400, -1, 10000});
  // The model's channels 43 .. 45 take the extensions before the springs.
  constexpr std::uint32_t kValues = 0x532000, kFlags = 0x532400;
  WriteU32(kPlayerModel + 4, kValues);
  WriteU32(kPlayerModel + 0, kFlags);
  WriteU32(kPlayerDef + 4, 64);
  WriteWords(A(608), {0x3E800000, 0x3F000000, 0x3F400000});  // 1/4, 1/2, 3/4
  WriteU8(A(641), 0x07);
  WriteF32(A(304), 8.0f);
  WriteF32(A(284), -1.0f);
  WriteF32(A(280), 0.0f);
  UpdateLandingGear(0);
  EXPECT_EQ(Extensions(), (std::vector<float>{0.0f, 0.75f, 0.75f}));
  EXPECT_EQ((std::vector<float>{ReadF32(kValues + 4 * 42), ReadF32(kValues + 4 * 43), ReadF32(kValues + 4 * 44),
                                ReadF32(kValues + 4 * 45), ReadF32(kValues + 4 * 46)}),
            (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 0.0f}));
  // Roll input 1/2 at speed factor 1/2 (speed 2): x = 1/4, y = 5/8.
  WriteF32(A(304), 2.0f);
  WriteF32(A(284), -1.0f);
  WriteF32(A(280), 0.5f);
  WriteF32(u + 4, -1.0f);
  UpdateLandingGear(0);
  EXPECT_EQ(Extensions(), (std::vector<float>{0.25f, 0.6875f, 0.5625f}));
}

// The correction by the one wheel that touches (the others 1 higher).
TEST_F(LandingGear, OneOrTwoWheelsTiltTheAircraft) {
  struct Case {
    Vec3 low;
    std::uint8_t bits;
    float pitch, roll;  // after, from 0
  };
  const Case cases[] = {
      {{2, 1, 1}, 0x1, -4.0f / 64, 0.0f},
      {{1, 2, 1}, 0x2, 0.0f, -5.0f / 64},
      {{1, 1, 2}, 0x4, 0.0f, -6.0f / 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.bits});
    const std::uint32_t u = Aircraft({14400, -1, 10000}, c.low);
    WriteF32(u + 16, 0.0f);
    WriteF32(u + 24, 0.0f);
    WriteU8(A(641), 0);
    WriteU32(A(392), 0);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), c.bits);
    EXPECT_EQ(ReadU32(A(392)), 0x40000000u);
    EXPECT_EQ(ReadF32(u + 16), c.pitch);
    EXPECT_EQ(ReadF32(u + 24), c.roll);
  }
  // The main wheels at speed factor 1/2: the pitch correction is halved.
  const std::uint32_t u = Aircraft({14400, -1, 10000}, {1, 2, 2});
  WriteF32(u + 16, 0.0f);
  WriteF32(u + 24, 0.0f);
  WriteF32(A(304), 2.0f);
  WriteU8(A(641), 0);
  UpdateLandingGear(0);
  EXPECT_EQ(ReadU8(A(641)), 0x6u);
  EXPECT_EQ(ReadF32(u + 16), -1.5f / 64);
}

// Lift-off of the last wheel resets the loop sounds and logs it for the
// replay once, on the edge of the contact bit, not in every airborne frame.
TEST_F(LandingGear, LiftOffIsReportedOnce) {
  const std::uint32_t u = Aircraft({14400, -100, 10000});
  WriteU8(A(641), 0x07);
  WriteU32(A(392), 0x60000000);
  WriteU32(0x4104A8, 0x300000);
  WriteU16(0x300000 + 14, 21);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    WriteF32(u + 4, -100.0f);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), 0u);
    EXPECT_EQ(ReadU32(A(392)), 0u);
  }
  EXPECT_EQ(calls.CallsOf("LogReplayTyped").size(), 1u);
  EXPECT_EQ(calls.CallsOf("LogReplayTyped")[0].args, (std::vector<std::uint32_t>{1, 0, 0, 0, 0}));
}

// A wheel stays on the ground until it is more than 1 above it; a wheel above
// the ground regains 1/8 of extension a frame up to 1 (no spring: its force
// and the damping are neutral here).
TEST_F(LandingGear, LiftOffThresholdAndExtensionRegain) {
  WriteF32(0x40DDE0, 0.0f);
  WriteF32(0x40DDE4, 1.0f);
  struct Case {
    float y;  // of the unit; the wheels 2 lower
    std::uint8_t after;
  };
  for (const Case& c : {Case{-2.5f, 0x07}, Case{-3.5f, 0x00}}) {
    SCOPED_TRACE(c.y);
    Aircraft({14400, c.y, 10000});
    WriteU8(A(641), 0x07);
    WriteWords(A(608), {0x3F000000, 0x3F666666, 0x3F800000});  // 1/2, 0.9, 1
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), c.after);
  }
  // Now airborne: the next frame regains.
  UpdateLandingGear(0);
  EXPECT_EQ(Extensions(), (std::vector<float>{0.625f, 1.0f, 1.0f}));
}

TEST_F(LandingGear, TheLowestWheelIsTheLargestY) {
  struct Case {
    float y0, y1, y2;
    std::uint32_t lowest;
  };
  const Case cases[] = {{3, 2, 1, 0}, {3, 2, 3, 2}, {3, 2, 4, 2}, {1, 2, 1, 1},
                        {1, 2, 2, 2}, {1, 2, 3, 2}, {2, 2, 1, 1}, {2, 2, 2, 2}};
  for (const Case& c : cases) {
    const float y[3] = {c.y0, c.y1, c.y2};
    EXPECT_EQ(LowestGearWheel(y), c.lowest) << c.y0 << " " << c.y1 << " " << c.y2;
  }
}

// Two wheels or three at different heights: the pitch comes from the nose
// wheel against the others, seen along the heading (the yaw π turns the wheels
// round and back); only the nose and wheel 1 touch here, or all three.
TEST_F(LandingGear, ThePitchFollowsTheWheelsAlongTheHeading) {
  const float pitch = 0.0831412771f;  // atan(1 / 12) = asin(1 / sqrt(145))
  struct Case {
    Vec3 low;
    float yaw;
    std::uint8_t bits;
    float roll;
  };
  for (const Case& c : {Case{{3, 2, 1}, 3.14159274f, 0x3, -1.0f / 64}, Case{{3, 2, 2}, 0.0f, 0x7, 0.0f}}) {
    SCOPED_TRACE(int{c.bits});
    const std::uint32_t u = Aircraft({14400, -1, 10000}, c.low);
    WriteVector(u + 16, 0, c.yaw, 0, 0);
    WriteU8(A(641), 0);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), c.bits);
    EXPECT_NEAR(ReadF32(u + 16), pitch, 1e-6);
    EXPECT_NEAR(ReadF32(u + 24), c.roll, 1e-6);
  }
}

// Off the runway: each wheel off it draws one random number; all three off
// add the time step and cost a hit point every frame, and past 3.0 the pitch
// is set too. The rectangle's bounds count as on it.
TEST_F(LandingGear, RollingOffTheRunwayDamagesTheAircraft) {
  struct Case {
    float x, z;
    std::uint8_t off;
  };
  const Case cases[] = {
      {14339, 10000, 0x00},  // wheel 1 exactly on the edge x 14336
      {14337, 10000, 0x20},  // wheel 1 off
      {14589, 9986, 0x00},   // wheel 2 on x 14592, main wheels on z 9984
      {14400, 9985, 0x60},   // main wheels off
      {14000, 10000, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
    const std::uint32_t u = Aircraft({c.x, -1, c.z});
    WriteU8(A(641), 0x07);
    WriteU32(kIndexWord, 10);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), 0x07u | c.off);
    const std::uint32_t wheels_off = static_cast<std::uint32_t>(std::popcount(c.off));
    EXPECT_EQ(ReadU32(kIndexWord), 10 + wheels_off);
    EXPECT_EQ(ReadU16(u + 94), c.off == 0x70 ? 99u : 100u);
  }
  // All three off: the time grows, the pitch is forced after 3.0.
  const std::uint32_t u = Aircraft({14000, -1, 10000});
  WriteU8(A(641), 0x07);
  WriteF32(A(632), 0.0f);
  for (int frame = 1; frame <= 7; ++frame) {
    SCOPED_TRACE(frame);
    WriteF32(u + 16, 0.0f);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadF32(A(632)), 0.5f * static_cast<float>(frame));
    EXPECT_EQ(ReadU16(u + 94), 100u - static_cast<unsigned>(frame));
    EXPECT_EQ(ReadF32(u + 16), frame == 7 ? 0.25f : 0.0f);
  }
  // Back on the runway the time restarts.
  WriteF32(u, 14400.0f);
  UpdateLandingGear(0);
  EXPECT_EQ(ReadF32(A(632)), 0.0f);
  // Outside an airfield mission no wheel is off the runway (and no ground is found).
  WriteU32(kState + 32, 0);
  WriteF32(u, 14000.0f);
  WriteU8(A(641), 0x07);
  UpdateLandingGear(0);
  EXPECT_EQ(ReadU8(A(641)) & 0x70u, 0u);
}

// An off-runway wheel is shaken by half a draw (0.25 here) before its spring,
// at most to full extension: with the main wheels off the runway, standing
// (targets 1/2), wheel 1 goes from 0 to 0.125 and wheel 2 from 0.9375 to 1.0,
// not 1.0625; then the springs as usual.
TEST_F(LandingGear, AnOffRunwayWheelIsShakenAtMostToFullExtension) {
  Aircraft({14400, -1, 9985});
  WriteU8(A(641), 0x07);
  WriteWords(A(608), {0, 0, 0x3F700000, 0, 0, 0});
  UpdateLandingGear(0);
  ASSERT_EQ(ReadU8(A(641)), 0x67u);
  EXPECT_EQ(Extensions(), (std::vector<float>{0.375f, 0.4375f, 0.6796875f}));
  EXPECT_EQ(Speeds(), (std::vector<float>{0.234375f, 0.1875f, -0.140625f}));
}

// A retracted gear (or an aircraft no longer alive) reports no contact and
// only counts the dust timers down: no springs, no random numbers.
TEST_F(LandingGear, GearUpOnlyCountsTheDustDown) {
  struct Case {
    std::uint8_t gear;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{2, 0x11000000}, Case{0, 0x11000000}, Case{3, 0x10000000}}) {
    SCOPED_TRACE(int{c.gear});
    const std::uint32_t u = Aircraft({14000, -1, 10000});
    WriteU8(A(640), c.gear);
    WriteU32(u + 76, c.flags);
    WriteU8(A(641), 0x77);
    WriteF32(A(632), 2.5f);
    WriteU32(A(392), 0x60000001);
    WriteWords(A(608), {0x3E800000, 0x3E800000, 0x3E800000, 0x3F000000, 0x3F000000, 0x3F000000});
    WriteBytes(A(643), {3, 0, 1});
    WriteU32(kIndexWord, 10);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), 0u);
    EXPECT_EQ(ReadF32(A(632)), 0.0f);
    EXPECT_EQ(ReadU32(A(392)), 0x1u);
    EXPECT_EQ(Extensions(), (std::vector<float>{0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(Speeds(), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(ReadU8(A(643)), 2u);
    EXPECT_EQ(ReadU8(A(644)), 0u);
    EXPECT_EQ(ReadU8(A(645)), 0u);
    EXPECT_EQ(ReadU32(kIndexWord), 10u);
    EXPECT_EQ(ReadF32(u + 4), -1.0f);
  }
}

// On a carrier mission the deck of the carrier unit (header byte +136) is the
// ground: hits from -96.0 to -94.0 (bounds included) are taken, one at -97.0
// or -93.0 gives -95.5; the surface byte becomes 129.
TEST_F(LandingGear, CarrierDeckIsTheGroundOfCarrierMissions) {
  struct Case {
    float deck, start, y;  // the unit's y before and after
  };
  for (const Case& c : {Case{-95.0f, -96.0f, -97.0f}, Case{-96.0f, -96.0f, -98.0f}, Case{-94.0f, -95.0f, -96.0f},
                        Case{-97.0f, -96.0f, -97.5f}, Case{-93.0f, -94.0f, -97.5f}}) {
    SCOPED_TRACE(c.deck);
    WriteU32(kState + 32, 0x2000000);
    const std::uint32_t u = Aircraft({0, c.start, 0});
    AddUnit(5, 2, {0, 0, 0});
    WriteU8(kHeader + 136, 5);
    SetUnitMesh(5, SquareMesh(c.deck, 100.0f));
    WriteU32(kModelTable + 32804, 0xFFFFFFFF);
    WriteU8(A(755), 0);
    WriteU8(A(641), 0);
    UpdateLandingGear(0);
    EXPECT_EQ(ReadU8(A(641)), 0x07u);
    EXPECT_EQ(ReadU8(A(755)), 129u);
    EXPECT_EQ(ReadF32(u + 4), c.y);
  }
  // Neither an airfield nor a carrier: the ground is at 100.0.
  WriteU32(kState + 32, 0);
  const std::uint32_t u = Aircraft({0, 99, 0});
  WriteU8(A(641), 0);
  UpdateLandingGear(0);
  EXPECT_EQ(ReadU8(A(641)), 0x07u);
  EXPECT_EQ(ReadF32(u + 4), 98.0f);
}

}  // namespace
}  // namespace tavo::game::test_ground
