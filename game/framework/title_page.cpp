/*
 * Runs the title scene as three scene steps that share one work block in the arena. EnterTitle
 * allocates it, leaves its address in kTitleWorkWord and queues the title archive; LoadTitle waits
 * for the files; RunTitle then steps the fade, the state machine and the drawing once a call. The
 * state word decides what the buttons do and which fade is waited for. Leaving for another page is
 * split in two: a helper records the destination and starts a fade, and UpdateTitle makes the jump
 * when that fade is done.
 */
#include "framework/title_page.h"

#include <algorithm>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/host_menu_items.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "frontend/game_options.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
namespace tw = title_field;

namespace {

constexpr std::uint32_t kRunTitleHook = 0x22DF00u;
constexpr std::uint32_t kMenuHook = 0x22D84Cu;
constexpr std::uint32_t kSelectHook = 0x22D880u;
constexpr std::uint32_t kPressStartHook = 0x22D748u;
// From here to kCaptionStep these are guest addresses of floats, not values: they are read with
// LoadF32 at the point of use.
constexpr std::uint32_t kMenuFadeIn = 0x410134u;
constexpr std::uint32_t kClockStep = 0x410138u;
constexpr std::uint32_t kLogoRise = 0x41013Cu;
constexpr std::uint32_t kLogoRest = 0x410140u, kLogoKeepAbove = 0x410144u, kLogoKeepBelow = 0x410148u;
constexpr std::uint32_t kIdleStep = 0x41014Cu;
constexpr std::uint32_t kIntroLevel = 0x410150u, kMenuLevel = 0x410154u;
constexpr std::uint32_t kScanLevelPage = 0x410158u, kScanLevelLoading = 0x41015Cu;
constexpr std::uint32_t kCaptionStart = 0x41012Cu, kCaptionStep = 0x410130u;
constexpr std::uint32_t kPressedOffset = 692, kRepeatOffset = 696;
constexpr std::uint32_t kConfirm = 0x50, kBack = 0x20;
constexpr std::uint32_t kTitleLists = 6;
constexpr std::uint32_t kQuitIndex = 9;
constexpr std::int32_t kMaxCurvePoints = 256;

std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t BackgroundFade() { return MenuBackgroundRecord() + page_background_field::kFade; }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t Records() { return LoadU8(kGameRecords); }
std::uint32_t State(std::uint32_t work) { return LoadU32(work + tw::kState); }
void SetState(std::uint32_t work, std::uint32_t state) { StoreU32(work + tw::kState, state); }
bool FadeHas(std::uint32_t fade, std::uint32_t bits) { return (LoadU32(fade + fade_field::kState) & bits) != 0; }
std::uint32_t ListRecord(std::uint32_t work, std::uint32_t i) {
  return work + tw::kLists + list_set_field::kLists + menu_list_field::kSize * i;
}

void OpenList(std::uint32_t work, std::uint32_t list) {
  StoreU32(work + tw::kLists + list_set_field::kCurrent, list);
  SetMenuListState(ListRecord(work, list), 1);
}

// The cursors written back into the descriptors, with the QUIT GAME item
// present for the call as when the lists were built.
void StoreTitleCursors(std::uint32_t work) {
  const ExtendedMenuList quit(ExtendedMenuList::Item::kQuitGame, kTitleListDescriptors, kQuitIndex);
  StoreMenuCursors(kTitleListDescriptors, kTitleLists, work + tw::kLists);
}

bool InMenuStates(std::uint32_t state) { return state == 1 || (state >= 4 && state <= 9); }

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------------

guest::GuestCallResult* EnterTitle(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // Gives back what was allocated above the last mark and sets the mark again, so it has to come
  // before the work block is allocated.
  ArenaPopMark();
  ArenaPushMark();
  const std::uint32_t ctx = Context();
  StoreU8(ctx + display_field::kClearMode, 2);
  StoreU64(ctx + display_field::kDrawZbuf1, 0x1310000DCull);
  StoreU64(ctx + 352, 0x1310000DCull);  // ZBUF_2 of the draw environment
  const std::uint32_t work = ArenaAlloc(tw::kSize, 16);
  StoreF32(work + tw::kLogo, 0.0f);
  StoreF32(work + tw::kClock, 0.0f);
  // The step the scene was entered with selects the set-up: 2 gives the opening page, 4 the menu
  // with list 5 open, and other values the menu alone.
  TitleMenuSetup(work, LoadU16(ctx + scene_field::kStep));
  StoreU32(kTitleWorkWord, work);
  ClearFileLoadQueue(work + tw::kQueue);
  QueueFileLoad(work + tw::kQueue, kTitleArchiveFile, 2, work + tw::kFiles);
  DrawTitleLoading(work);
  RequestSceneStep(5);
  return result;
}

guest::GuestCallResult* LoadTitle(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = LoadU32(kTitleWorkWord);
  DrawTitleLoading(work);
  // A negative result means that the queue has finished. Only then are the file addresses in the
  // work block used, the first here for the messages and the second by DrawTitleLogo.
  if (ProcessFileLoadQueue(work + tw::kQueue) < 0) {
    LoadMessageTable(LoadU32(work + tw::kFiles));
    InitMessageBox(work + tw::kBox);
    RequestSceneStep(6);
  }
  return result;
}

guest::GuestCallResult* RunTitle(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  guest::EntryCountHook(kRunTitleHook);
  const std::uint32_t work = LoadU32(kTitleWorkWord);
  // The fade steps first, so that UpdateTitle's tests for a finished fade and the drawing both see
  // this frame's value.
  UpdateFade(work + tw::kFade);
  UpdateTitle(work);
  DrawTitlePage(work);
  return result;
}

// --- Set-up and leaving -----------------------------------------------------------------------------

void TitleMenuSetup(std::uint32_t work, std::uint32_t mode) {
  const std::uint32_t bg = MenuBackgroundRecord();
  // The opening page needs no lists, so this path returns early. UpdateTitle calls again with mode
  // 3 when confirm is pressed there, and the lists are built then.
  if (mode == 2) {
    SetState(work, 0);
    StoreU16(bg + page_background_field::kShown, 0);
    StoreU16(bg + page_background_field::kMask, 0);
    InitFade(work + tw::kFade, 1);
    StoreF32(work + tw::kIdle, 0.0f);
    MenuBgmPlay(3);
    return;
  }
  StoreU16(bg + page_background_field::kShown, 1);
  StoreU16(bg + page_background_field::kMask, 0);
  SetState(work, 5);
  InitFade(work + tw::kFade, 1);

  // BuildMenuLists takes the masks by guest address, so the six words go on the guest stack and
  // the frame is popped only after the call. They fill 24 of its 32 bytes.
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 32);
  const std::uint32_t masks = frame.address;
  const std::uint32_t records = Records();
  const bool progress = records & 1u;
  // The masks follow the saved progress. With the options word and the records byte both 0, m[0]
  // is 54 (bits 1, 2, 4 and 5) and m[1], m[2] and m[4] are 0x30; setting records bits 2 and 4
  // brings those three down to 0.
  std::uint32_t m[kTitleLists] = {};
  if (LoadU16(kGameOptions) != 0) m[0] = progress ? 2 : 50;
  else m[0] = progress ? 4 : 54;
  const std::uint32_t sub = ((records & 4u) ? 0 : 0x20) + ((records & 2u) ? 0 : 0x10);
  m[1] = m[2] = m[4] = sub;
  m[3] = 0;
  m[5] = ((LoadU32(Context()) & kFlagBootClears) ? 0 : 0x40) + (progress ? 0 : 48);
  for (std::uint32_t i = 0; i < kTitleLists; ++i) StoreU32(masks + 4 * i, m[i]);
  {
    const ExtendedMenuList quit(ExtendedMenuList::Item::kQuitGame, kTitleListDescriptors, kQuitIndex);
    BuildMenuLists(work + tw::kLists, kTitleLists, kTitleListDescriptors, kTitleConnectors, masks, kTitleSelections);
  }
  guest::GuestStackPop(&frame);

