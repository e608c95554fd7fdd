// The briefing page's movie part: the campaign numbering, what the Enter,
// Load and end-of-movie steps leave, the text paged by time, the input, and
// the frame's drawing rules. The movie is the real player's, over planted
// player states, and the briefing map's camera the real set-up.
#include "frontend/briefing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/arena.h"
#include "framework/menu_page.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/menu_movie.h"
#include "game_thread_run.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace briefing_test {
namespace {

using test::CallRecorder;

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kMovieRequest = 0x500100;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kRecords = 0x510000;  // text page records of the test's mission
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kMoviePlayer = 0x1E00000;  // a planted player state

// A message file of 25 empty messages but for the given ones; each ends its
// box (0xFFFE), so a page shows one message.
void WriteMessages(const std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>>& texts) {
  std::vector<std::vector<std::uint16_t>> messages(25, std::vector<std::uint16_t>{0xFFFE});
  for (const auto& [id, glyphs] : texts) {
    messages[id] = glyphs;
    messages[id].push_back(0xFFFE);
  }
  test::WriteMessageFile(kMessages, "msg1", messages);
  LoadMessageTable(kMessages);
}

class Briefing : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .background = kBackground, .mission = kMission});
    WriteU32(kMission + 32, kMovieRequest);
    WriteF32(0x410298, 0.5f);   // seconds per movie frame
    WriteF32(0x41029C, 4.0f);   // the stripes show from 4 s
    WriteF32(0x4102C8, 1.25f);  // the streams' fade when the movie ends
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 1.0f / 60);
    WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
    // The first mission's movie (13 + 6 for mission 7): CD file 9 at sector
    // 4000, no sound of its own, no music or track.
    for (const std::uint32_t movie : {19u}) {
      const std::uint32_t entry = 0x2BBA10 + 20 * movie;
      WriteU32(entry, 9);
      WriteU32(entry + 4, 1);
      WriteU32(entry + 8, 0xFFFFFFFF);
      WriteU32(entry + 16, 0xFFFFFFFF);
    }
    WriteU32(0x2BCBA8 + 8 * 9 + 4, 4000);
  }
  void TearDown() override {
    WriteU32(0x410C60, 0);
    GuestMemoryFixture::TearDown();
  }
  // A movie open in the player that waits for a CD read not yet in: every
  // frame of the player answers 0 (playing).
  static void MovieWaitingForItsRead() {
    WriteU32(0x410C60, kMoviePlayer);
    WriteU32(kMoviePlayer + 144, 1);
    WriteU32(kMoviePlayer + 140, 0xFFFFFFFF);
  }
  // The player in its last state: its next frame answers 1 (finished) and closes it.
  static void MovieFinishing() {
    WriteU32(0x410C60, kMoviePlayer);
    WriteU32(kMoviePlayer + 144, 7);
  }
  // The page entered for mission id `id` (campaign number `number`), from step `step`.
  static std::uint32_t Enter(std::uint8_t id, std::uint8_t number, std::uint16_t step = 17) {
    WriteU8(kMission + 39, id);
    WriteU8(0x3847A8 + 2 * id, number);
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterBriefing);
    return ReadU32(0x411820);
  }
  // A page ready for its movie part: `pages` text pages starting at the
  // given times (message ids 10, 20, ...), the movie at time `t`.
  static std::uint32_t Watching(const std::vector<float>& starts, float t, std::uint32_t part_state = 1) {
    const std::uint32_t work = Enter(3, 3);
    for (std::uint32_t d = 0; d < starts.size(); ++d) {
      WriteU32(kRecords + 8 * d, 10 * (d + 1));
      WriteF32(kRecords + 8 * d + 4, starts[d]);
    }
    WriteU32(work + 1388, static_cast<std::uint32_t>(starts.size()));
    WriteU32(work + 1392, kRecords);
    WriteU32(work + 1364, part_state);
    WriteF32(work + 1408, 100.0f);  // the panel stays shut
    WriteF32(work + 1412, 200.0f);
    WriteU32(work + 1380, 40);
    AtTime(t);
    return work;
  }
  static void AtTime(float t) { WriteU32(kMovieRequest + 24, static_cast<std::uint32_t>(t * 2)); }
  static void Press(std::uint32_t bits) { WriteU32(kContext + 692, bits); }

  test::PlayedEffects effects_;
  CallRecorder calls_;
};

