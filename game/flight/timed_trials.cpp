/*
 * Runs two timed trials as state machines over the scene's step number. RunTrial1Steps handles
 * steps 20 to 24 and RunTrial2Steps steps 25 to 27; a call reads the step and its frame count,
 * does that step's work and may request another step. The result steps 22 and 27 judge the outcome
 * anew from the unit's flags, the countdown and, for trial 1, the mission flags. They use the fade
 * as their timer: it is started at a set frame, and the step is left once the level reads 1. A
 * failed trial 2 passes through PlaceAircraftAtStartPoint before it starts again.
 */
#include "flight/timed_trials.h"

#include <cstdint>

#include "aircraft/player/aircraft_motion.h"
#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "flight/unit_spawning.h"
#include "flight/view_fades.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/guest_frame.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "ps2_float.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/models/model_channels.h"
#include "world/models/model_sets.h"
#include "world/models/part_animation.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace ta = trial_aircraft;

namespace {

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kInputPressed0 = 536;  // MainContext: player 0's newly pressed input word
constexpr std::uint32_t kTrialButton = 0x800;
constexpr std::uint32_t kOverlayClock = 76;    // flight overlay word set from the frame clock
// Half a side: the permitted square is 65536 units wide, centred on the mission's reference point.
constexpr float kSquareHalfSize = 32768.0f;
constexpr std::uint32_t kCountdownWarning = 1800;

std::uint32_t Work() { return LoadU32(kFlightWorkAreaWord); }
std::uint32_t Player() { return UnitRecordAt(0); }
std::uint32_t AircraftOf(std::uint32_t unit) { return LoadU32(unit + unit_rec::kKindBlock); }
std::uint32_t Step() { return LoadU16(MainContextAddress() + scene_field::kStep); }
std::uint32_t Flags(std::uint32_t unit) { return LoadU32(unit + unit_rec::kFlagsB); }
void OrWord(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) | bits); }
void ClearWord(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) & ~bits); }
std::uint32_t Overlay() { return LoadU32(kFlightOverlayWord); }

// Counts the trial's countdown down while it is not 0; returns the new value.
std::uint32_t TickCountdown(std::uint32_t state) {
  // Stops at 0 instead of wrapping, so in trial 2 a 0 can stand both for time run out and for a
  // trial ended by the button.
  const std::uint32_t at = state + mission_state::kTrialCountdown;
  if (LoadU32(at) != 0) StoreU32(at, LoadU32(at) - 1);
  return LoadU32(at);
}

void SetOverlayClock() { StoreU32(Overlay() + kOverlayClock, LoadU32(Work() + flight_area::kFrameClock)); }

// The ending of trial 1 (steps 23 and 24).
void RunTrial1Ending(std::uint32_t step, std::uint32_t f, std::uint32_t unit) {
  const std::uint32_t work = Work();
  if (f == 0) {
    RequestHudMessage(0, 9, 0);
    SetViewFocusPoint(work, AircraftOf(unit) + ta::kFocusPoint);
    PlaySoundEffect(10, 69);
    SetStreamFade(10.0f, 0, 0, 0, 2);
  }
  // The fade starts only from a level of exactly 0. Once it reaches 1.0, step 23 goes on to step
  // 16 and step 24 leaves for scene 5.
  if (f == 180 && GetPlayer0FadeLevel() == 0.0f) SetPlayerFadeTarget(1.0f, 3.0f, 0);
  if (GetPlayer0FadeLevel() == 1.0f) {
    if (step == 23) {
      ClearWord(work + flight_area::kFlags, kFlightReplayFromPause);
      RequestSceneStep(16);
    } else {
      RequestScene(5);
    }
    StopVibrationAndMessages();
  }
  // An aircraft that stops flying during the ending still goes to the result step, and a fade
  // already under way is turned back to 0.
  if (!(Flags(unit) & kTrialUnitFlying)) {
    RequestSceneStep(22);
    if (GetPlayer0FadeLevel() != 0.0f) SetPlayerFadeTarget(0.0f, 0.5f, 0);
  }
}