  if (mode == 4) {
    OpenList(work, 5);
    StartFade(LoadF32(kMenuFadeIn), work + tw::kFade, 0);
  }
  InitMessageBox(work + tw::kBox);
  MenuBgmPlay(4);
}

void TitleLeaveToSubPage(std::uint32_t work, std::uint32_t sub_page) {
  // State 7 waits for the page's own fade, and the background is left as it is. The jump kind and
  // value are kept in the work block because UpdateTitle calls MenuJump only when the fade is
  // done.
  SetState(work, 7);
  StartFade(0.5f, work + tw::kFade, 1);
  StoreU32(work + tw::kJumpKind, 1);
  StoreU32(work + tw::kJumpValue, sub_page);
  StoreTitleCursors(work);
}

void TitleLeaveToDestination(std::uint32_t work, std::uint32_t destination) {
  // State 8 waits for the background fade, so here, unlike on the way to a sub-page, the
  // background and the page both fade out.
  SetState(work, 8);
  StartFade(0.5f, BackgroundFade(), 1);
  StartFade(0.5f, work + tw::kFade, 1);
  StoreU32(work + tw::kJumpKind, 0);
  StoreU32(work + tw::kJumpValue, destination);
  StoreTitleCursors(work);
}

void TitleLeaveWithMission(std::uint32_t work, std::uint32_t sub_page) {
  TitleLeaveToSubPage(work, sub_page);
  ClampSelectionAndSetupMission();
  StoreU8(MissionContext() + 41, 2);
  StoreU8(MissionContext() + 40, 2);
}

