/*
 * Runs a menu page that plays music tracks picked from a grid of 18 by 2 cells. Entering allocates
 * the page's work area, sets its start values and stops the menu music; each later run does the
 * logic first and then draws from the same work area. The logic moves the page from waiting to
 * active to leaving, counts the frames of the playing track and moves the cursor. The panel's flag
 * word ties both halves together: drawing raises kReady once the grid has been revealed, and only
 * then does the logic take cursor, play and stop input.
 */
#include "frontend/music_player_page.h"

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "frontend/formatted_menu_text.h"
#include "frontend/menu_page_steps.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace mpf = music_player_field;

namespace {

constexpr std::uint32_t kRunHook = 0x00244EA0u;
// A record holds the title's address at +0, the length in frames at +4 and a signed 16-bit number
// for MenuBgmPlay at +8.
constexpr std::uint32_t kRecordBytes = 12;
constexpr std::uint32_t kColumns = 18, kRows = 2;
// Guest data: the panel's PopRects, the three fixed texts, the track number
// format and the cell text.
constexpr std::uint32_t kPanelRects = 0x3AF850u;
constexpr std::uint32_t kTitleText = 0x411480u, kLabelTextA = 0x409B08u, kLabelTextB = 0x409B18u;
constexpr std::uint32_t kNumberFormat = 0x411488u, kCellText = 0x411490u;
// Float constants: help counter start, typewriter step, background level
// that ends the waiting state.
constexpr std::uint32_t kHelpCounterStart = 0x4103C4u, kHelpStep = 0x4103C8u, kOpenLevel = 0x4103CCu;

constexpr std::uint32_t kPressed = 692, kRepeat = 696;  // menu buttons of port 0
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08, kDirections = 0x0F;
constexpr std::uint32_t kPlay = 0x10, kBack = 0x20, kStop = 0x2000;

// DrawMusicPlayer clears kTimerA and kTimerB when their texts have run out, and swaps kOpening for
// kReady when the grid is complete.
constexpr std::uint32_t kPanelClosed = 0x08, kTimerA = 0x100, kTimerB = 0x200, kOpening = 0x400, kReady = 0x800;
constexpr std::uint32_t kPanelTyping = 0x8000;
constexpr std::uint32_t kPanelOptions = 0xE;

constexpr std::int32_t kSoundBack = 3, kSoundMove = 4;
constexpr std::int32_t kWaiting = 0, kActive = 1, kLeaving = 4;
// Turns a panel timer into a reveal level: a timer of 0.1 gives level 9.
constexpr float kRevealScale = 90.0f;

std::int32_t Get(std::uint32_t page, std::uint32_t field) { return LoadS32(page + field); }
void Set(std::uint32_t page, std::uint32_t field, std::int32_t value) {
  StoreU32(page + field, static_cast<std::uint32_t>(value));
}
std::uint32_t Panel(std::uint32_t page) { return page + mpf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
std::uint32_t Trail(std::uint32_t page) { return LoadU32(Panel(page) + panel_field::kTrail); }
std::uint32_t Mask() { return MenuBackgroundRecord() + page_background_field::kMask; }
void OrMask(std::uint32_t bits) { StoreU16(Mask(), static_cast<std::uint16_t>(LoadU16(Mask()) | bits)); }
std::uint32_t FrameCounter() { return LoadU32(MainContextAddress() + menu_context_field::kFrameCounter); }
// Does no range check, so callers compare the index with kMusicTrackCount first.
std::uint32_t Record(std::uint32_t index) { return kMusicTrackRecords + kRecordBytes * index; }

// (value + step) wrapped into 0..count - 1, also for a step below 0.
std::int32_t Wrap(std::int32_t value, std::int32_t step, std::int32_t count) {
  // The remainder of a negative number is negative in C++, hence the added count. From column 0 a
  // step of -1 gives -1, then -1 + 18 = 17; from column 17 a step of +1 gives 18, then 0.
  const std::int32_t sum = (value % count) + step;
  return ((sum % count) + count) % count;
}

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // The old page is released before SetupMusicPlayer allocates the new work area.
  ReleasePreviousPage(true);
  const std::uint32_t page = SetupMusicPlayer();
  StoreU32(menu_pages::kMusicPlayer.work_word, page);
  FinishPageEnter(menu_pages::kMusicPlayer, page, menu_pages::kMusicPlayer.archive);
  MenuBgmStop(0.5f);
  return result;
}

guest::GuestCallResult* LoadBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(menu_pages::kMusicPlayer);
  return result;
}

