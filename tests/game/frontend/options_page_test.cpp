// The options page: entering (exit jump and music by the entry step, the
// lists built from the live option flags, item 5 closed by the records),
// the main list's waiting and active states, every item's action, the
// on/off lists whose flag follows the cursor and comes back on back,
// leaving the page, the screen-position and brightness sub-pages with their
// clamps, defaults, confirm and back, the help texts, and the drawn screen
// frame and brightness chart.
#include "frontend/options_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "frontend/graphics_page.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace options_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kItemTexts = 0x523000;
constexpr std::uint32_t kTable = 0x900000;  // the drawing tests' work area, its table at +0
constexpr std::uint32_t kDisplayBase = 636, kDisplayTop = 25;  // DISPLAY DX / DY at offset 0
constexpr std::uint64_t kDisplayHigh = 0xFFFFFFFFFF800000ull;

class OptionsPage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteF32(0x410120, 3.14159274f);  // fade curve
    WriteF32(0x410124, 0.25f);        // fade step
    WriteU64(0x384890, 0x60000000);   // the background's set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteF32(0x41034C, 3.0f);   // help counter start
    WriteF32(0x410350, 0.5f);   // typewriter step
    WriteF32(0x410354, 0.75f);  // fade toward a sub-page
    WriteF32(0x410358, 0.9f);   // level that ends the waiting state
    WriteF32(0x41035C, 0.5f);   // screen frame threshold
    WriteF32(0x410360, 0.25f);  // chart threshold
    WriteF32(0x410364, 2.0f);   // chart scale
    WriteF32(kBackground + 12, 1.0f);
    // The main list of six items and four on/off lists of two.
    const std::uint16_t counts[] = {6, 2, 2, 2, 2};
    for (std::uint32_t k = 0; k < 5; ++k) {
      const std::uint32_t d = 0x3AF2D8 + 24 * k;
      WriteU16(d + 0, static_cast<std::uint16_t>(100 + 40 * k));
      WriteU16(d + 2, 120);
      WriteU16(d + 4, counts[k]);
      WriteU32(d + 20, kItemTexts);
    }
    for (std::uint32_t i = 0; i < 8; ++i) WriteU32(kItemTexts + 4 * i, kItemTexts + 0x80);
    WriteString(kItemTexts + 0x80, "AB");
    for (std::uint32_t i = 0; i < 14; ++i) WriteU16(0x3AF440 + 2 * i, static_cast<std::uint16_t>(40 + i));
    std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
    test::WriteMessageFile(kMessages, "msg1", messages);
    WriteU16(0x2A15B8, 4);   // mission reached
    WriteU8(0x2A0318, 1);    // records: the fourth on/off option open
    WriteU64(kContext + 152, 0);  // SMODE2: frame mode
    WriteU64(kContext + 168, kDisplayHigh);
    WriteF32(0x40DA7C, 0.25f);   // brightness step up
    WriteF32(0x40DA78, 0.125f);  // brightness step down
  }

  static std::uint32_t Enter(std::uint16_t step = 23) {
    WriteU32(0x41178C, 0);
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterOptionsPage);
    return ReadU32(0x411834);
  }
  static void Load() {
    test::CallPageStep(LoadOptionsPage);
  }
  static void Run(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    test::RunPageFrame(RunOptionsPage, kContext, kPackets, pressed, repeat);
  }
  // Entered, loaded and active on the main list.
  static std::uint32_t Active() {
    const std::uint32_t work = Enter();
    WriteU16(work + 16, 1);
    WriteU32(work + 544, kMessages);
    Load();
    Run();
    EXPECT_EQ(ReadU32(work + 1808), 1u);
    return work;
  }
  // The cursor of list k (0 main, 1..4 on/off).
  static void Select(std::uint32_t work, std::uint32_t list, std::uint16_t cursor) {
    WriteU32(work + 736, list);
    WriteU16(work + 750 + 24 * list, cursor);
  }
  // Frames until the page's mode is `mode` (at most 20).
  static void RunUntilMode(std::uint32_t work, std::int32_t mode) {
    for (int i = 0; i < 20 && static_cast<std::int32_t>(ReadU32(work + 1804)) != mode; ++i) Run();
    ASSERT_EQ(static_cast<std::int32_t>(ReadU32(work + 1804)), mode);
  }
  // Sub-page `mode` (1 or 2) opened from the main list's item mode - 1 and
  // active.
  static void OpenSubPage(std::uint32_t work, std::int32_t mode) {
    Select(work, 0, static_cast<std::uint16_t>(mode - 1));
    Run(0x10);
    RunUntilMode(work, mode);
    WriteU16(work + 636, 4);  // the panel has opened
    Run();
    ASSERT_EQ(ReadU32(work + 1808), 1u);
  }
  static std::uint32_t Display(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(kDisplayBase) + 8 * x) |
           static_cast<std::uint32_t>(static_cast<std::int32_t>(kDisplayTop) + y) << 12;
  }
  static std::uint32_t TrailTarget(std::uint32_t work) { return ReadU32(work + 576 + 16); }
  static std::uint32_t Target(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x + 0x6C00) | static_cast<std::uint32_t>(y + 0x7200) << 16;
  }
  static bool FadingOut(std::uint32_t fade, float duration) {
    return ReadU32(fade) == 2 && ReadF32(fade + 8) == duration;
  }
  std::uint32_t Sounds(std::uint32_t sound) { return effects_.Count(sound); }

  test::PlayedEffects effects_;
};

// Entering: the menu display set-up, the exit jump and the music by the
// entry step, the page shown and waiting over the background, the on/off
// lists' stored entries from the live flags (the main list keeps its own,
// nothing past the four is written), the descriptors left as loaded, the
// archive queued and the Load step requested.
TEST_F(OptionsPage, EnteringSetsTheExitAndBuildsTheListsFromTheFlags) {
  const struct {
    std::uint16_t step;
    std::uint8_t flags;
    std::uint16_t jump, track;
  } cases[] = {{41, 0x0A, 4, 4}, {23, 0x05, 24, 5}, {40, 0x0F, 24, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    WriteU8(0x2A15CC, c.flags);
    WriteU32(0x42D1D8, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    for (std::uint32_t k = 1; k <= 4; ++k) WriteU16(0x3AF2DE + 24 * k, 7);
    WriteU16(0x3AF2DE, 3);            // the main list's stored entry
    WriteU16(0x3AF2DE + 24 * 5, 0x5A5A);  // the word a fifth on/off list would take
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    // Connector records (x 500 + j, stale row) and the selection ids: on/off
    // list j + 1 hangs off main item 2 + j.
    for (std::uint32_t j = 0; j < 4; ++j) {
      WriteU16(0x3AF350 + 20 * j, static_cast<std::uint16_t>(500 + j));
      WriteU16(0x3AF350 + 20 * j + 2, 0xBEEF);
      WriteU16(0x4112C0 + 2 * j, static_cast<std::uint16_t>(2 + j));
    }
    const std::uint32_t work = Enter(c.step);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU16(0x3AF2DE), 3u);
    EXPECT_EQ(ReadU16(work + 750), 3u);
    EXPECT_EQ(ReadU16(0x3AF2DE + 24 * 5), 0x5A5Au);
    EXPECT_EQ(ReadU16(work + 1812), 1u);
    EXPECT_EQ(ReadU16(work + 1814), c.jump);
    EXPECT_TRUE(ReadU16(0x42D1D8) == c.track || ReadU16(0x42D1DA) == c.track);
    EXPECT_EQ(ReadU32(work + 1804), 0u);
    EXPECT_EQ(ReadU32(work + 1808), 0u);
    EXPECT_EQ(ReadF32(work + 572), 1.0f);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    for (std::uint32_t k = 1; k <= 4; ++k) {
      const std::uint16_t bit = (c.flags >> (k - 1)) & 1;
      EXPECT_EQ(ReadU16(0x3AF2DE + 24 * k), bit) << k;
      EXPECT_EQ(ReadU16(work + 750 + 24 * k), bit) << k;
    }
    EXPECT_EQ(ReadU32(work + 736 + 4), 5u);  // five lists
    for (std::uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(ReadU16(work + 736 + 200 + 20 * j), 500 + j) << j;
      EXPECT_EQ(ReadU16(work + 736 + 200 + 20 * j + 2), 111 + 24 * (2 + j)) << "item " << 2 + j << "'s row";
    }
    EXPECT_EQ(ReadU16(0x3AF2D8 + 4), 6u);    // the descriptor as loaded
    EXPECT_EQ(ReadU32(0x3AF2D8 + 20), kItemTexts);
    EXPECT_EQ(ReadU16(work + 16 + 16), 180);  // archive 180, one sub-file into +544
    EXPECT_EQ(ReadU16(work + 16 + 18), 1);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 43);
  }
}

