/*
 * Finds the ground under a point and tests rounds, segments and player aircraft against terrain
 * and units, all through guest addresses. The hit tests share a buffer the caller owns: a prepare
 * call has to fill it before the matching tests read it. A unit's shape flags choose its tests,
 * which run from cheap to exact: box, distance to its position, then mesh. The collision pass
 * lists the nearby units, then carries six probe points from their last places to their next ones.
 * A contact moves the aircraft at once, so later probes start from the corrected position. Mesh
 * tests share one triangle cache keyed by unit.
 */
#include "aircraft/player/ground_queries.h"

#include <algorithm>
#include <cmath>

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/scene_accessors.h"
#include "flight/unit_records.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_sets.h"
#include "world/sky/triangle_clipping.h"
#include "world/terrain/terrain_collision.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_models.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FloatBits;
using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;

namespace {

namespace af = aircraft_field;
namespace uf = unit_field;
namespace umt = unit_model_table_field;

// Unit fields of the queries beside those of unit_field: +72 the shape
// flags, +112 the reach and +116 the body radius.
constexpr std::uint32_t kUnitVelocity = unit_rec::kVelocity;
constexpr std::uint32_t kUnitShapeFlags = unit_rec::kFlagsA;
constexpr std::uint32_t kUnitReach = unit_rec::kSize;
constexpr std::uint32_t kUnitBodyRadius = unit_rec::kModelSize;
constexpr std::uint32_t kGunRoundVelocity = 32;

// Unit +72 shape flags.
constexpr std::uint32_t kShapeBox = 0x10000;
// Box, segment and mesh bits can be combined. Each one set adds a test that has to pass, in that
// order, before a hit counts.
constexpr std::uint32_t kShapeSegment = 0x20000;
constexpr std::uint32_t kShapeMesh = 0x40000;
constexpr std::uint32_t kShapeAny = kShapeBox | kShapeSegment | kShapeMesh;
// Selects the units whose mesh the aircraft's probes test. It is separate from kShapeMesh, which
// the round and segment tests read.
constexpr std::uint32_t kShapeAircraftMesh = 0x100000;
// Both bits are required: the check compares against the whole mask, so a unit with just one of
// them is skipped.
constexpr std::uint32_t kShapeSegmentTarget = 0x10000000u | 0x200000u;

// Unit +80 event flags raised here.
constexpr std::uint32_t kEventObjectContact = 0x40;
constexpr std::uint32_t kEventGroundContact = 0x80;

// Unit types of the collision code.
constexpr std::uint32_t kTypeMeshIsModelA = 141;
// For these two types UnitMesh takes the first model instance as the collision mesh instead of the
// second.
constexpr std::uint32_t kTypeMeshIsModelB = 142;
// A unit of this type gets its contact event from nearness alone and is kept off the list for the
// mesh test.
constexpr std::uint32_t kTypeContactOnly = 178;

// A unit model's collision mesh is its second instance.
constexpr std::uint32_t kModelInstanceBytes = 152;
// ModelInstance +52: the player model's six bounding floats.
constexpr std::uint32_t kInstanceBounds = 52;

// Mission context byte of the damage level.
constexpr std::uint32_t kContextDamageLevel = 40;

// Cache keys of the player aircraft's meshes: below every unit index and
// never -1, the key that marks the cache stale.
constexpr std::int32_t kStaleCacheKey = -1;
// Player 0 gives -2 and player 1 gives -3, so neither can match the stale key or a unit index.
std::int32_t PlayerCacheKey(std::int32_t player) { return -2 - player; }

void CopyVec(std::uint32_t dst, std::uint32_t src) { StoreVector4(dst, LoadVector4(src)); }

// FPU-rule sums and differences of all four components.
Vector4 FpuAdd4(const Vector4& a, const Vector4& b) {
  return Vector4{{FpuAdd(a[0], b[0]), FpuAdd(a[1], b[1]), FpuAdd(a[2], b[2]), FpuAdd(a[3], b[3])}};
}
Vector4 FpuSub4(const Vector4& a, const Vector4& b) {
  return Vector4{{FpuSub(a[0], b[0]), FpuSub(a[1], b[1]), FpuSub(a[2], b[2]), FpuSub(a[3], b[3])}};
}

// VU-rule vector operations of the distance test.
Vector4 VuSub3(const Vector4& a, const Vector4& b) {
  return Vector4{{VuSub(a[0], b[0]), VuSub(a[1], b[1]), VuSub(a[2], b[2]), 0.0f}};
}
Vector4 VuCross(const Vector4& a, const Vector4& b) {
  return Vector4{{VuSub(VuMul(a[1], b[2]), VuMul(a[2], b[1])),
              VuSub(VuMul(a[2], b[0]), VuMul(a[0], b[2])),
              VuSub(VuMul(a[0], b[1]), VuMul(a[1], b[0])), 0.0f}};
}
float VuDot(const Vector4& a, const Vector4& b) {
  // The x and y products are summed before z is added. Keep this order, since VU rounding can make
  // another order give a different last bit. The w components take no part.
  return VuAdd(VuAdd(VuMul(a[0], b[0]), VuMul(a[1], b[1])), VuMul(a[2], b[2]));
}
Vector4 VuScale3(const Vector4& a, float s) { return Vector4{{VuMul(a[0], s), VuMul(a[1], s), VuMul(a[2], s), 0.0f}}; }

// The count bounds loops that index both the unit table and the nearby list, so it is capped here
// rather than in each caller.
std::uint32_t UnitCount() {
  const std::uint32_t count = LoadU32(GetUnitTableInfo() + unit_header_field::kCount);
  if (count > kMaxUnits) {
    LogOnce("aircraft:collision-unit-count", platform::kLogWarn, "game",
            "Collision pass: unit count %u is past the unit table; only %u units are tested", count, kMaxUnits);
    return kMaxUnits;
  }
  return count;
}

// The unit's placement: identity rotated by its angles and translated by its
// position.
void UnitPlacement(std::uint32_t matrix, std::uint32_t unit, bool yxz) {
  // The rotation has to come before the translation, or the unit's position would be rotated too.
  // The collision pass asks for YXZ and the hit tests for ZXY; the two differ once more than one
  // angle is non-zero.
  sce::MakeUnitMatrix(matrix);
  if (yxz) {
    RotateMatrixYXZ(matrix, matrix, unit + uf::kAngles);
  } else {
    RotateMatrixZXY(matrix, matrix, unit + uf::kAngles);
  }
  sce::TranslateMatrix(matrix, matrix, unit + uf::kPosition);
}

// The collision mesh of unit `index` (0 for none) and its cache key.
std::uint32_t UnitMesh(std::uint32_t table, std::int32_t index, std::int32_t* key) {
  if (index == 0 || index == 1) {
    *key = PlayerCacheKey(index);
    const std::uint32_t meshes = LoadU32(LoadU32(kFlightModelSetWord) + model_set_field::kCollisionInstances);
    const std::uint32_t mesh = LoadU32(meshes + 4 * static_cast<std::uint32_t>(index));
    // Zero is checked before the offset is added; otherwise a missing mesh would come back as
    // address 152 and look valid.
    return mesh == 0 ? 0 : mesh + kModelInstanceBytes;
  }
  if (index < 0 || static_cast<std::uint32_t>(index) >= UnitCount()) {
    LogOnce("aircraft:mesh-unit-index", platform::kLogWarn, "game",
            "TestSegmentAgainstMesh: unit index %d is outside the unit table; no mesh", index);
    // The key is left stale here, and the caller returns on mesh 0 before it touches the cache.
    return 0;
  }
  *key = index;
  const auto i = static_cast<std::uint32_t>(index);
  const std::uint32_t unit = GetUnitByIndex(i);
  // The lookup goes from the table entry of the unit index to the variant picked by the unit's own
  // variant byte, and from there to that variant's instances.
  const std::uint32_t entry = LoadU32(table + umt::kEntries) + kUnitModelEntrySize * i;
  const std::uint32_t variants = LoadU32(entry + unit_model_entry_field::kVariants);
  const std::uint32_t model =
      LoadU32(variants + kUnitModelVariantSize * LoadU8(unit + uf::kVariant) + unit_model_variant_field::kInstances);
  const std::uint32_t type = LoadU8(unit + uf::kType);
  return type == kTypeMeshIsModelA || type == kTypeMeshIsModelB ? model : model + kModelInstanceBytes;
}

// Moves the aircraft so that its probe point `offset` lands on `hit` pushed
// out along `normal` after this frame's movement: the slot takes the point.
void PushOut(std::uint32_t unit, std::uint32_t offset, std::uint32_t slot, std::uint32_t hit, std::uint32_t normal) {
  // Solves for the position that puts the probe at hit + normal once the velocity is added. On one
  // axis, hit 10, offset 2, velocity 3 and normal 1 give q = 10 - 2 - 3 + 1 = 6; moving by 3 and
  // adding the offset gives 11. The slot receives 6 + 2 = 8.
  const Vector4 o = LoadVector4(offset);
  const Vector4 q = FpuAdd4(FpuSub4(FpuSub4(LoadVector4(hit), o), LoadVector4(unit + kUnitVelocity)), LoadVector4(normal));
  StoreVector4(slot, FpuAdd4(q, o));
  StoreVector4(unit + uf::kPosition, q);
  // The four-component sums also ran over w, so w is set back to 1 for the position and 0 for the
  // velocity.
  StoreF32(unit + uf::kPosition + 12, 1.0f);
  StoreF32(unit + kUnitVelocity + 12, 0.0f);
}

// The segment from P to P + step, for the round or segment of a test buffer.
void SegmentEnd(std::uint32_t end, std::uint32_t position, std::uint32_t step) { sce::AddVectors(end, position, step); }

// The mesh test of a unit hit by the segment start-end; the hit at `hit`.
std::int32_t HitUnitMesh(std::uint32_t unit, std::uint32_t hit, std::uint32_t start, std::uint32_t end,
                         std::uint32_t normal) {
  // The unit's spawn index byte serves as the mesh index, so a value of 0 or 1 selects a player
  // aircraft's mesh.
  GuestFrame frame(64);
  const std::uint32_t matrix = frame.at(0);
  UnitPlacement(matrix, unit, false);
  return TestSegmentAgainstMesh(GetUnitModelTable(), hit, start, end, matrix, normal, LoadU8(unit + uf::kSpawnIndex));
}

// A comparison whose difference is -0 counts as inside.
bool Above(float difference) { return difference > 0.0f || FloatBits(difference) == 0x80000000u; }

}  // namespace

