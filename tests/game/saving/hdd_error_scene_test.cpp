#include "saving/hdd_error_scene.h"

#include <gtest/gtest.h>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "dma_walker.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "played_effects.h"
#include "saving/save_manager.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace hdd_error_scene_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kReturnWord = 0x520000;

class HddErrorScene : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(kMainContextPointerWord, kContext);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x800000);
    tavo::test::WriteSyntheticFont(tavo::test::SyntheticFont{});
    // The scene's message archive (synthetic): a message file of two
    // messages and a line list with one line showing both.
    const std::uint32_t a = 0x3F8730;
    const std::uint32_t file = a + 0x40;
    const std::uint32_t layout_end =
        tavo::test::WriteMessageFile(file, "go18", {{40, 41, 42, 0xFFFF}, {50, 51, 52, 53, 0xFFFF}});
    const std::uint32_t layout = (layout_end + 15) & ~15u;
    WriteWords(a, {2, 0x40, layout - a});
    WriteU32(layout, 0x20);
    WriteU16(layout + 4, 1);
    WriteU8(layout + 7, 255);
    WriteWords(layout + 0x20, {0x40, 2});
    WriteU16(layout + 0x40 + 4, 0);
    WriteU16(layout + 0x48 + 4, 1);
    // The scene's step table.
    WriteWords(0x411720, {0x00261428, 0x00261530});
    WriteU32(0x411718, kReturnWord);
  }
  static void Frame(std::uint32_t pressed) {
    WriteU32(kContext + 692, pressed);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x00261680, &args);  // SceneHddError
    WriteU16(kContext + scene_field::kStep, ReadU16(kContext + scene_field::kNextStep));
  }
};

}  // namespace

// Entered from a scene, the message types itself out one glyph per frame;
// confirming while it still types requests the interrupted scene at once
// (the menu at its page 1).
TEST_F(HddErrorScene, ShowsItsMessageAndReturnsToItsScene) {
  struct Case {
    std::uint16_t scene;
    std::uint16_t destination;
  };
  for (const Case c : {Case{4, 1}, Case{2, 0xFFFF}}) {
    SCOPED_TRACE(c.scene);
    WriteU32(kArenaUsedWord, 0);
    WriteU16(kMenuDestination, 0xFFFF);
    WriteU16(kContext + scene_field::kScene, c.scene);
    WriteU16(kContext + scene_field::kStep, 0);
    EnterHddErrorScene();
    EXPECT_EQ(ReadU32(kReturnWord), c.scene);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), kSceneHddError);

    Frame(0);  // set-up: requests step 1
    EXPECT_EQ(ReadU16(kContext + scene_field::kStep), 1);
    const std::uint32_t window = ReadU32(0x411908);
    EXPECT_EQ(ReadU8(window + 11), 2);
    EXPECT_EQ(ReadU16(ReadU32(ReadU32(window + 24)) + 6), 7);  // the line's glyphs
    // The display fields and the window's counters hold stale values the
    // first frame must replace.
    WriteBytes(kContext + 112, std::vector<std::uint8_t>(16, 0xA5));
    WriteU16(kContext + 140, 0x1234);
    WriteU8(window + 0, 1);
    WriteU8(window + 13, 5);
    for (const std::uint32_t f : {14u, 16u, 20u, 52u, 54u}) WriteU16(window + f, 9);
    Frame(0);  // first frame of step 1: display and window start
    const std::vector<std::uint8_t> display{0x80, 2, 0xC0, 1, 0x80, 2, 0xE0, 0, 0, 0, 0, 0, 0, 58, 3, 0};
    EXPECT_EQ(ReadBytes(kContext + 112, 16), display);
    EXPECT_EQ(ReadU16(kContext + 140), 0x8000);
    EXPECT_EQ(ReadU8(window + 12) & 3, 3);
    EXPECT_EQ(ReadU8(window + 13), 0);
    EXPECT_EQ(ReadU8(window + 0) & 1, 0);
    for (const std::uint32_t f : {14u, 16u, 20u, 52u, 54u}) EXPECT_EQ(ReadU16(window + f), 0) << f;
    for (int i = 1; i <= 3; ++i) {
      Frame(0);
      EXPECT_EQ(ReadU16(window + 20), i);
      EXPECT_EQ(ReadU16(window + 16), i);
      // The frame's packets are linked into the work's one-slot table at +448:
      // its slot pointer has moved on from the slot's own tag.
      const std::uint32_t work = ReadU32(0x411728);
      EXPECT_NE(ReadU32(ReadU32(work + 448 + 4)), ReadU32(work + 448));
      // A table of one slot, made the frame's packet list (MainContext +96):
      // the list carries the glyphs.
      EXPECT_EQ(ReadU32(work + 448 + 8), 1u);
      const tavo::test::DmaWalk walk = tavo::test::WalkPacketList(kContext + 96);
      EXPECT_TRUE(walk.clean) << walk.problem;
      EXPECT_FALSE(walk.gif.empty());
    }
    WriteU16(kContext + scene_field::kNextScene, kSceneHddError);
    Frame(0xFFEF);  // every other button: not a confirmation
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), kSceneHddError);
    EXPECT_EQ(ReadU16(kMenuDestination), 0xFFFF);
    Frame(0x10);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), c.scene);
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
  }
}

