// The players' views: one 1088-byte PlayerView record per player at the start
// of the flight work area (five records, the first one or two used), which
// holds the eye, its offsets, the look-at target and look angles and two
// camera records handed to the drawing code; and the per-player
// WeaponTracker that remembers the missile or guided weapon a weapon-follow
// view shows. All records live in guest memory and are reached through the
// offsets below.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace player_view {
constexpr std::uint32_t kSize = 1088;
constexpr std::uint32_t kFlags = 0;          // u32, view_flag bits
constexpr std::uint32_t kShotKind = 4;       // u8: 0, 5 in the crash view
constexpr std::uint32_t kViewIndex = 5;      // u8
constexpr std::uint32_t kPlayer = 6;         // u8, whose unit the view follows
constexpr std::uint32_t kKind = 7;           // u8, (kind & 3) == 2 takes the second near factor
constexpr std::uint32_t kDirty = 8;          // u8, view_dirty bits
constexpr std::uint32_t kState = 9;          // u8
constexpr std::uint32_t kFocusByte = 10;     // u8
constexpr std::uint32_t kCrashDirection = 11;  // u8, 0..3 or 255 none free
constexpr std::uint32_t kRoll = 12;          // f32
constexpr std::uint32_t kEye = 16;           // vec4
constexpr std::uint32_t kEyeAngles = 32;     // vec4
constexpr std::uint32_t kEyeOffset = 48;     // vec4, dirty 0x4
constexpr std::uint32_t kAngleOffset = 64;   // vec4, dirty 0x2
constexpr std::uint32_t kLookAround = 80;    // vec4, dirty 0x1
constexpr std::uint32_t kLookAngles = 96;    // vec4, dirty 0x1
constexpr std::uint32_t kTarget = 112;       // vec4, dirty 0x8
constexpr std::uint32_t kSmoothAngles = 128;  // 3 floats, then the word +140
constexpr std::uint32_t kSmoothWord = 140;
constexpr std::uint32_t kBlend = 144;        // f32
constexpr std::uint32_t kFocusPoint = 160;   // vec4, y and z smoothed
constexpr std::uint32_t kCamera = 176;       // CameraRecord, world
constexpr std::uint32_t kSecondCamera = 624;  // CameraRecord, relative to the eye base
constexpr std::uint32_t kCounter = 1072;     // s32 frames of the crash and showcase views
constexpr std::uint32_t kOrbitAngle = 1076;  // f32
constexpr std::uint32_t kOrbitValue = 1080;  // f32
constexpr std::uint32_t kOrbitValue2 = 1084;  // f32
}  // namespace player_view

// PlayerView +0.
namespace view_flag {
constexpr std::uint32_t kAircraftOnly = 0x2;  // cleared by every view but the aircraft views
constexpr std::uint32_t kSmoothing = 0x100;
constexpr std::uint32_t kSetUp = 0x8000000Fu;
}  // namespace view_flag

// PlayerView +8.
namespace view_dirty {
constexpr std::uint8_t kLookAngles = 0x1;
constexpr std::uint8_t kAngleOffset = 0x2;
constexpr std::uint8_t kEyeOffset = 0x4;
constexpr std::uint8_t kTarget = 0x8;
}  // namespace view_dirty

// WeaponTracker (24 bytes), one per player, its address in the guest word
// kWeaponTrackerWords + 4 x player.
constexpr std::uint32_t kWeaponTrackerWords = 0x410680u;
constexpr std::uint32_t kWeaponTrackerCount = 2;
namespace weapon_tracker {
constexpr std::uint32_t kSize = 24;
constexpr std::uint32_t kMissile = 0;      // guest address of the missile record, 0 none
constexpr std::uint32_t kGuided = 4;       // guest address of the guided-weapon record, 0 none
constexpr std::uint32_t kFrames = 8;       // s32
constexpr std::uint32_t kFlags = 12;       // u32, tracker_flag bits
constexpr std::uint32_t kMissileSlot = 16;  // s32, -1 none
constexpr std::uint32_t kGuidedSlot = 20;   // s32, -1 none
}  // namespace weapon_tracker
namespace tracker_flag {
constexpr std::uint32_t kActive = 0x1;
constexpr std::uint32_t kGuided = 0x2;
constexpr std::uint32_t kFirstFrame = 0x100;
}  // namespace tracker_flag

// Per flight frame: every player's view (set-up, the case the view shows,
// placement, zoom limit, near distances, camera matrices).
void UpdatePlayerViews();
// The view count, index bytes, flags, projections and viewports of the
// players' views (one view, or two side by side in split screen).
void SetupPlayerViews();
// Clears a view record; both its cameras get their defaults.
void InitPlayerView(std::uint32_t view);

// The view setters: each copies 16-byte vectors from guest addresses and
// marks what it wrote in the dirty byte.
void SetViewEye(std::uint32_t view, std::uint32_t point, std::uint32_t angles);
void SetViewEyeOffset(std::uint32_t view, std::uint32_t v);
void SetViewAngleOffset(std::uint32_t view, std::uint32_t v);
void SetViewLookAngles(std::uint32_t view, std::uint32_t a, std::uint32_t b);
void SetViewTarget(std::uint32_t view, std::uint32_t point);
void SetViewDirtyBits(std::uint32_t view, std::uint32_t bits);
void SetViewFocusPoint(std::uint32_t view, std::uint32_t point);
void SetViewOrbit(float angle, float value, float value2, std::uint32_t view, std::int32_t count);

// Chooses the first of up to four directions (each a guest-constant step
// round from the last) in which the crash view's eye sees the player's unit
// without terrain between; byte +11 gets its number, 255 when none is free.
void FindCrashViewDirection(float angle, std::uint32_t player);

void CopyCameraProjection(std::uint32_t destination, std::uint32_t source);
void CopyCameraViewport(std::uint32_t destination, std::uint32_t source);

void CreateWeaponTrackers();
void ResetWeaponTracker(std::uint32_t player);
// kind 0 a missile, 1 a guided weapon, slot its pool slot.
void StartWeaponTracking(std::uint32_t player, std::int32_t kind, std::int32_t slot);
void UpdateWeaponTrackers();
// The weapon tracker of the view's player (byte +6).
std::uint32_t GetViewWeaponTracker(std::uint32_t view);

}  // namespace tavo::game
