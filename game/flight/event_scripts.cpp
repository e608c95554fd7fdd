/*
 * Interprets the mission's byte-code scripts and decides when each one starts. RunScheduledScripts
 * compares frame clocks with timed entries, and CountMissionEvent compares event counters with
 * counted entries; a match hands a guest address to RunMissionEvents. That loop steps from command
 * to command by the length RunCommand returns, and the commands write the mission definition, the
 * mission state block and the unit records in guest memory. A command may count an event or run a
 * unit's scripts, so runs can nest and share one nesting depth and one command budget.
 * BuildGroupIndex and AssignUnitScripts prepare the pointers through which counted and unit
 * scripts are found.
 */
#include "flight/event_scripts.h"

#include "camera/stand_ins.h"
#include "effects/stand_ins.h"
#include "effects/trail_emitters.h"
#include "flight/flight_blocks.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/mission_phases.h"
#include "flight/event_callbacks.h"
#include "flight/pause_menu.h"
#include "flight/stand_ins.h"
#include "flight/unit_records.h"
#include "framework/boot.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "hud/stand_ins.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// Game data the commands read (values from the game executable).
constexpr std::uint32_t kPuffSizeFloat = 0x40DD14u;
constexpr std::uint32_t kThresholdOffsetFloat = 0x40DD10u;
constexpr std::uint32_t kHardThresholdOffsetFloat = 0x40DD18u;
constexpr std::uint32_t kEasyThresholdOffsetFloat = 0x40DD1Cu;

constexpr std::uint8_t kPlayModeNoScripts = 3;
constexpr std::uint32_t kEndStep = 12;
constexpr std::uint32_t kMissionStep = 11;
constexpr std::uint32_t kSequenceStep = 13;
constexpr std::uint32_t kLaunchHoldFrames = 600;
constexpr std::uint32_t kEventCount = 8;
constexpr std::uint8_t kEndOpcode = 0xFF;
// The end marks follow the width of an entry's first field: schedules and unit lists start with a
// halfword and end at 0xFFFF, event lists start with a byte and end at 0xFF.
constexpr std::uint16_t kScheduleEnd = 0xFFFF;
constexpr std::uint16_t kUnitListEnd = 0xFFFF;
constexpr std::uint8_t kEventListEnd = 0xFF;

// Bounds on a run: scripts that run other scripts (event counts, a unit's own
// scripts) nest at most this deep, and one outermost run executes at most
// this many commands. Real missions stay far below both.
constexpr int kMaxScriptNesting = 32;
constexpr std::uint32_t kMaxCommandsPerRun = 16384;
// The longest command: a script address is used only when a whole command
// there lies in guest RAM.
constexpr std::uint32_t kLongestCommand = 16;

constexpr const char* kLogKey = "RunMissionEvents";

int g_nesting = 0;
std::uint32_t g_commands = 0;

// Keeps the nesting count right on every way out, the unwinding of a stopped
// run included.
class NestingScope {
 public:
  NestingScope() {
    // The budget restarts only for an outermost run. If a nested run reset it, scripts that start
    // one another could renew it again and again and the limit would not hold.
    if (g_nesting == 0) g_commands = 0;
    ++g_nesting;
  }
  ~NestingScope() { --g_nesting; }
  // A copy would lower g_nesting a second time when it is destroyed, so copying is ruled out.
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
};

std::uint32_t MissionContext() { return LoadU32(kMissionContextPointerWord); }
std::uint32_t State() { return LoadU32(kMissionStateWord); }
std::uint32_t EventTable() { return LoadU32(kMissionEventTableWord); }
std::uint32_t CurrentStep() { return LoadU16(MainContextAddress() + scene_field::kStep); }
bool InPhaseB() { return (LoadU32(State() + mission_state::kFlags) & kMissionFlagPhaseB) != 0; }

