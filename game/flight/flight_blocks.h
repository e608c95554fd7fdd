// The flight sub-systems' state blocks: each is carved from the work arena and
// its guest address kept in a fixed guest word, so that every sub-system finds
// its block through that word. The create routines run once per flight scene,
// the reset routines at every start or restart of the mission. Also the weapon
// area's pool reset and gun tracer drawing, the replay ring's buffer, the
// special missions' time log, the flight overlay's textures and the pause
// menu's reset and layout.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words holding the blocks' addresses.
namespace block_word {
constexpr std::uint32_t kWeaponArea = 0x4106ACu;
constexpr std::uint32_t kWeaponSpare = 0x4106B0u;   // a block no flight code reads
constexpr std::uint32_t kEffectArena = 0x4106B4u;   // the live effect arena
constexpr std::uint32_t kHudBlocks = 0x410AA0u;     // + 4 per player
constexpr std::uint32_t kHudMessageSlots = 0x410AF0u;  // + 4 per player
constexpr std::uint32_t kReplayRing = 0x410AF8u;
constexpr std::uint32_t kReplayWeaponArea = 0x410AFCu;
constexpr std::uint32_t kReplayEffectArena = 0x410B00u;
constexpr std::uint32_t kReplayWork = 0x410B04u;
constexpr std::uint32_t kCameraBlock = 0x410B08u;
constexpr std::uint32_t kNearestPoints = 0x410B28u;
constexpr std::uint32_t kMessagePoints = 0x410B2Cu;
constexpr std::uint32_t kRoutePoints = 0x410B30u;
constexpr std::uint32_t kUnitTriggers = 0x410B34u;
constexpr std::uint32_t kStoredTimeLogs = 0x410B38u;
constexpr std::uint32_t kTimeLogBuffer = 0x410B3Cu;
constexpr std::uint32_t kFlightOverlay = 0x410B40u;
constexpr std::uint32_t kPauseMenuState = 0x410B94u;
constexpr std::uint32_t kUnitSnapshots = 0x2A2660u;     // + 4 per unit
constexpr std::uint32_t kControlSnapshots = 0x410678u;  // + 4 per player
}  // namespace block_word

// Block sizes in bytes.
namespace block_size {
constexpr std::uint32_t kWeaponArea = 35408;
constexpr std::uint32_t kWeaponSpare = 352;
constexpr std::uint32_t kHudBlock = 116;
constexpr std::uint32_t kHudMessageSlot = 6;
constexpr std::uint32_t kReplayRing = 32;
constexpr std::uint32_t kReplayWork = 160;
constexpr std::uint32_t kPointList = 144;
constexpr std::uint32_t kRoutePoints = 208;
constexpr std::uint32_t kUnitTriggers = 176;
constexpr std::uint32_t kFlightOverlay = 96;
constexpr std::uint32_t kPauseMenuState = 16;
constexpr std::uint32_t kUnitSnapshot = 72;
constexpr std::uint32_t kControlSnapshot = 80;
}  // namespace block_size

// WeaponArea: the projectile pools and their used bitmaps and cursors.
namespace weapon_area {
constexpr std::uint32_t kGunRounds = 0x0000;  // 256 x 64 bytes
constexpr std::uint32_t kGunRoundBytes = 64;
constexpr std::uint32_t kGunRoundCount = 256;
constexpr std::uint32_t kMissiles = 0x4000;   // 32 x 96
constexpr std::uint32_t kGuided = 0x4C00;     // 32 x 128
constexpr std::uint32_t kBlasts = 0x5C00;     // 64 x 48
constexpr std::uint32_t kTimed = 0x6800;      // 64 x 64
constexpr std::uint32_t kLongLife = 0x7800;   // 64 x 64
constexpr std::uint32_t kRingPool = 0x8800;   // 8 x 64
constexpr std::uint32_t kGunRoundsUsed = 0x8A00;  // 4 x u64, round i = bit i & 63 of word i / 64
constexpr std::uint32_t kBlastsUsed = 0x8A20;     // u64
constexpr std::uint32_t kMissilesUsed = 0x8A28;   // u32
constexpr std::uint32_t kGuidedUsed = 0x8A2C;     // u32
constexpr std::uint32_t kTimedUsed = 0x8A30;      // u64
constexpr std::uint32_t kLongLifeUsed = 0x8A38;   // u64
constexpr std::uint32_t kWord8A40 = 0x8A40;       // u32
constexpr std::uint32_t kCursors16 = 0x8A44;      // 3 x u16
constexpr std::uint32_t kCursors8 = 0x8A4A;       // 6 bytes
constexpr std::uint32_t kRingCursor = 0x8A4B;     // byte 0..7
// Gun round fields.
constexpr std::uint32_t kRoundPosition = 0;   // 4 floats
constexpr std::uint32_t kRoundVelocity = 16;  // 4 floats
constexpr std::uint32_t kRoundAge = 52;       // i32
}  // namespace weapon_area

