// The flight event callbacks reached through the registry, the step hooks of
// the trials, the special-weapon list and the return to play, the point
// lists with their per-frame checks and announcements, the message-state
// bits and the time log's forward-only cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "flight/event_callbacks.h"
#include "guest_math.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "log_lines.h"
#include "pause_fixture.h"
#include "played_effects.h"

namespace tavo::test {
namespace event_callbacks_test {
namespace {

using namespace tavo::game;
using Names = std::vector<std::string>;
using Args = std::vector<std::uint32_t>;

std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }

// The calls of the given names, in order.
Names Among(const Names& all, const Names& wanted) {
  Names out;
  for (const std::string& n : all)
    if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) out.push_back(n);
  return out;
}

class EventCallbacksTest : public FlightCallbacksFixture {
 protected:
  // Both views fading somewhere else, stream channel 0 playing at 7.
  static void QuietStart() {
    for (std::uint32_t p = 0; p < 2; ++p) {
      WriteF32(kWorkArea + 5760 + 4 * p, 0.25f);
      WriteF32(kWorkArea + 5752 + 4 * p, 9.0f);
    }
    WriteU16(kStream0 + 100, 0);
    WriteF32(kStream0 + 104, 0.0f);
    WriteU32(kStream0 + 108, 7);
    WriteU32(kStream0 + 112, 7);
  }
};

// The entry of the last "play" command (command byte 1) for stream channel 0
// in the music command queue, or -1.
std::int32_t MusicPlayed() {
  std::int32_t entry = -1;
  const std::uint32_t count = guest::LoadU32(0x42CEB4);
  for (std::uint32_t k = 0; k < count && k < 32; ++k) {
    const std::uint32_t e = 0x42CEBC + 8 * k;
    if (guest::LoadU8(e + 0) == 0 && guest::LoadU8(e + 1) == 1) entry = guest::LoadU16(e + 2);
  }
  return entry;
}

// --- Registered callbacks -------------------------------------------------------------------------

// The callbacks that start a pending pause action fade both views to black
// in one second; the actions that leave the flight also fade the music of
// channel 0 out over half a second and stop it. Those that act only with
// sub-option 0 do nothing for another.
TEST_F(EventCallbacksTest, ActionCallbacksSetThePendingActionAndStartTheFades) {
  struct Case {
    const char* name;
    std::uint32_t address, argument;
    std::uint32_t pending;  // 0: nothing happens
    bool music;
  } cases[] = {
      {"replay", 0x0017D958, 0, 2, false},     {"replay whatever the argument", 0x0017D958, 3, 2, false},
      {"restart", 0x0017D9A8, 0, 3, true},     {"restart ignores sub-option 1", 0x0017D9A8, 1, 0, false},
      {"leave", 0x0017DA28, 0, 1, true},       {"leave ignores sub-option 2", 0x0017DA28, 2, 0, false},
      {"to page 0", 0x0017DB40, 0, 4, true},   {"to page 0 ignores sub-option 5", 0x0017DB40, 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuietStart();
    WriteU32(kPauseState + 12, 0);
    EXPECT_EQ(CallGuest(c.address, c.argument), 0u);
    EXPECT_EQ(Pending(), c.pending);
    for (std::uint32_t p = 0; p < 2; ++p) {
      EXPECT_EQ(FadeTarget(p), c.pending ? 1.0f : 0.25f) << p;
      EXPECT_EQ(FadeTime(p), c.pending ? 1.0f : 9.0f) << p;
    }
    EXPECT_EQ(ReadU16(kStream0 + 100), c.music ? 2u : 0u);
    EXPECT_EQ(ReadF32(kStream0 + 104), c.music ? 0.5f : 0.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), c.music ? 0u : 7u);
    EXPECT_EQ(ReadU32(kStream0 + 112), c.music ? 0u : 7u);
  }
}

// Resuming ends the pause at the end of the frame and brings the music back
// to its remembered levels over a second and a half.
TEST_F(EventCallbacksTest, ResumeEndsThePauseAndResumesTheMusic) {
  QuietStart();
  WriteU32(kContext, 0x100);
  WriteU32(kStream0 + 88, 1);
  WriteU32(kStream0 + 116, 200);
  WriteU32(kStream0 + 120, 100);
  EXPECT_EQ(CallGuest(0x0017D938, 4), 0u);
  EXPECT_EQ(ReadU32(kContext), 0x500u);
  EXPECT_EQ(ReadU32(kStream0 + 88), 0u);
  EXPECT_EQ(ReadF32(kStream0 + 104), 1.5f);
  EXPECT_EQ(ReadU32(kStream0 + 108), 200u);
  EXPECT_EQ(ReadU32(kStream0 + 112), 100u);
  EXPECT_EQ(Pending(), 0u);
}

// The two option entries: a set callback writes one bit from its argument,
// leaving the bits around it; the get callback reads it back as 0 or 1.
TEST_F(EventCallbacksTest, OptionTogglesWriteAndReadTheirOneBit) {
  struct Case {
    const char* name;
    std::uint32_t set, get, address, bit;
  } cases[] = {
      {"options byte bit 1", 0x0017DAA8, 0x0017DAD8, 0x2A15CC, 0x2},
      {"main context flag 0x20000", 0x0017DAF0, 0x0017DB28, kContext, 0x20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool byte = c.bit < 0x100;
    const auto read = [&] { return byte ? ReadU8(c.address) : ReadU32(c.address); };
    const auto write = [&](std::uint32_t v) {
      if (byte) {
        WriteU8(c.address, static_cast<std::uint8_t>(v));
      } else {
        WriteU32(c.address, v);
      }
    };
    const std::uint32_t others = byte ? 0xFDu : 0xFFFDFFFFu;
    write(others);
    EXPECT_EQ(CallGuest(c.get, 0), 0u);
    EXPECT_EQ(CallGuest(c.set, 2), 0u);
    EXPECT_EQ(read(), others | c.bit);
    EXPECT_EQ(CallGuest(c.get, 0), 1u);
    CallGuest(c.set, 0);
    EXPECT_EQ(read(), others);
    write(c.bit);
    CallGuest(c.set, 0xFFFFFFFF);
    EXPECT_EQ(read(), c.bit) << "a negative argument is non-zero";
  }
}

TEST_F(EventCallbacksTest, TrialTwoEntryRequestsStep25OnlyWithZero) {
  ClearRequests();
  CallGuest(0x0017DBC0, 1);
  EXPECT_FALSE(StepRequested());
  EXPECT_EQ(CallGuest(0x0017DBC0, 0), 0u);
  EXPECT_TRUE(StepRequested());
  EXPECT_EQ(RequestedStep(), 25);
}

// The weapon choice gives the aircraft the slot of the selected entry,
// switches to it with sound 44 of bank 10 and restarts its switch timer
// from the game's constant.
TEST_F(EventCallbacksTest, WeaponChoiceGivesTheSlotOfTheSelectedEntry) {
  PlayedEffects effects;
  effects.Prepare(64, 10);
  WriteWords(0x2B84E0, {2, 0, 1});
  WriteF32(0x40EC54, 3.25f);
  struct Case {
    std::uint32_t selected;
    std::uint8_t slot;  // AircraftState +370 after, from 9
  } cases[] = {{0, 2}, {1, 0}, {2, 1}, {3, 9}, {0xFFFFFFFF, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    calls.Clear();
    WriteU8(kAircraft0 + 370, 9);
    WriteWords(kAircraft0 + 620, {1, 2, 0x30303030});
    WriteU32(0x410B90, c.selected);
    EXPECT_EQ(CallGuest(0x0017DBD8, 0), 0u);
    EXPECT_EQ(ReadU8(kAircraft0 + 370), c.slot);
    EXPECT_EQ(calls.Names(), (Names{"SelectSpecialWeapon"}));
    EXPECT_EQ(calls.CallsOf("SelectSpecialWeapon")[0].args, (Args{kAircraft0}));
    EXPECT_EQ(ReadF32(kAircraft0 + 620), 3.25f);
    EXPECT_EQ(ReadU32(kAircraft0 + 624), 0u);
    EXPECT_EQ(ReadU32(kAircraft0 + 628), 0u);
  }
  EXPECT_EQ(effects.Count(44), 5u);
  EXPECT_EQ(CountLogLinesEver("outside the 3-slot table"), 1);
}

// The get callback of the weapon entry: the entry whose slot is the
// aircraft's current one, also stored as the selected entry; 0 when none.
TEST_F(EventCallbacksTest, CurrentWeaponEntryIsFoundInTheSlotTable) {
  WriteWords(0x2B84E0, {2, 0, 1});
  const std::uint32_t expected[] = {1, 2, 0, 0};
  for (std::uint8_t slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(static_cast<int>(slot));
    WriteU8(kAircraft0 + 370, slot);
    WriteU32(0x410B90, 77);
    EXPECT_EQ(CallGuest(0x0017DC48, 0), expected[slot]);
    EXPECT_EQ(ReadU32(0x410B90), expected[slot]);
  }
}

// --- Replay start ---------------------------------------------------------------------------------

TEST_F(EventCallbacksTest, ViewTargetSlotsComeFromTheArenaAndAreReset) {
  SetArenaUsed(5);
  AllocViewTargetSlots();
  EXPECT_EQ(ReadU32(0x410B10), kArenaBase + 8);
  EXPECT_EQ(ArenaUsed(), 8u + 32u);
  EXPECT_EQ(calls.Names(), (Names{"ResetViewTargetSlots"}));
}

// --- Step hooks -----------------------------------------------------------------------------------

class StepHookTest : public EventCallbacksTest {
 protected:
  static constexpr std::uint32_t kModelSet = 0x4D0600, kWeapons = 0x4E0000, kStart = 0x4D0800;
  static constexpr std::uint32_t kAreas = 0x4D2000, kSky0 = 0x4D2400, kSky1 = 0x4D2800;
  void SetUp() override {
    EventCallbacksTest::SetUp();
    // The terrain map's two areas and their sky records (word +92 of each
    // 100-byte area record), told apart by their low haze colours (+72).
    WriteU32(kTerrainMap + 0, kAreas);
    WriteU32(kAreas + 92, kSky0);
    WriteU32(kAreas + 100 + 92, kSky1);
    WriteU32(kSky0 + 72, 0x00D4E5F6);
    WriteU32(kSky1 + 72, 0x00A1B2C3);
    WriteGuestMathTables(0x3FF000);
    WriteFittedVu0SineCoefficients();
    WriteU32(0x4106A4, kModelSet);
    WriteU32(0x4106AC, kWeapons);
    WriteU32(0x410AF0, 0x4D0700);
    WriteU32(0x410650, kStart);
    WriteF32(0x40EBDC, 100.0f);  // placing distance
    WriteF32(0x40EBE0, 0.5f);    // group A heading
    WriteF32(0x40EBE4, 36.0f);   // spreads: (2r - 1) x degrees x K / 180 = 1.0, 0.5, 2.0 and 0.25 for r = 0.75
    WriteF32(0x40EBE8, 9.0f);
    WriteF32(0x40EBEC, 48.0f);
    WriteF32(0x40EBF0, 3.0f);
    WriteF32(0x40EBF4, 0.0f);    // pitch
    WriteF32(0x40EBF8, 50.0f);   // speed
    WriteF32(0x40EBD8, 6000.0f);
    WriteF32(0x411998, 0.75f);   // r
    WriteF32(0x411998 + 4, 0.25f);  // r'
    WriteU32(0x411780, 0);
    WriteU32(kRing + 20, 99);
    WriteWords(kDefinition, {F(1000.0f), F(2000.0f), F(3000.0f), F(1.0f)});
  }
};

// Leaving the replay step is the replay's own end; the mission-end step's
// entry clears the scripted-launch flag and the message slots.
TEST_F(StepHookTest, StepTwelveAndEighteenHooks) {
  WriteU32(kState + 32, 0x1FF);
  EnterStep12();
  EXPECT_EQ(ReadU32(kState + 32), 0xFFu);
  LeaveStep18();
  EXPECT_EQ(calls.Names(), (Names{"ResetMessageSlots", "LeaveReplay"}));
}

// The first entry to trial 1 saves the units' state flags and the player's
// halfword +94 once; every entry sets the countdown, the type group and its
// reference point, moves play to terrain area 1 and silences the flight.
TEST_F(StepHookTest, TrialOneEntryChoosesTheGroupAndSavesOnlyOnce) {
  struct Case {
    std::uint8_t type;
    bool group_a;
  } cases[] = {{2, true}, {4, true}, {8, true}, {14, true}, {21, true}, {3, false}, {0, false}, {22, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    calls.Clear();
    WriteU8(kUnit0 + 105, c.type);
    WriteU32(kState + 32, 0x40000001);
    WriteU32(kState + 56, 5);
    WriteU16(kUnit0 + 94, 40);
    WriteU16(0x4117DC, 7);
    WriteU32(kTerrainMap + 4, 0);
    WriteU32(kWorkArea + 5736, 0x1);
    WriteU32(0x410658, 1);
    WriteF32(kDefinition + 12, 7.0f);
    WriteU32(kStream0 + 108, 7);
    WriteU32(kStream0 + 112, 7);
    WriteU8(kOverlay + 84, 2);  // two captions
    WriteU8(kOverlay + 81, 0);
    WriteU32(kModelSet + 64, 0x80000003);
    WriteU32(0x4104D4, 0);
    WriteU32(kSkyState + 4, 0);
    WriteU32(kSkyState + 8, 1234);
    EnterStep20();
    EXPECT_EQ(ReadU32(0x410658), 0u) << "player 0's flight sound off";
    const std::uint32_t group = c.group_a ? 0x2000000 : 0x1000000;
    EXPECT_EQ(ReadU32(kState + 32), 0x10000001u | group);
    EXPECT_EQ(ReadU32(kState + 56), 10800u);
    EXPECT_EQ(ReadU16(0x4117DC), 40u) << "saved at the first entry";
    EXPECT_EQ(ReadU16(kUnit0 + 94), 40u);
    if (c.group_a) {
      EXPECT_EQ(ReadF32(kDefinition + 0), 1024.0f);
      EXPECT_EQ(ReadF32(kDefinition + 4), -95.5f);
      EXPECT_EQ(ReadF32(kDefinition + 8), 6000.0f);
    } else {
      EXPECT_EQ(ReadF32(kDefinition + 0), 14464.0f);
      EXPECT_EQ(ReadF32(kDefinition + 4), -960.0f);
      EXPECT_EQ(ReadF32(kDefinition + 8), 8192.0f);
    }
    EXPECT_EQ(ReadF32(kDefinition + 12), 1.0f);
    EXPECT_EQ(ReadU32(kTerrainMap + 4), 1u);
    EXPECT_EQ(ReadU32(0x4104D4), kSky1) << "area 1's sky made current";
    EXPECT_EQ(ReadU32(kSkyState + 4), 0xA1B2C3u) << "the sky state reset from it";
    EXPECT_EQ(ReadU32(kSkyState + 8), 8u);
    EXPECT_EQ(ReadU32(kWorkArea + 5736), 0x101u);
    EXPECT_EQ(ReadU16(kStream0 + 100), 2u);
    EXPECT_EQ(ReadF32(kStream0 + 104), 5.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), 0u) << "faded out to silence";
    EXPECT_EQ(ReadU32(kStream0 + 112), 0u);
    EXPECT_EQ(ReadU8(kOverlay + 81), 1) << "caption 1, its second place";
    EXPECT_EQ(ReadU16(kOverlay + 94), 164u);
    EXPECT_EQ(ReadU16(kOverlay + 92), 0xFF8Fu);
    EXPECT_EQ(calls.Names(), (Names{"ClearAircraftCounters", "ResetAircraftPartSequence", "ClearPlayerAlerts",
                                    "StopVibrationAndMessages", "ResetWeaponTracker", "ResetWeaponTracker"}));
    EXPECT_EQ(ReadU32(kModelSet + 64), 0x80000002u) << "the player models' node effects drawn again";
    EXPECT_EQ(calls.CallsOf("ResetWeaponTracker")[0].args, (Args{0}));
    EXPECT_EQ(calls.CallsOf("ResetWeaponTracker")[1].args, (Args{1}));
  }
  // A later entry keeps what the first saved.
  WriteU16(kUnit0 + 94, 90);
  EnterStep20();
  EXPECT_EQ(ReadU16(0x4117DC), 40u);
  EXPECT_EQ(ReadU16(kUnit0 + 94), 40u) << "the placing restores the saved halfword";
}

// Units from index 2 keep their state flags for the restart; those whose
// definition has 0x400 are made active (0x30000000 with 0x20000000 too),
// the others inactive.
TEST_F(StepHookTest, UnitActiveFlagsAreSavedAndRestoredFromIndexTwo) {
  struct UnitCase {
    std::uint32_t index, definition, state, after;
  } units[] = {{1, 0x400, 0x5, 0x5},
               {2, 0x400, 0x5, 0x10000005},
               {3, 0x20000400, 0x40000000, 0x70000000},
               {4, 0x20000000, 0x10000007, 0},
               {5, 0, 0x3, 0},
               {6, 0x401, 0x4, 0x10000004},
               {7, 0x20000001, 0x3, 0}};
  for (const UnitCase& u : units) {
    const std::uint32_t unit = AddUnit(u.index);
    WriteU32(unit + 72, u.definition);
    WriteU32(unit + 76, u.state);
  }
  WriteWords(kUnit0, {F(1.1f), F(2.0f), F(3.0f), F(4.1f)});
  WriteU32(kAircraft0 + 144, 0x5A5A5A5A);
  WriteU8(kUnit0 + 98, 3);
  WriteU8(kAircraft0 + 393, 6);
  SaveUnitActiveFlags();
  for (const UnitCase& u : units) {
    SCOPED_TRACE(u.index);
    EXPECT_EQ(ReadU32(kUnit0 + 0x200 * u.index + 76), u.after);
    EXPECT_EQ(ReadU32(0x2B7820 + 4 * u.index), u.index >= 2 ? u.state : 0u);
  }
  EXPECT_EQ(ReadU32(kAircraft0 + 128), F(1.1f));
  EXPECT_EQ(ReadU32(kAircraft0 + 140), F(4.1f));
  EXPECT_EQ(ReadU32(kAircraft0 + 144), 0x5A5A5A5Au) << "the position only";
  EXPECT_EQ(ReadU8(kUnit0 + 98), 255);
  EXPECT_EQ(ReadU8(kAircraft0 + 393), 0);

  // The restart puts them back.
  for (const UnitCase& u : units) WriteU32(kUnit0 + 0x200 * u.index + 76, 0xABCD);
  RestartPlayerFlight();
  for (const UnitCase& u : units) {
    EXPECT_EQ(ReadU32(kUnit0 + 0x200 * u.index + 76), u.index >= 2 ? u.state : 0xABCDu) << u.index;
  }
}

// Only the units the header counts are saved and put back: one just past
// the count keeps its flags and its saved word.
TEST_F(StepHookTest, UnitActiveFlagsStopAtTheUnitCount) {
  for (const std::uint32_t index : {2u, 3u}) {
    const std::uint32_t unit = AddUnit(index);
    WriteU32(unit + 72, 0x400);
    WriteU32(unit + 76, 0x5);
  }
  WriteU32(0x4C4200, 3);  // the header counts units 0-2
  SaveUnitActiveFlags();
  EXPECT_EQ(ReadU32(kUnit0 + 0x200 * 2 + 76), 0x10000005u);
  EXPECT_EQ(ReadU32(kUnit0 + 0x200 * 3 + 76), 0x5u);
  EXPECT_EQ(ReadU32(0x2B7820 + 4 * 3), 0u);
  WriteU32(0x2B7820 + 4 * 3, 0x77);
  WriteU32(kUnit0 + 0x200 * 3 + 76, 0xABCD);
  RestartPlayerFlight();
  EXPECT_EQ(ReadU32(kUnit0 + 0x200 * 2 + 76), 0x5u);
  EXPECT_EQ(ReadU32(kUnit0 + 0x200 * 3 + 76), 0xABCDu);
}

// Unit indices are bytes: a header count of 255 is a full table, walked
// without a warning; a larger count walks the same 255 units and warns once.
TEST_F(StepHookTest, UnitCountsPastAByteWalkTheFirst255Units) {
  constexpr std::uint32_t kOther = 0x4F0000, kLast = 0x4F0200, kPast = 0x4F0400;
  for (std::uint32_t i = 2; i < 300; ++i) WriteU32(0x2A1F70 + 4 * i, i == 254 ? kLast : i == 255 ? kPast : kOther);
  for (const std::uint32_t count : {255u, 300u}) {
    SCOPED_TRACE(count);
    WriteU32(0x4C4200, count);
    WriteU32(0x2B7820 + 4 * 254, 0x11);
    WriteU32(0x2B7820 + 4 * 255, 0x22);
    WriteU32(kLast + 76, 0);
    WriteU32(kPast + 76, 0);
    RestartPlayerFlight();
    EXPECT_EQ(ReadU32(kLast + 76), 0x11u);
    EXPECT_EQ(ReadU32(kPast + 76), 0u);
  }
  EXPECT_EQ(CountLogLinesEver("Unit table header counts 255 units"), 0);
  EXPECT_EQ(CountLogLinesEver("Unit table header counts 300 units"), 1);
}

// The placing of trial 1: the heading and height drop by type group and
// difficulty (mission 3 in phase B counts as not difficulty 2), from the
// reference point at the game's distance, random draws only where the
// spread applies.
TEST_F(StepHookTest, TrialOnePlacingSpreadsByGroupAndDifficulty) {
  struct Case {
    const char* name;
    bool group_a;
    std::uint8_t difficulty, mission;
    std::uint32_t state_flags;
    float h, l;
    std::uint32_t draws;
  } cases[] = {
      {"A, difficulty 1", true, 1, 1, 0, 0.5f, 0.0f, 0},
      {"A, difficulty 2", true, 2, 1, 0, 1.5f, -256.0f, 2},
      {"A, difficulty 3", true, 3, 1, 0, 1.0f, -512.0f, 2},
      {"A, difficulty 4", true, 4, 3, 4, 1.0f, -512.0f, 2},
      {"A, mission 3 in phase B at difficulty 2", true, 2, 3, 4, 0.5f, 0.0f, 0},
      {"A, mission 3 in phase A at difficulty 2", true, 2, 3, 8, 1.5f, -256.0f, 2},
      {"B, difficulty 0", false, 0, 1, 0, 0.0f, 0.0f, 0},
      {"B, difficulty 2", false, 2, 3, 0, 2.0f, -256.0f, 2},
      {"B, difficulty 3", false, 3, 3, 4, 0.25f, -512.0f, 2},
      {"B, mission 3 in phase B at difficulty 2", false, 2, 3, 4, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    WriteU32(0x411780, 0);
    WriteU32(kState + 32, c.state_flags | (c.group_a ? 0x2000000 : 0x1000000));
    WriteU8(kMissionContext + 40, c.difficulty);
    SetMission(c.mission);
    WriteU16(0x4117DC, 321);
    WriteWords(kUnit0 + 8, {F(0.1f), F(0.2f), F(0.1f), F(0.2f), F(0.3f), F(0.4f), F(7.0f), F(7.0f), F(7.0f), F(7.0f)});
    WriteU32(kUnit0 + 48, 0x12345678);
    WriteU32(kUnit0 + 76, 0x2);
    WriteU32(kUnit0 + 80, 0x77);
    WriteU32(kAircraft0 + 392, 0x2);
    WriteWords(kAircraft0 + 0, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
    WriteWords(kAircraft0 + 308, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
    for (const std::uint32_t b : {348u, 356u, 378u, 646u, 647u, 648u}) WriteU8(kAircraft0 + b, 0xFF);
    WriteWords(kAircraft0 + 708, {1, 1, 0, 0, 0x05050505});
    WriteU8(kAircraft0 + 640, 0);
    WriteU32(kRing + 20, 99);
    PlacePlayerForStep20();
    EXPECT_EQ(ReadU32(0x411780), c.draws);
    EXPECT_FLOAT_EQ(ReadF32(kUnit0 + 0), 1000.0f + sce::GuestSine(c.h) * 100.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 4), 2000.0f + c.l);
    EXPECT_FLOAT_EQ(ReadF32(kUnit0 + 8), 3000.0f + sce::GuestCosine(c.h) * 100.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 12), 1.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 16), 0.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 20), c.group_a ? 0.5f : 0.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 24), 0.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 28), 0.0f);
    // The velocity (0, 0, speed) turned by the heading about y.
    const float heading = c.group_a ? 0.5f : 0.0f;
    EXPECT_NEAR(ReadF32(kUnit0 + 32), 50.0f * std::sin(heading), 1e-3);
    EXPECT_NEAR(ReadF32(kUnit0 + 36), 0.0f, 1e-3);
    EXPECT_NEAR(ReadF32(kUnit0 + 40), 50.0f * std::cos(heading), 1e-3);
    EXPECT_EQ(ReadU32(kUnit0 + 44), 0u);
    EXPECT_EQ(ReadU32(kUnit0 + 48), 0x12345678u) << "the velocity's four words only";
    EXPECT_EQ(ReadU16(kUnit0 + 94), 321u);
    EXPECT_EQ(ReadU32(kUnit0 + 76), 0x31000002u);
    EXPECT_EQ(ReadU32(kUnit0 + 80), 0u);
    EXPECT_EQ(ReadU32(kAircraft0 + 392), 0x10800002u);
    for (std::uint32_t w = 0; w < 16; w += 4) EXPECT_EQ(ReadU32(kAircraft0 + w), 0u) << w;
    for (std::uint32_t w = 308; w <= 324; w += 4) EXPECT_EQ(ReadU32(kAircraft0 + w), 0u) << w;
    for (const std::uint32_t b : {348u, 356u, 378u, 646u, 647u, 648u}) EXPECT_EQ(ReadU8(kAircraft0 + b), 0u) << b;
    EXPECT_EQ(ReadU32(kAircraft0 + 708), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(kAircraft0 + 712), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(kAircraft0 + 724), 0u);
    EXPECT_EQ(ReadU8(kAircraft0 + 640), 1);
    EXPECT_EQ(ReadU32(kRing + 20), 0u) << "the replay ring is rewound";
    EXPECT_EQ(calls.Names(), (Names{"ClearAircraftCounters", "ResetAircraftPartSequence", "ClearPlayerAlerts"}));
    EXPECT_EQ(calls.CallsOf("ClearAircraftCounters")[0].args, (Args{kAircraft0}));
    EXPECT_EQ(calls.CallsOf("ResetAircraftPartSequence")[0].args, (Args{0}));
  }
}

