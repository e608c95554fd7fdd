// Animation channels and joint visibility of model instances, and the small
// accessors of the model sets. Code outside the model code animates and
// dresses models only through these.
//
// Each instance holds one float per animation channel; every joint names the
// channel that drives it. Setting a channel marks its joints dirty for the
// next dirty-only joint update. A channel is also a visibility group: its
// joints can be hidden together (flag bit 0); two fixed hide groups come from
// the node flags (flag bit 1). A player's aircraft is the K variant
// instances of the ModelSet (model_sets.h).
//
// Channels must be >= 0 (a negative one passes the range test as the game
// compares), players 0 or 1 and slots within their record.
#pragma once

#include <cstdint>

namespace tavo::game {

// Weapon display tables of SetWeaponModelVisible.
constexpr std::int32_t kFixedWeaponTable = 0;  // slots 0..1, drawn when the word is 1
constexpr std::int32_t kPylonWeaponTable = 1;  // slots 0..5, drawn when the word is not 0

void SetInstanceChannel(float value, std::uint32_t instance, std::int32_t channel);
float GetInstanceChannel(std::uint32_t instance, std::int32_t channel);
// hide 0 shows, 1 hides the channel's joints; any other value changes nothing.
void SetChannelJointsHidden(std::uint32_t instance, std::int32_t channel, std::int32_t hide);
// groups bit 0 hides the joints whose node flag has 0x10, bit 1 those with 0x20.
void SetNodeGroupsHidden(std::uint32_t instance, std::uint32_t groups);

void SetModelSetChannel(float value, std::uint32_t model_set, std::int32_t player, std::int32_t channel);
void SetFlightModelChannel(std::int32_t channel, std::int32_t player, float value);
void SetModelJointsHidden(std::uint32_t model_set, std::int32_t player, std::int32_t channel, std::int32_t hide);
// The model-space world matrix of the player's first joint driven by the
// channel (first variant, then the fifth); dest unchanged when none is.
void GetModelSetJointMatrix(std::uint32_t model_set, std::uint32_t dest, std::int32_t channel, std::int32_t player);
void GetFlightJointMatrix(std::uint32_t dest, std::int32_t player, std::int32_t channel);
void SetModelSetLight(std::uint32_t model_set, std::int32_t player, std::uint32_t direction, std::uint32_t colour);
void SetWeaponModelVisible(std::uint32_t projectile_set, std::int32_t player, std::int32_t table, std::int32_t slot,
                           std::uint32_t value);

}  // namespace tavo::game