TEST_F(Briefing, TheCampaignNumberIsTheFirstByteOfTheMissionsEntry) {
  for (std::uint32_t id = 0; id < 41; ++id) {
    WriteU8(0x3847A8 + 2 * id, static_cast<std::uint8_t>(100 + id));
    WriteU8(0x3847A8 + 2 * id + 1, 7);
  }
  WriteU8(0x3847A8 + 2 * 41, 99);  // past the table
  const struct {
    std::uint32_t id, number;
  } cases[] = {{0, 100}, {5, 105}, {40, 140}, {41, 1}, {255, 1}, {0xFFFFFFFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(GetCampaignMissionNumber(c.id), c.number) << c.id;
}

// Entering: the exit by the entry step, the mission's tables (those of
// mission 1 for a number outside 1..18), the text box, the background, the
// music of the mission, the map tables and the archive of the mission.
TEST_F(Briefing, EnteringTakesTheMissionsTablesAndQueuesItsArchive) {
  const struct {
    const char* name;
    std::uint8_t id, number;
    std::uint16_t step;
    std::uint32_t exit_value, index;
    std::uint16_t track;
  } cases[] = {
      {"mission 7 from step 17", 9, 7, 17, 23, 6, 1},
      {"mission 13 from step 66", 12, 13, 66, 69, 12, 2},
      {"mission 18", 30, 18, 18, 69, 17, 65},
      {"number 0", 2, 0, 17, 23, 0, 1},
      {"number 19", 2, 19, 17, 23, 0, 1},
  };
  for (std::uint32_t i = 0; i < 18; ++i) {
    WriteF32(0x3AF8B8 + 4 * i, 10.0f + i);
    WriteF32(0x3AF900 + 4 * i, 20.0f + i);
    WriteF32(0x3AF948 + 4 * i, 30.0f + i);
    WriteU32(0x39E528 + 8 * i, 40 + i);
    WriteU32(0x39E52C + 8 * i, 0x600000 + 0x100 * i);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x41178C, 0);
    guest::GuestMemory::Instance().Fill(kArena, 0xA5, 1488);  // a stale work area
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU16(0x42D1D8, 0);
    WriteU16(0x42D1DA, 0);
    WriteU16(kBackground + 48, 1);
    calls_.Clear();
    const std::uint32_t work = Enter(c.id, c.number, c.step);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU32(work + 1368), 1u);
    EXPECT_EQ(ReadU32(work + 1372), c.exit_value);
    EXPECT_EQ(ReadU32(work + 1376), c.index);
    EXPECT_EQ(ReadF32(work + 1400), 10.0f + c.index);
    EXPECT_EQ(ReadF32(work + 1408), 20.0f + c.index);
    EXPECT_EQ(ReadF32(work + 1412), 30.0f + c.index);
    EXPECT_EQ(ReadU32(work + 1388), 40 + c.index);
    EXPECT_EQ(ReadU32(work + 1392), 0x600000 + 0x100 * c.index);
    EXPECT_EQ(ReadU16(work + 1328 + 4), 896);
    EXPECT_EQ(ReadU16(work + 1328 + 6), 5584);
    EXPECT_EQ(ReadU16(kBackground + 50), 16);
    EXPECT_EQ(ReadU16(kBackground + 48), 0);
    EXPECT_EQ(ReadF32(work + 1148), 1.0f);
    EXPECT_TRUE(ReadU16(0x42D1D8) == c.track || ReadU16(0x42D1DA) == c.track);
    EXPECT_EQ(ReadU32(0x411078), 0x39EB88u);
    EXPECT_EQ(ReadU32(0x41107C), 0x3A5150u);
    EXPECT_EQ(ReadU16(work + 32 + 16), 273 + c.index);
    EXPECT_EQ(ReadU16(work + 32 + 18), 3);
    EXPECT_EQ(ReadU32(work + 32 + 28), work + 560);
    EXPECT_EQ(ReadU32(work + 16), 0u);  // its own packet list, empty
    EXPECT_EQ(ReadU32(work + 20), 0u);
    EXPECT_EQ(ReadU32(work + 1364), 0u);
    for (const std::uint32_t zero : {1380u, 1384u, 1396u}) EXPECT_EQ(ReadU32(work + zero), 0u) << zero;
    EXPECT_EQ(ReadF32(work + 1404), 0.0f);
    // The display is the movie's still picture, not the menu's: 640 x 448
    // cleared in colour only, control 0x8100, drawn into page 0 with depth
    // writes masked.
    EXPECT_EQ(ReadU16(kContext + 112), 640);
    EXPECT_EQ(ReadU16(kContext + 114), 448);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU16(kContext + 140), 0x8100);
    EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 0u);
    EXPECT_NE(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_NE(ReadU64(kContext + 224) & 1ull << 32, 0u);
    EXPECT_EQ(ReadU16(kContext + 16), 19);
  }
}

