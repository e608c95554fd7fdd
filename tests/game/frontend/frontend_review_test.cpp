// Second look at the front end's first pages: every page of the table
// through the step pattern (its work word and size, its archive and files,
// its steps and message box), trades asked for an aircraft the records do
// not hold, and how the briefing's movie frame leaves for the GS.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "framework/arena.h"
#include "framework/menu_2d.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/briefing.h"
#include "frontend/hangar_trading.h"
#include "frontend/menu_movie.h"
#include "frontend/menu_page_steps.h"
#include "gs_capture_fixture.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "sce_runtime.h"
#include "log_lines.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace frontend_review_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kMessages = 0x1B00000;

class PageTable : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteU32(kBackground + 16, 1);
    WriteF32(kBackground + 12, 1.0f);
    WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);  // the 2D pass's set-up chain: the same
  }
};

// Each page of the table through Enter and Load: the work word it stores
// its area in, the area's size (the next block starts right after it), the
// archive and sub-file count it queues and where, the Load and Run steps it
// requests, whether it keeps the menu background on screen while loading,
// and the message box it sets up (none for the records page). Pages whose
// archive depends on the mission or text set queue the base id here.
TEST_F(PageTable, EveryPageEntersAndLoadsWithItsOwnWordsFilesAndSteps) {
  const struct {
    const char* name;
    MenuPageLayout page;
    std::uint32_t work_word, size;
    std::uint16_t load_step, run_step;
    std::uint32_t archive, files, queue, list, box;
    bool background;
  } cases[] = {
      {"mission select", menu_pages::kMissionSelect, 0x41182C, 1904, 72, 73, 272, 2, 16, 544, 1804, true},
      {"mission title", menu_pages::kMissionTitle, 0x411814, 608, 15, 16, 187, 1, 16, 544, 0, false},
      {"briefing", menu_pages::kBriefing, 0x411820, 1488, 19, 20, 273, 3, 32, 560, 1328, false},
      {"campaign menu", menu_pages::kCampaignMenu, 0x411818, 1664, 25, 26, 177, 1, 16, 544, 1608, true},
      {"options", menu_pages::kOptions, 0x411834, 1840, 43, 44, 180, 1, 16, 544, 1768, true},
      {"controller", menu_pages::kController, 0x41183C, 864, 47, 48, 181, 2, 16, 544, 752, true},
      {"sound", menu_pages::kSound, 0x411840, 816, 60, 61, 182, 1, 16, 544, 644, true},
      {"music player", menu_pages::kMusicPlayer, 0x411844, 816, 50, 51, 184, 1, 16, 544, 736, true},
      {"records", menu_pages::kRecords, 0x411838, 1344, 56, 57, 183, 1, 16, 544, 0, true},
      {"interlude", menu_pages::kInterlude, 0x411848, 816, 53, 54, 185, 2, 16, 544, 752, true},
      {"menu movie", menu_pages::kMenuMovie, 0x411824, 688, 11, 12, 259, 1, 32, 560, 592, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteU32(kContext + 96, 0xDEAD);
    const std::uint32_t work = BeginPageEnter(c.page, true);
    EXPECT_EQ(ReadU32(c.work_word), work);
    for (const std::uint32_t other : {0x41182Cu, 0x411814u, 0x411820u, 0x411818u, 0x411834u, 0x41183Cu,
                                      0x411840u, 0x411844u, 0x411838u, 0x411848u, 0x411824u, 0x411048u})
      if (other != c.work_word) EXPECT_EQ(ReadU32(other), 0u) << std::hex << other;
    // The page's block ends where the next one starts.
    ArenaPushMark();
    EXPECT_EQ(ArenaAlloc(16, 16), work + c.size);
    ArenaPopMark();
    ArenaPushMark();

    // A stale box position: the Load step puts the page's box in place.
    for (const std::uint32_t box : {592u, 644u, 736u, 752u, 1328u, 1608u, 1768u, 1804u})
      WriteU32(work + box + 4, 0x12345678);
    FinishPageEnter(c.page, work, c.page.archive);
    EXPECT_EQ(ReadU16(work + c.queue + 2), 1);  // one request written
    EXPECT_EQ(ReadU16(work + c.queue + 16), c.archive);
    EXPECT_EQ(ReadU16(work + c.queue + 18), c.files);
    EXPECT_EQ(ReadU32(work + c.queue + 28), work + c.list);
    EXPECT_EQ(ReadU16(kContext + 16), c.load_step);
    EXPECT_EQ(ReadU32(kContext + 96) != 0xDEADu, c.background) << "the background drawn while loading";

    // Served: the message file arrived as the first sub-file.
    test::WriteMessageFile(kMessages, "msg1", {{40, 0xFFFF}, {41, 0xFFFF}, {42, 0xFFFF}});
    WriteU16(work + c.queue + 0, 1);
    WriteU32(work + c.list, kMessages);
    WriteU32(kContext + 16, 0);
    const std::uint32_t count_before = GetMessageCount();
    ASSERT_NE(count_before, 3u);
    EXPECT_TRUE(RunPageLoadStep(c.page));
    EXPECT_EQ(ReadU16(kContext + 16), c.run_step);
    EXPECT_EQ(GetMessageCount(), c.box != 0 ? 3u : count_before);
    for (const std::uint32_t box : {592u, 644u, 736u, 752u, 1328u, 1608u, 1768u, 1804u}) {
      if (box == c.box) {
        EXPECT_EQ(ReadU16(work + box + 4), 896) << box;
        EXPECT_EQ(ReadU16(work + box + 6), 5584) << box;
      } else if (c.box == 0 || box + 4 >= c.box + 36 || box + 8 <= c.box) {  // outside the page's box
        EXPECT_EQ(ReadU32(work + box + 4), 0x12345678u) << box;
      }
    }
  }
}

// The hangar has no Load step: it only keeps its 368-byte area in 0x411048.
TEST_F(PageTable, TheHangarKeepsItsAreaInItsWord) {
  const std::uint32_t work = BeginPageEnter(menu_pages::kHangar, true);
  EXPECT_EQ(ReadU32(0x411048), work);
  ArenaPushMark();
  EXPECT_EQ(ArenaAlloc(16, 16), work + 368);
}

// Trades name an aircraft by its index into the 21 aircraft records at
// 0x39DA80 (60 bytes each). An index outside 0..20 names no record: no trade,
// the words stay, whatever the memory around the table holds.
class ReviewTrades : public test::GuestMemoryFixture {};

TEST_F(ReviewTrades, AnAircraftOutsideTheRecordsIsNoTrade) {
  constexpr std::uint32_t kWords = 0x500000;
  test::MarkLog();
  // Prices in the record before the table and in the two after it.
  for (const std::int32_t index : {-1, 21, 22}) {
    const std::uint32_t record = 0x39DA80 + static_cast<std::uint32_t>(60 * index);
    for (std::uint32_t i = 0; i < 6; ++i) WriteU32(record + 36 + 4 * i, 100 + i);
  }
  const struct {
    std::int32_t action, index, colour, weapon;
    std::uint32_t state;  // of every word at the position
  } cases[] = {
      {-1, 21, 1, 0, 2}, {3, -1, 0, 0, 2}, {-2, 22, 0, 1, 2}, {6, 21, 0, 2, 2},
      {-3, 21, 0, 0, 3}, {4, -1, 2, 0, 3}, {-4, 22, 0, 1, 3}, {7, 21, 0, 2, 3},
      {-1, 0x7FFFFFFF, 1, 0, 2}, {-3, static_cast<std::int32_t>(0x80000000u), 1, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << " aircraft " << c.index);
    std::array<std::uint64_t, 6> words{};
    for (std::uint32_t k = 0; k < 6; ++k) {
      words[k] = std::uint64_t{c.state} << (2 * 5);
      WriteU64(kWords + 8 * k, words[k]);
    }
    EXPECT_EQ(ComputeTradeAmount(kWords, c.action, 5, c.index, c.colour, c.weapon, 100000, 1), 0);
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadU64(kWords + 8 * k), words[k]) << "word " << k;
  }
  EXPECT_EQ(test::CountLogLines("names no aircraft record"), 1);

  // The first and last records still trade.
  for (const std::int32_t index : {0, 20}) {
    const std::uint32_t record = 0x39DA80 + static_cast<std::uint32_t>(60 * index);
    WriteU32(record + 40, 250);
    WriteU64(kWords + 8, std::uint64_t{2} << 10);
    EXPECT_EQ(ComputeTradeAmount(kWords, -1, 5, index, 1, 0, 1000, 1), -250) << index;
    EXPECT_EQ(ReadU64(kWords + 8), std::uint64_t{3} << 10) << index;
  }
}

