/*
 * Runs menu widgets whose state lives in guest memory records, passed around as 32-bit addresses.
 * BuildMenuLists packs the enabled items of a page's lists into one set, UpdateMenuLists advances
 * reveal, cursor and highlights, and StoreMenuCursors turns the packed cursors back into page
 * positions. A connector shares the highlight floats of the list it leads to, so both light up
 * together. A panel forwards to its cursor trail when its options ask for it. The draw functions
 * change none of these records; they turn what the last update left into packets linked into an
 * ordering table.
 */
#include "framework/menu_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_2d.h"
#include "framework/menu_stand_ins.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace lf = menu_list_field;
namespace cf = connector_field;
namespace sf = list_set_field;
namespace pf = panel_field;
namespace tf = trail_field;

namespace {

// From here to kTimerCStep these are guest addresses of floats, not the values themselves; LoadF32
// fetches the number at each use.
constexpr std::uint32_t kConnectorKeep = 0x410074u, kConnectorSnap = 0x410078u;
constexpr std::uint32_t kConnectorDecay = 0x41007Cu, kConnectorZero = 0x410080u;
constexpr std::uint32_t kRevealSpeed = 0x410084u;
constexpr std::uint32_t kHighlightDecay = 0x410088u, kHighlightZero = 0x41008Cu;
constexpr std::uint32_t kClosingDecay = 0x410090u, kClosingZero = 0x410094u;
constexpr std::uint32_t kShownCharacters = 0x4100C0u;
constexpr std::uint32_t kItemPulseAmplitude = 0x4100C4u, kItemPulseBase = 0x4100C8u;
constexpr std::uint32_t kBarPulseAmplitude = 0x4100CCu, kBarPulseBase = 0x4100D0u;
constexpr std::uint32_t kTrailColourStep = 0x4100E8u;
constexpr std::uint32_t kPanelStep = 0x410108u, kPanelThreshold = 0x41010Cu;
constexpr std::uint32_t kTimerAStep = 0x410110u, kTimerBStep = 0x410114u, kTimerCStep = 0x410118u;
constexpr std::uint32_t kHostTextStart = 0x01FFF800u, kHostTextEnd = 0x01FFFFFFu;
constexpr std::uint32_t kMaxItemsPerList = 32;  // the disabled-item mask has 32 bits
constexpr std::uint32_t kMaxLabelBytes = 1024;
constexpr std::uint64_t kAdditive = 0x8000000068ull;

std::uint32_t FrameCounter() { return LoadU32(MainContextAddress() + menu_context_field::kFrameCounter); }
std::uint32_t ListAt(std::uint32_t set, std::uint32_t i) { return set + sf::kLists + lf::kSize * i; }
std::uint32_t ConnectorAt(std::uint32_t connectors, std::uint32_t i) { return connectors + cf::kSize * i; }
std::uint32_t Colour(std::uint64_t lerped) { return static_cast<std::uint32_t>(lerped); }
// The count is a signed halfword: a negative one gives 0 and one above 64 gives 64, the number of
// highlight floats in a whole set.
std::uint32_t ListItemCount(std::uint32_t list) {
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(LoadS16(list + lf::kCount), 0, sf::kMaxItems));
}
std::uint32_t SetListCount(std::uint32_t set) {
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(LoadS32(set + sf::kCount), 0, sf::kMaxLists));
}

// Gives up at kMaxLabelBytes, so a string with no terminator yields 1024 instead of running on
// through guest memory.
std::uint32_t LabelLength(std::uint32_t s) {
  std::uint32_t n = 0;
  while (n < kMaxLabelBytes && LoadU8(s + n) != 0) ++n;
  return n;
}

// Pixels become sixteenths of a pixel, with the 640 x 448 frame centred on 2048: 0x6C00 is (2048 -
// 320) * 16 and 0x7200 is (2048 - 224) * 16. So x = 10 gives 0x6CA0.
std::int32_t Px(std::int32_t x) { return x * 16 + 0x6C00; }
std::int32_t Py(std::int32_t y) { return y * 16 + 0x7200; }

// A direct packet with the ordinary 2D set-up for a 640 x 448 frame.
struct WidgetPass {
  // start is the address linked into the table, header goes to CloseDirectPacket, and body is the
  // first address after the environment, which tells an empty pass from a used one.
  std::uint32_t start, header, body;
};
WidgetPass OpenWidgetPass() {
  WidgetPass pass;
  pass.start = PacketPointer();
  pass.header = WriteDmaCallTag(pass.start, k2DSetupChain);
  pass.body = Write2DEnvPacketSized(pass.header + 16, 640, 448);
  return pass;
}
void CloseWidgetPass(const WidgetPass& pass, std::uint32_t table, std::uint32_t slot, std::uint32_t end) {
  if (end <= pass.body) return;  // nothing but the environment: nothing is linked
  OtInsertPacket(table, slot, pass.start, CloseDirectPacket(pass.header, end));
}

}  // namespace

// --- List set -----------------------------------------------------------------------------------------

