// The cloud-shadow texture: before the terrain of a view is drawn, the 64 x 64
// cells of the sky grid around the camera are drawn, magnified four times and
// tinted with the current terrain area's shadow colour, into a 256 x 256
// PSMCT32 image at GS block 0x2500, which the terrain pass then reads. The
// grid reaches GS memory through a DMA call of the sky grid file, whose head
// is its texture upload. Linked into slot 3 of the view's ordering table.
#pragma once

#include <cstdint>

namespace tavo::game {

// The shadow pass of one view: the grid upload call, the sprite and the
// frame's context-1 registers restored, linked into slot 3 of `table`.
void DrawCloudShadowTexture(std::uint32_t camera, std::uint32_t table);

// The shadow sprite's registers and its one sprite at `packet`: the window of
// the grid follows the camera's cell and the drift offsets at `drift` (x, and
// z 8 bytes further) in steps of 1/16 texel; `colour` is the RGBA tint.
// Returns packet + 208.
std::uint32_t BuildCloudShadowSprite(std::uint32_t packet, std::uint32_t camera, std::uint32_t drift,
                                     std::uint32_t colour);

}  // namespace tavo::game
