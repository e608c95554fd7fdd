#include "effects/stand_ins.h"

#include <bit>

#include "framework/neighbour_calls.h"

namespace tavo::game {

namespace {
constexpr const char* kOwner = "effect system";
}  // namespace

// Effect system and effect renderers: called by the flight frame render pass and the sky pass.

void BeginEffectPass(std::uint32_t camera, std::uint32_t table, std::uint32_t frame_counter) {
  StandInCall("BeginEffectPass", kOwner, {camera, table, frame_counter});
}

void DrawEffectPools(std::uint32_t view, std::uint32_t effect_table) {
  StandInCall("DrawEffectPools", kOwner, {view, effect_table});
}

void DrawOverlayEffectPass(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawOverlayEffectPass", kOwner, {camera, table});
}

void DrawNodeEffect(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t record) {
  StandInCall("DrawNodeEffect", kOwner, {camera, depth_table, record});
}


// Effect system: called by the mission event scripts.

void SpawnPuff(float size, std::uint32_t position, std::uint32_t vector, std::int32_t mode) {
  StandInCall("SpawnPuff", kOwner, {std::bit_cast<std::uint32_t>(size), position, vector, static_cast<std::uint32_t>(mode)});
}

// Effect system: called by the unit visuals.

std::int32_t EmitRibbonTrail(std::int32_t handle, std::uint32_t point, std::uint32_t velocity) {
  return static_cast<std::int32_t>(
      StandInCall("EmitRibbonTrail", kOwner, {static_cast<std::uint32_t>(handle), point, velocity}));
}

std::int32_t EmitPool267F0Effect(std::int32_t handle, std::uint32_t unit, std::uint32_t velocity, std::int32_t kind) {
  return static_cast<std::int32_t>(StandInCall(
      "EmitPool267F0Effect", kOwner,
      {static_cast<std::uint32_t>(handle), unit, velocity, static_cast<std::uint32_t>(kind)}));
}

std::int32_t EmitUnitTrail(std::int32_t handle, std::uint32_t position, std::uint32_t velocity, std::int32_t kind,
                           std::int32_t length) {
  return static_cast<std::int32_t>(StandInCall("EmitUnitTrail", kOwner,
                                               {static_cast<std::uint32_t>(handle), position, velocity,
                                                static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(length)}));
}

// Effect system and effect renderers: called by the own-aircraft drawing.

void SetupEffectProjection(std::uint32_t camera) { StandInCall("SetupEffectProjection", kOwner, {camera}); }

void DrawSceneExtraEffects(std::uint32_t camera, std::uint32_t depth_table, std::uint32_t unit, std::int32_t value) {
  StandInCall("DrawSceneExtraEffects", kOwner, {camera, depth_table, unit, static_cast<std::uint32_t>(value)});
}

}  // namespace tavo::game
