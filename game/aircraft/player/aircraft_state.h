// The player aircraft's guest records: the 1216-byte AircraftState that every
// kind-0 unit owns (Unit +68), its flag and bit tables, the per-type tables of
// the game executable (type records, name and weapon-kind texts, auxiliary
// records, the small per-type tables of the gear and engine code) with their
// getters, and the fields of the per-player FlightParams block (the flight
// fields and the view fields). Every aircraft routine reaches these records
// through the offsets below over guest memory; the tables' values are the
// game's own data, read at run time.
#pragma once

#include <cstdint>

namespace tavo::game {

// AircraftState (1216 bytes, 16-byte aligned, from the work arena at spawn).
namespace aircraft_field {
constexpr std::uint32_t kSize = 1216;
// Angular rates about the body axes, added to the unit's angles every frame.
constexpr std::uint32_t kRates = 0;        // vec4: x pitch, y yaw, z roll, w always 0
constexpr std::uint32_t kPitchRate = 0;    // f32
constexpr std::uint32_t kYawRate = 4;      // f32
constexpr std::uint32_t kRollRate = 8;     // f32
constexpr std::uint32_t kRateW = 12;       // f32, always 0
constexpr std::uint32_t kViewAngleOffset = 16;    // vec4 (x pitch, y yaw), cleared every frame in step 29
constexpr std::uint32_t kLookAnglesMode1 = 32;    // vec4
constexpr std::uint32_t kLookAroundVector = 48;   // vec4, view mode 2
constexpr std::uint32_t kEyeOffsetMode2 = 64;     // vec4
constexpr std::uint32_t kEyeOffset = 80;          // vec4, view modes 0 and 1
constexpr std::uint32_t kLookAtPoint = 96;        // vec4
constexpr std::uint32_t kLookAnglesMode2 = 112;   // vec4
constexpr std::uint32_t kSpawnVector = 128;       // vec4 (0, 0, 0, 1) at spawn, not read
constexpr std::uint32_t kHudMarker0 = 144;        // vec4
constexpr std::uint32_t kHudMarker1 = 160;        // vec4
constexpr std::uint32_t kProbePoints = 176;       // 6 x vec4, the collision probe points of the next frame
constexpr std::uint32_t kProbePointStride = 16;
constexpr std::uint32_t kProbePointCount = 6;
constexpr std::uint32_t kTypeRecord = 272;        // u32, the unit type's AircraftTypeRecord
// Control inputs, -1..1.
constexpr std::uint32_t kThrottleInput = 276;
constexpr std::uint32_t kRollInput = 280;
constexpr std::uint32_t kPitchInput = 284;
constexpr std::uint32_t kRudderInput = 288;
// Speed envelope and flight-model followers (f32).
constexpr std::uint32_t kSpeedUpperBound = 292;
constexpr std::uint32_t kSpeedLowerBound = 296;
constexpr std::uint32_t kReferenceSpeed = 300;
constexpr std::uint32_t kForwardSpeed = 304;     // body-frame z of the velocity
constexpr std::uint32_t kSinkSpeed = 308;
constexpr std::uint32_t kPitchFollower = 312;
constexpr std::uint32_t kYawFollower = 316;
constexpr std::uint32_t kSinkFollower = 320;     // rotation of the velocity about x
constexpr std::uint32_t kTurnFollower = 324;     // rotation about y
// Bytes of the unit, the views and the gear.
constexpr std::uint32_t kUnitIndex = 328;
constexpr std::uint32_t kViewMode = 329;         // 0, 1 or 2
constexpr std::uint32_t kLookTarget = 330;       // unit index, 255 none
constexpr std::uint32_t kGearTimer = 331;        // 0..180 frames
// Weapons.
constexpr std::uint32_t kWeaponFlags = 332;      // u32, weapon_flag bits
constexpr std::uint32_t kWeaponViewHold = 336;   // 0..30
constexpr std::uint32_t kSpawnByte337 = 337;     // 255 at spawn, not read
constexpr std::uint32_t kLockSlotsAllowed = 338; // 1, +373 or 0
constexpr std::uint32_t kSpawnByte339 = 339;     // 0 at spawn, not read
constexpr std::uint32_t kLockSlotTargets = 340;  // 4 bytes, unit index per lock slot, 255 none
constexpr std::uint32_t kLockSlotCount = 4;
constexpr std::uint32_t kGunRounds = 344;        // u16
constexpr std::uint32_t kMissiles = 346;         // byte
constexpr std::uint32_t kSpecialRounds = 347;    // byte
constexpr std::uint32_t kGunPortOpening = 348;   // byte 0..30
constexpr std::uint32_t kGunPortHold = 349;
constexpr std::uint32_t kMissileReloadTimers = 350;  // 2 x i16, pylon sides 0 and 1
constexpr std::uint32_t kLastMissileSlot = 354;      // i16
constexpr std::uint32_t kMissileBayOpening = 356;    // byte 0..24
constexpr std::uint32_t kMissileBayHold = 357;
constexpr std::uint32_t kSpecialPylonTimers = 358;   // 6 x i16
constexpr std::uint32_t kSpecialPylonTimerCount = 6;
constexpr std::uint32_t kSpecialSlot = 370;          // 0..2
constexpr std::uint32_t kSpecialKind = 371;          // 15 none
constexpr std::uint32_t kSpecialAlternates = 372;    // 1: two alternating pylons (kind 8)
constexpr std::uint32_t kSpecialPylons = 373;
constexpr std::uint32_t kSpecialPylonsReady = 374;
constexpr std::uint32_t kSpecialPylonMask = 375;
constexpr std::uint32_t kLastGuidedSlot = 376;       // i16
constexpr std::uint32_t kSpecialBayOpening = 378;    // byte 0..24
constexpr std::uint32_t kBurstState = 380;           // bytes +380..+384
constexpr std::uint32_t kBurstStateBytes = 5;
constexpr std::uint32_t kLockCandidate = 385;        // 255 none
constexpr std::uint32_t kLockCounterA = 386;
constexpr std::uint32_t kZoneBoxState = 387;         // mission 15
constexpr std::uint32_t kLockCounterB = 388;
constexpr std::uint32_t kInputLock = 389;            // input_lock bits
constexpr std::uint32_t kPylonVisibility = 390;
constexpr std::uint32_t kStateFlags = 392;           // u32, aircraft_flag bits
constexpr std::uint32_t kLockBits = 393;             // byte: bits 8-15 of the state flags
constexpr std::uint32_t kViewZoom = 396;             // f32 0..1
constexpr std::uint32_t kTargetLostFrames = 400;     // i32
constexpr std::uint32_t kLockMarkerPitch = 404;      // 4 x f32
constexpr std::uint32_t kLockMarkerHeading = 420;    // 4 x f32
constexpr std::uint32_t kLockRange = 436;            // f32
constexpr std::uint32_t kAcquireCone = 440;          // f32 cosine
constexpr std::uint32_t kHoldCone = 444;             // f32 cosine
constexpr std::uint32_t kPartValues = 448;           // 32 x f32
constexpr std::uint32_t kPartValueCount = 32;
// Engine and control surfaces (f32, 0..1).
constexpr std::uint32_t kThrottle = 576;
constexpr std::uint32_t kAfterburner = 580;
constexpr std::uint32_t kNozzle = 584;
constexpr std::uint32_t kLowThrottle = 588;
constexpr std::uint32_t kPitchSurface = 592;
constexpr std::uint32_t kRudderSurface = 596;
constexpr std::uint32_t kRollSurface = 600;
constexpr std::uint32_t kForwardSpeedCopy = 604;
// Landing gear.
constexpr std::uint32_t kWheelExtensions = 608;      // 3 x f32: nose wheel, wheels 1 and 2
constexpr std::uint32_t kWheelExtensionSpeeds = 620; // 3 x f32
constexpr std::uint32_t kWheelCount = 3;
constexpr std::uint32_t kOffRunwayTime = 632;        // f32
constexpr std::uint32_t kRestartWord = 636;          // u32, written by the mission restart
constexpr std::uint32_t kGearState = 640;            // byte 0..5
constexpr std::uint32_t kWheelContact = 641;         // wheel_contact bits
constexpr std::uint32_t kLockRadioFlags = 642;
constexpr std::uint32_t kDustTimers = 643;           // 3 bytes
constexpr std::uint32_t kGunPortByte = 646;
constexpr std::uint32_t kMissileBayByte = 647;
constexpr std::uint32_t kSpecialBayByte = 648;
constexpr std::uint32_t kWeaponEffectFrames0 = 649;
constexpr std::uint32_t kWeaponEffectFrames1 = 650;
constexpr std::uint32_t kWarningCountdown = 651;
constexpr std::uint32_t kRingDistance = 656;         // f32, 524288.0 none
// Effect handles (i32, -1 none).
constexpr std::uint32_t kNodeEffects = 660;          // 8 handles
constexpr std::uint32_t kNodeEffectCount = 8;
constexpr std::uint32_t kMuzzleFlashEffects = 692;   // 2 handles
constexpr std::uint32_t kMuzzleFlashFrames = 700;    // 2 x i32
constexpr std::uint32_t kExhaustEffects = 708;       // 2 handles
constexpr std::uint32_t kFlagEffects = 716;          // 2 handles
// Collisions, lift and ratios.
constexpr std::uint32_t kCollisionDamage = 724;      // i32: 0..100, or 1000
constexpr std::uint32_t kImpactSurface = 728;        // u32
constexpr std::uint32_t kLiftFactorA = 732;          // f32; below 1.0 starts vibration pattern 9
constexpr std::uint32_t kLiftFactorB = 736;          // f32; below 1.0 starts vibration pattern 8
constexpr std::uint32_t kControlFactor = 740;
constexpr std::uint32_t kAngleOfAttack = 744;        // body velocity y / z
constexpr std::uint32_t kSideslip = 748;             // -(body velocity x) / z
constexpr std::uint32_t kLockedUnit = 752;           // 255 none, reset every frame
constexpr std::uint32_t kLockedByAircraft = 753;     // 255 none, reset every frame
constexpr std::uint32_t kAimedByGround = 754;        // 255 none, reset every frame
constexpr std::uint32_t kSurfaceType = 755;          // 128 zone box, 129 carrier deck
constexpr std::uint32_t kProbeContacts = 756;        // u16, probe_contact bits
constexpr std::uint32_t kProbeContactCount = 758;    // u16
// Sounds.
constexpr std::uint32_t kSoundFlags = 848;           // u32
constexpr std::uint32_t kSoundRecords = 852;         // 5 records of 72 bytes
constexpr std::uint32_t kSoundRecordSize = 72;
constexpr std::uint32_t kSoundRecordCount = 5;
}  // namespace aircraft_field

// AircraftState +332 weapon flags.
namespace weapon_flag {
constexpr std::uint32_t kGuidedKind = 0x80;          // special weapon kinds 0..7
constexpr std::uint32_t kFiring200 = 0x200, kFiring400 = 0x400, kFiring800 = 0x800;
constexpr std::uint32_t kFiring1000 = 0x1000, kFiring2000 = 0x2000, kFiring4000 = 0x4000;
constexpr std::uint32_t kFiringBits = 0x7E00;
constexpr std::uint32_t kSpecialSelected = 0x8000;
}  // namespace weapon_flag

// AircraftState +392 state flags.
namespace aircraft_flag {
constexpr std::uint32_t kLookAtTarget = 0x1;
constexpr std::uint32_t kWeaponView = 0x2;
constexpr std::uint32_t kWeaponViewFirstFrame = 0x4;
constexpr std::uint32_t kWeaponViewEnded = 0x8;
constexpr std::uint32_t kViewChanged = 0x40;
constexpr std::uint32_t kLockSlotLocked = 0x100;     // << slot
constexpr std::uint32_t kLockSlotLocking = 0x1000;   // << slot
constexpr std::uint32_t kLockBits = 0xFF00;
constexpr std::uint32_t kTargetAir = 0x10000;
constexpr std::uint32_t kTargetGround = 0x20000;
constexpr std::uint32_t kSpecialInhibited = 0x40000;
constexpr std::uint32_t kAfterburner = 0x100000;
constexpr std::uint32_t kAfterburnerOn = 0x200000;
constexpr std::uint32_t kAfterburnerOff = 0x400000;
constexpr std::uint32_t kReseedProbes = 0x800000;
constexpr std::uint32_t kLiftBelowFull = 0x1000000;
constexpr std::uint32_t kHitThisFrame = 0x2000000;
constexpr std::uint32_t kLocksForbidden = 0x4000000;
constexpr std::uint32_t kInHeightBand = 0x8000000;
constexpr std::uint32_t kAllWheelsDown = 0x20000000;
constexpr std::uint32_t kWheelDown = 0x40000000;
constexpr std::uint32_t kAtSpawn = kTargetAir | kTargetGround;
}  // namespace aircraft_flag

// AircraftState +389 input lock mask.
namespace input_lock {
constexpr std::uint32_t kAll = 0x01;           // buttons and all 16 analog bytes cleared
constexpr std::uint32_t kSticks = 0x02;        // analog bytes 0..5 cleared
constexpr std::uint32_t kButtons = 0x04;       // all buttons cleared
constexpr std::uint32_t kAutoLevel = 0x10;     // the flight model levels the attitude
constexpr std::uint32_t kMissionMask = 0x20;   // the mission's button and analog masks
constexpr std::uint32_t kForcedInputs = 0x40;  // analog inputs forced by the mission
}  // namespace input_lock

// AircraftState +641 wheel contact bits: wheel k (0 nose, 1 and 2 main).
namespace wheel_contact {
constexpr std::uint32_t kOnGround = 0x1;       // << wheel
constexpr std::uint32_t kOffRunway = 0x10;     // << wheel
constexpr std::uint32_t kAllOnGround = 0x7;
}  // namespace wheel_contact

// AircraftState +756 probe contact bits, by probe point 0..5.
namespace probe_contact {
constexpr std::uint32_t kTerrain[6] = {0x10, 0x20, 0x4, 0x8, 0x1, 0x2};
constexpr std::uint32_t kObject[6] = {0x1000, 0x2000, 0x400, 0x800, 0x100, 0x200};
constexpr std::uint32_t kSweptTerrain = 0x2;   // the segment between probe points 0 and 1
constexpr std::uint32_t kSweptObject = 0x200;
}  // namespace probe_contact

// AircraftTypeRecord (16 bytes per type).
namespace aircraft_type_field {
constexpr std::uint32_t kSize = 16;
constexpr std::uint32_t kGunRounds = 0;        // u16
constexpr std::uint32_t kMissiles = 2;         // byte
constexpr std::uint32_t kWeaponSlots = 4;      // 3 slots of 4 bytes
constexpr std::uint32_t kWeaponSlotSize = 4;
constexpr std::uint32_t kWeaponSlotCount = 3;
// Inside a weapon slot.
constexpr std::uint32_t kSlotKind = 0;
constexpr std::uint32_t kSlotPylons = 1;
constexpr std::uint32_t kSlotRounds = 2;
}  // namespace aircraft_type_field

// Guest tables of the aircraft types and weapon kinds.
constexpr std::uint32_t kWeaponKindNames = 0x2A1BF0u;     // 16 text addresses
constexpr std::uint32_t kWeaponKindCaptions = 0x2A1C30u;  // 16 text addresses
constexpr std::uint32_t kWeaponKindCount = 16;
constexpr std::uint32_t kWeaponKindNone = 15;
constexpr std::uint32_t kAircraftTypeNames = 0x2A1C70u;   // 25 text addresses
constexpr std::uint32_t kAircraftTypeNameCount = 25;
constexpr std::uint32_t kAircraftTypeTable = 0x2A1CD8u;   // 22 AircraftTypeRecords
constexpr std::uint32_t kAircraftTypeTableCount = 22;
constexpr std::uint32_t kAircraftAuxRecords = 0x2A1E48u;  // 22 records of 8 bytes
constexpr std::uint32_t kAircraftAuxRecordSize = 8;
constexpr std::uint32_t kStowedWheelExtensions = 0x2A24C0u;  // f32 per type
constexpr std::uint32_t kEngineNodeCounts = 0x2A2520u;       // s8 per type
constexpr std::uint32_t kEngineSoundVariants = 0x2A2538u;    // byte every 4 bytes, per view mode
constexpr std::uint32_t kEngineSoundVariantStride = 4;

// The per-player FlightParams block: its guest address is the word at
// kFlightParamsWords + 4 * unit index.
constexpr std::uint32_t kFlightParamsWords = 0x410650u;
namespace flight_params {
// View fields.
constexpr std::uint32_t kLookAroundVector = 0;    // vec4, view mode 2
constexpr std::uint32_t kEyeOffsetMode2 = 16;     // vec4
constexpr std::uint32_t kEyeOffset = 32;          // vec4, view modes 0 and 1
constexpr std::uint32_t kEyeShiftRight = 48;      // f32 per unit of yaw, view mode 1
constexpr std::uint32_t kEyeShiftLeft = 52;
constexpr std::uint32_t kYawLimit = 56;
constexpr std::uint32_t kPitchFloorAtLimit = 60;
constexpr std::uint32_t kPitchFloorCentre = 64;
constexpr std::uint32_t kWideScreenViewLimits = 212;  // the five values +48..+64 for the wide screen
// Flight fields (f32).
constexpr std::uint32_t kEnvelopeAltitudeA = 68;
constexpr std::uint32_t kEnvelopeAltitudeB = 72;   // where both bounds meet
constexpr std::uint32_t kUpperBoundAtA = 76;
constexpr std::uint32_t kBoundsAtB = 80;
constexpr std::uint32_t kUpperBoundAtZero = 84;
constexpr std::uint32_t kLowerBoundAtZero = 88;    // also the launch speed
constexpr std::uint32_t kReferenceAtZero = 92;
constexpr std::uint32_t kEnvelopeAltitudeC = 96;
constexpr std::uint32_t kLowerBoundAtC = 100;      // and the reference speed at C
constexpr std::uint32_t kAcceleration = 104;       // ground and forward acceleration per unit of throttle
constexpr std::uint32_t kBraking = 108;            // second forward-acceleration term
constexpr std::uint32_t kLiftBandWidth0 = 112;
constexpr std::uint32_t kBelowReferenceOffset = 112;  // the same word, read by the forward speed
constexpr std::uint32_t kLiftBandWidth1 = 116;
constexpr std::uint32_t kPitchGain = 120;          // also the roll-input gain
constexpr std::uint32_t kNoseDownFactor = 124;
constexpr std::uint32_t kPitchDivisor = 128;
constexpr std::uint32_t kPitchDamping = 132;
constexpr std::uint32_t kRealignAngleOfAttack = 136;
constexpr std::uint32_t kAngleOfAttackCoupling = 140;
constexpr std::uint32_t kYawGain = 144;
constexpr std::uint32_t kYawDivisor = 148;
constexpr std::uint32_t kYawDamping = 152;
constexpr std::uint32_t kRealignSideslip = 156;
constexpr std::uint32_t kSideslipCoupling = 160;
constexpr std::uint32_t kRollGain = 164;
constexpr std::uint32_t kRollDivisor = 168;
constexpr std::uint32_t kRollDamping = 172;
constexpr std::uint32_t kHeightFactorGain = 176;
constexpr std::uint32_t kSinkFollowerDivisor = 180;
constexpr std::uint32_t kSinkFollowerDamping = 184;
constexpr std::uint32_t kTurnFollowerDivisor = 188;
constexpr std::uint32_t kTurnFollowerDamping = 192;
constexpr std::uint32_t kSinkGain = 196;
constexpr std::uint32_t kTurnGain = 200;
constexpr std::uint32_t kLiftDeficitSinkGain = 204;
constexpr std::uint32_t kModelParameter = 208;     // handed to the model code at spawn
constexpr std::uint32_t kSpecialCopyBytes = 208;   // the part a special copy holds
}  // namespace flight_params

// Text address of an aircraft type's name (a type past 24 reads entry 24).
std::uint32_t GetAircraftTypeName(std::uint32_t type);
// Guest address of an aircraft type's 16-byte record (a type of 22 or more
// reads type 0's).
std::uint32_t GetAircraftTypeRecord(std::uint32_t type);
// Guest address of special-weapon slot `slot` (0..2) of an aircraft type's
// record; its first byte is the weapon kind.
std::uint32_t GetAircraftWeaponSlot(std::uint32_t type, std::uint32_t slot);
// Guest address of an aircraft type's 8-byte auxiliary record (type 0's for
// 22 or more).
std::uint32_t GetAircraftTypeAuxRecord(std::uint32_t type);
// Text address of a special weapon kind's name (a kind past 15 reads 15's).
std::uint32_t GetWeaponKindName(std::uint32_t kind);
// Text address of a special weapon kind's caption (a kind past 15 reads 15's).
std::uint32_t GetWeaponKindCaption(std::uint32_t kind);

}  // namespace tavo::game
