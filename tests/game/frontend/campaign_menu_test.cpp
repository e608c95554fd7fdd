// The campaign menu: entering (the mission reached clamped, the lists built
// with and without the QUIT GAME item, entry step 24 opening list 3 and
// fading in), loading, the opening state, every item's action and its exit,
// back on a sub-list and on the main list, the exits waiting for their
// fades, quitting, the help texts by state and item, and the frame's drawing.
#include "frontend/campaign_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/host_menu_items.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "played_effects.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace campaign_menu_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kItemTexts = 0x523000;
constexpr std::uint32_t kNoHelp = 99;  // no help message asked for

class CampaignMenu : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    guest::GetGameAdaptationFlags()->flags[1] = 1;  // the QUIT GAME item
    guest::GetHostSettingsBlock()->quit_request = 0;
    test::WriteMenuPageGuest(
        {.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 0.25f);
    WriteU64(0x384890, 0x60000000);  // the background's set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteF32(0x4101D4, 3.0f);   // help counter start
    WriteF32(0x4101D8, 0.5f);   // typewriter step
    WriteF32(0x4101DC, 0.75f);  // fade-in from step 24
    WriteF32(0x4101E0, 0.9f);   // opening level
    WriteF32(kBackground + 12, 1.0f);
    // Six lists: list 0 with ids 0-6, list 1 with 7-10, list 2 with
    // 11-13, list 3 with 14-16, list 4 with 17-18, list 5 with 19.
    const std::uint16_t counts[] = {7, 4, 3, 3, 2, 1};
    for (std::uint32_t j = 0; j < 6; ++j) {
      const std::uint32_t d = 0x39D920 + 24 * j;
      WriteU16(d + 0, static_cast<std::uint16_t>(100 + 40 * j));
      WriteU16(d + 2, 120);
      WriteU16(d + 4, counts[j]);
      WriteU32(d + 20, kItemTexts);
    }
    for (std::uint32_t i = 0; i < 8; ++i) WriteU32(kItemTexts + 4 * i, kItemTexts + 0x80);
    WriteString(kItemTexts + 0x80, "AB");
    for (std::uint32_t i = 0; i < 19; ++i) WriteU16(0x39DA28 + 2 * i, static_cast<std::uint16_t>(30 + i));
    // Campaign list 0: ids 100 + index from index 2 on.
    WriteU16(0x406E08, 18);
    WriteU16(0x406E0A, 2);
    for (std::uint32_t i = 0; i < 24; ++i) WriteU16(0x384800 + 2 * i, static_cast<std::uint16_t>(100 + i));
    // Messages 0-59 of one glyph, 60 of ten.
    std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
    messages.push_back(std::vector<std::uint16_t>(10, 0x22));
    messages.back().push_back(0xFFFE);
    test::WriteMessageFile(kMessages, "msg1", messages);
    WriteU16(0x2A15B8, 4);
  }
  void TearDown() override {
    guest::GetGameAdaptationFlags()->flags[1] = 0;
    guest::GetHostSettingsBlock()->quit_request = 0;
    GuestMemoryFixture::TearDown();
  }

  static std::uint32_t Enter(std::uint16_t step = 23) {
    WriteU32(0x41178C, 0);
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterCampaignMenu);
    return ReadU32(0x411818);
  }
  static void Load() {
    test::CallPageStep(LoadCampaignMenu);
  }
  // Entered, loaded (the message file served) and choosing.
  static std::uint32_t Choosing() {
    const std::uint32_t work = Enter();
    WriteU16(work + 16, 1);
    WriteU32(work + 544, kMessages);
    Load();
    Run();
    EXPECT_EQ(ReadU32(work + 1644), 1u);
    return work;
  }
  static void Run(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    test::RunPageFrame(CampaignMenuRun, kContext, kPackets, pressed, repeat);
  }
  static void Select(std::uint32_t work, std::uint32_t list, std::uint16_t cursor) {
    WriteU32(work + 576, list);
    WriteU16(work + 584 + 24 * list + 6, cursor);
  }
  static bool FadingOut(std::uint32_t fade) { return ReadU32(fade) == 2 && ReadF32(fade + 8) == 0.5f; }

  test::PlayedEffects effects_;
};

