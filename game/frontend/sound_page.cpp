/*
 * Runs the sound options screen as a small state machine over one block of guest memory. Set-up
 * unpacks the stored sound bytes into one word per row; input changes those words, and
 * ApplySoundPageValues packs them into a working copy, sends it to the sound layer and sets the
 * cursor target. Each frame runs the logic first and draws second. The panel flags tie the two
 * together: the drawing raises the ready flag once the cells are revealed, and the input code
 * takes no directions before that.
 */
#include "frontend/sound_page.h"

#include <algorithm>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/scene_manager.h"
#include "frontend/formatted_menu_text.h"
#include "frontend/game_options.h"
#include "frontend/menu_page_steps.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace spf = sound_page_field;

namespace {

constexpr std::uint32_t kRunHook = 0x00244410u;
// The stored options' sound part (GameOptions +12).
constexpr std::uint32_t kStoredSound = 0x2A15C4u;
// Guest data: the panel's PopRects, the help message per row, the row
// labels and the two output texts (words holding text addresses), the
// title, the cell text and the level format.
constexpr std::uint32_t kPanelRects = 0x3AF640u;
constexpr std::uint32_t kRowHelp = 0x3AF670u;
constexpr std::uint32_t kRowLabels = 0x3AF680u;
constexpr std::uint32_t kMonoText = 0x3AF694u, kStereoText = 0x3AF698u;
constexpr std::uint32_t kTitleText = 0x411430u, kCellText = 0x411438u;
constexpr std::uint32_t kLevelFormat = 0x409900u;
// Float constants: help counter start, typewriter step, background level
// that ends the waiting state.
constexpr std::uint32_t kHelpCounterStart = 0x4103B8u, kHelpStep = 0x4103BCu, kOpenLevel = 0x4103C0u;

constexpr std::uint16_t kEntryStep = 58;
constexpr std::uint32_t kRows = 5;
constexpr std::int32_t kTopLevel = 15;

constexpr std::uint32_t kPressed = 692, kRepeat = 696;  // menu buttons of port 0
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08, kDirections = 0x0F;
constexpr std::uint32_t kConfirm = 0x10 | 0x40, kBack = 0x20, kDefault = 0x4000;

// Panel state flags and option bits.
constexpr std::uint32_t kPanelClosed = 0x08, kTimerA = 0x100, kTimerB = 0x200, kOpening = 0x400, kReady = 0x800;
constexpr std::uint32_t kPanelTyping = 0x8000;
constexpr std::uint32_t kShowLabels = 0x4, kShowCells = 0x8, kPanelOptions = 0xE;

constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundMove = 4;
constexpr std::int32_t kWaiting = 0, kActive = 1, kConfirmed = 2, kCancelled = 4;
constexpr float kRevealScale = 90.0f, kOutputRevealScale = 60.0f;

std::int32_t Get(std::uint32_t page, std::uint32_t field) { return LoadS32(page + field); }
void Set(std::uint32_t page, std::uint32_t field, std::int32_t value) {
  StoreU32(page + field, static_cast<std::uint32_t>(value));
}
std::uint32_t Panel(std::uint32_t page) { return page + spf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
std::uint32_t Trail(std::uint32_t page) { return LoadU32(Panel(page) + panel_field::kTrail); }
std::uint32_t Mask() { return MenuBackgroundRecord() + page_background_field::kMask; }
void OrMask(std::uint32_t bits) { StoreU16(Mask(), static_cast<std::uint16_t>(LoadU16(Mask()) | bits)); }
std::uint32_t FrameCounter() { return LoadU32(MainContextAddress() + menu_context_field::kFrameCounter); }

// The current row, kept within the five rows.
std::uint32_t Row(std::uint32_t page) {
  // The cast makes a negative row a huge unsigned number, so it ends up on row 4 just as a too
  // large one does.
  return std::min(static_cast<std::uint32_t>(Get(page, spf::kRow)), kRows - 1);
}
// Row 0 holds the output value (+792), rows 1..4 the levels (+796..).
std::uint32_t RowValue(std::uint32_t page, std::uint32_t row) { return page + spf::kOutput + 4 * row; }

// Both ways out pass through here. Applying the stored options replaces whatever the working copy
// had made audible, which is what undoes the changes on a cancel. The new state is not kActive, so
// input stops.
void Leave(std::uint32_t page, std::int32_t state) {
  ApplySoundSettings(kStoredSound);
  SetMenuPanelState(Panel(page), 1);
  StartFade(0.25f, page + spf::kFade, 1);
  Set(page, spf::kState, state);
}

// Swaps the help text only when the row's message id differs from the one in the box; without that
// test the typewriter counter would restart every frame. While leaving, the text keeps typing but
// no longer follows the row.
void UpdateHelp(std::uint32_t page, std::int32_t state) {
  const std::uint32_t box = page + spf::kBox;
  if (state == kActive) {
    const std::uint32_t row = static_cast<std::uint32_t>(Get(page, spf::kRow));
    const std::int32_t id = LoadS16(kRowHelp + 2 * (row < kRows ? row : 0));
    if (id != LoadS16(box + message_box_field::kIds)) {
      SetMessageBoxText(box, id);
      StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
    }
  }
  if (state != kWaiting) AdvanceTypewriter(LoadF32(kHelpStep), box, FrameCounter());
}

void HandleInput(std::uint32_t page) {
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t pressed = LoadU32(context + kPressed);
  // Back is tested before confirm, so pressing both in one frame cancels.
  if (pressed & kBack) {
    PlaySoundEffect(0, kSoundBack);
    Leave(page, kCancelled);
    return;
  }
  if (pressed & kConfirm) {
    PlaySoundEffect(0, kSoundConfirm);
    // The copy has to come before Leave, which applies the stored options: the other way round the
    // old settings would be heard after a confirm.
    CopySoundSettings(kStoredSound, page + spf::kSettings);
    Leave(page, kConfirmed);
    return;
  }
  std::uint32_t row = Row(page);
  // Sits ahead of the ready test, so it is taken even while the cells are still being revealed. It
  // does not return: with left in the same frame a level can go to 15 here and to 14 below.
  if ((pressed & kDefault) && row != 0) {
    StoreU32(RowValue(page, row), kTopLevel);
    ApplySoundPageValues(page);
    RefreshSoundCursor(page);
    PlaySoundEffect(0, kSoundBack);
  }
  if (!(PanelFlags(page) & kReady)) return;
  // The mask bits use the values of the direction buttons. Up and down are open on each row
  // because the rows wrap; on a level row, level 0 adds 0xB in all and level 15 adds 0x7.
  OrMask(0x3);
  if (row == 0) {
    OrMask(0xF);
  } else {
    const std::int32_t level = LoadS32(RowValue(page, row));
    if (level > 0) OrMask(0x4);
    if (level < kTopLevel) OrMask(0x8);
  }
  const std::uint32_t repeat = LoadU32(context + kRepeat);
  if (!(repeat & kDirections)) return;
  const std::int32_t left = (repeat & kLeft) ? 1 : 0, right = (repeat & kRight) ? 1 : 0;
  const std::int32_t up = (repeat & kUp) ? 1 : 0, down = (repeat & kDown) ? 1 : 0;
  if (row != 0) {
    const std::uint32_t value = RowValue(page, row);
    // Left and right together cancel out. At either end the value stays put, though the move sound
    // below still plays.
    StoreU32(value, static_cast<std::uint32_t>(std::clamp(LoadS32(value) - left + right, 0, kTopLevel)));
  } else if (left || right) {
    Set(page, spf::kOutput, 1 - Get(page, spf::kOutput));
    // Restarting timer B makes DrawSoundLabels type the new output name afresh.
    StoreF32(Panel(page) + panel_field::kTimerB, 0.0f);
    SetPanelFlags(page, PanelFlags(page) | kTimerB);
  }
  // Adding kRows keeps the sum from passing below zero: up on row 0 gives (0 + 5 - 1) % 5 = 4.
  // Without it, 0xFFFFFFFF % 5 would be 0 and the cursor would stay.
  row = (row + kRows + static_cast<std::uint32_t>(down - up)) % kRows;
  Set(page, spf::kRow, static_cast<std::int32_t>(row));
  ApplySoundPageValues(page);
  RefreshSoundCursor(page);
  PlaySoundEffect(0, kSoundMove);
}

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  ReleasePreviousPage(true);
  const std::uint32_t page = SetupSoundPage();
  StoreU32(menu_pages::kSound.work_word, page);
  FinishPageEnter(menu_pages::kSound, page, menu_pages::kSound.archive);
  return result;
}

guest::GuestCallResult* LoadSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(menu_pages::kSound);
  return result;
}

