/*
 * Turns campaign progress into aircraft unlocks and moves the campaign on after a committed
 * result. The state lives in guest memory: three unlock masks, the progress flags, the campaign
 * position and the score records, which are read afresh on each call. Changes to the masks go
 * through RaiseUnlock, so the rules can be applied again without undoing anything.
 * CommitResultAndAdvanceCampaign commits first and then advances; on a campaign clear,
 * AdvanceCampaign stores the new flags before it applies the unlock rules that depend on them.
 */
#include "saving/campaign_unlocks.h"

#include "framework/menu_page.h"
#include "frontend/game_options.h"
#include "guest_memory.h"
#include "saving/mission_records.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kProgressCleared = 1u, kProgressClearedTwice = 8u;
// Variant-1 or variant-2 mask with the high bit of every aircraft 1-17, 19
// and 20 set (aircraft 18 is the one these unlock).
constexpr std::uint64_t kAllButAircraft18 = 0xA2AAAAAAAAull;
constexpr std::uint32_t kAircraft18 = 18, kAircraft21 = 21;
constexpr std::uint32_t kTopGrade = 4;

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t ProgressFlags() { return LoadU32(kGameRecordsAddress + game_records::kProgressFlags); }
bool CampaignMission(std::int32_t m) { return m >= 1 && m <= static_cast<std::int32_t>(kCampaignMissions); }
bool Aircraft(std::int32_t n) { return n >= 1 && n <= static_cast<std::int32_t>(kAircraftCount); }
std::uint32_t BestGrade(std::uint32_t difficulty, std::uint32_t mission) {
  return LoadU16(CampaignScoreRecord(difficulty, mission) + score_record::kGrade);
}
// Entries are 4 bytes per mission with 2 per variant, so mission 3, variant 2 is at offset 4 * 2 +
// 2 = 10. Callers pass the value through Aircraft(), which discards zero and negative entries.
std::int32_t MissionUnlock(std::uint32_t mission, std::uint32_t variant) {
  return LoadS16(kMissionUnlockTable + 4 * (mission - 1) + 2 * (variant - 1));
}

}  // namespace

// Aircraft 18 uses bits 34 and 35, so its mask is shifted right by 34. An aircraft of 0 would wrap
// the shift count, so callers must pass 1 or more.
std::uint32_t UnlockStateOf(std::uint64_t mask, std::uint32_t aircraft) {
  return static_cast<std::uint32_t>(mask >> (2 * (aircraft - 1))) & 3u;
}

void RaiseUnlock(std::uint32_t variant, std::uint32_t aircraft, std::uint32_t state) {
  const std::uint32_t address = UnlockMaskAddress(variant);
  const std::uint64_t mask = LoadU64(address);
  const std::uint32_t shift = 2 * (aircraft - 1);
  const std::uint32_t now = UnlockStateOf(mask, aircraft);
  // Announcing needs state 0, so it cannot pull an unlocked aircraft back to 1. Any other state
  // needs the high bit clear, so asking for 2 leaves a 3 untouched.
  const bool raise = state == kUnlockAnnounced ? now == kUnlockLocked : (now & 2u) == 0;
  if (!raise) return;
  StoreU64(address, (mask & ~(3ull << shift)) | (static_cast<std::uint64_t>(state) << shift));
}

void ApplyMissionUnlocks(std::int32_t mission) {
  if (!CampaignMission(mission)) return;
  // Aircraft 21 is not unlocked by a mission.
  for (std::uint32_t i = 1; i < kAircraftCount; ++i) {
    // The comparison is "at or after", so a later mission also grants whatever earlier missions
    // should have given.
    if (mission >= LoadS16(kAircraftRecords + kAircraftRecordBytes * i + 2)) RaiseUnlock(0, i, kUnlockUnlocked);
  }
  ApplyRecordUnlocks();
}

void ApplyMissionBonusUnlock(std::int32_t mission) {
  if (!CampaignMission(mission)) return;
  const std::int32_t aircraft = MissionUnlock(static_cast<std::uint32_t>(mission), 2);
  if (Aircraft(aircraft)) RaiseUnlock(2, static_cast<std::uint32_t>(aircraft), kUnlockUnlocked);
}