guest::GuestCallResult* RunBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageRun(menu_pages::kMusicPlayer, kRunHook, mpf::kFade);
  // Logic runs before drawing, so a cursor move shows in the same frame. The drawing below still
  // reads the page after the logic has called MenuJump.
  RunMusicPlayerLogic(page);
  StartPageFrame(page, 1);
  DrawPanelDecorations(page, 0, Panel(page));
  DrawMusicPlayer(page, 0, page);
  EndPageFrame(menu_pages::kMusicPlayer, page, LoadF32(page + mpf::kFade + fade_field::kLevel), 0);
  return result;
}

// --- Set-up and logic ----------------------------------------------------------------------------

std::uint32_t SetupMusicPlayer() {
  const std::uint32_t page = ArenaAlloc(menu_pages::kMusicPlayer.work_size, 16);
  Set(page, mpf::kState, kWaiting);
  StoreU16(MenuBackgroundRecord() + page_background_field::kShown, 1);
  StoreU16(Mask(), 0);
  InitFade(page + mpf::kFade, 1);
  // These two values are kept until the page leaves, when they become the arguments of MenuJump.
  StoreU16(page + mpf::kJumpKind, 1);
  StoreU16(page + mpf::kJumpValue, 4);
  InitMenuPanel(Panel(page), 3, kPanelRects, page + mpf::kTrail);
  Set(page, mpf::kColumn, 0);
  Set(page, mpf::kRow, 0);
  const std::uint32_t options = Panel(page) + panel_field::kOptions;
  // Adds to the option bits already in the panel, so it has to follow InitMenuPanel.
  StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | kPanelOptions));
  // Needs the column and row set above, and the trail address that Trail reads out of the panel.
  MoveMusicCursor(page);
  for (const std::uint32_t field : {mpf::kPlaying, mpf::kPlayingTrack, mpf::kFrames, mpf::kLength}) {
    Set(page, field, 0);
  }
  return page;
}

void RunMusicPlayerLogic(std::uint32_t page) {
  // The mask is rebuilt on every run: 0 outside the active state, 0x20 when active, 0x3F once
  // input is accepted.
  StoreU16(Mask(), 0);
  const std::int32_t state = Get(page, mpf::kState);
  if (state != kWaiting) UpdateMenuPanel(Panel(page));
  const std::uint32_t box = page + mpf::kBox;
  // The test on kIds keeps the counter from being reset on every active frame, which would hold
  // the help text at its start.
  if (state == kActive && LoadS16(box + message_box_field::kIds) != 0) {
    SetMessageBoxText(box, 0);
    StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
  }
  if (state != kWaiting) AdvanceTypewriter(LoadF32(kHelpStep), box, FrameCounter());
  if (Get(page, mpf::kPlaying) != 0) {
    // Counting comes before input, so a track started in this run gets its first count in the next
    // one. With a length of 600 the music is stopped on the 600th run after the start.
    const std::uint32_t frames = static_cast<std::uint32_t>(Get(page, mpf::kFrames)) + 1;
    Set(page, mpf::kFrames, static_cast<std::int32_t>(frames));
    if (frames >= static_cast<std::uint32_t>(Get(page, mpf::kLength))) {
      Set(page, mpf::kPlaying, 0);
      MenuBgmStop(6.0f);
    }
  }
  if (Get(page, mpf::kState) == kActive) {
    OrMask(0x20);
    if (LoadU32(MainContextAddress() + kPressed) & kBack) {
      PlaySoundEffect(0, kSoundBack);
      StartFade(0.25f, page + mpf::kFade, 1);
      SetMenuPanelState(Panel(page), 1);
      Set(page, mpf::kState, kLeaving);
    }
    if (PanelFlags(page) & kReady) HandleMusicPlayerInput(page);
  }
  // Read again because the back button may have changed the state above; the leaving test then
  // runs in the same frame.
  const std::int32_t now = Get(page, mpf::kState);
  if (now == kWaiting) {
    const float level = LoadF32(MenuBackgroundRecord() + page_background_field::kFade + fade_field::kLevel);
    // The panel update above used the old state, so the panel starts moving one run after this
    // change.
    if (level > LoadF32(kOpenLevel)) Set(page, mpf::kState, kActive);
  } else if (now == kLeaving) {
    // Whichever ends first, the page fade or the closing of the panel, triggers the jump.
    if ((LoadU32(page + mpf::kFade + fade_field::kState) & kFadeOutDone) || (PanelFlags(page) & kPanelClosed)) {
      MenuJump(LoadS16(page + mpf::kJumpKind), LoadS16(page + mpf::kJumpValue));
    }
  }
}

