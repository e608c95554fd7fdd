// The terrain's texture pages: the visible cells' 64 x 64 tiles (with three
// smaller mip levels) sorted into up to 16 pages of 64 slots, page p uploaded
// into slot p of the view's terrain page table over the same GS memory; the
// cell packets of page p follow in the same slot. Slot 0 also carries the
// terrain colour table and the set-up of the mirrored-tile copies.
#pragma once

#include <cstdint>

namespace tavo::game {

// Once per view, after FindVisibleTerrainCells and before DrawTerrainCells.
void BuildTerrainTexturePages(std::uint32_t terrain_map, std::uint32_t camera, std::uint32_t page_table);
// The four tile upload templates and the cell packet templates in the map;
// once per flight.
void InitTerrainPacketTemplates(std::uint32_t terrain_map);

}  // namespace tavo::game