float ProbeGroundHeight(std::uint32_t map, std::uint32_t p) {
  GuestFrame frame(144);
  const std::uint32_t start = frame.at(0), end = frame.at(16), hit = frame.at(32), normal = frame.at(48);
  const std::uint32_t surface = frame.at(64);
  CopyVec(start, p);
  // Up is negative y. The tallest coarse height is 255 * -80 = -20400, so a start at -20480 lies
  // above it. x and z stay those of p, which keeps the segment vertical.
  StoreF32(start + 4, -20480.0f);
  CopyVec(end, p);
  StoreF32(end + 4, 64.0f);
  IntersectSegmentTerrain(map, hit, surface, start, end, normal);
  return LoadF32(hit + 4);
}

float CoarseTerrainHeightAt(std::uint32_t map, std::uint32_t p) {
  const auto cell = [](float v) {
    // Cells are 2048 wide and cell 128 begins at 0. Taking 1 off a negative value matters at exact
    // multiples: -2048 becomes -2049, shifts to -2 and gives cell 126, where the plain shift would
    // give 127.
    const std::int32_t i = FpuFloatToInt(v);
    return ((i < 0 ? guest::WrapSub(i, 1) : i) >> 11) + 128;
  };
  // The cell beyond the position's in x and z.
  const std::int32_t cx = cell(LoadF32(p)) + 1;
  const std::int32_t cz = cell(LoadF32(p + 8)) + 1;
  // The clamped indices pick the block alone; the place inside it comes from the unclamped low
  // bits. Beyond the map the edge block therefore repeats: cx 260 uses block column 15 and column
  // 260 & 15 = 4.
  const auto xx = static_cast<std::uint32_t>(std::clamp(cx, 0, 255));
  const auto zz = static_cast<std::uint32_t>(std::clamp(cz, 0, 255));
  const std::uint32_t block = (zz & 0xF0u) | (xx >> 4);
  // A block has 16 rows of 32 two-byte entries, which makes the 1024 bytes per block used below.
  // Columns 0 to 15 are read, and of each entry the first byte.
  const std::uint32_t offset = ((static_cast<std::uint32_t>(cz) & 0xFu) * 32 + (static_cast<std::uint32_t>(cx) & 0xFu)) * 2;
  const std::uint32_t area = LoadU32(map + terrain_map::kAreas);
  const std::uint32_t table = LoadU32(area + terrain_area::kHeightCellTable);
  const std::uint32_t data = LoadU32(area + terrain_area::kHeightData);
  const std::uint32_t h = LoadU8(data + LoadU8(table + block) * 1024 + offset);
  // One height step is 80 units upwards, so a byte of 10 gives y -800.0.
  return static_cast<float>(h) * -80.0f;
}

