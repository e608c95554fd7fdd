// The menu scene and its title page over guest memory, run frame by frame
// through the scene manager with the game's disc loader on a test drive:
// the page loads its archive through the file-load queue, walks its states,
// falls into the attract demo after its wait, and QUIT GAME sets the host's
// quit byte. The pad layer's per-frame button words are written by the test
// as the pad layer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "fake_cd_drive.h"
#include "dma_walker.h"
#include "gif_decoder.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/host_menu_items.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/title_page.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "played_effects.h"
#include "ps2_float.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace title_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kBackground = 0x330000u;
constexpr std::uint32_t kMission = 0x340000u;
constexpr std::uint32_t kCdState = 0x29F180u;
constexpr std::uint32_t kTocBuffer = 0x29C980u;
constexpr std::uint32_t kText = 0x345000u;
constexpr std::uint32_t kStrings = 0x346000u;
constexpr std::uint32_t kIdleChannel = 0x353BF8u + 52;

class MenuScene : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteGuestMathTables(0x3F0000u);
    test::WriteSyntheticFont(test::SyntheticFont{});
    effects_.Prepare();
    guest::GetGameAdaptationFlags()->flags[1] = 1;  // the QUIT GAME item
    guest::GetHostSettingsBlock()->quit_request = 0;
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104A4u, kMission);
    WriteU32(0x410E88u, kBackground);
    WriteU32(0x29FDA0u + 4 * 4, 0x002262D0u);  // SceneMenu
    const std::uint32_t pages[] = {0x002261B8u, 0x00226248u, 0x0022DE00u, 0x0022DE00u,
                                   0x0022DE00u, 0x0022DEA0u, 0x0022DF00u};
    for (std::uint32_t i = 0; i < 7; ++i) WriteU32(0x384640u + 4 * i, pages[i]);
    WriteU16(0x3845F8u, 2);
    // The arena the pages allocate from, and a packet area before the
    // scene's own buffers exist.
    WriteU32(0x411784u, 0xE00000);
    WriteU32(0x411788u, 0x1000000);
    SetPacketPointer(0x1E00000);
    // Constants of the game's data the page reads.
    WriteF32(0x410120, 3.14159265f);       // fade curve
    WriteF32(0x410124, 1.0f / 60.0f);      // fade step
    WriteF32(0x41011C, 1.0f / 60.0f);      // load time step
    WriteF32(0x410138, 1.0f / 60.0f);      // title clock
    WriteF32(0x41014C, 1.0f / 60.0f);      // idle time
    WriteF32(0x41013C, 0.05f);             // logo rise
    WriteF32(0x410150, 0.9f);              // intro level
    WriteF32(0x410154, 0.9f);              // menu level
    WriteF32(0x410084, 1.0f);              // list reveal speed
    WriteF32(0x410130, 0.5f);              // caption step
    WriteU32(kIdleChannel, 1);             // music channel 0 idle
    WriteU32(kIdleChannel + 148, 1);
    // Six title lists: list 0 with 9 items, the others with 6, 6, 2, 6, 7.
    WriteString(kText, "AB");
    for (std::uint32_t i = 0; i < 16; ++i) WriteU32(kStrings + 4 * i, kText);
    const std::uint16_t counts[6] = {9, 6, 6, 2, 6, 7};
    for (std::uint32_t j = 0; j < 6; ++j) {
      const std::uint32_t list = 0x39D5B0u + 24 * j;
      WriteU16(list + 0, 100);
      WriteU16(list + 2, 120);
      WriteU16(list + 4, counts[j]);
      WriteU32(list + 20, kStrings);
    }
    // Progress made (bit 0) and a campaign under way: only item 1 of list 0 is disabled.
    WriteU8(0x2A0318u, 1);
    WriteU16(0x2A15B8u, 1);
    WriteU16(0x2A15B8u + 6, 5);
    WriteU16(0x2A15B8u + 8, 1);
    // The disc: the data archive (CD file 0) at sector 5000, member 176 the
    // title's archive of a message file and the logo's DMA chain.
    InitCdLoader(kCdState, kTocBuffer, 0x29D180u);
    WriteU32(0x2BCBA8u + 4, 5000);
    const std::uint32_t scratch = 0x1D00000;
    const std::uint32_t message_end = test::WriteMessageFile(scratch + 16, "go18", {{40, 41, 0xFFFF}, {42, 0xFFFF}});
    WriteWords(scratch, {2, 16, message_end - scratch});
    WriteWords(message_end, {DmaTagWord(kTagRet, 0), 0, 0, 0});
    const std::uint32_t size = message_end + 16 - scratch;
    drive_.PutBytes(5010, ReadBytes(scratch, size));
    guest::GuestMemory::Instance().Fill(scratch, 0, size);
    WriteU32(TocBlockAddress(0) + 8 * 176, 10);
    WriteU32(TocBlockAddress(0) + 8 * 176 + 4, size);
  }
  void TearDown() override {
    guest::GetGameAdaptationFlags()->flags[1] = 0;
    guest::GetHostSettingsBlock()->quit_request = 0;
    GuestMemoryFixture::TearDown();
  }
  // One pass of the main loop as far as the menus see it: the packet buffer
  // swap, the pad layer's button words, the disc loader, the scene frame.
  static void Frame(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    const std::uint32_t pair = kContext + 64;
    if (ReadU32(pair) != 0) SetPacketPointer(SwapPacketBuffers(pair));
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
    RunSceneFrame();
    WriteU32(kContext + 40, ReadU32(kContext + 40) + 1);
    WriteU32(kContext + 44, ReadU32(kContext + 44) + 1);
  }
  static std::uint16_t Step() { return ReadU16(kContext + 14); }
  static std::uint32_t Work() { return ReadU32(0x411810u); }
  static std::uint32_t TitleState() { return ReadU32(Work() + 1660); }
  // Runs frames until the title is in `state` (false after `limit` frames).
  static bool RunUntilState(std::uint32_t state, int limit, std::uint32_t pressed = 0) {
    for (int i = 0; i < limit; ++i) {
      if (Step() == 6 && TitleState() == state) return true;
      Frame(pressed);
    }
    return Step() == 6 && TitleState() == state;
  }
  // Enters scene 4 from the start-up scene and runs until the title runs.
  void EnterMenus() {
    WriteU16(kContext + 8, 4);
    WriteU16(kContext + 14, 0);
    WriteU16(kContext + 10, 6);
    Frame();
    ASSERT_EQ(Step(), 2);  // the destination's page
    Frame();
    ASSERT_EQ(Step(), 5);  // the title loads
    for (int i = 0; i < 20 && Step() != 6; ++i) Frame();
    ASSERT_EQ(Step(), 6);
  }
  test::FakeCdDrive drive_;
  test::PlayedEffects effects_;
};

TEST_F(MenuScene, TheTitleLoadsItsArchiveAndFallsIntoTheAttractDemoAfterItsWait) {
  EnterMenus();
  // The archive was read once and its message file is the message table.
  ASSERT_EQ(drive_.reads.size(), 1u);
  EXPECT_EQ(drive_.reads[0].lsn, 5010u);
  EXPECT_EQ(GetMessageCount(), 2u);
  EXPECT_EQ(GetMessageLength(0), 2);
  // Music entry 3 started once its channel was idle.
  EXPECT_EQ(ReadU16(0x42D1D8u), 3u);
  EXPECT_EQ(ReadU16(0x42D1DCu), 2u);

  ASSERT_TRUE(RunUntilState(2, 60));  // the background has faded in
  // Confirm before the clock passes 2 seconds does nothing.
  Frame(0x40);
  EXPECT_EQ(TitleState(), 2u);
  // Twenty idle seconds: the background fades out and the first demo starts.
  ASSERT_TRUE(RunUntilState(3, 1300));
  EXPECT_GT(ReadF32(Work() + 1672), 19.0f);
  for (int i = 0; i < 60 && ReadU16(kContext + 8) == 4; ++i) Frame();
  EXPECT_EQ(ReadU16(kContext + 8), 2u);  // the flight scene
  EXPECT_EQ(ReadU8(kMission + 37), 1u);
  EXPECT_EQ(ReadU8(kMission + 39), 35u);
  EXPECT_EQ(ReadU8(kMission + 0), 5u);  // progress made: the saved aircraft
  EXPECT_EQ(ReadU8(kMission + 1), 1u);
  EXPECT_EQ(ReadU8(kMission + 41), 1u);
  EXPECT_EQ(ReadU32(0x410E98u), 1u);
  // The demos go round in the counter's order.
  const std::uint8_t missions[] = {3, 35, 16, 35, 5, 35};
  for (const std::uint8_t mission : missions) {
    StartTitleDemo();
    EXPECT_EQ(ReadU8(kMission + 39), mission);
  }
  EXPECT_EQ(ReadU32(0x410E98u), 1u);
}

// Each attract demo by the cycle counter at 0x410E98, with no progress made
// (records bit 0 clear): mission, aircraft, selections, mode and variant.
TEST_F(MenuScene, TheSixDemosSetUpTheirMissionsByTheCycleCounter) {
  WriteU8(0x2A0318u, 0);
  struct Case {
    std::uint8_t mission, aircraft, second, third, mode, variant;
  } cases[6] = {{35, 17, 0, 0, 1, 0xEE}, {3, 16, 0, 1, 4, 0}, {35, 17, 0, 0, 1, 0xEE},
                {16, 4, 0, 0, 4, 1},     {35, 17, 0, 0, 1, 0xEE}, {5, 3, 0, 1, 4, 2}};
  // The counter runs 0..5; a value past 5 in the word is taken modulo 6.
  struct Counter {
    std::uint32_t word, demo, next;
  };
  for (const Counter& k : {Counter{0, 0, 1}, Counter{1, 1, 2}, Counter{2, 2, 3}, Counter{3, 3, 4}, Counter{4, 4, 5},
                           Counter{5, 5, 0}, Counter{6, 0, 1}, Counter{9, 3, 4}, Counter{17, 5, 0}}) {
    SCOPED_TRACE(k.word);
    WriteU32(0x410E98u, k.word);
    guest::GuestMemory::Instance().Fill(kMission, 0xEE, 48);
    StartTitleDemo();
    const Case& e = cases[k.demo];
    EXPECT_EQ(ReadU8(kMission + 37), 1u);
    EXPECT_EQ(ReadU8(kMission + 39), e.mission);
    EXPECT_EQ(ReadU8(kMission + 0), e.aircraft);
    EXPECT_EQ(ReadU8(kMission + 1), e.second);
    EXPECT_EQ(ReadU8(kMission + 3), e.third);
    EXPECT_EQ(ReadU8(kMission + 41), e.mode);
    EXPECT_EQ(ReadU8(kMission + 43), e.variant);  // untouched by the even demos
    EXPECT_EQ(ReadU8(kMission + 42), 0u);
    EXPECT_EQ(ReadU16(kContext + 12), 2u);
    EXPECT_EQ(ReadU32(0x410E98u), k.next);
  }
  ResetTitleCycle(0);
  EXPECT_EQ(ReadU32(0x410E98u), 1u);
  ResetTitleCycle(3);
  EXPECT_EQ(ReadU32(0x410E98u), 0u);
}

