/*
 * Turns a player's pad into one frame of flight, working on records in guest memory.
 * ReadPlayerControls applies options, locks and mission rules to the pad record in place, then
 * stores four control inputs and the input lock byte in the AircraftState. RunFlightModel takes
 * those inputs from there, so the controls must be read first for it to act on this frame's pad.
 * It splits the unit's velocity into body axes, updates speed and turn rates, changes the unit's
 * angles, and turns the velocity back into world axes.
 */
#include "aircraft/player/flight_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/flight_model_terms.h"
#include "aircraft/player/ground_queries.h"
#include "aircraft/player/scene_accessors.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "input/pad_layer.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vu0_math.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FloatFromBits;
using guest::FpuAdd;
using guest::FpuFromDouble;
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

namespace u = unit_field;
namespace a = aircraft_field;
namespace sf = aircraft_flag;
namespace fp = flight_params;

constexpr std::uint32_t kUnitVelocity = unit_rec::kVelocity;
constexpr std::uint32_t kUnitPitch = u::kAngles, kUnitBank = u::kAngles + 8;
// MissionState bytes: the button-mask kind and the forced-input kind.
constexpr std::uint32_t kMissionButtonMaskKind = mission_state::kScriptByte126;
constexpr std::uint32_t kMissionForcedInput = mission_state::kScriptByte127;
// One-shot request: ReadPlayerControls clears this mission flag in the same frame in which it acts
// on it.
constexpr std::uint32_t kMissionForceSelection = 0x1000u;
constexpr std::uint32_t kMissionSpecialParams = 0x10000000u;

// PlayerPadRecord fields and bits.
constexpr std::uint32_t kPadHeld = 0, kPadPressed = 4, kPadRepeat = 8, kPadOptions = 14, kPadAnalog = 16;
constexpr std::uint32_t kAnalogCount = 16;
constexpr std::uint16_t kOptionMode1 = 0x1, kOptionMapRawButton = 0x100;
constexpr std::uint32_t kRawMappedButton = 0x8000u, kButtonWeaponToggle = 0x4u;
// Held 0x100 levels the aircraft; refill mode drops it with the view-mode
// button 0x10 (the view-mode and target-look buttons are read by the view
// control).
constexpr std::uint32_t kButtonAutoLevel = 0x100u, kButtonsViewAndLevel = 0x110u;
constexpr std::uint32_t kStep10Buttons = 0x230u;
// Raw pad record (the player's control record): controller type, raw bits.
constexpr std::uint32_t kRawType = 0, kRawHeld = 4;
constexpr std::uint32_t kControllerType5 = 5;

// Option halfword bits of the options pages.
constexpr std::uint16_t kSwapAnalog01 = 0x2, kSwapAnalog89 = 0x4;

// Input lock mask +389.
constexpr std::uint8_t kLockAll = 0x01, kLockSticks = 0x02, kLockButtons = 0x04, kLockAutoLevel = 0x10;
constexpr std::uint8_t kLockMissionMask = 0x20, kLockForced = 0x40;

constexpr std::uint32_t kFlightModeRefill = 3;
constexpr std::uint16_t kStepIntro = 10;
constexpr std::uint16_t kHudForcedInputMessage = 20;

// Reads a tuning constant from guest memory at the moment of use.
float K(std::uint32_t address) { return LoadF32(address); }

void AndButtons(std::uint32_t pad, std::uint32_t mask) {
  for (std::uint32_t word : {kPadHeld, kPadPressed, kPadRepeat}) StoreU32(pad + word, LoadU32(pad + word) & mask);
}
// Zero is neutral for a control input, because each one is the difference of two analog bytes.
void ClearAnalog(std::uint32_t pad, std::uint32_t first, std::uint32_t count) {
  for (std::uint32_t k = first; k < first + count; ++k) StoreU8(pad + kPadAnalog + k, 0);
}
// Swapping the two bytes of one input reverses its sign: bytes 0 and 1 at 255 and 0 give pitch 1,
// and -1 after the swap.
void SwapAnalog(std::uint32_t pad, std::uint32_t i, std::uint32_t j) {
  const std::uint8_t x = LoadU8(pad + kPadAnalog + i);
  StoreU8(pad + kPadAnalog + i, LoadU8(pad + kPadAnalog + j));
  StoreU8(pad + kPadAnalog + j, x);
}
// The analog input (first - second) / 255.
float AnalogInput(std::uint32_t pad, std::uint32_t first, std::uint32_t second) {
  // The first byte is widened to int so the difference can go negative. Bytes 255 and 0 give 1,
  // bytes 0 and 51 give -0.2.
  const int diff = static_cast<int>(LoadU8(pad + kPadAnalog + first)) - LoadU8(pad + kPadAnalog + second);
  return FpuFromDouble(diff) / 255.0f;
}
float Clamp1(float v) { return std::min(1.0f, std::max(-1.0f, v)); }

