// Stand-ins for the front end's own services that have not landed yet: the
// menu movie pages' briefing-movie operations and the briefing map. Each
// keeps its owner's name and signature, logs once that it
// stands in and does the least the pages need; each one is deleted when its
// owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// The menu movie page's briefing-movie operations.
void SetMovieStillDisplay();
void RestoreMenuDisplay();
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y);
// Without the movie player the briefing movie ends at once: both answer 1
// unless a test scripts otherwise.
std::int32_t StepBriefingMovie();
std::int32_t FinishBriefingMovie();
void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength);

// Briefing map: the map camera's set-up from the map data when the movie part ends.
void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data);

}  // namespace tavo::game
