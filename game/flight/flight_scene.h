// The flight scene: its scene handler and the step machine that loads a
// mission's data files and sound banks, creates and starts the flight
// sub-systems, and runs the step handlers listed in the step table in the
// game's data. The per-frame handlers of play, replay, trials and pause are
// in flight/flight_frame.h.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// The step table: one handler address per flight step (steps 0..30).
constexpr std::uint32_t kFlightStepTable = 0x2A1620u;
constexpr std::uint32_t kFlightStepCount = 31;
// The guest word that holds the data file block being loaded.
constexpr std::uint32_t kFlightLoadBlockWord = 0x4117A8u;
// Bit per aircraft number: the mission file has an alternative for it.
constexpr std::uint32_t kAlternativeMissionFileMask = 0x4104C8u;
// Sound bank loading of step 6.
constexpr std::uint32_t kBankLoadStateWord = 0x2A1938u;
constexpr std::uint32_t kBankLoadPlayerWord = 0x2A193Cu;
constexpr std::uint32_t kBankTable = 0x2A1878u;  // 8 bytes per aircraft number

// The scene handler: one call per frame.
guest::GuestCallResult* SceneFlight(guest::GuestCallResult* result, guest::GuestCallArgs* args);
// Step handlers of the set-up steps.
guest::GuestCallResult* FlightSceneEnter(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* StoreFlightDataPointers(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_0010FDE8(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* CreateFlightSystems(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* StartFlightSystems(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Entry of the loading steps 2-5: picks the step's file and starts its load.
void StartFlightDataLoad();
// Entry of step 10: views, counters, fades for the mission's opening.
void EnterMissionStartStep();
// One frame drawn without simulation (the development switch that freezes
// the simulation); sets the random table index first when asked.
void RunFrozenFlightFrame(bool set_random_index);
// The skip of a sequence by menu button 6 while the simulation is frozen.
void CheckSequenceSkip();

}  // namespace tavo::game