// The button mask and analog rule of a mission's button-mask kind.
struct MissionMask {
  std::uint32_t buttons;
  bool clear_analog;
};
// The mask holds the button bits that survive. Kinds 1 to 5 keep only the listed bits and clear
// the analog bytes; kinds 6 to 8 remove one or two low bits and leave the analog bytes alone. An
// unlisted kind removes every button but keeps the analog bytes.
MissionMask MissionButtonMask(std::uint8_t kind) {
  switch (kind) {
    case 1: return {0x40u, true};
    case 2: return {0x42u, true};
    case 3: return {0x06u, true};
    case 4: return {0x01u, true};
    case 5: return {0x04u, true};
    case 6: return {0xFFFFFFFEu, false};
    case 7: return {0xFFFFFFFAu, false};
    case 8: return {0xFFFFFFF9u, false};
    default: return {0u, false};
  }
}

// The angle of a steering input toward level: -v / divisor, limited to 1 in
// magnitude on the side the input points to.
float LevelInput(float v, float divisor) {
  // With a divisor of 0.25, v = 0.1 gives -0.4, while v = 0.5 gives -2, which is limited to -1.
  const float x = -v / divisor;
  return v > 0.0f ? std::max(-1.0f, x) : std::min(1.0f, x);
}

}  // namespace

// Moves the stored rate toward the target and returns the new value. The gains arrive as float bit
// patterns, not as numbers. Up to three steps run in one call, each on the result of the one
// before: a push, damping of motion in the wrong direction, and a pull back from overshoot.
float FollowRate(std::uint32_t rate, float target, float divisor, float damping, std::uint32_t gain_up,
                 std::uint32_t gain_down) {
  float v = LoadF32(rate);
  if (target > 0.0f) {
    // The push scales with the target, not with the remaining distance: target 1, divisor 2 and
    // gain 1 add 0.25 each call. It can therefore pass the target, which the overshoot step below
    // handles.
    if (target > v) {
      v = FpuAdd(v, target / divisor / divisor * FloatFromBits(gain_up));
      StoreF32(rate, v);
    }
    if (v < 0.0f) {
      v = FpuSub(v, v * damping);
      StoreF32(rate, v);
    }
    // Only the excess is damped: rate 1.5, target 1 and damping 0.5 give 1.25.
    if (v > target) {
      v = FpuSub(v, FpuSub(v, target) * damping);
      StoreF32(rate, v);
    }
  } else if (target < 0.0f) {
    // The target is negative here, so adding the same expression with a positive gain lowers the
    // rate.
    if (target < v) {
      v = FpuAdd(v, target / divisor / divisor * FloatFromBits(gain_down));
      StoreF32(rate, v);
    }
    if (v > 0.0f) {
      v = FpuSub(v, v * damping);
      StoreF32(rate, v);
    }
    if (v < target) {
      v = FpuSub(v, FpuSub(v, target) * damping);
      StoreF32(rate, v);
    }
  } else {
    // With no target the rate only decays, losing the damping fraction of itself each call.
    v = FpuSub(v, damping * v);
    StoreF32(rate, v);
  }
  return v;
}

