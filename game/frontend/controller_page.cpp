/*
 * Runs the controller settings page in three steps: one builds the work area, one loads, and one
 * repeats logic and then drawing each frame. The page's state lives in guest memory at `page`,
 * except the control styles, which sit in the host array page_styles. Input changes a row value,
 * packs the rows into the selected player's word and decodes that word back into the rows. Drawing
 * feeds back into the logic: once the value cells are revealed it sets kPanelReady, which input
 * waits for. Both ways of leaving start a fade and jump when the fade or the panel's closing is
 * done.
 */
#include "frontend/controller_page.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/game_options.h"
#include "frontend/menu_page_steps.h"
#include "framework/host_menu_items.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "input/pad_layer.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace cpf = controller_page_field;

namespace {

constexpr std::uint32_t kRunHook = 0x002437C8u;

// Guest data of the game's executable.
constexpr std::uint32_t kPanelRects = 0x3AF4E0u;    // six PopRects
constexpr std::uint32_t kRowHelp = 0x3AF540u;       // i16 message id per row
constexpr std::uint32_t kRowLabels = 0x3AF550u;     // text address per row
// Used to pack rows into the word. MoveControllerCursor unpacks with fixed shifts instead (rows 1,
// 2, 3, 4 from bits 0, 1, 3, 2), so this table and those shifts must agree.
constexpr std::uint32_t kWordMasks = 0x411328u;     // u16 word mask of rows 1..4
// DrawRowValues reads the value texts at 8 * k + 4 * value for k = 1..3, so they start 8 bytes in,
// at 0x3AF570, and end just before the left box titles at 0x3AF588.
constexpr std::uint32_t kColourWords = 0x3AF568u;   // also the base of the value texts of rows 2..4
constexpr std::uint32_t kButtonNames = 0x3AF5B8u;   // 13 text addresses
constexpr std::uint32_t kButtonFunctions = 0x3AF5F0u;  // 13 text addresses
constexpr std::uint32_t kSwapPairs = 0x3AF590u;     // two texts per row-2 value
constexpr std::uint32_t kEasyPairs = 0x3AF5A8u;     // two texts per easy value
constexpr std::uint32_t kMarkerText = 0x411400u;
// The lower boxes' titles: a text address each.
constexpr std::uint32_t kLeftBoxTitles[] = {0x3AF588u, 0x3AF58Cu};
constexpr std::uint32_t kRightBoxTitles[] = {0x3AF5A0u, 0x3AF5A4u};
constexpr std::uint32_t kPlayerFormat = 0x4098A0u;
constexpr std::uint32_t kEasyFunctionText = 0x4098B0u;
constexpr std::uint32_t kFunctionFormat = 0x411408u;
constexpr std::uint32_t kCellText = 0x411410u;
// Float constants.
constexpr std::uint32_t kHelpCounterStart = 0x410378u, kHelpStep = 0x41037Cu, kPulseSeconds = 0x410380u;
constexpr std::uint32_t kCancelFade = 0x410384u, kConfirmFade = 0x410388u, kAnimationStep = 0x41038Cu;
constexpr std::uint32_t kOpenLevel = 0x4103A0u, kEasyEntryDelay = 0x4103A4u, kValueDelay = 0x4103A8u;
constexpr std::uint32_t kBoxDelay = 0x4103ACu, kPictureTime = 0x4103B0u, kFrameTime = 0x4103B4u;
// Start values of the six animation timers, element by element.
constexpr std::uint32_t kTimerStarts[kControllerAnimations] = {0x410390u, 0x410394u, 0x410398u,
                                                               0x41039Cu, 0x410390u, 0x410394u};

// The program's names of the four style cells, put into host-text slots 0..3.
constexpr const char* kStyleNames[4] = {"NORMAL (MODERN)", "EASY (MODERN)", "NORMAL (CLASSIC)", "EASY (CLASSIC)"};

constexpr std::uint16_t kEnteredFromOptions = 45;
constexpr std::uint32_t kButtonRows = 13;

// Menu buttons.
constexpr std::uint32_t kPressedWord = 4, kRepeatWord = 8;
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08;
// Either of two bits confirms, while a single bit goes back.
constexpr std::uint32_t kConfirm = 0x10 | 0x40, kBack = 0x20;
constexpr std::uint16_t kAllBands = 0x3F;

// Panel flags (halfword +0) and the panel's item and reveal timers.
constexpr std::uint32_t kPanelClosed = 0x8, kPanelFirstReveal = 0x100, kPanelCellsReady = 0x400;
constexpr std::uint32_t kPanelReady = 0x800, kPanelTyping = 0x8000;
constexpr std::uint32_t kPictureItemTimer = panel_field::kValues + 4;   // work +668
constexpr std::uint32_t kFrameItemTimer = panel_field::kValues + 16;    // work +680

constexpr std::uint32_t kVibrationBit = 0x8;

constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundMove = 4;

// The logic leaves kWaiting for kActive, and kActive for one of the two leaving states. The
// leaving states are handled alike, because all that confirm writes is written at the button
// press.
constexpr std::int32_t kWaiting = 0, kActive = 1, kLeavingConfirmed = 2, kLeavingCancelled = 4;

const MenuPageLayout& Page() { return menu_pages::kController; }

// The page's copy of the controls style, one byte per player (non-zero
// modern), taken from the host block when the page is set up and sent back
// on confirm.
std::uint8_t page_styles[2] = {1, 1};

void StoreI16(std::uint32_t address, std::int32_t value) {
  StoreU16(address, static_cast<std::uint16_t>(value));
}

std::uint32_t Panel(std::uint32_t page) { return page + cpf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
std::int32_t State(std::uint32_t page) { return LoadS32(page + cpf::kState); }
void SetState(std::uint32_t page, std::int32_t state) { StoreU32(page + cpf::kState, static_cast<std::uint32_t>(state)); }
std::uint32_t FrameCounter() { return LoadU32(MainContextAddress() + menu_context_field::kFrameCounter); }
std::uint32_t BackgroundMask() { return MenuBackgroundRecord() + page_background_field::kMask; }

// Row values as stored; the current row and the player bounded before they
// index a row, a word or a table (the words live in guest RAM).
std::uint32_t RowValueAddress(std::uint32_t page, std::uint32_t row) { return page + cpf::kRowValues + 4 * row; }
// Does not check `row`: callers pass 0..4, or a row that came through CurrentRow.
std::int32_t RowValue(std::uint32_t page, std::uint32_t row) { return LoadS32(RowValueAddress(page, row)); }
bool RowOn(std::uint32_t page, std::uint32_t row) { return RowValue(page, row) != 0; }
// A stored row outside 0..4 counts as row 0, so the result can index the row values and the help
// table directly.
std::uint32_t CurrentRow(std::uint32_t page) {
  const std::int32_t row = LoadS32(page + cpf::kRow);
  return row >= 0 && row < static_cast<std::int32_t>(kControllerRows) ? static_cast<std::uint32_t>(row) : 0;
}
// Collapses a non-zero row value to 1, which keeps the index into page_styles and into the two
// words within 0..1.
std::uint32_t Player(std::uint32_t page) { return RowOn(page, 0) ? 1 : 0; }
std::uint32_t PlayerWord(std::uint32_t page) { return page + cpf::kWords + 2 * Player(page); }
// Reads the decoded row value, not the word, so it is right only after MoveControllerCursor has
// reloaded the rows for the selected player.
std::uint32_t Easy(std::uint32_t page) { return RowOn(page, 1) ? 1 : 0; }

float Timer(std::uint32_t page, std::uint32_t element) { return LoadF32(page + cpf::kTimers + 4 * element); }
// With the timer back at zero the text stays undrawn until the timer passes its delay again, and
// then types on from the start.
void RestartAnimation(std::uint32_t page, std::uint32_t element) {
  StoreF32(page + cpf::kTimers + 4 * element, 0.0f);
  StoreU32(page + cpf::kAnimations, LoadU32(page + cpf::kAnimations) | 1u << element);
}
// Only the running bit is cleared. The timer keeps its last value, so the text stays fully shown;
// zeroing it would hide the text.
void StopAnimation(std::uint32_t page, std::uint32_t element) {
  StoreU32(page + cpf::kAnimations, LoadU32(page + cpf::kAnimations) & ~(1u << element));
}

// Menu buttons of both ports.
std::uint32_t Buttons(std::uint32_t word) {
  return LoadU32(GetMenuButtonRecord(0) + word) | LoadU32(GetMenuButtonRecord(1) + word);
}

// Rows 1..4 as bits (bit k-1 for row k).
std::uint32_t RowBits(std::uint32_t page) {
  std::uint32_t bits = 0;
  for (std::uint32_t k = 1; k < kControllerRows; ++k) {
    if (RowOn(page, k)) bits |= 1u << (k - 1);
  }
  return bits;
}

// Leaving: the page fades out, the panel closes, the text animations stop.
void StartLeaving(std::uint32_t page, std::uint32_t fade_time, std::int32_t state) {
  // The caller chooses the fade time and state. Clearing the animations also zeroes their timers,
  // so the row values and lower box texts are no longer drawn while the page fades.
  StartFade(LoadF32(fade_time), page + cpf::kFade, 1);
  SetMenuPanelState(Panel(page), 1);
  ClearControllerAnimations(page);
  SetState(page, state);
}

void DrawFormatted(std::uint32_t buffer, float level, std::int32_t x, std::int32_t y, std::int32_t style,
                   std::uint32_t format, std::initializer_list<std::uint64_t> words) {
  // The limit of 256 bytes matches the guest frame that DrawControllerPage reserves, so the two
  // sizes must change together.
  FormatIntoGuest(buffer, 256, format, words.begin(), static_cast<std::uint32_t>(words.size()));
  DrawMenuText(level, x, y, style, buffer);
}

// A button's name: one beginning with 'm' is drawn in the colour its second
// byte picks, from its third byte on.
void DrawButtonName(float level, std::int32_t y, std::uint32_t name) {
  if (LoadU8(name) == 'm') {
    DrawMenuTextColored(level, 5376, y, 11, name + 2, LoadU32(kColourWords + 4 * LoadU8(name + 1)));
  } else {
    DrawMenuText(level, 5376, y, 3, name);
  }
}

void DrawRevealedTexts(std::uint32_t page, std::uint32_t buffer) {
  const float timer = LoadF32(Panel(page) + panel_field::kTimerA);
  if (!(timer > 0.0f)) return;
  // The timer becomes a reveal level of 90 per unit, and each text subtracts its own offset to
  // start later. At timer 0.2 the level is 18, so the label of row 0 gets 14 and that of row 3
  // gets 2.
  const float s = FpuMul(90.0f, timer);
  DrawMenuText(s, 448, 1184, 4, kMarkerText);
  for (std::uint32_t r = 0; r < kControllerRows; ++r) {
    DrawMenuText(FpuSub(s, static_cast<float>(4 * (r + 1))), 640, 1184 + 448 * static_cast<std::int32_t>(r), 4,
                 LoadU32(kRowLabels + 4 * r));
  }
  DrawFormatted(buffer, FpuSub(s, 8.0f), 640, 1376, 3, kPlayerFormat, {std::uint64_t{Player(page)} + 1});
  DrawMenuText(FpuSub(s, 24.0f), 448, 3952, 4, kMarkerText);
  DrawMenuText(FpuSub(s, 28.0f), 640, 3952, 4, LoadU32(kLeftBoxTitles[0]));
  DrawMenuText(FpuSub(s, 28.0f), 2944, 3952, 4, LoadU32(kRightBoxTitles[0]));
  DrawMenuText(FpuSub(s, 32.0f), 640, 4400, 4, LoadU32(kLeftBoxTitles[1]));
  DrawMenuText(FpuSub(s, 32.0f), 2944, 4400, 4, LoadU32(kRightBoxTitles[1]));

  // The button table. With modern controls the functions of rows 4 and 5
  // and of rows 6 and 7 trade places.
  const bool modern = SelectedPlayerStyle(page) != 0;
  // Timer 5 restarts when the easy setting changes, so the two function entries that depend on it
  // type on again without replaying the whole table.
  const float easy_entry = FpuMul(90.0f, FpuSub(Timer(page, 5), LoadF32(kEasyEntryDelay)));
  for (std::uint32_t j = 0; j < kButtonRows; ++j) {
    const std::int32_t y = 1168 + 320 * static_cast<std::int32_t>(j);
    const float name_level = FpuSub(s, static_cast<float>(4 * j));
    DrawButtonName(name_level, y, LoadU32(kButtonNames + 4 * j));
    std::uint32_t f = j;
    if (modern && j >= 4 && j <= 7) f = j ^ 1u;
    const std::uint32_t function = LoadU32(kButtonFunctions + 4 * f);
    const float level = FpuSub(name_level, 4.0f);
    if (j == 5 || j == 7) {
      const float entry = std::min(level, j == 7 ? FpuSub(easy_entry, 8.0f) : easy_entry);
      if (Easy(page) != 0) {
        DrawMenuText(entry, 6848, y, 3, kEasyFunctionText);
      } else {
        DrawFormatted(buffer, entry, 6848, y, 3, kFunctionFormat, {function});
      }
    } else {
      DrawMenuText(level, 6848, y, 3, function);
    }
  }
  std::uint32_t flags = PanelFlags(page);
  // Typing is flagged while the level is below 69, about 0.77 on the timer, and the first reveal
  // ends above 73, about 0.81.
  const float left = FpuSub(s, 69.0f);
  if (left < 0.0f) flags |= kPanelTyping;
  if (left > 4.0f) flags &= ~kPanelFirstReveal;
  SetPanelFlags(page, flags);
}

// The values of rows 1..4 under their labels, each with its own animation.
void DrawRowValues(std::uint32_t page) {
  const float delay = LoadF32(kValueDelay);
  for (std::uint32_t k = 0; k < 4; ++k) {
    // The index k serves as both animation element and row k + 1, so element 0 belongs to the
    // style name in row 1.
    const float timer = Timer(page, k);
    if (!(timer > delay)) continue;
    const float level = FpuMul(60.0f, FpuSub(timer, delay));
    const std::int32_t y = 1824 + 448 * static_cast<std::int32_t>(k);
    float limit = 6.0f;
    if (k == 0) {
      const std::uint32_t index = static_cast<std::uint32_t>(ControlStyleIndex(page));
      const char* name = kStyleNames[index];
      DrawMenuText(level, 640, y, 3, PutGuestString(index, name));
      const std::int32_t length = static_cast<std::int32_t>(std::strlen(name));
      // The style names are longer than the default limit allows for, so the limit follows the
      // length. NORMAL (MODERN) has 15 characters, giving a limit of 14, and the animation stops
      // once the level passes 20. The other rows stop past 12.
      if (length - 1 >= 8) limit = static_cast<float>(length - 1);
    } else {
      const std::uint32_t row = k + 1;
      DrawMenuText(level, 640, y, 3, LoadU32(kColourWords + 8 * k + 4 * (RowOn(page, row) ? 1 : 0)));
    }
    if (FpuSub(level, 6.0f) > limit) StopAnimation(page, k);
  }
}

// The two lower boxes: the swap of row 2 and the easy controls explained.
void DrawLowerBoxes(std::uint32_t page) {
  const float delay = LoadF32(kBoxDelay);
  // Each value owns two text addresses, hence the stride of 8 bytes. With easy on, the right box
  // reads the pair at kEasyPairs + 8.
  const std::uint32_t pairs[2] = {kSwapPairs + 8 * (RowOn(page, 2) ? 1u : 0u), kEasyPairs + 8 * Easy(page)};
  const std::int32_t xs[2] = {640, 2944};
  for (std::uint32_t i = 0; i < 2; ++i) {
    // Elements 4 and 5 belong to the left and right box. The second line starts 8 levels after the
    // first, and the animation stops once the level passes 24.
    const float timer = Timer(page, 4 + i);
    if (!(timer > delay)) continue;
    const float level = FpuMul(90.0f, FpuSub(timer, delay));
    DrawMenuText(level, xs[i], 4128, 3, LoadU32(pairs[i]));
    DrawMenuText(FpuSub(level, 8.0f), xs[i], 4576, 3, LoadU32(pairs[i] + 4));
    if (FpuSub(level, 20.0f) > 4.0f) StopAnimation(page, 4 + i);
  }
}

void DrawValueCells(std::uint32_t page) {
  const float timer = LoadF32(Panel(page) + panel_field::kTimerC);
  if (!(timer > 0.0f)) return;
  const float s3 = FpuMul(90.0f, timer);
  // Counts cells across all rows, 2 + 4 + 2 + 2 + 2 = 12, so they appear one after another, 2
  // levels apart, and the last one lags by 22.
  std::uint32_t n = 0;
  for (std::uint32_t r = 0; r < kControllerRows; ++r) {
    const std::uint32_t cells = r == 1 ? 4 : 2;
    // The style row has four cells and starts two cells of 320 further left (4224 - 640 = 3584),
    // so its last two cells line up with the two cells of the other rows.
    const std::int32_t x0 = r == 1 ? 3584 : 4224;
    for (std::uint32_t i = 0; i < cells; ++i, ++n) {
      DrawMenuText(FpuSub(s3, static_cast<float>(2 * n)), x0 + 320 * static_cast<std::int32_t>(i),
                   1328 + 448 * static_cast<std::int32_t>(r), 8, kCellText);
    }
  }
  std::uint32_t flags = PanelFlags(page);
  const float left = FpuSub(s3, 44.0f);
  if (left < 0.0f) flags |= kPanelTyping;
  // Needs a level above 48, about 0.53 on the timer, and kPanelCellsReady already set. Logic runs
  // before drawing, so the ready flag set here first admits input in the next frame.
  if (left > 4.0f && (flags & kPanelCellsReady)) flags = (flags & ~kPanelCellsReady) | kPanelReady;
  SetPanelFlags(page, flags);
}

void DrawCurrentCells(std::uint32_t page) {
  if (!(PanelFlags(page) & kPanelReady)) return;
  const std::uint32_t current = CurrentRow(page);
  // Only the current row's box receives the frame counter. The other rows pass a constant 0, so
  // their chosen cells are marked without following the counter.
  const float pulse = static_cast<float>(static_cast<std::int32_t>(FrameCounter()));
  for (std::uint32_t r = 0; r < kControllerRows; ++r) {
    std::int32_t x;
    if (r == 0) {
      x = 4224 + 320 * static_cast<std::int32_t>(Player(page));
    } else if (r == 1) {
      x = 3584 + 320 * ControlStyleIndex(page);
    } else {
      x = 4224 + 320 * (RowOn(page, r) ? 1 : 0);
    }
    DrawPulsingBox(page, 0, 4199, x, 1328 + 448 * static_cast<std::int32_t>(r), 256, r == current ? pulse : 0.0f);
  }
}

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // The set-up runs between the begin and finish calls because it needs the work area whose
  // address BeginPageEnter returns.
  const std::uint32_t page = SetupControllerPage(BeginPageEnter(Page(), true));
  FinishPageEnter(Page(), page, Page().archive);
  return result;
}

guest::GuestCallResult* LoadControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

guest::GuestCallResult* RunControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // Logic comes before drawing, so a value changed by input appears in the same frame, and
  // EndPageFrame receives the fade level as it stands after the logic.
  const std::uint32_t page = BeginPageRun(Page(), kRunHook, cpf::kFade);
  RunControllerPageLogic(page);
  StartPageFrame(page, 1);
  DrawPanelDecorations(page, 0, Panel(page));
  DrawControllerPage(page);
  DrawControllerPicture(page);
  DrawControllerFrame(page);
  EndPageFrame(Page(), page, LoadF32(page + cpf::kFade + fade_field::kLevel), 0);
  return result;
}

