/*
 * Runs one frame of a player's aircraft as a fixed sequence. Event bits for hits and ground
 * contact are handled first, then the controls are read and a motion model runs, and surface,
 * gear, collisions, weapons, vibration and view follow. The steps pass results on through the unit
 * record, the aircraft block and the mission flags in guest memory rather than through return
 * values, so their order is part of the logic. The motion model, for one, is chosen by a wheel
 * flag that the landing gear, which runs later, left behind in the frame before.
 */
#include "aircraft/player/player_update.h"

#include "aircraft/player/aircraft_motion.h"
#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/flight_model.h"
#include "aircraft/player/flight_model_terms.h"
#include "aircraft/player/ground_queries.h"
#include "aircraft/player/landing_gear.h"
#include "aircraft/player/player_count.h"
#include "aircraft/player/scene_accessors.h"
#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "camera/views/view_placement.h"
#include "effects/defined_effects.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "flight/unit_visuals.h"
#include "framework/guest_frame.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "input/pad_layer.h"
#include "input/vibration.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "world/models/part_animation.h"

namespace tavo::game {

namespace {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;

namespace a = aircraft_field;
namespace u = unit_rec;

// Unit +80 event bits of the previous frame.
constexpr std::uint32_t kHitGunRound = 0x10000, kHitMissile = 0x20000, kHitGuided = 0x40000, kHitBlast = 0x80000;
constexpr std::uint32_t kHitAny = 0xF0000;
constexpr std::uint32_t kObjectContact = 0x400000, kGroundContact = 0x800000;
// Unit +76 bits.
constexpr std::uint32_t kUnderControl = 0x1000000, kDestroyed = 0x200000, kActiveRecorded = 0x30000000;
// MissionState +32 bits.
constexpr std::uint32_t kMissionSpecialFlight = 0x10000000, kMissionCarrier = 0x2000000;
constexpr std::uint32_t kMissionPlayerHitMark = 0x2000;

constexpr std::int32_t kSoundBankFlight = 10;
constexpr std::int32_t kGunHitSounds[3] = {13, 14, 15};  // by view mode
constexpr std::int32_t kMissileHitSound = 119;
constexpr std::int32_t kSelectSpecialSound = 4, kSelectMainSound = 3;
constexpr std::uint32_t kWeaponToggleButton = 0x4;

constexpr std::uint16_t kStepNoLockOn = 12, kStepLaunch0 = 26, kStepLaunch1 = 27, kStepWeaponList = 29;
constexpr std::uint32_t kFlightModeAreaChecks = 0, kFlightModeVersus = 2;
constexpr std::uint32_t kMissionKindFrozen = 3;
constexpr std::uint32_t kMissionZoneBoxes = 15, kMissionHeightBand = 11;
constexpr std::uint32_t kUnitTypeNoAfterburnerShake0 = 12, kUnitTypeNoAfterburnerShake1 = 5;
constexpr std::uint8_t kSurfaceZoneBox = 128;
constexpr float kAreaLineMargin = 16384.0f;

// The chance messages of the mission area and the missile hit.
constexpr std::int32_t kMessageMissileHit = 5, kMessageAreaLineZ = 22, kMessageAreaLineSide = 23;
constexpr std::int32_t kMessageSpeakerCode = 49;
// The HUD messages to the shooting player.
constexpr std::uint32_t kHudShotDown = 11, kHudHit = 12;
// Explosions and replay kinds of the crash.
constexpr std::int32_t kReplayExplosion = 16, kReplayMovingEffect = 1;
constexpr std::int32_t kDestroyedEffect = 129;

// Players have their aircraft data only as players 0 and 1.
constexpr std::uint32_t kPlayerSlots = 2;

float K(std::uint32_t address) { return LoadF32(address); }

// The slot is a word that holds the context's address, so one load finds the block and a second
// reads the byte.
std::uint32_t MissionContextByte(std::uint32_t offset) { return LoadU8(LoadU32(GetMissionContextSlot()) + offset); }

void ClearBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) & ~bits); }
void SetBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) | bits); }

std::int32_t Player(std::uint32_t p) { return static_cast<std::int32_t>(p); }

// Flight mode 0 and not the frozen mission kind: the checks of a normal
// mission run.
bool NormalMission() {
  return GetFlightMode() == kFlightModeAreaChecks && MissionContextByte(41) != kMissionKindFrozen;
}

std::int32_t Speaker() { return LoadU8(GetSpeakerZoneBlock() + 131); }

void QueueAreaMessage(std::int32_t category) {
  QueueChanceMessage(category, 0, Speaker(), kMessageSpeakerCode, 0, 0);
}

