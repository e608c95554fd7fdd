/*
 * Checks how a player's part list turns flight state into channel values, and which model joints
 * are recomputed for the players. PartAnimationTest links a unit, its state, a list and a model
 * set in guest memory; a test then writes a list, runs AnimateAircraftParts and compares the value
 * kept in the state with the one sent to the model instance. Kept values carry over from call to
 * call, so tests preset them where a rate limit, accumulation or a skipped write matters.
 * PlayerJointsTest instead plants a false translation in dirty joints and looks at which ones the
 * joint updates replace.
 */
#include "world/models/part_animation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "log_lines.h"
#include "models_fixture.h"
#include "ps2_float.h"
#include "world/models/joints.h"

namespace tavo::game {
namespace part_animation_test {
namespace {

using test::SyntheticModel;

// The blocks lie clear of each other, of the model data at 0x100000 and of the arena at 0x800000.
// The state needs the room up to 0x210000, since tests reach offset 1216 in it.
constexpr std::uint32_t kUnit = 0x200000, kState = 0x201000;
constexpr std::uint32_t kWork = 0x210000, kList = 0x220000;
constexpr std::uint32_t kModelSet = 0x230000, kSetInstances = 0x230100, kSetCounts = 0x230200;
constexpr float kMax = std::numeric_limits<float>::max();

// One 20-byte term of an entry. The defaults map 0..1 onto 0..1, so {8} states just a kind. Equal
// y0 and y1 make the result constant whatever the input, which is how the kind 10 terms below
// supply fixed values.
struct Term {
  std::int16_t kind = 0;
  std::uint16_t op = 0;
  float a = 0, y0 = 0, b = 1, y1 = 1;
};
// One 96-byte entry: the output count, seven channel bytes, base at +8, rate at +12 and four terms
// of 20 bytes from +16. The case names call base V0.
struct Entry {
  std::int8_t outputs = 1;
  std::vector<std::uint8_t> channels;
  float base = 0, rate = 1;
  std::vector<Term> terms;
};

// Two nodes driven by channels 0 and 67: the instance has the 68 channels
// the part animation sends to.
SyntheticModel PartModel() {
  // The channel number 67 on the second node is what makes the instance's channel array reach 68
  // entries; with a lower number the companion channels 66 and 67 would have no place to be sent
  // to.
  SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode(), MeshNode()};
  recipe.nodes[0].children = {1};
  recipe.nodes[1].channel = 67;
  return recipe;
}

// Sets up player 0 with one model, so a test needs to write just its list and inputs.
class PartAnimationTest : public ModelsTest {
 protected:
  // The base SetUp comes first because it provides the arena and the series tables; Load then
  // builds the instance whose address goes into the model set below.
  void SetUp() override {
    ModelsTest::SetUp();
    Load(PartModel());
    // These words are per player: the unit pointers are 4 bytes apart, the list pointers in the
    // work block 64, the instance pointers 4 and the model counts 1. Only player 0's are filled
    // here.
    WriteU32(0x2A1F70, kUnit);
    WriteU32(kUnit + 68, kState);
    WriteU32(0x4104C4, kWork);
    WriteU32(kWork + 5984, kList);
    WriteU32(0x4106A4, kModelSet);
    WriteU32(kModelSet + 0, kSetInstances);
    WriteU32(kSetInstances, kInstance);
    WriteU32(kModelSet + 28, kSetCounts);
    WriteU8(kSetCounts, 1);
    // The heading rule gives (yaw + 3) / 8, brought into 0..1 by whole steps. Yaw 1 gives 0.5, yaw
    // 7 gives 1.25 and so 0.25, and yaw -5 gives -0.25 and so 0.75.
    WriteF32(0x40DD9C, 3.0f);  // heading offset
    WriteF32(0x40DDA0, 8.0f);  // heading scale
  }

