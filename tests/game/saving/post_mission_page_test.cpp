#include "saving/post_mission_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "dma_walker.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "played_effects.h"
#include "post_mission_frames.h"
#include "saving/mission_records.h"
#include "synthetic_font.h"

namespace post_mission_page_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kResult = 0x500100;
constexpr std::uint32_t kConfirm = 0x10, kBack = 0x20;
constexpr std::uint16_t kUnset = 0xFFFF;
constexpr std::uint32_t kOptions = 0x2A15B8;  // GameOptions: +0 mission reached
// Page states and item ids.
constexpr std::int32_t kWaiting = 0, kActive = 1, kLeavingByPage = 2, kLeavingByBoth = 3;
constexpr std::uint32_t kContinue = 0, kRetry = 1, kSave = 2, kQuit = 3, kSaveToHdd = 4, kSaveToCard = 5;

class PostMissionPage : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    WriteU32(kMainContextPointerWord, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x1000000);
    WriteU32(0x410E88, kBackground);
    tavo::test::WritePostMissionPageData(kPackets);
    // The campaign: mission 5 reached and a pending campaign result for it.
    WriteU32(0x4104A4, kMission);
    WriteU32(0x4114D8, kResult);
    WriteU16(kOptions, 5);
    WriteU16(kResult + 0, 1);  // pending
    WriteU8(kResult + 5, 5);
    WriteU32(kResult + 12, 1000);
    WriteU16(kMenuDestination, kUnset);
    WriteU16(kMenuSubPage, kUnset);
  }

  static std::uint32_t Open(std::uint16_t step) {
    WriteU32(kArenaUsedWord, 0);
    return tavo::test::OpenPostMissionPage(step);
  }
  static std::int32_t State(std::uint32_t page) {
    return static_cast<std::int32_t>(ReadU32(page + 1648));
  }
  static void Frame(std::uint32_t pressed) { tavo::test::PostMissionFrame(pressed); }
  static bool PointAt(std::uint32_t page, std::uint32_t item) { return tavo::test::PointAtPostMissionItem(page, item); }
  // Frames until the page has jumped (or 200 frames).
  bool RunUntilLeft() {
    for (int i = 0; i < 200; ++i) {
      if (ReadU16(kMenuDestination) != kUnset || ReadU16(kMenuSubPage) != kUnset ||
          ReadU16(kContext + scene_field::kNextScene) == 2)
        return true;
      Frame(0);
    }
    return false;
  }
  static void WaitActive(std::uint32_t page) { ASSERT_EQ(tavo::test::WaitPostMissionActive(page), kActive); }

  tavo::test::PlayedEffects effects_;
};

