/*
 * Takes one block of guest memory for the flight effects, brings its pools to a known empty state
 * and hands out item slots from them. AllocEffectArena has to run first and store the block's
 * address, then ResetEffectArena clears the pools, since slot allocation trusts the bitmaps and
 * live counts it finds. Every pool reset ends in ResetEffectPool and every AllocSlot routine in
 * AllocEffectSlot, so the layout of items, bitmap words and live count has to agree between those
 * two. The rest are small readers and number helpers that the effect updates share.
 */
#include "effects/effect_arena.h"

#include "effects/effect_item_init.h"
#include "effects/effect_spawning.h"
#include "framework/arena.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuSqrt;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace ea = effect_arena;
namespace ep = effect_pool;

// A reset of the arena's pool `shape` with its pre-set.
void ResetShapedPool(std::uint32_t pool, const EffectPoolShape& shape, EffectItemPreset preset) {
  // The shape's own offset is not used: `pool` alone decides which memory is reset, and the shape
  // gives only stride, count and bitmap size. That lets two pools of equal shape share one reset
  // routine.
  ResetEffectPool(pool, preset, shape.stride, shape.count, shape.Words());
}


// The 45 resets of ClearEffectPools, in the order that fixes which random
// values each item receives.
void ClearAllPools(std::uint32_t arena) {
  ClearParticleTrailPool(arena + ep::k00000.offset);
  ClearTrailParticleRing(arena + ep::kTrailRing.offset);
  ClearPool30700(arena + ep::k30700.offset);
  ClearPool31710(arena + ep::k31710.offset);
  ClearPool38320(arena + ep::k38320.offset);
  ClearPool22220(arena + ep::k22220.offset);
  ClearPool22C30(arena + ep::k22C30.offset);
  ClearPool22E40(arena + ep::k22E40.offset);
  ClearPool24650(arena + ep::k24650.offset);
  // The same routine as for the pool at offset 0, because both hold 32 items of 256 bytes. Only
  // the address differs.
  ClearParticleTrailPool(arena + ep::k247E0.offset);
  ClearPool268E0(arena + ep::k268E0.offset);
  ClearPool267F0(arena + ep::k267F0.offset);
  ClearPool274F0(arena + ep::k274F0.offset);
  ClearPool28400(arena + ep::k28400.offset);
  ClearPool2B430(arena + ep::k2B430.offset);
  ClearPool2B6C0(arena + ep::k2B6C0.offset);
  ClearPool2DCD0(arena + ep::k2DCD0.offset);
  ClearPool2E2E0(arena + ep::k2E2E0.offset);
  ClearPool2E4F0(arena + ep::k2E4F0.offset);
  ClearPool38B30(arena + ep::k38B30.offset);
  ClearPool61940(arena + ep::k61940.offset);
  ClearPool3FF90(arena + ep::k3FF90.offset);
  ClearPool5FEE0(arena + ep::k5FEE0.offset);
  ClearPool61F00(arena + ep::k61F00.offset);
  ClearPool5E490(arena + ep::k5E490.offset);
  ClearPool62410(arena + ep::k62410.offset);
  ClearPool5D880(arena + ep::k5D880.offset);
  ClearPool61BE0(arena + ep::k61BE0.offset);
  ClearPool5E8A0(arena + ep::k5E8A0.offset);
  ClearPool5F2C0(arena + ep::k5F2C0.offset);
  ClearPool61420(arena + ep::k61420.offset);
  ClearPool4A830(arena + ep::k4A830.offset);
  ClearPool604F0(arena + ep::k604F0.offset);
  ClearPool447D0(arena + ep::k447D0.offset);
  ClearPool61AD0(arena + ep::k61AD0.offset);
  ClearPool39F40(arena + ep::k39F40.offset);
  ClearPool5EAB0(arena + ep::k5EAB0.offset);
  ClearPool5D070(arena + ep::k5D070.offset);
  ClearPool60D00(arena + ep::k60D00.offset);
  ClearPool5B050(arena + ep::k5B050.offset);
  ClearPool5FAD0(arena + ep::k5FAD0.offset);
  ClearPool61010(arena + ep::k61010.offset);
  ClearPool47800(arena + ep::k47800.offset);
  ClearPool61630(arena + ep::k61630.offset);
  ClearPool61DF0(arena + ep::k61DF0.offset);
}

}  // namespace

std::uint32_t GetEffectArena() { return LoadU32(ea::kArenaWord); }