// Entering: the mission reached is clamped to 1..18 and picks the music;
// the page starts shown and opening on the background, its lists built
// with the QUIT GAME item in the first list and the descriptors left as
// loaded; the archive is queued and the Load step requested.
TEST_F(CampaignMenu, EnteringClampsTheMissionAndBuildsTheListsWithQuitGame) {
  const struct {
    std::uint16_t reached, stored, track;
  } cases[] = {{0, 1, 5}, {1, 1, 5}, {12, 12, 5}, {13, 13, 6}, {18, 18, 3}, {25, 18, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reached);
    Memory().Fill(kArena, 0xA5, 1664);
    WriteU16(0x2A15B8, c.reached);
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU32(0x42D1D8, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    const std::uint32_t work = Enter();
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU16(0x2A15B8), c.stored);
    EXPECT_TRUE(ReadU16(0x42D1D8) == c.track || ReadU16(0x42D1DA) == c.track);
    EXPECT_EQ(ReadU32(work + 1644), 0u);
    EXPECT_EQ(ReadU32(work + 560), 0u);
    EXPECT_EQ(ReadF32(work + 572), 1.0f);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU32(work + 576 + 4), 6u);       // six lists
    EXPECT_EQ(ReadU16(work + 584 + 4), 8u);       // the first with QUIT GAME
    EXPECT_EQ(ReadU32(work + 576), 0u);           // the main list current
    EXPECT_EQ(ReadU16(0x39D920 + 4), 7u);         // the descriptor as loaded
    EXPECT_EQ(ReadU32(0x39D920 + 20), kItemTexts);
    EXPECT_EQ(ReadU16(work + 16 + 16), 177);      // archive 177, one sub-file into +544
    EXPECT_EQ(ReadU16(work + 16 + 18), 1);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_EQ(ReadU32(work + 8), 1u);             // the background drawn into the page's table
    EXPECT_EQ(ReadU16(kContext + 16), 25);
  }
}

// The lists are joined by the connectors of the game's data, each at the
// row of its selection id in the list before.
TEST_F(CampaignMenu, TheConnectorsComeFromTheirTableAtTheSelectedRow) {
  for (std::uint32_t i = 0; i < 20; ++i) WriteU8(0x39D9B0 + i, static_cast<std::uint8_t>(0x21 + i));
  WriteU16(0x39DA18, 3);  // list 1 hangs from id 3
  const std::uint32_t work = Enter();
  const std::uint32_t connector = work + 576 + 200;
  EXPECT_EQ(ReadU16(connector + 0), 0x2221);  // x
  EXPECT_EQ(ReadU16(connector + 2), 111 + 24 * 3);
  EXPECT_EQ(ReadU16(connector + 4), 0x2625);  // spine x
  EXPECT_EQ(ReadU16(connector + 6), 0x2827);  // first y
  EXPECT_EQ(ReadU16(connector + 8), 0x2A29);  // end x
}

// Entry step 24 opens list 3 and fades the page in from black over its
// constant; other entry steps open nothing.
TEST_F(CampaignMenu, EnteredAtStep24ListThreeIsOpenAndThePageFadesIn) {
  for (const std::uint16_t step : {24, 23, 2}) {
    SCOPED_TRACE(step);
    const std::uint32_t work = Enter(step);
    const bool opens = step == 24;
    EXPECT_EQ(ReadU32(work + 576), opens ? 3u : 0u);
    EXPECT_EQ(ReadU16(work + 656 + 10), opens ? 1u : 0u);
    EXPECT_EQ(ReadU32(work + 560), opens ? 1u : 0u);
    EXPECT_EQ(ReadF32(work + 568), opens ? 0.75f : 0.0f);
    EXPECT_EQ(ReadF32(work + 572), opens ? 0.0f : 1.0f);
  }
}