// A unit index from a script: the table holds 255 units.
bool UnitIndexInRange(std::uint32_t n, std::uint32_t pc) {
  if (n < kUnitRecordCount) return true;
  LogOnce("mission-script:unit-index", platform::kLogWarn, "game",
          "mission event script: unit index %u out of range at 0x%08X (command skipped)", n, pc);
  return false;
}

bool ScriptAddressInRam(std::uint32_t address) {
  // The first test has to come before the subtraction, which is unsigned and would wrap for an
  // address past the end of RAM. An address 16 bytes before the end passes and one 15 bytes before
  // it fails, even for a 4-byte command, because RunCommand reads operands up to pc + 15 before it
  // looks at the opcode.
  return address < guest::kGuestRamSize && guest::kGuestRamSize - address >= kLongestCommand;
}

void SetFlagBit(std::uint32_t address, std::uint32_t bit, bool on) {
  const std::uint32_t value = LoadU32(address);
  StoreU32(address, on ? (value | bit) : (value & ~bit));
}

void OrStateFlags(std::uint32_t bits) {
  const std::uint32_t flags = State() + mission_state::kFlags;
  StoreU32(flags, LoadU32(flags) | bits);
}

// Deactivation as commands 0x21 and 0x24 finish it: no hit points, not under
// player control.
void RetireUnit(std::uint32_t n) {
  // With the hit points at 0 the unit also fails the tests of commands 0x20 and 0x22, so a script
  // cannot activate it again through them.
  DeactivateUnit(n);
  const std::uint32_t unit = UnitRecordAt(n);
  guest::StoreU16(unit + unit_rec::kHitPoints, 0);
  SetFlagBit(unit + unit_rec::kFlagsB, unit_flags_b::kPlayerOrView, false);
}

// Commands 0x25 and 0x26: nudge the unit's action program, optionally to a step.
void AdvanceUnitProgram(std::uint32_t n, bool set_step, std::uint8_t step) {
  const std::uint32_t unit = UnitRecordAt(n);
  const std::uint32_t block = LoadU32(unit + unit_rec::kKindBlock);
  std::uint32_t flag_byte = 0;
  std::uint32_t step_byte = 0;
  // The kind block is laid out differently per unit kind: the step and flag bytes sit at 24 and 25
  // for AI aircraft and at 64 and 65 for ground units. Other kinds leave here, since writing at
  // these offsets would hit unrelated data.
  switch (LoadU8(unit + unit_rec::kKind)) {
    case unit_kind::kAiAircraft: flag_byte = 25; step_byte = 24; break;
    case unit_kind::kGround: flag_byte = 65; step_byte = 64; break;
    default: return;
  }
  StoreU8(block + flag_byte, LoadU8(block + flag_byte) | 0x80);
  if (set_step) StoreU8(block + step_byte, step);
}

float SecondsOf(std::uint8_t b) { return guest::FpuUnsignedToFloat(b); }