// A position outside the 32 entries a word holds is no trade, even when
// every entry of every word is on offer or owned: the position never wraps
// onto another entry.
TEST_F(ReviewTrades, APositionOutsideTheWordsIsNoTrade) {
  constexpr std::uint32_t kWords = 0x500000;
  WriteU32(0x39DA80 + 60 * 4 + 36, 700);  // aircraft index 4: colour 0 and special weapon 1 cost 700
  WriteU32(0x39DA80 + 60 * 4 + 52, 700);
  for (const std::int32_t position : {-1, -32, 32, 33, 63, 64, static_cast<std::int32_t>(0x80000000u), 0x7FFFFFFF}) {
    for (const std::uint64_t all : {0xAAAAAAAAAAAAAAAAull, ~0ull}) {  // all on offer, all owned
      SCOPED_TRACE(testing::Message() << "position " << position << " words " << std::hex << all);
      for (std::uint32_t k = 0; k < 6; ++k) WriteU64(kWords + 8 * k, all);
      const std::int32_t action = all == ~0ull ? -4 : -1;
      EXPECT_EQ(ComputeTradeAmount(kWords, action, position, 4, 0, 1, 100000, 1), 0);
      for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadU64(kWords + 8 * k), all) << "word " << k;
    }
  }
}

// The briefing's movie frame is sent at once on VIF1 with its tags' VIF
// codes transferred (CHCR TTE, 0x40): the GS gets what the frame drew, the
// same bytes as the table kicked by hand. The main context then draws into
// the other packet buffer (+56 := the buffer the pair at +64 swaps to).
class BriefingFrame : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8, kContext);
    WriteU32(kContext + 56, kPackets);
    WriteU32(kContext + 64, kPackets);
    WriteU32(kContext + 68, kOtherPackets);
    WriteU32(kContext + 72, 0);  // buffer 0 is current
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU32(0x411788, kArena);
    WriteU32(0x411784, 0x1000000);
    WriteU32(0x41178C, 0);
    WriteU32(0x410E88, kBackground);
    WriteF32(kBackground + 20, 0.5f);  // stripes half shown
    WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);  // the 2D pass's set-up chain: the same
  }
  static constexpr std::uint32_t kOtherPackets = 0x1D00000;
};

