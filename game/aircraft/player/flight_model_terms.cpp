/*
 * Computes the separate terms of a player aircraft's motion: throttle, speed bounds, lift, bank,
 * yaw, turning and sinking, plus the ground and launch rolls and the fall of a wreck. The
 * functions keep nothing between calls on the C++ side; they pass results to one another through
 * aircraft and unit fields in guest memory. That makes order matter: UpdateSpeedEnvelope writes
 * the bounds UpdateLiftFactors reads, and the lift and control factors written there scale the
 * bank, rudder and turn terms. The two rolls instead work from a modified parameter copy in a
 * guest stack frame, moving the velocity into the heading frame with BeginRoll and back with
 * EndRoll.
 */
#include "aircraft/player/flight_model_terms.h"

#include <algorithm>
#include <cmath>

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/flight_model.h"
#include "aircraft/player/scene_accessors.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "input/pad_layer.h"
#include "input/vibration.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/model_sets.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace u = unit_field;
namespace a = aircraft_field;
namespace sf = aircraft_flag;
namespace fp = flight_params;

constexpr std::uint32_t kUnitVelocity = unit_rec::kVelocity;
// The bank is the third component of the unit's angle vector; the first is the pitch angle and the
// fourth is padding that StoreAngles zeroes.
constexpr std::uint32_t kUnitBank = u::kAngles + 8;
constexpr std::uint32_t kControlOption = 14;  // PlayerPadRecord halfword
constexpr std::uint32_t kAlternativeLayout = 0x1;

// MissionState +32.
constexpr std::uint32_t kMissionHeldRoll = 0x2000000u;
constexpr std::uint32_t kMissionNoShadow = 0x10000000u;

// Unit +76.
constexpr std::uint32_t kUnitControllable = 0x1000000u;
constexpr std::uint32_t kUnitFalling = 0x20000000u;

// Scene steps.
constexpr std::uint16_t kStepSpecialStart = 11;
constexpr std::uint16_t kStepEngineOff0 = 20, kStepEngineOff1 = 21, kStepEngineOff2 = 22;
constexpr std::uint16_t kStepFrozen = 25, kStepLanded = 26;

// Effect-flag halfword Unit +86.
constexpr std::uint16_t kEffectRollOrPitch = 0x0001, kEffectUncontrolled = 0x0002, kEffectPitchDown = 0x0004;
constexpr std::uint16_t kEffectGround = 0x0008, kEffectWater = 0x0040, kEffectAlways = 0x0030;
constexpr std::uint16_t kEffectWeapon6 = 0x0080, kEffectWeapon8 = 0x0200;
constexpr std::uint8_t kSurfaceWater = 2;
constexpr std::uint8_t kWeaponEffect6 = 6, kWeaponEffect8 = 8;

constexpr std::uint32_t kDrawFlagNoShadow = 0x2;

// Tuning constants stay in guest memory and are read at each use, so their values cannot be
// assumed from this code.
float K(std::uint32_t address) { return LoadF32(address); }
bool AlternativeLayout(std::uint32_t player) {
  return (LoadU16(GetPlayerPadRecord(player) + kControlOption) & kAlternativeLayout) != 0;
}
float ClampUnit(float v) {
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  return v;
}
// Read-modify-write of one guest word, so the other bits in it survive.
void SetFlag(std::uint32_t address, std::uint32_t bits, bool on) {
  const std::uint32_t word = LoadU32(address);
  StoreU32(address, on ? (word | bits) : (word & ~bits));
}
// Rotation of the angle vector at `angles` into `matrix` (a fresh unit matrix first).
void AngleRotation(std::uint32_t matrix, std::uint32_t angles) {
  // RotateMatrixZXY takes the matrix as both source and destination, so without this reset the
  // previous contents would be folded into the rotation.
  sce::MakeUnitMatrix(matrix);
  RotateMatrixZXY(matrix, matrix, angles);
}
void StoreAngles(std::uint32_t angles, float x, float y, float z) {
  StoreF32(angles, x);
  StoreF32(angles + 4, y);
  StoreF32(angles + 8, z);
  StoreF32(angles + 12, 0.0f);
}

// The roll frame (576 or 528 bytes) shared by the ground and launch rolls:
// the special parameter copy at +0, the inverted heading rotation at +240,
// the heading rotation at +304, its angle vector at +368 and the local
// velocity at +384.
constexpr std::uint32_t kRollInverse = 240, kRollRotation = 304, kRollAngles = 368, kRollLocal = 384;

