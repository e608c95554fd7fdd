/*
 * Steers one computer-controlled aircraft at a time and decides what it does next. The guest words
 * for the unit, its aircraft state, limits and parameters select that aircraft, so they must be
 * set before these functions run. The steering helpers turn the unit's angles directly or leave
 * angle errors in the aircraft state. The state check looks ahead along the flight path and
 * collects condition flags, and AiAircraftNextAction loads the next entry of the unit's action row
 * into the same state.
 */
#include "framework/ai_helpers.h"

#include "flight/mission_phases.h"
#include "framework/menu_stand_ins.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "translated_registry.h"
#include "world/terrain/terrain_height.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kCounterScale = 0x40E024u;
constexpr std::uint32_t kNegativeTurn = 0x40E1B8u;
constexpr float kAreaLimit = 262144.0f;

std::uint32_t Unit() { return LoadU32(kAiUnitWord); }
std::uint32_t Aircraft() { return LoadU32(kAiAircraftWord); }
std::uint32_t Limits() { return LoadU32(kAiLimitsWord); }
std::uint32_t MissionData() { return LoadU32(kMissionDataWord); }

bool Outside(float v, float limit) { return v < -limit || v > limit; }

// The spawn record of the current unit.
std::uint32_t SpawnRecord(std::uint32_t unit) { return LoadU32(MissionData() + 4) + 24 * LoadU8(unit + 85); }

// Adds bits and keeps those already set; nothing in these functions clears the word at +16.
void OrFlags(std::uint32_t a, std::uint32_t bits) { StoreU32(a + 16, LoadU32(a + 16) | bits); }

}  // namespace

// --- Shared helpers ------------------------------------------------------------------------------

void CopyGuestQuadword(std::uint32_t dst, std::uint32_t src) {
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(dst + i, LoadU32(src + i));
}

float ReadGuestFloat(std::uint32_t address) { return LoadF32(address); }

void AddGuestByte(std::uint32_t address, std::int32_t delta) {
  // The sum wraps within the byte: 250 plus 10 stores 4, and a negative delta below zero wraps to
  // the top.
  StoreU8(address, static_cast<std::uint8_t>(LoadU8(address) + delta));
}

std::uint32_t GetMissionContextByte(std::uint32_t n) { return LoadU8(LoadU32(0x4104A4u) + n); }
std::uint32_t GetAiAircraftUnit() { return LoadU32(kAiUnitWord); }
std::uint32_t GetAiAircraftBlock() { return LoadU32(kAiAircraftWord); }

// --- Steering ----------------------------------------------------------------------------------------

void AiAircraftAimPitch(std::uint32_t d, float length, std::uint32_t upper, std::uint32_t lower) {
  // The errors go to the aircraft state and the unit's angles stay as they are. The value at +120
  // is the one that brings the bank back to 0.
  const std::uint32_t u = Unit(), a = Aircraft();
  StoreF32(a + 120, -LoadF32(u + 24));
  // The length must not be zero, as it is the divisor. The limits are passed as guest addresses:
  // an arc sine of 0.8 with an upper limit of 0.5 and a current pitch of 0.2 stores 0.3.
  const float x = sce::GuestArcSine(-LoadF32(d + 4) / length);
  float target = x;
  if (x > LoadF32(upper)) target = LoadF32(upper);
  else if (x < LoadF32(lower)) target = LoadF32(lower);
  StoreF32(a + 112, FpuSub(target, LoadF32(u + 16)));
}

void AiAircraftTurnYaw(float error, std::uint32_t factor) {
  const std::uint32_t u = Unit();
  // The caller's factor scales positive turns only; negative turns use the fixed scale at
  // kNegativeTurn, and an error of 0 leaves the yaw alone.
  const float rate = LoadF32(LoadU32(kAiParametersWord) + 44);
  if (error > 0.0f) {
    StoreF32(u + 20, FpuAdd(LoadF32(u + 20), rate * LoadF32(factor)));
  } else if (error < 0.0f) {
    StoreF32(u + 20, FpuSub(LoadF32(u + 20), rate * LoadF32(kNegativeTurn)));
  }
}