// Every item from both entries: where it leaves to, how (page fade alone or
// with the background), and whether it commits the result and advances the
// campaign first.
TEST_F(PostMissionPage, ItemsLeaveToTheirPages) {
  const struct {
    const char* name;
    std::uint16_t step;
    std::uint32_t item;
    std::int32_t leaving_state;
    std::uint16_t destination, sub_page;
    bool retry, committed;
  } cases[] = {
      {"continue", 37, kContinue, kLeavingByBoth, 2, kUnset, false, true},
      {"retry", 37, kRetry, kLeavingByBoth, kUnset, kUnset, true, false},
      {"save without the HDD copy", 37, kSave, kLeavingByPage, kUnset, 75, false, false},
      {"save without the HDD copy, entered as 38", 38, kSave, kLeavingByPage, kUnset, 76, false, false},
      {"quit", 38, kQuit, kLeavingByBoth, 0, kUnset, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::uint32_t page = Open(c.step);
    EXPECT_EQ(ReadU32(page + 1644), c.step == 38 ? 1u : 0u);
    WaitActive(page);
    ASSERT_TRUE(PointAt(page, c.item));
    Frame(kConfirm);
    EXPECT_EQ(State(page), c.leaving_state);
    EXPECT_EQ(effects_.Count(2), 1u);
    ASSERT_TRUE(RunUntilLeft());
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
    EXPECT_EQ(ReadU16(kMenuSubPage), c.sub_page);
    EXPECT_EQ(ReadU8(kMission + 42), c.retry ? 1 : 0);
    EXPECT_EQ(MissionResultPending(), !c.committed);
    EXPECT_EQ(ReadU16(kOptions), c.committed ? 6 : 5);
    EXPECT_EQ(ReadU8(kMission + 39), c.committed ? 106 : 0);
  }
}

// The lists: entered as 37 the quit item is left out, entered as 38 continue
// and retry are; item 2 opens the save list while the HDD copy is in use,
// whose items save to the HDD or the card; back returns to list 0 with the
// back sound, and back on list 0 does nothing.
TEST_F(PostMissionPage, SaveListAndBack) {
  std::uint32_t page = Open(37);
  WaitActive(page);
  EXPECT_FALSE(PointAt(page, kQuit));
  page = Open(38);
  WaitActive(page);
  EXPECT_FALSE(PointAt(page, kContinue));
  EXPECT_FALSE(PointAt(page, kRetry));

  WriteU32(kContext + scene_field::kFlags, 0x80000);
  const std::uint32_t set = page + 576;
  ASSERT_TRUE(PointAt(page, kSave));
  Frame(kBack);
  EXPECT_EQ(ReadU16(kBackground + 50), 19);  // list 0 current
  EXPECT_EQ(effects_.Count(3), 0u);
  EXPECT_EQ(State(page), kActive);
  Frame(kConfirm);
  EXPECT_EQ(ReadU32(set + list_set_field::kCurrent), 1u);
  EXPECT_EQ(State(page), kActive);
  EXPECT_EQ(effects_.Count(2), 1u);
  EXPECT_EQ(ReadU16(page + 608 + menu_list_field::kState), 1);  // list 1 opened
  const std::uint16_t list0_state = ReadU16(page + 584 + menu_list_field::kState);
  Frame(0);
  EXPECT_EQ(ReadU16(kBackground + 50), 51);  // list 1 current
  Frame(kBack);
  EXPECT_EQ(ReadU32(set + list_set_field::kCurrent), 0u);
  EXPECT_EQ(effects_.Count(3), 1u);
  EXPECT_EQ(ReadU16(page + 608 + menu_list_field::kState), 3);  // list 1 closing
  EXPECT_EQ(ReadU16(page + 584 + menu_list_field::kState), list0_state);

  const struct {
    std::uint16_t step;
    std::uint32_t item;
    std::uint16_t sub_page;
  } saves[] = {{37, kSaveToHdd, 82}, {37, kSaveToCard, 75}, {38, kSaveToHdd, 83}, {38, kSaveToCard, 76}};
  for (const auto& [step, item, sub_page] : saves) {
    SCOPED_TRACE(testing::Message() << "step " << step << " item " << item);
    WriteU16(kMenuSubPage, kUnset);
    page = Open(step);
    WriteU32(kContext + scene_field::kFlags, 0x80000);
    WaitActive(page);
    ASSERT_TRUE(PointAt(page, kSave));
    Frame(kConfirm);
    ASSERT_TRUE(PointAt(page, item));
    Frame(kConfirm);
    EXPECT_EQ(State(page), kLeavingByPage);
    ASSERT_TRUE(RunUntilLeft());
    EXPECT_EQ(ReadU16(kMenuSubPage), sub_page);
    EXPECT_TRUE(MissionResultPending());
  }
}

// Two item lists with the disabled-item masks {8, 0} (entered as 37) or
// {3, 0} (entered as 38).
TEST_F(PostMissionPage, TheListsAndTheirDisabledItems) {
  for (const std::uint16_t step : {37, 38}) {
    SCOPED_TRACE(step);
    const std::uint32_t page = Open(step);
    EXPECT_EQ(ReadU32(page + 576 + 4), 2u);  // list count
    EXPECT_EQ(ReadU32(page + 576 + 856), step == 38 ? 3u : 8u);
    EXPECT_EQ(ReadU32(page + 576 + 860), 0u);
  }
}

// The help text's typing: a new help message restarts the box's counter
// (+1616) at the float at 0x41028C; every frame of the active page then
// advances it by the float at 0x410290 (40), without restarting it while
// the selection stays. While the text types, the typing sound (9) plays on
// the frames whose number (MainContext +40) is a multiple of 3.
TEST_F(PostMissionPage, HelpTextTypesOnUntilTheSelectionChanges) {
  WriteF32(0x41028C, -100.0f);
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kContinue));
  const std::uint32_t typed_before = effects_.Count(9);
  Frame(0);
  EXPECT_EQ(ReadF32(page + 1616), -60.0f);
  Frame(0);
  EXPECT_EQ(ReadF32(page + 1616), -20.0f);
  ASSERT_TRUE(PointAt(page, kRetry));
  Frame(0);
  EXPECT_EQ(ReadF32(page + 1616), -60.0f);
  EXPECT_EQ(effects_.Count(9) - typed_before, 1u);  // three consecutive frames
}

