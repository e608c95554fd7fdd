/*
 * Builds a mission's units in guest memory: it takes the table's records from the work arena,
 * clears them and fills them from the mission's unit file. CreateUnitRecords has to run first,
 * since it stores the header and record addresses the rest loads. SpawnMissionUnits then works in
 * passes: placement, class values and a kind-specific block per unit, followed by the model table,
 * flight sound, sizes and ground heights, tracking tables, groups and categories. Later passes
 * depend on fields written by earlier ones, so their order matters. Blocks are allocated anew on
 * each spawn and reached through address words and byte offsets.
 */
#include "flight/unit_spawning.h"

#include "aircraft/player/aircraft_state.h"
#include "flight/flight_work_area.h"
#include "flight/mission_phases.h"
#include "flight/unit_records.h"
#include "framework/arena.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/flight_sound.h"
#include "vu0_math.h"
#include "world/models/part_animation.h"
#include "world/models/world_routines.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_models.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace u = unit_rec;
namespace h = unit_table_header;
namespace sp = unit_spawn_record;

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kCampaignRecordsByte = 0x2A0318u;  // bit 0: campaign completed
constexpr std::uint32_t kMission10BlockWord = 0x410674u;
constexpr std::uint32_t kMission15BlockWord = 0x410670u;
constexpr std::uint32_t kTrackingTableWords = 0x410648u;  // per player
constexpr std::uint32_t kPlayerAircraftDataWords = 0x410650u;  // per player
constexpr std::uint32_t kAiBlockWord = 0x4117B0u;
constexpr std::uint32_t kGroundBlockWord = 0x4117C0u;
constexpr std::uint32_t kModelSetWord = 0x4106A4u;
constexpr std::uint32_t kUnitStrengthBytes = 0x2A2388u;  // signed, by unit type
constexpr std::uint32_t kAircraftTypeRecords = 0x2A1CD8u;
constexpr std::uint32_t kAircraftTypeCount = 22;

// Game data floats: player and AI start speeds, the AI's two random scales,
// the spawn angle scale, the aircraft's and the AI's initial limits.
constexpr std::uint32_t kPlayerStartSpeed = 0x40DBC4u;
constexpr std::uint32_t kAiSpeedScale = 0x40DBC8u;
constexpr std::uint32_t kAiRandomScaleSide0 = 0x40DBCCu;
constexpr std::uint32_t kAiRandomScaleOther = 0x40DBD0u;
constexpr std::uint32_t kPlacementAngleScale = 0x40DBC0u;
constexpr std::uint32_t kAircraftLimitWord = 0x40DD60u;
constexpr std::uint32_t kAiLimitWord = 0x40E020u;

// Class record sizes of classes 1..10 (layout words 2..11).
constexpr std::uint32_t kClassRecordSizes[10] = {36, 20, 32, 36, 32, 40, 24, 32, 24, 20};
// A class outside 1 to 10 gets no class record; class 0 marks a player slot.
constexpr std::uint32_t kClassCount = 10;

// Header list of unit indices (+128..+130).
constexpr std::uint32_t kUnitListCapacity = 3;

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t ContextByte(std::uint32_t offset) { return LoadU8(MissionContext() + offset); }
std::uint32_t MissionNumber() { return ContextByte(mission_byte::kMissionId); }
std::uint32_t Header() { return LoadU32(kUnitTableHeaderAddressWord); }

std::uint32_t PlayerCount() {
  const std::uint32_t count = ContextByte(mission_byte::kPlayerCount);
  // Bounded because the per-player word tables, such as the tracking tables and the aircraft data
  // words, have room for two entries.
  return count > 2 ? 2 : count;
}

void SetBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) | bits); }
void ClearBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) & ~bits); }
// Both ends are written: from +0 to +44 is twelve words. A start above the end writes nothing.
void Fill32(std::uint32_t from, std::uint32_t to_inclusive, std::uint32_t value) {
  for (std::uint32_t a = from; a <= to_inclusive; a += 4) StoreU32(a, value);
}
void FillF32(std::uint32_t from, std::uint32_t to_inclusive, float value) {
  for (std::uint32_t a = from; a <= to_inclusive; a += 4) StoreF32(a, value);
}
void StoreVector(std::uint32_t a, float x, float y, float z, float w) {
  StoreF32(a, x);
  StoreF32(a + 4, y);
  StoreF32(a + 8, z);
  StoreF32(a + 12, w);
}

// (0, 0, speed, 0) rotated by the unit's angles (identity rotated Z, X, Y)
// into its velocity.
void SetStartVelocity(std::uint32_t unit, float speed) {
  // The frame holds the 64-byte matrix at 0 and the 16-byte vector at 64. The unit's angles must
  // already be set, which is why the callers run after ApplyPlacementRecord.
  GuestFrame frame(96);
  const std::uint32_t m = frame.at(0), v = frame.at(64);
  StoreF32(v + 8, speed);
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, unit + u::kAngles);
  sce::TransformVector(unit + u::kVelocity, m, v);
}

void Activate(std::uint32_t unit) {
  // The has-model flag picks the bits, so ApplyClassRecord must have run before. The drawn value
  // contains the plain active bit, so a test for active matches both cases.
  SetBits(unit + u::kFlagsB, (LoadU32(unit + u::kFlagsA) & unit_flags_a::kHasModel) ? unit_flags_b::kActiveDrawn
                                                                                    : unit_flags_b::kActive);
}

bool BonusUnitsAllowed() {
  // Takes both a difficulty of 2 or more and the completed-campaign bit.
  return ContextByte(mission_byte::kDifficulty) >= 2 && (LoadU8(kCampaignRecordsByte) & 1u) != 0;
}