// Once progress is made (records bit 0 set), the even demos fly the aircraft
// and selections stored in the options at 0x2A15B8 +6, +8 and +10 (their low
// bytes) and the odd demos keep their own; other record bits count for
// nothing.
TEST_F(MenuScene, TheEvenDemosFlyTheStoredAircraftOnceProgressIsMade) {
  WriteU16(0x2A15B8u + 6, 0x0309);
  WriteU16(0x2A15B8u + 8, 0x050B);
  WriteU16(0x2A15B8u + 10, 0x070D);
  struct Case {
    std::uint8_t records;
    std::uint32_t demo;
    std::uint8_t aircraft, second, third;
  };
  for (const Case& k : {Case{1, 0, 9, 11, 13}, Case{1, 2, 9, 11, 13}, Case{3, 4, 9, 11, 13}, Case{1, 1, 16, 0, 1},
                        Case{1, 3, 4, 0, 0}, Case{0xFF, 5, 3, 0, 1}, Case{2, 0, 17, 0, 0}, Case{0xFE, 4, 17, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "records " << int(k.records) << " demo " << k.demo);
    WriteU8(0x2A0318u, k.records);
    WriteU32(0x410E98u, k.demo);
    guest::GuestMemory::Instance().Fill(kMission, 0xEE, 48);
    StartTitleDemo();
    EXPECT_EQ(ReadU8(kMission + 0), k.aircraft);
    EXPECT_EQ(ReadU8(kMission + 1), k.second);
    EXPECT_EQ(ReadU8(kMission + 2), 0xEEu);
    EXPECT_EQ(ReadU8(kMission + 3), k.third);
  }
}

// The title menu's choices by item, each with the select sound: open a
// list, leave for a destination (state 8, jump kind 0) or a sub-page (state
// 7, kind 1), the mission settings some of them write, or nothing for an
// item past 35. The fixture has the QUIT GAME option on: id 9 under the
// cursor is the quit item (64: state 9), and item k from 9 on has id k + 1.
TEST_F(MenuScene, EachTitleMenuItemOpensItsListOrLeavesForItsPage) {
  const std::uint32_t work = 0x380000, set = work + 592;
  struct Case {
    std::uint16_t item;
    bool boot_flag;
    std::uint32_t state, kind, value;
    std::int32_t opened;  // the list made current and opened; -1: none
    std::uint8_t mc40, mc41;  // 0xEE: untouched
    std::uint16_t options0, options2;
  };
  constexpr std::uint32_t kKept = 0xEEEEEEEEu;
  const Case cases[] = {
      {0, false, 6, kKept, kKept, 1, 0xEE, 0xEE, 7, 3},
      {1, false, 6, kKept, kKept, 2, 0xEE, 0xEE, 7, 3},
      {4, false, 6, kKept, kKept, 4, 0xEE, 0xEE, 7, 3},
      {8, false, 6, kKept, kKept, 5, 0xEE, 0xEE, 7, 3},
      {2, false, 8, 0, 2, -1, 3, 1, 7, 3},
      {3, true, 6, kKept, kKept, 3, 0xEE, 0xEE, 7, 3},
      {3, false, 7, 1, 79, -1, 0xEE, 0xEE, 7, 3},
      {5, false, 7, 1, 66, -1, 2, 2, 7, 3},
      {6, false, 7, 1, 67, -1, 2, 2, 7, 3},
      {7, false, 7, 1, 68, -1, 2, 2, 7, 3},
      {9, false, 8, 0, 32, -1, 0, 1, 1, 0},
      {14, false, 8, 0, 32, -1, 5, 1, 1, 5},
      {15, false, 8, 0, 32, -1, 0, 1, 1, 0},
      {20, false, 8, 0, 32, -1, 5, 1, 1, 5},
      {21, false, 7, 1, 86, -1, 0xEE, 0xEE, 7, 3},
      {22, false, 7, 1, 79, -1, 0xEE, 0xEE, 7, 3},
      {23, false, 7, 1, 65, -1, 0, 2, 7, 3},
      {28, false, 7, 1, 65, -1, 5, 2, 7, 3},
      {29, false, 7, 1, 45, -1, 0xEE, 0xEE, 7, 3},
      {30, false, 7, 1, 41, -1, 0xEE, 0xEE, 7, 3},
      {31, false, 7, 1, 58, -1, 0xEE, 0xEE, 7, 3},
      {32, false, 7, 1, 55, -1, 0xEE, 0xEE, 7, 3},
      {33, false, 7, 1, 52, -1, 0xEE, 0xEE, 7, 3},
      {34, false, 7, 1, 49, -1, 0xEE, 0xEE, 7, 3},
      {35, false, 7, 1, 62, -1, 0xEE, 0xEE, 7, 3},
      {36, false, 6, kKept, kKept, -1, 0xEE, 0xEE, 7, 3},
      {64, false, 9, kKept, kKept, -1, 0xEE, 0xEE, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << (c.boot_flag ? " boot flag" : ""));
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    guest::GuestMemory::Instance().Fill(kMission, 0xEE, 48);
    WriteU32(work + 1660, 6);
    WriteU32(work + 1664, kKept);
    WriteU32(work + 1668, kKept);
    WriteU32(set + 4, 6);
    for (std::uint32_t j = 0; j < 6; ++j) {
      WriteU16(set + 8 + 24 * j + 4, 2);                   // two items
      WriteU32(set + 8 + 24 * j + 16, set + 340 + 8 * j);  // their highlights
    }
    WriteU16(set + 904, c.item == 64 ? 9 : c.item >= 9 ? c.item + 1 : c.item);
    WriteU16(0x2A15B8u, 7);
    WriteU16(0x2A15B8u + 2, 3);
    WriteU16(0x2A15B8u + 6, 9);
    WriteU32(kContext, c.boot_flag ? 0x80000u : 0u);
    WriteU16(kContext + 20, 0xEEEE);
    WriteWords(kBackground, {0, 0, 0, 0});
    WriteU32(0x2A0318u, 1);  // progress made
    const std::uint32_t sounds = effects_.Count(2);
    TitleMenuSelect(work, set);
    // Leaving fades the title out over 0.5 (state 2, level 1), and the
    // background as well for a destination or quitting.
    const bool title_out = c.state >= 7, background_out = c.state >= 8;
    EXPECT_EQ(ReadU32(work + 576), title_out ? 2u : 0u);
    EXPECT_EQ(ReadF32(work + 576 + 8), title_out ? 0.5f : 0.0f);
    EXPECT_EQ(ReadF32(work + 576 + 12), title_out ? 1.0f : 0.0f);
    EXPECT_EQ(ReadU32(kBackground), background_out ? 2u : 0u);
    EXPECT_EQ(ReadF32(kBackground + 8), background_out ? 0.5f : 0.0f);
    EXPECT_EQ(ReadF32(kBackground + 12), background_out ? 1.0f : 0.0f);
    // A campaign start clears the context's u16 at +20.
    EXPECT_EQ(ReadU16(kContext + 20), c.item >= 9 && c.item <= 20 ? 0u : 0xEEEEu);
    EXPECT_EQ(effects_.Count(2), sounds + 1);
    EXPECT_EQ(ReadU32(work + 1660), c.state);
    EXPECT_EQ(ReadU32(work + 1664), c.kind);
    EXPECT_EQ(ReadU32(work + 1668), c.value);
    EXPECT_EQ(ReadU32(set), c.opened < 0 ? 0u : static_cast<std::uint32_t>(c.opened));
    for (std::int32_t j = 1; j < 6; ++j) EXPECT_EQ(ReadU16(set + 8 + 24 * static_cast<std::uint32_t>(j) + 10), j == c.opened ? 1u : 0u) << j;
    EXPECT_EQ(ReadU8(kMission + 40), c.mc40);
    EXPECT_EQ(ReadU8(kMission + 41), c.mc41);
    EXPECT_EQ(ReadU16(0x2A15B8u), c.options0);
    EXPECT_EQ(ReadU16(0x2A15B8u + 2), c.options2);
    // Items 9..14 start a new campaign over reset records (the progress
    // flags cleared); 15..20 carry on with them.
    EXPECT_EQ(ReadU32(0x2A0318u), c.item >= 9 && c.item <= 14 ? 0u : 1u);
  }
  // Item 7 sets aircraft 2 with no second or third selection before the
  // clamp, also where the saved ones are unlocked for that aircraft.
  WriteU64(0x2A0320 + 8, 3ull << 2);  // second selection 1 and third 1 open to aircraft 2
  WriteU64(0x2A0338 + 8, 3ull << 2);
  guest::GuestMemory::Instance().Fill(work, 0, 2048);
  WriteU32(work + 1660, 6);
  WriteU32(set + 4, 6);
  WriteU16(set + 904, 7);
  WriteU16(0x2A15B8u + 6, 5);
  WriteU16(0x2A15B8u + 8, 1);
  WriteU16(0x2A15B8u + 10, 1);
  TitleMenuSelect(work, set);
  EXPECT_EQ(ReadU16(0x2A15B8u + 6), 2u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 8), 0u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 10), 0u);
  EXPECT_EQ(ReadU8(kMission + 3), 0u);
  // With every aircraft open to selections 0 the clamp keeps what item 7
  // wrote, and the option words around the three selections stay.
  WriteU64(0x2A0320, ~0ull);
  WriteU64(0x2A0338, ~0ull);
  guest::GuestMemory::Instance().Fill(work, 0, 2048);
  WriteU32(work + 1660, 6);
  WriteU32(set + 4, 6);
  WriteU16(set + 904, 7);
  WriteWords(0x2A15B0u, {0x5A5A5A5Au, 0x5A5A5A5Au});  // the eight bytes before the options
  WriteU16(0x2A15B8u + 4, 0x1234);
  WriteU16(0x2A15B8u + 6, 5);
  WriteU16(0x2A15B8u + 8, 1);
  WriteU16(0x2A15B8u + 10, 1);
  WriteU16(0x2A15B8u + 12, 0x4321);
  TitleMenuSelect(work, set);
  EXPECT_EQ(ReadU16(0x2A15B8u + 6), 2u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 8), 0u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 10), 0u);
  EXPECT_EQ(ReadU8(kMission + 0), 2u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 4), 0x1234u);
  EXPECT_EQ(ReadU16(0x2A15B8u + 12), 0x4321u);
  EXPECT_EQ(ReadU32(0x2A15B0u), 0x5A5A5A5Au);
  EXPECT_EQ(ReadU32(0x2A15B4u), 0x5A5A5A5Au);
}

