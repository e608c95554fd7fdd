#include "hud/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "HUD";
}  // namespace

// HUD and radio messages: called by the flight frame render pass and the sky pass.

void SetupHudTexture(std::uint32_t table) {
  StandInCall("SetupHudTexture", kOwner, {table});
}

void DrawPlayerHud(std::uint32_t camera, std::uint32_t player, std::uint32_t table) {
  StandInCall("DrawPlayerHud", kOwner, {camera, player, table});
}

void DrawHudMessageWindow(std::uint32_t camera, std::uint32_t player, std::uint32_t table) {
  StandInCall("DrawHudMessageWindow", kOwner, {camera, player, table});
}

// Without a recorder's answer the packet ends where it began: nothing drawn.
std::uint32_t DrawFlightMessages(std::uint32_t packet) {
  const std::uint32_t end = StandInCall("DrawFlightMessages", kOwner, {packet});
  return end != 0 ? end : packet;
}

// Without a recorder's answer the packet ends where it began: nothing drawn.
std::uint32_t DrawFlightMessagePanel(std::uint32_t packet) {
  const std::uint32_t end = StandInCall("DrawFlightMessagePanel", kOwner, {packet});
  return end != 0 ? end : packet;
}

// Without a recorder's answer the packet ends where it began: nothing drawn.
std::uint32_t DrawFlightMessageState(std::uint32_t packet) {
  const std::uint32_t end = StandInCall("DrawFlightMessageState", kOwner, {packet});
  return end != 0 ? end : packet;
}

}  // namespace tavo::game
