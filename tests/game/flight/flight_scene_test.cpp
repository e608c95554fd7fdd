// The flight scene's step machine, its set-up steps and its work area, driven
// through the scene manager with the neighbours' stand-ins recorded (the unit
// snapshots through the copies they make). Step
// handlers are reached through a synthetic step table: a test handler
// registered at a test address reports each call and requests what the test
// asks of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight/flight_scene.h"
#include "flight/flight_work_area.h"
#include "flight_frame_fixture.h"
#include "framework/neighbour_calls.h"
#include "framework/scene_manager.h"
#include "log_lines.h"
#include "translated_registry.h"

namespace tavo::test {
namespace flight_scene_test {
namespace {

using game::GetSceneStep;
using game::RequestScene;
using game::RequestSceneStep;
using game::RunSceneFrame;
using game::StandInCall;

constexpr std::uint32_t kMain = 0x29F380u;
constexpr std::uint32_t kArea = 0x500000u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kState = 0x4C4000u;
constexpr std::uint32_t kEvents = 0x4C5000u;
constexpr std::uint32_t kStepTable = 0x2A1620u;
constexpr std::uint32_t kTestHandler = 0x00FF1000u;

guest::GuestCallResult* TestStepHandler(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  StandInCall("StepHandler", "test", {GetSceneStep()});
  *result = guest::GuestCallResult{};
  return result;
}

void RegisterTestHandler() {
  static const bool registered = [] {
    guest::RegisterTranslatedFunction(kTestHandler, TestStepHandler, "TestStepHandler");
    return true;
  }();
  (void)registered;
}

// The names of interest in call order (the real neighbours the steps call
// record nothing; the render pass's own stand-ins are left out).
// The step hooks are real: each shows itself by the first neighbour it asks
// (the trial-2 and weapon-list entries both place the aircraft first, which
// sets the pylons (a probe records it), and both then stop the vibration; only the trial's
// entry clears the player alerts right after). The others are found by what they leave in guest memory: the
// trial's entry and the return after step 27 by the sky they make current
// (SampleProbes), the hooks that ask no neighbour by their marks after the
// frame (TakeHookMarks).
std::string HookOf(const std::vector<CallRecorder::Call>& all, std::size_t i) {
  const CallRecorder::Call& c = all[i];
  if (c.name == "ResetMessageSlots") return "EnterStep12";
  if (c.name == "UpdatePylonVisibility") {
    std::size_t k = i + 1;
    while (k < all.size() && all[k].name != "StopVibrationAndMessages") ++k;
    const bool alerts = k + 1 < all.size() && all[k + 1].name == "ClearPlayerAlerts";
    return alerts ? "EnterStep25" : "EnterStep29";
  }
  if (c.name == "LeaveReplay") return "LeaveStep18";
  return c.name;
}

std::vector<std::string> Only(const CallRecorder& calls, const std::set<std::string>& names) {
  std::vector<std::string> out;
  const auto& all = calls.calls();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string n = HookOf(all, i);
    if (names.count(n)) out.push_back(n);
  }
  return out;
}


class FlightSceneTest : public FlightFrameFixture {
 protected:
  void SetUp() override {
    FlightFrameFixture::SetUp();
    RegisterTestHandler();
    WriteU32(0x4104F4u, kState);
    WriteU32(0x4104F8u, kEvents);
    WriteU8(kMission + 37, 1);
    WriteU32(0x29FDA0u + 4 * 2, 0x0010A030u);  // scene 2: the flight scene
    WriteU16(kMain + 8, 2);
    for (std::uint32_t s = 0; s < 64; ++s) WriteU32(kStepTable + 4 * s, kTestHandler);
  }
  void TearDown() override {
    guest::SetFreezeSimulation(0);
    FlightFrameFixture::TearDown();
  }
  // Puts the scene in a step as the scene manager leaves it after a step
  // change.
  static void EnterStep(std::uint16_t step) {
    WriteU16(kMain + 14, step);
    WriteU32(kMain + 4, 0x20);
  }
  static void InStep(std::uint16_t step) {
    WriteU16(kMain + 14, step);
    WriteU32(kMain + 4, 0);
  }
  // Marks of the hooks that call no neighbour: the step-28 menu reset lays
  // out step 28's list (its one entry gets its x); leaving the weapon list
  // restores sound category 6's volume from its saved word.
  static constexpr std::uint32_t kPauseState = 0x4C7A00u, kSubMenuEntry = 0x4C7B00u;
  static void ArmHookMarks() {
    WriteU32(0x410B94u, kPauseState);
    WriteWords(0x2B8430u, {0, 1, kSubMenuEntry});
    WriteU32(kSubMenuEntry, kSubMenuEntry + 0x100);
    WriteU32(kSubMenuEntry + 28, 0);
    WriteF32(0x4117E0u, 0.5f);
    WriteF32(0x42CA50u + 24, 0.0f);
  }
  void TakeHookMarks() {
    if (ReadU32(kSubMenuEntry + 28) != 0) calls.Insert({"ResetPauseSubMenu", {}});
    if (ReadF32(0x42CA50u + 24) == 0.5f) calls.Insert({"LeaveStep29", {}});
  }
  // The unit snapshots are real: one unit and its snapshot whose first words
  // differ; a save copies the unit's into the snapshot, a restore the
  // snapshot's into the unit. The trial's entry and the return after step
  // 27 are found by the sky they make current: area 1's sky record for the
  // entry, area 0's for the return (word +92 of the terrain map's area
  // records). Each change found is recorded as a call.
  static constexpr std::uint32_t kUnitHeader = 0x4C6000u, kUnit = 0x4C6100u, kSnapshot = 0x4C6200u;
  static constexpr std::uint32_t kAreas = 0x4CF000u, kSky0 = 0x4CF400u, kSky1 = 0x4CF800u;
  static constexpr std::uint32_t kProjectileSet = 0x4CD000u, kMissileWords = 0x4CD200u;
  void ArmProbes() {
    WriteU32(0x410640u, kUnitHeader);
    WriteU32(kUnitHeader, 1);
    WriteU32(0x2A1F70u, kUnit);
    WriteU32(0x2A2660u, kSnapshot);
    WriteU32(kUnit, 0x5EED0001u);
    WriteU32(kSnapshot, 0x5EED0002u);
    WriteU32(kTerrainMap + 0, kAreas);
    WriteU32(kAreas + 92, kSky0);
    WriteU32(kAreas + 100 + 92, kSky1);
    WriteU32(0x4104D4u, kSkyRecord);
    // The pylon update writes player 0's missile slot 1 word every time.
    WriteU32(0x4106A8u, kProjectileSet);
    WriteU32(kProjectileSet + 64, kProjectileSet + 0x80);
    WriteU32(kProjectileSet + 68, kProjectileSet + 0x90);
    WriteU32(kProjectileSet + 0x80, kMissileWords);
    WriteU32(kProjectileSet + 0x90, kMissileWords + 0x10);
    WriteU32(kMissileWords + 4, 0x5A5A5A5Au);
    ArmViewProbes();
  }
  // The views are real: their set-up marks view 0 with the flags
  // 0x8000000F, their per-frame update rewrites its state byte +9, and
  // the replay's camera copies give the second camera the first one's
  // projection distance (+360) and screen centre (+376).
  static constexpr std::uint32_t kSecondCamera0 = kArea + 624;
  void ArmViewProbes() {
    WriteU32(kArea, 0);
    WriteU8(kArea + 9, 0x77);
    WriteU32(kSecondCamera0 + 360, 0x5A5A5A5Au);
    WriteU32(kSecondCamera0 + 376, 0x5A5A5A5Au);
    calls.BeforeEach([this] { SampleProbes(); });
  }
  void SampleViewProbes() {
    if (ReadU8(kArea + 9) != 0x77 || ReadU32(kArea) == 0x8000000Fu) {
      calls.Insert({ReadU8(kArea + 9) == 0x77 ? "SetupPlayerViews" : "UpdatePlayerViews", {}});
      WriteU32(kArea, 0);
      WriteU8(kArea + 9, 0x77);
      WriteU32(kSecondCamera0 + 360, 0x5A5A5A5Au);
      WriteU32(kSecondCamera0 + 376, 0x5A5A5A5Au);
    }
    if (ReadU32(kSecondCamera0 + 360) != 0x5A5A5A5Au) {
      calls.Insert({"CopyCameraProjection", {}});
      WriteU32(kSecondCamera0 + 360, 0x5A5A5A5Au);
    }
    if (ReadU32(kSecondCamera0 + 376) != 0x5A5A5A5Au) {
      calls.Insert({"CopyCameraViewport", {}});
      WriteU32(kSecondCamera0 + 376, 0x5A5A5A5Au);
    }
  }
  void SampleProbes() {
    if (ReadU32(kMissileWords + 4) != 0x5A5A5A5Au) {
      calls.Insert({"UpdatePylonVisibility", {}});
      WriteU32(kMissileWords + 4, 0x5A5A5A5Au);
    }
    SampleViewProbes();
    if (ReadU32(kSnapshot) == 0x5EED0001u) {
      calls.Insert({"SaveUnitSnapshot", {}});
      WriteU32(kSnapshot, 0x5EED0002u);
    }
    if (ReadU32(kUnit) == 0x5EED0002u) {
      calls.Insert({"RestoreUnitSnapshot", {}});
      WriteU32(kUnit, 0x5EED0001u);
    }
    const std::uint32_t sky = ReadU32(0x4104D4u);
    if (sky == kSky0 || sky == kSky1) {
      calls.Insert({sky == kSky1 ? "EnterStep20" : "ResumeAfterStep27", {}});
      WriteU32(0x4104D4u, kSkyRecord);
    }
  }
  CallRecorder calls;
};

TEST_F(FlightSceneTest, WalksTheSetUpStepsIntoPlayWithEachStepsEntryAction) {
  struct Stage {
    std::uint16_t step, next;
    std::vector<std::string> calls;  // entry action, handler, fades
    bool pads_off;                   // main context flag 0x40000 after the frame
    bool pause_blocked;              // main context flag 0x800 after the frame
  };
  const std::vector<Stage> walk = {
      {0, 2, {"StepHandler"}, false, true},
      {2, 3, {"StepHandler"}, true, true},
      {3, 4, {"StepHandler"}, true, true},
      {4, 5, {"StepHandler"}, true, true},
      {5, 6, {"StepHandler"}, true, true},
      {6, 30, {"StepHandler"}, false, true},
      {30, 7, {"StepHandler"}, false, true},
      {7, 8, {"StepHandler"}, false, true},
      {8, 10, {"StepHandler"}, false, true},
      {10, 11, {"SetupPlayerViews", "StepHandler"}, false, true},
      {11, 12, {"StepHandler"}, false, false},
      {12, 12, {"EnterStep12", "StepHandler"}, false, true},
  };
  const std::set<std::string> names = {"StepHandler", "SetupPlayerViews", "EnterStep12"};
  // The scene has just become current: no entry action, the counters run on.
  WriteU16(kMain + 14, 0);
  WriteU32(kMain + 4, 0x30);
  WriteU32(kArea + 5716, 77);
  WriteU32(kArea + 5720, 77);
  WriteU32(0x2A1938u, 5);
  WriteU32(kArea + 5724, 300);
  WriteF32(kArea + 5744, 0.25f);
  WriteU32(kState + 52, 9);
  WriteU32(kState + 36, 9);
  bool hook_fired = false;
  for (const Stage& stage : walk) {
    SCOPED_TRACE(stage.step);
    ASSERT_EQ(ReadU16(kMain + 14), stage.step);
    calls.Clear();
    calls.OnCall("StepHandler", [next = stage.next, step = stage.step](const CallRecorder::Call&) {
      if (next != step) RequestSceneStep(next);
      return 0u;
    });
    if (stage.step == 10) guest::ArmEntryCountHook(0x0010A230u, 1, [&] { hook_fired = true; });
    if (stage.step == 11) {
      // Step 11 fades player 0's view in from the opening's full fade.
      WriteF32(kArea + 5760, 0.75f);
      WriteF32(kArea + 5752, 9.0f);
    }
    ArmViewProbes();
    RunSceneFrame();
    calls.BeforeEach(nullptr);
    EXPECT_EQ(Only(calls, names), stage.calls);
    EXPECT_EQ((ReadU32(kMain) & 0x40000) != 0, stage.pads_off);
    EXPECT_EQ((ReadU32(kMain) & 0x800) != 0, stage.pause_blocked);
    if (stage.step == 0) { EXPECT_EQ(ReadU32(kArea + 5716), 78u); }
    if (stage.step == 6) { EXPECT_EQ(ReadU32(0x2A1938u), 0u); }
    if (stage.step == 10) {
      EXPECT_TRUE(hook_fired);
      EXPECT_EQ(ReadU32(kArea + 5724), 0u);
      EXPECT_EQ(ReadU32(kArea + 5736) & 0x100, 0x100u);
      EXPECT_EQ(ReadU32(kState + 52), 0u);
      EXPECT_EQ(ReadU32(kState + 36), 0u);
      EXPECT_EQ(ReadF32(kArea + 5744), 1.0f);
      EXPECT_EQ(ReadF32(kArea + 5760), 0.0f);
      EXPECT_EQ(ReadF32(kArea + 5752), 0.5f);
    }
    if (stage.step == 11) {
      EXPECT_EQ(ReadU32(kState + 32) & 0x100, 0x100u);
      EXPECT_EQ(ReadF32(kArea + 5760), 0.0f);
      EXPECT_EQ(ReadF32(kArea + 5752), 0.5f);
      EXPECT_EQ(ReadF32(kArea + 5744), 1.0f);
    }
    if (stage.step != 0) { EXPECT_EQ(ReadU32(kArea + 5716), 1u); }
    EXPECT_EQ(ReadU32(kArea + 5720), ReadU32(kArea + 5716));
  }
}

TEST_F(FlightSceneTest, StepElevenEntryKeepsThePhaseFlagInPlayModeThreeAndFadesOnlyFadedViews) {
  WriteU8(kMission + 37, 2);
  WriteU8(kMission + 41, 3);
  WriteF32(kArea + 5744, 0.0f);
  WriteF32(kArea + 5748, 0.5f);
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteF32(kArea + 5760 + 4 * p, 0.75f);
    WriteF32(kArea + 5752 + 4 * p, 9.0f);
  }
  EnterStep(11);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(kState + 32) & 0x100, 0u);
  // Player 0's view is clear already: its fade is left alone.
  EXPECT_EQ(ReadF32(kArea + 5760), 0.75f);
  EXPECT_EQ(ReadF32(kArea + 5752), 9.0f);
  EXPECT_EQ(ReadF32(kArea + 5764), 0.0f);
  EXPECT_EQ(ReadF32(kArea + 5756), 0.5f);
  EXPECT_EQ(ReadU32(kArea + 5736) & 0x100, 0x100u);
}

