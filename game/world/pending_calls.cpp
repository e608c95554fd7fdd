// Functions of world changes being built at the same time, standing in under
// their real names until their branches are merged; each entry goes with
// that merge.
#include "framework/neighbour_calls.h"
#include "ps2_float.h"
#include "world/render/terrain_cells.h"

namespace tavo::game {

using guest::FloatBits;

// w3-terrain: the clip view matrix of the terrain cell visibility. Writes
// nothing; a test that needs a matrix writes it from its recorder.
void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera) {
  StandInCall("BuildClipViewMatrix", "world terrain cells", {FloatBits(scale), FloatBits(far_distance), out, camera});
}

}  // namespace tavo::game
