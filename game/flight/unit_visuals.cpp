/*
 * Drives the look of units from flags in their guest-memory records. One pass over the unit table
 * turns the frame clock into model animation values, then hands a unit to the aircraft, trail or
 * ground-state routine by its kind. The trail and ground routines keep effects going through
 * handles in the record: the old handle goes into an emitter and the returned one replaces it.
 * Separately, a gate check compares a unit's position with the point one velocity step ahead and
 * turns certain changes of its gate state into a mission flag or a stream fade.
 */
#include "flight/unit_visuals.h"

#include <cstdint>

#include "aircraft/stand_ins.h"
#include "effects/aircraft_effects.h"
#include "effects/effect_spawning.h"
#include "effects/stand_ins.h"
#include "effects/trail_emitters.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/terrain/unit_models.h"

namespace tavo::game {

using guest::FpuDiv;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// Flags A (+72): the channel kinds.
constexpr std::uint32_t kBlinkChannel = 0x10;
constexpr std::uint32_t kCycleChannel = 0x40;
constexpr std::uint32_t kPulseChannel = 0x80;
// Flags B (+76).
constexpr std::uint32_t kUpdatedActive = 0x10000100u;
constexpr std::uint32_t kStateEffectFlags = 0x1001000u;
// Effect flags (+86).
constexpr std::uint16_t kTrailBit = 0x1;
constexpr std::uint16_t kSecondTrailBit = 0x2;
constexpr std::uint16_t kMarkedEffect = 0x1000;
constexpr std::uint32_t kNoHandle = 0xFFFFFFFFu;
// Shared slots: trails use A for the left tip, B for the right and C for the second trail, while
// ground-state effects use A alone.
constexpr std::uint32_t kHandleA = 124, kHandleB = 128, kHandleC = 132;
constexpr std::uint8_t kNoModel = 255;
constexpr std::uint32_t kStateEffectClass = 5;

constexpr std::uint8_t kGateClosed = 3;

// Caps the count so that a larger value in the header can't send the loop past the last unit
// record.
std::uint32_t UnitCount() {
  const std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderAddressWord) + unit_table_header::kCount);
  if (count > kUnitRecordCount) {
    LogOnce("flight:visual-units", platform::kLogWarn, "game",
            "Unit table holds %u units; only the first %u get their visuals", count, kUnitRecordCount);
    return kUnitRecordCount;
  }
  return count;
}

float IntToFloat(std::int32_t value) { return FpuFromDouble(static_cast<double>(value)); }

std::int32_t Handle(std::uint32_t unit, std::uint32_t field) { return LoadS32(unit + field); }
void SetHandle(std::uint32_t unit, std::uint32_t field, std::int32_t handle) {
  StoreU32(unit + field, static_cast<std::uint32_t>(handle));
}

// One wing tip: M x (offset, 0, 0, 0) + position into `out`.
void WingTip(std::uint32_t out, std::uint32_t matrix, std::uint32_t unit, float offset) {
  StoreF32(out + 0, offset);
  StoreF32(out + 4, 0.0f);
  StoreF32(out + 8, 0.0f);
  StoreF32(out + 12, 0.0f);
  // The fourth component is 0, so the matrix only turns the offset; the unit's position is added
  // afterwards.
  sce::TransformVector(out, matrix, out);
  sce::AddVectors(out, out, unit + unit_rec::kPosition);
}

// Strictly inside the open interval (lo, hi).
bool Inside(float v, float lo, float hi) { return lo < v && v < hi; }

}  // namespace

