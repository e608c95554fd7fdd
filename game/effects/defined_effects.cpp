/*
 * Turns a kind word, a point, a base vector and a velocity into an effect item, with particle
 * bursts and a flash where the kind's flags ask for them. SpawnDefinedEffect takes a pool slot and
 * hands its item to SetUpDefinedEffect, which finds the definition, reseeds the shared seed word
 * and fills the item before it calls ScatterBurst once per burst. The bursts draw from that one
 * seed in a fixed order, so adding, dropping or moving a draw changes the bursts after it. Vectors
 * pass between the steps as guest addresses.
 */
#include "effects/defined_effects.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_arena.h"
#include "effects/effect_item_init.h"
#include "effects/effect_spawning.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuMadd;
using guest::VuMul;

namespace {

namespace de = defined_effect;

constexpr std::uint32_t kResourceDefinitions = 0x2B856Cu;  // the definition array of the effect resources
constexpr std::uint32_t kDefinitionPointers = 0x2BB2B8u;   // 16 words
constexpr std::uint32_t kBurstSpreadScales = 0x2BB2C8u;    // 16 floats, by definition index
constexpr std::uint32_t kBurstCountLimits = 0x2BB308u;     // 16 x 16 bytes, word 0 used, by burst slot
constexpr std::uint32_t kSequenceEffectKinds = 0x2BA2C0u;
constexpr std::uint32_t kDefinitionSize = 928;

// Game data of the literal pool.
constexpr std::uint32_t kStartSpread = 0x40FE48u;    // g of the seed and start frame
constexpr std::uint32_t kVelocityScale = 0x40FE4Cu;
constexpr std::uint32_t kTurnBase = 0x40FE50u;       // angle = (g50 + r g50) g54
constexpr std::uint32_t kTurnScale = 0x40FE54u;
constexpr std::uint32_t kBaseSpeedGain = 0x40FE58u;
constexpr std::uint32_t kBurstStartSpread = 0x40FE70u;
constexpr std::uint32_t kFlashStartSpread = 0x40FEC0u;

// EffectDefinition fields.
constexpr std::uint32_t kDefLife = 140;
constexpr std::uint32_t kDefBurstCount = 668;
constexpr std::uint32_t kDefLimitModulus = 672;
constexpr std::uint32_t kDefValueBase = 676;
constexpr std::uint32_t kDefValueRange = 680;
constexpr std::uint32_t kDefSpeedBase = 684;
constexpr std::uint32_t kDefSpeedRange = 688;
constexpr std::uint32_t kDefFlashSize = 692;

// SeededParticleBurst fields.
constexpr std::uint32_t kBurstStart = 0;
constexpr std::uint32_t kBurstDirection = 16;
constexpr std::uint32_t kBurstOffset = 32;
constexpr std::uint32_t kBurstSpeed = 396;
constexpr std::uint32_t kBurstValue = 400;
constexpr std::uint32_t kBurstLimit = 404;
constexpr std::uint32_t kBurstLife = 412;
constexpr std::uint32_t kBurstStartFrame = 416;
constexpr std::uint32_t kBurstSlot = 420;

// The set-up's guest-stack temporaries.
constexpr std::uint32_t kFrameBase = 0;
// Each temporary is one 16-byte vector, so the four fill the 64-byte frame of the set-up exactly.
// The base is written once and then only read; each burst overwrites the other three.
constexpr std::uint32_t kFrameDirection = 16;
constexpr std::uint32_t kFrameRandom = 32;
constexpr std::uint32_t kFramePoint = 48;

// A float in [0, 1) from the defined-effect seed: the 32 bits converted
// unsigned and scaled by 2^-32.
float SeededRandom() { return FpuUnsignedToFloat(DefinedEffectRandomBits()) * 0x1p-32f; }

float Smaller(float a, float b) { return b < a ? b : a; }

std::uint32_t DefinitionAddress(std::uint32_t kind) {
  // Kind 0x63 gives index 3 and so the array address plus 2784; kind 0x103 gives the word at
  // 0x2BB2C4 instead.
  const std::uint32_t index = kind & 15u;
  if ((kind & de::kPointerTable) != 0) return LoadU32(kDefinitionPointers + 4 * index);
  return LoadU32(kResourceDefinitions) + kDefinitionSize * index;
}

// The burst count of a definition, at most kMaxBursts.
std::int32_t BurstCount(std::uint32_t definition) {
  const std::int32_t count = LoadS32(definition + kDefBurstCount);
  if (count <= de::kMaxBursts) return count;
  LogOnce("effect:SetUpDefinedEffect-burst-count", platform::kLogWarn, "game",
          "SetUpDefinedEffect: burst count %d of the definition at 0x%08X above %d; %d are scattered", count,
          definition, de::kMaxBursts, de::kMaxBursts);
  return de::kMaxBursts;
}

// Step 3 of a burst: the direction into L+16, and the speed u as the base
// vector changes it.
float BurstDirection(std::uint32_t frame, std::uint32_t kind, float speed) {
  // The lowered and zero-base cases leave a vector of arbitrary length, which ScatterBurst
  // normalises afterwards. The turned case draws one more random number than they do.
  const std::uint32_t base = frame + kFrameBase;
  const std::uint32_t random = frame + kFrameRandom;
  const std::uint32_t direction = frame + kFrameDirection;
  if ((kind & de::kLowered) != 0) {
    CopyGuestQuadword(direction, random);
    StoreF32(direction + 4, -std::fabs(LoadF32(direction + 4)));
    return speed;
  }
  const float bx = LoadF32(base), by = LoadF32(base + 4), bz = LoadF32(base + 8);
  // A zero base has no direction to normalise or turn, so the random vector stands in and the
  // speed stays whole.
  if (bx == 0.0f && by == 0.0f && bz == 0.0f) {
    CopyGuestQuadword(direction, random);
    return speed;
  }
  // The base direction turned by a random angle towards a random direction
  // perpendicular to it.
  sce::CrossProduct(random, random, base);
  // Both vectors must be unit length and perpendicular for the turn to keep length 1. The base in
  // the frame stays at full length for the later bursts.
  NormalizeVec3W(random, random);
  NormalizeVec3W(direction, base);
  const float g50 = LoadF32(kTurnBase);
  const float angle = FpuAdd(g50, SeededRandom() * g50) * LoadF32(kTurnScale);
  const float cosine = sce::GuestCosine(angle);
  const float sine = sce::GuestSine(angle);
  for (std::uint32_t k = 0; k < 12; k += 4) {
    StoreF32(direction + k, VuMul(LoadF32(direction + k), cosine));
  }
  for (std::uint32_t k = 0; k < 12; k += 4) {
    StoreF32(direction + k, VuMadd(LoadF32(direction + k), LoadF32(random + k), sine));
  }
  // The length is that of the base before normalising, and the random speed counts only half:
  // speed 4 and a base of (3, 0, 4) give 2 + 5 x gain.
  const float length = FpuSqrt(FpuAdd(FpuAdd(bx * bx, by * by), bz * bz));
  return FpuAdd(speed * 0.5f, length * LoadF32(kBaseSpeedGain));
}

// One burst: every random value is drawn whether or not the burst pool has
// room.
void ScatterBurst(std::uint32_t frame, std::uint32_t definition, std::uint32_t position, std::uint32_t kind,
                  std::int32_t slot) {
  // A burst makes eight draws, or nine when BurstDirection turns a base vector: speed, three
  // components, the turn, spread, value, life and limit. Each one moves the shared seed on, so
  // their order matters.
  float u = FpuAdd(LoadF32(definition + kDefSpeedBase), SeededRandom() * LoadF32(definition + kDefSpeedRange));
  const std::uint32_t random = frame + kFrameRandom;
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(random + k, FpuSub(SeededRandom(), 0.5f));
  StoreF32(random + 12, 1.0f);
  u = BurstDirection(frame, kind, u);
  const std::uint32_t direction = frame + kFrameDirection;
  NormalizeVec3W(direction, direction);

  // The random factor lies between 0.5 and 1, so a table scale of 2.0 would start the burst 1 to 2
  // units from the position.
  const float spread = FpuAdd(SeededRandom() * 0.5f, 0.5f) * LoadF32(kBurstSpreadScales + 4 * (kind & 15u));
  const std::uint32_t point = frame + kFramePoint;
  for (std::uint32_t k = 0; k < 12; k += 4) {
    StoreF32(point + k, VuMadd(LoadF32(position + k), LoadF32(direction + k), spread));
  }
  StoreU32(point + 12, LoadU32(position + 12));
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(direction + k, VuMul(LoadF32(direction + k), u));

  // The value m is held to twice the speed, with the speed counted as 8 at most, so m does not
  // exceed 16. Speed 3 and value 10 give m = 6 and a lower bound of 10; speed 12 and value 20 give
  // m = 16, and 16 + 4 is cut to 16.
  const float capped = Smaller(u, 8.0f);
  const float value = FpuAdd(LoadF32(definition + kDefValueBase), SeededRandom() * LoadF32(definition + kDefValueRange));
  const float m = Smaller(value, FpuAdd(capped, capped));
  const std::int32_t lower = std::min(static_cast<std::int32_t>(static_cast<std::uint32_t>(FpuFloatToInt(m)) + 4u), 16);
  // Two seed steps whose value is not taken: its bits 16..21 are those of
  // the next seed.
  const std::int32_t life = static_cast<std::int32_t>(DefinedEffectRandomBits() & 0x3Fu) + 96;
  // Drawn before the modulus is tested, so a modulus of 0 does not shift the seed sequence of the
  // later bursts.
  const std::uint32_t bits = DefinedEffectRandomBits();
  const std::uint32_t modulus = LoadU32(definition + kDefLimitModulus);
  std::int32_t limit = lower;
  if (modulus == 0) {
    LogOnce("effect:SetUpDefinedEffect-672-zero", platform::kLogWarn, "game",
            "SetUpDefinedEffect: point-limit modulus +672 of the definition at 0x%08X is 0; the lower bound %d is "
            "used",
            definition, lower);
  } else {
    // A remainder below the lower bound is raised to it: with a bound of 10 and a modulus of 24,
    // bits of 1000 leave 16, which is used, and bits of 989 leave 5, which becomes 10.
    limit = std::max(lower, static_cast<std::int32_t>(bits % modulus));
  }

  // Taken only after the last draw: a full pool drops this burst, but the next ones still start
  // from the same seed.
  const EffectSlot burst = TakeEffectSlot("SetUpDefinedEffect", effect_pool::k31710, AllocSlot64x432);
  if (burst.index < 0) return;
  InitParticleBurstItem(burst.item);
  SetParticleBurstItem(m, burst.item, point, direction, life, limit, slot);
}

}  // namespace

