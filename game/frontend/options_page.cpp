/*
 * Runs the options menu: a main list with four on/off lists, and sub-pages for screen position,
 * brightness and graphics. Each frame refreshes the help text, steps the current mode and then
 * draws it; a state word in the page says whether that mode is opening, taking input or leaving.
 * EnterOptionMode is the switch between modes, and outside graphics it puts the state back to
 * waiting. Settings live in the option bytes (flags, brightness level, x and y offset) and change
 * while the player moves the cursor, so backing out has to put earlier values back.
 */
#include "frontend/options_page.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/host_menu_items.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "frontend/game_options.h"
#include "frontend/graphics_page.h"
#include "frontend/menu_page_steps.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace opf = options_page_field;
namespace ops = options_page_state;

namespace {

constexpr std::uint32_t kRunHook = 0x00240F68u;

// Menu descriptors of the game's data: the main list and the four on/off
// lists (24 bytes each, the stored selection at +6), their connectors, the
// item selection ids and the help message of each item id.
constexpr std::uint32_t kListDescriptors = 0x3AF2D8u;
// This is the first descriptor plus 6, stepped by the descriptor size: list 2's selection is at
// 0x3AF2DE + 48 = 0x3AF30E.
constexpr std::uint32_t kStoredSelections = 0x3AF2DEu;
constexpr std::uint32_t kDescriptorSize = 24;
// The connectors start right behind the five descriptors (0x3AF2D8 + 5 x 24 = 0x3AF350), so the
// table has no room for a sixth.
constexpr std::uint32_t kConnectors = 0x3AF350u;
constexpr std::uint32_t kSelections = 0x4112C0u;
constexpr std::uint32_t kItemHelp = 0x3AF440u;  // s16 per item id 0..13
constexpr std::uint32_t kItemHelpCount = 14;
constexpr std::int32_t kLists = 5;

// The sub-pages' PopRect lists, the two screen shapes (4:3, 16:9) and the
// working shape entry, the third PopRect of the screen-position list.
constexpr std::uint32_t kScreenRects = 0x3AF3A0u;
constexpr std::uint32_t kBrightnessRects = 0x3AF3D0u;
// The five 16-byte brightness rects end exactly here (0x3AF3D0 + 80), and the working shape is the
// screen list's start plus two such rects.
constexpr std::uint32_t kScreenShapes = 0x3AF420u;
constexpr std::uint32_t kScreenShape = 0x3AF3C0u;

// Float constants: the help box's counter start and typewriter step, the
// fade-out toward a sub-page, the background level that ends the waiting
// state, the screen frame's threshold, the chart's threshold and scale.
constexpr std::uint32_t kHelpCounterStart = 0x41034Cu, kHelpStep = 0x410350u;
constexpr std::uint32_t kSubPageFade = 0x410354u, kActiveLevel = 0x410358u;
constexpr std::uint32_t kFrameThreshold = 0x41035Cu;
constexpr std::uint32_t kChartThreshold = 0x410360u, kChartScale = 0x410364u;

// Texts and formats of the brightness sub-page.
constexpr std::uint32_t kPanelMark = 0x4112C8u, kBrightnessTitle = 0x409668u, kLevelFormat = 0x409678u;
constexpr std::uint32_t kChartTitle = 0x409688u, kChartMark = 0x4112D0u, kDarkText = 0x4096A0u;
constexpr std::uint32_t kLightText = 0x4112D8u, kLevelTitle = 0x4096B0u, kLevelHint = 0x4096C0u;
constexpr std::uint32_t kCellText = 0x4112E0u;

// Port 0's menu buttons.
constexpr std::uint32_t kPressed = 692, kRepeat = 696;
constexpr std::uint32_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08;
// Confirm holds two bits, and either one counts as a press.
constexpr std::uint32_t kConfirm = 0x10 | 0x40, kBack = 0x20, kDefault = 0x4000;

constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundChange = 4;

// Item ids of the options menu.
constexpr std::uint32_t kItemScreenPosition = 0, kItemBrightness = 1;
constexpr std::uint32_t kItemFirstList = 2, kItemLastList = 5;
// Two entry ids per on/off list, in list order: 6 and 7 belong to list 1, 12 and 13 to list 4.
constexpr std::uint32_t kItemFirstEntry = 6, kItemLastEntry = 13;
// Lies far outside the help table's 14 ids, so the help code has to test for it before indexing.
constexpr std::uint32_t kItemGraphics = 64;

// The help message of on/off list k's item, by the flag's value.
constexpr std::int32_t kFlagHelp[4][2] = {{8, 10}, {16, 18}, {22, 24}, {30, 32}};

constexpr std::int32_t kMostOffset = 12;
constexpr std::int32_t kMostLevel = 6;
constexpr std::int32_t kNeutralLevel = 3;

// Panel flags.
constexpr std::uint32_t kPanelOpen = 4, kPanelClosed = 8, kPanelTimerA = 0x100, kPanelTimerC = 0x400;
constexpr std::uint32_t kPanelReady = 0x800, kPanelTyping = 0x8000;

// Chart drawing.
constexpr std::uint64_t kAdditive = 0x8000000068ull;  // source added to the frame
constexpr std::uint64_t kFixBlend = 0x64;             // (source - frame) x FIX + frame
constexpr std::uint64_t kSpritePrim = 0x246;          // sprite, blended, context 2
constexpr std::uint64_t kLinePrim = 0x2CA;            // line strip, Gouraud, blended, antialiased, context 2
constexpr std::uint32_t kFrameColour = 0x686054, kShapeColour = 0x1067, kBoxColour = 4199;

const MenuPageLayout& Page() { return menu_pages::kOptions; }

std::int32_t Mode(std::uint32_t page) { return LoadS32(page + opf::kMode); }
std::int32_t State(std::uint32_t page) { return LoadS32(page + opf::kState); }
void SetState(std::uint32_t page, std::int32_t state) { StoreS32(page + opf::kState, state); }
std::uint32_t Panel(std::uint32_t page) { return page + opf::kPanel; }
std::uint32_t PanelFlags(std::uint32_t page) { return LoadU16(Panel(page) + panel_field::kFlags); }
void SetPanelFlags(std::uint32_t page, std::uint32_t flags) {
  StoreU16(Panel(page) + panel_field::kFlags, static_cast<std::uint16_t>(flags));
}
void AddPanelOptions(std::uint32_t page, std::uint32_t bits) {
  const std::uint32_t at = Panel(page) + panel_field::kOptions;
  StoreU16(at, static_cast<std::uint16_t>(LoadU16(at) | bits));
}
std::uint32_t BackgroundMask() { return MenuBackgroundRecord() + page_background_field::kMask; }
void SetBackgroundMask(std::uint32_t mask) { StoreU16(BackgroundMask(), static_cast<std::uint16_t>(mask)); }
std::uint32_t Pressed() { return LoadU32(MainContextAddress() + kPressed); }
std::uint32_t Repeat() { return LoadU32(MainContextAddress() + kRepeat); }
// The mask keeps a stray index below kMaxLists; it only works as a wrap while that count is a
// power of two.
std::uint32_t CurrentList(std::uint32_t page) {
  return static_cast<std::uint32_t>(LoadS32(page + opf::kLists + list_set_field::kCurrent)) &
         (list_set_field::kMaxLists - 1);
}
std::uint32_t ListRecord(std::uint32_t page, std::uint32_t k) {
  return page + opf::kLists + list_set_field::kLists + menu_list_field::kSize * k;
}
std::uint32_t ListCursor(std::uint32_t page, std::uint32_t k) { return ListRecord(page, k) + menu_list_field::kCursor; }
// Gives 0 or 1 so that opposite directions can be subtracted and added; both held together cancel
// out.
std::uint32_t Bit(std::uint32_t pressed, std::uint32_t button) { return (pressed & button) != 0 ? 1u : 0u; }

std::uint32_t OptionFlags() { return LoadU8(kOptionDisplayBytes); }
// Bit k - 1 is the flag of on/off list k. The other bits are written back as read, since all the
// flags share one byte.
void SetOptionFlag(std::uint32_t bit, bool on) {
  const std::uint32_t flags = OptionFlags();
  StoreU8(kOptionDisplayBytes, static_cast<std::uint8_t>(on ? flags | (1u << bit) : flags & ~(1u << bit)));
}

// The cursors stored back into the descriptors, with the GRAPHICS item in
// the main one as when the lists were built.
void StoreListCursors(std::uint32_t page) {
  // Must be constructed before the call and live through it. BuildMenuLists is wrapped in the same
  // object, so storing and building see the same items in the main list.
  const ExtendedMenuList graphics(ExtendedMenuList::Item::kGraphics, kListDescriptors);
  StoreMenuCursors(kListDescriptors, kLists, page + opf::kLists);
}

// Only starts the change: RunOptionList polls the fade in the new state and enters the sub-page's
// mode once it is done.
void StartSubPageFade(std::uint32_t page, std::int32_t state) {
  SetState(page, state);
  StartFade(LoadF32(kSubPageFade), page + opf::kFade, 1);
}

// The sub-pages' common head: no band highlighted, the panel stepped, and
// the opening and closing states.
bool SubPageActive(std::uint32_t page) {
  // Cleared on every frame; the caller sets its own bands after this returns true, so none stay
  // lit while the panel opens or closes.
  SetBackgroundMask(0);
  // Stepped before the state is examined, so the open and closed flags tested below are this
  // frame's.
  UpdateMenuPanel(Panel(page));
  switch (State(page)) {
    case ops::kWaiting:
      // Still returns false on the frame the panel opens, so input starts on the next one.
      if (PanelFlags(page) & kPanelOpen) SetState(page, ops::kActive);
      return false;
    case ops::kActive:
      return true;
    case ops::kClosing:
      // The list comes back only when the panel has fully closed; LeaveSubPage started that
      // closing.
      if (PanelFlags(page) & kPanelClosed) EnterOptionMode(page, 0);
      return false;
    default:
      return false;
  }
}

// The sub-pages' closing buttons: back, confirm or (returns true) default.
bool SubPageButtons(std::uint32_t page, std::uint32_t pressed) {
  // Back is tested first, so back and confirm pressed in the same frame revert the setting.
  if (pressed & kBack) {
    RevertOptionSubPage(page);
  } else if (pressed & kConfirm) {
    CommitOptionSubPage(page);
  } else if (pressed & kDefault) {
    return true;
  }
  return false;
}

// Shared end of commit and revert. Both write the option bytes and apply them again: keep takes
// the values now on the page, otherwise the ones saved on entry are used, which undoes every
// change previewed meanwhile.
void LeaveSubPage(std::uint32_t page, bool keep) {
  SetMenuPanelState(Panel(page), 1);
  SetState(page, ops::kClosing);
  PlaySoundEffect(0, keep ? kSoundConfirm : kSoundBack);
  if (Mode(page) == 1) {
    const std::int32_t x = LoadS32(page + (keep ? opf::kOffsetX : opf::kEntryOffsetX));
    const std::int32_t y = LoadS32(page + (keep ? opf::kOffsetY : opf::kEntryOffsetY));
    // A negative offset is kept as its two's complement byte: -3 becomes 0xFD, which
    // EnterOptionMode reads back as -3 with a signed load.
    StoreU8(kOptionDisplayBytes + 2, static_cast<std::uint8_t>(x));
    StoreU8(kOptionDisplayBytes + 3, static_cast<std::uint8_t>(y));
    ApplyScreenOffset(kOptionDisplayBytes);
  } else if (Mode(page) == 2) {
    StoreU8(kOptionDisplayBytes + 1, static_cast<std::uint8_t>(LoadS32(page + (keep ? opf::kLevel : opf::kEntryLevel))));
    ApplyBrightness(kOptionDisplayBytes);
  }
}

// One REGLIST sprite or line segment: PRIM, RGBAQ and two vertices.
std::uint32_t WritePrimitive(std::uint32_t p, std::uint64_t prim, std::uint64_t colour, std::int32_t x0,
                             std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  GifWriter g{p};
  // Four registers at four bits each in the descriptor. REGLIST packs two 64-bit words per
  // quadword, so the four words below fill two quadwords without padding; adding a register would
  // break that alignment.
  g.Tag(1, false, kGifRegList, 4, gs_reg::kPrim | gs_reg::kRgbaq << 4 | gs_reg::kXyz2 << 8 | gs_reg::kXyz2 << 12);
  g.Word(prim);
  g.Word(colour);
  g.Word(XyWord(x0, y0));
  g.Word(XyWord(x1, y1));
  return g.at;
}

// A 17-step ramp from `from` to black.
std::uint32_t WriteRamp(std::uint32_t p, std::uint64_t from, std::int32_t x, std::int32_t step, std::int32_t y,
                        std::int32_t height) {
  // Both ends are included, so i = 0 draws the full colour and i = 16 black, and the ramp is 17
  // steps wide: a step of 256 covers 4352 units.
  for (std::int32_t i = 0; i <= 16; ++i) {
    const std::uint64_t colour = LerpColor(static_cast<float>(i) / 16.0f, from, 0);
    p = WritePrimitive(p, kSpritePrim, colour, x + step * i, y, x + step * (i + 1), y + height);
  }
  return p;
}

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  SetupOptionsPage();
  return result;
}

