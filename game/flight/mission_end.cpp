/*
 * Decides when a mission is over and plays out its end. CheckMissionEnd tests goals, area, time
 * limit, damage and script requests, records the result in the outcome byte and the state flags,
 * and requests a scene step. RunMissionEndStep then works from the step's frame counter: it reads
 * that result to choose messages, music and waiting time, and requests the next step once the fade
 * run by BeginEndFade is complete. The mission blocks, the work area and player 0's unit must
 * exist beforehand.
 */
#include "flight/mission_end.h"

#include <cstdint>

#include "flight/flight_blocks.h"
#include "flight/mission_phases.h"
#include "flight/view_fades.h"
#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "ps2_float.h"
#include "sound/sound.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kWorkAreaWord = 0x4104C4u;
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;

// MissionDefinition fields.
namespace def {
// These offsets repeat those of mission_def in mission_blocks.h under other names, so the two
// lists must change together.
constexpr std::uint32_t kRules = 16;
constexpr std::uint32_t kTimeLimit = 20;
constexpr std::uint32_t kCountGoal = 24;
constexpr std::uint32_t kLowerZ = 28;
constexpr std::uint32_t kHalfSize = 32;
constexpr std::uint32_t kByteGoal = 40;
constexpr std::uint32_t kEndMessage = 52;
constexpr std::uint32_t kEndWait = 84;
}  // namespace def
constexpr std::uint32_t kRuleType = 0x3;
constexpr std::uint32_t kRuleGoalMarksOnly = 0x200;

// MissionState fields.
namespace st {
constexpr std::uint32_t kFlags = 32;
constexpr std::uint32_t kClock = 36;
constexpr std::uint32_t kEndingFrames = 60;
constexpr std::uint32_t kProgress = 124;
constexpr std::uint32_t kOutcome = 125;
constexpr std::uint32_t kQueuedMessage = 132;  // u16
constexpr std::uint32_t kCountdown = 134;      // u16
}  // namespace st

// MissionState flags.
namespace flag {
constexpr std::uint32_t kAccomplished = 0x1;
constexpr std::uint32_t kGoalMet = 0x2;
constexpr std::uint32_t kPhaseB = 0x4;
constexpr std::uint32_t kPhaseAGoal = 0x8;
constexpr std::uint32_t kScriptFail = 0x40;
constexpr std::uint32_t kReplayAfterFade = 0x80;
constexpr std::uint32_t kQueueMessage = 0x200;
constexpr std::uint32_t kLongWait = 0x400;
constexpr std::uint32_t kRadioShotDown = 0x2000;
constexpr std::uint32_t kRadioLost = 0x4000;
constexpr std::uint32_t kSkipReplay = 0x8000;
constexpr std::uint32_t kEndingRuns = 0x40000;
constexpr std::uint32_t kEarlyEnd = 0x100000;
constexpr std::uint32_t kLine16 = 0x400000;
constexpr std::uint32_t kLine18 = 0x800000;
constexpr std::uint32_t kZBoundTrial = 0x20000000;
}  // namespace flag

namespace out = mission_outcome;

// Flight work area fields.
constexpr std::uint32_t kStepFrame = 5716;
constexpr std::uint32_t kFlightFlags = 5736;
constexpr std::uint32_t kFadeLevel0 = 5744;
constexpr std::uint32_t kView0Orbit = 1072;  // four words
constexpr std::uint32_t kReplayFromPause = 0x10000;

// Mission context bytes.
constexpr std::uint32_t kMissionId = 39;
constexpr std::uint32_t kPlayMode = 41;
constexpr std::uint32_t kSequence = 44;

// Main context: player 0's newly pressed menu buttons; button 6.
constexpr std::uint32_t kMenuPressed0 = 692;
constexpr std::uint32_t kMenuButton6 = 0x40;

// Unit and aircraft fields.
constexpr std::uint32_t kAircraftHints = 642;  // byte: 0x08 the z bound hint was given
constexpr std::uint32_t kHintGiven = 0x08;
constexpr std::uint32_t kUnitRadioName = 153;
constexpr std::uint32_t kSpeaker = 131;       // nearest point list byte
constexpr std::uint32_t kZVelocity = 40;      // float
constexpr std::uint8_t kMission7Target = 53;

// Guest floats of the radio hints.
constexpr std::uint32_t kHintHeadingHigh = 0x40DD04u;
constexpr std::uint32_t kHintHeadingLow = 0x40DD08u;
constexpr std::uint32_t kHintHeight = 0x40DD0Cu;

