// The flight frame handlers: the order in which each calls its neighbours
// (recorded through their stand-ins, the frame render marked through its
// entry hook, the real sound and flight functions through the marks they
// leave in guest memory), the replay recording flag, the pause requests of the play
// frame, and a keyboard-only player whose pad in the first port is read by
// the real pad layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../input/game_input_fixture.h"
#include "call_recorder.h"
#include "flight/flight_frame.h"
#include "flight_frame_fixture.h"
#include "framework/neighbour_calls.h"
#include "input/pad_layer.h"
#include "pad.h"
#include "sce_runtime.h"
#include "translated_registry.h"

namespace tavo::test {
namespace flight_frame_test {
namespace {

using game::StandInCall;

constexpr std::uint32_t kMain = 0x29F380u;
constexpr std::uint32_t kArea = 0x500000u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kState = 0x4C4000u;
constexpr std::uint32_t kUnit0 = 0x4C6000u;
constexpr std::uint32_t kUnit1 = 0x4C6100u;
constexpr std::uint32_t kMovedUnit = 0x4C6200u;  // unit 2, moved by the aircraft motion
constexpr std::uint32_t kAircraft0 = 0x4C6800u;
constexpr std::uint32_t kWeaponArea = 0x600000u;
constexpr std::uint32_t kHeader = 0x4C7000u;
constexpr std::uint32_t kListener0 = 0x4C7400u;
constexpr std::uint32_t kListener1 = 0x4C7500u;
constexpr std::uint32_t kMissileDescriptor0 = 0x4C7600u;  // player 0's first
constexpr std::uint32_t kEmitterSlot0Source = 0x42AA10u + 304 + 292;
constexpr std::uint32_t kCamera0 = kArea + 176;
constexpr std::uint32_t kCamera1 = kArea + 1088 + 176;

using G = guest::GuestCallResult* (*)(guest::GuestCallResult*, guest::GuestCallArgs*);

// Every neighbour the frame handlers reach through a stand-in, and the
// render marker.
const std::set<std::string> kNeighbours = {
    "RenderFlightFrame",       "MoveWeapons",           "MoveAllAircraft",        "UpdateWeaponHits",
    "UpdateUnitVisuals",       "UpdateEffectPools",     "UpdatePlayerHudState",   "RecordReplayFrame",
    "RecordResultsTrack",      "FlightMessageUpdate",   "FlightMessageTick",      "ApplyMessageStateBits",
    "TickHudMessages",         "UpdateWeaponTrackers",  "UpdatePlayerViews",      "UpdatePlayerAircraftSounds",
    "UpdateFlightSoundChannels", "BuildSoundSourceLists",  "UpdateSoundListeners",   "PlaySoundEvents",
    "PlayPlayerSounds",        "UpdateSoundEmitters",   "ReleaseAircraftSounds",  "SetFlightSoundMode",
    "StopFlightSound",         "PauseMenuFrame",        "SetMessageFlag1000",     "ReplayControl",
    "UpdateFlightCamera",      "CopyCameraProjection",  "CopyCameraViewport",     "UpdateLoopSounds",
    "SecondCameraProjectionChanged", "SecondCameraViewportChanged",
    "RunTrial1Steps",          "RunTrial2Steps",        "PauseMenuInput",         "ResetSeChannels"};

class FlightFrameTest : public FlightFrameFixture {
 protected:
  void SetUp() override {
    FlightFrameFixture::SetUp();
    WriteU32(0x4104F4u, kState);
    WriteU32(0x2A1F70u, kUnit0);
    WriteU32(0x2A1F74u, kUnit1);
    WriteU32(kUnit0 + 68, kAircraft0);
    WriteU32(0x410640u, kHeader);
    WriteU32(kHeader + 76, kListener0);
    WriteU32(kHeader + 80, kListener1);
    WriteU32(kListener1 + 0, 1);
    for (std::uint32_t k = 0; k < 10; ++k) WriteU32(kHeader + 36 + 4 * k, kMissileDescriptor0 + 32 * k);
    WriteU8(kMission + 37, 1);
    SetViewCount(1);
    // Pads connected (analog), nothing pressed.
    WriteU32(kMain + 528, 4);
    WriteU32(kMain + 608, 4);
    WriteU32(0x410680, kTracker0);
    WriteWords(kTracker0, {0, 0, 0, 0x1, 40, 0xFFFFFFFFu});
    // The players' units hold their views.
    WriteU32(kUnit0 + 76, ReadU32(kUnit0 + 76) | 0x1000000u);
    WriteU32(kUnit1 + 76, ReadU32(kUnit1 + 76) | 0x1000000u);
  }
  // Runs a handler and gives the neighbours it called, in order.
  std::vector<std::string> Frame(G handler) {
    calls.Clear();
    ArmSoundProbes();
    ArmFlightProbes();
    calls.BeforeEach([this] {
      SampleSoundProbes();
      SampleFlightProbes();
    });
    guest::ArmEntryCountHook(0x0010BD68u, 1, [] { StandInCall("RenderFlightFrame", "test"); });
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    handler(&result, &args);
    SampleSoundProbes();
    SampleFlightProbes();
    calls.BeforeEach(nullptr);
    std::vector<std::string> out;
    for (const std::string& n : calls.Names()) {
      // The message-state bits are applied through the HUD's call (the
      // probes set the word).
      if (n == "SetMessageStateBits") out.push_back("ApplyMessageStateBits");
      if (kNeighbours.count(n)) out.push_back(n);
    }
    return out;
  }
  static void SetStep(std::uint16_t step) { WriteU16(kMain + 14, step); }

