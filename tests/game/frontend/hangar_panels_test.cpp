// The hangar's information panels over the hangar page's synthetic set-up:
// the opening (PopRects, then the second group, the first group with its
// tick sound and cursor lines, then the gauges), its end, the closing into
// the next mode or out of the page, the completion codes that stop the
// groups and enable the input, the texts each panel types out, the gauge
// and icon-box packets, the money marker and the cursor boxes.
#include "frontend/hangar_panels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/packets.h"
#include "frontend/hangar_page.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "hangar_page_fixture.h"
#include "menu_text_windows.h"

namespace tavo::game {
namespace hangar_panels_test {
namespace {

using namespace test::hangar;
using test::TextWindow;

constexpr std::uint32_t kGlyphs = 0x740000;
constexpr std::uint32_t kTexts = 0x530000;

class HangarPanels : public HangarPageFixture {
 protected:
  void SetUp() override {
    HangarPageFixture::SetUp();
    WriteU32(kContext + 40, 1);  // an odd frame: the tick sound waits
  }
  // A work record (mode 0, list position 7: aircraft index 13) opening the
  // panels given with PopRects of these start delays.
  static std::uint32_t Opening(std::uint16_t panels, const std::vector<float>& delays) {
    const std::uint32_t work = Work(0, 7);
    WriteU16(work + 248, panels);
    WriteU16(work + 250, 0x12);
    WriteU16(work + 242, static_cast<std::uint16_t>(delays.size()));
    for (std::uint32_t i = 0; i < delays.size(); ++i) WriteF32(kWorkRects + 16 * i + 12, delays[i]);
    return work;
  }
  static std::vector<float> Values(std::uint32_t work, std::uint32_t count) {
    std::vector<float> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(ReadF32(work + 292 + 4 * i));
    return values;
  }
  // A fresh 7-slot table at the view's address in the packet memory.
  static void FreshTable() {
    WriteU32(kContext + 56, kPackets);
    OtCreate(kView, 7);
  }
  // The GIF data the table sends.
  static std::vector<test::GifRecord> Sent() {
    const test::DmaWalk walk = test::WalkOrderingTable(kView);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk.GifRecords();
  }
};

// The opening, frame by frame, with PopRect clock steps of 1/32 and start
// delays 0, 0, 0.125, 0.25, 0.375 (values (clock - delay) x 6): the third
// PopRect reaches 1.0 on frame 10 (first group, tick sound, cursor trail),
// the fourth on frame 14 (gauges, only with the labels or the icons), the
// last passes 0.75 on frame 17 (the open sound, once; exactly 0.75 on frame
// 16 is not past it) and reaches 1.0 on frame 18 (PopRects done, second
// group). A group's clock runs from the frame after its bit is set.
TEST_F(HangarPanels, TheOpeningStartsTheGroupsAsThePopRectsGrow) {
  WriteF32(0x410270, 1.0f / 32);
  WriteF32(0x410274, 0.125f);
  WriteF32(0x41027C, 1.0f / 32);
  WriteF32(0x410280, 100.0f);
  for (const auto& [panels, gauges] : {std::pair<std::uint16_t, std::uint32_t>{0x102, 0x400}, {0x108, 0x400},
                                       {0x131, 0}}) {
    SCOPED_TRACE(panels);
    effects_.Prepare();
    const std::uint32_t work = Opening(panels, {0.0f, 0.0f, 0.125f, 0.25f, 0.375f});
    for (std::uint32_t frame = 1; frame <= 19; ++frame) {
      SCOPED_TRACE(frame);
      UpdateHangarPanelAnimation(work);
      std::uint32_t expected = 0x12;
      if (frame >= 10) expected |= 0x2220;
      if (frame >= 14) expected |= gauges;
      if (frame >= 17) expected |= 0x1000;
      if (frame >= 18) expected = (expected & ~0x10u) | 0x80;
      EXPECT_EQ(ReadU16(work + 250), expected);
      const float first = frame >= 10 ? static_cast<float>(frame - 10) / 32 : 0.0f;
      EXPECT_EQ(ReadF32(work + 256), first);
      EXPECT_EQ(ReadF32(work + 260), first);
      EXPECT_EQ(ReadF32(work + 264), frame >= 19 ? 0.125f : 0.0f);
      EXPECT_EQ(effects_.Count(13), frame >= 17 ? 1u : 0u);
      if (frame == 16) EXPECT_EQ(ReadF32(work + 292 + 16), 0.75f);
    }
    EXPECT_EQ(Values(work, 6), (std::vector<float>{3.375f, 3.375f, 2.625f, 1.875f, 1.125f, 0.0f}))
        << "the values stop with the growing; the sixth PopRect is not shown";
    EXPECT_EQ(ReadF32(work + 252), 18.0f / 32);
  }
}

// A PopRect value of exactly 1.0 has grown: the last shown one starts the
// second group, the third the first group, the fourth the gauges (step
// 0x3E2AAAAB x 6 = 1 + 2^-25, which is 1.0 as a float). A single PopRect is
// the last; with none shown nothing has grown, whatever lies before the
// values.
TEST_F(HangarPanels, APopRectOfExactlyOneHasGrown) {
  WriteU32(0x410270, 0x3E2AAAAB);
  for (const auto& [count, flags] : {std::pair<std::uint16_t, std::uint16_t>{4, 0x36A2}, {1, 0x1082}, {0, 0x12}}) {
    SCOPED_TRACE(count);
    const std::uint32_t work = Opening(0x102, std::vector<float>(count, 0.0f));
    WriteF32(work + 288, 1.0f);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(Values(work, count), std::vector<float>(count, 1.0f));
    EXPECT_EQ(ReadU16(work + 250), flags);
  }
}

// The opening ends (state 1) on the frame that begins with no PopRect
// growing and neither group running; any of the three keeps it opening.
TEST_F(HangarPanels, TheOpeningEndsOnceNothingRuns) {
  for (const auto& [before, after] :
       {std::pair<std::uint16_t, std::uint16_t>{0x3702, 0x3701}, {0x3722, 0x3722}, {0x3782, 0x3782}, {0x0112, 0x0112}}) {
    SCOPED_TRACE(before);
    const std::uint32_t work = Opening(0x101, {0.0f, 0.0f});
    WriteU16(work + 250, before);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(ReadU16(work + 250), after);
  }
}

// The closing shrinks every shown PopRect to 1 - 6 x clock; once that is
// below 0 the values are 0 and the next mode is entered, or the page is
// left: the view fades out over 2.0 and its exit state says how.
TEST_F(HangarPanels, TheClosingShrinksThePopRectsThenEntersTheNextModeOrLeaves) {
  WriteF32(0x410278, 0.0625f);
  for (const std::uint16_t next : {5, 10, 11}) {
    SCOPED_TRACE(next);
    const std::uint32_t work = Work(2, 7);
    WriteU16(work + 164, next);
    WriteU16(work + 250, 0x0404);
    WriteU16(work + 242, 3);
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(work + 292 + 4 * i, 0.875f);
    WriteU32(kView + 2428, 2);
    WriteU32(kView + 608, 4);
    WriteU32(kBackground, 8);
    WriteF32(kBackground + 12, 0.0f);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(Values(work, 4), (std::vector<float>{0.625f, 0.625f, 0.625f, 0.875f}));
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(Values(work, 4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.875f}));
    EXPECT_EQ(ReadU16(work + 250), 0x0404);
    UpdateHangarPanelAnimation(work);  // 1 - 6 x 0.1875 < 0
    if (next == 5) {
      EXPECT_EQ(ReadU16(work + 162), 5);
      EXPECT_EQ(ReadU16(work + 250), 0x12) << "the next mode opens";
      EXPECT_EQ(ReadU16(work + 248), 0x200);
      EXPECT_EQ(ReadU16(work + 242), 2);
      EXPECT_EQ(Values(work, 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
      EXPECT_EQ(ReadU32(kView + 2428), 2u);
      EXPECT_EQ(ReadU32(kView + 608), 4u);
    } else {
      EXPECT_EQ(ReadU16(work + 162), 2);
      EXPECT_EQ(ReadU16(work + 250), 0x0400) << "no transition state";
      EXPECT_EQ(Values(work, 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.875f}));
      EXPECT_EQ(ReadU32(kView + 2428), next == 10 ? 4u : 5u);
      EXPECT_EQ(ReadU32(kView + 608), 2u) << "the view fades out";
      EXPECT_EQ(ReadF32(kView + 608 + 8), 2.0f);
      EXPECT_EQ(ReadU32(kBackground), 0u) << "the menu's fade is set shown";
      EXPECT_EQ(ReadF32(kBackground + 12), 1.0f);
      // Nothing more happens on later frames.
      UpdateHangarPanelAnimation(work);
      EXPECT_EQ(ReadU16(work + 162), 2);
      EXPECT_EQ(ReadU16(work + 250), 0x0400);
    }
  }
}

// 1 - 6 x clock by the FPU's subtraction: 6 x (9 x 2^-27) = 6.75 units of the
// last place below 1.0 loses its low bits to the operand alignment, giving
// 1 - 6 units (a rounded subtraction gives 1 - 7 units). A value of exactly 0
// (6 x 0x3E2AAAAB is 1.0 as a float) is not below 0: the closing goes on.
TEST_F(HangarPanels, TheClosingValueIsAnFpuSubtraction) {
  const struct {
    float step, value;
  } cases[] = {{std::ldexp(9.0f, -27), 1.0f - std::ldexp(6.0f, -24)}, {std::bit_cast<float>(0x3E2AAAABu), 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const std::uint32_t work = Work(2, 7);
    WriteU16(work + 164, 5);
    WriteF32(0x410278, c.step);
    WriteU16(work + 250, 4);
    WriteU16(work + 242, 2);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(Values(work, 3), (std::vector<float>{c.value, c.value, 0.0f}));
    EXPECT_EQ(ReadU16(work + 250), 4u);
    EXPECT_EQ(ReadU16(work + 162), 2u);
  }
}

// The tick sound: only with its flag, only on even frames, while the header
// clock is below 0.25 or the body clock past its level (after this frame's
// clock step).
TEST_F(HangarPanels, TheTickSoundPlaysOnEvenFramesWhileAGroupTypes) {
  WriteF32(0x410280, 1.0f);
  WriteF32(0x41027C, 0.0625f);
  const struct {
    std::uint16_t flags;
    std::uint32_t frame;
    float header, body;
    bool ticks;
  } cases[] = {
      {0x2000, 2, 0.125f, 0.0f, true},    {0x2000, 3, 0.125f, 0.0f, false},  {0x0000, 2, 0.125f, 0.0f, false},
      {0x2000, 2, 0.25f, 0.5f, false},    {0x2000, 2, 0.5f, 2.0f, true},     {0x2000, 2, 0.5f, 1.0f, false},
      {0x2020, 2, 0.1875f, 0.0f, false},  // stepped to 0.25
      {0x2020, 2, 0.5f, 0.9375f, false},  {0x2020, 2, 0.5f, 0.96875f, true},  // stepped to 1.0, past 1.0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.frame << " " << c.header << " " << c.body);
    effects_.Prepare();
    const std::uint32_t work = Work(0, 7);
    WriteU16(work + 250, c.flags);
    WriteU32(kContext + 40, c.frame);
    WriteF32(work + 256, c.header);
    WriteF32(work + 260, c.body);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(effects_.Count(9), c.ticks ? 1u : 0u);
  }
}

// The texts of the panels. The font styles draw each code as a sprite
// twice its code wide, so the drawn packets give back the windows' places
// and the characters each shows.
class HangarPanelTexts : public HangarPanels {
 protected:
  void SetUp() override {
    HangarPanels::SetUp();
    test::WriteCodeWidthFontStyles(kGlyphs, {{2, 0}, {3, 0}, {4, 0}, {6, 0}, {8, 0}, {9, 0}});
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x410FF8, "#"},      {0x407218, "NAME"},    {0x407228, "DATA"},    {0x411000, "TITLE"},
        {0x407238, "L0"},     {0x407248, "L1"},      {0x407258, "L2"},      {0x407268, "L3"},
        {0x411008, "L4"},     {0x407208, "WEAPON"},  {0x411010, "NONE"},    {0x410FB8, "MAIN"},
        {0x410FC0, "A%d"},    {0x410FC8, "SUB"},     {0x410FD0, "B%d"},     {0x410FD8, "X-"},
        {0x410FE0, "Y-"},     {0x410FE8, "K%s"},     {0x410FF0, "C%d"},     {0x411020, "BUY"},
        {0x411028, "FUNDS"},  {0x411030, "%dP"},     {0x411038, "%d"},      {0x411040, "NOTRADE"},
        {kTexts, "HAWK"},     {kTexts + 16, "QUICKANDAGILE"},               {kTexts + 32, "RAIL"},
        {kTexts + 48, "LONGSHOT"}, {kTexts + 64, "I0"}, {kTexts + 80, "I1"}, {kTexts + 96, "I2"},
        {kTexts + 112, "I3"}, {kTexts + 128, "I4"},    {kTexts + 144, "DARK"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    // Aircraft index 13's name and description.
    WriteU32(0x39DA80 + 60 * 13, kTexts);
    WriteU32(0x39DA80 + 60 * 13 + 4, kTexts + 16);
    for (std::uint32_t i = 0; i < 5; ++i) WriteU32(0x39E000 + 4 * i, kTexts + 64 + 16 * i);
    WriteU32(0x39E014, kTexts + 144);
    // Every weapon kind's name and caption.
    NameOnlyKind(kAnyKind);
  }
  // The weapon kind name and caption tables: `kind` named as "RAIL" with the
  // caption "LONGSHOT", every other kind "DUD" (all of them for kAnyKind).
  static constexpr std::uint32_t kAnyKind = 16;
  static void NameOnlyKind(std::uint32_t kind) {
    WriteString(kTexts + 512, "DUD");
    for (std::uint32_t k = 0; k < 16; ++k) {
      const bool named = kind == kAnyKind || k == kind;
      WriteU32(0x2A1BF0 + 4 * k, named ? kTexts + 32 : kTexts + 512);
      WriteU32(0x2A1C30 + 4 * k, named ? kTexts + 48 : kTexts + 512);
    }
  }
  // The windows one panel draws in a 2D pass of its own, with the header
  // and body clocks given (the reveal values are 80 times the clocks).
  template <typename Panel>
  static std::vector<TextWindow> Windows(std::uint32_t work, float header, float body, Panel panel,
                                         std::uint32_t* code = nullptr) {
    WriteF32(work + 256, header);
    WriteF32(work + 260, body);
    FreshTable();
    const std::uint32_t from = ReadU32(kContext + 56);
    Begin2DFrame(kView, 6);
    const std::uint32_t result = panel(work);
    End2DFrame();
    if (code != nullptr) *code = result;
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

// The name panel: the header's two texts 8 characters apart; the body (12
// characters behind the body clock) the aircraft's name and, 12 characters
// later, its description; the code counts the description's length + 12.
TEST_F(HangarPanelTexts, TheNamePanelTypesTheAircraftsNameAndDescription) {
  const std::uint32_t work = Work(0, 7);
  const auto name = [](std::uint32_t w) { return DrawHangarNamePanel(w); };
  std::uint32_t code = 9;
  EXPECT_EQ(Windows(work, 0.125f, 0.25f, name, &code),
            (std::vector<TextWindow>{{448, 1424, "#"}, {640, 1424, "NA"}, {640, 1632, "HAWK"}}));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Windows(work, 1.0f, 0.4375f, name, &code),  // b = 23
            (std::vector<TextWindow>{{448, 1424, "#"}, {640, 1424, "NAME"}, {640, 1632, "HAWK"},
                                     {640, 1936, "QUICKANDAGI"}}));
  EXPECT_EQ(code, 0u) << "23 - 25 characters";
  Windows(work, 1.0f, 0.5f, name, &code);  // b = 28: 3 past the description
  EXPECT_EQ(code, 1u);
  Windows(work, 1.0f, 0.5f + 0.0625f, name, &code);  // b = 33: 8 past
  EXPECT_EQ(code, 3u);
  Windows(work, 1.0f, 0.46875f, name, &code);  // b = 25.5
  EXPECT_EQ(code, 1u) << "0.5 past";
  Windows(work, 1.0f, 0.5078125f, name, &code);  // b = 28.625
  EXPECT_EQ(code, 1u) << "3.625 past";
  // Nothing at all before the clocks start; the body stays empty at b = 0.
  EXPECT_EQ(Windows(work, 0.0f, 0.125f, name, &code), (std::vector<TextWindow>{}));
  EXPECT_EQ(code, 0u);
}

// An aircraft index outside the 21 records shows aircraft 1's name and
// description.
TEST_F(HangarPanelTexts, TheNamePanelPastTheRecordsShowsAircraftOne) {
  const std::pair<std::uint32_t, const char*> texts[] = {
      {kTexts + 160, "ONE"}, {kTexts + 176, "FIRST"}, {kTexts + 192, "LAST"}, {kTexts + 208, "TWENTYFIRST"}};
  for (const auto& [address, text] : texts) WriteString(address, text);
  WriteU32(0x39DA80, kTexts + 160);
  WriteU32(0x39DA80 + 4, kTexts + 176);
  WriteU32(0x39DA80 + 60 * 20, kTexts + 192);
  WriteU32(0x39DA80 + 60 * 20 + 4, kTexts + 208);
  const struct {
    std::int16_t index;
    const char *name, *description;
  } cases[] = {{0, "ONE", "FIRST"}, {20, "LAST", "TWENTYFIRST"}, {21, "ONE", "FIRST"}, {-1, "ONE", "FIRST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const std::uint32_t work = Work(0, 7);
    WriteU16(work + 236, static_cast<std::uint16_t>(c.index));
    EXPECT_EQ(Windows(work, 0.0f, 1.0f, [](std::uint32_t w) { return DrawHangarNamePanel(w); }),
              (std::vector<TextWindow>{{640, 1632, c.name}, {640, 1936, c.description}}));
  }
}

// The labels panel types its seven texts 8 characters apart from the header
// clock alone (four labels from the table, not a fifth); its code counts 63
// characters.
TEST_F(HangarPanelTexts, TheLabelsPanelStaggersItsTexts) {
  WriteString(0x407278, "L5");
  const std::uint32_t work = Work(0, 7);
  const auto labels = [](std::uint32_t w) { return DrawHangarLabelPanel(w); };
  std::uint32_t code = 9;
  EXPECT_EQ(Windows(work, 0.0125f, 0.0f, labels, &code), (std::vector<TextWindow>{{448, 2624, "#"}}));  // l = 1
  EXPECT_EQ(Windows(work, 0.421875f, 0.0f, labels),  // l = 33.75: the second label at 1.75
            (std::vector<TextWindow>{
                {448, 2624, "#"}, {640, 2624, "DATA"}, {640, 2800, "TITLE"}, {640, 3152, "L0"}, {640, 3504, "L"}}));
  EXPECT_EQ(Windows(work, 0.375f, 0.0f, labels, &code),  // l = 30
            (std::vector<TextWindow>{{448, 2624, "#"}, {640, 2624, "DATA"}, {640, 2800, "TITLE"}, {640, 3152, "L0"}}));
  EXPECT_EQ(code, 0u);
  Windows(work, 0.8125f, 0.0f, labels, &code);  // l = 65
  EXPECT_EQ(code, 1u);
  Windows(work, 0.7875f, 0.0f, labels, &code);  // l = 63
  EXPECT_EQ(code, 0u) << "exactly 63: not typing";
  EXPECT_EQ(Windows(work, 0.875f, 0.0f, labels, &code),  // l = 70
            (std::vector<TextWindow>{{448, 2624, "#"},
                                     {640, 2624, "DATA"},
                                     {640, 2800, "TITLE"},
                                     {640, 3152, "L0"},
                                     {640, 3504, "L1"},
                                     {640, 3856, "L2"},
                                     {640, 4208, "L3"},
                                     {640, 4560, "L4"}}));
  EXPECT_EQ(code, 3u);
}

// The special weapon panel: the weapon kind's name and caption, or the
// "none" text in the special-weapon modes when no special weapon is
// available at the position (length 6 for the code).
TEST_F(HangarPanelTexts, TheSpecialWeaponPanelNamesTheKindOrNone) {
  const std::uint32_t work = Work(5, 7);
  std::uint32_t code = 9;
  NameOnlyKind(4);  // aircraft 14's first slot
  EXPECT_EQ(Windows(work, 0.25f, 0.5f,
                    [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, false); }, &code),  // b = 30
            (std::vector<TextWindow>{{448, 1424, "#"}, {640, 1424, "WEAPON"}, {640, 1632, "RAIL"},
                                     {640, 1936, "LONGSHOT"}}));
  EXPECT_EQ(code, 3u) << "30 - 20";
  Windows(work, 0.1f, 0.3125f, [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, false); }, &code);  // b = 15
  EXPECT_EQ(code, 0u);
  Windows(work, 0.0f, 0.3828125f, [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, false); }, &code);
  EXPECT_EQ(code, 1u) << "b = 20.625: 0.625 past the caption";
  Windows(work, 0.0f, 0.421875f, [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, false); }, &code);
  EXPECT_EQ(code, 1u) << "b = 23.75: 3.75 past the caption";
  EXPECT_EQ(Windows(work, 0.0f, 0.1375f,
                    [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, true); }, &code),  // b = 1
            (std::vector<TextWindow>{{640, 1632, "N"}}));
  EXPECT_EQ(code, 0u);
  Windows(work, 0.0f, 0.203125f, [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, true); }, &code);
  EXPECT_EQ(code, 1u) << "b = 6.25: 0.25 past the length 6";
  EXPECT_EQ(Windows(work, 0.0f, 0.25f,
                    [](std::uint32_t w) { return DrawSpecialWeaponPanel(w, true); }, &code),  // b = 10
            (std::vector<TextWindow>{{640, 1632, "NONE"}}));
  EXPECT_EQ(code, 1u) << "10 - 6";
  // The drawing of all panels decides "none" from the weapon masks: mode 5
  // with no special weapon at the position.
  WriteU16(work + 248, 0x4);
  WriteF32(work + 256, 0.0f);
  WriteF32(work + 260, 0.25f);
  FreshTable();
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawHangarTextPanels(kView, 6, work, 0x4);
  EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), (std::vector<TextWindow>{{640, 1632, "NONE"}}));
}

