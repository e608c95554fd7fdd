#include "saving/campaign_unlocks.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "framework/menu_page.h"
#include "guest_memory_fixture.h"
#include "saving/mission_records.h"

namespace campaign_unlocks_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kMission = 0x500000;  // mission context block
constexpr std::uint32_t kRecords = 0x2A0318;  // GameRecords, 4768 bytes
constexpr std::uint32_t kFlags = kRecords + 0;  // progress flags
constexpr std::uint32_t kOptions = 0x2A15B8;    // GameOptions
constexpr std::uint32_t Mask(std::uint32_t variant) { return 0x2A0320 + 8 * variant; }

class CampaignUnlocks : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A4, kMission);
    // Synthetic aircraft records: aircraft n unlocks in variant 0 with
    // mission n - 2 (aircraft 21 with mission 1) and stands at hangar
    // position 21 - n; the hangar list is the reverse order.
    for (std::uint32_t n = 1; n <= 21; ++n) {
      WriteU16(0x39DA4C + 60 * n, static_cast<std::uint16_t>(21 - n));
      WriteU16(0x39DA4C + 60 * n + 2, static_cast<std::uint16_t>(n == 21 ? 1 : n - 2));
      WriteU16(0x39DA50 + 2 * (21 - n), static_cast<std::uint16_t>(n));
    }
    // Mission unlock table: mission m names aircraft m (variant 1) and
    // 20 - m (variant 2), so no entry's aircraft repeats in its neighbour's
    // other half; mission 18 names aircraft 19 and none (22). The word
    // before the table names aircraft 20 twice, so a read before entry 0
    // shows.
    for (std::uint32_t m = 1; m <= 17; ++m) {
      WriteU16(0x384848 + 4 * (m - 1), static_cast<std::uint16_t>(m));
      WriteU16(0x384848 + 4 * (m - 1) + 2, static_cast<std::uint16_t>(20 - m));
    }
    WriteU16(0x384848 + 4 * 17, 19);
    WriteU16(0x384848 + 4 * 17 + 2, 22);
    WriteU16(0x384844, 20);
    WriteU16(0x384846, 20);
    // Mission list 0 for the advance: entry n is mission number 100 + n.
    WriteU16(0x406E08, 18);
    WriteU16(0x406E08 + 2, 0);
    for (std::uint32_t n = 1; n <= 18; ++n) WriteU16(0x384800 + 2 * (n - 1), static_cast<std::uint16_t>(100 + n));
  }
  static std::uint32_t State(std::uint32_t variant, std::uint32_t aircraft) {
    return UnlockStateOf(ReadU64(Mask(variant)), aircraft);
  }
  static void SetState(std::uint32_t variant, std::uint32_t aircraft, std::uint32_t state) {
    const std::uint32_t shift = 2 * (aircraft - 1);
    const std::uint64_t mask = ReadU64(Mask(variant));
    WriteU64(Mask(variant), (mask & ~(3ull << shift)) | (std::uint64_t{state} << shift));
  }
  static void SetGrade(std::uint32_t difficulty, std::uint32_t mission, std::uint16_t grade) {
    WriteU16(0x2A0448 + 360 * difficulty + 20 * mission, grade);
  }
};

// A rule raises a state, never lowers one: announcing acts only on a locked
// aircraft, unlocking only on a locked or announced one.
TEST_F(CampaignUnlocks, RulesOnlyRaiseAState) {
  const struct {
    std::uint32_t before, raise, after;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {3, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " raised to " << c.raise);
    WriteU64(Mask(1), 0xFFFFFFFFFFFFFFFFull);
    SetState(1, 9, c.before);
    RaiseUnlock(1, 9, c.raise);
    EXPECT_EQ(State(1, 9), c.after);
    EXPECT_EQ(ReadU64(Mask(1)) | (3ull << 16), 0xFFFFFFFFFFFFFFFFull);  // neighbours kept
  }
}

