/*
 * Advances one effect item by one step per call and returns 1 when its life is over, 0 while it
 * goes on. Each update gets the guest address of an item and keeps all its state there: an age
 * counter, a limit and, for trails, small rings marked by a tail and a head index. None of them
 * clears the item's own bit in its pool, which is left to the caller that acts on the 1. Two trail
 * updates do return particles to the shared ring through FreeTrailParticle. Whether a limit is
 * tested before or after the step, and with or without equality, decides the exact frame on which
 * an item ends.
 */
#include "effects/effect_callbacks.h"

#include "effects/defined_effects.h"
#include "effects/effect_arena.h"
#include "effects/effect_update.h"
#include "effects/stand_ins.h"
#include "effects/trail_emitters.h"
#include "framework/ai_helpers.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "session_log.h"

namespace tavo::game {

using guest::FloatToUnsigned;
using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuMul;
using guest::WrapAdd;
using guest::WrapSub;

namespace {

// This word holds the address of the scratch block, not the block itself. UpdatePool5D880 points
// it at the scratchpad before use, while UpdatePool61BE0 takes the address it finds there.
constexpr std::uint32_t kScratchWord = 0x410BACu;
constexpr std::uint32_t kScratchpad = 0x70000000u;

// Adds 1 to the word or halfword counter (wrapping) and returns the new value.
std::int32_t StepWord(std::uint32_t address) {
  const std::int32_t next = WrapAdd(LoadS32(address), 1);
  StoreS32(address, next);
  return next;
}
// The sum wraps at 16 bits, so 32767 is followed by -32768, which then compares below any positive
// limit.
std::int16_t StepHalf(std::uint32_t address) {
  const auto next = static_cast<std::int16_t>(LoadU16(address) + 1u);
  StoreU16(address, static_cast<std::uint16_t>(next));
  return next;
}
// Adds 1.0 to the float counter by the FPU rule and returns the new value.
float StepFloat(std::uint32_t address) {
  const float next = FpuAdd(LoadF32(address), 1.0f);
  StoreF32(address, next);
  return next;
}

// (a + b) mod m by the C remainder, as the ring indices are kept.
std::int32_t RingStep(std::int32_t value, std::int32_t m) { return WrapAdd(value, 1) % m; }

}  // namespace

// The test comes before the step. From age 0 with limit 9, nine calls raise the age to 9 and the
// tenth returns 1 without changing it.
std::int32_t AdvanceAge(std::uint32_t age, float limit) {
  const float value = LoadF32(age);
  if (value >= limit) return 1;
  StoreF32(age, FpuAdd(value, 1.0f));
  return 0;
}

// Nothing but the age changes until it reaches the life at +248. After that each even age frees
// the oldest particle of the 106-entry index ring at +16, and the item ends once tail (+232) meets
// head (+236). With a life of 60 and three entries left, particles go at ages 60, 62 and 64, and
// the call at 64 returns 1.
std::int32_t UpdateParticleTrail(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 240);
  if (age < LoadS32(item + 248)) return 0;
  if ((age & 1) == 0 && LoadS32(item + 232) != LoadS32(item + 236)) {
    const std::int32_t tail = LoadS32(item + 232);
    FreeTrailParticle(LoadU16(item + 16 + 2 * static_cast<std::uint32_t>(tail)));
    if (LoadS32(item + 232) != LoadS32(item + 236)) StoreS32(item + 232, RingStep(tail, 106));
  }
  return LoadS32(item + 232) == LoadS32(item + 236) ? 1 : 0;
}

// The step comes first and equality ends the item, so a limit of 10 ends it on the tenth call.
std::int32_t UpdatePool22220(std::uint32_t item) { return StepHalf(item + 16) >= LoadS16(item + 18) ? 1 : 0; }

