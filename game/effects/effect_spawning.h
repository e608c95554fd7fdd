// The entry layer of the effect system: the routines through which aircraft,
// weapons, units, mission scripts, the replay and the sequences place effect
// items into the pools of the effect arena, the reset-time tables they share
// and the small vector helpers of the spawners.
//
// Two kinds of entry. A one-shot spawner takes a fresh slot on every call. A
// handle emitter takes the item index it returned the frame before (or -1 to
// take a slot) and returns it again; the caller keeps the handle and writes -1
// when the effect stops. A full pool turns a spawn into a no-op (-1 where
// there is a result), and so does a missing arena. Slots are not cleared: an
// item keeps every field its pre-set and spawner do not write. The random
// draws each routine takes, and their order, are game state.
#pragma once

#include <cstdint>

#include "effects/effect_arena.h"
#include "effects/effect_item_init.h"

namespace tavo::game {

// arena + pool offset + stride x min(index, count - 1), the index compared
// unsigned (so -1 addresses the last item).
std::uint32_t PoolItemAddress(std::uint32_t pool_offset, std::uint32_t index, std::uint32_t stride,
                              std::uint32_t count);
// dst.xyz = src.xyz / |src.xyz|, dst.w = 0 + src.w, in VU0 arithmetic (a zero
// vector stays zero); dst may be src.
void NormalizeVec3W(std::uint32_t dst, std::uint32_t src);
// x, y and z multiplied by s by the VU0 rule; w untouched.
void ScaleVec3InPlace(std::uint32_t vector, float s);
// The 16 effect resource pointers at 0x2B8530..0x2B856C: block + the block's
// own offset words +4..+64.
void RelocateEffectResourceBlock(std::uint32_t block);
// The reset-time tables: 128 random vectors, the 1024 noise words, two words,
// the mission-18 single item and the mission-8 sine and cosine tables.
void InitEffectRandomTables();

// The address of item `index` of the pool in the current arena, by the item
// address rule.
std::uint32_t EffectItemOf(const EffectPoolShape& shape, std::int32_t index);
// A fresh item of the pool: its index and address, or index -1 (address 0)
// when there is no arena or the pool is full.
struct EffectSlot {
  std::int32_t index;
  std::uint32_t item;
};
EffectSlot TakeEffectSlot(const char* routine, const EffectPoolShape& shape, std::int32_t (*alloc)(std::uint32_t));
// A handle emitter's first step: -1 takes a slot of the pool and runs its
// pre-set (-1 when the pool is full); any other handle is kept as it is. -1
// whenever there is no arena.
std::int32_t EffectEmitterHandle(const char* routine, std::int32_t handle, const EffectPoolShape& shape,
                                 std::int32_t (*alloc)(std::uint32_t), EffectItemPreset preset);

// One-shot spawners.
void SpawnUnitLaunchEffect(std::uint32_t position);
void SpawnPool60D00Effect(std::uint32_t position, std::uint32_t direction);
void SpawnPool5FAD0Effect(std::uint32_t position);
void SpawnPool61AD0Effect(std::uint16_t variant, std::uint32_t position);
// The third argument is not read.
void SpawnExplosion(std::uint16_t kind, std::uint32_t position, std::uint32_t unused, std::uint32_t direction);
void SpawnWeaponExplosion(std::int32_t mode, std::uint32_t position, std::uint32_t direction, std::uint16_t value,
                          std::uint16_t value2);
// Refused in mission 9.
void SpawnPool61DF0Effect(std::uint32_t position, std::int32_t unit_type);
void SpawnPool5F2C0Effect(std::uint32_t position, std::uint32_t direction);
void SpawnPool5D880Effect(std::uint32_t position, std::uint32_t vector);
// Refused when the vector's x is zero.
void SpawnPool61940Effect(std::uint32_t position, std::uint32_t vector);
void SpawnPool5E490Effect(std::uint32_t position);
// Mission 36 only.
void SpawnSequenceSlotEffect(std::uint32_t position, std::uint32_t rotation, float variant_selector, float scale);
// The item index, or -1.
std::int32_t SpawnPool2E2E0Effect(float value, std::uint32_t a, std::uint32_t b, std::uint32_t c);
std::int32_t SpawnPool38320Effect(float size, std::uint32_t a, std::uint32_t b, std::int32_t mode, std::int32_t count);
// SpawnPool38320Effect with (mode, count) (0, 4), (1, 10) and (2, 10); 0
// whatever it gave.
std::int32_t SpawnPool38320Mode0(float size, std::uint32_t a, std::uint32_t b);
std::int32_t SpawnPool38320Mode1(float size, std::uint32_t a, std::uint32_t b);
std::int32_t SpawnPool38320Mode2(float size, std::uint32_t a, std::uint32_t b);

// Handle emitters: the handle, or -1 when a start found the pool full.
std::int32_t EmitGunMuzzleFlash(std::int32_t handle, std::uint32_t position, std::uint32_t rotation, std::uint16_t kind,
                                std::int32_t spawn_index);
std::int32_t EmitPool61630Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation, std::int32_t kind,
                                 std::int32_t spawn_index);
std::int32_t EmitPool604F0Effect(std::int32_t handle, std::uint32_t a, std::uint32_t b, std::uint32_t rotation);
// Each call moves the deadline to 40 frames past the item's counter.
std::int32_t EmitPool24650Effect(std::int32_t handle, std::uint32_t position, std::uint32_t direction,
                                 std::uint16_t value);
// A start empties the whole pool first, so the pool holds at most one item.
std::int32_t EmitPool5FEE0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation,
                                 std::uint32_t velocity, std::int32_t value);

}  // namespace tavo::game
