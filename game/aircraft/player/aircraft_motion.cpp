/*
 * Sets the lock parameters of the selected weapon, runs the pylon reload timers and moves the
 * units, working on guest memory through a base address plus field offsets. UpdatePylonVisibility
 * turns timers and ammunition counts into shown models and rebuilds the ready count and mask on
 * each call; ClearAircraftCounters zeroes those same timers. MoveAllAircraft picks, per unit,
 * between a plain velocity add and MoveSlowed, which scales the vertical part by a share computed
 * from the terrain height.
 */
#include "aircraft/player/aircraft_motion.h"

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/scene_accessors.h"
#include "flight/unit_records.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/model_channels.h"
#include "world/models/model_sets.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace af = aircraft_field;
namespace mc = motion_constant;
namespace uf = unit_field;

// The weapon kinds of the special-weapon table.
enum : std::uint32_t {
  kKindBombA = 3,
  kKindHiddenPylonsA = 6,
  kKindHiddenPylonsB = 8,
  kKindBombB = 9,
  kKindGroundPylons = 10,
  kKindGroundLong = 11,
  kKindAirPylons = 12,
  kKindAirLong = 13,
  kKindAirSingle = 14,
};

constexpr std::uint32_t kTargetAir = aircraft_flag::kTargetAir;
constexpr std::uint32_t kTargetGround = aircraft_flag::kTargetGround;

// The weapon-model part record's tables: 0 the missiles of the two pylon
// sides, 1 the special pylons.
constexpr std::int32_t kMissileTable = 0;
constexpr std::int32_t kPylonTable = 1;
constexpr std::uint8_t kMissileSide0Shown = 0x80;
constexpr std::uint8_t kMissileSide1Shown = 0x40;

// Unit fields of the motion.
constexpr std::uint32_t kUnitVelocity = unit_rec::kVelocity;
constexpr std::uint32_t kUnitPitch = uf::kAngles;
constexpr std::uint32_t kAiMode = 27;  // byte of an AI aircraft's kind block
constexpr std::uint8_t kAiModeNoSlowDown = 6;
// Mission context byte: nonzero switches the player's terrain slow-down off.
constexpr std::uint32_t kContextNoSlowDown = 40;

void SetTargeting(std::uint32_t a, std::uint32_t targets, std::uint8_t slots, float range, float acquire, float hold) {
  // Both target bits are cleared first, so changing from missiles, which take air and ground, to
  // an air-only weapon leaves no ground bit behind. The other state flags are kept.
  const std::uint32_t flags = LoadU32(a + af::kStateFlags) & ~(kTargetAir | kTargetGround);
  StoreU32(a + af::kStateFlags, flags | targets);
  StoreU8(a + af::kLockSlotsAllowed, slots);
  StoreF32(a + af::kLockRange, range);
  StoreF32(a + af::kAcquireCone, acquire);
  StoreF32(a + af::kHoldCone, hold);
}

void ShowWeapon(std::uint32_t unit_index, std::int32_t table, std::int32_t slot, std::uint32_t value) {
  SetWeaponModelVisible(LoadU32(kProjectileModelSetWord), static_cast<std::int32_t>(unit_index), table, slot, value);
}

// Stops at 0, the value the callers read as loaded. A negative timer is left alone and so does not
// become ready.
void CountDown(std::uint32_t timer) {
  const std::int16_t t = LoadS16(timer);
  if (t > 0) StoreU16(timer, static_cast<std::uint16_t>(t - 1));
}

void OrByte(std::uint32_t address, std::uint32_t bits) {
  StoreU8(address, static_cast<std::uint8_t>(LoadU8(address) | bits));
}

// The share a of the vertical velocity kept near the terrain: the minimum
// with 1.0 first, then the maximum with 0.
float Clamp01(float v) {
  const float low = v < 1.0f ? v : 1.0f;
  return low > 0.0f ? low : 0.0f;
}

// Moves the unit by (vx, a x vy, vz, vw) and, with its nose down, raises the
// nose by the share of the slow-down.
void MoveSlowed(std::uint32_t unit, float a, bool correct_pitch) {
  GuestFrame frame(16);
  // The scaled copy lives in a temporary guest frame because AddVectors takes guest addresses; the
  // unit's stored velocity stays unscaled.
  const std::uint32_t scaled = frame.at(0);
  for (std::uint32_t c = 0; c < 16; c += 4) StoreF32(scaled + c, LoadF32(unit + kUnitVelocity + c));
  StoreF32(scaled + 4, a * LoadF32(unit + kUnitVelocity + 4));
  sce::AddVectors(unit + uf::kPosition, unit + uf::kPosition, scaled);
  const float pitch = LoadF32(unit + kUnitPitch);
  if (correct_pitch && pitch < 0.0f) {
    // The correction grows with the share taken away: with a at 0.25 the constant is scaled by
    // 0.75, and with a at 1.0 nothing is added. It also fades out with the sine as the nose nears
    // level.
    const float gain = FpuSub(1.0f, a) * LoadF32(mc::kPitchRecovery);
    StoreF32(unit + kUnitPitch, FpuAdd(pitch, -sce::GuestSine(pitch) * gain));
  }
}

}  // namespace

