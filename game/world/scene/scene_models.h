// Scene models: the scene pool's page map, model creation from a sequence's
// scene-model data, the sub-model list and the setters acting on models.
#pragma once

#include <cstdint>

namespace tavo::game {

// Builds every sub-model of the data in pages of the scene pool; returns the
// head of the list, or 0 (logged) when the data is refused or no run of free
// pages is long enough.
std::uint32_t CreateSceneModel(std::uint32_t data);
// Fills the model header's defaults and its part entries from the part
// table; returns the bytes from the model's start to the end of its parts.
std::uint32_t SetupSceneModelParts(std::uint32_t model, std::uint32_t part_table);
// The drop-shadow model of `model`: created from `data`, or none when 0.
void AttachChildModel(std::uint32_t model, std::uint32_t data);
void SetModelShadowOffset(std::uint32_t model, float offset);
// Copy a 64-byte matrix into every sub-model of the list from `head`.
void SetModelListLightMatrix(std::uint32_t head, std::uint32_t matrix);
void SetModelListLightColorMatrix(std::uint32_t head, std::uint32_t matrix);
// The first sub-model of the list whose mask bit is in the head's display
// mask, or 0 when none is shown.
std::uint32_t FindVisibleSubModel(std::uint32_t model);
// Frees every page of the scene pool.
void ResetSceneModelPool();

}  // namespace tavo::game