// The velocity turns by the unit's own x, y and z angles (+16, +20, +24)
// alone, whatever lies before the record or in the heading's low bits.
TEST_F(StepHookTest, VelocityTurnsByTheUnitsOwnAngles) {
  WriteWords(kUnit0 - 16, {F(0.7f), F(0.9f), F(1.1f), F(1.3f)});
  const float heading = std::bit_cast<float>(0x3F80003Fu);  // its low byte read as a float is 0.5
  WriteF32(0x40EBE0, heading);
  WriteU32(kState + 32, 0x2000000);
  WriteU8(kMissionContext + 40, 1);
  PlacePlayerForStep20();
  EXPECT_NEAR(ReadF32(kUnit0 + 32), 50.0f * std::sin(heading), 1e-3);
  EXPECT_NEAR(ReadF32(kUnit0 + 36), 0.0f, 1e-3);
  EXPECT_NEAR(ReadF32(kUnit0 + 40), 50.0f * std::cos(heading), 1e-3);
  // The restart clears the angles: the velocity stays straight ahead.
  WriteF32(0x40EBD4, 33.0f);
  RestartPlayerFlight();
  EXPECT_NEAR(ReadF32(kUnit0 + 32), 0.0f, 1e-3);
  EXPECT_NEAR(ReadF32(kUnit0 + 36), 0.0f, 1e-3);
  EXPECT_NEAR(ReadF32(kUnit0 + 40), 33.0f, 1e-3);
  EXPECT_EQ(ReadF32(kUnit0 - 4), 1.3f) << "nothing is written before the record";
}

