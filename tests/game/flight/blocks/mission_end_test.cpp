// The one-player mission end: the end rules of one play frame (a table), the
// radio hints of the z-bound missions, mission 7's and mission 15's own ends,
// and the end step frame by frame: its messages and which step follows once
// player 0's view has faded out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight/mission_end.h"
#include "flight/view_fades.h"
#include "flight_test_fixture.h"

namespace tavo::test {
namespace mission_end_test {
namespace {

using namespace tavo::game;
using Args = std::vector<std::uint32_t>;

// Pokes mission state, definition and unit fields into guest memory, runs CheckMissionEnd for a
// play frame or RunMissionEndStep for a frame of step 12, and reads back the flags, outcome,
// requested step and recorded calls. SetUp leaves a mission in which no end rule fires, so a row
// sets what it is about. EndStepTest inherits that state and adds a frame loop that calls
// UpdateViewFades after the step, because the follow-up waits until player 0's view level is 1.0.
// Guest memory is the shared state, so several tables tear it down and set it up again between
// rows.
class MissionEndTest : public FlightBlocksFixture {
 protected:
  void SetUp() override {
    FlightBlocksFixture::SetUp();
    // Defaults that a unit near the origin does not meet: rules 0 (the count goal), a limit of
    // 108000 frames, a count goal of 9999, the z bound at -262144, the area's half-width d and a
    // byte goal of 100. At +52, 255 means no end message. The word at +84 is how many frames an
    // accomplished mission runs on before its fade starts.
    WriteU32(kDefinition + 16, 0);
    WriteU32(kDefinition + 20, 108000);
    WriteU32(kDefinition + 24, 9999);
    WriteF32(kDefinition + 28, -262144.0f);
    WriteF32(kDefinition + 32, 262144.0f);
    WriteU8(kDefinition + 40, 100);
    WriteU8(kDefinition + 52, 255);
    WriteU32(kDefinition + 84, 600);
    SetMission(1);
    WriteU32(0x410B28, 0x4C5000);  // nearest point list
    WriteF32(0x40DA84, 0.25f);     // view fade step
  }
  // Bits the tests rely on: 0x1 accomplished, 0x2 count goal met, 0x4 phase B, 0x8 phase A's goal
  // reached, 0x40 failed by the scripts. The end step adds 0x80 for a replay after a failure and
  // 0x400 for the long wait.
  static std::uint32_t Flags() { return ReadU32(kState + 32); }
  // The reasons are bits and can add up: 0x1 accomplished, 0x2 time, 0x4 destroyed, 0x8 out of the
  // area, 0x20 failed by the scripts or by the special ends of missions 7 and 15.
  static std::uint8_t Outcome() { return ReadU8(kState + 125); }
  static void SetPosition(float x, float y, float z) {
    WriteF32(kUnit0, x);
    WriteF32(kUnit0 + 4, y);
    WriteF32(kUnit0 + 8, z);
  }
};

struct EndRuleCase {
  const char* name;
  // Bit 1 selects the byte goal and bit 2 the z bound; with neither, the count goal applies. Bit
  // 0x200 turns a reached goal into the mark 0x8 without an end, so 0x201 is a byte goal that
  // closes phase A.
  std::uint32_t rules;     // definition +16
  std::uint8_t mission;
  std::uint8_t play_mode, flight_mode;
  std::uint32_t flags;     // state +32 before
  std::uint32_t clock;     // state +36
  std::uint8_t progress;   // state +124
  std::uint8_t byte_goal;  // definition +40
  std::uint16_t score;     // unit +92
  float x, z;
  std::int16_t hit_points;
  std::uint32_t flags_after;
  std::uint8_t outcome;
  std::uint16_t step;  // 0: none requested
};

TEST_F(MissionEndTest, EndRulesOfOnePlayFrame) {
  // Neighbouring rows sit on both sides of a limit: 107999 and 108000 frames, 9998 and 9999
  // points, -262144 and -262145 in z. Others fix the precedence: with no hit points and the goal
  // reached the outcome is 0x4 and the flags stay 0, so destruction beats success. Time and area
  // failing together give 0x2 | 0x8 = 0xA. With flag 0x1 already set, neither of those two rules
  // acts, although that row breaks both.
  const EndRuleCase cases[] = {
      {"nothing yet", 0, 1, 0, 0, 0, 100, 0, 100, 0, 0, 0, 50, 0, 0, 0},
      {"byte goal reached", 1, 1, 0, 0, 0, 100, 3, 3, 0, 0, 0, 50, 0x1, 0x1, 12},
      {"byte goal one short", 1, 1, 0, 0, 0, 100, 2, 3, 0, 0, 0, 50, 0, 0, 0},
      {"byte goal compared signed: -6 is reached by 0", 1, 1, 0, 0, 0, 100, 0, 250, 0, 0, 0, 50, 0x1, 0x1, 12},
      {"byte goal compared signed: -128 is below -6", 1, 1, 0, 0, 0, 100, 0x80, 250, 0, 0, 0, 50, 0, 0, 0},
      {"byte goal only marks phase A", 0x201, 1, 0, 0, 0, 100, 3, 3, 0, 0, 0, 50, 0x8, 0, 0},
      {"count goal met: marked, no end", 0, 1, 0, 0, 0, 100, 0, 100, 9999, 0, 0, 50, 0x2, 0, 0},
      {"count goal one short", 0, 1, 0, 0, 0, 100, 0, 100, 9998, 0, 0, 50, 0, 0, 0},
      {"count goal met and the time runs out", 0, 1, 0, 0, 0, 108000, 0, 100, 9999, 0, 0, 50, 0x1, 0x1, 12},
      {"count goal met and the time runs out, phase A only", 0x200, 1, 0, 0, 0x2, 108000, 0, 100, 0, 0, 0, 50, 0x8,
       0, 0},
      {"time runs out without the goal", 0, 1, 0, 0, 0, 108000, 0, 100, 0, 0, 0, 50, 0, 0x2, 12},
      {"one frame before the limit", 0, 1, 0, 0, 0, 107999, 0, 100, 0, 0, 0, 50, 0, 0, 0},
      {"mission 17: the time limit is its goal", 0, 17, 0, 0, 0, 108000, 0, 100, 0, 0, 0, 50, 0x1, 0x1, 12},
      {"z bound reached", 2, 1, 0, 0, 0, 100, 0, 100, 0, 0, -262145.0f, 50, 0x1, 0x1, 12},
      {"exactly at the z bound is not below it", 2, 1, 0, 0, 0, 100, 0, 100, 0, 0, -262144.0f, 50, 0, 0, 0},
      {"z bound reached in mission 3: trial 1", 2, 3, 0, 0, 0, 100, 0, 100, 0, 0, -262145.0f, 50, 0x20000001, 0x1,
       20},
      {"below the z bound in a count mission: trial 1", 0, 1, 0, 0, 0, 100, 0, 100, 0, 0, -262145.0f, 50, 0, 0, 20},
      {"campaign mission far below: not out of the area", 0, 18, 0, 0, 0, 100, 0, 100, 0, 0, -300000.0f, 50, 0, 0,
       20},
      {"in flight mode 3 the z bound starts nothing", 0, 1, 0, 3, 0, 100, 0, 100, 0, 0, -262145.0f, 50, 0, 0, 0},
      {"mission 19 far below: out of the area", 0, 19, 0, 0, 0, 100, 0, 100, 0, 0, -300000.0f, 50, 0, 0x8, 12},
      {"play mode 3 far below: out of the area", 0, 1, 3, 0, 0, 100, 0, 100, 0, 0, -300000.0f, 50, 0, 0x8, 12},
      {"past x = d", 0, 1, 0, 0, 0, 100, 0, 100, 0, 262145.0f, 0, 50, 0, 0x8, 12},
      {"past x = -d", 0, 1, 0, 0, 0, 100, 0, 100, 0, -262145.0f, 0, 50, 0, 0x8, 12},
      {"past z = d", 0, 1, 0, 0, 0, 100, 0, 100, 0, 0, 262145.0f, 50, 0, 0x8, 12},
      {"out of the area as the time runs out", 0, 1, 0, 0, 0, 108000, 0, 100, 0, 262145.0f, 0, 50, 0, 0xA, 12},
      {"destroyed", 0, 1, 0, 0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 0x4, 12},
      {"destroyed as the goal is reached", 1, 1, 0, 0, 0, 100, 3, 3, 0, 0, 0, 0, 0, 0x4, 12},
      {"the scripts fail the mission", 0, 1, 0, 0, 0x40, 100, 0, 100, 0, 0, 0, 50, 0x40, 0x20, 12},
      {"accomplished earlier: the area and time rules rest", 0, 1, 0, 0, 0x1, 108000, 0, 100, 0, 262145.0f, 0, 50,
       0x1, 0, 0},
  };
  for (const EndRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags, outcome and step requests stay in guest memory after a check, so a row without this
    // reset would start from the end of the row before. The recorder is created after the reset
    // and lives for one row.
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    WriteU32(kDefinition + 16, c.rules);
    SetMission(c.mission);
    SetPlayMode(c.play_mode);
    SetFlightMode(c.flight_mode);
    WriteU32(kState + 32, c.flags);
    WriteU32(kState + 36, c.clock);
    WriteU8(kState + 124, c.progress);
    WriteU8(kDefinition + 40, c.byte_goal);
    WriteU16(kUnit0 + 92, c.score);
    SetPosition(c.x, 100.0f, c.z);
    WriteU16(kUnit0 + 94, static_cast<std::uint16_t>(c.hit_points));
    CheckMissionEnd();
    EXPECT_EQ(Flags(), c.flags_after);
    EXPECT_EQ(Outcome(), c.outcome);
    EXPECT_EQ(StepRequested(), c.step != 0);
    // The step number means something only while the request bit is set, so a row with step 0
    // checks just that the bit is clear.
    if (c.step != 0) {
      EXPECT_EQ(RequestedStep(), c.step);
    }
  }
}

TEST_F(MissionEndTest, ZBoundMissionsGiveTheirRadioHints) {
  WriteU32(kDefinition + 16, 2);
  // The first two values are the heading limits and the third is the height limit. The rows show
  // that the limits themselves are outside: headings of exactly 1.0 and -1.0 give no hint, and
  // mission 6 gives its hint at a height of 400 but not at 500.
  WriteF32(0x40DD04, 1.0f);
  WriteF32(0x40DD08, -1.0f);
  WriteF32(0x40DD0C, 500.0f);
  const struct {
    std::uint8_t mission;
    std::uint32_t clock;
    float heading, height;
    std::vector<Args> hints;
  } cases[] = {
      {3, 600, 0.0f, 1000.0f, {{22, 1, 0}}},
      {4, 1200, 0.5f, 1000.0f, {{15, 5, 0}}},
      {6, 1800, 0.0f, 400.0f, {{24, 1, 0}, {25, 1, 0}}},
      {6, 900, 0.0f, 400.0f, {{25, 1, 0}}},
      {6, 900, 0.0f, 500.0f, {}},
      {3, 601, 0.0f, 1000.0f, {}},
      {3, 600, 1.0f, 1000.0f, {}},
      {3, 600, -1.0f, 1000.0f, {}},
      {5, 600, 0.0f, 1000.0f, {}},
  };
  // Memory is not reset here, since a row writes the fields that decide its hints. With z at 0 the
  // aircraft is 262144 above the bound, far from the warning at 65536, so that warning cannot add
  // an entry to the list.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission) * 100000 + c.clock);
    CallRecorder calls;
    SetMission(c.mission);
    WriteU32(kState + 36, c.clock);
    WriteF32(kUnit0 + 20, c.heading);
    SetPosition(0.0f, c.height, 0.0f);
    CheckMissionEnd();
    std::vector<Args> got;
    for (const auto& call : calls.CallsOf("QueueRandomMessageId")) got.push_back(call.args);
    // Compares the whole list, so the order counts too: mission 6 at clock 1800 must queue 24
    // before 25, while at 900 it queues 25 alone.
    EXPECT_EQ(got, c.hints);
  }
}

// Missions 3 and 6 warn once, in the frame before the aircraft comes within
// 65536 of the z bound.
TEST_F(MissionEndTest, ZBoundWarningComesOnceBeforeTheBound) {
  WriteU32(kDefinition + 16, 2);
  // Clock 1 is not a frame for the timed hints, which go through the same QueueRandomMessageId. At
  // one of their frames the counts below would include them.
  WriteU32(kState + 36, 1);
  for (const std::uint8_t mission : {3, 6, 4}) {
    SCOPED_TRACE(static_cast<int>(mission));
    SetMission(mission);
    // Bit 0x01 stands for other data in the byte. The warning must add its own bit 0x08 and keep
    // the rest, which gives 0x09, and must leave 0x01 alone in mission 4.
    WriteU8(kAircraft0 + 642, 0x01);
    CallRecorder calls;
    const float bound = -262144.0f;
    // The test looks one frame ahead by adding the z velocity. At 300 above the warning line and
    // -200 per frame the next frame is still 100 above it, so nothing is queued. From 100 above,
    // the next frame is 100 below and the warning comes.
    SetPosition(0.0f, 0.0f, bound + 65536.0f + 300.0f);
    WriteF32(kUnit0 + 40, -200.0f);
    CheckMissionEnd();
    EXPECT_TRUE(calls.CallsOf("QueueRandomMessageId").empty()) << "still 100 short of the warning frame";
    SetPosition(0.0f, 0.0f, bound + 65536.0f + 100.0f);
    CheckMissionEnd();
    // The second check has the same position and velocity and would warn again if bit 0x08, set by
    // the first, did not hold it back.
    CheckMissionEnd();
    const auto hints = calls.CallsOf("QueueRandomMessageId");
    if (mission == 4) {
      EXPECT_TRUE(hints.empty());
      EXPECT_EQ(ReadU8(kAircraft0 + 642), 0x01);
      continue;
    }
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].args, (Args{mission == 3 ? 21u : 27u, 1, 0}));
    EXPECT_EQ(ReadU8(kAircraft0 + 642), 0x09);
  }
}