void HandleMusicPlayerInput(std::uint32_t page) {
  OrMask(0x3F);
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t pressed = LoadU32(context + kPressed);
  if (pressed & kPlay) {
    // Row 1, column 2 gives 18 + 2 = 20. The grid can reach 35, so the index is checked against
    // the track count before a record is read. Play on the track already playing does nothing, but
    // a stopped track can be started again.
    const std::uint32_t c = static_cast<std::uint32_t>(Get(page, mpf::kColumn) + 18 * Get(page, mpf::kRow));
    const bool playing_it = Get(page, mpf::kPlaying) != 0 && static_cast<std::uint32_t>(Get(page, mpf::kPlayingTrack)) == c;
    if (c < kMusicTrackCount && !playing_it) {
      Set(page, mpf::kPlayingTrack, static_cast<std::int32_t>(c));
      Set(page, mpf::kPlaying, 1);
      Set(page, mpf::kFrames, 0);
      Set(page, mpf::kLength, LoadS32(Record(c) + 4));
      MenuBgmPlay(static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadS16(Record(c) + 8))));
    }
    // Play wins over stop and the directions, even when it started nothing.
    return;
  }
  if (pressed & kStop) {
    Set(page, mpf::kPlaying, 0);
    MenuBgmStop(2.0f);
    return;
  }
  const std::uint32_t repeat = LoadU32(context + kRepeat);
  if (!(repeat & kDirections)) return;
  const std::int32_t left = (repeat & kLeft) ? 1 : 0, right = (repeat & kRight) ? 1 : 0;
  const std::int32_t up = (repeat & kUp) ? 1 : 0, down = (repeat & kDown) ? 1 : 0;
  // Opposite directions cancel to a step of 0, and a diagonal moves both column and row.
  Set(page, mpf::kColumn, Wrap(Get(page, mpf::kColumn), right - left, kColumns));
  Set(page, mpf::kRow, Wrap(Get(page, mpf::kRow), down - up, kRows));
  MoveMusicCursor(page);
  // Restarts the reveal of the number and title for the new cell.
  StoreF32(Panel(page) + panel_field::kTimerB, 0.0f);
  SetPanelFlags(page, PanelFlags(page) | kTimerB);
  PlaySoundEffect(0, kSoundMove);
}

