// The hangar and aircraft select page over synthetic aircraft records, list
// order, per-mode tables, PopRects, message tables and records: entering by
// menu step, the input by pad words (list, colours, weapons, free look, back,
// confirm and trades), the validation, the commit, the leaving rules and the
// help texts. The page's 3D view, its panels and its camera are the real
// ones.
#include "frontend/hangar_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "framework/menu_lists.h"
#include "framework/neighbour_calls.h"
#include "guest_memory_fixture.h"
#include "hangar_page_fixture.h"
#include "played_effects.h"

namespace tavo::game {
namespace hangar_page_test {
namespace {

using test::CallRecorder;

using namespace test::hangar;

// The fixture's list order: aircraft n stands at list position 21 - n (its index n - 1
// at 20 - index).

// Sets the 2-bit state of aircraft n in ownership word k of the records
// (aircraft order, 0x2A0320 + 8k).
void Own(std::uint32_t k, std::uint32_t n, std::uint64_t state) {
  const std::uint32_t at = 0x2A0320 + 8 * k;
  const std::uint32_t shift = 2 * (n - 1);
  guest::StoreU64(at, (guest::LoadU64(at) & ~(std::uint64_t{3} << shift)) | state << shift);
}

// The state of list position p in list-order word k of a work record.
std::uint32_t ListState(std::uint32_t work, std::uint32_t k, std::uint32_t p) {
  return static_cast<std::uint32_t>(guest::LoadU64(work + 112 + 8 * k) >> (2 * p)) & 3u;
}

class HangarPage : public HangarPageFixture {};

// Entering by menu step: mode, mask kind, jumps, player, the mission
// context set-up of step 27, the view's animation setting, the music and
// the run step.
TEST_F(HangarPage, EnteringTakesItsPurposeFromTheMenuStep) {
  // The waiting camera's drift: rate, period, turning point and position.
  WriteF32(0x4101F8, 2.0f);
  WriteF32(0x4101FC, 5.0f);
  WriteF32(0x410200, 2.5f);
  WriteF32(0x410204, 100.0f);
  WriteF32(0x410208, 11.0f);
  WriteF32(0x41020C, -22.0f);
  const struct {
    std::uint16_t step, mode;
    std::int32_t mask_kind;
    std::uint16_t confirm_kind, confirm_value, back_value, player;
    std::int32_t channel;
    std::uint16_t track;
  } cases[] = {
      {27, 0, 0, 3, 5, 5, 0, 0, 7},   {28, 0, 0, 0, 28, 28, 0, 0, 9}, {29, 0, 0, 0, 29, 29, 0, 0, 9},
      {30, 0, 0, 0, 30, 30, 0, 0, 9}, {31, 0, 0, 0, 30, 30, 1, 0, 9}, {32, 3, 1, 0, 5, 5, 0, 1, 9},
      {33, 1, 3, 0, 5, 5, 0, 1, 9},   {34, 4, 2, 0, 5, 5, 0, 2, 9},   {35, 2, 4, 0, 5, 5, 0, 2, 9},
      {26, 0, 0, 0, 5, 5, 0, 0, 9},   {36, 0, 0, 0, 5, 5, 0, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Memory().Fill(kMission, 0, 64);
    WriteU32(0x41178C, 0);
    WriteU32(kView + 2488, 77);
    WriteU32(0x42D1D8, 0);  // the music slots' entries and states
    WriteU32(0x42D1DC, 0);
    const std::uint32_t work = Enter(c.step);
    EXPECT_EQ(work, kArena);
    EXPECT_EQ(ReadU32(work + 324), kArena + 368) << "the PopRect list follows the work record";
    EXPECT_EQ(ReadU16(work + 162), c.mode);
    EXPECT_EQ(ReadU32(work + 224), static_cast<std::uint32_t>(c.mask_kind));
    EXPECT_EQ(ReadU16(work + 168), c.confirm_kind);
    EXPECT_EQ(ReadU16(work + 170), c.confirm_value);
    EXPECT_EQ(ReadU16(work + 172), 0);
    EXPECT_EQ(ReadU16(work + 174), c.back_value);
    EXPECT_EQ(ReadU16(work + 160), c.player);
    EXPECT_EQ(ReadU32(0x410EDC), kView);
    // The view is made anew with setting 0, which mode 0 leaves.
    EXPECT_EQ(ReadU32(kView + 2488), static_cast<std::uint32_t>(c.channel));
    EXPECT_EQ(ReadU16(0x42D1D8), c.track);
    EXPECT_EQ(ReadU16(kContext + 16), 36);
    if (c.step == 27) {
      EXPECT_EQ(ReadU8(kMission + 39), 102) << "mission list 0, entry of the mission reached";
      EXPECT_EQ(ReadU8(kMission + 37), 1);
      EXPECT_EQ(ReadU8(kMission + 41), 1);
    } else {
      EXPECT_EQ(ReadU8(kMission + 39), 0);
      EXPECT_EQ(ReadU8(kMission + 37), 0);
      EXPECT_EQ(ReadU8(kMission + 41), 0);
    }
  }
  // The camera is placed at once at the waiting drift's position of clock
  // -1.0 (fmod(-1.0 x 2.0, 5.0) = -2.0 added to the drift's z), with the
  // entry's fov scale; the background is drawn into the view's table.
  EXPECT_EQ(ReadF32(kView + 1072), 11.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 4), -22.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 8), 98.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 16), -200.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 20), -700.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 24), 270.0f);
  EXPECT_EQ(ReadF32(kView + 1072 + 32), 2000.0f);
  EXPECT_EQ(ReadU32(kContext + 96), ReadU32(kView)) << "the view's table is the menu packet list";
  EXPECT_EQ(ReadU32(kView + 8), 1u);
}

// Step 27 from the last campaign mission plays the music of that mission.
TEST_F(HangarPage, TheMissionStepsMusicFollowsTheMissionReached) {
  WriteU16(0x2A15B8, 18);
  Enter(27);
  EXPECT_EQ(ReadU16(0x42D1D8), 8);
}

// The player record read: the second player's on step 31, the first one's
// otherwise; its aircraft number 1..23 is carried (22 and 23 have no list
// position), anything else starts on aircraft 2; a colour of 3 or more
// starts on colour 0.
TEST_F(HangarPage, TheStartingChoiceComesFromThePlayersRecord) {
  for (std::uint32_t n = 1; n <= 21; ++n)
    for (std::uint32_t k = 0; k < 3; ++k) Own(k, n, 3);
  const struct {
    std::uint16_t step;
    std::uint8_t aircraft0, colour0, aircraft1, colour1;
    std::int16_t index, colour;
    std::int32_t position;
  } cases[] = {
      {28, 7, 2, 9, 1, 6, 2, 14},  {31, 7, 2, 9, 1, 8, 1, 12},  {28, 0, 0, 9, 1, 1, 0, 19},
      {28, 24, 0, 9, 1, 1, 0, 19}, {28, 21, 3, 9, 1, 20, 0, 0}, {28, 1, 255, 9, 1, 0, 0, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << int{c.aircraft0});
    WriteU8(kMission + 0, c.aircraft0);
    WriteU8(kMission + 1, c.colour0);
    WriteU8(kMission + 16, c.aircraft1);
    WriteU8(kMission + 17, c.colour1);
    WriteU32(0x41178C, 0);
    calls_.Clear();
    const std::uint32_t work = Enter(c.step);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 236)), c.index);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 238)), c.colour);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 232)), c.position);
    EXPECT_EQ(ReadU32(work + 340), 0u);
    ASSERT_EQ(ReadU32(0x410EDC), kView);
    EXPECT_EQ(ReadU32(kView + 2436), static_cast<std::uint32_t>(c.index + 1)) << "the view shows the aircraft";
    EXPECT_EQ(ReadU32(kView + 2440), static_cast<std::uint32_t>(c.colour));
  }
}

// Aircraft 22 and 23 have no list position: with aircraft available the
// position -1 reaches the last available one; with none they stay chosen.
TEST_F(HangarPage, AircraftPastTheListAreValidatedOntoTheLastOneOrKept) {
  Own(0, 4, 3);   // position 17
  Own(1, 10, 3);  // position 11
  WriteU8(kMission + 0, 23);
  WriteU8(kMission + 1, 1);
  std::uint32_t work = Enter(28);
  EXPECT_EQ(ReadU32(work + 232), 17u);
  EXPECT_EQ(ReadU16(work + 236), 3);
  EXPECT_EQ(ReadU16(work + 238), 0) << "colour 1 of aircraft 4 is not owned: colour 0 is";
  EXPECT_EQ(ReadU32(work + 340), 0u);

  Memory().Fill(0x2A0320, 0, 48);
  WriteU8(kMission + 0, 22);
  WriteU32(0x41178C, 0);
  work = Enter(28);
  EXPECT_EQ(ReadU32(work + 232), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU16(work + 236), 21);
  EXPECT_EQ(ReadU16(work + 238), 1);
  EXPECT_EQ(ReadU32(work + 340), 1u);
}

