/*
 * Runs and draws the menus of a paused flight from list, entry and item records in guest memory,
 * which are updated in place. Input works on two levels kept in the pause state: mode 0 picks an
 * entry, mode 1 picks one of its sub-options, and the choice goes out through the entry's guest
 * callbacks. A pending action waits in the same state until the fade is complete, and then
 * RunPauseAction carries it out and silences the flight. Drawing reads the same mode and cursors,
 * and each draw also advances the opening counter and the item animations.
 */
#include "flight/pause_menu.h"

#include <cstdint>

#include "aircraft/player/aircraft_state.h"
#include "flight/flight_blocks.h"
#include "flight/flight_work_area.h"
#include "flight/unit_spawning.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "session_log.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace ps = pause_state;
namespace pl = pause_list;
namespace pe = pause_entry;
namespace pi = pause_item;

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kPlayerCount = 37;
constexpr std::uint32_t kPlayMode = 41;

// Entry callbacks (guest function pointers).
constexpr std::uint32_t kGetCallback = 44;
// The get callback returns the sub-option the cursor starts on; the set callback receives the
// chosen one, or 0 when the entry has no sub-options.
constexpr std::uint32_t kSetCallback = 48;

// The main pause lists.
constexpr std::uint32_t kListPlain = 0x2B8370u;
constexpr std::uint32_t kListShort = 0x2B8390u;
constexpr std::uint32_t kListMode3 = 0x2B83B0u;
constexpr std::uint32_t kListTimed = 0x2B83D0u;
constexpr std::uint32_t kListTimedShort = 0x2B83F0u;
constexpr std::uint32_t kListMode2 = 0x2B8410u;
constexpr std::int32_t kShortReplayFrames = 180;

// The step-29 list's words written by the special-weapon list.
constexpr std::uint32_t kWeaponEntryOptions = 0x2B834Cu;  // sub-option count of its second entry
constexpr std::uint32_t kWeaponListCount = 0x2B8454u;

// Input records (80 bytes per port at MainContext +528) and the menu buttons
// (16 bytes per port at +688).
constexpr std::uint32_t kInputRecords = 528;
constexpr std::uint32_t kInputStride = 80;
constexpr std::uint32_t kMenuButtons = 688;
constexpr std::uint32_t kControlBits = 734;
constexpr std::uint32_t kNoPad = 0x80;

constexpr std::uint32_t kConfirm = 0x50;
constexpr std::uint32_t kCancel = 0x20;
constexpr std::uint32_t kForward = 0x2;
constexpr std::uint32_t kBack = 0x1;

// A list has six entry words, an entry four sub-option words, the slot table three.
constexpr std::int32_t kListSlots = 6;
constexpr std::int32_t kItemSlots = 4;
constexpr std::uint32_t kWeaponSlotCount = 3;

std::uint32_t Main() { return MainContextAddress(); }
std::uint32_t Work() { return LoadU32(kFlightWorkAreaWord); }
std::uint32_t Context() { return LoadU32(kMissionContextWord); }
bool Wide() { return (LoadU32(Main() + scene_field::kFlags) & kFlagWidePicture) != 0; }
float FadeLevel() { return LoadF32(Work() + flight_area::kFadeLevel); }
std::uint32_t PlayerAircraft() { return LoadU32(LoadU32(0x2A1F70u) + 68); }

// The list's entry count, bounded to its six entry words.
std::int32_t EntryCount(std::uint32_t list) {
  const std::int32_t count = LoadS32(list + pl::kCount);
  if (count < 0 || count > kListSlots) {
    LogOnce("flight:pause-menu-count", platform::kLogWarn, "game",
            "Pause list at 0x%08X counts %d entries; only its %d entry words are used", list, count, kListSlots);
    return count < 0 ? 0 : kListSlots;
  }
  return count;
}

// The entry's sub-option count, bounded to its four item words.
std::int32_t OptionCount(std::uint32_t entry) {
  const std::int32_t count = LoadS32(entry + pe::kItemCount);
  if (count < 0 || count > kItemSlots) {
    LogOnce("flight:pause-option-count", platform::kLogWarn, "game",
            "Pause entry at 0x%08X counts %d sub-options; only its %d item words are used", entry, count, kItemSlots);
    return count < 0 ? 0 : kItemSlots;
  }
  return count;
}