TEST_F(FlightSceneTest, OtherStepsEntryActions) {
  // Player 0's fade before the frame: level 0.25 toward 0.75 over 9 seconds
  // (with the game's per-frame step of 0 here the update keeps a running
  // fade where it is and lands a finished one on its target).
  struct Case {
    std::uint16_t step;
    std::vector<std::string> calls;
    float level, target, time;  // player 0's fade after the frame
  };
  const std::vector<Case> cases = {
      {13, {"SaveUnitSnapshot"}, 1.0f, 0.75f, 9.0f},
      {16, {"CopyCameraProjection", "CopyCameraViewport", "EnterReplay"}, 0.25f, 0.75f, 9.0f},
      {19, {"LoadSequence"}, 1.0f, 0.75f, 9.0f},
      {20, {"EnterStep20"}, 1.0f, 0.0f, 0.5f},
      {25, {"EnterStep25"}, 0.25f, 0.75f, 9.0f},
      {28, {"ResetPauseSubMenu"}, 0.0f, 0.0f, 0.0f},
      {29, {"EnterStep29"}, 1.0f, 0.0f, 0.5f},
      {14, {}, 0.25f, 0.75f, 9.0f},
      {9, {}, 0.25f, 0.75f, 9.0f},
  };
  const std::set<std::string> names = {"SaveUnitSnapshot", "CopyCameraProjection", "CopyCameraViewport",
                                       "EnterReplay",      "LoadSequence",
                                       "EnterStep20",      "EnterStep25",          "ResetPauseSubMenu",
                                       "EnterStep29",          "EnterStep12",
                                       "SetupPlayerViews"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    calls.Clear();
    WriteF32(kArea + 5744, 0.25f);
    WriteF32(kArea + 5760, 0.75f);
    WriteF32(kArea + 5752, 9.0f);
    WriteU8(kMission + 44, 7);
    WriteU32(0x411794u, 0);
    // The sound channels' reset of step 28 clears the unit emitter slots'
    // sources.
    WriteU32(0x42AA10u + 304 + 292, 5);
    ArmHookMarks();
    ArmProbes();
    EnterStep(c.step);
    RunSceneFrame();
    TakeHookMarks();
    SampleProbes();
    EXPECT_EQ(Only(calls, names), c.calls);
    EXPECT_EQ(ReadU32(0x42AA10u + 304 + 292), c.step == 28 ? 0xFFFFFFFFu : 5u);
    EXPECT_EQ(ReadF32(kArea + 5744), c.level);
    EXPECT_EQ(ReadF32(kArea + 5760), c.target);
    EXPECT_EQ(ReadF32(kArea + 5752), c.time);
    if (c.step == 19) { EXPECT_EQ(ReadU8(kMission + 44), 0u); }
    if (c.step == 13) { EXPECT_EQ(static_cast<std::int8_t>(ReadU8(0x411794u)), 1); }
    if (c.step == 16) { EXPECT_EQ(ReadU8(kArea + 5712), 1u); }
    if (c.step == 28) { EXPECT_EQ(ReadU32(kMain) & 0xA00, 0x200u); }
  }
}

