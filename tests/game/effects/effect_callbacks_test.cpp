/*
 * Runs the effect update callbacks on items laid out by hand in guest memory and checks when they
 * end, how they move and what they spawn. The table test drives whole updates through
 * UpdateEffectPools on item 0 of a pool in the arena; the other tests call a routine directly on
 * memory at 0x600000 or 0x610000, outside the arena, so no pool walk touches it. Tuning floats,
 * the random index at 0x411780 and the arena's counter at +402588 are shared guest state, written
 * before the calls whose results rest on them. A callback answers 0 to keep its item and 1 to end
 * it.
 */
#include "effects/effect_callbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effect_arena_fixture.h"
#include "effects/effect_update.h"
#include "guest_random_counter.h"

namespace tavo::game {
namespace effect_callbacks_test {
namespace {

using test::EffectArenaTest;

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena

// Sets the globals and mission 5 for all tests here, and holds the loop that measures how many
// updates an item lives.
class EffectCallbacksTest : public EffectArenaTest {
 protected:
  void SetUp() override {
    EffectArenaTest::SetUp();
    WriteU32(0x4104C4, 0x500000);
    WriteU32(0x4104F4, 0x4C4000);
    WriteU32(0x4104A8, 0x29F380);
    WriteU32(0x410BAC, 0x70000000);
    SetMission(5);
  }
  // The bitmap starts right after the last item, one bit per item, lowest bit first. For 256 items
  // of 48 bytes at +0x447D0 it starts at +0x477D0, and item 40 would be bit 8 of its second word.
  static bool IsLive(std::uint32_t pool, std::uint32_t stride, std::uint32_t count, std::uint32_t index) {
    return (ReadU32(kArena + pool + stride * count + 4 * (index / 32)) >> (index % 32) & 1u) != 0;
  }
  // Puts item 0 of a pool live and runs whole updates until it is freed;
  // the number of the update that freed it, or 0 when it lives through `limit`.
  std::uint32_t FreedInUpdate(std::uint32_t pool, std::uint32_t stride, std::uint32_t count,
                              const std::function<void(std::uint32_t)>& setup, std::uint32_t limit) {
    // Zeroes the arena before the setup, as the reverse order would wipe the fields the setup
    // writes. Globals outside the arena are not reset, so a value set by one row is still there
    // for the rows after it.
    guest::GuestMemory::Instance().Fill(kArena, 0, 402848);
    setup(kArena + pool);
    WriteU32(kArena + pool + stride * count, 1);
    // The live count follows the bitmap, whose length is rounded up to whole words: 1, 8 or 32
    // items take one word, 64 take two. Bit and count must agree, or the pool starts in a state
    // that no spawn leaves.
    WriteU32(kArena + pool + stride * count + 4 * ((count + 31) / 32), 1);
    for (std::uint32_t update = 1; update <= limit; ++update) {
      UpdateEffectPools();
      if (!IsLive(pool, stride, count, 0)) {
        // Freeing has to lower the count as well as clear the bit; with one item in the pool the
        // count must be back at 0.
        EXPECT_EQ(ReadU32(kArena + pool + stride * count + 4 * ((count + 31) / 32)), 0u);
        return update;
      }
    }
    // Updates are numbered from 1, so 0 cannot be mistaken for the update that freed the item.
    return 0;
  }
};

using ItemSetup = std::function<void(std::uint32_t)>;
// These take absolute guest addresses. A row's setup passes item address plus offset for a field,
// and a bare address for a global.
void Word(std::uint32_t a, std::uint32_t v) { guest::StoreU32(a, v); }
void Half(std::uint32_t a, std::uint16_t v) { guest::StoreU16(a, v); }
void Float(std::uint32_t a, float v) { guest::StoreF32(a, v); }

// Pins the exact update in which each pool lets go of its item. Where the age is compared before
// it is counted, a life of 5 survives updates 1 to 5 and ends in update 6; pools that count first
// end in update 5. The table therefore holds both "life" and "life + 1" results, and the
// difference is intended.
TEST_F(EffectCallbacksTest, PoolAndLifeGiveTheUpdateThatFreesTheItem) {
  struct Row {
    const char* name;
    std::uint32_t pool, stride, count;
    std::uint8_t mission;
    // Receives the address of item 0 after the arena was zeroed, so it writes just the fields that
    // must differ from 0.
    ItemSetup setup;
    std::uint32_t freed_in;  // 0: still live after 2500 updates
  } rows[] = {
      {"explosion kind 4", 0x447D0, 48, 256, 5, [](std::uint32_t i) { Half(i + 42, 4); }, 241},
      {"explosion kind 7", 0x447D0, 48, 256, 5, [](std::uint32_t i) { Half(i + 42, 7); }, 481},
      {"explosion kind 6", 0x447D0, 48, 256, 5, [](std::uint32_t i) { Half(i + 42, 6); }, 481},
      {"explosion kind 5", 0x447D0, 48, 256, 5, [](std::uint32_t i) { Half(i + 42, 5); }, 145},
      {"explosion kind -1", 0x447D0, 48, 256, 5, [](std::uint32_t i) { Half(i + 42, 0xFFFF); }, 145},
      {"explosion kind 3, word 2", 0x447D0, 48, 256, 5,
       [](std::uint32_t i) {
         // With the word at 0x410BA4 set to 2, the float of 50 has no effect and kind 3 lives as
         // long as kinds 5 and -1, until update 145.
         Half(i + 42, 3);
         Word(0x410BA4, 2);
         Float(0x40EF3C, 50.0f);
       },
       145},
      {"explosion kind 3, word 1", 0x447D0, 48, 256, 5,
       [](std::uint32_t i) {
         // With the word set to 1, the life comes from the float at 0x40EF3C: 50 gives update 51.
         Half(i + 42, 3);
         Word(0x410BA4, 1);
         Float(0x40EF3C, 50.0f);
       },
       51},
      {"muzzle flash", 0x5EAB0, 64, 32, 5, [](std::uint32_t) {}, 4},
      {"puff mode 0", 0x28400, 48, 256, 5, [](std::uint32_t) {}, 121},
      {"puff mode 1", 0x28400, 48, 256, 5, [](std::uint32_t i) { Word(i + 44, 1); }, 181},
      {"puff mode 2", 0x28400, 48, 256, 5, [](std::uint32_t i) { Word(i + 44, 2); }, 421},
      {"puff mode 3", 0x28400, 48, 256, 5, [](std::uint32_t i) { Word(i + 44, 3); }, 0},
      {"+0x61010, 48 left", 0x61010, 64, 16, 5, [](std::uint32_t i) { Float(i + 52, 48.0f); }, 49},
      {"+0x61AD0, life 132", 0x61AD0, 32, 8, 5, [](std::uint32_t i) { Float(i + 20, 132.0f); }, 133},
      {"+0x22220, limit 30", 0x22220, 80, 32, 5, [](std::uint32_t i) { Half(i + 18, 30); }, 30},
      {"+0x22C30, no emitter call", 0x22C30, 64, 8, 5, [](std::uint32_t) {}, 1},
      {"+0x22C30, one emitter call", 0x22C30, 64, 8, 5, [](std::uint32_t i) { guest::StoreU8(i + 57, 1); }, 2},
      {"+0x22E40", 0x22E40, 96, 64, 5, [](std::uint32_t) {}, 7},
      {"+0x24650, deadline 40", 0x24650, 48, 8, 5, [](std::uint32_t i) { Half(i + 34, 40); }, 40},
      {"+0x267F0", 0x267F0, 224, 1, 5, [](std::uint32_t) {}, 181},
      {"+0x268E0, limit 10", 0x268E0, 48, 64, 5, [](std::uint32_t i) { Word(i + 20, 10); }, 10},
      {"+0x2B430, limit 5", 0x2B430, 80, 8, 5, [](std::uint32_t i) { Half(i + 34, 5); }, 6},
      {"+0x2B6C0", 0x2B6C0, 304, 32, 5, [](std::uint32_t) {}, 241},
      {"+0x2DCD0, limit 10", 0x2DCD0, 48, 32, 5, [](std::uint32_t i) { Word(i + 36, 10); }, 11},
      {"+0x2E2E0", 0x2E2E0, 64, 8, 5, [](std::uint32_t) {}, 241},
      {"+0x2E4F0, 12 calls", 0x2E4F0, 272, 32, 5, [](std::uint32_t i) { Word(i + 244, 12); }, 13},
      {"defined effect, life 5", 0x30700, 64, 64, 5, [](std::uint32_t i) { Word(i + 36, 5); }, 6},
      {"particle burst, life 5", 0x31710, 432, 64, 5, [](std::uint32_t i) { Word(i + 412, 5); }, 6},
      {"+0x38320, life 5", 0x38320, 64, 32, 5, [](std::uint32_t i) { Word(i + 40, 5); }, 6},
      {"+0x38B30", 0x38B30, 80, 64, 5, [](std::uint32_t) {}, 4},
      {"+0x39F40, life 10", 0x39F40, 48, 512, 5, [](std::uint32_t i) { Float(i + 28, 10.0f); }, 10},
      {"+0x3FF90, life 10", 0x3FF90, 48, 384, 5, [](std::uint32_t i) { Float(i + 28, 10.0f); }, 12},
      {"+0x47800", 0x47800, 48, 256, 5, [](std::uint32_t) {}, 109},
      {"+0x5B050, life 20", 0x5B050, 64, 128, 5, [](std::uint32_t i) { Float(i + 28, 20.0f); }, 21},
      {"+0x5D070", 0x5D070, 32, 64, 5, [](std::uint32_t) {}, 9},
      {"+0x5D070 in mission 4", 0x5D070, 32, 64, 4, [](std::uint32_t) {}, 33},
      {"+0x5D070 in mission 18", 0x5D070, 32, 64, 18, [](std::uint32_t) {}, 33},
      {"+0x5D880, life 180", 0x5D880, 48, 64, 5, [](std::uint32_t i) { Float(i + 36, 180.0f); }, 180},
      {"+0x5D880 drifting", 0x5D880, 48, 64, 19, [](std::uint32_t i) { Float(i + 36, 180.0f); }, 180},
      {"+0x5E490", 0x5E490, 32, 32, 5, [](std::uint32_t) {}, 1201},
      {"+0x5E8A0, life 30", 0x5E8A0, 16, 32, 5, [](std::uint32_t i) { Float(i + 8, 30.0f); }, 30},
      {"+0x5F2C0", 0x5F2C0, 64, 32, 5, [](std::uint32_t) {}, 180},
      {"+0x5FAD0", 0x5FAD0, 32, 32, 5, [](std::uint32_t) {}, 1201},
      {"+0x5FEE0", 0x5FEE0, 48, 32, 5, [](std::uint32_t) {}, 0},
      {"+0x604F0, one emitter call", 0x604F0, 64, 32, 5, [](std::uint32_t i) { Word(i + 52, 1); }, 2},
      {"+0x60D00", 0x60D00, 48, 16, 5, [](std::uint32_t) {}, 10},
      {"+0x61420", 0x61420, 32, 16, 5, [](std::uint32_t) {}, 120},
      {"+0x61630", 0x61630, 48, 16, 5, [](std::uint32_t) {}, 11},
      {"+0x61940, life 360", 0x61940, 48, 8, 5, [](std::uint32_t i) { Float(i + 36, 360.0f); }, 360},
      {"+0x61BE0, life 240", 0x61BE0, 64, 8, 5, [](std::uint32_t i) { Float(i + 36, 240.0f); }, 240},
      {"+0x61DF0", 0x61DF0, 32, 8, 5, [](std::uint32_t) {}, 481},
      {"formation never drawn", 0x61F00, 1280, 1, 5, [](std::uint32_t i) { Word(i + 1264, 0xFFFFFFFFu); }, 2400},
      {"+0x62410", 0x62410, 32, 1, 5, [](std::uint32_t) {}, 0},
      {"ribbon trail of 4 points", 0x4A830, 528, 128, 5, [](std::uint32_t i) { Half(i + 522, 3); }, 68},
      {"puff trail, limit 10, 3 points", 0x274F0, 240, 16, 5,
       [](std::uint32_t i) {
         // Limit 10, head 3 and a tail of 0 from the zeroed arena. From the limit on, the tail
         // moves at multiples of 12, so it goes to 1, 2 and 3 in updates 12, 24 and 36, and
         // meeting the head ends the trail.
         Word(i + 216, 10);
         Word(i + 168, 3);
       },
       36},
      {"particle trail +0x00000, limit 10", 0x00000, 256, 32, 5,
       [](std::uint32_t i) {
         // Limit 10, head 3, tail 0. The tail moves in every second update from 10 on: 10, 12 and
         // 14 take it to 3, where it meets the head.
         Word(i + 248, 10);
         Word(i + 236, 3);
       },
       14},
      {"particle trail +0x247E0, limit 10", 0x247E0, 256, 32, 5,
       [](std::uint32_t i) {
         Word(i + 248, 10);
         Word(i + 236, 3);
       },
       14},
  };
  for (const Row& r : rows) {
    // The mission changes some lives: the +0x5D070 item ends in update 9 in mission 5 but in
    // update 33 in missions 4 and 18. It is set for each row so that no row inherits it.
    SetMission(r.mission);
    // One update more than expected is allowed, so an item that lives one update too long reports
    // that number, and one that lives longer reports 0. The 2500 for items that must stay lies
    // above the longest finite life in the table, 2400.
    EXPECT_EQ(FreedInUpdate(r.pool, r.stride, r.count, r.setup, r.freed_in == 0 ? 2500 : r.freed_in + 1), r.freed_in)
        << r.name;
  }
}

// The old age is compared with the limit first. At or above it the answer is 1 and the age stays;
// below it the answer is 0 and the age grows by 1. Counting from 0 with a limit of 10, the
// eleventh call is thus the first to answer 1.
TEST_F(EffectCallbacksTest, AdvanceAgeComparesBeforeCounting) {
  struct Case {
    float age, limit;
    std::int32_t answer;
    float after;
  } cases[] = {
      {9.0f, 10.0f, 0, 10.0f},
      {10.0f, 10.0f, 1, 10.0f},
      // Unordered counts as below; the FPU add turns NaN into 0.
      {std::numeric_limits<float>::quiet_NaN(), 10.0f, 0, 0.0f},
      // The largest float stays the largest float.
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), 0,
       std::numeric_limits<float>::max()},
  };
  for (const Case& c : cases) {
    WriteF32(0x600000, c.age);
    EXPECT_EQ(AdvanceAge(0x600000, c.limit), c.answer) << c.age;
    EXPECT_EQ(ReadF32(0x600000), c.after) << c.age;
  }
}

// A puff's age is 0 in its first update, so the spawn at age 26 shows after update 27 and not
// after update 26. Mode 0 must spawn nothing.
TEST_F(EffectCallbacksTest, PuffsOfModesOneAndTwoSpawnOnceAtAgeTwentySix) {
  Float(0x40FF60, 3.0f);
  Float(0x40FF64, 5.0f);
  const std::uint32_t flash = kArena + 0x22220;  // pool +0x22220, item 0
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    Word(kArena + 142368, 0);  // its bitmap and live count
    Word(kArena + 142372, 0);
    // Cleared so that the size left by the previous mode cannot satisfy the check below.
    Word(flash + 24, 0);
    const std::uint32_t item = 0x600000;
    // The same item serves all three modes, so its age must start again from 0.
    Word(item + 32, 0);
    Word(item + 44, mode);
    Float(item + 36, 2.0f);
    guest::StoreF32(item + 4, 33.0f);
    // 100 updates go well past the spawn but stay short of update 121, in which a mode 0 puff
    // ends.
    for (int update = 1; update <= 100; ++update) {
      UpdatePuff(item);
      if (update == 26) EXPECT_EQ(ReadU32(kArena + 142372), 0u);
      if (update == 27) EXPECT_EQ(ReadU32(kArena + 142372), mode == 0 ? 0u : 1u);
    }
    // Still one flash after 100 updates: the spawn does not repeat at later ages. The fields below
    // mean nothing without a flash, hence the assert.
    ASSERT_EQ(ReadU32(kArena + 142372), mode == 0 ? 0u : 1u);
    if (mode != 0) {
      // The puff's 2.0 at +36 times the float of its mode: 2 x 3 = 6 for mode 1 and 2 x 5 = 10 for
      // mode 2.
      EXPECT_EQ(ReadF32(flash + 24), mode == 1 ? 6.0f : 10.0f);
      EXPECT_EQ(ReadF32(flash + 4), 33.0f);
      EXPECT_EQ(ReadU16(flash + 28), 1u);
    }
  }
}

