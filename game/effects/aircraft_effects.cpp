/*
 * Computes the per-frame contents of effect items kept in guest memory pools, from the position,
 * angles and velocity of whatever leaves the effect. Emitters take a handle from the caller, start
 * an item when it is -1 and refill the same item on later calls, so the caller must keep the
 * returned handle. Spawners take a fresh slot whenever they are due and leave it to run. In both,
 * the cheap refusals (mission, frame period, speed) come before a slot is taken, then an init
 * routine and direct stores fill the item. The flight frame counter paces several of them, and two
 * guest memory globals, the start frame words and the group counter, carry state between calls.
 */
#include "effects/aircraft_effects.h"

#include <optional>

#include "aircraft/player/scene_accessors.h"
#include "effects/effect_arena.h"
#include "effects/effect_item_init.h"
#include "effects/effect_spawning.h"
#include "flight/flight_work_area.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuMadd;
using guest::VuMul;
using guest::VuSub;

namespace {

namespace ae = aircraft_effect;

constexpr std::uint32_t kUnitTable = 0x2A1F70u;  // unit record address per unit index
constexpr std::uint32_t kUnitType = 105;         // byte of the unit record

// Game data of the literal pool.
constexpr std::uint32_t kLowLimit = 0x40F2F8u;    // height limit, missions other than 3 and 13
constexpr std::uint32_t kLowLimit13 = 0x40F2FCu;
constexpr std::uint32_t kLowLimit3 = 0x40F300u;
constexpr std::uint32_t kLowLifeSpread = 0x40F304u;
constexpr std::uint32_t kExhaustOffset = 0x40FDE8u;
constexpr std::uint32_t kRingStartSpread = 0x40FDFCu;
constexpr std::uint32_t kSideHalfWidth = 0x40FE00u;
constexpr std::uint32_t kSideDecay = 0x40FE04u;
constexpr std::uint32_t kStreakStartSpread = 0x40FE08u;
constexpr std::uint32_t kFallAgeScale = 0x40FE14u;
constexpr std::uint32_t kFallTimeScale = 0x40FE18u;
// The start offset and step of the +0x2B6C0 points: (S, D), wide units (S, D) + 16.
constexpr std::uint32_t kStreakStart = 0x2BA310u;
constexpr std::uint32_t kStreakStep = 0x2BA330u;
constexpr std::uint32_t kWideUnitType = 21;

// The flag works in opposite directions in LowAltitudeFrameDue: when set it stops variant 0 in
// missions 3 and 13, but lets variant 1 run in missions 9 and 11.
constexpr std::uint32_t kNoStateGate = 0x10000000u;  // mission state flag

std::uint32_t FlightCounter() {
  return LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kFrameClock);
}

// The index goes straight into the address, so callers must pass a real unit index; -1 is no
// "none" value here.
std::uint32_t UnitTypeOf(std::int32_t unit_index) {
  return LoadU8(LoadU32(kUnitTable + 4 * static_cast<std::uint32_t>(unit_index)) + kUnitType);
}

// The speed of a velocity through its normalised form: v.x / n.x, else v.y /
// n.y, else v.z / n.z (host divides); nothing for a zero velocity.
std::optional<float> SpeedOf(std::uint32_t velocity) {
  // The vector routines work on guest addresses, so the scratch vector has to live in a guest
  // frame and not in a host local.
  const GuestFrame frame(16);
  const std::uint32_t n = frame.at(0);
  sce::NormalizeVector(n, velocity);
  // The first non-zero component is enough, because normalising divides all three by the same
  // length. For (0, 3, 4) the normalised x is 0, so y gives 3 / 0.6 = 5. The signs cancel, so the
  // result is positive.
  for (std::uint32_t k = 0; k < 12; k += 4) {
    const float nk = LoadF32(n + k);
    if (nk != 0.0f) return LoadF32(velocity + k) / nk;
  }
  return std::nullopt;
}

