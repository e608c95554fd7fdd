#include "saving/post_mission_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "played_effects.h"
#include "post_mission_frames.h"
#include "saving/mission_records.h"

using namespace tavo::game;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kResult = 0x500100;
constexpr std::uint32_t kConfirm = 0x10, kBack = 0x20;
constexpr std::uint16_t kUnset = 0xFFFF;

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
    WriteU32(kMenuBackgroundWord, kBackground);
    tavo::test::WritePostMissionPageData(kPackets);
    // The campaign: mission 5 reached and a pending campaign result for it.
    WriteU32(kMissionContextWord, kMission);
    WriteU32(kMissionResultWord, kResult);
    WriteU16(kGameOptions, 5);
    WriteU16(kResult + mission_result::kFlags, mission_result::kPending);
    WriteU8(kResult + mission_result::kIndex, 5);
    WriteU32(kResult + mission_result::kTime, 1000);
    WriteU16(kMenuDestination, kUnset);
    WriteU16(kMenuSubPage, kUnset);
  }

  static std::uint32_t Open(std::uint16_t step) {
    WriteU32(kArenaUsedWord, 0);
    return tavo::test::OpenPostMissionPage(step);
  }
  static std::int32_t State(std::uint32_t page) {
    return static_cast<std::int32_t>(ReadU32(page + post_mission_page::kState));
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
  static void WaitActive(std::uint32_t page) { ASSERT_EQ(tavo::test::WaitPostMissionActive(page), kPostMissionActive); }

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
      {"continue", 37, kItemContinue, kPostMissionLeaveBoth, 2, kUnset, false, true},
      {"retry", 37, kItemRetry, kPostMissionLeaveBoth, kUnset, kUnset, true, false},
      {"save without the HDD copy", 37, kItemSave, kPostMissionLeavePage, kUnset, 75, false, false},
      {"save without the HDD copy, entered as 38", 38, kItemSave, kPostMissionLeavePage, kUnset, 76, false, false},
      {"quit", 38, kItemQuit, kPostMissionLeaveBoth, 0, kUnset, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::uint32_t page = Open(c.step);
    EXPECT_EQ(ReadU32(page + post_mission_page::kEntryFlag), c.step == 38 ? 1u : 0u);
    WaitActive(page);
    ASSERT_TRUE(PointAt(page, c.item));
    Frame(kConfirm);
    EXPECT_EQ(State(page), c.leaving_state);
    EXPECT_EQ(effects_.Count(2), 1u);
    ASSERT_TRUE(RunUntilLeft());
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
    EXPECT_EQ(ReadU16(kMenuSubPage), c.sub_page);
    EXPECT_EQ(ReadU8(kMission + mission_context::kRetryFlag), c.retry ? 1 : 0);
    EXPECT_EQ(MissionResultPending(), !c.committed);
    EXPECT_EQ(ReadU16(kGameOptions), c.committed ? 6 : 5);
    EXPECT_EQ(ReadU8(kMission + mission_context::kMissionNumber), c.committed ? 106 : 0);
  }
}

// The lists: entered as 37 the quit item is left out, entered as 38 continue
// and retry are; item 2 opens the save list while the HDD copy is in use,
// whose items save to the HDD or the card; back returns to list 0 with the
// back sound, and back on list 0 does nothing.
TEST_F(PostMissionPage, SaveListAndBack) {
  std::uint32_t page = Open(37);
  WaitActive(page);
  EXPECT_FALSE(PointAt(page, kItemQuit));
  page = Open(38);
  WaitActive(page);
  EXPECT_FALSE(PointAt(page, kItemContinue));
  EXPECT_FALSE(PointAt(page, kItemRetry));

  WriteU32(kContext + scene_field::kFlags, 0x80000);
  const std::uint32_t set = page + post_mission_page::kLists;
  ASSERT_TRUE(PointAt(page, kItemSave));
  Frame(kBack);
  EXPECT_EQ(effects_.Count(3), 0u);
  EXPECT_EQ(State(page), kPostMissionActive);
  Frame(kConfirm);
  EXPECT_EQ(ReadU32(set + list_set_field::kCurrent), 1u);
  EXPECT_EQ(State(page), kPostMissionActive);
  EXPECT_EQ(effects_.Count(2), 1u);
  Frame(kBack);
  EXPECT_EQ(ReadU32(set + list_set_field::kCurrent), 0u);
  EXPECT_EQ(effects_.Count(3), 1u);

  for (const auto& [item, sub_page] : {std::pair{kItemSaveToHdd, 83}, std::pair{kItemSaveToCard, 76}}) {
    SCOPED_TRACE(item);
    WriteU16(kMenuSubPage, kUnset);
    page = Open(38);
    WriteU32(kContext + scene_field::kFlags, 0x80000);
    WaitActive(page);
    ASSERT_TRUE(PointAt(page, kItemSave));
    Frame(kConfirm);
    ASSERT_TRUE(PointAt(page, item));
    Frame(kConfirm);
    EXPECT_EQ(State(page), kPostMissionLeavePage);
    ASSERT_TRUE(RunUntilLeft());
    EXPECT_EQ(ReadU16(kMenuSubPage), sub_page);
    EXPECT_TRUE(MissionResultPending());
  }
}

