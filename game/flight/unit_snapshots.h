// Snapshots that let play continue exactly where it stopped after an
// in-engine sequence or the replay: every unit's motion state (72-byte unit
// snapshots) and every player aircraft's control state (80-byte control
// snapshots). The records come from the work arena at every mission start;
// their addresses are in the two word tables below.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kUnitSnapshotTable = 0x2A2660u;     // u32 per unit index
constexpr std::uint32_t kControlSnapshotTable = 0x410678u;  // u32 per player
constexpr std::uint32_t kUnitSnapshotBytes = 72;
constexpr std::uint32_t kControlSnapshotBytes = 80;
constexpr std::uint32_t kExplosionEffectTable = 0x2A1F10u;  // u32 effect code per index (game data)

// Unit snapshot (72 bytes).
namespace unit_snapshot {
constexpr std::uint32_t kPosition = 0;     // 3 words: unit +0, +4, +8
constexpr std::uint32_t kAngles = 12;      // 3 words: unit +16, +20, +24
constexpr std::uint32_t kVelocity = 24;    // 3 words: unit +32, +36, +40
constexpr std::uint32_t kFlags = 36;       // 3 words: unit +72, +76, +80
constexpr std::uint32_t kEffectFlags = 48; // u16: unit +86
constexpr std::uint32_t kVariant = 50;     // byte: unit +90
constexpr std::uint32_t kHandles = 52;     // 3 words: unit +124, +128, +132
constexpr std::uint32_t kSize = 64;        // word: unit +112
constexpr std::uint32_t kModelSize = 68;   // word: unit +116
}  // namespace unit_snapshot

// Control snapshot (80 bytes).
namespace control_snapshot {
constexpr std::uint32_t kByte329 = 0;        // aircraft byte +329
constexpr std::uint32_t kPairBytes = 1;      // aircraft bytes +649, +650
constexpr std::uint32_t kControls = 4;       // 8 bytes, control floats x 255
constexpr std::uint32_t kPartMode = 12;      // aircraft byte +640
constexpr std::uint32_t kPartChannels = 13;  // 3 bytes, floats +608..+616 x 255
constexpr std::uint32_t kWords = 16;         // 8 words: aircraft +660..+688
constexpr std::uint32_t kPairA = 48;         // 2 words: aircraft +692, +696
constexpr std::uint32_t kPairB = 56;         // 2 words: aircraft +700, +704
constexpr std::uint32_t kPairC = 64;         // 2 words: aircraft +708, +712
constexpr std::uint32_t kPairD = 72;         // 2 words: aircraft +716, +720
}  // namespace control_snapshot

// Copies every unit of the unit table into its unit snapshot.
void SaveUnitSnapshot();
// Copies every unit snapshot back into its unit.
void RestoreUnitSnapshot();
// Copies every player aircraft's control state into its control snapshot.
void SaveControlSnapshot();
// Copies every control snapshot back and lets the part animation follow.
void RestoreControlSnapshot();
// Sets every unit's effect handles (and its aircraft's, for aircraft) to none.
void ResetUnitEffectHandles();
// The explosion effect code of an effect index (255: by the kind).
std::uint32_t GetExplosionEffectCode(std::uint32_t index, std::int32_t kind);

}  // namespace tavo::game
