#include "saving/results_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/arena.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "framework/text_window.h"
#include "log_lines.h"
#include "results_fixture.h"
#include "saving/mission_records.h"
#include "saving/results_drawing.h"

namespace results_scene_test {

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
  // Tick 31 restarts at tick 0, reads second 0 and moves on to tick 1 (frame
  // 6); the event indices start again.
  EXPECT_EQ(ReadU32(State() + 36), 1u);
  EXPECT_EQ(ReadU32(State() + 40), 6u);
  EXPECT_EQ(ReadU16(State() + 44), 0);
  EXPECT_EQ(ReadU32(Unit(2) + 340), 0u);
  // The log is read again from its start: second 0 (4 + 16 + 16 + 4 + 2
  // bytes) put player 1 back at x 0 heading for 640, its trail holds this
  // tick's sample only, and the destroyed target lost its removed, marker
  // and curve flags: it is only present and removed by the log.
  EXPECT_EQ(ReadU32(State() + 32), 0x43A300u + 42);
  EXPECT_EQ(ReadF32(Unit(0) + 80), 0.0f);
  EXPECT_EQ(ReadF32(Unit(0) + 96), 640.0f);
  EXPECT_EQ(ReadU16(ReadU32(Unit(0) + 0) + 16384), 1);
  EXPECT_EQ(ReadU16(ReadU32(Unit(0) + 0) + 16386), 0);
  EXPECT_EQ(ReadU8(Unit(2) + 339), kPresent | kFixed);
  EXPECT_EQ(effects_.Count(7), 7u);     // one replay event per destroyed unit
  ExpectMissionTallies();
  // Looping on does not count again.
  for (int i = 0; i < 80; ++i) RunReplayTick();
  ExpectMissionTallies();
  // Tallying everything at once starts from zero: the same tallies again.
  TallyAllEvents();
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

// Confirm is a new press of 0x40, or of 0x10 once the comment's line is
// complete: while counting it completes the tallies (bit 2 cleared), else,
// unless already leaving, it starts leaving (bit 1 set, bits 0, 4 and 5
// cleared, timer 5.0); each plays sound 13.
TEST_F(ResultsScene, ConfirmByEitherButtonByPhase) {
  WriteF32(0x410404, 0.0f);  // the intro and the leaving timer stand still
  WriteF32(0x410408, 0.0f);
  struct Case {
    const char* name;
    std::uint8_t flags, complete;
    std::uint32_t pressed;
    std::uint8_t flags_after;
    std::uint32_t sounds;
    float timer;
    std::uint16_t score;
  };
  for (const Case c : {Case{"0x40 while counting", 0x34, 0, 0x40, 0x30, 1, 1.0f, 330},
                       Case{"0x10 on a complete line while counting", 0x34, 1, 0x10, 0x30, 1, 1.0f, 330},
                       Case{"0x10 on a line still typing", 0x34, 0, 0x10, 0x34, 1, 1.0f, 0},
                       Case{"0x40 after counting", 0x30, 0, 0x40, 0x02, 1, 5.0f, 0},
                       Case{"0x10 on a complete line after counting", 0x30, 1, 0x10, 0x02, 1, 5.0f, 0},
                       Case{"0x40 in the intro", 0x01, 0, 0x40, 0x02, 1, 5.0f, 0},
                       Case{"0x40 while leaving", 0x02, 0, 0x40, 0x02, 0, 1.0f, 0},
                       Case{"0x10 on a complete line while leaving", 0x02, 1, 0x10, 0x02, 0, 1.0f, 0}}) {
    SCOPED_TRACE(c.name);
    WriteU32(kArenaUsedWord, 0);
    StartScene();
    WriteU8(State() + 64, c.flags);
    WriteF32(State() + 60, 1.0f);
    WriteU8(kWindow + 0, c.complete);
    WriteU8(kWindow + 12, 0x03);  // loaded and shown
    WriteU8(kWindow + 13, 0);
    for (const std::uint32_t field : {18u, 20u, 60u}) WriteU16(kWindow + field, 0);
    const std::uint32_t before = effects_.Count(13);
    const std::uint32_t queued = ReadU32(0x42CEB4);
    Frame(0, c.pressed);
    EXPECT_EQ(Flags(), c.flags_after);
    EXPECT_EQ(effects_.Count(13) - before, c.sounds);
    EXPECT_EQ(ReadF32(State() + 60), c.timer);
    EXPECT_EQ(ReadU16(State() + 48), c.score);
    // Leaving hides the comment, queues a stop of stream mask 16 (music
    // queue entries of 8 bytes from 0x42CEBC: channel, command 3) and fades
    // stream channel 0 (148 bytes from 0x353BF8) to 0, 0 in 1.0 in mode 1.
    const bool leaves = c.timer == 5.0f;
    EXPECT_EQ(ReadU8(kWindow + 12), leaves ? 0x01 : 0x03);
    EXPECT_EQ(ReadU32(0x42CEB4), queued + (leaves ? 1u : 0u));
    if (leaves) {
      const std::uint32_t entry = 0x42CEBC + 8 * ((ReadU32(0x42CEB0) + 31) % 32);
      EXPECT_EQ(ReadU8(entry), 16);
      EXPECT_EQ(ReadU8(entry + 1), 3);
      EXPECT_EQ(ReadU16(0x353BF8 + 100), 1);
      EXPECT_EQ(ReadF32(0x353BF8 + 104), 1.0f);
      EXPECT_EQ(ReadU32(0x353BF8 + 108), 0u);
      EXPECT_EQ(ReadU32(0x353BF8 + 112), 0u);
    } else {
      EXPECT_EQ(ReadU32(0x353BF8 + 108), 255u);
    }
  }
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
  // Only 0x200 fast-forwards: its neighbours held run one tick.
  const std::uint32_t tick = ReadU32(State() + 36);
  Frame(0x100 | 0x400 | 0x1, 0);
  EXPECT_EQ(ReadU32(State() + 36), tick + 1);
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

// Only aircraft (types below 96) leave trails: each tick one sample of the
// four trail-shape points (game data at 0x3B0150) through the unit's world
// matrix; here all four are the origin, so each lands on the unit.
TEST_F(ResultsScene, OnlyAircraftLeaveTrailSamplesOfFourPoints) {
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B0150 + 16 * k + 12, 1.0f);
  std::vector<std::vector<ResultsLogRecord>> log;
  for (std::int16_t s = 0; s < 2; ++s) {
    log.push_back({ResultsLogRecord{.unit = 0, .position = {static_cast<std::int16_t>(80 * s), 0, 0}},
                   ResultsLogRecord{.unit = 1, .position = {static_cast<std::int16_t>(80 * s), 10, 0}},
                   ResultsLogRecord{.unit = 2, .position = {static_cast<std::int16_t>(80 * s), 20, 0}}});
  }
  WriteLog(log);
  WriteMission({ResultsUnit{.type = 95}, ResultsUnit{.type = 96}, ResultsUnit{.type = 220}}, kResultsFreeMission, 2,
               3600, {0, 1000, 2000, 3000});
  StartScene();
  for (int i = 0; i < 6; ++i) RunReplayTick();
  struct Case {
    std::uint32_t unit;
    std::uint16_t head;
  };
  for (const Case c : {Case{0, 6}, Case{1, 0}, Case{2, 0}}) {
    SCOPED_TRACE(c.unit);
    EXPECT_NE(ReadU8(Unit(c.unit) + 338), 255);  // shown
    EXPECT_EQ(ReadU16(ReadU32(Unit(c.unit)) + 16384), c.head);
  }
  const std::uint32_t sample = ReadU32(Unit(0)) + 64 * 6;
  for (std::uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(ReadF32(sample + 16 * k), ReadF32(Unit(0) + 112));
    EXPECT_GT(ReadF32(sample + 16 * k), 0.0f);
  }
}

// A unit with all 16 events it has room for: each event is due in the tick
// whose six frames hold its frame, starts its own marker (progress 0 at the
// event position x 8, w 1) and tallies once; the marker grows by the float at
// 0x41040C (0.25) a tick, and when it reaches 1.0 the unit's event index
// moves on to the next event.
TEST_F(ResultsScene, EachEventOfAUnitRunsItsOwnMarkerInTurn) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1, .score = 50};
  for (std::int16_t k = 0; k < 16; ++k) {
    // Frame 24 k + 5 is due in tick 4 k + 1 (frames 24 k to 24 k + 5), as
    // the previous marker ends, and not in the next tick.
    units[2].events.push_back({static_cast<std::uint32_t>(24 * k + 5), 1,
                               {static_cast<std::int16_t>(k + 1), static_cast<std::int16_t>(2 * k), static_cast<std::int16_t>(-k)}});
  }
  std::vector<std::vector<ResultsLogRecord>> log(7);
  for (auto& second : log) second = {ResultsLogRecord{.unit = 0}, ResultsLogRecord{.unit = 1}};
  WriteLog(log);
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  const std::uint32_t u = Unit(2);
  const std::uint32_t markers = ReadU32(u + 4);
  for (std::int32_t tick = 0; tick <= 62; ++tick) {
    RunReplayTick();
    if (tick % 4 != 1) continue;
    const std::uint32_t k = static_cast<std::uint32_t>(tick / 4);
    SCOPED_TRACE(k);
    ASSERT_EQ(effects_.Count(7), k + 1);
    EXPECT_EQ(ReadU32(u + 340), k);
    EXPECT_EQ(ReadF32(markers + 32 * k), 0.0f);
    EXPECT_EQ(ReadF32(markers + 32 * k + 16), 8.0f * static_cast<float>(k + 1));
    EXPECT_EQ(ReadF32(markers + 32 * k + 20), 16.0f * static_cast<float>(k));
    EXPECT_EQ(ReadF32(markers + 32 * k + 24), -8.0f * static_cast<float>(k));
    EXPECT_EQ(ReadF32(markers + 32 * k + 28), 1.0f);
    EXPECT_EQ(ReadU16(State() + 48), 50 * (k + 1));
    EXPECT_EQ(ReadU8(Entry(0, kGroundEntry) + 1), k + 1);
    if (k > 0) {
      EXPECT_EQ(ReadF32(markers + 32 * (k - 1)), 1.0f);
    }
  }
  // Ticks 62-64: the last marker grows to 1.0 and stops (bit 2); the index
  // stops at the count. The unit stays removed (bit 1) from the first.
  EXPECT_EQ(ReadF32(markers + 32 * 15), 0.25f);
  EXPECT_EQ(ReadU8(u + 339) & 0x06, 0x06);
  RunReplayTick();
  RunReplayTick();
  RunReplayTick();
  EXPECT_EQ(ReadF32(markers + 32 * 15), 1.0f);
  EXPECT_EQ(ReadU32(u + 340), 16u);
  EXPECT_EQ(ReadU8(u + 339) & 0x06, 0x02);
  EXPECT_EQ(effects_.Count(7), 16u);
  EXPECT_EQ(ReadU16(State() + 48), 800);
}

// The markers run over the snapshot's units and no further: a would-be
// unit state just past the last one, its marker bit set and its marker
// half grown, is left as it was (unit 0, absent from the log, keeps its
// trail ring there untouched by the replay).
TEST_F(ResultsScene, MarkersRunOverTheSnapshotsUnitsOnly) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1, .score = 50, .events = {{30, 1}}};
  std::vector<std::vector<ResultsLogRecord>> log(3);
  for (auto& second : log) second = {ResultsLogRecord{.unit = 2}};
  WriteLog(log);
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  const std::uint32_t past = ReadU32(State() + 24) + 352 * 3;
  WriteU32(past + 0, 0x710000);  // its trail ring
  WriteU32(past + 4, 0x700000);  // its markers
  WriteU8(past + 339, 0x04);
  WriteU32(past + 340, 0);
  WriteF32(0x700000, 0.5f);
  WriteU16(0x710000 + 16384, 0xBEEF);
  for (int t = 0; t < 4; ++t) RunReplayTick();
  EXPECT_EQ(ReadF32(0x700000), 0.5f);
  EXPECT_EQ(ReadU8(past + 339), 0x04);
  EXPECT_EQ(ReadU16(0x710000 + 16384), 0xBEEF);
}