void ReadPlayerControls(std::uint32_t unit_index) {
  if (!IsPlayerIndex(unit_index)) return;
  const std::uint32_t pad = GetPlayerPadRecord(unit_index);
  const std::uint32_t raw = GetPlayerControlRecord(unit_index);
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  const std::uint32_t mission = GetMissionState();
  guest::GetPadExtraFlags()[2 + unit_index] = 1;

  const bool refill = GetFlightMode() == kFlightModeRefill;
  std::uint16_t options = LoadU16(pad + kPadOptions);
  // Clearing option bit 0 makes RunFlightModel take its other steering branch in refill mode,
  // whatever the player chose.
  if (refill) {
    StoreU16(pad + kPadOptions, static_cast<std::uint16_t>(options & ~kOptionMode1));
  } else {
    const std::uint16_t player_options = LoadU16(kControlOptionWords + 2 * unit_index);
    // Only bit 0 is copied from the player's options into the pad record. The two swap bits are
    // tested on the player's word, the raw-button bit on the merged pad word.
    options = static_cast<std::uint16_t>((options & ~kOptionMode1) | (player_options & kOptionMode1));
    StoreU16(pad + kPadOptions, options);
    if ((player_options & kSwapAnalog01) != 0) SwapAnalog(pad, 0, 1);
    if ((player_options & kSwapAnalog89) != 0) SwapAnalog(pad, 8, 9);
    if ((options & kOptionMapRawButton) != 0) {
      // The three raw words pair up with the pad's held, pressed and repeat words, so the mapped
      // button behaves like a real one in each.
      for (std::uint32_t w = 0; w < 3; ++w) {
        if ((LoadU32(raw + kRawHeld + 4 * w) & kRawMappedButton) != 0) {
          StoreU32(pad + 4 * w, LoadU32(pad + 4 * w) | kButtonWeaponToggle);
        }
      }
    }
  }
  // This must come before the lock is chosen: with held 0x100 removed, the button can't start
  // levelling in refill mode.
  if (refill) AndButtons(pad, ~kButtonsViewAndLevel);

  const std::uint16_t step = GetSceneStep();
  const std::uint8_t forced = LoadU8(mission + kMissionForcedInput);
  MissionMask mask{0u, false};
  // The previous frame's lock is the starting value. Only step 10 keeps it; every other branch
  // below replaces it.
  std::uint8_t lock = LoadU8(aircraft + a::kInputLock);
  if (step == kStepIntro) {
    AndButtons(pad, kStep10Buttons);
    for (std::uint32_t k = 0; k < kAnalogCount; ++k) {
      // Analog bytes 8 to 11 and 13 survive; the pitch, roll, rudder and throttle bytes are all
      // among those cleared.
      if (k < 8 || k == 12 || k > 13) StoreU8(pad + kPadAnalog + k, 0);
    }
  } else if (step == 20 || step == 25 || step == 29) {
    // The first matching rule wins: scene step, then the levelling button, then a forced input,
    // then the mission's button mask. The numbers are sums of lock bits, such as 18 for levelling
    // plus sticks and 65 for everything plus forced input.
    lock = 1;
  } else if (step == 27 || (LoadU32(pad + kPadHeld) & kButtonAutoLevel) != 0) {
    lock = step == 27 ? 4 : 18;
  } else if (forced != 0) {
    lock = 65;
  } else if (const std::uint8_t kind = LoadU8(mission + kMissionButtonMaskKind); kind != 0) {
    lock = 32;
    mask = MissionButtonMask(kind);
  } else {
    lock = 0;
  }
  StoreU8(aircraft + a::kInputLock, lock);

  if ((lock & kLockAll) != 0) {
    AndButtons(pad, 0);
    ClearAnalog(pad, 0, kAnalogCount);
  }
  // Bytes 0 to 5 feed pitch, roll and rudder. Bytes 6 and 7 are left, so the player keeps the
  // throttle while the aircraft levels itself.
  if ((lock & kLockSticks) != 0) ClearAnalog(pad, 0, 6);
  if ((lock & kLockButtons) != 0) AndButtons(pad, 0);
  if ((lock & kLockMissionMask) != 0) {
    AndButtons(pad, mask.buttons);
    if (mask.clear_analog) ClearAnalog(pad, 0, kAnalogCount);
  }

  // Forced values are written after the clearing above, which would otherwise wipe them. Kinds 2
  // and 3 give full pitch, 1 and -1; kinds 4 and 5 do the same for roll.
  if ((lock & kLockForced) != 0) {
    switch (forced) {
      // The lock is stored a second time because RunFlightModel reads the levelling bit from the
      // record.
      case 1: lock |= kLockAutoLevel; StoreU8(aircraft + a::kInputLock, lock); break;
      case 2: StoreU8(pad + kPadAnalog + 0, 255); break;
      case 3: StoreU8(pad + kPadAnalog + 1, 255); break;
      case 4: StoreU8(pad + kPadAnalog + 3, 255); break;
      case 5: StoreU8(pad + kPadAnalog + 2, 255); break;
      case 7: StoreU8(pad + kPadAnalog + 13, 16); break;
      case 8: StoreU8(pad + kPadAnalog + 13, 100); break;
      case 9: StoreU8(pad + kPadAnalog + 13, 255); break;
      default: break;
    }
  }
  if ((lock & kLockAutoLevel) != 0 || forced != 0) RequestHudMessage(unit_index, kHudForcedInputMessage, 0);

  if (refill) {
    // While levelling, y drops by 5 a frame until it is at least 500 below the ground value. A
    // difference of -498 becomes -503 and then stays.
    if ((lock & kLockAutoLevel) != 0 &&
        FpuSub(LoadF32(unit + 4), ProbeGroundHeight(GetTerrainMap(), unit)) > -500.0f) {
      StoreF32(unit + 4, FpuAdd(LoadF32(unit + 4), -5.0f));
    }
    const std::uint32_t flags = LoadU32(mission + mission_state::kFlags);
    if ((flags & kMissionForceSelection) != 0) {
      // The weapon toggle is pressed only if bit 0x8000 isn't set yet, so it can't switch the
      // selection back. It is added after the locks, which would have removed it.
      if ((LoadU32(aircraft + a::kWeaponFlags) & 0x8000u) == 0) {
        StoreU32(pad + kPadPressed, LoadU32(pad + kPadPressed) | kButtonWeaponToggle);
      }
      StoreU32(mission + mission_state::kFlags, flags & ~kMissionForceSelection);
    }
  }

  float throttle = AnalogInput(pad, 6, 7);
  float yaw = AnalogInput(pad, 5, 4);
  StoreF32(aircraft + a::kPitchInput, AnalogInput(pad, 0, 1));
  StoreF32(aircraft + a::kRollInput, AnalogInput(pad, 3, 2));
  // For this controller type half travel already gives full throttle or rudder: 0.4 becomes 0.8,
  // and 0.6 is limited to 1.
  if (LoadU32(raw + kRawType) == kControllerType5) {
    throttle = Clamp1(FpuAdd(throttle, throttle));
    yaw = Clamp1(FpuAdd(yaw, yaw));
  }
  StoreF32(aircraft + a::kThrottleInput, throttle);
  StoreF32(aircraft + a::kRudderInput, yaw);
}

