// The sea surface pass: a flat textured sea at height 0 over every visible
// 8 x 8-cell block of the view, clipped against the view's side planes on
// the CPU and sent as GIF triangle fans from one of four rotating vertex
// buffers reached by a DMA call; and the viewport alpha fill.
#pragma once

#include <cstdint>

namespace tavo::game {

// Scratchpad: the clipper's two vertex buffers and the quad template.
constexpr std::uint32_t kSeaClipBuffer = 0x70000000u;
constexpr std::uint32_t kSeaQuadTemplate = 0x70000400u;

// Draws the sea into slots 30 and 31 of the view's terrain page table (the
// SeaSurface record's fields are in world/render/render_resources.h).
void DrawSeaSurface(std::uint32_t sea_surface, std::uint32_t camera, std::uint32_t page_table);

// Clips the triangle of three 64-byte vertices at `buffer` (texture vector,
// a vector carried along, position, then the clip vector written here)
// against the four side planes of `matrix`. Returns the address of the
// polygon as 48-byte vertices (buffer itself) with its vertex count (3..7)
// in `count`, or 0 when nothing is left. Uses buffer + 512 as its second
// work buffer.
std::uint32_t ClipPolygonToView(std::uint32_t buffer, std::int32_t& count, std::uint32_t matrix);

// Writes `alpha` into the frame's alpha over the camera's viewport, colour
// and depth unchanged.
void FillViewportAlpha(std::uint32_t camera, std::uint32_t table, std::uint32_t slot, std::int32_t alpha);

}  // namespace tavo::game