// The unit file's variant for the difficulty, when it is a three-variant container.
std::uint32_t UnitFileBase() {
  const std::uint32_t file = LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kMissionFilePointers + 4 * 22);
  // A first word of 3 marks the container, followed by three byte offsets from the file's start.
  // Difficulties 0 and 1 use the offset at +4, 2 the one at +8, and 3 and above the one at +12.
  // Otherwise the file is itself the unit data.
  if (LoadU32(file) != 3) return file;
  const std::uint32_t difficulty = ContextByte(mission_byte::kDifficulty);
  const std::uint32_t slot = difficulty <= 1 ? 4 : difficulty == 2 ? 8 : 12;
  return file + LoadU32(file + slot);
}

// Units of the file, bounded to the 255 records of the table.
std::uint32_t BoundedUnitCount(std::uint32_t base) {
  // The count is a signed halfword, so a negative value means no units instead of a huge number.
  const std::int32_t count = LoadS16(base + 4);
  if (count < 0) return 0;
  if (static_cast<std::uint32_t>(count) > kUnitRecordCount) {
    LogOnce("units:file-count", platform::kLogWarn, "game", "Unit file names %d units; only the first %u are spawned",
            count, kUnitRecordCount);
    return kUnitRecordCount;
  }
  return static_cast<std::uint32_t>(count);
}

// Low byte of the saturating float-to-integer conversion.
std::uint8_t SaturatedByte(float x) { return static_cast<std::uint8_t>(FpuFloatToInt(x)); }

void ApplyClassRecord(std::uint32_t unit, std::uint32_t c) {
  StoreU8(unit + u::kModelId, LoadU8(c + 1));
  StoreU8(unit + u::kModelVariant, 0);
  StoreU8(unit + u::kModelParameter, LoadU8(c + 2));
  // Model id 255 means no model: the has-model flag stays off and the node kind keeps its earlier
  // value.
  if (LoadU8(c + 1) != 255) {
    StoreU8(unit + u::kModelNodeKind, 1);
    SetBits(unit + u::kFlagsA, unit_flags_a::kHasModel);
  }
  // Runs after the model test and overrides its node kind. A record with model 7 and parameter 10
  // ends with node kind 2, while parameter 254 or 255 leaves it at 1.
  if (LoadU8(unit + u::kModelParameter) < 254) StoreU8(unit + u::kModelNodeKind, 2);
  StoreU8(unit + u::kClassByte3, LoadU8(c + 3));
  // The byte goes to bits 16 to 23 of flags A, so 0x33 adds 0x330000 and leaves the placement's
  // bits alone.
  SetBits(unit + u::kFlagsA, static_cast<std::uint32_t>(LoadU8(c + 10)) << 16);
  StoreF32(unit + u::kSize, static_cast<float>(LoadS16(c + 8)));
  StoreU8(unit + u::kType, LoadU8(c + 0));
  const std::uint32_t class_flags = LoadU8(c + 16);
  StoreU8(unit + u::kClassFlags, static_cast<std::uint8_t>(class_flags));
  // Bit 0 takes precedence: class flags of 3 set 0x1000000 and not 0x2000000.
  if (class_flags & 1u) {
    SetBits(unit + u::kFlagsA, 0x1000000u);
  } else if (class_flags & 2u) {
    SetBits(unit + u::kFlagsA, 0x2000000u);
  }
  StoreU8(unit + u::kClassByte17, LoadU8(c + 17));
  StoreU16(unit + u::kStrength, LoadU16(c + 4));
  StoreU16(unit + u::kHitPoints, LoadU16(c + 6));
}

// The player-slot values without a class record (and for the player kind).
void ApplyPlayerValues(std::uint32_t unit, std::uint32_t n) {
  // The mission context keeps 16 bytes per player from its start, with the aircraft type first and
  // the special weapon slot at +3.
  const std::uint32_t type = ContextByte(16 * n);
  StoreU8(unit + u::kType, static_cast<std::uint8_t>(type));
  StoreU16(unit + u::kHitPoints, static_cast<std::uint16_t>(GetScaledUnitStat(type)));
  StoreU8(unit + u::kModelParameter, 255);
  StoreF32(unit + u::kSize, 50.0f);
  StoreU16(unit + u::kStrength, 100);
  StoreU8(unit + u::kClassFlags, 1);
  StoreU8(unit + u::kModelId, 0);
  StoreU8(unit + u::kModelVariant, 0);
  StoreU8(unit + u::kModelNodeKind, 1);
  StoreU8(unit + u::kClassByte17, 0);
}

void ApplyTypeFlags(std::uint32_t unit) {
  // The type must be in the record already, from the class record or the player values.
  const std::uint32_t t = LoadU8(unit + u::kType);
  const std::uint32_t a = unit + u::kFlagsA;
  if (t == 52 || (t >= 60 && t <= 65) || t == 69 || t == 71 || t == 72) SetBits(a, 0x10u);
  if (t == 57 || t == 138) SetBits(a, 0x80u);
  if (t == 177) SetBits(a, 0x40u);
  const std::uint32_t mission = MissionNumber();
  const std::uint32_t header = Header();
  // The list has three bytes and its count sits right behind them, so a fourth entry would
  // overwrite the count; further units are logged instead.
  if (mission == 16 && t == 57) {
    const std::uint32_t count = LoadU8(header + h::kUnitListCount);
    if (count < kUnitListCapacity) {
      StoreU8(header + h::kUnitList + count, LoadU8(unit + u::kSpawnIndex));
      StoreU8(header + h::kUnitListCount, static_cast<std::uint8_t>(count + 1));
    } else {
      LogOnce("units:list-full", platform::kLogWarn, "game", "Unit list of the table header is full; unit %u not listed",
              LoadU8(unit + u::kSpawnIndex));
    }
  }
  // Mission 11 merely counts its units of type 65; no indices are stored, so here the count says
  // nothing about the list's content.
  if (mission == 11 && t == 65) {
    StoreU8(header + h::kUnitListCount, static_cast<std::uint8_t>(LoadU8(header + h::kUnitListCount) + 1));
  }
  if ((t >= 184 && t <= 186) || t == 74) SetBits(a, 0x800000u);
}

