// Stand-ins for front-end services that have not landed yet (see stand_ins.h).
// Every function here is a stand-in and goes when its owner lands; each
// reports its calls through StandInCall (logged once under
// "stand-in:<name>").
#include "frontend/stand_ins.h"

#include <bit>

#include "framework/menu_lists.h"
#include "framework/neighbour_calls.h"
#include "guest_memory.h"

namespace tavo::game {

namespace {

// The briefing-movie operations belong to the menu movie page, which drives
// the player for the briefing too.
constexpr const char* kMenuMoviePage = "menu movie page";
constexpr const char* kBriefingMap = "briefing map";
constexpr const char* kHostMenuItems = "host menu items";

std::uint32_t Word(std::int32_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t Word(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace

void SetMovieStillDisplay() { StandInCall("SetMovieStillDisplay", kMenuMoviePage); }
void RestoreMenuDisplay() { StandInCall("RestoreMenuDisplay", kMenuMoviePage); }
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y) {
  StandInCall("OpenBriefingMovie", kMenuMoviePage, {Word(movie), Word(x), Word(y)});
}
std::int32_t StepBriefingMovie() {
  return static_cast<std::int32_t>(StandInCallOr(1, "StepBriefingMovie", kMenuMoviePage));
}
std::int32_t FinishBriefingMovie() {
  return static_cast<std::int32_t>(StandInCallOr(1, "FinishBriefingMovie", kMenuMoviePage));
}
void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength) {
  StandInCall("SoftenFrame", kMenuMoviePage, {table, slot, Word(strength)});
}

void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data) {
  StandInCall("SetupBriefingMapCamera", kBriefingMap, {work, map_data});
}

void AddGraphicsItem(QuitItemSave& saved, std::uint32_t descriptor) {
  StandInCall("AddGraphicsItem", kHostMenuItems, {descriptor});
  saved.descriptor = descriptor;
  saved.count = guest::LoadU16(descriptor + 4);
  saved.items = guest::LoadU32(descriptor + 20);
}
std::uint32_t OptionsMenuIndex(std::uint32_t set) {
  StandInCall("OptionsMenuIndex", kHostMenuItems, {set});
  return GetSelectedMenuItem(set);
}
void EnterGraphicsPage(std::uint32_t page) { StandInCall("EnterGraphicsPage", kHostMenuItems, {page}); }
void RunGraphicsPage(std::uint32_t page) { StandInCall("RunGraphicsPage", kHostMenuItems, {page}); }
void DrawGraphicsPanel(std::uint32_t page) { StandInCall("DrawGraphicsPanel", kHostMenuItems, {page}); }
void ShowGraphicsHelp(std::uint32_t box) { StandInCall("ShowGraphicsHelp", kHostMenuItems, {box}); }

}  // namespace tavo::game
