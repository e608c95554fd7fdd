/*
 * Sets up the sky's data and runs its drawing passes for each view. InitSky publishes the record,
 * random table, grid and state through global words that the other routines read, so it has to
 * come first. ResetSky gives the state its starting values, applies the mission's settings and
 * refills the random table. DrawSky first derives the view's values from the camera and then calls
 * the passes chosen by the record's flags, which share the sky state and add to the same table.
 */
#include "world/sky/sky_pass.h"

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/maths.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "dma.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/sky/cloud_deck.h"
#include "world/sky/cloud_layer.h"
#include "world/sky/cloud_shadow.h"
#include "world/sky/screen_overlays.h"
#include "world/sky/sky_dome.h"
#include "world/sky/star_field.h"
#include "world/sky/sun_sprites.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FloatBits;
using guest::FloatFromBits;
using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace sr = sky_record;
namespace ss = sky_state;

namespace {

// Flight work area: the loaded sky files.
constexpr std::uint32_t kStartSkyRecord = 5876;
constexpr std::uint32_t kSkyTextureChain = 5880;
constexpr std::uint32_t kSkyGridFile = 5884;
constexpr std::uint32_t kSkyGridHeader = 112;  // the grid file's upload tags and registers
constexpr std::uint32_t kEffectFrames = 5728;
constexpr std::uint32_t kMissionNumberByte = 39;
constexpr std::uint32_t kAddressMask = 0x0FFFFFFFu;
constexpr std::uint32_t kGifChannel = 2;

// Game data: the glare strengths of the glare missions and the drift scale.
constexpr std::uint32_t kGlareStrengths[] = {0x40DC24u, 0x40DC28u, 0x40DC2Cu, 0x40DC30u};
constexpr std::uint32_t kDriftScale = 0x40DC34u;

constexpr std::uint32_t kGlareSlot = 12;
constexpr std::uint32_t kGlareColour = 0xC0C0C0u;
// The dome places its upper rows at the depth minus 8, so a smaller minimum would let their Z fall
// below zero.
constexpr std::int32_t kMinSkyDepth = 8;

// Flips the sign bit alone, so the magnitude stays bit for bit the same. It turns y, which is
// negative upwards, into a height.
float Negate(float f) { return FloatFromBits(FloatBits(f) ^ 0x80000000u); }

// 0 from the arena is no address: it is left 0 and its readers skip.
std::uint32_t AllocSkyBlock(std::uint32_t size, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, 16);
  if (block == 0) {
    // The block's name is part of the key, so a failure of one block doesn't silence the report
    // for the other.
    LogOnce(std::string("world:sky-alloc-") + what, platform::kLogError, "game",
            "InitSky: the work arena has no room for the %s (%u bytes); the sky is not drawn", what, size);
  }
  return block;
}

// Returns 0 after logging when the state was never allocated; callers must test for it before
// adding field offsets.
std::uint32_t SkyState(const char* who) {
  const std::uint32_t state = LoadU32(kSkyStateWord);
  if (state == 0) {
    LogOnce(std::string("world:sky-no-state-") + who, platform::kLogError, "game", "%s: no sky state; skipped", who);
  }
  return state;
}

}  // namespace

std::uint32_t GetSkyRecord() { return LoadU32(kSkyRecordWord); }

// The record and random table words must be stored before FillSkyRandomTable runs, because it
// finds the table through its word. The state block is only allocated here, and its fields get
// their values from later calls.
std::uint32_t InitSky() {
  const std::uint32_t fwa = LoadU32(kFlightWorkAreaWord);
  const std::uint32_t record = LoadU32(fwa + kStartSkyRecord) & kAddressMask;
  StoreU32(kSkyRecordWord, record);
  StoreU32(kSkyRandomTableWord, AllocSkyBlock(kSkyRandomTableSize, "random table"));
  // The grid word points past the file's header, straight at the first cell, so readers can index
  // it by row and column.
  StoreU32(kSkyGridWord, LoadU32(fwa + kSkyGridFile) + kSkyGridHeader);
  FillSkyRandomTable(record);
  StoreU32(kSkyStateWord, AllocSkyBlock(ss::kSize, "sky state"));
  sce::SendDmaChain(sce::GetDmaChannel(kGifChannel), LoadU32(fwa + kSkyTextureChain) & kAddressMask);
  return 0;
}

