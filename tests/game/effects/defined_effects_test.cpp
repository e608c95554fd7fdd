/*
 * Checks the spawning of definition-driven effects by writing a guest-memory image, calling the
 * spawn functions and reading raw item fields back at fixed offsets. SetUp lays out the arena and
 * constants, Definition adds a record, and a test then inspects items, live counts and two random
 * sources: the table index at 0x411780 and the stepped seed at 0x410C18. A successful spawn
 * reseeds the second from the first and the frame counter, so tests can replay draws from
 * kSetUpSeed with Step or count them with SeedSteps. Tests that spawn repeatedly reset the index
 * or a pool's bitmap to get the same draws or slots again.
 */
#include "effects/defined_effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <optional>

#include "effect_arena_fixture.h"
#include "guest_math_tables.h"
#include "log_lines.h"

namespace tavo::game {
namespace defined_effects_test {
namespace {

using test::EffectArenaTest;

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena
constexpr std::uint32_t kDefinitions = 0x300000;
constexpr std::uint32_t kFrameCounter = 1000;
constexpr std::uint32_t kPosition = 0x4D0000, kBase = 0x4D0010, kVelocity = 0x4D0020;

// The defined-effect seed's generator, stepped as the game steps it.
std::uint32_t Step(std::uint32_t s) { return s * 69069u + 1u; }
// Steps from one seed to another, or nothing within `limit`.
std::optional<std::uint32_t> SeedSteps(std::uint32_t from, std::uint32_t to, std::uint32_t limit = 1u << 20) {
  // The start counts as zero steps and `limit` itself is included. The multiplier is 1 modulo 4
  // and the increment is odd, so the generator runs through all 2^32 states before repeating, and
  // a distance found here is the only one below 2^32.
  for (std::uint32_t n = 0; n <= limit; ++n, from = Step(from)) {
    if (from == to) return n;
  }
  return std::nullopt;
}

// In each pool the items are followed by the occupancy bitmap and then the live count. 64 defined
// items of 64 bytes from 0x30700 end at 202496, and 64 burst items of 432 bytes from 0x31710 end
// at 230160. The offsets in SetUp and in the item helpers therefore have to change together.
class DefinedEffectsTest : public EffectArenaTest {
 protected:
  void SetUp() override {
    EffectArenaTest::SetUp();
    // The fill must come before the other arena writes, which it would overwrite. Its 0xCD pattern
    // also shows which bytes a spawn leaves alone, as the pool 22220 test relies on.
    guest::GuestMemory::Instance().Fill(kArena, 0xCD, 402848);
    // Each pair is a bitmap offset and its word count. The inner loop runs to `words` inclusive,
    // so it also zeroes the live count stored right after the bitmap.
    for (const auto& [bitmap, words] : {std::pair{202496u, 2u}, {230160u, 2u}, {142368u, 1u}}) {
      for (std::uint32_t w = 0; w <= words; ++w) WriteU32(kArena + bitmap + 4 * w, 0);
    }
    WriteU32(kArena + 402588, kFrameCounter);
    WriteU32(0x411780, 10);  // r = 10 / 512, then 11 / 512, ...
    WriteU32(0x2B856C, kDefinitions);
    // These floats scale the table draws. With the index at 10, 10 / 512 x 1024 gives the 20
    // inside kSetUpSeed, and the next draw, 11 / 512 x 1024, gives the 22 added to the frame
    // counter in a new item.
    Seed({{0x40FE48, 1024.0f}, {0x40FE4C, 0.5f}, {0x40FE50, 0.0f}, {0x40FE54, 1.0f}, {0x40FE58, 0.25f},
          {0x40FE70, 512.0f}, {0x40FEC0, 2048.0f}});
    // Each of the 16 burst slots has a cap on the point limit, 16 bytes apart. Tests that expect
    // limits above 12 must raise these words first.
    for (std::uint32_t s = 0; s < 16; ++s) WriteU32(0x2BB308 + 16 * s, 12);
    WriteVector(kPosition, 10.0f, 20.0f, 30.0f, 0.25f);
    WriteVector(kBase, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kVelocity, 2.0f, -4.0f, 6.0f, 9.0f);
  }
  static std::int32_t ReadS32(std::uint32_t a) { return static_cast<std::int32_t>(ReadU32(a)); }
  // Definition `index` of the resource array: a life, and bursts of value m
  // = min(10, 2u) with speed u = 1.6 and no spread.
  static std::uint32_t Definition(std::uint32_t index, std::int32_t bursts = 1, std::uint32_t modulus = 1) {
    const std::uint32_t d = kDefinitions + 928 * index;
    WriteF32(d + 140, 2.5f);
    WriteU32(d + 668, static_cast<std::uint32_t>(bursts));
    WriteU32(d + 672, modulus);
    // In order: the base and range of m, the base and range of u, and the value handed to the
    // flash. Zero ranges make the results fixed, though the draws for them are still taken.
    Seed({{d + 676, 10.0f}, {d + 680, 0.0f}, {d + 684, 1.6f}, {d + 688, 0.0f}, {d + 692, 77.0f}});
    // A zero spread scale makes bursts start exactly at the position. A test wanting spread must
    // write this word after calling Definition.
    WriteF32(0x2BB2C8 + 4 * index, 0.0f);
    return d;
  }
  // The seed a set-up writes with the random table index at 10.
  static constexpr std::uint32_t kSetUpSeed = (20u + kFrameCounter) * 60969u + 1u;
  static std::uint32_t SeedWord() { return ReadU32(0x410C18); }
  static std::uint32_t DefinedItem(std::uint32_t i) { return kArena + 0x30700 + 64 * i; }
  static std::uint32_t BurstItem(std::uint32_t i) { return kArena + 0x31710 + 432 * i; }
  static std::uint32_t BurstLive() { return ReadU32(kArena + 230168); }
};

TEST_F(DefinedEffectsTest, SpawnWritesTheItemFromItsDefinitionAndReseeds) {
  const std::uint32_t d2 = Definition(2);
  const std::uint32_t pointed = 0x310000;
  WriteU32(0x2BB2B8 + 4 * 2, pointed);
  WriteF32(pointed + 140, 4.0e7f);  // 2.4e9 frames: saturates
  // The low bits of the kind pick the definition: 0x02 and 0x82 both reach record 2 of the array,
  // while 0x100 goes through the pointer table at 0x2BB2B8 instead. 0x10 lowers y by 2 and sets w
  // to 1. Life is seconds x 60, so 2.5 gives 150, and 4.0e7 exceeds the signed range and is held
  // at 0x7FFFFFFF.
  struct Case {
    std::uint32_t kind;
    std::uint32_t definition;
    std::int32_t life;
    float y, w;
  } cases[] = {
      {0x02, d2, 150, 20.0f, 0.25f},
      {0x82, d2, 150, 20.0f, 0.25f},
      {0x102, pointed, 0x7FFFFFFF, 20.0f, 0.25f},
      {0x12, d2, 150, 18.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clearing the bitmap puts every case into item 0, and restoring the index makes the reseed
    // come out as kSetUpSeed each time.
    WriteU32(kArena + 202496, 0);
    WriteU32(0x411780, 10);
    WriteU32(DefinedItem(0) + 32, 0xFFFFFFFF);
    EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, c.kind), 0);
    const std::uint32_t item = DefinedItem(0);
    EXPECT_EQ(ReadU32(item + 40), c.kind);
    EXPECT_EQ(ReadU32(item + 48), c.definition);
    EXPECT_EQ(SeedWord(), kSetUpSeed);
    EXPECT_EQ(ReadS32(item + 36), c.life);
    EXPECT_EQ(ReadU32(item + 44), kFrameCounter + 22);
    EXPECT_EQ(ReadU32(item + 32), 0u);
    EXPECT_EQ(ReadF32(item + 0), 10.0f);
    EXPECT_EQ(ReadF32(item + 4), c.y);
    EXPECT_EQ(ReadF32(item + 8), 30.0f);
    EXPECT_EQ(ReadF32(item + 12), c.w);
    // The velocity's x, y and z are stored halved, while its w is carried over unchanged.
    EXPECT_EQ(ReadF32(item + 16), 1.0f);
    EXPECT_EQ(ReadF32(item + 20), -2.0f);
    EXPECT_EQ(ReadF32(item + 24), 3.0f);
    EXPECT_EQ(ReadF32(item + 28), 9.0f);
    EXPECT_EQ(RandomIndex(), 12u);
    EXPECT_EQ(BurstLive(), 0u);
    EXPECT_EQ(ReadU32(kArena + 142372), 0u);  // no flash
  }
}

TEST_F(DefinedEffectsTest, AFullPoolWritesNothingAndDrawsNothing) {
  Definition(0, 4);
  // All 64 bits are taken and the count agrees. Kind 0x60 asks for both bursts and a flash, so the
  // checks below show that a failed claim stops those as well, before the reseed.
  WriteU32(kArena + 202496, 0xFFFFFFFF);
  WriteU32(kArena + 202500, 0xFFFFFFFF);
  WriteU32(kArena + 202504, 64);
  WriteU32(0x410C18, 777);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x60), -1);
  EXPECT_EQ(SeedWord(), 777u);
  EXPECT_EQ(RandomIndex(), 10u);
  EXPECT_EQ(ReadU32(kArena + 202504), 64u);
  EXPECT_EQ(BurstLive(), 0u);
  EXPECT_EQ(ReadU32(kArena + 142372), 0u);
}

