// The flight render resources, made once per flight while the flight scene
// creates its systems: the terrain map's buffers and defaults, the terrain
// packet templates, the lighting block, the loaded terrain map, the terrain
// draw state, the flight model set, the sea surface record and the area light
// list, all from the work arena. The records sit at addresses held in fixed
// guest words; the arena is a bump allocator, so the order of the requests
// fixes every later guest address.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kSeaSurfaceWord = 0x41068Cu;
// Set once the sea's random table has been filled; stays set for the run.
constexpr std::uint32_t kSeaRandomGuardWord = 0x410690u;
// 257 floats in -1..1, the last a copy of the first.
constexpr std::uint32_t kSeaRandomTable = 0x2A2D00u;
constexpr std::uint32_t kSeaRandomCount = 256;

// Guest data read for the terrain map's defaults.
constexpr std::uint32_t kTerrainFarDistance = 0x40E4F0u;
constexpr std::uint32_t kTerrainDefault1188 = 0x40E4F4u;

// SeaSurface record.
namespace sea_surface {
constexpr std::uint32_t kBlocks = 0;          // two 16576-byte blocks at +0, +4; a 1056-byte one at +8
constexpr std::uint32_t kWord12 = 12;
constexpr std::uint32_t kBytes16 = 16;        // bytes +16..+23
constexpr std::uint32_t kVertexBuffers = 32;  // four 0x40000-byte buffers, used in turn
constexpr std::uint32_t kBufferIndex = 48;
constexpr std::uint32_t kSetupTag = 56;       // DMA cnt 3 with NOP and DIRECT 3
constexpr std::uint32_t kSetupGifTag = 72;
constexpr std::uint32_t kAlpha = 88;          // A+D ALPHA_1
constexpr std::uint32_t kAlphaSpare = 104;    // A+D ALPHA_1, not sent
constexpr std::uint32_t kTexture = 120;       // A+D TEX0_1
constexpr std::uint32_t kTextureSpare = 136;  // A+D TEX0_1, not sent
constexpr std::uint32_t kVertexBufferBytes = 0x40000;
constexpr std::uint32_t kVertexBufferCount = 4;
}  // namespace sea_surface

void CreateRenderResources();
// The terrain map's buffers and defaults, its packet templates, then the
// lighting block and its texture.
void CreateTerrainMapBuffers(std::uint32_t terrain_map);
// The record's blocks and template words, and the random table the first
// time in the run.
void CreateSeaSurface(std::uint32_t sea_surface);

}  // namespace tavo::game
