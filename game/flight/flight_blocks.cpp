/*
 * Allocates and resets the memory blocks a flight works with, draws the gun tracers and lays out
 * the pause menu. The Create functions take blocks from the work arena and keep their addresses in
 * fixed guest words; the Reset functions and the drawing code find the blocks through those words,
 * so creation has to come first. AllocReplayBuffer sizes its buffer from what the arena has left,
 * which makes its place in the order matter. ResetPauseMenu reads the replay ring, picks an entry
 * list and passes it through LayOutPauseList to LayOutPauseEntry, which positions labels or
 * sub-options according to the menu mode.
 */
#include "flight/flight_blocks.h"

#include <algorithm>
#include <cstdint>

#include "effects/effect_arena.h"
#include "effects/stand_ins.h"
#include "flight/view_fades.h"
#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using sce::FillGuestMemory;
using sce::MultiplyVectorXyzByScalar;
using sce::SubtractVectors;
using sce::TransformPerspectiveFixed;
using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

namespace {

namespace wa = weapon_area;

constexpr std::uint32_t kWorkAreaWord = 0x4104C4u;
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kOverlayArchive = 5784;  // flight work area: mission-file entry 1
constexpr std::uint32_t kStoredReplayStart = 6100;
constexpr std::uint32_t kStoredReplayEnd = 6104;
constexpr std::uint32_t kFadeLevel = 5744;       // + 4 per player

// Mission context bytes.
constexpr std::uint32_t kPlayerCount = 37;
constexpr std::uint32_t kMissionId = 39;
constexpr std::uint32_t kPlayMode = 41;
constexpr std::uint8_t kStoredReplayMode = 4;

// A player block word exists for two players only.
constexpr std::uint32_t kMaxPlayers = 2;

// Gun tracers.
constexpr std::uint32_t kTracerSlot = 12;
constexpr std::uint32_t kTracerTailTime = 0x40E528u;
constexpr std::uint32_t kTracerAgeScale = 0x40E52Cu;
constexpr std::uint32_t kTracerAgeDivisor = 0x40E530u;
constexpr std::uint64_t kAlphaTag = 0x1000400000008001ull;
constexpr std::uint64_t kLineTag = 0x4024C00000008001ull;
constexpr std::uint64_t kLineRegs = 0x5151;
constexpr std::uint32_t kViewMatrix = 224;

// Pause menu.
constexpr std::uint32_t kCampaignRecordsByte = 0x2A0318u;
constexpr std::uint32_t kPauseListPlain = 0x2B8370u;
constexpr std::uint32_t kPauseListShort = 0x2B8390u;
constexpr std::uint32_t kPauseListMode3 = 0x2B83B0u;
constexpr std::uint32_t kPauseListTimed = 0x2B83D0u;
constexpr std::uint32_t kPauseListTimedShort = 0x2B83F0u;
constexpr std::uint32_t kPauseListMode2 = 0x2B8410u;
constexpr std::int32_t kShortReplayFrames = 180;
constexpr std::int32_t kPauseListSlots = 6;
constexpr std::int32_t kPauseItemSlots = 4;
constexpr std::uint32_t kWideDisplay = 0x10000;

// These words hold pointers and are read afresh on each call, so a helper gives a usable address
// only after its block has been created.
std::uint32_t WorkArea() { return LoadU32(kWorkAreaWord); }
std::uint32_t MissionContext() { return LoadU32(kMissionContextWord); }
std::uint32_t Weapons() { return LoadU32(block_word::kWeaponArea); }
std::uint32_t Ring() { return LoadU32(block_word::kReplayRing); }
std::uint32_t PauseState() { return LoadU32(block_word::kPauseMenuState); }

// The players of the mission, bounded to the two that have block words.
std::uint32_t PlayerCount() {
  const std::uint32_t count = LoadU8(MissionContext() + kPlayerCount);
  if (count > kMaxPlayers) {
    LogOnce("flight:player-count", platform::kLogWarn, "game",
            "Mission context names %u players; blocks are made for the first %u", count, kMaxPlayers);
    return kMaxPlayers;
  }
  return count;
}

std::uint32_t UnitCount() {
  // Two loads are needed: the fixed word leads to the table header, and the header holds the
  // count. The clamp keeps the per-unit pointer words within their array.
  const std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderWord) + unit_header_field::kCount);
  if (count > kMaxUnits) {
    LogOnce("flight:snapshot-unit-count", platform::kLogWarn, "game",
            "Unit table holds %u units; snapshot records are made for the first %u", count, kMaxUnits);
    return kMaxUnits;
  }
  return count;
}