void UpdateUnitVisuals() {
  const std::uint32_t f = LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kFrameClock);
  // Sixteen-frame ramp from 0 to 0.9375: clock 24 gives 24 & 15 = 8, so 0.5.
  const float blink = FpuMul(IntToFloat(static_cast<std::int32_t>(f & 15)), 0.0625f);
  // Dividing by 255, not 256, lets the ramp reach 1.0 on its last frame before it falls back to 0.
  const float pulse = FpuDiv(IntToFloat(static_cast<std::int32_t>(f & 255)), 255.0f);
  const std::uint32_t table = LoadU32(kUnitModelTableWord);

  // Done before the loop so that the flags written here are the ones the unit's kind routine acts
  // on in the same pass.
  const std::uint32_t marked = LoadU8(LoadU32(kUnitTableHeaderAddressWord) + unit_table_header::kMarkedUnit);
  if (marked != kUnitIndexNone) {
    const std::uint32_t unit = UnitRecordAt(marked);
    if (LoadU32(GetMissionState() + mission_state::kFlags) & kMissionFlagMarking) {
      AnimateTargetMarker(marked);
      StoreU16(unit + unit_rec::kEffectFlags, kMarkedEffect);
    } else {
      StoreU16(unit + unit_rec::kEffectFlags, 0);
      StoreU32(unit + kHandleA, kNoHandle);
    }
  }

  const std::uint32_t count = UnitCount();
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t unit = UnitRecordAt(n);
    if ((LoadU32(unit + unit_rec::kFlagsB) & kUpdatedActive) != kUpdatedActive) continue;
    const std::uint32_t kinds = LoadU32(unit + unit_rec::kFlagsA);
    if (kinds & kBlinkChannel) SetUnitModelChannel(blink, table, n, 1);
    if (kinds & kPulseChannel) SetUnitModelChannel(pulse, table, n, 1);
    if (kinds & kCycleChannel) {
      // The record's address picks a period of 120 to 239 frames, so units can cycle out of step.
      // With address % 120 = 30 the period is 150, and clock 400 gives phase 100 and value 0.667.
      const std::int32_t period = static_cast<std::int32_t>(unit % 120 + 120);
      const std::int32_t phase = static_cast<std::int32_t>(f) % period;
      SetUnitModelChannel(IntToFloat(phase) / IntToFloat(period), table, n, 1);
    }
    switch (LoadU8(unit + unit_rec::kKind)) {
      case unit_kind::kPlayer:
        UpdateAircraftEffects(n);
        break;
      case unit_kind::kAiAircraft:
        UpdateUnitTrails(n);
        break;
      case unit_kind::kGround:
        UpdateUnitStateEffects(n);
        break;
      default:
        break;
    }
  }
}

void UpdateUnitTrails(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t velocity = unit + unit_rec::kVelocity;
  const std::uint32_t variant = LoadU8(unit + unit_rec::kModelVariant);
  // A variant without a model gets no wing-tip trails; clearing the bit in the record also keeps
  // them off in later frames until something sets it again.
  if (LoadU8(unit + unit_rec::kModelId + variant) == kNoModel) {
    StoreU16(unit + unit_rec::kEffectFlags, static_cast<std::uint16_t>(LoadU16(unit + unit_rec::kEffectFlags) & ~kTrailBit));
  }
  if (!(LoadU16(unit + unit_rec::kEffectFlags) & kTrailBit)) {
    StoreU32(unit + kHandleB, kNoHandle);
    StoreU32(unit + kHandleA, kNoHandle);
  } else {
    GuestFrame frame(96);
    const std::uint32_t matrix = frame.at(0), left = frame.at(64), right = frame.at(80);
    const float s = GetUnitTrailHalfSpan(LoadU32(kUnitModelTableWord), unit_index);
    sce::MakeUnitMatrix(matrix);
    RotateMatrixZXY(matrix, matrix, unit + unit_rec::kAngles);
    WingTip(left, matrix, unit, guest::FpuSub(0.0f, s));
    WingTip(right, matrix, unit, s);
    // Lets through 0 to 127 and the no-handle value, which wraps to 0; 128 becomes 129 and is
    // reset before the emitter sees it.
    for (const std::uint32_t field : {kHandleA, kHandleB}) {
      // The handle word plus 1 in the word's own wrap-around arithmetic.
      if (LoadU32(unit + field) + 1u > 128u) StoreU32(unit + field, kNoHandle);
    }
    SetHandle(unit, kHandleA, EmitRibbonTrail(Handle(unit, kHandleA), left, velocity));
    SetHandle(unit, kHandleB, EmitRibbonTrail(Handle(unit, kHandleB), right, velocity));
  }
  if (LoadU16(unit + unit_rec::kEffectFlags) & kSecondTrailBit) {
    SetHandle(unit, kHandleC, EmitPool61010Effect(Handle(unit, kHandleC), unit, velocity));
  }
}