// `matrix` = the identity rotated by the angles.
void RotationMatrix(std::uint32_t matrix, std::uint32_t angles) {
  SetIdentityMatrix(matrix);
  RotateMatrixZXY(matrix, matrix, angles);
}

// dst.xyz += src.xyz by the VU rule; w kept.
void AddXyz(std::uint32_t dst, std::uint32_t src) {
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(dst + k, VuAdd(LoadF32(dst + k), LoadF32(src + k)));
}

// matrix x (x, y, z, 1.0) into `out`.
void TransformPoint(std::uint32_t out, std::uint32_t matrix, float x, float y, float z) {
  // `out` is both source and destination, so no second scratch vector is needed. The matrices
  // passed in this file come from RotationMatrix and hold no translation, so the result is a pure
  // rotated offset that still has to be added to a position.
  StoreEffectVector(out, x, y, z, 1.0f);
  sce::TransformVector(out, matrix, out);
}

void AddToFloat(std::uint32_t address, float value) { StoreF32(address, FpuAdd(LoadF32(address), value)); }

// (0.5 - r) x scale, the subtraction by the FPU rule.
float CentredRandom(float scale) { return FpuSub(0.5f, RandomTableFloat()) * scale; }

// The rate gate of a low-altitude effect: true when this flight frame may spawn.
bool LowAltitudeFrameDue(std::int32_t variant, float speed, std::uint32_t mission) {
  // Variant 0 in missions 3 and 13 spawns more often with speed: 55 gives a period of 220 / 55 = 4
  // frames, and fast flight stops at the minimum of 2. The caller has already refused speeds below
  // 1, which keeps the divisor away from zero.
  const std::uint32_t frame = FlightCounter();
  const bool gate_off = (GetMissionStateFlags() & kNoStateGate) != 0;
  if (variant == 0) {
    if (mission != 3 && mission != 13) return true;
    if (gate_off) return false;
    std::int32_t period = FpuFloatToInt(220.0f / speed);
    if (period < 2) period = 2;
    return frame % static_cast<std::uint32_t>(period) == 0;
  }
  if (variant == 1) {
    if (!gate_off && (mission == 9 || mission == 11)) return false;
    // The comparisons are strict: a speed of exactly 8 falls in the 12-frame band and exactly 5 in
    // the 16-frame band.
    const std::uint32_t period = speed > 8.0f ? 3 : speed > 5.0f ? 12 : 16;
    return frame % period == 0;
  }
  return true;
}

bool BelowLowAltitudeLimit(float h, std::uint32_t mission) {
  if (mission == 13) return h < LoadF32(kLowLimit13);
  if (mission == 3) return h < LoadF32(kLowLimit3);
  return h < LoadF32(kLowLimit);
}

// Flight frames between two spawns. SpawnPool3FF90Effect uses the result as a modulo divisor, so a
// new case must not return 0.
std::uint32_t Pool3FF90Period(std::uint32_t unit_type) {
  switch (unit_type) {
    case 0:
    case 231: return 18;
    case 96: return 12;
    case 208:
    case 211:
    case 213:
    case 224:
    case 225:
    case 230: return 60;
    case 212: return 70;
    case 223: return 10;
    default: return 80;
  }
}

}  // namespace