// What the page keeps of the records: the points with their check word, the
// ownership words in both orders and the masks of the step's kind; the rest
// of the record is cleared but for the PopRect list.
TEST_F(HangarPage, InitialisingCopiesTheRecordsAndClearsTheRest) {
  WriteU32(0x2A0D30, 123456);
  Own(0, 5, 3);   // colour 0 of aircraft 5 (position 16) owned
  Own(1, 5, 2);   // colour 1 on offer
  Own(3, 20, 2);  // special weapon 0 of aircraft 20 (position 1) on offer
  Own(5, 1, 1);   // shown
  WriteU16(kContext + 14, 33);  // mask kind 3
  Memory().Fill(kWork, 0xEE, 368);
  WriteU32(kWork + 324, kWorkRects);
  WriteU32(0x410EDC, kView);
  WriteU8(kWork + 232, 0);
  InitHangarPage(kWork, 1, 5, 1);
  EXPECT_EQ(ReadU32(kWork + 324), kWorkRects);
  EXPECT_EQ(ReadU32(kWork + 328), 123456u);
  EXPECT_EQ(ReadU32(kWork + 360), 123456u ^ 0x6D2Bu);
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadU64(kWork + 64 + 8 * k), ReadU64(0x2A0320 + 8 * k)) << k;
  EXPECT_EQ(ListState(kWork, 0, 16), 3u);
  EXPECT_EQ(ListState(kWork, 1, 16), 2u);
  EXPECT_EQ(ListState(kWork, 3, 1), 2u);
  EXPECT_EQ(ListState(kWork, 5, 20), 1u);
  EXPECT_EQ(ReadU64(kWork + 176), 1ull << 16) << "kind 3: owned colours";
  EXPECT_EQ(ReadU64(kWork + 184), 0u);
  EXPECT_EQ(ReadU64(kWork + 200), 1ull << 1) << "kind 3: weapons on offer";
  EXPECT_EQ(ReadU16(kWork + 160), 1);
  EXPECT_EQ(ReadU16(kWork + 162), 1);
  EXPECT_EQ(ReadU16(kWork + 236), 4);
  EXPECT_EQ(ReadU16(kWork + 238), 0) << "colour 1 is not owned";
  EXPECT_EQ(ReadU16(kWork + 240), 0);
  EXPECT_EQ(ReadU16(kWork + 246), 3);
  EXPECT_EQ(ReadF32(kWork + 344), 1.0f);
  EXPECT_EQ(ReadU32(kWork + 332), 0u);
  EXPECT_EQ(ReadU32(kWork + 348), 0u);
  EXPECT_EQ(ReadU16(kWork + 164), 0);
  EXPECT_EQ(ReadU16(kWork + 250), 0x12) << "mode 1 opens";
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadF32(kWork + 268 + 4 * i), 0.0f);
}

TEST_F(HangarPage, ListSetBitsListsTheSetBitsBelowTheCount) {
  constexpr std::uint32_t kList = 0x520000;
  const struct {
    std::uint32_t count;
    std::uint64_t bits;
    std::vector<std::uint8_t> list;
  } cases[] = {
      {21, 0, {}},
      {21, 0b1011001, {0, 3, 4, 6}},
      {21, (1ull << 21) | (1ull << 20) | 1ull, {0, 20}},
      {3, 0b11110, {1, 2}},
      {0, 0xFF, {}},
      {64, (1ull << 63) | (1ull << 32), {32, 63}},
      {200, (1ull << 63) | 2ull, {1, 63}},
      {65, 1ull, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    Memory().Fill(kList, 0xAA, 80);
    EXPECT_EQ(ListSetBits(kList, c.count, c.bits), c.list.size());
    EXPECT_EQ(ReadBytes(kList, static_cast<std::uint32_t>(c.list.size())), c.list);
    EXPECT_EQ(ReadU8(kList + static_cast<std::uint32_t>(c.list.size())), 0xAA);
    EXPECT_EQ(ListSetBits(0, c.count, c.bits), c.list.size());
    EXPECT_EQ(ReadBytes(0, 64), std::vector<std::uint8_t>(64, 0)) << "no list, nothing written";
  }
}

// The aircraft validation: the first available position not below the
// current one as a byte (else the last), a colour the position has, special
// weapon 0; change bits 1, 2, 4.
TEST_F(HangarPage, ValidatingTheAircraftMovesToAnAvailableChoice) {
  const std::uint64_t c0 = (1ull << 3) | (1ull << 9), c1 = 1ull << 9, c2 = (1ull << 14) | (1ull << 3);
  const struct {
    const char* name;
    std::int32_t position;
    std::int16_t colour, weapon;
    std::uint64_t m0, m1, m2;
    std::uint32_t bits;
    std::int32_t new_position;
    std::int16_t new_colour;
  } cases[] = {
      {"kept", 9, 1, 0, c0, c1, c2, 0, 9, 1},
      {"next above", 4, 0, 0, c0, c1, c2, 1, 9, 0},
      {"exact", 3, 2, 0, c0, c1, c2, 0, 3, 2},
      {"colour moves", 9, 2, 0, c0, c1, c2, 2, 9, 0},
      {"colour 1 of three", 14, 0, 0, c0, c1, c2, 2, 14, 2},
      {"both and weapon", 10, 0, 2, c0, c1, c2, 7, 14, 2},
      {"weapon only", 3, 0, 1, c0, c1, c2, 4, 3, 0},
      {"minus one: the last", -1, 0, 0, c0, c1, c2, 3, 14, 2},
      {"above all: the last", 15, 0, 0, c0, c1, c2, 3, 14, 2},
      {"as a byte", 0x103, 0, 0, c0, c1, c2, 1, 3, 0},
      {"second colour mask", 5, 0, 0, 0, 1ull << 5, 0, 2, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Work(0, c.position, c.colour, c.weapon, {c.m0, c.m1, c.m2});
    WriteU16(work + 236, 77);
    WriteU16(work + 246, 77);
    WriteU32(work + 340, 1);
    WriteU32(0x2A1E48 + 8 * (21 - c.new_position), 0x50002);
    EXPECT_EQ(ValidateAircraftChoice(work), c.bits);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 232)), c.new_position);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 238)), c.new_colour);
    EXPECT_EQ(ReadU16(work + 240), 0);
    EXPECT_EQ(ReadU32(work + 340), 0u);
    EXPECT_EQ(ReadU16(work + 236), (c.bits & 1) ? 20 - c.new_position : 77);
    EXPECT_EQ(ReadU16(work + 246), (c.bits & 1) ? 2 : 77) << "the low 16 bits of the aux record's word";
  }
  // Nothing available: marked, nothing changes.
  const std::uint32_t work = Work(0, 6, 2, 1);
  EXPECT_EQ(ValidateAircraftChoice(work), 0u);
  EXPECT_EQ(ReadU32(work + 340), 1u);
  EXPECT_EQ(ReadU32(work + 232), 6u);
  EXPECT_EQ(ReadU16(work + 238), 2);
  EXPECT_EQ(ReadU16(work + 240), 1);
}

// A list entry naming no aircraft (from the game's data) takes aircraft 2;
// the first and the last aircraft (1 and 21) are their own.
TEST_F(HangarPage, AListEntryNamingNoAircraftTakesAircraftTwo) {
  const struct {
    std::uint16_t entry;
    std::uint16_t index;
  } cases[] = {{0, 1}, {22, 1}, {0xFFFF, 1}, {1, 0}, {21, 20}};
  for (const auto& c : cases) {
    WriteU16(0x39DA50 + 2 * 9, c.entry);
    const std::uint32_t work = Work(0, 4, 0, 0, {1ull << 9, 0, 0});
    EXPECT_EQ(ValidateAircraftChoice(work), 1u);
    EXPECT_EQ(ReadU16(work + 236), c.index) << c.entry;
  }
}

TEST_F(HangarPage, ValidatingTheWeaponTakesTheFirstAvailableOne) {
  const struct {
    std::int16_t weapon;
    std::uint64_t w0, w1, w2;
    std::uint32_t bits;
    std::int16_t result;
  } cases[] = {
      {1, 0, 1ull << 6, 0, 0, 1}, {0, 0, 1ull << 6, 1ull << 6, 4, 1}, {2, 1ull << 6, 0, 0, 4, 0},
      {1, 0, 0, 1ull << 6, 4, 2}, {2, 0, 0, 0, 4, 0},                 {0, 0, 0, 0, 0, 0},
      {1, 1ull << 5, 1ull << 7, 1ull << 6, 4, 2},
      {2, 1ull << 6, 0, 1ull << 6, 0, 2},
      {2, 1ull << 6, 1ull << 6, 0, 4, 0},
  };
  for (const auto& c : cases) {
    const std::uint32_t work = Work(5, 6, 0, c.weapon, {0, 0, 0}, {c.w0, c.w1, c.w2});
    EXPECT_EQ(ValidateWeaponChoice(work), c.bits) << c.weapon << " " << c.w0 << c.w1 << c.w2;
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 240)), c.result);
  }
}