// Loading ends when the queue is done: the message table, the first page's
// text, the five-item panel with its timers, a mark for the movie's buffer
// and the movie of the mission.
TEST_F(Briefing, LoadingOpensTheMissionsMovieOnceTheArchiveIsIn) {
  const std::uint32_t work = Enter(9, 7);
  WriteU32(0x39E52C + 8 * 6, kRecords);
  WriteU32(work + 1392, kRecords);
  WriteU32(kRecords, 1);  // page 0 starts with message 1
  test::WriteMessageFile(kMessages, "msg1", {{40, 0xFFFE}, {41, 42, 0xFFFE}});
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  WriteU16(work + 32 + 6, 1);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the archive still loading
  LoadBriefing(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 19);
  EXPECT_EQ(ReadU32(kMovieRequest + 28), 0u) << "no movie requested yet";
  EXPECT_EQ(ReadU32(0x410C60), 0u);

  WriteU16(work + 32 + 0, 1);  // served
  WriteU32(work + 560, kMessages);
  const std::uint8_t depth = ReadU8(0x411794);
  // Opening waits for the even field, which a display that is not
  // interlaced never reports: two vertical syncs.
  EXPECT_EQ(test::RunOnGameThread([&] { LoadBriefing(&result, &args); }), 2);
  EXPECT_EQ(ReadU16(kContext + 16), 20);
  EXPECT_NE(ReadU32(work + 1416), 0u);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1328 + 14)), 1);  // the box's first line: message 1
  EXPECT_EQ(ReadU32(work + 1228 + 4), 5u);
  EXPECT_EQ(ReadU32(work + 1228 + 92), 0x3A51E0u);
  EXPECT_EQ(ReadU32(work + 1228 + 96), 0u);
  EXPECT_EQ(ReadU16(work + 1228 + 2), 5);  // PopRects and timers A and B
  EXPECT_EQ(ReadU8(0x411794), depth + 1);
  // The movie of the mission requested at (0, 0), its 6 MiB work area taken
  // above the new mark, and the player opened there with the playing display
  // (cleared whole, control 0xC000, drawn into page 140).
  EXPECT_EQ(ReadU32(kMovieRequest + 0), 19u);
  EXPECT_EQ(ReadU32(kMovieRequest + 4), 0u);
  EXPECT_EQ(ReadU32(kMovieRequest + 8), 0u);
  const std::uint32_t area = ReadU32(kMovieRequest + 28);
  EXPECT_NE(area, 0u);
  EXPECT_EQ(area % 64, 0u);
  EXPECT_EQ(ReadU32(0x410C60), area);
  EXPECT_EQ(ReadU32(0x410C54), 4000u);
  EXPECT_EQ(ReadU8(kContext + 127), 0);
  EXPECT_EQ(ReadU16(kContext + 140), 0xC000);
  EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 140u);
}

// The text pages follow the movie time: a page waits for its start, types
// two glyphs a frame with the typing sound on odd frames, is complete at its
// end, and the next page takes over once its own start has passed.
TEST_F(Briefing, TheTextIsPagedByTheMovieTime) {
  WriteMessages({{10, {1, 2, 3, 4, 5}}, {20, {6}}});
  const std::uint32_t work = Watching({5.0f, 9.0f}, 5.0f);
  const std::uint32_t box = work + 1328;
  SetMessageBoxText(box, 10);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1396), 0u);  // 5.0 is not past the start
  AtTime(5.5f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1396), 1u);
  EXPECT_EQ(ReadF32(box + 8), 0.0f);
  const std::uint32_t ticks_before = effects_.Count(9);
  for (int frame = 0; frame < 2; ++frame) BriefingMovieLogic(work);  // frames 43 and 44
  EXPECT_EQ(ReadF32(box + 8), 4.0f);
  EXPECT_EQ(ReadU32(work + 1396), 1u);
  EXPECT_EQ(effects_.Count(9) - ticks_before, 1u);  // odd frames only
  WriteF32(box + 8, 3.0f);
  BriefingMovieLogic(work);  // 5 glyphs counted, 5 in the page: complete
  EXPECT_EQ(ReadU32(work + 1396), 2u);
  EXPECT_EQ(ReadU32(work + 1384), 0u);
  // A restarted counter (a new page set by confirm) types again.
  WriteF32(box + 8, 0.0f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1396), 1u);
  AtTime(9.0f);  // the next page's start exactly: not yet
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1384), 0u);
  AtTime(9.5f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1384), 1u);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(box + 14)), 20);
  // No page after the last: the page stays.
  AtTime(50.0f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1384), 1u);
  // Waiting on page 1 goes by page 1's start, not page 0's.
  WriteU32(work + 1396, 0);
  WriteF32(kRecords + 12, 60.0f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1396), 0u);
  // Ended text is never paged again.
  WriteU32(work + 1396, 3);
  WriteU32(work + 1384, 0);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU32(work + 1384), 0u);
  EXPECT_EQ(ReadU32(work + 1396), 3u);
}