// The timed flight of trial 1 (step 21).
void RunTrial1Flight(std::uint32_t f, std::uint32_t unit, bool m3) {
  const std::uint32_t work = Work(), state = GetMissionState(), def = GetMissionDefinition();
  if (IsTrialButtonPressed()) RequestSceneStep(m3 ? 24 : 29);
  const std::uint32_t countdown = TickCountdown(state);
  if (f == 0) {
    RequestHudMessage(0, 0, 0);
    OrWord(work + flight_area::kFlags, kFlightSnapViews);
  }
  // Dropping below the limit is how the flight is completed: outside m3 it reaches step 22 with
  // the unit flying and time left, which RunTrial1Result answers with message 2 and step 16.
  if (LoadF32(AircraftOf(unit) + ta::kTestedValue) < LoadF32(kTrialLowLimitConstant)) {
    PostPlayerAlert(12);
    RequestSceneStep(m3 ? 23 : 22);
  }
  const float x = LoadF32(unit + unit_rec::kPosition), z = LoadF32(unit + unit_rec::kPosition + 8);
  const float cx = LoadF32(def + mission_def::kReferencePoint), cz = LoadF32(def + mission_def::kReferencePoint + 8);
  // With the centre at 1000 the limits are -31768 and 33768, and a position exactly on a limit is
  // still inside. Height is not tested.
  if (x < FpuSub(cx, kSquareHalfSize) || x > FpuAdd(cx, kSquareHalfSize) || z < FpuSub(cz, kSquareHalfSize) ||
      z > FpuAdd(cz, kSquareHalfSize)) {
    // Carries the reason over to step 22, where the unit may still be flying with time left and
    // would otherwise take the branch of a completed flight.
    OrWord(state + mission_state::kFlags, kTrialLeftSquare);
    RequestSceneStep(22);
  }
  const bool flying = (Flags(unit) & kTrialUnitFlying) != 0;
  if ((flying && countdown == 0) || !flying) RequestSceneStep(22);
  // Equality gives a single alert, as the value drops by 1 per call. The test follows the tick, so
  // a countdown starting at exactly 1800 is first seen as 1799 and gives none.
  if (countdown == kCountdownWarning) PostPlayerAlert(14);
}

// The result of trial 1 (step 22); false when the step starts over.
bool RunTrial1Result(std::uint32_t f, std::uint32_t unit) {
  const std::uint32_t work = Work(), state = GetMissionState();
  if (f == 0) SetOverlayCaption(Overlay(), 255, 0);
  // The step requests itself for as long as this flag is set, and the false result makes
  // RunTrial1Steps skip the overlay clock.
  if (Flags(unit) & kTrialUnitDown) {
    RequestSceneStep(22);
    return false;
  }
  const bool flying = (Flags(unit) & kTrialUnitFlying) != 0;
  // Flying with time left goes on to step 16, or back to step 20 if the square was left. A unit
  // that is not flying or has no time left falls through to the retry at the end.
  if (flying && LoadU32(state + mission_state::kTrialCountdown) != 0) {
    if (LoadU32(state + mission_state::kFlags) & kTrialLeftSquare) {
      if (f == 0) {
        PostPlayerAlert(15);
        RequestHudMessage(0, 1, 0);
      }
      if (FadeOutAt(240) == 1.0f) RequestSceneStep(20);
    } else {
      if (f == 0) RequestHudMessage(0, 2, 0);
      if (FadeOutAt(360) == 1.0f) {
        ClearWord(work + flight_area::kFlags, kFlightReplayFromPause);
        RequestSceneStep(16);
        StopVibrationAndMessages();
      }
    }
    return true;
  }
  if (f == 0) RequestHudMessage(0, 1, 0);
  if (FadeOutAt(240) == 1.0f) {
    // Read as signed so that hit points below 0 count as used up; unsigned, -5 would read as
    // 65531. An aircraft that only ran out of time keeps the points it has.
    if (LoadS16(unit + unit_rec::kHitPoints) <= 0) StoreU16(unit + unit_rec::kHitPoints, LoadU16(kTrialHitPointsWord));
    OrWord(unit + unit_rec::kFlagsB, kTrialUnitRetryFlags);
    RequestSceneStep(20);
  }
  return true;
}