// The icon captions: lit ones from the caption table by the icon bits, the
// dark text for the others and for all of them without a special weapon.
TEST_F(HangarPanelTexts, TheIconCaptionsFollowTheIconBits) {
  const std::uint32_t work = Work(0, 7);
  WriteU32(work + 336, 0b10101);
  std::uint32_t code = 9;
  EXPECT_EQ(Windows(work, 0.25f, 1.0f, [](std::uint32_t w) { return DrawHangarIconPanel(w, false); }, &code),
            (std::vector<TextWindow>{{448, 2864, "#"},
                                     {640, 2864, "DATA"},
                                     {768, 3152, "I0"},
                                     {768, 3568, "DARK"},
                                     {768, 3984, "I2"},
                                     {768, 4400, "DARK"},
                                     {768, 4816, "I4"}}));
  EXPECT_EQ(code, 3u) << "72 - 50";
  const std::vector<TextWindow> dark =
      Windows(work, 0.0f, 0.5f, [](std::uint32_t w) { return DrawHangarIconPanel(w, true); }, &code);  // b = 32
  EXPECT_EQ(dark, (std::vector<TextWindow>{{768, 3152, "DARK"},
                                           {768, 3568, "DARK"},
                                           {768, 3984, "DARK"},
                                           {768, 4400, "DARK"}}))
      << "the fifth caption starts at b - 32 = 0";
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Windows(work, 0.0f, 0.25f, [](std::uint32_t w) { return DrawHangarIconPanel(w, true); }),  // b = 12
            (std::vector<TextWindow>{{768, 3152, "DARK"}, {768, 3568, "DARK"}}))
      << "the second caption at b - 8 = 4";
  EXPECT_EQ(Windows(work, 0.0f, 0.1125f, [](std::uint32_t w) { return DrawHangarIconPanel(w, true); }),  // b = 1
            (std::vector<TextWindow>{{768, 3152, "D"}}));
}

