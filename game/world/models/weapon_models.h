// Weapon and projectile models from the model pairs of the
// ProjectileModelSet (model_sets.h): each pair is two ModelInstances of one
// weapon, the detailed one first. The weapons still hanging on the viewing
// player's aircraft are placed on its pylon and fixed-weapon joints; flying
// projectiles and special weapons are placed by their own angles and
// position. Each drawer writes one packet into slot 9 of the view's table,
// after a lighting packet in the same slot.
//
// A player or projectile set without a model-pair array, or with fewer than
// one pair, draws nothing (logged once); pylon counts from the aircraft type
// record are bounded by the six pylon display words.
#pragma once

#include <cstdint>

namespace tavo::game {

void DrawPlayerWeaponModels(std::uint32_t projectile_set, std::uint32_t view, std::uint32_t table,
                            std::uint32_t group, std::uint32_t far);
void DrawProjectileModel(std::uint32_t projectile_set, std::uint32_t camera, std::uint32_t table,
                         std::uint32_t angles, std::uint32_t position, std::uint32_t owner, std::uint32_t low);
void DrawSpecialWeaponProjectile(std::uint32_t projectile_set, std::uint32_t camera, std::uint32_t table,
                                 std::uint32_t angles, std::uint32_t position, std::uint32_t owner,
                                 std::uint32_t low, std::uint32_t group);

}  // namespace tavo::game
