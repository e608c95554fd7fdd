/*
 * Builds a ranking of aircraft and colours by sorties once, when the page is entered, and then
 * runs and draws it five rows at a time. The Enter step allocates the work area, sorts the packed
 * keys into it and selects page 0; the Run step handles input first and then draws. The two halves
 * talk through the panel's flag word and timers in the work area: drawing decides when the text
 * has finished appearing and turns the opening flag into the open flag, and the logic accepts page
 * changes only after that. Input therefore depends on flags left by an earlier frame's drawing,
 * and the row mask must be stored before the text is drawn.
 */
#include "frontend/records_page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "frontend/menu_page_steps.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "saving/campaign_unlocks.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
namespace rpf = records_page_field;

namespace {

const MenuPageLayout& Page() { return menu_pages::kRecords; }

// Guest data of the game.
constexpr std::uint32_t kPanelRects = 0x3AF460u;
constexpr std::uint32_t kMasks = 0x2A0320u;        // records +8: the colour masks
constexpr std::uint32_t kTotals = 0x2A0350u;       // records +56: totals, then the sortie counters
constexpr std::uint32_t kRankingScratch = 0x70000000u;
// These four are guest addresses of floats, loaded at each use, so the tuning stays in the game's
// data and not in this code.
constexpr std::uint32_t kCombShrink = 0x410368u;
constexpr std::uint32_t kFillEase = 0x41036Cu;
constexpr std::uint32_t kStartLevel = 0x410370u;
constexpr std::uint32_t kRowLevel = 0x410374u;
constexpr std::uint32_t kAircraftNames = 0x384588u;  // text address per aircraft index
constexpr std::uint32_t kRunHook = 0x002423A0u;
// Texts and formats.
constexpr std::uint32_t kTitleText = 0x4112E8u, kPlayTimeLabel = 0x4096D0u, kPlayTimeFormat = 0x4096E8u;
constexpr std::uint32_t kTotalsLabel = 0x4096F8u, kTotalALabel = 0x4112F0u, kTotalBLabel = 0x409710u;
constexpr std::uint32_t kTotalFormat = 0x4112F8u;
constexpr std::uint32_t kAircraftHeading = 0x409720u, kCountHeading = 0x409730u, kShareHeading = 0x411300u;
constexpr std::uint32_t kNoCountText = 0x411308u, kNoShareText = 0x411310u, kCountFormat = 0x411318u;
constexpr std::uint32_t kShareFormat = 0x409740u, kUnknownName = 0x409750u, kPageMarker = 0x411320u;

// Sorties counted per aircraft and colour after the four totals.
constexpr std::uint32_t kCountersAfterTotals = 16;
// Their product, 63, must not exceed kMaxRankingEntries, which sizes the key array that
// BuildAircraftRanking fills without a bounds check.
constexpr std::uint32_t kAircraft = 21, kColours = 3;
// Low bits of a key of the first index past the aircraft.
constexpr std::uint32_t kKeyPastAircraft = kAircraft * 16;

// Menu buttons of port 0.
constexpr std::uint32_t kPressed = 692, kRepeat = 696;
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kBack = 0x20;
// Panel flags.
constexpr std::uint32_t kTimerA = 0x100, kTimerB = 0x200, kOpening = 0x400, kOpen = 0x800, kTyping = 0x8000;
constexpr std::uint32_t kPanelClosed = 0x8;
// Sounds of bank 0.
constexpr std::int32_t kSoundBack = 3, kSoundMove = 4;

// Turns a panel timer into the units in which the text delays are written: a timer of 0.5 gives 45
// units.
constexpr float kScaleUnits = 90.0f;
constexpr std::int32_t kRowPitch = 832, kMarkerPitch = 304;

std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t Panel(std::uint32_t page) { return page + rpf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
void SetBandMask(std::uint16_t mask) { StoreU16(MenuBackgroundRecord() + page_background_field::kMask, mask); }

// The entry count as stored, bounded to what the ranking can hold.
std::uint32_t EntryCount(std::uint32_t page) {
  const std::int32_t n = LoadS32(page + rpf::kEntries);
  return n < 0 ? 0u : std::min(static_cast<std::uint32_t>(n), kMaxRankingEntries);
}
// The current page as stored, 0 when it is none of the pages.
std::uint32_t CurrentPage(std::uint32_t page) {
  const std::uint32_t index = LoadU32(page + rpf::kPage);
  return index < kMaxRecordsPages ? index : 0;
}
std::uint32_t PageCount(std::uint32_t page) {
  const std::int32_t count = LoadS32(page + rpf::kPageCount);
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(count, 1, kMaxRecordsPages));
}
// Takes any entry a valid page can name: 13 pages of 5 rows reach index 64, and the 260 bytes
// between kCounts and kKeys hold exactly 65 counts.
std::int32_t Count(std::uint32_t page, std::uint32_t entry) { return LoadS32(page + rpf::kCounts + 4 * entry); }
// Entries on the current page: 0 to 5.
std::uint32_t RowsOnPage(std::uint32_t page) {
  const std::int32_t rows = static_cast<std::int32_t>(EntryCount(page)) -
                            static_cast<std::int32_t>(kRecordsRows * CurrentPage(page));
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(rows, 0, kRecordsRows));
}
float Float(std::int32_t value) { return FpuFromDouble(static_cast<double>(value)); }
// The divisor of the shares and bar lengths. A total of zero or less becomes 1, so neither
// division can be by zero.
std::int32_t SortieTotal(std::uint32_t page) {
  const std::int32_t total = LoadS32(page + rpf::kSorties);
  return total > 0 ? total : 1;
}

