// The flight scene's frame handlers: the full play frame, the replay frame,
// the two trial frames, the pause and special-weapon list frames and the
// still frame, each calling the simulation, view, sound and render code in
// a fixed order (later calls read what earlier ones wrote), and the pause
// requests of the play frame.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// Pause menu lists in the game's data.
constexpr std::uint32_t kPauseSubMenuList = 0x2B8430u;
constexpr std::uint32_t kSpecialWeaponList = 0x2B8450u;
// The unit table header (word 0x410640, world/terrain/unit_update.h) holds the
// players' listener record addresses at +76 + 4p.
constexpr std::uint32_t kListenerRecords = 76;

guest::GuestCallResult* FlightPlayFrame(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_0010B930(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // replay
guest::GuestCallResult* func_0010BAB8(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // trial 1
guest::GuestCallResult* func_0010BB98(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // trial 2
guest::GuestCallResult* func_0010BC68(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // pause sub-menu
guest::GuestCallResult* func_0010BCD8(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // weapon list
guest::GuestCallResult* func_0010BA98(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // still frame

// The simulation of one play frame (nothing while paused).
void RunFlightSimulationStep();
// One view for the replay, set up from the camera constants.
void SetupReplayView();
// Terrain area, its registers and its light list for the frame.
void PrepareTerrainFrame();
// Points the player's listener at view 0's camera and updates its emitters.
void AttachListenerToFirstView(std::uint32_t player);
// Keeps player 0's unit at the position saved in the mission state.
void HoldPlayerAtSavedPosition();

// The guest word 0x4104A8.
std::uint32_t GetMainContextAddress();
// The player's input record says no pad is connected.
bool IsPadDisconnected(std::uint32_t player);
// The player newly pressed menu button 6 this frame.
bool IsMenuButton6Pressed(std::uint32_t player);
// Writes the main context flags and silences the flight for the pause menu.
void RequestFlightPause(std::uint32_t flags);

// Setters of the flight overlay (framework/flight_overlay.h) used by the
// flight camera.
void SetOverlayTimestamp(std::uint32_t overlay, std::uint32_t value);
void SetOverlayMask(std::uint32_t overlay, std::uint32_t mask);
void SetOverlayCameraMode(std::uint32_t overlay, std::uint32_t mode);

}  // namespace tavo::game
