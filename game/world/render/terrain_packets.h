// The terrain cell packets: one VIF packet per visible cell for the terrain
// VU1 program, built from the TerrainMap templates (4 corners for a coarse
// cell, a 10-vertex fan for the others) and linked into the page table slot
// of the cell's texture page, after that page's upload.
#pragma once

#include <cstdint>

namespace tavo::game {

// Once per view, after BuildTerrainTexturePages.
void DrawTerrainCells(std::uint32_t terrain_map, std::uint32_t camera, std::uint32_t page_table);
// Fill the template's per-vertex fields of cell (x, z) and end its packet in
// slot (slot code >> 6) & 15 of the table.
void PutTerrainCellCoarse(std::uint32_t terrain_map, std::uint32_t table, std::uint32_t block,
                          std::uint32_t position, std::int32_t x, std::int32_t z, std::uint32_t slot_code,
                          std::uint32_t detail_class);
void PutTerrainCellFine(std::uint32_t terrain_map, std::uint32_t table, std::uint32_t block, std::uint32_t position,
                        std::int32_t x, std::int32_t z, std::uint32_t slot_code, std::uint32_t detail_class);
// The cell packet templates in the map (part of InitTerrainPacketTemplates).
void InitTerrainCellTemplates(std::uint32_t terrain_map);
// The height and shade data addresses of cell (x, z) (edge-clamped block
// lookup); returns the in-block byte offset (z & 15)*64 + (x & 15)*2.
std::uint32_t LocateTerrainCellData(std::uint32_t terrain_map, std::uint32_t scratch, std::int32_t x, std::int32_t z,
                                    std::uint32_t* height_address, std::uint32_t* shade_address);

}  // namespace tavo::game