// The weapon data: the type record's two numbers and the special weapon's
// kind name and count, formatted; without a special weapon the two formats
// of their own.
TEST_F(HangarPanelTexts, TheWeaponDataFormatsTheTypeRecord) {
  const std::uint32_t work = Work(5, 7, 0, 2);
  WriteU16(0x2A1CD8 + 16 * 14, static_cast<std::uint16_t>(-12));
  WriteU16(0x2A1CD8 + 16 * 14 + 2, 345);
  WriteU16(0x2A1CD8 + 16 * 14 + 4 + 8 + 2, 67);  // slot 2's count
  std::uint32_t code = 9;
  NameOnlyKind(6);  // aircraft 14's slot 2
  EXPECT_EQ(Windows(work, 0.25f, 1.0f, [](std::uint32_t w) { return DrawWeaponDataPanel(w, false); }, &code),
            (std::vector<TextWindow>{{8448, 3168, "WEAPON"},
                                     {8448, 3344, "MAIN"},
                                     {8448, 3552, "A-12"},
                                     {8448, 3824, "SUB"},
                                     {8448, 4032, "B345"},
                                     {8448, 4304, "KRAIL"},
                                     {8448, 4512, "C67"}}));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(Windows(work, 0.0f, 0.4375f, [](std::uint32_t w) { return DrawWeaponDataPanel(w, true); }, &code),
            (std::vector<TextWindow>{{8448, 3344, "MAIN"},
                                     {8448, 3552, "A-12"},
                                     {8448, 3824, "SUB"},
                                     {8448, 4032, "B345"},
                                     {8448, 4304, "X-"},
                                     {8448, 4512, "Y-"}}));
  EXPECT_EQ(code, 1u) << "19 - 18";
  EXPECT_EQ(Windows(work, 0.0f, 0.2125f, [](std::uint32_t w) { return DrawWeaponDataPanel(w, true); }),  // b = 1
            (std::vector<TextWindow>{{8448, 3344, "M"}}));
}

