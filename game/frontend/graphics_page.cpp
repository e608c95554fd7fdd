/*
 * Runs and draws a sub-page on which seven rows of values edit the program's presentation.
 * EnterGraphicsPage takes the values in effect into the host state g_page, and RunGraphicsPage
 * then steps the page through opening, active and closing, with the step kept in guest memory.
 * While active, button input changes g_page and posts requests into the settings block shared with
 * the shell. The drawing functions read g_page and the panel's timers, and also move the panel's
 * flags on, so opening completes just when the page is drawn as well.
 */
#include "frontend/graphics_page.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "framework/display.h"
#include "framework/host_menu_items.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "frontend/options_page.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace gpf = graphics_page_field;

namespace {

// Game data the page draws with.
constexpr std::uint32_t kPanelRects = 0x3AF3D0u;   // two PopRects (8 words) of the options sub-pages
constexpr std::uint32_t kHeaderMark = 0x4112C8u;   // the sub-pages' title mark
constexpr std::uint32_t kCellText = 0x4112E0u;     // a value cell

// The page's third PopRect: centre, size, colour and reveal speed.
constexpr std::uint32_t kThirdRect[4] = {0x7DA07D40u, 0x0DE01E80u, 0x00D1C1A9u, 0x3DCCCCCDu};

// Menu buttons of port 0 in the main context.
constexpr std::uint32_t kPressed = 692, kRepeat = 696;
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08;
// Confirm is a mask of two buttons; either one is enough.
constexpr std::uint32_t kConfirm = 0x10 | 0x40, kCancel = 0x20, kDefault = 0x4000;

// MenuPanel flags and options.
constexpr std::uint16_t kPanelOpened = 0x4, kPanelClosed = 0x8, kPanelTimerA = 0x100;
constexpr std::uint16_t kPanelOpening = 0x400, kPanelOpen = 0x800, kPanelTyping = 0x8000;
constexpr std::uint16_t kPanelOptions = 0xE;

constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundMove = 4;
// The two band bits are clear in 0x33, so adding each at most once works like setting it.
constexpr std::uint32_t kActiveBands = 0x33, kBandLeft = 4, kBandRight = 8;

// These numbers are stored in the page's guest state word; RunGraphicsPage ignores other values.
enum : std::uint32_t { kOpening = 0, kActive = 1, kClosing = 4 };
// The order must match kRows, because the row number indexes that table and also sets the height
// on screen.
enum : std::int32_t { kFullscreen, kVsync, kInterpolation, kFrameCap, kScale, kFilter, kAntialiasing };

// `count` tells how many of the eight value texts are in use; the rest are empty and must not be
// reached.
struct Row {
  std::string_view name;
  std::int32_t count;
  std::array<std::string_view, 8> values;
};
constexpr std::array<Row, kGraphicsRows> kRows = {{
    {"FULLSCREEN", 2, {"ON", "OFF"}},
    {"V-SYNC", 2, {"ON", "OFF"}},
    {"INTERPOLATION", 2, {"ON", "OFF"}},
    {"FRAME RATE CAP", 5, {"60 FPS", "120 FPS", "144 FPS", "240 FPS", "360 FPS"}},
    {"INTERNAL RES.", 8, {"1X", "2X", "3X", "4X", "5X", "6X", "7X", "8X"}},
    {"SCALING FILTER", 2, {"SHARP", "SMOOTH"}},
    {"ANTI-ALIASING", 3, {"OFF", "FXAA", "SMAA"}},
}};
// Same order as the value texts of the frame-rate row: cell 2 is "144 FPS" and 144.
constexpr std::array<std::uint32_t, 5> kFrameCaps = {60, 120, 144, 240, 360};

// There is one state for the whole program, whichever guest page address the functions are given.
GraphicsPageState g_page;

guest::HostSettingsBlock& Block() { return *guest::GetHostSettingsBlock(); }
std::uint32_t Panel(std::uint32_t page) { return page + gpf::kPanel; }
std::uint16_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint16_t flags) { StoreU16(Panel(page) + panel_field::kFlags, flags); }
std::uint32_t Buttons(std::uint32_t field) { return LoadU32(MainContextAddress() + field); }

// Row 3 is skipped and shows no cells while v-sync is on: the cap is then
// not used.
bool CapHidden(const GraphicsValues& values, std::int32_t row) { return row == kFrameCap && values.vsync != 0; }

