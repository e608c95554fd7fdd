// The records page: the ranking's order (count, then colour, list position
// and aircraft index, the shown-only entries last, the signed 64-bit keys)
// and shares (the console's wrapping product), the pages and their bar
// targets, the pad inputs, the rows shown, the texts and the decoded
// packet of the pictures and bars.
#include "frontend/records_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "dma_walker.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"

namespace tavo::game {
namespace records_page_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kPage = 0x600000;  // a page work area written by hand
constexpr std::uint32_t kPictureChain = 0x522000;
constexpr float kShrink = 1.0f / 1.3f;

// One aircraft and colour of the records: its two-bit state and count.
struct Owned {
  std::uint32_t a, c, state;
  std::uint32_t count = 0;
};
// An entry of the ranking as the page holds it.
struct Ranked {
  std::uint16_t low;
  std::int32_t count;
  bool operator==(const Ranked&) const = default;
};
void PrintTo(const Ranked& r, std::ostream* os) { *os << "{" << r.low << ", " << r.count << "}"; }

class RecordsPage : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground});
    WriteF32(0x410120, 3.14159274f);
    WriteF32(0x410124, 1.0f / 60);
    WriteU64(0x385C90, 0x60000000);  // the 2D passes' set-up chain: a bare return
    WriteU64(0x384890, 0x60000000);
    WriteU64(kPictureChain, 0x60000000);
    WriteF32(0x410368, kShrink);
    // List position of aircraft n: n - 1.
    for (std::uint32_t n = 1; n <= 21; ++n) Position(n, static_cast<std::uint16_t>(n - 1));
  }
  static void Position(std::uint32_t aircraft, std::uint16_t position) {
    WriteU16(0x39DA4C + 60 * aircraft, position);
  }
  // The records block's masks and counters for `owned`, the sortie total
  // `total`.
  static void WriteRecords(const std::vector<Owned>& owned, std::uint32_t total) {
    for (std::uint32_t c = 0; c < 3; ++c) WriteU64(0x2A0320 + 8 * c, 0);
    for (const Owned& o : owned) {
      const std::uint32_t mask = 0x2A0320 + 8 * o.c;
      WriteU64(mask, ReadU64(mask) | std::uint64_t{o.state} << (2 * o.a));
      WriteU32(0x2A0360 + 12 * o.a + 4 * o.c, o.count);
    }
    WriteU32(0x2A035C, total);
  }
  static std::vector<Ranked> Ranking(std::uint32_t page) {
    std::vector<Ranked> ranked;
    const std::uint32_t n = ReadU32(page + 768);
    for (std::uint32_t i = 0; i < n && i < 63; ++i)
      ranked.push_back({ReadU16(page + 1032 + 2 * i), static_cast<std::int32_t>(ReadU32(page + 772 + 4 * i))});
    return ranked;
  }
  static std::uint32_t Enter(std::uint32_t frame = 0) {
    WriteU32(kContext + 40, frame);
    test::CallPageStep(EnterRecordsPage);
    return ReadU32(0x411838);
  }
  static void Buttons(std::uint32_t pressed, std::uint32_t repeat) {
    WriteU32(kContext + 692, pressed);
    WriteU32(kContext + 696, repeat);
  }

  test::PlayedEffects effects_;
};

// The order: the count first (its high word above every low bit), then the
// lower colour, the lower list position, the higher aircraft index; the
// shown-only entries after all others and a count with its top bit set
// after them, the keys being compared as signed.
TEST_F(RecordsPage, TheRankingOrdersByCountThenColourPositionAndIndex) {
  const struct {
    const char* name;
    std::vector<Owned> owned;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> positions;
    std::vector<Ranked> expected;
  } cases[] = {
      {"one sortie beats none in any colour", {{5, 0, 3, 0}, {0, 2, 3, 1}}, {}, {{2, 1}, {80, 0}}},
      {"equal counts: colour 0 first", {{3, 2, 3, 7}, {3, 1, 2, 7}, {3, 0, 3, 7}}, {}, {{48, 7}, {49, 7}, {50, 7}}},
      {"equal counts and colour: the lower list position first", {{2, 0, 3, 4}, {7, 0, 3, 4}}, {{3, 10}, {8, 2}},
       {{112, 4}, {32, 4}}},
      {"equal counts, colour and position: the higher index first", {{1, 0, 3, 4}, {9, 0, 3, 4}}, {{2, 5}, {10, 5}},
       {{144, 4}, {16, 4}}},
      {"shown only: after a count of 0", {{0, 0, 1, 9}, {1, 0, 3, 0}, {4, 1, 1, 9}}, {}, {{16, 0}, {0, -1}, {65, -1}}},
      {"a count with its top bit set is negative", {{0, 0, 3, 0x80000000u}, {1, 0, 1, 0}}, {},
       {{16, -1}, {0, INT_MIN}}},
      {"positions one apart: the lower first, before the index", {{1, 0, 3, 4}, {9, 0, 3, 4}}, {{2, 4}, {10, 5}},
       {{16, 4}, {144, 4}}},
      {"positions at the top of the field", {{1, 0, 3, 4}, {9, 0, 3, 4}}, {{2, 255}, {10, 254}},
       {{144, 4}, {16, 4}}},
      {"the last aircraft in the last colour", {{20, 2, 2, 3}}, {}, {{322, 3}}},
      {"nothing known", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [aircraft, position] : c.positions) Position(aircraft, position);
    WriteRecords(c.owned, 10);
    Memory().Fill(kPage, 0xA5, 1344);
    BuildAircraftRanking(kPage, 0x2A0320, 0x2A0350);
    EXPECT_EQ(Ranking(kPage), c.expected);
    EXPECT_EQ(ReadU32(kPage + 768), c.expected.size());
    EXPECT_EQ(ReadU32(kPage + 744), 1u);
    for (const auto& [aircraft, position] : c.positions) Position(aircraft, static_cast<std::uint16_t>(aircraft - 1));
  }
}