constexpr std::uint16_t kEndStep = 12;
constexpr std::uint16_t kClosingStep = 13;
constexpr std::uint16_t kReplayStep = 16;
constexpr std::uint16_t kTrialStep = 20;
constexpr std::uint16_t kEndMenuStep = 28;
constexpr std::uint32_t kEndMenuPage = 26;

std::uint32_t State() { return LoadU32(kMissionStateWord); }
std::uint32_t Definition() { return LoadU32(kMissionDefinitionWord); }
std::uint32_t Work() { return LoadU32(kWorkAreaWord); }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t Player0Unit() { return LoadU32(kUnitPointerTable); }

std::uint32_t Flags() { return LoadU32(State() + st::kFlags); }
void SetFlags(std::uint32_t value) { StoreU32(State() + st::kFlags, value); }
std::uint8_t Outcome() { return LoadU8(State() + st::kOutcome); }
void SetOutcome(std::uint32_t value) { StoreU8(State() + st::kOutcome, static_cast<std::uint8_t>(value)); }

// Requests the step and returns to the caller, so the checks after it in CheckMissionEnd still
// run.
void End() { RequestSceneStep(kEndStep); }

// A failure: the accomplished bits give way to `outcome_bit`.
void Fail(std::uint8_t outcome_bit) {
  // Both marks have to go: RunMissionEndStep picks its messages by the outcome bit and its way out
  // by the flag.
  SetOutcome((Outcome() | outcome_bit) & ~out::kAccomplished);
  SetFlags(Flags() & ~flag::kAccomplished);
}

// The area is a square around the origin in x and z; height is not tested and a unit on the edge
// is inside. With d at 262144, a z of -300000 alone is outside when below_counts is set and inside
// when it is not.
bool OutsideArea(std::uint32_t unit, float d, bool below_counts) {
  const float x = LoadF32(unit + unit_field::kPosition);
  const float z = LoadF32(unit + unit_field::kPosition + 8);
  return x < -d || x > d || z > d || (below_counts && z < -d);
}

bool Player0PressedButton6() { return (LoadU32(MainContextAddress() + kMenuPressed0) & kMenuButton6) != 0; }

void StopEndSounds() {
  StopSoundEvents();
  ClearPlayerSoundLists();
  StopAllSoundEffects();
  StopStreams(1);
}

void ClearReplayFromPause() {
  const std::uint32_t work = Work();
  StoreU32(work + kFlightFlags, LoadU32(work + kFlightFlags) & ~kReplayFromPause);
}

// The radio hints of the z-bound missions.
void ZBoundHints(std::uint32_t mission, std::uint32_t unit) {
  const std::uint32_t s = State();
  const std::uint32_t d = Definition();
  const std::uint32_t clock = LoadU32(s + st::kClock);
  const float heading = LoadF32(unit + unit_field::kHeading);
  // Comes up at clock 0, 600, 1200 and so on, with the heading strictly between the two guest
  // floats.
  if (clock % 600 == 0 && heading < LoadF32(kHintHeadingHigh) && heading > LoadF32(kHintHeadingLow)) {
    if (mission == 3) QueueRandomMessageId(22, 1, 0);
    if (mission == 4) QueueRandomMessageId(15, 5, 0);
    if (mission == 6) QueueRandomMessageId(24, 1, 0);
  }
  // At a multiple of 1800 this falls on the same frame as the heading hint, and both can be
  // queued.
  if (mission == 6 && clock % 900 == 0 && LoadF32(unit + unit_field::kPosition + 4) < LoadF32(kHintHeight)) {
    QueueRandomMessageId(25, 1, 0);
  }
  if (mission == 3 || mission == 6) {
    const std::uint32_t aircraft = LoadU32(unit + unit_field::kAircraft);
    // The bit lives in the aircraft's byte and is set along with the message, so the hint is not
    // repeated while it stays set.
    if (!(LoadU8(aircraft + kAircraftHints) & kHintGiven)) {
      const float z = LoadF32(unit + unit_field::kPosition + 8);
      const float bound = LoadF32(d + def::kLowerZ);
      // Still above the bound by more than 65536, within it next frame.
      if (FpuSub(z, bound) > 65536.0f && FpuSub(FpuAdd(z, LoadF32(unit + kZVelocity)), bound) <= 65536.0f) {
        // With the bound at -262144, a z of -196600 is 65544 above it; a z velocity of -10 brings
        // that to 65534 and the message is queued.
        QueueRandomMessageId(mission == 3 ? 21 : 27, 1, 0);
        StoreU8(aircraft + kAircraftHints, LoadU8(aircraft + kAircraftHints) | kHintGiven);
      }
    }
  }
}