// Input waits for the background to fade in past the threshold, and is
// ignored while the page leaves.
TEST_F(PostMissionPage, InputIsIgnoredBeforeTheBackgroundAndWhileLeaving) {
  const std::uint32_t page = Open(37);
  StartFade(0.5f, kBackground + page_background_field::kFade, 0);  // fading in from black
  Frame(kConfirm);
  EXPECT_EQ(State(page), kPostMissionWaitBackground);
  EXPECT_EQ(effects_.Count(2), 0u);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemRetry));
  Frame(kConfirm);
  ASSERT_EQ(State(page), kPostMissionLeaveBoth);
  ASSERT_TRUE(PointAt(page, kItemContinue));
  Frame(kConfirm);
  Frame(kBack);
  EXPECT_EQ(effects_.Count(2), 1u);
  EXPECT_EQ(effects_.Count(3), 0u);
  EXPECT_TRUE(MissionResultPending());
}

// Continue after mission 11 (the position becomes 12) goes to destination 32
// with the page argument 6; quit after the last mission clears the campaign.
TEST_F(PostMissionPage, ContinueAndQuitAfterTheirCampaignPositions) {
  WriteU16(kGameOptions, 11);
  std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemContinue));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 32);
  EXPECT_EQ(ReadU16(kContext + 20), 6);
  EXPECT_EQ(ReadU16(kGameOptions), 12);

  WriteU16(kMenuDestination, kUnset);
  WriteU16(kGameOptions, 18);
  WriteU16(kResult + mission_result::kFlags, mission_result::kPending);
  page = Open(38);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemQuit));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 0);
  EXPECT_EQ(ReadU16(kGameOptions), 0);
  EXPECT_EQ(ReadU32(kGameRecordsAddress) & 1u, 1u);
}

// Without a pending result (already committed by a save that then failed)
// continue commits nothing and does not advance the campaign again.
TEST_F(PostMissionPage, ContinueWithoutAPendingResultDoesNotAdvance) {
  WriteU16(kResult + mission_result::kFlags, 0);
  const std::uint32_t page = Open(37);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemContinue));
  Frame(kConfirm);
  ASSERT_TRUE(RunUntilLeft());
  EXPECT_EQ(ReadU16(kMenuDestination), 2);
  EXPECT_EQ(ReadU16(kGameOptions), 5);
}

// The help text: item 2 shows message 5 (6 when entered as 38), the others
// their table entry, ids of 6 or more entry 0; it follows the cursor.
TEST_F(PostMissionPage, HelpMessageFollowsTheSelection) {
  std::uint32_t page = Open(37);
  EXPECT_EQ(PostMissionHelpMessage(page, kItemSave), 5);
  EXPECT_EQ(PostMissionHelpMessage(page, kItemRetry), 21);
  EXPECT_EQ(PostMissionHelpMessage(page, kItemSaveToCard), 25);
  EXPECT_EQ(PostMissionHelpMessage(page, 6), 20);
  EXPECT_EQ(PostMissionHelpMessage(page, 300), 20);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemRetry));
  Frame(0);
  EXPECT_EQ(ReadU16(page + post_mission_page::kFirstMessage), 21);
  page = Open(38);
  EXPECT_EQ(PostMissionHelpMessage(page, kItemSave), 6);
  WaitActive(page);
  ASSERT_TRUE(PointAt(page, kItemSave));
  Frame(0);
  EXPECT_EQ(ReadU16(page + post_mission_page::kFirstMessage), 6);
}

}  // namespace
