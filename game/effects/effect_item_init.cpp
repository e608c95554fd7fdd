/*
 * Puts effect pool items into their starting state, one routine per item layout: counters go to
 * zero, and some fields get a life, a start frame or a random variation. Each routine writes just
 * the fields it names and leaves the rest of the item alone. Random values come from two sources,
 * and the order of the draws decides which field receives which value. InitPool3FF90Item also
 * reads the item, which must already hold its unit type.
 */
#include "effects/effect_item_init.h"

#include "effects/effect_arena.h"
#include "framework/maths.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FloatToUnsigned;
using guest::FpuAdd;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// Two fresh GuestRandom values added with 32-bit wrap-around.
std::uint32_t TwoGuestRandoms() {
  const std::uint32_t a = sce::GuestRandom();
  return a + sce::GuestRandom();
}

// Pools whose only pre-set is three fields: word +age = 0, half = B(r) mod 67, float = r.
void InitAgeVariantPhase(std::uint32_t item, std::uint32_t age, std::uint32_t variant, std::uint32_t phase) {
  // The arguments are byte offsets, which lets pools with different layouts share the routine. The
  // byte is drawn before the float. A byte of 200 gives variant 66 and 201 gives 0.
  StoreU32(item + age, 0);
  StoreU16(item + variant, static_cast<std::uint16_t>(EffectRandomByte() % 67));
  StoreF32(item + phase, RandomTableFloat());
}

// word +age = 0, word +shade = B(r) - 128, float +phase = r (in that order).
void InitAgeShadePhase(std::uint32_t item, std::uint32_t age, std::uint32_t shade, std::uint32_t phase) {
  StoreU32(item + age, 0);
  // Kept signed: a byte of 0 gives -128 and 200 gives 72.
  StoreS32(item + shade, EffectRandomByte() - 128);
  StoreF32(item + phase, RandomTableFloat());
}

}  // namespace

std::int32_t EffectRandomByte() { return UnitFloatToByte(RandomTableFloat()); }

std::uint16_t HalfOfTwoGuestRandoms() {
  // The sum is halved as a signed number, rounding towards zero, and then cut to 16 bits:
  // 0xFFFFFFFD is -3, gives -1 and is returned as 0xFFFF, where a shift would give 0xFFFE.
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(TwoGuestRandoms()) / 2);
}

std::uint32_t EffectStartFrame(std::uint32_t g_address) {
  // The random delay is made a whole number before the integer counter is added: a scaled value of
  // 45.0 at frame 1000 gives 1045.
  return FloatToUnsigned(RandomTableFloat() * LoadF32(g_address)) + GetEffectFrameCounter();
}

std::uint32_t FloatSumStartFrame(std::uint32_t g_address) {
  const float scaled = RandomTableFloat() * LoadF32(g_address);
  // Here the sum is formed in single precision, which cannot hold every whole number above
  // 16777216, so the two start frame routines are not interchangeable at large counter values.
  return FloatToUnsigned(FpuAdd(scaled, FpuUnsignedToFloat(GetEffectFrameCounter())));
}

void StoreEffectVector(std::uint32_t dst, float x, float y, float z, float w) {
  StoreF32(dst, x);
  StoreF32(dst + 4, y);
  StoreF32(dst + 8, z);
  StoreF32(dst + 12, w);
}

void ClearItemWord16(std::uint32_t item) { StoreU32(item + 16, 0); }
void ClearItemWord32(std::uint32_t item) { StoreU32(item + 32, 0); }
void ClearItemWord36(std::uint32_t item) { StoreU32(item + 36, 0); }
void ClearItemWord48(std::uint32_t item) { StoreU32(item + 48, 0); }
// Clears 16 bits only; the half at +34 stays as it was.
void ClearItemHalf32(std::uint32_t item) { StoreU16(item + 32, 0); }

void InitParticleTrail(std::uint32_t item) {
  for (const std::uint32_t field : {244u, 240u, 232u, 236u}) StoreU32(item + field, 0);
}

void InitParticleBurstItem(std::uint32_t item) {
  for (const std::uint32_t field : {408u, 308u, 312u, 388u, 392u}) StoreU32(item + field, 0);
}

void InitPool22220Item(std::uint32_t item) {
  StoreU16(item + 16, 0);
  StoreU16(item + 18, 0);
}