// A marker that finishes on a unit without events only stops (bit 2
// cleared): the unit is not marked removed (bit 1) and its event index
// stays, while a unit with events is removed and its index moves on.
TEST_F(ResultsScene, AFinishedMarkerRemovesOnlyAUnitWithEvents) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1, .score = 50, .events = {{3000, 1}}};
  std::vector<std::vector<ResultsLogRecord>> log(3);
  for (auto& second : log) second = {ResultsLogRecord{.unit = 2}};
  WriteLog(log);
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  for (const std::uint32_t i : {1u, 2u}) {
    WriteU8(Unit(i) + 339, 0x04);
    WriteU32(Unit(i) + 340, 0);
    WriteF32(ReadU32(Unit(i) + 4), 0.9f);
  }
  RunReplayTick();
  EXPECT_EQ(ReadF32(ReadU32(Unit(1) + 4)), 1.0f);
  EXPECT_EQ(ReadU8(Unit(1) + 339) & 0x06, 0x00);
  EXPECT_EQ(ReadU32(Unit(1) + 340), 0u);
  EXPECT_EQ(ReadU8(Unit(2) + 339) & 0x06, 0x02);
  EXPECT_EQ(ReadU32(Unit(2) + 340), 1u);
}

// Each second's log frame is read whole, an empty one too (its header and
// terminator only), and the next frame follows it. A record naming a unit
// the snapshot does not have is skipped: neither unit 0 nor the memory past
// the last unit state takes it. The count of units shown (+46) is that of
// the current second; a shown unit takes its type and side (+336, +337).
TEST_F(ResultsScene, LogFramesAreReadWholeAndNameOnlyTheSnapshotsUnits) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1};
  std::vector<std::vector<ResultsLogRecord>> log(3);
  log[0] = {ResultsLogRecord{.unit = 2, .position = {1, 1, 1}}, ResultsLogRecord{.unit = 3, .position = {9, 9, 9}}};
  // Second 2's unit 3 is also looked ahead at from second 1.
  log[2] = {ResultsLogRecord{.unit = 2, .position = {4, 5, 6}}, ResultsLogRecord{.unit = 3, .position = {7, 7, 7}}};
  WriteLog(log);
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  const std::uint32_t past = ReadU32(State() + 24) + 352 * 3;
  WriteU8(past + 338, 0x33);
  WriteU8(past + 339, 0x04);
  WriteU32(past + 80, 0x12345678);
  struct Tick {
    int tick;
    std::uint8_t shown_units, shown;  // +46, unit 2's +338
    float x, y, z;                    // unit 2's position
  };
  int tick = 0;
  for (const Tick c : {Tick{0, 1, 2, 8.0f, 8.0f, 8.0f}, Tick{10, 0, 255, 8.0f, 8.0f, 8.0f},
                       Tick{20, 1, 2, 32.0f, 40.0f, 48.0f}}) {
    SCOPED_TRACE(c.tick);
    while (tick <= c.tick) {
      RunReplayTick();
      ++tick;
    }
    EXPECT_EQ(ReadU8(State() + 46), c.shown_units);
    EXPECT_EQ(ReadU8(Unit(2) + 338), c.shown);
    EXPECT_EQ(ReadU8(Unit(2) + 336), 100);  // its type
    EXPECT_EQ(ReadU8(Unit(2) + 337), 1);    // its side
    EXPECT_EQ(ReadF32(Unit(2) + 80), c.x);
    EXPECT_EQ(ReadF32(Unit(2) + 84), c.y);
    EXPECT_EQ(ReadF32(Unit(2) + 88), c.z);
    EXPECT_EQ(ReadU8(Unit(0) + 338), 255);
    EXPECT_EQ(ReadF32(Unit(0) + 80), 0.0f);
    EXPECT_EQ(ReadU8(past + 338), 0x33);
    EXPECT_EQ(ReadU8(past + 339), 0x04);
    EXPECT_EQ(ReadU32(past + 80), 0x12345678u);
  }
}

// An aircraft's trail gains a sample a tick in a ring of 256 that holds at
// most 255: the head wraps from 255 to 0 and pushes the tail on. A unit
// missing from a second's log frame loses its trail (head and tail 0) and is
// not shown.
TEST_F(ResultsScene, TrailsWrapAndAUnitMissingFromASecondLosesItsTrail) {
  std::vector<std::vector<ResultsLogRecord>> log(28);
  log[0] = {ResultsLogRecord{.unit = 0}, ResultsLogRecord{.unit = 1}};
  for (std::size_t s = 1; s < 27; ++s) log[s] = {ResultsLogRecord{.unit = 0}};
  WriteLog(log);  // second 27 holds no unit
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  const std::uint32_t trail0 = ReadU32(Unit(0)), trail1 = ReadU32(Unit(1));
  const auto run_to = [](std::int32_t tick) {
    while (static_cast<std::int32_t>(ReadU32(State() + 36)) <= tick) RunReplayTick();
  };
  run_to(9);
  EXPECT_EQ(ReadU16(trail1 + 16384), 10);
  EXPECT_EQ(ReadU16(trail1 + 16386), 0);
  run_to(10);  // reads second 1
  EXPECT_EQ(ReadU16(trail1 + 16384), 0);
  EXPECT_EQ(ReadU16(trail1 + 16386), 0);
  EXPECT_EQ(ReadU8(Unit(1) + 338), 255);
  EXPECT_EQ(ReadU16(trail0 + 16384), 11);
  EXPECT_EQ(ReadU16(trail0 + 16386), 0);
  struct Case {
    std::int32_t tick;
    std::uint16_t head, tail;
  };
  for (const Case c : {Case{254, 255, 0}, Case{255, 0, 1}, Case{256, 1, 2}, Case{269, 14, 15}, Case{270, 0, 0}}) {
    SCOPED_TRACE(c.tick);
    run_to(c.tick);
    EXPECT_EQ(ReadU16(trail0 + 16384), c.head);
    EXPECT_EQ(ReadU16(trail0 + 16386), c.tail);
  }
}

// The aircraft list keeps one 6-byte entry per destroyed type, in the order
// the types were first destroyed: {type, count, name index, -, u16 score};
// a type destroyed again adds to its own entry, wherever it stands.
TEST_F(ResultsScene, TheAircraftListKeepsOneEntryPerType) {
  std::vector<ResultsUnit> units(7);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 20, .side = 1, .score = 10, .events = {{30, 1}}, .name = 3};
  units[3] = {.type = 30, .side = 1, .score = 20, .events = {{60, 1}}, .name = 4};
  units[4] = {.type = 30, .side = 1, .score = 20, .events = {{90, 1}}, .name = 4};
  units[5] = {.type = 20, .side = 1, .score = 10, .events = {{120, 1}}, .name = 3};
  units[6] = {.type = 40, .side = 1, .score = 5, .events = {{150, 1}}, .name = 5};
  struct Listed {
    std::uint8_t type, count, name;
    std::uint16_t score;
  };
  const Listed expected[] = {{20, 2, 3, 20}, {30, 2, 4, 40}, {40, 1, 5, 5}};
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once);
    CountUnits(units, kResultsFreeMission, at_once);
    ASSERT_EQ(ReadU8(State() + 47), 3);
    const std::uint32_t list = ReadU32(State() + 28);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadU8(list + 6 * i), expected[i].type) << i;
      EXPECT_EQ(ReadU8(list + 6 * i + 1), expected[i].count) << i;
      EXPECT_EQ(ReadU8(list + 6 * i + 2), expected[i].name) << i;
      EXPECT_EQ(ReadU16(list + 6 * i + 4), expected[i].score) << i;
    }
    EXPECT_EQ(ReadU8(Entry(0, kAircraftEntry) + 1), 5);
    EXPECT_EQ(ReadU16(Entry(0, kAircraftEntry) + 4), 65);
    EXPECT_EQ(ReadU16(State() + 48), 65);
  }
}

// A unit record gives the position (x 8), the angles (byte x the scale
// float / 255, less the scale once above the wrap float) and the direction
// (signed bytes / 127); the look-ahead reads the next second's record with
// its own two angle floats and sets the curve's control points: position +
// direction x (distance x the float at 0x410420) and next position + next
// direction x (distance x the float at 0x410424).
TEST_F(ResultsScene, LogRecordsGivePositionsAnglesDirectionsAndCurves) {
  WriteF32(0x410410, 1000.0f);
  WriteF32(0x410414, 1.0f);
  WriteF32(0x410418, 255.0f);
  WriteF32(0x41041C, 100.0f);
  std::vector<std::vector<ResultsLogRecord>> log(2);
  log[0] = {ResultsLogRecord{.unit = 0, .position = {10, -20, 30}, .direction = {127, 0, -64}, .angles = {0, 1, 255}}};
  log[1] = {ResultsLogRecord{.unit = 0, .position = {40, 20, 30}, .direction = {0, -127, 0}, .angles = {100, 101, 0}}};
  WriteLog(log);
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  RunReplayTick();
  const std::uint32_t u = Unit(0);
  const auto expect_vector = [](std::uint32_t at, float x, float y, float z, float w) {
    EXPECT_EQ(ReadF32(at), x) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 4), y) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 8), z) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 12), w) << std::hex << at;
  };
  expect_vector(u + 80, 80.0f, -160.0f, 240.0f, 1.0f);
  expect_vector(u + 96, 320.0f, 160.0f, 240.0f, 1.0f);
  // Byte 1: 1000 / 255 = 0x407AFAFB is above 1.0; the FPU subtract of 1000
  // drops its 7 low bits first (exponents 8 apart), 3.92153930664 - 1000
  // rounds to 0xC4790506 (nearest of the exact difference would be
  // 0xC4790505). Byte 255: 1000 - 1000 = 0.
  expect_vector(u + 160, 0.0f, std::bit_cast<float>(0xC4790506u), 0.0f, 0.0f);
  // Next angles: byte 100 gives 100, not above the wrap 100; byte 101 gives
  // 101 - 255.
  expect_vector(u + 176, 100.0f, -154.0f, 0.0f, 0.0f);
  expect_vector(u + 208, 1.0f, 0.0f, -64.0f / 127.0f, 0.0f);
  expect_vector(u + 224, 0.0f, -1.0f, 0.0f, 0.0f);
  // Distance 400 (240, 320, 0 apart): control points 100 along the
  // direction and -100 along the next direction.
  expect_vector(u + 128, 180.0f, -160.0f, 240.0f - 6400.0f / 127.0f, 1.0f);
  expect_vector(u + 144, 320.0f, 260.0f, 240.0f, 1.0f);
  EXPECT_EQ(ReadU8(u + 339) & 0x21, 0x01);
}

// The replay reads the followed player's buttons: MainContext +688 held and
// +692 newly pressed, or +704 and +708 while player 2 (+67 = 1) is followed;
// a followed value above 1 counts as 2, which reads player 1's words.
TEST_F(ResultsScene, TheFollowedPlayersButtonsDriveTheReplay) {
  struct Case {
    std::uint8_t followed, stored;
    std::uint32_t held, pressed;  // the words written
    bool confirmed;
  };
  for (const Case c : {Case{0, 0, 688, 692, true}, Case{0, 0, 704, 708, false}, Case{1, 1, 704, 708, true},
                       Case{1, 1, 688, 692, false}, Case{5, 2, 688, 692, true}}) {
    SCOPED_TRACE(testing::Message() << int{c.followed} << " " << c.pressed);
    WriteU32(kArenaUsedWord, 0);
    WriteU8(kMissionContext + 45, c.followed);
    WriteMission(Mission(), kResultsCampaign, 3, 5400, {50, 150, 300, 400});
    StartScene();
    EXPECT_EQ(ReadU8(State() + 67), c.stored);
    for (const std::uint32_t word : {688u, 692u, 704u, 708u}) WriteU32(kContext + word, 0);
    // Held 0x2000 hides the panel (bit 6); a new press of 0x40 confirms.
    WriteU32(kContext + c.held, 0x2000);
    WriteU32(kContext + c.pressed, 0x40);
    UpdateResultsReplay();
    EXPECT_EQ((Flags() & 0x04) == 0, c.confirmed);
    EXPECT_EQ((Flags() & 0x40) != 0, c.confirmed);
    EXPECT_EQ(ReadU16(State() + 48), c.confirmed ? 330 : 0);
  }
}

