// The mission select page, second look: the aircraft panel's weapon slot of
// an aircraft type past the type records, the pulsing box on the resting
// cursor's strip entry, and texts from the disc too long for the buffers
// they are formatted into; window B of the two-player kind; the list
// view's underline while it is still growing.
#include "frontend/mission_select.h"

#include <gtest/gtest.h>

#include <string>

#include "aircraft/player/aircraft_state.h"
#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_text_windows.h"
#include "played_effects.h"

namespace tavo::game {
namespace mission_select_review_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kWork = 0x600000;
constexpr std::uint32_t kPackets = 0x1C00000;

// The text at a guest address (at most 256 characters).
std::string ReadText(std::uint32_t address) {
  std::string text;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const char c = static_cast<char>(guest::LoadU8(address + i));
    if (c == 0) break;
    text += c;
  }
  return text;
}

class MissionSelectReview : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    WriteU32(0x4104A8, kContext);
    WriteU32(0x410E88, kBackground);
    WriteU32(0x4104A4, kMission);
    WriteF32(0x410124, 1.0f / 60);
    WriteU32(kContext + 56, kPackets);
    WriteU32(kContext + 64, kPackets);
    WriteU32(kContext + 68, kPackets);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    WriteU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain: a bare return
  }

  // A strip view of `kind` set up, then put in the choosing state with its
  // panel open.
  static void ChoosingStrip(std::uint32_t kind) {
    WriteU32(kWork + 1840, kind);
    SetupStripView(kWork);
    WriteU32(kWork + 1844, 1);
    WriteU16(kWork + 672, 0x800);
  }

  test::PlayedEffects effects_;
  test::CallRecorder calls_;
};

// The slot of a type of 22 or more is type 0's slot of that number; the
// types below keep their own record.
TEST_F(MissionSelectReview, AWeaponSlotPastTheTypeRecordsIsTypeZeros) {
  const struct {
    std::uint32_t type, slot, address;
  } cases[] = {
      {0, 0, 0x2A1CDC},       {5, 2, 0x2A1CDC + 80 + 8}, {21, 1, 0x2A1CDC + 336 + 4},
      {22, 0, 0x2A1CDC},      {22, 2, 0x2A1CDC + 8},     {255, 1, 0x2A1CDC + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetAircraftWeaponSlot(c.type, c.slot), c.address);
  }
  // The panel's text of such a type (type 0's slot) is drawn in
  // MissionSelectWindows.TheAircraftPanelNamesEachPlayersAircraft.
}

// After the windows, a box pulses on the selected entry's strip box while
// the panel is open and the cursor rests; none while it moves or before the
// panel opens. Windows and box are drawn in slot 0.
TEST_F(MissionSelectReview, ThePulsingBoxMarksTheRestingSelection) {
  test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {5, 0}, {8, 0}});
  WriteU16(0x410E80, 4);
  WriteU16(0x411198, 2);
  ChoosingStrip(0);
  ASSERT_EQ(ReadU32(kWork + 1852), 2u);
  const std::uint32_t strip_x = 5152 - 160 * 4;
  const struct {
    const char* name;
    std::uint16_t flags, moving;
    bool box;
  } cases[] = {
      {"open and resting", 0x800, 0, true},
      {"cursor moving", 0x800, 1, false},
      {"panel opening", 0x400, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kWork + 672, c.flags);
    WriteU16(kWork + 592, c.moving);
    WriteU32(kContext + 40, 0);  // the menu's frame counter
    SetPacketPointer(kPackets);
    OtCreate(kWork, 2);
    DrawMissionInfoWindows(kWork);
    // The windows and the box are the frame's slot 0: slot 1 is left to a
    // background drawn over everything.
    const auto slots = test::OrderingTableTagsBySlot(kWork);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_FALSE(slots[0].empty());
    EXPECT_TRUE(slots[1].empty());
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(kWork).GifRecords());
    using W = std::pair<std::uint32_t, std::uint64_t>;
    std::vector<W> box;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i] == W{0x00, 0x246} && i + 3 < writes.size()) box = {writes[i + 1], writes[i + 2], writes[i + 3]};
    }
    if (!c.box) {
      EXPECT_TRUE(box.empty());
      continue;
    }
    const std::uint64_t x = strip_x + 320 * 2;
    const std::vector<W> expected = {
        {0x01, 4199},  // frame 0: the pulse at its peak, the box's full colour
        {0x0D, (x + 0x6C10) | std::uint64_t{3040 + 0x7210} << 16},
        {0x05, (x + 256 + 0x6BF0) | std::uint64_t{3040 + 256 * 448 / 480 + 0x71F0} << 16},
    };
    EXPECT_EQ(box, expected);
  }
}

// A name longer than the window's text buffer is cut to the buffer's 255
// characters; the guest stack above the buffer keeps its words.
TEST_F(MissionSelectReview, ALongNameStaysInItsBuffer) {
  test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {5, 0}, {8, 0}});
  WriteString(0x4111A0, "%s");
  WriteU32(0x3AF160, 0x531000);
  WriteU32(0x531000, 0x532000);
  WriteString(0x532000, std::string(400, 'A'));
  WriteU16(0x410E80, 2);
  WriteU16(0x411198, 0);
  ChoosingStrip(0);
  WriteU16(kWork + 592, 1);  // the cursor moving
  WriteF32(kWork + 672 + 80, 10.0f);  // window B's level 900
  const GuestFrame caller(16);
  WriteU32(caller.at(0), 0x5EA15EA1u);
  WriteU32(caller.at(12), 0x5EA15EA1u);
  SetPacketPointer(kPackets);
  OtCreate(kWork, 2);
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawMissionInfoWindows(kWork);
  EXPECT_EQ(ReadU32(caller.at(0)), 0x5EA15EA1u);
  EXPECT_EQ(ReadU32(caller.at(12)), 0x5EA15EA1u);
  bool found = false;
  for (const auto& w : test::DrawnTextWindows(from, ReadU32(kContext + 56))) {
    if (w.x != 768 || w.y != 1952) continue;
    found = true;
    EXPECT_EQ(w.text, std::string(255, 'A'));
  }
  EXPECT_TRUE(found);
}