// Stores the reference record of `kind` into `slot` unless the kind leaves it.
void StoreReference(std::uint32_t layout, std::uint32_t slot, std::uint32_t kind, std::uint32_t index) {
  // Kinds other than these leave the slot as it is. Kind 0 passes the test and stores 0, because
  // GetLayoutRecord finds no record for it.
  if (kind != 0 && kind != 1 && kind != 2 && kind != 5) return;
  std::uint32_t found = 0;
  StoreU32(slot, GetLayoutRecord(layout, kind, index, found));
}

void SetUpAiAircraft(std::uint32_t layout, std::uint32_t unit, std::uint32_t n, std::uint32_t c) {
  StoreU8(unit + u::kKind, unit_kind::kAiAircraft);
  StoreU16(unit + u::kEffectFlags, static_cast<std::uint16_t>(LoadU16(unit + u::kEffectFlags) | 0x100u));
  // The block has to exist before its address is loaded from the unit on the next line.
  CreateAiAircraftBlock(n);
  const std::uint32_t b = LoadU32(unit + u::kKindBlock);
  // Behaviour records are 52 bytes long, in the table of layout word 14. The float at +12 of the
  // chosen one scales the start speed below.
  const std::uint32_t behaviour = LoadU32(layout + 4 * 14) + 52 * LoadU8(c + 29);
  StoreU32(b + 0, behaviour);
  StoreU8(b + 4, LoadU8(c + 30));
  StoreReference(layout, b + 8, LoadU8(c + 30), LoadU8(c + 31));
  StoreU8(b + 5, LoadU8(c + 32));
  StoreReference(layout, b + 12, LoadU8(c + 32), LoadU8(c + 33));
  SetStartVelocity(unit, FpuMul(LoadF32(kAiSpeedScale), LoadF32(behaviour + 12)));
}

void SetUpGroundUnit(std::uint32_t layout, std::uint32_t unit, std::uint32_t n, std::uint32_t c) {
  StoreU8(unit + u::kKind, unit_kind::kGround);
  CreateGroundUnitBlock(n);
  const std::uint32_t b = LoadU32(unit + u::kKindBlock);
  // The first byte chooses one of the layout tables 15 to 19 and the second the record in it.
  // Record sizes differ by table, so each case has its own stride.
  const std::uint32_t j = LoadU8(c + 18), index = LoadU8(c + 19);
  StoreU8(b + 1, static_cast<std::uint8_t>(j));
  switch (j) {
    case 0:
      StoreU32(b + 128, 0);
      break;
    case 1: StoreU32(b + 128, LoadU32(layout + 4 * 15) + 20 * index); break;
    case 2: StoreU32(b + 128, LoadU32(layout + 4 * 16) + 16 * index); break;
    case 3: StoreU32(b + 128, LoadU32(layout + 4 * 17) + 16 * index); break;
    case 5: StoreU32(b + 128, LoadU32(layout + 4 * 19) + 32 * index); break;
    case 4: {
      const std::uint32_t r = LoadU32(layout + 4 * 18) + 12 * index;
      StoreU32(b + 128, r);
      const float random = RandomTableFloat();
      // Doubling the random value and taking off 1 turns 0 to 1 into -1 to 1. With a base of 100
      // at +8, a spread of 20 at +10 and a random value of 0.75, the factor is 0.5 and 110 is
      // stored.
      const float spread = FpuMul(static_cast<float>(LoadS16(r + 10)), FpuSub(FpuAdd(random, random), 1.0f));
      StoreU32(b + 12, static_cast<std::uint32_t>(LoadS16(r + 8) + FpuFloatToInt(spread)));
      break;
    }
    default:
      break;
  }
}

void SetUpPlayerSlot(std::uint32_t unit, std::uint32_t n) {
  const std::uint32_t a = LoadU32(unit + u::kFlagsA);
  // Slots beyond the mission's player count still get values and an aircraft state below, but
  // neither the player kind nor the active bits.
  if (n < PlayerCount()) {
    SetBits(unit + u::kFlagsB, unit_flags_b::kActiveDrawn);
    StoreU32(unit + u::kFlagsA, a | 0x1330000u);
    StoreU8(unit + u::kKind, unit_kind::kPlayer);
  } else {
    // Needed because SpawnMissionUnits may have activated this unit just before, going by its
    // placement flags alone.
    ClearBits(unit + u::kFlagsB, unit_flags_b::kActiveDrawn);
  }
  SetStartVelocity(unit, LoadF32(kPlayerStartSpeed));
  StoreU16(unit + u::kEffectFlags, static_cast<std::uint16_t>(LoadU16(unit + u::kEffectFlags) | 0x100u));
  // The order of these three calls is fixed: CreateAircraftState looks up the type record by the
  // type stored here, and SetupPlayerAircraft works on the state that call allocates.
  ApplyPlayerValues(unit, n);
  CreateAircraftState(n);
  SetupPlayerAircraft(n, ContextByte(16 * n + 3));
}

std::uint32_t GroupOfType(std::uint32_t t) {
  // The ranges do not overlap, so the order of the tests is free. Types in none of them fall
  // through to group 0.
  if ((t >= 1 && t <= 22) || t == 48 || t == 68) return 1;
  if (t == 47 || t == 51 || (t >= 53 && t <= 58) || t == 70) return 2;
  if (t == 50) return 3;
  if (t == 52 || t == 65 || t == 69) return 4;
  if ((t >= 60 && t <= 64) || t == 71 || t == 72) return 5;
  if (t == 59 || t == 66) return 6;
  return 0;
}

}  // namespace

