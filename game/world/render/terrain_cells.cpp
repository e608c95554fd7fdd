/*
 * Works out which terrain cells around the viewer may be seen and lists them for the drawing
 * passes. FindVisibleTerrainCells tests a 64 x 64-cell window twice, first as blocks of 8 x 8
 * cells, then cell by cell inside the blocks that survive, each time against a clip matrix from
 * BuildClipViewMatrix. Corner heights come from the map's height bytes, and every kept cell gets a
 * distance class, a block index and an in-block position. Block and byte lists are gathered in the
 * scratchpad and copied to the map's buffers at the end. ReadVisibleCellLists then hands the
 * stored lists to a pass with a bounded count.
 */
#include "world/render/terrain_cells.h"

#include <string>

#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/render/terrain_frame.h"
#include "world/sky/clip_tests.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuMul;

namespace {

namespace tm = terrain_map;
namespace ts = terrain_scratch;

// Camera fields.
constexpr std::uint32_t kCameraAngles = 16;
constexpr std::uint32_t kCameraViewWidth = 352;
constexpr std::uint32_t kCameraViewHeight = 356;
constexpr std::uint32_t kCameraFocal = 360;
constexpr std::uint32_t kCameraNear = 364;

// The view window: 8 x 8 blocks of 8 x 8 cells around the viewer.
constexpr std::int32_t kWindowHalf = 32;
constexpr std::int32_t kBlockCells = 8;
constexpr std::int32_t kBlocksPerSide = 8;
// Negative scales put the eye behind the camera, which widens the volume at the viewer. The coarse
// pass moves it eight times as far as the fine one, since its corners lie eight cells apart and a
// visible cell may sit well inside a block.
constexpr float kCoarseEyeScale = -16384.0f;
constexpr float kFineEyeScale = -2048.0f;
constexpr float kRaisedHeight = 2048.0f;
constexpr float kCellCentreOffset = 1024.0f;

// The map buffers the scratch lists are copied into at the end.
constexpr std::uint32_t kByteListBytes = 4096;
// 64 blocks at most, two bytes each.
constexpr std::uint32_t kBlockListBytes = 128;

// A height block has 64 bytes per cell row and 2 per cell. For x = 18, z = 3 the block index is 1
// and the offset 3 * 64 + 2 * 2 = 196. Outside the map the block is clamped while the in-block
// part wraps, so the read stays inside a block.
std::uint32_t HeightByteAddress(std::uint32_t map, std::int32_t x, std::int32_t z) {
  const std::uint32_t block = LoadU8(LoadU32(map + tm::kHeightCellTable) + TerrainBlockIndex(x, z));
  const std::uint32_t offset = static_cast<std::uint32_t>((z & 15) * 64 + (x & 15) * 2);
  return LoadU32(map + tm::kHeightData) + kTerrainHeightBlockBytes * block + offset;
}

// The 2-bit code of grid point (x, z) against the loaded clip matrix: bit 1
// the ground point outside, bit 0 the point 2048 above it. `ground` receives
// the ground point.
std::int32_t CornerCode(std::uint32_t map, std::uint32_t ground, std::uint32_t raised, std::uint32_t out,
                        std::int32_t x, std::int32_t z) {
  TerrainCellCorner(map, ground, x, z);
  for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(raised + k, LoadU32(ground + k));
  // Heights grow toward negative y, so subtracting raises the point.
  StoreF32(raised + 4, FpuSub(LoadF32(ground + 4), kRaisedHeight));
  return ClipTestSegment(ground, raised, out);
}

// Copies whole quadwords, so `bytes` must be a multiple of 16 or the copy runs past it.
void CopyGuestBytes(std::uint32_t dst, std::uint32_t src, std::uint32_t bytes) {
  for (std::uint32_t k = 0; k < bytes; k += 16) CopyGuestQuadword(dst + k, src + k);
}

}  // namespace

// Blocks are 16 x 16 cells in 16 columns and rows; x = 40, z = 20 gives 1 * 16 + 2 = 18. Cells
// beyond an edge take the nearest edge block, so the result is 0..255 and fits the byte lists.
std::uint32_t TerrainBlockIndex(std::int32_t x, std::int32_t z) {
  const std::int32_t column = x < 0 ? 0 : (x >= kTerrainCellsPerSide ? 15 : x >> 4);
  const std::int32_t row = z < 0 ? 0 : (z >= kTerrainCellsPerSide ? 15 : z >> 4);
  return static_cast<std::uint32_t>(row * 16 + column);
}