// One command at pc; returns its length, or 0 when the script ends here.
std::uint32_t RunCommand(std::uint32_t pc, float puff_size) {
  // Operands are decoded in every form before the opcode is examined, and a case uses just the
  // forms that belong to it. Each case must return its full length even when it does nothing, or
  // the next command would be read from the middle of this one.
  const std::uint8_t op = LoadU8(pc);
  const std::uint32_t def = GetMissionDefinition();
  const std::uint32_t state = State();
  const std::uint8_t b1 = LoadU8(pc + 1);
  const std::uint8_t b2 = LoadU8(pc + 2);
  const std::int32_t h2 = LoadS16(pc + 2);
  const std::int32_t h4 = LoadS16(pc + 4);
  const float f4 = LoadF32(pc + 4);
  const float f8 = LoadF32(pc + 8);
  const float f12 = LoadF32(pc + 12);
  const auto u32 = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  const auto difficulty = [] { return LoadU8(MissionContext() + mission_byte::kDifficulty); };

  switch (op) {
    case 0x00: {
      // The old goal kind is masked out first, so a B1 outside 1 to 3 leaves the kind at 0 while
      // the other rule bits stay as they were.
      const std::uint32_t rules = LoadU32(def + mission_def::kEndRules) & ~kEndRuleGoalKindMask;
      StoreU32(def + mission_def::kEndRules, (b1 >= 1 && b1 <= 3) ? (rules | b1) : rules);
      return 4;
    }
    // The operand is scaled by 60 here, so 90 is stored as 5400. Other time operands are scaled by
    // 6, the unit the schedules use, where 10 gives 60 frames.
    case 0x01: StoreU32(def + mission_def::kTimeLimit, u32(h2 * 60)); return 4;
    case 0x02: StoreU32(def + mission_def::kGoalCount, u32(h2)); return 4;
    case 0x03:
      StoreU8(def + mission_def::kGoalByte, b1);
      StoreU8(state + mission_state::kProgressCount, 0);
      return 4;
    case 0x04: SetFlagBit(def + mission_def::kEndRules, kEndRuleGoalOnlyMarks, b1 == 1); return 4;
    case 0x05: StoreU32(def + mission_def::kLowerZBound, LoadU32(pc + 4)); return 8;
    case 0x06: StoreU32(def + mission_def::kAreaHalfSize, LoadU32(pc + 4)); return 8;
    case 0x07: {
      // The two bits are set as a pair of levels: B1 = 1 gives 0x4, B1 = 2 gives both bits (0xC),
      // and other values clear both.
      const std::uint32_t bits = b1 == 1 ? 0x4u : b1 == 2 ? 0xCu : 0u;
      StoreU32(def + mission_def::kEndRules, (LoadU32(def + mission_def::kEndRules) & ~kEndRuleBits2And3) | bits);
      return 4;
    }
    case 0x08:
      StoreU16(def + mission_def::kParam36, static_cast<std::uint16_t>(h2));
      StoreU16(def + mission_def::kParam38, static_cast<std::uint16_t>(h4));
      return 8;
    case 0x09: SetFlagBit(state + mission_state::kFlags, kMissionFlagScriptedLaunch, b1 == 1); return 4;
    case 0x0A: CountMissionEvent(b1); return 4;
    case 0x0B:
      StoreU8(MissionContext() + mission_byte::kSequence, b1);
      RequestSceneStep(kSequenceStep);
      return 4;
    // The callee gets the command's address and reads the operands itself. Commands 0x36 and 0x37
    // go the same way with another threshold offset and a difficulty test in front.
    case 0x0C: SetDefinitionLimitsFromCommand(pc, LoadF32(kThresholdOffsetFloat)); return 16;
    case 0x0D: SetFlagBit(def + mission_def::kEndRules, kEndRule100, b1 == 1); return 4;
    case 0x0E: StoreU32(def + mission_def::kParam68, u32(h2)); return 4;
    case 0x0F: StoreU32(def + mission_def::kEndWait, u32(h2 * 6)); return 4;
    case 0x10: QueueMessageId(h2); return 4;
    case 0x11:
      // The console takes rand() modulo B1; with 0 it has no result to queue.
      if (b1 == 0) {
        LogOnce("mission-script:random-range-zero", platform::kLogWarn, "game",
                "mission event script: random message range 0 at 0x%08X (nothing queued)", pc);
      } else {
        QueueRandomMessageId(h2, b1, 0);
      }
      return 4;
    case 0x12: AddNearestPoint(f4, f8, f12, b1, b2); return 16;
    case 0x13: StoreU8(def + mission_def::kSuccessMessage, b2); return 4;
    case 0x14: StoreU8(def + mission_def::kParam53, b2); return 4;
    case 0x15: AddMessagePoint(f4, f8, f12, b1); return 16;
    case 0x16: {
      // B1 selects the comparison against unit 0's kill count. With H2 = 5 and 5 kills, B1 = 0
      // queues the message and B1 = 1 does not; other B1 values queue nothing. The range of 1
      // leaves a single possible remainder, so no random choice is involved.
      const std::int32_t kills = LoadU16(UnitRecordAt(0) + unit_rec::kKillCount);
      const bool queue = (b1 == 0 && kills >= h2) || (b1 == 1 && kills < h2);
      if (queue) QueueRandomMessageId(h4, 1, 0);
      return 8;
    }
    case 0x17: AddRoutePoint(f4, f8, f12, b1); return 16;
    case 0x18: AddUnitTriggerPoint(f4, f8, f12, b1); return 16;
    case 0x19:
      QueueMessageId(b1);
      StoreU16(state + mission_state::kFlagMessage, b1);
      // The countdown shares the scale of six frames per unit, so an operand of 20 stores 120. The
      // message id is kept beside it in the state block.
      StoreU16(state + mission_state::kCountdown, static_cast<std::uint16_t>(h2 * 6));
      return 4;
    case 0x20: {
      if (!UnitIndexInRange(b1, pc)) return 4;
      const std::uint32_t unit = UnitRecordAt(b1);
      // Activation needs a unit that still has hit points and is not active yet, and is refused
      // during step 12. A script may therefore repeat the command without starting the same unit
      // twice.
      if (CurrentStep() != kEndStep && LoadS16(unit + unit_rec::kHitPoints) > 0 &&
          (LoadU32(unit + unit_rec::kFlagsB) & unit_flags_b::kActive) == 0) {
        ActivateUnit(b1);
      }
      return 4;
    }
    case 0x21:
      if (UnitIndexInRange(b1, pc)) RetireUnit(b1);
      return 4;
    case 0x22: {
      // B2 may hold kUnitIndexNone, which means that the position in the command is absolute. It
      // has to be let through before the range check, which would otherwise refuse values beyond
      // the table.
      if (!UnitIndexInRange(b1, pc) || (b2 != kUnitIndexNone && !UnitIndexInRange(b2, pc))) return 16;
      const std::uint32_t unit = UnitRecordAt(b1);
      if (CurrentStep() == kEndStep || LoadS16(unit + unit_rec::kHitPoints) <= 0 ||
          (LoadU32(unit + unit_rec::kFlagsB) & unit_flags_b::kActive) != 0) {
        return 16;
      }
      // The spawn index comes from the record, not from the script: one that
      // names no unit would make ActivateUnit set bits through the word
      // past the unit table.
      const std::uint32_t spawn = LoadU8(unit + unit_rec::kSpawnIndex);
      if (!UnitIndexInRange(spawn, pc)) return 16;
      ActivateUnit(spawn);
      // The position is written after ActivateUnit so that the script's values are the ones that
      // stand. It starts from the origin or from unit B2's position, and the three operands are
      // then added: a base x of 100 and an operand of 50 give 150. The fourth component gets no
      // offset.
      const std::uint32_t pos = unit + unit_rec::kPosition;
      if (b2 == kUnitIndexNone) {
        StoreF32(pos, 0.0f);
        StoreF32(pos + 4, 0.0f);
        StoreF32(pos + 8, 0.0f);
        StoreF32(pos + 12, 1.0f);
      } else {
        const std::uint32_t from = UnitRecordAt(b2) + unit_rec::kPosition;
        for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(pos + i, LoadU32(from + i));
      }
      StoreF32(pos, guest::FpuAdd(LoadF32(pos), f4));
      StoreF32(pos + 4, guest::FpuAdd(LoadF32(pos + 4), f8));
      StoreF32(pos + 8, guest::FpuAdd(LoadF32(pos + 8), f12));
      return 16;
    }
    case 0x23: {
      if (!UnitIndexInRange(b1, pc)) return 4;
      const std::uint32_t unit = UnitRecordAt(b1);
      // A unit without hit points is left alone, so this command cannot revive one. When it sets
      // the points to 0, the last-hit index becomes 255, one past the last valid index 254, so no
      // unit is named as the cause.
      if (LoadS16(unit + unit_rec::kHitPoints) > 0) {
        if (h2 == 0) StoreU8(unit + unit_rec::kLastHitBy, 255);
        StoreU16(unit + unit_rec::kHitPoints, static_cast<std::uint16_t>(h2));
      }
      return 4;
    }
    case 0x24: {
      if (!UnitIndexInRange(b1, pc)) return 4;
      const std::uint32_t unit = UnitRecordAt(b1);
      // The unit's event scripts must run before RetireUnit, which clears the flag tested here.
      // They may start further script runs, which count towards the nesting limit.
      if ((LoadU32(unit + unit_rec::kFlagsB) & unit_flags_b::kPlayerOrView) != 0) RunUnitEventScripts(unit);
      RetireUnit(b1);
      return 4;
    }
    case 0x25:
      if (UnitIndexInRange(b1, pc)) AdvanceUnitProgram(b1, false, 0);
      return 4;
    case 0x26:
      if (UnitIndexInRange(b1, pc)) AdvanceUnitProgram(b1, true, b2);
      return 4;
    case 0x27: {
      if (!UnitIndexInRange(b1, pc)) return 4;
      const std::uint32_t unit = UnitRecordAt(b1);
      // Index 0 names a real unit as the last to hit this one, unlike the 255 that command 0x23
      // writes.
      StoreU8(unit + unit_rec::kLastHitBy, 0);
      StoreU32(unit + unit_rec::kFlagsC, LoadU32(unit + unit_rec::kFlagsC) | 4);
      SetFlagBit(unit + unit_rec::kFlagsB, 0x20000000u, false);
      return 4;
    }
    case 0x28: OrStateFlags(0x200000u); return 4;
    case 0x29: OrStateFlags(0x80000u); return 4;
    case 0x2A: {
      if (!UnitIndexInRange(b1, pc)) return 4;
      // SpawnPuff and the replay log take guest addresses, so the vector lives in a guest stack
      // frame that must last until both calls are done. The size goes into the fourth word after
      // the spawn, so SpawnPuff gets a zero vector and the log gets the size.
      GuestFrame frame(16);
      const std::uint32_t v = frame.at(0);
      for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(v + i, 0);
      const std::uint32_t position = UnitRecordAt(b1) + unit_rec::kPosition;
      SpawnPuff(puff_size, position, v, 2);
      StoreF32(v + 12, puff_size);
      LogReplaySpawn36(17, 0, 2, position, v);
      return 4;
    }
    case 0x30: StoreU32(def + mission_def::kPhaseBMessageParam, u32(h2 * 6)); return 4;
    case 0x31: StoreU32(def + mission_def::kOpeningLength, u32(h2 * 6)); return 4;
    case 0x32:
      StoreU32(def + mission_def::kEndRules, LoadU32(def + mission_def::kEndRules) | kEndRuleFrameCounts);
      // These operands are floats in seconds, unlike the scaled halfwords elsewhere: 1.5 becomes
      // 90.0 before FrameCountOf turns it into a count. The rule flag set first marks the three
      // counts as present.
      StoreU32(def + mission_def::kFrames0, FrameCountOf(guest::FpuMul(f4, 60.0f)));
      StoreU32(def + mission_def::kFrames1, FrameCountOf(guest::FpuMul(f8, 60.0f)));
      StoreU32(def + mission_def::kFrames2, FrameCountOf(guest::FpuMul(f12, 60.0f)));
      return 16;
    case 0x33: StoreU32(def + mission_def::kPhaseBMessageFrame, u32(h2 * 6)); return 4;
    case 0x34:
      // Commands 0x34 and 0x35 split the difficulty at 2, so a script can hold both with different
      // goal counts and just one takes effect. 0x36 and 0x37 do the same for the limits.
      if (difficulty() >= 2) StoreU32(def + mission_def::kGoalCount, u32(h2));
      return 4;
    case 0x35:
      if (difficulty() <= 1) StoreU32(def + mission_def::kGoalCount, u32(h2));
      return 4;
    case 0x36:
      if (difficulty() >= 2) SetDefinitionLimitsFromCommand(pc, LoadF32(kHardThresholdOffsetFloat));
      return 16;
    case 0x37:
      if (difficulty() <= 1) SetDefinitionLimitsFromCommand(pc, LoadF32(kEasyThresholdOffsetFloat));
      return 16;
    // This shares its byte with command 0x42: here B1 is reduced to 0 or 1, there B2 is stored
    // whole, and the later command wins.
    case 0x40: StoreU8(state + mission_state::kScriptByte127, b1 == 1 ? 1 : 0); return 4;
    case 0x41: StoreU8(state + mission_state::kScriptByte126, b2); return 4;
    case 0x42: StoreU8(state + mission_state::kScriptByte127, b2); return 4;
    case 0x43:
      if (h2 == -1) {
        ClearMessageStateBits();
      } else {
        SetMessageStateBit(h2);
      }
      return 4;
    case 0x44:
      if (b1 == 1) OrStateFlags(0x1000u);
      return 4;
    case 0x50: {
      const std::uint32_t area = LoadU32(kFlightWorkAreaWord);
      // During step 11 a launch asked for in the first 600 step frames is dropped, not postponed.
      // After that it still needs the flag that command 0x09 sets.
      if (CurrentStep() == kMissionStep && LoadU32(area + flight_area::kStepFrames) < kLaunchHoldFrames) return 4;
      if ((LoadU32(state + mission_state::kFlags) & kMissionFlagScriptedLaunch) != 0) {
        LaunchScriptedWeapon(kUnitIndexNone, 0, u32(h2));
      }
      return 4;
    }
    case 0x51:
      StoreU8(def + mission_def::kParam42, b1);
      StoreU8(def + mission_def::kParam43, b2);
      StoreU32(def + mission_def::kParam44, LoadU32(pc + 4));
      StoreU32(def + mission_def::kParam48, LoadU32(pc + 8));
      return 12;
    case 0x52: OrStateFlags(0x400440u); return 4;
    case 0x53: OrStateFlags(0x800440u); return 4;
    case 0x60:
      SetStreamFade(0.0f, 0, 255, 255, 1);
      PlayMusic(0, static_cast<std::uint16_t>(h2));
      // The state block remembers which music entry was started, with all ones for none. Commands
      // that start or stop music keep this word in step.
      StoreU32(state + mission_state::kMusicEntry, u32(h2));
      return 4;
    case 0x61:
      SetStreamFade(0.0f, 0, 0, 0, 1);
      StopStreams(1);
      StoreU32(state + mission_state::kMusicEntry, 0xFFFFFFFFu);
      return 4;
    case 0x62:
      // An H2 of -1 changes the fade alone and leaves both the playing music and its remembered
      // entry untouched.
      if (h2 != -1) {
        PlayMusic(0, static_cast<std::uint16_t>(h2));
        StoreU32(state + mission_state::kMusicEntry, u32(h2));
      }
      SetStreamFade(SecondsOf(b1), 0, 255, 255, 1);
      return 4;
    case 0x63:
      SetStreamFade(SecondsOf(b1), 0, 0, 0, h2);
      if (h2 == 2) StoreU32(state + mission_state::kMusicEntry, 0xFFFFFFFFu);
      return 4;
    default:
      // The length of an unknown command is unknown too, so nothing after it can be decoded.
      // Returning 0 ends this script, while a script that started it carries on.
      LogOnce(kLogKey, platform::kLogError, "game", "mission event script: unknown command 0x%02X at 0x%08X", op, pc);
      return 0;
  }
}

