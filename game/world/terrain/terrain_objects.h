// The object pass of the terrain: the meshes standing in the visible grid
// cells of the current area, drawn once per view into the view's 32-slot
// area table after the area's textures are uploaded, in the opaque,
// mip-mapped, fogged GS state with the sky colour as fog colour. Also the
// alpha-only draw of the area's first mesh that the own-aircraft shadow uses
// as a mask.
//
// Counts and indices from the terrain data (texture lists, visible cells,
// object bytes, the slot a mesh names) are bounded before they size a loop or
// pick a slot; one out of range is logged once and skipped.
#pragma once

#include <cstdint>

namespace tavo::game {

// GS block addresses of the object textures' four mip levels and their CLUT.
constexpr std::uint32_t kObjectTextureBlocks[4] = {9472, 10496, 10752, 10816};
constexpr std::uint32_t kObjectClutBlock = 16144;
// Scratchpad lists of the visible cells: per cell its index inside its block
// (row x 16 + column) and its block-table index.
constexpr std::uint32_t kVisibleCellInBlockList = 0x70001000u;
constexpr std::uint32_t kVisibleCellBlockList = 0x70002000u;
constexpr std::uint32_t kMaxVisibleCells = 0x1000;  // bytes in each list

// DrawAreaObjects with the draw state at the guest word 0x41069C.
void DrawTerrainObjects(std::uint32_t camera, std::uint32_t table);
void DrawAreaObjects(std::uint32_t draw_state, std::uint32_t camera, std::uint32_t table);
// The first object mesh into the alpha channel only, no depth writes, slot 8.
void DrawAreaMaskMesh(std::uint32_t draw_state, std::uint32_t camera, std::uint32_t table);
// `cursor` is a guest word holding the packet address: writes the head of a
// two-register A+D packet there and advances the word by 32.
void WriteRegisterPacketHead(std::uint32_t cursor);

}  // namespace tavo::game
