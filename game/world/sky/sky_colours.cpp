/*
 * Turns the current sky record into haze and dome colours. Height chooses between the record's low
 * and high sets, and the facing factor, from the view angles against a reference yaw, blends the
 * two variants within a set. SkyColourAt applies both to give one colour. For the dome,
 * SelectSkyBandBlock settles the height part in a block laid out as ComputeSkyDomeColours reads
 * it, and that function adds facing, distance fade, altitude and glare. Most data is passed as
 * guest memory addresses, and the arithmetic goes through the FPU and VU helpers.
 */
#include "world/sky/sky_colours.h"

#include <algorithm>

#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "guest_libc.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FloatBits;
using guest::FloatFromBits;
using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using guest::VuAdd;
using guest::VuIntToFloat;
using guest::VuMul;
namespace sr = sky_record;
namespace ss = sky_state;
namespace dp = sky_dome_params;

namespace {

// Game data: the yaw wrap of the facing factor (upper threshold and its
// step, lower threshold and its step).
constexpr std::uint32_t kFacingWrapAbove = 0x40DBD4u;
constexpr std::uint32_t kFacingWrapDown = 0x40DBD8u;
constexpr std::uint32_t kFacingWrapBelow = 0x40DBDCu;
constexpr std::uint32_t kFacingWrapUp = 0x40DBE0u;
// Game data of the dome colours.
constexpr std::uint32_t kFadeDistanceScale = 0x40DBF8u;
constexpr std::uint32_t kHighAltitude = 0x40DBFCu;
constexpr std::uint32_t kHighAltitudeRate = 0x40DC00u;
constexpr std::uint32_t kLowAltitude = 0x40DC04u;
constexpr std::uint32_t kLowAltitudeRate = 0x40DC08u;
constexpr std::uint32_t kGlareAngleScale = 0x40DC0Cu;
constexpr std::uint32_t kFlickerScale = 0x40DC10u;
constexpr std::uint32_t kBrightenThreshold = 0x40DC14u;

// TerrainMap: the fog distances the terrain set-up copies from the record.
constexpr std::uint32_t kMapFogEnd = terrain_map::kFarDistance;
constexpr std::uint32_t kMapFogStart = 168;

// The dome colours the altitude and glare offsets touch: C0..C4.
constexpr std::uint32_t kOffsetColours = 5;

float Negate(float f) { return FloatFromBits(FloatBits(f) ^ 0x80000000u); }

std::uint32_t Lerp32(float t, std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(LerpColor(t, a, b));
}

// One colour of the far fade: toward the haze colour past near, the haze
// colour itself past far.
void FadeTowardHaze(std::uint32_t colour, std::uint32_t haze, float v, float near, float far) {
  // The second test is reached only with v <= far, so near < v also means near < far and the
  // divisor is positive. With near 100 and far 200, v = 150 gives an even mix, and v = 100 leaves
  // the colour alone.
  if (far < v) {
    StoreU32(colour, LoadU32(haze));
  } else if (near < v) {
    StoreU32(colour, Lerp32(FpuDiv(FpuSub(v, near), FpuSub(far, near)), LoadU32(colour), LoadU32(haze)));
  }
}

// The integer offsets (a, b, c, 0) as VU floats times k.
std::array<float, 4> ScaledOffsets(std::int32_t a, std::int32_t b, std::int32_t c, float k) {
  // The fourth offset is zero, so the colour's top byte gets no offset.
  return {VuMul(VuIntToFloat(a), k), VuMul(VuIntToFloat(b), k), VuMul(VuIntToFloat(c), k), VuMul(VuIntToFloat(0), k)};
}

}  // namespace

float SkyFacingFactor(float yaw0, std::uint32_t angles) {
  GuestFrame frame(80);
  const std::uint32_t m = frame.at(0), v = frame.at(64);
  SetIdentityMatrix(m);
  sce::RotateMatrixZ(m, m, LoadF32(angles + 8));
  sce::RotateMatrixX(m, m, LoadF32(angles));
  float yaw = FpuSub(LoadF32(angles + 4), yaw0);
  // One step is applied at most, so a yaw difference several turns out is not brought fully into
  // range.
  if (yaw > LoadF32(kFacingWrapAbove)) {
    yaw = FpuSub(yaw, LoadF32(kFacingWrapDown));
  } else if (yaw < LoadF32(kFacingWrapBelow)) {
    yaw = FpuAdd(yaw, LoadF32(kFacingWrapUp));
  }
  sce::RotateMatrixY(m, m, yaw);
  StoreF32(v, 0.0f);
  StoreF32(v + 4, 0.0f);
  // A vector of length 0.5 with w = 0 is only turned, never moved, so its z stays within -0.5 to
  // 0.5 and the result within 0 to 1. With zero pitch and roll, facing yaw0 gives 0, a quarter
  // turn 0.5 and a half turn 1.
  StoreF32(v + 8, -0.5f);
  StoreF32(v + 12, 0.0f);
  sce::TransformVector(v, m, v);
  return FpuAdd(LoadF32(v + 8), 0.5f);
}