void BuildMenuLists(std::uint32_t set, std::int32_t count, std::uint32_t lists, std::uint32_t connectors,
                    std::uint32_t masks, std::uint32_t ids) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(count, 0, sf::kMaxLists));
  StoreU32(set + sf::kCount, n);
  // e counts the enabled items packed so far across the set, g each item met, disabled ones
  // included. An item's id is its g value, so masks do not shift ids: with items A, B, C and B
  // disabled, the packed ids are 0 and 2.
  std::uint32_t e = 0, g = 0;
  auto& memory = guest::GuestMemory::Instance();
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t src = lists + lf::kSize * j;
    const std::uint32_t dst = ListAt(set, j);
    std::uint8_t record[lf::kSize];
    // The whole record is copied and then patched, because highlights and strings must point into
    // the set's packed arrays at this list's first enabled item. The page's record is only read,
    // so its count and cursor still describe the unfiltered list.
    memory.Read(src, record, lf::kSize);
    memory.Write(dst, record, lf::kSize);
    StoreU32(dst + lf::kHighlights, set + sf::kHighlights + 4 * e);
    StoreU32(dst + lf::kStrings, set + sf::kStrings + 4 * e);
    StoreU16(set + sf::kFirst + 2 * j, static_cast<std::uint16_t>(e));
    const std::uint32_t mask = LoadU32(masks + 4 * j);
    StoreU32(set + sf::kMasks + 4 * j, mask);
    const std::int32_t page_cursor = LoadS16(src + lf::kCursor);
    // c becomes an index among the enabled items by losing one for each disabled item at or before
    // the cursor. Cursor 3 with item 1 disabled becomes 2; cursor 0 with item 0 disabled becomes
    // -1, which is stored as 0.
    std::int32_t c = page_cursor;
    const std::int32_t items = std::clamp<std::int32_t>(LoadS16(src + lf::kCount), 0, kMaxItemsPerList);
    if (LoadS16(src + lf::kCount) > static_cast<std::int32_t>(kMaxItemsPerList)) {
      LogOnce("menu-lists:long-list", platform::kLogWarn, "game", "menu list of %d items: only %u are used",
              LoadS16(src + lf::kCount), kMaxItemsPerList);
    }
    std::uint32_t k = 0;
    const std::uint32_t strings = LoadU32(src + lf::kStrings);
    for (std::int32_t l = 0; l < items; ++l) {
      if ((mask >> l) & 1u) {
        if (page_cursor >= l) --c;
      } else if (e < sf::kMaxItems) {
        StoreU16(set + sf::kIds + 2 * e, static_cast<std::uint16_t>(g));
        StoreU32(set + sf::kStrings + 4 * e, LoadU32(strings + 4 * static_cast<std::uint32_t>(l)));
        ++e;
        ++k;
      } else {
        LogOnce("menu-lists:too-many", platform::kLogWarn, "game", "menu lists of more than %u items: the rest left out",
                sf::kMaxItems);
      }
      ++g;
    }
    StoreU16(dst + lf::kCount, static_cast<std::uint16_t>(k));
    StoreU16(dst + lf::kCursor, static_cast<std::uint16_t>((c < 0 || c > static_cast<std::int32_t>(k)) ? 0 : c));
  }
  StoreU32(set + sf::kTotal, e);
  // Runs after the list loop because connector j takes the highlight pointer and packed count of
  // list j + 1, which have to be final by now.
  for (std::uint32_t j = 0; j + 1 < n; ++j) {
    const std::uint32_t dst = ConnectorAt(set + sf::kConnectors, j);
    std::uint8_t record[cf::kSize];
    memory.Read(connectors + cf::kSize * j, record, cf::kSize);
    memory.Write(dst, record, cf::kSize);
    const std::uint32_t next = ListAt(set, j + 1);
    StoreU32(dst + cf::kHighlights, LoadU32(next + lf::kHighlights));
    const std::uint16_t next_count = LoadU16(next + lf::kCount);
    StoreU16(dst + cf::kCount, next_count);
    if (next_count > 0) {
      // The wanted id is looked up among the packed ids, and its position p gives the row: p = 2
      // gives 111 + 48 = 159. If that item is disabled nothing matches, and the row from the
      // copied record stays.
      const std::uint16_t selected = LoadU16(ids + 2 * j);
      for (std::uint32_t p = 0; p < e; ++p) {
        if (LoadU16(set + sf::kIds + 2 * p) == selected) {
          StoreU16(dst + cf::kRowY, static_cast<std::uint16_t>(111 + 24 * p));
          break;
        }
      }
    }
  }
  StoreU32(set + sf::kCurrent, 0);
  // The copied records still carry the page's state, so each list is hidden and darkened before
  // the first one is opened; an opening request is accepted only from state 0 or 3.
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t list = ListAt(set, j);
    StoreU16(list + lf::kState, 0);
    StoreF32(list + lf::kRevealed, 0.0f);
    const std::uint32_t highlights = LoadU32(list + lf::kHighlights);
    for (std::uint32_t i = 0; i < ListItemCount(list); ++i) StoreF32(highlights + 4 * i, 0.0f);
  }
  for (std::uint32_t j = 0; j + 1 < n; ++j) StoreF32(ConnectorAt(set + sf::kConnectors, j) + cf::kLevel, 0.0f);
  if (n > 0) SetMenuListState(ListAt(set, 0), 1);
}

// State 0 is hidden, 1 opening, 2 shown and 3 closing. A request that does not fit the present
// state is dropped, so repeating request 1 does not restart a reveal.
void SetMenuListState(std::uint32_t list, std::int32_t request) {
  const std::uint16_t state = LoadU16(list + lf::kState);
  if (request == 1) {
    if (state != 0 && state != 3) return;
    StoreU16(list + lf::kState, 1);
    StoreF32(list + lf::kRevealed, 0.0f);
    const std::uint32_t highlights = LoadU32(list + lf::kHighlights);
    const std::uint32_t count = ListItemCount(list);
    // Highlights run from 0 (dark) over 1 (normal) to 2 (selected). They are set straight to their
    // targets, so a list opens by its growing character count and not by a fade.
    for (std::uint32_t i = 0; i < count; ++i) StoreF32(highlights + 4 * i, 1.0f);
    const std::uint32_t cursor = LoadU16(list + lf::kCursor);
    if (cursor < count) StoreF32(highlights + 4 * cursor, 2.0f);
  } else if (request == 2) {
    // An opening list is left to finish its reveal; UpdateMenuList then moves it to state 2.
    if (state != 1) StoreU16(list + lf::kState, 2);
  } else if (request == 3) {
    if (state == 1 || state == 2) StoreU16(list + lf::kState, 3);
  }
}

