#include "saving/hdd_install_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "menu_page_guest.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "dma_walker.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace hdd_install_page_test {

using namespace tavo::game;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kPackets = 0x1C00000;

class HddInstallPage : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(kMainContextPointerWord, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x1000000);
    WriteU32(kMenuBackgroundWord, kBackground);
    WriteF32(kBackground + 12, 1.0f);
    // Synthetic constants: thresholds, typing speed, fades, progress scale.
    WriteF32(0x4103E8, 0.0f);
    WriteF32(0x4103EC, 40.0f);
    WriteF32(0x4103F0, 0.5f);
    WriteF32(0x4103F4, 721620992.0f);
    WriteF32(0x4103F8, 1.0f);
    WriteF32(0x4103FC, 0.5f);
    WriteF32(0x410124, 1.0f / 60.0f);
    WriteF32(0x410120, 3.14159265f);
    // The page's one list: two items (install, remove).
    WriteU16(0x3AF9C0 + 4, 2);
    page_ = SetupInstallPageWork();
    WriteU32(kInstallPageWord, page_);
    InitMessageBox(page_ + install_page::kMessageBox);
  }
  std::int32_t State() const { return static_cast<std::int32_t>(ReadU32(page_ + install_page::kState)); }
  std::uint16_t Message() const { return ReadU16(page_ + install_page::kFirstMessage); }
  // Frames until `done`. Once a state has held for four frames its
  // (state, message) pair is recorded and, while `confirm` holds, confirm is
  // pressed.
  std::vector<std::pair<int, int>> Play(const std::function<bool()>& done, const std::function<bool()>& confirm) {
    std::vector<std::pair<int, int>> settled;
    int held = 0, last = -1;
    for (int frame = 0; frame < 600 && !done(); ++frame) {
      held = State() == last ? held + 1 : 0;
      last = State();
      if (held == 4) settled.emplace_back(State(), Message());
      WriteU32(kContext + packet_field::kPacketPointer, kPackets);
      WriteU32(kContext + scene_field::kFrameCount, static_cast<std::uint32_t>(frame));
      WriteU32(kContext + 692, held >= 4 && confirm() ? 0x10u : 0u);
      tavo::guest::GuestCallArgs args{};
      tavo::guest::GuestCallResult result{};
      HddInstallPageRun(&result, &args);
    }
    return settled;
  }
  std::uint32_t page_ = 0;
};

}  // namespace

// Setting the page up shows the menu background with no parts masked,
// whatever the background held.
TEST_F(HddInstallPage, SetupShowsTheBackgroundUnmasked) {
  WriteU16(kBackground + 48, 0);
  WriteU16(kBackground + 50, 0xFFFF);
  SetupInstallPageWork();
  EXPECT_EQ(ReadU16(kBackground + 48), 1);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
}

// Install: the HDD check fails at once, message 43, then 41, and back to the
// menu of the page.
TEST_F(HddInstallPage, InstallEndsInTheHddErrorMessages) {
  bool left_menu = false;
  const auto seen = Play([&] { return left_menu && State() == 1; },
                         [&] {
                           if (State() > 1) left_menu = true;
                           return true;
                         });
  ASSERT_TRUE(left_menu);
  const std::vector<std::pair<int, int>> expected = {{1, 8}, {7, 43}, {9, 41}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ReadU32(kContext) & 0x100000u, 0u);  // the copy is not in use
}

// Remove while no copy is in use: refused with message 35, the background
// prompting with mask 48 while it shows.
TEST_F(HddInstallPage, RemoveIsRefusedWithoutACopy) {
  WriteU16(page_ + install_page::kCursor, 1);
  const auto seen = Play([&] { return State() == 2 && Message() == 35; }, [&] { return State() == 1; });
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(Message(), 35);
  int frames = 0;
  Play([&] { return frames++ == 1; }, [] { return false; });
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(ReadU16(kBackground + 50), 48);
}

// The background's prompt mask follows the page state: each state, entered
// with no button pressed, sets its own mask for the frame.
TEST_F(HddInstallPage, EachStateSetsItsPrompt) {
  struct Case {
    int state;
    int remove_chosen;
    std::uint16_t mask;
  };
  const Case cases[] = {
      {1, 0, 0x33}, {2, 0, 48}, {3, 1, 48}, {4, 0, 32}, {4, 1, 0},  {5, 0, 16},  {6, 0, 48},  {7, 1, 16},
      {8, 0, 48},   {9, 0, 48}, {10, 0, 48}, {11, 0, 48}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    WriteU32(page_ + 1644, static_cast<std::uint32_t>(c.state));
    WriteU32(page_ + 1656, static_cast<std::uint32_t>(c.remove_chosen));
    WriteU16(kBackground + 50, 0xFFFF);
    int frames = 0;
    Play([&] { return frames++ == 1; }, [] { return false; });
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
  }
}

// An install whose copy job or whose opening of the copy fails removes the
// partial copy first, then shows the HDD error message of state 8 (26).
TEST_F(HddInstallPage, FailedInstallJobRemovesTheCopyThenShowsTheError) {
  for (const std::uint32_t job : {2u, 3u}) {
    SCOPED_TRACE(job);
    WriteU32(page_ + 1644, 4);
    WriteU32(page_ + 1656, 0);
    WriteU32(page_ + 1664, job);
    WriteU32(page_ + 1668, 0);
    bool removed = false;
    Play(
        [&] {
          removed = removed || State() == 12;
          return State() == 8 && Message() == 26;
        },
        [] { return false; });
    EXPECT_TRUE(removed);
    EXPECT_EQ(State(), 8);
    EXPECT_EQ(Message(), 26);
    EXPECT_EQ(ReadU32(page_ + 1668), 3u);
  }
}

