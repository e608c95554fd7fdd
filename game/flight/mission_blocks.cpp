/*
 * Creates a mission's three guest blocks, gives them their starting values and turns a script
 * block's header-relative offsets into guest addresses. CreateMissionBlocks has to run first, with
 * the mission context in place, because the mission logic finds the definition and the state
 * through the guest words it stores. SetupMissionEventTable then fills the event table, builds its
 * event indexes and hands scripts to the units, in that order. A script command can later replace
 * the definition's thresholds.
 */
#include "flight/mission_blocks.h"

#include "flight/event_scripts.h"
#include "framework/arena.h"
#include "flight/flight_work_area.h"
#include "framework/boot.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// The play mode whose allowed area is smaller for some missions.
constexpr std::uint8_t kPlayModeSmallArea = 3;

bool HasSmallArea(std::uint32_t mission) {
  return mission == 3 || mission == 6 || mission == 9 || mission == 14 || mission == 17;
}

}  // namespace

std::uint32_t GetMissionDefinition() { return LoadU32(kMissionDefinitionWord); }
std::uint32_t GetMissionState() { return LoadU32(kMissionStateWord); }

void CreateMissionBlocks() {
  // Each call stores new addresses, so an address read before the call still points at the earlier
  // block.
  StoreU32(kMissionDefinitionWord, ArenaAlloc(kMissionDefinitionBytes, 16));
  StoreU32(kMissionStateWord, ArenaAlloc(kMissionStateBytes, 16));
  StoreU32(kMissionEventTableWord, ArenaAlloc(kMissionEventTableBytes, 16));

  const std::uint32_t def = GetMissionDefinition();
  StoreU8(def + mission_def::kGoalByte, 250);
  // No rule bits and goal kind 0: CheckMissionEnd then compares the score with kGoalCount.
  StoreU32(def + mission_def::kEndRules, 0);
  StoreU32(def + mission_def::kTimeLimit, 108000);
  StoreU32(def + mission_def::kGoalCount, 9999);
  StoreU8(def + mission_def::kParam42, 2);
  // The area reaches this far from the origin both ways in x and z, so the lower z bound below
  // lies on its edge.
  StoreF32(def + mission_def::kAreaHalfSize, 262144.0f);
  StoreF32(def + mission_def::kLowerZBound, -262144.0f);
  StoreU16(def + mission_def::kParam36, 100);
  StoreU16(def + mission_def::kParam38, 200);
  StoreU8(def + mission_def::kParam43, 1);
  StoreU8(def + mission_def::kSuccessMessage, 255);
  StoreF32(def + mission_def::kParam48, 131072.0f);
  StoreU32(def + mission_def::kParam44, 0);
  StoreU8(def + mission_def::kParam53, 255);
  StoreU32(def + mission_def::kOpeningLength, 60);
  StoreU32(def + mission_def::kParam68, 9999);
  StoreU32(def + mission_def::kFrames0, 3600);
  StoreU32(def + mission_def::kFrames1, 7200);
  StoreU32(def + mission_def::kFrames2, 10800);
  StoreU32(def + mission_def::kPhaseBMessageParam, 600);
  StoreU32(def + mission_def::kPhaseBMessageFrame, 120);
  StoreU32(def + mission_def::kThreshold0, 9999);
  StoreU32(def + mission_def::kThreshold1, 9999);
  StoreU32(def + mission_def::kThreshold2, 9999);
  StoreU32(def + mission_def::kEndWait, 600);

  const std::uint32_t state = GetMissionState();
  StoreF32(state + mission_state::kSavedPosition, 0.0f);
  StoreF32(state + mission_state::kSavedPosition + 4, 0.0f);
  StoreF32(state + mission_state::kSavedPosition + 8, 0.0f);
  StoreF32(state + mission_state::kSavedPosition + 12, 1.0f);
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(state + mission_state::kSavedAngles + i, 0);
  StoreU8(state + mission_state::kOutcome, 0);
  StoreU32(state + mission_state::kFlags, 0);
  StoreU8(state + mission_state::kProgressCount, 0);
  for (const std::uint32_t word :
       {mission_state::kPhaseClock, mission_state::kEndingCounter, mission_state::kMissionTime,
        mission_state::kPhaseALength, mission_state::kPhaseBLength, mission_state::kPlayFrames,
        mission_state::kMissionScheduleIndex, mission_state::kPhaseScheduleIndex,
        mission_state::kPhaseScheduleIndex + 4}) {
    StoreU32(state + word, 0);
  }
  // Covers the six arrays at +76 to +123 and stops short of the progress count at +124, which is
  // cleared above.
  for (std::uint32_t i = 0; i < 48; ++i) StoreU8(state + mission_state::kEventBytes + i, 0);
  StoreU8(state + mission_state::kScriptByte126, 0);
  StoreU8(state + mission_state::kScriptByte127, 0);
  // Zero would not do here, as -1 is the value for no entry.
  StoreU32(state + mission_state::kMusicEntry, 0xFFFFFFFFu);

  const std::uint32_t context = LoadU32(kMissionContextPointerWord);
  if (LoadU8(context + mission_byte::kPlayMode) == kPlayModeSmallArea) {
    const bool small = HasSmallArea(LoadU8(context + mission_byte::kMissionId));
    // Replaces the default from above: in this play mode missions 3, 6, 9, 14 and 17 get 196608,
    // three quarters of 262144. The lower z bound stays at -262144.
    StoreF32(def + mission_def::kAreaHalfSize, small ? 196608.0f : 262144.0f);
  }

  StoreU16(state + mission_state::kCountdown, 0);
  StoreU16(state + mission_state::kFlagMessage, 0);
}

