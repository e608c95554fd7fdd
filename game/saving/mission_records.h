// Mission results and the campaign records. The game keeps its long-term
// records in one guest block, GameRecords, saved with GameOptions. A finished
// mission leaves a pending MissionResult; committing it adds the mission's
// figures to the totals, updates the mission's best-result record, the
// campaign points and the aircraft unlocks. The ResultsSnapshot is prepared at
// the start of every flight, filled by the flight scene and read by the
// results scene. All records are guest records read through the offsets
// below; all addresses are the game's own data layout.
#pragma once

#include <cstdint>

namespace tavo::game {

// GameRecords (4768 bytes at guest 0x2A0318, followed by the 32-byte
// GameOptions; together the 4800 bytes of a save slot).
constexpr std::uint32_t kGameRecordsAddress = 0x2A0318u;
constexpr std::uint32_t kGameRecordsBytes = 4768;
namespace game_records {
constexpr std::uint32_t kProgressFlags = 0;     // u32: bit 0 cleared, 1 on difficulty >= 3, 2 on >= 4, 3 cleared twice
constexpr std::uint32_t kSpecialMissionBits = 4;  // u32: bit i = special mission i finished with grade >= 2
constexpr std::uint32_t kUnlockMasks = 8;       // 3 x u64: aircraft variants 0, 1, 2
constexpr std::uint32_t kOtherMasks = 32;       // 3 x u64 read by the hangar and the selection clamp
constexpr std::uint32_t kTotalTime = 56;        // u32 frames
constexpr std::uint32_t kTotalAircraft = 60;    // u32
constexpr std::uint32_t kTotalTargets = 64;     // u32 ground and naval
constexpr std::uint32_t kMissionCount = 68;     // u32 committed missions
constexpr std::uint32_t kSorties = 72;          // u32[21][3]: +12 x (aircraft - 1) + 4 x variant
constexpr std::uint32_t kCampaignScores = 304;  // MissionScoreRecord rows: +360 d + 20 m (m 1-18, d 0-5)
constexpr std::uint32_t kCampaignRowBytes = 360;
constexpr std::uint32_t kSpecialScores = 2464;  // MissionScoreRecord[6]
constexpr std::uint32_t kCampaignPoints = 2584;  // i32
constexpr std::uint32_t kSpecialLogs = 2588;    // 544 x 4 bytes
}  // namespace game_records

constexpr std::uint32_t kAircraftCount = 21;
constexpr std::uint32_t kVariantCount = 3;
constexpr std::uint32_t kCampaignMissions = 18;
constexpr std::uint32_t kDifficulties = 6;
constexpr std::uint32_t kSpecialMissions = 6;
constexpr std::int32_t kCampaignPointsLimit = 999999999;

// MissionScoreRecord (20 bytes).
namespace score_record {
constexpr std::uint32_t kGrade = 0;   // u16 best grade 0-4
constexpr std::uint32_t kScores = 2;  // u16[3], highest first
constexpr std::uint32_t kTimes = 8;   // u32[3] frames, shortest first
constexpr std::uint32_t kBytes = 20;
constexpr std::uint32_t kEntries = 3;
}  // namespace score_record

// The campaign record of mission m (1-18) at difficulty d (0-5). The record
// of mission 18 in row d is the same 20 bytes as entry 0 of row d + 1 (and,
// for row 5, special record 0): the game's own save layout.
constexpr std::uint32_t CampaignScoreRecord(std::uint32_t difficulty, std::uint32_t mission) {
  return kGameRecordsAddress + game_records::kCampaignScores + game_records::kCampaignRowBytes * difficulty +
         score_record::kBytes * mission;
}
constexpr std::uint32_t SpecialScoreRecord(std::uint32_t index) {
  return kGameRecordsAddress + game_records::kSpecialScores + score_record::kBytes * index;
}
// The sortie counter of aircraft index k (aircraft number - 1) and variant v.
constexpr std::uint32_t SortieCounter(std::uint32_t aircraft_index, std::uint32_t variant) {
  return kGameRecordsAddress + game_records::kSorties + 12 * aircraft_index + 4 * variant;
}

// MissionResult (its address is in guest word 0x4114D8).
constexpr std::uint32_t kMissionResultWord = 0x4114D8u;
namespace mission_result {
constexpr std::uint32_t kFlags = 0;     // u16
constexpr std::uint32_t kMode = 2;      // u16 ResultsMode
constexpr std::uint32_t kGrade = 4;     // byte 0-4
constexpr std::uint32_t kIndex = 5;     // byte: campaign mission 1-18 or special mission 0-5
constexpr std::uint32_t kScore = 6;     // u16
constexpr std::uint32_t kPoints = 8;    // i32
constexpr std::uint32_t kTime = 12;     // u32 frames
constexpr std::uint32_t kAircraft = 16;  // u32 shot down by player 1
constexpr std::uint32_t kTargets = 20;  // u32 ground and naval destroyed by player 1
constexpr std::uint32_t kBytes = 24;
constexpr std::uint16_t kPending = 1;
constexpr std::uint16_t kMarkedTarget = 2;
}  // namespace mission_result

// Results modes (MissionResult +2, ResultsSnapshot +15).
enum ResultsMode : std::uint32_t {
  kResultsCampaign = 0,
  kResultsFreeMission = 1,
  kResultsTwoPlayer = 2,
  kResultsSpecialMission = 3,
};

// Mission context bytes (block whose address is in guest word 0x4104A4).
namespace mission_context {
constexpr std::uint32_t kAircraft = 0;      // 1-21
constexpr std::uint32_t kVariant = 1;       // 0-2
constexpr std::uint32_t kPlayerCount = 37;
constexpr std::uint32_t kMissionNumber = 39;
constexpr std::uint32_t kDifficulty = 40;   // 0-5
constexpr std::uint32_t kMissionMode = 41;  // 2 = free mission
constexpr std::uint32_t kRetryFlag = 42;
constexpr std::uint32_t kFollowedPlayer = 45;
constexpr std::uint8_t kFreeMissionMode = 2;
}  // namespace mission_context

// Grade bonus table: s16 at + 8 x difficulty + 2 x grade, each worth 100 points.
constexpr std::uint32_t kGradeBonusTable = 0x3AFFDEu;

// Special-mission logs: the words hold the addresses of the kept log and of
// the log of the run just finished; entries {u16 first, u16 second}, 0xFFFF
// empty; 32 entries for mission 25, 128 for the others.
constexpr std::uint32_t kKeptSpecialLogWord = 0x2B7C28u;
constexpr std::uint32_t kNewSpecialLogWord = 0x2B7C2Cu;
constexpr std::uint32_t kSpecialLogEntries = 128;
constexpr std::uint32_t kShortSpecialLogEntries = 32;
constexpr std::uint32_t kShortSpecialLogMission = 25;
constexpr std::uint16_t kSpecialLogEmpty = 0xFFFF;

// ResultsSnapshot (guest 0x42D2C0; its address is in guest word 0x411578).
constexpr std::uint32_t kResultsSnapshotAddress = 0x42D2C0u;
constexpr std::uint32_t kResultsSnapshotWord = 0x411578u;
namespace results_snapshot {
constexpr std::uint32_t kMissionTime = 0;    // u32 frames; 36000 until the flight writes the final time
constexpr std::uint32_t kDebriefLog = 4;     // u32 address of the DebriefLog
constexpr std::uint32_t kUnits = 8;          // u32 address of the SnapshotUnit entries
constexpr std::uint32_t kLastSecond = 12;    // s16, -1 before the first
constexpr std::uint32_t kUnitCount = 14;     // byte
constexpr std::uint32_t kMode = 15;          // byte ResultsMode
constexpr std::uint32_t kFirstPartTime = 16;   // u32 frames
constexpr std::uint32_t kSecondPartTime = 20;  // u32 frames
constexpr std::uint32_t kEndFlags = 24;      // byte: bit 0 the mission state's flag 4
constexpr std::uint32_t kDataIndex = 25;     // byte: campaign or special mission index
constexpr std::uint32_t kScoreThresholds = 28;  // u32[4] grades 1-4; the first is the score par
constexpr std::uint32_t kTimeThresholds = 44;   // u32[3] grades 2-4 of timed special missions
constexpr std::uint32_t kBytes = 56;
constexpr std::uint32_t kDefaultMissionTime = 36000;
}  // namespace results_snapshot

// SnapshotUnit (208 bytes, entry i at 0x42D300 + 208 i).
constexpr std::uint32_t kSnapshotUnitsAddress = 0x42D300u;
namespace snapshot_unit {
constexpr std::uint32_t kType = 0;        // byte: < 96 aircraft, 96-207 ground, >= 208 naval (218, 219, 227 ground)
constexpr std::uint32_t kKind = 1;        // byte: unit byte +106
constexpr std::uint32_t kSide = 2;        // byte: unit flags & 3
constexpr std::uint32_t kNameIndex = 3;   // byte: unit byte +101
constexpr std::uint32_t kMarked = 4;      // byte: bit 0 the mission's marked target
constexpr std::uint32_t kEventCount = 5;  // byte, at most 16
constexpr std::uint32_t kScore = 6;       // u16
constexpr std::uint32_t kStartX = 8;      // s16 position / 8
constexpr std::uint32_t kStartY = 10;
constexpr std::uint32_t kStartZ = 12;
constexpr std::uint32_t kEvents = 16;     // 16 x 12-byte events
constexpr std::uint32_t kBytes = 208;
constexpr std::uint32_t kMaxEvents = 16;
}  // namespace snapshot_unit
namespace snapshot_event {
constexpr std::uint32_t kFrame = 0;   // u32 mission frame
constexpr std::uint32_t kX = 4;       // s16 position / 8
constexpr std::uint32_t kY = 6;
constexpr std::uint32_t kZ = 8;
constexpr std::uint32_t kCredit = 10;  // byte: 1 player 1, 2 player 2, 3 otherwise
constexpr std::uint32_t kBytes = 12;
}  // namespace snapshot_event

constexpr std::uint32_t SnapshotUnitAddress(std::uint32_t units, std::uint32_t index) {
  return units + snapshot_unit::kBytes * index;
}
constexpr std::uint32_t SnapshotEventAddress(std::uint32_t unit, std::uint32_t event) {
  return unit + snapshot_unit::kEvents + snapshot_event::kBytes * event;
}

// DebriefLog (from 0x43A300): per second a 4-byte frame header {byte 1,
// byte, u16 second}, records, then a 2-byte terminator whose first byte is 0;
// a 255 where a header or record begins ends the log.
constexpr std::uint32_t kDebriefLogAddress = 0x43A300u;
// The log's room: 512 KiB, up to the in-flight message state at 0x4BA300.
constexpr std::uint32_t kDebriefLogBytes = 0x80000u;
constexpr std::uint32_t kDebriefWriterWord = 0x411584u;  // 8-byte block {write position, frame start}
namespace debrief_log {
constexpr std::uint32_t kHeaderBytes = 4;
constexpr std::uint32_t kHeaderSecond = 2;    // u16
constexpr std::uint8_t kFrameStart = 1;
constexpr std::uint8_t kEnd = 255;
constexpr std::uint8_t kFrameEnd = 0;
constexpr std::uint32_t kFrameEndBytes = 2;
constexpr std::uint8_t kUnitRecord = 16;      // 16 bytes
constexpr std::uint32_t kUnitRecordBytes = 16;
constexpr std::uint8_t kRemovedRecord = 17;   // 4 bytes
constexpr std::uint32_t kRemovedRecordBytes = 4;
// Kind 16 record fields.
constexpr std::uint32_t kUnitIndex = 2;   // byte
constexpr std::uint32_t kAngles = 3;      // 3 bytes
constexpr std::uint32_t kPosition = 6;    // 3 x s16 / 8
constexpr std::uint32_t kDirection = 12;  // 3 x s8 (unit vector x 127)
constexpr std::uint32_t kHitFlag = 15;    // bit 0
// Kind 17 record field.
constexpr std::uint32_t kRemovedHitFlag = 3;
}  // namespace debrief_log

// The flight's unit table: unit addresses at 0x2A1F70, the count in the first
// byte of the record whose address is in guest word 0x410640.
constexpr std::uint32_t kUnitTable = 0x2A1F70u;
constexpr std::uint32_t kUnitCountRecordWord = 0x410640u;
namespace unit_record {
constexpr std::uint32_t kX = 0, kY = 4, kZ = 8;  // f32
constexpr std::uint32_t kFlags = 72;            // u32: bits 0-1 side, 0x8000000 marked target
constexpr std::uint32_t kScore = 96;            // u16
constexpr std::uint32_t kNameIndex = 101;
constexpr std::uint32_t kType = 105;
constexpr std::uint32_t kKind = 106;
constexpr std::uint32_t kMarkedFlag = 0x8000000u;
}  // namespace unit_record

// Results data index tables: special missions at 0x41155B + mission number
// (21-25), the others at 0x3B01C0 + mission number.
constexpr std::uint32_t kSpecialDataIndexTable = 0x41155Bu;
constexpr std::uint32_t kCampaignDataIndexTable = 0x3B01C0u;

// Prepares the snapshot, its unit entries and the debrief log writer at the
// start of every flight.
void SetupResultsWork();
// True while the MissionResult waits to be committed.
bool MissionResultPending();
// Commits the pending MissionResult into GameRecords and the unlock masks;
// does nothing when no result is pending, so repeated calls are harmless.
void CommitMissionResult();
// Steps of the commit.
void AddResultToTotals(std::uint32_t result, std::uint32_t aircraft_index);
void InsertScoreRecord(std::uint32_t record);
void UpdateSpecialMissionLog();

}  // namespace tavo::game
