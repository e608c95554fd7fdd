// The two timed trials: their step logic frame by frame (alerts, messages,
// step requests, fades, countdowns, the square and the accumulator), the
// retries and the placing of the aircraft at a synthetic start point.
#include "flight/timed_trials.h"

#include <gtest/gtest.h>

#include <bit>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "extras_fixture.h"
#include "played_effects.h"

namespace tavo::game::test_flight_extras {
namespace timed_trials_test {
namespace {

constexpr std::uint32_t kOverlay = 0x320000;
constexpr float kMaxFloat = 3.4028234663852886e38f;

class TrialTest : public ExtrasTest {
 protected:
  void SetUp() override {
    ExtrasTest::SetUp();
    unit_ = AddUnit(0, 0, 0x1000000);
    aircraft_ = AircraftOf(0);
    WriteU32(0x410B40, kOverlay);
    WriteU8(kOverlay + 84, 1);        // the overlay has captions
    WriteU32(kOverlay + 76, 0xDEAD);  // its clock word
    WriteU32(kWork + 5728, 4321);     // the frame clock
    WriteU8(kContext + 39, 4);
    // The reference point, the lower limit of aircraft +304 and a value above it.
    WriteF32(kDefinition + 0, 1000.0f);
    WriteF32(kDefinition + 4, 50.0f);
    WriteF32(kDefinition + 8, -2000.0f);
    WriteF32(0x40EBFC, 100.0f);
    WriteF32(aircraft_ + 304, 200.0f);
    WriteF32(unit_ + 0, 1000.0f);
    WriteF32(unit_ + 8, -2000.0f);
    WriteU32(kState + 56, 500);
    WriteU16(0x4117DC, 77);
  }
  void Step(std::uint16_t step, std::uint32_t frame, float fade = 0.0f) {
    WriteU16(kMain + 14, step);
    WriteU32(kWork + 5716, frame);
    WriteF32(kWork + 5744, fade);
    WriteF32(kWork + 5760, -1.0f);  // fade target and time: untouched unless set
    WriteF32(kWork + 5752, -1.0f);
  }
  // Every recorded call as "Name arg arg ...".
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const auto& c : calls.calls()) {
      std::ostringstream s;
      s << c.name;
      for (std::uint32_t a : c.args) s << ' ' << a;
      out.push_back(s.str());
    }
    return out;
  }
  float FadeTarget() const { return ReadF32(kWork + 5760); }
  float FadeTime() const { return ReadF32(kWork + 5752); }
  // The aircraft's look-around vector +48, and view 0's focus point +160
  // and its byte +10 set apart from it.
  void WriteFocus() const {
    WriteVector(aircraft_ + 48, 1.5f, -2.5f, 3.5f, 0.0f);
    WriteVector(kWork + 160, 9.0f, 9.0f, 9.0f, 9.0f);
    WriteU8(kWork + 10, 9);
  }
  void ExpectFocus(bool snapped) const {
    const std::array<float, 4> want = snapped ? std::array<float, 4>{1.5f, -2.5f, 3.5f, 0.0f}
                                              : std::array<float, 4>{9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ((std::array<float, 4>{ReadF32(kWork + 160), ReadF32(kWork + 164), ReadF32(kWork + 168),
                                    ReadF32(kWork + 172)}),
              want);
    EXPECT_EQ(ReadU8(kWork + 10), snapped ? 0u : 9u);
  }
  std::uint32_t unit_ = 0, aircraft_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(TrialTest, TrialOneIntroAlertsStartsTheFlightAndLeavesOnTheButton) {
  struct Case {
    const char* name;
    std::uint32_t frame;
    bool button;
    std::uint8_t mission;
    std::uint32_t state_flags;
    Lines trace;
  };
  const Case cases[] = {
      {"first frame", 0, false, 4, 0, {}},
      {"alert at frame 2", 2, false, 4, 0, {"PostPlayerAlert 2"}},
      {"still the intro at 179", 179, false, 4, 0, {}},
      {"the flight at 180", 180, false, 4, 0, {"RequestSceneStep 21"}},
      {"the button leaves to the weapon list", 5, true, 4, 0, {"RequestSceneStep 29"}},
      {"mission 3 in phase B leaves to its end", 5, true, 3, 0x4, {"RequestSceneStep 24"}},
      {"mission 3 in phase A leaves to the list", 5, true, 3, 0x0, {"RequestSceneStep 29"}},
      {"phase B of another mission", 5, true, 5, 0x4, {"RequestSceneStep 29"}},
      {"button and the end of the intro", 200, true, 4, 0, {"RequestSceneStep 29", "RequestSceneStep 21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU8(kContext + 39, c.mission);
    WriteU32(kState + 32, c.state_flags);
    WriteU32(kMain + 536, c.button ? 0x800 : 0x7FF);
    WriteU32(kOverlay + 76, 0xDEAD);
    Step(20, c.frame);
    RunTrial1Steps();
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(ReadU32(kOverlay + 76), 4321u);
    EXPECT_EQ(ReadU32(kState + 56), 500u);  // the countdown waits for the flight
  }
}

TEST_F(TrialTest, TrialOneFlightCountsDownAndEndsOnTheLimitTheSquareOrTheTime) {
  struct Case {
    const char* name;
    std::uint32_t frame = 5;
    float x = 1000.0f, z = -2000.0f, value = 200.0f;
    std::uint32_t countdown = 500, unit_flags = 0x1000000, state_flags = 0;
    std::uint8_t mission = 4;
    Lines trace;
    std::uint32_t countdown_after = 499;
    bool left = false;
  };
  const Case cases[] = {
      {.name = "inside, flying, time left"},
      {.name = "first frame", .frame = 0, .trace = {"RequestHudMessage 0 0 0"}},
      {.name = "below the limit", .value = 99.99f, .trace = {"PostPlayerAlert 12", "RequestSceneStep 22"}},
      {.name = "below the limit in mission 3's phase B", .value = 99.99f, .state_flags = 0x4, .mission = 3,
       .trace = {"PostPlayerAlert 12", "RequestSceneStep 23"}},
      {.name = "at the limit", .value = 100.0f},
      {.name = "on the square's low x edge", .x = -31768.0f},
      {.name = "past the low x edge", .x = -31769.0f, .trace = {"RequestSceneStep 22"}, .left = true},
      {.name = "on the high x edge", .x = 33768.0f},
      {.name = "past the high x edge", .x = 33769.0f, .trace = {"RequestSceneStep 22"}, .left = true},
      {.name = "on the low z edge", .z = -34768.0f},
      {.name = "past the low z edge", .z = -34769.0f, .trace = {"RequestSceneStep 22"}, .left = true},
      {.name = "on the high z edge", .z = 30768.0f},
      {.name = "past the high z edge", .z = 30769.0f, .trace = {"RequestSceneStep 22"}, .left = true},
      {.name = "time runs out", .countdown = 1, .trace = {"RequestSceneStep 22"}, .countdown_after = 0},
      {.name = "time was out", .countdown = 0, .trace = {"RequestSceneStep 22"}, .countdown_after = 0},
      {.name = "the aircraft is lost", .unit_flags = 0, .trace = {"RequestSceneStep 22"}},
      {.name = "the time warning", .countdown = 1801, .trace = {"PostPlayerAlert 14"}, .countdown_after = 1800},
      {.name = "past the time warning", .countdown = 1800, .countdown_after = 1799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU8(kContext + 39, c.mission);
    WriteU32(kState + 32, c.state_flags);
    WriteU32(kState + 56, c.countdown);
    WriteU32(unit_ + 76, c.unit_flags);
    WriteF32(unit_ + 0, c.x);
    WriteF32(unit_ + 8, c.z);
    WriteF32(aircraft_ + 304, c.value);
    WriteU32(kWork + 5736, 0x1);
    WriteU32(kMain + 536, 0);
    Step(21, c.frame);
    RunTrial1Steps();
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(ReadU32(kState + 56), c.countdown_after);
    EXPECT_EQ(ReadU32(kState + 32), c.state_flags | (c.left ? 0x40000000u : 0u));
    EXPECT_EQ(ReadU32(kWork + 5736), c.frame == 0 ? 0x101u : 0x1u);  // the views snap at the start
    EXPECT_EQ(ReadU32(kOverlay + 76), 4321u);
  }
  // The button leaves the flight as it leaves the intro: to the weapon list,
  // or in mission 3's phase B to its end.
  for (const auto& [mission, step] : {std::pair<std::uint8_t, std::uint32_t>{4, 29}, {3, 24}}) {
    SCOPED_TRACE(mission);
    calls.Clear();
    WriteU8(kContext + 39, mission);
    WriteU32(kState + 32, 0x4);
    WriteU32(kState + 56, 500);
    WriteU32(kMain + 536, 0x800);
    Step(21, 5);
    RunTrial1Steps();
    EXPECT_EQ(Trace(), (Lines{"RequestSceneStep " + std::to_string(step)}));
  }
}

TEST_F(TrialTest, TrialOneResultRetriesReplaysOrStartsOver) {
  struct Case {
    const char* name;
    std::uint32_t frame;
    float fade;
    std::uint32_t unit_flags, countdown, state_flags;
    std::int16_t hit_points;
    Lines trace;
    float target, time;  // fade target and time after the frame (-1 untouched)
    std::int16_t hit_points_after;
    std::uint32_t unit_flags_after;
    bool clock = true;
  };
  const Case cases[] = {
      {"downed: the step starts over", 0, 0.0f, 0x1200000, 100, 0, 5, {"RequestSceneStep 22"}, -1, -1, 5, 0x1200000,
       false},
      {"left the square: alert and message", 0, 0.0f, 0x1000000, 100, 0x40000000, 5,
       {"PostPlayerAlert 15", "RequestHudMessage 0 1 0"}, -1, -1, 5, 0x1000000},
      {"left the square: fade out at 240", 240, 0.0f, 0x1000000, 100, 0x40000000, 5, {}, 1.0f, 1.0f, 5, 0x1000000},
      {"left the square: black, retry", 300, 1.0f, 0x1000000, 100, 0x40000000, 5, {"RequestSceneStep 20"}, -1, -1,
       5, 0x1000000},
      {"goal: message", 0, 0.0f, 0x1000000, 100, 0, 5, {"RequestHudMessage 0 2 0"}, -1, -1, 5, 0x1000000},
      {"goal: no fade at 240", 240, 0.0f, 0x1000000, 100, 0, 5, {}, -1, -1, 5, 0x1000000},
      {"goal: fade out at 360", 360, 0.5f, 0x1000000, 100, 0, 5, {}, 1.0f, 1.0f, 5, 0x1000000},
      {"goal: black, the replay", 400, 1.0f, 0x1000000, 100, 0, 5,
       {"RequestSceneStep 16", "StopVibrationAndMessages"}, -1, -1, 5, 0x1000000},
      {"lost: message", 0, 0.0f, 0, 100, 0, 5, {"RequestHudMessage 0 1 0"}, -1, -1, 5, 0},
      {"lost: fade out at 240", 240, 0.0f, 0, 100, 0, 5, {}, 1.0f, 1.0f, 5, 0},
      {"time out: fade out at 240", 240, 0.0f, 0x1000000, 0, 0, 5, {}, 1.0f, 1.0f, 5, 0x1000000},
      {"lost: black, hit points kept, retry", 300, 1.0f, 0, 100, 0, 5, {"RequestSceneStep 20"}, -1, -1, 5,
       0x31000000},
      {"lost with no hit points: restored", 300, 1.0f, 0, 100, 0, 0, {"RequestSceneStep 20"}, -1, -1, 77,
       0x31000000},
      {"lost with one hit point: kept", 300, 1.0f, 0, 100, 0, 1, {"RequestSceneStep 20"}, -1, -1, 1, 0x31000000},
      {"lost below zero: restored", 300, 1.0f, 0, 100, 0, -3, {"RequestSceneStep 20"}, -1, -1, 77, 0x31000000},
      {"time out: black, retry", 300, 1.0f, 0x1000000, 0, 0x40000000, 0, {"RequestSceneStep 20"}, -1, -1, 77,
       0x31000000},
      {"almost black: waits", 300, 0.99f, 0, 100, 0, 0, {}, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU32(unit_ + 76, c.unit_flags);
    WriteU32(kState + 56, c.countdown);
    WriteU32(kState + 32, c.state_flags);
    WriteU16(unit_ + 94, static_cast<std::uint16_t>(c.hit_points));
    WriteU32(kWork + 5736, 0x10001);
    WriteU8(kOverlay + 81, 0);
    WriteU32(kOverlay + 92, 0);
    WriteU32(kOverlay + 76, 0xDEAD);
    Step(22, c.frame, c.fade);
    RunTrial1Steps();
    EXPECT_EQ(Trace(), c.trace);
    // The caption goes at its first place (x -231, y 183).
    EXPECT_EQ(ReadU32(kOverlay + 92), c.frame == 0 ? 0x00B7FF19u : 0u);
    EXPECT_EQ(FadeTarget(), c.target);
    EXPECT_EQ(FadeTime(), c.time);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(unit_ + 94)), c.hit_points_after);
    EXPECT_EQ(ReadU32(unit_ + 76), c.unit_flags_after);
    EXPECT_EQ(ReadU8(kOverlay + 81), c.frame == 0 ? 255 : 0);  // the caption goes at the step's start
    EXPECT_EQ(ReadU32(kOverlay + 76), c.clock ? 4321u : 0xDEADu);
    // Only the replay after a met goal drops the replay-from-pause flag.
    const bool replay = c.trace.size() == 2 && c.trace[0] == "RequestSceneStep 16";
    EXPECT_EQ(ReadU32(kWork + 5736), replay ? 0x1u : 0x10001u);
  }
}

TEST_F(TrialTest, TrialOneEndingFadesToTheReplayOrTheResults) {
  struct Case {
    const char* name;
    std::uint16_t step;
    std::uint32_t frame;
    float fade;
    std::uint32_t unit_flags;
    Lines trace;
    float target, time;
    bool focus = false;  // view 0's focus point snapped to the aircraft's look-around vector
  };
  const Case cases[] = {
      {"start", 23, 0, 0.0f, 0x1000000, {"RequestHudMessage 0 9 0"}, -1, -1, true},
      {"fade out at 180", 24, 180, 0.0f, 0x1000000, {}, 1.0f, 3.0f},
      {"already fading at 180", 24, 180, 0.25f, 0x1000000, {}, -1, -1},
      {"black: the replay", 23, 300, 1.0f, 0x1000000, {"RequestSceneStep 16", "StopVibrationAndMessages"}, -1, -1},
      {"black: the results scene", 24, 300, 1.0f, 0x1000000, {"RequestScene 5", "StopVibrationAndMessages"}, -1, -1},
      {"lost: back to the result, fading in", 23, 50, 0.5f, 0, {"RequestSceneStep 22"}, 0.0f, 0.5f},
      {"lost while clear", 24, 50, 0.0f, 0, {"RequestSceneStep 22"}, -1, -1},
  };
  // The ending's first frame plays sound 69 of bank 10 and fades the music
  // of stream channel 0 out over 10 seconds to silence, then stops it.
  constexpr std::uint32_t kStream0 = 0x353BF8, kStream1 = 0x353BF8 + 148;
  test::PlayedEffects effects;
  effects.Prepare(70, 10);
  std::uint32_t plays = 0;  // starts of the sound so far
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU32(unit_ + 76, c.unit_flags);
    WriteU32(kWork + 5736, 0x10001);
    WriteU16(kStream0 + 100, 0);
    WriteF32(kStream0 + 104, 0.0f);
    WriteU32(kStream0 + 108, 0x77);
    WriteU32(kStream0 + 112, 0x77);
    WriteU16(kStream1 + 100, 0);
    WriteFocus();
    Step(c.step, c.frame, c.fade);
    RunTrial1Steps();
    EXPECT_EQ(Trace(), c.trace);
    ExpectFocus(c.focus);
    EXPECT_EQ(FadeTarget(), c.target);
    EXPECT_EQ(FadeTime(), c.time);
    EXPECT_EQ(ReadU32(kWork + 5736), c.step == 23 && c.fade == 1.0f ? 0x1u : 0x10001u);
    EXPECT_EQ(ReadU32(kOverlay + 76), 4321u);
    const bool start = c.frame == 0;
    plays += start ? 1 : 0;
    EXPECT_EQ(effects.Count(69), plays);
    EXPECT_EQ(ReadU16(kStream0 + 100), start ? 2u : 0u);
    EXPECT_EQ(ReadF32(kStream0 + 104), start ? 10.0f : 0.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), start ? 0u : 0x77u);
    EXPECT_EQ(ReadU32(kStream0 + 112), start ? 0u : 0x77u);
    EXPECT_EQ(ReadU16(kStream1 + 100), 0u);
  }
}

TEST_F(TrialTest, TrialTwoIntroAndTimedPart) {
  struct Case {
    const char* name;
    std::uint16_t step;
    std::uint32_t frame;
    float fade = 0.0f;
    bool button = false;
    std::uint32_t grounded = 0;
    std::uint32_t accumulator = 0x40800000;  // 4.0
    float value = 1.0f;
    std::uint32_t unit_flags = 0x1000000, countdown = 100;
    Lines trace;
    bool focus = false;  // view 0's focus point snapped to the aircraft's look-around vector
    std::uint32_t countdown_after = 100;
    std::uint32_t accumulator_after = 0x40800000;
    float target = -1.0f, time = -1.0f;
  };
  const Case cases[] = {
      {.name = "intro: fade in", .step = 25, .frame = 0, .fade = 0.5f, .target = 0.0f, .time = 0.5f},
      {.name = "intro: clear already", .step = 25, .frame = 0},
      {.name = "intro: alert", .step = 25, .frame = 2, .trace = {"PostPlayerAlert 16"}},
      {.name = "intro: button too early", .step = 25, .frame = 1, .button = true},
      {.name = "intro: button", .step = 25, .frame = 2, .button = true,
       .trace = {"PostPlayerAlert 16", "RequestSceneStep 27"}, .countdown_after = 0},
      {.name = "intro: still the intro at 179", .step = 25, .frame = 179},
      {.name = "intro: the timed part", .step = 25, .frame = 180, .trace = {"RequestSceneStep 26"}},
      // 4.0 + the step 1 + 3 ulp: the FPU add drops the step's lowest bit
      // and lands on 5.0, which has not passed 5.0.
      {.name = "timed: the accumulator reaches 5.0", .step = 26, .frame = 0,
       .trace = {"RequestHudMessage 0 3 0"}, .focus = true, .countdown_after = 99, .accumulator_after = 0x40A00000},
      {.name = "timed: the accumulator passes 5.0", .step = 26, .frame = 9, .accumulator = 0x40900000,
       .trace = {"RequestSceneStep 27"}, .countdown_after = 99, .accumulator_after = 0x40B00000},
      {.name = "timed: grounded restarts it", .step = 26, .frame = 9, .grounded = 0x20000000, .countdown_after = 99,
       .accumulator_after = 0},
      {.name = "timed: first idle alert", .step = 26, .frame = 600, .value = 0.0f, .trace = {"PostPlayerAlert 18"},
       .countdown_after = 99, .accumulator_after = 0x40A00000},
      {.name = "timed: second idle alert", .step = 26, .frame = 1200, .value = 0.0f,
       .trace = {"PostPlayerAlert 19"}, .countdown_after = 99, .accumulator_after = 0x40A00000},
      {.name = "timed: moving at 600", .step = 26, .frame = 600, .countdown_after = 99,
       .accumulator_after = 0x40A00000},
      {.name = "timed: lost", .step = 26, .frame = 9, .unit_flags = 0, .trace = {"RequestSceneStep 27"},
       .countdown_after = 99, .accumulator_after = 0x40A00000},
      {.name = "timed: time out", .step = 26, .frame = 9, .countdown = 1, .trace = {"RequestSceneStep 27"},
       .countdown_after = 0, .accumulator_after = 0x40A00000},
      // The button ends the timed part as it ends the intro: from frame 2.
      {.name = "timed: button on the first frame", .step = 26, .frame = 0, .button = true,
       .trace = {"RequestHudMessage 0 3 0"}, .focus = true, .countdown_after = 99, .accumulator_after = 0x40A00000},
      {.name = "timed: button too early", .step = 26, .frame = 1, .button = true, .countdown_after = 99,
       .accumulator_after = 0x40A00000},
      {.name = "timed: button at frame 2", .step = 26, .frame = 2, .button = true,
       .trace = {"RequestSceneStep 27", "RequestSceneStep 27"}, .countdown_after = 0, .accumulator_after = 0x40A00000},
      {.name = "timed: button", .step = 26, .frame = 9, .button = true,
       .trace = {"RequestSceneStep 27", "RequestSceneStep 27"}, .countdown_after = 0,
       .accumulator_after = 0x40A00000},
  };
  WriteU32(0x40EC14, 0x3F800003);  // the accumulator's step
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU32(kMain + 536, c.button ? 0x800 : 0);
    WriteU32(aircraft_ + 392, c.grounded | 0x4);
    WriteU32(aircraft_ + 636, c.accumulator);
    WriteF32(aircraft_ + 304, c.value);
    WriteU32(unit_ + 76, c.unit_flags);
    WriteU32(kState + 56, c.countdown);
    WriteU32(kWork + 5736, 0x1);
    WriteFocus();
    Step(c.step, c.frame, c.fade);
    RunTrial2Steps();
    EXPECT_EQ(Trace(), c.trace);
    ExpectFocus(c.focus);
    EXPECT_EQ(ReadU32(kState + 56), c.countdown_after);
    EXPECT_EQ(ReadU32(aircraft_ + 636), c.accumulator_after);
    EXPECT_EQ(FadeTarget(), c.target);
    EXPECT_EQ(FadeTime(), c.time);
    EXPECT_EQ(ReadU32(kWork + 5736), c.step == 26 && c.frame == 0 ? 0x101u : 0x1u);
    EXPECT_EQ(ReadU32(kOverlay + 76), 4321u);
  }
}

TEST_F(TrialTest, TrialTwoResultReturnsToPlayOrRetriesFromTheStartPoint) {
  struct Case {
    const char* name;
    std::uint32_t frame;
    float fade;
    std::uint32_t unit_flags, countdown;
    std::uint8_t mode;
    Lines trace;
    float target, time;
    std::uint8_t mode_after;
    bool clock = true;
  };
  const Case cases[] = {
      {"downed: the step starts over", 0, 0.0f, 0x1200000, 100, 3, {"RequestSceneStep 27"}, -1, -1, 3, false},
      {"done: alert, fade in", 0, 0.5f, 0x1000000, 100, 3, {"PostPlayerAlert 17"}, 0.0f, 0.5f, 4},
      {"done: other part mode kept", 5, 0.0f, 0x1000000, 100, 2, {}, -1, -1, 2},
      {"done: fade out at 180", 180, 0.0f, 0x1000000, 100, 3, {}, 1.0f, 2.0f, 4},
      {"done: black, back to play", 300, 1.0f, 0x1000000, 100, 3, {"RequestSceneStep 11", "RequestHudMessage 0 7 0"},
       -1, -1, 4},
      {"time out: fade out at once", 0, 0.5f, 0x1000000, 0, 3, {}, 1.0f, 2.0f, 3},
      {"time out: nothing at 180", 180, 0.5f, 0x1000000, 0, 3, {}, -1, -1, 3},
      {"time out: black, back to play", 300, 1.0f, 0x1000000, 0, 3,
       {"RequestSceneStep 11", "RequestHudMessage 0 7 0"}, -1, -1, 3},
      {"crashed: message", 0, 0.0f, 0, 100, 3, {"RequestHudMessage 0 4 0"}, -1, -1, 3},
      {"crashed: fade out at 180", 180, 0.0f, 0, 100, 3, {}, 1.0f, 2.0f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU32(unit_ + 76, c.unit_flags);
    WriteU32(kState + 56, c.countdown);
    WriteU8(aircraft_ + 640, c.mode);
    WriteU8(kOverlay + 81, 0);
    WriteU32(kOverlay + 92, 0);
    WriteU32(kOverlay + 76, 0xDEAD);
    Step(27, c.frame, c.fade);
    RunTrial2Steps();
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(ReadU32(kOverlay + 92), c.frame == 0 ? 0x00B7FF19u : 0u);
    EXPECT_EQ(FadeTarget(), c.target);
    EXPECT_EQ(FadeTime(), c.time);
    EXPECT_EQ(ReadU8(aircraft_ + 640), c.mode_after);
    EXPECT_EQ(ReadU8(kOverlay + 81), c.frame == 0 ? 255 : 0);
    EXPECT_EQ(ReadU32(kOverlay + 76), c.clock ? 4321u : 0xDEADu);
  }
  // Crashed and black: the aircraft goes back to the start point and the
  // trial starts again.
  calls.Clear();
  WriteU32(unit_ + 76, 0);
  WriteU8(aircraft_ + 374, 0xEE);
  Step(27, 300, 1.0f);
  RunTrial2Steps();
  EXPECT_EQ(calls.Names(), (Names{"RequestSceneStep"}));
  EXPECT_NE(ReadU8(aircraft_ + 374), 0xEEu) << "the ready pylons counted again";
  EXPECT_EQ(StepRequests(), (Args{25}));
  EXPECT_EQ(ReadU32(unit_ + 76), 0x31000000u);
  EXPECT_EQ(ReadF32(unit_ + 0), 1000.0f);
}

// The start point comes from the joint matrices of the aircraft in the
// flight model set. Players 0 and 1 each have one instance of five joints,
// driven by channels 26 to 30, whose world matrices are the identity moved to
// (0, y, z): player 0's joints of channels 27 and 28 put the contact line's
// points at (0, y0, z0) and (0, y1, z1), its others lie at (0, 99, 99), and
// all of player 1's at (0, -7, 3).
class StartPointTest : public TrialTest {
 protected:
  static void Points(float y0, float z0, float y1, float z1) {
    constexpr std::uint32_t kPlayerInstances = 0x520000, kVariantCounts = 0x520010, kDef = 0x520100;
    WriteU32(kModelSet + 0, kPlayerInstances);
    WriteU32(kModelSet + 28, kVariantCounts);
    WriteU32(kDef + 8, 5);
    for (std::uint32_t p = 0; p < 2; ++p) {
      const std::uint32_t instance = 0x521000 + 0x1000 * p, channels = instance + 0x100, worlds = instance + 0x200;
      WriteU32(kPlayerInstances + 4 * p, instance);
      WriteU8(kVariantCounts + p, 1);
      WriteU32(instance + 8, channels);
      WriteU32(instance + 16, worlds);
      WriteU32(instance + 48, kDef);
      for (std::uint32_t j = 0; j < 5; ++j) {
        const std::uint32_t channel = 26 + j, m = worlds + 64 * j;
        const bool first = p == 0 && channel == 27, second = p == 0 && channel == 28;
        WriteU32(channels + 4 * j, channel);
        for (std::uint32_t i = 0; i < 16; ++i) WriteF32(m + 4 * i, (i % 5 == 0) ? 1.0f : 0.0f);
        WriteF32(m + 52, p == 1 ? -7.0f : first ? y0 : second ? y1 : 99.0f);
        WriteF32(m + 56, p == 1 ? 3.0f : first ? z0 : second ? z1 : 99.0f);
      }
    }
  }
};

TEST_F(StartPointTest, TheGroundPoseSetsThePartsAndGivesTheContactHeightAtZZero) {
  struct Case {
    const char* name;
    float y0, z0, y1, z1;
    std::uint32_t height;
  };
  const Case cases[] = {
      // 4 + (0 - -1) x (10 - 4) / (5 - -1) = 5.
      {"a line through z = 0", 10.0f, 5.0f, 4.0f, -1.0f, 0x40A00000},
      // The product 1e-20 x 1e-20 is a denormal in single precision; the
      // final FPU add flushes it to 0 (a plain add would keep it).
      {"a denormal quotient", 1e-20f, 1.0f, 0.0f, -1e-20f, 0x00000000},
      // The product overflows to infinity in single precision (an FPU
      // multiply would stop at the largest float and give 3.4e18 here); the
      // final FPU add saturates.
      {"an overflowing product", 1e20f, 1e20f, 0.0f, -1e20f, std::bit_cast<std::uint32_t>(kMaxFloat)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    Points(c.y0, c.z0, c.y1, c.z1);
    WriteU8(aircraft_ + 641, 0x10);
    WriteU32(aircraft_ + 392, 0x1);
    // Rates left over from the last flight: the pose clears them.
    for (std::uint32_t k = 0; k < 3; ++k) WriteU32(aircraft_ + 620 + 4 * k, 0x7F7F7F7F);
    const float h = SetUpGroundPose(0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(h), c.height);
    EXPECT_EQ(ReadU8(aircraft_ + 640), 3);
    EXPECT_EQ(ReadU8(aircraft_ + 331), 180);
    for (std::uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(ReadF32(aircraft_ + 608 + 4 * k), 0.5f);
      EXPECT_EQ(ReadF32(aircraft_ + 620 + 4 * k), 0.0f);
    }
    EXPECT_EQ(ReadU8(aircraft_ + 641), 0x17);
    EXPECT_EQ(ReadU32(aircraft_ + 392), 0x20000001u);
  }
  // Unit 1's ground pose has the same contact line: the joint matrices are
  // always flight model 0's.
  AddUnit(1, 0);
  Points(10.0f, 5.0f, 4.0f, -1.0f);
  EXPECT_EQ(SetUpGroundPose(1), 5.0f);
  EXPECT_EQ(ReadU8(AircraftOf(1) + 640), 3);
}

// Player 0's aircraft in the flight model set: five variant instances of a
// hand-made model of five joints, driven by channels 43, 44, 45, 42 and 46
// (48 channels), except that the first variant's last two joints are driven
// by channels 28 and 30 and the fifth's fourth by channel 29. The node's
// dirty-only flag is clear, so a dirty-only joint update only takes the dirty
// bit off the joints it visits.
TEST_F(StartPointTest, TheGroundPoseSetsChannels43To45OfEveryVariantAndResetsTheFifthsJoints) {
  constexpr std::uint32_t kInstanceTable = 0x520000, kCounts = 0x520010, kDef = 0x520100, kJoints = 0x520200;
  constexpr std::uint32_t kNode = 0x520400, kInstances = 0x521000, kArrays = 0x522000;
  constexpr std::int32_t kJointChannel[5] = {43, 44, 45, 42, 46};
  WriteU32(kModelSet + 0, kInstanceTable);
  WriteU32(kModelSet + 28, kCounts);
  WriteU32(kInstanceTable + 0, kInstances);
  WriteU32(kInstanceTable + 4, 0);  // player 1 has no aircraft
  WriteU8(kCounts + 0, 5);
  WriteU32(kDef + 4, 48);
  WriteU32(kDef + 8, 5);
  WriteU32(kDef + 32, kJoints);
  for (std::uint32_t j = 0; j < 5; ++j) WriteU32(kJoints + 80 * j, kNode);
  const auto instance = [](std::uint32_t k) { return kInstances + 76 * k; };
  const auto arrays = [](std::uint32_t k) { return kArrays + 0x400 * k; };
  for (std::uint32_t k = 0; k < 5; ++k) {
    const std::uint32_t i = instance(k), at = arrays(k);
    WriteU32(i + 0, at);           // joint flags
    WriteU32(i + 4, at + 0x40);    // channel values
    WriteU32(i + 8, at + 0x140);   // joint channels
    WriteU32(i + 32, at + 0x160);  // selectors
    WriteU32(i + 48, kDef);
    WriteU32(i + 60, 180);
    for (std::uint32_t c = 0; c < 48; ++c) WriteF32(at + 0x40 + 4 * c, 0.25f);
    for (std::uint32_t j = 0; j < 5; ++j) WriteU32(at + 0x140 + 4 * j, static_cast<std::uint32_t>(kJointChannel[j]));
  }
  WriteU32(arrays(0) + 0x140 + 12, 28);
  WriteU32(arrays(0) + 0x140 + 16, 30);
  WriteU32(arrays(4) + 0x140 + 12, 29);
  SetUpGroundPose(0);
  // The last joint matrix fetched is channel 29's, found only in the fifth
  // variant: the set's word of the instance last searched for player 0.
  EXPECT_EQ(ReadU32(kModelSet + 40), instance(4));

  for (std::uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t at = arrays(k);
    // Channels 43..45 take the three part channels (0.5); their neighbours keep theirs.
    for (std::uint32_t c = 40; c < 48; ++c) {
      EXPECT_EQ(ReadF32(at + 0x40 + 4 * c), c >= 43 && c <= 45 ? 0.5f : 0.25f) << "channel " << c;
    }
    // The joints of the set channels are dirty, except joint 0 of the fifth
    // variant, which the reset of player 0's joints has just updated.
    for (std::uint32_t j = 0; j < 5; ++j) {
      const bool set = j < 3;
      const bool updated = k == 4 && j == 0;
      EXPECT_EQ(ReadU32(at + 4 * j), set && !updated ? 4u : 0u) << "joint " << j;
      EXPECT_EQ(ReadU8(at + 0x160 + j), updated ? 1 : 0) << "joint " << j;
    }
  }
}

TEST_F(StartPointTest, PlacesTheAircraftAtRestOnTheGroundOrInTheAirByTheCounterParity) {
  Points(10.0f, 5.0f, 4.0f, -1.0f);  // contact height 5
  WriteF32(0x40EC00, 700.0f);
  WriteF32(0x40EC04, 1.25f);
  WriteF32(0x40EC08, -0.75f);
  WriteU32(0x40EC0C, 0xA1A1A1A1);
  WriteU32(0x40EC10, 0xB2B2B2B2);
  WriteU8(0x2A2388 + 40, 60);  // strength of unit type 40
  WriteU8(unit_ + 105, 40);
  WriteU32(aircraft_ + 272, 0x340000);  // an aircraft type record
  WriteU8(aircraft_ + 370, 1);
  struct Case {
    const char* name;
    std::uint32_t state_flags, counter;
    std::uint8_t difficulty;
    float x, y, z, heading;
    std::uint32_t state_flags_after, word_308;
    std::uint16_t hit_points;
  };
  // Ground: z = 0.0003662109375 + 4608 with the FPU add (the small operand's
  // bits below the sum's half unit are dropped before the rounding: 4608,
  // where a plain add gives 4608.00049).
  const Case cases[] = {
      {"ground", 0x10, 7, 2, 1000.0f, 42.0f, 4608.0f, 0.0f, 0x10, 0xB2B2B2B2, 60},
      {"ground, hardest", 0x10, 7, 5, 1000.0f, 42.0f, 4608.0f, 0.0f, 0x10, 0xB2B2B2B2, 77},
      {"airborne, even counter", 0x2000010 | 0x4000000, 8, 2, 969.0f, 55.0f, 300.00037f, -0.75f, 0x2000010,
       0xA1A1A1A1, 60},
      {"airborne, odd counter", 0x2000010, 9, 2, 1089.0f, 55.0f, 700.00037f, 1.25f, 0x6000010, 0xA1A1A1A1, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteF32(kDefinition + 0, 1000.0f);
    WriteF32(kDefinition + 4, 50.0f);
    WriteF32(kDefinition + 8, 0.0003662109375f);
    WriteU32(kState + 32, c.state_flags);
    WriteU32(kWork + 5724, c.counter);
    WriteU8(kContext + 40, c.difficulty);
    for (std::uint32_t i = 0; i < 48; i += 4) WriteU32(unit_ + i, 0x7F7F7F7F);
    for (std::uint32_t i = 0; i < 16; i += 4) {
      WriteU32(aircraft_ + i, 0x7F7F7F7F);
      WriteU32(aircraft_ + 312 + i, 0x7F7F7F7F);
    }
    // The words just past the cleared vectors and the seven controls hold
    // values of their own.
    WriteU32(unit_ + 48, 0x7F7F7F7F);
    WriteU32(aircraft_ + 16, 0x7F7F7F7F);
    WriteU32(aircraft_ + 328, 0x7F7F7F7F);
    for (std::uint32_t o = 576; o <= 604; o += 4) WriteU32(aircraft_ + o, 0x7F7F7F7F);
    WriteU32(unit_ + 76, 0x2);
    WriteU32(unit_ + 80, 9);
    WriteU32(aircraft_ + 636, 0x40400000);
    WriteU32(aircraft_ + 708, 3);
    WriteU32(aircraft_ + 712, 4);
    WriteU32(aircraft_ + 724, 5);
    WriteU32(aircraft_ + 392, 0);
    WriteU8(aircraft_ + 374, 0xEE);
    PlaceAircraftAtStartPoint();
    EXPECT_TRUE(calls.Names().empty());
    EXPECT_NE(ReadU8(aircraft_ + 374), 0xEEu) << "the ready pylons counted again";
    EXPECT_EQ(ReadU8(aircraft_ + 370), 1);  // the special weapon slot is set again
    EXPECT_EQ(ReadU32(unit_ + 76), 0x31000002u);
    EXPECT_EQ(ReadF32(aircraft_ + 636), 0.0f);
    EXPECT_EQ(ReadU16(unit_ + 94), c.hit_points);
    EXPECT_EQ(ReadU32(unit_ + 80), 0u);
    EXPECT_EQ(ReadU32(aircraft_ + 724), 0u);
    EXPECT_EQ(ReadU32(aircraft_ + 712), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(aircraft_ + 708), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(aircraft_ + 392), 0x20800000u);
    EXPECT_EQ(ReadU32(kState + 32), c.state_flags_after);
    const float position[4] = {c.x, c.y, c.z, 1.0f};
    const float angles[4] = {0.0f, c.heading, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadF32(unit_ + 4 * i), position[i]) << i;
      EXPECT_EQ(ReadF32(unit_ + 16 + 4 * i), angles[i]) << i;
      EXPECT_EQ(ReadU32(kState + 4 * i), ReadU32(unit_ + 4 * i)) << i;  // the saved start
      EXPECT_EQ(ReadU32(kState + 16 + 4 * i), ReadU32(unit_ + 16 + 4 * i)) << i;
      EXPECT_EQ(ReadU32(unit_ + 32 + 4 * i), 0u) << i;
      EXPECT_EQ(ReadU32(aircraft_ + 4 * i), 0u) << i;
      EXPECT_EQ(ReadU32(aircraft_ + 312 + 4 * i), 0u) << i;
    }
    EXPECT_EQ(ReadU32(unit_ + 48), 0x7F7F7F7Fu);
    EXPECT_EQ(ReadU32(aircraft_ + 16), 0x7F7F7F7Fu);
    EXPECT_EQ(ReadU32(aircraft_ + 328), 0xB47F7F7Fu);  // byte +331 is the ground pose's 180
    EXPECT_EQ(ReadU32(aircraft_ + 604), 0x7F7F7F7Fu);
    EXPECT_EQ(ReadU32(aircraft_ + 308), c.word_308);
    const std::pair<std::uint32_t, float> controls[] = {{576, 0.0f}, {596, 0.5f}, {580, 0.0f}, {584, 0.0f},
                                                        {588, 0.0f}, {592, 0.5f}, {600, 0.5f}};
    for (const auto& [offset, value] : controls) EXPECT_EQ(ReadF32(aircraft_ + offset), value) << offset;
  }
}

TEST_F(TrialTest, FadeOutAtItsFrameAndTheSmallReaders) {
  Step(22, 240, 0.25f);
  EXPECT_EQ(FadeOutAt(239), 0.25f);
  EXPECT_EQ(FadeTarget(), -1.0f);
  EXPECT_EQ(FadeOutAt(240), 0.25f);
  EXPECT_EQ(FadeTarget(), 1.0f);
  EXPECT_EQ(FadeTime(), 1.0f);
  EXPECT_EQ(GetStepFrameCount(), 240u);
  EXPECT_EQ(GetPlayer0FadeLevel(), 0.25f);
  for (const auto& [word, pressed] : {std::pair{0x800u, true}, std::pair{0xFFFFF7FFu, false}}) {
    WriteU32(kMain + 536, word);
    EXPECT_EQ(IsTrialButtonPressed(), pressed) << std::hex << word;
  }
}

}  // namespace
}  // namespace timed_trials_test
}  // namespace tavo::game::test_flight_extras