// The inverse of GraphicsValueIndex. For the on/off rows cell 0 means on, but for the filter cell
// 1 means smooth. The scale is one more than its cell, so cell 3 is 4X.
void SetRowValue(GraphicsValues& values, std::int32_t row, std::int32_t cell) {
  switch (row) {
    case kFullscreen: values.fullscreen = cell == 0 ? 1 : 0; break;
    case kVsync: values.vsync = cell == 0 ? 1 : 0; break;
    case kInterpolation: values.frame_interpolation = cell == 0 ? 1 : 0; break;
    case kFrameCap: values.frame_cap = kFrameCaps[static_cast<std::size_t>(std::clamp(cell, 0, 4))]; break;
    case kScale: values.internal_scale = cell + 1; break;
    case kFilter: values.smooth_filter = cell == 1 ? 1 : 0; break;
    case kAntialiasing: values.antialiasing = static_cast<std::uint32_t>(cell); break;
    default: break;
  }
}

// A new presentation field has to be compared here too, or RequestGraphicsApply would not notice a
// change to it.
bool SameValues(const GraphicsValues& a, const GraphicsValues& b) {
  return a.fullscreen == b.fullscreen && a.vsync == b.vsync && a.frame_cap == b.frame_cap &&
         a.internal_scale == b.internal_scale && a.smooth_filter == b.smooth_filter &&
         a.antialiasing == b.antialiasing && a.frame_interpolation == b.frame_interpolation;
}

std::string_view ValueText(const GraphicsValues& values, std::int32_t row) {
  // The value column names v-sync as the setting that rules the frame rate.
  if (CapHidden(values, row)) return "V-SYNC";
  return kRows[static_cast<std::size_t>(row)].values[static_cast<std::size_t>(GraphicsValueIndex(values, row))];
}

// The page values become the shell's next request.
void WriteGraphicsRequest() {
  guest::HostSettingsBlock& block = Block();
  block.requested_presentation = g_page.values;
  block.presentation_request = 1;
}

void StepRow(bool down) {
  do {
    // Adding 8 or 6 modulo 7 is one step down or up without a negative number: up from row 0 gives
    // 6, down from row 6 gives 14 % 7 = 0. With v-sync on, down from row 2 meets row 3 and goes on
    // to 4. The loop ends because no other row can be hidden.
    g_page.row = (g_page.row + (down ? 8 : 6)) % kGraphicsRows;
  } while (CapHidden(g_page.values, g_page.row));
}

// One tick of input. The cell and count are read first, so the bands show the directions open
// before this tick's move. Up and down take precedence over left and right, and the pressed
// buttons are handled afterwards in the same tick.
void RunActive(std::uint32_t page) {
  const std::int32_t h = GraphicsValueIndex(g_page.values, g_page.row);
  const std::int32_t n = GraphicsValueCount(g_page.row);
  std::uint32_t bands = kActiveBands;
  if (h > 0) bands += kBandLeft;
  if (h < n - 1) bands += kBandRight;
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, static_cast<std::uint16_t>(bands));

  const std::uint32_t repeat = Buttons(kRepeat);
  if (repeat & (kUp | kDown)) {
    StepRow((repeat & kDown) != 0);
    MoveGraphicsCursor(page);
    PlaySoundEffect(0, kSoundMove);
  } else if (repeat & (kLeft | kRight)) {
    // Left and right together cancel out, and the ends do not wrap. An unchanged cell makes no
    // sound and sends no request.
    const std::int32_t cell = std::clamp(h - ((repeat & kLeft) ? 1 : 0) + ((repeat & kRight) ? 1 : 0), 0, n - 1);
    if (cell != h) {
      PlaySoundEffect(0, kSoundMove);
      SetRowValue(g_page.values, g_page.row, cell);
      // Must follow SetRowValue, because the cursor position is computed from the new value.
      MoveGraphicsCursor(page);
      RequestGraphicsApply();
    }
  }

  const std::uint32_t pressed = Buttons(kPressed);
  // Cancel wins over confirm, and confirm over default, when several are pressed in one tick.
  if (pressed & kCancel) {
    SetMenuPanelState(Panel(page), 1);
    // The page stays in closing until the panel reports that it has closed; RunGraphicsPage then
    // leaves it.
    StoreU32(page + gpf::kState, kClosing);
    PlaySoundEffect(0, kSoundBack);
    // Cancel and default ask for their values whatever is in effect: a move
    // in this same frame has asked for its value, which the shell takes only
    // after the tick, and this request must replace it.
    g_page.values = g_page.at_entry;
    WriteGraphicsRequest();
  } else if (pressed & kConfirm) {
    SetMenuPanelState(Panel(page), 1);
    StoreU32(page + gpf::kState, kClosing);
    PlaySoundEffect(0, kSoundConfirm);
    // The values are sent again even if already in effect, so the save request goes with the
    // values shown.
    WriteGraphicsRequest();
    Block().save_request = 1;
  } else if (pressed & kDefault) {
    PlaySoundEffect(0, kSoundBack);
    // Default keeps the page open and asks for no save, so cancel can still return to the values
    // at entry.
    g_page.values = Block().display_defaults;
    // The defaults may switch v-sync on while the cursor is on the frame-rate row, which is then
    // hidden. The row has to change before the cursor is placed.
    if (g_page.row == kFrameCap && g_page.values.vsync != 0) g_page.row = kVsync;
    MoveGraphicsCursor(page);
    WriteGraphicsRequest();
  }
}

}  // namespace

