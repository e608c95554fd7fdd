// The after-scene sun overlay: a textured glow at the sun's screen position,
// added through GS context 1 in proportion to the alpha already in the frame
// buffer and only where that alpha's bit 7 is clear. The flight frame calls
// it once per view with the view's table and slot.
#pragma once

#include <cstdint>

namespace tavo::game {

// Scratchpad layout of the overlay (offsets from the scratchpad's start).
namespace sun_overlay_scratch {
constexpr std::uint32_t kMatrix = 0;       // 4 x 4 f32: sun direction to the screen
constexpr std::uint32_t kCamera = 128;     // 4 x 4 f32: world to the screen
constexpr std::uint32_t kTestPoint = 192;  // f32 x 4
constexpr std::uint32_t kProjected = 208;  // s32 x 4: x, y in 12.4, z, w
}  // namespace sun_overlay_scratch

// Game data: the test point's distance along the sun direction and the
// sprite's size factor.
constexpr std::uint32_t kSunOverlayDistance = 0x40DCF0u;
constexpr std::uint32_t kSunOverlaySize = 0x40DCF4u;

// Links the overlay's packet into `slot` of `table` when the sky record asks
// for it (flag 0x2): the sprite when the sun is in front of the camera and
// inside the drawing area, and the restored depth and test registers.
void DrawSkyDirectionOverlay(std::uint32_t camera, std::uint32_t table, std::uint32_t slot);
// Writes the overlay's drawing state, its sprite clipped to the camera's
// viewport and the restored frame, depth and test registers at `packet`;
// returns the end, or `packet` itself when the sun is not placed.
std::uint32_t BuildSunOverlaySprite(std::uint32_t packet, std::uint32_t camera);

}  // namespace tavo::game