std::int32_t EmitPool61010Effect(std::int32_t handle, std::uint32_t position, std::uint32_t velocity) {
  // Must be read before the next line replaces `handle`; afterwards a new item can't be told from
  // a continued one.
  const bool start = handle == -1;
  handle = EffectEmitterHandle("EmitPool61010Effect", handle, effect_pool::k61010, AllocSlot16x64, &InitPool61010Item);
  if (handle == -1) return -1;
  const std::uint32_t index = static_cast<std::uint32_t>(handle);
  const std::uint32_t item = EffectItemOf(effect_pool::k61010, handle);
  CopyGuestQuadword(item, position);
  StoreF32(item + 12, 1.0f);
  CopyGuestQuadword(item + 32, velocity);
  StoreF32(item + 44, 1.0f);
  // Normalised and then negated, so the item keeps a unit direction pointing backwards along the
  // flight path, not the velocity itself.
  sce::NormalizeVector(item + 32, item + 32);
  ScaleVec3InPlace(item + 32, -1.0f);
  StoreF32(item + 52, 48.0f);
  const std::uint32_t frame = FlightCounter();
  if (start) {
    // Recorded only on the starting call. Later companions copy this word, so they all carry the
    // start frame of their emitter and not the frame of their own spawn.
    StoreU32(ae::kPool61010FrameWords + 4 * index, frame);
    StoreU16(item + 62, static_cast<std::uint16_t>(index));
  }
  if (frame % 4 != 0) return handle;

  const EffectSlot slot = TakeEffectSlot("EmitPool61010Effect", effect_pool::k47800, AllocSlot256x48);
  // A full companion pool costs only this companion; the emitter's handle stays valid and is still
  // returned.
  if (slot.index < 0) return handle;
  const std::uint32_t companion = slot.item;
  CopyGuestQuadword(companion, position);
  CopyGuestQuadword(companion + 16, velocity);
  InitPool47800Item(companion);
  StoreU16(companion + 46, static_cast<std::uint16_t>(index));
  StoreU32(companion + 40, LoadU32(ae::kPool61010FrameWords + 4 * index));
  // Replaces the w copied with the position by three times the speed: velocity (0, 0, 4) gives 12,
  // and a zero velocity falls back to 1 and gives 3.
  StoreF32(companion + 12, SpeedOf(velocity).value_or(1.0f));
  StoreF32(companion + 12, LoadF32(companion + 12) * 3.0f);
  return handle;
}

std::int32_t SpawnPool39F40Effect(std::int32_t group, std::uint32_t position, std::uint32_t, std::uint32_t rotation) {
  if (FlightCounter() % 44 != 0 || GetMissionNumber() != 13) return group;
  const EffectSlot slot = TakeEffectSlot("SpawnPool39F40Effect", effect_pool::k39F40, AllocSlot512x48);
  // With a full pool even an existing group is answered with -1, so a caller that passes the
  // result back starts a new group next time. The group counter has not moved at this point.
  if (slot.index < 0) return -1;
  const std::uint32_t item = slot.item;
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  InitPool39F40Item(item);
  if (group != -1) {
    StoreS32(item + 40, group);
  } else {
    const std::uint32_t counter = LoadU32(ae::kPool39F40GroupCounter);
    StoreU32(item + 40, counter);
    // The mask wraps the id, so 63 is followed by 0 and ids repeat after 64 groups.
    StoreU32(ae::kPool39F40GroupCounter, (counter + 1) & 63u);
  }
  return LoadS32(item + 40);
}