// The warning's two limits: exactly 65536 above the bound is not "above", and
// reaching exactly 65536 in the next frame is "at most".
TEST_F(MissionEndTest, ZBoundWarningLimitsAreExact) {
  WriteU32(kDefinition + 16, 2);
  WriteU32(kState + 36, 1);
  SetMission(3);
  // The sums are whole numbers far below 2^24, which a float holds exactly, so rounding cannot
  // blur the limits. In the second row 65636 - 100 is exactly 65536 and warns; in the third 65637
  // - 100 is 65537 and does not.
  const float bound = -262144.0f;
  WriteF32(kDefinition + 28, bound);
  const struct {
    float above, velocity;
    bool warned;
  } cases[] = {{65536.0f, -100.0f, false}, {65636.0f, -100.0f, true}, {65637.0f, -100.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.above);
    // Clears the warned bit, or the row that warns would silence the rows after it.
    WriteU8(kAircraft0 + 642, 0);
    CallRecorder calls;
    SetPosition(0.0f, 0.0f, bound + c.above);
    WriteF32(kUnit0 + 40, c.velocity);
    CheckMissionEnd();
    EXPECT_EQ(calls.CallsOf("QueueRandomMessageId").size(), c.warned ? 1u : 0u);
    EXPECT_EQ(ReadU8(kAircraft0 + 642), c.warned ? 0x08 : 0);
  }
}