// The height adds like the FPU: 2^24 + 1.5 keeps 2^24 (an IEEE add rounds
// to 2^24 + 2). The drop is -1024 r', here +1.5.
TEST_F(StepHookTest, TrialOnePlacingAddsTheHeightLikeTheFpu) {
  WriteWords(kDefinition, {F(0.0f), F(16777216.0f), F(0.0f), F(1.0f)});
  WriteF32(0x411998 + 4, -1.5f / 1024.0f);
  WriteU32(kState + 32, 0x1000000);
  WriteU8(kMissionContext + 40, 2);
  PlacePlayerForStep20();
  EXPECT_EQ(ReadF32(kUnit0 + 4), 16777216.0f);
}

// Back to play after trial 2: the player restarts at the saved x, the
// restart record's height and the definition's z, lowered below the
// coarse ground of twelve samples around it.
TEST_F(StepHookTest, ResumeAfterTrialTwoRestartsThePlayerBelowTheGround) {
  struct Case {
    const char* name;
    float record_y, lowest_sample;
    float y;
  } cases[] = {
      {"a sample below the ground", 100.0f, -5000.0f, -9096.0f},
      {"all samples above zero: from 0", 100.0f, 300.0f, -4096.0f},
      {"already lower", -10000.0f, -5000.0f, -10000.0f},
  };
  std::vector<std::pair<float, float>> samples;
  float lowest = 0.0f;
  calls.OnCall("CoarseTerrainHeightAt", [&](const CallRecorder::Call& call) {
    const std::uint32_t point = call.args[1];
    samples.emplace_back(ReadF32(point), ReadF32(point + 8));
    EXPECT_EQ(call.args[0], kTerrainMap);
    EXPECT_EQ(ReadF32(point + 4), 0.0f);
    EXPECT_EQ(ReadF32(point + 12), 1.0f);
    // The lowest sample at (x + 2048, z + 4096).
    const bool corner = ReadF32(point) == 2548.0f && ReadF32(point + 8) == 11096.0f;
    return F(corner ? lowest : 200.0f);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    samples.clear();
    lowest = c.lowest_sample;
    WriteU32(0x4104CC, 0x4D0900);
    WriteU32(0x4D0900 + 4, 0x4D0A00);
    WriteF32(0x4D0A00 + 8, c.record_y);
    WriteF32(kAircraft0 + 128, 500.0f);
    WriteF32(kDefinition + 28, 7000.0f);
    WriteF32(0x40EBD4, 33.3f);  // a speed with all four bytes set
    WriteWords(kUnit0 + 16, {F(0.1f), F(0.2f), F(0.3f), F(0.4f)});
    WriteWords(kUnit0 + 32, {F(5.0f), F(6.0f), F(7.0f), F(8.0f), 0x12345678});
    WriteU32(kState + 32, 0x13000DFF);
    WriteU32(kState + 128, 0xFFFFFFFF);
    WriteU16(kState + 134, 3);
    WriteU32(kTerrainMap + 4, 0x01010101);
    WriteU32(kAircraft0 + 392, 0x10000003);
    WriteU32(kAircraft0 + 588, 0x08080808);
    WriteU32(kAircraft0 + 708, 0);
    WriteU32(kAircraft0 + 712, 0);
    WriteU32(kWorkArea + 5736, 0);
    WriteU32(kStream0 + 112, 7);
    for (const std::uint32_t w : {0u, 4u, 8u, 12u, 308u, 312u, 316u, 320u}) WriteU32(kAircraft0 + w, 0x99999999);
    WriteU32(kModelSet + 64, 0x40000002);
    WriteU32(0x4104D4, 0);
    WriteU32(kSkyState + 4, 0);
    WriteU32(kSkyState + 8, 1234);
    ResumeAfterStep27();
    ASSERT_EQ(samples.size(), 12u);
    for (const float dx : {-2048.0f, 0.0f, 2048.0f}) {
      for (const float dz : {-2048.0f, 0.0f, 2048.0f, 4096.0f}) {
        EXPECT_EQ(std::count(samples.begin(), samples.end(), std::make_pair(500.0f + dx, 7000.0f + dz)), 1)
            << dx << " " << dz;
      }
    }
    EXPECT_EQ(ReadF32(kUnit0 + 0), 500.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 4), c.y);
    EXPECT_EQ(ReadF32(kUnit0 + 8), 7000.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 12), 1.0f);
    for (std::uint32_t w = 16; w < 32; w += 4) EXPECT_EQ(ReadU32(kUnit0 + w), 0u) << w;
    EXPECT_EQ(ReadF32(kUnit0 + 32), 0.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 36), 0.0f);
    EXPECT_EQ(ReadF32(kUnit0 + 40), 33.3f);
    EXPECT_EQ(ReadF32(kUnit0 + 44), 0.0f);
    EXPECT_EQ(ReadU32(kUnit0 + 48), 0x12345678u) << "the velocity's four words only";
    EXPECT_EQ(ReadU32(kState + 32), 0x00000FFFu) << "trial flags cleared, 0x200 set by the countdown";
    EXPECT_EQ(ReadU32(kTerrainMap + 4), 0u);
    EXPECT_EQ(ReadU32(0x4104D4), kSky0) << "area 0's sky made current again";
    EXPECT_EQ(ReadU32(kSkyState + 4), 0xD4E5F6u) << "the sky state reset from it";
    EXPECT_EQ(ReadU32(kSkyState + 8), 8u);
    EXPECT_EQ(ReadU32(kAircraft0 + 392), 0x800003u) << "0x10000000 alone cleared";
    EXPECT_EQ(ReadU32(kAircraft0 + 588), 0u);
    EXPECT_EQ(ReadU32(kAircraft0 + 708), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(kAircraft0 + 712), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(kWorkArea + 5736), 0x100u);
    EXPECT_EQ(ReadU16(kStream0 + 100), 1u);
    EXPECT_EQ(ReadF32(kStream0 + 104), 1.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), 255u);
    EXPECT_EQ(ReadU32(kStream0 + 112), 255u);
    for (const std::uint32_t w : {0u, 4u, 8u, 12u, 308u, 312u, 316u}) EXPECT_EQ(ReadU32(kAircraft0 + w), 0u) << w;
    EXPECT_EQ(ReadU32(kAircraft0 + 320), 0x99999999u) << "+320 is only cleared by the trial's placing";
    const Names expected = {"ResetAircraftPartSequence", "ClearAircraftCounters", "SetViewFocusPoint",
                            "StopVibrationAndMessages"};
    Names seen;
    for (const std::string& n : calls.Names())
      if (n != "CoarseTerrainHeightAt") seen.push_back(n);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ReadU32(kModelSet + 64), 0x40000003u) << "the player models' node effects switched off";
    EXPECT_EQ(calls.CallsOf("SetViewFocusPoint")[0].args, (Args{kWorkArea, kAircraft0 + 48}));
    EXPECT_EQ(calls.CallsOf("ResetAircraftPartSequence")[0].args, (Args{0}));
  }
  EXPECT_EQ(MusicPlayed(), -1) << "no music entry: nothing played";
  // Without the countdown halfword the flag 0x200 stays clear; the
  // mission's music entry is played again.
  WriteU32(kState + 32, 0);
  WriteU16(kState + 134, 0);
  WriteU32(kState + 128, 5);
  ResumeAfterStep27();
  EXPECT_EQ(ReadU32(kState + 32), 0u);
  EXPECT_EQ(MusicPlayed(), 5);
}

