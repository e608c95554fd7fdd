// The front end's part of the synthetic game disc, made-up values only: the
// menu scene's page steps and destinations past the title, and what the
// campaign menu, the mission title page, the hangar and the briefing read
// (their guest tables, texts and float constants, archive members 177,
// 187 + campaign mission index, 205.. and 273, and the briefing's movie
// file). With the boot, title, mission select and flight parts it makes the
// whole synthetic game disc, on which the development program goes from the
// title page through the menus into a mission.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "synthetic_boot_disc.h"

namespace tavo::test {

// Archive member `id` in new sectors at the end of the data archive.
void AddArchiveMember(SyntheticBootDisc& disc, std::uint32_t id, const std::vector<std::uint8_t>& bytes);

// The menu scene's page steps 7..73 (the step table's first seven entries are
// the title's) and menu destinations 1..34 (destination 0 is the title's):
// destination 32, a new campaign, opens the campaign menu at its step 24;
// destination 3, the campaign's next mission, the mission title page;
// destination 31 the hangar for the mission; destination 6 the briefing,
// entered at its step 17, and step 23, where that briefing leaves to, the
// mission title page. Also the menu panels' pop-in
// and timer steps (left at zero by AddTitleData, whose page has no panel)
// and the music fades' step, so that stopped menu music ends.
void AddFrontEndSteps(SyntheticBootDisc& disc);
// The campaign menu: six lists (the main list's remembered cursor on its
// item 1, the campaign's next mission), the help ids, the float constants
// and archive member 177 (its message file).
void AddCampaignMenuData(SyntheticBootDisc& disc);
// The mission title page: the card's sprite record (kMissionTitleCardTex0,
// drawn in kMissionTitleCardColour), the card curve's constants and archive
// members 187.. (one per synthetic campaign mission: the chain that uploads
// the card's picture).
void AddMissionTitleData(SyntheticBootDisc& disc);
// The hangar and aircraft select page: archive 205 (its message file, empty
// model archives, a shine texture and a light-sprite chain) and the aircraft
// archives 206..226 (empty models: the view shows no aircraft).
void AddHangarData(SyntheticBootDisc& disc);
// The briefing page of campaign mission 1: the campaign numbers of the
// mission ids, the per-mission times, text pages and title texts, the
// panels' PopRects, the float constants, archive member 273 (a message
// file, a flat map of kBriefingMapColour and a GS chain that returns) and
// the movie (AddBriefingMovie) and the map's tables (AddBriefingMapData).
void AddBriefingData(SyntheticBootDisc& disc);
// The briefing map of campaign mission 1: one view, no markers, the
// mission's times, no target scores, the data panel's formats and the map
// camera's float constants.
void AddBriefingMapData(SyntheticBootDisc& disc);
// Movie 13 as CD file kBriefingMovieFile: kBriefingMovieChunks chunks of
// kBriefingMoviePictures 64 x 32 pictures of luma kBriefingMovieLuma, no
// sound; and the movie player's constants.
void AddBriefingMovie(SyntheticBootDisc& disc);

// The whole synthetic game disc: boot, title, mission select, flight (the
// missions of campaign numbers 1 and 2) and front-end data; the start-up
// scene's slot enters the menu scene at once (see title_disc.h).
SyntheticBootDisc MakeSyntheticGameDisc();

// The mission title card's TEX0 and the colour its upload fills it with
// (RGBA word), and its rectangle on the 640 x 448 screen in pixels.
// (64 x 32 32-bit texels at block 0x3200, one 64-texel column, colours modulated.)
constexpr std::uint64_t kMissionTitleCardTex0 = 0x3200ull | 1ull << 14 | 6ull << 26 | 5ull << 30 | 1ull << 34;
constexpr std::uint32_t kMissionTitleCardColour = 0x8030C0E0u;
constexpr std::uint32_t kMissionTitleCardRect[4] = {192, 160, 448, 288};

constexpr std::uint32_t kBriefingMovieFile = 56;
constexpr int kBriefingMovieChunks = 8;
constexpr int kBriefingMoviePictures = 30;
constexpr std::uint8_t kBriefingMovieLuma = 150;
constexpr std::uint32_t kBriefingMapColour = 0x80C08040u;

}  // namespace tavo::test