// The set-up's arena blocks, one after the other from an arena at 0x800000:
// the work (480 bytes, flags word +464 = 1), two packet buffers of 0x10000
// quadwords (the second made current), exactly 9056 bytes of the message
// archive, its 16-byte record and the 80-byte window; the window takes the
// archive's entry 0 as its messages and entry 1 as its line list.
TEST_F(HddErrorScene, SetUpCopiesTheArchiveAndLaysOutItsBlocks) {
  // Archive bytes past the fixture's own, and 16 past its end, all non-zero.
  std::vector<std::uint8_t> tail(9056 + 16 - 0x1000);
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i % 251 + 1);
  WriteBytes(0x3F8730 + 0x1000, tail);
  // A table of three messages loaded before: the scene must load its own.
  tavo::test::WriteMessageFile(0x620000, "go18", {{40, 0xFFFF}, {41, 0xFFFF}, {42, 0xFFFF}});
  LoadMessageTable(0x620000);
  WriteU32(kArenaUsedWord, 0);
  WriteU16(kContext + scene_field::kScene, 2);
  WriteU16(kContext + scene_field::kStep, 0);
  EnterHddErrorScene();
  Frame(0);

  EXPECT_EQ(ReadU32(0x411728), 0x800000u);
  EXPECT_EQ(ReadU32(0x800000 + 464), 1u);
  EXPECT_EQ(ReadU32(kContext + 64), 0x8001E0u);
  EXPECT_EQ(ReadU32(kContext + 68), 0x9001E0u);
  EXPECT_EQ(ReadU32(kContext + 56), 0x9001E0u);
  const std::uint32_t messages = 0xA001E0, archive = messages + 9056;
  EXPECT_EQ(ReadBytes(messages + 0x1000, 9056 - 0x1000),
            std::vector<std::uint8_t>(tail.begin(), tail.end() - 16));
  EXPECT_EQ(ReadU32(archive), 2u);
  EXPECT_EQ(ReadU32(archive + 4), messages);
  EXPECT_EQ(ReadU32(archive + 8), messages + 4);
  EXPECT_EQ(ReadU32(archive + 12), 0u);  // nothing copied past the archive
  const std::uint32_t window = ReadU32(0x411908);
  EXPECT_EQ(window, archive + 16);
  EXPECT_EQ(ReadU32(kArenaUsedWord), window + 80 - 0x800000);
  EXPECT_EQ(ReadU8(window + 11), 2);
  EXPECT_EQ(ReadU32(window + 24), messages + ReadU32(0x3F8730 + 8));

  Frame(0);  // the first frame clears the work's flag
  EXPECT_EQ(ReadU32(0x800000 + 464), 0u);
}

// A message list without lines leaves the window hidden.
TEST_F(HddErrorScene, AListWithoutLinesIsNotShown) {
  const std::uint32_t layout = 0x3F8730 + ReadU32(0x3F8730 + 8);
  WriteU16(layout + 4, 0);
  WriteU32(kArenaUsedWord, 0);
  WriteU16(kContext + scene_field::kScene, 2);
  WriteU16(kContext + scene_field::kStep, 0);
  EnterHddErrorScene();
  Frame(0);
  Frame(0);
  const std::uint32_t window = ReadU32(0x411908);
  EXPECT_EQ(ReadU8(window + 12), 16 | 1);
}

