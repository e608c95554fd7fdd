/*
 * Refreshes the map fields that depend on the camera, then writes two lights, the ambient light
 * and the fog range. SetupTerrainFrame drives this: it follows the map's current area to an
 * environment record, has SunColour blend the sun colour, and passes each light to
 * SetLightFromAngles, which fills one slot of the lighting block. CopyLightingQuadwords only
 * copies what that block holds, so the lights must be set before it runs.
 */
#include "world/render/terrain_frame.h"

#include <cmath>

#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/models/lighting_block.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_collision.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;

namespace {

namespace tm = terrain_map;
namespace lb = lighting_block_field;

// Camera fields.
constexpr std::uint32_t kCameraY = 4;
constexpr std::uint32_t kCameraZ = 8;
constexpr std::uint32_t kCameraFocal = 360;

// AreaEnvironment fields.
constexpr std::uint32_t kSunAngleX = 8;
constexpr std::uint32_t kSunAngleY = 12;
constexpr std::uint32_t kSecondAngleX = 16;
constexpr std::uint32_t kSecondAngleY = 20;
constexpr std::uint32_t kSunColourLow = 32;
constexpr std::uint32_t kSunColourHigh = 36;
constexpr std::uint32_t kSecondColour = 40;
constexpr std::uint32_t kAmbientColour = 48;

// SkyRecord fields.
constexpr std::uint32_t kSkyFogStart = 8;
constexpr std::uint32_t kSkyFogEnd = 12;
constexpr std::uint32_t kSkySunLowHeight = 16;
constexpr std::uint32_t kSkySunHighHeight = 20;

// The effect arena's copy of the fog range.
constexpr std::uint32_t kEffectArenaWord = 0x4106B4u;
// Offsets from the address held in kEffectArenaWord. The end comes before the start here, the
// reverse of the sky record's order.
constexpr std::uint32_t kEffectFogEnd = 402580;
constexpr std::uint32_t kEffectFogStart = 402584;

// The lighting block quadwords the VU1 model program takes, in upload order.
constexpr std::uint32_t kLightingUploadOrder[] = {lb::kUploadTag, 80, 96, 112, 128, 144, 160, 176, 192, 208,
                                                  lb::kClosingTag};

// A colour word's value as an unsigned byte-sized channel: truncation, with
// negative values and NaN giving 0.
std::uint32_t ColourChannel(float value) {
  // The negated test also catches NaN. Both guards are needed because casting an out-of-range
  // float to an unsigned integer is undefined in C++.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

// The sun colour between the environment's low and high colours by the
// viewer's height within the sky record's band.
std::uint32_t SunColour(std::uint32_t environment, std::uint32_t sky, float camera_y) {
  const float low = LoadF32(sky + kSkySunLowHeight);
  // The height is -camera_y. With a band of 1000 to 3000 and camera_y = -1500, t is 500 / 2000 =
  // 0.25, and channels 100 and 200 blend to 125.
  float t = FpuSub(-camera_y, low);
  t = guest::FpuDiv(t, FpuSub(LoadF32(sky + kSkySunHighHeight), low));
  // Outside the band the nearer end's colour holds. ColourChannel does not cut to 255, so weights
  // beyond 0..1 could spill a channel into the next byte.
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float keep = FpuSub(1.0f, t);
  std::uint32_t packed = 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const float c0 = FpuFromDouble(LoadU8(environment + kSunColourLow + k));
    const float c1 = FpuFromDouble(LoadU8(environment + kSunColourHigh + k));
    const float c = guest::VuAdd(guest::VuMul(c0, keep), guest::VuMul(c1, t));
    packed |= ColourChannel(c) << (8 * k);
  }
  return packed;
}

}  // namespace

std::int32_t WorldToTerrainCell(float coordinate) { return TerrainCellIndex(coordinate); }

