// Stand-ins for the services the menu widgets, the title page, the flight
// overlay and the AI helpers call in game areas that have not landed yet:
// the front-end pages' host texts and option resets, the flight scene's unit
// services and the HUD's window and state packets. Each keeps its owner's
// name and signature, logs once that it stands in and does the least the
// framework needs; each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Front-end pages.
// The save record of AddQuitGameItem: a host-side copy of what it replaced.
struct QuitItemSave {
  std::uint32_t descriptor = 0;
  std::uint16_t count = 0;
  std::uint32_t items = 0;
};
void AddQuitGameItem(QuitItemSave& save, std::uint32_t descriptor, std::uint32_t count);
void RestoreMenuItemList(const QuitItemSave& save);
std::uint32_t MenuIndexWithQuit(std::uint32_t set, std::uint32_t quit_index);
std::uint32_t PutGuestArray(std::uint32_t slot, const std::uint32_t* words, std::uint32_t count);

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
