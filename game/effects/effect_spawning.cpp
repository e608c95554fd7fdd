#include "effects/effect_spawning.h"

#include "effects/effect_arena.h"
#include "framework/ai_helpers.h"
#include "framework/maths.h"
#include "guest_libc.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FloatToUnsigned;
using guest::FpuAdd;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::WrapAdd;
using guest::WrapMul;

namespace {

namespace ep = effect_pool;

constexpr std::uint32_t kResourceTable = 0x2B852Cu;  // word k at +k, k = 4..64
constexpr std::uint32_t kRandomVectors = 0x2B91C0u;  // 128 vec4
constexpr std::uint32_t kNoiseWords = 0x420850u;     // 1024 words
constexpr std::uint32_t kSineTable = 0x2B8C3Cu;      // 128 floats, mission 8
constexpr std::uint32_t kCosineTable = 0x2B8E3Cu;    // 128 floats, mission 8
constexpr std::uint32_t kTableWordA = 0x4117E8u;
constexpr std::uint32_t kTableWordB = 0x4117ECu;
constexpr std::uint32_t kAngleStep = 0x40F970u;  // the sine tables' angle step

// The address of the pool's first item in the current arena.
std::uint32_t PoolBase(const EffectPoolShape& shape) { return GetEffectArena() + shape.offset; }

// float +offset += the float at `g_address`, by the FPU rule.
void AddToFloat(std::uint32_t address, std::uint32_t g_address) {
  StoreF32(address, FpuAdd(LoadF32(address), LoadF32(g_address)));
}

}  // namespace

std::uint32_t PoolItemAddress(std::uint32_t pool_offset, std::uint32_t index, std::uint32_t stride,
                              std::uint32_t count) {
  return EffectItemAddress(GetEffectArena() + pool_offset, index, stride, count);
}

std::uint32_t EffectItemOf(const EffectPoolShape& shape, std::int32_t index) {
  return PoolItemAddress(shape.offset, static_cast<std::uint32_t>(index), shape.stride, shape.count);
}

void NormalizeVec3W(std::uint32_t dst, std::uint32_t src) {
  const float x = LoadF32(src), y = LoadF32(src + 4), z = LoadF32(src + 8), w = LoadF32(src + 12);
  const float s = VuAdd(VuAdd(VuMul(x, x), VuMul(y, y)), VuMul(z, z));
  const float f = VuDiv(1.0f, VuSqrt(s));
  StoreF32(dst, VuMul(x, f));
  StoreF32(dst + 4, VuMul(y, f));
  StoreF32(dst + 8, VuMul(z, f));
  StoreF32(dst + 12, VuAdd(0.0f, w));
}

void ScaleVec3InPlace(std::uint32_t vector, float s) { sce::MultiplyVectorXyzByScalar(vector, vector, s); }

void RelocateEffectResourceBlock(std::uint32_t block) {
  for (std::uint32_t k = 4; k <= 64; k += 4) StoreU32(kResourceTable + k, block + LoadU32(block + k));
}

void InitEffectRandomTables() {
  if (EffectArenaMissing("InitEffectRandomTables")) return;
  for (std::uint32_t i = 0; i < 128; ++i) {
    const std::uint32_t entry = kRandomVectors + 16 * i;
    for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(entry + k, FpuSub(1.0f, RandomTableFloat()));
    StoreF32(entry + 12, 1.0f);
  }
  const std::uint32_t mission = GetMissionNumber();
  if (mission == 18) {
    // The single item of +0x62410 is taken in place.
    const std::uint32_t item = PoolBase(ep::k62410);
    const std::uint32_t bitmap = item + ep::k62410.BitmapOffset();
    const std::uint32_t live = item + ep::k62410.LiveCountOffset();
    StoreU32(item + 16, 0);
    StoreU32(bitmap, 0);
    StoreU32(live, 0);
    StoreU32(bitmap, 1);
    StoreU32(live, 1);
    StoreU32(item + 16, 0);
  }
  StoreU32(kTableWordA, 2);
  StoreU32(kTableWordB, 1);
  for (std::uint32_t i = 0; i < 1024; ++i) StoreU32(kNoiseWords + 4 * i, sce::GuestRandom() >> 15);
  if (mission == 8) {
    const float g = LoadF32(kAngleStep);
    for (std::uint32_t i = 0; i < 128; ++i) {
      const float d = FpuFromDouble(static_cast<double>(i)) * g * 30.0f;
      StoreF32(kSineTable + 4 * i, sce::GuestSine(d));
      StoreF32(kCosineTable + 4 * i, sce::GuestCosine(d));
    }
  }
}