// States waiting on a fade: 0 goes to the press-start screen (2) once the
// background's level is above g:0x410150, 1 once the title fade is out; 5
// goes to the menu (6) once the background's level is above g:0x410154; 7 jumps when the title fade is out, 8 when the
// background's is, both by the jump kind (+1664) and value (+1668).
TEST_F(MenuScene, TheTitleStatesWaitForTheirFadesThenGoOnOrJump) {
  const std::uint32_t work = 0x380000;
  struct Case {
    const char* name;
    std::uint32_t state;
    float background_level;
    std::uint32_t title_fade, background_fade;  // fade state words
    std::uint32_t kind, value;
    std::uint32_t state_after;
    // What a jump writes: kind 0 the destination (0x410E7C) and scene 4
    // requested (context +12), kind 1 the sub-page (0x410E7E) and step 1
    // requested (context +16).
    std::uint16_t destination, sub_page, scene, step;
  };
  const Case cases[] = {
      {"0 below the intro level", 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"0 at the intro level", 0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"0 above the intro level", 0, 0.95f, 0, 0, 0, 0, 2, 0, 0, 0, 0},
      {"1 title still fading", 1, 1.0f, 2, 8, 0, 0, 1, 0, 0, 0, 0},
      {"1 title faded out", 1, 1.0f, 8, 0, 0, 0, 2, 0, 0, 0, 0},
      {"4 title still fading in", 4, 1.0f, 1, 4, 0, 0, 4, 0, 0, 0, 0},
      {"4 title faded in", 4, 0.5f, 4, 0, 0, 0, 6, 0, 0, 0, 0},
      {"5 below the menu level", 5, 0.5f, 0, 0, 0, 0, 5, 0, 0, 0, 0},
      {"5 at the menu level", 5, 0.9f, 0, 0, 0, 0, 5, 0, 0, 0, 0},
      {"5 above the menu level", 5, 0.95f, 0, 0, 0, 0, 6, 0, 0, 0, 0},
      {"7 title faded out", 7, 1.0f, 8, 0, 1, 66, 7, 0, 66, 0, 1},
      {"7 destination", 7, 1.0f, 8, 0, 0, 12, 7, 12, 0, 4, 0},
      {"7 title still fading", 7, 1.0f, 2, 8, 1, 66, 7, 0, 0, 0, 0},
      {"8 background faded out", 8, 1.0f, 0, 8, 1, 67, 8, 0, 67, 0, 1},
      {"8 destination", 8, 1.0f, 0, 8, 0, 12, 8, 12, 0, 4, 0},
      {"8 background still fading", 8, 1.0f, 8, 2, 1, 67, 8, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteU32(work + 1660, c.state);
    WriteU32(work + 576, c.title_fade);
    WriteU32(kBackground, c.background_fade);
    WriteF32(kBackground + 12, c.background_level);
    WriteU32(work + 1664, c.kind);
    WriteU32(work + 1668, c.value);
    WriteU16(0x410E7Cu, 0);
    WriteU16(0x410E7Eu, 0);
    WriteU16(kContext + 12, 0);
    WriteU16(kContext + 16, 0);
    WriteU16(kBackground + 50, 7);
    UpdateTitle(work);
    EXPECT_EQ(ReadU32(work + 1660), c.state_after);
    EXPECT_EQ(ReadU16(kBackground + 50), 0u);  // the menu's mask is set in state 6 only
    EXPECT_EQ(ReadU16(0x410E7Cu), c.destination);
    EXPECT_EQ(ReadU16(0x410E7Eu), c.sub_page);
    EXPECT_EQ(ReadU16(kContext + 12), c.scene);
    EXPECT_EQ(ReadU16(kContext + 16), c.step);
  }
}

// Set up from scene step 4 (back from a page) the menu opens on list 5 and
// fades in; from step 3 (PRESS START) it stays on list 0.
// The set-up over a stale work area and background: the press-start screen
// (mode 2) hides the background's menu (+48 0, +50 0), starts in state 0 with
// the title fade shown and no idle time; the menu (any other mode) shows it
// (+48 1, +50 0) in state 5, the title fade shown as well, and sets up the
// caption box at its default place.
TEST_F(MenuScene, TheTitleSetUpShowsTheFadeAndSetsTheBackgroundByMode) {
  const std::uint32_t work = 0x380000;
  struct Case {
    std::uint32_t mode, state;
    std::uint16_t shown;
    float idle;
    std::uint16_t box_x, box_y;  // the caption box is set up for the menu only
  };
  for (const Case& c : {Case{2, 0, 0, 0.0f, 0, 0}, Case{3, 5, 1, 5.0f, 896, 5584}}) {
    SCOPED_TRACE(c.mode);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteU16(kBackground + 48, 7);
    WriteU16(kBackground + 50, 7);
    WriteWords(work + 576, {0xFF, 0x40400000, 0x40400000, 0x3E800000});  // state, times 3.0, level 0.25
    WriteF32(work + 1672, 5.0f);
    TitleMenuSetup(work, c.mode);
    EXPECT_EQ(ReadU32(work + 1660), c.state);
    EXPECT_EQ(ReadU16(kBackground + 48), c.shown);
    EXPECT_EQ(ReadU16(kBackground + 50), 0u);
    EXPECT_EQ(ReadU32(work + 576), 0u);
    EXPECT_EQ(ReadF32(work + 576 + 4), 0.0f);
    EXPECT_EQ(ReadF32(work + 576 + 8), 0.0f);
    EXPECT_EQ(ReadF32(work + 576 + 12), 1.0f);
    EXPECT_EQ(ReadF32(work + 1672), c.idle);
    EXPECT_EQ(ReadU16(work + 1624 + 4), c.box_x);
    EXPECT_EQ(ReadU16(work + 1624 + 6), c.box_y);
  }
}

// The disabled-item masks the menu set-up gives its six lists, by the
// mission reached (GameOptions +0), the records bits 0..2 and the boot flag
// 0x80000; the set keeps them at +856.
TEST_F(MenuScene, TheTitleMenuMasksFollowTheProgressRecordsAndBootFlag) {
  const std::uint32_t work = 0x380000, set = work + 592;
  struct Case {
    std::uint16_t reached;
    std::uint8_t records;
    std::uint32_t flags;
    std::uint32_t masks[6];
  };
  const Case cases[] = {
      {1, 1, 0, {2, 0x30, 0x30, 0, 0x30, 0x40}},
      {1, 0, 0, {50, 0x30, 0x30, 0, 0x30, 0x70}},
      {0, 1, 0x80000, {4, 0x30, 0x30, 0, 0x30, 0}},
      {0, 0, 0x80000, {54, 0x30, 0x30, 0, 0x30, 48}},
      {2, 7, 0, {2, 0, 0, 0, 0, 0x40}},
      {0, 5, 0, {4, 0x10, 0x10, 0, 0x10, 0x40}},
      {0x100, 3, 0, {2, 0x20, 0x20, 0, 0x20, 0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reached << " " << int{c.records} << " " << c.flags);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteU16(0x2A15B8u, c.reached);
    WriteU8(0x2A0318u, c.records);
    WriteU32(kContext, c.flags);
    TitleMenuSetup(work, 3);
    EXPECT_EQ(ReadU32(set + 4), 6u);  // six lists, no more
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadU32(set + 856 + 4 * i), c.masks[i]) << i;
  }
}

TEST_F(MenuScene, TheTitleSetUpFromStepFourOpensTheLastList) {
  const std::uint32_t work = 0x380000, set = work + 592;
  WriteF32(0x410134, 0.25f);
  struct Case {
    std::uint32_t mode, current, fade;
    float duration;  // the fade-in lasts g:0x410134 from step four
  };
  for (const Case& c : {Case{4, 5, 1, 0.25f}, Case{3, 0, 0, 0.0f}}) {
    SCOPED_TRACE(c.mode);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    TitleMenuSetup(work, c.mode);
    EXPECT_EQ(ReadU32(work + 1660), 5u);
    EXPECT_EQ(ReadU32(set), c.current);
    // Building the lists opens list 0.
    for (std::uint32_t j = 0; j < 6; ++j) EXPECT_EQ(ReadU16(set + 8 + 24 * j + 10), j == 0 || j == c.current ? 1u : 0u) << j;
    EXPECT_EQ(ReadU32(work + 576) & 1u, c.fade);
    EXPECT_EQ(ReadF32(work + 576 + 8), c.duration);
  }
}

// The title's work comes from an arena that may hold an earlier page's
// values: entering starts the clock and the logo at 0, so an early confirm
// still waits for the clock's two seconds, and the caption box (+1624) is
// set up empty at its place (896, 5584) once the archive is in.
TEST_F(MenuScene, EnteringTheTitleStartsItsClockAndLogoOverStaleArenaData) {
  guest::GuestMemory::Instance().Fill(0x1000000, 0x42, 0xE00000);  // floats of about 48.6
  EnterMenus();
  EXPECT_LT(ReadF32(Work() + 1676), 1.0f);
  EXPECT_LT(ReadF32(Work() + 1680), 1.0f);
  const std::uint32_t box = Work() + 1624;
  EXPECT_EQ(ReadU16(box + 4), 896u);
  EXPECT_EQ(ReadU16(box + 6), 5584u);
  EXPECT_EQ(ReadU16(box + 12), 0u);
  EXPECT_EQ(ReadU16(box + 14), 0xFFFFu);
  ASSERT_TRUE(RunUntilState(2, 60));
  Frame(0x40);
  EXPECT_EQ(TitleState(), 2u);
}

// The work area comes from the arena's top rounded up to 16 bytes: from 20
// bytes used it starts at base + 32 and takes 1696 bytes. The bytes before
// it are left as they were, the whole load queue (+16, 528 bytes) is
// cleared under its one request, and the display is set for the page:
// clear mode 2 (+127) and ZBUF 0x1310000DC in both draw environments
// (+224, +352).
TEST_F(MenuScene, TheTitleWorkIsTakenFromTheArenaTopAlignedToSixteen) {
  WriteU32(0x41178C, 20);
  WriteU16(kContext + 14, 2);
  guest::GuestMemory::Instance().Fill(0x1000000, 0x5A, 0x1000);
  WriteU8(kContext + 127, 0xEE);
  WriteU64(kContext + 224, 0xEEEEEEEEEEEEEEEEull);
  WriteU64(kContext + 352, 0xEEEEEEEEEEEEEEEEull);
  guest::GuestCallResult result{};
  EnterTitle(&result, nullptr);
  EXPECT_EQ(ReadU32(0x411810u), 0x1000020u);
  EXPECT_EQ(ReadU32(0x41178C), 32u + 1696u);
  EXPECT_EQ(ReadU16(kContext + 16), 5u);
  for (std::uint32_t a = 0x1000000; a < 0x1000020; a += 4) EXPECT_EQ(ReadU32(a), 0x5A5A5A5Au) << std::hex << a;
  const std::uint32_t queue = 0x1000020 + 16;
  EXPECT_EQ(ReadU16(queue + 2), 1u);       // one request written
  EXPECT_EQ(ReadU16(queue + 16), 176u);    // archive file 176
  EXPECT_EQ(ReadU16(queue + 16 + 2), 2u);  // of two sub-files
  for (std::uint32_t a = queue + 32; a < queue + 528; a += 4) EXPECT_EQ(ReadU32(a), 0u) << std::hex << a;
  EXPECT_EQ(ReadU8(kContext + 127), 2u);
  EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
  EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
}

// The loading picture, all in slot 0 of a one-slot table at the work's
// start: the pattern overlay (full level, additive, no scrolling bars), the
// scan pattern at (1 - logo level) x g:0x41015C, the background's bands and
// its fade, in that order.
TEST_F(MenuScene, TheLoadingPictureDrawsOverlayScanBandsAndFadeInOrder) {
  const std::uint32_t work = 0x380000;
  WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});  // the 2D and pattern set-up chains
  WriteWords(0x384890u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteF32(0x41015C, 0.5f);
  WriteF32(0x410158, 1.0f);  // the running page's scan level, not used here
  WriteF32(work + 1680, 0.5f);  // logo: the scan at 0.25, alpha 0x1C
  WriteF32(kBackground + 12, 0.75f);  // fade: ALPHA_1 FIX 32
  WriteF32(kBackground + 20, 0.5f);   // bands: ALPHA_2 FIX 64
  DrawTitleLoading(work);
  EXPECT_EQ(ReadU32(work + 8), 1u);  // one slot
  // The main context's VIF1 packet list (+96) runs from the table's slot
  // tags to its end tag, one quadword on.
  EXPECT_EQ(ReadU32(kContext + 96), ReadU32(work));
  EXPECT_EQ(ReadU32(kContext + 100), ReadU32(work) + 16);
  const test::DmaWalk walk = test::WalkOrderingTable(work);
  ASSERT_TRUE(walk.clean) << walk.problem;
  const auto w = test::GifRegisterWrites(walk.GifRecords());
  std::vector<std::string> order;
  for (const auto& [reg, value] : w) {
    if (reg == 0x43 && value == (128ull << 32 | 0x68)) order.push_back("overlay");
    if (reg == 0x01 && (value & 0xFFFFFFFFu) == 0x1C98E000u) order.push_back("scan");
    if (reg == 0x43 && value == (64ull << 32 | 0x68)) order.push_back("bands");
    if (reg == 0x42) order.push_back("fade " + std::to_string(value >> 32));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"overlay", "scan", "bands", "fade 32"}));
  // ALPHA_2 0x58: the overlay's zoom glow and the scan's scrolling bars.
  EXPECT_EQ(std::count(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x58}), 2);
}

// The page's packets: the title fade goes to slot 0 before state 7 and to
// slot 1 from it on; slot 1 then takes the pattern overlay (full level,
// additive, no scrolling bars) and the background's fade. Slot 0 is sent
// first. The darkening fades write ALPHA_1 FIX (alpha + 1) / 2.
TEST_F(MenuScene, TheTitlePageSendsTheOverlayInItsSecondSlotAfterTheTitleFade) {
  const std::uint32_t work = 0x380000;
  WriteF32(0x410158, 0.0f);  // no scan pattern
  WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});  // the 2D and pattern set-up chains
  WriteWords(0x384890u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  for (const std::uint32_t state : {2u, 7u}) {
    SCOPED_TRACE(state);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteU32(work + 1660, state);
    WriteF32(work + 576 + 12, 0.5f);  // title fade: FIX 64
    WriteF32(kBackground + 12, 0.75f);  // background fade: FIX 32
    WriteF32(kBackground + 20, 0.0f);
    DrawTitlePage(work);
    // Two slots, the main context's VIF1 packet list (+96) running from the
    // table's slot tags to its end tag, two quadwords on.
    EXPECT_EQ(ReadU32(work + 8), 2u);
    EXPECT_EQ(ReadU32(kContext + 96), ReadU32(work));
    EXPECT_EQ(ReadU32(kContext + 100), ReadU32(work) + 32);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const auto w = test::GifRegisterWrites(walk.GifRecords());
    std::vector<std::uint64_t> order;  // the fades' ALPHA_1 FIX values and the overlay's ALPHA_2
    for (const auto& [reg, value] : w) {
      if (reg == 0x42) order.push_back(value >> 32);
      if (reg == 0x43 && value == (128ull << 32 | 0x68)) order.push_back(0x68);
      EXPECT_FALSE(reg == 0x43 && value == (128ull << 32 | 0x64)) << "blended overlay";
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{64, 0x68, 32}));
    // One ALPHA_2 0x58, the zoom glow's: the scrolling bars would add another.
    EXPECT_EQ(std::count(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x58}), 1);
  }
}

