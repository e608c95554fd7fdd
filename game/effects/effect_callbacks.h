// The update callbacks of the effect pools: one frame of one item each,
// answering nonzero when the item's life is over (the walker then frees it).
// Most count a life counter and compare it with a limit; a few move their
// item, shed puffs, trim their trail rings and free the trail particles they
// own.
#pragma once

#include <cstdint>

namespace tavo::game {

// 1 when the float at `age` has reached `limit` (compared before anything
// changes; unordered counts as below), otherwise the age + 1.0 and 0.
std::int32_t AdvanceAge(std::uint32_t age, float limit);

std::int32_t UpdateParticleTrail(std::uint32_t item);  // +0x00000, +0x247E0
std::int32_t UpdatePool22220(std::uint32_t item);
std::int32_t UpdateEngineExhaust(std::uint32_t item);  // +0x22C30
std::int32_t UpdatePool22E40(std::uint32_t item);
std::int32_t UpdatePool24650(std::uint32_t item);
std::int32_t UpdatePool267F0(std::uint32_t item);
std::int32_t UpdatePool268E0(std::uint32_t item);
std::int32_t UpdatePuffTrail(std::uint32_t item);  // +0x274F0
std::int32_t UpdatePuff(std::uint32_t item);       // +0x28400
std::int32_t UpdatePool2B430(std::uint32_t item);
std::int32_t UpdatePool2B6C0(std::uint32_t item);
std::int32_t UpdatePool2DCD0(std::uint32_t item);
std::int32_t UpdatePool2E2E0(std::uint32_t item);
std::int32_t UpdatePool2E4F0(std::uint32_t item);
std::int32_t UpdateDefinedEffect(std::uint32_t item);        // +0x30700
std::int32_t UpdateSeededParticleBurst(std::uint32_t item);  // +0x31710
std::int32_t UpdatePool38320(std::uint32_t item);
std::int32_t UpdatePool38B30(std::uint32_t item);
std::int32_t UpdatePool39F40(std::uint32_t item);
std::int32_t UpdatePool3FF90(std::uint32_t item);
std::int32_t UpdateExplosion(std::uint32_t item);  // +0x447D0
std::int32_t UpdatePool47800(std::uint32_t item);
std::int32_t UpdateRibbonTrail(std::uint32_t item);  // +0x4A830
std::int32_t UpdatePool5B050(std::uint32_t item);
std::int32_t UpdatePool5D070(std::uint32_t item);
std::int32_t UpdatePool5D880(std::uint32_t item);
std::int32_t UpdatePool5E490(std::uint32_t item);
std::int32_t UpdatePool5E8A0(std::uint32_t item);
std::int32_t UpdatePool5EAB0(std::uint32_t item);
std::int32_t UpdatePool5F2C0(std::uint32_t item);
std::int32_t UpdatePool5FAD0(std::uint32_t item);
std::int32_t UpdatePool5FEE0(std::uint32_t item);
std::int32_t UpdatePool604F0(std::uint32_t item);
std::int32_t UpdatePool60D00(std::uint32_t item);
std::int32_t UpdatePool61010(std::uint32_t item);
std::int32_t UpdatePool61420(std::uint32_t item);
std::int32_t UpdatePool61630(std::uint32_t item);
std::int32_t UpdatePool61940(std::uint32_t item);
std::int32_t UpdatePool61AD0(std::uint32_t item);
std::int32_t UpdatePool61BE0(std::uint32_t item);
std::int32_t UpdatePool61DF0(std::uint32_t item);

}  // namespace tavo::game
