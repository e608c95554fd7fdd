// The menu movie page: the movie, display and way back chosen by the step
// at which it is entered, the wait for its subtitle file and the streams,
// the subtitles by movie time, the skip, the play and end steps over planted
// player states, and the overlay's GS passes (16:9 stretch, subtitle lines,
// softening) against hand values. Then the page and the briefing movies
// through the real player over a fake CD drive and real MPEG-2 chunks.
#include "frontend/menu_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "../framework/fake_cd_drive.h"
#include "../sound/sound_fixture.h"
#include "dma_walker.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/movie_player.h"
#include "game_thread_run.h"
#include "gif_decoder.h"
#include "gs_capture_fixture.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "menu_page_guest.h"
#include "movie_file_builder.h"
#include "mpeg2_stream.h"
#include "played_effects.h"
#include "sce_runtime.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace menu_movie_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kRequest = 0x500100;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kSubtitles = 0x510000;  // subtitle tables of the test
constexpr std::uint32_t kMoviePlayer = 0x1E00000;  // a planted player state
constexpr std::uint32_t kArenaDepth = 0x411794;

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// The writes of the 2D drawing environment packet for the main context's screen.
Writes EnvWrites() {
  const std::uint32_t scratch = 0x1F00000;
  const std::uint32_t end = Write2DEnvPacket(scratch);
  std::vector<std::uint8_t> bytes(end - scratch);
  guest::GuestMemory::Instance().Read(scratch, bytes.data(), bytes.size());
  return test::GifRegisterWrites(test::DecodeGifList(bytes));
}

std::uint64_t Uv(std::uint32_t u, std::uint32_t v) { return u | std::uint64_t{v} << 16; }
std::uint64_t Xy(std::uint32_t x, std::uint32_t y) { return (x & 0xFFFF) | std::uint64_t{y & 0xFFFF} << 16; }

class MenuMovie : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .background = kBackground, .mission = kMission});
    WriteU32(kMission + 32, kRequest);
    WriteF32(0x4102D0, 0.5f);  // seconds per picture
    WriteF32(0x410124, 1.0f / 60);  // the fades' time step
    // Every movie: CD file 9 at sector 4000, no sound, no music or track.
    for (std::uint32_t movie = 0; movie < 34; ++movie) {
      const std::uint32_t entry = 0x2BBA10 + 20 * movie;
      WriteU32(entry, 9);
      WriteU32(entry + 4, 1);
      WriteU32(entry + 8, 0xFFFFFFFF);
      WriteU32(entry + 16, 0xFFFFFFFF);
    }
    WriteU32(0x2BCBA8 + 8 * 9 + 4, 4000);
    // The subtitle lists: choice b has 100 + b entries at kSubtitles + 0x100 b.
    for (std::uint32_t b = 0; b < 14; ++b) {
      WriteU32(0x3A6038 + 8 * b, 100 + b);
      WriteU32(0x3A6038 + 8 * b + 4, kSubtitles + 0x100 * b);
    }
    for (std::uint32_t ch = 0; ch < 6; ++ch) WriteU32(0x353BF8 + 148 * ch + 52, 1);  // the streams idle
  }
  void TearDown() override {
    WriteU32(0x410C60, 0);
    GsCaptureFixture::TearDown();
  }

  // The page entered at `step`, with the interlude's choice `m`.
  static std::uint32_t Enter(std::uint16_t step, std::uint16_t m, bool wide = false, std::uint8_t options = 0) {
    WriteU16(kContext + 14, step);
    WriteU16(kContext + 20, m);
    WriteU32(kContext + 0, wide ? 0x10000 : 0);
    WriteU8(0x2A15CC, options);
    test::CallPageStep(MenuMovieEnter);
    return ReadU32(0x411824);
  }
  // A message file of 30 messages: the given ones, the others empty; each
  // message given ends its box unless it ends with 0xFFFF itself.
  static void WriteMessages(const std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>>& texts) {
    std::vector<std::vector<std::uint16_t>> messages(30, std::vector<std::uint16_t>{0xFFFE});
    for (const auto& [id, glyphs] : texts) {
      messages[id] = glyphs;
      if (glyphs.empty() || glyphs.back() != 0xFFFF) messages[id].push_back(0xFFFE);
    }
    test::WriteMessageFile(kMessages, "msg1", messages);
    LoadMessageTable(kMessages);
  }
  static void PlantSubtitles(std::uint32_t work, const std::vector<std::tuple<std::uint32_t, float, float>>& entries) {
    const std::uint32_t table = kSubtitles + 0x1000;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      WriteU32(table + 12 * i, std::get<0>(entries[i]));
      WriteF32(table + 12 * i + 4, std::get<1>(entries[i]));
      WriteF32(table + 12 * i + 8, std::get<2>(entries[i]));
    }
    WriteU32(work + 672, table);
    WriteU32(work + 668, static_cast<std::uint32_t>(entries.size()));
    WriteU32(work + 660, 1);
  }
  // A movie open in the player that waits for a CD read not yet in: every
  // frame of the player answers 0 (playing).
  static void MovieWaitingForItsRead() {
    WriteU32(0x410C60, kMoviePlayer);
    WriteU32(kMoviePlayer + 144, 1);
    WriteU32(kMoviePlayer + 140, 0xFFFFFFFF);
  }
  // The player in its last state: its next frame answers 1 and closes it.
  static void MovieFinishing() {
    WriteU32(0x410C60, kMoviePlayer);
    WriteU32(kMoviePlayer + 144, 7);
  }

  test::PlayedEffects effects_;
};