guest::GuestCallResult* LoadOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

guest::GuestCallResult* RunOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t page = BeginPageRun(Page(), kRunHook, opf::kFade);
  // Runs before the mode's step, so the help follows the cursor as the previous frame left it.
  // Drawing comes last and reads the mode again, so a mode entered in this frame is already the
  // one drawn.
  UpdateOptionHelpText(page);
  switch (Mode(page)) {
    case 0:
      RunOptionList(page);
      break;
    case 1:
      RunScreenPositionPage(page);
      break;
    case 2:
      RunBrightnessPage(page);
      break;
    case 3:
      RunGraphicsPage(page);
      break;
    default:
      break;
  }
  DrawOptionsPage(page);
  return result;
}

void SetupOptionsPage() {
  const std::uint32_t page = BeginPageEnter(Page(), true);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kMask, 0);
  StoreU16(background + page_background_field::kShown, 1);
  // Entered from the menu's step 41 the page goes back there with its
  // music; otherwise to the options list of the campaign menu.
  StoreU16(page + opf::kJumpKind, 1);
  std::uint32_t track = 4;
  // The jump kind and value are only stored here; RunOptionList hands them to MenuJump after the
  // fade when the player leaves the main list.
  if (GetSceneStep() == 41) {
    StoreU16(page + opf::kJumpValue, 4);
  } else {
    StoreU16(page + opf::kJumpValue, 24);
    track = SelectMenuBgmTrack(1, LoadU16(kGameOptions));
  }
  MenuBgmPlay(track);
  EnterOptionMode(page, 0);
  FinishPageEnter(Page(), page, Page().archive);
}

