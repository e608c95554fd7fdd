#include "saving/results_scene.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/arena.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "framework/text_window.h"
#include "log_lines.h"
#include "results_fixture.h"
#include "saving/mission_records.h"

using namespace tavo::game;

namespace {

// Tally block entries, results flags (+64) and replay unit flags (+339).
constexpr std::uint32_t kAircraftEntry = 0, kGroundEntry = 1, kNavalEntry = 2, kPlayersEntry = 3;
constexpr std::uint8_t kLeaving = 0x02, kCounting = 0x04, kMapShown = 0x10, kReplayShown = 0x20, kExitFade = 0x80;
constexpr std::uint8_t kCurve = 0x01, kPresent = 0x10, kFixed = 0x20;

using tavo::test::ResultsEvent;
using tavo::test::ResultsLogRecord;
using tavo::test::ResultsUnit;

// A campaign mission: player 1 (unit 0) destroys two aircraft of one type,
// a marked ground target, a ground unit of a naval-range type that counts as
// ground and a ship; a friendly ground unit it hits and a ship destroyed by
// somebody else are not tallied.
std::vector<ResultsUnit> Mission() {
  std::vector<ResultsUnit> u(9);
  u[0] = {.type = 5, .side = 0, .score = 0};
  u[1] = {.type = 6, .side = 0, .score = 0};
  u[2] = {.type = 100, .side = 1, .score = 50, .events = {{70, 1}}, .kind = 2, .marked = true};
  u[3] = {.type = 120, .side = 0, .score = 40, .events = {{40, 1}}};
  u[4] = {.type = 210, .side = 1, .score = 30, .events = {{50, 3}}};
  u[5] = {.type = 218, .side = 1, .score = 20, .events = {{90, 1}}};
  u[6] = {.type = 230, .side = 1, .score = 60, .events = {{100, 1}}};
  u[7] = {.type = 20, .side = 2, .score = 100, .events = {{110, 1}}, .name = 7};
  u[8] = {.type = 20, .side = 1, .score = 100, .events = {{30, 1}}, .name = 7};
  return u;
}

// Three seconds: player 1 flies from x 0 to 640 and 1280; unit 2 is a fixed
// target removed by the log.
std::vector<std::vector<ResultsLogRecord>> MissionLog() {
  std::vector<std::vector<ResultsLogRecord>> log;
  for (std::int16_t s = 0; s < 3; ++s) {
    log.push_back({ResultsLogRecord{.kind = 16, .unit = 0, .position = {static_cast<std::int16_t>(80 * s), 0, 0}},
                   ResultsLogRecord{.kind = 16, .unit = 1, .position = {0, 100, 0}},
                   ResultsLogRecord{.kind = 17, .unit = 2}});
  }
  return log;
}

class ResultsScene : public tavo::test::ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    tavo::test::MarkLog();
    WriteMission(Mission(), kResultsCampaign, 3, 5400, {50, 150, 300, 400});
    WriteLog(MissionLog());
  }
  static std::uint32_t State() { return ReadU32(0x41157C); }
  static std::uint8_t Flags() { return ReadU8(State() + 64); }
  // Replay unit state i (352 bytes each from the address at +24).
  static std::uint32_t Unit(std::uint32_t i) { return ReadU32(State() + 24) + 352 * i; }
  static std::uint32_t Entry(std::uint32_t side, std::uint32_t entry) {
    return ReadU32(ReadU32(State() + 16) + 8 * side) + 6 * entry;
  }
  static void Frame(std::uint32_t held, std::uint32_t pressed) {
    WriteU32(kContext + 688, held);
    WriteU32(kContext + 692, pressed);
    UpdateResultsReplay();
  }
  // Counts the events by replay, or all at once.
  static void Count(bool at_once) {
    if (at_once) {
      TallyAllEvents();
    } else {
      ReplayUntilCounted();
    }
  }
  // A fresh scene over `units` in `mode` (mission 2, an hour, grade times
  // 0-3000), its events counted one way or the other.
  static void CountUnits(const std::vector<ResultsUnit>& units, std::uint8_t mode, bool at_once) {
    WriteU32(kArenaUsedWord, 0);
    WriteMission(units, mode, 2, 3600, {0, 1000, 2000, 3000});
    StartScene();
    Count(at_once);
  }
  // The tallies of the mission above, whichever way they were counted.
  static void ExpectMissionTallies() {
    EXPECT_EQ(ReadU16(State() + 48), 330);
    EXPECT_EQ(ReadU8(Entry(0, kAircraftEntry) + 1), 2);
    EXPECT_EQ(ReadU16(Entry(0, kAircraftEntry) + 4), 200);
    EXPECT_EQ(ReadU8(Entry(0, kGroundEntry) + 1), 2);
    EXPECT_EQ(ReadU16(Entry(0, kGroundEntry) + 4), 70);
    EXPECT_EQ(ReadU8(Entry(0, kNavalEntry) + 1), 1);
    EXPECT_EQ(ReadU16(Entry(0, kNavalEntry) + 4), 60);
    EXPECT_EQ(ReadU16(ReadU32(State() + 16) + 4), 330);
    EXPECT_EQ(ReadU16(Entry(1, kAircraftEntry) + 4), 0);
    const std::uint32_t list = ReadU32(State() + 28);
    EXPECT_EQ(ReadU8(State() + 47), 1);
    EXPECT_EQ(ReadU8(list), 20);
    EXPECT_EQ(ReadU8(list + 1), 2);
    EXPECT_EQ(ReadU8(list + 2), 7);
    EXPECT_EQ(ReadU16(list + 4), 200);
    EXPECT_EQ(ReadU8(State() + 69), 1);
    EXPECT_EQ(ReadU8(State() + 66), 3);
    EXPECT_EQ(ReadU32(State() + 52), 28000u);
  }
};

