// VU0 mesh paths of scene-model parts: vertex streams sent through VIF0 chains
// to VU0 program S, one entry per vertex, results stored into the output buffers.
#pragma once

#include <cstdint>

namespace tavo::game {

}  // namespace tavo::game
