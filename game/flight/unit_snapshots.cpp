/*
 * Moves flight state between the live guest records and compact snapshot records, in both
 * directions. Unit fields travel as raw words, halfwords and bytes, so they come back bit for bit,
 * while eleven aircraft floats are squeezed into one byte each and come back rounded. One field
 * walker serves both unit directions, and the lambdas handed to it decide which side is written.
 * Snapshot addresses come from two word tables that must be filled beforehand, and a restore
 * expects the unit and player counts of the save. The handle reset works on the same live fields
 * the snapshots carry.
 */
#include "flight/unit_snapshots.h"

#include <cstdint>

#include "flight/flight_work_area.h"
#include "flight/unit_records.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/models/part_animation.h"

namespace tavo::game {

using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kMaxPlayers = 2;

// Unit record fields copied into the snapshot.
constexpr std::uint32_t kUnitFlagsA = 72;
constexpr std::uint32_t kUnitEffectFlags = 86;
constexpr std::uint32_t kUnitVariant = 90;
constexpr std::uint32_t kUnitHandles = 124;
constexpr std::uint32_t kUnitSize = 112;
constexpr std::uint32_t kUnitModelSize = 116;

// Aircraft record fields of the control snapshot.
namespace air {
constexpr std::uint32_t kByte329 = 329;
constexpr std::uint32_t kPairBytes = 649;  // 2 bytes
constexpr std::uint32_t kPartMode = 640;
constexpr std::uint32_t kWords = 660;      // 8 words
constexpr std::uint32_t kPairA = 692;      // 2 words
constexpr std::uint32_t kPairB = 700;
constexpr std::uint32_t kPairC = 708;
constexpr std::uint32_t kPairD = 716;
}  // namespace air

// {aircraft float, snapshot byte} of the eight controls and the three part
// channels, in the order they are copied.
struct FloatByte {
  std::uint32_t aircraft;
  std::uint32_t snapshot;
};
constexpr FloatByte kControlBytes[] = {{576, 4}, {592, 5}, {600, 6}, {596, 7},
                                       {584, 8}, {588, 9}, {604, 10}, {580, 11}};
// Kept apart from the controls because a restore runs the part animation between the two groups.
constexpr FloatByte kChannelBytes[] = {{608, 13}, {612, 14}, {616, 15}};

// Units in use, bounded to the table's records.
std::uint32_t UnitCount() {
  const std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderAddressWord) + unit_table_header::kCount);
  // The address table has 255 words, so a count of 300 would take unrelated guest words for record
  // addresses.
  if (count > kUnitRecordCount) {
    LogOnce("flight:snapshot-units", platform::kLogWarn, "game",
            "Unit table holds %u units; only the first %u are copied", count, kUnitRecordCount);
    return kUnitRecordCount;
  }
  return count;
}

// Players of the mission, bounded to the two control snapshots.
std::uint32_t PlayerCount() {
  const std::uint32_t count = LoadU8(LoadU32(kMissionContextWord) + mission_byte::kPlayerCount);
  if (count > kMaxPlayers) {
    LogOnce("flight:snapshot-players", platform::kLogWarn, "game",
            "Mission names %u players; only the first %u control states are copied", count, kMaxPlayers);
    return kMaxPlayers;
  }
  return count;
}

// Player numbers double as unit indices here: players 0 and 1 are units 0 and 1, whose kind block
// is the aircraft state.
std::uint32_t Aircraft(std::uint32_t player) { return LoadU32(UnitRecordAt(player) + unit_rec::kKindBlock); }

void CopyWords(std::uint32_t dst, std::uint32_t src, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) StoreU32(dst + 4 * i, LoadU32(src + 4 * i));
}

