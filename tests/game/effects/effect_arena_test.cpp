#include "effects/effect_arena.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effect_arena_fixture.h"
#include "guest_random_counter.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "vu0_math.h"

namespace tavo::game {
namespace effect_arena_test {
namespace {

using test::EffectArenaTest;

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena

// Every pool's used bitmap and live count, as decimal offsets from the arena.
struct PoolWords {
  std::uint32_t offset, bitmap, words, live;
};
constexpr PoolWords kPools[] = {
    {0x00000, 8192, 1, 8196},      {0x22220, 142368, 1, 142372}, {0x22C30, 142896, 1, 142900},
    {0x22E40, 149056, 2, 149064},  {0x24650, 149456, 1, 149460}, {0x247E0, 157664, 1, 157668},
    {0x267F0, 157904, 1, 157908},  {0x268E0, 160992, 2, 161000}, {0x274F0, 164848, 1, 164852},
    {0x28400, 177152, 8, 177184},  {0x2B430, 177840, 1, 177844}, {0x2B6C0, 187584, 1, 187588},
    {0x2DCD0, 189136, 1, 189140},  {0x2E2E0, 189664, 1, 189668}, {0x2E4F0, 198384, 1, 198388},
    {0x30700, 202496, 2, 202504},  {0x31710, 230160, 2, 230168}, {0x38320, 232224, 1, 232228},
    {0x38B30, 237360, 2, 237368},  {0x39F40, 261952, 16, 262016}, {0x3FF90, 280464, 12, 280512},
    {0x447D0, 292816, 8, 292848},  {0x47800, 305152, 8, 305184}, {0x4A830, 372784, 4, 372800},
    {0x5B050, 381008, 4, 381024},  {0x5D070, 383088, 2, 383096}, {0x5D880, 386176, 2, 386184},
    {0x5E490, 387216, 1, 387220},  {0x5E8A0, 387744, 1, 387748}, {0x5EAB0, 389808, 1, 389812},
    {0x5F2C0, 391872, 1, 391876},  {0x5FAD0, 392912, 1, 392916}, {0x5FEE0, 394464, 1, 394468},
    {0x604F0, 396528, 1, 396532},  {0x60D00, 397312, 1, 397316}, {0x61010, 398352, 1, 398356},
    {0x61420, 398880, 1, 398884},  {0x61630, 399664, 1, 399668}, {0x61940, 400064, 1, 400068},
    {0x61AD0, 400336, 1, 400340},  {0x61BE0, 400864, 1, 400868}, {0x61DF0, 401136, 1, 401140},
    {0x61F00, 402432, 1, 402436},  {0x62410, 402480, 1, 402484},
    {0x02010, 0x22010, 128, 0x22210},  // the trail-particle ring
};

// Fills the arena with a canary byte so that untouched fields show.
void FillArena(std::uint8_t canary) { guest::GuestMemory::Instance().Fill(kArena, canary, 402848); }

// ---- Slot allocation -----------------------------------------------------------------------

TEST_F(EffectArenaTest, EverySlotWrapperFillsItsPoolInIndexOrderAndThenRefuses) {
  struct Case {
    const char* name;
    std::int32_t (*alloc)(std::uint32_t);
    std::int32_t count;
    std::uint32_t live;
  } cases[] = {
      {"1x224", AllocSlot1x224, 1, 228},       {"8x32", AllocSlot8x32, 8, 260},
      {"8x48", AllocSlot8x48, 8, 388},         {"8x64", AllocSlot8x64, 8, 516},
      {"8x80", AllocSlot8x80, 8, 644},         {"16x48", AllocSlot16x48, 16, 772},
      {"16x64", AllocSlot16x64, 16, 1028},     {"16x240", AllocSlot16x240, 16, 3844},
      {"32x32", AllocSlot32x32, 32, 1028},     {"32x48", AllocSlot32x48, 32, 1540},
      {"32x64", AllocSlot32x64, 32, 2052},     {"32x80", AllocSlot32x80, 32, 2564},
      {"32x256", AllocSlot32x256, 32, 8196},   {"32x272", AllocSlot32x272, 32, 8708},
      {"32x304", AllocSlot32x304, 32, 9732},   {"64x32", AllocSlot64x32, 64, 2056},
      {"64x48", AllocSlot64x48, 64, 3080},     {"64x64", AllocSlot64x64, 64, 4104},
      {"64x80", AllocSlot64x80, 64, 5128},     {"64x96", AllocSlot64x96, 64, 6152},
      {"64x432", AllocSlot64x432, 64, 27656},  {"128x64", AllocSlot128x64, 128, 8208},
      {"128x528", AllocSlot128x528, 128, 67600}, {"256x48", AllocSlot256x48, 256, 12320},
      {"384x48", AllocSlot384x48, 384, 18480}, {"512x48", AllocSlot512x48, 512, 24640},
      {"4096x32", AllocSlot4096x32, 4096, 0x20200},
  };
  constexpr std::uint32_t kPool = 0x1400000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kPool, 0, 0x30000);
    const std::uint32_t words = (static_cast<std::uint32_t>(c.count) + 31) / 32;
    // The word before the bitmap is the last item's: never touched.
    WriteU32(kPool + c.live - 4 * words - 4, 0xFFFFFFFFu);
    bool in_order = true;
    for (std::int32_t i = 0; i < c.count; ++i) in_order = in_order && c.alloc(kPool) == i;
    EXPECT_TRUE(in_order);
    EXPECT_EQ(c.alloc(kPool), -1);
    EXPECT_EQ(ReadU32(kPool + c.live), static_cast<std::uint32_t>(c.count));
    const std::uint32_t tail = c.count % 32 == 0 ? 0xFFFFFFFFu : (1u << (c.count % 32)) - 1;
    EXPECT_EQ(ReadU32(kPool + c.live - 4), tail);  // no bit at or above the count
    EXPECT_EQ(ReadU32(kPool + c.live + 4), 0u);
  }
}

TEST_F(EffectArenaTest, AllocationTakesTheLowestFreeItemAndIgnoresBitsAboveTheCount) {
  const std::uint32_t pool = kArena + 0x447D0;  // 256 x 48
  for (int i = 0; i < 10; ++i) EXPECT_EQ(AllocSlot256x48(pool), i);
  EXPECT_EQ(ReadU32(kArena + 292848), 10u);
  WriteU32(kArena + 292816, ReadU32(kArena + 292816) & ~(1u << 3));
  EXPECT_EQ(AllocSlot256x48(pool), 3);
  EXPECT_EQ(AllocSlot256x48(pool), 10);
  // A full first word is skipped whole; one with bit 0 clear is not.
  WriteU32(kArena + 292816, 0xFFFFFFFFu);
  EXPECT_EQ(AllocSlot256x48(pool), 32);
  WriteU32(kArena + 292816, 0xFFFFFFFEu);
  EXPECT_EQ(AllocSlot256x48(pool), 0);

  // An 8-item pool with its 8 items live refuses although 24 bits are clear.
  WriteU32(kArena + 0x22C30 + 512, 0xFFu);
  WriteU32(kArena + 142900, 8);
  EXPECT_EQ(AllocSlot8x64(kArena + 0x22C30), -1);
  EXPECT_EQ(ReadU32(kArena + 0x22C30 + 512), 0xFFu);
  EXPECT_EQ(ReadU32(kArena + 142900), 8u);
  // The formation's single item: 0, then -1.
  EXPECT_EQ(AllocEffectSlot(kArena + 0x61F00, 1, 1284), 0);
  EXPECT_EQ(AllocEffectSlot(kArena + 0x61F00, 1, 1284), -1);
  EXPECT_EQ(ReadU32(kArena + 402436), 1u);
  // The 384-item pool's live count sits right after its 12 bitmap words.
  for (int i = 0; i < 384; ++i) AllocSlot384x48(kArena + 0x3FF90);
  EXPECT_EQ(ReadU32(kArena + 0x447C0), 384u);
  EXPECT_EQ(ReadU32(kArena + 0x447C0 - 4), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(kArena + 0x447C0 + 4), 0u);
}

TEST_F(EffectArenaTest, ItemAddressesClampTheIndexTakenUnsigned) {
  struct Case {
    std::uint32_t index, expected;
  } cases[] = {{0, 0x500000}, {5, 0x500000 + 240}, {6, 0x500000 + 288}, {7, 0x500000 + 336}, {8, 0x500000 + 336},
               {0xFFFFFFFFu, 0x500000 + 336}, {0x80000000u, 0x500000 + 336}};
  for (const Case& c : cases) EXPECT_EQ(EffectItemAddress(0x500000, c.index, 48, 8), c.expected) << c.index;
  EXPECT_EQ(EffectItemAddress(0x500000, 0xFFFFFFFFu, 1280, 1), 0x500000u);
}

TEST_F(EffectArenaTest, FreeTrailParticleClearsItsBitAndIgnoresIndicesPastTheRing) {
  WriteU32(kArena + 0x22010 + 8, 0xFu);
  WriteU32(kArena + 0x22010 + 4 * 127, 0x80000000u);
  WriteU32(kArena + 0x22210, 5);
  FreeTrailParticle(65);
  EXPECT_EQ(ReadU32(kArena + 0x22010 + 8), 0xDu);
  EXPECT_EQ(ReadU32(kArena + 0x22210), 4u);
  FreeTrailParticle(4095);
  EXPECT_EQ(ReadU32(kArena + 0x22010 + 4 * 127), 0u);
  EXPECT_EQ(ReadU32(kArena + 0x22210), 3u);
  for (std::uint16_t index : {std::uint16_t{4096}, std::uint16_t{0xFFFF}}) FreeTrailParticle(index);
  EXPECT_EQ(ReadU32(kArena + 0x22210), 3u);
  EXPECT_EQ(ReadU32(kArena + 0x22010 + 8), 0xDu);
}

// ---- Small routines ------------------------------------------------------------------------

TEST_F(EffectArenaTest, UnitFloatToByteAddsByTheFpuRuleAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    std::int32_t expected;
  } cases[] = {
      {0.0f, 128}, {0.5f, 192}, {0.99999994f, 256}, {-1.5f, -64},
      // The FPU add turns NaN into 0 (plain arithmetic would give
      // 0x80000000, the VU add the largest float and so 0x7FFFFFFF).
      {nan, 0},
      {16777216.0f, 0x7FFFFFFF}, {-33554432.0f, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitFloatToByte(c.x), c.expected) << c.x;
}

TEST_F(EffectArenaTest, Vec3LengthSumsByTheFpuRule) {
  struct Case {
    float x, y, z, expected;
  } cases[] = {
      // The FPU add's alignment drops bits that the VU and plain sums keep.
      {1.0f, 0x1.d7dbf4p-11f, 0x1.54fdf4p-2f, 0x1.0dd22p+0f},
      // A square past the largest float: the FPU's largest float, not infinity.
      {3e19f, 0.0f, 0.0f, 0x1.fffffep+63f},
      {3.0f, 4.0f, 12.0f, 13.0f},
  };
  for (const Case& c : cases) {
    WriteVector(0x500000, c.x, c.y, c.z, 99.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Vec3Length(0x500000)), std::bit_cast<std::uint32_t>(c.expected)) << c.x;
  }
}

