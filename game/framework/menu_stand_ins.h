// Stand-ins for the services the flight overlay calls in game areas that
// have not landed yet: the HUD's window and state packets. Each keeps its owner's
// name and signature, logs once that it stands in and does the least the
// framework needs; each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// HUD.
void SetHudTextureFilter(std::uint32_t table, std::uint32_t slot, std::int32_t filter);
void SetHudBlendMode(std::uint32_t table, std::uint32_t slot, std::int32_t type);
void SetHudDepthTest(std::uint32_t table, std::uint32_t slot, std::int32_t greater, std::int32_t depth_write);
void DrawHudSpriteWindow(std::uint32_t table, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::int32_t shade, std::uint32_t record);
void DrawHudTextWindow(std::uint32_t table, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::int32_t shade, std::uint32_t record);
std::uint32_t BuildOverlayQuadPacket(std::uint32_t address, std::uint32_t colour, std::uint64_t uv1,
                                     std::uint64_t xy1, std::uint64_t uv2, std::uint64_t xy2);

}  // namespace tavo::game