// The shooter is a player of this mission (the player count is the
// mission's; only two players exist).
bool ShooterIsPlayer(std::uint32_t shooter) { return shooter < GetPlayerCount() && shooter < kPlayerSlots; }

void ShooterMessage(std::uint32_t unit) {
  const std::uint32_t shooter = LoadU8(unit + u::kLastHitBy);
  if (GetFlightMode() == kFlightModeVersus && ShooterIsPlayer(shooter)) RequestHudMessage(shooter, kHudHit, 0);
}

void StopRates(std::uint32_t aircraft) {
  for (const std::uint32_t off : {a::kRateW, a::kPitchRate, a::kYawRate, a::kRollRate}) StoreF32(aircraft + off, 0.0f);
}

// The second argument is the guest address of a float, not the amount itself.
void DropPitch(std::uint32_t unit, std::uint32_t constant) {
  StoreF32(unit + u::kAngles, FpuSub(LoadF32(unit + u::kAngles), K(constant)));
}

// Steps 1-6: the frame's hits and object contact.
void ReactToHits(std::uint32_t p, std::uint32_t unit, std::uint32_t aircraft) {
  const std::uint32_t events = LoadU32(unit + u::kFlagsC);
  // This is the address of the flags word, not its value, because SetBits loads and stores through
  // it.
  const std::uint32_t state = GetMissionState() + mission_state::kFlags;
  // The flag is set or cleared in every call, so it speaks for the current events alone. The kinds
  // below are tested one by one: 0xA0000 is missile and blast together, so both branches run and
  // the pitch drops twice.
  if (events & kHitAny) {
    SetBits(aircraft + a::kStateFlags, aircraft_flag::kHitThisFrame);
  } else {
    ClearBits(aircraft + a::kStateFlags, aircraft_flag::kHitThisFrame);
  }
  if (events & kHitGunRound) {
    StartVibration(Player(p), 4, 0.0f, 0.0f);
    const std::uint8_t view = LoadU8(aircraft + a::kViewMode);
    // The table holds three sounds, so the test keeps the index in range; a higher view mode plays
    // none.
    if (view < 3) PlaySoundEffect(kSoundBankFlight, kGunHitSounds[view]);
    // A gun round marks the mission just when the aircraft is no longer under control and the
    // shooter is known.
    if (NormalMission() && (LoadU32(unit + u::kFlagsB) & kUnderControl) == 0 &&
        LoadU8(unit + u::kLastHitBy) != kUnitIndexNone) {
      SetBits(state, kMissionPlayerHitMark);
    }
  }
  if (events & kHitMissile) {
    StartVibration(Player(p), 5, 0.0f, 0.0f);
    StopRates(aircraft);
    DropPitch(unit, kMissileHitPitchDrop);
    ShooterMessage(unit);
    PlaySoundEffect(kSoundBankFlight, kMissileHitSound);
    if (NormalMission()) {
      // The same hit queues a message while the aircraft is under control and marks the mission
      // once it isn't. Unlike the gun round, the mark doesn't ask for a known shooter.
      if (LoadU32(unit + u::kFlagsB) & kUnderControl) {
        QueueAreaMessage(kMessageMissileHit);
      } else {
        SetBits(state, kMissionPlayerHitMark);
      }
    }
  }
  if (events & kHitGuided) {
    StopRates(aircraft);
    DropPitch(unit, kGuidedHitPitchDrop);
    StartVibration(Player(p), 5, 0.0f, 0.0f);
    ShooterMessage(unit);
  }
  if (events & kHitBlast) {
    StopRates(aircraft);
    DropPitch(unit, kBlastHitPitchDrop);
    StartVibration(Player(p), 5, 0.0f, 0.0f);
  }
  if (events & kObjectContact) StartVibration(Player(p), 6, 0.0f, 0.0f);
}