void AiAircraftBankTurn(std::uint32_t record, std::uint32_t roll, std::uint32_t divisor, std::uint32_t scale,
                        std::int32_t side) {
  const std::uint32_t u = Unit(), a = Aircraft();
  const float bank = LoadF32(u + 24);
  StoreF32(a + 120, FpuSub(LoadF32(roll), bank));
  // The yaw step grows with the current bank and keeps its sign. A bank of 0.5, a divisor of 1.0,
  // a rate of 0.02 and a scale of 1.0 give 0.01, which side then adds or subtracts. The divisor
  // must not be zero.
  const float g = bank / LoadF32(divisor);
  const float l = LoadF32(record + 24) * LoadF32(scale) * g;
  const float m = LoadF32(u + 16);
  StoreF32(u + 20, side ? FpuAdd(LoadF32(u + 20), l) : FpuSub(LoadF32(u + 20), l));
  // The pitch correction takes its rate from +28 for a positive pitch and from +24 for a negative
  // one; a pitch of 0 is left alone.
  if (m != 0.0f) StoreF32(u + 16, FpuAdd(m, LoadF32(record + (m > 0.0f ? 28 : 24)) * LoadF32(scale)));
}

// --- State checks --------------------------------------------------------------------------------------

void AiAircraftUpdateStateFlags() {
  // The guest stack frame holds two vectors, because the terrain lookup and the float helpers work
  // on guest addresses. The push needs the pop at the end, so an early return in between would
  // leave the guest stack unbalanced.
  const std::uint32_t u = Unit(), a = Aircraft(), r = Limits();
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 32);
  const std::uint32_t p = frame.address, q = frame.address + 16;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The tests below use this predicted point, the position plus 300 times the vector at +32, so
    // the flags go up before the aircraft gets there.
    StoreF32(p + 4 * i, guest::VuAdd(LoadF32(u + 4 * i), guest::VuMul(LoadF32(u + 32 + 4 * i), 300.0f)));
  }
  const float py = LoadF32(p + 4);
  if (py > LoadF32(r + 20) || py > GetTerrainHeight(LoadU32(kTerrainMapWord), p)) OrFlags(a, kAiTooHigh);
  if (LoadF32(r + 24) > py) OrFlags(a, kAiTooLow);

  const std::uint32_t state = LoadU32(kMissionStateWord);
  const std::uint32_t definition_flags = LoadU8(LoadU32(kMissionDefinitionWord) + 16);
  if ((LoadU8(state + 32) & 4u) && (LoadU32(u + 76) & 0x04000000u)) {
    const std::uint32_t k = LoadU32(u + 72) & 3u;
    // Values 2 and 3 of the low two bits match neither case.
    if ((k == 1 && (definition_flags & 4u)) || (k == 0 && (definition_flags & 8u))) OrFlags(a, kAiMissionFlag);
  }
  if (LoadU8(u + 105) == 18 && (LoadU32(state + 32) & 0x80000u)) OrFlags(a, kAiMissionFlag);

  // Mode 1 skips both the area and the box test; AiAircraftNextAction writes this byte from the
  // action record.
  if (LoadU8(a + 27) != 1) {
    if (Outside(LoadF32(p), kAreaLimit) || Outside(LoadF32(p + 8), kAreaLimit)) OrFlags(a, kAiOutOfArea);
    const std::uint32_t reference = LoadU32(a + 204);
    // A reference other than 255 makes the box follow that unit, since its position is copied in
    // on each call. With 255 the stored centre stays.
    if (reference != 255) CopyGuestQuadword(a + 176, LoadU32(kUnitTable + 4 * (reference & 0xFFu)));
    for (std::uint32_t i = 0; i < 4; ++i) {
      StoreF32(q + 4 * i, guest::VuAdd(LoadF32(p + 4 * i), -LoadF32(a + 176 + 4 * i)));
    }
    const float box = LoadF32(a + 192);
    // The box is square and tested in x and z only. With a centre x of 5000 and a half size of
    // 1000, a predicted x of 6200 is 1200 away and sets the flag.
    if (Outside(LoadF32(q), box) || Outside(LoadF32(q + 8), box)) OrFlags(a, kAiOutOfBox);
  }

  const std::uint32_t counter_entry = LoadU8(r + 34);
  // The count must run without a break: a call on which one of these conditions fails sets it back
  // to 0.
  if (!(LoadU8(a + 60) & 1u) && (LoadU32(u + 76) & 0x10000u) && counter_entry != 255) {
    const std::uint32_t counter = LoadU32(a + 20) + 1;
    StoreU32(a + 20, counter);
    const float c = guest::FpuFromDouble(static_cast<double>(static_cast<std::int32_t>(counter)));
    const float limit = LoadF32(LoadU32(MissionData() + 88) + 12 * counter_entry);
    // Reaching the limit exactly does not expire it. With a scale of 0.5 and a limit of 10, count
    // 20 still passes and count 21 raises the flag and restarts the count.
    if (!(limit >= LoadF32(kCounterScale) * c)) {
      StoreU32(a + 20, 0);
      OrFlags(a, kAiCounterExpired);
    }
  } else {
    StoreU32(a + 20, 0);
  }
  if (LoadU8(a + 60) & 1u) OrFlags(a, kAiCounterExpired);
  // An entry of 255 in the limits record turns the hit reaction off.
  if (LoadU8(r + 35) != 255) {
    if (LoadU32(u + 80) & 0x13010000u) OrFlags(a, kAiHit);
    if (LoadU8(a + 60) & 2u) OrFlags(a, kAiHit);
  }
  guest::GuestStackPop(&frame);
}