// Always 0..255, also for negative cells: x = -1 gives column 15.
std::uint32_t TerrainInBlockPosition(std::int32_t x, std::int32_t z) {
  return static_cast<std::uint32_t>((z & 15) * 16 + (x & 15));
}

void TerrainCellCorner(std::uint32_t map, std::uint32_t out, std::int32_t x, std::int32_t z) {
  // The height byte is unsigned and each step is 80 units upward, so 10 gives y = -800.
  const std::int32_t height = LoadU8(HeightByteAddress(map, x, z));
  StoreF32(out, FpuFromDouble(x * kTerrainCellSize - 262144));
  StoreF32(out + 4, FpuFromDouble(height * -80));
  StoreF32(out + 8, FpuFromDouble(z * kTerrainCellSize - 262144));
  StoreF32(out + 12, 1.0f);
}

// Returns 1, 2 or 4 for near, middle and far, and leaves the distance in out + 12 for the caller.
// Only the thresholds at +0 and +12 are read; a distance equal to a threshold falls into the
// farther class.
std::int32_t ClassifyTerrainCellDistance(std::uint32_t point, std::uint32_t thresholds, std::uint32_t viewer,
                                         std::uint32_t out) {
  float sum = 0.0f;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const float d = VuAdd(LoadF32(point + 4 * k), -LoadF32(viewer + 4 * k));
    sum = k == 0 ? VuMul(d, d) : VuAdd(sum, VuMul(d, d));
  }
  const float r = guest::VuSqrt(sum);
  StoreU32(out, 0);
  StoreU32(out + 4, 0);
  StoreU32(out + 8, 0);
  StoreF32(out + 12, r);
  if (VuAdd(LoadF32(thresholds), -r) > 0.0f) return 1;
  if (VuAdd(LoadF32(thresholds + 12), -r) > 0.0f) return 2;
  return 4;
}

// Builds projection times view for an eye shifted along the camera's own axis by scale * focal /
// view height. The shift is taken off the far distance so the far plane stays where it was: with
// focal equal to height and scale -2048, the eye goes back 2048 and the far distance grows by
// 2048.
void BuildClipViewMatrix(float scale, float far_distance, std::uint32_t out, std::uint32_t camera) {
  GuestFrame frame(160);
  const std::uint32_t projection = frame.at(0);
  const std::uint32_t view = frame.at(64);
  const std::uint32_t offset = frame.at(128);
  const std::uint32_t eye = frame.at(144);
  // Plain single precision, as the game computes the eye shift.
  const float shifted = scale * LoadF32(camera + kCameraFocal);
  const float shift = shifted / LoadF32(camera + kCameraViewHeight);
  MakeProjectionMatrix(projection, LoadF32(camera + kCameraViewWidth), LoadF32(camera + kCameraViewHeight),
                       LoadF32(camera + kCameraFocal), LoadF32(camera + kCameraNear), FpuSub(far_distance, shift));
  StoreF32(offset + 8, shift);
  StoreF32(offset + 12, 1.0f);
  AddRotatedOffset(eye, camera, camera + kCameraAngles, offset);
  sce::MakeUnitMatrix(view);
  RotateMatrixZXY(view, view, camera + kCameraAngles);
  sce::TranslateMatrix(view, view, eye);
  // Up to here the matrix places the eye in the world; its inverse takes world points into view
  // space.
  sce::InvertRigidMatrix(view, view);
  sce::MultiplyMatrix(out, projection, view);
}