TEST_F(FlightSceneTest, StepExitActionsFollowTheRequestOfTheFrame) {
  struct Case {
    std::uint16_t step;
    int request;  // 0 none, 1 step, 2 scene, 3 step then scene
    std::uint16_t next;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {15, 1, 11, {"RestoreUnitSnapshot"}},
      {15, 0, 0, {}},
      {15, 3, 11, {}},
      {18, 1, 11, {"LeaveStep18"}},
      {18, 2, 0, {"LeaveStep18"}},
      {18, 3, 11, {"LeaveStep18"}},
      {27, 1, 11, {"ResumeAfterStep27"}},
      {27, 1, 16, {}},
      {29, 1, 11, {"LeaveStep29"}},
      {29, 2, 0, {}},
      {14, 1, 15, {}},
  };
  const std::set<std::string> names = {"RestoreUnitSnapshot", "LeaveStep18", "ResumeAfterStep27", "LeaveStep29"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " request " << c.request << " next " << c.next);
    calls.Clear();
    WriteU16(kMain + 8, 2);
    InStep(c.step);
    WriteU32(0x411794u, 1);
    WriteU32(kArea + 5768, 1);  // a sequence is running
    calls.OnCall("StepHandler", [c](const CallRecorder::Call&) {
      if (c.request & 1) RequestSceneStep(c.next);
      if (c.request & 2) {
        // A scene request in the same frame as a step request keeps both bits.
        const std::uint32_t r = ReadU32(kMain + 4);
        RequestScene(5);
        WriteU32(kMain + 4, ReadU32(kMain + 4) | r);
      }
      return 0u;
    });
    ArmHookMarks();
    ArmProbes();
    RunSceneFrame();
    TakeHookMarks();
    SampleProbes();
    EXPECT_EQ(Only(calls, names), c.calls);
    // A scene change resets the arena itself; otherwise only the sequence's
    // end pops its mark.
    const bool sequence_end = c.step == 15 && c.request == 1;
    if (!(c.request & 2)) { EXPECT_EQ(ReadU8(0x411794u), sequence_end ? 0u : 1u); }
    // The reset after the sequence marks the sequence as over.
    EXPECT_EQ(ReadU32(kArea + 5768), sequence_end ? 0u : 1u);
  }
}

TEST_F(FlightSceneTest, FrameClockStopsOnlyWhilePausedInPlayAndThePauseStep) {
  struct Case {
    std::uint16_t step;
    bool paused;
    std::uint32_t clock_after;
  };
  const Case cases[] = {{11, true, 40}, {28, true, 40}, {11, false, 41}, {12, true, 41}, {10, true, 41},
                        {28, false, 41}, {17, true, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << (c.paused ? " paused" : ""));
    InStep(c.step);
    WriteU32(kMain, c.paused ? 0x100 : 0);
    WriteU32(kArea + 5728, 40);
    WriteU32(kArea + 5716, 3);
    WriteU32(kArea + 5720, 3);
    RunSceneFrame();
    EXPECT_EQ(ReadU32(kArea + 5728), c.clock_after);
    EXPECT_EQ(ReadU32(kArea + 5716), 4u);
    EXPECT_EQ(ReadU32(kArea + 5720), 4u);
  }
}