void TitleStartCampaign(std::uint32_t work, std::uint32_t setting, std::int32_t reset) {
  MenuBgmStop(1.0f);
  TitleLeaveToDestination(work, 32);
  StoreU16(Context() + 20, 0);
  // The reset has to come first: the setting and the 1 in the options word are stored over
  // whatever it leaves, and the mission set-up follows them.
  if (reset) ResetOptionsAndRecords();
  StoreU16(kGameOptions + 2, static_cast<std::uint16_t>(setting));
  StoreU16(kGameOptions, 1);
  ClampSelectionAndSetupMission();
}

// --- Per frame ----------------------------------------------------------------------------------------

void UpdateTitle(std::uint32_t work) {
  const std::uint32_t bg = MenuBackgroundRecord();
  StoreU16(bg + page_background_field::kMask, 0);
  UpdateTitleTimers(work);
  UpdateTitleCaption(work);
  const std::uint32_t ctx = Context();
  const std::uint32_t pressed = LoadU32(ctx + kPressedOffset);
  const std::uint32_t fade = work + tw::kFade;
  // Paths through the states: 0 goes to 2, and 5 to 6, when the background fade level passes a
  // threshold. Confirm takes 2 through 4 to 6, back in list 0 takes 6 through 1 to 2, and a long
  // idle takes 2 to 3 and the demo. States 7, 8 and 9 are the ways out of the menu.
  switch (State(work)) {
    case 0:
      if (LoadF32(BackgroundFade() + fade_field::kLevel) > LoadF32(kIntroLevel)) SetState(work, 2);
      break;
    case 1:
      if (FadeHas(fade, kFadeOutDone)) {
        StoreF32(work + tw::kIdle, 0.0f);
        SetState(work, 2);
        MenuBgmPlay(3);
      }
      break;
    case 2:
      // The clock starts at zero in EnterTitle and is not reset on the way back from the menu, so
      // the wait until it passes 2.0 applies once per entry.
      if ((pressed & kConfirm) && LoadF32(work + tw::kClock) > 2.0f) {
        guest::EntryCountHook(kPressStartHook);
        // The order matters: TitleMenuSetup initialises the fade and sets state 5, so the fade-in
        // and state 4 have to be set after it.
        TitleMenuSetup(work, 3);
        StartFade(0.5f, fade, 0);
        SetState(work, 4);
        PlaySoundEffect(0, 2);
      } else if (LoadF32(work + tw::kIdle) > 19.0f) {
        SetState(work, 3);
        StartFade(0.5f, BackgroundFade(), 1);
      }
      break;
    case 3:
      if (FadeHas(BackgroundFade(), kFadeOutDone)) StartTitleDemo();
      break;
    case 4:
      if (FadeHas(fade, kFadeInDone)) SetState(work, 6);
      break;
    case 5:
      if (LoadF32(BackgroundFade() + fade_field::kLevel) > LoadF32(kMenuLevel)) SetState(work, 6);
      break;
    case 6: {
      StoreU16(bg + page_background_field::kMask, 51);
      guest::EntryCountHook(kMenuHook);
      const std::uint32_t set = work + tw::kLists;
      // The lists move before the buttons are tested, so confirm acts on the item selected in this
      // frame. Back is tested first and wins if both are pressed.
      UpdateMenuLists(set, LoadU32(ctx + kRepeatOffset));
      if (pressed & kBack) {
        const std::uint32_t current = LoadU32(set + list_set_field::kCurrent);
        // In a sub-list, back closes it and makes list 0 current again. In list 0 it stores the
        // cursors and fades the page out; state 1 then zeroes the idle time, so the wait for a
        // demo starts afresh.
        if (current != 0) {
          StoreU32(set + list_set_field::kCurrent, 0);
          SetMenuListState(ListRecord(work, current & 7u), 3);
        } else {
          StoreTitleCursors(work);
          SetState(work, 1);
          StartFade(0.5f, fade, 1);
        }
        PlaySoundEffect(0, 3);
      } else if (pressed & kConfirm) {
        guest::EntryCountHook(kSelectHook);
        TitleMenuSelect(work, set);
      }
      break;
    }
    case 7:
      if (FadeHas(fade, kFadeOutDone)) {
        MenuJump(LoadS32(work + tw::kJumpKind), LoadS32(work + tw::kJumpValue));
      }
      break;
    case 8:
      if (FadeHas(BackgroundFade(), kFadeOutDone)) {
        MenuJump(LoadS32(work + tw::kJumpKind), LoadS32(work + tw::kJumpValue));
      }
      break;
    case 9:
      if (FadeHas(BackgroundFade(), kFadeOutDone)) guest::GetHostSettingsBlock()->quit_request = 1;
      break;
    default:
      break;
  }
}