// Steps shared by the ground and launch rolls: the special parameters, the
// heading rotation and the local velocity with its sideways and vertical
// parts damped by the factor at `damping`, the forward speed taken from it and
// full lift.
void BeginRoll(std::uint32_t q, std::uint32_t unit, std::uint32_t aircraft, std::uint32_t damping) {
  // Only the heading enters the rotation, so the local frame stays level whatever the pitch and
  // bank: x is sideways, y vertical and z forward.
  StoreAngles(q + kRollAngles, 0.0f, LoadF32(unit + u::kHeading), 0.0f);
  AngleRotation(q + kRollRotation, q + kRollAngles);
  sce::InvertRigidMatrix(q + kRollInverse, q + kRollRotation);
  sce::TransformVector(q + kRollLocal, q + kRollInverse, unit + kUnitVelocity);
  // The forward part is taken as it stands; the damping below touches x and y only, so sideways
  // drift dies away without costing forward speed.
  StoreU32(aircraft + a::kForwardSpeed, LoadU32(q + kRollLocal + 8));
  StoreF32(q + kRollLocal, LoadF32(q + kRollLocal) * K(damping));
  StoreF32(q + kRollLocal + 4, LoadF32(q + kRollLocal + 4) * K(damping));
  // Both factors and the flag are set together to keep the rule of UpdateLiftFactors, where the
  // flag is set exactly when either factor is below 1.
  StoreF32(aircraft + a::kLiftFactorB, 1.0f);
  StoreF32(aircraft + a::kLiftFactorA, 1.0f);
  SetFlag(aircraft + a::kStateFlags, sf::kLiftBelowFull, false);
}

// The end of both rolls: the velocity back in the world frame and the
// low-throttle level cleared after a landing.
void EndRoll(std::uint32_t q, std::uint32_t unit, std::uint32_t aircraft) {
  // Relies on the rotation BeginRoll left in the frame, and on the caller having stored its new
  // forward speed in the local z before this call.
  sce::TransformVector(unit + kUnitVelocity, q + kRollRotation, q + kRollLocal);
  if (GetSceneStep() == kStepLanded) StoreF32(aircraft + a::kLowThrottle, 0.0f);
}

}  // namespace

// Accepts indices 0 and 1, the range of the per-player tables; any other index is logged and
// refused.
bool IsPlayerIndex(std::uint32_t unit_index) {
  if (unit_index <= 1) return true;
  LogOnce("aircraft:flight-params-index", platform::kLogWarn, "aircraft", "flight model of unit %u asked for: no player's", unit_index);
  return false;
}

// Returns 0 for a refused index as well as for a parameter word that is itself 0, so callers test
// for 0 before using the address.
std::uint32_t PlayerFlightParams(std::uint32_t unit_index) {
  return IsPlayerIndex(unit_index) ? LoadU32(kFlightParamsWords + 4 * unit_index) : 0;
}

// Turns the roll input into two rates: a yaw rate followed directly in its own field, and a roll
// rate that closes the gap between the current bank and a target bank.
void UpdateBankSteering(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params) {
  const float control = LoadF32(aircraft + a::kControlFactor);
  const float roll = LoadF32(aircraft + a::kRollInput);
  FollowRate(aircraft + a::kYawRate, control * roll * LoadF32(params + fp::kPitchGain) * K(0x40DED4),
             LoadF32(params + fp::kPitchDivisor), LoadF32(params + fp::kPitchDamping), LoadU32(0x40DED8),
             LoadU32(0x40DEDC));
  // Full input with a control factor of 1 asks for 45/180, a quarter, of the word at 0x40DEE0;
  // half input asks for an eighth.
  const float target = control * roll * 45.0f * K(0x40DEE0) / 180.0f;
  const float bank = LoadF32(unit + kUnitBank);
  float error;
  if (K(0x40DEE8) <= bank && bank <= K(0x40DEE4)) {
    error = FpuSub(target, bank);
  } else {
    // Outside the bank window the target changes sign, since left and right swap over once the
    // aircraft is past that window.
    error = FpuSub(-target, bank);
    const float sticks = FpuAdd(LoadF32(aircraft + a::kPitchInput), roll) * 10.0f;
    // Scaling by ten before the integer conversion makes a dead zone: a sum of 0.03 becomes 0.3
    // and then 0, while 0.5 becomes 5. Inside the zone the error is left without the offset and
    // wrap below.
    if (FpuFloatToInt(sticks) != 0) {
      error = FpuAdd(error, K(0x40DEE0));
      if (error > K(0x40DEE0)) error = FpuSub(error, K(0x40DEEC));
    }
  }
  // The cosine of the pitch angle weakens the roll demand as the nose nears the vertical.
  const float roll_target =
      std::min(1.0f, sce::GuestCosine(LoadF32(unit + u::kAngles)) * (error / K(0x40DEF0))) *
      LoadF32(params + fp::kRollGain);
  FollowRate(aircraft + a::kRollRate, roll_target, LoadF32(params + fp::kRollDivisor),
             LoadF32(params + fp::kRollDamping), LoadU32(0x40DEF4), LoadU32(0x40DEF8));
}