// Acts on the state read at the start, so a list that turns to state 2 here still runs the rest of
// the call as an opening one. The cursor can move in states 1 and 2, thus also during the reveal.
void UpdateMenuList(std::uint32_t list, std::int32_t selected, std::uint32_t input) {
  const std::uint16_t state = LoadU16(list + lf::kState);
  const std::uint32_t count = ListItemCount(list);
  const std::uint32_t highlights = LoadU32(list + lf::kHighlights);
  if (state == 1 || state == 3) {
    std::uint32_t longest = 0;
    const std::uint32_t strings = LoadU32(list + lf::kStrings);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t s = LoadU32(strings + 4 * i);
      if (s >= kHostTextStart && s <= kHostTextEnd) continue;
      longest = std::max(longest, LabelLength(s));
    }
    float revealed = LoadF32(list + lf::kRevealed);
    // The reveal runs three characters past the longest label: with a length of 10 it grows until
    // it reaches 13, and the next update sets state 2. A closing list keeps growing too, but
    // changes state only through its highlights.
    if (revealed < static_cast<float>(longest + 3)) {
      revealed = FpuAdd(revealed, LoadF32(kRevealSpeed));
      StoreF32(list + lf::kRevealed, revealed);
    } else if (state == 1) {
      StoreU16(list + lf::kState, 2);
    }
    if (revealed <= static_cast<float>(longest) && FrameCounter() % 3 == 0) PlaySoundEffect(0, 9);
  }
  if (state == 1 || state == 2) {
    if (selected && count > 0 && (input & 3u)) {
      const std::uint32_t cursor = LoadU16(list + lf::kCursor);
      // Bit 1 steps forward and bit 0 back, wrapping at both ends. Adding count keeps the unsigned
      // sum from dropping below zero: 5 items, cursor 0 and bit 0 give (0 + 5 - 1) % 5 = 4. Both
      // bits together leave the cursor in place, though the sound still plays.
      const std::uint32_t moved = (cursor + ((input & 2u) ? 1 : 0) + count - ((input & 1u) ? 1 : 0)) % count;
      StoreU16(list + lf::kCursor, static_cast<std::uint16_t>(moved));
      PlaySoundEffect(0, 1);
    }
    const std::uint32_t cursor = LoadU16(list + lf::kCursor);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i == cursor) {
        StoreF32(highlights + 4 * i, 2.0f);
        continue;
      }
      // The decay works on the distance from 1, so an item the cursor has left settles at normal
      // brightness and not at dark.
      float h = FpuMul(FpuSub(LoadF32(highlights + 4 * i), 1.0f), LoadF32(kHighlightDecay));
      if (std::fabs(h) < LoadF32(kHighlightZero)) h = 0.0f;
      StoreF32(highlights + 4 * i, FpuAdd(h, 1.0f));
    }
  } else if (state == 3) {
    // The list becomes hidden once each highlight is exactly 0, which is why small values are
    // snapped; scaling alone would hold it in state 3 long after it looks dark. A list without
    // items passes on its first closing update.
    bool all_zero = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      float h = FpuMul(LoadF32(highlights + 4 * i), LoadF32(kClosingDecay));
      if (std::fabs(h) < LoadF32(kClosingZero)) h = 0.0f;
      StoreF32(highlights + 4 * i, h);
      all_zero = all_zero && h == 0.0f;
    }
    if (all_zero) StoreU16(list + lf::kState, 0);
  }
}

// Raises the level of one connector and lowers the others. A current of -1, passed while the first
// list is current, matches none, so they all fade.
void UpdateListConnectors(std::uint32_t connectors, std::int32_t count, std::int32_t current) {
  for (std::int32_t j = 0; j < std::min<std::int32_t>(count, sf::kMaxLists - 1); ++j) {
    const std::uint32_t level_at = ConnectorAt(connectors, static_cast<std::uint32_t>(j)) + cf::kLevel;
    float level = LoadF32(level_at);
    if (j == current) {
      if (level < 1.0f) {
        // Scales the gap to 1, so the level approaches 1 in ever smaller steps; the snap then ends
        // the approach, and the level < 1 test skips later work.
        level = FpuAdd(FpuMul(FpuSub(level, 1.0f), LoadF32(kConnectorKeep)), 1.0f);
        if (std::fabs(level) > LoadF32(kConnectorSnap)) level = 1.0f;
      }
    } else if (level > 0.0f) {
      level = FpuMul(level, LoadF32(kConnectorDecay));
      if (level < LoadF32(kConnectorZero)) level = 0.0f;
    }
    StoreF32(level_at, level);
  }
}

void UpdateMenuLists(std::uint32_t set, std::uint32_t input) {
  const std::uint32_t n = SetListCount(set);
  const std::int32_t current = LoadS32(set + sf::kCurrent);
  for (std::uint32_t i = 0; i < n; ++i) UpdateMenuList(ListAt(set, i), static_cast<std::int32_t>(i) == current, input);
  // Connector j joins list j to list j + 1, so n lists have n - 1 connectors and the one leading
  // into the current list is current - 1. With list 2 current, connector 1 lights up.
  UpdateListConnectors(set + sf::kConnectors, static_cast<std::int32_t>(n) - 1, current - 1);
}

