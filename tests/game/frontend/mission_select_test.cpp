// The mission select page: entering by entry step, loading, the strip
// view's states under pad input, the map flight's phases and blends, the
// card, the list view's item actions and exits, the help texts by state and
// the strip view's decoded packets.
#include "frontend/mission_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/guest_frame.h"
#include "framework/menu_lists.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "mission_select_guest.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace mission_select_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kMessages = 0x1B00000;
constexpr std::uint32_t kRecords = 0x2A0318;
constexpr std::uint32_t kAnchors = 0x520000;      // anchor words of every kind
constexpr std::uint32_t kEntryHelp = 0x521000;     // u16 help ids per kind, 0x40 apart
constexpr std::uint32_t kPictureChain = 0x522000;  // sub-file 1: a bare return
constexpr std::uint32_t kItemTexts = 0x523000;

// Menu buttons of port 0 and port 1.
constexpr std::uint32_t kHeld0 = kContext + 688, kPressed0 = kContext + 692, kRepeat0 = kContext + 696;
constexpr std::uint32_t kHeld1 = kContext + 704, kPressed1 = kContext + 708, kRepeat1 = kContext + 712;

class MissionSelect : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMissionSelectGuest({.context = kContext, .packets = kPackets, .arena = kArena,
                                   .background = kBackground, .mission = kMission, .anchors = kAnchors,
                                   .item_texts = kItemTexts});
    WriteU64(kPictureChain, 0x60000000);
    // Per-entry anchors and help ids of every kind.
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
      WriteU32(0x3AEEB8 + 4 * kind, kEntryHelp + 0x40 * kind);
      for (std::uint32_t e = 0; e < 16; ++e) {
        WriteU32(kAnchors + 0x100 * kind + 4 * e, (500 + 10 * e) << 16 | (1000 + 100 * e));
        WriteU16(kEntryHelp + 0x40 * kind + 2 * e, static_cast<std::uint16_t>(10 * kind + e));
      }
    }
  }

  // The page entered from `step`.
  static std::uint32_t Enter(std::uint16_t step) {
    WriteU16(kContext + 14, step);
    test::CallPageStep(EnterMissionSelect);
    return ReadU32(0x41182C);
  }
  // A strip view of `kind` with `available` entries on entry `selection`,
  // in `state`, its panel open.
  static std::uint32_t Strip(std::uint32_t kind, std::uint32_t available, std::uint32_t selection,
                             std::uint32_t state) {
    const std::uint16_t steps[] = {65, 66, 67, 68};
    const std::uint32_t work = Enter(steps[kind]);
    WriteU16(work + 1868, static_cast<std::uint16_t>(available));
    WriteU32(work + 1860, available);
    WriteU16(work + 1870, static_cast<std::uint16_t>(5152 - 160 * available));
    WriteU32(work + 1852, selection);
    WriteU32(work + 1844, state);
    WriteU16(work + 672, 0x800);  // the panel open
    WriteU32(work + 1884, 0);
    return work;
  }
  static void Buttons(std::uint32_t held, std::uint32_t pressed, std::uint32_t repeat, std::uint32_t port = 0) {
    for (const std::uint32_t a : {kHeld0, kPressed0, kRepeat0, kHeld1, kPressed1, kRepeat1}) WriteU32(a, 0);
    WriteU32((port ? kHeld1 : kHeld0), held);
    WriteU32((port ? kPressed1 : kPressed0), pressed);
    WriteU32((port ? kRepeat1 : kRepeat0), repeat);
  }
  static bool FadingOut(std::uint32_t fade) { return ReadU32(fade) == 2 && ReadF32(fade + 8) == 0.5f; }

  test::PlayedEffects effects_;
  test::CallRecorder calls_;
};

// Entering: the kind and first view by the entry step, the second-confirm
// flag of step 67, the archive, the music, the display and the Load step.
TEST_F(MissionSelect, TheEntryStepChoosesTheKindAndTheFirstView) {
  WriteF32(0x4102F0, 0.375f);
  WriteU16(0x3AF190, 0x1234);
  WriteF32(0x3AF190 + 12, 2.5f);
  const struct {
    std::uint16_t step;
    std::uint32_t kind, state, confirm_flag;
  } cases[] = {{66, 1, 0, 0}, {67, 2, 0, 1}, {68, 3, 0, 0}, {69, 0, 6, 0},
               {70, 1, 6, 0}, {71, 3, 6, 0}, {65, 0, 0, 0}, {72, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    WriteU32(0x41178C, 0);
    Memory().Fill(kArena, 0xA5, 1904);  // a stale work area
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU16(0x42D1D8, 0);
    WriteU16(0x42D1DA, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    const std::uint32_t work = Enter(c.step);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU32(work + 1840), c.kind);
    EXPECT_EQ(ReadU32(work + 1844), c.state);
    if (c.state == 0) EXPECT_EQ(ReadU32(work + 1884), c.confirm_flag);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU16(work + 16 + 16), 272);  // queued: archive 272, two sub-files into +544
    EXPECT_EQ(ReadU16(work + 16 + 18), 2);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_TRUE(ReadU16(0x42D1D8) == 4 || ReadU16(0x42D1DA) == 4);
    EXPECT_EQ(ReadU16(kContext + 16), 72);
    EXPECT_EQ(ReadU32(work + 8), 1u);  // the background drawn into the page's one-slot table
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadF32(work + 588), 1.0f);
    EXPECT_EQ(ReadF32(work + 1812), 0.0f);  // help counter
    if (c.state == 0) {
      EXPECT_EQ(ReadU32(work + 672 + 92), 0x3AF070u);  // five PopRects, the strip's line set
      EXPECT_EQ(ReadU32(work + 672 + 4), 5u);
      EXPECT_EQ(ReadU32(work + 672 + 96), work + 592);
      EXPECT_EQ(ReadU16(work + 672 + 2) & 0xC, 0xC);
      EXPECT_EQ(ReadU32(work + 1872), kAnchors + 0x100 * c.kind);
      EXPECT_EQ(ReadU32(work + 1876), 0u);
      EXPECT_EQ(ReadF32(work + 1864), 0.0f);
      EXPECT_EQ(ReadF32(work + 1880), 0.375f);  // the map's start time
      EXPECT_EQ(ReadU16(work + 656), 0x1234);     // and its first pose
      EXPECT_EQ(ReadF32(work + 668), 2.5f);
    } else {
      EXPECT_EQ(ReadU32(work + 772 + 4), 4u);  // four lists
      EXPECT_EQ(ReadF32(work + 1888), 0.0f);
      EXPECT_EQ(ReadF32(work + 1892), 0.0f);
    }
  }
}

TEST_F(MissionSelect, LoadingWaitsForTheArchiveThenRunsThePage) {
  const std::uint32_t work = Enter(66);
  test::WriteMessageFile(kMessages, "msg1", {{40, 0xFFFE}});
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  WriteU16(work + 16 + 6, 2);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the archive still loading
  LoadMissionSelect(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 72);
  WriteU16(work + 16 + 0, 1);  // served
  WriteU32(work + 544, kMessages);
  WriteU32(work + 1804, 0xFF);
  LoadMissionSelect(&result, &args);
  EXPECT_EQ(ReadU16(kContext + 16), 73);
  EXPECT_EQ(ReadU32(work + 1804), 0u);  // the help box reset
}

// The counts of the strip: the kind's entry count, kind 1's open entries
// by the records' word +4, kind 3's five without the records' bit, the
// remembered selection when it is open, and a count from the disc too long
// for the strip cut to its most.
TEST_F(MissionSelect, TheStripCountsTheKindsEntries) {
  const struct {
    const char* name;
    std::uint16_t step;
    std::uint16_t count;
    std::uint32_t records_word, records_byte;
    std::uint16_t remembered;
    std::uint32_t strip, available, selection;
  } cases[] = {
      {"kind 0", 65, 7, 0, 0, 4, 7, 7, 4},
      {"kind 0, remembered past the count", 65, 7, 0, 0, 7, 7, 7, 0},
      {"kind 1, word 0", 66, 9, 0, 0, 0, 9, 0, 0},
      {"kind 1, word 1", 66, 9, 1, 0, 0, 9, 1, 0},
      {"kind 1, word 2", 66, 9, 2, 0, 1, 9, 2, 1},
      {"kind 1, word 3", 66, 9, 3, 0, 1, 9, 2, 1},
      {"kind 1, word 4", 66, 9, 4, 0, 2, 9, 3, 2},
      {"kind 1, word 7", 66, 9, 7, 0, 2, 9, 3, 2},
      {"kind 1, word 8", 66, 9, 8, 0, 3, 9, 4, 3},
      {"kind 1, word 15", 66, 9, 15, 0, 4, 9, 4, 0},
      {"kind 1, word 16", 66, 9, 16, 0, 4, 9, 5, 4},
      {"kind 1, word 60000", 66, 9, 60000, 0, 5, 9, 5, 0},
      {"kind 2", 67, 3, 0, 0, 2, 3, 3, 2},
      {"kind 3 with the records' bit", 68, 8, 0, 1, 6, 8, 8, 6},
      {"kind 3 without it", 68, 8, 0, 2, 6, 5, 5, 0},
      {"no entries", 65, 0, 0, 0, 0, 0, 0, 0},
      {"60000 entries", 65, 60000, 0, 0, 40, 32, 32, 0},
      {"33 entries", 65, 33, 0, 0, 31, 32, 32, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t kind = c.step == 65 ? 0 : c.step - 65u;
    WriteU16(0x410E80 + 2 * kind, c.count);
    WriteU32(kRecords + 4, c.records_word);
    WriteU8(kRecords, static_cast<std::uint8_t>(c.records_byte));
    WriteU16(0x411198 + 2 * kind, c.remembered);
    const std::uint32_t work = Enter(c.step);
    EXPECT_EQ(ReadU16(work + 1868), c.strip);
    EXPECT_EQ(ReadU32(work + 1860), c.available);
    EXPECT_EQ(ReadU32(work + 1852), c.selection);
    EXPECT_EQ(ReadU32(work + 1856), c.selection);
    const auto strip_x = static_cast<std::int16_t>(5152 - 160 * c.strip);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1870)), strip_x);
    // The cursor's target: the selected box.
    EXPECT_EQ(ReadU16(work + 672 + 88), static_cast<std::uint16_t>(strip_x + 320 * c.selection + 128));
    EXPECT_EQ(ReadU16(work + 672 + 90), 3152);
    // An entry not below the available count selects entry 0.
    if (c.available > 0) {
      SelectStripEntry(work, c.available);
      EXPECT_EQ(ReadU32(work + 1852), 0u);
    }
  }
}

