// Functions of the world drawing that other branches are building at the same
// time: each stands in here under its real name until that branch is merged,
// then goes (with this file once it is empty).
#pragma once

#include <cstdint>

namespace tavo::game {

// w3-terrain: terrain frame set-up and light routines, cell visibility,
// clip-space point tests.
void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera);
void LoadClipTestMatrix(std::uint32_t matrix);
std::uint32_t ClipTestPoint(std::uint32_t point, std::uint32_t out);
void SetLightFromAngles(float angle_x, float angle_y, std::uint32_t block, std::uint32_t colour, std::int32_t slot);
std::uint32_t CopyLightingQuadwords(std::uint32_t block, std::uint32_t packet);

// w3-passes: model shade overlay, drop shadow, off-screen passes, channel
// copy and viewport alpha fill.
void DrawModelShadeOverlay(std::uint32_t instance, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                           std::uint32_t world, std::uint32_t model_block, std::uint32_t mask_block,
                           std::uint32_t rotation, std::uint32_t strength);
std::uint32_t DrawModelDropShadow(std::uint32_t instance, std::uint32_t camera, std::uint32_t table,
                                  std::uint32_t slot, std::uint32_t position, std::uint32_t angles,
                                  std::uint32_t light, std::uint32_t masked);
void FillRenderTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t base, std::uint32_t width,
                      std::uint32_t height, std::uint32_t mask, std::uint32_t prim, std::uint32_t colour);
void DownsampleAlphaToTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::uint32_t width,
                             std::uint32_t height, std::uint32_t target);
void BlendUpscaledTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::uint32_t width,
                         std::uint32_t height, std::uint32_t target, std::uint32_t fixed_alpha, std::int32_t du,
                         std::int32_t dv);
void DarkenFrameByTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t frame, std::uint32_t width,
                         std::uint32_t height, std::uint32_t source, std::uint32_t colour, std::uint32_t masked);
std::uint32_t CopyRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t texture_block, std::uint32_t frame_block,
                                      std::uint32_t width, std::uint32_t height);
void FillViewportAlpha(std::uint32_t camera, std::uint32_t table, std::uint32_t slot, std::uint32_t alpha);

}  // namespace tavo::game