// The entry under the cursor, or 0 when the cursor is past the list's entries.
std::uint32_t CursorEntry(std::uint32_t list, std::uint32_t cursor) {
  // An empty list ends here too: MoveCursor leaves the cursor at 0, and 0 >= 0 gives the zero
  // entry that callers must test for.
  if (static_cast<std::int32_t>(cursor) >= EntryCount(list)) {
    LogOnce("flight:pause-menu-cursor", platform::kLogWarn, "game",
            "Pause list at 0x%08X has no entry %u under the cursor; the choice is ignored", list, cursor);
    return 0;
  }
  return LoadU32(list + pl::kEntries + 4 * cursor);
}

std::uint32_t CallEntryCallback(std::uint32_t function, std::uint32_t argument) {
  GuestCallResult result{};
  GuestCallArgs args{};
  args.slot[0] = argument;
  guest::CallTranslatedIndirect(&result, function, &args);
  return static_cast<std::uint32_t>(result.value[0]);
}

// Moves a cursor byte over n entries: forward and back each sound; the ends wrap.
void MoveCursor(std::uint32_t field, std::int32_t n, std::uint32_t repeat) {
  // The value is held as a signed int so that a step back from 0 shows as -1; as a byte it would
  // be 255. With n = 4, -1 wraps to 3 and 4 wraps to 0. The wrap also runs without a press, so a
  // cursor left past the end of a shorter list returns to 0.
  std::int32_t v = LoadU8(field);
  if (repeat & kForward) {
    ++v;
    PlaySoundEffect(0, 1);
  }
  if (repeat & kBack) {
    --v;
    PlaySoundEffect(0, 1);
  }
  if (v < 0) {
    v = n - 1;
  } else if (v > n - 1) {
    v = 0;
  }
  StoreU8(field, static_cast<std::uint8_t>(v));
}

void ClearPauseState(std::uint32_t state) {
  StoreU8(state + ps::kMode, 0);
  StoreU8(state + ps::kCursor, 0);
  StoreU8(state + ps::kSubCursor, 0);
  StoreU32(state + ps::kOpening, 0);
  StoreU32(state + ps::kPending, 0);
}

}  // namespace

std::uint32_t GetPauseMenuState() { return LoadU32(block_word::kPauseMenuState); }

std::uint32_t SelectPauseList() {
  // A replay of 180 frames still counts as short and one of 181 does not; the length matters in
  // modes 0 and 1 only. Input and drawing both ask here, which keeps them on the same list.
  const bool short_replay =
      LoadS32(LoadU32(block_word::kReplayRing) + replay_ring::kFrames) <= kShortReplayFrames;
  switch (GetFlightMode()) {
    case 0: return short_replay ? kListShort : kListPlain;
    case 1: return short_replay ? kListTimedShort : kListTimed;
    case 2: return kListMode2;
    case 3: return kListMode3;
    default: return kListPlain;
  }
}

void PauseMenuFrame() {
  const std::uint32_t main = Main();
  const std::uint32_t port = (LoadU32(main + scene_field::kFlags) & kFlag2000) ? 1 : 0;
  const std::uint32_t input = main + kInputRecords + kInputStride * port;
  // All six bits of 0xFA must be set, whatever the other two of that byte are: 0xFB passes and
  // 0xF8 does not.
  if ((LoadU32(input + 4) & 0xFAu) == 0xFAu && (LoadU32(input + 8) & 0x20u)) {
    const std::uint32_t control = main + kControlBits + 32 * port;
    guest::StoreU16(control, static_cast<std::uint16_t>(LoadU16(control) | 0x100u));
  }
  PauseMenuInput(SelectPauseList());
}