// Clears `words` at each offset of every record of a pool.
void ClearPool(std::uint32_t pool, std::uint32_t count, std::uint32_t stride, std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t i = 0; i < count; ++i) {
    for (const std::uint32_t w : words) StoreU32(pool + stride * i + w, 0);
  }
}

void StoreColour(std::uint32_t at, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
  StoreU32(at, static_cast<std::uint32_t>(r));
  StoreU32(at + 4, static_cast<std::uint32_t>(g));
  StoreU32(at + 8, static_cast<std::uint32_t>(b));
  StoreU32(at + 12, static_cast<std::uint32_t>(a));
}

void StoreXyz(std::uint32_t at, std::int32_t x, std::int32_t y, std::int32_t z) {
  StoreU32(at, static_cast<std::uint32_t>(x));
  StoreU32(at + 4, static_cast<std::uint32_t>(y));
  StoreU32(at + 8, static_cast<std::uint32_t>(z));
  StoreU32(at + 12, 0);
}

bool OffScreen(std::int32_t x, std::int32_t y) {
  // The cast turns a negative x into a large unsigned number, so one comparison covers both ends.
  // The value 0x10000 itself still counts as on screen, on either axis.
  return static_cast<std::uint32_t>(x) > 0x10000u || y < 0 || y > 0x10000;
}

}  // namespace

// --- Weapon area --------------------------------------------------------------------------------

void CreateWeaponArea() {
  StoreU32(block_word::kWeaponArea, ArenaAlloc(block_size::kWeaponArea, 16));
  StoreU32(block_word::kWeaponSpare, ArenaAlloc(block_size::kWeaponSpare, 16));
  // The reset finds the area through the word stored above, so it must come after the allocation.
  ResetWeaponPools();
}

void ResetWeaponPools() {
  const std::uint32_t w = Weapons();
  for (const std::uint32_t b : {0x8A4Du, 0x8A4Eu, 0x8A4Fu, 0x8A4Au}) StoreU8(w + b, 0);
  for (const std::uint32_t h : {0x8A44u, 0x8A46u, 0x8A48u}) StoreU16(w + h, 0);
  StoreU8(w + 0x8A4C, 0);
  StoreU8(w + wa::kRingCursor, 0);
  // Slot use is kept in bit maps apart from the records: 256 gun rounds need four 64-bit words,
  // while pools of 32 get one 32-bit word and pools of 64 one 64-bit word. Clearing the maps frees
  // the slots.
  for (std::uint32_t q = 0; q < 4; ++q) StoreU64(w + wa::kGunRoundsUsed + 8 * q, 0);
  StoreU32(w + wa::kWord8A40, 0);
  StoreU32(w + wa::kMissilesUsed, 0);
  StoreU32(w + wa::kGuidedUsed, 0);
  StoreU64(w + wa::kBlastsUsed, 0);
  StoreU64(w + wa::kTimedUsed, 0);
  StoreU64(w + wa::kLongLifeUsed, 0);
  // Besides the maps, a few chosen words in each record are cleared; the rest of a record keeps
  // its old contents until the slot is filled again.
  ClearPool(w + wa::kGunRounds, 256, 64, {48, 52});
  ClearPool(w + wa::kMissiles, 32, 96, {80});
  ClearPool(w + wa::kGuided, 32, 128, {80, 112});
  ClearPool(w + wa::kBlasts, 64, 48, {0, 4});
  ClearPool(w + wa::kTimed, 64, 64, {4});
  ClearPool(w + wa::kLongLife, 64, 64, {4});
  ClearPool(w + wa::kRingPool, 8, 64, {0});
}

