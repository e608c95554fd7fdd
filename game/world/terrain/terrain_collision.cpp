/*
 * Finds where a line segment first meets the ground or an object, working on vectors, tables and
 * results held in guest memory. IntersectSegmentTerrain lists the crossed grid cells in order from
 * the start, then tests each cell's object and, if that gives no hit, a fan of ground triangles
 * built from the height samples. Both paths share the same steps: a plane test, an inside test and
 * a fraction along the segment, where 1.0 stands for no hit. The cell list, the column rows and
 * the vertex template live in the map record, so each query overwrites those of the last one.
 * Object tests also depend on the draw state's current-area tables being loaded beforehand.
 */
#include "world/terrain/terrain_collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFromDouble;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;

namespace {

namespace ds = terrain_draw_state;
namespace tm = terrain_map;

constexpr float kCellSizeFloat = 2048.0f;
constexpr std::int32_t kMapOrigin = -262144;  // world x or z of cell 0's minimum edge
// Half a cell: a cell spans two sample steps on each axis, so its corners, edge midpoints and
// centre are all samples.
constexpr std::int32_t kSampleStep = 1024;
// World y per height unit. It is negative because higher ground has a smaller y.
constexpr float kHeightStep = -80.0f;
constexpr std::int32_t kGroundTriangles = 8;
// A segment walk covers at most this many columns: enough for 16 cells, and
// its 18 boundaries fill the map's column row table.
constexpr std::int32_t kMaxWalkColumns = 17;

// The fourth float changes its role: 0 in differences and normals, 1.0 in built points, and the
// fraction along the segment in a hit.
struct Vec {
  float v[4];
};

Vec LoadVec(std::uint32_t a) {
  Vec r;
  for (std::uint32_t i = 0; i < 4; ++i) r.v[i] = LoadF32(a + 4 * i);
  return r;
}

void StoreVec(std::uint32_t a, const Vec& r) {
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(a + 4 * i, r.v[i]);
}

Vec Sub3(const Vec& a, const Vec& b) {
  return Vec{{VuSub(a.v[0], b.v[0]), VuSub(a.v[1], b.v[1]), VuSub(a.v[2], b.v[2]), 0.0f}};
}

// The x and y products are added before z. Float addition is not associative, so regrouping the
// sum could change the last bits and with them a borderline hit.
float Dot3(const Vec& a, const Vec& b) {
  return VuAdd(VuAdd(VuMul(a.v[0], b.v[0]), VuMul(a.v[1], b.v[1])), VuMul(a.v[2], b.v[2]));
}

Vec Cross3(const Vec& a, const Vec& b) {
  return Vec{{VuSub(VuMul(a.v[1], b.v[2]), VuMul(b.v[1], a.v[2])), VuSub(VuMul(a.v[2], b.v[0]), VuMul(b.v[2], a.v[0])),
              VuSub(VuMul(a.v[0], b.v[1]), VuMul(b.v[0], a.v[1])), 0.0f}};
}

bool IsZeroNormal(const Vec& n) { return n.v[0] == 0.0f && n.v[1] == 0.0f && n.v[2] == 0.0f; }

// The plane test every triangle goes through before the inside test: the
// segment must reach the plane, from either side, within its length.
bool MissesPlane(float length, float distance) {
  // Both values are measured along the normal, so their signs depend on which side the segment
  // comes from. With length -4, distance -1 passes (fraction 0.25), while distance 1 lies behind
  // the start and misses. A zero length takes the line below and passes only with distance 0.
  if (length > 0.0f) return distance < 0.0f || distance > length;
  return distance > 0.0f || distance < length;
}

Vec FaceNormal(const Vec& a, const Vec& b, const Vec& c) {
  // The corner order sets the normal's direction: a = (0,0,0), b = (1,0,0), c = (0,0,1) gives
  // (0,1,0), and swapping b and c flips it.
  const Vec n = Cross3(Sub3(c, a), Sub3(b, a));
  const float length = VuSqrt(Dot3(n, n));
  // A zero length gives the largest float, so a degenerate face keeps a zero normal.
  const float scale = VuDiv(1.0f, length);
  return Vec{{VuMul(n.v[0], scale), VuMul(n.v[1], scale), VuMul(n.v[2], scale), 0.0f}};
}

// The edge products truncated to integers: values between -1 and 1 count as
// 0, so points on or very near an edge are inside.
bool HitInside(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& normal, const Vec& start, const Vec& segment,
               float distance, float length, Vec* out) {
  // A length of 0 must be ruled out before this division. The two segment loops do so;
  // TestTriangleHit passes on its caller's value.
  const float f = FpuDiv(distance, length);
  const Vec p{{VuAdd(start.v[0], VuMul(segment.v[0], f)), VuAdd(start.v[1], VuMul(segment.v[1], f)),
               VuAdd(start.v[2], VuMul(segment.v[2], f)), 0.0f}};
  // The corners are taken relative to the crossing point, so each cross product below spans the
  // triangle between that point and one edge.
  const Vec d0 = Sub3(p0, p), d1 = Sub3(p1, p), d2 = Sub3(p2, p);
  const std::int32_t a = FpuFloatToInt(Dot3(Cross3(d0, d1), normal));
  const std::int32_t b = FpuFloatToInt(Dot3(Cross3(d1, d2), normal));
  const std::int32_t c = FpuFloatToInt(Dot3(Cross3(d2, d0), normal));
  // Only mixed signs mean outside. All negative is as good as all positive, so the test works for
  // either winding and callers may pass the corners in either order.
  const bool negative = a < 0 || b < 0 || c < 0;
  const bool positive = a > 0 || b > 0 || c > 0;
  if (negative && positive) return false;
  *out = Vec{{p.v[0], p.v[1], p.v[2], f}};
  return true;
}

float IntToFloat(std::int32_t i) { return FpuFromDouble(static_cast<double>(i)); }

// Out-of-map cells fold into the edge blocks as the height grid does.
std::uint32_t FoldCell(std::int32_t cell) {
  // The low four bits keep the position inside the block even for negative cells: -1 becomes 15 in
  // block 0, and 260 becomes 0xF4, position 4 of block 15. The result is always 0 to 255.
  const std::uint32_t low = static_cast<std::uint32_t>(cell) & 15u;
  if (cell < 0) return low;
  if (cell >= kTerrainCellsPerSide) return 0xF0u | low;
  return static_cast<std::uint32_t>(cell);
}

// The row at which the segment's ground line crosses column boundary x.
std::int32_t BoundaryRow(std::int32_t column, float slope, float intercept) {
  // The world x wraps as the console's 32-bit integer arithmetic does.
  const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) * 2048u +
                                           static_cast<std::uint32_t>(kMapOrigin));
  const float z = FpuAdd(FpuMul(slope, IntToFloat(x)), intercept);
  // The integer division truncates toward zero, so negative z takes one row less: z = 100 gives
  // row 128 and z = -100 gives 127. An exact negative multiple also moves down, so -2048 gives 126
  // where TerrainCellIndex gives 127.
  return FpuFloatToInt(z) / kTerrainCellSize + (z < 0.0f ? kTerrainCellBias - 1 : kTerrainCellBias);
}