// The replay counts each event once, in its tick, for the player credited
// with it; friendly units and units destroyed by others are not tallied. It
// stops counting when it first runs past the last logged second, and the
// stored result carries the tallies.
TEST_F(ResultsScene, ReplayTalliesGradesAndStoresTheResult) {
  StartScene();
  EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), 1);
  EXPECT_EQ(ReadU8(State() + 68), 2);
  EXPECT_EQ(ReplayUntilCounted(), 32);  // ticks 0-30 read seconds 0-3, tick 31 restarts
  EXPECT_EQ(effects_.Count(7), 7u);     // one replay event per destroyed unit
  ExpectMissionTallies();
  // Looping on does not count again.
  for (int i = 0; i < 80; ++i) RunReplayTick();
  ExpectMissionTallies();

  StoreMissionResult();
  EXPECT_EQ(ReadU16(kResult + 0), 3);  // pending, marked target destroyed
  EXPECT_EQ(ReadU16(kResult + 2), kResultsCampaign);
  EXPECT_EQ(ReadU8(kResult + 4), 3);
  EXPECT_EQ(ReadU8(kResult + 5), 3);
  EXPECT_EQ(ReadU16(kResult + 6), 330);
  EXPECT_EQ(ReadU32(kResult + 8), 28000u);
  EXPECT_EQ(ReadU32(kResult + 12), 5400u);
  EXPECT_EQ(ReadU32(kResult + 16), 2u);
  EXPECT_EQ(ReadU32(kResult + 20), 3u);
}

// Confirm during the replay completes every tally at once and keeps the
// replay looping without counting; a second confirm starts leaving.
TEST_F(ResultsScene, ConfirmCompletesTheTalliesThenLeaves) {
  StartScene();
  for (int i = 0; i < 3; ++i) Frame(0, 0);
  EXPECT_EQ(ReadU16(State() + 48), 0);
  Frame(0, 0x40);
  EXPECT_FALSE(Flags() & kCounting);
  ExpectMissionTallies();
  for (int i = 0; i < 60; ++i) Frame(0, 0);
  ExpectMissionTallies();
  EXPECT_TRUE(Flags() & kMapShown);
  Frame(0, 0x40);
  EXPECT_EQ(Flags() & (kLeaving | kMapShown | kReplayShown), kLeaving);
  EXPECT_FLOAT_EQ(ReadF32(State() + 60), 5.0f);
}

// Holding 0x200 runs five ticks a frame; every event still tallies once.
TEST_F(ResultsScene, FastForwardTalliesEachEventOnce) {
  StartScene();
  Frame(0x200, 0);
  EXPECT_EQ(ReadU32(State() + 36), 5u);
  EXPECT_EQ(ReadU32(State() + 40), 30u);
  int frames = 1;
  while ((Flags() & kCounting) && frames < 100) {
    Frame(0x200, 0);
    ++frames;
  }
  EXPECT_EQ(frames, 7);
  ExpectMissionTallies();
}