// The choosing state's moves, confirm and back, and the confirmation state,
// by pad input; kind 3 takes port 1's buttons too.
TEST_F(MissionSelect, TheStripStatesFollowThePads) {
  const struct {
    const char* name;
    std::uint32_t kind, available, selection, state;
    bool panel_open;
    std::uint32_t pressed, repeat, port;
    // Expected:
    std::uint32_t state_after, selection_after;
    std::uint16_t mask;
    std::int32_t sound;  // -1 none
    bool page_fade, background_fade, panel_closing;
  } cases[] = {
      {"next", 0, 4, 1, 1, true, 0, 0x08, 0, 1, 2, 0x3C, 4, false, false, false},
      {"previous", 0, 4, 1, 1, true, 0, 0x04, 0, 1, 0, 0x3C, 4, false, false, false},
      {"previous from the first", 0, 4, 0, 1, true, 0, 0x04, 0, 1, 3, 0x3C, 4, false, false, false},
      {"next from the last", 0, 4, 3, 1, true, 0, 0x08, 0, 1, 0, 0x3C, 4, false, false, false},
      {"both: previous", 0, 4, 2, 1, true, 0, 0x0C, 0, 1, 1, 0x3C, 4, false, false, false},
      {"one entry", 0, 1, 0, 1, true, 0, 0x08, 0, 1, 0, 0x30, -1, false, false, false},
      {"two entries", 0, 2, 1, 1, true, 0, 0x08, 0, 1, 0, 0x3C, 4, false, false, false},
      {"three entries, next from the first", 0, 3, 0, 1, true, 0, 0x08, 0, 1, 1, 0x3C, 4, false, false, false},
      {"list bits do not move", 0, 4, 1, 1, true, 0, 0x03, 0, 1, 1, 0x3C, -1, false, false, false},
      {"list bits neither confirm nor go back", 0, 4, 1, 1, true, 0x03, 0, 0, 1, 1, 0x3C, -1, false, false, false},
      {"the newly pressed word does not move", 0, 4, 1, 1, true, 0x08, 0, 0, 1, 1, 0x3C, -1, false, false, false},
      {"panel not open", 0, 4, 1, 1, false, 0x10, 0x08, 0, 1, 1, 0x20, -1, false, false, false},
      {"kind 3, port 1", 3, 4, 1, 1, true, 0, 0x08, 1, 1, 2, 0x3C, 4, false, false, false},
      {"kind 0, port 1 ignored", 0, 4, 1, 1, true, 0, 0x08, 1, 1, 1, 0x3C, -1, false, false, false},
      {"confirm 0x10", 0, 4, 1, 1, true, 0x10, 0x08, 0, 3, 1, 0x30, 2, true, false, true},
      {"confirm 0x40", 1, 4, 1, 1, true, 0x40, 0, 0, 3, 1, 0x30, 2, true, false, true},
      {"kind 3 confirm on port 1", 3, 4, 1, 1, true, 0x10, 0, 1, 3, 1, 0x30, 2, true, false, true},
      {"kind 2: first confirm asks again", 2, 4, 1, 1, true, 0x10, 0, 0, 2, 1, 0x30, 2, false, false, false},
      {"kind 2: second confirm starts", 2, 4, 1, 2, true, 0x10, 0, 0, 4, 1, 0x30, 2, false, true, true},
      {"back", 0, 4, 1, 1, true, 0x20, 0, 0, 5, 1, 0x20, 3, true, false, true},
      {"back while the panel opens", 0, 4, 1, 1, false, 0x20, 0, 0, 5, 1, 0x20, 3, true, false, true},
      {"back from the confirmation", 2, 4, 1, 2, true, 0x20, 0, 0, 1, 1, 0x30, 3, false, false, false},
      {"nothing in the confirmation", 2, 4, 1, 2, true, 0, 0x08, 0, 2, 1, 0x30, -1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Strip(c.kind, c.available, c.selection, c.state);
    if (!c.panel_open) WriteU16(work + 672, 0);
    WriteF32(work + 672 + 80, 3.0f);
    WriteU16(kBackground + 50, 0);
    WriteU32(kBackground, 0);
    WriteF32(kBackground + 8, 0.0f);
    Buttons(0, c.pressed, c.repeat, c.port);
    WriteU8(kMission + 39, 0);
    for (std::uint32_t b = 0; b < 4; ++b) WriteU8(kMission + b, 0xEE);
    WriteU16(work + 1850, 0xFFFF);
    std::uint32_t before[6];
    for (std::uint32_t s = 0; s < 6; ++s) before[s] = effects_.Count(s);
    StripViewLogic(work);
    EXPECT_EQ(ReadU32(work + 1844), c.state_after);
    EXPECT_EQ(ReadU32(work + 1852), c.selection_after);
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
    for (std::int32_t s = 2; s < 6; ++s) EXPECT_EQ(effects_.Count(s) - before[s], s == c.sound ? 1u : 0u) << s;
    EXPECT_EQ(FadingOut(work + 576), c.page_fade);
    EXPECT_EQ(FadingOut(kBackground), c.background_fade);
    EXPECT_EQ((ReadU16(work + 672) & 2) != 0, c.panel_closing);
    if (c.sound == 4) {
      // A move restarts window B and sends the cursor to the new box.
      EXPECT_EQ(ReadF32(work + 672 + 80), 0.0f);
      EXPECT_EQ(ReadU16(work + 672), 0x0A00);
      EXPECT_EQ(ReadU16(work + 672 + 88), 5152 - 160 * c.available + 320 * c.selection_after + 128);
      EXPECT_EQ(ReadU16(work + 672 + 90), 3152);
      EXPECT_NE(ReadU16(work + 592), 0);  // the cursor moving
    }
    if (c.background_fade) {
      EXPECT_EQ(ReadU16(work + 1848), 2);
      EXPECT_EQ(ReadU16(work + 1850), 0);
      EXPECT_EQ(ReadU8(kMission + 37), 1);
      EXPECT_EQ(ReadU8(kMission + 41), 2);
      EXPECT_EQ(ReadU8(kMission + 39), 100 + 20 + c.selection + 1 - 1);
      EXPECT_EQ(ReadU8(kMission + 0), 2);
      EXPECT_EQ(ReadU8(kMission + 1), 0);
      EXPECT_EQ(ReadU8(kMission + 2), 0xEE);
      EXPECT_EQ(ReadU8(kMission + 3), 0);
    } else {
      EXPECT_EQ(ReadU8(kMission + 39), 0);
    }
  }
}

// The opening state waits for the background and the map's third phase;
// the leaving states wait for their fades, remember the selection and go.
TEST_F(MissionSelect, TheStripLeavesWhenItsFadesAreDone) {
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x3AF1D0 + 4 * i, static_cast<float>(i));
  WriteF32(0x410304, 0.0f);  // the map time stands
  WriteF32(0x410308, 0.5f);
  const struct {
    const char* name;
    float background_level, t;
    std::uint32_t state_after;
  } opening[] = {{"ready", 0.75f, 3.0f, 1}, {"background at the level", 0.5f, 3.0f, 0}, {"map in phase 2", 0.75f, 2.5f, 0}};
  for (const auto& c : opening) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Strip(0, 4, 1, 0);
    WriteF32(kBackground + 12, c.background_level);
    WriteF32(work + 1880, c.t);
    WriteF32(0x410110, 0.25f);  // timer A's step
    WriteU16(work + 672, 0x0100);
    WriteF32(work + 672 + 76, 0.0f);
    StripViewLogic(work);
    EXPECT_EQ(ReadU32(work + 1844), c.state_after);
    EXPECT_EQ(ReadF32(work + 672 + 76), 0.0f);  // the panel waits while the strip opens
    StripViewLogic(work);
    EXPECT_EQ(ReadF32(work + 672 + 76), c.state_after == 1 ? 0.25f : 0.0f);
  }

  const struct {
    const char* name;
    std::uint32_t kind, state;
    bool page_done, background_done;
    std::uint32_t state_after;
    std::uint16_t next_scene, next_step, sub_page;
  } leaving[] = {
      {"to the list, not yet", 0, 3, false, true, 3, 0, 0, 0},
      {"to the list", 1, 3, true, false, 6, 0, 0, 0},
      {"to the mission, not yet", 2, 4, true, false, 4, 0, 0, 0},
      {"to the mission", 2, 4, false, true, 4, 2, 0, 0},
      {"back, not yet", 3, 5, false, true, 5, 0, 0, 0},
      {"back", 3, 5, true, false, 5, 0, 1, 3},
  };
  for (const auto& c : leaving) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Strip(c.kind, 4, 2, c.state);
    WriteU16(work + 1848, 2);
    WriteU16(work + 1850, 0);
    WriteU32(work + 576, c.page_done ? 8 : 2);
    WriteU32(kBackground, c.background_done ? 8 : 2);
    WriteU16(0x411198 + 2 * c.kind, 9);
    WriteU16(kContext + 12, 0);
    WriteU16(kContext + 16, 0);
    WriteU16(0x410E7E, 0);
    StripViewLogic(work);
    EXPECT_EQ(ReadU32(work + 1844), c.state_after);
    const bool left = c.state_after != c.state || c.next_scene != 0 || c.next_step != 0;
    EXPECT_EQ(ReadU16(0x411198 + 2 * c.kind), left ? 2 : 9);
    EXPECT_EQ(ReadU16(kContext + 12), c.next_scene);
    EXPECT_EQ(ReadU16(kContext + 16), c.next_step);
    EXPECT_EQ(ReadU16(0x410E7E), c.sub_page);
    if (c.next_scene == 2) EXPECT_EQ(ReadU8(kMission + 42), 0);  // kind 2: no title card
  }
}