// The comb sort's next gap: the gap times the shrink factor, 0 made 1 and
// 9 or 10 made 11. A factor from data that does not shrink the gap (1 or
// more, or one that leads back to 11) would never end the sort: such a gap
// shrinks by one instead.
std::int32_t NextGap(std::int32_t gap, float shrink) {
  std::int32_t next = FpuFloatToInt(FpuMul(static_cast<float>(gap), shrink));
  if (next <= 0) next = 1;
  // With a factor of 0.77, for example, a gap of 13 gives about 10.01, becomes 10 and is raised to
  // 11.
  if (next == 9 || next == 10) next = 11;
  // Runs after the raise to 11, because that step can itself undo the shrinking: a gap of 11 that
  // came out as 9 would return to 11 for good. A gap of 1 is exempt and may repeat until the list
  // is in order.
  if (gap >= 2 && next >= gap) {
    LogOnce("records:comb-shrink", platform::kLogWarn, "game",
            "records page: the ranking's shrink factor %g does not shrink the gap %d: it shrinks by one", shrink, gap);
    next = gap - 1;
  }
  return next;
}

// Descending order of the keys taken as signed, by comb sort.
void SortRanking(std::int64_t* keys, std::int32_t n, float shrink) {
  std::int32_t gap = n;
  for (;;) {
    gap = NextGap(gap, shrink);
    if (n - gap > 0) {
      bool swapped = false;
      for (std::int32_t j = 0; j < n - gap; ++j) {
        if (keys[j] < keys[j + gap]) {
          std::swap(keys[j], keys[j + gap]);
          swapped = true;
        }
      }
      // A pass without swaps proves the order only at gap 1; at wider gaps it says nothing about
      // neighbours.
      if (gap < 2 && !swapped) return;
    } else if (gap < 2) {
      return;
    }
  }
}