// ---- Slots --------------------------------------------------------------------------------------

EffectSlot TakeEffectSlot(const char* routine, const EffectPoolShape& shape, std::int32_t (*alloc)(std::uint32_t)) {
  if (EffectArenaMissing(routine)) return {-1, 0};
  const std::int32_t index = alloc(PoolBase(shape));
  if (index < 0) return {-1, 0};
  return {index, EffectItemOf(shape, index)};
}

std::int32_t EffectEmitterHandle(const char* routine, std::int32_t handle, const EffectPoolShape& shape,
                                 std::int32_t (*alloc)(std::uint32_t), EffectItemPreset preset) {
  if (EffectArenaMissing(routine)) return -1;
  if (handle != -1) return handle;
  const EffectSlot slot = TakeEffectSlot(routine, shape, alloc);
  if (slot.index >= 0) preset(slot.item);
  return slot.index;
}

// ---- One-shot spawners -----------------------------------------------------------------------

void SpawnUnitLaunchEffect(std::uint32_t position) {
  const EffectSlot s = TakeEffectSlot("SpawnUnitLaunchEffect", ep::k5D070, AllocSlot64x32);
  if (s.index < 0) return;
  InitUnitLaunchItem(s.item);
  CopyGuestQuadword(s.item, position);
}

void SpawnPool60D00Effect(std::uint32_t position, std::uint32_t direction) {
  const EffectSlot s = TakeEffectSlot("SpawnPool60D00Effect", ep::k60D00, AllocSlot16x48);
  if (s.index < 0) return;
  InitPool60D00Item(s.item);
  CopyGuestQuadword(s.item, position);
  CopyGuestQuadword(s.item + 16, direction);
  StoreU32(s.item + 28, 0);
  StoreF32(s.item + 12, 1.0f);
}

void SpawnPool5FAD0Effect(std::uint32_t position) {
  const EffectSlot s = TakeEffectSlot("SpawnPool5FAD0Effect", ep::k5FAD0, AllocSlot32x32);
  if (s.index < 0) return;
  ClearItemWord16(s.item);
  CopyGuestQuadword(s.item, position);
  StoreU16(s.item + 24, static_cast<std::uint16_t>(EffectRandomByte() % 67));
  StoreF32(s.item + 20, RandomTableFloat());
}

void SpawnPool61AD0Effect(std::uint16_t variant, std::uint32_t position) {
  const EffectSlot s = TakeEffectSlot("SpawnPool61AD0Effect", ep::k61AD0, AllocSlot8x32);
  if (s.index < 0) return;
  InitPool61AD0Item(s.item);
  CopyGuestQuadword(s.item, position);
  StoreU16(s.item + 26, variant);
}

void SpawnExplosion(std::uint16_t kind, std::uint32_t position, std::uint32_t /*unused*/, std::uint32_t direction) {
  const EffectSlot s = TakeEffectSlot("SpawnExplosion", ep::k447D0, AllocSlot256x48);
  if (s.index < 0) return;
  InitExplosionItem(s.item);
  CopyGuestQuadword(s.item, position);
  StoreF32(s.item + 12, 1.0f);
  CopyGuestQuadword(s.item + 16, direction);
  StoreU32(s.item + 20, LoadU32(s.item + 20) ^ 0x80000000u);  // the sign of y turned
  sce::NormalizeVector(s.item + 16, s.item + 16);
  StoreU16(s.item + 42, kind);
}

void SpawnWeaponExplosion(std::int32_t mode, std::uint32_t position, std::uint32_t direction, std::uint16_t value,
                          std::uint16_t value2) {
  const EffectSlot s = TakeEffectSlot("SpawnWeaponExplosion", ep::k447D0, AllocSlot256x48);
  if (s.index < 0) return;
  InitExplosionItem(s.item);
  CopyGuestQuadword(s.item, position);
  StoreU16(s.item + 44, value);
  StoreF32(s.item + 12, 1.0f);
  StoreU16(s.item + 46, value2);
  CopyGuestQuadword(s.item + 16, direction);
  StoreU16(s.item + 42, mode == 2 ? 6 : 7);
}