std::int32_t UpdateEngineExhaust(std::uint32_t item) {
  // The emitter sets the byte on every call: an update without one ends the item.
  if (LoadU8(item + 57) == 0) return 1;
  // Cleared here so that the next update finds it set only if the emitter has run in between.
  StoreU8(item + 57, 0);
  if ((GetEffectFrameCounter() & 3u) == 0) {
    // Every fourth frame the three older values move down one place. The oldest is overwritten
    // first, as the other order would copy the newest value into all of them. This runs before +40
    // is recomputed, so +44 receives the value of the previous update.
    StoreU32(item + 52, LoadU32(item + 48));
    StoreU32(item + 48, LoadU32(item + 44));
    StoreU32(item + 44, LoadU32(item + 40));
  }
  const float a = LoadF32(0x40FDECu);
  // The threshold gets a small random addition, so a throttle close to it flickers between lit and
  // dark instead of switching once.
  const float b = FpuAdd(RandomTableFloat() / 100.0f, a);
  const float throttle = LoadF32(item + 32);
  if (throttle > b) {
    const float r2 = RandomTableFloat();
    // The second random value is drawn on this path only, so the number of draws depends on the
    // throttle. With the throttle 0.5 above the base and r2 = 0.5 the result is 63.5 x 10 = 635.
    StoreS32(item + 40, FpuFloatToInt((FpuSub(throttle, a) * 127.0f) * FpuAdd(r2, 9.5f)));
  } else {
    StoreS32(item + 40, 0);
  }
  const float smooth = LoadF32(item + 36);
  // Closes half of the remaining gap on each update: from 0 towards a throttle of 1 it goes 0.5,
  // 0.75, 0.875.
  StoreF32(item + 36, FpuAdd(smooth, FpuSub(throttle, smooth) * 0.5f));
  return 0;
}

std::int32_t UpdatePool22E40(std::uint32_t item) {
  const auto age = static_cast<std::uint16_t>(LoadU16(item + 80) + 1u);
  StoreU16(item + 80, age);
  // Six updates move the item and the seventh ends it, starting from age 0.
  if (age >= 7) return 1;
  // The velocity is scaled first, so even the first move uses the reduced value.
  // UpdateDefinedEffect does these two steps the other way round.
  MulVec3Scalar(item + 32, item + 32, LoadF32(0x40FDF0u));
  AddVec3(item, item, item + 32);
  return 0;
}

std::int32_t UpdatePool24650(std::uint32_t item) { return StepHalf(item + 32) >= LoadS16(item + 34) ? 1 : 0; }

std::int32_t UpdatePool267F0(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 192);
  // The wait is counted from the age stored at +196: with 40 there, the item ends at age 221.
  if (WrapSub(age, LoadS32(item + 196)) < 181) return 0;
  // Every particle of the ring goes, oldest first. After one step the tail
  // lies in -63..63, so 128 steps reach any head of the ring; a head outside
  // it (damaged data) would never be reached.
  for (int steps = 0; LoadS32(item + 184) != LoadS32(item + 188); ++steps) {
    if (steps == 128) {
      LogOnce("effect:UpdatePool267F0-ring-head", platform::kLogWarn, "game",
              "UpdatePool267F0: ring head %d lies outside the ring; its walk stopped", LoadS32(item + 188));
      break;
    }
    const std::int32_t tail = LoadS32(item + 184);
    // The whole ring is emptied in this one call because the item ends with it, and its index list
    // is the record of which particles it held. The index has to be read before the tail moves
    // past it.
    FreeTrailParticle(LoadU16(item + 52 + 2 * static_cast<std::uint32_t>(tail)));
    StoreS32(item + 184, RingStep(tail, 64));
  }
  return 1;
}

std::int32_t UpdatePool268E0(std::uint32_t item) { return StepWord(item + 16) >= LoadS32(item + 20) ? 1 : 0; }

// Works in two phases split by the life at +216. While the trail grows it spawns puffs, and
// afterwards it drops points until the ring of ten at +0 is empty. Tail is at +164 and head at
// +168.
std::int32_t UpdatePuffTrail(std::uint32_t item) {
  const std::int32_t old = LoadS32(item + 208);
  const std::int32_t age = WrapAdd(old, 1);
  StoreS32(item + 208, age);
  if (age < WrapSub(LoadS32(item + 216), 1)) {
    // The trail grows: a puff at the newest point now and then.
    float base = 10.0f;
    // The first update gives a large puff, ages 2 to 11 give one each, and from 12 on only
    // multiples of 5 do, such as 15 and 20.
    if (old == 0) {
      base = 30.0f;
    } else if (age >= 12 && age % 5 != 0) {
      return 0;
    }
    const float size = FpuAdd(RandomTableFloat() * 15.0f, base);
    // The head names the next free slot, so the newest point is one behind it. Adding 9 instead of
    // subtracting 1 keeps the remainder from going negative: head 0 gives slot 9.
    const std::int32_t newest = WrapAdd(LoadS32(item + 168), 9) % 10;
    SpawnPuff(size, item + 16 * static_cast<std::uint32_t>(newest), item + 192, 0);
    return 0;
  }
  // The trail shrinks by one point every 12th frame and ends when empty.
  if (age % 12 == 0 && LoadS32(item + 164) != LoadS32(item + 168)) {
    StoreS32(item + 164, RingStep(LoadS32(item + 164), 10));
  }
  if (LoadS32(item + 164) == LoadS32(item + 168)) {
    StoreS32(item + 208, 0);
    return 1;
  }
  return 0;
}

