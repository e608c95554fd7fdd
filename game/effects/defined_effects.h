// Defined effects: the data-driven explosions, impacts and bursts. A kind
// word picks one of the 928-byte effect definitions of the game's effect
// resources; one spawner sets up a +0x30700 item from it and, as the kind's
// flags say, scatters seeded particle bursts (+0x31710) around the point and
// adds a +0x22220 flash.
//
// Kind word: bits 0x0F the definition index; 0x10 the point sits 2 units
// lower with w = 1.0 and burst directions point down; 0x20 adds a +0x22220
// flash; 0x40 scatters bursts; 0x100 takes the definition from the pointer
// table 0x2BB2B8 instead of the resource array.
//
// The set-up reseeds the defined-effect seed word 0x410C18 from the random
// table and the frame counter, so an effect's bursts depend only on those and
// its definition.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace defined_effect {
// The +0x30700 item.
constexpr std::uint32_t kPosition = 0;
constexpr std::uint32_t kVelocity = 16;
constexpr std::uint32_t kAge = 32;
constexpr std::uint32_t kLife = 36;
constexpr std::uint32_t kKind = 40;
constexpr std::uint32_t kStartFrame = 44;
constexpr std::uint32_t kDefinition = 48;

// Kind flags.
constexpr std::uint32_t kLowered = 0x10;
constexpr std::uint32_t kFlash = 0x20;
constexpr std::uint32_t kBursts = 0x40;
constexpr std::uint32_t kPointerTable = 0x100;

// The most bursts one set-up scatters: the pool holds 64, and a damaged count
// near 2^31 would otherwise keep drawing for minutes.
constexpr std::int32_t kMaxBursts = 1024;
}  // namespace defined_effect

// Takes a +0x30700 slot and sets it up; the index, or -1 (and nothing else
// happens) when the pool is full.
std::int32_t SpawnDefinedEffect(std::uint32_t position, std::uint32_t base, std::uint32_t velocity,
                                std::uint32_t kind);
// SpawnDefinedEffect with the velocity (0, 0, 0, 1.0).
std::int32_t SpawnDefinedEffectAt(std::uint32_t position, std::uint32_t base, std::uint32_t kind);
// SpawnDefinedEffect with the velocity before the base vector.
std::int32_t SpawnDefinedEffectMoving(std::uint32_t position, std::uint32_t velocity, std::uint32_t base,
                                      std::uint32_t kind);
// SpawnDefinedEffectAt with the kind word at 0x2BA2C0 + 4 x index.
void SpawnSequenceDefinedEffect(std::uint32_t position, std::uint32_t base, std::uint32_t index);
void SetUpDefinedEffect(std::uint32_t item, std::uint32_t position, std::uint32_t base, std::uint32_t velocity,
                        std::uint32_t kind);
// One +0x31710 burst: start point, unit direction and speed from the
// velocity, the value m, life, point limit (at most the slot's limit word)
// and slot.
void SetParticleBurstItem(float m, std::uint32_t item, std::uint32_t start, std::uint32_t velocity,
                          std::int32_t life, std::int32_t limit, std::int32_t slot);
// The +0x22220 flash of a defined effect (variant 0) or a puff (variant 1);
// its index, or -1 when the pool is full.
std::int32_t SpawnPool22220Effect(float size, std::uint32_t position, std::uint16_t variant);

}  // namespace tavo::game
