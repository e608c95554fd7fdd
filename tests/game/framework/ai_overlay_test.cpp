#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_recorder.h"
#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "dma_walker.h"
#include "gs_capture_fixture.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "guest_math_tables.h"
#include "ps2_float.h"
#include "terrain_builder.h"

namespace tavo::game {
namespace ai_overlay_test {
namespace {

constexpr std::uint32_t kUnit = 0x300000, kAircraft = 0x300400, kLimits = 0x300800, kParams = 0x300900;
constexpr std::uint32_t kMission = 0x301000, kSpawns = 0x302000, kActions = 0x303000, kRows = 0x304000;

class AiHelpers : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteGuestMathTables(0x3F0000u);
    WriteU32(0x4117ACu, kUnit);
    WriteU32(0x4117B0u, kAircraft);
    WriteU32(0x4117B4u, kLimits);
    WriteU32(0x4117B8u, kParams);
    WriteU32(0x4104CCu, kMission);
    WriteU32(kMission + 4, kSpawns);
    WriteU32(kMission + 96, kActions);
    WriteU32(kMission + 100, kRows);
    WriteU32(0x4104F4u, 0x305000);
    WriteU32(0x4104F0u, 0x305100);
    terrain_.emplace();  // flat ground at height 0
  }

  std::optional<test::TerrainBuilder> terrain_;
};

// The small shared functions: plain guest reads and writes at the words the
// game keeps its pointers in.
TEST_F(AiHelpers, SharedHelpersReadAndWriteTheirGuestWords) {
  WriteWords(0x310000, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
  WriteWords(0x310040, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xBBBBBBBB});
  CopyGuestQuadword(0x310040, 0x310000);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(0x310040 + 4 * i), 0x11111111u * (i + 1)) << i;
  EXPECT_EQ(ReadU32(0x310050), 0xBBBBBBBBu);  // exactly four words

  WriteF32(0x310060, -0.375f);
  EXPECT_EQ(ReadGuestFloat(0x310060), -0.375f);

  struct Case {
    std::uint8_t before;
    std::int32_t delta;
    std::uint8_t after;
  };
  for (const Case& c : {Case{5, 3, 8}, Case{250, 10, 4}, Case{2, -3, 255}, Case{7, 256, 7}}) {
    SCOPED_TRACE(c.delta);
    WriteU8(0x310070, c.before);
    WriteU8(0x310071, 0x5A);
    AddGuestByte(0x310070, c.delta);
    EXPECT_EQ(ReadU8(0x310070), c.after);
    EXPECT_EQ(ReadU8(0x310071), 0x5A);
  }

  WriteU32(0x4104A4u, 0x312000);
  WriteU8(0x312000 + 37, 2);
  WriteU8(0x312000 + 39, 17);
  EXPECT_EQ(GetMissionContextByte(37), 2u);
  EXPECT_EQ(GetMissionContextByte(39), 17u);
  WriteU32(0x4104C4u, 0x320000);
  WriteU8(0x320000 + 5715, 3);
  EXPECT_EQ(GetFlightMode(), 3u);
  EXPECT_EQ(GetAiAircraftUnit(), kUnit);
  EXPECT_EQ(GetAiAircraftBlock(), kAircraft);
}

TEST_F(AiHelpers, YawTurnsByTheRateWithTheFpuAddAndTheNegativeFactorBelowZero) {
  WriteF32(kParams + 44, 0.875f);
  WriteF32(0x310000, 2.0f);
  WriteF32(0x40E1B8, 4.0f);
  struct Case {
    float yaw, error, expected;
  };
  // 2^24 + 1.75: the FPU aligns 1.75 down to 1.0 first (24 exponents
  // apart), so the sum rounds to 2^24; plain float would give 2^24 + 2.
  for (const Case& c : {Case{1.0f, 1.0f, 2.75f}, Case{1.0f, -0.5f, -2.5f}, Case{1.0f, 0.0f, 1.0f},
                        Case{16777216.0f, 3.0f, 16777216.0f}}) {
    SCOPED_TRACE(c.error);
    WriteF32(kUnit + 20, c.yaw);
    AiAircraftTurnYaw(c.error, 0x310000);
    EXPECT_EQ(ReadF32(kUnit + 20), c.expected);
  }
}

TEST_F(AiHelpers, PitchAimsWithinItsLimitsAndBankTurnsBySide) {
  const std::uint32_t d = 0x310000, upper = 0x310010, lower = 0x310014;
  WriteF32(upper, 0.4f);
  WriteF32(lower, -0.2f);
  WriteF32(kUnit + 16, 0.1f);
  WriteF32(kUnit + 24, 0.3f);
  struct Case {
    float dy, length, target;
  };
  for (const Case& c : {Case{-0.5f, 1.0f, 0.4f}, Case{0.5f, 1.0f, -0.2f},
                        Case{-0.25f, 2.0f, sce::GuestArcSine(0.125f)}}) {
    SCOPED_TRACE(c.dy);
    WriteF32(d + 4, c.dy);
    AiAircraftAimPitch(d, c.length, upper, lower);
    EXPECT_EQ(ReadF32(kAircraft + 120), -0.3f);
    EXPECT_EQ(ReadF32(kAircraft + 112), guest::FpuSub(c.target, 0.1f));
  }
  // The difference is an FPU one: -2^24 - 1.75 aligns 1.75 down to 1.0 and
  // rounds to -2^24 (plain: -2^24 - 2).
  WriteF32(upper, -16777216.0f);
  WriteF32(kUnit + 16, 1.75f);
  AiAircraftAimPitch(d, 1.0f, upper, lower);
  EXPECT_EQ(ReadF32(kAircraft + 112), -16777216.0f);
  // A limit is taken only when the aim lies strictly beyond it: an aim of
  // +0 against an upper limit of -0 (or -0 against a lower limit of +0) is
  // not beyond, so the aim keeps its own sign through x - 0.
  struct Zero {
    float dy, upper, lower;
    std::uint32_t bits;
  };
  for (const Zero& z : {Zero{-0.0f, -0.0f, -0.2f, 0x00000000u}, Zero{0.0f, 0.4f, 0.0f, 0x80000000u}}) {
    SCOPED_TRACE(z.bits);
    WriteF32(d + 4, z.dy);
    WriteF32(upper, z.upper);
    WriteF32(lower, z.lower);
    WriteF32(kUnit + 16, 0.0f);
    AiAircraftAimPitch(d, 1.0f, upper, lower);
    EXPECT_EQ(ReadU32(kAircraft + 112), z.bits);
  }

  const std::uint32_t record = 0x311000, roll = 0x311100, divisor = 0x311104, scale = 0x311108;
  WriteF32(record + 24, 2.0f);
  WriteF32(record + 28, 4.0f);
  WriteF32(roll, 1.0f);
  WriteF32(divisor, 2.0f);
  WriteF32(scale, 0.5f);
  struct Bank {
    std::int32_t side;
    float pitch, yaw_after, pitch_after;
  };
  // g = 1 / 2, l = 2 x 0.5 x 0.5 = 0.5; the pitch moves by record +24 or +28
  // times the scale by its sign.
  for (const Bank& b : {Bank{1, -1.0f, 0.5f, 0.0f}, Bank{0, 1.0f, -0.5f, 3.0f}, Bank{1, 0.0f, 0.5f, 0.0f}}) {
    SCOPED_TRACE(b.side);
    WriteF32(kUnit + 24, 1.0f);
    WriteF32(kUnit + 20, 0.0f);
    WriteF32(kUnit + 16, b.pitch);
    AiAircraftBankTurn(record, roll, divisor, scale, b.side);
    EXPECT_EQ(ReadF32(kAircraft + 120), 0.0f);
    EXPECT_EQ(ReadF32(kUnit + 20), b.yaw_after);
    EXPECT_EQ(ReadF32(kUnit + 16), b.pitch_after);
  }
  // The sums are FPU sums: 1.75 added to 2^24 is first aligned down to 1.0,
  // so 2^24 + 1.75 gives 2^24 (plain: 2^24 + 2) and 2^24 - 1.75 gives
  // 2^24 - 1 (plain: 2^24 - 2).
  WriteF32(record + 24, 1.75f);
  WriteF32(record + 28, 1.75f);
  WriteF32(divisor, 1.0f);
  WriteF32(scale, 1.0f);
  for (const Bank& b : {Bank{1, 16777216.0f, 16777216.0f, 16777216.0f},
                        Bank{0, -16777216.0f, 16777215.0f, -16777215.0f}}) {
    SCOPED_TRACE(b.side);
    WriteF32(kUnit + 24, 1.0f);
    WriteF32(kUnit + 20, 16777216.0f);
    WriteF32(kUnit + 16, b.pitch);
    AiAircraftBankTurn(record, roll, divisor, scale, b.side);
    EXPECT_EQ(ReadF32(kUnit + 20), b.yaw_after);
    EXPECT_EQ(ReadF32(kUnit + 16), b.pitch_after);
  }
}