// Held 0x2000 sets flag bit 6, releasing it clears it; a new press of
// 0x2000 plays sound 13.
TEST_F(ResultsScene, TheHideButtonHidesThePanelWhileHeld) {
  StartScene();
  Frame(0x2000, 0);
  EXPECT_EQ(Flags() & 0x40, 0x40);
  EXPECT_EQ(effects_.Count(13), 0u);
  Frame(0x2000, 0x2000);
  EXPECT_EQ(Flags() & 0x40, 0x40);
  EXPECT_EQ(effects_.Count(13), 1u);
  Frame(0, 0);
  EXPECT_EQ(Flags() & 0x40, 0);
  // Every other button, held or pressed (but 0x10 and 0x40, which confirm).
  Frame(0xFFFFDFFF, 0xFFFFDFAF);
  EXPECT_EQ(Flags() & 0x40, 0);
  EXPECT_EQ(effects_.Count(13), 1u);
}

// A new press of 0x10 speeds the text window up: below the current line's
// length + 4 (line record +6), on a line that is not the last, the typing
// position (+60) jumps to length + 4; otherwise it moves on by the window's
// step (+18). It plays sound 13 when the line is not complete (+0 bit 0)
// and neither the intro (bit 0) nor the leaving (bit 1) runs.
TEST_F(ResultsScene, TheTextButtonSpeedsTheCommentUp) {
  StartScene();
  WriteF32(0x410404, 0.0f);  // an intro, once set, stays
  const std::uint32_t layout = kWindow + 0x100;
  struct Case {
    const char* name;
    std::uint8_t line, lines;
    std::int16_t position;
    std::uint8_t flags;  // results flags (+64)
    std::int16_t moved;
    std::uint32_t sounds;
    std::uint32_t pressed = 0x10;
  };
  // Line i is 100 (i + 1) long.
  for (const Case c : {Case{"jump", 0, 2, 3, 0x02, 104, 0}, Case{"jump from just below", 0, 2, 103, 0x02, 104, 0},
                       Case{"at length + 4", 0, 2, 104, 0x02, 111, 0}, Case{"last line", 1, 2, 3, 0x02, 10, 0},
                       Case{"second of three lines", 1, 3, 3, 0x02, 204, 0},
                       Case{"third of four lines", 2, 4, 203, 0x02, 304, 0}, Case{"only line", 0, 1, 3, 0x02, 10, 0},
                       Case{"counting", 1, 2, 3, 0x34, 10, 1}, Case{"intro", 1, 2, 3, 0x05, 10, 0},
                       Case{"another button", 0, 2, 3, 0x34, 3, 0, 0x01}}) {
    SCOPED_TRACE(c.name);
    WriteU16(layout + 4, c.lines);
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteU32(layout + 0x20 + 8 * i, layout + 0x40);
      WriteU16(layout + 0x24 + 8 * i, 0);
      WriteU16(layout + 0x26 + 8 * i, static_cast<std::uint16_t>(100 * (i + 1)));
    }
    WriteU8(kWindow + 0, 0);
    WriteU8(kWindow + 13, c.line);
    WriteU16(kWindow + 60, static_cast<std::uint16_t>(c.position));
    WriteU16(kWindow + 18, 7);
    WriteU16(kWindow + 20, 0);
    WriteU8(kWindow + 58, 0);
    WriteU8(State() + 64, c.flags);
    WriteF32(State() + 60, 1.0f);
    const std::uint32_t before = effects_.Count(13);
    Frame(0, c.pressed);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kWindow + 60)), c.moved);
    EXPECT_EQ(effects_.Count(13) - before, c.sounds);
  }
}

// The record message (+68) of a special mission: a timed one (the byte at
// 0x4114E7 + index not 0) gives 1 when the mission time is below the third
// kept time of its record (GameRecords +2464 + 20 x index, times at +8),
// another gives 0 when the third kept score (+2) is below player 1's sum;
// else, and in the other modes, 2. The sum counts the events credited to
// player 1 of players and of units not on side 0 (330 in this mission).
TEST_F(ResultsScene, TheRecordMessageComparesWithTheThirdKeptEntry) {
  struct Case {
    const char* name;
    std::uint8_t mode, timed;
    std::uint32_t third_time;
    std::uint16_t third_score;
    std::uint8_t message;
  };
  for (const Case c : {Case{"timed, faster", 3, 1, 5401, 0, 1}, Case{"timed, as fast", 3, 1, 5400, 0, 2},
                       Case{"timed by any non-zero byte", 3, 2, 5401, 0, 1},
                       Case{"scored, better", 3, 0, 0, 329, 0}, Case{"scored, as good", 3, 0, 0, 330, 2},
                       Case{"campaign", 0, 1, 5401, 0, 2}}) {
    SCOPED_TRACE(c.name);
    WriteU32(kArenaUsedWord, 0);
    const std::uint32_t record = 0x2A0318 + 2464 + 20 * 4;
    WriteU8(0x4114E7 + 4, c.timed);
    WriteU32(record + 8 + 8, c.third_time);
    WriteU32(record + 8 + 4, 0);
    WriteU16(record + 2 + 4, c.third_score);
    WriteU16(record + 2 + 2, 0);
    WriteMission(Mission(), c.mode, 4, 5400, {50, 150, 300, 400});
    StartScene();
    EXPECT_EQ(ReadU8(State() + 68), c.message);
  }
}

// Running past the log's end rewinds the event index of every unit, player 1
// included, and writes nothing past the last unit's state (the first trail
// ring follows it, holding samples whose points lie off the unit).
TEST_F(ResultsScene, TheRestartRewindsEveryUnitAndNothingBeyond) {
  WriteDrawingData();
  std::vector<ResultsUnit> units = Mission();
  units[0].events = {{60, 3}};  // player 1 shot down by somebody else
  WriteMission(units, kResultsCampaign, 3, 5400, {50, 150, 300, 400});
  StartScene();
  for (int i = 0; i < 31; ++i) Frame(0, 0);  // ticks 0-30; tick 31 restarts
  ASSERT_TRUE(Flags() & kCounting);
  EXPECT_EQ(ReadU32(Unit(0) + 340), 1u);
  const std::uint32_t beyond = Unit(9);
  std::vector<std::uint8_t> before;
  for (std::uint32_t b = 0; b < 352; ++b) before.push_back(ReadU8(beyond + b));
  Frame(0, 0);
  EXPECT_FALSE(Flags() & kCounting);
  EXPECT_EQ(ReadU32(Unit(0) + 340), 0u);
  for (std::uint32_t b = 320; b < 352; ++b) EXPECT_EQ(ReadU8(beyond + b), before[b]) << b;
}

// Player 1's sum counts its events on both players' units whatever their
// side and on units not on side 0; events past a unit's count and units past
// the snapshot's count are left out (sum 1 + 2 + 2 x 4 + 32 = 43, seen
// through the special mission's third kept score).
TEST_F(ResultsScene, TheSummarySumsTheListedEventsOfTheListedUnits) {
  std::vector<ResultsUnit> units(6);
  units[0] = {.type = 5, .side = 0, .score = 1, .events = {{10, 1}}};
  units[1] = {.type = 6, .side = 0, .score = 2, .events = {{10, 1}}};
  units[2] = {.type = 100, .side = 1, .score = 4, .events = {{10, 1}, {20, 2}, {30, 1}, {40, 1}}};
  units[3] = {.type = 110, .side = 0, .score = 16, .events = {{10, 1}}};
  units[4] = {.type = 120, .side = 2, .score = 32, .events = {{10, 1}}};
  units[5] = {.type = 130, .side = 1, .score = 64, .events = {{10, 1}}};
  const std::uint32_t record = 0x2A0318 + 2464 + 20 * 4;
  WriteU8(0x4114E7 + 4, 0);
  for (const std::uint16_t third : {42, 43}) {
    SCOPED_TRACE(third);
    WriteU32(kArenaUsedWord, 0);
    WriteU16(record + 2 + 4, third);
    WriteMission(units, kResultsSpecialMission, 4, 5400, {50, 150, 300, 400});
    WriteU8(kSnapshot + 14, 5);           // unit 5 is not listed
    WriteU8(0x42D300 + 208 * 2 + 5, 3);   // nor is unit 2's fourth event
    StartScene();
    EXPECT_EQ(ReadU8(State() + 68), third < 43 ? 0 : 2);
  }
}

// The scene's start: the campaign points before the mission (GameRecords
// +2584) at +56, the timer from the float at 0x410438, and the decoration
// table of the four modes: {0x3AF9E0, 0x3AFA20, 4, 29}, mode 2
// {0x3AFCD8, 0x3AFD28, 5, 28}; tallying leaves it as it is.
TEST_F(ResultsScene, TheSceneStartsWithItsDecorationsAndPoints) {
  WriteU32(0x2A0318 + 2584, 123456);
  WriteF32(0x410438, 2.5f);
  StartScene();
  EXPECT_EQ(ReadU32(State() + 56), 123456u);
  EXPECT_EQ(ReadF32(State() + 60), 2.5f);
  EXPECT_EQ(Flags(), 0x05);
  TallyAllEvents();
  const std::uint32_t table = ReadU32(State() + 20);
  for (std::uint32_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const bool two = m == 2;
    EXPECT_EQ(ReadU32(table + 12 * m), two ? 0x3AFCD8u : 0x3AF9E0u);
    EXPECT_EQ(ReadU32(table + 12 * m + 4), two ? 0x3AFD28u : 0x3AFA20u);
    EXPECT_EQ(ReadU8(table + 12 * m + 8), two ? 5 : 4);
    EXPECT_EQ(ReadU8(table + 12 * m + 9), two ? 28 : 29);
  }
}

// The arena keeps whatever an earlier scene left there: the start resets
// every counter of the state, each unit's flags, event and trail ends and
// every tally.
TEST_F(ResultsScene, TheSceneStartsFromCleanStateOverALeftoverArena) {
  WriteU32(kArenaUsedWord, 0);
  Memory().Fill(0x800000, 0xA5, 0x900000);
  StartScene();
  const std::uint32_t s = State();
  ASSERT_LT(ReadU32(Unit(8)) + 16400, 0x800000u + 0x900000u);  // all of it over the stale bytes
  EXPECT_EQ(ReadU32(s + 36), 0u);  // tick
  EXPECT_EQ(ReadU32(s + 40), 0u);  // frame
  EXPECT_EQ(ReadU16(s + 44), 0u);  // second
  EXPECT_EQ(ReadU8(s + 46), 0u);   // units shown
  EXPECT_EQ(ReadU8(s + 47), 0u);   // aircraft listed
  EXPECT_EQ(ReadU16(s + 48), 0u);  // score
  EXPECT_EQ(ReadU8(s + 64), 0x05);
  EXPECT_EQ(ReadU8(s + 66), 0u);  // grade
  EXPECT_EQ(ReadU8(s + 69), 0u);  // marked targets destroyed
  for (std::uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadU32(Unit(i) + 340), 0u);
    EXPECT_EQ(ReadU8(Unit(i) + 339), 0u);
    const std::uint32_t trail = ReadU32(Unit(i));
    EXPECT_EQ(ReadU16(trail + 16384), 0u);
    EXPECT_EQ(ReadU16(trail + 16386), 0u);
  }
  for (std::uint32_t side = 0; side < 3; ++side) {
    SCOPED_TRACE(side);
    EXPECT_EQ(ReadU16(ReadU32(s + 16) + 8 * side + 4), 0u);
    for (std::uint32_t e = 0; e < 4; ++e) {
      EXPECT_EQ(ReadU8(Entry(side, e) + 1), 0u);
      EXPECT_EQ(ReadU16(Entry(side, e) + 4), 0u);
    }
  }
  // The decoration table holds the four modes' entries and nothing past them.
  const std::uint32_t decorations = ReadU32(s + 20);
  ASSERT_LT(decorations + 64, 0x800000u + 0x900000u);
  EXPECT_EQ(ReadU8(decorations + 12 * 3 + 9), 29u);
  EXPECT_EQ(ReadBytes(decorations + 48, 16), std::vector<std::uint8_t>(16, 0xA5));
}