// Reads the halfword at the current step of the unit's row, which is either an action index or a
// control code. Without a usable entry the aircraft gets a default action built from its spawn
// position.
void AiAircraftNextAction() {
  const std::uint32_t u = Unit(), a = Aircraft();
  StoreU8(a + 25, LoadU8(a + 25) & 0x7Fu);
  StoreU8(a + 26, 0);
  StoreU32(a + 32, 0);
  const std::uint32_t spawn = SpawnRecord(u);
  const std::uint32_t row_index = LoadU8(spawn + 22);
  std::uint32_t step = LoadU8(a + 24);
  bool apply = false;
  std::uint32_t e = 0xFFFF;
  // A row is 64 bytes, or 32 halfwords, so the step bound keeps the read inside it.
  if (step < 32 && row_index != 255) {
    const std::uint32_t row = LoadU32(MissionData() + 100) + 64 * row_index;
    e = LoadU16(row + 2 * step);
    if (e == 0xFFFF) {
      apply = false;
    } else if (e >= 0xFFE0) {
      // The low five bits name the step to jump to: 0xFFE3 loads entry 3 and leaves step 4 for the
      // next call. One jump is followed per call, so the target must hold an action index or the
      // end mark 0xFFFF.
      step = e & 0x1Fu;
      StoreU8(a + 24, static_cast<std::uint8_t>(step));
      e = LoadU16(row + 2 * step);
      apply = e != 0xFFFF;
    } else if (e == 0xFFDF || e == 0xFFDE) {
      // Both codes remove the unit; 0xFFDE runs its event scripts first, while it is still active.
      if (e == 0xFFDE) RunUnitEventScripts(u);
      DeactivateUnit(LoadU8(u + 85));
      StoreU16(u + 94, 0);
      StoreU32(u + 76, LoadU32(u + 76) & ~0x01000000u);
      return;
    } else {
      apply = true;
    }
  }
  if (apply) {
    const std::uint32_t action = LoadU32(MissionData() + 96) + 24 * e;
    StoreU8(a + 27, LoadU8(action));
    for (std::uint32_t i = 1; i <= 3; ++i) StoreU8(a + 27 + i, LoadU8(action + i));
    for (std::uint32_t i = 0; i < 5; ++i) StoreU32(a + 36 + 4 * i, LoadU32(action + 4 + 4 * i));
    // Reads the step again from the state, so after a jump it advances from the jump target.
    StoreU8(a + 24, static_cast<std::uint8_t>(LoadU8(a + 24) + 1));
    return;
  }
  // The step is not advanced here, so later calls reach this default again unless the step or the
  // row changes.
  StoreU8(a + 27, 255);
  for (std::uint32_t i = 1; i <= 3; ++i) StoreU8(a + 27 + i, 0);
  StoreU32(a + 36, 0);
  StoreU32(a + 52, 0x8000);
  StoreU32(a + 48, static_cast<std::uint32_t>(guest::FpuFloatToInt(LoadF32(spawn + 12))));
  StoreU32(a + 40, static_cast<std::uint32_t>(guest::FpuFloatToInt(LoadF32(spawn + 4))));
  StoreU32(a + 44, static_cast<std::uint32_t>(guest::FpuFloatToInt(LoadF32(spawn + 8))));
}

}  // namespace tavo::game
