// Hangar ownership and trading over synthetic aircraft records and list
// order: the 2-bit words in both orders, the availability masks by kind, the
// trades by a table of states and actions, the weapon guide bits and the
// points check word.
#include "frontend/hangar_trading.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "guest_memory_fixture.h"

namespace hangar_trading_test {

using namespace tavo::game;

namespace {

using Words = std::array<std::uint64_t, 6>;

constexpr std::uint32_t kWords = 0x500000;  // six list-order words
constexpr std::uint32_t kOut = 0x500100;

std::uint64_t With(std::uint64_t word, std::uint32_t entry, std::uint32_t state) {
  return (word & ~(std::uint64_t{3} << (2 * entry))) | std::uint64_t{state} << (2 * entry);
}

class HangarTrading : public tavo::test::GuestMemoryFixture {
 protected:
  void PutWords(std::uint32_t at, const Words& words) {
    for (std::uint32_t k = 0; k < 6; ++k) WriteU64(at + 8 * k, words[k]);
  }
  Words GetWords(std::uint32_t at) {
    Words words{};
    for (std::uint32_t k = 0; k < 6; ++k) words[k] = ReadU64(at + 8 * k);
    return words;
  }
  // Aircraft record of index a (0x39DA80 + 60a): colour prices +36/+40/+44,
  // special-weapon prices +48/+52/+56.
  void PutPrices(std::uint32_t a, std::array<std::int32_t, 3> colours, std::array<std::int32_t, 3> weapons) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      WriteU32(0x39DA80 + 60 * a + 36 + 4 * i, static_cast<std::uint32_t>(colours[i]));
      WriteU32(0x39DA80 + 60 * a + 48 + 4 * i, static_cast<std::uint32_t>(weapons[i]));
    }
  }
};

// Aircraft index i sits at list position (5i + 3) mod 21 (record +8), and
// the list (0x39DA50) names aircraft i + 1 at that position.
std::uint32_t PositionOf(std::uint32_t i) { return (5 * i + 3) % 21; }

TEST_F(HangarTrading, OwnershipWordsMoveBetweenAircraftAndListOrder) {
  for (std::uint32_t i = 0; i < 21; ++i) {
    WriteU16(0x39DA80 + 60 * i + 8, static_cast<std::uint16_t>(PositionOf(i)));
    WriteU16(0x39DA50 + 2 * PositionOf(i), static_cast<std::uint16_t>(i + 1));
  }
  // Aircraft order: entry i of word k in state (i + k) mod 4; the bits
  // above the 21 entries are set and belong to no aircraft.
  Words aircraft{};
  for (std::uint32_t k = 0; k < 6; ++k) {
    aircraft[k] = 0xFFFFFC0000000000ull;
    for (std::uint32_t i = 0; i < 21; ++i) aircraft[k] = With(aircraft[k], i, (i + k) % 4);
  }
  PutWords(kWords, aircraft);
  WriteU64(kOut + 48, 0x1111);  // the word after the six
  OwnershipToListOrder(kWords, kOut);
  EXPECT_EQ(ReadU64(kOut + 48), 0x1111u) << "six words only";
  const Words list = GetWords(kOut);
  // Aircraft 0 at position 3, aircraft 4 at position 2, aircraft 20 at 19.
  struct Entry {
    std::uint32_t aircraft, position;
  } entries[] = {{0, 3}, {4, 2}, {20, 19}, {12, 0}, {8, 1}};
  for (const Entry& e : entries) {
    for (std::uint32_t k = 0; k < 6; ++k)
      EXPECT_EQ((list[k] >> (2 * e.position)) & 3u, (e.aircraft + k) % 4)
          << "aircraft " << e.aircraft << " word " << k;
  }
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(list[k] >> 42, 0u) << "word " << k << ": only 21 entries";

  WriteU64(kOut + 0x100 + 48, 0x2222);
  OwnershipToAircraftOrder(kOut, kOut + 0x100);
  EXPECT_EQ(ReadU64(kOut + 0x100 + 48), 0x2222u) << "six words only";
  const Words back = GetWords(kOut + 0x100);
  for (std::uint32_t k = 0; k < 6; ++k)
    EXPECT_EQ(back[k], aircraft[k] & 0x3FFFFFFFFFFull) << "word " << k << " round trip";
}