// The main list's item 5 (the fourth on/off option) is left out while the
// records' bit 0 is clear; the on/off lists keep their ids.
TEST_F(OptionsPage, TheFourthOptionIsClosedUntilTheRecordsOpenIt) {
  for (const std::uint8_t records : {0x01, 0x00, 0xFE}) {
    SCOPED_TRACE(int(records));
    WriteU8(0x2A0318, records);
    const std::uint32_t work = Enter();
    const bool open = (records & 1) != 0;
    EXPECT_EQ(ReadU16(work + 744 + 4), open ? 7u : 6u) << "with GRAPHICS";
    EXPECT_EQ(ReadU16(work + 736 + 904 + 2 * 4), 4u);
    EXPECT_EQ(ReadU16(work + 736 + 904 + 2 * 5), open ? 5u : 6u);
    EXPECT_EQ(ReadU16(work + 736 + 904 + 2 * (open ? 6 : 5)), 6u) << "GRAPHICS";
    EXPECT_EQ(ReadU16(work + 736 + 904 + 2 * (open ? 7 : 6)), 7u) << "list 1's first entry";
  }
}

// Loading waits for the message file, then resets the help box and runs.
TEST_F(OptionsPage, LoadingWaitsForTheMessagesThenRunsThePage) {
  const std::uint32_t work = Enter();
  WriteU16(work + 16 + 6, 1);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the read not done
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 43);
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  WriteU16(work + 1768 + 14, 5);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 44);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1768 + 14)), -1);
}

// The waiting state ends once the background has faded in past the
// constant; input does nothing meanwhile and no band is highlighted.
TEST_F(OptionsPage, TheListWaitsForTheBackground) {
  const std::uint32_t work = Enter();
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  Load();
  WriteF32(kBackground + 12, 0.9f);
  WriteU16(kBackground + 50, 0x3F);
  // Each frame counts one entry of the page's run step.
  int entries = 0;
  guest::ArmEntryCountHook(0x00240F68, 1, [&entries] { ++entries; });
  Run(0x10);
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ReadU32(work + 1808), 0u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(Sounds(2), 0u);
  WriteF32(kBackground + 12, 0.90000004f);
  Run(0x10);
  EXPECT_EQ(ReadU32(work + 1808), 1u);
  EXPECT_EQ(Sounds(2), 0u);
  Run();
  EXPECT_EQ(ReadU16(kBackground + 50), 0x33);
}

// Confirm by item id: the sub-pages fade out over their constant, items
// 2..5 open on/off lists 1..4 on their stored entries, the entries close
// their list storing the entry, GRAPHICS fades out toward the graphics page.
// Sound 2 for all of them.
TEST_F(OptionsPage, ConfirmActsByTheItemId) {
  enum Action { kFade, kOpen, kClose };
  const struct {
    std::uint32_t list;
    std::uint16_t cursor;
    Action action;
    std::uint32_t value;  // state faded toward, list opened, or list closed
  } cases[] = {{0, 0, kFade, 2},  {0, 1, kFade, 3},  {0, 6, kFade, 6},  {0, 2, kOpen, 1},  {0, 3, kOpen, 2},
               {0, 4, kOpen, 3},  {0, 5, kOpen, 4},  {1, 0, kClose, 1}, {1, 1, kClose, 1},
               {2, 1, kClose, 2}, {3, 0, kClose, 3}, {4, 1, kClose, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << " " << c.cursor);
    WriteU8(0x2A15CC, 0x0A);  // stored entries 0, 1, 0, 1
    const std::uint32_t work = Active();
    Select(work, c.list, c.cursor);
    const std::uint32_t sound2 = Sounds(2);
    Run(c.cursor % 2 == 0 ? 0x10 : 0x40);
    EXPECT_EQ(Sounds(2) - sound2, 1u);
    switch (c.action) {
      case kFade:
        EXPECT_EQ(ReadU32(work + 1808), c.value);
        EXPECT_TRUE(FadingOut(work + 560, 0.75f));
        Run();
        EXPECT_EQ(ReadU32(work + 1804), 0u) << "still fading out";
        EXPECT_EQ(ReadU32(work + 1808), c.value);
        break;
      case kOpen:
        EXPECT_EQ(ReadU32(work + 1808), 1u);
        EXPECT_EQ(ReadU32(work + 736), c.value);
        EXPECT_EQ(ReadU16(work + 750 + 24 * c.value), (0x0A >> (c.value - 1)) & 1);
        EXPECT_EQ(ReadU16(work + 744 + 24 * c.value + 10), 1u);
        break;
      case kClose:
        EXPECT_EQ(ReadU32(work + 1808), 1u);
        EXPECT_EQ(ReadU32(work + 736), 0u);
        EXPECT_EQ(ReadU16(0x3AF2DE + 24 * c.value), c.cursor);
        EXPECT_EQ((ReadU8(0x2A15CC) >> (c.value - 1)) & 1, c.cursor);
        break;
    }
  }
}

// Only the two confirm buttons confirm: other newly-pressed buttons, the
// directions included (they move by the repeat word), leave the main list
// as it is.
TEST_F(OptionsPage, OtherPressedButtonsDoNotConfirm) {
  for (const std::uint32_t pressed : {0x01u, 0x02u, 0x04u, 0x08u, 0x80u}) {
    SCOPED_TRACE(pressed);
    const std::uint32_t work = Active();
    Select(work, 0, 2);
    const std::uint32_t sound2 = Sounds(2);
    Run(pressed);
    EXPECT_EQ(Sounds(2), sound2);
    EXPECT_EQ(ReadU32(work + 1808), 1u);
    EXPECT_EQ(ReadU32(work + 736), 0u);
    EXPECT_EQ(ReadU16(work + 750), 2u);
  }
}

