// Positional sound: the pan law that turns a world position into a left and a
// right level relative to a listener, the positional event rings played with
// a distance delay and distance bands, the players' one-shot lists, the
// contact sounds and the extra looping sound whose level follows a value.
//
// A listener is the guest address of a 32-byte block: a position vector
// followed by the rotation angles. Every level goes through the requests with
// explicit levels (sound/sound.h).
#pragma once

#include <cstdint>

namespace tavo::game {

namespace positional_addr {
// Event rings: capacities and ring addresses (game data), the kind table.
constexpr std::uint32_t kRingCapacities = 0x34E620u;  // 3 words
constexpr std::uint32_t kRingAddresses = 0x34E630u;   // 3 words
constexpr std::uint32_t kEventKinds = 0x34E640u;      // 16 bytes per kind
constexpr std::uint32_t kRing0 = 0x34E770u;
constexpr std::uint32_t kRing1 = 0x34EB90u;
constexpr std::uint32_t kRing2 = 0x34EFB0u;
// Player one-shot lists, their sound pairs and their request.
constexpr std::uint32_t kPlayerLists = 0x351E50u;  // 272 bytes per player
constexpr std::uint32_t kPlayerSoundPairs = 0x351D80u;  // 12 bytes per sound kind
constexpr std::uint32_t kPlayerRequest = 0x42A930u;
// Contact sounds.
constexpr std::uint32_t kContactRequest = 0x424170u;
constexpr std::uint32_t kContactCount = 0x4241C0u;
constexpr std::uint32_t kContactStates = 0x4241C4u;  // 3 words
constexpr std::uint32_t kContactReference = 0x4241D0u;
constexpr std::uint32_t kContactSources = 0x4241E0u;  // 3 words
constexpr std::uint32_t kContactKinds = 0x33D790u;    // 20 bytes per kind
constexpr std::uint32_t kContactFactor1 = 0x4068F0u;  // double
constexpr std::uint32_t kContactFactor2 = 0x4068F8u;  // double
// Extra looping sound.
constexpr std::uint32_t kExtraRequest = 0x4241F0u;
constexpr std::uint32_t kExtraEntry = 0x424238u;
constexpr std::uint32_t kExtraState = 0x42423Cu;
constexpr std::uint32_t kExtraReference = 0x424240u;
constexpr std::uint32_t kExtraEntries = 0x406900u;  // 8 bytes per entry
constexpr std::uint32_t kExtraFactors = 0x406910u;  // floats
}  // namespace positional_addr

// Offsets of an event record (ring + 32 + 128 * slot).
namespace sound_event {
constexpr std::uint32_t kRequest = 0;
constexpr std::uint32_t kPosition = 80;
constexpr std::uint32_t kKind = 96;
constexpr std::uint32_t kState = 104;
constexpr std::uint32_t kDelay = 108;
constexpr std::uint32_t kDistance = 112;
}  // namespace sound_event

// One side's signed level: level * factor moved away from 0 by base, clamped
// to -255..255 (0 when level + base is not positive).
float PanLevel(float factor, std::int32_t level, std::int32_t base);
// The left and right levels (floats written to left_out and right_out) of a
// source `distance` away: 255 - distance / range, panned by the source's
// bearing seen from the listener, each side's magnitude.
void PositionalLevels(float distance, std::uint32_t left_out, std::uint32_t right_out, float range,
                      std::int32_t base, std::uint32_t source, std::uint32_t listener, std::uint32_t angles);

// Queues a positional event of a kind at a guest position; 1, or 0 for kinds
// above 18.
std::uint32_t QueueSoundEvent(std::uint32_t kind, std::uint32_t position);
// Plays the queued events heard by a listener; once per flight frame.
void PlaySoundEvents(std::uint32_t listener);
// Lists a one-shot sound for a player; 1, or 0 when the list is full.
std::uint32_t QueuePlayerSound(std::uint32_t request);
// Plays a player's listed one-shots for a listener and empties the list.
void PlayPlayerSounds(std::uint32_t player, std::uint32_t listener);

// Contact sounds.
void AddLoopSound(std::uint32_t source);
void ClearLoopSounds();
void ResetLoopSounds();
void UpdateLoopSounds(std::uint32_t listener, std::uint32_t selector);

// The extra looping sound.
void SelectExtraLoopSound(std::uint32_t entry);
void UpdateExtraLoopSound(std::uint32_t value_record, std::uint32_t start, std::uint32_t factor_index);
std::int32_t StopExtraLoopSound();

}  // namespace tavo::game
