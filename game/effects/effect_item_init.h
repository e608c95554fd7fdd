// The item pre-sets of the effect pools: what a reset writes into every item
// of a pool, and what a spawner writes into the item it has just taken. Each
// writes only its own fields, in the order given, drawing its random values
// (RandomTableFloat, GuestRandom) in that order; every other byte of the item
// keeps its old value.
#pragma once

#include <cstdint>

namespace tavo::game {

// Random values the pre-sets and spawners share. R8: the integer part of
// (r + 1.0) x 128 from a fresh table value, 128..255.
std::int32_t EffectRandomByte();
// The low 16 bits of (GR + GR) / 2, two fresh GuestRandom values added with
// wrap-around and divided signed toward zero.
std::uint16_t HalfOfTwoGuestRandoms();
// The start frame: uint(r x g) + the effect frame counter, wrapping, g the
// float at `g_address`.
std::uint32_t EffectStartFrame(std::uint32_t g_address);
// The same as a float sum: uint(r x g + float(counter)), the counter converted
// unsigned and the sum by the FPU rule.
std::uint32_t FloatSumStartFrame(std::uint32_t g_address);
// Stores the four floats of a vector at `dst`.
void StoreEffectVector(std::uint32_t dst, float x, float y, float z, float w);

// Word +16 (+0x268E0, +0x5FAD0, +0x62410), +32 (+0x30700, +0x28400), +36
// (+0x38320) or +48 (+0x2E2E0, +0x5F2C0, +0x604F0) = 0; half +32 (+0x24650) = 0.
void ClearItemWord16(std::uint32_t item);
void ClearItemWord32(std::uint32_t item);
void ClearItemWord36(std::uint32_t item);
void ClearItemWord48(std::uint32_t item);
void ClearItemHalf32(std::uint32_t item);

void InitParticleTrail(std::uint32_t item);      // +0x00000, +0x247E0
void InitParticleBurstItem(std::uint32_t item);  // +0x31710
void InitPool22220Item(std::uint32_t item);
void InitEngineExhaustItem(std::uint32_t item);  // +0x22C30
void InitPool22E40Item(std::uint32_t item);
void InitPool267F0Item(std::uint32_t item);
void InitPuffTrail(std::uint32_t item);          // +0x274F0
void InitPool2B430Item(std::uint32_t item);
void InitPool2B6C0Item(std::uint32_t item);
void InitPool2DCD0Item(std::uint32_t item);
void InitPool2E4F0Item(std::uint32_t item);
void InitPool38B30Item(std::uint32_t item);
void InitPool61940Item(std::uint32_t item);
void InitPool3FF90Item(std::uint32_t item);      // the life follows the unit type half +46
void InitPool5FEE0Item(std::uint32_t item);
void InitPool61F00Item(std::uint32_t item);      // the formation
void InitPool5E490Item(std::uint32_t item);
void InitPool5D880Item(std::uint32_t item);      // the life follows the mission
void InitSequenceSlotItem(std::uint32_t item);   // +0x61BE0
void InitPool5E8A0Item(std::uint32_t item);
void InitPool61420Item(std::uint32_t item);
void InitRibbonTrail(std::uint32_t item);        // +0x4A830
void InitExplosionItem(std::uint32_t item);      // +0x447D0
void InitPool61AD0Item(std::uint32_t item);      // the life follows the mission
void InitPool39F40Item(std::uint32_t item);
void InitMuzzleFlashItem(std::uint32_t item);    // +0x5EAB0
void InitUnitLaunchItem(std::uint32_t item);     // +0x5D070
void InitPool60D00Item(std::uint32_t item);
void InitLowAltitudeItem(std::uint32_t item);    // +0x5B050
void InitPool61010Item(std::uint32_t item);
void InitPool47800Item(std::uint32_t item);
void InitPool61630Item(std::uint32_t item);
void InitPool61DF0Item(std::uint32_t item);

}  // namespace tavo::game