std::int32_t SpawnDefinedEffect(std::uint32_t position, std::uint32_t base, std::uint32_t velocity,
                                std::uint32_t kind) {
  const EffectSlot slot = TakeEffectSlot("SpawnDefinedEffect", effect_pool::k30700, AllocSlot64x64);
  if (slot.index < 0) return -1;
  // The set-up does not write the age at +32, so a reused slot relies on this call beforehand.
  ClearItemWord32(slot.item);
  SetUpDefinedEffect(slot.item, position, base, velocity, kind);
  return slot.index;
}

std::int32_t SpawnDefinedEffectAt(std::uint32_t position, std::uint32_t base, std::uint32_t kind) {
  const GuestFrame frame(16);
  StoreEffectVector(frame.at(0), 0.0f, 0.0f, 0.0f, 1.0f);
  return SpawnDefinedEffect(position, base, frame.at(0), kind);
}

std::int32_t SpawnDefinedEffectMoving(std::uint32_t position, std::uint32_t velocity, std::uint32_t base,
                                      std::uint32_t kind) {
  return SpawnDefinedEffect(position, base, velocity, kind);
}

void SpawnSequenceDefinedEffect(std::uint32_t position, std::uint32_t base, std::uint32_t index) {
  SpawnDefinedEffectAt(position, base, LoadU32(kSequenceEffectKinds + 4 * index));
}

