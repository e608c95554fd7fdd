// The sky grid (SkyGrid): a 256 x 256 byte map of cloud density over the world, one
// byte per 2048 x 2048 cell, repeating every 256 cells in both directions.
// Byte (row, column) is at grid + 256 row + column; the column counts along
// x and the row along -z, with world x = 0 the low edge of column 128 and
// z = 0 the low edge of row 128. Pure reads on the game thread.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game data: the float the interpolated byte value is scaled by.
constexpr std::uint32_t kSkyGridScale = 0x40DC78u;

// The grid value at a position in grid space (the world position plus the
// drift offsets), bilinear between the four cells around it, times the scale.
// Positions are truncated to whole units first.
float InterpolateSkyGrid(float x, float z);

// The grid value at a world position: the sky state's drift offsets (+32 for
// x, +40 for z) are added first under the FPU rules, the z sum first.
float SampleSkyGridAt(float x, float z);

}  // namespace tavo::game
