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

// Flight scene and missions: called by the per-frame unit update. The ones
// with a result return the recorder's answer (0 without one): no unit comes
// back, none may respawn, the hit points are 0.

std::uint32_t TickUnitRespawn(std::uint32_t unit_index) {
  return StandInCall("TickUnitRespawn", kOwner, {unit_index});
}

void PlaceUnitAtSpawn(std::uint32_t unit) { StandInCall("PlaceUnitAtSpawn", kOwner, {unit}); }

std::uint32_t CanUnitRespawn(std::uint32_t unit_index) {
  return StandInCall("CanUnitRespawn", kOwner, {unit_index});
}

void SetPlayerPaused(std::uint32_t player, std::uint32_t paused) {
  StandInCall("SetPlayerPaused", kOwner, {player, paused});
}

std::uint32_t GetScaledUnitStat(std::uint32_t type) { return StandInCall("GetScaledUnitStat", kOwner, {type}); }

void AnnounceNearestPoint() { StandInCall("AnnounceNearestPoint", kOwner); }

void CheckMessageTriggerPoints() { StandInCall("CheckMessageTriggerPoints", kOwner); }

void CheckUnitTriggerPoints() { StandInCall("CheckUnitTriggerPoints", kOwner); }

void AppendTimeLogEntry(std::uint32_t time, std::uint32_t value) {
  StandInCall("AppendTimeLogEntry", kOwner, {time, value});
}

void UpdateMission18() { StandInCall("UpdateMission18", kOwner); }

}  // namespace tavo::game
