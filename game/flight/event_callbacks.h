// The flight's small occasion code: the registered callbacks through which the
// pause-menu entries act on the game, the hooks the flight scene runs when
// certain steps begin or end (the two timed trials, the special-weapon list,
// the return to play), the map points the mission scripts place and the
// per-frame checks that announce them, the message-state bit word and the
// time log of the special missions.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// Guest words and records of these routines.
namespace special_word {
constexpr std::uint32_t kViewTargetSlots = 0x410B10u;  // 32-byte block of the replay views
constexpr std::uint32_t kSavedWeaponByte = 0x410B24u;  // AircraftState +329 while step 29 runs
constexpr std::uint32_t kSavedHitPoints = 0x4117DCu;   // player unit +94 at the first step 20
constexpr std::uint32_t kSavedCategoryVolume = 0x4117E0u;
constexpr std::uint32_t kMessageState = 0x4117E4u;
constexpr std::uint32_t kSavedUnitFlags = 0x2B7820u;   // one word per unit index
constexpr std::uint32_t kTerrainMapSlot = 0x410694u;
constexpr std::uint32_t kFlightModelSet = 0x4106A4u;
constexpr std::uint32_t kFlightOverlay = 0x410B40u;
constexpr std::uint32_t kStartRecordWord = 0x410650u;
constexpr std::uint32_t kRestartRecordWord = 0x4104CCu;
constexpr std::uint32_t kOptionsByte = 0x2A15CCu;
}  // namespace special_word

// NearestPointList (144 bytes), guest word 0x410B28; MessagePointList (144
// bytes), 0x410B2C: points of 32 bytes.
namespace map_point {
constexpr std::uint32_t kStride = 32;
constexpr std::uint32_t kRadius = 16;   // f32
constexpr std::uint32_t kKind = 20;     // i32: kind, or the message id of a message point
constexpr std::uint32_t kFlags = 24;    // u32
constexpr std::uint32_t kCount = 128;   // u8 (nearest), i32 (message)
constexpr std::uint32_t kInside = 129;  // u8 bit 0 (nearest)
constexpr std::uint32_t kNearest = 130; // u8 (nearest)
constexpr std::uint32_t kShownKind = 131;  // u8 (nearest), 30 none
constexpr std::uint32_t kFired = 132;   // u32 (message)
constexpr std::uint32_t kCapacity = 4;
constexpr std::uint32_t kFromRadius = 0x10000000u;
}  // namespace map_point

// RoutePointList (208 bytes), 0x410B30, and UnitTriggerList (176 bytes),
// 0x410B34: points of 16 bytes (x, y, z, radius) then message ids.
namespace route_point {
constexpr std::uint32_t kStride = 16;
constexpr std::uint32_t kRadius = 12;
constexpr std::uint32_t kMessages = 160;
constexpr std::uint32_t kCount = 200;
constexpr std::uint32_t kNext = 204;
constexpr std::uint32_t kCapacity = 10;
}  // namespace route_point
namespace trigger_point {
constexpr std::uint32_t kStride = 16;
constexpr std::uint32_t kRadius = 12;
constexpr std::uint32_t kMessages = 128;
constexpr std::uint32_t kCount = 160;
constexpr std::uint32_t kFired = 164;
constexpr std::uint32_t kCapacity = 8;
}  // namespace trigger_point

// The registered flight event callbacks: the set and get callbacks of the
// pause-menu entries.
guest::GuestCallResult* func_0017D938(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // resume
guest::GuestCallResult* func_0017D958(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // replay
guest::GuestCallResult* func_0017D9A8(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // restart
guest::GuestCallResult* func_0017DA28(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // quit
guest::GuestCallResult* func_0017DAA8(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // option bit 1
guest::GuestCallResult* func_0017DAD8(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_0017DAF0(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // flag 0x20000
guest::GuestCallResult* func_0017DB28(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* func_0017DB40(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // to page 0
guest::GuestCallResult* func_0017DBC0(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // step 25
guest::GuestCallResult* func_0017DBD8(guest::GuestCallResult* result, guest::GuestCallArgs* args);  // weapon
guest::GuestCallResult* func_0017DC48(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Replay start: the 32-byte view target block.
void AllocViewTargetSlots();

// Step hooks of the flight scene.
void EnterStep12();
void EnterStep20();
void EnterStep25();
void EnterStep29();
void LeaveStep18();
void LeaveStep29();
void ResumeAfterStep27();
void SaveUnitActiveFlags();
void PlacePlayerForStep20();
void RestartPlayerFlight();

// Point lists filled by the mission scripts.
void AddNearestPoint(float x, float z, float radius, std::uint32_t kind, std::uint32_t flags);
void AddMessagePoint(float x, float z, float radius, std::uint32_t message);
void AddRoutePoint(float x, float z, float radius, std::uint32_t message);
void AddUnitTriggerPoint(float x, float z, float radius, std::uint32_t message);
void SetMessageStateBit(std::int32_t bit);
void ApplyMessageStateBits();

// Per-frame point checks.
void AnnounceNearestPoint();
void CheckMessageTriggerPoints();
void CheckRouteCheckpoint(std::uint32_t unit_index);
void CheckUnitTriggerPoints();

// The time log.
void AppendTimeLogEntry(std::uint32_t time, std::uint32_t value);
std::uint32_t ReadTimeLogAt(std::uint32_t time);

}  // namespace tavo::game
