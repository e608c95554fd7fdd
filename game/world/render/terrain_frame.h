// The terrain's per-view set-up: empties the view's cell lists and tile slot
// cache, finds the viewer's grid cell, derives the detail and mip-level
// distances from the camera's focal length, lights the scene from the current
// area's environment into the flight LightingBlock and takes the fog range
// from the current sky record. The two light routines also serve the own
// aircraft drawing.
#pragma once

#include <cstdint>

namespace tavo::game {

// Tile slots: 16 pages of 64; 1024 marks a tile without a slot.
constexpr std::uint32_t kTerrainTileCount = 1024;
constexpr std::uint32_t kTerrainNoSlot = 1024;
constexpr std::uint32_t kTerrainFirstFarSlot = 64;
// Tile index and slot code of a visible cell whose tile found no slot this
// view (real tile indices have 10 bits): the cell is not drawn.
constexpr std::uint16_t kTerrainCellNotDrawn = 0xFFFF;

// Once per view before the other terrain passes.
void SetupTerrainFrame(std::uint32_t terrain_map, std::uint32_t camera);
// The grid index floor(c / 2048) + 128 of a world coordinate (saturating).
std::int32_t WorldToTerrainCell(float coordinate);
// Light slot `slot` of the lighting block from two angles (X then Y
// rotation): direction, reversed direction column, colour (bytes R, G, B, A
// of `colour`, times 1/128).
void SetLightFromAngles(float angle_x, float angle_y, std::uint32_t block, std::uint32_t colour, std::int32_t slot);
// Writes the block's 11 upload quadwords twice (once per VU1 buffer) at
// `packet`; returns the address after them.
std::uint32_t CopyLightingQuadwords(std::uint32_t block, std::uint32_t packet);

}  // namespace tavo::game