// Back on the menu starts the fade out; the page jumps to its exit (sub-page
// 4) only once that fade has ended.
TEST_F(HddInstallPage, LeavingJumpsOnlyAfterTheFadeOut) {
  WriteU32(page_ + 1644, 1);
  WriteU16(0x410E7E, 0xFFFF);
  WriteU32(kContext + 692, 0x20);
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  HddInstallPageRun(&result, &args);
  ASSERT_EQ(State(), 16);
  int frames = 0;
  Play([&] { return ReadU16(0x410E7E) != 0xFFFF || ++frames > 200; }, [] { return false; });
  EXPECT_GT(frames, 10);  // a 0.5 s fade at 60 frames a second
  EXPECT_EQ(ReadU16(0x410E7E), 4);
  EXPECT_NE(ReadU32(page_ + 560) & 8u, 0u);
}

// Back while the copy runs (its message shown) pauses the job and asks
// whether to abort (state 6): back again resumes it (state 4, pause word
// 0x3F62EC back to 0), confirm aborts it (abort word 0x3F62F0, gauge hidden,
// state 13). The job's first frame starts it with no error.
TEST_F(HddInstallPage, BackDuringTheCopyPausesItAndAsksWhetherToAbort) {
  struct Case {
    std::uint32_t answer;
    int state;
    std::uint32_t pause, abort;
  };
  for (const Case c : {Case{0x20, 4, 0, 0}, Case{0x10, 13, 1, 1}}) {
    SCOPED_TRACE(c.answer);
    WriteU32(0x3F62EC, 0);
    WriteU32(0x3F62F0, 0);
    WriteU32(0x4BE0C0, 0);  // the save manager idle: no operation, step 0
    WriteU32(0x4BE0C4, 0);
    WriteU32(page_ + 1644, 4);
    WriteU32(page_ + 1656, 0);
    WriteU32(page_ + 1664, 0);
    WriteU32(page_ + 1668, 5);
    WriteF32(page_ + 1680, 0.25f);
    WriteU8(page_ + 1608, static_cast<std::uint8_t>(ReadU8(page_ + 1608) | 2));
    const auto press = [&](std::uint32_t buttons) {
      WriteU32(kContext + packet_field::kPacketPointer, kPackets);
      WriteU32(kContext + 692, buttons);
      tavo::guest::GuestCallArgs args{};
      tavo::guest::GuestCallResult result{};
      HddInstallPageRun(&result, &args);
    };
    press(0x20);
    ASSERT_EQ(State(), 6);
    EXPECT_EQ(ReadU32(0x3F62EC), 1u);
    EXPECT_EQ(ReadU32(page_ + 1664), 2u);
    EXPECT_EQ(ReadU32(page_ + 1668), 0u);
    WriteU8(page_ + 1608, static_cast<std::uint8_t>(ReadU8(page_ + 1608) | 2));
    WriteU16(page_ + 1672, 2);
    press(c.answer);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(ReadU32(0x3F62EC), c.pause);
    EXPECT_EQ(ReadU32(0x3F62F0), c.abort);
    if (c.state == 4) {
      EXPECT_EQ(ReadU16(page_ + 1672), 0u);
    } else {
      EXPECT_EQ(ReadF32(page_ + 1680), -1.0f);
    }
  }
}

// Aborting (state 13): the job runs on until the save manager answers the
// abort (-2, here with the HDD thread's channel idle so its requests are
// answered); then the partial copy is removed (state 12) on the way back to
// the menu (state 1).
TEST_F(HddInstallPage, AnAnsweredAbortRemovesThePartialCopy) {
  WriteU32(0x4C2428, 1);  // the I/O thread idle: every request succeeds
  WriteU32(0x4BE0C4, 6);  // the save manager's install running, past its start
  WriteU32(0x4BE0C0, 2);
  WriteU32(0x3F62F0, 1);  // abort requested
  WriteU32(page_ + 1644, 13);
  WriteU32(page_ + 1664, 2);
  WriteU16(page_ + 1674, 3);
  Play([&] { return State() != 13; }, [] { return false; });
  EXPECT_EQ(State(), 12);
  EXPECT_EQ(ReadU32(page_ + 1648), 1u);
  EXPECT_EQ(ReadU16(page_ + 1672), 0u);
  EXPECT_EQ(ReadU16(page_ + 1674), 0u);
}