// The entry at `index` of a 4-byte-entry list, or 0 when it would lie outside
// guest RAM.
std::uint32_t ListEntry(std::uint32_t list, std::uint32_t index) {
  // The sum is formed in 64 bits so that a large list address or index cannot wrap round to a low
  // address that looks valid. Callers must take the result 0 as "no entry".
  const std::uint64_t address = static_cast<std::uint64_t>(list) + 4ull * index;
  if (address + 4 > guest::kGuestRamSize) {
    LogOnce("mission-script:list-address", platform::kLogWarn, "game",
            "mission event script: list entry at 0x%llX outside guest memory (ignored)",
            static_cast<unsigned long long>(address));
    return 0;
  }
  return static_cast<std::uint32_t>(address);
}

// One schedule: runs the entry at the index word when its time (in units of
// six frames) equals the clock, then moves the index on.
void RunScheduleEntry(std::uint32_t schedule, std::uint32_t index_word, std::uint32_t base, std::uint32_t clock) {
  const std::uint32_t entry = ListEntry(schedule, LoadU32(index_word));
  if (entry == 0) return;
  const std::uint16_t time = LoadU16(entry);
  // The test is for equality and looks at one entry per call, so times in a schedule must rise
  // strictly. An entry with time 50 runs on the call where the clock reads 300.
  if (time == kScheduleEnd || static_cast<std::uint32_t>(time) * 6 != clock) return;
  RunMissionEvents(base + LoadU16(entry + 2));
  // The index moves on even if RunMissionEvents declined the script or cut it short, so an entry
  // gets a single attempt.
  StoreU32(index_word, LoadU32(index_word) + 1);
}

}  // namespace