// The two gain arguments are guest addresses; their contents go to FollowRate as raw bits.
void UpdatePitchRate(std::uint32_t aircraft, std::uint32_t params, std::uint32_t gain_up, std::uint32_t gain_down) {
  const float c = LoadF32(aircraft + a::kPitchInput) * LoadF32(aircraft + a::kControlFactor);
  const float d = c * LoadF32(params + fp::kPitchGain);
  const float aoa = LoadF32(aircraft + a::kAngleOfAttack);
  // The factor in double precision, one rounding of the product.
  const float f = static_cast<float>((1.0 - std::fabs(static_cast<double>(aoa))) * static_cast<double>(d));
  const float coupling = c * LoadF32(params + fp::kAngleOfAttackCoupling) * aoa;
  // The coupling carries the sign of the pitch input, so subtracting it for a negative command
  // shifts the target the same way as adding it for a positive one. With inputs 1 and -1, coupling
  // factor 0.2 and attack ratio 0.5, both shift by 0.1.
  const float h = f < 0.0f ? FpuSub(f * LoadF32(params + fp::kNoseDownFactor), coupling) : FpuAdd(f, coupling);
  const float o = FollowRate(aircraft + a::kPitchFollower, h, LoadF32(params + fp::kPitchDivisor),
                             LoadF32(params + fp::kPitchDamping), LoadU32(gain_up), LoadU32(gain_down));
  StoreF32(aircraft + a::kPitchRate, o);
  // With no wheel down, the attack term is taken from the rate but not from the follower, so it
  // doesn't build up from frame to frame.
  if ((LoadU32(aircraft + a::kStateFlags) & sf::kWheelDown) == 0) {
    StoreF32(aircraft + a::kPitchRate, FpuSub(o, aoa * LoadF32(params + fp::kAngleOfAttackCoupling)));
  }
}

