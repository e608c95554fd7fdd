// The mission select page: the player picks an entry of one of four mission
// lists on a horizontal strip (a map picture flies to the entry, a card shows
// its picture, windows its name, ranking and best results) and then starts it
// at once or opens a small menu of what to do with it (the list view: linked
// item lists and a panel of the players' aircraft). Leaving the page is a
// menu jump; a mission start first writes the mission context.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// MissionSelectWork (1904 bytes; its address in guest word 0x41182C).
namespace mission_select_field {
constexpr std::uint32_t kPictureChain = 548;  // sub-file 1: GS set-up chain of the page's pictures
constexpr std::uint32_t kFade = 576;          // FadeState (level +588)
constexpr std::uint32_t kTrail = 592;         // CursorTrail of the strip, the panel's line set
constexpr std::uint32_t kPose = 656;          // u16 anchor x, anchor y, screen x, screen y; f32 scale x, y
constexpr std::uint32_t kPanel = 672;         // MenuPanel of five items
constexpr std::uint32_t kLists = 772;         // MenuListSet of four lists
constexpr std::uint32_t kBox = 1804;          // MessageBox of the help text
constexpr std::uint32_t kKind = 1840;         // u32 list kind 0..3
constexpr std::uint32_t kState = 1844;        // u32 page state 0..10
constexpr std::uint32_t kJumpKind = 1848, kJumpValue = 1850;  // u16
constexpr std::uint32_t kSelection = 1852;    // u32
constexpr std::uint32_t kShown = 1856;        // u32 entry of the card and windows
constexpr std::uint32_t kAvailable = 1860;    // u32
constexpr std::uint32_t kCardLevel = 1864;    // f32 0..1
constexpr std::uint32_t kStripCount = 1868;   // u16
constexpr std::uint32_t kStripX = 1870;       // u16, 1/16 pixel
constexpr std::uint32_t kAnchors = 1872;      // u32 guest address of the kind's anchor words
constexpr std::uint32_t kPhase = 1876;        // u32 map phase 0..7
constexpr std::uint32_t kMapTime = 1880;      // f32
constexpr std::uint32_t kConfirmFlag = 1884;  // u32: the second confirm shows its help text
constexpr std::uint32_t kLevelA = 1888, kLevelB = 1892;  // f32 list view levels
}  // namespace mission_select_field

// The most entries the strip shows: 32 boxes of 20 pixels' pitch fill the
// screen's width.
constexpr std::uint32_t kMaxStripEntries = 32;

// The page's registered steps.
guest::GuestCallResult* EnterMissionSelect(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadMissionSelect(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MissionSelectRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Strip view.
void SetupStripView(std::uint32_t work);
void SelectStripEntry(std::uint32_t work, std::uint32_t entry);
void StripViewLogic(std::uint32_t work);
void ConfirmStripEntry(std::uint32_t work);
// Moves the map pose for map time `t`; returns the phase 0..7.
std::uint32_t StepMissionMap(std::uint32_t work, float t);
void StepMissionCard(std::uint32_t work);
// The kind's entry counts: the entries on the strip and the available ones.
void CountMissionEntries(std::uint32_t work);
// Writes the selection into the kind's remembered selection.
void RememberMissionSelection(std::uint32_t work);

// List view.
void SetupListView(std::uint32_t work);
void ListViewLogic(std::uint32_t work);
void RunMissionSelectItem(std::uint32_t work, std::uint32_t item);

// Help text of the state, every frame.
void UpdateMissionSelectHelp(std::uint32_t work);

// Drawing.
void DrawStripView(std::uint32_t work);
void DrawMissionMapPicture(std::uint32_t work);
void DrawMissionCard(std::uint32_t work);
void DrawMissionInfoWindows(std::uint32_t work);
void DrawListView(std::uint32_t work);
void DrawMissionAircraftPanel(std::uint32_t work, std::int32_t y0);
void DrawMissionUnderline(std::uint32_t work, std::int32_t y0);

}  // namespace tavo::game