void TitleMenuSelect(std::uint32_t work, std::uint32_t lists) {
  // The quit item comes back as kQuitGameItem and not as its index 9, since 9 in the tests below
  // is the first campaign item.
  const std::uint32_t item = MenuIndexWithQuit(lists, kQuitIndex);
  PlaySoundEffect(0, 2);
  static constexpr std::uint32_t kOtherPages[] = {45, 41, 58, 55, 52, 49, 62};
  if (item == kQuitGameItem) {
    SetState(work, 9);
    MenuBgmStop(0.5f);
    StartFade(0.5f, BackgroundFade(), 1);
    StartFade(0.5f, work + tw::kFade, 1);
  } else if (item == 0 || item == 1 || item == 4 || item == 8) {
    OpenList(work, item == 0 ? 1 : item == 1 ? 2 : item == 4 ? 4 : 5);
  } else if (item == 2) {
    TitleLeaveToDestination(work, 2);
    ClampSelectionAndSetupMission();
  } else if (item == 3) {
    if (LoadU32(Context()) & kFlagBootClears) OpenList(work, 3);
    else TitleLeaveToSubPage(work, 79);
  } else if (item == 5 || item == 6) {
    TitleLeaveWithMission(work, item == 5 ? 66 : 67);
  } else if (item == 7) {
    TitleLeaveToSubPage(work, 68);
    StoreU16(kGameOptions + 6, 2);
    StoreU16(kGameOptions + 8, 0);
    StoreU16(kGameOptions + 10, 0);
    ClampSelectionAndSetupMission();
    StoreU8(MissionContext() + 41, 2);
    StoreU8(MissionContext() + 40, 2);
  } else if (item >= 9 && item <= 14) {
    // Items 9 to 14 and 15 to 20 carry the same settings 0 to 5, but only the first group resets
    // the options and records. Item 17 starts setting 2 with no reset.
    TitleStartCampaign(work, item - 9, 1);
  } else if (item >= 15 && item <= 20) {
    TitleStartCampaign(work, item - 15, 0);
  } else if (item == 21) {
    TitleLeaveToSubPage(work, 86);
  } else if (item == 22) {
    TitleLeaveToSubPage(work, 79);
  } else if (item >= 23 && item <= 28) {
    TitleLeaveToSubPage(work, 65);
    ClampSelectionAndSetupMission();
    StoreU8(MissionContext() + 40, static_cast<std::uint8_t>(item - 23));
    StoreU8(MissionContext() + 41, 2);
  } else if (item >= 29 && item <= 35) {
    TitleLeaveToSubPage(work, kOtherPages[item - 29]);
  }
}

