#include "world/stand_ins.h"

#include "framework/neighbour_calls.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FloatBits;

namespace {
constexpr const char* kOwner = "world drawing";
}  // namespace

// World drawing of later changes: the terrain, sea, object, model and sky
// layer passes the flight frame render pass and the sky pass call.

void DrawSkyDirectionOverlay(std::uint32_t camera, std::uint32_t table, std::uint32_t slot) {
  StandInCall("DrawSkyDirectionOverlay", kOwner, {camera, table, slot});
}

void DrawSkyBodySprite(float pitch, float yaw, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawSkyBodySprite", kOwner, {FloatBits(pitch), FloatBits(yaw), camera, table});
}

void DrawSunSprites(float pitch, float yaw, std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawSunSprites", kOwner, {FloatBits(pitch), FloatBits(yaw), camera, table});
}

void DrawStarField(float strength, std::uint32_t camera, std::uint32_t table, std::int32_t star_count) {
  StandInCall("DrawStarField", kOwner, {FloatBits(strength), camera, table, static_cast<std::uint32_t>(star_count)});
}

void DrawCloudDeck(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawCloudDeck", kOwner, {camera, table});
}

void DrawCloudLayer(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawCloudLayer", kOwner, {camera, table});
}

void DrawCloudShadowTexture(std::uint32_t camera, std::uint32_t table) {
  StandInCall("DrawCloudShadowTexture", kOwner, {camera, table});
}

// World drawing: called by the unit spawning.

void SetModelSetEnabled(std::uint32_t model_set, std::uint32_t flag) {
  StandInCall("SetModelSetEnabled", kOwner, {model_set, flag});
}

}  // namespace tavo::game