guest::GuestCallResult* RunSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageRun(menu_pages::kSound, kRunHook, spf::kFade);
  RunSoundPageLogic(page);
  StartPageFrame(page, 1);
  DrawPanelDecorations(page, 0, Panel(page));
  // Cleared before the two draw passes, which set it again while their text is still being
  // revealed.
  SetPanelFlags(page, PanelFlags(page) & ~kPanelTyping);
  const std::uint32_t options = LoadU16(Panel(page) + panel_field::kOptions);
  if (options & kShowLabels) DrawSoundLabels(page);
  if (options & kShowCells) DrawSoundCells(page);
  EndPageFrame(menu_pages::kSound, page, LoadF32(page + spf::kFade + fade_field::kLevel), 0);
  return result;
}

// --- Set-up and logic ----------------------------------------------------------------------------

std::uint32_t SetupSoundPage() {
  const std::uint32_t page = ArenaAlloc(menu_pages::kSound.work_size, 16);
  Set(page, spf::kState, kWaiting);
  StoreU16(Mask(), 0);
  StoreU16(MenuBackgroundRecord() + page_background_field::kShown, 1);
  InitFade(page + spf::kFade, 1);
  StoreU16(page + spf::kJumpKind, 1);
  std::uint32_t track = 4;
  // The scene step at entry decides the value MenuJump gets when the page ends, and which track
  // plays meanwhile.
  if (GetSceneStep() == kEntryStep) {
    StoreU16(page + spf::kJumpValue, 4);
  } else {
    StoreU16(page + spf::kJumpValue, 24);
    track = SelectMenuBgmTrack(1, LoadU16(kGameOptions));
  }
  MenuBgmPlay(track);
  InitMenuPanel(Panel(page), 3, kPanelRects, page + spf::kTrail);
  const std::uint32_t options = Panel(page) + panel_field::kOptions;
  StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | kPanelOptions));
  CopySoundSettings(page + spf::kSettings, kStoredSound);
  Set(page, spf::kRow, 0);
  // Bit 0 of the stored word means mono while the row value 1 means stereo, so the bit is inverted
  // here and back again in ApplySoundPageValues.
  Set(page, spf::kOutput, (LoadU32(page + spf::kSettings) & 1u) == 0 ? 1 : 0);
  for (std::uint32_t k = 0; k < 4; ++k) Set(page, spf::kLevels + 4 * k, LoadS8(page + spf::kSettings + 4 + k));
  ApplySoundPageValues(page);
  RefreshSoundCursor(page);
  return page;
}

