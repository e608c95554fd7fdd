// The music player page: entering (the menu music stopped, the grid's cursor
// on the first cell), loading and the waiting state, the cursor's moves and
// their wrap at every edge of the grid, confirm and stop with the menu music
// they start and stop, a track ending by itself after its table length,
// leaving, and the drawing of the windows, the cells and the pulsing box.
#include "frontend/music_player_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace music_player_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kTitles = 0x530000;  // track i's title at +16 i
constexpr float kNoFade = -1.0f;

class MusicPlayer : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest(
        {.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 0.25f);
    WriteU64(0x384890, 0x60000000);  // the background's set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteF32(0x4103C4, 3.0f);  // help counter start
    WriteF32(0x4103C8, 0.5f);  // typewriter step
    WriteF32(0x4103CC, 0.9f);  // background level that ends the waiting state
    WriteF32(kBackground + 12, 1.0f);
    // Track i: title "TRACK" and two digits, length 100 + i frames, menu
    // music track 20 + i.
    for (std::uint32_t i = 0; i < 36; ++i) {
      const std::uint32_t record = 0x3AF6A0 + 12 * i;
      WriteU32(record, kTitles + 16 * i);
      WriteString(kTitles + 16 * i, "TRACK" + std::string(1, char('0' + i / 10)) + char('0' + i % 10));
      WriteU32(record + 4, 100 + i);
      WriteU16(record + 8, static_cast<std::uint16_t>(20 + i));
    }
    std::vector<std::vector<std::uint16_t>> messages(8, std::vector<std::uint16_t>{0x21, 0xFFFE});
    test::WriteMessageFile(kMessages, "msg1", messages);
  }

  static std::uint32_t Enter() {
    WriteU32(0x41178C, 0);
    test::CallPageStep(EnterBgmPlayer);
    return ReadU32(0x411844);
  }
  static void Load() {
    test::CallPageStep(LoadBgmPlayer);
  }
  static void Run(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    test::RunPageFrame(RunBgmPlayer, kContext, kPackets, pressed, repeat);
  }
  static void Logic(std::uint32_t page, std::uint32_t pressed, std::uint32_t repeat) {
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
    RunMusicPlayerLogic(page);
  }
  // Entered, loaded and active with the cursor at (column, row) and the
  // panel ready or still opening; the music slots idle and no fade asked.
  std::uint32_t Active(std::int32_t column, std::int32_t row, bool ready = true) {
    const std::uint32_t page = Enter();
    WriteU16(page + 16, 1);
    WriteU32(page + 544, kMessages);
    Load();
    WriteU32(page + 772, 1);
    WriteU32(page + 780, static_cast<std::uint32_t>(column));
    WriteU32(page + 784, static_cast<std::uint32_t>(row));
    MoveMusicCursor(page);
    WriteU16(page + 636, ready ? 0x0804 : 0x0404);
    WriteF32(page + 716, 5.0f);
    Quiet();
    return page;
  }
  void Quiet() {
    WriteU32(0x42D1D0, 0);
    WriteU32(0x42D1D8, 0);
    WriteU32(0x42D1DC, 0);
    for (const std::uint32_t c : {0u, 1u}) {
      WriteU16(0x353BF8 + 148 * c + 100, 0);
      WriteF32(0x353BF8 + 148 * c + 104, kNoFade);
    }
    for (const std::uint32_t s : {3u, 4u}) sounds_[s] = effects_.Count(s);
  }
  std::uint32_t Played(std::uint32_t sound) { return effects_.Count(sound) - sounds_[sound]; }
  // The time over which both music channels were asked to fade out, or
  // kNoFade.
  static float StopFade() {
    const float t0 = ReadF32(0x353BF8 + 104), t1 = ReadF32(0x353BF8 + 148 + 104);
    if (ReadU16(0x353BF8 + 100) != 2 || ReadU16(0x353BF8 + 148 + 100) != 2 || t0 != t1) return kNoFade;
    return t0;
  }
  // The menu music track started in slot 0 (0: none).
  static std::uint16_t Started() { return ReadU16(0x42D1DC) == 1 ? ReadU16(0x42D1D8) : 0; }

  test::PlayedEffects effects_;
  std::uint32_t sounds_[5] = {};
};

