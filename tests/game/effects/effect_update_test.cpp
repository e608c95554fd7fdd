/*
 * Checks the per-frame effect update by laying out effect pools as raw words in guest memory,
 * running the update and reading the words back. A pool is its items, then a bitmap with one bit
 * per item, then a live count; a walk calls the pool's callback on live items and frees those it
 * answers nonzero. The tests pin the order inside one frame: a spawn precedes the walk of its
 * pool, and the trail particles age between the first walk and the ninth. They also count random
 * values taken, since a draw too many or too few would shift later ones.
 */
#include "effects/effect_update.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effect_arena_fixture.h"
#include "effects/effect_callbacks.h"
#include "effects/formation_effects.h"
#include "guest_random_counter.h"

namespace tavo::game {
namespace effect_update_test {
namespace {

using test::EffectArenaTest;

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena

class EffectUpdateTest : public EffectArenaTest {
 protected:
  // The base setup runs first, so nothing it does to guest memory can undo the words written here.
  void SetUp() override {
    EffectArenaTest::SetUp();
    // These three words hold pointers, and the tests write through their targets: the frame number
    // at kWork + 5728, the state flags at kState + 32 and the scene step at kMain + 14.
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4104F4, kState);
    WriteU32(0x4104A8, kMain);
    // Mission 5 takes no random values for the spawns of missions 15 and 36, so tests about other
    // matters start undisturbed.
    SetMission(5);
  }
  static constexpr std::uint32_t kWork = 0x500000, kState = 0x4C4000, kMain = 0x29F380;