// The map flight: the phase by the key times, the blends of the u16 fields
// (truncated toward zero) and of the scales by the clamped eased factor.
TEST_F(MissionSelect, TheMapFlightBlendsItsPosesByPhase) {
  const float keys[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x3AF1D0 + 4 * i, keys[i]);
  // Poses 0-2 and the fixed pose, which is also pose 3: anchor x, anchor y, x, y, scales.
  const struct {
    std::uint16_t ax, ay, x, y;
    float sx, sy;
  } poses[] = {{1000, 500, 2000, 3000, 1.0f, 3.0f},
               {993, 507, 4000, 0, 2.0f, 1.0f},
               {100, 100, 100, 100, 0.5f, 0.5f},
               {4088, 2824, 5120, 3584, 1.0f, 1.0f}};
  for (std::uint32_t p = 0; p < 4; ++p) {
    const std::uint32_t at = p < 3 ? 0x3AF190 + 16 * p : 0x3AF1C0;
    WriteU16(at, poses[p].ax);
    WriteU16(at + 2, poses[p].ay);
    WriteU16(at + 4, poses[p].x);
    WriteU16(at + 6, poses[p].y);
    WriteF32(at + 8, poses[p].sx);
    WriteF32(at + 12, poses[p].sy);
  }
  // Ease with b = 0, c = 3: 0.15625 at 0.25, 0.5 at 0.5.
  WriteF32(0x4102F4, 0.0f);
  WriteF32(0x4102F8, 3.0f);
  const std::uint32_t work = Strip(0, 4, 2, 1);  // strip x 4512: entry 2's box at 5280
  WriteU32(kAnchors + 4 * 2, 0x03E8'07D0);       // anchor (2000, 1000)
  const struct {
    const char* name;
    float t;
    std::uint32_t phase;
    std::uint16_t ax, ay, x, y;
    float sx, sy;
  } cases[] = {
      // Pose 0 toward pose 1 by 0.25: -7 x 0.25 = -1.75 -> -1; 7 x 0.25 -> 1; 2000 x 0.25 = 500; -3000 x 0.25 = -750.
      {"phase 0", 0.25f, 0, 999, 501, 2500, 2250, 1.15625f, 2.6875f},
      {"before the first key", -1.0f, 0, 1007, 493, 0, 6000, 2.0f, 1.0f},  // f = -1: the ease (5) clamps to 1
      {"phase 1 at its start", 1.0f, 1, 993, 507, 4000, 0, 2.0f, 1.0f},
      // Pose 2 toward the fixed pose by 0.5.
      {"phase 2 halfway", 2.5f, 2, 2094, 1462, 2610, 1842, 0.75f, 0.75f},
      {"phase 3", 3.0f, 3, 4088, 2824, 5120, 3584, 1.0f, 1.0f},
      {"phase 4", 4.99f, 4, 4088, 2824, 5120, 3584, 1.0f, 1.0f},
      // The fixed pose toward the entry's (2000, 1000, 5280, 3152) by 0.25.
      {"phase 5", 5.25f, 5, 3566, 2368, 5160, 3476, 1.0f, 1.0f},
      {"phase 6 halfway", 7.0f, 6, 2000, 1000, 5280, 3152, 1.5f, 1.5f},
      {"phase 7", 8.0f, 7, 2000, 1000, 5280, 3152, 2.0f, 2.0f},
      {"phase 7 later", 100.0f, 7, 2000, 1000, 5280, 3152, 2.0f, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepMissionMap(work, c.t), c.phase);
    EXPECT_EQ(ReadU16(work + 656), c.ax);
    EXPECT_EQ(ReadU16(work + 658), c.ay);
    EXPECT_EQ(ReadU16(work + 660), c.x);
    EXPECT_EQ(ReadU16(work + 662), c.y);
    EXPECT_EQ(ReadF32(work + 664), c.sx);
    EXPECT_EQ(ReadF32(work + 668), c.sy);
  }
  // An ease above 1 clamps to 1 (b = 3, c = 6 gives 1.25 at 0.5).
  WriteF32(0x4102F4, 3.0f);
  WriteF32(0x4102F8, 6.0f);
  EXPECT_EQ(StepMissionMap(work, 2.5f), 2u);
  EXPECT_EQ(ReadF32(work + 664), 1.0f);
  // The ease's constants as given (b = 1.5, c = 0 gives 0.3125 at 0.5).
  WriteF32(0x4102F4, 1.5f);
  WriteF32(0x4102F8, 0.0f);
  EXPECT_EQ(StepMissionMap(work, 2.5f), 2u);
  EXPECT_EQ(ReadF32(work + 664), 0.65625f);
  // And one below 0 clamps to 0 (b = -6 gives -0.6875 at 0.25): the scales stay.
  WriteF32(0x4102F4, -6.0f);
  WriteF32(0x4102F8, 3.0f);
  EXPECT_EQ(StepMissionMap(work, 2.25f), 2u);
  EXPECT_EQ(ReadF32(work + 664), 0.5f);
  EXPECT_EQ(ReadF32(work + 668), 0.5f);
  EXPECT_EQ(ReadU16(work + 656), 1097);  // the fields move by f all the same
  // The scales follow the FPU: a denormal start is flushed (a plain add
  // keeps it), and a span past the largest float stays finite.
  WriteF32(0x3AF190 + 16 + 8, std::bit_cast<float>(0x00000005u));
  WriteF32(0x3AF190 + 16 + 12, std::bit_cast<float>(0x7F7FFFFFu));
  WriteF32(0x3AF190 + 32 + 12, std::bit_cast<float>(0xFF7FFFFFu));
  WriteF32(0x4102F4, 0.0f);
  WriteF32(0x4102F8, 3.0f);
  EXPECT_EQ(StepMissionMap(work, 1.0f), 1u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadF32(work + 664)), 0u);
  EXPECT_EQ(StepMissionMap(work, 1.5f), 1u);
  const float sy = ReadF32(work + 668);
  EXPECT_TRUE(std::isfinite(sy)) << sy;
  EXPECT_GT(sy, 1e38f);
}

// The strip's frame: the map time advances by its step (an FPU add: the
// smaller operand loses its low bit) and the flight's start plays its sound.
TEST_F(MissionSelect, TheMapTimeAdvancesAndTheFlightsStartIsHeard) {
  const float keys[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x3AF1D0 + 4 * i, keys[i]);
  const std::uint32_t work = Strip(0, 4, 1, 0);
  WriteF32(0x410304, std::bit_cast<float>(0x3E800003u));  // 0.25 and three low bits
  WriteF32(work + 1880, 1.0f);
  const std::uint32_t flights = effects_.Count(14);
  StripViewLogic(work);
  // 1.0 + 0.25000009 with the addend's last bit dropped: 1.25 + 2^-24, a
  // tie rounded to even (a plain add gives 1.2500001).
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadF32(work + 1880)), 0x3FA00000u);
  EXPECT_EQ(ReadU32(work + 1876), 1u);
  EXPECT_EQ(effects_.Count(14) - flights, 1u);
  StripViewLogic(work);
  EXPECT_EQ(effects_.Count(14) - flights, 1u);  // only when the phase leaves 0
}

