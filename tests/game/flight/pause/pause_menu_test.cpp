// The in-flight pause menu: the choice of the main list, navigation by
// scripted menu-button words, the pending action carried out once the views
// are black, the drawing of lists and items (through the HUD's window and
// frame calls) and the status icon packets of the weapon list, and the
// special-weapon list built from the unlock masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dma_walker.h"
#include "flight/pause_menu.h"
#include "framework/packets.h"
#include "log_lines.h"
#include "played_effects.h"
#include "pause_fixture.h"

namespace tavo::test {
namespace pause_menu_test {
namespace {

using namespace tavo::game;
using Names = std::vector<std::string>;
using Args = std::vector<std::uint32_t>;

class PauseMenuTest : public FlightCallbacksFixture {
 protected:
  static constexpr std::uint32_t kList = 0x2B8370;
  static std::uint32_t Entry(std::uint32_t i) { return 0x4E0000 + 0x100 * i; }
  static std::uint32_t Label(std::uint32_t i) { return 0x4E1000 + 0x100 * i; }
  static std::uint32_t Option(std::uint32_t i, std::uint32_t j) { return 0x4E2000 + 0x100 * i + 0x40 * j; }

  void SetUp() override {
    FlightCallbacksFixture::SetUp();
    effects.Prepare();
    WriteU32(kRing + 20, 500);  // a long replay: the plain list in mode 0
    SetPlayMode(2);
  }
  // A list of entries, each with its label and `options` sub-option items,
  // its get and set callbacks.
  struct EntrySpec {
    std::uint32_t options, get, set;
  };
  static void MakeList(std::uint32_t list, std::uint32_t flags, std::initializer_list<EntrySpec> entries) {
    WriteU32(list, flags);
    WriteU32(list + 4, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t i = 0;
    for (const EntrySpec& e : entries) {
      WriteU32(list + 8 + 4 * i, Entry(i));
      WriteU32(Entry(i), Label(i));
      for (std::uint32_t j = 0; j < 4; ++j) WriteU32(Entry(i) + 4 + 4 * j, Option(i, j));
      WriteU32(Entry(i) + 20, e.options);
      WriteU32(Entry(i) + 44, e.get);
      WriteU32(Entry(i) + 48, e.set);
      ++i;
    }
  }
  // Menu buttons of a port: newly pressed (+4) and pressed or repeated (+8).
  static void Buttons(std::uint32_t port, std::uint32_t pressed, std::uint32_t repeat) {
    WriteU32(kContext + 688 + 16 * port + 4, pressed);
    WriteU32(kContext + 688 + 16 * port + 8, repeat);
  }
  static std::uint8_t Mode() { return ReadU8(kPauseState + 4); }
  static std::uint8_t Cursor() { return ReadU8(kPauseState + 5); }
  static std::uint8_t SubCursor() { return ReadU8(kPauseState + 6); }

  PlayedEffects effects;
};

TEST_F(PauseMenuTest, MainListFollowsFlightModeAndReplayLength) {
  struct Case {
    std::uint8_t mode;
    std::int32_t frames;
    std::uint32_t list;
  } cases[] = {{0, 180, 0x2B8390}, {0, 181, 0x2B8370}, {1, -3, 0x2B83F0}, {1, 181, 0x2B83D0},
               {2, 0, 0x2B8410},   {2, 999, 0x2B8410}, {3, 10, 0x2B83B0}, {3, 999, 0x2B83B0},
               {4, 10, 0x2B8370},  {9, 999, 0x2B8370}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.frames);
    SetFlightMode(c.mode);
    WriteU32(kRing + 20, static_cast<std::uint32_t>(c.frames));
    EXPECT_EQ(SelectPauseList(), c.list);
  }
  EXPECT_EQ(GetPauseMenuState(), kPauseState);
}

// One walk through the menu by menu-button words: the cursor wraps at both
// ends, an entry with sub-options opens on the get callback's answer, a
// sub-option is chosen through the set callback, a plain action sets the
// pending action, input waits while the views fade, and the action runs
// when they are black.
TEST_F(PauseMenuTest, ScriptedButtonsNavigateChooseAndRunTheAction) {
  MakeList(kList, 0, {{0, 0, 0x0017DAF0}, {2, 0x0017DAD8, 0x0017DAA8}, {0, 0, 0x0017DA28}});
  WriteU8(0x2A15CC, 0x2);  // option bit 1 on: the get callback answers 1
  WriteU32(0x410E7C, 0xEEEE);
  struct Frame {
    const char* name;
    std::uint32_t pressed, repeat;
    float fade;
    std::uint8_t mode, cursor, sub;
    std::uint32_t moves, confirms;  // sounds 1 and 2 so far
  } frames[] = {
      {"back from the first wraps to the last", 0, 0x1, 0.0f, 0, 2, 0, 1, 0},
      {"forward from the last wraps to the first", 0, 0x2, 0.0f, 0, 0, 0, 2, 0},
      {"both: where it was, two sounds", 0, 0x3, 0.0f, 0, 0, 0, 4, 0},
      {"forward", 0, 0x2, 0.0f, 0, 1, 0, 5, 0},
      {"confirm opens the sub-options on the get answer", 0x40, 0, 0.0f, 1, 1, 1, 5, 1},
      {"sub-cursor wraps forward", 0, 0x2, 0.0f, 1, 1, 0, 6, 1},
      {"confirm chooses sub-option 0", 0x10, 0, 0.0f, 0, 1, 0, 6, 2},
      {"move and confirm the leave entry", 0x10, 0x2, 0.0f, 0, 2, 0, 7, 3},
      {"input waits while the view fades", 0x40, 0x1, 0.5f, 0, 2, 0, 7, 3},
      {"the action runs when black", 0x40, 0x1, 1.0f, 0, 2, 0, 7, 3},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    Buttons(0, f.pressed, f.repeat);
    WriteF32(kWorkArea + 5744, f.fade);
    PauseMenuInput(kList);
    EXPECT_EQ(Mode(), f.mode);
    EXPECT_EQ(Cursor(), f.cursor);
    EXPECT_EQ(SubCursor(), f.sub);
    EXPECT_EQ(effects.Count(1), f.moves);
    EXPECT_EQ(effects.Count(2), f.confirms);
    if (f.mode == 1) {
      // The open entry's sub-options are laid out with the sub-cursor's bright.
      EXPECT_EQ(ReadU32(Option(1, 1) + 24), 0u);
      EXPECT_EQ(ReadU32(Option(1, 0) + 24), 8u);
    }
  }
  EXPECT_EQ(ReadU8(0x2A15CC), 0u) << "sub-option 0 cleared the option bit";
  EXPECT_EQ(ReadU16(0x410E7C), 24u) << "leaving in play mode 2 goes to page 24";
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(effects.Count(3), 0u);
}

TEST_F(PauseMenuTest, CancelClosesTheSubOptionsWithoutChoosing) {
  MakeList(kList, 0, {{3, 0, 0x0017DAA8}});
  WriteU8(0x2A15CC, 0x2);
  WriteU8(kPauseState + 6, 3);
  Buttons(0, 0x40, 0);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 1);
  EXPECT_EQ(SubCursor(), 0) << "no get callback: the sub-cursor starts at 0";
  EXPECT_EQ(CountLogLinesEver("indirect call to 0x00000000"), 0) << "a null get callback is not called";
  Buttons(0, 0x60, 0x2);  // cancel wins over confirm
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 0);
  EXPECT_EQ(SubCursor(), 1);
  EXPECT_EQ(ReadU8(0x2A15CC), 0x2u);
  EXPECT_EQ(effects.Count(3), 1u);
  EXPECT_EQ(effects.Count(2), 1u);
  // A plain action is called with 0.
  MakeList(kList, 0, {{0, 0, 0x0017DAF0}});
  WriteU32(kContext, 0x20100);
  Buttons(0, 0x10, 0);
  PauseMenuInput(kList);
  EXPECT_EQ(ReadU32(kContext), 0x100u);
}

// The set callback gets the sub-option under the sub-cursor.
TEST_F(PauseMenuTest, ChosenSubOptionIsPassedToTheSetCallback) {
  MakeList(kList, 0, {{2, 0x0017DAD8, 0x0017DAA8}});
  WriteU8(0x2A15CC, 0x0);  // the get callback answers 0
  Buttons(0, 0x40, 0);
  PauseMenuInput(kList);
  ASSERT_EQ(Mode(), 1);
  ASSERT_EQ(SubCursor(), 0);
  Buttons(0, 0x10, 0x2);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 0);
  EXPECT_EQ(ReadU8(0x2A15CC), 0x2u) << "sub-option 1 sets the option bit";
}