// Every aircraft in every colour: 63 entries in 13 pages, in the order of a
// full sort by the same rules, also with shrink factors that would keep the
// comb sort's gap from shrinking.
TEST_F(RecordsPage, AllSixtyThreeEntriesAreSortedFully) {
  std::vector<Owned> owned;
  for (std::uint32_t a = 0; a < 21; ++a) {
    for (std::uint32_t c = 0; c < 3; ++c) owned.push_back({a, c, (a + c) % 7 == 0 ? 1u : 3u, (a * 7 + c * 5) % 6});
  }
  // Positions in a scrambled order.
  for (std::uint32_t n = 1; n <= 21; ++n) Position(n, static_cast<std::uint16_t>((n * 8) % 21));
  std::vector<Owned> sorted = owned;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Owned& x, const Owned& y) {
    const auto count = [](const Owned& o) { return o.state == 1 ? -1LL : static_cast<long long>(o.count); };
    const auto pos = [](const Owned& o) { return ((o.a + 1) * 8) % 21; };
    return std::make_tuple(-count(x), x.c, pos(x), -static_cast<int>(x.a)) <
           std::make_tuple(-count(y), y.c, pos(y), -static_cast<int>(y.a));
  });
  // Shown-only entries come after every counted one.
  std::stable_partition(sorted.begin(), sorted.end(), [](const Owned& o) { return o.state != 1; });
  std::vector<Ranked> expected;
  for (const Owned& o : sorted)
    expected.push_back({static_cast<std::uint16_t>(16 * o.a + o.c), o.state == 1 ? -1 : static_cast<std::int32_t>(o.count)});
  for (const float shrink : {kShrink, 0.5f, 0.85f, 1.0f, 2.0f, -1.0f}) {
    SCOPED_TRACE(shrink);
    WriteF32(0x410368, shrink);
    WriteRecords(owned, 100);
    BuildAircraftRanking(kPage, 0x2A0320, 0x2A0350);
    EXPECT_EQ(Ranking(kPage), expected);
    EXPECT_EQ(ReadU32(kPage + 768), 63u);
    EXPECT_EQ(ReadU32(kPage + 744), 13u);
  }
}

// The share of every entry in 0.01 percent, as the console's signed 32-bit
// product and division leave it: the product of a count above 214748 wraps,
// a total not above 0 divides by 1. Also the page count and the totals.
TEST_F(RecordsPage, TheSharesAreTheConsolesWrappedQuotients) {
  const struct {
    const char* name;
    std::uint32_t count, state, total;
    std::uint16_t share;
  } cases[] = {
      {"7 of 40", 7, 3, 40, 1750},
      {"999999 of 1000000: the product wraps", 999999, 3, 1000000, 1410},
      {"300000 of 62999937: wraps negative", 300000, 3, 62999937, 0xFFEC},
      {"5 of none", 5, 3, 0, 50000},
      {"2 of a negative total", 2, 3, 0xFFFFFFFDu, 20000},
      {"shown only, of 40", 0, 1, 40, 0xFF06},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Second in the ranking, after an entry of 2000000000 sorties.
    WriteRecords({{6, 1, c.state, c.count}, {0, 0, 3, 2000000000u}}, c.total);
    BuildAircraftRanking(kPage, 0x2A0320, 0x2A0350);
    EXPECT_EQ(ReadU16(kPage + 1034), 97);
    EXPECT_EQ(ReadU16(kPage + 1164), c.share);
    EXPECT_EQ(ReadU32(kPage + 764), c.total);
  }
  // Page counts and the totals copied from the records.
  WriteU32(0x2A0350, 111);
  WriteU32(0x2A0354, 222);
  WriteU32(0x2A0358, 333);
  for (const auto& [entries, pages] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}}) {
    std::vector<Owned> owned;
    for (std::uint32_t i = 0; i < entries; ++i) owned.push_back({i, 0, 3, i});
    WriteRecords(owned, 9);
    BuildAircraftRanking(kPage, 0x2A0320, 0x2A0350);
    EXPECT_EQ(ReadU32(kPage + 744), pages) << entries;
    EXPECT_EQ(ReadU32(kPage + 752), 111u);
    EXPECT_EQ(ReadU32(kPage + 756), 222u);
    EXPECT_EQ(ReadU32(kPage + 760), 333u);
  }
}