TEST_F(DefinedEffectsTest, TheOtherEntriesMakeTheSameItem) {
  Definition(3);
  WriteU32(0x2BA2C0 + 4 * 5, 0x83);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 3), 0);
  // Without this the second item would draw from index 12 and its frame stamp at +44 would be 1026
  // instead of 1022, breaking the byte comparison. Note that the moving entry takes velocity
  // before base.
  WriteU32(0x411780, 10);
  EXPECT_EQ(SpawnDefinedEffectMoving(kPosition, kVelocity, kBase, 3), 1);
  EXPECT_EQ(ReadBytes(DefinedItem(0), 64), ReadBytes(DefinedItem(1), 64));

  // These two entries take no velocity, so the item gets (0, 0, 0, 1). The sequence entry looks
  // its kind up in the table at 0x2BA2C0, where entry 5 was set to 0x83 above.
  EXPECT_EQ(SpawnDefinedEffectAt(kPosition, kBase, 3), 2);
  SpawnSequenceDefinedEffect(kPosition, kBase, 5);
  for (const std::uint32_t i : {2u, 3u}) {
    EXPECT_EQ(ReadF32(DefinedItem(i) + 16), 0.0f);
    EXPECT_EQ(ReadF32(DefinedItem(i) + 20), 0.0f);
    EXPECT_EQ(ReadF32(DefinedItem(i) + 24), 0.0f);
    EXPECT_EQ(ReadF32(DefinedItem(i) + 28), 1.0f);
  }
  EXPECT_EQ(ReadU32(DefinedItem(2) + 40), 3u);
  EXPECT_EQ(ReadU32(DefinedItem(3) + 40), 0x83u);
}