// The replay follows the log: a unit moves along the curve between two
// logged seconds, and an aircraft leaves one trail sample per tick.
TEST_F(ResultsScene, UnitsMoveBetweenLoggedSecondsAndLeaveTrails) {
  StartScene();
  for (int i = 0; i < 6; ++i) RunReplayTick();  // ticks 0-5: halfway to second 1
  const std::uint32_t u = Unit(0);
  EXPECT_FLOAT_EQ(ReadF32(u + 112), 320.0f);
  EXPECT_FLOAT_EQ(ReadF32(u + 112 + 12), 1.0f);
  EXPECT_EQ(ReadU8(u + 338), 0);
  EXPECT_EQ(ReadU8(u + 339) & (kCurve | kPresent), kCurve | kPresent);
  EXPECT_EQ(ReadU16(ReadU32(u + 0) + 16384), 6);
  EXPECT_EQ(ReadU16(ReadU32(u + 0) + 16386), 0);
  // World matrix: translated to the position.
  EXPECT_FLOAT_EQ(ReadF32(u + 16 + 48), 320.0f);
  // The fixed target is present but removed by the log, and not shown.
  const std::uint32_t fixed = Unit(2);
  EXPECT_EQ(ReadU8(fixed + 339) & (kPresent | kFixed), kPresent | kFixed);
  EXPECT_EQ(ReadU8(fixed + 338), 255);
  EXPECT_EQ(ReadU8(State() + 46), 2);
}

// Only eight aircraft types fit the list: a ninth type destroyed is neither
// listed nor counted, in the replay and when all events are tallied at once.
TEST_F(ResultsScene, ANinthAircraftTypeIsNeitherListedNorCounted) {
  std::vector<ResultsUnit> units(11);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  for (std::uint8_t i = 2; i < 11; ++i) {
    units[i] = {.type = static_cast<std::uint8_t>(10 + i), .side = 1, .score = 10,
                .events = {{static_cast<std::uint32_t>(6 * i), 1}}};
  }
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once);
    CountUnits(units, kResultsFreeMission, at_once);
    EXPECT_EQ(ReadU8(State() + 47), 8);
    EXPECT_EQ(ReadU16(State() + 48), 80);
    EXPECT_EQ(ReadU8(Entry(0, kAircraftEntry) + 1), 8);
    EXPECT_EQ(ReadU16(ReadU32(State() + 16) + 4), 80);
  }
}

// Two players: a destroyed player counts in the other player's players
// entry, in the replay and when everything is tallied at once.
TEST_F(ResultsScene, TwoPlayersCountEachOtherInThePlayersEntry) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5, .side = 0, .score = 300, .events = {{50, 2}}};
  units[1] = {.type = 6, .side = 0, .score = 300, .events = {{20, 1}}};
  units[2] = {.type = 100, .side = 1, .score = 40, .events = {{30, 2}}};
  WriteU8(kMissionContext + 45, 1);
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once);
    WriteU32(kArenaUsedWord, 0);
    WriteMission(units, kResultsTwoPlayer, 0, 3600, {0, 1000, 2000, 3000});
    StartScene();
    EXPECT_EQ(ReadU8(State() + 67), 1);
    Count(at_once);
    EXPECT_EQ(ReadU8(Entry(0, kPlayersEntry) + 1), 1);
    EXPECT_EQ(ReadU16(Entry(0, kPlayersEntry) + 4), 300);
    EXPECT_EQ(ReadU8(Entry(1, kPlayersEntry) + 1), 1);
    EXPECT_EQ(ReadU16(Entry(1, kPlayersEntry) + 4), 300);
    EXPECT_EQ(ReadU16(Entry(1, kGroundEntry) + 4), 40);
    EXPECT_EQ(ReadU16(Entry(0, kAircraftEntry) + 4), 0);
    EXPECT_EQ(ReadU16(ReadU32(State() + 16) + 8 + 4), 340);
    EXPECT_EQ(ReadU16(State() + 48), 640);
  }
}