void SpawnPool61DF0Effect(std::uint32_t position, std::int32_t unit_type) {
  if (GetMissionNumber() == 9) return;
  const EffectSlot s = TakeEffectSlot("SpawnPool61DF0Effect", ep::k61DF0, AllocSlot8x32);
  if (s.index < 0) return;
  InitPool61DF0Item(s.item);
  CopyGuestQuadword(s.item, position);
  StoreS32(s.item + 28, unit_type);
  StoreF32(s.item + 12, 1.0f);
}

void SpawnPool5F2C0Effect(std::uint32_t position, std::uint32_t direction) {
  const EffectSlot s = TakeEffectSlot("SpawnPool5F2C0Effect", ep::k5F2C0, AllocSlot32x64);
  if (s.index < 0) return;
  ClearItemWord48(s.item);
  CopyGuestQuadword(s.item, position);
  StoreF32(s.item + 4, FpuSub(LoadF32(s.item + 4), 32.0f));
  CopyGuestQuadword(s.item + 32, direction);
  StoreU32(s.item + 36, 0);
  StoreF32(s.item + 44, 1.0f);
  sce::NormalizeVector(s.item + 32, s.item + 32);
  StoreU32(s.item + 16, 0);
  StoreU32(s.item + 24, 0);
  StoreF32(s.item + 28, 1.0f);
  StoreF32(s.item + 20, 1.0f);
  StoreU16(s.item + 52, HalfOfTwoGuestRandoms());
}

void SpawnPool5D880Effect(std::uint32_t position, std::uint32_t vector) {
  const EffectSlot s = TakeEffectSlot("SpawnPool5D880Effect", ep::k5D880, AllocSlot64x48);
  if (s.index < 0) return;
  InitPool5D880Item(s.item);
  CopyGuestQuadword(s.item, position);
  StoreF32(s.item + 12, 1.0f);
  CopyGuestQuadword(s.item + 16, vector);
}

void SpawnPool61940Effect(std::uint32_t position, std::uint32_t vector) {
  if (LoadF32(vector) == 0.0f) return;
  const EffectSlot s = TakeEffectSlot("SpawnPool61940Effect", ep::k61940, AllocSlot8x48);
  if (s.index < 0) return;
  InitPool61940Item(s.item);
  CopyGuestQuadword(s.item, position);
  CopyGuestQuadword(s.item + 16, vector);
  StoreU32(s.item + 28, 0);
}

void SpawnPool5E490Effect(std::uint32_t position) {
  const EffectSlot s = TakeEffectSlot("SpawnPool5E490Effect", ep::k5E490, AllocSlot32x32);
  if (s.index < 0) return;
  InitPool5E490Item(s.item);
  CopyGuestQuadword(s.item, position);
}

void SpawnSequenceSlotEffect(std::uint32_t position, std::uint32_t rotation, float variant_selector, float scale) {
  if (GetMissionNumber() != 36) return;
  const EffectSlot s = TakeEffectSlot("SpawnSequenceSlotEffect", ep::k61BE0, AllocSlot8x64);
  if (s.index < 0) return;
  StoreF32(s.item + 44, variant_selector);
  InitSequenceSlotItem(s.item);
  CopyGuestQuadword(s.item, position);
  StoreF32(s.item + 12, 1.0f);
  CopyGuestQuadword(s.item + 16, rotation);
  StoreF32(s.item + 40, scale);
}

std::int32_t SpawnPool2E2E0Effect(float value, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const EffectSlot s = TakeEffectSlot("SpawnPool2E2E0Effect", ep::k2E2E0, AllocSlot8x64);
  if (s.index < 0) return -1;
  ClearItemWord48(s.item);
  CopyGuestQuadword(s.item, a);
  CopyGuestQuadword(s.item + 16, b);
  CopyGuestQuadword(s.item + 32, c);
  StoreF32(s.item + 52, value);
  StoreU32(s.item + 56, FloatToUnsigned(RandomTableFloat() * 65536.0f));
  return s.index;
}

std::int32_t SpawnPool38320Effect(float size, std::uint32_t a, std::uint32_t b, std::int32_t mode, std::int32_t count) {
  const EffectSlot s = TakeEffectSlot("SpawnPool38320Effect", ep::k38320, AllocSlot32x64);
  if (s.index < 0) return -1;
  ClearItemWord36(s.item);
  StoreU32(s.item + 32, EffectStartFrame(0x40FE80u));
  CopyGuestQuadword(s.item, a);
  CopyGuestQuadword(s.item + 16, b);
  StoreF32(s.item + 48, size);
  StoreS32(s.item + 44, mode);
  StoreS32(s.item + 52, count);
  if (mode == 0) {
    StoreS32(s.item + 40, WrapAdd(count, 180));
  } else if (mode >= 1 && mode <= 3) {
    StoreS32(s.item + 40, WrapAdd(WrapMul(count, 2), 180));
  }
  return s.index;
}