// The bursts of a definition: first m = min(10, 1.6 + 1.6) = 3.2, so the
// point limit's lower bound is min(3 + 4, 16) = 7; then with ranges. The slot
// limit words are open, so the limit is the larger of the bound and the
// seeded value modulo 1000.
TEST_F(DefinedEffectsTest, BurstsTakeTheirFieldsAndDrawsInOrder) {
  const std::uint32_t d = Definition(1, 3, 1000);
  // Spread scales by definition index: this definition's is 2.
  for (const std::uint32_t i : {0u, 2u}) WriteF32(0x2BB2C8 + 4 * i, 100.0f);
  WriteF32(0x2BB2C8 + 4, 2.0f);
  for (std::uint32_t s = 0; s < 16; ++s) WriteU32(0x2BB308 + 16 * s, 0x7FFFFFFF);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 0);
  // The same again with ranges: u = 1.6 + 0.5 r and m = min(1.0 + r', 2u).
  WriteU32(0x411780, 10);
  WriteF32(d + 688, 0.5f);
  WriteF32(d + 676, 1.0f);
  WriteF32(d + 680, 1.0f);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 1);
  // The draws, replayed: slot, then per burst u, V (3), spread, m, two
  // unused steps for the life, limit.
  std::uint32_t s = kSetUpSeed;
  // One value costs two steps: the high half comes from the first state and the low half from the
  // top of the second. This is why the step counts in these tests are even.
  auto bits = [&s] {
    const std::uint32_t first = Step(s);
    s = Step(first);
    return (s >> 16) | (first & 0xFFFF0000u);
  };
  auto rand = [&bits] { return static_cast<float>(bits()) * 0x1p-32f; };
  std::uint32_t slot = bits() & 15u;
  for (std::uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const bool ranges = i >= 3;
    // The second spawn started with the table index back at 10 and so reseeded to the same value.
    // The replay has to restart there, slot draw included.
    if (i == 3) {
      s = kSetUpSeed;
      slot = bits() & 15u;
    }
    const float u = 1.6f + rand() * (ranges ? 0.5f : 0.0f);
    for (int k = 0; k < 3; ++k) bits();  // V
    const float spread = (rand() * 0.5f + 0.5f) * 2.0f;
    // With a zero range the value is fixed at 10 but its draw is still consumed. Skipping bits()
    // here would shift every later field of the replay.
    const float value = ranges ? 1.0f + rand() : (bits(), 10.0f);
    const float m = std::min(value, u + u);
    // The life is taken from the second state alone, as six bits plus 96, giving 96 to 159. It
    // still uses two steps like the other draws.
    s = Step(Step(s));
    const std::uint32_t life = ((s >> 16) & 0x3F) + 96;
    // Without ranges m is 3.2, giving 3 + 4 = 7. With ranges m is between 1 and 2, giving 5.
    const std::int32_t lower = std::min(static_cast<std::int32_t>(m) + 4, 16);
    const std::int32_t n = std::max<std::int32_t>(lower, static_cast<std::int32_t>(bits() % 1000));
    const std::uint32_t b = BurstItem(i);
    EXPECT_EQ(ReadU32(b + 412), life);
    EXPECT_EQ(ReadS32(b + 404), n);
    EXPECT_EQ(ReadU32(b + 420), slot);
    EXPECT_FLOAT_EQ(ReadF32(b + 400), ranges ? m : 3.2f);
    EXPECT_NEAR(ReadF32(b + 396), u, 1e-6f);
    const float dx = ReadF32(b + 16), dy = ReadF32(b + 20), dz = ReadF32(b + 24);
    EXPECT_NEAR(dx * dx + dy * dy + dz * dz, 1.0f, 1e-5f);
    // The start point lies the spread along the direction from the position.
    const float d[3] = {dx, dy, dz};
    for (std::uint32_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(ReadF32(b + 4 * k), ReadF32(kPosition + 4 * k) + d[k] * spread, 1e-4f);
    }
    EXPECT_EQ(ReadF32(b + 12), 0.25f);
    EXPECT_EQ(ReadF32(b + 28), 1.0f);  // w of the random vector
    EXPECT_EQ(ReadF32(b + 32), 0.0f);
    EXPECT_EQ(ReadF32(b + 44), 1.0f);
    for (const std::uint32_t zeroed : {308u, 312u, 388u, 392u, 408u}) EXPECT_EQ(ReadU32(b + zeroed), 0u);
    EXPECT_EQ(ReadU32(b + 416), kFrameCounter + (12 + i % 3));  // r = (12 + i) / 512 times 512
    // Only the first burst's slot is drawn; the following ones take consecutive slots, wrapping
    // after 15.
    slot = (slot + 1) % 16;
  }
  EXPECT_EQ(SeedWord(), s);
  // Two steps for the slot, then 16 per burst: eight values of two steps each for u, V (three),
  // spread, m, life and limit.
  EXPECT_EQ(SeedSteps(kSetUpSeed, SeedWord()), 2u + 3u * 16u);
  EXPECT_EQ(BurstLive(), 6u);
  EXPECT_EQ(RandomIndex(), 15u);
}