// The step of entry picks the choice b (the interlude's m when below 12,
// else 0), the display mode and the destination; only a step-9 entry with
// bit 3 of the options byte leaves at once, loading nothing.
TEST_F(MenuMovie, EnteringPicksTheMovieTheDisplayAndTheWayBackByItsStep) {
  const struct {
    const char* name;
    std::uint16_t step, m;
    bool wide;
    std::uint8_t options;
    // Expected:
    std::int32_t choice, mode, destination;
    bool jumped;
  } cases[] = {
      {"the title movie from step 8", 8, 5, true, 0, 13, 0, 12, false},
      {"entry 0 from step 9", 9, 0, false, 0, 0, 1, 2, false},
      {"entry 6 from step 9 in 16:9", 9, 6, true, 0, 6, 2, 2, false},
      {"entry 11 from step 9", 9, 11, false, 0, 11, 1, 34, false},
      {"entry 5 from step 9", 9, 5, true, 0, 5, 2, 11, false},
      {"entry 12 is taken as 0", 9, 12, false, 0, 0, 1, 2, false},
      {"entry 0xFFFF is taken as 0", 9, 0xFFFF, false, 0, 0, 1, 2, false},
      {"entry 4 from step 10", 10, 4, true, 0, 4, 2, 20, false},
      {"entry 11 from step 10", 10, 11, false, 0, 11, 1, 20, false},
      {"another step: the default movie", 3, 7, true, 0, 12, 0, 3, false},
      {"step 9 with options bit 3 jumps", 9, 11, false, 0x08, 11, 1, 34, true},
      {"the other option bits do not", 9, 11, false, 0xF7, 11, 1, 34, false},
      {"options bit 3 at step 10 plays", 10, 2, false, 0x08, 2, 1, 20, false},
      {"options bit 3 at step 8 plays", 8, 0, false, 0xFF, 13, 0, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    guest::GuestMemory::Instance().Fill(kArena, 0xA5, 0x1000);  // a stale work area
    WriteU16(kBackground + 48, 1);
    WriteU16(kBackground + 50, 0);
    WriteU16(kContext + 16, 0);
    WriteU16(kContext + 140, 0);
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 208, 140);
    WriteU16(0x410E7C, 0xEEEE);
    const std::uint32_t work = Enter(c.step, c.m, c.wide, c.options);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU32(work + 16), 0u) << "its packet list empty";
    EXPECT_EQ(ReadU32(work + 20), 0u);
    EXPECT_EQ(ReadU32(work + 628), 0u);
    EXPECT_EQ(ReadU32(work + 632), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 636)), c.destination);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 640)), c.mode);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 644)), c.choice);
    EXPECT_EQ(ReadU32(work + 648), 0u);
    const bool subtitles = c.choice != 13;
    EXPECT_EQ(ReadU32(work + 660), subtitles ? 1u : 0u);
    if (subtitles) {
      EXPECT_EQ(ReadU32(work + 664), 0u);
      EXPECT_EQ(ReadU32(work + 668), 100u + static_cast<std::uint32_t>(c.choice));
      EXPECT_EQ(ReadU32(work + 672), kSubtitles + 0x100 * static_cast<std::uint32_t>(c.choice));
    }
    EXPECT_EQ(ReadU16(kBackground + 48), 0);
    EXPECT_EQ(ReadU16(kBackground + 50), 16);
    EXPECT_EQ(ReadF32(work + 588), 1.0f);
    if (c.jumped) {
      EXPECT_EQ(ReadU16(0x410E7C), c.destination);
      EXPECT_EQ(ReadU16(kContext + 16), 0) << "no step requested";
      EXPECT_EQ(ReadU16(kContext + 140), 0) << "the display left alone";
      EXPECT_EQ(ReadU8(kContext + 127), 0);
      EXPECT_EQ(ReadU64(kContext + 224), 7u);
      EXPECT_EQ(ReadU16(work + 32 + 2), 0xA5A5) << "the queue not even cleared";
      continue;
    }
    EXPECT_EQ(ReadU16(0x410E7C), 0xEEEE);
    EXPECT_EQ(ReadU16(kContext + 16), 11);
    EXPECT_EQ(ReadU16(kContext + 140), 0x8100);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 0u) << "drawing into frame page 0";
    // The subtitle file (archive 259 + b, one file into +560), only with subtitles.
    EXPECT_EQ(ReadU16(work + 32 + 0), 0);
    EXPECT_EQ(ReadU16(work + 32 + 2), subtitles ? 1 : 0);
    if (subtitles) {
      EXPECT_EQ(ReadU16(work + 32 + 16), 259 + c.choice);
      EXPECT_EQ(ReadU16(work + 32 + 18), 1);
      EXPECT_EQ(ReadU32(work + 32 + 28), work + 560);
    }
  }
}

TEST_F(MenuMovie, EachChoiceHasItsMovieNumber) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{12, 0}, {13, 31}, {0, 1},  {5, 6},  {11, 12},
                                                          {14, 15}, {15, 1}, {-1, 1}, {100, 1}};
  for (const auto& [choice, movie] : cases) EXPECT_EQ(MenuMovieNumber(choice), movie) << choice;
}