// The typing sound goes with bit 0 of the page's frame counter: frames
// 41, 43 and 45 tick, 42, 44 and 46 do not.
TEST_F(Briefing, TheTypingSoundTicksOnOddFramesOnly) {
  WriteMessages({{10, std::vector<std::uint16_t>(40, 1)}});
  const std::uint32_t work = Watching({1.0f}, 5.0f);
  SetMessageBoxText(work + 1328, 10);
  WriteU32(work + 1396, 1);
  for (std::uint32_t frame = 41; frame <= 46; ++frame) {
    const std::uint32_t ticks = effects_.Count(9);
    BriefingMovieLogic(work);
    ASSERT_EQ(ReadU32(work + 1380), frame);
    EXPECT_EQ(effects_.Count(9) - ticks, frame % 2) << "frame " << frame;
  }
  EXPECT_EQ(ReadU32(work + 1396), 1u) << "still typing";
}

// An archive that did not hold the page's three files: loading still ends
// and opens the movie, but no message table is taken from address 0 and the
// page keeps 0 as the table's answer.
TEST_F(Briefing, LoadingWithoutTheArchivesFilesOpensTheMovieWithoutTexts) {
  test::MarkLog();
  const std::uint32_t work = Enter(9, 7);
  test::WriteMessageFile(kMessages, "msg1", {{40, 0xFFFE}});
  LoadMessageTable(kMessages);
  test::WriteMessageFile(0, "msg0", {{50, 0xFFFE}, {51, 0xFFFE}});  // must not become the table
  WriteU32(work + 1416, 0xABCD);
  WriteU16(work + 32 + 0, 1);  // the request ended with its pointers still 0
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  EXPECT_EQ(test::RunOnGameThread([&] { LoadBriefing(&result, &args); }), 2);
  EXPECT_EQ(ReadU16(kContext + 16), 20);
  EXPECT_EQ(ReadU32(work + 1416), 0u);
  EXPECT_EQ(GetMessageCount(), 1u);
  EXPECT_EQ(ReadU32(kMovieRequest + 0), 19u);
  EXPECT_NE(ReadU32(0x410C60), 0u) << "the movie opened";
  EXPECT_EQ(test::CountLogLines("did not hold its 3 files"), 1);
}