void DrawText(float scale, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t text) {
  DrawMenuText(scale, x, y, style, text);
}
// The buffer must hold 256 bytes, the limit passed to the formatter. One buffer serves all the
// formatted texts in turn, so each call overwrites the text before it.
void DrawFormatted(std::uint32_t buffer, float scale, std::int32_t x, std::int32_t y, std::int32_t style,
                   std::uint32_t format, std::initializer_list<std::uint64_t> words) {
  FormatIntoGuest(buffer, 256, format, words.begin(), static_cast<std::uint32_t>(words.size()));
  DrawMenuText(scale, x, y, style, buffer);
}
// Widens with the sign kept, so a negative value fills the upper half of the format word with
// ones.
std::uint64_t Signed(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

// The totals, the headings and the counts and shares of the shown rows.
void DrawRecordsTotals(std::uint32_t page, std::uint32_t buffer, std::uint32_t mask, float s) {
  DrawText(s, 448, 1184, 4, kTitleText);
  DrawText(FpuSub(s, 1.0f), 640, 1184, 4, kPlayTimeLabel);
  const std::uint32_t t = LoadU32(page + rpf::kPlayTime);
  // Play time is counted in frames at 60 a second: 1000000 frames give 4 hours, 37 minutes and 46
  // seconds.
  DrawFormatted(buffer, FpuSub(s, 8.0f), 640, 1376, 3, kPlayTimeFormat, {t / 216000u, t / 3600u % 60u, t / 60u % 60u});
  DrawText(FpuSub(s, 16.0f), 640, 1632, 4, kTotalsLabel);
  DrawText(FpuSub(s, 24.0f), 640, 1824, 3, kTotalALabel);
  DrawText(FpuSub(s, 32.0f), 640, 2096, 3, kTotalBLabel);
  DrawFormatted(buffer, FpuSub(s, 33.0f), 2112, 1824, 3, kTotalFormat, {LoadU32(page + rpf::kTotalA)});
  DrawFormatted(buffer, FpuSub(s, 41.0f), 2112, 2096, 3, kTotalFormat, {LoadU32(page + rpf::kTotalB)});

  const std::uint32_t first = kRecordsRows * CurrentPage(page);
  bool typing = FpuSub(s, 49.0f) < 0.0f;
  std::uint32_t revealed = 0;
  for (std::uint32_t k = 0; k < kRecordsRows; ++k) {
    const float v = FpuSub(FpuSub(s, 5.0f), static_cast<float>(4 * k));
    // A row that has not begun is skipped without setting typing. That is covered already: the
    // last row begins after s = 21, and typing is true up to s = 49 because of the totals.
    if (((mask >> k) & 1u) == 0 || !(v > 0.0f)) continue;
    const std::int32_t y = 1376 + kRowPitch * static_cast<std::int32_t>(k);
    DrawText(v, 4352, y - 192, 4, kAircraftHeading);
    DrawText(FpuSub(v, 12.0f), 5968, y - 192, 4, kCountHeading);
    DrawText(FpuSub(v, 24.0f), 7440, y - 192, 4, kShareHeading);
    const std::uint32_t entry = first + k;
    const std::int32_t count = Count(page, entry);
    if (count == -1) {
      DrawText(FpuSub(v, 17.0f), 5968, y, 3, kNoCountText);
      DrawText(FpuSub(v, 29.0f), 7440, y, 3, kNoShareText);
    } else {
      DrawFormatted(buffer, FpuSub(v, 17.0f), 5968, y, 3, kCountFormat, {Signed(count)});
      // The share is in hundredths of a percent and is printed as whole percent and one decimal,
      // cut off and not rounded: 1856 gives 18 and 5.
      const std::int32_t share = LoadS16(page + rpf::kShares + 2 * entry);
      DrawFormatted(buffer, FpuSub(v, 29.0f), 7440, y, 3, kShareFormat, {Signed(share / 100), Signed(share / 10 % 10)});
    }
    const float left = FpuSub(v, 45.0f);
    if (left < 0.0f) typing = true;
    // Revealed needs 4 units beyond the end of typing. The last row has v = s - 21, so it passes
    // once s is above 70.
    if (left > 4.0f) ++revealed;
  }
  std::uint32_t flags = PanelFlags(page);
  if (typing) flags |= kTyping;
  // Timer A's flag is dropped only when the totals and all five rows are through; with fewer rows
  // shown it stays as it was.
  if (FpuSub(s, 49.0f) > 4.0f && revealed == kRecordsRows) flags &= ~kTimerA;
  SetPanelFlags(page, flags);
}

// The aircraft names of the shown rows.
void DrawRecordsNames(std::uint32_t page, std::uint32_t mask, float s) {
  const std::uint32_t first = kRecordsRows * CurrentPage(page);
  bool typing = false;
  std::uint32_t revealed = 0;
  for (std::uint32_t k = 0; k < kRecordsRows; ++k) {
    if (((mask >> k) & 1u) == 0) continue;
    const float v = FpuSub(FpuSub(s, 10.0f), static_cast<float>(4 * k));
    const std::uint32_t entry = first + k;
    std::uint32_t text = kUnknownName;
    if (Count(page, entry) != -1) {
      const std::uint32_t low = LoadU16(page + rpf::kKeys + 2 * entry);
      // The key's upper part is the aircraft index: 49 is aircraft 3 in colour 1. A key of 336 or
      // more would read past the name table, so aircraft 0 is used instead.
      text = LoadU32(kAircraftNames + 4 * (low < kKeyPastAircraft ? low / 16 : 0));
    }
    DrawText(v, 4352, 1376 + kRowPitch * static_cast<std::int32_t>(k), 3, text);
    const float left = FpuSub(v, 14.0f);
    if (left < 0.0f) typing = true;
    if (left > 4.0f) ++revealed;
  }
  std::uint32_t flags = PanelFlags(page);
  if (typing) {
    flags |= kTyping;
  } else if (revealed == kRecordsRows) {
    flags &= ~kTimerB;
  }
  SetPanelFlags(page, flags);
}

// One marker per page, each half a unit later than the one before: the
// scale steps down marker by marker.
void DrawRecordsMarkers(std::uint32_t page, float s) {
  const std::uint32_t count = PageCount(page);
  float scale = s;
  for (std::uint32_t i = 0; i < count; ++i) {
    DrawText(scale, 3840, 1072 + kMarkerPitch * static_cast<std::int32_t>(i), 8, kPageMarker);
    if (i + 1 < count) scale = FpuSub(scale, 0.5f);
  }
  // The loop leaves scale at the last marker's value, so that marker decides when all are through.
  // With 13 pages it is s - 6, and the page opens once s is above 11.
  const float left = FpuSub(scale, 1.0f);
  std::uint32_t flags = PanelFlags(page);
  if (left < 0.0f) flags |= kTyping;
  // This is where the page becomes open, which RunRecordsPageLogic requires before it eases the
  // bars or takes up and down.
  if (left > 4.0f && (flags & kOpening)) flags = (flags & ~kOpening) | kOpen;
  SetPanelFlags(page, flags);
}

// The texture of aircraft index `a` in colour `c`: its 8-bit picture and
// palette among the uploaded pictures.
std::uint64_t PictureTex0(std::uint32_t a, std::uint32_t c) {
  return 0x20000002A9328000ull | (0x6C00000002D00ull + c * 0xC0000000300ull + a * 0x8000000020ull);
}
constexpr std::uint64_t kUnknownPictureTex0 = 0x20071002A932B780ull;

}  // namespace