void ApplyRecordUnlocks() {
  const std::uint32_t flags = ProgressFlags();
  const std::uint32_t difficulty = LoadU8(MissionContext() + mission_context::kDifficulty);
  // Grades count only at the difficulty now in the mission context, not at the best one across
  // difficulties.
  if ((flags & kProgressCleared) != 0 && difficulty >= 2) {
    for (std::uint32_t m = 1; m <= kCampaignMissions; ++m) {
      if (BestGrade(difficulty, m) < 3) continue;
      const std::int32_t aircraft = MissionUnlock(m, 1);
      if (Aircraft(aircraft)) RaiseUnlock(1, static_cast<std::uint32_t>(aircraft), kUnlockUnlocked);
    }
  }
  for (std::uint32_t variant = 1; variant <= 2; ++variant) {
    // This follows the grade loop so that an aircraft unlocked there can complete the mask in the
    // same call. Announced aircraft do not count, since their high bit is clear.
    if ((LoadU64(UnlockMaskAddress(variant)) & kAllButAircraft18) == kAllButAircraft18) {
      RaiseUnlock(variant, kAircraft18, kUnlockUnlocked);
    }
  }
  if ((flags & kProgressClearedTwice) != 0) {
    if (HasTopGradeEverywhere(2)) RaiseUnlock(0, kAircraft21, kUnlockUnlocked);
    if (HasTopGradeEverywhere(3)) RaiseUnlock(1, kAircraft21, kUnlockUnlocked);
    if (HasTopGradeEverywhere(4)) RaiseUnlock(2, kAircraft21, kUnlockUnlocked);
  }
}

bool HasTopGradeEverywhere(std::int32_t lowest_difficulty) {
  if (lowest_difficulty > 5) return false;
  for (std::uint32_t m = 1; m <= kCampaignMissions; ++m) {
    bool found = false;
    // Missions may meet the grade at different difficulties: with a lowest of 3, one may be at 3
    // and the next at 5.
    for (std::int32_t d = lowest_difficulty; d <= 5 && !found; ++d) found = BestGrade(static_cast<std::uint32_t>(d), m) == kTopGrade;
    if (!found) return false;
  }
  return true;
}

void ApplyCampaignClearUnlocks() {
  if (LoadU16(kGameOptions + 2) >= 2) {
    RaiseUnlock(1, 2, kUnlockUnlocked);
    RaiseUnlock(2, 2, kUnlockUnlocked);
  }
  RaiseUnlock(0, kAircraft21, kUnlockAnnounced);
  for (std::uint32_t n = 1; n <= kAircraftCount; ++n) {
    RaiseUnlock(1, n, kUnlockAnnounced);
    RaiseUnlock(2, n, kUnlockAnnounced);
  }
}

void AdvanceCampaign() {
  const std::uint32_t reached = LoadU16(kGameOptions);
  // Position 0 counts as mission 1, so it moves to 2; 5 moves to 6. Larger values are capped
  // first, so they end in the clear branch.
  std::uint32_t next = reached == 0 ? 2 : (reached > kCampaignMissions ? kCampaignMissions : reached) + 1;
  if (next == kCampaignMissions + 1) {
    std::uint32_t flags = ProgressFlags();
    // Tests the flags from before this clear, so a first clear sets bit 0 and a second one adds 8.
    if ((flags & kProgressCleared) != 0) flags |= kProgressClearedTwice;
    const std::uint32_t option = LoadU16(kGameOptions + 2);
    flags |= option < 3 ? 1u : option == 3 ? 3u : 7u;
    StoreU32(kGameRecordsAddress + game_records::kProgressFlags, flags);
    ApplyCampaignClearUnlocks();
    ApplyRecordUnlocks();
    next = 0;
  }
  StoreU16(kGameOptions, static_cast<std::uint16_t>(next));
  StoreU8(MissionContext() + mission_context::kMissionNumber, static_cast<std::uint8_t>(LookupMissionNumber(0, next)));
}

void CommitResultAndAdvanceCampaign() {
  // Read before the commit, because committing may change the answer.
  const bool pending = MissionResultPending();
  CommitMissionResult();
  ClampSaveRecords(kGameRecordsAddress);
  if (pending) AdvanceCampaign();
}

std::uint16_t GetAircraftByOrder(std::uint32_t position) {
  // A position past the end falls back to the first entry.
  return LoadU16(kHangarList + 2 * (position < kAircraftCount ? position : 0));
}

std::int32_t GetAircraftOrder(std::int32_t aircraft) {
  if (!Aircraft(aircraft)) return -1;
  return LoadU16(kAircraftRecords + kAircraftRecordBytes * static_cast<std::uint32_t>(aircraft));
}

}  // namespace tavo::game