// Yaw from the rudder, reduced as sideslip grows and then corrected by the sideslip itself. The
// result replaces the yaw rate, including one UpdateBankSteering has just stored.
void UpdateRudderYaw(std::uint32_t /*unit*/, std::uint32_t aircraft, std::uint32_t params) {
  const float d = sce::GuestSine(K(0x40DEFC) * LoadF32(aircraft + a::kRudderInput) * 0.5f) *
                  LoadF32(aircraft + a::kControlFactor);
  const float sideslip = LoadF32(aircraft + a::kSideslip);
  // The only double-precision step of the terms: one rounding at the end.
  const float g = static_cast<float>((1.0 - std::fabs(static_cast<double>(sideslip))) *
                                     static_cast<double>(d * LoadF32(params + fp::kYawGain)));
  const float slip_gain = LoadF32(params + fp::kSideslipCoupling);
  // While g and d share a sign, both branches add |d| * slip_gain * sideslip. With yaw gain 1,
  // sideslip 0.2 and slip gain 0.5, d = 0.5 gives 0.4 + 0.05 = 0.45, and d = -0.5 gives -0.4 +
  // 0.05 = -0.35.
  const float l = g < 0.0f ? FpuSub(g, d * slip_gain * sideslip) : FpuAdd(g, d * slip_gain * sideslip);
  const float v = FollowRate(aircraft + a::kYawFollower, l, LoadF32(params + fp::kYawDivisor),
                             LoadF32(params + fp::kYawDamping), LoadU32(0x40DF00), LoadU32(0x40DF04));
  // The sideslip correction goes into the yaw rate but not into the follower, so it is not fed
  // back into the next call's smoothing.
  StoreF32(aircraft + a::kYawRate, FpuSub(v, sideslip * slip_gain));
}

// Moves the throttle toward the command, then runs the afterburner and low-throttle levels from
// the new throttle value.
void UpdateThrottle(float command, std::uint32_t aircraft) {
  float step = FpuSub(command, LoadF32(aircraft + a::kThrottle));
  // Only the direction of the difference counts: the throttle moves by a fixed step per call
  // however far away the command is. An equal command leaves the step at 0.
  if (step > 0.0f) step = K(0x40DE9C);
  if (step < 0.0f) step = K(0x40DEA0);
  float throttle = FpuAdd(LoadF32(aircraft + a::kThrottle), step);
  // A negative command, used for braking on the ground, therefore just runs the throttle down to
  // 0.
  if (throttle > 1.0f) throttle = 1.0f;
  if (throttle < 0.0f) throttle = 0.0f;
  StoreF32(aircraft + a::kThrottle, throttle);

  float burner = LoadF32(aircraft + a::kAfterburner);
  const std::uint16_t scene_step = GetSceneStep();
  // With the engine off the burner level drops at once, and the state flags are left as they were.
  if (scene_step == kStepEngineOff0 || scene_step == kStepEngineOff1 || scene_step == kStepEngineOff2) {
    burner = 0.0f;
  } else {
    const std::uint32_t flags_address = aircraft + a::kStateFlags;
    std::uint32_t flags = LoadU32(flags_address);
    if (throttle >= K(0x40DEA4)) {
      // kAfterburner is the lasting state, while kAfterburnerOn marks the call on which it lit.
      // The first call at or above the threshold sets both; the next one still there clears the
      // mark. The branch below does the same with kAfterburnerOff on the way down.
      if ((flags & sf::kAfterburner) != 0) {
        flags &= ~sf::kAfterburnerOn;
      } else {
        flags |= sf::kAfterburner | sf::kAfterburnerOn;
      }
      if (burner < 1.0f) burner = FpuAdd(burner, K(0x40DEA8));
    } else {
      if ((flags & sf::kAfterburner) != 0) {
        flags = (flags & ~sf::kAfterburner) | sf::kAfterburnerOff;
      } else {
        flags &= ~sf::kAfterburnerOff;
      }
      if (burner > 0.0f) burner = FpuSub(burner, K(0x40DEAC));
    }
    StoreU32(flags_address, flags);
  }

  float low = LoadF32(aircraft + a::kLowThrottle);
  // Runs opposite to the throttle: the level builds up while the throttle is at or under the
  // threshold and drains above it.
  if (throttle <= K(0x40DEB0)) {
    if (low < 1.0f) low = FpuAdd(low, K(0x40DEB4));
  } else if (low > 0.0f) {
    low = FpuSub(low, K(0x40DEB8));
  }
  // The ramps test the level before adding a step, so a step can carry it past 0 or 1; the clamp
  // brings it back.
  StoreF32(aircraft + a::kAfterburner, ClampUnit(burner));
  StoreF32(aircraft + a::kLowThrottle, ClampUnit(low));
}

