/*
 * Runs a menu page on which the player picks one of twelve entries and is sent on to the movie
 * page with that choice. The enter step builds the work area, the load step brings in the archive,
 * and the run step then handles input and draws once a frame. Input moves a state word from
 * opening through selecting to cancelled or confirmed, and the two exits wait on different fades.
 * Input and drawing meet in the panel's flag word: the drawing code clears the row bits and sets
 * the bit that lets the selection move.
 */
#include "frontend/interlude_page.h"

#include <algorithm>
#include <initializer_list>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "frontend/formatted_menu_text.h"
#include "frontend/menu_page_steps.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
namespace itf = interlude_field;

namespace {

constexpr std::uint32_t kRunHook = 0x00245B50u;
// Guest data: the entries' times in seconds, the panel's rectangles, the
// remembered selection, the window texts and formats.
constexpr std::uint32_t kEntryTimes = 0x3AF880u;
constexpr std::uint32_t kPanelRects = 0x3AF990u;
constexpr std::uint32_t kRememberedEntry = 0x411498u;
constexpr std::uint32_t kTitleText = 0x4114A0u, kNumberLabel = 0x409B48u, kTimeLabel = 0x4114B0u;
constexpr std::uint32_t kEntryBoxText = 0x4114B8u;
constexpr std::uint32_t kNumberFormat = 0x4114A8u, kTimeFormat = 0x409B60u;
// Float constants: help counter start, typewriter step, picture fade steps
// up and down, the background level that ends the opening state and the
// picture's angle at level 1.
constexpr std::uint32_t kHelpCounterStart = 0x4103D0u, kHelpStep = 0x4103D4u;
constexpr std::uint32_t kPictureRise = 0x4103D8u, kPictureFall = 0x4103DCu;
constexpr std::uint32_t kOpenLevel = 0x4103E0u, kPictureAngle = 0x4103E4u;

constexpr std::uint32_t kDestination = 33;  // the menu movie page
constexpr std::uint32_t kContextChoice = 20;  // u16: the entry the movie page plays
// Turns a panel timer into the scale given to the row texts and compared with the row limits: a
// timer of 0.1 gives about 9.
constexpr float kLevelScale = 90.0f;

// Menu buttons of port 0.
constexpr std::uint32_t kHeld = 688, kPressed = 692, kRepeat = 696;
constexpr std::uint32_t kPrevious = 0x04, kNext = 0x08, kConfirm = 0x10 | 0x40, kBack = 0x20;

// Panel flags and options.
constexpr std::uint32_t kPanelClosed = 0x8;
// DrawInterludeTexts clears a row's bit when that row has finished; SelectionInput sets kRowTwo
// again to replay the time. kSelecting is set when row three ends, and only then does
// SelectionInput run.
constexpr std::uint32_t kRowOne = 0x100, kRowTwo = 0x200, kRowThree = 0x400, kSelecting = 0x800;
constexpr std::uint32_t kPanelTyping = 0x8000;
// Same value as kPanelClosed, but tested in the panel's options word, not in its flags.
constexpr std::uint32_t kPanelPicture = 0x8;

// Sounds of bank 0.
constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundMove = 4, kSoundPicture = 5;

constexpr std::int32_t kOpening = 0, kSelectingState = 1, kLeaving = 2, kCancelled = 4, kConfirmed = 5;

const MenuPageLayout& Page() { return menu_pages::kInterlude; }
std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t FrameCounter() { return LoadU32(Context() + menu_context_field::kFrameCounter); }
std::uint32_t BackgroundFade() { return MenuBackgroundRecord() + page_background_field::kFade; }
// InterludeInput zeroes the mask at the start of each frame, so bits added here must be added
// again in every frame that needs them.
void OrBackgroundMask(std::uint32_t bits) {
  const std::uint32_t mask = MenuBackgroundRecord() + page_background_field::kMask;
  StoreU16(mask, static_cast<std::uint16_t>(LoadU16(mask) | bits));
}

std::uint32_t Panel(std::uint32_t page) { return page + itf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
// Replaces the whole flag word, so callers pass a value freshly read through PanelFlags; writing
// back an older copy would undo bits changed in between.
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
bool PictureShown(std::uint32_t page) {
  return (LoadU16(Panel(page) + panel_field::kOptions) & kPanelPicture) != 0;
}
// The cursor still gliding to its target.
bool CursorMoving(std::uint32_t page) { return LoadU16(page + itf::kTrail + trail_field::kAxes) != 0; }

std::int32_t State(std::uint32_t page) { return LoadS32(page + itf::kState); }
void SetState(std::uint32_t page, std::int32_t state) { StoreS32(page + itf::kState, state); }
std::int32_t Selection(std::uint32_t page) { return LoadS32(page + itf::kSelection); }
// The selection as an index of the entry tables: 0 for anything a stray
// write left out of 0..11.
std::uint32_t SelectedEntry(std::uint32_t page) {
  // The unsigned cast catches negative values too: -1 becomes 4294967295, which is not below 12,
  // and entry 0 is used.
  const auto s = static_cast<std::uint32_t>(Selection(page));
  return s < kInterludeEntries ? s : 0;
}

// The word lies outside the page's work area, so the choice outlives the page. CreateInterludeWork
// passes it back to SelectInterludeEntry, which turns an out-of-range value into 0.
void RememberSelection(std::uint32_t page) { StoreU32(kRememberedEntry, static_cast<std::uint32_t>(Selection(page))); }

void SelectionInput(std::uint32_t page) {
  OrBackgroundMask(0x1C);
  const std::uint32_t context = Context();
  // Confirm is tested first and returns, so a direction pressed in the same frame cannot change
  // the entry being confirmed. It fades the background, the same fade the kConfirmed state waits
  // for.
  if (LoadU32(context + kPressed) & kConfirm) {
    MenuBgmStop(1.0f);
    StartFade(0.5f, BackgroundFade(), 1);
    SetMenuPanelState(Panel(page), 1);
    SetState(page, kConfirmed);
    PlaySoundEffect(0, kSoundConfirm);
    return;
  }
  const std::uint32_t repeat = LoadU32(context + kRepeat);
  if (!(repeat & (kPrevious | kNext))) return;
  // Back with the previous bit, forward with the next, both: no move.
  const std::int32_t step = ((repeat & kNext) ? 1 : 0) + ((repeat & kPrevious) ? 0 : 1) + 11;
  // The added 11, 12 or 13 keeps the sum positive before the remainder is taken: previous from
  // entry 0 gives 11 % 12 = 11, and next from entry 11 gives 24 % 12 = 0.
  const std::int32_t next = guest::WrapAdd(Selection(page), step) % static_cast<std::int32_t>(kInterludeEntries);
  // Restarts row two from nothing, so that the new entry's time is typed out again.
  StoreF32(Panel(page) + panel_field::kTimerB, 0.0f);
  SetPanelFlags(page, PanelFlags(page) | kRowTwo);
  SelectInterludeEntry(page, static_cast<std::uint32_t>(next));
  PlaySoundEffect(0, kSoundMove);
}

// A label of the text rows.
void DrawWindow(float scale, std::int32_t x, std::int32_t y, std::int32_t kind, std::uint32_t text) {
  DrawMenuText(scale, x, y, kind, text);
}
void DrawFormattedWindow(float scale, std::int32_t x, std::int32_t y, std::int32_t kind, std::uint32_t format,
                         std::initializer_list<std::uint64_t> words) {
  DrawFormattedMenuText(scale, x, y, kind, format, words);
}
// Format arguments travel as 64-bit words; the sign is extended, so -1 keeps its value in the
// wider word.
std::uint64_t Word(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageEnter(Page(), true);
  CreateInterludeWork(page);
  FinishPageEnter(Page(), page, Page().archive);
  MenuBgmPlay(4);
  return result;
}

guest::GuestCallResult* LoadInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

guest::GuestCallResult* RunInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageRun(Page(), kRunHook, itf::kFade);
  // Input comes before drawing, so the frame shows the selection, flags and picture level that
  // this frame's buttons produced.
  InterludeInput(page);
  StartPageFrame(page, 2);
  DrawPageBackground(page, PictureShown(page) ? 0 : 1, MenuBackgroundRecord());
  DrawInterludePicture(LoadF32(page + itf::kPictureLevel), page, 0, page,
                       static_cast<std::uint32_t>(LoadS32(page + itf::kShown)));
  DrawPanelDecorations(page, 0, Panel(page));
  DrawInterludeTexts(page);
  DrawMessageBoxText(page, 0, page + itf::kBox);
  DrawTypewriterText(page, 0, page + itf::kBox);
  DrawBlackFade(LoadF32(page + itf::kFade + fade_field::kLevel), page, 0);
  return result;
}

// --- Work and selection --------------------------------------------------------------------------

void CreateInterludeWork(std::uint32_t page) {
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  SetState(page, kOpening);
  InitFade(page + itf::kFade, 1);
  StoreU16(page + itf::kJumpKind, 1);
  StoreU16(page + itf::kJumpValue, 4);
  InitMenuPanel(Panel(page), 3, kPanelRects, page + itf::kTrail);
  const std::uint32_t options = Panel(page) + panel_field::kOptions;
  // 0xE includes 0x8, the option PictureShown tests; without it InterludePictureFade and
  // DrawInterludePicture return at once.
  StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | 0xE));
  // Has to follow InitMenuPanel: the cursor is moved through the trail address held in the panel,
  // which that call is given.
  SelectInterludeEntry(page, LoadU32(kRememberedEntry));
  // -1 equals no selection, so the first picture must pass through the swap in
  // InterludePictureFade before it can rise.
  StoreS32(page + itf::kShown, -1);
  StoreF32(page + itf::kPictureLevel, 0.0f);
}

