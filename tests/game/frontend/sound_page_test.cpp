// The sound page: entering with the stored sound options (the music by the
// entry step, the working copy, the rows and the preview at once), loading
// and the waiting state, every input on every kind of row with what the
// sound layer hears, confirm and cancel with what is stored and heard
// after, the exit jump, the help text per row, and the labels, cells and
// pulsing boxes with the panel flags they set.
#include "frontend/sound_page.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace sound_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kStored = 0x2A15C4;
constexpr std::uint32_t kGroupLevels = 0x34F5C0;
constexpr float kUnheard = 9.0f;  // a group level no option gives

using Levels = std::array<std::int32_t, 4>;

class SoundPage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest(
        {.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 0.25f);
    WriteU64(0x384890, 0x60000000);  // the background's set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteF32(0x4103B8, 3.0f);  // help counter start
    WriteF32(0x4103BC, 0.5f);  // typewriter step
    WriteF32(0x4103C0, 0.9f);  // background level that ends the waiting state
    WriteF32(kBackground + 12, 1.0f);
    for (std::uint32_t r = 0; r < 5; ++r) WriteU16(0x3AF670 + 2 * r, static_cast<std::uint16_t>(40 + r));
    std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
    test::WriteMessageFile(kMessages, "msg1", messages);
    WriteU16(0x2A15B8, 4);  // mission reached
    WriteBytes(kStored, {0, 0, 0, 0, 15, 7, 0, 12});
  }

  static std::uint32_t Enter(std::uint16_t step = 59) {
    WriteU32(0x41178C, 0);
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterSoundPage);
    return ReadU32(0x411840);
  }
  static void Load() {
    test::CallPageStep(LoadSoundPage);
  }
  static void Run(std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    test::RunPageFrame(RunSoundPage, kContext, kPackets, pressed, repeat);
  }
  static void Logic(std::uint32_t page, std::uint32_t pressed, std::uint32_t repeat) {
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
    RunSoundPageLogic(page);
  }
  // Entered and loaded, active, with the given rows and the panel ready or
  // still opening; what entering played and sent is taken.
  std::uint32_t Active(std::uint32_t row, std::int32_t output, const Levels& levels, bool ready = true) {
    const std::uint32_t page = Enter();
    WriteU16(page + 16, 1);
    WriteU32(page + 544, kMessages);
    Load();
    WriteU32(page + 680, 1);
    WriteU32(page + 788, row);
    WriteU32(page + 792, static_cast<std::uint32_t>(output));
    for (std::uint32_t k = 0; k < 4; ++k) WriteU32(page + 796 + 4 * k, static_cast<std::uint32_t>(levels[k]));
    WriteU16(page + 688, ready ? 0x0804 : 0x0404);
    WriteU16(page + 776, 0x1234);
    WriteU16(page + 778, 0x5678);
    Unheard();
    return page;
  }
  void Unheard() {
    for (std::uint32_t g = 0; g < 4; ++g) WriteF32(kGroupLevels + 4 * g, kUnheard);
    effects_.OutputModes();
    for (const std::uint32_t s : {2u, 3u, 4u}) sounds_[s] = effects_.Count(s);
  }
  std::uint32_t Played(std::uint32_t sound) { return effects_.Count(sound) - sounds_[sound]; }
  static std::array<float, 4> GroupLevels() {
    std::array<float, 4> levels{};
    for (std::uint32_t g = 0; g < 4; ++g) levels[g] = ReadF32(kGroupLevels + 4 * g);
    return levels;
  }
  // The group levels the sound layer is given for these option levels.
  static std::array<float, 4> Heard(const Levels& levels) {
    std::array<float, 4> heard{};
    for (std::uint32_t g = 0; g < 4; ++g) heard[g] = static_cast<float>(levels[g]) / 15.0f;
    return heard;
  }
  static Levels PageLevels(std::uint32_t page) {
    Levels levels{};
    for (std::uint32_t k = 0; k < 4; ++k) levels[k] = static_cast<std::int32_t>(ReadU32(page + 796 + 4 * k));
    return levels;
  }

  test::PlayedEffects effects_;
  std::array<std::uint32_t, 5> sounds_{};
};