// Lists the cells the segment crosses, from its start, into the map's
// collision cell list; returns how many.
std::uint32_t ListSegmentCells(std::uint32_t map, const Vec& start, const Vec& end) {
  const std::int32_t sx = TerrainCellIndex(start.v[0]);
  const std::int32_t sz = TerrainCellIndex(start.v[2]);
  const std::int32_t ex = TerrainCellIndex(end.v[0]);
  const std::int32_t ez = TerrainCellIndex(end.v[2]);
  std::int32_t x0 = std::min(sx, ex);
  std::int32_t x1 = std::max(sx, ex);
  const std::int32_t zlo = std::min(sz, ez);
  const std::int32_t zhi = std::max(sz, ez);
  // Ends with equal x divide by zero here, but they share a column, and that case below takes its
  // rows from the end cells without using the slope.
  const float slope = FpuDiv(FpuSub(start.v[2], end.v[2]), FpuSub(start.v[0], end.v[0]));
  const float intercept = FpuSub(start.v[2], FpuMul(slope, start.v[0]));

  // Far-apart ends: only the columns nearest the start can be listed before
  // the list fills, so the table covers those.
  if (static_cast<std::int64_t>(x1) - x0 >= kMaxWalkColumns) {
    // The start's column is x0 when the segment runs toward larger x and x1 otherwise. The cut
    // must fall on the other end, or the nearest cells would be lost.
    if (ex >= sx) {
      x1 = x0 + (kMaxWalkColumns - 1);
    } else {
      x0 = x1 - (kMaxWalkColumns - 1);
    }
  }
  const std::int32_t n = x1 - x0;
  std::int32_t rows[kMaxWalkColumns + 1];
  if (n == 0) {
    // Within a single column the walk goes straight from the start's row to the end's row.
    rows[0] = sz;
    rows[1] = ez;
  } else {
    // rows[b] belongs to the minimum x edge of column x0 + b, so column b spans rows[b] to rows[b
    // + 1] and n + 1 columns need n + 2 boundaries. From (100, 100) to (4196, 2148) in x and z the
    // slope is 0.5 and the intercept 50, which gives rows 128, 128, 129, 129 for columns 128 to
    // 130.
    for (std::int32_t b = 0; b <= n + 1; ++b) rows[b] = BoundaryRow(x0 + b, slope, intercept);
    // The outermost boundaries can lie beyond the segment's ends, where the extended line may
    // already be in rows the segment never reaches.
    rows[0] = std::clamp(rows[0], zlo, zhi);
    rows[n + 1] = std::clamp(rows[n + 1], zlo, zhi);
  }
  const std::int32_t used = n == 0 ? 2 : n + 2;
  for (std::int32_t b = 0; b < used; ++b) StoreU32(map + tm::kColumnRows + 4 * static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(rows[b]));

  const bool upward = sz < ez;
  const std::int32_t step = upward ? 1 : -1;
  std::uint32_t count = 0;
  for (std::int32_t i = 0; i <= n; ++i) {
    // Columns are visited from the start's side. When x decreases, the two boundaries of a column
    // swap as well, so r0 is always the row where the segment enters. The example above lists
    // (128,128), (129,128), (129,129), (130,129).
    const std::int32_t b = ex >= sx ? i : n - i;
    const std::int32_t r0 = ex >= sx ? rows[b] : rows[b + 1];
    const std::int32_t r1 = ex >= sx ? rows[b + 1] : rows[b];
    // A column whose rows run against the segment's direction is skipped. Otherwise the loop below
    // would step away from r1 and fill the list with cells off the line.
    if (upward ? r1 < r0 : r1 > r0) continue;
    if (AppendCollisionCell(map, &count, x0 + b, r0) == 0) return count;
    for (std::int32_t r = r0; r != r1;) {
      r += step;
      if (AppendCollisionCell(map, &count, x0 + b, r) == 0) return count;
    }
  }
  return count;
}

}  // namespace