TEST_F(AiHelpers, ActionsStepJumpDeactivateOrFallBackToTheSpawnPoint) {
  WriteU8(kUnit + 85, 2);
  const std::uint32_t spawn = kSpawns + 24 * 2;
  WriteU8(spawn + 22, 1);  // action row 1
  const std::uint32_t row = kRows + 64;
  for (std::uint32_t i = 0; i < 32; ++i) WriteU16(row + 2 * i, static_cast<std::uint16_t>(10 + i));
  WriteU16(row + 2 * 31, 0xFFE3);
  const std::uint32_t action = kActions + 24 * 13;  // entry 3 holds action 13
  WriteWords(action, {0x44332211u, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});

  WriteU8(kAircraft + 24, 31);
  WriteU8(kAircraft + 25, 0xFF);
  WriteU8(kAircraft + 26, 0x77);
  WriteU32(kAircraft + 32, 0x12345678);
  WriteU8(kAircraft + 31, 0x66);        // after the three bytes: kept
  WriteU32(kAircraft + 56, 0x5555);     // after the five words: kept
  WriteU32(action + 24, 0xBB);          // the next action record's first word
  AiAircraftNextAction();
  EXPECT_EQ(ReadU8(kAircraft + 31), 0x66u);
  EXPECT_EQ(ReadU32(kAircraft + 56), 0x5555u);
  EXPECT_EQ(ReadU8(kAircraft + 24), 4u);
  EXPECT_EQ(ReadU8(kAircraft + 25), 0x7Fu);
  EXPECT_EQ(ReadU8(kAircraft + 26), 0u);
  EXPECT_EQ(ReadU32(kAircraft + 32), 0u);
  EXPECT_EQ(ReadU8(kAircraft + 28), 0x22u);
  EXPECT_EQ(ReadU8(kAircraft + 29), 0x33u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadU32(kAircraft + 36 + 4 * i), 0xA1u + i) << i;
  EXPECT_EQ(ReadU8(kAircraft + 27), 0x11u);
  EXPECT_EQ(ReadU8(kAircraft + 30), 0x44u);
  EXPECT_EQ(ReadU32(kAircraft + 36), 0xA1u);
  EXPECT_EQ(ReadU32(kAircraft + 52), 0xA5u);

  // No action: the spawn position as integers (saturating).
  WriteU8(spawn + 22, 255);
  WriteF32(spawn + 4, 1e20f);
  WriteF32(spawn + 8, -7.9f);
  WriteF32(spawn + 12, -1e20f);
  WriteU32(kAircraft + 36, 0xA1A2A3A4u);  // every byte of the word cleared
  AiAircraftNextAction();
  EXPECT_EQ(ReadU8(kAircraft + 27), 255u);
  for (std::uint32_t i = 28; i <= 30; ++i) EXPECT_EQ(ReadU8(kAircraft + i), 0u) << i;
  EXPECT_EQ(ReadU8(kAircraft + 31), 0x66u);
  EXPECT_EQ(ReadU32(kAircraft + 36), 0u);
  EXPECT_EQ(ReadU32(kAircraft + 52), 0x8000u);
  EXPECT_EQ(ReadU32(kAircraft + 40), 0x7FFFFFFFu);
  EXPECT_EQ(ReadU32(kAircraft + 44), static_cast<std::uint32_t>(-7));
  EXPECT_EQ(ReadU32(kAircraft + 48), 0x80000000u);

  // 0xFFDF deactivates the unit, so does 0xFFDE (after the unit's event
  // scripts, which count the event of its spawn record, byte +23: event 3 in
  // the mission state's phase-A counters at +108); the step stays.
  WriteU8(spawn + 23, 3);
  for (const std::uint32_t script : {140u, 144u, 148u}) WriteU32(kUnit + script, 0);
  for (const std::uint16_t code : {std::uint16_t{0xFFDF}, std::uint16_t{0xFFDE}}) {
    SCOPED_TRACE(code);
    const std::uint32_t counted = ReadU8(0x305000u + 108 + 3);
    WriteU8(spawn + 22, 1);
    WriteU8(kAircraft + 24, 0);
    WriteU8(kAircraft + 27, 0x5A);
    WriteU16(row, code);
    WriteU32(0x2A1F70u + 4 * 2, kUnit);
    WriteU32(kUnit + 76, 0x11F0000Fu);  // the active bits, and others that stay
    WriteU16(kUnit + 94, 0x0909);  // both bytes set: a store one byte off leaves one
    AiAircraftNextAction();
    EXPECT_EQ(ReadU32(kUnit + 76), 0x00F0000Fu);
    EXPECT_EQ(ReadU16(kUnit + 94), 0u);
    EXPECT_EQ(ReadU8(kAircraft + 24), 0u);
    EXPECT_EQ(ReadU8(kAircraft + 27), 0x5Au);
    EXPECT_EQ(ReadU8(0x305000u + 108 + 3), counted + (code == 0xFFDE ? 1u : 0u));
  }
}

// A jump (0xFFE0..0xFFFE) stores its target step and takes that entry as it
// is: 0xFFFF there is no action (the step stays at the target), any other
// value is an action index, also a value that would be a code at the step
// itself; 0xFFFF at the step, or a step of 32, is no action.
TEST_F(AiHelpers, AJumpTakesItsTargetEntryUndecoded) {
  WriteU8(kUnit + 85, 2);
  WriteU8(kSpawns + 24 * 2 + 22, 1);
  const std::uint32_t row = kRows + 64;
  WriteU32(0x2A1F70u + 4 * 2, kUnit);
  struct Case {
    const char* name;
    std::uint8_t step;
    std::uint16_t at_step, at_target;  // the entry at the step, and entry 3
    std::uint8_t action_byte;          // A+27 afterwards
    std::uint8_t step_after;
  } cases[] = {
      {"jump to an empty entry", 31, 0xFFE3, 0xFFFF, 255, 3},
      {"jump to a deactivation code", 31, 0xFFE3, 0xFFDF, 0x5A, 4},
      {"jump to a jump code", 30, 0xFFE3, 0xFFE7, 0x6B, 4},
      {"an action index", 4, 7, 0, 0x4D, 5},
      {"the lowest jump code, to entry 0", 5, 0xFFE0, 0, 0x3C, 1},
      {"the highest jump code, to entry 30", 2, 0xFFFE, 0, 0x4D, 31},
      {"empty entry", 5, 0xFFFF, 0, 255, 5},
      {"step past the row", 32, 0, 0, 255, 32},
  };
  WriteU8(kActions + 24 * 0xFFDFu, 0x5A);
  WriteU8(kActions + 24 * 0xFFE7u, 0x6B);
  WriteU8(kActions + 24 * 0, 0x3C);
  WriteU8(kActions + 24 * 7, 0x4D);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t i = 0; i < 32; ++i) WriteU16(row + 2 * i, 0);
    WriteU16(row + 2 * 30, 7);  // entry 30: action 7
    if (c.step < 32) WriteU16(row + 2 * c.step, c.at_step);
    WriteU16(row + 2 * 3, c.at_target);
    WriteU8(kAircraft + 24, c.step);
    WriteU8(kAircraft + 27, 0);
    WriteU32(kUnit + 76, 0x01000000u);
    AiAircraftNextAction();
    EXPECT_EQ(ReadU8(kAircraft + 27), c.action_byte);
    EXPECT_EQ(ReadU8(kAircraft + 24), c.step_after);
    EXPECT_EQ(ReadU32(kUnit + 76), 0x01000000u);  // nothing deactivated
  }
}