// Interpolates the speed bounds and the reference speed linearly over height. Height is negative
// upward, so y below a breakpoint means the aircraft is above it. Altitudes A and C must be
// nonzero and differ from B, or the divisions below have a zero divisor.
void UpdateSpeedEnvelope(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params) {
  const float y = LoadF32(unit + 4);
  const float alt_a = LoadF32(params + fp::kEnvelopeAltitudeA);
  const float alt_b = LoadF32(params + fp::kEnvelopeAltitudeB);
  const float alt_c = LoadF32(params + fp::kEnvelopeAltitudeC);
  const float upper_a = LoadF32(params + fp::kUpperBoundAtA);
  const float both_b = LoadF32(params + fp::kBoundsAtB);
  const float lower_c = LoadF32(params + fp::kLowerBoundAtC);
  const bool below_a = y < alt_a;
  const float end_alt = below_a ? alt_b : 0.0f;
  const float end_upper = below_a ? both_b : LoadF32(params + fp::kUpperBoundAtZero);
  // Above A the line runs from A to B, otherwise from A to zero height. With A = -1000 at 800 and
  // B = -3000 at 600, y = -2000 gives 800 + (-200 * -1000) / -2000 = 700. Past B the line simply
  // continues, as y is not clamped.
  StoreF32(aircraft + a::kSpeedUpperBound,
           FpuAdd(upper_a, FpuDiv(FpuSub(end_upper, upper_a) * FpuSub(y, alt_a), FpuSub(end_alt, alt_a))));

  const float lower_zero = LoadF32(params + fp::kLowerBoundAtZero);
  float lower;
  // Both pieces give lower_c at altitude C, so the bound has no jump there. At B it reaches
  // both_b, the same value as the upper bound, and the envelope closes.
  if (y < alt_c) {
    lower = FpuAdd(lower_c, FpuDiv(FpuSub(both_b, lower_c) * FpuSub(y, alt_c), FpuSub(alt_b, alt_c)));
  } else {
    lower = FpuAdd(lower_zero, FpuDiv(FpuSub(lower_c, lower_zero) * y, alt_c));
  }
  StoreF32(aircraft + a::kSpeedLowerBound, lower);

  // From C upward the reference stays at lower_c; below C it slides toward its zero-height value,
  // meeting lower_c at C.
  float reference = lower_c;
  if (y >= alt_c) {
    const float ref_zero = LoadF32(params + fp::kReferenceAtZero);
    reference = FpuAdd(ref_zero, FpuDiv(FpuSub(lower_c, ref_zero) * y, alt_c));
  }
  StoreF32(aircraft + a::kReferenceSpeed, reference);
}

// Needs the bounds and reference speed of UpdateSpeedEnvelope for the same height, and supplies
// the factors used by the bank, rudder and turn terms.
void UpdateLiftFactors(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params) {
  const float s = LoadF32(aircraft + a::kForwardSpeed);
  const float lo = LoadF32(aircraft + a::kSpeedLowerBound);
  const float ref = LoadF32(aircraft + a::kReferenceSpeed);
  const float band1 = LoadF32(params + fp::kLiftBandWidth0);
  // Rises from 0 at one band width under the lower bound to 1 at the bound: with a bound of 200
  // and a width of 50, a speed of 175 gives 0.5.
  const float lift = ClampUnit(FpuDiv(FpuSub(s, FpuSub(lo, band1)), band1));
  StoreF32(aircraft + a::kLiftFactorA, lift);
  // This factor starts where the first one ends: 0 at the lower bound and 1 one band width above
  // it.
  const float lift_speed = ClampUnit(FpuDiv(FpuSub(s, lo), LoadF32(params + fp::kLiftBandWidth1)));
  StoreF32(aircraft + a::kLiftFactorB, lift_speed);
  // Runs the other way, from 0 at the reference speed to 1 at the lower bound.
  float control = ClampUnit(FpuDiv(FpuSub(ref, s), FpuSub(ref, lo)));
  // Near the ground (within 2048 below the aircraft's height) the factor rises.
  const float ground = GetTerrainHeight(GetTerrainMap(), unit);
  // The factor is 1/2048. On the ground the difference is 0 and g is 1; at 1024 units up it is
  // -1024 and g is 0.5; from 2048 units up g is 0.
  float g = ClampUnit(FpuAdd(FpuSub(LoadF32(unit + 4), ground) * 0.00048828125f, 1.0f));
  if (g > control) {
    control = g;
  } else {
    g = control;
  }
  // The larger of the slow-speed and near-ground values raises the control factor above 1, but
  // lift_speed scales the whole: with g 0.5 and gain 0.4 it is 1.2 at full lift and 0 at or under
  // the lower bound, where roll and rudder inputs lose their effect.
  StoreF32(aircraft + a::kControlFactor, FpuAdd(g * LoadF32(params + fp::kHeightFactorGain), 1.0f) * lift_speed);
  SetFlag(aircraft + a::kStateFlags, sf::kLiftBelowFull, lift < 1.0f || lift_speed < 1.0f);
}