std::uint32_t SetupRecordsPage() {
  const std::uint32_t frame = LoadU32(Context() + menu_context_field::kFrameCounter);
  // The returned block is not kept; it only shifts the address of the work area allocated next.
  // Frame 37 gives (5 + 1) x 16 = 96 bytes.
  ArenaAlloc(16 * ((frame & 15u) + 1), 16);
  const std::uint32_t page = ArenaAlloc(kRecordsPageBytes, 16);
  StoreU32(page + rpf::kState, 0);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 0);
  StoreU16(background + page_background_field::kShown, 1);
  InitFade(page + rpf::kFade, 1);
  // The destination is stored now and handed to MenuJump when the page has closed.
  StoreU16(page + rpf::kJumpKind, 1);
  StoreU16(page + rpf::kJumpValue, 4);
  InitMenuPanel(Panel(page), 8, kPanelRects, page + rpf::kTrail);
  StoreU16(Panel(page) + panel_field::kOptions, static_cast<std::uint16_t>(LoadU16(Panel(page) + panel_field::kOptions) | 0xEu));
  // Must come before ShowRecordsPage, which divides the stored counts by the stored sortie total
  // to set the bar targets.
  BuildAircraftRanking(page, kMasks, kTotals);
  // The shown lengths start at zero, so the bars grow from empty toward their targets.
  for (std::uint32_t k = 0; k < kRecordsRows; ++k) StoreF32(page + rpf::kShownFills + 4 * k, 0.0f);
  StoreU32(page + rpf::kPage, 0);
  ShowRecordsPage(page, 0);
  return page;
}

