/*
 * Builds and runs the menu page shown after a campaign mission, from its arena block to the jump
 * that leaves it. The enter step allocates the block and stores its address in a guest word; the
 * run step reads it back, advances the fade, runs the page logic and then draws. The logic is a
 * state machine: wait for the background, take input, wait for a fade-out. An item that leaves the
 * page does not jump itself: it stores the destination and starts the fades, and the leaving state
 * jumps once the fade reports done.
 */
#include "saving/post_mission_page.h"

#include "framework/arena.h"
#include "frontend/menu_page_steps.h"
#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "saving/campaign_unlocks.h"
#include "framework/guest_frame.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using namespace post_mission_page;

namespace {

constexpr MenuPageLayout kPageLayout{kPostMissionPageWord, kPostMissionPageBytes, kPostMissionLoadStep,
                                     kPostMissionRunStep, kPostMissionArchiveFile, 1, kMessageBox};

// Guest data of the game.
constexpr std::uint32_t kListDescriptors = 0x39E220u;
constexpr std::uint32_t kListConnectors = 0x39E250u;
constexpr std::uint32_t kRememberedSelections = 0x411070u;
constexpr std::uint32_t kHelpMessages = 0x39E268u;  // s16 per item
constexpr std::uint32_t kFirstRevealFloat = 0x41028Cu;
constexpr std::uint32_t kTypewriterStepFloat = 0x410290u;
constexpr std::uint32_t kStartThresholdFloat = 0x410294u;

// Tested in the first word of the main context. When set, Save opens the second list instead of
// leaving for a save page.
constexpr std::uint32_t kHddCopyInUse = 0x80000u;
constexpr std::uint32_t kConfirm = 0x50, kBack = 0x20;
constexpr std::int32_t kSoundConfirm = 2, kSoundBack = 3;
constexpr std::uint32_t kHelpItems = 6;
// Disabled items of list 0: entered as step 38 the first two are left out,
// otherwise the fourth.
constexpr std::uint32_t kAlternateMask = 3, kNormalMask = 8;
// Leaving.
constexpr std::int32_t kJumpDestination = 0, kJumpSubPage = 1, kJumpRetry = 3;
constexpr std::int32_t kDestinationTitle = 0, kDestinationCampaign = 2, kDestinationInterlude = 32;
constexpr std::uint16_t kInterludeMission = 12, kInterludeArgument = 6;

std::uint32_t Context() { return MainContextAddress(); }
std::int32_t Get(std::uint32_t page, std::uint32_t field) { return LoadS32(page + field); }
void Set(std::uint32_t page, std::uint32_t field, std::int32_t value) {
  StoreU32(page + field, static_cast<std::uint32_t>(value));
}
// Records lie back to back after the set's header: with the set at +576, list 0 falls at +584 and
// list 1 at +608, 24 bytes apart.
std::uint32_t ListRecord(std::uint32_t page, std::uint32_t list) {
  return page + kLists + list_set_field::kLists + menu_list_field::kSize * list;
}
std::uint32_t CurrentList(std::uint32_t page) { return LoadU32(page + kLists + list_set_field::kCurrent); }
bool FadeOutDone(std::uint32_t fade) { return (LoadU32(fade + fade_field::kState) & kFadeOutDone) != 0; }
// Reads the flag kept at setup, not the scene step, because the step has moved on from 38 by the
// time the page runs.
bool EnteredAlternate(std::uint32_t page) { return Get(page, kEntryFlag) != 0; }

// The new state stops input and waits on the background's fade alone, so both fades are started
// together with the same figure.
void LeaveByBothFades(std::uint32_t page, std::int32_t kind, std::int32_t value) {
  Set(page, kState, kPostMissionLeaveBoth);
  StartFade(0.5f, MenuBackgroundRecord() + page_background_field::kFade, 1);
  StartFade(0.5f, page + kFade, 1);
  Set(page, kJumpKind, kind);
  Set(page, kJumpValue, value);
}

// Leaves the background's fade untouched, since the jump goes to another sub-page; the waiting
// state polls the page's own fade.
void LeaveByPageFade(std::uint32_t page, std::int32_t sub_page) {
  Set(page, kState, kPostMissionLeavePage);
  StartFade(0.5f, page + kFade, 1);
  Set(page, kJumpKind, kJumpSubPage);
  Set(page, kJumpValue, sub_page);
}

}  // namespace

