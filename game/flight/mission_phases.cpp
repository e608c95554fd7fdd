/*
 * Drives a mission frame by frame from its opening through phase A and phase B, and settles,
 * activates or respawns its units on the way. The functions follow pointer words in guest memory
 * to the mission state, definition, work area and unit records, and change those in place. The
 * state's flags word ties the steps together: the phase-B bit set in RunMissionPhaseStep later
 * decides which unit script runs and which phase length is recorded. The phase change also marks
 * units from phase A with kLeftFromPhaseA, which TickUnitRespawn treats as a bar to coming back.
 */
#include "flight/mission_phases.h"

#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "effects/effect_arena.h"
#include "effects/stand_ins.h"
#include "flight/event_scripts.h"
#include "flight/flight_blocks.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/mission_end.h"
#include "flight/results_track.h"
#include "flight/stand_ins.h"
#include "flight/unit_records.h"
#include "flight/unit_snapshots.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "sound/positional_sound.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace u = unit_rec;
namespace fb = unit_flags_b;

constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kMainContextSlotWord = 0x4104A8u;
constexpr std::uint32_t kCampaignRecordsByte = 0x2A0318u;  // bit 0: campaign completed

// Game data: the start heading and speed after a sequence, the spawn angle
// scale and kind-0 speed, mission 18's thresholds and messages, the scripted
// launch's direction, offsets and height cap.
constexpr std::uint32_t kSequenceHeading = 0x40DA8Cu;
constexpr std::uint32_t kSequenceSpeed = 0x40DA90u;
constexpr std::uint32_t kSpawnAngleScale = 0x40DD20u;
constexpr std::uint32_t kSpawnSpeed = 0x40DD24u;
constexpr std::uint32_t kMission18Thresholds = 0x2A2630u;
constexpr std::uint32_t kMission18Messages = 0x2A2648u;
constexpr std::uint32_t kMission18Steps = 6;
constexpr std::uint32_t kLaunchDirectionY = 0x40E5B4u;
constexpr std::uint32_t kLaunchOffsetPlus = 0x40E5B8u;
constexpr std::uint32_t kLaunchOffsetMinus = 0x40E5BCu;
constexpr std::uint32_t kLaunchHeightCap = 0x40E5C0u;

constexpr std::uint32_t kPhaseBUnitType = 71;  // left alone at the phase change
constexpr std::int16_t kRespawnDelay = 180;
constexpr float kRespawnDistance = 32768.0f;
constexpr float kMission18Start = 524288.0f;

std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t WorkArea() { return LoadU32(kFlightWorkAreaWord); }
std::uint32_t Definition() { return LoadU32(kMissionDefinitionWord); }
std::uint32_t State() { return LoadU32(kMissionStateWord); }
std::uint32_t EventTable() { return LoadU32(kMissionEventTableWord); }

// At most two players have views, HUD slots and aircraft.
std::uint32_t PlayerCount() {
  const std::uint32_t count = LoadU8(MissionContext() + mission_byte::kPlayerCount);
  return count > 2 ? 2 : count;
}

// Units in use, bounded to the table's 255 records.
std::uint32_t UnitsInUse() {
  const std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderAddressWord) + unit_table_header::kCount);
  if (count > kUnitRecordCount) {
    LogOnce("units:phases-count", platform::kLogWarn, "game",
            "Unit table holds %u units; only the first %u are visited", count, kUnitRecordCount);
    return kUnitRecordCount;
  }
  return count;
}

void AddToWord(std::uint32_t address, std::uint32_t delta) { StoreU32(address, LoadU32(address) + delta); }
void SetBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) | bits); }
void ClearBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) & ~bits); }

// Runs an event-table script unless its first byte is the empty marker 0xFF.
void RunTableScript(std::uint32_t entry) {
  // The script's first byte is read without a test for address 0, so an entry used here must point
  // to a script; the 0xFF marker alone means that there is nothing to run.
  const std::uint32_t script = LoadU32(EventTable() + entry);
  if (LoadU8(script) != 0xFF) RunMissionEvents(script);
}