void DrawGunTracers(std::uint32_t view, std::uint32_t table) {
  const std::uint32_t w = Weapons();
  const std::uint32_t matrix = view + kViewMatrix;
  GuestFrame frame(48);
  const std::uint32_t tail = frame.at(0), head = frame.at(16), proj = frame.at(32);

  // This packet is allocated once per call, before the loop, whether or not a tracer follows it.
  const std::uint32_t alpha_packet = OtAllocPacket(table, kTracerSlot, 2, 0, 0x50000002);
  StoreU64(alpha_packet, kAlphaTag);
  StoreU64(alpha_packet + 8, 0x0E);
  StoreU64(alpha_packet + 16, 0x48);
  StoreU64(alpha_packet + 24, 0x42);

  for (std::uint32_t i = 0; i < wa::kGunRoundCount; ++i) {
    // The used map is read in 64-bit words: round 70 is bit 6 of the second word.
    if (!((LoadU64(w + wa::kGunRoundsUsed + 8 * (i / 64)) >> (i & 63)) & 1)) continue;
    const std::uint32_t round = w + wa::kGunRounds + wa::kGunRoundBytes * i;
    TransformPerspectiveFixed(head, matrix, round + wa::kRoundPosition, 1);
    const std::int32_t hx = LoadS32(head), hy = LoadS32(head + 4), hz = LoadS32(head + 8), hw = LoadS32(head + 12);
    // A head with negative depth, or with a w below 16, gives no usable screen point and drops the
    // whole tracer. The same test is applied to the tail below.
    if (hz < 0 || hw <= 15) continue;

    // The tail is where the round was a fixed time ago: position minus velocity times that time,
    // for example 100 - 30 * 2 = 40 on one axis. The fourth component is then set to 1.0 by hand,
    // so the transform treats the result as a point whatever the vector calls left there.
    MultiplyVectorXyzByScalar(tail, round + wa::kRoundVelocity, LoadF32(kTracerTailTime));
    SubtractVectors(tail, round + wa::kRoundPosition, tail);
    StoreF32(tail + 12, 1.0f);
    TransformPerspectiveFixed(proj, matrix, tail, 1);
    const std::int32_t px = LoadS32(proj), py = LoadS32(proj + 4), pz = LoadS32(proj + 8), pw = LoadS32(proj + 12);
    // A line is not clipped at the screen edge. If either end lies outside, the tracer is left
    // out.
    if (pz < 0 || pw <= 15 || OffScreen(hx, hy) || OffScreen(px, py)) continue;

    const float age = FpuFromDouble(static_cast<double>(LoadS32(round + wa::kRoundAge)));
    const float a = FpuDiv(FpuMul(age, LoadF32(kTracerAgeScale)), LoadF32(kTracerAgeDivisor));
    const float fade = FpuMul(a, 144.0f);
    // Converting a float outside the int range is undefined in C++, so such values are skipped
    // before the cast. A NaN fails both comparisons and is skipped too.
    if (!(fade >= -2147483648.0f && fade < 2147483648.0f)) continue;
    // Alpha falls with age and then with w. With a = 0.5 the fade is 72 and alpha is 72; a w of
    // 2560 takes off 72 * 2560 / 10240 = 18 and leaves 54. At a w of 10240 nothing is left.
    // Results below 4 are not drawn.
    std::int32_t alpha = 144 - static_cast<std::int32_t>(fade);
    if (alpha < 4) continue;
    // The product is formed in 64 bits because w can be large enough to overflow an int when
    // multiplied by alpha.
    alpha -= static_cast<std::int32_t>(static_cast<std::int64_t>(alpha) * hw / 10240);
    if (alpha < 4) continue;
    // The colour shifts with age while red stays at 255. At a = 0 it is green 192 and blue 140; at
    // a = 0.5 the sums are 292 and 204, which the limits cut to 255 and 192.
    const std::int32_t green = std::min(FpuFloatToInt(FpuAdd(FpuMul(a, 200.0f), 192.0f)), 255);
    const std::int32_t blue = std::min(FpuFloatToInt(FpuAdd(FpuMul(a, 128.0f), 140.0f)), 192);
    const auto mid = [](std::int32_t u, std::int32_t v) {
      return static_cast<std::int32_t>((static_cast<std::int64_t>(u) + v) / 2);
    };
    // The midpoint is taken between the projected ends, in screen space, and the sum is widened so
    // that two large depths cannot overflow.
    const std::int32_t mx = mid(hx, px), my = mid(hy, py), mz = mid(hz, pz);

    // The tracer is two lines that meet at the midpoint: the first drops from full alpha to 1/32
    // of it, the second from there to zero. The shared point must get the same colour in both
    // packets, or a step would show at the join. Each packet is 80 bytes: 16 for tag and
    // registers, then a colour and a position for both ends.
    std::uint32_t q = OtAllocPacket(table, kTracerSlot, 5, 0, 0x50000005);
    StoreU64(q, kLineTag);
    StoreU64(q + 8, kLineRegs);
    StoreColour(q + 16, 255, green, blue, alpha);
    StoreXyz(q + 32, hx, hy, hz);
    StoreColour(q + 48, 255, green, blue, alpha / 32);
    StoreXyz(q + 64, mx, my, mz);
    q = OtAllocPacket(table, kTracerSlot, 5, 0, 0x50000005);
    StoreU64(q, kLineTag);
    StoreU64(q + 8, kLineRegs);
    StoreColour(q + 16, 255, green, blue, alpha / 32);
    StoreXyz(q + 32, mx, my, mz);
    StoreColour(q + 48, 0, 0, 0, 0);
    StoreXyz(q + 64, px, py, pz);
  }
}