// With two players the pausing player's port drives the menu, or the other
// one when that port has no pad: its cursor moves and its confirm opens
// the entry.
TEST_F(PauseMenuTest, TwoPlayersTakeThePausingPortOrTheOtherWithAPad) {
  struct Case {
    const char* name;
    std::uint8_t players;
    bool player1_paused;
    std::uint32_t pad0, pad1;
    std::uint8_t cursor;  // port 0 moves forward (1), port 1 back (2) and confirms
  } cases[] = {
      {"one player: port 0", 1, true, 4, 4, 1},
      {"player 0 paused", 2, false, 4, 4, 1},
      {"player 1 paused", 2, true, 4, 4, 2},
      {"player 1 paused, no pad there", 2, true, 4, 0x80, 1},
      {"player 0 paused, no pad there", 2, false, 0x80, 4, 2},
      {"both without pads", 2, true, 0x80, 0x80, 1},
  };
  MakeList(kList, 0, {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlayers(c.players);
    WriteU32(kContext, c.player1_paused ? 0x2100 : 0x100);
    WriteU32(kContext + 528, c.pad0);
    WriteU32(kContext + 608, c.pad1);
    Buttons(0, 0, 0x2);
    Buttons(1, 0x40, 0x1);
    WriteU8(kPauseState + 4, 0);
    WriteU8(kPauseState + 5, 0);
    PauseMenuInput(kList);
    EXPECT_EQ(Cursor(), c.cursor);
    EXPECT_EQ(Mode(), c.cursor == 2 ? 1 : 0);
  }
}

// Lists, entries and counts are game data: counts past the record's words
// are bounded, a cursor past the entries chooses nothing, an address that is
// no registered function is refused by the registry.
TEST_F(PauseMenuTest, GuestListFaultsAreSkipped) {
  MakeList(kList, 0, {{0, 0, 0}});
  WriteU32(kList + 4, 40);
  WriteU8(kPauseState + 5, 5);
  Buttons(0, 0, 0x2);
  PauseMenuInput(kList);
  EXPECT_EQ(Cursor(), 0) << "six entry words: 5 + 1 wraps";
  EXPECT_EQ(CountLogLinesEver("counts 40 entries; only its 6 entry words are used"), 1);

  WriteU32(kList + 4, 0);
  Buttons(0, 0x40, 0);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 0);
  EXPECT_EQ(CountLogLinesEver("has no entry 0 under the cursor"), 1);
  EXPECT_EQ(CountLogLinesEver("indirect call to 0x00000000"), 0) << "no entry: no callback is called";
  // A null entry word under the cursor is no entry either, in both modes.
  MakeList(kList, 0, {{0, 0, 0}});
  WriteU32(kList + 8, 0);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 0);
  WriteU8(kPauseState + 4, 1);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 1);
  EXPECT_EQ(CountLogLinesEver("indirect call to 0x00000000"), 0);
  WriteU8(kPauseState + 4, 0);

  MakeList(kList, 0, {{9, 0, 0x00001234}});
  Buttons(0, 0x40, 0);
  PauseMenuInput(kList);
  ASSERT_EQ(Mode(), 1);
  WriteU8(kPauseState + 6, 3);
  Buttons(0, 0, 0x2);
  PauseMenuInput(kList);
  EXPECT_EQ(SubCursor(), 0) << "four item words: 3 + 1 wraps";
  EXPECT_EQ(CountLogLinesEver("counts 9 sub-options; only its 4 item words are used"), 1);
  Buttons(0, 0x40, 0);
  PauseMenuInput(kList);
  EXPECT_EQ(Mode(), 0);
  EXPECT_EQ(CountLogLinesEver("indirect call to 0x00001234"), 1);
}

