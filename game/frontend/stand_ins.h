// Stand-ins for the front end's own services that have not landed yet: the
// movie player and the menu movie pages' briefing-movie operations, the
// briefing map, and the hangar's 3D view. Each keeps its owner's name and
// signature, logs once that it stands in and does the least the pages need;
// each one is deleted when its owner lands.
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

// Hangar view. Every one of them is a stand-in.
// CreateHangarView stand-in: without an observer it answers a zeroed view
// work record of the owner's size from the work arena (view state 0: the
// page waits on it and draws only its background), so the page never works
// on guest address 0.
constexpr std::uint32_t kHangarViewWorkBytes = 2512;
std::uint32_t CreateHangarView(std::uint32_t aircraft, std::uint32_t colour);
// UpdateHangarView stand-in: the view's per-frame loading, fades and camera.
void UpdateHangarView(std::uint32_t view);
// DrawHangarViewIfReady stand-in: the view's drawing into slots 0..4.
void DrawHangarViewIfReady(std::uint32_t table, std::uint32_t view);
// SyncHangarView stand-in: the page's selection into the view.
void SyncHangarView(std::uint32_t view, std::uint32_t work);

}  // namespace tavo::game