// A mission commit unlocks variant 0 of every aircraft (1-20) whose mission
// is at or below it; aircraft 21 never this way; other variants untouched.
TEST_F(CampaignUnlocks, MissionUnlocksVariantZeroUpToTheMission) {
  SetState(0, 4, 3);
  ApplyMissionUnlocks(5);
  for (std::uint32_t n = 1; n <= 21; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(State(0, n), n == 4 ? 3u : n <= 7 && n != 21 ? 2u : 0u);
  }
  // Aircraft 1-3 and 5-7 at 2, aircraft 4 kept at 3; nothing above them.
  EXPECT_EQ(ReadU64(Mask(0)), 0x2AEAull);
  EXPECT_EQ(ReadU64(Mask(1)), 0u);
  EXPECT_EQ(ReadU64(Mask(2)), 0u);
  for (const std::int32_t m : {0, 19, -1}) {
    WriteU64(Mask(0), 0);
    ApplyMissionUnlocks(m);
    EXPECT_EQ(ReadU64(Mask(0)), 0u) << m;
  }
  // Mission 1, the first of the campaign: aircraft 1-3 (missions -1, 0, 1);
  // aircraft 21, also listed with mission 1, stays locked.
  WriteU64(Mask(0), 0);
  ApplyMissionUnlocks(1);
  EXPECT_EQ(ReadU64(Mask(0)), 0x2Aull);
}

// The marked-target bonus: variant 2 of the mission's table aircraft; a table
// value outside 1-21 or a mission outside 1-18 unlocks nothing.
TEST_F(CampaignUnlocks, BonusUnlocksTheMissionsVariantTwoAircraft) {
  const struct {
    std::int32_t mission;
    std::uint64_t mask;
  } unlocked[] = {{6, 2ull << 26}, {1, 2ull << 36}, {17, 2ull << 4}};  // aircraft 14, 19 and 3
  for (const auto& c : unlocked) {
    WriteU64(Mask(2), 0);
    ApplyMissionBonusUnlock(c.mission);
    EXPECT_EQ(ReadU64(Mask(2)), c.mask) << c.mission;
    EXPECT_EQ(ReadU64(Mask(1)), 0u) << c.mission;
  }
  for (const std::int32_t m : {18, 0, 19}) {
    WriteU64(Mask(2), 0);
    ApplyMissionBonusUnlock(m);
    EXPECT_EQ(ReadU64(Mask(2)), 0u) << m;
  }
}

// Variant-1 grade unlocks need a cleared campaign and a mission played on
// difficulty 2 or more with grade 3 or 4 recorded at that same difficulty.
TEST_F(CampaignUnlocks, GradeUnlocksNeedAClearedCampaignAndTheSameDifficulty) {
  const struct {
    const char* name;
    std::uint32_t flags;
    std::uint8_t played;
    std::uint32_t grade_row;
    std::uint16_t grade;
    std::uint32_t expected;
  } cases[] = {
      {"cleared, difficulty 2, grade 3", 1, 2, 2, 3, 2},
      {"cleared, difficulty 5, grade 4", 1, 5, 5, 4, 2},
      {"grade 2", 1, 3, 3, 2, 0},
      {"not cleared", 0, 3, 3, 4, 0},
      {"difficulty 1", 1, 1, 1, 4, 0},
      {"grade on another difficulty", 1, 3, 4, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kRecords, 0, 4768);
    WriteU32(kFlags, c.flags);
    WriteU8(kMission + 40, c.played);
    SetGrade(c.grade_row, 9, c.grade);
    ApplyRecordUnlocks();
    EXPECT_EQ(State(1, 9), c.expected);
    EXPECT_EQ(ReadU64(Mask(1)) & ~(3ull << 16), 0u);
  }
}

// Grade unlocks look at missions 1-18 of the played difficulty and no
// further: the record before mission 1 (the previous row's mission 18) does
// not count, and aircraft 18 does not follow (aircraft 20 is still locked).
TEST_F(CampaignUnlocks, GradeUnlocksCoverTheEighteenMissions) {
  WriteU32(kFlags, 1);
  WriteU8(kMission + 40, 3);
  for (std::uint32_t m = 0; m <= 18; ++m) SetGrade(3, m, 4);
  ApplyRecordUnlocks();
  // Aircraft 1-17 (missions 1-17) and 19 (mission 18) at 2.
  EXPECT_EQ(ReadU64(Mask(1)), 0x22AAAAAAAAull);
  EXPECT_EQ(ReadU64(Mask(0)), 0u);
  EXPECT_EQ(ReadU64(Mask(2)), 0u);
}

