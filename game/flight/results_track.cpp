/*
 * Turns the running mission into a byte stream and a set of header values in guest memory.
 * RecordResultsTrack first appends loss events to the units' blocks, then, on a new whole second,
 * sizes a record, checks that it fits and writes it at the position kept in the write block.
 * CloseResultsTrack carries on from that position with ten records and the end mark, then copies
 * the summary values into the snapshot header. Both share the write position and the last-second
 * value, and the byte two below the write position tells whether the track is closed.
 */
#include "flight/results_track.h"

#include <cstdint>

#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "saving/mission_records.h"
#include "session_log.h"

namespace tavo::game {

using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;

// ResultsSnapshot header fields written here.
namespace head {
constexpr std::uint32_t kMissionTime = 0;
constexpr std::uint32_t kLossBlocks = 8;
constexpr std::uint32_t kLastSecond = 12;  // u16
constexpr std::uint32_t kUnitCount = 14;   // byte
constexpr std::uint32_t kMode = 15;        // byte, 2 two players
constexpr std::uint32_t kPhaseA = 16;
constexpr std::uint32_t kPhaseB = 20;
constexpr std::uint32_t kEndFlags = 24;    // byte
constexpr std::uint32_t kGoal = 28;
constexpr std::uint32_t kThresholds = 32;  // 3 words
constexpr std::uint32_t kFrames = 44;      // 3 words
}  // namespace head
constexpr std::uint8_t kTwoPlayerRecord = 2;

// Loss block of a unit (208 bytes) and its 12-byte events.
constexpr std::uint32_t kLossBlockBytes = 208;
// A block is 16 header bytes plus 16 events of 12 bytes, 16 + 192 = 208, so the event limit also
// keeps each write inside the unit's own block.
constexpr std::uint32_t kLossCount = 5;
constexpr std::uint32_t kLossEvents = 16;
constexpr std::uint32_t kLossEventBytes = 12;
constexpr std::uint32_t kMaxLossEvents = 16;

// The track's write block: next write position, start of the last second record.
constexpr std::uint32_t kWritePosition = 0;
constexpr std::uint32_t kLastRecord = 4;

// Track records.
constexpr std::uint8_t kSecondRecord = 1;
constexpr std::uint8_t kMovingEntry = 16;
constexpr std::uint8_t kFixedEntry = 17;
constexpr std::uint8_t kEndMark = 255;
constexpr std::uint32_t kSecondHeaderBytes = 4;
constexpr std::uint32_t kSecondEndBytes = 2;
constexpr std::uint32_t kMovingEntryBytes = 16;
constexpr std::uint32_t kFixedEntryBytes = 4;
// 4 header bytes, a moving entry of 16 and 2 end bytes make 22. kClosingTrackBytes repeats the 10
// and the 22 as plain numbers, so they must change together.
constexpr std::uint32_t kClosingRecordBytes = 22;
constexpr std::uint32_t kClosingRecords = 10;
constexpr std::uint32_t kFramesPerSecond = 60;

// Unit fields.
constexpr std::uint32_t kUnitDestroyed = 0x200000u;
constexpr std::uint32_t kUnitPlayerControlled = 0x1000000u;
constexpr std::uint32_t kUnitTracked = 0x10002000u;
constexpr std::uint32_t kUnitDestroyer = 99;

std::uint32_t Header() { return LoadU32(kResultsSnapshotWord); }
std::uint32_t Writer() { return LoadU32(kDebriefWriterWord); }

// The track's buffer, from its start to its end.
constexpr std::uint32_t kTrackStart = kDebriefLogAddress;
constexpr std::uint32_t kTrackEnd = kDebriefLogAddress + kDebriefLogBytes;

// Whether `bytes` from `position` fit in the buffer.
bool Fits(std::uint32_t position, std::uint32_t bytes) {
  // The upper bound is tested before the subtraction, which is unsigned and would wrap to a huge
  // amount of room for a position past the end.
  return position >= kTrackStart && position <= kTrackEnd && bytes <= kTrackEnd - position;
}

// A closed track ends with its end mark two bytes before the write position.
bool TrackClosed(std::uint32_t position) {
  // The byte read is the 0 that ends an ordinary second record or the 255 of CloseResultsTrack. An
  // empty track has neither, and the + 2 keeps the read from going below the buffer.
  return position >= kTrackStart + 2 && position <= kTrackEnd && LoadU8(position - 2) == kEndMark;
}

// A float as the track stores it: converted with saturation, its low bits.
std::uint16_t Eighth(float value) { return static_cast<std::uint16_t>(FpuFloatToInt(FpuMul(value, 0.125f)) & 0xFFFF); }
std::uint8_t ScaledByte(float value, float scale) {
  return static_cast<std::uint8_t>(FpuFloatToInt(FpuMul(value, scale)) & 0xFF);
}

// Three coordinates in 6 bytes: -80.0 becomes -10 and is stored as 0xFFF6. Only 16 bits are kept,
// so 524288.0, which is 65536 after the division, is stored as 0.
void WritePosition(std::uint32_t at, std::uint32_t unit) {
  for (std::uint32_t i = 0; i < 3; ++i) StoreU16(at + 2 * i, Eighth(LoadF32(unit + unit_rec::kPosition + 4 * i)));
}

// Entry 16 of unit `index` at `at`: headings scaled by the float at
// `heading_scale`, position / 8, the direction scaled to length 127.
void WriteMovingEntry(std::uint32_t at, std::uint32_t index, std::uint32_t heading_scale) {
  const std::uint32_t unit = UnitRecordAt(index);
  StoreU8(at + 0, kMovingEntry);
  StoreU8(at + 2, static_cast<std::uint8_t>(index));
  const float scale = LoadF32(heading_scale);
  for (std::uint32_t i = 0; i < 3; ++i) StoreU8(at + 3 + i, ScaledByte(LoadF32(unit + unit_rec::kAngles + 4 * i), scale));
  WritePosition(at + 6, unit);
  // One factor for all three components keeps the direction: a velocity of (3, 0, 4) has length 5,
  // so the factor is 25.4 and the scaled values are about 76, 0 and 101.
  const float to_127 = FpuDiv(127.0f, VectorLength(unit + unit_rec::kVelocity));
  for (std::uint32_t i = 0; i < 3; ++i) {
    StoreU8(at + 12 + i, ScaledByte(LoadF32(unit + unit_rec::kVelocity + 4 * i), to_127));
  }
  StoreU8(at + 15, (LoadU32(unit + unit_rec::kFlagsB) & kUnitPlayerControlled) != 0 ? 1 : 0);
}

// The short form for class numbers 2 and 3, with no position or headings. A reader needs the kind
// byte to step on: 4 bytes after a 17, 16 bytes after a 16.
void WriteFixedEntry(std::uint32_t at, std::uint32_t index) {
  const std::uint32_t unit = UnitRecordAt(index);
  StoreU8(at + 0, kFixedEntry);
  StoreU8(at + 2, static_cast<std::uint8_t>(index));
  StoreU8(at + 3, (LoadU32(unit + unit_rec::kFlagsB) & kUnitPlayerControlled) != 0 ? 1 : 0);
}

bool Tracked(std::uint32_t unit) {
  return (LoadU32(unit + unit_rec::kFlagsB) & kUnitTracked) == kUnitTracked && LoadU8(unit + unit_rec::kClassFlags) != 0;
}
bool FixedEntry(std::uint32_t unit) {
  const std::uint32_t c = LoadU8(unit + unit_rec::kClassNumber);
  return c == 2 || c == 3;
}

// The size of the second record listing the tracked units below `units`.
std::uint32_t SecondRecordBytes(std::uint32_t units) {
  // Two moving units and one fixed give 6 + 32 + 4 = 42 bytes. The tests here must stay the same
  // as in the write loop of RecordResultsTrack, or the room check would cover a different size
  // from the one written.
  std::uint32_t bytes = kSecondHeaderBytes + kSecondEndBytes;
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t unit = UnitRecordAt(i);
    if (Tracked(unit)) bytes += FixedEntry(unit) ? kFixedEntryBytes : kMovingEntryBytes;
  }
  return bytes;
}