// Adds the list's cursor to the position of its first packed item and returns the id stored there,
// which counts disabled items too. The masks 7 and 63 keep both indexes inside the set's arrays,
// which works because the sizes are powers of two.
std::uint32_t GetSelectedMenuItem(std::uint32_t set) {
  const std::uint32_t current = static_cast<std::uint32_t>(LoadS32(set + sf::kCurrent)) & (sf::kMaxLists - 1);
  const std::uint32_t index = LoadU16(set + sf::kFirst + 2 * current) + LoadU16(ListAt(set, current) + lf::kCursor);
  return LoadU16(set + sf::kIds + 2 * (index & (sf::kMaxItems - 1)));
}

// Undoes the packing of BuildMenuLists by finding the k-th enabled item of each page list,
// counting from 0. With mask 0b0010 and packed cursor 1, item 0 is passed, item 1 skipped and item
// 2 stored. The lists must be the unfiltered records the set was built from; with no match the
// cursor becomes 0.
void StoreMenuCursors(std::uint32_t lists, std::int32_t count, std::uint32_t set) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(count, 0, sf::kMaxLists));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t page = lists + lf::kSize * i;
    const std::uint32_t k = LoadU16(ListAt(set, i) + lf::kCursor);
    const std::uint32_t mask = LoadU32(set + sf::kMasks + 4 * i);
    const std::int32_t items = std::clamp<std::int32_t>(LoadS16(page + lf::kCount), 0, kMaxItemsPerList);
    std::uint16_t cursor = 0;
    std::uint32_t enabled = 0;
    for (std::int32_t l = 0; l < items; ++l) {
      if ((mask >> l) & 1u) continue;
      if (enabled++ == k) {
        cursor = static_cast<std::uint16_t>(l);
        break;
      }
    }
    StoreU16(page + lf::kCursor, cursor);
  }
}

// The texts form a packet of their own, closed before the connector pass opens at the packet
// pointer. If no connector has a level above 0, nothing follows the environment and
// CloseWidgetPass drops that second pass.
void DrawMenuListSet(std::uint32_t table, std::uint32_t slot, std::uint32_t set) {
  const std::uint32_t n = SetListCount(set);
  DrawListTexts(table, slot, set + sf::kLists, static_cast<std::int32_t>(n));
  const WidgetPass pass = OpenWidgetPass();
  std::uint32_t p = pass.body;
  for (std::uint32_t j = 0; j + 1 < n; ++j) {
    const std::uint32_t connector = ConnectorAt(set + sf::kConnectors, j);
    const float level = LoadF32(connector + cf::kLevel);
    if (level > 0.0f) p = DrawListConnector(level, p, connector);
  }
  CloseWidgetPass(pass, table, slot, p);
}

void DrawListTexts(std::uint32_t table, std::uint32_t slot, std::uint32_t lists, std::int32_t count) {
  const WidgetPass pass = OpenWidgetPass();
  std::uint32_t p = pass.body;
  const std::uint32_t n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(count, 0, sf::kMaxLists));
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t list = lists + lf::kSize * j;
    const std::uint16_t state = LoadU16(list + lf::kState);
    if (state == 0) continue;
    // A shown list uses a fixed character count; an opening or closing one uses the count that
    // UpdateMenuList advances.
    const float shown = state == 2 ? LoadF32(kShownCharacters) : LoadF32(list + lf::kRevealed);
    const float d = FpuAdd(FpuMul(MenuPulse(), LoadF32(kItemPulseAmplitude)), LoadF32(kItemPulseBase));
    const std::uint32_t highlights = LoadU32(list + lf::kHighlights);
    const std::uint32_t strings = LoadU32(list + lf::kStrings);
    for (std::uint32_t i = 0; i < ListItemCount(list); ++i) {
      const float h = LoadF32(highlights + 4 * i);
      // The pulse touches just the part above 1, so normal items stay steady: h = 2 gives 1 + d, h
      // = 1.5 gives 1 + d / 2, and 1 or less is used as it is.
      const float brightness = h > 1.0f ? FpuAdd(FpuMul(FpuSub(h, 1.0f), d), 1.0f) : h;
      // Rows are 384 units, or 24 pixels, apart, and 0x7268 lies 6.5 pixels below the frame's top:
      // kY = 100 puts item 2 at 100 + 6.5 + 48 = 154.5 pixels.
      p = WriteGlowText(shown, brightness, p, Px(LoadS16(list + lf::kX)),
                        LoadS16(list + lf::kY) * 16 + 0x7268 + 384 * static_cast<std::int32_t>(i),
                        LoadU32(strings + 4 * i));
    }
  }
  CloseWidgetPass(pass, table, slot, p);
}

// The highlight is capped at twice the connector's level, so a line cannot outshine a connector
// that is still fading in. h = 2 with v = 0.25 gives a = 0.5, halfway from black to the base
// colour; h = 2 with v = 1 gives the full 0x00ABABAB.
std::uint32_t ConnectorColor(float h, float v) {
  const float a = std::min(h, FpuMul(2.0f, v));
  if (a < 1.0f) return Colour(LerpColor(a, 0, 0x00765834));
  const float four = FpuMul(4.0f, v);
  const float b = four < 1.0f ? 1.0f : (four < a ? four : a);
  return Colour(LerpColor(FpuSub(b, 1.0f), 0x00765834, 0x00ABABAB));
}

