/*
 * Carries the wheel contact of one player aircraft through a frame as a fixed chain of steps on
 * guest memory. A wheel position is found by posing the model's wheel channels, reading the joint
 * matrix and turning it by the aircraft's attitude, so pose and rotation must be current before a
 * point is taken. Ground heights are looked up once, under the fully extended wheels, and reused
 * for touch-down, lift-off and the final height correction. Heights grow downwards: a larger y is
 * lower. The contact byte, the extensions and their speeds stay in the aircraft block as the next
 * frame's starting point.
 */
#include "aircraft/player/landing_gear.h"

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/ground_queries.h"
#include "aircraft/player/scene_accessors.h"
#include "camera/stand_ins.h"
#include "effects/effect_spawning.h"
#include "effects/stand_ins.h"
#include "flight/unit_records.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "input/vibration.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/positional_sound.h"
#include "vu0_math.h"
#include "world/models/model_channels.h"
#include "world/models/model_sets.h"
#include "world/models/part_animation.h"
#include "world/terrain/terrain_collision.h"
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
namespace gc = gear_constant;
namespace uf = unit_field;

constexpr std::uint32_t kUnitVelocity = unit_rec::kVelocity;
constexpr std::uint32_t kUnitPitch = uf::kAngles;
constexpr std::uint32_t kUnitYaw = uf::kHeading;
constexpr std::uint32_t kUnitRoll = uf::kAngles + 8;
// Unit table header byte: the carrier's unit index on carrier missions.
constexpr std::uint32_t kHeaderCarrier = 136;

constexpr std::uint32_t kGearDownLocked = 3;
constexpr std::uint32_t kWheels = 3;
// Model nodes of the wheels and the channels that extend them.
constexpr std::int32_t kWheelNode = 27;
constexpr std::int32_t kGearChannel = 43;

// MissionState +32.
constexpr std::uint32_t kMissionAirfield = 0x1000000;
constexpr std::uint32_t kMissionCarrier = 0x2000000;

// Since y grows downwards, 100 stands for ground below the wheels: a wheel at -95 compares as
// above it and doesn't touch down.
constexpr float kNoGround = 100.0f;
// The top is the smaller number because y grows downwards. A hit outside this band is replaced:
// -90 becomes -95.5, while -95.2 is kept.
constexpr float kDeckTop = -96.0f, kDeckBottom = -94.0f, kDeckHeight = -95.5f;
constexpr std::uint8_t kSurfaceCarrierDeck = 129;
constexpr std::uint8_t kDustFrames = 120;
constexpr std::uint16_t kReplayScene = 21;
constexpr std::int32_t kTouchDownVibration = 2;
constexpr float kOffRunwayLimit = 3.0f;

float Constant(std::uint32_t address) { return LoadF32(address); }
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Holds guest addresses, not values, and owns none of them: the matrices and vectors lie in the
// caller's GuestFrame, so a Gear must not outlive it. Extension 1 is a fully extended wheel, 0 a
// fully compressed one.
struct Gear {
  std::uint32_t player;
  std::uint32_t unit;
  std::uint32_t aircraft;
  std::uint32_t model_set;
  std::uint32_t rotation;  // guest matrix R
  std::uint32_t node;      // guest matrix of a wheel node
  std::uint32_t local;     // guest vector: the node's origin
  std::uint32_t turned;    // guest vector: R applied to it

  std::uint32_t Extension(std::uint32_t k) const { return aircraft + af::kWheelExtensions + 4 * k; }
  std::uint32_t Speed(std::uint32_t k) const { return aircraft + af::kWheelExtensionSpeeds + 4 * k; }

  // Writes the channels first and then resets the joint matrices, so that WheelPoint reads the new
  // pose and not the one before. The pose stays until the next call.
  void PoseWheels(float e0, float e1, float e2) const {
    const float e[kWheels] = {e0, e1, e2};
    for (std::int32_t k = 0; k < 3; ++k) {
      SetModelSetChannel(e[k], model_set, static_cast<std::int32_t>(player), kGearChannel + k);
    }
    ResetModelJointMatrices(model_set, player);
  }
  void PoseFromExtensions() const {
    PoseWheels(LoadF32(Extension(0)), LoadF32(Extension(1)), LoadF32(Extension(2)));
  }
  void UpdateRotation() const {
    sce::MakeUnitMatrix(rotation);
    RotateMatrixZXY(rotation, rotation, unit + uf::kAngles);
  }
  // Where wheel k will be after this frame's movement, in the current pose.
  void WheelPoint(std::uint32_t out, std::uint32_t k) const {
    GetFlightJointMatrix(node, static_cast<std::int32_t>(player), kWheelNode + static_cast<std::int32_t>(k));
    // The node's origin goes through the joint matrix, then through the attitude; position and
    // velocity are added last. PoseWheels and UpdateRotation must have run before.
    sce::TransformVector(local, node, local + 16);
    sce::TransformVector(turned, rotation, local);
    for (std::uint32_t c = 0; c < 12; c += 4) {
      StoreF32(out + c, FpuAdd(FpuAdd(LoadF32(unit + c), LoadF32(turned + c)), LoadF32(unit + kUnitVelocity + c)));
    }
    StoreF32(out + 12, 1.0f);
  }
};

