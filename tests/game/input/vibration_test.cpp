// Vibration patterns over guest memory. Kind flags, pattern steps and the
// float constants are synthetic values written by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "game_input_fixture.h"
#include "input/pad_layer.h"
#include "input/vibration.h"

namespace tavo::game {
namespace vibration_test {
namespace {

using test::kTestMainContext;

constexpr std::uint32_t kRecord0 = kTestMainContext + 528;
constexpr std::uint32_t kRecord1 = kTestMainContext + 608;
constexpr std::uint32_t kSteps = 0x300000u;

class VibrationTest : public test::GameInputFixture {
 protected:
  void SetUp() override {
    GameInputFixture::SetUp();
    ResetVibration(2);
  }
  // Pattern steps one after the other, each linked to the next; a frame
  // count of -1 ends the list.
  void WriteSteps(std::uint32_t at, const std::vector<std::vector<int>>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::uint32_t s = at + 16 * static_cast<std::uint32_t>(i);
      const std::vector<int>& v = steps[i];  // frames, small, large, ramp
      WriteU32(s, static_cast<std::uint32_t>(v[0]));
      if (v.size() > 1) WriteU16(s + 4, static_cast<std::uint16_t>(v[1]));
      if (v.size() > 2) WriteU16(s + 6, static_cast<std::uint16_t>(v[2]));
      if (v.size() > 3) WriteU16(s + 8, static_cast<std::uint16_t>(v[3]));
      WriteU32(s + 12, s + 16);
    }
  }
  void SetKind(int kind, std::uint16_t flags, std::uint32_t pattern) {
    WriteU16(kVibrationKindFlags + 2 * kind, flags);
    WriteU32(kVibrationPatterns + 4 * kind, pattern);
  }
  std::pair<int, int> Motors(std::uint32_t record) { return {ReadU8(record + 69), ReadU8(record + 70)}; }
};

TEST_F(VibrationTest, SteppedPatternRampsAdvancesAndEnds) {
  WriteSteps(kSteps, {{4, 1, 100, 1}, {2, 0, 200, 0}, {2, 0, 60, 0}, {-1}});
  SetKind(5, 1, kSteps);
  ASSERT_EQ(StartVibration(0, 5, 0, 1.0f), 1);
  std::vector<std::pair<int, int>> sent;
  std::vector<int> masks;
  for (int frame = 0; frame < 8; ++frame) {
    masks.push_back(UpdateVibration());
    sent.push_back(Motors(kRecord0));
  }
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{
                      {1, 100}, {1, 125}, {1, 150}, {1, 175}, {1, 200}, {0, 200}, {0, 200}, {0, 200}}));
  EXPECT_EQ(masks, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(ReadU32(VibrationSlot(0, 0) + kSlotStep), 0xFFFFFFFFu) << "freed at the end";
}

// A looping kind (flag bit 1) takes each step's link as the step after it
// (for the ramp's difference and the end check), so it keeps going round
// while the game refreshes it. At a step with the leave flag (+10 bit 0)
// entered without a refresh since the last update, the step after it is the
// one stored right after it instead: here the end mark, so the pattern ends.
// A kind without the loop bit always takes the stored order, leave flag or not.
TEST_F(VibrationTest, LoopingKindsLoopWhileRefreshedAndLeaveAtTheirLeaveStep) {
  // Step A at 0x300000: 2 frames, small 1, large 100, linked to B.
  // Step B at 0x300010: 3 frames, small 0, large 160, ramp toward the step
  // after it, leave flag as the case says, linked back to A.
  // At 0x300020: the end mark.
  const auto write_pattern = [&](std::uint8_t b_flags) {
    WriteU32(0x300000, 2), WriteU16(0x300004, 1), WriteU16(0x300006, 100), WriteU16(0x300008, 0);
    WriteU8(0x30000A, 0), WriteU32(0x30000C, 0x300010);
    WriteU32(0x300010, 3), WriteU16(0x300014, 0), WriteU16(0x300016, 160), WriteU16(0x300018, 1);
    WriteU8(0x30001A, b_flags), WriteU32(0x30001C, 0x300000);
    WriteU32(0x300020, 0xFFFFFFFFu);
  };
  using Sent = std::pair<int, int>;
  // Each step is played for its frame count + 1 updates (the counter is 1
  // right after an advance). In B the ramp runs toward A (linked, 100) when
  // looping: 160 + (100 - 160) x 1 / 3 = 140, then 120 and 100.
  const std::vector<Sent> looping = {{1, 100}, {1, 100}, {1, 100}, {0, 140}, {0, 120}, {0, 100},
                                     {1, 100}, {1, 100}, {0, 140}, {0, 120}, {0, 100}, {1, 100}};
  struct Case {
    const char* what;
    std::uint16_t kind_flags;
    std::uint8_t b_flags;
    int refreshed_until;  // refreshed before the updates of frames 1..this
    std::vector<Sent> sent;
    std::vector<int> masks;
  };
  const Case cases[] = {
      {"looping, refreshed throughout", 3, 1, 12, looping, std::vector<int>(12, 1)},
      {"looping, refreshes stop after frame 4", 3, 1, 4,
       {{1, 100}, {1, 100}, {1, 100}, {0, 140}, {0, 120}, {0, 100}, {1, 100}, {1, 100}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {"looping without a leave flag, never refreshed", 3, 0, 0, looping, std::vector<int>(12, 1)},
      // Refreshed up to the advance out of A only: a start after the pattern
      // ended would begin it anew.
      {"not looping, refreshed up to its end", 1, 0, 3,
       {{1, 100}, {1, 100}, {1, 100}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
       {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetVibration(2);
    write_pattern(c.b_flags);
    WriteU16(0x3F5DD8 + 2 * 5, c.kind_flags);  // kind 5
    WriteU32(0x3F61A8 + 4 * 5, 0x300000);
    ASSERT_EQ(StartVibration(0, 5, 0, 1.0f), 1);
    std::vector<Sent> sent;
    std::vector<int> masks;
    for (int frame = 1; frame <= 12; ++frame) {
      if (frame <= c.refreshed_until) {
        ASSERT_EQ(StartVibration(0, 5, 0, 1.0f), 1);
      }
      // What a frame sends shows in the record's motor bytes; the pattern's
      // own end sends (0, 0) first and then that update's values.
      WriteU8(kRecord0 + 69, 0), WriteU8(kRecord0 + 70, 0);
      masks.push_back(UpdateVibration());
      sent.push_back(Motors(kRecord0));
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(masks, c.masks);
  }
}

// A free slot as the reset and the end of a pattern leave it: kind 12, step
// -1, counter 0, small 0, difference 0, ramp flag 1, flags 0, value and
// strength 0.0.
TEST_F(VibrationTest, FreeSlotsHoldTheirExactFields) {
  const std::vector<std::uint8_t> free_slot = {12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                               0,  0, 1, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
  for (std::uint32_t at = 0x4BDFD0; at < 0x4BDFD0 + 112; ++at) WriteU8(at, 0x5A);
  for (std::uint32_t at = 0x411880; at < 0x411890; ++at) WriteU8(at, 0x5A);
  ResetVibration(2);
  EXPECT_EQ(ReadBytes(0x411880, 16), std::vector<std::uint8_t>(16, 0)) << "both players' levels";
  for (std::uint32_t slot = 0; slot < 4; ++slot)
    EXPECT_EQ(ReadBytes(0x4BDFD0 + 28 * slot, 28), free_slot) << "slot " << slot;
  // A stepped pattern that ran to its end leaves its slot free the same way.
  WriteSteps(kSteps, {{1, 3, 200, 1}, {1, 0, 0, 0}, {-1}});
  WriteU16(0x3F5DD8 + 2 * 5, 1);
  WriteU32(0x3F61A8 + 4 * 5, kSteps);
  ASSERT_EQ(StartVibration(1, 5, 0, 2.0f), 1);
  for (int frame = 0; frame < 3; ++frame) UpdateVibration();
  EXPECT_EQ(ReadBytes(0x4BDFD0 + 56, 28), free_slot);
}

// A start into a free slot writes every field of it, whatever the slot held
// before (a free slot is known only by its step word -1), and nothing next
// to it. Stepped: small value and difference from the steps, value 0.0.
// Timed: small 0, difference 0, the value as given; both take the ramp flag
// from the pattern's +8 and clear counter and flags.
TEST_F(VibrationTest, AStartWritesEveryFieldOfItsSlot) {
  const auto le = [](std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto bits = [](float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
  };
  struct Case {
    const char* what;
    std::uint16_t kind_flags;
    std::vector<std::uint8_t> slot;
  };
  // Pattern at 0x300000: step 0 frames 7, small 0x0203, large 100, ramp 5;
  // step 1 large 160.
  std::vector<std::uint8_t> stepped, timed;
  le(stepped, 4, 4), le(stepped, 0x300000, 4), le(stepped, 0, 4), le(stepped, 0x0203, 2), le(stepped, 60, 2);
  le(stepped, 5, 2), le(stepped, 0, 2), le(stepped, 0, 4), le(stepped, bits(1.5f), 4);
  le(timed, 4, 4), le(timed, 0x300000, 4), le(timed, 0, 4), le(timed, 0, 2), le(timed, 0, 2);
  le(timed, 5, 2), le(timed, 0, 2), le(timed, bits(3.25f), 4), le(timed, bits(1.5f), 4);
  const Case cases[] = {{"stepped", 1, stepped}, {"timed", 0, timed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint32_t at = 0x4BDF80; at < 0x4BE0C0; ++at) WriteU8(at, 0x5A);
    for (std::uint32_t slot = 0; slot < 4; ++slot) WriteU32(0x4BDFD0 + 28 * slot + 4, 0xFFFFFFFFu);
    // Player 2's first slot busy with kind 9: kind 4 goes into its second.
    WriteU32(0x4BDFD0 + 56, 9), WriteU32(0x4BDFD0 + 56 + 4, 0x300000);
    WriteU32(0x300000, 7), WriteU16(0x300004, 0x0203), WriteU16(0x300006, 100), WriteU16(0x300008, 5);
    WriteU32(0x300010, 7), WriteU16(0x300016, 160);
    WriteU16(0x3F5DD8 + 2 * 4, c.kind_flags);
    WriteU32(0x3F61A8 + 4 * 4, 0x300000);
    const std::vector<std::uint8_t> before = ReadBytes(0x4BDF80, 0x140);
    ASSERT_EQ(StartVibration(1, 4, 3.25f, 1.5f), 1);
    EXPECT_EQ(ReadBytes(0x4BDFD0 + 84, 28), c.slot);
    std::vector<std::uint8_t> expected = before;
    std::copy(c.slot.begin(), c.slot.end(), expected.begin() + (0x4BDFD0 + 84 - 0x4BDF80));
    EXPECT_EQ(ReadBytes(0x4BDF80, 0x140), expected) << "nothing else written";
  }
}

// Both slots of a player run in one update, first then second: the second
// slot's values are the ones left in the levels and sent last. An update
// first clears both players' levels, also of a player with nothing running.
TEST_F(VibrationTest, BothSlotsRunAndTheSecondIsSentLast) {
  WriteSteps(0x300000, {{5, 1, 100, 0}, {5, 1, 100, 0}, {-1}});
  WriteSteps(0x300100, {{5, 0, 200, 0}, {5, 0, 200, 0}, {-1}});
  WriteU16(0x3F5DD8 + 2 * 5, 1), WriteU32(0x3F61A8 + 4 * 5, 0x300000);
  WriteU16(0x3F5DD8 + 2 * 6, 1), WriteU32(0x3F61A8 + 4 * 6, 0x300100);
  for (std::uint32_t at = 0x411880; at < 0x411890; ++at) WriteU8(at, 0x5A);
  ASSERT_EQ(StartVibration(0, 5, 0, 1.0f), 1);
  ASSERT_EQ(StartVibration(0, 6, 0, 1.0f), 1);
  EXPECT_EQ(UpdateVibration(), 1);
  EXPECT_EQ(Motors(kRecord0), std::make_pair(0, 200));
  EXPECT_EQ(ReadU32(0x411880), 0u) << "player 1's small level: the second slot's";
  EXPECT_EQ(ReadU32(0x411888), 200u);
  EXPECT_EQ(ReadU32(0x411884), 0u) << "player 2's levels cleared";
  EXPECT_EQ(ReadU32(0x41188C), 0u);
  EXPECT_EQ(ReadU32(0x4BDFD0 + 8), 1u) << "first slot's counter";
  EXPECT_EQ(ReadU32(0x4BDFD0 + 28 + 8), 1u) << "second slot's counter";
}

TEST_F(VibrationTest, LevelsTimedEffectsAndScaling) {
  // Kind 0 below its range: level 40, below the 48 that reach the motor.
  WriteF32(kVibrationKind0Start, 10.0f);
  WriteF32(kVibrationKind0End, 20.0f);
  SetKind(0, 0, kSteps);
  StartVibration(0, 0, 5.0f, 1.0f);
  EXPECT_EQ(UpdateVibration(), 1);
  EXPECT_EQ(Motors(kRecord0), std::make_pair(0, 0));
  EXPECT_EQ(ReadU32(kVibrationLargeLevels), 40u);
  StartVibration(0, 0, 15.0f, 1.0f);  // halfway: 40 + 80 / 10 x 5
  UpdateVibration();
  EXPECT_EQ(Motors(kRecord0), std::make_pair(0, 80));
  EXPECT_EQ(UpdateVibration(), 0) << "a timed effect lasts one frame";

  // Kind 8, stepped, level 200 at strength 2: 400 modulo 255.
  WriteSteps(kSteps, {{10, 0, 200, 0}, {10, 0, 200, 0}, {-1}});
  SetKind(8, 1, kSteps);
  StartVibration(0, 8, 0, 2.0f);
  UpdateVibration();
  EXPECT_EQ(Motors(kRecord0), std::make_pair(0, 145));

  // Kind 5 is not scaled, and its level 400 (0x190) is still taken modulo
  // 255; the step's small value is the small level as it stands.
  WriteSteps(0x300200, {{10, 2, 400, 0}, {10, 0, 0, 0}, {-1}});
  WriteU16(0x3F5DD8 + 2 * 5, 1), WriteU32(0x3F61A8 + 4 * 5, 0x300200);
  StartVibration(1, 5, 0, 3.0f);
  UpdateVibration();
  EXPECT_EQ(Motors(kRecord1), std::make_pair(1, 145));
  EXPECT_EQ(ReadU32(0x411884), 2u);
  EXPECT_EQ(ReadU32(0x41188C), 145u);
}

// One update of one slot: the large level it leaves at 0x411888 and the
// large-motor byte it sends. Timed kinds map their value onto their range
// (kind 0: the floats at 0x410464/0x410468, here 10 and 11, levels 40, 80,
// 120; kind 3: 60 to 300 with 40, 80, 120; others 0 to 1 with 0, 1, 1),
// truncated. A timed slot is freed before the scaling, so strength never scales it.
// Stepped kinds 3, 7, 8 and 10 scale their level by the strength.
// Levels below 48 are not sent.
TEST_F(VibrationTest, TimedRangesScalingKindsAndTheSendThreshold) {
  WriteF32(0x410464, 10.0f);
  WriteF32(0x410468, 11.0f);
  struct Case {
    int kind;
    bool stepped;
    float value, strength;
    int step_level;  // the stepped kinds' step level
    std::uint32_t level;
    int sent;
  };
  const Case cases[] = {
      {0, false, -0.5f, 2, 0, 0, 0},      {0, false, 0.0f, 2, 0, 40, 0},
      {0, false, 0.5f, 2, 0, 40, 0},      {0, false, 10.5f, 2, 0, 80, 80},
      {0, false, 10.99f, 2, 0, 119, 119},  // 40 + 80 x 0.98999977
      {0, false, 11.0f, 2, 0, 120, 120},  {3, false, 59.0f, 2, 0, 40, 0},
      {3, false, 180.0f, 2, 0, 80, 80},   {3, false, 62.9f, 2, 0, 40, 0},
      {3, false, 299.5f, 2, 0, 119, 119},  // 40 + 80 / 240 x 239.5 = 119.83   {3, false, 300.0f, 2, 0, 120, 120},
      {3, false, 1000.0f, 2, 0, 120, 120}, {2, false, 1.5f, 2, 0, 1, 0},
      {4, false, 0.5f, 2, 0, 0, 0},       {4, false, 1.0f, 2, 0, 1, 0},
      {5, true, 0, 1, 48, 48, 48},        {5, true, 0, 1, 47, 47, 0},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int kind = 2; kind <= 11; ++kind) {
    const bool scaled = kind == 3 || kind == 7 || kind == 8 || kind == 10;
    all.push_back({kind, true, 0, 0.5f, 200, scaled ? 100u : 200u, scaled ? 100 : 200});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value << " level " << c.step_level);
    ResetVibration(2);
    WriteSteps(0x300000, {{10, 0, c.step_level, 0}, {10, 0, c.step_level, 0}, {-1}});
    WriteU16(0x3F5DD8 + 2 * c.kind, c.stepped ? 1 : 0);
    WriteU32(0x3F61A8 + 4 * c.kind, 0x300000);
    WriteU8(kRecord0 + 70, 0x5A);
    ASSERT_EQ(StartVibration(0, c.kind, c.value, c.strength), 1);
    EXPECT_EQ(UpdateVibration(), 1);
    EXPECT_EQ(ReadU32(0x411888), c.level);
    EXPECT_EQ(ReadU8(kRecord0 + 70), c.sent);
  }
}

TEST_F(VibrationTest, CameraLevelFollowsTheLargeMotor) {
  WriteF32(kVibrationSmallOnlyLevel, 0.25f);
  struct Case {
    std::uint32_t small, large;
    float expected;
  };
  const Case cases[] = {{0, 255, 1.0f}, {0, 72, 0.0f},  {0, 50, 0.0f},        {1, 0, 0.25f},
                        {0, 0, 0.0f},   {0, 300, 1.0f}, {0, 163, 91.0f / 183}};
  for (const Case& c : cases) {
    WriteU32(kVibrationSmallLevels, c.small);
    WriteU32(kVibrationLargeLevels, c.large);
    EXPECT_FLOAT_EQ(GetVibrationLevel(0), c.expected) << c.large;
  }
  // Player 2's levels are the second words (0x411884, 0x41188C); players
  // other than 0 and 1 have no level.
  WriteU32(0x411880, 0), WriteU32(0x411888, 255);
  WriteU32(0x411884, 0), WriteU32(0x41188C, 118);
  EXPECT_FLOAT_EQ(GetVibrationLevel(1), 46.0f / 183);
  EXPECT_FLOAT_EQ(GetVibrationLevel(0), 1.0f);
  EXPECT_EQ(GetVibrationLevel(2), 0.0f);
  EXPECT_EQ(GetVibrationLevel(-1), 0.0f);
}

TEST_F(VibrationTest, RefreshesUpdateStrengthAndFullSlotsRefuseANewKind) {
  WriteSteps(kSteps, {{50, 1, 100, 0}, {50, 1, 100, 0}, {-1}});
  for (int kind : {3, 7, 9}) SetKind(kind, 1, kSteps);
  WriteF32(kVibrationDistanceScale, 1.0f);
  ASSERT_EQ(StartVibration(0, 7, 0, 1.0f), 1);
  ASSERT_EQ(StartVibration(0, 3, 0, 1.0f), 1);
  struct Case {
    int kind;
    float given, stored;
  };
  const Case cases[] = {{7, 10.0f, 1.0f}, {7, 42.5f, 0.5f}, {7, 70.0f, 0.0f}, {3, 40.0f, 16.0f}, {3, 2.0f, 2.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(StartVibration(0, c.kind, 0, c.given), 1);
    const std::uint32_t slot = VibrationSlot(0, c.kind == 7 ? 0 : 1);
    EXPECT_FLOAT_EQ(ReadF32(slot + kSlotStrength), c.stored) << c.kind << " " << c.given;
    EXPECT_EQ(ReadU16(slot + kSlotFlags) & 1, 1) << "refreshed";
  }
  // Player 2 runs kind 9: that is not a slot of player 1's to refresh.
  SetKind(9, 1, kSteps);
  ASSERT_EQ(StartVibration(1, 9, 0, 1.0f), 1);
  const std::vector<std::uint8_t> before = ReadBytes(0x4BDFD0, 112);
  EXPECT_EQ(StartVibration(0, 9, 0, 1.0f), 0);
  EXPECT_EQ(ReadBytes(0x4BDFD0, 112), before);
  // Players are 0 and 1 only.
  EXPECT_EQ(StartVibration(2, 9, 0, 1.0f), 0);
  EXPECT_EQ(StartVibration(-1, 9, 0, 1.0f), 0);
  EXPECT_EQ(ReadBytes(0x4BDFD0, 112), before);
}

TEST_F(VibrationTest, PlayerTwoOfAOnePlayerFlightWritesNothing) {
  ResetVibration(1);
  EXPECT_EQ(ReadU32(kVibrationRecordPointers + 4), 0u);
  WriteSteps(kSteps, {{10, 1, 200, 0}, {10, 1, 200, 0}, {-1}});
  SetKind(5, 1, kSteps);
  ASSERT_EQ(StartVibration(1, 5, 0, 1.0f), 1);
  const std::vector<std::uint8_t> low = ReadBytes(0, 0x100);
  EXPECT_EQ(UpdateVibration(), 0);
  WriteU32(0x411884, 7), WriteU32(0x41188C, 9);
  StopAllVibration();
  EXPECT_EQ(ReadBytes(0, 0x100), low) << "nothing written near guest address 0";
  EXPECT_EQ(Motors(kRecord1), std::make_pair(0, 0));
  EXPECT_EQ(ReadU32(0x411884), 7u) << "player 2 without a record keeps its levels";
  EXPECT_EQ(ReadU32(0x41188C), 9u);
}

// All four slots busy and all four levels set: a stop frees every slot,
// clears every level word at 0x411880..0x41188F and writes nothing around
// them (the record pointers at 0x411878 stay).
TEST_F(VibrationTest, StopAllFreesAllFourSlotsAndClearsOnlyTheLevels) {
  WriteSteps(kSteps, {{10, 1, 200, 0}, {10, 1, 200, 0}, {-1}});
  for (int kind : {5, 6}) WriteU16(0x3F5DD8 + 2 * kind, 1), WriteU32(0x3F61A8 + 4 * kind, kSteps);
  for (int player : {0, 1})
    for (int kind : {5, 6}) ASSERT_EQ(StartVibration(player, kind, 0, 1.0f), 1);
  for (std::uint32_t at = 0x411880; at < 0x4118A0; ++at) WriteU8(at, 0x5A);
  const std::vector<std::uint8_t> pointers = ReadBytes(0x411870, 16);
  StopAllVibration();
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(ReadU32(0x4BDFD0 + 28 * slot), 12u) << "slot " << slot;
    EXPECT_EQ(ReadU32(0x4BDFD0 + 28 * slot + 4), 0xFFFFFFFFu) << "slot " << slot;
  }
  EXPECT_EQ(ReadBytes(0x411880, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(ReadBytes(0x411890, 16), std::vector<std::uint8_t>(16, 0x5A));
  EXPECT_EQ(ReadBytes(0x411870, 16), pointers);
}

TEST_F(VibrationTest, StopAllFreesEverySlotAndStopsTheMotors) {
  WriteSteps(kSteps, {{10, 1, 200, 0}, {10, 1, 200, 0}, {-1}});
  SetKind(5, 1, kSteps);
  StartVibration(0, 5, 0, 1.0f);
  StartVibration(1, 5, 0, 1.0f);
  EXPECT_EQ(UpdateVibration(), 3);
  EXPECT_EQ(Motors(kRecord1), std::make_pair(1, 200));
  StopAllVibration();
  EXPECT_EQ(Motors(kRecord0), std::make_pair(0, 0));
  EXPECT_EQ(Motors(kRecord1), std::make_pair(0, 0));
  for (int p = 0; p < 2; ++p)
    for (int s = 0; s < 2; ++s) EXPECT_EQ(ReadU32(VibrationSlot(p, s) + kSlotKind), kVibrationFreeKind);
  EXPECT_EQ(UpdateVibration(), 0);
}

}  // namespace
}  // namespace vibration_test
}  // namespace tavo::game