std::uint32_t WriteGlowBar(float h, float d, std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t lx,
                           std::int32_t ly) {
  // Up to h = 1 the glow stays faint; only the part above 1 is scaled by the pulse d. Black would
  // add nothing under additive blending, so in that case no packet is written and p comes back
  // unchanged.
  const std::uint32_t c =
      h < 1.0f ? Colour(LerpColor(h, 0, 0x00080808)) : Colour(LerpColor(FpuMul(FpuSub(h, 1.0f), d), 0x00080808, 0x00A0A0A0));
  if (c == 0) return p;
  GifWriter g{p};
  // A horizontal bar is three textured rectangles: a 64-unit cap at both ends and a middle that
  // stretches the single texture column at u = 1344 over lx.
  if (ly < lx) {
    // The list names 14 registers, one for each word below, so count, list and words have to
    // change together. An even number of 64-bit words fills whole quadwords, so no Align is
    // needed.
    g.Tag(1, true, kGifRegList, 14, 0x53D353D353D310ull);
    g.Word(0x356);
    g.Word(c);
    g.Word(UvWord(1256, 2920));
    g.Word(XyWord(x - 64, y - 80));
    g.Word(UvWord(1344, 3064));
    g.Word(XyWord(x, y + 80));
    g.Word(UvWord(1344, 2920));
    g.Word(XyWord(x, y - 80));
    g.Word(UvWord(1344, 3064));
    g.Word(XyWord(x + lx, y + 80));
    g.Word(UvWord(1344, 2920));
    g.Word(XyWord(x + lx, y - 80));
    g.Word(UvWord(1432, 3064));
    g.Word(XyWord(x + lx + 64, y + 80));
  } else {
    // A vertical bar is one rectangle without caps, stretching the texture row at v = 2992 over
    // ly.
    g.Tag(1, true, kGifRegList, 6, 0x53D310);
    g.Word(0x356);
    g.Word(c);
    g.Word(UvWord(1256, 2992));
    g.Word(XyWord(x - 64, y));
    g.Word(UvWord(1432, 2992));
    g.Word(XyWord(x + 64, y + ly));
  }
  return g.at;
}

// Draws a stub from x0 to the spine at the chosen row, the vertical spine at xs, and a branch to
// xe for each item of the next list: first as thin lines, then as glow bars along the same path.
std::uint32_t DrawListConnector(float v, std::uint32_t p, std::uint32_t c) {
  const std::int32_t n = std::min<std::int32_t>(LoadS16(c + cf::kCount), sf::kMaxItems);
  if (n <= 0) return p;
  const std::int32_t row = Py(LoadS16(c + cf::kRowY));
  const std::int32_t first = Py(LoadS16(c + cf::kFirstY));
  const std::int32_t x0 = Px(LoadS16(c + cf::kX)), xs = Px(LoadS16(c + cf::kSpineX)), xe = Px(LoadS16(c + cf::kEndX));
  const std::uint32_t highlights = LoadU32(c + cf::kHighlights);
  std::vector<float> h(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = LoadF32(highlights + 4 * static_cast<std::uint32_t>(i));

  // Builds n + 1 spine points from top to bottom: the item rows plus the stub's row at its sorted
  // place. Items at 111, 135 and 159 with the stub at 135 give 111, 135, 135, 159 and inserted =
  // 1; the repeated point makes a segment of no length.
  std::vector<std::int32_t> positions;
  std::int32_t inserted = n;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t y = first + 384 * i;
    if (inserted == n && y >= row) {
      inserted = i;
      positions.push_back(row);
    }
    positions.push_back(y);
  }
  if (inserted == n) positions.push_back(row);
  positions.back() += 16;
  std::vector<float> segment(static_cast<std::size_t>(n));
  float row_level = 0.0f;
  for (const float x : h) row_level = std::max(row_level, x);
  // A segment is as bright as the brightest item reached through it from the stub: above the stub
  // these are items 0 to s, below it items s to n - 1. With n = 3 and inserted = 1, segment 2
  // depends on item 2 alone.
  for (std::int32_t s = 0; s < n; ++s) {
    float level = 0.0f;
    if (s < inserted) {
      for (std::int32_t i = 0; i <= s; ++i) level = std::max(level, h[static_cast<std::size_t>(i)]);
    } else {
      for (std::int32_t i = s; i < n; ++i) level = std::max(level, h[static_cast<std::size_t>(i)]);
    }
    segment[static_cast<std::size_t>(s)] = level;
  }

  GifWriter g{p};
  g.AdTag(1, true, 0x24A, true);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  // One loop per line: the stub, n spine segments and n branches, with a colour and two end points
  // in each. For n = 3 that is 7 loops and 21 words; the total is odd for any n, so Align must pad
  // it before the next tag.
  g.Tag(static_cast<std::uint32_t>(2 * n + 1), true, kGifRegList, 3, 0x5D1);
  g.Word(ConnectorColor(row_level, v));
  g.Word(XyWord(x0, row));
  g.Word(XyWord(xs, row));
  for (std::int32_t s = 0; s < n; ++s) {
    g.Word(ConnectorColor(segment[static_cast<std::size_t>(s)], v));
    g.Word(XyWord(xs, positions[static_cast<std::size_t>(s)]));
    g.Word(XyWord(xs, positions[static_cast<std::size_t>(s) + 1]));
  }
  for (std::int32_t i = 0; i < n; ++i) {
    g.Word(ConnectorColor(h[static_cast<std::size_t>(i)], v));
    // Branches start one pixel right of the spine, whose column is already drawn; under additive
    // blending an overlap would show as a brighter dot.
    g.Word(XyWord(xs + 16, first + 384 * i));
    g.Word(XyWord(xe, first + 384 * i));
  }
  g.Align();
  g.AdTag(1, true);
  g.Ad(gs_reg::kTex0_2, kParts8Tex0);
  // The glow takes its strength from the highlights and this pulse; the level v affects just the
  // thin lines.
  const float d = FpuAdd(FpuMul(MenuPulse(), LoadF32(kBarPulseAmplitude)), LoadF32(kBarPulseBase));
  g.at = WriteGlowBar(row_level, d, g.at, x0, row, xs - x0, 0);
  for (std::int32_t s = 0; s < n; ++s) {
    const std::int32_t top = positions[static_cast<std::size_t>(s)];
    g.at = WriteGlowBar(segment[static_cast<std::size_t>(s)], d, g.at, xs, top,
                        0, positions[static_cast<std::size_t>(s) + 1] - top);
    g.at = WriteGlowBar(h[static_cast<std::size_t>(s)], d, g.at, xs, first + 384 * s, xe - xs, 0);
  }
  return g.at;
}