// Step 7: ground contact, and the crash of a wreck that reached the ground.
void ReactToGroundContact(std::uint32_t p, std::uint32_t unit, std::uint32_t aircraft) {
  if ((LoadU32(unit + u::kFlagsC) & kGroundContact) == 0) return;
  StartVibration(Player(p), 6, 0.0f, 0.0f);
  // An aircraft still under control gets the vibration and nothing more; what follows is for a
  // wreck.
  if (LoadU32(unit + u::kFlagsB) & kUnderControl) return;
  ClearBits(unit + u::kFlagsB, kActiveRecorded);
  const std::uint32_t velocity = unit + u::kVelocity;
  // Cleared before the explosion calls, which get this vector's address twice and so find zero
  // movement there.
  ZeroVector4(velocity);
  const std::uint32_t surface = LoadU32(aircraft + a::kImpactSurface);
  if (surface == 2) {
    SpawnExplosionByKind(unit, velocity, velocity, 9);
    LogReplaySpawn52(kReplayExplosion, 255, 9, unit, velocity, velocity);
    QueueSoundEvent(2, unit);
    LogReplayTyped(3, 0, 2, unit, 0);
    return;
  }
  // Surface 1 gives kind 8, surface 3 gives 10 and the rest 11; surface 2 has left above with kind
  // 9. The lowest bit of the kind equals the sound number, 0 for 8 and 10 and 1 for 11, and that
  // bit goes into the replay entry.
  const std::int32_t kind = surface == 1 ? 8 : surface == 3 ? 10 : 11;
  const std::uint32_t sound = surface == 1 || surface == 3 ? 0 : 1;
  SpawnExplosionByKind(unit, velocity, velocity, kind);
  LogReplaySpawn52(kReplayExplosion, 255, kind, unit, velocity, velocity);
  PlayListedSound(sound);
  LogReplayTyped(4, Player(p), kind & 1, unit, 0);
}

// Step 8, every frame while the aircraft is destroyed.
void WhileDestroyed(std::uint32_t p, std::uint32_t unit) {
  if ((LoadU32(unit + u::kFlagsB) & kDestroyed) == 0) return;
  FindCrashViewDirection(LoadF32(unit + u::kAngles + 4), p);
  const std::uint32_t events = LoadU32(unit + u::kFlagsC);
  const std::uint32_t velocity = unit + u::kVelocity, direction = unit + u::kResetWords;
  // The moving effect belongs to the fall: with ground contact, ReactToGroundContact starts an
  // explosion for the wreck instead.
  if ((events & kGroundContact) == 0) {
    SpawnDefinedEffectMoving(unit, velocity, direction, static_cast<std::uint32_t>(kDestroyedEffect));
    LogReplaySpawn52(kReplayMovingEffect, 255, kDestroyedEffect, unit, velocity, direction);
  }
  StoreU32(unit + u::kEffectHandles + 8, 0xFFFFFFFFu);
  const std::uint32_t shooter = LoadU8(unit + u::kLastHitBy);
  // The hit bits limit the message to frames with a hit; without them the shooter would get it in
  // every frame of the destroyed state.
  if (GetFlightMode() == kFlightModeVersus && ShooterIsPlayer(shooter) && (events & kHitAny) != 0) {
    RequestHudMessage(shooter, kHudShotDown, 0);
  }
  PlayListedSound(1);
  LogReplayTyped(4, Player(p), 1, unit, 0);
}

// Step 11: the motion model of the aircraft's state.
void RunMotionModel(std::uint32_t p, std::uint32_t unit, std::uint32_t aircraft) {
  // Tested before the wheels, so an aircraft out of control falls as a wreck whatever its wheel
  // flags say.
  if ((LoadU32(unit + u::kFlagsB) & kUnderControl) == 0) {
    UpdateWreckFall(p);
    return;
  }
  // One or two wheels on the ground still count as flight; the ground models need all three.
  if ((LoadU32(aircraft + a::kStateFlags) & aircraft_flag::kAllWheelsDown) == 0) {
    RunFlightModel(p);
    return;
  }
  const std::uint16_t step = GetSceneStep();
  if ((GetMissionStateFlags() & kMissionCarrier) != 0 && (step == kStepLaunch0 || step == kStepLaunch1)) {
    UpdateLaunchRoll(p);
  } else {
    UpdateGroundRoll(p);
  }
}

