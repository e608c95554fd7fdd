// The campaign menu: the game's main menu page, six linked item lists (a
// main list and five sub-lists) from which the player continues the
// campaign, opens the other pages, or, when the shell asks for it, quits the
// program through the QUIT GAME item. A help text types on for the selected
// item.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// CampaignMenuWork (1664 bytes; its address in guest word 0x411818).
namespace campaign_menu_field {
constexpr std::uint32_t kFade = 560;    // FadeState (level +572)
constexpr std::uint32_t kLists = 576;   // MenuListSet of six lists
constexpr std::uint32_t kBox = 1608;    // MessageBox of the help text
constexpr std::uint32_t kState = 1644;  // u32: 0 opening, 1 choosing, 2 to a sub-page, 3 to a destination, 9 quitting
constexpr std::uint32_t kJumpKind = 1648;   // u32: 0 destination, 1 sub-page
constexpr std::uint32_t kJumpValue = 1652;  // u32
}  // namespace campaign_menu_field

// The page's registered steps.
guest::GuestCallResult* EnterCampaignMenu(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadCampaignMenu(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* CampaignMenuRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// One frame of the page's input and states.
void CampaignMenuLogic(std::uint32_t work);
// The help text of the selected item, every frame.
void UpdateCampaignMenuHelp(std::uint32_t work);
// The action of the selected item (confirm in the choosing state).
void RunCampaignMenuItem(std::uint32_t work);
// Leaving: to a menu destination (the whole menu fades out) or to a sub-page
// (the page alone fades out). Both store the list cursors back.
void CampaignMenuToDestination(std::uint32_t work, std::uint32_t destination);
void CampaignMenuToSubPage(std::uint32_t work, std::uint32_t sub_page);

}  // namespace tavo::game