// The intro adds the float at 0x410404 to the timer each tick and ends once
// the timer is above 5.0 (not at it): the map and replay show, and a comment
// line starts, line +67 in mode 2 and line +68 in mode 3, none in modes 0
// and 1. While the intro runs nothing of the replay runs, and no further
// tick in the frame either, fast-forward or not.
TEST_F(ResultsScene, TheIntroEndsAboveFiveAndStartsTheModesLine) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t line;  // window +13 afterwards; 9 = untouched
  };
  WriteF32(0x410404, 2.5f);
  WriteU8(kMissionContext + 45, 1);
  WriteU16(0x2A0318 + 2464 + 20 * 3 + 6, 1000);  // special record 3: no new entry, +68 = 2
  for (const Case c : {Case{0, 9}, Case{1, 9}, Case{2, 1}, Case{3, 2}}) {
    SCOPED_TRACE(int{c.mode});
    WriteU32(kArenaUsedWord, 0);
    WriteMission(Mission(), c.mode, 3, 5400, {50, 150, 300, 400});
    StartScene();
    WriteU16(kWindow + 0x100 + 4, 3);  // three lines
    WriteU8(kWindow + 12, 1);
    WriteU8(kWindow + 13, 9);
    // Fast-forward held (on both players' words): still one tick a frame.
    for (int frame = 0; frame < 2; ++frame) {  // 2.5, 5.0
      for (const std::uint32_t word : {688u, 704u}) WriteU32(kContext + word, 0x200);
      for (const std::uint32_t word : {692u, 708u}) WriteU32(kContext + word, 0);
      UpdateResultsReplay();
    }
    EXPECT_EQ(ReadF32(State() + 60), 5.0f);
    EXPECT_EQ(Flags() & 0x31, 0x01);
    EXPECT_EQ(ReadU32(State() + 36), 0u);
    EXPECT_EQ(ReadU8(kWindow + 13), 9);
    RunReplayTick();  // 7.5
    EXPECT_EQ(Flags() & 0x31, 0x30);
    EXPECT_EQ(ReadU32(State() + 36), 1u);
    EXPECT_EQ(ReadU8(kWindow + 13), c.line);
  }
}

// While leaving, each tick takes the float at 0x410408 off the timer; sound
// 14 plays in the tick where int(timer x 100), truncated, is exactly 300.
TEST_F(ResultsScene, TheLeavingSoundPlaysAtThreeHundred) {
  StartScene();
  WriteF32(0x410408, 0.0f);
  struct Case {
    float timer;
    std::uint32_t sounds;
  };
  for (const Case c : {Case{3.0f, 1}, Case{3.009f, 1}, Case{2.999f, 0}, Case{3.01f, 0}}) {
    SCOPED_TRACE(c.timer);
    WriteU8(State() + 64, 0x02);
    WriteF32(State() + 60, c.timer);
    const std::uint32_t before = effects_.Count(14);
    EXPECT_FALSE(RunReplayTick());
    EXPECT_EQ(effects_.Count(14) - before, c.sounds);
  }
  WriteF32(0x410408, 0.5f);
  WriteF32(State() + 60, 3.5f);
  RunReplayTick();
  EXPECT_EQ(ReadF32(State() + 60), 3.0f);
}

// An event removes its unit (bit 1) at once when the unit is a player or its
// unit byte +1 is 2 or 3; other units only when their marker ends.
TEST_F(ResultsScene, AnEventRemovesPlayersAndFixedKindsAtOnce) {
  struct Case {
    std::uint32_t unit;
    std::uint8_t kind;
    bool removed;
  };
  for (const Case c : {Case{2, 0, false}, Case{2, 1, false}, Case{2, 2, true}, Case{2, 3, true}, Case{2, 4, false},
                       Case{1, 0, true}, Case{0, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << int{c.kind});
    std::vector<ResultsUnit> units(3);
    units[0] = {.type = 5};
    units[1] = {.type = 6};
    units[2] = {.type = 100, .side = 1};
    units[c.unit].kind = c.kind;
    units[c.unit].events = {{30, 3}};
    WriteU32(kArenaUsedWord, 0);
    WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
    WriteU32(kUnits + 208 * c.unit + 16 + 12, 60);
    WriteU8(kUnits + 208 * c.unit + 16 + 12 + 10, 3);
    StartScene();
    for (int t = 0; t <= 5; ++t) RunReplayTick();
    EXPECT_EQ(ReadU8(Unit(c.unit) + 339) & 0x06, 0);
    RunReplayTick();  // tick 6 holds frames 30-35
    EXPECT_EQ(effects_.Count(7), 1u);
    EXPECT_EQ(ReadU8(Unit(c.unit) + 339) & 0x06, c.removed ? 0x06 : 0x04);
    // Four ticks later the marker has ended, for every unit alike. With its
    // one event done, the unit stays on that event: the slot after it
    // (frame 60, due in tick 11) is not one of its events.
    for (int t = 0; t < 4; ++t) RunReplayTick();
    EXPECT_EQ(ReadF32(ReadU32(Unit(c.unit) + 4)), 1.0f);
    EXPECT_EQ(ReadU8(Unit(c.unit) + 339) & 0x06, 0x02);
    EXPECT_EQ(ReadU32(Unit(c.unit) + 340), 1u);
    for (int t = 0; t < 2; ++t) RunReplayTick();
    EXPECT_EQ(effects_.Count(7), 1u);
    effects_.Prepare();
  }
}

// A unit record with its hit bit brings a destroyed unit back: the trail is
// emptied when the unit was removed or its marker animating, an animating
// marker's event index moves on, and bits 1 and 2 are cleared, so the unit
// shows again. Without the hit bit a unit keeps its state.
TEST_F(ResultsScene, AHitRecordBringsADestroyedUnitBack) {
  struct Case {
    const char* name;
    std::uint32_t frame;  // of unit 2's one event
    bool hit;
    std::uint8_t flags;   // bits 1 and 2 after tick 10
    std::uint32_t index;
    std::uint8_t shown;
    std::uint16_t head;
  };
  // A second event, much later, leaves room for the index to move on.
  for (const Case c : {Case{"removed, hit", 3, true, 0x00, 1, 2, 1},
                       Case{"animating, hit", 45, true, 0x00, 1, 2, 1},
                       Case{"animating, no hit", 45, false, 0x04, 0, 2, 11},
                       Case{"removed, no hit", 3, false, 0x02, 1, 255, 5}}) {  // emptied at tick 5
    SCOPED_TRACE(c.name);
    std::vector<ResultsUnit> units(3);
    units[0] = {.type = 5};
    units[1] = {.type = 6};
    units[2] = {.type = 20, .side = 1, .events = {{c.frame, 3}, {600, 3}}};
    std::vector<std::vector<ResultsLogRecord>> log(3);
    log[0] = {ResultsLogRecord{.unit = 2}};
    log[1] = {ResultsLogRecord{.unit = 2, .hit = c.hit}};
    log[2] = {ResultsLogRecord{.unit = 2}};
    WriteLog(log);
    WriteU32(kArenaUsedWord, 0);
    WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
    StartScene();
    for (int t = 0; t <= 10; ++t) RunReplayTick();
    const std::uint32_t u = Unit(2);
    EXPECT_EQ(ReadU8(u + 339) & 0x06, c.flags);
    EXPECT_EQ(ReadU32(u + 340), c.index);
    EXPECT_EQ(ReadU8(u + 338), c.shown);
    EXPECT_EQ(ReadU16(ReadU32(u) + 16384), c.head);
  }
}

// A unit read from the log takes its values as the next second's as well:
// brought back by a hit in the last second (no look-ahead follows), its
// next position, angles, direction, up and forward are this second's,
// although the look-ahead made while it was still shown (second 0 into
// second 1) held others; through the second it keeps that attitude. Unit
// 1, shown beside it, keeps values of its own in the states around it.
TEST_F(ResultsScene, AUnitReadInTheLastSecondTakesItsValuesAsTheNextOnes) {
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 20, .side = 1, .events = {{3, 3}, {600, 3}}};
  const ResultsLogRecord other{.unit = 1, .position = {10, 20, 30}, .direction = {20, 30, 40}, .angles = {7, 9, 11}};
  std::vector<std::vector<ResultsLogRecord>> log(3);
  log[0] = {other, ResultsLogRecord{.unit = 2}};
  log[1] = {other, ResultsLogRecord{.unit = 2, .position = {5, 6, 7}, .direction = {9, 8, 7}, .angles = {40, 50, 60}}};
  log[2] = {other, ResultsLogRecord{.unit = 2, .position = {-3, 2, 1}, .hit = true, .direction = {50, 0, 0}}};
  WriteLog(log);
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  for (int t = 0; t <= 20; ++t) RunReplayTick();
  const std::uint32_t u = Unit(2);
  ASSERT_EQ(ReadU8(u + 338), 2);  // shown again
  struct Slot {
    std::uint32_t now, next;
    float x, y, z, w;
  };
  for (const Slot c : {Slot{80, 96, -24.0f, 16.0f, 8.0f, 1.0f}, Slot{160, 176, 0.0f, 0.0f, 0.0f, 0.0f},
                       Slot{208, 224, 50.0f / 127.0f, 0.0f, 0.0f, 0.0f}, Slot{240, 256, 0.0f, 1.0f, 0.0f, 0.0f},
                       Slot{288, 304, 0.0f, 0.0f, 1.0f, 0.0f}}) {
    SCOPED_TRACE(c.now);
    for (const std::uint32_t slot : {c.now, c.next}) {
      EXPECT_EQ(ReadF32(u + slot), c.x);
      EXPECT_EQ(ReadF32(u + slot + 4), c.y);
      EXPECT_EQ(ReadF32(u + slot + 8), c.z);
      EXPECT_EQ(ReadF32(u + slot + 12), c.w);
    }
  }
  const auto rotation = [&] {
    std::vector<float> m;
    for (std::uint32_t r = 0; r < 3; ++r) {
      for (std::uint32_t c = 0; c < 3; ++c) m.push_back(ReadF32(u + 16 + 16 * r + 4 * c));
    }
    return m;
  };
  const std::vector<float> second = rotation();
  for (int t = 21; t < 30; ++t) {
    RunReplayTick();
    SCOPED_TRACE(t);
    EXPECT_EQ(rotation(), second);
    // The interpolated up and forward stay those of angles 0.
    EXPECT_EQ(ReadBytes(u + 272, 16), ReadBytes(u + 240, 16));
    EXPECT_EQ(ReadBytes(u + 320, 16), ReadBytes(u + 288, 16));
  }
}

