// Stand-ins for front-end services that have not landed yet (see stand_ins.h).
// Every function here is a stand-in and goes when its owner lands; each
// reports its calls through StandInCall (logged once under
// "stand-in:<name>").
#include "frontend/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {

constexpr const char* kBriefingMap = "briefing map";
constexpr const char* kOptionsPage = "options page";

}  // namespace

void EnterOptionMode(std::uint32_t page, std::int32_t mode) {
  StandInCall("EnterOptionMode", kOptionsPage, {page, static_cast<std::uint32_t>(mode)});
}

void SetupBriefingMapCamera(std::uint32_t work, std::uint32_t map_data) {
  StandInCall("SetupBriefingMapCamera", kBriefingMap, {work, map_data});
}

}  // namespace tavo::game