namespace {

// One frame of the page's logic at a time, with the message box held: its
// text set for the state as it stands (typing step 0, so nothing advances)
// and marked shown or still typing. Sounds, the menu music slots (0x42D1D0:
// slot, entries and states) and the HDD error scene's request are watched.
class HddInstallPageStates : public HddInstallPage {
 protected:
  void SetUp() override {
    HddInstallPage::SetUp();
    effects_.Prepare();
    // Three items, so that a selected id other than install and remove exists;
    // the arena emptied first (it holds one page and its 10 MiB buffer).
    WriteU16(0x3AF9C0 + 4, 3);
    WriteU32(0x41178C, 0);
    page_ = SetupInstallPageWork();
    WriteU32(kInstallPageWord, page_);
    InitMessageBox(page_ + 1608);
    WriteF32(0x4103EC, 0.0f);
    WriteU32(0x411718, 0x520000);
  }
  enum Music { kMusicKept, kMusicPlay4, kMusicStopped, kMusicOther };
  void HoldMessage(bool shown) {
    UpdateInstallMessage(page_);
    WriteU32(page_ + 1608, shown ? 2u : 1u);
  }
  void ResetWatches() {
    for (const std::uint32_t s : {2u, 3u, 5u}) before_[s] = effects_.Count(s);
    WriteU32(0x42D1D0, 0);
    WriteU16(0x42D1D8, 7);  // slot 0 playing entry 7
    WriteU16(0x42D1DA, 0);
    WriteU16(0x42D1DC, 2);
    WriteU16(0x42D1DE, 0);
    WriteU16(kContext + 12, 0);
  }
  // The sound of the frame: 2, 3 or 5, 0 for none, -1 for more than one.
  int SoundPlayed() {
    int played = 0;
    for (const std::uint32_t s : {2u, 3u, 5u}) {
      const std::uint32_t n = effects_.Count(s) - before_[s];
      if (n == 0) continue;
      played = played == 0 && n == 1 ? static_cast<int>(s) : -1;
    }
    return played;
  }
  Music MusicSeen() const {
    if (ReadU16(0x42D1DC) == 2 && ReadU16(0x42D1DE) == 0) return kMusicKept;
    if (ReadU16(0x42D1DA) == 4 && ReadU16(0x42D1DE) == 1) return kMusicPlay4;
    if (ReadU16(0x42D1DC) == 0 && ReadU16(0x42D1DE) == 0) return kMusicStopped;
    return kMusicOther;
  }
  bool ErrorSceneRequested() const { return ReadU16(kContext + 12) == 7; }
  void Frame(std::uint32_t pressed) {
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, 0);
    RunInstallPage(page_);
  }
  tavo::test::PlayedEffects effects_;
  std::map<std::uint32_t, std::uint32_t> before_;
};

}  // namespace