void SelectSpecialWeapon(std::uint32_t a) {
  if ((LoadU32(a + af::kWeaponFlags) & weapon_flag::kSpecialSelected) == 0) {
    const float cone = LoadF32(mc::kConeMissiles);
    SetTargeting(a, kTargetAir | kTargetGround, 1, 8192.0f, cone, cone);
    return;
  }
  const std::uint8_t pylons = LoadU8(a + af::kSpecialPylons);
  const auto same = [](std::uint32_t address) { return LoadF32(address); };
  // Kinds 10, 12 and 13 get one lock slot per pylon, while 3, 9, 11 and 14 get a single slot.
  // Kinds not listed, 6 and 8 among them, fall to the default with no slots.
  switch (LoadU8(a + af::kSpecialKind)) {
    case kKindBombA:
    case kKindBombB:
      SetTargeting(a, kTargetGround, 1, 12288.0f, same(mc::kConeKinds3And9), same(mc::kConeKinds3And9));
      break;
    case kKindGroundPylons:
      SetTargeting(a, kTargetGround, pylons, 12288.0f, same(mc::kConeKind10), same(mc::kConeKind10));
      break;
    case kKindGroundLong:
      SetTargeting(a, kTargetGround, 1, 24576.0f, same(mc::kConeKind11), same(mc::kConeKind11));
      break;
    case kKindAirPylons:
      SetTargeting(a, kTargetAir, pylons, 16384.0f, same(mc::kConeKind12), same(mc::kConeKind12));
      break;
    case kKindAirLong:
      SetTargeting(a, kTargetAir, pylons, 24576.0f, same(mc::kConeKind13), same(mc::kConeKind13));
      break;
    case kKindAirSingle:
      // The one case whose hold value differs from its acquire value.
      SetTargeting(a, kTargetAir, 1, 8192.0f, same(mc::kConeKind14), -0.5f);
      break;
    default:
      SetTargeting(a, kTargetGround, 0, 8192.0f, same(mc::kConeOtherKinds), same(mc::kConeOtherKinds));
      break;
  }
}

void UpdatePylonVisibility(std::uint32_t unit_index, std::uint32_t a) {
  const std::uint32_t missiles = LoadU8(a + af::kMissiles);
  const std::uint32_t side0 = a + af::kMissileReloadTimers, side1 = side0 + 2;
  const std::uint32_t shown = a + af::kPylonVisibility;
  // Side 0 reloads only with two or more missiles left, side 1 with one or more. With a single
  // missile and both timers at 0, side 0 is hidden and side 1 shown.
  if (missiles >= 2) CountDown(side0);
  if (missiles == 0) ShowWeapon(unit_index, kMissileTable, 0, 0);
  if (missiles >= 1) {
    CountDown(side1);
    const bool show = missiles >= 2 && LoadS16(side0) == 0;
    ShowWeapon(unit_index, kMissileTable, 0, show ? 1 : 0);
    // Bits are only added to this byte here; hiding a model does not take its bit away.
    if (show) OrByte(shown, kMissileSide0Shown);
  }
  const bool show1 = missiles != 0 && LoadS16(side1) == 0;
  ShowWeapon(unit_index, kMissileTable, 1, show1 ? 1 : 0);
  if (show1) OrByte(shown, kMissileSide1Shown);

  // Reset before the loop, which adds to both fields; otherwise the previous call's pylons would
  // be counted again.
  StoreU8(a + af::kSpecialPylonsReady, 0);
  StoreU8(a + af::kSpecialPylonMask, 0);
  const std::uint32_t pylons = LoadU8(a + af::kSpecialPylons);
  std::uint32_t counted = pylons;
  if (counted > af::kSpecialPylonTimerCount) {
    LogOnce("aircraft:pylon-count", platform::kLogWarn, "game",
            "UpdatePylonVisibility: %u special pylons, only %u have reload timers", pylons,
            af::kSpecialPylonTimerCount);
    // Keeps the timer addresses inside the timer array. The reload test below still uses the full
    // pylon count.
    counted = af::kSpecialPylonTimerCount;
  }
  const std::uint32_t rounds = LoadU8(a + af::kSpecialRounds);
  for (std::uint32_t i = 0; i < counted; ++i) {
    const std::uint32_t timer = a + af::kSpecialPylonTimers + 2 * i;
    // The last pylons are served first when rounds run short: with 4 pylons and 2 rounds, only
    // pylons 2 and 3 count down. As i stays below the pylon count, the subtraction cannot wrap.
    // Readiness is then judged by the timer alone.
    if (rounds >= pylons - i) CountDown(timer);
    if (LoadS16(timer) == 0) {
      StoreU8(a + af::kSpecialPylonsReady, static_cast<std::uint8_t>(LoadU8(a + af::kSpecialPylonsReady) + 1));
      OrByte(a + af::kSpecialPylonMask, 1u << i);
    }
  }
  const std::uint32_t kind = LoadU8(a + af::kSpecialKind);
  // For kinds 6 and 8 a ready pylon keeps its model hidden, yet its visibility bit is still set
  // below.
  const std::uint32_t value = kind == kKindHiddenPylonsA || kind == kKindHiddenPylonsB ? 0 : 1;
  const std::uint32_t mask = LoadU8(a + af::kSpecialPylonMask);
  // Runs over all timer slots, not just the counted ones, so slots beyond the aircraft's pylons
  // are hidden too.
  for (std::uint32_t i = 0; i < af::kSpecialPylonTimerCount; ++i) {
    const bool ready = (mask & (1u << i)) != 0;
    ShowWeapon(unit_index, kPylonTable, static_cast<std::int32_t>(i), ready ? value : 0);
    if (ready) OrByte(shown, 1u << i);
  }
}