void InitEngineExhaustItem(std::uint32_t item) {
  StoreU8(item + 57, 0);
  StoreU8(item + 58, 0);
  for (const std::uint32_t field : {36u, 52u, 48u, 44u, 40u}) StoreU32(item + field, 0);
}

void InitPool22E40Item(std::uint32_t item) {
  StoreU16(item + 80, 0);
  StoreU32(item + 72, 0);
  StoreU32(item + 76, 0);
}

void InitPool267F0Item(std::uint32_t item) {
  for (const std::uint32_t field : {196u, 200u, 192u, 184u, 188u}) StoreU32(item + field, 0);
  // Starts at -1, unlike the zeroed words above, so it cannot join the loop.
  StoreS32(item + 212, -1);
  StoreU32(item + 48, EffectStartFrame(0x40FF10u));
}

void InitPuffTrail(std::uint32_t item) {
  for (const std::uint32_t field : {164u, 208u, 212u, 168u}) StoreU32(item + field, 0);
}

void InitPool2B430Item(std::uint32_t item) {
  StoreU16(item + 32, 0);
  StoreU32(item + 64, 0);
  StoreU16(item + 34, 0);
  StoreU32(item + 68, 0);
}

void InitPool2B6C0Item(std::uint32_t item) { StoreU32(item + 272, 0); }

void InitPool2DCD0Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU32(item + 36, 0);
  // A float sum, unlike the integer start frame.
  StoreU32(item + 40, FloatSumStartFrame(0x40FE1Cu));
}

void InitPool2E4F0Item(std::uint32_t item) {
  for (const std::uint32_t field : {240u, 244u, 200u, 196u, 256u}) StoreU32(item + field, 0);
  StoreU32(item + 260, 12);
  StoreU32(item + 248, 60);
  StoreU32(item + 252, EffectStartFrame(0x40FDB8u));
}

void InitPool38B30Item(std::uint32_t item) {
  for (const std::uint32_t field : {68u, 56u, 52u, 64u}) StoreU32(item + field, 0);
}

void InitPool61940Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU16(item + 44, static_cast<std::uint16_t>(TwoGuestRandoms() & 0x7Fu));
  StoreF32(item + 40, RandomTableFloat());
  StoreF32(item + 36, 360.0f);
}

void InitPool3FF90Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  // (r x T + 1.0) x F x 60, T and F by the unit type.
  std::uint32_t t_address = 0x40F38Cu;
  float f = 18.0f;
  // For type 96 the spread is 0, so the result is exactly (0 + 1) x 2 x 60 = 120. A random value
  // is still drawn below, which keeps the number of draws equal for every type.
  bool no_spread = false;
  // Types not listed keep the defaults set above: the T at 0x40F38C and an F of 18.
  switch (LoadS16(item + 46)) {
    case 0: t_address = 0x40F36Cu, f = 10.0f; break;
    case 96: no_spread = true, f = 2.0f; break;
    case 210: t_address = 0x40F388u, f = 22.0f; break;
    case 211: t_address = 0x40F384u, f = 22.0f; break;
    case 212: t_address = 0x40F378u, f = 13.0f; break;
    case 213: t_address = 0x40F374u, f = 12.0f; break;
    case 223: t_address = 0x40F364u, f = LoadF32(0x40F368u); break;
    case 224: t_address = 0x40F37Cu, f = 14.0f; break;
    case 225: t_address = 0x40F380u, f = 16.0f; break;
    case 231: t_address = 0x40F370u, f = 10.0f; break;
    default: break;
  }
  const float t = no_spread ? 0.0f : LoadF32(t_address);
  // With r 0.5, T 0.2 and F 10 this is 1.1 x 10 x 60 = 660.
  StoreF32(item + 28, FpuAdd(RandomTableFloat() * t, 1.0f) * f * 60.0f);
  StoreU16(item + 44, static_cast<std::uint16_t>(EffectRandomByte() - 128));
}

void InitPool5FEE0Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU32(item + 40, TwoGuestRandoms() & 0x7Fu);
}

void InitPool61F00Item(std::uint32_t item) {
  StoreF32(item + 1268, 0.0f);
  StoreS32(item + 1264, -1);
  // Three draws are summed and the low nine bits kept, giving 0 to 511.
  const std::uint32_t sum = TwoGuestRandoms() + sce::GuestRandom();
  StoreU16(item + 1272, static_cast<std::uint16_t>(sum & 0x1FFu));
}

