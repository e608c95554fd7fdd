// The ground query: the height of the current terrain area under a world
// position, on the same 8-triangle fan per grid cell that the terrain drawing
// and the segment test use, so a unit placed at the returned height sits on
// the drawn ground. Every position has a height: cells outside the map read
// the edge blocks, repeating their cells every 16 cells.
#pragma once

#include <cstdint>

namespace tavo::game {

// Where a grid cell's samples are: the entry of the 256-byte height cell table
// and the byte offset of the cell's 2 x 2 samples inside its 1024-byte block.
struct TerrainCellLocation {
  std::uint32_t index = 0;   // block row * 16 + block column
  std::uint32_t offset = 0;  // (cellZ & 15) * 64 + (cellX & 15) * 2
};

// Cells below 0 use block 0, cells of 256 or more block 15, on each axis; the
// low four bits of the cell index always give the position inside the block.
TerrainCellLocation LocateCell(std::int32_t cell_x, std::int32_t cell_z);
// The same, written to the guest words `out_index` and `out_offset`.
void LocateTerrainCell(std::uint32_t out_index, std::uint32_t out_offset, std::int32_t cell_x, std::int32_t cell_z);
// The guest address of a located cell's first sample in the map's current
// area (its height cell table and height data, map +8 and +12).
std::uint32_t HeightCellAddress(std::uint32_t map, TerrainCellLocation corner);
// The height byte of a located cell of the map's current area, `extra_offset`
// (0, 1, 32 or 33) past the cell's first sample.
std::uint8_t ReadHeightSample(std::uint32_t map, TerrainCellLocation corner, std::uint32_t extra_offset);
// The ground's y under the x (+0) and z (+8) of the guest vector `position`:
// -80 per height step, negative above the zero level.
float GetTerrainHeight(std::uint32_t map, std::uint32_t position);

}  // namespace tavo::game
