// The GS register packet of each scene-model part, rebuilt before drawing.
#pragma once

#include <cstdint>

namespace tavo::game {

// Rebuilds every part's GS register packet (A+D form) of the model.
void ResetSceneModelParts(std::uint32_t model);

}  // namespace tavo::game
