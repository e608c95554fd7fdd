// The small per-frame terms of the player aircraft's flight model: the speed
// envelope, the lift and control factors, the throttle and afterburner, bank
// and rudder steering, turn and sink, the special parameter copy, the control
// surface values and effect flags the model and sounds read, and the rolls on
// the ground (taxi, launch) and the fall of a wreck.
//
// The unit argument is a Unit's guest address, the aircraft block that of its
// AircraftState (Unit +68), the parameter block that of the FlightParams in
// use (the player's own or the special copy); a unit index is a player's.
// Additions and subtractions follow the FPU rules, products and quotients are
// plain single precision, except where a quotient of two envelope values can
// meet a zero divisor: those go through FpuDiv, whose largest-float result the
// clamps that follow bring back into range.
#pragma once

#include <cstdint>

namespace tavo::game {

// State of the special start sequence: 0 waiting for the placement, 1 the
// launch roll runs.
constexpr std::uint32_t kSpecialStartWord = 0x410664u;

// Whether the unit index is a player's (0 or 1); another logs once.
bool IsPlayerIndex(std::uint32_t unit_index);
// The player's FlightParams address, 0 for a unit index that is no player's.
std::uint32_t PlayerFlightParams(std::uint32_t unit_index);

void UpdateBankSteering(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);
void UpdateThrottle(float command, std::uint32_t aircraft);
void UpdateRudderYaw(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);
void UpdateControlSurfaceValues(std::uint32_t unit_index);
void UpdateAircraftEffectFlags(std::uint32_t unit_index);
void UpdateSpeedEnvelope(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);
void UpdateLiftFactors(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);
void UpdateTurnAndSink(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params);
void BuildSpecialFlightParams(std::uint32_t destination, std::uint32_t unit_index);
void UpdateGroundRoll(std::uint32_t unit_index);
void UpdateLaunchRoll(std::uint32_t unit_index);
void UpdateWreckFall(std::uint32_t unit_index);

}  // namespace tavo::game