// What each state does with the buttons of one frame (confirm 0x10 or 0x40,
// back 0x20): the next state, the sound, the error kind, the menu music and
// the HDD error scene; the choice of install or removal in the item menu.
TEST_F(HddInstallPageStates, EachStateAnswersItsButtons) {
  struct Case {
    const char* name;
    int state = 1, remove = 0, item = 0;
    bool in_use = false;
    int hdd_status = 0, kind = 0;
    bool shown = true;
    std::uint32_t pressed = 0;
    std::int32_t error = 0;
    int state_after = 0, sound = 0, kind_after = -1, remove_after = -1;
    Music music = kMusicKept;
    bool error_scene = false;
  };
  const Case cases[] = {
      {.name = "menu: back leaves", .pressed = 0x20, .state_after = 16, .sound = 3},
      {.name = "menu: unusable HDD", .hdd_status = 1, .pressed = 0x10, .state_after = 11, .sound = 5},
      {.name = "menu: unusable HDD, removal", .item = 1, .in_use = true, .hdd_status = 1, .pressed = 0x40,
       .state_after = 11, .sound = 5},
      {.name = "menu: install", .remove = 1, .hdd_status = 3, .pressed = 0x40, .state_after = 14, .sound = 2,
       .remove_after = 0},
      {.name = "menu: remove", .item = 1, .in_use = true, .pressed = 0x10, .state_after = 3, .sound = 2,
       .remove_after = 1},
      {.name = "menu: install over a copy in use", .in_use = true, .pressed = 0x10, .state_after = 2, .sound = 5},
      {.name = "menu: remove without a copy", .item = 1, .pressed = 0x10, .state_after = 2, .sound = 5},
      {.name = "menu: another item", .item = 2, .pressed = 0x10, .state_after = 1, .sound = 2},
      {.name = "menu: nothing pressed", .state_after = 1},
      {.name = "refusal: confirm", .state = 2, .pressed = 0x40, .state_after = 1, .sound = 2},
      {.name = "refusal: back", .state = 2, .pressed = 0x20, .state_after = 1, .sound = 3},
      {.name = "refusal: both", .state = 2, .pressed = 0x30, .state_after = 1, .sound = 2},
      {.name = "refusal: another button", .state = 2, .pressed = 0x80, .state_after = 2},
      {.name = "question typing", .state = 3, .shown = false, .pressed = 0x10, .state_after = 3},
      {.name = "question: back", .state = 3, .pressed = 0x20, .state_after = 1, .sound = 3},
      {.name = "question: install", .state = 3, .pressed = 0x10, .state_after = 4, .sound = 2,
       .music = kMusicStopped},
      {.name = "question: remove", .state = 3, .remove = 1, .in_use = true, .pressed = 0x40, .state_after = 4,
       .sound = 2},
      {.name = "question: another button", .state = 3, .pressed = 0x80, .state_after = 3},
      {.name = "done: confirm", .state = 5, .pressed = 0x10, .state_after = 16, .sound = 2, .music = kMusicPlay4},
      {.name = "done: back", .state = 5, .pressed = 0x20, .state_after = 5},
      {.name = "abort question typing", .state = 6, .shown = false, .pressed = 0x10, .state_after = 6},
      {.name = "abort question: back", .state = 6, .pressed = 0x20, .state_after = 4, .sound = 3},
      {.name = "abort question: confirm", .state = 6, .pressed = 0x40, .state_after = 13, .sound = 2},
      {.name = "no space: confirm", .state = 7, .kind = 1, .pressed = 0x10, .state_after = 7, .sound = 2,
       .kind_after = 2},
      {.name = "no space: back", .state = 7, .kind = 1, .pressed = 0x20, .state_after = 7},
      {.name = "no space, second: confirm", .state = 7, .kind = 2, .pressed = 0x40, .error = 65541,
       .state_after = 9, .sound = 2},
      {.name = "HDD error 65541", .state = 7, .kind = 3, .error = 65541, .state_after = 7, .error_scene = true},
      {.name = "HDD error 65540: confirm", .state = 7, .kind = 3, .pressed = 0x10, .error = 65540, .state_after = 9,
       .sound = 2},
      {.name = "HDD error: back", .state = 7, .kind = 3, .pressed = 0x20, .state_after = 7},
      {.name = "error of kind 0: confirm", .state = 7, .kind = 0, .pressed = 0x40, .state_after = 9, .sound = 2},
      {.name = "removal error 65541 typing", .state = 8, .kind = 3, .shown = false, .error = 65541, .state_after = 8,
       .error_scene = true},
      {.name = "kind 0 ignores 65541", .state = 8, .kind = 0, .error = 65541, .state_after = 8},
      {.name = "removal error: confirm", .state = 8, .kind = 3, .pressed = 0x10, .state_after = 1, .sound = 2,
       .music = kMusicPlay4},
      {.name = "removal error: back", .state = 8, .kind = 0, .pressed = 0x20, .state_after = 8, .sound = 3,
       .kind_after = 3, .music = kMusicPlay4},
      {.name = "removal error typing", .state = 8, .kind = 3, .shown = false, .pressed = 0x10, .state_after = 8},
      {.name = "9: confirm", .state = 9, .pressed = 0x40, .state_after = 1, .sound = 2, .music = kMusicPlay4},
      {.name = "9: back", .state = 9, .pressed = 0x20, .state_after = 14, .sound = 3, .music = kMusicPlay4},
      {.name = "9 typing", .state = 9, .shown = false, .pressed = 0x10, .state_after = 9},
      {.name = "10: confirm", .state = 10, .pressed = 0x10, .state_after = 1, .sound = 2, .music = kMusicPlay4},
      {.name = "10: back", .state = 10, .pressed = 0x20, .state_after = 14, .sound = 3, .music = kMusicPlay4},
      {.name = "unusable, removal: back", .state = 11, .remove = 1, .pressed = 0x20, .state_after = 1, .sound = 3,
       .music = kMusicPlay4},
      {.name = "unusable, install: confirm", .state = 11, .pressed = 0x10, .state_after = 9, .sound = 2},
      {.name = "unusable, install: back", .state = 11, .pressed = 0x20, .state_after = 9, .sound = 3},
      {.name = "unusable typing", .state = 11, .shown = false, .pressed = 0x10, .state_after = 11},
      {.name = "unusable: another button", .state = 11, .pressed = 0x80, .state_after = 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(page_ + 1644, static_cast<std::uint32_t>(c.state));
    WriteU32(page_ + 1656, static_cast<std::uint32_t>(c.remove));
    WriteU16(page_ + 590, static_cast<std::uint16_t>(c.item));
    WriteU32(kContext, c.in_use ? 0x100000u : 0u);
    WriteU8(0x4BE0C0 + 17304, static_cast<std::uint8_t>(c.hdd_status));
    WriteU32(page_ + 1668, static_cast<std::uint32_t>(c.kind));
    WriteU32(0x4C2424, static_cast<std::uint32_t>(c.error));
    WriteU32(0x4BE0C0, 0);
    WriteU32(0x4BE0C4, 0);
    HoldMessage(c.shown);
    ResetWatches();
    Frame(c.pressed);
    EXPECT_EQ(State(), c.state_after);
    EXPECT_EQ(SoundPlayed(), c.sound);
    EXPECT_EQ(static_cast<int>(ReadU32(page_ + 1668)), c.kind_after < 0 ? c.kind : c.kind_after);
    EXPECT_EQ(static_cast<int>(ReadU32(page_ + 1656)), c.remove_after < 0 ? c.remove : c.remove_after);
    EXPECT_EQ(MusicSeen(), c.music);
    EXPECT_EQ(ErrorSceneRequested(), c.error_scene);
  }
}

// The message of each state (install = +1656 is 0, the selected item, the
// error kind), or none: the reveal counter -1.0. A new message starts its
// reveal at the float at 0x4103E8 and types by the float at 0x4103EC every
// frame; the same message again goes on from where it was.
TEST_F(HddInstallPageStates, EachStateShowsItsMessage) {
  struct Case {
    int state, remove, item, kind, message;  // -1: none
  };
  const Case cases[] = {
      {1, 0, 0, 0, 8},   {1, 0, 1, 0, 12},  {1, 0, 2, 0, 12},  {2, 0, 0, 0, 32},  {2, 1, 1, 0, 35},
      {3, 0, 0, 0, 10},  {3, 1, 0, 0, 14},  {4, 0, 0, 0, 21},  {4, 1, 0, 0, -1},  {5, 0, 0, 0, 25},
      {5, 1, 0, 0, 28},  {6, 0, 0, 0, 23},  {6, 1, 0, 0, -1},  {7, 0, 0, 1, 16},  {7, 1, 0, 1, -1},
      {7, 0, 0, 2, 19},  {7, 1, 0, 2, -1},  {7, 0, 0, 3, 43},  {7, 1, 0, 3, 43},  {7, 0, 0, 0, -1},
      {7, 0, 0, 4, -1},  {8, 0, 0, 3, 26},  {8, 1, 0, 3, 29},  {8, 0, 0, 2, -1},  {9, 0, 0, 0, 41},
      {10, 1, 0, 0, 41}, {11, 0, 0, 0, 45}, {12, 0, 0, 0, 38}, {13, 1, 0, 0, 38}, {0, 0, 0, 0, -1},
      {14, 0, 0, 0, -1}, {15, 0, 0, 0, -1}, {16, 0, 0, 0, -1},
  };
  WriteF32(0x4103E8, 3.0f);
  WriteF32(0x4103EC, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " remove " << c.remove << " item " << c.item
                                    << " kind " << c.kind);
    WriteU32(page_ + 1644, static_cast<std::uint32_t>(c.state));
    WriteU32(page_ + 1656, static_cast<std::uint32_t>(c.remove));
    WriteU16(page_ + 590, static_cast<std::uint16_t>(c.item));
    WriteU32(page_ + 1668, static_cast<std::uint32_t>(c.kind));
    WriteU16(page_ + 1622, 0x7777);
    WriteF32(page_ + 1616, 9.0f);
    UpdateInstallMessage(page_);
    if (c.message < 0) {
      EXPECT_EQ(ReadU16(page_ + 1622), 0x7777);
      EXPECT_EQ(ReadF32(page_ + 1616), -1.0f);
      continue;
    }
    EXPECT_EQ(ReadU16(page_ + 1622), c.message);
    EXPECT_EQ(ReadF32(page_ + 1616), 3.5f);
    UpdateInstallMessage(page_);
    EXPECT_EQ(ReadF32(page_ + 1616), 4.0f);
  }
}