const GraphicsPageState& GetGraphicsPageState() { return g_page; }

std::int32_t GraphicsValueCount(std::int32_t row) {
  if (row < 0 || row >= kGraphicsRows) return 0;
  return kRows[static_cast<std::size_t>(row)].count;
}

// Values outside the table still get a valid cell, so the text lookup stays in range: a cap of 90
// shows as cell 4, a scale of 12 as cell 7. The stored value itself stays until the row is
// changed; left from that cap of 90 then selects cell 3, 240.
std::int32_t GraphicsValueIndex(const GraphicsValues& values, std::int32_t row) {
  switch (row) {
    case kFullscreen: return values.fullscreen ? 0 : 1;
    case kVsync: return values.vsync ? 0 : 1;
    case kInterpolation: return values.frame_interpolation ? 0 : 1;
    case kFrameCap: {
      const auto* cap = std::find(kFrameCaps.begin(), kFrameCaps.end(), values.frame_cap);
      return cap == kFrameCaps.end() ? 4 : static_cast<std::int32_t>(cap - kFrameCaps.begin());
    }
    case kScale: return std::clamp(values.internal_scale, 1, 8) - 1;
    case kFilter: return values.smooth_filter ? 1 : 0;
    case kAntialiasing: return static_cast<std::int32_t>(std::min<std::uint32_t>(values.antialiasing, 2));
    default: return 0;
  }
}

void EnterGraphicsPage(std::uint32_t page) {
  StoreU32(page + gpf::kState, kOpening);
  InitFade(page + gpf::kFade, 1);
  StoreU32(page + gpf::kMode, static_cast<std::uint32_t>(kGraphicsMode));
  g_page.row = 0;
  g_page.values = Block().presentation;
  // Kept unchanged while the page is open, as the values cancel goes back to.
  g_page.at_entry = g_page.values;
  std::uint32_t rects[12];
  // Two rectangles of four words come from the game's data, and the third is appended. The list is
  // placed in guest memory because InitMenuPanel takes a guest address.
  for (std::uint32_t i = 0; i < 8; ++i) rects[i] = LoadU32(kPanelRects + 4 * i);
  std::copy(std::begin(kThirdRect), std::end(kThirdRect), rects + 8);
  const std::uint32_t list = PutGuestArray(host_text::kGraphicsPanel, rects, 12);
  InitMenuPanel(Panel(page), 3, list, page + gpf::kCursor);
  const std::uint32_t options = Panel(page) + panel_field::kOptions;
  StoreU16(options, static_cast<std::uint16_t>(LoadU16(options) | kPanelOptions));
  // Needs row and values set above, since the position is derived from them.
  MoveGraphicsCursor(page);
}

