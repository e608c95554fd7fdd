// The mission select page: cases that pin single rules the broader page
// tests leave open (the exits' fades and jump words, the item table's
// lesser-used rows, the help text's lookups, the poses' field order).
#include "frontend/mission_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_builder.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "mission_select_guest.h"
#include "played_effects.h"

namespace tavo::game {
namespace mission_select_pins_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kAnchors = 0x520000;
constexpr std::uint32_t kItemTexts = 0x523000;

class MissionSelectPins : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMissionSelectGuest({.context = kContext, .packets = kPackets, .arena = kArena,
                                   .background = kBackground, .mission = kMission, .anchors = kAnchors,
                                   .item_texts = kItemTexts});
  }

  static std::uint32_t Enter(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterMissionSelect);
    return ReadU32(0x41182C);
  }
  static void Buttons(std::uint32_t held, std::uint32_t pressed, std::uint32_t repeat) {
    for (std::uint32_t a = kContext + 688; a < kContext + 720; a += 4) WriteU32(a, 0);
    WriteU32(kContext + 688, held);
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
  }

  test::PlayedEffects effects_;
};

// Every item of the choice list is a choice: the first (item 16) and the
// last (item 18) close the list, are remembered for the entry and set the
// two-player value, like the middle one.
TEST_F(MissionSelectPins, EachChoiceItemSetsItsValue) {
  for (std::uint32_t d = 0; d < 8; ++d) {
    for (std::uint32_t k = 0; k < 3; ++k)
      WriteU16(0x3AEEF0 + 6 * d + 2 * k, static_cast<std::uint16_t>(3000 + 10 * d + k));
  }
  WriteU16(0x411198 + 6, 5);
  WriteU16(0x410E80 + 6, 8);
  for (const std::uint32_t item : {16u, 17u, 18u}) {
    SCOPED_TRACE(item);
    WriteU16(0x3AF180 + 2 * 5, 7);
    const std::uint32_t work = Enter(71);
    ASSERT_EQ(ReadU32(work + 1852), 5u);
    WriteU32(work + 772, 3);
    WriteU16(work + 772 + 8 + 72 + 10, 2);  // list 3 open
    WriteF32(work + 1892, 0.75f);
    RunMissionSelectItem(work, item);
    EXPECT_EQ(ReadU32(work + 772), 0u);
    EXPECT_EQ(ReadU16(work + 772 + 8 + 72 + 10), 3);  // list 3 closing
    EXPECT_EQ(ReadU16(0x3AF180 + 2 * 5), item - 16);
    EXPECT_EQ(ReadF32(work + 1892), 0.0f);
    EXPECT_EQ(ReadU16(kMission + 46), 3050 + item - 16);
  }
}

// State 5 (leaving the strip back to the menu) still belongs to the strip
// view: the Run step runs the strip's logic, which jumps to sub-page 3 once
// the page has faded, leaves the list levels alone and draws the strip's
// two slots.
TEST_F(MissionSelectPins, TheRunStepKeepsTheStripWhileItLeaves) {
  WriteF32(0x410328, 0.25f);
  const std::uint32_t work = Enter(66);
  WriteU32(work + 1844, 5);
  WriteU16(work + 672, 0);
  WriteF32(work + 1888, 0.5f);
  WriteF32(work + 1892, 0.5f);
  WriteU32(work + 576, 8);  // the page's fade out is done
  for (const std::uint32_t a : {kContext + 12, kContext + 16, 0x410E7Eu}) WriteU16(a, 0);
  Buttons(0, 0, 0);
  SetPacketPointer(kPackets);
  test::CallPageStep(MissionSelectRun);
  EXPECT_EQ(ReadU16(kContext + 16), 1);  // a menu jump to sub-page 3
  EXPECT_EQ(ReadU16(0x410E7E), 3);
  EXPECT_EQ(ReadF32(work + 1888), 0.5f);
  EXPECT_EQ(ReadF32(work + 1892), 0.5f);
  EXPECT_EQ(ReadU32(work + 8), 2u);  // the strip's two-slot table
}