// The unit's fields and the snapshot's, in the table's order.
template <typename Copy32, typename Copy16, typename Copy8>
void ForEachUnitField(std::uint32_t unit, std::uint32_t snap, Copy32 word, Copy16 half, Copy8 byte) {
  // Three of four words are copied; the live position's w is left alone and so stays at the 1.0
  // set by the reset.
  for (std::uint32_t i = 0; i < 3; ++i) word(unit + unit_rec::kPosition + 4 * i, snap + unit_snapshot::kPosition + 4 * i);
  for (std::uint32_t i = 0; i < 3; ++i) word(unit + unit_rec::kAngles + 4 * i, snap + unit_snapshot::kAngles + 4 * i);
  for (std::uint32_t i = 0; i < 3; ++i) word(unit + unit_rec::kVelocity + 4 * i, snap + unit_snapshot::kVelocity + 4 * i);
  // Flags A, B and C are adjacent at +72, +76 and +80, so one loop takes all three.
  for (std::uint32_t i = 0; i < 3; ++i) word(unit + kUnitFlagsA + 4 * i, snap + unit_snapshot::kFlags + 4 * i);
  half(unit + kUnitEffectFlags, snap + unit_snapshot::kEffectFlags);
  // This byte lands at snapshot +50, and the handles resume at +52 to stay word aligned; +51 is
  // not written.
  byte(unit + kUnitVariant, snap + unit_snapshot::kVariant);
  for (std::uint32_t i = 0; i < 3; ++i) word(unit + kUnitHandles + 4 * i, snap + unit_snapshot::kHandles + 4 * i);
  word(unit + kUnitSize, snap + unit_snapshot::kSize);
  word(unit + kUnitModelSize, snap + unit_snapshot::kModelSize);
}

// A control float as its snapshot byte: x 255, converted with saturation, low byte.
std::uint8_t ControlByte(float value) {
  // The encoding holds for 0.0 to 1.0, where 1.0 becomes 255 and comes back as 1.0. Outside that
  // range the low byte wraps: 2.0 gives 510, stored as 254, and -1.0 gives -255, stored as 1.
  return static_cast<std::uint8_t>(FpuFloatToInt(FpuMul(value, 255.0f)) & 0xFF);
}
// A snapshot byte back as its control float.
float ControlFloat(std::uint8_t byte) { return FpuDiv(FpuFromDouble(static_cast<double>(byte)), 255.0f); }

}  // namespace

void SaveUnitSnapshot() {
  const std::uint32_t count = UnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    ForEachUnitField(
        UnitRecordAt(i), LoadU32(kUnitSnapshotTable + 4 * i),
        [](std::uint32_t u, std::uint32_t s) { StoreU32(s, LoadU32(u)); },
        [](std::uint32_t u, std::uint32_t s) { StoreU16(s, LoadU16(u)); },
        [](std::uint32_t u, std::uint32_t s) { StoreU8(s, LoadU8(u)); });
  }
}

// Same walk as the save with source and destination swapped in the lambdas, so a field added to
// the walker is handled in both directions. The count is read again here, not remembered from the
// save.
void RestoreUnitSnapshot() {
  const std::uint32_t count = UnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    ForEachUnitField(
        UnitRecordAt(i), LoadU32(kUnitSnapshotTable + 4 * i),
        [](std::uint32_t u, std::uint32_t s) { StoreU32(u, LoadU32(s)); },
        [](std::uint32_t u, std::uint32_t s) { StoreU16(u, LoadU16(s)); },
        [](std::uint32_t u, std::uint32_t s) { StoreU8(u, LoadU8(s)); });
  }
}

void SaveControlSnapshot() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    // The aircraft state must exist already, since its address is taken from the unit's kind
    // block.
    const std::uint32_t a = Aircraft(p);
    const std::uint32_t s = LoadU32(kControlSnapshotTable + 4 * p);
    StoreU8(s + control_snapshot::kByte329, LoadU8(a + air::kByte329));
    for (const FloatByte& e : kControlBytes) StoreU8(s + e.snapshot, ControlByte(LoadF32(a + e.aircraft)));
    StoreU8(s + control_snapshot::kPartMode, LoadU8(a + air::kPartMode));
    for (const FloatByte& e : kChannelBytes) StoreU8(s + e.snapshot, ControlByte(LoadF32(a + e.aircraft)));
    CopyWords(s + control_snapshot::kWords, a + air::kWords, 8);
    // Each pass copies one word of the four pairs and one of the two pair bytes; restoring follows
    // the same order.
    for (std::uint32_t j = 0; j < 2; ++j) {
      StoreU32(s + control_snapshot::kPairC + 4 * j, LoadU32(a + air::kPairC + 4 * j));
      StoreU32(s + control_snapshot::kPairA + 4 * j, LoadU32(a + air::kPairA + 4 * j));
      StoreU32(s + control_snapshot::kPairD + 4 * j, LoadU32(a + air::kPairD + 4 * j));
      StoreU32(s + control_snapshot::kPairB + 4 * j, LoadU32(a + air::kPairB + 4 * j));
      StoreU8(s + control_snapshot::kPairBytes + j, LoadU8(a + air::kPairBytes + j));
    }
  }
}

