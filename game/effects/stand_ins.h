// Stand-ins for the services of the effect system that other areas call before it
// lands. Each keeps its owner's name and signature and reports its call
// through StandInCall (framework/neighbour_calls.h); it draws nothing and goes
// when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Effect system and effect renderers: called by the flight frame render pass and the sky pass.

// The effect pass's GS state packet; stores the frame counter in the effect arena.
void BeginEffectPass(std::uint32_t camera, std::uint32_t table, std::uint32_t frame_counter);
// All effect pools of one view.
void DrawEffectPools(std::uint32_t view, std::uint32_t effect_table);
// The mission-specific screen-overlay effects of one view.
void DrawOverlayEffectPass(std::uint32_t camera, std::uint32_t table);
// One light, glow or flare effect of a node-effect record.
void DrawNodeEffect(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t record);

// Effect system: called by the mission event scripts.

// Spawns one puff item at a position (mode 2: the event-script puff).
void SpawnPuff(float size, std::uint32_t position, std::uint32_t vector, std::int32_t mode);

// Effect system: called by the unit visuals. Each emitter keeps an effect
// item alive from a handle (-1 none) and returns its handle; the stand-ins
// answer the recorder's value.

std::int32_t EmitRibbonTrail(std::int32_t handle, std::uint32_t point, std::uint32_t velocity);
std::int32_t EmitPool267F0Effect(std::int32_t handle, std::uint32_t unit, std::uint32_t velocity, std::int32_t kind);
std::int32_t EmitUnitTrail(std::int32_t handle, std::uint32_t position, std::uint32_t velocity, std::int32_t kind,
                           std::int32_t length);

// Effect system and effect renderers: called by the own-aircraft drawing.

// The effect projection and view-projection matrices of the effect arena from the camera.
void SetupEffectProjection(std::uint32_t camera);
// The effect pass of one unit record (the model step of the views passes 500).
void DrawSceneExtraEffects(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t unit, std::int32_t value);

}  // namespace tavo::game