void InitPool5E490Item(std::uint32_t item) {
  StoreU32(item + 16, 0);
  StoreU16(item + 24, static_cast<std::uint16_t>(sce::GuestRandom() >> 15));
  StoreF32(item + 20, RandomTableFloat());
}

void InitPool5D880Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU16(item + 44, HalfOfTwoGuestRandoms());
  StoreF32(item + 40, RandomTableFloat());
  float life = 180.0f;
  if (GetMissionNumber() > 18) {
    const float s = LoadF32(LoadU32(effect_arena::kResourceDescriptorPointer) + 32);
    // Gives (s + 2s x r) x 60, so with s 1 and r 0.5 the life is 120. The descriptor is read and
    // the extra random value drawn only for missions above 18.
    life = FpuAdd(s, FpuAdd(s, s) * RandomTableFloat()) * 60.0f;
  }
  StoreF32(item + 36, life);
}

void InitSequenceSlotItem(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU16(item + 48, static_cast<std::uint16_t>(TwoGuestRandoms() & 0x1FFFu));
  StoreF32(item + 36, 240.0f);
}

void InitPool5E8A0Item(std::uint32_t item) {
  StoreU32(item + 4, 0);
  StoreF32(item + 0, -100.0f);
  StoreU16(item + 12, HalfOfTwoGuestRandoms());
  const float a = RandomTableFloat();
  const float b = RandomTableFloat();
  // Two separate draws are subtracted from 4: 0.5 and 0.5 give 3 x 60 = 180.
  StoreF32(item + 8, FpuSub(4.0f, FpuAdd(a, b)) * 60.0f);
}

void InitPool61420Item(std::uint32_t item) {
  StoreU32(item + 16, 0);
  // All bits set, which reads as -1 if the half is taken as signed.
  StoreU16(item + 20, 0xFFFFu);
}

void InitRibbonTrail(std::uint32_t item) {
  StoreU16(item + 520, 0);
  StoreU32(item + 516, 0);
  StoreU32(item + 512, 0);
  StoreU16(item + 522, 0);
}

void InitExplosionItem(std::uint32_t item) { InitAgeVariantPhase(item, 32, 40, 36); }

void InitPool61AD0Item(std::uint32_t item) {
  StoreU32(item + 16, 0);
  StoreU16(item + 24, static_cast<std::uint16_t>(EffectRandomByte() % 67));
  StoreF32(item + 20, GetMissionNumber() == 4 ? 300.0f : 132.0f);
}

void InitPool39F40Item(std::uint32_t item) {
  StoreU32(item + 12, 0);
  // A spread of 24 either way around 192: r 0 gives 216, r 0.5 gives 192 and r 1 gives 168.
  StoreF32(item + 28, FpuAdd(192.0f, FpuSub(0.5f, RandomTableFloat()) * 192.0f * 0.25f));
  StoreF32(item + 32, RandomTableFloat());
  StoreS32(item + 36, EffectRandomByte() - 128);
}

void InitMuzzleFlashItem(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreS32(item + 40, EffectRandomByte() % 43);
}

void InitUnitLaunchItem(std::uint32_t item) { InitAgeShadePhase(item, 16, 20, 24); }

void InitPool60D00Item(std::uint32_t item) { InitAgeShadePhase(item, 32, 36, 40); }

void InitLowAltitudeItem(std::uint32_t item) {
  StoreU32(item + 12, 0);
  StoreF32(item + 32, RandomTableFloat());
  StoreS32(item + 48, EffectRandomByte() - 128);
}

void InitPool61010Item(std::uint32_t item) { InitAgeVariantPhase(item, 48, 60, 56); }

void InitPool47800Item(std::uint32_t item) { InitAgeVariantPhase(item, 32, 44, 36); }

void InitPool61630Item(std::uint32_t item) {
  StoreU32(item + 32, 0);
  StoreU32(item + 40, (sce::GuestRandom() >> 15) & 0x7Fu);
}

void InitPool61DF0Item(std::uint32_t item) {
  StoreU32(item + 16, 0);
  // The variant is a full word here, so InitAgeVariantPhase, which stores a half, does not fit.
  StoreS32(item + 24, EffectRandomByte() % 67);
  StoreF32(item + 20, RandomTableFloat());
}

}  // namespace tavo::game