bool EffectArenaMissing(const char* routine) {
  if (GetEffectArena() != 0) return false;
  // The routine name is part of the key, so each routine that finds no arena gets its own line
  // instead of one line standing for all of them.
  LogOnce(std::string("effect:") + routine + "-arena-zero", platform::kLogWarn, "game",
          "%s: the effect arena was never allocated (word 0x4106B4 is 0); nothing done", routine);
  return true;
}

void AllocEffectArena() {
  const std::uint32_t arena = ArenaAlloc(ea::kSize, ea::kAlignment);
  if (arena == 0) {
    Log(platform::kLogError, "game",
        "AllocEffectArena: the work arena has no room for the effect arena (%u bytes); effects are left out", ea::kSize);
  }
  // Stored on failure too: the 0 is what EffectArenaMissing tests for, and it replaces whatever
  // address the word held before. No pool is set up at this point; that is left to
  // ResetEffectArena.
  StoreU32(ea::kArenaWord, arena);
}

// Without an arena it returns before any step, so the resource block is not relocated and the
// random tables are not filled either.
void ResetEffectArena(std::uint32_t resources) {
  if (EffectArenaMissing("ResetEffectArena")) return;
  RelocateEffectResourceBlock(resources);
  ClearAllPools(GetEffectArena());
  InitEffectRandomTables();
  // Read again: nothing above may keep the arena's address.
  const std::uint32_t arena = GetEffectArena();
  // The tail fields are set after the pools, which do not cover them. Fades and overlay start at
  // zero, and ambient spawning starts switched on. Other tail fields, such as the overlay colour
  // and the depth band count, are not among these stores.
  StoreU8(arena + ea::kAmbientSpawn, 1);
  StoreF32(arena + ea::kFadeView0, 0.0f);
  StoreF32(arena + ea::kFadeView1, 0.0f);
  StoreF32(arena + ea::kOverlayStrength, 0.0f);
  StoreF32(arena + ea::kFarRange, 65536.0f);
  StoreF32(arena + ea::kNearRange, 1.0f);
  // As the VU0 instruction VRINIT seeds it.
  sce::Vu0RandomRegister::Instance().word = (LoadU32(ea::kVu0SeedWord) & 0x7FFFFFu) | 0x3F800000u;
}

// The tail keeps its values, so fades, ranges and the frame counter carry on across this call. The
// item pre-sets run again in the same order as at a full reset.
void ClearEffectPools() {
  if (EffectArenaMissing("ClearEffectPools")) return;
  ClearAllPools(GetEffectArena());
}

std::uint32_t EffectItemAddress(std::uint32_t pool, std::uint32_t index, std::uint32_t stride, std::uint32_t count) {
  // With 32 items of 48 bytes, index 40 becomes 31 and the result is pool + 1488. The count must
  // be at least 1, because count - 1 is unsigned and wraps for 0, which leaves no useful upper
  // bound.
  const std::uint32_t clamped = index < count - 1 ? index : count - 1;
  return pool + stride * clamped;
}

// Scans the bitmap from its lowest word and bit, marks the first clear bit and raises the live
// count. The item's bytes are not touched, so a spawner has to fill or pre-set the item itself. A
// full pool returns -1 with nothing changed, and callers must test for that before forming an
// address.
std::int32_t AllocEffectSlot(std::uint32_t pool, std::int32_t count, std::int32_t live_offset) {
  const std::int32_t words = (count + 31) / 32;
  const std::uint32_t live = pool + static_cast<std::uint32_t>(live_offset);
  // The bitmap lies directly before the live count, so its start is found by stepping back. For 8
  // items of 64 bytes the count is at 516, the bitmap is one word, and 516 - 4 gives 512, the end
  // of the items.
  const std::uint32_t bitmap = live - 4u * static_cast<std::uint32_t>(words);
  for (std::int32_t w = 0; w < words; ++w) {
    const std::uint32_t address = bitmap + 4u * static_cast<std::uint32_t>(w);
    const std::uint32_t word = LoadU32(address);
    // Skips a full word without testing its 32 bits. A partly used last word never looks like
    // this: a full pool of 8 has 0xFF there and is turned down by the bit loop below.
    if (word == 0xFFFFFFFFu) continue;
    std::int32_t n = count - 32 * w;
    // Limits the last word to the bits that stand for real items. Without it a full pool of 8
    // would hand out index 8, whose address is that of the bitmap.
    if (n > 32) n = 32;
    for (std::int32_t j = 0; j < n; ++j) {
      const std::uint32_t bit = 1u << j;
      if ((word & bit) != 0) continue;
      StoreU32(address, word | bit);
      StoreS32(live, LoadS32(live) + 1);
      // Bit j of word w stands for item 32 x w + j, so word 1 with bit 5 gives index 37.
      // FreeTrailParticle splits an index the same way.
      return 32 * w + j;
    }
  }
  return -1;
}