bool BonusUnitsAllowed() {
  return LoadU8(MissionContext() + mission_byte::kDifficulty) >= 2 && (LoadU8(kCampaignRecordsByte) & 1u) != 0;
}

// (0, 0, speed, 0) rotated by the angles (identity rotated Z, X, Y) into dst.
void RotatedForwardVelocity(std::uint32_t dst, std::uint32_t angles, float speed) {
  GuestFrame frame(96);
  const std::uint32_t m = frame.at(0), v = frame.at(64);
  StoreF32(v + 8, speed);
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, angles);
  sce::TransformVector(dst, m, v);
}

// The mode/count part of the respawn rule.
bool RespawnCountAllows(std::uint32_t mode, std::int32_t count) {
  // count is the number of respawns already made, so mode 1 permits a single one: 0 passes,
  // TickUnitRespawn raises it to 1, and the next test fails. Modes 4 to 7 stop at 14, and mode 0
  // or an unknown mode permits none.
  switch (mode) {
    case 1: return count < 1;
    case 2: return count < 2;
    case 3: return count < 3;
    case 4: case 5: case 6: case 7: return count < 14;
    default: return false;
  }
}

// The timer part: modes 5-7 also wait 3, 6 or 9 minutes.
bool RespawnTimerAllows(std::uint32_t mode, std::int32_t timer) {
  switch (mode) {
    case 5: return timer >= 10800;
    case 6: return timer >= 21600;
    case 7: return timer >= 32400;
    default: return true;
  }
}

// A respawned computer aircraft comes back at least 32768 units from unit 0
// horizontally, at unit 0's height.
void PushAwayFromPlayer(std::uint32_t unit) {
  const std::uint32_t player = UnitRecordAt(0);
  const float px = LoadF32(player + 0), py = LoadF32(player + 4), pz = LoadF32(player + 8);
  float dx = FpuSub(LoadF32(unit + 0), px);
  float dz = FpuSub(LoadF32(unit + 8), pz);
  const float length = FpuSqrt(FpuAdd(FpuMul(dx, dx), FpuMul(dz, dz)));
  // A unit already far enough out keeps its x and z, and just its height changes. A nearer one is
  // pushed out along its own bearing: offsets of 3000 and 4000 give length 5000 and scale 6.5536,
  // so they become 19660.8 and 26214.4, which is 32768 in length.
  if (length < kRespawnDistance) {
    if (length == 0.0f) {
      // No direction to scale: go straight ahead along +z instead of
      // dividing by zero, which would leave the unit on top of unit 0.
      dx = 0.0f;
      dz = kRespawnDistance;
    } else {
      const float scale = FpuDiv(kRespawnDistance, length);
      dx = FpuMul(dx, scale);
      dz = FpuMul(dz, scale);
    }
  }
  StoreF32(unit + 0, FpuAdd(px, dx));
  StoreF32(unit + 4, py);
  StoreF32(unit + 8, FpuAdd(pz, dz));
}

void LogUntranslated(const char* name) {
  LogOnce(name, platform::kLogInfo, "game", "scene 2: %s not translated yet", name);
}

}  // namespace

// The table holds one four-byte guest address per unit. n is not range-checked here, so callers
// must keep it below the counts from UnitsInUse or PlayerCount.
std::uint32_t UnitRecordAt(std::uint32_t n) { return LoadU32(kUnitAddressTable + 4 * n); }

void RunOpeningStep() {
  const std::uint32_t frames = LoadU32(WorkArea() + flight_area::kStepFrames);
  // With an opening length of 0 both scripts run on this first frame, the start script before the
  // opening's end script.
  if (frames == 0) RunTableScript(event_table::kStartScript);
  if (frames >= LoadU32(Definition() + mission_def::kOpeningLength)) {
    const std::uint32_t players = PlayerCount();
    for (std::uint32_t p = 0; p < players; ++p) RequestHudMessage(p, 6, 0);
    RequestSceneStep(11);
    RunTableScript(event_table::kOpeningEndScript);
  }
  AddToWord(State() + mission_state::kPlayFrames, 1);
  RunScheduledScripts();
}

