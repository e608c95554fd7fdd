#include "flight/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "flight scene";
}  // namespace

// Flight scene and missions: called by the flight frame render pass and the sky pass.

void DrawPauseMenu(std::uint32_t table) {
  StandInCall("DrawPauseMenu", kOwner, {table});
}

void DrawPauseSubMenu(std::uint32_t table) {
  StandInCall("DrawPauseSubMenu", kOwner, {table});
}

void DrawPauseStatusPanel(std::uint32_t table) {
  StandInCall("DrawPauseStatusPanel", kOwner, {table});
}

}  // namespace tavo::game