TEST_F(AiHelpers, StateFlagsFromThePredictedPosition) {
  // Position (0, 100, 0) moving (1000, 1, 0) per frame: P = (300000, 400, 0).
  WriteF32(kUnit + 0, 0.0f);
  WriteF32(kUnit + 4, 100.0f);
  WriteF32(kUnit + 32, 1000.0f);
  WriteF32(kUnit + 36, 1.0f);
  WriteF32(kLimits + 20, 1000.0f);  // upper bound of the height
  WriteF32(kLimits + 24, 500.0f);   // lower bound
  WriteU8(kLimits + 34, 255);
  WriteU8(kLimits + 35, 255);
  WriteU32(kAircraft + 204, 255);
  WriteF32(kAircraft + 192, 1e9f);
  struct Case {
    std::uint8_t mode;
    std::uint32_t flags;
  };
  // Under the flat ground (too high), below the lower bound (too low), out
  // of the area unless the action is 1.
  for (const Case& c : {Case{0, 0x1u | 0x2u | 0x4u}, Case{1, 0x1u | 0x2u}}) {
    SCOPED_TRACE(int(c.mode));
    WriteU32(kAircraft + 16, 0);
    WriteU8(kAircraft + 27, c.mode);
    AiAircraftUpdateStateFlags();
    EXPECT_EQ(ReadU32(kAircraft + 16), c.flags);
  }
  // The counter runs while the unit's flag is set and expires when the
  // table's limit is below scale x count.
  WriteU8(kAircraft + 27, 1);
  WriteU32(kUnit + 76, 0x10000);
  WriteU8(kLimits + 34, 2);
  WriteU32(kMission + 88, 0x306000);
  WriteF32(0x306000 + 24, 3.0f);
  WriteF32(0x40E024, 1.0f);
  WriteU32(kAircraft + 20, 0);
  std::vector<std::uint32_t> counters;
  for (int i = 0; i < 4; ++i) {
    WriteU32(kAircraft + 16, 0);
    AiAircraftUpdateStateFlags();
    counters.push_back(ReadU32(kAircraft + 20));
    EXPECT_EQ((ReadU32(kAircraft + 16) & 0x10u) != 0, i == 3);
  }
  EXPECT_EQ(counters, (std::vector<std::uint32_t>{1, 2, 3, 0}));
}