std::uint32_t GroundSurfaceTypeAt(std::uint32_t map, std::uint32_t p) {
  const auto index = [](float v) {
    // The division truncates towards zero, so without the extra 1 for v >= 0 both sides of zero
    // would share an index. 100.0 gives 128, -100.0 gives 127 and -3000.0 gives 126.
    std::int32_t k = FpuFloatToInt(v) / 2048 + 127 + (v >= 0.0f ? 1 : 0);
    std::int32_t folded = k < 0 ? (k & 0xF) : k;
    // Indices off the map keep their low four bits inside the edge block: 258 becomes 242 and -1
    // becomes 15. This keeps the table lookup within 0 to 255.
    if (folded >= 256) folded = (k & 0xF) | 0xF0;
    return static_cast<std::uint32_t>(folded);
  };
  const std::uint32_t a = index(LoadF32(p));
  const std::uint32_t b = index(LoadF32(p + 8));
  // The high four bits of both indices form the block number and the low four bits the cell in it.
  // A block is 256 cells of two bytes, hence the factor 512.
  const std::uint32_t block = (a >> 4) + (b & ~0xFu);
  const std::uint32_t cell = ((b << 4) & 0xFFu) | (a & 0xFu);
  const std::uint32_t table = LoadU32(map + terrain_map::kAttributeTable);
  const std::uint32_t data = LoadU32(map + terrain_map::kAttributeGrid);
  // The type is in the top four bits of the cell, so 0x3ABC gives 3.
  return LoadU16(data + LoadU8(table + block) * 512 + cell * 2) >> 12;
}