// --- Set-up and logic ----------------------------------------------------------------------------

std::uint32_t SetupControllerPage(std::uint32_t page) {
  SetState(page, kWaiting);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 0);
  StoreU16(background + page_background_field::kShown, 1);
  InitFade(page + cpf::kFade, 1);
  StoreI16(page + cpf::kJumpKind, 1);
  std::uint32_t track;
  // The scene step decides both where leaving leads and which music plays. The jump value is
  // stored now and serves confirm and cancel alike.
  if (GetSceneStep() == kEnteredFromOptions) {
    StoreI16(page + cpf::kJumpValue, 4);
    track = 4;
  } else {
    StoreI16(page + cpf::kJumpValue, 24);
    track = SelectMenuBgmTrack(1, LoadU16(kGameOptions));
  }
  MenuBgmPlay(track);
  InitMenuPanel(Panel(page), 6, kPanelRects, page + cpf::kTrail);
  const std::uint32_t options = Panel(page) + panel_field::kOptions;
  StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | 0xE));
  // One 32-bit copy moves both 16-bit words: player 1's is the low half at kWords, player 2's the
  // high half at kWords + 2.
  StoreU32(page + cpf::kWords, LoadU32(kOptionControllerWords));
  StoreU32(page + cpf::kRow, 0);
  StoreU32(page + cpf::kValue, 0);
  StoreU32(RowValueAddress(page, 0), 0);
  // The low byte is player 1's style and the high byte player 2's. Confirm packs them in the same
  // order.
  const std::uint16_t controls = static_cast<std::uint16_t>(guest::GetHostSettingsBlock()->controls);
  page_styles[0] = static_cast<std::uint8_t>(controls & 0xFF);
  page_styles[1] = static_cast<std::uint8_t>(controls >> 8);
  // This call fills rows 1..4 from the selected player's word, so the words and row 0 must be
  // stored before it.
  MoveControllerCursor(page, 0, 0);
  // 63 sets bits 0..5, one for each of the six elements. Their timers begin at separate start
  // values instead of zero.
  StoreU32(page + cpf::kAnimations, 63);
  for (std::uint32_t e = 0; e < kControllerAnimations; ++e) {
    StoreF32(page + cpf::kTimers + 4 * e, LoadF32(kTimerStarts[e]));
  }
  return page;
}