// Without the shell's QUIT GAME flag the first list keeps its seven items
// and its eighth entry is the first of list 1: id 7 is a destination, and
// 64 never occurs.
TEST_F(CampaignMenu, WithoutTheQuitFlagTheListsAreAsLoaded) {
  guest::GetGameAdaptationFlags()->flags[1] = 0;
  const std::uint32_t work = Choosing();
  EXPECT_EQ(ReadU16(work + 584 + 4), 7u);
  Select(work, 1, 0);
  Run(0x10);
  EXPECT_EQ(ReadU32(work + 1644), 3u);
  EXPECT_EQ(ReadU32(work + 1652), 13u);
}

// Loading waits for the message file, then loads it, resets the help box
// and runs the page.
TEST_F(CampaignMenu, LoadingWaitsForTheMessagesThenRunsThePage) {
  const std::uint32_t work = Enter();
  WriteU16(work + 16 + 6, 1);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the read not done
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 25);
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  WriteU16(work + 1608 + 14, 5);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 26);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1608 + 14)), -1);  // the box reset
  EXPECT_EQ(GetMessageCount(), 61u);
}

// The opening state waits until the background has faded in past its
// constant; input does nothing meanwhile.
TEST_F(CampaignMenu, TheMenuOpensOnceTheBackgroundIsShown) {
  const std::uint32_t work = Enter();
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  Load();
  WriteF32(kBackground + 12, 0.9f);
  Run(0x10);
  EXPECT_EQ(ReadU32(work + 1644), 0u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(effects_.Count(2), 0u);
  WriteF32(kBackground + 12, 0.90000004f);
  Run(0x10);
  EXPECT_EQ(ReadU32(work + 1644), 1u);
  EXPECT_EQ(effects_.Count(2), 0u);
  Run();
  EXPECT_EQ(ReadU16(kBackground + 50), 0x13);  // choosing on the main list
}

// Every item's action under confirm: the exits with their kind, value and
// fades, the lists it opens, the sounds, the mission it writes and the
// remembered cursors it stores.
TEST_F(CampaignMenu, EachItemActsByItsId) {
  enum Exit { kNone, kSubPage, kDestination, kOpen, kQuit };
  const struct {
    const char* name;
    std::uint32_t list;
    std::uint16_t cursor;
    Exit exit;
    std::uint32_t value;  // jump value, or the list opened
    std::int32_t sound;
  } cases[] = {
      {"id 0", 0, 0, kDestination, 6, 2},   {"id 1", 0, 1, kDestination, 3, 2}, {"id 2", 0, 2, kOpen, 1, 2},
      {"id 3", 0, 3, kOpen, 2, 2},          {"id 4", 0, 4, kOpen, 3, 2},        {"id 5", 0, 5, kSubPage, 74, 2},
      {"id 6", 0, 6, kSubPage, 80, 2},      {"QUIT GAME", 0, 7, kQuit, 0, 2},   {"id 7", 1, 0, kDestination, 13, 2},
      {"id 8", 1, 1, kDestination, 14, 2},  {"id 9", 1, 2, kDestination, 15, 2}, {"id 10", 1, 3, kDestination, 16, 2},
      {"id 11", 2, 0, kSubPage, 46, 2},     {"id 12", 2, 1, kSubPage, 42, 2},   {"id 13", 2, 2, kSubPage, 59, 2},
      {"id 14", 3, 0, kDestination, 0, 2},  {"id 15", 3, 1, kSubPage, 81, 2},   {"id 16", 3, 2, kSubPage, 74, 2},
      {"id 17", 4, 0, kSubPage, 87, 2},     {"id 18", 4, 1, kSubPage, 80, 2},   {"id 19", 5, 0, kNone, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GetHostSettingsBlock()->quit_request = 0;
    WriteU16(0x2A15B8, 4);
    WriteU16(0x39D926, 9);  // the first list's remembered cursor
    const std::uint32_t work = Choosing();
    WriteU16(work + 584 + 6, 4);  // the main list's cursor on the item that opened list 3
    Select(work, c.list, c.cursor);
    WriteU32(kBackground, 0);
    WriteU32(work + 1648, 0xEE);
    WriteU32(work + 1652, 0xEE);
    WriteU8(kMission + 39, 0xEE);
    for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) WriteF32(ch + 104, 9.0f);
    std::uint32_t before[6];
    for (std::uint32_t s = 0; s < 6; ++s) before[s] = effects_.Count(s);
    Run(0x40);
    for (std::uint32_t s = 1; s < 6; ++s) EXPECT_EQ(effects_.Count(s) - before[s], s == static_cast<std::uint32_t>(c.sound) ? 1u : 0u) << s;
    const std::uint32_t state = ReadU32(work + 1644);
    switch (c.exit) {
      case kNone:
      case kOpen:
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(ReadU32(work + 560), 0u);  // the page fade at rest
        EXPECT_EQ(ReadU32(kBackground), 0u);
        EXPECT_EQ(ReadU32(work + 576), c.exit == kOpen ? c.value : c.list);
        if (c.exit == kOpen) EXPECT_EQ(ReadU16(work + 584 + 24 * c.value + 10), 1u);
        EXPECT_EQ(ReadU16(0x39D926), 9u);
        break;
      case kSubPage:
        EXPECT_EQ(state, 2u);
        EXPECT_EQ(ReadU32(work + 1648), 1u);
        EXPECT_EQ(ReadU32(work + 1652), c.value);
        EXPECT_TRUE(FadingOut(work + 560));
        EXPECT_EQ(ReadU32(kBackground), 0u);  // the background stays
        EXPECT_EQ(ReadU16(0x39D926), c.list == 0 ? c.cursor : 4u);  // the cursors stored
        break;
      case kDestination:
        EXPECT_EQ(state, 3u);
        EXPECT_EQ(ReadU32(work + 1648), 0u);
        EXPECT_EQ(ReadU32(work + 1652), c.value);
        EXPECT_TRUE(FadingOut(work + 560));
        EXPECT_TRUE(FadingOut(kBackground));
        // Leaving by id 14 starts the main list on its first item next time.
        EXPECT_EQ(ReadU16(0x39D926), c.value == 0 ? 0u : c.list == 0 ? c.cursor : 4u);
        break;
      case kQuit:
        EXPECT_EQ(state, 9u);
        EXPECT_TRUE(FadingOut(work + 560));
        EXPECT_TRUE(FadingOut(kBackground));
        EXPECT_EQ(ReadF32(0x353BF8 + 104), 0.5f);  // the menu music stopped over 0.5 s
        EXPECT_EQ(ReadF32(0x353BF8 + 148 + 104), 0.5f);
        EXPECT_EQ(ReadU16(0x39D926), 9u);
        break;
    }
    EXPECT_EQ(ReadU8(kMission + 39), c.name == std::string("id 1") ? 105 : 0xEE);  // mission 4: index 2 + 4 - 1
    EXPECT_EQ(ReadU16(0x39D920 + 4), 7u);  // the descriptor as loaded after the cursors were stored
    EXPECT_EQ(ReadU32(0x39D920 + 20), kItemTexts);
    EXPECT_EQ(guest::GetHostSettingsBlock()->quit_request, 0u);
  }
}

// Of port 0's words the auto-repeat word moves the cursor (sound 1) and the
// newly-pressed word confirms and goes back; neither acts while the menu is
// opening, and port 1 is not read.
TEST_F(CampaignMenu, TheRepeatWordMovesAndThePressedWordActs) {
  const struct {
    const char* name;
    std::uint32_t state;
    std::uint32_t pressed, repeat, port1_pressed;
    std::uint16_t cursor;  // list 0's cursor after the frame (from 1)
    std::uint32_t after;   // the state after the frame
    std::uint32_t moves;   // sound 1 played
  } cases[] = {
      {"next by repeat", 1, 0, 0x02, 0, 2, 1, 1},
      {"previous by repeat", 1, 0, 0x01, 0, 0, 1, 1},
      {"next by the pressed word", 1, 0x02, 0, 0, 1, 1, 0},
      {"previous by the pressed word", 1, 0x01, 0, 0, 1, 1, 0},
      {"confirm with a direction held", 1, 0x11, 0, 0, 1, 3, 0},
      {"confirm by the repeat word", 1, 0, 0x50, 0, 1, 1, 0},
      {"port 1's confirm", 1, 0, 0, 0x50, 1, 1, 0},
      {"confirm on id 1", 1, 0x10, 0, 0, 1, 3, 0},
      {"next while opening", 0, 0, 0x02, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kBackground + 12, 1.0f);
    const std::uint32_t work = Choosing();
    Select(work, 0, 1);
    WriteU32(work + 1644, c.state);
    WriteF32(kBackground + 12, 0.5f);  // an opening menu stays opening
    WriteU32(kContext + 708, c.port1_pressed);
    WriteU32(kContext + 712, c.port1_pressed);
    const std::uint32_t moves = effects_.Count(1);
    Run(c.pressed, c.repeat);
    WriteU32(kContext + 708, 0);
    WriteU32(kContext + 712, 0);
    EXPECT_EQ(ReadU16(work + 584 + 6), c.cursor);
    EXPECT_EQ(ReadU32(work + 1644), c.after);
    EXPECT_EQ(effects_.Count(1) - moves, c.moves);
  }
}

// Back closes a sub-list (each of those the main list opens) and returns to
// the main list with sound 3; on the main list back does nothing, not even
// with confirm held with it.
TEST_F(CampaignMenu, BackClosesASubListAndIsIgnoredOnTheMainList) {
  for (const std::uint32_t list : {1u, 2u, 3u}) {
    SCOPED_TRACE(list);
    const std::uint32_t work = Choosing();
    Select(work, 0, static_cast<std::uint16_t>(list + 1));
    Run(0x10);  // ids 2, 3, 4 open lists 1, 2, 3
    ASSERT_EQ(ReadU32(work + 576), list);
    Run();
    EXPECT_EQ(ReadU16(kBackground + 50), 0x33);  // choosing on a sub-list
    const std::uint32_t backs = effects_.Count(3);
    Run(0x20);
    EXPECT_EQ(ReadU32(work + 576), 0u);
    EXPECT_EQ(ReadU16(work + 584 + 24 * list + 10), 3u);  // the sub-list closing
    EXPECT_EQ(effects_.Count(3) - backs, 1u);
    EXPECT_EQ(ReadU32(work + 1644), 1u);
  }
  const std::uint32_t work = Choosing();
  const std::uint32_t backs = effects_.Count(3), confirms = effects_.Count(2);
  Select(work, 0, 0);
  Run(0x20 | 0x10);
  EXPECT_EQ(ReadU32(work + 1644), 1u);
  EXPECT_EQ(ReadU32(work + 576), 0u);
  EXPECT_EQ(effects_.Count(3) - backs, 0u);
  EXPECT_EQ(effects_.Count(2) - confirms, 0u);
  EXPECT_EQ(ReadU32(work + 560), 0u);
}

// The exits wait for their fades: a sub-page for the page's own fade, a
// destination and quitting for the background's, which the menu scene
// steps; then the jump is taken or the host's quit byte set.
TEST_F(CampaignMenu, TheExitsWaitForTheirFadesThenJumpOrQuit) {
  const struct {
    const char* name;
    std::uint32_t list;
    std::uint16_t cursor;
  } cases[] = {{"sub-page 80", 0, 6}, {"destination 6", 0, 0}, {"QUIT GAME", 0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GetHostSettingsBlock()->quit_request = 0;
    const std::uint32_t work = Choosing();
    Select(work, c.list, c.cursor);
    WriteU16(0x410E7C, 0xEEEE);
    WriteU16(0x410E7E, 0xEEEE);
    WriteU16(kContext + 12, 0);
    WriteU16(kContext + 16, 0);
    Run(0x10);
    Run();  // the page's fade in its first step: nothing yet
    EXPECT_EQ(ReadU16(0x410E7E), 0xEEEEu);
    EXPECT_EQ(ReadU16(kContext + 16), 0u);
    Run();  // the page's fade done
    EXPECT_EQ(ReadU32(work + 560), 8u);
    const bool sub_page = c.cursor == 6;
    EXPECT_EQ(ReadU16(0x410E7E), sub_page ? 80u : 0xEEEEu);
    EXPECT_EQ(ReadU16(kContext + 16), sub_page ? 1u : 0u);
    EXPECT_EQ(ReadU16(0x410E7C), 0xEEEEu);
    EXPECT_EQ(guest::GetHostSettingsBlock()->quit_request, 0u);
    if (sub_page) continue;
    WriteU32(kBackground, 8);  // the background's fade out done
    Run();
    const bool quit = c.cursor == 7;
    EXPECT_EQ(guest::GetHostSettingsBlock()->quit_request, quit ? 1u : 0u);
    EXPECT_EQ(ReadU16(0x410E7C), quit ? 0xEEEEu : 6u);
    EXPECT_EQ(ReadU16(kContext + 12), quit ? 0u : 4u);
  }
}

// Waiting exits jump by the kind and value their record holds at +1648 and
// +1652, whatever the item wrote there: a kind rewritten while the fade runs
// is the kind taken. The words around the record and below the work area
// hold other kinds and values.
TEST_F(CampaignMenu, TheExitsJumpByTheirRecordsKindAndValue) {
  const struct {
    const char* name;
    std::uint16_t cursor;        // the main list's item: sub-page 80 or destination 6
    std::uint32_t kind, value;   // written into the record while waiting
  } cases[] = {{"a sub-page's record as a destination", 6, 0, 21}, {"a destination's record as a sub-page", 0, 1, 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Choosing();
    Select(work, 0, c.cursor);
    Run(0x10);
    WriteU32(work + 1648, c.kind);
    WriteU32(work + 1652, c.value);
    WriteU32(work + 1656, 1 - c.kind);
    for (std::uint32_t below = 1644; below <= 1656; below += 4) WriteU32(work - below, 2);
    WriteU32(work + 560, 8);    // the page's fade out done
    WriteU32(kBackground, 8);   // and the background's
    WriteU16(0x410E7C, 0xEEEE);
    WriteU16(0x410E7E, 0xEEEE);
    WriteU16(kContext + 12, 0);
    WriteU16(kContext + 16, 0);
    Run();
    const bool sub_page = c.kind == 1;
    EXPECT_EQ(ReadU16(0x410E7E), sub_page ? c.value : 0xEEEEu);
    EXPECT_EQ(ReadU16(kContext + 16), sub_page ? 1u : 0u);
    EXPECT_EQ(ReadU16(0x410E7C), sub_page ? 0xEEEEu : c.value);
    EXPECT_EQ(ReadU16(kContext + 12), sub_page ? 0u : 4u);
  }
}

// The help text: in the choosing state the selected item's message (item
// 0's for ids past the table), a new one restarting the counter; QUIT GAME
// clears the box; the typewriter steps in every state but the opening one.
TEST_F(CampaignMenu, TheHelpTextFollowsTheSelectedItemAndState) {
  const struct {
    const char* name;
    std::uint32_t state, list;
    std::uint16_t cursor;
    std::int32_t id;  // the message asked for; -1 cleared; kNoHelp none
  } cases[] = {
      {"id 0", 1, 0, 0, 30},       {"id 6", 1, 0, 6, 36},          {"id 18", 1, 4, 1, 48},
      {"id 19: item 0's", 1, 5, 0, 30}, {"QUIT GAME", 1, 0, 7, -1},   {"opening", 0, 0, 6, kNoHelp},
      {"to a sub-page", 2, 0, 6, kNoHelp}, {"to a destination", 3, 0, 6, kNoHelp}, {"quitting", 9, 0, 6, kNoHelp},
  };
  LoadMessageTable(kMessages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Choosing();
    const std::uint32_t box = work + 1608;
    InitMessageBox(box);
    SetMessageBoxText(box, 50);
    Select(work, c.list, c.cursor);
    WriteU32(work + 1644, c.state);
    WriteF32(box + 8, 7.0f);
    UpdateCampaignMenuHelp(work);
    const auto first = static_cast<std::int16_t>(ReadU16(box + 14));
    if (c.id == static_cast<std::int32_t>(kNoHelp)) {
      EXPECT_EQ(first, 50);
      EXPECT_EQ(ReadF32(box + 8), c.state == 0 ? 7.0f : 7.5f);
    } else if (c.id < 0) {
      EXPECT_EQ(first, -1);
      EXPECT_EQ(ReadU16(box + 12), 0u);
    } else {
      EXPECT_EQ(first, c.id);
      EXPECT_EQ(ReadU16(box + 12), 1u);
      EXPECT_EQ(ReadF32(box + 8), 3.5f);  // restarted at 3.0, then one step
      WriteF32(box + 8, 7.0f);
      UpdateCampaignMenuHelp(work);  // the same id: the counter left to the typewriter
      EXPECT_EQ(ReadF32(box + 8), 7.5f);
    }
  }
}

// The help text types on with its sound on every third frame of the main
// context's frame counter.
TEST_F(CampaignMenu, TheHelpTextTypesOnWithItsSoundOnEveryThirdFrame) {
  WriteU16(0x39DA28, 60);  // item 0's help: ten glyphs
  for (const std::uint32_t frame : {30u, 31u, 32u, 33u}) {
    SCOPED_TRACE(frame);
    const std::uint32_t work = Choosing();
    Select(work, 0, 0);
    WriteU32(kContext + 40, frame);
    const std::uint32_t typing = effects_.Count(9);
    UpdateCampaignMenuHelp(work);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1608 + 14)), 60);
    EXPECT_EQ(ReadF32(work + 1608 + 8), 3.5f);
    EXPECT_EQ(effects_.Count(9) - typing, frame % 3 == 0 ? 1u : 0u);
  }
}