// Input of the movie part: nothing in the first 30 frames; skip from then
// on; confirm only once the stripes show, by text state.
TEST_F(Briefing, SkipAndConfirmFollowThePartAndTextStates) {
  WriteMessages({{10, {1, 2}}, {20, {3}}});
  const struct {
    const char* name;
    std::uint32_t part_state, frames;
    float t;
    std::uint32_t pressed, text_state, page;
    float first_start;
    // Expected:
    std::uint32_t part_after, text_after, page_after;
    float counter_after;  // checked when not negative
    bool movie_stopped;
    std::uint32_t sound;
  } cases[] = {
      {"skip in the first 30 frames", 0, 29, 6.0f, 0x40, 1, 0, 1.0f, 0, 1, 0, -1.0f, false, 0},
      {"skip on the 31st frame", 0, 30, 6.0f, 0x40, 1, 0, 1.0f, 2, 1, 0, -1.0f, true, 13},
      {"confirm before the stripes", 1, 40, 3.5f, 0x10, 1, 0, 1.0f, 1, 1, 0, 0.0f, false, 0},
      {"confirm while typing", 1, 40, 6.0f, 0x10, 1, 0, 1.0f, 1, 1, 0, 1024.0f, false, 11},
      {"confirm while waiting", 1, 40, 6.0f, 0x10, 0, 0, 50.0f, 1, 1, 0, 0.0f, false, 13},
      {"confirm on a complete page", 1, 40, 6.0f, 0x10, 2, 0, 1.0f, 1, 2, 1, 0.0f, false, 13},
      {"confirm on the last page", 1, 40, 6.0f, 0x10, 2, 1, 1.0f, 2, 3, 1, 0.0f, true, 13},
      {"confirm with 0x40 also pressed skips", 1, 40, 6.0f, 0x50, 2, 0, 1.0f, 2, 2, 0, -1.0f, true, 13},
      {"confirm at the stripes' time exactly", 1, 40, 4.0f, 0x10, 1, 0, 1.0f, 1, 1, 0, 1024.0f, false, 11},
      {"the ending part takes no input", 2, 40, 6.0f, 0x40, 1, 0, 1.0f, 2, 1, 0, -1.0f, false, 0},
      {"the list and back bits neither confirm nor skip", 1, 40, 6.0f, 0xAF, 2, 0, 1.0f, 1, 2, 0, 100.0f + 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Watching({c.first_start, 100.0f}, c.t, c.part_state);
    WriteU32(work + 1380, c.frames);
    SetMessageBoxText(work + 1328, 10);
    WriteU32(work + 1396, c.text_state);
    WriteU32(work + 1384, c.page);
    Press(c.pressed);
    WriteU16(kBackground + 48, 1);
    calls_.Clear();
    WriteU32(kMovieRequest + 12, 0);
    WriteF32(kMovieRequest + 20, 0.0f);
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      WriteU16(0x353BF8 + 148 * ch + 100, 0);
      WriteF32(0x353BF8 + 148 * ch + 104, 0.0f);
    }
    const std::uint32_t sounds[] = {effects_.Count(11), effects_.Count(13)};
    // The paging runs before the input: a counter that keeps the text state
    // (typing: 0 of 2 glyphs after its step; complete: past the end).
    WriteF32(work + 1328 + 8, c.text_state == 1 ? -2.0f : c.text_state == 2 ? 100.0f : 0.0f);
    BriefingMovieLogic(work);
    EXPECT_EQ(ReadU32(work + 1364), c.part_after);
    EXPECT_EQ(ReadU32(work + 1396), c.text_after);
    EXPECT_EQ(ReadU32(work + 1384), c.page_after);
    if (c.counter_after >= 0.0f) EXPECT_EQ(ReadF32(work + 1328 + 8), c.counter_after);
    // The skip request in the movie request (+12 bit 1, +20 its fade time),
    // and the fade-out (mode 2) of stream channels 2 to 5 only.
    EXPECT_EQ(ReadU32(kMovieRequest + 12), c.movie_stopped ? 2u : 0u);
    EXPECT_EQ(ReadF32(kMovieRequest + 20), c.movie_stopped ? 1.0f : 0.0f);
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      const bool faded = c.movie_stopped && ch >= 2;
      EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), faded ? 2 : 0) << ch;
      EXPECT_EQ(ReadF32(0x353BF8 + 148 * ch + 104), faded ? 0.5f : 0.0f) << ch;
    }
    if (c.movie_stopped) {
      EXPECT_EQ(ReadU32(work + 1136), 2u);  // the page fades out
      EXPECT_EQ(ReadF32(work + 1144), 0.5f);
    }
    EXPECT_EQ(effects_.Count(11) - sounds[0], c.sound == 11 ? 1u : 0u);
    EXPECT_EQ(effects_.Count(13) - sounds[1], c.sound == 13 ? 1u : 0u);
    // The stripes: hidden every frame, shown again while watching from their time on.
    const bool watching = c.part_state == 1 || (c.part_state == 0 && c.frames + 1 > 30);
    EXPECT_EQ(ReadU16(kBackground + 48), watching && c.t >= 4.0f ? 1 : 0);
  }
}

// The panel opens from its start time and closes after its end time, at
// two updates a frame; a closing or closed panel is not closed again.
TEST_F(Briefing, ThePanelRunsAtDoubleSpeedBetweenItsTimes) {
  const std::uint32_t work = Watching({100.0f}, 1.0f, 0);
  const std::uint32_t panel = work + 1228;
  WriteF32(0x410108, 1.0f / 60);  // the panel's time step
  InitMenuPanel(panel, 5, 0x3A51E0, 0);
  WriteF32(work + 1408, 2.0f);
  WriteF32(work + 1412, 3.0f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadF32(panel + 8), 0.0f);  // before its start: still
  AtTime(2.0f);
  BriefingMovieLogic(work);
  const float two_updates = ReadF32(panel + 8);
  EXPECT_GT(two_updates, 0.0f);
  EXPECT_EQ(ReadU16(panel) & 2, 0);  // opening, not closing
  AtTime(3.0f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU16(panel) & 2, 0);  // at its end time exactly: still not closing
  AtTime(2.0f);
  InitMenuPanel(panel, 5, 0x3A51E0, 0);
  UpdateMenuPanel(panel);
  UpdateMenuPanel(panel);
  EXPECT_EQ(ReadF32(panel + 8), two_updates);
  AtTime(3.5f);
  BriefingMovieLogic(work);
  EXPECT_EQ(ReadU16(panel) & 2, 2);  // closing
  for (const std::uint16_t flags : {2, 8}) {
    WriteU16(panel, flags);
    WriteF32(panel + 8, 7.0f);
    BriefingMovieLogic(work);
    EXPECT_NE(ReadF32(panel + 8), 0.0f) << flags;  // not restarted by a new close
  }
}