void RunMissionEvents(std::uint32_t script) {
  // Play mode 3 stops scripts here, at the single entrance, while the schedule indexes and event
  // counters of the callers still advance.
  if (LoadU8(MissionContext() + mission_byte::kPlayMode) == kPlayModeNoScripts) return;
  if (g_nesting >= kMaxScriptNesting) {
    LogOnce("mission-script:nesting", platform::kLogWarn, "game",
            "mission event script: scripts nested deeper than %d at 0x%08X (not run)", kMaxScriptNesting, script);
    return;
  }
  NestingScope scope;
  const float puff_size = LoadF32(kPuffSizeFloat);
  std::uint32_t pc = script;
  for (;;) {
    if (!ScriptAddressInRam(pc)) {
      LogOnce("mission-script:address", platform::kLogWarn, "game",
              "mission event script: command address 0x%08X outside guest memory (script ended)", pc);
      return;
    }
    // The end byte is tested before the budget, so a script that finishes exactly at the limit
    // ends without a warning.
    if (LoadU8(pc) == kEndOpcode) return;
    if (g_commands >= kMaxCommandsPerRun) {
      LogOnce("mission-script:command-limit", platform::kLogWarn, "game",
              "mission event script: more than %u commands in one run at 0x%08X (run ended)", kMaxCommandsPerRun, pc);
      return;
    }
    ++g_commands;
    const std::uint32_t length = RunCommand(pc, puff_size);
    if (length == 0) return;
    pc += length;
  }
}

