// The controller page: entering (exit jump and music by the entry step, the
// copies of the words and the style, the cursor and the text animations),
// the rows' left/right edits on the page's copy of the words and styles, the
// cursor's up/down with wrap, the vibration test pulse, confirm and cancel
// with what each writes, input from either pad, the waiting and leaving
// states, the animation timers' float rule, and the frame's drawing: the
// button table's rules, the controller picture, the texts and the cursor's
// boxes.
#include "frontend/controller_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <tuple>
#include <utility>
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
namespace controller_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kPictureChain = 0x1A00000;

// Host controls style: one byte per player, non-zero modern.
constexpr std::int16_t Styles(std::uint8_t p1, std::uint8_t p2) { return static_cast<std::int16_t>(p1 | p2 << 8); }

class ControllerPage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    *guest::GetHostSettingsBlock() = guest::HostSettingsBlock{};
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 0.25f);
    WriteU64(0x384890, 0x60000000);  // the background's set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteU64(kPictureChain, 0x60000000);
    WriteF32(0x410378, 3.0f);    // help counter start
    WriteF32(0x41037C, 0.5f);    // typewriter step
    WriteF32(0x410380, 0.75f);   // test pulse: 45 frames
    WriteF32(0x410384, 0.25f);   // cancel fade
    WriteF32(0x410388, 0.375f);  // confirm fade
    WriteF32(0x41038C, 0.125f);  // animation step
    WriteF32(0x410390, -0.5f);
    WriteF32(0x410394, -1.0f);
    WriteF32(0x410398, -1.5f);
    WriteF32(0x41039C, -2.0f);
    WriteF32(0x4103A0, 0.9f);    // background level that opens the page
    WriteF32(0x4103A4, 0.2f);
    WriteF32(0x4103A8, 0.1f);
    WriteF32(0x4103AC, 0.3f);
    WriteF32(0x4103B0, 0.6f);
    WriteF32(0x4103B4, 0.8f);
    WriteF32(kBackground + 12, 1.0f);
    // Word masks of rows 1..4: rows 2 and 4 also carry a bit the reload
    // does not read, so the rebuild shows that it used the masks.
    const std::uint16_t masks[] = {0x1, 0x12, 0x8, 0x24};
    for (std::uint32_t k = 0; k < 4; ++k) WriteU16(0x411328 + 2 * k, masks[k]);
    // The halfwords on either side of the masks are no row's: their bits
    // stay as the word had them.
    WriteU16(0x411326, 0x4000);
    WriteU16(0x411330, 0x8000);
    for (std::uint32_t r = 0; r < 5; ++r) WriteU16(0x3AF540 + 2 * r, static_cast<std::uint16_t>(10 + r));
    std::vector<std::vector<std::uint16_t>> messages(20, std::vector<std::uint16_t>{0x21, 0xFFFE});
    test::WriteMessageFile(kMessages, "msg1", messages);
    WriteU16(0x2A15B8, 13);  // mission reached: menu track 6
  }
  void TearDown() override {
    *guest::GetHostSettingsBlock() = guest::HostSettingsBlock{};
    GuestMemoryFixture::TearDown();
  }

  static std::uint32_t Enter(std::uint16_t step = 44, std::uint16_t p1 = 8, std::uint16_t p2 = 8,
                             std::int16_t styles = Styles(1, 1)) {
    WriteU32(0x41178C, 0);
    WriteU16(kContext + 14, step);
    WriteU16(0x2A15D0, p1);
    WriteU16(0x2A15D2, p2);
    guest::GetHostSettingsBlock()->controls = styles;
    test::CallPageStep(EnterControllerPage);
    return ReadU32(0x41183C);
  }
  static void Load() {
    test::CallPageStep(LoadControllerPage);
  }
  static void Run() {
    SetPacketPointer(kPackets);
    test::CallPageStep(RunControllerPage);
    WriteU32(kContext + 40, ReadU32(kContext + 40) + 1);
  }
  // Port p's pressed and repeat words for the next call.
  static void Buttons(std::uint32_t pressed, std::uint32_t repeat, std::uint32_t port = 0) {
    for (std::uint32_t p = 0; p < 2; ++p) {
      WriteU32(kContext + 688 + 16 * p + 4, p == port ? pressed : 0);
      WriteU32(kContext + 688 + 16 * p + 8, p == port ? repeat : 0);
    }
  }
  // One input handled on row `row`.
  static void Press(std::uint32_t work, std::uint32_t pressed, std::uint32_t repeat, std::uint32_t port = 0) {
    Buttons(pressed, repeat, port);
    HandleControllerInput(work);
    Buttons(0, 0);
  }
  static void OnRow(std::uint32_t work, std::int32_t row) { WriteU32(work + 800, static_cast<std::uint32_t>(row)); }
  // Confirm, and the styles it asked the shell for.
  static std::int16_t ConfirmedStyles(std::uint32_t work) {
    Press(work, 0x10, 0);
    EXPECT_EQ(guest::GetHostSettingsBlock()->controls_request, 1u);
    return guest::GetHostSettingsBlock()->requested_controls;
  }
  static bool FadingOut(std::uint32_t fade, float time) { return ReadU32(fade) == 2 && ReadF32(fade + 8) == time; }

  test::PlayedEffects effects_;
};

// Entering: the exit jump and the music follow the entry step (from the
// options page at step 45: back to sub-page 4 with track 4; else sub-page 24
// with the menu track of the mission reached); the page copies the live
// words, starts on player 1 with rows 1..4 read from player 1's word, the
// cursor on the first cell and all six text animations running from their
// constants; the archive is queued and the Load step requested.
TEST_F(ControllerPage, EnteringSetsUpThePageByItsEntryStep) {
  const struct {
    std::uint16_t step, value, track;
  } cases[] = {{45, 4, 4}, {44, 24, 6}, {46, 24, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Memory().Fill(kArena, 0xA5, 864);
    WriteU32(0x42D1D8, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    WriteU8(kContext + 127, 0);
    const std::uint32_t work = Enter(c.step, 0x000B, 0x0004);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(ReadU8(kContext + 127), 2) << "the menu display";
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU32(work + 792), 0u);
    EXPECT_EQ(ReadU16(work + 796), 1u);
    EXPECT_EQ(ReadU16(work + 798), c.value);
    EXPECT_TRUE(ReadU16(0x42D1D8) == c.track || ReadU16(0x42D1DA) == c.track);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadF32(work + 588), 1.0f);
    EXPECT_EQ(ReadU32(work + 652 + 4), 6u);             // six panel items
    EXPECT_EQ(ReadU32(work + 652 + 92), 0x3AF4E0u);     // their PopRects
    EXPECT_EQ(ReadU32(work + 652 + 96), work + 592);    // the cursor record
    EXPECT_EQ(ReadU16(work + 652 + 2) & 0xE, 0xEu);
    EXPECT_EQ(ReadU16(work + 788), 0x000Bu);
    EXPECT_EQ(ReadU16(work + 790), 0x0004u);
    EXPECT_EQ(ReadU32(work + 800), 0u);
    EXPECT_EQ(ReadU32(work + 804), 0u);
    EXPECT_EQ(ReadU32(work + 808), 0u);
    // Word 0xB: easy, swap 1, vibration; swap 2 off.
    EXPECT_EQ(ReadU32(work + 812), 1u);
    EXPECT_EQ(ReadU32(work + 816), 1u);
    EXPECT_EQ(ReadU32(work + 820), 1u);
    EXPECT_EQ(ReadU32(work + 824), 0u);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 740)), 4352);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 742)), 1440);
    EXPECT_EQ(ReadU32(work + 828), 63u);
    const float starts[] = {-0.5f, -1.0f, -1.5f, -2.0f, -0.5f, -1.0f};
    for (std::uint32_t e = 0; e < 6; ++e) EXPECT_EQ(ReadF32(work + 832 + 4 * e), starts[e]) << e;
    EXPECT_EQ(ReadU16(work + 16 + 16), 181);  // archive 181, two sub-files into +544
    EXPECT_EQ(ReadU16(work + 16 + 18), 2);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 47);
  }
}