// The wait step: the subtitle file first, then the streams of channels 0 and
// 2 (reported through the guest printf while either is busy), then the
// subtitles are set up and the movie is requested and opened.
TEST_F(MenuMovie, WaitingOpensTheMovieOnceTheFileIsInAndTheStreamsAreIdle) {
  WriteString(0x408A58, "streams %d %d");
  WriteMessages({{7, {0x21}}, {8, {0x22}}});
  const struct {
    const char* name;
    std::uint16_t step, m;
    bool wide;
    // Expected:
    std::uint32_t movie, y;
    bool subtitles, raised;
  } cases[] = {
      {"entry 3, 4:3", 9, 3, false, 4, 0, true, false},
      {"entry 3, 16:9: 56 lines lower", 9, 3, true, 4, 56, true, false},
      {"the default movie: subtitles raised", 4, 0, true, 0, 0, true, true},
      {"the title movie: no subtitles", 8, 0, false, 31, 0, false, false},
  };
  test::MarkLog();
  bool printed = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x410C60, 0);
    const std::uint32_t work = Enter(c.step, c.m, c.wide);
    const std::uint32_t b = ReadU32(work + 644);
    WriteU32(kSubtitles + 0x100 * b, 8);  // the first subtitle's message
    WriteU32(kRequest + 28, 0);
    WriteU32(kRequest + 0, 0xEEEE);
    WriteU32(work + 592, 0x20);  // stale box flags
    test::WriteMessageFile(kMessages + 0x10000, "msg1", {{0x21, 0xFFFE}, {0x22, 0xFFFE}});
    LoadMessageTable(kMessages + 0x10000);
    if (c.subtitles) {
      // The file still loading.
      WriteU32(0x4117F4, 0x7FFFFFFF);
      test::CallPageStep(MenuMovieWait);
      EXPECT_EQ(ReadU16(kContext + 16), 11);
      EXPECT_EQ(ReadU32(kRequest + 28), 0u);
      WriteU16(work + 32 + 0, 1);  // served
      WriteU32(work + 560, kMessages);
    }
    // Busy streams hold the page, whichever of the two it is.
    if (!printed) {
      WriteU32(0x353BF8 + 52, 3);
      test::CallPageStep(MenuMovieWait);
      EXPECT_EQ(test::CountLogLines("printf: streams 3 1"), 1);
      printed = true;
      WriteU32(0x353BF8 + 52, 1);
    }
    for (const std::uint32_t channel : {0u, 2u}) {
      WriteU32(0x353BF8 + 148 * channel + 52, 2);
      test::CallPageStep(MenuMovieWait);
      WriteU32(0x353BF8 + 148 * channel + 52, 1);
      EXPECT_EQ(ReadU16(kContext + 16), 11) << channel;
      EXPECT_EQ(ReadU32(kRequest + 28), 0u) << channel;
    }
    const std::uint8_t depth = ReadU8(kArenaDepth);
    EXPECT_EQ(test::RunOnGameThread([] { test::CallPageStep(MenuMovieWait); }), 2) << "the wait for the even field";
    EXPECT_EQ(ReadU16(kContext + 16), 12);
    EXPECT_EQ(ReadU8(kArenaDepth), depth + 1);
    EXPECT_EQ(ReadU32(kRequest + 0), c.movie);
    EXPECT_EQ(ReadU32(kRequest + 4), 0u);
    EXPECT_EQ(ReadU32(kRequest + 8), c.y);
    const std::uint32_t area = ReadU32(kRequest + 28);
    EXPECT_NE(area, 0u);
    EXPECT_EQ(area % 64, 0u);
    EXPECT_GE(area, work + 688);
    EXPECT_EQ(ReadU32(0x410C60), area) << "the player opened in the work area";
    EXPECT_EQ(ReadU16(kContext + 140), 0xC000);
    EXPECT_EQ(ReadU8(kContext + 127), 0);
    EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 140u);
    EXPECT_EQ(sce::ReadEeRegisterByIndex(1), 131u);
    if (c.subtitles) {
      EXPECT_EQ(ReadU32(work + 592), (c.raised ? 0x10u : 0u) | 1u) << "a fresh box, typing";
      EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 592 + 14)), 8);
      EXPECT_EQ(GetMessageCount(), 30u) << "the subtitle file's messages";
    } else {
      EXPECT_EQ(ReadU32(work + 592), 0x20u) << "the box untouched";
      EXPECT_EQ(GetMessageCount(), 2u);
    }
  }
}

// The subtitle by movie time t: shown from its start until start + duration
// (a PS2 float add), then the next one's text is set, shown from its own
// start. One entry is passed per frame at most.
TEST_F(MenuMovie, TheSubtitleFollowsTheMovieTime) {
  WriteMessages({{3, {0x21}}, {4, {0x22}}, {5, {0x23}}});
  const std::uint32_t work = Enter(9, 1);
  const struct {
    const char* name;
    std::uint32_t index;
    float t;
    // Expected:
    std::uint32_t index_after;
    float visibility;
    std::int16_t text;  // the box's first message after (5 before)
  } cases[] = {
      {"before the first start", 0, 1.5f, 0, -1.0f, 5},
      {"at the first start", 0, 2.0f, 0, 1.0f, 5},
      {"during the first", 0, 3.0f, 0, 1.0f, 5},
      {"at the first's end: the next text, not yet shown", 0, 4.0f, 1, 0.0f, 4},
      {"past the first, at the second's start", 0, 5.0f, 1, 1.0f, 4},
      {"past the first and the second's start", 0, 6.0f, 1, 1.0f, 4},
      {"past the first two: only one passed", 0, 20.0f, 1, 1.0f, 4},
      {"the last ended at its start", 2, 16777216.0f, 3, -1.0f, 5},
      {"all passed", 3, 10.0f, 3, -1.0f, 5},
      {"past the count", 7, 10.0f, 7, -1.0f, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Entry 2 ends at 2^24 + 1.75: the PS2 add drops the duration's bits
    // below its alignment and gets 2^24, its start (plain or VU arithmetic
    // round it to 2^24 + 2).
    PlantSubtitles(work, {{3, 2.0f, 2.0f}, {4, 5.0f, 3.0f}, {5, 16777216.0f, 1.75f}});
    SetMessageBoxText(work + 592, 5);
    WriteF32(work + 600, 0.5f);
    WriteU32(work + 664, c.index);
    UpdateMenuMovieSubtitle(work, c.t);
    EXPECT_EQ(ReadU32(work + 664), c.index_after);
    EXPECT_EQ(ReadF32(work + 600), c.visibility);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 592 + 14)), c.text);
  }
  // A count of 0 or below shows nothing.
  PlantSubtitles(work, {{3, 0.0f, 100.0f}});
  WriteU32(work + 668, 0xFFFFFFFF);
  WriteU32(work + 664, 0);
  UpdateMenuMovieSubtitle(work, 1.0f);
  EXPECT_EQ(ReadF32(work + 600), -1.0f);
  EXPECT_EQ(ReadU32(work + 664), 0u);
}