void RunScheduledScripts() {
  const std::uint32_t state = State();
  const std::uint32_t table = EventTable();
  if (CurrentStep() == kMissionStep) {
    // Phase A and phase B fields lie 4 bytes apart, so one offset selects the schedule, its index
    // and its base together. It is read once: a script that switches the phase affects the choice
    // from the next call on. Both phases use the same clock word.
    const std::uint32_t b = InPhaseB() ? 4 : 0;
    RunScheduleEntry(LoadU32(table + event_table::kPhaseSchedule + b), state + mission_state::kPhaseScheduleIndex + b,
                     LoadU32(table + event_table::kPhaseTimeBase + b), LoadU32(state + mission_state::kPhaseClock));
  }
  RunScheduleEntry(LoadU32(table + event_table::kMissionSchedule), state + mission_state::kMissionScheduleIndex,
                   LoadU32(table + event_table::kMissionTimeBase), LoadU32(state + mission_state::kPlayFrames));
}

void CountMissionEvent(std::uint32_t event) {
  // The counters and lists exist for events 0..7 only; the console would write
  // past the state block and run a script from whatever lies beyond the table.
  if (event >= kEventCount) {
    LogOnce("mission-script:event-range", platform::kLogWarn, "game",
            "mission event script: event %u out of range (not counted)", event);
    return;
  }
  const std::uint32_t state = State();
  const std::uint32_t table = EventTable();
  const std::uint32_t d = InPhaseB() ? 1 : 0;

  const std::uint32_t phase_count = state + mission_state::kPhaseEventCount + 8 * d + event;
  StoreU8(phase_count, static_cast<std::uint8_t>(LoadU8(phase_count) + 1));
  const std::uint32_t phase_list = LoadU32(table + event_table::kPhaseAEventIndex + 32 * d + 4 * event);
  if (phase_list != 0) {
    const std::uint32_t index = state + mission_state::kPhaseEventIndex + 8 * d + event;
    const std::uint32_t entry = ListEntry(phase_list, LoadU8(index));
    // An entry is an event byte, a count byte and a halfword script offset. An entry {2, 3, 0x40}
    // runs base + 0x40 at the third occurrence of event 2. The event byte must match as well,
    // because the index can move past this event's entries into those of the next one.
    if (entry != 0 && LoadU8(entry) == event && LoadU8(entry + 1) == LoadU8(phase_count)) {
      RunMissionEvents(LoadU32(table + event_table::kPhaseEventBase + 4 * d) + LoadU16(entry + 2));
      // The counter rose before the script ran, so an occurrence of the same event inside that
      // script sees a higher count and does not match this entry again.
      StoreU8(index, static_cast<std::uint8_t>(LoadU8(index) + 1));
    }
  }

  // The same occurrence is counted a second time in a set that is not split by phase, with its own
  // lists and indexes. Both sets count in bytes, so 255 is followed by 0.
  const std::uint32_t any_count = state + mission_state::kAnyEventCount + event;
  StoreU8(any_count, static_cast<std::uint8_t>(LoadU8(any_count) + 1));
  const std::uint32_t any_list = LoadU32(table + event_table::kAnyEventIndex + 4 * event);
  if (any_list != 0) {
    const std::uint32_t index = state + mission_state::kAnyEventIndex + event;
    const std::uint32_t entry = ListEntry(any_list, LoadU8(index));
    if (entry != 0 && LoadU8(entry) == event && LoadU8(entry + 1) == LoadU8(any_count)) {
      RunMissionEvents(LoadU32(table + event_table::kAnyEventBase) + LoadU16(entry + 2));
      StoreU8(index, static_cast<std::uint8_t>(LoadU8(index) + 1));
    }
  }
}