// A page's bar targets: count / total clamped to 0..1, 0 for a shown-only
// entry and past the last, the total taken as 1 when not above 0; an index
// past the pages shows page 0; the cursor goes to the page's marker.
TEST_F(RecordsPage, ShowingAPageSetsItsBarTargetsAndCursor) {
  const struct {
    const char* name;
    std::int32_t index;
    std::int32_t total;
    std::uint32_t page;
    float fills[5];
  } cases[] = {
      {"page 2 of 12 entries", 2, 40, 2, {0.75f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"page 1", 1, 40, 1, {0.125f, 1.0f, 0.0f, 0.025f, 0.325f}},
      {"page 1 of no total", 1, 0, 1, {1.0f, 1.0f, 0.0f, 1.0f, 1.0f}},
      {"page 0 of a negative total", 0, -4, 0, {1.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
      {"index 13", 13, 40, 0, {1.0f, 0.25f, 0.0f, 0.0f, 0.0f}},
      {"index -1", -1, 40, 0, {1.0f, 0.25f, 0.0f, 0.0f, 0.0f}},
  };
  const std::int32_t counts[12] = {41, 10, 0, 0, -1, 5, 90, 0, 1, 13, 30, -1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Fill(kPage, 0, 1344);
    WriteU32(kPage + 768, 12);
    WriteU32(kPage + 744, 3);
    WriteU32(kPage + 764, static_cast<std::uint32_t>(c.total));
    for (std::uint32_t i = 0; i < 12; ++i) WriteU32(kPage + 772 + 4 * i, static_cast<std::uint32_t>(counts[i]));
    WriteU32(kPage + 772 + 4 * 12, 20);  // a stale count past the last entry
    ShowRecordsPage(kPage, c.index);
    EXPECT_EQ(ReadU32(kPage + 748), c.page);
    EXPECT_EQ(ReadU16(kPage + 724), 3968);
    EXPECT_EQ(ReadU16(kPage + 726), 1184 + 304 * c.page);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(ReadF32(kPage + 1292 + 4 * k), c.fills[k]) << "row " << k;
  }
}

// Entering: the spare block chosen by the frame counter, the page's set-up,
// its archive, music and Load step; loading then running.
TEST_F(RecordsPage, EnteringAllocatesAfterASpareBlockAndQueuesTheArchive) {
  WriteRecords({{0, 0, 3, 4}, {1, 0, 3, 2}}, 8);
  Enter(0);
  for (const auto& [frame, spare] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 16}, {5, 96}, {15, 256}, {31, 256}, {16, 16}}) {
    SCOPED_TRACE(frame);
    WriteU16(0x42D1D8, 0);
    WriteU16(0x42D1DA, 0);
    WriteU16(kBackground + 48, 0);
    WriteU16(kBackground + 50, 0x3F);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU8(kContext + 127, 0);
    Memory().Fill(kArena, 0xA5, 0x800);
    const std::uint32_t page = Enter(frame);
    EXPECT_EQ(page, kArena + spare) << "the page right after the spare block";
    EXPECT_EQ(ReadU32(page + 736), 0u);
    EXPECT_EQ(ReadU16(kBackground + 48), 1);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadF32(page + 572), 1.0f);
    EXPECT_EQ(ReadU16(page + 740), 1);
    EXPECT_EQ(ReadU16(page + 742), 4);
    EXPECT_EQ(ReadU32(page + 636 + 4), 8u);
    EXPECT_EQ(ReadU32(page + 636 + 92), 0x3AF460u);
    EXPECT_EQ(ReadU32(page + 636 + 96), page + 576);
    EXPECT_EQ(ReadU16(page + 638) & 0xF, 0xF);
    EXPECT_EQ(ReadU32(page + 768), 2u);
    EXPECT_EQ(ReadU32(page + 748), 0u);
    EXPECT_EQ(ReadF32(page + 1292), 0.5f);
    EXPECT_EQ(ReadF32(page + 1296), 0.25f);
    EXPECT_EQ(ReadF32(page + 1312), 0.0f);
    EXPECT_EQ(ReadU16(page + 16 + 16), 183);  // archive 183, one sub-file into +544
    EXPECT_EQ(ReadU16(page + 16 + 18), 1);
    EXPECT_EQ(ReadU32(page + 16 + 28), page + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 56);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(ReadF32(page + 1312 + 4 * k), 0.0f) << "shown fill " << k;
    EXPECT_EQ(ReadU32(page + 1332), 0xA5A5A5A5u) << "nothing past the five shown fills";
    EXPECT_TRUE(ReadU16(0x42D1D8) == 4 || ReadU16(0x42D1DA) == 4);
  }
  const std::uint32_t page = ReadU32(0x411838);
  WriteU16(page + 16 + 6, 2);
  WriteU32(0x4117F4, 0x7FFFFFFF);  // the archive still loading
  test::CallPageStep(LoadRecordsPage);
  EXPECT_EQ(ReadU16(kContext + 16), 56);
  WriteU16(page + 16 + 0, 1);  // served
  test::CallPageStep(LoadRecordsPage);
  EXPECT_EQ(ReadU16(kContext + 16), 57);
}