// A record's list position counts modulo 32; a list entry naming no aircraft
// (0 or above 21, from the disc) places nothing.
TEST_F(HangarTrading, ListPositionsAreTakenModulo32AndBadListEntriesAreDropped) {
  for (std::uint32_t i = 0; i < 21; ++i) {
    WriteU16(0x39DA80 + 60 * i + 8, static_cast<std::uint16_t>(i));
    WriteU16(0x39DA50 + 2 * i, static_cast<std::uint16_t>(i + 1));
  }
  WriteU16(0x39DA80 + 60 * 2 + 8, 32 + 7);  // aircraft 2's bits land at position 7
  PutWords(kWords, {std::uint64_t{3} << 4, 0, 0, 0, 0, 0});
  OwnershipToListOrder(kWords, kOut);
  EXPECT_EQ(ReadU64(kOut), std::uint64_t{3} << 14);

  WriteU16(0x39DA50 + 2 * 4, 0);
  WriteU16(0x39DA50 + 2 * 6, 22);
  // The list has 21 positions: the u16 after them (0x39DA7A) names aircraft
  // 5 but is no position, so bits 42-43 place nothing.
  WriteU16(0x39DA50 + 2 * 21, 5);
  PutWords(kWords, {0xFFFFFFFFFFFull, 0, 0, 0, 0, 0});
  OwnershipToAircraftOrder(kWords, kOut);
  EXPECT_EQ(ReadU64(kOut), 0x3FFFFFFFFFFull & ~(std::uint64_t{3} << 8) & ~(std::uint64_t{3} << 12));
}

