// Scene-model drawing: joint matrix tables, the parts' lit and environment
// passes, drop shadows and the strip writers.
#pragma once

#include <cstdint>

namespace tavo::game {

}  // namespace tavo::game
