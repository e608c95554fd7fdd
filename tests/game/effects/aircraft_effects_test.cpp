/*
 * Checks the emitters that claim items in the pools of one effect arena in guest memory. A test
 * sets the mission, the flight frame and the vectors at three fixed addresses, calls an emitter
 * with those addresses, and reads the result back as raw fields at pool base + item size x index,
 * together with the live count and the random-table index. The arena starts out filled with 0xCD,
 * so a field that still reads 0xCDCDCDCD was not written. Live counts, counters and the random
 * index carry over from call to call inside a test, so the order of its steps and table rows
 * matters.
 */
#include "effects/aircraft_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "effect_arena_fixture.h"
#include "guest_math_tables.h"

namespace tavo::game {
namespace aircraft_effects_test {
namespace {

using test::EffectArenaTest;

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena
// The arena's own frame counter, apart from the flight frame at kWork + 5728. The two differ in
// the tests, so an emitter that read the wrong one would show.
constexpr std::uint32_t kFrameCounter = 1000;
constexpr std::uint32_t kWork = 0x500000;       // flight work area; its frame counter at +5728
constexpr std::uint32_t kState = 0x4C4000;      // mission state; its flags at +32
// Four floats each, 16 bytes apart, so a whole vector can be rewritten without touching its
// neighbour. The emitters get the addresses, not the values.
constexpr std::uint32_t kPosition = 0x4D0000, kRotation = 0x4D0010, kVelocity = 0x4D0020;

class AircraftEffectsTest : public EffectArenaTest {
 protected:
  // The fill has to come before the bitmap, count and frame-counter writes below, since it covers
  // all of them.
  void SetUp() override {
    EffectArenaTest::SetUp();
    test::WriteCameraRotationTables(kRandRecord);
    WriteU32(kRandRecord + 88, 12345);
    guest::GuestMemory::Instance().Fill(kArena, 0xCD, 402848);
    // Used bitmaps and live counts of the pools written here.
    for (const auto& [bitmap, words] :
         {std::pair{398352u, 1u}, {305152u, 8u}, {261952u, 16u}, {381008u, 4u}, {280464u, 12u}, {142896u, 1u},
          {149056u, 2u}, {177840u, 1u}, {187584u, 1u}, {189136u, 1u}}) {
      // The bound is inclusive because the live count is the word right after the bitmap: 305152
      // with 8 words puts it at 305152 + 32 = 305184, the offset the tests pass to Live.
      for (std::uint32_t w = 0; w <= words; ++w) WriteU32(kArena + bitmap + 4 * w, 0);
    }
    WriteU32(kArena + 402588, kFrameCounter);
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4104F4, kState);
    WriteU32(kState + 32, 0);
    // The first draw takes table entry 20, so a test can name the entry behind each value (R(20),
    // R(21) and so on) and count draws from the final index.
    WriteU32(0x411780, 20);
    SetMission(5);
    WriteVector(kPosition, 100.0f, 500.0f, 200.0f, 7.0f);
    // The w of 90, like the 7 in the position, is unlike the other components, so an item field
    // that copies a w can be recognised.
    WriteVector(kRotation, 0.0f, 0.0f, 0.0f, 90.0f);
  }
  static void SetFlightFrame(std::uint32_t frame) { WriteU32(kWork + 5728, frame); }
  static std::int32_t ReadS32(std::uint32_t a) { return static_cast<std::int32_t>(ReadU32(a)); }
  static std::uint32_t Live(std::uint32_t live_offset) { return ReadU32(kArena + live_offset); }
  // Marks each slot used and sets the count to match, so the next start finds no room. The count
  // is passed separately because the pools of 8 and 16 items use only part of their single word.
  static void FillPool(std::uint32_t bitmap, std::uint32_t words, std::uint32_t count) {
    for (std::uint32_t w = 0; w < words; ++w) WriteU32(kArena + bitmap + 4 * w, 0xFFFFFFFF);
    WriteU32(kArena + bitmap + 4 * words, count);
  }
  // r of random-table entry i.
  static float R(std::uint32_t i) { return static_cast<float>(i) / 512.0f; }
};

// A handle of -1 starts an item and returns its index; a handle of 0 or more refreshes that item.
TEST_F(AircraftEffectsTest, Pool61010EmitterAddsACompanionEveryFourthFlightFrame) {
  const std::uint32_t item = kArena + 0x61010;
  const std::uint32_t companion = kArena + 0x47800;
  // The length is 5, so the item gets the reversed unit direction (-3/5, 0, -4/5) and the
  // companion gets 3 x 5 = 15 at +12.
  WriteVector(kVelocity, 3.0f, 0.0f, 4.0f, 2.0f);
  SetFlightFrame(8);
  EXPECT_EQ(EmitPool61010Effect(-1, kPosition, kVelocity), 0);
  EXPECT_EQ(ReadF32(item + 4), 500.0f);
  EXPECT_EQ(ReadF32(item + 12), 1.0f);
  EXPECT_NEAR(ReadF32(item + 32), -0.6f, 1e-6f);
  EXPECT_EQ(ReadF32(item + 36), -0.0f);
  EXPECT_NEAR(ReadF32(item + 40), -0.8f, 1e-6f);
  EXPECT_EQ(ReadF32(item + 44), 0.0f);
  EXPECT_EQ(ReadF32(item + 52), 48.0f);
  EXPECT_EQ(ReadU16(item + 62), 0u);
  EXPECT_EQ(ReadU32(item + 48), 0u);
  // Start frames lie outside the arena, one word per item index: item 0 here, item 1 at 0x420754.
  EXPECT_EQ(ReadU32(0x420750), 8u);
  EXPECT_EQ(Live(305184), 1u);
  EXPECT_EQ(ReadF32(companion + 8), 200.0f);
  EXPECT_NEAR(ReadF32(companion + 12), 15.0f, 1e-5f);
  EXPECT_EQ(ReadF32(companion + 16), 3.0f);
  EXPECT_EQ(ReadF32(companion + 28), 2.0f);
  EXPECT_EQ(ReadU16(companion + 46), 0u);
  EXPECT_EQ(ReadU32(companion + 40), 8u);
  EXPECT_EQ(ReadU32(companion + 32), 0u);
  EXPECT_EQ(RandomIndex(), 24u);  // two pre-sets of two draws

  // Refreshes: no new item, the start frame stays; companions only on multiples of 4.
  WriteU16(item + 62, 0xBEEF);
  // Frame 9 is no multiple of 4, so the item is refreshed but the companion count must stay at 1.
  SetFlightFrame(9);
  EXPECT_EQ(EmitPool61010Effect(0, kPosition, kVelocity), 0);
  EXPECT_EQ(Live(398356), 1u);
  EXPECT_EQ(Live(305184), 1u);
  EXPECT_EQ(ReadU32(0x420750), 8u);
  // The marker survives: +62 gets the item's index at a start and is left alone by a refresh.
  EXPECT_EQ(ReadU16(item + 62), 0xBEEFu);
  WriteVector(kVelocity, 0.0f, 0.0f, 0.0f, 2.0f);
  SetFlightFrame(12);
  EXPECT_EQ(EmitPool61010Effect(0, kPosition, kVelocity), 0);
  EXPECT_EQ(Live(305184), 2u);
  // The second companion, 48 bytes on, carries the item's start frame 8 and not the current flight
  // frame 12.
  EXPECT_EQ(ReadU32(companion + 48 + 40), 8u);
  EXPECT_EQ(ReadF32(companion + 48 + 12), 3.0f);  // a zero velocity counts as speed 1

  // A second item keeps its own start frame, which its companions carry.
  SetFlightFrame(20);
  EXPECT_EQ(EmitPool61010Effect(-1, kPosition, kVelocity), 1);
  EXPECT_EQ(ReadU32(0x420750), 8u);
  EXPECT_EQ(ReadU32(0x420754), 20u);
  EXPECT_EQ(ReadU16(item + 64 + 62), 1u);
  // The third companion is the first one of item 1, so its +46 names that item.
  EXPECT_EQ(ReadU16(companion + 96 + 46), 1u);
  EXPECT_EQ(ReadU32(companion + 96 + 40), 20u);

  // A full companion pool still refreshes the item; a full pool refuses a start.
  FillPool(305152, 8, 256);
  // The flight frame is still 20, a multiple of 4, so a companion is due and finds no room. The
  // new position shows that the item was updated all the same.
  WriteVector(kPosition, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(EmitPool61010Effect(0, kPosition, kVelocity), 0);
  EXPECT_EQ(ReadF32(item + 4), 2.0f);
  FillPool(398352, 1, 16);
  EXPECT_EQ(EmitPool61010Effect(-1, kPosition, kVelocity), -1);
}

// When the mission or the frame rules a spawn out, the group passed in comes back unchanged, -1
// included. A spawn with group -1 takes the counter's value as its new group and advances the
// counter.
TEST_F(AircraftEffectsTest, Pool39F40GroupsOnlyInMissionThirteenEvery44Frames) {
  struct Case {
    const char* name;
    std::uint8_t mission;
    std::uint32_t frame;
    std::int32_t group, result;
    std::uint32_t counter_after, live;
  } cases[] = {
      {"other mission", 5, 44, -1, -1, 63, 0},
      {"not the 44th frame", 13, 45, 7, 7, 63, 0},
      {"new group", 13, 44, -1, 63, 0, 1},
      {"same group", 13, 88, 9, 9, 0, 2},
      {"next new group", 13, 0, -1, 0, 1, 3},
  };
  // 63 is the last value before the wrap: the first new group is 63 and leaves the counter at 0,
  // the next is 0 and leaves it at 1. Reusing group 9 in between does not move it.
  WriteU32(0x410BA8, 63);
  WriteVector(kRotation, 1.0f, 2.0f, 3.0f, 90.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMission(c.mission);
    SetFlightFrame(c.frame);
    EXPECT_EQ(SpawnPool39F40Effect(c.group, kPosition, kVelocity, kRotation), c.result);
    EXPECT_EQ(ReadU32(0x410BA8), c.counter_after);
    EXPECT_EQ(Live(262016), c.live);
    if (c.live != 0) {
      // Nothing is released during the test, so the newest item sits at live - 1.
      const std::uint32_t item = kArena + 0x39F40 + 48 * (c.live - 1);
      EXPECT_EQ(ReadS32(item + 40), c.result);
      EXPECT_EQ(ReadU32(item + 12), 0u);
      EXPECT_EQ(ReadF32(item + 4), 500.0f);
      EXPECT_EQ(ReadF32(item + 16), 1.0f);
      EXPECT_EQ(ReadF32(item + 24), 3.0f);
    }
  }
  FillPool(261952, 16, 512);
  // Mission 13 is still set from the last row and frame 44 is a spawning frame, so only the full
  // pool can cause the -1, even though a valid group is passed.
  SetFlightFrame(44);
  EXPECT_EQ(SpawnPool39F40Effect(5, kPosition, kVelocity, kRotation), -1);
}

TEST_F(AircraftEffectsTest, LowAltitudeEffectsFollowMissionSpeedFrameAndHeight) {
  // The first three values act as height limits: 100 in mission 5, 200 in mission 13 and 300 in
  // mission 3. That is why 150 above the ground fails in the first and passes in the second, and
  // 250 passes only in the third.
  Seed({{0x40F2F8, 100.0f}, {0x40F2FC, 200.0f}, {0x40F300, 300.0f}, {0x40F304, 0.5f}});
  // Heights are negative above the ground, so -50 means 50 above it. The flag 0x10000000 works
  // both ways: it stops variant 0 in mission 3, but lets variant 1 spawn in mission 11, where it
  // is otherwise refused. Variant 1's frame gate depends on speed: frame 12 spawns at speed 6 and
  // not at speed 5.
  struct Case {
    const char* name;
    std::uint8_t mission;
    std::int32_t variant;
    float speed;
    std::uint32_t frame;
    float height;
    std::uint32_t flags;
    bool spawns;
  } cases[] = {
      {"m3 v0 speed 110: every 2nd frame", 3, 0, 110.0f, 2, -50.0f, 0, true},
      {"m3 v0 speed 110, odd frame", 3, 0, 110.0f, 3, -50.0f, 0, false},
      {"m3 v0 speed 300: raised to 2", 3, 0, 300.0f, 2, -50.0f, 0, true},
      {"m3 v0 speed 300, odd frame", 3, 0, 300.0f, 1, -50.0f, 0, false},
      {"m13 v0 speed 50: every 4th frame", 13, 0, 50.0f, 6, -50.0f, 0, false},
      {"m13 v0 speed 50, frame 8", 13, 0, 50.0f, 8, -50.0f, 0, true},
      {"m3 v0 state flag", 3, 0, 110.0f, 2, -50.0f, 0x10000000, false},
      {"m5 v0 no gate", 5, 0, 110.0f, 7, -50.0f, 0, true},
      {"v1 speed 6 frame 12", 5, 1, 6.0f, 12, -50.0f, 0, true},
      {"v1 speed 6 frame 8", 5, 1, 6.0f, 8, -50.0f, 0, false},
      {"v1 speed 5 frame 16", 5, 1, 5.0f, 16, -50.0f, 0, true},
      {"v1 speed 5 frame 12", 5, 1, 5.0f, 12, -50.0f, 0, false},
      {"v1 speed 9 frame 3", 5, 1, 9.0f, 3, -50.0f, 0, true},
      {"v1 speed 9 frame 4", 5, 1, 9.0f, 4, -50.0f, 0, false},
      {"v1 mission 9", 9, 1, 9.0f, 3, -50.0f, 0, false},
      {"v1 mission 11", 11, 1, 9.0f, 3, -50.0f, 0, false},
      {"v1 mission 10", 10, 1, 9.0f, 3, -50.0f, 0, true},
      {"v1 mission 11 with the state flag", 11, 1, 9.0f, 3, -50.0f, 0x10000000, true},
      {"mission 20", 20, 2, 9.0f, 3, -50.0f, 0, false},
      {"mission 25", 25, 2, 9.0f, 3, -50.0f, 0, false},
      {"0.5 above the ground", 5, 2, 9.0f, 3, -0.5f, 0, false},
      {"1.0 above the ground", 5, 2, 9.0f, 3, -1.0f, 0, false},
      {"speed below 1", 5, 2, 0.5f, 3, -50.0f, 0, false},
      {"zero velocity", 5, 2, 0.0f, 3, -50.0f, 0, false},
      {"above the limit", 5, 2, 9.0f, 3, -150.0f, 0, false},
      {"below the limit", 5, 2, 9.0f, 3, -99.0f, 0, true},
      {"mission 13's limit", 13, 2, 9.0f, 3, -150.0f, 0, true},
      {"above mission 13's limit", 13, 2, 9.0f, 3, -250.0f, 0, false},
      {"mission 3's limit", 3, 2, 9.0f, 3, -250.0f, 0, true},
  };
  std::uint32_t live = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMission(c.mission);
    SetFlightFrame(c.frame);
    WriteU32(kState + 32, c.flags);
    WriteVector(kVelocity, c.speed, 0.0f, 0.0f, 1.0f);
    SpawnLowAltitudeEffect(c.height, kPosition, kRotation, kVelocity, c.variant);
    // The rows share one pool, so the expected count is a running total; a row that goes wrong
    // also shifts the rows after it.
    live += c.spawns;
    EXPECT_EQ(Live(381024), live);
  }
  FillPool(381008, 4, 128);
  const std::uint32_t before = RandomIndex();
  SpawnLowAltitudeEffect(-50.0f, kPosition, kRotation, kVelocity, 2);
  // An unmoved index means the full pool is noticed before any random number is drawn.
  EXPECT_EQ(RandomIndex(), before);
}

TEST_F(AircraftEffectsTest, LowAltitudeItemFieldsByVariant) {
  Seed({{0x40F2F8, 100.0f}, {0x40F2FC, 200.0f}, {0x40F300, 300.0f}, {0x40F304, 0.5f}});
  const std::uint32_t item = kArena + 0x5B050;
  // Variant 1, speed 10 of which 6 horizontal, 30 above the ground.
  SetFlightFrame(3);
  // The length is 10 and the x-z part is 6, which gives the speed 10 at +40 and the ratio 6 / 10 =
  // 0.6 at +44.
  WriteVector(kVelocity, 0.0f, 8.0f, 6.0f, 1.0f);
  SpawnLowAltitudeEffect(-30.0f, kPosition, kRotation, kVelocity, 1);
  EXPECT_EQ(ReadF32(item + 32), R(20));
  EXPECT_EQ(ReadS32(item + 48), 5);  // int((21 / 512 + 1) x 128) - 128
  EXPECT_EQ(ReadF32(item + 0), 100.0f + (0.5f - R(22)) * 8.0f);
  // y grows downward: 500 + 30 reaches the ground, and 2 less leaves the item just above it, at
  // 528.
  EXPECT_EQ(ReadF32(item + 4), 528.0f);
  EXPECT_EQ(ReadF32(item + 8), 200.0f + (0.5f - R(23)) * 8.0f);
  EXPECT_EQ(ReadF32(item + 12), 0.0f);
  // Entry 24 gives 42 + (0.5 - 24 / 512) x 21 = 51.515625.
  EXPECT_EQ(ReadF32(item + 28), 42.0f + (0.5f - R(24)) * 42.0f * 0.5f);
  EXPECT_EQ(ReadF32(item + 36), 40.0f);
  EXPECT_EQ(ReadF32(item + 40), 10.0f);
  EXPECT_NEAR(ReadF32(item + 44), 0.6f, 1e-6f);
  EXPECT_EQ(ReadS32(item + 52), 1);
  EXPECT_EQ(ReadS32(item + 56), 0);
  EXPECT_EQ(RandomIndex(), 25u);

  // Variant 0 in missions 3 and 13: the life by speed bands; 150 above the
  // ground.
  struct Band {
    float speed;
    // The factor on the life at +28: 1.5 at speed 16, 1 at speed 40 and 0.75 at speed 90.
    float scale;
  } bands[] = {{16.0f, 2.0f - 16.0f * 0.03125f}, {40.0f, 1.0f}, {90.0f, 1.0f - 18.0f / 72.0f}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(bands[i].speed);
    SetMission(i == 0 ? 3 : 13);
    // Item 0 belongs to the variant 1 call above, so the bands fill items 1 to 3.
    const std::uint32_t it = item + 64 * (i + 1);
    SetFlightFrame(0);
    // Rewinding the index gives each band the same six entries, 20 to 25, so the lives differ by
    // the speed factor alone.
    WriteU32(0x411780, 20);
    WriteVector(kVelocity, bands[i].speed, 0.0f, 0.0f, 1.0f);
    SpawnLowAltitudeEffect(-150.0f, kPosition, kRotation, kVelocity, 0);
    EXPECT_EQ(ReadF32(it + 0), 100.0f + (0.5f - R(22)) * 64.0f);
    // With entry 23 this is 500 - 0.71875 + 150 - 2 = 647.28125.
    EXPECT_EQ(ReadF32(it + 4), ((500.0f - R(23) * 16.0f) + 150.0f) - 2.0f);
    EXPECT_EQ(ReadF32(it + 8), 200.0f + (0.5f - R(24)) * 64.0f);
    EXPECT_EQ(ReadF32(it + 28), bands[i].scale * (60.0f + (0.5f - R(25)) * 60.0f * 0.25f));
    EXPECT_EQ(ReadF32(it + 36), 150.0f);
    EXPECT_EQ(ReadF32(it + 44), 1.0f);
    EXPECT_EQ(ReadS32(it + 52), 0);
    EXPECT_EQ(ReadS32(it + 56), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(RandomIndex(), 26u);
  }

  // Any other variant: the life is the rotation's w, +52 untouched.
  SetMission(5);
  WriteU32(0x411780, 20);
  SpawnLowAltitudeEffect(-50.0f, kPosition, kRotation, kVelocity, 2);
  EXPECT_EQ(ReadF32(item + 4 * 64 + 28), 90.0f);
  EXPECT_EQ(ReadU32(item + 4 * 64 + 52), 0xCDCDCDCDu);
  EXPECT_EQ(ReadF32(item + 4 * 64 + 0), 100.0f);
  // Two draws, against five for variant 1 and six for variant 0: the position is not scattered and
  // the life is not random.
  EXPECT_EQ(RandomIndex(), 22u);
  // ... also in mission 3, where variant 0 has its own life.
  SetMission(3);
  SpawnLowAltitudeEffect(-50.0f, kPosition, kRotation, kVelocity, 2);
  EXPECT_EQ(ReadF32(item + 5 * 64 + 28), 90.0f);
  EXPECT_EQ(ReadU32(item + 5 * 64 + 52), 0xCDCDCDCDu);
  EXPECT_EQ(RandomIndex(), 24u);
}

TEST_F(AircraftEffectsTest, Pool3FF90SpawnsAtItsTypesPeriod) {
  // The rows tell the types' periods apart by using one frame for several types: frame 70 spawns
  // type 212 and not type 5, frame 80 the reverse, and frame 60 spawns type 213 but not type 214.
  struct Case {
    std::uint32_t type, frame;
    bool spawns;
  } cases[] = {{212, 70, true}, {212, 80, false}, {5, 80, true},  {5, 70, false},  {0, 18, true},
               {0, 12, false},  {231, 36, true},  {96, 12, true}, {96, 18, false}, {223, 10, true},
               {230, 60, true}, {208, 61, false}, {211, 120, true}, {213, 60, true}, {214, 60, false}, {224, 60, true},
               {225, 60, true}};
  WriteVector(kVelocity, -3.0f, 7.0f, 4.0f, 1.0f);
  WriteVector(kRotation, 1.0f, 2.0f, 3.0f, 90.0f);
  std::uint32_t live = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetFlightFrame(c.frame);
    SpawnPool3FF90Effect(kPosition, kRotation, kVelocity, c.type);
    if (c.spawns) {
      const std::uint32_t item = kArena + 0x3FF90 + 48 * live;
      EXPECT_EQ(ReadU16(item + 46), c.type);
      EXPECT_EQ(ReadS32(item + 40), static_cast<std::int32_t>(live));
      // The y component counts toward the stored speed: 9 + 49 + 16 = 74.
      EXPECT_NEAR(ReadF32(item + 36), std::sqrt(74.0f), 1e-5f);
      EXPECT_EQ(ReadU32(item + 32), 0u);
      EXPECT_EQ(ReadF32(item + 4), 500.0f);
      EXPECT_EQ(ReadF32(item + 16), 1.0f);
      ++live;
    }
    EXPECT_EQ(Live(280512), live);
  }
  // No x and no z: nothing (y alone gives no speed).
  WriteVector(kVelocity, 0.0f, 5.0f, 0.0f, 1.0f);
  SetFlightFrame(0);
  SpawnPool3FF90Effect(kPosition, kRotation, kVelocity, 5);
  EXPECT_EQ(Live(280512), live);
  WriteVector(kVelocity, 0.0f, 5.0f, -2.0f, 1.0f);
  // The same frame and type as the refused call, now with z = -2, so the zero x and z were what
  // stopped it. The speed is the root of 25 + 4.
  SpawnPool3FF90Effect(kPosition, kRotation, kVelocity, 5);
  EXPECT_NEAR(ReadF32(kArena + 0x3FF90 + 48 * live + 36), 5.3851647f, 1e-5f);
  // A full pool: nothing written, nothing drawn.
  FillPool(280464, 12, 384);
  const std::uint32_t before = RandomIndex();
  SpawnPool3FF90Effect(kPosition, kRotation, kVelocity, 5);
  EXPECT_EQ(RandomIndex(), before);
  EXPECT_EQ(Live(280512), 384u);
}

TEST_F(AircraftEffectsTest, EngineExhaustSitsBehindTheNode) {
  // The distance behind the node: with zero rotation it goes straight onto z, 200 + 4 = 204.
  Seed({{0x40FDE8, 4.0f}});
  const std::uint32_t item = kArena + 0x22C30;
  EXPECT_EQ(EmitEngineExhaust(0.75f, -1, kPosition, kRotation, 9), 0);
  EXPECT_EQ(ReadF32(item + 0), 100.0f);
  EXPECT_EQ(ReadF32(item + 4), 500.0f);
  EXPECT_EQ(ReadF32(item + 8), 204.0f);
  EXPECT_EQ(ReadF32(item + 12), 7.0f);
  EXPECT_EQ(ReadF32(item + 28), 90.0f);
  EXPECT_EQ(ReadF32(item + 32), 0.75f);
  EXPECT_EQ(ReadU8(item + 56), 9u);
  EXPECT_EQ(ReadU8(item + 57), 1u);
  EXPECT_EQ(ReadU8(item + 58), 0u);
  for (std::uint32_t w = 36; w <= 52; w += 4) EXPECT_EQ(ReadU32(item + w), 0u);
  // A refresh runs no pre-set.
  WriteU32(item + 40, 77);
  // The 77 planted at +40 must survive, while the first argument is still written to +32.
  EXPECT_EQ(EmitEngineExhaust(0.5f, 0, kPosition, kRotation, 9), 0);
  EXPECT_EQ(ReadU32(item + 40), 77u);
  EXPECT_EQ(ReadF32(item + 32), 0.5f);
  FillPool(142896, 1, 8);
  EXPECT_EQ(EmitEngineExhaust(0.5f, -1, kPosition, kRotation, 9), -1);
}

// Evenness is taken from the arena's frame counter, not from the flight frame. An even frame
// spends two extra draws on the drift, an odd one sets it to 0.
TEST_F(AircraftEffectsTest, Pool22E40PlumeDriftsOnEvenFramesOnly) {
  WriteVector(kVelocity, 1.0f, 2.0f, 3.0f, 1.0f);
  for (const std::uint32_t fc : {1000u, 1001u}) {
    SCOPED_TRACE(fc);
    WriteU32(kArena + 402588, fc);
    WriteU32(0x411780, 20);
    const std::uint32_t index = fc - 1000;
    const std::uint32_t item = kArena + 0x22E40 + 96 * index;
    // The second pass lands in item 1 and still returns 0, so the result reports success and is
    // not the item's index.
    EXPECT_EQ(SpawnPool22E40Effect(2.0f, kPosition, kRotation, kVelocity, 4), 0);
    const bool even = fc % 2 == 0;
    const float dx = even ? (R(20) - 0.5f) * 2.0f : 0.0f;
    const float dy = even ? (R(21) - 0.5f) * 2.0f : 0.0f;
    // The draws for +32 and +36 follow the drift's, so they start at entry 22 on an even frame and
    // at 20 on an odd one.
    const std::uint32_t next = even ? 22 : 20;
    EXPECT_FLOAT_EQ(ReadF32(item + 72), dx);
    EXPECT_FLOAT_EQ(ReadF32(item + 76), dy);
    // The drifted start is moved back by one velocity step: on the even frame 100 - 0.921875 - 1 =
    // 98.078125.
    EXPECT_FLOAT_EQ(ReadF32(item + 0), 100.0f + dx - 1.0f);
    EXPECT_FLOAT_EQ(ReadF32(item + 4), 500.0f + dy - 2.0f);
    EXPECT_EQ(ReadF32(item + 8), 200.0f + (even ? 10.0f : 8.75f) - 3.0f);
    EXPECT_FLOAT_EQ(ReadF32(item + 32), 1.0f + (R(next) - 0.5f) * 10.0f);
    EXPECT_FLOAT_EQ(ReadF32(item + 36), 2.0f + (R(next + 1) - 0.5f) * 10.0f);
    EXPECT_EQ(ReadF32(item + 40), 3.0f);
    EXPECT_EQ(ReadF32(item + 56), -16.0f);
    EXPECT_EQ(ReadF32(item + 60), 1.0f);
    EXPECT_EQ(ReadF32(item + 64), 2.0f);
    EXPECT_EQ(ReadS32(item + 68), 2);
    EXPECT_EQ(ReadU16(item + 80), 0u);
    EXPECT_EQ(ReadU8(item + 82), 4u);
    EXPECT_EQ(RandomIndex(), next + 2);
  }
  FillPool(149056, 2, 64);
  EXPECT_EQ(SpawnPool22E40Effect(2.0f, kPosition, kRotation, kVelocity, 4), -1);
}

// The ring has slots at +44 to +56, the next slot to write at +68 and the oldest kept one at +64.
// When a write brings the head onto the tail, the tail moves on, so the two never meet after a
// write and at most three entries count as kept.
TEST_F(AircraftEffectsTest, Pool2B430KeepsARingOfFourStartFrames) {
  // Table entry i holds i / 512, so a scale of 512 turns a draw into the entry's number, and the
  // start frame becomes 1000 + 40 + i.
  Seed({{0x40FDFC, 512.0f}});
  WriteU32(0x2A1F70 + 4 * 3, 0x4E0000);
  WriteU8(0x4E0000 + 105, 21);
  const std::uint32_t item = kArena + 0x2B430;
  struct Step {
    std::uint32_t slot;
    std::int32_t head, tail;
  } steps[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};
  // The first pass starts the item; the other four feed the returned handle back and refresh it.
  std::int32_t handle = -1;
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    WriteU32(0x411780, 40 + i);
    handle = EmitPool2B430Effect(handle, kPosition, kRotation, 3);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(ReadU32(item + 44 + 4 * steps[i].slot), kFrameCounter + 40 + i);
    EXPECT_EQ(ReadS32(item + 68), steps[i].head);
    EXPECT_EQ(ReadS32(item + 64), steps[i].tail);
    EXPECT_EQ(ReadU16(item + 34), i + 1);
  }
  EXPECT_EQ(ReadU16(item + 32), 0u);
  EXPECT_EQ(ReadS32(item + 36), 3);
  EXPECT_EQ(ReadU32(item + 40), 21u);
  EXPECT_EQ(ReadF32(item + 28), 90.0f);
  FillPool(177840, 1, 8);
  EXPECT_EQ(EmitPool2B430Effect(-1, kPosition, kRotation, 3), -1);
}

// Each item has four pairs of points and four pairs of side vectors. The unit's type byte picks
// the start offset and the step between pairs, and also the half width and the decay.
TEST_F(AircraftEffectsTest, Pool2B6C0PointsAndSidesByUnitType) {
  WriteU32(0x2A1F70 + 4 * 2, 0x4E0000);
  WriteU32(0x2A1F70 + 4 * 4, 0x4E1000);
  WriteU8(0x4E0000 + 105, 5);
  WriteU8(0x4E1000 + 105, 21);
  WriteVector(0x2BA310, 1.0f, 2.0f, 3.0f, 1.0f);  // start offset and step
  WriteVector(0x2BA330, 0.0f, 0.0f, -10.0f, 0.0f);
  WriteVector(0x2BA320, 4.0f, 5.0f, 6.0f, 1.0f);  // wide units
  WriteVector(0x2BA340, 0.0f, 0.0f, -20.0f, 0.0f);
  // Half width, decay per pair, and the scale that turns the draw of entry 30 into 30 added
  // frames. Type 21 uses neither of the first two: its half width is 0 and its decay 1.
  Seed({{0x40FE00, 2.0f}, {0x40FE04, 0.5f}, {0x40FE08, 512.0f}});
  WriteVector(kVelocity, 8.0f, 16.0f, 32.0f, 3.0f);
  struct Case {
    std::int32_t unit;
    std::uint32_t type;
    float sx, sy, sz, step, half, decay;
  } cases[] = {{2, 5, 1.0f, 2.0f, 3.0f, -10.0f, 2.0f, 0.5f}, {4, 21, 4.0f, 5.0f, 6.0f, -20.0f, 0.0f, 1.0f}};
  std::int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    WriteU32(0x411780, 30);
    EXPECT_EQ(SpawnPool2B6C0Effect(kPosition, kRotation, kVelocity, c.unit), index);
    const std::uint32_t item = kArena + 0x2B6C0 + 304 * static_cast<std::uint32_t>(index++);
    EXPECT_EQ(ReadS32(item + 284), c.unit);
    EXPECT_EQ(ReadU32(item + 288), c.type);
    EXPECT_EQ(ReadU32(item + 272), 0u);
    float scale = 1.0f;
    for (std::uint32_t i = 0; i < 4; ++i) {
      // Both points of a pair start at the same place; for type 5 the pairs lie at z 171, 161, 151
      // and 141.
      for (const std::uint32_t p : {32 * i, 32 * i + 16}) {
        EXPECT_EQ(ReadF32(item + p + 0), 100.0f + c.sx - 8.0f);
        EXPECT_EQ(ReadF32(item + p + 4), 500.0f + c.sy - 16.0f);
        EXPECT_EQ(ReadF32(item + p + 8), 200.0f + c.sz - 32.0f + c.step * static_cast<float>(i));
        EXPECT_EQ(ReadF32(item + p + 12), 1.0f);
      }
      // The two sides spread by the half width around the decayed velocity: for type 5 x is 10 and
      // 6 in pair 0, then 6 and 2 in pair 1.
      EXPECT_EQ(ReadF32(item + 144 + 32 * i), c.half + 8.0f * scale);
      EXPECT_EQ(ReadF32(item + 160 + 32 * i), -c.half + 8.0f * scale);
      EXPECT_EQ(ReadF32(item + 148 + 32 * i), 16.0f * scale);
      EXPECT_EQ(ReadF32(item + 168 + 32 * i), 32.0f * scale);
      scale *= c.decay;
    }
    EXPECT_EQ(ReadF32(item + 128), 8.0f);
    EXPECT_EQ(ReadF32(item + 140), 3.0f);
    EXPECT_EQ(ReadU32(item + 292), kFrameCounter + 30);
    EXPECT_EQ(RandomIndex(), 31u);
  }
  FillPool(187584, 1, 32);
  EXPECT_EQ(SpawnPool2B6C0Effect(kPosition, kRotation, kVelocity, 2), -1);
  EXPECT_EQ(RandomIndex(), 31u);  // nothing drawn
  EXPECT_EQ(ReadU32(kArena + 0x2B6C0 + 304 * 31 + 284), 0xCDCDCDCDu);
}