// The pad on an open page: up and down through the pages (wrapping), the
// second timer restarted and its flag set, sound 4; cancel starts the fade
// out and closes the panel (sound 3); nothing moves while the panel is not
// open.
TEST_F(RecordsPage, ThePadMovesThroughThePagesAndLeaves) {
  std::vector<Owned> owned;
  for (std::uint32_t i = 0; i < 21; ++i)
    for (std::uint32_t c = 0; c < 3; ++c) owned.push_back({i, c, 3, 1});
  WriteRecords(owned, 63);
  const struct {
    const char* name;
    std::uint32_t page, pressed, repeat, flags;
    std::uint32_t after, state;
    std::int32_t move_sounds, back_sounds;
  } cases[] = {
      {"up on page 0", 0, 0, 0x01, 0x800, 12, 1, 1, 0},
      {"down on page 12", 12, 0, 0x02, 0x800, 0, 1, 1, 0},
      {"down on page 3", 3, 0, 0x02, 0x800, 4, 1, 1, 0},
      {"up on page 3", 3, 0, 0x01, 0x800, 2, 1, 1, 0},
      {"up and down", 5, 0, 0x03, 0x800, 5, 1, 1, 0},
      {"left and right", 5, 0, 0x0C, 0x800, 5, 1, 0, 0},
      {"down while the panel opens", 3, 0, 0x02, 0x400, 3, 1, 0, 0},
      {"cancel", 3, 0x20, 0x02, 0x800, 3, 4, 0, 1},
      {"cancel while the panel opens", 3, 0x20, 0, 0x400, 3, 4, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Enter();
    WriteU32(page + 736, 1);
    ShowRecordsPage(page, static_cast<std::int32_t>(c.page));
    WriteU16(page + 636, static_cast<std::uint16_t>(c.flags | 4));
    WriteF32(page + 716, 2.0f);
    Buttons(c.pressed, c.repeat);
    const std::uint32_t moves = effects_.Count(4), backs = effects_.Count(3);
    RunRecordsPageLogic(page);
    EXPECT_EQ(ReadU32(page + 748), c.after);
    EXPECT_EQ(ReadU32(page + 736), c.state);
    EXPECT_EQ(effects_.Count(4) - moves, static_cast<std::uint32_t>(c.move_sounds));
    EXPECT_EQ(effects_.Count(3) - backs, static_cast<std::uint32_t>(c.back_sounds));
    if (c.move_sounds != 0) {
      EXPECT_EQ(ReadF32(page + 716), 0.0f);
      EXPECT_NE(ReadU16(page + 636) & 0x200, 0);
      EXPECT_EQ(ReadU16(page + 726), 1184 + 304 * c.after);
    }
    if (c.state == 4) {
      EXPECT_EQ(ReadU32(page + 560), 2u);  // fading out over 0.25 s
      EXPECT_EQ(ReadF32(page + 568), 0.25f);
      EXPECT_EQ(ReadU16(page + 636) & 0xF, 2);  // the panel closing
      EXPECT_EQ(ReadU16(kBackground + 50), 0x20);
    } else {
      EXPECT_EQ(ReadU16(kBackground + 50), c.flags == 0x800 ? 0x23 : 0x20);
    }
  }
}

// The shown fills ease toward their targets while the panel is open.
TEST_F(RecordsPage, TheBarsEaseTowardTheirTargetsWhileThePanelIsOpen) {
  WriteF32(0x41036C, 0.25f);
  WriteF32(0x410058, 0.01f);
  const std::uint32_t page = Enter();
  WriteU32(page + 736, 1);
  Buttons(0, 0);
  const float targets[5] = {0.5f, 1.0f, 0.0f, 0.3f, 0.5f};
  const float shown[5] = {0.0f, 0.5f, 1.0f, 0.295f, 0.5f};
  const float eased[5] = {0.375f, 0.875f, 0.25f, 0.3f, 0.5f};
  for (const std::uint32_t flags : {0x400u, 0x800u}) {
    for (std::uint32_t k = 0; k < 5; ++k) {
      WriteF32(page + 1292 + 4 * k, targets[k]);
      WriteF32(page + 1312 + 4 * k, shown[k]);
    }
    WriteU16(page + 636, static_cast<std::uint16_t>(flags | 4));
    RunRecordsPageLogic(page);
    for (std::uint32_t k = 0; k < 5; ++k)
      EXPECT_EQ(ReadF32(page + 1312 + 4 * k), flags == 0x800 ? eased[k] : shown[k]) << flags << " row " << k;
  }
}

// Waiting for the menu's fade in, then leaving once the page's fade out or
// the panel's closing is done: a jump to sub-page 4.
TEST_F(RecordsPage, ThePageStartsAfterTheMenuFadesInAndLeavesForSubPageFour) {
  WriteF32(0x410370, 0.5f);
  const std::uint32_t page = Enter();
  Buttons(0x20, 0);
  const struct {
    float level;
    std::uint32_t state;
  } waits[] = {{0.25f, 0}, {0.5f, 0}, {0.625f, 1}};
  for (const auto& w : waits) {
    WriteU32(page + 736, 0);
    WriteF32(kBackground + 12, w.level);
    RunRecordsPageLogic(page);
    EXPECT_EQ(ReadU32(page + 736), w.state) << w.level;
    EXPECT_EQ(ReadU16(page + 636) & 0xF, 1) << "the panel not stepped while waiting";
  }
  const struct {
    const char* name;
    std::uint32_t fade_state, panel;
    bool jumps;
  } leaves[] = {{"both busy", 2, 2, false}, {"fade done", 8, 2, true}, {"panel closed", 2, 8, true}};
  for (const auto& l : leaves) {
    SCOPED_TRACE(l.name);
    WriteU32(page + 736, 4);
    WriteU32(page + 560, l.fade_state);
    WriteU16(page + 636, static_cast<std::uint16_t>(l.panel));
    WriteU16(kContext + 16, 0);
    WriteU16(0x410E7E, 0);
    RunRecordsPageLogic(page);
    EXPECT_EQ(ReadU16(kContext + 16), l.jumps ? 1 : 0);
    EXPECT_EQ(ReadU16(0x410E7E), l.jumps ? 4 : 0);
  }
}

// The rows shown: those with an entry on the page whose item timer has
// reached the level (a negative entry count has none, a page index past
// the thirteen pages is page 0); the panel drawn with three items more than
// rows, then eight again.
TEST_F(RecordsPage, TheRowsShownHaveAnEntryAndTheirItemTimerReached) {
  WriteF32(0x410374, 0.5f);
  const struct {
    const char* name;
    std::uint32_t entries, page;
    float timers[5];
    std::uint32_t mask;
  } cases[] = {
      {"all five", 63, 3, {0.5f, 0.6f, 1.0f, 2.0f, 0.5f}, 0x1F},
      {"timers below", 63, 3, {0.49f, 0.6f, 0.0f, 2.0f, -1.0f}, 0x0A},
      {"three on the last page", 63, 12, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x07},
      {"none", 0, 0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x00},
      {"a page past the entries", 7, 2, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x00},
      {"a negative entry count: none", 0xFFFFFFFFu, 0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x00},
      {"page 13 is none: page 0's five", 7, 13, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x1F},
      {"a large page is none: page 0's five", 7, 0x7FFFFFFF, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0x1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t page = Enter();
    WriteU32(page + 768, c.entries);
    WriteU32(page + 748, c.page);
    for (std::uint32_t k = 0; k < 5; ++k) WriteF32(page + 660 + 4 * k, c.timers[k]);
    WriteU32(kContext + 56, kPackets);
    DrawRecordsPage(page);
    EXPECT_EQ(ReadU32(page + 1336), c.mask);
    EXPECT_EQ(ReadU32(page + 640), 8u);
  }
}

// The panel's decorations are drawn for the three heading items and one item
// per row on the page.
TEST_F(RecordsPage, ThePanelDrawsThreeItemsMoreThanRows) {
  const struct {
    std::uint32_t entries, page, rects;
  } cases[] = {{63, 0, 8}, {63, 12, 6}, {7, 1, 5}, {0, 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries * 100 + c.page);
    const std::uint32_t page = Enter();
    WriteU32(page + 768, c.entries);
    WriteU32(page + 748, c.page);
    for (std::uint32_t i = 0; i < 8; ++i) WriteF32(page + 648 + 4 * i, 1.0f);
    WriteU32(kContext + 56, kPackets);
    DrawRecordsPage(page);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(page).GifRecords());
    const auto rects = std::count(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x00, 0x242});
    EXPECT_EQ(rects, c.rects);
  }
}

