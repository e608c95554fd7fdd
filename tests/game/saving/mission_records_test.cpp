#include "saving/mission_records.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "framework/arena.h"
#include "framework/menu_page.h"
#include "guest_memory_fixture.h"
#include "saving/campaign_unlocks.h"

using namespace tavo::game;

namespace {

constexpr std::uint32_t kMission = 0x500000;  // mission context block
constexpr std::uint32_t kResult = 0x500100;   // MissionResult
constexpr std::uint32_t kRecords = kGameRecordsAddress;

class MissionRecords : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(kMissionContextWord, kMission);
    WriteU32(kMissionResultWord, kResult);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x100000);
    // Synthetic aircraft records: aircraft n unlocks in variant 0 with
    // mission n; the mission unlock table names aircraft m + 2 (variant 1)
    // and m + 3 (variant 2) for mission m.
    for (std::uint32_t n = 1; n <= 21; ++n) WriteU16(kAircraftRecords + 60 * n + 2, static_cast<std::uint16_t>(n));
    for (std::uint32_t m = 1; m <= 18; ++m) {
      WriteU16(kMissionUnlockTable + 4 * (m - 1), static_cast<std::uint16_t>(m + 2));
      WriteU16(kMissionUnlockTable + 4 * (m - 1) + 2, static_cast<std::uint16_t>(m + 3));
    }
    // Grade bonus table: difficulty d, grade g is worth 10 d + g.
    for (std::uint32_t d = 0; d < 6; ++d)
      for (std::uint32_t g = 0; g < 4; ++g)
        WriteU16(kGradeBonusTable + 8 * d + 2 * g, static_cast<std::uint16_t>(10 * d + g));
  }

  struct Result {
    std::uint16_t flags = mission_result::kPending;
    std::uint16_t mode = kResultsCampaign;
    std::uint8_t grade = 0;
    std::uint8_t index = 4;
    std::uint16_t score = 900;
    std::int32_t points = 500;
    std::uint32_t time = 10000;
    std::uint32_t aircraft = 3;
    std::uint32_t targets = 7;
  };
  static void PutResult(const Result& r) {
    WriteU16(kResult + mission_result::kFlags, r.flags);
    WriteU16(kResult + mission_result::kMode, r.mode);
    WriteU8(kResult + mission_result::kGrade, r.grade);
    WriteU8(kResult + mission_result::kIndex, r.index);
    WriteU16(kResult + mission_result::kScore, r.score);
    WriteU32(kResult + mission_result::kPoints, static_cast<std::uint32_t>(r.points));
    WriteU32(kResult + mission_result::kTime, r.time);
    WriteU32(kResult + mission_result::kAircraft, r.aircraft);
    WriteU32(kResult + mission_result::kTargets, r.targets);
  }
  static void PutMission(std::uint8_t aircraft, std::uint8_t variant, std::uint8_t difficulty, std::uint8_t number) {
    WriteU8(kMission + mission_context::kAircraft, aircraft);
    WriteU8(kMission + mission_context::kVariant, variant);
    WriteU8(kMission + mission_context::kDifficulty, difficulty);
    WriteU8(kMission + mission_context::kMissionNumber, number);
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
    return UnlockStateOf(ReadU64(UnlockMaskAddress(variant)), aircraft);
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
      {"campaign, grade 0", {.grade = 0}, 1000 + 500, true, CampaignScoreRecord(d, 4), 0, 0, 0},
      {"campaign, grade 3", {.grade = 3}, 1000 + 500 + 100 * 23, true, CampaignScoreRecord(d, 4), 0, 0, 0},
      {"campaign, marked target", {.flags = 3, .grade = 1}, 1000 + 500 + 100 * 21, true, CampaignScoreRecord(d, 4),
       0, 0, 2},
      {"free mission", {.mode = kResultsFreeMission, .grade = 2, .index = 5}, 1000, true, CampaignScoreRecord(d, 5), 0,
       2, 0},
      {"two players", {.mode = kResultsTwoPlayer, .grade = 4}, 1000, false, 0, 0, 0, 0},
      {"special, grade 2", {.mode = kResultsSpecialMission, .grade = 2, .index = 3}, 1000, true,
       SpecialScoreRecord(3), 8, 0, 0},
      {"special, grade 1", {.mode = kResultsSpecialMission, .grade = 1, .index = 3}, 1000, true,
       SpecialScoreRecord(3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kRecords, 0, kGameRecordsBytes);
    WriteU32(kRecords + game_records::kCampaignPoints, 1000);
    WriteU32(kKeptSpecialLogWord, 0x510000);
    WriteU32(kNewSpecialLogWord, 0x520000);
    PutMission(3, 1, d, 21);
    PutResult(c.result);
    CommitMissionResult();
    EXPECT_EQ(ReadU16(kResult + mission_result::kFlags), 0);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecords + game_records::kCampaignPoints)), c.points_after);
    EXPECT_EQ(ReadU32(kRecords + game_records::kTotalTime), c.totals ? 10000u : 0u);
    EXPECT_EQ(ReadU32(kRecords + game_records::kTotalAircraft), c.totals ? 3u : 0u);
    EXPECT_EQ(ReadU32(kRecords + game_records::kTotalTargets), c.totals ? 7u : 0u);
    EXPECT_EQ(ReadU32(kRecords + game_records::kMissionCount), c.totals ? 1u : 0u);
    EXPECT_EQ(ReadU32(SortieCounter(2, 1)), c.totals ? 1u : 0u);
    if (c.record != 0) {
      const std::array<std::uint32_t, 7> expected = {c.result.grade, 900, 0, 0, 0, 0, 0};
      EXPECT_EQ(Record(c.record), expected);  // times of 0 stay ahead of 10000
    }
    EXPECT_EQ(ReadU32(kRecords + game_records::kSpecialMissionBits), c.special_bits);
    // Mission 4 (or 5) unlocks variant 0 of aircraft 1-4 (or 1-5).
    EXPECT_EQ(State(0, 4), c.totals && c.result.mode != kResultsSpecialMission ? 2u : 0u);
    EXPECT_EQ(State(0, 5), c.variant0_of_5);
    EXPECT_EQ(State(2, 7), c.variant2_of_7);
  }
}

