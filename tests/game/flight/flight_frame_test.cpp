// The flight frame handlers: the order in which each calls its neighbours
// (recorded through their stand-ins, the frame render marked through its
// entry hook, the sound emitters and listeners through the marks they leave
// in guest memory), the replay recording flag, the pause requests of the play
// frame, and a keyboard-only player whose pad in the first port is read by
// the real pad layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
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
namespace {

using game::StandInCall;

constexpr std::uint32_t kMain = 0x29F380u;
constexpr std::uint32_t kArea = 0x500000u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kState = 0x4C4000u;
constexpr std::uint32_t kUnit0 = 0x4C6000u;
constexpr std::uint32_t kUnit1 = 0x4C6100u;
constexpr std::uint32_t kAircraft0 = 0x4C6800u;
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
    "UpdateFlightSoundChannels", "BuildHudTargetList",  "UpdateSoundListeners",   "PlaySoundEvents",
    "PlayPlayerSounds",        "UpdateSoundEmitters",   "ReleaseAircraftSounds",  "SetFlightSoundMode",
    "StopFlightSound",         "PauseMenuFrame",        "SetMessageFlag1000",     "ReplayControl",
    "UpdateFlightCamera",      "CopyCameraProjection",  "CopyCameraViewport",     "UpdateLoopSounds",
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
  }
  // Runs a handler and gives the neighbours it called, in order. The sound
  // emitters and listeners are real: each leaves its mark (the listener's
  // emitter block +24, player 0's first missile descriptor, the first unit
  // emitter slot's source cleared by the channel reset), and the marks are
  // placed between the stand-in calls around the moment they appeared.
  std::vector<std::string> Frame(G handler) {
    calls.Clear();
    marks_.clear();
    WriteU32(kListener0 + 24, 0);
    WriteU32(kListener1 + 24, 0);
    WriteU32(kMissileDescriptor0, 0x5A5A5A5Au);
    WriteU32(kEmitterSlot0Source, 5);
    listeners_seen_ = reset_seen_ = false;
    emitters_seen_ = 0;
    for (const std::string& n : kNeighbours)
      if (n != "UpdateWeaponTrackers" && n != "UpdatePlayerViews")
        calls.OnCall(n, [this](const CallRecorder::Call&) {
          Mark(calls.calls().size() - 1);
          return 0u;
        });
    guest::ArmEntryCountHook(0x0010BD68u, 1, [] { StandInCall("RenderFlightFrame", "test"); });
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    handler(&result, &args);
    Mark(calls.calls().size());
    std::vector<std::string> out;
    const std::vector<std::string> names = calls.Names();
    for (std::size_t i = 0; i <= names.size(); ++i) {
      for (const auto& [at, mark] : marks_)
        if (at == i) out.push_back(mark);
      if (i < names.size() && kNeighbours.count(names[i])) out.push_back(names[i]);
    }
    last_ = out;
    return out;
  }
  // Notes the marks that appeared since the last look, before call `at`.
  void Mark(std::size_t at) {
    if (ReadU32(kMissileDescriptor0) != 0x5A5A5A5Au && !listeners_seen_) {
      marks_.emplace_back(at, "UpdateSoundListeners");
      listeners_seen_ = true;
    }
    const std::uint32_t emitters = (ReadU32(kListener0 + 24) != 0 ? 1u : 0u) + (ReadU32(kListener1 + 24) != 0 ? 1u : 0u);
    for (; emitters_seen_ < emitters; ++emitters_seen_) marks_.emplace_back(at, "UpdateSoundEmitters");
    if (ReadU32(kEmitterSlot0Source) != 5 && !reset_seen_) {
      marks_.emplace_back(at, "ResetSeChannels");
      reset_seen_ = true;
    }
  }
  std::size_t Marks(const std::string& name) const { return static_cast<std::size_t>(std::count(last_.begin(), last_.end(), name)); }
  static void SetStep(std::uint16_t step) { WriteU16(kMain + 14, step); }
  CallRecorder calls;
  std::vector<std::pair<std::size_t, std::string>> marks_;
  std::vector<std::string> last_;
  bool listeners_seen_ = false, reset_seen_ = false;
  std::uint32_t emitters_seen_ = 0;
};

using Names = std::vector<std::string>;