// Moving in the list by the auto-repeat word: aircraft with 0x4/0x8 when at
// least two positions are available, colours with 0x1/0x2 when the position
// has at least two; the band mask shows which; held bits move the cursor and
// put the view into browsing.
TEST_F(HangarPage, MovingInTheListStepsAircraftAndColours) {
  // Positions 2 (colours 0, 2), 7 (colour 1), 12 (colours 0, 1, 2).
  const std::uint64_t m0 = (1ull << 2) | (1ull << 12), m1 = (1ull << 7) | (1ull << 12), m2 = (1ull << 2) | (1ull << 12);
  const struct {
    const char* name;
    std::int32_t position;
    std::int16_t colour;
    std::uint32_t repeat, held;
    std::uint16_t band;
    std::int32_t new_position;
    std::int16_t new_colour;
    std::uint32_t moved_sounds;
  } cases[] = {
      {"next aircraft", 2, 2, 0x8, 0, 63, 7, 1, 1},
      {"previous aircraft wraps", 2, 0, 0x4, 0, 63, 12, 0, 1},
      {"next aircraft wraps", 12, 1, 0x8, 0, 63, 2, 0, 1},
      {"both aircraft bits", 7, 1, 0xC, 0, 60, 7, 1, 0},
      {"next colour", 12, 0, 0x1, 0, 63, 12, 1, 1},
      {"previous colour wraps", 12, 0, 0x2, 0, 63, 12, 2, 1},
      {"next colour skips the missing one", 2, 0, 0x1, 0, 63, 2, 2, 1},
      {"no colour moves with one colour", 7, 1, 0x1, 0, 60, 7, 1, 0},
      {"between positions: the next", 5, 0, 0x8, 0, 60, 12, 0, 1},
      {"between positions: the previous", 5, 0, 0x4, 0, 60, 2, 0, 1},
      {"above all: from the last", 15, 0, 0x8, 0, 60, 2, 0, 1},
      {"nothing pressed", 12, 2, 0, 0, 63, 12, 2, 0},
      {"a colour bit between positions", 5, 0, 0x1, 0, 60, 5, 0, 0},
      {"previous colour", 12, 2, 0x2, 0, 63, 12, 1, 1},
      {"next colour from the last", 12, 2, 0x1, 0, 63, 12, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    effects_.Prepare();
    const std::uint32_t work = Work(0, c.position, c.colour, 1, {m0, m1, m2});
    WriteU32(kView + 2432, 2);
    HangarMoveInList(work, c.repeat, c.held);
    EXPECT_EQ(ReadU16(kBackground + 50), c.band);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(work + 232)), c.new_position);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 238)), c.new_colour);
    EXPECT_EQ(effects_.Count(4), c.moved_sounds);
    const bool aircraft = c.new_position != c.position;
    EXPECT_EQ(ReadU16(work + 236), 20 - c.new_position);
    EXPECT_EQ(ReadU16(work + 240), aircraft ? 0 : 1) << "a new aircraft starts on special weapon 0";
    EXPECT_EQ(ReadU32(kView + 2432), 2u) << "nothing held";
    EXPECT_EQ(ReadBytes(0, 64), std::vector<std::uint8_t>(64, 0));
  }
  // A new aircraft without the colour: its first colour not above the
  // current one, else its first.
  for (const auto& [colour, expected] : {std::pair{0, 1}, std::pair{2, 2}}) {
    Work(0, 3, static_cast<std::int16_t>(colour), 0, {1ull << 3, (1ull << 3) | (1ull << 9), (1ull << 3) | (1ull << 9)});
    HangarMoveInList(kWork, 0x8, 0);
    EXPECT_EQ(ReadU32(kWork + 232), 9u);
    EXPECT_EQ(ReadU16(kWork + 238), expected) << colour;
  }
  // The last list position counts.
  for (const auto& [from, repeat, to] : {std::tuple{20, 0x8u, 3}, std::tuple{3, 0x8u, 20}}) {
    Work(0, from, 0, 0, {(1ull << 3) | (1ull << 20), 0, 0});
    HangarMoveInList(kWork, repeat, 0);
    EXPECT_EQ(ReadU16(kBackground + 50), 60);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kWork + 232)), to);
  }
  // One position with one colour: the band shows neither.
  Work(0, 7, 1, 0, {0, 1ull << 7, 0});
  HangarMoveInList(kWork, 0xF, 0);
  EXPECT_EQ(ReadU16(kBackground + 50), 48);
  EXPECT_EQ(ReadU32(kWork + 232), 7u);
  // While a trade waits nothing moves.
  Work(0, 2, 0, 0, {m0, m1, m2});
  WriteU32(kWork + 332, 1);
  HangarMoveInList(kWork, 0xF, 0xF);
  EXPECT_EQ(ReadU16(kBackground + 50), 48);
  EXPECT_EQ(ReadU32(kWork + 232), 2u);
  EXPECT_EQ(ReadU32(kWork + 348), 0u);
}

// Held movement bits: the cursor goes to the choice, and held aircraft bits
// keep the view browsing and restart the 5-frame countdown.
TEST_F(HangarPage, HeldBitsMoveTheCursorAndBrowse) {
  const std::uint64_t m0 = (1ull << 2) | (1ull << 12), m1 = 1ull << 12;
  const struct {
    std::uint32_t repeat, held;
    std::int32_t view_state, browse, new_view_state;
    std::pair<std::int32_t, std::int32_t> cursor;
  } cases[] = {
      {0x8, 0x8, 2, 5, 3, {2960 + 224 * 12, 3232}},
      {0x1, 0x1, 2, 0, 2, {2960 + 224 * 12, 3024}},
      {0x8, 0x8, 6, 5, 6, {2960 + 224 * 12, 3232}},
      {0x8, 0x0, 2, 0, 2, {0x71F06BF0 & 0xFFFF, 0}},
  };
  for (const auto& c : cases) {
    const std::uint32_t work = Work(2, 2, 0, 0, {m0, m1, 0});
    InitCursorTrail(work);
    WriteU32(kView + 2432, static_cast<std::uint32_t>(c.view_state));
    if (c.repeat == 0x1) WriteU32(work + 232, 12);
    HangarMoveInList(work, c.repeat, c.held);
    EXPECT_EQ(ReadU32(work + 348), static_cast<std::uint32_t>(c.browse));
    EXPECT_EQ(ReadU32(kView + 2432), static_cast<std::uint32_t>(c.new_view_state));
    if (c.held != 0) {
      EXPECT_EQ(CursorTarget(work), c.cursor);
    } else {
      EXPECT_EQ(ReadU32(work + 16), 0x71F06BF0u) << "the cursor stays";
    }
  }
}

// Moving among the special weapons: the guide bits go to the band mask;
// with two or more weapons at the position the weapon steps and is taken
// modulo the aircraft's weapon count; a count of 0 or below leaves it.
TEST_F(HangarPage, MovingAmongTheWeaponsStepsTheWeapon) {
  const std::uint64_t at6 = 1ull << 6;
  const struct {
    const char* name;
    std::int16_t weapon, count;
    std::uint64_t w0, w1, w2;
    std::uint32_t repeat;
    std::uint16_t band;
    std::int16_t result;
  } cases[] = {
      {"next", 0, 3, at6, at6, at6, 0x8, 60, 1},
      {"previous wraps", 0, 3, at6, at6, at6, 0x4, 60, 2},
      {"skips the missing", 0, 3, at6, 0, at6, 0x8, 60, 2},
      {"both bits", 1, 3, at6, at6, at6, 0xC, 60, 1},
      {"one weapon", 0, 3, at6, 0, 0, 0x8, 48, 0},
      {"none", 1, 3, 0, 0, 0, 0x8, 32, 1},
      {"no repeat", 0, 3, at6, at6, 0, 0x3, 60, 0},
      {"no repeat, the weapon not on offer", 1, 3, at6, 0, at6, 0x3, 60, 1},
      {"count 2 wraps weapon 2", 1, 2, at6, at6, at6, 0x8, 60, 0},
      {"count 1", 1, 1, at6, at6, at6, 0x8, 60, 0},
      {"count 0 keeps the weapon", 0, 0, at6, at6, at6, 0x8, 60, 0},
      {"negative count keeps the weapon", 2, -5, at6, at6, at6, 0x8, 60, 2},
      {"count above the list", 2, 7, at6, at6, at6, 0x8, 60, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    effects_.Prepare();
    const std::uint32_t work = Work(5, 6, 0, c.weapon, {0, 0, 0}, {c.w0, c.w1, c.w2});
    InitCursorTrail(work);
    WriteU16(work + 246, static_cast<std::uint16_t>(c.count));
    WriteF32(work + 260, 0.75f);
    WriteU16(work + 250, 0x100);
    HangarMoveInWeapons(work, c.repeat);
    EXPECT_EQ(ReadU16(kBackground + 50), c.band);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 240)), c.result);
    const bool changed = c.result != c.weapon;
    EXPECT_EQ(effects_.Count(4), changed ? 1u : 0u);
    EXPECT_EQ(ReadU16(work + 250), changed ? 0x2120 : 0x100);
    EXPECT_EQ(ReadF32(work + 260), changed ? 0.0f : 0.75f);
    if (changed) {
      EXPECT_EQ(CursorTarget(work), std::make_pair(4800 + 320 * c.result, 3200));
    } else {
      EXPECT_EQ(ReadU32(work + 16), 0x71F06BF0u);
    }
  }
  Work(5, 6, 0, 0, {0, 0, 0}, {at6, at6, at6});
  WriteU32(kWork + 332, 1);
  HangarMoveInWeapons(kWork, 0x8);
  EXPECT_EQ(ReadU16(kBackground + 50), 48);
  EXPECT_EQ(ReadU16(kWork + 240), 0);
}

// Confirm: accepted (sound 2, the next mode from the table, the closing
// transition) when the choice is available in modes 0 and 5 and always in
// the others; refused with sound 5. Modes above 7 do nothing.
TEST_F(HangarPage, ConfirmMovesOnOnlyWithAnAvailableChoice) {
  const struct {
    const char* name;
    std::uint16_t mode;
    std::int16_t colour, weapon;
    std::int32_t action;
    bool accepted;
    std::int16_t weapon_after;
  } cases[] = {
      {"mode 0 owned colour", 0, 1, 0, 4, true, 0},
      {"mode 0 colour not available", 0, 2, 0, 4, false, 0},
      {"mode 5 owned weapon", 5, 0, 1, 9, true, 1},
      {"mode 5 weapon not available", 5, 0, 2, 9, false, 2},
      {"mode 2 always", 2, 2, 2, 11, true, 2},
      {"to a weapon mode revalidates", 2, 2, 2, 6, true, 1},
      {"to mode 5 revalidates", 2, 2, 0, 5, true, 1},
      {"to mode 7 revalidates", 3, 2, 2, 7, true, 1},
      {"to mode 8 does not", 3, 2, 2, 8, true, 2},
      {"to mode 0", 2, 2, 2, 0, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    effects_.Prepare();
    const std::uint32_t work = Work(c.mode, 6, c.colour, c.weapon, {0, 1ull << 6, 0}, {0, 1ull << 6, 0});
    WriteU32(0x39E1C8 + 4 * c.mode, static_cast<std::uint32_t>(c.action));
    WriteU16(work + 250, 0x112);
    WriteU16(work + 164, 99);
    WriteF32(work + 252, 0.5f);
    WriteF32(work + 260, 0.5f);
    HangarConfirm(work);
    EXPECT_EQ(effects_.Count(2), c.accepted ? 1u : 0u);
    EXPECT_EQ(effects_.Count(5), c.accepted ? 0u : 1u);
    EXPECT_EQ(ReadU16(work + 164), c.accepted ? c.action : 99);
    EXPECT_EQ(ReadU16(work + 250), c.accepted ? 4 : 0x112);
    EXPECT_EQ(ReadF32(work + 252), c.accepted ? 0.0f : 0.5f);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 240)), c.weapon_after);
  }
  effects_.Prepare();
  const std::uint32_t work = Work(8, 6, 1, 0, {0, 1ull << 6, 0});
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(2) + effects_.Count(5), 0u);
  EXPECT_EQ(ReadU16(work + 164), 0);
}