// The frame: text only once typing has begun and until half a second
// before its end time; the list kicked at once; the movie's report moves
// the page to its end step.
TEST_F(Briefing, TheMovieFrameDrawsTheTextUntilHalfASecondBeforeItsEnd) {
  WriteMessages({{10, {0x21, 0x22}}});
  const struct {
    float t;
    std::uint32_t text_state;
    bool drawn;
  } cases[] = {{5.5f, 1, true}, {5.5f, 0, false}, {6.0f, 2, false}, {5.0f, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " state " << c.text_state);
    const std::uint32_t work = Watching({100.0f}, c.t, 2);
    WriteF32(work + 1400, 6.0f);
    WriteF32(work + 1148, 1.0f);  // no black fade
    WriteU16(work + 1228 + 2, 0);   // no panel decorations
    WriteF32(work + 1228 + 76, 0.0f);  // no title windows
    WriteF32(kBackground + 20, 0.0f);  // no stripes
    SetMessageBoxText(work + 1328, 10);
    WriteF32(work + 1328 + 8, 2.0f);
    WriteU32(work + 1396, c.text_state);
    WriteF32(work + 1404, c.t);
    DrawBriefingMovie(work);
    EXPECT_EQ(ReadU32(work + 16), 0u);  // kicked and emptied
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    // The same frame by hand: the text when it is drawn, then the softening pass.
    const std::uint32_t by_hand = ArenaAlloc(64, 16);
    OtCreate(by_hand, 1);
    if (c.drawn) {
      DrawMessageBoxText(by_hand, 0, work + 1328);
      DrawTypewriterText(by_hand, 0, work + 1328);
    }
    SoftenFrame(by_hand, 0, 104);
    EXPECT_EQ(walk.gif, test::WalkOrderingTable(by_hand).gif);
  }
}

// What the frame draws into its one-slot table: the box's text and
// typewriter line, the panel's decorations, the stripes, the black fade and
// the softening pass, in that order: the same data as those draws made by
// hand. Its packet list is its own (+16), not the menu's.
TEST_F(Briefing, TheMovieFrameDrawsItsPartsInOrderIntoItsOwnList) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  WriteMessages({{10, {0x21, 0x22, 0x23}}});
  WriteU64(0x385C90, 0x60000000);  // the 2D pass's set-up chain: a bare return
  const std::uint32_t work = Watching({100.0f}, 2.0f, 2);
  WriteF32(work + 1400, 6.0f);
  WriteF32(work + 1148, 0.5f);
  const std::uint32_t panel = work + 1228;
  InitMenuPanel(panel, 5, 0x3A51E0, 0);
  for (std::uint32_t i = 0; i < 5; ++i) {  // five PopRects, all shown
    WriteU16(0x3A51E0 + 16 * i, static_cast<std::uint16_t>(2048 + 100 * i));
    WriteU16(0x3A51E0 + 16 * i + 2, 2048);
    WriteU16(0x3A51E0 + 16 * i + 4, 64);
    WriteU16(0x3A51E0 + 16 * i + 6, 32);
    WriteU32(0x3A51E0 + 16 * i + 8, 0x80406080);
    WriteF32(panel + 12 + 4 * i, 1.0f);
  }
  WriteF32(panel + 76, 0.0f);
  WriteF32(kBackground + 20, 0.5f);
  SetMessageBoxText(work + 1328, 10);
  WriteF32(work + 1328 + 8, 2.0f);
  WriteU32(work + 1396, 1);
  WriteF32(work + 1404, 2.0f);
  WriteU32(work - 16, 0x5EED);
  WriteU32(kContext + 96, 0x5EED);
  DrawBriefingMovie(work);
  const std::vector<std::uint8_t> drawn = test::WalkOrderingTable(work).gif;
  EXPECT_EQ(ReadU32(work + 8), 1u);  // a one-slot table
  EXPECT_EQ(ReadU32(work - 16), 0x5EEDu);
  EXPECT_EQ(ReadU32(kContext + 96), 0x5EEDu);

  const std::uint32_t by_hand = ArenaAlloc(64, 16);
  OtCreate(by_hand, 1);
  DrawMessageBoxText(by_hand, 0, work + 1328);
  DrawTypewriterText(by_hand, 0, work + 1328);
  DrawPanelDecorations(by_hand, 0, panel);
  DrawStripedBackground(by_hand, 0, kBackground + 20);
  DrawBlackFade(0.5f, by_hand, 0);
  SoftenFrame(by_hand, 0, 104);
  const test::DmaWalk expected = test::WalkOrderingTable(by_hand);
  ASSERT_TRUE(expected.clean) << expected.problem;
  EXPECT_FALSE(expected.gif.empty());
  EXPECT_EQ(drawn, expected.gif);
}