// Between two logged seconds a shown unit follows the curve at t = (tick %
// 10) / 10, with its marker animating or not; with straight curves (no
// direction) the position is P0 + (P1 - P0) x (3t^2 - 2t^3). The up vector
// is (1 - t) x now + t x next, normalised.
TEST_F(ResultsScene, UnitsFollowTheirCurvesThroughTheSecond) {
  std::vector<std::vector<ResultsLogRecord>> log(3);
  for (std::int16_t s = 0; s < 3; ++s) {
    const std::uint8_t a = s == 0 ? 0 : 64;
    for (const std::uint8_t unit : {0, 2}) {
      log[static_cast<std::size_t>(s)].push_back(ResultsLogRecord{
          .unit = unit, .position = {static_cast<std::int16_t>(80 * s), 0, 0}, .angles = {a, a, a}});
    }
  }
  WriteLog(log);
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 20, .side = 1, .events = {{3, 3}}};  // a marker from tick 1 to 5
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  struct Case {
    std::int32_t tick;
    float x;
  };
  for (const Case c : {Case{2, 66.56f}, Case{8, 573.44f}, Case{19, 1262.08f}}) {
    SCOPED_TRACE(c.tick);
    while (static_cast<std::int32_t>(ReadU32(State() + 36)) <= c.tick) RunReplayTick();
    EXPECT_NEAR(ReadF32(Unit(0) + 112), c.x, 0.01f);
    if (c.tick < 10) {
      EXPECT_EQ(ReadU8(Unit(2) + 339) & 0x14, c.tick < 5 ? 0x14 : 0x10);
      EXPECT_NEAR(ReadF32(Unit(2) + 112), c.x, 0.01f);
      // Up: now (0, 1, 0) weighs 1 - t.
      EXPECT_EQ(ReadF32(Unit(0) + 272 + 4) > 0.9f, c.tick == 2);
    }
  }
}

// A destroyed unit's type picks its entry, by replay and all at once:
// below 96 aircraft, 96-207 ground, 208 and above naval except 218, 219 and
// 227, which are ground.
TEST_F(ResultsScene, TheUnitTypePicksTheTallyEntry) {
  struct Case {
    std::uint8_t type;
    std::uint32_t entry;
  };
  for (const bool at_once : {false, true}) {
    for (const Case c : {Case{95, kAircraftEntry}, Case{96, kGroundEntry}, Case{207, kGroundEntry},
                         Case{208, kNavalEntry}, Case{217, kNavalEntry}, Case{218, kGroundEntry},
                         Case{219, kGroundEntry}, Case{220, kNavalEntry}, Case{226, kNavalEntry},
                         Case{227, kGroundEntry}, Case{228, kNavalEntry}, Case{255, kNavalEntry}}) {
      SCOPED_TRACE(testing::Message() << int{c.type} << (at_once ? " at once" : " by replay"));
      std::vector<ResultsUnit> units(3);
      units[0] = {.type = 5};
      units[1] = {.type = 6};
      units[2] = {.type = c.type, .side = 1, .score = 10, .events = {{30, 1}}};
      CountUnits(units, kResultsFreeMission, at_once);
      for (std::uint32_t e = 0; e < 3; ++e) {
        EXPECT_EQ(ReadU8(Entry(0, e) + 1), e == c.entry ? 1 : 0) << e;
        EXPECT_EQ(ReadU16(Entry(0, e) + 4), e == c.entry ? 10 : 0) << e;
      }
      EXPECT_EQ(ReadU16(State() + 48), 10);
    }
  }
}

// Confirm during the replay tallies everything again from an empty list, in
// unit order, whatever order the replay listed the types in.
TEST_F(ResultsScene, TallyingAtOnceListsTheTypesInUnitOrder) {
  std::vector<ResultsUnit> units(4);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 30, .side = 1, .score = 10, .events = {{90, 1}}};
  units[3] = {.type = 20, .side = 1, .score = 20, .events = {{30, 1}}};
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  for (int i = 0; i < 8; ++i) Frame(0, 0);  // type 20 listed in tick 6
  const std::uint32_t list = ReadU32(State() + 28);
  ASSERT_EQ(ReadU8(State() + 47), 1);
  EXPECT_EQ(ReadU8(list), 20);
  Frame(0, 0x40);
  ASSERT_EQ(ReadU8(State() + 47), 2);
  EXPECT_EQ(ReadU8(list), 30);
  EXPECT_EQ(ReadU8(list + 6), 20);
  EXPECT_EQ(ReadU8(list + 6 + 1), 1);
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

// Tallying at once first clears all three sides' blocks (the count and
// score of each of the four entries, and the side total) and the aircraft
// list, whatever they held; side 2, which nothing is credited to, ends
// empty too, and the decoration table that follows the blocks stays whole.
TEST_F(ResultsScene, TallyingAtOnceStartsFromEmptySides) {
  StartScene();
  const std::uint32_t sides = ReadU32(State() + 16);
  for (std::uint32_t side = 0; side < 3; ++side) {
    for (std::uint32_t e = 0; e < 4; ++e) {
      WriteU8(Entry(side, e) + 1, 9);
      WriteU16(Entry(side, e) + 4, 0x1234);
    }
    WriteU16(sides + 8 * side + 4, 0x4321);
  }
  const std::uint32_t list = ReadU32(State() + 28);
  for (std::uint32_t i = 0; i < 8; ++i) {
    WriteU8(list + 6 * i + 1, 7);
    WriteU16(list + 6 * i + 4, 0x2222);
  }
  const std::uint32_t decorations = ReadU32(State() + 20);
  const std::vector<std::uint8_t> table = ReadBytes(decorations, 48);
  // A fourth side record would be read from side 0's block, whose first
  // word (entry 0's unused bytes and count) is 0: nothing may be written
  // at the bottom of guest memory.
  for (std::uint32_t a = 0; a < 32; ++a) WriteU8(a, 0x5A);
  TallyAllEvents();
  ExpectMissionTallies();
  for (std::uint32_t side = 0; side < 3; ++side) {
    SCOPED_TRACE(::testing::Message() << "side " << side);
    for (std::uint32_t e = side == 0 ? kPlayersEntry : kAircraftEntry; e < 4; ++e) {
      EXPECT_EQ(ReadU8(Entry(side, e) + 1), 0) << e;
      EXPECT_EQ(ReadU16(Entry(side, e) + 4), 0) << e;
    }
    if (side > 0) {
      EXPECT_EQ(ReadU16(sides + 8 * side + 4), 0);
    }
  }
  for (std::uint32_t i = 1; i < 8; ++i) {
    EXPECT_EQ(ReadU8(list + 6 * i + 1), 0) << i;
    EXPECT_EQ(ReadU16(list + 6 * i + 4), 0) << i;
  }
  EXPECT_EQ(ReadBytes(decorations, 48), table);
  EXPECT_EQ(ReadBytes(0, 32), std::vector<std::uint8_t>(32, 0x5A));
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
    // Tallying everything again afterwards starts from zero.
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE(again);
      EXPECT_EQ(ReadU8(Entry(0, kPlayersEntry) + 1), 1);
      EXPECT_EQ(ReadU16(Entry(0, kPlayersEntry) + 4), 300);
      EXPECT_EQ(ReadU8(Entry(1, kPlayersEntry) + 1), 1);
      EXPECT_EQ(ReadU16(Entry(1, kPlayersEntry) + 4), 300);
      EXPECT_EQ(ReadU16(Entry(1, kGroundEntry) + 4), 40);
      EXPECT_EQ(ReadU16(Entry(0, kAircraftEntry) + 4), 0);
      EXPECT_EQ(ReadU16(ReadU32(State() + 16) + 8 + 4), 340);
      EXPECT_EQ(ReadU16(State() + 48), 640);
      TallyAllEvents();
    }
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
  // The campaign mission is graded by score even with its index's timed
  // byte set; points are (score - par) x 100, 0 below the par (50).
  WriteU8(0x4114E7 + 3, 1);
  StartScene();
  struct Case {
    std::uint16_t score;
    std::uint8_t grade;
    std::uint32_t points;
  };
  for (const Case c : {Case{40, 0, 0}, Case{50, 1, 0}, Case{150, 2, 10000}, Case{400, 4, 35000}, Case{60, 4, 1000}}) {
    WriteU16(State() + 48, c.score);
    ComputeResultsGrade();
    EXPECT_EQ(ReadU8(State() + 66), c.grade) << c.score;
    EXPECT_EQ(ReadU32(State() + 52), c.points) << c.score;
  }

  WriteU32(kArenaUsedWord, 0);
  WriteMission(Mission(), kResultsSpecialMission, 2, 200, {50, 150, 300, 400});
  WriteU8(0x4114E7 + 2, 1);
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(kSnapshot + 44 + 4 * i, 600 >> i);
  WriteU32(kSnapshot + 56, 0xFFFFFFFF);  // past the three thresholds: not one of them
  StartScene();
  struct Tick {
    std::uint32_t time;
    std::int32_t tick;
    bool counting;
    std::uint8_t grade;
  };
  // Thresholds 600, 300, 150 frames against the time, or min(6 x tick,
  // time) while counting. A time equal to a threshold reaches it (tick 25:
  // 150 frames); above all three the grade is 1.
  for (const Tick t : {Tick{200, 10, true, 4}, Tick{200, 25, true, 4}, Tick{200, 30, true, 3}, Tick{200, 40, true, 3},
                       Tick{200, 10, false, 3}, Tick{600, 10, false, 2}, Tick{601, 10, false, 1},
                       Tick{601, 100, true, 2}, Tick{601, 101, true, 1}}) {
    WriteU32(kSnapshot, t.time);
    WriteU32(State() + 36, static_cast<std::uint32_t>(t.tick));
    WriteU8(State() + 64, t.counting ? kCounting : 0);
    ComputeResultsGrade();
    EXPECT_EQ(ReadU8(State() + 66), t.grade) << t.time << " " << t.tick << " " << t.counting;
  }
  // Timed only by a byte of 1: a byte of 2 grades by score (330: grade 3).
  WriteU8(0x4114E7 + 2, 2);
  WriteU8(State() + 66, 0);
  WriteU16(State() + 48, 330);
  ComputeResultsGrade();
  EXPECT_EQ(ReadU8(State() + 66), 3);
}

// The results archive is CD file 353 in two-player mode, 354 for a special
// mission and 334 + the results data index otherwise; it is loaded into the
// arena (every file here has its own size, so the block tells the file)
// and step 2 follows. The window step plays music entry 38 on channel 0
// and sound 14, and hands on to step 5.
TEST_F(ResultsScene, TheArchiveAndTheMusicFollowTheMode) {
  // Files 330-360: file f is 2048 x (f - 330) - 1 bytes, so its arena
  // block is 2048 x (f - 330) bytes.
  for (std::uint32_t f = 330; f <= 360; ++f) WriteU32(0x421880 + 8 * f + 4, 2048 * (f - 330) - 1);
  struct Case {
    std::uint8_t mode, index;
    std::uint32_t file;
  };
  for (const Case c : {Case{kResultsCampaign, 5, 339}, Case{kResultsFreeMission, 2, 336},
                       Case{kResultsTwoPlayer, 5, 353}, Case{kResultsSpecialMission, 5, 354}}) {
    SCOPED_TRACE(c.file);
    WriteU32(kArenaUsedWord, 0);
    WriteMission(Mission(), c.mode, c.index, 5400, {50, 150, 300, 400});
    StartScene();
    WriteU16(kContext + scene_field::kNextStep, 0xFFFF);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    LoadResultsData(&result, &args);
    const std::uint32_t archive = ReadU32(ReadU32(0x411580) + 464);
    ASSERT_NE(archive, 0u);
    EXPECT_EQ(ArenaAlloc(64, 64) - archive, 2048 * (c.file - 330));
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), 2);
  }

  const std::uint32_t sounds = effects_.Count(14);
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  InitResultsWindow(&result, &args);
  const std::uint32_t entry = 0x42CEBC + 8 * ((ReadU32(0x42CEB0) + 31) % 32);
  EXPECT_EQ(ReadU8(entry + 0), 0);
  EXPECT_EQ(ReadU8(entry + 1), 1);
  EXPECT_EQ(ReadU16(entry + 2), 38);
  EXPECT_EQ(effects_.Count(14), sounds + 1);
  EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), 5);
}

