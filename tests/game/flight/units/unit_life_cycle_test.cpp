/*
 * Follows units from placement through destruction, waiting and return, then covers event scripts,
 * mission 18's line and a scripted weapon launch. The respawn tests spawn units from a built unit
 * file, call Destroy, and then tick until the unit is back; the order matters because the tick
 * loop goes on just while the waiting bit 0x40000000 is set. Shorter tests point a slot of the
 * unit table at a bare record. Where the guest's FPU can give another result than the host's
 * arithmetic, expected values go through the guest functions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight/mission_phases.h"
#include "flight/unit_spawning.h"
#include "flight_scenario.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "unit_file_builder.h"

namespace tavo::game::test_flight_units {
namespace unit_life_cycle_test {
namespace {

using test::CallRecorder;
using test::UnitFileBuilder;
using Names = std::vector<std::string>;
using Args = std::vector<std::uint32_t>;

// Plays the part of the per-frame unit update around the respawn functions, so that a test can
// destroy a unit and count the frames to its return.
class UnitLifeCycleTest : public test::FlightScenario {
 protected:
  // Spawns two player slots and ground (or AI) units of one class with 40
  // hit points and strength 500 at (100, 200, 300), with the given respawn
  // placement flags.
  void SpawnTargets(std::uint8_t flags3, std::uint32_t klass = 2, std::uint32_t units = 1) {
    // Units 0 and 1 are the player slots, so the first target is unit 2.
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    // A class 1 unit is a computer aircraft and gets a behaviour entry; ground units go without.
    if (klass == 1) file.AddBehaviour(1.0f);
    const auto k = file.AddClass(klass, {.type = 70, .strength = 500, .hit_points = 40, .first_kind = 3,
                                         .second_kind = 3});
    for (std::uint32_t i = 0; i < units; ++i) {
      file.AddPlacement({.klass = static_cast<std::uint8_t>(klass), .index = k, .flags3 = flags3, .x = 100.0f,
                         .y = 200.0f, .z = 300.0f, .angle_y = 90});
    }
    Spawn(file);
  }
  // What the unit update does when a unit is destroyed: the destroyed bit
  // goes, the waiting bit comes when it may respawn, the active bits go.
  static void Destroy(std::uint32_t n) {
    const std::uint32_t unit = Unit(n);
    WriteU16(unit + 94, 0);
    std::uint32_t b = ReadU32(unit + 76) & ~0x30000000u;
    // A unit that may not respawn ends up with neither the active bits nor the waiting bit, so it
    // is not ticked again.
    if (CanUnitRespawn(n)) b |= 0x40000000u;
    WriteU32(unit + 76, b);
    WriteF32(unit + 0, -1.0f);  // moved away by its death
  }
  // Ticks a waiting unit as the unit update does, at most `limit` frames;
  // returns the frame (1-based) at which it came back, or 0.
  static std::uint32_t TickUntilBack(std::uint32_t n, std::uint32_t limit) {
    for (std::uint32_t frame = 1; frame <= limit; ++frame) {
      // A lost waiting bit means that the wait was given up, which is not a return.
      if ((FlagsB(n) & 0x40000000u) == 0) return 0;
      if (TickUnitRespawn(n) == 1) {
        WriteU32(Unit(n) + 76, FlagsB(n) & ~0x40000000u);
        return frame;
      }
    }
    return 0;
  }
};

// Activation sets 0x10000000 and, when the A flags have 0x20000000, that bit in B as well. In the
// third case the A bit is missing, and a 0x20000000 already in B survives deactivation.
TEST_F(UnitLifeCycleTest, ActivateAndDeactivate) {
  struct Case {
    std::uint32_t a, b;
    std::uint32_t activated, deactivated;
  } cases[] = {{0, 0x1, 0x10000001, 0x1},
               {0x20000000, 0x1, 0x30000001, 0x1},
               {0, 0x30000001, 0x30000001, 0x20000001},
               {0x20000000, 0x10000000, 0x30000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
    WriteU32(0x2A1F70 + 4 * 9, 0x800000);
    WriteU32(0x800000 + 72, c.a);
    WriteU32(0x800000 + 76, c.b);
    ActivateUnit(9);
    EXPECT_EQ(ReadU32(0x800000 + 76), c.activated);
    WriteU32(0x800000 + 76, c.b);
    DeactivateUnit(9);
    EXPECT_EQ(ReadU32(0x800000 + 76), c.deactivated);
  }
}

TEST_F(UnitLifeCycleTest, PlaceAtSpawn) {
  WriteF32(0x40DD20, 1.0e37f);  // the product overflows: the FPU saturates
  WriteF32(0x40DD24, 400.0f);
  WriteF32(0x40DBC0, 1.0f);  // a different scale at spawning
  SpawnTargets(0);
  for (std::uint32_t n : {0u, 2u}) {
    SCOPED_TRACE(n);
    const std::uint32_t unit = Unit(n);
    // The position is filled with junk, so that the spawn point and the 1.0 in its fourth word
    // must come from the call.
    for (std::uint32_t k = 0; k < 16; k += 4) WriteU32(unit + k, 0x12345678);
    for (std::uint32_t k = 16; k < 48; k += 4) WriteU32(unit + k, 0);
    WriteF32(unit + 28, 5.0f);
    WriteF32(unit + 32 + 8, 9.0f);
    PlaceUnitAtSpawn(unit);
    EXPECT_EQ(ReadF32(unit + 0), n == 0 ? 0.0f : 100.0f);
    EXPECT_EQ(ReadF32(unit + 4), n == 0 ? 0.0f : 200.0f);
    EXPECT_EQ(ReadF32(unit + 8), n == 0 ? 0.0f : 300.0f);
    EXPECT_EQ(ReadF32(unit + 12), 1.0f);
    EXPECT_EQ(ReadU32(unit + 28), 0u);
    if (n == 2) {
      // Degrees times the scale, divided by 180. The product 9e38 is beyond a float: the host gets
      // infinity while the guest stays finite, so the assertion below proves that the case tells
      // the two apart.
      const float angle = guest::FpuDiv(guest::FpuMul(90.0f, 1.0e37f), 180.0f);
      ASSERT_NE(angle, 90.0f * 1.0e37f / 180.0f);
      EXPECT_EQ(ReadF32(unit + 20), angle);
      EXPECT_EQ(ReadF32(unit + 32 + 8), 9.0f);  // only kind 0 gets a start velocity
    } else {
      EXPECT_EQ(ReadF32(unit + 32 + 8), 400.0f);
    }
  }
}

// Units spawn, die and come back by their respawn mode (placement bits 4-6).
TEST_F(UnitLifeCycleTest, RespawnByMode) {
  // Modes 1 to 4 return after 180 frames, and modes 5 to 7 after 10800 frames for each step above
  // 4, so mode 7 takes 3 * 10800 = 32400. Mode 1 allows one return and mode 0 none.
  struct Case {
    std::uint8_t mode;
    bool may_respawn;
    std::uint32_t back_at;      // frame of the return
    bool may_respawn_again;
  } cases[] = {{0, false, 0, false},    {1, true, 180, false},  {2, true, 180, true},  {3, true, 180, true},
               {4, true, 180, true},    {5, true, 10800, true}, {6, true, 21600, true}, {7, true, 32400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    GuestMemoryFixture::TearDown();
    SetUp();
    SpawnTargets(static_cast<std::uint8_t>(c.mode << 4));
    EXPECT_EQ(ReadU8(Unit(2) + 136), c.mode);
    EXPECT_EQ(FlagsB(2), 0x10000000u);
    // Values that the return must undo: +90 goes back to 0 and +96 to the class's strength of 500.
    WriteU8(Unit(2) + 90, 3);
    WriteU16(Unit(2) + 96, 1);
    Destroy(2);
    EXPECT_EQ((FlagsB(2) & 0x40000000u) != 0, c.may_respawn);
    if (!c.may_respawn) continue;
    EXPECT_EQ(TickUntilBack(2, 40000), c.back_at);
    const std::uint32_t unit = Unit(2);
    EXPECT_EQ(FlagsB(2), 0x10000000u);
    EXPECT_EQ(ReadU8(unit + 137), 1);
    EXPECT_EQ(ReadU16(unit + 138), 0u);
    EXPECT_EQ(ReadU16(unit + 94), 40u);
    EXPECT_EQ(ReadU16(unit + 96), 500u);
    EXPECT_EQ(ReadU8(unit + 90), 0);
    EXPECT_EQ(ReadF32(unit + 0), 100.0f);
    EXPECT_EQ(CanUnitRespawn(2), c.may_respawn_again ? 1u : 0u);
  }
}

// The respawn limits of each mode, and a waiting unit whose count is used up
// keeps waiting with its timer running.
TEST_F(UnitLifeCycleTest, RespawnCounts) {
  // The count is the number of returns so far. The limits are 1, 2 and 3 for modes 1 to 3, and 14
  // for modes 4 and 7. The byte is compared as signed: -1 in mode 4 still allows a return, where
  // 255 would not. Modes 0 and 8 refuse.
  struct Case {
    std::uint8_t mode;
    std::int8_t count;
    std::uint32_t can;
  } cases[] = {{1, 0, 1}, {1, 1, 0}, {2, 1, 1}, {2, 2, 0}, {3, 2, 1}, {3, 3, 0}, {4, 13, 1}, {4, 14, 0},
               {7, 13, 1}, {7, 14, 0}, {0, -5, 0}, {8, 0, 0}, {4, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.count));
    WriteU32(0x2A1F70 + 4 * 5, 0x800000);
    WriteU8(0x800000 + 136, c.mode);
    WriteU8(0x800000 + 137, static_cast<std::uint8_t>(c.count));
    EXPECT_EQ(CanUnitRespawn(5), c.can);
  }
  SpawnTargets(0x40);  // mode 4
  WriteU8(Unit(2) + 137, 14);
  WriteU32(Unit(2) + 76, 0x40000000);
  // 300 is well past the 180-frame delay, yet the used-up count of 14 keeps the unit from
  // returning, and it does not give up either.
  WriteU16(Unit(2) + 138, 300);
  EXPECT_EQ(TickUnitRespawn(2), 0u);
  EXPECT_EQ(ReadU16(Unit(2) + 138), 301u);
  EXPECT_EQ(FlagsB(2), 0x40000000u);
}

TEST_F(UnitLifeCycleTest, WaitingEndsWithoutARespawnMode) {
  // Bit 0x4000000, which ActivatePhaseTwoUnits sets, ends the wait before the timer moves. Without
  // it, modes 0, 8 and 9 count on to 180 and then give up: 178 becomes 179 and waits, 179 becomes
  // 180 and loses the bit. No case reports a return.
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint32_t b;
    std::uint16_t timer;
    std::uint16_t timer_after;
    std::uint32_t b_after;
  } cases[] = {
      {"left over from phase A: cleared at the first tick", 1, 0x44000000, 5, 5, 0x04000000},
      {"mode 0 waits out the delay, then stops waiting", 0, 0x40000000, 178, 179, 0x40000000},
      {"mode 0 at the delay", 0, 0x40000000, 179, 180, 0},
      {"mode 8, the first above 7", 8, 0x40000000, 179, 180, 0},
      {"a mode above 7 from a script", 9, 0x40000000, 179, 180, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x2A1F70 + 4 * 5, 0x800000);
    WriteU8(0x800000 + 136, c.mode);
    WriteU8(0x800000 + 137, 0);
    WriteU32(0x800000 + 76, c.b);
    WriteU16(0x800000 + 138, c.timer);
    EXPECT_EQ(TickUnitRespawn(5), 0u);
    EXPECT_EQ(ReadU16(0x800000 + 138), c.timer_after);
    EXPECT_EQ(ReadU32(0x800000 + 76), c.b_after);
  }
}

// A computer aircraft comes back at least 32768 from unit 0 horizontally, at
// unit 0's height.
TEST_F(UnitLifeCycleTest, RespawnedAircraftArePushedAwayFromUnitZero) {
  // The horizontal offset from unit 0 is stretched to 32768 with its direction kept. For the
  // diagonal, (3000, 4000) has length 5000, the factor is 32768 / 5000 = 6.5536, and the unit ends
  // about 19661 and 26214 away along x and z. A zero offset has no direction to keep, so z is
  // used.
  struct Case {
    const char* name;
    float x, z;            // spawn point
    float out_x, out_z;    // position after the respawn
  } cases[] = {
      {"right above unit 0: straight ahead along z", 1000.0f, 2000.0f, 1000.0f, 2000.0f + 32768.0f},
      {"close along x", 1100.0f, 2000.0f, 1000.0f + 32768.0f, 2000.0f},
      {"close behind along z", 1000.0f, 1990.0f, 1000.0f, 2000.0f - 32768.0f},
      {"far enough stays", 1000.0f + 40000.0f, 2000.0f, 41000.0f, 2000.0f},
      {"exactly 32768 away stays", 1000.0f, 2000.0f + 32768.0f, 1000.0f, 2000.0f + 32768.0f},
      {"diagonal", 1000.0f + 3000.0f, 2000.0f + 4000.0f,
       guest::FpuAdd(1000.0f, guest::FpuMul(3000.0f, guest::FpuDiv(32768.0f, 5000.0f))),
       guest::FpuAdd(2000.0f, guest::FpuMul(4000.0f, guest::FpuDiv(32768.0f, 5000.0f)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0, .x = 1000.0f, .y = 500.0f, .z = 2000.0f});
    file.AddPlacement({.klass = 0});
    file.AddBehaviour(1.0f);
    const auto k = file.AddClass(1, {.type = 5, .hit_points = 30, .first_kind = 3, .second_kind = 3});
    // Respawn mode 1, and a height of 9000 that the return has to replace with unit 0's 500.
    file.AddPlacement({.klass = 1, .index = k, .flags3 = 0x10, .x = c.x, .y = 9000.0f, .z = c.z});
    Spawn(file);
    WriteU8(Block(2) + 24, 6);
    Destroy(2);
    ASSERT_EQ(TickUntilBack(2, 200), 180u);
    EXPECT_EQ(ReadF32(Unit(2) + 0), c.out_x);
    EXPECT_EQ(ReadF32(Unit(2) + 4), 500.0f);
    EXPECT_EQ(ReadF32(Unit(2) + 8), c.out_z);
    EXPECT_EQ(ReadU8(Block(2) + 24), 0);
  }
}

TEST_F(UnitLifeCycleTest, RespawnedGroundUnitRestartsItsProgram) {
  SpawnTargets(0x10);
  // For a ground unit the byte that has to return to 0 is at +64 of its block, where the aircraft
  // test checks +24.
  WriteU8(Block(2) + 64, 6);
  Destroy(2);
  ASSERT_EQ(TickUntilBack(2, 200), 180u);
  EXPECT_EQ(ReadU8(Block(2) + 64), 0);
  EXPECT_EQ(ReadF32(Unit(2) + 4), 200.0f);  // not moved toward unit 0
}

TEST_F(UnitLifeCycleTest, UnitEventScripts) {
  // The script at unit +140 runs in both phases, the one at +144 in phase A and the one at +148 in
  // phase B, chosen by flag 0x4; +140 comes first. The ids 7, 8 and 9 show which ran. A null
  // address is skipped.
  struct Case {
    const char* name;
    std::uint8_t event;
    bool always, phase_a, phase_b;
    std::uint32_t flags;  // mission state +32
    std::vector<std::string> messages;
    int counted;          // event count byte of event 3
  } cases[] = {
      {"all scripts in phase A", 3, true, true, true, 0, {"7", "8"}, 1},
      {"all scripts in phase B", 3, true, true, true, 0x4, {"7", "9"}, 1},
      {"no always script", 3, false, true, true, 0, {"8"}, 1},
      {"no phase script", 3, true, false, false, 0, {"7"}, 1},
      {"event 8 is not counted", 8, true, false, false, 0, {"7"}, 0},
      {"no event", 255, false, false, false, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    UnitFileBuilder file;
    file.AddPlacement({.klass = 0});
    file.AddPlacement({.klass = 0});
    const auto k = file.AddClass(2, {.type = 70});
    file.AddPlacement({.klass = 2, .index = k, .y = 1.0f, .event = c.event});
    Spawn(file);
    WriteU32(kState + 32, c.flags);
    const std::uint32_t unit = Unit(2);
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t at = kScripts + 16 * i;
      WriteBytes(at, {0x10, 0, static_cast<std::uint8_t>(7 + i), 0, 0xFF});
    }
    if (c.always) WriteU32(unit + 140, kScripts);
    if (c.phase_a) WriteU32(unit + 144, kScripts + 16);
    if (c.phase_b) WriteU32(unit + 148, kScripts + 32);
    CallRecorder calls;
    RunUnitEventScripts(unit);
    std::vector<std::string> messages;
    for (const auto& call : calls.CallsOf("QueueMessageId")) messages.push_back(std::to_string(call.args[0]));
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(ReadU8(kState + 100 + 3), c.counted);
  }
}

TEST_F(UnitLifeCycleTest, MissionEighteenLine) {
  // A threshold is passed when the previous value is at or above it and the current one below.
  // From 5000 to 1500 this passes 3000 (103) and 2000 (104) but not 5000.5, which is above the
  // start. The line is 0 with the same rule; crossing it sets 0x440 and queues no message,
  // although 3000 and 2000 may have been passed as well.
  struct Case {
    const char* name;
    float previous, current;
    std::uint32_t flags;           // mission state +32 after, from 0
    std::vector<std::uint32_t> messages;
  } cases[] = {
      {"crossing the line ends the mission, no message", 5000.0f, -10.0f, 0x440, {}},
      {"crossing one threshold", 5000.0f, 2999.0f, 0, {103}},
      {"landing exactly on a threshold does not pass it", 5000.0f, 3000.0f, 0, {}},
      {"starting exactly on a threshold passes it", 3000.0f, 2999.0f, 0, {103}},
      {"crossing two thresholds", 5000.0f, 1500.0f, 0, {103, 104}},
      {"moving away", 100.0f, 5000.0f, 0, {}},
      {"from exactly 0 to below", 0.0f, -0.5f, 0x440, {}},
      {"down to exactly 0 is no crossing", 5000.0f, 0.0f, 0, {103, 104}},
      {"already below", -5.0f, -10.0f, 0, {}},
      {"below the line, passing the last threshold", -0.5f, -2.0f, 0, {105}},
  };
  const float thresholds[6] = {20000.0f, 10000.0f, 5000.5f, 3000.0f, 2000.0f, -1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    for (std::uint32_t i = 0; i < 6; ++i) {
      WriteF32(0x2A2630 + 4 * i, thresholds[i]);
      WriteU32(0x2A2648 + 4 * i, 100 + i);
    }
    WriteF32(0x4117CC, c.previous);
    WriteF32(0x4117C8, c.current);
    CallRecorder calls;
    UpdateMission18();
    EXPECT_EQ(ReadU32(kState + 32), c.flags);
    std::vector<std::uint32_t> messages;
    for (const auto& call : calls.CallsOf("QueueRandomMessageId")) {
      messages.push_back(call.args[0]);
      EXPECT_EQ(call.args[1], 1u);
    }
    EXPECT_EQ(messages, c.messages);
    // A normal frame makes the current value the previous one and refills the current with 524288,
    // a high start for the next minimum. When the mission ends, both are left as they were.
    if (c.flags != 0) {
      EXPECT_EQ(ReadF32(0x4117CC), c.previous);
      EXPECT_EQ(ReadF32(0x4117C8), c.current);
    } else {
      EXPECT_EQ(ReadF32(0x4117CC), c.current);
      EXPECT_EQ(ReadF32(0x4117C8), 524288.0f);
    }
  }
}

TEST_F(UnitLifeCycleTest, MissionEighteenMinimum) {
  // The tracked value is the argument less this bound, and the smaller result is kept: 101 - 1.5 =
  // 99.5 stays when 200 gives 198.5.
  WriteF32(kDefinition + 28, 1.5f);
  WriteF32(0x4117C8, 3.0e7f);
  // The FPU subtraction drops the low bits of the smaller operand.
  const float fpu = guest::FpuSub(16777216.0f, 1.5f);
  ASSERT_NE(fpu, 16777216.0f - 1.5f);
  TrackMission18Minimum(16777216.0f);
  EXPECT_EQ(ReadF32(0x4117C8), fpu);
  TrackMission18Minimum(101.0f);
  EXPECT_EQ(ReadF32(0x4117C8), 99.5f);
  TrackMission18Minimum(101.0f);  // equal: kept
  EXPECT_EQ(ReadF32(0x4117C8), 99.5f);
  TrackMission18Minimum(200.0f);
  EXPECT_EQ(ReadF32(0x4117C8), 99.5f);
}

TEST_F(UnitLifeCycleTest, ScriptedWeaponLaunch) {
  // Variant 1 shifts x by the random value: 0.25 adds 300, while 0.5 already goes left and
  // subtracts 65536. The height is cut to 5000, z gains 65536 in each case, and the launch
  // direction points down at -7.
  struct Case {
    const char* name;
    std::uint32_t variant;
    float random;
    float y;
    std::uint16_t step;
    float x_after, y_after;
    bool logged;
  } cases[] = {
      {"plain launch in step 11", 0, 0.9f, 100.0f, 11, 0.1f, 100.0f, true},
      {"variant 1 to the right", 1, 0.25f, 100.0f, 11, guest::FpuAdd(0.1f, 300.0f), 100.0f, true},
      {"variant 1 to the left", 1, 0.5f, 100.0f, 11, guest::FpuSub(0.1f, 65536.0f), 100.0f, true},
      {"height capped", 0, 0.9f, 9000.0f, 11, 0.1f, 5000.0f, true},
      {"height exactly at the cap", 0, 0.9f, 5000.0f, 11, 0.1f, 5000.0f, true},
      {"outside step 11 no replay record", 2, 0.1f, 100.0f, 12, 0.1f, 100.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteF32(0x40E5B4, -7.0f);
    WriteF32(0x40E5B8, 300.0f);
    WriteF32(0x40E5BC, 65536.0f);
    WriteF32(0x40E5C0, 5000.0f);
    WriteF32(0x411998, c.random);
    WriteU16(kMain + 14, c.step);
    WriteU32(0x2A1F70, 0x800000);
    WriteF32(0x800000 + 0, 0.1f);
    WriteF32(0x800000 + 4, c.y);
    WriteF32(0x800000 + 8, 0.1f);  // + 65536 in the FPU's rule
    WriteF32(0x800000 + 12, 1.0f);
    CallRecorder calls;
    // The call gets guest addresses, so the vectors are copied while it runs, before that memory
    // can be used for something else.
    std::vector<float> start, direction;
    calls.OnCall("SpawnWeaponKindC", [&](const CallRecorder::Call& call) {
      for (std::uint32_t k = 0; k < 4; ++k) start.push_back(ReadF32(call.args[2] + 4 * k));
      for (std::uint32_t k = 0; k < 4; ++k) direction.push_back(ReadF32(call.args[3] + 4 * k));
      return 0u;
    });
    WriteU32(0x34E770, 0);  // ring 0 of the sound events writes its first record
    LaunchScriptedWeapon(255, 0, c.variant);
    ASSERT_EQ(calls.Count("SpawnWeaponKindC"), 1u);
    const auto spawn = calls.CallsOf("SpawnWeaponKindC")[0];
    EXPECT_EQ(spawn.args[0], 255u);
    EXPECT_EQ(spawn.args[1], 0u);
    EXPECT_EQ(spawn.args[4], c.variant);
    // These confirm that 0.1 is a value for which guest and host sums differ, so plain float code
    // would fail the comparison below.
    ASSERT_NE(guest::FpuAdd(0.1f, 65536.0f), 0.1f + 65536.0f);
    ASSERT_NE(guest::FpuAdd(0.1f, 300.0f), 0.1f + 300.0f);
    ASSERT_NE(guest::FpuSub(0.1f, 65536.0f), 0.1f - 65536.0f);
    EXPECT_EQ(start, (std::vector<float>{c.x_after, c.y_after, guest::FpuAdd(0.1f, 65536.0f), 1.0f}));
    EXPECT_EQ(direction, (std::vector<float>{0.0f, -7.0f, 0.0f, 0.0f}));
    // The launch sound: a kind 11 event at the start position.
    EXPECT_EQ(ReadU32(0x34E770), 1u);
    // Records start 32 bytes into the ring, with the kind at +96 and the position at +80.
    EXPECT_EQ(ReadU32(0x34E770 + 32 + 96), 11u);
    std::vector<float> heard;
    for (std::uint32_t k = 0; k < 4; ++k) heard.push_back(ReadF32(0x34E770 + 32 + 80 + 4 * k));
    EXPECT_EQ(heard, start);
    EXPECT_EQ(calls.Count("LogReplayTyped"), c.logged ? 1u : 0u);
    if (c.logged) { EXPECT_EQ(calls.CallsOf("LogReplayTyped")[0].args, (Args{3, 0, 11, spawn.args[2], 0})); }
    EXPECT_EQ(ReadU32(0x411780), c.variant == 1 ? 1u : 0u);  // one random value for variant 1 only
  }
}

}  // namespace
}  // namespace unit_life_cycle_test
}  // namespace tavo::game::test_flight_units