  // The real sound functions leave marks in guest memory; each probe turns
  // its mark into a recorded call, between the stand-in calls where it
  // appeared (several in one gap in the order the frame handlers call them):
  // - the channel mix copies the parameter slot's word +28 (0x423EB0 + 28)
  //   to 0x410CE0 while the flight sound is on (no channel in the mask);
  // - the events: one new event at the origin in ring 0 is measured from the
  //   listener (camera 0 at 100, camera 1 at 200 along z) and waits a frame
  //   per unit of distance: the count-down gives the passes since the last
  //   look (the listener of the first only);
  // - the one-shots: each player's list of one (a sound of no bank) empties;
  // - the contact sounds: slot 0's new state becomes started;
  // - the mode word takes a new value; the stop clears the active flag;
  // - the listeners: player 0's first missile descriptor is rewritten;
  // - the emitters: the listener's emitter block (+24) is set;
  // - the channel reset: the first unit emitter slot's source is cleared.
  static constexpr std::uint32_t kEvent = 0x34E770 + 32;
  static constexpr std::uint32_t kContact = 0x4C7800;
  void ArmSoundProbes() {
    WriteU32(0x33D858, 1);
    WriteU32(0x410CD8, 1);
    WriteU32(0x410CDC, 0);
    WriteU16(0x4117F8, 0);
    WriteU16(0x4117FA, 0);
    WriteU32(0x423EB0 + 28, 0x5EED);
    WriteU32(0x410CE0, 0);
    WriteWords(0x34E620, {1, 0, 0});
    WriteWords(0x34E630, {0x34E770, 0x34EB90, 0x34EFB0});
    WriteU32(0x34E770 + 16, 1);  // ring 0's delay: one frame per unit of distance
    WriteF32(kCamera0 + 8, 100.0f);
    WriteF32(kCamera1 + 8, 200.0f);
    // The views place each player's camera on its unit while the unit holds
    // the view (set up; without it the crash view looks from above and
    // behind).
    WriteF32(kUnit0 + 8, 100.0f);
    WriteF32(kUnit1 + 8, 200.0f);
    ResetEventProbe();
    WriteU32(0x351E50, 1);
    WriteU32(0x351F60, 1);
    WriteU32(0x4241C4, 1);
    WriteU32(0x4241E0, kContact);
    mode_ = 0;
    WriteU32(kListener0 + 24, 0);
    WriteU32(kListener1 + 24, 0);
    WriteU32(kMissileDescriptor0, 0x5A5A5A5Au);
    WriteU32(kEmitterSlot0Source, 5);
    WriteU32(0x4117E4, 0x10);
    ArmPauseProbe();
    listeners_seen_ = reset_seen_ = false;
    emitters_seen_[0] = emitters_seen_[1] = false;
  }
  static void ResetEventProbe() {
    WriteWords(kEvent + 80, {0, 0, 0, 0x3F800000u});
    WriteU32(kEvent + 96, 0);
    WriteU32(kEvent + 104, 0);
    WriteU32(kEvent + 112, 0);
  }
  // The pause menu's input: with the back button repeating, each call moves
  // the cursor from 0 to its list's last entry; the lists have different
  // entry counts, so the cursor tells which list ran (the main lists, which
  // the pause frame takes, have 4).
  static constexpr std::uint32_t kPauseState = 0x4C7A00;
  static void ArmPauseProbe() {
    WriteU32(0x410B94, kPauseState);
    WriteU8(kPauseState + 4, 0);
    WriteU8(kPauseState + 5, 0);
    WriteU32(kMain + 696, 0x1);
    WriteU32(0x2B8430 + 4, 2);
    WriteU32(0x2B8450 + 4, 3);
    for (std::uint32_t list = 0x2B8370; list <= 0x2B8410; list += 32) WriteU32(list + 4, 4);
  }
  void SamplePauseProbe() {
    switch (ReadU8(kPauseState + 5)) {
      case 1: calls.Insert({"PauseMenuInput", {0x2B8430}}); break;
      case 2: calls.Insert({"PauseMenuInput", {0x2B8450}}); break;
      case 3: calls.Insert({"PauseMenuFrame", {}}); break;
      default: break;
    }
    WriteU8(kPauseState + 5, 0);
  }
  void SampleSoundProbes() {
    SamplePauseProbe();
    if (ReadU32(0x410CE0) == 0x5EED) {
      calls.Insert({"UpdateFlightSoundChannels", {}});
      WriteU32(0x410CE0, 0);
    }
    if (ReadU32(kMissileDescriptor0) != 0x5A5A5A5Au && !listeners_seen_) {
      calls.Insert({"UpdateSoundListeners", {}});
      listeners_seen_ = true;
    }
    if (ReadU32(kEvent + 104) != 0) {
      // The first pass measured the event from its listener; each later pass
      // (another view in the same gap) only counted the delay down.
      const std::uint32_t distance = ReadU32(kEvent + 112);
      const std::uint32_t passes = distance - ReadU32(kEvent + 108);
      calls.Insert({"PlaySoundEvents", {distance == 100 ? kCamera0 : distance == 200 ? kCamera1 : distance}});
      for (std::uint32_t k = 1; k < passes && k < 4; ++k) calls.Insert({"PlaySoundEvents", {}});
      ResetEventProbe();
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
      if (ReadU32(0x351E50 + 272 * p) != 0) continue;
      calls.Insert({"PlayPlayerSounds", {p}});
      WriteU32(0x351E50 + 272 * p, 1);
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
      const std::uint32_t listener = p == 0 ? kListener0 : kListener1;
      if (emitters_seen_[p] || ReadU32(listener + 24) == 0) continue;
      calls.Insert({"UpdateSoundEmitters", {listener}});
      emitters_seen_[p] = true;
    }
    if (ReadU32(0x4241C4) == 2) {
      calls.Insert({"UpdateLoopSounds", {}});
      WriteU32(0x4241C4, 1);
    }
    if (ReadU32(0x410CDC) != mode_) {
      mode_ = ReadU32(0x410CDC);
      calls.Insert({"SetFlightSoundMode", {mode_}});
    }
    if (ReadU32(0x33D858) == 0) {
      calls.Insert({"StopFlightSound", {}});
      WriteU32(0x33D858, 1);
      WriteU32(0x410CD8, 1);
    }
    if (ReadU32(kEmitterSlot0Source) != 5 && !reset_seen_) {
      calls.Insert({"ResetSeChannels", {}});
      reset_seen_ = true;
    }
  }
  // The real flight functions leave marks too:
  // - the unit visuals: the marked unit (unit 1) loses its effect handle
  //   while the mission does not show the marking;
  // - the results track: mission second 1 is recorded, the last second of the
  //   results header becomes 1;
  // - the trials' step logic: the flight overlay's clock word takes the
  //   frame clock (the step tells which trial);
  // - the effect update: the one live item of the effect pool +0x5FEE0 ages
  //   by 1.0;
  // - the weapon trackers: player 0's active tracker (a missile in slot 40,
  //   which counts as in use) counts its frame;
  // - the views: the view set-up rewrites view 0's state byte +9;
  // - the replay's camera copies: the second camera's projection distance
  //   (+360) and screen centre (+376) take the first camera's, which the
  //   views' set-up also copies (their own probe tells them apart).
  static constexpr std::uint32_t kResults = 0x4C8000u, kWriter = 0x4C8100u, kOverlay = 0x4C8200u;
  static constexpr std::uint32_t kEffects = 0x1800000u;
  static constexpr std::uint32_t kTracker0 = 0x4C7C00u;
  static constexpr std::uint32_t kSecondCamera0 = kArea + 624;
  static void ArmViewProbes() {
    WriteU32(kTracker0 + 8, 0);
    WriteU32(kTracker0 + 12, 0x1);
    WriteU8(kArea + 9, 0x77);
    WriteU32(kSecondCamera0 + 360, 0x5A5A5A5Au);
    WriteU32(kSecondCamera0 + 376, 0x5A5A5A5Au);
  }
  void SampleTrackerProbe() {
    if (ReadU32(kTracker0 + 8) != 0) {
      calls.Insert({"UpdateWeaponTrackers", {}});
      WriteU32(kTracker0 + 8, 0);
    }
  }
  void SampleViewProbes() {
    if (ReadU8(kArea + 9) != 0x77) {
      calls.Insert({"UpdatePlayerViews", {}});
      ArmViewProbes();
      return;
    }
    // A copy gives the second camera the first one's word.
    if (ReadU32(kSecondCamera0 + 360) != 0x5A5A5A5Au) {
      const bool copied = ReadU32(kSecondCamera0 + 360) == ReadU32(kCamera0 + 360);
      calls.Insert({copied ? "CopyCameraProjection" : "SecondCameraProjectionChanged", {}});
      WriteU32(kSecondCamera0 + 360, 0x5A5A5A5Au);
    }
    if (ReadU32(kSecondCamera0 + 376) != 0x5A5A5A5Au) {
      const bool copied = ReadU32(kSecondCamera0 + 376) == ReadU32(kCamera0 + 376);
      calls.Insert({copied ? "CopyCameraViewport" : "SecondCameraViewportChanged", {}});
      WriteU32(kSecondCamera0 + 376, 0x5A5A5A5Au);
    }
  }
  // The aircraft motion moves unit 2 (active, to be moved, of kind 2) by its
  // velocity (1, 0, 0, 0): its x leaves 0.
  static void ArmFlightProbes() {
    ArmViewProbes();
    WriteU32(0x4106B4, kEffects);
    WriteU32(kEffects + 394464, 1);
    WriteU32(kEffects + 394468, 1);
    WriteF32(kEffects + 0x5FEE0 + 32, 0.0f);
    WriteU32(kHeader + 0, 3);
    WriteU32(0x2A1F78u, kMovedUnit);
    WriteU8(kMovedUnit + 84, 2);
    WriteU32(kMovedUnit + 76, 0x10000100u);
    WriteVector(kMovedUnit + 0, 0.0f, 0.0f, 0.0f, 1.0f);
    WriteVector(kMovedUnit + 32, 1.0f, 0.0f, 0.0f, 0.0f);
    WriteU8(kHeader + 136, 1);
    WriteU32(kUnit1 + 124, 0x5A5A5A5Au);
    WriteU32(0x411578, kResults);
    WriteU32(0x411584, kWriter);
    WriteU32(kWriter, 0x43A300);
    WriteU16(kResults + 12, 0);
    WriteU32(kState + 40, 60);
    WriteU32(0x410B40, kOverlay);
    WriteU32(kArea + 5728, 0x1234);
    WriteU32(kOverlay + 76, 0x5A5A5A5Au);
  }
  void SampleFlightProbes() {
    if (ReadF32(kMovedUnit) != 0.0f) {
      calls.Insert({"MoveAllAircraft", {}});
      WriteF32(kMovedUnit, 0.0f);
    }
    SampleTrackerProbe();
    if (ReadU32(kUnit1 + 124) == 0xFFFFFFFFu) {
      calls.Insert({"UpdateUnitVisuals", {}});
      WriteU32(kUnit1 + 124, 0x5A5A5A5Au);
    }
    if (ReadF32(kEffects + 0x5FEE0 + 32) != 0.0f) {
      calls.Insert({"UpdateEffectPools", {}});
      WriteF32(kEffects + 0x5FEE0 + 32, 0.0f);
    }
    if (ReadU16(kResults + 12) == 1) {
      calls.Insert({"RecordResultsTrack", {}});
      WriteU16(kResults + 12, 0);
      WriteU32(kWriter, 0x43A300);
    }
    if (ReadU32(kOverlay + 76) == 0x1234) {
      const std::uint16_t step = ReadU16(kMain + 14);
      calls.Insert({step >= 25 ? "RunTrial2Steps" : "RunTrial1Steps", {}});
      WriteU32(kOverlay + 76, 0x5A5A5A5Au);
    }
    SampleViewProbes();
  }