// The flag checks after the height: each case sets what it names on a unit
// that sets no flag (P = (0, -100, 0) between the height bounds, under the
// flat ground, inside a huge box, no counter, no hit check).
TEST_F(AiHelpers, StateFlagsForMissionAreaBoxAndHits) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    std::vector<std::pair<std::uint32_t, float>> floats;
    std::uint32_t flags;
  };
  const std::uint32_t state = 0x305000, definition = 0x305100, other = 0x313000;
  const Case cases[] = {
      {"nothing", {}, {}, {}, 0},
      {"mission flag, side 1", {{kUnit + 76, 0x04000000}, {kUnit + 72, 1}}, {{state + 32, 4}, {definition + 16, 4}}, {},
       0x40},
      {"side 1 wants definition bit 4", {{kUnit + 76, 0x04000000}, {kUnit + 72, 1}},
       {{state + 32, 4}, {definition + 16, 8}}, {}, 0},
      {"mission flag, side 0", {{kUnit + 76, 0x04000000}, {kUnit + 72, 0x100}},
       {{state + 32, 4}, {definition + 16, 8}}, {}, 0x40},
      {"side 2", {{kUnit + 76, 0x04000000}, {kUnit + 72, 2}}, {{state + 32, 4}, {definition + 16, 0x0C}}, {}, 0},
      {"side 1 from the low bits", {{kUnit + 76, 0x04000000}, {kUnit + 72, 0x0D}},
       {{state + 32, 4}, {definition + 16, 4}}, {}, 0x40},
      {"no unit flag", {{kUnit + 72, 1}}, {{state + 32, 4}, {definition + 16, 0x0C}}, {}, 0},
      {"other unit bits are no mission flag", {{kUnit + 76, 0xFBFFFFFF}, {kUnit + 72, 1}},
       {{state + 32, 4}, {definition + 16, 0x0C}}, {}, 0},
      {"side 1, other definition bits", {{kUnit + 76, 0x04000000}, {kUnit + 72, 1}},
       {{state + 32, 4}, {definition + 16, 0xFB}}, {}, 0},
      {"side 0, other definition bits", {{kUnit + 76, 0x04000000}, {kUnit + 72, 0}},
       {{state + 32, 4}, {definition + 16, 0xF7}}, {}, 0},
      {"no state bit", {{kUnit + 76, 0x04000000}, {kUnit + 72, 1}}, {{state + 32, 3}, {definition + 16, 0x0C}}, {},
       0},
      {"type 18 in a flagged state", {{state + 32, 0x80000}}, {{kUnit + 105, 18}}, {}, 0x40},
      {"type 17", {{state + 32, 0x80000}}, {{kUnit + 105, 17}}, {}, 0},
      {"type 18, no state flag", {{state + 32, 0x40000}}, {{kUnit + 105, 18}}, {}, 0},
      {"type 18, other state bits", {{state + 32, 0xFFF7FFFF}}, {{kUnit + 105, 18}}, {}, 0},
      // The fixture's ground is flat at 0: below it the height's own upper
      // bound decides; on it or on the bound is not above.
      {"above the height bound, under the ground", {}, {}, {{kLimits + 20, -200.0f}}, 0x1},
      {"on the height bound", {}, {}, {{kLimits + 20, -100.0f}}, 0},
      {"on the ground", {}, {}, {{kUnit + 4, 0.0f}}, 0},
      {"x just inside the area", {}, {}, {{kUnit + 0, 262144.0f}}, 0},
      {"x on the area's lower edge", {}, {}, {{kUnit + 0, -262144.0f}}, 0},
      {"z on the area's lower edge", {}, {}, {{kUnit + 8, -262144.0f}}, 0},
      {"x outside the area", {}, {}, {{kUnit + 0, 262176.0f}}, 0x4},
      {"z outside the area", {}, {}, {{kUnit + 8, -262176.0f}}, 0x4},
      {"x beyond the box", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 176, 401.0f}}, 0x8},
      {"x inside the box", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 176, -400.0f}}, 0},
      {"x on the box's lower edge", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 176, 400.0f}}, 0},
      {"z beyond the box", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 184, -401.0f}}, 0x8},
      {"z 512 beyond the box", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 184, -512.0f}}, 0x8},
      // The unit's own z counts: 300 - (-200) = 500 is beyond, -300 - (-200)
      // = -100 is inside.
      {"the unit's z beyond the box", {}, {}, {{kAircraft + 192, 400.0f}, {kUnit + 8, 300.0f}, {kAircraft + 184, -200.0f}},
       0x8},
      {"the unit's z inside the box", {}, {}, {{kAircraft + 192, 400.0f}, {kUnit + 8, -300.0f}, {kAircraft + 184, -200.0f}},
       0},
      {"y does not count for the box", {}, {}, {{kAircraft + 192, 400.0f}, {kAircraft + 180, 5000.0f}}, 0},
      // Unit 3's position becomes the reference: 500 away on x.
      {"the reference unit's position", {{kAircraft + 204, 3}}, {}, {{kAircraft + 192, 400.0f}, {other, 500.0f}},
       0x8},
      {"action 1 checks neither area nor box", {}, {{kAircraft + 27, 1}},
       {{kUnit + 0, 300000.0f}, {kAircraft + 192, 400.0f}}, 0},
      {"counter expired by the aircraft", {}, {{kAircraft + 60, 1}}, {}, 0x10},
      {"hit flag of the unit", {{kUnit + 80, 0x01000000}}, {{kLimits + 35, 0}}, {}, 0x20},
      {"hit flag 0x10000", {{kUnit + 80, 0x10000}}, {{kLimits + 35, 0}}, {}, 0x20},
      {"hit flag 0x10000000", {{kUnit + 80, 0x10000000}}, {{kLimits + 35, 0}}, {}, 0x20},
      {"other unit bits are no hit", {{kUnit + 80, 0xECFEFFFF}}, {{kLimits + 35, 0}}, {}, 0},
      {"hit by the aircraft", {}, {{kAircraft + 60, 2}, {kLimits + 35, 0}}, {}, 0x20},
      {"aircraft bit 0x1 is no hit", {}, {{kAircraft + 60, 1}, {kLimits + 35, 0}}, {}, 0x10},
      {"no hit check", {{kUnit + 80, 0x13010000}}, {{kAircraft + 60, 2}}, {}, 0},
      // P.y = 2^24 + 300 x (1.75 / 300) under the VU sum is 2^24 + 2, not
      // below the lower bound 2^24 + 2 (the FPU sum, 2^24, would be);
      // above the flat ground it is too high.
      {"the prediction is a VU sum", {}, {},
       {{kUnit + 4, 16777216.0f}, {kUnit + 36, 1.75f / 300.0f}, {kLimits + 20, 3e7f}, {kLimits + 24, 16777218.0f}},
       0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kUnit, 0, 0x100);
    guest::GuestMemory::Instance().Fill(kAircraft, 0, 0x100);
    guest::GuestMemory::Instance().Fill(state, 0, 0x40);
    guest::GuestMemory::Instance().Fill(definition, 0, 0x40);
    WriteF32(kUnit + 4, -100.0f);
    WriteF32(kLimits + 20, 1000.0f);
    WriteF32(kLimits + 24, -1000.0f);
    WriteU8(kLimits + 34, 255);
    WriteU8(kLimits + 35, 255);
    WriteU32(kAircraft + 204, 255);
    WriteF32(kAircraft + 192, 1e9f);
    WriteU32(0x2A1F70u + 4 * 3, other);
    WriteWords(other, {0, 0, 0, 0});
    for (const auto& [at, v] : c.words) WriteU32(at, v);
    for (const auto& [at, v] : c.bytes) WriteU8(at, v);
    for (const auto& [at, v] : c.floats) WriteF32(at, v);
    AiAircraftUpdateStateFlags();
    EXPECT_EQ(ReadU32(kAircraft + 16), c.flags);
  }
  // The reference position is copied whole.
  EXPECT_EQ(ReadF32(kAircraft + 176), 0.0f);
  WriteWords(other, {0x11, 0x22, 0x33, 0x44});
  WriteU32(kAircraft + 204, 3);
  AiAircraftUpdateStateFlags();
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(kAircraft + 176 + 4 * i), 0x11u * (i + 1)) << i;
}

// The ground the height check compares with is the terrain's under the
// predicted position P = position + 300 x velocity, not under the unit:
// ground byte 2 (y = -160) around P, 0 under the unit.
TEST_F(AiHelpers, TooHighComparesWithTheGroundUnderThePrediction) {
  for (std::int32_t sx = 260; sx <= 263; ++sx) {
    for (std::int32_t sz = 256; sz <= 258; ++sz) terrain_->SetSample(0, sx, sz, 2);
  }
  WriteF32(kUnit + 32, 20.0f);  // P.x = 6000: cell 130
  WriteF32(kLimits + 20, 1000.0f);
  WriteF32(kLimits + 24, -1000.0f);
  WriteU8(kLimits + 34, 255);
  WriteU8(kLimits + 35, 255);
  WriteU32(kAircraft + 204, 255);
  WriteF32(kAircraft + 192, 1e9f);
  struct Case {
    float y;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{-100.0f, 0x1u}, Case{-160.0f, 0u}, Case{-200.0f, 0u}}) {
    WriteF32(kUnit + 4, c.y);
    WriteU32(kAircraft + 16, 0);
    AiAircraftUpdateStateFlags();
    EXPECT_EQ(ReadU32(kAircraft + 16), c.flags) << c.y;
  }
}

// The counter runs only while the aircraft's bit 0x1 at +60 is clear, the
// unit's 0x10000 is set and the limits name a table entry; otherwise it goes
// back to 0. Entry 2 holds 3.0 and the scale is 1.0, so a count of 2 is no
// expiry; bit 0x1 at +60 expires on its own.
TEST_F(AiHelpers, TheCounterRunsOnlyWhileEveryConditionHolds) {
  struct Case {
    const char* name;
    std::uint8_t aircraft_60, entry;
    std::uint32_t unit_76, counter_before, counter_after, flags;
  };
  // A count with a high byte set expires at once: the whole word goes to 0.
  const Case cases[] = {
      {"every condition", 0, 2, 0x10000, 1, 2, 0},
      {"aircraft bit 0x1", 1, 2, 0x10000, 1, 0, 0x10},
      {"aircraft bit 0x2 only", 2, 2, 0x10000, 1, 2, 0},
      {"no unit bit 0x10000", 0, 2, 0xFFFEFFFF, 1, 0, 0},
      {"no entry", 0, 255, 0x10000, 1, 0, 0},
      {"aircraft bit 0x1, nothing else", 1, 255, 0, 1, 0, 0x10},
      {"a large count expires", 0, 2, 0x10000, 0x01000001, 0, 0x10},
      {"a large count goes back to 0", 0, 255, 0x10000, 0x01000001, 0, 0},
  };
  WriteU32(kMission + 88, 0x306000);
  WriteF32(0x306000 + 24, 3.0f);
  WriteF32(0x40E024, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kUnit, 0, 0x100);
    guest::GuestMemory::Instance().Fill(kAircraft, 0, 0x100);
    WriteF32(kUnit + 4, -100.0f);
    WriteF32(kLimits + 20, 1000.0f);
    WriteF32(kLimits + 24, -1000.0f);
    WriteU8(kLimits + 35, 255);
    WriteU32(kAircraft + 204, 255);
    WriteF32(kAircraft + 192, 1e9f);
    WriteU8(kLimits + 34, c.entry);
    WriteU32(kUnit + 76, c.unit_76);
    WriteU8(kAircraft + 60, c.aircraft_60);
    WriteU32(kAircraft + 20, c.counter_before);
    AiAircraftUpdateStateFlags();
    EXPECT_EQ(ReadU32(kAircraft + 20), c.counter_after);
    EXPECT_EQ(ReadU32(kAircraft + 16), c.flags);
  }
}