// A trade takes two confirms: the first previews it (sound 2, waiting) when
// it is possible and affordable, the second makes it (sound 15 bought, 16
// sold): points, check word, words, masks and selection follow.
TEST_F(HangarPage, TradesWaitForASecondConfirm) {
  // Aircraft index 13 (aircraft 14) at position 7; colour prices 1400 + 10c.
  const auto trade_work = [&](std::uint16_t mode, std::int32_t action, std::int32_t kind, std::int32_t points) {
    effects_.Prepare();
    const std::uint32_t work = Work(mode, 7, 1, 0);
    WriteU32(0x39E1C8 + 4 * mode, static_cast<std::uint32_t>(action));
    WriteU32(work + 224, static_cast<std::uint32_t>(kind));
    WriteU32(work + 328, static_cast<std::uint32_t>(points));
    WriteU32(work + 360, static_cast<std::uint32_t>(points) ^ 0x6D2Bu);
    Memory().Fill(work + 112, 0, 48);
    WriteU32(work + 332, 0);
    return work;
  };
  const auto set = [](std::uint32_t work, std::uint32_t k, std::uint32_t p, std::uint64_t state) {
    const std::uint32_t at = work + 112 + 8 * k;
    WriteU64(at, (ReadU64(at) & ~(3ull << (2 * p))) | state << (2 * p));
  };

  // Buying colour 1 in mode 3 (kind 1: on offer).
  std::uint32_t work = trade_work(3, -1, 1, 1410);
  set(work, 1, 7, 2);
  set(work, 0, 3, 2);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(2), 1u);
  EXPECT_EQ(ReadU32(work + 332), 1u);
  EXPECT_EQ(ListState(work, 1, 7), 2u) << "the first confirm changes nothing";
  EXPECT_EQ(ReadU32(work + 328), 1410u);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(15), 1u);
  EXPECT_EQ(ReadU32(work + 332), 0u);
  EXPECT_EQ(ListState(work, 1, 7), 3u);
  EXPECT_EQ(ReadU32(work + 328), 0u);
  EXPECT_EQ(ReadU32(work + 360), 0x6D2Bu);
  // Bought: no longer on offer; the mask of kind 1 now has only position 3.
  EXPECT_EQ(ReadU64(work + 184), 0u);
  EXPECT_EQ(ReadU64(work + 176), 1ull << 3);
  EXPECT_EQ(ReadU32(work + 232), 3u) << "the selection moves to what is still on offer";
  EXPECT_EQ(ReadU16(work + 238), 0);
  EXPECT_EQ(ReadU32(work + 352), 4u) << "a colour change";
  EXPECT_EQ(CursorTarget(work), std::make_pair(2960 + 224 * 3, 3232));

  // Not affordable at the first confirm.
  work = trade_work(3, -1, 1, 1409);
  set(work, 1, 7, 2);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(5), 1u);
  EXPECT_EQ(ReadU32(work + 332), 0u);
  // Not on offer.
  work = trade_work(3, -1, 1, 5000);
  set(work, 1, 7, 3);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(5), 1u);
  EXPECT_EQ(ReadU32(work + 332), 0u);
  // Refused at the second confirm: the trade stays waiting.
  work = trade_work(3, -1, 1, 5000);
  set(work, 1, 7, 2);
  WriteU32(work + 332, 1);
  WriteU32(work + 328, 100);
  WriteU32(work + 360, 100u ^ 0x6D2Bu);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(5), 1u);
  EXPECT_EQ(ReadU32(work + 332), 1u);
  EXPECT_EQ(ReadU32(work + 328), 100u);

  // Selling special weapon 1 in mode 7 (kind 2: owned): 3000 + 1300 + 10.
  work = trade_work(7, -4, 2, 50);
  WriteU16(work + 240, 1);
  WriteF32(work + 260, 0.5f);
  set(work, 4, 7, 3);
  set(work, 5, 7, 3);
  HangarConfirm(work);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(16), 1u);
  EXPECT_EQ(ReadU32(work + 328), 4360u);
  EXPECT_EQ(ReadU32(work + 360), 4360u ^ 0x6D2Bu);
  EXPECT_EQ(ListState(work, 4, 7), 2u);
  EXPECT_EQ(ReadU16(work + 240), 2) << "weapon 1 sold: the next owned one";
  EXPECT_EQ(ReadU16(work + 250), 0x2020);
  EXPECT_EQ(ReadF32(work + 260), 0.0f);
  EXPECT_EQ(CursorTarget(work), std::make_pair(4800 + 320 * 2, 3200));

  // Buying weapon 1 where owned weapons are shown: it stays chosen, nothing restarts.
  work = trade_work(6, -2, 0, 5000);
  WriteU16(work + 240, 1);
  WriteF32(work + 260, 0.5f);
  set(work, 4, 7, 2);
  set(work, 3, 7, 3);
  HangarConfirm(work);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(15), 1u);
  EXPECT_EQ(ReadU16(work + 240), 1);
  EXPECT_EQ(ReadU64(work + 208), 1ull << 7);
  EXPECT_EQ(ReadU16(work + 250), 0);
  EXPECT_EQ(ReadF32(work + 260), 0.5f);
  EXPECT_EQ(ReadU32(work + 16), 0u) << "the cursor stays";

  // A trade in mode 5 validates the weapon: bought weapon 1 is no longer on
  // offer, weapon 2 is.
  work = trade_work(5, -2, 1, 5000);
  WriteU16(work + 240, 1);
  set(work, 4, 7, 2);
  set(work, 5, 7, 2);
  HangarConfirm(work);
  HangarConfirm(work);
  EXPECT_EQ(ReadU16(work + 240), 2);
  EXPECT_EQ(CursorTarget(work), std::make_pair(4800 + 320 * 2, 3200));

  // Selling colour 1 in mode 4 validates the colour: the next owned one.
  work = trade_work(4, -3, 2, 0);
  set(work, 1, 7, 3);
  set(work, 2, 7, 3);
  HangarConfirm(work);
  HangarConfirm(work);
  EXPECT_EQ(effects_.Count(16), 1u);
  EXPECT_EQ(ReadU32(work + 328), 1410u);
  EXPECT_EQ(ReadU16(work + 238), 2);
  EXPECT_EQ(ReadU32(work + 352), 4u);
}

// A selected aircraft without a record (an aircraft number the page carries
// past the 21) trades nothing.
TEST_F(HangarPage, AnAircraftWithoutARecordTradesNothing) {
  for (const std::int16_t index : {0, 20, 21, -1}) {
    effects_.Prepare();
    const std::uint32_t work = Work(3, 7, 1, 0);
    WriteU16(work + 236, static_cast<std::uint16_t>(index));
    WriteU32(0x39E1C8 + 12, static_cast<std::uint32_t>(-1));
    WriteU32(work + 328, 100000);
    WriteU64(work + 112 + 8, 2ull << 14);
    HangarConfirm(work);
    const bool priced = index >= 0 && index <= 20;
    EXPECT_EQ(effects_.Count(5), priced ? 0u : 1u) << index;
    EXPECT_EQ(ReadU32(work + 332), priced ? 1u : 0u) << index;
  }
}