std::uint32_t CountMission7Targets() {
  std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderWord) + unit_header_field::kCount);
  // Caps the walk at kMaxUnits table entries, however large the header's count is.
  if (count > kMaxUnits) count = kMaxUnits;
  std::uint32_t found = 0;
  constexpr std::uint32_t kBoth = unit_flag::kAlive | unit_flag::kActive;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = LoadU32(kUnitPointerTable + 4 * i);
    if ((LoadU32(unit + unit_field::kFlags) & kBoth) == kBoth && LoadU8(unit + unit_field::kType) == kMission7Target) {
      ++found;
    }
  }
  return found;
}

}  // namespace

// Starts the fade if the level is still exactly 0 and otherwise reports the level. Once the level
// has moved, `start` has no effect, so the button need not be held and the fade is not restarted.
// Callers wait for exactly 1.0.
float BeginEndFade(bool start) {
  const float level = LoadF32(Work() + kFadeLevel0);
  if (start && level == 0.0f) return SetPlayerFadeTarget(1.0f, 1.0f, 0);
  return level;
}

// Runs its checks in order without leaving early, so a later one can overrule an earlier one: a
// goal reached on the frame the hit points are 0 is recorded as accomplished by check 1 and turned
// into a failure by check 3. The flags are read again through Flags() for each test because
// earlier checks change them.
void CheckMissionEnd() {
  const std::uint32_t s = State();
  const std::uint32_t d = Definition();
  const std::uint32_t unit = Player0Unit();
  const std::uint32_t context = MissionContext();
  const std::uint32_t mission = LoadU8(context + kMissionId);
  const std::uint32_t type = LoadU32(d + def::kRules) & kRuleType;
  const bool marks_only = (LoadU32(d + def::kRules) & kRuleGoalMarksOnly) != 0;
  const float z = LoadF32(unit + unit_field::kPosition + 8);

  // 1. The goal by end-condition type.
  if (type == 1) {
    // Both bytes are compared as signed numbers, so 255 counts as -1.
    if (LoadS8(s + st::kProgress) >= LoadS8(d + def::kByteGoal)) {
      if (marks_only) {
        SetFlags(Flags() | flag::kPhaseAGoal);
      } else {
        SetFlags(Flags() | flag::kAccomplished);
        SetOutcome(Outcome() | out::kAccomplished);
        End();
      }
    }
  } else if (type == 0) {
    // Reaching the score does not end the mission; the mark is turned into a result when the time
    // limit is reached.
    if (LoadU16(unit + unit_field::kScore) >= LoadU32(d + def::kCountGoal)) SetFlags(Flags() | flag::kGoalMet);
  } else if (type == 2) {
    if (z < LoadF32(d + def::kLowerZ)) {
      SetOutcome(Outcome() | out::kAccomplished);
      SetFlags(Flags() | flag::kAccomplished);
      if (mission == 3) {
        // Mission 3 is already recorded as accomplished here but goes on to the trial step instead
        // of the end step.
        SetFlags(Flags() | flag::kZBoundTrial);
        RequestSceneStep(kTrialStep);
      } else {
        End();
      }
    }
  }

  // 2. The rules of a mission not yet accomplished.
  if (!(Flags() & flag::kAccomplished)) {
    if (type == 2) {
      ZBoundHints(mission, unit);
    } else if (GetFlightMode() != 3 && LoadF32(d + def::kLowerZ) > z) {
      RequestSceneStep(kTrialStep);
    }
    // Below mission 19 and outside play mode 3 the low z side is left open: crossing it is a
    // matter for the lower z bound and not for leaving the area.
    const bool below_counts = mission >= 19 || LoadU8(context + kPlayMode) == 3;
    if (OutsideArea(unit, LoadF32(d + def::kHalfSize), below_counts)) {
      // The accomplished flag stays clear, which outside play mode 3 sends the end step down its
      // failure path.
      SetOutcome(Outcome() | out::kLeftArea);
      End();
    }
    if (!(Flags() & flag::kAccomplished) && LoadU32(s + st::kClock) >= LoadU32(d + def::kTimeLimit)) {
      // For mission 17, lasting until the time limit is the goal.
      if (mission == 17) SetFlags(Flags() | flag::kGoalMet);
      if (Flags() & flag::kGoalMet) {
        SetFlags(Flags() & ~flag::kGoalMet);
        if (marks_only) {
          SetFlags(Flags() | flag::kPhaseAGoal);
        } else {
          SetFlags(Flags() | flag::kAccomplished);
          SetOutcome(Outcome() | out::kAccomplished);
          End();
        }
      } else {
        SetOutcome(Outcome() | out::kTimeUp);
        End();
      }
    }
  }

  // 3. Player 0's aircraft destroyed.
  if (LoadS16(unit + unit_field::kHitPoints) == 0) {
    Fail(out::kDestroyed);
    End();
  }
  // 4. The scripts ask for the failure.
  if (Flags() & flag::kScriptFail) {
    Fail(out::kFailed);
    End();
  }
  // 5. Mission 7's early end.
  if (mission == 7 && (Flags() & flag::kPhaseB) && LoadU32(s + st::kClock) == 18300 && CountMission7Targets() >= 1) {
    // Tests one exact frame of phase B; a single target still alive and active then is enough to
    // fail.
    Fail(out::kFailed);
    SetFlags(Flags() | flag::kEarlyEnd);
    End();
    for (std::uint32_t k = 0; k < 4; ++k) StoreU32(Work() + kView0Orbit + 4 * k, 0);
  }
  // 6. Mission 15's ending.
  if (mission == 15 && (Flags() & flag::kEndingRuns)) {
    // The counter starts at 0 and goes up by one per call, so the failure below comes at the 121st
    // count if the progress count is not 1.
    const std::uint32_t frames = LoadU32(s + st::kEndingFrames) + 1;
    StoreU32(s + st::kEndingFrames, frames);
    if (LoadU8(s + st::kProgress) == 1) {
      const float level = LoadF32(Work() + kFadeLevel0);
      if (level == 0.0f) SetPlayerFadeTarget(1.0f, 1.0f, 0);
      // `level` was read before the fade was requested, so success is recorded on a later frame,
      // when the fade is complete.
      if (level == 1.0f) {
        SetFlags(Flags() | flag::kAccomplished);
        SetOutcome(Outcome() | out::kAccomplished);
        StoreU8(context + kSequence, 0);
        RequestSceneStep(kClosingStep);
      }
    } else if (frames > 120) {
      Fail(out::kFailed);
      StoreU8(context + kSequence, 1);
      RequestSceneStep(kClosingStep);
    }
  }
  // 7. The countdown.
  const std::uint16_t countdown = LoadU16(s + st::kCountdown);
  // Stops at 0; the test keeps the u16 from wrapping to 65535.
  if (countdown != 0) StoreU16(s + st::kCountdown, static_cast<std::uint16_t>(countdown - 1));
  // 8. A message asked for by the scripts.
  if (Flags() & flag::kQueueMessage) {
    // Clears the request, so the message is not queued again on the following frames.
    SetFlags(Flags() & ~flag::kQueueMessage);
    QueueMessageId(LoadU16(s + st::kQueuedMessage));
  }
}