// The mode at +44 selects the life: 121 updates for 0, 181 for 1 and 421 for 2. Any other mode
// meets none of these tests and returns 0.
std::int32_t UpdatePuff(std::uint32_t item) {
  const std::int32_t old = LoadS32(item + 32);
  const std::int32_t age = WrapAdd(old, 1);
  StoreS32(item + 32, age);
  const std::int32_t mode = LoadS32(item + 44);
  if (mode == 0) return age >= 121 ? 1 : 0;
  if (mode == 1 && age >= 181) return 1;
  if (mode == 2 && age >= 421) return 1;
  // Testing the old age for equality makes the follow-up effect appear once, on the 27th update.
  // Its size is the puff's value at +36 times a factor chosen by mode.
  if ((mode == 1 || mode == 2) && old == 26) {
    const float k = LoadF32(mode == 1 ? 0x40FF60u : 0x40FF64u);
    SpawnPool22220Effect(LoadF32(item + 36) * k, item, 1);
  }
  return 0;
}

// The limit must be exceeded here, not just reached: a limit of 10 ends the item on the 11th call,
// one later than in UpdatePool22220.
std::int32_t UpdatePool2B430(std::uint32_t item) { return LoadS16(item + 34) < StepHalf(item + 32) ? 1 : 0; }
std::int32_t UpdatePool2B6C0(std::uint32_t item) { return StepWord(item + 272) >= 241 ? 1 : 0; }
std::int32_t UpdatePool2DCD0(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 32);
  return LoadS32(item + 36) < age ? 1 : 0;
}
std::int32_t UpdatePool2E2E0(std::uint32_t item) { return StepWord(item + 48) >= 241 ? 1 : 0; }
std::int32_t UpdatePool2E4F0(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 240);
  return LoadS32(item + 244) < age ? 1 : 0;
}

std::int32_t UpdateDefinedEffect(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 32);
  if (LoadS32(item + 36) < age) return 1;
  // The item moves by the current velocity and only then is the velocity scaled, so the first move
  // has full speed.
  AddVec3(item, item, item + 16);
  MulVec3Scalar(item + 16, item + 16, LoadF32(0x40FE5Cu));
  return 0;
}

std::int32_t UpdateSeededParticleBurst(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 408);
  if (LoadS32(item + 412) < age) return 1;
  const float speed = LoadF32(item + 396);
  // Only the local value is multiplied by 5 for the first two updates. The stored speed is left
  // alone, so a speed of 3 moves the burst by 15, 15 and then by the normally damped speed.
  const float v = age == 1 || age == 2 ? speed * 5.0f : speed;
  for (std::uint32_t k = 0; k < 12; k += 4) {
    StoreF32(item + 32 + k, VuAdd(LoadF32(item + 32 + k), VuMul(LoadF32(item + 16 + k), v)));
  }
  // A fall that grows with age.
  StoreF32(item + 36, FpuAdd(LoadF32(item + 36), FpuFromDouble(static_cast<double>(age)) * LoadF32(0x40FE74u)));
  if (speed > 0.0f) StoreF32(item + 396, FpuSub(1.0f, LoadF32(0x40FE78u)) * speed);

  std::int32_t tail = LoadS32(item + 308);
  std::int32_t head = LoadS32(item + 312);
  if (age % 2 != 0) {
    // Odd ages refresh the newest past position.
    const std::int32_t n = WrapAdd(WrapSub(head, tail), 16) % 16;
    if (n > 0) {
      // The newest entry is one behind the head. With tail 14 and head 2 there are n = 4 entries,
      // and (14 + 4 + 15) % 16 gives slot 1.
      const std::int32_t slot = WrapAdd(WrapAdd(tail, n), 15) % 16;
      CopyGuestQuadword(item + 48 + 16 * static_cast<std::uint32_t>(slot), item + 32);
    }
    return 0;
  }
  // Even ages append a position and a seed.
  CopyGuestQuadword(item + 48 + 16 * static_cast<std::uint32_t>(head), item + 32);
  head = RingStep(head, 16);
  StoreS32(item + 312, head);
  // Head equal to tail means empty, so a ring that has just filled up must drop its oldest entry.
  // At most 15 of the 16 slots are therefore in use.
  if (head == tail) {
    tail = RingStep(head, 16);
    StoreS32(item + 308, tail);
  }
  const std::int32_t seed_head = LoadS32(item + 392);
  // The frame counter is added so that equal random draws on different frames still give different
  // seeds.
  const std::uint32_t seed = FloatToUnsigned(RandomTableFloat() * LoadF32(0x40FE7Cu)) + GetEffectFrameCounter();
  StoreU32(item + 320 + 4 * static_cast<std::uint32_t>(seed_head), seed);
  const std::int32_t next_seed_head = RingStep(seed_head, 16);
  StoreS32(item + 392, next_seed_head);
  if (next_seed_head == LoadS32(item + 388)) StoreS32(item + 388, RingStep(next_seed_head, 16));
  // Past the point limit both rings drop their oldest entry.
  if (WrapAdd(WrapSub(head, tail), 16) % 16 >= LoadS32(item + 404)) {
    if (tail != head) StoreS32(item + 308, RingStep(tail, 16));
    const std::int32_t seed_tail = LoadS32(item + 388);
    if (seed_tail != LoadS32(item + 392)) StoreS32(item + 388, RingStep(seed_tail, 16));
  }
  return 0;
}