// Left and right on each row, on the page's copy only: row 1 steps through
// the four style cells with wrap (the style byte and the easy bit), rows 2
// to 4 toggle on a single press, both together change nothing; the
// selected player's word is rebuilt through the rows' masks; the cursor
// follows. Confirm then shows the words and styles the edits made.
TEST_F(ControllerPage, LeftAndRightEditTheSelectedPlayersWordAndStyle) {
  const struct {
    const char* name;
    std::int32_t player, row;
    std::uint16_t p1, p2;
    std::int16_t styles;
    std::uint32_t repeat;
    std::uint16_t p1_after, p2_after;
    std::int16_t styles_after;
    std::int32_t value, cursor_x;
  } cases[] = {
      {"left from NORMAL (MODERN) wraps to EASY (CLASSIC)", 0, 1, 0x08, 0x08, Styles(1, 1), 0x4, 0x09, 0x08,
       Styles(0, 1), 1, 4352 + 320},
      {"right from NORMAL (MODERN) to EASY (MODERN)", 0, 1, 0x08, 0x08, Styles(1, 1), 0x8, 0x09, 0x08, Styles(1, 1),
       1, 4352 - 320},
      {"right from EASY (MODERN) to NORMAL (CLASSIC)", 0, 1, 0x09, 0x08, Styles(1, 1), 0x8, 0x08, 0x08,
       Styles(0, 1), 0, 4352},
      {"right from EASY (CLASSIC) wraps to NORMAL (MODERN)", 0, 1, 0x09, 0x08, Styles(0, 1), 0x8, 0x08, 0x08,
       Styles(1, 1), 0, 4352 - 640},
      {"left from NORMAL (CLASSIC) to EASY (MODERN)", 0, 1, 0x00, 0x08, Styles(0, 0), 0x4, 0x01, 0x08,
       Styles(1, 0), 1, 4352 - 320},
      {"left and right together keep row 1", 0, 1, 0x08, 0x08, Styles(1, 1), 0xC, 0x08, 0x08, Styles(1, 1), 0,
       4352 - 640},
      {"player 2's style", 1, 1, 0x08, 0x08, Styles(1, 1), 0x4, 0x08, 0x09, Styles(1, 0), 1, 4352 + 320},
      {"row 2 on sets its mask", 0, 2, 0x08, 0x08, Styles(1, 1), 0x8, 0x1A, 0x08, Styles(1, 1), 1, 4352 + 320},
      {"row 2 off clears its mask", 0, 2, 0x1A, 0x08, Styles(1, 1), 0x4, 0x08, 0x08, Styles(1, 1), 0, 4352},
      {"row 3 off", 1, 3, 0x08, 0x08, Styles(1, 1), 0x4, 0x08, 0x00, Styles(1, 1), 0, 4352},
      {"row 4 on", 1, 4, 0x08, 0x00, Styles(1, 1), 0x8, 0x08, 0x24, Styles(1, 1), 1, 4352 + 320},
      // The value stays, but the word is still rebuilt through the masks.
      {"left and right together keep row 4", 0, 4, 0x04, 0x08, Styles(1, 1), 0xC, 0x24, 0x08, Styles(1, 1), 1,
       4352 + 320},
      {"row 0 moves to player 2", 0, 0, 0x08, 0x08, Styles(1, 0), 0x8, 0x08, 0x08, Styles(1, 0), 1, 4352 + 320},
      {"row 0 wraps back to player 1", 1, 0, 0x08, 0x08, Styles(1, 0), 0x8, 0x08, 0x08, Styles(1, 0), 0, 4352},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.p1, c.p2, c.styles);
    if (c.player == 1) {
      OnRow(work, 0);
      Press(work, 0, 0x8);  // to player 2
    }
    OnRow(work, c.row);
    const std::uint32_t moves = effects_.Count(4);
    Press(work, 0, c.repeat);
    EXPECT_EQ(effects_.Count(4) - moves, 1u);
    EXPECT_EQ(ReadU32(work + 800), static_cast<std::uint32_t>(c.row));
    EXPECT_EQ(ReadU32(work + 804), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(ReadU32(work + 808 + 4 * c.row), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 740)), c.cursor_x);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 742)), 1440 + 448 * c.row);
    EXPECT_EQ(ReadU16(work + 788), c.p1_after);
    EXPECT_EQ(ReadU16(work + 790), c.p2_after);
    EXPECT_EQ(ReadU16(0x2A15D0), c.p1);  // the options untouched until confirm
    EXPECT_EQ(ReadU16(0x2A15D2), c.p2);
    EXPECT_EQ(guest::GetHostSettingsBlock()->controls_request, 0u);
    EXPECT_EQ(ConfirmedStyles(work), c.styles_after);
    EXPECT_EQ(ReadU16(0x2A15D0), c.p1_after);
    EXPECT_EQ(ReadU16(0x2A15D2), c.p2_after);
    *guest::GetHostSettingsBlock() = guest::HostSettingsBlock{};
  }
}

// Switching the player reloads rows 1..4 from the other player's word: its
// easy, swap and vibration bits, and the style cell from its style byte.
TEST_F(ControllerPage, SwitchingThePlayerShowsTheOtherPlayersValues) {
  const std::uint32_t work = Enter(44, 0x0009, 0x0006, Styles(1, 0));
  EXPECT_EQ(ControlStyleIndex(work), 1);  // EASY (MODERN)
  OnRow(work, 0);
  Press(work, 0, 0x4);
  EXPECT_EQ(ReadU32(work + 808), 1u);
  EXPECT_EQ(ReadU32(work + 812), 0u);
  EXPECT_EQ(ReadU32(work + 816), 1u);
  EXPECT_EQ(ReadU32(work + 820), 0u);
  EXPECT_EQ(ReadU32(work + 824), 1u);
  EXPECT_EQ(SelectedPlayerStyle(work), 0u);
  EXPECT_EQ(ControlStyleIndex(work), 2);  // NORMAL (CLASSIC)
  OnRow(work, 1);
  EXPECT_EQ(ControllerRowColumn(work, 1), 0);
  EXPECT_EQ(ControllerRowColumn(work, 2), 1);
  EXPECT_EQ(ControllerRowColumn(work, 3), 0);
}

