/*
 * Checks four small routines that write single words into guest memory: a seed, a request record
 * and two fields of a model set. Each test puts marker values in and around the target, calls its
 * routine and reads the words back, so a stray write fails as well as a wrong value. The tests use
 * separate addresses and do not depend on each other's order.
 */
#include "world/models/world_routines.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace world_routines_test {
namespace {

class WorldRoutines : public test::GuestMemoryFixture {};

TEST_F(WorldRoutines, SeedIsTheIndexTimes60969PlusOneInThirtyTwoBits) {
  constexpr std::uint32_t kDest = 0x1E0000;
  const struct {
    // The index is signed. For 0x7FFFFFFF the product is 60969 * 2^31 - 60969; 60969 is odd, so
    // the low 32 bits plus one are 0x80000000 - 60968 = 0x7FFF11D8.
    std::int32_t n;
    std::uint32_t seed;
  } cases[] = {
      {0, 1},
      {1, 60970},
      {70000, 0xFE61EAF1},       // 4267830001: past the int32 range
      {100000, 0x6B674FA1},      // 6096900001: past 32 bits, the low 32 bits kept
      {-1, 0xFFFF11D8},          // -60969 + 1
      {-70000, 0x019E1511},
      {0x7FFFFFFF, 0x7FFF11D8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // Refilled per case, so a missing write cannot pass on the previous seed; the second word
    // catches a 64-bit store.
    WriteU32(kDest, 0xDEADBEEF);
    WriteU32(kDest + 4, 0xDEADBEEF);
    SeedFromIndex(kDest, c.n);
    EXPECT_EQ(ReadU32(kDest), c.seed);
    EXPECT_EQ(ReadU32(kDest + 4), 0xDEADBEEFu);
  }
}

TEST_F(WorldRoutines, RequestRecordClearsTwoWordsAndKeepsTheSecond) {
  constexpr std::uint32_t kRecord = 0x1E0100;
  // Five distinct words, 0x11111111 to 0x55555555; the fifth lies just past the four-word record.
  for (std::uint32_t w = 0; w < 20; w += 4) WriteU32(kRecord + w, 0x11111111u * (w / 4 + 1));
  EXPECT_EQ(InitRequestRecord(kRecord, 0xCAFEF00D), kRecord);
  EXPECT_EQ(ReadU32(kRecord + 0), 0u);
  EXPECT_EQ(ReadU32(kRecord + 4), 0x22222222u);
  EXPECT_EQ(ReadU32(kRecord + 8), 0u);
  EXPECT_EQ(ReadU32(kRecord + 12), 0xCAFEF00Du);
  EXPECT_EQ(ReadU32(kRecord + 16), 0x55555555u);
}

TEST_F(WorldRoutines, ModelSetEntryIsThePlayersSecondLightColour) {
  constexpr std::uint32_t kSet = 0x1E0200;
  for (std::uint32_t w = 112; w < 136; w += 4) WriteU32(kSet + w, 0xEEEEEEEE);
  SetModelSetEntry(kSet, 0, 0x80402010);
  SetModelSetEntry(kSet, 1, 0x01020304);
  EXPECT_EQ(ReadU32(kSet + 116), 0xEEEEEEEEu);
  EXPECT_EQ(ReadU32(kSet + 120), 0x80402010u);
  EXPECT_EQ(ReadU32(kSet + 124), 0x01020304u);
  EXPECT_EQ(ReadU32(kSet + 128), 0xEEEEEEEEu);
  // The record holds two players' words: other players write nothing.
  for (const std::int32_t p : {2, -1}) {
    SCOPED_TRACE(p);
    SetModelSetEntry(kSet, p, 0x99999999);
    // An unchecked 120 + 4 * p would hit +128 for player 2 and +116 for player -1, both inside
    // this scan.
    for (std::uint32_t w = 100; w < 140; w += 4) EXPECT_NE(ReadU32(kSet + w), 0x99999999u) << w;
  }
  EXPECT_GE(test::CountLogLinesEver("SetModelSetEntry: player 2; the model set holds the words of players 0 and 1"), 1);
}

TEST_F(WorldRoutines, ModelSetEnabledTouchesOnlyBitZero) {
  constexpr std::uint32_t kSet = 0x1E0300;
  const struct {
    // The bit means disabled: flag 0 sets it, any other flag clears it. Flags 2 and 0x80000000
    // have bit 0 clear, so testing only the flag's low bit would fail.
    std::uint32_t before, flag, after;
  } cases[] = {
      {0xFFFFFFFE, 0, 0xFFFFFFFF}, {0x00000000, 0, 0x00000001}, {0x80000001, 0, 0x80000001},
      {0xFFFFFFFF, 1, 0xFFFFFFFE}, {0x00000001, 1, 0x00000000}, {0x7FFFFFFE, 1, 0x7FFFFFFE},
      {0x12345679, 2, 0x12345678},  // any flag not 0 enables
      {0x12345679, 0x80000000, 0x12345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.before << " flag " << c.flag);
    WriteU32(kSet + 60, 0xA5A5A5A5);
    WriteU32(kSet + 64, c.before);
    WriteU32(kSet + 68, 0x5A5A5A5A);
    SetModelSetEnabled(kSet, c.flag);
    EXPECT_EQ(ReadU32(kSet + 64), c.after);
    EXPECT_EQ(ReadU32(kSet + 60), 0xA5A5A5A5u);
    EXPECT_EQ(ReadU32(kSet + 68), 0x5A5A5A5Au);
  }
}

}  // namespace
}  // namespace world_routines_test
}  // namespace tavo::game
