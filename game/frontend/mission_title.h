// The mission title page: the title card of the campaign mission the player
// has reached, drawn between black letterbox bars over the copied screen. It
// waits half a second, fades the card in along a cosine curve, holds it until
// confirm or a few seconds have passed, fades the page out and goes to the
// menu destination that leads into the mission.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// MissionTitleWork (608 bytes; its address in guest word 0x411814).
namespace mission_title_field {
constexpr std::uint32_t kCardChain = 544;  // sub-file 0: the card's GS set-up chain (uploads its picture)
constexpr std::uint32_t kFade = 560;       // FadeState (level +572)
constexpr std::uint32_t kState = 576;      // u32: 0 waiting, 1 card shown, 3 leaving
constexpr std::uint32_t kLoading = 580;    // u32: 1 while the archive loads
constexpr std::uint32_t kPageTime = 584;   // f32
constexpr std::uint32_t kCardTime = 588;   // f32
constexpr std::uint32_t kCardLevel = 592;  // f32
constexpr std::uint32_t kIndex = 596;      // u32 campaign index 0..17
}  // namespace mission_title_field

// The page's registered steps.
guest::GuestCallResult* EnterMissionTitle(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadMissionTitle(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MissionTitleRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The page's input and state machine of one frame.
void MissionTitleLogic(std::uint32_t work);
// The card's level for card time `g`.
float MissionTitleCardLevel(float g);
// The card sprite at the level in the work area (nothing below 1/128).
void DrawMissionTitleCardSprite(std::uint32_t work);
// The two 56-pixel black bars at the top and the bottom of the screen.
void DrawLetterboxBars(std::uint32_t work);

}  // namespace tavo::game