std::int32_t TestSegmentAgainstMesh(std::uint32_t table, std::uint32_t out_point, std::uint32_t start,
                                    std::uint32_t end, std::uint32_t matrix, std::uint32_t out_normal,
                                    std::int32_t index) {
  const Vector4 s = LoadVector4(start), e = LoadVector4(end);
  // A segment of no length is a miss and leaves the cache as it was. w is not compared.
  if (s[0] == e[0] && s[1] == e[1] && s[2] == e[2]) return 0;
  std::int32_t key = kStaleCacheKey;
  const std::uint32_t mesh = UnitMesh(table, index, &key);
  if (mesh == 0) return 0;
  const std::uint32_t triangles = table + umt::kTriangles;
  // On a key match the matrix is ignored and the triangles stay at the placement of their last
  // build. A caller that needs a moved unit's new placement has to have the key marked stale
  // first.
  if (key != LoadS32(table + umt::kCachedUnit)) {
    StoreU32(table + umt::kCachedUnit, static_cast<std::uint32_t>(key));
    const std::uint32_t needed = CountMeshTriangles(mesh);
    if (needed > kMeshCacheTriangles) {
      LogOnce("aircraft:mesh-cache-full", platform::kLogWarn, "game",
              "TestSegmentAgainstMesh: the mesh of unit %d has %u triangles; only the first %u are tested", index,
              needed, kMeshCacheTriangles);
    }
    // The limit passed here is what keeps the build inside the cache; the check above just logs.
    StoreU32(table + umt::kTriangleCount, BuildMeshTriangles(mesh, triangles, matrix, kMeshCacheTriangles));
  }
  // The count is read back from guest memory, so it is capped again before it bounds the triangle
  // loop.
  const std::uint32_t count = std::min(LoadU32(table + umt::kTriangleCount), kMeshCacheTriangles);
  return TestSegmentTriangles(triangles, count, out_point, start, end, out_normal);
}

float PointSegmentDistance(std::uint32_t /*unused*/, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const Vector4 pa = LoadVector4(a), pb = LoadVector4(b), pc = LoadVector4(c);
  const Vector4 ab = VuSub3(pb, pa);
  // The double cross product points from the line a-b towards c, at right angles to the line. With
  // a at the origin, b = (10, 0, 0) and c = (0, 3, 0) the inner product is (0, 0, -30) and n is
  // (0, 300, 0), which scales to (0, 1, 0).
  Vector4 n = VuCross(ab, VuCross(VuSub3(pc, pa), ab));
  // A zero length gives the largest float with the zero's sign.
  n = VuScale3(n, VuDiv(1.0f, VuSqrt(VuDot(n, n))));
  // Signed by the side c lies on; in the example above d is -3 and the distance 3. If c is on the
  // line, n stays zero and so does d.
  const float d = VuDot(VuSub3(pa, pc), n);
  const float along = std::fabs(d);
  const Vector4 foot = VuSub3(pa, VuScale3(n, d));
  const Vector4 ba = VuSub3(pa, pb);
  if (!(VuDot(ba, ba) < VuDot(foot, foot))) return along;
  const Vector4 bc = VuSub3(pb, pc), ac = VuSub3(pa, pc);
  // Comparing the squared distances to the two ends leaves a single root to take.
  return VuSqrt(std::min(VuDot(bc, bc), VuDot(ac, ac)));
}

std::int32_t SegmentPassesNearPoint(float r, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // The comparison is strict: a distance equal to r is a miss.
  return r > PointSegmentDistance(0, a, b, c) ? 1 : 0;
}

void BuildSweptBox(float h, std::uint32_t box, std::uint32_t v) {
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    const float step = LoadF32(v + 4 * axis);
    const bool back = step < 0.0f;
    // A negative step extends the minimum and any other step the maximum. With h 5 and a step of
    // -20 the axis runs from -25 to 5; with a step of 20, from -5 to 25.
    StoreF32(box + swept_box_field::kMin + 4 * axis, FpuAdd(-h, back ? step : 0.0f));
    StoreF32(box + swept_box_field::kMax + 4 * axis, FpuAdd(h, back ? 0.0f : step));
  }
}

std::int32_t SweptBoxTouchesUnit(float r, std::uint32_t box, std::uint32_t p, std::uint32_t q) {
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    const float offset = VuSub(LoadF32(p + 4 * axis), LoadF32(q + 4 * axis));
    const float low = VuSub(LoadF32(box + swept_box_field::kMin + 4 * axis), r);
    const float high = VuAdd(LoadF32(box + swept_box_field::kMax + 4 * axis), r);
    // Equality gives a difference of +0 and counts as outside. One failing axis is enough to
    // return 0.
    if (!Above(VuSub(offset, low)) || !Above(VuSub(high, offset))) return 0;
  }
  return 1;
}