TEST_F(MissionEndTest, Mission7EndsEarlyWhenATargetIsStillActive) {
  const struct {
    const char* name;
    std::uint32_t flags, clock, unit_flags;
    std::uint8_t type;
    bool ends;
  } cases[] = {
      {"a live target at 18300 in phase B", 0x4, 18300, 0x11000000, 53, true},
      {"one frame early", 0x4, 18299, 0x11000000, 53, false},
      {"phase A", 0x0, 18300, 0x11000000, 53, false},
      {"not active", 0x4, 18300, 0x01000000, 53, false},
      {"not alive", 0x4, 18300, 0x10000000, 53, false},
      {"another type", 0x4, 18300, 0x11000000, 52, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    SetMission(7);
    WriteU32(kState + 32, c.flags);
    WriteU32(kState + 36, c.clock);
    WriteU32(kDefinition + 20, 200000);
    // Adding unit 2 first raises the header's count to 3, and adding unit 1 afterwards fills the
    // gap in the address table without lowering the count. The target is therefore neither the
    // player's unit nor the first entry after it. It counts when both 0x10000000 (active) and
    // 0x01000000 (alive) are set and its type is 53.
    const std::uint32_t target = AddUnit(2);
    AddUnit(1);
    WriteU32(target + 76, c.unit_flags);
    WriteU8(target + 105, c.type);
    WriteU16(AddUnit(1) + 94, 10);
    // The value 9.0 is a marker. The early end clears these four floats, and a row that does not
    // end must leave them as they were.
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(kWorkArea + 1072 + 4 * k, 9.0f);
    CheckMissionEnd();
    EXPECT_EQ(Flags(), c.ends ? (c.flags | 0x100000u) : c.flags);
    EXPECT_EQ(Outcome(), c.ends ? 0x20 : 0);
    EXPECT_EQ(StepRequested(), c.ends);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ReadF32(kWorkArea + 1072 + 4 * k), c.ends ? 0.0f : 9.0f);
  }
  SetMission(8);
  WriteU32(kState + 32, 0x4);
  ClearRequests();
  CheckMissionEnd();
  EXPECT_FALSE(StepRequested()) << "only mission 7";
}