// The input by pad words: confirm before back before free look before the
// list and weapon moves; back cancels a waiting trade first; the second
// player also answers the first player's back.
TEST_F(HangarPage, InputIsTakenInItsOrder) {
  const std::uint64_t m = (1ull << 6) | (1ull << 9);
  struct Case {
    const char* name;
    std::uint16_t player, mode;
    std::uint32_t held0, pressed0, repeat0, held1, pressed1, repeat1;
    std::int32_t trade;
    std::uint16_t next_mode;
    std::uint32_t position;
    std::uint32_t back_sounds, accept_sounds;
    std::uint32_t trade_after;
    std::uint16_t animation;
  };
  const Case cases[] = {
      {"confirm 0x10", 0, 2, 0, 0x10, 0, 0, 0, 0, 0, 3, 6, 0, 1, 0, 4},
      {"confirm 0x40 over back", 0, 2, 0, 0x60, 0, 0, 0, 0, 0, 3, 6, 0, 1, 0, 4},
      {"back", 0, 2, 0, 0x20, 0x8, 0, 0, 0, 0, 5, 6, 1, 0, 0, 4},
      {"back cancels a trade", 0, 2, 0, 0x20, 0, 0, 0, 0, 1, 99, 6, 1, 0, 0, 0x100},
      {"back in free look", 0, 8, 0, 0x20, 0, 0, 0, 0, 0, 99, 6, 0, 0, 0, 0x100},
      {"player 1's own back", 1, 2, 0, 0, 0, 0, 0x20, 0, 0, 5, 6, 1, 0, 0, 4},
      {"player 1 takes player 0's back", 1, 2, 0, 0x20, 0, 0, 0, 0, 0, 5, 6, 1, 0, 0, 4},
      {"player 1 ignores player 0's moves", 1, 2, 0x8, 0x10, 0x8, 0, 0, 0, 0, 99, 6, 0, 0, 0, 0x100},
      {"player 1 moves", 1, 2, 0, 0, 0, 0, 0, 0x8, 0, 99, 9, 0, 0, 0, 0x2120},
      {"player 0 moves", 0, 2, 0, 0, 0x8, 0, 0, 0, 0, 99, 9, 0, 0, 0, 0x2120},
      {"a weapon mode moves the weapon", 0, 6, 0, 0, 0x8, 0, 0, 0, 0, 99, 6, 0, 0, 0, 0x2120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    effects_.Prepare();
    // Two special weapons at both positions: only a weapon mode moves them.
    const std::uint32_t work = Work(c.mode, 6, 0, 0, {m, 0, 0}, {m, m, 0});
    WriteU16(work + 160, c.player);
    WriteU16(work + 248, c.mode < 5 ? 0x100 : 0x200);
    WriteU16(work + 164, 99);
    WriteU16(work + 250, 0x100);
    WriteU32(work + 332, static_cast<std::uint32_t>(c.trade));
    WriteU32(0x39E1C8 + 4 * c.mode, 3);
    Buttons(0, c.held0, c.pressed0, c.repeat0);
    Buttons(1, c.held1, c.pressed1, c.repeat1);
    HangarHandleInput(work);
    EXPECT_EQ(ReadU16(work + 164), c.next_mode);
    EXPECT_EQ(ReadU32(work + 232), c.position);
    EXPECT_EQ(effects_.Count(3), c.back_sounds);
    EXPECT_EQ(effects_.Count(2), c.accept_sounds);
    EXPECT_EQ(ReadU32(work + 332), c.trade_after);
    EXPECT_EQ(ReadU16(work + 250), c.animation);
    EXPECT_EQ(ReadU16(work + 240), c.mode == 6 ? 1 : 0);
  }
}

// Free look: only in modes 0 and 5, and only while the view shows the
// selected aircraft; otherwise the bit falls through to the moves.
TEST_F(HangarPage, FreeLookNeedsTheViewShowingTheChoice) {
  const struct {
    const char* name;
    std::uint16_t mode;
    std::int32_t view_state, shown;
    std::uint16_t next_mode, return_mode;
    std::uint32_t pressed = 0x2000;
  } cases[] = {
      {"mode 0", 0, 2, 14, 8, 0},          {"mode 5", 5, 2, 14, 9, 5},
      {"view browsing", 0, 3, 14, 99, 77}, {"another aircraft shown", 0, 2, 13, 99, 77},
      {"mode 3", 3, 2, 14, 99, 77},        {"without the bit", 0, 2, 14, 99, 77, 0x1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Work(c.mode, 7, 0, 0, {(1ull << 7) | (1ull << 9), 0, 0}, {1ull << 7, 1ull << 7, 0});
    WriteU16(work + 248, 0x300);
    WriteU16(work + 164, 99);
    WriteU16(work + 166, 77);
    WriteU32(kView + 2432, static_cast<std::uint32_t>(c.view_state));
    WriteU32(kView + 2436, static_cast<std::uint32_t>(c.shown));
    Buttons(0, 0, c.pressed, 0x8);
    HangarHandleInput(work);
    EXPECT_EQ(ReadU16(work + 164), c.next_mode);
    EXPECT_EQ(ReadU16(work + 166), c.return_mode);
    const bool moved = c.next_mode == 99;
    EXPECT_EQ(ReadU32(work + 232), moved ? 9u : 7u) << "the moves run when free look does not";
    EXPECT_EQ(ReadU16(work + 250), moved ? 0x2020 : 4);
  }
}

// The page's frame update: free look fades the panels out and waits for its
// bit; otherwise the panels fade in (PS2 float add), the cursor trail runs
// with 0x200, input and gauges wait for 0x100.
TEST_F(HangarPage, TheFrameUpdateFadesThePanelsAndGatesTheInput) {
  // Free look: fades out by the step, not below 0; the bit leaves it.
  std::uint32_t work = Work(9, 7);
  WriteU16(kWork + 166, 5);
  WriteF32(work + 344, 0.1f);
  WriteU16(kBackground + 48, 1);
  WriteU16(kBackground + 50, 12);
  WriteU16(work + 250, 0x20);   // the first panel group typing
  WriteF32(0x41027C, 0.5f);     // its clock step
  Buttons(0, 0, 0, 0);
  UpdateHangarPage(work);
  EXPECT_EQ(ReadF32(work + 256), 0.5f) << "the panels' animation runs in free look too";
  EXPECT_EQ(ReadF32(work + 344), 0.0f);
  EXPECT_EQ(ReadU16(kBackground + 48), 0);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(ReadU16(work + 164), 0);
  WriteF32(work + 344, 0.75f);
  Buttons(0, 0, 0x2000, 0);
  UpdateHangarPage(work);
  EXPECT_EQ(ReadF32(work + 344), 0.625f);
  EXPECT_EQ(ReadU16(work + 164), 5);
  EXPECT_EQ(ReadU16(work + 250), 4);
  EXPECT_EQ(ReadF32(work + 256), 0.0f) << "the closing starts after the animation's step, clocks at 0";

  // Panels fading in by a PS2 float add: 1.75 units of the last place of
  // 0.5 added to 0.5 + 1 unit lose their low bits to the alignment and end
  // on 0.5 + 2 units (an add that rounds the exact sum gives 0.5 + 3 units);
  // at most 1.0.
  work = Work(2, 7);
  const float odd = std::nextafter(0.5f, 1.0f);
  WriteF32(0x410288, std::ldexp(1.75f, -24));
  WriteF32(work + 344, odd);
  WriteU16(work + 250, 0);
  WriteU16(kBackground + 50, 12);
  Buttons(0, 0, 0x20, 0);
  UpdateHangarPage(work);
  EXPECT_EQ(ReadF32(work + 344), std::nextafter(odd, 1.0f));
  EXPECT_EQ(ReadU16(kBackground + 48), 1);
  EXPECT_EQ(ReadU16(kBackground + 50), 0) << "input not yet enabled";
  EXPECT_EQ(effects_.Count(3), 0u);
  WriteF32(0x410288, 0.25f);
  WriteF32(work + 344, 0.875f);
  UpdateHangarPage(work);
  EXPECT_EQ(ReadF32(work + 344), 1.0f);

  // Input enabled: the gauges ease toward the selected aircraft's ratings
  // (index 13: 0.125k + 0.203125) and the input runs.
  WriteU16(work + 250, 0x100);
  for (std::uint32_t i = 0; i < 6; ++i) WriteF32(work + 268 + 4 * i, 1.0f);
  WriteF32(work + 292, 1.0f);
  UpdateHangarPage(work);
  for (std::uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(ReadF32(work + 268 + 4 * i), (1.0f + 0.125f * i + 0.203125f) / 2) << i;
  EXPECT_EQ(ReadF32(work + 292), 1.0f) << "six gauges";
  EXPECT_EQ(effects_.Count(3), 1u);

  // The cursor trail runs with 0x200, and only then.
  Buttons(0, 0, 0, 0);
  for (const std::uint16_t animation : {0x200, 0x012}) {
    SCOPED_TRACE(animation);
    work = Work(2, 7);
    InitCursorTrail(work);
    MoveCursorTo(work, 100, 200);
    WriteU16(work + 250, animation);
    UpdateHangarPage(work);
    EXPECT_EQ(ReadU16(work + 4), animation == 0x200 ? 1 : 0) << "frames of the move";
  }
}

// Gauges ease toward the records of aircraft indices 0..20; those of an
// index without a record stay where they are.
TEST_F(HangarPage, GaugesOfAnAircraftWithoutARecordStay) {
  for (const std::int16_t index : {0, 20, 21, 22, -1}) {
    const std::uint32_t work = Work(2, 7);
    WriteU16(work + 236, static_cast<std::uint16_t>(index));
    WriteU16(work + 250, 0x100);
    WriteF32(work + 268 + 4, 0.375f);
    Buttons(0, 0, 0, 0);
    UpdateHangarPage(work);
    const float rating = 0.125f + 0.015625f * index;
    EXPECT_EQ(ReadF32(work + 268 + 4), index >= 0 && index <= 20 ? (0.375f + rating) / 2 : 0.375f) << index;
  }
}

// Entering a mode: its panel flags, the PopRects they select (0 and 1
// always, 2 + i with flag bit i), the animation opening, cleared values and
// the cursor; modes past the tables get none of it.
TEST_F(HangarPage, EnteringAModeSelectsItsPanels) {
  const struct {
    std::uint16_t mode, flags;
    std::vector<std::uint32_t> rects;
    std::pair<std::int32_t, std::int32_t> cursor;
  } cases[] = {
      {1, 0x100, {0, 1}, {2960 + 224 * 7, 3440}},
      {2, 0x140, {0, 1}, {2960 + 224 * 7, 3440}},
      {3, 0x105, {0, 1, 2, 4}, {2960 + 224 * 7, 3440}},
      {6, 0x2A, {0, 1, 3, 5, 7}, {4800 + 320, 3200}},
      {7, 0x3F, {0, 1, 2, 3, 4, 5, 6, 7}, {4800 + 320, 3200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::uint32_t work = Work(c.mode, 7, 2, 1);
    WriteU16(0x39E128 + 2 * c.mode, c.flags);
    Memory().Fill(kWorkRects, 0, 128);
    Memory().Fill(work + 252, 0x3F, 72);
    WriteU32(work + 332, 1);
    WriteU16(work + 242, 9);
    StartHangarTransition(work, 2);
    EXPECT_EQ(ReadU16(work + 248), c.flags);
    EXPECT_EQ(ReadU16(work + 250), 0x12);
    EXPECT_EQ(ReadU16(work + 242), c.rects.size());
    for (std::uint32_t i = 0; i < c.rects.size(); ++i)
      EXPECT_EQ(ReadU32(kWorkRects + 16 * i + 12), 0x1000 * (c.rects[i] + 1) + 12) << i;
    EXPECT_EQ(ReadU32(kWorkRects + 16 * c.rects.size()), 0u);
    for (std::uint32_t at = 252; at < 324; at += 4) EXPECT_EQ(ReadU32(work + at), 0u) << at;
    EXPECT_EQ(ReadU32(work + 332), 0u);
    EXPECT_EQ(CursorTarget(work), c.cursor);
  }
  WriteU16(0x39E128 + 16, 0x100);  // what follows the table
  for (const std::uint16_t mode : {8, 9}) {
    const std::uint32_t work = Work(mode, 7, 2, 1);
    WriteU16(work + 248, 0x100);
    WriteU16(work + 250, 0x100);
    WriteU16(work + 242, 3);
    WriteU32(work + 332, 1);
    EnterHangarMode(work);
    EXPECT_EQ(ReadU16(work + 248), 0) << mode;
    EXPECT_EQ(ReadU16(work + 250), 0);
    EXPECT_EQ(ReadU16(work + 242), 0);
    EXPECT_EQ(ReadU32(work + 332), 0u);
    EXPECT_EQ(ReadU32(work + 16), 0x71F06BF0u);
  }
}

// The closing transition (kind 4) and the kinds that do nothing.
TEST_F(HangarPage, TransitionsCloseOrEnterTheMode) {
  const std::uint32_t work = Work(2, 7);
  for (const std::int32_t kind : {0, 1, 3, 5}) {
    WriteU16(work + 250, 0x112);
    StartHangarTransition(work, kind);
    EXPECT_EQ(ReadU16(work + 250), 0x112) << kind;
  }
  MoveCursorTo(work, 10, 10);
  WriteF32(work + 264, 0.5f);
  StartHangarTransition(work, 4);
  EXPECT_EQ(ReadU16(work + 250), 4);
  EXPECT_EQ(ReadF32(work + 264), 0.0f);
  EXPECT_EQ(ReadU32(work + 16), 0x71F06BF0u);
}

TEST_F(HangarPage, ASelectionChangeRestartsTheBodyPanelAndTheCamera) {
  const struct {
    std::uint16_t mode;
    std::uint32_t bits;
    bool restart;
    std::int16_t weapon, count;
    std::int32_t camera;
  } cases[] = {
      {0, 1, true, 0, 0x22, 9}, {0, 2, false, 2, 3, 4}, {3, 2, true, 2, 3, 4},
      {4, 2, true, 2, 3, 4},    {5, 3, true, 0, 0x22, 4}, {2, 4, false, 2, 3, 9},
  };
  for (const auto& c : cases) {
    const std::uint32_t work = Work(c.mode, 7, 0, 2);
    WriteU32(0x2A1E48 + 8 * 14, 0x70022);
    WriteU16(work + 250, 0x100);
    WriteF32(work + 260, 0.5f);
    WriteU32(work + 352, 9);
    ApplyHangarSelectionChange(work, c.bits);
    EXPECT_EQ(ReadU16(work + 250), c.restart ? 0x2120 : 0x100) << c.mode << " " << c.bits;
    EXPECT_EQ(ReadF32(work + 260), c.restart ? 0.0f : 0.5f);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 240)), c.weapon);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(work + 246)), c.count);
    EXPECT_EQ(ReadU32(work + 352), static_cast<std::uint32_t>(c.camera));
  }
}