void SetUpDefinedEffect(std::uint32_t item, std::uint32_t position, std::uint32_t base, std::uint32_t velocity,
                        std::uint32_t kind) {
  StoreU32(item + de::kKind, kind);
  const std::uint32_t definition = DefinitionAddress(kind);
  StoreU32(item + de::kDefinition, definition);
  // The seed: (uint(r x g) + FC) x 60969 + 1, the start frame's form.
  StoreU32(effect_arena::kDefinedEffectSeed, EffectStartFrame(kStartSpread) * 60969u + 1u);
  StoreS32(item + de::kLife, FpuFloatToInt(LoadF32(definition + kDefLife) * 60.0f));
  StoreU32(item + de::kStartFrame, EffectStartFrame(kStartSpread));

  const GuestFrame frame(64);
  CopyGuestQuadword(frame.at(kFrameBase), base);
  CopyGuestQuadword(item + de::kPosition, position);
  // Only the item's own copy is lowered. The bursts and the flash below get the caller's position
  // and so start from the unlowered point.
  if ((kind & de::kLowered) != 0) {
    StoreF32(item + 12, 1.0f);
    StoreF32(item + 4, FpuSub(LoadF32(item + 4), 2.0f));
  }
  sce::MultiplyVectorXyzByScalar(item + de::kVelocity, velocity, LoadF32(kVelocityScale));

  if ((kind & de::kBursts) != 0) {
    const std::int32_t count = BurstCount(definition);
    // The first slot is random and later bursts take the next ones in turn: a start of 14 gives
    // 14, 15, 0, 1. The slot stays within 0 to 15.
    std::int32_t slot = static_cast<std::int32_t>(DefinedEffectRandomBits() & 15u);
    for (std::int32_t i = 0; i < count; ++i) {
      ScatterBurst(frame.at(0), definition, position, kind, slot);
      slot = (slot + 1) % 16;
    }
  }
  if ((kind & de::kFlash) != 0) SpawnPool22220Effect(LoadF32(definition + kDefFlashSize), position, 0);
}