// --- Snapshots and HUD --------------------------------------------------------------------------

void CreateSnapshotRecords() {
  // The unit table header must be filled in before this call, because its count decides how many
  // records are allocated.
  const std::uint32_t units = UnitCount();
  for (std::uint32_t u = 0; u < units; ++u) {
    StoreU32(block_word::kUnitSnapshots + 4 * u, ArenaAlloc(block_size::kUnitSnapshot, 4));
  }
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    StoreU32(block_word::kControlSnapshots + 4 * p, ArenaAlloc(block_size::kControlSnapshot, 4));
  }
}

void CreateHudBlocks() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    StoreU32(block_word::kHudBlocks + 4 * p, ArenaAlloc(block_size::kHudBlock, 16));
  }
  ResetHudBlocks();
}

void ResetHudBlocks() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t h = LoadU32(block_word::kHudBlocks + 4 * p);
    // The reset also sets the radar rows to 0xFFFF, so SetRadarGrid has to be called after it, or
    // the grid is lost.
    for (const std::uint32_t b : {108u, 109u, 110u, 111u}) StoreU8(h + b, 255);
    for (const std::uint32_t b : {64u, 65u, 112u, 114u}) StoreU8(h + b, 0);
    for (const std::uint32_t s : {66u, 100u, 102u, 104u, 106u}) StoreU16(h + s, 0);
    for (std::uint32_t r = 0; r < hud_block::kRadarRowCount; ++r) StoreU16(h + hud_block::kRadarRows + 2 * r, 0xFFFF);
  }
}

void SetRadarGrid(std::uint32_t grid) {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t h = LoadU32(block_word::kHudBlocks + 4 * p);
    for (std::uint32_t r = 0; r < hud_block::kRadarRowCount; ++r) {
      // The rows are copied into each player's block, so later changes to the source grid have no
      // effect until this is called again.
      StoreU16(h + hud_block::kRadarRows + 2 * r, LoadU16(grid + 2 * r));
    }
  }
}

void CreateHudMessageSlots() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    // Unlike CreateHudBlocks, this does not initialise what it allocates. ResetHudMessageSlots has
    // to follow before the slots are read.
    StoreU32(block_word::kHudMessageSlots + 4 * p, ArenaAlloc(block_size::kHudMessageSlot, 4));
  }
}

void ResetHudMessageSlots() {
  const std::uint32_t players = PlayerCount();
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t slot = LoadU32(block_word::kHudMessageSlots + 4 * p);
    StoreU8(slot + 4, 255);
    StoreU16(slot + 0, 0);
    StoreU16(slot + 2, 0);
    StoreU8(slot + 5, 255);
  }
}

// --- Replay -------------------------------------------------------------------------------------

void CreateReplayBlocks() {
  StoreU32(block_word::kReplayRing, ArenaAlloc(block_size::kReplayRing, 16));
  StoreU32(block_word::kReplayWeaponArea, ArenaAlloc(block_size::kWeaponArea, 16));
  // AllocEffectArena leaves its block in the word of the live arena, so the current address is
  // parked in the replay word first and the two are swapped afterwards. With live arena A and new
  // block B, the live and replay words go from (A, A) to (B, A) and end as (A, B). The live arena
  // must therefore exist before this call.
  StoreU32(block_word::kReplayEffectArena, LoadU32(block_word::kEffectArena));
  AllocEffectArena();
  StoreU32(block_word::kReplayWork, ArenaAlloc(block_size::kReplayWork, 4));
  // The first arena stays the live one; the new one is the replay's copy.
  const std::uint32_t live = LoadU32(block_word::kEffectArena);
  StoreU32(block_word::kEffectArena, LoadU32(block_word::kReplayEffectArena));
  StoreU32(block_word::kReplayEffectArena, live);
}