// The comment window: 88 bytes on a 16-byte boundary of the arena, in the
// results style (0), its message table from archive entry 0 and its layout
// from entry 1 (no images without entry 2).
TEST_F(ResultsScene, TheWindowTakesItsStyleAndTheArchivesEntries) {
  StartScene();
  const std::uint32_t block = ReadU32(0x411580);
  const std::uint32_t file = 0x560000, layout = 0x561000;
  Memory().Fill(file, 0, 64);
  WriteU32(layout, 16);
  WriteU16(layout + 4, 0);
  WriteU32(block + 468, file);
  WriteU32(block + 472, layout);
  WriteU32(block + 476, 0);
  const std::uint32_t top = ArenaAlloc(4, 4) + 4;
  ASSERT_NE(top % 16, 0u);
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  InitResultsWindow(&result, &args);
  const std::uint32_t window = ReadU32(0x411850);
  EXPECT_EQ(window, (top + 15) & ~15u);
  EXPECT_EQ(ReadU32(kArenaUsedWord) + 0x800000, window + 88);
  EXPECT_EQ(ReadU32(window + 28), 0x80C1B199u);
  EXPECT_EQ(ReadU16(window + 54), 358);
  EXPECT_EQ(ReadU32(window + 24), layout);
  EXPECT_EQ(ReadU32(layout), layout + 16);  // its line list, made absolute
}

// Archive entry 2, an image archive, gives the window its three images (the
// texture records at +64, +68 and +72, over the archive's entries in turn).
TEST_F(ResultsScene, TheWindowsImagesComeFromArchiveEntryTwo) {
  StartScene();
  const std::uint32_t block = ReadU32(0x411580);
  const std::uint32_t file = 0x560000, layout = 0x561000, images = 0x562000;
  Memory().Fill(file, 0, 64);
  WriteU32(layout, 16);
  WriteU16(layout + 4, 0);
  Memory().Fill(images, 0, 0x200);
  WriteU32(images, 3);
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(images + 4 + 4 * i, 0x40 + 0x60 * i);
  WriteU32(block + 468, file);
  WriteU32(block + 472, layout);
  WriteU32(block + 476, images);
  WriteU32(block + 480, 0x563000);  // entry 3, no part of the window
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  InitResultsWindow(&result, &args);
  const std::uint32_t window = ReadU32(0x411850);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t record = ReadU32(window + 64 + 4 * i);
    EXPECT_EQ(ReadU32(record + 0), images + 0x40 + 0x60 * i) << i;
    EXPECT_EQ(ReadU32(record + 20), images + 0x60 + 0x60 * i) << i;  // pixels at data + 32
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
  for (const Case c : {Case{3, 3}, Case{7, 7}, Case{9, 7}}) {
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
  // Reported once per run, and only for more than seven.
  static bool first_run = true;
  int reports = 0;
  for (const std::string& line : tavo::test::LogLinesSinceMark()) {
    if (line.find("results archive lists 9 entries") != std::string::npos) ++reports;
    EXPECT_EQ(line.find("results archive lists 7 entries"), std::string::npos);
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
    WriteF32(State() + 60, 0.5f);
    WriteU16(kContext + scene_field::kStep, 6);
    WriteU32(0x3B0190 + 24, 0x0024CA28);  // ResultsExit
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x00246E18, &args);  // SceneResults
    EXPECT_EQ(ReadU16(kMenuDestination), 0xFFFF);                      // at 0, not below
    tavo::guest::CallTranslatedIndirect(&result, 0x00246E18, &args);
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
    // The last music command stops channel 0 (mask 1, command 3).
    const std::uint32_t music = 0x42CEBC + 8 * ((ReadU32(0x42CEB0) + 31) % 32);
    EXPECT_EQ(ReadU8(music + 0), 1);
    EXPECT_EQ(ReadU8(music + 1), 3);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), 4);
    EXPECT_EQ(ReadU16(kContext + 20), c.argument);
    EXPECT_EQ(ReadU16(kResult + 2), c.mode);
    EXPECT_EQ(ReadU16(kResult + 6), 330);
    // Only the modes other than the campaign commit here.
    EXPECT_EQ(ReadU16(kResult + 0) & 1, c.mode == kResultsCampaign ? 1 : 0);
  }
}

// The scene runs the step's function from the table at 0x3B0190; a step
// past the table's seven words runs nothing, whatever lies after them.
TEST_F(ResultsScene, AStepPastTheTableRunsNothing) {
  WriteDrawingData();
  StartScene();
  for (const std::uint32_t step : {5u, 7u}) WriteU32(0x3B0190 + 4 * step, 0x0024C918);  // FadeInResultsScene
  struct Case {
    std::uint16_t step, next;
  };
  for (const Case c : {Case{5, 4}, Case{7, 0xFFFF}}) {
    SCOPED_TRACE(c.step);
    WriteU16(kContext + scene_field::kNextStep, 0xFFFF);
    WriteU16(kContext + scene_field::kStep, c.step);
    WriteF32(State() + 60, 0.25f);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x00246E18, &args);  // SceneResults
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), c.next);
    EXPECT_EQ(ReadF32(State() + 60), c.step == 5 ? 0.0f : 0.25f);
  }
  EXPECT_EQ(tavo::test::CountLogLinesEver("results scene: step 7 has no function"), 1);
}

// The fade-in (step 5) takes the float at 0x410440 off the timer each frame
// and hands on to step 4 once the timer is below 0, which it sets to 0; the
// running step hands on to the exit (step 6) once leaving with the timer
// below 0: bit 7 set, timer = the float at 0x41043C.
TEST_F(ResultsScene, TheFadeInAndTheRunHandOnByTheirTimers) {
  WriteDrawingData();
  StartScene();
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  struct Fade {
    float timer, after;
    std::uint16_t next;
  };
  for (const Fade c : {Fade{1.0f, 0.5f, 0xFFFF}, Fade{0.5f, 0.0f, 0xFFFF}, Fade{0.25f, 0.0f, 4}}) {
    SCOPED_TRACE(c.timer);
    WriteU16(kContext + scene_field::kNextStep, 0xFFFF);
    WriteF32(State() + 60, c.timer);
    FadeInResultsScene(&result, &args);
    EXPECT_EQ(ReadF32(State() + 60), c.after);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), c.next);
  }
  WriteF32(0x410408, 0.0f);
  WriteF32(0x41043C, 2.5f);
  struct Run {
    std::uint8_t flags;
    float timer, after;
    std::uint8_t flags_after;
    std::uint16_t next;
  };
  for (const Run c : {Run{0x02, 0.0f, 0.0f, 0x02, 0xFFFF}, Run{0x02, -0.5f, 2.5f, 0x82, 6},
                      Run{0x30, -0.5f, -0.5f, 0x30, 0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << int{c.flags} << " " << c.timer);
    WriteU16(kContext + scene_field::kNextStep, 0xFFFF);
    WriteU8(State() + 64, c.flags);
    WriteF32(State() + 60, c.timer);
    for (const std::uint32_t word : {688u, 692u}) WriteU32(kContext + word, 0);
    RunResultsScene(&result, &args);
    EXPECT_EQ(ReadF32(State() + 60), c.after);
    EXPECT_EQ(Flags() & 0x82, c.flags_after & 0x82);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextStep), c.next);
  }
}

// The fade-in draws the map frame without the replay: the map camera
// follows the followed player, and the frame is the VIF1 list of the
// scene's table.
TEST_F(ResultsScene, TheFadeInDrawsTheFollowedPlayersMapOnTheVif1List) {
  WriteDrawingData();
  StartScene();
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B01B0 + 4 * k, 0.0f);
  WriteF32(0x4114E4, 500.0f);
  const float at[4] = {100.0f, 20.0f, 300.0f, 1.0f};
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(Unit(0) + 112 + 4 * k, at[k]);
  WriteF32(State() + 60, 1.0f);
  ClearSent();
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  FadeInResultsScene(&result, &args);
  const std::uint32_t camera = ReadU32(0x411580) + 16;
  EXPECT_EQ(ReadF32(camera + 0), 100.0f);
  EXPECT_EQ(ReadF32(camera + 4), 20.0f);
  EXPECT_EQ(ReadF32(camera + 8), 300.0f - 500.0f);
  EXPECT_TRUE(SentRecords().empty());
  KickPacketList(1, kContext + 96, 1);
  EXPECT_FALSE(SentRecords().empty());
}

// The fade-in and exit frames are the map frame without the replay and the
// panel: the highlights (0x42D2A0) eased toward band 5 on, the viewport
// clear, the pattern overlay and the striped background in slot 0, then the
// viewport fade. The fade-in aims the map camera and fades by its timer; the
// exit leaves the camera and fades only once its fade has begun. Each frame
// is compared with those parts drawn by hand from the same state.
TEST_F(ResultsScene, TheQuietFramesDrawTheMapPartsInOrder) {
  WriteDrawingData();
  StartScene();
  const std::uint32_t block = ReadU32(0x411580), camera = block + 16, highlights = 0x42D2A0;
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B01B0 + 4 * k, 0.0f);
  WriteF32(0x4114E4, 500.0f);
  const float at[4] = {100.0f, 20.0f, 300.0f, 1.0f};
  for (std::uint32_t k = 0; k < 4; ++k) WriteF32(Unit(0) + 112 + 4 * k, at[k]);
  WriteU16(camera + 392, 16);
  WriteU16(camera + 394, 8);
  WriteU16(camera + 396, 320);
  WriteU16(camera + 398, 200);
  WriteF32(0x410064, 0.5f);
  WriteF32(0x410068, 0.25f);
  WriteF32(0x41006C, 0.5f);
  WriteF32(0x410070, 0.25f);
  struct Case {
    const char* name;
    bool exit;
    std::uint8_t flags;
    float timer;
    bool aims;
    float level;  // 0: no fade
  };
  for (const Case c : {Case{"fade-in", false, 0x30, 1.0f, true, 0.25f},  // (1.0 - 0.5) / 2.0
                       Case{"exit, waiting", true, 0x02, 1.0f, false, 0.0f},
                       Case{"exit, fading", true, 0x82, 0.75f, false, 0.75f}}) {  // (1.0 - 0.25) / 1.0
    SCOPED_TRACE(c.name);
    WriteU8(State() + 64, c.flags);
    WriteF32(State() + 60, c.timer);
    for (std::uint32_t k = 0; k < 7; ++k) WriteF32(highlights + 4 * k, 0.5f);
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(camera + 4 * k, 9.0f);
    std::vector<std::uint8_t> saved;
    for (std::uint32_t b = 0; b < 496; ++b) saved.push_back(ReadU8(block + b));
    for (std::uint32_t b = 0; b < 80; ++b) saved.push_back(ReadU8(State() + b));

    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    ClearSent();
    if (c.exit) {
      ResultsExit(&result, &args);
    } else {
      FadeInResultsScene(&result, &args);
    }
    KickPacketList(1, kContext + 96, 1);
    const auto drawn = SentRegisterWrites();
    std::vector<float> eased;
    for (std::uint32_t k = 0; k < 7; ++k) eased.push_back(ReadF32(highlights + 4 * k));
    EXPECT_EQ(ReadF32(camera + 0), c.aims ? 100.0f : 9.0f);
    EXPECT_EQ(ReadF32(camera + 8), c.aims ? -200.0f : 9.0f);

    for (std::uint32_t b = 0; b < 496; ++b) WriteU8(block + b, saved[b]);
    for (std::uint32_t b = 0; b < 80; ++b) WriteU8(State() + b, saved[496 + b]);
    for (std::uint32_t k = 0; k < 7; ++k) WriteF32(highlights + 4 * k, 0.5f);
    ClearSent();
    OtCreate(block, 16);
    StartPacketList(kContext + 96, block);
    if (c.aims) UpdateResultsCamera(camera);
    EaseHighlights(highlights, 1, 16);
    ClearResultsViewport(camera, block);
    DrawPatternOverlay(1.0f, block, 0, 0);
    DrawStripedBackground(block, 0, highlights);
    if (c.level > 0.0f) DrawViewportFade(c.level, block, 0, 0, camera);
    KickPacketList(1, kContext + 96, 1);
    const auto expected = SentRegisterWrites();
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(drawn, expected);
    for (std::uint32_t k = 0; k < 7; ++k) EXPECT_EQ(eased[k], ReadF32(highlights + 4 * k)) << k;
  }
}