// Up and down move the row with wrap, take the row's value and put the
// cursor on its cell (row 1's cell two columns left); both together keep the
// row. Each plays the move sound.
TEST_F(ControllerPage, UpAndDownMoveTheRowWithWrap) {
  const struct {
    std::int32_t from;
    std::uint32_t repeat;
    std::int32_t to, value, cursor_x;
  } cases[] = {
      {0, 0x1, 4, 1, 4352 + 320},  // row 4 (word bit 2) on
      {4, 0x2, 0, 0, 4352},
      {0, 0x2, 1, 1, 4352 + 320},  // EASY (CLASSIC): cell 3
      {1, 0x2, 2, 0, 4352},
      {2, 0x1, 1, 1, 4352 + 320},
      {3, 0x2, 4, 1, 4352 + 320},
      {2, 0x3, 2, 0, 4352},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " by " << c.repeat);
    const std::uint32_t work = Enter(44, 0x000D, 0x0008, Styles(0, 1));
    OnRow(work, c.from);
    const std::uint32_t moves = effects_.Count(4);
    Press(work, 0, c.repeat);
    EXPECT_EQ(ReadU32(work + 800), static_cast<std::uint32_t>(c.to));
    EXPECT_EQ(ReadU32(work + 804), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 740)), c.cursor_x);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 742)), 1440 + 448 * c.to);
    // The cursor trail glides to the same place (its target in screen-origin units).
    EXPECT_EQ(ReadU32(work + 592 + 16),
              static_cast<std::uint32_t>(0x6C00 + c.cursor_x) | static_cast<std::uint32_t>(0x7200 + 1440 + 448 * c.to) << 16);
    EXPECT_EQ(effects_.Count(4) - moves, 1u);
  }
}

// Up or down and left or right in one frame: the row moves first, then the
// new row's value steps, each with its move sound.
TEST_F(ControllerPage, AMoveAndAStepInOneFrameBothAct) {
  const struct {
    const char* name;
    std::int32_t from;
    std::uint32_t repeat;
    std::int32_t row, value, cursor_x;
    std::int32_t player;
    std::uint16_t p1_after;
  } cases[] = {
      {"down onto row 1, then right to NORMAL (MODERN)", 0, 0x2 | 0x8, 1, 0, 4352 - 640, 0, 0x2C},
      {"up onto row 0, then right to player 2", 1, 0x1 | 0x8, 0, 1, 4352 + 320, 1, 0x0D},
      {"down onto row 4, then left", 3, 0x2 | 0x4, 4, 0, 4352, 0, 0x09},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, 0x000D, 0x0008, Styles(0, 1));
    OnRow(work, c.from);
    const std::uint32_t moves = effects_.Count(4);
    Press(work, 0, c.repeat);
    EXPECT_EQ(ReadU32(work + 800), static_cast<std::uint32_t>(c.row));
    EXPECT_EQ(ReadU32(work + 804), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(ReadU32(work + 808 + 4 * c.row), static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(ReadU32(work + 808), static_cast<std::uint32_t>(c.player));
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 740)), c.cursor_x);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 742)), 1440 + 448 * c.row);
    EXPECT_EQ(ReadU16(work + 788), c.p1_after);
    EXPECT_EQ(ReadU16(work + 790), 0x0008);
    EXPECT_EQ(effects_.Count(4) - moves, 2u);
  }
}

// A current row outside 0..4 (the work area is guest RAM) counts as row 0:
// it neither reaches past the row values nor wraps below 0.
TEST_F(ControllerPage, ARowOutOfRangeCountsAsRowZero) {
  for (const std::int32_t row : {-7, 5, 1000}) {
    SCOPED_TRACE(row);
    const std::uint32_t work = Enter(44, 0x08, 0x08);
    OnRow(work, row);
    Press(work, 0, 0x1);
    EXPECT_EQ(ReadU32(work + 800), 4u);
    OnRow(work, row);
    Press(work, 0, 0x8);  // row 0: to player 2
    EXPECT_EQ(ReadU32(work + 800), 0u);
    EXPECT_EQ(ReadU32(work + 808), 1u);
  }
}

// Switching vibration on gives a test pulse of the constant's seconds on
// that player's pad only; switching it off, or another row changing while it
// is on, gives none.
TEST_F(ControllerPage, SwitchingVibrationOnPulsesThatPlayersPad) {
  const struct {
    const char* name;
    std::int32_t player, row;
    std::uint16_t word;
    std::uint32_t repeat;
    bool pulse;
  } cases[] = {
      {"player 1 on", 0, 3, 0x00, 0x8, true},
      {"player 2 on", 1, 3, 0x00, 0x4, true},
      {"player 2 off", 1, 3, 0x08, 0x8, false},
      {"player 1 swap while on", 0, 2, 0x08, 0x8, false},
      {"player 1 left and right", 0, 3, 0x00, 0xC, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.word, c.word);
    if (c.player == 1) {
      OnRow(work, 0);
      Press(work, 0, 0x8);
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
      const std::uint32_t record = kContext + 528 + 80 * p;
      WriteU32(record, 4);
      WriteU8(record + 69, 0);
      WriteU8(record + 70, 0);
      WriteU32(record + 72, 0);
      WriteU32(record + 76, 0);
    }
    OnRow(work, c.row);
    Press(work, 0, c.repeat);
    for (std::uint32_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      const std::uint32_t record = kContext + 528 + 80 * p;
      const bool pulsed = c.pulse && p == static_cast<std::uint32_t>(c.player);
      EXPECT_EQ(ReadU8(record + 69), pulsed ? 1u : 0u);
      EXPECT_EQ(ReadU8(record + 70), pulsed ? 255u : 0u);
      EXPECT_EQ(ReadU32(record + 72), pulsed ? 45u : 0u);
      EXPECT_EQ(ReadU32(record + 76), pulsed ? 45u : 0u);
    }
  }
}

// Confirm writes the page's words into the options, applies both players'
// vibration at once and asks the shell for the page's styles; it closes the
// panel, stops the text animations and fades out over its constant.
TEST_F(ControllerPage, ConfirmWritesTheWordsAppliesVibrationAndRequestsTheStyle) {
  const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(1, 1));
  OnRow(work, 3);
  Press(work, 0, 0x4);  // player 1 vibration off
  OnRow(work, 1);
  Press(work, 0, 0x4);  // player 1 EASY (CLASSIC)
  WriteU8(kContext + 528 + 68, 0x00);
  WriteU8(kContext + 528 + 80 + 68, 0x01);
  const std::uint32_t confirms = effects_.Count(2);
  Press(work, 0x40, 0);
  EXPECT_EQ(ReadU16(0x2A15D0), 0x01u);
  EXPECT_EQ(ReadU16(0x2A15D2), 0x08u);
  EXPECT_EQ(ReadU8(kContext + 528 + 68) & 1, 1u);       // player 1's vibration off
  EXPECT_EQ(ReadU8(kContext + 528 + 80 + 68) & 1, 0u);  // player 2's on
  EXPECT_EQ(guest::GetHostSettingsBlock()->requested_controls, Styles(0, 1));
  EXPECT_EQ(guest::GetHostSettingsBlock()->controls_request, 1u);
  EXPECT_EQ(ReadU32(work + 792), 2u);
  EXPECT_TRUE(FadingOut(work + 576, 0.375f));
  EXPECT_EQ(ReadU16(work + 652), 2u);  // the panel closing
  EXPECT_EQ(ReadU32(work + 828), 0u);
  for (std::uint32_t e = 0; e < 6; ++e) EXPECT_EQ(ReadF32(work + 832 + 4 * e), 0.0f) << e;
  EXPECT_EQ(effects_.Count(2) - confirms, 1u);
}

// Cancel after edits leaves the options and the controls style as they
// were; it fades out over its own constant.
TEST_F(ControllerPage, CancelAfterEditsWritesNothing) {
  const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(1, 1));
  guest::GetHostSettingsBlock()->requested_controls = 0x5A5A;
  OnRow(work, 1);
  Press(work, 0, 0x4);
  OnRow(work, 3);
  Press(work, 0, 0x4);
  const std::uint32_t backs = effects_.Count(3);
  Press(work, 0x20 | 0x10, 0);  // back wins over confirm
  EXPECT_EQ(ReadU16(0x2A15D0), 0x08u);
  EXPECT_EQ(ReadU16(0x2A15D2), 0x08u);
  EXPECT_EQ(guest::GetHostSettingsBlock()->requested_controls, 0x5A5A);
  EXPECT_EQ(guest::GetHostSettingsBlock()->controls_request, 0u);
  EXPECT_EQ(ReadU32(work + 792), 4u);
  EXPECT_TRUE(FadingOut(work + 576, 0.25f));
  EXPECT_EQ(ReadU16(work + 652), 2u);
  EXPECT_EQ(ReadU32(work + 828), 0u);
  EXPECT_EQ(effects_.Count(3) - backs, 1u);
}