void AllocReplayBuffer() {
  const std::uint32_t ring = Ring();
  // The free space is rounded down to whole steps and one more step is held back for later
  // allocations. With 256 KiB steps, 900 KiB free gives 768 - 256 = 512 KiB. Less than one step
  // free gives a negative size, and between one and two steps gives 0.
  const std::int32_t size = ArenaFreeBytes() / kReplayBufferStep * kReplayBufferStep - kReplayBufferStep;
  StoreU32(ring + replay_ring::kSize, static_cast<std::uint32_t>(size));
  if (LoadU8(MissionContext() + kPlayMode) == kStoredReplayMode) {
    const std::uint32_t work = WorkArea();
    // A stored replay already lies in memory, so the ring points at it and takes its length from
    // the start and end words. This replaces the size stored above, and no arena space is used.
    const std::uint32_t start = LoadU32(work + kStoredReplayStart);
    StoreU32(ring + replay_ring::kBuffer, start);
    StoreU32(ring + replay_ring::kSize, LoadU32(work + kStoredReplayEnd) - start);
    return;
  }
  std::uint32_t block;
  // Flight mode 4 takes a fixed 1 KiB buffer however much is free, so the size word written above
  // has to be replaced. This mode is a different value from the play mode byte tested before.
  if (GetFlightMode() == 4) {
    block = ArenaAlloc(1024, 16);
    StoreU32(ring + replay_ring::kSize, 1024);
  } else if (size < 0) {
    // Less than 256 KiB left: an empty ring at the arena top rather than a
    // negative size that would move the arena top backwards.
    LogOnce("flight:replay-buffer-short", platform::kLogWarn, "game",
            "Only %d bytes of the work arena are free; the replay is not recorded", ArenaFreeBytes());
    block = ArenaAlloc(0, 16);
    StoreU32(ring + replay_ring::kSize, 0);
  } else {
    block = ArenaAlloc(static_cast<std::uint32_t>(size), 16);
  }
  StoreU32(ring + replay_ring::kBuffer, block);
}

void RewindReplayRing() {
  const std::uint32_t ring = Ring();
  const std::uint32_t buffer = LoadU32(ring + replay_ring::kBuffer);
  StoreU16(ring + replay_ring::kCursor, 0);
  // Read, write and mark pointers return to the start together with the frame count; leaving one
  // behind would let it refer to data of the previous recording.
  StoreU32(ring + replay_ring::kRead, buffer);
  StoreU32(ring + replay_ring::kWrite, buffer);
  StoreU32(ring + replay_ring::kMark, buffer);
  StoreU32(ring + replay_ring::kFrames, 0);
  StoreU32(ring + replay_ring::kWord24, 0);
  // In stored-replay mode the buffer holds the recording that is about to be played, so clearing
  // it would erase the replay.
  if (LoadU8(MissionContext() + kPlayMode) != kStoredReplayMode) {
    // The buffer is cleared in whole quadwords, and a remainder below 16 bytes is left. An empty
    // ring has size 0 and skips the fill.
    const std::int32_t quadwords = LoadS32(ring + replay_ring::kSize) / 16;
    if (quadwords > 0) FillGuestMemory(buffer, 0, static_cast<std::uint32_t>(quadwords) * 16);
  }
}

void ClearCameraBlockFlags() {
  const std::uint32_t block = LoadU32(block_word::kCameraBlock);
  StoreU32(block + 20, 0);
  StoreU32(block + 24, 0);
}

// --- Mission point lists ------------------------------------------------------------------------

void CreateNearestPointList() { StoreU32(block_word::kNearestPoints, ArenaAlloc(block_size::kPointList, 16)); }

void ResetNearestPointList() {
  const std::uint32_t list = LoadU32(block_word::kNearestPoints);
  // The count at 128 goes to 0, and each of the four points, 32 bytes apart, loses its flags and
  // gets kind 30, the value for none. Coordinates and radii stay but lie beyond the count.
  StoreU8(list + 128, 0);
  for (std::uint32_t k = 0; k < 4; ++k) {
    StoreU32(list + 32 * k + 24, 0);
    StoreU32(list + 32 * k + 20, 30);
  }
}

void CreateMessagePointList() { StoreU32(block_word::kMessagePoints, ArenaAlloc(block_size::kPointList, 16)); }

void ResetMessagePointList() {
  const std::uint32_t list = LoadU32(block_word::kMessagePoints);
  // The fired word has to go back together with the count, or marks from the previous list would
  // apply to new points that take the same places.
  StoreU32(list + 132, 0);
  StoreU32(list + 128, 0);
}

void CreateRoutePointList() { StoreU32(block_word::kRoutePoints, ArenaAlloc(block_size::kRoutePoints, 16)); }

void ResetRoutePointList() {
  const std::uint32_t list = LoadU32(block_word::kRoutePoints);
  // The next-point index is reset with the count; a leftover index would start a new route part of
  // the way along.
  StoreU32(list + 204, 0);
  StoreU32(list + 200, 0);
}

