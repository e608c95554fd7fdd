/*
 * Runs the campaign menu page as a small state machine whose state, lists, message box and pending
 * jump live in guest memory at work. Entry clamps the campaign progress, builds six linked lists
 * and starts in the opening state; each frame then runs the logic before it draws the lists. Input
 * counts only in the choosing state, where a confirmed item either opens a sub-list or records a
 * jump and starts the fades. The leaving states wait for a fade to end before they jump or ask the
 * host to quit, so a choice takes effect some frames after the button.
 */
#include "frontend/campaign_menu.h"

#include "framework/display.h"
#include "framework/host_menu_items.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/scene_manager.h"
#include "framework/title_page.h"
#include "frontend/menu_page_steps.h"
#include "guest_memory.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace cmf = campaign_menu_field;

namespace {

constexpr std::uint32_t kRunHook = 0x00230FC8u;
// Guest data: the six list descriptors (the first list's remembered cursor
// at +6 of the first), their connectors, the selection ids and the help
// message of each item id.
constexpr std::uint32_t kListDescriptors = 0x39D920u;
constexpr std::uint32_t kFirstListCursor = 0x39D926u;
constexpr std::uint32_t kConnectors = 0x39D9B0u;
constexpr std::uint32_t kSelections = 0x39DA18u;
constexpr std::uint32_t kItemHelp = 0x39DA28u;  // s16 per item id 0..18
// Ids from this count upwards have no table entry; the help lookup falls back to entry 0 for them.
constexpr std::uint32_t kItemHelpCount = 19;
// Float constants: help counter start, typewriter speed, fade-in time from
// step 24 and the background level that ends the opening state.
constexpr std::uint32_t kHelpCounterStart = 0x4101D4u, kHelpStep = 0x4101D8u;
constexpr std::uint32_t kFadeInTime = 0x4101DCu, kOpenLevel = 0x4101E0u;

constexpr std::uint32_t kLists = 6;
// Building the lists, storing the cursors and reading the selection all use this position, so they
// must change together if the first list gains or loses an item.
constexpr std::uint32_t kQuitPosition = 7;  // QUIT GAME follows the first list's seven items
constexpr std::uint16_t kOpenStep = 24;     // the entry step that opens list 3 and fades in
constexpr std::uint32_t kLastCampaignMission = 18;

constexpr std::uint32_t kPressed = 692, kRepeat = 696;  // menu buttons of port 0
// Either confirm bit is enough, since the test is for a non-zero AND.
constexpr std::uint32_t kConfirm = 0x10 | 0x40, kBack = 0x20;
constexpr std::uint16_t kMaskMainList = 0x13, kMaskSubList = 0x33;

constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3, kSoundNoAction = 5;

// The first state moves to kChoosing by itself; the other three are entered from a confirmed item
// and have no way back to kChoosing in the logic.
constexpr std::uint32_t kOpening = 0, kChoosing = 1, kToSubPage = 2, kToDestination = 3, kQuitting = 9;

const MenuPageLayout& Page() { return menu_pages::kCampaignMenu; }
std::uint32_t State(std::uint32_t work) { return LoadU32(work + cmf::kState); }
void SetState(std::uint32_t work, std::uint32_t state) { StoreU32(work + cmf::kState, state); }
// This fade belongs to the menu background's own record, not to work. Leaving for a sub-page does
// not start it, while leaving for a destination or quitting fades it together with the page.
std::uint32_t BackgroundFade() { return MenuBackgroundRecord() + page_background_field::kFade; }
bool FadeOutDone(std::uint32_t fade) { return (LoadU32(fade + fade_field::kState) & kFadeOutDone) != 0; }
// The AND keeps the index below kMaxLists even for a negative stored value, so it can be used to
// address a list record.
std::uint32_t CurrentList(std::uint32_t work) {
  return static_cast<std::uint32_t>(LoadS32(work + cmf::kLists + list_set_field::kCurrent)) &
         (list_set_field::kMaxLists - 1);
}
std::uint32_t ListRecord(std::uint32_t work, std::uint32_t list) {
  return work + cmf::kLists + list_set_field::kLists + menu_list_field::kSize * list;
}
// Makes the list current and puts its record in state 1. The list that was current keeps its own
// state; closing a sub-list is done in the logic with state 3.
void OpenList(std::uint32_t work, std::uint32_t list) {
  StoreU32(work + cmf::kLists + list_set_field::kCurrent, list);
  SetMenuListState(ListRecord(work, list), 1);
}
std::uint32_t SelectedItem(std::uint32_t work) { return MenuIndexWithQuit(work + cmf::kLists, kQuitPosition); }

// The cursors written back into the descriptors, with the QUIT GAME item
// present for the call as when the lists were built.
void StoreCursors(std::uint32_t work) {
  // The object has to stay alive across the next call: the descriptors hold the extra item only
  // during its lifetime, and the cursors refer to lists built with it.
  const ExtendedMenuList quit(ExtendedMenuList::Item::kQuitGame, kListDescriptors, kQuitPosition);
  StoreMenuCursors(kListDescriptors, kLists, work + cmf::kLists);
}

// Records where to go without going there. The logic passes kind and value to MenuJump once the
// fade for the given state has ended; kind is 0 for a destination and 1 for a sub-page.
void SetJump(std::uint32_t work, std::uint32_t state, std::uint32_t kind, std::uint32_t value) {
  SetState(work, state);
  StoreU32(work + cmf::kJumpKind, kind);
  StoreU32(work + cmf::kJumpValue, value);
}

}  // namespace

