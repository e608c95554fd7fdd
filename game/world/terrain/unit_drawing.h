// The units' models in one view: which units are in view and at which level
// of detail (from the projected size of their model's radius), then their
// GS set-up, lighting, texture and joint packets and the light and glow
// effects on their models' extra joints, all into slot 6 of the view's main
// table. The viewing player's own aircraft is drawn here only in view mode 1.
#pragma once

#include <cstdint>

namespace tavo::game {

// The PlayerView words read here.
namespace unit_view_field {
constexpr std::uint32_t kUnitIndex = 6;   // byte: the viewing player
constexpr std::uint32_t kMode = 7;        // byte: bits 0-1 the view mode
constexpr std::uint32_t kCamera = 176;    // CameraRecord
constexpr std::uint32_t kProjectionScale = 536;  // float
}  // namespace unit_view_field

// UnitModelEntry +0 bits written per view.
constexpr std::uint32_t kUnitEntryDrawn = 1;
constexpr std::uint32_t kUnitEntryUploadTexture = 2;

void SelectUnitModelLevels(std::uint32_t table, std::uint32_t view);
void DrawUnitModels(std::uint32_t table, std::uint32_t camera, std::uint32_t ordering_table,
                    std::uint32_t depth_table);
// Pitch (+0), yaw (+4) and roll (+8) of a direction vector.
void DirectionToAngles(std::uint32_t out, std::uint32_t direction);

}  // namespace tavo::game
