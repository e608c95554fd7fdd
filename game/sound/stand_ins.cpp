#include "sound/stand_ins.h"

#include "framework/neighbour_calls.h"
#include "sound/sound.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "sound";
}  // namespace

// Positional sound, flight sound channels, emitters and listeners: called by the flight scene steps and frame handlers.

void PlaySoundEvents(std::uint32_t listener) { StandInCall("PlaySoundEvents", kOwner, {listener}); }

void PlayPlayerSounds(std::uint32_t player, std::uint32_t listener) { StandInCall("PlayPlayerSounds", kOwner, {player, listener}); }

void UpdateLoopSounds(std::uint32_t listener, std::uint32_t selector) { StandInCall("UpdateLoopSounds", kOwner, {listener, selector}); }

void UpdateFlightSoundChannels() { StandInCall("UpdateFlightSoundChannels", kOwner); }

// Registers the bank header in the next free bank slot as the owner does, so
// that the flight's bank loading that follows finds the bank's slot; the
// player's flight-sound record is left to the owner.
void RegisterPlayerSoundBank(std::uint32_t player, std::uint32_t block, std::uint32_t header) {
  StandInCall("RegisterPlayerSoundBank", kOwner, {player, block, header});
  RegisterBankAt(-1, header);
}

// Sound: called by the mission phases and the unit spawning.

std::uint32_t QueueSoundEvent(std::uint32_t kind, std::uint32_t position) {
  return StandInCall("QueueSoundEvent", kOwner, {kind, position});
}

void SetFlightSoundMode(std::uint32_t mode) { StandInCall("SetFlightSoundMode", kOwner, {mode}); }

void StartFlightSound() { StandInCall("StartFlightSound", kOwner); }

void StopFlightSound() { StandInCall("StopFlightSound", kOwner); }

void SetFlightSoundSource(std::uint32_t player, std::uint32_t aircraft_kind, std::uint32_t mask) {
  StandInCall("SetFlightSoundSource", kOwner, {player, aircraft_kind, mask});
}

void SetupFlightSound(std::uint32_t player_count) { StandInCall("SetupFlightSound", kOwner, {player_count}); }

}  // namespace tavo::game
