#include "saving/hdd_install_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"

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