TEST_F(BriefingFrame, TheMovieFrameGoesOutOnVif1WithItsTagsAndTheOtherBufferTakesOver) {
  const std::uint32_t work = ArenaAlloc(1488, 16);
  WriteF32(work + 1148, 0.5f);  // the page half faded: a black fade is drawn
  sce::WriteDmaChannelChcr(0x10009000, 0);
  sce::WriteDmaChannelChcr(0x1000A000, 0);
  ClearSent();
  DrawBriefingMovie(work);
  const std::vector<std::uint8_t> sent = SentGif();
  EXPECT_NE(sce::ReadDmaChannelChcr(0x10009000) & 0x40u, 0u) << "VIF1 transfers the tags";
  EXPECT_EQ(sce::ReadDmaChannelChcr(0x1000A000) & 0x40u, 0u) << "not the GIF channel";
  EXPECT_EQ(ReadU32(work + 16), 0u) << "the list was kicked and emptied";
  EXPECT_EQ(ReadU32(kContext + 56), kOtherPackets);
  EXPECT_EQ(ReadU32(kContext + 72), 1u);

  // The same parts drawn by hand, the softening pass last, kicked the way
  // the frame is.
  const std::uint32_t table = ArenaAlloc(16, 16);
  const std::uint32_t list = ArenaAlloc(16, 16);
  OtCreate(table, 1);
  DrawStripedBackground(table, 0, kBackground + 20);
  DrawBlackFade(0.5f, table, 0);
  SoftenFrame(table, 0, 104);
  StartPacketList(list, table);
  ClearSent();
  KickPacketList(1, list, 1);
  ASSERT_FALSE(SentGif().empty());
  EXPECT_EQ(sent, SentGif());
}

}  // namespace
}  // namespace frontend_review_test
}  // namespace tavo::game