  // Marks item `index` of the pool at arena offset `pool` live.
  static void MakeLive(std::uint32_t pool, std::uint32_t stride, std::uint32_t count, std::uint32_t index) {
    // The bitmap begins right after the last item. For 32 items of 256 bytes it lies at +8192, and
    // the live count follows its single word at +8196.
    const std::uint32_t bitmap = kArena + pool + stride * count;
    const std::uint32_t word = bitmap + 4 * (index / 32);
    WriteU32(word, ReadU32(word) | (1u << (index % 32)));
    const std::uint32_t live = bitmap + 4 * ((count + 31) / 32);
    // The count rises even if the bit was already set, so call this only for a free item or the
    // count and the bitmap disagree.
    WriteU32(live, ReadU32(live) + 1);
  }
  static bool IsLive(std::uint32_t pool, std::uint32_t stride, std::uint32_t count, std::uint32_t index) {
    // Only the bitmap bit is read; a wrong live count goes unnoticed here and needs its own check.
    return (ReadU32(kArena + pool + stride * count + 4 * (index / 32)) >> (index % 32) & 1u) != 0;
  }
};

// ---- The walker ----------------------------------------------------------------------------

std::vector<std::uint32_t> g_visits;
std::vector<std::uint32_t> g_free;
// Runs inside the callback before its answer is given, so a test can change the pool in the middle
// of a walk. It is a global: a test that sets it must clear it again.
std::function<void(std::uint32_t)> g_during;

std::int32_t RecordingCallback(std::uint32_t item) {
  g_visits.push_back(item);
  if (g_during) g_during(item);
  // An item listed in g_free is answered with 1, which tells the walker to free it; the others get
  // 0 and stay live.
  for (std::uint32_t f : g_free)
    if (f == item) return 1;
  return 0;
}

TEST_F(EffectUpdateTest, WalkVisitsLiveItemsInIndexOrderAndFreesThoseAnsweredNonzero) {
  constexpr std::uint32_t kPool = 0x700000;  // 64 x 16: bitmap at +1024, live count at +1032
  struct Case {
    const char* name;
    std::uint32_t word0, word1;
    std::vector<std::uint32_t> free_items;
    std::vector<std::uint32_t> visits;
    std::uint32_t after0, after1, live_after;
  } cases[] = {
      {"items 0 and 33", 0x1, 0x2, {}, {0, 33}, 0x1, 0x2, 2},
      {"5 freed, 6 and 7 still visited", 0xE0, 0, {5}, {5, 6, 7}, 0xC0, 0, 2},
      {"every item of word 1 freed", 0, 0x80000001u, {32, 63}, {32, 63}, 0, 0, 0},
      {"bit 31 alone", 0x80000000u, 0, {31}, {31}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kPool + 1024, c.word0);
    WriteU32(kPool + 1028, c.word1);
    // The count is seeded to match the bitmap, so the final value shows one decrement per freed
    // item: 0xE0 starts at 3, and freeing item 5 leaves 0xC0 and 2.
    WriteU32(kPool + 1032, static_cast<std::uint32_t>(std::popcount(c.word0) + std::popcount(c.word1)));
    g_visits.clear();
    g_free.clear();
    // Cases name items by index while the callback receives addresses, so item 33 becomes kPool +
    // 528.
    for (std::uint32_t i : c.free_items) g_free.push_back(kPool + 16 * i);
    WalkEffectPool(kPool, &RecordingCallback, 16, 64);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i : c.visits) expected.push_back(kPool + 16 * i);
    EXPECT_EQ(g_visits, expected);
    EXPECT_EQ(ReadU32(kPool + 1024), c.after0);
    EXPECT_EQ(ReadU32(kPool + 1028), c.after1);
    EXPECT_EQ(ReadU32(kPool + 1032), c.live_after);
  }
}

TEST_F(EffectUpdateTest, WalkWorksFromASnapshotButFreesInTheWordAsItStands) {
  constexpr std::uint32_t kPool = 0x700000;  // 8 x 16: bitmap at +128
  // Bit 8 lies past the count and is never visited.
  WriteU32(kPool + 128, 0x121);
  // Two, not three: 0x121 has bits 0, 5 and 8 set, but bit 8 is outside the eight items.
  WriteU32(kPool + 132, 2);
  g_visits.clear();
  g_free = {kPool + 0};
  // Item 0's callback takes item 3: not visited in this walk, kept when item 0 goes.
  g_during = [&](std::uint32_t item) {
    if (item == kPool) WriteU32(kPool + 128, ReadU32(kPool + 128) | 0x8);
  };
  WalkEffectPool(kPool, &RecordingCallback, 16, 8);
  g_during = nullptr;
  EXPECT_EQ(g_visits, (std::vector<std::uint32_t>{kPool, kPool + 80}));
  // 0x121 with bit 3 added is 0x129, and clearing bit 0 gives 0x128. A walker that stored its
  // snapshot back would leave 0x120 and lose item 3.
  EXPECT_EQ(ReadU32(kPool + 128), 0x128u);
  // One and not two, because the hook sets only item 3's bit and leaves the count alone; the
  // single change is item 0's release.
  EXPECT_EQ(ReadU32(kPool + 132), 1u);
}

TEST_F(EffectUpdateTest, WalkOrderIsTheFortyFourPositions) {
  const std::uint32_t order[] = {
      0x00000, 0x30700, 0x31710, 0x38320, 0x22220, 0x22C30, 0x22E40, 0x24650, 0x247E0, 0x268E0, 0x267F0,
      0x274F0, 0x28400, 0x2B430, 0x2B6C0, 0x2DCD0, 0x2E2E0, 0x2E4F0, 0x38B30, 0x61940, 0x3FF90, 0x5FEE0,
      0x61F00, 0x5E490, 0x62410, 0x5D880, 0x61BE0, 0x5E8A0, 0x5F2C0, 0x61420, 0x4A830, 0x604F0, 0x447D0,
      0x61AD0, 0x39F40, 0x5EAB0, 0x5D070, 0x60D00, 0x5B050, 0x5FAD0, 0x61010, 0x47800, 0x61630, 0x61DF0};
  const auto walks = EffectWalkOrder();
  // Must stop the test on failure, since the loop below indexes 44 entries. The order cannot be
  // rebuilt by sorting offsets: 0x38320 is walked before 0x22220.
  ASSERT_EQ(walks.size(), 44u);
  for (std::size_t i = 0; i < 44; ++i) EXPECT_EQ(walks[i].shape.offset, order[i]) << "walk " << i + 1;
  EXPECT_EQ(walks[0].callback, &UpdateParticleTrail);
  EXPECT_EQ(walks[8].callback, &UpdateParticleTrail);
  EXPECT_EQ(walks[22].callback, &UpdatePool61F00);
  EXPECT_EQ(walks[32].callback, &UpdateExplosion);
}

// The particle that a trail of the first walk frees is gone before the
// particles age; that of the ninth walk's trail ages first.
TEST_F(EffectUpdateTest, TrailParticlesAgeAfterTheFirstWalk) {
  for (std::uint32_t pool : {0x00000u, 0x247E0u}) {
    SCOPED_TRACE(pool);
    // Particle 5 of the ring at +0x02010. Its bit is 0x20 in the ring's first bitmap word, and the
    // trail item refers to it by the index 5 stored at +16.
    const std::uint32_t p = kArena + 0x02010 + 32 * 5;
    WriteVector(p, 10.0f, 20.0f, 30.0f, 1.0f);
    WriteVector(p + 16, 1.0f, 2.0f, 3.0f, 0.5f);
    WriteU32(kArena + 0x22010, 0x20);
    WriteU32(kArena + 0x22210, 1);
    const std::uint32_t item = kArena + pool;
    WriteU32(item + 240, 9);   // the next age, 10, is even and at the limit
    WriteU32(item + 248, 10);
    WriteU32(item + 232, 0);
    WriteU32(item + 236, 1);
    WriteU16(item + 16, 5);
    MakeLive(pool, 256, 32, 0);
    UpdateEffectPools();
    EXPECT_EQ(ReadU32(kArena + 0x22010), 0u);
    EXPECT_EQ(ReadU32(kArena + 0x22210), 0u);
    EXPECT_FALSE(IsLive(pool, 256, 32, 0));
    // Freed by the first walk, the particle keeps x = 10 and velocity 1. Freed by the ninth, it
    // has already moved to 10 + 1 = 11 and its velocity was scaled by 0.5.
    EXPECT_EQ(ReadF32(p), pool == 0 ? 10.0f : 11.0f);
    EXPECT_EQ(ReadF32(p + 16), pool == 0 ? 1.0f : 0.5f);
    WriteF32(item + 240, 0);
  }
}

TEST_F(EffectUpdateTest, AgeingWalksTheRingsOwnBitmapWordsOnly) {
  // The words after the ring's live count (and pool +0x22220's first item)
  // are no bitmap: nothing there moves.
  for (std::uint32_t a = kArena + 0x22214; a < kArena + 0x22220 + 80 * 32; a += 4) WriteU32(a, 0xFFFFFFFFu);
  // Bitmap and live count of the pool at +0x22220 (80 x 32 = 2560 bytes of items). They are zeroed
  // so that its own walk visits none of the items just filled with ones.
  WriteU32(kArena + 142368, 0);
  WriteU32(kArena + 142372, 0);
  UpdateEffectPools();
  for (std::uint32_t a = kArena + 0x22214; a < kArena + 0x22220 + 80 * 32; a += 4) ASSERT_EQ(ReadU32(a), 0xFFFFFFFFu) << a;
}

TEST_F(EffectUpdateTest, TrailParticlesMoveWithTheOldVelocityThenScaleIt) {
  // The last particle of the ring: 4095 = 127 x 32 + 31, so its bit is the top one of bitmap word
  // 127. An ageing loop that stops a word or a bit early would miss it.
  const std::uint32_t p = kArena + 0x02010 + 32 * 4095;
  WriteVector(p, 1.0f, 0.0f, 0.0f, 7.0f);
  // 0x1.8p-24 is three quarters of the gap between 1.0 and the next float, so rounding to nearest
  // goes up while dropping the low bits stays at 1.0.
  WriteVector(p + 16, 0x1.8p-24f, 3e38f, 2.0f, 0.5f);
  WriteU32(kArena + 0x22010 + 4 * 127, 0x80000000u);
  UpdateEffectPools();
  // The VU0 add rounds (the FPU add would drop the bits and keep 1.0) and
  // saturates; the factor halves the velocity after the move.
  EXPECT_EQ(ReadF32(p), 0x1.000002p+0f);
  EXPECT_EQ(ReadF32(p + 4), 3e38f);
  EXPECT_EQ(ReadF32(p + 8), 2.0f);
  EXPECT_EQ(ReadF32(p + 12), 7.0f);
  EXPECT_EQ(ReadF32(p + 20), 1.5e38f);
  EXPECT_EQ(ReadF32(p + 24), 1.0f);
  UpdateEffectPools();
  // The first update moved z by the full 2 and halved the velocity to 1, so the second gives 2 +
  // 1. Scaling before moving would have given 1 and then 1.5.
  EXPECT_EQ(ReadF32(p + 8), 3.0f);
}

TEST_F(EffectUpdateTest, VectorStepsFollowTheVuRules) {
  struct Case {
    float a, b, sum;
  } adds[] = {
      {1.0f, 0x1.8p-24f, 0x1.000002p+0f},                  // the FPU add would give 1.0
      {3e38f, 3e38f, std::numeric_limits<float>::max()},   // plain arithmetic: infinity
      {0x1p-130f, 0.0f, 0.0f},                              // a denormal counts as zero
  };
  for (const Case& c : adds) {
    WriteVector(0x600000, c.a, c.a, c.a, 5.0f);
    WriteVector(0x600010, c.b, c.b, c.b, 6.0f);
    // Destination and first operand are the same address, so the step must work in place. The
    // fourth word stays 5 instead of becoming 11.
    AddVec3(0x600000, 0x600000, 0x600010);
    EXPECT_EQ(ReadF32(0x600000), c.sum) << c.a;
    EXPECT_EQ(ReadF32(0x600008), c.sum) << c.a;
    EXPECT_EQ(ReadF32(0x60000C), 5.0f);
  }
  struct Mul {
    float v, factor, product;
  } muls[] = {
      {3e38f, 2.0f, std::numeric_limits<float>::max()},
      {std::numeric_limits<float>::quiet_NaN(), 1.0f, std::numeric_limits<float>::max()},  // the FPU: 0
      {0x1p-70f, 0x1p-70f, 0.0f},
  };
  for (const Mul& c : muls) {
    WriteVector(0x600000, c.v, 1.0f, c.v, 5.0f);
    MulVec3Scalar(0x600000, 0x600000, c.factor);
    EXPECT_EQ(ReadF32(0x600000), c.product) << c.v;
    // The middle lane starts at 1, so its product is the factor itself, even when the lanes beside
    // it saturate or flush to zero.
    EXPECT_EQ(ReadF32(0x600004), c.factor) << c.v;
    EXPECT_EQ(ReadF32(0x60000C), 5.0f);
  }
}

// ---- The update's own spawns ---------------------------------------------------------------

TEST_F(EffectUpdateTest, TheFormationComesEverySixHundredthFrameOfMissionsSevenAndNine) {
  // The chance. The random values here are index / 512, so index 256 gives exactly 0.5 and still
  // spawns, while 300 gives about 0.586 and does not.
  WriteF32(0x40FC14, 0.5f);
  struct Case {
    const char* name;
    std::uint8_t mission;
    std::uint32_t frame, state_flags, index, draws;
    bool already_live, spawned;
  } cases[] = {
      {"mission 7, frame 1200", 7, 1200, 0, 10, 1, false, true},
      {"mission 9, frame 0", 9, 0, 0, 200, 1, false, true},
      {"a value above the chance", 7, 600, 0, 300, 1, false, false},
      {"a value equal to the chance", 7, 600, 0, 256, 1, false, true},
      {"frame 601", 7, 601, 0, 10, 0, false, false},
      {"mission 8", 8, 600, 0, 10, 0, false, false},
      {"the state flag", 7, 600, 0x10000000, 10, 0, false, false},
      {"the item already live", 7, 600, 0, 10, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kArena + 0x61F00, 0, 1296);
    SetMission(c.mission);
    WriteU32(kWork + 5728, c.frame);
    WriteU32(kState + 32, c.state_flags);
    WriteU32(0x411780, c.index);
    // Has to follow the fill, which clears the pool's bitmap and live count along with its item.
    if (c.already_live) MakeLive(0x61F00, 1280, 1, 0);
    MaybeSpawnPool61F00Effect();
    // Mission, frame and state flag are tested before the draw and leave the index alone. A live
    // item is noticed only after it, so that case still uses up one value.
    EXPECT_EQ(RandomIndex(), c.index + c.draws);
    EXPECT_EQ(ReadU32(kArena + 402436), c.spawned || c.already_live ? 1u : 0u);
    // A new formation carries all ones as its member count, the value with which UpdatePool61F00
    // only ages an item. The already live case keeps the zero from the fill, so it was not set up
    // again.
    EXPECT_EQ(ReadU32(kArena + 0x61F00 + 1264), c.spawned ? 0xFFFFFFFFu : 0u);
  }
}

TEST_F(EffectUpdateTest, MissionsFifteenAndThirtySixDrawTwoValuesEveryFrame) {
  WriteF32(0x40FCD4, 0.5f);  // mission 36
  // Index 10 averages 10/512 and 11/512 to exactly 21/1024 and fails the strict comparison; index
  // 9 averages 19/1024 and passes.
  WriteF32(0x40FCD8, 21.0f / 1024.0f);  // mission 15
  struct Case {
    std::uint8_t mission;
    std::uint32_t index, draws, live_before;
    bool spawned;
  } cases[] = {
      {36, 100, 2, 0, true},            // mean of 100/512 and 101/512 below 0.5
      {15, 100, 2, 0, false},           // not below 21/1024
      {15, 10, 2, 0, false},            // a mean of exactly 21/1024 is not below it
      {15, 9, 2, 0, true},
      {15, 9, 2, 0x7FFFFFFFu, true},    // the last slot
      {15, 9, 2, 0xFFFFFFFFu, false},   // a full pool still takes its two values
      {5, 9, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mission} << " at " << c.index);
    guest::GuestMemory::Instance().Fill(kArena + 0x5E8A0, 0, 520);
    const std::uint32_t before = static_cast<std::uint32_t>(std::popcount(c.live_before));
    WriteU32(kArena + 387744, c.live_before);
    WriteU32(kArena + 387748, before);
    for (std::uint32_t i = 0; i < 32; ++i) WriteF32(kArena + 0x5E8A0 + 16 * i + 8, 1000.0f);
    // Holds only because the live bits in the cases run upwards from bit 0 without gaps:
    // 0x7FFFFFFF has 31 of them, so slot 31 is free. For the full pool it is 32, which is never
    // used as a slot.
    const std::uint32_t slot = before;  // the lowest free one
    SetMission(c.mission);
    WriteU32(0x411780, c.index);
    UpdateEffectPools();
    // The spawned item takes two more values and is updated in the same frame.
    EXPECT_EQ(RandomIndex(), c.index + c.draws + (c.spawned ? 2u : 0u));
    // Adding just the spawn assumes that no item marked live beforehand ends during this update.
    EXPECT_EQ(ReadU32(kArena + 387748), before + (c.spawned ? 1u : 0u));
    if (c.spawned) {
      EXPECT_EQ(ReadF32(kArena + 0x5E8A0 + 16 * slot + 4), 1.0f);
      EXPECT_EQ(ReadF32(kArena + 0x5E8A0 + 16 * slot + 0), -100.0f);
      if (slot > 0) EXPECT_EQ(ReadF32(kArena + 0x5E8A0 + 16 * (slot - 1) + 0), 0.0f);
    }
  }
}

