// The effect arena: one 402,848-byte block of guest memory that holds every
// particle and effect of a flight scene in 44 fixed pools of fixed-size items,
// a ring of 4096 trail particles and a tail of per-frame and per-view words
// the effect renderers share. Nothing is taken from a heap while a scene runs:
// a spawner takes the lowest free slot of its pool's used bitmap, the update
// walker frees items whose callback ends their life, and the draw pass walks
// the same bitmaps.
//
// The arena's address is the guest word 0x4106B4; the replay swaps that word
// with its own arena's word 0x410B00 between frames, so code reads the word
// afresh on every call and never keeps the address. When the work arena could
// not hold the block the word is 0 and every entry point does nothing.
#pragma once

#include <cstdint>

namespace tavo::game {

namespace effect_arena {

constexpr std::uint32_t kArenaWord = 0x4106B4u;        // the arena the effect code runs on
constexpr std::uint32_t kReplayArenaWord = 0x410B00u;  // the replay's arena, swapped in by the replay
constexpr std::uint32_t kSize = 402848;
constexpr std::int32_t kAlignment = 16;

// The trail-particle ring: 4096 particles of 32 bytes (+0 position, +16
// velocity whose w at +28 is the per-frame velocity factor).
constexpr std::uint32_t kTrailRing = 0x02010u;
constexpr std::uint32_t kTrailRingCount = 4096;
constexpr std::uint32_t kTrailParticleStride = 32;
constexpr std::uint32_t kTrailRingBitmap = 0x22010u;  // 128 words
constexpr std::uint32_t kTrailRingLiveCount = 0x22210u;
constexpr std::uint32_t kTrailParticleVelocity = 16;
constexpr std::uint32_t kTrailParticleFactor = 28;

// The tail.
constexpr std::uint32_t kFadeView0 = 402496;         // float, screen fade level of view 0
constexpr std::uint32_t kFadeView1 = 402500;         // float, screen fade level of view 1
constexpr std::uint32_t kOverlayStrength = 402504;   // float, full-screen colour overlay strength
constexpr std::uint32_t kOverlayColour = 402508;     // word, colour of that overlay
constexpr std::uint32_t kDepthBandCount = 402512;    // byte, 0 to 8
constexpr std::uint32_t kAmbientSpawn = 402513;      // byte, nonzero lets the update spawn into +0x61420
constexpr std::uint32_t kDepthBands = 402516;        // 8 x (depth word, byte at +4)
constexpr std::uint32_t kDepthBandStride = 8;
constexpr std::uint32_t kFarRange = 402580;          // float
constexpr std::uint32_t kNearRange = 402584;         // float
// The viewer context, written by the draw pass.
constexpr std::uint32_t kFrameCounter = 402588;      // word, the effect frame counter
constexpr std::uint32_t kViewerLights = 402592;      // 32 bytes per viewer 0 and 1
constexpr std::uint32_t kViewerLightStride = 32;
constexpr std::uint32_t kViewProjection = 402656;    // 16 floats
constexpr std::uint32_t kEffectProjection = 402720;  // 16 floats
constexpr std::uint32_t kViewerPosition = 402784;    // 4 floats
constexpr std::uint32_t kViewerVelocity = 402800;    // 4 floats
constexpr std::uint32_t kViewerAngles = 402816;      // 4 floats
constexpr std::uint32_t kViewerUnitType = 402832;    // signed byte
constexpr std::uint32_t kViewFlag = 402833;          // byte
constexpr std::uint32_t kViewerIndex = 402834;       // byte, 255 = none
constexpr std::uint32_t kViewMode = 402835;          // byte, 0 to 3
constexpr std::uint32_t kViewState = 402836;         // byte, 3 and 24 select the close-view rules
constexpr std::uint32_t kOutsideView = 402840;       // word

// The effect resource pointer table: word k (k = 1..16) at 0x2B852C + 4k.
constexpr std::uint32_t kResourcePointers = 0x2B8530u;
constexpr std::uint32_t kResourceDescriptorPointer = 0x2B8538u;  // the descriptor whose float +32 the +0x5D880 life reads

// Game data the arena code reads.
constexpr std::uint32_t kVu0SeedWord = 0x40E7F0u;         // seeds the VU0 random register at a reset
constexpr std::uint32_t kDefinedEffectSeed = 0x410C18u;  // DefinedEffectSeed
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;  // the mission context block; byte +39 the mission
constexpr std::uint32_t kMissionNumberByte = 39;

}  // namespace effect_arena

// The shape of one pool: items at arena + offset, item i at i x stride, then
// the used bitmap of (count + 31) / 32 words, then the signed live count.
struct EffectPoolShape {
  std::uint32_t offset;
  std::uint32_t count;
  std::uint32_t stride;