// Aircraft 18 unlocks in a variant once every one of aircraft 1-17, 19 and
// 20 is unlocked or selectable there.
TEST_F(CampaignUnlocks, AircraftEighteenFollowsAllTheOthers) {
  for (const std::uint32_t variant : {1u, 2u}) {
    SCOPED_TRACE(variant);
    Memory().Fill(kRecords, 0, 4768);
    for (std::uint32_t n = 1; n <= 20; ++n)
      if (n != 18) SetState(variant, n, n % 2 == 0 ? 3 : 2);
    SetState(variant, 19, 1);
    ApplyRecordUnlocks();
    EXPECT_EQ(State(variant, 18), 0u);  // aircraft 19 is only announced
    SetState(variant, 19, 2);
    ApplyRecordUnlocks();
    EXPECT_EQ(State(variant, 18), 2u);
    EXPECT_EQ(State(3 - variant, 18), 0u);
  }
  // Variant 0 and the hangar's further mask after the three (GameRecords
  // +32) have no such rule.
  Memory().Fill(kRecords, 0, 4768);
  WriteU64(Mask(0), 0xA2AAAAAAAAull);
  WriteU64(0x2A0338, 0xA2AAAAAAAAull);
  ApplyRecordUnlocks();
  EXPECT_EQ(ReadU64(Mask(0)), 0xA2AAAAAAAAull);
  EXPECT_EQ(ReadU64(0x2A0338), 0xA2AAAAAAAAull);
}

// After a second clear, aircraft 21 unlocks in variant 0, 1 or 2 once every
// mission has grade 4 on difficulty 2, 3 or 4 or above (row 5 counts for all).
TEST_F(CampaignUnlocks, AircraftTwentyOneNeedsTopGradesAfterASecondClear) {
  const struct {
    const char* name;
    std::uint32_t flags;
    std::uint32_t row;           // every mission's grade 4 is in this row
    std::uint32_t expected[3];   // aircraft 21 in variants 0, 1, 2
  } cases[] = {
      {"row 2", 9, 2, {2, 0, 0}}, {"row 3", 9, 3, {2, 2, 0}}, {"row 4", 9, 4, {2, 2, 2}},
      {"row 5", 9, 5, {2, 2, 2}}, {"row 1", 9, 1, {0, 0, 0}}, {"cleared once", 1, 5, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kRecords, 0, 4768);
    WriteU32(kFlags, c.flags);
    WriteU8(kMission + 40, 0);
    for (std::uint32_t m = 1; m <= 18; ++m) SetGrade(c.row, m, 4);
    ApplyRecordUnlocks();
    for (std::uint32_t v = 0; v < 3; ++v) EXPECT_EQ(State(v, 21), c.expected[v]) << v;
  }
}

// Top grade everywhere: each mission needs a grade of exactly 4 in some row
// from the lowest difficulty up; a lowest difficulty above 5 is never met.
TEST_F(CampaignUnlocks, TopGradeEverywhereChecksEachMission) {
  for (std::uint32_t m = 1; m <= 18; ++m) SetGrade(m % 2 == 0 ? 3 : 5, m, 4);
  EXPECT_TRUE(HasTopGradeEverywhere(3));
  EXPECT_FALSE(HasTopGradeEverywhere(4));
  EXPECT_FALSE(HasTopGradeEverywhere(6));
  SetGrade(5, 7, 3);
  EXPECT_FALSE(HasTopGradeEverywhere(3));
  SetGrade(4, 7, 4);
  EXPECT_TRUE(HasTopGradeEverywhere(0));

  // Every mission on the top row, then one of them missing: the first, the
  // last, or one whose only grade 4 is in the record past row 5 (special
  // mission 3's).
  for (const std::uint32_t missing : {0u, 1u, 18u, 3u}) {
    SCOPED_TRACE(missing);
    Memory().Fill(kRecords, 0, 4768);
    for (std::uint32_t m = 1; m <= 18; ++m)
      if (m != missing) SetGrade(5, m, 4);
    if (missing == 3) WriteU16(0x2A0CB8 + 20 * 3, 4);
    EXPECT_EQ(HasTopGradeEverywhere(5), missing == 0);
    EXPECT_EQ(HasTopGradeEverywhere(2), missing == 0);
  }
}