void CreateUnitTriggerList() { StoreU32(block_word::kUnitTriggers, ArenaAlloc(block_size::kUnitTriggers, 16)); }

void ResetUnitTriggerList() {
  const std::uint32_t list = LoadU32(block_word::kUnitTriggers);
  // As with the message points, the fired word and the count are cleared as a pair, while old
  // coordinates stay behind the zero count.
  StoreU32(list + 164, 0);
  StoreU32(list + 160, 0);
}

// --- Time log -----------------------------------------------------------------------------------

void SetTimeLogTables() {
  // ResetTimeLog reads both of these words, so they must be set before it runs.
  StoreU32(block_word::kStoredTimeLogs, time_log::kStoredLogs);
  StoreU32(block_word::kTimeLogBuffer, time_log::kRecordingBuffer);
}

void ResetTimeLog() {
  const std::uint32_t buffer = LoadU32(block_word::kTimeLogBuffer);
  StoreU32(time_log::kWrittenLog, buffer);
  StoreU32(time_log::kReadCursor, 0);
  StoreU32(time_log::kWriteCount, 0);
  const std::uint32_t mission = LoadU8(MissionContext() + kMissionId);
  if (mission >= 21 && mission <= 25) {
    StoreU32(time_log::kCapacity, mission == 25 ? 32 : 128);
    // The stored logs are 512 bytes apart and begin with mission 21: 0x2A00 is 512 * 21, so
    // mission 21 reads from offset 0 and mission 25 from offset 2048. A capacity of 128 entries of
    // 4 bytes fills one such log; mission 25 is limited to 32. Other missions get capacity 0 and
    // no log to read.
    StoreU32(time_log::kReadLog, LoadU32(block_word::kStoredTimeLogs) + 512 * mission - 0x2A00);
  } else {
    StoreU32(time_log::kCapacity, 0);
    StoreU32(time_log::kReadLog, 0);
  }
  // The recording buffer is filled with 0xFFFF whatever the mission is, so no entry of an earlier
  // flight remains in it.
  for (std::uint32_t e = 0; e < time_log::kEntries; ++e) {
    StoreU16(buffer + 4 * e, 0xFFFF);
    StoreU16(buffer + 4 * e + 2, 0xFFFF);
  }
}

void ClearMessageStateBits() { StoreU32(kMessageStateWord, 0); }

// --- Flight overlay -----------------------------------------------------------------------------

void CreateFlightOverlay() {
  const std::uint32_t object = ArenaAlloc(block_size::kFlightOverlay, 16);
  StoreU32(block_word::kFlightOverlay, object);
  // The reset must precede the loading. LoadOverlayTextures may return without storing anything,
  // and the object then keeps the zero counts set by the reset.
  ResetOverlayObject(object);
  LoadOverlayTextures(object, LoadU32(WorkArea() + kOverlayArchive));
}

void ResetOverlayObject(std::uint32_t object) {
  namespace ov = overlay_object;
  StoreU8(object + 82, 255);
  // The offset is signed and kept in 16 bits, so -231 is stored as 0xFF19 and must be read back as
  // a signed halfword.
  StoreU16(object + ov::kOffsetX, static_cast<std::uint16_t>(-231));
  StoreU16(object + ov::kOffsetY, 183);
  StoreU32(object + ov::kVectorA, LoadU32(kOverlayVectorWords));
  StoreU32(object + ov::kVectorB, LoadU32(kOverlayVectorWords + 4));
  StoreU32(object + ov::kVectorC, LoadU32(kOverlayVectorWords + 8));
  StoreF32(object + ov::kScale, 1.0f);
  StoreU32(object + 60, 0);
  StoreU8(object + 80, 255);
  StoreU8(object + 81, 255);
  StoreU8(object + ov::kCountA, 0);
  StoreU8(object + ov::kCountB, 0);
  StoreU8(object + ov::kCountC, 0);
  for (std::uint32_t w = 64; w <= 76; w += 4) StoreU32(object + w, 0);
  StoreU8(object + 88, 0);
  StoreU16(object + 90, 0);
  StoreU8(object + 89, 0);
  for (const std::uint32_t w : {4u, 8u, 12u, 20u, 24u, 28u, 36u, 40u, 44u, 52u, 56u}) StoreU32(object + w, 0);
}