// A marked target: the replay notes it only when a player destroyed it;
// tallying everything at once notes it whoever destroyed it, but not a
// friendly one a player destroyed.
TEST_F(ResultsScene, AMarkedTargetDestroyedBySomebodyElse) {
  struct Case {
    const char* name;
    std::uint8_t side, credit;
    std::uint8_t replay, at_once;  // +69 after each way of counting
  };
  for (const Case c : {Case{"enemy, by somebody else", 1, 3, 0, 1}, Case{"enemy, by player 1", 1, 1, 1, 1},
                       Case{"friendly, by player 1", 0, 1, 0, 0}, Case{"friendly, by somebody else", 0, 3, 0, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<ResultsUnit> units(3);
    units[0] = {.type = 5};
    units[1] = {.type = 6};
    units[2] = {.type = 100, .side = c.side, .score = 50, .events = {{30, c.credit}}, .marked = true};
    for (const bool at_once : {false, true}) {
      CountUnits(units, kResultsFreeMission, at_once);
      EXPECT_EQ(ReadU8(State() + 69), at_once ? c.at_once : c.replay) << at_once;
    }
  }
}

// Unit 1 destroyed by player 1 outside two-player mode: the replay counts it
// in the players' entry, tallying everything at once in the aircraft entry;
// the score and the aircraft list take it either way.
TEST_F(ResultsScene, APlayerUnitOutsideTwoPlayerMode) {
  std::vector<ResultsUnit> units(2);
  units[0] = {.type = 5};
  units[1] = {.type = 6, .side = 0, .score = 100, .events = {{30, 1}}, .name = 4};
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once);
    CountUnits(units, kResultsCampaign, at_once);
    EXPECT_EQ(ReadU8(Entry(0, kPlayersEntry) + 1), at_once ? 0 : 1);
    EXPECT_EQ(ReadU8(Entry(0, kAircraftEntry) + 1), at_once ? 1 : 0);
    EXPECT_EQ(ReadU16(State() + 48), 100);
    EXPECT_EQ(ReadU16(ReadU32(State() + 16) + 4), 100);
    EXPECT_EQ(ReadU8(State() + 47), 1);
    EXPECT_EQ(ReadU8(ReadU32(State() + 28)), 6);
  }
}

// Score grades only rise with the score; a timed special mission is graded
// by its time, which follows the replay clock while the replay counts.
TEST_F(ResultsScene, GradesByScoreAndByTime) {
  StartScene();
  struct Case {
    std::uint16_t score;
    std::uint8_t grade;
  };
  for (const Case c : {Case{40, 0}, Case{150, 2}, Case{400, 4}, Case{60, 4}}) {
    WriteU16(State() + 48, c.score);
    ComputeResultsGrade();
    EXPECT_EQ(ReadU8(State() + 66), c.grade) << c.score;
  }

  WriteU32(kArenaUsedWord, 0);
  WriteMission(Mission(), kResultsSpecialMission, 2, 200, {50, 150, 300, 400});
  WriteU8(0x4114E7 + 2, 1);
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(kSnapshot + 44 + 4 * i, 600 >> i);
  StartScene();
  struct Tick {
    std::int32_t tick;
    bool counting;
    std::uint8_t grade;
  };
  // Thresholds 600, 300, 150 frames against min(6 x tick, 200).
  // A time equal to a threshold reaches it (tick 25: 150 frames).
  for (const Tick t : {Tick{10, true, 4}, Tick{25, true, 4}, Tick{30, true, 3}, Tick{40, true, 3},
                       Tick{10, false, 3}}) {
    WriteU32(State() + 36, static_cast<std::uint32_t>(t.tick));
    WriteU8(State() + 64, t.counting ? kCounting : 0);
    ComputeResultsGrade();
    EXPECT_EQ(ReadU8(State() + 66), t.grade) << t.tick << " " << t.counting;
  }
}

// A results archive lists its entries' offsets; the scene block keeps the
// addresses of at most seven, so an archive of more does not write past
// the block.
TEST_F(ResultsScene, TheArchiveTableKeepsAtMostSevenEntries) {
  StartScene();
  const std::uint32_t block = ReadU32(0x411580);
  const std::uint32_t archive = 0x560000;
  struct Case {
    std::uint32_t count, kept;
  };
  for (const Case c : {Case{3, 3}, Case{9, 7}}) {
    SCOPED_TRACE(c.count);
    WriteU32(block + 464, archive);
    WriteU32(archive, c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) WriteU32(archive + 4 + 4 * i, 0x100 * (i + 1));
    for (std::uint32_t i = 0; i < 9; ++i) WriteU32(block + 468 + 4 * i, 0xA5A5A5A5u);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    SetupResultsData(&result, &args);
    for (std::uint32_t i = 0; i < 9; ++i) {
      const std::uint32_t expected = i < c.kept ? archive + 0x100 * (i + 1) : 0xA5A5A5A5u;
      EXPECT_EQ(ReadU32(block + 468 + 4 * i), expected) << i;
    }
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), 3);
  }
  // Reported once per run.
  static bool first_run = true;
  int reports = 0;
  for (const std::string& line : tavo::test::LogLinesSinceMark()) {
    if (line.find("results archive lists 9 entries") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, first_run ? 1 : 0);
  first_run = false;
}