void PauseMenuInput(std::uint32_t list) {
  const std::uint32_t state = GetPauseMenuState();
  if (LoadS32(state + ps::kPending) != 0 && FadeLevel() == 1.0f) RunPauseAction();

  const std::uint32_t main = Main();
  std::uint32_t port = 0;
  if (LoadU8(Context() + kPlayerCount) == 2) {
    // In a two-player game the flag picks the port, and if that port's record reads kNoPad the
    // other one takes over; with any other player count port 0 is read.
    port = (LoadU32(main + scene_field::kFlags) & kFlag2000) ? 1 : 0;
    if (LoadU32(main + kInputRecords + kInputStride * port) == kNoPad) port ^= 1;
  }
  std::uint32_t pressed = 0, repeat = 0;
  // Buttons count only at a fade level of exactly 0.0. During a fade both words stay 0, so the
  // switch below still runs but nothing is moved, chosen or cancelled.
  if (FadeLevel() == 0.0f) {
    pressed = LoadU32(main + kMenuButtons + 16 * port + 4);
    repeat = LoadU32(main + kMenuButtons + 16 * port + 8);
  }

  switch (LoadU8(state + ps::kMode)) {
    case 0: {
      MoveCursor(state + ps::kCursor, EntryCount(list), repeat);
      if (!(pressed & kConfirm)) break;
      const std::uint32_t entry = CursorEntry(list, LoadU8(state + ps::kCursor));
      if (entry != 0) {
        // An entry with sub-options only opens here: the cursor starts on the value its get
        // callback reports, or on 0 without one, and the set callback waits for mode 1. An entry
        // without any acts at once.
        if (LoadS32(entry + pe::kItemCount) != 0) {
          StoreU8(state + ps::kMode, 1);
          const std::uint32_t get = LoadU32(entry + kGetCallback);
          StoreU8(state + ps::kSubCursor, get != 0 ? static_cast<std::uint8_t>(CallEntryCallback(get, 0)) : 0);
          LayOutPauseEntry(entry);
        } else {
          CallEntryCallback(LoadU32(entry + kSetCallback), 0);
        }
      }
      PlaySoundEffect(0, 2);
      break;
    }
    case 1: {
      const std::uint32_t entry = CursorEntry(list, LoadU8(state + ps::kCursor));
      if (entry == 0) break;
      MoveCursor(state + ps::kSubCursor, OptionCount(entry), repeat);
      // Cancel is tested first, so it wins when both buttons come in the same frame, and the set
      // callback is then not called.
      if (pressed & kCancel) {
        StoreU8(state + ps::kMode, 0);
        PlaySoundEffect(0, 3);
      } else if (pressed & kConfirm) {
        CallEntryCallback(LoadU32(entry + kSetCallback), LoadU8(state + ps::kSubCursor));
        StoreU8(state + ps::kMode, 0);
        PlaySoundEffect(0, 2);
      }
      break;
    }
    default: break;
  }
}

void RunPauseAction() {
  const std::uint32_t state = GetPauseMenuState();
  switch (LoadS32(state + ps::kPending)) {
    case 1:
      switch (GetFlightMode()) {
        case 0:
          // Flight mode 0 returns to a page chosen by the play mode; a play mode outside 1 to 3
          // requests no page, though the sound shutdown below still runs.
          switch (LoadU8(Context() + kPlayMode)) {
            case 1: GotoMenuPage(5); break;
            case 2: GotoMenuPage(24); break;
            case 3: GotoMenuPage(28); break;
            default: break;
          }
          break;
        case 1: GotoMenuPage(25); break;
        case 2: GotoMenuPage(27); break;
        case 3: GotoMenuPage(26); break;
        default: break;
      }
      break;
    case 2: {
      const std::uint32_t flags = Work() + flight_area::kFlags;
      StoreU32(flags, LoadU32(flags) | kFlightReplayFromPause);
      RequestSceneStep(16);
      break;
    }
    case 3: RequestSceneStep(8); break;
    case 4: GotoMenuPage(0); break;
    default: break;
  }
  StopSoundEvents();
  ClearPlayerSoundLists();
  const std::uint32_t players = LoadU8(Context() + kPlayerCount);
  for (std::uint32_t p = 0; p < players && p < 2; ++p) SetPlayerFlightSoundActive(p, 0);
  StopAllSoundEffects();
  // Without this the next frame could run the action again, as the fade level may still be 1.0.
  StoreU32(state + ps::kPending, 0);
}

void DrawPauseMenu(std::uint32_t table) {
  // The table address has to be stored first, because DrawPauseList and DrawPauseItem take it from
  // the pause state and not as an argument.
  StoreU32(GetPauseMenuState() + ps::kTable, table);
  DrawPauseList(SelectPauseList());
}

void DrawPauseSubMenu(std::uint32_t table) {
  StoreU32(GetPauseMenuState() + ps::kTable, table);
  DrawPauseList(pause_word::kSubMenuList);
}