// Bends the velocity vector by a sink and a turn angle while the wheel flag is clear, then adds
// the low-speed sink in either case.
void UpdateTurnAndSink(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t params) {
  if ((LoadU32(aircraft + a::kStateFlags) & sf::kWheelDown) == 0) {
    // +0 matrix, +64 angle vector, +80 the velocity in the heading frame.
    GuestFrame frame(224);
    const std::uint32_t m = frame.at(0), angles = frame.at(64), v = frame.at(80);
    const float heading = LoadF32(unit + u::kHeading);
    // Turning by minus the heading removes it from the velocity, so the sink and turn angles act
    // about the aircraft's level axes; the same matrix slot is rebuilt with plus the heading to go
    // back.
    StoreAngles(angles, 0.0f, -heading, 0.0f);
    AngleRotation(m, angles);
    sce::TransformVector(v, m, unit + kUnitVelocity);

    float d = LoadF32(unit + kUnitBank);
    // Shifts zero and negative banks up by one offset so that the bands below can compare positive
    // angles alone.
    if (d <= 0.0f) d = FpuAdd(d, K(0x40DF10));
    const float c = sce::GuestCosine(d);
    float f = 0.0f;
    // The share of lift lost to banking: a cosine of 0.5 gives 0.5 here. The middle bands scale
    // the cosine by a guest word instead, and a bank beyond the last limit leaves f at 0.
    if (d <= K(0x40DF14)) {
      f = FpuSub(1.0f, c);
    } else if (d <= K(0x40DF18) || d <= K(0x40DF1C)) {
      f = FpuAdd(c * K(0x40DF20), 1.0f);
    } else if (d <= K(0x40DF24)) {
      f = FpuSub(1.0f, c);
    }
    const float lift_speed = LoadF32(aircraft + a::kLiftFactorB);
    // Whichever costs more lift, low speed or bank, drives the sink; the two are not added.
    const float m_factor = std::max(FpuSub(1.0f, lift_speed), f);
    const float t = FpuSub(K(0x40DF28), LoadF32(unit + u::kAngles)) / K(0x40DF2C);
    FollowRate(aircraft + a::kSinkFollower,
               FpuAdd(m_factor * LoadF32(params + fp::kSinkGain) * t,
                      FpuSub(1.0f, LoadF32(aircraft + a::kLiftFactorA)) * LoadF32(params + fp::kLiftDeficitSinkGain) * t),
               LoadF32(params + fp::kSinkFollowerDivisor), LoadF32(params + fp::kSinkFollowerDamping), LoadU32(0x40DF30),
               LoadU32(0x40DF34));
    // The sine gives the turn its direction and strength from the bank, and lift_speed removes the
    // turn demand at the lower speed bound.
    const float w = FollowRate(aircraft + a::kTurnFollower,
                               sce::GuestSine(d) * LoadF32(params + fp::kTurnGain) * lift_speed,
                               LoadF32(params + fp::kTurnFollowerDivisor), LoadF32(params + fp::kTurnFollowerDamping),
                               LoadU32(0x40DF38), LoadU32(0x40DF3C));
    StoreAngles(angles, LoadF32(aircraft + a::kSinkFollower), w, 0.0f);
    AngleRotation(m, angles);
    sce::TransformVector(v, m, v);
    StoreAngles(angles, 0.0f, heading, 0.0f);
    AngleRotation(m, angles);
    sce::TransformVector(unit + kUnitVelocity, m, v);
  }

  const float ref = LoadF32(aircraft + a::kReferenceSpeed);
  const float s = LoadF32(aircraft + a::kForwardSpeed);
  // Runs after the velocity is back in the world frame, so the sink acts along world y and is not
  // turned with the flight path.
  if (ref > s) {
    const float lo = LoadF32(aircraft + a::kSpeedLowerBound);
    // The share grows from 0 at the reference speed to 1 at the lower bound and is held at 1 under
    // it: with 300 and 200, a speed of 250 takes half of the word.
    const float sink = FpuSub(1.0f, std::max(0.0f, FpuDiv(FpuSub(s, lo), FpuSub(ref, lo)))) * K(0x40DF40);
    StoreF32(aircraft + a::kSinkSpeed, sink);
    StoreF32(unit + kUnitVelocity + 4, FpuAdd(LoadF32(unit + kUnitVelocity + 4), sink));
  } else {
    StoreF32(aircraft + a::kSinkSpeed, 0.0f);
  }
}

// Fills a private parameter block for the rolls: most fields come from the player's aircraft, the
// speed envelope from fixed words. With no parameters it returns with the destination untouched,
// so callers check for them first.
void BuildSpecialFlightParams(std::uint32_t destination, std::uint32_t unit_index) {
  const std::uint32_t p = PlayerFlightParams(unit_index);
  if (p == 0) return;
  auto copy = [&](std::uint32_t first, std::uint32_t last) {
    // The last offset is included, so copy(0, 64) moves 17 words.
    for (std::uint32_t offset = first; offset <= last; offset += 4) StoreU32(destination + offset, LoadU32(p + offset));
  };
  copy(0, 64);
  copy(fp::kAcceleration, fp::kBraking);
  copy(fp::kNoseDownFactor, fp::kSideslipCoupling);
  copy(fp::kRollDivisor, fp::kTurnFollowerDamping);
  copy(fp::kLiftDeficitSinkGain, fp::kLiftDeficitSinkGain);
  StoreU32(destination + fp::kEnvelopeAltitudeA, LoadU32(0x40DF50));
  StoreU32(destination + fp::kEnvelopeAltitudeB, LoadU32(0x40DF54));
  // One word serves all three upper-bound points, which makes the upper bound the same at every
  // height.
  StoreU32(destination + fp::kUpperBoundAtA, LoadU32(0x40DF44));
  StoreU32(destination + fp::kBoundsAtB, LoadU32(0x40DF44));
  StoreU32(destination + fp::kUpperBoundAtZero, LoadU32(0x40DF44));
  StoreU32(destination + fp::kLowerBoundAtZero, LoadU32(0x40DF58));
  StoreU32(destination + fp::kReferenceAtZero, LoadU32(0x40DF5C));
  StoreU32(destination + fp::kEnvelopeAltitudeC, LoadU32(0x40DF48));
  StoreU32(destination + fp::kLowerBoundAtC, LoadU32(0x40DF4C));
  StoreU32(destination + fp::kLiftBandWidth0, LoadU32(0x40DF60));
  StoreU32(destination + fp::kLiftBandWidth1, LoadU32(0x40DF64));
  // Pitch and roll gains are halved and the sink and turn gains below are doubled in the copy
  // alone; the aircraft's own parameters keep their values.
  StoreF32(destination + fp::kPitchGain, LoadF32(p + fp::kPitchGain) * 0.5f);
  StoreF32(destination + fp::kRollGain, LoadF32(p + fp::kRollGain) * 0.5f);
  StoreF32(destination + fp::kSinkGain, FpuAdd(LoadF32(p + fp::kSinkGain), LoadF32(p + fp::kSinkGain)));
  StoreF32(destination + fp::kTurnGain, FpuAdd(LoadF32(p + fp::kTurnGain), LoadF32(p + fp::kTurnGain)));
}