std::uint32_t SetupPostMissionPageWork() {
  // The jump fields are not set during setup. They are read in the two leaving states, which are
  // entered through the helpers that fill them.
  const std::uint32_t page = ArenaAlloc(kPostMissionPageBytes, 16);
  Set(page, kState, kPostMissionWaitBackground);
  Set(page, kEntryFlag, 0);
  StoreU16(MenuBackgroundRecord() + page_background_field::kShown, 1);
  StoreU16(MenuBackgroundRecord() + page_background_field::kMask, 0);
  InitFade(page + kFade, 1);
  MenuBgmStop(3.0f);
  const bool alternate = LoadU16(Context() + scene_field::kStep) == kPostMissionStepAlternate;
  // One mask of disabled entries per list, bit i for entry i: 3 takes out Continue and Retry, 8
  // takes out Quit. The second word is 0, so list 1 keeps both entries.
  GuestFrame masks(16);
  StoreU32(masks.at(0), alternate ? kAlternateMask : kNormalMask);
  StoreU32(masks.at(4), 0);
  BuildMenuLists(page + kLists, 2, kListDescriptors, kListConnectors, masks.at(0), kRememberedSelections);
  if (alternate) Set(page, kEntryFlag, 1);
  return page;
}

GuestCallResult* EnterPostMissionMenuPage(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  // The mark is renewed before setup, because the page block is allocated from the same arena.
  ArenaPopMark();
  ArenaPushMark();
  const std::uint32_t context = Context();
  StoreU8(context + 127, 2);
  StoreU64(context + 224, 0x1310000DCull);
  StoreU64(context + 352, 0x1310000DCull);
  const std::uint32_t page = SetupPostMissionPageWork();
  // The run step finds the block through this word, so it must hold the new address before that
  // step runs.
  StoreU32(kPostMissionPageWord, page);
  FinishPageEnter(kPageLayout, page, kPostMissionArchiveFile);
  return result;
}

GuestCallResult* LoadPostMissionMenu(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  RunPageLoadStep(kPageLayout);
  return result;
}

GuestCallResult* PostMissionMenuRun(GuestCallResult* result, GuestCallArgs*) {
  *result = GuestCallResult{};
  const std::uint32_t page = LoadU32(kPostMissionPageWord);
  // Advanced before the logic, so a leaving state tests this frame's fade and not the last one's.
  UpdateFade(page + kFade);
  RunPostMissionPage(page);
  OtCreate(page + kTable, 1);
  StartPacketList(Context() + packet_field::kVif1List, page + kTable);
  // These draws all go to entry 0 of the table, so the order of the calls decides the layering.
  DrawMenuListSet(page + kTable, 0, page + kLists);
  DrawMessageBoxText(page + kTable, 0, page + kMessageBox);
  DrawTypewriterText(page + kTable, 0, page + kMessageBox);
  DrawBlackFade(LoadF32(page + kFadeLevel), page + kTable, 0);
  DrawPageBackground(page + kTable, 0, MenuBackgroundRecord());
  return result;
}

std::int32_t PostMissionHelpMessage(std::uint32_t page, std::uint32_t item) {
  // Save is the one item whose help depends on how the page was entered. Ids outside the table
  // fall back to entry 0 below.
  if (item == kItemSave) return EnteredAlternate(page) ? 6 : 5;
  return LoadS16(kHelpMessages + 2 * (item < kHelpItems ? item : 0));
}