// The pending actions once the views are black: a menu page by flight and
// play mode, the replay, a restart or the page 0; then the sounds are
// stopped, the players' flight sounds switched off and the action cleared.
TEST_F(PauseMenuTest, PendingActionsByFlightAndPlayMode) {
  struct Case {
    const char* name;
    std::int32_t action;
    std::uint8_t flight_mode, play_mode;
    std::int32_t page;   // -1: none
    std::int32_t step;   // -1: none
    bool replay_flag;
  } cases[] = {
      {"leave, mode 0, play 1", 1, 0, 1, 5, -1, false},   {"leave, mode 0, play 2", 1, 0, 2, 24, -1, false},
      {"leave, mode 0, play 3", 1, 0, 3, 28, -1, false},  {"leave, mode 0, play 0", 1, 0, 0, -1, -1, false},
      {"leave, mode 1", 1, 1, 1, 25, -1, false},          {"leave, mode 2", 1, 2, 1, 27, -1, false},
      {"leave, mode 3", 1, 3, 1, 26, -1, false},          {"leave, mode 4", 1, 4, 1, -1, -1, false},
      {"replay", 2, 0, 1, -1, 16, true},                  {"restart", 3, 0, 1, -1, 8, false},
      {"page 0", 4, 1, 2, 0, -1, false},                  {"unknown", 7, 0, 1, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFlightMode(c.flight_mode);
    SetPlayMode(c.play_mode);
    SetPlayers(1);
    ClearRequests();
    WriteU32(kWorkArea + 5736, 0x1);
    WriteU16(0x410E7C, 0xEEEE);
    WriteU32(0x351E50, 3);
    WriteU32(0x351F60, 4);
    WriteU32(0x410658, 1);
    WriteU32(0x41065C, 1);
    WriteU32(kPauseState + 12, static_cast<std::uint32_t>(c.action));
    RunPauseAction();
    EXPECT_EQ(ReadU16(0x410E7C), c.page < 0 ? 0xEEEEu : static_cast<std::uint32_t>(c.page));
    if (c.page >= 0) { EXPECT_EQ(ReadU16(kContext + 12), 4u) << "the menu scene is requested"; }
    EXPECT_EQ(StepRequested(), c.step >= 0);
    if (c.step >= 0) { EXPECT_EQ(RequestedStep(), c.step); }
    EXPECT_EQ(ReadU32(kWorkArea + 5736), c.replay_flag ? 0x10001u : 0x1u);
    EXPECT_EQ(ReadU32(0x351E50), 0u);
    EXPECT_EQ(ReadU32(0x351F60), 0u);
    EXPECT_EQ(ReadU32(0x410658), 0u);
    EXPECT_EQ(ReadU32(0x41065C), 1u) << "only the mission's players";
    EXPECT_EQ(Pending(), 0u);
  }
}

// Every player of the mission has its flight sound switched off; a player
// count past the two flag words stops at them.
TEST_F(PauseMenuTest, PendingActionSwitchesOffEachPlayersFlightSound) {
  struct Case {
    std::uint8_t players;
    std::uint32_t words_after[3];
  } cases[] = {{1, {0, 1, 1}}, {2, {0, 0, 1}}, {3, {0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.players});
    SetPlayers(c.players);
    WriteWords(0x410658, {1, 1, 1});
    WriteU32(kPauseState + 12, 7);
    RunPauseAction();
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadU32(0x410658 + 4 * i), c.words_after[i]) << i;
  }
}