TEST_F(FlightSceneTest, FrozenSimulationDrawsTheFrameInsteadOfThePlayAndSequenceHandlers) {
  guest::SetFreezeSimulation(1);
  const std::set<std::string> names = {"StepHandler", "UpdatePlayerViews", "RenderFlightFrame"};
  struct Case {
    std::uint16_t step;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {10, {"UpdatePlayerViews", "RenderFlightFrame"}},
      {11, {"UpdatePlayerViews", "RenderFlightFrame"}},
      {12, {"UpdatePlayerViews", "RenderFlightFrame"}},
      {19, {"UpdatePlayerViews", "RenderFlightFrame"}},
      {13, {"StepHandler"}},
      {17, {"StepHandler"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    calls.Clear();
    guest::ArmEntryCountHook(0x0010BD68u, 1, [] { StandInCall("RenderFlightFrame", "test"); });
    InStep(c.step);
    ArmViewProbes();
    RunSceneFrame();
    calls.BeforeEach(nullptr);
    EXPECT_EQ(Only(calls, names), c.calls);
  }
}

TEST_F(FlightSceneTest, AStepPastTheTableRunsNoHandler) {
  MarkLog();
  WriteU32(kArea + 5716, 0);
  InStep(31);
  RunSceneFrame();
  EXPECT_EQ(calls.Count("StepHandler"), 0u);
  EXPECT_EQ(ReadU32(kArea + 5716), 1u);
  InStep(30);
  RunSceneFrame();
  EXPECT_EQ(calls.Count("StepHandler"), 1u);
}

TEST_F(FlightSceneTest, ViewFadesMoveAfterTheStepsWork) {
  // A fade whose time is up lands on its target in the frame's fade update.
  WriteF32(kArea + 5744, 0.25f);
  WriteF32(kArea + 5760, 0.0f);
  WriteF32(kArea + 5752, 0.0f);
  float level_in_handler = -1.0f;
  calls.OnCall("StepHandler", [&](const CallRecorder::Call&) {
    level_in_handler = ReadF32(kArea + 5744);
    return 0u;
  });
  InStep(17);
  RunSceneFrame();
  EXPECT_EQ(level_in_handler, 0.25f);
  EXPECT_EQ(ReadF32(kArea + 5744), 0.0f);
}

// The sequence skip of the frozen sequence step: menu button 6 starts a
// 31-frame count, then the mission id decides where the scene goes.
class SequenceSkipTest : public FlightSceneTest {
 protected:
  static constexpr std::uint32_t kSequence = 0x4C8000u;
  static constexpr std::uint32_t kEffects = 0x600000u;
  static constexpr std::uint32_t kStreamWord = 0x4C9000u;
  void SetUp() override {
    FlightSceneTest::SetUp();
    WriteU32(0x410B18u, kSequence);
    WriteU32(0x4106B4u, kEffects);
    WriteU32(0x410E90u, kStreamWord);
  }
};

TEST_F(SequenceSkipTest, CountsThirtyOneFramesFromTheButtonThenLeavesByMission) {
  struct Case {
    std::uint16_t step;
    std::uint8_t mission;
    std::uint16_t scene_after, step_after;
    std::uint8_t mission_after, aircraft_after;
  };
  const Case cases[] = {
      {19, 36, 2, 0, 15, 9}, {19, 37, 2, 0, 1, 2}, {19, 12, 2, 19, 12, 9}, {14, 36, 2, 15, 36, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " mission " << int{c.mission});
    WriteU16(kMain + 8, 2);
    WriteU8(kSequence + 281, 0x01);
    WriteU8(kSequence + 283, 77);
    WriteU32(kSequence + 272, 5);
    WriteU8(kEffects + 402513, 0);
    WriteU32(kStreamWord, 3);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kMission + 42, 1);
    WriteU8(kMission + 0, 9);
    guest::SetFreezeSimulation(c.step == 19 ? 1 : 0);
    // Step 14 is not frozen: the test handler runs the skip itself.
    calls.OnCall("StepHandler", [](const CallRecorder::Call&) {
      if (GetSceneStep() == 14) game::CheckSequenceSkip();
      return 0u;
    });
    InStep(c.step);
    WriteU32(kMain + 692, 0x40);
    RunSceneFrame();
    EXPECT_EQ(ReadU8(kSequence + 281), 0x09u);
    EXPECT_EQ(ReadU8(kSequence + 283), 1u);
    WriteU32(kMain + 692, 0);
    for (int frame = 2; frame <= 30; ++frame) RunSceneFrame();
    EXPECT_EQ(ReadU8(kSequence + 283), 30u);
    EXPECT_EQ(ReadU32(kSequence + 272), 5u);
    EXPECT_EQ(ReadU16(kMain + 8), 2u);
    RunSceneFrame();
    EXPECT_EQ(ReadU8(kSequence + 283), 31u);
    EXPECT_EQ(ReadU32(kSequence + 272), 5u);
    // Frame 32: the count stands at 31 and the skip acts.
    RunSceneFrame();
    EXPECT_EQ(ReadU32(kSequence + 272), 0u);
    EXPECT_EQ(ReadU8(kEffects + 402513), 1u);
    EXPECT_EQ(ReadU8(kMission + 39), c.mission_after);
    EXPECT_EQ(ReadU8(kMission + 0), c.aircraft_after);
    const bool restarted = c.mission == 36 || c.mission == 37;
    if (c.step == 19) {
      EXPECT_EQ(ReadU8(kMission + 42), restarted ? 0u : 1u);
      EXPECT_EQ(ReadU32(kStreamWord), restarted ? 0u : 3u);
      EXPECT_EQ(ReadU16(kMain + 14), restarted ? 0u : 19u);
    } else {
      EXPECT_EQ(ReadU16(kMain + 14), 15u);
    }
  }
}

TEST_F(SequenceSkipTest, AnAlreadyRequestedSkipIsNotRestartedByTheButton) {
  guest::SetFreezeSimulation(1);
  WriteU8(kSequence + 281, 0x08);
  WriteU8(kSequence + 283, 20);
  InStep(19);
  WriteU32(kMain + 692, 0x40);
  RunSceneFrame();
  EXPECT_EQ(ReadU8(kSequence + 283), 21u);
  // Without the flag nothing counts.
  WriteU8(kSequence + 281, 0);
  WriteU8(kSequence + 283, 20);
  WriteU32(kMain + 692, 0x20);
  RunSceneFrame();
  EXPECT_EQ(ReadU8(kSequence + 283), 20u);
}

// --- Scene entry and the work area ----------------------------------------------------------

class FlightEnterTest : public FlightSceneTest {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x1000000u;
  void SetUp() override {
    FlightSceneTest::SetUp();
    WriteU32(0x411788u, kArenaBase);
    WriteU32(0x411784u, 0x400000u);
    WriteU32(0x41178Cu, 0x104u);
    WriteU32(0x4104C4u, 0);
  }
  std::uint32_t Enter(std::uint16_t step) {
    InStep(step);
    RunSceneFrame();
    return ReadU32(0x4104C4u);
  }
};

TEST_F(FlightEnterTest, AllocatesAndResetsTheWorkAreaAndRequestsTheFirstLoadingStep) {
  WriteU32(0x2A1620u, 0x0010A898u);  // step 0: the real scene entry
  const std::uint32_t area_guess = kArenaBase + 0x110;
  // Leftovers the entry must clear.
  for (std::uint32_t o = 5780; o < 6116; o += 4) WriteU32(area_guess + o, 0xDEADBEEF);
  WriteU32(area_guess + 5728, 9);
  WriteU32(area_guess + 5740, 9);
  WriteU32(area_guess + 5768, 9);
  WriteU32(area_guess + 5736, 0xFFFF);
  WriteU8(area_guess + 5714, 9);
  WriteU8(area_guess + 5712, 9);
  WriteU32(area_guess + 5772, 3);
  WriteU32(area_guess + 6116, 0x5A5A5A5A);  // past the tables: left as it was
  WriteU32(kMain, 0x20000 | 0x1);
  WriteU8(kMission + 45, 1);
  WriteU8(kMission + 39, 22);
  // The display of the scene before: every field is written, the flags word
  // keeps its other bits.
  for (std::uint32_t o = 112; o < 128; o += 2) WriteU16(kMain + o, 0x5A5A);
  WriteU16(kMain + 140, 0x0002);
  const std::uint32_t area = Enter(0);
  ASSERT_EQ(area, area_guess);
  for (std::uint32_t o = 5780; o < 6116; o += 4) ASSERT_EQ(ReadU32(area + o), 0u) << o;
  EXPECT_EQ(ReadU32(area + 6116), 0x5A5A5A5Au);
  EXPECT_EQ(ReadU8(area + 5712), 0u);
  EXPECT_EQ(ReadU8(area + 5714), 0u);
  EXPECT_EQ(ReadU8(area + 5715), 1u);
  EXPECT_EQ(ReadU32(area + 5740), 0u);
  EXPECT_EQ(ReadU32(area + 5768), 0u);
  EXPECT_EQ(ReadU32(area + 5736), 0u);
  EXPECT_EQ(ReadU32(area + 5772), 0u);
  EXPECT_EQ(ReadF32(area + 5776), 1.0f);
  EXPECT_EQ(ReadU64(area + 6120), 5u);
  EXPECT_EQ(ReadU8(kMission + 45), 0u);
  // The frame's own counting follows the entry.
  EXPECT_EQ(ReadU32(area + 5728), 1u);
  EXPECT_EQ(ReadU32(area + 5716), 1u);
  EXPECT_EQ(ReadU32(kMain) & 0x20001, 0x1u);
  EXPECT_EQ(ReadU16(kMain + 14), 2u);
  // The five views reset: both cameras of each with their defaults.
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ReadF32(area + 1088 * i + 176 + 360), 512.0f) << i;
    EXPECT_EQ(ReadF32(area + 1088 * i + 624 + 360), 512.0f) << i;
  }
  // The flight display.
  EXPECT_EQ(ReadU16(kMain + 140), 0x8002u);
  const std::uint16_t display[] = {512, 448, 512, 224, 0, 0, 0x3100, 3};
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ReadU16(kMain + 112 + 2 * i), display[i]) << i;
  // The packet buffers come from the arena after the work area.
  EXPECT_GE(ReadU32(kMain + 56), area + 6160);
}