void RunControllerPageLogic(std::uint32_t page) {
  // The mask is cleared every frame and set again in HandleControllerInput, so it stays zero
  // whenever input is not being taken.
  StoreU16(BackgroundMask(), 0);
  const std::int32_t state = State(page);
  const std::uint32_t box = page + cpf::kBox;
  if (state == kActive) {
    const std::int32_t id = LoadS16(kRowHelp + 2 * CurrentRow(page));
    // The help text is replaced only when the row's message id differs from the one in the box.
    // Resetting the counter on every frame would keep the text from ever typing on.
    if (id != LoadS16(box + message_box_field::kIds)) {
      SetMessageBoxText(box, id);
      StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
    }
  }
  if (state == kWaiting) {
    const std::uint32_t fade = MenuBackgroundRecord() + page_background_field::kFade;
    // The page waits for the background's fade to pass the threshold. Until then this branch
    // returns early, so the panel, the help text and the animations stand still.
    if (LoadF32(fade + fade_field::kLevel) > LoadF32(kOpenLevel)) SetState(page, kActive);
    return;
  }
  AdvanceTypewriter(LoadF32(kHelpStep), box, FrameCounter());
  UpdateMenuPanel(Panel(page));
  AdvanceControllerAnimations(page);
  if (state == kActive) {
    if (PanelFlags(page) & kPanelReady) HandleControllerInput(page);
  } else if (state == kLeavingConfirmed || state == kLeavingCancelled) {
    // Whichever ends first, the fade or the panel's closing, triggers the jump. `state` was read
    // at the top, so this test first runs in the frame after the button press.
    if ((LoadU32(page + cpf::kFade + fade_field::kState) & kFadeOutDone) || (PanelFlags(page) & kPanelClosed)) {
      MenuJump(LoadS16(page + cpf::kJumpKind), LoadS16(page + cpf::kJumpValue));
    }
  }
}

