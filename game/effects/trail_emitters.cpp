/*
 * Records where moving objects have recently been, as rings of points in guest memory. An emitter
 * turns its handle into a pool item, allocating one when needed, and passes it to a push, set,
 * append or record routine that stores the point. Particle trails hold 16-bit indices into a
 * shared particle pool, so an entry that leaves a ring must also be freed; the other rings hold
 * their points inline and just move the tail. Except in the ribbon trail, head is the next free
 * slot, so head == tail means empty and a ring of m slots holds m - 1 entries.
 */
#include "effects/trail_emitters.h"

#include <bit>

#include "effects/effect_arena.h"
#include "effects/effect_item_init.h"
#include "effects/effect_spawning.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;
using guest::WrapAdd;
using guest::WrapSub;

namespace {

namespace ep = effect_pool;

// The points the trails build, in the scratchpad.
constexpr std::uint32_t kScratchPoint = 0x70000000u;
// Becomes the second quadword of a particle, next to the position built in kScratchPoint.
constexpr std::uint32_t kScratchDrift = 0x70000010u;
constexpr std::uint32_t kScratchBack = 0x70000020u;

// Indexed directly by kind: kind 3 reads the float at 0x405988 + 12. The value is the distance
// TrailPointBehind steps back along the velocity.
constexpr std::uint32_t kUnitTrailOffsets = 0x405988u;     // float per kind
constexpr std::uint32_t kUnitTrailPuffValues = 0x4059E8u;  // word per kind

// ParticleTrail fields.
constexpr std::uint32_t kTrailRing = 16;  // 106 int16 particle indices
// The ring takes 2 x 106 = 212 bytes, from offset 16 up to 228, just below the tail word at 232.
// Enlarging it would run into the trail's own counters.
constexpr std::int32_t kTrailRingSize = 106;
// The age is only read here, to time the ground puffs; the push count is advanced by
// PushTrailPoint and picks between adding and moving a particle.
constexpr std::uint32_t kTrailTail = 232, kTrailHead = 236, kTrailAge = 240, kTrailPushes = 244;
constexpr std::uint32_t kTrailLength = 248, kTrailKind = 252;
// PushTrailPoint compares the entry count with half the length, and 210 / 2 = 105 is the most a
// 106-slot ring can hold.
constexpr std::int32_t kLongestTrail = 210;

// (value + 1) mod m by the C remainder, as the rings keep their positions.
std::int32_t RingNext(std::int32_t value, std::int32_t m) { return WrapAdd(value, 1) % m; }
// The number of entries of a ring from tail to head.
std::int32_t RingCount(std::int32_t head, std::int32_t tail, std::int32_t m) {
  // Adding m first keeps the dividend from going negative once head has wrapped: head 2, tail 8, m
  // 10 gives (2 - 8 + 10) % 10 = 4, the entries at 8, 9, 0 and 1.
  return WrapAdd(WrapSub(head, tail), m) % m;
}
// The ring position of the newest entry.
std::int32_t RingNewest(std::int32_t head, std::int32_t tail, std::int32_t m) {
  // This is the slot before head. With tail 8, head 2, m 10 the count is 4 and (8 + 4 + 9) % 10 =
  // 1. On an empty ring it gives the slot before the tail, which holds no entry, so callers need
  // at least one.
  return WrapAdd(WrapAdd(tail, RingCount(head, tail, m)), m - 1) % m;
}

void StepWordField(std::uint32_t address) { StoreS32(address, WrapAdd(LoadS32(address), 1)); }

void StoreVector(std::uint32_t address, float x, float y, float z, float w) {
  StoreF32(address, x);
  StoreF32(address + 4, y);
  StoreF32(address + 8, z);
  StoreF32(address + 12, w);
}

// One particle of the shared pool with its position and drift; ring[head] is
// its index and the head advances; a full ring drops its oldest particle. No
// particle left: false.
bool AppendTrailParticle(std::uint32_t ring, std::uint32_t tail_word, std::uint32_t head_word, std::int32_t size,
                         std::uint32_t position, std::uint32_t second) {
  // The particle is taken before the ring is touched, so a failed allocation leaves head, tail and
  // the stored indices as they were.
  const std::int32_t index = AllocSlot4096x32(GetEffectArena() + ep::kTrailRing.offset);
  if (index < 0) return false;
  const std::uint32_t particle = TrailParticleAddress(static_cast<std::uint16_t>(index));
  CopyGuestQuadword(particle, position);
  CopyGuestQuadword(particle + 16, second);
  std::int32_t head = LoadS32(head_word);
  StoreU16(ring + 2 * static_cast<std::uint32_t>(head), static_cast<std::uint16_t>(index));
  head = RingNext(head, size);
  StoreS32(head_word, head);
  // Head catching up with tail would read as an empty ring. The tail therefore steps past it, and
  // the particle still named by the slot at head, the oldest one, goes back to the pool. The slot
  // keeps its old index until the next append overwrites it.
  if (head == LoadS32(tail_word)) {
    StoreS32(tail_word, RingNext(head, size));
    FreeTrailParticle(LoadU16(ring + 2 * static_cast<std::uint32_t>(head)));
  }
  return true;
}

// Moves the newest particle of a ring to the point.
void MoveNewestParticle(std::uint32_t ring, std::int32_t newest, std::uint32_t position, std::uint32_t second) {
  // Both quadwords are replaced, so the particle takes the new drift as well as the new position.
  // The ring must not be empty, or the index read here would belong to no entry of this trail.
  const std::uint32_t particle = TrailParticleAddress(LoadU16(ring + 2 * static_cast<std::uint32_t>(newest)));
  CopyGuestQuadword(particle, position);
  CopyGuestQuadword(particle + 16, second);
}

// A new particle trail of the pool, or -1 when the pool is full.
std::int32_t StartParticleTrail(const EffectPoolShape& shape, std::int16_t kind, std::int32_t length) {
  // Kind and length are written after InitParticleTrail, and only here: later emits to a live
  // trail do not change these two words.
  const std::int32_t handle = AllocSlot32x256(GetEffectArena() + shape.offset);
  if (handle < 0) return -1;
  const std::uint32_t item = EffectItemOf(shape, handle);
  InitParticleTrail(item);
  StoreU16(item + kTrailKind, static_cast<std::uint16_t>(kind));
  StoreS32(item + kTrailLength, length < kLongestTrail ? length : kLongestTrail);
  return handle;
}

// Whether the used bit of a particle trail's handle is set.
bool ParticleTrailLive(const EffectPoolShape& shape, std::int32_t handle) {
  // The bitmap has one bit per item: handle >> 5 picks the word and the low five bits pick the
  // bit, so handle 5 is bit 5 of word 0.
  const std::uint32_t word =
      GetEffectArena() + shape.offset + shape.BitmapOffset() + 4u * static_cast<std::uint32_t>(handle >> 5);
  return (LoadU32(word) >> (handle & 31) & 1u) != 0;
}

// S = position - f x unit(velocity) + velocity in the scratchpad (four
// components), T = (0, 0, 0, 1.0) beside it.
void TrailPointBehind(std::uint32_t position, std::uint32_t velocity, float f) {
  // With position z 1000, velocity (0, 0, 10) and f 200 the point's z is 1000 - 200 + 10 = 810.
  // The result stays in the scratchpad only until the next point is built there, so callers must
  // store it first.
  NormalizeVec3W(kScratchPoint, velocity);
  sce::MultiplyVectorByScalar(kScratchPoint, kScratchPoint, f);
  sce::SubtractVectors(kScratchPoint, position, kScratchPoint);
  sce::AddVectors(kScratchPoint, kScratchPoint, velocity);
  StoreVector(kScratchDrift, 0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

std::uint32_t TrailParticleAddress(std::uint16_t index) {
  return PoolItemAddress(ep::kTrailRing.offset, index, ep::kTrailRing.stride, ep::kTrailRing.count);
}

void PushTrailPoint(std::uint32_t trail, std::uint32_t position, std::uint32_t second) {
  if (EffectArenaMissing("PushTrailPoint")) return;
  const std::uint32_t ring = trail + kTrailRing;
  const std::int32_t n = RingCount(LoadS32(trail + kTrailHead), LoadS32(trail + kTrailTail), kTrailRingSize);
  const std::int32_t newest = RingNewest(LoadS32(trail + kTrailHead), LoadS32(trail + kTrailTail), kTrailRingSize);
  // The trail's first quadword receives the newest point as it was before this push, so this copy
  // has to come before the ring changes. An empty ring gives the origin with w 1.0.
  if (n > 0) {
    CopyGuestQuadword(trail, TrailParticleAddress(LoadU16(ring + 2 * static_cast<std::uint32_t>(newest))));
  } else {
    StoreVector(trail, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  // At least two entries are required before the newest is moved. Counting from 0 pushes on an
  // empty ring, pushes 0, 1 and 2 append, push 3 moves the newest, push 4 appends, and so on.
  if (n > 1 && (LoadS32(trail + kTrailPushes) & 1) != 0) {
    MoveNewestParticle(ring, newest, position, second);
  } else {
    // When the pool is out of particles the push count is left alone too, so the next call tries
    // to append again instead of moving a particle.
    if (!AppendTrailParticle(ring, trail + kTrailTail, trail + kTrailHead, kTrailRingSize, position, second)) return;
    // Keep the ring below half the length limit.
    const std::int32_t head = LoadS32(trail + kTrailHead);
    const std::int32_t tail = LoadS32(trail + kTrailTail);
    // Trimming happens when the count reaches half the length: a length of 20 drops the oldest as
    // the tenth entry arrives, leaving 9. The particle is freed before the tail passes its slot.
    if (RingCount(head, tail, kTrailRingSize) >= LoadS32(trail + kTrailLength) / 2 && tail != head) {
      FreeTrailParticle(LoadU16(ring + 2 * static_cast<std::uint32_t>(tail)));
      StoreS32(trail + kTrailTail, RingNext(tail, kTrailRingSize));
    }
  }
  StepWordField(trail + kTrailPushes);
}

std::int32_t EmitMissileTrail(std::int32_t handle, std::uint32_t position, std::uint32_t direction, std::int32_t length,
                              std::int16_t kind) {
  if (EffectArenaMissing("EmitMissileTrail")) return -1;
  // A handle of 32 or more starts a trail just as -1 does. A handle whose trail has been freed
  // answers -1 instead, so a caller that stores the result starts a new trail on its next call.
  if (handle == -1 || handle >= 32) {
    handle = StartParticleTrail(ep::k00000, kind, length);
    if (handle < 0) return -1;
  } else if (!ParticleTrailLive(ep::k00000, handle & 31)) {
    return -1;
  }
  PushJitteredTrailPoint(EffectItemOf(ep::k00000, handle), position, direction, length);
  return handle;
}

void PushJitteredTrailPoint(std::uint32_t trail, std::uint32_t position, std::uint32_t direction,
                            std::int32_t /*length*/) {
  // The direction need not be unit length: f is one over its length and scales the step back to 8
  // units. The cross product below uses the unscaled vector, so the sideways drift grows with the
  // direction's length.
  const float dx = LoadF32(direction), dy = LoadF32(direction + 4), dz = LoadF32(direction + 8);
  const float dw = LoadF32(direction + 12);
  const float f = VuDiv(1.0f, VuSqrt(VuAdd(VuAdd(VuMul(dx, dx), VuMul(dy, dy)), VuMul(dz, dz))));
  // B: 8 units back along the direction; P = position + B.
  StoreVector(kScratchBack, VuMul(VuMul(dx, f), -8.0f), VuMul(VuMul(dy, f), -8.0f), VuMul(VuMul(dz, f), -8.0f),
              VuMul(VuAdd(0.0f, dw), -8.0f));
  sce::AddVectors(kScratchPoint, position, kScratchBack);
  // The drift's spread: between -w x g2 and w x g2 on each axis.
  const float w = RandomTableFloat() * LoadF32(0x40FD98u);
  const float g2 = LoadF32(0x40FD9Cu);
  // j is the full width 2 x w x g2 and k the lower bound -w x g2, so a random share r in 0..1 maps
  // to r x j + k. A share of 0.75 gives half of w x g2.
  const float j = FpuAdd(w * g2, w * g2);
  const float k = -w * g2;
  sce::Vu0RandomRegister& vu_random = sce::Vu0RandomRegister::Instance();
  float drift[4];
  // The VU0 random register yields floats from 1.0 up to but not including 2.0, hence the
  // subtraction. Four draws are taken although the fourth ends up in w, which is overwritten
  // below; dropping it would shift the numbers drawn afterwards.
  for (float& d : drift) d = VuSub(std::bit_cast<float>(vu_random.Advance()), 1.0f);
  StoreVector(kScratchDrift, VuAdd(VuMul(drift[0], j), k), VuAdd(VuMul(drift[1], j), k), VuAdd(VuMul(drift[2], j), k),
              drift[3]);
  // Across the direction, then a share of the way back.
  sce::CrossProduct(kScratchDrift, kScratchDrift, direction);
  const float g3 = LoadF32(0x40FDA0u);
  for (std::uint32_t c = 0; c < 12; c += 4) {
    StoreF32(kScratchDrift + c, VuAdd(LoadF32(kScratchDrift + c), VuMul(LoadF32(kScratchBack + c), g3)));
  }
  StoreF32(kScratchDrift + 12, LoadF32(0x40FDA4u));
  PushTrailPoint(trail, kScratchPoint, kScratchDrift);
}

std::int32_t EmitUnitTrail(std::int32_t handle, std::uint32_t position, std::uint32_t velocity, std::int32_t kind,
                           std::int32_t length) {
  if (EffectArenaMissing("EmitUnitTrail")) return -1;
  // The clamped kind also indexes the offset table, so values outside 1 to 5 must not get past
  // this line.
  const std::int32_t k = kind >= 1 && kind <= 5 ? kind : 1;
  const bool created = handle == -1;
  if (created) {
    handle = StartParticleTrail(ep::k247E0, static_cast<std::int16_t>(k), length);
    if (handle < 0) return -1;
  } else if (!ParticleTrailLive(ep::k247E0, handle)) {
    return -1;
  }
  const std::uint32_t item = EffectItemOf(ep::k247E0, handle);
  TrailPointBehind(position, velocity, LoadF32(kUnitTrailOffsets + 4 * static_cast<std::uint32_t>(k)));
  PushTrailPoint(item, kScratchPoint, kScratchDrift);
  // Ground puffs.
  if (k == 1 || k == 2) {
    // Puffs appear only while y is above -2000 and the trail's age is a multiple of 30. The age is
    // not advanced here, so calls made at the same age each spawn one.
    if (LoadF32(position + 4) > -2000.0f && LoadS32(item + kTrailAge) % 30 == 0) {
      // The puff keeps the emitter's x and z but gets a fixed height, -330 for kind 1 and -320 for
      // kind 2. The change is made on a copy in a guest stack frame, which leaves the caller's
      // position intact.
      GuestFrame frame(16);
      const std::uint32_t q = frame.at(0);
      CopyGuestQuadword(q, position);
      StoreF32(q + 4, k == 1 ? -330.0f : -320.0f);
      SpawnPool268E0Effect(q, static_cast<std::int16_t>(k), -1);
    }
  } else if (k == 3 && created) {
    SpawnPool268E0Effect(position, 3, -1);
  }
  return handle;
}

std::int32_t SpawnPool268E0Effect(std::uint32_t position, std::int16_t kind, std::int32_t value) {
  const EffectSlot s = TakeEffectSlot("SpawnPool268E0Effect", ep::k268E0, AllocSlot64x48);
  if (s.index < 0) return -1;
  ClearItemWord16(s.item);
  SetPool268E0Item(s.item, position, kind, value);
  return s.index;
}

void SetPool268E0Item(std::uint32_t item, std::uint32_t position, std::int16_t kind, std::int32_t value) {
  StoreU16(item + 24, static_cast<std::uint16_t>(kind));
  CopyGuestQuadword(item, position);
  // The table is indexed by kind without a range check, so a value of -1 needs a kind that has an
  // entry there.
  if (value == -1) value = LoadS32(kUnitTrailPuffValues + 4u * static_cast<std::uint32_t>(std::int32_t{kind}));
  StoreS32(item + 20, value);
  StoreU16(item + 26, static_cast<std::uint16_t>(4 * kind + 4));
  StoreU32(item + 28, EffectStartFrame(0x40FEFCu));
}

std::int32_t EmitPool267F0Effect(std::int32_t handle, std::uint32_t position, std::uint32_t velocity,
                                 std::int32_t kind) {
  handle = EffectEmitterHandle("EmitPool267F0Effect", handle, ep::k267F0, AllocSlot1x224, &InitPool267F0Item);
  if (handle == -1) return -1;
  SetPool267F0Item(EffectItemOf(ep::k267F0, handle), position, velocity, kind);
  return handle;
}

void SetPool267F0Item(std::uint32_t item, std::uint32_t position, std::uint32_t velocity, std::int32_t kind) {
  constexpr std::uint32_t kRing = 52, kTail = 184, kHead = 188, kFrames = 192, kCalls = 196;
  constexpr std::int32_t kSize = 64;
  StoreU32(item + 204, 2048);
  StoreU16(item + 208, static_cast<std::uint16_t>(kind));
  // Kind 5 ignores the direction of travel: subtracting y -200 raises y by 200, so y -500 with
  // velocity y 10 gives -290. The other kinds step 200 units back along the velocity.
  if (kind == 5) {
    StoreVector(kScratchPoint, 0.0f, -200.0f, 0.0f, 1.0f);
    sce::SubtractVectors(kScratchPoint, position, kScratchPoint);
    sce::AddVectors(kScratchPoint, kScratchPoint, velocity);
    StoreVector(kScratchDrift, 0.0f, 0.0f, 0.0f, 1.0f);
  } else {
    TrailPointBehind(position, velocity, 200.0f);
  }
  // One particle every 32 frames; the newest follows the emitter in between.
  if ((LoadU32(item + kFrames) & 31u) != 0) {
    MoveNewestParticle(item + kRing, RingNewest(LoadS32(item + kHead), LoadS32(item + kTail), kSize), kScratchPoint,
                       kScratchDrift);
  } else {
    AppendTrailParticle(item + kRing, item + kTail, item + kHead, kSize, kScratchPoint, kScratchDrift);
  }
  // Tested before the call count is stepped, so the first quadword keeps the position of the first
  // call as the trail's origin.
  if (LoadS32(item + kCalls) == 0) CopyGuestQuadword(item, position);
  // This copy must come before the EmitUnitTrail call below, which builds its own point in the
  // same scratchpad words.
  CopyGuestQuadword(item + 16, kScratchPoint);
  CopyGuestQuadword(item + 32, velocity);
  StepWordField(item + kCalls);
  if (kind == 4) {
    StepWordField(item + 200);
    // Kind 4 drives a second trail whose handle lives in the item. Storing the result back
    // matters: once that trail is freed the call returns -1, and the next one starts another.
    StoreS32(item + 212, EmitUnitTrail(LoadS32(item + 212), position, velocity, 4, kLongestTrail));
  }
}

std::int32_t EmitRibbonTrail(std::int32_t handle, std::uint32_t point, std::uint32_t direction) {
  constexpr std::uint32_t kDirections = 256, kCalls = 516, kTail = 520, kHead = 522;
  const bool fresh = handle == -1;
  handle = EffectEmitterHandle("EmitRibbonTrail", handle, ep::k4A830, AllocSlot128x528, &InitRibbonTrail);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k4A830, handle);
  if (fresh) {
    CopyGuestQuadword(item, point);
    CopyGuestQuadword(item + kDirections, direction);
    ScaleVec3InPlace(item + kDirections, LoadF32(0x40EDC8u));
  }
  // Head and tail are free-running 16-bit counters masked to 16 slots, and head names the slot
  // being written. Every fourth call opens a slot; the three between overwrite it. With tail 0,
  // head going from 15 to 16 lands on slot 0, so tail becomes 1 and all 16 slots stay in use.
  // Wrapping at 65536 is harmless because that is a multiple of 16.
  if (LoadS32(item + kCalls) % 4 == 0) {
    const auto head = static_cast<std::uint16_t>(LoadU16(item + kHead) + 1u);
    StoreU16(item + kHead, head);
    if ((head & 15u) == (LoadU16(item + kTail) & 15u))
      StoreU16(item + kTail, static_cast<std::uint16_t>(LoadU16(item + kTail) + 1u));
  }
  const std::uint32_t slot = 16u * (LoadU16(item + kHead) & 15u);
  CopyGuestQuadword(item + slot, point);
  CopyGuestQuadword(item + kDirections + slot, direction);
  // The scaling is applied to the item's copy, so the caller's direction is unchanged. The
  // starting slot filled above uses a different factor.
  ScaleVec3InPlace(item + kDirections + slot, LoadF32(0x40EDCCu));
  StepWordField(item + kCalls);
  return handle;
}

std::int32_t EmitPuffTrail(std::int32_t handle, std::uint32_t point, std::uint32_t velocity, std::int32_t limit) {
  const bool fresh = handle == -1;
  handle = EffectEmitterHandle("EmitPuffTrail", handle, ep::k274F0, AllocSlot16x240, &InitPuffTrail);
  if (handle == -1) return -1;
  // The start point is saved before the append sets w to 1.0, so it keeps the w the caller passed.
  if (fresh) CopyGuestQuadword(EffectItemOf(ep::k274F0, handle) + 176, point);
  AppendPuffTrailPoint(EffectItemOf(ep::k274F0, handle), point, velocity, limit);
  return handle;
}

void AppendPuffTrailPoint(std::uint32_t trail, std::uint32_t point, std::uint32_t velocity, std::int32_t limit) {
  constexpr std::uint32_t kTail = 164, kHead = 168;
  constexpr std::int32_t kSize = 10;
  StoreF32(point + 12, 1.0f);
  const std::int32_t head = LoadS32(trail + kHead), tail = LoadS32(trail + kTail);
  // Word 208 sets the pace but is not advanced here; the word stepped at the end is 212. With
  // fewer than two entries the point is appended whatever the pace.
  if (RingCount(head, tail, kSize) > 1 && LoadS32(trail + 208) % 12 != 0) {
    CopyGuestQuadword(trail + 16u * static_cast<std::uint32_t>(RingNewest(head, tail, kSize)), point);
  } else {
    CopyGuestQuadword(trail + 16u * static_cast<std::uint32_t>(head), point);
    const std::int32_t next = RingNext(head, kSize);
    StoreS32(trail + kHead, next);
    // A full ring loses its oldest point: with head 9 and tail 0 the point goes to slot 9, head
    // wraps to 0 and tail moves to 1, leaving 9 points.
    if (next == tail) StoreS32(trail + kTail, RingNext(next, kSize));
  }
  CopyGuestQuadword(trail + 192, velocity);
  const float vx = LoadF32(velocity), vy = LoadF32(velocity + 4), vz = LoadF32(velocity + 8);
  // Stores the velocity's length: (3, 4, 12) gives 13. It is refreshed on each call, as are the
  // two words below.
  StoreF32(trail + 224, FpuSqrt(FpuMadd(FpuMadd(FpuMul(vx, vx), vy, vy), vz, vz)));
  StoreF32(trail + 220, 32.0f);
  StoreS32(trail + 216, limit < 120 ? limit : 120);
  StepWordField(trail + 212);
}

std::int32_t SpawnPuff(float size, std::uint32_t position, std::uint32_t vector, std::int32_t mode) {
  const EffectSlot s = TakeEffectSlot("SpawnPuff", ep::k28400, AllocSlot256x48);
  if (s.index < 0) return -1;
  ClearItemWord32(s.item);
  // Truncation gives variants 0 to 3 for a draw from 0 up to 1: 0.6 x 4 = 2.4 becomes 2. The draw
  // comes after the slot check, so a failed spawn uses up no random number.
  const std::int32_t variant = FpuFloatToInt(RandomTableFloat() * 4.0f);
  SetPuffItem(size, s.item, position, vector, variant, mode);
  return s.index;
}

void SetPuffItem(float size, std::uint32_t item, std::uint32_t position, std::uint32_t vector, std::int32_t variant,
                 std::int32_t mode) {
  CopyGuestQuadword(item, position);
  CopyGuestQuadword(item + 16, vector);
  StoreF32(item + 36, size);
  StoreS32(item + 40, variant);
  StoreS32(item + 44, mode);
  // Only mode 1 shifts the start by g times the vector. It works on the item's copies, w excluded,
  // so they must be written first.
  if (mode == 1) {
    const float g = LoadF32(0x40FF70u);
    for (std::uint32_t c = 0; c < 12; c += 4) {
      StoreF32(item + c, VuAdd(LoadF32(item + c), VuMul(LoadF32(item + 16 + c), g)));
    }
  }
}

std::int32_t EmitPool38B30Effect(std::int32_t handle, std::uint32_t point) {
  constexpr std::uint32_t kTail = 52, kHead = 56;
  handle = EffectEmitterHandle("EmitPool38B30Effect", handle, ep::k38B30, AllocSlot64x80, &InitPool38B30Item);
  if (handle == -1) return -1;
  const std::uint32_t item = EffectItemOf(ep::k38B30, handle);
  const std::int32_t head = LoadS32(item + kHead);
  CopyGuestQuadword(item + 16u * static_cast<std::uint32_t>(head), point);
  const std::int32_t next = RingNext(head, 3);
  StoreS32(item + kHead, next);
  // Three slots hold two points: with head 2 and tail 0, slot 2 is written, head wraps to 0 and
  // tail moves to 1, leaving slots 1 and 2.
  if (next == LoadS32(item + kTail)) StoreS32(item + kTail, RingNext(next, 3));
  StepWordField(item + 68);
  return handle;
}

std::int32_t SpawnPool2E4F0Effect(std::int32_t handle, std::uint32_t a, std::uint32_t b) {
  handle = EffectEmitterHandle("SpawnPool2E4F0Effect", handle, ep::k2E4F0, AllocSlot32x272, &InitPool2E4F0Item);
  if (handle == -1) return -1;
  RecordPool2E4F0Point(EffectItemOf(ep::k2E4F0, handle), a, b);
  return handle;
}

void RecordPool2E4F0Point(std::uint32_t item, std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kTail = 196, kHead = 200, kCalls = 244;
  constexpr std::int32_t kSize = 12;
  // The latest a and b are kept on every call, even outside the recording window tested below.
  CopyGuestQuadword(item + 208, a);
  CopyGuestQuadword(item + 224, b);
  const std::int32_t c = LoadS32(item + kCalls);
  const std::int32_t start = LoadS32(item + 256);
  // Recording runs from call start up to, but not including, start plus the length in word 260.
  // With start 0 and length 12, even calls 0 to 10 append six points and each odd call moves the
  // newest.
  if (start <= c && c < WrapAdd(start, LoadS32(item + 260))) {
    const std::int32_t head = LoadS32(item + kHead), tail = LoadS32(item + kTail);
    if ((c & 1) != 0) {
      CopyGuestQuadword(item + 16u * static_cast<std::uint32_t>(RingNewest(head, tail, kSize)), a);
    } else {
      CopyGuestQuadword(item + 16u * static_cast<std::uint32_t>(head), a);
      const std::int32_t next = RingNext(head, kSize);
      StoreS32(item + kHead, next);
      if (next == tail) StoreS32(item + kTail, RingNext(next, kSize));
    }
  }
  // Stepped outside the window as well, so the count moves on past the end and recording does not
  // resume while the window words stay the same.
  StepWordField(item + kCalls);
}

}  // namespace tavo::game