// HudBlock (116 bytes per player).
namespace hud_block {
constexpr std::uint32_t kRadarRows = 68;  // 16 x u16
constexpr std::uint32_t kRadarRowCount = 16;
}  // namespace hud_block

// ReplayRing (32 bytes).
namespace replay_ring {
constexpr std::uint32_t kCursor = 0;    // u16
constexpr std::uint32_t kBuffer = 4;    // buffer start
constexpr std::uint32_t kRead = 8;
constexpr std::uint32_t kWrite = 12;
constexpr std::uint32_t kMark = 16;
constexpr std::uint32_t kFrames = 20;   // i32 frames recorded
constexpr std::uint32_t kWord24 = 24;
constexpr std::uint32_t kSize = 28;     // i32 buffer bytes
}  // namespace replay_ring

// Flight overlay object (96 bytes).
namespace overlay_object {
constexpr std::uint32_t kVectorA = 0, kVectorB = 16, kVectorC = 32;
constexpr std::uint32_t kScale = 48;
constexpr std::uint32_t kRecordsA = 64, kRecordsB = 68, kRecordsC = 72;  // texture record arrays
constexpr std::uint32_t kCountA = 83, kCountB = 84, kCountC = 85;        // their counts
constexpr std::uint32_t kOffsetX = 92, kOffsetY = 94;                    // i16
}  // namespace overlay_object

// Guest data the overlay reset copies.
constexpr std::uint32_t kOverlayVectorWords = 0x40EC48u;  // three words

// Special missions' time log words.
namespace time_log {
constexpr std::uint32_t kReadCursor = 0x2B7C20u;
constexpr std::uint32_t kWriteCount = 0x2B7C24u;
constexpr std::uint32_t kReadLog = 0x2B7C28u;
constexpr std::uint32_t kWrittenLog = 0x2B7C2Cu;
constexpr std::uint32_t kCapacity = 0x2B7C30u;
constexpr std::uint32_t kStoredLogs = 0x2A0D34u;
constexpr std::uint32_t kRecordingBuffer = 0x2B7C38u;
constexpr std::uint32_t kEntries = 128;
}  // namespace time_log

constexpr std::uint32_t kMessageStateWord = 0x4117E4u;

// PauseMenuState (16 bytes), PauseList (32 bytes), PauseEntry, PauseItem.
namespace pause_state {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kMode = 4;        // byte
constexpr std::uint32_t kCursor = 5;      // byte
constexpr std::uint32_t kSubCursor = 6;   // byte
constexpr std::uint32_t kOpening = 8;     // i32
constexpr std::uint32_t kPending = 12;    // i32
}  // namespace pause_state
namespace pause_list {
constexpr std::uint32_t kFlags = 0;
constexpr std::uint32_t kCount = 4;
constexpr std::uint32_t kEntries = 8;  // 6 x u32
}  // namespace pause_list
namespace pause_entry {
constexpr std::uint32_t kLabel = 0;
constexpr std::uint32_t kItems = 4;      // 4 x u32
constexpr std::uint32_t kItemCount = 20;
constexpr std::uint32_t kHighlight = 24;
constexpr std::uint32_t kX = 28;
constexpr std::uint32_t kYFrom = 32;
constexpr std::uint32_t kX2 = 36;
constexpr std::uint32_t kYTo = 40;
}  // namespace pause_entry
namespace pause_item {
constexpr std::uint32_t kX = 4;
constexpr std::uint32_t kYFrom = 8;
constexpr std::uint32_t kDim = 12;
constexpr std::uint32_t kX2 = 16;
constexpr std::uint32_t kYTo = 20;
constexpr std::uint32_t kDim2 = 24;
constexpr std::uint32_t kWidth43 = 28;
constexpr std::uint32_t kWidth169 = 32;
constexpr std::uint32_t kDelay = 36;
}  // namespace pause_item

// The replay buffer takes the free arena in 256 KiB steps, less one step.
constexpr std::int32_t kReplayBufferStep = 0x40000;

void CreateWeaponArea();
void ResetWeaponPools();
void DrawGunTracers(std::uint32_t view, std::uint32_t table);
void CreateSnapshotRecords();
void CreateHudBlocks();
void ResetHudBlocks();
void SetRadarGrid(std::uint32_t grid);
void CreateHudMessageSlots();
void ResetHudMessageSlots();
void CreateReplayBlocks();
void AllocReplayBuffer();
void RewindReplayRing();
void ClearCameraBlockFlags();
void CreateNearestPointList();
void ResetNearestPointList();
void CreateMessagePointList();
void ResetMessagePointList();
void CreateRoutePointList();
void ResetRoutePointList();
void CreateUnitTriggerList();
void ResetUnitTriggerList();
void SetTimeLogTables();
void ResetTimeLog();
void ClearMessageStateBits();
void CreateFlightOverlay();
void ResetOverlayObject(std::uint32_t object);
void LoadOverlayTextures(std::uint32_t object, std::uint32_t archive);
void CreatePauseMenuState();
void ResetPauseMenu();
void LayOutPauseList(std::uint32_t list);
void LayOutPauseEntry(std::uint32_t entry);

}  // namespace tavo::game