void EnterOptionMode(std::uint32_t page, std::int32_t mode) {
  // Graphics returns early, so neither the state nor the fade is reset here for it.
  if (mode == 3) {
    EnterGraphicsPage(page);
    return;
  }
  // Each mode leaves waiting by its own test: the list looks at the background's fade level, the
  // panel sub-pages at the panel's open flag.
  SetState(page, ops::kWaiting);
  InitFade(page + opf::kFade, 1);
  if (mode == 0) {
    StoreS32(page + opf::kMode, 0);
    // The masks are passed as a guest address, so they need guest stack space that lives until
    // BuildMenuLists has returned; five words take 20 of the 32 bytes.
    GuestFrame frame(32);
    const std::uint32_t masks = frame.at(0);
    // One word per list. The 0x20 put into the main list's word is bit 5, matching item id 5, the
    // last of the on/off items 2 to 5.
    for (std::int32_t k = 0; k < kLists; ++k) StoreU32(masks + 4 * static_cast<std::uint32_t>(k), 0);
    // The fourth on/off option stays closed until the records allow it.
    if ((LoadU8(kGameRecords) & 1u) == 0) StoreU32(masks, 0x20);
    // The flags override whatever selections the descriptors held, and must do so before the lists
    // are built from them. Flags 0101 in binary give lists 1 and 3 selection 1, lists 2 and 4
    // selection 0.
    const std::uint32_t flags = OptionFlags();
    for (std::uint32_t k = 1; k <= 4; ++k)
      StoreU16(kStoredSelections + kDescriptorSize * k, static_cast<std::uint16_t>((flags >> (k - 1)) & 1u));
    const ExtendedMenuList graphics(ExtendedMenuList::Item::kGraphics, kListDescriptors);
    BuildMenuLists(page + opf::kLists, kLists, kListDescriptors, kConnectors, masks, kSelections);
  } else if (mode == 1) {
    StoreS32(page + opf::kMode, 1);
    // Signed loads, since offsets run from -12 to 12. The entry copies stay untouched until the
    // sub-page closes and are what back restores.
    const std::int32_t x = LoadS8(kOptionDisplayBytes + 2), y = LoadS8(kOptionDisplayBytes + 3);
    StoreS32(page + opf::kOffsetX, x);
    StoreS32(page + opf::kEntryOffsetX, x);
    StoreS32(page + opf::kOffsetY, y);
    StoreS32(page + opf::kEntryOffsetY, y);
    // Flag bit 0, the one list 1 edits, picks the shape. It is copied over the third rect of the
    // screen list before the panel is set up on that list, and DrawScreenFrame reads the same
    // copy.
    const std::uint32_t shape = kScreenShapes + kPopRectSize * (OptionFlags() & 1u);
    for (std::uint32_t i = 0; i < kPopRectSize; i += 4) StoreU32(kScreenShape + i, LoadU32(shape + i));
    InitMenuPanel(Panel(page), 3, kScreenRects, page + opf::kTrail);
    AddPanelOptions(page, 2);
    // The middle of a 640 x 448 screen in sixteenths of a pixel: 320 x 16 and 224 x 16.
    MoveCursorTo(page + opf::kTrail, 5120, 3584);
  } else if (mode == 2) {
    StoreS32(page + opf::kMode, 2);
    const std::int32_t level = LoadU8(kOptionDisplayBytes + 1);
    StoreS32(page + opf::kLevel, level);
    StoreS32(page + opf::kEntryLevel, level);
    InitMenuPanel(Panel(page), 5, kBrightnessRects, page + opf::kTrail);
    AddPanelOptions(page, 0xE);
    // Same formula as MoveBrightnessCursor: level 3 gives x = 4672. The cells are drawn from 3584
    // + 320 x level and y 1440, so the cursor sits 128 right of and 112 below a cell's origin.
    MoveCursorTo(page + opf::kTrail, 3712 + 320 * level, 1552);
  }
}

