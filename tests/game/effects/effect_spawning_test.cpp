/*
 * Checks the effect spawning functions against emulated guest memory. A test fills the arena with
 * a canary byte, calls a spawner and compares whole items byte for byte, so a stray write shows up
 * as readily as a missing one. Prepare fixes the arena, pools, caller vectors and both random
 * sources, and must run again before a repeated spawn whose expected bytes depend on them.
 * SpawnCases feeds three tests: a normal spawn, a full pool and an absent arena. The other tests
 * cover the helpers, the random tables, refusals, handle refreshes and two pools whose rules do
 * not fit that list.
 */
#include "effects/effect_spawning.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effect_arena_fixture.h"
#include "effects/effect_arena.h"
#include "guest_math.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "guest_random_counter.h"
#include "log_lines.h"

namespace tavo::game {
namespace effect_spawning_test {
namespace {

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena
constexpr std::uint8_t kCanary = 0xA5;

// Comparing bit patterns instead of floats tells -0 from +0 and exposes a difference in the last
// bit, which the guest arithmetic checks rely on.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The caller's vectors.
constexpr std::uint32_t kP = 0x500000, kD = 0x500010, kR = 0x500020, kA = 0x500030, kB = 0x500040, kC = 0x500050,
                        kV = 0x500060;

// An item's expected bytes: the canary, with the fields a spawner writes.
class ItemImage {
 public:
  // Bytes a case does not set keep the canary, so comparing the whole image also proves that the
  // spawner left those bytes alone.
  explicit ItemImage(std::uint32_t stride) : bytes_(stride, kCanary) {}
  // Setters return the image so that calls can be chained, and a later write replaces an earlier
  // one at the same offset. A case may therefore lay down a vector and then override one
  // component. The offset plus the field size must stay within the stride.
  ItemImage& Word(std::uint32_t offset, std::uint32_t value) {
    std::memcpy(&bytes_[offset], &value, 4);
    return *this;
  }
  ItemImage& Float(std::uint32_t offset, float value) { return Word(offset, Bits(value)); }
  ItemImage& Half(std::uint32_t offset, std::uint16_t value) {
    std::memcpy(&bytes_[offset], &value, 2);
    return *this;
  }
  ItemImage& Vector(std::uint32_t offset, float x, float y, float z, float w) {
    return Float(offset, x).Float(offset + 4, y).Float(offset + 8, z).Float(offset + 12, w);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// One pool's place: first item, item size and count, used bitmap and live
// count (decimal offsets from the arena).
struct Pool {
  // The layout is contiguous: items, then the bitmap words, then the live count. For the first
  // pool 0x5D070 is 381040, and 64 items of 32 bytes end at 383088, the bitmap; its two words end
  // at 383096, the live count.
  std::uint32_t offset, stride, count, bitmap, words, live;
};

// The pools these tests spawn into.
constexpr Pool kPools[] = {
    {0x5D070, 32, 64, 383088, 2, 383096}, {0x60D00, 48, 16, 397312, 1, 397316},  {0x5FAD0, 32, 32, 392912, 1, 392916},
    {0x61AD0, 32, 8, 400336, 1, 400340},  {0x447D0, 48, 256, 292816, 8, 292848}, {0x61DF0, 32, 8, 401136, 1, 401140},
    {0x5F2C0, 64, 32, 391872, 1, 391876}, {0x5D880, 48, 64, 386176, 2, 386184},  {0x61940, 48, 8, 400064, 1, 400068},
    {0x5E490, 32, 32, 387216, 1, 387220}, {0x61BE0, 64, 8, 400864, 1, 400868},   {0x2E2E0, 64, 8, 189664, 1, 189668},
    {0x38320, 64, 32, 232224, 1, 232228}, {0x5EAB0, 64, 32, 389808, 1, 389812},  {0x61630, 48, 16, 399664, 1, 399668},
    {0x604F0, 64, 32, 396528, 1, 396532}, {0x24650, 48, 8, 149456, 1, 149460},   {0x5FEE0, 48, 32, 394464, 1, 394468},
};

class EffectSpawningTest : public test::EffectArenaTest {
 protected:
  // Prepare is kept apart from SetUp so that loops over cases can return to the starting state
  // within one test.
  void SetUp() override {
    EffectArenaTest::SetUp();
    Prepare();
  }

  // A canary arena with the test pools empty, mission 5, the table index at
  // 100 (r = 100/512, 101/512, ...), the rand() seed and the caller's vectors.
  static void Prepare() {
    // The fill has to come first, since it also covers the bitmaps and live counts that the loop
    // below then sets to zero. Left at the canary, the bitmaps would read as partly used pools.
    guest::GuestMemory::Instance().Fill(kArena, kCanary, 402848);
    for (const Pool& p : kPools) {
      for (std::uint32_t w = 0; w < p.words; ++w) WriteU32(kArena + p.bitmap + 4 * w, 0);
      WriteU32(kArena + p.live, 0);
    }
    // Restores the arena pointer too, which some tests point elsewhere or set to zero.
    WriteU32(0x4106B4, kArena);
    SetMission(5);
    WriteU32(0x411780, 100);
    WriteU32(0x3F0000 + 88, 12345);
    test::WriteGuestVector(kP, 10.5f, -20.25f, 30.0f, 4.0f);
    test::WriteGuestVector(kD, 3.0f, 4.0f, 0.0f, 1.0f);
    test::WriteGuestVector(kR, 0.25f, 0.5f, 0.75f, 2.0f);
    test::WriteGuestVector(kA, 1.0f, 2.0f, 3.0f, 4.0f);
    test::WriteGuestVector(kB, 5.0f, 6.0f, 7.0f, 8.0f);
    test::WriteGuestVector(kC, 9.0f, 10.0f, 11.0f, 12.0f);
    test::WriteGuestVector(kV, 3.0f, 0.0f, 4.0f, 6.0f);
    test::WriteGuestVector(0x500070, 10.5f, 0.1f, 30.0f, 4.0f);
    test::WriteGuestVector(0x500080, 3.0f, 9.0f, 4.0f, 5.0f);
  }

  // Sets the bitmap and the live count together, so the pool looks full whichever of the two a
  // spawner consults.
  static void MakeFull(const Pool& p) {
    for (std::uint32_t w = 0; w < p.words; ++w) WriteU32(kArena + p.bitmap + 4 * w, 0xFFFFFFFFu);
    WriteU32(kArena + p.live, p.count);
  }
  static std::vector<std::uint8_t> PoolBytes(const Pool& p) {
    // Spans the items, the bitmap and the live count in one block, ending just after the four-byte
    // count, so one comparison covers a pool's whole state.
    return ReadBytes(kArena + p.offset, p.live + 4 - p.offset);
  }
};

// R8 of r = 100/512: (1.1953125 x 128) = 153.
constexpr std::uint32_t kR8 = 153;
// The first two table draws after Prepare. A field expecting kR1 proves that its value was the
// second draw, not the first.
constexpr float kR0 = 100.0f / 512.0f, kR1 = 101.0f / 512.0f;

// ---- Support operations
// -------------------------------------------------------------------

TEST_F(EffectSpawningTest, PoolItemAddressClampsUnsignedInTheCurrentArena) {
  // Index 5 gives 5 x 48 = 240 bytes. Index 256 is one past the end and lands on item 255.
  // 0x80000000 and 0xFFFFFFFF would be negative as signed numbers and must also clamp to the last
  // item, not to the first.
  struct Case {
    std::uint32_t index, expected;
  } cases[] = {{0, kArena + 0x447D0},
               {5, kArena + 0x447D0 + 240},
               {255, kArena + 0x447D0 + 255 * 48},
               {256, kArena + 0x447D0 + 255 * 48},
               {0xFFFFFFFFu, kArena + 0x447D0 + 255 * 48},
               {0x80000000u, kArena + 0x447D0 + 255 * 48}};
  for (const Case& c : cases) EXPECT_EQ(PoolItemAddress(0x447D0, c.index, 48, 256), c.expected) << c.index;
  // The replay's arena swapped in.
  WriteU32(0x4106B4, 0x1100000);
  // The address must follow the pointer stored at 0x4106B4 at the time of the call, so the base
  // must not be cached between calls.
  EXPECT_EQ(PoolItemAddress(0x5D070, 3, 32, 64), 0x1100000u + 0x5D070 + 96);
}

TEST_F(EffectSpawningTest, NormalizeVec3WUsesTheVuRulesAndKeepsW) {
  // For the 2e19 case below, the square is 4e38, above the largest float of about 3.4028e38, so it
  // is held there. Its root is about 1.8447e19, and 2e19 divided by that gives the expected
  // 1.0842.
  const float denormal = std::bit_cast<float>(5u);
  struct Case {
    float in[4];
    std::uint32_t out[4];
  } cases[] = {
      {{3.0f, 4.0f, 0.0f, 9.0f}, {0x3F19999A, 0x3F4CCCCD, 0, Bits(9.0f)}},
      // The zero vector stays zero (1/0 is the largest float); w = 0 + w.
      {{0.0f, 0.0f, 0.0f, 7.0f}, {0, 0, 0, Bits(7.0f)}},
      // Squares past the largest float stay the largest float (plain floats
      // give 0 here).
      {{2e19f, 0.0f, 0.0f, 1.0f}, {Bits(1.08420229f), 0, 0, Bits(1.0f)}},
      // A denormal w and a negative zero w come out as +0.
      {{0.0f, 1.0f, 0.0f, denormal}, {0, Bits(1.0f), 0, 0}},
      {{0.0f, 0.0f, 2.0f, -0.0f}, {0, 0, Bits(1.0f), 0}},
  };
  for (const Case& c : cases) {
    test::WriteGuestVector(0x600000, c.in[0], c.in[1], c.in[2], c.in[3]);
    // The call with a separate output must come first, because the in-place call below overwrites
    // the input that both share.
    NormalizeVec3W(0x600010, 0x600000);
    NormalizeVec3W(0x600000, 0x600000);  // in place gives the same
    for (std::uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(ReadU32(0x600010 + 4 * k), c.out[k]) << c.in[0] << " " << k;
      EXPECT_EQ(ReadU32(0x600000 + 4 * k), c.out[k]) << c.in[0] << " " << k;
    }
  }
}

TEST_F(EffectSpawningTest, ScaleVec3InPlaceMultipliesXyzByTheVuRule) {
  const float denormal = std::bit_cast<float>(7u);
  test::WriteGuestVector(0x600000, 1e-20f, 1e30f, -3.0f, denormal);
  // 1e-20 x 1e-20 is 1e-40, below the smallest normal float of about 1.18e-38, so x must become
  // zero. The denormal w keeps its bits because the scale does not pass it through the arithmetic,
  // unlike NormalizeVec3W, which flushes it.
  ScaleVec3InPlace(0x600000, 1e-20f);
  EXPECT_EQ(ReadU32(0x600000), 0u);  // a denormal product is flushed
  EXPECT_EQ(ReadF32(0x600004), 1e30f * 1e-20f);
  EXPECT_EQ(ReadF32(0x600008), -3.0f * 1e-20f);
  EXPECT_EQ(ReadU32(0x60000C), 7u);  // w untouched
  test::WriteGuestVector(0x600000, 1e30f, -1e30f, 2.0f, 1.0f);
  ScaleVec3InPlace(0x600000, 1e30f);
  EXPECT_EQ(ReadU32(0x600000), 0x7F7FFFFFu);  // the largest float, not infinity
  EXPECT_EQ(ReadU32(0x600004), 0xFF7FFFFFu);
  EXPECT_EQ(ReadF32(0x600008), 2e30f);
}

TEST_F(EffectSpawningTest, RelocationAddsTheBlockToItsSixteenOffsetWords) {
  const std::uint32_t block = 0x700000;
  // Fills offsets 0 to 68, one word more on either side of the sixteen at 4 to 64, so that copying
  // too many words would be noticed.
  for (std::uint32_t k = 0; k <= 68; k += 4) WriteU32(block + k, 0x100 * k);
  WriteU32(block + 64, 0x100);
  // 0x700000 + 0xFFF00000 passes 32 bits and leaves 0x600000, the value expected at 0x2B8534.
  WriteU32(block + 8, 0xFFF00000u);  // wraps
  // These two words border the destination range 0x2B8530 to 0x2B856C and must survive the call.
  WriteU32(0x2B852C, 0x1111);
  WriteU32(0x2B8570, 0x2222);
  RelocateEffectResourceBlock(block);
  for (std::uint32_t k = 4; k < 64; k += 4) {
    if (k != 8) EXPECT_EQ(ReadU32(0x2B852C + k), block + 0x100 * k) << k;
  }
  EXPECT_EQ(ReadU32(0x2B8534), 0x600000u);
  EXPECT_EQ(ReadU32(0x2B856C), block + 0x100);
  EXPECT_EQ(ReadU32(0x2B852C), 0x1111u);
  EXPECT_EQ(ReadU32(0x2B8570), 0x2222u);
}

TEST_F(EffectSpawningTest, RandomTablesTakeTheirDrawsInOrder) {
  // Entries 100.. of the table: r = 0.1 first, on which the FPU's 1 - r differs
  // from plain floats.
  WriteF32(0x411998 + 4 * 100, 0.1f);
  // Both entries are chosen for their rounding. Plain floats would give 0x3F666666 for 1 - 0.1 and
  // 0x3F2AAAAA for 1 - 1/3, each one bit pattern below the value expected further down.
  WriteF32(0x411998 + 4 * 101, 1.0f / 3.0f);
  WriteF32(0x40F970, 0.0123f);
  test::WriteGuestMathTables(0x3F0000);
  WriteU32(0x3F0000 + 88, 12345);
  for (std::uint8_t mission : {5, 8, 18}) {
    SCOPED_TRACE(int{mission});
    SetMission(mission);
    // Each pass uses up draws from both sources, so the index and the seed go back to their start
    // before the tables are built again. The two edited table entries need no reset.
    WriteU32(0x411780, 100);
    WriteU32(0x3F0000 + 88, 12345);
    // 0x400 bytes cover the sine table and the cosine table that follows it, 128 floats each. The
    // 0x5A pattern shows whether a mission left them unwritten.
    guest::GuestMemory::Instance().Fill(0x2B8C3C, 0x5A, 0x400);
    WriteU32(kArena + 0x62410 + 16, 9);
    // Deliberately stale values: a bitmap of 0x80 and a count of 5 must both become 1 in mission
    // 18. That proves they are overwritten, since setting a bit would give 0x81 and counting up
    // would give 6.
    WriteU32(kArena + 402480, 0x80);
    WriteU32(kArena + 402484, 5);
    test::GuestRandomCounter rand_draws;
    InitEffectRandomTables();
    // 128 entries take three table draws each, 384 in all, and the fourth word of the entries
    // checked is the constant 1.0. Entry 127 starts at draw 100 + 3 x 127 = 481.
    EXPECT_EQ(RandomIndex(), 100u + 384u);
    EXPECT_EQ(rand_draws.Draws(), 1024u);
    EXPECT_EQ(ReadU32(0x2B91C0), 0x3F666667u);  // FPU: 1 - 0.1
    EXPECT_EQ(ReadU32(0x2B91C4), 0x3F2AAAABu);  // FPU: 1 - 1/3
    EXPECT_EQ(ReadF32(0x2B91C8), 1.0f - 102.0f / 512.0f);
    EXPECT_EQ(ReadF32(0x2B91CC), 1.0f);
    // Entry 127: draws 481, 482, 483 of the table (index & 511).
    EXPECT_EQ(ReadF32(0x2B91C0 + 16 * 127), 1.0f - 481.0f / 512.0f);
    EXPECT_EQ(ReadF32(0x2B91C0 + 16 * 127 + 8), 1.0f - 483.0f / 512.0f);
    EXPECT_EQ(ReadF32(0x2B91C0 + 16 * 127 + 12), 1.0f);
    EXPECT_EQ(ReadU32(0x4117E8), 2u);
    EXPECT_EQ(ReadU32(0x4117EC), 1u);
    const std::vector<std::uint32_t> g = EffectArenaTest::GuestRandoms(0, 1024);
    EXPECT_EQ(ReadU32(0x420850), g[0] >> 15);
    EXPECT_EQ(ReadU32(0x420850 + 4 * 517), g[517] >> 15);
    EXPECT_EQ(ReadU32(0x420850 + 4 * 1023), g[1023] >> 15);
    // Mission 18 takes the single +0x62410 item.
    EXPECT_EQ(ReadU32(kArena + 0x62410 + 16), mission == 18 ? 0u : 9u);
    EXPECT_EQ(ReadU32(kArena + 402480), mission == 18 ? 1u : 0x80u);
    EXPECT_EQ(ReadU32(kArena + 402484), mission == 18 ? 1u : 5u);
    // Mission 8 fills the sine and cosine tables with d = (i x g) x 30.
    for (std::uint32_t i : {0u, 1u, 77u, 127u}) {
      // The product is formed from left to right, i x 0.0123 first and then x 30, because the
      // grouping changes the rounding. The check on entry 77 below keeps a rewrite from swapping
      // the order unnoticed.
      const float d = static_cast<float>(i) * 0.0123f * 30.0f;
      EXPECT_EQ(ReadU32(0x2B8C3C + 4 * i), mission == 8 ? Bits(sce::GuestSine(d)) : 0x5A5A5A5Au) << i;
      EXPECT_EQ(ReadU32(0x2B8E3C + 4 * i), mission == 8 ? Bits(sce::GuestCosine(d)) : 0x5A5A5A5Au) << i;
    }
    // (77 x g) x 30 and 77 x (g x 30) round apart.
    if (mission == 8) EXPECT_NE(ReadU32(0x2B8C3C + 4 * 77), Bits(sce::GuestSine(77.0f * (0.0123f * 30.0f))));
  }
}

// ---- Spawners and emitters: fields, handles, the full pool
// ------------------------------------

struct SpawnCase {
  const char* name;
  Pool pool;
  std::function<std::int32_t()> call;  // the result, or 0 for a spawner without one
  // Receives the rand() draws because some fields depend on them. It runs after the call and
  // describes a single item, so the same image serves whichever slot was taken.
  std::function<void(ItemImage&, const std::vector<std::uint32_t>& g)> fields;
  // How many values the call takes from each random source. A wrong count would shift the later
  // draws of other effects even if this item's own fields were right.
  std::uint32_t table_draws, rand_draws;
};

// Gives spawners that return nothing the same call signature as those returning a handle, with 0
// as a neutral result.
std::int32_t Void(const std::function<void()>& f) {
  f();
  return 0;
}

// Each case repeats its pool's numbers from kPools; Prepare clears only the pools listed there, so
// a new case needs its pool in both places.
std::vector<SpawnCase> SpawnCases() {
  return {
      {"SpawnUnitLaunchEffect",
       {0x5D070, 32, 64, 383088, 2, 383096},
       [] { return Void([] { SpawnUnitLaunchEffect(kP); }); },
       [](ItemImage& i, auto&) {
         // kR8 - 128 is 25, the same as 100/512 x 128. The position's w of 4.0 is copied here,
         // while several spawners below replace it with 1.0.
         i.Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Word(16, 0).Word(20, kR8 - 128).Float(24, kR1);
       },
       2,
       0},
      {"SpawnPool60D00Effect",
       {0x60D00, 48, 16, 397312, 1, 397316},
       [] { return Void([] { SpawnPool60D00Effect(kP, kR); }); },
       [](ItemImage& i, auto&) {
         i.Word(32, 0).Word(36, kR8 - 128).Float(40, kR1);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Vector(16, 0.25f, 0.5f, 0.75f, 0.0f);
       },
       2,
       0},
      {"SpawnPool5FAD0Effect",
       {0x5FAD0, 32, 32, 392912, 1, 392916},
       [] { return Void([] { SpawnPool5FAD0Effect(kP); }); },
       [](ItemImage& i, auto&) {
         // 153 % 67 is 19, taken from the first draw; the float at +20 holds the second.
         i.Word(16, 0).Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Half(24, kR8 % 67).Float(20, kR1);
       },
       2,
       0},
      {"SpawnPool61AD0Effect",
       {0x61AD0, 32, 8, 400336, 1, 400340},
       [] { return Void([] { SpawnPool61AD0Effect(0x1234, kP); }); },
       [](ItemImage& i, auto&) {
         // Only one table draw is made, because +20 takes the constant 132.0 where the previous
         // spawner stores a second draw.
         i.Word(16, 0).Half(24, kR8 % 67).Float(20, 132.0f).Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Half(26, 0x1234);
       },
       1,
       0},
      {"SpawnExplosion",
       {0x447D0, 48, 256, 292816, 8, 292848},
       [] { return Void([] { SpawnExplosion(5, kP, 0xDEAD, kD); }); },
       [](ItemImage& i, auto&) {
         i.Word(32, 0).Half(40, kR8 % 67).Float(36, kR1);
         // The direction (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0); y is then negated and w
         // is set to 0. The argument 0xDEAD appears nowhere in the item.
         i.Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Vector(16, 0.6f, -0.8f, 0.0f, 0.0f).Half(42, 5);
       },
       2,
       0},
      {"SpawnWeaponExplosion mode 2",
       {0x447D0, 48, 256, 292816, 8, 292848},
       [] { return Void([] { SpawnWeaponExplosion(2, kP, kD, 0x1111, 0x2222); }); },
       [](ItemImage& i, auto&) {
         i.Word(32, 0).Half(40, kR8 % 67).Float(36, kR1);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Half(44, 0x1111).Half(46, 0x2222);
         // Unlike SpawnExplosion, the direction is stored as given, neither normalized nor with y
         // negated. The mode only shows at +42, where mode 2 gives 6 and mode 1 gives 7.
         i.Vector(16, 3.0f, 4.0f, 0.0f, 1.0f).Half(42, 6);
       },
       2,
       0},
      {"SpawnWeaponExplosion mode 1",
       {0x447D0, 48, 256, 292816, 8, 292848},
       [] { return Void([] { SpawnWeaponExplosion(1, kP, kD, 0x1111, 0x2222); }); },
       [](ItemImage& i, auto&) {
         i.Word(32, 0).Half(40, kR8 % 67).Float(36, kR1);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Half(44, 0x1111).Half(46, 0x2222);
         i.Vector(16, 3.0f, 4.0f, 0.0f, 1.0f).Half(42, 7);
       },
       2,
       0},
      {"SpawnPool61DF0Effect",
       {0x61DF0, 32, 8, 401136, 1, 401140},
       [] { return Void([] { SpawnPool61DF0Effect(kP, 0x77); }); },
       [](ItemImage& i, auto&) {
         i.Word(16, 0).Word(24, kR8 % 67).Float(20, kR1).Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Word(28, 0x77);
       },
       2,
       0},
      {"SpawnPool5F2C0Effect",
       {0x5F2C0, 64, 32, 391872, 1, 391876},
       [] { return Void([] { SpawnPool5F2C0Effect(0x500070, 0x500080); }); },
       [](ItemImage& i, auto& g) {
         // y: 0.1 - 32 by the FPU rule (plain floats give 0xC1FF3333).
         i.Word(48, 0).Float(0, 10.5f).Word(4, 0xC1FF3334u).Float(8, 30.0f).Float(12, 4.0f);
         // The input (3, 9, 4, 5) loses its y before the length is taken: 3 and 4 give 5, hence
         // (0.6, 0, 0.8). With y included, x and z would come out smaller.
         i.Vector(32, 0.6f, 0.0f, 0.8f, 0.0f).Float(44, 0.0f);
         i.Word(16, 0).Word(24, 0).Float(28, 1.0f).Float(20, 1.0f);
         // The sum is halved as a signed number, rounding towards zero, and the low 16 bits are
         // kept. This matters for an odd sum with the top bit set: 0x80000001 gives 0xC0000001, so
         // 1 is stored, where an unsigned half would store 0.
         i.Half(52, static_cast<std::uint16_t>(static_cast<std::int32_t>(g[0] + g[1]) / 2));
       },
       0,
       2},
      {"SpawnPool5D880Effect",
       {0x5D880, 48, 64, 386176, 2, 386184},
       [] { return Void([] { SpawnPool5D880Effect(kP, kR); }); },
       [](ItemImage& i, auto& g) {
         i.Word(32, 0).Half(44, static_cast<std::uint16_t>(static_cast<std::int32_t>(g[0] + g[1]) / 2));
         // Only the position's w is forced to 1.0 here; the second vector keeps its own w of 2.0.
         // SpawnPool61940Effect below does the opposite, keeping the position's w and zeroing the
         // other.
         i.Float(40, kR0).Float(36, 180.0f).Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Vector(16, 0.25f, 0.5f, 0.75f, 2.0f);
       },
       1,
       2},
      {"SpawnPool61940Effect",
       {0x61940, 48, 8, 400064, 1, 400068},
       [] { return Void([] { SpawnPool61940Effect(kP, kR); }); },
       [](ItemImage& i, auto& g) {
         i.Word(32, 0).Half(44, (g[0] + g[1]) & 0x7F).Float(40, kR0).Float(36, 360.0f);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Vector(16, 0.25f, 0.5f, 0.75f, 0.0f);
       },
       1,
       2},
      {"SpawnPool5E490Effect",
       {0x5E490, 32, 32, 387216, 1, 387220},
       [] { return Void([] { SpawnPool5E490Effect(kP); }); },
       [](ItemImage& i, auto& g) {
         // A single rand() draw, shifted right by 15 and cut to 16 bits, whereas the spawners just
         // above combine two draws.
         i.Word(16, 0).Half(24, static_cast<std::uint16_t>(g[0] >> 15)).Float(20, kR0);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 4.0f);
       },
       1,
       1},
      {"SpawnSequenceSlotEffect",
       {0x61BE0, 64, 8, 400864, 1, 400868},
       [] {
         // The mission is set inside the call because Prepare puts it back to 5 before each use,
         // and this spawner does nothing outside mission 36.
         guest::StoreU8(0x4C0000 + 39, 36);  // mission 36
         return Void([] { SpawnSequenceSlotEffect(kP, kR, 2.5f, 0.75f); });
       },
       [](ItemImage& i, auto& g) {
         i.Float(44, 2.5f).Word(32, 0).Half(48, (g[0] + g[1]) & 0x1FFF).Float(36, 240.0f);
         i.Vector(0, 10.5f, -20.25f, 30.0f, 1.0f).Vector(16, 0.25f, 0.5f, 0.75f, 2.0f).Float(40, 0.75f);
       },
       0,
       2},
      {"SpawnPool2E2E0Effect",
       {0x2E2E0, 64, 8, 189664, 1, 189668},
       [] { return SpawnPool2E2E0Effect(1.5f, kA, kB, kC); },
       [](ItemImage& i, auto&) {
         i.Vector(0, 1.0f, 2.0f, 3.0f, 4.0f).Vector(16, 5.0f, 6.0f, 7.0f, 8.0f).Vector(32, 9.0f, 10.0f, 11.0f, 12.0f);
         i.Word(48, 0).Float(52, 1.5f).Word(56, 12800);  // uint(100/512 x 65536)
       },
       1,
       0},
      {"EmitGunMuzzleFlash",
       {0x5EAB0, 64, 32, 389808, 1, 389812},
       [] { return EmitGunMuzzleFlash(-1, kP, kR, 0xBEEF, 17); },
       [](ItemImage& i, auto&) {
         // 153 % 43 is 24.
         i.Word(32, 0).Word(40, kR8 % 43).Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Vector(16, 0.25f, 0.5f, 0.75f, 2.0f);
         i.Word(44, 17).Half(36, 0xBEEF);
       },
       1,
       0},
      {"EmitPool61630Effect",
       {0x61630, 48, 16, 399664, 1, 399668},
       [] { return EmitPool61630Effect(-1, kP, kR, -210, 3); },
       [](ItemImage& i, auto& g) {
         // Both w components are fixed, the position's at 1.0 and the rotation's at 0, whatever
         // the caller passes. The value -210 is stored as its 32-bit two's complement word.
         i.Word(32, 0).Word(40, (g[0] >> 15) & 0x7F).Vector(0, 10.5f, -20.25f, 30.0f, 1.0f);
         i.Vector(16, 0.25f, 0.5f, 0.75f, 0.0f).Word(44, 3).Word(36, static_cast<std::uint32_t>(-210));
       },
       0,
       1},
      {"EmitPool604F0Effect",
       {0x604F0, 64, 32, 396528, 1, 396532},
       [] { return EmitPool604F0Effect(-1, kA, kB, kR); },
       [](ItemImage& i, auto&) {
         i.Word(48, 0).Vector(0, 1.0f, 2.0f, 3.0f, 4.0f).Vector(16, 5.0f, 6.0f, 7.0f, 8.0f);
         // 153 & 31 is 25, and adding 4 gives 29, so this field ranges from 4 to 35.
         i.Vector(32, 0.25f, 0.5f, 0.75f, 2.0f).Word(52, 1).Half(56, (kR8 & 31) + 4);
       },
       1,
       0},
      {"EmitPool24650Effect",
       {0x24650, 48, 8, 149456, 1, 149460},
       [] { return EmitPool24650Effect(-1, kP, kV, 0x55); },
       [](ItemImage& i, auto&) {
         // The deadline at +34 is the item's counter at +32 plus 40, and a new item starts at 0.
         // The direction (3, 0, 4) is normalized, but its w of 6.0 is kept.
         i.Half(32, 0).Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Half(36, 0x55).Half(34, 40);
         i.Float(16, 0.6f).Float(20, 0.0f).Float(24, 0.8f).Float(28, 6.0f);
       },
       0,
       0},
  };
}

TEST_F(EffectSpawningTest, EachSpawnerWritesItsFieldsIntoTheLowestFreeItem) {
  for (const SpawnCase& c : SpawnCases()) {
    SCOPED_TRACE(c.name);
    Prepare();
    // Items 0 and 1 live: the spawn takes item 2.
    WriteU32(kArena + c.pool.bitmap, 0x3);
    for (std::uint32_t w = 1; w < c.pool.words; ++w) WriteU32(kArena + c.pool.bitmap + 4 * w, 0);
    WriteU32(kArena + c.pool.live, 2);
    const std::vector<std::uint8_t> caller = ReadBytes(0x500000, 0xA0);
    test::GuestRandomCounter rand_draws;
    const std::int32_t result = c.call();
    // Only the functions named Emit... and SpawnPool2E2E0Effect return a handle; for the rest the
    // result is the 0 supplied by Void. A new case that returns a handle must match this name
    // test, or its result goes unchecked here.
    const bool has_result = std::string(c.name).rfind("Emit", 0) == 0 || std::string(c.name) == "SpawnPool2E2E0Effect";
    if (has_result) EXPECT_EQ(result, 2);
    ItemImage image(c.pool.stride);
    c.fields(image, EffectArenaTest::GuestRandoms(0, 2));
    EXPECT_EQ(ReadBytes(kArena + c.pool.offset + 2 * c.pool.stride, c.pool.stride), image.Bytes());
    EXPECT_EQ(ReadU32(kArena + c.pool.bitmap), 0x7u);
    EXPECT_EQ(ReadU32(kArena + c.pool.live), 3u);
    EXPECT_EQ(RandomIndex(), 100u + c.table_draws);
    EXPECT_EQ(rand_draws.Draws(), c.rand_draws);
    // The neighbours and the caller's vectors untouched.
    EXPECT_EQ(ReadU32(kArena + c.pool.offset + 2 * c.pool.stride - 4), 0xA5A5A5A5u);
    EXPECT_EQ(ReadU32(kArena + c.pool.offset + 3 * c.pool.stride), 0xA5A5A5A5u);
    EXPECT_EQ(ReadBytes(0x500000, 0xA0), caller);
    // An empty pool gives item 0.
    Prepare();
    const std::int32_t first = c.call();
    if (has_result) EXPECT_EQ(first, 0);
    EXPECT_EQ(ReadU32(kArena + c.pool.bitmap), 0x1u);
    EXPECT_EQ(ReadU32(kArena + c.pool.live), 1u);
    EXPECT_EQ(ReadBytes(kArena + c.pool.offset, c.pool.stride), image.Bytes());
  }
}

TEST_F(EffectSpawningTest, AFullPoolTakesNoDrawsAndWritesNothing) {
  for (const SpawnCase& c : SpawnCases()) {
    SCOPED_TRACE(c.name);
    Prepare();
    MakeFull(c.pool);
    // The snapshot includes the bitmap and the count, so a count raised past the pool's size would
    // fail too.
    const std::vector<std::uint8_t> before = PoolBytes(c.pool);
    test::GuestRandomCounter rand_draws;
    const std::int32_t result = c.call();
    const bool has_result = std::string(c.name).rfind("Emit", 0) == 0 || std::string(c.name) == "SpawnPool2E2E0Effect";
    EXPECT_EQ(result, has_result ? -1 : 0);
    EXPECT_EQ(PoolBytes(c.pool), before);
    // The slot must be found before a random number is taken. Drawing first would advance the
    // sequence even though nothing was spawned.
    EXPECT_EQ(RandomIndex(), 100u);
    EXPECT_EQ(rand_draws.Draws(), 0u);
  }
}

TEST_F(EffectSpawningTest, WithoutAnArenaSpawnersDoNothingAndEmittersGiveMinusOne) {
  for (const SpawnCase& c : SpawnCases()) {
    SCOPED_TRACE(c.name);
    Prepare();
    WriteU32(0x4106B4, 0);
    const std::int32_t result = c.call();
    const bool has_result = std::string(c.name).rfind("Emit", 0) == 0 || std::string(c.name) == "SpawnPool2E2E0Effect";
    EXPECT_EQ(result, has_result ? -1 : 0);
    EXPECT_EQ(RandomIndex(), 100u);
  }
  // These two are called separately because they are not in SpawnCases; they have their own tests
  // below.
  EXPECT_EQ(EmitPool5FEE0Effect(-1, kP, kR, kV, 0), -1);
  EXPECT_EQ(SpawnPool38320Effect(1.0f, kA, kB, 0, 4), -1);
  for (std::uint32_t a = 0; a < 0x400; a += 4) ASSERT_EQ(ReadU32(a), 0u) << a;
  // Of the calls above only the SpawnExplosion case is expected to log this text, and exactly
  // once.
  EXPECT_EQ(test::CountLogLinesEver("SpawnExplosion: the effect arena was never allocated"), 1);
}

TEST_F(EffectSpawningTest, RefusalsByContentComeBeforeTheSlot) {
  struct Case {
    const char* name;
    std::uint8_t mission;
    std::function<void()> call;
    std::uint32_t live;
  } cases[] = {
      {"61DF0 in mission 9", 9, [] { SpawnPool61DF0Effect(kP, 1); }, 401140},
      {"61940 x = 0", 5,
       [] {
         test::WriteGuestVector(0x600000, 0.0f, 5.0f, 0.0f, 1.0f);
         SpawnPool61940Effect(kP, 0x600000);
       },
       400068},
      {"61940 x = -0", 5,
       [] {
         test::WriteGuestVector(0x600000, -0.0f, 5.0f, 0.0f, 1.0f);
         SpawnPool61940Effect(kP, 0x600000);
       },
       400068},
      {"sequence slot outside 36", 35, [] { SpawnSequenceSlotEffect(kP, kR, 1.0f, 1.0f); }, 400868},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These three pools have one bitmap word each, so the word just before the live count is the
    // whole bitmap. A pool with two or more words would need its bitmap offset stated separately.
    WriteU32(kArena + c.live - 4, 0);
    WriteU32(kArena + c.live, 0);
    SetMission(c.mission);
    test::GuestRandomCounter rand_draws;
    c.call();
    EXPECT_EQ(ReadU32(kArena + c.live - 4), 0u);
    EXPECT_EQ(ReadU32(kArena + c.live), 0u);
    // Nothing resets the index between cases, so it must still stand at 100 after each refusal.
    EXPECT_EQ(RandomIndex(), 100u);
    EXPECT_EQ(rand_draws.Draws(), 0u);
  }
}

TEST_F(EffectSpawningTest, Pool38320LivesFollowTheModeAndTheStartFrameWraps) {
  WriteF32(0x40FE80, 1000.0f);
  // The frame counter sits 16 below the wrap. The first draw gives 195.3125, cut to 195, and 195 +
  // 0xFFFFFFF0 wraps to 179, the value expected at +32.
  WriteU32(kArena + 402588, 0xFFFFFFF0u);
  struct Case {
    const char* name;
    std::function<std::int32_t()> call;
    // The three ModeN wrappers return 0 even when they take item 1 or 2, while
    // SpawnPool38320Effect returns the real index. The canary as mode 4's life means that field is
    // left unwritten.
    std::int32_t result;
    std::uint32_t mode, count, life;
  } cases[] = {
      {"Mode0", [] { return SpawnPool38320Mode0(3.5f, kA, kB); }, 0, 0, 4, 184},
      {"Mode1", [] { return SpawnPool38320Mode1(3.5f, kA, kB); }, 0, 1, 10, 200},
      {"Mode2", [] { return SpawnPool38320Mode2(3.5f, kA, kB); }, 0, 2, 10, 200},
      {"mode 3", [] { return SpawnPool38320Effect(3.5f, kA, kB, 3, 7); }, 3, 3, 7, 194},
      {"mode 4", [] { return SpawnPool38320Effect(3.5f, kA, kB, 4, 7); }, 4, 4, 7, 0xA5A5A5A5u},
  };
  // The cases share one pool that is not cleared between them, so they fill items 0 to 4 in order.
  // The expected results 3 and 4 depend on that order.
  std::uint32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x411780, 100);
    EXPECT_EQ(c.call(), c.result);
    const std::uint32_t item = kArena + 0x38320 + 64 * index++;
    ItemImage image(64);
    // uint(100/512 x 1000) = 195, plus the counter with wrap-around.
    image.Word(36, 0).Word(32, 195 - 16).Vector(0, 1.0f, 2.0f, 3.0f, 4.0f).Vector(16, 5.0f, 6.0f, 7.0f, 8.0f);
    image.Float(48, 3.5f).Word(44, c.mode).Word(52, c.count).Word(40, c.life);
    EXPECT_EQ(ReadBytes(item, 64), image.Bytes());
    EXPECT_EQ(RandomIndex(), 101u);
  }
  MakeFull({0x38320, 64, 32, 232224, 1, 232228});
  // A wrapper returns 0 for a full pool too, so its result cannot tell a spawn from a failure; the
  // direct call reports -1.
  EXPECT_EQ(SpawnPool38320Mode1(1.0f, kA, kB), 0);
  EXPECT_EQ(SpawnPool38320Effect(1.0f, kA, kB, 1, 1), -1);
}

TEST_F(EffectSpawningTest, EmittersRefreshTheirItemWithoutNewDraws) {
  // A handle given: the per-call fields only, no pre-set, no slot.
  EXPECT_EQ(EmitGunMuzzleFlash(-1, kP, kR, 1, 2), 0);
  // New values in kA let the refresh be told apart from what the first call stored.
  test::WriteGuestVector(kA, 7.0f, 7.5f, 8.0f, 8.5f);
  EXPECT_EQ(EmitGunMuzzleFlash(0, kA, kB, 9, 4), 0);
  EXPECT_EQ(ReadF32(kArena + 0x5EAB0 + 4), 7.5f);
  EXPECT_EQ(ReadF32(kArena + 0x5EAB0 + 16), 5.0f);
  EXPECT_EQ(ReadU16(kArena + 0x5EAB0 + 36), 9u);
  EXPECT_EQ(ReadU32(kArena + 0x5EAB0 + 44), 4u);
  EXPECT_EQ(ReadU32(kArena + 389812), 1u);
  // Still 101: the first call took the one draw, and the refresh took none.
  EXPECT_EQ(RandomIndex(), 101u);
  // A handle past the pool refreshes its last item.
  EXPECT_EQ(EmitPool604F0Effect(40, kB, kA, kR), 40);
  EXPECT_EQ(ReadF32(kArena + 0x604F0 + 31 * 64), 5.0f);
  EXPECT_EQ(ReadU32(kArena + 0x604F0 + 31 * 64 + 52), 1u);
  EXPECT_EQ(ReadU16(kArena + 0x604F0 + 31 * 64 + 56), 0xA5A5u);
  // The 0x24650 deadline follows the item's counter: 40 frames after the latest
  // call.
  EXPECT_EQ(EmitPool24650Effect(-1, kP, kV, 1), 0);
  // Moves the item's counter forward by hand, so the refreshed deadline must be 7 + 40 = 47 and
  // not 40. The refresh must also leave the counter itself at 7.
  WriteU16(kArena + 0x24650 + 32, 7);
  EXPECT_EQ(EmitPool24650Effect(0, kP, kV, 2), 0);
  EXPECT_EQ(ReadU16(kArena + 0x24650 + 34), 47u);
  EXPECT_EQ(ReadU16(kArena + 0x24650 + 36), 2u);
  EXPECT_EQ(ReadU16(kArena + 0x24650 + 32), 7u);
  // 0x61630 with a handle: kind, index, the w of 1.0 and word +28 again.
  EXPECT_EQ(EmitPool61630Effect(-1, kP, kR, 5, 1), 0);
  // A stale value here proves that the refresh writes the word again and does not rely on the
  // earlier spawn. Likewise kA now has a w of 8.5, yet the stored position must have 1.0.
  WriteU32(kArena + 0x61630 + 28, 9);
  WriteU32(kR + 12, 0x3F800001u);  // the rotation's w, which word +28 = 0 then overwrites
  test::GuestRandomCounter rand_draws;
  EXPECT_EQ(EmitPool61630Effect(0, kA, kR, -5, 6), 0);
  EXPECT_EQ(ReadU32(kArena + 0x61630 + 28), 0u);
  EXPECT_EQ(ReadF32(kArena + 0x61630 + 12), 1.0f);
  EXPECT_EQ(ReadU32(kArena + 0x61630 + 36), static_cast<std::uint32_t>(-5));
  EXPECT_EQ(rand_draws.Draws(), 0u);
}

TEST_F(EffectSpawningTest, Pool5FEE0HoldsOneItemThatEachStartReplaces) {
  // Rotation y 0.1: 0.1 - 32 and 0.1 - 16 by the FPU rule differ from plain
  // floats.
  WriteF32(0x40F35C, -32.0f);
  WriteF32(0x40F360, -16.0f);
  const std::uint32_t rotation = 0x500070;
  // Marks items 0 and 2 as live. A new start must drop both and end with only item 0 in use, where
  // the other pools would have taken item 1.
  WriteU32(kArena + 394464, 0x5);
  WriteU32(kArena + 394468, 2);
  test::GuestRandomCounter rand_draws;
  EXPECT_EQ(EmitPool5FEE0Effect(-1, kP, rotation, kV, 9), 0);
  // The clear re-presets all 32 items (64 draws), then the new item draws two.
  EXPECT_EQ(rand_draws.Draws(), 66u);
  const std::vector<std::uint32_t> g = EffectArenaTest::GuestRandoms(0, 66);
  ItemImage image(48);
  image.Vector(0, 10.5f, -20.25f, 30.0f, 4.0f).Vector(16, 10.5f, 0.1f, 30.0f, 4.0f).Word(20, 0xC1FF3334u);
  // The clear takes two draws per item, so draws 0 to 63 belong to the 32 items and the new item
  // gets 64 and 65. Item 1 received draws 2 and 3. The 5.0 at +36 is the length of (3, 0, 4).
  image.Float(36, 5.0f).Word(32, 0).Word(40, (g[64] + g[65]) & 0x7F).Word(44, 9);
  EXPECT_EQ(ReadBytes(kArena + 0x5FEE0, 48), image.Bytes());
  EXPECT_EQ(ReadU32(kArena + 394464), 1u);
  EXPECT_EQ(ReadU32(kArena + 394468), 1u);
  EXPECT_EQ(ReadU32(kArena + 0x5FEE0 + 48 + 40),
            (g[2] + g[3]) & 0x7Fu);  // item 1 re-preset
  // A handle: position, rotation with the other step, the value and the length.
  test::WriteGuestVector(kV, 0.0f, 0.0f, 2.0f, 0.0f);
  EXPECT_EQ(EmitPool5FEE0Effect(0, kA, rotation, kV, 3), 0);
  EXPECT_EQ(ReadF32(kArena + 0x5FEE0), 1.0f);
  // A refresh steps y by -16 where a start uses -32. Plain floats would give 0xC17E6666, one bit
  // pattern away.
  EXPECT_EQ(ReadU32(kArena + 0x5FEE0 + 20), 0xC17E6667u);
  EXPECT_EQ(ReadF32(kArena + 0x5FEE0 + 36), 2.0f);
  EXPECT_EQ(ReadU32(kArena + 0x5FEE0 + 44), 3u);
  // The total stays at 66, so a refresh neither clears the pool nor presets the item again.
  EXPECT_EQ(rand_draws.Draws(), 66u);
  // A second start: index 0 again, one live item.
  EXPECT_EQ(EmitPool5FEE0Effect(-1, kP, rotation, kV, 9), 0);
  EXPECT_EQ(ReadU32(kArena + 394464), 1u);
  EXPECT_EQ(ReadU32(kArena + 394468), 1u);
}

}  // namespace
}  // namespace effect_spawning_test
}  // namespace tavo::game
