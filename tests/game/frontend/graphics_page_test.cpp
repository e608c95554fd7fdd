// The PC graphics page: entry from the values in effect, the cell of each
// row's value, moving between rows (FRAME RATE CAP skipped while v-sync is
// on), changing values with the preview request to the shell, cancel,
// confirm and default, the wait for the panel to open and close, the
// help box, and the frame's windows, cells and pulsing boxes.
#include "frontend/graphics_page.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "translated_registry.h"

namespace tavo::game {
namespace graphics_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPage = 0x600000;
constexpr std::uint32_t kPackets = 0x1C00000;

// Values in the order of the record: fullscreen, v-sync, cap, scale, smooth,
// anti-aliasing, interpolation.
guest::GamePresentation Values(std::uint8_t fullscreen, std::uint8_t vsync, std::uint32_t cap, std::int32_t scale,
                               std::uint8_t smooth, std::uint32_t aa, std::uint8_t interpolation) {
  return {.fullscreen = fullscreen,
          .vsync = vsync,
          .frame_cap = cap,
          .internal_scale = scale,
          .smooth_filter = smooth,
          .antialiasing = aa,
          .frame_interpolation = interpolation};
}

bool Same(const guest::GamePresentation& a, const guest::GamePresentation& b) {
  return a.fullscreen == b.fullscreen && a.vsync == b.vsync && a.frame_cap == b.frame_cap &&
         a.internal_scale == b.internal_scale && a.smooth_filter == b.smooth_filter &&
         a.antialiasing == b.antialiasing && a.frame_interpolation == b.frame_interpolation;
}

std::string SlotText(std::uint32_t slot) {
  std::string s;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const char c = static_cast<char>(guest::LoadU8(0x1FFF800u + 64 * slot + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}

// Windowed, v-sync off, 144 fps, 3x, sharp, FXAA, interpolation on.
const guest::GamePresentation kInEffect = Values(0, 0, 144, 3, 0, 1, 1);

class GraphicsPage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    *guest::GetHostSettingsBlock() = {};
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain: a bare return
    // The options sub-pages' two PopRects, each opening 0.1 s apart.
    WriteWords(0x3AF3D0, {0x71007100, 0x01000200, 0x00112233, 0x00000000,  //
                          0x72007200, 0x01000200, 0x00445566, 0x3DCCCCCD});
    WriteF32(0x410108, 0.125f);  // panel time step
    WriteF32(0x41010C, 0.5f);    // panel timers start
    WriteF32(0x410110, 0.25f);   // timer steps
    WriteF32(0x410118, 0.25f);
  }
  void TearDown() override {
    *guest::GetHostSettingsBlock() = {};
    GuestMemoryFixture::TearDown();
  }

  static guest::HostSettingsBlock& Block() { return *guest::GetHostSettingsBlock(); }
  static std::uint32_t State() { return ReadU32(kPage + 1808); }
  static std::int32_t CursorX() { return static_cast<std::int16_t>(ReadU16(kPage + 724)); }
  static std::int32_t CursorY() { return static_cast<std::int16_t>(ReadU16(kPage + 726)); }

  static void Enter(const guest::GamePresentation& in_effect, const guest::GamePresentation& defaults = {}) {
    Block().presentation = in_effect;
    Block().display_defaults = defaults;
    EnterGraphicsPage(kPage);
  }
  static void Frame(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
    RunGraphicsPage(kPage);
    WriteU32(kContext + 40, ReadU32(kContext + 40) + 1);
  }
  // The shell's side between ticks: it takes a request into the values in
  // effect and clears it.
  static void ShellTakes() {
    if (Block().presentation_request) Block().presentation = Block().requested_presentation;
    Block().presentation_request = 0;
    Block().save_request = 0;
  }
  // Entered with the panel opened: the page is active.
  void Active(const guest::GamePresentation& in_effect, const guest::GamePresentation& defaults = {}) {
    Block() = {};
    Enter(in_effect, defaults);
    for (int i = 0; i < 40 && State() == 0; ++i) Frame();
    ASSERT_EQ(State(), 1u);
  }
  // Moves to `row` with single down steps from row 0 (v-sync off).
  void GoToRow(std::int32_t row) {
    for (std::int32_t i = 0; i < row; ++i) Frame(0, 0x02);
    ASSERT_EQ(GetGraphicsPageState().row, row);
  }

  test::PlayedEffects effects_;
};

// The cell of each row's value, also for values the rows do not offer.
TEST_F(GraphicsPage, ValueCells) {
  struct Case {
    const char* name;
    guest::GamePresentation values;
    std::int32_t cells[7];
  } cases[] = {
      {"all on", Values(1, 1, 60, 1, 1, 2, 1), {0, 0, 0, 0, 0, 1, 2}},
      {"all off", Values(0, 0, 360, 8, 0, 0, 0), {1, 1, 1, 4, 7, 0, 0}},
      {"cap 90 shows 360", Values(0, 0, 90, 2, 0, 1, 0), {1, 1, 1, 4, 1, 0, 1}},
      {"cap 120, 144, 240", Values(0, 0, 120, 3, 0, 1, 0), {1, 1, 1, 1, 2, 0, 1}},
      {"cap 144", Values(0, 0, 144, 4, 0, 1, 0), {1, 1, 1, 2, 3, 0, 1}},
      {"cap 240", Values(0, 0, 240, 5, 0, 1, 0), {1, 1, 1, 3, 4, 0, 1}},
      {"cap 0, scale 0, aa 3", Values(0, 0, 0, 0, 0, 3, 0), {1, 1, 1, 4, 0, 0, 2}},
      {"negative scale, huge aa", Values(0, 0, 60, -5, 0, 0xFFFFFFFFu, 0), {1, 1, 1, 0, 0, 0, 2}},
      {"scale 9 and beyond", Values(2, 7, 60, 9, 5, 0, 9), {0, 0, 0, 0, 7, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t r = 0; r < 7; ++r) EXPECT_EQ(GraphicsValueIndex(c.values, r), c.cells[r]) << r;
  }
  EXPECT_EQ(GraphicsValueIndex(kInEffect, 7), 0);
  EXPECT_EQ(GraphicsValueIndex(kInEffect, -1), 0);
}

// Entering: state 0, mode 3, the fade shown, both copies the values in
// effect, row 0; the panel of three PopRects in slot 19 (the two of the
// options sub-pages and the page's own), its options with 0xE, and the
// cursor on row 0's cell.
TEST_F(GraphicsPage, EnterTakesTheValuesInEffectAndBuildsThePanel) {
  WriteU32(kPage + 1808, 7);
  WriteU32(kPage + 1804, 0);
  WriteU32(0x1FFFCC0 + 48, 0xA5A5A5A5);  // the slot's word after the 12
  Block().display_defaults = Values(1, 1, 60, 2, 1, 2, 0);
  for (const std::uint8_t fullscreen : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(fullscreen));
    guest::GamePresentation in_effect = kInEffect;
    in_effect.fullscreen = fullscreen;
    Enter(in_effect, Block().display_defaults);
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(ReadU32(kPage + 1804), 3u);
    EXPECT_EQ(ReadU32(kPage + 560), 0u);
    EXPECT_EQ(ReadF32(kPage + 572), 1.0f);
    EXPECT_TRUE(Same(GetGraphicsPageState().values, in_effect));
    EXPECT_TRUE(Same(GetGraphicsPageState().at_entry, in_effect));
    EXPECT_EQ(GetGraphicsPageState().row, 0);
    const std::vector<std::uint32_t> rects = {0x71007100, 0x01000200, 0x00112233, 0x00000000,
                                              0x72007200, 0x01000200, 0x00445566, 0x3DCCCCCD,
                                              0x7DA07D40, 0x0DE01E80, 0x00D1C1A9, 0x3DCCCCCD};
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(ReadU32(0x1FFFCC0 + 4 * i), rects[i]) << i;
    EXPECT_EQ(ReadU32(0x1FFFCC0 + 48), 0xA5A5A5A5u);
    EXPECT_EQ(ReadU32(kPage + 636 + 4), 3u);
    EXPECT_EQ(ReadU32(kPage + 636 + 92), 0x1FFFCC0u);
    EXPECT_EQ(ReadU32(kPage + 636 + 96), kPage + 576);
    EXPECT_EQ(ReadU16(kPage + 636 + 2), 0xFu);
    EXPECT_EQ(ReadU16(kPage + 636), 1u);  // opening
    EXPECT_EQ(CursorX(), fullscreen ? 5504 : 5504 + 320);
    EXPECT_EQ(CursorY(), 1776);
    // The cursor record glides to the same place.
    EXPECT_EQ(ReadU16(kPage + 576 + 16), static_cast<std::uint16_t>(CursorX() + 0x6C00));
    EXPECT_EQ(ReadU16(kPage + 576 + 18), static_cast<std::uint16_t>(1776 + 0x7200));
    // Nothing is asked of the shell by entering.
    EXPECT_EQ(Block().presentation_request, 0u);
  }
}

// State 0 waits for the panel's open-done bit; nothing reacts to the pads
// meanwhile, and the band highlight mask stays 0.
TEST_F(GraphicsPage, OpeningWaitsForThePanel) {
  Enter(kInEffect);
  WriteU16(kBackground + 50, 0x3F);
  Frame(0x20, 0x0A);
  EXPECT_EQ(State(), 0u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0u);
  EXPECT_EQ(GetGraphicsPageState().row, 0);
  EXPECT_EQ(effects_.Count(3), 0u);
  int frames = 1;
  while (State() == 0 && frames < 40) {
    Frame(0x20, 0x0A);
    ++frames;
  }
  EXPECT_EQ(State(), 1u);
  EXPECT_NE(ReadU16(kPage + 636) & 4, 0);
  EXPECT_EQ(GetGraphicsPageState().row, 0);
  EXPECT_EQ(Block().presentation_request, 0u);
}

// Up and down: seven rows in a ring; while v-sync is on FRAME RATE CAP is
// passed over both ways. Down wins over up. Each move plays sound 4 and
// puts the cursor on the new row's cell.
TEST_F(GraphicsPage, RowsMoveInARingAndSkipTheCapUnderVsync) {
  struct Case {
    const char* name;
    std::uint8_t vsync;
    std::vector<std::uint32_t> repeats;
    std::vector<std::int32_t> rows;
  } cases[] = {
      {"down through every row", 0, {2, 2, 2, 2, 2, 2, 2}, {1, 2, 3, 4, 5, 6, 0}},
      {"up wraps to the last", 0, {1, 1, 1, 1}, {6, 5, 4, 3}},
      {"down past the cap under v-sync", 1, {2, 2, 2, 2}, {1, 2, 4, 5}},
      {"up past the cap under v-sync", 1, {1, 1, 1, 1, 1}, {6, 5, 4, 2, 1}},
      {"both: down", 0, {3, 3}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GamePresentation in_effect = kInEffect;
    in_effect.vsync = c.vsync;
    Active(in_effect);
    const std::uint32_t sounds = effects_.Count(4);
    for (std::size_t i = 0; i < c.repeats.size(); ++i) {
      Frame(0, c.repeats[i]);
      const std::int32_t row = c.rows[i];
      EXPECT_EQ(GetGraphicsPageState().row, row) << i;
      EXPECT_EQ(CursorY(), 1776 + 448 * row) << i;
      EXPECT_EQ(CursorX(), 5504 + 320 * GraphicsValueIndex(in_effect, row)) << i;
    }
    EXPECT_EQ(effects_.Count(4), sounds + c.repeats.size());
    EXPECT_EQ(Block().presentation_request, 0u);
  }
}

// Left and right step the row's cell within its values; a change plays
// sound 4, moves the cursor, changes the page value and previews it: the
// page values go to the requested values with the apply request, without
// the save request. A step that stays in place does nothing.
TEST_F(GraphicsPage, LeftAndRightPreviewTheRowsValue) {
  struct Case {
    const char* name;
    guest::GamePresentation in_effect;
    std::int32_t row;
    std::uint32_t repeat;
    guest::GamePresentation after;  // the page values
    std::int32_t cell;
  } cases[] = {
      {"fullscreen on", Values(0, 0, 144, 3, 0, 1, 1), 0, 0x04, Values(1, 0, 144, 3, 0, 1, 1), 0},
      {"fullscreen off", Values(1, 0, 144, 3, 0, 1, 1), 0, 0x08, Values(0, 0, 144, 3, 0, 1, 1), 1},
      {"v-sync on", Values(0, 0, 144, 3, 0, 1, 1), 1, 0x04, Values(0, 1, 144, 3, 0, 1, 1), 0},
      {"v-sync off", Values(0, 1, 144, 3, 0, 1, 1), 1, 0x08, Values(0, 0, 144, 3, 0, 1, 1), 1},
      {"interpolation off", Values(0, 0, 144, 3, 0, 1, 1), 2, 0x08, Values(0, 0, 144, 3, 0, 1, 0), 1},
      {"interpolation on", Values(0, 0, 144, 3, 0, 1, 0), 2, 0x04, Values(0, 0, 144, 3, 0, 1, 1), 0},
      {"cap up", Values(0, 0, 144, 3, 0, 1, 1), 3, 0x08, Values(0, 0, 240, 3, 0, 1, 1), 3},
      {"cap down", Values(0, 0, 144, 3, 0, 1, 1), 3, 0x04, Values(0, 0, 120, 3, 0, 1, 1), 1},
      {"cap down to 60", Values(0, 0, 120, 3, 0, 1, 1), 3, 0x04, Values(0, 0, 60, 3, 0, 1, 1), 0},
      {"cap up to 360", Values(0, 0, 240, 3, 0, 1, 1), 3, 0x08, Values(0, 0, 360, 3, 0, 1, 1), 4},
      {"cap 90 down from 360", Values(0, 0, 90, 3, 0, 1, 1), 3, 0x04, Values(0, 0, 240, 3, 0, 1, 1), 3},
      {"scale up", Values(0, 0, 144, 3, 0, 1, 1), 4, 0x08, Values(0, 0, 144, 4, 0, 1, 1), 3},
      {"scale 0 up to 2", Values(0, 0, 144, 0, 0, 1, 1), 4, 0x08, Values(0, 0, 144, 2, 0, 1, 1), 1},
      {"scale 12 down to 7", Values(0, 0, 144, 12, 0, 1, 1), 4, 0x04, Values(0, 0, 144, 7, 0, 1, 1), 6},
      {"smooth", Values(0, 0, 144, 3, 0, 1, 1), 5, 0x08, Values(0, 0, 144, 3, 1, 1, 1), 1},
      {"sharp", Values(0, 0, 144, 3, 1, 1, 1), 5, 0x04, Values(0, 0, 144, 3, 0, 1, 1), 0},
      {"anti-aliasing up", Values(0, 0, 144, 3, 0, 1, 1), 6, 0x08, Values(0, 0, 144, 3, 0, 2, 1), 2},
      {"anti-aliasing 5 down to 1", Values(0, 0, 144, 3, 0, 5, 1), 6, 0x04, Values(0, 0, 144, 3, 0, 1, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(c.in_effect);
    GoToRow(c.row);
    const std::uint32_t sounds = effects_.Count(4);
    Frame(0, c.repeat);
    EXPECT_EQ(effects_.Count(4), sounds + 1);
    EXPECT_TRUE(Same(GetGraphicsPageState().values, c.after));
    EXPECT_EQ(CursorX(), 5504 + 320 * c.cell);
    EXPECT_EQ(CursorY(), 1776 + 448 * c.row);
    EXPECT_EQ(Block().presentation_request, 1u);
    EXPECT_EQ(Block().save_request, 0u);
    EXPECT_TRUE(Same(Block().requested_presentation, c.after));
    EXPECT_TRUE(Same(GetGraphicsPageState().at_entry, c.in_effect));
  }
}

TEST_F(GraphicsPage, StepsAtTheEndsChangeNothing) {
  struct Case {
    const char* name;
    guest::GamePresentation in_effect;
    std::int32_t row;
    std::uint32_t repeat;
  } cases[] = {
      {"fullscreen already on", Values(1, 0, 144, 3, 0, 1, 1), 0, 0x04},
      {"fullscreen already off", Values(0, 0, 144, 3, 0, 1, 1), 0, 0x08},
      {"cap at 60", Values(0, 0, 60, 3, 0, 1, 1), 3, 0x04},
      {"cap at 360", Values(0, 0, 360, 3, 0, 1, 1), 3, 0x08},
      {"scale at 8", Values(0, 0, 144, 8, 0, 1, 1), 4, 0x08},
      {"scale at 1", Values(0, 0, 144, 1, 0, 1, 1), 4, 0x04},
      {"SMAA", Values(0, 0, 144, 3, 0, 2, 1), 6, 0x08},
      {"left and right together", Values(0, 0, 144, 3, 0, 1, 1), 3, 0x0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(c.in_effect);
    GoToRow(c.row);
    const std::uint32_t sounds = effects_.Count(4);
    Frame(0, c.repeat);
    EXPECT_EQ(effects_.Count(4), sounds);
    EXPECT_TRUE(Same(GetGraphicsPageState().values, c.in_effect));
    EXPECT_EQ(Block().presentation_request, 0u);
  }
}

// A value stepped back to the one in effect is not asked for again.
TEST_F(GraphicsPage, APreviewOnlyAsksForValuesNotInEffect) {
  Active(kInEffect);
  GoToRow(3);
  Frame(0, 0x08);
  ASSERT_EQ(Block().presentation_request, 1u);
  EXPECT_EQ(Block().requested_presentation.frame_cap, 240u);
  ShellTakes();
  Frame(0, 0x04);  // back to 144: differs from 240 in effect
  EXPECT_EQ(Block().presentation_request, 1u);
  EXPECT_EQ(Block().requested_presentation.frame_cap, 144u);
  // Without the shell taking it, 144 is still not in effect: asked again.
  Block().presentation_request = 0;
  Block().presentation.frame_cap = 144;
  Frame(0, 0x08);
  Frame(0, 0x04);
  EXPECT_EQ(Block().requested_presentation.frame_cap, 240u) << "the request of the step away stays";
}

// Cancel after several previews asks for the entry values once more (also
// when nothing changed) and never for a save; confirm asks for the page
// values with the save request, also when nothing changed.
TEST_F(GraphicsPage, CancelRequestsTheEntryValuesConfirmSaves) {
  struct Case {
    const char* name;
    std::uint32_t press;
    std::vector<std::pair<std::int32_t, std::uint32_t>> steps;  // down steps, then left/right
    bool request;
    bool save;
    guest::GamePresentation requested;
    std::uint32_t sound;
  } cases[] = {
      {"cancel after changes", 0x20, {{0, 0x04}, {4, 0x08}, {2, 0x08}}, true, false, kInEffect, 3},
      {"cancel without changes", 0x20, {}, true, false, kInEffect, 3},
      {"confirm after changes", 0x10, {{0, 0x04}, {4, 0x08}}, true, true, Values(1, 0, 144, 4, 0, 1, 1), 2},
      {"confirm with the other button", 0x40, {{6, 0x08}}, true, true, Values(0, 0, 144, 3, 0, 2, 1), 2},
      {"confirm without changes", 0x10, {}, true, true, kInEffect, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(kInEffect);
    for (const auto& [down, lr] : c.steps) {
      for (std::int32_t i = 0; i < down; ++i) Frame(0, 0x02);
      Frame(0, lr);
      ShellTakes();  // each preview is in effect by the next frame
    }
    const std::uint32_t sounds = effects_.Count(c.sound);
    Frame(c.press);
    EXPECT_EQ(State(), 4u);
    EXPECT_EQ(effects_.Count(c.sound), sounds + 1);
    EXPECT_EQ(ReadU16(kPage + 636), 2u);  // the panel closes
    EXPECT_EQ(Block().presentation_request, c.request ? 1u : 0u);
    EXPECT_EQ(Block().save_request, c.save ? 1u : 0u);
    if (c.request) EXPECT_TRUE(Same(Block().requested_presentation, c.requested));
    // Once the panel has closed, back to the options list.
    EXPECT_EQ(ReadU32(kPage + 1804), 3u);
    for (int i = 0; i < 40 && ReadU32(kPage + 1804) == 3; ++i) Frame();
    EXPECT_EQ(ReadU32(kPage + 1804), 0u) << "the options page's main list";
    EXPECT_EQ(State(), 0u);
    EXPECT_NE(ReadU16(kPage + 636) & 8, 0);
  }
}

// Default puts the display defaults on the page and asks for them, also when
// they are in effect already; on the
// FRAME RATE CAP row with defaults that have v-sync on the cursor goes to
// V-SYNC.
TEST_F(GraphicsPage, DefaultTakesTheDisplayDefaults) {
  struct Case {
    const char* name;
    std::int32_t row;
    guest::GamePresentation defaults;
    std::int32_t row_after;
    bool request;
  } cases[] = {
      {"on the cap with v-sync defaults", 3, Values(1, 1, 60, 2, 1, 2, 0), 1, true},
      {"on the cap without", 3, Values(1, 0, 60, 2, 1, 2, 0), 3, true},
      {"elsewhere with v-sync defaults", 4, Values(1, 1, 60, 2, 1, 2, 0), 4, true},
      {"defaults already in effect", 2, kInEffect, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(kInEffect, c.defaults);
    GoToRow(c.row);
    const std::uint32_t sounds = effects_.Count(3);
    Frame(0x4000);
    EXPECT_EQ(State(), 1u);
    EXPECT_EQ(effects_.Count(3), sounds + 1);
    EXPECT_TRUE(Same(GetGraphicsPageState().values, c.defaults));
    EXPECT_EQ(GetGraphicsPageState().row, c.row_after);
    EXPECT_EQ(CursorY(), 1776 + 448 * c.row_after);
    EXPECT_EQ(CursorX(), 5504 + 320 * GraphicsValueIndex(c.defaults, c.row_after));
    EXPECT_EQ(Block().presentation_request, c.request ? 1u : 0u);
    EXPECT_EQ(Block().save_request, 0u);
    if (c.request) EXPECT_TRUE(Same(Block().requested_presentation, c.defaults));
  }
}

// Cancel wins over confirm and default in the same frame; a move and a
// press in one frame both count.
TEST_F(GraphicsPage, PressesInOneFrame) {
  Active(kInEffect);
  Frame(0x20 | 0x10 | 0x4000);
  EXPECT_EQ(Block().save_request, 0u);
  EXPECT_EQ(State(), 4u);

  Active(kInEffect, Values(1, 1, 60, 2, 1, 2, 0));
  Frame(0x10 | 0x4000, 0x04);  // fullscreen on, then confirm
  EXPECT_EQ(Block().save_request, 1u);
  EXPECT_TRUE(Same(Block().requested_presentation, Values(1, 0, 144, 3, 0, 1, 1)));
}

// A move and a cancel or default in one frame: the shell has not taken the
// move yet, so the values in effect are still the old ones; the cancel's or
// default's request must still replace the move's, or the page closes with
// the cancelled change live.
TEST_F(GraphicsPage, TheLastRequestOfAFrameWins) {
  struct Case {
    const char* name;
    std::int32_t row;
    std::uint32_t repeat, press;
    guest::GamePresentation defaults, requested;
    std::uint32_t state;
  } cases[] = {
      {"fullscreen on, then cancel", 0, 0x04, 0x20, {}, kInEffect, 4},
      {"4X, then cancel", 4, 0x08, 0x20, {}, kInEffect, 4},
      {"SMAA, then default equal to the values in effect", 6, 0x08, 0x4000, kInEffect, kInEffect, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(kInEffect, c.defaults);
    GoToRow(c.row);
    Frame(c.press, c.repeat);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(Block().presentation_request, 1u);
    EXPECT_EQ(Block().save_request, 0u);
    EXPECT_TRUE(Same(Block().requested_presentation, c.requested));
  }
}

// The band highlight mask: 0x33, with 4 while the cell can go left and 8
// while it can go right.
TEST_F(GraphicsPage, BandHighlightsShowTheWaysLeft) {
  struct Case {
    const char* name;
    guest::GamePresentation values;
    std::int32_t row;
    std::uint16_t mask;
  } cases[] = {
      {"fullscreen on: right only", Values(1, 0, 144, 3, 0, 1, 1), 0, 0x3B},
      {"fullscreen off: left only", Values(0, 0, 144, 3, 0, 1, 1), 0, 0x37},
      {"cap 144: both", Values(0, 0, 144, 3, 0, 1, 1), 3, 0x3F},
      {"scale 8: left only", Values(0, 0, 144, 8, 0, 1, 1), 4, 0x37},
      {"anti-aliasing off: right only", Values(0, 0, 144, 3, 0, 0, 1), 6, 0x3B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Active(c.values);
    GoToRow(c.row);
    Frame();
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
  }
}

TEST_F(GraphicsPage, HelpBoxShowsMessagesOneAndThree) {
  constexpr std::uint32_t kBox = kPage + 1768;
  struct Case {
    std::uint32_t flags, flags_after;
  } cases[] = {{0x2, 0x1}, {0x8, 0x9}, {0xA, 0x9}, {0x0, 0x1}};
  for (const Case& c : cases) {
    WriteU32(kBox, c.flags);
    WriteF32(kBox + 8, 12.5f);
    WriteU16(kBox + 12, 3);
    WriteU16(kBox + 14, 7);
    WriteU16(kBox + 16, 8);
    ShowGraphicsHelp(kBox);
    EXPECT_EQ(ReadU32(kBox), c.flags_after) << c.flags;
    EXPECT_EQ(ReadF32(kBox + 8), 0.0f);
    EXPECT_EQ(ReadU16(kBox + 12), 2u);
    EXPECT_EQ(ReadU16(kBox + 14), 1u);
    EXPECT_EQ(ReadU16(kBox + 16), 3u);
  }
}

using Window = test::TextWindow;

// A text as the drawn windows give it back: a space draws no letter.
std::string Letters(const std::string& text) {
  std::string letters;
  for (const char c : text) {
    if (c != ' ') letters += c;
  }
  return letters;
}

// The frame: styles 3, 4 and 8 draw each letter as a sprite twice its code
// wide, so the drawn packets give back every window's place and letters.
class GraphicsPageDrawing : public GraphicsPage {
 protected:
  void SetUp() override {
    GraphicsPage::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}});
    WriteString(0x4112C8, "MARK");
    WriteString(0x4112E0, "CELL");
  }
  std::vector<Window> Draw(float timer_a, float timer_c, std::uint16_t flags) {
    WriteF32(kPage + 712, timer_a);
    WriteF32(kPage + 720, timer_c);
    WriteU16(kPage + 636, flags);
    SetPacketPointer(kPackets);
    OtCreate(kPage, 2);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawGraphicsPage(kPage, 0, kPage);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

// The panel: the page's texts go into slot 0 of the ordering table, the
// panel's decorations into slot 1.
TEST_F(GraphicsPageDrawing, ThePanelDrawsTextsInSlotZeroAndDecorationsInSlotOne) {
  Enter(kInEffect);
  WriteF32(kPage + 712, 1.0f);
  WriteF32(kPage + 720, 0.0f);
  SetPacketPointer(kPackets);
  OtCreate(kPage, 2);
  DrawGraphicsPanel(kPage);
  const auto slots = test::OrderingTableTagsBySlot(kPage);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_FALSE(slots[0].empty()) << "the texts";
  EXPECT_FALSE(slots[1].empty()) << "the decorations";
  // Without the decorations' options the texts stay, slot 1 stays empty.
  WriteU16(kPage + 636 + 2, 0);
  OtCreate(kPage, 2);
  DrawGraphicsPanel(kPage);
  const auto texts_only = test::OrderingTableTagsBySlot(kPage);
  EXPECT_FALSE(texts_only[0].empty());
  EXPECT_TRUE(texts_only[1].empty());
}

// The first timer's windows: s = 90 x the timer; the title mark, the page
// title one later, each row's name 4r + 4 later and its value text 4r + 12
// later, every text put into its host slot; the cap's value reads V-SYNC
// while v-sync is on.
TEST_F(GraphicsPageDrawing, NamesAndValuesRevealWithTheFirstTimer) {
  const std::string names[7] = {"FULLSCREEN",     "V-SYNC",         "INTERPOLATION", "FRAME RATE CAP",
                                "INTERNAL RES.", "SCALING FILTER", "ANTI-ALIASING"};
  struct Case {
    const char* name;
    guest::GamePresentation values;
    std::string texts[7];
  } cases[] = {
      {"v-sync off", Values(0, 0, 144, 3, 0, 1, 1), {"OFF", "OFF", "ON", "144 FPS", "3X", "SHARP", "FXAA"}},
      {"v-sync on", Values(1, 1, 90, 8, 1, 2, 0), {"ON", "ON", "OFF", "V-SYNC", "8X", "SMOOTH", "SMAA"}},
      {"odd values", Values(0, 0, 90, 0, 0, 9, 0), {"OFF", "OFF", "OFF", "360 FPS", "1X", "SHARP", "SMAA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(c.values);
    // 90 x 1.0 = 90: every window whole.
    const auto whole = Draw(1.0f, 0.0f, 0x0100);
    std::vector<Window> expected = {{576, 1312, "MARK"}, {768, 1312, "GRAPHICS>"}};
    for (std::int32_t r = 0; r < 7; ++r) {
      expected.push_back({768, 1728 + 448 * r, Letters(names[r])});
      expected.push_back({3328, 1696 + 448 * r, Letters(c.texts[r])});
    }
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(SlotText(4), "GRAPHICS >");
    for (std::uint32_t r = 0; r < 7; ++r) {
      EXPECT_EQ(SlotText(5 + r), names[r]) << r;
      EXPECT_EQ(SlotText(12 + r), c.texts[r]) << r;
    }
    EXPECT_EQ(ReadU16(kPage + 636), 0x0100u) << "0x100 stays until the timer exceeds 6";
  }
}

// Each window in its style: the title mark, the title and the names in
// style 4, the values in style 3, the cells in style 8 (given line heights
// of their own here, so a window in another style lands elsewhere).
TEST_F(GraphicsPageDrawing, EachWindowIsDrawnInItsStyle) {
  WriteU16(0x39D480 + 8 * 4, 32);  // style 4: letters 16 lower
  WriteU16(0x39D480 + 8 * 8, 64);  // style 8: 32 lower
  Enter(Values(0, 0, 144, 3, 0, 1, 1));
  const std::string names[7] = {"FULLSCREEN",   "V-SYNC",        "INTERPOLATION", "FRAMERATECAP",
                                "INTERNALRES.", "SCALINGFILTER", "ANTI-ALIASING"};
  const std::string values[7] = {"OFF", "OFF", "ON", "144FPS", "3X", "SHARP", "FXAA"};
  std::vector<Window> expected = {{576, 1312 + 16, "MARK"}, {768, 1312 + 16, "GRAPHICS>"}};
  for (std::int32_t r = 0; r < 7; ++r) {
    expected.push_back({768, 1728 + 448 * r + 16, names[r]});
    expected.push_back({3328, 1696 + 448 * r, values[r]});
  }
  const std::int32_t counts[7] = {2, 2, 2, 5, 8, 2, 3};
  for (std::int32_t r = 0; r < 7; ++r) {
    for (std::int32_t i = 0; i < counts[r]; ++i) expected.push_back({5376 + 320 * i, 1664 + 448 * r + 32, "CELL"});
  }
  EXPECT_EQ(Draw(1.0f, 1.0f, 0), expected);
}

TEST_F(GraphicsPageDrawing, WindowsShowAsManyLettersAsTheirLevel) {
  Enter(Values(0, 0, 144, 3, 0, 1, 1));
  // A timer of 0 is not positive: nothing drawn, no text put into a slot.
  WriteU8(0x1FFF800 + 64 * 4, 0);
  EXPECT_TRUE(Draw(0.0f, 0.0f, 0).empty());
  EXPECT_EQ(SlotText(4), "");
  // s = 90 x 0.2 = 18: the mark 18 characters (all 4), the title 17, row
  // r's name 14 - 4r, its value 6 - 4r.
  const auto part = Draw(0.2f, 0.0f, 0);
  const std::vector<Window> expected = {
      {576, 1312, "MARK"},        {768, 1312, "GRAPHICS>"},   {768, 1728, "FULLSCREEN"}, {3328, 1696, "OFF"},
      {768, 2176, "V-SYNC"},      {3328, 2144, "OF"},          {768, 2624, "INTERP"},     {768, 3072, "FR"},
  };
  EXPECT_EQ(part, expected);
  // The timer itself (not s) above 6 clears 0x100 and leaves the rest.
  Draw(6.5f, 0.0f, 0x0F00);
  EXPECT_EQ(ReadU16(kPage + 636), 0x0E00u);
  Draw(6.0f, 0.0f, 0x0F00);
  EXPECT_EQ(ReadU16(kPage + 636), 0x0F00u);
}

// The third timer's cells: row r's cell i is (2r + 4) + i later, at
// (5376 + 320 i, 1664 + 448 r); the cap row has none under v-sync. Flag
// 0x8000 is cleared first and set while s3 - 30 is negative; 0x400 turns
// into 0x800 once s3 - 30 exceeds 5.
TEST_F(GraphicsPageDrawing, CellsRevealWithTheThirdTimer) {
  struct Case {
    const char* name;
    std::uint8_t vsync;
    float timer_c;
    std::uint16_t flags, flags_after;
    std::size_t cells;
  } cases[] = {
      // s3 = 90: every cell (2 + 2 + 2 + 5 + 8 + 2 + 3 = 24, 19 under v-sync).
      {"all cells", 0, 1.0f, 0x8400, 0x0800, 24},
      {"under v-sync", 1, 1.0f, 0x0400, 0x0800, 19},
      // s3 = 9: row 0's cells at 5 and 4 letters, row 1's at 3 and 2,
      // row 2's at 1: five windows.
      {"early", 0, 0.1f, 0x0400, 0x8400, 5},
      // s3 = 35.1: s3 - 30 = 5.1 > 5.
      {"just open", 0, 0.39f, 0x0400, 0x0800, 24},
      // s3 = 34.2: 4.2, not yet.
      {"not yet open", 0, 0.38f, 0x0400, 0x0400, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(Values(0, c.vsync, 144, 3, 0, 1, 1));
    const auto windows = Draw(0.0f, c.timer_c, c.flags);
    EXPECT_EQ(ReadU16(kPage + 636), c.flags_after);
    ASSERT_EQ(windows.size(), c.cells);
    std::size_t k = 0;
    for (std::int32_t r = 0; r < 7 && k < windows.size(); ++r) {
      if (c.vsync && r == 3) continue;
      for (std::int32_t i = 0; i < GraphicsValueCount(r) && k < windows.size(); ++i, ++k) {
        EXPECT_EQ(windows[k].x, 5376 + 320 * i) << r << " " << i;
        EXPECT_EQ(windows[k].y, 1664 + 448 * r) << r << " " << i;
      }
    }
  }
  // The early case's letters: 9 - 4 - i for row 0, 9 - 6 - i for row 1, 9 - 8 for row 2.
  Enter(Values(0, 0, 144, 3, 0, 1, 1));
  const auto early = Draw(0.0f, 0.1f, 0x0400);
  const std::vector<std::string> letters = {"CELL", "CELL", "CEL", "CE", "C"};
  ASSERT_EQ(early.size(), letters.size());
  for (std::size_t i = 0; i < letters.size(); ++i) EXPECT_EQ(early[i].text, letters[i]) << i;
}

// Once the panel is open and the cursor rests, a box on every shown row's
// cell, pulsing (the frame counter) on the current row only.
TEST_F(GraphicsPageDrawing, PulsingBoxesMarkEveryRowsCell) {
  test::WriteGuestMathTables(0x4C0000);
  WriteF32(0x410100, 0.25f);        // pulse speed
  WriteF32(0x410104, 6.2831855f);   // a full turn
  struct Case {
    const char* name;
    std::uint8_t vsync;
    std::uint16_t flags;
    std::uint16_t moving;
    std::int32_t row;
    std::vector<std::int32_t> rows;  // rows with a box
  } cases[] = {
      {"open and resting", 0, 0x0800, 0, 2, {0, 1, 2, 3, 4, 5, 6}},
      {"under v-sync", 1, 0x0800, 0, 4, {0, 1, 2, 4, 5, 6}},
      {"cursor moving", 0, 0x0800, 1, 0, {}},
      {"panel still opening", 0, 0x0400, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const guest::GamePresentation values = Values(1, c.vsync, 240, 5, 1, 2, 0);
    Active(values);
    for (std::int32_t i = 0; i < 7 && GetGraphicsPageState().row != c.row; ++i) Frame(0, 0x02);
    ASSERT_EQ(GetGraphicsPageState().row, c.row);
    WriteU16(kPage + 576, c.moving);
    WriteU32(kContext + 40, 2);  // 2 x 0.25 = half a turn: the pulse at its lowest
    Draw(0.0f, 0.0f, c.flags);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(kPage).GifRecords());
    using W = std::pair<std::uint32_t, std::uint64_t>;
    std::vector<std::vector<W>> boxes;
    for (std::size_t i = 0; i + 3 < writes.size(); ++i) {
      if (writes[i] == W{0x00, 0x246}) boxes.push_back({writes[i + 1], writes[i + 2], writes[i + 3]});
    }
    ASSERT_EQ(boxes.size(), c.rows.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const std::int32_t r = c.rows[k];
      const std::uint64_t x = 5376 + 320 * static_cast<std::uint64_t>(GraphicsValueIndex(values, r));
      const std::uint64_t y = 1664 + 448 * static_cast<std::uint64_t>(r);
      const std::vector<W> expected = {
          {0x01, r == c.row ? 0u : 4199u},
          {0x0D, (x + 0x6C10) | (y + 0x7210) << 16},
          {0x05, (x + 256 + 0x6BF0) | (y + 256 * 448 / 480 + 0x71F0) << 16},
      };
      EXPECT_EQ(boxes[k], expected) << r;
    }
  }
}

}  // namespace
}  // namespace graphics_page_test
}  // namespace tavo::game