// The placing zeroes channels 32 to 34 of flight model 0 and the channels of
// its special-weapon slot: 6 from 58 (slot 1), 4 from 62 (slot 2) or 4 from
// 52 (any other).
TEST_F(StepHookTest, TrialOnePlacingZeroesTheWeaponChannelsOfItsSlot) {
  // Flight model 0: one instance whose definition has 70 channels.
  const std::uint32_t players = 0x4D6000, counts = 0x4D6010, instance = 0x4D6100, def = 0x4D6200,
                      values = 0x4D6300;
  WriteU32(kModelSet + 0, players);
  WriteU32(kModelSet + 28, counts);
  WriteU32(players, instance);
  WriteU8(counts, 1);
  WriteU32(instance + 4, values);
  WriteU32(instance + 48, def);
  WriteU32(def + 4, 70);
  struct Case {
    std::uint8_t slot;
    std::uint32_t first, count;
  } cases[] = {{1, 58, 6}, {2, 62, 4}, {0, 52, 4}, {3, 52, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.slot));
    for (std::uint32_t k = 0; k < 70; ++k) WriteF32(values + 4 * k, 1.0f);
    WriteU8(kAircraft0 + 370, c.slot);
    PlacePlayerForStep20();
    for (std::uint32_t k = 0; k < 70; ++k) {
      const bool zeroed = (k >= 32 && k <= 34) || (k >= c.first && k < c.first + c.count);
      EXPECT_EQ(ReadF32(values + 4 * k), zeroed ? 0.0f : 1.0f) << k;
    }
  }
}

