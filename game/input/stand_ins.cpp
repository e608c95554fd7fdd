// Stand-ins (see stand_ins.h); each logs once under "stand-in:<name>".
#include "input/stand_ins.h"

#include <string>

#include "guest_memory.h"
#include "input/pad_layer.h"
#include "session_log.h"

namespace tavo::game {

namespace {

void StandIn(const char* name, const char* owner) {
  platform::LogOnce(std::string("stand-in:") + name, platform::kLogInfo, "game", "%s: stand-in until the %s lands",
                    name, owner);
}

}  // namespace

// Stand-in: the option words as the front end's applier reads them.
void ApplyVibrationSettings(std::uint32_t options) {
  StandIn("ApplyVibrationSettings", "front end");
  for (std::uint32_t player = 0; player < 2; ++player) {
    const std::uint16_t word = guest::LoadU16(options + 2 * player);
    SetVibrationEnabled(GetPlayerControlRecord(player), (word >> 3) & 1, 0);
  }
}

}  // namespace tavo::game