void RunMissionPhaseStep() {
  if (PlayerCount() == 2) {
    func_00118CC0();
  } else {
    CheckMissionEnd();
  }
  const std::uint32_t state = State(), def = Definition();
  // The end checks come before the flags are loaded, so a bit they set takes effect in this same
  // frame.
  const std::uint32_t flags = LoadU32(state + mission_state::kFlags);
  if (flags & kMissionFlagPhaseAGoal) {
    // The phase clock is saved as phase A's length before it is reset below. The phase-B bit goes
    // in before the units and the change script run, so both work under the new phase, and the
    // clock returns to 0 only after the script.
    StoreU32(state + mission_state::kPhaseALength, LoadU32(state + mission_state::kPhaseClock));
    StoreU32(state + mission_state::kFlags, (flags & ~kMissionFlagPhaseAGoal) | kMissionFlagPhaseB);
    ActivatePhaseTwoUnits();
    ResetNearestPointList();
    RunTableScript(event_table::kPhaseChangeScript);
    StoreU32(state + mission_state::kPhaseClock, 0);
  } else {
    // At the time limit the phase clock and the mission time both stop, while the play-frame count
    // below goes on.
    if (LoadU32(state + mission_state::kPhaseClock) < LoadU32(def + mission_def::kTimeLimit)) {
      AddToWord(state + mission_state::kPhaseClock, 1);
      AddToWord(state + mission_state::kMissionTime, 1);
    }
    AddToWord(state + mission_state::kPlayFrames, 1);
    // The clock has already advanced here. After a change sets it to 0, the next frame tests 1, so
    // with a time limit above 0 that change is not followed by a match on message frame 0.
    if ((flags & kMissionFlagPhaseB) &&
        LoadU32(state + mission_state::kPhaseClock) == LoadU32(def + mission_def::kPhaseBMessageFrame)) {
      RequestHudMessage(0, 8, LoadU32(def + mission_def::kPhaseBMessageParam));
    }
  }
  // The flags are loaded again because the change above, or a script it ran, may have altered
  // them. If one of the tested bits is set on the change frame itself, phase B is recorded with
  // length 0.
  const std::uint32_t now = LoadU32(state + mission_state::kFlags);
  if (now & 0x31u) {
    const std::uint32_t slot = (now & kMissionFlagPhaseB) ? mission_state::kPhaseBLength : mission_state::kPhaseALength;
    StoreU32(state + slot, LoadU32(state + mission_state::kPhaseClock));
    CloseResultsTrack();
  }
  RunScheduledScripts();
}

void EnterMissionEndStep() {
  ResetMessageSlots();
  ClearBits(State() + mission_state::kFlags, kMissionFlagScriptedLaunch);
}

void SettleUnitsAtMissionEnd() {
  const std::uint32_t mode = LoadU8(WorkArea() + flight_area::kFlightMode);
  const std::uint32_t count = UnitsInUse();
  // Unit numbers below 2 are left to the player loop at the end, so in a one-player game unit 1 is
  // touched by neither loop.
  for (std::uint32_t n = 2; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    const std::uint32_t side = LoadU32(unit + u::kFlagsA) & unit_flags_a::kSide;
    // Mode 2 settles side 1 alone; the other modes settle every side but 0.
    if (mode == 2 ? side != 1 : side == 0) continue;
    const std::uint32_t kind = LoadU8(unit + u::kKind);
    if (kind == unit_kind::kAiAircraft) {
      StoreU8(unit + u::kClassFlags, 0);
    } else if (kind == unit_kind::kGround) {
      StoreU8(unit + u::kClassFlags, 0);
      SetBits(unit + u::kFlagsB, fb::kSettled);
    }
  }
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t unit = UnitRecordAt(p);
    StoreU8(unit + u::kUnitRef, kUnitIndexNone);
    const std::uint32_t aircraft = LoadU32(unit + u::kKindBlock);
    for (std::uint32_t i = 0; i < 4; ++i) StoreU8(aircraft + 340 + i, 255);
    StoreU8(aircraft + 393, 0);
  }
}