// Without a pending result nothing changes, so the second commit of the same
// result does nothing either.
TEST_F(MissionRecords, CommitWithoutAPendingResultChangesNothing) {
  PutMission(3, 0, 1, 4);
  PutResult({.flags = 0, .grade = 4});
  const auto before = ReadBytes(kRecords, kGameRecordsBytes);
  CommitMissionResult();
  EXPECT_EQ(ReadBytes(kRecords, kGameRecordsBytes), before);
  EXPECT_FALSE(MissionResultPending());

  PutResult({.grade = 4});
  EXPECT_TRUE(MissionResultPending());
  CommitMissionResult();
  const auto once = ReadBytes(kRecords, kGameRecordsBytes);
  EXPECT_NE(once, before);
  CommitMissionResult();
  EXPECT_EQ(ReadBytes(kRecords, kGameRecordsBytes), once);
}

// Campaign points: the sum is limited to 999999999 by a signed comparison.
TEST_F(MissionRecords, CampaignPointsStopAtTheLimit) {
  PutMission(1, 0, 0, 1);
  WriteU32(kRecords + game_records::kCampaignPoints, 999999000);
  PutResult({.grade = 0, .points = 5000});
  CommitMissionResult();
  EXPECT_EQ(ReadU32(kRecords + game_records::kCampaignPoints), 999999999u);
}