// Entering: the menu music fades out over 0.5 s; the page starts shown and
// waiting with its exit to sub-page 4, the panel of three items with all
// options, the cursor on cell 0 and nothing playing; the archive is queued
// and the Load step requested.
TEST_F(MusicPlayer, EnteringStopsTheMenuMusicAndPutsTheCursorOnTheFirstCell) {
  Memory().Fill(kArena, 0xA5, 816);
  WriteU16(kBackground + 48, 0);
  WriteU16(kBackground + 50, 0x3F);
  WriteU8(kContext + 127, 0);
  Quiet();
  WriteU16(0x42D1DC, 2);  // slot 0 playing
  const std::uint32_t page = Enter();
  ASSERT_NE(page, 0u);
  EXPECT_EQ(page % 16, 0u);
  EXPECT_EQ(StopFade(), 0.5f);
  EXPECT_EQ(ReadU16(0x42D1DC), 0);
  EXPECT_EQ(ReadU32(page + 772), 0u);
  EXPECT_EQ(ReadU32(page + 560), 0u);
  EXPECT_EQ(ReadF32(page + 572), 1.0f);
  EXPECT_EQ(ReadU16(kBackground + 48), 1);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(ReadU8(kContext + 127), 2);
  EXPECT_EQ(ReadU16(page + 776), 1);
  EXPECT_EQ(ReadU16(page + 778), 4);
  EXPECT_EQ(ReadU16(page + 636), 1) << "the panel opening";
  EXPECT_EQ(ReadU16(page + 638), 0xF);
  EXPECT_EQ(ReadU32(page + 636 + 4), 3u);
  EXPECT_EQ(ReadU32(page + 728), 0x3AF850u);
  EXPECT_EQ(ReadU32(page + 732), page + 576);
  EXPECT_EQ(ReadU32(page + 780), 0u);
  EXPECT_EQ(ReadU32(page + 784), 0u);
  EXPECT_EQ(ReadU32(page + 788), 0u);
  EXPECT_EQ(ReadU16(page + 724), 2400);
  EXPECT_EQ(ReadU16(page + 726), 3008);
  EXPECT_EQ(ReadU32(page + 576 + 16), (2400u + 0x6C00) | (3008u + 0x7200) << 16) << "the cursor's target";
  for (const std::uint32_t field : {792u, 796u, 800u, 804u}) EXPECT_EQ(ReadU32(page + field), 0u) << "+" << field;
  EXPECT_EQ(ReadU16(page + 16 + 16), 184);  // archive 184, one sub-file into +544
  EXPECT_EQ(ReadU16(page + 16 + 18), 1);
  EXPECT_EQ(ReadU32(page + 16 + 28), page + 544);
  EXPECT_EQ(ReadU16(kContext + 16), 50);
}

// Loading leads to the run step; the page waits for the background, then
// shows its one help text (message 0) once; input waits for the active state.
TEST_F(MusicPlayer, LoadingAndWaitingLeadToTheActivePage) {
  const std::uint32_t page = Enter();
  WriteU16(page + 16, 1);
  WriteU32(page + 544, kMessages);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 51);
  EXPECT_EQ(GetMessageCount(), 8u);
  WriteU16(page + 636, 0x0804);
  Quiet();
  WriteF32(kBackground + 12, 0.9f);
  Run(0x10, 0x08);
  EXPECT_EQ(ReadU32(page + 772), 0u);
  WriteF32(kBackground + 12, 0.90000004f);
  Run(0x10, 0x08);
  EXPECT_EQ(ReadU32(page + 772), 1u);
  EXPECT_EQ(ReadU32(page + 792), 0u) << "no input in the frame the page turns active";
  EXPECT_EQ(ReadU32(page + 780), 0u);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 750)), -1);
  Run();
  EXPECT_EQ(ReadU16(page + 750), 0u);
  EXPECT_EQ(ReadF32(page + 744), 3.5f) << "the counter restarted, then one step";
  Run();
  EXPECT_EQ(ReadF32(page + 744), 4.0f) << "the same text: not restarted";
  EXPECT_EQ(ReadU16(kBackground + 50), 0x3F);
}