void SpawnLowAltitudeEffect(float height, std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                            std::int32_t variant) {
  const std::uint32_t mission = GetMissionNumber();
  if (mission == 20 || mission == 25) return;
  const std::optional<float> speed = SpeedOf(velocity);
  // Besides skipping slow aircraft, this keeps `f` at 1 or more for the divisions by speed further
  // down.
  if (!speed || *speed < 1.0f) return;
  const float f = *speed;

  float across;
  {
    const GuestFrame frame(32);
    const std::uint32_t hv = frame.at(0), hn = frame.at(16);
    // The same length-by-normalising method with y set to 0 gives the horizontal speed. Velocity
    // (3, 12, 4) gives 5, and dividing by the full speed of 13 later leaves about 0.38; level
    // flight gives 1.
    StoreEffectVector(hv, LoadF32(velocity), 0.0f, LoadF32(velocity + 8), 1.0f);
    sce::NormalizeVector(hn, hv);
    across = LoadF32(hn) != 0.0f ? FpuDiv(LoadF32(hv), LoadF32(hn)) : FpuDiv(LoadF32(hv + 8), LoadF32(hn + 8));
  }
  if (!LowAltitudeFrameDue(variant, f, mission)) return;
  // Height is negative above the ground because y grows downwards, so `h` is the positive
  // clearance. It must lie strictly between 1 and the mission's limit.
  const float h = -height;
  if (!(h > 1.0f) || !BelowLowAltitudeLimit(h, mission)) return;
  const EffectSlot slot = TakeEffectSlot("SpawnLowAltitudeEffect", effect_pool::k5B050, AllocSlot128x64);
  if (slot.index < 0) return;
  across = across / f;
  const std::int32_t index = slot.index;
  const std::uint32_t item = slot.item;

  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  // Runs after the two copies and before the variant fields, so the stores below have the last
  // word. A variant 0 item outside missions 3 and 13 gets no jitter, and its +28 and +52 are not
  // written here.
  InitLowAltitudeItem(item);
  StoreS32(item + 56, index);
  if (variant == 1) {
    AddToFloat(item, CentredRandom(8.0f));
    AddToFloat(item + 8, CentredRandom(8.0f));
    StoreS32(item + 52, 1);
    StoreF32(item + 28, FpuAdd(42.0f, CentredRandom(42.0f) * LoadF32(kLowLifeSpread)));
  } else if (variant == 0 && (mission == 3 || mission == 13)) {
    AddToFloat(item, CentredRandom(64.0f));
    // Subtracting from y raises the point, since up is negative.
    StoreF32(item + 4, FpuSub(LoadF32(item + 4), RandomTableFloat() * 16.0f));
    AddToFloat(item + 8, CentredRandom(64.0f));
    const float life = FpuAdd(60.0f, CentredRandom(60.0f) * 0.25f);
    float scale = 1.0f;
    // Slow flight lengthens the life and fast flight shortens it, with the factor meeting 1 at
    // both 32 and 72. A random draw of 0.1 gives a life of 66; at speed 16 the factor is 1.5 and
    // 99 is stored, at speed 108 it is 0.5 and 33 is stored.
    if (f < 32.0f) {
      scale = FpuSub(2.0f, f * 0.03125f);
    } else if (!(f < 72.0f)) {
      scale = FpuSub(1.0f, FpuSub(f, 72.0f) / 72.0f);
    }
    StoreF32(item + 28, f < 32.0f || !(f < 72.0f) ? scale * life : life);
    StoreS32(item + 52, 0);
  }
  StoreF32(item + 36, h);
  // y + h is the ground height, so the item sits 2 units above the ground, apart from any jitter
  // already in y. An aircraft at y = -30 over ground at 0 gives -2. The minimum of 40 below
  // affects only the stored clearance, not this position.
  StoreF32(item + 4, FpuSub(FpuAdd(LoadF32(item + 4), h), 2.0f));
  if (h < 40.0f) StoreF32(item + 36, 40.0f);
  StoreF32(item + 44, across);
  StoreF32(item + 40, f);
}

void SpawnPool3FF90Effect(std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                          std::uint32_t unit_type) {
  if (FlightCounter() % Pool3FF90Period(unit_type) != 0) return;
  float f;
  {
    const GuestFrame frame(16);
    const std::uint32_t n = frame.at(0);
    sce::NormalizeVector(n, velocity);
    // Unlike SpeedOf this never falls back to y, so a purely vertical velocity spawns nothing.
    if (LoadF32(n) != 0.0f) {
      f = LoadF32(velocity) / LoadF32(n);
    } else if (LoadF32(n + 8) != 0.0f) {
      f = LoadF32(velocity + 8) / LoadF32(n + 8);
    } else {
      return;
    }
  }
  const EffectSlot slot = TakeEffectSlot("SpawnPool3FF90Effect", effect_pool::k3FF90, AllocSlot384x48);
  if (slot.index < 0) return;
  const std::int32_t index = slot.index;
  const std::uint32_t item = slot.item;
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  StoreF32(item + 36, f);
  StoreU16(item + 46, static_cast<std::uint16_t>(unit_type));
  StoreS32(item + 40, index);
  // Called last here, with position, speed, unit type and slot index already in the item; the
  // other spawners store some fields after their init call.
  InitPool3FF90Item(item);
}