// The timed part of trial 2 (step 26).
void RunTrial2Timed(std::uint32_t f, std::uint32_t unit) {
  const std::uint32_t work = Work(), state = GetMissionState();
  const std::uint32_t aircraft = AircraftOf(unit);
  // The button ends the timed part as it ends the intro, from the step's third frame.
  if (f > 1 && IsTrialButtonPressed()) {
    // With a countdown of 0, RunTrial2Result starts its fade on the first frame for a flying unit
    // and leaves out alert 17.
    StoreU32(state + mission_state::kTrialCountdown, 0);
    RequestSceneStep(27);
  }
  const std::uint32_t countdown = TickCountdown(state);
  if (f == 0) {
    OrWord(work + flight_area::kFlags, kFlightSnapViews);
    SetViewFocusPoint(work, aircraft + ta::kFocusPoint);
    RequestHudMessage(0, 3, 0);
  }
  if (LoadU32(aircraft + ta::kFlags) & kTrialGrounded) {
    // The sum must build up without a break: one call with the grounded flag set takes it from 4.9
    // back to 0. Exactly 5.0 does not yet end the step.
    StoreF32(aircraft + ta::kAccumulator, 0.0f);
  } else {
    const float sum = FpuAdd(LoadF32(aircraft + ta::kAccumulator), LoadF32(kTrialAccumulatorStep));
    StoreF32(aircraft + ta::kAccumulator, sum);
    if (sum > 5.0f) RequestSceneStep(27);
  }
  if (LoadF32(aircraft + ta::kTestedValue) == 0.0f) {
    if (f == 600) PostPlayerAlert(18);
    if (f == 1200) PostPlayerAlert(19);
  }
  if (!(Flags(unit) & kTrialUnitFlying) || countdown == 0) RequestSceneStep(27);
}

// The result of trial 2 (step 27); false when the step starts over.
bool RunTrial2Result(std::uint32_t f, std::uint32_t unit) {
  const std::uint32_t state = GetMissionState();
  if (f == 0) {
    SetOverlayCaption(Overlay(), 255, 0);
    if (GetPlayer0FadeLevel() != 0.0f) SetPlayerFadeTarget(0.0f, 0.5f, 0);
  }
  if (Flags(unit) & kTrialUnitDown) {
    RequestSceneStep(27);
    return false;
  }
  if (Flags(unit) & kTrialUnitFlying) {
    if (LoadU32(state + mission_state::kTrialCountdown) != 0) {
      const std::uint32_t mode = AircraftOf(unit) + ta::kPartMode;
      // Mode 3 is what SetUpGroundPose sets. The test makes the change to 4 happen once and leaves
      // other modes alone.
      if (LoadU8(mode) == 3) StoreU8(mode, 4);
      if (f == 0) PostPlayerAlert(17);
      if (f == 180) SetPlayerFadeTarget(1.0f, 2.0f, 0);
    } else if (f == 0) {
      SetPlayerFadeTarget(1.0f, 2.0f, 0);
    }
    // Reached by both flying outcomes: with time left the fade begins at frame 180, with a
    // countdown of 0 at frame 0.
    if (GetPlayer0FadeLevel() == 1.0f) {
      RequestSceneStep(11);
      RequestHudMessage(0, 7, 0);
    }
    return true;
  }
  if (f == 0) RequestHudMessage(0, 4, 0);
  if (f == 180) SetPlayerFadeTarget(1.0f, 2.0f, 0);
  if (GetPlayer0FadeLevel() == 1.0f) {
    // Waits for the full fade and comes before the request, so that step 25 begins with the
    // aircraft in place and the accumulator at 0.
    PlaceAircraftAtStartPoint();
    RequestSceneStep(25);
  }
  return true;
}

}  // namespace

float GetPlayer0FadeLevel() { return LoadF32(Work() + flight_area::kFadeLevel); }

std::uint32_t GetStepFrameCount() { return LoadU32(Work() + flight_area::kStepFrames); }

bool IsTrialButtonPressed() { return (LoadU32(MainContextAddress() + kInputPressed0) & kTrialButton) != 0; }

// Must be called on each frame of the wait, because the fade starts only on a call where the
// step's frame count equals `frame`. Callers move on when the returned level is exactly 1.0.
float FadeOutAt(std::uint32_t frame) {
  if (GetStepFrameCount() == frame) SetPlayerFadeTarget(1.0f, 1.0f, 0);
  return GetPlayer0FadeLevel();
}

void RunTrial1Steps() {
  const std::uint32_t f = GetStepFrameCount();
  const std::uint32_t unit = Player();
  // True only for mission id 3 with the phase B flag set. It sends the button to step 24 instead
  // of 29, and the low-value case of step 21 to 23 instead of 22.
  const bool m3 = LoadU8(LoadU32(kMissionContextWord) + mission_byte::kMissionId) == 3 &&
                  (LoadU32(GetMissionState() + mission_state::kFlags) & kMissionFlagPhaseB) != 0;
  switch (Step()) {
    case 20:
      if (IsTrialButtonPressed()) RequestSceneStep(m3 ? 24 : 29);
      if (f == 2) PostPlayerAlert(2);
      if (f > 179) RequestSceneStep(21);
      break;
    case 21:
      RunTrial1Flight(f, unit, m3);
      break;
    case 22:
      if (!RunTrial1Result(f, unit)) return;
      break;
    case 23:
    case 24:
      RunTrial1Ending(Step(), f, unit);
      break;
    default:
      break;
  }
  SetOverlayClock();
}