// --- Main list -----------------------------------------------------------------------------------

void RunOptionList(std::uint32_t page) {
  SetBackgroundMask(0);
  switch (State(page)) {
    case ops::kWaiting: {
      const std::uint32_t fade = MenuBackgroundRecord() + page_background_field::kFade;
      // Waits on the background's own fade, not the page's, before input is taken.
      if (LoadF32(fade + fade_field::kLevel) > LoadF32(kActiveLevel)) SetState(page, ops::kActive);
      break;
    }
    case ops::kActive: {
      SetBackgroundMask(0x33);
      UpdateMenuLists(page + opf::kLists, Repeat());
      // Read after the lists are stepped but before the buttons act. The flag update at the end
      // relies on this older value, even when the press has just closed the list.
      const std::uint32_t g = CurrentList(page);
      const std::uint32_t pressed = Pressed();
      if (pressed & kBack) {
        if (g != 0) {
          StoreU32(page + opf::kLists + list_set_field::kCurrent, 0);
          // Cancelling puts the stored selection back under the cursor, and the flag update below
          // then restores the flag from it. If list 2 was stored as 1 and moved to 0, back sets
          // the cursor to 1 and flag bit 1 is set again in the same frame.
          StoreU16(ListCursor(page, g), LoadU16(kStoredSelections + kDescriptorSize * g));
          SetMenuListState(ListRecord(page, g), 3);
        } else {
          StartFade(0.5f, page + opf::kFade, 1);
          SetState(page, ops::kLeaving);
        }
        PlaySoundEffect(0, kSoundBack);
      } else if (pressed & kConfirm) {
        const std::uint32_t id = OptionsMenuIndex(page + opf::kLists);
        if (id == kItemScreenPosition) {
          StartSubPageFade(page, ops::kToScreenPosition);
        } else if (id == kItemBrightness) {
          StartSubPageFade(page, ops::kToBrightness);
        } else if (id >= kItemFirstList && id <= kItemLastList) {
          // Item 2 opens list 1, item 5 opens list 4.
          OpenOptionList(page, id - 1);
        } else if (id >= kItemFirstEntry && id <= kItemLastEntry) {
          // Both entries of a pair map to their list: id 9 gives (9 - 6) / 2 + 1 = 2.
          CloseOptionList(page, (id - kItemFirstEntry) / 2 + 1);
        } else if (id == kItemGraphics) {
          StartSubPageFade(page, ops::kToGraphics);
        }
        PlaySoundEffect(0, kSoundConfirm);
      }
      // The flag of an open on/off list follows its cursor.
      if (g >= 1 && g <= 4) {
        const bool on = LoadS16(ListCursor(page, g)) != 0;
        SetOptionFlag(g - 1, on);
        // The first flag is also mirrored in the scene flags, so the picture changes at once while
        // the cursor moves and changes back on cancel.
        if (g == 1) {
          const std::uint32_t flags_word = MainContextAddress() + scene_field::kFlags;
          const std::uint32_t flags = LoadU32(flags_word);
          StoreU32(flags_word, on ? flags | kFlagWidePicture : flags & ~kFlagWidePicture);
        }
      }
      break;
    }
    case ops::kToScreenPosition:
    case ops::kToBrightness:
    case ops::kToGraphics:
      if (PageFadeOutDone(page + opf::kFade)) {
        const std::int32_t state = State(page);
        // Must come before the mode changes: returning to mode 0 rebuilds the lists from the
        // descriptors, and the main cursor would otherwise not come back to the item the player
        // chose.
        StoreListCursors(page);
        EnterOptionMode(page, state == ops::kToScreenPosition ? 1 : state == ops::kToBrightness ? 2 : 3);
      }
      break;
    case ops::kLeaving:
      if (PageFadeOutDone(page + opf::kFade)) {
        MenuJump(LoadS16(page + opf::kJumpKind), LoadS16(page + opf::kJumpValue));
        StoreListCursors(page);
      }
      break;
    default:
      break;
  }
}