class RecordsPageDrawing : public RecordsPage {
 protected:
  void SetUp() override {
    RecordsPage::SetUp();
    test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {8, 0}});
    const std::pair<std::uint32_t, const char*> texts[] = {
        {0x4112E8, "RT"},  {0x4096D0, "PT"},  {0x4096E8, "%d:%02d:%02d"}, {0x4096F8, "TO"}, {0x4112F0, "TA"},
        {0x409710, "TB"},  {0x4112F8, "N%d"}, {0x409720, "HA"}, {0x409730, "HC"},          {0x411300, "HS"},
        {0x411308, "--"},  {0x411310, "-.-"}, {0x411318, "C%d"}, {0x409740, "%d.%dP"},     {0x409750, "???"},
        {0x411320, "M"},   {0x530000, "AC0"}, {0x530010, "AC2"}, {0x530020, "AC20"},
    };
    for (const auto& [address, text] : texts) WriteString(address, text);
    WriteU32(0x384588, 0x530000);
    WriteU32(0x384588 + 8, 0x530010);
    WriteU32(0x384588 + 80, 0x530020);
  }
  // A page of `entries` entries whose entry i has count counts[i], key low
  // bits lows[i] and share shares[i] (the rest 0).
  static void WritePage(std::uint32_t entries, const std::vector<std::int32_t>& counts,
                        const std::vector<std::uint16_t>& lows, const std::vector<std::int16_t>& shares) {
    Memory().Fill(kPage, 0, 1344);
    WriteU32(kPage + 768, entries);
    WriteU32(kPage + 744, std::max<std::uint32_t>(1, (entries + 4) / 5));
    for (std::uint32_t i = 0; i < counts.size(); ++i) WriteU32(kPage + 772 + 4 * i, static_cast<std::uint32_t>(counts[i]));
    for (std::uint32_t i = 0; i < lows.size(); ++i) WriteU16(kPage + 1032 + 2 * i, lows[i]);
    for (std::uint32_t i = 0; i < shares.size(); ++i) WriteU16(kPage + 1162 + 2 * i, static_cast<std::uint16_t>(shares[i]));
    WriteU32(kPage + 544, kPictureChain);
    WriteU16(kPage + 576, 1);  // the cursor moving: no pulsing box
  }
  static std::vector<test::TextWindow> DrawText(std::uint32_t mask, float a, float b, float c, std::uint16_t flags) {
    WriteU32(kPage + 1336, mask);
    WriteF32(kPage + 712, a);
    WriteF32(kPage + 716, b);
    WriteF32(kPage + 720, c);
    WriteU16(kPage + 636, flags);
    SetPacketPointer(kPackets);
    OtCreate(kPage, 1);
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawRecordsText(kPage, 0, kPage);
    return test::DrawnTextWindows(from, ReadU32(kContext + 56));
  }
};