// The typing sound plays on the frames whose number, the whole 32-bit word
// at MainContext +40, is a multiple of 3, while the typing counter is above 0
// and below the box's glyph total (+20). The item list plays the same sound
// on such frames, so each frame number runs once without typing and once
// with it.
TEST_F(PostMissionPage, TheTypingSoundFollowsTheFrameNumberWord) {
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kContinue));
  Frame(0);  // the help text is set
  const auto sounds = [&](std::uint32_t frame, bool typing) {
    WriteU32(page + 1608, typing ? ReadU32(page + 1608) | 1 : ReadU32(page + 1608) & ~1u);
    WriteF32(page + 1616, 10.0f);
    WriteU16(page + 1628, 1000);
    const std::uint32_t before = effects_.Count(9);
    tavo::test::SetPostMissionFrameNumber(frame);
    Frame(0);
    EXPECT_EQ(ReadF32(page + 1616), typing ? 50.0f : 10.0f);
    return effects_.Count(9) - before;
  };
  struct Case {
    std::uint32_t frame;
    bool sound;
  };
  for (const Case c : {Case{3, true}, Case{4, false}, Case{5, false}, Case{0x10002, true}, Case{0x10000, false},
                       Case{0xFFFFFFFF, true}}) {
    SCOPED_TRACE(c.frame);
    const std::uint32_t quiet = sounds(c.frame, false);
    EXPECT_EQ(sounds(c.frame, true), quiet + (c.sound ? 1u : 0u));
  }
}

// The page becomes active only once the background's fade level (+12) is
// above the float at 0x410294, not when it equals it.
TEST_F(PostMissionPage, TheBackgroundMustPassTheThreshold) {
  const std::uint32_t page = Open(37);  // the background fade stays at 1.0
  WriteF32(0x410294, 1.0f);
  Frame(0);
  Frame(0);
  EXPECT_EQ(State(page), kWaiting);
  WriteF32(0x410294, 0.9999999f);
  Frame(0);
  EXPECT_EQ(State(page), kActive);
}

// Leaving by both fades starts both fading out and waits for the
// background's fade (not the page's) to report faded out.
TEST_F(PostMissionPage, LeavingByBothFadesWaitsForTheBackground) {
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kRetry));
  Frame(kConfirm);
  ASSERT_EQ(State(page), kLeavingByBoth);
  // Both start fading out, over 0.5.
  for (const std::uint32_t fade : {page + 560, kBackground}) {
    SCOPED_TRACE(fade);
    EXPECT_EQ(ReadU32(fade + 0), 2u);
    EXPECT_EQ(ReadF32(fade + 8), 0.5f);
    EXPECT_EQ(ReadF32(fade + 12), 1.0f);
  }
  WriteU32(page + 560, 8);  // the page fade reports faded out
  Frame(0);
  EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), 0);
  WriteU32(kBackground + 0, 8);  // then the background's
  Frame(0);
  EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), 2);
}

// The cursor follows the auto-repeated buttons (MainContext +696), not the
// newly pressed ones (+692).
TEST_F(PostMissionPage, TheCursorFollowsTheRepeatedButtons) {
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kContinue));
  tavo::test::PostMissionFrame(2, 0);  // down, newly pressed only
  EXPECT_EQ(GetSelectedMenuItem(page + 576), kContinue);
  tavo::test::PostMissionFrame(0, 2);  // down, repeated
  EXPECT_EQ(GetSelectedMenuItem(page + 576), kRetry);
}

