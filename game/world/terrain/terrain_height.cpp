#include "world/terrain/terrain_height.h"

#include "guest_memory.h"
#include "ps2_float.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU8;

namespace {

constexpr std::int32_t kFractionMask = kTerrainCellSize - 1;  // 2047
constexpr std::int32_t kHalfCell = kTerrainCellSize / 2;       // 1024: one sample step
constexpr float kSampleUnit = 0.0009765625f;                   // 2^-10: one sample step as 1.0
constexpr float kHeightStep = -80.0f;                          // world y per height unit

// Offsets of a cell's samples from its first one: +1 is one step in x, +32
// one step in z (the height block's row stride).
constexpr std::uint32_t kSampleX = 1;
constexpr std::uint32_t kSampleZ = 32;

std::uint32_t BlockOf(std::int32_t cell) {
  if (cell < 0) return 0;
  if (cell >= kTerrainCellsPerSide) return kTerrainCellsPerSide / kTerrainBlockCells - 1;
  return static_cast<std::uint32_t>(cell) >> 4;
}

float IntToFloat(std::int32_t i) { return FpuFromDouble(static_cast<double>(i)); }

// A located cell's first sample, with the map's two current-area words read
// once per query.
std::uint32_t CellSamples(std::uint32_t table, std::uint32_t data, TerrainCellLocation corner) {
  return data + LoadU8(table + corner.index) * kTerrainHeightBlockBytes + corner.offset;
}

}  // namespace

TerrainCellLocation LocateCell(std::int32_t cell_x, std::int32_t cell_z) {
  TerrainCellLocation at;
  at.index = BlockOf(cell_z) * 16 + BlockOf(cell_x);
  at.offset = (static_cast<std::uint32_t>(cell_z) & 15u) * 64 + (static_cast<std::uint32_t>(cell_x) & 15u) * 2;
  return at;
}

void LocateTerrainCell(std::uint32_t out_index, std::uint32_t out_offset, std::int32_t cell_x, std::int32_t cell_z) {
  const TerrainCellLocation at = LocateCell(cell_x, cell_z);
  guest::StoreU32(out_index, at.index);
  guest::StoreU32(out_offset, at.offset);
}

std::uint32_t HeightCellAddress(std::uint32_t map, TerrainCellLocation corner) {
  return CellSamples(LoadU32(map + terrain_map::kHeightCellTable), LoadU32(map + terrain_map::kHeightData), corner);
}

std::uint8_t ReadHeightSample(std::uint32_t map, TerrainCellLocation corner, std::uint32_t extra_offset) {
  return LoadU8(HeightCellAddress(map, corner) + extra_offset);
}

float GetTerrainHeight(std::uint32_t map, std::uint32_t position) {
  const std::int32_t xi = FpuFloatToInt(LoadF32(position + 0));
  const std::int32_t zi = FpuFloatToInt(LoadF32(position + 8));
  // The arithmetic shift is the floor of the division, so the cell and the
  // fraction agree also at negative multiples of 2048.
  const std::int32_t cx = (xi >> 11) + kTerrainCellBias;
  const std::int32_t cz = (zi >> 11) + kTerrainCellBias;
  const std::int32_t fx = xi & kFractionMask;
  const std::int32_t fz = zi & kFractionMask;
  const bool high_x = fx >= kHalfCell;
  const bool high_z = fz >= kHalfCell;

  // The four corner cells: (cx, cz), (cx + 1, cz), (cx, cz + 1), (cx + 1,
  // cz + 1); the quadrant reads four samples of at most three of them.
  const std::uint32_t table = LoadU32(map + terrain_map::kHeightCellTable);
  const std::uint32_t data = LoadU32(map + terrain_map::kHeightData);
  const std::uint32_t here = CellSamples(table, data, LocateCell(cx, cz));
  const std::uint32_t right = high_x ? CellSamples(table, data, LocateCell(cx + 1, cz)) : 0;
  const std::uint32_t ahead = high_z ? CellSamples(table, data, LocateCell(cx, cz + 1)) : 0;
  const std::int32_t c = LoadU8(here + kSampleX + kSampleZ);
  std::int32_t r, e, x;
  if (!high_z) {
    e = LoadU8(here + kSampleX);                 // S(1,0)
    r = high_x ? LoadU8(right) : LoadU8(here);  // S(2,0) / S(0,0)
  } else {
    e = LoadU8(ahead + kSampleX);  // S(1,2)
    r = high_x ? LoadU8(CellSamples(table, data, LocateCell(cx + 1, cz + 1))) : LoadU8(ahead);  // S(2,2) / S(0,2)
  }
  x = high_x ? LoadU8(right + kSampleZ) : LoadU8(here + kSampleZ);  // S(2,1) / S(0,1)

  // Distances from the quadrant's outer x and z edges, in sample steps.
  const float u = FpuMul(IntToFloat(high_x ? kTerrainCellSize - fx : fx), kSampleUnit);
  const float w = FpuMul(IntToFloat(high_z ? kTerrainCellSize - fz : fz), kSampleUnit);

  // The quadrant is split along its diagonal from the corner R to the centre;
  // the sample off the chosen triangle is replaced by its value on the plane.
  const bool corner_edge_triangle = w < u || (w == u && high_x && high_z);
  if (corner_edge_triangle) {
    x = c + r - e;
  } else {
    e = c + r - x;
  }
  const float top = FpuAdd(IntToFloat(x), FpuMul(IntToFloat(c - x), u));
  const float bottom = FpuAdd(IntToFloat(r), FpuMul(IntToFloat(e - r), u));
  const float value = FpuAdd(bottom, FpuMul(FpuSub(top, bottom), w));
  return FpuMul(value, kHeightStep);
}

}  // namespace tavo::game