void OpenOptionList(std::uint32_t page, std::uint32_t k) {
  StoreU32(page + opf::kLists + list_set_field::kCurrent, k);
  // Starts the cursor on the stored selection, so the flag, which follows the cursor from the next
  // frame on, does not change merely by opening the list.
  StoreU16(ListCursor(page, k), LoadU16(kStoredSelections + kDescriptorSize * k));
  SetMenuListState(ListRecord(page, k), 1);
}

void CloseOptionList(std::uint32_t page, std::uint32_t k) {
  StoreU32(page + opf::kLists + list_set_field::kCurrent, 0);
  SetMenuListState(ListRecord(page, k), 3);
  // Copies cursor to stored selection, the reverse of what back does in RunOptionList; this is
  // what makes the choice the one a later cancel returns to.
  StoreU16(kStoredSelections + kDescriptorSize * k, LoadU16(ListCursor(page, k)));
}

// --- Sub-pages -----------------------------------------------------------------------------------

void RunScreenPositionPage(std::uint32_t page) {
  if (!SubPageActive(page)) return;
  SetBackgroundMask(0x3F);
  const std::uint32_t repeat = Repeat();
  // Movement uses the repeating buttons so that holding a direction keeps moving, while the
  // closing buttons below use fresh presses.
  if (repeat & (kUp | kDown | kLeft | kRight)) {
    const std::int32_t x = LoadS32(page + opf::kOffsetX), y = LoadS32(page + opf::kOffsetY);
    const std::int32_t nx = std::clamp(x - static_cast<std::int32_t>(Bit(repeat, kLeft)) +
                                           static_cast<std::int32_t>(Bit(repeat, kRight)),
                                       -kMostOffset, kMostOffset);
    const std::int32_t ny = std::clamp(y - static_cast<std::int32_t>(Bit(repeat, kUp)) +
                                           static_cast<std::int32_t>(Bit(repeat, kDown)),
                                       -kMostOffset, kMostOffset);
    // At a limit the clamp leaves the value unchanged, so holding a direction there makes no sound
    // and applies nothing.
    if (nx != x || ny != y) {
      PlaySoundEffect(0, kSoundChange);
      StoreS32(page + opf::kOffsetX, nx);
      StoreS32(page + opf::kOffsetY, ny);
      // Written and applied at once so the player sees the picture move; LeaveSubPage later keeps
      // or undoes it.
      StoreU8(kOptionDisplayBytes + 2, static_cast<std::uint8_t>(nx));
      StoreU8(kOptionDisplayBytes + 3, static_cast<std::uint8_t>(ny));
      ApplyScreenOffset(kOptionDisplayBytes);
    }
  }
  // Handled after the movement, so a confirm in the same frame keeps the offset just stored.
  if (SubPageButtons(page, Pressed())) {
    PlaySoundEffect(0, kSoundBack);
    ResetScreenOffsetOption(kOptionDisplayBytes);
    ApplyScreenOffset(kOptionDisplayBytes);
    // The page's copies must follow the default too, or the next move would start from the old
    // offset. The entry copies are left alone, so back still returns to the values from before the
    // page opened.
    StoreS32(page + opf::kOffsetX, 0);
    StoreS32(page + opf::kOffsetY, 0);
  }
}

