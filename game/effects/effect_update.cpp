#include "effects/effect_update.h"

#include "aircraft/player/scene_accessors.h"
#include "effects/effect_arena.h"
#include "effects/effect_callbacks.h"
#include "effects/effect_item_init.h"
#include "effects/formation_effects.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU32;
using guest::VuAdd;
using guest::VuMul;

namespace {

namespace ep = effect_pool;

constexpr std::uint32_t kMainContextWord = 0x4104A8u;
constexpr std::uint32_t kMainContextStep = 14;
constexpr std::uint32_t kFlightWorkWord = 0x4104C4u;
constexpr std::uint32_t kFlightFrameCounter = 5728;
constexpr std::uint32_t kStateNoAmbientEffects = 0x10000000u;
constexpr std::uint32_t kFormationChance = 0x40FC14u;
constexpr std::uint32_t kMission36Threshold = 0x40FCD4u;
constexpr std::uint32_t kMission15Threshold = 0x40FCD8u;

// Visits the set bits of a used bitmap in index order: each word read once,
// empty words skipped, a word left once no higher bit is set. `visit` answers
// nonzero to clear the item's bit (re-read from memory) and lower the count.
template <typename Visit>
void WalkBitmap(std::uint32_t bitmap, std::uint32_t live, std::uint32_t count, Visit visit) {
  const std::uint32_t words = (count + 31) / 32;
  for (std::uint32_t w = 0; w < words; ++w) {
    const std::uint32_t address = bitmap + 4 * w;
    std::uint32_t snapshot = LoadU32(address);
    if (snapshot == 0) continue;
    const std::uint32_t n = count - 32 * w < 32 ? count - 32 * w : 32;
    for (std::uint32_t j = 0; j < n; ++j) {
      if ((snapshot & 1u) != 0 && visit(32 * w + j) != 0) {
        StoreU32(address, LoadU32(address) & ~(1u << j));
        StoreS32(live, LoadS32(live) - 1);
      }
      if (snapshot < 2) break;
      snapshot >>= 1;
    }
  }
}

constexpr std::size_t kWalksBeforeAging = 1;
constexpr std::size_t kWalksBeforeSpawns = 19;

// The walker's callback of the pool that has none: the item stays.
std::int32_t KeepItem(std::uint32_t) { return 0; }

// Position += velocity, then velocity x the particle's factor, for every live
// trail particle; the trails that own the particles free them.
void AgeTrailParticles(std::uint32_t arena) {
  const std::uint32_t ring = arena + effect_arena::kTrailRing;
  WalkBitmap(arena + effect_arena::kTrailRingBitmap, arena + effect_arena::kTrailRingLiveCount,
             effect_arena::kTrailRingCount, [ring](std::uint32_t index) {
               const std::uint32_t p = ring + effect_arena::kTrailParticleStride * index;
               const std::uint32_t velocity = p + effect_arena::kTrailParticleVelocity;
               AddVec3(p, p, velocity);
               MulVec3Scalar(velocity, velocity, LoadF32(p + effect_arena::kTrailParticleFactor));
               return 0;
             });
}

// Missions 15 and 36: two table values every frame, an item when their mean
// is below the mission's threshold.
void MaybeSpawnPool5E8A0Effect(std::uint32_t arena, std::uint32_t mission) {
  if (mission != 15 && mission != 36) return;
  const float r1 = RandomTableFloat();
  const float r2 = RandomTableFloat();
  const float mean = FpuAdd(r1, r2) * 0.5f;
  const float threshold = LoadF32(mission == 36 ? kMission36Threshold : kMission15Threshold);
  if (!(mean < threshold)) return;
  const std::uint32_t pool = arena + ep::k5E8A0.offset;
  const std::int32_t i = AllocEffectSlot(pool, 32, 516);
  if (i != -1) InitPool5E8A0Item(EffectItemAddress(pool, static_cast<std::uint32_t>(i), 16, 32));
}

// One ambient item a frame while the flag is set, outside mission 8, below
// mission 20 and outside scene step 17.
void MaybeSpawnPool61420Effect(std::uint32_t arena, std::uint32_t mission) {
  if (LoadU8(arena + effect_arena::kAmbientSpawn) == 0 || mission == 8 || mission >= 20) return;
  if ((GetMissionStateFlags() & kStateNoAmbientEffects) != 0) return;
  if (LoadS16(LoadU32(kMainContextWord) + kMainContextStep) == 17) return;
  const std::uint32_t pool = arena + ep::k61420.offset;
  const std::int32_t i = AllocEffectSlot(pool, 16, 516);
  if (i != -1) InitPool61420Item(EffectItemAddress(pool, static_cast<std::uint32_t>(i), 32, 16));
}

}  // namespace

void WalkEffectPool(std::uint32_t pool, EffectUpdateCallback callback, std::uint32_t stride, std::uint32_t count) {
  const std::uint32_t bitmap = pool + stride * count;
  WalkBitmap(bitmap, bitmap + 4 * ((count + 31) / 32), count,
             [&](std::uint32_t index) { return callback(pool + stride * index); });
}