TEST_F(PauseMenuTest, PendingActionWaitsForAFullyBlackView) {
  MakeList(kList, 0, {{0, 0, 0}});
  for (const float fade : {0.0f, 0.5f, 0.99999994f}) {
    WriteU32(kPauseState + 12, 3);
    WriteF32(kWorkArea + 5744, fade);
    ClearRequests();
    PauseMenuInput(kList);
    EXPECT_EQ(Pending(), 3u) << fade;
    EXPECT_FALSE(StepRequested());
  }
  WriteF32(kWorkArea + 5744, 1.0f);
  PauseMenuInput(kList);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(RequestedStep(), 8);
}

// The pause frame sets the control bit 0x100 of the pausing port when all of
// the held bits 0xFA are down and 0x20 is newly pressed, then runs the menu
// on the current main list.
TEST_F(PauseMenuTest, PauseFrameMarksTheControlBitAndRunsTheMainList) {
  struct Case {
    const char* name;
    bool player1;
    std::uint32_t held, pressed;
    bool bit;
  } cases[] = {
      {"all held, 0x20 pressed", false, 0xFA, 0x20, true},
      {"port 1", true, 0x1FF, 0x24, true},
      {"one held bit missing", false, 0xF8, 0x20, false},
      {"0x20 not pressed", false, 0xFA, 0x10, false},
      {"only 0x01 pressed", false, 0xFA, 0x01, false},
  };
  MakeList(0x2B8390, 0, {{0, 0, 0}, {0, 0, 0}});  // the short replay's list
  WriteU32(kRing + 20, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t port = c.player1 ? 1 : 0;
    WriteU32(kContext, c.player1 ? 0x2100 : 0x100);
    WriteU32(kContext + 528 + 80 * port + 4, c.held);
    WriteU32(kContext + 528 + 80 * port + 8, c.pressed);
    WriteU16(kContext + 734 + 32 * port, 0x8002);
    WriteU16(kContext + 734 + 32 * (1 - port), 0x8002);
    WriteU8(kPauseState + 5, 0);
    Buttons(0, 0, 0x1);
    PauseMenuFrame();
    EXPECT_EQ(ReadU16(kContext + 734 + 32 * port), c.bit ? 0x8102u : 0x8002u);
    EXPECT_EQ(ReadU16(kContext + 734 + 32 * (1 - port)), 0x8002u);
    EXPECT_EQ(Cursor(), 1) << "the two-entry list's cursor wrapped back";
  }
}

// --- Drawing --------------------------------------------------------------------------------------

class PauseDrawTest : public PauseMenuTest {
 protected:
  static constexpr std::uint32_t kTable = 0x700000;
  void SetUp() override {
    PauseMenuTest::SetUp();
    WriteU32(0x410B88, 0x5151);
  }
  static void Item(std::uint32_t item, std::uint32_t text, std::int32_t x, std::int32_t y, std::int32_t dim,
                   std::int32_t y_to, std::int32_t dim_to, std::int32_t speed) {
    WriteWords(item, {text, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                      static_cast<std::uint32_t>(dim), 0, static_cast<std::uint32_t>(y_to),
                      static_cast<std::uint32_t>(dim_to), 100, 200, static_cast<std::uint32_t>(speed)});
  }
  // The HUD text windows drawn: x0, y0, x1, y1, dimming, text.
  Args Window(std::size_t i) const {
    const auto windows = calls.CallsOf("DrawHudTextWindow");
    if (i >= windows.size()) return {};
    const Args& a = windows[i].args;
    EXPECT_EQ(a.at(0), kTable);
    return Args(a.begin() + 1, a.end());
  }
};