// The names give count and stride, and the last argument is the live count's offset: count x
// stride plus 4 bytes per bitmap word. For 256x48 that is 12288 + 32 = 12320, and for 4096x32 it
// is 0x20000 + 0x200 = 0x20200. The pool passed must have exactly that shape, or the bitmap is
// looked for in the wrong place.
std::int32_t AllocSlot1x224(std::uint32_t pool) { return AllocEffectSlot(pool, 1, 228); }
std::int32_t AllocSlot8x32(std::uint32_t pool) { return AllocEffectSlot(pool, 8, 260); }
std::int32_t AllocSlot8x48(std::uint32_t pool) { return AllocEffectSlot(pool, 8, 388); }
std::int32_t AllocSlot8x64(std::uint32_t pool) { return AllocEffectSlot(pool, 8, 516); }
std::int32_t AllocSlot8x80(std::uint32_t pool) { return AllocEffectSlot(pool, 8, 644); }
std::int32_t AllocSlot16x48(std::uint32_t pool) { return AllocEffectSlot(pool, 16, 772); }
std::int32_t AllocSlot16x64(std::uint32_t pool) { return AllocEffectSlot(pool, 16, 1028); }
std::int32_t AllocSlot16x240(std::uint32_t pool) { return AllocEffectSlot(pool, 16, 3844); }
std::int32_t AllocSlot32x32(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 1028); }
std::int32_t AllocSlot32x48(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 1540); }
std::int32_t AllocSlot32x64(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 2052); }
std::int32_t AllocSlot32x80(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 2564); }
std::int32_t AllocSlot32x256(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 8196); }
std::int32_t AllocSlot32x272(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 8708); }
std::int32_t AllocSlot32x304(std::uint32_t pool) { return AllocEffectSlot(pool, 32, 9732); }
std::int32_t AllocSlot64x32(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 2056); }
std::int32_t AllocSlot64x48(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 3080); }
std::int32_t AllocSlot64x64(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 4104); }
std::int32_t AllocSlot64x80(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 5128); }
std::int32_t AllocSlot64x96(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 6152); }
std::int32_t AllocSlot64x432(std::uint32_t pool) { return AllocEffectSlot(pool, 64, 27656); }
std::int32_t AllocSlot128x64(std::uint32_t pool) { return AllocEffectSlot(pool, 128, 8208); }
std::int32_t AllocSlot128x528(std::uint32_t pool) { return AllocEffectSlot(pool, 128, 67600); }
std::int32_t AllocSlot256x48(std::uint32_t pool) { return AllocEffectSlot(pool, 256, 12320); }
std::int32_t AllocSlot384x48(std::uint32_t pool) { return AllocEffectSlot(pool, 384, 18480); }
std::int32_t AllocSlot512x48(std::uint32_t pool) { return AllocEffectSlot(pool, 512, 24640); }
std::int32_t AllocSlot4096x32(std::uint32_t pool) { return AllocEffectSlot(pool, 4096, 0x20200); }

// The particle's own bytes stay as they are; only its bit and the live count change. The count
// drops without a look at the bit, so each allocation must be matched by one free.
void FreeTrailParticle(std::uint16_t index) {
  if (index >= ea::kTrailRingCount) return;
  if (EffectArenaMissing("FreeTrailParticle")) return;
  const std::uint32_t arena = GetEffectArena();
  // Index 70 lies in word 2 (70 / 32) at bit 6 (70 % 32).
  const std::uint32_t word = arena + ea::kTrailRingBitmap + 4u * (index / 32u);
  StoreU32(word, LoadU32(word) & ~(1u << (index % 32u)));
  const std::uint32_t live = arena + ea::kTrailRingLiveCount;
  StoreS32(live, LoadS32(live) - 1);
}