// A special weapon past the three slots reads slot 0; an aircraft index of
// 21 or more reads aircraft 1's type record (s16 +0 here 10 x the aircraft
// number + 1, slot 0's count 10 x the number + 9).
TEST_F(HangarPanelTexts, TheWeaponDataPastTheSlotsOrAircraftReadsTheFirst) {
  for (const std::uint32_t n : {1, 14, 21}) {
    WriteU16(0x2A1CD8 + 16 * n, static_cast<std::uint16_t>(10 * n + 1));
    WriteU16(0x2A1CD8 + 16 * n + 4 + 2, static_cast<std::uint16_t>(10 * n + 9));
    WriteU16(0x2A1CD8 + 16 * n + 4 + 8 + 2, 7);
  }
  const struct {
    std::int16_t index, weapon;
    const char *type, *count;
    std::uint32_t kind;
  } cases[] = {{13, 3, "A141", "C149", 4}, {13, 2, "A141", "C7", 6}, {20, 0, "A211", "C219", 1},
               {21, 0, "A11", "C19", 1},   {22, 2, "A11", "C7", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.weapon);
    const std::uint32_t work = Work(0, 7, 0, c.weapon);
    WriteU16(work + 236, static_cast<std::uint16_t>(c.index));
    NameOnlyKind(c.kind);
    EXPECT_EQ(Windows(work, 0.0f, 1.0f, [](std::uint32_t w) { return DrawWeaponDataPanel(w, false); }),
              (std::vector<TextWindow>{{8448, 3344, "MAIN"},
                                       {8448, 3552, c.type},
                                       {8448, 3824, "SUB"},
                                       {8448, 4032, "B0"},
                                       {8448, 4304, "KRAIL"},
                                       {8448, 4512, c.count}}));
  }
}