// Waiting turns active once the background's fade level passes a threshold; the leaving states
// last until the fade-out is done or the panel has closed, whichever is first, and then jump.
void RunSoundPageLogic(std::uint32_t page) {
  StoreU16(Mask(), 0);
  const std::int32_t state = Get(page, spf::kState);
  if (state != kWaiting) UpdateMenuPanel(Panel(page));
  UpdateHelp(page, state);
  if (state == kWaiting) {
    const float level = LoadF32(MenuBackgroundRecord() + page_background_field::kFade + fade_field::kLevel);
    if (level > LoadF32(kOpenLevel)) Set(page, spf::kState, kActive);
  } else if (state == kConfirmed || state == kCancelled) {
    if ((LoadU32(page + spf::kFade + fade_field::kState) & kFadeOutDone) || (PanelFlags(page) & kPanelClosed)) {
      MenuJump(LoadS16(page + spf::kJumpKind), LoadS16(page + spf::kJumpValue));
    }
  }
  // Reads the state again instead of using the copy above, so input is already handled in the
  // frame that turns the page active.
  if (Get(page, spf::kState) != kActive) return;
  StoreU16(Mask(), 0x30);
  HandleInput(page);
}

// Cursor coordinates are fixed steps per cell: row 2 with level 10 gives x = 3072 + 3200 = 6272
// and y = 1552 + 896 = 2448, which is 128 right of and 112 below the position of the cell drawn
// there. Call RefreshSoundCursor afterwards, as it reads these coordinates.
void ApplySoundPageValues(std::uint32_t page) {
  const std::uint32_t row = Row(page);
  const std::int32_t value = LoadS32(RowValue(page, row));
  StoreU16(page + spf::kPanel + panel_field::kCursorX, static_cast<std::uint16_t>(3072 + 320 * value));
  StoreU16(page + spf::kPanel + panel_field::kCursorY, static_cast<std::uint16_t>(1552 + 448 * row));
  const std::uint32_t output = LoadU32(page + spf::kSettings) & ~1u;
  StoreU32(page + spf::kSettings, output | (Get(page, spf::kOutput) == 0 ? 1u : 0u));
  for (std::uint32_t k = 0; k < 4; ++k) {
    StoreU8(page + spf::kSettings + 4 + k, static_cast<std::uint8_t>(Get(page, spf::kLevels + 4 * k)));
  }
  ApplySoundSettings(page + spf::kSettings);
}

