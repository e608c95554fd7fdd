// The hangar's camera: every frame the page picks a camera type from its
// mode and from what the 3D view shows, and the type moves the view's look-at
// record (eye, target, fov scale): a slow drift through the hangar while the
// view loads or browses, an orbit around the aircraft in the list modes (one
// path per colour variant), an orbit around one special-weapon part in the
// weapon modes, and free look, where the player's analog sticks move the eye
// inside a box and around obstacles. A snap places the camera at once;
// otherwise it eases toward the type's position.
#pragma once

#include <cstdint>

// The view work record's fields the panels and the camera use come from
// hangar_view_field (the record's address is in guest word 0x410EDC).
#include "frontend/hangar_view.h"

namespace tavo::game {

// Camera types (HangarWork +352).
namespace hangar_camera {
constexpr std::int32_t kWaiting = 0;
constexpr std::int32_t kList = 3;
constexpr std::int32_t kWeaponPart = 4;  // 4..6: special-weapon part 0..2
constexpr std::int32_t kFreeLookList = 7;
constexpr std::int32_t kFreeLookWeapon = 8;
}  // namespace hangar_camera

// Once per frame after the view's sync: the camera type, its clock and the
// camera's move.
void ChooseHangarCamera(std::uint32_t look_at, std::uint32_t work);
// Moves the look-at record along the path of `type` at clock `time`; for the
// free-look types the low two bits of `snap` are the target index.
void UpdateHangarCamera(float time, std::uint32_t look_at, std::int32_t type, std::int32_t snap);
// Free look toward target `target` of the table: the player's analog
// input, cubed, moves the eye, which keeps its distance to the target.
void UpdateFreeLookCamera(std::uint32_t look_at, std::uint32_t target);
// Free look from the weapon modes: the eye inside its box and above the two
// obstacles.
void ConstrainFreeLookCamera(std::uint32_t look_at);

}  // namespace tavo::game