// The input frame: its time is the pictures shown x the float at 0x4102D0;
// the skip button counts from the 32nd frame on, and skipping fades the
// movie, the page, the menu music and the streams.
TEST_F(MenuMovie, TheSkipButtonCountsFromThe32ndFrame) {
  WriteMessages({{3, {0x21}}});
  const std::uint32_t work = Enter(9, 1);
  PlantSubtitles(work, {{3, 2.0f, 2.0f}});
  WriteU32(kContext + 692, 0x40);  // held down from the start
  WriteU32(kRequest + 24, 5);      // 2.5 s: the subtitle shows
  for (std::uint32_t frame = 1; frame <= 31; ++frame) {
    MenuMovieInput(work);
    ASSERT_EQ(ReadU32(work + 648), frame);
    ASSERT_EQ(ReadU32(kRequest + 12), 0u) << "frame " << frame;
    ASSERT_EQ(ReadU32(work + 628), frame > 30 ? 1u : 0u) << "frame " << frame;
  }
  EXPECT_EQ(ReadF32(work + 600), 1.0f);
  const std::uint32_t sounds = effects_.Count(13);
  WriteU32(kRequest + 24, 3);  // 1.5 s: before the subtitle
  MenuMovieInput(work);
  EXPECT_EQ(ReadF32(work + 600), -1.0f);
  EXPECT_EQ(ReadU32(work + 628), 2u);
  EXPECT_EQ(effects_.Count(13) - sounds, 1u);
  EXPECT_EQ(ReadU32(kRequest + 12), 2u);
  EXPECT_EQ(ReadF32(kRequest + 20), 1.0f);
  EXPECT_EQ(ReadU32(work + 576), 2u) << "the page fades out";
  EXPECT_EQ(ReadF32(work + 576 + 8), 0.5f);
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), 2) << ch;
    EXPECT_EQ(ReadF32(0x353BF8 + 148 * ch + 104), 0.5f) << ch;
  }
  // Skipping once is all: a further press does nothing.
  WriteU32(kRequest + 12, 0);
  MenuMovieInput(work);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u);
  EXPECT_EQ(effects_.Count(13) - sounds, 1u);
  // Other buttons do not skip; the title movie, without subtitles, skips alike.
  const std::uint32_t title = Enter(8, 0);
  WriteU32(title + 628, 1);
  WriteU32(kContext + 692, 0xFFBF);
  MenuMovieInput(title);
  EXPECT_EQ(ReadU32(title + 628), 1u);
  WriteU32(kContext + 692, 0x40);
  MenuMovieInput(title);
  EXPECT_EQ(ReadU32(title + 628), 2u);
}

// The play frame over the player: while it plays the page counts its
// frames; once it reports the end the request is closed and the end step
// requested. The end step waits for the shutdown, then gives the menu its
// display back, frees the movie's work area and jumps.
TEST_F(MenuMovie, PlayAndEndFollowThePlayerAndJumpToTheDestination) {
  const std::uint32_t work = Enter(10, 3);
  WriteF32(work + 588, 1.0f);
  WriteU32(kContext + 692, 0);
  StartFade(0.5f, work + 576, 1);
  WriteU32(kRequest + 12, 2);
  WriteU32(kRequest + 32, 0x1800000);
  MovieWaitingForItsRead();
  int plays = 0, frame_ends = 0;
  guest::ArmEntryCountHook(0x00239248, 1, [&plays] { ++plays; });
  const std::uint32_t frames_before = ReadU32(kContext + 40);
  WriteU16(kContext + 16, 0);
  // The frame ends in a busy-wait on EE timer 0 that runs past the poll budget.
  EXPECT_EQ(test::RunOnGameThread([] { test::CallPageStep(MenuMoviePlay); }), 1);
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(ReadF32(work + 576 + 4), 1.0f / 60) << "the page fade stepped";
  guest::ArmEntryCountHook(0x00238870, 1, [&frame_ends] { ++frame_ends; });
  EXPECT_EQ(test::RunOnGameThread([] { test::CallPageStep(MenuMoviePlay); }), 1);
  EXPECT_EQ(frame_ends, 1);
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(ReadU32(kContext + 40), frames_before + 2);
  EXPECT_EQ(ReadU32(work + 648), 2u);
  EXPECT_EQ(ReadU16(kContext + 16), 0);
  EXPECT_EQ(ReadU32(kRequest + 12), 2u);
  MovieFinishing();
  EXPECT_EQ(test::RunOnGameThread([] { test::CallPageStep(MenuMoviePlay); }), 1);
  EXPECT_EQ(ReadU16(kContext + 16), 13);
  EXPECT_EQ(ReadU32(work + 648), 0u);
  EXPECT_EQ(ReadU32(0x410C60), 0u);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u);
  EXPECT_EQ(ReadU32(kRequest + 32), 0u);

  ArenaPushMark();  // the movie's mark
  const std::uint8_t depth = ReadU8(kArenaDepth);
  WriteU16(0x410E7C, 0xEEEE);
  WriteU32(kBackground, 2);
  WriteF32(kBackground + 12, 0.25f);
  MovieWaitingForItsRead();
  int ends = 0;
  guest::ArmEntryCountHook(0x002392A8, 1, [&ends] { ++ends; });
  test::CallPageStep(MenuMovieEnd);
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(ReadU16(0x410E7C), 0xEEEE) << "waiting for the shutdown";
  EXPECT_EQ(ReadU8(kArenaDepth), depth);
  WriteU32(0x410C60, 0);
  test::CallPageStep(MenuMovieEnd);
  EXPECT_EQ(ReadU16(0x410E7C), 20);
  EXPECT_EQ(ReadU8(kArenaDepth), depth - 1);
  EXPECT_EQ(ReadU16(kContext + 140), 0x8200);
  EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 0u);
  EXPECT_EQ(ReadU32(kBackground), 0u);
  EXPECT_EQ(ReadF32(kBackground + 12), 0.0f);
}

