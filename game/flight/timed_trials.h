// The two timed trials of the flight scene. Each runs its own steps with an
// intro, a timed part and a result step that either ends the trial or
// restarts it: trial 1 (steps 20-24) flies to a target square around the
// mission's reference point against a countdown, trial 2 (steps 25-27) starts
// at rest on the ground and must hold a run of the aircraft's accumulator.
// Both step logics run every frame of their steps, also while paused.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest data of the trials (values from the game's executable).
constexpr std::uint32_t kTrialLowLimitConstant = 0x40EBFCu;      // float: lower limit of aircraft +304
constexpr std::uint32_t kTrialAirborneZConstant = 0x40EC00u;     // float: z offset of the second airborne start
constexpr std::uint32_t kTrialAirborneHeadingA = 0x40EC04u;      // float: heading of the second airborne start
constexpr std::uint32_t kTrialAirborneHeadingB = 0x40EC08u;      // float: heading of the first airborne start
constexpr std::uint32_t kTrialAirborneStateWord = 0x40EC0Cu;     // word: aircraft +308 for an airborne start
constexpr std::uint32_t kTrialGroundStateWord = 0x40EC10u;       // word: aircraft +308 for a ground start
constexpr std::uint32_t kTrialAccumulatorStep = 0x40EC14u;       // float: per-frame growth of aircraft +636
constexpr std::uint32_t kTrialHitPointsWord = 0x4117DCu;         // u16: hit points restored on a retry

// MissionState flags (+32) of the trials.
constexpr std::uint32_t kTrialAirborneStart = 0x2000000u;
constexpr std::uint32_t kTrialSecondVariant = 0x4000000u;
constexpr std::uint32_t kTrialLeftSquare = 0x40000000u;

// Aircraft record fields the trials use.
namespace trial_aircraft {
constexpr std::uint32_t kPosition = 0;           // 4 floats
constexpr std::uint32_t kFocusPoint = 48;        // 16-byte point the view focuses on
constexpr std::uint32_t kTestedValue = 304;      // float
constexpr std::uint32_t kStateWord = 308;        // word
constexpr std::uint32_t kMotion = 312;           // 4 floats
constexpr std::uint32_t kPoseByte = 331;         // byte
constexpr std::uint32_t kSpecialSlot = 370;      // byte
constexpr std::uint32_t kFlags = 392;            // word: 0x800000, 0x20000000 grounded
constexpr std::uint32_t kControls = 576;         // floats +576..+628
constexpr std::uint32_t kPartChannels = 608;     // 3 floats, model channels 43-45
constexpr std::uint32_t kPartRates = 620;        // 3 floats
constexpr std::uint32_t kAccumulator = 636;      // float
constexpr std::uint32_t kPartMode = 640;         // byte
constexpr std::uint32_t kPartBits = 641;         // byte
constexpr std::uint32_t kLockB = 708;            // word
constexpr std::uint32_t kLockA = 712;            // word
constexpr std::uint32_t kCounter = 724;          // word
}  // namespace trial_aircraft
constexpr std::uint32_t kTrialGrounded = 0x20000000u;
constexpr std::uint32_t kTrialPlaced = 0x800000u;

// Unit flags (+76) of the player during a trial.
constexpr std::uint32_t kTrialUnitDown = 0x200000u;
constexpr std::uint32_t kTrialUnitFlying = 0x1000000u;
constexpr std::uint32_t kTrialUnitRetryFlags = 0x31000000u;

// The step logic of trial 1: steps 20 (intro), 21 (timed flight), 22 (result),
// 23 and 24 (ending).
void RunTrial1Steps();
// The step logic of trial 2: steps 25 (intro), 26 (timed part), 27 (result).
void RunTrial2Steps();
// Puts player 0's aircraft at rest at the start point near the mission's
// reference point, airborne or on the ground by the mission's flags, and saves
// that start in the MissionState.
void PlaceAircraftAtStartPoint();
// Sets the aircraft of unit `unit_index` up for a start on the ground; returns
// the height of its contact line above the aircraft's origin.
float SetUpGroundPose(std::uint32_t unit_index);
// At step frame `frame` starts the fade to black over one second; returns
// player 0's fade level.
float FadeOutAt(std::uint32_t frame);
// Bit 11 of player 0's newly pressed input word (MainContext +536).
bool IsTrialButtonPressed();
// Player 0's fade level (work area +5744).
float GetPlayer0FadeLevel();
// Frames of the current step (work area +5716).
std::uint32_t GetStepFrameCount();

}  // namespace tavo::game