// The cursor wraps at every edge of the grid: right on column 17 to column
// 0 of the same row, left on column 0 to 17, up on row 0 to row 1, down on
// row 1 to row 0; opposite directions together leave it. Each move reveals
// the track number and title again and plays sound 4.
TEST_F(MusicPlayer, TheCursorWrapsAroundTheGrid) {
  const struct {
    std::int32_t column, row;
    std::uint32_t repeat;
    std::int32_t column_after, row_after;
  } cases[] = {
      {5, 0, 0x08, 6, 0},   {5, 1, 0x04, 4, 1},   {17, 0, 0x08, 0, 0},  {17, 1, 0x08, 0, 1},
      {0, 0, 0x04, 17, 0},  {0, 1, 0x04, 17, 1},  {3, 0, 0x01, 3, 1},   {3, 1, 0x02, 3, 0},
      {3, 0, 0x02, 3, 1},   {3, 1, 0x01, 3, 0},   {0, 0, 0x05, 17, 1},  {17, 1, 0x0A, 0, 0},
      {9, 1, 0x0C, 9, 1},   {9, 0, 0x03, 9, 0},   {0, 0, 0x0F, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.column << ", " << c.row << ") repeat " << c.repeat);
    const std::uint32_t page = Active(c.column, c.row);
    Logic(page, 0, c.repeat);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 780)), c.column_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 784)), c.row_after);
    const std::uint32_t track = static_cast<std::uint32_t>(c.column_after + 18 * c.row_after);
    EXPECT_EQ(ReadU32(page + 788), track);
    const std::uint32_t x = static_cast<std::uint32_t>(2400 + 320 * c.column_after);
    const std::uint32_t y = static_cast<std::uint32_t>(3008 + 304 * c.row_after);
    EXPECT_EQ(ReadU16(page + 724), x);
    EXPECT_EQ(ReadU16(page + 726), y);
    EXPECT_EQ(ReadU32(page + 576 + 16), (x + 0x6C00) | (y + 0x7200) << 16) << "the cursor's target";
    EXPECT_EQ(ReadF32(page + 716), 0.0f);
    EXPECT_EQ(ReadU16(page + 636) & 0x200, 0x200);
    EXPECT_EQ(Played(4), 1u);
    EXPECT_EQ(ReadU16(kBackground + 50), 0x3F);
    EXPECT_EQ(Started(), 0);
  }
}