  std::uint32_t mode_ = 0;
  CallRecorder calls;
  bool listeners_seen_ = false, reset_seen_ = false;
  bool emitters_seen_[2] = {false, false};
};

using Names = std::vector<std::string>;

Names Concat(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Names kSimulation = {"MoveWeapons", "MoveAllAircraft", "UpdateWeaponHits", "UpdateUnitVisuals",
                           "UpdateEffectPools", "UpdatePlayerHudState"};
const Names kPlaySounds = {"UpdatePlayerAircraftSounds", "UpdateFlightSoundChannels", "BuildSoundSourceLists",
                           "UpdateSoundListeners"};
const Names kViewSounds = {"PlaySoundEvents", "PlayPlayerSounds", "UpdateSoundEmitters"};

TEST_F(FlightFrameTest, PlayFrameCallsItsNeighboursInOrderForEachStep) {
  struct Case {
    std::uint16_t step;
    std::uint8_t mode, players, mission, play_mode;
    std::uint32_t step_frames;
    Names expected;
  };
  const std::vector<Case> cases = {
      {11, 0, 1, 4, 0, 5,
       Concat({kSimulation, {"RecordReplayFrame", "RecordResultsTrack", "FlightMessageUpdate", "TickHudMessages",
                             "UpdateWeaponTrackers", "UpdatePlayerViews"},
               kPlaySounds, kViewSounds, {"RenderFlightFrame"}})},
      {10, 3, 1, 8, 3, 5,
       Concat({{"FlightMessageTick"}, kSimulation,
               {"RecordReplayFrame", "RecordResultsTrack", "ApplyMessageStateBits", "TickHudMessages",
                "UpdateWeaponTrackers", "UpdatePlayerViews"},
               kPlaySounds, kViewSounds, {"RenderFlightFrame"}})},
      {12, 3, 1, 4, 0, 179,
       Concat({kSimulation, {"RecordReplayFrame", "FlightMessageUpdate", "ApplyMessageStateBits", "TickHudMessages",
                             "UpdateWeaponTrackers", "UpdatePlayerViews"},
               kPlaySounds, kViewSounds, {"RenderFlightFrame"}})},
      {12, 2, 1, 4, 0, 180,
       Concat({kSimulation, {"TickHudMessages", "UpdateWeaponTrackers", "UpdatePlayerViews"},
               kPlaySounds, kViewSounds, {"RenderFlightFrame"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SetStep(c.step);
    WriteU8(kArea + 5715, c.mode);
    WriteU8(kMission + 37, c.players);
    WriteU8(kMission + 39, c.mission);
    WriteU8(kMission + 41, c.play_mode);
    WriteU32(kArea + 5716, c.step_frames);
    WriteU32(kArea + 5724, 10);
    WriteU32(kState + 52, 7);
    // The mission's step logic (10 and 11: the mission clock +52 counts;
    // 12: this frame counts it) runs after the HUD messages and before the
    // aircraft sounds (the weapon trackers and the views between run no
    // stand-in, so the logic's place among them is not seen here).
    std::uint32_t clock_before = 0, clock_after = 0;
    calls.OnCall("TickHudMessages", [&](const CallRecorder::Call&) {
      clock_before = ReadU32(kState + 52);
      return 0u;
    });
    calls.OnCall("UpdatePlayerAircraftSounds", [&](const CallRecorder::Call&) {
      clock_after = ReadU32(kState + 52);
      return 0u;
    });
    // Player 0 is in the weapon view of a missile whose slot the weapon
    // pass freed: the trackers run first and drop it, so the views find no
    // missile to follow.
    WriteU32(kAircraft0 + 392, 0x2);
    WriteU32(0x4106AC, kWeaponArea);
    WriteU32(kWeaponArea + 0x8A28, 0);
    WriteU32(kTracker0 + 16, 5);
    WriteVector(kArea + 16, 0.0f, 0.0f, 100.0f, 1.0f);  // the eye the weapon view keeps
    EXPECT_EQ(Frame(game::FlightPlayFrame), c.expected);
    EXPECT_EQ(calls.Count("UpdateMissileView"), 0u);
    WriteU32(kAircraft0 + 392, 0);
    EXPECT_EQ(ReadU32(kArea + 5724), 11u);
    EXPECT_EQ(clock_before, 7u);
    EXPECT_EQ(clock_after, 8u);
    EXPECT_EQ(ReadU32(kListener0 + 16), kCamera0);
    EXPECT_EQ(ReadU32(kListener0 + 20), kCamera0 + 16);
    EXPECT_EQ(calls.CallsOf("UpdateSoundEmitters")[0].args[0], kListener0);
    EXPECT_EQ(ReadU32(kListener0 + 24), 0x42AA10u) << "player 0's emitter block";
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(calls.CallsOf("PlaySoundEvents")[0].args, (std::vector<std::uint32_t>{kCamera0}));
  }
}

TEST_F(FlightFrameTest, TwoPlayerPlayFrameRunsBothPlayersAndViewsAndTheUntranslatedEndStep) {
  SetStep(12);
  WriteU8(kMission + 37, 2);
  SetViewCount(2);
  Frame(game::FlightPlayFrame);
  const auto hud = calls.CallsOf("UpdatePlayerHudState");
  ASSERT_EQ(hud.size(), 2u);
  EXPECT_EQ(hud[1].args[0], 1u);
  const auto emitters = calls.CallsOf("UpdateSoundEmitters");
  ASSERT_EQ(emitters.size(), 2u);
  EXPECT_EQ(emitters[1].args[0], kListener1);
  EXPECT_EQ(ReadU32(kListener1 + 24), 0x42AA10u + 4128) << "player 1's emitter block";
  EXPECT_EQ(ReadU32(kListener1 + 16), kCamera1);
  EXPECT_EQ(ReadU32(kListener1 + 20), kCamera1 + 16);
  // Both views' event passes fall between the same two neighbour calls: the
  // first measured from view 0's camera, the second counted the delay down.
  ASSERT_EQ(calls.CallsOf("PlaySoundEvents").size(), 2u);
  EXPECT_EQ(calls.CallsOf("PlaySoundEvents")[0].args[0], kCamera0);
  ASSERT_EQ(calls.CallsOf("PlayPlayerSounds").size(), 2u);
  EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[1].args[0], 1u);
  EXPECT_EQ(calls.CallsOf("UpdatePlayerAircraftSounds").size(), 2u);
}

// The listener table has records for two players: a third view's word (here
// a record the test places after the two) is never reached.
TEST_F(FlightFrameTest, AViewCountPastTwoReachesOnlyTheTwoListeners) {
  constexpr std::uint32_t kListener2 = 0x4C7600u;
  SetStep(12);
  WriteU8(kMission + 37, 2);
  SetViewCount(3);
  WriteU32(kHeader + 84, kListener2);
  Frame(game::FlightPlayFrame);
  EXPECT_EQ(calls.CallsOf("PlaySoundEvents").size(), 2u);
  EXPECT_EQ(calls.CallsOf("PlayPlayerSounds").size(), 2u);
  EXPECT_EQ(calls.CallsOf("UpdateSoundEmitters").size(), 2u);
  EXPECT_EQ(ReadU32(kListener2 + 16), 0u);
  EXPECT_EQ(ReadU32(kListener2 + 20), 0u);
}

// Step 12 runs the mission end step for one player only; with two the
// untranslated two-player end step runs instead. In play mode 3 the
// one-player end step sets the end wait (definition +84) every frame.
TEST_F(FlightFrameTest, EndStepRunsForOnePlayerOnly) {
  constexpr std::uint32_t kDefinition = 0x4C8000u;
  WriteU32(0x4104F0u, kDefinition);
  SetStep(12);
  WriteU8(kMission + 41, 3);
  for (const std::uint8_t players : {1, 2}) {
    SCOPED_TRACE(int{players});
    WriteU32(kDefinition + 84, 7);
    WriteU8(kMission + 37, players);
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kDefinition + 84), players == 1 ? 300u : 7u);
  }
}

TEST_F(FlightFrameTest, RecordingFlagFollowsTheStepAndTheEndOfMissionDelay) {
  struct Case {
    std::uint16_t step;
    std::uint32_t step_frames, mission_flags;
    bool recording;
  };
  const Case cases[] = {{10, 900, 0x8000, true}, {11, 900, 0x8000, true}, {12, 179, 0, true},
                        {12, 180, 0, false},     {12, 0, 0x8000, false},  {13, 0, 0, false},
                        {12, 0, 0x1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.step_frames);
    SetStep(c.step);
    WriteU32(kArea + 5716, c.step_frames);
    WriteU32(kState + 32, c.mission_flags);
    WriteU32(kArea + 5736, c.recording ? 0x200 : 0x201);
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kArea + 5736), c.recording ? 0x201u : 0x200u);
    EXPECT_EQ(calls.Count("RecordReplayFrame"), c.recording ? 1u : 0u);
  }
}

TEST_F(FlightFrameTest, PausedPlayFrameSimulatesNothingAndSilencesThePlayers) {
  SetStep(11);
  WriteU32(kMain, 0x100);
  WriteU8(kMission + 37, 2);
  WriteU32(kArea + 5724, 10);
  WriteU32(kArea + 5736, 0x1);
  WriteU32(0x411780u, 77);
  // Both players' flight sound is on: turning player 0's off leaves player
  // 1's heard (mode 3), turning player 1's off stops the flight sound.
  WriteU32(0x410658u, 1);
  WriteU32(0x41065Cu, 1);
  EXPECT_EQ(Frame(game::FlightPlayFrame),
            (Names{"UpdatePlayerViews", "ReleaseAircraftSounds", "SetFlightSoundMode", "ReleaseAircraftSounds",
                   "StopFlightSound", "RenderFlightFrame", "PauseMenuFrame"}));
  EXPECT_EQ(ReadU32(kArea + 5724), 10u);
  // The frame reads the random table from the simulation frame count.
  EXPECT_EQ(ReadU32(0x411780u), 10u);
  EXPECT_EQ(ReadU32(kArea + 5736), 0x1u);
  EXPECT_EQ(ReadU32(0x410658u), 0u);
  EXPECT_EQ(ReadU32(0x41065Cu), 0u);
  EXPECT_EQ(calls.CallsOf("ReleaseAircraftSounds")[1].args[0], 1u);
  EXPECT_EQ(calls.CallsOf("SetFlightSoundMode")[0].args[0], 3u) << "player 1 heard alone";
}

// The pause requests of the play frame: who may pause, and how.
TEST_F(FlightFrameTest, PauseRequestsFollowThePlayersUnitsButtonsAndPads) {
  struct Case {
    const char* what;
    std::uint8_t players;
    bool flown0, flown1;
    std::uint32_t button0, button1;  // menu buttons newly pressed
    std::uint32_t pad0, pad1;        // pad types
    std::uint32_t mission_flags, main_flags;
    std::uint32_t flags_after;
    bool requested, message_flag;
  };
  const Case cases[] = {
      {"1P nothing pressed", 1, true, false, 0, 0, 4, 4, 0, 0x2000, 0x2000, false, false},
      {"1P button 6", 1, true, false, 0x40, 0, 4, 4, 0, 0x2000, 0x200, true, true},
      {"1P other button", 1, true, false, 0x20, 0, 4, 4, 0, 0, 0, false, false},
      {"1P every other button", 1, true, false, 0xFFBF, 0, 4, 4, 0, 0, 0, false, false},
      {"1P button 6 among other flags", 1, true, false, 0x40, 0, 4, 4, 0x1, 0x2001, 0x201, true, true},
      {"1P pad pulled out", 1, true, false, 0, 0, 128, 4, 0, 0, 0x200, true, true},
      {"1P pad pulled out, no pause", 1, true, false, 0, 0, 128, 4, 0x40000, 0, 0, false, false},
      {"1P unit not flown", 1, false, false, 0x40, 0, 128, 4, 0, 0, 0, false, false},
      {"2P player 1 not flown", 2, true, false, 0x40, 0x40, 128, 128, 0, 0, 0, false, false},
      {"2P player 0 button", 2, true, true, 0x40, 0x40, 4, 4, 0x40000, 0x2000, 0x200, true, true},
      {"2P both pads out", 2, true, true, 0, 0, 128, 128, 0, 0x2000, 0x200, true, true},
      {"2P one pad out", 2, true, true, 0, 0, 128, 4, 0, 0, 0, false, false},
      {"2P only player 1's pad out", 2, true, true, 0, 0, 4, 128, 0, 0, 0, false, false},
      {"2P player 1 button", 2, true, true, 0, 0x40, 4, 4, 0, 0, 0x2200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStep(11);
    WriteU8(kMission + 37, c.players);
    WriteU32(kUnit0 + 76, c.flown0 ? 0x1000000 : 0x10000000);
    WriteU32(kUnit1 + 76, c.flown1 ? 0x1000000 : 0);
    WriteU32(kMain + 692, c.button0);
    WriteU32(kMain + 708, c.button1);
    WriteU32(kMain + 528, c.pad0);
    WriteU32(kMain + 608, c.pad1);
    WriteU32(kState + 32, c.mission_flags);
    WriteU32(kMain, c.main_flags);
    // The pause menu's reset fades player 0's view in.
    WriteF32(kArea + 5744, 0.5f);
    WriteF32(kArea + 5760, 0.75f);
    WriteU32(0x353BF8u + 88, 0);
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kMain), c.flags_after);
    EXPECT_EQ(ReadF32(kArea + 5760), c.requested ? 0.0f : 0.75f);
    EXPECT_EQ(calls.Count("ResetSeChannels"), c.requested ? 1u : 0u);
    EXPECT_EQ(calls.Count("SetMessageFlag1000"), c.message_flag ? 1u : 0u);
    // A request pauses the music stream (channel 0's paused word), no other.
    EXPECT_EQ(ReadU32(0x353BF8u + 88), c.requested ? 1u : 0u);
    EXPECT_EQ(ReadU32(0x353BF8u + 148 + 88), 0u);
  }
}

// Only the no-pause bit 0x40000 of the mission flags holds the pause back
// (here in the opening, whose step logic leaves the flags as they are).
TEST_F(FlightFrameTest, OtherMissionFlagsLetThePlayerPause) {
  SetStep(10);
  WriteU32(kUnit0 + 76, 0x1000000);
  WriteU32(kMain + 692, 0x40);
  WriteU32(kState + 32, 0x3FFFF);
  WriteU32(kMain, 0);
  Frame(game::FlightPlayFrame);
  EXPECT_EQ(ReadU32(kState + 32) & 0x1u, 0x1u);
  EXPECT_EQ(ReadU32(kMain), 0x200u);
  EXPECT_EQ(calls.Count("ResetSeChannels"), 1u);
}

TEST_F(FlightFrameTest, BlockedOrAlreadyRequestedPauses) {
  SetStep(11);
  WriteU32(kUnit0 + 76, 0x1000000);
  WriteU32(kMain + 692, 0x40);
  // Pausing blocked for the frame: no request, no message.
  WriteU32(kMain, 0x800);
  Frame(game::FlightPlayFrame);
  EXPECT_EQ(ReadU32(kMain), 0x800u);
  EXPECT_EQ(calls.Count("SetMessageFlag1000"), 0u);
  // A request made elsewhere in a two-player game where nobody may pause
  // still raises the message flag.
  WriteU8(kMission + 37, 2);
  WriteU32(kUnit1 + 76, 0);
  WriteU32(kMain, 0x200);
  Frame(game::FlightPlayFrame);
  EXPECT_EQ(calls.Count("ResetSeChannels"), 0u);
  EXPECT_EQ(calls.Count("SetMessageFlag1000"), 1u);
}

// A keyboard-only player: the first port is a connected pad with the digital
// square and the second port is empty. After the pad layer has brought the
// port up, the play frame must not take it for a pulled-out pad.
class KeyboardOnlyTest : public FlightFrameTest {
 protected:
  void SetUp() override {
    FlightFrameTest::SetUp();
    TestUsbReply() = NeutralUsbReply();
    sce::SceRuntime& runtime = sce::SceRuntime::Instance();
    runtime.rpc_services.clear();
    runtime.rpc_services.push_back(MakeTestUsbJoyService());
    runtime.pad_callback = [this](int port) { return pads_[port & 1]; };
    sce::InitPadLibrary();
    pads_[0].connected = 1;
    pads_[0].buttons = 0xFFFF;
    pads_[0].digital_square = 1;
    pads_[1] = platform::PadState{};
  }
  void TearDown() override {
    sce::SceRuntime& runtime = sce::SceRuntime::Instance();
    runtime.rpc_services.clear();
    runtime.pad_callback = nullptr;
    sce::InitPadLibrary();
    FlightFrameTest::TearDown();
  }
  platform::PadState pads_[2];
};

TEST_F(KeyboardOnlyTest, TheFirstPortIsConnectedAndTheFlightDoesNotPause) {
  game::PadInit();
  for (int frame = 0; frame < 12; ++frame) game::PadUpdate();
  EXPECT_FALSE(game::IsPadDisconnected(0));
  EXPECT_TRUE(game::IsPadDisconnected(1));
  SetStep(11);
  WriteU32(kUnit0 + 76, 0x1000000);
  for (int frame = 0; frame < 3; ++frame) {
    WriteU32(kMain, 0);
    game::PadUpdate();
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kMain) & 0x200, 0u) << frame;
    EXPECT_EQ(calls.Count("ResetSeChannels"), 0u);
  }
  // Pulling the keyboard's port out does pause.
  pads_[0].connected = 0;
  for (int frame = 0; frame < 2; ++frame) game::PadUpdate();
  WriteU32(kMain, 0);
  Frame(game::FlightPlayFrame);
  EXPECT_EQ(ReadU32(kMain) & 0x200, 0x200u);
}