// The sortie counted: aircraft 1-21 by number, 0 and 22 or more as aircraft 2.
TEST_F(MissionRecords, SortieCountsForTheFlownAircraftAndVariant) {
  const struct {
    std::uint8_t aircraft, variant;
    std::uint32_t counter;
  } cases[] = {{1, 0, SortieCounter(0, 0)}, {21, 2, SortieCounter(20, 2)}, {0, 2, SortieCounter(1, 2)},
               {22, 1, SortieCounter(1, 1)}, {200, 0, SortieCounter(1, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.aircraft));
    Memory().Fill(kRecords, 0, kGameRecordsBytes);
    PutMission(c.aircraft, c.variant, 0, 1);
    PutResult({.mode = kResultsFreeMission});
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
  const std::uint32_t record = CampaignScoreRecord(1, 9);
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
  EXPECT_EQ(CampaignScoreRecord(2, 18), CampaignScoreRecord(3, 0));
  EXPECT_EQ(CampaignScoreRecord(5, 18), SpecialScoreRecord(0));
  PutMission(1, 0, 5, 18);
  PutResult({.grade = 3, .index = 18, .score = 1234, .time = 5000});
  CommitMissionResult();
  const std::array<std::uint32_t, 7> expected = {3, 1234, 0, 0, 0, 0, 0};
  EXPECT_EQ(Record(SpecialScoreRecord(0)), expected);
}

// Special-mission logs: below mission 24 the higher last second value wins,
// from 24 on the lower last first value; mission 25 reads and copies only 32
// entries (an entry past them that would win is not looked at).
TEST_F(MissionRecords, SpecialLogIsReplacedOnlyByABetterRun) {
  constexpr std::uint32_t kKept = 0x510000, kNew = 0x520000;
  const struct {
    const char* name;
    std::uint8_t mission;
    std::uint16_t kept_best, new_best;
    bool replaced;
  } cases[] = {
      {"mission 21, higher second value", 21, 50, 70, true},
      {"mission 21, lower second value", 21, 50, 40, false},
      {"mission 23, equal", 23, 50, 50, false},
      {"mission 24, lower first value", 24, 500, 300, true},
      {"mission 24, higher first value", 24, 300, 500, false},
      {"mission 25, lower first value", 25, 500, 300, true},
      {"mission 25, higher first value", 25, 500, 600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kKeptSpecialLogWord, kKept);
    WriteU32(kNewSpecialLogWord, kNew);
    const std::uint32_t entries = c.mission == 25 ? 32 : 128;
    Memory().Fill(kKept, 0xFF, 4 * 130);
    Memory().Fill(kNew, 0xFF, 4 * 130);
    const bool second = c.mission < 24;
    // Each log: an early value that is not the last, then the best, then
    // empties; for mission 25 the new log also has a winning entry past its
    // 32 entries.
    for (const std::uint32_t log : {kKept, kNew}) {
      const std::uint16_t best = log == kKept ? c.kept_best : c.new_best;
      WriteU16(log + 4 * 2 + (second ? 2 : 0), second ? 1000 : 1);
      WriteU16(log + 4 * 9 + (second ? 2 : 0), best);
      WriteU16(log + 4 * 9 + (second ? 0 : 2), 77);
    }
    if (entries == 32) WriteU32(kNew + 4 * 32, 0x00010001);
    WriteU8(kMission + mission_context::kMissionNumber, c.mission);
    const auto kept_before = ReadBytes(kKept, 4 * 130);
    UpdateSpecialMissionLog();
    if (c.replaced) {
      EXPECT_EQ(ReadBytes(kKept, 4 * entries), ReadBytes(kNew, 4 * entries));
      EXPECT_EQ(ReadU32(kKept + 4 * 32), 0xFFFFFFFFu);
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
  WriteU32(kUnitCountRecordWord, kCountRecord);
  WriteU8(kCountRecord, 2);
  const struct {
    float x, y, z;
    std::uint32_t flags;
  } units[] = {{800.0f, -16.0f, 2.0e12f, 0x8000001u}, {320000.0f, -2.0e12f, 7.9f, 2u}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t u = kUnits + 0x100 * i;
    WriteU32(kUnitTable + 4 * i, u);
    WriteF32(u + 0, units[i].x);
    WriteF32(u + 4, units[i].y);
    WriteF32(u + 8, units[i].z);
    WriteU32(u + 72, units[i].flags);
    WriteU16(u + 96, static_cast<std::uint16_t>(150 + i));
    WriteU8(u + 101, static_cast<std::uint8_t>(11 + i));
    WriteU8(u + 105, static_cast<std::uint8_t>(40 + 100 * i));
    WriteU8(u + 106, static_cast<std::uint8_t>(2 + i));
  }
  WriteU8(kSnapshotUnitsAddress + snapshot_unit::kEventCount, 9);
  for (std::uint32_t m = 0; m < 26; ++m) {
    WriteU8(kCampaignDataIndexTable + m, static_cast<std::uint8_t>(100 + m));
    WriteU8(kSpecialDataIndexTable + m, static_cast<std::uint8_t>(200 + m));
  }
  const struct {
    std::uint8_t players, number, mode_byte;
    std::uint8_t mode, index;
  } cases[] = {
      {1, 7, 0, kResultsCampaign, 107},        {1, 7, 2, kResultsFreeMission, 107},
      {2, 22, 0, kResultsTwoPlayer, 100},      {1, 22, 2, kResultsSpecialMission, 222},
      {1, 19, 0, kResultsCampaign, 100},       {2, 3, 2, kResultsTwoPlayer, 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.number));
    WriteU32(kArenaUsedWord, 0);
    WriteU8(kMission + mission_context::kPlayerCount, c.players);
    WriteU8(kMission + mission_context::kMissionNumber, c.number);
    WriteU8(kMission + mission_context::kMissionMode, c.mode_byte);
    SetupResultsWork();
    const std::uint32_t s = ReadU32(kResultsSnapshotWord);
    ASSERT_EQ(s, kResultsSnapshotAddress);
    EXPECT_EQ(ReadU8(s + results_snapshot::kMode), c.mode);
    EXPECT_EQ(ReadU8(s + results_snapshot::kDataIndex), c.index);
  }
  const std::uint32_t s = kResultsSnapshotAddress;
  EXPECT_EQ(ReadU32(s + results_snapshot::kMissionTime), 36000u);
  EXPECT_EQ(ReadU32(s + results_snapshot::kDebriefLog), kDebriefLogAddress);
  EXPECT_EQ(ReadU32(s + results_snapshot::kUnits), kSnapshotUnitsAddress);
  EXPECT_EQ(ReadU16(s + results_snapshot::kLastSecond), 0xFFFF);
  EXPECT_EQ(ReadU8(s + results_snapshot::kUnitCount), 2);
  EXPECT_EQ(ReadU8(s + results_snapshot::kEndFlags), 0);
  const std::uint32_t writer = ReadU32(kDebriefWriterWord);
  EXPECT_NE(writer, 0u);
  EXPECT_EQ(ReadU32(writer), kDebriefLogAddress);
  EXPECT_EQ(ReadU32(writer + 4), kDebriefLogAddress);

  const std::uint32_t e0 = SnapshotUnitAddress(kSnapshotUnitsAddress, 0);
  const std::uint32_t e1 = SnapshotUnitAddress(kSnapshotUnitsAddress, 1);
  const std::vector<std::uint8_t> head0 = {40, 2, 1, 11, 1, 0};
  const std::vector<std::uint8_t> head1 = {140, 3, 2, 12, 0, 0};
  EXPECT_EQ(ReadBytes(e0, 6), head0);
  EXPECT_EQ(ReadBytes(e1, 6), head1);
  EXPECT_EQ(ReadU16(e0 + snapshot_unit::kScore), 150);
  EXPECT_EQ(ReadU16(e0 + snapshot_unit::kStartX), 100);
  EXPECT_EQ(ReadU16(e0 + snapshot_unit::kStartY), 0xFFFE);  // -2
  EXPECT_EQ(ReadU16(e0 + snapshot_unit::kStartZ), 0xFFFF);  // 0x7FFFFFFF cut to 16 bits
  EXPECT_EQ(ReadU16(e1 + snapshot_unit::kStartX), 40000);   // wraps as a signed 16-bit value
  EXPECT_EQ(ReadU16(e1 + snapshot_unit::kStartY), 0x0000);  // 0x80000000 cut to 16 bits
  EXPECT_EQ(ReadU16(e1 + snapshot_unit::kStartZ), 0);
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
