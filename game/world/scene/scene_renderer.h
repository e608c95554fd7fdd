// Scene-model renderer set-up: DMA channel bases, the scene camera and lights,
// the pool base, the environment and shadow pass packets and the fog.
#pragma once

#include <cstdint>

namespace tavo::game {

// The whole set-up of a sequence: channel bases, camera, lights, the scene
// pool (its page map cleared), both pass packets and the default fog.
void InitSceneModelRenderer();
// Loads VU0 micro program S through the VIF0 chain the game keeps for it.
void UploadSceneVu0Program();

void SetSceneViewMatrix(std::uint32_t matrix);
void SetSceneScreenMatrix(std::uint32_t matrix);
// Fog colour, near and far distances of the scene models' per-vertex fog.
void SetSceneModelFog(std::uint32_t colour, float near_distance, float far_distance);

// The GS packet of the drop-shadow pass; `brightness` is the FIX factor of
// its blend (64 halves the colour under the shadow).
void BuildShadowPassPacket(std::uint8_t brightness);
// The GS packet of the environment-mapped second pass of a part.
void BuildEnvPassPacket(std::uint64_t tex0);

void InitSceneCamera();
void InitSceneLights();

}  // namespace tavo::game