// While an on/off list is open its flag follows the cursor (the first also
// the main context's 16:9 flag); back puts the stored entry and the flag
// back and closes the list, confirm keeps the new entry.
TEST_F(OptionsPage, AnOpenListsFlagFollowsItsCursorAndBackRestoresIt) {
  for (std::uint32_t k = 1; k <= 4; ++k) {
    for (const std::uint16_t stored : {0, 1}) {
      SCOPED_TRACE(testing::Message() << k << " " << stored);
      const std::uint16_t other = 1 - stored;
      const std::uint8_t flags = static_cast<std::uint8_t>(stored << (k - 1));
      const std::uint32_t context = k == 1 && stored ? 0x10300u : 0x300u;
      const std::uint32_t other_context = k == 1 && other ? 0x10300u : 0x300u;
      WriteU8(0x2A15CC, flags);
      WriteU32(kContext, context);
      const std::uint32_t work = Active();
      Select(work, 0, static_cast<std::uint16_t>(k + 1));
      Run(0x10);
      ASSERT_EQ(ReadU32(work + 736), k);
      EXPECT_EQ(ReadU16(work + 750 + 24 * k), stored);
      WriteU16(work + 750 + 24 * k, other);
      Run();
      EXPECT_EQ(ReadU8(0x2A15CC), other << (k - 1));
      EXPECT_EQ(ReadU32(kContext), other_context);
      const std::uint32_t sound3 = Sounds(3);
      Run(0x20);
      EXPECT_EQ(Sounds(3) - sound3, 1u);
      EXPECT_EQ(ReadU32(work + 736), 0u);
      EXPECT_EQ(ReadU16(work + 750 + 24 * k), stored);
      EXPECT_EQ(ReadU16(work + 744 + 24 * k + 10), 3u) << "the list closing";
      EXPECT_EQ(ReadU8(0x2A15CC), flags);
      EXPECT_EQ(ReadU32(kContext), context);
      EXPECT_EQ(ReadU32(work + 1808), 1u) << "back on a list stays on the page";
      // Again, kept with confirm.
      Select(work, 0, static_cast<std::uint16_t>(k + 1));
      Run(0x10);
      WriteU16(work + 750 + 24 * k, other);
      Run(0x10);
      EXPECT_EQ(ReadU16(0x3AF2DE + 24 * k), other);
      EXPECT_EQ(ReadU16(work + 744 + 24 * k + 10), 3u) << "the list closing";
      Run();
      EXPECT_EQ(ReadU8(0x2A15CC), other << (k - 1));
      EXPECT_EQ(ReadU32(kContext), other_context);
    }
  }
}

// The repeat word moves the main list's cursor.
TEST_F(OptionsPage, TheRepeatWordMovesTheCursor) {
  const struct {
    std::uint32_t list;
    std::uint16_t from;
    std::uint32_t repeat;
    std::uint16_t to;
  } cases[] = {{0, 1, 0x02, 2}, {0, 1, 0x01, 0}, {0, 1, 0x00, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << " " << c.repeat);
    const std::uint32_t work = Active();
    Select(work, c.list, c.from);
    Run(0, c.repeat);
    EXPECT_EQ(ReadU16(work + 750 + 24 * c.list), c.to);
  }
}

// Back on the main list fades the page out over 0.5 and then jumps to the
// sub-page the entry step chose, with the list cursors stored.
TEST_F(OptionsPage, BackOnTheMainListLeavesThroughTheMenuJump) {
  for (const std::uint16_t step : {41, 23}) {
    SCOPED_TRACE(step);
    WriteU16(0x3AF2DE, 0);
    const std::uint32_t work = Enter(step);
    WriteU16(work + 16, 1);
    WriteU32(work + 544, kMessages);
    Load();
    Run();
    Select(work, 0, 3);
    const std::uint32_t sound3 = Sounds(3);
    Run(0x20);
    EXPECT_EQ(Sounds(3) - sound3, 1u);
    EXPECT_EQ(ReadU32(work + 1808), 5u);
    EXPECT_TRUE(FadingOut(work + 560, 0.5f));
    WriteU16(0x410E7E, 0xEE);
    Run();
    EXPECT_EQ(ReadU16(0x410E7E), 0xEEu) << "still fading out";
    for (int i = 0; i < 4 && ReadU16(0x410E7E) == 0xEE; ++i) Run();
    EXPECT_EQ(ReadU16(0x410E7E), step == 41 ? 4u : 24u);
    EXPECT_EQ(ReadU16(kContext + 16), 1u);
    EXPECT_EQ(ReadU16(0x3AF2DE), 3u) << "the main cursor stored";
    EXPECT_EQ(ReadU16(0x3AF2D8 + 4), 6u);
  }
}

// The screen-position sub-page starts on the stored offsets and the shape
// of the 16:9 flag, opens its three-rectangle panel with the cursor in the
// middle, and waits for the panel.
TEST_F(OptionsPage, TheScreenPositionPageOpensOnTheStoredOffsets) {
  for (const std::uint8_t flags : {0x00, 0x01}) {
    SCOPED_TRACE(int(flags));
    WriteU8(0x2A15CC, flags);
    WriteU8(0x2A15CE, 100);
    WriteU8(0x2A15CF, 0xFD);
    for (std::uint32_t i = 0; i < 32; ++i) WriteU8(0x3AF420 + i, static_cast<std::uint8_t>(i + 1));
    WriteU32(0x3AF3D0, 0x5A5A5A5A);  // the brightness list after the working shape
    const std::uint32_t work = Active();
    Select(work, 0, 0);
    Run(0x10);
    RunUntilMode(work, 1);
    EXPECT_EQ(ReadU32(work + 1808), 0u);
    EXPECT_EQ(ReadU32(work + 1816), 100u);
    EXPECT_EQ(ReadU32(work + 1824), 100u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 1820)), -3);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 1828)), -3);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadU8(0x3AF3C0 + i), 16 * flags + i + 1);
    EXPECT_EQ(ReadU32(0x3AF3D0), 0x5A5A5A5Au);
    EXPECT_EQ(ReadU32(work + 636 + 4), 3u);
    EXPECT_EQ(ReadU32(work + 636 + 92), 0x3AF3A0u);
    EXPECT_EQ(ReadU32(work + 636 + 96), work + 576);
    EXPECT_EQ(ReadU16(work + 636 + 2) & 2, 2);
    EXPECT_EQ(TrailTarget(work), Target(5120, 3584));
    EXPECT_EQ(ReadU16(0x3AF2D8 + 4), 6u) << "the descriptor as loaded";
    Run();
    EXPECT_EQ(ReadU32(work + 1808), 0u) << "the panel still opening";
    WriteU16(work + 636, 4);
    Run();
    EXPECT_EQ(ReadU32(work + 1808), 1u);
    Run();
    EXPECT_EQ(ReadU16(kBackground + 50), 0x3F);
  }
}