TEST_F(EffectArenaTest, DefinedEffectRandomBitsStepsTheSeedTwice) {
  WriteU32(0x410C18, 0x12345678);
  EXPECT_EQ(DefinedEffectRandomBits(), 0x92C5E37Eu);
  EXPECT_EQ(ReadU32(0x410C18), 0xE37E3706u);
}

TEST(FloatToUnsignedTest, GivesZeroBelowOneAndSaturatesAtTwoToTheThirtyTwo) {
  struct Case {
    float x;
    std::uint32_t expected;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0}, {-5.0f, 0}, {0.999f, 0}, {1.0f, 1}, {7.9f, 7},
      {2147483648.0f, 0x80000000u},  // FpuFloatToInt would stop at 0x7FFFFFFF
      {3e9f, 3000000000u}, {4294967296.0f, 0xFFFFFFFFu}, {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(guest::FloatToUnsigned(c.x), c.expected) << c.x;
}

// ---- Allocation, reset and clear -----------------------------------------------------------

TEST_F(EffectArenaTest, AllocEffectArenaTakesAnAlignedBlockOrLeavesTheWordZero) {
  WriteU32(0x411788, 0x1200004);  // the work arena's base and size
  WriteU32(0x411784, 0x80000);
  WriteU32(0x41178C, 0);
  WriteU32(0x4106B4, 0x5555);
  AllocEffectArena();
  EXPECT_EQ(ReadU32(0x4106B4), 0x1200010u);
  EXPECT_EQ(GetEffectArena(), 0x1200010u);

  test::MarkLog();
  AllocEffectArena();  // 0x80000 bytes hold only one
  EXPECT_EQ(ReadU32(0x4106B4), 0u);
  EXPECT_EQ(test::CountLogLines("AllocEffectArena: the work arena has no room"), 1);
}

TEST_F(EffectArenaTest, WithoutAnArenaTheEntryPointsDoNothing) {
  WriteU32(0x4106B4, 0);
  FillArena(0);
  WriteU32(0x411780, 7);
  ResetEffectArena(0x700000);
  ClearEffectPools();
  FreeTrailParticle(3);
  EXPECT_EQ(GetEffectFrameCounter(), 0u);
  EXPECT_TRUE(calls.Names().empty());
  EXPECT_EQ(RandomIndex(), 7u);
  EXPECT_EQ(ReadU32(0x411998 + 4), std::bit_cast<std::uint32_t>(1.0f / 512.0f));
  // Nothing was written through the zero word.
  for (std::uint32_t a = 0; a < 0x2000; a += 4) ASSERT_EQ(ReadU32(a), 0u) << a;
  for (std::uint32_t a = 0x22000; a < 0x22400; a += 4) ASSERT_EQ(ReadU32(a), 0u) << a;
  EXPECT_EQ(test::CountLogLinesEver("ResetEffectArena: the effect arena was never allocated"), 1);
}

TEST_F(EffectArenaTest, ResetEmptiesEveryPoolSetsTheTailAndSeedsTheVuRandomRegister) {
  FillArena(0xA5);
  SetMission(5);
  WriteU32(0x40E7F0, 0xDEADBEEE);
  WriteU32(kArena + 402508, 0x11223344);
  WriteU32(kArena + 402588, 1000);
  sce::Vu0RandomRegister::Instance().word = 0x3F812345u;
  WriteU32(0x700000 + 64, 0x40);
  test::GuestRandomCounter rand_draws;
  ResetEffectArena(0x700000);
  EXPECT_TRUE(calls.Names().empty());
  EXPECT_EQ(ReadU32(0x2B856C), 0x700040u);  // the resource block relocated
  for (const PoolWords& p : kPools) {
    SCOPED_TRACE(p.offset);
    for (std::uint32_t w = 0; w < p.words; ++w) EXPECT_EQ(ReadU32(kArena + p.bitmap + 4 * w), 0u);
    EXPECT_EQ(ReadU32(kArena + p.live), 0u);
  }
  EXPECT_EQ(ReadU8(kArena + 402513), 1);
  EXPECT_EQ(ReadF32(kArena + 402496), 0.0f);
  EXPECT_EQ(ReadF32(kArena + 402500), 0.0f);
  EXPECT_EQ(ReadF32(kArena + 402504), 0.0f);
  EXPECT_EQ(ReadF32(kArena + 402580), 65536.0f);
  EXPECT_EQ(ReadF32(kArena + 402584), 1.0f);
  EXPECT_EQ(ReadU32(kArena + 402508), 0x11223344u);
  EXPECT_EQ(ReadU8(kArena + 402512), 0xA5);
  EXPECT_EQ(sce::Vu0RandomRegister::Instance().word, 0x3FADBEEEu);
  // 4065 table values and 339 rand() values over the pre-sets, then the
  // reset-time tables' 384 and 1024: their first vector takes value 4065.
  EXPECT_EQ(RandomIndex(), 4065u + 384u);
  EXPECT_EQ(rand_draws.Draws(), 339u + 1024u);
  EXPECT_EQ(ReadF32(0x2B91C0), 1.0f - 481.0f / 512.0f);
  WriteU32(0x40E7F0, 0xFF800001);
  ResetEffectArena(0x700000);
  EXPECT_EQ(sce::Vu0RandomRegister::Instance().word, 0x3F800001u);
}

TEST_F(EffectArenaTest, ClearEffectPoolsLeavesTheTailAndTheRegisterAlone) {
  FillArena(0xA5);
  SetMission(19);
  const std::uint32_t descriptor = 0x600000;
  WriteU32(0x2B8538, descriptor);
  WriteF32(descriptor + 32, 2.0f);
  WriteU8(kArena + 402513, 0);
  WriteF32(kArena + 402580, 5.0f);
  WriteF32(kArena + 402496, 0.25f);
  sce::Vu0RandomRegister::Instance().word = 0x3F812345u;
  test::GuestRandomCounter rand_draws;
  ClearEffectPools();
  EXPECT_TRUE(calls.Names().empty());
  for (const PoolWords& p : kPools) EXPECT_EQ(ReadU32(kArena + p.live), 0u) << p.offset;
  EXPECT_EQ(ReadU8(kArena + 402513), 0);
  EXPECT_EQ(ReadF32(kArena + 402580), 5.0f);
  EXPECT_EQ(ReadF32(kArena + 402496), 0.25f);
  EXPECT_EQ(sce::Vu0RandomRegister::Instance().word, 0x3F812345u);
  // Above mission 18 each +0x5D880 item takes a second table value for its life.
  EXPECT_EQ(RandomIndex(), 4065u + 64u);
  EXPECT_EQ(rand_draws.Draws(), 339u);
}

TEST_F(EffectArenaTest, PreSetsWriteTheirFieldsFromTheDrawsInPoolOrder) {
  FillArena(0xA5);
  WriteU32(0x411780, 3);                 // the table index the reset starts from
  WriteU32(kArena + 402588, 0x80000101);  // the frame counter, top bit set
  Seed({{0x40FF10, 1000.0f}, {0x40FE1C, 1000.0f}, {0x40FDB8, 512.0f}, {0x40F38C, 2.0f}});
  SetMission(5);
  ClearEffectPools();
  const std::uint32_t a = kArena;
  // +0x267F0 (the first draw, r = 3/512): uint(r x 1000) + the counter, as integers.
  EXPECT_EQ(ReadU32(a + 0x267F0 + 48), 0x80000101u + 5u);
  EXPECT_EQ(ReadU32(a + 0x267F0 + 212), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(a + 0x267F0 + 196), 0u);
  EXPECT_EQ(ReadU32(a + 0x267F0 + 204), 0xA5A5A5A5u);
  // +0x2DCD0 item 0 (r = 4/512): a float sum with the counter converted unsigned.
  EXPECT_EQ(ReadU32(a + 0x2DCD0 + 40), 0x80000100u);
  EXPECT_EQ(ReadU32(a + 0x2DCD0 + 32), 0u);
  // +0x2E4F0 item 1 (r = 37/512): start frame with g = 512.
  EXPECT_EQ(ReadU32(a + 0x2E4F0 + 272 + 252), 0x80000101u + 37u);
  EXPECT_EQ(ReadU32(a + 0x2E4F0 + 272 + 260), 12u);
  EXPECT_EQ(ReadU32(a + 0x2E4F0 + 272 + 248), 60u);
  // +0x3FF90 item 0: a unit type of no row (0xA5A5) takes the default row,
  // (76/512 x 2.0 + 1) x 18 x 60; then B(77/512) - 128.
  EXPECT_EQ(ReadF32(a + 0x3FF90 + 28), 1400.625f);
  EXPECT_EQ(ReadU16(a + 0x3FF90 + 44), 19u);
  // +0x5E8A0 item 0: two fresh values, (4 - (428/512 + 429/512)) x 60.
  EXPECT_EQ(ReadF32(a + 0x5E8A0 + 8), 139.5703125f);
  EXPECT_EQ(ReadF32(a + 0x5E8A0 + 0), -100.0f);
  EXPECT_EQ(ReadU32(a + 0x5E8A0 + 4), 0u);
  // +0x447D0 item 0 (index 1004): B(492/512) mod 67, then r = 493/512.
  EXPECT_EQ(ReadU16(a + 0x447D0 + 40), 50u);  // B = 251
  EXPECT_EQ(ReadF32(a + 0x447D0 + 36), 493.0f / 512.0f);
  EXPECT_EQ(ReadU16(a + 0x447D0 + 42), 0xA5A5u);
  // +0x39F40 item 0 (index 1524): 192 + (0.5 - 500/512) x 192 x 0.25, r, B - 128.
  EXPECT_EQ(ReadF32(a + 0x39F40 + 28), 169.125f);
  EXPECT_EQ(ReadF32(a + 0x39F40 + 32), 501.0f / 512.0f);
  EXPECT_EQ(ReadU32(a + 0x39F40 + 36), 125u);
  // +0x61AD0: 132.0 outside mission 4.
  EXPECT_EQ(ReadF32(a + 0x61AD0 + 7 * 32 + 20), 132.0f);
  // +0x22C30 item 7: its bytes and words cleared, the byte beside them kept.
  for (std::uint32_t f : {36u, 40u, 44u, 48u, 52u}) EXPECT_EQ(ReadU32(a + 0x22C30 + 7 * 64 + f), 0u) << f;
  EXPECT_EQ(ReadU8(a + 0x22C30 + 7 * 64 + 57), 0);
  EXPECT_EQ(ReadU8(a + 0x22C30 + 7 * 64 + 58), 0);
  EXPECT_EQ(ReadU8(a + 0x22C30 + 7 * 64 + 56), 0xA5);
  EXPECT_EQ(ReadU8(a + 0x22C30 + 7 * 64 + 59), 0xA5);
  // The trail-particle ring keeps its particles.
  EXPECT_EQ(ReadU32(a + 0x02010 + 32 * 100), 0xA5A5A5A5u);
  // rand() values: +0x61940 takes the first 16, +0x5FEE0 the next 64, then the formation three.
  const std::vector<std::uint32_t> g = EffectArenaTest::GuestRandoms(0, 83);
  EXPECT_EQ(ReadU16(a + 0x61940 + 44), (g[0] + g[1]) & 0x7Fu);
  EXPECT_EQ(ReadU32(a + 0x5FEE0 + 40), (g[16] + g[17]) & 0x7Fu);
  EXPECT_EQ(ReadU16(a + 0x61F00 + 1272), (g[80] + g[81] + g[82]) & 0x1FFu);
  EXPECT_EQ(ReadU32(a + 0x61F00 + 1264), 0xFFFFFFFFu);
  EXPECT_EQ(ReadF32(a + 0x61F00 + 1268), 0.0f);
}

TEST_F(EffectArenaTest, LivesFollowTheMission) {
  const std::uint32_t descriptor = 0x600000;
  WriteU32(0x2B8538, descriptor);
  WriteF32(descriptor + 32, 2.0f);
  struct Case {
    std::uint8_t mission;
    float life_61ad0, life_5d880_item0;
  } cases[] = {
      {4, 300.0f, 180.0f}, {18, 132.0f, 180.0f},
      // (S + 2S x r) x 60 with S = 2 and r the second value of item 0 (index 874).
      {19, 132.0f, 289.6875f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mission});
    WriteU32(0x411780, 0);
    SetMission(c.mission);
    ClearEffectPools();
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ReadF32(kArena + 0x61AD0 + 32 * i + 20), c.life_61ad0);
    EXPECT_EQ(ReadF32(kArena + 0x5D880 + 36), c.life_5d880_item0);
  }
}

}  // namespace
}  // namespace effect_arena_test
}  // namespace tavo::game