void CreateUnitRecords() {
  const std::uint32_t header = ArenaAlloc(kUnitTableHeaderSize, 4);
  StoreU32(kUnitTableHeaderAddressWord, header);
  for (std::uint32_t p = 0; p < 2; ++p) {
    // Per player the header points to four and five 20-byte records and one 28-byte listener
    // record; their contents are not written here.
    for (std::uint32_t i = 0; i < 4; ++i) StoreU32(header + h::kPlayerRecordsA + 16 * p + 4 * i, ArenaAlloc(20, 4));
    for (std::uint32_t i = 0; i < 5; ++i) StoreU32(header + h::kPlayerRecordsB + 20 * p + 4 * i, ArenaAlloc(20, 4));
    StoreU32(header + h::kListenerRecords + 4 * p, ArenaAlloc(28, 4));
  }
  // The 16-byte alignment suits the four-float vectors that open each record. The table is filled
  // for all 255 indices whatever the mission needs, so UnitRecordAt works for any index below 255.
  for (std::uint32_t n = 0; n < kUnitRecordCount; ++n) StoreU32(kUnitAddressTable + 4 * n, ArenaAlloc(kUnitRecordSize, 16));
  const std::uint32_t mission = MissionNumber();
  if (mission == 10) {
    StoreU32(kMission10BlockWord, ArenaAlloc(12, 4));
    ResetMission10Block();
  }
  // This block gets its start values here alone; ResetUnitRecords does not touch it, unlike
  // mission 10's.
  if (mission == 15) {
    const std::uint32_t block = ArenaAlloc(80, 16);
    StoreU32(kMission15BlockWord, block);
    Fill32(block + 48, block + 56, 0xFFFFFFFFu);
    StoreU8(block + 60, 0);
    StoreU32(block + 64, 0);
  }
  // Comes last because the reset needs the header, the record addresses and, in mission 10, that
  // mission's block.
  ResetUnitRecords();
}

void ResetUnitRecords() {
  const std::uint32_t header = Header();
  StoreU8(header + h::kUnitListCount, 0);
  StoreU32(header + h::kCount, 0);
  for (std::uint32_t i = 0; i < 4; ++i) StoreU8(header + h::kFrameBytes + i, 0);
  StoreU8(header + h::kMarkedUnit, kUnitIndexNone);
  StoreU8(header + h::kUnitTypeByte, 255);
  StoreU8(header + h::kByte139, 0);
  const std::uint32_t mission = MissionNumber();
  if (mission == 1) StoreU8(header + h::kUnitTypeByte, 52);
  if (mission == 16) StoreU8(header + h::kUnitTypeByte, 57);
  if (mission == 14 || mission == 15) StoreU8(header + h::kUnitTypeByte, 18);

  // Walks all 255 records, not just those in use, so nothing remains of an earlier spawn with more
  // units.
  for (std::uint32_t n = 0; n < kUnitRecordCount; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    for (std::uint32_t off : {u::kClassRecord, u::kFlagsA, u::kFlagsB, u::kFlagsC, u::kKindBlock}) StoreU32(unit + off, 0);
    StoreU8(unit + u::kKind, unit_kind::kEmpty);
    for (std::uint32_t off : {u::kEffectFlags, u::kKillCount, u::kStrength, u::kHitPoints}) StoreU16(unit + off, 0);
    StoreU8(unit + u::kModelId, 255);
    StoreU8(unit + u::kModelParameter, 255);
    StoreU8(unit + u::kModelVariant, 0);
    StoreU8(unit + u::kModelNodeKind, 0);
    // The spawn index equals the record's place in the table. Spawning does not rewrite it, and
    // later code uses it as the unit's own index.
    StoreU8(unit + u::kSpawnIndex, static_cast<std::uint8_t>(n));
    StoreU8(unit + u::kUnitRef, kUnitIndexNone);
    StoreU8(unit + u::kLastHitBy, kUnitIndexNone);
    StoreU8(unit + u::kReset104, 0);
    Fill32(unit + u::kSizeWords, unit + 120, 0);
    for (std::uint32_t i = 0; i < 4; ++i) StoreU8(unit + u::kClassFlags + i, 0);
    StoreVector(unit + u::kPosition, 0.0f, 0.0f, 0.0f, 1.0f);
    // One run from +16 to +60 clears the angles, the velocity and the four reset words.
    Fill32(unit + 16, unit + 60, 0);
    Fill32(unit + u::kEffectHandles, unit + 132, 0xFFFFFFFFu);
    StoreU8(unit + u::kGroup, 0);
    StoreU8(unit + u::kRespawnMode, 0);
    StoreU8(unit + u::kRespawnCount, 0);
    StoreU16(unit + u::kDownTimer, 0);
    Fill32(unit + u::kScriptAlways, unit + u::kScriptPhaseB, 0);
    StoreU8(unit + u::kFrameByte, 0);
    StoreU8(unit + u::kTargetCategory, 0);
    StoreU8(unit + u::kClassByte3, 0);
  }
  if (mission == 10) ResetMission10Block();
  if (mission == 18) {
    StoreF32(kMission18PreviousWord, 524288.0f);
    StoreF32(kMission18MinimumWord, 524288.0f);
  }
}

void ResetMission10Block() {
  // The block's address word must have been set by CreateUnitRecords, which allocates it in
  // mission 10.
  const std::uint32_t block = LoadU32(kMission10BlockWord);
  StoreU32(block + 0, 0);
  StoreU32(block + 4, 0);
  StoreU8(block + 8, 255);
  StoreU8(block + 9, 255);
}