// --- Steps ---------------------------------------------------------------------------------------

guest::GuestCallResult* EnterCampaignMenu(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // Keeps the stored progress within 1 to 18: 0 becomes 1 and 25 becomes 18. The local copy stays
  // unclamped, which is why the music choice below loads the value again.
  const std::uint16_t reached = LoadU16(kGameOptions);
  if (reached == 0) StoreU16(kGameOptions, 1);
  if (reached > kLastCampaignMission) StoreU16(kGameOptions, kLastCampaignMission);
  const std::uint32_t work = BeginPageEnter(Page(), true);
  SetState(work, kOpening);
  const std::uint32_t background = MenuBackgroundRecord();
  StoreU16(background + page_background_field::kShown, 1);
  StoreU16(background + page_background_field::kMask, 0);
  InitFade(work + cmf::kFade, 1);
  MenuBgmPlay(SelectMenuBgmTrack(1, LoadU16(kGameOptions)));

  // BuildMenuLists takes guest addresses, so its mask words are placed on the guest stack rather
  // than in a host array. Six words use 24 of the 32 bytes, and all are cleared because the pushed
  // space is not assumed to be zero. The pop must come after the build.
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 32);
  const std::uint32_t masks = frame.address;
  for (std::uint32_t i = 0; i < kLists; ++i) StoreU32(masks + 4 * i, 0);
  {
    const ExtendedMenuList quit(ExtendedMenuList::Item::kQuitGame, kListDescriptors, kQuitPosition);
    BuildMenuLists(work + cmf::kLists, kLists, kListDescriptors, kConnectors, masks, kSelections);
  }
  guest::GuestStackPop(&frame);

  // Needs the lists to be built already, because it makes list 3 current and changes its record.
  // The page's fade then runs inwards over the time read from guest data.
  if (GetSceneStep() == kOpenStep) {
    OpenList(work, 3);
    StartFade(LoadF32(kFadeInTime), work + cmf::kFade, 0);
  }
  FinishPageEnter(Page(), work, Page().archive);
  return result;
}

guest::GuestCallResult* LoadCampaignMenu(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  RunPageLoadStep(Page());
  return result;
}

// The logic goes first, so the frame shows the cursor and list changes of this frame's input. The
// page's fade level is read only at the end, after the logic may have started a fade.
guest::GuestCallResult* CampaignMenuRun(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t work = BeginPageRun(Page(), kRunHook, cmf::kFade);
  CampaignMenuLogic(work);
  StartPageFrame(work, 1);
  DrawMenuListSet(work, 0, work + cmf::kLists);
  EndPageFrame(Page(), work, LoadF32(work + cmf::kFade + fade_field::kLevel), 0);
  return result;
}

// --- Logic ---------------------------------------------------------------------------------------

void CampaignMenuLogic(std::uint32_t work) {
  const std::uint32_t mask = MenuBackgroundRecord() + page_background_field::kMask;
  // Cleared every frame and set again only while choosing, so the opening and leaving states show
  // a mask of 0.
  StoreU16(mask, 0);
  // Runs before the input is handled, so the help text follows a cursor move or a newly opened
  // list one frame later.
  UpdateCampaignMenuHelp(work);
  const std::uint32_t context = MainContextAddress();
  switch (State(work)) {
    case kOpening:
      // The level must exceed the limit, not just reach it; until then buttons are ignored.
      if (LoadF32(BackgroundFade() + fade_field::kLevel) > LoadF32(kOpenLevel)) SetState(work, kChoosing);
      break;
    case kChoosing: {
      const std::uint32_t current = CurrentList(work);
      StoreU16(mask, current != 0 ? kMaskSubList : kMaskMainList);
      // The cursor moves before confirm is tested, so a frame with both acts on the item moved to.
      // Moving uses the repeating buttons, while back and confirm need a fresh press.
      UpdateMenuLists(work + cmf::kLists, LoadU32(context + kRepeat));
      const std::uint32_t pressed = LoadU32(context + kPressed);
      // Back is tested first and wins over confirm in the same frame, even on the main list where
      // it does nothing.
      if (pressed & kBack) {
        // There is no way back from this page but its items: back only
        // closes a sub-list.
        if (current != 0) {
          StoreU32(work + cmf::kLists + list_set_field::kCurrent, 0);
          SetMenuListState(ListRecord(work, current), 3);
          PlaySoundEffect(0, kSoundBack);
        }
      } else if (pressed & kConfirm) {
        RunCampaignMenuItem(work);
      }
      break;
    }
    case kToSubPage:
      // A sub-page jump waits for the page's own fade, the only one started for it; waiting for
      // the background here would never be satisfied by that fade.
      if (FadeOutDone(work + cmf::kFade)) {
        MenuJump(LoadS32(work + cmf::kJumpKind), LoadS32(work + cmf::kJumpValue));
      }
      break;
    case kToDestination:
      if (FadeOutDone(BackgroundFade())) {
        MenuJump(LoadS32(work + cmf::kJumpKind), LoadS32(work + cmf::kJumpValue));
      }
      break;
    case kQuitting:
      // Quitting makes no jump; it only raises the host's request flag once the background is
      // dark.
      if (FadeOutDone(BackgroundFade())) guest::GetHostSettingsBlock()->quit_request = 1;
      break;
    default:
      break;
  }
}