TEST_F(MissionEndTest, Mission15EndingFadesOutOnSuccessOrFailsAfter120Frames) {
  SetMission(15);
  WriteU32(kState + 32, 0x40000);
  WriteU8(kState + 124, 1);
  WriteU8(kMissionContext + 44, 9);
  // Success: the fade starts, and the closing sequence follows in the frame
  // in which the view is exactly black.
  int frames = 0;
  // The check runs before the fade update, so it sees the level left by the frame before, and the
  // request comes one check after the view turns black. The limit of 50 stops the loop if no
  // request is made.
  while (!StepRequested() && frames < 50) {
    CheckMissionEnd();
    UpdateViewFades();
    ++frames;
  }
  EXPECT_EQ(ReadF32(kWorkArea + 5760), 1.0f);
  EXPECT_EQ(ReadF32(kWorkArea + 5744), 1.0f);
  EXPECT_EQ(RequestedStep(), 13);
  EXPECT_EQ(Flags(), 0x40001u);
  EXPECT_EQ(Outcome(), 0x1);
  EXPECT_EQ(ReadU8(kMissionContext + 44), 0);
  // The ending's own counter has counted every check, including the one that made the request.
  EXPECT_EQ(ReadU32(kState + 60), static_cast<std::uint32_t>(frames));

  // Failure: 120 frames pass, the 121st fails the mission.
  GuestMemoryFixture::TearDown();
  SetUp();
  SetMission(15);
  // Starts as an accomplished mission with the progress byte left unset. The failure has to take
  // the success back: flag 0x1 is cleared, leaving 0x40000, and outcome 0x1 is replaced by 0x20
  // and not joined with it.
  WriteU32(kState + 32, 0x40001);
  WriteU8(kState + 125, 0x1);
  for (int f = 0; f < 120; ++f) CheckMissionEnd();
  EXPECT_FALSE(StepRequested());
  CheckMissionEnd();
  EXPECT_EQ(RequestedStep(), 13);
  EXPECT_EQ(Flags(), 0x40000u);
  EXPECT_EQ(Outcome(), 0x20);
  EXPECT_EQ(ReadU8(kMissionContext + 44), 1);
}

