// The model drop shadow: the silhouette of a model instance flattened onto
// the ground along the light direction, drawn into the frame's alpha.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game data: the plane parameter of the drop-shadow matrix and the prebuilt
// shadow set-up packet (quadword count, then its data).
constexpr std::uint32_t kDropShadowPlane = 0x40E510u;
constexpr std::uint32_t kDropShadowPacketCount = 0x298AC0u;
constexpr std::uint32_t kDropShadowPacket = 0x298AD0u;

// Draws the shadow of `instance` at `position` (x, y, z, w) turned by
// `angles` along the unit vector `light` into slot `slot` of `table`.
// `masked` non-zero also depth-tests the shadow. Returns 1 when a shadow was
// emitted, 0 when the light ray from the position meets no ground within
// reach (nothing written then).
std::int32_t DrawModelDropShadow(std::uint32_t instance, std::uint32_t camera, std::uint32_t table,
                                 std::uint32_t slot, std::uint32_t position, std::uint32_t angles,
                                 std::uint32_t light, std::int32_t masked);

}  // namespace tavo::game