void DrawPauseStatusPanel(std::uint32_t table) {
  const std::uint32_t state = GetPauseMenuState();
  StoreU32(state + ps::kTable, table);
  DrawPauseList(pause_word::kWeaponList);
  // The 16-bit load takes the mode byte and the byte after it together; 257 is 0x0101, so both
  // must be 1 for the sub-cursor's row to be shown. Otherwise the panel shows the weapon now
  // selected on the aircraft.
  const std::uint32_t selected =
      LoadU16(state + ps::kMode) == 257 ? LoadU8(state + ps::kSubCursor) : FindCurrentSpecialWeaponEntry();
  StoreU32(pause_word::kSelectedWeapon, selected);
  if (selected >= kWeaponSlotCount) {
    LogOnce("flight:pause-weapon-entry", platform::kLogWarn, "game",
            "Special-weapon entry %u is outside the 3-slot table; the status icons are not drawn", selected);
    return;
  }
  DrawPauseMenuIcons(table, LoadU8(LoadU32(0x2A1F70u) + 105),
                     LoadU32(pause_word::kWeaponSlots + 4 * selected));
}

void DrawPauseList(std::uint32_t list) {
  const std::uint32_t state = GetPauseMenuState();
  const std::uint32_t table = LoadU32(state + ps::kTable);
  std::int32_t counter = LoadS32(state + ps::kOpening);
  // The stored counter runs ahead by one while this draw uses the old value: the first draw after
  // a reset passes 0 and the ninth passes 8, where it stays. The frame gets 8 minus that value, so
  // it goes from 8 down to 0.
  if (counter < 8) StoreU32(state + ps::kOpening, static_cast<std::uint32_t>(counter + 1));
  if (counter > 8) counter = 8;

  const std::int32_t x = Wide() ? 31392 : 30944;
  DrawPauseMenuWindow(table, x, 0x7E00, counter);
  if (LoadU32(list + pl::kFlags) & 1u) {
    DrawPauseMenuFrame(table, x, 32576, 1568, static_cast<std::int32_t>(8u - static_cast<std::uint32_t>(counter)),
                       static_cast<std::int32_t>(LoadU32(pause_word::kFrameText)));
  }

  const std::uint32_t mode = LoadU8(state + ps::kMode);
  const std::uint32_t cursor = LoadU8(state + ps::kCursor);
  const std::uint32_t sub_cursor = LoadU8(state + ps::kSubCursor);
  const std::int32_t count = EntryCount(list);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = LoadU32(list + pl::kEntries + 4 * static_cast<std::uint32_t>(i));
    std::uint32_t highlight = 0;
    // The value 2 marks the entry under the cursor while its sub-options are open, and it alone
    // lets them be drawn below.
    if (static_cast<std::uint32_t>(i) == cursor) highlight = mode == 1 ? 2 : 1;
    StoreU32(entry + pe::kHighlight, highlight);
    const std::uint32_t label = LoadU32(entry + pe::kLabel);
    StoreU32(label + pi::kDim2, highlight == 0 ? 8 : 0);
    DrawPauseItem(label);
    if (highlight != 2) continue;
    const std::int32_t options = OptionCount(entry);
    for (std::int32_t j = 0; j < options; ++j) {
      const std::uint32_t item = LoadU32(entry + pe::kItems + 4 * static_cast<std::uint32_t>(j));
      StoreU32(item + pi::kDim2, static_cast<std::uint32_t>(j) == sub_cursor ? 0 : 8);
      DrawPauseItem(item);
    }
  }
}

void DrawPauseItem(std::uint32_t item) {
  std::int32_t dim = LoadS32(item + pi::kDim);
  const std::int32_t target_dim = LoadS32(item + pi::kDim2);
  // The shown value moves one step per draw towards the target set by DrawPauseList, so a change
  // from 8 to 0 takes eight draws.
  if (dim < target_dim) {
    ++dim;
  } else if (dim > target_dim) {
    --dim;
  }
  StoreU32(item + pi::kDim, static_cast<std::uint32_t>(dim));

  std::int32_t y = LoadS32(item + pi::kYFrom);
  const std::int32_t target_y = LoadS32(item + pi::kYTo);
  // kDelay is the distance added per draw. From 100 to 130 with 20, y goes to 120, then to 140,
  // which the next line cuts to 130. A start beyond the target jumps to it at once.
  if (y < target_y) y = WrapAdd(y, LoadS32(item + pi::kDelay));
  if (y > target_y) y = target_y;
  // The position is written back over the start value, so that value must be set again before the
  // item can slide a second time.
  StoreU32(item + pi::kYFrom, static_cast<std::uint32_t>(y));

  const std::int32_t width = LoadS32(item + (Wide() ? pi::kWidth169 : pi::kWidth43));
  DrawPauseMenuFrame(LoadU32(GetPauseMenuState() + ps::kTable), WrapAdd(LoadS32(item + pi::kX), 0x7000),
                     WrapAdd(y, 0x7200), width, dim, static_cast<std::int32_t>(LoadU32(item)));
}

