// The mission blocks: one mission's rules (MissionDefinition), its running
// state (MissionState) and the addresses of its event scripts
// (MissionEventTable). All three come from the work arena at every start of
// the mission and are reached through guest words; the event scripts and the
// mission logic change them during play.
#pragma once

#include <cmath>
#include <cstdint>

namespace tavo::game {

// Guest words holding the blocks' addresses.
constexpr std::uint32_t kMissionDefinitionWord = 0x4104F0u;
constexpr std::uint32_t kMissionStateWord = 0x4104F4u;
constexpr std::uint32_t kMissionEventTableWord = 0x4104F8u;

constexpr std::uint32_t kMissionDefinitionBytes = 112;
constexpr std::uint32_t kMissionStateBytes = 144;
constexpr std::uint32_t kMissionEventTableBytes = 168;

// MissionDefinition: the mission's limits and parameters.
namespace mission_def {
constexpr std::uint32_t kReferencePoint = 0;   // 4 floats, timed trials
constexpr std::uint32_t kEndRules = 16;        // u32: bits 0-1 goal kind, 0x4/0x8, 0x100, 0x200, 0x400
constexpr std::uint32_t kTimeLimit = 20;       // u32 frames
constexpr std::uint32_t kGoalCount = 24;       // u32, goal kind 0
constexpr std::uint32_t kLowerZBound = 28;     // float
constexpr std::uint32_t kAreaHalfSize = 32;    // float
constexpr std::uint32_t kParam36 = 36;         // u16
constexpr std::uint32_t kParam38 = 38;         // u16
constexpr std::uint32_t kGoalByte = 40;        // byte, goal kind 1 (signed compare)
constexpr std::uint32_t kParam42 = 42;         // byte
constexpr std::uint32_t kParam43 = 43;         // byte
constexpr std::uint32_t kParam44 = 44;         // u32
constexpr std::uint32_t kParam48 = 48;         // float / raw word
constexpr std::uint32_t kSuccessMessage = 52;  // byte, 255 none
constexpr std::uint32_t kParam53 = 53;         // byte
constexpr std::uint32_t kThreshold0 = 56;      // u32 x3 (+56, +60, +64)
constexpr std::uint32_t kThreshold1 = 60;
constexpr std::uint32_t kThreshold2 = 64;
constexpr std::uint32_t kParam68 = 68;         // u32
constexpr std::uint32_t kFrames0 = 72;         // u32 x3 (+72, +76, +80)
constexpr std::uint32_t kFrames1 = 76;
constexpr std::uint32_t kFrames2 = 80;
constexpr std::uint32_t kEndWait = 84;         // u32 frames
constexpr std::uint32_t kPhaseBMessageParam = 88;  // u32
constexpr std::uint32_t kPhaseBMessageFrame = 92;  // u32
constexpr std::uint32_t kOpeningLength = 96;   // u32 frames
}  // namespace mission_def

// MissionDefinition end-rule bits (+16).
constexpr std::uint32_t kEndRuleGoalKindMask = 0x3u;
constexpr std::uint32_t kEndRuleBits2And3 = 0xCu;
constexpr std::uint32_t kEndRule100 = 0x100u;
constexpr std::uint32_t kEndRuleGoalOnlyMarks = 0x200u;
constexpr std::uint32_t kEndRuleFrameCounts = 0x400u;  // cleared with the thresholds, set with the frame triple

// MissionState: the mission's running state.
namespace mission_state {
constexpr std::uint32_t kSavedPosition = 0;    // 4 floats
constexpr std::uint32_t kSavedAngles = 16;     // 4 words
constexpr std::uint32_t kFlags = 32;           // u32, kMissionFlag* below
constexpr std::uint32_t kPhaseClock = 36;      // u32 frames
constexpr std::uint32_t kMissionTime = 40;     // u32 frames
constexpr std::uint32_t kPhaseALength = 44;    // u32
constexpr std::uint32_t kPhaseBLength = 48;    // u32
constexpr std::uint32_t kPlayFrames = 52;      // u32, the mission-time schedule's clock
constexpr std::uint32_t kTrialCountdown = 56;  // u32
constexpr std::uint32_t kEndingCounter = 60;   // u32
constexpr std::uint32_t kMissionScheduleIndex = 64;  // u32
constexpr std::uint32_t kPhaseScheduleIndex = 68;    // u32 x2: phase A +68, phase B +72
constexpr std::uint32_t kEventBytes = 76;      // 48 bytes: six arrays of eight
constexpr std::uint32_t kAnyEventIndex = 76;   // byte + e
constexpr std::uint32_t kPhaseEventIndex = 84; // byte + 8 * phase + e
constexpr std::uint32_t kAnyEventCount = 100;  // byte + e
constexpr std::uint32_t kPhaseEventCount = 108;  // byte + 8 * phase + e
constexpr std::uint32_t kProgressCount = 124;  // byte
constexpr std::uint32_t kOutcome = 125;        // byte
constexpr std::uint32_t kScriptByte126 = 126;  // byte
constexpr std::uint32_t kScriptByte127 = 127;  // byte
constexpr std::uint32_t kMusicEntry = 128;     // u32, -1 none
constexpr std::uint32_t kFlagMessage = 132;    // u16
constexpr std::uint32_t kCountdown = 134;      // u16
}  // namespace mission_state

// MissionState flags (+32).
constexpr std::uint32_t kMissionFlagAccomplished = 0x1u;
constexpr std::uint32_t kMissionFlagGoalMet = 0x2u;
constexpr std::uint32_t kMissionFlagPhaseB = 0x4u;
constexpr std::uint32_t kMissionFlagPhaseAGoal = 0x8u;
constexpr std::uint32_t kMissionFlagFail = 0x40u;
constexpr std::uint32_t kMissionFlagScriptedLaunch = 0x100u;
constexpr std::uint32_t kMissionFlagQueueMessage = 0x200u;
constexpr std::uint32_t kMissionFlagLongEndWait = 0x400u;
constexpr std::uint32_t kMissionFlagNoReplay = 0x8000u;

// MissionEventTable: guest addresses of the scripts, schedules and lists (0 unused).
namespace event_table {
constexpr std::uint32_t kStartScript = 0;
constexpr std::uint32_t kOpeningEndScript = 4;
constexpr std::uint32_t kPhaseChangeScript = 8;
constexpr std::uint32_t kMissionTimeBase = 12;
constexpr std::uint32_t kPhaseTimeBase = 16;      // +16 phase A, +20 phase B
constexpr std::uint32_t kUnitScriptBase = 24;     // +24, +28, +32: first, second, third
constexpr std::uint32_t kAnyEventBase = 36;
constexpr std::uint32_t kPhaseEventBase = 40;     // +40 phase A, +44 phase B
constexpr std::uint32_t kMissionSchedule = 48;
constexpr std::uint32_t kPhaseSchedule = 52;      // +52 phase A, +56 phase B
constexpr std::uint32_t kUnitScriptList = 60;     // +60, +64, +68
constexpr std::uint32_t kAnyEventIndex = 72;      // 8 words
constexpr std::uint32_t kPhaseAEventIndex = 104;  // 8 words
constexpr std::uint32_t kPhaseBEventIndex = 136;  // 8 words
}  // namespace event_table

// A threshold or frame count from a float, as the scripts store them: NaN,
// negatives and values below 1.0 give 0, 2^32 and above (infinity too)
// saturate, the rest truncate toward zero.
inline std::uint32_t FrameCountOf(float value) {
  const double d = value;
  if (std::isnan(d) || d < 1.0) return 0;
  if (d >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(d);
}

// Allocates the three blocks and writes their defaults.
void CreateMissionBlocks();
// Fills the event table from a mission script block header and assigns the
// units' scripts.
void SetupMissionEventTable(std::uint32_t table, std::uint32_t header);
// The three threshold words of the definition from the 16-byte script command
// at `command` (floats at +4, +8, +12), each plus `x`.
void SetDefinitionLimitsFromCommand(std::uint32_t command, float x);
// The guest addresses of the definition and the state.
std::uint32_t GetMissionDefinition();
std::uint32_t GetMissionState();

}  // namespace tavo::game