TEST_F(MissionEndTest, TheEndingCounterRunsOnlyInMission15WithItsFlag) {
  const struct {
    std::uint8_t mission;
    std::uint32_t flags;
  } cases[] = {{15, 0x0}, {14, 0x40000}, {16, 0x40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission));
    GuestMemoryFixture::TearDown();
    SetUp();
    SetMission(c.mission);
    WriteU32(kState + 32, c.flags);
    // The counter starts at 500, well past the 120 frames after which the ending fails. If it ran
    // in one of these rows, the failure would show at once as a step request and outcome 0x20.
    WriteU32(kState + 60, 500);
    WriteU8(kMissionContext + 44, 9);
    CheckMissionEnd();
    EXPECT_EQ(ReadU32(kState + 60), 500u);
    EXPECT_FALSE(StepRequested());
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(ReadU8(kMissionContext + 44), 9);
  }
}

TEST_F(MissionEndTest, CountdownAndScriptMessage) {
  CallRecorder calls;
  // Two independent things in one frame: the countdown at +134 drops by one, and flag 0x200 queues
  // the message whose id is at +132. The flag is cleared as the message is queued, so the later
  // checks do not queue it again. The countdown must stop at 0, because a 16-bit value would
  // otherwise wrap to 65535.
  WriteU16(kState + 134, 2);
  WriteU32(kState + 32, 0x200);
  WriteU16(kState + 132, 300);
  CheckMissionEnd();
  EXPECT_EQ(ReadU16(kState + 134), 1);
  EXPECT_EQ(Flags(), 0u);
  ASSERT_EQ(calls.CallsOf("QueueMessageId").size(), 1u);
  EXPECT_EQ(calls.CallsOf("QueueMessageId")[0].args, (Args{300}));
  CheckMissionEnd();
  CheckMissionEnd();
  EXPECT_EQ(ReadU16(kState + 134), 0) << "stops at 0";
  EXPECT_EQ(calls.Count("QueueMessageId"), 1u);
}

// --- The end step ------------------------------------------------------------------------------

class EndStepTest : public MissionEndTest {
 protected:
  struct Run {
    int fade_start = -1;  // frame whose step set the fade target
    int request = -1;     // frame that requested the follow-up
    std::uint16_t step = 0;
    float level_before = -1.0f;
  };
  // Frames of step 12 from 0 until a step or scene change is requested.
  static Run RunUntilRequest(int limit, std::uint32_t button6_at = 0xFFFFFFFF) {
    Run run;
    float previous = -1.0f;
    for (int f = 0; f < limit; ++f) {
      // The step times its waits and messages by this frame counter, which nothing else advances
      // here. Button 6 is bit 0x40 and is down for one frame; the default 0xFFFFFFFF lies beyond
      // the frames run, so it is not pressed.
      WriteU32(kWorkArea + 5716, static_cast<std::uint32_t>(f));
      WriteU32(kContext + 692, static_cast<std::uint32_t>(f) == button6_at ? 0x40 : 0);
      ClearRequests();
      const float level = ReadF32(kWorkArea + 5744);
      RunMissionEndStep();
      if (run.fade_start < 0 && ReadF32(kWorkArea + 5760) == 1.0f) run.fade_start = f;
      // Tests the whole request word and not just the step bit, because flight mode 3 asks for a
      // scene change. Returning before UpdateViewFades leaves the level as the step saw it, and
      // level_before holds the level one frame earlier.
      if (ReadU32(kContext + 4) != 0) {
        run.request = f;
        run.step = RequestedStep();
        run.level_before = previous;
        return run;
      }
      previous = level;
      UpdateViewFades();
    }
    return run;
  }
};

