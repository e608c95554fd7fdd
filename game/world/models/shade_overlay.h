// The model shade overlay: one model instance drawn at half size into an
// off-screen buffer, masked by the scene's depth and the frame's alpha,
// turned into an alpha mask, and the frame darkened by it inside the
// camera's viewport. Called by the own-aircraft drawing (the hangar's
// display models draw none, see docs/port/differences.md).
#pragma once

#include <cstdint>

namespace tavo::game {

// Game data: the prebuilt set-up packet (quadword count, then its data) and
// the depth scale of the screen projection.
constexpr std::uint32_t kShadeSetupPacketCount = 0x29A930u;
constexpr std::uint32_t kShadeSetupPacket = 0x29A940u;
constexpr std::uint32_t kShadeDepthScale = 0x40E514u;

// Draws the overlay of `instance` placed by `world_matrix` into slot `slot`
// of `table`. `model_block` and `mask_block` are GS buffers in 64-word
// blocks; `rotation_matrix` is accepted and not used. A strength of 0 draws
// nothing and leaves the camera as it is.
void DrawModelShadeOverlay(std::uint32_t instance, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                           std::uint32_t world_matrix, std::uint32_t model_block, std::uint32_t mask_block,
                           std::uint32_t rotation_matrix, std::int32_t strength);

// Rebuilds the camera record's view, projection, screen and scissor values
// for a render scale (0.5 or 1.0), as the camera set-up does at scale 1.0.
void SetupCameraAtScale(std::uint32_t camera, float scale);

// The context-1 red-green to blue-alpha copy over the viewport's strips of a
// half-size buffer: `columns` wide from `x`, `rows` high, in a buffer of
// `buffer_width` 64-pixel units whose half-size display is half_width x
// half_height. Returns the address after the data written.
std::uint32_t CopyViewportRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t block, std::int32_t buffer_width,
                                              std::int32_t half_width, std::int32_t half_height, std::int32_t x,
                                              std::int32_t columns, std::int32_t rows);

// Copies four 32-bit words from src to dst.
void CopyVector4(std::uint32_t dst, std::uint32_t src);

}  // namespace tavo::game