namespace {

class HddTextWindow : public tavo::test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kWindow = 0x600000;
  static constexpr std::uint32_t kList = 0x610000;
  static constexpr std::uint32_t kFile = 0x620000;
  static constexpr std::uint32_t kTable = 0x6F0000, kPackets = 0x700000;
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(kMainContextPointerWord, kContext);
    tavo::test::WriteSyntheticFont(tavo::test::SyntheticFont{});
  }
  // A loaded window (mode 1) whose one-line list shows two messages, by
  // default of 3 and 4 glyphs.
  static void LoadTwoMessageLine(const std::vector<std::vector<std::uint16_t>>& messages = {
                                     {40, 41, 42, 0xFFFF}, {50, 51, 52, 53, 0xFFFF}}) {
    InitHddTextWindow(kWindow, 1);
    tavo::test::WriteMessageFile(kFile, "go18", messages);
    WriteBytes(kList, std::vector<std::uint8_t>(0x100, 0));
    WriteU32(kList, 0x10);
    WriteU16(kList + 4, 1);
    WriteU8(kList + 7, 255);
    WriteWords(kList + 0x10, {0x40, 2});
    WriteU16(kList + 0x40 + 4, 0);
    WriteU16(kList + 0x48 + 4, 1);
    LoadHddTextWindow(kWindow, kFile, kList, 0);
  }
  // The same, shown (flags bit 1).
  static void ShowTwoMessageLine() {
    LoadTwoMessageLine();
    WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
  }
  // The revealed count (+20) and the reveal counter (+52) both at n: the
  // reveal point of a drawn line.
  static void RevealUpTo(std::uint16_t n) {
    WriteU16(kWindow + 20, n);
    WriteU16(kWindow + 52, n);
  }
  // A one-slot table at kTable over a cleared packet area at kPackets.
  static void StartTable() {
    WriteBytes(kPackets, std::vector<std::uint8_t>(0x4000, 0));
    OtCreate(kTable, 1);
    SetPacketPointer(kPackets);
  }
  // Line 0 drawn into a fresh table; returns the packet area's start.
  static std::uint32_t DrawLineZero() {
    StartTable();
    DrawHddTextLines(kWindow, kTable, 0, 0);
    return kPackets;
  }
  // The whole window drawn into a fresh table; returns the packet area's start.
  static std::uint32_t DrawWindow() {
    StartTable();
    DrawHddTextWindow(kWindow, kTable);
    return kPackets;
  }
};

}  // namespace

// Every field of the 80-byte record takes its initial value, mode 1 only
// changing the flags, the text colour and the origin's y; the byte after the
// record is left alone.
TEST_F(HddTextWindow, InitSetsEveryField) {
  struct Case {
    std::int32_t mode;
    std::uint8_t flags;
    std::vector<std::uint8_t> colour;
    std::uint8_t y_low, y_high;
  };
  for (const Case& c : {Case{1, 16, {232, 232, 232, 0x80}, 80, 0}, Case{0, 0, {0x99, 0xB1, 0xC1, 0x80}, 0x66, 1},
                        Case{2, 0, {0x99, 0xB1, 0xC1, 0x80}, 0x66, 1}}) {
    SCOPED_TRACE(c.mode);
    WriteBytes(kWindow, std::vector<std::uint8_t>(96, 0xAA));
    InitHddTextWindow(kWindow, c.mode);
    std::vector<std::uint8_t> want(80, 0);
    want[4] = 0x00, want[5] = 0x25;  // 9472
    want[6] = 8, want[7] = 20;
    want[8] = 0x00, want[9] = 0x30;
    want[12] = c.flags;
    want[18] = 0xE0, want[19] = 1;  // 480
    for (int i = 0; i < 4; ++i) want[28 + i] = c.colour[i];
    for (const int i : {32, 33, 34}) want[i] = 0xFF;
    want[35] = 0x80;
    want[36] = 0xFF, want[37] = 0xB1, want[38] = 193, want[39] = 128;
    want[40] = 153, want[41] = 177, want[42] = 255, want[43] = 128;
    want[44] = 56, want[46] = c.y_low, want[47] = c.y_high;
    want[48] = 20, want[50] = 1, want[51] = 255;
    EXPECT_EQ(ReadBytes(kWindow, 80), want);
    EXPECT_EQ(ReadU8(kWindow + 80), 0xAA);
  }
}