// The 16:9 stretch and the softening pass, each a sprite of the frame being
// drawn onto itself: TEX0_2 = page x 32, TBW (width + 63) / 64, PSMCT32,
// 1024 x 1024; the stretch takes rows 112.5 to 447.5 unblended, the
// softening pass the frame half a pixel across and a line down blended by
// FIX 104.
TEST_F(MenuMovie, TheStretchAndTheSofteningPassAreSpritesOfTheFrameItself) {
  const struct {
    std::uint16_t width, height;
    std::uint64_t page, tex0;
  } cases[] = {
      {640, 448, 140, 0x2A8029180ull},  // 4480 | 10 << 14 | 10 << 26 | 10 << 30
      {600, 400, 0, 0x2A8028000ull},
      {577, 448, 0, 0x2A8028000ull},  // (577 + 63) / 64 = 10
      {704, 480, 300, 0x2A802E580ull},  // 9600 & 0x3FFF = 9600 | 11 << 14
      {640, 448, 511, 0x2A802BFE0ull},  // 16352
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " page " << c.page);
    const std::uint32_t work = Enter(8, 0);  // no subtitles
    WriteU32(work + 640, 2);
    WriteF32(work + 588, 1.0f);  // no black fade
    WriteU16(kContext + 112, c.width);
    WriteU16(kContext + 114, c.height);
    WriteU64(kContext + 208, c.page | 10ull << 16);
    WriteU32(kContext + 56, kPackets);
    MenuMovieDraw(work);
    EXPECT_EQ(ReadU32(work + 16), 0u) << "kicked and emptied";
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifRecord> records = test::DecodeGifList(walk.gif);
    const std::uint32_t w = 16u * c.width, h = 16u * c.height;
    Writes expected = EnvWrites();
    test::Append(expected, {{0x19, 0},
                            {0x07, c.tex0},
                            {0x01, 0x80808080u},
                            {0x03, Uv(8, 1800)},
                            {0x05, Xy(0, 0)},
                            {0x03, Uv(w + 8, 7160)},
                            {0x05, Xy(w, h - 16)}});
    test::Append(expected, EnvWrites());
    test::Append(expected, {{0x19, 0},
                            {0x43, 0x6800000064ull},
                            {0x09, 5},
                            {0x07, c.tex0},
                            {0x01, 0x80808080u},
                            {0x03, Uv(8, 16)},
                            {0x05, Xy(0, 0)},
                            {0x03, Uv(w + 8, h)},
                            {0x05, Xy(w, h - 16)}});
    EXPECT_EQ(test::GifRegisterWrites(records), expected);
    std::vector<std::uint32_t> prims;
    for (const auto& r : records)
      if (r.kind == test::GifRecord::kTag && r.pre) prims.push_back(r.prim);
    EXPECT_EQ(prims, (std::vector<std::uint32_t>{0x316, 0x356}));
  }
}

// Without the 16:9 mode there is no stretch; the softening strength is the
// blend's fixed factor.
TEST_F(MenuMovie, TheSofteningStrengthIsTheBlendFactor) {
  for (const std::int32_t strength : {0, 104, 128, 255}) {
    const std::uint32_t table = ArenaAlloc(16, 16);
    OtCreate(table, 1);
    SoftenFrame(table, 0, strength);
    const Writes writes = test::GifRegisterWrites(test::DecodeGifList(test::WalkOrderingTable(table).gif));
    std::uint64_t alpha = 0;
    for (const auto& [reg, value] : writes)
      if (reg == 0x43) alpha = value;
    EXPECT_EQ(alpha, 0x64u | std::uint64_t(strength) << 32) << strength;
  }
  const std::uint32_t work = Enter(9, 1, false);
  WriteU32(work + 660, 0);
  WriteF32(work + 588, 1.0f);
  MenuMovieDraw(work);
  std::vector<std::uint32_t> prims;
  for (const auto& r : test::DecodeGifList(test::WalkOrderingTable(work).gif))
    if (r.kind == test::GifRecord::kTag && r.pre) prims.push_back(r.prim);
  EXPECT_EQ(prims, (std::vector<std::uint32_t>{0x356})) << "4:3: the softening pass alone";
}