// The colours of the letters one pass drew (RGBAQ writes, low 24 bits).
std::set<std::uint64_t> LetterColours(const std::vector<test::GifRecord>& records) {
  std::set<std::uint64_t> colours;
  for (const auto& [reg, value] : test::GifRegisterWrites(records))
    if (reg == 0x01) colours.insert(value & 0xFFFFFF);
  return colours;
}

// The money panel: the points, the trade's amount with its sign (or the
// no-trade text further right) and the total after it; red once the body
// clock passes its level when the total would be below 0.
TEST_F(HangarPanelTexts, TheMoneyPanelShowsTheTradeAndTurnsRedWhenShort) {
  WriteF32(0x410250, 0.5f);
  const std::uint32_t work = Work(3, 7);
  WriteU32(work + 328, 500);
  std::uint32_t code = 9;
  EXPECT_EQ(Windows(work, 1.0f, 1.0f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, -320); }, &code),
            (std::vector<TextWindow>{{7680, 1552, "BUY"}, {7808, 1792, "500P"}, {7808, 2064, "-320"},
                                     {7808, 2464, "180P"}}));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(LetterColours(Sent()), (std::set<std::uint64_t>{0xC1B199}));
  WriteU16(work + 162, 4);
  EXPECT_EQ(Windows(work, 0.0f, 0.5f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, 75); }, &code),  // l = 16
            (std::vector<TextWindow>{{7808, 2064, "+75"}, {7808, 2464, "575P"}}));
  EXPECT_EQ(code, 0u) << "16 - 17";
  EXPECT_EQ(Windows(work, 0.1f, 0.5f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, 0); }, &code),
            (std::vector<TextWindow>{{7680, 1552, "FUNDS"}, {8768, 2064, "NOTRADE"}, {7808, 2464, "500P"}}));
  // Short of points: red only past the level.
  Windows(work, 1.0f, 0.5f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, -501); });
  EXPECT_EQ(LetterColours(Sent()), (std::set<std::uint64_t>{0xC1B199}));
  Windows(work, 1.0f, 0.5625f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, -501); });
  EXPECT_EQ(LetterColours(Sent()), (std::set<std::uint64_t>{0x1067}));
  Windows(work, 1.0f, 0.5625f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, -500); });
  EXPECT_EQ(LetterColours(Sent()), (std::set<std::uint64_t>{0xC1B199})) << "exactly 0 left";
  // The buying title in modes 3 and 6 only.
  for (const auto& [mode, title] : {std::pair<std::uint16_t, const char*>{3, "BUY"}, {4, "FUNDS"}, {6, "BUY"},
                                    {7, "FUNDS"}}) {
    SCOPED_TRACE(mode);
    WriteU16(work + 162, mode);
    EXPECT_EQ(Windows(work, 0.1f, 0.0f, [](std::uint32_t w) { return DrawHangarMoneyPanel(w, 0); }),
              (std::vector<TextWindow>{{7680, 1552, title}}));
  }
}

// The ownership grid: a glyph per shown position of colour word 0, one
// character later each; then the selected position's colour 1 and 2 cells
// one character after the last. The weapon cells: the selected position's
// three special-weapon states. Position past the list: position 0.
TEST_F(HangarPanelTexts, TheOwnershipGridAndWeaponCellsShowTheStates) {
  const std::uint32_t work = Work(0, 3);
  // Positions 0, 2, 3 and 20; the bits of a position 21 are past the list.
  WriteU64(work + 112, 3ull << 0 | 1ull << 4 | 2ull << 6 | 3ull << 40 | 3ull << 42);
  WriteU64(work + 120, 2ull << 6);
  WriteU64(work + 128, 3ull << 6);
  WriteU64(work + 136, 1ull << 6);
  WriteU64(work + 144, 2ull << 6);
  WriteU64(work + 152, 3ull << 6 | 2ull << 0);
  WriteF32(work + 264, 0.09375f);  // c = 7.5
  FreshTable();
  std::uint32_t from = ReadU32(kContext + 56);
  Begin2DFrame(kView, 6);
  const std::uint32_t grid = DrawOwnershipGrid(work);
  const std::uint32_t cells = DrawWeaponOwnershipCells(work);
  End2DFrame();
  EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)),
            (std::vector<TextWindow>{{2880, 3136, "2"},
                                     {3328, 3136, "0"},
                                     {3552, 3136, "1"},
                                     {7360, 3136, "2"},
                                     {3552, 2928, "1"},
                                     {3552, 3344, "2"},
                                     {4672, 3104, "0"},
                                     {4992, 3104, "1"},
                                     {5312, 3104, "2"}}));
  EXPECT_EQ(grid, 1u) << "7.5 - 4 glyphs - 2";
  EXPECT_EQ(cells, 3u);
  WriteF32(work + 264, 1.0f);  // c = 80
  WriteU32(work + 232, 21);
  WriteU16(work + 160, 1);  // player 1: the word after the cells' three has a state at position 0
  FreshTable();
  from = ReadU32(kContext + 56);
  Begin2DFrame(kView, 6);
  EXPECT_EQ(DrawOwnershipGrid(work), 3u);
  EXPECT_EQ(DrawWeaponOwnershipCells(work), 3u);
  End2DFrame();
  const std::vector<TextWindow> drawn = test::DrawnTextWindows(from, ReadU32(kContext + 56));
  EXPECT_EQ(drawn, (std::vector<TextWindow>{{2880, 3136, "2"},
                                            {3328, 3136, "0"},
                                            {3552, 3136, "1"},
                                            {7360, 3136, "2"},
                                            {5312, 3104, "1"}}))
      << "position 0's cells";
}