// The running frame (step 4) in its order: highlights eased toward band 5
// on, the replay update, the map camera, the viewport clear, the pattern
// overlay, grid, boxes, icons and markers, the panel and its decorations, the
// striped background and the comment window, all in slot 0 of the scene's
// table on the VIF1 list; compared with those parts drawn by hand from the
// same state (the replay paused before the intro ends), with the comment
// window hidden and shown (flags +12 bit 1: it then draws after the
// background).
TEST_F(ResultsScene, TheRunningFrameDrawsItsPartsInOrder) {
  WriteDrawingData();
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    WriteU32(kArenaUsedWord, 0);
    StartScene();
    const std::uint32_t block = ReadU32(0x411580), camera = block + 16, highlights = 0x42D2A0;
    const std::uint32_t window = ReadU32(0x411850);
    if (shown) WriteU8(window + 12, ReadU8(window + 12) | 0x02);
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(0x3B01B0 + 4 * k, 0.0f);
    WriteF32(0x4114E4, 500.0f);
    WriteF32(0x410064, 0.5f);
    WriteF32(0x410068, 0.25f);
    WriteF32(0x41006C, 0.5f);
    WriteF32(0x410070, 0.25f);
    const float at[4] = {100.0f, 20.0f, 300.0f, 1.0f};
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(Unit(0) + 112 + 4 * k, at[k]);
    WriteU8(State() + 64, 0);
    for (const std::uint32_t word : {688u, 692u}) WriteU32(kContext + word, 0);
    for (std::uint32_t k = 0; k < 7; ++k) WriteF32(highlights + 4 * k, 0.5f);
    for (std::uint32_t k = 0; k < 3; ++k) WriteF32(camera + 4 * k, 9.0f);
    const auto save = [](std::uint32_t at, std::uint32_t bytes) {
      std::vector<std::uint8_t> out;
      for (std::uint32_t b = 0; b < bytes; ++b) out.push_back(ReadU8(at + b));
      return out;
    };
    const auto restore = [](std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
      for (std::uint32_t b = 0; b < bytes.size(); ++b) WriteU8(at + b, bytes[b]);
    };
    const auto saved_block = save(block, 496), saved_state = save(State(), 80), saved_window = save(window, 88),
               saved_highlights = save(highlights, 28);

    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    ClearSent();
    RunResultsScene(&result, &args);
    KickPacketList(1, kContext + 96, 1);
    const auto drawn = SentRegisterWrites();
    const auto eased = save(highlights, 28);
    EXPECT_EQ(ReadF32(camera + 0), 100.0f);
    EXPECT_EQ(ReadF32(camera + 8), -200.0f);

    restore(block, saved_block);
    restore(State(), saved_state);
    restore(window, saved_window);
    restore(highlights, saved_highlights);
    ClearSent();
    OtCreate(block, 16);
    StartPacketList(kContext + 96, block);
    EaseHighlights(highlights, 1, 16);
    UpdateResultsReplay();
    UpdateResultsCamera(camera);
    ClearResultsViewport(camera, block);
    DrawPatternOverlay(1.0f, block, 0, 0);
    DrawResultsGrid(camera, block);
    DrawUnitBoxes(camera, block);
    DrawUnitIcons(camera, block);
    DrawHitMarkers(camera, block);
    DrawResultsPanel(0, block);
    DrawResultsDecorations(0, block);
    DrawStripedBackground(block, 0, highlights);
    DrawTextWindow(window, camera, block);
    KickPacketList(1, kContext + 96, 1);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(drawn, SentRegisterWrites());
    EXPECT_EQ(eased, save(highlights, 28));
  }
}

// The map's background is the pattern overlay at full level with its bars,
// in slot 0 right after the viewport clear's ten writes (five A+D, the
// sprite's PRIM, RGBAQ and two XYZF2, ZBUF_1) and before the grid: the 2D
// environment of the 640 x 448 screen, the tile's offset, FIX 128 blend and
// teal colour with the pattern texture over the whole screen, FRAME_2 with
// its alpha masked, both bars (frame 0) and four glow layers of E = 1, 0.75,
// 0.5, 0.25 (J = 3584 x E, L = 5120 x E), the last blended 0x48. Textured
// sprites go as strips cut at every 64th pixel (1024 in X), U following X
// linearly (the values here keep it exact). The same in the running frame
// and in the fade-in frame.
TEST_F(ResultsScene, TheMapFramesDrawThePatternOverlayAfterTheViewportClear) {
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  const auto xy = [](std::uint64_t x, std::uint64_t y) { return x | y << 16; };
  const auto strips = [&](std::uint32_t x1, std::uint32_t y1, std::uint32_t x2, std::uint32_t y2, std::uint32_t u1,
                          std::uint32_t v1, std::uint32_t u2, std::uint32_t v2) {
    Writes out;
    const auto u = [&](std::uint32_t x) { return u1 + (u2 - u1) * (x - x1) / (x2 - x1); };
    for (std::uint32_t x = x1; x < x2;) {
      const std::uint32_t end = std::min((x / 1024 + 1) * 1024, x2);
      out.insert(out.end(), {{0x03, xy(u(x), v1)}, {0x0D, xy(x, y1)}, {0x03, xy(u(end), v2)}, {0x05, xy(end, y2)}});
      x = end;
    }
    return out;
  };
  WriteDrawingData();
  StartScene();
  WriteU32(kContext + 40, 0);
  const std::uint64_t frame = ReadU64(kContext + 208);
  constexpr std::uint64_t kBar = 0x2007D082A9307E90ull;
  Writes overlay = {{0x4D, frame},
                    {0x41, 639ull << 16 | 447ull << 48},
                    {0x19, 0x6C00 | 0x7200ull << 32},
                    {0x4F, 0x131000000ull},
                    {0x48, 0x30000},
                    {0x15, 0x60},
                    {0x3B, 0x80},
                    {0x09, 0},
                    {0x46, 1},
                    {0x19, 0x8000 | 0x8000ull << 32},
                    {0x43, 0x8000000064ull},
                    {0x01, 0x7098E000},
                    {0x07, 0x2007D02511407E80ull}};
  const Writes tile = strips(0x8000, 0x8000, 0x8000 + 10240, 0x8000 + 7168, 8, 9, 10248, 7689);
  ASSERT_EQ(tile.size(), 40u);
  overlay.insert(overlay.end(), tile.begin(), tile.end());
  overlay.insert(overlay.end(), {{0x4D, (frame & 0x1FF) | 10ull << 16 | 0xFF000000ull << 32}, {0x07, kBar}, {0x43, 0x58}});
  for (const auto& [colour, u, v2, length] :
       {std::tuple{0x800C0604u, 1000u, 904u, 1824u}, std::tuple{0x80100906u, 1016u, 440u, 448u}}) {
    const Writes bar = {{0x00, 0x356},      {0x01, colour},
                        {0x03, xy(u, 8)},   {0x0D, xy(0x8000, 0x8000 - length)},
                        {0x03, xy(u, v2)},  {0x05, xy(0x8000 + 10240, 0x8000)}};
    overlay.insert(overlay.end(), bar.begin(), bar.end());
  }
  overlay.insert(overlay.end(), {{0x19, 0x6C00 | 0x7200ull << 32}, {0x43, 0x58}, {0x07, kBar}});
  for (const auto& [j, l] : {std::pair{3584u, 5120u}, std::pair{2688u, 3840u}, std::pair{1792u, 2560u},
                             std::pair{896u, 1280u}}) {
    if (j == 896u) overlay.push_back({0x43, 0x48});
    overlay.insert(overlay.end(), {{0x00, 0x356}, {0x01, 0xB4403000}});
    const Writes layer = strips(0x8000 - l, 0x8000 - j, 0x8000 + l, 0x8000 + j, 24, 24, 984, 728);
    overlay.insert(overlay.end(), layer.begin(), layer.end());
  }
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "fade-in");
    WriteU8(State() + 64, running ? 0 : 0x30);
    WriteF32(State() + 60, 1.0f);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    ClearSent();
    if (running) {
      RunResultsScene(&result, &args);
    } else {
      FadeInResultsScene(&result, &args);
    }
    KickPacketList(1, kContext + 96, 1);
    const Writes drawn = SentRegisterWrites();
    ASSERT_GT(drawn.size(), 10u + overlay.size());
    EXPECT_EQ(drawn[4].first, 0x47u);  // the clear's TEST_1
    EXPECT_EQ(drawn[9].first, 0x4Eu);  // and its ZBUF_1
    for (std::size_t i = 0; i < overlay.size(); ++i) {
      ASSERT_EQ(drawn[10 + i], overlay[i]) << "overlay write " << i << " of " << overlay.size();
    }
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

// The up and forward vectors are the rotation by the record's angles of
// (0, 1, 0, 0) and (0, 0, 1, 0), for this second and, by the look-ahead,
// for the next. With the angle float at pi/2 byte 255 gives a quarter turn:
// a yaw (y) turns forward to (1, 0, 0) (the rotation's z column (sin, 0,
// cos)) and leaves up; a roll (z) turns up to (-1, 0, 0) (its y column
// (-sin, cos, 0)) and leaves forward. Read in turn, the next second's
// vectors become this second's.
TEST_F(ResultsScene, UpAndForwardFollowTheRecordsAngles) {
  constexpr float kQuarter = 1.5707964f;
  WriteF32(0x410410, kQuarter);
  WriteF32(0x410418, kQuarter);
  std::vector<std::vector<ResultsLogRecord>> log(2);
  log[0] = {ResultsLogRecord{.unit = 0, .position = {10, 0, 0}, .angles = {0, 255, 0}}};
  log[1] = {ResultsLogRecord{.unit = 0, .position = {20, 0, 0}, .angles = {0, 0, 255}}};
  WriteLog(log);
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  const auto expect_vector = [](std::uint32_t at, float x, float y, float z) {
    EXPECT_NEAR(ReadF32(at), x, 1e-5f) << std::hex << at;
    EXPECT_NEAR(ReadF32(at + 4), y, 1e-5f) << std::hex << at;
    EXPECT_NEAR(ReadF32(at + 8), z, 1e-5f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 12), 0.0f) << std::hex << at;
  };
  RunReplayTick();
  const std::uint32_t u = Unit(0);
  expect_vector(u + 240, 0.0f, 1.0f, 0.0f);   // up
  expect_vector(u + 288, 1.0f, 0.0f, 0.0f);   // forward
  expect_vector(u + 256, -1.0f, 0.0f, 0.0f);  // next up
  expect_vector(u + 304, 0.0f, 0.0f, 1.0f);   // next forward
  while (ReadU32(State() + 36) <= 10) RunReplayTick();
  expect_vector(u + 240, -1.0f, 0.0f, 0.0f);
  expect_vector(u + 288, 0.0f, 0.0f, 1.0f);
  expect_vector(u + 256, -1.0f, 0.0f, 0.0f);
  expect_vector(u + 304, 0.0f, 0.0f, 1.0f);
}