TEST_F(FlightFrameTest, ReplayFrameUsesViewZeroAndTheViewPlayersListener) {
  struct Case {
    std::uint16_t step;
    std::uint8_t view_player, players;
    std::uint32_t mission_flags;
    std::uint32_t listener_player;
  };
  // A player count past two (the listener table has two records) leaves the
  // replay with player 0's listener rather than a word after the table.
  const Case cases[] = {{16, 1, 2, 0, 1},
                        {17, 1, 1, 0x10000000, 0},
                        {18, 0, 2, 0x10000000, 0},
                        {16, 2, 3, 0, 0},
                        {17, 0, 1, 0x1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SetStep(c.step);
    WriteU8(kMission + 45, c.view_player);
    WriteU8(kMission + 37, c.players);
    WriteU32(kState + 32, c.mission_flags);
    WriteU32(kListener0 + 16, 0);
    WriteU32(kListener1 + 16, 0);
    SetViewCount(2);
    WriteU8(kArea + 5, 9);
    WriteU8(kArea + 7, 9);
    Names expected = {"ReplayControl"};
    if (c.step == 17) expected.insert(expected.end(), {"MoveWeapons", "UpdateWeaponHits", "UpdateEffectPools"});
    expected.insert(expected.end(), {"CopyCameraProjection", "CopyCameraViewport", "UpdateFlightCamera",
                                     "BuildSoundSourceLists", "UpdateSoundListeners", "PlaySoundEvents",
                                     "PlayPlayerSounds"});
    const bool loop_sounds = (c.mission_flags & 0x10000000u) != 0;
    if (loop_sounds) expected.push_back("UpdateLoopSounds");
    expected.push_back("RenderFlightFrame");
    // The emitters run in the same gap as the event and one-shot passes, so
    // their place among them is not seen: checked apart, once, with the
    // view's camera already attached to the listener (below).
    Names names = Frame(game::func_0010B930);
    EXPECT_EQ(std::count(names.begin(), names.end(), "UpdateSoundEmitters"), 1);
    std::erase(names, "UpdateSoundEmitters");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadU8(kArea + 5712), 1u);
    EXPECT_EQ(ReadU32(kArea + 0), 0x80000001u);
    EXPECT_EQ(ReadU8(kArea + 4), 4u);
    EXPECT_EQ(ReadU8(kArea + 5), 0u);
    EXPECT_EQ(ReadU8(kArea + 6), c.listener_player);
    EXPECT_EQ(ReadU8(kArea + 7), 0u);
    const std::uint32_t listener = c.listener_player ? kListener1 : kListener0;
    EXPECT_EQ(ReadU32(listener + 16), kCamera0);
    EXPECT_EQ(ReadU32(listener + 20), kCamera0 + 16);
    EXPECT_EQ(ReadU32(listener + 24), 0x42AA10u + 4128 * c.listener_player) << "the listener's emitter block";
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{c.listener_player}));
    EXPECT_EQ(calls.CallsOf("PlaySoundEvents")[0].args, (std::vector<std::uint32_t>{kCamera0}));
    EXPECT_EQ(ReadU32(kArea + 624 + 392), ReadU32(kCamera0 + 392)) << "the replay view's viewport copied";
  }
}

