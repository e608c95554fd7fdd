// Stand-ins for front-end services that have not landed yet (see stand_ins.h).
// Every function here is a stand-in and goes when its owner lands; each
// reports its calls through StandInCall (logged once under
// "stand-in:<name>").
#include "frontend/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

void EnterOptionMode(std::uint32_t page, std::int32_t mode) {
  StandInCall("EnterOptionMode", "options page", {page, static_cast<std::uint32_t>(mode)});
}

}  // namespace tavo::game
