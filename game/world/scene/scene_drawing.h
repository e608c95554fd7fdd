// Scene-model drawing: joint matrix tables, the parts' lit and environment
// passes, drop shadows and the strip writers.
#pragma once

#include <cstdint>

namespace tavo::game {

// GIF tag words and register lists of the three strip passes.
constexpr std::uint64_t kSceneLitStripTag = 0x31BE400000000000ull;
constexpr std::uint64_t kSceneLitStripRegisters = 0x431;
constexpr std::uint64_t kSceneEnvStripTag = 0x31AE400000000000ull;
constexpr std::uint64_t kSceneEnvStripRegisters = 0x43F;
constexpr std::uint64_t kSceneShadowStripTag = 0x11A2400000000000ull;
constexpr std::uint64_t kSceneShadowStripRegisters = 0x4;

// Draws the sub-models of the head's list whose mask bit is in its display
// mask into the main table (lit passes) and the effect table (environment
// passes and drop shadows), slot 0 of each.
void DrawSceneModelList(std::uint32_t head, std::uint32_t main_table, std::uint32_t effect_table);
// Runs the animation (unless the head is frozen) and fills the six joint
// matrix tables of the sub-model.
void UpdateSceneModelMatrices(std::uint32_t model);
// Transforms every part (last to first) and writes its packets.
void DrawSceneModelParts(std::uint32_t model);
// The lit-pass packet of one part into the main table and, when the part's
// environment flag is set, its environment-pass packet into the effect table.
void WriteScenePartPacket(std::uint32_t model, std::int32_t part_index, std::uint32_t strips, std::uint32_t uv_table,
                          std::uint32_t colours, std::uint32_t positions, std::uint32_t environment,
                          std::int32_t strip_count);
// The drop-shadow model's parts into the effect table.
void DrawSceneShadowModel(std::uint32_t shadow);

// Strip writers: one GIF tag per strip, then the vertices copied by index
// from the buffers. Return the address after the last quadword written.
std::uint32_t WriteLitStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                  std::uint64_t registers, std::uint32_t colours, std::uint32_t uv_table,
                                  std::uint32_t positions);
std::uint32_t WriteEnvStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                  std::uint64_t registers, std::uint32_t environment, std::uint32_t positions);
std::uint32_t WriteShadowStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                     std::uint64_t registers, std::uint32_t positions);

// A diagonal matrix (scale x, y, z and 1.0) at dst.
void BuildScaleMatrix(std::uint32_t dst, std::uint32_t scale);

}  // namespace tavo::game