// Aims at a point inside the current cell, 128 right of and 112 below its drawing position. Row 4,
// cell 2 gives x = 5504 + 640 = 6144 and y = 1776 + 1792 = 3568.
void MoveGraphicsCursor(std::uint32_t page) {
  const std::int32_t x = 5504 + 320 * GraphicsValueIndex(g_page.values, g_page.row);
  const std::int32_t y = 1776 + 448 * g_page.row;
  StoreU16(Panel(page) + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(Panel(page) + panel_field::kCursorY, static_cast<std::uint16_t>(y));
  MoveCursorTo(page + gpf::kCursor, x, y);
}

void RequestGraphicsApply() {
  if (SameValues(g_page.values, Block().presentation)) return;
  WriteGraphicsRequest();
}

void RunGraphicsPage(std::uint32_t page) {
  // Cleared on each tick and set again by RunActive, so no bands stay lit while the panel opens or
  // closes.
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  // Comes before the state switch so that the opened and closed flags tested there are this
  // tick's.
  UpdateMenuPanel(Panel(page));
  switch (LoadU32(page + gpf::kState)) {
    case kOpening:
      if (PanelFlags(page) & kPanelOpened) StoreU32(page + gpf::kState, kActive);
      break;
    case kActive:
      RunActive(page);
      break;
    case kClosing:
      if (PanelFlags(page) & kPanelClosed) EnterOptionMode(page, 0);
      break;
    default:
      break;
  }
}

void DrawGraphicsPanel(std::uint32_t page) {
  DrawGraphicsPage(page, 0, page);
  DrawPanelDecorations(page, 1, Panel(page));
}

// Draws names and values from timer A, the cells from timer C, and then the boxes around the
// chosen cells. Subtracting a larger number for later texts staggers their reveal.
void DrawGraphicsPage(std::uint32_t table, std::uint32_t slot, std::uint32_t page) {
  const GraphicsValues& values = g_page.values;
  Begin2DFrame(table, slot);
  // Typing is cleared on each draw and set again below while the cells are still appearing.
  SetPanelFlags(page, static_cast<std::uint16_t>(PanelFlags(page) & ~kPanelTyping));

  const float timer_a = LoadF32(Panel(page) + panel_field::kTimerA);
  if (timer_a > 0.0f) {
    const float s = FpuMul(timer_a, 90.0f);
    DrawMenuText(s, 576, 1312, 4, kHeaderMark);
    DrawMenuText(FpuSub(s, 1.0f), 768, 1312, 4, PutGuestString(host_text::kGraphicsTitle, "GRAPHICS >"));
    for (std::int32_t r = 0; r < kGraphicsRows; ++r) {
      const auto ur = static_cast<std::uint32_t>(r);
      DrawMenuText(FpuSub(s, static_cast<float>(4 * r + 4)), 768, 1728 + 448 * r, 4,
                   PutGuestString(host_text::kGraphicsNames + ur, kRows[ur].name));
      // A value trails its row's name by 8: row 6 has 28 for the name and 36 for the value.
      DrawMenuText(FpuSub(s, static_cast<float>(4 * r + 12)), 3328, 1696 + 448 * r, 3,
                   PutGuestString(host_text::kGraphicsValues + ur, ValueText(values, r)));
    }
    if (timer_a > 6.0f) SetPanelFlags(page, static_cast<std::uint16_t>(PanelFlags(page) & ~kPanelTimerA));
  }

  const float timer_c = LoadF32(Panel(page) + panel_field::kTimerC);
  if (timer_c > 0.0f) {
    const float s3 = FpuMul(timer_c, 90.0f);
    for (std::int32_t r = 0; r < kGraphicsRows; ++r) {
      if (CapHidden(values, r)) continue;
      const float row_level = FpuSub(s3, static_cast<float>(2 * r + 4));
      for (std::int32_t i = 0; i < GraphicsValueCount(r); ++i)
        DrawMenuText(FpuSub(row_level, static_cast<float>(i)), 5376 + 320 * i, 1664 + 448 * r, 8, kCellText);
    }
    const float left = FpuSub(s3, 30.0f);
    // Read again here because the timer A part may have changed the flags.
    std::uint16_t flags = PanelFlags(page);
    if (left < 0.0f) flags |= kPanelTyping;
    // Open replaces opening once timer C x 90 passes 35, that is at about 0.39.
    if (left > 5.0f && (flags & kPanelOpening)) flags = static_cast<std::uint16_t>((flags & ~kPanelOpening) | kPanelOpen);
    SetPanelFlags(page, flags);
  }
  End2DFrame();

  const bool moving = LoadU16(page + gpf::kCursor + trail_field::kAxes) != 0;
  // The boxes wait until the panel is open and the cursor has stopped moving.
  if ((PanelFlags(page) & kPanelOpen) && !moving) {
    const float now =
        static_cast<float>(static_cast<std::int32_t>(LoadU32(MainContextAddress() + menu_context_field::kFrameCounter)));
    for (std::int32_t r = 0; r < kGraphicsRows; ++r) {
      if (CapHidden(values, r)) continue;
      // The current row gets the running frame counter and so pulses; the other rows get a
      // constant 0.
      DrawPulsingBox(table, slot, 4199, 5376 + 320 * GraphicsValueIndex(values, r), 1664 + 448 * r, 256,
                     r == g_page.row ? now : 0.0f);
    }
  }
}

void ShowGraphicsHelp(std::uint32_t box) {
  namespace mb = message_box_field;
  StoreF32(box + mb::kCounter, 0.0f);
  StoreU32(box + mb::kFlags, (LoadU32(box + mb::kFlags) & ~kBoxDone) | kBoxTyping);
  StoreU16(box + mb::kIds, 1);
  StoreU16(box + mb::kIds + 2, 3);
  StoreU16(box + mb::kLines, 2);
  // Measured last, after the two ids and the line count are in place.
  MeasureMessageBox(box);
}

}  // namespace tavo::game