// A timer of 0 means loaded, so the next UpdatePylonVisibility finds the pylons ready at once.
// Only the bytes at offsets 0 and 2 of the burst state are cleared; the one between them is kept.
void ClearAircraftCounters(std::uint32_t a) {
  StoreU16(a + af::kMissileReloadTimers, 0);
  StoreU16(a + af::kMissileReloadTimers + 2, 0);
  for (std::uint32_t i = 0; i < af::kSpecialPylonTimerCount; ++i) StoreU16(a + af::kSpecialPylonTimers + 2 * i, 0);
  StoreU8(a + af::kBurstState, 0);
  StoreU8(a + af::kBurstState + 2, 0);
}

void MoveAllAircraft() {
  std::uint32_t count = LoadU32(GetUnitTableInfo() + unit_header_field::kCount);
  if (count > kMaxUnits) {
    LogOnce("aircraft:move-unit-count", platform::kLogWarn, "game",
            "MoveAllAircraft: unit count %u is past the unit table; only %u units move", count, kMaxUnits);
    // The count comes from guest memory, so it is limited before it is used to index units.
    count = kMaxUnits;
  }
  const bool player_slow_down = GetMissionContextByte(kContextNoSlowDown) == 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = GetUnitByIndex(i);
    const std::uint32_t flags = LoadU32(unit + uf::kFlags);
    if ((flags & unit_flag::kActive) == 0 || (flags & unit_flag::kInRange) == 0) continue;
    const std::uint32_t kind = LoadU8(unit + uf::kKind);
    const float vy = LoadF32(unit + kUnitVelocity + 4);
    if (kind == 0 && player_slow_down && vy > 0.0f) {
      // The vertical axis grows downward, so a positive vy is a descent and terrain height minus
      // the unit's coordinate is the room left. The factor is 1/256: with 112 units of room,
      // 128/256 keeps half the descent, and from 240 units up all of it. The added 16 leaves a
      // share of 0.0625 at terrain level, reaching 0 only 16 units below.
      const float depth = FpuAdd(FpuSub(GetTerrainHeight(GetTerrainMap(), unit), LoadF32(unit + 4)), 16.0f);
      MoveSlowed(unit, Clamp01(depth * 0.00390625f), true);
      continue;
    }
    // The kind and alive tests come before the load through the aircraft pointer, so that pointer
    // is followed only for living units of kind 1.
    if (kind == 1 && (flags & unit_flag::kAlive) != 0 && vy > 0.0f &&
        LoadU8(LoadU32(unit + uf::kAircraft) + kAiMode) != kAiModeNoSlowDown) {
      // The factor is 1/2048 with no margin: 1024 units of room keep half the descent, and terrain
      // level keeps none. From 2048 units up the share is 1.0 and the pitch is left alone.
      const float a = Clamp01(FpuSub(GetTerrainHeight(GetTerrainMap(), unit), LoadF32(unit + 4)) * 0.00048828125f);
      MoveSlowed(unit, a, a != 1.0f);
      continue;
    }
    // Climbing or level units, other kinds and those exempt from the slow-down move by their full
    // velocity.
    sce::AddVectors(unit + uf::kPosition, unit + uf::kPosition, unit + kUnitVelocity);
  }
}

}  // namespace tavo::game
