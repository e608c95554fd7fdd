// The star field of the sky: up to 400 small additive sprites placed from the
// sky's random table in a 65536-unit cube centred 57344 units ahead of the
// viewer. Only the camera's turn moves them on the screen; they fade in above
// a minimum height and fade with depth away from the cube's centre. Drawn
// through GS context 2 at the sky depth into slot 11 of the view's ordering
// table.
#pragma once

#include <cstdint>

namespace tavo::game {

// Scratchpad layout while the stars are placed (offsets from the scratchpad's
// start).
namespace star_scratch {
constexpr std::uint32_t kViewPoint = 0;      // f32 x 4
constexpr std::uint32_t kStar = 16;          // f32 x 4: the star being placed
constexpr std::uint32_t kMatrix = 32;        // 4 x 4 f32: world to screen for the stars
constexpr std::uint32_t kViewPointInt = 96;  // s32 x 4
constexpr std::uint32_t kColours = 160;      // 16 RGBA words
}  // namespace star_scratch

// Game data read by the stars: 16 colours (four groups of four) and the
// height fade, depth fade and size step factors.
constexpr std::uint32_t kStarColourTable = 0x2A1BB0u;
constexpr std::uint32_t kStarHeightFade = 0x40DCF8u;
constexpr std::uint32_t kStarDepthFade = 0x40DCFCu;
constexpr std::uint32_t kStarSizeStep = 0x40DD00u;

constexpr std::int32_t kMaxStars = 400;

// Draws `star_count` stars (at most kMaxStars) of the given strength (the
// blend's fixed alpha, at most 1) for the camera record into slot 11 of
// `table`. Nothing is drawn or linked for a strength of 0 or less, a count
// below 1, or when no star lands on the screen.
void DrawStarField(float strength, std::uint32_t camera, std::uint32_t table, std::int32_t star_count);

}  // namespace tavo::game
