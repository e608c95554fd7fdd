// Stand-ins for services of game areas that have not landed yet (see
// stand_ins.h). Every function here is a stand-in and goes when its owner
// lands; each logs once under the key "stand-in:<name>".
#include "framework/stand_ins.h"

#include <string>

#include "framework/scene_manager.h"
#include "session_log.h"

namespace tavo::game {

namespace {

void StandIn(const char* name, const char* owner) {
  LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands", name,
          owner);
}

constexpr const char* kSaving = "saving layer";
constexpr const char* kFrontEnd = "front end";

}  // namespace

// Stand-in: the memory-card layer's work area (a fixed guest block).
std::uint32_t GetMemoryCardWork() {
  StandIn("GetMemoryCardWork", kSaving);
  return 0x3F7940u;
}
// Stand-in: no save folder name, no card-slot records.
void InitMemoryCardLayer(std::uint32_t) { StandIn("InitMemoryCardLayer", kSaving); }
// Stand-in: the save manager block (a fixed guest block).
std::uint32_t GetSaveManager() {
  StandIn("GetSaveManager", kSaving);
  return 0x4BE0C0u;
}
// Stand-in: no hard-disk copy can be read.
std::int32_t ReadHddCopy(std::uint32_t, std::uint32_t) {
  StandIn("ReadHddCopy", kSaving);
  return -2;
}
// Stand-in: no error code recorded.
std::int32_t GetSaveError() {
  StandIn("GetSaveError", kSaving);
  return 0;
}
// Stand-in: only the request of the HDD error scene.
void EnterHddErrorScene() {
  StandIn("EnterHddErrorScene", kSaving);
  RequestScene(7);
}

// Stand-ins: records, options and movie players stay as the disc left them.
void ResetGameSettings() { StandIn("ResetGameSettings", kFrontEnd); }
void ResetMoviePlayers() { StandIn("ResetMoviePlayers", kFrontEnd); }
void ApplyOptionSettings() { StandIn("ApplyOptionSettings", kFrontEnd); }


}  // namespace tavo::game