// The card: hidden while a move is held (the flight restarts), shown once
// the cursor rests on the shown entry after phase 5, else it falls and then
// takes the selection.
TEST_F(MissionSelect, TheCardRisesOnTheRestingEntryAndFallsOnAMove) {
  WriteF32(0x4102FC, 0.25f);  // rise
  WriteF32(0x410300, 0.5f);   // fall
  const struct {
    const char* name;
    std::uint32_t state, available, held, held_port;
    bool kind3, moving;
    std::uint32_t shown, phase;
    float level;
    // Expected:
    float level_after;
    std::uint32_t shown_after;
    bool time_reset, sound;
  } cases[] = {
      {"held next", 1, 4, 0x08, 0, false, false, 2, 7, 0.75f, 0.25f, 2, true, false},
      {"held previous, floor", 1, 4, 0x04, 0, false, false, 2, 7, 0.25f, 0.0f, 2, true, false},
      {"held on port 1, kind 3", 1, 4, 0x08, 1, true, false, 2, 7, 0.75f, 0.25f, 2, true, false},
      {"held on port 1, kind 0", 1, 4, 0x08, 1, false, false, 2, 7, 0.75f, 1.0f, 2, false, false},
      {"held with one entry", 1, 1, 0x08, 0, false, false, 0, 7, 0.0f, 0.25f, 0, false, true},
      {"held with two entries", 1, 2, 0x08, 0, false, false, 0, 7, 0.75f, 0.25f, 0, true, false},
      {"held in state 2", 2, 4, 0x08, 0, false, false, 2, 7, 0.5f, 0.75f, 2, false, false},
      {"resting: rises", 1, 4, 0, 0, false, false, 2, 6, 0.5f, 0.75f, 2, false, false},
      {"resting from 0: sound", 1, 4, 0, 0, false, false, 2, 6, 0.0f, 0.25f, 2, false, true},
      {"resting at the top", 1, 4, 0, 0, false, false, 2, 7, 0.9f, 1.0f, 2, false, false},
      {"resting in phase 5: falls", 1, 4, 0, 0, false, false, 2, 5, 0.75f, 0.25f, 2, false, false},
      {"cursor moving: falls", 1, 4, 0, 0, false, true, 2, 7, 0.75f, 0.25f, 2, false, false},
      {"other entry shown: falls", 1, 4, 0, 0, false, false, 1, 7, 0.75f, 0.25f, 1, false, false},
      {"other entry shown: down, takes it", 1, 4, 0, 0, false, false, 1, 7, 0.25f, 0.0f, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Strip(c.kind3 ? 3 : 0, c.available, c.available > 2 ? 2 : 0, c.state);
    Buttons(c.held, 0, 0, c.held_port);
    WriteU16(work + 592, c.moving ? 1 : 0);
    WriteU32(work + 1856, c.shown);
    WriteU32(work + 1876, c.phase);
    WriteF32(work + 1864, c.level);
    WriteF32(work + 1880, 7.5f);
    const std::uint32_t sounds = effects_.Count(5);
    StepMissionCard(work);
    EXPECT_EQ(ReadF32(work + 1864), c.level_after);
    EXPECT_EQ(ReadU32(work + 1856), c.shown_after);
    EXPECT_EQ(ReadF32(work + 1880), c.time_reset ? 0.0f : 7.5f);
    EXPECT_EQ(effects_.Count(5) - sounds, c.sound ? 1u : 0u);
  }
  // Without the panel's card option nothing moves.
  const std::uint32_t work = Strip(0, 4, 2, 1);
  WriteU16(work + 674, 4);
  WriteF32(work + 1864, 0.5f);
  WriteU32(work + 1876, 7);
  WriteU32(work + 1856, 2);
  WriteU16(work + 592, 0);
  Buttons(0, 0, 0);
  StepMissionCard(work);
  EXPECT_EQ(ReadF32(work + 1864), 0.5f);
}

// The list view's set-up: the first list's items by kind, and for kind 3
// the remembered choice of the entry, its value and the three choice texts.
TEST_F(MissionSelect, TheListViewShowsTheKindsItems) {
  const struct {
    std::uint16_t step;
    std::vector<std::uint16_t> items;
  } cases[] = {{69, {0, 1, 2, 3, 4}},
               {70, {5, 6, 7}},
               {71, {8, 9, 10, 11}},
               {67, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
  // Connectors (x 500, 501, 502) and the selection ids: list 1 hangs off item 3.
  for (std::uint32_t j = 0; j < 3; ++j) WriteU16(0x3AF030 + 20 * j, static_cast<std::uint16_t>(500 + j));
  WriteU16(0x411190, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    std::uint32_t work = Enter(c.step);
    if (c.step == 67) {  // kind 2 reaches the list from the strip
      WriteU32(work + 1844, 3);
      WriteU32(work + 576, 8);
      {
        // The guest stack where the disabled masks go holds stale words.
        const GuestFrame stale(16);
        Memory().Fill(stale.at(0), 0xFF, 16);
      }
      StripViewLogic(work);
      ASSERT_EQ(ReadU32(work + 1844), 6u);
    }
    ASSERT_EQ(ReadU16(work + 772 + 8 + 4), c.items.size());
    for (std::uint32_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(ReadU16(work + 772 + 904 + 2 * i), c.items[i]) << i;
    // Lists 1 to 3 have no item disabled.
    for (std::uint32_t j = 1; j < 4; ++j) EXPECT_EQ(ReadU16(work + 772 + 8 + 24 * j + 4), j == 3 ? 3 : 2) << j;
    EXPECT_EQ(ReadU16(work + 772 + 200), 500);
    EXPECT_EQ(ReadU16(work + 772 + 220), 501);
    if (c.step == 67) EXPECT_EQ(ReadU16(work + 772 + 200 + 2), 111 + 24 * 3);  // item 3's row
  }

  for (std::uint32_t d = 0; d < 8; ++d) {
    WriteU16(0x3AF180 + 2 * d, static_cast<std::uint16_t>(d % 4));
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteU16(0x3AEEF0 + 6 * d + 2 * k, static_cast<std::uint16_t>(1000 + 10 * d + k));
      WriteU32(0x3AEF20 + 12 * d + 4 * k, kItemTexts + 0x100 + 16 * (3 * d + k));
      WriteString(kItemTexts + 0x100 + 16 * (3 * d + k), "C" + std::to_string(d) + std::to_string(k));
    }
  }
  WriteString(0x4111A0, "%s");
  WriteU8(kRecords, 1);
  WriteU16(0x410E80 + 6, 12);
  const struct {
    std::uint16_t remembered_entry;
    std::uint32_t d, choice;
  } kind3[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 1}, {7, 7, 1}, {8, 0, 0}, {9, 0, 0}};
  for (const auto& c : kind3) {
    SCOPED_TRACE(c.remembered_entry);
    WriteU16(0x411198 + 6, c.remembered_entry);
    const std::uint32_t work = Enter(71);
    ASSERT_EQ(ReadU32(work + 1852), c.remembered_entry);
    EXPECT_EQ(ReadU16(work + 858), c.choice);
    EXPECT_EQ(ReadU16(kMission + 46), 1000 + 10 * c.d + c.choice);
    for (std::uint32_t k = 0; k < 3; ++k) {
      std::string text;
      for (std::uint32_t i = 0; i < 3; ++i) text += static_cast<char>(ReadU8(0x42D1E0 + 0x40 * k + i));
      EXPECT_EQ(text, "C" + std::to_string(c.d) + std::to_string(k));
    }
  }
}

// The item actions: the exit each takes (state, jump kind and value, which
// fade) and what a start writes into the mission context.
TEST_F(MissionSelect, TheItemsLeaveForTheirPagesOrStartTheMission) {
  const struct {
    std::uint32_t item;
    std::uint32_t state;
    std::uint16_t jump_kind, jump_value;
    std::int32_t players, mode, mission;  // -1: left alone
  } cases[] = {
      {0, 9, 3, 0, 1, 2, 102},   {1, 9, 0, 7, -1, -1, -1}, {2, 9, 0, 4, -1, -1, 102},
      {3, 9, 2, 0, 1, 3, 102},   {4, 8, 1, 77, -1, -1, -1}, {5, 9, 2, 0, 1, 2, 112},
      {6, 9, 0, 8, -1, -1, -1},  {7, 8, 1, 78, -1, -1, -1}, {8, 9, 2, 0, 2, 2, 132},
      {9, 9, 0, 9, -1, -1, -1},  {10, 9, 0, 10, -1, -1, -1}, {12, 8, 1, 84, -1, -1, -1},
      {13, 8, 1, 77, -1, -1, -1}, {14, 8, 1, 85, -1, -1, -1}, {15, 8, 1, 78, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const std::uint32_t work = Enter(69);
    WriteU32(work + 1852, 2);
    WriteU32(work + 1844, 7);
    for (const std::uint32_t b : {37u, 39u, 41u}) WriteU8(kMission + b, 0xEE);
    WriteU32(kBackground, 0);
    RunMissionSelectItem(work, c.item);
    EXPECT_EQ(ReadU32(work + 1844), c.state);
    EXPECT_EQ(ReadU16(work + 1848), c.jump_kind);
    EXPECT_EQ(ReadU16(work + 1850), c.jump_value);
    EXPECT_EQ(FadingOut(work + 576), c.state == 8);
    EXPECT_EQ(FadingOut(kBackground), c.state == 9);
    EXPECT_EQ(ReadU8(kMission + 37), c.players < 0 ? 0xEE : c.players);
    EXPECT_EQ(ReadU8(kMission + 41), c.mode < 0 ? 0xEE : c.mode);
    EXPECT_EQ(ReadU8(kMission + 39), c.mission < 0 ? 0xEE : c.mission);
  }
}

// Item 11 opens the choice list at the entry's remembered choice; a choice
// closes it, is remembered and sets the two-player value; back closes an
// open sub-list, and from the first list leaves for the strip.
TEST_F(MissionSelect, TheChoiceListAndBack) {
  for (std::uint32_t d = 0; d < 8; ++d) {
    for (std::uint32_t k = 0; k < 3; ++k)
      WriteU16(0x3AEEF0 + 6 * d + 2 * k, static_cast<std::uint16_t>(2000 + 10 * d + k));
  }
  WriteU16(0x3AF180 + 2 * 3, 2);
  WriteU16(0x411198 + 6, 3);
  WriteU16(0x410E80 + 6, 8);
  const std::uint32_t work = Enter(71);
  const std::uint32_t list3 = work + 772 + 8 + 72;
  ASSERT_EQ(ReadU32(work + 1852), 3u);
  WriteU16(list3 + 6, 0);
  RunMissionSelectItem(work, 11);
  EXPECT_EQ(ReadU32(work + 772), 3u);
  EXPECT_EQ(ReadU16(list3 + 6), 2);
  EXPECT_EQ(ReadU16(list3 + 10), 1);  // opening
  EXPECT_EQ(ReadU32(work + 1844), 6u);

  WriteF32(work + 1892, 0.75f);
  RunMissionSelectItem(work, 17);
  EXPECT_EQ(ReadU32(work + 772), 0u);
  EXPECT_EQ(ReadU16(list3 + 10), 3);  // closing
  EXPECT_EQ(ReadU16(0x3AF180 + 6), 1);
  EXPECT_EQ(ReadF32(work + 1892), 0.0f);
  EXPECT_EQ(ReadU16(kMission + 46), 2031);
  // An item past the choices does nothing.
  RunMissionSelectItem(work, 19);
  EXPECT_EQ(ReadU16(0x3AF180 + 6), 1);
  EXPECT_EQ(ReadU16(kMission + 46), 2031);

  // Back, through the list view's frame.
  WriteU32(work + 1844, 7);
  WriteU32(work + 772, 3);
  WriteU16(list3 + 10, 2);
  Buttons(0, 0x20, 0, 1);  // kind 3: port 1 counts
  std::uint32_t backs = effects_.Count(3);
  ListViewLogic(work);
  EXPECT_EQ(ReadU32(work + 772), 0u);
  EXPECT_EQ(ReadU16(list3 + 10), 3);
  EXPECT_EQ(ReadU32(work + 1844), 7u);
  EXPECT_EQ(ReadU16(kBackground + 50), 0x33);
  EXPECT_EQ(effects_.Count(3) - backs, 1u);
  ListViewLogic(work);
  EXPECT_EQ(ReadU32(work + 1844), 10u);
  EXPECT_TRUE(FadingOut(work + 576));
  EXPECT_EQ(effects_.Count(3) - backs, 2u);
  // Confirm runs the selected item: list 0's first, item 8 for kind 3.
  WriteU32(work + 1844, 7);
  Buttons(0, 0x40, 0);
  const std::uint32_t confirms = effects_.Count(2);
  ListViewLogic(work);
  EXPECT_EQ(ReadU32(work + 1844), 9u);
  EXPECT_EQ(ReadU16(work + 1848), 2);
  EXPECT_EQ(ReadU8(kMission + 37), 2);
  EXPECT_EQ(ReadU8(kMission + 39), 133);
  EXPECT_EQ(effects_.Count(2) - confirms, 1u);
}

// The list view's waiting states.
TEST_F(MissionSelect, TheListViewLeavesWhenItsFadesAreDone) {
  WriteF32(0x41030C, 0.5f);
  const struct {
    const char* name;
    std::uint32_t state;
    float background_level;
    bool page_done, background_done;
    std::uint32_t state_after;
    std::uint16_t next_scene, next_step, destination, sub_page;
  } cases[] = {
      {"opening", 6, 0.75f, false, false, 7, 0, 0, 0, 0},
      {"opening at the level", 6, 0.5f, false, false, 6, 0, 0, 0, 0},
      {"to a sub-page, not yet", 8, 1.0f, false, true, 8, 0, 0, 0, 0},
      {"to a sub-page", 8, 1.0f, true, false, 8, 0, 1, 0, 77},
      {"to a destination, not yet", 9, 1.0f, true, false, 9, 0, 0, 0, 0},
      {"to a destination", 9, 1.0f, false, true, 9, 4, 0, 77, 0},
      {"to a mission start", 9, 1.0f, false, true, 9, 2, 0, 0, 0},
      {"to the strip, not yet", 10, 1.0f, false, true, 10, 0, 0, 0, 0},
      {"to the strip", 10, 1.0f, true, false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(70);
    WriteU32(work + 1844, c.state);
    WriteU16(work + 1848, c.state == 8 ? 1 : c.next_scene == 2 ? 3 : 0);
    WriteU16(work + 1850, 77);
    WriteF32(kBackground + 12, c.background_level);
    WriteU32(work + 576, c.page_done ? 8 : 2);
    WriteU32(kBackground, c.background_done ? 8 : 2);
    for (const std::uint32_t a : {kContext + 12, kContext + 16, 0x410E7Cu, 0x410E7Eu}) WriteU16(a, 0);
    ListViewLogic(work);
    EXPECT_EQ(ReadU32(work + 1844), c.state_after);
    EXPECT_EQ(ReadU16(kContext + 12), c.next_scene);
    EXPECT_EQ(ReadU16(kContext + 16), c.next_step);
    EXPECT_EQ(ReadU16(0x410E7C), c.destination);
    EXPECT_EQ(ReadU16(0x410E7E), c.sub_page);
    if (c.state_after == 0) EXPECT_EQ(ReadU32(work + 1840), 1u);  // the strip of the same kind
  }
}

// The help text by state: the entry's message, the confirmation's (44 or
// none), the selected item's; the quiet states only zero the counter.
TEST_F(MissionSelect, TheHelpTextFollowsTheState) {
  std::vector<std::vector<std::uint16_t>> messages(60, std::vector<std::uint16_t>{0x21, 0xFFFE});
  test::WriteMessageFile(kMessages, "msg1", messages);
  LoadMessageTable(kMessages);
  WriteF32(0x4102E8, 3.0f);
  WriteF32(0x4102EC, 0.5f);
  for (std::uint32_t i = 0; i < 12; ++i) WriteU16(0x3AEEC8 + 2 * i, static_cast<std::uint16_t>(30 + i));
  const struct {
    std::uint32_t kind, state, confirm_flag;
    std::int16_t id;  // the id asked for; 99: none (the box left alone)
    float counter;
  } cases[] = {
      {0, 1, 0, 2, 3.0f},  {2, 3, 0, 22, 3.0f}, {2, 2, 1, 44, 3.0f}, {2, 4, 1, 44, 3.0f}, {2, 2, 0, -1, 3.0f},
      {2, 2, 2, -1, 3.0f}, {0, 7, 0, 32, 3.0f}, {2, 11, 0, -1, 3.0f}, {2, 0, 0, 99, 0.0f}, {2, 5, 0, 99, 0.0f},
      {2, 6, 0, 99, 0.0f}, {2, 8, 0, 99, 0.0f}, {2, 9, 0, 99, 0.0f}, {2, 10, 0, 99, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state);
    const std::uint32_t work = Enter(c.kind == 0 ? 69 : 67);
    InitMessageBox(work + 1804);
    SetMessageBoxText(work + 1804, 50);
    WriteU32(work + 1852, 2);
    WriteU16(work + 772 + 8 + 6, 2);  // list 0's cursor on its third item
    WriteU32(work + 1844, c.state);
    WriteU32(work + 1884, c.confirm_flag);
    WriteF32(work + 1812, 7.0f);
    UpdateMissionSelectHelp(work);
    // A negative id clears the box and keeps its first id.
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 1804 + 14)), c.id == 99 || c.id < 0 ? 50 : c.id);
    EXPECT_EQ(ReadU16(work + 1804 + 12), c.id < 0 ? 0 : 1);
    // A new id restarts the counter, then the typewriter steps a box that is typing.
    EXPECT_EQ(ReadF32(work + 1812), c.id == 99 ? 0.0f : c.id < 0 ? c.counter : c.counter + 0.5f);
    if (c.id != 99 && c.id >= 0) {
      // The same id again leaves the counter to the typewriter.
      WriteF32(work + 1812, 7.0f);
      UpdateMissionSelectHelp(work);
      EXPECT_EQ(ReadF32(work + 1812), 7.5f);
    }
  }
}

// The strip's packets for two positions of its map flight: the map sprite's
// blend, texture and corners, worked out by hand from the pose.
TEST_F(MissionSelect, TheStripsMapSpriteFollowsTheFlight) {
  const float keys[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(0x3AF1D0 + 4 * i, keys[i]);
  WriteU16(0x3AF1C0, 4088);
  WriteU16(0x3AF1C2, 2824);
  WriteU16(0x3AF1C4, 5120);
  WriteU16(0x3AF1C6, 3584);
  WriteF32(0x3AF1C8, 1.0f);
  WriteF32(0x3AF1CC, 1.0f);
  WriteF32(0x4102F4, 0.0f);
  WriteF32(0x4102F8, 3.0f);
  WriteF32(0x410318, 0.5f);
  WriteF32(0x41031C, 0.5f);  // no card or windows: the panel's items are at 0
  const std::uint32_t work = Strip(0, 4, 1, 1);
  WriteU32(kAnchors + 4, 500u << 16 | 1000u);
  WriteU32(work + 548, kPictureChain);
  WriteF32(work + 588, 1.0f);
  const struct {
    float t;
    std::uint32_t x0, y0, x1, y1;
  } cases[] = {
      // The fixed pose: (5120 - 4088, 3584 - 2824) to (5120 + 4088, 3584 + 2824), plus 0x6C00 / 0x7200.
      {3.5f, 1032 + 0x6C00, 760 + 0x7200, 9208 + 0x6C00, 6408 + 0x7200},
      // Entry 1 at x 4512 + 320 + 128 = 4960, y 3152, anchor (1000, 500), scales 1.5:
      // 4960 - 1500, 3152 - 750, 4960 + 7176 x 1.5, 3152 + 5148 x 1.5.
      {7.0f, 3460 + 0x6C00, 2402 + 0x7200, 15724 + 0x6C00, 10874 + 0x7200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    StepMissionMap(work, c.t);
    SetPacketPointer(kPackets);
    DrawStripView(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    bool called = false;  // the pictures' chain is called before the sprite
    for (const auto& tag : walk.tags) called = called || (tag.id == 5 && tag.addr == kPictureChain);
    EXPECT_TRUE(called);
    const auto writes = test::GifRegisterWrites(walk.GifRecords());
    std::optional<std::size_t> tex0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i].first == 0x07 && writes[i].second == 0x2006200265322E00ull) {
        tex0 = i;
        break;
      }
    }
    ASSERT_TRUE(tex0.has_value());
    const std::size_t m = *tex0;
    ASSERT_GE(m, 1u);
    ASSERT_LT(m + 5, writes.size());
    EXPECT_EQ(writes[m - 1], (std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068ull}));
    EXPECT_EQ(writes[m + 1], (std::pair<std::uint32_t, std::uint64_t>{0x01, 0x808080}));
    EXPECT_EQ(writes[m + 2], (std::pair<std::uint32_t, std::uint64_t>{0x03, 8 | 9u << 16}));
    EXPECT_EQ(writes[m + 3], (std::pair<std::uint32_t, std::uint64_t>{0x0D, c.x0 | c.y0 << 16}));
    EXPECT_EQ(writes[m + 4], (std::pair<std::uint32_t, std::uint64_t>{0x03, 8184 | 5657u << 16}));
    EXPECT_EQ(writes[m + 5], (std::pair<std::uint32_t, std::uint64_t>{0x05, c.x1 | c.y1 << 16}));
    // The sprite's PRIM comes with the tag before ALPHA_2.
    const auto records = walk.GifRecords();
    bool prim = false;
    for (const auto& r : records) prim = prim || (r.kind == test::GifRecord::kTag && r.pre && r.prim == 0x356);
    EXPECT_TRUE(prim);
  }
  // Without the pictures' chain (an archive short of files) no map is drawn.
  WriteU32(work + 548, 0);
  SetPacketPointer(kPackets);
  DrawStripView(work);
  const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(work).GifRecords());
  for (const auto& w : writes) EXPECT_NE(w.second, 0x2006200265322E00ull);
}