TEST_F(HangarPage, TheCursorStandsOnTheChoiceOfTheMode) {
  const struct {
    std::uint32_t mode;
    std::int32_t position, colour, weapon;
    std::pair<std::int32_t, std::int32_t> cursor;
  } cases[] = {
      {0, 0, 0, 2, {2960, 3232}},          {4, 20, 1, 2, {2960 + 224 * 20, 3024}},
      {2, 3, 2, 0, {2960 + 224 * 3, 3440}}, {5, 3, 2, 0, {4800, 3200}},
      {7, 3, 2, 2, {5440, 3200}},
  };
  for (const auto& c : cases) {
    const std::uint32_t work = Work(0, 0);
    InitCursorTrail(work);
    MoveHangarCursor(work, c.mode, c.position, c.colour, c.weapon);
    EXPECT_EQ(CursorTarget(work), c.cursor) << c.mode;
  }
  const std::uint32_t work = Work(0, 0);
  InitCursorTrail(work);
  MoveHangarCursor(work, 8, 3, 1, 1);
  EXPECT_EQ(ReadU32(work + 16), 0x71F06BF0u);
}

// The commit: the player's mission record, the game options for player 0
// (clamped to what is owned), the records only while the check word holds.
TEST_F(HangarPage, CommittingWritesTheChoiceAndGuardedRecords) {
  for (std::uint32_t k = 0; k < 3; ++k) Own(k, 14, 3);
  Own(4, 14, 3);
  const std::vector<std::uint64_t> saved = {ReadU64(0x2A0320), ReadU64(0x2A0328), ReadU64(0x2A0330),
                                            ReadU64(0x2A0338), ReadU64(0x2A0340), ReadU64(0x2A0348)};
  WriteU32(0x2A0D30, 777);
  const struct {
    const char* name;
    std::uint16_t player;
    bool check_matches;
    std::int16_t weapon, option_weapon;
  } cases[] = {{"player 0", 0, true, 1, 1}, {"player 1", 1, true, 2, 0}, {"check word broken", 0, false, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kMission, 0, 48);
    Memory().Fill(0x2A15B8, 0, 16);
    const std::uint32_t work = Work(2, 7, 2, c.weapon);
    WriteU16(work + 160, c.player);
    // The list-order words: position 7 (aircraft 14) also gets special weapon 2.
    for (std::uint32_t k = 0; k < 6; ++k) WriteU64(work + 112 + 8 * k, 0);
    for (std::uint32_t k : {0u, 1u, 2u, 4u, 5u}) WriteU64(work + 112 + 8 * k, 3ull << 14);
    WriteU32(work + 328, 5000);
    WriteU32(work + 360, c.check_matches ? 5000u ^ 0x6D2Bu : 5000u);
    WriteU32(0x2A0350, 0x1234);  // the records' word after the six
    CommitHangarSelection(work);
    const std::uint32_t record = kMission + 16 * c.player;
    EXPECT_EQ(ReadU8(record + 0), 14);
    EXPECT_EQ(ReadU8(record + 1), 2);
    EXPECT_EQ(ReadU8(record + 3), c.weapon);
    EXPECT_EQ(ReadU8(kMission + 16 * (1 - c.player)), 0);
    if (c.player == 0) {
      EXPECT_EQ(ReadU16(0x2A15B8 + 6), 14);
      EXPECT_EQ(ReadU16(0x2A15B8 + 8), 2);
      EXPECT_EQ(ReadU16(0x2A15B8 + 10), c.option_weapon) << "clamped to what the records owned before the commit";
    } else {
      EXPECT_EQ(ReadU16(0x2A15B8 + 6), 0);
      EXPECT_EQ(ReadU16(0x2A15B8 + 8), 0);
    }
    if (c.check_matches) {
      EXPECT_EQ(ReadU32(0x2A0D30), 5000u);
      for (std::uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(ReadU64(0x2A0320 + 8 * k), k == 3 ? 0u : 3ull << 26) << "aircraft 14's bits of word " << k;
      EXPECT_EQ(ReadU32(0x2A0350), 0x1234u);
    } else {
      EXPECT_EQ(ReadU32(0x2A0D30), 777u);
      EXPECT_EQ(ReadU32(0x2A0350), 0x1234u);
      for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadU64(0x2A0320 + 8 * k), saved[k]) << k;
    }
    WriteU32(0x2A0D30, 777);
    for (std::uint32_t k = 0; k < 6; ++k) WriteU64(0x2A0320 + 8 * k, saved[k]);
  }
}

// Help text ids by mode.
TEST_F(HangarPage, HelpTextsFollowTheMode) {
  const auto owned = [](std::uint32_t work, std::vector<std::uint32_t> words) {
    for (std::uint32_t k = 0; k < 6; ++k) WriteU64(work + 112 + 8 * k, 0);
    for (const std::uint32_t k : words) WriteU64(work + 112 + 8 * k, 3ull << 14);
  };
  struct Case {
    const char* name;
    std::uint16_t mode;
    std::int16_t index, colour, weapon;
    std::int32_t trade, nothing;
    std::vector<std::uint32_t> owned;
    std::uint64_t weapon_mask;
    std::int16_t id;
  };
  const Case cases[] = {
      {"mode 0", 0, 13, 0, 0, 0, 0, {}, 0, 313},
      {"mode 0 aircraft 23", 0, 22, 0, 0, 0, 1, {}, 0, 322},
      {"mode 0 index past the page's aircraft", 0, 23, 0, 0, 0, 1, {}, 0, 300},
      {"mode 0 index -1", 0, -1, 0, 0, 0, 1, {}, 0, 300},
      {"mode 0 first aircraft", 0, 0, 0, 0, 0, 0, {}, 0, 300},
      {"mode 1", 1, 13, 0, 0, 0, 0, {}, 0, 240},
      {"mode 2", 2, 13, 0, 0, 0, 0, {}, 0, 284},
      {"mode 3 nothing available", 3, 13, 0, 0, 1, 1, {}, 0, 172},
      {"mode 3 trade", 3, 13, 0, 0, 1, 0, {}, 0, 108},
      {"mode 3", 3, 13, 0, 0, 0, 0, {}, 0, 413},
      {"mode 4 last colour with weapons", 4, 13, 1, 0, 1, 0, {1, 5}, 0, 238},
      {"mode 4 last colour with weapon 1", 4, 13, 1, 0, 1, 0, {1, 4}, 0, 238},
      {"mode 4 last colour, weapon 0 only", 4, 13, 1, 0, 1, 0, {1, 3}, 0, 173},
      {"mode 4 last colour with weapons 0 and 1", 4, 13, 1, 0, 1, 0, {1, 3, 4}, 0, 238},
      {"mode 4 another colour owned", 4, 13, 1, 0, 1, 0, {1, 2, 4}, 0, 173},
      {"mode 4 colour 0 owned besides", 4, 13, 1, 0, 1, 0, {0, 1, 4}, 0, 173},
      {"mode 4 starting aircraft", 4, 1, 0, 0, 0, 0, {}, 0, 234},
      {"mode 4 starting aircraft colour 1", 4, 1, 1, 0, 0, 0, {}, 0, 501},
      {"mode 4", 4, 13, 0, 0, 0, 0, {}, 0, 513},
      {"mode 5", 5, 13, 0, 2, 0, 0, {}, 0, 600 + 4 + 2},
      {"mode 6 trade", 6, 13, 0, 0, 1, 0, {}, 1ull << 7, 108},
      {"mode 6 on offer", 6, 13, 0, 1, 0, 0, {}, 1ull << 7, 700 + 4 + 1},
      {"mode 6 none", 6, 13, 0, 1, 0, 0, {}, 0, 283},
      {"mode 7 trade", 7, 13, 0, 1, 1, 0, {}, 0, 173},
      {"mode 7 weapon 0", 7, 13, 0, 0, 0, 0, {}, 0, 285},
      {"mode 7", 7, 13, 0, 2, 0, 0, {}, 0, 800 + 4 + 2},
      {"mode 8", 8, 13, 0, 0, 0, 0, {}, 0, 105},
      {"mode 9", 9, 13, 0, 0, 0, 0, {}, 0, 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t work = Work(c.mode, 7, c.colour, c.weapon, {0, 0, 0}, {c.weapon_mask, 0, 0});
    WriteU16(work + 236, static_cast<std::uint16_t>(c.index));
    WriteU32(work + 332, static_cast<std::uint32_t>(c.trade));
    WriteU32(work + 340, static_cast<std::uint32_t>(c.nothing));
    owned(work, c.owned);
    WriteF32(work + 292, 0.5f);
    WriteU16(kView + 2392 + 14, 0xFFFF);
    WriteF32(kView + 2400, 9.0f);
    UpdateHangarHelpText(kView, work);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kView + 2392 + 14)), c.id);
    EXPECT_EQ(ReadF32(kView + 2400), 3.5f) << "the box timer, then one typewriter step";
  }
}