// Step 12: the surface under the next position and the area-line messages,
// which need a crossing between this frame and the next.
void CheckSurfaceAndArea(std::uint32_t unit, std::uint32_t aircraft) {
  GuestFrame frame(32);
  const std::uint32_t next = frame.at(0);
  // Position plus velocity is the same prediction that the landing gear uses, so this has to come
  // after the motion model for the velocity to be current.
  for (std::uint32_t k = 0; k < 16; k += 4) {
    StoreF32(next + k, FpuAdd(LoadF32(unit + u::kPosition + k), LoadF32(unit + u::kVelocity + k)));
  }
  StoreU8(aircraft + a::kSurfaceType, static_cast<std::uint8_t>(GroundSurfaceTypeAt(GetTerrainMap(), next)));
  if (!NormalMission()) return;
  const std::uint32_t d = GetMissionDefinition();
  const float nx = LoadF32(next + 0), nz = LoadF32(next + 8);
  const float ux = LoadF32(unit + u::kPosition + 0), uz = LoadF32(unit + u::kPosition + 8);
  const float line = FpuAdd(LoadF32(d + mission_def::kLowerZBound), kAreaLineMargin);
  // The line must lie between the two positions, which gives one message per crossing and none
  // while staying outside. With a lower bound of 0 the line is at 16384: going from 16400 to 16370
  // queues the message, and 16370 to 16350 doesn't.
  if (nz < line && line < uz) QueueAreaMessage(kMessageAreaLineZ);
  const float half = LoadF32(d + mission_def::kAreaHalfSize);
  // The two limits mirror each other: a half size of 100000 gives 83616 and -83616. z isn't tested
  // against the near limit, as its lower side has the separate line above. Crossing in x and z at
  // once still queues one side message.
  const float far = FpuSub(half, kAreaLineMargin), near = FpuSub(kAreaLineMargin, half);
  if ((nz > far && far > uz) || (nx > far && far > ux) || (nx < near && near < ux)) {
    QueueAreaMessage(kMessageAreaLineSide);
  }
}

// Step 14's weapon toggle: the special weapon on or off (never on without
// rounds), its sound and the new selection; a change clears the locks.
void ToggleWeapon(std::uint32_t p, std::uint32_t aircraft) {
  if ((LoadU32(GetPlayerPadRecord(p) + 4) & kWeaponToggleButton) == 0) return;
  const std::uint32_t old = LoadU32(aircraft + a::kWeaponFlags);
  std::uint32_t flags = old ^ weapon_flag::kSpecialSelected;
  // Without rounds the bit is forced off instead of flipped. With the main weapon selected the
  // flags then stay as they were, yet the press still plays the main weapon's sound.
  if (LoadU8(aircraft + a::kSpecialRounds) == 0) flags = old & ~weapon_flag::kSpecialSelected;
  StoreU32(aircraft + a::kWeaponFlags, flags);
  PlaySoundEffect(kSoundBankFlight,
                  (flags & weapon_flag::kSpecialSelected) != 0 ? kSelectSpecialSound : kSelectMainSound);
  SelectSpecialWeapon(aircraft);
  // A press that changed nothing keeps the current locks; after a real change they would belong to
  // the weapon selected before.
  if (((flags ^ old) & weapon_flag::kSpecialSelected) == 0) return;
  for (std::uint32_t i = 0; i < a::kLockSlotCount; ++i) {
    StoreU8(aircraft + a::kLockSlotTargets + i, static_cast<std::uint8_t>(kUnitIndexNone));
    StoreF32(aircraft + a::kLockMarkerPitch + 4 * i, 0.0f);
    StoreF32(aircraft + a::kLockMarkerHeading + 4 * i, 0.0f);
  }
  StoreU8(aircraft + a::kLockBits, 0);
}

// Step 14: the mission checks and the weapons, unless the mission flies
// without weapons.
void MissionChecksAndWeapons(std::uint32_t p, std::uint32_t unit, std::uint32_t aircraft) {
  if (GetMissionStateFlags() & kMissionSpecialFlight) return;
  const std::uint32_t mission = MissionContextByte(39);
  if (mission == kMissionZoneBoxes) {
    CheckUnitZoneBoxes(p);
    // Replaces the surface stored by CheckSurfaceAndArea or by a deck hit of the landing gear, so
    // it must come after both.
    if (LoadU8(aircraft + a::kZoneBoxState) != 0) StoreU8(aircraft + a::kSurfaceType, kSurfaceZoneBox);
  }
  if (mission == kMissionHeightBand) {
    const std::uint32_t d = GetMissionDefinition();
    const float y = LoadF32(unit + u::kPosition + 4);
    // Both bounds are exclusive, so a height equal to either counts as outside. The unit table
    // byte must also have reached the definition's value.
    const bool inside = LoadF32(d + mission_def::kParam44) < y && y < LoadF32(d + mission_def::kParam48) &&
                        LoadU8(GetUnitTableInfo() + 131) >= LoadU8(d + mission_def::kParam43);
    if (inside) {
      SetBits(aircraft + a::kStateFlags, aircraft_flag::kInHeightBand);
    } else {
      ClearBits(aircraft + a::kStateFlags, aircraft_flag::kInHeightBand);
    }
  }
  // The toggle comes first, so that lock-on and firing in this frame meet the new selection and
  // the emptied lock slots. In the scene step without lock-on, firing is still updated.
  ToggleWeapon(p, aircraft);
  if (GetSceneStep() != kStepNoLockOn) UpdateLockOn(p);
  UpdateWeaponFire(p);
}

