#include "sound/stand_ins.h"

#include "framework/neighbour_calls.h"
#include "sound/sound.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "sound";
}  // namespace

// Positional sound, flight sound channels, emitters and listeners: called by the flight scene steps and frame handlers.

void ResetSeChannels() { StandInCall("ResetSeChannels", kOwner); }

void UpdateSoundEmitters(std::uint32_t listener) { StandInCall("UpdateSoundEmitters", kOwner, {listener}); }

void UpdateSoundListeners() { StandInCall("UpdateSoundListeners", kOwner); }

}  // namespace tavo::game
