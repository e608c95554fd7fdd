// The hangar page: the display set-up left to the page's view, free look
// from the list, the help box lines drawn by the run step, and the tick
// sound of a help box that is typing, timed by the menu's frame counter.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dma_walker.h"
#include "framework/message_text.h"
#include "framework/menu_text.h"
#include "frontend/hangar_page.h"
#include "hangar_page_fixture.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace hangar_pins_test {
namespace {

using namespace test::hangar;

class HangarPagePins : public HangarPageFixture {};

// A font and a message file of `count` messages of ten glyphs each.
void LoadTenGlyphMessages(std::uint32_t count) {
  test::WriteSyntheticFont(test::SyntheticFont{0x1A00000, 0x1AF0000});
  const std::vector<std::uint16_t> text = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFE};
  test::WriteMessageFile(0x1B00000, "msg1", std::vector<std::vector<std::uint16_t>>(count, text));
  LoadMessageTable(0x1B00000);
}

// Quadwords sent from each slot of an ordering table.
std::vector<std::uint32_t> QuadwordsPerSlot(std::uint32_t table) {
  std::vector<std::uint32_t> per_slot;
  for (const auto& tags : test::OrderingTableTagsBySlot(table)) {
    std::uint32_t quadwords = 0;
    for (const test::WalkedTag& tag : tags) quadwords += tag.qwc;
    per_slot.push_back(quadwords);
  }
  return per_slot;
}

// The enter step leaves the display to the view, which sets it up as it is
// created: its clear colour, clear mode 2 and its Z buffer in both draw
// environments.
TEST_F(HangarPagePins, EnteringLeavesTheDisplaySetUpToTheView) {
  WriteU8(kContext + 127, 0x5A);
  WriteU64(kContext + 224, 0x1122334455667788ull);
  WriteU64(kContext + 352, 0x8877665544332211ull);
  Enter(28);
  EXPECT_EQ(ReadU32(kContext + 120), 0x80101010u);
  EXPECT_EQ(ReadU8(kContext + 127), 2);
  EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
  EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
}

// The help box at view +2392 has its message lines drawn into slot 6 (the
// panels hold the box back here, so nothing is typed yet); the view's own
// slots do not change with it.
TEST_F(HangarPagePins, TheRunStepDrawsTheHelpBoxIntoSlotSix) {
  LoadTenGlyphMessages(330);
  const std::uint32_t work = Enter(28);
  ShowView();
  const std::uint32_t box = kView + 2392;
  const auto frame = [&](bool lines) {
    WriteU32(kView + 2432, 2);
    WriteU32(kView + 2428, 0);
    InitMessageBox(box);
    if (lines) SetMessageBoxText(box, 301);
    WriteF32(work + 292, 0.0f);  // the help text waits for the first PopRect at 0.5
    WriteU32(kContext + 56, kPackets);
    Run();
    std::vector<std::uint32_t> per_slot = QuadwordsPerSlot(kView);
    EXPECT_EQ(per_slot.size(), 7u);
    per_slot.resize(7);
    return per_slot;
  };
  const std::vector<std::uint32_t> empty = frame(false);
  const std::vector<std::uint32_t> with_lines = frame(true);
  EXPECT_EQ(ReadF32(box + 8), 0.0f);
  EXPECT_GT(with_lines[6], empty[6]) << "the message lines";
  for (std::uint32_t s = 0; s < 6; ++s) EXPECT_EQ(with_lines[s], empty[s]) << s;
}

// With no aircraft available the validation leaves the choice alone, so
// the page starts on the record's aircraft and colour as bounded on entry,
// with special weapon 0 and the weapon count of that aircraft.
TEST_F(HangarPagePins, WithNothingAvailableTheBoundedStartingChoiceStays) {
  for (std::uint32_t n = 0; n < 24; ++n) WriteU32(0x2A1E48 + 8 * n, 10 + n);
  const struct {
    std::uint8_t aircraft, colour;
    std::int16_t index, colour_after;
    std::uint16_t weapons;
  } cases[] = {
      {7, 2, 6, 2, 17}, {7, 3, 6, 0, 17}, {7, 4, 6, 0, 17}, {7, 255, 6, 0, 17}, {23, 0, 22, 0, 10}, {24, 1, 1, 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.aircraft} << " " << int{c.colour});
    WriteU8(kMission + 0, c.aircraft);
    WriteU8(kMission + 1, c.colour);
    WriteU8(kMission + 3, 2);
    WriteU32(0x41178C, 0);
    const std::uint32_t work = Enter(28);
    EXPECT_EQ(ReadU32(work + 340), 1u) << "nothing available";
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 236)), c.index);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 238)), c.colour_after);
    EXPECT_EQ(ReadU16(work + 240), 0);
    EXPECT_EQ(ReadU16(work + 246), c.weapons);
  }
}