struct FollowCase {
  const char* name;
  std::uint8_t mission, play_mode, flight_mode;
  std::uint32_t flags;
  std::uint8_t outcome;
  float x;
  std::uint32_t button6_at;
  int fade_start;
  std::uint16_t step;  // 0: a menu page
  std::uint32_t flags_after;
  float z = 0.0f;
};

TEST_F(EndStepTest, WhatFollowsOnceTheViewIsBlack) {
  const FollowCase cases[] = {
      {"accomplished: the replay", 1, 0, 0, 0x1, 0x1, 100.0f, ~0u, 10, 16, 0x1},
      {"accomplished far below the area: at once", 1, 0, 0, 0x1, 0x1, 0, ~0u, 0, 16, 0x1, -262145.0f},
      {"accomplished, button 6", 1, 0, 0, 0x1, 0x1, 0, 3, 3, 16, 0x1},
      {"accomplished out of the area: at once", 1, 0, 0, 0x1, 0x1, 262145.0f, ~0u, 0, 16, 0x1},
      {"accomplished out of the area in mission 4", 4, 0, 0, 0x1, 0x1, 262145.0f, ~0u, 10, 16, 0x1},
      {"accomplished out of the area in mission 6", 6, 0, 0, 0x1, 0x1, 262145.0f, ~0u, 10, 16, 0x1},
      {"accomplished mission 5: the closing sequence", 5, 0, 0, 0x1, 0x1, 0, ~0u, 10, 13, 0x1},
      {"accomplished mission 14: the closing sequence", 14, 0, 0, 0x1, 0x1, 0, ~0u, 10, 13, 0x1},
      {"accomplished in flight mode 3: menu page 26", 33, 0, 3, 0x1, 0x1, 0, ~0u, 10, 0, 0x1},
      {"destroyed: the replay of the crash", 1, 0, 0, 0x0, 0x4, 0, ~0u, 240, 16, 0x80},
      {"destroyed, button 6", 1, 0, 0, 0x0, 0x4, 0, 7, 7, 16, 0x80},
      {"destroyed without the replay: the end menu", 1, 0, 0, 0x8000, 0x4, 0, ~0u, 240, 28, 0x8000},
      {"time ran out: the end menu", 1, 0, 0, 0x0, 0x2, 0, ~0u, 240, 28, 0x0},
      {"time ran out in mission 4: the long wait", 4, 0, 0, 0x0, 0x2, 0, ~0u, 600, 28, 0x400},
      {"time ran out in mission 15: 480", 15, 0, 0, 0x0, 0x2, 0, ~0u, 480, 28, 0x400},
      {"time ran out in mission 4 in phase B", 4, 0, 0, 0x4, 0x2, 0, ~0u, 240, 28, 0x4},
      {"mission 17 with the long wait", 17, 0, 0, 0x400, 0x8, 0, ~0u, 780, 28, 0x400},
      {"mission 18 with the long wait", 18, 0, 0, 0x400, 0x20, 0, ~0u, 600, 28, 0x400},
      {"left the area: the end menu", 1, 0, 0, 0x0, 0x8, 0, ~0u, 240, 28, 0x0},
      {"play mode 3: the replay after 300", 1, 3, 0, 0x0, 0x2, 0, ~0u, 300, 16, 0x80},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    // With 10 here an accomplished row starts its fade at frame 10, unless button 6 or leaving the
    // area brings it forward. Failures do not use this value: they wait 240 frames, or 480, 600 or
    // 780 with the long wait. Play mode 3 waits 300.
    WriteU32(kDefinition + 84, 10);
    SetMission(c.mission);
    SetPlayMode(c.play_mode);
    SetFlightMode(c.flight_mode);
    WriteU32(kState + 32, c.flags);
    WriteU8(kState + 125, c.outcome);
    SetPosition(c.x, 0.0f, c.z);
    // The replay clears the third byte, turning 0x10101 into 0x101; the other follow-ups keep it.
    WriteU32(kWorkArea + 5736, 0x10101);
    WriteU8(kUnit0 + 98, 7);  // the units are settled in the step's first frame
    WriteU8(kAircraft0 + 393, 9);
    // The 900 frames leave room for the longest wait in the table, 780, and the fade after it.
    const Run run = RunUntilRequest(900, c.button6_at);
    EXPECT_EQ(run.fade_start, c.fade_start);
    ASSERT_GE(run.request, 0);
    EXPECT_GT(run.request, run.fade_start);
    // A level below 1.0 one frame before, and exactly 1.0 at the request, shows that the step asks
    // in the first frame in which the view is black.
    EXPECT_LT(run.level_before, 1.0f) << "the frame before the request";
    EXPECT_EQ(ReadF32(kWorkArea + 5744), 1.0f);
    if (c.step == 0) {
      EXPECT_EQ(ReadU16(kContext + 12), 4) << "the menu scene";
      EXPECT_EQ(ReadU16(0x410E7C), 26);
    } else {
      EXPECT_EQ(run.step, c.step);
    }
    EXPECT_EQ(Flags(), c.flags_after);
    const bool replay = c.step == 16;
    EXPECT_EQ(ReadU32(kWorkArea + 5736), replay ? 0x101u : 0x10101u);
    if (c.step == 13) {
      EXPECT_EQ(ReadU8(kMissionContext + 44), 0);
    }
    EXPECT_EQ(ReadU8(kUnit0 + 98), 255);
    EXPECT_EQ(ReadU8(kAircraft0 + 393), 0);
  }
}