  // Writes the count at +4 and the entries from +8. A negative count stands for the real number of
  // entries; another value lets a test state a count that differs from it. Entries of an earlier,
  // longer list stay in memory behind the new ones.
  static void WriteList(const std::vector<Entry>& entries, std::int32_t count = -1) {
    WriteU32(kList + 4, static_cast<std::uint32_t>(count < 0 ? static_cast<std::int32_t>(entries.size()) : count));
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const std::uint32_t at = kList + 8 + 96 * static_cast<std::uint32_t>(e);
      // Clearing the entry first leaves unused terms with kind 0, which ends the term list, and
      // unused channel bytes at 0.
      Memory().Fill(at, 0, 96);
      WriteU8(at, static_cast<std::uint8_t>(entries[e].outputs));
      // At most seven channels fit: an eighth would land on the base value, which is written
      // afterwards and would replace it.
      for (std::size_t k = 0; k < entries[e].channels.size(); ++k)
        WriteU8(at + 1 + static_cast<std::uint32_t>(k), entries[e].channels[k]);
      WriteF32(at + 8, entries[e].base);
      WriteF32(at + 12, entries[e].rate);
      for (std::size_t t = 0; t < entries[e].terms.size(); ++t) {
        // Four terms fill the entry exactly, 16 + 4 * 20 = 96; a fifth would run into the next
        // entry.
        const std::uint32_t term = at + 16 + 20 * static_cast<std::uint32_t>(t);
        const Term& x = entries[e].terms[t];
        WriteU16(term, static_cast<std::uint16_t>(x.kind));
        WriteU16(term + 2, x.op);
        WriteF32(term + 4, x.a);
        WriteF32(term + 8, x.y0);
        WriteF32(term + 12, x.b);
        WriteF32(term + 16, x.y1);
      }
    }
  }
  // The value kept in player 0's state from call to call. Channel 9 lies at 448 + 36 = 484, and
  // channel 191 at 1212 is the last one the animation accepts.
  static float Stored(std::uint32_t ch) { return ReadF32(kState + 448 + 4 * ch); }
  static void Store(std::uint32_t ch, float v) { WriteF32(kState + 448 + 4 * ch, v); }
  // The value the model instance received, read through the channel array pointer at +4 of the
  // instance.
  static float Sent(std::uint32_t ch) { return ReadF32(ReadU32(kInstance + 4) + 4 * ch); }
};

// One entry over channel 5 (immediate unless stated), run once: the value
// stored and sent.
struct ChannelCase {
  const char* name;
  Entry entry;
  std::vector<std::pair<std::uint32_t, float>> inputs;  // AircraftState offset, value
  // Position and heading words of the unit, at +4 and +20. Up is negative: y = -32768 is half of
  // the 65536 range and gives 0.5, while a positive y gives 0.
  float y = 0, yaw = 0;
  // Stored in the channel before the call: the start of a rate-limited or accumulating step, and
  // in other cases a value that shows whether the result was written.
  float before = 0;
  std::uint32_t immediate = 1;
  float expected;
};

// J is the result of the terms so far and Z the value of the current one. With V0 = 0.25, op 5
// makes 0.5 + (0.5 - 0.25) = 0.75 and op 6 makes 0.25 + (0.75 - 0.25) * 0.5 = 0.5. For op 4 the
// distances from 0.5 are 0.1, 0.375 and 0.25, so 0.125 wins.
TEST_F(PartAnimationTest, ChannelRulesAndTermsAsTheListStatesThem) {
  using guest::FpuAdd;
  using guest::FpuSub;
  // Both lie below the smallest normal 0x00800000, so they differ as bits but their difference
  // counts as zero. The input 0x00180000 is halfway between them: exact arithmetic would give 0.5,
  // whereas the expected result is y1, 0.75.
  const float denormal_a = std::bit_cast<float>(0x00100000u), denormal_b = std::bit_cast<float>(0x00200000u);
  // Accumulation takes off 1 while the value is above 1, so 2.5 + 0.5 = 3 ends at 1 and not 0, and
  // 0.25 - 0.5 stays at -0.25 without being raised.
  const ChannelCase cases[] = {
      {"altitude rule: half way up", {1, {5}, 0, 1, {{8}}}, {}, -32768.0f, 0, 0.25f, 1, 0.5f},
      {"altitude rule: on the ground", {1, {5}, 0, 1, {{8}}}, {}, 100.0f, 0, 0.25f, 1, 0.0f},
      {"altitude rule: from 65536 up", {1, {5}, 0, 1, {{8}}}, {}, -70000.0f, 0, 0.25f, 1, 1.0f},
      {"[kind 1, kind 8]: the altitude, not the term",
       {1, {5}, 0, 1, {{1, 0, 0, 0, 1, 1}, {8}}}, {{592, 0.75f}}, -16384.0f, 0, 0, 1, 0.25f},
      {"ordinary term maps input a..b to y0..y1",
       {1, {5}, 0, 1, {{1, 0, 2.0f, 0.2f, 4.0f, 0.6f}}}, {{592, 3.0f}}, 0, 0, 0, 1,
       FpuAdd(0.2f, guest::FpuMul(FpuSub(0.6f, 0.2f), 0.5f))},
      {"a = b passes the raw input", {1, {5}, 0, 1, {{4, 0, 0.5f, 0, 0.5f, 1}}}, {{584, 0.3f}}, 0, 0, 0, 1, 0.3f},
      {"bounds differing below the smallest normal divide by the FPU's zero",
       {1, {5}, 0, 1, {{2, 0, denormal_a, 0.25f, denormal_b, 0.75f}}}, {{600, std::bit_cast<float>(0x00180000u)}},
       0, 0, 0, 1, 0.75f},
      {"input below a clamps to y0", {1, {5}, 0, 1, {{3, 0, 1, 0.2f, 2, 0.9f}}}, {{596, -5.0f}}, 0, 0, 0, 1, 0.2f},
      {"a kind without input reads V0", {1, {5}, 0.5f, 1, {{11, 0, 0, 0, 1, 0.5f}}}, {}, 0, 0, 0, 1, 0.25f},
      {"output above 1 is cut to 1", {1, {5}, 0, 1, {{5, 0, 0, 0, 1, 3.0f}}}, {{588, 1.0f}}, 0, 0, 0, 1, 1.0f},
      {"output below 0 is raised to 0", {1, {5}, 0, 1, {{6, 0, 0, -3.0f, 1, -1.0f}}}, {{604, 1.0f}}, 0, 0, 0.5f, 1,
       0.0f},
      {"op 2 keeps the larger", {1, {5}, 0, 1, {{10, 0, 0, 0.6f, 1, 0.6f}, {10, 2, 0, 0.3f, 1, 0.3f}}}, {}, 0, 0, 0, 1,
       0.6f},
      {"op 3 keeps the smaller", {1, {5}, 0, 1, {{10, 0, 0, 0.6f, 1, 0.6f}, {10, 3, 0, 0.3f, 1, 0.3f}}}, {}, 0, 0, 0,
       1, 0.3f},
      {"op 4 keeps the one further from 0.5",
       {1, {5}, 0, 1, {{10, 0, 0, 0.6f, 1, 0.6f}, {10, 4, 0, 0.125f, 1, 0.125f}, {10, 4, 0, 0.75f, 1, 0.75f}}}, {}, 0,
       0, 0, 1, 0.125f},
      {"op 4 keeps J when both are as far from 0.5",
       {1, {5}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}, {10, 4, 0, 0.25f, 1, 0.25f}}}, {}, 0, 0, 0, 1, 0.75f},
      {"op 5 adds Z less V0, at most 1",
       {1, {5}, 0.25f, 1, {{10, 0, 0, 0.5f, 1, 0.5f}, {10, 5, 0, 0.5f, 1, 0.5f}}}, {}, 0, 0, 0, 1, 0.75f},
      {"op 5 is cut at 1", {1, {5}, 0.0f, 1, {{10, 0, 0, 0.75f, 1, 0.75f}, {10, 5, 0, 0.5f, 1, 0.5f}}}, {}, 0, 0, 0, 1,
       1.0f},
      {"op 6 scales J about V0",
       {1, {5}, 0.25f, 1, {{10, 0, 0, 0.75f, 1, 0.75f}, {10, 6, 0, 0.5f, 1, 0.5f}}}, {}, 0, 0, 0, 1, 0.5f},
      {"op 7 leaves J and skips the raise to 0",
       {1, {5}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}, {10, 7, 0, -1.0f, 1, -1.0f}}}, {}, 0, 0, 0, 1, 0.75f},
      {"four terms run, the fourth decides", {1, {5}, 0, 1,
        {{10, 0, 0, 0.1f, 1, 0.1f}, {10, 2, 0, 0.2f, 1, 0.2f}, {10, 2, 0, 0.3f, 1, 0.3f}, {10, 2, 0, 0.4f, 1, 0.4f}}},
       {}, 0, 0, 0, 1, 0.4f},
      {"a kind-0 term ends the list", {1, {5}, 0, 1, {{10, 0, 0, 0.1f, 1, 0.1f}, {0, 0, 0, 0.9f, 1, 0.9f}}}, {}, 0, 0,
       0, 1, 0.1f},
      {"heading rule", {1, {5}, 0, 1, {{9}}}, {}, 0, 1.0f, 0, 1, 0.5f},
      {"heading above 1 is reduced", {1, {5}, 0, 1, {{9}}}, {}, 0, 7.0f, 0, 1, 0.25f},
      {"heading below 0 is raised", {1, {5}, 0, 1, {{9}}}, {}, 0, -5.0f, 0, 1, 0.75f},
      {"a heading of exactly 1 is kept", {1, {5}, 0, 1, {{9}}}, {}, 0, 5.0f, 0.5f, 1, 1.0f},
      {"a heading of exactly 0 is kept", {1, {5}, 0, 1, {{9}}}, {}, 0, -3.0f, 0.5f, 1, 0.0f},
      {"accumulating 0.95 by 0.1 is reduced once", {1, {5}, 0, 0.1f, {{7}}}, {}, 0, 0, 0.95f, 0,
       FpuSub(FpuAdd(0.95f, 0.1f), 1.0f)},
      {"accumulating adds with the FPU's alignment", {1, {5}, 0, 0.2f, {{7}}}, {}, 0, 0, 0.9f, 0,
       FpuSub(FpuAdd(0.9f, 0.2f), 1.0f)},
      {"accumulating to a whole number gives 1", {1, {5}, 0, 0.5f, {{7}}}, {}, 0, 0, 2.5f, 0, 1.0f},
      {"accumulating far above 1 ends in 0..1", {1, {5}, 0, 0.0f, {{7}}}, {}, 0, 0, 1000.25f, 0, 0.25f},
      {"accumulating at or below 1 stays", {1, {5}, 0, -0.5f, {{7}}}, {}, 0, 0, 0.25f, 0, -0.25f},
      {"rate limit upwards", {1, {5}, 0, 0.125f, {{10, 0, 0, 1, 1, 1}}}, {}, 0, 0, 0.25f, 0, 0.375f},
      {"rate limit downwards", {1, {5}, 0, 0.125f, {{10, 0, 0, 0, 1, 0}}}, {}, 0, 0, 0.25f, 0, 0.125f},
      {"within the rate the target is reached", {1, {5}, 0, 0.5f, {{10, 0, 0, 0.5f, 1, 0.5f}}}, {}, 0, 0, 0.25f, 0,
       0.5f},
      {"immediate only when it is 1", {1, {5}, 0, 0.125f, {{10, 0, 0, 1, 1, 1}}}, {}, 0, 0, 0.25f, 2, 0.375f},
  };
  // All cases share one state block, so each sets the position, heading and earlier value anew.
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteList({c.entry});
    for (const auto& [offset, value] : c.inputs) WriteF32(kState + offset, value);
    WriteF32(kUnit + 4, c.y);
    WriteF32(kUnit + 20, c.yaw);
    Store(5, c.before);
    AnimateAircraftParts(0, c.immediate);
    // Comparing bits catches a difference in the last place and tells -0 from 0, both of which a
    // float comparison with tolerance would let through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Stored(5)), std::bit_cast<std::uint32_t>(c.expected)) << Stored(5);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Sent(5)), std::bit_cast<std::uint32_t>(c.expected));
    // Clears the inputs again so that the next case starts from zeros in the state.
    for (const auto& [offset, value] : c.inputs) WriteF32(kState + offset, 0.0f);
  }
}

