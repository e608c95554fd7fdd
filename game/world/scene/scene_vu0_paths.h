// VU0 mesh paths of scene-model parts: vertex streams sent through VIF0 chains
// to VU0 program S, one entry per vertex, results stored into the output buffers.
#pragma once

#include <cstdint>

namespace tavo::game {

// Rigid parts go to VU0 in uploads of at most 128 vertices, skinned parts in
// uploads of at most 64 (their weights sit at VU0 address 128).
constexpr std::int32_t kSceneRigidBatch = 128;
constexpr std::int32_t kSceneSkinnedBatch = 64;
// The output buffers hold 16 bytes per vertex, 0x8000 bytes each.
constexpr std::int32_t kSceneMaxPartVertices = 2048;

// Zeroes the four 16-byte VIF0 tag slots at 0x70002200.
void ClearVif0TagSlots();

// Loads VF7..VF15, VI4 and VI5 for one path; `block` is 48 bytes of guest
// memory the constants are built in. The morph weights are used only when
// `morph` is nonzero (otherwise both are 0).
void LoadSceneVu0Constants(std::uint32_t model, std::uint32_t block, float first, float second, std::uint32_t word,
                           std::int32_t morph, float one_minus_w, float w);

// Mesh kind 0, 1 and 3: positions, lit colours and (when the part's
// environment flag is set) environment coordinates, one quadword per vertex
// written from the start of each buffer.
void TransformRigidPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions, std::uint32_t colours,
                        std::uint32_t environment);
void TransformSkinnedPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions, std::uint32_t colours,
                          std::uint32_t environment);
void TransformMorphSkinnedPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions,
                               std::uint32_t colours, std::uint32_t environment);
// A drop-shadow model's part: positions through the drop-shadow matrices.
void TransformShadowPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions);

}  // namespace tavo::game