// State 0 waits for the menu background's fade level to pass the float at
// 0x4103F0 (0.5 here); states 15 and 16 jump to the exit (kind 1, value 4:
// 0x410E7E) once the page fade has ended (bit 8 of +560).
TEST_F(HddInstallPageStates, TheOpeningWaitsForTheBackgroundAndTheLeavingForItsFade) {
  struct Case {
    int state;
    float level;
    std::uint32_t fade;
    int state_after;
    std::uint16_t jump;
  };
  const Case cases[] = {{0, 0.5f, 0, 0, 0xFFFF},     {0, 0.50000006f, 0, 1, 0xFFFF}, {15, 0.0f, 8, 15, 4},
                        {15, 0.0f, 0, 15, 0xFFFF},   {16, 0.0f, 8, 16, 4},           {16, 0.0f, 7, 16, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.level << " " << c.fade);
    WriteU32(page_ + 1644, static_cast<std::uint32_t>(c.state));
    WriteF32(kBackground + 12, c.level);
    WriteU32(page_ + 560, c.fade);
    WriteU16(0x410E7E, 0xFFFF);
    Frame(0x10);
    EXPECT_EQ(State(), c.state_after);
    EXPECT_EQ(ReadU16(0x410E7E), c.jump);
  }
}

// The removal (state 12): while neither result bit (+1674) is set the save
// manager's removal is polled (done on its fourth poll here); once the
// message is shown, done goes to the state kept at +1648 and clears the
// copy-in-use flag, failed goes to state 8 with error kind 3; both start the
// menu music.
TEST_F(HddInstallPageStates, TheRemovalGoesOnByItsResult) {
  struct Case {
    const char* name;
    std::uint16_t removal;
    bool shown;
    int frames, state_after, kind_after;
    bool in_use_after;
    Music music;
  };
  const Case cases[] = {
      {"done", 1, true, 1, 5, 0, false, kMusicPlay4},
      {"done, typing", 1, false, 1, 12, 0, true, kMusicKept},
      {"failed", 2, true, 1, 8, 3, true, kMusicPlay4},
      {"polled", 0, true, 3, 12, 0, true, kMusicKept},
      {"polled to its end", 0, true, 4, 5, 0, false, kMusicPlay4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x4BE0C0, 0);
    WriteU32(0x4BE0C4, 0);
    WriteU32(page_ + 1644, 12);
    WriteU32(page_ + 1648, 5);
    WriteU32(page_ + 1668, 0);
    WriteU16(page_ + 1674, c.removal);
    WriteU32(kContext, 0x100001u);
    HoldMessage(c.shown);
    ResetWatches();
    for (int i = 0; i < c.frames; ++i) Frame(0);
    EXPECT_EQ(State(), c.state_after);
    EXPECT_EQ(static_cast<int>(ReadU32(page_ + 1668)), c.kind_after);
    EXPECT_EQ(ReadU32(kContext), c.in_use_after ? 0x100001u : 1u);
    EXPECT_EQ(MusicSeen(), c.music);
  }
}

// The HDD check (state 14): an unusable HDD (status 1) goes to state 11;
// otherwise the partition check is polled: a failure shows the HDD error
// (state 7, kind 3); success asks the question (state 3) with at least
// 0x200000 free, else the no-space message (state 7, kind 1). A stand-in
// I/O thread answers here, idle, with the status given.
TEST_F(HddInstallPageStates, TheHddCheckWeighsTheFreeSpace) {
  struct Case {
    const char* name;
    int hdd_status;
    bool served;
    std::uint32_t status;
    std::int32_t free;
    int state_after, kind_after;
  };
  const Case cases[] = {
      {"unusable", 1, true, 0, 0x200000, 11, 0},      {"no I/O thread", 3, false, 0, 0x200000, 7, 3},
      {"failed check", 3, true, 5, 0x200000, 7, 3},   {"enough space", 3, true, 0, 0x200000, 3, 0},
      {"too little space", 3, true, 0, 0x1FFFFF, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x4BE0C0, 0);
    WriteU32(0x4BE0C4, 0);
    WriteU32(0x4C2460, 0);
    WriteU32(0x4C2428, c.served ? 1u : 0u);
    WriteU8(0x4BE0C0 + 17304, static_cast<std::uint8_t>(c.hdd_status));
    WriteU32(0x4BE0C0 + 17276, static_cast<std::uint32_t>(c.free) + 100);
    WriteU32(0x4BE0C0 + 17284, 100);
    WriteU32(page_ + 1644, 14);
    WriteU32(page_ + 1668, 0);
    Frame(0);
    if (c.served && c.hdd_status != 1) {
      EXPECT_EQ(State(), 14);  // the request submitted, not yet answered
      WriteU32(0x4BE0C0 + 17328 + 4, c.status);
      Frame(0);
    }
    EXPECT_EQ(State(), c.state_after);
    EXPECT_EQ(static_cast<int>(ReadU32(page_ + 1668)), c.kind_after);
  }
}

