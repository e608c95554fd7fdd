// Stand-ins for front-end services that have not landed yet (see stand_ins.h).
// Every function here is a stand-in and goes when its owner lands; each
// reports its calls through StandInCall (logged once under
// "stand-in:<name>").
#include "frontend/stand_ins.h"

#include <bit>

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {

// The briefing-movie operations belong to the menu movie page, which drives
// the player for the briefing too.
constexpr const char* kMenuMoviePage = "menu movie page";
constexpr const char* kBriefingMap = "briefing map";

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

}  // namespace tavo::game