void RunBrightnessPage(std::uint32_t page) {
  if (!SubPageActive(page)) return;
  const std::int32_t level = LoadS32(page + opf::kLevel);
  // Bits 4 and 8 show which way the level can still move: 0x38 at level 0, 0x3C in between, 0x34
  // at level 6. It uses the level from before this frame's input, so the change shows one frame
  // later.
  SetBackgroundMask(0x30 | (level > 0 ? 4u : 0u) | (level < kMostLevel ? 8u : 0u));
  const std::uint32_t repeat = Repeat();
  if (repeat & (kLeft | kRight)) {
    const std::int32_t next = std::clamp(level - static_cast<std::int32_t>(Bit(repeat, kLeft)) +
                                             static_cast<std::int32_t>(Bit(repeat, kRight)),
                                         0, kMostLevel);
    if (next != level) {
      PlaySoundEffect(0, kSoundChange);
      StoreS32(page + opf::kLevel, next);
      MoveBrightnessCursor(page, next);
      StoreU8(kOptionDisplayBytes + 1, static_cast<std::uint8_t>(next));
      ApplyBrightness(kOptionDisplayBytes);
    }
  }
  if (SubPageButtons(page, Pressed())) {
    PlaySoundEffect(0, kSoundBack);
    ResetBrightnessOption(kOptionDisplayBytes);
    // Already at the neutral level there is nothing to move or apply, though the sound has played.
    if (LoadS32(page + opf::kLevel) != kNeutralLevel) {
      StoreS32(page + opf::kLevel, kNeutralLevel);
      MoveBrightnessCursor(page, kNeutralLevel);
      ApplyBrightness(kOptionDisplayBytes);
    }
  }
}

void CommitOptionSubPage(std::uint32_t page) { LeaveSubPage(page, true); }
void RevertOptionSubPage(std::uint32_t page) { LeaveSubPage(page, false); }

// The panel's cursor and the trail's target are set together so they do not drift apart. The
// highest level, 6, gives x = 5632.
void MoveBrightnessCursor(std::uint32_t page, std::int32_t level) {
  const std::int32_t x = 3712 + 320 * level;
  StoreU16(Panel(page) + panel_field::kCursorX, static_cast<std::uint16_t>(x));
  StoreU16(Panel(page) + panel_field::kCursorY, 1552);
  MoveCursorTo(page + opf::kTrail, x, 1552);
}

