// Functions of world changes being built at the same time, standing in under
// their real names until their branches are merged; each entry goes with
// that merge.
#include "framework/neighbour_calls.h"
#include "ps2_float.h"
#include "world/render/terrain_cells.h"
#include "world/render/terrain_frame.h"
#include "world/sky/clip_tests.h"

namespace tavo::game {

using guest::FloatBits;

// w3-terrain: the clip view matrix of the terrain cell visibility. Writes
// nothing; a test that needs a matrix writes it from its recorder.
void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera) {
  StandInCall("BuildClipViewMatrix", "world terrain cells", {FloatBits(scale), FloatBits(far_distance), out, camera});
}

// w3-terrain: the clip-space point test. Loads nothing and writes nothing
// at `out`; answers the recorder's value (0: inside).
void LoadClipTestMatrix(std::uint32_t matrix) { StandInCall("LoadClipTestMatrix", "world clip tests", {matrix}); }

std::int32_t ClipTestPoint(std::uint32_t point, std::uint32_t out) {
  return static_cast<std::int32_t>(StandInCall("ClipTestPoint", "world clip tests", {point, out}));
}

// w3-terrain: the light routines of the terrain frame set-up. The light is
// not set; the copy writes nothing and answers the packet as it was.
void SetLightFromAngles(float angle_x, float angle_y, std::uint32_t block, std::uint32_t colour, std::int32_t slot) {
  StandInCall("SetLightFromAngles", "world terrain frame",
              {FloatBits(angle_x), FloatBits(angle_y), block, colour, static_cast<std::uint32_t>(slot)});
}

std::uint32_t CopyLightingQuadwords(std::uint32_t block, std::uint32_t packet) {
  StandInCall("CopyLightingQuadwords", "world terrain frame", {block, packet});
  return packet;
}

}  // namespace tavo::game
