/*
 * Captures the state of a mission in a results snapshot and later folds the finished mission's
 * result into the lasting game records. SetupResultsWork fills the snapshot from the unit table
 * and classifies the mission from the mission context. CommitMissionResult works from a separate
 * result block: while its pending flag is set, it sends the result through totals, score lists,
 * unlocks or the special-mission log according to the stored mode, then clears the flags so that
 * the same result is not counted twice. All of this state lives in guest memory, and the helpers
 * look up the context and result blocks through their pointer words on every call.
 */
#include "saving/mission_records.h"

#include "framework/arena.h"
#include "framework/menu_page.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "saving/campaign_unlocks.h"

namespace tavo::game {

using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t MissionContextByte(std::uint32_t field) { return LoadU8(MissionContext() + field); }
std::uint32_t Result() { return LoadU32(kMissionResultWord); }
std::uint32_t Records(std::uint32_t field) { return kGameRecordsAddress + field; }
void AddTo(std::uint32_t address, std::uint32_t value) { StoreU32(address, LoadU32(address) + value); }

// A unit coordinate / 8 as the snapshot keeps it: the saturated 32-bit
// conversion cut to 16 bits.
std::uint16_t EighthOf(float coordinate) {
  // 800.0 becomes 100 and -80.0 becomes -10, kept as 0xFFF6. The cut drops the upper bits, so
  // 262144.0 gives 32768, which reads back as -32768 if taken as signed.
  return static_cast<std::uint16_t>(FpuFloatToInt(FpuMul(coordinate, 0.125f)));
}

// Inserts `value` into a best-first list of three at `list` (entries `size`
// bytes apart): at the first place where `better(value, entry)` holds, the
// rest moving one place down and the last dropping out.
template <typename Load, typename Store, typename Better>
void InsertIntoBestThree(std::uint32_t list, std::uint32_t size, std::uint32_t value, Load load, Store store,
                         Better better) {
  for (std::uint32_t p = 0; p < score_record::kEntries; ++p) {
    if (!better(value, load(list + size * p))) continue;
    // Moves from the bottom up so that each entry is copied before it is overwritten. With a
    // higher-first list of 900, 700, 500 and the value 800, p is 1: 700 moves to the third place,
    // 500 drops out and 800 takes the second.
    for (std::uint32_t q = score_record::kEntries - 1; q > p; --q) store(list + size * q, load(list + size * (q - 1)));
    store(list + size * p, value);
    return;
  }
}

// The best of a special-mission log: the last non-empty value of the chosen
// half of its entries, or `none` when every one is empty.
std::int32_t LogBest(std::uint32_t log, std::uint32_t entries, std::uint32_t half, std::int32_t none) {
  // `half` is a byte offset into a four-byte entry, 0 for the first value and 2 for the second.
  // Values are widened from unsigned 16 bits, so the callers' signed comparisons never see a
  // negative one.
  std::int32_t best = none;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint16_t value = LoadU16(log + 4 * i + half);
    if (value != kSpecialLogEmpty) best = value;
  }
  return best;
}

}  // namespace