// The directions move the working offsets within -12..12 and apply each
// change at once with sound 4; a start beyond the range is clamped by the
// first press.
TEST_F(OptionsPage, TheDirectionsMoveTheScreenWithin12) {
  const struct {
    std::int8_t x, y;
    std::uint32_t repeat;
    std::int8_t to_x, to_y;
  } cases[] = {
      {100, -3, 0x08, 12, -3}, {0, 0, 0x05, -1, -1},   {12, 12, 0x0A, 12, 12}, {-12, 0, 0x0C, -12, 0},
      {5, 5, 0x01, 5, 4},      {5, 5, 0x02, 5, 6},     {-12, -12, 0x05, -12, -12}, {3, -7, 0x00, 3, -7},
      {-50, 0, 0x01, -12, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.x) << " " << int(c.y) << " " << c.repeat);
    WriteU8(0x2A15CE, static_cast<std::uint8_t>(c.x));
    WriteU8(0x2A15CF, static_cast<std::uint8_t>(c.y));
    WriteU64(kContext + 168, kDisplayHigh);
    const std::uint32_t work = Active();
    OpenSubPage(work, 1);
    const std::uint32_t sound4 = Sounds(4);
    Run(0, c.repeat);
    const bool moved = c.to_x != c.x || c.to_y != c.y;
    EXPECT_EQ(Sounds(4) - sound4, moved ? 1u : 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 1816)), c.to_x);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 1820)), c.to_y);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(0x2A15CE)), c.to_x);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(0x2A15CF)), c.to_y);
    if (moved) EXPECT_EQ(ReadU64(kContext + 168), kDisplayHigh | Display(c.to_x, c.to_y));
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 1824)), c.x) << "the entry value stays";
  }
}

// Confirm keeps the working offsets, back puts the entry ones back (both
// applied, the panel closing), default returns to 0 and stays; once the
// panel has closed (flag 8, not a panel still opening) the main list is
// rebuilt.
TEST_F(OptionsPage, TheScreenPageCommitsRevertsAndDefaults) {
  const struct {
    std::uint32_t pressed;
    std::int8_t x, y;  // stored after
    std::uint32_t state, sound;
  } cases[] = {{0x10, 3, 0, 4, 2}, {0x40, 3, 0, 4, 2}, {0x20, 2, -1, 4, 3}, {0x4000, 0, 0, 1, 3},
               {0x4020, 2, -1, 4, 3}, {0x4010, 3, 0, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    WriteU8(0x2A15CE, 2);
    WriteU8(0x2A15CF, 0xFF);
    const std::uint32_t work = Active();
    OpenSubPage(work, 1);
    Run(0, 0x0A);  // to (3, 0)
    WriteU64(kContext + 168, kDisplayHigh);
    const std::uint32_t before = Sounds(c.sound);
    Run(c.pressed);
    EXPECT_EQ(Sounds(c.sound) - before, 1u);
    EXPECT_EQ(ReadU32(work + 1808), c.state);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(0x2A15CE)), c.x);
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(0x2A15CF)), c.y);
    EXPECT_EQ(ReadU64(kContext + 168), kDisplayHigh | Display(c.x, c.y));
    if (c.state == 1) {
      EXPECT_EQ(ReadU32(work + 1816), 0u);
      EXPECT_EQ(ReadU32(work + 1820), 0u);
      continue;
    }
    EXPECT_EQ(ReadU16(work + 636) & 2, 2) << "the panel closing";
    Run();
    EXPECT_EQ(ReadU32(work + 1804), 1u);
    WriteU16(work + 636, 1);  // a panel opening again has not closed
    Run();
    EXPECT_EQ(ReadU32(work + 1804), 1u);
    WriteU16(work + 636, 8);
    Run();
    EXPECT_EQ(ReadU32(work + 1804), 0u);
    EXPECT_EQ(ReadU32(work + 1808), 0u);
    EXPECT_EQ(ReadU32(work + 736 + 4), 5u);
  }
}

// The brightness sub-page: left and right move the level within 0..6 with
// sound 4, the cursor and the applied brightness following; the bands show
// which ways are open.
TEST_F(OptionsPage, TheBrightnessLevelMovesWithin0To6) {
  const struct {
    std::uint8_t level;
    std::uint32_t repeat;
    std::uint8_t to;
    std::uint16_t mask;  // bands before the move
    float factor;        // applied after
  } cases[] = {{3, 0x08, 4, 0x3C, 1.25f}, {0, 0x04, 0, 0x38, 0.0f},  {6, 0x08, 6, 0x34, 0.0f},
               {6, 0x04, 5, 0x34, 1.5f},  {1, 0x04, 0, 0x3C, 0.625f}, {3, 0x03, 3, 0x3C, 0.0f},
               {3, 0x0C, 3, 0x3C, 0.0f},  {2, 0x09, 3, 0x3C, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.repeat);
    WriteU8(0x2A15CD, c.level);
    for (const std::uint32_t f : {128u, 132u, 136u}) WriteF32(kContext + f, 0.0f);
    const std::uint32_t work = Active();
    OpenSubPage(work, 2);
    EXPECT_EQ(ReadU32(work + 1832), c.level);
    EXPECT_EQ(ReadU32(work + 1836), c.level);
    EXPECT_EQ(ReadU32(work + 636 + 4), 5u);
    EXPECT_EQ(ReadU32(work + 636 + 92), 0x3AF3D0u);
    EXPECT_EQ(ReadU32(work + 636 + 96), work + 576);
    EXPECT_EQ(ReadU16(work + 636 + 2) & 0xE, 0xE);
    EXPECT_EQ(TrailTarget(work), Target(3712 + 320 * c.level, 1552));
    const std::uint32_t sound4 = Sounds(4);
    Run(0, c.repeat);
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
    const bool moved = c.to != c.level;
    EXPECT_EQ(Sounds(4) - sound4, moved ? 1u : 0u);
    EXPECT_EQ(ReadU32(work + 1832), c.to);
    EXPECT_EQ(ReadU8(0x2A15CD), c.to);
    EXPECT_EQ(TrailTarget(work), Target(3712 + 320 * c.to, 1552));
    if (moved) {
      EXPECT_EQ(ReadU16(work + 636 + 88), 3712 + 320 * c.to);
      EXPECT_EQ(ReadU16(work + 636 + 90), 1552);
    }
    for (const std::uint32_t f : {128u, 132u, 136u}) EXPECT_EQ(ReadF32(kContext + f), c.factor) << f;
  }
}