// The subtitle lines by hand: the first line's y by line count and mode,
// each further line d - 64 lower, centred by the line's width (from x 0 when
// 10242 or wider); per glyph two shadows (+1 and +2 pixels) and the glyph,
// from its 32 x 32 cell of the line's texture at block 0x2C00 + 256 line;
// the last tag's loops end with the packet.
TEST_F(MenuMovie, TheSubtitleLinesAreCentredGlyphSpritesOverTwoShadows) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  // Glyph widths: 0x21 9, 0x22 10, 0x23 4 pixels.
  WriteMessages({{1, {0x21, 0x22, 0x23, 0xFFFF}},
                 {2, {0x23}},
                 {10, {0x23}},
                 {11, {0x21, 0xFFFF}},
                 {12, {0x22, 0xFFFF}},
                 {13, {0x23}},
                 {14, {0x21, 0x22}},
                 {20, std::vector<std::uint16_t>(65, 0x22)}});
  const struct {
    const char* name;
    std::int16_t message;
    std::uint32_t mode, flags;
    std::vector<std::int32_t> ys;
    std::vector<std::int32_t> xs;
    std::vector<std::vector<std::int32_t>> widths;  // pixels per glyph, per line
    std::int32_t line_width = -1;                   // written over the box's, when not -1
  } cases[] = {
      {"one line, 4:3", 10, 1, 0, {4896 + 480}, {5120 - 32}, {{4}}},
      {"one line of two glyphs", 14, 1, 0, {4896 + 480}, {5120 - 152}, {{9, 10}}},
      {"one line, 4:3, raised", 10, 1, 0x10, {5312 + 480}, {5120 - 32}, {{4}}},
      {"two lines, 4:3, raised", 1, 0, 0x10, {5312 + 272, 5312 + 272 + 416}, {5120 - 184, 5120 - 32}, {{9, 10, 4}, {4}}},
      {"one line, 16:9 (the flag does not count)", 10, 2, 0x10, {5184 + 608}, {5120 - 32}, {{4}}},
      {"two lines, 16:9", 1, 2, 0, {5184 + 336, 5184 + 336 + 544}, {5120 - 184, 5120 - 32}, {{9, 10, 4}, {4}}},
      {"three lines, 16:9", 11, 2, 0, {5184, 5728, 6272}, {5120 - 72, 5120 - 80, 5120 - 32}, {{9}, {10}, {4}}},
      {"three lines, 4:3", 11, 1, 0, {4896, 5312, 5728}, {5120 - 72, 5120 - 80, 5120 - 32}, {{9}, {10}, {4}}},
      {"a line of 650 pixels starts at 0", 20, 1, 0, {4896 + 480}, {0}, {std::vector<std::int32_t>(65, 10)}},
      {"a line 10242 wide starts at 0", 10, 1, 0, {4896 + 480}, {0}, {{4}}, 10242},
      {"a line 10241 wide is centred, its half rounded down", 10, 1, 0, {4896 + 480}, {5120 - 5120}, {{4}}, 10241},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(9, 1);
    const std::uint32_t box = work + 592;
    WriteU32(work + 640, c.mode);
    InitMessageBox(box);
    SetMessageBoxText(box, c.message);
    WriteU32(box, ReadU32(box) | c.flags);
    if (c.line_width >= 0) WriteU16(box + 30, static_cast<std::uint16_t>(c.line_width));
    WriteF32(box + 8, 1.0f);
    WriteU32(kContext + 56, kPackets);
    OtCreate(work, 1);
    DrawMenuMovieSubtitles(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    Writes expected = EnvWrites();
    test::Append(expected, {{0x19, 0}, {0x43, 0x44}});
    for (std::uint32_t line = 0; line < c.ys.size(); ++line) {
      test::Append(expected, {{0x07, 0x2005E006A9428000ull | (0x2C00 + 256 * line)}, {0x00, 0x356}});
      std::int32_t x = c.xs[line];
      const std::int32_t y = c.ys[line];
      for (std::uint32_t j = 0; j < c.widths[line].size(); ++j) {
        const std::uint32_t g = 16 * static_cast<std::uint32_t>(c.widths[line][j]);
        const std::uint32_t u = 512 * (j % 16) + 8, v = 512 * (j / 16) + 8;
        for (const auto& [dx, colour] : {std::pair{16, 0x60080808ull}, {32, 0x60080808ull}, {0, 0x80FFFFFFull}}) {
          const auto sx = static_cast<std::uint32_t>(x + dx), sy = static_cast<std::uint32_t>(y + dx);
          test::Append(expected,
                       {{0x01, colour}, {0x03, Uv(u, v)}, {0x05, Xy(sx, sy)}, {0x03, Uv(u + g, v + 512)},
                        {0x05, Xy(sx + g, sy + 512)}});
        }
        x += static_cast<std::int32_t>(g);
      }
    }
    const std::vector<test::GifRecord> records = test::DecodeGifList(walk.gif);
    EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                             [](const test::GifRecord& r) { return r.kind == test::GifRecord::kTruncated; }))
        << "the last tag's loops end with the packet";
    EXPECT_EQ(test::GifRegisterWrites(records), expected);
  }
}