// The text panels' code: the codes of the first group's panels the flags
// show ANDed, | those of the second group's ANDed x 4; a group without a
// panel shown counts as typed out. Header 1.0 and body 0: the labels are
// typed out, every other first-group panel has not started; header 0.5 and
// body 1.0: the name is typed out, the labels have not started. Two grid
// glyphs and a special weapon in each cell: a second clock of 7.5
// characters has the grid (7.5 - 2 - 2) typing and the cells (7.5 - 3)
// typed out, one of 6.25 both typing; with 0 neither has started.
TEST_F(HangarPanelTexts, TheTextPanelsCodeANDsEachGroupsPanels) {
  const struct {
    std::uint16_t panels;
    float header, body, second;
    std::uint32_t code;
  } cases[] = {
      {0x002, 1.0f, 0.0f, 0.0f, 15},     {0x001, 0.5f, 1.0f, 0.0f, 15},     {0x003, 0.5f, 1.0f, 0.0f, 12},
      {0x100, 0.0f, 0.0f, 0.09375f, 7},  {0x200, 0.0f, 0.0f, 0.09375f, 15}, {0x200, 0.0f, 0.0f, 0.078125f, 7},
      {0x300, 0.0f, 0.0f, 0.09375f, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.panels << " " << c.header << " " << c.body << " " << c.second);
    const std::uint32_t work = Work(0, 7);
    WriteU64(work + 112, 1ull | 1ull << 2);
    for (std::uint32_t k = 3; k < 6; ++k) WriteU64(work + 112 + 8 * k, 1ull << 14);
    WriteF32(work + 256, c.header);
    WriteF32(work + 260, c.body);
    WriteF32(work + 264, c.second);
    FreshTable();
    EXPECT_EQ(DrawHangarTextPanels(kView, 6, work, c.panels), c.code);
  }
}

// Each text in its style: the headers and their marks (4), the names (2),
// the descriptions, labels, captions and data (3, also the data without a
// special weapon), the money texts (the title 4, the points, amount and total
// 6), the grid's glyphs (9) and the cells' (8) move down by half their
// style's line height.
TEST_F(HangarPanelTexts, EachTextInItsStyle) {
  const std::uint32_t work = Work(0, 7);
  WriteU64(work + 112, 1ull);
  for (std::uint32_t k = 1; k < 4; ++k) WriteU64(work + 112 + 8 * k, 1ull << 14);
  WriteF32(work + 256, 1.0f);
  WriteF32(work + 260, 1.0f);
  WriteF32(work + 264, 1.0f);
  const auto draw = [work] {
    FreshTable();
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawHangarTextPanels(kView, 6, work, 0x33F);
    Begin2DFrame(kView, 6);
    DrawWeaponDataPanel(work, true);
    End2DFrame();
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  };
  const std::vector<TextWindow> flat = draw();
  test::WriteCodeWidthFontStyles(kGlyphs, {{2, 32}, {3, 64}, {4, 128}, {6, 256}, {8, 512}, {9, 1024}});
  const std::vector<TextWindow> styled = draw();
  EXPECT_EQ(test::WindowDrops(flat, styled),
            (std::vector<std::int32_t>{64, 64, 16, 32,                      // name
                                       64, 64, 32, 32, 32, 32, 32, 32,      // labels
                                       64, 64, 16, 32,                      // special weapon
                                       64, 64, 32, 32, 32, 32, 32,          // icon captions
                                       64, 32, 32, 32, 32, 32, 32,          // weapon data
                                       64, 128, 128, 128,                   // money
                                       512, 512, 512, 256,                  // grid and cells
                                       64, 32, 32, 32, 32, 32, 32}));       // weapon data without a weapon
}

// The group flags after the texts: the tick sound stops once both groups
// have started, the first group's clocks once it is typed out, and the
// second group's end enables the input; only flags set at entry change.
TEST_F(HangarPanelTexts, TheTextCodesEndTheGroupsAndEnableTheInput) {
  const struct {
    std::uint16_t before;
    float body, second;
    std::uint16_t after;
  } cases[] = {
      {0x22A2, 1.0f, 1.0f, 0x0302},     // both typed out
      {0x22A2, 0.5f, 0.0f, 0x22A2},     // the first typing, the second not started
      {0x22A2, 0.5f, 0.03125f, 0x02A2},  // both typing
      {0x22A2, 0.5f, 1.0f, 0x0322},     // the second typed out
      {0x22A2, 1.0f, 0.0f, 0x2282},     // the first typed out
      {0x0002, 1.0f, 1.0f, 0x0002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.body << " " << c.second);
    const std::uint32_t work = Work(0, 7);
    WriteU16(work + 248, 0x101);
    WriteU16(work + 250, c.before);
    WriteU16(work + 0, 1);  // the cursor moving: no cursor box
    WriteF32(work + 256, 1.0f);
    WriteF32(work + 260, c.body);
    WriteF32(work + 264, c.second);
    FreshTable();
    DrawHangarPanels(kView, 6, work);
    EXPECT_EQ(ReadU16(work + 250), c.after);
  }
}

// The points of a set of vertices the table sends.
std::set<std::pair<std::uint32_t, std::uint32_t>> Points(const std::vector<test::GifRecord>& records) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> points;
  for (const test::GifVertex& v : test::GifVertices(records)) points.insert({v.X(), v.Y()});
  return points;
}
bool Has(const std::set<std::pair<std::uint32_t, std::uint32_t>>& points, std::uint32_t x, std::uint32_t y) {
  return points.count({x, y}) != 0;
}