void SelectInterludeEntry(std::uint32_t page, std::uint32_t n) {
  const std::uint32_t entry = n < kInterludeEntries ? n : 0;
  StoreU32(page + itf::kSelection, entry);
  // Entry 0 puts the cursor at x 3360 and entry 11 at 6880, each 128 to the right of the x where
  // DrawInterludeTexts places that entry's window.
  const std::int32_t x = 3360 + 320 * static_cast<std::int32_t>(entry);
  constexpr std::int32_t y = 3152;
  StoreU16(Panel(page) + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(Panel(page) + panel_field::kCursorY, static_cast<std::uint16_t>(y));
  MoveCursorTo(LoadU32(Panel(page) + panel_field::kTrail), x, y);
}

// --- Input ---------------------------------------------------------------------------------------

void InterludeInput(std::uint32_t page) {
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  // Read once for the whole call: a state set in the switch below takes effect in the next frame.
  const std::int32_t state = State(page);
  if (state != kOpening) {
    UpdateMenuPanel(Panel(page));
    InterludePictureFade(page);
  }
  const std::uint32_t box = page + itf::kBox;
  // Resets the help text only while the box's first id is not 0, so the typewriter counter is not
  // restarted once message 0 is in place.
  if (state == kSelectingState && LoadS16(box + message_box_field::kIds) != 0) {
    SetMessageBoxText(box, 0);
    StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
  }
  if (state != kOpening) AdvanceTypewriter(LoadF32(kHelpStep), box, FrameCounter());
  switch (state) {
    case kOpening:
      if (LoadF32(BackgroundFade() + fade_field::kLevel) > LoadF32(kOpenLevel)) SetState(page, kSelectingState);
      break;
    case kSelectingState:
      OrBackgroundMask(0x20);
      // Back is accepted as soon as the page is selecting, even before row three has finished, and
      // wins over a confirm in the same frame. It fades the page's own fade, the one kCancelled
      // checks.
      if (LoadU32(Context() + kPressed) & kBack) {
        PlaySoundEffect(0, kSoundBack);
        StartFade(0.25f, page + itf::kFade, 1);
        SetMenuPanelState(Panel(page), 1);
        SetState(page, kCancelled);
      } else if (PanelFlags(page) & kSelecting) {
        SelectionInput(page);
      }
      break;
    case kLeaving:
    case kCancelled:
      // Either condition is enough: the page has faded out, or the panel reports itself closed.
      if (PageFadeOutDone(page + itf::kFade) || (LoadU8(Panel(page) + panel_field::kFlags) & kPanelClosed)) {
        MenuJump(LoadS16(page + itf::kJumpKind), LoadS16(page + itf::kJumpValue));
        RememberSelection(page);
      }
      break;
    case kConfirmed:
      if (PageFadeOutDone(BackgroundFade())) {
        RememberSelection(page);
        // CreateMenuMovieWork reads this halfword at context + 20 to choose the movie, so it is
        // stored before the page change is asked for.
        StoreU16(Context() + kContextChoice, static_cast<std::uint16_t>(Selection(page)));
        GotoMenuPage(kDestination);
      }
      break;
    default:
      break;
  }
}

void InterludePictureFade(std::uint32_t page) {
  if (!PictureShown(page)) return;
  // The picture rises while no left or right is held; it is swapped only
  // once no button at all is held.
  const std::uint32_t held = LoadU32(Context() + kHeld);
  const std::uint32_t at = page + itf::kPictureLevel;
  const float level = LoadF32(at);
  // Rising needs the shown picture to be the selected one. After a move the two differ, so the old
  // picture sinks even when the cursor has come to rest.
  if (!CursorMoving(page) && (held & (kPrevious | kNext)) == 0 && LoadS32(page + itf::kShown) == Selection(page)) {
    StoreF32(at, std::min(FpuAdd(level, LoadF32(kPictureRise)), 1.0f));
    // Tests the level from before the step, so the sound plays once, as a picture starts from 0,
    // and not on the later frames of its rise.
    if (level <= 0.0f) PlaySoundEffect(0, kSoundPicture);
    return;
  }
  const float lowered = std::max(FpuSub(level, LoadF32(kPictureFall)), 0.0f);
  StoreF32(at, lowered);
  // The clamp makes the level exactly 0, so the equality test is reliable. The new picture is only
  // put in place here; it starts to rise in the next frame.
  if (!CursorMoving(page) && held == 0 && lowered == 0.0f) StoreS32(page + itf::kShown, Selection(page));
}

// --- Drawing -------------------------------------------------------------------------------------

void DrawInterludePicture(float level, std::uint32_t table, std::uint32_t slot, std::uint32_t page,
                          std::uint32_t entry) {
  if (!PictureShown(page) || !(level > 0.0f)) return;
  // The size follows a sine of the level, so the growth is not linear; both the width and the
  // height are scaled by it.
  const float s = sce::GuestSine(FpuMul(std::min(level, 1.0f), LoadF32(kPictureAngle)));
  const std::uint64_t e = entry < kInterludeEntries ? entry : 0;
  // Each entry moves the texture base by 64 blocks and the CLUT base, at bit 37, by 4: entry 2
  // uses 9600 and 10248. An entry of -1 arrives as a huge number and falls back to 0.
  const std::uint64_t tex0 = (9472 + 64 * e) | (10240 + 4 * e) << 37 | 0x20000002A9308000ull;
  const bool wide = (LoadU32(Context() + menu_context_field::kFlags) & kContextFlagWidescreen) != 0;
  // Widescreen takes three quarters of the width, which offsets the sideways stretch of a 16:9
  // screen.
  const std::int64_t w = FpuFloatToInt(FpuMul(s, wide ? 1536.0f : 2048.0f));
  const std::int64_t h = FpuFloatToInt(FpuMul(s, 1472.0f));
  // The near corner is the cursor trail's first position and only the far corner grows with the
  // size.
  const std::int64_t x = LoadU16(page + itf::kTrail + trail_field::kPositions);
  const std::int64_t y = LoadU16(page + itf::kTrail + trail_field::kPositions + 2);
  // ALPHA_2: (source - destination) x FIX 0x60 + destination.
  DrawPagePicture(table, slot, PageSubFile(Page(), page, 1),
                  {0x6000000064ull, tex0, 0x80808080u, UvWord(8, 8), XyWord(x, y), UvWord(2056, 1496),
                   XyWord(x + w, y + h)});
}

void DrawInterludeTexts(std::uint32_t page) {
  const std::uint32_t panel = Panel(page);
  Begin2DFrame(page, 0);
  // Cleared every frame and set again below by whichever row is still typing, so it drops by
  // itself when none is.
  SetPanelFlags(page, PanelFlags(page) & ~kPanelTyping);
  const std::uint32_t selection = SelectedEntry(page);

  const float t1 = FpuMul(LoadF32(panel + panel_field::kTimerA), kLevelScale);
  if (t1 > 0.0f) {
    // Each label gets t1 less its own delay, so they start one after another. At t1 = 9 the title
    // has 9, the number label 8, the number 1 and the time label -7.
    DrawWindow(t1, 576, 1312, 4, kTitleText);
    DrawWindow(FpuSub(t1, 1.0f), 768, 1312, 4, kNumberLabel);
    DrawFormattedWindow(FpuSub(t1, 8.0f), 768, 1488, 3, kNumberFormat, {Word(Selection(page)) + 1});
    DrawWindow(FpuSub(t1, 16.0f), 768, 1696, 4, kTimeLabel);
    const float left = FpuSub(t1, 31.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    if (left > 4.0f) flags &= ~kRowOne;
    SetPanelFlags(page, flags);
  }

  const float t2 = FpuMul(LoadF32(panel + panel_field::kTimerB), kLevelScale);
  if (t2 > 0.0f) {
    const auto seconds = static_cast<std::int32_t>(LoadU32(kEntryTimes + 4 * selection));
    // Whole hours and the remaining minutes are shown and seconds dropped: 3725 gives 1 and 62 -
    // 60 = 2.
    const std::int32_t hours = seconds / 3600;
    const float scale = FpuSub(t2, 24.0f);
    DrawFormattedWindow(scale, 768, 1872, 3, kTimeFormat, {Word(hours), Word(seconds / 60 - hours * 60)});
    std::uint32_t flags = PanelFlags(page);
    // The time starts at t2 = 24 and counts as typing until 30; the row's bit is cleared once t2
    // passes 34.
    if (scale > 0.0f && scale < 6.0f) flags |= kPanelTyping;
    if (FpuSub(t2, 30.0f) > 4.0f) flags &= ~kRowTwo;
    SetPanelFlags(page, flags);
  }

  const float t3 = FpuMul(LoadF32(panel + panel_field::kTimerC), kLevelScale);
  if (t3 > 0.0f) {
    float scale = t3;
    // Each window starts 0.5 after its left neighbour, so the twelfth runs 5.5 behind the first.
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(kInterludeEntries); ++k) {
      DrawWindow(scale, 3232 + 320 * k, 3040, 8, kEntryBoxText);
      scale = FpuSub(scale, 0.5f);
    }
    const float left = FpuSub(t3, 7.0f);
    std::uint32_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    // Past t3 = 11 the row is done and the selection opens; before that InterludeInput ignores
    // confirm and the direction buttons.
    if (left > 4.0f) flags = (flags & ~kRowThree) | kSelecting;
    SetPanelFlags(page, flags);
  }
  End2DFrame();

  // The box jumps straight to the new entry, so it is left out while the cursor is still gliding
  // there.
  if ((PanelFlags(page) & kSelecting) && !CursorMoving(page)) {
    DrawPulsingBox(page, 0, 4199, 3232 + 320 * static_cast<std::int32_t>(selection), 3040, 256,
                   static_cast<float>(static_cast<std::int32_t>(FrameCounter())));
  }
}

}  // namespace tavo::game
