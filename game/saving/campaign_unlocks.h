// Campaign unlocks: each of the 21 aircraft exists in three variants, and each
// variant has a 2-bit unlock state per aircraft in one of three 64-bit masks
// of GameRecords (aircraft n owns bits 2(n-1) and 2(n-1)+1). The rules here
// only raise a state: the campaign clear announces every aircraft, mission
// commits, best grades and clears unlock them. Also the campaign advance
// after a won mission and the lookups between aircraft numbers and their
// place in the hangar list.
#pragma once

#include <cstdint>

namespace tavo::game {

// Unlock states.
enum UnlockState : std::uint32_t {
  kUnlockLocked = 0,
  kUnlockAnnounced = 1,
  kUnlockUnlocked = 2,
  kUnlockSelectable = 3,
};

// The mask of variant v (0-2) in GameRecords.
constexpr std::uint32_t UnlockMaskAddress(std::uint32_t variant) { return 0x2A0320u + 8 * variant; }

// Aircraft records (60 bytes each at 0x39DA4C + 60 n, n = 1-21): +0 u16
// position in the hangar list, +2 s16 campaign mission whose commit unlocks
// variant 0. The hangar list is 21 u16 aircraft numbers at 0x39DA50.
constexpr std::uint32_t kAircraftRecords = 0x39DA4Cu;
constexpr std::uint32_t kAircraftRecordBytes = 60;
constexpr std::uint32_t kHangarList = 0x39DA50u;
// Mission unlock table: per campaign mission m (entry m - 1) the s16 aircraft
// of variant 1 and the s16 aircraft of variant 2.
constexpr std::uint32_t kMissionUnlockTable = 0x384848u;

// The 2-bit state of aircraft n (1-21) in a mask.
std::uint32_t UnlockStateOf(std::uint64_t mask, std::uint32_t aircraft);
// Raises aircraft n of variant v to `state` (1 acts only on state 0; 2 only
// while the high bit is clear): a state is never lowered.
void RaiseUnlock(std::uint32_t variant, std::uint32_t aircraft, std::uint32_t state);

void ApplyMissionUnlocks(std::int32_t mission);
void ApplyMissionBonusUnlock(std::int32_t mission);
void ApplyRecordUnlocks();
bool HasTopGradeEverywhere(std::int32_t lowest_difficulty);
void ApplyCampaignClearUnlocks();
// Moves the campaign position (GameOptions +0) on after a won mission; after
// the last mission it clears the campaign and starts it over.
void AdvanceCampaign();
// The campaign commit of the post-mission page and the save page: commits
// the pending mission result, clamps the records and advances the campaign.
// The campaign advances only when a pending result was committed, so one
// mission result advances it at most once, however often the pages ask
// (a failed save leads back to the post-mission page after its commit).
void CommitResultAndAdvanceCampaign();

std::uint16_t GetAircraftByOrder(std::uint32_t position);
std::int32_t GetAircraftOrder(std::int32_t aircraft);

}  // namespace tavo::game