TEST_F(FlightEnterTest, FlightModeFollowsTheMissionIdUnlessEnteredForTheSequenceOnly) {
  std::vector<std::uint32_t> expected(46, 0);
  for (std::uint32_t id : {21, 22, 23, 24, 25}) expected[id] = 1;
  for (std::uint32_t id : {20, 26, 27, 28, 29, 30, 31, 40}) expected[id] = 2;
  for (std::uint32_t id : {32, 33, 34, 38, 39}) expected[id] = 3;
  for (std::uint32_t id : {35, 36, 37}) expected[id] = 4;
  for (std::uint32_t id = 0; id < 46; ++id) EXPECT_EQ(game::FlightModeForMission(id), expected[id]) << id;
  EXPECT_EQ(game::FlightModeForMission(255), 0u);

  WriteU32(0x2A1620u + 4, 0x0010A898u);  // step 1: the same entry
  WriteU8(kMission + 39, 22);
  const std::uint32_t area = Enter(1);
  EXPECT_EQ(ReadU8(area + 5715), 4u);
  EXPECT_EQ(game::GetFlightMode(), 4u);
}

TEST_F(FlightEnterTest, TitleCardChoosesTheCampaignPictureOnlyForCampaignMissions) {
  WriteU32(0x2A1620u, 0x0010A898u);
  struct Case {
    std::uint8_t mission, wanted;
    std::uint32_t campaign_number;
    std::uint32_t index_after, counter_after, flags_after;
  };
  const Case cases[] = {
      {36, 1, 0, 17, 0, 1}, {37, 1, 0, 0, 0, 1},   {5, 1, 7, 6, 0, 1},     {18, 1, 18, 17, 0, 1},
      {1, 1, 1, 0, 0, 1},
      {5, 1, 19, 99, 0, 1}, {5, 1, 0, 99, 0, 1},   {20, 1, 3, 99, 44, 1},  {0, 1, 3, 99, 44, 1},
      {19, 1, 3, 99, 44, 1},
      {36, 0, 0, 99, 44, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mission} << " wanted " << int{c.wanted});
    WriteU8(0x3847A8u + 2 * c.mission, static_cast<std::uint8_t>(c.campaign_number));  // its campaign number
    WriteU32(0x41178Cu, 0x104u);
    WriteU32(0x411100u, 99);
    WriteU32(0x411828u, 44);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kMission + 42, c.wanted);
    const std::uint32_t area = Enter(0);
    EXPECT_EQ(ReadU32(0x411100u), c.index_after);
    EXPECT_EQ(ReadU32(0x411828u), c.counter_after);
    EXPECT_EQ(ReadU32(area + 5772), c.flags_after);
  }
}

TEST_F(FlightEnterTest, TwoPlayerMarkerFollowsThePlayerCountUnlessLocked) {
  WriteU32(0x2A1620u, 0x0010A898u);
  struct Case {
    std::uint8_t lock, players, marker, marker_after;
  };
  const Case cases[] = {{0, 2, 0, 1}, {0, 1, 1, 0}, {0, 2, 3, 3}, {1, 2, 0, 0}, {1, 1, 1, 1}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.lock} << int{c.players} << int{c.marker});
    WriteU32(0x41178Cu, 0x104u);
    WriteU8(kMission + 36, c.lock);
    WriteU8(kMission + 37, c.players);
    WriteU8(kMission + 38, c.marker);
    Enter(0);
    EXPECT_EQ(ReadU8(kMission + 38), c.marker_after);
  }
}

TEST_F(FlightEnterTest, MissionContextBytesAreReadAndWrittenInPlace) {
  game::SetMissionContextByte(44, 0x1FF);
  EXPECT_EQ(ReadU8(kMission + 44), 0xFFu);
  EXPECT_EQ(ReadU8(kMission + 45), 0u);
  WriteU8(kMission + 43, 6);
  EXPECT_EQ(game::ReadMissionContextByte(43), 6u);
  EXPECT_EQ(game::GetFlightWorkAreaAddress(), 0u);
}

// --- Loading steps ---------------------------------------------------------------------------

class FlightLoadTest : public FlightSceneTest {
 protected:
  static constexpr std::uint32_t kFile = 0x700000u;
  void SetUp() override {
    FlightSceneTest::SetUp();
    for (std::uint32_t s = 2; s <= 5; ++s) WriteU32(kStepTable + 4 * s, 0x0010B038u);
  }
};

TEST_F(FlightLoadTest, StoresEachFilesOffsetsAsAddressesAndMovesToTheNextFile) {
  struct Case {
    std::uint16_t step;
    std::uint8_t players, play_mode;
    std::uint32_t table;
    std::uint16_t next;
  };
  const Case cases[] = {
      {2, 1, 0, 5780, 3}, {3, 2, 4, 5972, 4}, {3, 1, 4, 5972, 5}, {3, 1, 3, 5972, 6},
      {4, 2, 0, 6036, 6}, {5, 1, 4, 6100, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    for (std::uint32_t o = 5780; o < 6116; o += 4) WriteU32(kArea + o, 0);
    WriteWords(kFile, {3, 0x10, 0x2000, 0});
    WriteU32(0x4117A8u, kFile);
    WriteU8(kMission + 37, c.players);
    WriteU8(kMission + 41, c.play_mode);
    calls.Clear();
    WriteU8(kArea + 5713, 9);  // the title overlay's draw resets the slot counter
    InStep(c.step);
    RunSceneFrame();
    EXPECT_EQ(ReadU8(kArea + 5713), 0u);
    EXPECT_EQ(ReadU32(kArea + c.table), kFile + 0x10);
    EXPECT_EQ(ReadU32(kArea + c.table + 4), kFile + 0x2000);
    EXPECT_EQ(ReadU32(kArea + c.table + 8), kFile);
    EXPECT_EQ(ReadU32(kArea + c.table + 12), 0u);
    EXPECT_EQ(ReadU32(kArea + c.table - 4), 0u);
    EXPECT_EQ(ReadU16(kMain + 14), c.next);
  }
}

TEST_F(FlightLoadTest, WaitsForTheFileWhileDrawingTheTitle) {
  WriteU32(0x4117F4u, 5);  // the archive load ticket is not done yet
  WriteWords(kFile, {1, 0x10});
  WriteU32(0x4117A8u, kFile);
  WriteU8(kArea + 5713, 9);
  InStep(2);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(kArea + 5780), 0u);
  EXPECT_EQ(ReadU16(kMain + 14), 2u);
  EXPECT_EQ(ReadU8(kArea + 5713), 0u);
}