// The ground's y under the wheel point w, or kNoGround.
float GroundUnderWheel(const Gear& g, std::uint32_t w, std::uint32_t scratch) {
  // Uses 144 bytes of the caller's scratch area. UpdateLandingGear passes offset 288, so this ends
  // at 432, below the angles at 448; a larger layout here means moving those.
  const std::uint32_t start = scratch, end = scratch + 16, hit = scratch + 32, normal = scratch + 48;
  const std::uint32_t surface = scratch + 64, matrix = scratch + 80;
  for (std::uint32_t c = 0; c < 16; c += 4) {
    StoreF32(start + c, LoadF32(w + c));
    StoreF32(end + c, LoadF32(w + c));
  }
  // The probe starts above the wheel, so ground is also found for a wheel that has already sunk
  // under it. A wheel at -95 is tested from -159 to -31.
  StoreF32(start + 4, FpuSub(LoadF32(w + 4), 64.0f));
  StoreF32(end + 4, FpuAdd(LoadF32(w + 4), 64.0f));
  const std::uint32_t mission = GetMissionStateFlags();
  if ((mission & kMissionAirfield) != 0) {
    if (IntersectSegmentTerrain(GetTerrainMap(), hit, surface, start, end, normal) == 1) return LoadF32(hit + 4);
    return kNoGround;
  }
  if ((mission & kMissionCarrier) == 0) return kNoGround;
  const std::uint32_t index = LoadU8(GetUnitTableInfo() + kHeaderCarrier);
  const std::uint32_t carrier = GetUnitByIndex(index);
  if (carrier == 0) return kNoGround;
  sce::MakeUnitMatrix(matrix);
  RotateMatrixZXY(matrix, matrix, carrier + uf::kAngles);
  sce::TranslateMatrix(matrix, matrix, carrier + uf::kPosition);
  if (TestSegmentAgainstMesh(GetUnitModelTable(), hit, start, end, matrix, normal,
                             LoadU8(carrier + uf::kSpawnIndex)) == 0) {
    return kNoGround;
  }
  // Replaces the surface type that CheckSurfaceAndArea stored earlier in the frame, so the gear
  // has to run after it for the deck to win.
  StoreU8(g.aircraft + af::kSurfaceType, kSurfaceCarrierDeck);
  const float y = LoadF32(hit + 4);
  return y < kDeckTop || y > kDeckBottom ? kDeckHeight : y;
}

bool OnRunway(std::uint32_t p) {
  const float x = LoadF32(p), z = LoadF32(p + 8);
  return x >= kRunwayMinX && x <= kRunwayMaxX && z >= kRunwayMinZ && z <= kRunwayMaxZ;
}

void CountDownDust(std::uint32_t aircraft) {
  for (std::uint32_t k = 0; k < kWheels; ++k) {
    const std::uint32_t timer = aircraft + af::kDustTimers + k;
    const std::uint8_t t = LoadU8(timer);
    // A timer at zero is left alone, because 0 minus 1 would wrap to 255 and hold back the dust
    // effect again.
    if (t != 0) StoreU8(timer, static_cast<std::uint8_t>(t - 1));
  }
}

// Starts the one-time effects of a wheel's first contact. The caller skips wheels whose contact
// bit is set and sets the bit before calling, so a wheel that stays down doesn't start them again.
void TouchDown(const Gear& g, std::uint32_t k, std::uint32_t point) {
  StartVibration(static_cast<std::int32_t>(g.player), kTouchDownVibration, 0.0f, 0.0f);
  const std::uint32_t record = kTouchDownRecords + kTouchDownRecordSize * k;
  const std::uint32_t word = k == 0 ? 0 : 1;
  StoreU32(record, word);
  for (std::uint32_t c = 0; c < 16; c += 4) {
    StoreU32(record + 16 + c, LoadU32(g.unit + kUnitVelocity + c));
    StoreU32(record + 32 + c, LoadU32(point + c));
  }
  AddLoopSound(record);
  if (GetSceneStep() == kReplayScene) {
    LogReplayTyped(2, static_cast<std::int32_t>(k), static_cast<std::int32_t>(word), point,
                   static_cast<std::int32_t>(g.unit + kUnitVelocity));
  }
  const std::uint32_t dust = g.aircraft + af::kDustTimers + k;
  if (LoadU8(dust) == 0) {
    SpawnPool5D880Effect(point, g.unit + kUnitVelocity);
    LogReplaySpawn36(12, 255, 0, point, g.unit + kUnitVelocity);
    StoreU8(dust, kDustFrames);
  }
}