// The frame's blends: the help text, the page's black fade and the menu
// background (its own blends, then its black fade) in the page's one slot;
// the run step's entry hook is counted once a frame.
TEST_F(CampaignMenu, TheFrameBlendsTheHelpTextThenTheFadeThenTheBackground) {
  const std::uint32_t work = Choosing();
  WriteF32(work + 572, 0.5f);        // black at 127: FIX 64
  WriteF32(kBackground + 12, 0.25f);  // black at 191: FIX 96
  int fired = 0;
  guest::ArmEntryCountHook(0x230FC8, 1, [&fired] { ++fired; });
  Run();
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(fired, 1);
  const test::DmaWalk walk = test::WalkOrderingTable(work);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> alphas;
  for (const auto& w : test::DecodeGifTagsAndWrites(walk.gif).writes) {
    if (w.first == 0x42 || w.first == 0x43) alphas.push_back(w);
  }
  ASSERT_GE(alphas.size(), 4u);
  // The help text's glow (the lists reveal nothing here), then the page's fade.
  EXPECT_EQ(alphas[0], (std::pair<std::uint32_t, std::uint64_t>{0x43, 128ull << 32 | 0x48}));
  EXPECT_EQ(alphas[1], (std::pair<std::uint32_t, std::uint64_t>{0x42, 64ull << 32 | 0x64}));
  // The background's copied screen and bands, and last its own fade.
  for (std::size_t i = 2; i + 1 < alphas.size(); ++i) EXPECT_EQ(alphas[i].first, 0x43u) << i;
  EXPECT_EQ(alphas.back(), (std::pair<std::uint32_t, std::uint64_t>{0x42, 96ull << 32 | 0x64}));
}

