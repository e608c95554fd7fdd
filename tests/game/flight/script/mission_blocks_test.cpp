// The three mission blocks: their allocation and defaults, the event table
// filled from a mission script block, and the thresholds set from a command.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "flight/mission_blocks.h"
#include "script_fixture.h"

namespace tavo::test {
namespace mission_blocks_test {
namespace {

// The bit pattern of a float, so that a guest word can be compared exactly.
std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }

class MissionBlocksTest : public ScriptFixture {
 protected:
  // An arena at 0x700000 whose top is 4 bytes in, so the blocks' alignment shows.
  void SetUp() override {
    // The base setup comes first because it points the block pointers at its own test addresses;
    // CreateMissionBlocks has to replace them, which the first test checks.
    ScriptFixture::SetUp();
    WriteU32(0x411784, 0x10000);
    WriteU32(0x411788, 0x700000);
    WriteU32(0x41178C, 4);
    // The fill makes a field that the code leaves alone read as EE bytes and not as a plausible
    // zero.
    for (std::uint32_t a = 0x700000; a < 0x700200; a += 4) WriteU32(a, 0xEEEEEEEE);
    WriteU8(kMissionContext + 41, 2);
  }
};

TEST_F(MissionBlocksTest, BlocksAreAlignedArenaBlocksWithTheirDefaults) {
  game::CreateMissionBlocks();
  // The arena rounds a block's start up to 16 bytes. Top 4 becomes 0x10; the definition's last
  // checked field ends at +104, which is 0x700078 and rounds up to 0x700080; the state's 144 bytes
  // then end exactly at 0x700110.
  const std::uint32_t def = 0x700010, state = 0x700080, table = 0x700110;
  EXPECT_EQ(ReadU32(0x4104F0), def);
  EXPECT_EQ(ReadU32(0x4104F4), state);
  EXPECT_EQ(ReadU32(0x4104F8), table);
  EXPECT_EQ(ReadU32(0x41178C), 0x110u + 168);
  EXPECT_EQ(game::GetMissionDefinition(), def);
  EXPECT_EQ(game::GetMissionState(), state);

  struct Field {
    std::uint32_t offset, size, value;
  };
  // An expected value made of EE bytes marks a field that creation leaves unwritten, such as +41,
  // +54 and +100, so nothing may rely on a default there.
  const std::vector<Field> def_fields = {
      {0, 4, 0xEEEEEEEE}, {12, 4, 0xEEEEEEEE},  // the reference point is not written
      {16, 4, 0}, {20, 4, 108000}, {24, 4, 9999}, {28, 4, F(-262144.0f)}, {32, 4, F(262144.0f)},
      {36, 2, 100}, {38, 2, 200}, {40, 1, 250}, {41, 1, 0xEE}, {42, 1, 2}, {43, 1, 1}, {44, 4, 0},
      {48, 4, F(131072.0f)}, {52, 1, 255}, {53, 1, 255}, {54, 2, 0xEEEE}, {56, 4, 9999}, {60, 4, 9999},
      {64, 4, 9999}, {68, 4, 9999}, {72, 4, 3600}, {76, 4, 7200}, {80, 4, 10800}, {84, 4, 600},
      {88, 4, 600}, {92, 4, 120}, {96, 4, 60}, {100, 4, 0xEEEEEEEE},
  };
  for (const Field& f : def_fields) {
    const std::uint32_t got = f.size == 1 ? ReadU8(def + f.offset) : f.size == 2 ? ReadU16(def + f.offset)
                                                                                 : ReadU32(def + f.offset);
    EXPECT_EQ(got, f.value) << "definition +" << f.offset;
  }

  // Comparing the whole block also catches a stray write between the named fields. The base is
  // zero, with the exceptions put in below.
  std::vector<std::uint8_t> expected_state(144, 0);
  const auto put = [&](std::uint32_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) expected_state[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(12, F(1.0f));
  put(56, 0xEEEEEEEE);  // the trial countdown is set by its own entry hooks
  put(128, 0xFFFFFFFF);
  put(136, 0xEEEEEEEE);
  put(140, 0xEEEEEEEE);
  EXPECT_EQ(ReadBytes(state, 144), expected_state);
}

// Play mode 3 shrinks the area to 196608 for missions 3, 6, 9, 14 and 17; mission 5 in the same
// mode, or mission 6 in mode 2, keeps 262144. Just the bound at definition +32 is checked.
TEST_F(MissionBlocksTest, AreaHalfSizeByPlayModeAndMission) {
  struct Case {
    std::uint8_t mode, mission;
    float half_size;
  };
  const Case cases[] = {{3, 6, 196608.0f}, {3, 3, 196608.0f}, {3, 9, 196608.0f}, {3, 14, 196608.0f},
                        {3, 17, 196608.0f}, {3, 5, 262144.0f}, {3, 18, 262144.0f}, {2, 6, 262144.0f},
                        {0, 3, 262144.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " mission " << int(c.mission));
    // Rewinding the top makes each pass allocate at 0x700010 again; otherwise the check below
    // would keep reading the first case's block.
    WriteU32(0x41178C, 4);
    WriteU8(kMissionContext + 41, c.mode);
    WriteU8(kMissionContext + 39, c.mission);
    game::CreateMissionBlocks();
    EXPECT_EQ(ReadU32(0x700010 + 32), F(c.half_size));
  }
}

TEST_F(ScriptFixture, EventTableIsFilledFromTheScriptBlock) {
  MissionScriptBlock block;
  block.start = ScriptCode().Byte(0x28).End().bytes();
  block.opening_end = ScriptCode().Byte(0x29).End().bytes();
  block.phase_change = ScriptCode().Byte(0x52).End().bytes();
  const auto say = [](std::int16_t id) { return ScriptCode().Half(0x10, 0, id).End().bytes(); };
  block.mission_time = {{10, say(1)}};
  block.phase_a_time = {{20, say(2)}};
  block.phase_b_time = {{30, say(3)}, {40, say(4)}};
  block.first_unit = {{1, say(5)}, {2, say(6)}};
  block.second_unit = {{2, say(7)}};
  block.third_unit = {{1, say(8)}, {3, say(9)}};
  block.any_events = {{0, 1, say(10)}, {2, 1, say(11)}};
  block.phase_a_events = {{5, 2, say(12)}};
  block.phase_b_events = {{7, 1, say(13)}};
  const MissionScriptLayout l = WriteMissionScriptBlock(0x4A0000, block);
  // Bit 0x10000000 in unit word +72 lets a unit take script addresses. Unit 3 is named in the
  // third list but lacks the bit.
  for (const std::uint32_t n : {1u, 2u}) WriteU32(Unit(n) + 72, 0x10000000);
  WriteU32(Unit(3) + 148, 0x5555);  // not placed: keeps its word
  for (std::uint32_t i = 0; i < 168; i += 4) WriteU32(kTable + i, 0xDDDDDDDD);

  game::SetupMissionEventTable(kTable, 0x4A0000);

  // The table opens with 18 words: three scripts, nine list bases and six list starts. The 24
  // lookup words follow at +72, which fills its 168 bytes.
  const std::vector<std::uint32_t> words = {
      l.start, l.opening_end, l.phase_change, l.mission_time.base, l.phase_a_time.base, l.phase_b_time.base,
      l.first_unit.base, l.second_unit.base, l.third_unit.base, l.any_events.base, l.phase_a_events.base,
      l.phase_b_events.base, l.mission_time.list, l.phase_a_time.list, l.phase_b_time.list, l.first_unit.list,
      l.second_unit.list, l.third_unit.list};
  for (std::uint32_t i = 0; i < words.size(); ++i) EXPECT_EQ(ReadU32(kTable + 4 * i), words[i]) << "word +" << 4 * i;
  const std::uint32_t any = l.any_events.list, a = l.phase_a_events.list, b = l.phase_b_events.list;
  // Lookup word i holds the first entry whose event number is at least i, or 0 when none is left.
  // The any-phase list has events 0 and 2 in 4-byte entries, so word 0 gives the first, words 1
  // and 2 the second, and words 3 to 7 are 0.
  const std::vector<std::uint32_t> groups = {any, any + 4, any + 4, 0, 0, 0, 0, 0,  // any phase
                                             a,   a,       a,       a, a, a, 0, 0,  // phase A
                                             b,   b,       b,       b, b, b, b, b};
  for (std::uint32_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(ReadU32(kTable + 72 + 4 * i), groups[i]) << "group word " << i;
  }
  EXPECT_EQ(ReadU32(Unit(1) + 140), l.first_unit.scripts[0]);
  EXPECT_EQ(ReadU32(Unit(2) + 140), l.first_unit.scripts[1]);
  EXPECT_EQ(ReadU32(Unit(2) + 144), l.second_unit.scripts[0]);
  EXPECT_EQ(ReadU32(Unit(1) + 144), 0u);
  EXPECT_EQ(ReadU32(Unit(1) + 148), l.third_unit.scripts[0]);
  EXPECT_EQ(ReadU32(Unit(3) + 148), 0x5555u);
}

TEST_F(ScriptFixture, LimitsFromACommandTruncateAndSaturate) {
  struct Case {
    const char* name;
    float x;
    float operands[3];
    std::uint32_t expected[3];
  };
  // The sum of operand and x is cut toward zero and held within 0 to 0xFFFFFFFF; NaN gives 0. For
  // example 2.9 + 0.25 = 3.15 gives 3, and 4294967040, the largest float below 2^32, still
  // converts exactly.
  const Case cases[] = {
      {"negative, below one, too large", 0.0f, {-5.0f, 0.7f, 5.0e9f}, {0, 0, 0xFFFFFFFFu}},
      {"infinity, NaN, just below 2^32",
       0.0f,
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 4294967040.0f},
       {0xFFFFFFFFu, 0, 0xFFFFFF00u}},
      // FPU add: 8388609 + 1.75 is 8388610 (IEEE and VU round to 8388611).
      {"offset added like the FPU", 1.75f, {8388609.0f, -0.5f, 98.0f}, {8388610, 1, 99}},
      {"exactly one", 0.25f, {0.75f, 1.0f, 2.9f}, {1, 1, 3}},
      {"exactly 2^32 saturates", 0.0f, {4294967296.0f, 4294967040.0f, 1.0e38f}, {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Of the preset rule bits the command clears just 0x400; the others have to survive.
    WriteU32(kDef + 16, 0x80000603);
    WriteF32(kScript + 4, c.operands[0]);
    WriteF32(kScript + 8, c.operands[1]);
    WriteF32(kScript + 12, c.operands[2]);
    game::SetDefinitionLimitsFromCommand(kScript, c.x);
    EXPECT_EQ(ReadU32(kDef + 16), 0x80000203u);
    EXPECT_EQ(ReadU32(kDef + 56), c.expected[0]);
    EXPECT_EQ(ReadU32(kDef + 60), c.expected[1]);
    EXPECT_EQ(ReadU32(kDef + 64), c.expected[2]);
  }
}

}  // namespace
}  // namespace mission_blocks_test
}  // namespace tavo::test