std::int32_t TerrainCellIndex(float coordinate) {
  float c = coordinate;
  // Turns the later truncation into a floor: -100 becomes -2148, which divides to -1 and gives
  // cell 127. Exact multiples such as -2048 already divide to -1 and must not be moved.
  if (c < 0.0f && std::fmod(static_cast<double>(c), 2048.0) != 0.0) c = FpuSub(c, kCellSizeFloat);
  return FpuFloatToInt(c) / kTerrainCellSize + kTerrainCellBias;
}

std::int32_t AppendCollisionCell(std::uint32_t map, std::uint32_t* count, std::int32_t cell_x, std::int32_t cell_z) {
  if (*count >= tm::kCollisionCellCapacity) return 0;
  // Cells are stored as 16 bits and read back signed, so negative cells survive, but an index
  // outside -32768 to 32767 wraps.
  StoreU16(map + tm::kCollisionCellsX + 2 * *count, static_cast<std::uint16_t>(cell_x));
  StoreU16(map + tm::kCollisionCellsZ + 2 * *count, static_cast<std::uint16_t>(cell_z));
  *count += 1;
  // The sixteenth cell is stored and answers 0 at once, so 0 does not mean that the cell was
  // refused.
  return *count < tm::kCollisionCellCapacity ? 1 : 0;
}

void TriangleFaceNormal(std::uint32_t out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // All corners are loaded before the store, so the output may overlap any of them.
  StoreVec(out, FaceNormal(LoadVec(a), LoadVec(b), LoadVec(c)));
}