// The seeds come from the record, so a refill from the same record gives the same table. That
// depends on the order and number of draws: 4 for a cloud entry and 13 for a blob entry.
void FillSkyRandomTable(std::uint32_t record) {
  const std::uint32_t table = LoadU32(kSkyRandomTableWord);
  if (table == 0) {
    LogOnce("world:sky-no-random-table", platform::kLogError, "game", "FillSkyRandomTable: no table; skipped");
    return;
  }
  sce::SeedGuestRandom(LoadU16(record + sr::kCloudSeed));
  for (std::uint32_t i = 0; i < kSkyCloudEntries; ++i) {
    const std::uint32_t entry = table + 8 * i;
    for (std::uint32_t k = 0; k < 3; ++k) StoreU16(entry + 2 * k, static_cast<std::uint16_t>(sce::GuestRandom() >> 15));
    // The OR sets the top bit of a 12-bit value, which keeps it within 2048..4095: a draw of 0x123
    // is stored as 0x923.
    StoreU16(entry + 6, static_cast<std::uint16_t>((sce::GuestRandom() & 0x7FF) | 0x800));
  }
  sce::SeedGuestRandom(LoadU16(record + sr::kBlobSeed));
  for (std::uint32_t i = 0; i < kSkyBlobEntries; ++i) {
    const std::uint32_t entry = table + kSkyBlobTable + 8 * i;
    for (std::uint32_t k = 0; k < 3; ++k) {
      std::uint32_t sum = 0;
      for (int d = 0; d < 4; ++d) sum += sce::GuestRandom();
      // The sum of four draws may wrap, which is well defined for the unsigned type; the division
      // is then signed and rounds toward zero. A quarter of 0x4000 is stored as 0 and one of
      // 0x5000 as 0x1000.
      const std::int32_t quarter = static_cast<std::int32_t>(sum) / 4;
      StoreU16(entry + 2 * k, static_cast<std::uint16_t>(quarter - 0x4000));
    }
    StoreU16(entry + 6, static_cast<std::uint16_t>((sce::GuestRandom() & 0xFF) | 0x100));
  }
}

// Without a state only the field writes are skipped; the mission settings and the table refill
// still take place.
void ResetSky() {
  if (const std::uint32_t state = SkyState("ResetSky")) {
    StoreU32(state + ss::kDepth, kMinSkyDepth);
    StoreU32(state + ss::kSunGlare, 0);
    // A starting value from the record's low block, used until DrawSkyDome stores the colour it
    // has computed.
    StoreU32(state + ss::kHazeColour, LoadU32(GetSkyRecord() + sr::kLowHaze) & 0xFFFFFFu);
    StoreU32(state + ss::kCleared16, 0);
    StoreU32(state + ss::kDriftX, 0);
    StoreU32(state + ss::kCleared36, 0);
    StoreU32(state + ss::kDriftZ, 0);
    StoreU32(state + ss::kCleared44, 0);
  }
  ApplyMissionSkySettings(GetMissionContextByte(kMissionNumberByte));
  FillSkyRandomTable(GetSkyRecord());
}

// Flags are only ORed into the record, so calling this twice changes nothing more, and bits from
// an earlier mission are not cleared here. Mission 8, for example, adds 0xA00 and takes the second
// glare strength with 2 levels.
void ApplyMissionSkySettings(std::uint32_t mission) {
  if (mission < 2 || mission > 40) return;
  std::uint32_t bits = 0;
  std::int32_t glare = -1;  // index into kGlareStrengths
  std::int16_t levels = 0;
  switch (mission) {
    case 2: case 17: case 25: bits = 0x400; break;
    case 4: bits = 0x800; glare = 0; levels = 2; break;
    case 8: bits = 0xA00; glare = 1; levels = 2; break;
    case 11: bits = 0xC00; glare = 2; levels = 3; break;
    case 12: bits = 0x900; glare = 3; levels = 2; break;
    case 18: case 40: bits = 0x100; break;
    case 20: bits = 0x500; break;
    default: return;
  }
  const std::uint32_t record = GetSkyRecord();
  StoreU32(record + sr::kFlags, LoadU32(record + sr::kFlags) | bits);
  if (glare < 0) return;
  if (const std::uint32_t state = SkyState("ApplyMissionSkySettings")) {
    StoreU32(state + ss::kGlareStrength, LoadU32(kGlareStrengths[glare]));
    StoreU16(state + ss::kGlareLevels, static_cast<std::uint16_t>(levels));
  }
}