// Loading relocates the list's offsets, totals each line's glyphs (an empty
// message adds none), takes the last line and the fixed flag
// from the list; a loaded window ignores a second load.
TEST_F(HddTextWindow, LoadRelocatesTheListAndTotalsEachLine) {
  struct Case {
    std::uint8_t fixed, last;
    std::uint8_t flags, last_line;
  };
  for (const Case c : {Case{1, 255, 16 | 4 | 1, 255}, Case{0, 3, 16 | 1, 2}, Case{2, 1, 16 | 1, 0}}) {
    SCOPED_TRACE(testing::Message() << int{c.fixed} << " " << int{c.last});
    InitHddTextWindow(kWindow, 1);
    tavo::test::WriteMessageFile(kFile, "go18", {{40, 41, 42, 0xFFFF}, {50, 51, 52, 53, 0xFFFF}, {60, 61, 0xFFFF}, {0xFFFF}});
    WriteBytes(kList, std::vector<std::uint8_t>(0x100, 0));
    WriteU32(kList, 0x10);
    WriteU16(kList + 4, 2);
    WriteU8(kList + 6, c.fixed);
    WriteU8(kList + 7, c.last);
    WriteWords(kList + 0x10, {0x40, 2, 0x60, 4});
    WriteU16(kList + 0x40 + 4, 0);
    WriteU16(kList + 0x48 + 4, 1);
    WriteU16(kList + 0x60 + 4, 2);
    WriteU16(kList + 0x68 + 4, 1);
    WriteU16(kList + 0x70 + 4, 3);  // empty
    WriteU16(kList + 0x78 + 4, 0);
    LoadHddTextWindow(kWindow, kFile, kList, 0);
    EXPECT_EQ(ReadU8(kWindow + 11), 4);
    EXPECT_EQ(ReadU32(kWindow + 24), kList);
    EXPECT_EQ(ReadU32(kList), kList + 0x10);
    EXPECT_EQ(ReadU32(kList + 0x10), kList + 0x40);
    EXPECT_EQ(ReadU16(kList + 0x10 + 6), 7);
    EXPECT_EQ(ReadU32(kList + 0x18), kList + 0x60);
    EXPECT_EQ(ReadU16(kList + 0x18 + 6), 9);
    EXPECT_EQ(ReadU64(kList + 0x20), 0u);  // past the last line
    EXPECT_EQ(ReadU8(kWindow + 12), c.flags);
    EXPECT_EQ(ReadU8(kWindow + 51), c.last_line);

    LoadHddTextWindow(kWindow, kFile, kList + 0x80, 0);
    EXPECT_EQ(ReadU32(kWindow + 24), kList);
    EXPECT_EQ(ReadU32(kList), kList + 0x10);
    EXPECT_EQ(ReadU32(kList + 0x10), kList + 0x40);
  }
}

// One frame of the typewriter: the reveal counts while the revealed count is
// at most the limit; past it a fixed window moves to its next line; the line
// is marked fully revealed once its glyph total is below the revealed count,
// on any line of a free window and only on the last line of a fixed one.
TEST_F(HddTextWindow, UpdateRevealsAndAdvances) {
  struct Case {
    const char* name;
    bool fixed;
    std::uint8_t line;
    std::uint16_t revealed, reveal;
    std::uint8_t state;
    std::uint8_t line_after;
    std::uint16_t revealed_after, reveal_after, reveal_frames_after;
  };
  // Line 0 totals 5 glyphs, line 1 totals 6; the last line is 1; limit 480.
  for (const Case& c : {
           Case{"free, total equals revealed", false, 0, 5, 5, 0, 0, 6, 6, 8},
           Case{"free, total below revealed", false, 0, 6, 6, 1, 0, 7, 7, 8},
           Case{"fixed, not the last line", true, 0, 6, 6, 0, 0, 7, 7, 8},
           Case{"fixed, last line", true, 1, 7, 7, 1, 1, 8, 8, 8},
           Case{"fixed, last line, total equals revealed", true, 1, 6, 6, 0, 1, 7, 7, 8},
           Case{"at the limit", true, 0, 480, 480, 0, 0, 481, 481, 8},
           Case{"fixed, past the limit", true, 0, 481, 481, 0, 1, 0, 0, 0},
           Case{"free, past the limit", false, 0, 481, 481, 1, 0, 481, 481, 7},
           Case{"reveal behind the revealed count", false, 0, 4, 2, 0, 0, 4, 3, 8},
           Case{"free, past the line count", false, 2, 3, 3, 0, 2, 4, 4, 8},
       }) {
    SCOPED_TRACE(c.name);
    InitHddTextWindow(kWindow, 1);
    WriteU8(kWindow + 12, static_cast<std::uint8_t>(16 | 3 | (c.fixed ? 4 : 0)));
    WriteU32(kWindow + 24, kList);
    WriteU8(kWindow + 51, 1);
    WriteU8(kWindow + 13, c.line);
    WriteU16(kWindow + 20, c.revealed);
    WriteU16(kWindow + 52, c.reveal);
    WriteU16(kWindow + 54, 7);
    WriteU16(kWindow + 16, 30);
    WriteU32(kList, kList + 0x10);
    WriteU16(kList + 4, 2);
    WriteU16(kList + 0x10 + 6, 5);
    WriteU16(kList + 0x18 + 6, 6);
    WriteU16(kList + 0x20 + 6, 0);  // past the list: never read
    UpdateHddTextWindow(kWindow);
    EXPECT_EQ(ReadU8(kWindow + 0), c.state);
    EXPECT_EQ(ReadU8(kWindow + 13), c.line_after);
    EXPECT_EQ(ReadU16(kWindow + 20), c.revealed_after);
    EXPECT_EQ(ReadU16(kWindow + 52), c.reveal_after);
    EXPECT_EQ(ReadU16(kWindow + 54), c.reveal_frames_after);
    EXPECT_EQ(ReadU16(kWindow + 16), 31);
  }
  // Without a list nothing moves.
  InitHddTextWindow(kWindow, 1);
  WriteU16(kWindow + 20, 3);
  UpdateHddTextWindow(kWindow);
  EXPECT_EQ(ReadU16(kWindow + 16), 0);
  EXPECT_EQ(ReadU16(kWindow + 52), 0);
}