std::int32_t SpawnPool38320Mode0(float size, std::uint32_t a, std::uint32_t b) {
  SpawnPool38320Effect(size, a, b, 0, 4);
  return 0;
}

std::int32_t SpawnPool38320Mode1(float size, std::uint32_t a, std::uint32_t b) {
  SpawnPool38320Effect(size, a, b, 1, 10);
  return 0;
}

std::int32_t SpawnPool38320Mode2(float size, std::uint32_t a, std::uint32_t b) {
  SpawnPool38320Effect(size, a, b, 2, 10);
  return 0;
}

// ---- Handle emitters -------------------------------------------------------------------------

std::int32_t EmitGunMuzzleFlash(std::int32_t handle, std::uint32_t position, std::uint32_t rotation, std::uint16_t kind,
                                std::int32_t spawn_index) {
  handle = EffectEmitterHandle("EmitGunMuzzleFlash", handle, ep::k5EAB0, AllocSlot32x64, &InitMuzzleFlashItem);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k5EAB0, handle);
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  StoreS32(item + 44, spawn_index);
  StoreU16(item + 36, kind);
  return handle;
}

std::int32_t EmitPool61630Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation, std::int32_t kind,
                                 std::int32_t spawn_index) {
  handle = EffectEmitterHandle("EmitPool61630Effect", handle, ep::k61630, AllocSlot16x48, &InitPool61630Item);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k61630, handle);
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  StoreS32(item + 44, spawn_index);
  StoreF32(item + 12, 1.0f);
  StoreS32(item + 36, kind);
  StoreU32(item + 28, 0);
  return handle;
}

std::int32_t EmitPool604F0Effect(std::int32_t handle, std::uint32_t a, std::uint32_t b, std::uint32_t rotation) {
  const auto write_points = [&](std::uint32_t item) {
    CopyGuestQuadword(item, a);
    CopyGuestQuadword(item + 16, b);
    CopyGuestQuadword(item + 32, rotation);
    StoreU32(item + 52, 1);
  };
  const bool fresh = handle == -1;
  handle = EffectEmitterHandle("EmitPool604F0Effect", handle, ep::k604F0, AllocSlot32x64, &ClearItemWord48);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k604F0, handle);
  if (fresh) {
    write_points(item);
    StoreU16(item + 56, static_cast<std::uint16_t>((EffectRandomByte() & 31) + 4));
  }
  write_points(item);
  return handle;
}

std::int32_t EmitPool24650Effect(std::int32_t handle, std::uint32_t position, std::uint32_t direction,
                                 std::uint16_t value) {
  handle = EffectEmitterHandle("EmitPool24650Effect", handle, ep::k24650, AllocSlot8x48, &ClearItemHalf32);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k24650, handle);
  CopyGuestQuadword(item, position);
  NormalizeVec3W(item + 16, direction);
  StoreU16(item + 36, value);
  StoreU16(item + 34, static_cast<std::uint16_t>(LoadS16(item + 32) + 40));
  return handle;
}

std::int32_t EmitPool5FEE0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation,
                                 std::uint32_t velocity, std::int32_t value) {
  if (EffectArenaMissing("EmitPool5FEE0Effect")) return -1;
  if (handle == -1) {
    ClearPool5FEE0(PoolBase(ep::k5FEE0));
    const EffectSlot s = TakeEffectSlot("EmitPool5FEE0Effect", ep::k5FEE0, AllocSlot32x48);
    if (s.index < 0) return -1;
    CopyGuestQuadword(s.item, position);
    CopyGuestQuadword(s.item + 16, rotation);
    AddToFloat(s.item + 20, 0x40F35Cu);
    StoreF32(s.item + 36, Vec3Length(velocity));
    InitPool5FEE0Item(s.item);
    StoreS32(s.item + 44, value);
    return s.index;
  }
  const std::uint32_t item = EffectItemOf(ep::k5FEE0, handle);
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  AddToFloat(item + 20, 0x40F360u);
  StoreS32(item + 44, value);
  StoreF32(item + 36, Vec3Length(velocity));
  return handle;
}

}  // namespace tavo::game