// --- Flight overlay --------------------------------------------------------------------------------------

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kOverlay = 0x320000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kList = kContext + 96;

class FlightOverlay : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetPacketPointer(kPackets);
    WriteU32(0x410B40u, kOverlay);
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
  }
  // A texture record whose header gives the size (no pixels to send).
  static void MakeRecord(std::uint32_t record, std::uint16_t w, std::uint16_t h) {
    const std::uint32_t header = record + 0x100;
    WriteU32(record + 4, header);
    WriteU16(header + 12, w);
    WriteU16(header + 14, h);
  }
  static std::vector<std::pair<std::uint32_t, std::uint64_t>> Drawn() {
    DrawFlightOverlay(kTable, 0);
    KickPacketList(1, kList, 1);
    return SentRegisterWrites();
  }
};

TEST_F(FlightOverlay, CurveWeightsAndEvaluation) {
  CubicBezierWeights(0.25f, 0x330000);
  EXPECT_EQ(ReadF32(0x330000), 0.421875f);
  EXPECT_EQ(ReadF32(0x330004), 0.421875f);
  EXPECT_EQ(ReadF32(0x330008), 0.140625f);
  EXPECT_EQ(ReadF32(0x33000C), 0.015625f);
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(0x331000 + 16 * i, static_cast<float>(i + 1));
  WriteU32(0x332010, 0xEEEEEEEEu);
  EvalCubicBezier(0x332000, 0x331000, 0x331010, 0x331020, 0x331030, 0x330000);
  EXPECT_EQ(ReadF32(0x332000), 0.421875f + 2 * 0.421875f + 3 * 0.140625f + 4 * 0.015625f);
  EXPECT_EQ(ReadU32(0x332010), 0xEEEEEEEEu);  // four components, nothing after them
}

// 1 - t is an FPU subtraction: with t = 0.1 the aligned operand loses its low
// bits and s is 0x3F666667 (plain and VU give 0x3F666666); the products are plain.
TEST_F(FlightOverlay, CurveWeightsTakeOneMinusTFromTheFpu) {
  CubicBezierWeights(guest::FloatFromBits(0x3DCCCCCD), 0x330000);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x330000)), 0x3F3A9FC0u);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x330004)), 0x3E78D4FFu);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x330008)), 0x3CDD2F1Bu);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x33000C)), 0x3A83126Fu);
}

// p0 w0 + p1 w1 + p2 w2 + p3 w3 as VuMul and three VuMadd: each component
// holds inputs on which the families part. x and w: products of unaligned
// exponents (the FPU add's alignment gives one unit less); y: a product
// beyond the largest float (the VU saturates, plain gives infinity); z: a
// denormal point (flushed to 0 by the VU, kept by plain arithmetic).
TEST_F(FlightOverlay, TheCurveIsEvaluatedUnderTheVuRules) {
  const float p[4][4] = {{1.0f, 3.4e38f, 1e-39f, 2.0f},
                         {1.2345678f, 1.0f, 0.0f, 0.3f},
                         {3.3333333f, 1.0f, 0.0f, -7.0f},
                         {0.0001234567f, 3.0e38f, 0.0f, 0.1f}};
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t c = 0; c < 4; ++c) WriteF32(0x331000 + 16 * i + 4 * c, p[i][c]);
  const float w[4] = {0.75f, 0.0123456f, 0.000987654f, 1.5f};
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(0x330000 + 4 * i, w[i]);
  EvalCubicBezier(0x332000, 0x331000, 0x331010, 0x331020, 0x331030, 0x330000);
  // FPU family: 0x3F44CAC2, 0x7F7FFFFF, 0, 0x3FD2CA04; plain: 0x3F44CAC3, 0x7F800000, 0x00082AB2, 0x3FD2CA05.
  EXPECT_EQ(guest::FloatBits(ReadF32(0x332000)), 0x3F44CAC3u);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x332004)), 0x7F7FFFFFu);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x332008)), 0u);
  EXPECT_EQ(guest::FloatBits(ReadF32(0x33200C)), 0x3FD2CA05u);
}

// A reset: mode +89 and boxes +88 to 0, the reset byte +82, label +80 and
// caption +81 to 255, the time +76 and the mode bits +90 to 0; nothing else.
TEST_F(FlightOverlay, AResetAndTheSettersWriteOnlyTheirFields) {
  guest::GuestMemory::Instance().Fill(kOverlay - 96, 0xEE, 3 * 96);
  ResetFlightOverlay();
  std::vector<std::uint8_t> expected(3 * 96, 0xEE);
  const auto put = [&](std::uint32_t offset, std::uint32_t bytes, std::uint8_t value) {
    for (std::uint32_t i = 0; i < bytes; ++i) expected[96 + offset + i] = value;
  };
  put(89, 1, 0);
  put(88, 1, 0);
  put(80, 3, 255);
  put(76, 4, 0);
  put(90, 2, 0);
  EXPECT_EQ(ReadBytes(kOverlay - 96, 3 * 96), expected);
  // The setters write only their own fields: the blink image +80; with
  // captions present (+84), the caption +81 and its place, X +92 and Y +94
  // (-231, 183; -113, 164 for a variant); the box count +88.
  SetOverlayBlinkImage(kOverlay, 1);
  put(80, 1, 1);
  EXPECT_EQ(ReadBytes(kOverlay - 96, 3 * 96), expected);
  WriteU8(kOverlay + 84, 2);
  put(84, 1, 2);
  SetOverlayCaption(kOverlay, 1, 0);
  put(81, 1, 1);
  put(92, 1, 0x19);  // -231
  put(93, 1, 0xFF);
  put(94, 1, 183);
  put(95, 1, 0);
  EXPECT_EQ(ReadBytes(kOverlay - 96, 3 * 96), expected);
  SetOverlayCaption(kOverlay, 0, 2);
  put(81, 1, 0);
  put(92, 1, 0x8F);  // -113
  put(94, 1, 164);
  EXPECT_EQ(ReadBytes(kOverlay - 96, 3 * 96), expected);
  SetOverlayModeEnable(kOverlay, 7);
  put(88, 1, 7);
  EXPECT_EQ(ReadBytes(kOverlay - 96, 3 * 96), expected);
}