// With the logo shown the page's two slots tell apart: the logo always goes
// to slot 0, the title fade before it up to state 6 and into slot 1 (after
// it) from state 7 on. Slot 1 then holds the overlay, the scan pattern at
// (1 - logo level) x g:0x410158, the background's bands and its fade.
TEST_F(MenuScene, TheTitlePageDrawsTheLogoInSlotZeroAndTheScanAndBandsInSlotOne) {
  const std::uint32_t work = 0x380000;
  WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});  // the 2D and pattern set-up chains
  WriteWords(0x384890u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteWords(0x372000, {DmaTagWord(kTagRet, 0), 0, 0, 0});   // the logo's prebuilt chain
  for (std::uint32_t i = 0; i < 6; ++i) {
    WriteWords(0x39D700 + 32 * i, {0x1000 + i, 0xAB, 0x10, 0x20, 0x8000, 0x7000, 100, 40});
    WriteWords(0x39D838 + 8 * i, {1, 0x373000 + 8 * i});
    WriteF32(0x373000 + 8 * i + 4, 1.0f);
  }
  WriteF32(0x410158, 0.5f);
  WriteF32(0x41015C, 1.0f);  // the loading picture's scan level, not used here
  struct Case {
    std::uint32_t state;
    std::vector<std::string> order;
  };
  const std::vector<std::string> slot_one{"overlay", "scan", "bands", "fade 32"};
  const auto then = [&](std::vector<std::string> first) {
    first.insert(first.end(), slot_one.begin(), slot_one.end());
    return first;
  };
  const Case cases[] = {
      {2, then({"fade 64", "logo"})},
      {6, then({"fade 64", "logo"})},
      {7, then({"logo", "fade 64"})},
      {9, then({"logo", "fade 64"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteU32(work + 548, 0x372000);
    WriteU32(work + 1660, c.state);
    WriteF32(work + 576 + 12, 0.5f);    // title fade: ALPHA_1 FIX 64
    WriteF32(work + 1680, 0.5f);        // logo: ALPHA_2 FIX 64, the scan at 0.25
    WriteF32(kBackground + 12, 0.75f);  // background fade: ALPHA_1 FIX 32
    WriteF32(kBackground + 20, 0.25f);  // bands: ALPHA_2 FIX 32
    DrawTitlePage(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const auto w = test::GifRegisterWrites(walk.GifRecords());
    std::vector<std::string> order;
    for (const auto& [reg, value] : w) {
      if (reg == 0x43 && value == (128ull << 32 | 0x68)) order.push_back("overlay");
      if (reg == 0x43 && value == (64ull << 32 | 0x68)) order.push_back("logo");
      if (reg == 0x01 && (value & 0xFFFFFFFFu) == 0x1C98E000u) order.push_back("scan");
      if (reg == 0x43 && value == (32ull << 32 | 0x68)) order.push_back("bands");
      if (reg == 0x42) order.push_back("fade " + std::to_string(value >> 32));
    }
    EXPECT_EQ(order, c.order);
    // ALPHA_2 0x58: the overlay's zoom glow and the scan's scrolling bars.
    EXPECT_EQ(std::count(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x58}), 2);
  }
}

// The caption under the menu: nothing in states 0, 2 and 3. In state 6 it
// follows the item under the cursor: the caption id of the table at
// 0x39D6B8 (entry 0 for items from 36 on), id 0 becoming 38 with
// GameOptions +0 above 1 or records bit 0 set; a new id is set into the box
// with its counter at g:0x41012C. The QUIT GAME item clears the box. In
// states 1 and 4..9 the box then types on by g:0x410130.
TEST_F(MenuScene, TheCaptionFollowsTheSelectedItemAndTypesOn) {
  std::vector<std::vector<std::uint16_t>> messages;
  for (std::uint16_t m = 0; m < 40; ++m) messages.push_back({static_cast<std::uint16_t>(40 + m % 20), 0xFFFE});
  test::WriteMessageFile(0x600000, "go18", messages);
  LoadMessageTable(0x600000);
  const std::uint32_t work = 0x380000, set = work + 592, box = work + 1624;
  WriteF32(0x41012C, 7.0f);
  WriteF32(0x410130, 0.5f);
  for (std::uint16_t i = 0; i < 36; ++i) WriteU16(0x39D6B8 + 2 * i, i == 0 ? 0 : static_cast<std::uint16_t>(i + 1));
  WriteU16(0x39D6B8 + 2 * 36, 30);  // the word past the table is not read
  struct Case {
    const char* name;
    std::uint32_t state;
    std::uint16_t id_under_cursor, options0;
    std::uint8_t records;
    std::uint16_t box_id_before;
    std::uint16_t box_id;
    float counter;  // the box's counter after the call (it starts at 3, typing)
  };
  const Case cases[] = {
      {"state 0", 0, 3, 1, 0, 0xFFFF, 0xFFFF, 3.0f},
      {"state 2", 2, 3, 1, 0, 0xFFFF, 0xFFFF, 3.0f},
      {"state 3", 3, 3, 1, 0, 0xFFFF, 0xFFFF, 3.0f},
      {"a new caption", 6, 3, 1, 0, 0xFFFF, 4, 7.5f},
      {"the same caption", 6, 3, 1, 0, 4, 4, 3.5f},
      {"item 0", 6, 0, 1, 0, 0xFFFF, 0, 7.5f},
      {"item 0, options above 1", 6, 0, 2, 0, 0xFFFF, 38, 7.5f},
      {"item 0, records bit 0", 6, 0, 1, 1, 0xFFFF, 38, 7.5f},
      {"item 35 (id 36)", 6, 36, 1, 0, 0xFFFF, 36, 7.5f},
      {"item 36 (id 37)", 6, 37, 1, 0, 0xFFFF, 0, 7.5f},
      {"state 4 types on", 4, 3, 1, 0, 4, 4, 3.5f},
      {"state 5 types on", 5, 3, 1, 0, 4, 4, 3.5f},
      {"state 1 types on", 1, 3, 1, 0, 4, 4, 3.5f},
      {"state 9 types on", 9, 3, 1, 0, 4, 4, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitMessageBox(box);
    WriteU16(box + 14, c.box_id_before);
    WriteU32(box, 1);  // typing
    WriteF32(box + 8, 3.0f);
    WriteU16(box + 20, 100);
    WriteU32(work + 1660, c.state);
    WriteU32(set, 0);
    WriteU16(set + 904, c.id_under_cursor);
    WriteU16(0x2A15B8u, c.options0);
    WriteU8(0x2A0318u, c.records);
    UpdateTitleCaption(work);
    EXPECT_EQ(ReadU16(box + 14), c.box_id);
    EXPECT_EQ(ReadF32(box + 8), c.counter);
  }
  // The QUIT GAME item (id 9 here) empties the box and sets its id to -1.
  SetMessageBoxText(box, 4);
  ASSERT_GT(ReadU16(box + 12), 0u);
  WriteU32(work + 1660, 6);
  WriteU16(set + 904, 9);
  UpdateTitleCaption(work);
  EXPECT_EQ(ReadU16(box + 12), 0u);
  EXPECT_EQ(ReadU16(box + 14), 0xFFFFu);
  // A box of no lines is not cleared again: typing on, its counter goes on
  // from 3.
  WriteU32(box, 1);
  WriteF32(box + 8, 3.0f);
  UpdateTitleCaption(work);
  EXPECT_EQ(ReadU32(box), 1u);
  EXPECT_EQ(ReadF32(box + 8), 3.5f);
  // Typing below its total (+20) plays the typing sound on frames whose
  // counter (main context +40) is divisible by 3.
  for (const std::uint32_t frame : {3u, 4u}) {
    SCOPED_TRACE(frame);
    WriteU32(kContext + 40, frame);
    WriteU32(box, 1);
    WriteF32(box + 8, 3.0f);
    WriteU16(box + 20, 100);
    const std::uint32_t before = effects_.Count(9);
    UpdateTitleCaption(work);
    EXPECT_EQ(effects_.Count(9) - before, frame % 3 == 0 ? 1u : 0u);
  }
}

// A logo curve's value at time t: the first value before the first point
// (or with no points), the last after the last, else v0 + (t - t0) x
// (v1 - v0) / (t1 - t0) with the differences and the sum under the FPU rules
// and the product and quotient plain. At t = 1 between (0, 1.0) and
// (3, 1.25) the quotient 0.25 / 3 is 0x3DAAAAAB; the FPU add aligns it to
// 1.0 by clearing its three low bits, leaving 1 + 0xAAAAA.8 x 2^-23: a tie,
// rounded to the even 0x3F8AAAAA, where a rounded sum (VU or plain) gives
// 0x3F8AAAAB. Between (0, 0) and (2e30, 1e30) at t = 1e30 the plain product
// overflows to infinity and the FPU sum saturates (an FPU product would
// give about 1.7e8).
TEST_F(MenuScene, LogoCurvesInterpolateWithFpuDifferencesAndPlainProducts) {
  const std::uint32_t curve = 0x360000, points = 0x360100;
  struct Case {
    std::int32_t count;
    std::vector<float> points;  // time, value pairs
    float t;
    std::uint32_t value;
  };
  const std::vector<float> three{0.0f, 1.0f, 3.0f, 1.25f, 5.0f, 0.5f};
  const Case cases[] = {
      {3, three, -1.0f, 0x3F800000u},  {3, three, 0.0f, 0x3F800000u}, {3, three, 1.0f, 0x3F8AAAAAu},
      {3, three, 4.0f, 0x3F600000u},   // 1.25 + 1 x -0.75 / 2 = 0.875
      {3, three, 5.0f, 0x3F000000u},   {3, three, 9.0f, 0x3F000000u},
      {0, three, 4.0f, 0x3F800000u},   {-2, three, 4.0f, 0x3F800000u},
      {2, three, 4.0f, 0x3FA00000u},   // past the last of two points: 1.25
      {2, {0.0f, 0.0f, 2e30f, 1e30f}, 1e30f, 0x7F7FFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " t " << c.t);
    WriteU32(curve, static_cast<std::uint32_t>(c.count));
    WriteU32(curve + 4, points);
    for (std::size_t i = 0; i < c.points.size(); ++i) WriteF32(points + 4 * static_cast<std::uint32_t>(i), c.points[i]);
    EXPECT_EQ(guest::FloatBits(TitleCurveValue(curve, c.t)), c.value);
  }
  // A count from the disc past 256 points reads only the first 256: after
  // the last of them the curve holds point 255's value, and a time inside
  // that range still interpolates.
  for (std::uint32_t k = 0; k < 300; ++k) {
    WriteF32(points + 8 * k, static_cast<float>(k));
    WriteF32(points + 8 * k + 4, static_cast<float>(k) * 2.0f);
  }
  WriteU32(curve, 100000);
  EXPECT_EQ(TitleCurveValue(curve, 280.0f), 510.0f);
  EXPECT_EQ(TitleCurveValue(curve, 254.5f), 509.0f);
}

// The logo: FIX = logo level x 128 up to 128 (1 still draws), nothing at 0; after the
// call to the chain at +548 and the 2D environment, ALPHA_2 and XYOFFSET_2 0,
// then each of the six sprites of 0x39D700 with its TEX0, the grey of its
// curve (0x39D838) at clock - 0.5, and its corners x - w/2 and x + w - w/2
// (integer halves; w x 3 / 4 first on a 16:9 picture).
TEST_F(MenuScene, TheLogoDrawsItsSixSpritesByTheirCurvesAndFix) {
  const std::uint32_t work = 0x370000, table = 0x371000;
  WriteU32(work + 548, 0x372000);
  WriteWords(0x372000, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteF32(work + 1676, 1.5f);  // the curves are read at 1.0
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t sprite = 0x39D700 + 32 * i;
    WriteWords(sprite, {0x1000 + i, 0xAB, 0x10 + i, 0x20 + i, 0x8000 + 0x100 * i, 0x7000, 101, 41});
    WriteWords(0x39D838 + 8 * i, {1, 0x373000 + 8 * i});
    WriteF32(0x373000 + 8 * i, i % 2 ? 1.5f : 0.0f);  // odd sprites: before their only point
    WriteF32(0x373000 + 8 * i + 4, i % 2 ? 0.25f : 1.0f);
  }
  struct Case {
    bool wide;
    float logo;
    std::uint64_t fix;  // 0: nothing drawn
    std::int32_t left, right;  // w/2 and w - w/2
  };
  for (const Case& c : {Case{false, 0.5f, 64, 50, 51}, Case{true, 2.0f, 128, 37, 38},
                        Case{false, 1.0f / 128, 1, 50, 51}, Case{false, 0.0f, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.wide << " " << c.logo);
    WriteU32(kContext, c.wide ? 0x10000u : 0u);
    WriteF32(work + 1680, c.logo);
    SetPacketPointer(0x800000);
    OtCreate(table, 1);
    const std::uint32_t start = PacketPointer();  // after the table's own words
    DrawTitleLogo(table, 0, work);
    const std::uint32_t end = PacketPointer();
    if (c.fix == 0) {
      EXPECT_EQ(end, start);
      continue;
    }
    EXPECT_EQ(ReadU32(start + 4), 0x372000u);  // the call tag's address
    // The GIF data: after the call tag and the direct header, up to the closing tag.
    const auto writes = test::GifRegisterWrites(test::DecodeGifList(ReadBytes(start + 32, end - 16 - (start + 32))));
    ASSERT_EQ(writes.size(), 9u + 2 + 36);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> expected{{0x43, c.fix << 32 | 0x68}, {0x19, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
      const std::int64_t x = 0x8000 + 0x100 * i;
      const auto xy = [](std::int64_t px, std::int64_t py) {
        return static_cast<std::uint64_t>(px & 0xFFFF) | static_cast<std::uint64_t>(py & 0xFFFF) << 16;
      };
      expected.insert(expected.end(), {{0x07, 0xAB00001000ull + i}, {0x01, i % 2 ? 0x202020u : 0x808080u},
                                       {0x03, 0x10 + i}, {0x0D, xy(x - c.left, 0x7000 - 20)}, {0x03, 0x20 + i},
                                       {0x05, xy(x + c.right, 0x7000 + 21)}});
    }
    EXPECT_EQ(decltype(expected)(writes.begin() + 9, writes.end()), expected);
  }
}

// The greys are read at the title clock (+1676) less 0.5 and lerped from
// black: with the curve (0, 0) .. (2, 1), a clock of 1.5 gives the level 0.5
// and the grey 0x40; a clock of 0.5 + 1/128 gives a level of 1/256, too small
// for any channel to rise from 0. The words below the work area hold a clock
// of their own, which must not be the one read.
TEST_F(MenuScene, TheLogoGreysFollowTheirCurvesAtTheClockLessAHalf) {
  const std::uint32_t work = 0x370000, table = 0x371000, points = 0x373000;
  WriteU32(work + 548, 0x372000);
  WriteWords(0x372000, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  for (std::uint32_t a = work - 2048; a < work; a += 4) WriteF32(a, 2.5f);
  WriteF32(work + 1680, 1.0f);
  WriteU32(kContext, 0);
  WriteWords(points, {0, 0, 0, 0});
  WriteF32(points + 8, 2.0f);
  WriteF32(points + 12, 1.0f);
  for (std::uint32_t i = 0; i < 6; ++i) {
    WriteWords(0x39D700 + 32 * i, {0x1000 + i, 0xAB, 0x10, 0x20, 0x8000, 0x7000, 16, 16});
    WriteWords(0x39D838 + 8 * i, {2, points});
  }
  struct Case {
    float clock;
    std::uint64_t grey;
  };
  for (const Case& c : {Case{1.5f, 0x404040}, Case{0.5f, 0}, Case{0.5f + 1.0f / 128, 0}, Case{3.0f, 0x808080}}) {
    SCOPED_TRACE(c.clock);
    WriteF32(work + 1676, c.clock);
    SetPacketPointer(0x800000);
    OtCreate(table, 1);
    const std::uint32_t start = PacketPointer();
    DrawTitleLogo(table, 0, work);
    const std::uint32_t end = PacketPointer();
    // The sprites' RGBAQ writes, after the nine of the 2D environment.
    const auto writes = test::GifRegisterWrites(test::DecodeGifList(ReadBytes(start + 32, end - 16 - (start + 32))));
    ASSERT_GT(writes.size(), 9u);
    std::vector<std::uint64_t> greys;
    for (auto w = writes.begin() + 9; w != writes.end(); ++w) {
      if (w->first == 0x01) greys.push_back(w->second);
    }
    EXPECT_EQ(greys, std::vector<std::uint64_t>(6, c.grey));
  }
}

// The logo rises by FPU additions: 0.05 (0x3D4CCCCD) loses its low mantissa
// bits to the alignment against the growing level, so twenty steps stay
// below 1.0 and the twenty-first reaches it (IEEE sums reach it after twenty).
TEST_F(MenuScene, TheLogoRisesByFpuAdditions) {
  EnterMenus();
  const std::uint32_t work = Work();
  WriteU32(work + 1660, 2);
  WriteF32(work + 1680, 0.0f);
  float expected = 0.0f;
  for (int i = 0; i < 20; ++i) {
    UpdateTitleTimers(work);
    expected = std::min(guest::FpuAdd(expected, 0.05f), 1.0f);
  }
  EXPECT_EQ(ReadF32(work + 1680), expected);
  EXPECT_LT(ReadF32(work + 1680), 1.0f);
  UpdateTitleTimers(work);
  EXPECT_EQ(ReadF32(work + 1680), 1.0f);
}

// Per frame: the clock (+1676) runs by g:0x410138. The logo (+1680) rises
// by g:0x41013C up to 1 below state 4; from state 4 on a positive level
// eases toward the rest level L (g:0x410140) by g:0x410144 while above it,
// else toward 0 by g:0x410148, snapping within g:0x410058. States 0..4 run
// the idle time (+1672) by g:0x41014C and clear the background's bands flag
// (+48); later states set it.
TEST_F(MenuScene, TitleTimersRunTheClockTheLogoAndTheIdleTimeByState) {
  const std::uint32_t work = 0x380000;
  WriteF32(0x410138, 0.5f);
  WriteF32(0x41013C, 0.25f);
  WriteF32(0x410140, 0.5f);
  WriteF32(0x410144, 0.5f);
  WriteF32(0x410148, 0.25f);
  WriteF32(0x41014C, 1.0f);
  WriteF32(0x410058, 0.05f);
  struct Case {
    std::uint32_t state;
    float logo, logo_after, idle_after;
    std::uint16_t bands_flag;
  };
  for (const Case& c : {Case{3, 0.9f, 1.0f, 3.0f, 0}, Case{0, 0.25f, 0.5f, 3.0f, 0},
                        Case{4, 0.75f, 0.625f, 3.0f, 0}, Case{4, 0.52f, 0.5f, 3.0f, 0},
                        Case{5, 0.5f, 0.125f, 2.0f, 1}, Case{6, 0.04f, 0.0f, 2.0f, 1},
                        Case{9, -0.5f, -0.5f, 2.0f, 1}}) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " logo " << c.logo);
    WriteU32(work + 1660, c.state);
    WriteF32(work + 1676, 2.0f);
    WriteF32(work + 1680, c.logo);
    WriteF32(work + 1672, 2.0f);
    WriteU16(kBackground + 48, 7);
    UpdateTitleTimers(work);
    EXPECT_EQ(ReadF32(work + 1676), 2.5f);
    EXPECT_EQ(ReadF32(work + 1680), c.logo_after);
    EXPECT_EQ(ReadF32(work + 1672), c.idle_after);
    EXPECT_EQ(ReadU16(kBackground + 48), c.bands_flag);
  }
  // A level of 0 is not eased, also toward a rest level below it.
  WriteF32(0x410140, -0.5f);
  WriteU32(work + 1660, 6);
  WriteF32(work + 1680, 0.0f);
  UpdateTitleTimers(work);
  EXPECT_EQ(ReadF32(work + 1680), 0.0f);
}

TEST_F(MenuScene, QuitGameFromTheMainMenuSetsTheHostQuitByte) {
  EnterMenus();
  ASSERT_TRUE(RunUntilState(2, 60));
  for (int i = 0; i < 130; ++i) Frame();  // the clock passes 2 seconds
  Frame(0x40);
  EXPECT_EQ(TitleState(), 4u);
  EXPECT_EQ(effects_.Count(2), 1u);
  ASSERT_TRUE(RunUntilState(6, 60));
  // List 0: items 0, 2..8 and QUIT GAME (item 1 disabled): eight steps down.
  const std::uint32_t set = Work() + 592;
  EXPECT_EQ(ReadU16(set + 8 + 4), 9u);
  for (int i = 0; i < 8; ++i) Frame(0, 2);
  EXPECT_EQ(GetSelectedMenuItem(set), 9u);
  EXPECT_EQ(MenuIndexWithQuit(set, 9), 64);
  Frame(0x10);
  EXPECT_EQ(TitleState(), 9u);
  EXPECT_EQ(guest::GetHostSettingsBlock()->quit_request, 0u);
  for (int i = 0; i < 60 && guest::GetHostSettingsBlock()->quit_request == 0; ++i) Frame();
  EXPECT_EQ(guest::GetHostSettingsBlock()->quit_request, 1u);
  // The QUIT GAME item existed only while the lists were built.
  EXPECT_EQ(ReadU16(0x39D5B0u + 4), 9u);
  EXPECT_EQ(ReadU32(0x39D5B0u + 20), kStrings);
}

TEST_F(MenuScene, BackOnTheFirstListReturnsToPressStartWithItsMusic) {
  EnterMenus();
  ASSERT_TRUE(RunUntilState(2, 60));
  for (int i = 0; i < 130; ++i) Frame();
  Frame(0x40);
  ASSERT_TRUE(RunUntilState(6, 60));
  // The menu plays entry 4 in the other slot.
  EXPECT_EQ(ReadU32(0x42D1D0u), 1u);
  EXPECT_EQ(ReadU16(0x42D1D8u + 2), 4u);
  Frame(0x20);
  EXPECT_EQ(TitleState(), 1u);
  EXPECT_EQ(effects_.Count(3), 1u);
  ASSERT_TRUE(RunUntilState(2, 60));
  EXPECT_EQ(ReadU32(0x42D1D0u), 0u);
  EXPECT_EQ(ReadU16(0x42D1D8u), 3u);
  EXPECT_EQ(ReadF32(Work() + 1672), 0.0f);
}

// The entry-count hooks the page passes (a development option arms one by
// address): 0x22DF00 on every title frame, 0x22D84C on every menu frame
// (state 6), 0x22D880 on a confirm in the menu and 0x22D748 on the confirm
// that leaves the press-start screen once the clock is past two seconds.
TEST_F(MenuScene, TheTitlePassesItsEntryCountHooksOnItsFramesAndConfirms) {
  const std::uint32_t work = 0x380000;
  struct Case {
    const char* name;
    std::uint32_t hook;
    bool whole_frame;  // the page's Run step, else the title update alone
    std::uint32_t state, pressed;
    float clock;
    bool fired;
  };
  const Case cases[] = {
      {"a title frame", 0x22DF00, true, 2, 0, 0.0f, true},
      {"the title update alone", 0x22DF00, false, 6, 0, 0.0f, false},
      {"a menu frame", 0x22D84C, false, 6, 0, 0.0f, true},
      {"the menu appearing", 0x22D84C, false, 4, 0, 0.0f, false},
      {"a confirm in the menu", 0x22D880, false, 6, 0x40, 0.0f, true},
      {"the menu without a confirm", 0x22D880, false, 6, 0, 0.0f, false},
      {"press start", 0x22D748, false, 2, 0x10, 3.0f, true},
      {"press start before two seconds", 0x22D748, false, 2, 0x10, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    TitleMenuSetup(work, 3);
    WriteU32(work + 1660, c.state);
    WriteF32(work + 1676, c.clock);
    WriteU32(kContext + 692, c.pressed);
    WriteU32(0x411810u, work);
    SetPacketPointer(0x1E00000);
    int fired = 0;
    guest::ArmEntryCountHook(c.hook, 1, [&fired] { ++fired; });
    if (c.whole_frame) {
      guest::GuestCallResult result{};
      RunTitle(&result, nullptr);
    } else {
      UpdateTitle(work);
    }
    guest::ArmEntryCountHook(0, 0, nullptr);
    EXPECT_EQ(fired, c.fired ? 1 : 0);
  }
}

// Of the pressed-button word only bits 0x10 and 0x40 confirm and bit 0x20
// goes back: every other single bit leaves the press-start screen (clock
// past two seconds) and the menu (list 0 current) as they are, silent.
TEST_F(MenuScene, OnlyTheConfirmAndBackBitsActOnTheTitle) {
  const std::uint32_t work = 0x380000, set = work + 592;
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    const std::uint32_t pressed = 1u << bit;
    const bool confirm = pressed == 0x10 || pressed == 0x40, back = pressed == 0x20;
    for (const std::uint32_t state : {2u, 6u}) {
      SCOPED_TRACE(testing::Message() << "bit " << bit << " state " << state);
      guest::GuestMemory::Instance().Fill(work, 0, 2048);
      TitleMenuSetup(work, 3);
      WriteU32(work + 1660, state);
      WriteF32(work + 1676, 3.0f);
      WriteU32(kContext + 692, pressed);
      WriteU16(kBackground + 50, 7);
      const std::uint32_t selects = effects_.Count(2), backs = effects_.Count(3);
      UpdateTitle(work);
      EXPECT_EQ(ReadU16(kBackground + 50), state == 6 ? 51u : 0u);  // the background's mask in the menu
      // Confirm on the press-start screen brings the menu in (state 4); in
      // the menu it chooses item 0, which opens list 1; back on list 0
      // returns to the press-start screen (state 1).
      std::uint32_t state_after = state, current = 0, select_sounds = 0, back_sounds = 0;
      if (confirm) {
        select_sounds = 1;
        if (state == 2) state_after = 4;
        else current = 1;
      }
      if (back && state == 6) state_after = 1, back_sounds = 1;
      EXPECT_EQ(ReadU32(work + 1660), state_after);
      EXPECT_EQ(ReadU32(set), current);
      EXPECT_EQ(effects_.Count(2), selects + select_sounds);
      EXPECT_EQ(effects_.Count(3), backs + back_sounds);
    }
  }
}

// The press-start screen's two marks, reached by steps that make the sums
// exact: a confirm counts once the clock (after this frame's step) is above
// 2, the demo starts once the idle time is above 19 (the background then
// fades out over 0.5); at exactly 2 or 19 the screen waits.
TEST_F(MenuScene, PressStartWaitsForTheClockAndTheIdleTimeToPassTheirMarks) {
  const std::uint32_t work = 0x380000;
  WriteF32(0x410138, 0.5f);  // clock step
  WriteF32(0x41014C, 0.5f);  // idle step
  struct Case {
    const char* name;
    float clock, idle;
    std::uint32_t pressed, state_after, background_fade;
  };
  const Case cases[] = {
      {"confirm with the clock at 2", 1.5f, 0.0f, 0x40, 2, 0},
      {"confirm with the clock past 2", 1.75f, 0.0f, 0x40, 4, 0},
      {"idle time at 19", 0.0f, 18.5f, 0, 2, 0},
      {"idle time past 19", 0.0f, 18.75f, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    WriteWords(kBackground, {0, 0, 0, 0});
    WriteU32(work + 1660, 2);
    WriteF32(work + 1676, c.clock);
    WriteF32(work + 1672, c.idle);
    WriteU32(kContext + 692, c.pressed);
    UpdateTitle(work);
    EXPECT_EQ(ReadU32(work + 1660), c.state_after);
    EXPECT_EQ(ReadU32(kBackground), c.background_fade);
    EXPECT_EQ(ReadF32(kBackground + 8), c.background_fade != 0 ? 0.5f : 0.0f);
  }
}

// Back on a later list makes list 0 current again and closes the list that
// was current (list state 3), with the back sound; the page stays in the
// menu and the other lists keep their states.
TEST_F(MenuScene, BackOnALaterListClosesItAndReturnsToListZero) {
  const std::uint32_t work = 0x380000, set = work + 592;
  for (const std::uint32_t current : {1u, 2u, 5u}) {
    SCOPED_TRACE(current);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    TitleMenuSetup(work, 3);
    WriteU32(set, current);
    SetMenuListState(set + 8 + 24 * current, 1);
    WriteU32(work + 1660, 6);
    WriteU32(kContext + 692, 0x20);
    const std::uint32_t backs = effects_.Count(3);
    UpdateTitle(work);
    EXPECT_EQ(ReadU32(work + 1660), 6u);
    EXPECT_EQ(ReadU32(set), 0u);
    EXPECT_EQ(effects_.Count(3), backs + 1);
    for (std::uint32_t j = 1; j < 6; ++j) EXPECT_EQ(ReadU16(set + 8 + 24 * j + 10), j == current ? 3u : 0u) << j;
    EXPECT_NE(ReadU16(set + 8 + 10), 3u);  // list 0 stays open
  }
}

// Leaving the title (for a sub-page, for a destination, or back to the
// press-start screen) writes each list's cursor back into its descriptor at
// 0x39D5B0 as an item index, counting the disabled items it skips over and,
// in list 0, the QUIT GAME item that exists only for the call; the
// descriptor keeps its nine items afterwards. The fixture disables item 1
// of list 0 and items 4 and 5 of list 2.
TEST_F(MenuScene, LeavingTheTitleStoresTheListCursorsBackIntoTheDescriptors) {
  const std::uint32_t work = 0x380000, set = work + 592;
  enum class Leave { kSubPage, kDestination, kBack };
  struct Case {
    const char* name;
    Leave leave;
    std::uint16_t cursor0, cursor2;  // among the enabled items
    std::uint16_t item0, item2;      // stored back
  };
  const Case cases[] = {
      {"to a sub-page", Leave::kSubPage, 2, 3, 3, 3},
      {"to a destination", Leave::kDestination, 1, 2, 2, 2},
      {"back on QUIT GAME", Leave::kBack, 8, 0, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(work, 0, 2048);
    for (std::uint32_t j = 0; j < 6; ++j) WriteU16(0x39D5B0u + 24 * j + 6, 0);
    TitleMenuSetup(work, 3);
    WriteU16(set + 8 + 6, c.cursor0);
    WriteU16(set + 8 + 48 + 6, c.cursor2);
    switch (c.leave) {
      case Leave::kSubPage: TitleLeaveToSubPage(work, 66); break;
      case Leave::kDestination: TitleLeaveToDestination(work, 2); break;
      case Leave::kBack:
        WriteU32(work + 1660, 6);
        WriteU32(kContext + 692, 0x20);
        UpdateTitle(work);
        ASSERT_EQ(ReadU32(work + 1660), 1u);
        break;
    }
    EXPECT_EQ(ReadU16(0x39D5B0u + 6), c.item0);
    EXPECT_EQ(ReadU16(0x39D5B0u + 48 + 6), c.item2);
    EXPECT_EQ(ReadU16(0x39D5B0u + 4), 9u);
  }
}

// The menu lists are drawn in states 1 and 4..9 only: the packets of every
// menu state are those of state 6, and those of states 0, 2 and 3 those of
// state 0, which has fewer.
TEST_F(MenuScene, TheMenuIsDrawnOnlyInTheMenuStates) {
  const std::uint32_t work = 0x380000, set = work + 592;
  WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});  // the 2D and pattern set-up chains
  WriteWords(0x384890u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
  WriteF32(0x410158, 0.0f);  // no scan pattern
  TitleMenuSetup(work, 3);
  for (int i = 0; i < 60; ++i) UpdateMenuLists(set, 0);  // the lists revealed
  WriteF32(work + 1680, 0.0f);                           // no logo
  std::size_t writes[10] = {};
  for (std::uint32_t state = 0; state < 10; ++state) {
    SCOPED_TRACE(state);
    WriteU32(work + 1660, state);
    SetPacketPointer(0x1E00000);
    DrawTitlePage(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    writes[state] = test::GifRegisterWrites(walk.GifRecords()).size();
  }
  EXPECT_GT(writes[6], writes[0]);
  for (std::uint32_t state = 0; state < 10; ++state) {
    const bool menu = state == 1 || state >= 4;
    EXPECT_EQ(writes[state], menu ? writes[6] : writes[0]) << state;
  }
}

// --- The page framework's own rules ------------------------------------------------------------

// Entering the menu scene sets the menu display (depth test 1, ALWAYS) and
// resets the menu music unless the scene came from the menus themselves.
TEST_F(MenuScene, EnteringTheMenusSetsTheirDisplayAndKeepsTheMusicOnlyFromSceneFour) {
  struct Case {
    std::uint16_t previous_scene;
    bool music_kept;
  };
  for (const Case c : {Case{4, true}, Case{6, false}, Case{2, false}, Case{5, false}}) {
    SCOPED_TRACE(c.previous_scene);
    WriteU16(kContext + 8, 4);
    WriteU16(kContext + 10, c.previous_scene);
    WriteU16(kContext + 14, 0);
    WriteU32(0x42D1D0u, 1);
    WriteU32(0x42D1D4u, 9);
    WriteWords(0x42D1D8u, {3 | 4u << 16, 2 | 1u << 16});
    WriteU16(kContext + 116, 1);
    WriteU8(kContext + 124, 0xEE);
    WriteU8(kContext + 125, 0);
    WriteU32(kContext + 72, 0);
    guest::GuestCallResult result;
    guest::GuestCallArgs args{};
    MenuEnterPage(&result, &args);
    // Two packet buffers of 0x40000 quadwords from the arena's start (its
    // base word 0x1000000), the second one current.
    EXPECT_EQ(ReadU32(kContext + 64), 0x1000000u);
    EXPECT_EQ(ReadU32(kContext + 68), 0x1400000u);
    EXPECT_EQ(ReadU32(kContext + 72), 1u);
    EXPECT_EQ(ReadU32(kContext + 56), 0x1400000u);
    EXPECT_EQ(ReadU32(0x41178Cu), 0x800000u);
    EXPECT_EQ(ReadU32(0x42D1D0u), c.music_kept ? 1u : 0u);
    EXPECT_EQ(ReadU32(0x42D1D4u), c.music_kept ? 9u : 0u);
    EXPECT_EQ(ReadU32(0x42D1D8u), c.music_kept ? (3 | 4u << 16) : 0u);
    EXPECT_EQ(ReadU32(0x42D1DCu), c.music_kept ? (2 | 1u << 16) : 0u);

    EXPECT_EQ(ReadU8(kContext + 126), 1u);
    EXPECT_EQ(ReadU64(kContext + 272), 0x30000u);  // TEST_1: ZTE, ZTST 1 (always)
    EXPECT_EQ(ReadU64(kContext + 512), 0x30000u);  // and its restore after the clear
    EXPECT_EQ(ReadU8(kContext + 127), 2u);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCu);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCu);
    EXPECT_EQ(ReadU16(kContext + 112), 640u);
    EXPECT_EQ(ReadU16(kContext + 114), 448u);
    EXPECT_EQ(ReadU16(kContext + 116), 640u);
    EXPECT_EQ(ReadU8(kContext + 124), 0u);     // draw format
    EXPECT_EQ(ReadU8(kContext + 125), 0x31u);  // Z format
    EXPECT_EQ(ReadU16(kContext + 118), 224u);
    EXPECT_EQ(ReadU32(kContext + 120), 0x80000000u);
    WriteU32(0x41178Cu, 0);  // the arena as it was (packet buffers and mark dropped)
    WriteU8(0x411794u, 0);
  }
}

// The per-frame work of scene 4 after the step's handler: the background
// is updated only while it is active, and the current music slot (bit 0 of
// the slot word) in state 1 is faded to full volume and played once its
// stream channel is idle, or its channel is stopped and it waits a frame.
TEST_F(MenuScene, TheSceneFrameServesTheBackgroundAndStartsTheSlotOnAnIdleChannel) {
  WriteU16(kContext + 8, 4);
  WriteU16(kContext + 14, 1);  // the sub-page step: only the background is drawn
  WriteU16(0x410E7Eu, 45);
  struct Case {
    bool idle, active;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.idle);
    WriteWords(0x42CEACu, {0, 0, 0});  // an empty music queue
    WriteU32(0x42D1D0u, 3);            // slot 1 current
    WriteWords(0x42D1D8u, {5 | 6u << 16, 1 | 1u << 16});
    WriteU32(0x353BF8u + 52, 1);  // slot 0's channel idle, but not the current one
    WriteU32(0x353BF8u + 148 + 52, c.idle ? 1 : 0);
    WriteU16(0x353BF8u + 148 + 100, 7);
    WriteF32(0x353BF8u + 148 + 104, 9.0f);
    WriteWords(0x353BF8u + 148 + 108, {3, 4});
    // The background's fade runs from time 0 over one second.
    WriteU32(kBackground + 16, c.active ? 1 : 0);
    WriteWords(kBackground, {1, 0, std::bit_cast<std::uint32_t>(1.0f), 0});
    guest::GuestCallResult result;
    guest::GuestCallArgs args{};
    SceneMenu(&result, &args);

    EXPECT_EQ(ReadF32(kBackground + 4), c.active ? 1.0f / 60.0f : 0.0f);
    EXPECT_EQ(ReadU16(0x42D1DCu), 1u);
    EXPECT_EQ(ReadU16(0x42D1DCu + 2), c.idle ? 2u : 1u);
    // The queue: the stop of channel 1 (mask 2), then for an idle channel
    // the play of entry 6 on channel 1.
    EXPECT_EQ(ReadU32(0x42CEB4u), c.idle ? 2u : 1u);
    EXPECT_EQ(ReadU8(0x42CEBCu + 0), 2u);
    EXPECT_EQ(ReadU8(0x42CEBCu + 1), 3u);
    if (c.idle) {
      EXPECT_EQ(ReadU8(0x42CEBCu + 8), 1u);
      EXPECT_EQ(ReadU8(0x42CEBCu + 9), 1u);
      EXPECT_EQ(ReadU16(0x42CEBCu + 10), 6u);
    }
    // Full volume at once (time 0, mode 1) for a started slot.
    EXPECT_EQ(ReadU16(0x353BF8u + 148 + 100), c.idle ? 1u : 7u);
    EXPECT_EQ(ReadF32(0x353BF8u + 148 + 104), c.idle ? 0.0f : 9.0f);
    EXPECT_EQ(ReadU32(0x353BF8u + 148 + 108), c.idle ? 255u : 3u);
    EXPECT_EQ(ReadU32(0x353BF8u + 148 + 112), c.idle ? 255u : 4u);
  }
}

// The music reset clears the queue and queues the stop of every channel and
// a command 4 with the guest float at 0x410128 in units of the one at
// 0x40FFF0 (3.0 / 0.25 = 12), level 255.
TEST_F(MenuScene, TheMusicResetStopsEveryChannelOverItsGuestTime) {
  WriteF32(0x410128u, 3.0f);
  WriteF32(0x40FFF0u, 0.25f);
  WriteWords(0x42CEACu, {4, 9, 5});
  WriteU32(0x42D1D4u, 7);
  ResetMenuBgm();
  EXPECT_EQ(ReadU32(0x42D1D4u), 0u);
  EXPECT_EQ(ReadU32(0x42CEACu), 0u);
  EXPECT_EQ(ReadU32(0x42CEB4u), 2u);
  EXPECT_EQ(ReadU8(0x42CEBCu + 0), 0x3Fu);
  EXPECT_EQ(ReadU8(0x42CEBCu + 1), 3u);
  EXPECT_EQ(ReadU8(0x42CEBCu + 9), 4u);
  EXPECT_EQ(ReadU16(0x42CEBCu + 10), 12u);
  EXPECT_EQ(ReadU16(0x42CEBCu + 12), 255u);
}

// The music entry by page kind and mission number, at the bounds of 13 and 18.
TEST_F(MenuScene, TheMenuMusicEntryFollowsThePageKindAndMission) {
  struct Case {
    std::int32_t kind, mission;
    std::uint32_t entry;
  };
  for (const Case& c : {Case{0, 18, 65}, Case{0, 12, 1}, Case{0, 13, 2}, Case{0, 17, 2}, Case{0, 19, 2},
                        Case{1, 18, 3}, Case{1, 12, 5}, Case{1, 13, 6}, Case{1, 19, 6}, Case{2, 18, 8},
                        Case{2, 12, 7}, Case{2, 19, 7}, Case{3, 18, 0}, Case{-1, 12, 0}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.mission);
    EXPECT_EQ(SelectMenuBgmTrack(c.kind, c.mission), c.entry);
  }
}

TEST_F(MenuScene, JumpsDestinationsAndSubPages) {
  WriteU16(kContext + 8, 4);
  WriteU16(kContext + 10, 4);
  // The destination table's 35 entries: step 7 + 2 x destination.
  for (std::uint32_t i = 0; i < 36; ++i) WriteU16(0x3845F8u + 2 * i, static_cast<std::uint16_t>(7 + 2 * i));
  guest::GuestCallResult result;
  guest::GuestCallArgs args{};
  struct Destination {
    std::uint16_t destination, step;
  };
  // Beyond the table (35 and more): entry 0.
  for (const Destination& d : {Destination{40, 7}, Destination{35, 7}, Destination{34, 75}, Destination{3, 13}}) {
    SCOPED_TRACE(d.destination);
    WriteU16(0x410E7Cu, d.destination);
    MenuEnterPage(&result, &args);
    EXPECT_EQ(ReadU16(kContext + 16), d.step);
    WriteU32(0x41178Cu, 0);
    WriteU8(0x411794u, 0);
  }
  struct Case {
    std::uint16_t sub_page, step;
  };
  for (const Case& c : {Case{45, 45}, Case{89, 89}, Case{90, 2}, Case{200, 2}}) {
    WriteU16(0x410E7Eu, c.sub_page);
    MenuEnterSubPage(&result, &args);
    EXPECT_EQ(ReadU16(kContext + 16), c.step);
  }
  // Every jump passes the entry-count hook at 0x226450, any kind.
  int hooked = 0;
  guest::ArmEntryCountHook(0x226450u, 2, [&hooked] { ++hooked; });
  MenuJump(9, 0);
  EXPECT_EQ(hooked, 0);
  MenuJump(9, 0);
  EXPECT_EQ(hooked, 1);
  guest::ArmEntryCountHook(0, 0, nullptr);
  MenuJump(1, 66);
  EXPECT_EQ(ReadU16(0x410E7Eu), 66u);
  EXPECT_EQ(ReadU16(kContext + 16), 1u);
  MenuJump(3, 0);
  EXPECT_EQ(ReadU8(kMission + 42), 1u);
  EXPECT_EQ(ReadU16(kContext + 12), 2u);
  GotoMenuPage(12);
  EXPECT_EQ(ReadU16(0x410E7Cu), 12u);
  EXPECT_EQ(ReadU16(kContext + 12), 4u);
  EXPECT_EQ(SelectMenuBgmTrack(0, 18), 65u);
  EXPECT_EQ(SelectMenuBgmTrack(1, 12), 5u);
  EXPECT_EQ(SelectMenuBgmTrack(2, 3), 7u);
  EXPECT_EQ(SelectMenuBgmTrack(5, 3), 0u);
}

// Jumps of kinds 2 and 3 start the mission (flag +42 of the mission context
// 0 or 1) with both music slots stopped over 2 seconds; other kinds change
// nothing.
TEST_F(MenuScene, MissionJumpsSetTheirFlagAndFadeTheMusicOut) {
  struct Case {
    std::int32_t kind;
    std::uint8_t flag;
    std::uint16_t next_scene;
  };
  for (const Case& c : {Case{2, 0, 2}, Case{3, 1, 2}, Case{4, 0xEE, 9}, Case{-1, 0xEE, 9}}) {
    SCOPED_TRACE(c.kind);
    WriteU8(kMission + 42, 0xEE);
    WriteU16(kContext + 12, 9);
    WriteU32(0x42D1D0u, 1);
    WriteWords(0x42D1D8u, {5 | 6u << 16, 2 | 1u << 16});
    for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) {
      WriteU16(ch + 100, 7);
      WriteF32(ch + 104, 9.0f);
      WriteWords(ch + 108, {3, 4});
    }
    MenuJump(c.kind, 0);
    const bool jumped = c.next_scene == 2;
    EXPECT_EQ(ReadU8(kMission + 42), c.flag);
    EXPECT_EQ(ReadU16(kContext + 12), c.next_scene);
    EXPECT_EQ(ReadU32(0x42D1D0u), jumped ? 0u : 1u);
    EXPECT_EQ(ReadU32(0x42D1DCu), jumped ? 0u : (2 | 1u << 16));
    EXPECT_EQ(ReadU32(0x42D1D8u), 5 | 6u << 16);  // the entries stay
    for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) {
      EXPECT_EQ(ReadU16(ch + 100), jumped ? 2u : 7u);
      EXPECT_EQ(ReadF32(ch + 104), jumped ? 2.0f : 9.0f);
      EXPECT_EQ(ReadU32(ch + 108), jumped ? 0u : 3u);
      EXPECT_EQ(ReadU32(ch + 112), jumped ? 0u : 4u);
    }
  }
}

TEST_F(MenuScene, MusicKeepsAStartingEntryAndAlternatesSlotsForANewOne) {
  ResetMenuBgm();
  MenuBgmPlay(7);
  EXPECT_EQ(ReadU32(0x42D1D0u), 0u);
  EXPECT_EQ(ReadU16(0x42D1DCu), 1u);
  MenuBgmPlay(7);  // already starting: unchanged
  EXPECT_EQ(ReadU32(0x42D1D0u), 0u);
  MenuBgmPlay(8);
  EXPECT_EQ(ReadU32(0x42D1D0u), 1u);
  EXPECT_EQ(ReadU16(0x42D1D8u + 2), 8u);
  EXPECT_EQ(ReadU16(0x353BF8u + 100), 2u);  // slot 0 fades out and stops
  MenuBgmPlay(9);
  EXPECT_EQ(ReadU32(0x42D1D0u), 0u);
  MenuBgmStop(1.0f);
  EXPECT_EQ(ReadU16(0x42D1DCu), 0u);
  EXPECT_EQ(ReadU16(0x42D1DCu + 2), 0u);
}

// A play request: the entry already starting (state 1) or playing (state 2)
// in the current slot is left alone; a busy slot (any other state but 0) is
// faded to silence over 3 seconds and stopped, and the other slot takes the
// entry; an idle slot takes it itself. The slot taking it has its channel
// stopped (mask 1 << slot) and starts in state 1.
TEST_F(MenuScene, MusicRequestsFadeABusySlotAndTakeTheOther) {
  struct Case {
    std::uint32_t slot;
    std::uint16_t state, entry, request;
    bool unchanged;
    std::uint32_t new_slot;
    bool faded;
  };
  for (const Case& c : {Case{0, 2, 7, 7, true, 0, false}, Case{0, 1, 7, 7, true, 0, false},
                        Case{0, 3, 7, 7, false, 1, true}, Case{0, 2, 7, 8, false, 1, true},
                        Case{1, 0, 7, 8, false, 1, false}, Case{1, 1, 4, 8, false, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.slot << " " << c.state << " " << c.request);
    WriteWords(0x42CEACu, {0, 0, 0});
    WriteU32(0x42D1D0u, c.slot);
    WriteWords(0x42D1D8u, {0, 0});
    WriteU16(0x42D1D8u + 2 * c.slot, c.entry);
    WriteU16(0x42D1DCu + 2 * c.slot, c.state);
    for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) {
      WriteU16(ch + 100, 7);
      WriteF32(ch + 104, 9.0f);
      WriteWords(ch + 108, {3, 4});
    }
    MenuBgmPlay(c.request);
    if (c.unchanged) {
      EXPECT_EQ(ReadU32(0x42CEB4u), 0u);
      EXPECT_EQ(ReadU32(0x42D1D0u), c.slot);
      EXPECT_EQ(ReadU16(0x42D1DCu + 2 * c.slot), c.state);
      continue;
    }
    EXPECT_EQ(ReadU32(0x42D1D0u), c.new_slot);
    EXPECT_EQ(ReadU16(0x42D1D8u + 2 * c.new_slot), c.request);
    EXPECT_EQ(ReadU16(0x42D1DCu + 2 * c.new_slot), 1u);
    EXPECT_EQ(ReadU32(0x42CEB4u), 1u);
    EXPECT_EQ(ReadU8(0x42CEBCu), 1u << c.new_slot);
    EXPECT_EQ(ReadU8(0x42CEBCu + 1), 3u);
    const std::uint32_t old = 0x353BF8u + 148 * c.slot;
    EXPECT_EQ(ReadU16(old + 100), c.faded ? 2u : 7u);
    EXPECT_EQ(ReadF32(old + 104), c.faded ? 3.0f : 9.0f);
    EXPECT_EQ(ReadU32(old + 108), c.faded ? 0u : 3u);
    EXPECT_EQ(ReadU32(old + 112), c.faded ? 0u : 4u);
  }
}

TEST_F(MenuScene, TheLoadQueueHoldsThirtyOneRequestsAndKeepsAMismatchedArchive) {
  const std::uint32_t queue = 0x350000, list = 0x351000;
  ClearFileLoadQueue(queue);
  EXPECT_EQ(ProcessFileLoadQueue(queue), -1);
  EXPECT_EQ(ReadF32(queue + 8), 0.0f);  // an empty queue leaves the time alone
  for (int i = 0; i < 31; ++i) EXPECT_EQ(QueueFileLoad(queue, 176, 3, list), 0);
  EXPECT_EQ(QueueFileLoad(queue, 176, 3, list), -1);
  // The archive holds 2 members, not 3: -2, the request stays, the list stays 0.
  WriteU32(list, 0x1234);
  ClearFileLoadQueue(queue);
  QueueFileLoad(queue, 176, 3, list);
  EXPECT_EQ(ReadU32(list), 0u);
  std::int32_t r = 1;
  for (int i = 0; i < 20 && r == 1; ++i) {
    ServiceCdLoader();
    r = ProcessFileLoadQueue(queue);
  }
  EXPECT_EQ(r, -2);
  EXPECT_EQ(ProcessFileLoadQueue(queue), -2);
  EXPECT_EQ(ReadU16(queue), 0u);
  EXPECT_EQ(ReadU32(list), 0u);
}

// Requests are served oldest first: the first (2 sub-files, as the archive
// has) completes and fills its list before the second (3, a mismatch) is
// even started.
TEST_F(MenuScene, TheLoadQueueServesTheOldestRequestFirst) {
  const std::uint32_t queue = 0x350000, first = 0x351000, second = 0x352000;
  ClearFileLoadQueue(queue);
  WriteF32(0x41011C, 0.5f);
  ASSERT_EQ(QueueFileLoad(queue, 176, 2, first), 0);
  ASSERT_EQ(QueueFileLoad(queue, 176, 3, second), 0);
  EXPECT_EQ(ReadU16(queue + 2), 2u);
  std::int32_t r = 1;
  int frames = 0;
  for (; frames < 20 && r == 1; ++frames) {
    ServiceCdLoader();
    r = ProcessFileLoadQueue(queue);
  }
  EXPECT_EQ(r, 2);
  EXPECT_EQ(ReadF32(queue + 8), 0.5f * static_cast<float>(frames));
  const std::uint32_t block = ReadU32(queue + 16 + 8);
  EXPECT_NE(block, 0u);
  EXPECT_EQ(ReadU32(first), block + ReadU32(block + 4));
  EXPECT_EQ(ReadU32(first + 4), block + ReadU32(block + 8));
  EXPECT_EQ(ReadU16(queue + 0), 1u);  // read index past the first request
  EXPECT_EQ(ReadU16(queue + 6), 0u);  // not busy
  EXPECT_EQ(ReadU32(second), 0u);
  // The second is started on the next call and keeps the queue at -2.
  r = 1;
  for (int i = 0; i < 20 && r == 1; ++i) {
    ServiceCdLoader();
    r = ProcessFileLoadQueue(queue);
  }
  EXPECT_EQ(r, -2);
  EXPECT_EQ(ReadU16(queue + 6), 3u);
  EXPECT_EQ(ReadU16(queue + 0), 1u);
}

// The indices wrap from 31 to 0: a request queued at write index 31 lands
// in the last entry (+512) with its zero words, and once served moves the
// read index to 0. Write 31 with read 0 is full.
TEST_F(MenuScene, TheLoadQueueIndicesWrapAfterTheLastEntry) {
  const std::uint32_t queue = 0x350000, list = 0x351000;
  ClearFileLoadQueue(queue);
  WriteU16(queue + 0, 31);
  WriteU16(queue + 2, 31);
  WriteWords(queue + 512, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  WriteWords(list, {7, 7, 7});
  ASSERT_EQ(QueueFileLoad(queue, 176, 2, list), 0);
  EXPECT_EQ(ReadU16(queue + 2), 0u);
  EXPECT_EQ(ReadU16(queue + 512), 176u);
  EXPECT_EQ(ReadU16(queue + 514), 2u);
  EXPECT_EQ(ReadU32(queue + 516), 0u);
  EXPECT_EQ(ReadU32(queue + 524), list);
  EXPECT_EQ(ReadU32(list), 0u);
  EXPECT_EQ(ReadU32(list + 4), 0u);
  EXPECT_EQ(ReadU32(list + 8), 7u);  // only the request's sub-file count is cleared
  std::int32_t r = 1;
  for (int i = 0; i < 20 && r == 1; ++i) {
    ServiceCdLoader();
    r = ProcessFileLoadQueue(queue);
  }
  ASSERT_EQ(r, 2);
  EXPECT_EQ(ReadU16(queue + 0), 0u);
  const std::uint32_t block = ReadU32(queue + 520);
  EXPECT_EQ(ReadU32(list), block + ReadU32(block + 4));
  EXPECT_EQ(ReadU32(list + 4), block + ReadU32(block + 8));
  EXPECT_EQ(ReadU32(list + 8), 7u);  // the word after the request's list is left alone
  EXPECT_EQ(ProcessFileLoadQueue(queue), -1);

  WriteU16(queue + 0, 0);
  WriteU16(queue + 2, 31);
  EXPECT_EQ(QueueFileLoad(queue, 176, 2, list), -1);
  WriteU16(queue + 0, 1);
  EXPECT_EQ(QueueFileLoad(queue, 176, 2, list), 0);
  EXPECT_EQ(ReadU16(queue + 2), 0u);
  EXPECT_EQ(QueueFileLoad(queue, 176, 2, list), -1);  // write 0 behind read 1: full
  // An odd count clears that many words.
  ClearFileLoadQueue(queue);
  WriteWords(list, {0x07070707u, 0x07070707u, 0x07070707u, 0x07070707u});
  ASSERT_EQ(QueueFileLoad(queue, 176, 3, list), 0);
  EXPECT_EQ(ReadU32(list + 4), 0u);
  EXPECT_EQ(ReadU32(list + 8), 0u);
  EXPECT_EQ(ReadU32(list + 12), 0x07070707u);
}

TEST_F(MenuScene, SavedSelectionsAreClampedToUnlockedAircraft) {
  // Aircraft 5 unlocked in second-selection mask 1 (bits 8, 9) and in
  // third-selection mask 2.
  WriteU64(0x2A0320 + 8, 3ull << 8);
  WriteU64(0x2A0338 + 16, 3ull << 8);
  // The word after the third group (campaign totals) has aircraft 5's bits
  // set: a third selection of 3 still resets to 0.
  WriteU64(0x2A0338 + 24, 3ull << 8);
  struct Case {
    std::uint16_t aircraft, second, third;
    std::uint16_t out_aircraft, out_second, out_third;
  };
  for (const Case& c : {Case{5, 1, 2, 5, 1, 2}, Case{5, 0, 2, 2, 0, 2}, Case{5, 1, 1, 5, 1, 0},
                        Case{30, 7, 9, 2, 0, 0}, Case{5, 1, 3, 5, 1, 0}}) {
    SCOPED_TRACE(c.aircraft);
    WriteU16(0x2A15B8u + 6, c.aircraft);
    WriteU16(0x2A15B8u + 8, c.second);
    WriteU16(0x2A15B8u + 10, c.third);
    ClampUnlockedSelection();
    EXPECT_EQ(ReadU16(0x2A15B8u + 6), c.out_aircraft);
    EXPECT_EQ(ReadU16(0x2A15B8u + 8), c.out_second);
    EXPECT_EQ(ReadU16(0x2A15B8u + 10), c.out_third);
  }
  // The mission number of campaign entry 2 of list 0.
  WriteU16(0x406E08u, 3);
  WriteU16(0x406E08u + 2, 4);
  WriteU16(0x384800u + 2 * 5, 21);
  WriteU16(0x384800u + 2 * 4, 20);
  EXPECT_EQ(LookupMissionNumber(0, 2), 21u);
  EXPECT_EQ(LookupMissionNumber(0, 9), 20u);
  EXPECT_EQ(LookupMissionNumber(4, 2), 1u);
  WriteU16(0x2A15B8u, 2);
  WriteU8(0x2A15BAu, 6);
  WriteU16(0x2A15B8u + 6, 5);
  WriteU16(0x2A15B8u + 8, 1);
  WriteU16(0x2A15B8u + 10, 2);
  guest::GuestMemory::Instance().Fill(kMission, 0xEE, 48);
  ClampSelectionAndSetupMission();
  EXPECT_EQ(ReadU8(kMission + 39), 21u);
  EXPECT_EQ(ReadU8(kMission + 37), 1u);
  EXPECT_EQ(ReadU8(kMission + 0), 5u);
  EXPECT_EQ(ReadU8(kMission + 16), 5u);
  EXPECT_EQ(ReadU8(kMission + 1), 1u);
  EXPECT_EQ(ReadU8(kMission + 17), 1u);
  EXPECT_EQ(ReadU8(kMission + 3), 2u);
  EXPECT_EQ(ReadU8(kMission + 19), 2u);
  EXPECT_EQ(ReadU8(kMission + 40), 6u);
  EXPECT_EQ(ReadU8(kMission + 41), 1u);
  EXPECT_EQ(ReadU8(kMission + 2), 0xEEu);
}

// The bounds of the selections: aircraft 1..21 (others read as 2), second
// selection 0..2 (others read as 0), both of an aircraft's two bits set; the
// third selection is checked with the aircraft as found, before its reset.
TEST_F(MenuScene, SelectionBoundsAndBothUnlockBitsAreChecked) {
  const std::uint64_t a1 = 3ull << 0, a2 = 3ull << 2, a21 = 3ull << 40;
  WriteU64(0x2A0320 + 16, a1 | a2 | a21 | 1ull << 12 | 1ull << 15);  // 7 and 8: one bit each
  WriteU64(0x2A0320 + 8, a21);  // second selection 1: only reached by a word below 3
  WriteU64(0x2A0338, a21);
  WriteU64(0x2A0338 + 8, a1 | a2 | a21 | 3ull << 12);  // third selection 1: also aircraft 7
  struct Case {
    std::uint16_t aircraft, second, third;
    std::uint16_t out_aircraft, out_second, out_third;
  };
  for (const Case& c : {Case{21, 2, 1, 21, 2, 1}, Case{1, 2, 1, 1, 2, 1}, Case{22, 2, 1, 2, 2, 1},
                        Case{0, 2, 1, 2, 2, 1}, Case{21, 3, 1, 2, 0, 1}, Case{7, 2, 1, 2, 0, 1},
                        Case{8, 2, 1, 2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.aircraft << " " << c.second);
    WriteU16(0x2A15BEu, c.aircraft);
    WriteU16(0x2A15C0u, c.second);
    WriteU16(0x2A15C2u, c.third);
    ClampUnlockedSelection();
    EXPECT_EQ(ReadU16(0x2A15BEu), c.out_aircraft);
    EXPECT_EQ(ReadU16(0x2A15C0u), c.out_second);
    EXPECT_EQ(ReadU16(0x2A15C2u), c.out_third);
  }
  // Mission lists 0..3 (list 3: one entry from index 7); entry n of a list
  // of 3 from index 4: n = 3 is the last, n = 4 and n = 0 the first.
  WriteWords(0x406E08u, {3 | 4u << 16, 0, 0, 1 | 7u << 16});
  WriteWords(0x384800u + 8, {20 | 21u << 16, 22 | 23u << 16});
  EXPECT_EQ(LookupMissionNumber(0, 3), 22u);
  EXPECT_EQ(LookupMissionNumber(0, 4), 20u);
  EXPECT_EQ(LookupMissionNumber(0, 0), 20u);
  EXPECT_EQ(LookupMissionNumber(3, 1), 23u);
  EXPECT_EQ(LookupMissionNumber(3, 2), 23u);
  EXPECT_EQ(GetSaveSpaceNeeded(), 75);
}

}  // namespace
}  // namespace title_page_test
}  // namespace tavo::game