void ResetPauseSubMenu() {
  ClearPauseState(GetPauseMenuState());
  LayOutPauseList(pause_word::kSubMenuList);
}

void BuildSpecialWeaponList() {
  ClearPauseState(GetPauseMenuState());
  const std::uint32_t type = LoadU8(LoadU32(0x2A1F70u) + 105);
  const std::uint32_t record = GetAircraftTypeRecord(type);
  std::uint32_t offered = 0;
  for (std::uint32_t j = 0; j < kWeaponSlotCount; ++j) {
    // The unlock bits of a type are 2 type - 2 and 2 type - 1 of the slot's
    // 64-bit mask, the shift taken modulo 64 as the console's shifts do.
    const std::uint64_t mask = LoadU64(pause_word::kUnlockMasks + 8 * j);
    // Type 3 uses bits 4 and 5, so the mask must contain 0x30, and 0x10 alone is refused. Type 0
    // wraps to bits 62 and 63.
    const std::uint64_t bits = (std::uint64_t{1} << ((2 * type - 2) & 63)) | (std::uint64_t{1} << ((2 * type - 1) & 63));
    if ((mask & bits) != bits) continue;
    // Rows are filled by offered and not by j, which leaves no gap when a slot is skipped. The
    // item's first word is the address of its text, which is overwritten in place with ten bytes.
    const std::uint32_t text = LoadU32(pause_word::kWeaponItems + 40 * offered);
    const std::uint32_t name = GetWeaponKindName(LoadU8(record + 4 + 4 * j));
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint8_t ch = LoadU8(name + c);
      // A zero among the four name bytes becomes 9, so the text does not end before the count.
      StoreU8(text + c, ch == 0 ? 9 : ch);
    }
    const std::int32_t count = LoadS16(record + 6 + 4 * j);
    StoreU8(text + 4, ' ');
    StoreU8(text + 5, '/');
    StoreU8(text + 6, ' ');
    // The count is written as two digits, so 8 becomes 08. It must be 0 to 99, since 100 would put
    // a non-digit in the tens place.
    StoreU8(text + 7, static_cast<std::uint8_t>('0' + count / 10));
    StoreU8(text + 8, static_cast<std::uint8_t>('0' + count % 10));
    StoreU8(text + 9, 0);
    // This maps the row back to its weapon slot: with slots 0 and 2 offered, row 0 holds 0 and row
    // 1 holds 2.
    StoreU32(pause_word::kWeaponSlots + 4 * offered, j);
    ++offered;
  }
  StoreU32(kWeaponEntryOptions, offered);
  // With no weapon offered, a count of 1 hides the second entry, the one that carries the weapon
  // rows, and the first label gets the narrower width below.
  StoreU32(kWeaponListCount, offered != 0 ? 2 : 1);
  const std::uint32_t label = LoadU32(LoadU32(pause_word::kWeaponList + pl::kEntries) + pe::kLabel);
  StoreU32(label + pi::kWidth43, offered != 0 ? 2832 : 1888);
  StoreU32(label + pi::kWidth169, offered != 0 ? 2176 : 1424);
  LayOutPauseList(pause_word::kWeaponList);
}

std::uint32_t FindCurrentSpecialWeaponEntry() {
  const std::uint32_t slot = LoadU8(PlayerAircraft() + 370);
  for (std::uint32_t i = 0; i < kWeaponSlotCount; ++i) {
    // The row map is searched for the aircraft's current slot, so with slots 0 and 2 offered, slot
    // 2 returns row 1. Without a match, row 0 is both stored and returned.
    if (LoadU32(pause_word::kWeaponSlots + 4 * i) == slot) {
      StoreU32(pause_word::kSelectedWeapon, i);
      return i;
    }
  }
  StoreU32(pause_word::kSelectedWeapon, 0);
  return 0;
}

}  // namespace tavo::game