// Trial 2's entry: a 3600-frame countdown, the aircraft placed at the start
// point, and the extra loop sound chosen by the type group.
TEST_F(StepHookTest, TrialTwoEntry) {
  for (const bool group_a : {false, true}) {
    SCOPED_TRACE(group_a);
    WriteU32(kState + 32, group_a ? 0x2000000 : 0);
    WriteU32(0x424238, 7);
    WriteU32(0x410658, 1);
    EnterStep25();
    EXPECT_EQ(ReadU32(0x424238), group_a ? 0u : 1u);
    EXPECT_EQ(ReadU32(0x410658), 0u) << "player 0's flight sound off";
  }
  calls.Clear();
  WriteU32(kState + 56, 1);
  WriteU8(kOverlay + 84, 2);  // two captions
  EnterStep25();
  EXPECT_EQ(ReadU32(kState + 56), 3600u);
  EXPECT_EQ(ReadU8(kOverlay + 81), 1) << "caption 1, its second place";
  EXPECT_EQ(ReadU16(kOverlay + 94), 164u);
  EXPECT_EQ(ReadU16(kOverlay + 92), 0xFF8Fu);
  EXPECT_EQ(Among(calls.Names(), {"UpdatePylonVisibility", "StopVibrationAndMessages", "ClearPlayerAlerts"}),
            (Names{"UpdatePylonVisibility", "StopVibrationAndMessages", "ClearPlayerAlerts"}))
      << "the aircraft is placed (its pylons asked for) first";
}

// The weapon list's step quarters sound category 6 and keeps the aircraft's
// byte +329 at 1 while it runs; leaving it puts both back.
TEST_F(StepHookTest, WeaponListStepSavesAndRestores) {
  for (const bool group_b : {false, true}) {
    SCOPED_TRACE(group_b);
    calls.Clear();
    WriteU8(kAircraft0 + 329, 6);
    WriteF32(0x42CA50 + 24, 0.8f);
    WriteU32(kState + 32, group_b ? 0x1000000 : 0);
    WriteU32(0x42CEB4, 0);
    WriteU32(0x42CEB0, 0);
    WriteWords(kStart + 32, {11, 12, 13, 14, 15});
    WriteU32(kAircraft0 + 96, 0x77);
    WriteU32(kWorkArea + 5736, 0);
    WriteF32(kWorkArea + 5744, 0.0f);
    WriteU32(0x2B8450 + 4, 0);
    WriteU32(kStream0 + 112, 7);
    WriteU8(kOverlay + 84, 2);
    EnterStep29();
    EXPECT_EQ(ReadU8(kAircraft0 + 329), 1);
    EXPECT_EQ(ReadU8(0x410B24), 6);
    for (std::uint32_t w = 0; w < 4; ++w) EXPECT_EQ(ReadU32(kAircraft0 + 80 + 4 * w), 11u + w);
    EXPECT_EQ(ReadU32(kAircraft0 + 96), 0x77u) << "16 bytes only";
    EXPECT_EQ(ReadF32(kWorkArea + 5744), 1.0f);
    EXPECT_EQ(FadeTarget(0), 0.0f);
    EXPECT_EQ(FadeTime(0), 0.5f);
    EXPECT_EQ(ReadF32(0x4117E0), 0.8f);
    EXPECT_EQ(ReadF32(0x42CA50 + 24), 0.2f);
    EXPECT_EQ(ReadU32(kWorkArea + 5736), 0x100u);
    EXPECT_EQ(ReadU16(kStream0 + 100), 1u) << "faded in, not stopped";
    EXPECT_EQ(ReadF32(kStream0 + 104), 0.5f);
    EXPECT_EQ(ReadU32(kStream0 + 108), 255u);
    EXPECT_EQ(ReadU32(kStream0 + 112), 255u);
    EXPECT_EQ(ReadU8(kOverlay + 81), 255) << "no caption, in its first place";
    EXPECT_EQ(ReadU16(kOverlay + 94), 183u);
    EXPECT_EQ(ReadU16(kOverlay + 92), 0xFF19u);
    EXPECT_EQ(ReadU32(0x2B8454), 1u) << "the special-weapon list was built";
    EXPECT_EQ(MusicPlayed(), group_b ? 64 : 63);
    EXPECT_EQ(Among(calls.Names(), {"UpdatePylonVisibility", "StopVibrationAndMessages"}),
              (Names{"UpdatePylonVisibility", "StopVibrationAndMessages"}));

    WriteU8(kAircraft0 + 329, 1);
    LeaveStep29();
    EXPECT_EQ(ReadU8(kAircraft0 + 329), 6);
    EXPECT_EQ(ReadF32(0x42CA50 + 24), 0.8f);
    EXPECT_EQ(ReadU16(kStream0 + 100), 2u);
    EXPECT_EQ(ReadF32(kStream0 + 104), 2.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), 0u);
    EXPECT_EQ(ReadU32(kStream0 + 112), 0u);
  }
}