void CopySoundSettings(std::uint32_t destination, std::uint32_t source) {
  StoreU32(destination, LoadU32(source));
  StoreU32(destination + 4, LoadU32(source + 4));
}

void RefreshSoundCursor(std::uint32_t page) {
  MoveCursorTo(Trail(page), LoadS16(Panel(page) + panel_field::kCursorX),
               LoadS16(Panel(page) + panel_field::kCursorY));
}

// --- Drawing -------------------------------------------------------------------------------------

void DrawSoundLabels(std::uint32_t page) {
  Begin2DFrame(page, 0);
  const float timer_a = LoadF32(Panel(page) + panel_field::kTimerA);
  // The timer times 90 is a shared reveal position. Each row's label subtracts 8 more than the one
  // above, so the rows start in turn.
  const float s = FpuMul(kRevealScale, timer_a);
  if (timer_a > 0.0f) {
    DrawMenuText(s, 576, 1296, 4, kTitleText);
    for (std::uint32_t r = 0; r < kRows; ++r) {
      DrawMenuText(FpuSub(s, static_cast<float>(8 * r)), 768, static_cast<std::int32_t>(1296 + 448 * r), 4,
                   LoadU32(kRowLabels + 4 * r));
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
      DrawFormattedMenuText(FpuSub(s, static_cast<float>(12 + 8 * k)), 768, static_cast<std::int32_t>(1936 + 448 * k),
                            3, kLevelFormat,
                            {static_cast<std::uint64_t>(static_cast<std::int64_t>(Get(page, spf::kLevels + 4 * k)))});
    }
    // Below position 60 the panel counts as typing; past 64 the timer's flag is dropped. The text
    // is still drawn after that, because drawing depends on the timer value and not on the flag.
    const float left = FpuSub(s, 60.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    if (left > 4.0f) flags &= ~kTimerA;
    SetPanelFlags(page, flags);
  }
  const float timer_b = LoadF32(Panel(page) + panel_field::kTimerB);
  // The output name has its own timer, so a switch retypes this line alone. It starts at position
  // 4, counts as typing up to 11 and drops its flag past 15.
  const float s2 = FpuMul(kOutputRevealScale, timer_b);
  if (timer_b > 0.0f) {
    const std::uint32_t text = LoadU32(Get(page, spf::kOutput) != 0 ? kStereoText : kMonoText);
    DrawMenuText(FpuSub(s2, 4.0f), 768, 1488, 3, text);
    const float left = FpuSub(s2, 11.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    if (left > 4.0f) flags &= ~kTimerB;
    SetPanelFlags(page, flags);
  }
  End2DFrame();
}

void DrawSoundCells(std::uint32_t page) {
  Begin2DFrame(page, 0);
  const float timer_c = LoadF32(Panel(page) + panel_field::kTimerC);
  const float s = FpuMul(kRevealScale, timer_c);
  if (timer_c > 0.0f) {
    for (std::uint32_t r = 0; r < kRows; ++r) {
      float level = FpuSub(s, static_cast<float>(8 * r));
      // Two outputs, and sixteen cells for the levels 0 to 15. Cell j of row r starts at position
      // 8r + j, so the last one starts at 32 + 15 = 47, just under the 49 tested below.
      const std::uint32_t cells = r == 0 ? 2 : 16;
      for (std::uint32_t j = 0; j < cells; ++j) {
        DrawMenuText(level, static_cast<std::int32_t>(2944 + 320 * j), static_cast<std::int32_t>(1440 + 448 * r), 8,
                     kCellText);
        level = FpuSub(level, 1.0f);
      }
    }
    const float left = FpuSub(s, 49.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) {
      flags |= kPanelTyping;
    } else if (left > 4.0f && (flags & kOpening)) {
      // Needs the opening flag and a position past 53. From here on HandleInput takes directions
      // and the boxes below are drawn.
      flags = (flags & ~kOpening) | kReady;
    }
    SetPanelFlags(page, flags);
  }
  End2DFrame();
  if (!(PanelFlags(page) & kReady)) return;
  const std::uint32_t current = Row(page);
  const bool moving = LoadU16(Trail(page) + trail_field::kAxes) != 0;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    // The current row's box is left out while the cursor trail is still moving, so it does not
    // show before the cursor arrives.
    if (r == current && moving) continue;
    const float t = r == current ? static_cast<float>(static_cast<std::int32_t>(FrameCounter())) : 0.0f;
    DrawPulsingBox(page, 0, 4199, 2944 + 320 * LoadS32(RowValue(page, r)), static_cast<std::int32_t>(1440 + 448 * r),
                   256, t);
  }
}

}  // namespace tavo::game
