// The post-mission page: after a campaign mission the menu scene asks what
// to do next: continue the campaign, fly the mission again, save (to the
// memory card, or to the hard disk when the HDD copy is in use), or quit to
// the title. Continuing or quitting commits the mission result into the
// records and advances the campaign before leaving.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kPostMissionPageWord = 0x41181Cu;
constexpr std::uint32_t kPostMissionPageBytes = 1664;
constexpr std::uint32_t kPostMissionArchiveFile = 178;
// Menu steps: the page is entered as 37, or as 38 (the variant whose list
// offers only save and quit); it loads in 39 and runs in 40.
constexpr std::uint16_t kPostMissionStep = 37, kPostMissionStepAlternate = 38;
constexpr std::uint16_t kPostMissionLoadStep = 39, kPostMissionRunStep = 40;

namespace post_mission_page {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kLoadQueue = 16;
constexpr std::uint32_t kMessageFile = 544;
constexpr std::uint32_t kFade = 560;
constexpr std::uint32_t kFadeLevel = 572;
constexpr std::uint32_t kLists = 576;    // MenuListSet: list 0 at +584, list 1 at +608
constexpr std::uint32_t kMessageBox = 1608;
constexpr std::uint32_t kRevealCounter = 1616;  // f32
constexpr std::uint32_t kFirstMessage = 1622;   // s16
constexpr std::uint32_t kEntryFlag = 1644;      // 1 when entered as step 38
constexpr std::uint32_t kState = 1648;
constexpr std::uint32_t kJumpKind = 1652;
constexpr std::uint32_t kJumpValue = 1656;
}  // namespace post_mission_page

// Page states.
enum PostMissionState : std::int32_t {
  kPostMissionWaitBackground = 0,
  kPostMissionActive = 1,
  kPostMissionLeavePage = 2,   // by the page fade
  kPostMissionLeaveBoth = 3,   // by the page fade and the background's
};

// Item ids (list 0: 0-3, list 1: 4-5).
enum PostMissionItem : std::uint32_t {
  kItemContinue = 0,
  kItemRetry = 1,
  kItemSave = 2,
  kItemQuit = 3,
  kItemSaveToHdd = 4,
  kItemSaveToCard = 5,
};

// Registered steps.
guest::GuestCallResult* EnterPostMissionMenuPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadPostMissionMenu(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* PostMissionMenuRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates the page work and sets up its state, fade and item lists for the
// current menu step; returns its address.
std::uint32_t SetupPostMissionPageWork();
// One frame of the page's logic (input, help text, leaving).
void RunPostMissionPage(std::uint32_t page);
// Runs the action of item `item` (the confirm sound is the caller's).
void SelectPostMissionItem(std::uint32_t page, std::uint32_t item);
// The help message id shown for `item`.
std::int32_t PostMissionHelpMessage(std::uint32_t page, std::uint32_t item);

}  // namespace tavo::game