// A reveal divider above 1 reveals one glyph on each frame whose count (+54,
// after its increment) leaves divider - 1 over a division by the divider.
TEST_F(HddTextWindow, ADividerRevealsOnEveryDividerthFrame) {
  struct Case {
    std::uint8_t divider;
    std::vector<std::uint16_t> reveal;  // +52 after frames 1, 2, ...
  };
  for (const Case& c : {Case{2, {1, 1, 2, 2, 3, 3}}, Case{3, {0, 1, 1, 1, 2, 2, 2}}}) {
    SCOPED_TRACE(int{c.divider});
    InitHddTextWindow(kWindow, 1);
    WriteU8(kWindow + 12, 16 | 3);
    WriteU32(kWindow + 24, kList);
    WriteU8(kWindow + 50, c.divider);
    WriteU32(kList, kList + 0x10);
    WriteU16(kList + 4, 1);
    WriteU16(kList + 0x10 + 6, 40);
    std::vector<std::uint16_t> reveal;
    for (std::size_t i = 0; i < c.reveal.size(); ++i) {
      UpdateHddTextWindow(kWindow);
      reveal.push_back(ReadU16(kWindow + 52));
      EXPECT_EQ(ReadU16(kWindow + 54), i + 1);
    }
    EXPECT_EQ(reveal, c.reveal);
    EXPECT_EQ(ReadU16(kWindow + 20), c.reveal.back());
  }
}

// The text of a line: one 16 x 16 sprite per revealed glyph, message j on row
// j, the last four glyphs before the reveal point blended from the highlight
// (255) toward the text colour (232) by (revealed - index - 1) / 4 and
// truncated: 255 - 23 x 3/4 = 237.75, 255 - 11.5 = 243.5, 255 - 5.75 = 249.25.
TEST_F(HddTextWindow, DrawsEachRevealedGlyph) {
  ShowTwoMessageLine();
  struct Case {
    std::uint16_t revealed;
    std::vector<std::uint32_t> rgba, ks, js;
    std::size_t messages;  // messages drawn: one TEX0 each
  };
  // Inside the second message; at the end of the first (the second is not
  // started); past the line's seven glyphs (nothing after them).
  for (const Case& c :
       {Case{6, {0x80E8E8E8, 0x80E8E8E8, 0x80EDEDED, 0x80F3F3F3, 0x80F9F9F9, 0x80FFFFFF}, {0, 1, 2, 0, 1, 2},
             {0, 0, 0, 1, 1, 1}, 2},
        Case{3, {0x80F3F3F3, 0x80F9F9F9, 0x80FFFFFF}, {0, 1, 2}, {0, 0, 0}, 1},
        Case{9, {0x80E8E8E8, 0x80E8E8E8, 0x80E8E8E8, 0x80E8E8E8, 0x80E8E8E8, 0x80EDEDED, 0x80F3F3F3},
             {0, 1, 2, 0, 1, 2, 3}, {0, 0, 0, 1, 1, 1, 1}, 2}}) {
    SCOPED_TRACE(c.revealed);
    RevealUpTo(c.revealed);
    const std::uint32_t packets = DrawLineZero();

    struct Sprite {
      std::uint32_t rgba;
      std::uint32_t k, j;
    };
    std::vector<Sprite> seen;
    std::vector<std::uint64_t> tex0;
    for (std::uint32_t a = packets + 8; a + 48 <= PacketPointer(); a += 8) {
      if (ReadU64(a) == 0x535310 && ReadU64(a + 8) == 0x356) {
        const std::uint64_t xy = ReadU64(a + 32), uv = ReadU64(a + 24);
        const std::uint32_t x = xy & 0xFFFF, y = (xy >> 16) & 0xFFFF;
        const std::uint32_t k = (x - 28768) / 256, j = (y - 30496) / 320;
        SCOPED_TRACE(seen.size());
        EXPECT_EQ(x, 28768 + 256 * k);
        EXPECT_EQ(y, 30496 + 320 * j);
        EXPECT_EQ(uv, (256u * k + 8) | 8ull << 16);
        EXPECT_EQ(ReadU64(a + 40), (256u * k + 264) | 264ull << 16);
        EXPECT_EQ(ReadU64(a + 48), (x + 256) | std::uint64_t{y + 256} << 16);
        seen.push_back({static_cast<std::uint32_t>(ReadU64(a + 16)), k, j});
      }
      if (ReadU64(a + 8) == 0x07) tex0.push_back(ReadU64(a));
    }
    ASSERT_EQ(seen.size(), c.rgba.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].rgba, c.rgba[i]);
      EXPECT_EQ(seen[i].k, c.ks[i]);
      EXPECT_EQ(seen[i].j, c.js[i]);
    }
    ASSERT_EQ(tex0.size(), c.messages);
    for (const std::uint64_t t : tex0) {
      EXPECT_EQ(t & 0x3FFF, 9472u);
      EXPECT_EQ((t >> 14) & 0x3F, 8u);
      EXPECT_EQ((t >> 20) & 0x3F, 20u);
      EXPECT_EQ((t >> 37) & 0x3FFF, 0x3000u);
      EXPECT_EQ((t >> 51) & 0xF, 0u);
    }
  }
}