void SetupMissionEventTable(std::uint32_t table, std::uint32_t header) {
  // Table word and the header word whose offset (from the header) fills it.
  struct Fill {
    std::uint32_t table_offset;
    std::uint32_t header_offset;
  };
  // Together these fill table bytes +0 to +71. A schedule or list and its base sit in neighbouring
  // header words, such as 16 and 20 for the mission-time schedule.
  static constexpr Fill kFills[] = {
      {event_table::kStartScript, 4},        {event_table::kOpeningEndScript, 8},
      {event_table::kPhaseChangeScript, 12}, {event_table::kMissionTimeBase, 20},
      {event_table::kPhaseTimeBase, 28},     {event_table::kPhaseTimeBase + 4, 36},
      {event_table::kUnitScriptBase, 44},    {event_table::kUnitScriptBase + 4, 52},
      {event_table::kUnitScriptBase + 8, 60}, {event_table::kAnyEventBase, 68},
      {event_table::kPhaseEventBase, 76},    {event_table::kPhaseEventBase + 4, 84},
      {event_table::kMissionSchedule, 16},   {event_table::kPhaseSchedule, 24},
      {event_table::kPhaseSchedule + 4, 32}, {event_table::kUnitScriptList, 40},
      {event_table::kUnitScriptList + 4, 48}, {event_table::kUnitScriptList + 8, 56},
  };
  for (const Fill& fill : kFills) {
    // With the header at 0x100000, a header word of 0x58 gives 0x100058.
    StoreU32(table + fill.table_offset, header + LoadU32(header + fill.header_offset));
  }
  // Clears the three eight-word indexes at +72, +104 and +136 in one run, before BuildGroupIndex,
  // so that a slot it leaves alone reads 0.
  for (std::uint32_t i = 0; i < 24; ++i) StoreU32(table + event_table::kAnyEventIndex + 4 * i, 0);

  BuildGroupIndex(header + LoadU32(header + 64), table + event_table::kAnyEventIndex);
  BuildGroupIndex(header + LoadU32(header + 72), table + event_table::kPhaseAEventIndex);
  BuildGroupIndex(header + LoadU32(header + 80), table + event_table::kPhaseBEventIndex);

  // Reads the list and base addresses back from the table, so the fill loop must have run.
  AssignUnitScripts(LoadU32(table + event_table::kUnitScriptList), LoadU32(table + event_table::kUnitScriptBase),
                    140);
  AssignUnitScripts(LoadU32(table + event_table::kUnitScriptList + 4),
                    LoadU32(table + event_table::kUnitScriptBase + 4), 144);
  AssignUnitScripts(LoadU32(table + event_table::kUnitScriptList + 8),
                    LoadU32(table + event_table::kUnitScriptBase + 8), 148);
}

void SetDefinitionLimitsFromCommand(std::uint32_t command, float x) {
  const std::uint32_t def = GetMissionDefinition();
  // Drops the frame-count rule as the thresholds change; the other rule bits, the goal kind among
  // them, stay.
  StoreU32(def + mission_def::kEndRules, LoadU32(def + mission_def::kEndRules) & ~kEndRuleFrameCounts);
  // The sum is cut to whole frames: 30.5 plus an x of 100 gives 130, and a sum below 1 gives 0.
  StoreU32(def + mission_def::kThreshold0, FrameCountOf(guest::FpuAdd(LoadF32(command + 4), x)));
  StoreU32(def + mission_def::kThreshold1, FrameCountOf(guest::FpuAdd(LoadF32(command + 8), x)));
  StoreU32(def + mission_def::kThreshold2, FrameCountOf(guest::FpuAdd(LoadF32(command + 12), x)));
}

}  // namespace tavo::game