void ResetEffectPool(std::uint32_t pool, EffectItemPreset preset, std::uint32_t stride, std::uint32_t count,
                     std::uint32_t words) {
  if (preset != nullptr) {
    // Index order matters because some pre-sets draw random values, and another order would give
    // the items different ones. With a null pre-set the items keep their old bytes and only count
    // as free.
    for (std::uint32_t i = 0; i < count; ++i) preset(pool + stride * i);
  }
  const std::uint32_t bitmap = pool + stride * count;
  for (std::uint32_t w = 0; w < words; ++w) StoreU32(bitmap + 4u * w, 0);
  // The live count sits in the word right after the bitmap and must go to zero together with it,
  // since AllocEffectSlot only ever adds 1 to it.
  StoreU32(bitmap + 4u * words, 0);
}

// Each wrapper ties a shape to its pre-set. The shape's count and stride must match the AllocSlot
// routine used on the same pool, otherwise reset and allocation would disagree on where the bitmap
// lies.
void ClearParticleTrailPool(std::uint32_t pool) { ResetShapedPool(pool, ep::k00000, &InitParticleTrail); }
// No pre-set: 4096 particles keep their old positions and velocities, and clearing the 128 bitmap
// words is enough to free them all.
void ClearTrailParticleRing(std::uint32_t pool) { ResetShapedPool(pool, ep::kTrailRing, nullptr); }
void ClearPool22220(std::uint32_t pool) { ResetShapedPool(pool, ep::k22220, &InitPool22220Item); }
void ClearPool22C30(std::uint32_t pool) { ResetShapedPool(pool, ep::k22C30, &InitEngineExhaustItem); }
void ClearPool22E40(std::uint32_t pool) { ResetShapedPool(pool, ep::k22E40, &InitPool22E40Item); }
void ClearPool24650(std::uint32_t pool) { ResetShapedPool(pool, ep::k24650, &ClearItemHalf32); }
void ClearPool267F0(std::uint32_t pool) { ResetShapedPool(pool, ep::k267F0, &InitPool267F0Item); }
void ClearPool268E0(std::uint32_t pool) { ResetShapedPool(pool, ep::k268E0, &ClearItemWord16); }
void ClearPool274F0(std::uint32_t pool) { ResetShapedPool(pool, ep::k274F0, &InitPuffTrail); }
void ClearPool28400(std::uint32_t pool) { ResetShapedPool(pool, ep::k28400, &ClearItemWord32); }
void ClearPool2B430(std::uint32_t pool) { ResetShapedPool(pool, ep::k2B430, &InitPool2B430Item); }
void ClearPool2B6C0(std::uint32_t pool) { ResetShapedPool(pool, ep::k2B6C0, &InitPool2B6C0Item); }
void ClearPool2DCD0(std::uint32_t pool) { ResetShapedPool(pool, ep::k2DCD0, &InitPool2DCD0Item); }
void ClearPool2E2E0(std::uint32_t pool) { ResetShapedPool(pool, ep::k2E2E0, &ClearItemWord48); }
void ClearPool2E4F0(std::uint32_t pool) { ResetShapedPool(pool, ep::k2E4F0, &InitPool2E4F0Item); }
void ClearPool30700(std::uint32_t pool) { ResetShapedPool(pool, ep::k30700, &ClearItemWord32); }
void ClearPool31710(std::uint32_t pool) { ResetShapedPool(pool, ep::k31710, &InitParticleBurstItem); }
void ClearPool38320(std::uint32_t pool) { ResetShapedPool(pool, ep::k38320, &ClearItemWord36); }
void ClearPool38B30(std::uint32_t pool) { ResetShapedPool(pool, ep::k38B30, &InitPool38B30Item); }
void ClearPool39F40(std::uint32_t pool) { ResetShapedPool(pool, ep::k39F40, &InitPool39F40Item); }
void ClearPool3FF90(std::uint32_t pool) { ResetShapedPool(pool, ep::k3FF90, &InitPool3FF90Item); }
void ClearPool447D0(std::uint32_t pool) { ResetShapedPool(pool, ep::k447D0, &InitExplosionItem); }
void ClearPool47800(std::uint32_t pool) { ResetShapedPool(pool, ep::k47800, &InitPool47800Item); }
void ClearPool4A830(std::uint32_t pool) { ResetShapedPool(pool, ep::k4A830, &InitRibbonTrail); }
void ClearPool5B050(std::uint32_t pool) { ResetShapedPool(pool, ep::k5B050, &InitLowAltitudeItem); }
void ClearPool5D070(std::uint32_t pool) { ResetShapedPool(pool, ep::k5D070, &InitUnitLaunchItem); }
void ClearPool5D880(std::uint32_t pool) { ResetShapedPool(pool, ep::k5D880, &InitPool5D880Item); }
void ClearPool5E490(std::uint32_t pool) { ResetShapedPool(pool, ep::k5E490, &InitPool5E490Item); }
void ClearPool5E8A0(std::uint32_t pool) { ResetShapedPool(pool, ep::k5E8A0, &InitPool5E8A0Item); }
void ClearPool5EAB0(std::uint32_t pool) { ResetShapedPool(pool, ep::k5EAB0, &InitMuzzleFlashItem); }
void ClearPool5F2C0(std::uint32_t pool) { ResetShapedPool(pool, ep::k5F2C0, &ClearItemWord48); }
void ClearPool5FAD0(std::uint32_t pool) { ResetShapedPool(pool, ep::k5FAD0, &ClearItemWord16); }
void ClearPool5FEE0(std::uint32_t pool) { ResetShapedPool(pool, ep::k5FEE0, &InitPool5FEE0Item); }
void ClearPool604F0(std::uint32_t pool) { ResetShapedPool(pool, ep::k604F0, &ClearItemWord48); }
void ClearPool60D00(std::uint32_t pool) { ResetShapedPool(pool, ep::k60D00, &InitPool60D00Item); }
void ClearPool61010(std::uint32_t pool) { ResetShapedPool(pool, ep::k61010, &InitPool61010Item); }
void ClearPool61420(std::uint32_t pool) { ResetShapedPool(pool, ep::k61420, &InitPool61420Item); }
void ClearPool61630(std::uint32_t pool) { ResetShapedPool(pool, ep::k61630, &InitPool61630Item); }
void ClearPool61940(std::uint32_t pool) { ResetShapedPool(pool, ep::k61940, &InitPool61940Item); }
void ClearPool61AD0(std::uint32_t pool) { ResetShapedPool(pool, ep::k61AD0, &InitPool61AD0Item); }
void ClearPool61BE0(std::uint32_t pool) { ResetShapedPool(pool, ep::k61BE0, &InitSequenceSlotItem); }
void ClearPool61DF0(std::uint32_t pool) { ResetShapedPool(pool, ep::k61DF0, &InitPool61DF0Item); }
void ClearPool61F00(std::uint32_t pool) { ResetShapedPool(pool, ep::k61F00, &InitPool61F00Item); }
void ClearPool62410(std::uint32_t pool) { ResetShapedPool(pool, ep::k62410, &ClearItemWord16); }