std::int32_t EmitEngineExhaust(float throttle, std::int32_t handle, std::uint32_t node_position,
                               std::uint32_t node_angles, std::uint8_t aircraft_kind) {
  handle = EffectEmitterHandle("EmitEngineExhaust", handle, effect_pool::k22C30, AllocSlot8x64, &InitEngineExhaustItem);
  if (handle == -1) return -1;
  SetEngineExhaustItem(throttle, EffectItemOf(effect_pool::k22C30, handle), node_position, node_angles,
                       aircraft_kind);
  return handle;
}

void SetEngineExhaustItem(float throttle, std::uint32_t item, std::uint32_t node_position,
                          std::uint32_t node_angles, std::uint8_t aircraft_kind) {
  // Starts again from the node position on every call, so the offset added at the end does not
  // build up from frame to frame.
  CopyGuestQuadword(item, node_position);
  CopyGuestQuadword(item + 16, node_angles);
  StoreF32(item + 32, throttle);
  StoreU8(item + 56, aircraft_kind);
  StoreU8(item + 57, 1);
  const GuestFrame frame(80);
  const std::uint32_t matrix = frame.at(0), offset = frame.at(64);
  RotationMatrix(matrix, node_angles);
  TransformPoint(offset, matrix, 0.0f, 0.0f, LoadF32(kExhaustOffset));
  AddXyz(item, offset);
}

std::int32_t SpawnPool22E40Effect(float throttle, std::uint32_t position, std::uint32_t angles,
                                  std::uint32_t velocity, std::uint8_t aircraft_kind) {
  const EffectSlot slot = TakeEffectSlot("SpawnPool22E40Effect", effect_pool::k22E40, AllocSlot64x96);
  if (slot.index < 0) return -1;
  InitPool22E40Item(slot.item);
  SetPool22E40Item(throttle, slot.item, position, angles, velocity, aircraft_kind);
  return 0;
}

void SetPool22E40Item(float throttle, std::uint32_t item, std::uint32_t position, std::uint32_t angles,
                      std::uint32_t velocity, std::uint8_t aircraft_kind) {
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, angles);
  CopyGuestQuadword(item + 32, velocity);
  StoreF32(item + 64, throttle);
  StoreU8(item + 82, aircraft_kind);
  const GuestFrame frame(80);
  const std::uint32_t matrix = frame.at(0), offset = frame.at(64);
  RotationMatrix(matrix, item + 16);
  const std::uint32_t fc = GetEffectFrameCounter();
  if (fc % 2 == 0) {
    // On even effect frames each sideways offset becomes half its old value plus a fresh drift,
    // which makes it wander without running away. With an old value of 4, a draw of 0.75 and
    // throttle 2, the drift is 0.5 and the result (4 + 1) x 0.5 = 2.5. Odd frames reuse the stored
    // value.
    for (const std::uint32_t field : {72u, 76u}) {
      const float drift = FpuSub(RandomTableFloat(), 0.5f) * throttle;
      StoreF32(item + field, FpuAdd(LoadF32(item + field), FpuAdd(drift, drift)) * 0.5f);
    }
  }
  // Steps through eight distances along the local z axis as the effect frame advances: 10 at phase
  // 0, 6.25 at phase 3, 1.25 at phase 7, then 10 again.
  const float back = FpuAdd(10.0f, -(static_cast<float>(fc & 7u) * 0.125f * 10.0f));
  TransformPoint(offset, matrix, LoadF32(item + 72), LoadF32(item + 76), back);
  AddXyz(item, offset);
  // Moves the start point back by one velocity step.
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(item + k, VuSub(LoadF32(item + k), LoadF32(velocity + k)));
  // Sideways scatter in the local frame, rotated and added to the item's copy of the velocity; the
  // caller's vector stays unchanged.
  const float x = FpuSub(RandomTableFloat(), 0.5f) * 10.0f;
  const float y = FpuSub(RandomTableFloat(), 0.5f) * 10.0f;
  TransformPoint(offset, matrix, x, y, 0.0f);
  AddXyz(item + 32, offset);
  TransformPoint(item + 48, matrix, 0.0f, 0.0f, -16.0f);
  StoreS32(item + 68, 2);
}

