/*
 * Fills guest memory with a made-up mission so that the results scene can run without the game's
 * data. SetUp lays down the pointer words, maths tables and tuning floats; WriteMission and
 * WriteLog fill the snapshot and the log it points to, in either order, since they write different
 * snapshot fields. StartScene comes after these, because the scene's first step already reads
 * them, and ReplayUntilCounted then drives the replay through the state that step allocates.
 */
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

namespace {

// The length takes in the terminating zero, so the guest reads a C string.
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
  // Bit 0 of c picks x, bit 1 z and bit 2 y: corner 5 is (64, 64, -64). The eight vectors end at
  // 0x3B0090, where the first colour pair starts.
  for (std::uint32_t c = 0; c < 8; ++c) {
    PutVector(0x3B0010 + 16 * c, (c & 1) ? 64.0f : -64.0f, (c & 4) ? 64.0f : 0.0f, (c & 2) ? 64.0f : -64.0f,
              0.0f);
  }
  for (std::uint32_t c = 0; c < 6; ++c) {
    PutVector(0x3B00F0 + 16 * c, c % 3 == 0 ? 100.0f : -100.0f, 0.0f, static_cast<float>(10 * c), 1.0f);
  }
  // These points have w 1, so a unit's world matrix translates them too and trail samples land
  // around the unit.
  for (std::uint32_t k = 0; k < 4; ++k) {
    PutVector(0x3B0150 + 16 * k, (k & 1) ? 20.0f : -20.0f, 0.0f, (k & 2) ? 20.0f : -20.0f, 1.0f);
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    PutVector(0x409C60 + 16 * k, (k & 1) ? 30.0f : -30.0f, 0.0f, (k & 2) ? 30.0f : -30.0f, 0.0f);
  }
  guest::StoreU64(0x3B00E0, 0x80FFFFFFull);
  const std::uint32_t pairs[] = {0x3B0090, 0x3B00A0, 0x3B00B0, 0x3B00B0 + 16,
                                 0x3B00B0 + 32};
  // Each colour differs from the others, so a drawn value tells its pair and half: i = 2 gives
  // 0x80000030 and 0x80000031.
  for (std::uint32_t i = 0; i < 5; ++i) {
    guest::StoreU64(pairs[i], 0x80000000ull | 0x10u * (i + 1));
    guest::StoreU64(pairs[i] + 8, (0x80000000ull | 0x10u * (i + 1)) + 1);
  }
  guest::StoreF32(0x410428, 33.0f);
  guest::StoreF32(0x41042C, 2.0f);
  guest::StoreF32(0x410430, 3.0f);
  guest::StoreF32(0x410434, 4.0f);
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
  // Entry e is character 0x20 + e: 'A' (0x41) is entry 0x21, at kGlyphs + 0x210. Both styles point
  // to this one table.
  for (std::uint32_t e = 0; e < 0x60; ++e) {
    guest::StoreU16(kGlyphs + 16 * e, 16);
    guest::StoreU32(kGlyphs + 16 * e + 8, 0x20 + e);
  }
}
// Hands out 16-byte slots in turn and returns the guest address. The position outlives a test and
// wraps after 0x8000 bytes, so old strings are overwritten in time. Adding 16 before rounding down
// leaves room for the zero: 15 characters take 16 bytes, 16 take 32.
std::uint32_t PutString(const std::string& s) {
  static std::uint32_t next = kStrings;
  if (next > kStrings + 0x8000) next = kStrings;
  const std::uint32_t at = next;
  PutText(at, s);
  next += static_cast<std::uint32_t>(s.size() + 16) & ~15u;
  return at;
}
void WriteStrings() {
  // A text must fit, with its zero, before the next address in use: "POINTS" takes 7 of the 8
  // bytes at 0x411538, and two letters more would run into the format at 0x411540.
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x409CA0, "%d:%02d.%02d"}, {0x411500, "x%d"}, {0x411508, "%d"},
      {0x411528, "S%d"}, {0x409CF0, "M%d"}, {0x409D40, "SP%d"},
      {0x411530, "SCORE"}, {0x409D00, "%d/%d"}, {0x411538, "POINTS"},
      {0x411550, "%d"}, {0x411558, "T%d"}, {0x411540, "%d"},
      {0x411548, "+"}, {0x409D10, "BONUS"}, {0x409D20, "EARNED"},
      {0x409D30, "TOTAL"}, {0x411560, "-"}, {0x411568, "TIME"},
      {0x409D58, "PART1"}, {0x409D68, "PART2"}, {0x409CC0, "GROUND"},
      {0x411520, "NAVAL"}, {0x409CD0, "SUM"}, {0x4114F8, "AIR"}};
  for (const auto& [address, text] : texts) PutText(address, text);
  for (std::uint32_t g = 0; g < 5; ++g) guest::StoreU32(0x3AFFC8 + 4 * g, PutString("G" + std::to_string(g)));
  guest::StoreU32(0x2B7008 + 4 * 7, PutString("FIGHTER"));
}


}  // namespace