// Input from either pad moves the cursor and confirms.
TEST_F(ControllerPage, EitherPadMovesAndConfirms) {
  for (const std::uint32_t port : {0u, 1u}) {
    SCOPED_TRACE(port);
    const std::uint32_t work = Enter();
    Press(work, 0, 0x2, port);
    EXPECT_EQ(ReadU32(work + 800), 1u);
    Press(work, 0x10, 0, port);
    EXPECT_EQ(ReadU32(work + 792), 2u);
    *guest::GetHostSettingsBlock() = guest::HostSettingsBlock{};
  }
}

// What changed types on again: a style change alone restarts element 0, a
// changed row restarts its elements (row 1: 0 and 5, row 2: 1 and 4, row 3:
// 2, row 4: 3); the rest keep their timers and bits.
TEST_F(ControllerPage, TheTextsOfWhatChangedTypeOnAgain) {
  const struct {
    const char* name;
    std::uint16_t p1, p2;
    std::int16_t styles;
    std::int32_t row;
    std::uint32_t repeat;
    std::uint32_t restarted;  // elements
  } cases[] = {
      {"style alone by the player", 0x08, 0x08, Styles(1, 0), 0, 0x8, 0x01},
      {"same style and words by the player", 0x08, 0x08, Styles(1, 1), 0, 0x8, 0x00},
      {"row 2 by the player", 0x08, 0x0A, Styles(1, 1), 0, 0x8, 0x12},
      {"row 1", 0x08, 0x08, Styles(1, 1), 1, 0x8, 0x21},
      {"row 2", 0x08, 0x08, Styles(1, 1), 2, 0x8, 0x12},
      {"row 3", 0x08, 0x08, Styles(1, 1), 3, 0x8, 0x04},
      {"row 4", 0x08, 0x08, Styles(1, 1), 4, 0x8, 0x08},
      {"nothing changed", 0x08, 0x08, Styles(1, 1), 3, 0xC, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.p1, c.p2, c.styles);
    WriteU32(work + 828, 0);
    for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, 5.0f);
    OnRow(work, c.row);
    Press(work, 0, c.repeat);
    EXPECT_EQ(ReadU32(work + 828), c.restarted);
    for (std::uint32_t e = 0; e < 6; ++e) {
      EXPECT_EQ(ReadF32(work + 832 + 4 * e), (c.restarted >> e & 1) ? 0.0f : 5.0f) << e;
    }
  }
}

// The running animations' timers step by the constant with the console's
// float add: the smaller operand loses its low bits before the add, and a
// sum past the largest float stays the largest float.
TEST_F(ControllerPage, AnimationTimersStepWithTheConsolesAdd) {
  const struct {
    float timer, step, after;
  } cases[] = {
      {1.0f, 1.5f * 0x1p-24f, 1.0f},  // plain single precision rounds up to 1 + 2^-23
      {FLT_MAX, FLT_MAX, FLT_MAX},     // plain single precision gives infinity
      {0.25f, 0.125f, 0.375f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timer);
    const std::uint32_t work = Enter();
    WriteF32(0x41038C, c.step);
    WriteU32(work + 828, 0x15);  // elements 0, 2 and 4 running
    for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, c.timer);
    AdvanceControllerAnimations(work);
    for (std::uint32_t e = 0; e < 6; ++e) {
      EXPECT_EQ(ReadF32(work + 832 + 4 * e), (0x15 >> e & 1) ? c.after : c.timer) << e;
    }
  }
}

// The run step's states: waiting until the background has faded in past its
// constant, active (help text of the current row; input only once the
// panel is ready), and leaving once the page's fade is out or the panel has
// closed, by the jump the entry step chose.
TEST_F(ControllerPage, TheStatesWaitTakeInputAndLeave) {
  const std::uint32_t work = Enter(45);
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 48);
  WriteF32(kBackground + 12, 0.9f);
  WriteU16(kBackground + 50, 0x3F);
  Run();
  EXPECT_EQ(ReadU32(work + 792), 0u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0u);  // every frame starts with no band highlighted
  WriteF32(kBackground + 12, 0.90000004f);
  Run();
  EXPECT_EQ(ReadU32(work + 792), 1u);
  // Active: the help text of row 2; input waits for the panel.
  OnRow(work, 2);
  WriteU16(work + 652, 0);
  Buttons(0, 0x2);
  Run();
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 752 + 14)), 12);
  EXPECT_EQ(ReadF32(work + 752 + 8), 3.5f);  // its counter from the constant, then one typewriter step
  EXPECT_EQ(ReadU32(work + 800), 2u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0u);
  WriteU16(work + 652, 0x800);
  Run();
  EXPECT_EQ(ReadU32(work + 800), 3u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0x3Fu);  // taking input: all six bands
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 752 + 14)), 12);  // changes from the next frame
  Buttons(0x10, 0);
  Run();
  Buttons(0, 0);
  EXPECT_EQ(ReadU32(work + 792), 2u);
  WriteU16(0x410E7E, 0xEEEE);
  WriteU16(kContext + 16, 0);
  Run();  // the panel closing, the fade running
  EXPECT_EQ(ReadU16(0x410E7E), 0xEEEEu);
  WriteU16(work + 652, 8);  // the panel closed
  Run();
  EXPECT_EQ(ReadU16(0x410E7E), 4u);
  EXPECT_EQ(ReadU16(kContext + 16), 1u);
}

// Leaving on the page's fade alone, after a cancel from another entry step.
TEST_F(ControllerPage, LeavingWaitsForTheFadeWhenThePanelStaysOpen) {
  const std::uint32_t work = Enter(44);
  WriteU32(work + 792, 4);
  WriteU16(work + 652, 0);
  WriteU16(0x410E7E, 0xEEEE);
  Run();
  EXPECT_EQ(ReadU16(0x410E7E), 0xEEEEu);
  WriteU32(work + 576, 8);  // the fade out done
  Run();
  EXPECT_EQ(ReadU16(0x410E7E), 24u);
}