// Read as a term, the second entry's count 1 and channel 6 would form the kind 0x0601. That is not
// 0, so the kind-0 rule would not end the terms there; the limit of four has to.
TEST_F(PartAnimationTest, TermsStopAfterTheFourthEvenWhenTheNextEntryFollows) {
  // The bytes after term 3 are the next entry's, not a fifth term.
  WriteList({{1, {5}, 0, 1,
              {{10, 0, 0, 0.1f, 1, 0.1f}, {10, 2, 0, 0.2f, 1, 0.2f}, {10, 2, 0, 0.3f, 1, 0.3f}, {10, 2, 0, 0.4f, 1, 0.4f}}},
             {1, {6}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(5), 0.4f);
  EXPECT_EQ(Stored(6), 0.25f);
}

// Keeps the accumulation case with 0.9 and 0.2 meaningful: if both ways of adding agreed, it would
// pass with plain float arithmetic too.
TEST_F(PartAnimationTest, TheAlignmentCaseTellsTheFpuAddFromPlainArithmetic) {
  // 0.2 is aligned to 0.9's exponent before the add and loses a low bit.
  EXPECT_NE(guest::FpuSub(guest::FpuAdd(0.9f, 0.2f), 1.0f), (0.9f + 0.2f) - 1.0f);
}

TEST_F(PartAnimationTest, RateLimitReachesTheTargetInTenCallsOrAtOnceWhenImmediate) {
  WriteList({{1, {5}, 0, 0.1f, {{10, 0, 0, 1, 1, 1}}}});
  Store(5, 0.0f);
  AnimateAircraftParts(0, 0);
  EXPECT_EQ(Stored(5), 0.1f);
  // Starts at 1 because the first of the ten calls was made above.
  for (int call = 1; call < 10; ++call) AnimateAircraftParts(0, 0);
  // Ten float additions of 0.1 need not sum to exactly 1, hence the tolerance here and the
  // matching bound on overshoot.
  EXPECT_NEAR(Stored(5), 1.0f, 1e-6f);
  EXPECT_LT(Stored(5), 1.0f + 1e-6f);
  Store(5, 0.0f);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(5), 1.0f);
}

// Mode 2 withholds channel 15 from the model only: the state still takes the new value, and
// channel 14 of the same entry is sent as usual.
TEST_F(PartAnimationTest, FlightModeTwoKeepsOnlyChannelFifteenFromTheModel) {
  WriteList({{2, {14, 15}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  WriteU8(kWork + 5715, 2);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(14), 0.25f);
  EXPECT_EQ(Stored(15), 0.25f);
  EXPECT_EQ(Sent(14), 0.25f);
  EXPECT_EQ(Sent(15), 0.5f);  // the instance's start value
  // The same list in another mode sends channel 15 again, so the earlier 0.5 came from the mode
  // byte and not from the entry.
  WriteU8(kWork + 5715, 1);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Sent(15), 0.25f);
}

// The skip works per channel and not per entry: the second entry loses 12 but still sets 13.
TEST_F(PartAnimationTest, AChannelListedTwiceIsSetByTheFirstEntryOnly) {
  WriteList({{1, {12}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}},
             {2, {12, 13}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}}},
             // Channel numbers share one bit per number modulo 32: 44 counts as 12.
             {1, {44}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}}}});
  // A value no entry produces, so that a write to channel 44 would show.
  Store(44, 0.125f);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(12), 0.25f);
  EXPECT_EQ(Sent(12), 0.25f);
  EXPECT_EQ(Stored(13), 0.75f);
  EXPECT_EQ(Stored(44), 0.125f);
  // The set starts empty on every call.
  WriteList({{1, {44}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}}}});
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(44), 0.75f);
}

