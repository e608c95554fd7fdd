#include "world/render/render_resources.h"

#include <string>

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "session_log.h"
#include "world/models/lighting_block.h"
#include "world/models/model_sets.h"
#include "world/render/terrain_loading.h"
#include "world/render/terrain_pages.h"
#include "world/render/world_state.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
namespace ss = sea_surface;
namespace tm = terrain_map;

namespace {

// The lighting block's texture: its address is a flight work-area word; the
// image and colour table go to these GS blocks.
constexpr std::uint32_t kLightingTextureWord = 5856;
constexpr std::uint32_t kLightingTextureBase = 7680;
constexpr std::uint32_t kLightingClutBase = 16136;

// The blocks of one set-up step from the work arena. The first request the
// arena cannot give ends the step's allocations: it is reported once, and it
// and every later request of the step give 0, which the step stores as the
// block's address but never writes through.
class StepBlocks {
 public:
  StepBlocks(const char* key, const char* what) : key_(key), what_(what) {}
  std::uint32_t operator()(std::uint32_t size) {
    if (failed_) return 0;
    const std::uint32_t block = ArenaAlloc(size, 16);
    if (block == 0) {
      failed_ = true;
      LogOnce(std::string("render:arena-") + key_, platform::kLogError, "game",
              "Render resources: the work arena has no room for %s (%u bytes); the step's later blocks are left out",
              what_, size);
    }
    return block;
  }

 private:
  const char* key_;
  const char* what_;
  bool failed_ = false;
};

// The terrain map's buffers after the area records, in request order: the
// field that keeps each block's address and its size.
struct MapBuffer {
  std::uint32_t field, size;
};
constexpr MapBuffer kMapBuffers[] = {
    {tm::kDetailClasses, 4096}, {260, 64},   {272, 8192},  {276, 16384}, {264, 4096},
    {268, 4096},                {tm::kVisibleCellsX, 8192}, {tm::kVisibleCellsZ, 8192},
    {tm::kVisibleBlocksX, 128}, {tm::kVisibleBlocksZ, 128}, {292, 8192}, {296, 8192}, {300, 2048},
};
constexpr std::uint32_t kTileMipLevelsField = 280;  // one byte per texture tile
constexpr std::uint32_t kTileMipLevelsBytes = 1024;

void FillSeaRandomTable() {
  StoreU32(kSeaRandomGuardWord, 1);
  for (std::uint32_t i = 0; i < kSeaRandomCount; ++i) {
    const std::uint32_t r = sce::GuestRandom() & 0x7FFFFFFFu;
    const double value = 2.0 * static_cast<double>(r) / 2147483647.0 - 1.0;
    StoreF32(kSeaRandomTable + 4 * i, static_cast<float>(value));
  }
  StoreU32(kSeaRandomTable + 4 * kSeaRandomCount, LoadU32(kSeaRandomTable));
}

}  // namespace

void CreateRenderResources() {
  CreateTerrainMapBuffers(LoadU32(kTerrainMapWord));
  LoadTerrainMap(LoadU32(kTerrainMapWord));
  BuildTerrainDrawState(LoadU32(kTerrainDrawStateWord));
  LoadFlightModelSet(LoadU32(kFlightModelSetWord));
  CreateSeaSurface(LoadU32(kSeaSurfaceWord));
  StepBlocks blocks("light-list", "the area light list");
  StoreU32(kAreaLightListWord, blocks(area_light_list::kSize));
}