void AdvanceControllerAnimations(std::uint32_t page) {
  const std::uint32_t running = LoadU32(page + cpf::kAnimations);
  const float step = LoadF32(kAnimationStep);
  for (std::uint32_t e = 0; e < kControllerAnimations; ++e) {
    // The shift binds tighter than the mask, so this tests bit e. Stopped elements are skipped and
    // keep their timer value.
    if (!(running & 1u << e)) continue;
    const std::uint32_t timer = page + cpf::kTimers + 4 * e;
    StoreF32(timer, FpuAdd(LoadF32(timer), step));
  }
}

void ClearControllerAnimations(std::uint32_t page) {
  StoreU32(page + cpf::kAnimations, 0);
  for (std::uint32_t e = kControllerAnimations; e-- > 0;) StoreF32(page + cpf::kTimers + 4 * e, 0.0f);
}

void HandleControllerInput(std::uint32_t page) {
  const std::uint32_t pressed = Buttons(kPressedWord);
  const std::uint32_t repeat = Buttons(kRepeatWord);
  const std::uint32_t mask = BackgroundMask();
  StoreU16(mask, static_cast<std::uint16_t>(LoadU16(mask) | kAllBands));

  // Back is tested first and wins if both buttons are down. Either one returns before movement is
  // read, so no value changes in the frame that starts the exit.
  if (pressed & kBack) {
    StartLeaving(page, kCancelFade, kLeavingCancelled);
    PlaySoundEffect(0, kSoundBack);
    return;
  }
  if (pressed & kConfirm) {
    StartLeaving(page, kConfirmFade, kLeavingConfirmed);
    // Both players' words go back in one store, before ApplyVibrationSettings is given their
    // address; called earlier, it would be pointed at the old words.
    StoreU32(kOptionControllerWords, LoadU32(page + cpf::kWords));
    ApplyVibrationSettings(kOptionControllerWords);
    guest::HostSettingsBlock* block = guest::GetHostSettingsBlock();
    // Player 2's style goes into the high byte. Player 1 modern and player 2 classic, with styles
    // 1 and 0, give 1; both modern give 257.
    block->requested_controls = static_cast<std::int16_t>(page_styles[0] | page_styles[1] << 8);
    block->controls_request = 1;
    PlaySoundEffect(0, kSoundConfirm);
    return;
  }

  const std::int32_t up = (repeat & kUp) ? 1 : 0, down = (repeat & kDown) ? 1 : 0;
  if (up | down) {
    // Adding 5 keeps the left side of the remainder non-negative: up from row 0 gives 4 % 5 = 4,
    // and down from row 4 gives 10 % 5 = 0. Up and down together cancel out.
    const std::int32_t row = (static_cast<std::int32_t>(CurrentRow(page)) - up + down + 5) % 5;
    StoreU32(page + cpf::kRow, static_cast<std::uint32_t>(row));
    StoreU32(page + cpf::kValue, static_cast<std::uint32_t>(RowValue(page, static_cast<std::uint32_t>(row))));
    MoveControllerCursor(page, row, ControllerRowColumn(page, row));
    PlaySoundEffect(0, kSoundMove);
  }

  // Left or right in the same frame steps the value of the row just reached.
  const std::int32_t left = (repeat & kLeft) ? 1 : 0, right = (repeat & kRight) ? 1 : 0;
  if (!(left | right)) return;
  const std::uint32_t row = CurrentRow(page);
  StoreU32(page + cpf::kRow, row);
  // The old style, easy setting and row bits are taken before the edit, so that the end of the
  // function can tell which texts changed.
  const std::uint8_t style_before = SelectedPlayerStyle(page);
  const std::uint32_t easy_before = Easy(page);
  const std::uint32_t bits_before = RowBits(page);
  std::int32_t value;
  if (row == 1) {
    // The cell number carries two settings: below 2 is modern, and the low bit is easy. Right from
    // cell 3 wraps to 0, modern and normal; left from cell 0 gives 3, classic and easy. The style
    // is stored at once, while easy travels through the row value into the word.
    const std::int32_t index = (ControlStyleIndex(page) - left + right + 4) % 4;
    page_styles[Player(page)] = index < 2 ? 1 : 0;
    value = index & 1;
  } else {
    value = ((RowOn(page, row) ? 1 : 0) - left + right + 2) % 2;
  }
  StoreU32(page + cpf::kValue, static_cast<std::uint32_t>(value));
  StoreU32(RowValueAddress(page, row), static_cast<std::uint32_t>(value));
  // Row 0 selects the player and has no bit in the word. Packing here would write the previous
  // player's settings over the newly selected player's word.
  if (row != 0) {
    const std::uint32_t address = PlayerWord(page);
    const std::uint16_t before = LoadU16(address);
    std::uint16_t word = before;
    for (std::uint32_t k = 1; k < kControllerRows; ++k) {
      const std::uint16_t bits = LoadU16(kWordMasks + 2 * (k - 1));
      // Each of the four rows sets or clears its own mask, and bits outside the masks keep their
      // value.
      word = RowOn(page, k) ? static_cast<std::uint16_t>(word | bits) : static_cast<std::uint16_t>(word & ~bits);
    }
    StoreU16(address, word);
    // Only a change from off to on gives the pulse; switching off, or changing another row while
    // vibration is on, does not.
    if (!(before & kVibrationBit) && (word & kVibrationBit)) {
      StartVibrationPulse(LoadF32(kPulseSeconds), GetPlayerControlRecord(Player(page)));
    }
  }
  // Must follow the store of the word, because it reloads rows 1..4 from it. After a change of
  // player it brings in the other player's settings.
  MoveControllerCursor(page, static_cast<std::int32_t>(row), ControllerRowColumn(page, static_cast<std::int32_t>(row)));

  // The texts of what changed type on again.
  if (SelectedPlayerStyle(page) != style_before && Easy(page) == easy_before) RestartAnimation(page, 0);
  // A change of player can flip several rows at once, and each one restarts its own texts. A style
  // change that leaves easy alone shows no bit here, which is why it is tested separately above.
  const std::uint32_t changed = bits_before ^ RowBits(page);
  // Rows 1 and 2 each restart their value and a lower box text. Rows 3 and 4 have no box, so their
  // element is listed twice, and the second restart changes nothing.
  static constexpr std::uint32_t kRowElements[4][2] = {{0, 5}, {1, 4}, {2, 2}, {3, 3}};
  for (std::uint32_t k = 0; k < 4; ++k) {
    if (!(changed & 1u << k)) continue;
    RestartAnimation(page, kRowElements[k][0]);
    RestartAnimation(page, kRowElements[k][1]);
  }
  PlaySoundEffect(0, kSoundMove);
}