// The exit stores the result in every mode; a campaign result stays pending
// for the post-mission page (the page argument by the mission reached),
// the other modes commit and go to their pages.
TEST_F(ResultsScene, TheExitStoresTheResultAndLeavesByMode) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t reached;
    std::uint16_t destination, argument;
  };
  for (const Case c : {Case{kResultsCampaign, 5, 32, 3}, Case{kResultsCampaign, 18, 32, 11},
                       Case{kResultsCampaign, 3, 11, 0}, Case{kResultsFreeMission, 1, 24, 0},
                       Case{kResultsTwoPlayer, 1, 27, 0}, Case{kResultsSpecialMission, 1, 25, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 100 + c.reached);
    WriteU32(kArenaUsedWord, 0);
    WriteU16(kResult + 0, 0);
    WriteU16(kContext + 20, 0);
    WriteU16(kMenuDestination, 0xFFFF);
    WriteU16(0x2A15B8, c.reached);
    WriteMission(Mission(), c.mode, 3, 5400, {50, 150, 300, 400});
    StartScene();
    TallyAllEvents();
    WriteU8(State() + 64, kExitFade);
    WriteF32(State() + 60, 0.75f);
    WriteU16(kContext + scene_field::kStep, 6);
    WriteU32(0x3B0190 + 24, 0x0024CA28);  // ResultsExit
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x00246E18, &args);  // SceneResults
    EXPECT_EQ(ReadU16(kMenuDestination), 0xFFFF);                      // 0.25 left
    tavo::guest::CallTranslatedIndirect(&result, 0x00246E18, &args);
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), 4);
    EXPECT_EQ(ReadU16(kContext + 20), c.argument);
    EXPECT_EQ(ReadU16(kResult + 2), c.mode);
    EXPECT_EQ(ReadU16(kResult + 6), 330);
    // Only the modes other than the campaign commit here.
    EXPECT_EQ(ReadU16(kResult + 0) & 1, c.mode == kResultsCampaign ? 1 : 0);
  }
}

// Campaign mission 18 has no results screen: the scene tallies, stores and
// leaves for the campaign at once.
TEST_F(ResultsScene, CampaignIndexEighteenLeavesAtOnce) {
  WriteMission(Mission(), kResultsCampaign, 18, 5400, {50, 150, 300, 400});
  WriteU16(0x2A15B8, 18);
  WriteU16(kMenuDestination, 0xFFFF);
  WriteU16(kContext + scene_field::kNextStep, 0);
  StartScene();
  EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), 0);
  EXPECT_EQ(ReadU16(kMenuDestination), 32);
  EXPECT_EQ(ReadU16(kContext + 20), 11);
  EXPECT_EQ(ReadU16(kResult + 0), 3);
  EXPECT_EQ(ReadU16(kResult + 6), 330);
  EXPECT_EQ(ReadU8(kResult + 4), 3);
}

// The campaign destination by the mission reached (GameOptions +0, not yet
// advanced): the ten missions followed by an interlude go to destination 32
// with their interlude number in MainContext +20, every other to 11.
TEST_F(ResultsScene, CampaignExitFollowsTheMissionReached) {
  struct Case {
    std::uint16_t reached, destination, argument;
  };
  for (const Case c : {Case{1, 32, 1}, Case{2, 32, 2}, Case{5, 32, 3}, Case{7, 32, 4}, Case{8, 32, 5},
                       Case{12, 32, 7}, Case{14, 32, 8}, Case{15, 32, 9}, Case{17, 32, 10}, Case{18, 32, 11},
                       Case{0, 11, 0}, Case{3, 11, 0}, Case{6, 11, 0}, Case{13, 11, 0}, Case{16, 11, 0},
                       Case{19, 11, 0}, Case{0x101, 11, 0}}) {
    SCOPED_TRACE(c.reached);
    WriteU16(kContext + 20, 0);
    WriteU16(kMenuDestination, 0xFFFF);
    WriteU16(0x2A15B8, c.reached);
    LeaveResultsToCampaign();
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
    EXPECT_EQ(ReadU16(kContext + 20), c.argument);
  }
}

}  // namespace