// Packs each entry into one 64-bit key, so a single comparison sorts by count, then colour, then
// aircraft order. The page's arrays are then filled by unpacking the sorted keys.
void BuildAircraftRanking(std::uint32_t page, std::uint32_t masks, std::uint32_t totals) {
  std::array<std::int64_t, kMaxRankingEntries> keys{};
  std::int32_t n = 0;
  for (std::uint32_t c = 0; c < kColours; ++c) {
    const std::uint64_t mask = LoadU64(masks + 8 * c);
    for (std::uint32_t a = 0; a < kAircraft; ++a) {
      // Two bits per aircraft: 0 leaves the entry out, 1 lists it without a count, and 2 or 3 list
      // it with its counter.
      const std::uint32_t state = static_cast<std::uint32_t>(mask >> (2 * a)) & 3u;
      if (state == 0) continue;
      // The count -1 makes the whole key negative, so the signed sort puts these entries after all
      // entries with a count of zero or more.
      const std::uint32_t count =
          state == 1 ? 0xFFFFFFFFu : LoadU32(totals + kCountersAfterTotals + 12 * a + 4 * c);
      const std::int32_t position = GetAircraftOrder(static_cast<std::int32_t>(a + 1));
      // Colour and order are stored reversed because the sort is descending: on equal counts the
      // lower colour comes first, then the smaller position. The low 16 bits keep aircraft and
      // colour for drawing.
      const std::uint32_t low = (15 - c) << 24 | (static_cast<std::uint32_t>(255 - position) & 0xFFu) << 16 |
                                (a * 16 + c);
      keys[static_cast<std::size_t>(n++)] = static_cast<std::int64_t>(std::uint64_t{count} << 32 | low);
    }
  }
  SortRanking(keys.data(), n, LoadF32(kCombShrink));
  for (std::int32_t i = 0; i < n; ++i) StoreU64(kRankingScratch + 8 * static_cast<std::uint32_t>(i), static_cast<std::uint64_t>(keys[i]));

  StoreU32(page + rpf::kEntries, static_cast<std::uint32_t>(n));
  // Rounds up, with at least one page: 0 entries give 1 page, 6 give 2 and 63 give 13.
  StoreU32(page + rpf::kPageCount, static_cast<std::uint32_t>(std::max(1, (n + 4) / 5)));
  StoreU32(page + rpf::kPlayTime, LoadU32(totals + 0));
  StoreU32(page + rpf::kSorties, LoadU32(totals + 12));
  StoreU32(page + rpf::kTotalA, LoadU32(totals + 4));
  StoreU32(page + rpf::kTotalB, LoadU32(totals + 8));
  const std::int32_t total = SortieTotal(page);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto key = static_cast<std::uint64_t>(keys[static_cast<std::size_t>(i)]);
    const auto count = static_cast<std::int32_t>(key >> 32);
    const auto e = static_cast<std::uint32_t>(i);
    StoreU32(page + rpf::kCounts + 4 * e, static_cast<std::uint32_t>(count));
    StoreU16(page + rpf::kKeys + 2 * e, static_cast<std::uint16_t>(key & 0xFFFu));
    // The console's 32-bit product: a count above 214748 wraps.
    StoreU16(page + rpf::kShares + 2 * e, static_cast<std::uint16_t>(guest::WrapMul(count, 10000) / total));
  }
}