void PrepareGunRoundTest(std::uint32_t buffer, std::uint32_t round) {
  // The round is stored by address, not copied, so the tests read its position and velocity as
  // they are at the time of the call. The box is fixed here and has to be prepared again once the
  // velocity changes.
  StoreU32(buffer + hit_test_field::kRound, round);
  BuildSweptBox(5.0f, buffer + hit_test_field::kBox, round + kGunRoundVelocity);
}

std::int32_t TestGunRoundAgainstUnit(std::uint32_t buffer, std::uint32_t unit) {
  const std::uint32_t shape = LoadU32(unit + kUnitShapeFlags);
  if ((shape & kShapeAny) == 0) return 0;
  const std::uint32_t round = LoadU32(buffer + hit_test_field::kRound);
  const float reach = LoadF32(unit + kUnitReach);
  if ((shape & kShapeBox) != 0) {
    if (SweptBoxTouchesUnit(reach, buffer + hit_test_field::kBox, round, unit + uf::kPosition) == 0) return 0;
    // With no finer test asked for, passing the box is already a hit.
    if ((shape & (kShapeSegment | kShapeMesh)) == 0) return 1;
  }
  GuestFrame frame(64);
  const std::uint32_t end = frame.at(0), hit = frame.at(16), normal = frame.at(32);
  SegmentEnd(end, round, round + kGunRoundVelocity);
  if ((shape & kShapeSegment) != 0) {
    if (SegmentPassesNearPoint(reach, round, end, unit + uf::kPosition) == 0) return 0;
    if ((shape & kShapeMesh) == 0) return 1;
  }
  if (HitUnitMesh(unit, hit, round, end, normal) == 0) return 0;
  // A mesh hit moves the round itself to the hit point and keeps its w. Hits decided by the box or
  // the distance leave the round where it was, and later tests with this buffer start from the new
  // position.
  for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(round + k, LoadF32(hit + k));
  return 1;
}

std::int32_t TestGunRoundAgainstGround(std::uint32_t buffer, std::uint32_t out_point, std::uint32_t out_surface,
                                       std::uint32_t out_normal) {
  const std::uint32_t round = LoadU32(buffer + hit_test_field::kRound);
  GuestFrame frame(16);
  // Starts at the round's current position, which an earlier mesh hit may have moved.
  SegmentEnd(frame.at(0), round, round + kGunRoundVelocity);
  return IntersectSegmentTerrain(GetTerrainMap(), out_point, out_surface, round, frame.at(0), out_normal);
}

void PrepareSegmentTest(std::uint32_t buffer, std::uint32_t rotation, std::uint32_t position,
                        std::uint32_t velocity, std::uint32_t shooter) {
  CopyVec(buffer + hit_test_field::kRotation, rotation);
  CopyVec(buffer + hit_test_field::kPosition, position);
  CopyVec(buffer + hit_test_field::kVelocity, velocity);
  StoreU32(buffer + hit_test_field::kShooter, shooter);
  // A half size of 0 makes the box just the extent of the step; the unit's reach is added during
  // the test.
  BuildSweptBox(0.0f, buffer + hit_test_field::kBox, velocity);
}

std::int32_t TestSegmentAgainstUnit(std::uint32_t buffer, std::uint32_t unit, std::uint32_t out_point,
                                    std::uint32_t out_normal, std::uint32_t index) {
  const std::uint32_t shape = LoadU32(unit + kUnitShapeFlags);
  // Keeps a segment from hitting the unit that fired it.
  if (index == LoadU32(buffer + hit_test_field::kShooter)) return 0;
  if ((shape & kShapeSegmentTarget) != kShapeSegmentTarget || (shape & kShapeAny) == 0) return 0;
  const std::uint32_t position = buffer + hit_test_field::kPosition;
  const float reach = LoadF32(unit + kUnitReach);
  if ((shape & kShapeBox) != 0) {
    if (SweptBoxTouchesUnit(reach, buffer + hit_test_field::kBox, position, unit + uf::kPosition) == 0) return 0;
    if ((shape & (kShapeSegment | kShapeMesh)) == 0) {
      // Without a mesh there is no exact point, so the unit's position is reported and out_normal
      // is not written. Callers cannot rely on the normal after such a hit.
      CopyVec(out_point, unit + uf::kPosition);
      return 1;
    }
  }
  GuestFrame frame(32);
  const std::uint32_t end = frame.at(0), hit = frame.at(16);
  SegmentEnd(end, position, buffer + hit_test_field::kVelocity);
  if ((shape & kShapeSegment) != 0) {
    if (SegmentPassesNearPoint(reach, position, end, unit + uf::kPosition) == 0) return 0;
    if ((shape & kShapeMesh) == 0) {
      CopyVec(out_point, unit + uf::kPosition);
      return 1;
    }
  }
  if (HitUnitMesh(unit, hit, position, end, out_normal) == 0) return 0;
  CopyVec(out_point, hit);
  // Marks the result as a point, whatever w the mesh test left in the hit.
  StoreF32(out_point + 12, 1.0f);
  return 1;
}