std::uint32_t SkyColourAt(std::uint32_t angles, float yaw0, float y) {
  const std::uint32_t record = GetSkyRecord();
  const float f = SkyFacingFactor(yaw0, angles);
  // Height counts upward here while y counts downward: y = -25 is height 25.
  const float v = Negate(y);
  const float low = LoadF32(record + sr::kLowHeight);
  const float high = LoadF32(record + sr::kHighHeight);
  // The two early returns also guard the division: past them low < v < high holds, so equal
  // heights in the record never reach it.
  if (v <= low) return Lerp32(f, LoadU32(record + sr::kLowHaze), LoadU32(record + sr::kLowHazeFar));
  if (v >= high) return Lerp32(f, LoadU32(record + sr::kHighHaze), LoadU32(record + sr::kHighHazeFar));
  const float t = FpuDiv(FpuSub(v, low), FpuSub(high, low));
  // Height is blended first, once per facing variant, and the facing factor then mixes the two
  // results. With low 0, high 100 and v = 25, t is 0.25.
  const std::uint32_t near = Lerp32(t, LoadU32(record + sr::kLowHaze), LoadU32(record + sr::kHighHaze));
  const std::uint32_t far = Lerp32(t, LoadU32(record + sr::kLowHazeFar), LoadU32(record + sr::kHighHazeFar));
  return Lerp32(f, near, far);
}

void AnglesToDirection(std::uint32_t out, float a, float b) {
  GuestFrame frame(64);
  const std::uint32_t m = frame.at(0);
  SetIdentityMatrix(m);
  sce::RotateMatrixX(m, m, a);
  sce::RotateMatrixY(m, m, b);
  // The matrix's third row is where the rotation takes the unit z axis, so it is the direction
  // itself and no vector needs transforming.
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(out + 4 * i, VuMul(LoadF32(m + 32 + 4 * i), 1.0f));
}

void SelectSkyBandBlock(std::uint32_t record, float v, std::uint32_t out) {
  const float low = LoadF32(record + sr::kLowHeight);
  const float high = LoadF32(record + sr::kHighHeight);
  const std::uint32_t low_block = record + sr::kLowBand, high_block = record + sr::kHighBand;
  // v is the height already counted upward, unlike the y that SkyColourAt takes. The plain copy
  // covers both ends and keeps the division below from seeing equal heights.
  if (v <= low || v >= high) {
    const std::uint32_t from = v <= low ? low_block : high_block;
    for (std::uint32_t i = 0; i < kSkyBandBlockBytes; i += 4) StoreU32(out + i, LoadU32(from + i));
    return;
  }
  const float t = FpuDiv(FpuSub(v, low), FpuSub(high, low));
  // Each step blends four packed colours, so the block size has to be a multiple of 16.
  for (std::uint32_t i = 0; i < kSkyBandBlockBytes; i += 16) LerpColor16(t, out + i, low_block + i, high_block + i);
}