// Entering: the stored output and levels become the rows and the working
// copy and are heard at once; the music and the exit by the entry step; the
// panel with its three items, all drawing options and the cursor on the
// output row's cell; the archive queued and the Load step requested.
TEST_F(SoundPage, EnteringTakesTheStoredOptionsAndPreviewsThem) {
  const struct {
    std::uint16_t step, reached;
    std::vector<std::uint8_t> stored;
    std::uint16_t exit, track;
    std::int32_t output;
    Levels levels;
    std::uint32_t mode;
  } cases[] = {
      {58, 4, {0, 0, 0, 0, 15, 7, 0, 12}, 4, 4, 1, {15, 7, 0, 12}, 1},
      {59, 4, {1, 0, 0, 0, 3, 15, 0xFF, 0}, 24, 5, 0, {3, 15, -1, 0}, 2},
      {2, 13, {0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 24, 6, 1, {1, 2, 3, 4}, 1},
      {59, 18, {3, 0, 0, 0, 30, 0, 9, 0x80}, 24, 3, 0, {30, 0, 9, -128}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " output " << int(c.stored[0]));
    Memory().Fill(kArena, 0xA5, 816);
    WriteBytes(kStored, c.stored);
    WriteU16(0x2A15B8, c.reached);
    WriteU32(0x42D1D8, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    WriteU8(kContext + 127, 0);
    Unheard();
    const std::uint32_t page = Enter(c.step);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(page % 16, 0u);
    EXPECT_EQ(ReadU32(page + 680), 0u);
    EXPECT_EQ(ReadU32(page + 560), 0u);
    EXPECT_EQ(ReadF32(page + 572), 1.0f);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU16(page + 684), 1);
    EXPECT_EQ(ReadU16(page + 686), c.exit);
    EXPECT_TRUE(ReadU16(0x42D1D8) == c.track || ReadU16(0x42D1DA) == c.track);
    EXPECT_EQ(ReadU16(page + 688), 1) << "the panel opening";
    EXPECT_EQ(ReadU16(page + 690), 0xF);
    EXPECT_EQ(ReadU32(page + 688 + 4), 3u);
    EXPECT_EQ(ReadU32(page + 780), 0x3AF640u);
    EXPECT_EQ(ReadU32(page + 784), page + 584);
    EXPECT_EQ(ReadBytes(page + 576, 8), c.stored) << "the working copy";
    EXPECT_EQ(ReadU32(page + 788), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 792)), c.output);
    EXPECT_EQ(PageLevels(page), c.levels);
    EXPECT_EQ(ReadU16(page + 776), 3072 + 320 * c.output);
    EXPECT_EQ(ReadU16(page + 778), 1552);
    EXPECT_EQ(effects_.OutputModes(), std::vector<std::uint32_t>{c.mode});
    EXPECT_EQ(GroupLevels(), Heard(c.levels));
    EXPECT_EQ(ReadU16(page + 16 + 16), 182);  // archive 182, one sub-file into +544
    EXPECT_EQ(ReadU16(page + 16 + 18), 1);
    EXPECT_EQ(ReadU32(page + 16 + 28), page + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 60);
    EXPECT_EQ(ReadU32(0x411840), page);
    EXPECT_EQ(ReadU32(page + 812), 0xA5A5A5A5u) << "nothing past the four levels";
  }
}

// Loading waits for the message file, then requests the run step; the page
// waits until the background has faded in past its constant, and becomes
// active with the first row's help text typing on.
TEST_F(SoundPage, LoadingAndWaitingLeadToTheActivePage) {
  const std::uint32_t page = Enter();
  WriteU16(page + 16, 1);
  WriteU32(page + 544, kMessages);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 61);
  EXPECT_EQ(GetMessageCount(), 60u);
  WriteF32(kBackground + 12, 0.9f);
  WriteU16(kBackground + 50, 0x3F);
  Unheard();
  Run(0x10, 0x08);
  EXPECT_EQ(ReadU32(page + 680), 0u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0) << "no band highlighted while waiting";
  EXPECT_EQ(ReadU16(page + 688), 1) << "no panel update while waiting";
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 658)), -1);
  WriteF32(kBackground + 12, 0.90000004f);
  Run();
  EXPECT_EQ(ReadU32(page + 680), 1u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0x30) << "active, the panel not ready";
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 658)), -1) << "the help text from the next frame on";
  Run();
  EXPECT_EQ(ReadU16(page + 658), 40u);
  EXPECT_EQ(ReadF32(page + 652), 3.5f) << "the counter restarted, then one step";
  EXPECT_EQ(Played(2) + Played(3) + Played(4), 0u);
}