TEST_F(Briefing, TheMoviesEndMovesThePageOnAndTheMapPartStartsAfterTheShutdown) {
  const std::uint32_t work = Watching({100.0f}, 1.0f, 1);
  WriteU16(kContext + 16, 0);
  StartFade(0.5f, work + 1136, 1);
  calls_.Clear();
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  WriteU32(kMovieRequest + 12, 2);  // the movie asked to stop
  WriteU32(kMovieRequest + 32, 0x1800000);
  MovieWaitingForItsRead();
  int entries = 0;
  guest::ArmEntryCountHook(0x00238380, 1, [&entries] { ++entries; });
  const std::uint32_t frames_before = ReadU32(kContext + 40);
  // The frame ends in a busy-wait on EE timer 0 (cleared at the start) that
  // runs past the field's poll budget: one vertical sync.
  EXPECT_EQ(test::RunOnGameThread([&] { RunBriefingMovie(&result, &args); }), 1);
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ReadU32(kContext + 40), frames_before + 1);
  EXPECT_EQ(ReadF32(work + 1136 + 4), 1.0f / 60);  // the page fade stepped
  EXPECT_EQ(ReadU16(kContext + 16), 0);
  EXPECT_EQ(ReadU32(work + 1380), 41u);
  EXPECT_EQ(ReadU16(0x353BF8 + 148 * 2 + 100), 0) << "no stream fade while the movie plays";
  EXPECT_EQ(ReadU32(kMovieRequest + 12), 2u) << "the request stays open while the movie plays";
  MovieFinishing();
  EXPECT_EQ(test::RunOnGameThread([&] { RunBriefingMovie(&result, &args); }), 1);
  EXPECT_EQ(ReadU16(kContext + 16), 21);
  EXPECT_EQ(ReadU32(work + 1380), 0u);
  EXPECT_EQ(ReadU32(kContext + 40), frames_before + 2);
  for (std::uint32_t ch = 2; ch < 6; ++ch) {
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), 2) << ch;
    EXPECT_EQ(ReadF32(0x353BF8 + 148 * ch + 104), 1.25f) << ch;
  }
  // The player closed and the request with it.
  EXPECT_EQ(ReadU32(0x410C60), 0u);
  EXPECT_EQ(ReadU32(kMovieRequest + 12), 0u);
  EXPECT_EQ(ReadU32(kMovieRequest + 32), 0u);

  // The end step waits for the player's shutdown, then starts the map part.
  WriteU32(work + 564, 0x1A00000);
  ArenaPushMark();
  const std::uint8_t depth = ReadU8(0x411794);
  calls_.Clear();
  MovieWaitingForItsRead();
  WriteU32(work + 1364, 2);
  for (const std::uint32_t fade : {work + 1136, work + 1152, kBackground}) {  // fades under way
    WriteU32(fade, 2);
    WriteF32(fade + 12, 0.375f);
  }
  WriteU16(work + 1328 + 14, 7);  // the movie part's box
  WriteU16(kContext + 16, 0);
  EndBriefingMovie(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 0);
  EXPECT_EQ(ReadU32(work + 1364), 2u);
  WriteU32(0x410C60, 0);  // the player shut down
  WriteU16(kContext + 140, 0);
  EndBriefingMovie(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 22);
  EXPECT_EQ(ReadU8(0x411794), depth - 1);
  EXPECT_EQ(ReadU32(work + 1364), 0u);
  EXPECT_EQ(ReadF32(work + 1148), 1.0f);
  EXPECT_EQ(ReadF32(work + 1164), 0.0f);
  EXPECT_EQ(ReadF32(kBackground + 12), 0.0f);
  for (const std::uint32_t fade : {work + 1136, work + 1152, kBackground}) EXPECT_EQ(ReadU32(fade), 0u);
  EXPECT_EQ(ReadU16(work + 1328 + 14), 0);  // message 0 opens the map part's text
  EXPECT_EQ(ReadU32(work + 1228 + 4), 7u);
  EXPECT_EQ(ReadU32(work + 1228 + 92), 0x3A5230u);
  EXPECT_EQ(ReadU32(work + 1228 + 96), work + 1168);
  EXPECT_EQ(ReadU16(work + 1228 + 2), 7);
  EXPECT_EQ(ReadF32(work + 1328 + 8), 0.0f);
  // The menu's display back: control 0x8200, drawn into page 0.
  EXPECT_EQ(ReadU16(kContext + 140), 0x8200);
  EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 0u);
  // The map camera is set up from the map data: height map and colour table.
  EXPECT_EQ(ReadU32(work + 1120), 0x1A00000u + 112);
  EXPECT_EQ(ReadU32(work + 1124), 0x1A00000u + 65744);
  EXPECT_EQ(ReadF32(work + 1112), 524288.0f);

  // Without its map data (an archive that did not hold the page's files)
  // the camera is not set up from address 0.
  WriteU32(work + 564, 0);
  WriteU32(work + 1120, 0x12345678);
  calls_.Clear();
  EndBriefingMovie(&result, &args);
  EXPECT_EQ(ReadU32(work + 1120), 0x12345678u);
  EXPECT_EQ(ReadU16(kContext + 16), 22);
}