// --- Point lists ----------------------------------------------------------------------------------

// Each list takes points up to its capacity and ignores the next one.
TEST_F(EventCallbacksTest, PointListsStopAtTheirCapacity) {
  struct Case {
    const char* name;
    void (*add)(float, float, float, std::uint32_t);
    std::uint32_t list, count_offset, capacity, stride, radius, message;
  } cases[] = {
      {"message points", AddMessagePoint, kMessages, 128, 4, 32, 16, 20},
      {"route points", AddRoutePoint, kRoute, 200, 10, 16, 12, 160},
      {"unit trigger points", AddUnitTriggerPoint, kTriggers, 160, 8, 16, 12, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stale bytes where the points go: every word of a point is written.
    WriteBytes(c.list, std::vector<std::uint8_t>(c.stride * c.capacity, 0xA5));
    for (std::uint32_t i = 0; i <= c.capacity; ++i) {
      c.add(10.0f + i, -20.0f - i, 5.0f * i, 100 + i);
    }
    EXPECT_EQ(ReadU32(c.list + c.count_offset), c.capacity);
    const std::uint32_t last = c.capacity - 1;
    const std::uint32_t p = c.list + c.stride * last;
    EXPECT_EQ(ReadF32(p + 0), 10.0f + last);
    EXPECT_EQ(ReadF32(p + 4), 0.0f);
    EXPECT_EQ(ReadF32(p + 8), -20.0f - last);
    EXPECT_EQ(ReadF32(p + c.radius), 5.0f * last);
    const std::uint32_t id = c.stride == 32 ? p + c.message : c.list + c.message + 4 * last;
    EXPECT_EQ(ReadU32(id), 100 + last);
    if (c.stride == 32) { EXPECT_EQ(ReadF32(p + 12), 1.0f); }
    // An extra point would land on the first message id.
    if (c.stride == 16) { EXPECT_EQ(ReadU32(c.list + c.message), 100u); }
  }
}

// Counts from mission data outside a list's points check nothing; a
// negative message count takes no point.
TEST_F(EventCallbacksTest, PointListCountsOutsideTheirPointsCheckNothing) {
  const std::uint32_t unit = AddUnit(3);
  WriteWords(unit, {F(0), 0, F(0), F(1.0f)});
  for (std::uint32_t i = 0; i < 12; ++i) {
    WriteWords(kRoute + 16 * i, {F(0), 0, F(0), F(15.0f)});
    WriteWords(kTriggers + 16 * i, {F(0), 0, F(0), F(15.0f)});
  }
  WriteU32(kRoute + 200, 11);
  WriteU32(kRoute + 204, 0);
  CheckRouteCheckpoint(3);
  WriteU32(kRoute + 200, 0xFFFFFFFF);
  CheckRouteCheckpoint(3);
  EXPECT_EQ(ReadU32(kRoute + 204), 0u);
  WriteU32(kRoute + 200, 2);
  CheckRouteCheckpoint(255);
  EXPECT_EQ(ReadU32(kRoute + 204), 0u) << "a unit index past the table";
  WriteU8(kUnit0 + 105, 96);
  WriteU32(kUnit0 + 76, 0x10000000);
  WriteU32(kTriggers + 160, 9);
  CheckUnitTriggerPoints();
  EXPECT_EQ(ReadU32(kTriggers + 164), 0u);
  WriteU32(kTriggers + 160, 1);
  CheckUnitTriggerPoints();
  EXPECT_EQ(ReadU32(kTriggers + 164), 1u) << "the same point within its count fires";
  EXPECT_EQ(calls.Count("QueueRandomMessageId"), 1u);
  WriteU32(kMessages + 128, 0xFFFFFFFF);
  AddMessagePoint(1.0f, 2.0f, 3.0f, 4);
  EXPECT_EQ(ReadU32(kMessages + 128), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(kMessages - 32 + 20), 0u);
  EXPECT_EQ(CountLogLinesEver("Route point list counts 11 points"), 1);
  EXPECT_EQ(CountLogLinesEver("Unit trigger list counts 9 points"), 1);
  EXPECT_EQ(CountLogLinesEver("Route checkpoint asked for unit 255"), 1);
  EXPECT_EQ(CountLogLinesEver("Message point list counts -1 points; the point is not added"), 1);
}

TEST_F(EventCallbacksTest, NearestPointsTakeKindAndRadiusModeUpToFour) {
  WriteBytes(kNearest, std::vector<std::uint8_t>(128, 0xA5));  // stale bytes where the points go
  for (std::uint32_t i = 0; i < 5; ++i) AddNearestPoint(1.0f * i, 2.0f * i, 3.0f, 20 + i, i == 0 ? 1 : i == 1 ? 2 : 3);
  EXPECT_EQ(ReadU8(kNearest + 128), 4);
  EXPECT_EQ(ReadU32(kNearest + 24), 0x10000000u);
  EXPECT_EQ(ReadU32(kNearest + 32 + 24), 0u) << "flags byte 2: bit 0 clear";
  EXPECT_EQ(ReadU32(kNearest + 96 + 24), 0x10000000u);
  EXPECT_EQ(ReadU32(kNearest + 96 + 20), 23u);
  EXPECT_EQ(ReadF32(kNearest + 96 + 0), 3.0f);
  EXPECT_EQ(ReadF32(kNearest + 96 + 4), 0.0f);
  EXPECT_EQ(ReadF32(kNearest + 96 + 8), 6.0f);
  EXPECT_EQ(ReadF32(kNearest + 96 + 12), 1.0f);
}

TEST_F(EventCallbacksTest, MessageStateBitsAreSetModuloThirtyTwoAndApplied) {
  ApplyMessageStateBits();
  EXPECT_TRUE(calls.Names().empty()) << "an empty word is not applied";
  for (const std::int32_t bit : {3, 35, 31, -1}) SetMessageStateBit(bit);
  EXPECT_EQ(ReadU32(0x4117E4), 0x80000008u);
  ApplyMessageStateBits();
  EXPECT_EQ(calls.Names(), (Names{"SetMessageStateBits"}));
  EXPECT_EQ(calls.CallsOf("SetMessageStateBits")[0].args, (Args{0x80000008u}));
}

// --- Nearest-point announcements -----------------------------------------------------------------

class NearestPointTest : public EventCallbacksTest {
 protected:
  void SetUp() override {
    EventCallbacksTest::SetUp();
    WriteGuestMathTables(0x3FF000);
    // Band limits 100 .. 600, the lower floats of the last three bands.
    const std::uint32_t limits[] = {0x40EC18, 0x40EC1C, 0x40EC20, 0x40EC24, 0x40EC2C, 0x40EC34};
    for (std::uint32_t k = 0; k < 6; ++k) WriteF32(limits[k], 100.0f * (k + 1));
    WriteF32(0x40EC28, 350.0f);
    WriteF32(0x40EC30, 450.0f);
    WriteF32(0x40EC38, 550.0f);
    WriteF32(0x40EC3C, 0.0f);   // bearing offset
    WriteF32(0x40EC40, 6.0f);   // added to a negative angle
    WriteF32(0x40EC44, 10.0f);  // bearing scale
    WriteU8(kNearest + 129, 0xF0);
    WriteU8(kNearest + 130, 0xEE);
    WriteU8(kNearest + 131, 0xEE);
  }
  struct Point {
    float x, z, radius;
    std::int32_t kind;
    std::uint32_t flags;
  };
  static void SetPoints(std::initializer_list<Point> points) {
    std::uint32_t i = 0;
    for (const Point& p : points) {
      const std::uint32_t at = kNearest + 32 * i++;
      WriteWords(at, {F(p.x), 0, F(p.z), F(1.0f), F(p.radius), static_cast<std::uint32_t>(p.kind), p.flags});
    }
    WriteU8(kNearest + 128, static_cast<std::uint8_t>(i));
  }
};

TEST_F(NearestPointTest, AnnouncesTheBandOfTheNearestSpeakingPoint) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::uint8_t nearest, inside_bit, shown;
    Args announced;  // kind, bearing, distance; empty: none
    std::uint32_t flags_of;                         // point index whose flags are checked
    std::uint32_t flags;
  } cases[] = {
      {"band 2", {{0, 150, 10, 5, 0}}, 0, 0, 30, {5, 36, 4}, 0, 0x1F},
      {"exactly at a limit: the farther band", {{0, 100, 10, 5, 0}}, 0, 0, 30, {5, 36, 4}, 0, 0x1F},
      {"band 1", {{0, 50, 10, 6, 0}}, 0, 0, 30, {6, 36, 2}, 0, 0x3F},
      {"bearing to the east", {{250, 0, 10, 6, 0}}, 0, 0, 30, {6, 15, 8}, 0, 0x0F},
      {"bearing to the west: a turn added", {{-250, 0, 10, 6, 0}}, 0, 0, 30, {6, 44, 8}, 0, 0x0F},
      {"inside the radius: shown, every band done", {{0, 50, 60, 7, 0}}, 0, 1, 7, {}, 0, 0x3F},
      {"exactly at the radius: not inside", {{0, 50, 50, 7, 0}}, 0, 0, 30, {7, 36, 2}, 0, 0x3F},
      {"band 4 above its floor", {{0, 380, 10, 5, 0}}, 0, 0, 30, {5, 36, 12}, 0, 0x07},
      {"band 4 at its floor: marked, silent", {{0, 350, 10, 5, 0}}, 0, 0, 30, {}, 0, 0x07},
      {"band 6", {{0, 580, 10, 5, 0}}, 0, 0, 30, {5, 36, 30}, 0, 0x01},
      {"beyond the last band", {{0, 600, 10, 5, 0x40}}, 0, 0, 30, {}, 0, 0x40},
      {"distance from the radius", {{0, 250, 100, 5, 0x10000000}}, 0, 0, 30, {5, 36, 4}, 0, 0x1000001F},
      {"band already announced", {{0, 150, 10, 5, 0x10}}, 0, 0, 30, {}, 0, 0x10},
      {"equal distances: the first stays nearest", {{0, 150, 10, 5, 0}, {0, -150, 10, 9, 0}}, 0, 0, 30, {5, 36, 4}, 0, 0x1F},
      {"kind 29 nearest: shown, never announced",
       {{0, 50, 60, 29, 0}, {0, 250, 10, 4, 0}}, 0, 1, 29, {4, 36, 8}, 1, 0x0F},
      {"kind 29 alone", {{0, 150, 10, 29, 0}}, 0, 0, 30, {}, 0, 0},
      {"kind above 29 is not announced", {{0, 150, 10, 31, 0}}, 0, 0, 30, {}, 0, 0},
      {"the nearer of two, behind: bearing pi", {{0, 450, 10, 5, 0}, {0, -150, 10, 9, 0}}, 1, 0, 30, {9, 31, 4}, 1, 0x1F},
      {"inside the second point: its kind, its bands done", {{0, 450, 10, 5, 0}, {0, 50, 60, 8, 0}}, 1, 1, 8, {}, 1, 0x3F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    for (std::uint32_t w = 0; w < 128; w += 4) WriteU32(kNearest + w, 0);
    WriteU8(kNearest + 129, 0xF1);  // inside bit left from the last frame
    WriteU8(kNearest + 130, 0xEE);
    WriteU8(kNearest + 131, 0xEE);
    std::uint32_t i = 0;
    for (const Point& p : c.points) {
      const std::uint32_t at = kNearest + 32 * i++;
      WriteWords(at, {F(p.x), 0, F(p.z), F(1.0f), F(p.radius), static_cast<std::uint32_t>(p.kind), p.flags});
    }
    WriteU8(kNearest + 128, static_cast<std::uint8_t>(i));
    AnnounceNearestPoint();
    EXPECT_EQ(ReadU8(kNearest + 130), c.nearest);
    EXPECT_EQ(ReadU8(kNearest + 129), 0xF0 | c.inside_bit);
    EXPECT_EQ(ReadU8(kNearest + 131), c.shown);
    EXPECT_EQ(ReadU32(kNearest + 32 * c.flags_of + 24), c.flags);
    if (c.announced.empty()) {
      EXPECT_TRUE(calls.Names().empty());
    } else {
      ASSERT_EQ(calls.Names(), (Names{"QueueCountMessage"}));
      EXPECT_EQ(calls.CallsOf("QueueCountMessage")[0].args, c.announced);
    }
  }
}

