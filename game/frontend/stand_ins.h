// Stand-ins for the front end's own services that have not landed yet: the
// movie player and the menu movie pages' briefing-movie operations, the
// briefing map, and the hangar's information panels and camera. Each keeps
// its owner's name and signature, logs once that it stands in and does the
// least the pages need; each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// The menu movie page's briefing-movie operations, and the movie player's
// skip request.
void SetMovieStillDisplay();
void RestoreMenuDisplay();
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y);
// Without the movie player the briefing movie ends at once: both answer 1
// unless a test scripts otherwise.
std::int32_t StepBriefingMovie();
std::int32_t FinishBriefingMovie();
void EndMovieFrame();
void ClearMovieTimer();
void FadeOutMovieStreams(float seconds);
void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength);
void RequestMovieSkip(float seconds);

// Briefing map: the map camera's set-up from the map data when the movie part ends.
void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data);

// Hangar panels and camera. Every one of them is a stand-in.
// UpdateHangarCamera stand-in: places the look-at record for a camera type.
void UpdateHangarCamera(float time, std::uint32_t look_at, std::int32_t type, std::int32_t snap);
// ChooseHangarCamera stand-in: the camera type of the page's state.
void ChooseHangarCamera(std::uint32_t look_at, std::uint32_t work);
// UpdateHangarPanelAnimation stand-in: the panels' opening and closing (the
// closing is what changes the mode or leaves the page).
void UpdateHangarPanelAnimation(std::uint32_t work);
// DrawHangarPanels stand-in: the information panels into one slot.
void DrawHangarPanels(std::uint32_t table, std::uint32_t slot, std::uint32_t work);

}  // namespace tavo::game