// Nothing is drawn for a box without lines or not shown; more than three
// lines draw three.
TEST_F(MenuMovie, HiddenOrEmptySubtitlesDrawNothing) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  WriteMessages({{10, {0x23}}});
  const struct {
    const char* name;
    std::int16_t lines;
    float visibility;
    std::size_t sprites;
  } cases[] = {
      {"shown", 1, 1.0f, 3}, {"no lines", 0, 1.0f, 0}, {"visibility 0", 1, 0.0f, 0}, {"hidden", 1, -1.0f, 0},
      {"negative lines", -2, 1.0f, 0}, {"five lines draw three", 5, 1.0f, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(9, 1);
    const std::uint32_t box = work + 592;
    InitMessageBox(box);
    SetMessageBoxText(box, 10);
    for (std::uint32_t i = 0; i < 5; ++i) {
      WriteU16(box + 14 + 2 * (i % 3), 10);
      WriteU16(box + 22 + 2 * (i % 3), 1);
    }
    WriteU16(box + 12, static_cast<std::uint16_t>(c.lines));
    WriteF32(box + 8, c.visibility);
    WriteU32(kContext + 56, kPackets);
    OtCreate(work, 1);
    DrawMenuMovieSubtitles(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    std::size_t xyz = 0;
    for (const auto& [reg, value] : test::GifRegisterWrites(test::DecodeGifList(walk.gif)))
      if (reg == 0x05) ++xyz;
    EXPECT_EQ(xyz, 2 * c.sprites);
    EXPECT_EQ(walk.gif.empty(), c.sprites == 0);
  }
}

// A line's glyph count past what its texture holds (16 x 32 cells) draws
// the first 512 glyphs and says so once.
TEST_F(MenuMovie, ALineOfMoreGlyphsThanItsTextureHoldsDrawsTheFirst512) {
  test::MarkLog();
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  WriteMessages({{10, {0x23}}});
  const std::uint32_t work = Enter(9, 1);
  const std::uint32_t box = work + 592;
  SetMessageBoxText(box, 10);
  WriteU16(box + 22, 0x7FFF);
  WriteF32(box + 8, 1.0f);
  WriteU32(kContext + 56, kPackets);
  OtCreate(work, 1);
  DrawMenuMovieSubtitles(work);
  std::size_t xyz = 0;
  for (const auto& [reg, value] : test::GifRegisterWrites(test::DecodeGifList(test::WalkOrderingTable(work).gif)))
    if (reg == 0x05) ++xyz;
  EXPECT_EQ(xyz, 2u * 3 * 512);
  EXPECT_EQ(test::CountLogLines("a subtitle line of 32767 glyphs"), 1);
}

// The frame's overlay in order, in the page's one-slot table: the stretch
// (16:9), the glyph uploads and palette of the subtitle's lines, the lines,
// the black fade and the softening pass, sent on at once on VIF1 with its
// tags; the main context then draws into the other packet buffer.
TEST_F(MenuMovie, TheOverlayDrawsItsPassesInOrderAndIsSentAtOnce) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  WriteMessages({{1, {0x21, 0x22, 0xFFFF}}, {2, {0x23}}});
  for (const std::uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    const std::uint32_t work = Enter(9, 1);
    WriteU32(work + 640, mode);
    SetMessageBoxText(work + 592, 1);
    WriteF32(work + 600, 1.0f);
    WriteF32(work + 588, 0.5f);
    constexpr std::uint32_t kOtherPackets = 0x1D00000;
    WriteU32(kContext + 56, kPackets);
    WriteU32(kContext + 68, kOtherPackets);
    WriteU32(kContext + 72, 0);
    sce::WriteDmaChannelChcr(kVif1Base, 0);
    sce::WriteDmaChannelChcr(kGifBase, 0);
    ClearSent();
    MenuMovieDraw(work);
    EXPECT_EQ(ReadU32(work + 8), 1u) << "a one-slot table";
    EXPECT_EQ(ReadU32(work + 16), 0u) << "kicked and emptied";
    EXPECT_NE(sce::ReadDmaChannelChcr(kVif1Base) & 0x40u, 0u) << "VIF1 transfers the tags";
    EXPECT_EQ(sce::ReadDmaChannelChcr(kGifBase) & 0x40u, 0u) << "not the GIF channel";
    EXPECT_EQ(ReadU32(kContext + 72), 1u) << "the other buffer";
    EXPECT_EQ(ReadU32(kContext + 56), kOtherPackets);
    const std::vector<std::uint8_t> drawn = test::WalkOrderingTable(work).gif;
    EXPECT_EQ(SentGif(), drawn) << "the table went out";

    // The same passes by hand into the page's table, but for the stretch.
    OtCreate(work, 1);
    DrawMessageBoxText(work, 0, work + 592);
    const std::size_t uploads = test::WalkOrderingTable(work).gif.size();
    DrawMenuMovieSubtitles(work);
    const std::size_t lines = test::WalkOrderingTable(work).gif.size();
    DrawBlackFade(0.5f, work, 0);
    SoftenFrame(work, 0, 104);
    const std::vector<std::uint8_t> expected = test::WalkOrderingTable(work).gif;
    ASSERT_GT(uploads, 0u);
    ASSERT_GT(lines, uploads);
    ASSERT_GT(expected.size(), lines);
    ASSERT_GE(drawn.size(), expected.size());
    const std::size_t stretch = drawn.size() - expected.size();
    EXPECT_EQ(stretch != 0, mode == 2);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), drawn.begin() + static_cast<std::ptrdiff_t>(stretch)));
  }
}

// --- Through the real player -----------------------------------------------------------------------

constexpr std::uint32_t kWorkArea = 0x1000000;
constexpr std::uint32_t kLsn = 4000;

std::uint8_t Luma(int chunk, int picture) { return static_cast<std::uint8_t>(40 + 24 * chunk + 6 * picture); }
std::vector<std::uint8_t> Stream(int chunk, int pictures) {
  return test::MakeMpeg2IntraStream(64, 32, pictures, [chunk](int frame, int plane, int, int) {
    return plane == 0 ? Luma(chunk, frame) : std::uint8_t{128};
  });
}