void LoadOverlayTextures(std::uint32_t object, std::uint32_t archive) {
  if (archive == 0) return;
  GuestFrame frame(32);
  const std::uint32_t outer = frame.at(0), inner = frame.at(16);
  OpenArchive(outer, archive);
  // The outer archive must hold exactly three entries, one per texture set. With another number
  // the function stops before it allocates anything.
  if (LoadU32(outer) != 3) return;
  struct Set {
    std::uint32_t entry, count_byte, records_word;
  };
  namespace ov = overlay_object;
  // Each outer entry is an archive of its own, whose first byte gives the number of textures. The
  // sets are handled in the order 1, 2, 0, which is also the order in which their record arrays
  // come from the arena.
  for (const Set set : {Set{1, ov::kCountA, ov::kRecordsA}, Set{2, ov::kCountB, ov::kRecordsB},
                        Set{0, ov::kCountC, ov::kRecordsC}}) {
    const std::uint32_t data = GetArchiveEntry(outer, set.entry);
    OpenArchive(inner, data);
    const std::uint32_t count = LoadU8(data);
    StoreU8(object + set.count_byte, static_cast<std::uint8_t>(count));
    // The records are 40 bytes each and form one array per set, so a set of 5 textures takes 200
    // bytes.
    const std::uint32_t records = ArenaAlloc(40 * count, 16);
    StoreU32(object + set.records_word, records);
    for (std::uint32_t i = 0; i < count; ++i) {
      InitTextureRecord(records + 40 * i, GetArchiveEntry(inner, i));
      SetTextureVramAddresses(records + 40 * i, 0x2500, 0x3F3C);
    }
  }
}

// --- Pause menu ---------------------------------------------------------------------------------

void CreatePauseMenuState() {
  StoreU32(block_word::kPauseMenuState, ArenaAlloc(block_size::kPauseMenuState, 4));
  // The reset reads the frame count of the replay ring as well, so CreateReplayBlocks must have
  // run before this.
  ResetPauseMenu();
}

void ResetPauseMenu() {
  const std::uint32_t work = WorkArea();
  for (std::uint32_t p = 0; p < 2; ++p) {
    // A fade back to 0 is requested only for a player whose level is not 0 already. Both level
    // words are checked, whatever the number of players.
    if (LoadF32(work + kFadeLevel + 4 * p) != 0.0f) SetPlayerFadeTarget(0.0f, 0.5f, p);
  }
  const std::uint32_t state = PauseState();
  StoreU8(state + pause_state::kMode, 0);
  StoreU8(state + pause_state::kCursor, 0);
  StoreU8(state + pause_state::kSubCursor, 0);
  StoreU32(state + pause_state::kPending, 0);
  StoreU32(state + pause_state::kOpening, 0);

  // A recording of at most 180 frames, three seconds at 60 frames per second, selects the short
  // form of the list in flight modes 0 and 1.
  const bool short_replay = LoadS32(Ring() + replay_ring::kFrames) <= kShortReplayFrames;
  // The unlock bit adds one entry and a short replay removes one, so the adjustment runs from -1
  // to 1. Mode 0 then shows 4 to 6 entries and mode 1 shows 3 to 5, which stays within the six
  // slots of a list. The count is written into the list itself; the lists of the other modes keep
  // their own.
  const std::int32_t extra = static_cast<std::int32_t>(LoadU8(kCampaignRecordsByte) & 1u) - (short_replay ? 1 : 0);
  std::uint32_t list;
  switch (GetFlightMode()) {
    case 0:
      list = short_replay ? kPauseListShort : kPauseListPlain;
      StoreU32(list + pause_list::kCount, static_cast<std::uint32_t>(5 + extra));
      break;
    case 1:
      list = short_replay ? kPauseListTimedShort : kPauseListTimed;
      StoreU32(list + pause_list::kCount, static_cast<std::uint32_t>(4 + extra));
      break;
    case 2: list = kPauseListMode2; break;
    case 3: list = kPauseListMode3; break;
    default: list = kPauseListPlain; break;
  }
  // The layout depends on the mode and cursor bytes cleared above, so it has to come last.
  LayOutPauseList(list);
}