// Both nearest searches start at 524288: a point that far is neither the
// nearest nor the announced one, however far the last band reaches.
TEST_F(NearestPointTest, APointAtTheStartDistanceIsNeverChosen) {
  WriteF32(0x40EC34, 1.0e6f);
  WriteF32(0x40EC38, 0.0f);
  SetPoints({{0, 524288.0f, 10, 5, 0}, {0, 50, 60, 29, 0}});
  AnnounceNearestPoint();
  EXPECT_EQ(ReadU8(kNearest + 130), 1);
  EXPECT_EQ(ReadU8(kNearest + 131), 29);
  EXPECT_EQ(ReadU32(kNearest + 24), 0u);
  EXPECT_TRUE(calls.Names().empty());
}

// A band speaks once: the second frame in the same band is silent.
TEST_F(NearestPointTest, EachBandSpeaksOnce) {
  SetPoints({{0, 150, 10, 5, 0}});
  AnnounceNearestPoint();
  AnnounceNearestPoint();
  EXPECT_EQ(calls.Count("QueueCountMessage"), 1u);
  WriteF32(kNearest + 8, 50.0f);
  AnnounceNearestPoint();
  EXPECT_EQ(calls.Count("QueueCountMessage"), 2u) << "the nearer band still speaks";
}

TEST_F(NearestPointTest, NoPointOrABadCountShowsNone) {
  for (const std::uint8_t count : {0, 5, 200}) {
    SCOPED_TRACE(static_cast<int>(count));
    SetPoints({{0, 50, 60, 7, 0}});
    WriteU8(kNearest + 128, count);
    WriteU8(kNearest + 129, 0xF1);
    MarkLog();
    AnnounceNearestPoint();
    EXPECT_EQ(ReadU8(kNearest + 129), 0xF0);
    EXPECT_EQ(ReadU8(kNearest + 131), 30);
    EXPECT_EQ(ReadU8(kNearest + 130), 0xEE);
    EXPECT_EQ(ReadU32(kNearest + 24), 0u) << "the point past the count is not looked at";
    EXPECT_TRUE(calls.Names().empty());
  }
  EXPECT_EQ(CountLogLinesEver("Nearest-point list counts"), 1);
  EXPECT_EQ(CountLogLinesEver("Nearest-point list counts 0 points"), 0) << "an empty list is no fault";
}

// --- Message, route and unit trigger points -------------------------------------------------------