std::int32_t TestTriangleHit(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t normal,
                             std::uint32_t start, std::uint32_t segment, float distance, float length,
                             std::uint32_t out_hit) {
  Vec hit;
  // No plane test happens here: the caller must already know that the fraction lies between 0 and
  // 1.
  if (!HitInside(LoadVec(p0), LoadVec(p1), LoadVec(p2), LoadVec(normal), LoadVec(start), LoadVec(segment), distance,
                 length, &hit)) {
    return 0;
  }
  StoreVec(out_hit, hit);
  return 1;
}

std::int32_t TestSegmentTriangles(std::uint32_t triangles, std::uint32_t count, std::uint32_t hit,
                                  std::uint32_t start, std::uint32_t end, std::uint32_t out_normal) {
  StoreF32(hit + segment_hit::kFraction, 1.0f);
  const Vec s0 = LoadVec(start);
  const Vec segment = Sub3(LoadVec(end), s0);
  // 1.0 is both the limit and the mark for no hit, so a triangle touched exactly at the segment's
  // end counts as a miss.
  float best = 1.0f;
  for (std::uint32_t t = 0; t < count; ++t) {
    const std::uint32_t tri = triangles + t * collision_triangle::kSize;
    const Vec normal = LoadVec(tri + collision_triangle::kNormal);
    // Degenerate triangles and the cleared records that pad a list have a zero normal and end
    // here.
    if (IsZeroNormal(normal)) continue;
    const Vec p0 = LoadVec(tri + collision_triangle::kVertex0);
    // For a face at y = 0 with normal (0,1,0) and a segment from y = -300 to y = 100, length is
    // 400 and distance 300, so the hit fraction is 0.75.
    const float length = Dot3(segment, normal);
    const float distance = Dot3(Sub3(p0, s0), normal);
    // A segment lying in the plane would pass MissesPlane with two zeros and then divide 0 by 0.
    if (length == 0.0f && distance == 0.0f) continue;
    if (MissesPlane(length, distance)) continue;
    Vec found;
    if (!HitInside(p0, LoadVec(tri + collision_triangle::kVertex1), LoadVec(tri + collision_triangle::kVertex2),
                   normal, s0, segment, distance, length, &found)) {
      continue;
    }
    // The comparison is strict, so of two triangles hit at the same fraction the earlier record
    // wins.
    if (best > found.v[3]) {
      best = found.v[3];
      StoreVec(hit, found);
      StoreVec(out_normal, normal);
    }
  }
  return best != 1.0f ? 1 : 0;
}