void RunMissionEndStep() {
  const std::uint32_t d = Definition();
  const std::uint32_t unit = Player0Unit();
  const std::uint32_t context = MissionContext();
  const std::uint32_t mission = LoadU8(context + kMissionId);
  const bool play_mode_3 = LoadU8(context + kPlayMode) == 3;
  // Frames since the step was entered; the one-time actions below are tied to exact values of it,
  // such as 0, 2, 60 and 120.
  const std::uint32_t f = LoadU32(Work() + kStepFrame);

  if (f == 0) SettleUnitsAtMissionEnd();

  // Messages and music.
  const std::uint8_t outcome = Outcome();
  if (play_mode_3) {
    if (f == 0) {
      if (outcome & out::kTimeUp) {
        RequestHudMessage(0, 15, 0);
      } else if (outcome & out::kLeftArea) {
        RequestHudMessage(0, 16, 0);
      }
    }
    // Replaces the mission's own wait before the fade test below reads it.
    StoreU32(d + def::kEndWait, 300);
  } else if (outcome & out::kAccomplished) {
    if (f == 0 && LoadU8(d + def::kEndMessage) != 255) QueueMessageId(LoadU8(d + def::kEndMessage));
    if (f == 60) {
      RequestHudMessage(0, 9, 0);
      PlaySoundEffect(10, 69);
      SetStreamFade(10.0f, 0, 0, 0, 2);
    }
  } else {
    if (f == 0) {
      StopStreams(1);
      SetStreamFade(0.0f, 0, 255, 255, 1);
      PlayMusic(0, 35);
    }
    if (!(outcome & (out::kTimeUp | out::kLeftArea))) {
      if (f == 0) {
        RequestHudMessage(0, 5, 0);
        if ((outcome & out::kDestroyed) && GetFlightMode() == 0) {
          const std::uint32_t speaker = LoadU8(LoadU32(block_word::kNearestPoints) + kSpeaker);
          const std::uint8_t attacker = LoadU8(unit + unit_field::kAttacker);
          // 255 stands for no unit and is ruled out before the byte is used as a table index; the
          // other radio line is tried in that case.
          if ((Flags() & flag::kRadioShotDown) && attacker != 255) {
            const std::uint32_t other = LoadU32(kUnitPointerTable + 4 * attacker);
            QueueChanceMessage(6, 0, static_cast<std::int32_t>(speaker), LoadU8(other + kUnitRadioName), 0, 0);
          } else if (Flags() & flag::kRadioLost) {
            QueueChanceMessage(7, 0, static_cast<std::int32_t>(speaker), 49, 0, 0);
          }
        }
      }
    } else {
      if (f == 0) {
        if (outcome & out::kTimeUp) {
          RequestHudMessage(0, 15, 0);
          if ((mission == 4 || mission == 11 || mission == 15) && !(Flags() & flag::kPhaseB)) {
            // Set on frame 0 so that the switch further down finds it on frame 2, when the
            // mission's message is queued.
            SetFlags(Flags() | flag::kLongWait);
          }
        } else {
          RequestHudMessage(0, 16, 0);
        }
      }
      if (f == 120) RequestHudMessage(0, 5, 0);
    }
  }

  // Accomplished and destroyed in the same frame: the step restarts as a
  // failure that skips the replay.
  if ((Flags() & flag::kAccomplished) && LoadS16(unit + unit_field::kHitPoints) == 0) {
    SetOutcome((Outcome() | out::kDestroyed) & ~out::kAccomplished);
    // With the accomplished flag gone this test no longer holds after the restart, so it does not
    // loop. The skip bit later sends the failure to the end menu, where destruction would
    // otherwise lead to the replay.
    SetFlags((Flags() & ~flag::kAccomplished) | flag::kSkipReplay);
    RequestSceneStep(kEndStep);
    // Returning here keeps the fade code below from requesting another step in the same frame.
    return;
  }

  const bool pressed = Player0PressedButton6();
  if (play_mode_3) {
    if (BeginEndFade(f >= LoadU32(d + def::kEndWait) || pressed) == 1.0f) {
      StopEndSounds();
      SetFlags(Flags() | flag::kReplayAfterFade);
      ClearReplayFromPause();
      RequestSceneStep(kReplayStep);
    }
  } else if (Flags() & flag::kAccomplished) {
    // The low z side counts here as well. Missions 4 and 6 are exempt: being outside the area does
    // not shorten their wait.
    const bool out_of_area =
        OutsideArea(unit, LoadF32(d + def::kHalfSize), true) && mission != 4 && mission != 6;
    if (BeginEndFade(f >= LoadU32(d + def::kEndWait) || out_of_area || pressed) == 1.0f) {
      if (mission == 5 || mission == 14) {
        StoreU8(context + kSequence, 0);
        RequestSceneStep(kClosingStep);
      } else {
        StopEndSounds();
        // After a success in flight mode 3 a menu page takes the place of the replay.
        if (GetFlightMode() == 3) {
          GotoMenuPage(kEndMenuPage);
        } else {
          ClearReplayFromPause();
          RequestSceneStep(kReplayStep);
        }
      }
    }
  } else {
    // A failure waits 240 frames, or 600 with the long-wait flag unless the switch gives another
    // value, such as 480 for mission 15.
    std::uint32_t wait = 240;
    if (Flags() & flag::kLongWait) {
      std::int32_t message = -1;
      wait = 600;
      switch (mission) {
        case 4: message = 23; break;
        case 11: message = 34; break;
        case 15: wait = 480; message = 35; break;
        case 17:
          // Mission 17 waits 780 frames even if neither line flag is set; the message then stays
          // -1 and nothing is queued.
          wait = 780;
          if (Flags() & flag::kLine16) {
            message = 16;
          } else if (Flags() & flag::kLine18) {
            message = 18;
          }
          break;
        case 18: message = 26; break;
        default: break;
      }
      if (f == 2 && message >= 0) QueueRandomMessageId(message, 1, 0);
    }
    if (BeginEndFade(f >= wait || pressed) == 1.0f) {
      // The replay is for a destroyed aircraft; running out of time, leaving the area or a
      // scripted failure, without destruction, leads to the end menu.
      if (!(Outcome() & out::kDestroyed) || (Flags() & flag::kSkipReplay)) {
        RequestSceneStep(kEndMenuStep);
      } else {
        SetFlags(Flags() | flag::kReplayAfterFade);
        ClearReplayFromPause();
        RequestSceneStep(kReplayStep);
      }
    }
  }
}

}  // namespace tavo::game