// Limits only the returned count; the map's own word keeps its value. The pass name is part of the
// log key, so each pass reports separately.
VisibleCellLists ReadVisibleCellLists(std::uint32_t map, const char* pass) {
  VisibleCellLists lists{};
  lists.count = LoadU32(map + tm::kVisibleCellCount);
  if (lists.count > ts::kCellCapacity) {
    LogOnce(std::string("world:terrain-visible-count-") + pass, platform::kLogWarn, "game",
            "%s: %u visible cells exceed the %u-cell lists; only the first are drawn", pass, lists.count,
            ts::kCellCapacity);
    lists.count = ts::kCellCapacity;
  }
  // Sign-extended, because cell coordinates can be negative.
  lists.viewer_x = static_cast<std::int16_t>(LoadU16(map + tm::kViewerCellX));
  lists.viewer_z = static_cast<std::int16_t>(LoadU16(map + tm::kViewerCellZ));
  lists.cells_x = LoadU32(map + tm::kVisibleCellsX);
  lists.cells_z = LoadU32(map + tm::kVisibleCellsZ);
  lists.distances = LoadU32(map + tm::kCellDistances);
  lists.slot_codes = LoadU32(map + tm::kCellSlotCodes);
  lists.tiles = LoadU32(map + tm::kCellTiles);
  return lists;
}