std::int32_t UpdatePool38320(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 36);
  return LoadS32(item + 40) < age ? 1 : 0;
}

std::int32_t UpdatePool38B30(std::uint32_t item) {
  return WrapSub(StepWord(item + 64), LoadS32(item + 68)) >= 4 ? 1 : 0;
}

std::int32_t UpdatePool39F40(std::uint32_t item) {
  const float age = StepFloat(item + 12);
  return LoadF32(item + 28) <= age ? 1 : 0;
}

std::int32_t UpdatePool3FF90(std::uint32_t item) {
  // Ends one call later than AdvanceAge would: with limit 5 from age 0, six calls step the age to
  // 6 and the seventh returns 1.
  if (LoadF32(item + 32) > LoadF32(item + 28)) return 1;
  StepFloat(item + 32);
  return 0;
}

// The life is worked out on every call, so for kind 3 a change of the word at 0x410BA4 also
// affects explosions already running. Kinds below 3 and kind 5 keep the default of 144.
std::int32_t UpdateExplosion(std::uint32_t item) {
  const std::int16_t kind = LoadS16(item + 42);
  float life = 144.0f;
  if (kind == 3) {
    if (LoadU32(0x410BA4u) == 1) life = LoadF32(0x40EF3Cu);
  } else if (kind == 4) {
    life = 240.0f;
  } else if (kind >= 6) {
    life = 480.0f;
  }
  return AdvanceAge(item + 32, life);
}

std::int32_t UpdatePool47800(std::uint32_t item) { return AdvanceAge(item + 32, 108.0f); }

std::int32_t UpdateRibbonTrail(std::uint32_t item) {
  const std::int32_t age = StepWord(item + 512);
  const float damping = LoadF32(0x40EDC0u);
  // Tail and head count points without wrapping: at most 65536 steps.
  for (std::int32_t i = LoadS16(item + 520); i <= LoadS16(item + 522); ++i) {
    const std::uint32_t slot = static_cast<std::uint32_t>(i) & 15u;
    const std::uint32_t direction = item + 256 + 16 * slot;
    MulVec3Scalar(direction, direction, damping);
    AddVec3(item + 16 * slot, item + 16 * slot, direction);
  }
  const std::int16_t tail = LoadS16(item + 520);
  // Point number t is retired at age 60 + 4t: the first at 60, the next at 64, the sixth at 80. At
  // most one goes per update, and the ribbon ends when the tail number equals the head number.
  if (static_cast<std::uint32_t>(age) - 4u * static_cast<std::uint32_t>(static_cast<std::int32_t>(tail)) >= 60u) {
    StoreU16(item + 520, static_cast<std::uint16_t>(tail + 1));
  }
  return LoadS16(item + 520) == LoadS16(item + 522) ? 1 : 0;
}

std::int32_t UpdatePool5B050(std::uint32_t item) { return AdvanceAge(item + 12, LoadF32(item + 28)); }

std::int32_t UpdatePool5D070(std::uint32_t item) {
  const std::uint32_t mission = GetMissionNumber();
  const bool long_life = mission == 4 || mission == 8 || mission == 12 || mission == 18;
  // A float age starting at 0 ends the item on the 33rd call for the four listed missions and on
  // the ninth for the others.
  return AdvanceAge(item + 16, long_life ? 32.0f : 8.0f);
}