TEST_F(FlightOverlay, LabelCaptionAndModeBoxes) {
  const std::uint32_t labels = 0x340000, captions = 0x341000, indicator = 0x342000;
  // Records 40 bytes apart, told apart by their widths.
  for (std::uint32_t i = 0; i < 3; ++i) MakeRecord(labels + 40 * i, static_cast<std::uint16_t>(32 + 16 * i), 16);
  MakeRecord(captions, 64, 8);
  MakeRecord(indicator, 160, 8);
  WriteU32(kOverlay + 64, labels);
  WriteU32(kOverlay + 68, captions);
  WriteU32(kOverlay + 72, indicator);
  WriteU8(kOverlay + 83, 3);
  WriteU8(kOverlay + 85, 1);
  ResetOverlay(kOverlay);
  SetOverlayCaption(kOverlay, 0, 0);  // set B empty: nothing changes
  EXPECT_EQ(ReadU8(kOverlay + 81), 255u);
  WriteU8(kOverlay + 84, 1);
  SetOverlayCaption(kOverlay, 0, 1);
  EXPECT_EQ(ReadU8(kOverlay + 81), 0u);
  EXPECT_EQ(ReadU16(kOverlay + 92), static_cast<std::uint16_t>(-113));
  EXPECT_EQ(ReadU16(kOverlay + 94), 164u);
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(kOverlay + 16 * i, 1.0f);  // the curve is 1 everywhere

  struct Case {
    std::uint8_t label;
    std::uint32_t quads;  // textured sprites drawn
    std::uint32_t label_width;  // 0: no label
    std::uint32_t label_set = 0x340000;
    std::uint8_t label_count = 3;
  };
  SetOverlayModeEnable(kOverlay, 7);
  WriteU16(kOverlay + 90, 63);
  WriteU8(kOverlay + 89, 2);
  MakeRecord(labels + 40 * 254, 80, 16);
  // No label set: only the caption. A set of 255 labels: 254 is the last one
  // (255 stands for none).
  for (const Case& c : {Case{255, 1, 0}, Case{3, 1, 0}, Case{2, 2, 64}, Case{1, 2 + 3 + 7, 48}, Case{2, 1, 0, 0},
                        Case{254, 2, 80, labels, 255}}) {
    SCOPED_TRACE(testing::Message() << int(c.label) << " of " << int(c.label_count) << " at " << c.label_set);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteU8(kOverlay + 80, c.label);
    WriteU32(kOverlay + 64, c.label_set);
    WriteU8(kOverlay + 83, c.label_count);
    const auto w = Drawn();
    std::vector<std::uint64_t> uvs, colours;
    std::uint32_t quads = 0, boxes = 0;
    for (const auto& [reg, value] : w) {
      if (reg == 0x00 && value == 0x156) ++quads;
      if (reg == 0x00 && value == 0x146) ++boxes;
      if (reg == 0x03) uvs.push_back(value);
      if (reg == 0x01) colours.push_back(value);
    }
    EXPECT_EQ(quads, c.quads);
    if (c.label_width != 0) {
      ASSERT_GE(uvs.size(), 2u);
      EXPECT_EQ(uvs[1] & 0xFFFF, 16 * c.label_width + 8);  // the label's far texel
    }
    if (c.label == 1) {
      EXPECT_EQ(boxes, 7u);
      // Boxes 0..5 available (U from 130.5), box 6 not (from 140.5).
      std::vector<std::uint32_t> box_u;
      for (std::size_t i = 0; i < uvs.size(); i += 2) box_u.push_back(uvs[i] & 0xFFFF);
      ASSERT_EQ(box_u.size(), 12u);
      for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(box_u[5 + i], 130u * 16 + 8);
      EXPECT_EQ(box_u[11], 140u * 16 + 8);
      // The label's alpha: the curve's x (1.0) times 128.
      EXPECT_EQ(colours[0] >> 24 & 0xFF, 128u);
    }
  }
  WriteU32(kOverlay + 64, labels);
  WriteU8(kOverlay + 83, 3);
  // The indicator needs its record (+72), a non-zero image count (+85) and
  // at least one box (+88): then its three parts and one sprite per box.
  struct Indicator {
    std::uint32_t record;
    std::uint8_t count, boxes;
    std::uint32_t quads;  // with the label and the caption
  };
  for (const Indicator& c : {Indicator{indicator, 1, 1, 2 + 3 + 1}, Indicator{0, 1, 7, 2}, Indicator{indicator, 0, 7, 2},
                             Indicator{indicator, 1, 0, 2}, Indicator{indicator, 2, 1, 2 + 3 + 1}}) {
    SCOPED_TRACE(testing::Message() << c.record << " count " << int(c.count) << " boxes " << int(c.boxes));
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteU8(kOverlay + 80, 0);
    WriteU32(kOverlay + 72, c.record);
    WriteU8(kOverlay + 85, c.count);
    SetOverlayModeEnable(kOverlay, c.boxes);
    const auto w = Drawn();
    EXPECT_EQ(std::count(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x00, 0x156}), c.quads);
  }
  WriteU32(kOverlay + 72, indicator);
  WriteU8(kOverlay + 85, 1);
  // A box count from the data beyond the 16 mode bits: the boxes past bit 15
  // are never "available", whatever the bits hold.
  ClearSent();
  OtCreate(kTable, 1);
  StartPacketList(kList, kTable);
  WriteU8(kOverlay + 80, 0);
  SetOverlayModeEnable(kOverlay, 40);
  WriteU16(kOverlay + 90, 0x8001);  // boxes 0 and 15
  std::vector<std::uint32_t> box_u;
  bool second = false;
  for (const auto& [reg, value] : Drawn()) {
    if (reg == 0x03 && (second = !second)) box_u.push_back(static_cast<std::uint32_t>(value & 0xFFFF));
  }
  ASSERT_EQ(box_u.size(), 2u + 3 + 40);
  for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(box_u[5 + i], (i == 0 || i == 15 ? 130u : 140u) * 16 + 8) << i;
}

// The caption is drawn from its set (+68) when its index (+81) is below the
// set's count (+84); 255 hides it. Records are 40 bytes apart.
TEST_F(FlightOverlay, TheCaptionIsDrawnFromItsSetBelowItsCount) {
  const std::uint32_t captions = 0x341000;
  for (std::uint32_t i = 0; i < 3; ++i) MakeRecord(captions + 40 * i, static_cast<std::uint16_t>(16 + 8 * i), 8);
  MakeRecord(captions + 40 * 254, 100, 8);
  MakeRecord(captions + 40 * 255, 120, 8);
  MakeRecord(0, 140, 8);  // what a missing set would read
  struct Case {
    std::uint32_t set;
    std::uint8_t caption, count;
    std::uint32_t width;  // 0: no caption
  };
  for (const Case& c : {Case{captions, 0, 1, 16}, Case{captions, 1, 1, 0}, Case{captions, 2, 3, 32},
                        Case{0, 0, 1, 0}, Case{captions, 255, 3, 0}, Case{captions, 254, 255, 100},
                        Case{captions, 255, 255, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.caption) << " of " << int(c.count) << " at " << c.set);
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    WriteU8(kOverlay + 80, 255);
    WriteU32(kOverlay + 68, c.set);
    WriteU8(kOverlay + 81, c.caption);
    WriteU8(kOverlay + 84, c.count);
    std::vector<std::uint64_t> uvs;
    for (const auto& [reg, value] : Drawn()) {
      if (reg == 0x03) uvs.push_back(value);
    }
    if (c.width == 0) {
      EXPECT_TRUE(uvs.empty());
      continue;
    }
    ASSERT_EQ(uvs.size(), 2u);
    EXPECT_EQ(uvs[1] & 0xFFFF, 16 * c.width + 8);
  }
}