// The help box waits for the first PopRect (outside free look) and stays
// empty past mode 9; an unchanged id keeps the box and types on.
TEST_F(HangarPage, HelpTextWaitsForThePanelsAndKeepsAnUnchangedText) {
  const struct {
    std::uint16_t mode;
    float level;
    bool set;
  } cases[] = {{2, 0.25f, false}, {2, 0.5f, true}, {8, 0.0f, true}, {9, 0.0f, true}, {10, 1.0f, false}, {200, 1.0f, false}};
  for (const auto& c : cases) {
    const std::uint32_t work = Work(c.mode, 7);
    WriteF32(work + 292, c.level);
    WriteU16(kView + 2392 + 14, 0xFFFF);
    WriteF32(kView + 2400, 9.0f);
    UpdateHangarHelpText(kView, work);
    EXPECT_EQ(ReadU16(kView + 2392 + 14), c.set ? (c.mode == 2 ? 284 : 105) : 0xFFFF) << c.mode;
    EXPECT_EQ(ReadF32(kView + 2400), c.set ? 3.5f : 0.0f) << c.mode;
  }
  // List position 0 has its own bits.
  {
    const std::uint32_t work = Work(4, 0, 1, 0);
    WriteU32(work + 332, 1);
    WriteF32(work + 292, 0.5f);
    WriteU64(work + 112 + 8, 3);
    WriteU64(work + 112 + 40, 3);
    WriteU16(kView + 2392 + 14, 0xFFFF);
    UpdateHangarHelpText(kView, work);
    EXPECT_EQ(ReadU16(kView + 2392 + 14), 238);
  }
  // The same id again: the timer is not reset, the typewriter steps on.
  const std::uint32_t work = Work(2, 7);
  WriteF32(work + 292, 1.0f);
  WriteU16(kView + 2392 + 14, 284);
  WriteU32(kView + 2392, 1);
  WriteU16(kView + 2392 + 20, 100);
  WriteF32(kView + 2400, 9.0f);
  UpdateHangarHelpText(kView, work);
  EXPECT_EQ(ReadF32(kView + 2400), 10.0f);
}

TEST_F(HangarPage, WeaponMessagesComeByTheWeaponsKind) {
  const struct {
    std::uint8_t kind;
    std::int16_t id;
  } cases[] = {{0, 900}, {3, 903}, {14, 914}, {15, 900}, {200, 900}};
  for (const auto& c : cases) {
    for (std::uint32_t k = 0; k < 16; ++k) WriteU16(0x530000 + 2 * k, static_cast<std::uint16_t>(900 + k));
    const std::uint32_t work = Work(5, 7, 0, 2);
    WriteU8(0x2A1CD8 + 16 * 14 + 4 + 8, c.kind);  // aircraft 14's slot 2
    EXPECT_EQ(HangarWeaponMessage(work, 0x530000), c.id) << int{c.kind};
  }
  // Aircraft 22 and 23 read the type record of type 0.
  const std::uint32_t work = Work(5, 7, 0, 1);
  WriteU16(work + 236, 22);
  WriteU8(0x2A1CD8 + 4 + 4, 6);
  EXPECT_EQ(HangarWeaponMessage(work, 0x530000), 906);
}

TEST_F(HangarPage, TheWeaponCountIsTheAuxRecordsFirstWord) {
  WriteU32(0x2A1E48 + 8 * 5, 0x12345);
  WriteU32(0x2A1E48, 0x777);
  EXPECT_EQ(GetAircraftWeaponCount(5), 0x12345u);
  EXPECT_EQ(GetAircraftWeaponCount(22), 0x777u);
}

// Tags linked into each slot of an ordering table.
std::vector<std::uint32_t> TagsPerSlot(std::uint32_t table) {
  std::vector<std::uint32_t> per_slot;
  for (const auto& tags : test::OrderingTableTagsBySlot(table)) {
    per_slot.push_back(static_cast<std::uint32_t>(tags.size()));
  }
  return per_slot;
}

// The page draws only into slot 6 of the view's table (slots 0..4 are the
// view's, which draws nothing while it starts loading): the tint by the
// panels' visibility, the stripes by the background's band level and the
// black fade by its level.
TEST_F(HangarPage, TheRunStepDrawsIntoSlotSix) {
  Enter(28);
  const struct {
    float visibility, bands, fade;
  } cases[] = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 0.5f}};
  std::vector<std::uint32_t> counts;
  for (const auto& c : cases) {
    WriteU32(kView + 2432, 0);
    WriteF32(ReadU32(0x411048) + 344, c.visibility);
    WriteF32(kBackground + 20, c.bands);
    WriteF32(kBackground + 12, c.fade);
    WriteU32(kContext + 56, kPackets);
    Run();
    const std::vector<std::uint32_t> per_slot = TagsPerSlot(kView);
    ASSERT_EQ(per_slot.size(), 7u);
    for (std::uint32_t s = 0; s < 6; ++s) EXPECT_EQ(per_slot[s], 0u) << s;
    counts.push_back(per_slot[6]);
  }
  EXPECT_GT(counts[1], counts[0]) << "the tint";
  EXPECT_GT(counts[2], counts[0]) << "the stripes";
  EXPECT_GT(counts[3], counts[0]) << "the black fade";
}

// The run step: what it asks of the view in what order, by view state. A
// view still loading its hangar is only stepped and drawn (it draws nothing
// then); with a shown one the panels' animation runs, the view is
// synchronised with the page (its part mask, a browsing view shown again)
// before the camera is chosen, the view updated (its camera matrices from the
// look-at record) after that, and the panels are drawn into slot 6.
TEST_F(HangarPage, TheRunStepUpdatesOnlyAShownView) {
  const std::uint32_t work = Enter(28);
  WriteU32(kView + 2428, 0);
  WriteF32(0x410270, 0.25f);  // the opening's PopRect clock step
  WriteF32(0x41024C, 0.5f);   // the camera clock step
  WriteU32(kBackground, 4);  // the menu has faded in
  ShowView();
  ASSERT_EQ(ReadU32(kView + 2436), ReadU16(work + 236) + 1u) << "the view shows the selection";
  const std::uint16_t opening = ReadU16(work + 250);  // the panels' animation state
  std::vector<std::uint32_t> slot6;
  for (const std::int32_t state : {2, 3, 0}) {
    SCOPED_TRACE(state);
    WriteU16(work + 250, opening);
    calls_.Clear();
    WriteU32(kView + 2428, 0);
    WriteU32(kView + 2432, static_cast<std::uint32_t>(state));
    WriteU32(kView + 2484, 1);
    WriteU16(kView + 2476, 0xABCD);
    Memory().Fill(kView + 624 + 224, 0, 128);
    WriteU32(work + 352, 0);
    WriteF32(work + 252, 0.0f);
    WriteF32(work + 356, 0.0f);
    WriteF32(kView + 1072 + 32, 1.0f);
    Memory().Fill(0x2A1F00, 0x15, 256);  // icon bits, taken when the panels are drawn
    WriteU32(work + 336, 0);
    Run();
    EXPECT_EQ(ReadU32(kView + 2484), state > 1 ? 0u : 1u);
    const std::vector<std::vector<test::WalkedTag>> slots = test::OrderingTableTagsBySlot(kView);
    ASSERT_EQ(slots.size(), 7u);
    if (state > 1) {
      EXPECT_EQ(ReadU16(kView + 2476), 0u) << "synchronised: nothing owned, nothing shown";
      EXPECT_EQ(ReadU32(kView + 2432), 2u);
      // A browsing view showing the selection is shown again by the sync; the
      // camera, chosen after it, takes it for the list's orbit.
      EXPECT_EQ(ReadU32(work + 352), 3u) << "the camera is chosen after the sync";
      EXPECT_EQ(ReadF32(work + 252), 0.25f) << "the panels' animation ran";
      EXPECT_EQ(ReadF32(work + 356), 0.5f) << "the camera's clock ran";
      EXPECT_EQ(ReadF32(kView + 1072 + 32), 920.0f) << "the list camera snapped onto its orbit";
      EXPECT_NE(ReadU32(kView + 624 + 224), 0u) << "the camera is updated";
      // The view's update came after the camera's move: updating it once more
      // from the same look-at record leaves its camera as it is.
      const std::vector<std::uint8_t> camera = ReadBytes(kView + 624, 448);
      UpdateHangarView(kView);
      EXPECT_EQ(ReadBytes(kView + 624, 448), camera) << "the view is updated after the camera is chosen";
      for (std::uint32_t s = 0; s < 5; ++s) EXPECT_FALSE(slots[s].empty()) << "the view draws slot " << s;
      EXPECT_EQ(ReadU32(work + 336), 0x15u) << "the panels drawn";
    } else {
      EXPECT_EQ(ReadU16(kView + 2476), 0xABCD) << "a loading view is not synchronised";
      EXPECT_EQ(ReadU32(kView + 624 + 224), 0u) << "nor is its camera moved while it loads its hangar";
      for (std::uint32_t s = 0; s < 5; ++s) EXPECT_TRUE(slots[s].empty()) << "the loading view draws nothing";
      EXPECT_EQ(ReadF32(work + 252), 0.0f);
      EXPECT_EQ(ReadF32(work + 356), 0.0f);
      EXPECT_EQ(ReadF32(kView + 1072 + 32), 1.0f);
      EXPECT_EQ(ReadU32(work + 336), 0u);
    }
    slot6.push_back(TagsPerSlot(kView)[6]);
  }
  EXPECT_GT(slot6[0], slot6[2]) << "the panels go into slot 6";
  EXPECT_EQ(ReadU32(kContext + 96), ReadU32(kView)) << "the view's table is the frame's packet list";
  EXPECT_EQ(ReadU32(kView + 8), 7u);
}