void UpdateTitleTimers(std::uint32_t work) {
  StoreF32(work + tw::kClock, FpuAdd(LoadF32(work + tw::kClock), LoadF32(kClockStep)));
  const std::uint32_t state = State(work);
  float logo = LoadF32(work + tw::kLogo);
  // Before state 4 the logo level rises by a fixed step and stops at 1.0. From state 4 on it eases
  // towards the rest level while above it, and towards 0 once at or below it, each with its own
  // rate.
  if (state < 4) {
    logo = std::min(FpuAdd(logo, LoadF32(kLogoRise)), 1.0f);
  } else if (logo > 0.0f) {
    const float rest = LoadF32(kLogoRest);
    logo = logo > rest ? EaseToward(logo, rest, LoadF32(kLogoKeepAbove)) : EaseToward(logo, 0.0f, LoadF32(kLogoKeepBelow));
  }
  StoreF32(work + tw::kLogo, logo);
  const std::uint32_t bg = MenuBackgroundRecord();
  if (state <= 4) {
    StoreF32(work + tw::kIdle, FpuAdd(LoadF32(work + tw::kIdle), LoadF32(kIdleStep)));
    StoreU16(bg + page_background_field::kShown, 0);
  } else {
    StoreU16(bg + page_background_field::kShown, 1);
  }
}

void UpdateTitleCaption(std::uint32_t work) {
  const std::uint32_t state = State(work);
  if (state == 0 || state == 2 || state == 3) return;
  const std::uint32_t box = work + tw::kBox;
  if (state == 6) {
    const std::uint32_t item = MenuIndexWithQuit(work + tw::kLists, kQuitIndex);
    if (item == kQuitGameItem) {
      // The text is cleared once and the stored id becomes -1, so that moving on to an item with a
      // caption counts as a change below.
      if (LoadS16(box + message_box_field::kLines) > 0) SetMessageBoxText(box, -1);
      StoreU16(box + message_box_field::kIds, 0xFFFF);
    } else {
      std::int32_t id = LoadS16(kTitleCaptions + 2 * (item < 36 ? item : 0));
      if (id == 0 && (LoadU16(kGameOptions) > 1 || (Records() & 1u))) id = 38;
      // Text and counter are restarted only when the id changes; doing so in each frame would hold
      // the caption at its start.
      if (id != LoadS16(box + message_box_field::kIds)) {
        SetMessageBoxText(box, id);
        StoreF32(box + message_box_field::kCounter, LoadF32(kCaptionStart));
      }
    }
  }
  if (InMenuStates(state)) {
    AdvanceTypewriter(LoadF32(kCaptionStep), box, LoadU32(Context() + menu_context_field::kFrameCounter));
  }
}

