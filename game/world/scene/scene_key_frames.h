// Scene-model key-frame evaluation: one frame of a model's animation slots
// sampled, blended and carried through the joint hierarchy and root pose.
#pragma once

#include <cstdint>

namespace tavo::game {

// Advances the model's animation slots by one frame and computes every
// joint's matrix in world space.
void AnimateSceneModel(std::uint32_t model);

}  // namespace tavo::game