// Input waits for the background to fade in past the threshold, and is
// ignored while the page leaves.
TEST_F(PostMissionPage, InputIsIgnoredBeforeTheBackgroundAndWhileLeaving) {
  const std::uint32_t page = Open(37);
  StartFade(0.5f, kBackground + 0, 0);  // fading in from black
  WriteU16(kBackground + 50, 9);
  Frame(kConfirm);
  EXPECT_EQ(State(page), kWaiting);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);  // cleared every frame
  EXPECT_EQ(effects_.Count(2), 0u);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kRetry));
  Frame(kConfirm);
  ASSERT_EQ(State(page), kLeavingByBoth);
  ASSERT_TRUE(PointAt(page, kContinue));
  Frame(kConfirm);
  Frame(kBack);
  EXPECT_EQ(effects_.Count(2), 1u);
  EXPECT_EQ(effects_.Count(3), 0u);
  EXPECT_TRUE(MissionResultPending());
}

// Continue after mission 11 (the position becomes 12) goes to destination 32
// with the page argument 6; quit after the last mission clears the campaign.
TEST_F(PostMissionPage, ContinueAndQuitAfterTheirCampaignPositions) {
  WriteU16(kOptions, 11);
  std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kContinue));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 32);
  EXPECT_EQ(ReadU16(kContext + 20), 6);
  EXPECT_EQ(ReadU16(kOptions), 12);

  WriteU16(kMenuDestination, kUnset);
  WriteU16(kOptions, 18);
  WriteU16(kResult + 0, 1);  // pending
  page = Open(38);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kQuit));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 0);
  EXPECT_EQ(ReadU16(kOptions), 0);
  EXPECT_EQ(ReadU32(0x2A0318) & 1u, 1u);
}

// Each frame the run step makes its one-slot table at +0 the frame's packet
// list and draws into it, in this order: the item lists, the help text's
// glyphs, the typed help text, the black fade of the page fade's level
// (+572) and the page background. Drawn while both fades are under way.
TEST_F(PostMissionPage, TheRunStepDrawsItsPartsInOrder) {
  WriteWords(0x385C90, {6u << 28, 0, 0, 0});  // the 2D and pattern set-up chains: return at once
  WriteWords(0x384890, {6u << 28, 0, 0, 0});
  tavo::test::SyntheticFont font;
  font.record = 0x1900000;
  font.metrics = 0x1980000;
  tavo::test::WriteSyntheticFont(font);
  // Help messages of two glyphs.
  tavo::test::WriteMessageFile(0x1B00000, "go18", std::vector<std::vector<std::uint16_t>>(26, {40, 41, 0xFFFF}));
  LoadMessageTable(0x1B00000);
  const std::uint32_t page = Open(37);
  // Item texts, three letters of them shown.
  WriteBytes(0x1A80000, {'G', 'O', 0});
  for (std::uint32_t e = 0; e < 5; ++e) WriteU32(page + 576 + 596 + 4 * e, 0x1A80000);
  WriteF32(page + 584 + 12, 3.0f);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kRetry));
  Frame(0);
  Frame(0);
  Frame(kConfirm);
  // The background fades out more slowly than the page: the black fade
  // must take the page fade's level, not the background's.
  WriteF32(kBackground + 8, 1.0f);
  for (int i = 0; i < 8; ++i) Frame(0);
  const float level = ReadF32(page + 572);
  ASSERT_GT(level, 0.0f);
  ASSERT_LT(level, 0.9f);
  ASSERT_NE(ReadF32(kBackground + 12), level);
  EXPECT_EQ(ReadU32(page + 8), 1u);  // slots
  const tavo::test::DmaWalk frame = tavo::test::WalkPacketList(kContext + 96);
  ASSERT_TRUE(frame.clean) << frame.problem;

  // The same parts, each drawn into a table of its own.
  const std::function<void(std::uint32_t)> parts[] = {
      [&](std::uint32_t t) { DrawMenuListSet(t, 0, page + 576); },
      [&](std::uint32_t t) { DrawMessageBoxText(t, 0, page + 1608); },
      [&](std::uint32_t t) { DrawTypewriterText(t, 0, page + 1608); },
      [&](std::uint32_t t) { DrawBlackFade(level, t, 0); },
      [&](std::uint32_t t) { DrawPageBackground(t, 0, kBackground); },
  };
  std::vector<std::uint8_t> want;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t table = 0x1A00000;
    SetPacketPointer(table + 0x100);
    OtCreate(table, 1);
    parts[i](table);
    const tavo::test::DmaWalk part = tavo::test::WalkOrderingTable(table);
    ASSERT_TRUE(part.clean) << part.problem;
    EXPECT_FALSE(part.gif.empty());
    want.insert(want.end(), part.gif.begin(), part.gif.end());
  }
  EXPECT_EQ(frame.gif, want);
}