// The outputs are ordered point, normal, surface here, but point, surface, normal in
// TestGunRoundAgainstGround. All are plain addresses, so the compiler will not catch a swap.
std::int32_t TestSegmentAgainstGround(std::uint32_t buffer, std::uint32_t out_point, std::uint32_t out_normal,
                                      std::uint32_t out_surface) {
  const std::uint32_t position = buffer + hit_test_field::kPosition;
  GuestFrame frame(16);
  SegmentEnd(frame.at(0), position, buffer + hit_test_field::kVelocity);
  return IntersectSegmentTerrain(GetTerrainMap(), out_point, out_surface, position, frame.at(0), out_normal);
}

// --- The collision pass ---------------------------------------------------------------------------

namespace {

// Layout of the pass's 1568-byte frame.
constexpr std::uint32_t kFrameBytes = 1568;
// The list has 1024 bytes up to the work area, one word per unit index, so it holds 256 units.
constexpr std::uint32_t kNearbyList = 0;
constexpr std::uint32_t kWorkArea = 1024;
// The six points take bytes 1344 to 1440, between the work area's segment ends, which stop at
// 1152, and its surface record at 1456. Work offsets 320 to 416 are therefore taken.
constexpr std::uint32_t kLocalPoints = 1344;
// Inside the work area.
constexpr std::uint32_t kWorkHit = 0;
constexpr std::uint32_t kWorkNormal = 16;
constexpr std::uint32_t kWorkMatrix = 32;
constexpr std::uint32_t kWorkStart = 96;
constexpr std::uint32_t kWorkEnd = 112;
constexpr std::uint32_t kWorkSurface = 432;

// The limit is on the summed strength of all terrain contacts in the pass. With a unit normal, one
// contact exceeds it from about 18 degrees to the surface; several shallower ones can do so
// together.
constexpr std::int32_t kSevereImpact = 30;
constexpr std::int32_t kFullDamage = 100;
constexpr std::int32_t kWreckDamage = 1000;

void OrU16(std::uint32_t address, std::uint32_t bits) {
  StoreU16(address, static_cast<std::uint16_t>(LoadU16(address) | bits));
}

// Where the probe point at `offset` will be after this frame's move: offset
// + position + velocity, summed in that order (the FPU sums round).
Vector4 NextProbePoint(std::uint32_t unit, std::uint32_t offset) {
  return FpuAdd4(FpuAdd4(LoadVector4(offset), LoadVector4(unit + uf::kPosition)), LoadVector4(unit + kUnitVelocity));
}

}  // namespace

void FindNearbyUnits(std::uint32_t nearby, std::uint32_t unit, std::int32_t reach, std::uint32_t own) {
  const std::uint32_t count = UnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t slot = nearby + 4 * i;
    // Cleared first, so each early exit below leaves the unit marked as not nearby.
    StoreU32(slot, 0);
    if (i == own) continue;
    const std::uint32_t other = GetUnitByIndex(i);
    const std::uint32_t flags = LoadU32(other + uf::kFlags);
    if ((flags & unit_flag::kActive) == 0) continue;
    const bool player = (flags & unit_flag::kAlive) != 0;
    // Units without the alive flag need both a kind of at least 2 and a model to be considered.
    const bool recorded = LoadU8(other + uf::kKind) >= 2 && (flags & unit_flag::kHasModel) != 0;
    if (!player && !recorded) continue;
    // The caller truncates the aircraft's reach to an integer, so 12.9 counts as 12. The limit
    // itself is outside.
    const float limit = FpuAdd(LoadF32(other + kUnitBodyRadius), FpuFromDouble(reach));
    if (!(Distance3(other + uf::kPosition, unit + uf::kPosition) < limit)) continue;
    if (LoadU8(other + uf::kType) == kTypeContactOnly) {
      // Stores the aircraft's index as the attacker, raises the event and leaves the slot at 0, so
      // no mesh test follows.
      guest::StoreU8(other + uf::kAttacker, static_cast<std::uint8_t>(own));
      StoreU32(other + uf::kHits, LoadU32(other + uf::kHits) | kEventObjectContact);
      continue;
    }
    StoreU32(slot, 1);
  }
}