// The four rows fit t = (sqrt(|vy x vy - 98 x py|) - vy) / 49. With py 0 and vy -10 that is 20 /
// 49; with py 0.5 and vy 10 it is about -0.058, which is refused.
TEST_F(AircraftEffectsTest, Pool2DCD0FallTimeAndPhases) {
  struct Case {
    float py, vy;
    std::int32_t result;
    float t;
  } cases[] = {
      {0.0f, 10.0f, 0, 0.0f},
      {0.0f, -10.0f, 1, 20.0f / 49.0f},
      {10.0f, 0.0f, 2, std::sqrt(980.0f) / 49.0f},  // the root of the magnitude
      {0.5f, 10.0f, -1, 0.0f},                      // negative: no slot taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vy);
    WriteVector(kPosition, 1.0f, c.py, 2.0f, 1.0f);
    WriteVector(kVelocity, 0.0f, c.vy, 0.0f, 1.0f);
    EXPECT_EQ(EmitPool2DCD0Effect(-1, kPosition, 0, kVelocity), c.result);
    if (c.result >= 0) {
      EXPECT_FLOAT_EQ(ReadF32(kArena + 0x2DCD0 + 48 * static_cast<std::uint32_t>(c.result) + 44), c.t);
    }
  }
  // Three and not four: the refused row left the count alone.
  EXPECT_EQ(Live(189140), 3u);

  // Item 2 (fall time 0.639): the first call places it, then it falls while
  // age x g14 < t x g18, then it follows the caller.
  Seed({{0x40FE14, 1.0f}, {0x40FE18, 1.0f}});
  const std::uint32_t item = kArena + 0x2DCD0 + 96;
  EXPECT_EQ(ReadS32(item + 36), 1);
  EXPECT_EQ(ReadF32(item + 4), 10.0f);
  WriteVector(kPosition, 50.0f, 60.0f, 70.0f, 1.0f);
  WriteVector(kVelocity, 1.0f, 2.0f, 3.0f, 1.0f);
  // The caller's position and velocity have both changed, but this call keeps the item's own: x
  // stays 1 and the vertical speed 0. Only the phase at +36 moves on, from 1 to 2.
  EXPECT_EQ(EmitPool2DCD0Effect(2, kPosition, 0, kVelocity), 2);
  EXPECT_EQ(ReadF32(item + 0), 1.0f);
  EXPECT_EQ(ReadF32(item + 4), 10.0f);  // + half of the stored vertical speed 0
  EXPECT_EQ(ReadF32(item + 20), 0.0f);
  EXPECT_EQ(ReadS32(item + 36), 2);
  WriteU32(item + 32, 1);  // age 1 > 0.639
  WriteVector(item + 16, 1.0f, 2.0f, 4.0f, 1.0f);
  // The item moves by three times its stored velocity: 1 + 3 x 1 = 4, 10 + 3 x 2 = 16 and 2 + 3 x
  // 4 = 14. The caller's velocity then replaces the stored one, so +24 reads 3 and not 4.
  EXPECT_EQ(EmitPool2DCD0Effect(2, kPosition, 0, kVelocity), 2);
  EXPECT_EQ(ReadF32(item + 0), 4.0f);
  EXPECT_EQ(ReadF32(item + 4), 16.0f);
  EXPECT_EQ(ReadF32(item + 8), 14.0f);
  EXPECT_EQ(ReadF32(item + 24), 3.0f);
  EXPECT_EQ(ReadS32(item + 36), 3);
  // A full pool: -1, nothing written or drawn.
  FillPool(189136, 1, 32);
  const std::uint32_t before = RandomIndex();
  EXPECT_EQ(EmitPool2DCD0Effect(-1, kPosition, 0, kVelocity), -1);
  EXPECT_EQ(RandomIndex(), before);
  EXPECT_EQ(ReadU32(kArena + 0x2DCD0 + 48 * 31 + 36), 0xCDCDCDCDu);
}