// Picks the message only while choosing, so the text of the chosen item stays and keeps typing out
// during the fade. Nothing is typed in the opening state.
void UpdateCampaignMenuHelp(std::uint32_t work) {
  const std::uint32_t state = State(work);
  const std::uint32_t box = work + cmf::kBox;
  if (state == kChoosing) {
    const std::uint32_t item = SelectedItem(work);
    if (item == kQuitGameItem) {
      if (LoadS16(box + message_box_field::kLines) > 0) SetMessageBoxText(box, -1);
      // Reads back as -1 through the signed load, so moving from QUIT GAME to an item with any
      // other message id counts as a change and loads its text.
      StoreU16(box + message_box_field::kIds, 0xFFFF);
    } else {
      // Entries are two bytes each: item 5 is read from 0x39DA28 + 10 = 0x39DA32.
      const std::int32_t id = LoadS16(kItemHelp + 2 * (item < kItemHelpCount ? item : 0));
      // The text and the counter are reset only when the id changes; doing it every frame would
      // keep restarting the typewriter.
      if (id != LoadS16(box + message_box_field::kIds)) {
        SetMessageBoxText(box, id);
        StoreF32(box + message_box_field::kCounter, LoadF32(kHelpCounterStart));
      }
    }
  }
  if (state == kChoosing || state == kToSubPage || state == kToDestination || state == kQuitting) {
    AdvanceTypewriter(LoadF32(kHelpStep), box, LoadU32(MainContextAddress() + menu_context_field::kFrameCounter));
  }
}

void CampaignMenuToDestination(std::uint32_t work, std::uint32_t destination) {
  SetJump(work, kToDestination, 0, destination);
  StartFade(0.5f, BackgroundFade(), 1);
  StartFade(0.5f, work + cmf::kFade, 1);
  StoreCursors(work);
}

void CampaignMenuToSubPage(std::uint32_t work, std::uint32_t sub_page) {
  SetJump(work, kToSubPage, 1, sub_page);
  StartFade(0.5f, work + cmf::kFade, 1);
  StoreCursors(work);
}

void RunCampaignMenuItem(std::uint32_t work) {
  const std::uint32_t item = SelectedItem(work);
  struct Action {
    std::uint32_t item;
    bool sub_page;
    std::uint32_t value;
  };
  // Items that only leave the page, with the jump value for each. Items 1 to 4 and 14 are absent
  // because they need extra work and are handled after the loop.
  static constexpr Action kLeaving[] = {{0, false, 6},   {5, true, 74},    {6, true, 80},   {7, false, 13},
                                        {8, false, 14},  {9, false, 15},   {10, false, 16}, {11, true, 46},
                                        {12, true, 42},  {13, true, 59},   {15, true, 81},  {16, true, 74},
                                        {17, true, 87},  {18, true, 80}};
  for (const Action& a : kLeaving) {
    if (a.item != item) continue;
    PlaySoundEffect(0, kSoundConfirm);
    if (a.sub_page) {
      CampaignMenuToSubPage(work, a.value);
    } else {
      CampaignMenuToDestination(work, a.value);
    }
    return;
  }
  if (item == 1) {
    PlaySoundEffect(0, kSoundConfirm);
    // The mission number is looked up from the current progress and stored as one byte at confirm
    // time, so it is in place before the delayed jump to destination 3.
    StoreU8(LoadU32(kMissionContextWord) + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, LoadU16(kGameOptions))));
    CampaignMenuToDestination(work, 3);
  } else if (item >= 2 && item <= 4) {
    PlaySoundEffect(0, kSoundConfirm);
    // Items 2, 3 and 4 open lists 1, 2 and 3. No fade or jump is started and the page stays in the
    // choosing state.
    OpenList(work, item - 1);
  } else if (item == 14) {
    PlaySoundEffect(0, kSoundConfirm);
    CampaignMenuToDestination(work, 0);
    // After the cursors were stored: the menu comes back with the first
    // list's cursor on its first item.
    StoreU16(kFirstListCursor, 0);
  } else if (item == kQuitGameItem) {
    PlaySoundEffect(0, kSoundConfirm);
    // Unlike the other ways out, this one sets no jump and stores no cursors, but it also stops
    // the music over the same half second as the fades.
    SetState(work, kQuitting);
    MenuBgmStop(0.5f);
    StartFade(0.5f, BackgroundFade(), 1);
    StartFade(0.5f, work + cmf::kFade, 1);
  } else {
    PlaySoundEffect(0, kSoundNoAction);
  }
}

}  // namespace tavo::game