TEST_F(FlightLoadTest, RefusesACountPastItsTableOrAnOffsetOutsideGuestMemory) {
  struct Case {
    std::uint16_t step;
    std::vector<std::uint32_t> words;
    std::uint32_t table;
    std::uint16_t next;
  };
  const std::uint32_t last = 0x2000000u - kFile;  // the first offset past guest memory
  const std::vector<Case> cases = {
      {2, {49, 4}, 5780, 3},
      {3, {17, 4}, 5972, 4},
      {5, {5, 4, 4, 4, 4, 4}, 6100, 6},
      {2, {2, 4, last}, 5780, 3},
      {4, {2, 0xFFFFFFF0u, 4}, 6036, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    MarkLog();
    for (std::uint32_t o = 5780; o < 6160; o += 4) WriteU32(kArea + o, 0);
    WriteWords(kFile, c.words);
    WriteU32(0x4117A8u, kFile);
    WriteU8(kMission + 37, 2);
    InStep(c.step);
    RunSceneFrame();
    for (std::uint32_t o = 5780; o < 6116; o += 4) ASSERT_EQ(ReadU32(kArea + o), 0u) << o;
    EXPECT_EQ(ReadU16(kMain + 14), c.next);
  }
  // The largest counts that fit, with the last offset inside guest memory.
  std::vector<std::uint32_t> full = {48};
  for (std::uint32_t i = 0; i < 48; ++i) full.push_back(4 * i);
  full.back() = last - 1;
  WriteWords(kFile, full);
  InStep(2);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(kArea + 5780), kFile);
  EXPECT_EQ(ReadU32(kArea + 5780 + 4 * 46), kFile + 4 * 46);
  EXPECT_EQ(ReadU32(kArea + 5780 + 4 * 47), 0x1FFFFFFu);
  EXPECT_EQ(ReadU32(kArea + 5972), 0u);
}

TEST_F(FlightLoadTest, EachLoadingStepStartsLoadingItsFile) {
  // Only the expected member has a size the arena can hold; every other
  // member is too large to load, so the block word shows which was chosen.
  // Its size (three sectors' worth of arena) also tells it from a member
  // number that wraps below the table, whose size word reads 0.
  constexpr std::uint32_t kToc = 0x421880u;
  WriteU32(0x411788u, 0x1000000u);
  WriteU32(0x411784u, 0x400000u);
  struct Case {
    std::uint16_t step;
    std::uint8_t mission, aircraft0, colour0, aircraft1, colour1, extra;
    std::uint32_t mask;
    std::uint32_t file;
  };
  const Case cases[] = {
      {2, 7, 3, 0, 0, 0, 0, 0, 8},          {2, 7, 3, 0, 0, 0, 0, 1u << 3, 89},
      {2, 18, 35, 0, 0, 0, 0, 1u << 3, 100}, {2, 19, 3, 0, 0, 0, 0, 1u << 3, 20},
      {2, 7, 3, 0, 0, 0, 0, 1u << 4, 8},     {3, 7, 4, 1, 9, 2, 0, 0, 129},
      {3, 7, 4, 2, 9, 1, 0, 0, 153},         {3, 7, 4, 0, 9, 1, 0, 0, 105},
      {4, 7, 4, 0, 9, 1, 0, 0, 134},         {4, 7, 4, 0, 9, 2, 0, 0, 158},
      {4, 7, 4, 1, 9, 3, 0, 0, 110},         {5, 7, 0, 0, 0, 0, 6, 0, 179},
  };
  for (std::uint32_t s = 2; s <= 5; ++s) WriteU32(kStepTable + 4 * s, kTestHandler);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " file " << c.file);
    for (std::uint32_t i = 0; i < 512; ++i) WriteU32(kToc + 8 * i + 4, 0xFFFFFF00u);
    WriteU32(kToc + 8 * c.file + 4, 5000);
    WriteU32(0x41178Cu, 0);
    WriteU32(0x4117A8u, 0xFFFFFFFFu);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kMission + 0, c.aircraft0);
    WriteU8(kMission + 1, c.colour0);
    WriteU8(kMission + 16, c.aircraft1);
    WriteU8(kMission + 17, c.colour1);
    WriteU8(kMission + 43, c.extra);
    WriteU32(0x4104C8u, c.mask);
    WriteU32(kMain, 0);
    EnterStep(c.step);
    RunSceneFrame();
    EXPECT_EQ(ReadU32(0x4117A8u), 0x1000000u);
    EXPECT_EQ(ReadU32(0x41178Cu), 3u * 2048);
    EXPECT_EQ(ReadU32(kMain) & 0x40000, 0x40000u);
  }
}

// --- Sound banks, creation and start of the sub-systems -----------------------------------

TEST_F(FlightSceneTest, SoundBankStepRegistersEachPlayersBankThenMovesToTheTitleStep) {
  WriteU32(kStepTable + 4 * 6, 0x0010FDE8u);
  const std::uint32_t stream_word = 0x4C9000u;
  WriteU32(0x410E90u, stream_word);
  WriteU32(stream_word, 1);  // bit 0 set: the first stream channel
  WriteU8(kMission + 37, 2);
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(kArea + 5972 + 64 * p + 28, 0x710000u + 0x100 * p);  // entry 7: bank header
    WriteU32(kArea + 5972 + 64 * p + 32, 0x720000u + 0x100 * p);  // entry 8: parameters
  }
  InStep(6);
  // State 1 waits for the chosen channel's ready word.
  WriteU32(0x2A1938u, 1);
  WriteU32(0x353BF8u + 148 + 0x34, 1);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x2A1938u), 1u);
  WriteU32(0x353BF8u + 0x34, 1);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x2A1938u), 2u);
  // State 2 registers player i's bank: player 1's flight sound record takes
  // the table block (+176) and the next free bank slot (+168, 2 here), where
  // the bank header goes; the title overlay is drawn as in every state.
  WriteU32(0x2A193Cu, 1);
  WriteU32(0x33E190u, 2);
  WriteU8(kArea + 5713, 9);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x33D880u + 176), 0x720100u);
  EXPECT_EQ(ReadU32(0x33D880u + 168), 2u);
  EXPECT_EQ(ReadU32(0x33E194u + 8), 0x710100u);
  EXPECT_EQ(ReadU32(0x33E190u), 3u);
  EXPECT_EQ(ReadU32(0x33D7C0u + 176), 0u) << "player 0's record";
  EXPECT_EQ(ReadU32(0x2A1938u), 3u);
  EXPECT_EQ(ReadU8(kArea + 5713), 0u);
  // States 6, 7 and 8, then the title step.
  WriteU32(0x2A1938u, 6);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x2A1938u), 7u);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x2A1938u), 8u);
  EXPECT_EQ(ReadU16(kMain + 14), 6u);
  RunSceneFrame();
  EXPECT_EQ(ReadU16(kMain + 14), 30u);
  // An unknown state and a player index out of range leave it where it is.
  for (std::uint32_t state : {4u, 9u}) {
    InStep(6);
    WriteU32(0x2A1938u, state);
    RunSceneFrame();
    EXPECT_EQ(ReadU32(0x2A1938u), state);
    EXPECT_EQ(ReadU16(kMain + 14), 6u);
  }
  WriteU32(0x2A1938u, 2);
  WriteU32(0x2A193Cu, 2);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(0x33E190u), 3u) << "no bank registered";
  EXPECT_EQ(ReadU32(0x2A1938u), 2u);
}

