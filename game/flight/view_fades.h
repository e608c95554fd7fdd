// The players' view fades and the mission title card. Every player's view has
// a fade level (0 clear .. 1.0 black) that moves toward a target over a given
// time. While the flight scene loads, the title card or the loading images are
// drawn every frame; the title step waits for the player and fades the card
// out.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// Title-card flags (flight work area +5772).
constexpr std::uint32_t kTitleCardShown = 0x1;
constexpr std::uint32_t kTitleCardFading = 0x2;

// Guest words of the title card.
constexpr std::uint32_t kTitleIndexWord = 0x411100u;   // 0..17
constexpr std::uint32_t kPromptCounterWord = 0x411828u;

// Sets player p's fade target and time; returns its current level. A time of
// 0 makes the level jump to the target at the next update.
float SetPlayerFadeTarget(float target, float time, std::uint32_t player);
// Moves both players' fade levels toward their targets; once per frame.
void UpdateViewFades();
// The title step (registered).
guest::GuestCallResult* func_0010A998(guest::GuestCallResult* result, guest::GuestCallArgs* args);
// The title card or the loading images, every frame of the loading steps.
void DrawMissionTitleOverlay();
void DrawMissionTitleCard(float t, std::uint32_t table, std::uint32_t slot, std::uint32_t frames,
                          std::uint32_t prompt);
void DrawTitleCardPanel(std::uint32_t table, std::uint32_t slot);
void DrawLoadingImages(float x, std::uint32_t table, std::uint32_t slot, std::uint32_t frames, bool title_step);

}  // namespace tavo::game