std::int32_t EmitPool2B430Effect(std::int32_t handle, std::uint32_t position, std::uint32_t rotation,
                                 std::int32_t unit_index) {
  handle = EffectEmitterHandle("EmitPool2B430Effect", handle, effect_pool::k2B430, AllocSlot8x80, &InitPool2B430Item);
  if (handle == -1) return -1;
  SetPool2B430Item(EffectItemOf(effect_pool::k2B430, handle), position, rotation, unit_index);
  return handle;
}

void SetPool2B430Item(std::uint32_t item, std::uint32_t position, std::uint32_t rotation, std::int32_t unit_index) {
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, rotation);
  StoreS32(item + 36, unit_index);
  StoreU16(item + 34, static_cast<std::uint16_t>(guest::LoadU16(item + 34) + 1));
  StoreU32(item + 40, UnitTypeOf(unit_index));
  // The ring of four start frames: head and tail stay 0..3, as this routine
  // and the pre-set write them.
  const std::int32_t head = LoadS32(item + 68);
  // Written at the old head before the head moves on.
  StoreU32(item + 44 + 4 * static_cast<std::uint32_t>(head), EffectStartFrame(kRingStartSpread));
  const std::int32_t next = (head + 1) % 4;
  StoreS32(item + 68, next);
  // When the head catches the tail, the tail moves on and the oldest entry drops out. With head 3
  // and tail 0, slot 3 is written, the head becomes 0 and the tail 1, so three entries remain
  // between tail and head.
  if (next == LoadS32(item + 64)) StoreS32(item + 64, (next + 1) % 4);
}

std::int32_t SpawnPool2B6C0Effect(std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                                  std::int32_t unit_index) {
  const EffectSlot slot = TakeEffectSlot("SpawnPool2B6C0Effect", effect_pool::k2B6C0, AllocSlot32x304);
  if (slot.index < 0) return -1;
  InitPool2B6C0Item(slot.item);
  SetPool2B6C0Item(slot.item, position, rotation, velocity, unit_index);
  return slot.index;
}

void SetPool2B6C0Item(std::uint32_t item, std::uint32_t position, std::uint32_t rotation, std::uint32_t velocity,
                      std::int32_t unit_index) {
  StoreS32(item + 284, unit_index);
  const std::uint32_t type = UnitTypeOf(unit_index);
  StoreU32(item + 288, type);
  const bool wide = type == kWideUnitType;
  // Each guest table holds the normal vector first and the wide one 16 bytes later, so one offset
  // selects the matching start and step.
  const std::uint32_t wide_offset = wide ? 16 : 0;

  const GuestFrame frame(160);
  const std::uint32_t matrix = frame.at(0), point = frame.at(64), step = frame.at(80), side = frame.at(96),
                      v = frame.at(112), side_b = frame.at(128);
  RotationMatrix(matrix, rotation);
  sce::TransformVector(point, matrix, kStreakStart + wide_offset);
  sce::TransformVector(step, matrix, kStreakStep + wide_offset);
  AddXyz(point, position);
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(point + k, VuSub(LoadF32(point + k), LoadF32(velocity + k)));
  StoreF32(point + 12, 1.0f);
  const float decay = wide ? 1.0f : LoadF32(kSideDecay);
  const float half_width = wide ? 0.0f : LoadF32(kSideHalfWidth);
  // A working copy, because the loop shrinks `v` while the caller's velocity is still needed
  // unchanged after it.
  sce::MultiplyVectorXyzByScalar(v, velocity, 1.0f);
  // Fills four stages. Each has its point stored twice from +0 and a left and right vector from
  // +144, both 32 bytes apart. The point advances by one step per stage and the velocity share
  // shrinks by `decay` after each, so the first stage has it in full. For the wide type the width
  // is 0 and the decay 1, which makes both side vectors equal the velocity.
  for (std::uint32_t i = 0; i < 4; ++i) {
    CopyGuestQuadword(item + 32 * i, point);
    CopyGuestQuadword(item + 32 * i + 16, point);
    TransformPoint(side, matrix, half_width, 0.0f, 0.0f);
    AddXyz(side, v);
    CopyGuestQuadword(item + 144 + 32 * i, side);
    TransformPoint(side_b, matrix, -half_width, 0.0f, 0.0f);
    AddXyz(side_b, v);
    CopyGuestQuadword(item + 160 + 32 * i, side_b);
    AddXyz(point, step);
    for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(v + k, VuMul(decay, LoadF32(v + k)));
  }
  // Fills the 16 bytes between the four point pairs, which end at +127, and the side vectors from
  // +144.
  CopyGuestQuadword(item + 128, velocity);
  StoreU32(item + 292, FloatSumStartFrame(kStreakStartSpread));
}