// An index outside 0 to 12, negative ones included, shows page 0. Only the targets are set here;
// the shown lengths are left alone, so after a page change the bars glide from the old rows'
// lengths to the new ones.
void ShowRecordsPage(std::uint32_t page, std::int32_t index) {
  const std::uint32_t shown = static_cast<std::uint32_t>(index) < kMaxRecordsPages ? static_cast<std::uint32_t>(index) : 0;
  StoreU32(page + rpf::kPage, shown);
  const std::int32_t x = 3968, y = 1184 + kMarkerPitch * static_cast<std::int32_t>(shown);
  StoreU16(Panel(page) + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(Panel(page) + panel_field::kCursorY, static_cast<std::uint16_t>(y));
  MoveCursorTo(page + rpf::kTrail, x, y);
  const std::uint32_t n = EntryCount(page);
  const float total = Float(SortieTotal(page));
  for (std::uint32_t k = 0; k < kRecordsRows; ++k) {
    const std::uint32_t entry = kRecordsRows * shown + k;
    float fill = 0.0f;
    // 50 of 200 sorties give 0.25. An entry with count -1 comes out negative and is clamped to an
    // empty bar, as are rows past the last entry.
    if (entry < n) fill = std::clamp(FpuDiv(Float(Count(page, entry)), total), 0.0f, 1.0f);
    StoreF32(page + rpf::kTargetFills + 4 * k, fill);
  }
}

void RunRecordsPageLogic(std::uint32_t page) {
  SetBandMask(0);
  const std::int32_t state = LoadS32(page + rpf::kState);
  if (state == 0) {
    // Input and panel stand still until the background's own fade has passed the start level.
    if (LoadF32(MenuBackgroundRecord() + page_background_field::kFade + fade_field::kLevel) > LoadF32(kStartLevel))
      StoreU32(page + rpf::kState, 1);
    return;
  }
  UpdateMenuPanel(Panel(page));
  const std::uint32_t context = Context();
  if (state == 1) {
    // The mask values equal the button bits that act at the time: 0x20 is kBack alone, and 0x23
    // adds kUp and kDown once the page is open.
    SetBandMask(0x20);
    // Back is tested before the open flag, so the page can be left while it is still opening, and
    // it wins over a move in the same frame.
    if (LoadU32(context + kPressed) & kBack) {
      PlaySoundEffect(0, kSoundBack);
      StartFade(0.25f, page + rpf::kFade, 1);
      SetMenuPanelState(Panel(page), 1);
      StoreU32(page + rpf::kState, 4);
    } else if (PanelFlags(page) & kOpen) {
      const float keep = LoadF32(kFillEase);
      for (std::uint32_t k = 0; k < kRecordsRows; ++k) {
        const std::uint32_t shown = page + rpf::kShownFills + 4 * k;
        StoreF32(shown, EaseToward(LoadF32(shown), LoadF32(page + rpf::kTargetFills + 4 * k), keep));
      }
      SetBandMask(0x23);
      const std::uint32_t repeat = LoadU32(context + kRepeat);
      if (repeat & (kUp | kDown)) {
        const auto count = static_cast<std::int32_t>(PageCount(page));
        const std::int32_t step = ((repeat & kDown) ? 1 : 0) - ((repeat & kUp) ? 1 : 0);
        // Adding count keeps the sum from going negative, so up on page 0 of 13 gives (0 - 1 + 13)
        // % 13 = 12. Up and down together cancel to a step of 0.
        ShowRecordsPage(page, (static_cast<std::int32_t>(CurrentPage(page)) + step + count) % count);
        // Restarts timer B from zero so the new page's names type out from the beginning.
        StoreF32(Panel(page) + panel_field::kTimerB, 0.0f);
        SetPanelFlags(page, PanelFlags(page) | kTimerB);
        PlaySoundEffect(0, kSoundMove);
      }
    }
  } else if (state == 4) {
    // Either the finished fade or the closed panel is enough to leave.
    if ((LoadU32(page + rpf::kFade + fade_field::kState) & kFadeOutDone) != 0 ||
        (PanelFlags(page) & kPanelClosed) != 0) {
      MenuJump(LoadS16(page + rpf::kJumpKind), LoadS16(page + rpf::kJumpValue));
    }
  }
}

void DrawRecordsPage(std::uint32_t page) {
  StartPageFrame(page, 1);
  const std::uint32_t rows = RowsOnPage(page);
  const std::uint32_t panel = Panel(page);
  // The first three panel items are not rows, so the count is cut to them plus the rows present: 2
  // rows give 5 items. It goes back to the full 8 after the decorations, ready for the next panel
  // update.
  StoreU32(panel + panel_field::kCount, rows + 3);
  const float level = LoadF32(kRowLevel);
  std::uint32_t mask = 0;
  for (std::uint32_t k = 0; k < rows; ++k) {
    // A row's text, picture and bar appear only when its panel item has reached the row level.
    if (LoadF32(panel + panel_field::kValues + 4 * (k + 3)) >= level) mask |= 1u << k;
  }
  StoreU32(page + rpf::kRowMask, mask);
  DrawPanelDecorations(page, 0, panel);
  StoreU32(panel + panel_field::kCount, 8);
  DrawRecordsText(page, 0, page);
  DrawRankingBars(page, 0, page, mask);
  DrawBlackFade(LoadF32(page + rpf::kFadeLevel), page, 0);
  DrawPageBackground(page, 0, MenuBackgroundRecord());
}

void DrawRecordsText(std::uint32_t table, std::uint32_t slot, std::uint32_t page) {
  const std::uint32_t mask = LoadU32(page + rpf::kRowMask);
  const std::uint32_t panel = Panel(page);
  {
    GuestFrame frame(256);
    Begin2DFrame(table, slot);
    // Cleared before the three draws, because each of them can only set it: it stays set if at
    // least one text is still typing.
    SetPanelFlags(page, PanelFlags(page) & ~kTyping);
    const float a = FpuMul(kScaleUnits, LoadF32(panel + panel_field::kTimerA));
    if (a > 0.0f) DrawRecordsTotals(page, frame.at(0), mask, a);
    const float b = FpuMul(kScaleUnits, LoadF32(panel + panel_field::kTimerB));
    if (b > 0.0f) DrawRecordsNames(page, mask, b);
    const float c = FpuMul(kScaleUnits, LoadF32(panel + panel_field::kTimerC));
    if (c > 0.0f) DrawRecordsMarkers(page, c);
    End2DFrame();
  }
  // The box marks the current page's marker and shares its position. It waits for the open flag
  // and for the cursor trail's axes word to be zero.
  if ((PanelFlags(page) & kOpen) && LoadU16(page + rpf::kTrail + trail_field::kAxes) == 0) {
    const auto frame_count = static_cast<std::int32_t>(LoadU32(Context() + menu_context_field::kFrameCounter));
    DrawPulsingBox(table, slot, 4199, 3840, 1072 + kMarkerPitch * static_cast<std::int32_t>(CurrentPage(page)), 256,
                   static_cast<float>(frame_count));
  }
}

void DrawRankingBars(std::uint32_t table, std::uint32_t slot, std::uint32_t page, std::uint32_t mask) {
  if (mask == 0) return;
  const std::uint32_t chain = PageSubFile(Page(), page, 0);
  const std::uint32_t n = EntryCount(page);
  const std::uint32_t first = kRecordsRows * CurrentPage(page);
  const std::uint32_t start = PacketPointer();
  // Without the pictures' upload chain (an archive short of its file) the
  // pictures are left out and the bars drawn alone.
  const std::uint32_t header = chain != 0 ? WriteDmaCallTag(start, chain) : start;
  GifWriter g{Write2DEnvPacketSized(header + 16, 640, 448)};
  g.AdTag(2, false);
  g.Ad(gs_reg::kAlpha2, 0x8000000068ull);
  g.Ad(gs_reg::kXyoffset2, 0);
  for (std::uint32_t k = 0; k < kRecordsRows && chain != 0; ++k) {
    const std::uint32_t entry = first + k;
    if (((mask >> k) & 1u) == 0 || entry >= n) continue;
    std::uint64_t tex0 = kUnknownPictureTex0;
    if (Count(page, entry) != -1) {
      std::uint32_t low = LoadU16(page + rpf::kKeys + 2 * entry);
      // Out-of-range keys fall back to aircraft 0, colour 0, and the colour is capped at 2, which
      // keeps PictureTex0 within its limits.
      if (low >= kKeyPastAircraft) low = 0;
      tex0 = PictureTex0(low / 16, std::min<std::uint32_t>(low & 15u, kColours - 1));
    }
    const std::int32_t y = 1072 + kRowPitch * static_cast<std::int32_t>(k);
    // The tag announces seven registers, so exactly seven words must follow in the descriptor's
    // order. Seven 64-bit words end half way through a quadword, hence the Align after them.
    g.Tag(1, true, kGifRegList, 7, 0x5353170);
    g.Word(0x356);
    g.Word(tex0);
    g.Word(0x80808080u);
    g.Word(UvWord(8, 8));
    g.Word(XyWord(8576, y));
    g.Word(UvWord(1160, 728));
    g.Word(XyWord(9728, y + 720));
    g.Align();
  }
  std::uint32_t p = g.at;
  for (std::uint32_t k = 0; k < kRecordsRows; ++k) {
    if (((mask >> k) & 1u) == 0) continue;
    p = WriteGaugePacket(LoadF32(page + rpf::kShownFills + 4 * k), p, 4352,
                         1568 + kRowPitch * static_cast<std::int32_t>(k), 4080);
  }
  // The packet is inserted from start, so the chain call is included, but closed from header,
  // where the direct data begins.
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, p));
}

guest::GuestCallResult* EnterRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // Releases the arena back to its last mark and sets a new one, which has to happen before
  // SetupRecordsPage allocates or the new page would be released with the old data.
  ArenaPopMark();
  ArenaPushMark();
  const std::uint32_t context = Context();
  guest::StoreU8(context + 127, 2);
  StoreU64(context + 224, 0x1310000DCull);
  StoreU64(context + 352, 0x1310000DCull);
  const std::uint32_t page = SetupRecordsPage();
  StoreU32(kRecordsPageWord, page);
  FinishPageEnter(Page(), page, kRecordsArchiveFile);
  MenuBgmPlay(4);
  return result;
}

guest::GuestCallResult* LoadRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

guest::GuestCallResult* RunRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageRun(Page(), kRunHook, rpf::kFade);
  RunRecordsPageLogic(page);
  DrawRecordsPage(page);
  return result;
}

}  // namespace tavo::game