// The overlay's whole picture: the environment (ALPHA_1 0x48, TEST_1
// 0x30003, the draw ZBUF_1 with its Z writes masked, CLAMP_1 0); the label
// at (1817, 1849) with alpha int(x x 128) of the curve at d = |15 - 30| / 30
// = 0.5 (weights 1/8, 3/8, 3/8, 1/8 over x = 0, 1, 1, 0: 0.75, alpha 96);
// the caption at (2048 - 231, 2048 + 183); the indicator for two boxes in
// mode 1 with bit 0 set: its left part, piece and cap, each box (texels
// 130.5 when its bit is set, else 140.5) followed by the blinking red box of
// the current mode (alpha 15 = time mod 32); then ZBUF_1 restored.
TEST_F(FlightOverlay, TheOverlayDrawsLabelCaptionAndIndicatorAtTheirPlaces) {
  const std::uint32_t labels = 0x340000, captions = 0x341000, indicator = 0x342000;
  MakeRecord(labels, 32, 16);
  MakeRecord(captions, 64, 8);
  MakeRecord(indicator, 160, 8);
  WriteU64(kContext + 224, 0x120);
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(kOverlay + 16 * i, i == 1 || i == 2 ? 1.0f : 0.0f);
  WriteU32(kOverlay + 64, labels);
  WriteU32(kOverlay + 68, captions);
  WriteU32(kOverlay + 72, indicator);
  WriteU32(kOverlay + 76, 15);
  WriteU8(kOverlay + 80, 0);
  WriteU8(kOverlay + 81, 0);
  WriteU8(kOverlay + 83, 1);
  WriteU8(kOverlay + 84, 1);
  WriteU8(kOverlay + 85, 1);
  WriteU8(kOverlay + 88, 2);
  WriteU8(kOverlay + 89, 1);
  WriteU16(kOverlay + 90, 1);
  WriteU16(kOverlay + 92, static_cast<std::uint16_t>(-231));
  WriteU16(kOverlay + 94, 183);
  const auto w = Drawn();
  ASSERT_GE(w.size(), 5u);
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  EXPECT_EQ(Writes(w.begin(), w.begin() + 4), (Writes{{0x42, 0x48}, {0x47, 0x30003}, {0x4E, 0x100000120ull}, {0x08, 0}}));
  EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x120}));
  const auto px = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{16 * x} | std::uint64_t{16 * y} << 16; };
  const auto tx = [](std::uint32_t u, std::uint32_t v) {
    return std::uint64_t{16 * u + 8} | std::uint64_t{16 * v + 8} << 16;
  };
  Writes drawn;
  for (const auto& [reg, value] : w) {
    if (reg == 0x01) drawn.emplace_back(reg, value & 0xFFFFFFFFu);
    if (reg == 0x03 || reg == 0x04 || reg == 0x05) drawn.emplace_back(reg, value);
  }
  const auto quad = [&](Writes& out, std::uint32_t colour, std::uint32_t u0, std::uint32_t u1, std::uint32_t v1,
                        std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    out.insert(out.end(), {{0x01, colour}, {0x03, tx(u0, 0)}, {0x04, px(x0, y0)}, {0x03, tx(u1, v1)}, {0x04, px(x1, y1)}});
  };
  Writes expected;
  quad(expected, 0x60808080, 0, 32, 16, 1817, 1849, 1849, 1865);
  quad(expected, 0x80808080, 0, 64, 8, 1817, 2231, 1881, 2239);
  quad(expected, 0x80808080, 0, 112, 8, 1817, 2215, 1929, 2223);
  quad(expected, 0x80808080, 112, 120, 8, 1937, 2215, 1945, 2223);
  quad(expected, 0x80808080, 120, 128, 8, 1969, 2215, 1979, 2223);
  const Writes blink{{0x01, 0x0F303080}, {0x05, px(1961, 2217)}, {0x05, px(1965, 2223)}};
  quad(expected, 0x80808080, 130, 140, 8, 1949, 2215, 1959, 2223);
  expected.insert(expected.end(), blink.begin(), blink.end());
  quad(expected, 0x80808080, 140, 150, 8, 1959, 2215, 1969, 2223);
  expected.insert(expected.end(), blink.begin(), blink.end());
  EXPECT_EQ(drawn, expected);
  // The label blinks over 60 frames: at time 75 it is as at 15.
  WriteU32(kOverlay + 76, 75);
  ClearSent();
  OtCreate(kTable, 1);
  StartPacketList(kList, kTable);
  const auto again = Drawn();
  const auto first_colour = std::find_if(again.begin(), again.end(), [](const auto& rw) { return rw.first == 0x01; });
  ASSERT_NE(first_colour, again.end());
  EXPECT_EQ(first_colour->second & 0xFFFFFFFFu, 0x60808080u);
  // The current mode's box blinks over 32 frames: alpha 75 mod 32 = 11.
  const auto box_colour = std::find_if(again.begin(), again.end(), [](const auto& rw) {
    return rw.first == 0x01 && (rw.second & 0xFFFFFF) == 0x303080;
  });
  ASSERT_NE(box_colour, again.end());
  EXPECT_EQ(box_colour->second & 0xFFFFFFFFu, 0x0B303080u);
  // The three images are set up for context 1 (TEX0_1), through the GIF
  // path only: every DMA tag holds the quadwords its DIRECT code passes, and
  // no VU1 code is sent.
  EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const auto& rw) { return rw.first == 0x06; }), 3);
  EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const auto& rw) { return rw.first == 0x07; }), 0);
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  for (const test::WalkedTag& t : walk.tags) {
    if ((t.vif[1] >> 24) == 0x50) {
      EXPECT_EQ(t.qwc, t.vif[1] & 0xFFFF) << std::hex << t.address;
    }
  }
  // The environment's A+D tag (4 loops) and the ZBUF_1 restore's (1) end
  // their packets.
  std::vector<test::GifRecord> tags;
  for (const test::GifRecord& r : walk.GifRecords()) {
    if (r.kind == test::GifRecord::kTag) tags.push_back(r);
  }
  ASSERT_GE(tags.size(), 2u);
  // Each mode box is a REGLIST of PRIM, RGBAQ and two XYZ2 that ends its packet.
  for (const test::GifRecord& t : tags) {
    if (t.flg == 1 && t.regs == 0x5510) {
      EXPECT_TRUE(t.eop);
    }
  }
  EXPECT_EQ(std::count_if(tags.begin(), tags.end(), [](const test::GifRecord& t) { return t.flg == 1 && t.regs == 0x5510; }), 2);
  EXPECT_EQ(tags.front().nloop, 4u);
  EXPECT_TRUE(tags.front().eop);
  EXPECT_EQ(tags.back().nloop, 1u);
  EXPECT_TRUE(tags.back().eop);
  for (const test::VifCode& code : walk.codes) {
    EXPECT_FALSE(code.IsUnpack()) << std::hex << code.address;
    EXPECT_NE(code.command, 0x14u) << std::hex << code.address;  // MSCAL
  }
}