std::int32_t EmitPool2DCD0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t unused,
                                 std::uint32_t velocity) {
  // Checked first because a continued handle goes straight to the item address without passing
  // through TakeEffectSlot.
  if (EffectArenaMissing("EmitPool2DCD0Effect")) return -1;
  if (handle == -1) {
    // The time after which a point at height p.y falling from vertical speed
    // v.y under an acceleration of 49 reaches y = 0.
    const float vy = LoadF32(velocity + 4), py = LoadF32(position + 4);
    // From rest at y = -24.5 this is sqrt(2401) / 49 = 1. A point below y = 0 that is still
    // sinking gives a negative time and is refused before a slot is used.
    const float t = FpuAdd(-vy, FpuSqrt(FpuSub(vy * vy, py * 98.0f))) / 49.0f;
    if (t < 0.0f) return -1;
    const EffectSlot slot = TakeEffectSlot("EmitPool2DCD0Effect", effect_pool::k2DCD0, AllocSlot32x48);
    if (slot.index < 0) return -1;
    handle = slot.index;
    InitPool2DCD0Item(slot.item);
    StoreF32(slot.item + 44, t);
  }
  SetPool2DCD0Item(EffectItemOf(effect_pool::k2DCD0, handle), position, unused, velocity);
  return handle;
}

void SetPool2DCD0Item(std::uint32_t item, std::uint32_t position, std::uint32_t, std::uint32_t velocity) {
  // The call count at +36 selects the phase, and `position` is read only while it is 0; after that
  // the item moves by its own stored velocity.
  const std::int32_t calls = LoadS32(item + 36);
  if (calls == 0) {
    CopyGuestQuadword(item, position);
  } else if (calls > 0 && FpuFromDouble(LoadS32(item + 32)) * LoadF32(kFallAgeScale) <
                              LoadF32(item + 44) * LoadF32(kFallTimeScale)) {
    // Falling: only y moves, by half the stored vertical speed.
    StoreF32(item + 4, FpuAdd(LoadF32(item + 4), LoadF32(item + 20) * 0.5f));
    StoreS32(item + 36, calls + 1);
    // Returning here leaves the stored velocity as the first call set it, so the fall keeps a
    // constant rate: a stored y speed of 8 moves the item 4 per call.
    return;
  } else {
    // Moves by three times the velocity stored on an earlier call; the new one is stored only
    // afterwards and takes effect on the next call. Swapping the two steps would remove that
    // delay.
    for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(item + k, VuMadd(LoadF32(item + k), 3.0f, LoadF32(item + 16 + k)));
  }
  CopyGuestQuadword(item + 16, velocity);
  StoreS32(item + 36, calls + 1);
}

}  // namespace tavo::game