// The button table's rules: once the panel's item timer reaches its
// constant, one packet in the 640 x 448 environment with ALPHA_2, a zero
// XYOFFSET_2, the colour and 25 segments: the divider and two rules per row.
TEST_F(ControllerPage, TheFrameDrawsTheButtonTableRules) {
  const std::uint32_t work = Enter();
  for (const float timer : {0.79999995f, 0.8f}) {
    SCOPED_TRACE(timer);
    WriteF32(work + 652 + 28, timer);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawControllerFrame(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const auto records = walk.GifRecords();
    const auto vertices = test::GifVertices(records);
    if (timer < 0.8f) {
      EXPECT_TRUE(vertices.empty());
      continue;
    }
    using W = std::pair<std::uint32_t, std::uint64_t>;
    const auto writes = test::GifRegisterWrites(records);
    bool alpha = false, offset = false, colour = false, scissor = false;
    for (const W& w : writes) {
      alpha = alpha || w == W{0x43, 0x8000000068ull};
      offset = offset || w == W{0x19, 0};
      colour = colour || w == W{0x01, 0xD1C1A9};
      scissor = scissor || w == W{0x41, 639ull << 16 | 447ull << 48};  // the whole 640 x 448 screen
    }
    EXPECT_TRUE(scissor);
    // After the environment's own tag, only the last segment's tag ends the packet.
    std::vector<bool> ends;
    for (const auto& r : records) {
      if (r.kind == test::GifRecord::kTag) ends.push_back(r.eop);
    }
    ASSERT_EQ(ends.size(), 2u + 25u);
    for (std::size_t i = 1; i < ends.size(); ++i) EXPECT_EQ(ends[i], i + 1 == ends.size()) << "tag " << i;
    EXPECT_TRUE(alpha);
    EXPECT_TRUE(offset);
    EXPECT_TRUE(colour);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> xy;
    for (const auto& v : vertices) {
      EXPECT_EQ(v.prim, 0x24Au);
      xy.emplace_back(v.X(), v.Y());
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{6720, 1088}, {6720, 5232}};
    for (std::uint32_t k = 0; k < 12; ++k) {
      const std::uint32_t y = 1392 + 320 * k;
      expected.insert(expected.end(), {{5264, y}, {6720, y}, {6736, y}, {9584, y}});
    }
    EXPECT_EQ(xy, expected);
  }
}

// The controller picture: once the other item timer reaches its constant, a
// call of the uploaded chain and one sprite with the picture's TEX0_2; none
// without the chain.
// The run step draws into its one slot: the panel's decorations, the page,
// the picture and the frame, then the help, the page's black fade at its
// level (+588) and the menu background, as those draws made one by one.
TEST_F(ControllerPage, TheRunStepDrawsItsPartsInItsOneSlot) {
  const std::uint32_t work = Enter();
  WriteF32(work + 588, 0.5f);
  WriteF32(work + 564, 0.25f);  // levels read from the wrong side would differ
  WriteF32(work - 564, 0.75f);
  std::vector<std::uint8_t> saved(864);
  guest::GuestMemory::Instance().Read(work, saved.data(), 864);
  Run();
  const auto drawn = test::OrderingTableGifBySlot(work);
  ASSERT_EQ(drawn.size(), 1u);

  guest::GuestMemory::Instance().Write(work, saved.data(), 864);
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  DrawPanelDecorations(work, 0, work + 652);
  DrawControllerPage(work);
  DrawControllerPicture(work);
  DrawControllerFrame(work);
  DrawMessageBoxText(work, 0, work + 752);
  DrawTypewriterText(work, 0, work + 752);
  DrawBlackFade(0.5f, work, 0);
  DrawPageBackground(work, 0, kBackground);
  EXPECT_TRUE(drawn == test::OrderingTableGifBySlot(work));
}

TEST_F(ControllerPage, ThePictureCallsItsChainAndDrawsOneSprite) {
  const std::uint32_t work = Enter();
  WriteU32(work + 548, kPictureChain);
  const struct {
    float timer;
    std::uint32_t chain;
    bool drawn;
  } cases[] = {{0.59999996f, kPictureChain, false}, {0.6f, kPictureChain, true}, {0.7f, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timer);
    WriteF32(work + 652 + 16, c.timer);
    WriteU32(work + 548, c.chain);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawControllerPicture(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    bool called = false;
    for (const auto& tag : walk.tags) called = called || (tag.id == 5 && tag.addr == kPictureChain);
    EXPECT_EQ(called, c.drawn);
    const auto records = walk.GifRecords();
    const auto vertices = test::GifVertices(records);
    if (!c.drawn) {
      EXPECT_TRUE(vertices.empty());
      EXPECT_TRUE(test::OrderingTableTagsBySlot(work)[0].empty()) << "no packet at all";
      continue;
    }
    // One tag of one loop of six registers ends the packet.
    ASSERT_FALSE(records.empty());
    std::size_t tag = records.size();
    while (tag > 0 && records[tag - 1].kind != test::GifRecord::kTag) --tag;
    ASSERT_GT(tag, 0u);
    EXPECT_EQ(records[tag - 1].nloop, 1u);
    EXPECT_EQ(records[tag - 1].nreg, 6u);
    EXPECT_TRUE(records[tag - 1].eop);
    using W = std::pair<std::uint32_t, std::uint64_t>;
    const auto writes = test::GifRegisterWrites(records);
    const std::vector<W> expected = {{0x07, 0x20060002A9312B00ull}, {0x01, 0x808080},
                                     {0x03, 8 | 8u << 16},          {0x05, 976 | 1968u << 16},
                                     {0x03, 3848 | 2504u << 16},    {0x05, 4816 | 4464u << 16}};
    ASSERT_GE(writes.size(), expected.size());
    EXPECT_EQ(std::vector<W>(writes.end() - 6, writes.end()), expected);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[1].prim, 0x356u);
  }
}

// The page's texts through the menu text code: the style name in row 1's
// value from its host-text slot, the value texts of rows 2..4, the lower
// boxes' pairs, and the button table with modern controls trading the
// functions of rows 4/5 and 6/7 and easy controls putting the fixed text
// into entries 5 and 7.
class ControllerPageTexts : public ControllerPage {
 protected:
  void SetUp() override {
    ControllerPage::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}, {11, 0}});
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x411400, ">"},  {0x4098A0, "P%d"}, {0x4098B0, "AUTO"}, {0x411408, "[%s]"}, {0x411410, "#"},
        {0x530000, "L0"}, {0x530010, "L1"},  {0x530020, "L2"},   {0x530030, "L3"},   {0x530040, "L4"},
        {0x530100, "A0"}, {0x530110, "A1"},  {0x530120, "B0"},   {0x530130, "B1"},   {0x530140, "C0"},
        {0x530150, "C1"}, {0x530200, "S0"},  {0x530210, "S1"},   {0x530220, "S2"},   {0x530230, "S3"},
        {0x530240, "E0"}, {0x530250, "E1"},  {0x530260, "E2"},   {0x530270, "E3"},   {0x530300, "LT"},
        {0x530310, "LB"}, {0x530320, "RT"},  {0x530330, "RB"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    for (std::uint32_t r = 0; r < 5; ++r) WriteU32(0x3AF550 + 4 * r, 0x530000 + 16 * r);
    for (std::uint32_t i = 0; i < 6; ++i) WriteU32(0x3AF570 + 4 * i, 0x530100 + 16 * i);
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(0x3AF590 + 4 * i, 0x530200 + 16 * i);
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(0x3AF5A8 + 4 * i, 0x530240 + 16 * i);
    WriteU32(0x3AF588, 0x530300);
    WriteU32(0x3AF58C, 0x530310);
    WriteU32(0x3AF5A0, 0x530320);
    WriteU32(0x3AF5A4, 0x530330);
    for (std::uint32_t j = 0; j < 13; ++j) {
      WriteString(0x531000 + 16 * j, ("N" + std::to_string(j)).c_str());
      WriteString(0x532000 + 16 * j, ("F" + std::to_string(j)).c_str());
      WriteU32(0x3AF5B8 + 4 * j, 0x531000 + 16 * j);
      WriteU32(0x3AF5F0 + 4 * j, 0x532000 + 16 * j);
    }
  }
  // The page drawn with the first reveal timer at `reveal` (10: every text
  // of the first reveal whole) and every text animation done.
  static std::vector<test::TextWindow> Draw(std::uint32_t work, float reveal = 10.0f) {
    WriteF32(work + 652 + 76, reveal);
    WriteF32(work + 652 + 84, 0.0f);
    for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, 10.0f);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawControllerPage(work);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
  static std::vector<test::TextWindow> Sorted(std::vector<test::TextWindow> windows) {
    std::sort(windows.begin(), windows.end(), [](const test::TextWindow& a, const test::TextWindow& b) {
      return std::tie(a.x, a.y, a.text) < std::tie(b.x, b.y, b.text);
    });
    return windows;
  }
  static bool Has(const std::vector<test::TextWindow>& windows, const test::TextWindow& w) {
    for (const auto& d : windows) {
      if (d == w) return true;
    }
    return false;
  }
};