// The shown window draws the text of its current line only while its list
// has that line: line 0 of a one-line list, not line 1, and nothing without
// a list.
TEST_F(HddTextWindow, TheWindowDrawsItsLineOnlyWhileTheListHasIt) {
  ShowTwoMessageLine();
  // A second line entry past the list's count, showing the same messages.
  WriteWords(kList + 0x18, {ReadU32(kList + 0x10), 2});
  WriteU16(kWindow + 20, 3);
  struct Case {
    std::uint32_t list;
    std::uint8_t line;
    std::size_t glyphs;
  };
  for (const Case& c : {Case{kList, 0, 3}, Case{kList, 1, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.line);
    SCOPED_TRACE(c.list);
    WriteU32(kWindow + 24, c.list);
    WriteU8(kWindow + 13, c.line);
    const std::uint32_t packets = DrawWindow();
    std::size_t glyphs = 0;
    for (std::uint32_t a = packets + 8; a + 16 <= PacketPointer(); a += 8) {
      if (ReadU64(a) == 0x535310 && ReadU64(a + 8) == 0x356) ++glyphs;
    }
    EXPECT_GT(PacketPointer(), packets);  // the window itself is drawn
    EXPECT_EQ(glyphs, c.glyphs);
  }
}

// The shown window's own packet: DMA tag 0x10000005, VIF DIRECT 0x50000005,
// an A+D tag of four writes ending the packet, then the register images of
// MainContext +336, +352, +384 and +368 in that order, the second's data
// high word set to 1.
TEST_F(HddTextWindow, TheWindowsPacketCopiesFourRegisterImages) {
  ShowTwoMessageLine();
  for (std::uint32_t i = 0; i < 8; ++i) WriteU64(kContext + 336 + 8 * i, 0xA0A0B0B0C0C00000ull + i);
  const std::uint32_t packets = DrawWindow();
  // The font's upload comes first: the window's packet is the one that
  // carries the first image.
  const std::uint64_t c = 0xA0A0B0B0C0C00000ull;
  std::uint32_t start = 0;
  for (std::uint32_t a = packets; a + 40 <= PacketPointer() && start == 0; a += 8)
    if (ReadU64(a + 32) == c) start = a;
  ASSERT_NE(start, 0u);
  EXPECT_EQ(ReadU64(start), 0x10000005u);
  EXPECT_EQ(ReadU64(start + 8), 0x50000005ull << 32);
  std::vector<std::uint64_t> got;
  for (std::uint32_t i = 0; i < 10; ++i) got.push_back(ReadU64(start + 16 + 8 * i));
  EXPECT_EQ(got, (std::vector<std::uint64_t>{4 | 1ull << 15 | 1ull << 60, 0xE, c + 0, c + 1, 0x1C0C00002ull, c + 3,
                                             c + 6, c + 7, c + 4, c + 5}));
}

// Into the scene's one-slot table, in this order: the font's CLUT (to the
// CLUT base +8), the window's four register images, the text's GS set-up,
// then per message its glyphs (to the glyph base +4, one upload each), their
// TEX0 and the closing NOP. Uploads and register writes of the sprites and
// transfers left out.
TEST_F(HddTextWindow, TheWindowSendsTheFontItsRegistersThenEachMessage) {
  ShowTwoMessageLine();
  WriteU16(kWindow + 4, 0x2345);
  WriteU16(kWindow + 8, 0x1ABC);
  RevealUpTo(9);
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteU64(kContext + 336 + 16 * i, 0x1111222233334444ull * (i + 1));
    WriteU64(kContext + 344 + 16 * i, 0x4C + i);  // FRAME_1, FRAME_2, ZBUF_1, ZBUF_2
  }
  DrawWindow();

  const tavo::test::DmaWalk walk = tavo::test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> got;
  for (const auto& w : tavo::test::GifRegisterWrites(walk.GifRecords())) {
    if (w.first != 0x00 && w.first != 0x01 && w.first != 0x03 && w.first != 0x05 && w.first != 0x51 &&
        w.first != 0x52 && w.first != 0x53)
      got.push_back(w);
  }
  const std::uint64_t glyph_upload = std::uint64_t{0x2345 | 8u << 16 | 0x14u << 24} << 32;
  const std::uint64_t tex0 = 0x2345 | 8ull << 14 | 20ull << 20 | 10ull << 26 | 4ull << 30 | 1ull << 34 |
                             0x1ABCull << 37 | 1ull << 61;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> want{
      {0x50, std::uint64_t{0x1ABC | 1u << 16} << 32},  // BITBLTBUF: the CLUT
      {0x3F, 0},
      {0x4C, 0x1111222233334444ull},
      {0x4D, 0x0000000166668888ull},  // its data high word 1
      {0x4F, 0x44448888CCCD1110ull},
      {0x4E, 0x333366669999CCCCull},
      {0x3F, 0},
      {0x48, 0x30003},     // TEST_2
      {0x43, 0x48},        // ALPHA_2
      {0x4B, 0},           // FBA_2
      {0x3B, 0x80ull << 32},  // TEXA
  };
  for (const int glyphs : {3, 4}) {
    for (int i = 0; i < glyphs; ++i) want.push_back({0x50, glyph_upload});
    want.push_back({0x3F, 0});
    want.push_back({0x07, tex0});
    want.push_back({0x0F, 0});
  }
  EXPECT_EQ(got, want);
}