// The Run step: the help text first, the band mask cleared before the
// view's logic sets its own, the list levels raised only in the list view,
// and the view drawn that the logic leaves (two slots for the strip, one
// for the list).
TEST_F(MissionSelect, TheRunStepRunsTheCurrentViewAndDrawsIt) {
  WriteF32(0x410328, 0.25f);
  WriteF32(0x41030C, 2.0f);  // the list view stays opening
  const struct {
    const char* name;
    std::uint16_t step;
    std::uint32_t state;
    bool page_fade_done;
    // Expected:
    float levels;
    std::uint16_t mask;
    std::uint32_t state_after, slots;
  } cases[] = {
      {"list view opening", 70, 6, false, 0.75f, 0, 6, 1},
      {"list view choosing", 70, 7, false, 0.75f, 0x33, 7, 1},
      {"list view back to the strip", 70, 10, true, 0.75f, 0, 0, 2},
      {"strip view choosing", 65, 1, false, 0.5f, 0x20, 1, 2},
      {"strip view to the list", 65, 3, true, 0.0f, 0, 6, 1},  // the list's set-up zeroes them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Enter(c.step);
    bool counted = false;
    guest::ArmEntryCountHook(0x0023C708, 1, [&counted] { counted = true; });
    WriteU32(work + 1844, c.state);
    WriteU16(work + 672, 0);
    WriteF32(work + 1888, 0.5f);
    WriteF32(work + 1892, 0.5f);
    WriteU32(work + 576, c.page_fade_done ? 8 : 0);
    WriteU16(kBackground + 50, 0x3F);
    Buttons(0, 0, 0);
    SetPacketPointer(kPackets);
    test::CallPageStep(MissionSelectRun);
    EXPECT_EQ(ReadU32(work + 1844), c.state_after);
    EXPECT_EQ(ReadF32(work + 1888), c.levels);
    EXPECT_EQ(ReadF32(work + 1892), c.levels);
    EXPECT_EQ(ReadU16(kBackground + 50), c.mask);
    EXPECT_EQ(ReadU32(work + 8), c.slots);
    EXPECT_EQ(ReadU32(kContext + 96) != 0, true);  // the frame's list holds the page's table
    EXPECT_TRUE(counted);  // its entry counted under its own address
  }
}

// A kind word above 3 becomes 0 when either view is set up.
TEST_F(MissionSelect, AKindAboveThreeIsTakenAsZero) {
  const std::uint32_t work = Enter(65);
  WriteU32(work + 1840, 4);
  SetupStripView(work);
  EXPECT_EQ(ReadU32(work + 1840), 0u);
  EXPECT_EQ(ReadU32(work + 1872), kAnchors);
  EXPECT_EQ(ReadU16(work + 1868), 6);
  WriteU32(work + 1840, 4);
  SetupListView(work);
  EXPECT_EQ(ReadU32(work + 1840), 0u);
  EXPECT_EQ(ReadU16(work + 772 + 8 + 4), 5);  // kind 0's five items
}