void UpdateForwardSpeed(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params) {
  // Maps the input from -1..1 to 0..1, so a centred throttle asks for 0.5. It runs first because
  // the low-throttle value read next belongs to the same engine state.
  UpdateThrottle(FpuAdd(LoadF32(aircraft + a::kThrottleInput), 1.0f) * 0.5f, aircraft);
  const float c = FpuAdd(LoadF32(aircraft + a::kLowThrottle), 1.0f);
  const float d = c * LoadF32(params + fp::kAcceleration);
  const float e = c * LoadF32(params + fp::kBraking) * 2.5f;
  const float pitch = LoadF32(unit + kUnitPitch);
  const float cp = sce::GuestCosine(pitch);
  const float g = cp * d;
  // The weight is 1 in level flight, falls to 0.5 as the cosine reaches 0, and for a negative
  // cosine equals its magnitude.
  const float h = cp < 0.0f ? -cp : FpuAdd(cp, 1.0f) * 0.5f;

  const float ref = LoadF32(aircraft + a::kReferenceSpeed);
  float s = LoadF32(aircraft + a::kForwardSpeed);
  if (s >= ref) {
    // The drag back toward the reference speed grows with the excess: with reference 100 and upper
    // bound 300, speed 200 gives 0.5. It isn't capped, so above the upper bound it exceeds 1.
    const float over = std::max(0.0f, guest::FpuDiv(FpuSub(s, ref), FpuSub(LoadF32(aircraft + a::kSpeedUpperBound), ref)));
    s = FpuSub(s, over * g * h);
  } else if ((LoadU32(aircraft + a::kStateFlags) & sf::kWheelDown) == 0) {
    // With reference 100, lower bound 60 and offset 10 the band starts at 50, so speed 75 gives
    // half the push. With a wheel down this is skipped, so a slow aircraft on the ground isn't
    // pulled up to the reference speed.
    const float band_low = FpuSub(LoadF32(aircraft + a::kSpeedLowerBound), LoadF32(params + fp::kBelowReferenceOffset));
    const float under = std::min(1.0f, std::max(0.0f, guest::FpuDiv(FpuSub(ref, s), FpuSub(ref, band_low))));
    s = FpuAdd(s, under * e * cp * h);
  }
  StoreF32(aircraft + a::kForwardSpeed, s);

  const float t = LoadF32(aircraft + a::kThrottleInput);
  // Positive throttle uses the acceleration term, zero or negative throttle the braking term. Lift
  // factor A scales both.
  s = FpuAdd(s, (t > 0.0f ? t * g : t * h * e * cp) * LoadF32(aircraft + a::kLiftFactorA));
  StoreF32(aircraft + a::kForwardSpeed, s);

  const float k2 = K(0x40DEC0);
  s = FpuSub(s, K(0x40DEBC) * sce::GuestSine(pitch) * 5.0f * k2 * k2);
  // Forward speed can't leave this method negative.
  if (s < 0.0f) s = 0.0f;
  StoreF32(aircraft + a::kForwardSpeed, s);
}

