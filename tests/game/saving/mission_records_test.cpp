#include "saving/mission_records.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "framework/arena.h"
#include "framework/menu_page.h"
#include "guest_memory_fixture.h"
#include "saving/campaign_unlocks.h"

namespace mission_records_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kMission = 0x500000;  // mission context block
constexpr std::uint32_t kResult = 0x500100;   // MissionResult
constexpr std::uint32_t kRecords = 0x2A0318;  // GameRecords, 4768 bytes

// Record addresses as the save layout gives them.
constexpr std::uint32_t CampaignRecord(std::uint32_t d, std::uint32_t m) { return 0x2A0448 + 360 * d + 20 * m; }
constexpr std::uint32_t SpecialRecord(std::uint32_t i) { return 0x2A0CB8 + 20 * i; }
constexpr std::uint32_t Sorties(std::uint32_t k, std::uint32_t v) { return kRecords + 72 + 12 * k + 4 * v; }

class MissionRecords : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A4, kMission);
    WriteU32(0x4114D8, kResult);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x100000);
    // Synthetic aircraft records: aircraft n unlocks in variant 0 with
    // mission n; the mission unlock table names aircraft m + 2 (variant 1)
    // and m + 3 (variant 2) for mission m.
    for (std::uint32_t n = 1; n <= 21; ++n) WriteU16(0x39DA4C + 60 * n + 2, static_cast<std::uint16_t>(n));
    for (std::uint32_t m = 1; m <= 18; ++m) {
      WriteU16(0x384848 + 4 * (m - 1), static_cast<std::uint16_t>(m + 2));
      WriteU16(0x384848 + 4 * (m - 1) + 2, static_cast<std::uint16_t>(m + 3));
    }
    // Grade bonus table: difficulty d, grade g is worth 10 d + g.
    for (std::uint32_t d = 0; d < 6; ++d)
      for (std::uint32_t g = 0; g < 4; ++g)
        WriteU16(0x3AFFDE + 8 * d + 2 * g, static_cast<std::uint16_t>(10 * d + g));
  }

  struct Result {
    std::uint16_t flags = 1;  // pending
    std::uint16_t mode = 0;    // campaign
    std::uint8_t grade = 0;
    std::uint8_t index = 4;
    std::uint16_t score = 900;
    std::int32_t points = 500;
    std::uint32_t time = 10000;
    std::uint32_t aircraft = 3;
    std::uint32_t targets = 7;
  };
  static void PutResult(const Result& r) {
    WriteU16(kResult + 0, r.flags);
    WriteU16(kResult + 2, r.mode);
    WriteU8(kResult + 4, r.grade);
    WriteU8(kResult + 5, r.index);
    WriteU16(kResult + 6, r.score);
    WriteU32(kResult + 8, static_cast<std::uint32_t>(r.points));
    WriteU32(kResult + 12, r.time);
    WriteU32(kResult + 16, r.aircraft);
    WriteU32(kResult + 20, r.targets);
  }
  static void PutMission(std::uint8_t aircraft, std::uint8_t variant, std::uint8_t difficulty, std::uint8_t number) {
    WriteU8(kMission + 0, aircraft);
    WriteU8(kMission + 1, variant);
    WriteU8(kMission + 40, difficulty);
    WriteU8(kMission + 39, number);
  }
  static std::array<std::uint32_t, 7> Record(std::uint32_t record) {
    return {ReadU16(record), ReadU16(record + 2), ReadU16(record + 4), ReadU16(record + 6),
            ReadU32(record + 8), ReadU32(record + 12), ReadU32(record + 16)};
  }
  static void PutRecord(std::uint32_t record, const std::array<std::uint32_t, 7>& v) {
    for (int i = 0; i < 4; ++i) WriteU16(record + 2 * i, static_cast<std::uint16_t>(v[i]));
    for (int i = 0; i < 3; ++i) WriteU32(record + 8 + 4 * i, v[4 + i]);
  }
  static std::uint32_t State(std::uint32_t variant, std::uint32_t aircraft) {
    return UnlockStateOf(ReadU64(0x2A0320 + 8 * variant), aircraft);
  }
};