// Without a pending result (already committed by a save that then failed)
// continue commits nothing and does not advance the campaign again.
TEST_F(PostMissionPage, ContinueWithoutAPendingResultDoesNotAdvance) {
  WriteU16(kResult + 0, 0);
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kContinue));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 2);
  EXPECT_EQ(ReadU16(kOptions), 5);
}

// The help text: item 2 shows message 5 (6 when entered as 38), the others
// their table entry, ids of 6 or more entry 0; it follows the cursor.
TEST_F(PostMissionPage, HelpMessageFollowsTheSelection) {
  std::uint32_t page = Open(37);
  EXPECT_EQ(PostMissionHelpMessage(page, kSave), 5);
  EXPECT_EQ(PostMissionHelpMessage(page, kRetry), 21);
  EXPECT_EQ(PostMissionHelpMessage(page, kSaveToCard), 25);
  EXPECT_EQ(PostMissionHelpMessage(page, 6), 20);
  EXPECT_EQ(PostMissionHelpMessage(page, 300), 20);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kRetry));
  Frame(0);
  EXPECT_EQ(ReadU16(page + 1622), 21);
  page = Open(38);
  EXPECT_EQ(PostMissionHelpMessage(page, kSave), 6);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kSave));
  Frame(0);
  EXPECT_EQ(ReadU16(page + 1622), 6);
}

// The entry step: display set-up, the page work block from the menu's arena
// mark (state, entry flag, background and page fade), the message archive
// queued and the load step requested; the load step requests the run step
// once the queue is empty.
TEST_F(PostMissionPage, EnterAndLoadSteps) {
  for (const std::uint16_t step : {37, 38}) {
    SCOPED_TRACE(step);
    // The menu's mark 5 bytes into the arena, its top well past it.
    WriteU32(kArenaUsedWord, 0x3000);
    WriteU8(kArenaDepthByte, 1);
    WriteU32(kArenaMarkStack, 5);
    WriteU16(kContext + 14, step);  // the menu scene's current step
    WriteU16(kContext + 16, 0);
    WriteU16(kBackground + 48, 7);
    WriteU16(kBackground + 50, 9);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    EnterPostMissionMenuPage(&result, &args);
    // The page starts at the mark, aligned to 16; the mark stays pushed.
    const std::uint32_t page = ReadU32(0x41181C);
    EXPECT_EQ(page, 0x800010u);
    EXPECT_EQ(ReadU8(kArenaDepthByte), 1);
    EXPECT_EQ(ReadU32(kArenaMarkStack), 5u);
    EXPECT_EQ(ReadU32(page + 1648), 0u);
    EXPECT_EQ(ReadU32(page + 1644), step == 38 ? 1u : 0u);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadF32(page + 572), 1.0f);  // the page fade starts shown
    // One request in the queue at +16: CD file 178, one sub-file, into +544.
    tavo::test::ExpectPageEntered(kContext, page + 16, 178, 1, page + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 39);

    // The load step waits while the request is queued, then reads the
    // message file and requests the run step.
    WriteU16(kContext + 16, 0);
    WriteU16(page + 16 + 0, 1);  // the request served
    tavo::test::WriteMessageFile(0x1B00000, "go18", {{40, 41, 0xFFFF}});
    WriteU32(page + 544, 0x1B00000);
    LoadPostMissionMenu(&result, &args);
    EXPECT_EQ(ReadU16(kContext + 16), 40);
  }
}

}  // namespace

}  // namespace post_mission_page_test