// Default returns the level to 3 with sound 3: at 3 nothing else changes,
// elsewhere the cursor moves and the brightness is applied. Back puts the
// entry level back, confirm keeps the working one.
TEST_F(OptionsPage, TheBrightnessPageDefaultsCommitsAndReverts) {
  const struct {
    std::uint8_t entry;
    std::uint32_t repeat, pressed;
    std::uint8_t stored;
    std::uint32_t state, sound;
    float factor;  // 0: not applied by the button
  } cases[] = {{3, 0, 0x4000, 3, 1, 3, 0.0f},     {5, 0, 0x4000, 3, 1, 3, 1.0f},
               {3, 0x08, 0x4000, 3, 1, 3, 1.0f},  {5, 0x08, 0x20, 5, 4, 3, 1.5f},
               {5, 0x08, 0x10, 6, 4, 2, 1.75f},   {0, 0x08, 0x40, 1, 4, 2, 0.75f},
               {3, 0, 0x01, 3, 1, 0, 0.0f}};  // up alone is not default
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.entry) << " " << c.repeat << " " << c.pressed);
    WriteU8(0x2A15CD, c.entry);
    const std::uint32_t work = Active();
    OpenSubPage(work, 2);
    if (c.repeat != 0) Run(0, c.repeat);
    const std::uint32_t target = TrailTarget(work);
    for (const std::uint32_t f : {128u, 132u, 136u}) WriteF32(kContext + f, 0.0f);
    const std::uint32_t sounds[] = {Sounds(2), Sounds(3), Sounds(4)};
    Run(c.pressed);
    for (std::uint32_t s = 2; s <= 4; ++s) EXPECT_EQ(Sounds(s) - sounds[s - 2], s == c.sound ? 1u : 0u) << s;
    EXPECT_EQ(ReadU8(0x2A15CD), c.stored);
    EXPECT_EQ(ReadU32(work + 1808), c.state);
    for (const std::uint32_t f : {128u, 132u, 136u}) EXPECT_EQ(ReadF32(kContext + f), c.factor) << f;
    if (c.state == 1) {
      EXPECT_EQ(ReadU32(work + 1832), 3u);
      EXPECT_EQ(TrailTarget(work), c.factor == 0.0f ? target : Target(3712 + 960, 1552));
    }
  }
}

// The help text: on the main list by the selected item (the on/off items by
// their flag's value), 1 on the screen page, 5 on the brightness page; a
// new message restarts the counter; outside the active state the counter
// is held at 0.
TEST_F(OptionsPage, TheHelpTextFollowsTheSelection) {
  const struct {
    std::uint8_t flags;
    std::uint32_t list;
    std::uint16_t cursor;
    std::int16_t message;
  } cases[] = {{0x00, 0, 0, 40}, {0x00, 0, 1, 41}, {0x00, 0, 2, 8},  {0x01, 0, 2, 10}, {0x00, 0, 3, 16},
               {0x02, 0, 3, 18}, {0x0B, 0, 4, 22}, {0x04, 0, 4, 24}, {0x07, 0, 5, 30}, {0x08, 0, 5, 32},
               {0x00, 1, 0, 46}, {0x00, 1, 1, 47}, {0x00, 4, 1, 53}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << " " << c.cursor << " " << int(c.flags));
    WriteU8(0x2A15CC, c.flags);
    const std::uint32_t work = Active();
    WriteU8(0x2A15CC, c.flags);
    Select(work, c.list, c.cursor);
    WriteU16(work + 750 + 24 * c.list, c.cursor);
    WriteU16(work + 1768 + 14, 0x7777);
    Run();
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1768 + 14)), c.message);
    EXPECT_EQ(ReadF32(work + 1768 + 8), 3.5f) << "restarted, then one step";
    Run();
    EXPECT_GT(ReadF32(work + 1768 + 8), 3.5f) << "the same message types on, not restarted";
  }
  for (const std::int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const std::uint32_t work = Active();
    Select(work, 0, static_cast<std::uint16_t>(mode - 1));
    Run(0x10);
    Run();
    EXPECT_EQ(ReadF32(work + 1768 + 8), 0.0f) << "fading out";
    RunUntilMode(work, mode);
    Run();
    EXPECT_EQ(ReadF32(work + 1768 + 8), 0.0f) << "opening";
    WriteU16(work + 636, 4);
    Run();
    Run();
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1768 + 14)), mode == 1 ? 1 : 5);
  }
}

// The help types on with its sound (9) on every third frame of the frame
// counter at context +40 (the word 40 below the context holds another count).
TEST_F(OptionsPage, TheHelpTypesOnWithItsSoundOnEveryThirdFrame) {
  std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
  messages[40] = std::vector<std::uint16_t>(10, 0x21);  // item 0's help: ten glyphs
  messages[40].push_back(0xFFFE);
  test::WriteMessageFile(kMessages, "msg1", messages);
  for (const std::uint32_t frame : {30u, 31u, 32u, 33u}) {
    SCOPED_TRACE(frame);
    const std::uint32_t work = Active();
    Select(work, 0, 0);
    WriteU16(work + 1768 + 14, 0x7777);
    WriteU32(kContext + 40, frame);
    WriteU32(kContext - 40, frame + 1);
    const std::uint32_t typing = Sounds(9);
    Run();
    ASSERT_EQ(ReadF32(work + 1768 + 8), 3.5f);
    ASSERT_GT(static_cast<std::int16_t>(ReadU16(work + 1768 + 20)), 4) << "a help longer than the counter";
    EXPECT_EQ(Sounds(9) != typing, frame % 3 == 0);
  }
}

// A sprite or line segment as drawn: PRIM, colour and its two corners.
struct Shape {
  std::uint64_t prim, colour;
  std::uint32_t x0, y0, x1, y1;
  bool operator==(const Shape&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << std::hex << "{prim 0x" << s.prim << " colour 0x" << s.colour << " (0x" << s.x0 << ", 0x" << s.y0
            << ")-(0x" << s.x1 << ", 0x" << s.y1 << ")}" << std::dec;
}

// On GRAPHICS the help box is cleared; confirm fades out toward the
// graphics page, whose own help (two lines from message 1) shows once it is
// active; the options descriptor is left as loaded.
TEST_F(OptionsPage, GraphicsClearsTheHelpAndOpensTheGraphicsPage) {
  const std::uint32_t work = Active();
  Select(work, 0, 0);
  Run();
  ASSERT_EQ(ReadU16(work + 1768 + 12), 1u) << "one line of help on item 0";
  Select(work, 0, 6);
  Run();
  EXPECT_EQ(ReadU16(work + 1768 + 12), 0u);
  Run(0x10);
  EXPECT_EQ(ReadU32(work + 1808), 6u);
  EXPECT_TRUE(FadingOut(work + 560, 0.75f));
  Run();
  EXPECT_EQ(ReadF32(work + 1768 + 8), 0.0f) << "fading out";
  RunUntilMode(work, 3);
  EXPECT_EQ(ReadU16(0x3AF2D8 + 4), 6u);
  EXPECT_EQ(ReadU32(0x3AF2D8 + 20), kItemTexts);
  EXPECT_EQ(ReadU16(0x3AF2DE), 6u) << "the main cursor stored on GRAPHICS";
  Run();
  EXPECT_EQ(ReadF32(work + 1768 + 8), 0.0f) << "opening";
  WriteU16(work + 636, 4);
  Run();
  Run();
  EXPECT_EQ(ReadU16(work + 1768 + 12), 2u);
  EXPECT_EQ(ReadU16(work + 1768 + 14), 1u);
  Run();
  EXPECT_EQ(ReadF32(work + 1768 + 8), 1.0f) << "shown once, then typing on";
}

// The graphics page puts up its own help (two lines from message 1) over
// whatever the main list left in the box, unless the box already shows two
// lines from message 1. Here the main list's help on item 0 is still on
// screen when the cursor moves up onto GRAPHICS and confirms in one frame.
TEST_F(OptionsPage, TheGraphicsHelpReplacesAnyOtherHelpLeftInTheBox) {
  const struct {
    const char* name;
    std::int16_t message;
    bool two_lines;
    std::uint16_t second_after;  // 3: the graphics help; 2: the old help kept
  } cases[] = {
      {"two lines of another message", 40, true, 3},
      {"one line of message 1", 1, false, 3},
      {"two lines from message 1", 1, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
    if (c.two_lines) messages[static_cast<std::size_t>(c.message)] = {0x21, 0xFFFF};  // runs on into the next
    test::WriteMessageFile(kMessages, "msg1", messages);
    WriteU16(0x3AF440, static_cast<std::uint16_t>(c.message));
    const std::uint32_t work = Active();
    Select(work, 0, 0);
    Run();
    ASSERT_EQ(ReadU16(work + 1768 + 12), c.two_lines ? 2u : 1u);
    ASSERT_EQ(static_cast<std::int16_t>(ReadU16(work + 1768 + 14)), c.message);
    Run(0x10, 0x01);
    ASSERT_EQ(ReadU32(work + 1808), 6u);
    RunUntilMode(work, 3);
    Run();
    WriteU16(work + 636, 4);
    Run();
    Run();
    EXPECT_EQ(ReadU16(work + 1768 + 12), 2u);
    EXPECT_EQ(ReadU16(work + 1768 + 14), 1u);
    EXPECT_EQ(ReadU16(work + 1768 + 16), c.second_after);
  }
}

// An item id past the help table (a list longer in the game's data) takes
// item 0's help.
TEST_F(OptionsPage, AnIdPastTheHelpTableTakesItemZerosHelp) {
  WriteU16(0x3AF2D8 + 24 * 4 + 4, 3);
  const std::uint32_t work = Active();
  for (const std::uint16_t cursor : {1, 2}) {
    SCOPED_TRACE(cursor);
    Select(work, 4, cursor);
    Run();
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1768 + 14)), cursor == 1 ? 53 : 40);
  }
}

