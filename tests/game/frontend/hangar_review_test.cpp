// A second look at the hangar page: an arena too small for the page's own
// records, and rules of the page no other case reaches.
#include "frontend/hangar_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "played_effects.h"

namespace tavo::game {
namespace hangar_review_test {
namespace {

using test::CallRecorder;

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
// The view the page creates after its work record and PopRect list.
constexpr std::uint32_t kView = kArena + 368 + 128;

class HangarReview : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .arena_size = 0x100000, .background = kBackground, .mission = kMission});
    for (std::uint32_t p = 0; p < 21; ++p) WriteU16(0x39DA50 + 2 * p, static_cast<std::uint16_t>(21 - p));
    for (std::uint32_t i = 0; i < 21; ++i) WriteU16(0x39DA80 + 60 * i + 8, static_cast<std::uint16_t>(20 - i));
    for (std::uint32_t n = 0; n < 22; ++n) WriteU32(0x2A1E48 + 8 * n, 3);
    for (std::uint32_t m = 0; m < 8; ++m) WriteU16(0x39E128 + 2 * m, 0x3F);  // every panel: all eight PopRects
    for (std::uint32_t b = 0; b < 128; b += 4) WriteU32(0x39E148 + b, 0x5A5A0000u + b);
    WriteU64(0x2A0320, 0x3F);  // aircraft 1..3 owned in colour 0
    WriteU64(0x384890, 0x60000000);  // the pattern passes' set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain (the panels' texts): the same
    WriteU64(0x385C90, 0x60000000);  // and the stripes' one
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 1.0f / 60);
  }

  static std::uint32_t Enter(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    test::CallPageStep(HangarEnter);
    return ReadU32(0x411048);
  }
  static void Run() {
    test::CallPageStep(AircraftSelectRun);
  }

  // Runs a frame on a fresh packet buffer; answers the addresses of the
  // packet tags the buffer holds that slot 6 of the view's table reaches,
  // in rising order, and the bytes the frame took from the buffer.
  static std::pair<std::vector<std::uint32_t>, std::uint32_t> RunSlotSix() {
    WriteU32(kContext + 56, kPackets);
    Run();
    const std::uint32_t tags = ReadU32(kView);
    const std::uint32_t slots = ReadU32(kView + 8);
    std::vector<std::uint32_t> found;
    bool in_six = false;
    for (const test::WalkedTag& tag : test::WalkOrderingTable(kView).tags) {
      if (tag.address >= tags && tag.address <= tags + 16 * slots && (tag.address - tags) % 16 == 0) {
        in_six = tag.address == tags + 16 * 6;
      } else if (in_six && tag.address >= kPackets && tag.address < kPackets + 0x100000) {
        found.push_back(tag.address);
      }
    }
    std::sort(found.begin(), found.end());
    return {found, ReadU32(kContext + 56) - kPackets};
  }

  test::PlayedEffects effects_;
  CallRecorder calls_;
};

// An arena with room for less than the page's records (the work record,
// its PopRect list, the view's block) gives 0 for what does not fit: the
// page then works on none of them, leaves guest address 0 as it was, and
// waits in its run step.
TEST_F(HangarReview, AnArenaTooSmallForThePageLeavesGuestZeroAlone) {
  struct Case {
    std::uint32_t arena_bytes;
    bool has_work;
  };
  for (const Case c : {Case{100, false}, Case{368 + 64, true}, Case{368 + 128 + 64, true}}) {
    SCOPED_TRACE(c.arena_bytes);
    WriteU32(0x411784, c.arena_bytes);
    WriteU32(0x41178C, 0);
    WriteU16(kContext + 16, 0);
    Memory().Fill(0, 0xA5, 0x1000);
    const std::uint32_t work = Enter(28);
    EXPECT_EQ(work, c.has_work ? kArena : 0u);
    EXPECT_EQ(ReadU32(0x410EDC), 0u) << "no block is left for the view";
    for (int frame = 0; frame < 3; ++frame) Run();
    EXPECT_EQ(ReadBytes(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0xA5));
    EXPECT_EQ(ReadU16(kContext + 16), 36) << "the run step is requested";
  }
}