TEST_F(FlightFrameTest, ReplayViewTakesItsProjectionFromTheGameData) {
  WriteF32(0x40DADCu, 853.0f);
  WriteF32(0x40DAE0u, 300.0f);
  WriteF32(0x40DAE4u, 20000.0f);
  WriteF32(0x40DAE8u, 0.25f);
  WriteU16(kMain + 112, 512);
  WriteU16(kMain + 114, 448);
  for (std::uint32_t flags : {0u, 0x10000u}) {
    SCOPED_TRACE(flags);
    WriteU32(kMain, flags);
    game::SetupReplayView();
    // The viewport the camera record holds (see the frame fixture's layout).
    EXPECT_EQ(ReadU16(kCamera0 + 396), 512u);
    EXPECT_EQ(ReadU16(kCamera0 + 398), 448u);
    // The projection: view width and height, projection, near and far; the
    // viewport's depth range.
    EXPECT_EQ(ReadF32(kCamera0 + 352), flags ? 853.0f : 640.0f);
    EXPECT_EQ(ReadF32(kCamera0 + 356), 480.0f);
    EXPECT_EQ(ReadF32(kCamera0 + 360), 300.0f);
    EXPECT_EQ(ReadF32(kCamera0 + 364), 1.0f);
    EXPECT_EQ(ReadF32(kCamera0 + 368), 20000.0f);
    EXPECT_EQ(ReadU16(kCamera0 + 392), 0u);
    EXPECT_EQ(ReadU16(kCamera0 + 394), 0u);
    EXPECT_EQ(ReadF32(kCamera0 + 400), 1.0f);
    EXPECT_EQ(ReadF32(kCamera0 + 404), 0.25f);
  }
  // The wide picture changes the view width the projection is built from.
  WriteU32(kMain, 0);
  game::SetupReplayView();
  const auto narrow = ReadBytes(kCamera0, 392);
  WriteU32(kMain, 0x10000);
  game::SetupReplayView();
  EXPECT_NE(ReadBytes(kCamera0, 392), narrow);
}

