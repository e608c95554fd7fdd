// The per-frame update of every unit of the flight: per-frame flags, respawn
// timers and last frame's damage, the respawn of dead players in two-player
// games, each unit's relation to each player (distance boxes, distance,
// position ahead of the nose) and the proximity radio calls derived from it,
// the mission's message and special checks, each active unit's own update by
// its kind with the death it reports, and last the units' joint matrices.
//
// Units are UnitRecords reached through the table of unit pointers; their
// count is a guest word and is bounded to kMaxUnits before it sizes a loop,
// and unit indices read from records (target, attacker, watched units) are
// checked against the count before they are used.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words of the flight's unit records.
constexpr std::uint32_t kUnitPointerTable = 0x2A1F70u;   // u32 UnitRecord address per unit index
constexpr std::uint32_t kUnitTableHeaderWord = 0x410640u;
constexpr std::uint32_t kUnitRelationWords = 0x410648u;  // u32 per player: its UnitRelation array
constexpr std::uint32_t kSpeakerZoneBlockWord = 0x410B28u;  // SpeakerZoneBlock
constexpr std::uint32_t kTriggerPointBlockWord = 0x410B2Cu;
// Unit indices are bytes and 255 means none, so no table holds more units.
constexpr std::uint32_t kMaxUnits = 255;
constexpr std::uint32_t kNoUnit = 255;

// UnitRecord fields.
namespace unit_field {
constexpr std::uint32_t kPosition = 0;   // vec4
constexpr std::uint32_t kAngles = 16;    // x, y, z
constexpr std::uint32_t kHeading = 20;   // float
constexpr std::uint32_t kAircraft = 68;  // AircraftState of kinds 0 and 1
constexpr std::uint32_t kStaticFlags = 72;
constexpr std::uint32_t kFlags = 76;
constexpr std::uint32_t kHits = 80;
constexpr std::uint32_t kKind = 84;  // UnitKind: 0 player, 1 AI aircraft, 2 ground, naval and special
constexpr std::uint32_t kSpawnIndex = 85;
constexpr std::uint32_t kFrameWord = 86;     // u16 cleared every frame
constexpr std::uint32_t kVariantKinds = 88;  // u8 per variant, 255 none
constexpr std::uint32_t kDeathAction = 89;   // 255 none, 254 remove, else variant 1
constexpr std::uint32_t kVariant = 90;
constexpr std::uint32_t kVariantCount = 91;
constexpr std::uint32_t kScore = 92;       // u16
constexpr std::uint32_t kHitPoints = 94;   // s16: 9999 invulnerable
constexpr std::uint32_t kScoreValue = 96;  // u16
constexpr std::uint32_t kTarget = 98;
constexpr std::uint32_t kAttacker = 99;
constexpr std::uint32_t kModeByte = 100;
constexpr std::uint32_t kType = 105;
constexpr std::uint32_t kSubType = 106;
constexpr std::uint32_t kTargetedBy = 152;
}  // namespace unit_field

// UnitRecord +76.
namespace unit_flag {
constexpr std::uint32_t kDestroyedThisFrame = 0x80000000u;
constexpr std::uint32_t kWaitingRespawn = 0x40000000u;
constexpr std::uint32_t kHasModel = 0x20000000u;
constexpr std::uint32_t kActive = 0x10000000u;
constexpr std::uint32_t kAlive = 0x01000000u;
constexpr std::uint32_t kDeathReported = 0x00400000u;
constexpr std::uint32_t kDestroyed = 0x00200000u;
constexpr std::uint32_t kEnemyAhead = 0x00010000u;  // with 0x20000 (player 0) or 0x40000 (player 1)
constexpr std::uint32_t kAhead = 0x00008000u;
constexpr std::uint32_t kNear = 0x00004000u;       // distance below 32768
constexpr std::uint32_t kInNearBox = 0x00002000u;  // 32768 box
constexpr std::uint32_t kInFarBox = 0x00001000u;   // 65536 box
constexpr std::uint32_t kClose = 0x00000200u;      // distance below 16384
constexpr std::uint32_t kInRange = 0x00000100u;
constexpr std::uint32_t kPersistent = 0xFF000000u;
}  // namespace unit_flag

// UnitTableHeader bytes.
namespace unit_header_field {
constexpr std::uint32_t kCount = 0;  // u32
constexpr std::uint32_t kWatched = 128;
constexpr std::uint32_t kWatchedCount = 131;
constexpr std::uint32_t kTargetCounters = 132;  // 4 bytes
constexpr std::uint32_t kAnnouncedType = 138;
constexpr std::uint32_t kAnnouncements = 139;
}  // namespace unit_header_field

// AircraftState fields used here.
namespace aircraft_state_field {
constexpr std::uint32_t kStateFlags = 392;
constexpr std::uint32_t kMission15Flag = 387;
constexpr std::uint32_t kRadioFlags = 642;
constexpr std::uint32_t kPendingDamage = 724;
}  // namespace aircraft_state_field

// Game constants of the unit update (floats of the executable's data).
constexpr std::uint32_t kHitDamageScale = 0x40DD28u;
constexpr std::uint32_t kAheadCosine = 0x40DD2Cu;
constexpr std::uint32_t kHeadingWrapAbove = 0x40DD30u, kHeadingWrapDown = 0x40DD34u;
constexpr std::uint32_t kHeadingWrapBelow = 0x40DD38u, kHeadingWrapUp = 0x40DD3Cu;
constexpr std::uint32_t kHeadingCloseHigh = 0x40DD40u, kHeadingCloseLow = 0x40DD44u;
constexpr std::uint32_t kBearingTurn0 = 0x40DD48u, kBearingScale0 = 0x40DD4Cu;
constexpr std::uint32_t kBearingTurn1 = 0x40DD50u, kBearingExtra1 = 0x40DD54u, kBearingScale1 = 0x40DD58u;

void UpdateAllUnits();
void UpdateUnitDamage(std::uint32_t index, std::uint32_t unit);
void CreditUnitKill(std::uint32_t victim, std::uint32_t victim_index, std::uint32_t attacker);
// `scratch` is a 16-byte guest vector the direction is written to.
std::int32_t GetBearingCode(std::uint32_t target, std::uint32_t from, std::uint32_t scratch, std::int32_t mode);

}  // namespace tavo::game