void ResetAfterSequence() {
  const std::uint32_t work = WorkArea();
  StoreU32(work + flight_area::kSequenceRunning, 0);
  const std::uint32_t context = MissionContext();
  const std::uint32_t mission = LoadU8(context + mission_byte::kMissionId);
  const std::uint32_t sequence = LoadU8(context + mission_byte::kSequence);
  // Only these pairs put the aircraft back on a fixed course: in mission 10 sequence 1 does so,
  // while after sequence 0 it keeps its angles and velocity.
  if ((mission == 4 && sequence == 0) || ((mission == 10 || mission == 15) && sequence == 1)) {
    const std::uint32_t unit = UnitRecordAt(0);
    StoreF32(unit + u::kAngles + 0, 0.0f);
    StoreF32(unit + u::kAngles + 4, LoadF32(kSequenceHeading));
    StoreF32(unit + u::kAngles + 8, 0.0f);
    // The angles must be stored first, because the new velocity is the forward speed turned by
    // them.
    RotatedForwardVelocity(unit + u::kVelocity, unit + u::kAngles, LoadF32(kSequenceSpeed));
  }
  ResetEffectArena(LoadU32(work + flight_area::kMissionFilePointers + 4 * kMissionFileEffects));
  ResetWeaponPools();
  ResetUnitEffectHandles();
  EndReplayLog();
  StopSoundEvents();
  ClearPlayerSoundLists();
  StopAllSoundEffects();
}

void ActivatePhaseTwoUnits() {
  const std::uint32_t count = UnitsInUse();
  const std::uint32_t def_rules = LoadU8(Definition() + mission_def::kEndRules);
  for (std::uint32_t n = 2; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    const std::uint32_t a = LoadU32(unit + u::kFlagsA);
    if (a & unit_flags_a::kPhaseB) {
      if ((a & unit_flags_a::kBonus) && !BonusUnitsAllowed()) continue;
      ActivateUnit(n);
      continue;
    }
    if (LoadU8(unit + u::kType) == kPhaseBUnitType) continue;
    std::uint32_t b = LoadU32(unit + u::kFlagsB);
    // There are three cases: a unit waiting to respawn loses that wait, an active one stays
    // active, and both get the leftover mark; a unit that is neither is not touched.
    if (b & fb::kWaitingRespawn) {
      StoreU32(unit + u::kFlagsB, (b & ~fb::kWaitingRespawn) | fb::kLeftFromPhaseA);
    } else if (b & fb::kActive) {
      b |= fb::kLeftFromPhaseA;
      StoreU32(unit + u::kFlagsB, b);
      // With rule bit 0x4 set, an active side-1 aircraft or ground unit that also has
      // kPlayerOrView loses its class flags and strength; other kinds keep both.
      if ((b & fb::kPlayerOrView) && (a & unit_flags_a::kSide) == 1 && (def_rules & 4u)) {
        const std::uint32_t kind = LoadU8(unit + u::kKind);
        if (kind == unit_kind::kAiAircraft || kind == unit_kind::kGround) {
          StoreU8(unit + u::kClassFlags, 0);
          StoreU16(unit + u::kStrength, 0);
        }
        if (kind == unit_kind::kGround) SetBits(unit + u::kFlagsB, fb::kLeftFromPhaseA | fb::kSettled);
      }
    }
  }
}

void ActivateUnit(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  // The model flag picks the mask here and in DeactivateUnit alike, so it must not change between
  // the two calls if the second is to clear what the first set.
  const bool drawn = (LoadU32(unit + u::kFlagsA) & unit_flags_a::kHasModel) != 0;
  SetBits(unit + u::kFlagsB, drawn ? fb::kActiveDrawn : fb::kActive);
}

void DeactivateUnit(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const bool drawn = (LoadU32(unit + u::kFlagsA) & unit_flags_a::kHasModel) != 0;
  ClearBits(unit + u::kFlagsB, drawn ? fb::kActiveDrawn : fb::kActive);
}

