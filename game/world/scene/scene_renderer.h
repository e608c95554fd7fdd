// Scene-model renderer set-up: DMA channel bases, the scene camera and lights,
// the pool base, the environment and shadow pass packets and the fog.
#pragma once

#include <cstdint>

namespace tavo::game {

}  // namespace tavo::game