void SpawnMissionUnits() {
  const std::uint32_t base = UnitFileBase();
  const std::uint32_t layout = ArenaAlloc(kMissionLayoutSize, 4);
  StoreU32(kMissionLayoutWord, layout);
  StoreU32(layout, base);
  for (std::uint32_t i = 1; i <= 25; ++i) {
    // Each entry is a signed count of words from the file base, taken from the upper half of a
    // 4-byte slot; an entry of 100 points to base + 400.
    StoreU32(layout + 4 * i, base + 4 * static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadS16(base + 4 * i + 2))));
  }
  const std::uint32_t count = BoundedUnitCount(base);
  const std::uint32_t placements = LoadU32(layout + 4);

  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t r = placements + sp::kSize * n;
    const std::uint32_t unit = UnitRecordAt(n);
    StoreU32(unit + u::kFlagsB, 0);
    StoreU32(unit + u::kFlagsC, 0);
    StoreU16(unit + u::kEffectFlags, 0);
    StoreU16(unit + u::kKillCount, 0);
    // Assigned, not added, so stale bits vanish. The placement, class and type steps after it only
    // add bits to flags A.
    StoreU32(unit + u::kFlagsA, unit_flags_a::kPlaced);
    StoreU8(unit + u::kLastHitBy, kUnitIndexNone);
    StoreU8(unit + u::kUnitRef, kUnitIndexNone);
    ApplyPlacementRecord(unit, r);

    const std::uint32_t klass = LoadU8(r + sp::kClass), index = LoadU8(r + sp::kClassIndex);
    std::uint32_t c = 0;
    // Class 1 uses layout word 2, class 2 word 3 and so on. Class 3 with index 2 gives the address
    // in word 4 plus 64, as its records are 32 bytes long.
    if (klass >= 1 && klass <= kClassCount) c = LoadU32(layout + 4 * (klass + 1)) + kClassRecordSizes[klass - 1] * index;
    StoreU32(unit + u::kClassRecord, c);
    if (c != 0) {
      ApplyClassRecord(unit, c);
    } else if (LoadU8(unit + u::kSpawnIndex) < 2) {
      ApplyPlayerValues(unit, n);
    }
    ApplyTypeFlags(unit);

    const std::uint32_t a = LoadU32(unit + u::kFlagsA);
    // The mask joins the bonus flag with phase B, bit 0x200 and the marked target; a unit with
    // none of them starts active at once. A bonus unit outside phase B starts too if bonus units
    // are allowed. The others stay inactive for now.
    if ((a & 0x8000700u) == 0) {
      Activate(unit);
    } else if ((a & unit_flags_a::kBonus) && !(a & unit_flags_a::kPhaseB) && BonusUnitsAllowed()) {
      Activate(unit);
    }

    // Class 1 becomes an AI aircraft, class 0 a player slot and any other class a ground unit.
    // Each branch allocates the unit's kind block.
    if (klass == 1) {
      SetUpAiAircraft(layout, unit, n, c);
    } else if (klass != 0) {
      SetUpGroundUnit(layout, unit, n, c);
    } else {
      SetUpPlayerSlot(unit, n);
    }
  }
  const std::uint32_t header = Header();
  // The count is published once the records are filled; after a reset it has been 0 up to this
  // point.
  StoreU32(header + h::kCount, count);
  const std::uint32_t model_table = LoadU32(kUnitModelTableWord);
  CreateUnitModelTable(model_table);

  const std::uint32_t players = PlayerCount();
  // Both players are switched off before the sources and the setup, then on again, so the sound
  // starts with its sources in place.
  for (std::uint32_t p = 0; p < players; ++p) SetPlayerFlightSoundActive(p, 0);
  SetFlightSoundSource(0, ContextByte(0), 0xFFFF);
  if (players == 2) SetFlightSoundSource(1, ContextByte(16), 0xFFFF);
  SetupFlightSound(players);
  // With two players and both flags at 0, the first call selects mode 2 and starts the sound; the
  // second raises the flag sum to 2 and switches to mode 1.
  for (std::uint32_t p = 0; p < players; ++p) SetPlayerFlightSoundActive(p, 1);

  const std::uint32_t model_set = LoadU32(kModelSetWord);
  for (std::uint32_t p = 0; p < players; ++p) {
    SetBits(LoadU32(model_set + 24) + 4 * p, 2u);
    StoreF32(UnitRecordAt(p) + u::kModelSize, GetUnitModelRadius(model_table, p));
  }
  SetModelSetEnabled(model_set, 0);

  const std::uint32_t marked = LoadU8(header + h::kMarkedUnit);
  // Starts at 2 because units 0 and 1 have their model size set above and keep their placed
  // height.
  for (std::uint32_t n = 2; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    if (LoadU8(unit + u::kModelId) == 255) {
      StoreF32(unit + u::kModelSize, LoadF32(unit + u::kSize));
      StoreF32(unit + u::kModelHeightOffset, 0.0f);
    } else {
      StoreF32(unit + u::kModelSize, GetUnitModelRadius(model_table, n));
      // A class size of 0 or less means the record gives none, so the model's radius stands in.
      if (LoadF32(unit + u::kSize) <= 0.0f) StoreF32(unit + u::kSize, LoadF32(unit + u::kModelSize));
      StoreF32(unit + u::kModelHeightOffset, GetUnitModelGroundOffset(model_table, n));
    }
    // A height of exactly 0 in the placement asks for the ground. With terrain at 120 and a height
    // offset of -3 the unit is put at 123. The marked unit recorded in the header keeps its 0.
    if (LoadF32(unit + 4) == 0.0f && n != marked) {
      const float ground = GetTerrainHeight(LoadU32(kTerrainMapWord), unit + u::kPosition);
      StoreF32(unit + 4, FpuSub(ground, LoadF32(unit + u::kModelHeightOffset)));
    }
  }

  for (std::uint32_t p = 0; p < players; ++p) {
    // One 12-byte entry per unit and player, indexed by unit: a zero word, 262144.0 and -1.0 as
    // start values.
    const std::uint32_t table = ArenaAlloc(12 * count, 4);
    StoreU32(kTrackingTableWords + 4 * p, table);
    for (std::uint32_t i = 0; i < count; ++i) {
      StoreU32(table + 12 * i, 0);
      StoreF32(table + 12 * i + 4, 262144.0f);
      StoreF32(table + 12 * i + 8, -1.0f);
    }
  }

  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    // Marked targets keep the group 0 they were given by the reset.
    if (LoadU32(unit + u::kFlagsA) & unit_flags_a::kMarkedTarget) continue;
    StoreU8(unit + u::kGroup, static_cast<std::uint8_t>(GroupOfType(LoadU8(unit + u::kType))));
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    std::uint32_t category = 0;
    // Type 255 has no category, so the byte keeps its value from the reset.
    if (GetUnitTargetCategory(LoadU8(unit + u::kType), category)) {
      StoreU8(unit + u::kTargetCategory, static_cast<std::uint8_t>(category));
    }
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    if (LoadU8(unit + u::kKind) != unit_kind::kAiAircraft) continue;
    const std::uint32_t b = LoadU32(unit + u::kKindBlock);
    // Side 0 and the other sides draw with different scales, and the product is cut to a byte.
    if (LoadU32(unit + u::kFlagsA) & unit_flags_a::kSide) {
      StoreU8(b + 245, SaturatedByte(FpuMul(RandomTableFloat(), LoadF32(kAiRandomScaleOther))));
    } else {
      const std::uint8_t value = SaturatedByte(FpuMul(RandomTableFloat(), LoadF32(kAiRandomScaleSide0)));
      StoreU8(b + 245, value);
      if (value == 1) StoreU8(b + 246, 0);
    }
  }
}