class MenuMoviePlayer : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    test::StartGsCapture();
    StartDriver();
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .background = kBackground, .mission = kMission});
    WriteU32(kMission + 32, kRequest);
    WriteU32(0x410E90, 0x500200);
    WriteU32(0x353BF8, 0x100000);  // stream channel 0's ring in IOP RAM
    for (std::uint32_t ch = 0; ch < 6; ++ch) WriteU32(0x353BF8 + 148 * ch + 52, 1);
    for (std::uint32_t movie = 0; movie < 34; ++movie) {
      const std::uint32_t entry = 0x2BBA10 + 20 * movie;
      WriteU32(entry, 9);
      WriteU32(entry + 4, 1);  // no sound of its own
      WriteU32(entry + 8, 0xFFFFFFFF);
      WriteU32(entry + 16, 0xFFFFFFFF);
    }
    WriteU32(0x2BCBA8 + 8 * 9 + 4, kLsn);
    WriteF32(0x40FF84, 0.25f);
    WriteF32(0x40FF90, 0.25f);
    WriteF32(0x40FF94, 1.0f);
    WriteF32(0x40FF98, 1.0f);
    WriteF32(0x40FF9C, 24575.0f);
    WriteF32(0x4102D0, 0.5f);
    double drain = 2.0;
    std::uint64_t bits;
    std::memcpy(&bits, &drain, 8);
    WriteU64(0x405A30, bits);
    sce::SceRuntime::Instance().movie_frame_copy = 0;
    drive_.PutBytes(kLsn, test::MakeMovieFile({{Stream(0, 3), 0}, {Stream(1, 3), 0}}, [](int, int) { return 0; }));
  }
  void TearDown() override {
    guest::StoreU32(0x410C60, 0);
    SoundLayerTest::TearDown();
  }

  test::FakeCdDrive drive_;
};

// A briefing movie, requested with its number and offsets, plays every
// picture through the shared operations, its request left open meanwhile,
// and ends with 1; its request is then closed, and the player's shutdown is
// reported at once.
TEST_F(MenuMoviePlayer, ABriefingMoviePlaysToItsEndThroughTheSharedOperations) {
  WriteU32(kRequest + 32, 0);
  EXPECT_EQ(test::RunOnGameThread([] { OpenBriefingMovie(5, 24, -8); }), 2);
  ASSERT_NE(ReadU32(0x410C60), 0u);
  EXPECT_EQ(ReadU32(kRequest + 0), 5u);
  EXPECT_EQ(ReadU32(kRequest + 4), 24u) << "the picture's offsets";
  EXPECT_EQ(ReadU32(kRequest + 8), static_cast<std::uint32_t>(-8));
  EXPECT_EQ(ReadU32(kRequest + 28) % 64, 0u);
  EXPECT_EQ(ReadU32(0x410C60), ReadU32(kRequest + 28));
  EXPECT_EQ(FinishBriefingMovie(), 0) << "still playing";
  std::int32_t r = 0;
  int frames = 0;
  bool open_while_playing = true;  // its flags (no sound of its own) kept
  for (; frames < 200 && r == 0; ++frames) {
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
    r = StepBriefingMovie();
    if (r == 0) open_while_playing = open_while_playing && ReadU32(kRequest + 12) == 1;
  }
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(open_while_playing);
  EXPECT_GT(frames, 6);
  EXPECT_GE(ReadU32(kRequest + 24), 6u) << "the six pictures shown, some more than one frame";
  EXPECT_EQ(ReadU32(0x410C60), 0u);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u);
  EXPECT_EQ(FinishBriefingMovie(), 1);
}

// A skip before playback ends the briefing movie at once with -1.
TEST_F(MenuMoviePlayer, ASkippedBriefingMovieEndsWithMinusOne) {
  EXPECT_EQ(test::RunOnGameThread([] { OpenBriefingMovie(5, 0, 0); }), 2);
  RequestMovieSkip(1.0f);
  EXPECT_EQ(StepBriefingMovie(), -1);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u) << "the request closed, its skip flag with it";
  EXPECT_EQ(FinishBriefingMovie(), 1);
}

// The page from its entry to its jump with the title movie (no subtitles):
// entered at step 8, it waits, plays the movie's pictures and jumps to 12.
TEST_F(MenuMoviePlayer, ThePagePlaysTheTitleMovieAndJumpsTo12) {
  WriteU16(kContext + 14, 8);
  test::CallPageStep(MenuMovieEnter);
  ASSERT_EQ(ReadU16(kContext + 16), 11);
  WriteU16(kContext + 14, 11);
  EXPECT_EQ(test::RunOnGameThread([] { test::CallPageStep(MenuMovieWait); }), 2);
  ASSERT_EQ(ReadU16(kContext + 16), 12);
  EXPECT_EQ(ReadU32(kRequest + 0), 31u);
  WriteU16(kContext + 14, 12);
  int frames = 0;
  for (; frames < 200 && ReadU16(kContext + 16) == 12; ++frames) {
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
    ASSERT_GE(test::RunOnGameThread([] { test::CallPageStep(MenuMoviePlay); }), 1);
  }
  ASSERT_EQ(ReadU16(kContext + 16), 13);
  EXPECT_GE(ReadU32(kRequest + 24), 6u);
  WriteU16(0x410E7C, 0xEEEE);
  test::CallPageStep(MenuMovieEnd);
  EXPECT_EQ(ReadU16(0x410E7C), 12);
  EXPECT_EQ(ReadU16(kContext + 140), 0x8200);
}

}  // namespace
}  // namespace menu_movie_test
}  // namespace tavo::game