// The copy under way (state 4, install): the frame counter +1660 counts and
// the gauge shows the bytes copied over the float at 0x4103F4, by the PS2
// FPU's division (a result below the smallest normal float is 0), capped at
// the float at 0x4103F8. Removal chosen: straight to the removal (state 12)
// going on to state 5, with the error kind and the result bits cleared.
TEST_F(HddInstallPageStates, TheCopyShowsItsProgressAndTheRemovalStarts) {
  struct Case {
    std::uint32_t copied;
    float scale, cap, progress;
  };
  const Case cases[] = {{721620992u / 4, 721620992.0f, 0.75f, 0.25f},
                        {721620992u, 721620992.0f, 0.75f, 0.75f},
                        {1, 3.0e38f, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    WriteU32(0x4BE0C0, 0);
    WriteU32(0x4BE0C4, 0);
    WriteU32(page_ + 1644, 4);
    WriteU32(page_ + 1656, 0);
    WriteU32(page_ + 1660, 41);
    WriteU32(page_ + 1664, 3);  // opening the copy: leaves the bytes copied alone
    WriteU32(0x3F62E4, c.copied);
    WriteF32(0x4103F4, c.scale);
    WriteF32(0x4103F8, c.cap);
    Frame(0);
    EXPECT_EQ(ReadU32(page_ + 1660), 42u);
    EXPECT_EQ(ReadF32(page_ + 1680), c.progress);
  }
  WriteU32(page_ + 1644, 4);
  WriteU32(page_ + 1656, 1);
  WriteU32(page_ + 1648, 0);
  WriteU32(page_ + 1668, 3);
  WriteU16(page_ + 1674, 3);
  WriteU32(page_ + 1660, 41);
  Frame(0);
  EXPECT_EQ(State(), 12);
  EXPECT_EQ(ReadU32(page_ + 1648), 5u);
  EXPECT_EQ(ReadU32(page_ + 1668), 0u);
  EXPECT_EQ(ReadU16(page_ + 1674), 0u);
  EXPECT_EQ(ReadU32(page_ + 1660), 41u);
}

// The install job in state 4: opening the copy (job state 3), with a
// stand-in I/O thread answering every request, sets the copy-in-use flag
// (MainContext 0x100000) and ends in state 5, whose gauge shows 1.0 (-1.0
// after a removal). Back while the copy job runs pauses it only once its
// message is shown.
TEST_F(HddInstallPageStates, TheInstallJobOpensTheCopyAndPausesOnBack) {
  WriteU32(0x4C2428, 1);
  WriteU8(0x4BE0C0 + 533, 1);
  WriteU32(page_ + 1644, 4);
  WriteU32(page_ + 1656, 0);
  WriteU32(page_ + 1664, 3);
  WriteU32(kContext, 0);
  for (int i = 0; i < 50 && State() == 4; ++i) Frame(0);
  EXPECT_EQ(State(), 5);
  EXPECT_EQ(ReadU32(kContext), 0x100000u);
  EXPECT_EQ(ReadU8(0x4BE0C0 + 14), 1);
  for (const int remove : {0, 1}) {
    WriteU32(page_ + 1656, static_cast<std::uint32_t>(remove));
    Frame(0);
    EXPECT_EQ(ReadF32(page_ + 1680), remove ? -1.0f : 1.0f);
  }

  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    WriteU32(0x4C2428, 0);
    WriteU32(0x4BE0C0, 0);
    WriteU32(0x4BE0C4, 0);
    WriteU8(0x4BE0C0 + 533, 0);
    WriteU32(0x3F62EC, 0);
    WriteU32(page_ + 1644, 4);
    WriteU32(page_ + 1656, 0);
    WriteU32(page_ + 1664, 2);
    HoldMessage(shown);
    ResetWatches();
    Frame(0x20);
    EXPECT_EQ(State(), shown ? 6 : 4);
    EXPECT_EQ(ReadU32(0x3F62EC), shown ? 1u : 0u);
    EXPECT_EQ(SoundPlayed(), shown ? 3 : 0);
  }
}

// The gauge: after the 2D set-up ALPHA_2 = 0x8000000068 and XYOFFSET_2 = 0,
// then the gauge at (1152, 2624), 4096 wide, whose bar ends at x = 1152 +
// 24 + (4096 - 32) x progress, the progress capped at 1. The percentage
// below it is the capped progress x 100 cut to an integer (0.999 gives 99),
// through the format at 0x4114D0: drawn as the text that format makes.
TEST_F(HddInstallPageStates, TheGaugeShowsTheCappedProgressAndItsPercentage) {
  constexpr std::uint32_t kTable = 0x1B00000;
  // Menu text style 3: the digits as glyphs 0-9 (0x39D420 + 8 x 3), each
  // of its own width, so that every digit moves the sprites after it.
  WriteU16(0x39D420 + 24, '0');
  WriteU16(0x39D420 + 26, 10);
  WriteU32(0x39D420 + 28, 0x5A0000);
  for (std::uint32_t e = 0; e <= 10; ++e) WriteU16(0x5A0000 + 16 * e, static_cast<std::uint16_t>(20 + 4 * e));
  std::uint32_t start = 0;
  const auto draw = [&](float progress, const char* format) {
    WriteString(0x4114D0, format);
    Memory().Fill(kPackets, 0, 0x10000);
    WriteU32(kContext + 56, kPackets);
    OtCreate(kTable, 1);  // its tags come first in the packet memory
    start = ReadU32(kContext + 56);
    DrawInstallProgress(progress, kTable, 0);
    return ReadBytes(kPackets, 0x10000);
  };
  struct Case {
    float progress;
    std::int64_t bar_end;
  };
  for (const Case c : {Case{0.25f, 1152 + 24 + 1016}, Case{1.5f, 1152 + 24 + 4064}, Case{1.0f, 1152 + 24 + 4064}}) {
    SCOPED_TRACE(c.progress);
    draw(c.progress, "%d");
    const std::uint32_t quadwords = ReadU32(start) & 0xFFFF;
    const auto writes =
        tavo::test::GifRegisterWrites(tavo::test::DecodeGifList(ReadBytes(start + 16, 16 * quadwords)));
    const auto alpha = std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068ull});
    ASSERT_NE(alpha, writes.end());
    ASSERT_NE(alpha + 1, writes.end());
    EXPECT_EQ(*(alpha + 1), (std::pair<std::uint32_t, std::uint64_t>{0x19, 0}));
    std::vector<std::uint64_t> xy;
    for (auto w = alpha; w != writes.end(); ++w)
      if (w->first == 0x05 || w->first == 0x0D) xy.push_back(w->second & 0xFFFFFFFFu);
    ASSERT_GE(xy.size(), 2u);
    EXPECT_EQ(xy.front(), 1152u | 2624u << 16);
    EXPECT_EQ(xy.back(), static_cast<std::uint64_t>(c.bar_end) | (2624u + 64) << 16);
  }
  struct Text {
    float progress;
    const char* shown;
    const char* other;
  };
  for (const Text t : {Text{0.999f, "99", "100"}, Text{1.5f, "100", "150"}, Text{0.0f, "0", "1"}}) {
    SCOPED_TRACE(t.shown);
    const std::vector<std::uint8_t> formatted = draw(t.progress, "%d");
    EXPECT_EQ(formatted, draw(t.progress, t.shown));
    EXPECT_NE(formatted, draw(t.progress, t.other));
  }
}

