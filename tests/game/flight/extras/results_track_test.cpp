// The results track: loss events, second records and the closing records as
// the results scene's buffers hold them, read back by the real results scene;
// the buffer's end and the close once per mission start.
#include "flight/results_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../../saving/results_fixture.h"
#include "log_lines.h"
#include "saving/mission_records.h"
#include "saving/results_scene.h"

namespace tavo::test {
namespace results_track_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kState = 0x1D00000, kDefinition = 0x1D01000, kUnitHeader = 0x1D02000, kFlightUnits = 0x1D10000;
constexpr std::uint32_t kHeader = 0x42D2C0, kLogEnd = 0x4BA300;  // the log starts at kLog (0x43A300)
constexpr std::uint8_t kReserved = 0xAA;  // the log's bytes before the flight writes

class ResultsTrackTest : public ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    MarkLog();
    WriteU32(0x4104F4, kState);
    WriteU32(0x4104F0, kDefinition);
    WriteU32(0x410640, kUnitHeader);
    WriteU8(kMissionContext + 37, 1);
    WriteU8(kMissionContext + 39, 2);
    WriteF32(0x410450, 40.0f);  // heading scales of the seconds and of the closing records
    WriteF32(0x410454, 20.0f);
    Memory().Fill(kLog, kReserved, 0x2000);
  }
  static std::uint32_t Unit(std::uint32_t n) { return kFlightUnits + 160 * n; }
  // Unit n: tracking flags, class byte +100, class number +106, position,
  // angles and velocity.
  static void PutUnit(std::uint32_t n, std::uint32_t flags, std::uint8_t tracked_class, std::uint8_t class_number,
                      const float (&p)[3], const float (&a)[3], const float (&v)[3]) {
    const std::uint32_t u = Unit(n);
    WriteU32(0x2A1F70 + 4 * n, u);
    WriteU32(u + 76, flags);
    WriteU8(u + 100, tracked_class);
    WriteU8(u + 106, class_number);
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteF32(u + 4 * k, p[k]);
      WriteF32(u + 16 + 4 * k, a[k]);
      WriteF32(u + 32 + 4 * k, v[k]);
    }
    if (ReadU32(kUnitHeader) <= n) WriteU32(kUnitHeader, n + 1);
  }
  static void StartMission() { game::SetupResultsWork(); }
  static std::uint32_t WritePosition() { return ReadU32(ReadU32(0x411584)); }
  static void Record(std::uint32_t time) {
    WriteU32(kState + 40, time);
    game::RecordResultsTrack();
  }
  static std::uint32_t LossCount(std::uint32_t n) { return ReadU8(0x42D300 + 208 * n + 5); }
  static std::uint32_t LossEvent(std::uint32_t n, std::uint32_t k) { return 0x42D300 + 208 * n + 16 + 12 * k; }
};

// Entry 16 and 17 as the Part lays them out, reserved bytes untouched.
void Entry16(Bytes& out, std::uint8_t unit, Bytes angles, std::vector<std::uint16_t> position, Bytes direction,
             std::uint8_t player) {
  out.insert(out.end(), {16, kReserved, unit});
  out.insert(out.end(), angles.begin(), angles.end());
  for (std::uint16_t c : position) out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  out.insert(out.end(), direction.begin(), direction.end());
  out.push_back(player);
}
void Entry17(Bytes& out, std::uint8_t unit, std::uint8_t player) { out.insert(out.end(), {17, kReserved, unit, player}); }
void SecondHeader(Bytes& out, std::uint16_t second) {
  out.insert(out.end(), {1, kReserved, static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)});
}
void SecondEnd(Bytes& out) { out.insert(out.end(), {0, kReserved}); }