// Appends one event for each unit whose destroyed flag is set at the time of the call; the flag
// itself is only read. Units 0 and 1 count even with class flags of 0, and events past the
// sixteenth are dropped.
void RecordLossEvents(std::uint32_t header, std::uint32_t time) {
  const std::uint32_t units = LoadU8(header + head::kUnitCount);
  const bool two_players = LoadU8(header + head::kMode) == kTwoPlayerRecord;
  const std::uint32_t blocks = LoadU32(header + head::kLossBlocks);
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t unit = UnitRecordAt(i);
    if (!(LoadU32(unit + unit_rec::kFlagsB) & kUnitDestroyed)) continue;
    if (i >= 2 && LoadU8(unit + unit_rec::kClassFlags) == 0) continue;
    const std::uint32_t block = blocks + kLossBlockBytes * i;
    const std::uint32_t count = LoadU8(block + kLossCount);
    if (count >= kMaxLossEvents) continue;
    const std::uint32_t event = block + kLossEvents + kLossEventBytes * count;
    StoreU32(event + 0, time);
    WritePosition(event + 4, unit);
    const std::uint32_t destroyer = LoadU8(unit + kUnitDestroyer);
    std::uint8_t kind = destroyer == 0 ? 1 : destroyer == 1 ? 2 : 3;
    // With two players, the loss of unit 0 or 1 goes to the other one, whatever the destroyer byte
    // says: unit 0 gets kind 2, the same as for destroyer 1.
    if (two_players && i < 2) kind = i == 0 ? 2 : 1;
    StoreU8(event + 10, kind);
    StoreU8(block + kLossCount, static_cast<std::uint8_t>(count + 1));
  }
}

}  // namespace