TEST_F(DefinedEffectsTest, BurstDrawCountsFollowTheBaseAndTheFlags) {
  test::WriteGuestMathTables(kRandRecord);
  WriteU32(kRandRecord + 88, 12345);
  // A burst takes its seeded draws whether or not it finds a free item, but a table draw only when
  // it is written. For a count of 1024 this gives 2 + 1024 x 16 seed steps, yet only 64 live
  // bursts and 2 + 64 table draws.
  struct Case {
    const char* name;
    std::uint32_t kind;
    float bz;
    std::int32_t bursts;
    bool burst_pool_full;
    std::uint32_t steps;     // seed steps after the set-up's reseed
    std::uint32_t live;      // bursts written
    std::uint32_t table;     // random-table draws
  } cases[] = {
      {"zero base", 0x41, 0.0f, 4, false, 2 + 4 * 16, 4, 6},
      {"base along z: one angle draw more", 0x41, 5.0f, 4, false, 2 + 4 * 18, 4, 6},
      {"lowered: the base is not read", 0x51, 5.0f, 4, false, 2 + 4 * 16, 4, 6},
      {"no burst flag", 0x01, 0.0f, 4, false, 0, 0, 2},
      {"count 0: the slot is still drawn", 0x41, 0.0f, 0, false, 2, 0, 2},
      {"count -5", 0x41, 0.0f, -5, false, 2, 0, 2},
      {"burst pool full: the draws are still taken", 0x41, 0.0f, 4, true, 2 + 4 * 16, 64, 2},
      {"count 1024: all of them", 0x41, 0.0f, 1024, false, 2 + 1024 * 16, 64, 66},
      {"count near 2^31 stops at 1024 bursts", 0x41, 0.0f, 0x7FFFFFF0, false, 2 + 1024 * 16, 64, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MarkLog();
    Definition(1, c.bursts);
    WriteU32(kArena + 202496, 0);
    for (std::uint32_t w = 0; w < 2; ++w) WriteU32(kArena + 230160 + 4 * w, c.burst_pool_full ? 0xFFFFFFFF : 0);
    WriteU32(kArena + 230168, c.burst_pool_full ? 64 : 0);
    WriteU32(0x411780, 10);
    WriteVector(kBase, 0.0f, 0.0f, c.bz, 0.0f);
    EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, c.kind), 0);
    // The largest expected distance is 16386 steps, well inside this limit. A seed not reached
    // yields nothing, which compares unequal to any count.
    EXPECT_EQ(SeedSteps(kSetUpSeed, SeedWord(), 1u << 16), c.steps);
    EXPECT_EQ(BurstLive(), c.live);
    EXPECT_EQ(RandomIndex(), 10 + c.table);
    // Only a count cut down to 1024 is logged; exactly 1024 is not, and neither are zero or
    // negative counts.
    EXPECT_EQ(test::CountLogLines("burst count"), c.bursts > 1024 ? 1 : 0);
  }
}