  constexpr std::uint32_t Words() const { return (count + 31) / 32; }
  // Offsets from the pool's first item.
  constexpr std::uint32_t BitmapOffset() const { return count * stride; }
  constexpr std::uint32_t LiveCountOffset() const { return count * stride + 4 * Words(); }
};

namespace effect_pool {

constexpr EffectPoolShape k00000{0x00000u, 32, 256};   // ParticleTrail
constexpr EffectPoolShape k22220{0x22220u, 32, 80};
constexpr EffectPoolShape k22C30{0x22C30u, 8, 64};     // engine exhaust
constexpr EffectPoolShape k22E40{0x22E40u, 64, 96};
constexpr EffectPoolShape k24650{0x24650u, 8, 48};
constexpr EffectPoolShape k247E0{0x247E0u, 32, 256};   // ParticleTrail
constexpr EffectPoolShape k267F0{0x267F0u, 1, 224};
constexpr EffectPoolShape k268E0{0x268E0u, 64, 48};
constexpr EffectPoolShape k274F0{0x274F0u, 16, 240};   // PuffTrail
constexpr EffectPoolShape k28400{0x28400u, 256, 48};   // puffs
constexpr EffectPoolShape k2B430{0x2B430u, 8, 80};
constexpr EffectPoolShape k2B6C0{0x2B6C0u, 32, 304};
constexpr EffectPoolShape k2DCD0{0x2DCD0u, 32, 48};
constexpr EffectPoolShape k2E2E0{0x2E2E0u, 8, 64};
constexpr EffectPoolShape k2E4F0{0x2E4F0u, 32, 272};
constexpr EffectPoolShape k30700{0x30700u, 64, 64};    // DefinedEffect
constexpr EffectPoolShape k31710{0x31710u, 64, 432};   // SeededParticleBurst
constexpr EffectPoolShape k38320{0x38320u, 32, 64};
constexpr EffectPoolShape k38B30{0x38B30u, 64, 80};
constexpr EffectPoolShape k39F40{0x39F40u, 512, 48};
constexpr EffectPoolShape k3FF90{0x3FF90u, 384, 48};
constexpr EffectPoolShape k447D0{0x447D0u, 256, 48};   // ExplosionItem
constexpr EffectPoolShape k47800{0x47800u, 256, 48};
constexpr EffectPoolShape k4A830{0x4A830u, 128, 528};  // RibbonTrail
constexpr EffectPoolShape k5B050{0x5B050u, 128, 64};
constexpr EffectPoolShape k5D070{0x5D070u, 64, 32};
constexpr EffectPoolShape k5D880{0x5D880u, 64, 48};
constexpr EffectPoolShape k5E490{0x5E490u, 32, 32};
constexpr EffectPoolShape k5E8A0{0x5E8A0u, 32, 16};
constexpr EffectPoolShape k5EAB0{0x5EAB0u, 32, 64};
constexpr EffectPoolShape k5F2C0{0x5F2C0u, 32, 64};
constexpr EffectPoolShape k5FAD0{0x5FAD0u, 32, 32};
constexpr EffectPoolShape k5FEE0{0x5FEE0u, 32, 48};
constexpr EffectPoolShape k604F0{0x604F0u, 32, 64};
constexpr EffectPoolShape k60D00{0x60D00u, 16, 48};
constexpr EffectPoolShape k61010{0x61010u, 16, 64};
constexpr EffectPoolShape k61420{0x61420u, 16, 32};
constexpr EffectPoolShape k61630{0x61630u, 16, 48};
constexpr EffectPoolShape k61940{0x61940u, 8, 48};
constexpr EffectPoolShape k61AD0{0x61AD0u, 8, 32};
constexpr EffectPoolShape k61BE0{0x61BE0u, 8, 64};
constexpr EffectPoolShape k61DF0{0x61DF0u, 8, 32};
constexpr EffectPoolShape k61F00{0x61F00u, 1, 1280};   // the formation
constexpr EffectPoolShape k62410{0x62410u, 1, 32};
// The trail-particle ring has the same shape.
constexpr EffectPoolShape kTrailRing{0x02010u, 4096, 32};

}  // namespace effect_pool

// An item pre-set (the routine a reset runs on every item, and a spawner on a
// freshly taken one).
using EffectItemPreset = void (*)(std::uint32_t item);

// The address word 0x4106B4; 0 when the arena could not be allocated.
std::uint32_t GetEffectArena();
// True (with one log line per routine) when there is no arena: the entry
// points then do nothing.
bool EffectArenaMissing(const char* routine);
// Takes the arena from the work arena and stores its address in 0x4106B4
// (0, with one error line, when the work arena cannot hold it).
void AllocEffectArena();
// Relocates the effect resource block, resets every pool, the reset-time
// tables and the tail fields, and seeds the VU0 random register.
void ResetEffectArena(std::uint32_t resources);
// Resets every pool and the trail-particle ring, nothing else.
void ClearEffectPools();

// pool + stride x min(index, count - 1), the index compared unsigned (so -1
// addresses the last item).
std::uint32_t EffectItemAddress(std::uint32_t pool, std::uint32_t index, std::uint32_t stride, std::uint32_t count);
// Takes the lowest free item of a pool whose live count is `live_offset`
// bytes after its first item; the index, or -1 when every item is live.
std::int32_t AllocEffectSlot(std::uint32_t pool, std::int32_t count, std::int32_t live_offset);
std::int32_t AllocSlot1x224(std::uint32_t pool);
std::int32_t AllocSlot8x32(std::uint32_t pool);
std::int32_t AllocSlot8x48(std::uint32_t pool);
std::int32_t AllocSlot8x64(std::uint32_t pool);
std::int32_t AllocSlot8x80(std::uint32_t pool);
std::int32_t AllocSlot16x48(std::uint32_t pool);
std::int32_t AllocSlot16x64(std::uint32_t pool);
std::int32_t AllocSlot16x240(std::uint32_t pool);
std::int32_t AllocSlot32x32(std::uint32_t pool);
std::int32_t AllocSlot32x48(std::uint32_t pool);
std::int32_t AllocSlot32x64(std::uint32_t pool);
std::int32_t AllocSlot32x80(std::uint32_t pool);
std::int32_t AllocSlot32x256(std::uint32_t pool);
std::int32_t AllocSlot32x272(std::uint32_t pool);
std::int32_t AllocSlot32x304(std::uint32_t pool);
std::int32_t AllocSlot64x32(std::uint32_t pool);
std::int32_t AllocSlot64x48(std::uint32_t pool);
std::int32_t AllocSlot64x64(std::uint32_t pool);
std::int32_t AllocSlot64x80(std::uint32_t pool);
std::int32_t AllocSlot64x96(std::uint32_t pool);
std::int32_t AllocSlot64x432(std::uint32_t pool);
std::int32_t AllocSlot128x64(std::uint32_t pool);
std::int32_t AllocSlot128x528(std::uint32_t pool);
std::int32_t AllocSlot256x48(std::uint32_t pool);
std::int32_t AllocSlot384x48(std::uint32_t pool);
std::int32_t AllocSlot512x48(std::uint32_t pool);
std::int32_t AllocSlot4096x32(std::uint32_t pool);
// Frees one particle of the trail-particle ring; an index above 4095 is ignored.
void FreeTrailParticle(std::uint16_t index);

// Runs the pre-set (when given) on every item in index order, then zeroes the
// bitmap words and the live count.
void ResetEffectPool(std::uint32_t pool, EffectItemPreset preset, std::uint32_t stride, std::uint32_t count,
                     std::uint32_t words);
// The per-pool resets (pool = the pool's first item).
void ClearParticleTrailPool(std::uint32_t pool);
void ClearTrailParticleRing(std::uint32_t pool);
void ClearPool22220(std::uint32_t pool);
void ClearPool22C30(std::uint32_t pool);
void ClearPool22E40(std::uint32_t pool);
void ClearPool24650(std::uint32_t pool);
void ClearPool267F0(std::uint32_t pool);
void ClearPool268E0(std::uint32_t pool);
void ClearPool274F0(std::uint32_t pool);
void ClearPool28400(std::uint32_t pool);
void ClearPool2B430(std::uint32_t pool);
void ClearPool2B6C0(std::uint32_t pool);
void ClearPool2DCD0(std::uint32_t pool);
void ClearPool2E2E0(std::uint32_t pool);
void ClearPool2E4F0(std::uint32_t pool);
void ClearPool30700(std::uint32_t pool);
void ClearPool31710(std::uint32_t pool);
void ClearPool38320(std::uint32_t pool);
void ClearPool38B30(std::uint32_t pool);
void ClearPool39F40(std::uint32_t pool);
void ClearPool3FF90(std::uint32_t pool);
void ClearPool447D0(std::uint32_t pool);
void ClearPool47800(std::uint32_t pool);
void ClearPool4A830(std::uint32_t pool);
void ClearPool5B050(std::uint32_t pool);
void ClearPool5D070(std::uint32_t pool);
void ClearPool5D880(std::uint32_t pool);
void ClearPool5E490(std::uint32_t pool);
void ClearPool5E8A0(std::uint32_t pool);
void ClearPool5EAB0(std::uint32_t pool);
void ClearPool5F2C0(std::uint32_t pool);
void ClearPool5FAD0(std::uint32_t pool);
void ClearPool5FEE0(std::uint32_t pool);
void ClearPool604F0(std::uint32_t pool);
void ClearPool60D00(std::uint32_t pool);
void ClearPool61010(std::uint32_t pool);
void ClearPool61420(std::uint32_t pool);
void ClearPool61630(std::uint32_t pool);
void ClearPool61940(std::uint32_t pool);
void ClearPool61AD0(std::uint32_t pool);
void ClearPool61BE0(std::uint32_t pool);
void ClearPool61DF0(std::uint32_t pool);
void ClearPool61F00(std::uint32_t pool);
void ClearPool62410(std::uint32_t pool);

// The word at arena +402588 (0 without an arena).
std::uint32_t GetEffectFrameCounter();
// Byte +39 of the mission context block.
std::uint32_t GetMissionNumber();
// (x + 1.0) x 128, the sum by the FPU rule, converted to int32 with saturation:
// 128..255 for x in [0, 1).
std::int32_t UnitFloatToByte(float x);
// sqrt(x.x + y.y + z.z): host products, FPU sums and root.
float Vec3Length(std::uint32_t vector);
// Two steps of the defined-effect seed word's linear congruence.
std::uint32_t DefinedEffectRandomBits();

}  // namespace tavo::game