// --- Panel --------------------------------------------------------------------------------------------

void InitMenuPanel(std::uint32_t panel, std::int32_t count, std::uint32_t rects, std::uint32_t trail) {
  // Option bits: 1 draws the rectangles, 2 updates and draws the trail, 4 runs timers A and B, and
  // 8 runs timer C.
  StoreU16(panel + pf::kOptions, 1);
  StoreU32(panel + pf::kCount, std::min(static_cast<std::uint32_t>(count), 16u));
  StoreU32(panel + pf::kRects, rects);
  StoreU32(panel + pf::kTrail, trail);
  StoreU16(panel + pf::kCursorX, 0);
  StoreU16(panel + pf::kCursorY, 0);
  ResetMenuPanel(panel);
}

// Restarts the opening but keeps options, count and pointers. Flag bits: 1 opening, 2 closing, 4
// opened, 8 closed; 0x100, 0x200 and 0x400 release timers A, B and C; 0x4000 marks the opening
// sound as played.
void ResetMenuPanel(std::uint32_t panel) {
  StoreU16(panel + pf::kFlags, 1);
  for (std::uint32_t i = 0; i < 16; ++i) StoreF32(panel + pf::kValues + 4 * i, 0.0f);
  StoreF32(panel + pf::kTime, 0.0f);
  StoreF32(panel + pf::kTimerA, 0.0f);
  StoreF32(panel + pf::kTimerB, 0.0f);
  StoreF32(panel + pf::kTimerC, 0.0f);
  const std::uint32_t trail = LoadU32(panel + pf::kTrail);
  if (trail != 0) {
    // Has to come before the two reads below, which use the start position it writes. That lies
    // one pixel left of and above the frame, so both cursor fields become -16 sixteenths, stored
    // as 0xFFF0.
    InitCursorTrail(trail);
    StoreU16(panel + pf::kCursorX, static_cast<std::uint16_t>(LoadU16(trail + tf::kStart) - 0x6C00));
    StoreU16(panel + pf::kCursorY, static_cast<std::uint16_t>(LoadU16(trail + tf::kStart + 2) - 0x7200));
  }
}

void SetMenuPanelState(std::uint32_t panel, std::int32_t request) {
  if (request == 0) {
    ResetMenuPanel(panel);
  } else if (request == 1) {
    // Closing measures time from 0 again. Replacing the whole flag word also withdraws the timer
    // releases, and options = 1 stops the trail from being updated or drawn.
    StoreF32(panel + pf::kTime, 0.0f);
    StoreU16(panel + pf::kFlags, 2);
    StoreU16(panel + pf::kOptions, 1);
    StoreF32(panel + pf::kTimerA, 0.0f);
    StoreF32(panel + pf::kTimerB, 0.0f);
    StoreF32(panel + pf::kTimerC, 0.0f);
  }
}