TEST_F(FlightFrameTest, TrialFramesSimulateUnlessPausedAndAlwaysRunTheirStepLogic) {
  const Names trial_sounds = {"UpdatePlayerViews",   "UpdatePlayerAircraftSounds", "UpdateFlightSoundChannels",
                              "BuildSoundSourceLists",  "UpdateSoundListeners",       "PlaySoundEvents",
                              "PlayPlayerSounds",    "UpdateSoundEmitters"};
  const Names trial_simulation = {"MoveAllAircraft", "UpdateUnitVisuals", "UpdateEffectPools", "UpdatePlayerHudState",
                                  "FlightMessageUpdate", "TickHudMessages"};
  struct Case {
    G handler;
    std::uint16_t step;
    bool paused;
    std::uint32_t step_frames;
    Names expected;
    std::uint32_t sim_frames_after;
    bool recording;
  };
  const std::vector<Case> cases = {
      {game::func_0010BAB8, 21, false, 500,
       Concat({trial_simulation, {"RecordReplayFrame", "RunTrial1Steps"}, trial_sounds,
               {"UpdateLoopSounds", "RenderFlightFrame"}}),
       11, true},
      {game::func_0010BAB8, 22, false, 120,
       Concat({trial_simulation, {"RunTrial1Steps"}, trial_sounds, {"UpdateLoopSounds", "RenderFlightFrame"}}), 11,
       false},
      {game::func_0010BAB8, 20, false, 500,
       Concat({trial_simulation, {"RecordReplayFrame", "RunTrial1Steps"}, trial_sounds,
               {"UpdateLoopSounds", "RenderFlightFrame"}}),
       11, true},
      {game::func_0010BAB8, 22, false, 119,
       Concat({trial_simulation, {"RecordReplayFrame", "RunTrial1Steps"}, trial_sounds,
               {"UpdateLoopSounds", "RenderFlightFrame"}}),
       11, true},
      {game::func_0010BAB8, 23, false, 0,
       Concat({trial_simulation, {"RunTrial1Steps"}, trial_sounds, {"UpdateLoopSounds", "RenderFlightFrame"}}), 11,
       false},
      {game::func_0010BAB8, 20, true, 0,
       Concat({{"RunTrial1Steps"}, trial_sounds, {"UpdateLoopSounds", "RenderFlightFrame"}}), 10, true},
      {game::func_0010BB98, 25, false, 0,
       Concat({trial_simulation, {"RunTrial2Steps"}, trial_sounds, {"RenderFlightFrame"}}), 11, true},
      {game::func_0010BB98, 26, true, 0, Concat({{"RunTrial2Steps"}, trial_sounds, {"RenderFlightFrame"}}), 10, true},
  };
  // Steps 20 and 27 show the intro view (the unit's place, its height
  // divided by the variant's divisor), step 25 a preset view: every variant
  // and preset puts the camera where the aircraft view does, on the unit.
  for (std::uint32_t k = 0; k < 3; ++k) WriteF32(0x2A1700 + 12 * k + 8, 1.0f);
  for (std::uint32_t r = 0; r < 9; ++r) WriteVector(0x2A1730 + 16 * r, 0.0f, 0.0f, 100.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << (c.paused ? " paused" : ""));
    SetStep(c.step);
    WriteU32(kMain, c.paused ? 0x100 : 0);
    WriteU32(kArea + 5716, c.step_frames);
    WriteU32(kArea + 5724, 10);
    WriteU32(kArea + 5736, 0x1);
    EXPECT_EQ(Frame(c.handler), c.expected);
    EXPECT_EQ(ReadU32(kArea + 5724), c.sim_frames_after);
    // The recording flag (the trial's own step logic may snap the views).
    EXPECT_EQ(ReadU32(kArea + 5736) & 0x1u, c.recording ? 0x1u : 0x0u);
    EXPECT_EQ(ReadU32(kListener0 + 16), kCamera0);
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(calls.CallsOf("PlaySoundEvents")[0].args, (std::vector<std::uint32_t>{kCamera0}));
    EXPECT_EQ(calls.CallsOf("UpdatePlayerAircraftSounds")[0].args[0], 0u);
  }
}