void BuildGroupIndex(std::uint32_t list, std::uint32_t table) {
  std::uint32_t i = 0;
  for (std::uint32_t group = 0; group < kEventCount; ++group) {
    // The list must be sorted by event byte. For events 0, 0, 3 and the end mark, group 0 gets the
    // first entry and groups 1 to 3 get the third; CountMissionEvent rejects it for 1 and 2 by its
    // event byte. From group 4 on the end mark is met and the table words stay as they were, so
    // they should hold 0, which means "no list", beforehand.
    std::uint32_t entry = ListEntry(list, i);
    while (entry != 0 && LoadU8(entry) < group) entry = ListEntry(list, ++i);
    if (entry == 0 || LoadU8(entry) == kEventListEnd) return;
    StoreU32(table + 4 * group, entry);
  }
}

void AssignUnitScripts(std::uint32_t list, std::uint32_t base, std::uint32_t field_offset) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint32_t entry = ListEntry(list, i);
    if (entry == 0) return;
    const std::uint16_t n = LoadU16(entry);
    if (n == kUnitListEnd) return;
    if (n >= kUnitRecordCount) {
      LogOnce("mission-script:unit-list-index", platform::kLogWarn, "game",
              "mission unit script list: unit index %u out of range (entry skipped)", n);
      continue;
    }
    const std::uint32_t unit = UnitRecordAt(n);
    // Units that are not placed keep their old field value. If the list names a unit twice, the
    // later entry overwrites the earlier one.
    if ((LoadU32(unit + unit_rec::kFlagsA) & unit_flags_a::kPlaced) != 0) {
      StoreU32(unit + field_offset, base + LoadU16(entry + 2));
    }
  }
}

}  // namespace tavo::game