// Maps the inputs from -1..1 to 0..1 positions, so a centred stick gives 0.5.
void UpdateControlSurfaceValues(std::uint32_t unit_index) {
  if (!IsPlayerIndex(unit_index)) return;
  const std::uint32_t aircraft = LoadU32(GetUnitByIndex(unit_index) + u::kAircraft);
  StoreF32(aircraft + a::kPitchSurface, FpuAdd(LoadF32(aircraft + a::kPitchInput), 1.0f) * 0.5f);
  const float roll_surface = FpuAdd(LoadF32(aircraft + a::kRollInput), 1.0f) * 0.5f;
  StoreF32(aircraft + a::kRollSurface, roll_surface);
  // In the alternative layout the rudder surface follows the roll surface, scaled about the centre
  // 0.5.
  StoreF32(aircraft + a::kRudderSurface, AlternativeLayout(unit_index)
                                          ? FpuAdd(FpuSub(roll_surface, 0.5f) * K(0x40DD94), 0.5f)
                                          : FpuAdd(LoadF32(aircraft + a::kRudderInput), 1.0f) * 0.5f);
  const float nozzle = LoadF32(aircraft + a::kNozzle);
  if ((LoadU32(aircraft + a::kStateFlags) & sf::kAfterburner) != 0) {
    // With the afterburner lit the nozzle is set directly, from 0.5 at level 0 to 0 at level 1.
    // Otherwise it closes a fixed fraction of its gap to half the throttle on each call.
    StoreF32(aircraft + a::kNozzle, FpuSub(0.5f, LoadF32(aircraft + a::kAfterburner) * 0.5f));
  } else {
    StoreF32(aircraft + a::kNozzle,
             FpuAdd(nozzle, FpuSub(LoadF32(aircraft + a::kThrottle) * 0.5f, nozzle) * K(0x40DD98)));
  }
  StoreU32(aircraft + a::kForwardSpeedCopy, LoadU32(aircraft + a::kForwardSpeed));
}

// Rebuilds the unit's effect halfword from nothing on every call, so a bit lasts only as long as
// its condition holds.
void UpdateAircraftEffectFlags(std::uint32_t unit_index) {
  const std::uint32_t p = PlayerFlightParams(unit_index);
  if (p == 0) return;
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  StoreU16(unit + u::kFrameWord, 0);
  const std::uint32_t draw_flags =
      LoadU32(LoadU32(kFlightModelSetWord) + model_set_field::kDrawFlags) + 4 * unit_index;
  // The draw bit is the inverse of the mission bit: it is set while the mission bit is clear. Each
  // unit has its own word in the table.
  SetFlag(draw_flags, kDrawFlagNoShadow, (GetMissionStateFlags() & kMissionNoShadow) == 0);

  std::uint16_t bits = 0;
  // Dividing by the gains turns the rates into shares of what the aircraft can reach, so the same
  // thresholds fit different aircraft. Both divisors must be nonzero.
  const float c = LoadF32(aircraft + a::kRollRate) / LoadF32(p + fp::kRollGain);
  const float f =
      LoadF32(aircraft + a::kPitchRate) / FpuSub(LoadF32(p + fp::kPitchGain), LoadF32(p + fp::kAngleOfAttackCoupling));
  if (c > K(0x40DE84) || c < K(0x40DE88) || f < K(0x40DE8C)) bits |= kEffectRollOrPitch;
  if (f < K(0x40DE90)) bits |= kEffectPitchDown;
  bits |= LoadU8(aircraft + a::kSurfaceType) == kSurfaceWater ? (kEffectGround | kEffectWater) : kEffectGround;
  bits |= kEffectAlways;

  const std::uint8_t kind = LoadU8(aircraft + a::kSpecialKind);
  const std::uint32_t counters = aircraft + a::kWeaponEffectFrames0;
  const std::uint32_t handles = aircraft + a::kFlagEffects;
  if (kind == kWeaponEffect6) {
    // Counts calls, not time: a counter of 3 sets the bit on three calls, and the fourth finds 0
    // and resets the effect handle to -1.
    const std::uint8_t counter = LoadU8(counters);
    if (counter == 0) {
      StoreS32(handles, -1);
    } else {
      bits |= kEffectWeapon6;
      StoreU8(counters, static_cast<std::uint8_t>(counter - 1));
    }
  } else if (kind == kWeaponEffect8) {
    for (std::uint32_t j = 0; j < 2; ++j) {
      const std::uint8_t counter = LoadU8(counters + j);
      if (counter != 0) {
        // The two counters of this kind drive neighbouring bits, 0x200 for the first and 0x400 for
        // the second.
        bits |= static_cast<std::uint16_t>(kEffectWeapon8 << j);
        StoreU8(counters + j, static_cast<std::uint8_t>(counter - 1));
      } else {
        StoreS32(handles + 4 * j, -1);
      }
    }
  }
  if ((LoadU32(unit + u::kFlags) & kUnitControllable) == 0) {
    bits |= kEffectUncontrolled;
  } else {
    bits &= static_cast<std::uint16_t>(~kEffectUncontrolled);
  }
  StoreU16(unit + u::kFrameWord, bits);
}

