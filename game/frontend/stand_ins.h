// Stand-ins for the front end's own services that have not landed yet: the
// menu movie pages' briefing-movie operations, the briefing map, and the
// host menu items and graphics page of the options menu. Each
// keeps its owner's name and signature, logs once that it
// stands in and does the least the pages need; each one is deleted when its
// owner lands.
#pragma once

#include <cstdint>

#include "framework/menu_stand_ins.h"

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

// The host menu items and the graphics page the options page opens. Until
// they land the options menu has no GRAPHICS item: AddGraphicsItem only
// saves the descriptor, OptionsMenuIndex gives the selected id unchanged
// and the graphics page's operations report their calls and do nothing.
void AddGraphicsItem(QuitItemSave& saved, std::uint32_t descriptor);
std::uint32_t OptionsMenuIndex(std::uint32_t set);
void EnterGraphicsPage(std::uint32_t page);
void RunGraphicsPage(std::uint32_t page);
void DrawGraphicsPanel(std::uint32_t page);
void ShowGraphicsHelp(std::uint32_t box);

}  // namespace tavo::game