TEST_F(DefinedEffectsTest, BurstDirectionsFollowTheBaseOrPointDown) {
  test::WriteGuestMathTables(kRandRecord);
  Definition(1, 8);
  // The turn angle is (g50 + r g50) g54 = 0: every burst leaves along the base.
  WriteVector(kBase, 0.0f, 0.0f, 5.0f, 0.0f);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 0);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ReadF32(BurstItem(i) + 16), 0.0f);
    EXPECT_EQ(ReadF32(BurstItem(i) + 20), 0.0f);
    EXPECT_EQ(ReadF32(BurstItem(i) + 24), 1.0f);
    // u = 1.6 x 0.5 + |base| x 0.25
    EXPECT_EQ(ReadF32(BurstItem(i) + 396), 2.05f);
  }
  // A turn angle a = (0.5 + 0.5 r) x 1.0 away from the base: each direction
  // makes the angle a with z; r is the burst's fifth seeded value.
  Seed({{0x40FE50, 0.5f}});
  WriteVector(kBase, 0.0f, 0.0f, 5.0f, 2.0f);  // its w is carried, unturned
  // Emptying the burst pool makes the next eight bursts land in items 0 to 7 again. The defined
  // pool is left as it is, so the returned indices go on to 1 and 2.
  WriteU32(kArena + 230160, 0);
  WriteU32(kArena + 230168, 0);
  WriteU32(0x411780, 10);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 1);
  std::uint32_t s = kSetUpSeed;
  auto bits = [&s] {
    const std::uint32_t first = Step(s);
    s = Step(first);
    return (s >> 16) | (first & 0xFFFF0000u);
  };
  bits();
  for (std::uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 4; ++k) bits();  // u, V
    const float a = 0.5f + 0.5f * (static_cast<float>(bits()) * 0x1p-32f);
    // The life's two steps equal one bits() call, so four calls finish the burst. With the angle
    // draw that makes nine values, the 18 steps per burst counted for a base along z.
    for (int k = 0; k < 4; ++k) bits();  // spread, m, life, limit
    const float x = ReadF32(BurstItem(i) + 16), y = ReadF32(BurstItem(i) + 20), z = ReadF32(BurstItem(i) + 24);
    EXPECT_NEAR(z, std::cos(a), 2e-4f);
    EXPECT_NEAR(std::sqrt(x * x + y * y), std::sin(a), 2e-4f);
    EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5f);
    EXPECT_EQ(ReadF32(BurstItem(i) + 28), 2.0f);
  }
  Seed({{0x40FE50, 0.0f}});
  // Lowered: whatever the base, the directions have y <= 0.
  WriteU32(kArena + 230160, 0);
  WriteU32(kArena + 230168, 0);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x51), 2);
  std::uint32_t up = 0, down = 0;
  for (std::uint32_t i = 0; i < 8; ++i) {
    const float y = ReadF32(BurstItem(i) + 20);
    up += y > 0.0f;
    down += y < 0.0f;
  }
  EXPECT_EQ(up, 0u);
  // Guards against the check above passing merely because every y is zero.
  EXPECT_GT(down, 0u);
}

