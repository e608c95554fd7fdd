// The mission select page: cases that pin single rules the broader page
// tests leave open (the exits' fades and jump words, the item table's
// lesser-used rows, the help text's lookups, the poses' field order).
#include "frontend/mission_select.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "framework/packets.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "played_effects.h"

namespace tavo::game {
namespace mission_select_pins_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kRecords = 0x2A0318;
constexpr std::uint32_t kAnchors = 0x520000;
constexpr std::uint32_t kItemTexts = 0x523000;

class MissionSelectPins : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .packet_pair = true, .arena = kArena,
                              .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 1.0f / 60);
    WriteU64(0x384890, 0x60000000);
    WriteU64(0x385C90, 0x60000000);
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
      WriteU16(0x410E80 + 2 * kind, static_cast<std::uint16_t>(6 + kind));
      WriteU32(0x3AF150 + 4 * kind, kAnchors + 0x100 * kind);
    }
    WriteU32(kRecords + 4, 100);
    WriteU8(kRecords, 1);
    // Mission lists: list L's entries are ids 100 + 10 L, 101 + 10 L, ...
    for (std::uint32_t list = 0; list < 4; ++list) {
      WriteU16(0x406E08 + 4 * list, 10);
      WriteU16(0x406E08 + 4 * list + 2, static_cast<std::uint16_t>(10 * list));
    }
    for (std::uint32_t i = 0; i < 40; ++i) WriteU16(0x384800 + 2 * i, static_cast<std::uint16_t>(100 + i));
    const std::uint16_t counts[] = {12, 2, 2, 3};
    for (std::uint32_t j = 0; j < 4; ++j) {
      const std::uint32_t d = 0x3AEFD0 + 24 * j;
      WriteU16(d + 0, static_cast<std::uint16_t>(100 + 40 * j));
      WriteU16(d + 2, 120);
      WriteU16(d + 4, counts[j]);
      WriteU32(d + 20, kItemTexts);
    }
    for (std::uint32_t i = 0; i < 12; ++i) WriteU32(kItemTexts + 4 * i, kItemTexts + 0x80);
    WriteString(kItemTexts + 0x80, "AB");
  }

  static std::uint32_t Enter(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{};
    EnterMissionSelect(&result, &args);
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
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  MissionSelectRun(&result, &args);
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

}  // namespace
}  // namespace mission_select_pins_test
}  // namespace tavo::game