TEST_F(RecordsPageDrawing, TheTotalsAndRowsShowTheirTexts) {
  WritePage(2, {12, -1}, {0x22, 0x00}, {1234, 0});
  WriteU32(kPage + 752, 223380);  // 1 h 2 min 3 s
  WriteU32(kPage + 756, 77);
  WriteU32(kPage + 760, 88);
  const std::vector<test::TextWindow> expected = {
      {448, 1184, "RT"},  {640, 1184, "PT"},   {640, 1376, "1:02:03"}, {640, 1632, "TO"},  {640, 1824, "TA"},
      {640, 2096, "TB"},  {2112, 1824, "N77"}, {2112, 2096, "N88"},
      {4352, 1184, "HA"}, {5968, 1184, "HC"},  {7440, 1184, "HS"},    {5968, 1376, "C12"}, {7440, 1376, "12.3P"},
      {4352, 2016, "HA"}, {5968, 2016, "HC"},  {7440, 2016, "HS"},    {5968, 2208, "--"},  {7440, 2208, "-.-"},
  };
  EXPECT_EQ(DrawText(0x3, 1.0f, 0.0f, 0.0f, 0x100), expected);
  EXPECT_EQ(ReadU16(kPage + 636), 0x100) << "fewer than five rows: the first timer runs on";
  // A first timer of 0.01 (scale 0.9): no character out yet, but the totals
  // are under way and the panel types.
  EXPECT_TRUE(DrawText(0x3, 0.01f, 0.0f, 0.0f, 0x100).empty());
  EXPECT_EQ(ReadU16(kPage + 636), 0x8100);
  // Only the rows of the mask.
  const auto windows = DrawText(0x2, 1.0f, 0.0f, 0.0f, 0x100);
  ASSERT_EQ(windows.size(), 13u);
  EXPECT_EQ(windows[8], (test::TextWindow{4352, 2016, "HA"}));
  // The second entry's share.
  WritePage(2, {12, 7}, {0x22, 0x00}, {1234, 567});
  const auto two = DrawText(0x3, 1.0f, 0.0f, 0.0f, 0x100);
  ASSERT_EQ(two.size(), 18u);
  EXPECT_EQ(two[17], (test::TextWindow{7440, 2208, "5.6P"}));
  // The play time on either side of the hour.
  const struct {
    std::uint32_t frames;
    const char* shown;
  } times[] = {{215999, "0:59:59"}, {216000, "1:00:00"}, {3599, "0:00:59"}, {3600, "0:01:00"}};
  for (const auto& t : times) {
    WriteU32(kPage + 752, t.frames);
    const auto drawn = DrawText(0x0, 1.0f, 0.0f, 0.0f, 0x100);
    ASSERT_GT(drawn.size(), 2u);
    EXPECT_EQ(drawn[2], (test::TextWindow{640, 1376, t.shown})) << t.frames;
  }
}

// The run step's frame: the panel's decorations for the three heading items
// and the page's rows, the texts, the pictures and bars of the rows whose
// item is out, the page's black fade and the menu background, all in the
// page's one-slot table: the same data as those draws made by hand.
TEST_F(RecordsPageDrawing, TheFrameDrawsItsPartsInOrderIntoItsOneSlot) {
  test::WritePanelPopRects(0x3AF460, 8);
  WriteF32(0x410370, 0.5f);  // the background level that ends the waiting state
  WriteF32(0x410374, 0.5f);  // the item level from which a row shows
  WriteRecords({{0, 0, 2, 5}, {1, 1, 2, 3}, {2, 2, 1}}, 8);
  const std::uint32_t page = Enter();
  WriteF32(kBackground + 12, 0.0f);  // waiting: the logic leaves the panel as it is
  WriteU32(page + 544, kPictureChain);
  const std::uint32_t panel = page + 636;
  const float items[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.25f, 0.5f, 1.0f, 1.0f};
  for (std::uint32_t i = 0; i < 8; ++i) WriteF32(panel + 12 + 4 * i, items[i]);
  for (const std::uint32_t timer : {76u, 80u, 84u}) WriteF32(panel + timer, 1.0f);
  WriteU16(panel, 0x0800);
  WriteU16(page + 576, 0);  // the cursor resting: the pulsing box
  WriteF32(page + 572, 0.5f);
  for (std::uint32_t k = 0; k < 5; ++k) WriteF32(page + 1312 + 4 * k, 0.5f);
  WriteU32(kContext + 40, 3);
  SetPacketPointer(kPackets);
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  RunRecordsPage(&result, &args);
  const std::vector<std::uint8_t> drawn = test::WalkOrderingTable(page).gif;
  EXPECT_EQ(ReadU32(page + 8), 1u) << "a one-slot table";
  EXPECT_EQ(ReadU32(page + 736), 0u);
  EXPECT_EQ(ReadU32(page + 1336), 0x5u) << "rows 0 and 2: row 1's item not out, no rows past the entries";
  EXPECT_EQ(ReadU32(panel + 4), 8u);

  WriteU16(panel, 0x0800);
  SetPacketPointer(kPackets);
  OtCreate(page, 1);
  WriteU32(panel + 4, 6);
  DrawPanelDecorations(page, 0, panel);
  WriteU32(panel + 4, 8);
  DrawRecordsText(page, 0, page);
  DrawRankingBars(page, 0, page, 0x5);
  DrawBlackFade(0.5f, page, 0);
  DrawPageBackground(page, 0, kBackground);
  const test::DmaWalk expected = test::WalkOrderingTable(page);
  ASSERT_TRUE(expected.clean) << expected.problem;
  EXPECT_EQ(drawn, expected.gif);
}

// Each text in its style: the title, the play time and totals labels and
// the column headings (4), the play time, totals, counts, shares and names
// (3), a shown-only entry's placeholders included, and the page markers (8)
// move down by half their style's line height.
TEST_F(RecordsPageDrawing, EachTextInItsStyle) {
  WritePage(5, {1, 2, 3, 4, -1}, {}, {});
  const std::vector<test::TextWindow> flat = DrawText(0x1F, 1.0f, 1.0f, 1.0f, 0x100);
  test::WriteCodeWidthFontStyles(0x740000, {{3, 32}, {4, 64}, {8, 128}});
  const std::vector<test::TextWindow> styled = DrawText(0x1F, 1.0f, 1.0f, 1.0f, 0x100);
  std::vector<std::int32_t> drops = {32, 32, 16, 32, 16, 16, 16, 16};
  for (int row = 0; row < 5; ++row) drops.insert(drops.end(), {32, 32, 32, 16, 16});
  drops.insert(drops.end(), {16, 16, 16, 16, 16, 64});
  EXPECT_EQ(test::WindowDrops(flat, styled), drops);
}

