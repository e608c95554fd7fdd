// The interlude page: entering on the remembered entry, loading, the opening
// state, moving, confirming and cancelling under scripted pads, the exits
// waiting for their fades, the help text, the picture's cross-fade, its
// decoded sprite, the three rows of windows with their panel flags and the
// box on the selected entry.
#include "frontend/interlude_page.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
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

namespace tavo::game {
namespace interlude_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kPictureChain = 0x522000;  // sub-file 1: a bare return

constexpr std::uint32_t kHeld0 = kContext + 688, kPressed0 = kContext + 692, kRepeat0 = kContext + 696;
constexpr std::uint32_t kHeld1 = kContext + 704, kPressed1 = kContext + 708, kRepeat1 = kContext + 712;

std::uint32_t BitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

class InterludePage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest(
        {.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 0.25f);
    WriteU64(0x384890, 0x60000000);  // the background's and the 2D passes' set-up chains: bare returns
    WriteU64(0x385C90, 0x60000000);
    WriteU64(kPictureChain, 0x60000000);
    WriteF32(0x4103D0, 3.0f);    // help counter start
    WriteF32(0x4103D4, 0.5f);    // typewriter step
    WriteF32(0x4103D8, 0.25f);   // picture rise
    WriteF32(0x4103DC, 0.125f);  // picture fall
    WriteF32(0x4103E0, 0.9f);    // opening level
    WriteF32(0x4103E4, 1.57079637f);  // a quarter turn at level 1
    WriteF32(kBackground + 12, 1.0f);
    std::vector<std::vector<std::uint16_t>> messages(3, std::vector<std::uint16_t>{0x21, 0x22, 0xFFFE});
    test::WriteMessageFile(kMessages, "msg1", messages);
  }

  static std::uint32_t Enter(std::uint32_t remembered = 0) {
    WriteU32(0x411498, remembered);
    test::CallPageStep(EnterInterludePage);
    return ReadU32(0x411848);
  }
  static void Load() {
    test::CallPageStep(LoadInterludePage);
  }
  static void Buttons(std::uint32_t held, std::uint32_t pressed, std::uint32_t repeat, std::uint32_t port = 0) {
    for (const std::uint32_t a : {kHeld0, kPressed0, kRepeat0, kHeld1, kPressed1, kRepeat1}) WriteU32(a, 0);
    WriteU32(port ? kHeld1 : kHeld0, held);
    WriteU32(port ? kPressed1 : kPressed0, pressed);
    WriteU32(port ? kRepeat1 : kRepeat0, repeat);
  }
  static void Run(std::uint32_t held = 0, std::uint32_t pressed = 0, std::uint32_t repeat = 0) {
    Buttons(held, pressed, repeat);
    SetPacketPointer(kPackets);
    test::CallPageStep(RunInterludePage);
    WriteU32(kContext + 40, ReadU32(kContext + 40) + 1);
  }
  // Entered on `entry`, loaded, opened and selecting: the panel's selection
  // active and its cursor resting.
  static std::uint32_t Selecting(std::uint32_t entry) {
    const std::uint32_t work = Enter(entry);
    WriteU16(work + 16, 1);
    WriteU32(work + 544, kMessages);
    WriteU32(work + 548, kPictureChain);
    Load();
    Run();
    EXPECT_EQ(ReadU32(work + 788), 1u);
    WriteU16(work + 652, 0x800);
    WriteU16(work + 592, 0);
    return work;
  }
  static bool FadingOut(std::uint32_t fade, float seconds) {
    return ReadU32(fade) == 2 && ReadF32(fade + 8) == seconds;
  }

  test::PlayedEffects effects_;
};