void SetupTerrainFrame(std::uint32_t map, std::uint32_t camera) {
  StoreU32(map + tm::kVisibleCellCount, 0);
  const std::uint32_t areas = LoadU32(map + tm::kAreas);
  const std::uint32_t area = areas + terrain_area::kSize * LoadU32(map + tm::kCurrentArea);
  const std::uint32_t environment = LoadU32(area + terrain_area::kEnvironment);
  StoreU16(map + tm::kViewerCellX, static_cast<std::uint16_t>(WorldToTerrainCell(LoadF32(camera))));
  StoreU32(map + tm::kNextSlot, kTerrainFirstFarSlot);

  const float focal = LoadF32(camera + kCameraFocal);
  // A focal length of 512 adds 1536, 2048, 2560 and 3072 to the four base distances.
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float factor = static_cast<float>(3 + i);
    const float product = focal * factor;
    StoreF32(map + tm::kDetailDistances + 4 * i, FpuAdd(LoadF32(map + tm::kScale80 + 4 * i), product));
  }
  StoreU16(map + tm::kViewerCellZ, static_cast<std::uint16_t>(WorldToTerrainCell(LoadF32(camera + kCameraZ))));

  const std::uint32_t slots = LoadU32(map + tm::kTileSlots);
  // The counter is signed so that the loop can end at -1. The marker 1024 lies just past the last
  // real slot, 1023.
  for (std::int32_t t = static_cast<std::int32_t>(kTerrainTileCount) - 1; t >= 0; --t)
    StoreU16(slots + 2 * static_cast<std::uint32_t>(t), static_cast<std::uint16_t>(kTerrainNoSlot));

  const std::uint32_t sky = LoadU32(kSkyRecordWord);
  const std::uint32_t lighting = LoadU32(kFlightLightingBlockWord);
  const std::uint32_t sun = SunColour(environment, sky, LoadF32(camera + kCameraY));
  SetLightFromAngles(LoadF32(environment + kSunAngleX), LoadF32(environment + kSunAngleY), lighting, sun, 0);
  SetLightFromAngles(LoadF32(environment + kSecondAngleX), LoadF32(environment + kSecondAngleY), lighting,
                     LoadU32(environment + kSecondColour), 1);
  SetAmbientLight(lighting, LoadU32(environment + kAmbientColour));

  // Focal / 64 as an integer: 512 gives 8. The subtractions below wrap at 16 bits, so a base of 4
  // then stores 0xFFFC, which reads back as -4 once sign-extended.
  const std::int32_t k = FpuFloatToInt(FpuMul(focal, 0.015625f));
  StoreU16(map + tm::kObjectPassValue, static_cast<std::uint16_t>(LoadU16(map + tm::kObjectPassBase) - k));
  StoreU16(map + tm::kMipBase, static_cast<std::uint16_t>(LoadU16(map + tm::kEnvironment236) - k));

  // The mip K is a signed 12-bit value held in a halfword.
  std::int32_t mip_k = static_cast<std::int16_t>(LoadU16(map + tm::kMipBase));
  // Values above 2048 stand for negative ones: 4080 becomes -16, so s is -1 and the distances are
  // 2, 4, 8 and 16. A halfword that already reads as negative stays as it is.
  if (mip_k > 2048) mip_k -= 4096;
  const float s = FpuMul(FpuFromDouble(mip_k), 0.0625f);
  for (std::uint32_t i = 0; i < 4; ++i)
    StoreF32(map + tm::kMipDistances + 4 * i, sce::GuestPower(2.0f, FpuSub(FpuFromDouble(i), s)));

  StoreU32(map + tm::kFogStart, LoadU32(sky + kSkyFogStart));
  // The fog end doubles as the map's far distance, so the two move together.
  StoreU32(map + tm::kFarDistance, LoadU32(sky + kSkyFogEnd));
  const std::uint32_t arena = LoadU32(kEffectArenaWord);
  StoreU32(arena + kEffectFogStart, LoadU32(sky + kSkyFogStart));
  StoreU32(arena + kEffectFogEnd, LoadU32(sky + kSkyFogEnd));
}

// One matrix turns two vectors with opposite z, giving the light vector and its reversed column.
// The slot picks a quadword among the vectors and colours but a column of the 4 x 4 direction
// matrix: slot 1 writes byte offsets 4, 20, 36 and 52. A slot above 3 would run into the next row.
void SetLightFromAngles(float angle_x, float angle_y, std::uint32_t block, std::uint32_t colour, std::int32_t slot) {
  const std::uint32_t s = static_cast<std::uint32_t>(slot);
  GuestFrame frame(128);
  const std::uint32_t a = frame.at(0);
  const std::uint32_t b = frame.at(16);
  const std::uint32_t m = frame.at(64);
  StoreF32(a + 8, -1.0f);
  StoreF32(b + 8, 1.0f);
  sce::MakeUnitMatrix(m);
  sce::RotateMatrixX(m, m, angle_x);
  sce::RotateMatrixY(m, m, angle_y);
  sce::TransformVector(b, m, b);
  sce::NormalizeVector(block + lb::kLightVectors + 16 * s, b);
  sce::TransformVector(a, m, a);
  for (std::uint32_t row = 0; row < 4; ++row)
    StoreU32(block + lb::kDirections + 16 * row + 4 * s, LoadU32(a + 4 * row));
  ConvertLightColour(colour, block + lb::kColours + 16 * s);
}

// The caller must provide 2 x 11 x 16 = 352 bytes at `packet`.
std::uint32_t CopyLightingQuadwords(std::uint32_t block, std::uint32_t packet) {
  std::uint32_t at = packet;
  for (int copy = 0; copy < 2; ++copy) {
    for (std::uint32_t offset : kLightingUploadOrder) {
      CopyGuestQuadword(at, block + offset);
      at += 16;
    }
  }
  return at;
}

}  // namespace tavo::game