// Works on a local copy of the flags, stored after the timers, so a release set during the opening
// counts in the same call. Once neither flag 1 nor 2 is set, the values stay put while released
// timers can go on.
void UpdateMenuPanel(std::uint32_t panel) {
  std::uint32_t flags = LoadU16(panel + pf::kFlags);
  const std::uint32_t options = LoadU16(panel + pf::kOptions);
  const std::uint32_t count = std::min(LoadU32(panel + pf::kCount), 16u);
  const std::uint32_t rects = LoadU32(panel + pf::kRects);
  if (rects != 0 && count > 0 && (flags & 3u)) {
    const float time = FpuAdd(LoadF32(panel + pf::kTime), LoadF32(kPanelStep));
    StoreF32(panel + pf::kTime, time);
    if (flags & 1u) {
      for (std::uint32_t i = 0; i < count; ++i) {
        // The float at offset 12 of a rectangle is its start time. A start of 0.5 gives 0 at time
        // 0.5 and 1 a sixth of a time unit later; values below 0 and above 1 are stored unclamped.
        StoreF32(panel + pf::kValues + 4 * i, FpuMul(FpuSub(time, LoadF32(rects + kPopRectSize * i + 12)), 6.0f));
      }
      // Timers A and B are released when the third rectangle, or the last if there are fewer,
      // reaches the threshold.
      if ((flags & 0x300u) != 0x300u &&
          LoadF32(panel + pf::kValues + 4 * std::min(count - 1, 2u)) >= LoadF32(kPanelThreshold)) {
        flags |= 0x300u;
      }
      const float last = LoadF32(panel + pf::kValues + 4 * (count - 1));
      if (!(flags & 0x4000u) && last >= 0.75f) {
        PlaySoundEffect(0, 13);
        flags |= 0x4400u;
      }
      // The last rectangle alone ends the opening and thereby freezes the values, so another one
      // with a later start time would stop short of 1.
      if (last >= 1.0f) flags = (flags & ~1u) | 4u;
    } else {
      // Closing ignores the start times: each rectangle gets the same 1 - 6 * time, and the panel
      // counts as closed once that falls below 0.
      float d = FpuSub(1.0f, FpuMul(time, 6.0f));
      if (d < 0.0f) {
        d = 0.0f;
        flags = (flags & ~2u) | 8u;
      }
      for (std::uint32_t i = 0; i < count; ++i) StoreF32(panel + pf::kValues + 4 * i, d);
    }
  }
  if (options & 4u) {
    if (flags & 0x100u) StoreF32(panel + pf::kTimerA, FpuAdd(LoadF32(panel + pf::kTimerA), LoadF32(kTimerAStep)));
    if (flags & 0x200u) StoreF32(panel + pf::kTimerB, FpuAdd(LoadF32(panel + pf::kTimerB), LoadF32(kTimerBStep)));
  }
  if ((options & 8u) && (flags & 0x400u)) {
    StoreF32(panel + pf::kTimerC, FpuAdd(LoadF32(panel + pf::kTimerC), LoadF32(kTimerCStep)));
  }
  StoreU16(panel + pf::kFlags, static_cast<std::uint16_t>(flags));
  if ((flags & 0x8000u) && FrameCounter() % 2 == 0) PlaySoundEffect(0, 9);
  const std::uint32_t trail = LoadU32(panel + pf::kTrail);
  if (trail != 0 && (options & 2u)) UpdateCursorTrail(trail);
}

void DrawPanelDecorations(std::uint32_t table, std::uint32_t slot, std::uint32_t panel) {
  const std::uint32_t options = LoadU16(panel + pf::kOptions);
  const std::uint32_t count = std::min(LoadU32(panel + pf::kCount), 16u);
  const std::uint32_t rects = LoadU32(panel + pf::kRects);
  if (rects != 0 && (options & 1u) && count > 0) {
    const std::uint32_t start = PacketPointer();
    GifWriter g{Write2DEnvPacket(start + 16)};
    g.AdTag(1, true);
    g.Ad(gs_reg::kAlpha2, kAdditive);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t rect = rects + kPopRectSize * i;
      g.at = WritePopRectPacket(LoadF32(panel + pf::kValues + 4 * i), g.at, rect, LoadU32(rect + 8));
    }
    OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
  }
  const std::uint32_t trail = LoadU32(panel + pf::kTrail);
  if (trail != 0 && (options & 2u)) DrawCursorTrail(table, slot, trail);
}

// --- Cursor trail ---------------------------------------------------------------------------------------

void InitCursorTrail(std::uint32_t trail) {
  // Clears the move and history fields, which lie before kStart. With no axis marked as moving,
  // the cursor rests just outside the frame until a move starts.
  for (std::uint32_t at = 0; at < tf::kStart; at += 2) StoreU16(trail + at, 0);
  StoreU32(trail + tf::kStart, kOffScreenPosition);
  StoreU32(trail + tf::kTarget, kOffScreenPosition);
  for (std::uint32_t k = 0; k < 10; ++k) StoreU32(trail + tf::kPositions + 4 * k, kOffScreenPosition);
}

// Starts from the present position, so a new move can replace one still under way without a jump.
void StartCursorMove(std::uint32_t trail, std::int32_t frames, std::int32_t x, std::int32_t y) {
  const std::uint32_t current = LoadU32(trail + tf::kPositions);
  StoreU32(trail + tf::kStart, current);
  StoreU16(trail + tf::kDuration, static_cast<std::uint16_t>(std::max(frames, 1)));
  // A position packs x in the low halfword and y in the high one, which lets UpdateCursorTrail
  // reach a single axis at an offset of 2 * axis.
  const std::uint32_t tx = static_cast<std::uint16_t>(x + 0x6C00), ty = static_cast<std::uint16_t>(y + 0x7200);
  StoreU32(trail + tf::kTarget, tx | ty << 16);
  StoreU16(trail + tf::kFrame, 0);
  const std::int32_t sx = static_cast<std::int32_t>(current & 0xFFFF), sy = static_cast<std::int32_t>(current >> 16);
  std::uint16_t axes = 0;
  if (static_cast<std::int32_t>(tx) != sx) {
    axes |= 1;
    StoreU16(trail + tf::kHistoryX, LoadU16(trail + tf::kHistoryX) | 1);
  }
  if (static_cast<std::int32_t>(ty) != sy) {
    axes |= 2;
    StoreU16(trail + tf::kHistoryY, LoadU16(trail + tf::kHistoryY) | 1);
  }
  StoreU16(trail + tf::kAxes, axes);
  // The longer axis distance serves both axes, giving them the same speed; the shorter one arrives
  // first and waits.
  StoreU16(trail + tf::kDistance, static_cast<std::uint16_t>(
                                      std::max(std::abs(static_cast<std::int32_t>(tx) - sx),
                                               std::abs(static_cast<std::int32_t>(ty) - sy))));
}

