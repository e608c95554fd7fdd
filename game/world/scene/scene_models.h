// Scene models: the scene pool's page map, model creation from a sequence's
// scene-model data, the sub-model list and the setters acting on models.
#pragma once

#include <cstdint>

namespace tavo::game {

// The first sub-model of the list whose mask bit is in the head's display
// mask, or 0 when none is shown.
std::uint32_t FindVisibleSubModel(std::uint32_t model);

}  // namespace tavo::game