// The page's own update, its panels' animation first, comes before the
// view's sync: a closing that ends in a frame switches the mode, and the view
// shows that very frame what the new mode shows (in mode 3 what is on offer,
// in mode 1 what is owned).
TEST_F(HangarPage, ThePanelsCloseBeforeTheViewIsSynchronised) {
  const std::uint32_t work = Enter(28);
  WriteU32(kBackground, 4);  // the menu has faded in
  ShowView();
  struct Case {
    const char* name;
    std::uint16_t animation;
    std::uint16_t mode_after;
    std::uint16_t mask;
  };
  for (const Case c : {Case{"open", 1, 1, 0}, Case{"closing ends", 4, 3, 1}}) {
    SCOPED_TRACE(c.name);
    WriteU32(kView + 2428, 0);
    WriteU32(work + 340, 0);
    WriteU32(work + 232, 16);  // position 16: colour 0 on offer there, nothing owned
    WriteU16(work + 238, 0);
    for (std::uint32_t k = 0; k < 6; ++k) WriteU64(work + 112 + 8 * k, k == 0 ? 2ull << 32 : 0);
    WriteU16(work + 162, 1);
    WriteU16(work + 164, 3);
    WriteU16(work + 250, c.animation);
    WriteF32(work + 252, 100.0f);  // the closing's clock is past its end
    WriteU16(kView + 2476, 0xABCD);
    Run();
    EXPECT_EQ(ReadU16(work + 162), c.mode_after);
    EXPECT_EQ(ReadU16(kView + 2476), c.mask) << "the part mask of the frame's mode";
  }
}

// Leaving: the page waits for the view to be shown, fades the menu out,
// then commits and jumps (the confirm jump for exit states 3 and 4, the
// back jump for 5), with the two mission changes when a mission starts.
TEST_F(HangarPage, LeavingFadesOutCommitsAndJumps) {
  struct Case {
    const char* name;
    std::int32_t exit, view_state;
    std::uint32_t fade;
    bool fade_starts;
    std::int32_t jumped_scene;  // -1: no jump
  };
  const Case cases[] = {
      {"not leaving", 2, 2, 0, false, -1},          {"view still loading", 4, 6, 0, false, -1},
      {"confirm: fade out", 4, 2, 0, true, -1},     {"already fading", 4, 2, 2, false, -1},
      {"confirm: faded", 4, 2, 8, false, 2},        {"exit 3: faded", 3, 3, 8, false, 2},
      {"back: faded", 5, 6, 8, false, 4},           {"exit 6", 6, 2, 8, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(0x2A15B8, 5);
    WriteU32(0x41178C, 0);
    const std::uint32_t work = Enter(27);
    WriteU16(work + 172, 0);
    WriteU16(work + 174, 12);
    WriteU32(kContext + 4, 0);
    WriteU16(kContext + 12, 0);
    WriteU32(kContext + 120, 0x80101010);
    WriteU32(kView + 2428, static_cast<std::uint32_t>(c.exit));
    WriteU32(kView + 2432, static_cast<std::uint32_t>(c.view_state));
    WriteU32(kBackground, c.fade);
    WriteF32(kBackground + 8, 0.0f);
    WriteU8(kMission + 0, 0);
    Run();
    EXPECT_EQ(ReadU32(kBackground) == 2 && ReadF32(kBackground + 8) == 0.5f, c.fade_starts);
    if (c.jumped_scene < 0) {
      EXPECT_EQ(ReadU32(kContext + 4) & 1u, 0u);
      EXPECT_EQ(ReadU8(kMission + 0), 0) << "nothing committed";
      EXPECT_EQ(ReadU32(kContext + 120), 0x80101010u);
    } else {
      EXPECT_EQ(ReadU16(kContext + 12), c.jumped_scene);
      EXPECT_EQ(ReadU8(kMission + 0), ReadU16(work + 236) + 1);
      EXPECT_EQ(ReadU32(kContext + 120), 0u);
      if (c.jumped_scene == 2) EXPECT_EQ(ReadU8(kMission + 42), 1) << "kind 3: the title card";
      if (c.jumped_scene == 4) EXPECT_EQ(ReadU16(0x410E7C), 12);
    }
  }
}

// Starting a mission from campaign mission 1 in aircraft 2, colour 0,
// special weapon 0 plays mission 37 in aircraft 23; from mission 18 mission
// 36 is played; a back jump or another choice changes nothing.
TEST_F(HangarPage, LeavingForAMissionSwapsTheTwoSpecialMissions) {
  Own(0, 2, 3);
  Own(1, 2, 3);
  Own(0, 3, 3);
  const struct {
    const char* name;
    std::uint16_t reached;
    std::int32_t exit;
    std::uint8_t aircraft, colour, weapon;
    std::uint8_t mission_after, aircraft_after;
  } cases[] = {
      {"mission 1 as it comes", 1, 4, 2, 0, 0, 37, 23},
      {"mission 1 colour 1", 1, 4, 2, 1, 0, 100, 2},
      {"mission 1 other aircraft", 1, 4, 3, 0, 0, 100, 3},
      {"mission 1 weapon 1", 1, 4, 2, 0, 1, 100, 2},
      {"mission 18", 18, 4, 2, 0, 0, 36, 2},
      {"mission 2", 2, 4, 2, 0, 0, 101, 2},
      {"back from mission 1", 1, 5, 2, 0, 0, 100, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(0x2A15B8, c.reached);
    WriteU16(0x384800 + 2 * 17, 117);
    WriteU32(0x41178C, 0);
    WriteU8(kMission + 0, c.aircraft);
    WriteU8(kMission + 1, c.colour);
    const std::uint32_t work = Enter(27);
    WriteU16(work + 240, c.weapon);
    WriteU8(kMission + 2, 0x5A);  // the byte the rule does not look at
    WriteU32(kView + 2428, static_cast<std::uint32_t>(c.exit));
    WriteU32(kView + 2432, 2);
    WriteU32(kBackground, 8);
    Run();
    const std::uint8_t expected_mission = c.reached == 18 && c.exit == 4 ? 36 : c.mission_after;
    EXPECT_EQ(ReadU8(kMission + 39), c.reached == 18 && c.exit != 4 ? 117 : expected_mission);
    EXPECT_EQ(ReadU8(kMission + 0), c.aircraft_after);
  }
}

// Only jumps of kinds 2 and 3 start a mission and take the mission changes.
TEST_F(HangarPage, OnlyMissionJumpsTakeTheMissionChanges) {
  Own(0, 2, 3);
  for (const auto& [kind, mission] : {std::pair{2, 37}, std::pair{1, 100}, std::pair{0, 100}}) {
    WriteU16(0x2A15B8, 1);
    WriteU32(0x41178C, 0);
    WriteU8(kMission + 0, 2);
    WriteU8(kMission + 1, 0);
    const std::uint32_t work = Enter(27);
    WriteU16(work + 168, static_cast<std::uint16_t>(kind));
    WriteU32(kView + 2428, 4);
    WriteU32(kView + 2432, 2);
    WriteU32(kBackground, 8);
    Run();
    EXPECT_EQ(ReadU8(kMission + 39), mission) << kind;
    EXPECT_EQ(ReadU8(kMission + 0), mission == 37 ? 23 : 2) << kind;
  }
}

// The page's view is its own block of the arena, after the work record and
// its PopRect list; an arena without room for the view (no view: address 0)
// leaves the page waiting, and guest address 0 untouched.
TEST_F(HangarPage, ThePageNeverWorksOnAViewAtAddressZero) {
  const std::uint32_t work = Enter(28);
  const std::uint32_t view = ReadU32(0x410EDC);
  EXPECT_EQ(view, kArena + 368 + 128) << "the view's block follows the work record and its PopRect list";
  EXPECT_EQ(ReadU32(view + 2436), ReadU16(work + 236) + 1u);
  EXPECT_EQ(ReadF32(view + 1072 + 32), 2000.0f) << "the camera placed at once, with the entry's fov scale";
  Run();
  EXPECT_EQ(ReadU32(view + 2432), 1u) << "the view loads its hangar archive: the page waits";
  EXPECT_EQ(ReadU16(work + 162), 0);
  EXPECT_EQ(ReadU32(kContext + 96), ReadU32(view));
  EXPECT_EQ(ReadU32(view + 8), 7u);

  // No room for the view: nothing is written at guest 0, and the page waits.
  Memory().Fill(0, 0, 0x4000);
  WriteU32(0x41178C, 0);
  WriteU32(0x411784, 368 + 128 + 1024);
  const std::uint32_t lone = Enter(28);
  EXPECT_EQ(ReadU32(0x410EDC), 0u);
  WriteF32(0x410270, 0.25f);  // the opening's PopRect clock step
  WriteF32(0x41024C, 0.5f);   // the camera clock step
  WriteF32(lone + 252, 0.0f);
  WriteF32(lone + 356, 0.0f);
  for (int frame = 0; frame < 3; ++frame) Run();
  EXPECT_EQ(ReadBytes(0, 0x4000), std::vector<std::uint8_t>(0x4000, 0));
  // Neither the panels' animation nor the camera runs (the camera's look-at
  // record of such a view, guest 1072, lies in the block checked above).
  EXPECT_EQ(ReadF32(lone + 252), 0.0f);
  EXPECT_EQ(ReadF32(lone + 356), 0.0f);
  EXPECT_EQ(ReadU16(kContext + 16), 36);
}

}  // namespace
}  // namespace hangar_page_test
}  // namespace tavo::game