// Entering: the page on the background, shown, opening, leaving by (1, 4);
// its panel of three rectangles with the picture option; the remembered
// entry selected (anything from 12 up is entry 0) with the cursor under it;
// no picture yet; archive 185 with two files; the music; the Load step.
TEST_F(InterludePage, EnteringSelectsTheRememberedEntry) {
  const struct {
    std::uint32_t remembered, entry;
  } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, 0}, {0xFFFFFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remembered);
    Memory().Fill(kArena, 0xA5, 816);
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    WriteU32(0x42D1D8, 0);
    const std::uint32_t work = Enter(c.remembered);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU32(work + 788), 0u);
    EXPECT_EQ(ReadU32(work + 576), 0u);
    EXPECT_EQ(ReadF32(work + 588), 1.0f);
    EXPECT_EQ(ReadU16(work + 792), 1);
    EXPECT_EQ(ReadU16(work + 794), 4);
    EXPECT_EQ(ReadU32(work + 652 + 4), 3u);
    EXPECT_EQ(ReadU32(work + 652 + 92), 0x3AF990u);
    EXPECT_EQ(ReadU32(work + 748), work + 592);
    EXPECT_EQ(ReadU16(work + 654), 0xF);
    EXPECT_EQ(ReadU32(work + 796), c.entry);
    const std::uint32_t x = 3360 + 320 * c.entry;
    EXPECT_EQ(ReadU16(work + 740), x);
    EXPECT_EQ(ReadU16(work + 742), 3152);
    EXPECT_EQ(ReadU32(work + 592 + 16), (x + 0x6C00) | (3152u + 0x7200) << 16);  // the cursor's target
    EXPECT_EQ(ReadU32(work + 800), 0xFFFFFFFFu);
    EXPECT_EQ(ReadF32(work + 804), 0.0f);
    EXPECT_EQ(ReadU16(work + 16 + 16), 185);
    EXPECT_EQ(ReadU16(work + 16 + 18), 2);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_EQ(ReadU32(work + 8), 1u);  // the background drawn into the page's table
    EXPECT_TRUE(ReadU16(0x42D1D8) == 4 || ReadU16(0x42D1DA) == 4);
    EXPECT_EQ(ReadU16(kContext + 16), 53);
  }
}

// Loading waits for the archive, then loads the messages, resets the help
// box and runs the page.
TEST_F(InterludePage, LoadingWaitsForTheArchiveThenRunsThePage) {
  const std::uint32_t work = Enter();
  WriteU16(work + 16 + 6, 2);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the read not done
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 53);
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  WriteU16(work + 752 + 14, 5);
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 54);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 752 + 14)), -1);
  EXPECT_EQ(GetMessageCount(), 3u);
}

// The opening state waits until the menu background has faded in past its
// constant; the panel stands still and pads do nothing meanwhile.
TEST_F(InterludePage, ThePageOpensOnceTheBackgroundIsShown) {
  WriteF32(0x410108, 0.5f);  // the panel's time step
  const std::uint32_t work = Enter(3);
  WriteU16(work + 16, 1);
  WriteU32(work + 544, kMessages);
  Load();
  WriteF32(kBackground + 12, 0.9f);
  Run(0, 0x30, 0x8);
  EXPECT_EQ(ReadU32(work + 788), 0u);
  EXPECT_EQ(ReadF32(work + 652 + 8), 0.0f);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(ReadU32(work + 796), 3u);
  EXPECT_EQ(effects_.Count(3), 0u);
  WriteF32(kBackground + 12, 0.90000004f);
  Run(0, 0x20);
  EXPECT_EQ(ReadU32(work + 788), 1u);
  EXPECT_EQ(effects_.Count(3), 0u);
  Run();
  EXPECT_EQ(ReadF32(work + 652 + 8), 0.5f);
  EXPECT_EQ(ReadU16(kBackground + 50), 0x20);
}

