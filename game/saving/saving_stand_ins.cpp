// Stand-ins for services of game areas that have not landed yet (see
// saving_stand_ins.h); each logs once under the key "stand-in:<name>".
#include "saving/saving_stand_ins.h"

#include <map>
#include <string>

#include "session_log.h"

namespace tavo::game {

namespace {

std::map<std::string, std::uint32_t>& CallCounts() {
  static std::map<std::string, std::uint32_t> counts;
  return counts;
}

void StandIn(const char* name, const char* owner) {
  ++CallCounts()[name];
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
}

}  // namespace

// Stand-in: the slot keeps its bytes.
void ResetSaveImage(std::uint32_t) { StandIn("ResetSaveImage", "front end"); }
// Stand-in: the records stay as they are.
void ClampSaveRecords(std::uint32_t) { StandIn("ClampSaveRecords", "front end"); }

namespace saving_stand_in_log {
std::uint32_t Calls(const char* name) {
  const auto it = CallCounts().find(name);
  return it == CallCounts().end() ? 0 : it->second;
}
void Clear() { CallCounts().clear(); }
}  // namespace saving_stand_in_log

}  // namespace tavo::game