TEST_F(AircraftEffectsTest, WithoutAnArenaNothingIsSpawned) {
  WriteU32(0x4106B4, 0);
  // Mission 13, frame 0 and a speed of 6 satisfy the mission, frame and speed conditions of the
  // emitters below, so the zero arena pointer is what makes them refuse.
  SetMission(13);
  SetFlightFrame(0);
  WriteVector(kVelocity, 0.0f, 0.0f, 6.0f, 1.0f);
  EXPECT_EQ(EmitPool61010Effect(-1, kPosition, kVelocity), -1);
  EXPECT_EQ(SpawnPool39F40Effect(-1, kPosition, kVelocity, kRotation), -1);
  SpawnLowAltitudeEffect(-50.0f, kPosition, kRotation, kVelocity, 2);
  SpawnPool3FF90Effect(kPosition, kRotation, kVelocity, 5);
  EXPECT_EQ(EmitEngineExhaust(1.0f, -1, kPosition, kRotation, 1), -1);
  EXPECT_EQ(SpawnPool22E40Effect(1.0f, kPosition, kRotation, kVelocity, 1), -1);
  EXPECT_EQ(EmitPool2B430Effect(-1, kPosition, kRotation, 0), -1);
  EXPECT_EQ(SpawnPool2B6C0Effect(kPosition, kRotation, kVelocity, 0), -1);
  EXPECT_EQ(EmitPool2DCD0Effect(-1, kPosition, 0, kVelocity), -1);
  // The refusals must have no side effects outside the arena either: no draw, no group number used
  // up and no start frame recorded.
  EXPECT_EQ(RandomIndex(), 20u);
  EXPECT_EQ(ReadU32(0x410BA8), 0u);
  EXPECT_EQ(ReadU32(0x420750), 0u);
}

}  // namespace
}  // namespace aircraft_effects_test
}  // namespace tavo::game