void ApplyPlacementRecord(std::uint32_t unit, std::uint32_t record) {
  StoreVector(unit + u::kPosition, LoadF32(record + sp::kPosition), LoadF32(record + sp::kPosition + 4),
              LoadF32(record + sp::kPosition + 8), 1.0f);
  // Degrees times the scale over 180, so 180 gives the scale itself and 90 half of it. The
  // record's angles are radians, which makes the scale play the part of pi.
  const float scale = LoadF32(kPlacementAngleScale);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float degrees = static_cast<float>(LoadS16(record + sp::kAngles + 2 * i));
    StoreF32(unit + u::kAngles + 4 * i, guest::FpuDiv(FpuMul(degrees, scale), 180.0f));
  }
  StoreU32(unit + u::kAngles + 12, 0);
  const std::uint32_t f2 = LoadU8(record + sp::kFlags2), f3 = LoadU8(record + sp::kFlags3);
  // Adds to the flags already present, so the caller has to set or clear flags A beforehand.
  std::uint32_t a = LoadU32(unit + u::kFlagsA) | (f2 & 3u);
  if (f2 & 0x80u) a |= 0x80000000u;
  if (f2 & 0x40u) a |= unit_flags_a::kBonus;
  if (f2 & 0x20u) a |= 0x4000000u;
  a |= (f3 & 3u) << 12;
  // The exact value 128 is a code of its own, not a set of bits. Such units all get the marked
  // flag, but the header keeps just the first one's index. Otherwise the byte is split up: 0x34
  // gives phase B from bit 2 and respawn mode 3 from bits 4 to 6.
  if (f3 == 128) {
    a |= unit_flags_a::kMarkedTarget;
    const std::uint32_t header = Header();
    if (LoadU8(header + h::kMarkedUnit) == kUnitIndexNone) {
      StoreU8(header + h::kMarkedUnit, LoadU8(unit + u::kSpawnIndex));
    }
  } else {
    if (f3 & 4u) a |= unit_flags_a::kPhaseB;
    if (f3 & 8u) a |= unit_flags_a::kBit200;
    StoreU8(unit + u::kRespawnMode, static_cast<std::uint8_t>((f3 >> 4) & 7u));
  }
  StoreU32(unit + u::kFlagsA, a);
  StoreU8(unit + u::kClassNumber, LoadU8(record + sp::kClass));
}

void CreateAiAircraftBlock(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t b = ArenaAlloc(272, 16);
  // This word follows the newest block only; the unit's own kind block word is the lasting way to
  // reach it.
  StoreU32(kAiBlockWord, b);
  StoreU32(unit + u::kKindBlock, b);
  // The bytes at +4 and +5 and the words at +0, +8 and +12 are not initialised here, as
  // SetUpAiAircraft fills them from the class record.
  for (std::uint32_t off : {16u, 20u, 32u, 56u, 64u, 76u, 80u, 84u, 88u, 92u}) StoreU32(b + off, 0);
  Fill32(b + 96, b + 124, 0);
  for (std::uint32_t off : {140u, 144u, 148u, 152u, 160u, 176u, 180u, 184u, 228u, 232u, 240u, 248u, 252u, 256u, 260u}) {
    StoreU32(b + off, 0);
  }
  for (std::uint32_t off : {24u, 26u, 27u, 60u, 61u, 62u, 63u, 68u, 69u, 70u, 71u, 72u, 224u, 244u, 245u, 246u}) {
    StoreU8(b + off, 0);
  }
  StoreU8(b + 25, 0x80);
  StoreU16(b + 74, 0);
  for (std::uint32_t off : {128u, 132u, 136u, 156u, 188u}) StoreF32(b + off, 1.0f);
  StoreF32(b + 164, 524288.0f);
  StoreF32(b + 168, -1.0f);
  StoreF32(b + 192, 262144.0f);
  // Copied as a raw word, which keeps the game data's exact bits.
  StoreU32(b + 196, LoadU32(kAiLimitWord));
  StoreF32(b + 200, -1800.0f);
  StoreU32(b + 204, 255);
}

void CreateGroundUnitBlock(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t b = ArenaAlloc(208, 16);
  StoreU32(kGroundBlockWord, b);
  StoreU32(unit + u::kKindBlock, b);
  // The table number at +1 and the record address at +128 are left to SetUpGroundUnit.
  for (std::uint32_t off : {8u, 12u, 72u, 132u, 136u, 140u, 192u, 196u}) StoreU32(b + off, 0);
  StoreVector(b + 16, 0.0f, 0.0f, 0.0f, 1.0f);
  Fill32(b + 32, b + 44, 0);
  Fill32(b + 96, b + 124, 0);
  Fill32(b + 144, b + 188, 0);
  StoreU8(b + 64, 0);
  StoreU8(b + 66, 0);
  StoreU8(b + 67, 0);
  StoreU8(b + 65, 0x80);
  StoreU8(b + 71, 255);
}