// The glyph that the reveal point has just reached plays the typing sound
// (bank 0, sound 9), once a frame; nothing is revealed past the line's
// seven glyphs.
TEST_F(HddTextWindow, TheGlyphJustRevealedPlaysTheTypingSound) {
  tavo::test::PlayedEffects effects;
  effects.Prepare();
  ShowTwoMessageLine();
  struct Case {
    std::uint16_t revealed;
    std::uint32_t sounds;
  };
  for (const Case c : {Case{1, 1}, Case{4, 1}, Case{7, 1}, Case{8, 0}, Case{12, 0}}) {
    SCOPED_TRACE(c.revealed);
    RevealUpTo(c.revealed);
    const std::uint32_t before = effects.Count(9);
    DrawLineZero();
    EXPECT_EQ(effects.Count(9) - before, c.sounds);
  }
  EXPECT_EQ(effects.Count(8) + effects.Count(10), 0u);
}

// The counts a list gives are capped: 64 lines and 16 messages a line are
// taken in full, the 65th line is neither relocated nor totalled and a 17th
// message adds no glyphs.
TEST_F(HddTextWindow, LoadCapsTheListedLinesAndMessages) {
  struct Case {
    std::uint16_t lines, messages;
    std::uint32_t used_lines;
    std::uint16_t total;
  };
  for (const Case c : {Case{65, 17, 64, 16}, Case{64, 16, 64, 16}}) {
    SCOPED_TRACE(testing::Message() << c.lines << " " << c.messages);
    InitHddTextWindow(kWindow, 1);
    tavo::test::WriteMessageFile(kFile, "go18", {{40, 0xFFFF}});  // one glyph
    WriteBytes(kList, std::vector<std::uint8_t>(0x800, 0));
    WriteU32(kList, 0x10);
    WriteU16(kList + 4, c.lines);
    WriteU8(kList + 7, 255);
    for (std::uint32_t i = 0; i < c.lines; ++i) WriteWords(kList + 0x10 + 8 * i, {0x400, c.messages});
    LoadHddTextWindow(kWindow, kFile, kList, 0);
    for (std::uint32_t i = 0; i < c.lines; ++i) {
      SCOPED_TRACE(i);
      const bool used = i < c.used_lines;
      EXPECT_EQ(ReadU32(kList + 0x10 + 8 * i), used ? kList + 0x400 : 0x400u);
      EXPECT_EQ(ReadU16(kList + 0x10 + 8 * i + 6), used ? c.total : 0);
    }
  }
}