void ComputeSkyDomeColours(float f, float v, std::uint32_t colours, std::uint32_t block, std::uint32_t params) {
  const auto c = [colours](std::uint32_t k) { return colours + 4 * k; };
  const auto w = [block](std::uint32_t k) { return block + 4 * k; };
  StoreU32(c(0), LoadU32(w(8)));
  StoreU32(c(1), LoadU32(w(9)));
  // The mix is written just behind the block, so the caller's buffer needs 16 bytes more than
  // kSkyBandBlockBytes.
  LerpColor16(f, block + kSkyBandBlockBytes, w(0), w(4));
  for (std::uint32_t k = 0; k < 4; ++k) StoreU32(c(2 + k), LoadU32(block + kSkyBandBlockBytes + 4 * k));
  StoreU32(c(6), Lerp32(f, LoadU32(w(10)), LoadU32(w(11))));
  StoreU32(c(7), Lerp32(f, LoadU32(params + dp::kColour7), LoadU32(params + dp::kColour7 + 4)));
  StoreU32(c(8), LoadU32(params + dp::kColour8));

  // Far fade of C8, then C7, at half the distances. The fog distances are
  // those the terrain set-up left from the previous view.
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const float scale = LoadF32(kFadeDistanceScale);
  float far = FpuMul(scale, LoadF32(map + kMapFogEnd));
  float near = FpuMul(scale, LoadF32(map + kMapFogStart));
  // C6 must be stored by now, as both fades read it as the haze. C8 goes first with the full
  // distances: if it fades from 400 to 800, C7 fades from 200 to 400.
  for (const std::uint32_t k : {8u, 7u}) {
    FadeTowardHaze(c(k), c(6), v, near, far);
    near = FpuMul(near, 0.5f);
    far = FpuMul(far, 0.5f);
  }

  // Altitude: darker high up, lighter below that.
  const float high = LoadF32(kHighAltitude);
  const float low = LoadF32(kLowAltitude);
  if (v >= high) {
    // x is 1 at the threshold, where only the offsets darken, and falls with height. Once it is
    // negative, the clamp in OffsetSkyColours turns the colours black.
    const float x = FpuSub(1.0f, FpuMul(FpuSub(v, high), LoadF32(kHighAltitudeRate)));
    OffsetSkyColours(colours, ScaledOffsets(112, 112, 66, -1.0f), true, x);
  } else if (v >= low) {
    // u starts at 0 at the low threshold, so the lightening sets in without a jump; u = 0.5 adds
    // 56, 56 and 33.
    const float u = FpuMul(FpuSub(v, low), LoadF32(kLowAltitudeRate));
    OffsetSkyColours(colours, ScaledOffsets(112, 112, 66, u), false, 0.0f);
  }

  // Sun glare, and the lightning's flicker while the game runs.
  const std::uint32_t state = LoadU32(kSkyStateWord);
  const float p = FpuSub(LoadF32(state + ss::kSunGlare), 0.5f);
  // Glare up to 0.5 adds nothing; above that, the cosine makes the brightening start gently.
  float q = p > 0.0f ? FpuSub(1.0f, sce::GuestCosine(FpuMul(p, LoadF32(kGlareAngleScale)))) : 0.0f;
  const bool paused = (LoadU32(MainContextAddress() + scene_field::kFlags) & kFlagPaused) != 0;
  // The random generator is called only when the game runs and the flash bit is set, so a paused
  // frame does not advance it.
  if (!paused && (LoadU32(state + ss::kFlash) & 1u)) {
    const std::uint32_t r = sce::GuestRandom();
    // Tests bits 8 to 19 against 2048, so nearly half of the possible values flicker, and those by
    // at least 2049 times the scale. A height factor of 1 cancels the flicker.
    if ((r & 0xFFF00u) > 0x80000u) {
      const float flicker = FpuMul(FpuMul(FpuFromDouble((r >> 8) & 0xFFFu), LoadF32(kFlickerScale)),
                                   FpuSub(1.0f, LoadF32(state + ss::kHeightFactor)));
      q = FpuAdd(q, flicker);
    }
  }
  if (q > LoadF32(kBrightenThreshold)) OffsetSkyColours(colours, ScaledOffsets(96, 96, 96, q), true, 1.0f);

  // Runs last because the blends and scaling above also change the top byte; every colour leaves
  // with alpha 0x80.
  for (std::uint32_t k = 0; k < kSkyDomeColourCount; ++k) StoreU32(c(k), (LoadU32(c(k)) & 0xFFFFFFu) | 0x80000000u);
}

void OffsetSkyColours(std::uint32_t colours, const std::array<float, 4>& offsets, bool scale, float x) {
  for (std::uint32_t k = 0; k < kOffsetColours; ++k) {
    for (std::uint32_t ch = 0; ch < 4; ++ch) {
      const std::uint32_t at = colours + 4 * k + ch;
      // Clamping before the scale matters: 200 + 100 becomes 255, and x = 0.5 then gives 127 after
      // truncation, not 150. The second clamp keeps the conversion to a byte in range for a
      // negative or large x.
      float value = std::clamp(VuAdd(VuIntToFloat(guest::LoadU8(at)), offsets[ch]), 0.0f, 255.0f);
      if (scale) value = std::clamp(VuMul(x, value), 0.0f, 255.0f);
      guest::StoreU8(at, static_cast<std::uint8_t>(value));
    }
  }
}

std::uint32_t LerpColorWord(std::int16_t f, std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(LerpColorFixed(f, a, b));
}

}  // namespace tavo::game
