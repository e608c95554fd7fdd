// Small routines of the world module that other areas call: the start value
// of the effect renderers' pseudo-random sequences, the initialiser of the
// 16-byte request record of a front-end page, and two setters of the flight
// ModelSet (model_sets.h) used by the unit spawning and the mission starts.
#pragma once

#include <cstdint>

namespace tavo::game {

// The guest word at `dest` := n x 60969 + 1, in 32-bit wrap-around arithmetic.
void SeedFromIndex(std::uint32_t dest, std::int32_t n);
// record +12 := value, +0 := 0, +8 := 0 (+4 untouched); returns the record.
std::uint32_t InitRequestRecord(std::uint32_t record, std::uint32_t value);
// The player's second light colour word of the ModelSet.
void SetModelSetEntry(std::uint32_t model_set, std::int32_t player, std::uint32_t value);
// A flag of 0 sets bit 0 of the ModelSet's flag word (the player models'
// node effects are not drawn), any other flag clears it; no other bit moves.
void SetModelSetEnabled(std::uint32_t model_set, std::uint32_t flag);

}  // namespace tavo::game