// One commit per results mode, against the commit's rules: campaign points
// with the grade bonus (campaign only), totals and sorties, the best record
// of the right row, unlocks (campaign and free missions), the special
// mission's bit, record and log (special missions), nothing for two players.
TEST_F(MissionRecords, CommitFollowsTheResultsMode) {
  struct Case {
    const char* name;
    Result result;
    std::int32_t points_after;       // campaign points start at 1000
    bool totals;
    std::uint32_t record;            // the best record that takes the result (0: none)
    std::uint32_t special_bits;
    std::uint32_t variant0_of_5;     // unlock state of aircraft 5 in variant 0
    std::uint32_t variant2_of_7;     // the mission's bonus aircraft (mission 4: 4 + 3)
  };
  const std::uint32_t d = 2;
  const Case cases[] = {
      {"campaign, grade 0", {.grade = 0}, 1000 + 500, true, CampaignRecord(d, 4), 0, 0, 0},
      {"campaign, grade 3", {.grade = 3}, 1000 + 500 + 100 * 23, true, CampaignRecord(d, 4), 0, 0, 0},
      {"campaign, marked target", {.flags = 3, .grade = 1}, 1000 + 500 + 100 * 21, true, CampaignRecord(d, 4),
       0, 0, 2},
      {"free mission", {.mode = 1, .grade = 2, .index = 5}, 1000, true, CampaignRecord(d, 5), 0,
       2, 0},
      {"two players", {.mode = 2, .grade = 4}, 1000, false, 0, 0, 0, 0},
      {"special, grade 2", {.mode = 3, .grade = 2, .index = 3}, 1000, true,
       SpecialRecord(3), 8, 0, 0},
      {"special, grade 1", {.mode = 3, .grade = 1, .index = 3}, 1000, true,
       SpecialRecord(3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kRecords, 0, 4768);
    WriteU32(kRecords + 2584, 1000);
    WriteU32(0x2B7C28, 0x510000);
    WriteU32(0x2B7C2C, 0x520000);
    PutMission(3, 1, d, 21);
    PutResult(c.result);
    CommitMissionResult();
    EXPECT_EQ(ReadU16(kResult + 0), 0);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecords + 2584)), c.points_after);
    EXPECT_EQ(ReadU32(kRecords + 56), c.totals ? 10000u : 0u);
    EXPECT_EQ(ReadU32(kRecords + 60), c.totals ? 3u : 0u);
    EXPECT_EQ(ReadU32(kRecords + 64), c.totals ? 7u : 0u);
    EXPECT_EQ(ReadU32(kRecords + 68), c.totals ? 1u : 0u);
    EXPECT_EQ(ReadU32(Sorties(2, 1)), c.totals ? 1u : 0u);
    if (c.record != 0) {
      const std::array<std::uint32_t, 7> expected = {c.result.grade, 900, 0, 0, 0, 0, 0};
      EXPECT_EQ(Record(c.record), expected);  // times of 0 stay ahead of 10000
    }
    EXPECT_EQ(ReadU32(kRecords + 4), c.special_bits);
    // Mission 4 (or 5) unlocks variant 0 of aircraft 1-4 (or 1-5).
    EXPECT_EQ(State(0, 4), c.totals && c.result.mode != 3 ? 2u : 0u);
    EXPECT_EQ(State(0, 5), c.variant0_of_5);
    EXPECT_EQ(State(2, 7), c.variant2_of_7);
  }
}

// Without a pending result nothing changes, so the second commit of the same
// result does nothing either.
TEST_F(MissionRecords, CommitWithoutAPendingResultChangesNothing) {
  PutMission(3, 0, 1, 4);
  PutResult({.flags = 0, .grade = 4});
  const auto before = ReadBytes(kRecords, 4768);
  CommitMissionResult();
  EXPECT_EQ(ReadBytes(kRecords, 4768), before);
  EXPECT_FALSE(MissionResultPending());

  PutResult({.grade = 4});
  EXPECT_TRUE(MissionResultPending());
  CommitMissionResult();
  const auto once = ReadBytes(kRecords, 4768);
  EXPECT_NE(once, before);
  CommitMissionResult();
  EXPECT_EQ(ReadBytes(kRecords, 4768), once);
}

// Campaign points: the sum is limited to 999999999 by a signed comparison.
TEST_F(MissionRecords, CampaignPointsStopAtTheLimit) {
  PutMission(1, 0, 0, 1);
  WriteU32(kRecords + 2584, 999999000);
  PutResult({.grade = 0, .points = 5000});
  CommitMissionResult();
  EXPECT_EQ(ReadU32(kRecords + 2584), 999999999u);
}