void RestoreControlSnapshot() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t a = Aircraft(p);
    const std::uint32_t s = LoadU32(kControlSnapshotTable + 4 * p);
    StoreU8(a + air::kByte329, LoadU8(s + control_snapshot::kByte329));
    for (const FloatByte& e : kControlBytes) StoreF32(a + e.aircraft, ControlFloat(LoadU8(s + e.snapshot)));
    // The controls have to be back before this call so that the parts follow the restored values.
    // Part mode and the three channels are written after it, so the saved values win over whatever
    // the animation leaves there.
    AnimateAircraftParts(p, 1);
    StoreU8(a + air::kPartMode, LoadU8(s + control_snapshot::kPartMode));
    for (const FloatByte& e : kChannelBytes) StoreF32(a + e.aircraft, ControlFloat(LoadU8(s + e.snapshot)));
    CopyWords(a + air::kWords, s + control_snapshot::kWords, 8);
    for (std::uint32_t j = 0; j < 2; ++j) {
      StoreU32(a + air::kPairC + 4 * j, LoadU32(s + control_snapshot::kPairC + 4 * j));
      StoreU32(a + air::kPairA + 4 * j, LoadU32(s + control_snapshot::kPairA + 4 * j));
      StoreU32(a + air::kPairD + 4 * j, LoadU32(s + control_snapshot::kPairD + 4 * j));
      StoreU32(a + air::kPairB + 4 * j, LoadU32(s + control_snapshot::kPairB + 4 * j));
      StoreU8(a + air::kPairBytes + j, LoadU8(s + control_snapshot::kPairBytes + j));
    }
  }
}

void ResetUnitEffectHandles() {
  const std::uint32_t count = UnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t u = UnitRecordAt(i);
    StoreU32(u + kUnitHandles + 0, 0xFFFFFFFFu);
    StoreU32(u + kUnitHandles + 8, 0xFFFFFFFFu);
    StoreU32(u + kUnitHandles + 4, 0xFFFFFFFFu);
    // The fields below exist in the 1216-byte aircraft state alone. The blocks of AI aircraft and
    // ground units are 272 and 208 bytes long, so these offsets would land in other arena data.
    if (LoadU8(u + unit_rec::kKind) != unit_kind::kPlayer) continue;
    const std::uint32_t a = LoadU32(u + unit_rec::kKindBlock);
    for (std::uint32_t w = 0; w < 8; ++w) StoreU32(a + air::kWords + 4 * w, 0xFFFFFFFFu);
    for (std::uint32_t j = 0; j < 2; ++j) {
      StoreU32(a + air::kPairC + 4 * j, 0xFFFFFFFFu);
      StoreU32(a + air::kPairA + 4 * j, 0xFFFFFFFFu);
      StoreU32(a + air::kPairD + 4 * j, 0xFFFFFFFFu);
      // Pair B and the pair bytes go to 0 instead of -1, the same start values CreateAircraftState
      // gives them.
      StoreU32(a + air::kPairB + 4 * j, 0);
      StoreU8(a + air::kPairBytes + j, 0);
    }
  }
}

std::uint32_t GetExplosionEffectCode(std::uint32_t index, std::int32_t kind) {
  // Index 255 has no table entry, so the kind decides: 0, 1 and negative kinds give 129, others
  // 181. Other indices are not bounded here; index 3 reads the word at table +12.
  if (index == kUnitIndexNone) return kind < 2 ? 129u : 181u;
  return LoadU32(kExplosionEffectTable + 4 * index);
}

}  // namespace tavo::game