void MoveControllerCursor(std::uint32_t page, std::int32_t row, std::int32_t column) {
  // The result is the middle of a 256-wide cell: column 0 gives 4352 = 4224 + 128. The style row
  // passes columns from -2, and -2 gives 3712 = 3584 + 128.
  const std::int32_t x = guest::WrapAdd(4352, guest::WrapMul(320, column));
  const std::int32_t y = guest::WrapAdd(1440, guest::WrapMul(448, row));
  StoreI16(Panel(page) + panel_field::kCursorX, x);
  StoreI16(Panel(page) + panel_field::kCursorY, y);
  MoveCursorTo(page + cpf::kTrail, x, y);
  const std::uint16_t word = LoadU16(PlayerWord(page));
  StoreU32(RowValueAddress(page, 1), word & 1u);
  StoreU32(RowValueAddress(page, 2), word >> 1 & 1u);
  // Rows 3 and 4 take bits 3 and 2, crossed against the row order. A word of 9 sets rows 1 and 3
  // and clears rows 2 and 4.
  StoreU32(RowValueAddress(page, 3), word >> 3 & 1u);
  StoreU32(RowValueAddress(page, 4), word >> 2 & 1u);
}

std::int32_t ControllerRowColumn(std::uint32_t page, std::int32_t row) {
  // Cells 0..3 become columns -2..1, since this row starts two cells left of the others.
  if (row == 1) return ControlStyleIndex(page) - 2;
  const bool known = row >= 0 && row < static_cast<std::int32_t>(kControllerRows);
  return known && RowOn(page, static_cast<std::uint32_t>(row)) ? 1 : 0;
}

