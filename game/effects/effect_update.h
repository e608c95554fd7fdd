// The per-frame effect update: every pool of the effect arena walked in a
// fixed order, each live item handed to its pool's update callback and freed
// when the callback ends its life; between the walks the trail particles age
// and the update makes its own few spawns (the formation of missions 7 and 9,
// the random items of missions 15 and 36, the ambient items).
#pragma once

#include <cstdint>
#include <span>

#include "effects/effect_arena.h"

namespace tavo::game {

// An update callback: one frame of the item at `item`; nonzero frees it.
using EffectUpdateCallback = std::int32_t (*)(std::uint32_t item);

// One walk of UpdateEffectPools: a pool and its callback.
struct EffectWalk {
  EffectPoolShape shape;
  EffectUpdateCallback callback;
};
// The 44 walks in their order: the trail particles age after the first, the
// update's own spawns come after the 19th.
std::span<const EffectWalk> EffectWalkOrder();

// One frame of the whole effect system, on the arena of the word 0x4106B4.
void UpdateEffectPools();
// Calls `callback` for every live item of a pool in index order and frees
// the items it answers nonzero for.
void WalkEffectPool(std::uint32_t pool, EffectUpdateCallback callback, std::uint32_t stride, std::uint32_t count);
// Every 600th flight frame of missions 7 and 9, perhaps the formation.
void MaybeSpawnPool61F00Effect();
// dst.xyz = a.xyz + b.xyz by the VU0 add; dst.w kept; dst may be a or b.
void AddVec3(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
// dst.xyz = src.xyz x factor by the VU0 multiply; dst.w kept; dst may be src.
void MulVec3Scalar(std::uint32_t dst, std::uint32_t src, float factor);

}  // namespace tavo::game