void CreateAircraftState(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t s = ArenaAlloc(1216, 16);
  StoreU32(unit + u::kKindBlock, s);
  // Needs the unit's type to be stored already; SetSpecialWeaponSlot later reads the weapon
  // entries through this address.
  StoreU32(s + 272, GetAircraftTypeRecord(LoadU8(unit + u::kType)));
  Fill32(s + 0, s + 44, 0);
  for (std::uint32_t off : {48u, 64u, 80u, 128u}) StoreVector(s + off, 0.0f, 0.0f, 0.0f, 1.0f);
  Fill32(s + 112, s + 124, 0);
  Fill32(s + 144, s + 172, 0);
  StoreU8(s + 328, static_cast<std::uint8_t>(unit_index));
  StoreU8(s + 337, 255);
  StoreU8(s + 338, 1);
  Fill32(s + 276, s + 324, 0);
  StoreU8(s + 329, 0);
  StoreU8(s + 330, 255);
  StoreU8(s + 331, 0);
  StoreU32(s + 332, 0);
  StoreU8(s + 336, 0);
  StoreU8(s + 339, 0);
  for (std::uint32_t i = 0; i < 4; ++i) {
    StoreU8(s + 340 + i, 255);
    StoreU32(s + 404 + 4 * i, 0);
    StoreU32(s + 420 + 4 * i, 0);
  }
  for (std::uint32_t off : {350u, 352u, 354u, 358u, 360u, 362u, 364u, 366u, 368u, 376u}) StoreU16(s + off, 0);
  StoreF32(s + 436, 8192.0f);
  StoreU32(s + 440, LoadU32(kAircraftLimitWord));
  StoreU32(s + 444, LoadU32(kAircraftLimitWord));
  StoreU8(s + 385, 255);
  StoreU32(s + 392, 0x30000u);
  for (std::uint32_t off : {348u, 349u, 356u, 357u, 378u, 380u, 381u, 382u, 386u, 387u, 388u, 389u, 640u, 641u, 642u,
                            643u, 644u, 645u, 651u}) {
    StoreU8(s + off, 0);
  }
  for (std::uint32_t off : {396u, 400u, 632u, 636u}) StoreU32(s + off, 0);
  // Covers 32 floats, +448 to +572. The control floats follow: +576 and +592 to +600 start at 0.5,
  // the remaining ones up to +628 at 0.
  FillF32(s + 448, s + 572, 0.5f);
  StoreF32(s + 576, 0.5f);
  FillF32(s + 580, s + 588, 0.0f);
  FillF32(s + 592, s + 600, 0.5f);
  FillF32(s + 604, s + 628, 0.0f);
  StoreU8(s + 754, 255);
  StoreF32(s + 656, 524288.0f);
  StoreU8(s + 752, 255);
  StoreU8(s + 753, 255);
  // These -1 words and the zeros of the pair at +700 are the same values ResetUnitEffectHandles
  // writes.
  Fill32(s + 660, s + 688, 0xFFFFFFFFu);
  for (std::uint32_t i = 0; i < 2; ++i) {
    StoreU32(s + 692 + 4 * i, 0xFFFFFFFFu);
    StoreU32(s + 708 + 4 * i, 0xFFFFFFFFu);
    StoreU32(s + 716 + 4 * i, 0xFFFFFFFFu);
    StoreU32(s + 700 + 4 * i, 0);
    StoreU8(s + 649 + i, 0);
  }
  StoreU16(s + 756, 0);
  StoreU16(s + 758, 0);
  StoreU32(s + 848, 0);
  StoreU32(s + 724, 0);
  // Both flight-sound flags go off without a call to the sound.
  StoreU32(kFlightSoundFlagWords + 0, 0);
  StoreU32(kFlightSoundFlagWords + 4, 0);
}

std::uint32_t GetLayoutRecord(std::uint32_t layout, std::uint32_t kind, std::uint32_t index, std::uint32_t& found) {
  // The flag tells a missing record from a real address; the strides match those in
  // SetUpGroundUnit. Kind 2 with index 3 gives the table of layout word 16 plus 48.
  found = 1;
  switch (kind) {
    case 1: return LoadU32(layout + 4 * 15) + 20 * index;
    case 2: return LoadU32(layout + 4 * 16) + 16 * index;
    case 5: return LoadU32(layout + 4 * 19) + 32 * index;
    default: found = 0; return 0;
  }
}

bool GetUnitTargetCategory(std::uint32_t t, std::uint32_t& category) {
  // Type 255 leaves the caller's category untouched, so the result must be checked before using
  // it.
  if (t == 255) return false;
  auto in = [t](std::uint32_t lo, std::uint32_t hi) { return t >= lo && t <= hi; };
  // Types that match no branch, such as 0 or 50, end up in category 48.
  std::uint32_t c = 48;
  if (in(1, 15)) c = t - 1;
  else if (t == 16 || t == 18) c = 16;
  else if (t == 17) c = 15;
  else if (t == 19) c = 17;
  else if (t == 20) c = 18;
  else if (t == 46 || t == 73 || in(78, 95) || in(104, 111) || in(178, 193) || in(198, 207)) c = 46;
  else if (t == 47 || t == 55) c = 25;
  else if (t == 48) c = 20;
  else if (t == 51) c = 21;
  else if (t == 52) c = 22;
  else if (t == 53) c = 23;
  else if (t == 54) c = 24;
  else if (t == 56) c = 26;
  else if (t == 57) c = 27;
  else if (t == 59) c = 32;
  else if (in(60, 64) || t == 72) c = 28;
  else if (t == 65) c = 33;
  else if (t == 68) c = 19;
  else if (t == 69) c = 29;
  else if (t == 70) c = 30;
  else if (t == 71) c = 31;
  else if (in(96, 101)) c = 34;
  else if (t == 102 || t == 103) c = 36;
  else if (in(112, 177)) c = 35;
  else if (t == 194) c = 39;
  else if (t == 195 || t == 196 || t == 218) c = 38;
  else if (t == 197 || t == 219) c = 37;
  else if (t == 208 || t == 209 || in(214, 217) || in(220, 223) || t == 226 || in(228, 254)) c = 47;
  else if (t == 210) c = 40;
  else if (t == 211) c = 41;
  else if (t == 212) c = 42;
  else if (t == 213) c = 43;
  else if (t == 224) c = 44;
  else if (t == 225) c = 45;
  else if (t == 227) c = 49;
  category = c;
  return true;
}