// A mission of six units played for 150 frames and closed: the stream holds
// seconds 0-2 with the tracked units and ten closing seconds of the player;
// the results scene replays it with the units where they flew.
TEST_F(ResultsTrackTest, AScriptedMissionsTrackAndWhatTheResultsSceneReadsOfIt) {
  // Player: x 800, y 64, z -1600; angles 1, -1, 0.5 (x 40: 40, -40, 20;
  // closing x 20: 20, -20, 10); velocity (3, 0, 4) of length 5, x 127/5:
  // 76.2, 0, 101.6.
  PutUnit(0, 0x11002000, 1, 0, {800.0f, 64.0f, -1600.0f}, {1.0f, -1.0f, 0.5f}, {3.0f, 0.0f, 4.0f});
  // A fixed target (class 2) and a moving one far out: x and y saturate
  // (0xFFFF, 0), z 7/8 truncates to 0; no velocity, no direction.
  PutUnit(1, 0x10002000, 1, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  PutUnit(2, 0x10002000, 1, 1, {1e12f, -1e12f, 7.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  // Not listed: one without the 0x2000 flag, one whose class byte is 0.
  PutUnit(3, 0x10000000, 1, 1, {8.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  PutUnit(4, 0x10002000, 0, 1, {8.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  // A moving unit destroyed by player 2 (+99 = 1) in frames 70-73.
  PutUnit(5, 0x10002000, 1, 1, {-80.0f, 16.0f, 24.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  WriteU8(Unit(5) + 99, 1);
  WriteU32(kState + 44, 1111);
  WriteU32(kState + 48, 2222);
  WriteU32(kState + 32, 0x4);
  WriteU32(kDefinition + 24, 24);
  for (std::uint32_t k = 0; k < 3; ++k) {
    WriteU32(kDefinition + 56 + 4 * k, 56 + 4 * k);
    WriteU32(kDefinition + 72 + 4 * k, 72 + 4 * k);
  }
  StartMission();
  for (std::uint32_t t = 0; t <= 150; ++t) {
    WriteU32(Unit(5) + 76, t >= 70 && t < 74 ? 0x10202000 : 0x10002000);
    Record(t);
  }
  game::CloseResultsTrack();

  Bytes expected;
  for (std::uint16_t s = 0; s < 3; ++s) {
    SecondHeader(expected, s);
    Entry16(expected, 0, {40, 0xD8, 20}, {100, 8, 0xFF38}, {76, 0, 101}, 1);
    Entry17(expected, 1, 0);
    Entry16(expected, 2, {0, 0, 0}, {0xFFFF, 0, 0}, {0, 0, 0}, 0);
    Entry16(expected, 5, {0, 0, 0}, {0xFFF6, 2, 3}, {0, 0, 0}, 0);
    SecondEnd(expected);
  }
  for (std::uint16_t s = 3; s < 13; ++s) {
    SecondHeader(expected, s);
    Entry16(expected, 0, {20, 0xEC, 10}, {100, 8, 0xFF38}, {76, 0, 101}, 1);
    SecondEnd(expected);
  }
  expected.push_back(255);
  EXPECT_EQ(ReadBytes(kLog, static_cast<std::uint32_t>(expected.size())), expected);
  EXPECT_EQ(WritePosition(), kLog + expected.size() + 1);
  EXPECT_EQ(ReadU32(ReadU32(0x411584) + 4), kLog + 2 * (4 + 16 + 4 + 16 + 16 + 2));  // the last second's start
  // The header: last second 2 + 10 closing seconds, the end time, the phase
  // lengths, phase B reached and the mission's goal and thresholds.
  EXPECT_EQ(ReadU16(kHeader + 12), 12);
  EXPECT_EQ(ReadU32(kHeader + 0), 150u);
  EXPECT_EQ(ReadU32(kHeader + 16), 1111u);
  EXPECT_EQ(ReadU32(kHeader + 20), 2222u);
  EXPECT_EQ(ReadU8(kHeader + 24), 1);
  const std::uint32_t summary[] = {24, 64, 60, 56, 80, 76, 72};
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ReadU32(kHeader + 28 + 4 * i), summary[i]) << i;
  // Four loss events of unit 5 credited to player 2, its position / 8.
  EXPECT_EQ(LossCount(5), 4u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t e = LossEvent(5, k);
    EXPECT_EQ(ReadU32(e), 70 + k);
    EXPECT_EQ(ReadBytes(e + 4, 7), (Bytes{0xF6, 0xFF, 2, 0, 3, 0, 2}));
  }
  for (std::uint32_t n = 0; n < 5; ++n) EXPECT_EQ(LossCount(n), 0u) << n;

  // The results scene replays the track: its first second puts every listed
  // unit where the flight saw it.
  StartScene();
  game::RunReplayTick();
  const std::uint32_t state = ReadU32(0x41157C);
  const auto replay = [&](std::uint32_t n) { return ReadU32(state + 24) + 352 * n; };
  const std::uint32_t u0 = replay(0);
  EXPECT_EQ(ReadF32(u0 + 80), 800.0f);
  EXPECT_EQ(ReadF32(u0 + 84), 64.0f);
  EXPECT_EQ(ReadF32(u0 + 88), -1600.0f);
  // Angles back within two byte steps (2 pi / 255) of the flight's: a
  // negative angle's byte wraps at 256, the scene's scale at 255.
  const float angles[] = {1.0f, -1.0f, 0.5f};
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_NEAR(ReadF32(u0 + 160 + 4 * k), angles[k], 2 * 6.2832f / 255.0f) << k;
  EXPECT_NEAR(ReadF32(u0 + 208), 0.6f, 1.0f / 127.0f);
  EXPECT_EQ(ReadF32(u0 + 212), 0.0f);
  EXPECT_NEAR(ReadF32(u0 + 216), 0.8f, 1.0f / 127.0f);
  EXPECT_EQ(ReadF32(replay(5) + 80), -80.0f);
  EXPECT_EQ(ReadF32(replay(5) + 84), 16.0f);
  EXPECT_EQ(ReadF32(replay(5) + 88), 24.0f);
  EXPECT_EQ(ReadU8(state + 46), 3);  // the three moving units shown in the first second
  EXPECT_EQ(ReadU32(state + 32), kLog + 58);  // the scene read the whole first second
  EXPECT_EQ(CountLogLines("debrief log"), 0);
}

TEST_F(ResultsTrackTest, SecondsStartOnWholeSecondsOnce) {
  PutUnit(0, 0x11002000, 1, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  StartMission();
  struct Step {
    std::uint32_t time;
    std::int32_t second;  // -1: no record
  };
  // A paused frame repeats the mission time: its second is written once.
  const Step steps[] = {{59, -1}, {60, 1}, {60, -1}, {61, -1}, {119, -1}, {120, 2}, {180, 3}, {181, -1}};
  std::uint32_t position = kLog;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    Record(s.time);
    if (s.second < 0) {
      EXPECT_EQ(WritePosition(), position);
      continue;
    }
    EXPECT_EQ(ReadBytes(position, 10), (Bytes{1, kReserved, static_cast<std::uint8_t>(s.second), 0, 17, kReserved, 0,
                                              1, 0, kReserved}));
    EXPECT_EQ(ReadU32(ReadU32(0x411584) + 4), position);
    position += 10;
    EXPECT_EQ(WritePosition(), position);
    EXPECT_EQ(ReadU16(kHeader + 12), s.second);
  }
  // A mission ending at 125 seconds closes with seconds 126 to 135, here of
  // player 2's aircraft (the followed player 1 of the mission context).
  PutUnit(1, 0x10002000, 1, 1, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  WriteU8(kMissionContext + 45, 1);
  WriteU32(kState + 40, 125 * 60 + 59);
  game::CloseResultsTrack();
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ReadU16(position + 22 * i + 2), 126 + i) << i;
    EXPECT_EQ(ReadU8(position + 22 * i + 6), 1) << i;
  }
  EXPECT_EQ(ReadU16(kHeader + 12), 13);
}

// Classes 2 and 3 are listed by index and flag only; a stale 255 just before
// the log does not make a fresh track look closed.
TEST_F(ResultsTrackTest, EntryKindsByClassNumber) {
  const std::uint8_t classes[] = {0, 1, 2, 3, 4};
  for (std::uint32_t n = 0; n < 5; ++n) {
    PutUnit(n, 0x10002000, 1, classes[n], {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  }
  WriteBytes(kLog - 2, {255, 255});
  StartMission();
  Record(60);
  std::uint32_t p = kLog + 4;
  const std::uint8_t kinds[] = {16, 16, 17, 17, 16};
  for (std::uint32_t n = 0; n < 5; ++n) {
    EXPECT_EQ(ReadU8(p), kinds[n]) << n;
    EXPECT_EQ(ReadU8(p + 2), n);
    p += kinds[n] == 16 ? 16 : 4;
  }
  EXPECT_EQ(ReadU8(p), 0);
  EXPECT_EQ(WritePosition(), p + 2);
}

TEST_F(ResultsTrackTest, LossEventsByDestroyerAndPlayersUpToSixteen) {
  // Units 0 and 1 (the players) count without their class byte; unit 2, the
  // first of the others, does not.
  for (std::uint32_t n = 0; n < 6; ++n) {
    PutUnit(n, 0x10200000, n <= 2 ? 0 : 1, 1, {8.0f * n, 16.0f, 24.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  }
  const std::uint8_t destroyer[] = {0, 1, 2, 2, 255, 1};
  for (std::uint32_t n = 0; n < 6; ++n) WriteU8(Unit(n) + 99, destroyer[n]);
  WriteU32(Unit(4) + 76, 0x10000000);  // not destroyed
  StartMission();
  for (std::uint32_t t = 1; t <= 20; ++t) Record(t);
  struct Expect {
    std::uint32_t count;
    std::uint8_t kind;
  };
  const Expect one_player[] = {{16, 1}, {16, 2}, {0, 0}, {16, 3}, {0, 0}, {16, 2}};
  for (std::uint32_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(LossCount(n), one_player[n].count);
    if (one_player[n].count == 0) continue;
    EXPECT_EQ(ReadU8(LossEvent(n, 0) + 10), one_player[n].kind);
    EXPECT_EQ(ReadU32(LossEvent(n, 15)), 16u);  // the sixteenth frame's; later frames write nothing
    EXPECT_EQ(ReadU16(LossEvent(n, 0) + 4), n);
  }
  // Two players: each player's events credit the other; unit 2, listed now
  // by its class byte, keeps its destroyer's kind.
  WriteU8(kMissionContext + 37, 2);
  WriteU8(Unit(2) + 100, 1);
  StartMission();
  Record(21);
  EXPECT_EQ(ReadU8(kHeader + 15), 2);
  EXPECT_EQ(ReadU8(LossEvent(0, 0) + 10), 2);
  EXPECT_EQ(ReadU8(LossEvent(1, 0) + 10), 1);
  EXPECT_EQ(ReadU8(LossEvent(2, 0) + 10), 3);
  EXPECT_EQ(ReadU8(LossEvent(3, 0) + 10), 3);
}

TEST_F(ResultsTrackTest, TheTrackClosesOncePerMissionStart) {
  PutUnit(0, 0x11002000, 1, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  StartMission();
  Record(60);
  WriteU32(kState + 40, 100);
  game::CloseResultsTrack();
  const std::uint32_t closed = WritePosition();
  EXPECT_EQ(closed, kLog + 10 + 222);
  EXPECT_EQ(ReadU8(closed - 2), 255);
  const Bytes track = ReadBytes(kLog, 0x400);
  WriteU32(kHeader + 0, 0x5EED);
  // Play goes on with the end mark set: the frames record no second and a
  // later close writes nothing.
  Record(120);
  WriteU32(kState + 40, 130);
  game::CloseResultsTrack();
  EXPECT_EQ(WritePosition(), closed);
  EXPECT_EQ(ReadBytes(kLog, 0x400), track);
  EXPECT_EQ(ReadU16(kHeader + 12), 11);
  EXPECT_EQ(ReadU32(kHeader + 0), 0x5EEDu);
  EXPECT_EQ(CountLogLines("already closed"), 1);
  // The next mission start opens a new track, which closes again.
  StartMission();
  Record(60);
  WriteU32(kState + 40, 100);
  game::CloseResultsTrack();
  EXPECT_EQ(WritePosition(), closed);
  EXPECT_EQ(ReadU32(kHeader + 0), 100u);
}

TEST_F(ResultsTrackTest, AMissionThatFillsTheBufferStopsRecordingAndStillCloses) {
  // Every one of 255 units listed each second: 4086 bytes a second.
  for (std::uint32_t n = 0; n < 255; ++n) {
    PutUnit(n, 0x10002000, 1, 1, {8.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  }
  Memory().Fill(kLogEnd, 0x5A, 64);
  StartMission();
  std::uint32_t last = 0;
  for (std::uint32_t t = 0; t <= 60 * 140; t += 60) {
    Record(t);
    if (ReadU16(kHeader + 12) == t / 60) last = t / 60;
  }
  // 128 seconds fit with the closing records' room after them.
  EXPECT_EQ(last, 127u);
  EXPECT_EQ(WritePosition(), kLog + 128 * 4086);
  EXPECT_GT(WritePosition() + 4086 + 222, kLogEnd);  // the next second would not leave the closing room
  EXPECT_EQ(CountLogLines("buffer is full"), 1);
  game::CloseResultsTrack();
  EXPECT_LE(WritePosition(), kLogEnd);
  EXPECT_EQ(ReadU8(WritePosition() - 2), 255);
  EXPECT_EQ(ReadBytes(kLogEnd, 64), Bytes(64, 0x5A));
  EXPECT_EQ(ReadU16(kHeader + 12), 137);

  // The closing records fit exactly at the end: written, and a later close
  // sees the track closed; one byte less room writes nothing.
  StartMission();
  WriteU32(ReadU32(0x411584), kLogEnd - 222);
  WriteU32(kState + 40, 600);
  game::CloseResultsTrack();
  EXPECT_EQ(WritePosition(), kLogEnd);
  EXPECT_EQ(ReadU8(kLogEnd - 2), 255);
  game::CloseResultsTrack();
  EXPECT_EQ(CountLogLines("already closed"), 1);
  StartMission();
  WriteU32(ReadU32(0x411584), kLogEnd - 221);
  game::CloseResultsTrack();
  EXPECT_EQ(WritePosition(), kLogEnd - 221);
  EXPECT_EQ(CountLogLines("no room for the closing records"), 1);
  // A write position the buffer cannot hold writes nothing.
  StartMission();
  WriteU32(ReadU32(0x411584), kLogEnd - 100);
  WriteU32(kState + 40, 600);
  game::CloseResultsTrack();
  EXPECT_EQ(WritePosition(), kLogEnd - 100);
  EXPECT_EQ(ReadBytes(kLogEnd, 64), Bytes(64, 0x5A));
  EXPECT_EQ(CountLogLines("no room for the closing records"), 1);
}

// The room a second needs is that of the units it lists: a mission that
// counts many units but tracks few records its seconds up to the closing
// records' room, and stops only where the second it lists would not fit.
TEST_F(ResultsTrackTest, TheBuffersEndIsMeasuredByTheUnitsASecondLists) {
  // 255 units counted; only unit 0 is tracked (a moving entry: 22 bytes a second).
  for (std::uint32_t n = 0; n < 255; ++n) {
    PutUnit(n, n == 0 ? 0x10002000 : 0, 1, 1, {8.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  }
  Memory().Fill(kLogEnd, 0x5A, 64);
  struct Case {
    std::uint32_t room;  // bytes from the write position to the buffer's end
    bool recorded;
  };
  const Case cases[] = {{22 + 222, true}, {22 + 222 + 1000, true}, {22 + 221, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    StartMission();
    const std::uint32_t start = kLogEnd - c.room;
    WriteU32(ReadU32(0x411584), start);
    Record(60);
    EXPECT_EQ(WritePosition(), c.recorded ? start + 22 : start);
    EXPECT_EQ(ReadU16(kHeader + 12), c.recorded ? 1 : 0xFFFF);
    if (c.recorded) {
      EXPECT_EQ(ReadU8(start), 1);
      EXPECT_EQ(ReadU16(start + 2), 1);
      EXPECT_EQ(ReadU8(start + 4), 16);
      EXPECT_EQ(ReadU8(start + 20), 0);
    }
    // The closing records still fit after whatever was recorded.
    WriteU32(kState + 40, 70);
    game::CloseResultsTrack();
    EXPECT_LE(WritePosition(), kLogEnd);
    EXPECT_EQ(ReadU8(WritePosition() - 2), 255);
  }
  EXPECT_EQ(ReadBytes(kLogEnd, 64), Bytes(64, 0x5A));
  EXPECT_EQ(CountLogLines("buffer is full"), 1);
}

// Only the units below the header's count are listed and get loss events:
// a tracked, destroyed unit just past the count is left out.
TEST_F(ResultsTrackTest, OnlyTheUnitsTheHeaderCountsAreRecorded) {
  for (std::uint32_t n = 0; n < 3; ++n) {
    PutUnit(n, 0x10202000, 1, n == 1 ? 2 : 1, {8.0f, 16.0f, 24.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  }
  StartMission();
  WriteU8(kHeader + 14, 2);
  Record(60);
  Bytes expected;
  SecondHeader(expected, 1);
  Entry16(expected, 0, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, 0);
  Entry17(expected, 1, 0);
  SecondEnd(expected);
  EXPECT_EQ(ReadBytes(kLog, static_cast<std::uint32_t>(expected.size()) + 1),
            [&] { Bytes b = expected; b.push_back(kReserved); return b; }());
  EXPECT_EQ(WritePosition(), kLog + expected.size());
  EXPECT_EQ(LossCount(0), 1u);
  EXPECT_EQ(LossCount(1), 1u);
  EXPECT_EQ(LossCount(2), 0u);
  // The room a second needs counts the same units: with the third listed it
  // would not fit here.
  StartMission();
  WriteU8(kHeader + 14, 2);
  WriteU32(ReadU32(0x411584), kLogEnd - (4 + 16 + 4 + 2) - 222);
  Record(120);
  EXPECT_EQ(WritePosition(), kLogEnd - 222);
}

// The destroyed and player-controlled bits are read alone: units carrying
// every other flag bit record no loss and are not marked as the player's; a
// loss event writes its eleven bytes and leaves its reserved byte.
TEST_F(ResultsTrackTest, LossAndPlayerMarksReadOnlyTheirOwnFlagBits) {
  const float p[3] = {8.0f, 16.0f, 24.0f}, zero[3] = {0.0f, 0.0f, 0.0f};
  PutUnit(0, 0xFEDFFFFF, 1, 1, p, zero, zero);
  PutUnit(1, 0xFEDFFFFF, 1, 2, p, zero, zero);
  PutUnit(2, 0x10202000, 1, 1, p, zero, zero);
  WriteF32(Unit(2) + 12, 2048.0f);  // a w whose eighth (0x0100) would show past z
  WriteU8(Unit(2) + 99, 7);
  StartMission();
  for (std::uint32_t n = 0; n < 3; ++n) Memory().Fill(LossEvent(n, 0), 0x5A, 24);
  Record(60);
  Bytes expected;
  SecondHeader(expected, 1);
  Entry16(expected, 0, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, 0);
  Entry17(expected, 1, 0);
  Entry16(expected, 2, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, 0);
  SecondEnd(expected);
  EXPECT_EQ(ReadBytes(kLog, static_cast<std::uint32_t>(expected.size())), expected);
  EXPECT_EQ(LossCount(0), 0u);
  EXPECT_EQ(LossCount(1), 0u);
  EXPECT_EQ(LossCount(2), 1u);
  // Time 60, x/8 1, y/8 2, z/8 3, kind 3, the reserved byte; the next event untouched.
  EXPECT_EQ(ReadBytes(LossEvent(2, 0), 24),
            (Bytes{60, 0, 0, 0, 1, 0, 2, 0, 3, 0, 3, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                   0x5A, 0x5A}));
}

// The close sets bit 0 of the end flags when the mission reached phase B and
// keeps the flags' other bits.
TEST_F(ResultsTrackTest, TheCloseAddsThePhaseBBitToTheEndFlags) {
  PutUnit(0, 0x11002000, 1, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  struct Case {
    std::uint32_t state_flags;
    std::uint8_t before, after;
  };
  const Case cases[] = {{0x4, 0x40, 0x41}, {0x0, 0x40, 0x40}, {0x8, 0x02, 0x02}, {0xC, 0x01, 0x01}, {0x4, 0x00, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state_flags * 0x100 + c.before);
    StartMission();
    WriteU32(kState + 32, c.state_flags);
    WriteU8(kHeader + 24, c.before);
    WriteU32(kState + 40, 100);
    game::CloseResultsTrack();
    EXPECT_EQ(ReadU8(kHeader + 24), c.after);
  }
}

}  // namespace
}  // namespace results_track_test
}  // namespace tavo::test