TEST_F(ControllerPageTexts, TheValuesAndTheButtonTableFollowTheSelectedPlayer) {
  const struct {
    const char* name;
    std::uint16_t word;
    std::int16_t styles;
    const char* style_name;
    std::uint32_t slot;
    const char* functions[13];
  } cases[] = {
      {"NORMAL (MODERN)", 0x08, Styles(1, 1), "NORMAL (MODERN)", 0,
       {"F0", "F1", "F2", "F3", "F5", "[F4]", "F7", "[F6]", "F8", "F9", "F10", "F11", "F12"}},
      {"EASY (MODERN)", 0x0F, Styles(1, 1), "EASY (MODERN)", 1,
       {"F0", "F1", "F2", "F3", "F5", "AUTO", "F7", "AUTO", "F8", "F9", "F10", "F11", "F12"}},
      {"NORMAL (CLASSIC)", 0x02, Styles(0, 1), "NORMAL (CLASSIC)", 2,
       {"F0", "F1", "F2", "F3", "F4", "[F5]", "F6", "[F7]", "F8", "F9", "F10", "F11", "F12"}},
      {"EASY (CLASSIC)", 0x05, Styles(0, 1), "EASY (CLASSIC)", 3,
       {"F0", "F1", "F2", "F3", "F4", "AUTO", "F6", "AUTO", "F8", "F9", "F10", "F11", "F12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.word, 0x08, c.styles);
    const auto windows = Draw(work);
    const std::uint32_t easy = c.word & 1, swap1 = c.word >> 1 & 1, vibration = c.word >> 3 & 1,
                        swap2 = c.word >> 2 & 1;
    std::string letters = c.style_name;  // the font draws no sprite for a space
    std::erase(letters, ' ');
    EXPECT_TRUE(Has(windows, {640, 1824, letters}));
    EXPECT_TRUE(Has(windows, {640, 3952, "LT"}));
    EXPECT_TRUE(Has(windows, {640, 4400, "LB"}));
    EXPECT_TRUE(Has(windows, {2944, 3952, "RT"}));
    EXPECT_TRUE(Has(windows, {2944, 4400, "RB"}));
    const auto slot = ReadBytes(0x1FFF800 + 64 * c.slot, 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data())), std::string(c.style_name));
    EXPECT_TRUE(Has(windows, {640, 1824 + 448, swap1 ? "A1" : "A0"}));
    EXPECT_TRUE(Has(windows, {640, 1824 + 896, vibration ? "B1" : "B0"}));
    EXPECT_TRUE(Has(windows, {640, 1824 + 1344, swap2 ? "C1" : "C0"}));
    EXPECT_TRUE(Has(windows, {640, 4128, swap1 ? "S2" : "S0"}));
    EXPECT_TRUE(Has(windows, {640, 4576, swap1 ? "S3" : "S1"}));
    EXPECT_TRUE(Has(windows, {2944, 4128, easy ? "E2" : "E0"}));
    EXPECT_TRUE(Has(windows, {2944, 4576, easy ? "E3" : "E1"}));
    EXPECT_TRUE(Has(windows, {640, 1376, "P1"}));
    for (std::int32_t r = 0; r < 5; ++r) EXPECT_TRUE(Has(windows, {640, 1184 + 448 * r, "L" + std::to_string(r)}));
    for (std::int32_t j = 0; j < 13; ++j) {
      SCOPED_TRACE(j);
      EXPECT_TRUE(Has(windows, {5376, 1168 + 320 * j, "N" + std::to_string(j)}));
      EXPECT_TRUE(Has(windows, {6848, 1168 + 320 * j, c.functions[j]}));
    }
  }
}

// The value cells: four for row 1 and two for the other rows, in their
// columns; once they are revealed the panel turns ready and the cursor's
// boxes mark each row's cell.
TEST_F(ControllerPageTexts, TheValueCellsAreDrawnAndThenThePanelIsReady) {
  const std::uint32_t work = Enter(44, 0x0D, 0x08, Styles(0, 1));  // EASY (CLASSIC), swap 2 and vibration on
  WriteU16(work + 652, 0x400);
  WriteU32(work + 800, 3);
  WriteU16(work + 592, 0);          // the cursor at rest
  WriteF32(0x410100, 0.25f);        // the boxes' pulse: half a period at frame 2
  WriteF32(0x410104, 3.14159274f);
  WriteU32(kContext + 40, 2);
  WriteF32(work + 652 + 84, 10.0f);
  for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, 0.0f);
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawControllerPage(work);
  const auto windows = test::DrawnTextWindows(from, ReadU32(kContext + 56));
  std::vector<test::TextWindow> cells;
  for (const auto& w : windows) {
    if (w.text == "#") cells.push_back(w);
  }
  std::vector<test::TextWindow> expected;
  for (std::int32_t r = 0; r < 5; ++r) {
    for (std::int32_t i = 0; i < (r == 1 ? 4 : 2); ++i) {
      expected.push_back({(r == 1 ? 3584 : 4224) + 320 * i, 1328 + 448 * r, "#"});
    }
  }
  EXPECT_EQ(cells, expected);
  // s3 - 44 past 4: the panel is ready, and the cursor's boxes are drawn:
  // one on each row's current cell, the current row's (3) pulsing with the
  // frame counter, the others at time 0.
  EXPECT_EQ(ReadU16(work + 652) & 0xC00, 0x800u);
  const test::DmaWalk walk = test::WalkOrderingTable(work);
  ASSERT_TRUE(walk.clean) << walk.problem;
  // The texts are linked into the table's one slot (each window opens with a
  // TEX0_2 write).
  std::size_t tex0 = 0;
  for (const auto& w : test::DecodeGifTagsAndWrites(walk.gif).writes) tex0 += w.first == 0x07 ? 1 : 0;
  EXPECT_GE(tex0, windows.size());
  EXPECT_FALSE(windows.empty());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> corners;
  std::vector<std::uint64_t> colours;
  const auto vertices = test::GifVertices(walk.GifRecords());
  for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
    if (vertices[i].prim != 0x246) continue;
    corners.emplace_back(vertices[i].X() - 0x6C10, vertices[i].Y() - 0x7210);
    colours.push_back(vertices[i].rgbaq);
    // 256 wide, 256 x 448 / 480 = 238 high, both edges 16 in.
    EXPECT_EQ(vertices[i + 1].X() - 0x6BF0, corners.back().first + 256);
    EXPECT_EQ(vertices[i + 1].Y() - 0x71F0, corners.back().second + 238);
    ++i;
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected_corners = {
      {4224, 1328}, {3584 + 960, 1776}, {4224, 2224}, {4544, 2672}, {4544, 3120}};
  EXPECT_EQ(corners, expected_corners);
  ASSERT_EQ(colours.size(), 5u);
  // At rest (time 0) the wave is whole: the box's full colour 4199.
  EXPECT_EQ(colours[0] & 0xFFFFFFFFu, 4199u);
  for (const std::size_t r : {1u, 2u, 4u}) EXPECT_EQ(colours[r], colours[0]) << r;
  EXPECT_NE(colours[3], colours[0]);
}