TEST_F(EndStepTest, AccomplishedAndDestroyedRestartsTheStepAsAFailure) {
  WriteU32(kState + 32, 0x1);
  WriteU8(kState + 125, 0x1);
  // The success is already recorded when the hit points are found to be 0. The step then requests
  // itself again, replaces outcome 0x1 by 0x4 and flag 0x1 by 0x8000, the flag that leads to the
  // end menu without a replay.
  WriteU16(kUnit0 + 94, 0);
  WriteU32(kWorkArea + 5716, 5);
  RunMissionEndStep();
  EXPECT_EQ(RequestedStep(), 12);
  EXPECT_EQ(Outcome(), 0x4);
  EXPECT_EQ(Flags(), 0x8000u);
  EXPECT_EQ(ReadF32(kWorkArea + 5760), 0.0f) << "no fade";
  // The restarted step then ends on the end menu, without the replay.
  const Run run = RunUntilRequest(900);
  EXPECT_EQ(run.fade_start, 240);
  EXPECT_EQ(run.step, 28);
}

struct MessageCase {
  const char* name;
  std::uint8_t mission, play_mode, flight_mode;
  std::uint32_t flags;
  std::uint8_t outcome;
  std::uint8_t end_message;
  std::uint8_t attacker;
  std::vector<std::string> expected;  // "name@frame:args"
};

std::string Describe(const CallRecorder::Call& call, int frame) {
  std::string text = call.name + "@" + std::to_string(frame) + ":";
  // The arguments are joined by commas, so a HUD request in frame 60 reads
  // "RequestHudMessage@60:0,9,0".
  for (std::size_t k = 0; k < call.args.size(); ++k) text += (k ? "," : "") + std::to_string(call.args[k]);
  return text;
}

