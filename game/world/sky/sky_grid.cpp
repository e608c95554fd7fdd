#include "world/sky/sky_grid.h"

#include "guest_memory.h"
#include "ps2_float.h"
#include "world/sky/sky_pass.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU8;

namespace {

// The cell index (0..255) of a whole-unit coordinate: cells are 2048 units,
// coordinate 0 is the low edge of cell 128 and the grid repeats every 256
// cells. The shift is arithmetic, so negative coordinates fall below 128.
std::uint32_t CellIndex(std::int32_t c) {
  return static_cast<std::uint32_t>((static_cast<std::int64_t>(c) + 0x40000) >> 11) & 0xFFu;
}

// The position inside the cell, 0 <= f < 1, also below zero.
float CellFraction(std::int32_t c) {
  return static_cast<float>(static_cast<std::uint32_t>(c) & 0x7FFu) * 0x1p-11f;
}

}  // namespace

float InterpolateSkyGrid(float x, float z) {
  const std::int32_t ix = FpuFloatToInt(x);
  const std::int32_t iz = FpuFloatToInt(-z);
  const float fx = CellFraction(ix);
  const float fz = CellFraction(iz);
  const std::uint32_t c0 = CellIndex(ix), r0 = CellIndex(iz);
  const std::uint32_t c1 = (c0 + 1) & 0xFFu, r1 = (r0 + 1) & 0xFFu;
  const std::uint32_t grid = LoadU32(kSkyGridWord);
  const float b00 = static_cast<float>(LoadU8(grid + r0 * 256 + c0));
  const float b01 = static_cast<float>(LoadU8(grid + r0 * 256 + c1));
  const float b10 = static_cast<float>(LoadU8(grid + r1 * 256 + c0));
  const float b11 = static_cast<float>(LoadU8(grid + r1 * 256 + c1));
  const float gx = FpuSub(1.0f, fx);
  const float gz = FpuSub(1.0f, fz);
  float s = FpuAdd(b00 * (gx * gz), b01 * (gz * fx));
  s = FpuAdd(s, b10 * (gx * fz));
  s = FpuAdd(s, b11 * (fz * fx));
  return s * LoadF32(kSkyGridScale);
}

float SampleSkyGridAt(float x, float z) {
  const std::uint32_t state = LoadU32(kSkyStateWord);
  const float gz = FpuAdd(z, LoadF32(state + sky_state::kDriftZ));
  const float gx = FpuAdd(x, LoadF32(state + sky_state::kDriftX));
  return InterpolateSkyGrid(gx, gz);
}

}  // namespace tavo::game