Names Concat(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Names kSimulation = {"MoveWeapons", "MoveAllAircraft", "UpdateWeaponHits", "UpdateUnitVisuals",
                           "UpdateEffectPools", "UpdatePlayerHudState"};
const Names kPlaySounds = {"UpdatePlayerAircraftSounds", "UpdateFlightSoundChannels", "BuildHudTargetList",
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
    // 12: this frame counts it) runs between the weapon trackers and the views.
    std::uint32_t clock_before = 0, clock_after = 0;
    calls.OnCall("UpdateWeaponTrackers", [&](const CallRecorder::Call&) {
      clock_before = ReadU32(kState + 52);
      return 0u;
    });
    calls.OnCall("UpdatePlayerViews", [&](const CallRecorder::Call&) {
      clock_after = ReadU32(kState + 52);
      return 0u;
    });
    EXPECT_EQ(Frame(game::FlightPlayFrame), c.expected);
    EXPECT_EQ(ReadU32(kArea + 5724), 11u);
    EXPECT_EQ(clock_before, 7u);
    EXPECT_EQ(clock_after, 8u);
    EXPECT_EQ(ReadU32(kListener0 + 16), kCamera0);
    EXPECT_EQ(ReadU32(kListener0 + 20), kCamera0 + 16);
    EXPECT_EQ(ReadU32(kListener0 + 24), 0x42AA10u) << "player 0's emitter block";
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{0, kCamera0}));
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
  EXPECT_EQ(Marks("UpdateSoundEmitters"), 2u);
  EXPECT_EQ(ReadU32(kListener1 + 24), 0x42AA10u + 4128) << "player 1's emitter block";
  EXPECT_EQ(ReadU32(kListener1 + 16), kCamera1);
  EXPECT_EQ(ReadU32(kListener1 + 20), kCamera1 + 16);
  EXPECT_EQ(calls.CallsOf("PlaySoundEvents")[1].args[0], kCamera1);
  EXPECT_EQ(calls.CallsOf("UpdatePlayerAircraftSounds").size(), 2u);
}

TEST_F(FlightFrameTest, RecordingFlagFollowsTheStepAndTheEndOfMissionDelay) {
  struct Case {
    std::uint16_t step;
    std::uint32_t step_frames, mission_flags;
    bool recording;
  };
  const Case cases[] = {{10, 900, 0x8000, true}, {11, 900, 0x8000, true}, {12, 179, 0, true},
                        {12, 180, 0, false},     {12, 0, 0x8000, false},  {13, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.step_frames);
    SetStep(c.step);
    WriteU32(kArea + 5716, c.step_frames);
    WriteU32(kState + 32, c.mission_flags);
    WriteU32(kArea + 5736, c.recording ? 0x100 : 0x101);
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kArea + 5736), c.recording ? 0x101u : 0x100u);
    EXPECT_EQ(calls.Count("RecordReplayFrame"), c.recording ? 1u : 0u);
  }
}