// Step 15: the engine, afterburner, lift and pitch vibrations.
void StartFlightVibrations(std::uint32_t p, std::uint32_t unit, std::uint32_t aircraft) {
  const float low_throttle = LoadF32(aircraft + a::kLowThrottle);
  // A single wheel on the ground is enough to keep this vibration off.
  if ((LoadU32(aircraft + a::kStateFlags) & aircraft_flag::kWheelDown) == 0 && low_throttle != 0.0f) {
    StartVibration(Player(p), 0, low_throttle, 0.0f);
  }
  const std::uint8_t type = LoadU8(unit + u::kType);
  if (type != kUnitTypeNoAfterburnerShake0 && type != kUnitTypeNoAfterburnerShake1 &&
      LoadF32(aircraft + a::kAfterburner) == 1.0f) {
    StartVibration(Player(p), 1, 0.0f, 0.0f);
  }
  // Factor A goes first: while it is below 1, B isn't looked at. B also passes its own value on as
  // a strength, which A doesn't.
  if (LoadF32(aircraft + a::kLiftFactorA) < 1.0f) {
    StartVibration(Player(p), 9, 0.0f, 0.0f);
  } else if (LoadF32(aircraft + a::kLiftFactorB) < 1.0f) {
    StartVibration(Player(p), 8, 0.0f, LoadF32(aircraft + a::kLiftFactorB));
  }
  const std::uint32_t params = LoadU32(kFlightParamsWords + 4 * p);
  const float scale = FpuSub(LoadF32(params + flight_params::kPitchGain),
                             LoadF32(params + flight_params::kAngleOfAttackCoupling));
  // With a positive scale, k rises above 0 just for a negative pitch rate. A rate of -0.03 over a
  // scale of 0.02 gives 0.75; if the threshold were 0.7, the strength passed on would be 0.05 * 10
  // = 0.5.
  float k = -LoadF32(aircraft + a::kPitchRate) / scale * 0.5f;
  // Written as comparisons so that 0 / 0 (equal gains and no pitch rate)
  // stays NaN and starts nothing.
  if (k < 0.0f) k = 0.0f;
  if (k > 1.0f) k = 1.0f;
  const float threshold = K(kPitchVibrationThreshold);
  if (k > threshold) StartVibration(Player(p), 10, 0.0f, FpuSub(k, threshold) * 10.0f);
}

}  // namespace

void UpdatePlayerAircraft(std::uint32_t unit_index) {
  // Checked before the first load, because later steps use the index to pick per-player words such
  // as the flight parameters.
  if (unit_index >= kPlayerSlots) {
    LogOnce("aircraft:player-index", platform::kLogWarn, "game",
            "UpdatePlayerAircraft: unit %u is no player's aircraft; not updated", unit_index);
    return;
  }
  const std::uint32_t p = unit_index;
  const std::uint32_t unit = GetUnitByIndex(p);
  const std::uint32_t aircraft = LoadU32(unit + u::kKindBlock);

  ReactToHits(p, unit, aircraft);
  ReactToGroundContact(p, unit, aircraft);
  WhileDestroyed(p, unit);
  // These three marks are emptied in every frame, so a step that needs one to hold must write it
  // again after this point.
  for (const std::uint32_t off : {a::kAimedByGround, a::kLockedUnit, a::kLockedByAircraft}) {
    StoreU8(aircraft + off, static_cast<std::uint8_t>(kUnitIndexNone));
  }

  ReadPlayerControls(p);
  UpdateControlSurfaceValues(p);
  AnimateAircraftParts(p, 0);
  RunAircraftPartSequence(p);

  RunMotionModel(p, unit, aircraft);
  // The surface check goes before the landing gear, whose deck hit may overwrite the surface type.
  // The gear in turn needs the velocity left by the motion model, and its wheel flags are ready
  // before the vibrations read them.
  CheckSurfaceAndArea(unit, aircraft);
  UpdateLandingGear(p);
  UpdateAircraftCollisions(p);
  MissionChecksAndWeapons(p, unit, aircraft);
  StartFlightVibrations(p, unit, aircraft);

  // In this scene step the view offset is held at zero and the player's view control doesn't run.
  if (GetSceneStep() == kStepWeaponList) {
    ZeroVector4(aircraft + a::kViewAngleOffset);
  } else {
    UpdatePlayerViewControl(p);
  }
  UpdateAircraftEffectFlags(p);
}

}  // namespace tavo::game
