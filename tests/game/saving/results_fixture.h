// A synthetic mission for the results scene's tests: the main context, the
// work arena, the mission context, the results snapshot with its units and
// events, a debrief log, the mission result, the float constants the scene
// reads, a text window without lines and the sound layer's bank 0.
#pragma once

#include <cstdint>
#include <vector>

#include "gs_capture_fixture.h"
#include "played_effects.h"

namespace tavo::test {

struct ResultsEvent {
  std::uint32_t frame;
  std::uint8_t credit;
  std::int16_t position[3] = {0, 0, 0};  // position / 8
};

struct ResultsUnit {
  std::uint8_t type = 0;
  std::uint8_t side = 0;
  std::uint16_t score = 0;
  std::vector<ResultsEvent> events;
  std::uint8_t kind = 0;  // unit byte +106
  bool marked = false;
  std::uint8_t name = 0;
  std::int16_t start[3] = {0, 0, 0};  // position / 8
};

// One debrief log record: kind 16 (position / 8, hit flag) or kind 17.
struct ResultsLogRecord {
  std::uint8_t kind = 16;
  std::uint8_t unit = 0;
  std::int16_t position[3] = {0, 0, 0};
  bool hit = false;
  std::int8_t direction[3] = {0, 0, 0};
  std::uint8_t angles[3] = {0, 0, 0};
};

class ResultsFixture : public GsCaptureFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kMissionContext = 0x510000u;
  static constexpr std::uint32_t kResult = 0x520000u;
  static constexpr std::uint32_t kWindow = 0x530000u;
  static constexpr std::uint32_t kSnapshot = 0x42D2C0u;
  static constexpr std::uint32_t kUnits = 0x42D300u;
  static constexpr std::uint32_t kLog = 0x43A300u;

  void SetUp() override;

  // The snapshot's units (and their count), mode, data index, mission time
  // and score thresholds.
  static void WriteMission(const std::vector<ResultsUnit>& units, std::uint8_t mode, std::uint8_t index,
                           std::uint32_t time, const std::vector<std::uint32_t>& thresholds);
  // One log frame per second, then the end of the log; the snapshot's last
  // logged second is the last frame's.
  static void WriteLog(const std::vector<std::vector<ResultsLogRecord>>& seconds);
  // What the drawing reads from the game's data: the 2D and pattern set-up
  // chains (a return each), the pattern overlay's bar speeds and glow
  // sizes, box, icon, trail and cross shapes, colour pairs (player 1 0x80000010 and +1, player 2 0x20, sides
  // 0x30, 0x40, 0x50), grid fade and panel delays, font styles 3 and 6 whose
  // every character is a 16-wide sprite with its code as first UV, and the
  // panel's labels and formats.
  static void WriteDrawingData();
  // Runs the scene's first step and ends the intro at the first tick.
  static void StartScene();
  // Frames of the replay update without buttons (one tick each) until the
  // replay stops counting, at most `limit`; the number of frames run.
  static int ReplayUntilCounted(int limit = 400);

  PlayedEffects effects_;
};

}  // namespace tavo::test