void RunTrial2Steps() {
  const std::uint32_t f = GetStepFrameCount();
  const std::uint32_t unit = Player();
  switch (Step()) {
    case 25:
      if (f == 0 && GetPlayer0FadeLevel() != 0.0f) SetPlayerFadeTarget(0.0f, 0.5f, 0);
      if (f == 2) PostPlayerAlert(16);
      if (f > 1 && IsTrialButtonPressed()) {
        // Cleared before the jump, as in RunTrial2Timed, so that step 27 sees no time left and
        // does not treat the skipped trial as a completed one.
        StoreU32(GetMissionState() + mission_state::kTrialCountdown, 0);
        RequestSceneStep(27);
      }
      if (f > 179) RequestSceneStep(26);
      break;
    case 26:
      RunTrial2Timed(f, unit);
      break;
    case 27:
      if (!RunTrial2Result(f, unit)) return;
      break;
    default:
      break;
  }
  SetOverlayClock();
}

// Resets unit 0 for a new attempt. Two points of order matter: SetUpGroundPose must run before the
// position is set, since it returns the height used there, and the saved copies are taken only
// once position and angles are final.
void PlaceAircraftAtStartPoint() {
  const std::uint32_t unit = Player();
  const std::uint32_t a = AircraftOf(unit);
  const std::uint32_t def = GetMissionDefinition(), state = GetMissionState();
  SetSpecialWeaponSlot(a, LoadU8(a + ta::kSpecialSlot));
  UpdatePylonVisibility(0, a);
  OrWord(unit + unit_rec::kFlagsB, kTrialUnitRetryFlags);
  StoreF32(a + ta::kAccumulator, 0.0f);

  const bool hardest = LoadU8(LoadU32(kMissionContextWord) + mission_byte::kDifficulty) == 5;
  StoreU16(unit + unit_rec::kHitPoints, hardest ? LoadU16(kTrialHitPointsWord)
                                                : static_cast<std::uint16_t>(GetScaledUnitStat(LoadU8(unit + unit_rec::kType))));
  StoreU32(unit + unit_rec::kFlagsC, 0);
  StoreU32(a + ta::kCounter, 0);
  StoreU32(a + ta::kLockA, 0xFFFFFFFFu);
  StoreU32(a + ta::kLockB, 0xFFFFFFFFu);

  const float h = SetUpGroundPose(0);
  OrWord(a + ta::kFlags, kTrialPlaced);

  const float dx = LoadF32(def + mission_def::kReferencePoint + 0);
  const float dy = LoadF32(def + mission_def::kReferencePoint + 4);
  const float dz = LoadF32(def + mission_def::kReferencePoint + 8);
  const std::uint32_t flags_at = state + mission_state::kFlags;
  float z = 0.0f;
  if (LoadU32(flags_at) & kTrialAirborneStart) {
    // The lowest bit of the frame count picks one of two start points, and the variant flag is
    // rewritten to match. Count 1201 gives x = dx + 90 - 1 = dx + 89; count 1200 gives dx - 30 - 1
    // = dx - 31 with z = dz + 300.
    const bool odd = (LoadU32(Work() + flight_area::kSimFrames) & 1u) != 0;
    StoreU32(flags_at, (LoadU32(flags_at) & ~kTrialSecondVariant) | (odd ? kTrialSecondVariant : 0u));
    float x = 0.0f;
    if (odd) {
      x = FpuAdd(dx, 90.0f);
      StoreF32(unit + unit_rec::kAngles + 4, LoadF32(kTrialAirborneHeadingA));
      z = FpuAdd(dz, LoadF32(kTrialAirborneZConstant));
    } else {
      x = FpuSub(dx, 30.0f);
      StoreF32(unit + unit_rec::kAngles + 4, LoadF32(kTrialAirborneHeadingB));
      z = FpuAdd(dz, 300.0f);
    }
    StoreF32(unit + unit_rec::kPosition + 0, FpuSub(x, 1.0f));
    StoreF32(unit + unit_rec::kPosition + 4, FpuAdd(dy, h));
    StoreF32(unit + unit_rec::kPosition + 12, 1.0f);
  } else {
    // This start ignores the height from SetUpGroundPose: it lies 8 below the reference point and
    // 4608 further along z.
    StoreF32(unit + unit_rec::kPosition + 0, dx);
    StoreF32(unit + unit_rec::kPosition + 4, FpuSub(dy, 8.0f));
    StoreF32(unit + unit_rec::kPosition + 12, 1.0f);
    StoreF32(unit + unit_rec::kAngles + 4, 0.0f);
    z = FpuAdd(dz, 4608.0f);
  }
  StoreF32(unit + unit_rec::kPosition + 8, z);
  StoreF32(unit + unit_rec::kAngles + 0, 0.0f);
  StoreF32(unit + unit_rec::kAngles + 8, 0.0f);
  StoreF32(unit + unit_rec::kAngles + 12, 0.0f);

  for (std::uint32_t i = 0; i < 16; i += 4) {
    // Copied as raw words, fourth component included, so the saved values match the ones set above
    // bit for bit.
    StoreU32(state + mission_state::kSavedPosition + i, LoadU32(unit + unit_rec::kPosition + i));
    StoreU32(state + mission_state::kSavedAngles + i, LoadU32(unit + unit_rec::kAngles + i));
  }
  for (std::uint32_t i = 0; i < 16; i += 4) {
    StoreF32(unit + unit_rec::kVelocity + i, 0.0f);
    StoreF32(a + ta::kPosition + i, 0.0f);
    StoreF32(a + ta::kMotion + i, 0.0f);
  }
  StoreU32(a + ta::kStateWord,
           LoadU32((LoadU32(flags_at) & kTrialAirborneStart) ? kTrialAirborneStateWord : kTrialGroundStateWord));
  // These stores are not in address order: 576 to 588 get 0, 592 to 600 get 0.5.
  StoreF32(a + 576, 0.0f);
  StoreF32(a + 596, 0.5f);
  StoreF32(a + 580, 0.0f);
  StoreF32(a + 584, 0.0f);
  StoreF32(a + 588, 0.0f);
  StoreF32(a + 592, 0.5f);
  StoreF32(a + 600, 0.5f);
}

