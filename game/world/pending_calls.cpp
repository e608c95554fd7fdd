#include "world/pending_calls.h"

#include <bit>

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kTerrainOwner = "terrain frame set-up and clip tests";
constexpr const char* kPassesOwner = "model shadow and off-screen passes";
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
}  // namespace

// w3-terrain

void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera) {
  StandInCall("BuildClipViewMatrix", kTerrainOwner, {Bits(scale), Bits(far_distance), out, camera});
}

void LoadClipTestMatrix(std::uint32_t matrix) { StandInCall("LoadClipTestMatrix", kTerrainOwner, {matrix}); }

// Writes nothing at `out`; answers the recorder's value (0: inside).
std::uint32_t ClipTestPoint(std::uint32_t point, std::uint32_t out) {
  return StandInCall("ClipTestPoint", kTerrainOwner, {point, out});
}

void SetLightFromAngles(float angle_x, float angle_y, std::uint32_t block, std::uint32_t colour, std::int32_t slot) {
  StandInCall("SetLightFromAngles", kTerrainOwner,
              {Bits(angle_x), Bits(angle_y), block, colour, static_cast<std::uint32_t>(slot)});
}

// Copies nothing: the packet goes on where it was.
std::uint32_t CopyLightingQuadwords(std::uint32_t block, std::uint32_t packet) {
  StandInCall("CopyLightingQuadwords", kTerrainOwner, {block, packet});
  return packet;
}

// w3-passes

void DrawModelShadeOverlay(std::uint32_t instance, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                           std::uint32_t world, std::uint32_t model_block, std::uint32_t mask_block,
                           std::uint32_t rotation, std::uint32_t strength) {
  StandInCall("DrawModelShadeOverlay", kPassesOwner,
              {instance, camera, table, slot, world, model_block, mask_block, rotation, strength});
}

std::uint32_t DrawModelDropShadow(std::uint32_t instance, std::uint32_t camera, std::uint32_t table,
                                  std::uint32_t slot, std::uint32_t position, std::uint32_t angles,
                                  std::uint32_t light, std::uint32_t masked) {
  return StandInCall("DrawModelDropShadow", kPassesOwner,
                     {instance, camera, table, slot, position, angles, light, masked});
}

void FillRenderTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t base, std::uint32_t width,
                      std::uint32_t height, std::uint32_t mask, std::uint32_t prim, std::uint32_t colour) {
  StandInCall("FillRenderTarget", kPassesOwner, {table, slot, base, width, height, mask, prim, colour});
}

void DownsampleAlphaToTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::uint32_t width,
                             std::uint32_t height, std::uint32_t target) {
  StandInCall("DownsampleAlphaToTarget", kPassesOwner, {table, slot, source, width, height, target});
}

void BlendUpscaledTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::uint32_t width,
                         std::uint32_t height, std::uint32_t target, std::uint32_t fixed_alpha, std::int32_t du,
                         std::int32_t dv) {
  StandInCall("BlendUpscaledTarget", kPassesOwner,
              {table, slot, source, width, height, target, fixed_alpha, static_cast<std::uint32_t>(du),
               static_cast<std::uint32_t>(dv)});
}

void DarkenFrameByTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t frame, std::uint32_t width,
                         std::uint32_t height, std::uint32_t source, std::uint32_t colour, std::uint32_t masked) {
  StandInCall("DarkenFrameByTarget", kPassesOwner, {table, slot, frame, width, height, source, colour, masked});
}

// Writes nothing: answers `packet` (no quadwords written).
std::uint32_t CopyRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t texture_block, std::uint32_t frame_block,
                                      std::uint32_t width, std::uint32_t height) {
  StandInCall("CopyRedGreenToBlueAlpha", kPassesOwner, {packet, texture_block, frame_block, width, height});
  return packet;
}

void FillViewportAlpha(std::uint32_t camera, std::uint32_t table, std::uint32_t slot, std::uint32_t alpha) {
  StandInCall("FillViewportAlpha", kPassesOwner, {camera, table, slot, alpha});
}

}  // namespace tavo::game