void ResultsFixture::SetUp() {
  GsCaptureFixture::SetUp();
  WriteU32(kMainContextPointerWord, kContext);
  WriteU16(kContext + 112, 640);
  WriteU16(kContext + 114, 448);
  // The arena is 20 MB. Each scene start takes two packet buffers of 4 MB and about 17 KB per
  // unit, so tests that start the scene repeatedly set kArenaUsedWord back to 0.
  WriteU32(kArenaBaseWord, 0x800000);
  WriteU32(kArenaSizeWord, 0x1400000);
  WriteU32(0x4104A4, kMissionContext);
  WriteU32(0x411578, kSnapshot);
  WriteU32(0x4114D8, kResult);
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

  // The timer starts at 0 (0x410438) and the intro ends above 5.0, so one step of 6.0 is enough.
  WriteF32(0x410404, 6.0f);  // the intro ends at the first tick
  WriteF32(0x410408, 0.05f);
  // A hit marker grows by this much a tick and ends at 1.0, after four ticks.
  WriteF32(0x41040C, 0.25f);
  // Scale and wrap limit of the angle bytes: 127 stays just below pi, while 128 passes it and has
  // 2 pi taken off. The next pair does the same for the look-ahead.
  WriteF32(0x410410, 2 * kPi);
  WriteF32(0x410414, kPi);
  WriteF32(0x410418, 2 * kPi);
  WriteF32(0x41041C, kPi);
  WriteF32(0x410420, 0.25f);
  WriteF32(0x410424, -0.25f);
  WriteF32(0x410438, 0.0f);
  WriteF32(0x41043C, 1.0f);
  WriteF32(0x410440, 0.5f);
  WriteF32(0x410444, 2.0f);
  WriteF32(0x410448, 0.5f);
  WriteF32(0x41044C, 1.0f);

  // A text window without lines to show.
  InitTextWindow(kWindow, 0);
  // The layout holds one line record, and its pointers are already absolute addresses, not file
  // offsets.
  const std::uint32_t layout = kWindow + 0x100;
  WriteU32(layout, layout + 0x20);
  WriteU16(layout + 4, 1);
  WriteU32(layout + 0x20, layout + 0x40);
  WriteU16(layout + 0x24, 0);
  WriteU32(kWindow + text_window_field::kLayout, layout);
  WriteU8(kWindow + text_window_field::kFlags, kWindowLoaded);
  WriteU32(0x411850, kWindow);

  effects_.Prepare();
}

