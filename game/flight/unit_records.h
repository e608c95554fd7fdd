// The flight's unit table: 255 unit records of 160 bytes whose guest
// addresses sit in a word table, the header that counts and lists them, the
// placement records of the mission's unit file and the guest words the unit
// life cycle and spawning share. Every flight routine reaches a unit through
// these offsets over guest memory.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words of the unit table.
constexpr std::uint32_t kUnitAddressTable = 0x2A1F70u;  // u32 UnitRecord address per unit index
constexpr std::uint32_t kUnitTableHeaderAddressWord = 0x410640u;
constexpr std::uint32_t kUnitRecordCount = 255;  // unit indices are bytes, 255 means none
constexpr std::uint32_t kUnitRecordSize = 160;
constexpr std::uint32_t kUnitTableHeaderSize = 144;
constexpr std::uint32_t kUnitIndexNone = 255;

// UnitRecord (160 bytes, 16-byte aligned).
namespace unit_rec {
constexpr std::uint32_t kPosition = 0;     // 4 floats, w = 1.0
constexpr std::uint32_t kAngles = 16;      // x, y, z radians, +28 = 0
constexpr std::uint32_t kVelocity = 32;    // 4 floats
constexpr std::uint32_t kResetWords = 48;  // 4 words cleared at reset
constexpr std::uint32_t kClassRecord = 64;  // guest address, 0 for player slots
constexpr std::uint32_t kKindBlock = 68;    // AircraftState, AiAircraftBlock or GroundUnitBlock
constexpr std::uint32_t kFlagsA = 72;
constexpr std::uint32_t kFlagsB = 76;
constexpr std::uint32_t kFlagsC = 80;
constexpr std::uint32_t kKind = 84;
constexpr std::uint32_t kSpawnIndex = 85;
constexpr std::uint32_t kEffectFlags = 86;  // u16
constexpr std::uint32_t kModelId = 88;      // 255 none
constexpr std::uint32_t kModelParameter = 89;
constexpr std::uint32_t kModelVariant = 90;
constexpr std::uint32_t kModelNodeKind = 91;
constexpr std::uint32_t kKillCount = 92;      // u16
constexpr std::uint32_t kHitPoints = 94;      // s16
constexpr std::uint32_t kStrength = 96;       // u16
constexpr std::uint32_t kUnitRef = 98;        // unit index, 255 none
constexpr std::uint32_t kLastHitBy = 99;      // unit index, 255 none
constexpr std::uint32_t kClassFlags = 100;
constexpr std::uint32_t kClassByte17 = 101;
constexpr std::uint32_t kReset104 = 104;
constexpr std::uint32_t kType = 105;
constexpr std::uint32_t kClassNumber = 106;
constexpr std::uint32_t kSizeWords = 108;        // +108..+123
constexpr std::uint32_t kSize = 112;             // float
constexpr std::uint32_t kModelSize = 116;        // float
constexpr std::uint32_t kModelHeightOffset = 120;  // float
constexpr std::uint32_t kEffectHandles = 124;    // 3 words, -1 none
constexpr std::uint32_t kRespawnMode = 136;
constexpr std::uint32_t kRespawnCount = 137;     // s8
constexpr std::uint32_t kDownTimer = 138;        // s16 frames
constexpr std::uint32_t kScriptAlways = 140;
constexpr std::uint32_t kScriptPhaseA = 144;
constexpr std::uint32_t kScriptPhaseB = 148;
constexpr std::uint32_t kFrameByte = 152;
constexpr std::uint32_t kTargetCategory = 153;
constexpr std::uint32_t kClassByte3 = 154;
constexpr std::uint32_t kGroup = 155;
}  // namespace unit_rec

// Kinds (UnitRecord +84).
namespace unit_kind {
constexpr std::uint32_t kPlayer = 0;
constexpr std::uint32_t kAiAircraft = 1;
constexpr std::uint32_t kGround = 2;
constexpr std::uint32_t kEmpty = 3;
}  // namespace unit_kind

// Flags A (UnitRecord +72).
namespace unit_flags_a {
constexpr std::uint32_t kSide = 0x3u;
constexpr std::uint32_t kPhaseB = 0x100u;
constexpr std::uint32_t kBit200 = 0x200u;
constexpr std::uint32_t kMarkedTarget = 0x400u;
constexpr std::uint32_t kBonus = 0x8000000u;
constexpr std::uint32_t kPlaced = 0x10000000u;
constexpr std::uint32_t kHasModel = 0x20000000u;
}  // namespace unit_flags_a

// Flags B (UnitRecord +76).
namespace unit_flags_b {
constexpr std::uint32_t kActive = 0x10000000u;
constexpr std::uint32_t kActiveDrawn = 0x30000000u;
constexpr std::uint32_t kPlayerOrView = 0x1000000u;
constexpr std::uint32_t kSettled = 0x2000000u;
constexpr std::uint32_t kLeftFromPhaseA = 0x4000000u;
constexpr std::uint32_t kWaitingRespawn = 0x40000000u;
constexpr std::uint32_t kDestroyedThisFrame = 0x80000000u;
}  // namespace unit_flags_b

// UnitTableHeader (144 bytes).
namespace unit_table_header {
constexpr std::uint32_t kCount = 0;              // word
constexpr std::uint32_t kPlayerRecordsA = 4;     // 4 words per player at +4 + 16p
constexpr std::uint32_t kPlayerRecordsB = 36;    // 5 words per player at +36 + 20p
constexpr std::uint32_t kListenerRecords = 76;   // word per player
constexpr std::uint32_t kUnitList = 128;         // 3 unit indices
constexpr std::uint32_t kUnitListCount = 131;
constexpr std::uint32_t kFrameBytes = 132;       // 4 bytes
constexpr std::uint32_t kMarkedUnit = 136;       // 255 none
constexpr std::uint32_t kUnitTypeByte = 138;
constexpr std::uint32_t kByte139 = 139;
}  // namespace unit_table_header

// UnitSpawnRecord (24 bytes, one per unit in the mission's unit file).
namespace unit_spawn_record {
constexpr std::uint32_t kSize = 24;
constexpr std::uint32_t kClass = 0;
constexpr std::uint32_t kClassIndex = 1;
constexpr std::uint32_t kFlags2 = 2;
constexpr std::uint32_t kFlags3 = 3;
constexpr std::uint32_t kPosition = 4;  // 3 floats
constexpr std::uint32_t kAngles = 16;   // 3 s16 degrees
constexpr std::uint32_t kEvent = 23;
}  // namespace unit_spawn_record

// The mission layout table built from the unit file: word 0 the file base,
// words 1..25 the file's tables.
constexpr std::uint32_t kMissionLayoutWord = 0x4104CCu;
constexpr std::uint32_t kMissionLayoutSize = 104;

// Mission 18's line words and data.
constexpr std::uint32_t kMission18MinimumWord = 0x4117C8u;
constexpr std::uint32_t kMission18PreviousWord = 0x4117CCu;

// Per-player flight-sound flags.
constexpr std::uint32_t kFlightSoundFlagWords = 0x410658u;

// Address of unit record n (n below 255) from the address table.
std::uint32_t UnitRecordAt(std::uint32_t n);

}  // namespace tavo::game