// Channel 9 also feeds 66, and channel 10 feeds 67.
TEST_F(PartAnimationTest, ChannelsNineAndTenAlsoSendTheirCompanionChannels) {
  // +484 and +488 are the stored values of channels 9 and 10 themselves: the
  // companions get the value just computed.
  WriteF32(kState + 484, 0.125f);
  // The presets 0.125 and 0.375 differ from the computed values, so a companion sent before the
  // new value was stored would be noticed.
  WriteF32(kState + 488, 0.375f);
  WriteList({{1, {9}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Sent(66), 0.25f);
  // Still the instance's start value: channel 9 leaves the companion of channel 10 alone.
  EXPECT_EQ(Sent(67), 0.5f);
  WriteList({{1, {10}, 0, 1, {{10, 0, 0, 0.75f, 1, 0.75f}}}});
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Sent(67), 0.75f);
  EXPECT_EQ(Sent(66), 0.25f);
}

// Covers the count byte of an entry and the entry count of the list, which each limit the work on
// their own.
TEST_F(PartAnimationTest, OutputCountsEndSkipOrAreBoundedByTheEntry) {
  // A negative count writes nothing and the list goes on; a zero count ends it.
  WriteList({{-1, {3}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}},
             {1, {4}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}},
             {0, {6}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}},
             {1, {7}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(3), 0.0f);
  EXPECT_EQ(Stored(4), 0.25f);
  EXPECT_EQ(Stored(6), 0.0f);
  EXPECT_EQ(Stored(7), 0.0f);

  // The entry count stops the list before an entry with outputs.
  WriteList({{1, {20}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}, {1, {21}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}}, 1);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(20), 0.25f);
  EXPECT_EQ(Stored(21), 0.0f);

  // A count byte of 100 lists only the seven bytes before V0.
  WriteList({{100, {22, 23, 24, 25, 26, 27, 28}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  // Takes the V0 word of the first entry, at +8 within it, before the call. If an eighth channel
  // byte were read, it would come from here and name channel 0.
  const std::uint32_t v0_bits = ReadU32(kList + 8 + 8);
  AnimateAircraftParts(0, 1);
  for (std::uint32_t ch = 22; ch <= 28; ++ch) EXPECT_EQ(Stored(ch), 0.25f) << ch;
  EXPECT_EQ(v0_bits, 0u);  // V0 = 0: its bytes would have named channel 0
  EXPECT_EQ(Stored(0), 0.0f);
}

TEST_F(PartAnimationTest, CorruptValuesAreBoundedWithAWarning) {
  // A channel past the aircraft state is neither written nor sent.
  WriteList({{1, {192}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}, {1, {191}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  // Channel 192 would be stored at 448 + 4 * 192 = 1216, so this marker sits on the first word
  // past the channels.
  WriteF32(kState + 1216, 0.5f);
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(ReadF32(kState + 1216), 0.5f);
  EXPECT_EQ(Stored(191), 0.25f);
  EXPECT_EQ(test::CountLogLines("past the aircraft state"), 1);

  // An accumulating value from 2^24 on cannot be reduced by steps: it restarts at 0.
  WriteList({{1, {5}, 0, 0, {{7}}}});
  // From 2^24 upwards neighbouring floats are at least 2 apart. Taking 1 from a large value such
  // as kMax gives the same value back, so reducing by steps would never end.
  Store(5, 16777216.0f);
  AnimateAircraftParts(0, 0);
  EXPECT_EQ(Stored(5), 0.0f);
  Store(5, 16777215.0f);  // the largest one the steps still reduce: to 1
  AnimateAircraftParts(0, 0);
  EXPECT_EQ(Stored(5), 1.0f);
  Store(5, kMax);
  AnimateAircraftParts(0, 0);
  EXPECT_EQ(Stored(5), 0.0f);
  // Two of the three calls passed the limit, yet one line is expected: the warning is not
  // repeated.
  EXPECT_EQ(test::CountLogLines("cannot be reduced"), 1);

  // An entry count far past guest memory stops where the entries end.
  WriteList({{1, {5}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}}, 0x7FFFFFFF);
  // The first list of this test left an entry with one output here, and WriteList rewrites only
  // the entries it is given.
  WriteU8(kList + 8 + 96, 0);  // a second entry that ends the list
  AnimateAircraftParts(0, 1);
  EXPECT_EQ(Stored(5), 0.25f);
}

// The list is written by hand because WriteList fills player 0's. One kind 8 term on channel 6
// with y = -65536 gives exactly 1. The rate stays 0, which does not matter in an immediate call.
TEST_F(PartAnimationTest, PlayerOneUsesItsOwnListUnitAndModels) {
  constexpr std::uint32_t kUnit1 = 0x240000, kState1 = 0x241000, kList1 = 0x250000;
  WriteU32(0x2A1F74, kUnit1);
  WriteU32(kUnit1 + 68, kState1);
  WriteU32(kWork + 5984 + 64, kList1);
  // Both players point at the same instance, so Sent still reads the right channel array; the
  // separate state blocks show whose list ran.
  WriteU32(kSetInstances + 4, kInstance);
  WriteU8(kSetCounts + 1, 1);
  WriteU32(kList1 + 4, 1);
  WriteU8(kList1 + 8, 1);
  WriteU8(kList1 + 9, 6);
  WriteU16(kList1 + 8 + 16, 8);
  WriteF32(kUnit1 + 4, -65536.0f);
  AnimateAircraftParts(1, 1);
  EXPECT_EQ(ReadF32(kState1 + 448 + 24), 1.0f);
  EXPECT_EQ(Sent(6), 1.0f);
  EXPECT_EQ(Stored(6), 0.0f);
}

TEST_F(PartAnimationTest, AThirdPlayerIndexAnimatesNothing) {
  // Unit 2 is set up like a player, with a list of its own: still refused.
  WriteU32(0x2A1F78, kUnit);
  WriteU32(kWork + 5984 + 128, kList);
  WriteList({{1, {5}, 0, 1, {{10, 0, 0, 0.25f, 1, 0.25f}}}});
  // Differs from the 0.25 the list would store, so an animated player 2 would show in the shared
  // unit.
  Store(5, 0.75f);
  AnimateAircraftParts(2, 1);
  EXPECT_EQ(Stored(5), 0.75f);
  EXPECT_EQ(Sent(5), 0.5f);  // the instance's start value
  EXPECT_EQ(test::CountLogLines("player 2; nothing animated"), 1);
}

// Joint updates of the ModelSet: dirty joints of the players' variant and
// first three collision instances are recomputed, nothing else.
class PlayerJointsTest : public ModelsTest {
 protected:
  // The set points to three tables: variant pointers, collision pointers and variant counts, one
  // element per player. They are 16 bytes apart, leaving room for the extra third element a test
  // writes.
  static constexpr std::uint32_t kSet = 0x230000, kInst = 0x230100, kColl = 0x230110, kCounts = 0x230120;
  static constexpr std::uint32_t kInstances = 0x300000, kCollision = 0x310000;

  // Copies of the loaded instance, each with its own arrays.
  static void BuildInstances(std::uint32_t at, std::uint32_t count) {
    // Instances are 76 bytes each and stand in a row, as the update code expects to step through a
    // player's variants.
    for (std::uint32_t k = 0; k < count; ++k) InitModelInstance(at + 76 * k, kDef);
  }
  // Joint 0 dirty, its world translation marked.
  static void MarkDirty(std::uint32_t instance) {
    // Bit value 4 in a joint's flag word means dirty; the write replaces the whole word.
    WriteU32(ReadU32(instance + 0), 4);
    // Byte 48 is the x translation of the matrix. A recomputed joint holds the recipe's 7, an
    // untouched one keeps this -1.
    WriteF32(ReadU32(instance + 16) + 48, -1.0f);
  }
  static float WorldX(std::uint32_t instance) { return ReadF32(ReadU32(instance + 16) + 48); }
};

TEST_F(PlayerJointsTest, UpdatesVariantsAndThreeCollisionModelsOfEachPlayer) {
  SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode()};
  recipe.nodes[0].flags = 1;
  recipe.nodes[0].translation = {7.0f, 0, 0, 1};
  Load(recipe);
  // Five variants for player 0, four for player 1 and one spare. Of the eight collision instances
  // each player gets four, one more than is updated.
  BuildInstances(kInstances, 10);
  BuildInstances(kCollision, 8);
  WriteU32(kSet + 0, kInst);
  WriteU32(kSet + 8, kColl);
  WriteU32(kSet + 28, kCounts);
  WriteU32(kInst + 0, kInstances);
  WriteU32(kInst + 4, kInstances + 5 * 76);
  WriteU32(kColl + 0, kCollision);
  WriteU32(kColl + 4, kCollision + 4 * 76);
  WriteU8(kCounts + 0, 5);
  WriteU8(kCounts + 1, 4);
  // Words past the two players' are not read.
  WriteU32(kInst + 8, kInstances + 9 * 76);
  WriteU8(kCounts + 2, 1);
  for (std::uint32_t k = 0; k < 10; ++k) MarkDirty(kInstances + 76 * k);
  for (std::uint32_t k = 0; k < 8; ++k) MarkDirty(kCollision + 76 * k);

  UpdatePlayerModelJoints(kSet);
  for (std::uint32_t k = 0; k < 9; ++k) EXPECT_EQ(WorldX(kInstances + 76 * k), 7.0f) << k;
  // Guards two limits at once: this instance follows player 1's fourth variant and is also what
  // the third pointer word names.
  EXPECT_EQ(WorldX(kInstances + 9 * 76), -1.0f);  // player 1 has four variants
  for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(WorldX(kCollision + 76 * k), 7.0f) << k;
  for (std::uint32_t k : {3u, 7u}) EXPECT_EQ(WorldX(kCollision + 76 * k), -1.0f) << k;
  // Dirty-only: a joint that is not dirty keeps its matrix.
  WriteF32(ReadU32(kInstances + 16) + 48, -2.0f);
  UpdatePlayerModelJoints(kSet);
  EXPECT_EQ(WorldX(kInstances), -2.0f);

  // A player without an aircraft, and one without collision models, are skipped.
  WriteU32(kInst + 0, 0);
  WriteU32(kColl + 4, 0);
  MarkDirty(kInstances);
  MarkDirty(kCollision);
  MarkDirty(kInstances + 5 * 76);
  UpdatePlayerModelJoints(kSet);
  EXPECT_EQ(WorldX(kInstances), -1.0f);
  // Player 0's collision pointer is still set here: a missing aircraft skips the player's
  // collision models as well, while player 1's missing collision pointer does not hold back its
  // variants.
  EXPECT_EQ(WorldX(kCollision), -1.0f);
  EXPECT_EQ(WorldX(kInstances + 5 * 76), 7.0f);
}

// The fifth variant is index 4 of a player's row, so instance 4 for player 0 and 5 + 4 = 9 for
// player 1.
TEST_F(PlayerJointsTest, ResetUpdatesTheFifthVariantOnlyWhenThePlayerHasIt) {
  SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode()};
  recipe.nodes[0].flags = 1;
  recipe.nodes[0].translation = {7.0f, 0, 0, 1};
  Load(recipe);
  BuildInstances(kInstances, 10);
  WriteU32(kSet + 0, kInst);
  WriteU32(kSet + 28, kCounts);
  WriteU32(kInst + 0, kInstances);
  WriteU32(kInst + 4, kInstances + 5 * 76);
  WriteU8(kCounts + 0, 5);
  WriteU8(kCounts + 1, 4);
  for (std::uint32_t k = 0; k < 10; ++k) MarkDirty(kInstances + 76 * k);

  ResetModelJointMatrices(kSet, 0);
  for (std::uint32_t k = 0; k < 10; ++k) EXPECT_EQ(WorldX(kInstances + 76 * k), k == 4 ? 7.0f : -1.0f) << k;
  ResetModelJointMatrices(kSet, 1);
  // With a count of 4, instance 9 does not belong to player 1, although it lies directly behind
  // its variants.
  EXPECT_EQ(WorldX(kInstances + 9 * 76), -1.0f);
  // Player 1 with five variants: its own fifth instance only.
  WriteU8(kCounts + 1, 5);
  ResetModelJointMatrices(kSet, 1);
  // Starts at 5 because instance 4 already holds 7 from the reset of player 0.
  for (std::uint32_t k = 5; k < 10; ++k) EXPECT_EQ(WorldX(kInstances + 76 * k), k == 9 ? 7.0f : -1.0f) << k;
}

}  // namespace
}  // namespace part_animation_test
}  // namespace tavo::game