void PlaceUnitAtSpawn(std::uint32_t unit) {
  const std::uint32_t table = LoadU32(LoadU32(kMissionLayoutWord) + 4);
  const std::uint32_t r = table + unit_spawn_record::kSize * LoadU8(unit + u::kSpawnIndex);
  for (std::uint32_t i = 0; i < 3; ++i) StoreF32(unit + u::kPosition + 4 * i, LoadF32(r + unit_spawn_record::kPosition + 4 * i));
  StoreF32(unit + u::kPosition + 12, 1.0f);
  const float scale = LoadF32(kSpawnAngleScale);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float degrees = static_cast<float>(LoadS16(r + unit_spawn_record::kAngles + 2 * i));
    // The stored angle is a signed whole number, multiplied by the scale word and divided by 180:
    // a stored 90 gives half the scale word and -90 the negative half.
    StoreF32(unit + u::kAngles + 4 * i, FpuDiv(FpuMul(degrees, scale), 180.0f));
  }
  StoreU32(unit + u::kAngles + 12, 0);
  if (LoadU8(unit + u::kKind) == unit_kind::kPlayer) {
    RotatedForwardVelocity(unit + u::kVelocity, unit + u::kAngles, LoadF32(kSpawnSpeed));
  }
}

std::uint32_t TickUnitRespawn(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  // A unit left over from phase A gives up its wait here and is not brought back, whatever its
  // mode, count and timer say.
  if (LoadU32(unit + u::kFlagsB) & fb::kLeftFromPhaseA) {
    ClearBits(unit + u::kFlagsB, fb::kWaitingRespawn);
    return 0;
  }
  const std::int16_t timer = static_cast<std::int16_t>(LoadS16(unit + u::kDownTimer) + 1);
  StoreU16(unit + u::kDownTimer, static_cast<std::uint16_t>(timer));
  // The timer is raised before the test, so from 0 the 180th call is the first to get past it.
  if (timer < kRespawnDelay) return 0;
  const std::uint32_t mode = LoadU8(unit + u::kRespawnMode);
  const std::int32_t count = LoadS8(unit + u::kRespawnCount);
  // An invalid mode ends the wait here, while a valid mode that is refused below keeps waiting
  // with its timer still running. Mode 5 is thus refused from 180 up to 10799 and passes at 10800
  // if its count allows.
  if (mode < 1 || mode > 7) {
    ClearBits(unit + u::kFlagsB, fb::kWaitingRespawn);
    return 0;
  }
  if (!RespawnCountAllows(mode, count) || !RespawnTimerAllows(mode, timer)) return 0;

  StoreU8(unit + u::kRespawnCount, static_cast<std::uint8_t>(count + 1));
  StoreU16(unit + u::kDownTimer, 0);
  ActivateUnit(unit_index);
  PlaceUnitAtSpawn(unit);
  StoreU8(unit + u::kModelVariant, 0);
  const std::uint32_t klass = LoadU32(unit + u::kClassRecord);
  StoreU16(unit + u::kStrength, LoadU16(klass + 4));
  StoreU16(unit + u::kHitPoints, LoadU16(klass + 6));
  const std::uint32_t kind = LoadU8(unit + u::kKind);
  if (kind == unit_kind::kAiAircraft) {
    // This has to follow PlaceUnitAtSpawn: the distance is measured from the spawn point, and
    // placing the unit afterwards would undo the push.
    PushAwayFromPlayer(unit);
    StoreU8(LoadU32(unit + u::kKindBlock) + 24, 0);
  } else if (kind == unit_kind::kGround) {
    StoreU8(LoadU32(unit + u::kKindBlock) + 64, 0);
  }
  return 1;
}

std::uint32_t CanUnitRespawn(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  // The timer and the leftover mark are not looked at, so this can return 1 while TickUnitRespawn
  // would still refuse.
  return RespawnCountAllows(LoadU8(unit + u::kRespawnMode), LoadS8(unit + u::kRespawnCount)) ? 1u : 0u;
}

