// The per-view model step and the viewing player's own aircraft. Per view,
// DrawViewModels uploads a pending projectile texture, selects and draws the
// units, draws the own aircraft and one mission's extra unit effects.
// DrawOwnAircraft draws, in the view's camera, the aircraft's texture
// uploads, its blurred drop shadow, and in the close view modes 2 and 3 the
// aircraft itself (opaque and translucent passes with their own light in
// slot 2 of the lighting block), its carried weapons, the light and glow
// effects on its joints and the shade overlay.
//
// The per-player blocks of the ModelSet hold players 0 and 1 only: a view of
// any other unit draws no own aircraft, and neither does a player without
// the collision model its drop shadow needs (both logged once).
#pragma once

#include <cstdint>

namespace tavo::game {

// PlayerView fields read here.
namespace own_view_field {
constexpr std::uint32_t kUnitIndex = 6;   // byte
constexpr std::uint32_t kMode = 7;        // byte: bits 0-1 mode, bit 6 near model, bit 7 cockpit-attached
constexpr std::uint32_t kEyeOffset = 48;  // vector (mode 2)
constexpr std::uint32_t kAngles = 64;
constexpr std::uint32_t kCamera = 176;
constexpr std::uint32_t kWorldToView = 208;  // the first camera's
constexpr std::uint32_t kProjectionWidth = 528, kProjectionHeight = 532, kProjectionScale = 536, kFar = 544;
constexpr std::uint32_t kSecondCamera = 624;
}  // namespace own_view_field

constexpr std::uint32_t kOwnAircraftWeaponGroupNone = 3;

void DrawViewModels(std::uint32_t view, std::uint32_t view_table, std::uint32_t depth_table);
void DrawOwnAircraft(std::uint32_t model_set, std::uint32_t view, std::uint32_t table, std::uint32_t group,
                     std::uint32_t depth_table);
bool IsMaskedShadowMission();
// Two copies (one per VU1 buffer) of the texture's TEX2_1 sent through VU1;
// returns the address after the 96 bytes. The texture must have a CLUT.
std::uint32_t WriteVuTextureRegisterPacket(std::uint32_t packet, std::uint32_t texture_record);

}  // namespace tavo::game