// The two-player kind's choice texts go into three buffers 64 bytes apart:
// a longer text is cut to 63 characters and leaves the next buffer and what
// follows the last alone.
TEST_F(MissionSelectReview, LongChoiceTextsStayInTheirBuffers) {
  WriteString(0x4111A0, "%s");
  WriteU16(0x410E86, 3);
  WriteU16(0x411198 + 6, 1);
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(0x3AEF20 + 12 + 4 * i, 0x532000 + 0x100 * i);
  WriteString(0x532000, "ONE");
  WriteString(0x532100, std::string(100, 'B'));
  WriteString(0x532200, std::string(70, 'C'));
  WriteU32(0x42D2A0, 0x5EA15EA1u);
  WriteU32(kWork + 1840, 3);
  SetupListView(kWork);
  EXPECT_EQ(ReadText(0x42D1E0), "ONE");
  EXPECT_EQ(ReadText(0x42D220), std::string(63, 'B'));
  EXPECT_EQ(ReadText(0x42D260), std::string(63, 'C'));
  EXPECT_EQ(ReadU32(0x42D2A0), 0x5EA15EA1u);
}

// Window B of the two-player kind: its name and its own second text (the
// table word after kind 2's), and neither times nor scores.
TEST_F(MissionSelectReview, TheTwoPlayerKindShowsItsOwnSecondText) {
  test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {5, 0}, {8, 0}});
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x4111A0, "%s"}, {0x409258, "--T"}, {0x409278, "--S"}, {0x409268, "T%d"}, {0x409288, "S%d"},
      {0x532000, "DUEL1"}, {0x532010, "FREE"}, {0x532020, "VERSUS"},
  };
  for (const auto& [address, text] : texts) WriteString(address, text);
  WriteU32(0x3AF16C, 0x531000);  // kind 3's names
  WriteU32(0x531004, 0x532000);
  WriteU32(0x3AF174, 0x531100);  // kind 2's second texts
  WriteU32(0x531104, 0x532010);
  WriteU32(0x3AF178, 0x531200);  // kind 3's second texts
  WriteU32(0x531204, 0x532020);
  WriteU8(0x2A0318, 1);
  WriteU16(0x410E86, 3);
  WriteU16(0x411198 + 6, 1);
  ChoosingStrip(3);
  ASSERT_EQ(ReadU32(kWork + 1852), 1u);
  WriteU16(kWork + 592, 1);
  WriteF32(kWork + 672 + 80, 2.0f);
  SetPacketPointer(kPackets);
  OtCreate(kWork, 2);
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawMissionInfoWindows(kWork);
  std::vector<test::TextWindow> b;
  for (const auto& w : test::DrawnTextWindows(from, ReadU32(kContext + 56))) {
    if ((w.x == 768 && w.y >= 1952 && w.y != 2224) || w.x == 5376 || w.x == 7680) b.push_back(w);
  }
  const std::vector<test::TextWindow> expected = {
      {768, 1952, "DUEL1"}, {768, 2400, "VERSUS"}, {5376, 1504, "--T"}, {7680, 1504, "--S"},
      {5376, 1712, "--T"},  {7680, 1712, "--S"},   {5376, 1920, "--T"}, {7680, 1920, "--S"}};
  EXPECT_EQ(b, expected);
}

// The underline grows by the sine of 5 x level A times its angle until 5 x
// level A passes 1 (at 1 exactly still the sine): with an angle of 0 both
// lines are points at the start, the first starting black, the bright end
// at its full 0x808080.
TEST_F(MissionSelectReview, TheUnderlineGrowsBySineUntilFiveTimesItsLevelPassesOne) {
  WriteF32(0x410320, 1.0f);
  WriteF32(0x410324, 0.0f);
  for (const float level_a : {0.1f, 0.2f}) {
    SCOPED_TRACE(level_a);
    WriteF32(kWork + 1888, level_a);
    SetPacketPointer(kPackets);
    OtCreate(kWork, 1);
    DrawMissionUnderline(kWork, 3040);
    using W = std::pair<std::uint32_t, std::uint64_t>;
    const std::uint64_t at = (1024 + 0x8000) | std::uint64_t{3040 + 0x8000} << 16;
    const std::vector<W> expected = {
        {0x19, 0x8000ull | 0x8000ull << 32}, {0x43, 0x8000000068ull},
        {0x01, 0}, {0x05, at}, {0x01, 0xA0825B}, {0x05, at},
        {0x01, 0}, {0x05, at}, {0x01, 0x808080}, {0x05, at},
    };
    EXPECT_EQ(test::GifRegisterWrites(test::WalkOrderingTable(kWork).GifRecords()), expected);
  }
}

}  // namespace
}  // namespace mission_select_review_test
}  // namespace tavo::game