void UpdateOptionHelpText(std::uint32_t page) {
  const std::uint32_t box = page + opf::kBox;
  const std::int32_t state = State(page);
  // Zeroes the counter so the text is typed from the start once the mode is active. States
  // numbered above kToGraphics pass this test and keep typing.
  if (state != ops::kActive && state <= ops::kToGraphics) {
    StoreF32(box + message_box_field::kCounter, 0.0f);
    return;
  }
  const std::int32_t mode = Mode(page);
  if (mode == 3) {
    // The line count and first id serve as the sign that the graphics help is already in the box,
    // so it is not set again each frame.
    if (!(LoadS16(box + message_box_field::kLines) == 2 && LoadS16(box + message_box_field::kIds) == 1))
      ShowGraphicsHelp(box);
  } else {
    // Stays -1 for the GRAPHICS item, which has no entry in the help table.
    std::int32_t message = -1;
    if (mode == 1) {
      message = 1;
    } else if (mode == 2) {
      message = 5;
    } else if (mode == 0) {
      const std::uint32_t id = OptionsMenuIndex(page + opf::kLists);
      if (id >= kItemFirstList && id <= kItemLastList) {
        // Indexes both the flag and its pair of messages: item 3 is bit 1, showing message 16 when
        // off and 18 when on.
        const std::uint32_t bit = id - kItemFirstList;
        message = kFlagHelp[bit][(OptionFlags() >> bit) & 1u];
      } else if (id != kItemGraphics) {
        // An id beyond the table falls back to the first entry instead of reading past the end.
        message = LoadS16(kItemHelp + 2 * (id < kItemHelpCount ? id : 0));
      }
    }
    // The text and counter are reset only when the message differs; doing it every frame would
    // hold the typewriter at its start.
    if (message != LoadS16(box + message_box_field::kIds)) {
      SetMessageBoxText(box, message);
      StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
    }
  }
  AdvanceTypewriter(LoadF32(kHelpStep), box, LoadU32(MainContextAddress() + menu_context_field::kFrameCounter));
}

// --- Drawing -------------------------------------------------------------------------------------

void DrawOptionsPage(std::uint32_t page) {
  StartPageFrame(page, 2);
  switch (Mode(page)) {
    case 0:
      DrawMenuListSet(page, 0, page + opf::kLists);
      break;
    case 1:
      DrawPanelDecorations(page, 0, Panel(page));
      DrawScreenFrame(page);
      break;
    case 2: {
      DrawBrightnessPage(page);
      // The panel's second timer fades the chart in; the cap keeps it at full strength once the
      // scaled timer passes 1.
      const float alpha = std::min(1.0f, FpuMul(LoadF32(Panel(page) + panel_field::kTimerB), LoadF32(kChartScale)));
      DrawBrightnessChart(alpha, page, 1, page);
      DrawPanelDecorations(page, 1, Panel(page));
      break;
    }
    case 3:
      DrawGraphicsPanel(page);
      break;
    default:
      break;
  }
  EndPageFrame(Page(), page, LoadF32(page + opf::kFade + fade_field::kLevel), 0);
}

void DrawScreenFrame(std::uint32_t page) {
  // Offset 8 is the third of the panel's float values, matching the third rect, which holds the
  // screen shape. Nothing is drawn until it reaches the threshold.
  if (!(LoadF32(Panel(page) + panel_field::kValues + 8) >= LoadF32(kFrameThreshold))) return;
  const std::int32_t cx = LoadU16(kScreenShape), cy = LoadU16(kScreenShape + 2);
  const std::int32_t w = LoadU16(kScreenShape + 4), h = LoadU16(kScreenShape + 6);
  // The shape is a centre and a size, so each edge lies half the size away; an odd size loses one
  // unit to the integer division.
  const std::int32_t x0 = cx - w / 2, x1 = cx + w / 2, y0 = cy - h / 2, y1 = cy + h / 2;
  // The first 16 bytes are left free for the packet's header, and CloseDirectPacket gets both the
  // start and the end to finish it.
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(1, false);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  // The two lines are the diagonals of the shape, forming a cross; the sprite after them is drawn
  // one pixel (16 units) in from each edge.
  g.at = WritePrimitive(g.at, kLinePrim, kFrameColour, x0, y0, x1, y1);
  g.at = WritePrimitive(g.at, kLinePrim, kFrameColour, x1, y0, x0, y1);
  g.at = WritePrimitive(g.at, kSpritePrim, kShapeColour, x0 + 16, y0 + 16, x1 - 16, y1 - 16);
  OtInsertPacket(page, 0, start, CloseDirectPacket(start, g.at));
}