// Each entry state in each word, against the masks of every kind:
// kind 1 wants 2 everywhere, kind 3 wants 3 in the colour words and 2 in the
// weapon words, kinds 0, 2 and 4 want 3.
TEST_F(HangarTrading, MasksSelectTheStateOfTheirKind) {
  // Entry e of every word has state e mod 4; entry 20 is state 0.
  Words words{};
  for (std::uint32_t k = 0; k < 6; ++k) {
    words[k] = 0xFFFFFC0000000000ull;  // beyond the list: never in a mask
    for (std::uint32_t e = 0; e < 21; ++e) words[k] = With(words[k], e, (e + k) % 4);
  }
  PutWords(kWords, words);
  auto entries_in = [&](std::uint32_t k, std::uint32_t state) {
    std::uint64_t mask = 0;
    for (std::uint32_t e = 0; e < 21; ++e)
      if ((e + k) % 4 == state) mask |= std::uint64_t{1} << e;
    return mask;
  };
  struct Case {
    std::int32_t kind;
    std::array<std::uint32_t, 6> wanted;
  } cases[] = {
      {0, {3, 3, 3, 3, 3, 3}}, {1, {2, 2, 2, 2, 2, 2}}, {2, {3, 3, 3, 3, 3, 3}},
      {3, {3, 3, 3, 2, 2, 2}}, {4, {3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t k = 0; k < 7; ++k) WriteU64(kOut + 8 * k, 0xAAAAAAAAAAAAAAAAull);
    BuildOwnershipMasks(c.kind, kWords, kOut);
    EXPECT_EQ(ReadU64(kOut + 48), 0xAAAAAAAAAAAAAAAAull) << "six masks only";
    for (std::uint32_t k = 0; k < 6; ++k)
      EXPECT_EQ(ReadU64(kOut + 8 * k), entries_in(k, c.wanted[k])) << "kind " << c.kind << " mask " << k;
  }
}

// Trades at a list position over the six words: the amount and the states
// after it. Aircraft index 4 costs 1000/2000/3000 per colour and 400/500/600
// per special weapon; index 1 (the starting aircraft) 10/20/30 and 4/5/6.
TEST_F(HangarTrading, TradesChangeTheStatesAndGiveTheirAmounts) {
  PutPrices(4, {1000, 2000, 3000}, {400, 500, 600});
  PutPrices(1, {10, 20, 30}, {4, 5, 6});
  struct Case {
    const char* what;
    std::int32_t action, position, aircraft, colour, weapon, points, commit;
    std::array<std::uint32_t, 6> before;
    std::int32_t amount;
    std::array<std::uint32_t, 6> after;
  } cases[] = {
      {"buy colour 1", -1, 5, 4, 1, 0, 2000, 1, {3, 2, 0, 3, 0, 0}, -2000, {3, 3, 0, 3, 0, 0}},
      {"buy colour 1 short of points", -1, 5, 4, 1, 0, 1999, 1, {3, 2, 0, 3, 0, 0}, 0, {3, 2, 0, 3, 0, 0}},
      {"buy preview ignores the points", 3, 5, 4, 1, 0, 0, 0, {3, 2, 0, 3, 0, 0}, -2000, {3, 2, 0, 3, 0, 0}},
      {"buy first confirm changes nothing", -1, 5, 4, 1, 0, 0, 0, {3, 2, 0, 3, 0, 0}, -2000, {3, 2, 0, 3, 0, 0}},
      {"buy colour shown only", -1, 5, 4, 1, 0, 9999, 1, {3, 1, 0, 3, 0, 0}, 0, {3, 1, 0, 3, 0, 0}},
      {"buy colour owned", -1, 5, 4, 0, 0, 9999, 1, {3, 2, 0, 3, 0, 0}, 0, {3, 2, 0, 3, 0, 0}},
      {"buy weapon 2", -2, 5, 4, 0, 2, 600, 1, {3, 0, 0, 3, 0, 2}, -600, {3, 0, 0, 3, 0, 3}},
      {"buy weapon 0 preview", 6, 5, 4, 0, 0, 0, 0, {3, 0, 0, 2, 0, 0}, -400, {3, 0, 0, 2, 0, 0}},
      {"buy weapon on the colour word's state", -2, 5, 4, 2, 1, 9999, 1, {3, 0, 2, 3, 0, 0}, 0, {3, 0, 2, 3, 0, 0}},
      {"sell colour 0, colour 2 still owned", -3, 5, 4, 0, 0, 0, 1, {3, 0, 3, 3, 3, 3}, 1000, {2, 0, 3, 3, 3, 3}},
      {"sell colour 1, colour 0 still owned", -3, 5, 4, 1, 0, 0, 1, {3, 3, 2, 3, 3, 3}, 2000, {3, 2, 2, 3, 3, 3}},
      {"sell colour 1, colour 2 still owned", -3, 5, 4, 1, 0, 0, 1, {2, 3, 3, 3, 3, 3}, 2000, {2, 2, 3, 3, 3, 3}},
      {"sell the last colour with its weapons", -3, 5, 4, 2, 0, 0, 1, {2, 0, 3, 3, 3, 3}, 4100, {2, 0, 2, 3, 2, 2}},
      {"preview of selling the last colour", 4, 5, 4, 2, 0, 0, 0, {2, 0, 3, 3, 3, 3}, 4100, {2, 0, 3, 3, 3, 3}},
      {"last colour, weapon 1 not owned", -3, 5, 4, 0, 0, 0, 1, {3, 1, 2, 3, 2, 3}, 1600, {2, 1, 2, 3, 2, 2}},
      {"last colour, weapon 2 not owned", -3, 5, 4, 0, 0, 0, 1, {3, 1, 2, 3, 3, 1}, 1500, {2, 1, 2, 3, 2, 1}},
      {"sell a colour not owned", -3, 5, 4, 1, 0, 0, 1, {3, 2, 0, 3, 3, 3}, 0, {3, 2, 0, 3, 3, 3}},
      {"starting aircraft keeps colour 0", -3, 5, 1, 0, 0, 0, 1, {3, 0, 0, 3, 0, 0}, 0, {3, 0, 0, 3, 0, 0}},
      {"starting aircraft sells colour 1", -3, 5, 1, 1, 0, 0, 1, {3, 3, 0, 3, 0, 0}, 20, {3, 2, 0, 3, 0, 0}},
      {"sell weapon 1", -4, 5, 4, 0, 1, 0, 1, {3, 0, 0, 3, 3, 3}, 500, {3, 0, 0, 3, 2, 3}},
      {"sell weapon 2 preview", 7, 5, 4, 0, 2, 0, 0, {3, 0, 0, 3, 3, 3}, 600, {3, 0, 0, 3, 3, 3}},
      {"weapon 0 cannot be sold", -4, 5, 4, 0, 0, 0, 1, {3, 0, 0, 3, 3, 3}, 0, {3, 0, 0, 3, 3, 3}},
      {"sell a weapon on offer", -4, 5, 4, 0, 1, 0, 1, {3, 0, 0, 3, 2, 3}, 0, {3, 0, 0, 3, 2, 3}},
      {"last entry of the list", -1, 20, 4, 2, 0, 3000, 1, {3, 0, 2, 3, 0, 0}, -3000, {3, 0, 3, 3, 0, 0}},
      {"first entry of the list", -4, 0, 4, 0, 2, 0, 1, {3, 0, 0, 3, 0, 3}, 600, {3, 0, 0, 3, 0, 2}},
      {"mode 5 is no trade", 5, 5, 4, 1, 1, 9999, 1, {3, 2, 0, 3, 2, 0}, 0, {3, 2, 0, 3, 2, 0}},
      {"action 0 is no trade", 0, 5, 4, 1, 1, 9999, 1, {3, 2, 0, 3, 2, 0}, 0, {3, 2, 0, 3, 2, 0}},
      {"action -5 is no trade", -5, 5, 4, 1, 1, 9999, 1, {3, 2, 0, 3, 2, 0}, 0, {3, 2, 0, 3, 2, 0}},
      {"sell colour 2, colour 1 still owned", -3, 5, 4, 2, 0, 0, 1, {2, 3, 3, 3, 3, 3}, 3000, {2, 3, 2, 3, 3, 3}},
      {"sell colour 2, colour 0 still owned", -3, 5, 4, 2, 0, 0, 1, {3, 0, 3, 2, 3, 3}, 3000, {3, 0, 2, 2, 3, 3}},
      {"last entry a word holds", -1, 31, 4, 0, 0, 1000, 1, {2, 0, 0, 3, 0, 0}, -1000, {3, 0, 0, 3, 0, 0}},
      // Out of range: no trade, and the words before and after the six
      // (both on offer or owned at the position) stay.
      {"position -1", -1, -1, 4, 0, 0, 9999, 1, {2, 0, 0, 0, 0, 0}, 0, {2, 0, 0, 0, 0, 0}},
      {"position 32", -1, 32, 4, 0, 0, 9999, 1, {2, 0, 0, 0, 0, 0}, 0, {2, 0, 0, 0, 0, 0}},
      {"buy colour 3", -1, 5, 4, 3, 0, 9999, 1, {0, 0, 0, 2, 0, 0}, 0, {0, 0, 0, 2, 0, 0}},
      {"buy colour -1", -1, 5, 4, -1, 0, 9999, 1, {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
      {"buy weapon 3", -2, 5, 4, 0, 3, 9999, 1, {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
      {"sell colour 3", -3, 5, 4, 3, 0, 0, 1, {0, 0, 0, 3, 0, 0}, 0, {0, 0, 0, 3, 0, 0}},
      {"sell colour -1", -3, 5, 4, -1, 0, 0, 1, {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
      {"sell weapon 3", -4, 5, 4, 0, 3, 0, 1, {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
  };
  // The aircraft record after index 4 starts with a word the prices of a
  // seventh word (+60) would read.
  WriteU32(0x39DA80 + 60 * 5, 777);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The neighbouring entries hold state 1 (shown) and must stay; a
    // position out of range has its states at entry 5.
    const bool inside = c.position >= 0 && c.position < 32;
    const std::uint32_t entry = inside ? static_cast<std::uint32_t>(c.position) : 5;
    Words before{}, after{};
    for (std::uint32_t k = 0; k < 6; ++k) {
      before[k] = after[k] = 0x0000015555555555ull;
      before[k] = With(before[k], entry, c.before[k]);
      after[k] = With(after[k], entry, c.after[k]);
    }
    PutWords(kWords, before);
    // The words before and after the six: what a buy (on offer) or a sale
    // (owned) of an entry there would take.
    const bool buy = c.action == -1 || c.action == -2 || c.action == 3 || c.action == 6;
    const std::uint64_t beside = With(0, entry, buy ? 2 : 3);
    WriteU64(kWords - 8, beside);
    WriteU64(kWords + 48, beside);
    EXPECT_EQ(ComputeTradeAmount(kWords, c.action, c.position, c.aircraft, c.colour, c.weapon, c.points, c.commit),
              c.amount);
    EXPECT_EQ(GetWords(kWords), after);
    EXPECT_EQ(ReadU64(kWords - 8), beside);
    EXPECT_EQ(ReadU64(kWords + 48), beside);
  }
}

// +232 selected position; special-weapon masks +200, +208, +216.
TEST_F(HangarTrading, WeaponGuideBitsCountTheWeaponsOnOfferAtThePosition) {
  constexpr std::uint32_t work = 0x600000;
  struct Case {
    std::int32_t position;
    std::array<std::uint64_t, 3> masks;
    std::int32_t bits;
  } cases[] = {
      {6, {0, 0, 0}, 32},
      {6, {1u << 5 | 1u << 7, 0, 0}, 32},
      {6, {0, 1u << 6, 0}, 48},
      {6, {1u << 6, 0, 1u << 6}, 60},
      {20, {1u << 20, 1u << 20, 1u << 20}, 60},
      {0, {0, 0, 1}, 48},
      {-1, {~0ull, ~0ull, ~0ull}, 32},
      {63, {1ull << 63, 0, 0}, 48},
      {64, {~0ull, ~0ull, ~0ull}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    WriteU32(work + 232, static_cast<std::uint32_t>(c.position));
    for (std::uint32_t w = 0; w < 3; ++w) WriteU64(work + 200 + 8 * w, c.masks[w]);
    WriteU64(work + 224, ~0ull);  // the mask kind after the three masks
    EXPECT_EQ(GetWeaponGuideBits(work), c.bits);
  }
}

// The check word agrees with its own points only, and is no copy of them.
TEST_F(HangarTrading, ThePointsCheckWordAgreesWithItsPointsOnly) {
  for (const std::int32_t points : {0, 1, 12345, 999999999, -1}) {
    SCOPED_TRACE(points);
    const std::int32_t check = PointsCheckWord(points);
    EXPECT_NE(check, points);
    EXPECT_TRUE(PointsCheckMatches(points, check));
    EXPECT_FALSE(PointsCheckMatches(points + 100, check));
    EXPECT_FALSE(PointsCheckMatches(points ^ 0x10000, check)) << "the high half counts";
    EXPECT_EQ(PointsCheckWord(points) ^ points, PointsCheckWord(0)) << "an exclusive-or with one constant";
    EXPECT_EQ(PointsCheckWord(0) & ~0xFFFF, 0) << "a 16-bit constant";
  }
}

}  // namespace
}  // namespace hangar_trading_test