// Entering the page: MainContext byte +127 = 2 and the words +224 and +352 =
// 0x1310000DC; the work (16-aligned, its address in 0x41184C) set up over
// whatever the arena held (the fade at rest and shown, one list starting on
// its first item), with its 64-aligned copy buffer after it; archive
// file 186 (one sub-file, into +544) queued; step 63 asked and the menu music
// 4 started. Loading waits for the queue; once it is empty the page's
// message file is loaded, the message box set up and step 64 asked.
TEST_F(HddInstallPageStates, EnteringSetsUpTheWorkAndLoadingItsMessages) {
  WriteU32(0x41178C, 0);  // the arena empty, over garbage
  Memory().Fill(0x800000, 0xA5, 0x1000000);
  WriteU16(0x3AF9C0 + 6, 1);  // the list descriptor's own cursor: the page starts on item 0
  WriteU16(kBackground + 48, 0);
  WriteU16(kBackground + 50, 0xFFFF);
  WriteU8(kContext + 127, 0);
  WriteU64(kContext + 224, 0);
  WriteU64(kContext + 352, 0);
  WriteU16(kContext + 16, 0);
  ResetWatches();
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  EnterHddInstallPage(&result, &args);
  const std::uint32_t page = ReadU32(0x41184C);
  ASSERT_GE(page, 0x800000u);
  EXPECT_EQ(page % 16, 0u);
  tavo::test::ExpectPageEntered(kContext, page + 16, 186, 1, page + 544);
  EXPECT_EQ(ReadU16(kContext + 16), 63);
  EXPECT_EQ(MusicSeen(), kMusicPlay4);
  const std::uint32_t buffer = ReadU32(page + 1676);
  EXPECT_EQ(buffer % 64, 0u);
  EXPECT_GE(buffer, page + 1696);
  EXPECT_LE(buffer + 0xA00000, 0x1800000u);
  EXPECT_EQ(ReadU32(page + 1644), 0u);
  EXPECT_EQ(ReadU16(page + 1652), 1);
  EXPECT_EQ(ReadU16(page + 1654), 4);
  EXPECT_EQ(ReadU16(page + 590), 0);
  EXPECT_EQ(ReadU32(page + 576 + 4), 1u);  // lists in the set
  EXPECT_EQ(ReadU32(page + 560), 0u);       // the page fade at rest, shown
  EXPECT_EQ(ReadF32(page + 572), 1.0f);
  EXPECT_EQ(ReadF32(page + 1680), -1.0f);
  EXPECT_EQ(ReadU32(page + 1664), 0u);
  EXPECT_EQ(ReadU16(page + 1672), 0);
  EXPECT_EQ(ReadU16(page + 1674), 0);
  EXPECT_EQ(ReadU16(kBackground + 48), 1);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);

  // The file still on its way (its read's ticket at 0x4117F4 not done):
  // nothing more.
  WriteU16(page + 16 + 6, 1);  // the queue's request under way
  WriteU32(0x4117F4, 5);
  tavo::guest::GuestCallResult waiting{};
  LoadHddInstallPage(&waiting, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 63);

  constexpr std::uint32_t kFile = 0x5B0000;
  tavo::test::WriteMessageFile(kFile, "go18", {{40, 41, 0xFFFF}, {50, 0xFFFF}, {60, 0xFFFF}});
  Memory().Fill(page + 16, 0, 528);  // the queue done
  WriteU32(page + 544, kFile);
  WriteU16(kContext + 16, 0);
  LoadHddInstallPage(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 64);
  EXPECT_EQ(GetMessageCount(), 3u);
  EXPECT_EQ(ReadU16(page + 1622), 0xFFFF);  // the box's first message: none yet
  EXPECT_EQ(ReadF32(page + 1616), 0.0f);
}