void DrawBrightnessPage(std::uint32_t page) {
  // Cleared on every frame and set again below only while the row of cells is still coming in.
  SetPanelFlags(page, PanelFlags(page) & ~kPanelTyping);
  const std::int32_t level = LoadS32(page + opf::kLevel);
  Begin2DFrame(page, 0);
  const float timer_a = LoadF32(Panel(page) + panel_field::kTimerA);
  if (timer_a > 0.0f) {
    // Turns the timer into a count of 90 per unit, from which each text subtracts its delay. At
    // timer 0.25 the count is 22.5, so the title is at 21.5 while the text with delay 25 is still
    // at -2.5.
    const float s = FpuMul(90.0f, timer_a);
    // Holds the formatted number, which the window table refers to by address, so the frame must
    // live until the drawing loop has ended.
    GuestFrame frame(16);
    const std::uint32_t number = frame.at(0);
    // Levels are stored as 0 to 6 but shown as 1 to 7.
    const std::uint64_t words[1] = {static_cast<std::uint64_t>(static_cast<std::int64_t>(level + 1))};
    FormatIntoGuest(number, 16, kLevelFormat, words, 1);
    struct Window {
      float delay;
      std::int32_t x, y, style;
      std::uint32_t text;
    };
    const Window windows[] = {{0, 576, 1312, 4, kPanelMark},   {1, 768, 1312, 4, kBrightnessTitle},
                              {8, 768, 1472, 3, number},       {16, 768, 1744, 4, kChartTitle},
                              {20, 832, 2240, 4, kChartMark},  {21, 768, 2384, 4, kDarkText},
                              {24, 4928, 2240, 4, kChartMark}, {25, 4352, 2384, 4, kLightText},
                              {16, 576, 3104, 4, kPanelMark},  {17, 768, 3104, 4, kLevelTitle},
                              {24, 2816, 3104, 4, kLevelHint}};
    for (const Window& w : windows) DrawMenuText(FpuSub(s, w.delay), w.x, w.y, w.style, w.text);
    if (timer_a > 6.0f) SetPanelFlags(page, PanelFlags(page) & ~kPanelTimerA);
  }
  const float timer_c = LoadF32(Panel(page) + panel_field::kTimerC);
  if (timer_c > 0.0f) {
    const float s = FpuMul(90.0f, timer_c);
    // The seven cells follow one another one count apart, with delays 4 to 10.
    for (std::int32_t k = 0; k <= kMostLevel; ++k)
      DrawMenuText(FpuSub(s, static_cast<float>(4 + k)), 3584 + 320 * k, 1440, 8, kCellText);
    const float rest = FpuSub(s, 30.0f);
    std::uint32_t flags = PanelFlags(page);
    if (rest < 0.0f) flags |= kPanelTyping;
    // Past count 35 the timer's flag is swapped for the ready flag. Testing the timer's flag as
    // well makes the swap happen once, and ready is what allows the pulsing box below.
    if (rest > 5.0f && (flags & kPanelTimerC)) flags = (flags & ~kPanelTimerC) | kPanelReady;
    SetPanelFlags(page, flags);
  }
  End2DFrame();
  // The box is held back while the trail still has an axis in motion, so it does not appear on the
  // new cell before the cursor gets there.
  if ((PanelFlags(page) & kPanelReady) && LoadU16(page + opf::kTrail + trail_field::kAxes) == 0) {
    const float time = static_cast<float>(
        static_cast<std::int32_t>(LoadU32(MainContextAddress() + menu_context_field::kFrameCounter)));
    DrawPulsingBox(page, 0, kBoxColour, 3584 + 320 * level, 1440, 256, time);
  }
}

void DrawBrightnessChart(float alpha, std::uint32_t table, std::uint32_t slot, std::uint32_t page) {
  if (!(alpha > 0.0f)) return;
  // The GS blend factor counts 128 as 1.0, so alpha 0.5 gives 64.
  const std::int32_t fix = guest::FpuFloatToInt(FpuMul(alpha, 128.0f));
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(2, false);
  // FIX sits in bits 32 and up of the ALPHA register, above the blend selectors.
  g.Ad(gs_reg::kAlpha2, std::uint64_t{static_cast<std::uint32_t>(fix)} << 32 | kFixBlend);
  // The chart is laid out from the screen's top-left corner.
  g.Ad(gs_reg::kXyoffset2, 0);
  const float threshold = LoadF32(kChartThreshold);
  // Points at the panel's third, fourth and fifth values; each gates one part of the chart, so the
  // ramp, the patches and the colour ramps appear as their own rects open.
  const std::uint32_t timers = Panel(page) + panel_field::kValues + 8;
  if (threshold < LoadF32(timers)) g.at = WriteRamp(g.at, 0xFFFFFF, 768, 256, 0x790, 0x880 - 0x790);
  if (threshold < LoadF32(timers + 4)) g.at = WriteGreyPatchPacket(g.at);
  if (threshold < LoadF32(timers + 8)) {
    // Shifting 255 by 0, 8 and 16 gives pure red, green and blue. The bars start 176 apart and are
    // 112 high, leaving 64 units between them.
    for (std::int32_t c = 0; c < 3; ++c)
      g.at = WriteRamp(g.at, std::uint64_t{255} << (8 * c), 2816, 128, 3296 + 176 * c, 112);
  }
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

// Draws three rows (white, mid grey, black) of four equal squares, 15 pixels a side, and returns
// the end of the packet so the caller can go on writing there.
std::uint32_t WriteGreyPatchPacket(std::uint32_t p) {
  constexpr std::uint64_t kRowColours[] = {0xFFFFFF, 0x808080, 0};
  for (std::int32_t r = 0; r < 3; ++r) {
    const std::int32_t y = 3280 + 368 * r;
    for (std::int32_t j = 0; j < 4; ++j) {
      const std::int32_t x = 768 + 384 * j;
      p = WritePrimitive(p, kSpritePrim, kRowColours[r], x, y, x + 240, y + 240);
    }
  }
  return p;
}

}  // namespace tavo::game