// With the gauges flag: the six gauges at x 640, y 3008 + 352i, 2560 wide,
// filled to 24 + int(2528 x value) and the five icon boxes at y 3040 + 416i,
// framed twice where the icon bits (lit once the body clock passes its
// level, dark in the weapon modes without a special weapon) have the box's
// bit; all on a 640 x 448 screen with its top-left at 0. The gauges go with
// the labels panel, the boxes with the icon captions.
TEST_F(HangarPanels, TheGaugesAndIconBoxesFollowTheValuesAndIconBits) {
  WriteU16(kContext + 112, 512);  // the text pass's screen, unlike the packets' own 640 x 448
  WriteU16(kContext + 114, 224);
  WriteF32(0x41025C, 0.5f);
  WriteU8(0x2A1F00 + 4, 0x05);  // icon bits of weapon kind 4 (aircraft 14, slot 0)
  const float fills[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f};
  const std::uint32_t fill_x[] = {664, 1296, 1928, 2560, 3192, 980};
  const struct {
    std::uint16_t panels, mode, flags;
    float body;
    std::uint64_t weapons;  // weapon mask 0
    bool gauges, boxes;
    std::uint32_t bits;
  } cases[] = {
      {0x0A, 0, 0x400, 1.0f, 0, true, true, 5},         {0x0A, 0, 0x400, 0.5f, 0, true, true, 0},
      {0x0A, 6, 0x400, 1.0f, 0, true, true, 0},         {0x0A, 6, 0x400, 1.0f, 1ull << 7, true, true, 5},
      {0x0A, 0, 0x000, 1.0f, 0, false, false, 0},       {0x08, 0, 0x400, 1.0f, 0, false, true, 5},
      {0x02, 0, 0x400, 1.0f, 0, true, false, 0},        {0x08, 4, 0x400, 1.0f, 0, false, true, 5},
      {0x08, 5, 0x400, 1.0f, 0, false, true, 0},        {0x08, 7, 0x400, 1.0f, 0, false, true, 0},
      {0x08, 8, 0x400, 1.0f, 0, false, true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.panels << " " << c.mode << " " << c.flags << " " << c.body << " "
                                    << c.weapons);
    const std::uint32_t work = Work(c.mode, 7, 0, 0, {0, 0, 0}, {c.weapons, 0, 0});
    WriteU16(work + 248, c.panels);
    WriteU16(work + 250, c.flags);
    WriteF32(work + 260, c.body);
    for (std::uint32_t i = 0; i < 6; ++i) WriteF32(work + 268 + 4 * i, fills[i]);
    FreshTable();
    DrawHangarPanels(kView, 6, work);
    EXPECT_EQ(ReadU32(work + 336), 5u);
    const std::vector<test::GifRecord> sent = Sent();
    const auto points = Points(sent);
    for (std::uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(Has(points, 640, 3008 + 352 * i), c.gauges) << i;
      EXPECT_EQ(Has(points, 3200, 3008 + 352 * i + 80), c.gauges) << i;
      EXPECT_EQ(Has(points, fill_x[i], 3008 + 352 * i + 64), c.gauges) << i;
    }
    EXPECT_FALSE(Has(points, 640, 3008 + 352 * 6)) << "six gauges";
    EXPECT_FALSE(Has(points, 640, 3040 + 416 * 5)) << "five boxes";
    for (std::uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(Has(points, 640 + 2416, 3040 + 416 * i + 352), c.boxes) << i;
      EXPECT_EQ(Has(points, 704, 3104 + 416 * i), c.boxes && ((c.bits >> i) & 1)) << i;
    }
    bool origin = false, screen = false;
    for (const auto& [reg, value] : test::GifRegisterWrites(sent)) {
      origin = origin || (reg == 0x19 && value == 0);
      screen = screen || (reg == 0x41 && value == (639ull << 16 | 447ull << 48));
    }
    EXPECT_EQ(origin, c.gauges || c.boxes) << "XYOFFSET_2 = 0";
    EXPECT_EQ(screen, c.gauges || c.boxes) << "SCISSOR_2 of 640 x 448";
  }
}

// The money marker: the main context's screen size, additive ALPHA_2, the
// PopRect at 0x39E018 in red when short of points, and its line once the
// value reaches the level.
TEST_F(HangarPanels, TheMoneyMarkerIsRedWhenShortAndLinedWhenGrown) {
  WriteU16(kContext + 112, 512);
  WriteU16(kContext + 114, 224);
  WriteF32(0x410254, 0.5f);
  WriteU16(0x39E018, 4000);
  WriteU16(0x39E01A, 2000);
  WriteU16(0x39E01C, 800);
  WriteU16(0x39E01E, 320);
  const struct {
    float value;
    bool short_of_points;
    std::uint64_t colour;
    bool line;
  } cases[] = {{1.0f, false, 0xD1C1A9, true}, {1.0f, true, 0x1067, true}, {0.25f, false, 0xD1C1A9, false},
               {0.5f, false, 0xD1C1A9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.short_of_points);
    FreshTable();
    DrawMoneyMarker(c.value, kView, 6, c.short_of_points);
    const std::vector<test::GifRecord> sent = Sent();
    std::set<std::uint64_t> colours;
    std::uint64_t alpha = 0, scissor = 0;
    for (const auto& [reg, value] : test::GifRegisterWrites(sent)) {
      if (reg == 0x01) colours.insert(value);
      if (reg == 0x43) alpha = value;
      if (reg == 0x41) scissor = value;
    }
    EXPECT_EQ(colours, (std::set<std::uint64_t>{c.colour}));
    EXPECT_EQ(alpha, 0x8000000068u);
    EXPECT_EQ(scissor, 511ull << 16 | 223ull << 48);
    const auto points = Points(sent);
    EXPECT_EQ(Has(points, 0x8A00, 0x7B10) && Has(points, 0x91A0, 0x7B10), c.line);
    if (c.value == 1.0f) {
      EXPECT_TRUE(Has(points, 3600, 1840));
      EXPECT_TRUE(Has(points, 4400, 2160));
    }
  }
}

// With the money panel the last PopRect is the marker's: one PopRect fewer
// is drawn as PopRects and the marker takes the last value; without any
// PopRect there is no marker either, whatever lies before the values.
TEST_F(HangarPanels, TheMoneyPanelsLastPopRectIsTheMarker) {
  WriteF32(0x410254, 0.5f);
  WriteU16(0x39E018, 4000);
  WriteU16(0x39E01A, 2000);
  WriteU16(0x39E01C, 800);
  WriteU16(0x39E01E, 320);
  for (const auto& [panels, count] : {std::pair<std::uint16_t, std::uint16_t>{0x21, 2}, {0x01, 2}, {0x21, 0}}) {
    SCOPED_TRACE(testing::Message() << panels << " " << count);
    const std::uint32_t work = Work(3, 7);
    WriteU16(work + 248, panels);
    WriteU16(work + 242, count);
    WriteF32(work + 288, 1.0f);
    for (std::uint32_t i = 0; i < 2; ++i) {
      WriteU16(kWorkRects + 16 * i, static_cast<std::uint16_t>(1000 + 1000 * i));
      WriteU16(kWorkRects + 16 * i + 2, 1000);
      WriteU16(kWorkRects + 16 * i + 4, 200);
      WriteU16(kWorkRects + 16 * i + 6, 100);
      WriteF32(work + 292 + 4 * i, 1.0f);
    }
    FreshTable();
    DrawHangarPanels(kView, 6, work);
    const auto points = Points(Sent());
    EXPECT_EQ(Has(points, 900, 950), count == 2) << "the first PopRect";
    EXPECT_EQ(Has(points, 1900, 950), panels == 0x01) << "the second PopRect";
    EXPECT_EQ(Has(points, 3600, 1840), panels == 0x21 && count == 2) << "the marker";
    EXPECT_EQ(Has(points, 0x8A00, 0x7B10), panels == 0x21 && count == 2);
  }
}