// The list's window and frame, each entry's label with the cursor's
// highlight, and the open entry's sub-options; every item steps its dimming
// one toward its target and slides down at its speed, stopping at its
// target y.
TEST_F(PauseDrawTest, ListDrawsWindowFrameLabelsAndOpenSubOptions) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    calls.Clear();
    MakeList(kList, 1, {{0, 0, 0}, {2, 0, 0}});
    WriteU32(kContext, wide ? 0x10100 : 0x100);
    WriteU32(kPauseState + 8, 3);
    WriteU8(kPauseState + 4, 1);
    WriteU8(kPauseState + 5, 1);
    WriteU8(kPauseState + 6, 0);
    Item(Label(0), 0xA0, 10, 100, 4, 300, 0, 150);   // slides to 250
    Item(Label(1), 0xA1, 20, 250, 4, 300, 8, 150);   // passes 300: stops there
    Item(Option(1, 0), 0xB0, 30, 500, 8, 300, 8, 0);  // above its target: put on it
    Item(Option(1, 1), 0xB1, 40, 300, 8, 300, 0, 9);  // at its target dimming: stays
    Item(Option(1, 2), 0xB2, 50, 0, 0, 0, 0, 0);      // past the count: not drawn
    DrawPauseMenu(kTable);
    const std::int32_t x = wide ? 31392 : 30944, width = wide ? 200 : 100;
    EXPECT_EQ(ReadU32(kPauseState), kTable);
    EXPECT_EQ(ReadU32(kPauseState + 8), 4u);
    const auto window = calls.CallsOf("DrawHudSpriteWindow");
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].args, (Args{kTable, static_cast<std::uint32_t>(x), 0x7E00, static_cast<std::uint32_t>(x + 864),
                                    0x7E00 + 256, 3, 0}));
    const auto w = [](std::int32_t x0, std::int32_t y0, std::int32_t width, std::int32_t dim, std::uint32_t text) {
      return Args{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x0 + width),
                  static_cast<std::uint32_t>(y0 + 384), static_cast<std::uint32_t>(dim), text};
    };
    EXPECT_EQ(Window(0), w(x, 32576, 1568, 5, 0x5151)) << "the list frame";
    EXPECT_EQ(Window(1), w(10 + 0x7000, 250 + 0x7200, width, 5, 0xA0)) << "label 0: dimmed toward 8";
    EXPECT_EQ(Window(2), w(20 + 0x7000, 300 + 0x7200, width, 3, 0xA1)) << "label 1 under the cursor";
    EXPECT_EQ(Window(3), w(30 + 0x7000, 300 + 0x7200, width, 7, 0xB0)) << "sub-option 0 at the sub-cursor";
    EXPECT_EQ(Window(4), w(40 + 0x7000, 300 + 0x7200, width, 8, 0xB1)) << "sub-option 1";
    EXPECT_EQ(calls.Count("DrawHudTextWindow"), 5u);
    EXPECT_EQ(ReadU32(Entry(0) + 24), 0u);
    EXPECT_EQ(ReadU32(Entry(1) + 24), 2u);
    EXPECT_EQ(ReadU32(Label(0) + 24), 8u);
    EXPECT_EQ(ReadU32(Label(1) + 24), 0u);
    EXPECT_EQ(ReadU32(Option(1, 0) + 24), 0u);
    EXPECT_EQ(ReadU32(Option(1, 1) + 24), 8u);
    EXPECT_EQ(ReadU32(Label(0) + 8), 250u);
    EXPECT_EQ(ReadU32(Label(0) + 12), 5u) << "the stepped dimming is kept";
    EXPECT_EQ(ReadU32(Option(1, 0) + 12), 7u);
    // The sub-cursor moved to option 1: it turns bright, option 0 dims.
    WriteU8(kPauseState + 6, 1);
    DrawPauseMenu(kTable);
    EXPECT_EQ(ReadU32(Option(1, 0) + 24), 8u);
    EXPECT_EQ(ReadU32(Option(1, 1) + 24), 0u);
  }
}