// Each message's glyphs take their texture from the window's fields, each cut
// to its register field (TBP0 +4; TBW +6 and PSM +7, 6 bits; CBP +8, 14 bits;
// CPSM +10, 4 bits) with a 1024 x 16 texture (TW 10, TH 4), RGBA texture
// colour and the CLUT loaded (CLD 1). The blend toward the glyph's colour
// works on every channel alone and truncates: highlight (0x00, 0x11, 0xFF,
// 0x80), colour (0x00, 0x90, 0x21, 0x40); green 17 + 127 f and blue
// 255 - 222 f, alpha 128 - 64 f for f = 3/4, 1/2, 1/4, 0 give 112.25, 80.5,
// 48.75, 17; 88.5, 144, 199.5, 255; 80, 96, 112, 128.
TEST_F(HddTextWindow, GlyphsTakeTheWindowsTextureAndBlendEachChannel) {
  ShowTwoMessageLine();
  WriteU16(kWindow + 4, 0x1234);
  WriteU8(kWindow + 6, 0xC5);
  WriteU8(kWindow + 7, 0xDB);
  WriteU16(kWindow + 8, 0xF2AB);
  WriteU8(kWindow + 10, 0xF7);
  WriteU32(kWindow + 28, 0x40219000);
  WriteU32(kWindow + 32, 0x80FF1100);
  RevealUpTo(6);
  const std::uint32_t packets = DrawLineZero();
  std::vector<std::uint32_t> rgba;
  std::vector<std::uint64_t> tex0;
  std::size_t ends = 0;
  for (std::uint32_t a = packets + 16; a + 16 <= PacketPointer(); a += 8) {
    if (ReadU64(a) == 0x535310 && ReadU64(a + 8) == 0x356) {
      rgba.push_back(static_cast<std::uint32_t>(ReadU64(a + 16)));
      EXPECT_EQ(ReadU64(a - 8), 1 | 1ull << 58 | 6ull << 60);  // one loop of six REGLIST words
    }
    if (ReadU64(a + 8) == 0x0F && ReadU64(a - 8) == 0xE) {
      // Each message's packet ends with one A+D NOP under an end-of-packet tag.
      ++ends;
      EXPECT_EQ(ReadU64(a), 0u);
      EXPECT_EQ(ReadU64(a - 16), 1 | 1ull << 15 | 1ull << 60);
    }
    if (ReadU64(a + 8) == 0x07) {
      tex0.push_back(ReadU64(a));
      // Its own A+D tag: one register write, not the packet's end.
      EXPECT_EQ(ReadU64(a - 16), 1 | 1ull << 60);
      EXPECT_EQ(ReadU64(a - 8), 0xEu);
    }
  }
  EXPECT_EQ(rgba, (std::vector<std::uint32_t>{0x40219000, 0x40219000, 0x50587000, 0x60905000, 0x70C73000,
                                              0x80FF1100}));
  const std::uint64_t want = 0x1234 | 0x05ull << 14 | 0x1Bull << 20 | 10ull << 26 | 4ull << 30 | 1ull << 34 |
                             0x32ABull << 37 | 7ull << 51 | 1ull << 61;
  EXPECT_EQ(tex0, (std::vector<std::uint64_t>{want, want}));
  EXPECT_EQ(ends, 2u);
}

// Control code 8 switches the rest of the message to the colour at +36, code
// 11 to the one at +40; an empty message before it draws nothing and takes no
// glyph place (the coded message still starts at k = 0 on row 1).
TEST_F(HddTextWindow, ControlCodesSwitchTheGlyphColour) {
  LoadTwoMessageLine({{0xFFFF}, {40, 8, 41, 11, 42, 0xFFFF}});
  RevealUpTo(9);  // every glyph four or more behind: no blend
  const std::uint32_t packets = DrawLineZero();
  std::vector<std::uint32_t> rgba;
  std::vector<std::uint64_t> xy;
  for (std::uint32_t a = packets + 8; a + 48 <= PacketPointer(); a += 8) {
    if (ReadU64(a) == 0x535310 && ReadU64(a + 8) == 0x356) {
      rgba.push_back(static_cast<std::uint32_t>(ReadU64(a + 16)));
      xy.push_back(ReadU64(a + 32));
    }
  }
  EXPECT_EQ(rgba, (std::vector<std::uint32_t>{0x80E8E8E8, 0x80C1B1FF, 0x80C1B1FF, 0x80FFB199, 0x80FFB199}));
  ASSERT_FALSE(xy.empty());
  EXPECT_EQ(xy[0], 28768u | std::uint64_t{30496 + 320} << 16);  // k = 0, row 1
}

}  // namespace hdd_error_scene_test
