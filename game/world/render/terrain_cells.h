// Which terrain cells of the 64 x 64 around the viewer a view can see: 8 x 8
// blocks of 8 x 8 cells against a loose clip volume, then the cells of the
// surviving blocks against a tighter one. The lists go to the EE scratchpad,
// where the texture page and cell packet passes of the same view read them,
// and are copied into the TerrainMap buffers for later readers.
#pragma once

#include <cstdint>

namespace tavo::game {

// Scratchpad lists of the visible cells, left for the later terrain passes.
namespace terrain_scratch {
constexpr std::uint32_t kDetailClasses = 0x70000000u;  // byte per cell: 1, 2 or 4
constexpr std::uint32_t kCellPositions = 0x70001000u;  // byte per cell: in-block position
constexpr std::uint32_t kCellBlocks = 0x70002000u;     // byte per cell: block index
constexpr std::uint32_t kBlocksX = 0x70003000u;        // 16-bit per block
constexpr std::uint32_t kBlocksZ = 0x70003080u;        // 16-bit per block
constexpr std::uint32_t kCellCapacity = 4096;
constexpr std::uint32_t kBlockCapacity = 64;
}  // namespace terrain_scratch

// Game data: the distance under which a cell corner counts as visible.
constexpr std::uint32_t kNearCornerDistance = 0x40E504u;

// Fills the visible cell and block lists of the view (the cell count must
// have been reset by SetupTerrainFrame).
void FindVisibleTerrainCells(std::uint32_t terrain_map, std::uint32_t camera);
// out := (x*2048 - 262144, height * -80, z*2048 - 262144, 1.0) of the corner
// of cell (x, z), the height byte found with the edge-clamped block lookup.
void TerrainCellCorner(std::uint32_t terrain_map, std::uint32_t out, std::int32_t x, std::int32_t z);
// r = distance of point and viewer (VU rules); class 1 when thresholds[0] - r
// > 0, else 2 when thresholds[3] - r > 0, else 4; out := (0, 0, 0, r).
std::int32_t ClassifyTerrainCellDistance(std::uint32_t point, std::uint32_t thresholds, std::uint32_t viewer,
                                         std::uint32_t out);
// The camera's world-to-clip matrix with its eye moved along the view axis by
// `scale` x focal / +356 and the far plane at `far_distance` minus that.
void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera);

// What the later passes of a view read of the visible cells: the count
// (bounded by the lists, with a LogOnce naming `pass` when the map holds
// more), the viewer cell and the map's per-cell buffers.
struct VisibleCellLists {
  std::uint32_t count;
  std::int32_t viewer_x, viewer_z;
  std::uint32_t cells_x, cells_z;  // 16-bit signed cell indices
  std::uint32_t distances;         // float per cell
  std::uint32_t slot_codes;        // 16-bit per cell
  std::uint32_t tiles;             // 16-bit per cell
};
VisibleCellLists ReadVisibleCellLists(std::uint32_t terrain_map, const char* pass);

// Block index and in-block position of cell (x, z), cells outside 0..255
// repeating the edge blocks.
std::uint32_t TerrainBlockIndex(std::int32_t x, std::int32_t z);
std::uint32_t TerrainInBlockPosition(std::int32_t x, std::int32_t z);

}  // namespace tavo::game