void UpdateUnitStateEffects(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t angles = unit + unit_rec::kAngles, velocity = unit + unit_rec::kVelocity;
  // Runs beside the handled effect below and stores no handle, so the spawn is repeated on each
  // call while the conditions hold.
  if (LoadU8(unit + unit_rec::kClassNumber) == kStateEffectClass &&
      (LoadU32(unit + unit_rec::kFlagsB) & kStateEffectFlags) == kStateEffectFlags) {
    SpawnPool3FF90Effect(unit, angles, velocity, LoadU8(unit + unit_rec::kType));
  }
  std::int32_t h = Handle(unit, kHandleA);
  const std::uint16_t flags = LoadU16(unit + unit_rec::kEffectFlags);
  // The order of the tests is the priority, since one handle slot allows one effect: flags 0x300
  // take the 0x200 branch and ignore 0x100.
  if (flags & 0x200) {
    h = EmitPool267F0Effect(h, unit, velocity, 4);
  } else if (flags & 0x100) {
    h = EmitPool267F0Effect(h, unit, velocity, 5);
  } else if (flags & 0x400) {
    h = EmitUnitTrail(h, unit, velocity, 2, 150);
  } else if (flags & 0x800) {
    h = EmitUnitTrail(h, unit, velocity, 1, 210);
  } else if (flags & 0x1000) {
    h = EmitPool5FEE0Effect(h, unit, angles, velocity, 0);
  } else if (flags & 0x2000) {
    h = SpawnPool39F40Effect(h, unit, velocity, angles);
  } else {
    h = -1;
  }
  SetHandle(unit, kHandleA, h);
}

// Needs a unit whose kind block is laid out as aircraft state, since the gate byte is read and
// written at an aircraft offset.
void CheckUnitZoneBoxes(std::uint32_t unit_index) {
  const std::uint32_t unit = UnitRecordAt(unit_index);
  const std::uint32_t gate_state = LoadU32(unit + unit_rec::kKindBlock) + kAircraftGateState;
  const std::uint8_t old = LoadU8(gate_state);
  {
    GuestFrame frame(16);
    const std::uint32_t next = frame.at(0);
    sce::AddVectors(next, unit + unit_rec::kPosition, unit + unit_rec::kVelocity);
    // Gates are tested in table order on the same byte, so if one step crosses several, the last
    // one decides; only the net change is acted on below.
    for (std::uint32_t g = 0; g < kGateCount; ++g) {
      TestGateCrossing(kGateRecords + kGateRecordBytes * g, gate_state, unit + unit_rec::kPosition, next);
    }
  }
  const std::uint8_t now = LoadU8(gate_state);
  // Only 3 to 0 and 0 to 3 cause a reaction; other changes of the byte pass without one.
  if (old == kGateClosed && now == 0) {
    const std::uint32_t flags = GetMissionState() + mission_state::kFlags;
    StoreU32(flags, LoadU32(flags) | kMissionFlagGateLeft);
  } else if (old == 0 && now == kGateClosed) {
    SetStreamFade(10.0f, 0, 0, 0, 2);
  }
}

void TestGateCrossing(std::uint32_t gate, std::uint32_t state, std::uint32_t position, std::uint32_t next) {
  const auto min = [&](std::uint32_t axis) { return LoadF32(gate + gate_record::kMin + 4 * axis); };
  const auto max = [&](std::uint32_t axis) { return LoadF32(gate + gate_record::kMax + 4 * axis); };
  const auto p = [&](std::uint32_t axis) { return LoadF32(position + 4 * axis); };
  const auto q = [&](std::uint32_t axis) { return LoadF32(next + 4 * axis); };
  const std::uint8_t value = LoadU8(gate + gate_record::kState);
  const std::uint8_t mode = LoadU8(gate + gate_record::kMode);
  // The two axes of the gate's rectangle, and the axis it is passed along.
  const std::uint32_t a = 0, b = mode == 2 ? 2u : 1u, c = mode == 2 ? 1u : 2u;
  // Both ends of the step must lie strictly inside the rectangle, so a step that enters or leaves
  // it sideways doesn't count, even if it passes the plane.
  if (!(Inside(p(a), min(a), max(a)) && Inside(p(b), min(b), max(b)) && Inside(q(a), min(a), max(a)) &&
        Inside(q(b), min(b), max(b)))) {
    return;
  }
  // The lower bound alone is the crossing plane; the upper bound on this axis isn't used.
  const float plane = min(c);
  // Mode 1 is passed the other way: a forward move clears, a backward move sets.
  const std::uint8_t forward = mode == 1 ? 0 : value;
  const std::uint8_t backward = mode == 1 ? value : 0;
  // A step ending exactly on the plane is no crossing, but the next one, starting there, can be.
  // With the plane at 100, a move from 98 to 100 changes nothing and 100 to 102 then writes the
  // forward value.
  if (p(c) <= plane && plane < q(c)) StoreU8(state, forward);
  if (plane <= p(c) && q(c) < plane) StoreU8(state, backward);
}

}  // namespace tavo::game