void UpdateSkyViewState(std::uint32_t state, std::uint32_t camera) {
  const std::uint32_t record = GetSkyRecord();
  StoreU32(state + ss::kCentreX, LoadU32(camera + camera_field::kCentreX));
  StoreU32(state + ss::kCentreY, LoadU32(camera + camera_field::kCentreY));
  // The halving is done on integers before the conversion, so an odd width of 641 gives 320 and
  // not 320.5.
  StoreF32(state + ss::kHalfWidth, FpuFromDouble(LoadS16(camera + camera_field::kViewportWidth) / 2));
  StoreF32(state + ss::kHalfHeight, FpuFromDouble(LoadS16(camera + camera_field::kViewportHeight) / 2));

  // M[3][2] / d + M[2][2] of the view-to-screen matrix ([r][c] at +16r + 4c).
  const float m32 = LoadF32(camera + camera_field::kScreen + 48 + 8);
  const float m22 = LoadF32(camera + camera_field::kScreen + 32 + 8);
  // The screen Z of a point at the sky distance, found from the two matrix terms that affect it
  // and then held at 8 or more.
  const std::int32_t z = FpuFloatToInt(FpuAdd(FpuDiv(m32, LoadF32(record + sr::kSkyDistance)), m22));
  StoreU32(state + ss::kDepth, static_cast<std::uint32_t>(z < kMinSkyDepth ? kMinSkyDepth : z));
  StoreU32(state + ss::kSunGlare, 0);
  StoreU32(state + ss::kCleared16, 0);

  const std::uint32_t map = LoadU32(kTerrainMapWord);
  if (LoadU32(map + terrain_map::kCurrentArea) == 0 && (LoadU32(record + sr::kLayerFlags) & kSkyLayerDrift)) {
    const std::uint32_t frames = LoadU32(LoadU32(kFlightWorkAreaWord) + kEffectFrames);
    // The drift is worked out from the frame counter and not added up call by call, so drawing
    // several views in one frame doesn't speed it up.
    const float f = FpuMul(FpuUnsignedToFloat(frames), LoadF32(kDriftScale));
    StoreF32(state + ss::kDriftX, FpuMul(Negate(LoadF32(record + sr::kDriftX)), f));
    StoreF32(state + ss::kDriftZ, FpuMul(Negate(LoadF32(record + sr::kDriftZ)), f));
  } else {
    StoreU32(state + ss::kDriftX, 0);
    StoreU32(state + ss::kDriftZ, 0);
  }

  const float low = LoadF32(record + sr::kLowHeight);
  const float height = Negate(LoadF32(camera + camera_field::kPosition + 4));
  // 0 at the low height and 1 at the high one, clamped outside them. With heights 1000 and 3000, a
  // viewer at 1500 gets 0.25.
  float factor = FpuDiv(FpuSub(height, low), FpuSub(LoadF32(record + sr::kHighHeight), low));
  if (factor < 0.0f) factor = 0.0f;
  if (factor > 1.0f) factor = 1.0f;
  StoreF32(state + ss::kHeightFactor, factor);
}

void DrawSky(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t state = SkyState("DrawSky");
  if (state == 0) return;
  const std::uint32_t record = GetSkyRecord();
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  // Must come before the passes: the dome takes its window and depth from the state this fills.
  UpdateSkyViewState(state, camera);
  if (LoadU32(record + sr::kFlags) & kSkyBody) {
    DrawSkyBodySprite(LoadF32(map + 172), LoadF32(map + 176), camera, table);
  }
  if (LoadU32(record + sr::kFlags) & kSkySun) {
    DrawSunSprites(LoadF32(map + terrain_map::kDirectionAngleX), LoadF32(map + terrain_map::kDirectionAngleY), camera,
                   table);
  }
  DrawSkyDome(camera, table);
  if (LoadU32(record + sr::kFlags) & kSkyStars) {
    DrawStarField(LoadF32(record + sr::kStarStrength), camera, table, LoadU16(record + sr::kStarCount));
  }
  const std::uint32_t layers = LoadU32(record + sr::kLayerFlags);
  if (layers & kSkyLayerCloudDeck) DrawCloudDeck(camera, table);
  if (layers & kSkyLayerClouds) DrawCloudLayer(camera, table);
  if (layers & kSkyLayerCloudShadow) DrawCloudShadowTexture(camera, table);
  // Cleared once the passes above have run, so a flash value set before this call doesn't carry
  // over to the next.
  StoreU32(state + ss::kFlash, 0);
  if (LoadU32(record + sr::kFlags) & kSkyGlare) {
    // The overlay is at full strength at or under the low height and fades to nothing at the high
    // one: factor 0.25 with strength 0.8 gives 0.6.
    const float strength =
        FpuMul(FpuSub(1.0f, LoadF32(state + ss::kHeightFactor)), LoadF32(state + ss::kGlareStrength));
    DrawColourOverlay(strength, table, kGlareSlot, camera, LoadS16(state + ss::kGlareLevels), kGlareColour);
  }
}

}  // namespace tavo::game
