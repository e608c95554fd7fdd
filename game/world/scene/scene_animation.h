// Scene-model animation state: skeleton and joints, the four animation slots
// and their starters, the root pose and the slot time rule.
#pragma once

#include <cstdint>

namespace tavo::game {

// Builds the animation state of a sub-model at the first 16-byte boundary at
// or after free_address and starts animation 1; returns the bytes used from
// free_address (0 when the data has no skeleton: the model takes the head's).
std::uint32_t SetupSceneAnimState(std::uint32_t model, std::uint32_t anim_data,
                                  std::uint32_t free_address);

}  // namespace tavo::game
