/*
 * Steps a mission through its opening, its two phases and its end, and compares the guest memory
 * left behind with expected words. Tests that need fresh memory for each case tear it down and set
 * it up again, then write the fields the case depends on. The mission state's flag word at +32
 * links the tests: end checks mark it, the phase step turns a request into the change to phase B,
 * and entering the end step clears part of it. Results that show up as calls are read from a
 * CallRecorder, which has to exist before the tested function runs.
 */
#include "flight/mission_phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight_scenario.h"
#include "log_lines.h"

namespace tavo::game::test_flight_units {
namespace mission_phases_test {
namespace {

using test::CallRecorder;
using Names = std::vector<std::string>;
using Args = std::vector<std::uint32_t>;

// Writes units, scripts and end rules straight into guest memory, without a unit file, so that a
// test controls the flag bits it checks.
class MissionPhasesTest : public test::FlightScenario {
 protected:
  // A script that queues message `id` (command 0x10), at kScripts + 16 * slot.
  static std::uint32_t MessageScript(std::uint32_t slot, std::uint16_t id) {
    // A script takes 5 bytes, so slots 16 bytes apart do not overlap.
    const std::uint32_t at = kScripts + 16 * slot;
    WriteBytes(at, {0x10, 0, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0xFF});
    return at;
  }
  // Event table entries +0, +4 and +8: scripts queuing messages 1, 2 and 3.
  static void TableScripts() {
    // The ids tell the scripts apart in a result list: Q1 is the start script, Q2 the end of the
    // opening and Q3 the phase change.
    WriteU32(kEvents + 0, MessageScript(0, 1));
    WriteU32(kEvents + 4, MessageScript(1, 2));
    WriteU32(kEvents + 8, MessageScript(2, 3));
  }
  // The messages queued and HUD messages requested, in order, as "Q1" / "H0,6,0".
  static Names Events(const CallRecorder& calls) {
    Names out;
    for (const auto& c : calls.calls()) {
      if (c.name == "QueueMessageId") out.push_back("Q" + std::to_string(c.args[0]));
      if (c.name == "RequestHudMessage")
        out.push_back("H" + std::to_string(c.args[0]) + "," + std::to_string(c.args[1]) + "," +
                      std::to_string(c.args[2]));
    }
    return out;
  }
  // End rules the end checks find nothing in: a progress goal not reached,
  // player 0 inside the area and above the lower bound.
  static void NeutralEndRules() {
    // With rule bit 1 the goal compares definition +40 with the progress byte at state +124, which
    // is 0 in fresh memory and so stays short of 127.
    WriteU32(kDefinition + 16, 1);
    WriteU8(kDefinition + 40, 127);
    WriteF32(kDefinition + 28, -262144.0f);
    WriteF32(kDefinition + 32, 262144.0f);
  }
  // Unit n of the table at a fixed address, of a kind, with flags A and B.
  static std::uint32_t AddUnit(std::uint32_t n, std::uint8_t kind, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t unit = 0x800000 + 160 * n;
    WriteU32(0x2A1F70 + 4 * n, unit);
    WriteU8(unit + 84, kind);
    WriteU32(unit + 72, a);
    WriteU32(unit + 76, b);
    WriteU32(unit + 68, 0x880000 + 1216 * n);
    WriteU32(0x410640, 0x30F000);
    // The count just grows: adding unit 2 makes it 3, and adding a lower index later leaves it at
    // 3.
    if (ReadU32(0x30F000) <= n) WriteU32(0x30F000, n + 1);
    return unit;
  }
};

// The opening ends once the frame at work +5716 is at least the length at definition +96, compared
// as unsigned: 59 of 60 does nothing, 60 ends it. Frame 0 runs the start script first, so a length
// of 0 gives both scripts in one call.
TEST_F(MissionPhasesTest, OpeningStep) {
  struct Case {
    const char* name;
    std::uint32_t frame;
    std::uint32_t length;
    bool empty_start_script;
    std::uint8_t players;
    Names events;
    bool step_requested;
  } cases[] = {
      {"length 0 ends the opening in its first frame, after the start script", 0, 0, false, 1, {"Q1", "H0,6,0", "Q2"},
       true},
      {"first frame of a longer opening", 0, 60, false, 1, {"Q1"}, false},
      {"one frame short", 59, 60, false, 1, {}, false},
      {"the opening's last frame", 60, 60, false, 1, {"H0,6,0", "Q2"}, true},
      {"later frames end it again", 61, 60, false, 1, {"H0,6,0", "Q2"}, true},
      {"an empty start script is not run", 0, 0, true, 1, {"H0,6,0", "Q2"}, true},
      {"the length is unsigned", 5, 0xFFFFFFFFu, false, 1, {}, false},
      {"both players get the message", 60, 60, false, 2, {"H0,6,0", "H1,6,0", "Q2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames, flags and requests of the previous case would otherwise leak into this one.
    GuestMemoryFixture::TearDown();
    SetUp();
    CallRecorder calls;
    TableScripts();
    // 0xFF as the first byte is an end mark with no command before it.
    if (c.empty_start_script) WriteU8(kScripts, 0xFF);
    WriteU8(kContext + 37, c.players);
    WriteU32(kWork + 5716, c.frame);
    WriteU32(kDefinition + 96, c.length);
    WriteU32(kState + 52, 40);
    RunOpeningStep();
    EXPECT_EQ(Events(calls), c.events);
    // Main context +16 takes the requested step; it reads 0 while nothing has been requested.
    EXPECT_EQ(ReadU16(kMain + 16), c.step_requested ? 11 : 0);
    EXPECT_EQ(ReadU32(kState + 52), 41u);
  }
}

// One call of RunMissionPhaseStep: the flag word and clock before it, and the state, messages and
// side effects after it.
struct PhaseCase {
  const char* name;
  std::uint32_t flags;
  std::uint32_t clock;
  std::uint32_t flags_after;
  std::uint32_t clock_after;
  std::uint32_t time_after;    // state +40, from 500
  std::uint32_t frames_after;  // state +52, from 900
  std::uint32_t phase_a_after, phase_b_after;  // +44, +48, from 1 and 2
  Names events;
  bool phase_change;
  bool closes;
};

TEST_F(MissionPhasesTest, PhaseStepClocksAndPhaseChange) {
  // Flag 0x4 means phase B and 0x8 asks for the change to it. In the change at clock 77, phase A's
  // time becomes 77, the clock returns to 0, and neither +40 nor +52 advances. At the limit of 100
  // the clock and +40 stop, while +52 still goes to 901. With 0x28 the change comes first, so the
  // end mark then closes phase B with a time of 0.
  const PhaseCase cases[] = {
      {"phase A below the limit", 0, 10, 0, 11, 501, 901, 1, 2, {}, false, false},
      {"phase A at the limit", 0, 100, 0, 100, 500, 901, 1, 2, {}, false, false},
      {"the phase change", 0x8, 77, 0x4, 0, 500, 900, 77, 2, {"Q3"}, true, false},
      {"phase B reaches the message frame", 0x4, 29, 0x4, 30, 501, 901, 1, 2, {"H0,8,600"}, false, false},
      {"phase B past the message frame", 0x4, 30, 0x4, 31, 501, 901, 1, 2, {}, false, false},
      {"phase A at the message frame shows nothing", 0, 29, 0, 30, 501, 901, 1, 2, {}, false, false},
      {"phase A ends: its time is kept", 0x1, 50, 0x1, 51, 501, 901, 51, 2, {}, false, true},
      {"phase B ends: its time is kept", 0x14, 60, 0x14, 61, 501, 901, 1, 61, {}, false, true},
      {"an end mark in the frame of the change closes phase B", 0x28, 40, 0x24, 0, 500, 900, 40, 0, {"Q3"}, true,
       true},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    TableScripts();
    NeutralEndRules();
    WriteU32(kDefinition + 20, 100);
    // In phase B the clock's arrival at 30 requests HUD message 8, with the 600 below as its last
    // argument; at 31 it is not requested again.
    WriteU32(kDefinition + 92, 30);
    WriteU32(kDefinition + 88, 600);
    WriteU32(0x410B28, 0x30E000);  // the nearest-point list, holding 3 points
    WriteU8(0x30E000 + 128, 3);
    WriteU32(kState + 32, c.flags);
    WriteU32(kState + 36, c.clock);
    // Different starting values make a counter that was left alone, or written in place of
    // another, stand out.
    WriteU32(kState + 40, 500);
    WriteU32(kState + 44, 1);
    WriteU32(kState + 48, 2);
    WriteU32(kState + 52, 900);
    WriteU16(AddUnit(0, 0, 0, 0x30000000) + 94, 100);
    AddUnit(1, 0, 0, 0);
    const std::uint32_t phase_b_unit = AddUnit(2, 2, 0x100, 0);
    // The results track as the mission start leaves it: empty.
    WriteU32(0x411578, 0x42D2C0);
    // 0x30E800 holds the track's write address, so the distance it moves shows how much was
    // written.
    WriteU32(0x411584, 0x30E800);
    WriteU32(0x30E800, 0x43A300);
    CallRecorder calls;
    RunMissionPhaseStep();
    EXPECT_EQ(ReadU32(kState + 32), c.flags_after);
    EXPECT_EQ(ReadU32(kState + 36), c.clock_after);
    EXPECT_EQ(ReadU32(kState + 40), c.time_after);
    EXPECT_EQ(ReadU32(kState + 52), c.frames_after);
    EXPECT_EQ(ReadU32(kState + 44), c.phase_a_after);
    EXPECT_EQ(ReadU32(kState + 48), c.phase_b_after);
    EXPECT_EQ(Events(calls), c.events);
    EXPECT_EQ(ReadU32(phase_b_unit + 76), c.phase_change ? 0x10000000u : 0u);
    EXPECT_EQ(ReadU8(0x30E000 + 128), c.phase_change ? 0 : 3);
    // A close writes the ten closing seconds and the end mark once.
    EXPECT_EQ(ReadU32(0x30E800), c.closes ? 0x43A300u + 222 : 0x43A300u);
    EXPECT_EQ(ReadU8(0x43A300 + 220), c.closes ? 255 : 0);
    if (c.closes) { EXPECT_EQ(ReadU32(0x42D2C0), c.time_after); }
    // The end checks ran: at the time limit they end the mission.
    EXPECT_EQ(ReadU16(kMain + 16), c.clock >= 100 ? 12 : 0);
  }
}

// The end checks run first: a phase change they request happens in the same frame.
TEST_F(MissionPhasesTest, EndChecksRunBeforeThePhaseChange) {
  TableScripts();
  NeutralEndRules();
  WriteU32(kDefinition + 16, 0x201);  // goal by the progress byte, a reached goal only marks
  WriteU8(kDefinition + 40, 2);
  WriteU8(kState + 124, 2);
  WriteU32(kDefinition + 20, 100);
  WriteU32(kState + 36, 12);
  WriteU16(AddUnit(0, 0, 0, 0x30000000) + 94, 100);
  RunMissionPhaseStep();
  // One call goes from no flags to phase B. With the change tested first, the request would still
  // be pending here and the clock would not be 0.
  EXPECT_EQ(ReadU32(kState + 32), 0x4u);
  EXPECT_EQ(ReadU32(kState + 44), 12u);
  EXPECT_EQ(ReadU32(kState + 36), 0u);
}

TEST_F(MissionPhasesTest, TwoPlayersRunNoEndChecksAndLogOnce) {
  WriteU8(kContext + 37, 2);
  NeutralEndRules();
  WriteU32(kDefinition + 16, 0);  // a count goal of 0: met at once when the checks run
  WriteU32(kDefinition + 24, 0);
  WriteU32(kDefinition + 20, 100);
  WriteU16(AddUnit(0, 0, 0, 0x30000000) + 94, 100);
  // Two calls show that the clock still counts with two players, while the notice is logged once.
  RunMissionPhaseStep();
  RunMissionPhaseStep();
  func_00119000();
  func_00119000();
  EXPECT_EQ(ReadU32(kState + 32), 0u);
  EXPECT_EQ(ReadU32(kState + 36), 2u);
  EXPECT_EQ(test::CountLogLines("scene 2: func_00118CC0 not translated yet"), 1);
  EXPECT_EQ(test::CountLogLines("scene 2: func_00119000 not translated yet"), 1);
  // One player: the same rules mark the goal.
  WriteU8(kContext + 37, 1);
  // The goal is marked as soon as the checks run, which proves that the zero flags above came from
  // skipping them.
  RunMissionPhaseStep();
  EXPECT_EQ(ReadU32(kState + 32), 0x2u);
}

TEST_F(MissionPhasesTest, EnteringTheEndStep) {
  // Bit 0x100 is dropped, and the low eight bits have to be kept.
  WriteU32(kState + 32, 0x1FF);
  CallRecorder calls;
  EnterMissionEndStep();
  EXPECT_EQ(ReadU32(kState + 32), 0xFFu);
  EXPECT_EQ(calls.Names(), (Names{"ResetMessageSlots"}));
}

// Flight mode 0 settles sides 1 and 2, mode 2 just side 1. Settling clears +100 of units of kind 1
// and 2 from index 2 on; kind 2 also gets 0x2000000 in its B flags. Unit 0's fields are reset
// whatever the mode.
TEST_F(MissionPhasesTest, SettlingUnitsAtTheEnd) {
  struct Case {
    std::uint8_t mode;  // flight mode
    std::uint32_t side;
    bool settled;
  } cases[] = {{0, 0, false}, {0, 1, true}, {0, 2, true}, {2, 0, false}, {2, 1, true}, {2, 2, false}, {2, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " side " << c.side);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kWork + 5715, c.mode);
    const std::uint32_t player = AddUnit(0, 0, 0, 0);
    WriteU8(player + 98, 7);
    const std::uint32_t s = ReadU32(player + 68);
    for (std::uint32_t i = 0; i < 4; ++i) WriteU8(s + 340 + i, 1);
    WriteU8(s + 393, 9);
    const std::uint32_t second = AddUnit(1, 1, c.side, 0);  // below index 2: left alone
    const std::uint32_t ai = AddUnit(2, 1, c.side, 0);
    const std::uint32_t ground = AddUnit(3, 2, c.side, 0);
    const std::uint32_t other = AddUnit(4, 3, c.side, 0);
    for (std::uint32_t u : {second, ai, ground, other}) WriteU8(u + 100, 5);
    SettleUnitsAtMissionEnd();
    EXPECT_EQ(ReadU8(ai + 100), c.settled ? 0 : 5);
    EXPECT_EQ(ReadU8(ground + 100), c.settled ? 0 : 5);
    EXPECT_EQ(ReadU32(ground + 76), c.settled ? 0x2000000u : 0u);
    EXPECT_EQ(ReadU32(ai + 76), 0u);
    EXPECT_EQ(ReadU8(other + 100), 5);
    EXPECT_EQ(ReadU8(second + 100), 5);
    EXPECT_EQ(ReadU8(player + 98), 255);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU8(s + 340 + i), 255);
    EXPECT_EQ(ReadU8(s + 393), 0);
  }
}

// Unit 0 is turned for three mission and sequence pairs, 4/0, 10/1 and 15/1; the pools, the arena
// and the handles are reset in the other cases too.
TEST_F(MissionPhasesTest, ResetAfterSequence) {
  struct Case {
    std::uint8_t mission, sequence;
    bool turned;
  } cases[] = {{4, 0, true}, {4, 1, false}, {10, 1, true}, {10, 0, false}, {15, 1, true}, {15, 2, false}, {3, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mission) << "/" << int(c.sequence));
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 39, c.mission);
    WriteU8(kContext + 44, c.sequence);
    WriteU32(kWork + 5768, 1);
    WriteU32(kWork + 5900, 0x660000);
    WriteU32(0x660000 + 64, 0x120);  // the effect block's offset of its definitions
    WriteU32(0x4117E8, 0);
    WriteU32(0x4106B4, 0x1800000);  // the effect arena
    WriteF32(0x40DA8C, 1.5707964f);  // heading: a quarter turn
    WriteF32(0x40DA90, 250.0f);      // speed
    const std::uint32_t unit = AddUnit(0, 0, 0, 0);
    WriteF32(unit + 16, 0.3f);
    WriteF32(unit + 20, 0.2f);
    WriteF32(unit + 24, 0.1f);
    WriteF32(unit + 32 + 8, 7.0f);
    WriteU32(0x4106AC, 0x670000);  // the weapon area: one gun round in use
    WriteU32(0x670000 + 0x8A00, 1);
    CallRecorder calls;
    // The effect handles' reset is real: seen when the unit's first handle
    // becomes none.
    WriteU32(unit + 124, 5);
    // The hook runs before a recorded call and adds one entry once the handle has become none.
    // That gives the reset a place in the call order, ahead of EndReplayLog; the count test
    // prevents a second entry.
    calls.BeforeEach([&] {
      if (ReadU32(unit + 124) == 0xFFFFFFFFu && calls.Count("ResetUnitEffectHandles") == 0) {
        calls.Insert({"ResetUnitEffectHandles", {}});
      }
    });
    ResetAfterSequence();
    calls.BeforeEach(nullptr);
    EXPECT_EQ(ReadU32(kWork + 5768), 0u);
    EXPECT_EQ(ReadU32(0x670000 + 0x8A00), 0u);  // the weapon pools are emptied
    // The effect arena is reset from the mission file's effect block: its
    // last resource pointer is the block plus its offset word +64, and the
    // reset-time tables are built.
    EXPECT_EQ(calls.Names(), (Names{"ResetUnitEffectHandles", "EndReplayLog"}));
    EXPECT_EQ(ReadU32(0x2B856C), 0x660120u);
    EXPECT_EQ(ReadU32(0x4117E8), 2u);
    EXPECT_EQ(ReadU8(0x1800000 + 402513), 1);
    if (c.turned) {
      // The turned unit's three angles become 0, heading and 0, and its velocity is rebuilt from
      // the speed; the old 0.3, 0.2, 0.1 and 7.0 must be gone.
      EXPECT_EQ(ReadF32(unit + 16), 0.0f);
      EXPECT_EQ(ReadF32(unit + 20), 1.5707964f);
      EXPECT_EQ(ReadF32(unit + 24), 0.0f);
      // Straight ahead turned a quarter about y: all the speed along x.
      EXPECT_NEAR(std::fabs(ReadF32(unit + 32)), 250.0f, 0.05f);
      // The tolerance leaves room for the sine approximation.
      EXPECT_NEAR(ReadF32(unit + 32 + 4), 0.0f, 0.05f);
      EXPECT_NEAR(ReadF32(unit + 32 + 8), 0.0f, 0.05f);
    } else {
      EXPECT_EQ(ReadF32(unit + 16), 0.3f);
      EXPECT_EQ(ReadF32(unit + 20), 0.2f);
      EXPECT_EQ(ReadF32(unit + 32 + 8), 7.0f);
    }
  }
}

// A unit with 0x100 in its A flags is activated, but a bonus unit (0x8000000) is held back in the
// cases without both difficulty 2 and the campaign byte. Of the others, a waiting or active unit
// gains 0x4000000 as left from phase A. With rule bit 4, a side 1 unit of kind 1 or 2 that has
// 0x1000000 is calmed too, and kind 2 gains 0x2000000: 0x11000000 becomes 0x17000000.
TEST_F(MissionPhasesTest, PhaseTwoActivation) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::uint32_t a, b;
    std::uint8_t difficulty, campaign;
    std::uint32_t def_rules;
    std::uint8_t type;
    std::uint32_t b_after;
    bool calmed;  // +100 and +96 cleared
  } cases[] = {
      {"phase-B unit", 2, 0x100, 0, 0, 0, 0, 0, 0x10000000, false},
      {"phase-B unit with a model", 2, 0x20000100, 0, 0, 0, 0, 0, 0x30000000, false},
      {"phase-B bonus unit at difficulty 1", 2, 0x8000100, 0, 1, 1, 0, 0, 0, false},
      {"phase-B bonus unit at difficulty 2 without the campaign", 2, 0x8000100, 0, 2, 0, 0, 0, 0, false},
      {"phase-B bonus unit at difficulty 2 with the campaign", 2, 0x8000100, 0, 2, 1, 0, 0, 0x10000000, false},
      {"waiting unit is left from phase A", 2, 0, 0x40000000, 0, 0, 0, 0, 0x4000000, false},
      {"active unit is left from phase A", 2, 0, 0x10000000, 0, 0, 0, 0, 0x14000000, false},
      {"inactive unit stays as it is", 2, 0, 0x1, 0, 0, 0, 0, 0x1, false},
      {"type 71 is skipped", 2, 0, 0x10000000, 0, 0, 0, 71, 0x10000000, false},
      {"friendly ground unit in view is calmed", 2, 1, 0x11000000, 0, 0, 4, 0, 0x17000000, true},
      {"friendly aircraft in view is calmed", 1, 1, 0x11000000, 0, 0, 4, 0, 0x15000000, true},
      {"other kinds are not", 3, 1, 0x11000000, 0, 0, 4, 0, 0x15000000, false},
      {"without the rule bit nothing is calmed", 2, 1, 0x11000000, 0, 0, 0x8, 0, 0x15000000, false},
      {"an enemy is not calmed", 2, 2, 0x11000000, 0, 0, 4, 0, 0x15000000, false},
      {"a unit not in view is not calmed", 2, 1, 0x10000000, 0, 0, 4, 0, 0x14000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU8(kContext + 40, c.difficulty);
    WriteU8(0x2A0318, c.campaign);
    WriteU32(kDefinition + 16, c.def_rules);
    const std::uint32_t first = AddUnit(1, c.kind, c.a, c.b);  // below index 2: left alone
    const std::uint32_t unit = AddUnit(2, c.kind, c.a, c.b);
    WriteU8(unit + 105, c.type);
    WriteU8(unit + 100, 9);
    WriteU16(unit + 96, 99);
    ActivatePhaseTwoUnits();
    EXPECT_EQ(ReadU32(unit + 76), c.b_after);
    EXPECT_EQ(ReadU8(unit + 100), c.calmed ? 0 : 9);
    EXPECT_EQ(ReadU16(unit + 96), c.calmed ? 0 : 99);
    EXPECT_EQ(ReadU32(first + 76), c.b);
  }
}

// The getter returns the address of the pointer slot and not the context itself, so a caller has
// to read through it once more.
TEST_F(MissionPhasesTest, MainContextSlot) {
  EXPECT_EQ(GetMainContextSlot(), 0x4104A8u);
  EXPECT_EQ(ReadU32(GetMainContextSlot()), kMain);
}

}  // namespace
}  // namespace mission_phases_test
}  // namespace tavo::game::test_flight_units