// No move without a direction, with only the held or newly pressed words'
// directions, or while the panel is not ready.
TEST_F(MusicPlayer, TheCursorStaysWithoutARepeatedDirectionOrAReadyPanel) {
  const struct {
    const char* name;
    std::uint32_t pressed, repeat;
    bool ready;
    std::uint16_t mask;
  } cases[] = {
      {"nothing", 0, 0, true, 0x3F},
      {"pressed directions", 0x0F, 0, true, 0x3F},
      {"panel not ready", 0, 0x0F, false, 0x20},
      {"other repeat bits", 0, 0xF0, true, 0x3F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(4, 1, c.ready);
    WriteU32(kContext + 688, 0x0F);  // held
    Logic(page, c.pressed, c.repeat);
    EXPECT_EQ(ReadU32(page + 780), 4u);
    EXPECT_EQ(ReadU32(page + 784), 1u);
    EXPECT_EQ(ReadF32(page + 716), 5.0f);
    EXPECT_EQ(ReadU16(page + 636) & 0x200, 0);
    EXPECT_EQ(Played(4), 0u);
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
    EXPECT_EQ(Started(), 0);
    EXPECT_EQ(StopFade(), kNoFade);
  }
}

// Confirm (0x10 only) plays the track under the cursor for its table
// length; on the track already playing it does nothing; it takes the frame
// before stop and the directions. Stop fades the music out over 2 s, also
// when nothing plays.
TEST_F(MusicPlayer, ConfirmPlaysTheTrackUnderTheCursorAndStopFadesItOut) {
  const struct {
    const char* name;
    std::int32_t column, row;
    std::int32_t playing, track, frames;
    std::uint32_t pressed, repeat;
    std::int32_t playing_after, track_after, frames_after, length_after;
    std::uint16_t started;
    float stop;
  } cases[] = {
      {"play", 3, 1, 0, 0, 0, 0x10, 0, 1, 21, 0, 121, 41, kNoFade},
      {"another track", 3, 1, 1, 5, 50, 0x10, 0, 1, 21, 0, 121, 41, kNoFade},
      {"the track playing", 3, 1, 1, 21, 50, 0x10, 0, 1, 21, 51, 777, 0, kNoFade},
      {"the track stopped", 3, 1, 0, 21, 50, 0x10, 0, 1, 21, 0, 121, 41, kNoFade},
      {"the first", 0, 0, 0, 0, 0, 0x10, 0, 1, 0, 0, 100, 20, kNoFade},
      {"the last", 17, 1, 0, 0, 0, 0x10, 0, 1, 35, 0, 135, 55, kNoFade},
      {"0x40 alone", 3, 1, 0, 0, 0, 0x40, 0, 0, 0, 0, 777, 0, kNoFade},
      {"confirm before the directions", 3, 1, 0, 0, 0, 0x10, 0x08, 1, 21, 0, 121, 41, kNoFade},
      {"confirm before stop", 3, 1, 0, 0, 0, 0x2010, 0, 1, 21, 0, 121, 41, kNoFade},
      {"stop", 3, 1, 1, 5, 50, 0x2000, 0x08, 0, 5, 51, 777, 0, 2.0f},
      {"stop with nothing playing", 3, 1, 0, 5, 50, 0x2000, 0, 0, 5, 50, 777, 0, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(c.column, c.row);
    WriteU32(page + 792, static_cast<std::uint32_t>(c.playing));
    WriteU32(page + 796, static_cast<std::uint32_t>(c.track));
    WriteU32(page + 800, static_cast<std::uint32_t>(c.frames));
    WriteU32(page + 804, 777);
    Logic(page, c.pressed, c.repeat);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 792)), c.playing_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 796)), c.track_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 800)), c.frames_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 804)), c.length_after);
    EXPECT_EQ(Started(), c.started);
    EXPECT_EQ(StopFade(), c.stop);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 780)), c.column) << "the cursor stays";
    EXPECT_EQ(Played(4), 0u);
  }
}

// A cursor cell past the table (a row beyond the grid: cell 36) starts
// nothing.
TEST_F(MusicPlayer, ACellPastTheTableStartsNothing) {
  const std::uint32_t page = Active(0, 1);
  WriteU32(page + 784, 2);
  Logic(page, 0x10, 0);
  EXPECT_EQ(ReadU32(page + 792), 0u);
  EXPECT_EQ(Started(), 0);
}

// A playing track counts its frames in every state and stops by itself,
// fading out over 6 s, in the frame its count reaches the table length.
TEST_F(MusicPlayer, ATrackStopsByItselfAfterItsLength) {
  for (const std::uint32_t state : {0u, 1u, 4u}) {
    SCOPED_TRACE(state);
    const std::uint32_t page = Active(0, 0);
    WriteF32(kBackground + 12, 0.0f);
    WriteU16(page + 636, 0x0004);
    WriteU32(page + 772, state);
    WriteU32(page + 560, 2);  // a leaving page still fading
    WriteF32(page + 568, 100.0f);
    WriteU32(page + 792, 1);
    WriteU32(page + 800, 0);
    WriteU32(page + 804, 3);
    for (std::uint32_t frame = 1; frame <= 2; ++frame) {
      Logic(page, 0, 0);
      EXPECT_EQ(ReadU32(page + 800), frame);
      EXPECT_EQ(ReadU32(page + 792), 1u);
      EXPECT_EQ(StopFade(), kNoFade);
    }
    Logic(page, 0, 0);
    EXPECT_EQ(ReadU32(page + 800), 3u);
    EXPECT_EQ(ReadU32(page + 792), 0u);
    EXPECT_EQ(StopFade(), 6.0f);
    Quiet();
    Logic(page, 0, 0);
    EXPECT_EQ(ReadU32(page + 800), 3u) << "no longer counted";
    EXPECT_EQ(StopFade(), kNoFade);
  }
}