void MoveMusicCursor(std::uint32_t page) {
  const std::int32_t column = Get(page, mpf::kColumn), row = Get(page, mpf::kRow);
  // The point lies 128 right of and 112 below the position where DrawMusicPlayer puts the cell:
  // 2400 against 2272, and 3008 against 2896.
  const std::int32_t x = 2400 + 320 * column, y = 3008 + 304 * row;
  StoreU16(Panel(page) + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(Panel(page) + panel_field::kCursorY, static_cast<std::uint16_t>(y));
  Set(page, mpf::kTrack, column + 18 * row);
  MoveCursorTo(Trail(page), x, y);
}

// --- Drawing -------------------------------------------------------------------------------------

void DrawMusicPlayer(std::uint32_t table, std::uint32_t slot, std::uint32_t page) {
  Begin2DFrame(table, slot);
  // Cleared once per draw, then raised again by any of the three reveals below that is still
  // unfinished.
  SetPanelFlags(page, PanelFlags(page) & ~kPanelTyping);
  const float timer_a = LoadF32(Panel(page) + panel_field::kTimerA);
  if (timer_a > 0.0f) {
    const float s = FpuMul(kRevealScale, timer_a);
    DrawMenuText(s, 576, 1312, 4, kTitleText);
    DrawMenuText(FpuSub(s, 1.0f), 768, 1312, 4, kLabelTextA);
    DrawMenuText(FpuSub(s, 8.0f), 768, 1696, 4, kLabelTextB);
    // Typing lasts until level 19 and kTimerA is dropped above level 25, which is a timer of about
    // 0.278.
    const float left = FpuSub(s, 19.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    if (left > 6.0f) flags &= ~kTimerA;
    SetPanelFlags(page, flags);
  }
  const float timer_b = LoadF32(Panel(page) + panel_field::kTimerB);
  if (timer_b > 0.0f) {
    const float s2 = FpuSub(FpuMul(kRevealScale, timer_b), 8.0f);
    const std::uint32_t under = static_cast<std::uint32_t>(Get(page, mpf::kTrack));
    // A cell beyond the last track shows the first record, which keeps the read inside the table.
    const std::uint32_t index = under < kMusicTrackCount ? under : 0;
    DrawFormattedMenuText(s2, 768, 1488, 3, kNumberFormat, {std::uint64_t{index} + 1});
    const std::uint32_t title = LoadU32(Record(index));
    DrawMenuText(FpuSub(s2, 8.0f), 768, 1872, 3, title);
    // The title starts 8 levels after the number, so its length is added to 8. A 10-character
    // title ends at s2 = 18, and kTimerB is dropped above 26.
    const float left = FpuSub(s2, static_cast<float>(sce::GuestStringLength(title) + 8));
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    if (left > 8.0f) flags &= ~kTimerB;
    SetPanelFlags(page, flags);
  }
  const float timer_c = LoadF32(Panel(page) + panel_field::kTimerC);
  if (timer_c > 0.0f) {
    const float s3 = FpuMul(kRevealScale, timer_c);
    float level = s3;
    for (std::uint32_t r = 0; r < kRows; ++r) {
      // The second row starts 8 levels after the first, and each cell 0.75 after its left
      // neighbour. After the last cell the level is s3 - 8 - 13.5, so typing ends at s3 = 21.5.
      level = FpuSub(s3, static_cast<float>(8 * r));
      for (std::uint32_t j = 0; j < kColumns; ++j) {
        DrawMenuText(level, static_cast<std::int32_t>(2272 + 320 * j), static_cast<std::int32_t>(2896 + 304 * r), 8,
                     kCellText);
        level = FpuSub(level, 0.75f);
      }
    }
    std::uint32_t flags = PanelFlags(page);
    if (level < 0.0f) {
      flags |= kPanelTyping;
    } else if (FpuSub(s3, 26.0f) > 6.0f && (flags & kOpening)) {
      flags = (flags & ~kOpening) | kReady;
    }
    SetPanelFlags(page, flags);
  }
  End2DFrame();
  // The box marks the cursor's cell, at the cell text's own position, and is left out while the
  // trail's kAxes is not 0.
  if ((PanelFlags(page) & kReady) && LoadU16(Trail(page) + trail_field::kAxes) == 0) {
    DrawPulsingBox(table, slot, 4199, 2272 + 320 * Get(page, mpf::kColumn), 2896 + 304 * Get(page, mpf::kRow), 256,
                   static_cast<float>(static_cast<std::int32_t>(FrameCounter())));
  }
}

}  // namespace tavo::game