std::int32_t UpdatePool5D880(std::uint32_t item) {
  const float age = StepFloat(item + 32);
  if (LoadF32(item + 36) <= age) return 1;
  if (GetMissionNumber() > 18) {
    StoreU32(kScratchWord, kScratchpad);
    const std::uint32_t drift = LoadU32(kScratchWord) + 1296;
    // The velocity is copied to scratch memory and scaled there. Scaling it in the item would damp
    // it again on each update, whereas this way the drift stays constant.
    CopyGuestQuadword(drift, item + 16);
    MulVec3Scalar(drift, drift, LoadF32(0x40FB00u));
    AddVec3(item, item, drift);
  }
  return 0;
}

std::int32_t UpdatePool5E490(std::uint32_t item) { return AdvanceAge(item + 16, 1200.0f); }

std::int32_t UpdatePool5E8A0(std::uint32_t item) {
  const float age = StepFloat(item + 4);
  return age >= LoadF32(item + 8) ? 1 : 0;
}

std::int32_t UpdatePool5EAB0(std::uint32_t item) {
  // The counter must start at 3 or below, since only equality ends the item. From 0, three calls
  // step it and the fourth returns 1.
  if (LoadS32(item + 32) == 3) return 1;
  StepWord(item + 32);
  return 0;
}

std::int32_t UpdatePool5F2C0(std::uint32_t item) { return StepFloat(item + 48) >= 180.0f ? 1 : 0; }
std::int32_t UpdatePool5FAD0(std::uint32_t item) { return AdvanceAge(item + 16, 1200.0f); }

std::int32_t UpdatePool5FEE0(std::uint32_t item) {
  // This update only counts the age and never reports an end.
  StepFloat(item + 32);
  return 0;
}

std::int32_t UpdatePool604F0(std::uint32_t item) {
  // The emitter sets the flag to 1 on every call.
  const std::int32_t flag = WrapSub(LoadS32(item + 52), 1);
  StoreS32(item + 52, flag);
  if (flag < 0) return 1;
  const std::int32_t counter = StepWord(item + 48);
  if (LoadS16(item + 56) < counter) {
    StoreU32(item + 48, 0);
    const auto byte = static_cast<std::int16_t>(UnitFloatToByte(RandomTableFloat()));
    // Draws the next interval when the current one has run out. The byte is 128 to 255 for a
    // random value from 0 up to 1, so the interval lies between 4 and 35: a draw of 0.625 gives
    // 208, remainder 16, interval 20.
    StoreU16(item + 56, static_cast<std::uint16_t>(byte % 32 + 4));
  }
  return 0;
}

std::int32_t UpdatePool60D00(std::uint32_t item) { return AdvanceAge(item + 32, 9.0f); }

std::int32_t UpdatePool61010(std::uint32_t item) {
  const float remaining = LoadF32(item + 52);
  // The countdown at +52 must hold a whole number, because it is compared with exactly zero. A
  // start of 2 gives two updates and an end on the third, while +48 counts up alongside.
  if (remaining == 0.0f) return 1;
  StoreF32(item + 52, FpuSub(remaining, 1.0f));
  StepFloat(item + 48);
  return 0;
}

std::int32_t UpdatePool61420(std::uint32_t item) { return StepFloat(item + 16) >= 120.0f ? 1 : 0; }
std::int32_t UpdatePool61630(std::uint32_t item) { return AdvanceAge(item + 32, 10.0f); }

std::int32_t UpdatePool61940(std::uint32_t item) {
  const float age = StepFloat(item + 32);
  return age >= LoadF32(item + 36) ? 1 : 0;
}

std::int32_t UpdatePool61AD0(std::uint32_t item) { return AdvanceAge(item + 16, LoadF32(item + 20)); }

std::int32_t UpdatePool61BE0(std::uint32_t item) {
  const float age = StepFloat(item + 32);
  if (LoadF32(item + 36) <= age) return 1;
  // A drift along the item's rotated y axis, through the draw scratch block.
  const std::uint32_t s = LoadU32(kScratchWord);
  // Builds the vector (0, length, 0, 1) with the length taken from +40 and a constant, then turns
  // it by the angles at +16. It is rebuilt on every call, so the drift follows any change of those
  // item fields.
  StoreU32(s + 576, 0);
  StoreF32(s + 588, 1.0f);
  StoreU32(s + 584, 0);
  StoreF32(s + 580, LoadF32(item + 40) * LoadF32(0x40FA08u));
  RotateMatrixZXY(s + 640, s + 576, item + 16);
  AddVec3(item, item, s + 640);
  return 0;
}

std::int32_t UpdatePool61DF0(std::uint32_t item) { return AdvanceAge(item + 16, 480.0f); }

}  // namespace tavo::game