// Moves the aircraft along the ground on its heading: speed from throttle and braking, yaw from
// steering. One mission flag selects a held roll with constant braking, which can also hand over
// to the launch roll.
void UpdateGroundRoll(std::uint32_t unit_index) {
  if (PlayerFlightParams(unit_index) == 0) return;
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  GuestFrame frame(576);
  const std::uint32_t q = frame.at(0);
  BuildSpecialFlightParams(q, unit_index);
  const std::uint32_t mission_flags = GetMissionStateFlags();
  const bool held = (mission_flags & kMissionHeldRoll) != 0;
  const float braking = LoadF32(q + fp::kBraking);
  // Changes the braking in the frame's copy, so the adjustment does not build up from call to
  // call.
  StoreF32(q + fp::kBraking, held ? FpuAdd(braking, braking) : braking * K(0x40DFC0));
  BeginRoll(q, unit, aircraft, 0x40DFC4);

  const std::uint16_t step = GetSceneStep();
  // A full stop: velocity, rates and both followers are cleared, and returning here keeps EndRoll
  // from writing the old local velocity back.
  if (step == kStepEngineOff2) {
    ZeroVector4(unit + kUnitVelocity);
    ZeroVector4(aircraft + a::kPitchRate);
    StoreF32(aircraft + a::kYawFollower, 0.0f);
    StoreF32(aircraft + a::kPitchFollower, 0.0f);
    return;
  }
  // BeginRoll has already refreshed the forward speed and lift fields; the unit's velocity and
  // angles stay as they were.
  if (step == kStepFrozen) return;

  const std::uint32_t local = q + kRollLocal;
  if (step == kStepSpecialStart && held) {
    // The start word is a two-state switch. At 0 the roll below runs until the speed is exactly 0,
    // which its clamp makes reachable; the aircraft is then placed at the start position and the
    // word becomes 1.
    if (LoadU32(kSpecialStartWord) == 0 && LoadF32(local + 8) == 0.0f) {
      StoreU32(unit + 0, LoadU32(0x40DFC8));
      StoreF32(unit + 4, -105.0f);
      StoreU32(unit + 8, LoadU32(0x40DFCC));
      StoreU32(unit + u::kHeading, LoadU32(0x40DFD0));
      StoreU32(kSpecialStartWord, 1);
    }
    if (LoadU32(kSpecialStartWord) == 1) {
      UpdateLaunchRoll(unit_index);
      // Ends the launch state once all the wheel flags are clear or the control bit is set, so the
      // next call takes the ordinary path again.
      if ((LoadU32(aircraft + a::kStateFlags) & sf::kAllWheelsDown) == 0) StoreU32(kSpecialStartWord, 0);
      if ((LoadU8(GetPlayerControlRecord(0) + 8) & 0x4) != 0) StoreU32(kSpecialStartWord, 0);
      return;
    }
  }

  const float input = LoadF32(aircraft + a::kThrottleInput);
  float speed = LoadF32(aircraft + a::kForwardSpeed);
  if (!held) {
    UpdateThrottle(input, aircraft);
    // In this step the command is lowered by a guest word but never below -1, which limits the
    // extra slowing to full braking.
    const float command = step == kStepEngineOff1 ? std::max(-1.0f, FpuSub(input, K(0x40DFD8))) : input;
    // The sign of the command picks the rate: 0.5 with acceleration 4 adds 2, and -0.5 with
    // braking 4 takes 2 away.
    speed = FpuAdd(speed,
                   command * (command > 0.0f ? LoadF32(q + fp::kAcceleration) : LoadF32(q + fp::kBraking)));
    if (speed < 0.0f) speed = 0.0f;
    StoreF32(local + 8, speed);
    // Up is negative y, so taking the word off the local y, once past the zero-height reference
    // speed, is what starts the lift-off.
    if (LoadF32(q + fp::kReferenceAtZero) < speed) StoreF32(local + 4, FpuSub(LoadF32(local + 4), K(0x40DFDC)));
  } else {
    UpdateThrottle(std::max(input, 0.0f), aircraft);
    // The brake acts on every held call and the input has to beat it: at speed 10, input 0.5,
    // acceleration 4 and braking 3, the result is 10 + 4 - 3 = 11. A negative input adds no
    // further braking.
    const float push = input > 0.0f ? FpuAdd(input, input) * LoadF32(q + fp::kAcceleration) : 0.0f;
    speed = FpuSub(FpuAdd(speed, push), LoadF32(q + fp::kBraking));
    if (speed < 0.0f) speed = 0.0f;
    StoreF32(local + 8, speed);
    if (LoadF32(q + fp::kReferenceAtZero) < speed) StoreF32(local + 4, FpuSub(LoadF32(local + 4), K(0x40DFD4)));
    if (speed > 0.0f) {
      StoreF32(aircraft + a::kWheelExtensions, 0.0f);
      StoreF32(aircraft + a::kWheelExtensionSpeeds, 0.0f);
    }
  }
  StoreF32(aircraft + a::kForwardSpeed, speed);
  StartVibration(static_cast<std::int32_t>(unit_index), 3, 0.0f, speed);

  const float steer = LoadF32(aircraft + (AlternativeLayout(unit_index) ? a::kRollInput : a::kRudderInput));
  // Steering fades in over the first unit of speed, so 0.4 gives 40 percent. At a standstill the
  // branch below clears the rates and followers, and the aircraft cannot turn on the spot.
  const float k = std::min(1.0f, speed);
  if (k > 0.0f) {
    StoreF32(aircraft + a::kYawRate,
             FollowRate(aircraft + a::kYawFollower, steer * LoadF32(q + fp::kYawGain) * k,
                        LoadF32(q + fp::kYawDivisor), LoadF32(q + fp::kYawDamping), LoadU32(0x40DFE0),
                        LoadU32(0x40DFE4)));
  } else {
    ZeroVector4(aircraft + a::kPitchRate);
    StoreF32(aircraft + a::kYawFollower, 0.0f);
    StoreF32(aircraft + a::kPitchFollower, 0.0f);
  }
  ComposeRotationAngles(unit + u::kAngles, unit + u::kAngles, aircraft + a::kPitchRate);
  EndRoll(q, unit, aircraft);
}

