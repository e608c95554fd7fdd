// The step pattern of the front-end pages: what an Enter step leaves in the
// work area, the queue and the main context; when the Load step moves on and
// what it loads; a page archive that did not hold the page's files.
#include "frontend/menu_page_steps.h"

#include <gtest/gtest.h>

#include "dma_walker.h"
#include "framework/arena.h"
#include "framework/menu_2d.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "menu_page_guest.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace menu_page_steps_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kMessages = 0x1B00000;

class MenuPageSteps : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::MarkLog();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteU32(kBackground + 16, 1);
    WriteF32(kBackground + 12, 0.5f);  // half faded in: the background draws its fade rectangle
    WriteU16(kBackground + 48, 1);
    WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);  // the 2D pass's set-up chain: the same
  }
  // A previous page: its mark pushed and its work area allocated.
  static std::uint32_t PreviousPage() {
    ArenaPushMark();
    return ArenaAlloc(4000, 16);
  }
};

// The Enter step gives the previous page's area back, takes its own from
// there, sets the display when asked, queues the archive into the page's
// sub-file list (zeroed) and requests the Load step; a page drawn on the
// menu background puts it into its one-slot table at once.
TEST_F(MenuPageSteps, TheEnterStepTakesThePreviousPagesAreaAndQueuesItsArchive) {
  const struct {
    const char* name;
    MenuPageLayout page;
    bool set_display;
    std::uint32_t work_word, queue, list, archive, files;
    std::uint16_t load_step;
    bool background;
  } cases[] = {
      {"mission select", menu_pages::kMissionSelect, true, 0x41182C, 16, 544, 272, 2, 72, true},
      {"briefing", menu_pages::kBriefing, false, 0x411820, 32, 560, 273 + 3 * 4, 3, 19, false},
      {"options", menu_pages::kOptions, true, 0x411834, 16, 544, 180, 1, 43, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::uint32_t stale = PreviousPage();
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU32(kContext + 96, 0xDEAD);
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(stale + c.list + 4 * i, 0xABCD);

    const std::uint32_t work = BeginPageEnter(c.page, c.set_display);
    EXPECT_EQ(work, stale);
    EXPECT_EQ(ReadU32(c.work_word), work);
    EXPECT_EQ(ReadU8(kContext + 127), c.set_display ? 2 : 0);
    EXPECT_EQ(ReadU64(kContext + 224), c.set_display ? 0x1310000DCull : 7u);
    EXPECT_EQ(ReadU64(kContext + 352), c.set_display ? 0x1310000DCull : 7u);
    // The mark was pushed again: what the page allocates is given back by
    // the next page's Enter step.
    const std::uint32_t extra = ArenaAlloc(64, 16);
    ArenaPopMark();
    EXPECT_EQ(ReadU32(0x41178C), work - kArena);
    ArenaPushMark();
    EXPECT_GT(extra, work);
    ArenaAlloc(c.page.work_size, 16);

    FinishPageEnter(c.page, work, c.archive);
    EXPECT_EQ(ReadU16(work + c.queue + 2), 1);  // one request written
    EXPECT_EQ(ReadU16(work + c.queue + 16), c.archive);
    EXPECT_EQ(ReadU16(work + c.queue + 18), c.files);
    EXPECT_EQ(ReadU32(work + c.queue + 28), work + c.list);
    for (std::uint32_t i = 0; i < c.files; ++i) EXPECT_EQ(ReadU32(work + c.list + 4 * i), 0u) << i;
    EXPECT_EQ(ReadU32(work + c.list + 4 * c.files), 0xABCDu);  // past the list: untouched
    EXPECT_EQ(ReadU16(kContext + 16), c.load_step);
    if (c.background) {
      EXPECT_NE(ReadU32(kContext + 96), 0xDEADu);
      const test::DmaWalk walk = test::WalkOrderingTable(work);
      EXPECT_TRUE(walk.clean) << walk.problem;
      EXPECT_FALSE(walk.gif.empty());
    } else {
      EXPECT_EQ(ReadU32(kContext + 96), 0xDEADu);
    }
  }
}

// The Load step stays while the queue is busy and moves on at the first
// negative result: the message table from the first sub-file (for a page
// with a message box), the run step requested in that frame only.
TEST_F(MenuPageSteps, TheLoadStepWaitsForTheQueueThenLoadsTheMessagesAndRequestsTheRunStep) {
  const struct {
    const char* name;
    MenuPageLayout page;
    std::uint32_t queue, list;
    std::uint16_t run_step;
    bool messages;
  } cases[] = {
      {"campaign menu", menu_pages::kCampaignMenu, 16, 544, 26, true},
      {"menu movie", menu_pages::kMenuMovie, 32, 560, 12, true},
      {"records: no message table", menu_pages::kRecords, 16, 544, 57, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::uint32_t work = BeginPageEnter(c.page, false);
    FinishPageEnter(c.page, work, c.page.archive);
    test::WriteMessageFile(kMessages, "msg1", {{40, 41, 0xFFFF}, {42, 0xFFFF}});
    WriteU32(kContext + 16, 0);
    WriteU32(0x4C0000, 0);  // no message table loaded yet
    LoadMessageTable(0x4C0000);
    const std::uint32_t count_before = GetMessageCount();

    // The request is still queued: a busy result keeps the step.
    WriteU16(work + c.queue + 6, 1);   // a load in progress
    WriteU32(0x4117F4, 0x7FFFFFFF);    // whose ticket the CD queue has not reached
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_FALSE(RunPageLoadStep(c.page));
      EXPECT_EQ(ReadU16(kContext + 16), 0);
    }

    // Served: the queue is empty.
    WriteU16(work + c.queue + 0, 1);
    WriteU32(work + c.list, kMessages);
    if (c.messages) WriteU32(work + c.page.message_box + 4, 0x12345678);  // a stale box position
    EXPECT_TRUE(RunPageLoadStep(c.page));
    EXPECT_EQ(ReadU16(kContext + 16), c.run_step);
    EXPECT_EQ(GetMessageCount(), c.messages ? 2u : count_before);
    if (c.messages) {  // the box starts empty at its place
      EXPECT_EQ(ReadU16(work + c.page.message_box + 4), 896);
      EXPECT_EQ(ReadU16(work + c.page.message_box + 6), 5584);
    }
  }
}

// An archive whose sub-file count did not match leaves the page's pointers
// 0: the Load step still ends (the page goes on without its texts) and
// nothing is read from address 0; the page's files report it once.
TEST_F(MenuPageSteps, AnArchiveWithoutThePagesFilesLeavesItsPointersUnused) {
  const MenuPageLayout& page = menu_pages::kMissionSelect;
  const std::uint32_t work = BeginPageEnter(page, true);
  FinishPageEnter(page, work, page.archive);
  // Address 0 holds a message file: it must not become the table.
  test::WriteMessageFile(0, "msg0", {{50, 0xFFFF}, {51, 0xFFFF}, {52, 0xFFFF}});
  test::WriteMessageFile(kMessages, "msg1", {{40, 0xFFFF}});
  LoadMessageTable(kMessages);
  WriteU16(work + 16 + 0, 1);  // the request ended (its count did not match: nothing written)
  EXPECT_TRUE(RunPageLoadStep(page));
  EXPECT_EQ(ReadU16(kContext + 16), 73);
  EXPECT_EQ(GetMessageCount(), 1u);
  EXPECT_EQ(PageSubFile(page, work, 1), 0u);
  EXPECT_EQ(test::CountLogLines("did not hold its 2 files"), 1);

  // A file that did arrive is handed out; an index past the page's count never is.
  WriteU32(work + 548, 0x1A00000);
  WriteU32(work + 552, 0x1A10000);
  EXPECT_EQ(PageSubFile(page, work, 1), 0x1A00000u);
  EXPECT_EQ(PageSubFile(page, work, 2), 0u);
}

// The run step's head counts its entry, reads the work area and steps the
// page fade; the frame's table becomes the menu packet list.
TEST_F(MenuPageSteps, TheRunStepStepsThePageFadeAndStartsItsTable) {
  const MenuPageLayout& page = menu_pages::kSound;
  const std::uint32_t work = BeginPageEnter(page, true);
  const std::uint32_t fade = 600;
  WriteF32(0x410120, 3.14159274f);  // the fade curve's angle range
  WriteF32(0x410124, 1.0f / 60);    // the fade step per frame
  WriteU32(work + fade + 0, 2);  // fading out
  WriteF32(work + fade + 4, 0.0f);
  WriteF32(work + fade + 8, 0.5f);
  WriteF32(work + fade + 12, 1.0f);
  EXPECT_FALSE(PageFadeOutDone(work + fade));
  EXPECT_EQ(BeginPageRun(page, 0x00244410, fade), work);
  EXPECT_EQ(ReadF32(work + fade + 4), 1.0f / 60);
  for (int i = 0; i < 60 && !PageFadeOutDone(work + fade); ++i) BeginPageRun(page, 0x00244410, fade);
  EXPECT_TRUE(PageFadeOutDone(work + fade));
  EXPECT_EQ(ReadF32(work + fade + 12), 0.0f);

  WriteU32(kContext + 96, 0);
  StartPageFrame(work, 2);
  EXPECT_EQ(ReadU32(work + 8), 2u);  // two slots
  EXPECT_EQ(ReadU32(kContext + 96), ReadU32(work + 0));
}

// The frame's end draws the page's own message box, its text then its
// typewriter line, into slot 0 before the background (a page without a box
// draws none): the same data as those draws made by hand in that order.
TEST_F(MenuPageSteps, TheFramesEndDrawsTheMessageBoxInSlotZero) {
  test::WriteSyntheticFont(test::SyntheticFont{});
  test::WriteMessageFile(kMessages, "msg1", {{0x21, 0x22, 0x23, 0xFFFF}});
  LoadMessageTable(kMessages);
  const struct {
    MenuPageLayout page;
    std::uint32_t background_slot;
  } cases[] = {{menu_pages::kSound, 1}, {menu_pages::kSound, 0}, {menu_pages::kRecords, 1}};
  for (const auto& [page, background_slot] : cases) {
    SCOPED_TRACE(testing::Message() << page.message_box << " background in " << background_slot);
    WriteU32(kContext + 56, kPackets);
    const std::uint32_t work = BeginPageEnter(page, true);
    const std::uint32_t box = work + 644;  // the sound page's box
    InitMessageBox(box);
    SetMessageBoxText(box, 0);
    WriteF32(box + 8, 2.0f);  // two glyphs shown, the second one new
    StartPageFrame(work, 2);
    EndPageFrame(page, work, 1.0f, background_slot);  // no black fade
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;

    const std::uint32_t by_hand = ArenaAlloc(64, 16);
    OtCreate(by_hand, 2);
    if (page.message_box != 0) {
      DrawMessageBoxText(by_hand, 0, box);
      DrawTypewriterText(by_hand, 0, box);
    }
    DrawPageBackground(by_hand, background_slot, kBackground);
    const test::DmaWalk expected = test::WalkOrderingTable(by_hand);
    ASSERT_TRUE(expected.clean) << expected.problem;
    EXPECT_EQ(walk.gif, expected.gif);
  }
}

// The frame's end: the black fade into slot 0, the menu background into the
// slot the page names (over its contents in slot 1, or under them in 0).
TEST_F(MenuPageSteps, TheFramesEndPutsTheFadeInSlotZeroAndTheBackgroundInItsSlot) {
  WriteF32(kBackground + 12, 1.0f);  // background shown: only its pattern pass calls the set-up chain
  for (const std::uint32_t slot : {0u, 1u}) {
    SCOPED_TRACE(slot);
    WriteU32(kContext + 56, kPackets);
    const std::uint32_t work = BeginPageEnter(menu_pages::kRecords, true);
    StartPageFrame(work, 2);
    EndPageFrame(menu_pages::kRecords, work, 0.5f, slot);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::uint32_t slot1_tag = ReadU32(work) + 16;
    std::size_t slot1 = 0, background = 0, fade = 0;
    for (std::size_t i = 0; i < walk.tags.size(); ++i) {
      if (walk.tags[i].address == slot1_tag) slot1 = i;
      if (walk.tags[i].id == 5 && walk.tags[i].addr == 0x384890) background = i;
      if (walk.tags[i].qwc > 0 && fade == 0) fade = i;  // the first data: the black fade's rectangle
    }
    ASSERT_NE(slot1, 0u);
    ASSERT_NE(background, 0u);
    ASSERT_NE(fade, 0u);
    EXPECT_LT(fade, slot1);
    EXPECT_EQ(background > slot1, slot == 1);
    EXPECT_LT(fade, background);
  }
}

}  // namespace
}  // namespace menu_page_steps_test
}  // namespace tavo::game