// The campaign clear announces every aircraft in variants 1 and 2 and
// aircraft 21 in variant 0; on difficulty option 2 or more it also unlocks
// aircraft 2 in variants 1 and 2. Higher states stay.
TEST_F(CampaignUnlocks, CampaignClearAnnouncesTheAircraft) {
  for (const std::uint16_t option : {1, 2}) {
    SCOPED_TRACE(option);
    Memory().Fill(kRecords, 0, 4768);
    WriteU16(kOptions + 2, option);
    SetState(1, 5, 3);
    SetState(0, 3, 2);
    ApplyCampaignClearUnlocks();
    for (std::uint32_t n = 1; n <= 21; ++n) {
      SCOPED_TRACE(n);
      const std::uint32_t v1 = n == 5 ? 3u : (n == 2 && option >= 2) ? 2u : 1u;
      EXPECT_EQ(State(1, n), v1);
      EXPECT_EQ(State(2, n), (n == 2 && option >= 2) ? 2u : 1u);
      EXPECT_EQ(State(0, n), n == 21 ? 1u : n == 3 ? 2u : 0u);
    }
    // Bits 42-63 carry no aircraft.
    EXPECT_EQ(ReadU64(Mask(1)) >> 42, 0u);
    EXPECT_EQ(ReadU64(Mask(2)) >> 42, 0u);
  }
}

// The advance: 0 leads to 2, then one on; after mission 18 (or a position
// past it) the campaign is cleared with the difficulty's bits, bit 3 on a
// second clear, and the position starts over at 0. The next mission's number
// goes into the mission context.
TEST_F(CampaignUnlocks, AdvanceMovesTheCampaignOnAndClearsItAfterTheLastMission) {
  const struct {
    std::uint16_t reached, option;
    std::uint32_t flags_before;
    std::uint16_t reached_after;
    std::uint32_t flags_after;
    std::uint8_t mission_number;
  } cases[] = {
      {0, 1, 0, 2, 0, 102},    {2, 1, 0, 3, 0, 103},      {11, 4, 0, 12, 0, 112},  {17, 0, 0, 18, 0, 118},
      {18, 1, 0, 0, 1, 101},   {18, 2, 0, 0, 1, 101},     {18, 3, 0, 0, 3, 101},   {18, 3, 1, 0, 11, 101},
      {18, 4, 0, 0, 7, 101},   {18, 5, 2, 0, 7, 101},     {25, 0, 1, 0, 9, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reached << " on option " << c.option << " flags " << c.flags_before);
    Memory().Fill(kRecords, 0, 4768 + 32);
    WriteU16(kOptions, c.reached);
    WriteU16(kOptions + 2, c.option);
    WriteU32(kFlags, c.flags_before);
    AdvanceCampaign();
    EXPECT_EQ(ReadU16(kOptions), c.reached_after);
    EXPECT_EQ(ReadU32(kFlags), c.flags_after);
    EXPECT_EQ(ReadU8(kMission + 39), c.mission_number);
    // The clear's announcements come with it.
    EXPECT_EQ(State(2, 10), c.reached_after == 0 ? 1u : 0u);
  }
}

// Hangar order lookups: position 21 or more reads position 0; an aircraft
// outside 1-21 has no position.
TEST_F(CampaignUnlocks, HangarOrderLookups) {
  EXPECT_EQ(GetAircraftByOrder(0), 21);
  EXPECT_EQ(GetAircraftByOrder(20), 1);
  EXPECT_EQ(GetAircraftByOrder(21), 21);
  EXPECT_EQ(GetAircraftByOrder(25), 21);
  EXPECT_EQ(GetAircraftOrder(1), 20);
  EXPECT_EQ(GetAircraftOrder(21), 0);
  EXPECT_EQ(GetAircraftOrder(0), -1);
  EXPECT_EQ(GetAircraftOrder(22), -1);
}

}  // namespace

}  // namespace campaign_unlocks_test