// State 0 hands the chosen stream channel's word to the sound driver and
// resets the sample loader; state 3 loads the samples of the bank that each
// player's aircraft number picks from the bank table, then goes on with the
// next player or, after the last, to state 6.
TEST_F(FlightSceneTest, SoundBankStepStartsTheLoaderAndLoadsEachPlayersBankSamples) {
  WriteU32(kStepTable + 4 * 6, 0x0010FDE8u);
  const std::uint32_t stream_word = 0x4C9000u, control = 0x4CA000u;
  WriteU32(0x410E90u, stream_word);
  WriteU32(0x4117FCu, control);
  WriteU32(0x353BF8u, 0x600000u);
  WriteU32(0x353BF8u + 148, 0x680000u);
  for (const std::uint32_t select : {1u, 0u}) {
    SCOPED_TRACE(select);
    InStep(6);
    WriteU32(stream_word, select);
    WriteU32(0x2A1938u, 0);
    WriteU32(0x2A193Cu, 5);
    RunSceneFrame();
    const std::uint32_t word = select ? 0x600000u : 0x680000u;
    EXPECT_EQ(ReadU32(control + 36), word);
    EXPECT_EQ(ReadU32(0x351600u + 8), word) << "the loader's first area";
    EXPECT_EQ(ReadU32(0x2A1938u), 1u);
    EXPECT_EQ(ReadU32(0x2A193Cu), 0u);
  }

  // Bank record a of the table: toc entry 0x100 + a, bank id 0x200 + a.
  for (std::uint32_t a = 0; a < 16; ++a) WriteWords(0x2A1878u + 8 * a, {0x100 + a, 0x200 + a});
  WriteU8(kMission + 0, 3);
  WriteU8(kMission + 15, 9);
  WriteU8(kMission + 16, 5);
  WriteU8(kMission + 17, 7);
  struct Case {
    std::uint8_t players;
    std::uint32_t player;
    bool loaded;
    std::uint32_t bank_word, next_player, next_state;
  };
  const Case cases[] = {
      {2, 0, true, 0x203, 1, 2}, {2, 1, true, 0x205, 0, 6}, {1, 0, true, 0x203, 0, 6}, {2, 1, false, 0, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.players} << " players, player " << c.player);
    InStep(6);
    WriteU8(kMission + 37, c.players);
    WriteU32(0x2A1938u, 3);
    WriteU32(0x2A193Cu, c.player);
    WriteU32(0x33D86Cu, 0);
    WriteU32(0x33D86Cu + 192, 0);
    // A loader at its last state reports the samples loaded; one without
    // the sound service reports them refused.
    WriteU32(0x351600u, c.loaded ? 6 : 0);
    RunSceneFrame();
    EXPECT_EQ(ReadU32(0x33D86Cu + 192 * c.player), c.bank_word);
    EXPECT_EQ(ReadU32(0x33D86Cu + 192 * (1 - c.player)), 0u);
    EXPECT_EQ(ReadU32(0x2A193Cu), c.next_player);
    EXPECT_EQ(ReadU32(0x2A1938u), c.next_state);
  }
}

TEST_F(FlightSceneTest, CreationStepCreatesTheSubSystemsByModeAndMission) {
  WriteU32(kStepTable + 4 * 7, 0x0010AA50u);
  WriteU32(0x411788u, 0x1000000u);
  WriteU32(0x411784u, 0x800000u);
  struct Case {
    std::uint8_t mode, mission;
    bool time_logs, route_points, unit_triggers;
  };
  const Case cases[] = {{0, 4, false, false, false}, {1, 1, true, true, false}, {0, 8, false, false, true}};
  // Block words the creation fills, by the order of their creators.
  const std::uint32_t always[] = {0x410AA0u, 0x410AF0u, 0x410AF8u, 0x410B40u, 0x410B94u, 0x410B28u, 0x410B2Cu};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " mission " << int{c.mission});
    calls.Clear();
    WriteU32(0x41178Cu, 0x100u);
    WriteU8(kArea + 5715, c.mode);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kArea + 5713, 9);
    for (std::uint32_t w : {0x410640u, 0x4106ACu, 0x4106B4u, 0x410B30u, 0x410B34u, 0x410B3Cu}) WriteU32(w, 0);
    for (std::uint32_t w : always) WriteU32(w, 0);
    // The unit records and the weapon area come before the effect arena;
    // the weapon trackers follow it and the HUD blocks come after them.
    WriteU32(0x410680u, 0);
    WriteU32(0x410684u, 0);
    InStep(7);
    RunSceneFrame();
    // The work arena hands out blocks upward, in the order they were taken:
    // the unit records and the weapon area before the effect arena.
    EXPECT_NE(ReadU32(0x410640u), 0u);
    EXPECT_NE(ReadU32(0x4106B4u), 0u);
    EXPECT_LT(ReadU32(0x410640u), ReadU32(0x4106B4u));
    EXPECT_LT(ReadU32(0x4106ACu), ReadU32(0x4106B4u));
    // Two 24-byte trackers from the arena, after the effect arena and before
    // the HUD blocks, each with no weapon.
    const std::uint32_t tracker0 = ReadU32(0x410680u), tracker1 = ReadU32(0x410684u);
    EXPECT_EQ(tracker1, tracker0 + 24);
    EXPECT_GT(tracker0, ReadU32(0x4106B4u));
    EXPECT_GT(ReadU32(0x410AA0u), tracker1);
    EXPECT_EQ(ReadU32(tracker1 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(tracker1 + 20), 0xFFFFFFFFu);
    for (std::uint32_t w : always) EXPECT_NE(ReadU32(w), 0u) << std::hex << w;
    EXPECT_EQ(ReadU32(0x410B3Cu) != 0, c.time_logs);
    EXPECT_EQ(ReadU32(0x410B30u) != 0, c.route_points);
    EXPECT_EQ(ReadU32(0x410B34u) != 0, c.unit_triggers);
    // The arena top after every creator, then the title overlay and step 8.
    EXPECT_EQ(ReadU32(kArea + 5732), 0x1000000u + ReadU32(0x41178Cu));
    EXPECT_EQ(ReadU8(kArea + 5713), 0u);
    EXPECT_EQ(ReadU16(kMain + 14), 8u);
  }
}

class StartFlightTest : public FlightSceneTest {
 protected:
  static constexpr std::uint32_t kScript = 0x730000u;
  void SetUp() override {
    FlightSceneTest::SetUp();
    WriteU32(kStepTable + 4 * 8, 0x0010AB58u);
    WriteU32(0x411788u, 0x1000000u);
    WriteU32(0x411784u, 0x400000u);
    WriteU32(kArea + 5732, 0x1000100u);  // the arena top after the creation step
    WriteU32(kArea + 5780 + 4 * 28, kScript);
    WriteU32(kArea + 5780 + 4 * 30, 0x740000u);
    WriteU32(kArea + 5780 + 4 * 34, 0x750000u);
    WriteU32(kArea + 5780 + 4 * 35, 0x760000u);
  }
};