// The text animations stop once their texts are out: a row value once its
// level less 6 passes 6, the style name once it passes its length less 1
// (14 for "NORMAL (MODERN)", 12 for "EASY (MODERN)"), a lower box once its
// level less 20 passes 4. Levels here: 60 x timer for the values, 90 x
// timer for the boxes (both delays 0).
// The cells type on two units apart in reading order (row by row, left to
// right): at s3 = 90 x 1/16 = 5.625 cells 0, 1 and 2 have begun (5.625,
// 3.625, 1.625) and cell 3 has not (-0.375). Player 2's box on row 0 stands
// one cell right of player 1's.
TEST_F(ControllerPageTexts, TheCellsTypeOnTwoUnitsApartAndRowZerosBoxFollowsThePlayer) {
  const std::uint32_t work = Enter(44, 0x0D, 0x08, Styles(0, 1));
  WriteU16(work + 652, 0x400);
  WriteF32(work + 652 + 84, 0.0625f);
  for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, 0.0f);
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  std::uint32_t from = ReadU32(kContext + 56);
  DrawControllerPage(work);
  std::vector<test::TextWindow> cells;
  for (const auto& w : test::DrawnTextWindows(from, ReadU32(kContext + 56)))
    if (w.text == "#") cells.push_back(w);
  const std::vector<test::TextWindow> expected = {{4224, 1328, "#"}, {4544, 1328, "#"}, {3584, 1776, "#"}};
  EXPECT_EQ(cells, expected);

  for (const std::int32_t player : {0, 1}) {
    SCOPED_TRACE(player);
    WriteU32(work + 808, static_cast<std::uint32_t>(player));
    WriteU16(work + 652, 0x800);
    WriteU16(work + 592, 0);
    WriteF32(work + 652 + 84, 0.0f);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawControllerPage(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const auto vertices = test::GifVertices(walk.GifRecords());
    const auto box = std::find_if(vertices.begin(), vertices.end(), [](const test::GifVertex& v) { return v.prim == 0x246; });
    ASSERT_NE(box, vertices.end());
    EXPECT_EQ(box->X() - 0x6C10, 4224u + 320u * static_cast<std::uint32_t>(player));
    EXPECT_EQ(box->Y() - 0x7210, 1328u);
  }
}

TEST_F(ControllerPageTexts, TheTextAnimationsStopOnceTheirTextsAreOut) {
  const struct {
    const char* name;
    std::uint16_t word;
    float value_timer, box_timer;
    std::uint32_t stopped;  // elements
  } cases[] = {
      {"NORMAL (MODERN) at 18.75, values at 11.25, boxes at 22.5", 0x08, 0.1875f, 0.25f, 0x00},
      {"NORMAL (MODERN) at 18.75, values at 13.125, boxes at 25.3125", 0x08, 0.21875f, 0.28125f, 0x3E},
      {"EASY (MODERN) at 18.75", 0x09, 0.3125f, 0.25f, 0x0F},
      {"NORMAL (MODERN) at 18.75 with the values past", 0x08, 0.3125f, 0.25f, 0x0E},
      {"values exactly 6 past 6", 0x08, 0.2f, 0.25f, 0x00},                 // 60 x 0.2f rounds to 12
      {"EASY (MODERN) exactly at 12, values past", 0x09, 0.3f, 0.25f, 0x0E},  // 60 x 0.3f rounds to 18
      {"NORMAL (MODERN) at 13.6875, values past", 0x08, 0.328125f, 0.25f, 0x0E},
  };
  WriteF32(0x4103A8, 0.0f);
  WriteF32(0x4103AC, 0.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.word, 0x08, Styles(1, 1));
    WriteF32(work + 652 + 76, 0.0f);
    WriteF32(work + 652 + 84, 0.0f);
    WriteU32(work + 828, 0x3F);
    for (std::uint32_t e = 0; e < 4; ++e) WriteF32(work + 832 + 4 * e, c.value_timer);
    // The style name's timer: 18.75 in the first cases.
    if (c.value_timer < 0.3f) WriteF32(work + 832, 0.3125f);
    for (std::uint32_t e = 4; e < 6; ++e) WriteF32(work + 832 + 4 * e, c.box_timer);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawControllerPage(work);
    EXPECT_EQ(ReadU32(work + 828), 0x3Fu & ~c.stopped);
  }
}

// The panel flags the reveals drive: typing (0x8000) while the first reveal
// is short of 69 or the cells' reveal short of 44; the first reveal's flag
// 0x100 cleared once it is 4 past 69; the cells' 0x400 turned into ready
// (0x800) once they are 4 past 44. Reveals are 90 x their timers.
TEST_F(ControllerPageTexts, TheRevealsDriveThePanelFlags) {
  const struct {
    float first, cells;
    std::uint16_t before, after;
  } cases[] = {
      {0.0f, 0.0f, 0x0500, 0x0500},        // nothing revealed: no typing
      {0.75f, 0.0f, 0x0500, 0x8500},       // 67.5: typing
      {0.78125f, 0.0f, 0x8500, 0x0500},    // 70.3125
      {0.8125f, 0.0f, 0x0500, 0x0400},     // 73.125
      {0.0f, 0.25f, 0x0500, 0x8500},       // cells at 22.5: typing
      {0.0f, 0.5f, 0x0500, 0x0500},        // 45
      {0.0f, 0.5625f, 0x0500, 0x0900},     // 50.625: ready
      {0.0f, 0.5625f, 0x0100, 0x0100},     // without 0x400 nothing turns ready
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.cells);
    const std::uint32_t work = Enter();
    WriteU16(work + 652, c.before);
    WriteF32(work + 652 + 76, c.first);
    WriteF32(work + 652 + 84, c.cells);
    for (std::uint32_t e = 0; e < 6; ++e) WriteF32(work + 832 + 4 * e, 0.0f);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawControllerPage(work);
    EXPECT_EQ(ReadU16(work + 652), c.after);
  }
}

// Function entries 5 and 7 type on with element 5 (entry 7 eight behind),
// so a changed easy setting types them again; a button name beginning with
// 'm' is drawn in the colour style from its third byte on.
TEST_F(ControllerPageTexts, EntriesFiveAndSevenFollowTheirAnimationAndColouredNamesDropTheirMark) {
  WriteF32(0x4103A4, 0.0f);
  WriteString(0x531000 + 16 * 2, std::string("m\x01") + "RB");
  WriteU32(0x3AF568 + 4, 0x0040A0FF);
  const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(1, 1));
  const auto windows = [&] {
    WriteF32(work + 652 + 76, 10.0f);
    WriteF32(work + 652 + 84, 0.0f);
    for (std::uint32_t e = 0; e < 5; ++e) WriteF32(work + 832 + 4 * e, 0.0f);
    WriteF32(work + 832 + 20, 0.03125f);  // element 5 at 2.8125
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawControllerPage(work);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }();
  EXPECT_TRUE(Has(windows, {6848, 1168 + 320 * 5, "[F"}));
  for (const auto& w : windows) EXPECT_FALSE(w.x == 6848 && w.y == 1168 + 320 * 7) << w;
  EXPECT_TRUE(Has(windows, {6848, 1168 + 320 * 4, "F5"}));
  EXPECT_TRUE(Has(windows, {5376, 1168 + 320 * 2, "RB"}));
}