// The title windows: level c = 90 x the panel's first timer, each window
// c less its own step, showing int(level) letters of its text (the fixed
// texts and the mission's five); nothing at c = 0. The typing sound plays
// while c is below 9 + the length of the mission's fourth text, and the
// panel's first timer stops once c is more than 6 past that.
TEST_F(Briefing, TheTitleWindowsRevealTheirTextsByThePanelTimer) {
  // Style 5 has a line height and style 4 none: a style-5 window shows 16 lower.
  test::WriteCodeWidthFontStyles(0x740000, {{4, 0}, {5, 32}});
  const auto text = [](char letter, std::size_t length) { return std::string(length, letter); };
  const std::uint32_t fixed[] = {0x411080, 0x411088, 0x411090, 0x411098, 0x4110A0};
  // The fixed texts overlap 8 bytes apart: each holds its letter 7 times.
  for (std::uint32_t k = 0; k < 5; ++k) WriteString(fixed[k], text(static_cast<char>('A' + k), 7));
  const struct {
    const char* name;
    float timer;
    std::size_t fourth_length;
    bool sound, timer_stops, check_windows;
    std::vector<test::TextWindow> windows;
  } cases[] = {
      {"c = 45", 0.5f, 60, true, false, true,
       {{1568, 608, text('A', 7)}, {7808, 608, text('B', 7)}, {1568, 5296, text('C', 7)}, {7808, 5296, text('D', 7)},
        {512, 1200, text('f', 45)}, {512, 2528, text('g', 29)}, {512, 3712, text('h', 13)},
        {7616, 1200, text('E', 7)}, {7808, 1200, text('i', 36)}, {7616, 3936, text('E', 7)},
        {7808, 3936, text('j', 28)}}},
      // 0.225 x 90 rounds toward zero: c = 20.249998.
      {"c = 20.25: the later windows not yet", 0.225f, 20, true, false, true,
       {{1568, 608, text('A', 7)}, {7808, 608, text('B', 7)}, {1568, 5296, text('C', 4)},
        {512, 1200, text('f', 20)}, {512, 2528, text('g', 4)}, {7616, 1200, text('E', 7)},
        {7808, 1200, text('i', 11)}, {7616, 3936, text('E', 4)}, {7808, 3936, text('j', 3)}}},
      {"c = 45, a short fourth text", 0.5f, 29, false, true, false, {}},
      {"c = 45, six past the fourth text", 0.5f, 30, false, false, false, {}},
      {"c = 45, exactly at the fourth text's end", 0.5f, 36, false, false, false, {}},
      {"c = 0", 0.0f, 60, false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(5, 3);  // mission index 2
    for (std::uint32_t k = 0; k < 5; ++k) {
      const std::uint32_t address = 0x610000 + 0x100 * k;
      WriteU32(0x3A5330 + 40 + 4 * k, address);
      WriteString(address, text(static_cast<char>('f' + k), k == 3 ? c.fourth_length : 60));
    }
    WriteF32(work + 1228 + 76, c.timer);
    WriteU16(work + 1228, 0x0107);
    WriteU64(0x385C90, 0x60000000);  // the 2D pass's set-up chain: a bare return
    WriteU32(kContext + 56, kPackets);
    OtCreate(work, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    const std::uint32_t ticks = effects_.Count(9);
    DrawBriefingTitleWindows(work);
    if (c.check_windows) EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), c.windows);
    // The windows go into the frame's one slot.
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    EXPECT_TRUE(walk.clean) << walk.problem;
    EXPECT_EQ(!walk.gif.empty(), c.timer > 0.0f);
    EXPECT_EQ(effects_.Count(9) - ticks, c.sound ? 1u : 0u);
    EXPECT_EQ(ReadU16(work + 1228), c.timer_stops ? 0x0007 : 0x0107);
  }
}

}  // namespace
}  // namespace briefing_test
}  // namespace tavo::game