// Slot 6 takes the page's passes in their order: the tint by the panels'
// visibility, then the stripes, then the black fade over everything. Each
// pass drawn alone writes its packets from the start of the buffer; drawn
// together, each pass's packets follow those of the passes before it (the
// table walks them all: slot 6 holds all three).
TEST_F(HangarReview, SlotSixDrawsTheTintThenTheStripesThenTheBlackFade) {
  const std::uint32_t work = Enter(28);
  const auto frame = [&](float visibility, float bands, float fade) {
    WriteU32(kView + 2432, 0);  // a view that starts loading draws nothing
    WriteF32(work + 344, visibility);
    WriteF32(kBackground + 20, bands);
    WriteF32(kBackground + 12, fade);
    return RunSlotSix();
  };
  // The frame's own table comes first; no pass draws without its level.
  const auto none = frame(0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(none.first.empty());
  const std::uint32_t table = none.second;
  const auto tint = frame(0.5f, 0.0f, 1.0f);
  const auto stripes = frame(0.0f, 0.5f, 1.0f);
  const auto fade = frame(0.0f, 0.0f, 0.5f);
  ASSERT_FALSE(tint.first.empty());
  ASSERT_FALSE(stripes.first.empty());
  ASSERT_FALSE(fade.first.empty());
  const std::uint32_t tint_bytes = tint.second - table, stripes_bytes = stripes.second - table;
  std::vector<std::uint32_t> expected = tint.first;
  for (const std::uint32_t a : stripes.first) expected.push_back(a + tint_bytes);
  for (const std::uint32_t a : fade.first) expected.push_back(a + tint_bytes + stripes_bytes);
  const auto all = frame(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(all.first, expected);
}

// Free look (modes 8 and 9) is left with the free-look bit newly pressed on
// the page's own player's port, back to the saved mode: the first player's
// bits do not leave the second player's free look.
TEST_F(HangarReview, FreeLookIsLeftOnThePagesOwnPort) {
  constexpr std::uint32_t kWork = 0x540000;
  struct Case {
    std::uint16_t mode, player;
    std::uint32_t pressed0, pressed1;
    bool leaves;
  };
  const Case cases[] = {
      {8, 0, 0x2000, 0, true},      {9, 0, 0x2000, 0, true},     {8, 0, 0, 0x2000, false},
      {9, 1, 0x2000, 0, false},     {8, 1, 0, 0x2000, true},     {9, 1, 0x20, 0x1FFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " player " << c.player);
    Memory().Fill(kWork, 0, 368);
    WriteU16(kWork + 160, c.player);
    WriteU16(kWork + 162, c.mode);
    WriteU16(kWork + 164, 77);
    WriteU16(kWork + 166, c.mode == 8 ? 0 : 5);
    WriteU16(kWork + 250, 0x100);
    WriteF32(kWork + 344, 1.0f);
    WriteU32(kContext + 692, c.pressed0);
    WriteU32(kContext + 692 + 16, c.pressed1);
    UpdateHangarPage(kWork);
    EXPECT_EQ(ReadU16(kWork + 164), c.leaves ? (c.mode == 8 ? 0 : 5) : 77);
    EXPECT_EQ(ReadU16(kWork + 250), c.leaves ? 4 : 0x100);
  }
}

// Leaving clears the frame's clear colour before the display is set up
// again, so the next page's first pictures clear to black, for either jump.
TEST_F(HangarReview, LeavingSetsUpTheDisplayWithABlackClear) {
  for (const std::uint32_t exit : {4u, 5u}) {
    SCOPED_TRACE(exit);
    WriteU32(0x41178C, 0);
    Enter(28);
    WriteU32(kContext + 120, 0x80101010u);
    WriteU64(kContext + 464, 0);
    WriteU32(kView + 2428, exit);
    WriteU32(kView + 2432, 2);
    WriteU32(kBackground, 8);
    Run();
    EXPECT_EQ(ReadU32(kContext + 120), 0u);
    EXPECT_EQ(ReadU64(kContext + 464), 1ull << 32) << "the clear sprite's colour: black, Q 1.0";
  }
}

// The page's own work of a frame follows the view state before the view's
// update; its panels and help box are drawn by the state after it, so they
// come with the first frame the view is past loading its hangar; the start
// of the menu's fade-out when the page is left waits for the frame the view
// is shown.
TEST_F(HangarReview, ThePanelsFollowTheViewStateAfterItsUpdate) {
  const std::uint32_t work = Enter(28);
  WriteU32(kView + 2428, 0);
  // State 1 with its queue done: the hangar is built, the aircraft's files
  // are queued (state 5).
  Memory().Fill(kView + 16, 0, 528);
  WriteU32(kView + 2432, 1);
  WriteF32(0x410270, 0.25f);  // the opening's PopRect clock step
  WriteF32(0x41024C, 0.5f);   // the camera clock step
  WriteF32(work + 252, 0.0f);
  WriteF32(work + 356, 0.0f);
  // Drawing the panels takes the icon bits of the weapon kind.
  Memory().Fill(0x2A1F00, 0x15, 256);
  WriteU32(work + 336, 0);
  Run();
  EXPECT_EQ(ReadU32(kView + 2432), 5u);
  EXPECT_EQ(ReadF32(work + 252), 0.0f) << "the page waited: the panels' animation did not run";
  EXPECT_EQ(ReadF32(work + 356), 0.0f) << "nor did the camera's";
  EXPECT_EQ(ReadU32(work + 336), 0x15u) << "the panels come with the view's new state";

  // Leaving: the last build step (state 6 -> 2) starts the fade-out; the
  // loaded queue (state 5 -> 6) does not.
  for (const auto& [before, step, after] : {std::tuple{6u, 3u, 2u}, std::tuple{5u, 0u, 6u}}) {
    SCOPED_TRACE(before);
    Memory().Fill(kView + 16, 0, 528);
    WriteU32(kView + 2428, 4);
    WriteU32(kView + 2432, before);
    WriteU32(kView + 2456, step);
    WriteU32(kBackground, 0);
    Run();
    EXPECT_EQ(ReadU32(kView + 2432), after);
    EXPECT_EQ(ReadU32(kBackground), after == 2 ? 2u : 0u) << "fading out";
  }
}

// The help box is chosen before the page's update of the frame: a panel
// that opens far enough during the update brings its help text on the next
// frame.
TEST_F(HangarReview, TheHelpTextLooksAtThePanelsBeforeTheirUpdate) {
  const std::uint32_t work = Enter(28);
  WriteF32(0x410260, 0.5f);  // the help text waits for this PopRect level
  WriteU16(0x39E038 + 2 * 1, 321);  // aircraft 2's help text
  WriteU32(kView + 2428, 0);
  WriteU32(kView + 2432, 2);
  WriteU16(kView + 2392 + 14, 0xFFFF);
  WriteF32(work + 292, 0.0f);
  WriteF32(ReadU32(work + 324) + 12, 0.0f);  // the first PopRect's start delay
  WriteF32(0x410270, 0.25f);  // the opening's PopRect clock step: the first PopRect reaches 1.5
  Run();
  EXPECT_EQ(ReadF32(work + 292), 1.5f) << "the panels opened during the frame";
  EXPECT_EQ(ReadU16(kView + 2392 + 14), 0xFFFF) << "the first PopRect was still closed";
  Run();
  EXPECT_EQ(ReadU16(kView + 2392 + 14), 321);
}

}  // namespace
}  // namespace hangar_review_test
}  // namespace tavo::game