// The copy job works in the page's own buffer (+1676): with a stand-in I/O
// thread answering every request, the install's header is read from the
// disc into it (the CD loader's queue 1 at 0x2BC408, descriptor 0x2BCB14).
TEST_F(HddInstallPageStates, TheCopyJobReadsIntoThePagesBuffer) {
  WriteU32(0x410C68, 0x5E0000);  // the CD loader's state block
  WriteU32(0x2BCB14, 0x2BC408);
  WriteU32(0x2BCB18, 0);
  WriteU32(0x2BCB1C, 0);
  WriteU32(0x4C2428, 1);
  WriteU8(0x4BE0C0 + 533, 0);
  WriteU32(page_ + 1644, 4);
  WriteU32(page_ + 1656, 0);
  WriteU32(page_ + 1664, 2);
  for (int i = 0; i < 40 && ReadU32(0x2BCB1C) == 0; ++i) Frame(0);
  ASSERT_EQ(ReadU32(0x2BCB1C), 1u);
  EXPECT_EQ(ReadU32(0x2BC408 + 4), ReadU32(page_ + 1676));
  EXPECT_EQ(State(), 4);
}

// A frame's drawing goes into the page's one-slot ordering table, started as
// the packet list at MainContext +96: the gauge (its frame's first corner at
// (1152, 2624)) only while the progress is not negative (-0.0 counts as
// not negative).
TEST_F(HddInstallPageStates, AFrameDrawsTheGaugeOnlyForAProgressNotNegative) {
  const auto frame = [&](float progress) {
    WriteU32(page_ + 1644, 9);
    WriteF32(page_ + 1680, progress);
    WriteU32(kContext + 56, kPackets);
    WriteU32(kContext + 96, 0);
    WriteU32(kContext + 692, 0);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    HddInstallPageRun(&result, &args);
    return tavo::test::WalkPacketList(kContext + 96);
  };
  const auto gauge_drawn = [](const tavo::test::DmaWalk& walk) {
    for (const auto& w : tavo::test::GifRegisterWrites(walk.GifRecords()))
      if (w.first == 0x0D && (w.second & 0xFFFFFFFFu) == (1152u | 2624u << 16)) return true;
    return false;
  };
  struct Case {
    float progress;
    bool drawn;
  };
  for (const Case c : {Case{-1.0f, false}, Case{-1.0e-30f, false}, Case{-0.0f, true}, Case{0.0f, true},
                       Case{0.5f, true}}) {
    SCOPED_TRACE(c.progress);
    const tavo::test::DmaWalk walk = frame(c.progress);
    ASSERT_TRUE(walk.clean) << walk.problem;
    ASSERT_FALSE(walk.gif.empty());
    EXPECT_EQ(gauge_drawn(walk), c.drawn);
  }
}

// Every part of a frame lands in the page's one-slot ordering table (its slot
// count at +8 stays 1): the list set's item texts (+576; list 0 shown, item 0
// lit, its glow letters in the colour 0x765834), the message box's (+1608)
// first line uploaded to block 0x2C00 with its colour table to 0x2F00, the
// typewriter pass (ALPHA_2 0x8000000048) showing that line from block 0x2C00,
// the page's black fade by the level at +572 (0.5: ALPHA_1 with FIX 64) and
// the page background's pattern (XYOFFSET_2 at 0x8000).
TEST_F(HddInstallPageStates, AFrameDrawsEveryPartIntoThePagesTable) {
  tavo::test::WriteFrameMessages(0x5B0000, 46);
  LoadMessageTable(0x5B0000);
  WriteF32(0x4103E8, 5.0f);  // the message (41, state 9's) starts revealed
  WriteU32(page_ + 1644, 9);
  WriteF32(page_ + 1680, -1.0f);
  WriteF32(page_ + 572, 0.5f);
  WriteU16(page_ + 576 + 8 + 10, 2);
  WriteF32(0x4100C0, 100.0f);
  WriteF32(page_ + 576 + 340, 1.0f);
  WriteString(0x5C0000, "AB");
  WriteU32(page_ + 576 + 596, 0x5C0000);
  WriteU32(kContext + 56, kPackets);
  WriteU32(kContext + 96, 0);
  WriteU32(kContext + 692, 0);
  tavo::guest::GuestCallArgs args{};
  tavo::guest::GuestCallResult result{};
  HddInstallPageRun(&result, &args);
  EXPECT_EQ(ReadU32(page_ + 8), 1u);
  const tavo::test::DmaWalk walk = tavo::test::WalkPacketList(kContext + 96);
  ASSERT_TRUE(walk.clean) << walk.problem;
  const std::vector<tavo::test::GifRecord> records = walk.GifRecords();
  const auto writes = tavo::test::GifRegisterWrites(records);
  const auto written = [&](std::uint32_t reg, std::uint64_t mask, std::uint64_t value) {
    return std::any_of(writes.begin(), writes.end(),
                       [&](const auto& w) { return w.first == reg && (w.second & mask) == value; });
  };
  const bool line_texture = std::any_of(records.begin(), records.end(), [](const tavo::test::GifRecord& r) {
    return r.kind == tavo::test::GifRecord::kPacked && r.descriptor == 0x07 && (r.lo & 0x3FFF) == 0x2C00;
  });
  EXPECT_TRUE(written(0x01, 0xFFFFFFu, 0x765834u)) << "list item text";
  EXPECT_TRUE(written(0x50, 0x3FFFull << 32, 0x2C00ull << 32)) << "message line";
  EXPECT_TRUE(written(0x50, 0x3FFFull << 32, 0x2F00ull << 32)) << "message colour table";
  EXPECT_TRUE(written(0x43, ~0ull, 0x8000000048ull)) << "typewriter pass";
  EXPECT_TRUE(line_texture) << "typewriter line";
  EXPECT_TRUE(written(0x42, ~0ull, 0x4000000064ull)) << "black fade";
  EXPECT_TRUE(written(0x19, ~0ull, 0x8000ull | 0x8000ull << 32)) << "background pattern";
}

}  // namespace hdd_install_page_test