// The help text follows the row (row 0's for a row past the table); a new
// text restarts the counter, the same one leaves it to the typewriter; in
// the leaving states only the typewriter runs.
TEST_F(SoundPage, TheHelpTextFollowsTheRow) {
  const struct {
    std::uint32_t state, row;
    std::int16_t shown, id;
    float counter;
  } cases[] = {
      {1, 0, -1, 40, 3.5f}, {1, 3, 40, 43, 3.5f}, {1, 4, 40, 44, 3.5f}, {1, 7, 43, 40, 3.5f},
      {1, 2, 42, 42, 1.5f}, {2, 3, 40, 40, 1.5f}, {4, 3, 40, 40, 1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " row " << c.row);
    const std::uint32_t page = Active(0, 1, {15, 15, 15, 15});
    WriteU32(page + 680, c.state);
    WriteU32(page + 788, c.row);
    SetMessageBoxText(page + 644, c.shown);
    WriteF32(page + 652, 1.0f);
    Logic(page, 0, 0);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(page + 658)), c.id);
    EXPECT_EQ(ReadF32(page + 652), c.counter);
  }
}

// Every input on the active page: what the rows hold after it, the band
// highlight mask, whether the working copy was applied (and so heard, with
// the cursor moved onto the current row's cell) and the sound played.
TEST_F(SoundPage, InputEditsTheRowsAndIsHeardAtOnce) {
  const struct {
    const char* name;
    std::uint32_t row;
    std::int32_t output;
    Levels levels;
    bool ready;
    std::uint32_t pressed, repeat;
    std::uint32_t row_after;
    std::int32_t output_after;
    Levels levels_after;
    std::uint16_t mask;
    bool applied;
    std::uint32_t sound;  // 0: none
  } cases[] = {
      {"right raises a level", 2, 1, {15, 7, 0, 12}, true, 0, 0x08, 2, 1, {15, 8, 0, 12}, 0x3F, true, 4},
      {"left lowers a level", 4, 1, {15, 7, 0, 12}, true, 0, 0x04, 4, 1, {15, 7, 0, 11}, 0x3F, true, 4},
      {"a row word past the rows is row 4", 7, 1, {15, 7, 0, 12}, true, 0, 0x04, 4, 1, {15, 7, 0, 11}, 0x3F, true, 4},
      {"right at 15 keeps it", 1, 1, {15, 7, 0, 12}, true, 0, 0x08, 1, 1, {15, 7, 0, 12}, 0x37, true, 4},
      {"left at 0 keeps it", 3, 0, {15, 7, 0, 12}, true, 0, 0x04, 3, 0, {15, 7, 0, 12}, 0x3B, true, 4},
      {"left from 1 to 0", 3, 1, {15, 7, 1, 12}, true, 0, 0x04, 3, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"right from 14 to 15", 1, 1, {14, 7, 1, 12}, true, 0, 0x08, 1, 1, {15, 7, 1, 12}, 0x3F, true, 4},
      {"left and right together", 2, 1, {15, 7, 0, 12}, true, 0, 0x0C, 2, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"a level past 15 comes down to 15", 2, 1, {15, 30, 0, 12}, true, 0, 0x08, 2, 1, {15, 15, 0, 12}, 0x37, true, 4},
      {"left on the output row: mono", 0, 1, {15, 7, 0, 12}, true, 0, 0x04, 0, 0, {15, 7, 0, 12}, 0x3F, true, 4},
      {"right on the output row: stereo", 0, 0, {15, 7, 0, 12}, true, 0, 0x08, 0, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"both on the output row toggle once", 0, 1, {15, 7, 0, 12}, true, 0, 0x0C, 0, 0, {15, 7, 0, 12}, 0x3F, true, 4},
      {"up on the first row: the last", 0, 1, {15, 7, 0, 12}, true, 0, 0x01, 4, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"down on the last row: the first", 4, 1, {15, 7, 0, 12}, true, 0, 0x02, 0, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"down", 1, 1, {15, 7, 0, 12}, true, 0, 0x02, 2, 1, {15, 7, 0, 12}, 0x37, true, 4},
      {"up and down together", 3, 1, {15, 7, 0, 12}, true, 0, 0x03, 3, 1, {15, 7, 0, 12}, 0x3B, true, 4},
      {"right, then down", 2, 1, {15, 7, 0, 12}, true, 0, 0x0A, 3, 1, {15, 8, 0, 12}, 0x3F, true, 4},
      {"up on the output row does not toggle", 0, 1, {15, 7, 0, 12}, true, 0, 0x01, 4, 1, {15, 7, 0, 12}, 0x3F, true, 4},
      {"default on a level row", 2, 1, {15, 7, 0, 12}, true, 0x4000, 0, 2, 1, {15, 15, 0, 12}, 0x37, true, 3},
      {"default on the output row", 0, 0, {15, 7, 0, 12}, true, 0x4000, 0, 0, 0, {15, 7, 0, 12}, 0x3F, false, 0},
      {"not ready: directions wait", 2, 1, {15, 7, 0, 12}, false, 0, 0x08, 2, 1, {15, 7, 0, 12}, 0x30, false, 0},
      {"not ready: default works", 4, 1, {15, 7, 0, 3}, false, 0x4000, 0x08, 4, 1, {15, 7, 0, 15}, 0x30, true, 3},
      {"nothing pressed", 2, 1, {15, 7, 0, 12}, true, 0, 0, 2, 1, {15, 7, 0, 12}, 0x3F, false, 0},
      {"the held-only bits", 2, 1, {15, 7, 0, 12}, true, 0x0F, 0xF0, 2, 1, {15, 7, 0, 12}, 0x3F, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Active(c.row, c.output, c.levels, c.ready);
    WriteF32(page + 768, 5.0f);
    Logic(page, c.pressed, c.repeat);
    EXPECT_EQ(ReadU32(page + 680), 1u);
    EXPECT_EQ(ReadU32(page + 788), c.row_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(page + 792)), c.output_after);
    EXPECT_EQ(PageLevels(page), c.levels_after);
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
    const bool toggled = c.output_after != c.output;
    EXPECT_EQ(ReadF32(page + 768), toggled ? 0.0f : 5.0f) << "the output text revealed again";
    EXPECT_EQ((ReadU16(page + 688) & 0x200) != 0, toggled);
    for (const std::uint32_t s : {2u, 3u, 4u}) EXPECT_EQ(Played(s), s == c.sound ? 1u : 0u) << "sound " << s;
    const std::vector<std::uint32_t> modes = effects_.OutputModes();
    if (!c.applied) {
      EXPECT_TRUE(modes.empty());
      EXPECT_EQ(GroupLevels(), (std::array<float, 4>{kUnheard, kUnheard, kUnheard, kUnheard}));
      EXPECT_EQ(ReadU16(page + 776), 0x1234);
      EXPECT_EQ(ReadU16(page + 778), 0x5678);
      continue;
    }
    EXPECT_EQ(modes, std::vector<std::uint32_t>{c.output_after == 0 ? 2u : 1u});
    EXPECT_EQ(GroupLevels(), Heard(c.levels_after));
    const std::uint32_t copy = ReadU32(page + 576);
    EXPECT_EQ(copy & 1u, c.output_after == 0 ? 1u : 0u);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ReadU8(page + 580 + k), c.levels_after[k] & 0xFF);
    const std::int32_t value = c.row_after == 0 ? c.output_after : c.levels_after[c.row_after - 1];
    EXPECT_EQ(ReadU16(page + 776), 3072 + 320 * value);
    EXPECT_EQ(ReadU16(page + 778), 1552 + 448 * c.row_after);
  }
}