// Moving: the repeat word's previous bit steps back, its next bit forward,
// both leave the entry where it is; every move wraps around the twelve,
// restarts the second row and plays sound 4. Held or port-1 bits, or a
// panel whose selection is not active yet, move nothing.
TEST_F(InterludePage, TheSelectionMovesAndWraps) {
  const struct {
    const char* name;
    std::uint32_t from, held, repeat, port;
    std::uint16_t flags;
    std::uint32_t to;
    bool moved;
  } cases[] = {
      {"forward", 5, 0, 0x8, 0, 0x800, 6, true},
      {"back", 5, 0, 0x4, 0, 0x800, 4, true},
      {"back from 0", 0, 0, 0x4, 0, 0x800, 11, true},
      {"forward from 11", 11, 0, 0x8, 0, 0x800, 0, true},
      {"both", 7, 0, 0xC, 0, 0x800, 7, true},
      {"both from 11", 11, 0, 0xC, 0, 0x800, 11, true},
      {"up and down", 5, 0, 0x3, 0, 0x800, 5, false},
      {"held only", 5, 0x8, 0, 0, 0x800, 5, false},
      {"port 1", 5, 0, 0x8, 1, 0x800, 5, false},
      {"selection not active", 5, 0, 0x8, 0, 0x400, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Selecting(c.from);
    WriteU16(work + 652, c.flags);
    WriteF32(work + 652 + 80, 0.5f);
    const std::uint32_t sounds = effects_.Count(4);
    Buttons(c.held, 0, c.repeat, c.port);
    InterludeInput(work);
    EXPECT_EQ(ReadU32(work + 796), c.to);
    EXPECT_EQ(ReadU32(work + 788), 1u);
    EXPECT_EQ(effects_.Count(4) - sounds, c.moved ? 1u : 0u);
    EXPECT_EQ(ReadF32(work + 652 + 80), c.moved ? 0.0f : 0.5f);
    EXPECT_EQ(ReadU16(work + 652) & 0x200, c.moved ? 0x200 : 0);
    if (c.moved) {
      EXPECT_EQ(ReadU16(work + 740), 3360 + 320 * c.to);
      EXPECT_EQ(ReadU32(work + 592 + 16), (3360 + 320 * c.to + 0x6C00) | (3152u + 0x7200) << 16);
    }
    EXPECT_EQ(ReadU16(kBackground + 50), (c.flags & 0x800) ? 0x3C : 0x20);
  }
}

// Confirm (either bit) and back in the selecting state: confirm stops the
// music, fades the whole menu, closes the panel and plays sound 2; back
// fades the page alone over a quarter second, closes the panel and plays
// sound 3, also before the selection is active, and wins over confirm.
TEST_F(InterludePage, ConfirmAndBackStartTheirExits) {
  const struct {
    const char* name;
    std::uint16_t flags;
    std::uint32_t pressed, repeat;
    std::uint32_t state;
    std::int32_t sound;
  } cases[] = {
      {"confirm 0x10", 0x800, 0x10, 0x8, 5, 2}, {"confirm 0x40", 0x800, 0x40, 0, 5, 2},
      {"back", 0x800, 0x20, 0, 4, 3},           {"back and confirm", 0x800, 0x30, 0, 4, 3},
      {"back before active", 0x400, 0x20, 0, 4, 3}, {"confirm before active", 0x400, 0x10, 0, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kBackground, 4);  // faded in
    WriteF32(kBackground + 8, 0.0f);
    const std::uint32_t work = Selecting(6);
    WriteU16(work + 652, c.flags);
    WriteU16(0x42D1DC, 2);  // the music playing
    const std::uint32_t confirms = effects_.Count(2), backs = effects_.Count(3);
    Buttons(0, c.pressed, c.repeat);
    InterludeInput(work);
    EXPECT_EQ(ReadU32(work + 788), c.state);
    EXPECT_EQ(ReadU32(work + 796), 6u);  // a move with the confirm is not taken
    EXPECT_EQ(effects_.Count(2) - confirms, c.sound == 2 ? 1u : 0u);
    EXPECT_EQ(effects_.Count(3) - backs, c.sound == 3 ? 1u : 0u);
    EXPECT_EQ(FadingOut(kBackground, 0.5f), c.state == 5);
    EXPECT_EQ(FadingOut(work + 576, 0.25f), c.state == 4);
    EXPECT_EQ(ReadU16(0x42D1DC), c.state == 5 ? 0 : 2);
    if (c.state != 1) {
      EXPECT_EQ(ReadU16(work + 652), 2);  // closing
      EXPECT_EQ(ReadU16(work + 654), 1);  // the picture's option gone
    }
  }
}

// The exits wait for their fades. Back (state 4, and 2 alike) jumps by the
// page's own kind and value once its fade is out or its panel closed;
// confirm (5) waits for the menu background and goes to destination 33 with
// the entry in the main context. Both remember the entry.
TEST_F(InterludePage, TheExitsLeaveWhenTheirFadesAreDone) {
  const struct {
    const char* name;
    std::uint32_t state, page_fade, background_fade;
    std::uint8_t panel;
    bool leaves;
  } cases[] = {
      {"back, fading", 4, 2, 0, 2, false},
      {"back, page faded out", 4, 8, 0, 2, true},
      {"back, panel closed", 4, 2, 0, 8, true},
      {"back, only the menu faded", 4, 2, 8, 2, false},
      {"state 2, page faded out", 2, 8, 0, 2, true},
      {"state 2, panel closed", 2, 0, 0, 8, true},
      {"confirmed, fading", 5, 8, 2, 8, false},
      {"confirmed, menu faded out", 5, 0, 8, 2, true},
      {"state 3 does nothing", 3, 8, 8, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Selecting(9);
    WriteU32(work + 788, c.state);
    WriteU16(work + 792, 1);
    WriteU16(work + 794, 77);
    WriteU32(work + 576, c.page_fade);
    WriteU32(kBackground, c.background_fade);
    WriteU16(work + 652, c.panel);
    WriteU32(0x411498, 0xEE);
    WriteU16(0x410E7C, 0xEEEE);
    WriteU16(0x410E7E, 0xEEEE);
    WriteU16(kContext + 12, 0);
    WriteU16(kContext + 16, 0);
    WriteU16(kContext + 20, 0xEEEE);
    WriteU16(kBackground + 50, 0x3F);
    Buttons(0, 0, 0);
    InterludeInput(work);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);  // no band lit while leaving
    const bool back = c.state != 5;
    EXPECT_EQ(ReadU32(0x411498), c.leaves ? 9u : 0xEEu);
    EXPECT_EQ(ReadU16(0x410E7E), c.leaves && back ? 77 : 0xEEEE);
    EXPECT_EQ(ReadU16(kContext + 16), c.leaves && back ? 1 : 0);
    EXPECT_EQ(ReadU16(0x410E7C), c.leaves && !back ? 33 : 0xEEEE);
    EXPECT_EQ(ReadU16(kContext + 12), c.leaves && !back ? 4 : 0);
    EXPECT_EQ(ReadU16(kContext + 20), c.leaves && !back ? 9 : 0xEEEE);
  }
}

// The help text: in the selecting state message 0 is put in the box (its
// counter to the constant) whenever the box shows another; it types on in
// every state but the opening one.
TEST_F(InterludePage, TheHelpTextShowsMessageZero) {
  const std::uint32_t work = Selecting(0);
  const std::uint32_t box = work + 752;
  const struct {
    const char* name;
    std::uint32_t state;
    std::uint16_t id;
    float counter_after;
    std::uint16_t id_after;
  } cases[] = {
      {"selecting, another message", 1, 2, 3.5f, 0},
      {"selecting, message 0", 1, 0, 1.5f, 0},
      {"opening", 0, 2, 1.0f, 2},
      {"leaving", 4, 2, 1.5f, 2},
      {"confirmed", 5, 2, 1.5f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(work + 788, c.state);
    WriteU16(box + 14, c.id);
    WriteU32(box, 1);
    WriteF32(box + 8, 1.0f);
    WriteU32(kBackground, 0);
    WriteF32(kBackground + 12, 0.5f);  // the opening state stays
    Buttons(0, 0, 0);
    InterludeInput(work);
    EXPECT_EQ(ReadF32(box + 8), c.counter_after);
    EXPECT_EQ(ReadU16(box + 14), c.id_after);
  }
}

// The picture's cross-fade. Resting on the shown entry (cursor still, no
// left or right held) the level rises by its step to at most 1, with sound 5
// when it starts from 0 or below; otherwise it falls by its step to no less
// than 0, and once it is 0 with the cursor still and no button held at all
// the selected entry's picture is the shown one. The adds and subtracts drop the smaller operand's low
// bits as the console's FPU does, and a difference too small for a float is
// 0. Nothing happens without the panel's picture option.
TEST_F(InterludePage, ThePictureCrossFades) {
  const struct {
    const char* name;
    std::uint16_t options, moving;
    std::uint32_t held;
    std::int32_t shown, selection;
    std::uint32_t level, rise, fall;
    std::uint32_t level_after;
    std::int32_t shown_after;
    std::uint32_t sounds;
  } cases[] = {
      // 0.5 + (0.0625 + 7 ulp): the add keeps 4 of the 7 and ties to even.
      {"rises", 0xF, 0, 0, 3, 3, 0x3F000000, 0x3D800007, 0x3E000000, 0x3F100000, 3, 0},
      {"rises from 0 with its sound", 0xF, 0, 0, 3, 3, 0, 0x3E800000, 0x3E000000, 0x3E800000, 3, 1},
      {"rises from below 0 with its sound", 0xF, 0, 0, 3, 3, 0xBF000000, 0x3E800000, 0x3E000000, 0xBE800000, 3, 1},
      {"stops at 1", 0xF, 0, 0, 3, 3, 0x3F666666, 0x3E800000, 0x3E000000, 0x3F800000, 3, 0},
      {"left held: rises not", 0xF, 0, 0x4, 3, 3, 0x3F000000, 0x3E800000, 0x3E000000, 0x3EC00000, 3, 0},
      {"other buttons held: rises", 0xF, 0, 0x33, 3, 3, 0x3F000000, 0x3E800000, 0x3E000000, 0x3F400000, 3, 0},
      {"cursor moving: falls", 0xF, 1, 0, 3, 3, 0x3F000000, 0x3E800000, 0x3E000000, 0x3EC00000, 3, 0},
      // 0.5 - (0.0625 + 7 ulp): the subtract keeps 4 of the 7.
      {"moved away: falls", 0xF, 0, 0, 2, 3, 0x3F000000, 0x3E800000, 0x3D800007, 0x3EDFFFFF, 2, 0},
      {"falls to 0 and swaps", 0xF, 0, 0, 2, 3, 0x3DCCCCCD, 0x3E800000, 0x3E000000, 0, 3, 0},
      {"a difference below the floats is 0", 0xF, 0, 0, 2, 3, 0x00900000, 0x3E800000, 0x00800000, 0, 3, 0},
      {"right held: no swap at 0", 0xF, 0, 0x8, 2, 3, 0x3DCCCCCD, 0x3E800000, 0x3E000000, 0, 2, 0},
      {"up held: no swap at 0", 0xF, 0, 0x1, 2, 3, 0x3DCCCCCD, 0x3E800000, 0x3E000000, 0, 2, 0},
      {"a high button held: no swap at 0", 0xF, 0, 0x8000, 2, 3, 0, 0x3E800000, 0x3E000000, 0, 2, 0},
      {"cursor moving: no swap at 0", 0xF, 1, 0, 2, 3, 0x3DCCCCCD, 0x3E800000, 0x3E000000, 0, 2, 0},
      {"no picture yet: takes the selection", 0xF, 0, 0, -1, 0, 0, 0x3E800000, 0x3E000000, 0, 0, 0},
      {"no picture option", 0x7, 0, 0, 2, 3, 0x3F000000, 0x3E800000, 0x3E000000, 0x3F000000, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Selecting(static_cast<std::uint32_t>(c.selection));
    WriteU16(work + 654, c.options);
    WriteU16(work + 592, c.moving);
    WriteU32(work + 800, static_cast<std::uint32_t>(c.shown));
    WriteU32(work + 804, c.level);
    WriteU32(0x4103D8, c.rise);
    WriteU32(0x4103DC, c.fall);
    Buttons(c.held, 0, 0);
    const std::uint32_t sounds = effects_.Count(5);
    InterludePictureFade(work);
    EXPECT_EQ(ReadU32(work + 804), c.level_after);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 800)), c.shown_after);
    EXPECT_EQ(effects_.Count(5) - sounds, c.sounds);
  }
}