void MoveCursorTo(std::uint32_t trail, std::int32_t x, std::int32_t y) {
  const std::uint32_t current = LoadU32(trail + tf::kPositions);
  const std::int32_t d = std::max(std::abs(x + 0x6C00 - static_cast<std::int32_t>(current & 0xFFFF)),
                                  std::abs(y + 0x7200 - static_cast<std::int32_t>(current >> 16)));
  // Allows one frame per 288 units, or 18 pixels, but at least 4 frames: 320 pixels are 5120 units
  // and take 17 frames, while 50 pixels would give 2 and so take 4.
  StartCursorMove(trail, std::max(d / 288, 4), x, y);
}

void UpdateCursorTrail(std::uint32_t trail) {
  const std::uint16_t hx = LoadU16(trail + tf::kHistoryX), hy = LoadU16(trail + tf::kHistoryY);
  // History bit k - 1 tells DrawCursorTrail whether entry k gets a line for that axis. The mask
  // 0x1FF keeps nine bits for entries 1 to 9, so a mark is gone after nine updates and the
  // shifting stops once both words are 0.
  if (hx != 0 || hy != 0) {
    StoreU16(trail + tf::kHistoryX, static_cast<std::uint16_t>((hx << 1) & 0x1FF));
    StoreU16(trail + tf::kHistoryY, static_cast<std::uint16_t>((hy << 1) & 0x1FF));
    // Goes from the oldest entry down, so each position is copied on before it is overwritten.
    for (std::uint32_t k = 9; k >= 1; --k) {
      StoreU32(trail + tf::kPositions + 4 * k, LoadU32(trail + tf::kPositions + 4 * (k - 1)));
    }
  }
  const std::uint16_t axes = LoadU16(trail + tf::kAxes);
  if (axes == 0) return;
  const std::uint16_t frame = static_cast<std::uint16_t>(LoadU16(trail + tf::kFrame) + 1);
  StoreU16(trail + tf::kFrame, frame);
  const std::uint16_t duration = LoadU16(trail + tf::kDuration);
  // Copies the packed target as a whole, so rounding in the steps cannot leave the cursor beside
  // it. Later calls just age the trail.
  if (frame >= duration) {
    StoreU16(trail + tf::kAxes, 0);
    StoreU32(trail + tf::kPositions, LoadU32(trail + tf::kTarget));
    return;
  }
  // With 320 units across and 160 down in 10 frames, d is 160 at frame 5: the vertical axis has
  // arrived and is pinned to its target without a new mark, while the horizontal one is halfway.
  const float d = static_cast<float>(frame) / static_cast<float>(duration) * static_cast<float>(LoadU16(trail + tf::kDistance));
  for (std::uint32_t axis = 0; axis < 2; ++axis) {
    if (!((axes >> axis) & 1u)) continue;
    const float s = LoadU16(trail + tf::kStart + 2 * axis);
    const float o = LoadU16(trail + tf::kTarget + 2 * axis);
    const float t = s < o ? FpuAdd(s, d) : FpuSub(s, d);
    const bool passed = s < o ? t >= o : t <= o;
    const std::uint32_t history = axis == 0 ? tf::kHistoryX : tf::kHistoryY;
    if (!passed) {
      StoreU16(trail + tf::kPositions + 2 * axis, static_cast<std::uint16_t>(guest::FpuFloatToInt(t)));
      StoreU16(trail + history, LoadU16(trail + history) | 1);
    } else {
      StoreU16(trail + tf::kPositions + 2 * axis, static_cast<std::uint16_t>(guest::FpuFloatToInt(o)));
    }
  }
}

void DrawCursorTrail(std::uint32_t table, std::uint32_t slot, std::uint32_t trail) {
  struct Line {
    std::uint32_t colour;
    std::uint64_t from, to;
  };
  std::vector<Line> lines;
  const std::uint32_t hx = LoadU16(trail + tf::kHistoryX), hy = LoadU16(trail + tf::kHistoryY);
  for (std::uint32_t k = 0; k < 10; ++k) {
    // Stops once neither history has a mark for this entry or an older one. Entry 0, the cursor
    // itself, gets both lines regardless.
    if (k >= 1 && ((hx | hy) >> (k - 1)) == 0) break;
    const std::uint32_t colour = Colour(LerpColor(FpuMul(static_cast<float>(k), LoadF32(kTrailColourStep)), 0x005E4021, 0));
    const std::uint32_t position = LoadU32(trail + tf::kPositions + 4 * k);
    const std::int32_t x = static_cast<std::int32_t>(position & 0xFFFF), y = static_cast<std::int32_t>(position >> 16);
    // The lines span the whole frame: 0x7200 to 0x8E00 is 448 pixels and 0x6C00 to 0x9400 is 640.
    // A mark in the x history gives a vertical line, one in the y history a horizontal line.
    if (k == 0 || ((hx >> (k - 1)) & 1u)) lines.push_back({colour, XyWord(x, 0x7200), XyWord(x, 0x8E00)});
    if (k == 0 || ((hy >> (k - 1)) & 1u)) lines.push_back({colour, XyWord(0x6C00, y), XyWord(0x9400, y)});
  }
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(1, true, 0x24A, true);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  // The tag needs the number of lines up front, hence the vector. With three words per line, an
  // odd number of lines leaves half a quadword for Align to pad.
  g.Tag(static_cast<std::uint32_t>(lines.size()), true, kGifRegList, 3, 0x5D1);
  for (const Line& line : lines) {
    g.Word(line.colour);
    g.Word(line.from);
    g.Word(line.to);
  }
  g.Align();
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

}  // namespace tavo::game