void LayOutPauseList(std::uint32_t list) {
  std::int32_t count = LoadS32(list + pause_list::kCount);
  if (count > kPauseListSlots) {
    LogOnce("flight:pause-list-count", platform::kLogWarn, "game",
            "Pause list at 0x%08X counts %d entries; only its %d entry words are laid out", list, count,
            kPauseListSlots);
    count = kPauseListSlots;
  }
  const bool wide = (LoadU32(MainContextAddress()) & kWideDisplay) != 0;
  const std::int32_t x = wide ? 2720 : 2272;
  const std::int32_t y = (LoadU32(list + pause_list::kFlags) & 1u) ? 3840 : 3392;
  const std::uint32_t cursor = LoadU8(PauseState() + pause_state::kCursor);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = LoadU32(list + pause_list::kEntries + 4 * static_cast<std::uint32_t>(i));
    StoreU32(entry + pause_entry::kX, static_cast<std::uint32_t>(x));
    StoreU32(entry + pause_entry::kX2, static_cast<std::uint32_t>(x));
    // Entries start at the same height and slide apart to rows 384 units from each other: row 2
    // moves from y to y + 768.
    StoreU32(entry + pause_entry::kYFrom, static_cast<std::uint32_t>(y));
    StoreU32(entry + pause_entry::kYTo, static_cast<std::uint32_t>(y + 384 * i));
    // The highlight must be set before the entry is laid out, because LayOutPauseEntry derives the
    // label's dim value from it.
    if (static_cast<std::uint32_t>(i) == cursor) StoreU32(entry + pause_entry::kHighlight, 1);
    LayOutPauseEntry(entry);
  }
}

void LayOutPauseEntry(std::uint32_t entry) {
  const std::uint32_t state = PauseState();
  const std::uint32_t mode = LoadU8(state + pause_state::kMode);
  const std::uint32_t label = LoadU32(entry + pause_entry::kLabel);
  // Mode 0 places the entry's own label and mode 1 places its sub-options beside that label. Other
  // modes change nothing.
  if (mode == 0) {
    StoreU32(label + pause_item::kX, LoadU32(entry + pause_entry::kX));
    StoreU32(label + pause_item::kYFrom, LoadU32(entry + pause_entry::kYFrom));
    StoreU32(label + pause_item::kX2, LoadU32(entry + pause_entry::kX2));
    StoreU32(label + pause_item::kYTo, LoadU32(entry + pause_entry::kYTo));
    const std::int32_t slide = LoadS32(entry + pause_entry::kYTo) - LoadS32(entry + pause_entry::kYFrom);
    // A sixth of the distance is stored, so row 2, which moves 768, gets 128 and row 0 gets 0.
    StoreU32(label + pause_item::kDelay, static_cast<std::uint32_t>(slide / 6));
    const std::uint32_t dim = LoadS32(entry + pause_entry::kHighlight) != 0 ? 0 : 8;
    StoreU32(label + pause_item::kDim2, dim);
    StoreU32(label + pause_item::kDim, dim);
  } else if (mode == 1) {
    std::int32_t count = LoadS32(entry + pause_entry::kItemCount);
    if (count > kPauseItemSlots) {
      LogOnce("flight:pause-item-count", platform::kLogWarn, "game",
              "Pause entry at 0x%08X counts %d sub-options; only its %d item words are laid out", entry, count,
              kPauseItemSlots);
      count = kPauseItemSlots;
    }
    const bool wide = (LoadU32(MainContextAddress()) & kWideDisplay) != 0;
    const std::int32_t width = LoadS32(label + (wide ? pause_item::kWidth169 : pause_item::kWidth43));
    // The label's width and position come from the game's data: the sums wrap
    // at 32 bits as the console's word adds do.
    const std::int32_t x = WrapAdd(WrapAdd(width, LoadS32(label + pause_item::kX2)), 64);
    const std::int32_t y = LoadS32(label + pause_item::kYTo);
    const std::uint32_t sub_cursor = LoadU8(state + pause_state::kSubCursor);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t item = LoadU32(entry + pause_entry::kItems + 4 * static_cast<std::uint32_t>(i));
      StoreU32(item + pause_item::kX, static_cast<std::uint32_t>(x));
      StoreU32(item + pause_item::kX2, static_cast<std::uint32_t>(x));
      StoreU32(item + pause_item::kYFrom, static_cast<std::uint32_t>(y));
      StoreU32(item + pause_item::kYTo, static_cast<std::uint32_t>(WrapAdd(y, 384 * i)));
      // As for the labels, this is a sixth of the slide: sub-option 1 moves 384 and gets 64. The
      // item under the sub-cursor gets dim 0 and the others get 8.
      StoreU32(item + pause_item::kDelay, static_cast<std::uint32_t>(384 * i / 6));
      const std::uint32_t dim = static_cast<std::uint32_t>(i) == sub_cursor ? 0 : 8;
      StoreU32(item + pause_item::kDim2, dim);
      StoreU32(item + pause_item::kDim, dim);
    }
  }
}

}  // namespace tavo::game