// A change of selection over frames of the running page: the old picture
// fades out, the new one takes its place and fades in with one sound.
TEST_F(InterludePage, AMoveFadesThePictureOutAndTheNewOneIn) {
  const std::uint32_t work = Selecting(4);
  WriteU32(work + 800, 4);
  WriteF32(work + 804, 0.25f);
  Run(0, 0, 0x8);
  EXPECT_EQ(ReadU32(work + 796), 5u);
  WriteU16(work + 592, 0);  // the cursor arrived at once
  std::vector<std::pair<float, std::uint32_t>> seen;
  for (int frame = 0; frame < 7; ++frame) {
    Run();
    seen.emplace_back(ReadF32(work + 804), ReadU32(work + 800));
    WriteU16(work + 592, 0);
  }
  // The frame of the move still rose to 0.5.
  const std::vector<std::pair<float, std::uint32_t>> expected = {
      {0.375f, 4}, {0.25f, 4}, {0.125f, 4}, {0.0f, 5}, {0.25f, 5}, {0.5f, 5}, {0.75f, 5}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(effects_.Count(5), 1u);
}

// The picture's sprite: the pictures' chain called, then the entry's
// texture and CLUT (entry 0 for anything from 12 up) blended with FIX 0x60,
// growing from the cursor's point by the sine of the level (level 1 at most)
// times 2048 x 1472, 1536 wide in 16:9. Nothing without the picture option,
// at a level of 0 or below, or when the archive held no pictures.
TEST_F(InterludePage, ThePictureGrowsFromTheCursorsPoint) {
  const struct {
    const char* name;
    float level;
    std::uint32_t entry;
    bool wide;
    std::uint16_t options;
    std::uint32_t chain;
    std::uint32_t tbp, cbp, w, h;  // tbp 0: nothing drawn
  } cases[] = {
      {"entry 0 at level 1", 1.0f, 0, false, 0xF, kPictureChain, 9472, 10240, 2048, 1472},
      {"entry 11 above level 1", 3.0f, 11, false, 0xF, kPictureChain, 9472 + 704, 10240 + 44, 2048, 1472},
      // sin(pi/4) = 0.7071: 1448.2, 1040.9, 1086.1.
      {"entry 5 at level 0.5", 0.5f, 5, false, 0xF, kPictureChain, 9472 + 320, 10240 + 20, 1448, 1040},
      {"16:9", 0.5f, 5, true, 0xF, kPictureChain, 9472 + 320, 10240 + 20, 1086, 1040},
      {"entry 12", 1.0f, 12, false, 0xF, kPictureChain, 9472, 10240, 2048, 1472},
      {"no entry", 1.0f, 0xFFFFFFFF, false, 0xF, kPictureChain, 9472, 10240, 2048, 1472},
      {"level 0", 0.0f, 5, false, 0xF, kPictureChain, 0, 0, 0, 0},
      {"level below 0", -0.5f, 5, false, 0xF, kPictureChain, 0, 0, 0, 0},
      {"no picture option", 1.0f, 5, false, 0x7, kPictureChain, 0, 0, 0, 0},
      {"no pictures loaded", 1.0f, 5, false, 0xF, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Selecting(0);
    WriteU32(work + 548, c.chain);
    WriteU16(work + 654, c.options);
    WriteU32(work + 592 + 20, 0x7400'7000);  // the cursor's point
    WriteU32(kContext, c.wide ? 0x10000 : 0);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    DrawInterludePicture(c.level, work, 0, work, c.entry);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    const auto writes = test::GifRegisterWrites(walk.GifRecords());
    if (c.tbp == 0) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_GE(writes.size(), 7u);
    const std::size_t m = writes.size() - 6;
    const std::uint64_t tex0 = 0x20000002A9308000ull | c.tbp | std::uint64_t{c.cbp} << 37;
    using W = std::pair<std::uint32_t, std::uint64_t>;
    EXPECT_EQ(writes[m - 1], (W{0x43, 0x6000000064ull}));
    EXPECT_EQ(writes[m], (W{0x07, tex0}));
    EXPECT_EQ(writes[m + 1], (W{0x01, 0x80808080u}));
    EXPECT_EQ(writes[m + 2], (W{0x03, 8 | 8u << 16}));
    EXPECT_EQ(writes[m + 3], (W{0x0D, 0x7400'7000u}));
    EXPECT_EQ(writes[m + 4], (W{0x03, 2056 | 1496u << 16}));
    EXPECT_EQ(writes[m + 5], (W{0x05, (0x7000u + c.w) | (0x7400u + c.h) << 16}));
    const auto records = walk.GifRecords();
    bool sprite = false;
    for (const auto& r : records) sprite = sprite || (r.kind == test::GifRecord::kTag && r.pre && r.prim == 0x356);
    EXPECT_TRUE(sprite);
    bool called = false;
    for (const auto& tag : walk.tags) called = called || (tag.id == 5 && tag.addr == kPictureChain);
    EXPECT_TRUE(called);
  }
}

// The rows of windows and what they do to the panel flags.
class InterludeTexts : public InterludePage {
 protected:
  void SetUp() override {
    InterludePage::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}});
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x4114A0, "AB"},   {0x409B48, "NO."},    {0x4114A8, "%02d"},
        {0x4114B0, "TIME"}, {0x4114B8, "ABCDEFGH"}, {0x409B60, "%d:%02d"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    for (std::uint32_t k = 0; k < 12; ++k) WriteU32(0x3AF880 + 4 * k, 60 * k);
    WriteU32(0x3AF880 + 16, 3600 * 2 + 60 * 5 + 59);
  }
  // The windows drawn with the panel's three timers at these bit patterns.
  static std::vector<test::TextWindow> Draw(std::uint32_t work, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    WriteU32(work + 652 + 76, a);
    WriteU32(work + 652 + 80, b);
    WriteU32(work + 652 + 84, c);
    WriteU16(work + 592, 1);  // the cursor moving: no box
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawInterludeTexts(work);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
  // A timer that the page's product with 90 turns into `level` exactly (for
  // the levels the tests use).
  static std::uint32_t Level(float level) { return BitsOf(level / 90.0f); }
};

// The first row: the title, the number label, the entry's number (the
// selection + 1 through its format) and the time label, each behind the one
// before; the second row the entry's time as hours and minutes; the third
// row twelve boxes, each half a character behind the one before.
TEST_F(InterludeTexts, TheRowsShowTheirTextsByTheirTimers) {
  const std::uint32_t work = Selecting(4);
  WriteU16(work + 652, 0x0701);
  const std::vector<test::TextWindow> first = {
      {576, 1312, "AB"}, {768, 1312, "NO."}, {768, 1488, "05"}, {768, 1696, "TIME"}};
  EXPECT_EQ(Draw(work, Level(40.5f), 0, 0), first);
  const std::vector<test::TextWindow> first_early = {{576, 1312, "AB"}, {768, 1312, "NO."}, {768, 1488, "0"}};
  EXPECT_EQ(Draw(work, Level(9.5f), 0, 0), first_early);
  // Each label of the first row one, eight and sixteen behind the title.
  EXPECT_EQ(Draw(work, Level(2.5f), 0, 0), (std::vector<test::TextWindow>{{576, 1312, "AB"}, {768, 1312, "N"}}));
  const std::vector<test::TextWindow> first_late = {
      {576, 1312, "AB"}, {768, 1312, "NO."}, {768, 1488, "05"}, {768, 1696, "TIM"}};
  EXPECT_EQ(Draw(work, Level(19.5f), 0, 0), first_late);
  // 7559 s: 2 hours and 5 minutes.
  EXPECT_EQ(Draw(work, 0, Level(40.5f), 0), (std::vector<test::TextWindow>{{768, 1872, "2:05"}}));
  EXPECT_EQ(Draw(work, 0, Level(26.5f), 0), (std::vector<test::TextWindow>{{768, 1872, "2:"}}));
  EXPECT_TRUE(Draw(work, 0, Level(24.5f), 0).empty());
  std::vector<test::TextWindow> boxes;
  // 5.5, 5, 4.5, ... 1: the last two windows show nothing yet.
  const std::size_t shown[] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 1};
  for (std::int32_t k = 0; k < 10; ++k) {
    boxes.push_back({3232 + 320 * k, 3040, std::string("ABCDEFGH").substr(0, shown[k])});
  }
  EXPECT_EQ(Draw(work, 0, 0, Level(5.5f)), boxes);
  // Another entry's number and time.
  WriteU32(work + 796, 11);
  const auto all = Draw(work, Level(40.5f), Level(40.5f), 0);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[2], (test::TextWindow{768, 1488, "12"}));
  EXPECT_EQ(all[4], (test::TextWindow{768, 1872, "0:11"}));
  // A selection word past the twelve reads entry 0's time, not the word
  // after the table.
  WriteU32(0x3AF880 + 48, 3600 * 7);
  WriteU32(0x3AF880, 3600);
  WriteU32(work + 796, 12);
  const auto stray = Draw(work, 0, Level(40.5f), 0);
  EXPECT_EQ(stray, (std::vector<test::TextWindow>{{768, 1872, "1:00"}}));
  // One second short of an hour: no whole hour.
  WriteU32(0x3AF880 + 20, 3599);
  WriteU32(work + 796, 5);
  EXPECT_EQ(Draw(work, 0, Level(40.5f), 0), (std::vector<test::TextWindow>{{768, 1872, "0:59"}}));
}

// Each window in its own font style: with line heights 48, 64 and 128 for
// styles 3, 4 and 8 a text sits half its style's height lower (8 x its
// style) than where it stands with flat styles.
TEST_F(InterludeTexts, EachWindowIsDrawnInItsStyle) {
  const std::uint32_t work = Selecting(4);
  WriteU16(work + 652, 0x0701);
  const std::uint32_t t = Level(40.5f);
  const auto flat = Draw(work, t, t, t);
  test::WriteCodeWidthFontStyles(0x740000, {{3, 48}, {4, 64}, {8, 128}});
  const auto tall = Draw(work, t, t, t);
  // The title, the number label, the number, the time label, the time and
  // the twelve boxes.
  const std::vector<std::int32_t> styles = {4, 4, 3, 4, 3, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  ASSERT_EQ(flat.size(), styles.size());
  std::vector<test::TextWindow> expected = flat;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i].y += 8 * styles[i];
  EXPECT_EQ(tall, expected);
}

// The panel flags each row sets: typing (0x8000) while its texts are still
// coming, its timer's flag cleared once it is done, and the third row
// turning the panel to selecting (0x800). A timer whose product with 90 is
// too small for a float counts as not begun.
TEST_F(InterludeTexts, TheRowsSetThePanelFlagsAtTheirLevels) {
  const struct {
    const char* name;
    std::uint32_t a, b, c;
    std::uint16_t flags_after;
  } cases[] = {
      {"nothing begun", 0, 0, 0, 0x0701},
      {"first row typing", Level(30.5f), 0, 0, 0x8701},
      {"first row at 31", Level(31.0f), 0, 0, 0x0701},
      {"first row at 35", Level(35.0f), 0, 0, 0x0701},
      {"first row done", Level(35.5f), 0, 0, 0x0601},
      {"a first row timer below the floats", 0x00400000, 0, 0, 0x0701},
      {"second row before its texts", 0, Level(23.5f), 0, 0x0701},
      {"second row typing", 0, Level(24.5f), 0, 0x8701},
      {"second row at 30", 0, Level(30.0f), 0, 0x0701},
      {"second row at 34", 0, Level(34.0f), 0, 0x0701},
      {"second row done", 0, Level(34.5f), 0, 0x0501},
      {"third row typing", 0, 0, Level(5.5f), 0x8701},
      {"third row at 11", 0, 0, Level(11.0f), 0x0701},
      {"third row done", 0, 0, Level(45.0f), 0x0B01},
      {"all done", Level(40.0f), Level(40.0f), Level(40.0f), 0x0801},
  };
  const std::uint32_t work = Selecting(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(work + 652, 0x8701);
    Draw(work, c.a, c.b, c.c);
    EXPECT_EQ(ReadU16(work + 652), c.flags_after);
  }
}

// A box pulses on the selected entry's window while the selection is active
// and the cursor rests.
TEST_F(InterludeTexts, ThePulsingBoxMarksTheRestingSelection) {
  const struct {
    const char* name;
    std::uint16_t flags, moving;
    bool box;
  } cases[] = {
      {"active and resting", 0x800, 0, true},
      {"cursor moving", 0x800, 1, false},
      {"not active", 0x400, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Selecting(7);
    WriteU16(work + 652, c.flags);
    WriteU16(work + 592, c.moving);
    WriteU32(kContext + 40, 0);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    DrawInterludeTexts(work);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(work).GifRecords());
    using W = std::pair<std::uint32_t, std::uint64_t>;
    std::vector<W> box;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i] == W{0x00, 0x246} && i + 3 < writes.size()) box = {writes[i + 1], writes[i + 2], writes[i + 3]};
    }
    if (!c.box) {
      EXPECT_TRUE(box.empty());
      continue;
    }
    const std::uint64_t x = 3232 + 320 * 7;
    const std::vector<W> expected = {
        {0x01, 4199},
        {0x0D, (x + 0x6C10) | std::uint64_t{3040 + 0x7210} << 16},
        {0x05, (x + 256 + 0x6BF0) | std::uint64_t{3040 + 256 * 448 / 480 + 0x71F0} << 16},
    };
    EXPECT_EQ(box, expected);
  }
}