TEST_F(FlightFrameTest, PausedPlayFrameSimulatesNothingAndSilencesThePlayers) {
  SetStep(11);
  WriteU32(kMain, 0x100);
  WriteU8(kMission + 37, 2);
  WriteU32(kArea + 5724, 10);
  WriteU32(kArea + 5736, 0x1);
  // Both players' flight sound is on: turning player 0's off leaves player
  // 1's heard (mode 3), turning player 1's off stops the flight sound.
  WriteU32(0x410658u, 1);
  WriteU32(0x41065Cu, 1);
  EXPECT_EQ(Frame(game::FlightPlayFrame),
            (Names{"UpdatePlayerViews", "ReleaseAircraftSounds", "SetFlightSoundMode", "ReleaseAircraftSounds",
                   "StopFlightSound", "RenderFlightFrame", "PauseMenuFrame"}));
  EXPECT_EQ(ReadU32(kArea + 5724), 10u);
  EXPECT_EQ(ReadU32(kArea + 5736), 0x1u);
  EXPECT_EQ(ReadU32(0x410658u), 0u);
  EXPECT_EQ(ReadU32(0x41065Cu), 0u);
  EXPECT_EQ(calls.CallsOf("ReleaseAircraftSounds")[1].args[0], 1u);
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
    Frame(game::FlightPlayFrame);
    EXPECT_EQ(ReadU32(kMain), c.flags_after);
    EXPECT_EQ(ReadF32(kArea + 5760), c.requested ? 0.0f : 0.75f);
    EXPECT_EQ(Marks("ResetSeChannels"), c.requested ? 1u : 0u);
    EXPECT_EQ(calls.Count("SetMessageFlag1000"), c.message_flag ? 1u : 0u);
  }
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
  EXPECT_EQ(Marks("ResetSeChannels"), 0u);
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
    EXPECT_EQ(Marks("ResetSeChannels"), 0u);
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
  const Case cases[] = {{16, 1, 2, 0, 1}, {17, 1, 1, 0x10000000, 0}, {18, 0, 2, 0x10000000, 0}, {16, 2, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SetStep(c.step);
    WriteU8(kMission + 45, c.view_player);
    WriteU8(kMission + 37, c.players);
    WriteU32(kState + 32, c.mission_flags);
    WriteU32(kListener0 + 16, 0);
    WriteU32(kListener1 + 16, 0);
    SetViewCount(2);
    Names expected = {"ReplayControl"};
    if (c.step == 17) expected.insert(expected.end(), {"MoveWeapons", "UpdateWeaponHits", "UpdateEffectPools"});
    expected.insert(expected.end(), {"CopyCameraProjection", "CopyCameraViewport", "UpdateFlightCamera",
                                     "BuildHudTargetList", "UpdateSoundListeners", "UpdateSoundEmitters",
                                     "PlaySoundEvents", "PlayPlayerSounds"});
    if (c.mission_flags) expected.push_back("UpdateLoopSounds");
    expected.push_back("RenderFlightFrame");
    EXPECT_EQ(Frame(game::func_0010B930), expected);
    EXPECT_EQ(ReadU8(kArea + 5712), 1u);
    EXPECT_EQ(ReadU32(kArea + 0), 0x80000001u);
    EXPECT_EQ(ReadU8(kArea + 4), 4u);
    EXPECT_EQ(ReadU8(kArea + 6), c.listener_player);
    const std::uint32_t listener = c.listener_player ? kListener1 : kListener0;
    EXPECT_EQ(ReadU32(listener + 16), kCamera0);
    EXPECT_EQ(ReadU32(listener + 20), kCamera0 + 16);
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{c.listener_player, kCamera0}));
    EXPECT_EQ(calls.CallsOf("CopyCameraProjection")[0].args, (std::vector<std::uint32_t>{kArea + 624, kCamera0}));
    if (c.mission_flags) { EXPECT_EQ(calls.CallsOf("UpdateLoopSounds")[0].args, (std::vector<std::uint32_t>{kCamera0, 0})); }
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
                              "BuildHudTargetList",  "UpdateSoundListeners",       "PlaySoundEvents",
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
      {game::func_0010BAB8, 20, true, 0,
       Concat({{"RunTrial1Steps"}, trial_sounds, {"UpdateLoopSounds", "RenderFlightFrame"}}), 10, true},
      {game::func_0010BB98, 25, false, 0,
       Concat({trial_simulation, {"RunTrial2Steps"}, trial_sounds, {"RenderFlightFrame"}}), 11, true},
      {game::func_0010BB98, 26, true, 0, Concat({{"RunTrial2Steps"}, trial_sounds, {"RenderFlightFrame"}}), 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << (c.paused ? " paused" : ""));
    SetStep(c.step);
    WriteU32(kMain, c.paused ? 0x100 : 0);
    WriteU32(kArea + 5716, c.step_frames);
    WriteU32(kArea + 5724, 10);
    WriteU32(kArea + 5736, 0x1);
    EXPECT_EQ(Frame(c.handler), c.expected);
    EXPECT_EQ(ReadU32(kArea + 5724), c.sim_frames_after);
    EXPECT_EQ(ReadU32(kArea + 5736), c.recording ? 0x1u : 0x0u);
    EXPECT_EQ(ReadU32(kListener0 + 16), kCamera0);
    EXPECT_EQ(calls.CallsOf("PlayPlayerSounds")[0].args, (std::vector<std::uint32_t>{0, kCamera0}));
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
  EXPECT_EQ(Frame(game::func_0010BA98), (Names{"UpdatePlayerViews", "RenderFlightFrame"}));
}

TEST_F(FlightFrameTest, WeaponListHoldsPlayerZeroAtItsSavedPosition) {
  for (std::uint32_t o = 0; o < 48; o += 4) WriteU32(kUnit0 + o, 0x11111111u);
  for (std::uint32_t o = 0; o < 400; o += 4) WriteU32(kAircraft0 + o, 0x22222222u);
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
  EXPECT_EQ(ReadU32(kAircraft0 + 392), 0x22A22222u);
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
}  // namespace tavo::test