// An event list holds at most 16 entries: 16 + 16 x 12 fills the 208-byte record, and a 17th would
// overwrite the next unit. Thresholds past the fourth run into the time thresholds at +44. Event
// slots beyond the count keep what an earlier mission left.
void ResultsFixture::WriteMission(const std::vector<ResultsUnit>& units, std::uint8_t mode, std::uint8_t index,
                                  std::uint32_t time, const std::vector<std::uint32_t>& thresholds) {
  WriteU32(kSnapshot + 0, time);
  WriteU32(kSnapshot + 4, kLog);
  WriteU32(kSnapshot + 8, kUnits);
  WriteU8(kSnapshot + 14, static_cast<std::uint8_t>(units.size()));
  WriteU8(kSnapshot + 15, mode);
  WriteU8(kSnapshot + 25, index);
  for (std::size_t i = 0; i < thresholds.size(); ++i) {
    WriteU32(kSnapshot + 28 + 4 * static_cast<std::uint32_t>(i), thresholds[i]);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const ResultsUnit& u = units[i];
    const std::uint32_t e = kUnits + 208 * static_cast<std::uint32_t>(i);
    WriteU8(e + 0, u.type);
    WriteU8(e + 1, u.kind);
    WriteU8(e + 2, u.side);
    WriteU8(e + 3, u.name);
    WriteU8(e + 4, u.marked ? 1 : 0);
    WriteU8(e + 5, static_cast<std::uint8_t>(u.events.size()));
    WriteU16(e + 6, u.score);
    for (std::uint32_t k = 0; k < 3; ++k) WriteU16(e + 8 + 2 * k, static_cast<std::uint16_t>(u.start[k]));
    for (std::size_t k = 0; k < u.events.size(); ++k) {
      const std::uint32_t ev = e + 16 + 12 * static_cast<std::uint32_t>(k);  // 12-byte events from +16
      WriteU32(ev, u.events[k].frame);
      for (std::uint32_t a = 0; a < 3; ++a) WriteU16(ev + 4 + 2 * a, static_cast<std::uint16_t>(u.events[k].position[a]));
      WriteU8(ev + 10, u.events[k].credit);
    }
  }
}

// Needs at least one second, as an empty list would store 65535 as the last one. An empty second
// still takes 6 bytes, its header and terminator.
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
      // The kind sets the record's length, 16 bytes or 4, and where the hit flag sits, at +15 or
      // +3.
      if (r.kind == 16) {
        WriteBytes(p + 3, {r.angles[0], r.angles[1], r.angles[2]});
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
  WriteU16(kSnapshot + 12, static_cast<std::uint16_t>(seconds.size() - 1));
}

// Calls the step directly, so the loading and window steps do not run and the window from SetUp
// stays in place.
void ResultsFixture::StartScene() {
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  InitResultsScene(&result, &args);
}

void ResultsFixture::WriteDrawingData() {
  // The 2D and the pattern set-up chains return at once.
  WriteWords(0x385C90, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteWords(0x384890, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  // The pattern overlay: bar speed 1 and both bars at 0.25 (frame 0 puts
  // them at the top edge), glow layers from 1.0 down by 0.25, widescreen
  // stretch 1.25.
  WriteF32(0x410098, 1.0f);
  WriteF32(0x41009C, 0.25f);
  WriteF32(0x4100A0, 0.25f);
  WriteF32(0x4100A4, 1.0f);
  WriteF32(0x4100A8, 0.0f);
  WriteF32(0x4100AC, 0.25f);
  WriteF32(0x4100B0, 1.25f);
  // Overwrites the shapes and colours, so a test with its own values writes them after this call.
  WriteTables();
  WriteFont();
  WriteStrings();
}

// Clears only player 1's button words. A result equal to the limit can mean that the replay is
// still counting.
int ResultsFixture::ReplayUntilCounted(int limit) {
  int n = 0;
  while ((ReadU8(ReadU32(0x41157C) + 64) & 0x04) && n < limit) {
    WriteU32(kContext + 688, 0);
    WriteU32(kContext + 692, 0);
    UpdateResultsReplay();
    ++n;
  }
  return n;
}

}  // namespace tavo::test