// Drawing, over a fresh two-slot table.
class OptionsPageDrawing : public OptionsPage {
 protected:
  static void FreshTable() {
    WriteU32(kContext + 56, kPackets);
    OtCreate(kTable, 2);
  }
  static std::vector<test::GifRecord> Sent() {
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk.GifRecords();
  }
  // Pairs of vertices as (prim, colour, first corner, second corner).
  static std::vector<Shape> Shapes(const std::vector<test::GifRecord>& records) {
    const std::vector<test::GifVertex> v = test::GifVertices(records);
    std::vector<Shape> shapes;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
      shapes.push_back({v[i].prim, v[i].rgbaq, v[i].X(), v[i].Y(), v[i + 1].X(), v[i + 1].Y()});
    return shapes;
  }
  static std::uint64_t Written(const std::vector<test::GifRecord>& records, std::uint32_t reg) {
    std::uint64_t value = ~0ull;
    for (const auto& [r, w] : test::GifRegisterWrites(records))
      if (r == reg) value = w;
    return value;
  }
};

// A ramp step's channel: 255 less 255 x i / 16 rounded up (the lerp's
// 4.12 factor 256 i and its arithmetic shift).
std::uint64_t Fade(std::uint32_t i) { return 255 - (255 * i + 15) / 16; }

// The chart: a white ramp, the grey patches and the three colour ramps,
// each once the panel's value passes the threshold, blended with FIX =
// alpha x 128 from the screen's top-left corner.
TEST_F(OptionsPageDrawing, TheBrightnessChartDrawsItsPartsByThePanelValues) {
  const std::uint32_t work = kTable;
  std::vector<Shape> ramp, patches, colours;
  for (std::uint32_t i = 0; i <= 16; ++i)
    ramp.push_back({0x246, Fade(i) * 0x010101, 768 + 256 * i, 1936, 1024 + 256 * i, 2176});
  const std::uint64_t greys[] = {0xFFFFFF, 0x808080, 0};
  for (std::uint32_t r = 0; r < 3; ++r)
    for (std::uint32_t j = 0; j < 4; ++j)
      patches.push_back({0x246, greys[r], 768 + 384 * j, 3280 + 368 * r, 1008 + 384 * j, 3520 + 368 * r});
  for (std::uint32_t c = 0; c < 3; ++c)
    for (std::uint32_t j = 0; j <= 16; ++j)
      colours.push_back({0x246, Fade(j) << (8 * c), 2816 + 128 * j, 3296 + 176 * c, 2944 + 128 * j, 3408 + 176 * c});
  const struct {
    float values[3];
    bool ramp, patches, colours;
  } cases[] = {{{0.5f, 0.5f, 0.5f}, true, true, true},
               {{0.25f, 0.2500001f, 0.25f}, false, true, false},
               {{0.3f, 0.0f, 0.26f}, true, false, true},
               {{0.3f, 0.25f, 0.26f}, true, false, true},
               {{0.0f, 0.0f, 0.0f}, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.values[0] << " " << c.values[1] << " " << c.values[2]);
    for (std::uint32_t i = 0; i < 3; ++i) WriteF32(work + 636 + 20 + 4 * i, c.values[i]);
    FreshTable();
    DrawBrightnessChart(0.5f, kTable, 1, work);
    const auto sent = Sent();
    EXPECT_EQ(Written(sent, 0x43), (64ull << 32) | 0x64);
    EXPECT_EQ(Written(sent, 0x19), 0u);
    // SCISSOR_2 over the whole 640 x 448 screen.
    EXPECT_EQ(Written(sent, 0x41), (447ull << 48) | (639ull << 16));
    std::vector<Shape> expected;
    if (c.ramp) expected.insert(expected.end(), ramp.begin(), ramp.end());
    if (c.patches) expected.insert(expected.end(), patches.begin(), patches.end());
    if (c.colours) expected.insert(expected.end(), colours.begin(), colours.end());
    EXPECT_EQ(Shapes(sent), expected);
    EXPECT_EQ(test::OrderingTableTagsBySlot(kTable)[0].size(), 0u) << "all in slot 1";
  }
}