std::int32_t TestSegmentCellObject(std::uint32_t draw_state, std::uint32_t hit, std::uint32_t start,
                                   std::uint32_t end, std::int32_t cell_x, std::int32_t cell_z,
                                   std::uint32_t out_normal, std::uint32_t out_kind) {
  const std::uint32_t x = FoldCell(cell_x);
  const std::uint32_t z = FoldCell(cell_z);
  // Two-level lookup: the high four bits of z and x choose the block, the low four the byte inside
  // it. Cell (130, 129) reads table entry 8 * 16 + 8 = 136 and then byte 1 * 16 + 2 = 18 of that
  // block.
  const std::uint32_t block = LoadU8(LoadU32(draw_state + ds::kObjectTable) + (z & 0xF0u) + (x >> 4));
  const std::uint32_t mesh =
      LoadU8(LoadU32(draw_state + ds::kObjectGrid) + block * 256 + (z & 15u) * 16 + (x & 15u));
  if (mesh == kTerrainNoObject) return 0;
  // The per-mesh tables hold the area's mesh count entries.
  if (mesh >= LoadU32(draw_state + ds::kMeshCount)) {
    LogOnce("terrain:cell-object-index", platform::kLogWarn, "game",
            "Terrain object byte %u in cell (%u, %u) is past the area's mesh count; the cell has no object", mesh, x,
            z);
    return 0;
  }
  const std::uint32_t instance = LoadU32(draw_state + ds::kMeshes) + mesh * terrain_mesh::kInstanceBytes;
  // The stored height is positive upward, world y negative upward. With a height of 400 the top is
  // at y = -400, so ends at -500 and -450 are both above the object and no triangle needs testing.
  const float top = -LoadF32(instance + terrain_mesh::kTopHeight);
  if (top > LoadF32(start + 4) && top > LoadF32(end + 4)) return 0;

  const std::uint32_t instances = LoadU8(LoadU32(draw_state + ds::kInstanceCounts) + mesh);
  const std::uint32_t lists = LoadU32(LoadU32(draw_state + ds::kInstanceLists) + 4 * mesh);
  const std::uint32_t triangles = LoadU8(LoadU32(draw_state + ds::kTriangleCounts) + mesh);
  std::int32_t result = 0;
  // A mesh with one instance needs no search, as the grid byte already showed that it stands in
  // this cell. Otherwise the instance is found by its recorded cell, and each has its own list
  // because the triangles are stored in world space.
  if (instances == 1) {
    result = TestSegmentTriangles(LoadU32(lists), triangles, hit, start, end, out_normal);
  } else {
    const std::uint32_t xs = LoadU32(LoadU32(draw_state + ds::kCellsX) + 4 * mesh);
    const std::uint32_t zs = LoadU32(LoadU32(draw_state + ds::kCellsZ) + 4 * mesh);
    for (std::uint32_t i = 0; i < instances; ++i) {
      if (LoadU8(xs + i) == x && LoadU8(zs + i) == z) {
        result = TestSegmentTriangles(LoadU32(lists + 4 * i), triangles, hit, start, end, out_normal);
        break;
      }
    }
  }
  // The kind is written after a miss too, so a caller may use it only when the result is 1.
  StoreU32(out_kind, LoadU32(instance + terrain_mesh::kSurfaceKind));
  return result;
}

std::uint32_t TerrainSurfaceKind(std::uint32_t map, std::int32_t cell_x, std::int32_t cell_z) {
  const std::uint32_t x = FoldCell(cell_x);
  const std::uint32_t z = FoldCell(cell_z);
  const std::uint32_t block = LoadU8(LoadU32(map + tm::kAttributeTable) + (z >> 4) * 16 + (x >> 4));
  const std::uint32_t word =
      LoadU16(LoadU32(map + tm::kAttributeGrid) + 2 * ((z & 15u) * 16 + (x & 15u) + 256 * block));
  // The kind is the top four bits of the cell's 16-bit attribute word.
  return word >> 12;
}