// Straight run along the current heading: steering is not read and the angles are not changed. It
// makes its own frame and its own BeginRoll and EndRoll calls, so the caller must not finish its
// roll afterwards.
void UpdateLaunchRoll(std::uint32_t unit_index) {
  if (PlayerFlightParams(unit_index) == 0) return;
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  GuestFrame frame(528);
  const std::uint32_t q = frame.at(0);
  BuildSpecialFlightParams(q, unit_index);
  BeginRoll(q, unit, aircraft, 0x40DFE8);
  const float input = LoadF32(aircraft + a::kThrottleInput);
  UpdateThrottle(std::max(0.0f, input), aircraft);
  const std::uint32_t local = q + kRollLocal;
  float speed = LoadF32(aircraft + a::kForwardSpeed);
  // Up to the threshold the speed is left alone until the afterburner level reaches 1; then it
  // jumps to the special lower bound at zero height. Past the threshold the input accelerates or
  // brakes as on the ground.
  if (speed <= K(0x40DFEC)) {
    if (LoadF32(aircraft + a::kAfterburner) >= 1.0f) speed = LoadF32(q + fp::kLowerBoundAtZero);
  } else {
    speed = FpuAdd(speed,
                   input * (input > 0.0f ? LoadF32(q + fp::kAcceleration) : LoadF32(q + fp::kBraking)));
    if (speed < 0.0f) speed = 0.0f;
  }
  StoreF32(aircraft + a::kForwardSpeed, speed);
  StoreF32(local + 8, speed);
  StartVibration(static_cast<std::int32_t>(unit_index), 3, 0.0f, speed);
  EndRoll(q, unit, aircraft);
}

// Lets a wreck drop until it has settled. The falling flag is cleared here and not set, so a unit
// without it is simply held still.
void UpdateWreckFall(std::uint32_t unit_index) {
  if (!IsPlayerIndex(unit_index)) return;
  const std::uint32_t unit = GetUnitByIndex(unit_index);
  const std::uint32_t aircraft = LoadU32(unit + u::kAircraft);
  const std::uint16_t contacts = LoadU16(aircraft + a::kProbeContacts);
  // More than one contact, or either of the bits in 0x1010, ends the fall; one other contact alone
  // lets it go on.
  if (LoadU16(aircraft + a::kProbeContactCount) > 1 || (contacts & 0x1010) != 0) {
    SetFlag(unit + u::kFlags, kUnitFalling, false);
  }
  if ((LoadU32(unit + u::kFlags) & kUnitFalling) == 0) {
    ZeroVector4(unit + kUnitVelocity);
    return;
  }
  StoreF32(unit + kUnitVelocity + 4, FpuAdd(LoadF32(unit + kUnitVelocity + 4), K(0x40DFF0)));
  // A contact on one side alone changes the yaw rate a little on each call, so the wreck spins up
  // round it; with both sides touching neither change applies.
  const bool left = (contacts & 0x400) != 0, right = (contacts & 0x800) != 0;
  if (left && !right) StoreF32(aircraft + a::kYawRate, FpuAdd(LoadF32(aircraft + a::kYawRate), K(0x40DFF4)));
  if (right && !left) StoreF32(aircraft + a::kYawRate, FpuAdd(LoadF32(aircraft + a::kYawRate), K(0x40DFF8)));
  ComposeRotationAngles(unit + u::kAngles, unit + u::kAngles, aircraft + a::kPitchRate);
}

}  // namespace tavo::game