TEST_F(FlightFrameTest, PauseListAndStillFrames) {
  WriteU8(kMission + 37, 2);
  WriteU32(0x410658u, 1);
  WriteU32(0x41065Cu, 1);
  EXPECT_EQ(Frame(game::func_0010BC68),
            (Names{"PauseMenuInput", "ReleaseAircraftSounds", "SetFlightSoundMode", "ReleaseAircraftSounds",
                   "StopFlightSound", "UpdatePlayerViews", "RenderFlightFrame"}));
  EXPECT_EQ(calls.CallsOf("PauseMenuInput")[0].args[0], 0x2B8430u);
  EXPECT_EQ(Frame(game::func_0010BCD8),
            (Names{"PauseMenuInput", "FlightMessageUpdate", "UpdatePlayerViews", "UpdatePlayerAircraftSounds",
                   "UpdateFlightSoundChannels", "RenderFlightFrame"}));
  EXPECT_EQ(calls.CallsOf("PauseMenuInput")[0].args[0], 0x2B8450u);
  EXPECT_EQ(calls.CallsOf("UpdatePlayerAircraftSounds")[0].args[0], 0u);
  EXPECT_EQ(Frame(game::func_0010BA98), (Names{"UpdatePlayerViews", "RenderFlightFrame"}));
}