// The first timer's flags: typing while a text still grows, the timer
// stopped once all five rows are out.
TEST_F(RecordsPageDrawing, TheFirstTimerStopsOnceAllFiveRowsAreOut) {
  WritePage(5, {1, 2, 3, 4, 5}, {}, {});
  const struct {
    const char* name;
    std::uint32_t mask;
    float timer;
    std::uint16_t flags;
  } cases[] = {
      {"all out", 0x1F, 1.0f, 0x000},
      {"the last row still growing", 0x1F, 0.7f, 0x8100},   // row 4: 63 - 21 - 45 < 0
      {"the totals still growing", 0x00, 0.5f, 0x8100},      // 45 - 49 < 0
      {"four rows only", 0x0F, 1.0f, 0x100},
      {"out past 4", 0x1F, 0.8f, 0x000},                     // row 4: 72 - 21 - 45 = 6 > 4; rows 0-3 too
      {"just out but not past 4", 0x1F, 0.75f, 0x100},       // row 4: 67.5 - 21 - 45 = 1.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawText(c.mask, c.timer, 0.0f, 0.0f, 0x100);
    EXPECT_EQ(ReadU16(kPage + 636), c.flags);
  }
}

// The names: the aircraft index from the key's low bits (index 0 for low bits
// past the aircraft), the placeholder for a shown-only entry; the second
// timer stops once all five are out.
TEST_F(RecordsPageDrawing, TheNamesComeFromTheAircraftIndex) {
  WritePage(7, {0, 3, -1, 2, 1, 9, 9}, {0, 0, 0, 0x22, 0x142, 0x150, 0x23}, {});
  WriteU32(kPage + 748, 0);
  std::vector<test::TextWindow> expected = {
      {4352, 1376, "AC0"}, {4352, 2208, "AC0"}, {4352, 3040, "???"}, {4352, 3872, "AC2"}, {4352, 4704, "AC20"},
  };
  EXPECT_EQ(DrawText(0x1F, 0.0f, 1.0f, 0.0f, 0x200), expected);
  EXPECT_EQ(ReadU16(kPage + 636), 0);
  WriteU32(kPage + 748, 1);
  expected = {{4352, 1376, "AC0"}, {4352, 2208, "AC2"}};
  EXPECT_EQ(DrawText(0x3, 0.0f, 1.0f, 0.0f, 0x200), expected);
  EXPECT_EQ(ReadU16(kPage + 636), 0x200) << "fewer than five names: the second timer runs on";
  DrawText(0x1F, 0.0f, 0.3f, 0.0f, 0x200);  // 27 - 10 - 16 - 14 < 0
  EXPECT_EQ(ReadU16(kPage + 636), 0x8200);
}

// One marker per page, half a unit apart; the panel opens once the last is
// out.
TEST_F(RecordsPageDrawing, OneMarkerPerPageOpensThePanel) {
  WritePage(11, {}, {}, {});
  const std::vector<test::TextWindow> expected = {{3840, 1072, "M"}, {3840, 1376, "M"}, {3840, 1680, "M"}};
  EXPECT_EQ(DrawText(0, 0.0f, 0.0f, 1.0f, 0x400), expected);
  EXPECT_EQ(ReadU16(kPage + 636), 0x800);
  const struct {
    float timer;
    std::uint16_t flags;
  } cases[] = {{0.07f, 0x800}, {0.0666f, 0x400}, {0.02f, 0x8400}};
  // 6.3 - 1 - 1 = 4.3 > 4; 5.994 - 1 - 1 < 4; 1.8 - 1 - 1 < 0.
  for (const auto& c : cases) {
    DrawText(0, 0.0f, 0.0f, c.timer, 0x400);
    EXPECT_EQ(ReadU16(kPage + 636), c.flags) << c.timer;
  }
  // A page count below 1 is one page: one marker.
  for (const std::int32_t pages : {0, -3}) {
    WriteU32(kPage + 744, static_cast<std::uint32_t>(pages));
    EXPECT_EQ(DrawText(0, 0.0f, 0.0f, 1.0f, 0x400), (std::vector<test::TextWindow>{{3840, 1072, "M"}})) << pages;
  }
}

// The pulsing box on the current page's marker: only while the panel is
// open and the cursor rests.
TEST_F(RecordsPageDrawing, ThePulsingBoxMarksTheCurrentPage) {
  WritePage(15, {}, {}, {});
  WriteU32(kPage + 748, 2);
  const struct {
    const char* name;
    std::uint16_t flags, moving;
    bool box;
  } cases[] = {{"open and resting", 0x800, 0, true}, {"moving", 0x800, 1, false}, {"opening", 0x400, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kPage + 576, c.moving);
    DrawText(0, 0.0f, 0.0f, 0.0f, c.flags);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(kPage).GifRecords());
    using W = std::pair<std::uint32_t, std::uint64_t>;
    const std::uint64_t corner = (3840 + 0x6C10) | std::uint64_t{1072 + 608 + 0x7210} << 16;
    EXPECT_EQ(std::count(writes.begin(), writes.end(), W{0x0D, corner}), c.box ? 1 : 0);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), W{0x00, 0x246}), c.box ? 1 : 0);
    if (!c.box) continue;
    // The box the pulsing box helper draws in colour 4199, 256 wide, at the
    // frame counter's time (context +40).
    constexpr std::uint32_t kOther = 0x680000;
    SetPacketPointer(kPackets + 0x100000);
    OtCreate(kOther, 1);
    DrawPulsingBox(kOther, 0, 4199, 3840, 1072 + 608, 256, static_cast<float>(ReadU32(kContext + 40)));
    const auto box = test::GifRegisterWrites(test::WalkOrderingTable(kOther).GifRecords());
    ASSERT_FALSE(box.empty());
    EXPECT_NE(std::search(writes.begin(), writes.end(), box.begin(), box.end()), writes.end());
  }
  // The box pulses with the menu frame counter (context +40): at a speed of
  // 0.25 and a phase of 2 pi, frame 4 is at cos 0 (the full colour) and
  // frame 6 at cos pi (black).
  WriteF32(0x410100, 0.25f);
  WriteF32(0x410104, 6.2831855f);
  WriteU16(kPage + 576, 0);
  const std::uint64_t corner = (3840 + 0x6C10) | std::uint64_t{1072 + 608 + 0x7210} << 16;
  for (const auto& [frames, colour] : {std::pair<std::uint32_t, std::uint64_t>{4, 4199}, {6, 0}}) {
    SCOPED_TRACE(frames);
    WriteU32(kContext + 40, frames);
    DrawText(0, 0.0f, 0.0f, 0.0f, 0x800);
    const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(kPage).GifRecords());
    const auto at = std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x0D, corner});
    ASSERT_TRUE(at != writes.end() && at != writes.begin());
    EXPECT_EQ(*(at - 1), (std::pair<std::uint32_t, std::uint64_t>{0x01, colour}));
  }
}

