// Stand-ins for services of game areas that have not landed yet (see
// stand_ins.h). Every function here is a stand-in and goes when its owner
// lands; each logs once under the key "stand-in:<name>".
#include "framework/stand_ins.h"

#include <string>

#include "framework/neighbour_calls.h"
#include "session_log.h"

namespace tavo::game {

namespace {

void StandIn(const char* name, const char* owner) {
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
}

constexpr const char* kFrontEnd = "front end";

}  // namespace

// Stand-in: the movie players stay as the disc left them.
void ResetMoviePlayers() { StandIn("ResetMoviePlayers", kFrontEnd); }

}  // namespace tavo::game