void AddVec3(std::uint32_t dst, std::uint32_t a, std::uint32_t b) {
  float sum[3];
  for (std::uint32_t k = 0; k < 3; ++k) sum[k] = VuAdd(LoadF32(a + 4 * k), LoadF32(b + 4 * k));
  for (std::uint32_t k = 0; k < 3; ++k) StoreF32(dst + 4 * k, sum[k]);
}

void MulVec3Scalar(std::uint32_t dst, std::uint32_t src, float factor) {
  float product[3];
  for (std::uint32_t k = 0; k < 3; ++k) product[k] = VuMul(LoadF32(src + 4 * k), factor);
  for (std::uint32_t k = 0; k < 3; ++k) StoreF32(dst + 4 * k, product[k]);
}

void MaybeSpawnPool61F00Effect() {
  if (EffectArenaMissing("MaybeSpawnPool61F00Effect")) return;
  const std::uint32_t mission = GetMissionNumber();
  if (mission != 7 && mission != 9) return;
  if ((GetMissionStateFlags() & kStateNoAmbientEffects) != 0) return;
  if (LoadU32(LoadU32(kFlightWorkWord) + kFlightFrameCounter) % 600 != 0) return;
  if (RandomTableFloat() > LoadF32(kFormationChance)) return;
  const std::uint32_t pool = GetEffectArena() + ep::k61F00.offset;
  if (AllocEffectSlot(pool, 1, 1284) != -1) InitPool61F00Item(pool);
}

std::span<const EffectWalk> EffectWalkOrder() {
  static constexpr EffectWalk kWalks[] = {
      {ep::k00000, &UpdateParticleTrail},
      // After the trail particles age:
      {ep::k30700, &UpdateDefinedEffect}, {ep::k31710, &UpdateSeededParticleBurst}, {ep::k38320, &UpdatePool38320},
      {ep::k22220, &UpdatePool22220}, {ep::k22C30, &UpdateEngineExhaust}, {ep::k22E40, &UpdatePool22E40},
      {ep::k24650, &UpdatePool24650}, {ep::k247E0, &UpdateParticleTrail}, {ep::k268E0, &UpdatePool268E0},
      {ep::k267F0, &UpdatePool267F0}, {ep::k274F0, &UpdatePuffTrail}, {ep::k28400, &UpdatePuff},
      {ep::k2B430, &UpdatePool2B430}, {ep::k2B6C0, &UpdatePool2B6C0}, {ep::k2DCD0, &UpdatePool2DCD0},
      {ep::k2E2E0, &UpdatePool2E2E0}, {ep::k2E4F0, &UpdatePool2E4F0}, {ep::k38B30, &UpdatePool38B30},
      // After the update's own spawns:
      {ep::k61940, &UpdatePool61940}, {ep::k3FF90, &UpdatePool3FF90}, {ep::k5FEE0, &UpdatePool5FEE0},
      {ep::k61F00, &UpdatePool61F00}, {ep::k5E490, &UpdatePool5E490}, {ep::k62410, &KeepItem},
      {ep::k5D880, &UpdatePool5D880}, {ep::k61BE0, &UpdatePool61BE0}, {ep::k5E8A0, &UpdatePool5E8A0},
      {ep::k5F2C0, &UpdatePool5F2C0}, {ep::k61420, &UpdatePool61420}, {ep::k4A830, &UpdateRibbonTrail},
      {ep::k604F0, &UpdatePool604F0}, {ep::k447D0, &UpdateExplosion}, {ep::k61AD0, &UpdatePool61AD0},
      {ep::k39F40, &UpdatePool39F40}, {ep::k5EAB0, &UpdatePool5EAB0}, {ep::k5D070, &UpdatePool5D070},
      {ep::k60D00, &UpdatePool60D00}, {ep::k5B050, &UpdatePool5B050}, {ep::k5FAD0, &UpdatePool5FAD0},
      {ep::k61010, &UpdatePool61010}, {ep::k47800, &UpdatePool47800}, {ep::k61630, &UpdatePool61630},
      {ep::k61DF0, &UpdatePool61DF0},
  };
  return kWalks;
}

void UpdateEffectPools() {
  if (EffectArenaMissing("UpdateEffectPools")) return;
  const std::uint32_t arena = GetEffectArena();
  const std::span<const EffectWalk> walks = EffectWalkOrder();
  for (std::size_t i = 0; i < walks.size(); ++i) {
    if (i == kWalksBeforeAging) AgeTrailParticles(arena);
    if (i == kWalksBeforeSpawns) {
      MaybeSpawnPool61F00Effect();
      const std::uint32_t mission = GetMissionNumber();
      MaybeSpawnPool5E8A0Effect(arena, mission);
      MaybeSpawnPool61420Effect(arena, mission);
    }
    WalkEffectPool(arena + walks[i].shape.offset, walks[i].callback, walks[i].shape.stride, walks[i].shape.count);
  }
}

}  // namespace tavo::game