// The output word's other bits stay as stored through the edits, and what
// is stored on confirm.
// The cursor goes to the panel's cursor position (+88, +90 of the panel at
// +688), through the trail whose address the panel holds at +96.
TEST_F(SoundPage, TheCursorIsSentToThePanelsCursorPosition) {
  constexpr std::uint32_t page = 0x1B00000;
  WriteU32(page + 688 + 96, page + 584);
  WriteU16(page + 688 + 88, 1000);
  WriteU16(page + 688 + 90, 2000);
  WriteU16(page + 688 - 88, 3000);  // what a read from the wrong side would take
  WriteU16(page + 688 - 90, 3100);
  RefreshSoundCursor(page);
  EXPECT_EQ(ReadU32(page + 584 + 16), (0x6C00u + 1000u) | (0x7200u + 2000u) << 16);
}

TEST_F(SoundPage, TheOutputWordKeepsItsOtherBits) {
  WriteBytes(kStored, {0xF0, 0x00, 0x00, 0x80, 15, 7, 0, 12});
  const std::uint32_t page = Active(0, 1, {15, 7, 0, 12});
  Logic(page, 0, 0x04);
  EXPECT_EQ(ReadU32(page + 576), 0x800000F1u);
  WriteU16(page + 688, 0x0804);
  Logic(page, 0, 0x08);
  EXPECT_EQ(ReadU32(page + 576), 0x800000F0u);
  Logic(page, 0x10, 0);
  EXPECT_EQ(ReadU32(kStored), 0x800000F0u);
  // Applying the rows writes the eight bytes of the copy and nothing after.
  WriteU32(page + 584, 0x5EED5EED);
  WriteU32(page + 812, 0x0BADF00D);
  ApplySoundPageValues(page);
  EXPECT_EQ(ReadU32(page + 584), 0x5EED5EEDu);
}