// The pointers to the unit entries and the debrief log must be stored first, because the later
// steps read them back from the snapshot.
void SetupResultsWork() {
  const std::uint32_t snapshot = kResultsSnapshotAddress;
  StoreU32(snapshot + results_snapshot::kUnits, kSnapshotUnitsAddress);
  StoreU32(kResultsSnapshotWord, snapshot);
  StoreU32(snapshot + results_snapshot::kDebriefLog, kDebriefLogAddress);
  StoreU16(snapshot + results_snapshot::kLastSecond, 0xFFFF);
  // A byte: at most 255 entries, which end below the debrief log.
  const std::uint32_t count = LoadU8(LoadU32(kUnitCountRecordWord));
  StoreU8(snapshot + results_snapshot::kUnitCount, static_cast<std::uint8_t>(count));
  StoreU8(snapshot + results_snapshot::kEndFlags, 0);

  const std::uint32_t writer = ArenaAlloc(8, 4);
  StoreU32(kDebriefWriterWord, writer);
  const std::uint32_t log = LoadU32(snapshot + results_snapshot::kDebriefLog);
  // Both words of the writer begin at the start of the log.
  StoreU32(writer + 0, log);
  StoreU32(writer + 4, log);

  const std::uint32_t units = LoadU32(snapshot + results_snapshot::kUnits);
  // Entry i always describes slot i of the unit table, so an index into one is valid for the
  // other.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = LoadU32(kUnitTable + 4 * i);
    const std::uint32_t entry = SnapshotUnitAddress(units, i);
    const std::uint32_t flags = LoadU32(unit + unit_record::kFlags);
    StoreU8(entry + snapshot_unit::kType, LoadU8(unit + unit_record::kType));
    StoreU8(entry + snapshot_unit::kSide, static_cast<std::uint8_t>(flags & 3u));
    StoreU8(entry + snapshot_unit::kNameIndex, LoadU8(unit + unit_record::kNameIndex));
    StoreU16(entry + snapshot_unit::kScore, LoadU16(unit + unit_record::kScore));
    StoreU8(entry + snapshot_unit::kMarked, (flags & unit_record::kMarkedFlag) != 0 ? 1 : 0);
    StoreU8(entry + snapshot_unit::kKind, LoadU8(unit + unit_record::kKind));
    StoreU8(entry + snapshot_unit::kEventCount, 0);
    StoreU16(entry + snapshot_unit::kStartZ, EighthOf(LoadF32(unit + unit_record::kZ)));
    StoreU16(entry + snapshot_unit::kStartX, EighthOf(LoadF32(unit + unit_record::kX)));
    StoreU16(entry + snapshot_unit::kStartY, EighthOf(LoadF32(unit + unit_record::kY)));
  }

  StoreU32(snapshot + results_snapshot::kMissionTime, results_snapshot::kDefaultMissionTime);

  const std::uint32_t mission = MissionContextByte(mission_context::kMissionNumber);
  // The order of the tests decides overlaps: two players win over the mission number, and missions
  // 21 to 25 win over the free-mission mode. Mission 22 is thus a special mission with one player
  // but a two-player one with two.
  std::uint8_t mode = kResultsCampaign;
  if (MissionContextByte(mission_context::kPlayerCount) == 2) {
    mode = kResultsTwoPlayer;
  } else if (mission >= 21 && mission <= 25) {
    mode = kResultsSpecialMission;
  } else if (MissionContextByte(mission_context::kMissionMode) == mission_context::kFreeMissionMode) {
    mode = kResultsFreeMission;
  }
  StoreU8(snapshot + results_snapshot::kMode, mode);
  std::uint8_t index = 0;
  if (mode == kResultsSpecialMission) {
    index = LoadU8(kSpecialDataIndexTable + mission);
  } else {
    // Mission numbers from 19 up share entry 0, which keeps the lookup within the first 19
    // entries. A two-player mission 22 comes through here and takes entry 0.
    index = LoadU8(kCampaignDataIndexTable + (mission >= 19 ? 0 : mission));
  }
  StoreU8(snapshot + results_snapshot::kDataIndex, index);
}

bool MissionResultPending() { return (LoadU16(Result() + mission_result::kFlags) & mission_result::kPending) != 0; }

// Does nothing unless a result is pending, so it may be called repeatedly. The flags are read once
// at the top, and the unlock test below relies on that copy.
void CommitMissionResult() {
  const std::uint32_t result = Result();
  const std::uint16_t flags = LoadU16(result + mission_result::kFlags);
  if ((flags & mission_result::kPending) == 0) return;

  const std::uint32_t aircraft = MissionContextByte(mission_context::kAircraft);
  // Aircraft numbers start at 1 while the counters are indexed from 0. Zero or a number above
  // kAircraftCount falls back to index 1, which keeps the sortie counter within its range.
  const std::uint32_t k = (aircraft >= 1 && aircraft <= kAircraftCount) ? aircraft - 1 : 1;
  const std::uint32_t grade = LoadU8(result + mission_result::kGrade);
  const std::uint32_t index = LoadU8(result + mission_result::kIndex);
  const std::uint32_t difficulty = MissionContextByte(mission_context::kDifficulty);
  // Shared by campaign and free missions; the campaign adds its points before calling it.
  const auto common = [&] {
    AddResultToTotals(result, k);
    InsertScoreRecord(CampaignScoreRecord(difficulty, index));
    if ((flags & mission_result::kMarkedTarget) != 0) ApplyMissionBonusUnlock(static_cast<std::int32_t>(index));
    ApplyMissionUnlocks(static_cast<std::int32_t>(index));
  };

  switch (LoadU16(result + mission_result::kMode)) {
    case kResultsCampaign: {
      std::int32_t bonus = 0;
      // Each difficulty has a row of four signed halfwords, one per grade. Difficulty 1 with grade
      // 3 reads at offset 8 + 6 = 14, and an entry of 5 there is worth 500 points. Grade 0 earns
      // no bonus and skips the table.
      if (grade != 0) bonus = 100 * LoadS16(kGradeBonusTable + 8 * difficulty + 2 * grade);
      const std::uint32_t points_address = Records(game_records::kCampaignPoints);
      // The game's 32-bit sum, limited by a signed comparison.
      std::int32_t points = static_cast<std::int32_t>(
          LoadU32(points_address) + LoadU32(result + mission_result::kPoints) + static_cast<std::uint32_t>(bonus));
      if (points > kCampaignPointsLimit) points = kCampaignPointsLimit;
      StoreU32(points_address, static_cast<std::uint32_t>(points));
      common();
      break;
    }
    case kResultsFreeMission:
      common();
      break;
    case kResultsSpecialMission:
      AddResultToTotals(result, k);
      // The index test keeps the shift inside the bit word. Index 3 sets the bit worth 8, and the
      // OR preserves missions completed earlier. A lower grade sets no bit but still reaches the
      // score record and the log below.
      if (grade >= 2 && index < kSpecialMissions) {
        StoreU32(Records(game_records::kSpecialMissionBits),
                 LoadU32(Records(game_records::kSpecialMissionBits)) | (1u << index));
      }
      InsertScoreRecord(SpecialScoreRecord(index));
      UpdateSpecialMissionLog();
      break;
    default:  // two-player results leave the records alone
      break;
  }
  // Clears every flag, not just the pending one, and does so for two-player results too, so those
  // are also consumed.
  StoreU16(result + mission_result::kFlags, 0);
}