// The look-ahead reads the frame after the one just read only while the
// second is below the snapshot's last one and that frame is not the log's
// end (header byte 255): a record-like tail past the end is not taken as
// the next second, nor is a frame logged past the last second; the unit
// keeps this second's position as its next one.
TEST_F(ResultsScene, TheLookAheadStopsAtTheLogsEnd) {
  std::vector<std::vector<ResultsLogRecord>> log(2);
  log[0] = {ResultsLogRecord{.unit = 0, .position = {10, 0, 0}}};
  log[1] = {ResultsLogRecord{.unit = 0, .position = {20, 0, 0}}};
  WriteLog(log);
  // Each frame: a 4-byte header, one 16-byte record, the 0 and its byte; the
  // end (255) follows at +44. Past it, bytes that read as a frame header and
  // a record of unit 0 at x 999.
  ASSERT_EQ(ReadU8(kLog + 44), 255);
  WriteBytes(kLog + 48, {16, 0, 0, 0, 0, 0});
  WriteU16(kLog + 54, 999);
  WriteU8(kLog + 64, 255);
  WriteU16(kSnapshot + 12, 3);
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  while (ReadU32(State() + 36) <= 10) RunReplayTick();
  EXPECT_EQ(ReadU32(State() + 32), kLog + 44);
  EXPECT_EQ(ReadF32(Unit(0) + 80), 160.0f);
  EXPECT_EQ(ReadF32(Unit(0) + 96), 160.0f);
  // A log longer than the snapshot's last second (+12 = 1): in that second
  // the look-ahead is over, and the frame after it is not read.
  std::vector<std::vector<ResultsLogRecord>> longer(3);
  for (std::int16_t s = 0; s < 3; ++s) {
    const auto x = static_cast<std::int16_t>(10 * (s + 1));
    longer[static_cast<std::size_t>(s)] = {ResultsLogRecord{.unit = 0, .position = {x, 0, 0}}};
  }
  WriteLog(longer);
  WriteU16(kSnapshot + 12, 1);
  WriteU32(kArenaUsedWord, 0);
  StartScene();
  while (ReadU32(State() + 36) <= 10) RunReplayTick();
  EXPECT_EQ(ReadF32(Unit(0) + 80), 160.0f);
  EXPECT_EQ(ReadF32(Unit(0) + 96), 160.0f);
}

// The interpolated position (+112), which the world matrix is translated
// to: a unit without a curve (absent from the next second) stays at its
// position; an animating unit not present in the frame (flags 4) sits at
// its next position. A unit whose value at +112 was stale takes the new one
// in the same tick.
TEST_F(ResultsScene, UnitsWithoutACurveStayAtTheirPosition) {
  std::vector<std::vector<ResultsLogRecord>> log(2);
  log[0] = {ResultsLogRecord{.unit = 0, .position = {10, 20, 30}}, ResultsLogRecord{.unit = 2, .position = {5, 6, 7}}};
  log[1] = {ResultsLogRecord{.unit = 0, .position = {40, 20, 30}}};
  WriteLog(log);
  std::vector<ResultsUnit> units(3);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1};
  WriteMission(units, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  StartScene();
  for (std::uint32_t i = 0; i < 3; ++i) {
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(Unit(i) + 112 + 4 * k, -7.0f);
  }
  RunReplayTick();
  const std::uint32_t u = Unit(2);
  EXPECT_EQ(ReadU8(u + 339) & (kCurve | kPresent), kPresent);
  for (const std::uint32_t at : {u + 112, u + 16 + 48}) {
    EXPECT_EQ(ReadF32(at), 40.0f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 4), 48.0f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 8), 56.0f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 12), 1.0f) << std::hex << at;
  }
  // Animating and not present: the next position, whatever the curve.
  WriteF32(Unit(0) + 96, 1.5f);
  WriteF32(Unit(0) + 100, 2.5f);
  WriteF32(Unit(0) + 104, 3.5f);
  WriteU8(Unit(0) + 339, 0x04 | kCurve);
  RunReplayTick();
  for (const std::uint32_t at : {Unit(0) + 112, Unit(0) + 16 + 48}) {
    EXPECT_EQ(ReadF32(at), 1.5f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 4), 2.5f) << std::hex << at;
    EXPECT_EQ(ReadF32(at + 8), 3.5f) << std::hex << at;
  }
}

// The world matrix (+16) of a shown unit: the camera-style matrix of its
// interpolated forward (z column, normalised) and up, inverted, translated
// to its interpolated position; x = up x forward normalised, y = z x x. With
// up (0, 1, 0) and forward (1, 0, 0) (a quarter yaw) the columns are
// (0, 0, -1), (0, 1, 0), (1, 0, 0) and the position; an aircraft's trail
// sample is that matrix applied to the four vectors at 0x3B0150. Half way to
// a next forward of (0, 0, 1) the interpolated forward (+320) is their
// normalised mean.
TEST_F(ResultsScene, TheWorldMatrixTurnsWithTheUnitsAxes) {
  WriteF32(0x410410, 1.5707964f);
  std::vector<std::vector<ResultsLogRecord>> log(2);
  log[0] = {ResultsLogRecord{.unit = 0, .position = {10, 20, 30}, .angles = {0, 255, 0}}};
  log[1] = {ResultsLogRecord{.unit = 0, .position = {10, 20, 30}}};
  WriteLog(log);
  WriteMission({ResultsUnit{.type = 5}, ResultsUnit{.type = 6}}, kResultsFreeMission, 2, 3600, {0, 1000, 2000, 3000});
  WriteF32(0x3B0158, 10.0f);  // trail vector 0: (0, 0, 10, 1)
  WriteF32(0x3B015C, 1.0f);
  WriteF32(0x3B0164, 5.0f);  // trail vector 1: (0, 5, 0, 1)
  WriteF32(0x3B016C, 1.0f);
  StartScene();
  RunReplayTick();
  const std::uint32_t u = Unit(0);
  const float columns[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {80, 160, 240, 1}};
  for (std::uint32_t c = 0; c < 4; ++c) {
    for (std::uint32_t r = 0; r < 4; ++r) {
      EXPECT_NEAR(ReadF32(u + 16 + 16 * c + 4 * r), columns[c][r], 1e-4f) << c << " " << r;
    }
  }
  const std::uint32_t trail = ReadU32(u);
  ASSERT_EQ(ReadU16(trail + 16384), 1);
  const float samples[2][4] = {{90, 160, 240, 1}, {80, 165, 240, 1}};
  for (std::uint32_t k = 0; k < 2; ++k) {
    for (std::uint32_t r = 0; r < 4; ++r) {
      EXPECT_NEAR(ReadF32(trail + 64 + 16 * k + 4 * r), samples[k][r], 1e-3f) << k << " " << r;
    }
  }
  while (ReadU32(State() + 36) <= 5) RunReplayTick();
  EXPECT_NEAR(ReadF32(u + 320), 0.70710677f, 1e-5f);
  EXPECT_NEAR(ReadF32(u + 324), 0.0f, 1e-5f);
  EXPECT_NEAR(ReadF32(u + 328), 0.70710677f, 1e-5f);
  EXPECT_NEAR(ReadF32(u + 272 + 4), 1.0f, 1e-5f);
  EXPECT_NEAR(ReadF32(u + 16 + 32), 0.70710677f, 1e-4f);  // the z column: the forward
  EXPECT_NEAR(ReadF32(u + 16 + 40), 0.70710677f, 1e-4f);
}

// The scene's first step: the display fields of the main context (+124 = 0,
// +116 = 0x00E00280, +112 = 640, the word at +120 cleared, +125 = 58, +126 =
// 3, +127 = 0, bit 15 of +140 set beside the others), the seven highlight
// floats at 0x42D2A0 cleared, and its blocks from the work arena in their
// sizes: the scene block (496 bytes), the packet buffers, the state (80), the unit states (352 each), per unit a trail
// ring of 16400 bytes and 512 bytes of markers, the aircraft list (48), the
// side array (24) and the three side blocks (24 each), then the decoration
// table; over stale arena bytes every count, score, head, tail, flag and
// event index starts at 0.
TEST_F(ResultsScene, TheSceneSetsUpItsDisplayAndItsBlocks) {
  Memory().Fill(0x800000, 0xA5, 0x100000);
  WriteU8(kContext + 124, 9);
  WriteU32(kContext + 116, 0x12345678);
  WriteU16(kContext + 112, 320);
  WriteU32(kContext + 120, 0xFFFFFFFF);
  WriteU8(kContext + 125, 1);
  WriteU8(kContext + 126, 1);
  WriteU8(kContext + 127, 2);
  WriteU16(kContext + 140, 0x0102);
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x42D2A0 + 4 * i, 3.0f);
  // Music channel 0 (148-byte stream channels from 0x353BF8).
  WriteU16(0x353BF8 + 100, 7);
  WriteF32(0x353BF8 + 104, 9.0f);
  WriteU32(0x353BF8 + 108, 9);
  WriteU32(0x353BF8 + 112, 9);
  StartScene();
  // Its fade: at once (time 0) to full level on both sides, mode 1.
  EXPECT_EQ(ReadU16(0x353BF8 + 100), 1);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 0.0f);
  EXPECT_EQ(ReadU32(0x353BF8 + 108), 255u);
  EXPECT_EQ(ReadU32(0x353BF8 + 112), 255u);
  EXPECT_EQ(ReadU8(kContext + 124), 0);
  EXPECT_EQ(ReadU32(kContext + 116), 0x00E00280u);
  EXPECT_EQ(ReadU16(kContext + 112), 640);
  EXPECT_EQ(ReadU32(kContext + 120), 0u);
  EXPECT_EQ(ReadU8(kContext + 125), 58);
  EXPECT_EQ(ReadU8(kContext + 126), 3);
  EXPECT_EQ(ReadU8(kContext + 127), 0);
  EXPECT_EQ(ReadU16(kContext + 140), 0x8102);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ReadF32(0x42D2A0 + 4 * i), 0.0f) << i;
  EXPECT_EQ(ReadF32(0x42D2A0 + 28), 3.0f);

  const std::uint32_t state = State();
  // The scene block (496 bytes) first, then the two packet buffers of the
  // pair at +64 (0x40000 quadwords each), +56 the second of them, then the
  // state.
  EXPECT_EQ(ReadU32(0x411580), 0x800000u);
  EXPECT_EQ(ReadU32(kContext + 64), 0x8001F0u);
  EXPECT_EQ(ReadU32(kContext + 68), 0xC001F0u);
  EXPECT_EQ(ReadU32(kContext + 56), 0xC001F0u);
  EXPECT_EQ(state, 0x10001F0u);
  EXPECT_EQ(ReadU8(state + 65), kResultsCampaign);
  EXPECT_EQ(ReadU32(state + 32), kLog);
  for (const std::uint32_t word : {36u, 40u, 52u}) EXPECT_EQ(ReadU32(state + word), 0u) << word;
  EXPECT_EQ(ReadU16(state + 44), 0);
  EXPECT_EQ(ReadU16(state + 48), 0);
  for (const std::uint32_t byte : {46u, 47u, 66u, 69u}) EXPECT_EQ(ReadU8(state + byte), 0) << byte;
  const std::uint32_t units = ReadU32(state + 24);
  EXPECT_EQ(units, state + 80);
  std::uint32_t next = units + 352 * 9;
  for (std::uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t u = units + 352 * i;
    EXPECT_EQ(ReadU32(u), next);
    EXPECT_EQ(ReadU32(u + 4), next + 16400);
    EXPECT_EQ(ReadU16(next + 16384), 0);
    EXPECT_EQ(ReadU16(next + 16386), 0);
    EXPECT_EQ(ReadU8(u + 339), 0);
    EXPECT_EQ(ReadU32(u + 340), 0u);
    next += 16400 + 512;
  }
  EXPECT_EQ(ReadU32(state + 28), next);
  const std::uint32_t sides = ReadU32(state + 16);
  EXPECT_EQ(sides, next + 48);
  for (std::uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(ReadU32(sides + 8 * s), sides + 24 + 24 * s);
    EXPECT_EQ(ReadU16(sides + 8 * s + 4), 0);
    for (std::uint32_t e = 0; e < 4; ++e) {
      EXPECT_EQ(ReadU8(sides + 24 + 24 * s + 6 * e + 1), 0) << e;
      EXPECT_EQ(ReadU16(sides + 24 + 24 * s + 6 * e + 4), 0) << e;
    }
  }
  EXPECT_EQ(ReadU32(state + 20), sides + 96);
  // The decoration table (48 bytes) is the scene's last block.
  EXPECT_EQ(0x800000 + ReadU32(kArenaUsedWord), sides + 96 + 48);
}

}  // namespace results_scene_test