// FIX is alpha x 128 by the console's float rules, saturated; no chart at
// all for an alpha of 0 or below.
TEST_F(OptionsPageDrawing, TheChartsBlendFollowsAlpha) {
  const std::uint32_t work = kTable;
  WriteF32(work + 636 + 20, 1.0f);
  const struct {
    float alpha;
    bool drawn;
    std::uint32_t fix;
  } cases[] = {{1.0f, true, 128},         {0.75f, true, 96},          {0.0078125f, true, 1},
               {FLT_MAX, true, 0x7FFFFFFF}, {0.0f, false, 0},          {-0.5f, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    FreshTable();
    DrawBrightnessChart(c.alpha, kTable, 1, work);
    const auto tags = test::OrderingTableTagsBySlot(kTable);
    EXPECT_EQ(tags[1].empty(), !c.drawn);
    if (c.drawn) EXPECT_EQ(Written(Sent(), 0x43), (std::uint64_t{c.fix} << 32) | 0x64);
  }
}

// The screen frame: once the third rectangle's value reaches its threshold,
// two diagonals of the working shape and the shape inset by one pixel, added
// to the frame.
TEST_F(OptionsPageDrawing, TheScreenFrameCrossesTheWorkingShape) {
  const std::uint32_t work = kTable;
  WriteU16(0x3AF3C0, 0x8000);
  WriteU16(0x3AF3C2, 0x7F00);
  WriteU16(0x3AF3C4, 0x1400);
  WriteU16(0x3AF3C6, 0x0E00);
  for (const float value : {0.5f, 2.0f, 0.49999997f}) {
    SCOPED_TRACE(value);
    WriteF32(work + 636 + 20, value);
    FreshTable();
    DrawScreenFrame(work);
    const auto tags = test::OrderingTableTagsBySlot(kTable);
    if (value < 0.5f) {
      EXPECT_TRUE(tags[0].empty());
      continue;
    }
    const auto sent = Sent();
    EXPECT_EQ(Written(sent, 0x43), 0x8000000068ull);
    EXPECT_EQ(Written(sent, 0x41), 639ull << 16 | 447ull << 48);  // SCISSOR_2 of the 640 x 448 screen
    EXPECT_EQ(Shapes(sent), (std::vector<Shape>{{0x2CA, 0x686054, 0x7600, 0x7800, 0x8A00, 0x8600},
                                                    {0x2CA, 0x686054, 0x8A00, 0x7800, 0x7600, 0x8600},
                                                    {0x246, 0x1067, 0x7610, 0x7810, 0x89F0, 0x85F0}}));
  }
}

// The brightness panel's texts: the first window by the first reveal
// timer (90 characters a unit, each text later by its delay), the level
// shown one above the working level; the seven cells by the third timer,
// which raises the ticking flag until 30 characters in and turns the cells'
// timer into the ready flag 5 later; the box on the level's cell once ready
// and the cursor still.
TEST_F(OptionsPageDrawing, TheBrightnessPanelRevealsItsTextsAndCells) {
  constexpr std::uint32_t kGlyphs = 0x1A00000;
  test::WriteCodeWidthFontStyles(kGlyphs, {{3, 0}, {4, 0}, {8, 0}});
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x4112C8, "#"},  {0x409668, "BRIGHT"}, {0x409678, "L%d"},  {0x409688, "CHART"}, {0x4112D0, "*"},
      {0x4096A0, "DK"}, {0x4112D8, "LT"},     {0x4096B0, "LEVEL"}, {0x4096C0, "HINT"}, {0x4112E0, "C"}};
  for (const auto& [address, text] : texts) WriteString(address, text);
  const std::uint32_t work = kTable;
  WriteU32(work + 1832, 4);
  const struct {
    float timer_a, timer_c;
    std::uint16_t flags, flags_after;
    std::vector<test::TextWindow> windows;
  } cases[] = {
      {1.0f, 0.0f, 0x8500, 0x0500,
       {{576, 1312, "#"}, {768, 1312, "BRIGHT"}, {768, 1472, "L5"}, {768, 1744, "CHART"}, {832, 2240, "*"},
        {768, 2384, "DK"}, {4928, 2240, "*"}, {4352, 2384, "LT"}, {576, 3104, "#"}, {768, 3104, "LEVEL"},
        {2816, 3104, "HINT"}}},
      {6.5f, 0.0f, 0x0101, 0x0001,
       {{576, 1312, "#"}, {768, 1312, "BRIGHT"}, {768, 1472, "L5"}, {768, 1744, "CHART"}, {832, 2240, "*"},
        {768, 2384, "DK"}, {4928, 2240, "*"}, {4352, 2384, "LT"}, {576, 3104, "#"}, {768, 3104, "LEVEL"},
        {2816, 3104, "HINT"}}},
      {6.0f, 0.0f, 0x0100, 0x0100,  // the timer at 6 has not passed it
       {{576, 1312, "#"}, {768, 1312, "BRIGHT"}, {768, 1472, "L5"}, {768, 1744, "CHART"}, {832, 2240, "*"},
        {768, 2384, "DK"}, {4928, 2240, "*"}, {4352, 2384, "LT"}, {576, 3104, "#"}, {768, 3104, "LEVEL"},
        {2816, 3104, "HINT"}}},
      {0.125f, 0.0f, 0x0100, 0x0100, {{576, 1312, "#"}, {768, 1312, "BRIGHT"}, {768, 1472, "L5"}}},
      {0.0f, 0.0625f, 0x0400, 0x8400, {{3584, 1440, "C"}}},
      {0.0f, 0.5f, 0x0401, 0x0801,
       {{3584, 1440, "C"}, {3904, 1440, "C"}, {4224, 1440, "C"}, {4544, 1440, "C"}, {4864, 1440, "C"},
        {5184, 1440, "C"}, {5504, 1440, "C"}}},
      {0.0f, 0.38888890f, 0x0400, 0x0400,  // 35 characters: not yet 5 past 30
       {{3584, 1440, "C"}, {3904, 1440, "C"}, {4224, 1440, "C"}, {4544, 1440, "C"}, {4864, 1440, "C"},
        {5184, 1440, "C"}, {5504, 1440, "C"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timer_a << " " << c.timer_c);
    WriteF32(work + 636 + 76, c.timer_a);
    WriteF32(work + 636 + 84, c.timer_c);
    WriteU16(work + 636, c.flags);
    FreshTable();
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawBrightnessPage(work);
    EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), c.windows);
    EXPECT_EQ(ReadU16(work + 636), c.flags_after);
  }
  // A level format from the disc longer than the level's 16-byte buffer is
  // cut to 15 characters instead of running over the guest stack above it.
  WriteString(0x409678, "LEVEL%dOFTHEBRIGHTNESSCHART");
  WriteF32(work + 636 + 76, 1.0f);
  WriteF32(work + 636 + 84, 0.0f);
  WriteU16(work + 636, 0x0500);
  FreshTable();
  {
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawBrightnessPage(work);
    std::string level;
    for (const test::TextWindow& w : test::DrawnTextWindows(from, ReadU32(kContext + 56)))
      if (w.x == 768 && w.y == 1472) level = w.text;
    EXPECT_EQ(level, "LEVEL5OFTHEBRIG");
  }
  // The box on cell 4, only while the cursor stands.
  WriteF32(work + 636 + 76, 0.0f);
  WriteF32(work + 636 + 84, 0.0f);
  for (const std::uint16_t axes : {0, 1}) {
    SCOPED_TRACE(axes);
    WriteU16(work + 636, 0x0800);
    WriteU16(work + 576, axes);
    FreshTable();
    DrawBrightnessPage(work);
    bool box = false;
    for (const test::GifVertex& v : test::GifVertices(Sent()))
      box = box || (v.prim == 0x246 && v.X() == 3584 + 320 * 4 + 0x6C10 && v.Y() == 1440 + 0x7210);
    EXPECT_EQ(box, axes == 0);
  }
  // The box is the one the pulsing box helper draws in slot 0 for cell 4,
  // 256 wide, at the time of the context's frame counter.
  WriteF32(0x410100, 0.25f);  // frame 4: the full colour; frame 6: black
  WriteF32(0x410104, 6.2831855f);
  WriteU16(work + 576, 0);
  for (const std::uint32_t frames : {4u, 6u}) {
    SCOPED_TRACE(frames);
    WriteU32(kContext + 40, frames);
    WriteU32(kContext + 44, 7);
    WriteU16(work + 636, 0x0800);
    FreshTable();
    DrawBrightnessPage(work);
    const auto drawn = test::OrderingTableGifBySlot(kTable);
    FreshTable();
    Begin2DFrame(kTable, 0);
    End2DFrame();
    DrawPulsingBox(kTable, 0, 4199, 3584 + 320 * 4, 1440, 256, static_cast<float>(frames));
    EXPECT_TRUE(drawn == test::OrderingTableGifBySlot(kTable));
  }
}

