#include "results_fixture.h"

#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_text.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/text_window.h"
#include "guest_math_tables.h"
#include "saving/mission_records.h"
#include "saving/results_drawing.h"
#include "saving/results_scene.h"
#include "translated_registry.h"

#include <string>
#include <utility>

namespace tavo::test {

using namespace tavo::game;
namespace rd = tavo::game::results_data;
namespace rt = tavo::game::results_text;

namespace {

void PutText(std::uint32_t at, const std::string& text) {
  guest::GuestMemory::Instance().Write(at, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

constexpr std::uint32_t kGlyphs = 0x570000u;
constexpr std::uint32_t kStrings = 0x580000u;

void PutVector(std::uint32_t a, float x, float y, float z, float w) {
  guest::StoreF32(a, x);
  guest::StoreF32(a + 4, y);
  guest::StoreF32(a + 8, z);
  guest::StoreF32(a + 12, w);
}
void WriteTables() {
  for (std::uint32_t c = 0; c < 8; ++c) {
    PutVector(rd::kBoxCorners + 16 * c, (c & 1) ? 64.0f : -64.0f, (c & 4) ? 64.0f : 0.0f, (c & 2) ? 64.0f : -64.0f,
              0.0f);
  }
  for (std::uint32_t c = 0; c < 6; ++c) {
    PutVector(rd::kIconCorners + 16 * c, c % 3 == 0 ? 100.0f : -100.0f, 0.0f, static_cast<float>(10 * c), 1.0f);
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    PutVector(kTrailVectors + 16 * k, (k & 1) ? 20.0f : -20.0f, 0.0f, (k & 2) ? 20.0f : -20.0f, 1.0f);
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    PutVector(rd::kCrossEnds + 16 * k, (k & 1) ? 30.0f : -30.0f, 0.0f, (k & 2) ? 30.0f : -30.0f, 0.0f);
  }
  guest::StoreU64(rd::kMarkerColour, 0x80FFFFFFull);
  const std::uint32_t pairs[] = {rd::kPlayer1Colours, rd::kPlayer2Colours, rd::kSideColours, rd::kSideColours + 16,
                                 rd::kSideColours + 32};
  for (std::uint32_t i = 0; i < 5; ++i) {
    guest::StoreU64(pairs[i], 0x80000000ull | 0x10u * (i + 1));
    guest::StoreU64(pairs[i] + 8, (0x80000000ull | 0x10u * (i + 1)) + 1);
  }
  guest::StoreF32(rd::kGridFadeStart, 33.0f);
  guest::StoreF32(rd::kGridFadeScale, 2.0f);
  guest::StoreF32(rd::kPanelDelayF, 3.0f);
  guest::StoreF32(rd::kPanelDelayH, 4.0f);
}
// Font styles 3 and 6: every printable character a sprite of width 16
// whose first UV is its code.
void WriteFont() {
  for (const std::uint32_t style : {3u, 6u}) {
    guest::StoreU16(kFontStyles + 8 * style, 0);
    guest::StoreU32(kFontStyles + 8 * style + 4, 0);
    guest::StoreU16(kFontStyleGlyphs + 8 * style, 0x20);
    guest::StoreU16(kFontStyleGlyphs + 8 * style + 2, 0x5F);
    guest::StoreU32(kFontStyleGlyphs + 8 * style + 4, kGlyphs);
  }
  for (std::uint32_t e = 0; e < 0x60; ++e) {
    guest::StoreU16(kGlyphs + 16 * e, 16);
    guest::StoreU32(kGlyphs + 16 * e + 8, 0x20 + e);
  }
}
std::uint32_t PutString(const std::string& s) {
  static std::uint32_t next = kStrings;
  if (next > kStrings + 0x8000) next = kStrings;
  const std::uint32_t at = next;
  PutText(at, s);
  next += static_cast<std::uint32_t>(s.size() + 16) & ~15u;
  return at;
}
void WriteStrings() {
  const std::pair<std::uint32_t, const char*> texts[] = {
      {rt::kTimeFormat, "%d:%02d.%02d"}, {rt::kCountFormat, "x%d"}, {rt::kScoreFormat, "%d"},
      {rt::kPanelScoreFormat, "S%d"}, {rt::kMissionTitleFormat, "M%d"}, {rt::kSpecialTitleFormat, "SP%d"},
      {rt::kScoreLabel, "SCORE"}, {rt::kScoreParFormat, "%d/%d"}, {rt::kPointsLabel, "POINTS"},
      {rt::kPointsFormat, "%d"}, {rt::kTotalPointsFormat, "T%d"}, {rt::kPrefixMeasureFormat, "%d"},
      {rt::kPrefixText, "+"}, {rt::kBonusLabel, "BONUS"}, {rt::kMissionPointsLabel, "EARNED"},
      {rt::kCampaignTotalLabel, "TOTAL"}, {rt::kBlank, "-"}, {rt::kMissionTimeLabel, "TIME"},
      {rt::kFirstPartLabel, "PART1"}, {rt::kSecondPartLabel, "PART2"}, {rt::kGroundLabel, "GROUND"},
      {rt::kNavalLabel, "NAVAL"}, {rt::kTotalLabel, "SUM"}, {rt::kAircraftLabel, "AIR"}};
  for (const auto& [address, text] : texts) PutText(address, text);
  for (std::uint32_t g = 0; g < 5; ++g) guest::StoreU32(rd::kGradeLabels + 4 * g, PutString("G" + std::to_string(g)));
  guest::StoreU32(rd::kUnitNames + 4 * 7, PutString("FIGHTER"));
}


}  // namespace

void ResultsFixture::SetUp() {
  GsCaptureFixture::SetUp();
  WriteU32(kMainContextPointerWord, kContext);
  WriteU16(kContext + 112, 640);
  WriteU16(kContext + 114, 448);
  WriteU32(kArenaBaseWord, 0x800000);
  WriteU32(kArenaSizeWord, 0x1400000);
  WriteU32(kMissionContextWord, kMissionContext);
  WriteU32(kResultsSnapshotWord, kSnapshot);
  WriteU32(kMissionResultWord, kResult);
  WriteGuestMathTables(0x3F0000u);
  WriteFittedVu0SineCoefficients();
  constexpr float kPi = 3.14159265f;
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    const std::uint32_t k = kAngleWrapConstants + 16 * axis;
    WriteF32(k, kPi);
    WriteF32(k + 4, 2 * kPi);
    WriteF32(k + 8, -kPi);
    WriteF32(k + 12, 2 * kPi);
  }
  WriteF32(kCameraDefaultFar, 20000.0f);
  WriteF32(kCameraDefaultDepthNear, 65535.0f);

  namespace rc = results_constant;
  WriteF32(rc::kIntroStep, 6.0f);  // the intro ends at the first tick
  WriteF32(rc::kLeaveStep, 0.05f);
  WriteF32(rc::kMarkerStep, 0.25f);
  WriteF32(rc::kAngleScale, 2 * kPi);
  WriteF32(rc::kAngleWrap, kPi);
  WriteF32(rc::kNextAngleScale, 2 * kPi);
  WriteF32(rc::kNextAngleWrap, kPi);
  WriteF32(rc::kCurveOut, 0.25f);
  WriteF32(rc::kCurveIn, -0.25f);
  WriteF32(rc::kStartTimer, 0.0f);
  WriteF32(rc::kExitTimer, 1.0f);
  WriteF32(rc::kFadeInStep, 0.5f);
  WriteF32(rc::kFadeInLength, 2.0f);
  WriteF32(rc::kExitStep, 0.5f);
  WriteF32(rc::kExitLength, 1.0f);

  // A text window without lines to show.
  InitTextWindow(kWindow, 0);
  const std::uint32_t layout = kWindow + 0x100;
  WriteU32(layout, layout + 0x20);
  WriteU16(layout + 4, 1);
  WriteU32(layout + 0x20, layout + 0x40);
  WriteU16(layout + 0x24, 0);
  WriteU32(kWindow + text_window_field::kLayout, layout);
  WriteU8(kWindow + text_window_field::kFlags, kWindowLoaded);
  WriteU32(kResultsWindowWord, kWindow);

  effects_.Prepare();
}

void ResultsFixture::WriteMission(const std::vector<ResultsUnit>& units, std::uint8_t mode, std::uint8_t index,
                                  std::uint32_t time, const std::vector<std::uint32_t>& thresholds) {
  WriteU32(kSnapshot + results_snapshot::kMissionTime, time);
  WriteU32(kSnapshot + results_snapshot::kDebriefLog, kLog);
  WriteU32(kSnapshot + results_snapshot::kUnits, kUnits);
  WriteU8(kSnapshot + results_snapshot::kUnitCount, static_cast<std::uint8_t>(units.size()));
  WriteU8(kSnapshot + results_snapshot::kMode, mode);
  WriteU8(kSnapshot + results_snapshot::kDataIndex, index);
  for (std::size_t i = 0; i < thresholds.size(); ++i) {
    WriteU32(kSnapshot + results_snapshot::kScoreThresholds + 4 * static_cast<std::uint32_t>(i), thresholds[i]);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const ResultsUnit& u = units[i];
    const std::uint32_t e = kUnits + snapshot_unit::kBytes * static_cast<std::uint32_t>(i);
    WriteU8(e + snapshot_unit::kType, u.type);
    WriteU8(e + snapshot_unit::kKind, u.kind);
    WriteU8(e + snapshot_unit::kSide, u.side);
    WriteU8(e + snapshot_unit::kNameIndex, u.name);
    WriteU8(e + snapshot_unit::kMarked, u.marked ? 1 : 0);
    WriteU8(e + snapshot_unit::kEventCount, static_cast<std::uint8_t>(u.events.size()));
    WriteU16(e + snapshot_unit::kScore, u.score);
    for (std::uint32_t k = 0; k < 3; ++k) WriteU16(e + snapshot_unit::kStartX + 2 * k, static_cast<std::uint16_t>(u.start[k]));
    for (std::size_t k = 0; k < u.events.size(); ++k) {
      const std::uint32_t ev = SnapshotEventAddress(e, static_cast<std::uint32_t>(k));
      WriteU32(ev + snapshot_event::kFrame, u.events[k].frame);
      WriteU8(ev + snapshot_event::kCredit, u.events[k].credit);
    }
  }
}

void ResultsFixture::WriteLog(const std::vector<std::vector<ResultsLogRecord>>& seconds) {
  std::uint32_t p = kLog;
  for (std::size_t s = 0; s < seconds.size(); ++s) {
    WriteBytes(p, {1, 0});
    WriteU16(p + 2, static_cast<std::uint16_t>(s));
    p += 4;
    for (const ResultsLogRecord& r : seconds[s]) {
      WriteU8(p, r.kind);
      WriteU8(p + 1, 0);
      WriteU8(p + 2, r.unit);
      if (r.kind == 16) {
        WriteBytes(p + 3, {0, 0, 0});
        for (std::uint32_t k = 0; k < 3; ++k) {
          WriteU16(p + 6 + 2 * k, static_cast<std::uint16_t>(r.position[k]));
          WriteU8(p + 12 + k, static_cast<std::uint8_t>(r.direction[k]));
        }
        WriteU8(p + 15, r.hit ? 1 : 0);
        p += 16;
      } else {
        WriteU8(p + 3, r.hit ? 1 : 0);
        p += 4;
      }
    }
    WriteBytes(p, {0, 0});
    p += 2;
  }
  WriteU8(p, 255);
  WriteU16(kSnapshot + results_snapshot::kLastSecond, static_cast<std::uint16_t>(seconds.size() - 1));
}

void ResultsFixture::StartScene() {
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  InitResultsScene(&result, &args);
}

void ResultsFixture::WriteDrawingData() {
  WriteWords(k2DSetupChain, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteTables();
  WriteFont();
  WriteStrings();
}

int ResultsFixture::ReplayUntilCounted(int limit) {
  int n = 0;
  while ((ReadU8(ReadU32(kResultsStateWord) + results_state::kFlags) & kResultsCounting) && n < limit) {
    WriteU32(kContext + 688, 0);
    WriteU32(kContext + 692, 0);
    UpdateResultsReplay();
    ++n;
  }
  return n;
}

}  // namespace tavo::test