// The strip's frame by the panel's first item level: at most the first
// level the background goes over everything (slot 1); above the second the
// card and windows are drawn.
TEST_F(MissionSelect, ThePanelLevelPlacesTheBackgroundAndShowsTheCard) {
  WriteF32(0x410314, 1.57079637f);
  WriteF32(0x410318, 0.5f);
  WriteF32(0x41031C, 0.625f);
  const struct {
    float level;
    bool background_over, card;
  } cases[] = {{0.5f, true, false}, {0.5625f, false, false}, {0.625f, false, false}, {0.75f, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    const std::uint32_t work = Strip(1, 5, 0, 1);
    WriteU32(work + 548, kPictureChain);
    WriteF32(work + 684, c.level);
    WriteF32(work + 1864, 1.0f);
    WriteF32(work + 588, 1.0f);
    SetPacketPointer(kPackets);
    DrawStripView(work);
    const test::DmaWalk slot1 = test::WalkDmaChain(ReadU32(work) + 16);
    bool pattern_in_slot1 = false;
    for (const auto& w : test::GifRegisterWrites(slot1.GifRecords()))
      pattern_in_slot1 = pattern_in_slot1 || w.second == 0x2007D02511407E80ull;
    EXPECT_EQ(pattern_in_slot1, c.background_over);
    bool card = false;
    for (const auto& w : test::GifRegisterWrites(test::WalkOrderingTable(work).GifRecords()))
      card = card || (w.first == 0x07 && (w.second & 0xFFFFFFFF) == 0xA9308000u + 7168 + 64 * 18);
    EXPECT_EQ(card, c.card);
  }
}

// The card: a sprite from the cursor's point growing with sin(level x the
// angle constant), its picture chosen by kind and shown entry (entry 0 for
// one not open); nothing at level 0 or without the panel's card option.
TEST_F(MissionSelect, TheCardShowsTheEntrysPicture) {
  WriteF32(0x410314, 1.57079637f);  // a quarter turn at level 1: sin gives 1
  const struct {
    const char* name;
    std::uint32_t kind, available, shown;
    float level;
    std::uint16_t options;
    std::uint32_t tbp, cbp;  // 0: nothing drawn
  } cases[] = {
      {"kind 1, entry 3", 1, 5, 3, 1.0f, 0xD, 7168 + 64 * 21, 0x2C00 + 4 * 35},
      {"kind 3, entry 2, level above 1", 3, 5, 2, 3.0f, 0xD, 7168 + 64 * 56, 0x2C00 + 4 * 98},
      {"kind 0, entry not open", 0, 5, 5, 1.0f, 0xD, 7168, 0x2C00},
      {"kind 2, entry 1", 2, 5, 1, 1.0f, 0x8, 7168 + 64 * 37, 0x2C00 + 4 * 65},
      {"level 0", 1, 5, 3, 0.0f, 0xD, 0, 0},
      {"no card option", 1, 5, 3, 1.0f, 0x7, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Strip(c.kind, c.available, 0, 1);
    WriteU32(work + 548, kPictureChain);
    WriteU32(work + 1856, c.shown);
    WriteF32(work + 1864, c.level);
    WriteU16(work + 674, c.options);
    WriteU32(work + 592 + 20, 0x7400'7000);  // the cursor's point
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    DrawMissionCard(work);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    const auto writes = test::GifRegisterWrites(walk.GifRecords());
    if (c.tbp == 0) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size() >= 7, true);
    const std::size_t m = writes.size() - 6;
    const std::uint64_t tex0 = 0x20000002A9308000ull | c.tbp | std::uint64_t{c.cbp} << 37;
    using W = std::pair<std::uint32_t, std::uint64_t>;
    EXPECT_EQ(writes[m - 1], (W{0x43, 0x7000000064ull}));
    EXPECT_EQ(writes[m], (W{0x07, tex0}));
    EXPECT_EQ(writes[m + 1], (W{0x01, 0x80808080u}));
    EXPECT_EQ(writes[m + 2], (W{0x03, 8 | 8u << 16}));
    EXPECT_EQ(writes[m + 3], (W{0x0D, 0x7400'7000u}));
    EXPECT_EQ(writes[m + 4], (W{0x03, 2056 | 1496u << 16}));
    EXPECT_EQ(writes[m + 5], (W{0x05, (0x7000u + 2048) | (0x7400u + 1488) << 16}));
    bool called = false;
    for (const auto& tag : walk.tags) called = called || (tag.id == 5 && tag.addr == kPictureChain);
    EXPECT_TRUE(called);
  }
}

// The info windows' texts, places and order, and the panel flags they set.
class MissionSelectWindows : public MissionSelect {
 protected:
  void SetUp() override {
    MissionSelect::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {5, 0}, {8, 0}});
    WriteString(0x4111A0, "%s");
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x4111D0, "FA"},   {0x4111D8, "CAMP"}, {0x4111E0, "%s%d"}, {0x4111E8, "FE"},   {0x4111F0, "FF"},
        {0x4111F8, "R%d"},  {0x411200, "%s/%s"}, {0x411208, "BOX"}, {0x411210, "OFF"}, {0x411218, "N%d"},
        {0x409220, "F1"},   {0x409238, "F2"},   {0x409248, "OTHER"}, {0x409258, "--T"}, {0x409268, "%d:%02d.%02d"},
        {0x409278, "--S"},  {0x409288, "S%d"},
        {0x530000, "T0"},   {0x530010, "T1"},   {0x530020, "T2"},   {0x530030, "T3"},
        {0x530100, "NAME0"}, {0x530110, "NAME1"}, {0x530120, "NAME3"}, {0x530130, "EASY"}, {0x530140, "HARD"},
        {0x530150, "G0"},   {0x530160, "G4"},   {0x530170, "LAB3"}, {0x530180, "SEC1"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    for (std::uint32_t k = 0; k < 4; ++k) WriteU32(0x3AF1F0 + 4 * k, 0x530000 + 16 * k);
    WriteU32(0x3AF160, 0x531000);  // names of kind 0 (entry 1)
    WriteU32(0x531004, 0x530110);
    WriteU32(0x3AF164, 0x531100);  // names of kind 1 (entry 3)
    WriteU32(0x53110C, 0x530120);
    WriteU32(0x3AF168, 0x531200);  // names of kind 2 (entry 1)
    WriteU32(0x531204, 0x530100);
    WriteU32(0x3845E0, 0x530130);
    WriteU32(0x3845E0 + 20, 0x530140);
    WriteU32(0x3AF200, 0x530150);
    WriteU32(0x3AF200 + 16, 0x530160);
    WriteU32(0x3AF170, 0x531300);  // kind 1's labels
    WriteU32(0x53130C, 0x530170);
    WriteU32(0x3AF174, 0x531400);  // kind 2's second texts
    WriteU32(0x531404, 0x530180);
  }
  // The windows drawn with the panel's three timers at these values.
  static std::vector<test::TextWindow> Draw(std::uint32_t work, float a, float b, float c) {
    WriteF32(work + 672 + 76, a);
    WriteF32(work + 672 + 80, b);
    WriteF32(work + 672 + 84, c);
    WriteU16(work + 592, 1);  // the cursor moving: no pulsing box
    SetPacketPointer(kPackets);
    OtCreate(work, 2);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawMissionInfoWindows(work);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

TEST_F(MissionSelectWindows, KindZeroShowsItsBestResultsAtTheDifficulty) {
  const std::uint32_t work = Strip(0, 2, 1, 1);
  WriteU16(work + 1868, 3);  // three on the strip, two open
  WriteU16(work + 1870, 4000);
  WriteU8(kMission + 40, 6);  // past the difficulties: difficulty 0
  const std::uint32_t record = kRecords + 324 + 20;
  WriteU16(record, 5);  // past the grades: grade 0
  WriteU16(record + 2, 11);
  WriteU16(record + 4, 22);
  WriteU16(record + 6, 33);
  WriteU32(record + 8, 3600 + 2 * 60 + 30);
  WriteU32(record + 12, 3599);  // one frame short of a minute
  WriteU32(record + 16, 3600 * 101 + 59);
  WriteU16(work + 672, 0x0700);
  const std::vector<test::TextWindow> expected = {
      {576, 1312, "FA"},     {768, 1312, "F1"},      {768, 1776, "F2"},      {768, 2224, "CAMP"},
      {768, 1504, "T02"},    {5120, 1312, "FE"},     {7424, 1312, "FF"},     {5120, 1504, "R1"},
      {7424, 1504, "R1"},    {5120, 1712, "R2"},     {7424, 1712, "R2"},     {5120, 1920, "R3"},
      {7424, 1920, "R3"},    {768, 1952, "NAME1"},   {768, 2400, "EASY/G0"}, {5376, 1504, "1:02.50"},
      {7680, 1504, "S11"},   {5376, 1712, "0:59.98"}, {7680, 1712, "S22"},   {5376, 1920, "1:00.98"},
      {7680, 1920, "S33"},   {4000, 3040, "BOX"},    {4032, 3312, "N1"},     {4320, 3040, "BOX"},
      {4352, 3312, "N2"},    {4640, 3040, "OFF"},    {4672, 3312, "N3"},
  };
  EXPECT_EQ(Draw(work, 2.0f, 2.0f, 2.0f), expected);
  // All revealed: timers A and B stop, the panel opens, its cursor lines show.
  EXPECT_EQ(ReadU16(work + 672), 0x0800);
  EXPECT_EQ(ReadU16(work + 674) & 2, 2);
  // The difficulty and grade as read pick their own texts.
  WriteU8(kMission + 40, 5);
  WriteU16(kRecords + 324 + 5 * 360 + 20, 4);
  const auto windows = Draw(work, 2.0f, 2.0f, 2.0f);
  ASSERT_GE(windows.size(), 15u);
  EXPECT_EQ(windows[14], (test::TextWindow{768, 2400, "HARD/G4"}));
}

TEST_F(MissionSelectWindows, TheOtherKindsShowTheirOwnTexts) {
  WriteU32(kRecords + 4, 100);
  const auto window_b = [](const std::vector<test::TextWindow>& all) {
    std::vector<test::TextWindow> b;
    for (const auto& w : all) {
      if ((w.x == 768 && w.y >= 1952 && w.y != 2224) || w.x == 5376 || w.x == 7680) b.push_back(w);
    }
    return b;
  };
  {
    // Kind 1, entry 3: its label and grade, times but no scores.
    const std::uint32_t work = Strip(1, 5, 3, 1);
    const std::uint32_t record = kRecords + 2484 + 60;
    WriteU16(record, 4);
    WriteU32(record + 8, 60);
    WriteU32(record + 12, 61);
    WriteU32(record + 16, 7);
    const std::vector<test::TextWindow> expected = {
        {768, 1952, "NAME3"}, {768, 2400, "LAB3/G4"}, {5376, 1504, "0:01.00"}, {7680, 1504, "--S"},
        {5376, 1712, "0:01.01"}, {7680, 1712, "--S"}, {5376, 1920, "0:00.11"}, {7680, 1920, "--S"}};
    EXPECT_EQ(window_b(Draw(work, 2.0f, 2.0f, 0.0f)), expected);
    // Kind 1's fourth fixed text is the other kinds'; its title line is the
    // kind's own list title with the entry's number.
    const auto all = Draw(work, 2.0f, 0.0f, 0.0f);
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[3], (test::TextWindow{768, 2224, "OTHER"}));
    EXPECT_EQ(all[4], (test::TextWindow{768, 1504, "T14"}));
  }
  {
    // Kind 1, entry 2: scores but no times.
    const std::uint32_t work = Strip(1, 5, 2, 1);
    WriteU32(0x531108, 0x530100);
    WriteU32(0x531308, 0x530170);
    WriteU16(kRecords + 2484 + 40 + 4, 5);
    const auto b = window_b(Draw(work, 2.0f, 2.0f, 0.0f));
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[2], (test::TextWindow{5376, 1504, "--T"}));
    EXPECT_EQ(b[5], (test::TextWindow{7680, 1712, "S5"}));
  }
  {
    // Kind 2: the second text, neither times nor scores.
    const std::uint32_t work = Strip(2, 5, 1, 1);
    const std::vector<test::TextWindow> expected = {
        {768, 1952, "NAME0"}, {768, 2400, "SEC1"}, {5376, 1504, "--T"}, {7680, 1504, "--S"},
        {5376, 1712, "--T"},  {7680, 1712, "--S"}, {5376, 1920, "--T"}, {7680, 1920, "--S"}};
    EXPECT_EQ(window_b(Draw(work, 2.0f, 2.0f, 0.0f)), expected);
    const auto all = Draw(work, 2.0f, 0.0f, 0.0f);
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[4], (test::TextWindow{768, 1504, "T22"}));
  }
}

// The windows' levels: each text of a window eight characters behind the
// one before, window B after its delay, each strip box one behind; the
// typing flag while any is short of its end, and the timers that stop.
TEST_F(MissionSelectWindows, TheWindowsRevealTheirTextsInTurn) {
  WriteF32(0x410310, 0.5f);  // window B's delay
  WriteString(0x4111D0, "ABCDEFG");
  const std::uint32_t work = Strip(0, 2, 1, 1);
  WriteU16(work + 1868, 2);
  WriteU16(work + 1870, 4000);
  // Which windows a case looks at.
  enum Shown { kA, kB, kC };
  const struct {
    const char* name;
    float a, b, c;
    Shown shown;
    std::uint16_t flags_after, options_after;
    std::vector<test::TextWindow> expected;
  } cases[] = {
      // a = 9: "ABCDEFG" all, "F1" from level 1: "F"; window C not begun: typing.
      {"window A at 9", 0.1f, 0.0f, 0.0f, kA, 0x8701, 0xC, {{576, 1312, "ABCDEFG"}, {768, 1312, "F"}}},
      // a - 68 = 4: no longer typing, timer A not yet stopped; window C done opens the panel.
      {"window A at 72", 0.8f, 0.0f, 2.0f, kA, 0x0B01, 0xE, {}},
      {"window A at 73.8", 0.82f, 0.0f, 2.0f, kA, 0x0A01, 0xE, {}},
      // b = (0.55 - 0.5) x 90 = 4.5: the name's first 4 characters.
      {"window B after its delay", 2.0f, 0.55f, 2.0f, kB, 0x8A01, 0xE, {{768, 1952, "NAME"}}},
      {"window B in its delay", 2.0f, 0.5f, 2.0f, kB, 0x0A01, 0xE, {}},
      // b = 72: b - 54 is 18, b - 14 past 6: timer B stops.
      {"window B done", 2.0f, 1.3f, 2.0f, kB, 0x0801, 0xE, {{768, 1952, "NAME1"}}},
      // c = 4.5: boxes at 4.5 and 3.5; c - 3 is not below 0; not above 5.
      {"window C at 4.5", 2.0f, 0.0f, 0.05f, kC, 0x0601, 0xC,
       {{4000, 3040, "BOX"}, {4032, 3312, "N1"}, {4320, 3040, "BOX"}, {4352, 3312, "N2"}}},
      {"window C at 1.8", 2.0f, 0.0f, 0.02f, kC, 0x8601, 0xC, {{4000, 3040, "B"}, {4032, 3312, "N"}}},
      {"window C at 9", 2.0f, 0.0f, 0.1f, kC, 0x0A01, 0xE,
       {{4000, 3040, "BOX"}, {4032, 3312, "N1"}, {4320, 3040, "BOX"}, {4352, 3312, "N2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(work + 672, 0x0701);  // the panel's own bit 0 is left alone
    WriteU16(work + 674, 0xC);
    std::vector<test::TextWindow> windows;
    for (const auto& w : Draw(work, c.a, c.b, c.c)) {
      const bool in_b = w.x == 768 && w.y == 1952;
      const bool in_c = w.y >= 3040;
      if (c.shown == kB ? in_b : c.shown == kC ? in_c : !in_b && !in_c) windows.push_back(w);
    }
    if (c.c == 0.0f || c.shown != kA) EXPECT_EQ(windows, c.expected);
    EXPECT_EQ(ReadU16(work + 672), c.flags_after);
    EXPECT_EQ(ReadU16(work + 674), c.options_after);
  }
}

// Each text has its own font style: with styles whose line heights differ
// (a text sits half its style's line height lower) every window of the strip
// and of the aircraft panel moves down by its style's half height from where
// the same text stands when all heights are 0.
TEST_F(MissionSelectWindows, EachTextIsDrawnInItsStyle) {
  const auto shifted = [](const std::vector<test::TextWindow>& flat, const std::vector<std::int32_t>& styles) {
    std::vector<test::TextWindow> moved = flat;
    for (std::size_t i = 0; i < moved.size() && i < styles.size(); ++i) moved[i].y += 8 * styles[i];
    return moved;
  };
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> flat_styles = {{3, 0}, {4, 0}, {5, 0}, {8, 0}};
  // Line heights 48, 64, 80 and 128: half heights 8 x 3, 8 x 4, 8 x 5 and 8 x 8.
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> tall_styles = {{3, 48}, {4, 64}, {5, 80}, {8, 128}};
  {
    const std::uint32_t work = Strip(0, 2, 1, 1);
    WriteU16(work + 1868, 2);
    WriteU16(work + 1870, 4000);
    const auto flat = Draw(work, 2.0f, 2.0f, 2.0f);
    test::WriteCodeWidthFontStyles(0x740000, tall_styles);
    const auto tall = Draw(work, 2.0f, 2.0f, 2.0f);
    test::WriteCodeWidthFontStyles(0x740000, flat_styles);
    // Window A: the fixed texts in style 4, the title and the rank numbers in
    // 3; window B all in 3; window C's boxes in 8 and their numbers in 5.
    const std::vector<std::int32_t> styles = {4, 4, 4, 4, 3, 4, 4, 3, 3, 3, 3, 3, 3,  // A
                                              3, 3, 3, 3, 3, 3, 3, 3,                // B
                                              8, 5, 8, 5};                           // C
    ASSERT_EQ(flat.size(), styles.size());
    EXPECT_EQ(tall, shifted(flat, styles));
  }
  {
    // Window B of kind 2: its second text and the placeholders in style 3.
    const std::uint32_t work = Strip(2, 5, 1, 1);
    const auto flat = Draw(work, 0.0f, 2.0f, 0.0f);
    test::WriteCodeWidthFontStyles(0x740000, tall_styles);
    const auto tall = Draw(work, 0.0f, 2.0f, 0.0f);
    test::WriteCodeWidthFontStyles(0x740000, flat_styles);
    ASSERT_EQ(flat.size(), 8u);
    EXPECT_EQ(tall, shifted(flat, std::vector<std::int32_t>(8, 3)));
  }
  {
    // The aircraft panel of the two-player kind: every text in style 3.
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x411240, "<%s>"}, {0x411248, "SET"}, {0x411250, "VAL"}, {0x411258, "%d"}, {0x532000, "P"}, {0x532020, "R"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    for (std::uint32_t i = 0; i < 2; ++i) WriteU32(0x3AF224 + 4 * i, 0x532000);
    for (std::uint32_t r = 0; r < 3; ++r) WriteU32(0x3AF218 + 4 * r, 0x532020);
    const std::uint32_t work = Enter(71);
    WriteF32(work + 1888, 1.0f);
    WriteF32(work + 1892, 1.0f);
    const auto draw = [work] {
      SetPacketPointer(kPackets);
      OtCreate(work, 1);
      const std::uint32_t from = ReadU32(kContext + 56);
      DrawMissionAircraftPanel(work, 3424);
      return test::DrawnTextWindows(from, ReadU32(kContext + 56));
    };
    const auto flat = draw();
    test::WriteCodeWidthFontStyles(0x740000, tall_styles);
    const auto tall = draw();
    ASSERT_EQ(flat.size(), 12u);
    EXPECT_EQ(tall, shifted(flat, std::vector<std::int32_t>(12, 3)));
  }
}

// Each text of windows A and B shows as many characters as its own level,
// the window's level less the text's stagger: levels half-way between whole
// numbers stop every text of the windows part-way in one of the cases.
TEST_F(MissionSelectWindows, EachTextShowsTheCharactersOfItsOwnLevel) {
  const std::string title(100, 'e'), name(100, 'n'), label(100, 'o');
  WriteString(0x534000, title);
  WriteString(0x534100, name);
  WriteString(0x534200, label);
  WriteU32(0x3AF1F0, 0x534000);
  WriteU32(0x531004, 0x534100);
  WriteU32(0x3845E0, 0x534200);
  const std::pair<std::uint32_t, std::string> texts[] = {
      {0x4111D0, "ABCDEFG"}, {0x409220, std::string(23, 'b')}, {0x409238, std::string(15, 'c')},
      {0x4111D8, "DDDDDDD"}, {0x4111E8, "FFFFFFF"}, {0x4111F0, "GGGGGGG"}, {0x4111F8, "%dhhhhh"},
      {0x409268, "%d:%02d.%02dppp"}, {0x409288, "S%dqqqqqqqqqqqq"},
  };
  for (const auto& [address, t] : texts) WriteString(address, t);
  const std::uint32_t work = Strip(0, 2, 1, 1);
  WriteU8(kMission + 40, 0);
  // Every text with its stagger behind its window's level.
  const struct {
    bool window_b;
    std::int32_t x, y;
    std::string text;
    float stagger;
  } places[] = {
      {false, 576, 1312, "ABCDEFG", 0},        {false, 768, 1312, std::string(23, 'b'), 8},
      {false, 768, 1776, std::string(15, 'c'), 16}, {false, 768, 2224, "DDDDDDD", 24},
      {false, 768, 1504, title + "2", 32},      {false, 5120, 1312, "FFFFFFF", 16},
      {false, 7424, 1312, "GGGGGGG", 24},       {false, 5120, 1504, "1hhhhh", 24},
      {false, 7424, 1504, "1hhhhh", 32},        {false, 5120, 1712, "2hhhhh", 32},
      {false, 7424, 1712, "2hhhhh", 40},        {false, 5120, 1920, "3hhhhh", 40},
      {false, 7424, 1920, "3hhhhh", 48},        {true, 768, 1952, name, 0},
      {true, 768, 2400, label + "/G0", 8},      {true, 5376, 1504, "0:00.00ppp", 14},
      {true, 7680, 1504, "S0qqqqqqqqqqqq", 22}, {true, 5376, 1712, "0:00.00ppp", 22},
      {true, 7680, 1712, "S0qqqqqqqqqqqq", 30}, {true, 5376, 1920, "0:00.00ppp", 30},
      {true, 7680, 1920, "S0qqqqqqqqqqqq", 38},
  };
  const struct {
    float a, b;
  } levels[] = {{4.5f, 4.5f}, {12.5f, 12.5f}, {20.5f, 18.5f}, {28.5f, 26.5f},
                {36.5f, 34.5f}, {44.5f, 42.5f}, {52.5f, 67.5f}};
  for (const auto& l : levels) {
    SCOPED_TRACE(testing::Message() << l.a << " " << l.b);
    std::vector<test::TextWindow> expected;
    for (const auto& p : places) {
      const float shown = (p.window_b ? l.b : l.a) - p.stagger;
      if (shown < 1.0f) continue;
      expected.push_back({p.x, p.y, p.text.substr(0, static_cast<std::size_t>(shown))});
    }
    EXPECT_EQ(Draw(work, l.a / 90.0f, l.b / 90.0f, 0.0f), expected);
  }
}

// The panel flags at the windows' exact levels: window A types only below
// 68; window B stops its timer only above 20 (14 + 6); window C shows the
// cursor lines and opens the panel only above 5, and types only below the
// strip count + 1 (4 here).
TEST_F(MissionSelectWindows, TheWindowFlagsHoldAtTheirExactLevels) {
  const std::uint32_t work = Strip(0, 3, 1, 1);
  WriteU16(work + 1868, 3);
  WriteU16(work + 1870, 4000);
  const struct {
    const char* name;
    float a, b, c;  // the windows' levels
    std::uint16_t flags_after, options_after;
  } cases[] = {
      {"window A at 68", 68, 0, 180, 0x0B01, 0xE},
      {"window B at 20", 180, 20, 180, 0x8A01, 0xE},
      {"window C at 5", 180, 0, 5, 0x0601, 0xC},
      {"window C at 4", 180, 0, 4, 0x0601, 0xC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const float level : {c.a, c.b, c.c}) ASSERT_EQ(level / 90.0f * 90.0f, level);
    WriteU16(work + 672, 0x0701);
    WriteU16(work + 674, 0xC);
    Draw(work, c.a / 90.0f, c.b / 90.0f, c.c / 90.0f);
    EXPECT_EQ(ReadU16(work + 672), c.flags_after);
    EXPECT_EQ(ReadU16(work + 674), c.options_after);
  }
}

// The list view's aircraft panel: each player's label, aircraft name and
// weapon name by rows, player 2 and the setting row for kind 3; the weapon
// slot bounded to the record's three.
TEST_F(MissionSelectWindows, TheAircraftPanelNamesEachPlayersAircraft) {
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x411240, "<%s>"}, {0x411248, "SET"}, {0x411250, "VAL"}, {0x411258, "%d"},
      {0x532000, "P1"},   {0x532010, "P2"},  {0x532020, "ROWA"}, {0x532030, "ROWB"}, {0x532040, "ROWC"},
      {0x532100, "JET5"}, {0x532110, "JET24"}, {0x532200, "GUNK7"}, {0x532210, "GUNK9"},
  };
  for (const auto& [address, text] : texts) WriteString(address, text);
  for (std::uint32_t i = 0; i < 2; ++i) WriteU32(0x3AF224 + 4 * i, 0x532000 + 16 * i);
  for (std::uint32_t r = 0; r < 3; ++r) WriteU32(0x3AF218 + 4 * r, 0x532020 + 16 * r);
  WriteU32(0x2A1C70 + 4 * 5, 0x532100);
  WriteU32(0x2A1C70 + 4 * 24, 0x532110);
  WriteU8(0x2A1CDC + 16 * 5 + 4 * 2, 7);  // type 5, slot 2: weapon kind 7
  WriteU8(0x2A1CDC + 0, 9);  // type 30 is past the records: type 0's slot 0, weapon kind 9
  WriteU32(0x2A1BF0 + 4 * 7, 0x532200);  // weapon kind names
  WriteU32(0x2A1BF0 + 4 * 9, 0x532210);
  WriteU8(kMission + 0, 5);
  WriteU8(kMission + 3, 2);
  WriteU8(kMission + 16, 30);
  WriteU8(kMission + 19, 3);  // past the slots: slot 0
  const std::uint32_t work = Enter(71);
  WriteU16(kMission + 46, 0xFFFE);  // a short: shown signed
  WriteF32(work + 1888, 1.0f);  // e = 90
  WriteF32(work + 1892, 1.0f);
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  WriteU32(kContext + 40, 2);
  const std::uint32_t ticks = effects_.Count(9);
  std::uint32_t from = ReadU32(kContext + 56);
  DrawMissionAircraftPanel(work, 3424);
  const std::vector<test::TextWindow> expected = {
      {1152, 3872, "ROWA"}, {2592, 3872, "<P1>"},    {3840, 3872, "<P2>"},
      {1152, 4112, "ROWB"}, {2592, 4112, "<JET5>"},  {3840, 4112, "<JET24>"},
      {1152, 4352, "ROWC"}, {2592, 4352, "<GUNK7>"}, {3840, 4352, "<GUNK9>"},
      {1152, 4592, "SET"},  {2624, 4592, "VAL"},     {2720, 4592, "-2"},
  };
  EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), expected);
  EXPECT_EQ(effects_.Count(9) - ticks, 0u);  // all revealed

  // Early on the texts are still being revealed: the typing sound on even frames.
  const struct {
    float level_a;
    std::uint32_t frame;
    std::uint32_t sounds;
  } typing[] = {{0.5f, 2, 1}, {0.5f, 3, 0}, {0.6f, 4, 1}, {0.9f, 4, 0}};
  for (const auto& t : typing) {
    SCOPED_TRACE(t.level_a);
    WriteF32(work + 1888, t.level_a);
    WriteU32(kContext + 40, t.frame);
    const std::uint32_t before = effects_.Count(9);
    DrawMissionAircraftPanel(work, 3424);
    EXPECT_EQ(effects_.Count(9) - before, t.sounds);
  }
  // One player's kinds: no second column and no setting row.
  const std::uint32_t one = Enter(70);
  WriteF32(one + 1888, 1.0f);
  SetPacketPointer(kPackets);
  OtCreate(one, 1);
  from = ReadU32(kContext + 56);
  DrawMissionAircraftPanel(one, 3040);
  const auto windows = test::DrawnTextWindows(from, ReadU32(kContext + 56));
  ASSERT_EQ(windows.size(), 6u);
  EXPECT_EQ(windows[1], (test::TextWindow{2592, 3488, "<P1>"}));
}

// Each text of the two-player aircraft panel shows the characters of its own
// level: a row's title its row's level (e less 8 per row), player 1's text
// 9 behind it and player 2's 16 behind it; the setting row's title at e - 32,
// its label 9 behind, and its value 10 behind the lesser of that and level B
// x 90 - 4. Levels half-way between whole numbers stop each text part-way in
// one of the cases.
TEST_F(MissionSelectWindows, TheAircraftPanelRevealsEachTextAtItsOwnLevel) {
  const std::string row_titles[] = {std::string(100, 'x'), std::string(100, 'y'), std::string(100, 'z')};
  const std::string player_texts[2][3] = {
      {std::string(100, 'L'), std::string(100, 'T'), std::string(100, 'W')},
      {std::string(100, 'l'), std::string(100, 't'), std::string(100, 'w')},
  };
  for (std::uint32_t r = 0; r < 3; ++r) {
    WriteString(0x534000 + 0x80 * r, row_titles[r]);
    WriteU32(0x3AF218 + 4 * r, 0x534000 + 0x80 * r);
  }
  for (std::uint32_t i = 0; i < 2; ++i) {
    for (std::uint32_t r = 0; r < 3; ++r) WriteString(0x535000 + 0x400 * i + 0x80 * r, player_texts[i][r]);
    WriteU32(0x3AF224 + 4 * i, 0x535000 + 0x400 * i);
  }
  WriteU32(0x2A1C70 + 4 * 5, 0x535080);  // player 1's type 5, player 2's type 6
  WriteU32(0x2A1C70 + 4 * 6, 0x535480);
  WriteU8(0x2A1CDC + 16 * 5, 7);
  WriteU8(0x2A1CDC + 16 * 6, 9);
  WriteU32(0x2A1BF0 + 4 * 7, 0x535100);  // weapon kind names
  WriteU32(0x2A1BF0 + 4 * 9, 0x535500);
  const std::pair<std::uint32_t, const char*> texts[] = {
      {0x411240, "<%s>"}, {0x411248, "SSSSSSS"}, {0x411250, "VVVVVVV"}, {0x411258, "%dvvvvv"}};
  for (const auto& [address, text] : texts) WriteString(address, text);
  WriteU8(kMission + 0, 5);
  WriteU8(kMission + 3, 0);
  WriteU8(kMission + 16, 6);
  WriteU8(kMission + 19, 0);
  const std::uint32_t work = Enter(71);
  WriteU16(kMission + 46, 0xFFFE);
  const struct {
    float e, b;  // e: level A x 90; b: level B x 90
  } levels[] = {{12.5f, 90}, {20.5f, 90}, {28.5f, 90}, {36.5f, 90}, {44.5f, 90}, {46.5f, 90}, {52.5f, 90},
                {90, 18.5f}};
  for (const auto& l : levels) {
    SCOPED_TRACE(testing::Message() << l.e << " " << l.b);
    std::vector<test::TextWindow> expected;
    const auto add = [&expected](float shown, std::int32_t x, std::int32_t y, const std::string& text) {
      if (shown >= 1.0f) expected.push_back({x, y, text.substr(0, static_cast<std::size_t>(shown))});
    };
    for (std::int32_t r = 0; r < 3; ++r) {
      const std::int32_t y = 3424 + 448 + 240 * r;
      const float level = l.e - static_cast<float>(8 * (r + 1));
      add(level, 1152, y, row_titles[r]);
      add(level - 9, 2592, y, "<" + player_texts[0][r] + ">");
      add(level - 16, 3840, y, "<" + player_texts[1][r] + ">");
    }
    const float o = l.e - 32;
    add(o, 1152, 3424 + 1168, "SSSSSSS");
    add(o - 9, 2624, 3424 + 1168, "VVVVVVV");
    add(std::min(o, l.b - 4) - 10, 2720, 3424 + 1168, "-2vvvvv");
    WriteF32(work + 1888, l.e / 90.0f);
    WriteF32(work + 1892, l.b / 90.0f);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawMissionAircraftPanel(work, 3424);
    EXPECT_EQ(test::DrawnTextWindows(from, ReadU32(kContext + 56)), expected);
    // Every letter is sent from the list view's one slot.
    std::size_t letters = 0, sent = 0;
    for (const auto& w : expected) letters += w.text.size();
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    for (const auto& r : walk.GifRecords()) sent += r.kind == test::GifRecord::kTag && r.regs == 0x535310;
    EXPECT_EQ(sent, letters);
  }
}

// The panel ticks while a text is still being revealed: at e = 65 player
// 2's last text has reached its level 25 and nothing ticks; just below it
// does (player 1's texts and the setting row were done long before).
TEST_F(MissionSelectWindows, TheAircraftPanelStopsTickingWhenPlayerTwosLastTextIsDone) {
  const std::uint32_t work = Enter(71);
  WriteF32(work + 1892, 1.0f);
  WriteU32(kContext + 40, 2);
  const float e65 = 65.0f / 90.0f;
  ASSERT_EQ(e65 * 90.0f, 65.0f);
  const struct {
    float level_a;
    std::uint32_t sounds;
  } cases[] = {{e65, 0}, {std::nextafter(e65, 0.0f), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_a);
    WriteF32(work + 1888, c.level_a);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t before = effects_.Count(9);
    DrawMissionAircraftPanel(work, 3424);
    EXPECT_EQ(effects_.Count(9) - before, c.sounds);
  }
}

// One player's panel ticks while player 1's last text is below its level
// 15 (e below 48) and is quiet after.
TEST_F(MissionSelectWindows, TheOnePlayerPanelTicksUntilPlayerOnesLastTextIsDone) {
  const std::uint32_t work = Enter(70);
  WriteU32(kContext + 40, 2);
  const struct {
    float level_a;
    std::uint32_t sounds;
  } cases[] = {{0.5f, 1}, {0.6f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_a);
    WriteF32(work + 1888, c.level_a);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t before = effects_.Count(9);
    DrawMissionAircraftPanel(work, 3040);
    EXPECT_EQ(effects_.Count(9) - before, c.sounds);
  }
}

// The underline: two line strips, the second a bright end that follows the
// first's growing end.
TEST_F(MissionSelect, TheUnderlineGrowsWithTheListLevel) {
  WriteF32(0x410320, 1.57079637f);  // the bright end's colour: sin of a quarter turn -> black
  WriteF32(0x410324, 1.57079637f);
  const std::uint32_t work = Enter(69);
  const struct {
    float level_a;
    std::int32_t end, bright_from;
  } cases[] = {{0.3f, 1024 + 8192, 1024 + 8192 - 1280}, {0.2f, 1024 + 8192, 1024 + 8192 - 1280}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_a);
    WriteF32(work + 1888, c.level_a);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawMissionUnderline(work, 3808);
    const auto records = test::WalkOrderingTable(work).GifRecords();
    const auto writes = test::GifRegisterWrites(records);
    using W = std::pair<std::uint32_t, std::uint64_t>;
    const std::uint64_t y = 3808 + 0x8000;
    const std::vector<W> expected = {
        {0x19, 0x8000ull | 0x8000ull << 32}, {0x43, 0x8000000068ull},
        {0x01, 0xA0825B}, {0x05, (1024 + 0x8000) | y << 16},
        {0x01, 0xA0825B}, {0x05, static_cast<std::uint64_t>(c.end + 0x8000) | y << 16},
        {0x01, 0}, {0x05, static_cast<std::uint64_t>(c.bright_from + 0x8000) | y << 16},
        {0x01, 0}, {0x05, static_cast<std::uint64_t>(c.end + 0x8000) | y << 16},
    };
    EXPECT_EQ(writes, expected);
    std::uint32_t strips = 0;
    for (const auto& r : records) strips += r.kind == test::GifRecord::kTag && r.pre && r.prim == 0x24A;
    EXPECT_EQ(strips, 3u);
  }
}

