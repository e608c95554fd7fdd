// Stand-ins for the services of the world drawing that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// World drawing of later changes: the terrain, sea, object, model and sky
// layer passes the flight frame render pass and the sky pass call.

// The after-scene sun overlay.
void DrawSkyDirectionOverlay(std::uint32_t camera, std::uint32_t table, std::uint32_t slot);
// The sky-body sprite.
void DrawSkyBodySprite(float pitch, float yaw, std::uint32_t camera, std::uint32_t table);
// The sun sprites.
void DrawSunSprites(float pitch, float yaw, std::uint32_t camera, std::uint32_t table);
// The star field.
void DrawStarField(float strength, std::uint32_t camera, std::uint32_t table, std::int32_t star_count);
// The cloud deck.
void DrawCloudDeck(std::uint32_t camera, std::uint32_t table);
// The cloud layer.
void DrawCloudLayer(std::uint32_t camera, std::uint32_t table);
// The cloud-shadow texture.
void DrawCloudShadowTexture(std::uint32_t camera, std::uint32_t table);

// World drawing: called by the unit spawning.

// Flag 0 sets bit 0 of the model set's word +64, flag 1 clears it.
void SetModelSetEnabled(std::uint32_t model_set, std::uint32_t flag);

}  // namespace tavo::game