void UpdateSprings(const Gear& g, float u, std::uint32_t bits) {
  const std::uint32_t a = g.aircraft;
  // Input times speed factor is mapped from -1..1 to 0..1, so at u = 0 the stick has no effect and
  // all three targets are 0.5. With u = 1, pitch input 1 and roll input 0, x is 1 and y is 0.5,
  // giving 1, 0.25 and 0.25. Roll 1 with pitch 0 gives 0.5, 0.75 and 0.25.
  const float x = FpuAdd(u * LoadF32(a + af::kPitchInput), 1.0f) * 0.5f;
  const float y = FpuAdd(u * LoadF32(a + af::kRollInput), 1.0f) * 0.5f;
  const bool all = (bits & wheel_contact::kAllOnGround) == wheel_contact::kAllOnGround;
  const float squat[kWheels] = {x, FpuAdd(FpuSub(1.0f, x), y) * 0.5f,
                                FpuAdd(FpuSub(1.0f, x), FpuSub(1.0f, y)) * 0.5f};
  for (std::uint32_t k = 0; k < kWheels; ++k) {
    const bool touching = (bits & (wheel_contact::kOnGround << k)) != 0;
    // A wheel in the air springs to full extension. A touching wheel is pressed flat until all
    // three are down, and then follows the stick.
    const float target = !touching ? 1.0f : (all ? squat[k] : 0.0f);
    float e = LoadF32(g.Extension(k));
    if ((bits & (wheel_contact::kOffRunway << k)) != 0) {
      e = FpuAdd(e, RandomTableFloat() * 0.5f);
      if (e > 1.0f) e = 1.0f;
    }
    const float force = FpuSub(target, e) * Constant(gc::kSpring);
    const float speed = FpuAdd(LoadF32(g.Speed(k)), force);
    StoreF32(g.Speed(k), speed);
    e = FpuAdd(e, speed);
    if (all) {
      // A quarter of the force also goes to the other two wheels. They are handled in order, so
      // wheel 0's push moves wheels 1 and 2 in this frame, while wheel 2's push on 0 and 1 shows
      // in the next.
      for (std::uint32_t n : {(k + 1) % kWheels, (k + 2) % kWheels}) {
        StoreF32(g.Speed(n), FpuAdd(LoadF32(g.Speed(n)), force * 0.25f));
      }
    }
    e = Clamp01(e);
    // Damping scales the remaining distance to the target, not the speed. The second clamp keeps
    // the stored extension within 0 to 1.
    e = Clamp01(FpuAdd(FpuSub(e, target) * Constant(gc::kDamping), target));
    StoreF32(g.Extension(k), e);
  }
}

}  // namespace

std::uint32_t LowestGearWheel(const float y[3]) {
  // With heights -95, -95 and -96 the first test fails, wheel 1 stands for the pair, and -96 >=
  // -95 fails too, so the result is 1.
  if (y[0] > y[1]) return y[2] >= y[0] ? 2 : 0;
  return y[2] >= y[1] ? 2 : 1;
}