// Adds unconditionally, so each call counts one more mission; guarding against repeats is left to
// the caller. The aircraft index is zero-based, and the variant that selects the sortie counter
// comes from the mission context, not from the result.
void AddResultToTotals(std::uint32_t result, std::uint32_t aircraft_index) {
  AddTo(Records(game_records::kTotalTime), LoadU32(result + mission_result::kTime));
  AddTo(Records(game_records::kTotalAircraft), LoadU32(result + mission_result::kAircraft));
  AddTo(Records(game_records::kMissionCount), 1);
  AddTo(Records(game_records::kTotalTargets), LoadU32(result + mission_result::kTargets));
  AddTo(SortieCounter(aircraft_index, MissionContextByte(mission_context::kVariant)), 1);
}

// Grade, scores and times are judged separately, so one record can combine the best values of
// different missions flown. The grade is only ever raised. Times compare as unsigned, so a kept
// time of 0 can never be displaced.
void InsertScoreRecord(std::uint32_t record) {
  const std::uint32_t result = Result();
  const std::uint16_t grade = LoadU8(result + mission_result::kGrade);
  if (LoadU16(record + score_record::kGrade) < grade) StoreU16(record + score_record::kGrade, grade);
  const auto load16 = [](std::uint32_t a) { return static_cast<std::uint32_t>(LoadU16(a)); };
  const auto store16 = [](std::uint32_t a, std::uint32_t v) { StoreU16(a, static_cast<std::uint16_t>(v)); };
  const auto load32 = [](std::uint32_t a) { return LoadU32(a); };
  const auto store32 = [](std::uint32_t a, std::uint32_t v) { StoreU32(a, v); };
  // A higher score goes before, an equal one behind the one already kept.
  InsertIntoBestThree(record + score_record::kScores, 2, LoadU16(result + mission_result::kScore), load16, store16,
                      [](std::uint32_t s, std::uint32_t kept) { return kept < s; });
  // A shorter time goes before, an equal one behind.
  InsertIntoBestThree(record + score_record::kTimes, 4, LoadU32(result + mission_result::kTime), load32, store32,
                      [](std::uint32_t t, std::uint32_t kept) { return t < kept; });
}

// Keeps the better of two whole logs instead of merging them. In mission 22 a fresh best of 55
// replaces a kept 40; in mission 24 a fresh 40 replaces a kept 55. Equal bests leave the kept log
// in place. Below mission 24 an empty log counts as 0, so an empty fresh log cannot replace
// anything.
void UpdateSpecialMissionLog() {
  const std::uint32_t mission = MissionContextByte(mission_context::kMissionNumber);
  const std::uint32_t entries = mission == kShortSpecialLogMission ? kShortSpecialLogEntries : kSpecialLogEntries;
  const std::uint32_t kept = LoadU32(kKeptSpecialLogWord);
  const std::uint32_t fresh = LoadU32(kNewSpecialLogWord);
  bool replace = false;
  if (mission < 24) {
    // Best by the second values: the higher wins.
    replace = LogBest(kept, entries, 2, 0) < LogBest(fresh, entries, 2, 0);
  } else {
    // Best by the first values: the lower wins.
    replace = LogBest(fresh, entries, 0, kSpecialLogEmpty) < LogBest(kept, entries, 0, kSpecialLogEmpty);
  }
  if (!replace) return;
  // Copies entire words, so both values of an entry move together even though just one of them was
  // compared.
  for (std::uint32_t i = 0; i < entries; ++i) StoreU32(kept + 4 * i, LoadU32(fresh + 4 * i));
}

}  // namespace tavo::game