// The sortie counted: aircraft 1-21 by number, 0 and 22 or more as aircraft 2.
TEST_F(MissionRecords, SortieCountsForTheFlownAircraftAndVariant) {
  const struct {
    std::uint8_t aircraft, variant;
    std::uint32_t counter;
  } cases[] = {{1, 0, Sorties(0, 0)}, {21, 2, Sorties(20, 2)}, {0, 2, Sorties(1, 2)},
               {22, 1, Sorties(1, 1)}, {200, 0, Sorties(1, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.aircraft));
    Memory().Fill(kRecords, 0, 4768);
    PutMission(c.aircraft, c.variant, 0, 1);
    PutResult({.mode = 1});
    CommitMissionResult();
    EXPECT_EQ(ReadU32(c.counter), 1u);
  }
}

// The best record: grade kept at its maximum; scores highest first, an equal
// one behind; times shortest first, an equal one behind; a value worse than
// all three leaves a list alone.
TEST_F(MissionRecords, ScoreRecordKeepsTheBestThree) {
  using R = std::array<std::uint32_t, 7>;
  const struct {
    const char* name;
    R before;
    std::uint8_t grade;
    std::uint16_t score;
    std::uint32_t time;
    R after;
  } cases[] = {
      {"reset record, first clear under an hour", {0, 0, 0, 0, 216000, 216000, 216000}, 2, 500, 9000,
       {2, 500, 0, 0, 9000, 216000, 216000}},
      {"an hour or more never enters", {0, 0, 0, 0, 216000, 216000, 216000}, 1, 1, 216000,
       {1, 1, 0, 0, 216000, 216000, 216000}},
      {"equal to the best goes behind it", {3, 800, 600, 400, 100, 200, 300}, 1, 800, 100,
       {3, 800, 800, 600, 100, 100, 200}},
      {"worse than all three", {4, 800, 600, 400, 100, 200, 300}, 2, 300, 400, {4, 800, 600, 400, 100, 200, 300}},
      {"into the middle", {2, 800, 600, 400, 100, 200, 300}, 4, 700, 150, {4, 800, 700, 600, 100, 150, 200}},
  };
  const std::uint32_t record = CampaignRecord(1, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutRecord(record, c.before);
    PutResult({.grade = c.grade, .score = c.score, .time = c.time});
    InsertScoreRecord(record);
    EXPECT_EQ(Record(record), c.after);
  }
}

// The game's own save layout: the record of mission 18 in a difficulty row
// is the same 20 bytes as entry 0 of the next row, and for the last row it is
// special mission 0's record, so a clear of mission 18 on the top difficulty
// lands in special mission 0's record (and the other way round).
TEST_F(MissionRecords, MissionEighteenOnTheTopRowSharesSpecialRecordZero) {
  EXPECT_EQ(CampaignScoreRecord(2, 18), CampaignRecord(3, 0));
  EXPECT_EQ(CampaignScoreRecord(5, 18), 0x2A0CB8u);
  EXPECT_EQ(SpecialScoreRecord(4), 0x2A0D08u);
  PutMission(1, 0, 5, 18);
  PutResult({.grade = 3, .index = 18, .score = 1234, .time = 5000});
  CommitMissionResult();
  const std::array<std::uint32_t, 7> expected = {3, 1234, 0, 0, 0, 0, 0};
  EXPECT_EQ(Record(SpecialRecord(0)), expected);
}

