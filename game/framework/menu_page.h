// The menu scene (scene 4) and its page framework: the scene's frame, the
// entry steps that turn a destination or sub-page into a step, the jumps
// between pages and out of the menus, the menu display, the two-slot menu
// music, the file-load queue pages load their archives with, the fade record
// every page uses, and the clamping of saved selections into the mission.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// Menu scene globals.
constexpr std::uint32_t kMenuDestination = 0x410E7Cu;  // u16, 0..34
constexpr std::uint32_t kMenuSubPage = 0x410E7Eu;      // u16
constexpr std::uint32_t kMenuBackgroundWord = 0x410E88u;
constexpr std::uint32_t kMenuMusicSlot = 0x42D1D0u;
constexpr std::uint32_t kMenuMusicCleared = 0x42D1D4u;
constexpr std::uint32_t kMenuMusicEntries = 0x42D1D8u;  // u16 x 2
constexpr std::uint32_t kMenuMusicStates = 0x42D1DCu;   // u16 x 2: 0 idle, 1 start requested, 2 playing
constexpr std::uint32_t kMenuSubPageTable = 0x42D1C0u;  // the one-slot table of MenuEnterSubPage

// Guest tables.
constexpr std::uint32_t kMenuDestinationSteps = 0x3845F8u;  // 35 x i16
constexpr std::uint32_t kMenuDestinationCount = 35;
constexpr std::uint32_t kMenuPageTable = 0x384640u;  // u32 handler per step
constexpr std::uint32_t kMissionListHeaders = 0x406E08u;  // 4 x {i16 count, i16 first}
constexpr std::uint32_t kMissionNumbers = 0x384800u;      // u16 per index

// Game options and records the menus read.
constexpr std::uint32_t kGameOptions = 0x2A15B8u;
constexpr std::uint32_t kGameRecords = 0x2A0318u;
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;

// FadeState (16 bytes).
namespace fade_field {
constexpr std::uint32_t kState = 0;     // u32: 1 fading in, 2 fading out, 4 in done, 8 out done
constexpr std::uint32_t kTime = 4;      // f32
constexpr std::uint32_t kDuration = 8;  // f32
constexpr std::uint32_t kLevel = 12;    // f32, 0 black .. 1 shown
}  // namespace fade_field
constexpr std::uint32_t kFadeIn = 1, kFadeOut = 2, kFadeInDone = 4, kFadeOutDone = 8;

// FileLoadQueue (528 bytes).
namespace load_queue_field {
constexpr std::uint32_t kRead = 0;    // u16
constexpr std::uint32_t kWrite = 2;   // u16
constexpr std::uint32_t kBusy = 6;    // u16: sub-file count of the request being loaded
constexpr std::uint32_t kTime = 8;    // f32
constexpr std::uint32_t kEntries = 16;  // 32 x 16 bytes: u16 file, u16 count, 2 x u16 0, u32 block, u32 list
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kSize = 528;
}  // namespace load_queue_field

// Scene and page steps (registered).
guest::GuestCallResult* SceneMenu(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MenuEnterPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MenuEnterSubPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Guest address of the menu scene's page background record (word 0x410E88).
std::uint32_t MenuBackgroundRecord();

// Jumps.
void GotoMenuPage(std::uint32_t destination);
void MenuJump(std::int32_t kind, std::int32_t value);

// Display.
void SetupMenuDisplay(std::uint32_t context, std::int32_t width, std::int32_t height);

// Music.
void MenuBgmPlay(std::uint32_t entry);
void MenuBgmStop(float seconds);
void ResetMenuBgm();
std::uint32_t SelectMenuBgmTrack(std::int32_t kind, std::int32_t mission);

// File-load queue.
void ClearFileLoadQueue(std::uint32_t queue);
std::int32_t QueueFileLoad(std::uint32_t queue, std::uint32_t file, std::uint32_t count, std::uint32_t list);
std::int32_t ProcessFileLoadQueue(std::uint32_t queue);

// Fades.
void InitFade(std::uint32_t fade, std::int32_t shown);
void StartFade(float duration, std::uint32_t fade, std::int32_t out);
void UpdateFade(std::uint32_t fade);

// Selections and mission set-up.
void ClampUnlockedSelection();
void ClampSelectionAndSetupMission();
std::uint32_t LookupMissionNumber(std::uint32_t list, std::uint32_t entry);
std::int32_t GetSaveSpaceNeeded();

}  // namespace tavo::game