void UpdateLandingGear(std::uint32_t player) {
  const std::uint32_t unit = GetUnitByIndex(player);
  const std::uint32_t a = LoadU32(unit + uf::kAircraft);
  const std::uint32_t contact = a + af::kWheelContact;
  if (LoadU8(a + af::kGearState) != kGearDownLocked || (LoadU32(unit + uf::kFlags) & unit_flag::kAlive) == 0) {
    // A retracted gear never reports ground contact.
    StoreU8(contact, 0);
    StoreF32(a + af::kOffRunwayTime, 0.0f);
    StoreU32(a + af::kStateFlags,
             LoadU32(a + af::kStateFlags) & ~(aircraft_flag::kAllWheelsDown | aircraft_flag::kWheelDown));
    // The timers run down on this path too, while the extensions and their speeds keep their last
    // values.
    CountDownDust(a);
    return;
  }

  GuestFrame frame(560);
  const Gear g{player, unit, a, LoadU32(kFlightModelSetWord), frame.at(0), frame.at(64), frame.at(128), frame.at(160)};
  StoreF32(g.local + 16 + 12, 1.0f);  // the node origin (0, 0, 0, 1)
  const auto full = [&](std::uint32_t k) { return frame.at(176 + 16 * k); };
  const auto wheel = [&](std::uint32_t k) { return frame.at(224 + 16 * k); };
  const std::uint32_t compressed = frame.at(272);
  const std::uint32_t scratch = frame.at(288);
  const std::uint32_t angles = frame.at(448);
  g.UpdateRotation();

  // 1. The speed factor.
  float u = FpuSub(LoadF32(a + af::kForwardSpeed), Constant(gc::kSpeedOffset)) / Constant(gc::kSpeedScale);
  if (u < 0.0f) u = 0.0f;
  if (u > 1.0f) u = 1.0f;

  // 2. The ground under each wheel at full extension.
  float ground[kWheels];
  g.PoseWheels(1.0f, 1.0f, 1.0f);
  for (std::uint32_t k = 0; k < kWheels; ++k) {
    g.WheelPoint(full(k), k);
    ground[k] = GroundUnderWheel(g, full(k), scratch);
  }

  // 3. Touch-down of the wheels not yet on the ground.
  if ((LoadU8(contact) & wheel_contact::kAllOnGround) != wheel_contact::kAllOnGround) {
    g.PoseWheels(0.0f, 0.0f, 0.0f);
    for (std::uint32_t k = 0; k < kWheels; ++k) {
      const std::uint8_t bit = static_cast<std::uint8_t>(wheel_contact::kOnGround << k);
      if ((LoadU8(contact) & bit) != 0) continue;
      const float extended = LoadF32(full(k) + 4);
      // Even fully extended, this wheel doesn't reach below the ground, so it is still in the air
      // and its extension recovers by a fixed step per frame, up to 1.
      if (extended <= ground[k]) {
        const float e = LoadF32(g.Extension(k));
        if (e < 1.0f) {
          const float regained = FpuAdd(e, Constant(gc::kExtensionRegain));
          StoreF32(g.Extension(k), regained > 1.0f ? 1.0f : regained);
        }
        continue;
      }
      g.WheelPoint(compressed, k);
      const float c = LoadF32(compressed + 4);
      // The share of the wheel's travel at which it just meets the ground. With ground at -95.5,
      // compressed at -97 and extended at -95 it is 1.5 / 2 = 0.75. The divisor is above zero,
      // since extended > ground >= c here; a wheel under the ground even when compressed gets 0.
      StoreF32(g.Extension(k), c <= ground[k] ? FpuSub(ground[k], c) / FpuSub(extended, c) : 0.0f);
      StoreF32(g.Speed(k), 0.0f);
      StoreU8(contact, static_cast<std::uint8_t>(LoadU8(contact) | bit));
      TouchDown(g, k, compressed);
    }
  }

  // 4. The wheels at their extensions; 5. lift-off.
  g.PoseFromExtensions();
  for (std::uint32_t k = 0; k < kWheels; ++k) {
    g.WheelPoint(wheel(k), k);
    if (FpuSub(LoadF32(wheel(k) + 4), ground[k]) < Constant(gc::kLiftOff)) {
      StoreU8(contact, static_cast<std::uint8_t>(LoadU8(contact) & ~(wheel_contact::kOnGround << k)));
    }
  }

  // 6. Pitch and roll from the wheels that touch.
  const std::uint32_t touching = LoadU8(contact) & wheel_contact::kAllOnGround;
  if (touching != 0) {
    const float yaw = LoadF32(unit + kUnitYaw);
    float cx = 0.0f, cz = 0.0f;
    // Bit k stands for wheel k, so 5 is wheels 0 and 2, and all three reach the default. A single
    // wheel tips the aircraft by a constant per frame. A pair gives one measured angle from its
    // two points and a constant for the other axis.
    switch (touching) {
      case 1: cx = Constant(gc::kAttitudeWheel0); break;
      case 2: cz = Constant(gc::kAttitudeWheel1); break;
      case 4: cz = Constant(gc::kAttitudeWheel2); break;
      case 3:
        cx = PitchInYawFrame(yaw, wheel(0), wheel(1));
        cz = Constant(gc::kAttitudeWheels01);
        break;
      case 5:
        cx = PitchInYawFrame(yaw, wheel(0), wheel(2));
        cz = Constant(gc::kAttitudeWheels02);
        break;
      case 6:
        // The correction fades with speed: at u = 0.75 a quarter of it is applied and at u = 1
        // none.
        cx = FpuSub(1.0f, u) * Constant(gc::kAttitudeWheels12);
        cz = BankInYawFrame(yaw, wheel(1), wheel(2));
        break;
      default:
        AnglesFromMidpointAndAxis(angles, wheel(0), wheel(1), wheel(2));
        cx = LoadF32(angles);
        cz = LoadF32(angles + 8);
        break;
    }
    StoreF32(unit + kUnitPitch, FpuSub(LoadF32(unit + kUnitPitch), cx));
    StoreF32(unit + kUnitRoll, FpuSub(LoadF32(unit + kUnitRoll), cz));
    g.UpdateRotation();
    // The new attitude moves the wheels, and the runway test and height correction need the moved
    // points. The extensions haven't changed, so no new pose is needed.
    for (std::uint32_t k = 0; k < kWheels; ++k) g.WheelPoint(wheel(k), k);
  }

  // 7. Wheels touching outside the runway.
  std::uint8_t bits = static_cast<std::uint8_t>(LoadU8(contact) & ~wheel_contact::kOffRunwayAll);
  if ((GetMissionStateFlags() & kMissionAirfield) != 0) {
    for (std::uint32_t k = 0; k < kWheels; ++k) {
      if ((bits & (wheel_contact::kOnGround << k)) != 0 && !OnRunway(wheel(k))) {
        bits = static_cast<std::uint8_t>(bits | (wheel_contact::kOffRunway << k));
      }
    }
  }
  StoreU8(contact, bits);

  // 8. The lowest wheel sits on the ground after the movement.
  if (touching != 0) {
    const float y[kWheels] = {LoadF32(wheel(0) + 4), LoadF32(wheel(1) + 4), LoadF32(wheel(2) + 4)};
    const std::uint32_t low = LowestGearWheel(y);
    for (std::uint32_t c = 0; c < 16; c += 4) {
      // The wheel points include the coming movement, so the height is corrected at the moved
      // position and the velocity is then taken off again.
      StoreF32(unit + c, FpuAdd(LoadF32(unit + c), LoadF32(unit + kUnitVelocity + c)));
    }
    const float d = FpuSub(y[low], ground[low]);
    // A positive d is a wheel under the ground and raises the aircraft: -95.2 over ground at -95.5
    // gives 0.3 to subtract. A gap is closed downwards just when this wheel counts as touching.
    if (d > 0.0f || (bits & (wheel_contact::kOnGround << low)) != 0) StoreF32(unit + 4, FpuSub(LoadF32(unit + 4), d));
    for (std::uint32_t c = 0; c < 16; c += 4) {
      StoreF32(unit + c, FpuSub(LoadF32(unit + c), LoadF32(unit + kUnitVelocity + c)));
    }
  }

  // 9. The contact state.
  const std::uint32_t flags = LoadU32(a + af::kStateFlags);
  std::uint32_t next = flags;
  if (touching == wheel_contact::kAllOnGround) {
    next |= aircraft_flag::kAllWheelsDown | aircraft_flag::kWheelDown;
  } else if (touching == 0) {
    next &= ~(aircraft_flag::kAllWheelsDown | aircraft_flag::kWheelDown);
    // The old flag limits this to the frame in which the last wheel leaves the ground.
    if ((flags & aircraft_flag::kWheelDown) != 0) {
      ResetLoopSounds();
      if (GetSceneStep() == kReplayScene) LogReplayTyped(1, 0, 0, 0, 0);
    }
  } else {
    next = (next & ~aircraft_flag::kAllWheelsDown) | aircraft_flag::kWheelDown;
  }
  StoreU32(a + af::kStateFlags, next);

  // 10. Rolling off the runway.
  if ((bits & wheel_contact::kOffRunwayAll) == wheel_contact::kOffRunwayAll) {
    // Time adds up while all three wheels touch outside the runway; one wheel back on it or in the
    // air resets it. The hit point goes from the first such frame, while the forced pitch waits
    // for the limit.
    const float time = FpuAdd(LoadF32(a + af::kOffRunwayTime), Constant(gc::kOffRunwayStep));
    StoreF32(a + af::kOffRunwayTime, time);
    if (time > kOffRunwayLimit) StoreF32(unit + kUnitPitch, Constant(gc::kOffRunwayPitch));
    StoreU16(unit + uf::kHitPoints, static_cast<std::uint16_t>(LoadS16(unit + uf::kHitPoints) - 1));
  } else {
    StoreF32(a + af::kOffRunwayTime, 0.0f);
  }

  // 11. Springs and squat; 12. the dust timers.
  UpdateSprings(g, u, bits);
  CountDownDust(a);
}

}  // namespace tavo::game