// The list view's frame: one slot holding the panel's underline at the
// kind's height (3040 for kind 1, 3424 for the two-player kind, 3808 for the
// others), the page's black fade at the page fade's level (0.75: 63 of 255,
// a blend factor of 32) and the page background's pattern.
TEST_F(MissionSelect, TheListViewDrawsItsPanelAtTheKindsHeight) {
  WriteF32(0x410320, 1.57079637f);
  WriteF32(0x410324, 1.57079637f);
  const struct {
    std::uint16_t step;
    std::uint32_t kind;
    std::uint64_t y0;
  } cases[] = {{69, 0, 3808}, {70, 1, 3040}, {69, 2, 3808}, {71, 3, 3424}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::uint32_t work = Enter(c.step);
    WriteU32(work + 1840, c.kind);
    WriteF32(work + 1888, 1.0f);
    WriteF32(work + 588, 0.75f);
    SetPacketPointer(kPackets);
    DrawListView(work);
    EXPECT_EQ(ReadU32(work + 8), 1u);
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    ASSERT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint64_t> underline_starts;  // the line strips' first points at x 1024
    bool fade = false, pattern = false;
    for (const auto& [reg, value] : test::GifRegisterWrites(walk.GifRecords())) {
      if (reg == 0x05 && (value & 0xFFFF) == 1024 + 0x8000) underline_starts.push_back(value >> 16 & 0xFFFF);
      fade = fade || (reg == 0x42 && value == (0x64 | 32ull << 32));
      pattern = pattern || value == 0x2007D02511407E80ull;
    }
    for (const std::uint64_t y0 : {3040u, 3424u, 3808u}) {
      EXPECT_EQ(std::count(underline_starts.begin(), underline_starts.end(), y0 + 0x8000), y0 == c.y0 ? 1 : 0) << y0;
    }
    EXPECT_TRUE(fade);
    EXPECT_TRUE(pattern);
  }
}

}  // namespace
}  // namespace mission_select_test
}  // namespace tavo::game