// The states without a help text ask for id -1 exactly: a box whose first
// id reads back as -1 (a message 0xFFFF of the disc's help tables) is then
// the same text and is left as it is, neither cleared nor restarted.
TEST_F(MissionSelectPins, NoHelpTextIsIdMinusOne) {
  WriteF32(0x4102E8, 3.0f);
  WriteF32(0x4102EC, 0.5f);
  const struct {
    std::uint32_t state, confirm_flag;
  } cases[] = {{11, 1}, {2, 0}, {4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const std::uint32_t work = Enter(67);
    const std::uint32_t box = work + 1804;
    WriteU32(box + 0, 0);  // not typing
    WriteF32(box + 8, 7.0f);
    WriteU16(box + 12, 1);
    WriteU16(box + 14, 0xFFFF);
    WriteU32(work + 1844, c.state);
    WriteU32(work + 1884, c.confirm_flag);
    UpdateMissionSelectHelp(work);
    EXPECT_EQ(ReadU16(box + 12), 1);
    EXPECT_EQ(ReadF32(box + 8), 7.0f);
  }
}

// The map and the card are each one packet in slot 0: a call of the page's
// picture chain, the 2D environment of the 640 x 448 screen, then one GIF
// packet of an A+D tag carrying the textured sprite's PRIM (the blend) and
// the register list of the sprite, which ends it. Without the chain (an
// archive short of its files) neither is drawn, not even the call.
TEST_F(MissionSelectPins, EachPictureIsOnePacketInTheFirstSlot) {
  WriteU64(0x522000, 0x60000000);  // the picture chain: a bare return
  WriteF32(0x410314, 1.57079637f);  // the card at level 1: sin gives 1
  const std::uint32_t work = Enter(66);
  ASSERT_EQ(ReadU32(work + 1856), 0u);
  WriteU16(work + 656, 100);  // the map's pose: anchor (100, 50), at (2000, 1000), scales 1
  WriteU16(work + 658, 50);
  WriteU16(work + 660, 2000);
  WriteU16(work + 662, 1000);
  WriteF32(work + 664, 1.0f);
  WriteF32(work + 668, 1.0f);
  WriteU16(work + 674, 0xD);
  WriteF32(work + 1864, 1.0f);
  WriteU32(work + 592 + 20, 0x7400'7000);  // the cursor's point
  using W = std::pair<std::uint32_t, std::uint64_t>;
  const struct {
    const char* name;
    void (*draw)(std::uint32_t);
    std::vector<W> sprite;
  } cases[] = {
      {"map", DrawMissionMapPicture,
       {{0x43, 0x8000000068ull}, {0x07, 0x2006200265322E00ull}, {0x01, 0x808080}, {0x03, 8 | 9u << 16},
        {0x0D, (1900 + 0x6C00) | (950u + 0x7200) << 16}, {0x03, 8184 | 5657u << 16},
        {0x05, (2000 + 8076 + 0x6C00) | (1000u + 5598 + 0x7200) << 16}}},
      // Kind 1, entry 0: blocks 7168 + 64 x 18 and 0x2C00 + 4 x 32.
      {"card", DrawMissionCard,
       {{0x43, 0x7000000064ull}, {0x07, 0x20000002A9308000ull | 8320 | std::uint64_t{0x2C80} << 37},
        {0x01, 0x80808080u}, {0x03, 8 | 8u << 16}, {0x0D, 0x7400'7000u}, {0x03, 2056 | 1496u << 16},
        {0x05, (0x7000u + 2048) | (0x7400u + 1488) << 16}}},
  };
  const test::GifTagWords blend = test::MakeGifTag(1, test::kGifPacked, {0xE}, false, 0x356);
  const test::GifTagWords sprite = test::MakeGifTag(1, test::kGifReglist, {0x7, 0x1, 0x3, 0xD, 0x3, 0x5}, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(work + 548, 0x522000);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    c.draw(work);
    const auto slots = test::OrderingTableTagsBySlot(work);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots[1].empty());
    ASSERT_FALSE(slots[0].empty());
    EXPECT_EQ(slots[0][0].id, 5u);  // a call
    EXPECT_EQ(slots[0][0].addr, 0x522000u);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(walk.gif);
    EXPECT_FALSE(gif.truncated);
    ASSERT_EQ(gif.tags.size(), 3u);
    EXPECT_EQ(gif.tags[1], (std::pair<std::uint64_t, std::uint64_t>{blend.lo, blend.hi}));
    EXPECT_EQ(gif.tags[2], (std::pair<std::uint64_t, std::uint64_t>{sprite.lo, sprite.hi}));
    ASSERT_EQ(gif.writes.size(), 16u);
    // The environment's frame width (10 x 64), scissor and offset of the 640 x 448 screen.
    const std::vector<W> env(gif.writes.begin(), gif.writes.begin() + 9);
    for (const W& w : {W{0x4D, 10u << 16}, W{0x41, 639u << 16 | 447ull << 48}, W{0x19, 0x6C00 | 0x7200ull << 32}})
      EXPECT_NE(std::find(env.begin(), env.end(), w), env.end()) << w.first;
    EXPECT_EQ(std::vector<W>(gif.writes.begin() + 9, gif.writes.end()), c.sprite);

    WriteU32(work + 548, 0);
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    c.draw(work);
    for (const auto& slot : test::OrderingTableTagsBySlot(work)) EXPECT_TRUE(slot.empty());
  }
}

}  // namespace
}  // namespace mission_select_pins_test
}  // namespace tavo::game