TEST_F(DefinedEffectsTest, AZeroPointLimitModulusUsesTheLowerBound) {
  test::MarkLog();
  Definition(1, 2, 0);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 0);
  // m = 3.2 gives a bound of 3 + 4 = 7, which is under the slot cap of 12 and so is stored
  // unchanged.
  EXPECT_EQ(ReadS32(BurstItem(0) + 404), 7);
  EXPECT_EQ(ReadS32(BurstItem(1) + 404), 7);
  // The limit's value is drawn all the same.
  EXPECT_EQ(SeedSteps(kSetUpSeed, SeedWord()), 2u + 2u * 16u);
  // Two bursts meet the zero modulus, but one spawn logs it once.
  EXPECT_EQ(test::CountLogLines("point-limit modulus"), 1);
}

TEST_F(DefinedEffectsTest, FastBurstsHaveALowerBoundOfSixteen) {
  // u = 9: m = min(20, min(9, 8) x 2) = 16, so the bound is min(16 + 4, 16).
  const std::uint32_t d = Definition(1, 1, 1);
  WriteF32(d + 684, 9.0f);
  WriteF32(d + 676, 20.0f);
  // The default cap of 12 would hide the bound of 16. The modulus of 1 makes the seeded value 0,
  // so the bound decides the limit.
  for (std::uint32_t s = 0; s < 16; ++s) WriteU32(0x2BB308 + 16 * s, 0x7FFFFFFF);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x41), 0);
  EXPECT_EQ(ReadF32(BurstItem(0) + 400), 16.0f);
  EXPECT_EQ(ReadS32(BurstItem(0) + 404), 16);
}

TEST_F(DefinedEffectsTest, TheFlashFlagAddsAPool22220Effect) {
  Definition(4);
  // 0x34 combines definition 4, the flash flag 0x20 and the lowering flag 0x10, so the y check
  // below can tell the caller's 20 from the lowered 18.
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x34), 0);
  const std::uint32_t flash = kArena + 0x22220;
  EXPECT_EQ(ReadU32(kArena + 142372), 1u);
  EXPECT_EQ(ReadF32(flash + 24), 77.0f);
  EXPECT_EQ(ReadU16(flash + 28), 0u);
  EXPECT_EQ(ReadF32(flash + 4), 20.0f);  // the caller's point, not the lowered one
  // The spawn itself uses table draws 10 and 11, so the flash gets 12 / 512 x 2048 = 48.
  EXPECT_EQ(ReadU32(flash + 64), kFrameCounter + 12 * 4);
}