// The cursor boxes: with input enabled and the cursor at rest, the list box
// at the position and the row of the colour (row 0 past colour 3), the
// weapon box at the weapon, each 192 units wide (179 high) and pulsing with
// the main context's frame counter (speed 0.5 and a phase of 2 pi: black on
// odd frames, the full red on even ones).
TEST_F(HangarPanels, TheCursorBoxesWaitForTheInputAndARestingCursor) {
  test::WriteGuestMathTables(0x4F0000);
  WriteF32(0x410100, 0.5f);
  WriteF32(0x410104, 6.2831855f);
  for (std::uint32_t r = 0; r < 4; ++r) WriteU32(0x39E028 + 4 * r, 2900 + 100 * r);
  const struct {
    std::uint16_t panels, flags, moving;
    std::int16_t colour;
    std::uint32_t frame;
    bool list, weapons;
    std::uint32_t row_y;
  } cases[] = {
      {0x100, 0x100, 0, 1, 2, true, false, 3000},   {0x100, 0x100, 0, 3, 1, true, false, 3200},
      {0x100, 0x100, 0, 4, 2, true, false, 2900},   {0x100, 0x100, 0, -1, 2, true, false, 2900},
      {0x200, 0x100, 0, 0, 1, false, true, 2900},   {0x300, 0x100, 0, 1, 2, true, true, 3000},
      {0x300, 0x100, 1, 1, 2, false, false, 3000},  {0x300, 0x000, 0, 1, 2, false, false, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.panels << " " << c.flags << " " << c.moving << " " << c.colour << " "
                                    << c.frame);
    const std::uint32_t work = Work(0, 7, c.colour, 2);
    WriteU16(work + 248, c.panels);
    WriteU16(work + 250, c.flags);
    WriteU16(work + 0, c.moving);
    WriteU32(kContext + 40, c.frame);
    FreshTable();
    DrawHangarPanels(kView, 6, work);
    const std::vector<test::GifVertex> vertices = test::GifVertices(Sent());
    const auto points = Points(Sent());
    // The boxes' corners: 1 pixel in from the top-left and the bottom-right.
    EXPECT_EQ(Has(points, 4448 + 0x6C10, c.row_y + 0x7210) && Has(points, 4448 + 192 + 0x6BF0, c.row_y + 179 + 0x71F0),
              c.list);
    EXPECT_EQ(Has(points, 5344 + 0x6C10, 3128 + 0x7210) && Has(points, 5344 + 192 + 0x6BF0, 3128 + 179 + 0x71F0),
              c.weapons);
    for (const test::GifVertex& v : vertices)
      if ((v.X() == 4448 + 0x6C10 && v.Y() == c.row_y + 0x7210) || (v.X() == 5344 + 0x6C10 && v.Y() == 3128 + 0x7210))
        EXPECT_EQ(v.rgbaq, c.frame == 2 ? 0x1067u : 0u);
  }
}


// The cursor lines: the trail's crosshair at its current position (+20)
// goes with the ownership grid or the weapon cells, not with the first
// group's panels alone.
TEST_F(HangarPanels, TheCursorLinesGoWithTheListOrWeaponPanels) {
  for (const auto& [panels, drawn] :
       {std::pair<std::uint16_t, bool>{0x100, true}, {0x200, true}, {0x300, true}, {0x03F, false}}) {
    SCOPED_TRACE(panels);
    const std::uint32_t work = Work(0, 7);
    WriteU16(work + 248, panels);
    WriteU32(work + 20, 0x7300u | 0x7600u << 16);
    FreshTable();
    DrawHangarPanels(kView, 6, work);
    const auto points = Points(Sent());
    EXPECT_EQ(Has(points, 0x7300, 0x7200) && Has(points, 0x7300, 0x8E00), drawn) << "the vertical line";
    EXPECT_EQ(Has(points, 0x6C00, 0x7600) && Has(points, 0x9400, 0x7600), drawn) << "the horizontal line";
  }
}

// The money panel and the marker preview the trade of the mode (a buy in
// mode 3 of the selected colour variant on offer, a refund in mode 7 of the
// selected special weapon owned): its amount and the total; the marker is
// red while the body clock is past its level and the total below 0.
TEST_F(HangarPanelTexts, TheMoneyPanelPreviewsTheModesTrade) {
  WriteF32(0x410250, 0.5f);
  WriteF32(0x410258, 0.5f);
  WriteF32(0x410254, 0.5f);
  WriteU16(0x39E018, 4000);
  WriteU16(0x39E01A, 2000);
  WriteU16(0x39E01C, 800);
  WriteU16(0x39E01E, 320);
  const struct {
    std::uint16_t mode;
    std::int16_t colour, weapon;
    std::int32_t points;
    float body;
    std::vector<TextWindow> texts;
    std::uint64_t marker;
  } cases[] = {
      {3, 2, 0, 1000, 1.0f, {{7808, 2064, "-1420"}, {7808, 2464, "-420P"}}, 0x1067},
      {3, 2, 0, 1000, 0.5f, {{7808, 2064, "-1420"}, {7808, 2464, "-420P"}}, 0xD1C1A9},
      {3, 2, 0, 1420, 1.0f, {{7808, 2064, "-1420"}, {7808, 2464, "0P"}}, 0xD1C1A9},
      {3, 1, 0, 1000, 1.0f, {{8768, 2064, "NOTRADE"}, {7808, 2464, "1000P"}}, 0xD1C1A9},
      {7, 0, 1, 1000, 1.0f, {{7808, 2064, "+4310"}, {7808, 2464, "5310P"}}, 0xD1C1A9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.colour << " " << c.points << " " << c.body);
    const std::uint32_t work = Work(c.mode, 7, c.colour, c.weapon);
    WriteU64(work + 112 + 16, 2ull << 14);  // colour 2 on offer at position 7
    WriteU64(work + 112 + 32, 3ull << 14);  // special weapon 1 owned there
    WriteU32(work + 328, static_cast<std::uint32_t>(c.points));
    WriteU16(work + 248, 0x20);
    WriteU16(work + 242, 1);
    WriteF32(work + 292, 1.0f);
    WriteF32(work + 260, c.body);
    FreshTable();
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawHangarPanels(kView, 6, work);
    std::vector<TextWindow> texts = test::DrawnTextWindows(from, ReadU32(kContext + 56));
    std::erase_if(texts, [](const TextWindow& w) { return w.y != 2064 && w.y != 2464; });
    EXPECT_EQ(texts, c.texts);
    std::uint64_t marker = 0;
    for (const test::GifVertex& v : test::GifVertices(Sent()))
      if (v.X() == 3600 && v.Y() == 1840) marker = v.rgbaq;
    EXPECT_EQ(marker, c.marker);
  }
}

// Eight PopRects at most: a count from the record past eight grows the
// eight and leaves the PopRect list's address after their values alone; a
// negative count grows none.
TEST_F(HangarPanels, AtMostEightPopRectsGrow) {
  WriteF32(0x410270, 0.25f);
  for (const std::uint16_t count : {8, 9, 0xFFFF}) {
    SCOPED_TRACE(count);
    const std::uint32_t work = Opening(0x3F, std::vector<float>(8, 0.0f));
    WriteU16(work + 242, count);
    UpdateHangarPanelAnimation(work);
    EXPECT_EQ(Values(work, 8), std::vector<float>(8, count == 0xFFFF ? 0.0f : 1.5f));
    EXPECT_EQ(ReadU32(work + 324), kWorkRects);
    EXPECT_EQ(ReadU16(work + 250), count == 0xFFFF ? 0x12 : 0x36A2);
  }
}

}  // namespace
}  // namespace hangar_panels_test
}  // namespace tavo::game