// Entry and sub-option counts inside their words are used as they stand,
// without a warning; negative ones hold nothing, and an open entry without
// sub-options (or with a negative count) draws only its label.
TEST_F(PauseDrawTest, ListAndOptionCountsAtTheirBoundsAndBelowZero) {
  struct Case {
    const char* name;
    std::int32_t entries, options;
    std::uint8_t cursor;
    std::uint32_t drawn;  // text windows: labels and open sub-options
  } cases[] = {
      {"six entries, four sub-options open", 6, 4, 5, 10},
      {"no sub-options under an open cursor", 2, 0, 1, 2},
      {"negative sub-option count", 2, -2, 1, 2},
      {"negative entry count", -1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.Clear();
    MakeList(kList, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    WriteU32(kList + 4, static_cast<std::uint32_t>(c.entries));
    WriteU32(Entry(c.cursor) + 20, static_cast<std::uint32_t>(c.options));
    WriteU8(kPauseState + 4, 1);
    WriteU8(kPauseState + 5, c.cursor);
    DrawPauseList(kList);
    EXPECT_EQ(calls.Count("DrawHudTextWindow"), c.drawn);
  }
  EXPECT_EQ(CountLogLinesEver("counts 6 entries"), 0);
  EXPECT_EQ(CountLogLinesEver("counts 4 sub-options"), 0);
  EXPECT_EQ(CountLogLinesEver("counts 0 sub-options"), 0);
  EXPECT_EQ(CountLogLinesEver("counts -2 sub-options"), 1);
  EXPECT_EQ(CountLogLinesEver("counts -1 entries"), 1);
}

// The opening counter stops at 8; without the list flag there is no frame,
// and with the menu closed the cursor's entry is highlight 1.
TEST_F(PauseDrawTest, OpeningCounterStopsAtEightAndPlainListsHaveNoFrame) {
  MakeList(0x2B8430, 0, {{2, 0, 0}});
  Item(Label(0), 0xA0, 0, 0, 0, 0, 0, 0);
  for (const std::int32_t counter : {7, 8, 9, -2}) {
    SCOPED_TRACE(counter);
    calls.Clear();
    WriteU32(kPauseState + 8, static_cast<std::uint32_t>(counter));
    DrawPauseSubMenu(kTable);
    EXPECT_EQ(ReadU32(kPauseState + 8), static_cast<std::uint32_t>(counter < 8 ? counter + 1 : counter));
    const auto window = calls.CallsOf("DrawHudSpriteWindow");
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].args.at(5), static_cast<std::uint32_t>(counter > 8 ? 8 : counter));
    EXPECT_EQ(calls.Count("DrawHudTextWindow"), 1u) << "the label only";
    EXPECT_EQ(ReadU32(Entry(0) + 24), 1u);
  }
}

// Words near the ends of the signed range (item positions from the game's
// data, an opening counter at its lowest): the slide, the screen offsets and
// the frame's dimming wrap as the console's word arithmetic does, and a
// wrapped y, now below its target, stays where it wrapped to.
TEST_F(PauseDrawTest, ItemPositionsAndTheOpeningCounterWrapLikeTheConsolesWords) {
  MakeList(0x2B8430, 1, {{0, 0, 0}});
  Item(Label(0), 0xA0, 0x7FFFF000, 0x7FFFFF00, 0, 0x7FFFFFFF, 0, 0x1000);
  WriteU32(kPauseState + 8, 0x80000000u);
  DrawPauseSubMenu(kTable);
  EXPECT_EQ(ReadU32(kPauseState + 8), 0x80000001u);
  const Args frame = Window(0);
  ASSERT_EQ(frame.size(), 6u);
  EXPECT_EQ(frame[4], 0x80000008u);  // 8 - the counter
  EXPECT_EQ(ReadU32(Label(0) + 8), 0x80000F00u);
  const Args label = Window(1);
  ASSERT_EQ(label.size(), 6u);
  EXPECT_EQ(label[0], 0x80006000u);  // 0x7FFFF000 + 0x7000
  EXPECT_EQ(label[1], 0x80008100u);  // 0x80000F00 + 0x7200
  EXPECT_EQ(label[5], 0xA0u);
  // An item just below the top of the range: its window's far corners wrap.
  MakeList(0x2B8430, 0, {{0, 0, 0}});
  Item(Label(0), 0xA1, 0x7FFF8F00, 0x7FFF8D00, 0, 0x7FFF8D00, 0, 0);
  WriteU32(Label(0) + 28, 0x200);  // the 4:3 width
  calls.Clear();
  DrawPauseSubMenu(kTable);
  EXPECT_EQ(Window(0), (Args{0x7FFFFF00, 0x7FFFFF00, 0x80000100, 0x80000080, 0, 0xA1}));
  // An item on its target y does not move, whatever its speed.
  Item(Label(0), 0xA2, 0, 600, 0, 600, 0, -50);
  DrawPauseSubMenu(kTable);
  EXPECT_EQ(ReadU32(Label(0) + 8), 600u);
}