void RunPostMissionPage(std::uint32_t page) {
  const std::uint32_t background = MenuBackgroundRecord();
  const std::uint32_t context = Context();
  StoreU16(background + page_background_field::kMask, 0);
  // Read once: a state set during this call takes effect on the next frame, so a confirm never
  // jumps in the same frame.
  const std::int32_t state = Get(page, kState);
  const std::uint32_t box = page + kMessageBox;
  if (state == kPostMissionActive) {
    const std::int32_t id = PostMissionHelpMessage(page, GetSelectedMenuItem(page + kLists));
    // The shown id sits inside the message box, at +14. Comparing with it restarts the reveal on a
    // change only; without the test the typewriter would begin again each frame. The item is read
    // before the lists are updated, so a cursor move changes the text one frame later.
    if (id != LoadS16(page + kFirstMessage)) {
      SetMessageBoxText(box, id);
      StoreF32(page + kRevealCounter, LoadF32(kFirstRevealFloat));
    }
  }
  if (state != kPostMissionWaitBackground) {
    AdvanceTypewriter(LoadF32(kTypewriterStepFloat), box, LoadU32(context + scene_field::kFrameCount));
  }
  switch (state) {
    case kPostMissionWaitBackground:
      if (LoadF32(background + page_background_field::kFade + fade_field::kLevel) > LoadF32(kStartThresholdFloat)) {
        Set(page, kState, kPostMissionActive);
      }
      break;
    case kPostMissionActive: {
      const std::uint32_t set = page + kLists;
      // 51 is 19 with bit 5 added, for the time the second list is current. The mask was cleared
      // at the top, so the other states leave it 0.
      StoreU16(background + page_background_field::kMask, CurrentList(page) == 1 ? 51 : 19);
      UpdateMenuLists(set, LoadU32(context + 696));
      const std::uint32_t pressed = LoadU32(context + 692);
      // Back is tested first and wins when both buttons are pressed. In list 0 it does nothing,
      // yet still keeps the confirm from acting.
      if (pressed & kBack) {
        if (CurrentList(page) == 1) {
          StoreU32(set + list_set_field::kCurrent, 0);
          SetMenuListState(ListRecord(page, 1), 3);
          PlaySoundEffect(0, kSoundBack);
        }
      } else if (pressed & kConfirm) {
        SelectPostMissionItem(page, GetSelectedMenuItem(set));
        PlaySoundEffect(0, kSoundConfirm);
      }
      break;
    }
    case kPostMissionLeavePage:
      if (FadeOutDone(page + kFade)) MenuJump(Get(page, kJumpKind), Get(page, kJumpValue));
      break;
    case kPostMissionLeaveBoth:
      if (FadeOutDone(background + page_background_field::kFade)) {
        MenuJump(Get(page, kJumpKind), Get(page, kJumpValue));
      }
      break;
    default:
      break;
  }
}

void SelectPostMissionItem(std::uint32_t page, std::uint32_t item) {
  const bool alternate = EnteredAlternate(page);
  switch (item) {
    case kItemContinue:
      CommitResultAndAdvanceCampaign();
      // Read after the commit and advance, so the test sees the campaign's new position, not the
      // one before it.
      if (LoadU16(kGameOptions) == kInterludeMission) {
        StoreU16(Context() + 20, kInterludeArgument);
        LeaveByBothFades(page, kJumpDestination, kDestinationInterlude);
      } else {
        LeaveByBothFades(page, kJumpDestination, kDestinationCampaign);
      }
      break;
    case kItemRetry:
      // Nothing is committed on this path, unlike Continue and Quit.
      LeaveByBothFades(page, kJumpRetry, 0);
      break;
    case kItemSave:
      if ((LoadU32(Context()) & kHddCopyInUse) != 0) {
        // The page stays active here: list 1 takes over the input until Back returns to list 0 or
        // one of its items leaves.
        StoreU32(page + kLists + list_set_field::kCurrent, 1);
        SetMenuListState(ListRecord(page, 1), 1);
      } else {
        LeaveByPageFade(page, alternate ? 76 : 75);
      }
      break;
    case kItemQuit:
      CommitResultAndAdvanceCampaign();
      LeaveByBothFades(page, kJumpDestination, kDestinationTitle);
      break;
    case kItemSaveToHdd:
      // The page entered as step 38 uses the sub-page one higher, here and for the card.
      LeaveByPageFade(page, alternate ? 83 : 82);
      break;
    case kItemSaveToCard:
      LeaveByPageFade(page, alternate ? 76 : 75);
      break;
    default:
      break;
  }
}

}  // namespace tavo::game