// Without the view buffers it returns before touching any list or count. Cells are appended at the
// map's current visible count, which is not reset here, whereas the block count is written afresh.
void FindVisibleTerrainCells(std::uint32_t map, std::uint32_t camera) {
  if (!TerrainViewBuffersPresent(map, "FindVisibleTerrainCells")) return;
  const std::int32_t vx = static_cast<std::int16_t>(LoadU16(map + tm::kViewerCellX));
  const std::int32_t vz = static_cast<std::int16_t>(LoadU16(map + tm::kViewerCellZ));
  GuestFrame frame(160);
  const std::uint32_t matrix = frame.at(0);
  const std::uint32_t ground = frame.at(64);
  const std::uint32_t raised = frame.at(80);
  const std::uint32_t clip = frame.at(96);
  const std::uint32_t centre = frame.at(112);
  const std::uint32_t result = frame.at(128);
  const float far_distance = LoadF32(map + tm::kFarDistance);

  // Coarse pass: 8 x 8 blocks against a volume widened by an eye moved back.
  BuildClipViewMatrix(kCoarseEyeScale, far_distance, matrix, camera);
  LoadClipTestMatrix(matrix);
  // Eight blocks or cells have nine corners in a row. Two rows of codes are kept so that each
  // shared corner row is tested once.
  std::int32_t previous[kBlocksPerSide + 1];
  std::int32_t current[kBlocksPerSide + 1];
  for (std::int32_t i = 0; i <= kBlocksPerSide; ++i)
    previous[i] = CornerCode(map, ground, raised, clip, vx + kBlockCells * i - kWindowHalf, vz - kWindowHalf);
  std::uint32_t blocks = 0;
  for (std::int32_t i = 0; i < kBlocksPerSide; ++i) {
    const std::int32_t z = vz + kBlockCells * i - kWindowHalf;
    for (std::int32_t j = 0; j <= kBlocksPerSide; ++j)
      current[j] = CornerCode(map, ground, raised, clip, vx + kBlockCells * j - kWindowHalf, z + kBlockCells);
    for (std::int32_t j = 0; j < kBlocksPerSide; ++j) {
      // A block is dropped only when all four corners have both their ground and raised points
      // outside. Codes 3, 3, 3 and 1 give 1, so that block stays.
      if ((previous[j] & previous[j + 1] & current[j] & current[j + 1]) == 3) continue;
      StoreU16(ts::kBlocksX + 2 * blocks, static_cast<std::uint16_t>(vx + kBlockCells * j - kWindowHalf));
      StoreU16(ts::kBlocksZ + 2 * blocks, static_cast<std::uint16_t>(z));
      ++blocks;
    }
    for (std::int32_t j = 0; j <= kBlocksPerSide; ++j) previous[j] = current[j];
  }
  StoreU32(map + tm::kVisibleBlockCount, blocks);

  // Fine pass: the cells of the kept blocks against a tighter volume.
  BuildClipViewMatrix(kFineEyeScale, far_distance, matrix, camera);
  // CornerCode tests against whichever matrix was loaded last, so the rebuilt one must be loaded
  // before any fine corner.
  LoadClipTestMatrix(matrix);
  const float near_distance = LoadF32(kNearCornerDistance);
  const std::uint32_t cells_x = LoadU32(map + tm::kVisibleCellsX);
  const std::uint32_t cells_z = LoadU32(map + tm::kVisibleCellsZ);
  const std::uint32_t distances = LoadU32(map + tm::kCellDistances);
  std::uint32_t count = LoadU32(map + tm::kVisibleCellCount);
  bool full = false;
  for (std::uint32_t b = 0; b < blocks && !full; ++b) {
    const std::int32_t bx = static_cast<std::int16_t>(LoadU16(ts::kBlocksX + 2 * b));
    const std::int32_t bz = static_cast<std::int16_t>(LoadU16(ts::kBlocksZ + 2 * b));
    for (std::int32_t k = 0; k <= kBlockCells; ++k) previous[k] = CornerCode(map, ground, raised, clip, bx + k, bz);
    for (std::int32_t r = 1; r <= kBlockCells && !full; ++r) {
      current[0] = CornerCode(map, ground, raised, clip, bx, bz + r);
      for (std::int32_t k = 1; k <= kBlockCells; ++k) {
        current[k] = CornerCode(map, ground, raised, clip, bx + k, bz + r);
        // `ground` still holds the corner just tested. Code 1 clears the ground bit, so no cell
        // using this code can reach 3 and be dropped, even when the clip test puts a corner this
        // near outside.
        if (Distance3(ground, camera) < near_distance) current[k] = 1;
        if ((previous[k - 1] & previous[k] & current[k - 1] & current[k]) == 3) continue;
        if (count >= ts::kCellCapacity) {
          LogOnce("world:terrain-cell-list-full", platform::kLogWarn, "game",
                  "FindVisibleTerrainCells: the visible cell list holds %u cells already; the rest are not drawn",
                  count);
          // Ends all three loops; the cells listed so far are still copied out below.
          full = true;
          break;
        }
        // `ground` is the cell's high corner, so taking off 1024 in x and z moves to the middle of
        // the cell. In y it lifts the point 1024, halfway up the 2048-unit column used by the
        // corner test.
        for (std::uint32_t c = 0; c < 12; c += 4) StoreF32(centre + c, FpuSub(LoadF32(ground + c), kCellCentreOffset));
        StoreU32(centre + 12, LoadU32(ground + 12));
        // A cell is named by its low corner, one less than the corner at hand on both axes.
        const std::int32_t x = bx + k - 1;
        const std::int32_t z = bz + r - 1;
        const std::int32_t detail = ClassifyTerrainCellDistance(centre, map + tm::kDetailDistances, camera, result);
        StoreU8(ts::kDetailClasses + count, static_cast<std::uint8_t>(detail));
        StoreU32(distances + 4 * count, LoadU32(result + 12));
        StoreU8(ts::kCellBlocks + count, static_cast<std::uint8_t>(TerrainBlockIndex(x, z)));
        StoreU8(ts::kCellPositions + count, static_cast<std::uint8_t>(TerrainInBlockPosition(x, z)));
        // Coordinates and distances go straight into the map's buffers; only the byte lists wait
        // in the scratchpad.
        StoreU16(cells_x + 2 * count, static_cast<std::uint16_t>(x));
        StoreU16(cells_z + 2 * count, static_cast<std::uint16_t>(z));
        ++count;
        // Stored with every cell, so the map's count matches the list however the loops end.
        StoreU32(map + tm::kVisibleCellCount, count);
      }
      for (std::int32_t k = 0; k <= kBlockCells; ++k) previous[k] = current[k];
    }
  }

  // The lists are copied at full length whatever the count, so entries past the counts are
  // meaningless and readers must go by the counts.
  CopyGuestBytes(LoadU32(map + tm::kDetailClasses), ts::kDetailClasses, kByteListBytes);
  CopyGuestBytes(LoadU32(map + tm::kCellBlocks), ts::kCellBlocks, kByteListBytes);
  CopyGuestBytes(LoadU32(map + tm::kCellPositions), ts::kCellPositions, kByteListBytes);
  CopyGuestBytes(LoadU32(map + tm::kVisibleBlocksX), ts::kBlocksX, kBlockListBytes);
  CopyGuestBytes(LoadU32(map + tm::kVisibleBlocksZ), ts::kBlocksZ, kBlockListBytes);
}

}  // namespace tavo::game