void RunFlightModel(std::uint32_t unit_index) {
  const std::uint32_t own_params = PlayerFlightParams(unit_index);
  // Without a parameter block nothing is changed for this unit.
  if (own_params == 0) return;
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  // +0 special parameters, +240 inverse attitude, +304 attitude, +368 its
  // angles, +384 body velocity, +400 re-alignment rotation, +464 its angles.
  GuestFrame frame(640);
  const std::uint32_t inverse = frame.at(240), attitude = frame.at(304), angles = frame.at(368);
  const std::uint32_t body = frame.at(384), realign = frame.at(400), realign_angles = frame.at(464);
  const bool special = (GetMissionStateFlags() & kMissionSpecialParams) != 0;
  std::uint32_t params = own_params;
  if (special) {
    // The special parameters live in this call's guest frame, so their address must not be kept
    // after return.
    BuildSpecialFlightParams(frame.at(0), unit_index);
    params = frame.at(0);
  }

  const bool mode1 = (LoadU16(GetPlayerPadRecord(unit_index) + kPadOptions) & kOptionMode1) != 0;
  for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(angles + k, LoadU32(unit + u::kAngles + k));
  if (mode1) {
    const float bank = LoadF32(unit + kUnitBank);
    // In this mode the matrix ignores the real bank and uses one of two fixed values, so banking
    // doesn't tilt the body axes. The angles are a copy, which leaves the unit's own bank
    // untouched.
    StoreF32(angles + 8, bank > K(0x40DF68) || bank < K(0x40DF6C) ? K(0x40DF70) : 0.0f);
  }
  sce::MakeUnitMatrix(attitude);
  RotateMatrixZXY(attitude, attitude, angles);
  sce::InvertRigidMatrix(inverse, attitude);

  // The stored sink speed is taken out first, so it doesn't count toward the body velocity or the
  // attack ratio.
  StoreF32(unit + kUnitVelocity + 4, FpuSub(LoadF32(unit + kUnitVelocity + 4), LoadF32(aircraft + a::kSinkSpeed)));
  sce::TransformVector(body, inverse, unit + kUnitVelocity);
  const float bx = LoadF32(body), by = LoadF32(body + 4), bz = LoadF32(body + 8);
  StoreF32(aircraft + a::kForwardSpeed, bz);

  // The order matters: the forward speed step uses the reference speed, bounds and lift factor as
  // they stand after the two updates before it, and starts from the body speed stored above.
  UpdateSpeedEnvelope(unit, aircraft, params);
  UpdateLiftFactors(unit, aircraft, params);
  UpdateForwardSpeed(unit, aircraft, params);

  float aoa = 0.0f, sideslip = 0.0f;
  if (special && bz < 1.0f) {
    // The special missions take both ratios as 0 at low speed.
  } else if (bz == 0.0f) {
    LogOnce("aircraft:ratio-zero-speed", platform::kLogWarn, "aircraft",
            "flight model: body forward speed exactly 0, attack and sideslip ratios taken as 0");
  } else {
    // Both ratios use the body velocity from before this frame's speed change: by = 2 and bz = 100
    // give an attack ratio of 0.02.
    aoa = by / bz;
    sideslip = -bx / bz;
  }
  StoreF32(aircraft + a::kAngleOfAttack, aoa);
  StoreF32(aircraft + a::kSideslip, sideslip);
  // The new forward speed replaces only the z component, so the rotation back to world axes below
  // carries the speed change into the unit's velocity.
  StoreU32(body + 8, LoadU32(aircraft + a::kForwardSpeed));

  const std::uint8_t lock = LoadU8(aircraft + a::kInputLock);
  if (mode1) {
    if ((lock & kLockAutoLevel) != 0) {
      StoreF32(aircraft + a::kRollInput, 0.0f);
      const float v = LoadF32(unit + kUnitPitch);
      if (v > 0.0f) StoreF32(aircraft + a::kPitchInput, LevelInput(v, K(0x40DF74)));
      if (v < 0.0f) StoreF32(aircraft + a::kPitchInput, LevelInput(v, K(0x40DF78)));
    }
    UpdatePitchRate(aircraft, params, 0x40DECC, 0x40DED0);
    UpdateBankSteering(unit, aircraft, params);
    const float bank = LoadF32(unit + kUnitBank);
    const float rate_x = LoadF32(aircraft + a::kPitchRate), rate_y = LoadF32(aircraft + a::kYawRate);
    // Outside this bank range pitch and yaw act in reverse on the unit's angles, so both rates are
    // subtracted.
    if (K(0x40DF80) <= bank && bank <= K(0x40DF7C)) {
      StoreF32(unit + kUnitPitch, FpuAdd(LoadF32(unit + kUnitPitch), rate_x));
      StoreF32(unit + u::kHeading, FpuAdd(LoadF32(unit + u::kHeading), rate_y));
    } else {
      StoreF32(unit + kUnitPitch, FpuSub(LoadF32(unit + kUnitPitch), rate_x));
      StoreF32(unit + u::kHeading, FpuSub(LoadF32(unit + u::kHeading), rate_y));
    }
    StoreF32(unit + kUnitBank, FpuAdd(bank, LoadF32(aircraft + a::kRollRate)));
    const float pitch = LoadF32(unit + kUnitPitch);
    // Pitch past its limits is reflected about c while bank and heading shift by c in opposite
    // directions. The three describe one attitude and must change together, before the wrapping
    // below, since the shift can push heading or bank out of range.
    if (pitch > K(0x40DF84) || pitch < K(0x40DF88)) {
      const float c = K(0x40DF8C);
      StoreF32(unit + kUnitBank, FpuSub(LoadF32(unit + kUnitBank), c));
      StoreF32(unit + kUnitPitch, FpuSub(c, pitch));
      StoreF32(unit + u::kHeading, FpuAdd(LoadF32(unit + u::kHeading), c));
    }
    // Expects four floats in a row: upper limit, amount to subtract, lower limit, amount to add.
    // It corrects once per call, so it relies on small changes per frame.
    auto wrap = [&](std::uint32_t field, std::uint32_t constants) {
      const float x = LoadF32(field);
      if (x > K(constants)) {
        StoreF32(field, FpuSub(x, K(constants + 4)));
      } else if (x < K(constants + 8)) {
        StoreF32(field, FpuAdd(x, K(constants + 12)));
      }
    };
    wrap(unit + u::kHeading, 0x40DF90);
    wrap(unit + kUnitBank, 0x40DFA0);
  } else {
    if ((lock & kLockAutoLevel) != 0) {
      const float r = LoadF32(unit + kUnitBank);
      float roll_input = 0.0f;
      if (r > 0.0f) {
        roll_input = LevelInput(r, K(0x40DFB0));
      } else if (r < K(0x410660)) {
        roll_input = LevelInput(r, K(0x40DFB4));
      }
      StoreF32(aircraft + a::kRollInput, roll_input);
      const float level = K(0x40DFB8);
      // Bank is levelled first: pitch is steered only once the bank lies inside this window, and
      // until then the pitch input stays as read.
      if (K(0x40DFBC) < r && r < level) {
        const float v = LoadF32(unit + kUnitPitch);
        StoreF32(aircraft + a::kPitchInput, v == 0.0f ? 0.0f : LevelInput(v, level));
      }
    }
    UpdatePitchRate(aircraft, params, 0x40DEC4, 0x40DEC8);
    UpdateRudderYaw(unit, aircraft, params);
    FollowRate(aircraft + a::kRollRate,
               LoadF32(aircraft + a::kControlFactor) * LoadF32(aircraft + a::kRollInput) *
                   LoadF32(params + fp::kRollGain),
               LoadF32(params + fp::kRollDivisor), LoadF32(params + fp::kRollDamping), LoadU32(0x40DF08),
               LoadU32(0x40DF0C));
    // The three rates lie next to each other in the record and are passed as one vector, so all of
    // them must be updated before this call.
    ComposeRotationAngles(unit + u::kAngles, unit + u::kAngles, aircraft + a::kPitchRate);
  }

  StoreF32(realign_angles, LoadF32(aircraft + a::kAngleOfAttack) * LoadF32(params + fp::kRealignAngleOfAttack));
  StoreF32(realign_angles + 4, LoadF32(aircraft + a::kSideslip) * LoadF32(params + fp::kRealignSideslip));
  sce::MakeUnitMatrix(realign);
  RotateMatrixZXY(realign, realign, realign_angles);
  sce::TransformVector(body, realign, body);
  // The attitude matrix is still the one from the start of the call, so this frame's rotation
  // affects the body axes only from the next frame on.
  sce::TransformVector(unit + kUnitVelocity, attitude, body);

  UpdateTurnAndSink(unit, aircraft, params);
}

}  // namespace tavo::game