void RunUnitEventScripts(std::uint32_t unit) {
  const std::uint32_t table = LoadU32(LoadU32(kMissionLayoutWord) + 4);
  const std::uint32_t r = table + unit_spawn_record::kSize * LoadU8(unit + u::kSpawnIndex);
  const std::uint32_t event = LoadU8(r + unit_spawn_record::kEvent);
  if (event < 8) CountMissionEvent(event);
  const std::uint32_t always = LoadU32(unit + u::kScriptAlways);
  if (always != 0) RunMissionEvents(always);
  // The phase is read after the common script has run, so a phase change made by that script
  // already selects the phase-B script. Address 0 means that the unit has no such script.
  const bool phase_b = (LoadU32(State() + mission_state::kFlags) & kMissionFlagPhaseB) != 0;
  const std::uint32_t phase = LoadU32(unit + (phase_b ? u::kScriptPhaseB : u::kScriptPhaseA));
  if (phase != 0) RunMissionEvents(phase);
}

void TrackMission18Minimum(float x) {
  const float v = FpuSub(x, LoadF32(Definition() + mission_def::kLowerZBound));
  // The word only goes down here, so several calls in a frame leave the lowest value;
  // UpdateMission18 puts it back to 524288.
  if (v < LoadF32(kMission18MinimumWord)) StoreF32(kMission18MinimumWord, v);
}

void UpdateMission18() {
  const float previous = LoadF32(kMission18PreviousWord);
  const float current = LoadF32(kMission18MinimumWord);
  // Falling from 0 or above to below 0 sets two flag bits and skips the messages, even if
  // thresholds were crossed in the same frame.
  if (previous >= 0.0f && current < 0.0f) {
    SetBits(State() + mission_state::kFlags, 0x440u);
    return;
  }
  for (std::uint32_t i = 0; i < kMission18Steps; ++i) {
    const float threshold = LoadF32(kMission18Thresholds + 4 * i);
    // A message goes out only in the frame that crosses its threshold: with 1000, going from 1000
    // to 999 queues it, and 999 to 998 does not. One long drop can queue several.
    if (previous >= threshold && threshold > current) QueueRandomMessageId(LoadS32(kMission18Messages + 4 * i), 1, 0);
  }
  StoreF32(kMission18MinimumWord, kMission18Start);
  StoreF32(kMission18PreviousWord, current);
}

void LaunchScriptedWeapon(std::uint32_t owner, std::uint32_t unit_index, std::uint32_t variant) {
  GuestFrame frame(32);
  const std::uint32_t direction = frame.at(0), start = frame.at(16);
  StoreF32(direction + 4, LoadF32(kLaunchDirectionY));
  const std::uint32_t unit = UnitRecordAt(unit_index);
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(start + i, LoadU32(unit + u::kPosition + i));
  if (variant == 1) {
    const float r = RandomTableFloat();
    const float x = LoadF32(start);
    // The random number is drawn for variant 1 only. A value below 0.5 adds the one offset to x,
    // and 0.5 or more subtracts the other.
    StoreF32(start, r < 0.5f ? FpuAdd(x, LoadF32(kLaunchOffsetPlus)) : FpuSub(x, LoadF32(kLaunchOffsetMinus)));
  }
  StoreF32(start + 8, FpuAdd(LoadF32(start + 8), 65536.0f));
  const float cap = LoadF32(kLaunchHeightCap);
  if (cap < LoadF32(start + 4)) StoreF32(start + 4, cap);
  SpawnWeaponKindC(owner, unit_index, start, direction, variant);
  QueueSoundEvent(11, start);
  // The weapon and its sound start in any step, but the replay entry is written in step 11 alone.
  if (GetSceneStep() == 11) LogReplayTyped(3, 0, 11, start, 0);
}

void func_00118CC0() { LogUntranslated("func_00118CC0"); }

void func_00119000() { LogUntranslated("func_00119000"); }

std::uint32_t GetMainContextSlot() { return kMainContextSlotWord; }

}  // namespace tavo::game