// Sets the part channels, then measures two joints of the model and returns the height, at z = 0,
// of the straight line through them.
float SetUpGroundPose(std::uint32_t unit_index) {
  const std::uint32_t a = AircraftOf(UnitRecordAt(unit_index));
  const std::uint32_t model_set = LoadU32(kFlightModelSetWord);
  StoreU8(a + ta::kPartMode, 3);
  StoreU8(a + ta::kPoseByte, 180);
  for (std::uint32_t c = 0; c < 3; ++c) {
    StoreF32(a + ta::kPartChannels + 4 * c, 0.5f);
    StoreF32(a + ta::kPartRates + 4 * c, 0.0f);
  }
  for (std::uint32_t c = 0; c < 3; ++c) {
    SetModelSetChannel(LoadF32(a + ta::kPartChannels + 4 * c), model_set, static_cast<std::int32_t>(unit_index),
                       static_cast<std::int32_t>(43 + c));
  }
  // Belongs between setting the channels and reading the joints, as the height is measured from
  // the joint matrices fetched below.
  ResetModelJointMatrices(model_set, 0);
  float y[3] = {}, zz[3] = {};
  {
    // 112 bytes hold a 64-byte matrix at 0 and three 16-byte vectors at 64, 80 and 96. The results
    // are copied into y and zz because the frame lasts only for this block.
    GuestFrame frame(112);
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::uint32_t v = frame.at(64 + 16 * c);
      StoreF32(v + 0, 0.0f);
      StoreF32(v + 4, 0.0f);
      StoreF32(v + 8, 0.0f);
      // With w = 1 the origin picks up the matrix's translation, so the transformed vector is the
      // joint's position.
      StoreF32(v + 12, 1.0f);
      GetFlightJointMatrix(frame.at(0), 0, static_cast<std::int32_t>(27 + c));
      sce::TransformVector(v, frame.at(0), v);
      y[c] = LoadF32(v + 4);
      zz[c] = LoadF32(v + 8);
    }
  }
  StoreU8(a + ta::kPartBits, static_cast<std::uint8_t>(LoadU8(a + ta::kPartBits) | 7));
  // While this flag stands, RunTrial2Timed holds the accumulator at 0.
  OrWord(a + ta::kFlags, kTrialGrounded);
  const float run = FpuSub(0.0f, zz[1]);
  const float rise = FpuSub(y[0], y[1]);
  const float span = FpuSub(zz[0], zz[1]);
  // Joint 27 at y -2, z 6 and joint 28 at y -3, z -4 give run 4, rise 1 and span 10, so the height
  // is -3 + 0.4 = -2.6. The two z values must differ, as span is the divisor.
  return FpuAdd(y[1], run * rise / span);
}

}  // namespace tavo::game