// Free look entered from mode 0 (mode 8) is free look like mode 9: the
// panels fade out, the background hides, and the player's free-look bit
// (here the second player's) goes back.
TEST_F(HangarPagePins, FreeLookFromTheListFadesThePanelsToo) {
  const std::uint32_t work = Work(8, 7);
  WriteU16(work + 160, 1);
  WriteU16(work + 164, 7);
  WriteU16(work + 166, 0);
  WriteF32(work + 344, 0.75f);
  WriteU16(kBackground + 48, 1);
  Buttons(0, 0, 0, 0);
  Buttons(1, 0, 0x2000, 0);
  UpdateHangarPage(work);
  EXPECT_EQ(ReadF32(work + 344), 0.625f);
  EXPECT_EQ(ReadU16(kBackground + 48), 0);
  EXPECT_EQ(ReadU16(work + 164), 0);
  EXPECT_EQ(ReadU16(work + 250), 4);
}

// Back (exit state 5) waits for the menu's fade-out like confirm does: the
// first frame starts the fade and commits nothing, the faded one jumps back.
TEST_F(HangarPagePins, BackWaitsForTheFadeOut) {
  WriteU16(0x2A15B8, 5);
  const std::uint32_t work = Enter(27);
  WriteU16(work + 174, 12);
  WriteU32(kContext + 4, 0);
  WriteU16(kContext + 12, 0);
  WriteU32(kContext + 120, 0x80101010);
  WriteU32(kView + 2428, 5);
  WriteU32(kView + 2432, 2);
  WriteU32(kBackground, 0);
  WriteF32(kBackground + 8, 0.0f);
  WriteU8(kMission + 0, 0);
  Run();
  EXPECT_EQ(ReadU32(kBackground), 2u) << "fading out";
  EXPECT_EQ(ReadF32(kBackground + 8), 0.5f);
  EXPECT_EQ(ReadU32(kContext + 4) & 1u, 0u) << "no jump yet";
  EXPECT_EQ(ReadU8(kMission + 0), 0) << "nothing committed";
  EXPECT_EQ(ReadU32(kContext + 120), 0x80101010u);
  WriteU32(kBackground, 8);
  Run();
  EXPECT_EQ(ReadU16(kContext + 12), 4);
  EXPECT_EQ(ReadU16(0x410E7C), 12);
  EXPECT_EQ(ReadU8(kMission + 0), ReadU16(work + 236) + 1);
}

// A help box still typing its glyphs ticks on the frames whose menu frame
// counter (the context word at +40) is a multiple of 3. The words beside the
// counter hold values that would tick on other frames.
TEST_F(HangarPagePins, TheHelpBoxTicksOnEveryThirdMenuFrame) {
  std::vector<std::vector<std::uint16_t>> messages(106, std::vector<std::uint16_t>{0xFFFE});
  messages[105] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFE};  // the free-look help: ten glyphs
  test::WriteMessageFile(0x1B00000, "msg1", messages);
  LoadMessageTable(0x1B00000);
  WriteU32(kContext + 36, 0x01010101);
  WriteU32(kContext + 44, 0x01010101);
  const struct {
    std::uint32_t frame;
    bool ticks;
  } cases[] = {{3, true}, {4, false}, {5, false}, {6, true}, {0x10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::uint32_t work = Work(8, 7);
    WriteU16(kView + 2392 + 14, 0xFFFF);  // a new text: the box starts typing
    WriteU32(kContext + 40, c.frame);
    const std::uint32_t before = effects_.Count(9);
    UpdateHangarHelpText(kView, work);
    EXPECT_EQ(ReadU16(kView + 2392 + 14), 105);
    EXPECT_EQ(effects_.Count(9) - before, c.ticks ? 1u : 0u);
  }
}

// A mask has the 64 positions of its word: a position beyond them, or the
// -1 of a choice never validated, is in no mask, so a confirm on it is
// refused even when every bit of the colour's mask is set.
TEST_F(HangarPagePins, APositionOutsideTheMasksWordIsNeverAvailable) {
  const struct {
    std::int32_t position;
    bool accepted;
  } cases[] = {{6, true}, {63, true}, {64, false}, {65, false}, {-1, false}, {-64, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    effects_.Prepare();
    const std::uint32_t work = Work(0, c.position, 1, 0, {0, ~0ull, 0});
    WriteU32(0x39E1C8, 4);
    WriteU16(work + 164, 99);
    HangarConfirm(work);
    EXPECT_EQ(effects_.Count(2), c.accepted ? 1u : 0u);
    EXPECT_EQ(effects_.Count(5), c.accepted ? 0u : 1u);
    EXPECT_EQ(ReadU16(work + 164), c.accepted ? 4 : 99);
  }
}

}  // namespace
}  // namespace hangar_pins_test
}  // namespace tavo::game
