#include "flight/stand_ins.h"

#include <bit>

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

// Flight scene and missions: called by the per-frame unit update.

void AnnounceNearestPoint() { StandInCall("AnnounceNearestPoint", kOwner); }

void CheckMessageTriggerPoints() { StandInCall("CheckMessageTriggerPoints", kOwner); }

void CheckUnitTriggerPoints() { StandInCall("CheckUnitTriggerPoints", kOwner); }

void AppendTimeLogEntry(std::uint32_t time, std::uint32_t value) {
  StandInCall("AppendTimeLogEntry", kOwner, {time, value});
}

// Flight event callbacks and mission specials: called by the mission event scripts.

void AddNearestPoint(float x, float z, float radius, std::uint32_t kind, std::uint32_t flags) {
  StandInCall("AddNearestPoint", kOwner,
              {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(radius),
               kind, flags});
}

void AddMessagePoint(float x, float z, float radius, std::uint32_t message) {
  StandInCall("AddMessagePoint", kOwner,
              {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(radius),
               message});
}

void AddRoutePoint(float x, float z, float radius, std::uint32_t message) {
  StandInCall("AddRoutePoint", kOwner,
              {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(radius),
               message});
}

void AddUnitTriggerPoint(float x, float z, float radius, std::uint32_t message) {
  StandInCall("AddUnitTriggerPoint", kOwner,
              {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(radius),
               message});
}

void SetMessageStateBit(std::int32_t bit) {
  StandInCall("SetMessageStateBit", kOwner, {static_cast<std::uint32_t>(bit)});
}

// Flight scene and missions (snapshots, results track, unit visuals, timed trials, event callbacks, pause menu): called by the flight scene steps and frame handlers.

void EnterStep12() { StandInCall("EnterStep12", kOwner); }

void EnterStep20() { StandInCall("EnterStep20", kOwner); }

void EnterStep25() { StandInCall("EnterStep25", kOwner); }

void EnterStep29() { StandInCall("EnterStep29", kOwner); }

void LeaveStep18() { StandInCall("LeaveStep18", kOwner); }

void LeaveStep29() { StandInCall("LeaveStep29", kOwner); }

void ResumeAfterStep27() { StandInCall("ResumeAfterStep27", kOwner); }

void ApplyMessageStateBits() { StandInCall("ApplyMessageStateBits", kOwner); }

void ResetPauseSubMenu() { StandInCall("ResetPauseSubMenu", kOwner); }

void PauseMenuFrame() { StandInCall("PauseMenuFrame", kOwner); }

void PauseMenuInput(std::uint32_t list) { StandInCall("PauseMenuInput", kOwner, {list}); }

}  // namespace tavo::game