void RecordResultsTrack() {
  const std::uint32_t header = Header();
  const std::uint32_t time = LoadU32(GetMissionState() + mission_state::kMissionTime);
  // Comes before the returns below, so losses are logged between seconds too, and after the track
  // is closed or full.
  RecordLossEvents(header, time);

  const std::uint32_t second = time / kFramesPerSecond;
  // Time 120 gives second 2, time 121 returns. Comparing with the last second stops a repeat when
  // the time stands still across calls; it also skips second 0 while the stored value is 0.
  if (time % kFramesPerSecond != 0 || static_cast<std::uint16_t>(second) == LoadU16(header + head::kLastSecond)) return;
  const std::uint32_t writer = Writer();
  const std::uint32_t start = LoadU32(writer + kWritePosition);
  if (TrackClosed(start)) {
    LogOnce("flight:track-closed", platform::kLogInfo, "game",
            "Results track: second %u comes after the track was closed (not recorded)", second);
    return;
  }
  // Room for this second's record, with the closing records still after it;
  // once that is short, recording stops for the mission.
  const std::uint32_t units = LoadU8(header + head::kUnitCount);
  if (!Fits(start, SecondRecordBytes(units) + kClosingTrackBytes)) {
    LogOnce("flight:track-full", platform::kLogWarn, "game",
            "Results track: the buffer is full at second %u; recording stops there", second);
    return;
  }
  StoreU16(header + head::kLastSecond, static_cast<std::uint16_t>(second));
  StoreU32(writer + kLastRecord, start);
  StoreU8(start, kSecondRecord);
  StoreU16(start + 2, static_cast<std::uint16_t>(second));
  std::uint32_t p = start + kSecondHeaderBytes;
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint32_t unit = UnitRecordAt(i);
    if (!Tracked(unit)) continue;
    if (FixedEntry(unit)) {
      WriteFixedEntry(p, i);
      p += kFixedEntryBytes;
    } else {
      WriteMovingEntry(p, i, kTrackHeadingScale);
      p += kMovingEntryBytes;
    }
  }
  // Stands where the next entry's kind byte would be and so ends the list. It also lies two below
  // the new write position, where TrackClosed reads it as an open track.
  StoreU8(p, 0);
  StoreU32(writer + kWritePosition, p + kSecondEndBytes);
}