std::int32_t CollideProbeWithUnits(std::uint32_t nearby, std::uint32_t unit, std::uint32_t slot, std::uint32_t offset,
                                   std::uint32_t start, std::uint32_t end, std::uint32_t work) {
  const std::uint32_t count = UnitCount();
  const std::uint32_t matrix = work + kWorkMatrix, hit = work + kWorkHit, normal = work + kWorkNormal;
  std::int32_t contacts = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (LoadU32(nearby + 4 * i) != 1) continue;
    const std::uint32_t other = GetUnitByIndex(i);
    if ((LoadU32(other + kUnitShapeFlags) & kShapeAircraftMesh) == 0) continue;
    UnitPlacement(matrix, other, true);
    // With one candidate the triangles built for the first probe serve the others. Two candidates
    // make the key alternate, so the cache is rebuilt for each test.
    if (TestSegmentAgainstMesh(GetUnitModelTable(), hit, start, end, matrix, normal, static_cast<std::int32_t>(i)) ==
        0) {
      continue;
    }
    // The segment stays the same for all candidates while the position is overwritten, so if
    // several units are hit the last one decides where the aircraft ends up. Each of them still
    // counts as a contact.
    PushOut(unit, offset, slot, hit, normal);
    StoreU32(other + uf::kHits, LoadU32(other + uf::kHits) | kEventObjectContact);
    ++contacts;
  }
  return contacts;
}

std::int32_t CollideProbePoint(std::uint32_t unit, std::uint32_t aircraft, std::uint32_t offset, std::uint32_t slot,
                               std::uint32_t nearby, std::uint32_t work, std::uint32_t terrain_bit,
                               std::uint32_t object_bit, std::int32_t* terrain_sum, std::int32_t* object_sum) {
  const std::uint32_t start = work + kWorkStart, next = work + kWorkEnd;
  const std::uint32_t hit = work + kWorkHit, normal = work + kWorkNormal;
  StoreVector4(next, NextProbePoint(unit, offset));
  // The slot still holds the point of the previous pass, so it has to be copied before the next
  // line replaces it. Testing from old to new point covers the whole movement, so a fast aircraft
  // cannot skip over thin ground.
  CopyVec(start, slot);
  CopyVec(slot, next);
  std::int32_t result = 0;
  if (IntersectSegmentTerrain(GetTerrainMap(), hit, work + kWorkSurface, start, next, normal) == 1) {
    // This changes the unit's position, so the probes after this one compute their next points
    // from the corrected place.
    PushOut(unit, offset, slot, hit, normal);
    *terrain_sum += ImpactStrength(unit + kUnitVelocity, normal);
    OrU16(aircraft + af::kProbeContacts, terrain_bit);
    result = 1;
  }
  if ((LoadU32(unit + uf::kFlags) & unit_flag::kAlive) != 0) {
    // Uses the segment from before any terrain push; a unit hit then replaces the position the
    // terrain push set.
    const std::int32_t contacts = CollideProbeWithUnits(nearby, unit, slot, offset, start, next, work);
    *object_sum += contacts;
    if (contacts > 0) OrU16(aircraft + af::kProbeContacts, object_bit);
  }
  // Reports terrain contact alone; unit contacts go out through object_sum.
  return result;
}

std::int32_t ImpactStrength(std::uint32_t v, std::uint32_t n) {
  GuestFrame frame(16);
  sce::NormalizeVector(frame.at(0), v);
  const float d = VuDot(LoadVector4(frame.at(0)), LoadVector4(n));
  const std::int32_t k = FpuFloatToInt(std::fabs(d) * 100.0f);
  // The sign of the dot product is dropped, so the normal's direction does not matter. A dot of
  // 0.25 gives 25, while 0.004 truncates to 0 and is raised to 1, because the pass takes a terrain
  // sum above 0 as proof of contact.
  return k == 0 ? 1 : k;
}