void StartTitleDemo() {
  const std::uint32_t c = LoadU32(kTitleCycle) % 6;
  const std::uint32_t mc = MissionContext();
  StoreU8(mc + 37, 1);
  struct Demo {
    std::uint8_t mission, aircraft, second, third, mode, variant;
  };
  static constexpr Demo kDemos[6] = {{35, 17, 0, 0, 1, 0}, {3, 16, 0, 1, 4, 0}, {35, 17, 0, 0, 1, 0},
                                     {16, 4, 0, 0, 4, 1},  {35, 17, 0, 0, 1, 0}, {5, 3, 0, 1, 4, 2}};
  const Demo& d = kDemos[c];
  StoreU8(mc + 39, d.mission);
  // Even turns take the aircraft bytes from the options once records bit 0 is set, while the
  // mission and mode still come from the table. Odd turns use the table for everything and also
  // store a variant.
  if (c % 2 == 0 && (Records() & 1u)) {
    StoreU8(mc + 0, static_cast<std::uint8_t>(LoadU16(kGameOptions + 6)));
    StoreU8(mc + 1, static_cast<std::uint8_t>(LoadU16(kGameOptions + 8)));
    StoreU8(mc + 3, static_cast<std::uint8_t>(LoadU16(kGameOptions + 10)));
  } else {
    StoreU8(mc + 0, d.aircraft);
    StoreU8(mc + 1, d.second);
    StoreU8(mc + 3, d.third);
  }
  StoreU8(mc + 41, d.mode);
  if (c % 2 == 1) StoreU8(mc + 43, d.variant);
  MenuBgmStop(2.0f);
  StoreU8(mc + 42, 0);
  RequestScene(2);
  StoreU32(kTitleCycle, c >= 5 ? 0 : c + 1);
}

void ResetTitleCycle(std::int32_t flag) { StoreU32(kTitleCycle, flag == 0 ? 1 : 0); }

// --- Drawing ----------------------------------------------------------------------------------------------

void DrawTitleLoading(std::uint32_t work) {
  const std::uint32_t table = work + tw::kTable;
  const std::uint32_t bg = MenuBackgroundRecord();
  OtCreate(table, 1);
  StartPacketList(Context() + packet_field::kVif1List, table);
  DrawPatternOverlay(1.0f, table, 0, 3);
  DrawScanPattern(guest::FpuMul(FpuSub(1.0f, LoadF32(work + tw::kLogo)), LoadF32(kScanLevelLoading)), table, 0);
  DrawStripedBackground(table, 0, bg + page_background_field::kBands);
  DrawBlackFade(LoadF32(bg + page_background_field::kFade + fade_field::kLevel), table, 0);
}

void DrawTitlePage(std::uint32_t work) {
  const std::uint32_t table = work + tw::kTable;
  const std::uint32_t bg = MenuBackgroundRecord();
  const std::uint32_t state = State(work);
  OtCreate(table, 2);
  StartPacketList(Context() + packet_field::kVif1List, table);
  if (InMenuStates(state)) {
    DrawMenuListSet(table, 0, work + tw::kLists);
    DrawMessageBoxText(table, 0, work + tw::kBox);
    DrawTypewriterText(table, 0, work + tw::kBox);
  }
  // Slot 0 takes the menu, its text and the logo, and slot 1 the background. From state 7 on, the
  // page's fade goes into slot 1 instead of slot 0.
  DrawBlackFade(LoadF32(work + tw::kFade + fade_field::kLevel), table, state >= 7 ? 1 : 0);
  if (LoadF32(work + tw::kLogo) > 0.0f) DrawTitleLogo(table, 0, work);
  DrawPatternOverlay(1.0f, table, 1, 3);
  DrawScanPattern(guest::FpuMul(FpuSub(1.0f, LoadF32(work + tw::kLogo)), LoadF32(kScanLevelPage)), table, 1);
  DrawStripedBackground(table, 1, bg + page_background_field::kBands);
  DrawBlackFade(LoadF32(bg + page_background_field::kFade + fade_field::kLevel), table, 1);
}