// Confirm stores the working copy, cancel leaves the stored options; both
// apply the stored options (after cancel the preview is undone at once),
// close the panel, fade the page out and wait; back wins over confirm.
TEST_F(SoundPage, ConfirmStoresTheCopyAndCancelGoesBackToTheStoredOptions) {
  const std::vector<std::uint8_t> stored = {0, 0, 0, 0, 15, 7, 0, 12};
  const std::vector<std::uint8_t> edited = {1, 0, 0, 0, 3, 4, 5, 6};
  const struct {
    std::uint32_t pressed, state, sound;
    bool stores;
  } cases[] = {
      {0x20, 4, 3, false}, {0x10, 2, 2, true}, {0x40, 2, 2, true}, {0x30, 4, 3, false}, {0x4020, 4, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    WriteBytes(kStored, stored);
    const std::uint32_t page = Active(2, 0, {3, 4, 5, 6});
    ApplySoundPageValues(page);
    ASSERT_EQ(ReadBytes(page + 576, 8), edited);
    Unheard();
    Logic(page, c.pressed, 0x08);
    EXPECT_EQ(ReadU32(page + 680), c.state);
    EXPECT_EQ(ReadBytes(kStored, 8), c.stores ? edited : stored);
    const Levels heard = c.stores ? Levels{3, 4, 5, 6} : Levels{15, 7, 0, 12};
    EXPECT_EQ(GroupLevels(), Heard(heard));
    EXPECT_EQ(effects_.OutputModes(), std::vector<std::uint32_t>{c.stores ? 2u : 1u});
    EXPECT_EQ(PageLevels(page), (Levels{3, 4, 5, 6})) << "no direction handled";
    for (const std::uint32_t s : {2u, 3u, 4u}) EXPECT_EQ(Played(s), s == c.sound ? 1u : 0u) << "sound " << s;
    EXPECT_EQ(ReadU16(page + 688), 2) << "the panel closing";
    EXPECT_EQ(ReadU16(page + 690), 1);
    EXPECT_EQ(ReadU32(page + 560), 2u) << "the page fading out";
    EXPECT_EQ(ReadF32(page + 568), 0.25f);
  }
}

// The panel animates (here its second timer runs on) in every state but the
// waiting one.
TEST_F(SoundPage, ThePanelRunsInEveryStateButWaiting) {
  WriteF32(0x410114, 0.25f);  // the second timer's step
  for (const std::uint32_t state : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(state);
    const std::uint32_t page = Active(0, 1, {15, 15, 15, 15}, false);
    WriteF32(kBackground + 12, 0.0f);
    WriteU32(page + 680, state);
    WriteU32(page + 560, 2);
    WriteF32(page + 568, 100.0f);
    WriteU16(page + 688, 0x0204);
    WriteF32(page + 768, 5.0f);
    Logic(page, 0, 0);
    EXPECT_EQ(ReadF32(page + 768), state == 0 ? 5.0f : 5.25f);
  }
}

// The leaving states jump with the exit kind and value once the page's fade
// is out or the panel closed; not before.
TEST_F(SoundPage, LeavingJumpsOnceTheFadeOrThePanelIsDone) {
  const struct {
    std::uint32_t state, fade, panel;
    bool jumps;
  } cases[] = {
      {2, 8, 2, true},          {4, 2, 8, true},  {4, 2, 2, false}, {2, 4, 0x0C04, false},
      {2, 4, 0x080C, true}, {1, 8, 8, false}, {0, 8, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " fade " << c.fade << " panel " << c.panel);
    const std::uint32_t page = Active(0, 1, {15, 15, 15, 15}, false);
    WriteF32(kBackground + 12, 0.0f);
    WriteU32(page + 680, c.state);
    WriteU32(page + 560, c.fade);
    WriteF32(page + 568, 100.0f);
    WriteU16(page + 688, static_cast<std::uint16_t>(c.panel));
    WriteU16(page + 686, 24);
    WriteU16(0x410E7E, 0xBEEF);
    WriteU16(kContext + 16, 0);
    Logic(page, 0, 0);
    EXPECT_EQ(ReadU16(0x410E7E), c.jumps ? 24 : 0xBEEF);
    EXPECT_EQ(ReadU16(kContext + 16), c.jumps ? 1 : 0);
  }
}

// The labels and cells: texts, places and how much of each shows by the
// panel's timers, the panel flags they set, and the pulsing box on each
// row's current cell once the panel is ready.
class SoundPageDrawing : public SoundPage {
 protected:
  void SetUp() override {
    SoundPage::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}});
    WriteString(0x411430, "TITLE");
    WriteString(0x411438, "C");
    WriteString(0x409900, "%d");
    for (std::uint32_t r = 0; r < 5; ++r) {
      WriteU32(0x3AF680 + 4 * r, 0x530000 + 16 * r);
      WriteString(0x530000 + 16 * r, "LABEL" + std::to_string(r) + "ABCD");
    }
    WriteU32(0x3AF694, 0x530100);
    WriteString(0x530100, "MONO");
    WriteU32(0x3AF698, 0x530110);
    WriteString(0x530110, "STEREO");
  }
  // The windows of one frame's labels and cells with the timers at these
  // values.
  static std::vector<test::TextWindow> Draw(std::uint32_t page, float a, float b, float c) {
    WriteF32(page + 688 + 76, a);
    WriteF32(page + 688 + 80, b);
    WriteF32(page + 688 + 84, c);
    WriteU16(page + 584, 1);  // the cursor moving
    SetPacketPointer(kPackets);
    OtCreate(page, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawSoundLabels(page);
    DrawSoundCells(page);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

TEST_F(SoundPageDrawing, TheLabelsShowByTheFirstTwoTimers) {
  const std::uint32_t page = Active(0, 1, {15, 7, 0, 12}, false);
  using W = test::TextWindow;
  const std::vector<W> labels = {{576, 1296, "TITLE"},      {768, 1296, "LABEL0ABCD"}, {768, 1744, "LABEL1ABCD"},
                                 {768, 2192, "LABEL2ABCD"}, {768, 2640, "LABEL3ABCD"}, {768, 3088, "LABEL4ABCD"},
                                 {768, 1936, "15"},         {768, 2384, "7"},          {768, 2832, "0"},
                                 {768, 3280, "12"}};
  std::vector<W> all = labels;
  all.push_back({768, 1488, "STEREO"});
  const struct {
    const char* name;
    float a, b;
    std::vector<W> windows;
    std::uint16_t flags_before, flags_after;
  } cases[] = {
      // s - 60 = 30 and s2 - 11 = 49: both timers' flags cleared.
      {"all shown", 1.0f, 1.0f, all, 0x0704, 0x0404},
      // s = 22.5: labels at 22.5, 14.5, 6.5; levels at 10.5, 2.5; s - 60
      // negative. s2 = 6: the output text at 2 letters, s2 - 11 negative.
      {"revealing",
       0.25f,
       0.1f,
       {{576, 1296, "TITLE"},
        {768, 1296, "LABEL0ABCD"},
        {768, 1744, "LABEL1ABCD"},
        {768, 2192, "LABEL2"},
        {768, 1936, "15"},
        {768, 2384, "7"},
        {768, 1488, "ST"}},
       0x0704,
       0x8704},
      // s = 64.8: s - 60 above 4; s2 = 15.6: s2 - 11 above 4.
      {"just done", 0.72f, 0.26f, all, 0x0304, 0x0004},
      // s = 63.9 and s2 = 15: neither above 4, neither negative.
      {"nearly done", 0.71f, 0.25f, all, 0x0304, 0x0304},
      // s = 13.5: the first level number at 1.5 shows one letter.
      {"the first level at one letter",
       0.15f,
       0.0f,
       {{576, 1296, "TITLE"}, {768, 1296, "LABEL0ABCD"}, {768, 1744, "LABEL"}, {768, 1936, "1"}},
       0x0704,
       0x8704},
      // s = 37.5: the last level number at 37.5 - 12 - 24 = 1.5.
      {"the last level at one letter",
       0.41666668f,
       0.0f,
       {{576, 1296, "TITLE"},
        {768, 1296, "LABEL0ABCD"},
        {768, 1744, "LABEL1ABCD"},
        {768, 2192, "LABEL2ABCD"},
        {768, 2640, "LABEL3ABCD"},
        {768, 3088, "LABEL"},
        {768, 1936, "15"},
        {768, 2384, "7"},
        {768, 2832, "0"},
        {768, 3280, "1"}},
       0x0704,
       0x8704},
      // s = 60 and s2 = 11 exactly: neither negative.
      {"exactly out", 0.666666687f, 0.183333337f, all, 0x0304, 0x0304},
      // s = 64 and s2 = 15 exactly: neither above 4.
      {"exactly 4 past", 0.711111128f, 0.25f, all, 0x0304, 0x0304},
      {"timers at 0", 0.0f, 0.0f, {}, 0x0304, 0x0304},
      {"timers below 0", -1.0f, -1.0f, {}, 0x0304, 0x0304},
      {"only the output", 0.0f, 1.0f, {{768, 1488, "STEREO"}}, 0x0200, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(page + 688, c.flags_before);
    EXPECT_EQ(Draw(page, c.a, c.b, 0.0f), c.windows);
    EXPECT_EQ(ReadU16(page + 688), c.flags_after);
  }
}

// Each text in its style: the title, row labels (4), level numbers and
// output text (3) and cells (8) move down by half their style's line height.
TEST_F(SoundPageDrawing, EachTextInItsStyle) {
  const std::uint32_t page = Active(0, 1, {15, 7, 0, 12}, false);
  const std::vector<test::TextWindow> flat = Draw(page, 1.0f, 1.0f, 1.0f);
  test::WriteCodeWidthFontStyles(0x740000, {{3, 32}, {4, 64}, {8, 128}});
  const std::vector<test::TextWindow> styled = Draw(page, 1.0f, 1.0f, 1.0f);
  std::vector<std::int32_t> drops = {32, 32, 32, 32, 32, 32, 16, 16, 16, 16, 16};
  drops.resize(11 + 2 + 4 * 16, 64);
  EXPECT_EQ(test::WindowDrops(flat, styled), drops);
}

// Mono shows the mono text.
TEST_F(SoundPageDrawing, MonoShowsItsText) {
  const std::uint32_t page = Active(0, 0, {15, 7, 0, 12}, false);
  EXPECT_EQ(Draw(page, 0.0f, 1.0f, 0.0f), (std::vector<test::TextWindow>{{768, 1488, "MONO"}}));
}

// The cells: 2 on the output row, 16 on each level row, each one unit
// later than the one before and each row 8 later; once s - 49 is above 4
// the panel turns ready.
TEST_F(SoundPageDrawing, TheCellsShowByTheThirdTimer) {
  const std::uint32_t page = Active(0, 1, {15, 7, 0, 12}, false);
  using W = test::TextWindow;
  std::vector<W> all;
  for (std::int32_t r = 0; r < 5; ++r) {
    for (std::int32_t j = 0; j < (r == 0 ? 2 : 16); ++j) all.push_back({2944 + 320 * j, 1440 + 448 * r, "C"});
  }
  const struct {
    const char* name;
    float c;
    std::vector<W> windows;
    std::uint16_t flags_before, flags_after;
  } cases[] = {
      {"all", 1.0f, all, 0x0404, 0x0804},
      // s = 10: row 0 at 10 and 9, row 1 from 2 down: 2 and 1 shown.
      {"revealing", 1.0f / 9.0f, {{2944, 1440, "C"}, {3264, 1440, "C"}, {2944, 1888, "C"}, {3264, 1888, "C"}},
       0x0404, 0x8404},
      {"just above", 0.6f, all, 0x0404, 0x0804},  // s - 49 = 5
      {"not above", 0.58f, all, 0x0404, 0x0404},  // s - 49 = 3.2
      {"exactly out", 0.544444442f, all, 0x0404, 0x0404},    // s - 49 = 0
      {"exactly 4 past", 0.588888884f, all, 0x0404, 0x0404},  // s - 49 = 4
      {"ready stays ready", 1.0f, all, 0x0804, 0x0804},
      {"timer at 0", 0.0f, {}, 0x0404, 0x0404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(page + 688, c.flags_before);
    EXPECT_EQ(Draw(page, 0.0f, 0.0f, c.c), c.windows);
    EXPECT_EQ(ReadU16(page + 688), c.flags_after);
  }
}

// The run step's frame, with the panel's drawing options as they come: the
// panel's decorations, the labels (option 4) and the cells (option 8) with
// the panel's typing flag cleared before them, the help box's text and
// typewriter line, the page's black fade and the menu background, all in
// the page's one-slot table: the same data as those draws made by hand.
TEST_F(SoundPageDrawing, TheFrameDrawsItsPartsInOrderIntoItsOneSlot) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  test::WritePanelPopRects(0x3AF640, 3);
  for (const std::uint16_t options : {0x3, 0x7, 0xB, 0xF}) {
    SCOPED_TRACE(testing::Message() << "options " << options);
    const std::uint32_t page = Active(2, 1, {15, 7, 0, 12}, true);
    WriteU32(page + 680, 0);  // waiting: the logic leaves the panel as it is
    WriteF32(kBackground + 12, 0.0f);
    const std::uint32_t panel = page + 688;
    WriteU16(panel + 2, options);
    WriteU16(panel, 0x8804);  // ready, still flagged typing from the frame before
    for (std::uint32_t i = 0; i < 3; ++i) WriteF32(panel + 12 + 4 * i, 1.0f);
    for (const std::uint32_t timer : {76u, 80u, 84u}) WriteF32(panel + timer, 1.0f);
    WriteU16(page + 584, 0);  // the cursor resting: the current row pulses
    WriteF32(page + 572, 0.5f);
    SetMessageBoxText(page + 644, 40);
    WriteF32(page + 652, 2.0f);
    WriteU32(kContext + 40, 3);
    Run();
    const std::vector<std::uint8_t> drawn = test::WalkOrderingTable(page).gif;
    EXPECT_EQ(ReadU32(page + 8), 1u) << "a one-slot table";

    WriteU32(kContext + 40, 3);
    WriteU16(panel, 0x8804);
    SetPacketPointer(kPackets);
    OtCreate(page, 1);
    DrawPanelDecorations(page, 0, panel);
    WriteU16(panel, 0x0804);
    if (options & 4) DrawSoundLabels(page);
    if (options & 8) DrawSoundCells(page);
    DrawMessageBoxText(page, 0, page + 644);
    DrawTypewriterText(page, 0, page + 644);
    DrawBlackFade(0.5f, page, 0);
    DrawPageBackground(page, 0, kBackground);
    const test::DmaWalk expected = test::WalkOrderingTable(page);
    ASSERT_TRUE(expected.clean) << expected.problem;
    EXPECT_EQ(drawn, expected.gif);
  }
}

// Once the panel is ready every row's current cell gets a pulsing box: the
// current row's pulses with the frame counter and only while the cursor
// rests; the other rows' stand still (time 0, the full colour).
TEST_F(SoundPageDrawing, EachRowsCurrentCellPulses) {
  WriteF32(0x410100, 0.25f);        // the pulse speed: frame 2 is half a period
  WriteF32(0x410104, 6.28318548f);  // one period
  const Levels levels = {15, 7, 0, 12};
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving" : "resting");
    const std::uint32_t page = Active(2, 0, levels, true);
    WriteU32(kContext + 40, 2);
    WriteU16(page + 584, moving ? 1 : 0);
    WriteF32(page + 688 + 84, 0.0f);
    SetPacketPointer(kPackets);
    OtCreate(page, 1);
    DrawSoundCells(page);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(page).GifRecords());
    struct Box {
      std::uint64_t colour, x, y, far_x, far_y;
      bool operator==(const Box&) const = default;
    };
    std::vector<Box> boxes;
    for (std::size_t i = 0; i + 3 < writes.size(); ++i) {
      if (writes[i] == std::pair<std::uint32_t, std::uint64_t>{0x00, 0x246}) {
        boxes.push_back({writes[i + 1].second, writes[i + 2].second & 0xFFFF, (writes[i + 2].second >> 16) & 0xFFFF,
                         writes[i + 3].second & 0xFFFF, (writes[i + 3].second >> 16) & 0xFFFF});
      }
    }
    std::vector<Box> expected;
    const std::int32_t values[] = {0, 15, 7, 0, 12};
    for (std::int32_t r = 0; r < 5; ++r) {
      if (r == 2 && moving) continue;
      const std::uint64_t colour = r == 2 ? 0 : 4199;
      // A box of 256 across and 256 x 448 / 480 = 238 down.
      expected.push_back({colour, static_cast<std::uint64_t>(2944 + 320 * values[r] + 0x6C10),
                          static_cast<std::uint64_t>(1440 + 448 * r + 0x7210),
                          static_cast<std::uint64_t>(2944 + 320 * values[r] + 256 + 0x6BF0),
                          static_cast<std::uint64_t>(1440 + 448 * r + 238 + 0x71F0)});
    }
    EXPECT_EQ(boxes, expected);
  }
}

}  // namespace
}  // namespace sound_page_test
}  // namespace tavo::game