// The frame against the same frame drawn call by call into the page's one
// slot: the page's own list set (its lists at +576), the help box, the black
// fade at the page's level and the menu background. The lists reveal their
// items at the speed constant at 0x410084: at 0 they would draw nothing.
TEST_F(CampaignMenu, TheFrameDrawsThePagesListSetInItsSlot) {
  WriteF32(0x410084, 1.5f);
  const std::uint32_t work = Choosing();
  Run();  // the main list revealing its items
  WriteF32(work + 572, 0.5f);
  Run();
  const auto drawn = test::OrderingTableGifBySlot(work);

  WriteU32(kContext + 40, ReadU32(kContext + 40) - 1);  // the frame's own count
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  DrawMenuListSet(work, 0, work + 576);
  EXPECT_FALSE(test::OrderingTableGifBySlot(work)[0].empty()) << "the list set alone draws its items";
  DrawMessageBoxText(work, 0, work + 1608);
  DrawTypewriterText(work, 0, work + 1608);
  DrawBlackFade(0.5f, work, 0);
  DrawPageBackground(work, 0, kBackground);
  const auto expected = test::OrderingTableGifBySlot(work);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_TRUE(drawn == expected);
}

}  // namespace
}  // namespace campaign_menu_test
}  // namespace tavo::game