std::int32_t IntersectSegmentTerrain(std::uint32_t map, std::uint32_t out_point, std::uint32_t out_kind,
                                     std::uint32_t start, std::uint32_t end, std::uint32_t out_normal) {
  const Vec s0 = LoadVec(start);
  const Vec s1 = LoadVec(end);
  const std::uint32_t cells = ListSegmentCells(map, s0, s1);
  const Vec segment = Sub3(s1, s0);
  const std::uint32_t draw_state = LoadU32(kTerrainDrawStateWord);

  // Object results go to scratch space first. The object test can write a kind without a hit, and
  // the caller's outputs must stay untouched on a miss.
  GuestFrame frame(48);
  const std::uint32_t object_hit = frame.at(0);
  const std::uint32_t object_normal = frame.at(16);
  const std::uint32_t object_kind = frame.at(32);
  Vec best{{0.0f, 0.0f, 0.0f, 1.0f}};

  // Cells come in order from the start, so a hit in one cell is nearer than those in later cells
  // and the walk can stop there.
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::int32_t cx = LoadS16(map + tm::kCollisionCellsX + 2 * i);
    const std::int32_t cz = LoadS16(map + tm::kCollisionCellsZ + 2 * i);
    if (TestSegmentCellObject(draw_state, object_hit, start, end, cx, cz, object_normal, object_kind) == 1) {
      const Vec found = LoadVec(object_hit);
      if (found.v[3] < best.v[3]) {
        best = found;
        StoreVec(out_normal, LoadVec(object_normal));
        StoreU32(out_kind, LoadU32(object_kind));
      }
    }
    // An object hit ends the search before this cell's ground is built, so the two are not
    // compared by distance.
    if (best.v[3] != 1.0f) break;

    // The cell's fan: slot 0 the centre, slots 1..9 the boundary, closed.
    const std::uint32_t here = HeightCellAddress(map, LocateCell(cx, cz));
    // A cell stores only 2 x 2 samples. Those on its far x and z edges are the first samples of
    // the neighbouring cells, which can lie in other blocks.
    const std::uint32_t right = HeightCellAddress(map, LocateCell(cx + 1, cz));
    const std::uint32_t ahead = HeightCellAddress(map, LocateCell(cx, cz + 1));
    const std::uint32_t diagonal = HeightCellAddress(map, LocateCell(cx + 1, cz + 1));
    const std::uint8_t s00 = LoadU8(here);
    // S(1,1), S(0,0), S(1,0), S(2,0), S(2,1), S(2,2), S(1,2), S(0,2), S(0,1), S(0,0).
    const std::uint8_t heights[tm::kCellVertexSlots] = {
        LoadU8(here + 33), s00, LoadU8(here + 1), LoadU8(right), LoadU8(right + 32),
        LoadU8(diagonal), LoadU8(ahead + 1), LoadU8(ahead), LoadU8(here + 32), s00};
    Vec slot[tm::kCellVertexSlots];
    for (std::uint32_t k = 0; k < tm::kCellVertexSlots; ++k) {
      const std::uint32_t at = map + tm::kCellVertexTemplate + k * tm::kCellVertexSlotBytes;
      // Only the height byte of the map's template is replaced; its x and z offsets are read just
      // below and must stay intact.
      StoreU8(at + tm::kCellVertexHeight, heights[k]);
      const std::uint32_t xo = LoadU8(at + 0);
      const std::uint32_t zo = LoadU8(at + 2);
      // The offset counts sample steps from the cell's corner: cell 129 with offset 1 gives 259 *
      // 1024 - 262144 = 3072. Unsigned arithmetic lets negative cells wrap and convert back to the
      // right signed value.
      const auto wx = static_cast<std::int32_t>((2u * static_cast<std::uint32_t>(cx) + xo) * kSampleStep +
                                                static_cast<std::uint32_t>(kMapOrigin));
      const auto wz = static_cast<std::int32_t>((2u * static_cast<std::uint32_t>(cz) + zo) * kSampleStep +
                                                static_cast<std::uint32_t>(kMapOrigin));
      slot[k] = Vec{{IntToFloat(wx), FpuMul(IntToFloat(heights[k]), kHeightStep), IntToFloat(wz), 1.0f}};
    }
    // All eight triangles share the cell's kind, so it is looked up once, at the first hit.
    std::uint32_t kind = 0;
    bool kind_read = false;
    for (std::int32_t k = 1; k <= kGroundTriangles; ++k) {
      const Vec& a = slot[k];
      // The last triangle closes the fan on slot 1, which has the same height as slot 9.
      const Vec& c = k == kGroundTriangles ? slot[1] : slot[k + 1];
      // This corner order makes normals point up, toward negative y: on flat ground a = (0,0),
      // centre = (1024,1024) and c = (1024,0) in x and z give (0,-1,0).
      const Vec normal = FaceNormal(a, slot[0], c);
      if (IsZeroNormal(normal)) continue;
      const float length = Dot3(segment, normal);
      const float distance = Dot3(Sub3(a, s0), normal);
      // A segment of zero length or lying in the plane never crosses it.
      if (length == 0.0f) continue;
      if (MissesPlane(length, distance)) continue;
      Vec found;
      if (!HitInside(slot[0], a, c, normal, s0, segment, distance, length, &found)) continue;
      // The fan is tested to its end, because a segment can cross several triangles of uneven
      // ground and the nearest must win.
      if (found.v[3] < best.v[3]) {
        best = found;
        StoreVec(out_normal, normal);
        if (!kind_read) {
          kind = TerrainSurfaceKind(map, cx, cz);
          kind_read = true;
        }
        StoreU32(out_kind, kind);
      }
    }
    if (best.v[3] != 1.0f) break;
  }
  if (best.v[3] == 1.0f) return 0;
  // The fourth float still holds the fraction here and is replaced by 1.0. The normal and kind
  // were already stored when this hit was taken.
  StoreVec(out_point, Vec{{best.v[0], best.v[1], best.v[2], 1.0f}});
  return 1;
}

}  // namespace tavo::game
