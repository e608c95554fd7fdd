// The briefing page before a campaign mission: the briefing movie with the
// mission's title windows and a paged text typed over it by time, then the
// briefing map (its own file). Also the game's campaign numbering of
// mission ids, which the briefing's per-mission tables follow.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// BriefingWork (1488 bytes; its address in guest word 0x411820).
namespace briefing_field {
constexpr std::uint32_t kPacketList = 16;   // the page's own packet list during the movie
constexpr std::uint32_t kMessageFile = 560, kMapData = 564, kPictures = 568;  // the archive's sub-files
constexpr std::uint32_t kPageFade = 1136;   // FadeState (level +1148)
constexpr std::uint32_t kMapFade = 1152;    // FadeState (level +1164)
constexpr std::uint32_t kTrail = 1168;      // CursorTrail of the mini-map
constexpr std::uint32_t kPanel = 1228;      // MenuPanel: 5 items (movie), 7 (map)
constexpr std::uint32_t kBox = 1328;        // MessageBox of the briefing text
constexpr std::uint32_t kPartState = 1364;  // movie part 0-2, map part 0-5
constexpr std::uint32_t kExitKind = 1368, kExitValue = 1372;
constexpr std::uint32_t kMissionIndex = 1376;  // 0..17
constexpr std::uint32_t kFrames = 1380;        // frames of the current part
constexpr std::uint32_t kTextPage = 1384, kTextPages = 1388, kTextRecords = 1392;
constexpr std::uint32_t kTextState = 1396;     // 0 waiting, 1 typing, 2 page complete, 3 ended
constexpr std::uint32_t kTextEnd = 1400;       // f32: no text after this time - 0.5
constexpr std::uint32_t kMovieTime = 1404;     // f32 seconds
constexpr std::uint32_t kPanelFrom = 1408, kPanelUntil = 1412;  // f32 seconds
constexpr std::uint32_t kMessageTable = 1416;  // what LoadMessageTable answered
}  // namespace briefing_field

// The campaign mission number (1..18 for campaign missions) of a mission id:
// the first byte of its 2-byte entry in the game's table, 1 for ids above 40.
std::uint32_t GetCampaignMissionNumber(std::uint32_t mission_id);

// The page's registered steps.
guest::GuestCallResult* EnterBriefing(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadBriefing(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunBriefingMovie(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* EndBriefingMovie(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The movie part's frame, in the order RunBriefingMovie runs them.
void BriefingMovieLogic(std::uint32_t work);
void BriefingTextPaging(std::uint32_t work);
void BriefingMovieInput(std::uint32_t work);
void DrawBriefingMovie(std::uint32_t work);
void DrawBriefingTitleWindows(std::uint32_t work);

}  // namespace tavo::game