TEST_F(EffectCallbacksTest, PuffTrailShedsWhileItGrowsThenShrinksEveryTwelfthFrame) {
  const std::uint32_t item = 0x600000;
  Word(item + 216, 16);
  Word(item + 164, 7);
  Word(item + 168, 2);  // points 7, 8, 9, 0 and 1
  // The random index starts at 0 and the value drawn is index / 512, which makes the sizes below
  // exact.
  WriteU32(0x411780, 0);
  test::WriteGuestVector(item + 16, 1.0f, 2.0f, 3.0f, 1.0f);  // the ring's point 1
  test::WriteGuestVector(item + 192, 4.0f, 5.0f, 6.0f, 0.0f);
  std::vector<int> shed;
  for (int update = 1; update <= 30; ++update) {
    // The puff pool's 256 items of 48 bytes end at +177152 and its bitmap takes 32 bytes more.
    // Reading the count before and after the update shows whether that update shed a puff.
    const std::uint32_t before = ReadU32(kArena + 177184);  // the puff pool's live count
    EXPECT_EQ(UpdatePuffTrail(item), 0);
    if (ReadU32(kArena + 177184) != before) shed.push_back(update);
  }
  // Every frame below 12, then multiples of 5 below the limit minus one (15).
  EXPECT_EQ(shed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Each puff takes its size's value, then SpawnPuff its variant's.
  EXPECT_EQ(RandomIndex(), 22u);
  // r x 15 + 30 for the first, + 10 for the others; at the newest point (head + 9) mod 10 = 1.
  const std::uint32_t puffs = kArena + 0x28400;
  EXPECT_EQ(ReadF32(puffs + 36), 30.0f);
  // Two values are drawn per puff, so the second puff's size uses index 2, not 1. Eleven puffs
  // make the 22 draws checked above.
  EXPECT_EQ(ReadF32(puffs + 48 + 36), 2.0f / 512.0f * 15.0f + 10.0f);
  EXPECT_EQ(ReadF32(puffs + 4), 2.0f);
  EXPECT_EQ(ReadF32(puffs + 16 + 8), 6.0f);
  EXPECT_EQ(ReadU32(puffs + 44), 0u);  // mode 0
  // The tail moves at 24 (to 8), 36 (to 9), 48 (to 0), 60 (to 1) and 72 (to 2 = head).
  for (int update = 31; update < 72; ++update) EXPECT_EQ(UpdatePuffTrail(item), 0) << update;
  // After 71 updates the tail has moved four times, 7 to 8, 9, 0 and 1, wrapping at 10. One more
  // step reaches the head at 2 and ends the trail.
  EXPECT_EQ(ReadU32(item + 164), 1u);
  EXPECT_EQ(UpdatePuffTrail(item), 1);
  EXPECT_EQ(ReadU32(item + 208), 0u);
}

TEST_F(EffectCallbacksTest, TrailsFreeTheirParticlesOldestFirst) {
  // A particle trail of length 10 drops one particle every second frame from age 10.
  const std::uint32_t trail = 0x600000;
  Word(trail + 248, 10);
  Word(trail + 232, 104);
  Word(trail + 236, 1);  // particles 104, 105 and then 0 of the 106-entry ring
  // The ring holds particle indices as halfwords from +16; slots 104 and 105 name particles 7 and
  // 8.
  Half(trail + 16 + 2 * 104, 7);
  Half(trail + 16 + 2 * 105, 8);
  // Bits 7 and 8 of the particle bitmap, 0x80 + 0x100, with a live count of 2.
  Word(kArena + 0x22010, 0x180);
  Word(kArena + 0x22210, 2);
  std::vector<std::uint32_t> ring_words;
  for (int update = 1; update <= 13; ++update) {
    EXPECT_EQ(UpdateParticleTrail(trail), 0) << update;
    ring_words.push_back(ReadU32(kArena + 0x22010));
  }
  // Particle 7 goes in update 10 and particle 8 in update 12. The tail side is freed first, so the
  // low bit disappears before the high one.
  EXPECT_EQ(ring_words, (std::vector<std::uint32_t>{0x180, 0x180, 0x180, 0x180, 0x180, 0x180, 0x180, 0x180, 0x180,
                                                    0x100, 0x100, 0, 0}));
  EXPECT_EQ(ReadU32(trail + 232), 0u);  // 105 + 1 wraps at 106
  EXPECT_EQ(UpdateParticleTrail(trail), 1);

  // The +0x267F0 item frees every particle between tail and head when it ends.
  const std::uint32_t item = 0x610000;
  // Tail 62 and head 2 in a ring of 64 slots, so the walk has to wrap to reach the head.
  Word(item + 184, 62);
  Word(item + 188, 2);
  for (std::uint16_t k = 0; k < 64; ++k) Half(item + 52 + 2 * k, static_cast<std::uint16_t>(100 + k));
  // Particles 96 to 127 are in the word at +12 and 160 to 191 in the one at +20. All are marked
  // live, so a wrongly freed neighbour shows as an extra cleared bit.
  Word(kArena + 0x22010 + 12, 0xFFFFFFFFu);
  Word(kArena + 0x22010 + 20, 0xFFFFFFFFu);
  Word(kArena + 0x22210, 64);
  // One update short of the end: this call still compares 179 and keeps the item, the next one
  // compares 180 and ends it.
  Word(item + 192, 179);
  Word(item + 196, 0);
  EXPECT_EQ(UpdatePool267F0(item), 0);
  EXPECT_EQ(UpdatePool267F0(item), 1);
  // Particles 162, 163, 100 and 101 (ring slots 62, 63, 0, 1).
  EXPECT_EQ(ReadU32(kArena + 0x22010 + 12), ~((1u << 4) | (1u << 5)));
  EXPECT_EQ(ReadU32(kArena + 0x22010 + 20), ~((1u << 2) | (1u << 3)));
  EXPECT_EQ(ReadU32(kArena + 0x22210), 60u);
  // The tail is left equal to the head, which is how an empty ring looks.
  EXPECT_EQ(ReadU32(item + 184), 2u);

  // A head outside the ring is never reached: the walk stops after 128 frees.
  Word(item + 184, 5);
  Word(item + 188, 64);
  Word(item + 192, 500);
  // Large enough for 128 frees without passing 0. The walk goes round the 64 slots twice, and the
  // count drops for each free, repeated particles included.
  Word(kArena + 0x22210, 1000);
  EXPECT_EQ(UpdatePool267F0(item), 1);
  EXPECT_EQ(ReadU32(kArena + 0x22210), 1000u - 128u);
  EXPECT_EQ(test::CountLogLinesEver("UpdatePool267F0: ring head 64 lies outside the ring"), 1);
}

// The update that ends an item must leave its position alone. The two callbacks differ in order:
// one moves and then slows, the other slows and then moves.
TEST_F(EffectCallbacksTest, MovingItemsMoveOnlyInTheUpdatesThatKeepThem) {
  // A defined effect: position += velocity, then velocity x the float at 0x40FE5C.
  Float(0x40FE5C, 0.5f);
  const std::uint32_t item = 0x600000;
  WriteVector(item, 1.0f, 2.0f, 3.0f, 9.0f);
  // 1.5 x 2^-24 is three quarters of the step between 1.0 and the next float. The sum must be that
  // next float; plain truncation would leave 1.0.
  WriteVector(item + 16, 0x1.8p-24f, 4.0f, 8.0f, 9.0f);
  Word(item + 36, 2);
  EXPECT_EQ(UpdateDefinedEffect(item), 0);
  EXPECT_EQ(ReadF32(item), 0x1.000002p+0f);  // the VU0 add
  EXPECT_EQ(ReadF32(item + 4), 6.0f);
  EXPECT_EQ(ReadF32(item + 24), 4.0f);
  EXPECT_EQ(UpdateDefinedEffect(item), 0);
  // The y velocity was halved from 4 to 2 after the first move, so y goes 2, 6, 8.
  EXPECT_EQ(ReadF32(item + 4), 8.0f);
  EXPECT_EQ(UpdateDefinedEffect(item), 1);
  EXPECT_EQ(ReadF32(item + 4), 8.0f);

  // +0x22E40: velocity x the float at 0x40FDF0 first, then the move.
  Float(0x40FDF0, 0.5f);
  const std::uint32_t spark = 0x610000;
  WriteVector(spark, 0.0f, 0.0f, 0.0f, 1.0f);
  WriteVector(spark + 32, 8.0f, 0.0f, 0.0f, 1.0f);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(UpdatePool22E40(spark), 0);
  // The velocity of 8 is halved before each move, so the first step is 4 and six steps add up to
  // 7.875. Moving first would have started with 8.
  EXPECT_EQ(ReadF32(spark), 4.0f + 2.0f + 1.0f + 0.5f + 0.25f + 0.125f);
  EXPECT_EQ(UpdatePool22E40(spark), 1);
  EXPECT_EQ(ReadF32(spark), 7.875f);
}

TEST_F(EffectCallbacksTest, EngineExhaustShiftsItsHistoryAndSmoothsTheThrottle) {
  const std::uint32_t item = 0x600000;
  Float(0x40FDEC, 0.25f);
  Word(kArena + 402588, 8);  // a multiple of 4: the history shifts
  // The history is four words, 10, 11, 12 and 13 from +40. A shift moves each one up a word and
  // drops the 13, then the new value goes into +40.
  for (std::uint32_t k = 0; k < 4; ++k) Word(item + 40 + 4 * k, 10 + k);
  // The update clears this byte again. An item that finds it at 0 ends, as the table's row without
  // an emitter call shows, so it is set before each call.
  guest::StoreU8(item + 57, 1);
  Float(item + 32, 1.0f);
  Float(item + 36, 0.5f);
  WriteU32(0x411780, 256);  // r = 0.5, then r2 = 257/512
  EXPECT_EQ(UpdateEngineExhaust(item), 0);
  EXPECT_EQ(ReadU8(item + 57), 0);
  EXPECT_EQ(ReadU32(item + 52), 12u);
  EXPECT_EQ(ReadU32(item + 48), 11u);
  EXPECT_EQ(ReadU32(item + 44), 10u);
  // (1.0 - 0.25) x 127 x (257/512 + 9.5), truncated.
  EXPECT_EQ(ReadU32(item + 40), static_cast<std::uint32_t>(0.75f * 127.0f * (257.0f / 512.0f + 9.5f)));
  EXPECT_EQ(ReadF32(item + 36), 0.75f);
  EXPECT_EQ(RandomIndex(), 258u);
  // Below the threshold one value is drawn and the word is 0; no shift at counter 9.
  Word(kArena + 402588, 9);
  guest::StoreU8(item + 57, 1);
  // Exactly the threshold of 0.25, so equality falls on the side that stores 0.
  Float(item + 32, 0.25f);
  EXPECT_EQ(UpdateEngineExhaust(item), 0);
  EXPECT_EQ(ReadU32(item + 40), 0u);
  // Counter 9 is no multiple of 4: the new 0 replaced the word at +40 in place and the older words
  // stayed where they were.
  EXPECT_EQ(ReadU32(item + 44), 10u);
  EXPECT_EQ(RandomIndex(), 259u);
}

// Follows one burst through ages 1 to 8. Even ages append a point and a seed, odd ages overwrite
// the newest point, and the two rings must keep the same head and tail.
TEST_F(EffectCallbacksTest, SeededBurstKeepsItsRingsOfPositionsAndSeeds) {
  const std::uint32_t item = 0x600000;
  Float(0x40FE74, -1.0f);
  Float(0x40FE78, 0.25f);
  Float(0x40FE7C, 1024.0f);
  Word(kArena + 402588, 1000);
  WriteVector(item + 16, 1.0f, 0.0f, 0.0f, 0.0f);  // velocity
  WriteVector(item + 32, 0.0f, 0.0f, 0.0f, 1.0f);  // position
  Float(item + 396, 2.0f);                         // speed
  Word(item + 404, 3);                             // point limit
  Word(item + 412, 100);
  WriteU32(0x411780, 5);
  // Age 1: speed x 5 for the first two updates; y falls by age x the float.
  EXPECT_EQ(UpdateSeededParticleBurst(item), 0);
  EXPECT_EQ(ReadF32(item + 32), 10.0f);
  EXPECT_EQ(ReadF32(item + 36), -1.0f);
  // The speed loses the quarter set at 0x40FE78 in each update: 2, 1.5, 1.125. The x steps are
  // therefore 2 x 5 = 10, 1.5 x 5 = 7.5 and, without the factor 5, 1.125.
  EXPECT_EQ(ReadF32(item + 396), 1.5f);
  EXPECT_EQ(ReadU32(item + 312), 0u);  // odd age, empty ring: nothing stored
  // Age 2: appended at head 0 with a seed of uint(5/512 x 1024) + 1000.
  EXPECT_EQ(UpdateSeededParticleBurst(item), 0);
  EXPECT_EQ(ReadF32(item + 32), 17.5f);
  EXPECT_EQ(ReadF32(item + 48), 17.5f);
  EXPECT_EQ(ReadU32(item + 312), 1u);
  EXPECT_EQ(ReadU32(item + 320), 1010u);
  EXPECT_EQ(ReadU32(item + 392), 1u);
  // Age 3: the newest slot (0) takes the position.
  EXPECT_EQ(UpdateSeededParticleBurst(item), 0);
  EXPECT_EQ(ReadF32(item + 48), 17.5f + 1.125f);
  // Ages 4, 6, 8 append; from three points on both rings drop their oldest.
  for (int k = 0; k < 5; ++k) UpdateSeededParticleBurst(item);
  // Four points were appended and two dropped, so slots 2 and 3 are left in both rings.
  EXPECT_EQ(ReadU32(item + 312), 4u);
  EXPECT_EQ(ReadU32(item + 308), 2u);
  EXPECT_EQ(ReadU32(item + 392), 4u);
  EXPECT_EQ(ReadU32(item + 388), 2u);
  // One value is drawn per appended seed: four appends take the index from 5 to 9.
  EXPECT_EQ(RandomIndex(), 9u);
}

}  // namespace
}  // namespace effect_callbacks_test
}  // namespace tavo::game