std::int32_t GetScaledUnitStat(std::uint32_t type) {
  const std::int32_t value = LoadS8(kUnitStrengthBytes + type);
  const std::uint32_t difficulty = ContextByte(mission_byte::kDifficulty);
  // Integer arithmetic that drops the fraction: a value of 25 becomes 17 at difficulty 4 and 7 at
  // difficulty 5. The table byte is signed, so it is widened before scaling.
  if (difficulty == 4) return value * 70 / 100;
  if (difficulty == 5) return value * 30 / 100;
  return value;
}

std::uint32_t GetAircraftTableByte(std::uint32_t aircraft_type, std::uint32_t slot) {
  // An unknown type falls back to record 0. Records are 16 bytes, a 4-byte head and three 4-byte
  // slots, so the slot should be 0 to 2; type 2, slot 1 reads at table +40.
  if (aircraft_type >= kAircraftTypeCount) aircraft_type = 0;
  return LoadU8(kAircraftTypeRecords + 16 * aircraft_type + 4 + 4 * slot);
}

void SetupPlayerAircraft(std::uint32_t player, std::uint32_t slot) {
  const std::uint32_t unit = UnitRecordAt(player);
  const std::uint32_t s = LoadU32(unit + u::kKindBlock);
  // Fills six 16-byte points, +176 to +271, with the start position, ending right before the type
  // record address at +272.
  for (std::uint32_t k = 0; k < 6; ++k) {
    StoreVector(s + 176 + 16 * k, LoadF32(unit + 0), LoadF32(unit + 4), LoadF32(unit + 8), 2.0f);
  }
  // Depends on flags B, so SetUpPlayerSlot sets or clears the active bits before it calls here.
  if (LoadU32(unit + u::kFlagsB) & unit_flags_b::kActive) AnimateAircraftParts(player, 1);
  SetSpecialWeaponSlot(s, slot);
  // The aircraft data words exist for two players; a player-class record
  // further down the unit file would write the flight-sound flags after them.
  if (player >= 2) {
    LogOnce("units:player-slot", platform::kLogWarn, "game",
            "Unit file places player %u; only players 0 and 1 get aircraft data", player);
    return;
  }
  const std::uint32_t record =
      LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kAircraftFilePointers + 24 + flight_area::kAircraftFileStride * player);
  StoreU32(kPlayerAircraftDataWords + 4 * player, record);
  // A slot without a player has the aircraft data word but no model set entry, because its kind
  // was not set to player.
  if (LoadU8(unit + u::kKind) == unit_kind::kPlayer) {
    SetModelSetEntry(LoadU32(kModelSetWord), static_cast<std::int32_t>(player), LoadU32(record + 208));
  }
}

void SetSpecialWeaponSlot(std::uint32_t aircraft_state, std::uint32_t slot) {
  const std::uint32_t s = aircraft_state;
  const std::uint32_t t = LoadU32(s + 272);
  StoreU8(s + 370, static_cast<std::uint8_t>(slot));
  StoreU8(s + 346, LoadU8(t + 2));
  StoreU16(s + 344, LoadU16(t + 0));
  // The type record has three slots. Anything higher stores kind 15 with zeroed values and
  // returns, leaving +372 and bit 0x80 of +332 as they were.
  if (slot > 2) {
    StoreU8(s + 347, 0);
    StoreU8(s + 371, 15);
    StoreU8(s + 373, 0);
    return;
  }
  const std::uint32_t e = t + 4 + 4 * slot;
  const std::uint32_t kind = LoadU8(e + 0);
  StoreU8(s + 371, static_cast<std::uint8_t>(kind));
  StoreU8(s + 373, LoadU8(e + 1));
  StoreU8(s + 347, LoadU8(e + 2));
  // Kinds 0 to 7 set bit 0x80, kinds 8 to 14 clear it, and kind 8 alone puts 1 in +372. Kinds of
  // 15 and above change neither.
  if (kind <= 7) {
    StoreU8(s + 372, 0);
    SetBits(s + 332, 0x80u);
  } else if (kind == 8) {
    StoreU8(s + 372, 1);
    ClearBits(s + 332, 0x80u);
  } else if (kind <= 14) {
    StoreU8(s + 372, 0);
    ClearBits(s + 332, 0x80u);
  }
}

void SetPlayerFlightSoundActive(std::uint32_t player, std::uint32_t active) {
  const std::uint32_t flag = kFlightSoundFlagWords + 4 * player;
  const std::uint32_t before = LoadU32(kFlightSoundFlagWords) + LoadU32(kFlightSoundFlagWords + 4);
  const std::uint32_t current = LoadU32(flag);
  // Only a real switch from 0 to 1 or back counts. A repeated call leaves the sum as it was, so
  // the sound is neither started nor stopped again.
  const bool change = (active == 1 && current == 0) || (active == 0 && current == 1);
  std::uint32_t after = before;
  if (change) {
    StoreU32(flag, active);
    const std::uint32_t f0 = LoadU32(kFlightSoundFlagWords), f1 = LoadU32(kFlightSoundFlagWords + 4);
    after = f0 + f1;
    // Without two players the mode is 0. With two it is 1 while both are on, 2 for player 0 alone
    // and 3 for player 1 alone; when both are off no mode is set.
    if (PlayerCount() != 2) {
      SetFlightSoundMode(0);
    } else if (after == 2) {
      SetFlightSoundMode(1);
    } else if (f0 == 1) {
      SetFlightSoundMode(2);
    } else if (f1 == 1) {
      SetFlightSoundMode(3);
    }
  }
  // Start and stop follow the sum of both flags: the first player on starts the sound and the last
  // one off stops it. The mode has been chosen before the start.
  if (before == 0 && after != 0) StartFlightSound();
  if (before != 0 && after == 0) StopFlightSound();
}

}  // namespace tavo::game
