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

// HUD and radio messages: called by the per-frame unit update. They queue
// and show nothing.

void PushPlayerHudEvent(std::uint32_t player, std::uint32_t event) {
  StandInCall("PushPlayerHudEvent", kOwner, {player, event});
}

void QueueChanceMessage(std::int32_t category, std::int32_t argument1, std::int32_t argument2,
                        std::int32_t speaker_code, std::int32_t argument3, std::int32_t first) {
  StandInCall("QueueChanceMessage", kOwner,
              {static_cast<std::uint32_t>(category), static_cast<std::uint32_t>(argument1),
               static_cast<std::uint32_t>(argument2), static_cast<std::uint32_t>(speaker_code),
               static_cast<std::uint32_t>(argument3), static_cast<std::uint32_t>(first)});
}

void QueueRandomMessage(std::int32_t speaker, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        std::uint32_t flags) {
  StandInCall("QueueRandomMessage", kOwner,
              {static_cast<std::uint32_t>(speaker), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
               static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d), flags});
}

void QueueRandomMessageId(std::int32_t base, std::int32_t range, std::int32_t zero) {
  StandInCall("QueueRandomMessageId", kOwner,
              {static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(range), static_cast<std::uint32_t>(zero)});
}

// HUD and radio messages: called by the flight scene steps and frame handlers.

void BuildSoundSourceLists() { StandInCall("BuildSoundSourceLists", kOwner); }

void UpdatePlayerHudState(std::uint32_t player) { StandInCall("UpdatePlayerHudState", kOwner, {player}); }

void TickHudMessages() { StandInCall("TickHudMessages", kOwner); }

void FlightMessageTick() { StandInCall("FlightMessageTick", kOwner); }

void FlightMessageUpdate() { StandInCall("FlightMessageUpdate", kOwner); }

void SetMessageFlag1000() { StandInCall("SetMessageFlag1000", kOwner); }

void ResetChatterTimers() { StandInCall("ResetChatterTimers", kOwner); }

void LoadFlightMessageTables(std::uint32_t header, std::uint32_t tables) { StandInCall("LoadFlightMessageTables", kOwner, {header, tables}); }
// HUD and radio messages: called by the mission event scripts.

void QueueMessageId(std::int32_t id) { StandInCall("QueueMessageId", kOwner, {static_cast<std::uint32_t>(id)}); }

// HUD and radio messages: called by the mission phases.

void RequestHudMessage(std::uint32_t player, std::uint32_t message, std::uint32_t duration) {
  StandInCall("RequestHudMessage", kOwner, {player, message, duration});
}

void ResetMessageSlots() { StandInCall("ResetMessageSlots", kOwner); }

// HUD and radio messages: called by the timed trials.

void PostPlayerAlert(std::uint32_t alert) { StandInCall("PostPlayerAlert", kOwner, {alert}); }

void StopVibrationAndMessages() { StandInCall("StopVibrationAndMessages", kOwner); }

// HUD and radio messages: called by the flight event callbacks and mission specials.

void QueueCountMessage(std::int32_t kind, std::int32_t bearing, std::int32_t distance) {
  StandInCall("QueueCountMessage", kOwner,
              {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(bearing),
               static_cast<std::uint32_t>(distance)});
}

void ClearPlayerAlerts() { StandInCall("ClearPlayerAlerts", kOwner); }

void SetMessageStateBits(std::uint32_t bits) { StandInCall("SetMessageStateBits", kOwner, {bits}); }

}  // namespace tavo::game