TEST_F(EventCallbacksTest, MessagePointsFireOnceInsideTheirRadius) {
  WriteWords(kMessages + 0, {F(0), 0, F(100.0f), F(1.0f), F(100.0f), 40});   // on the edge: not inside
  WriteWords(kMessages + 32, {F(0), 0, F(39.0f), F(1.0f), F(40.0f), 41});    // inside
  WriteWords(kMessages + 64, {F(30), 0, F(40.0f), F(1.0f), F(60.0f), 42});   // inside (50)
  WriteWords(kMessages + 96, {F(0), 0, F(0.0f), F(1.0f), F(10.0f), 43});     // inside but fired
  WriteU32(kMessages + 128, 4);
  WriteU32(kMessages + 132, 0x8);
  CheckMessageTriggerPoints();
  CheckMessageTriggerPoints();
  EXPECT_EQ(calls.Names(), (Names{"QueueRandomMessageId", "QueueRandomMessageId"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[0].args, (Args{41, 1, 0}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[1].args, (Args{42, 1, 0}));
  EXPECT_EQ(ReadU32(kMessages + 132), 0xEu);
  // A count past the four points checks none.
  calls.Clear();
  WriteU32(kMessages + 132, 0);
  WriteU32(kMessages + 128, 5);
  CheckMessageTriggerPoints();
  EXPECT_TRUE(calls.Names().empty());
  // The first point is checked like the others; points past the count are not.
  WriteF32(kMessages + 8, 50.0f);
  WriteU32(kMessages + 128, 1);
  CheckMessageTriggerPoints();
  EXPECT_EQ(calls.Names(), (Names{"QueueRandomMessageId"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[0].args, (Args{40, 1, 0}));
  EXPECT_EQ(ReadU32(kMessages + 132), 0x1u);
}

TEST_F(EventCallbacksTest, RouteCheckpointsAdvanceOneAtATime) {
  const std::uint32_t unit = AddUnit(3);
  WriteWords(unit, {F(0), 0, F(0), F(1.0f)});
  for (std::uint32_t i = 0; i < 3; ++i) {
    WriteWords(kRoute + 16 * i, {F(0), 0, F(10.0f * i), F(15.0f)});
    WriteU32(kRoute + 160 + 4 * i, 50 + i);
  }
  WriteU32(kRoute + 200, 3);
  CheckRouteCheckpoint(3);  // checkpoint 0 at 0: reached
  CheckRouteCheckpoint(3);  // checkpoint 1 at 10: reached
  CheckRouteCheckpoint(3);  // checkpoint 2 at 20: not reached
  EXPECT_EQ(ReadU32(kRoute + 204), 2u);
  WriteF32(unit + 8, 5.0f);
  CheckRouteCheckpoint(3);  // exactly on checkpoint 2's radius: not reached
  EXPECT_EQ(ReadU32(kRoute + 204), 2u);
  WriteF32(unit + 8, 10.0f);
  CheckRouteCheckpoint(3);
  EXPECT_EQ(ReadU32(kRoute + 204), 3u);
  CheckRouteCheckpoint(3);  // the route is done
  EXPECT_EQ(calls.Names(), (Names{"QueueRandomMessageId", "QueueRandomMessageId", "QueueRandomMessageId"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[2].args, (Args{52, 1, 0}));
  EXPECT_EQ(ReadU32(kRoute + 204), 3u);
}

// One trigger point per 32 frames, a 32nd of the units per frame: only
// active units of type 96 strictly inside fire it.
TEST_F(EventCallbacksTest, UnitTriggersScanAThirtySecondOfTheUnitsPerFrame) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    WriteWords(kTriggers + 16 * i, {F(1000.0f * i), 0, F(0), F(100.0f)});
    WriteU32(kTriggers + 128 + 4 * i, 60 + i);
  }
  WriteU32(kTriggers + 160, 3);
  struct UnitCase {
    std::uint32_t index;
    std::uint32_t flags;
    std::uint8_t type;
    float x;
  } units[] = {{6, 0x10000000, 96, 2050.0f}, {38, 0x10000000, 96, 1950.0f}, {70, 0x10000000, 96, 2100.0f},
               {7, 0x10000000, 96, 2000.0f}, {102, 0, 96, 2000.0f},         {134, 0x10000000, 95, 2000.0f}};
  for (const UnitCase& u : units) {
    const std::uint32_t unit = 0x600000 + 0x100 * u.index;
    WriteU32(0x2A1F70 + 4 * u.index, unit);
    WriteWords(unit, {F(u.x), 0, F(0), F(1.0f)});
    WriteU32(unit + 76, u.flags);
    WriteU8(unit + 105, u.type);
  }
  WriteU32(kUnitHeader, 140);
  WriteU32(kWorkArea + 5724, 70);  // point 70 / 32 mod 3 = 2, units 6, 38, 70, ...
  CheckUnitTriggerPoints();
  EXPECT_EQ(calls.Names(), (Names{"QueueRandomMessageId", "QueueRandomMessageId"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[0].args, (Args{62, 1, 0}));
  EXPECT_EQ(ReadU32(kTriggers + 164), 0x4u);
  calls.Clear();
  CheckUnitTriggerPoints();
  EXPECT_TRUE(calls.Names().empty()) << "a fired point is not checked again";
  // The point is the frame's 32-frame period modulo the count: frame 806 is
  // period 25, point 1.
  WriteU32(kTriggers + 164, 0);
  WriteF32(0x600000 + 0x100 * 6, 1000.0f);  // unit 6 onto point 1
  WriteU32(kWorkArea + 5724, 806);
  CheckUnitTriggerPoints();
  EXPECT_EQ(ReadU32(kTriggers + 164), 0x2u);
  ASSERT_EQ(calls.Names(), (Names{"QueueRandomMessageId"}));
  EXPECT_EQ(calls.CallsOf("QueueRandomMessageId")[0].args, (Args{61, 1, 0}));
  calls.Clear();
  // A unit index at the unit count is past the table.
  WriteU32(kTriggers + 164, 0);
  WriteU32(kUnitHeader, 6);
  CheckUnitTriggerPoints();
  EXPECT_TRUE(calls.Names().empty());
  // No points: nothing, and no division by the count.
  WriteU32(kTriggers + 160, 0);
  WriteU32(kTriggers + 164, 0);
  CheckUnitTriggerPoints();
  EXPECT_TRUE(calls.Names().empty());
}

// --- Time log -------------------------------------------------------------------------------------

TEST_F(EventCallbacksTest, TimeLogAppendsHalvedTimesUntilItsCapacity) {
  const std::uint32_t log = 0x4D0B00;
  WriteU32(0x2B7C2C, log);
  WriteU32(0x2B7C30, 3);
  WriteU32(0x2B7C24, 0);
  for (std::uint32_t w = 0; w < 5; ++w) WriteU32(log + 4 * w, 0xAAAAAAAA);
  AppendTimeLogEntry(101, 7);
  EXPECT_EQ(ReadU32(0x2B7C24), 1u);
  EXPECT_EQ(ReadU16(log + 0), 50u);
  EXPECT_EQ(ReadU16(log + 2), 7u);
  EXPECT_EQ(ReadU32(log + 4), 0xFFFFFFFFu) << "the next entry ends the log";
  AppendTimeLogEntry(static_cast<std::uint32_t>(-9), 8);  // toward zero: -4
  EXPECT_EQ(ReadU32(log + 8), 0xFFFFFFFFu) << "the last entry of the capacity becomes the end pair";
  AppendTimeLogEntry(400, 9);
  EXPECT_EQ(ReadU32(0x2B7C24), 3u);
  EXPECT_EQ(ReadU16(log + 4), 0xFFFCu);
  EXPECT_EQ(ReadU16(log + 8), 200u);
  EXPECT_EQ(ReadU32(log + 12), 0xAAAAAAAAu) << "no end pair past the capacity";
  AppendTimeLogEntry(500, 10);
  EXPECT_EQ(ReadU32(0x2B7C24), 3u) << "a full log changes nothing";
  EXPECT_EQ(ReadU16(log + 8), 200u);
  EXPECT_EQ(ReadU32(log + 12), 0xAAAAAAAAu);
}

// The reader's cursor moves forward only, one entry per call.
TEST_F(EventCallbacksTest, TimeLogReaderMovesForwardOneEntryAtATime) {
  const std::uint32_t log = 0x4D0C00;
  WriteWords(log, {10 | 1u << 16, 20 | 2u << 16, 30 | 3u << 16, 0xFFFFFFFF});
  WriteU32(0x2B7C28, log);
  WriteU32(0x2B7C30, 4);
  WriteU32(0x2B7C20, 0);
  struct Step {
    std::uint32_t time, value, cursor;
  } steps[] = {
      {5, 0, 0},    // before the first entry
      {20, 1, 1},   // time 10 reached
      {20, 1, 1},   // entry 1's time 20 not reached: entry 0's value
      {100, 2, 2},  // one entry per call
      {100, 3, 3},
      {100, 3, 3},  // the end pair holds the cursor: the last value again
      {0, 3, 3},    // never backwards
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    EXPECT_EQ(ReadTimeLogAt(s.time), s.value);
    EXPECT_EQ(ReadU32(0x2B7C20), s.cursor);
  }
  // A log without an end pair stops at its capacity less one.
  WriteU32(0x2B7C30, 3);
  WriteU32(0x2B7C20, 2);
  EXPECT_EQ(ReadTimeLogAt(1000), 3u);
  EXPECT_EQ(ReadU32(0x2B7C20), 2u);
}

}  // namespace
}  // namespace event_callbacks_test
}  // namespace tavo::test