TEST_F(EndStepTest, EndMessagesByOutcome) {
  const MessageCase cases[] = {
      {"accomplished with an end message", 1, 0, 0, 0x1, 0x1, 40, 255,
       {"QueueMessageId@0:40", "RequestHudMessage@60:0,9,0"}},
      {"accomplished without one", 1, 0, 0, 0x1, 0x1, 255, 255, {"RequestHudMessage@60:0,9,0"}},
      {"destroyed, shot down by a named unit", 1, 0, 0, 0x2000, 0x4, 255, 1,
       {"RequestHudMessage@0:0,5,0", "QueueChanceMessage@0:6,0,12,33,0,0"}},
      {"destroyed, no attacker, lost line", 1, 0, 0, 0x6000, 0x4, 255, 255,
       {"RequestHudMessage@0:0,5,0", "QueueChanceMessage@0:7,0,12,49,0,0"}},
      {"destroyed without radio flags", 1, 0, 0, 0x0, 0x4, 255, 1, {"RequestHudMessage@0:0,5,0"}},
      {"destroyed in flight mode 2: no radio", 1, 0, 2, 0x2000, 0x4, 255, 1, {"RequestHudMessage@0:0,5,0"}},
      {"failed by the scripts", 1, 0, 0, 0x2000, 0x20, 255, 1, {"RequestHudMessage@0:0,5,0"}},
      {"time ran out", 1, 0, 0, 0x0, 0x2, 255, 255, {"RequestHudMessage@0:0,15,0", "RequestHudMessage@120:0,5,0"}},
      {"left the area", 1, 0, 0, 0x0, 0x8, 255, 255, {"RequestHudMessage@0:0,16,0", "RequestHudMessage@120:0,5,0"}},
      {"time ran out, mission 4", 4, 0, 0, 0x0, 0x2, 255, 255,
       {"RequestHudMessage@0:0,15,0", "QueueRandomMessageId@2:23,1,0", "RequestHudMessage@120:0,5,0"}},
      {"time ran out, mission 15", 15, 0, 0, 0x0, 0x2, 255, 255,
       {"RequestHudMessage@0:0,15,0", "QueueRandomMessageId@2:35,1,0", "RequestHudMessage@120:0,5,0"}},
      {"time ran out, mission 11", 11, 0, 0, 0x0, 0x2, 255, 255,
       {"RequestHudMessage@0:0,15,0", "QueueRandomMessageId@2:34,1,0", "RequestHudMessage@120:0,5,0"}},
      {"mission 17, line 16", 17, 0, 0, 0x400400, 0x8, 255, 255,
       {"RequestHudMessage@0:0,16,0", "QueueRandomMessageId@2:16,1,0", "RequestHudMessage@120:0,5,0"}},
      {"mission 17, line 18", 17, 0, 0, 0x800400, 0x8, 255, 255,
       {"RequestHudMessage@0:0,16,0", "QueueRandomMessageId@2:18,1,0", "RequestHudMessage@120:0,5,0"}},
      {"mission 18", 18, 0, 0, 0x400, 0x8, 255, 255,
       {"RequestHudMessage@0:0,16,0", "QueueRandomMessageId@2:26,1,0", "RequestHudMessage@120:0,5,0"}},
      {"play mode 3, time", 1, 3, 0, 0x0, 0x2, 40, 255, {"RequestHudMessage@0:0,15,0"}},
      {"play mode 3, area", 1, 3, 0, 0x0, 0x8, 40, 255, {"RequestHudMessage@0:0,16,0"}},
      {"play mode 3, accomplished", 1, 3, 0, 0x1, 0x1, 40, 255, {}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    // A wait of 1000 keeps the accomplished rows from starting their fade within the 130 frames
    // run, which are enough to reach the last message at frame 120. Play mode 3 overwrites the
    // value with 300.
    WriteU32(kDefinition + 84, 1000);
    SetMission(c.mission);
    SetPlayMode(c.play_mode);
    SetFlightMode(c.flight_mode);
    WriteU32(kState + 32, c.flags);
    WriteU8(kState + 125, c.outcome);
    WriteU8(kDefinition + 52, c.end_message);
    WriteU8(kUnit0 + 99, c.attacker);
    // These two bytes come back as arguments of the chance message: 12 from the nearest point list
    // and 33 from unit 1, the attacker in the rows that name one.
    WriteU8(0x4C5000 + 131, 12);
    WriteU8(AddUnit(1) + 153, 33);
    WriteU16(kUnit0 + 94, 50);
    WriteU16(0x42A400 + 24, 0x7777);  // the shared sound request's sound
    std::vector<std::string> got;
    for (int f = 0; f < 130; ++f) {
      WriteU32(kWorkArea + 5716, static_cast<std::uint32_t>(f));
      // Emptied per frame so that the recorded calls can be labelled with the frame that made
      // them.
      calls.Clear();
      RunMissionEndStep();
      for (const auto& call : calls.calls()) {
        if (call.name != "SettleUnitsAtMissionEnd") got.push_back(Describe(call, f));
      }
    }
    EXPECT_EQ(got, c.expected);
    if (c.play_mode == 3) {
      EXPECT_EQ(ReadU32(kDefinition + 84), 300u);
    }
    // The success jingle: sound 69 of bank 10 at frame 60.
    const bool jingle = (c.outcome & 1) && c.play_mode != 3;
    EXPECT_EQ(ReadU16(0x42A400 + 24), jingle ? 69 : 0x7777);
    if (jingle) {
      EXPECT_EQ(ReadU16(0x42A400 + 12), 10);
    }
  }
}

TEST_F(EndStepTest, BeginEndFadeStartsOnlyFromAClearView) {
  const struct {
    bool start;
    float level;
    bool starts;
  } cases[] = {{true, 0.0f, true}, {false, 0.0f, false}, {true, 0.5f, false}, {true, 1.0f, false}};
  for (const auto& c : cases) {
    // The bool adds 1 when true, so the four rows are labelled 1, 0, 1.5 and 2.
    SCOPED_TRACE(c.level + c.start);
    WriteF32(kWorkArea + 5744, c.level);
    // Target equal to level is a fade at rest. A refused start must leave target and time alone,
    // and the return value is the current level either way.
    WriteF32(kWorkArea + 5760, c.level);
    WriteF32(kWorkArea + 5752, 0.0f);
    EXPECT_EQ(BeginEndFade(c.start), c.level);
    EXPECT_EQ(ReadF32(kWorkArea + 5760), c.starts ? 1.0f : c.level);
    EXPECT_EQ(ReadF32(kWorkArea + 5752), c.starts ? 1.0f : 0.0f);
  }
}

}  // namespace
}  // namespace mission_end_test
}  // namespace tavo::test