// The frame: the background goes over everything (slot 1) until the panel's
// picture option is set, then under the page (slot 0); the picture is drawn
// with the shown entry's texture.
TEST_F(InterludePage, TheFramePlacesTheBackgroundByThePictureOption) {
  for (const std::uint16_t options : {0x7, 0xF}) {
    SCOPED_TRACE(options);
    const std::uint32_t work = Selecting(2);
    WriteU32(work + 800, 2);
    WriteF32(work + 804, 1.0f);
    WriteU32(0x4103D8, 0);  // the level stays
    WriteU16(work + 654, options);
    Run();
    const auto slots = test::OrderingTableTagsBySlot(work);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[1].empty(), options == 0xF);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(work).GifRecords());
    const std::uint64_t tex0 = 0x20000002A9308000ull | (9472 + 128) | std::uint64_t{10240 + 8} << 37;
    bool picture = false;
    for (const auto& [reg, value] : writes) picture = picture || (reg == 0x07 && value == tex0);
    EXPECT_EQ(picture, options == 0xF);
  }
}

// The whole frame against the same frame drawn call by call: the background
// (slot 0 with the picture option, else 1), the shown picture at its level,
// the panel's rectangles, the rows of windows, the help box's text and its
// typing, and the black fade at the page's level, all else in slot 0. The
// page is still opening, so the frame's input changes nothing.
TEST_F(InterludeTexts, TheFrameDrawsItsPartsInTheirSlots) {
  for (const std::uint16_t options : {0x7, 0xF}) {
    SCOPED_TRACE(options);
    const std::uint32_t work = Enter(2);
    WriteU16(work + 16, 1);
    WriteU32(work + 544, kMessages);
    WriteU32(work + 548, kPictureChain);
    Load();
    WriteF32(kBackground + 12, 0.5f);  // the page stays in its opening state
    WriteU16(work + 654, options);
    WriteU32(work + 800, 2);
    WriteF32(work + 804, 0.75f);
    const std::uint32_t t = Level(40.5f);
    WriteU32(work + 652 + 76, t);
    WriteU32(work + 652 + 80, t);
    WriteU32(work + 652 + 84, t);
    test::WriteSyntheticFont({.record = 0x1400000, .metrics = 0x14F0000});  // the help's glyphs
    SetMessageBoxText(work + 752, 0);
    WriteF32(work + 752 + 8, 20.0f);  // the help typed out
    WriteF32(work + 588, 0.5f);
    std::vector<std::uint8_t> saved(816);
    guest::GuestMemory::Instance().Read(work, saved.data(), 816);
    Run();
    ASSERT_EQ(ReadU32(work + 788), 0u);
    const auto drawn = test::OrderingTableGifBySlot(work);

    guest::GuestMemory::Instance().Write(work, saved.data(), 816);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    DrawPageBackground(work, options == 0xF ? 0 : 1, kBackground);
    DrawInterludePicture(0.75f, work, 0, work, 2);
    DrawPanelDecorations(work, 0, work + 652);
    DrawInterludeTexts(work);
    DrawMessageBoxText(work, 0, work + 752);
    DrawTypewriterText(work, 0, work + 752);
    DrawBlackFade(0.5f, work, 0);
    const auto expected = test::OrderingTableGifBySlot(work);
    EXPECT_FALSE(expected[0].empty());
    EXPECT_EQ(expected[1].empty(), options == 0xF);
    EXPECT_TRUE(drawn == expected);
  }
}

}  // namespace
}  // namespace interlude_page_test
}  // namespace tavo::game