void UpdateAircraftCollisions(std::uint32_t player) {
  const std::uint32_t unit = GetUnitByIndex(player);
  const std::uint32_t aircraft = LoadU32(unit + uf::kAircraft);
  GuestFrame frame(kFrameBytes);
  const std::uint32_t nearby = frame.at(kNearbyList), work = frame.at(kWorkArea);
  const auto local = [&](std::uint32_t i) { return frame.at(kLocalPoints + 16 * i); };
  const auto slot = [&](std::uint32_t i) { return aircraft + af::kProbePoints + af::kProbePointStride * i; };

  FindNearbyUnits(nearby, unit, FpuFloatToInt(LoadF32(unit + kUnitReach)), player);
  StoreU16(aircraft + af::kProbeContacts, 0);
  StoreU16(aircraft + af::kProbeContactCount, 0);

  // The probe offsets: nose and tail, right and left, top and bottom.
  const std::uint32_t instance =
      LoadU32(LoadU32(LoadU32(kFlightModelSetWord) + model_set_field::kInstances) + 4 * player);
  const std::uint32_t bounds = LoadU32(instance + kInstanceBounds);
  float f[6];
  for (std::uint32_t k = 0; k < 6; ++k) f[k] = LoadF32(bounds + 4 * k);
  // The order is fixed: the index also selects the contact bits, and the test after the loop takes
  // points 0, 1 and 5 as nose, tail and bottom. With y growing downwards, the top is f[1] and the
  // bottom f[4].
  const Vector4 axes[6] = {{{0, 0, f[5], 1}}, {{0, 0, f[2], 1}}, {{f[3], 0, 0, 1}},
                       {{f[0], 0, 0, 1}}, {{0, f[1], 0, 1}}, {{0, f[4], 0, 1}}};
  for (std::uint32_t i = 0; i < 6; ++i) {
    StoreVector4(local(i), axes[i]);
    RotateVectorByAngles(local(i), unit + uf::kAngles, local(i));
  }

  const std::uint32_t state = LoadU32(aircraft + af::kStateFlags);
  // After a reseed request the old probe points are not usable as segment starts. The slots take
  // the next points without testing, so a jump in position is not swept as movement. The contact
  // words stay 0 and the damage is left alone.
  if ((state & aircraft_flag::kReseedProbes) != 0) {
    StoreU32(aircraft + af::kStateFlags, state & ~aircraft_flag::kReseedProbes);
    for (std::uint32_t i = 0; i < 6; ++i) StoreVector4(slot(i), NextProbePoint(unit, local(i)));
    return;
  }

  std::int32_t terrain_sum = 0, object_sum = 0, hits = 0;
  for (std::uint32_t i = 0; i < 6; ++i) {
    hits += CollideProbePoint(unit, aircraft, local(i), slot(i), nearby, work, probe_contact::kTerrain[i],
                              probe_contact::kObject[i], &terrain_sum, &object_sum);
  }

  // The segment from the nose point to the tail point.
  const std::uint32_t start = work + kWorkStart, end = work + kWorkEnd;
  const std::uint32_t hit = work + kWorkHit, normal = work + kWorkNormal;
  // The loop has already advanced the slots, so this joins this frame's nose and tail and catches
  // ground that reaches the fuselage between the probes.
  CopyVec(start, slot(0));
  CopyVec(end, slot(1));
  if (IntersectSegmentTerrain(GetTerrainMap(), hit, work + kWorkSurface, start, end, normal) == 1) {
    // The bottom point is the one pushed out, so the aircraft is placed with its underside, not
    // its nose, at the hit.
    PushOut(unit, local(5), slot(5), hit, normal);
    terrain_sum += ImpactStrength(unit + kUnitVelocity, normal);
    OrU16(aircraft + af::kProbeContacts, probe_contact::kSweptTerrain);
    ++hits;
  }
  if ((LoadU32(unit + uf::kFlags) & unit_flag::kAlive) != 0) {
    const std::int32_t contacts = CollideProbeWithUnits(nearby, unit, slot(5), local(5), start, end, work);
    object_sum += contacts;
    if (contacts > 0) OrU16(aircraft + af::kProbeContacts, probe_contact::kSweptObject);
  }

  const std::uint32_t damage = aircraft + af::kCollisionDamage;
  const std::uint32_t level = GetMissionContextByte(kContextDamageLevel);
  if (terrain_sum > kSevereImpact) {
    StoreU32(damage, kFullDamage);
  } else if (level == 0) {
    // Levels 0 and 1 reduce the damage already stored rather than using this pass's sum, and do so
    // with or without a contact. If nothing else writes the word, 100 becomes 25 and then 6 at
    // level 0.
    StoreU32(damage, static_cast<std::uint32_t>(LoadS32(damage) / 4));
  } else if (level == 1) {
    StoreU32(damage, static_cast<std::uint32_t>(LoadS32(damage) / 2));
  } else if (level == 2) {
    // The sum is 30 or less here, since larger ones took the first branch. With no contact this
    // sets the damage to 0.
    StoreU32(damage, static_cast<std::uint32_t>(terrain_sum));
  } else if (terrain_sum > 0) {
    // At level 3 and above, even the weakest contact gives full damage; without one the stored
    // value stays.
    StoreU32(damage, kFullDamage);
  }
  if (terrain_sum > 0) {
    StoreU32(unit + uf::kHits, LoadU32(unit + uf::kHits) | kEventGroundContact);
    StoreU32(aircraft + af::kImpactSurface, LoadU32(work + kWorkSurface));
  }
  // Has to follow the chain above, whose result it replaces. hits counts terrain contacts of the
  // six probes and the nose-to-tail segment, so two of them at level 2 or higher are enough.
  if (hits > 1 && level > 1) StoreU32(damage, kWreckDamage);
  // Unit contacts raise the event and enter the count below, but add nothing to the damage in this
  // pass.
  if (object_sum > 0) StoreU32(unit + uf::kHits, LoadU32(unit + uf::kHits) | kEventObjectContact);
  StoreU16(aircraft + af::kProbeContactCount, static_cast<std::uint16_t>(hits + object_sum));
}

}  // namespace tavo::game