TEST_F(EffectUpdateTest, AmbientItemsComeOneAFrameWhileTheFlagHolds) {
  struct Case {
    const char* name;
    std::uint8_t flag, mission;
    std::uint32_t state_flags;
    std::uint16_t step;
    bool spawns;
  } cases[] = {
      {"mission 5", 1, 5, 0, 3, true},         {"the flag clear", 0, 5, 0, 3, false},
      {"mission 8", 1, 8, 0, 3, false},        {"mission 19", 1, 19, 0, 3, true},
      {"mission 20", 1, 20, 0, 3, false},      {"the state flag", 1, 5, 0x10000000, 3, false},
      {"scene step 17", 1, 5, 0, 17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kArena + 0x61420, 0, 520);
    WriteU8(kArena + 402513, c.flag);
    SetMission(c.mission);
    WriteU32(kState + 32, c.state_flags);
    WriteU16(kMain + 14, c.step);
    UpdateEffectPools();
    EXPECT_EQ(ReadU32(kArena + 398884), c.spawns ? 1u : 0u);
    if (c.spawns) {
      EXPECT_EQ(ReadF32(kArena + 0x61420 + 16), 1.0f);  // updated in the same frame
      EXPECT_EQ(ReadU16(kArena + 0x61420 + 20), 0xFFFFu);
    }
  }
  // Sixteen frames fill the pool; the first item ends in its 120th update
  // (after that frame's spawn found the pool full) and its slot is taken again
  // in the next frame, while the second item ends.
  guest::GuestMemory::Instance().Fill(kArena + 0x61420, 0, 520);
  WriteU8(kArena + 402513, 1);
  SetMission(5);
  // The last case above leaves the scene step at 17, which would block the spawns below; its state
  // flags are already 0.
  WriteU16(kMain + 14, 3);
  // Item i spawns in frame i + 1 and ages in that same frame, so after 20 frames its age is 20 -
  // i: 6 for item 14 and 5 for item 15.
  for (int frame = 1; frame <= 20; ++frame) UpdateEffectPools();
  EXPECT_EQ(ReadU32(kArena + 398884), 16u);
  // Frames 17 to 20 found the pool full and set up no item.
  EXPECT_EQ(ReadF32(kArena + 0x61420 + 32 * 14 + 16), 6.0f);
  EXPECT_EQ(ReadF32(kArena + 0x61420 + 32 * 15 + 16), 5.0f);
  EXPECT_EQ(ReadU16(kArena + 0x61420 + 32 * 15 + 20), 0xFFFFu);
  for (int frame = 21; frame < 120; ++frame) UpdateEffectPools();
  EXPECT_EQ(ReadF32(kArena + 0x61420 + 16), 119.0f);
  UpdateEffectPools();
  EXPECT_EQ(ReadU32(kArena + 398884), 15u);
  EXPECT_FALSE(IsLive(0x61420, 32, 16, 0));
  UpdateEffectPools();
  // Still 15 after frame 121: the spawn into slot 0 adds one, and item 1, born in frame 2, reaches
  // its 120th update and takes one away.
  EXPECT_EQ(ReadU32(kArena + 398884), 15u);
  EXPECT_TRUE(IsLive(0x61420, 32, 16, 0));
  EXPECT_FALSE(IsLive(0x61420, 32, 16, 1));
  EXPECT_EQ(ReadF32(kArena + 0x61420 + 16), 1.0f);
}

TEST_F(EffectUpdateTest, WithoutAnArenaTheUpdateDoesNothing) {
  WriteU32(0x4106B4, 0);
  SetMission(15);
  WriteU32(0x2010 + 32 * 0, 0);
  // With a base of 0 the ring would fall at 0x2010, so this marks its particle 0 live there. An
  // update that missed the null pointer would move x from 0 to 1, and mission 15 would take two
  // random values.
  WriteU32(0x22010, 1);
  WriteF32(0x2010 + 16, 1.0f);
  UpdateEffectPools();
  MaybeSpawnPool61F00Effect();
  EXPECT_EQ(RandomIndex(), 0u);
  EXPECT_EQ(ReadF32(0x2010), 0.0f);
}

}  // namespace
}  // namespace effect_update_test
}  // namespace tavo::game