// The pictures and bars: a call into the pictures' chain, the 2D
// environment, ALPHA_2 and XYOFFSET_2, a sprite per shown row with the
// picture of its aircraft and colour (a shown-only entry's own picture),
// then a bar per shown row at its shown fill.
TEST_F(RecordsPageDrawing, ThePicturesAndBarsOfTheShownRows) {
  WritePage(8, {0, 0, 0, 0, 0, 7, -1, 3}, {0, 0, 0, 0, 0, 0x21, 0x00, 0x140}, {});
  WriteU32(kPage + 748, 1);
  WriteF32(kPage + 1312, 0.5f);
  WriteF32(kPage + 1316, 0.25f);
  WriteF32(kPage + 1320, 1.0f);
  SetPacketPointer(kPackets);
  OtCreate(kPage, 1);
  DrawRankingBars(kPage, 0, kPage, 0x7);
  const test::DmaWalk walk = test::WalkOrderingTable(kPage);
  bool called = false;
  for (const auto& tag : walk.tags) called = called || (tag.id == 5 && tag.addr == kPictureChain);
  EXPECT_TRUE(called);
  const auto writes = test::GifRegisterWrites(walk.GifRecords());
  using W = std::pair<std::uint32_t, std::uint64_t>;
  const auto alpha = std::find(writes.begin(), writes.end(), W{0x43, 0x8000000068ull});
  ASSERT_NE(alpha, writes.end());
  std::vector<W> expected = {{0x43, 0x8000000068ull}, {0x19, 0}};
  const std::uint64_t tex0[3] = {0x2006CD02A932B040ull, 0x20071002A932B780ull, 0x2006CA02A932AF80ull};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint64_t y = 1072 + 832 * k;
    test::Append(expected, std::vector<W>{{0x00, 0x356}, {0x07, tex0[k]}, {0x01, 0x80808080u}, {0x03, 8 | 8 << 16},
                                     {0x05, 8576 | y << 16}, {0x03, 1160 | 728 << 16}, {0x05, 9728 | (y + 720) << 16}});
  }
  ASSERT_GE(static_cast<std::size_t>(writes.end() - alpha), expected.size());
  EXPECT_EQ(std::vector<W>(alpha, alpha + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // The bars: each frame's first corner and its fill's far corner, x + 16 +
  // 8 + (4080 - 32) x fill.
  std::vector<std::uint64_t> corners;
  for (auto w = alpha + static_cast<std::ptrdiff_t>(expected.size()); w != writes.end(); ++w)
    if (w->first == 0x05 || w->first == 0x0D) corners.push_back(w->second);
  ASSERT_EQ(corners.size(), 27u);
  const std::uint64_t fill_x[3] = {4352 + 24 + 2024, 4352 + 24 + 1012, 4352 + 24 + 4048};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint64_t y = 1568 + 832 * k;
    EXPECT_EQ(corners[9 * k], 4352 | y << 16) << k;
    EXPECT_EQ(corners[9 * k + 8], fill_x[k] | (y + 64) << 16) << k;
  }
}

// Key bits past the aircraft draw aircraft 0's picture, a colour past the
// three colour 2's.
TEST_F(RecordsPageDrawing, KeyBitsFromThePageAreBoundedToThePictures) {
  WritePage(2, {5, 6}, {0x150, 0x23}, {});
  SetPacketPointer(kPackets);
  OtCreate(kPage, 1);
  DrawRankingBars(kPage, 0, kPage, 0x3);
  const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(kPage).GifRecords());
  std::vector<std::uint64_t> tex0;
  for (const auto& w : writes)
    if (w.first == 0x07) tex0.push_back(w.second);
  EXPECT_EQ(tex0, (std::vector<std::uint64_t>{0x2006C002A932AD00ull, 0x2006D902A932B340ull}));
}

TEST_F(RecordsPageDrawing, NoRowsDrawNoPicturesOrBars) {
  WritePage(0, {}, {}, {});
  SetPacketPointer(kPackets);
  OtCreate(kPage, 1);
  const std::uint32_t before = ReadU32(kContext + 56);
  DrawRankingBars(kPage, 0, kPage, 0);
  EXPECT_TRUE(test::WalkOrderingTable(kPage).gif.empty());
  EXPECT_EQ(ReadU32(kContext + 56), before);
}

}  // namespace
}  // namespace records_page_test
}  // namespace tavo::game
