#include "aircraft/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "aircraft, AI and weapons";
}  // namespace

// Aircraft, AI and weapons: called by the flight frame render pass and the sky pass.

void DrawWeapons(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawWeapons", kOwner, {camera, table});
}

}  // namespace tavo::game