std::int32_t ControlStyleIndex(std::uint32_t page) {
  return 2 * (SelectedPlayerStyle(page) == 0 ? 1 : 0) + static_cast<std::int32_t>(Easy(page));
}

std::uint8_t SelectedPlayerStyle(std::uint32_t page) { return page_styles[Player(page)]; }

// --- Drawing -------------------------------------------------------------------------------------

void DrawControllerPage(std::uint32_t page) {
  GuestFrame frame(256);
  Begin2DFrame(page, 0);
  // The flag is cleared here, and either of two drawing functions below sets it again while its
  // own reveal is unfinished, so it ends up clear only when both are done.
  SetPanelFlags(page, PanelFlags(page) & ~kPanelTyping);
  DrawRevealedTexts(page, frame.at(0));
  DrawRowValues(page);
  DrawLowerBoxes(page);
  DrawValueCells(page);
  End2DFrame();
  DrawCurrentCells(page);
}

void DrawControllerFrame(std::uint32_t page) {
  if (!(LoadF32(Panel(page) + kFrameItemTimer) >= LoadF32(kFrameTime))) return;
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(3, false);
  // On the GS this blends as source times a fixed factor of 0x80, meaning 1.0, plus destination,
  // so the lines add light to the background and the vertex alpha plays no part.
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  g.Ad(gs_reg::kXyoffset2, 0);
  g.Ad(gs_reg::kRgbaq, 0xD1C1A9);
  const auto segment = [&g](bool last, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Each segment is its own two-vertex line strip. The primitive selects drawing context 2,
    // which is why the registers set above are the context 2 ones.
    g.Tag(1, last, kGifRegList, 2, 0x55, 0x24A, true);
    g.Word(XyWord(x0, y0));
    g.Word(XyWord(x1, y1));
  };
  segment(false, 6720, 1088, 6720, 5232);
  for (std::int32_t k = 0; k < 12; ++k) {
    // Twelve rules separate the thirteen button lines. They share the table's pitch of 320 and run
    // from y 1392 to 4912, each in two pieces with a gap beside the vertical line.
    const std::int32_t y = 1392 + 320 * k;
    segment(false, 5264, y, 6720, y);
    // Only the very last segment carries the end mark; setting it earlier would end the packet
    // before all the lines were sent.
    segment(k == 11, 6736, y, 9584, y);
  }
  OtInsertPacket(page, 0, start, CloseDirectPacket(start, g.at));
}

void DrawControllerPicture(std::uint32_t page) {
  if (!(LoadF32(Panel(page) + kPictureItemTimer) >= LoadF32(kPictureTime))) return;
  const std::uint32_t chain = PageSubFile(Page(), page, 1);
  if (chain == 0) return;
  const std::uint32_t start = PacketPointer();
  // The call tag runs the upload chain first and then returns to the drawing data behind it, so
  // the picture is in GS memory before the sprite samples it.
  const std::uint32_t header = WriteDmaCallTag(start, chain);
  GifWriter g{header + 16};
  g.Tag(1, true, kGifRegList, 6, 0x535317, 0x356, true);
  g.Word(0x20060002A9312B00ull);
  g.Word(0x808080);
  // Texture and screen spans match, 3840 by 2496 in sixteenths, so the picture is drawn at 240 by
  // 156 pixels without scaling. Starting at 8 samples from texel centres.
  g.Word(UvWord(8, 8));
  g.Word(XyWord(976, 1968));
  g.Word(UvWord(3848, 2504));
  g.Word(XyWord(4816, 4464));
  OtInsertPacket(page, 0, start, CloseDirectPacket(header, g.at));
}

}  // namespace tavo::game