// The first reveal, whole: exactly these windows, each in its place and
// style (the styles get line heights of their own here, so a window drawn
// in another style lands elsewhere).
TEST_F(ControllerPageTexts, TheRevealedWindowsAreTheseInTheirStyles) {
  WriteU16(0x39D480 + 8 * 4, 32);  // style 4: letters 16 lower
  WriteU16(0x39D480 + 8 * 11, 64);  // style 11: 32 lower
  WriteString(0x531000 + 16 * 2, std::string("m\x01") + "N2");
  // Texts behind the words after the tables: a fourteenth button row or a
  // sixth label would show.
  WriteString(0x533800, "EXTRA");
  for (const std::uint32_t after : {0x3AF5ECu, 0x3AF624u, 0x3AF564u}) WriteU32(after, 0x533800);
  const struct {
    const char* name;
    std::uint16_t word;
    const char* style_name;
    const char* easy_box[2];
    const char* entries[2];  // function entries 5 and 7
  } cases[] = {
      {"NORMAL (CLASSIC)", 0x08, "NORMAL(CLASSIC)", {"E0", "E1"}, {"[F5]", "[F7]"}},
      {"EASY (CLASSIC)", 0x09, "EASY(CLASSIC)", {"E2", "E3"}, {"AUTO", "AUTO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(44, c.word, 0x08, Styles(0, 1));  // vibration on
    WriteF32(work + 856, 10.0f);  // past the six timers: a third lower box would show
    auto windows = Draw(work);
    std::vector<test::TextWindow> expected = {
        {448, 1184 + 16, ">"},   {640, 1376, "P1"},        {448, 3952 + 16, ">"},     {640, 3952 + 16, "LT"},
        {2944, 3952 + 16, "RT"}, {640, 4400 + 16, "LB"},   {2944, 4400 + 16, "RB"},   {640, 1824, c.style_name},
        {640, 1824 + 448, "A0"}, {640, 1824 + 896, "B1"},  {640, 1824 + 1344, "C0"},  {640, 4128, "S0"},
        {640, 4576, "S1"},       {2944, 4128, c.easy_box[0]}, {2944, 4576, c.easy_box[1]},
    };
    for (std::int32_t r = 0; r < 5; ++r) expected.push_back({640, 1184 + 448 * r + 16, "L" + std::to_string(r)});
    for (std::int32_t j = 0; j < 13; ++j) {
      expected.push_back({5376, 1168 + 320 * j + (j == 2 ? 32 : 0), "N" + std::to_string(j)});
      const std::string function = j == 5 ? c.entries[0] : j == 7 ? c.entries[1] : "F" + std::to_string(j);
      expected.push_back({6848, 1168 + 320 * j, function});
    }
    EXPECT_EQ(Sorted(windows), Sorted(expected));
  }
}

// The button rows type on 4 units apart, each function 4 units after its
// name: with s = 45 row j's name shows 45 - 4j letters and its function
// 41 - 4j (formatted or not).
TEST_F(ControllerPageTexts, TheButtonRowsTypeOnFourUnitsApart) {
  for (std::uint32_t j = 0; j < 13; ++j) {
    WriteString(0x534000 + 128 * j, std::string(60, static_cast<char>('A' + j)));
    WriteString(0x536000 + 128 * j, std::string(60, static_cast<char>('a' + j)));
    WriteU32(0x3AF5B8 + 4 * j, 0x534000 + 128 * j);
    WriteU32(0x3AF5F0 + 4 * j, 0x536000 + 128 * j);
  }
  const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(0, 1));
  std::vector<test::TextWindow> rows, expected;
  for (const auto& w : Draw(work, 0.5f)) {  // s = 45
    if (w.x == 5376 || w.x == 6848) rows.push_back(w);
  }
  for (std::int32_t j = 0; j < 13; ++j) {
    const std::int32_t y = 1168 + 320 * j;
    if (45 - 4 * j > 0) expected.push_back({5376, y, std::string(45 - 4 * j, static_cast<char>('A' + j))});
    if (41 - 4 * j <= 0) continue;
    std::string function(41 - 4 * j, static_cast<char>('a' + j));
    if (j == 5 || j == 7) function[0] = '[';
    expected.push_back({6848, y, function});
  }
  EXPECT_EQ(Sorted(rows), Sorted(expected));
}

// A formatted function text is cut to the 255 characters of its 256-byte
// guest buffer; the next formatted text ends at its own end, and nothing
// past the buffer is written.
TEST_F(ControllerPageTexts, AFormattedTextIsCutToItsBuffer) {
  // "[%s]" of 300 characters gives 302, of 254 gives 256: both cut to 255.
  for (const std::size_t length : {300u, 254u}) {
    SCOPED_TRACE(length);
    WriteString(0x533000, std::string(length, 'x'));
    WriteU32(0x3AF5F0 + 4 * 5, 0x533000);
    const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(0, 1));
    const std::uint32_t sp = guest::GetGuestStackPointer();
    WriteU8(sp, 0x5A);
    const auto windows = Draw(work);
    EXPECT_TRUE(Has(windows, {6848, 1168 + 320 * 5, "[" + std::string(254, 'x')}));
    EXPECT_TRUE(Has(windows, {6848, 1168 + 320 * 7, "[F7]"}));
    EXPECT_EQ(ReadU8(sp), 0x5A);
  }
}

// A button name's colour byte indexes the words from 0x3AF568 as it is, all
// 256 values of it (guest reads only), and the name is drawn from its third
// byte, also a bare "m" whose second byte is its end.
TEST_F(ControllerPageTexts, AColouredNameTakesTheWordItsByteIndexesAndItsTextFromTheThirdByte) {
  WriteU32(0x3AF568, 0x00112233);
  WriteU32(0x3AF56C, 0x0040A0FF);
  WriteU32(0x3AF584, 0x00405060);
  WriteU32(0x3AF588, 0x00998877);
  WriteU32(0x3AF964, 0x00ABCDEF);
  const struct {
    const char* name;
    std::string bytes;
    const char* text;  // null: nothing drawn
    std::uint64_t colour;
  } cases[] = {
      {"colour 1", std::string("m\x01RB"), "RB", 0x0040A0FF},
      {"colour 7", std::string("m\x07RB"), "RB", 0x00405060},
      {"colour 8, the word after them", std::string("m\x08RB"), "RB", 0x00998877},
      {"colour 255, 1020 bytes on", std::string("m\xFFRB"), "RB", 0x00ABCDEF},
      {"a bare m draws from after its end", std::string("m\0XY", 4), "XY", 0x00112233},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU8(0x531000 + 16 * 2 - 1, 'Q');  // the byte before the name
    for (std::uint32_t i = 0; i < c.bytes.size(); ++i) WriteU8(0x531000 + 16 * 2 + i, static_cast<std::uint8_t>(c.bytes[i]));
    WriteU8(0x531000 + 16 * 2 + static_cast<std::uint32_t>(c.bytes.size()), 0);
    const std::uint32_t work = Enter(44, 0x08, 0x08, Styles(1, 1));
    WriteF32(work + 652 + 76, 10.0f);
    WriteF32(work + 652 + 84, 0.0f);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawControllerPage(work);
    std::vector<std::pair<test::TextWindow, std::uint64_t>> names;
    for (const auto& w : test::DrawnColouredTextWindows(from, ReadU32(kContext + 56))) {
      if (w.first.x == 5376 && w.first.y == 1168 + 320 * 2) names.push_back(w);
    }
    if (c.text == nullptr) {
      EXPECT_TRUE(names.empty()) << names.front().first;
      continue;
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first.text, c.text);
    EXPECT_EQ(names[0].second, c.colour);
  }
}

}  // namespace
}  // namespace controller_page_test
}  // namespace tavo::game