TEST_F(FlightFrameTest, WeaponListHoldsPlayerZeroAtItsSavedPosition) {
  for (std::uint32_t o = 0; o < 48; o += 4) WriteU32(kUnit0 + o, 0x11111111u);
  for (std::uint32_t o = 0; o < 400; o += 4) WriteU32(kAircraft0 + o, 0x22222222u);
  WriteU32(kAircraft0 + 392, 0x12345678u);
  WriteWords(kState, {0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4});
  game::HoldPlayerAtSavedPosition();
  EXPECT_EQ(ReadU32(kUnit0 + 0), 0xA0u);
  EXPECT_EQ(ReadU32(kUnit0 + 4), 0x11111111u);
  EXPECT_EQ(ReadU32(kUnit0 + 8), 0xA8u);
  EXPECT_EQ(ReadU32(kUnit0 + 12), 0xACu);
  EXPECT_EQ(ReadU32(kUnit0 + 16), 0x11111111u);
  EXPECT_EQ(ReadU32(kUnit0 + 20), 0xB4u);
  EXPECT_EQ(ReadU32(kUnit0 + 28), 0x11111111u);
  for (std::uint32_t o = 32; o <= 44; o += 4) EXPECT_EQ(ReadU32(kUnit0 + o), 0u) << o;
  for (std::uint32_t o = 0; o <= 12; o += 4) EXPECT_EQ(ReadU32(kAircraft0 + o), 0u) << o;
  for (std::uint32_t o : {312u, 316u, 320u, 324u}) EXPECT_EQ(ReadU32(kAircraft0 + o), 0u) << o;
  EXPECT_EQ(ReadU32(kAircraft0 + 308), 0x22222222u);
  EXPECT_EQ(ReadU32(kAircraft0 + 328), 0x22222222u);
  EXPECT_EQ(ReadU32(kAircraft0 + 16), 0x22222222u);
  EXPECT_EQ(ReadU32(kAircraft0 + 392), 0x12B45678u);
}

TEST_F(FlightFrameTest, TerrainFrameTakesTheCurrentAreasLights) {
  // The current area is record 1 of the map's area array.
  constexpr std::uint32_t kAreas = 0x4CA000u;
  constexpr std::uint32_t kLights = 0x4CB000u;
  WriteU32(0x410698u, kLights);
  WriteU32(kTerrainMap + 0, kAreas);
  WriteU32(kTerrainMap + 4, 1);
  WriteU32(kAreas + 100 + 68, 0x4CC000u);
  WriteU32(kAreas + 100 + 80, 3);
  WriteU32(kLights + 280, 5);  // entries of the last frame
  game::PrepareTerrainFrame();
  // The list was emptied and holds one entry: the area's light objects and
  // their count.
  EXPECT_EQ(ReadU32(kLights + 280), 1u);
  EXPECT_EQ(ReadU32(kLights + 24), 0x4CC000u);
  EXPECT_EQ(ReadU32(kLights + 152), 3u);
}

TEST_F(FlightFrameTest, OverlaySettersWriteTheirFields) {
  constexpr std::uint32_t kOverlay = 0x4CD000u;
  game::SetOverlayTimestamp(kOverlay, 0x12345678u);
  EXPECT_EQ(ReadU32(kOverlay + 76), 0x12345678u);
  game::SetOverlayMask(kOverlay, 0x1ABCDu);
  EXPECT_EQ(ReadU16(kOverlay + 90), 0xABCDu);
  EXPECT_EQ(ReadU8(kOverlay + 88), 0u);
  game::SetOverlayCameraMode(kOverlay, 3);
  EXPECT_EQ(ReadU8(kOverlay + 89), 0u);
  WriteU8(kOverlay + 88, 2);
  game::SetOverlayCameraMode(kOverlay, 3);
  EXPECT_EQ(ReadU8(kOverlay + 89), 3u);
  EXPECT_EQ(game::GetMainContextAddress(), kMain);
}

}  // namespace
}  // namespace flight_frame_test
}  // namespace tavo::test