float TitleCurveValue(std::uint32_t curve, float t) {
  // A curve is a count and the address of its points, each a time and a value of 4 bytes. Values
  // between points are interpolated linearly: between (0, 0) and (2, 1), t = 0.5 gives 0.25.
  // Before the first point and after the last, the end value is held.
  const std::int32_t count = LoadS32(curve);
  const std::uint32_t points = LoadU32(curve + 4);
  if (count > kMaxCurvePoints) {
    LogOnce("title:curve-points", platform::kLogWarn, "game", "title logo curve of %d points: only %d are used", count,
            kMaxCurvePoints);
  }
  const std::int32_t n = std::min(count, kMaxCurvePoints);
  if (n <= 0 || t < LoadF32(points)) return LoadF32(points + 4);
  for (std::int32_t k = 1; k < n; ++k) {
    const std::uint32_t p = points + 8 * static_cast<std::uint32_t>(k);
    if (t < LoadF32(p)) {
      // Here t is at or past t0, by the test above the loop or by the previous turn, and before
      // t1, so the divisor is above zero.
      const float t0 = LoadF32(p - 8), v0 = LoadF32(p - 4), t1 = LoadF32(p), v1 = LoadF32(p + 4);
      return FpuAdd(v0, FpuSub(t, t0) * FpuSub(v1, v0) / FpuSub(t1, t0));
    }
  }
  return LoadF32(points + 8 * static_cast<std::uint32_t>(n - 1) + 4);
}

void DrawTitleLogo(std::uint32_t table, std::uint32_t slot, std::uint32_t work) {
  // Level 1.0 becomes 128, full weight in GS blending, and 0.5 becomes 64. Returning at 0 before
  // the packet is begun means that no empty packet is inserted.
  const std::int32_t alpha = std::min(guest::FpuFloatToInt(guest::FpuMul(LoadF32(work + tw::kLogo), 128.0f)), 128);
  if (alpha <= 0) return;
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, LoadU32(work + tw::kFiles + 4));
  GifWriter g{Write2DEnvPacket(header + 16)};
  guest::StoreU64(g.at, 0x11AB400000008002ull);
  guest::StoreU64(g.at + 8, gs_reg::kAd);
  g.at += 16;
  // Blend 0x68 adds each sprite to the frame, scaled by the fixed value in bits 32 to 39, so the
  // logo level fades all six together.
  g.Ad(gs_reg::kAlpha2, std::uint64_t{static_cast<std::uint32_t>(alpha)} << 32 | 0x68);
  g.Ad(gs_reg::kXyoffset2, 0);
  const bool wide = (LoadU32(Context()) & kContextFlagWidescreen) != 0;
  const float when = FpuSub(LoadF32(work + tw::kClock), 0.5f);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t sprite = kTitleLogoSprites + 32 * i;
    const std::int32_t x = LoadS32(sprite + 16), y = LoadS32(sprite + 20);
    std::int32_t w = LoadS32(sprite + 24);
    const std::int32_t h = LoadS32(sprite + 28);
    if (wide) w = static_cast<std::int32_t>(std::int64_t{w} * 3 / 4);
    const float v = TitleCurveValue(kTitleLogoCurves + 8 * i, when);
    guest::StoreU64(g.at, 0x6400000000008001ull);
    // From the lowest nibble the registers are TEX0_2, RGBAQ, UV, XYZ3, UV and XYZ2, and the six
    // words below must keep that order. XYZ3 only places the first corner; the write to XYZ2 draws
    // the sprite.
    guest::StoreU64(g.at + 8, 0x53D317);
    g.at += 16;
    g.Word(LoadU64(sprite));
    g.Word(static_cast<std::uint32_t>(LerpColor(v, 0, 0x808080)));
    g.Word(LoadU32(sprite + 8));
    g.Word(XyWord(std::int64_t{x} - w / 2, std::int64_t{y} - h / 2));
    g.Word(LoadU32(sprite + 12));
    g.Word(XyWord(std::int64_t{x} + w - w / 2, std::int64_t{y} + h - h / 2));
  }
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, g.at));
}

}  // namespace tavo::game