// The status panel: the weapon list, then the icon panel of the player's
// aircraft type with the weapon row of the selected entry: the sub-cursor
// while the weapon entry (1) is open, else the aircraft's current slot's
// entry.
TEST_F(PauseDrawTest, StatusPanelDrawsTheWeaponRowOfTheSelectedEntry) {
  struct Case {
    const char* name;
    std::uint8_t mode, cursor, sub, slot;
    std::uint32_t selected, row;
  } cases[] = {
      {"weapon entry open: the sub-cursor", 1, 1, 2, 0, 2, 1},
      {"other entry open: the current slot", 1, 0, 2, 0, 1, 0},
      {"closed: the current slot", 0, 1, 0, 2, 0, 2},
      {"no entry has the slot", 0, 1, 2, 3, 0, 2},
  };
  WriteWords(0x2B84E0, {2, 0, 1});
  WriteU8(kUnit0 + 105, 3);
  // Type 3's weapon rows light icon 0; any other type's rows light none.
  for (std::uint32_t r = 0; r < 3; ++r) WriteU8(0x2A1CD8 + 16 * 3 + 4 + 4 * r, 5);
  WriteU8(0x2A1F00 + 5, 0x01);
  WriteWords(0x2B8470, {100 | 200u << 16, 0});  // icon 0 lit
  WriteWords(0x2B84A8, {300 | 400u << 16, 0});  // a near icon off
  WriteU32(kWorkArea + 5992, 0x4E8000);
  WriteU64(0x4E8000, 0x60000000ull);  // the work area's chain: a lone return tag
  MakeList(0x2B8450, 0, {{0, 0, 0}, {3, 0, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OtCreate(kTable, 8);
    WriteU8(kPauseState + 4, c.mode);
    WriteU8(kPauseState + 5, c.cursor);
    WriteU8(kPauseState + 6, c.sub);
    WriteU8(kAircraft0 + 370, c.slot);
    DrawPauseStatusPanel(kTable);
    EXPECT_EQ(ReadU32(0x410B90), c.selected);
    const DmaWalk walk = WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<GifVertex> vertices = GifVertices(walk.GifRecords());
    ASSERT_GE(vertices.size(), 4u);
    EXPECT_EQ(vertices[2].uv, 100u | 200u << 16) << "icon 0 lit for the player's aircraft type";
    // The weapon strip, the last sprite: V from 54 texels per row.
    const std::uint64_t v = 54 * c.row;
    EXPECT_EQ(vertices[vertices.size() - 2].uv, 8u | (v * 16 + 8) << 16);
    EXPECT_EQ(vertices.back().uv, 760u | (v * 16 + 856) << 16);
    EXPECT_EQ(calls.Count("DrawHudSpriteWindow"), 1u);
    calls.Clear();
  }
  // A sub-cursor past the slot table draws no icons.
  OtCreate(kTable, 8);
  WriteU8(kPauseState + 4, 1);
  WriteU8(kPauseState + 5, 1);
  WriteU8(kPauseState + 6, 3);
  DrawPauseStatusPanel(kTable);
  EXPECT_TRUE(GifVertices(WalkOrderingTable(kTable).GifRecords()).empty());
  EXPECT_EQ(CountLogLinesEver("status icons are not drawn"), 1);
}

// --- Special-weapon list --------------------------------------------------------------------------

// A slot is offered when both unlock bits of the aircraft type are set in
// its mask; each offered sub-option's text is the weapon's name (4
// characters, NUL as a tab) and its count in two digits.
TEST_F(PauseMenuTest, SpecialWeaponListOffersTheUnlockedSlots) {
  MakeList(0x2B8450, 0, {{0, 0, 0}, {0, 0, 0}});
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(0x2B8090 + 40 * i, 0x4E9000 + 0x20 * i);
  // Type 3: bits 4 and 5. Slot 0 both, slot 1 only bit 4, slot 2 both and more.
  WriteU8(kUnit0 + 105, 3);
  WriteU64(0x2A0338, 0x30);
  WriteU64(0x2A0340, 0x10);
  WriteU64(0x2A0348, 0xFFFFFFFFFFFFFFFFull);
  WriteU64(0x2A0350, 0xFFFFFFFFFFFFFFFFull);  // past the three slots' masks
  Memory().Fill(0x4E9000, 0xEE, 0x60);        // the texts' old contents
  const std::uint32_t record = 0x2A1CD8 + 16 * 3;
  WriteU8(record + 4, 5);
  WriteU16(record + 6, 7);
  WriteU8(record + 12, 6);
  WriteU16(record + 14, 12);
  WriteU32(0x4EA000, 0x004E5553);  // "SUN\0"
  WriteU32(0x4EA010, 0x4D454B52);  // "RKEM"
  WriteU32(0x2A1BF0 + 4 * 5, 0x4EA000);  // the weapon kind names of kinds 5 and 6
  WriteU32(0x2A1BF0 + 4 * 6, 0x4EA010);
  WriteWords(0x2B84E0, {9, 9, 9});
  WriteU8(kPauseState + 5, 1);
  WriteU32(kPauseState + 12, 2);
  BuildSpecialWeaponList();
  const auto text = [](std::uint32_t at) {
    std::string s;
    for (std::uint32_t k = 0; k < 10; ++k) s.push_back(static_cast<char>(ReadU8(at + k)));
    return s;
  };
  EXPECT_EQ(text(0x4E9000), std::string("SUN\t / 07\0", 10));
  EXPECT_EQ(text(0x4E9020), std::string("RKEM / 12\0", 10));
  EXPECT_EQ(ReadU8(0x4E9000 + 10), 0xEE) << "the text ends with its tenth byte";
  EXPECT_EQ(ReadU8(0x4E9020 + 10), 0xEE);
  EXPECT_EQ(ReadU8(0x4E9040), 0xEE) << "no third sub-option";
  EXPECT_EQ(ReadU32(0x2B84E0), 0u);
  EXPECT_EQ(ReadU32(0x2B84E4), 2u);
  EXPECT_EQ(ReadU32(0x2B84E8), 9u);
  EXPECT_EQ(ReadU32(0x2B834C), 2u);
  EXPECT_EQ(ReadU32(0x2B8454), 2u);
  EXPECT_EQ(ReadU32(Label(0) + 28), 2832u);
  EXPECT_EQ(ReadU32(Label(0) + 32), 2176u);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(ReadU32(Entry(1) + 40), 3392u + 384) << "the list is laid out";
}

// The count's two digits are its tens and its units.
TEST_F(PauseMenuTest, SpecialWeaponCountsAsTensAndUnits) {
  MakeList(0x2B8450, 0, {{0, 0, 0}, {0, 0, 0}});
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(0x2B8090 + 40 * i, 0x4E9000 + 0x20 * i);
  WriteU8(kUnit0 + 105, 1);
  for (std::uint32_t j = 0; j < 3; ++j) WriteU64(0x2A0338 + 8 * j, 0x3);
  const std::uint32_t record = 0x2A1CD8 + 16 * 1;
  const std::uint16_t counts[] = {90, 20, 7};
  for (std::uint32_t j = 0; j < 3; ++j) WriteU16(record + 6 + 4 * j, counts[j]);
  WriteU32(0x4EA000, 0x41414141);  // "AAAA"
  WriteU32(0x2A1BF0, 0x4EA000);  // weapon kind 0's name
  BuildSpecialWeaponList();
  const char* digits[] = {"90", "20", "07"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t text = 0x4E9000 + 0x20 * i;
    EXPECT_EQ(ReadU8(text + 7), digits[i][0]) << i;
    EXPECT_EQ(ReadU8(text + 8), digits[i][1]) << i;
  }
}

TEST_F(PauseMenuTest, SpecialWeaponListWithNothingUnlockedHasOneEntry) {
  MakeList(0x2B8450, 0, {{0, 0, 0}, {0, 0, 0}});
  WriteU8(kUnit0 + 105, 3);
  WriteU64(0x2A0338, 0x10);
  WriteU64(0x2A0340, 0x20);
  WriteU64(0x2A0348, 0xFFFFFFFFFFFFFFCFull);
  WriteU32(0x2B834C, 7);
  BuildSpecialWeaponList();
  EXPECT_EQ(ReadU32(0x2B834C), 0u);
  EXPECT_EQ(ReadU32(0x2B8454), 1u);
  EXPECT_EQ(ReadU32(Label(0) + 28), 1888u);
  EXPECT_EQ(ReadU32(Label(0) + 32), 1424u);
}

// Type 0's bits are 62 and 63: the console's shifts take the amount modulo 64.
TEST_F(PauseMenuTest, SpecialWeaponBitsOfTypeZeroWrapToTheTop) {
  MakeList(0x2B8450, 0, {{0, 0, 0}, {0, 0, 0}});
  WriteU8(kUnit0 + 105, 0);
  WriteU64(0x2A0338, 0xC000000000000000ull);
  WriteU64(0x2A0340, 0x4000000000000000ull);
  WriteU32(0x2B8090, 0x4E9000);
  BuildSpecialWeaponList();
  EXPECT_EQ(ReadU32(0x2B834C), 1u);
  EXPECT_EQ(ReadU32(0x2B84E0), 0u);
}

// The current special weapon's entry is the first of the three slot-table
// words naming the aircraft's slot; with none, entry 0. Either way the entry
// is stored as the selected one.
TEST_F(PauseMenuTest, CurrentSpecialWeaponEntryIsTheFirstWithTheAircraftsSlot) {
  WriteWords(0x2B84E0, {1, 1, 2, 5});  // the fourth word is past the table
  const struct {
    std::uint8_t slot;
    std::uint32_t entry;
  } cases[] = {{1, 0}, {2, 2}, {5, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.slot));
    WriteU8(kAircraft0 + 370, c.slot);
    WriteU32(0x410B90, 7);
    EXPECT_EQ(FindCurrentSpecialWeaponEntry(), c.entry);
    EXPECT_EQ(ReadU32(0x410B90), c.entry);
  }
}

TEST_F(PauseMenuTest, StepTwentyEightMenuResetsTheStateAndLaysOutItsList) {
  MakeList(0x2B8430, 1, {{0, 0, 0}, {0, 0, 0}});
  WriteWords(kPauseState + 4, {0x00020101, 5, 3});
  ResetPauseSubMenu();
  EXPECT_EQ(Mode(), 0);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(SubCursor(), 0);
  EXPECT_EQ(ReadU32(kPauseState + 8), 0u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(ReadU32(Entry(1) + 40), 3840u + 384);
  EXPECT_EQ(ReadU32(Entry(0) + 24), 1u);
}

}  // namespace
}  // namespace pause_menu_test
}  // namespace tavo::test