// The pause menu's icon panel, all in slot 7: the icon bits are the byte at
// 0x2A1F00 + the aircraft's table byte (0x2A1CDC + 16 x aircraft + 4 x row);
// five frames and icons at the positions of 0x2B84B8, each icon lit (its
// own rectangle at 0x2B8470 + 8i) or not (the near or far off rectangle),
// sized by its texels, Z 0xFFFFFF; then the work area's chain (+5992) and
// the weapon row's strip, 54 texels per row.
TEST_F(FlightOverlay, PauseIconsLightTheAircraftsIconsAndShowTheWeaponRow) {
  OtCreate(kTable, 8);
  StartPacketList(kList, kTable);
  WriteU32(0x4104C4u, 0x360000u);
  WriteU32(0x360000u + 5992, 0x361000u);
  WriteWords(0x361000u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteU8(0x2A1CDCu + 16 * 3 + 4 * 2, 5);
  WriteU8(0x2A1F00u + 5, 0b00101);  // icons 0 and 2 lit
  const auto rect = [](std::uint32_t at, std::uint16_t u, std::uint16_t v, std::uint16_t w, std::uint16_t h) {
    WriteWords(at, {u | std::uint32_t{v} << 16, w | std::uint32_t{h} << 16});
  };
  rect(0x2B8498u, 16, 32, 256, 128);  // frame, icons 0 and 1
  rect(0x2B84A0u, 48, 64, 192, 96);   // frame, icons 2 to 4
  for (std::uint16_t i = 0; i < 5; ++i) rect(0x2B8470u + 8 * i, 100 + 16 * i, 200, 64, 48);
  rect(0x2B84A8u, 300, 400, 80, 32);  // off, near
  rect(0x2B84B0u, 500, 600, 96, 40);  // off, far
  for (std::uint32_t i = 0; i < 5; ++i) WriteWords(0x2B84B8u + 8 * i, {0x1000 + 0x400 * i, 0x2000 + 0x10 * i});
  DrawPauseMenuIcons(kTable, 3, 2);
  KickPacketList(1, kList, 1);

  constexpr std::uint64_t kZ = 0xFFFFFFull << 32;
  const auto uv = [](std::uint32_t u, std::uint32_t v) { return std::uint64_t{u} | std::uint64_t{v} << 16; };
  const auto xyz = [&](std::uint32_t x, std::uint32_t y) { return uv(x, y) | kZ; };
  std::vector<std::pair<std::uint32_t, std::uint64_t>> expected{
      {0x42, 0x48}, {0x06, 0x2004B00621412500ull}, {0x00, 0x156}, {0x01, 0x3F80000060408000ull}};
  struct Sprite {
    std::uint32_t u, v, w, h, x, y;
  };
  const Sprite sprites[] = {
      {16, 32, 256, 128, 0x1000, 0x2000}, {100, 200, 64, 48, 0x1000 + 128, 0x2000 + 64},            // 0: lit
      {16, 32, 256, 128, 0x1400, 0x2010}, {300, 400, 80, 32, 0x1400 + 128, 0x2010 + 64},            // 1: off
      {48, 64, 192, 96, 0x1800, 0x2020},  {132, 200, 64, 48, 0x1800 + 64, 0x2020 + 64},             // 2: lit
      {48, 64, 192, 96, 0x1C00, 0x2030},  {500, 600, 96, 40, 0x1C00 + 64, 0x2030 + 64},             // 3: off
      {48, 64, 192, 96, 0x2000, 0x2040},  {500, 600, 96, 40, 0x2000 + 64, 0x2040 + 64},             // 4: off
  };
  for (const Sprite& k : sprites) {
    expected.insert(expected.end(), {{0x03, uv(k.u, k.v)}, {0x05, xyz(k.x, k.y)}, {0x03, uv(k.u + k.w, k.v + k.h)},
                                     {0x05, xyz(k.x + k.w, k.y + k.h)}});
  }
  // Row 2: V from 108.5 to 161.5 texels.
  expected.insert(expected.end(), {{0x3F, 0}, {0x06, 0x2004C00619412590ull}, {0x00, 0x156},
                                   {0x01, 0x3F80000060408000ull}, {0x03, uv(8, 108 * 16 + 8)},
                                   {0x05, xyz(2025 * 16, 1952 * 16)}, {0x03, uv(760, 108 * 16 + 856)},
                                   {0x05, xyz(2072 * 16, 2005 * 16)}});
  EXPECT_EQ(SentRegisterWrites(), expected);
  // Everything went into slot 7: the slot pointers of 0 to 6 (the array at
  // table +4) still point at their own slot tags.
  const std::uint32_t tags = ReadU32(kTable), pointers = ReadU32(kTable + 4);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ReadU32(pointers + 4 * i), tags + 16 * i) << i;
  EXPECT_NE(ReadU32(pointers + 4 * 7), tags + 16 * 7);
  // The four packets are 3, 23, 3 and 5 quadwords, each passed whole by its
  // DIRECT code; the work area's chain is called with no inline data.
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> packets, calls;
  for (const test::WalkedTag& t : walk.tags) {
    if ((t.vif[1] >> 24) == 0x50) packets.emplace_back(t.qwc, t.vif[1] & 0xFFFF);
    if (t.id == 5) calls.emplace_back(t.qwc, t.addr);
  }
  EXPECT_EQ(packets, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}, {23, 23}, {3, 3}, {5, 5}}));
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0x361000u}}));
  // Their GIF tags as NLOOP, FLG, NREG and REGS, each ending its packet.
  std::vector<std::array<std::uint64_t, 4>> gif_tags;
  for (const test::GifRecord& r : walk.GifRecords()) {
    if (r.kind != test::GifRecord::kTag) continue;
    EXPECT_TRUE(r.eop);
    gif_tags.push_back({r.nloop, r.flg, r.nreg, r.regs});
  }
  EXPECT_EQ(gif_tags, (std::vector<std::array<std::uint64_t, 4>>{{2, 0, 1, 0xE}, {1, 1, 2, 0x10}, {5, 1, 8, 0x53535353},
                                                                  {2, 0, 1, 0xE}, {1, 1, 2, 0x10}, {1, 1, 4, 0x5353}}));

  // The other icons lit: icon 0 takes the near off rectangle, icon 2 the far one.
  ClearSent();
  OtCreate(kTable, 8);
  StartPacketList(kList, kTable);
  WriteU8(0x2A1F00u + 5, 0b11010);
  DrawPauseMenuIcons(kTable, 3, 2);
  KickPacketList(1, kList, 1);
  const auto lit = SentRegisterWrites();
  ASSERT_GE(lit.size(), 4u + 4 * 10);
  std::vector<std::uint64_t> icon_uv;
  for (std::uint32_t i = 0; i < 5; ++i) icon_uv.push_back(lit[4 + 4 * (2 * i + 1)].second);
  EXPECT_EQ(icon_uv, (std::vector<std::uint64_t>{uv(300, 400), uv(116, 200), uv(500, 600), uv(148, 200), uv(164, 200)}));
}

// The pause window and a pause frame are the HUD's: its state for slot 4 and
// its windows at the given place, the frame with its caller's value.
TEST_F(FlightOverlay, PauseWindowAndFrameAskTheHudForTheirState) {
  using Calls = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;
  const auto recorded = [](const test::CallRecorder& calls) {
    Calls out;
    for (const auto& c : calls.calls()) out.emplace_back(c.name, c.args);
    return out;
  };
  {
    test::CallRecorder calls;
    DrawPauseMenuWindow(kTable, 31392, 0x7E00, 3);
    EXPECT_EQ(recorded(calls), (Calls{{"SetHudTextureFilter", {kTable, 4, 1}},
                                      {"SetHudBlendMode", {kTable, 4, 0}},
                                      {"SetHudDepthTest", {kTable, 4, 0, 0}},
                                      {"DrawHudSpriteWindow", {kTable, 31392, 0x7E00, 31392 + 864, 0x7E00 + 256, 3, 0}}}));
  }
  {
    test::CallRecorder calls;
    DrawPauseMenuFrame(kTable, 30944, 32576, 1568, 5, 0x410B88);
    EXPECT_EQ(recorded(calls), (Calls{{"SetHudTextureFilter", {kTable, 4, 1}},
                                      {"DrawHudTextWindow", {kTable, 30944, 32576, 30944 + 1568, 32576 + 384, 5,
                                                             0x410B88}}}));
  }
  // Corners past the top of the signed range wrap as the console's word adds.
  {
    test::CallRecorder calls;
    DrawPauseMenuWindow(kTable, 0x7FFFFE00, 0x7FFFFF80, 2);
    DrawPauseMenuFrame(kTable, 0x7FFFFF00, 0x7FFFFF00, 0x200, 1, 7);
    const auto window = calls.CallsOf("DrawHudSpriteWindow");
    const auto frame = calls.CallsOf("DrawHudTextWindow");
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(window[0].args, (std::vector<std::uint32_t>{kTable, 0x7FFFFE00, 0x7FFFFF80, 0x80000160, 0x80000080, 2, 0}));
    EXPECT_EQ(frame[0].args, (std::vector<std::uint32_t>{kTable, 0x7FFFFF00, 0x7FFFFF00, 0x80000100, 0x80000080, 1, 7}));
  }
}

}  // namespace
}  // namespace ai_overlay_test
}  // namespace tavo::game