// The panel animates (here its second timer runs on) in every state but the
// waiting one.
TEST_F(MusicPlayer, ThePanelRunsInEveryStateButWaiting) {
  WriteF32(0x410114, 0.25f);  // the second timer's step
  for (const std::uint32_t state : {0u, 1u, 4u}) {
    SCOPED_TRACE(state);
    const std::uint32_t page = Active(0, 0, false);
    WriteF32(kBackground + 12, 0.0f);
    WriteU32(page + 772, state);
    WriteU32(page + 560, 2);
    WriteF32(page + 568, 100.0f);
    WriteU16(page + 636, 0x0204);
    Logic(page, 0, 0);
    EXPECT_EQ(ReadF32(page + 716), state == 0 ? 5.0f : 5.25f);
  }
}

// A table length of 0 stops the track after its first frame.
TEST_F(MusicPlayer, ATrackOfLengthZeroStopsAfterOneFrame) {
  const std::uint32_t page = Active(0, 0);
  WriteU32(page + 792, 1);
  WriteU32(page + 800, 0);
  WriteU32(page + 804, 0);
  Logic(page, 0, 0);
  EXPECT_EQ(ReadU32(page + 792), 0u);
  EXPECT_EQ(StopFade(), 6.0f);
}

// Back plays sound 3, fades the page out over 0.25 s, closes the panel and
// leaves the track playing; the jump to sub-page 4 waits for the fade or
// the panel.
TEST_F(MusicPlayer, BackLeavesWithTheTrackStillPlaying) {
  const std::uint32_t page = Active(3, 0);
  WriteU32(page + 792, 1);
  WriteU32(page + 800, 10);
  WriteU32(page + 804, 100);
  Logic(page, 0x30, 0x08);
  EXPECT_EQ(ReadU32(page + 772), 4u);
  EXPECT_EQ(Played(3), 1u);
  EXPECT_EQ(ReadU32(page + 560), 2u);
  EXPECT_EQ(ReadF32(page + 568), 0.25f);
  EXPECT_EQ(ReadU16(page + 636), 2);
  EXPECT_EQ(ReadU16(page + 638), 1);
  EXPECT_EQ(ReadU32(page + 792), 1u);
  EXPECT_EQ(StopFade(), kNoFade);
  EXPECT_EQ(Started(), 0) << "confirm not taken";
  EXPECT_EQ(ReadU32(page + 780), 3u) << "no move";
  const struct {
    std::uint32_t fade, panel;
    bool jumps;
  } cases[] = {{2, 2, false}, {8, 2, true}, {2, 8, true}, {4, 0x0C04, false}, {4, 0x080C, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fade " << c.fade << " panel " << c.panel);
    WriteU32(page + 772, 4);
    WriteU32(page + 560, c.fade);
    WriteF32(page + 568, 100.0f);
    WriteU16(page + 636, static_cast<std::uint16_t>(c.panel));
    WriteU16(0x410E7E, 0xBEEF);
    WriteU16(kContext + 16, 0);
    Logic(page, 0, 0);
    EXPECT_EQ(ReadU16(0x410E7E), c.jumps ? 4 : 0xBEEF);
    EXPECT_EQ(ReadU16(kContext + 16), c.jumps ? 1 : 0);
  }
}

// The windows: the three fixed texts by the first timer, the track number
// and title of the cell under the cursor by the second (drawn 8 later), the
// 36 cells by the third; the panel flags each sets.
class MusicPlayerDrawing : public MusicPlayer {
 protected:
  void SetUp() override {
    MusicPlayer::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}});
    WriteString(0x411480, "PLAYER");
    WriteString(0x409B08, "LEFTTEXTLONG");
    WriteString(0x409B18, "RIGHTTEXT");
    WriteString(0x411488, "No%d");
    WriteString(0x411490, "C");
  }
  static std::vector<test::TextWindow> Draw(std::uint32_t page, float a, float b, float c) {
    WriteF32(page + 636 + 76, a);
    WriteF32(page + 636 + 80, b);
    WriteF32(page + 636 + 84, c);
    SetPacketPointer(kPackets);
    OtCreate(page, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawMusicPlayer(page, 0, page);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

// The run step's frame: the panel's decorations, the player's windows and
// cells, the help box's text and typewriter line, the page's black fade and
// the menu background, all in the page's one-slot table: the same data as
// those draws made by hand.
TEST_F(MusicPlayerDrawing, TheFrameDrawsItsPartsInOrderIntoItsOneSlot) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  test::WritePanelPopRects(0x3AF850, 3);
  const std::uint32_t page = Active(5, 1, true);
  WriteU32(page + 772, 0);  // waiting: the logic leaves the panel as it is
  WriteF32(kBackground + 12, 0.0f);
  const std::uint32_t panel = page + 636;
  for (std::uint32_t i = 0; i < 3; ++i) WriteF32(panel + 12 + 4 * i, 1.0f);
  for (const std::uint32_t timer : {76u, 80u, 84u}) WriteF32(panel + timer, 1.0f);
  WriteU16(page + 576, 0);  // the cursor resting
  WriteF32(page + 572, 0.5f);
  SetMessageBoxText(page + 736, 3);
  WriteF32(page + 744, 2.0f);
  WriteU32(kContext + 40, 3);
  Run();
  const std::vector<std::uint8_t> drawn = test::WalkOrderingTable(page).gif;
  EXPECT_EQ(ReadU32(page + 8), 1u) << "a one-slot table";

  WriteU32(kContext + 40, 3);
  WriteU16(panel, 0x0804);
  SetPacketPointer(kPackets);
  OtCreate(page, 1);
  DrawPanelDecorations(page, 0, panel);
  DrawMusicPlayer(page, 0, page);
  DrawMessageBoxText(page, 0, page + 736);
  DrawTypewriterText(page, 0, page + 736);
  DrawBlackFade(0.5f, page, 0);
  DrawPageBackground(page, 0, kBackground);
  const test::DmaWalk expected = test::WalkOrderingTable(page);
  ASSERT_TRUE(expected.clean) << expected.problem;
  EXPECT_EQ(drawn, expected.gif);
  EXPECT_EQ(test::DrawnTextWindows(kPackets, ReadU32(kContext + 56)).size(), 3u + 2u + 36u)
      << "the windows are in the frame";
}

// Each text in its style: the three fixed windows (4), the track number and
// title (3) and the cells (8) move down by half their style's line height.
TEST_F(MusicPlayerDrawing, EachTextInItsStyle) {
  const std::uint32_t page = Active(0, 0, false);
  const std::vector<test::TextWindow> flat = Draw(page, 1.0f, 1.0f, 1.0f);
  test::WriteCodeWidthFontStyles(0x740000, {{3, 32}, {4, 64}, {8, 128}});
  const std::vector<test::TextWindow> styled = Draw(page, 1.0f, 1.0f, 1.0f);
  std::vector<std::int32_t> drops = {32, 32, 32, 16, 16};
  drops.resize(5 + 36, 64);
  EXPECT_EQ(test::WindowDrops(flat, styled), drops);
}

TEST_F(MusicPlayerDrawing, TheWindowsShowByTheirTimers) {
  using W = test::TextWindow;
  const std::vector<W> fixed = {{576, 1312, "PLAYER"}, {768, 1312, "LEFTTEXTLONG"}, {768, 1696, "RIGHTTEXT"}};
  const struct {
    const char* name;
    std::uint32_t under;
    float a, b;
    std::vector<W> windows;
    std::uint16_t flags_before, flags_after;
  } cases[] = {
      // s - 19 = 71: timer A's flag cleared.
      {"fixed texts", 21, 1.0f, 0.0f, fixed, 0x8104, 0x0004},
      // s = 9: 9 (all 6), 8 and 1 letters; s - 19 negative.
      {"fixed texts revealing", 21, 0.1f, 0.0f, {{576, 1312, "PLAYER"}, {768, 1312, "LEFTTEXT"}, {768, 1696, "R"}},
       0x0104, 0x8104},
      // s = 25.2: s - 19 = 6.2, above 6.
      {"fixed texts just done", 21, 0.28f, 0.0f, fixed, 0x0104, 0x0004},
      // s = 25: s - 19 = 6, not above.
      {"fixed texts nearly done", 21, 0.2777777f, 0.0f, fixed, 0x0104, 0x0104},
      // s2 = 82: the number and the title; s2 - 15 above 8.
      {"number and title", 21, 0.0f, 1.0f, {{768, 1488, "No22"}, {768, 1872, "TRACK21"}}, 0x0204, 0x0004},
      // s2 = 10: the title at 2 letters; s2 - 15 negative.
      {"title revealing", 21, 0.0f, 0.2f, {{768, 1488, "No22"}, {768, 1872, "TR"}}, 0x0204, 0x8204},
      // s2 = -3.5: nothing shown, yet still revealing.
      {"before the number", 21, 0.0f, 0.05f, {}, 0x0204, 0x8204},
      // s2 = 23.5: s2 - 15 = 8.5, above 8.
      {"title just done", 21, 0.0f, 0.35f, {{768, 1488, "No22"}, {768, 1872, "TRACK21"}}, 0x0204, 0x0004},
      {"a cell past the table shows track 1", 40, 0.0f, 1.0f, {{768, 1488, "No1"}, {768, 1872, "TRACK00"}}, 0x0204,
       0x0004},
      {"the cell just past the table shows track 1", 36, 0.0f, 1.0f, {{768, 1488, "No1"}, {768, 1872, "TRACK00"}},
       0x0204, 0x0004},
      {"a cell below 0 shows track 1", static_cast<std::uint32_t>(-1), 0.0f, 1.0f,
       {{768, 1488, "No1"}, {768, 1872, "TRACK00"}}, 0x0204, 0x0004},
      // s = 19 exactly: s - 19 is 0, neither negative nor above 6.
      {"fixed texts exactly out", 21, 0.211111113f, 0.0f, fixed, 0x0104, 0x0104},
      // s2 = 23 exactly: s2 - 15 is 8, not above.
      {"title exactly 8 past", 21, 0.0f, 0.344444454f, {{768, 1488, "No22"}, {768, 1872, "TRACK21"}}, 0x0204,
       0x0204},
      {"timers at 0", 21, 0.0f, 0.0f, {}, 0x8304, 0x0304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(3, 1, false);
    WriteU32(page + 788, c.under);
    WriteU16(page + 636, c.flags_before);
    EXPECT_EQ(Draw(page, c.a, c.b, 0.0f), c.windows);
    EXPECT_EQ(ReadU16(page + 636), c.flags_after);
  }
  // A title of 15 letters at s2 = 23: s2 - (15 + 8) is 0 exactly, not
  // negative, and not above 8.
  const std::uint32_t page = Active(3, 1, false);
  WriteString(kTitles + 16 * 21, "TRACK21ABCDEFGH");
  WriteU32(page + 788, 21);
  WriteU16(page + 636, 0x0204);
  EXPECT_EQ(Draw(page, 0.0f, 0.344444454f, 0.0f), (std::vector<W>{{768, 1488, "No22"}, {768, 1872, "TRACK21ABCDEFGH"}}));
  EXPECT_EQ(ReadU16(page + 636), 0x0204);
}

// The cells: cell j of row r at scale s3 - 8r - 0.75j; the panel turns ready
// once s3 - 26 is above 6.
TEST_F(MusicPlayerDrawing, TheCellsShowByTheThirdTimer) {
  using W = test::TextWindow;
  std::vector<W> all;
  for (std::int32_t r = 0; r < 2; ++r) {
    for (std::int32_t j = 0; j < 18; ++j) all.push_back({2272 + 320 * j, 2896 + 304 * r, "C"});
  }
  // s3 = 9: row 0's cells 0..10 at 9 down to 1.5, cell 11 at 0.75 shows no
  // letter; row 1's first at 1.
  std::vector<W> revealing(all.begin(), all.begin() + 11);
  revealing.push_back(all[18]);
  const struct {
    const char* name;
    float c;
    std::vector<W> windows;
    std::uint16_t flags_before, flags_after;
  } cases[] = {
      {"all", 1.0f, all, 0x0404, 0x0804},
      {"revealing", 0.1f, revealing, 0x0404, 0x8404},
      {"just above", 0.36f, all, 0x0404, 0x0804},             // s3 - 26 = 6.4
      {"not above", 0.3555555f, all, 0x0404, 0x0404},         // s3 - 26 just below 6
      // s3 just below 21.5: the last cell at 0.75 - a bit shows no letter,
      // and the scale after it is below 0.
      {"still revealing", 0.2388888f, std::vector<W>(all.begin(), all.end() - 1), 0x0404, 0x8404},
      // s3 = 21.5 exactly: the scale after the last cell is 0, not below.
      {"exactly out", 0.23888889f, std::vector<W>(all.begin(), all.end() - 1), 0x0404, 0x0404},
      {"exactly 6 past", 0.355555564f, all, 0x0404, 0x0404},  // s3 - 26 = 6
      {"ready stays ready", 1.0f, all, 0x0804, 0x0804},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(3, 1, false);
    WriteU16(page + 576, 1);  // the cursor moving: no box
    WriteU16(page + 636, c.flags_before);
    EXPECT_EQ(Draw(page, 0.0f, 0.0f, c.c), c.windows);
    EXPECT_EQ(ReadU16(page + 636), c.flags_after);
  }
}

// The pulsing box on the cursor's cell, with the frame counter's pulse, only
// while the panel is ready and the cursor rests.
TEST_F(MusicPlayerDrawing, ThePulsingBoxMarksTheRestingCursor) {
  WriteF32(0x410100, 0.25f);        // the pulse speed: frame 4 is a whole period
  WriteF32(0x410104, 6.28318548f);  // one period
  const struct {
    const char* name;
    std::uint16_t flags, moving;
    std::uint32_t frame;
    bool box;
    std::uint64_t colour;
  } cases[] = {
      {"ready and resting", 0x0804, 0, 4, true, 4199},
      {"half a period", 0x0804, 0, 2, true, 0},
      {"moving", 0x0804, 1, 4, false, 0},
      {"not ready", 0x0404, 0, 4, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(5, 1, false);
    WriteU16(page + 636, c.flags);
    WriteU16(page + 576, c.moving);
    WriteU32(kContext + 40, c.frame);
    Draw(page, 0.0f, 0.0f, 0.0f);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(page).GifRecords());
    using Write = std::pair<std::uint32_t, std::uint64_t>;
    std::vector<Write> box;
    for (std::size_t i = 0; i + 3 < writes.size(); ++i) {
      if (writes[i] == Write{0x00, 0x246}) box = {writes[i + 1], writes[i + 2], writes[i + 3]};
    }
    if (!c.box) {
      EXPECT_TRUE(box.empty());
      continue;
    }
    const std::uint64_t x = 2272 + 320 * 5, y = 2896 + 304;
    const std::vector<Write> expected = {
        {0x01, c.colour},
        {0x0D, (x + 0x6C10) | (y + 0x7210) << 16},
        {0x05, (x + 256 + 0x6BF0) | (y + 256 * 448 / 480 + 0x71F0) << 16},
    };
    EXPECT_EQ(box, expected);
  }
}

}  // namespace
}  // namespace music_player_page_test
}  // namespace tavo::game