// Each text of the brightness panel types out behind its own delay, one
// character per unit of 90 x the timer past it, and in its own style: with
// line heights 48, 64 and 128 for styles 3, 4 and 8 a text sits 8 x its
// style lower than with flat styles. The same for the seven level cells,
// each one unit behind the one before. Every text is as long as its place
// in the game's data allows, so the characters shown tell the delay.
TEST_F(OptionsPageDrawing, EachBrightnessTextHasItsDelayAndStyle) {
  constexpr std::uint32_t kGlyphs = 0x1A00000;
  const std::pair<std::uint32_t, std::size_t> texts[] = {
      {0x4112C8, 7},  {0x4112D0, 7},  {0x4112D8, 7},  {0x4112E0, 7},
      {0x409668, 15}, {0x409688, 23}, {0x4096A0, 15}, {0x4096B0, 15}, {0x4096C0, 30}};
  for (const auto& [address, length] : texts) WriteString(address, std::string(length, 'A'));
  WriteString(0x409678, "%dBCDEFGHIJKLMN");  // the level and 13 more
  const std::uint32_t work = kTable;
  WriteU32(work + 1832, 4);
  const struct {
    std::int32_t x, y, delay, style;
    std::string text;
  } windows[] = {{576, 1312, 0, 4, "AAAAAAA"},
                 {768, 1312, 1, 4, std::string(15, 'A')},
                 {768, 1472, 8, 3, "5BCDEFGHIJKLMN"},
                 {768, 1744, 16, 4, std::string(23, 'A')},
                 {832, 2240, 20, 4, "AAAAAAA"},
                 {768, 2384, 21, 4, std::string(15, 'A')},
                 {4928, 2240, 24, 4, "AAAAAAA"},
                 {4352, 2384, 25, 4, "AAAAAAA"},
                 {576, 3104, 16, 4, "AAAAAAA"},
                 {768, 3104, 17, 4, std::string(15, 'A')},
                 {2816, 3104, 24, 4, std::string(30, 'A')}};
  // 90 x the timer: at each of these some window shows less than its text.
  for (const float s : {5.5f, 10.5f, 20.5f, 26.5f}) {
    SCOPED_TRACE(s);
    std::vector<test::TextWindow> expected;
    std::vector<std::int32_t> styles;
    for (const auto& w : windows) {
      const auto shown = static_cast<std::size_t>(std::max(0.0f, s - static_cast<float>(w.delay)));
      if (shown == 0) continue;
      expected.push_back({w.x, w.y, w.text.substr(0, std::min(shown, w.text.size()))});
      styles.push_back(w.style);
    }
    std::vector<test::TextWindow> drawn[2];
    for (const std::int32_t tall : {0, 1}) {
      test::WriteCodeWidthFontStyles(kGlyphs, {{3, 48 * tall}, {4, 64 * tall}, {8, 128 * tall}});
      WriteF32(work + 636 + 76, s / 90.0f);
      WriteF32(work + 636 + 84, 0.0f);
      WriteU16(work + 636, 0x0500);
      FreshTable();
      const std::uint32_t from = ReadU32(kContext + 56);
      DrawBrightnessPage(work);
      drawn[tall] = test::DrawnTextWindows(from, ReadU32(kContext + 56));
      EXPECT_TRUE(test::OrderingTableTagsBySlot(kTable)[1].empty()) << "the texts in slot 0";
    }
    EXPECT_EQ(drawn[0], expected);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i].y += 8 * styles[i];
    EXPECT_EQ(drawn[1], expected);
  }
  // The cells at 11.5, in style 8: cell k shows 7 - k characters.
  std::vector<test::TextWindow> cells;
  for (std::int32_t k = 0; k < 7; ++k) cells.push_back({3584 + 320 * k, 1440 + 8 * 8, std::string(7 - k, 'A')});
  WriteF32(work + 636 + 76, 0.0f);
  WriteF32(work + 636 + 84, 11.5f / 90.0f);
  WriteU16(work + 636, 0x0400);
  FreshTable();
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawBrightnessPage(work);
  EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), cells);
}

// The frame by mode, against the same frame drawn call by call into the
// page's two-slot table: the main list (mode 0), or the screen panel's
// rectangles and frame (1), in slot 0; the brightness texts in slot 0 under
// the chart at min(1, third timer x scale) and the panel's rectangles in
// slot 1 (2); the graphics page (3); then the help box, the black fade at
// the page's level and the menu background, all in slot 0.
TEST_F(OptionsPage, TheFrameDrawsEachModeInItsSlots) {
  for (const std::int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    const std::uint32_t work = Active();
    if (mode == 1 || mode == 2) OpenSubPage(work, mode);
    if (mode == 3) {
      Select(work, 0, 6);
      Run(0x10);
      RunUntilMode(work, 3);
    }
    test::WriteCodeWidthFontStyles(0x1A00000, {{3, 0}, {4, 0}, {8, 0}});
    WriteU16(work + 744 + 10, 2);  // the main list open, its items shown by the constant
    WriteF32(0x4100C0, 20.0f);
    WriteF32(work + 572, 0.5f);
    WriteF32(work + 636 + 76, 1.0f);   // the first reveal timer: the panels' texts
    WriteF32(work + 636 + 20, 1.0f);   // the first rectangle's value: the screen frame, the chart's ramp
    WriteF32(work + 636 + 80, 0.75f);  // the chart's alpha: 0.75 x 2, at most 1
    std::vector<std::uint8_t> saved(1840);
    guest::GuestMemory::Instance().Read(work, saved.data(), 1840);
    SetPacketPointer(kPackets);
    DrawOptionsPage(work);
    EXPECT_EQ(test::OrderingTableTagsBySlot(work).size(), 2u);
    const auto drawn = test::OrderingTableGifBySlot(work);

    guest::GuestMemory::Instance().Write(work, saved.data(), 1840);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    switch (mode) {
      case 0:
        DrawMenuListSet(work, 0, work + 736);
        break;
      case 1:
        DrawPanelDecorations(work, 0, work + 636);
        DrawScreenFrame(work);
        break;
      case 2:
        DrawBrightnessPage(work);
        DrawBrightnessChart(1.0f, work, 1, work);
        DrawPanelDecorations(work, 1, work + 636);
        break;
      default:
        DrawGraphicsPanel(work);
        break;
    }
    DrawMessageBoxText(work, 0, work + 1768);
    DrawTypewriterText(work, 0, work + 1768);
    DrawBlackFade(0.5f, work, 0);
    DrawPageBackground(work, 0, kBackground);
    const auto expected = test::OrderingTableGifBySlot(work);
    EXPECT_FALSE(expected[0].empty());
    EXPECT_EQ(expected[1].empty(), mode < 2);
    EXPECT_TRUE(drawn == expected);
  }
}

}  // namespace
}  // namespace options_page_test
}  // namespace tavo::game