void CreateTerrainMapBuffers(std::uint32_t map) {
  StepBlocks blocks("terrain-map", "the terrain map's buffers");
  const std::uint32_t areas = blocks(terrain_area::kSize * terrain_area::kCount);
  StoreU32(map + tm::kAreas, areas);
  for (std::uint32_t a = 0; a < terrain_area::kCount; ++a) {
    const std::uint32_t block = blocks(64);
    if (areas != 0) StoreU32(areas + terrain_area::kSize * a + terrain_area::kWorkBlock, block);
  }
  for (const MapBuffer& b : kMapBuffers) StoreU32(map + b.field, blocks(b.size));
  const std::uint32_t mip_levels = blocks(kTileMipLevelsBytes);

  for (std::uint32_t field : {136u, 140u, 144u, 148u, 172u, 176u, 244u, 184u}) StoreU32(map + field, 0);
  StoreU32(map + 1184, 1);
  StoreF32(map + 168, 4096.0f);
  StoreU32(map + tm::kFarDistance, LoadU32(kTerrainFarDistance));
  StoreU32(map + 1188, LoadU32(kTerrainDefault1188));
  StoreU16(map + 240, 3888);
  StoreU32(map + 160, 0x80F0C080u);
  StoreU32(map + tm::kAmbientColour, 0x80202020u);
  StoreU32(map + 156, 0x80000000u);
  StoreU8(map + 180, 64);
  StoreU8(map + 181, 127);
  StoreU8(map + 182, 32);
  StoreU16(map + 236, 3888);
  StoreU32(map + kTileMipLevelsField, mip_levels);

  InitTerrainPacketTemplates(map);
  const std::uint32_t lighting = LoadU32(kFlightLightingBlockWord);
  InitLightingBlock(lighting);
  AttachModelTexture(lighting, LoadU32(LoadU32(kFlightWorkAreaWord) + kLightingTextureWord), kLightingTextureBase,
                     kLightingClutBase);
}

void CreateSeaSurface(std::uint32_t sea) {
  StepBlocks blocks("sea-surface", "the sea surface's buffers");
  StoreU32(sea + ss::kBlocks + 0, blocks(16576));
  StoreU32(sea + ss::kBlocks + 4, blocks(16576));
  StoreU32(sea + ss::kBlocks + 8, blocks(1056));
  for (std::uint32_t i = 0; i < ss::kVertexBufferCount; ++i)
    StoreU32(sea + ss::kVertexBuffers + 4 * i, blocks(ss::kVertexBufferBytes));
  StoreU32(sea + ss::kWord12, 2);
  StoreU32(sea + ss::kBufferIndex, 0);
  StoreU8(sea + 20, 10);
  StoreU8(sea + 21, 3);
  StoreU8(sea + 23, 2);
  for (std::uint32_t i = 0; i < 4; ++i) StoreU8(sea + ss::kBytes16 + i, 10);
  StoreU8(sea + 22, 3);

  // The random numbers are drawn once per program run: every other routine
  // shares the generator, so a second flight must not take any.
  if (LoadU32(kSeaRandomGuardWord) == 0) FillSeaRandomTable();

  StoreU32(sea + ss::kSetupTag + 0, 0x10000003u);  // cnt 3
  StoreU32(sea + ss::kSetupTag + 4, 0);
  StoreU32(sea + ss::kSetupTag + 8, 0);             // NOP
  StoreU32(sea + ss::kSetupTag + 12, 0x50000003u);  // DIRECT 3
  StoreU32(sea + ss::kSetupGifTag + 0, 2);          // NLOOP 2, packed
  StoreU32(sea + ss::kSetupGifTag + 4, 0x10000000u);  // one register
  StoreU32(sea + ss::kSetupGifTag + 8, 14);         // A+D
  constexpr std::uint64_t kAlphaRegister = 0x42, kTex0Register = 6;
  constexpr std::uint64_t kAlphaValue = 0x58;
  constexpr std::uint64_t kTex0Value = 0x598007C00ull, kTex0SpareValue = 0x598007D00ull;
  StoreU64(sea + ss::kAlpha, kAlphaValue);
  StoreU64(sea + ss::kAlpha + 8, kAlphaRegister);
  StoreU64(sea + ss::kAlphaSpare, kAlphaValue);
  StoreU64(sea + ss::kAlphaSpare + 8, kAlphaRegister);
  StoreU64(sea + ss::kTexture, kTex0Value);
  StoreU64(sea + ss::kTexture + 8, kTex0Register);
  StoreU64(sea + ss::kTextureSpare, kTex0SpareValue);
  StoreU64(sea + ss::kTextureSpare + 8, kTex0Register);
}

}  // namespace tavo::game
