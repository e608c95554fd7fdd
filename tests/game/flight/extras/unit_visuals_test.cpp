// Unit visuals and gates: the model channels of flagged units, the marked
// unit, the trails of AI aircraft, the attached effect of ground units, the
// gate crossings by table and the zone boxes of a player aircraft.
#include "flight/unit_visuals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "extras_fixture.h"
#include "log_lines.h"
#include "world/terrain/unit_models.h"

namespace tavo::game::test_flight_extras {
namespace unit_visuals_test {
namespace {

constexpr std::uint32_t kEntries = 0x530000, kVariants = 0x540000, kInstances = 0x550000, kValues = 0x560000;
constexpr std::uint32_t kModelDef = 0x570000;
constexpr std::uint32_t kTrailInstances = 0x580000, kExtents = 0x590000;
constexpr std::uint32_t kGates = 0x2A23A0;
constexpr std::uint32_t kStream0 = 0x353BF8;

class VisualsTest : public ExtrasTest {
 protected:
  // Unit n with a model of one variant and one instance whose channels the
  // unit visuals set; the read-back goes through the model table.
  std::uint32_t AddModelUnit(std::uint32_t n, std::uint8_t kind, std::uint32_t flags_a, std::uint32_t flags_b) {
    const std::uint32_t unit = AddUnit(n, kind, flags_b);
    WriteU32(unit + 72, flags_a);
    WriteU32(kModelTable, kEntries);
    WriteU32(kEntries + 24 * n + 4, 1);
    WriteU32(kEntries + 24 * n + 8, kVariants + 32 * n);
    WriteU32(kVariants + 32 * n, kInstances + 64 * n);
    WriteU32(kVariants + 32 * n + 16, 1);
    WriteU32(kInstances + 64 * n + 4, kValues + 16 * n);
    WriteU32(kInstances + 64 * n + 48, kModelDef);
    WriteU32(kModelDef + 4, 4);  // four channels, no joints
    WriteF32(kValues + 16 * n + 4, -9.0f);
    return unit;
  }
  // Unit n's model as its trails read it: one variant of three instances
  // (76 bytes apart) whose extent records (the word +52 of each) hold the
  // half span at +12; only the third instance's is the trail's.
  static void AddTrailModel(std::uint32_t n, float half_span) {
    const std::uint32_t instances = kTrailInstances + 0x100 * n, extents = kExtents + 0x40 * n;
    WriteU32(kModelTable, kEntries);
    WriteU32(kEntries + 24 * n + 4, 1);
    WriteU32(kEntries + 24 * n + 8, kVariants + 32 * n);
    WriteU32(kVariants + 32 * n, instances);
    WriteU32(kVariants + 32 * n + 16, 3);
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteU32(instances + 76 * k + 52, extents + 16 * k);
      WriteF32(extents + 16 * k + 12, k == 2 ? half_span : 99.0f);
    }
  }
  static float Channel(std::uint32_t n) { return GetUnitModelChannel(kModelTable, n, 1); }
  static void Frame(std::uint32_t f) { WriteU32(kWork + 5728, f); }
};

TEST_F(VisualsTest, ChannelKindsOfActiveUpdatedUnitsInTheirOrder) {
  struct Case {
    const char* name;
    std::uint32_t frame, flags_a, flags_b;
    float channel;
  };
  // Unit 0 lies at 0x800000: period 0x800000 % 120 + 120 = 128.
  const Case cases[] = {
      {"blink: (f & 15) / 16", 0x10F3, 0x10, 0x10000100, 0.1875f},
      {"pulse: (f & 255) / 255", 0x10F3, 0x80, 0x10000100, 243.0f / 255.0f},
      {"blink then pulse: the pulse wins", 0x10F3, 0x90, 0x10000100, 243.0f / 255.0f},
      {"cycle: (f mod 128) / 128", 0x10F3, 0x40, 0x10000100, 115.0f / 128.0f},
      {"pulse then cycle: the cycle wins", 0x10F3, 0xD0, 0x10000100, 115.0f / 128.0f},
      // A signed modulo: 0x80000003 is -2147483645, -125 modulo 128.
      {"cycle of a frame counter past 2^31", 0x80000003, 0x40, 0x10000100, -125.0f / 128.0f},
      {"no channel kind", 0x10F3, 0x3, 0x10000100, -9.0f},
      {"not updated this frame", 0x10F3, 0x10, 0x10000000, -9.0f},
      {"not active", 0x10F3, 0x10, 0x00000100, -9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddModelUnit(0, 3, c.flags_a, c.flags_b);
    WriteF32(kValues + 4, -9.0f);
    Frame(c.frame);
    UpdateUnitVisuals();
    EXPECT_EQ(Channel(0), c.channel);
  }
}

TEST_F(VisualsTest, CyclePeriodsFollowTheRecordAddress) {
  // Units 1 (0x8000A0: period 168) and 2 (0x800140: period 208) and a unit
  // 3 placed 240 bytes after unit 2 (the same period as unit 2).
  for (std::uint32_t n = 1; n < 4; ++n) AddModelUnit(n, 3, 0x40, 0x10000100);
  WriteU32(0x2A1F70 + 12, 0x800140 + 240);
  WriteU32(0x800140 + 240 + 76, 0x10000100);
  WriteU32(0x800140 + 240 + 72, 0x40);
  WriteU8(0x800140 + 240 + 84, 3);
  Frame(1000);
  UpdateUnitVisuals();
  EXPECT_EQ(Channel(1), 160.0f / 168.0f);  // 1000 mod 168
  EXPECT_EQ(Channel(2), 168.0f / 208.0f);  // 1000 mod 208
  EXPECT_EQ(Channel(3), Channel(2));
}

TEST_F(VisualsTest, EachKindGetsItsOwnEffectsAndTheMarkedUnitItsFlag) {
  AddModelUnit(0, 0, 0, 0x10000100);
  AddModelUnit(1, 1, 0, 0x10000100);
  AddModelUnit(2, 2, 0, 0x10000100);
  AddModelUnit(3, 3, 0, 0x10000100);
  AddModelUnit(4, 0, 0, 0x10000000);  // not updated this frame
  const std::uint32_t marked = Unit(2);
  WriteU8(kUnitHeader + 136, 2);
  WriteU32(marked + 124, 7);
  // The target marker's phase runs on the simulation frame counter (+5724:
  // 485 mod 240 = 5), not on the frame clock (+5728) of the other channels.
  WriteU32(kWork + 5724, 485);
  Frame(1000);
  // Marking on: the marked unit's target marker is animated (its channel 1
  // alone) and the unit gets the marked effect, which its state effect then
  // keeps up.
  WriteU32(kState + 32, 0x2000000);
  WriteU32(0x4106B4, 0x1800000);  // the effect arena
  WriteF32(marked + 0, 123.0f);
  test::WriteGuestVector(marked + 32, 0.0f, 0.0f, 3.0f, 0.0f);
  UpdateUnitVisuals();
  EXPECT_EQ(calls.Names(), (Names{"UpdateAircraftEffects"}));
  for (std::uint32_t n = 0; n < 4; ++n) EXPECT_EQ(Channel(n), n == 2 ? 5.0f / 240.0f : -9.0f) << n;
  EXPECT_EQ(calls.CallsOf("UpdateAircraftEffects")[0].args, (Args{0}));
  // The marked effect refreshes the item of the unit's handle (7) from the
  // unit's position and the length of its velocity.
  EXPECT_EQ(ReadF32(0x1800000 + 0x5FEE0 + 7 * 48), 123.0f);
  EXPECT_EQ(ReadF32(0x1800000 + 0x5FEE0 + 7 * 48 + 36), 3.0f);
  EXPECT_EQ(ReadU16(marked + 86), 0x1000);
  EXPECT_EQ(ReadU32(marked + 124), 7u);
  // Marking off: the flag and the handle go; the marker is not animated.
  calls.Clear();
  WriteU32(kState + 32, 0);
  WriteF32(kValues + 16 * 2 + 4, -9.0f);
  UpdateUnitVisuals();
  EXPECT_EQ(calls.Names(), (Names{"UpdateAircraftEffects"}));
  EXPECT_EQ(Channel(2), -9.0f);
  EXPECT_EQ(ReadU16(marked + 86), 0);
  EXPECT_EQ(ReadU32(marked + 124), 0xFFFFFFFFu);
  // No marked unit: unit 2 keeps its flags.
  calls.Clear();
  WriteU8(kUnitHeader + 136, 255);
  WriteU16(marked + 86, 0x400);
  UpdateUnitVisuals();
  EXPECT_EQ(calls.Names(), (Names{"UpdateAircraftEffects"}));
  EXPECT_EQ(ReadU16(marked + 86), 0x400);
  // Its state effect starts a unit trail: the first item of the pool +0x247E0.
  EXPECT_EQ(ReadU32(marked + 124), 0u);
  EXPECT_EQ(ReadU32(0x1800000 + 0x267E0), 1u);
  // Marking off on a unit with no attached effect of its own (kind 3): the
  // marked unit's reset alone drops its flag and handle.
  WriteU8(kUnitHeader + 136, 3);
  WriteU16(Unit(3) + 86, 0x1000);
  WriteU32(Unit(3) + 124, 7);
  UpdateUnitVisuals();
  EXPECT_EQ(ReadU16(Unit(3) + 86), 0);
  EXPECT_EQ(ReadU32(Unit(3) + 124), 0xFFFFFFFFu);
}

// Only the units the table header counts get their channels, and a count
// past the table's 255 records is held to them (logged once): unit 255, an
// aircraft here, is never updated.
TEST_F(VisualsTest, OnlyTheCountedUnitsOfTheTableGetTheirVisuals) {
  test::MarkLog();
  for (std::uint32_t n : {0u, 1u, 254u}) AddModelUnit(n, 3, 0x10, 0x10000100);
  AddUnit(255, 0, 0x10000100);
  struct Case {
    std::uint32_t count;
    std::vector<std::uint32_t> set, kept;
    int logs;
  };
  const Case cases[] = {
      {1, {0}, {1, 254}, 0},
      {255, {0, 1, 254}, {}, 0},
      {300, {0, 1, 254}, {}, 1},
  };
  Frame(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    calls.Clear();
    for (std::uint32_t n : {0u, 1u, 254u}) WriteF32(kValues + 16 * n + 4, -9.0f);
    WriteU32(kUnitHeader, c.count);
    UpdateUnitVisuals();
    WriteU32(kUnitHeader, 255);  // the model table reads back every unit's channel
    for (std::uint32_t n : c.set) EXPECT_EQ(Channel(n), 0.1875f) << n;
    for (std::uint32_t n : c.kept) EXPECT_EQ(Channel(n), -9.0f) << n;
    EXPECT_EQ(calls.Count("UpdateAircraftEffects"), 0u);
    EXPECT_EQ(test::CountLogLines("Unit table holds 300 units; only the first 255 get their visuals"), c.logs);
  }
}

TEST_F(VisualsTest, WingTipTrailsFromTheHalfSpanAndTheirHandles) {
  const std::uint32_t unit = AddUnit(1, 1, 0x10000100);
  WriteF32(unit + 0, 100.0f);
  WriteF32(unit + 4, 20.0f);
  WriteF32(unit + 8, -30.0f);
  WriteF32(unit + 12, 1.0f);
  WriteU8(unit + 88, 4);  // the model of variant 0
  WriteU32(0x4106B4, 0x1800000);  // the effect arena
  // The trails' half span is unit 1's own: unit 0's differs.
  AddTrailModel(1, 12.5f);
  AddTrailModel(0, 40.0f);
  struct Case {
    const char* name;
    std::uint16_t effect_flags;
    std::uint32_t left, right, second;  // handles before
    Args left_in, right_in;             // handles handed to the trails (none: no trail)
    std::uint32_t left_after, right_after, second_after;
    std::uint16_t effect_flags_after;
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The ribbon trails are real: a new trail takes the lowest free item of the
  // ribbon pool +0x4A830 (528-byte items), a handle refreshes its item, and
  // the newest point sits at the slot of the head counter +522.
  const std::uint32_t ribbons = 0x1800000 + 0x4A830;
  WriteF32(0x40EDC8, 1.0f);  // the direction scales
  WriteF32(0x40EDCC, 1.0f);
  test::WriteGuestVector(unit + 32, 3.0f, 0.0f, 0.0f, 0.0f);  // the velocity, handed as the direction
  const auto empty_ribbons = [&] {
    Memory().Fill(ribbons, 0, 128 * 528 + 20);
  };
  const auto newest_point = [&](std::uint32_t handle) {
    const std::uint32_t item = ribbons + 528 * handle;
    const std::uint32_t slot = 16 * (ReadU16(item + 522) & 15u);
    std::vector<float> p;
    for (std::uint32_t i = 0; i < 4; ++i) p.push_back(ReadF32(item + slot + 4 * i));
    p.push_back(ReadF32(item + 256 + slot));  // the direction's x
    return p;
  };
  const Case cases[] = {
      {"both trails", 0x1, 5, 127, 3, {5}, {127}, 5, 127, 3, 0x1},
      {"handles out of range start anew", 0x1, 128, 0xFFFFFFFE, 3, {kNone}, {kNone}, 0, 1, 3, 0x1},
      {"no handles yet", 0x1, kNone, kNone, 3, {kNone}, {kNone}, 0, 1, 3, 0x1},
      {"the ends of the handle words start anew", 0x1, 0x7FFFFFFF, 0x80000000, 3, {kNone}, {kNone}, 0, 1, 3, 0x1},
      {"trail bit clear: the handles go", 0x0, 5, 6, 3, {}, {}, kNone, kNone, 3, 0x0},
      {"the second trail effect", 0x3, 5, 6, 3, {5}, {6}, 5, 6, 3, 0x3},
      // A start takes the first free item of the pool +0x61010.
      {"the second effect alone", 0x2, 5, 6, kNone, {}, {}, kNone, kNone, 0, 0x2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    empty_ribbons();
    WriteU16(unit + 86, c.effect_flags);
    WriteU32(unit + 124, c.left);
    WriteU32(unit + 128, c.right);
    WriteU32(unit + 132, c.second);
    UpdateUnitTrails(1);
    // Trails drawn: two live ribbons, each holding its tip.
    EXPECT_EQ(ReadU32(ribbons + 128 * 528 + 16), c.left_in.empty() ? 0u : (c.left_in[0] == kNone ? 2u : 0u));
    if (!c.left_in.empty()) {
      EXPECT_EQ(ReadU32(ribbons + 528 * c.left_after + 516), 1u);  // one call each
      EXPECT_EQ(ReadU32(ribbons + 528 * c.right_after + 516), 1u);
      // Level angles: the tips lie the half span to each side of the position.
      EXPECT_EQ(newest_point(c.left_after), (std::vector<float>{87.5f, 20.0f, -30.0f, 1.0f, 3.0f}));
      EXPECT_EQ(newest_point(c.right_after), (std::vector<float>{112.5f, 20.0f, -30.0f, 1.0f, 3.0f}));
    }
    // The second effect refreshes its item of the pool +0x61010 from the
    // unit's position.
    const std::uint32_t second_item = 0x1800000 + 0x61010 + 64 * c.second_after;
    if (c.effect_flags & 2) {
      EXPECT_EQ(ReadF32(second_item), 100.0f);
      EXPECT_EQ(ReadF32(second_item + 52), 48.0f);
    }
    EXPECT_EQ(ReadU32(unit + 124), c.left_after);
    EXPECT_EQ(ReadU32(unit + 128), c.right_after);
    EXPECT_EQ(ReadU32(unit + 132), c.second_after);
    EXPECT_EQ(ReadU16(unit + 86), c.effect_flags_after);
  }
  // A yawed aircraft: a quarter turn about y puts the tips along z.
  calls.Clear();
  empty_ribbons();
  WriteU16(unit + 86, 0x1);
  WriteF32(unit + 20, 1.57079637f);
  UpdateUnitTrails(1);
  ASSERT_EQ(ReadU32(unit + 124), 0u);
  ASSERT_EQ(ReadU32(unit + 128), 1u);
  const std::vector<float> left = newest_point(0), right = newest_point(1);
  EXPECT_NEAR(left[0], 100.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(left[2] + 30.0f), 12.5f, 1e-3f);
  EXPECT_NEAR(right[2] + 30.0f, -(left[2] + 30.0f), 1e-3f);
  // A variant without a model loses its trails for good.
  calls.Clear();
  empty_ribbons();
  WriteF32(unit + 20, 0.0f);
  WriteU8(unit + 90, 1);
  WriteU8(unit + 89, 255);
  WriteU16(unit + 86, 0x3);
  WriteU32(unit + 124, 5);
  UpdateUnitTrails(1);
  EXPECT_EQ(ReadU32(ribbons + 528 * 5 + 516), 0u);
  EXPECT_EQ(ReadU16(unit + 86), 0x2);
  EXPECT_EQ(ReadU32(unit + 124), 0xFFFFFFFFu);
}

TEST_F(VisualsTest, StateEffectsByTheFirstMatchingFlag) {
  const std::uint32_t unit = AddUnit(1, 2, 0x10000100);
  const std::uint32_t angles = unit + 16, velocity = unit + 32;
  WriteU8(unit + 105, 33);
  WriteU32(0x4106B4, 0x1800000);  // the effect arena
  struct Case {
    std::uint16_t flags;
    std::string effect;
    Args args;
    std::uint32_t handle_after;
  };
  const Case cases[] = {
      // The trails are real (below): the single +0x267F0 item answers its
      // handle; unit trail 6 is not live, so its handle goes.
      {0x3F00, "", {}, 6},
      {0x3D00, "", {}, 6},
      {0x3C00, "", {}, 0xFFFFFFFFu},
      {0x3800, "", {}, 0xFFFFFFFFu},
      {0x3000, "", {}, 6},  // the real EmitPool5FEE0Effect: below
      {0x2000, "", {}, 6},  // the real SpawnPool39F40Effect, nothing due: below
      {0x4000, "", {}, 0xFFFFFFFFu},
      {0x0001, "", {}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    calls.Clear();
    WriteU16(unit + 86, c.flags);
    WriteU32(unit + 124, 6);
    if (!c.effect.empty()) calls.Answer(c.effect, {50});
    UpdateUnitStateEffects(1);
    EXPECT_EQ(calls.Names(), c.effect.empty() ? Names{} : Names{c.effect});
    if (!c.effect.empty()) { EXPECT_EQ(calls.calls()[0].args, c.args); }
    EXPECT_EQ(ReadU32(unit + 124), c.handle_after);
  }
  // Flags 0x200 and 0x100 drive the +0x267F0 trail with kinds 4 and 5.
  for (const std::uint16_t kind : {4, 5}) {
    WriteU16(unit + 86, kind == 4 ? 0x3F00 : 0x3D00);
    WriteU32(unit + 124, 0xFFFFFFFFu);
    Memory().Fill(0x1800000 + 0x267F0, 0, 232);
    UpdateUnitStateEffects(1);
    EXPECT_EQ(ReadU32(unit + 124), 0u);
    EXPECT_EQ(ReadU16(0x1800000 + 0x267F0 + 208), kind);
  }
  // Flags 0x400 and 0x800 start unit trails of kind 2, length 150 and kind 1, length 210.
  for (const std::uint16_t kind : {2, 1}) {
    WriteU16(unit + 86, kind == 2 ? 0x3C00 : 0x3800);
    WriteU32(unit + 124, 0xFFFFFFFFu);
    WriteU32(0x1800000 + 0x267E0, 0);
    UpdateUnitStateEffects(1);
    EXPECT_EQ(ReadU32(unit + 124), 0u);
    EXPECT_EQ(ReadU16(0x1800000 + 0x247E0 + 252), kind);
    EXPECT_EQ(ReadU32(0x1800000 + 0x247E0 + 248), kind == 2 ? 150u : 210u);
  }
  // Flag 0x1000 refreshes the effect of handle 6 in the pool +0x5FEE0.
  WriteF32(unit + 0, 77.0f);
  WriteU16(unit + 86, 0x3000);
  WriteU32(unit + 124, 6);
  UpdateUnitStateEffects(1);
  EXPECT_EQ(ReadF32(0x1800000 + 0x5FEE0 + 6 * 48), 77.0f);
  EXPECT_EQ(ReadU32(unit + 124), 6u);
  // Flag 0x2000 in mission 13 on a 44th frame joins handle 6's group.
  WriteU8(kContext + 39, 13);
  Frame(88);
  WriteU16(unit + 86, 0x2000);
  WriteU32(unit + 124, 6);
  UpdateUnitStateEffects(1);
  EXPECT_EQ(ReadU32(0x1800000 + 262016), 1u);  // the live count of the pool +0x39F40
  EXPECT_EQ(ReadU32(0x1800000 + 0x39F40 + 40), 6u);
  EXPECT_EQ(ReadU32(unit + 124), 6u);
  WriteU8(kContext + 39, 0);
  Frame(160);
  WriteF32(velocity, 5.0f);
  // Class 5 with both state flags also spawns its periodic effect first.
  struct Spawn {
    std::uint8_t class_number;
    std::uint32_t flags_b;
    bool spawns;
  };
  for (const Spawn& s : {Spawn{5, 0x11001000, true}, Spawn{5, 0x11000000, false}, Spawn{5, 0x10001000, false},
                         Spawn{4, 0x11001000, false}}) {
    SCOPED_TRACE(testing::Message() << int(s.class_number) << " " << std::hex << s.flags_b);
    calls.Clear();
    WriteU8(unit + 106, s.class_number);
    WriteU32(unit + 76, s.flags_b);
    WriteU16(unit + 86, 0);
    // Type 33 spawns on multiples of 80 flight frames into the pool +0x3FF90.
    const std::uint32_t live = ReadU32(0x1800000 + 280512);
    UpdateUnitStateEffects(1);
    EXPECT_EQ(calls.Names(), Names{});
    EXPECT_EQ(ReadU32(0x1800000 + 280512), live + (s.spawns ? 1u : 0u));
    if (s.spawns) EXPECT_EQ(ReadU16(0x1800000 + 0x3FF90 + 48 * live + 46), 33u);
  }
}

// Gate crossings. The gate: x and y inside (-10, 10) (mode 2: x and z), the
// plane at min z = 0 (mode 2: min y = 0); the state value 3.
struct GateCase {
  const char* name;
  std::uint8_t mode;
  float p[3], q[3];
  std::uint8_t before, after;
};

TEST_F(VisualsTest, GateCrossingsByModeDirectionAndEdges) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const GateCase cases[] = {
      // Mode 0: passed in +z.
      {"forward through the plane sets", 0, {0, 0, -5}, {0, 0, 5}, 9, 3},
      {"back through the plane clears", 0, {0, 0, 5}, {0, 0, -5}, 9, 0},
      {"starting on the plane forward counts", 0, {0, 0, 0}, {0, 0, 5}, 9, 3},
      {"ending on the plane does not", 0, {0, 0, -5}, {0, 0, 0}, 9, 9},
      {"starting on the plane backward clears", 0, {0, 0, 0}, {0, 0, -5}, 9, 0},
      {"back onto the plane does not clear", 0, {0, 0, 5}, {0, 0, 0}, 9, 9},
      {"staying in front", 0, {0, 0, 1}, {0, 0, 5}, 9, 9},
      {"leaving the rectangle in x", 0, {0, 0, -5}, {11, 0, 5}, 9, 9},
      {"starting outside in y", 0, {0, -12, -5}, {0, 0, 5}, 9, 9},
      {"on the rectangle's x edge (strict)", 0, {10, 0, -5}, {10, 0, 5}, 9, 9},
      {"on the rectangle's y edge (strict)", 0, {0, -10, -5}, {0, -10, 5}, 9, 9},
      {"grazing a corner", 0, {9.999f, 9.999f, -5}, {9.999f, 9.999f, 5}, 9, 3},
      {"past a corner", 0, {9.999f, 10.001f, -5}, {9.999f, 9.999f, 5}, 9, 9},
      {"far along z (the max z is not used)", 0, {0, 0, -5000}, {0, 0, 5000}, 9, 3},
      {"not a number", 0, {kNan, 0, -5}, {0, 0, 5}, 9, 9},
      // Mode 1: passed in -z.
      {"mode 1 forward clears", 1, {0, 0, -5}, {0, 0, 5}, 9, 0},
      {"mode 1 backward sets", 1, {0, 0, 5}, {0, 0, -5}, 9, 3},
      {"mode 1 outside", 1, {0, 20, 5}, {0, 20, -5}, 9, 9},
      // Mode 2: a horizontal gate at y = 0, x and z inside.
      {"mode 2 upward sets", 2, {0, -5, 0}, {0, 5, 0}, 9, 3},
      {"mode 2 downward clears", 2, {0, 5, 0}, {0, -5, 0}, 9, 0},
      {"mode 2 outside in z", 2, {0, -5, 11}, {0, 5, 0}, 9, 9},
      {"mode 2 far in y is still inside", 2, {0, -500, 0}, {0, 500, 0}, 9, 3},
      {"mode 2 ignores z motion", 2, {0, 1, -5}, {0, 1, 5}, 9, 9},
      // Another mode value behaves as mode 0.
      {"mode 7 forward sets", 7, {0, 0, -5}, {0, 0, 5}, 9, 3},
  };
  constexpr std::uint32_t gate = 0x360000, state = 0x361000, p = 0x361010, q = 0x361020;
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t a = 0; a < 3; ++a) {
      WriteF32(gate + 4 * a, -10.0f);
      WriteF32(gate + 16 + 4 * a, 10.0f);
      WriteF32(p + 4 * a, c.p[a]);
      WriteF32(q + 4 * a, c.q[a]);
    }
    WriteF32(gate + (c.mode == 2 ? 4 : 8), 0.0f);  // the gate's plane
    WriteU8(gate + 32, 3);
    WriteU8(gate + 33, c.mode);
    WriteU8(state, c.before);
    TestGateCrossing(gate, state, p, q);
    EXPECT_EQ(ReadU8(state), c.after);
  }
}

TEST_F(VisualsTest, ZoneBoxesStartTheMusicFadeOnEntryAndFlagTheExit) {
  const std::uint32_t unit = AddUnit(0, 0, 0x1000000);
  const std::uint32_t state = AircraftOf(0) + 387;
  // Gate 0 sets 3 going +z through z = 0; gate 5 clears going +z through
  // z = 100; the four between lie far away.
  for (std::uint32_t g = 0; g < 6; ++g) {
    const std::uint32_t r = kGates + 48 * g;
    const float plane = g == 0 ? 0.0f : g == 5 ? 100.0f : 5000.0f;
    WriteF32(r + 0, -10.0f);
    WriteF32(r + 4, -10.0f);
    WriteF32(r + 8, plane);
    WriteF32(r + 16, 10.0f);
    WriteF32(r + 20, 10.0f);
    WriteF32(r + 24, plane);
    WriteU8(r + 32, g == 0 ? 3 : 0);
    WriteU8(r + 33, g == 5 ? 1 : 0);
  }
  struct Step {
    float z, vz;
    std::uint8_t state_after;
    bool fade, flag;
  };
  // Through gate 0 (the fade), a frame between the gates (nothing), through
  // gate 5 (mode 1: passing it in +z clears, the flag), through gate 0 again.
  const Step steps[] = {
      {-5.0f, 10.0f, 3, true, false},
      {5.0f, 10.0f, 3, false, false},
      {95.0f, 10.0f, 0, false, true},
      {-5.0f, 10.0f, 3, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.z);
    WriteU16(kStream0 + 100, 0);
    WriteF32(kStream0 + 104, 0.0f);
    WriteU32(kStream0 + 108, 0x77);
    WriteU32(kStream0 + 112, 0x77);
    WriteU32(kState + 32, 0x1);
    WriteF32(unit + 8, s.z);
    WriteF32(unit + 40, s.vz);
    CheckUnitZoneBoxes(0);
    EXPECT_EQ(ReadU8(state), s.state_after);
    // Stream channel 0 fades to silence on both sides over 10 seconds, then stops.
    EXPECT_EQ(ReadU16(kStream0 + 100), s.fade ? 2 : 0);
    EXPECT_EQ(ReadF32(kStream0 + 104), s.fade ? 10.0f : 0.0f);
    EXPECT_EQ(ReadU32(kStream0 + 108), s.fade ? 0u : 0x77u);
    EXPECT_EQ(ReadU32(kStream0 + 112), s.fade ? 0u : 0x77u);
    EXPECT_EQ(ReadU16(kStream0 + 148 + 100), 0);
    EXPECT_EQ(ReadU32(kState + 32), s.flag ? 0x40001u : 0x1u);
  }
  // Other state values change nothing around them.
  WriteU8(state, 2);
  WriteU8(kGates + 32, 1);
  WriteF32(unit + 8, -5.0f);
  WriteU32(kState + 32, 0);
  WriteU16(kStream0 + 100, 0);
  CheckUnitZoneBoxes(0);
  EXPECT_EQ(ReadU8(state), 1);
  EXPECT_EQ(ReadU16(kStream0 + 100), 0);
  EXPECT_EQ(ReadU32(kState + 32), 0u);
  // A gate-like record just after the six is not one of them.
  const std::uint32_t seventh = kGates + 48 * 6;
  for (std::uint32_t k = 0; k < 3; ++k) {
    WriteF32(seventh + 4 * k, k == 2 ? 300.0f : -10.0f);
    WriteF32(seventh + 16 + 4 * k, k == 2 ? 300.0f : 10.0f);
  }
  WriteU8(seventh + 32, 2);
  WriteU8(seventh + 33, 0);
  WriteF32(unit + 8, 295.0f);
  CheckUnitZoneBoxes(0);
  EXPECT_EQ(ReadU8(state), 1);
}

}  // namespace
}  // namespace unit_visuals_test
}  // namespace tavo::game::test_flight_extras