// Special-mission logs: below mission 24 the higher last second value wins,
// from 24 on the lower last first value; an empty log's best is 0 for the
// second values and 0xFFFF for the first. Mission 25 reads and copies only
// 32 entries (an entry past them that would win is not looked at). Entry 0
// of each log holds a marker of its own in the half not compared, so a
// replacement is seen even when the compared values agree.
TEST_F(MissionRecords, SpecialLogIsReplacedOnlyByABetterRun) {
  constexpr std::uint32_t kKept = 0x510000, kNew = 0x520000;
  constexpr int kEmpty = -1;
  const struct {
    const char* name;
    std::uint8_t mission;
    std::uint16_t kept_best, new_best;
    bool replaced;
    int kept_at = 9, new_at = 9;  // entry of the best value, or kEmpty
  } cases[] = {
      {"mission 21, higher second value", 21, 50, 70, true},
      {"mission 21, lower second value", 21, 50, 40, false},
      {"mission 23, higher second value", 23, 50, 70, true},
      {"mission 23, equal", 23, 50, 50, false},
      {"mission 24, lower first value", 24, 500, 300, true},
      {"mission 24, higher first value", 24, 300, 500, false},
      {"mission 24, equal", 24, 300, 300, false},
      {"mission 25, lower first value", 25, 500, 300, true},
      {"mission 25, higher first value", 25, 500, 600, false},
      {"mission 21, the kept log empty", 21, 0, 1, true, kEmpty, 9},
      {"mission 21, both logs empty", 21, 0, 0, false, kEmpty, kEmpty},
      {"mission 24, both logs empty", 24, 0, 0, false, kEmpty, kEmpty},
      {"mission 22, the new best in the last entry", 22, 50, 40, false, 9, 127},
      {"mission 25, the new best in the last entry", 25, 500, 300, true, 9, 31},
      {"mission 24, the new best in entry 0 alone", 24, 500, 300, true, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x2B7C28, kKept);
    WriteU32(0x2B7C2C, kNew);
    const std::uint32_t entries = c.mission == 25 ? 32 : 128;
    Memory().Fill(kKept, 0xFF, 4 * 130);
    Memory().Fill(kNew, 0xFF, 4 * 130);
    const bool second = c.mission < 24;
    const std::uint32_t compared = second ? 2 : 0, other = second ? 0 : 2;
    // Each log: an early value that is not the last (when the best comes
    // later), then the best, then empties; for mission 25 the new log also
    // has a winning entry past its 32 entries.
    for (const std::uint32_t log : {kKept, kNew}) {
      const bool kept = log == kKept;
      WriteU16(log + other, kept ? 0x1111 : 0x2222);
      const int at = kept ? c.kept_at : c.new_at;
      if (at == kEmpty) continue;
      const std::uint32_t e = static_cast<std::uint32_t>(at);
      if (e > 2) WriteU16(log + 4 * 2 + compared, second ? 1000 : 1);
      WriteU16(log + 4 * e + compared, kept ? c.kept_best : c.new_best);
      if (e != 0) WriteU16(log + 4 * e + other, 77);
    }
    if (entries == 32) WriteU32(kNew + 4 * 32, 0x00010001);
    WriteU8(kMission + 39, c.mission);
    const auto kept_before = ReadBytes(kKept, 4 * 130);
    UpdateSpecialMissionLog();
    if (c.replaced) {
      EXPECT_EQ(ReadBytes(kKept, 4 * entries), ReadBytes(kNew, 4 * entries));
      EXPECT_EQ(ReadU32(kKept + 4 * entries), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(ReadBytes(kKept, 4 * 130), kept_before);
    }
  }
}

// The snapshot at the start of a flight: header, writer block, one entry per
// unit (positions / 8 saturated to 32 bits and cut to 16), results mode and
// data index from the mission context.
TEST_F(MissionRecords, SetupResultsWorkCopiesTheUnitsAndChoosesTheMode) {
  constexpr std::uint32_t kCountRecord = 0x530000, kUnits = 0x540000;
  WriteU32(0x410640, kCountRecord);
  WriteU8(kCountRecord, 2);
  const struct {
    float x, y, z;
    std::uint32_t flags;
  } units[] = {{800.0f, -16.0f, 2.0e12f, 0x8000001u}, {320000.0f, -2.0e12f, 7.9f, 2u}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t u = kUnits + 0x100 * i;
    WriteU32(0x2A1F70 + 4 * i, u);
    WriteF32(u + 0, units[i].x);
    WriteF32(u + 4, units[i].y);
    WriteF32(u + 8, units[i].z);
    WriteU32(u + 72, units[i].flags);
    WriteU16(u + 96, static_cast<std::uint16_t>(150 + i));
    WriteU8(u + 101, static_cast<std::uint8_t>(11 + i));
    WriteU8(u + 105, static_cast<std::uint8_t>(40 + 100 * i));
    WriteU8(u + 106, static_cast<std::uint8_t>(2 + i));
  }
  WriteU8(0x42D300 + 5, 9);
  for (std::uint32_t m = 0; m < 26; ++m) {
    WriteU8(0x3B01C0 + m, static_cast<std::uint8_t>(100 + m));
    WriteU8(0x41155B + m, static_cast<std::uint8_t>(200 + m));
  }
  const struct {
    std::uint8_t players, number, mode_byte;
    std::uint8_t mode, index;
  } cases[] = {
      {1, 7, 0, 0, 107},  {1, 7, 2, 1, 107},  // campaign, free mission
      {2, 22, 0, 2, 100}, {1, 22, 2, 3, 222},  // two players, special mission
      {1, 19, 0, 0, 100}, {2, 3, 2, 2, 103},
      // The special range is 21-25 inclusive; below 19 the campaign index
      // is read at the mission's own byte.
      {1, 20, 0, 0, 100}, {1, 21, 0, 3, 221}, {1, 25, 0, 3, 225},
      {1, 26, 0, 0, 100}, {1, 18, 0, 0, 118},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.number));
    // Stale bytes in the header and in the entry past the last unit, and
    // an arena top that is not 4-aligned.
    Memory().Fill(0x42D2C0, 0xEE, 56);
    Memory().Fill(0x42D300 + 2 * 208, 0xEE, 208);
    WriteU32(0x41178C, 1);
    WriteU8(kMission + 37, c.players);
    WriteU8(kMission + 39, c.number);
    WriteU8(kMission + 41, c.mode_byte);
    SetupResultsWork();
    const std::uint32_t s = ReadU32(0x411578);
    ASSERT_EQ(s, 0x42D2C0u);
    EXPECT_EQ(ReadU8(s + 15), c.mode);
    EXPECT_EQ(ReadU8(s + 25), c.index);
    EXPECT_EQ(ReadU8(s + 24), 0);
    // The writer block: 8 bytes at the next 4-aligned address.
    EXPECT_EQ(ReadU32(0x411584), 0x800004u);
    EXPECT_EQ(ReadU32(0x41178C), 12u);
    EXPECT_EQ(ReadBytes(0x42D300 + 2 * 208, 208), std::vector<std::uint8_t>(208, 0xEE));
  }
  const std::uint32_t s = 0x42D2C0;
  EXPECT_EQ(ReadU32(s + 0), 36000u);
  EXPECT_EQ(ReadU32(s + 4), 0x43A300u);
  EXPECT_EQ(ReadU32(s + 8), 0x42D300u);
  EXPECT_EQ(ReadU16(s + 12), 0xFFFF);
  EXPECT_EQ(ReadU8(s + 14), 2);
  EXPECT_EQ(ReadU8(s + 24), 0);
  const std::uint32_t writer = ReadU32(0x411584);
  EXPECT_NE(writer, 0u);
  EXPECT_EQ(ReadU32(writer), 0x43A300u);
  EXPECT_EQ(ReadU32(writer + 4), 0x43A300u);

  const std::uint32_t e0 = 0x42D300;
  const std::uint32_t e1 = 0x42D300 + 208;
  const std::vector<std::uint8_t> head0 = {40, 2, 1, 11, 1, 0};
  const std::vector<std::uint8_t> head1 = {140, 3, 2, 12, 0, 0};
  EXPECT_EQ(ReadBytes(e0, 6), head0);
  EXPECT_EQ(ReadBytes(e1, 6), head1);
  EXPECT_EQ(ReadU16(e0 + 6), 150);
  EXPECT_EQ(ReadU16(e0 + 8), 100);
  EXPECT_EQ(ReadU16(e0 + 10), 0xFFFE);  // -2
  EXPECT_EQ(ReadU16(e0 + 12), 0xFFFF);  // 0x7FFFFFFF cut to 16 bits
  EXPECT_EQ(ReadU16(e1 + 8), 40000);   // wraps as a signed 16-bit value
  EXPECT_EQ(ReadU16(e1 + 10), 0x0000);  // 0x80000000 cut to 16 bits
  EXPECT_EQ(ReadU16(e1 + 12), 0);
}

}  // namespace

// The special-mission bit (GameRecords +4 at 0x2A031C) is set for a grade of
// 2 or more and only for the six special missions (index 0-5).
TEST_F(MissionRecords, SpecialMissionBitOnlyForTheSixSpecialMissions) {
  const struct {
    std::uint8_t index, grade;
    std::uint32_t bits;
  } cases[] = {{0, 2, 1}, {5, 4, 32}, {5, 1, 0}, {6, 4, 0}, {7, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << int(c.index) << " grade " << int(c.grade));
    Memory().Fill(0x2A0318, 0, 4768);
    WriteU32(0x2B7C28, 0x510000);
    WriteU32(0x2B7C2C, 0x520000);
    PutMission(3, 1, 2, 21);
    PutResult({.mode = 3, .grade = c.grade, .index = c.index});
    CommitMissionResult();
    EXPECT_EQ(ReadU32(0x2A031C), c.bits);
    EXPECT_EQ(ReadU16(0x500100), 0);  // no longer pending
  }
}

}  // namespace mission_records_test