std::uint32_t GetEffectFrameCounter() {
  if (EffectArenaMissing("GetEffectFrameCounter")) return 0;
  return LoadU32(GetEffectArena() + ea::kFrameCounter);
}

// Reads the context address anew on each call and then the byte inside the block. It does not
// depend on the effect arena, but the context word must already point to a block.
std::uint32_t GetMissionNumber() { return LoadU8(LoadU32(ea::kMissionContextWord) + ea::kMissionNumberByte); }

// For x = 0.5 the sum is 1.5 and the result 192. The 1.0 is added before the scaling, so an input
// from 0 up to 1 gives a value that is never below 128.
std::int32_t UnitFloatToByte(float x) { return FpuFloatToInt(FpuAdd(x, 1.0f) * 128.0f); }

float Vec3Length(std::uint32_t vector) {
  const float x = LoadF32(vector);
  const float y = LoadF32(vector + 4);
  const float z = LoadF32(vector + 8);
  // x and y are summed first and z is added last. Float sums depend on their order, so regrouping
  // them can change the last bits of the result. A fourth component is not read.
  return FpuSqrt(FpuAdd(FpuAdd(x * x, y * y), z * z));
}

// The result joins the upper halves of two successive states, the first one on top, because the
// low bits of such a generator repeat after short periods. From seed 0 the states are 1 and 69070
// (0x10DCE), so the result is 1.
std::uint32_t DefinedEffectRandomBits() {
  const std::uint32_t first = LoadU32(ea::kDefinedEffectSeed) * 69069u + 1u;
  const std::uint32_t second = first * 69069u + 1u;
  // Only the second state is kept, so each call moves the sequence on by two steps and the next
  // call continues from there.
  StoreU32(ea::kDefinedEffectSeed, second);
  return (second >> 16) | (first & 0xFFFF0000u);
}

}  // namespace tavo::game