TEST_F(DefinedEffectsTest, SetParticleBurstItemWritesItsFields) {
  const std::uint32_t item = BurstItem(5);
  WriteVector(kVelocity, 3.0f, 4.0f, 0.0f, 7.0f);
  WriteU32(0x2BB308 + 16 * 2, 9);
  struct Case {
    std::int32_t slot, limit, stored_slot, stored_limit;
  } cases[] = {{18, 20, 2, 9}, {2, 4, 2, 4}, {7, 30, 7, 12}};
  for (const Case& c : cases) {
    WriteU32(0x411780, 100);
    SetParticleBurstItem(5.5f, item, kPosition, kVelocity, 130, c.limit, c.slot);
    EXPECT_EQ(ReadS32(item + 420), c.stored_slot);
    EXPECT_EQ(ReadS32(item + 404), c.stored_limit);
  }
  // The velocity (3, 4, 0) has length 5, stored as the speed, and its direction is stored scaled
  // by 1 / 5. The w of 7 is copied without scaling.
  EXPECT_EQ(ReadF32(item + 396), 5.0f);
  EXPECT_EQ(ReadF32(item + 16), 3.0f * 0.2f);
  EXPECT_EQ(ReadF32(item + 20), 4.0f * 0.2f);
  EXPECT_EQ(ReadF32(item + 28), 7.0f);
  EXPECT_EQ(ReadF32(item + 400), 5.5f);
  EXPECT_EQ(ReadS32(item + 412), 130);
  EXPECT_EQ(ReadU32(item + 416), kFrameCounter + 100);
  EXPECT_EQ(ReadF32(item + 4), 20.0f);
  EXPECT_EQ(ReadF32(item + 44), 1.0f);
  EXPECT_EQ(RandomIndex(), 101u);
}

TEST_F(DefinedEffectsTest, Pool22220VariantsSetTheirLifeAndScale) {
  // Variants 5 and 7 write neither life nor scale, so the expected values are the 0xCD fill from
  // SetUp.
  struct Case {
    std::uint16_t variant;
    std::uint16_t life;
    std::uint32_t scale_bits;
  } cases[] = {{0, 30, 0x3F800000}, {2, 30, 0x3F800000}, {3, 120, 0x44000000}, {4, 120, 0x44000000},
               {5, 0xCDCD, 0xCDCDCDCD}, {7, 0xCDCD, 0xCDCDCDCD}};
  std::int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    WriteU32(0x411780, 8);
    EXPECT_EQ(SpawnPool22220Effect(3.5f, kPosition, c.variant), index);
    const std::uint32_t item = kArena + 0x22220 + 80 * static_cast<std::uint32_t>(index++);
    EXPECT_EQ(ReadU16(item + 18), c.life);
    EXPECT_EQ(ReadU32(item + 20), c.scale_bits);
    EXPECT_EQ(ReadU16(item + 28), c.variant);
    EXPECT_EQ(ReadF32(item + 24), 3.5f);
    EXPECT_EQ(ReadU16(item + 16), 0u);
    EXPECT_EQ(ReadF32(item + 12), 0.25f);
    EXPECT_EQ(ReadU32(item + 64), kFrameCounter + 32);
    // Bytes 32 to 57 are cleared; the checks on 31 and 58 pin both ends of that range.
    for (std::uint32_t b = 32; b <= 57; ++b) EXPECT_EQ(ReadU8(item + b), 0u) << b;
    EXPECT_EQ(ReadU8(item + 58), 0xCDu);
    EXPECT_EQ(ReadU8(item + 31), 0xCDu);
    EXPECT_EQ(RandomIndex(), 9u);
  }
  // This pool has a single bitmap word, so 32 taken bits fill it. The failed spawn leaves the
  // table index where the last case put it.
  WriteU32(kArena + 142368, 0xFFFFFFFF);
  EXPECT_EQ(SpawnPool22220Effect(3.5f, kPosition, 0), -1);
  EXPECT_EQ(RandomIndex(), 9u);
}

TEST_F(DefinedEffectsTest, WithoutAnArenaNothingIsSpawned) {
  Definition(1, 4);
  // A zero here stands for no arena. Kind 0x61 requests bursts and a flash, and the unchanged seed
  // and index show that the spawn returns before drawing from either source.
  WriteU32(0x4106B4, 0);
  WriteU32(0x410C18, 777);
  EXPECT_EQ(SpawnDefinedEffect(kPosition, kBase, kVelocity, 0x61), -1);
  EXPECT_EQ(SpawnDefinedEffectAt(kPosition, kBase, 0x61), -1);
  EXPECT_EQ(SpawnPool22220Effect(1.0f, kPosition, 0), -1);
  EXPECT_EQ(SeedWord(), 777u);
  EXPECT_EQ(RandomIndex(), 10u);
}

}  // namespace
}  // namespace defined_effects_test
}  // namespace tavo::game