void SetParticleBurstItem(float m, std::uint32_t item, std::uint32_t start, std::uint32_t velocity,
                          std::int32_t life, std::int32_t limit, std::int32_t slot) {
  CopyGuestQuadword(item + kBurstStart, start);
  const float vx = LoadF32(velocity), vy = LoadF32(velocity + 4), vz = LoadF32(velocity + 8);
  const float speed = FpuSqrt(FpuMadd(FpuMadd(vx * vx, vy, vy), vz, vz));
  StoreF32(item + kBurstSpeed, speed);
  sce::MultiplyVectorXyzByScalar(item + kBurstDirection, velocity, FpuDiv(1.0f, speed));
  StoreF32(item + kBurstValue, m);
  StoreS32(item + kBurstLife, life);
  StoreU32(item + kBurstStartFrame, EffectStartFrame(kBurstStartSpread));
  // A negative slot would leave a negative remainder, so callers must pass 0 or more. Slot 19
  // becomes 3 and reads its limit at 0x2BB338.
  const std::int32_t table_slot = slot % 16;
  StoreS32(item + kBurstSlot, table_slot);
  const std::int32_t slot_limit = LoadS32(kBurstCountLimits + 16 * static_cast<std::uint32_t>(table_slot));
  // The slot's table word wins over the limit asked for, even when that was ScatterBurst's lower
  // bound.
  StoreS32(item + kBurstLimit, std::min(slot_limit, limit));
  StoreEffectVector(item + kBurstOffset, 0.0f, 0.0f, 0.0f, 1.0f);
}

std::int32_t SpawnPool22220Effect(float size, std::uint32_t position, std::uint16_t variant) {
  const EffectSlot slot = TakeEffectSlot("SpawnPool22220Effect", effect_pool::k22220, AllocSlot32x80);
  if (slot.index < 0) return -1;
  const std::uint32_t item = slot.item;
  CopyGuestQuadword(item, position);
  StoreU16(item + 28, variant);
  // Variants 0 to 2 get 30 and 1.0, variants 3 and 4 get 120 and 512.0; from 5 up the fields at
  // +18 and +20 are not written here.
  if (variant < 5) {
    const bool long_lived = variant >= 3;
    StoreU16(item + 18, long_lived ? 120 : 30);
    StoreF32(item + 20, long_lived ? 512.0f : 1.0f);
  }
  StoreF32(item + 24, size);
  StoreU16(item + 16, 0);
  StoreU32(item + 64, EffectStartFrame(kFlashStartSpread));
  for (std::uint32_t b = 32; b <= 57; ++b) StoreU8(item + b, 0);
  return slot.index;
}

}  // namespace tavo::game