void CloseResultsTrack() {
  const std::uint32_t header = Header();
  const std::uint32_t writer = Writer();
  const std::uint32_t start = LoadU32(writer + kWritePosition);
  if (TrackClosed(start)) {
    LogOnce("flight:track-closed-twice", platform::kLogInfo, "game",
            "Results track: already closed for this mission (the later close writes nothing)");
    return;
  }
  // RecordResultsTrack keeps these 222 bytes free with each record it writes. Returning here
  // leaves the summary values unwritten as well.
  if (!Fits(start, kClosingTrackBytes)) {
    LogOnce("flight:track-close-room", platform::kLogWarn, "game",
            "Results track: write position 0x%08X leaves no room for the closing records", start);
    return;
  }
  const std::uint32_t state = GetMissionState();
  const std::uint32_t definition = GetMissionDefinition();
  const std::uint32_t player = LoadU8(LoadU32(kMissionContextWord) + mission_byte::kViewPlayer) == 1 ? 1 : 0;
  const std::uint32_t time = LoadU32(state + mission_state::kMissionTime);
  std::uint32_t p = start;
  for (std::uint32_t i = 0; i < kClosingRecords; ++i) {
    StoreU8(p, kSecondRecord);
    // The seconds run on from the mission time: 3630 gives 60, so the records carry 61 to 70.
    // Nothing moves the unit in between, so all ten hold the same pose.
    StoreU16(p + 2, static_cast<std::uint16_t>(time / kFramesPerSecond + i + 1));
    WriteMovingEntry(p + kSecondHeaderBytes, player, kClosingHeadingScale);
    StoreU8(p + kSecondHeaderBytes + kMovingEntryBytes, 0);
    StoreU16(header + head::kLastSecond, static_cast<std::uint16_t>(LoadU16(header + head::kLastSecond) + 1));
    // p stays at the start of the tenth record, so the end mark goes 22 bytes on and the write
    // position 24 bytes on, which puts the mark where TrackClosed looks.
    if (i + 1 < kClosingRecords) p += kClosingRecordBytes;
  }
  StoreU8(p + kClosingRecordBytes, kEndMark);
  StoreU32(writer + kWritePosition, p + kClosingRecordBytes + 2);

  if (LoadU32(state + mission_state::kFlags) & kMissionFlagPhaseB) {
    StoreU8(header + head::kEndFlags, static_cast<std::uint8_t>(LoadU8(header + head::kEndFlags) | 1));
  }
  StoreU32(header + head::kMissionTime, time);
  StoreU32(header + head::kPhaseA, LoadU32(state + mission_state::kPhaseALength));
  StoreU32(header + head::kPhaseB, LoadU32(state + mission_state::kPhaseBLength));
  StoreU32(header + head::kGoal, LoadU32(definition + mission_def::kGoalCount));
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The definition is read downwards: header word 0 takes the word at kThreshold2, word 1 the
    // one 4 bytes below it, word 2 the one 8 below. The frame words are reversed in the same way.
    StoreU32(header + head::kThresholds + 4 * i, LoadU32(definition + mission_def::kThreshold2 - 4 * i));
    StoreU32(header + head::kFrames + 4 * i, LoadU32(definition + mission_def::kFrames2 - 4 * i));
  }
}

}  // namespace tavo::game