TEST_F(StartFlightTest, RewindsTheArenaAndStartsTheSubSystemsInOrder) {
  WriteU32(kArea + 5732, 0x1000000u + 0x2340u);
  WriteU32(0x41178Cu, 0x9000u);
  WriteU32(kArea + 5728, 55);
  WriteU8(kMission + 39, 8);
  WriteU8(kArea + 5715, 1);
  // The unit trigger list (mission 8) and a list of route points that only
  // mission 1 resets.
  WriteU32(0x410B34u, 0x4CE000u);
  WriteU32(0x4CE000u + 164, 5);
  WriteU32(0x410B30u, 0x4CE100u);
  WriteU32(0x4CE100u + 204, 5);
  WriteU32(0x4117E4u, 5);
  WriteU8(kArea + 5713, 9);
  // The effect arena is reset from the mission file's effect block, before
  // the weapon trackers' resets.
  WriteU32(0x4106B4u, 0x1800000u);
  WriteU32(0x740000u + 64, 0x80);
  WriteU32(0x2B856Cu, 0);
  const std::vector<std::string> order = {"ResetWeaponTracker", "ResetWeaponTracker", "ResetChatterTimers",
                                          "LoadFlightMessageTables"};
  const std::set<std::string> names(order.begin(), order.end());
  // The mission blocks are created before the weapon trackers' resets.
  WriteU32(0x4104F8u, 0);
  std::uint32_t events_at_trackers = 0, effects_at_trackers = 0;
  // The trackers' resets are found by the records they rewrite; the next
  // call after them sees the event table as it was at the resets.
  constexpr std::uint32_t kTrackers = 0x4CE200u;
  WriteU32(0x410680u, kTrackers);
  WriteU32(0x410684u, kTrackers + 24);
  for (std::uint32_t w = 0; w < 48; w += 4) WriteU32(kTrackers + w, 0x5A5A5A5Au);
  bool reset_seen[2] = {false, false};
  calls.BeforeEach([&] {
    for (std::uint32_t p = 0; p < 2; ++p) {
      if (reset_seen[p] || ReadU32(kTrackers + 24 * p + 12) != 0) continue;
      reset_seen[p] = true;
      if (effects_at_trackers == 0) effects_at_trackers = ReadU32(0x2B856Cu);
      events_at_trackers = ReadU32(0x4104F8u);
      calls.Insert({"ResetWeaponTracker", {p}});
    }
  });
  InStep(8);
  RunSceneFrame();
  calls.BeforeEach(nullptr);
  EXPECT_EQ(Only(calls, names), order);
  EXPECT_EQ(ReadU32(kArea + 5728), 1u);  // reset, then the frame's count
  EXPECT_EQ(effects_at_trackers, 0x740080u);
  EXPECT_EQ(calls.CallsOf("LoadFlightMessageTables")[0].args, (std::vector<std::uint32_t>{0x750000u, 0x760000u}));
  ASSERT_NE(events_at_trackers, 0u);
  // The event table is filled from the script block (its offsets are 0 here).
  EXPECT_EQ(ReadU32(events_at_trackers + 0), kScript);
  EXPECT_EQ(calls.CallsOf("ResetWeaponTracker")[0].args[0], 0u);
  EXPECT_EQ(calls.CallsOf("ResetWeaponTracker")[1].args[0], 1u);
  // The unit trigger list is reset (mission 8); the route points and the
  // mode-3 message bits are left alone.
  EXPECT_EQ(ReadU32(0x4CE000u + 164), 0u);
  EXPECT_EQ(ReadU32(0x4CE100u + 204), 5u);
  EXPECT_EQ(ReadU32(0x4117E4u), 5u);
  EXPECT_EQ(ReadU8(kArea + 5713), 0u);
}

// The effect arena's reset relocates the resource block from its words as
// they are at that moment: a block laid so that its word +64 is a word another
// step of the start rewrites shows which of the two ran first.
TEST_F(StartFlightTest, ResetsTheEffectArenaAfterTheRewindAndBeforeTheMissionBlocksTriggersAndTrackers) {
  constexpr std::uint32_t kTrackers = 0x4CE200u;
  struct Case {
    const char* word;
    std::uint32_t address, at_reset;
  } cases[] = {
      {"the work arena's used size, rewound", 0x41178Cu, 0x2340u},
      {"the event table word, the mission blocks not yet created", 0x4104F8u, 0u},
      {"the unit trigger list's word +164, not yet reset", 0x4CE000u + 164, 5u},
      {"weapon tracker 0's word +12, not yet reset", kTrackers + 12, 0x5A5A5A5Au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    WriteU32(kArea + 5732, 0x1000000u + 0x2340u);
    WriteU32(0x41178Cu, 0x9000u);
    WriteU8(kMission + 39, 8);
    WriteU8(kArea + 5715, 1);
    WriteU32(0x410B34u, 0x4CE000u);
    WriteU32(0x4CE000u + 164, 5);
    WriteU32(0x410680u, kTrackers);
    WriteU32(0x410684u, kTrackers + 24);
    for (std::uint32_t w = 0; w < 48; w += 4) WriteU32(kTrackers + w, 0x5A5A5A5Au);
    WriteU32(0x4104F8u, 0);
    WriteU32(0x4106B4u, 0x1800000u);
    WriteU32(kArea + 5780 + 4 * 30, c.address - 64);  // the mission file's effect block
    WriteU32(0x2B856Cu, 0);
    InStep(8);
    RunSceneFrame();
    EXPECT_EQ(ReadU32(0x2B856Cu), c.address - 64 + c.at_reset);
  }
}

TEST_F(StartFlightTest, AScriptBlockOfKindTwoCarriesTheEventHeaderAndTheRadarGrid) {
  WriteWords(kScript, {2, 0x40, 0x80});
  WriteU32(kScript + 0x44, 0x10);  // the event header's first script offset
  WriteU16(kScript + 0x80, 0x1234);
  WriteU16(kScript + 0x80 + 30, 0xABCD);
  WriteU32(0x410AA0u, 0x4CF000u);  // player 0's HUD block
  WriteU8(kMission + 39, 1);
  WriteU8(kArea + 5715, 3);
  WriteU32(0x410B30u, 0x4CE100u);
  WriteU32(0x4CE100u + 204, 5);
  WriteU32(0x4117E4u, 5);
  InStep(8);
  RunSceneFrame();
  EXPECT_EQ(ReadU32(ReadU32(0x4104F8u) + 0), kScript + 0x50);
  EXPECT_EQ(ReadU16(0x4CF000u + 68), 0x1234u);
  EXPECT_EQ(ReadU16(0x4CF000u + 68 + 30), 0xABCDu);
  EXPECT_EQ(ReadU32(0x4117E4u), 0u);
  EXPECT_EQ(ReadU32(0x4CE100u + 204), 0u);
  EXPECT_EQ(calls.Count("ResetChatterTimers"), 0u);
}

TEST_F(StartFlightTest, AScriptBlockOfAnotherKindIsTheEventHeaderItself) {
  WriteWords(kScript, {1, 0x40, 0x80});
  WriteU16(kScript + 0x80, 0x1234);
  WriteU32(0x410AA0u, 0x4CF000u);
  WriteU8(kMission + 39, 4);
  InStep(8);
  RunSceneFrame();
  // The header's first script offset is its word +4.
  EXPECT_EQ(ReadU32(ReadU32(0x4104F8u) + 0), kScript + 0x40);
  EXPECT_NE(ReadU16(0x4CF000u + 68), 0x1234u);
}

TEST_F(StartFlightTest, NextStepDependsOnModePlayModeAndMission) {
  struct Case {
    std::uint8_t mode, play_mode, mission;
    std::uint16_t next;
  };
  const Case cases[] = {{4, 4, 10, 19}, {0, 4, 10, 16}, {0, 0, 10, 13}, {0, 3, 10, 10},
                        {0, 0, 11, 10}, {2, 2, 20, 10}, {3, 4, 33, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << int{c.play_mode} << " " << int{c.mission});
    WriteU8(kArea + 5715, c.mode);
    WriteU8(kMission + 41, c.play_mode);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kMission + 44, 6);
    WriteU32(kArea + 5736, 0x10101);
    InStep(8);
    RunSceneFrame();
    EXPECT_EQ(ReadU16(kMain + 14), c.next);
    EXPECT_EQ(ReadU8(kMission + 44), c.next == 13 ? 0u : 6u);
    EXPECT_EQ(ReadU32(kArea + 5736), c.next == 16 ? 0x101u : 0x10101u);
  }
}

}  // namespace
}  // namespace flight_scene_test
}  // namespace tavo::test
