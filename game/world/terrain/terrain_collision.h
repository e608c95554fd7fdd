// Where a line segment first meets the world: the ground of the current
// terrain area or an object standing on it. The segment is walked over the
// 2048-unit grid from its start, at most 16 cells; in each cell the object
// standing there is tested first, then the cell's 8 ground triangles, and the
// walk stops at the first cell with a hit.
#pragma once

#include <cstdint>

namespace tavo::game {

// The grid cell of a world coordinate: floor(c / 2048) + 128 (FPU rules; the
// integer conversion saturates).
std::int32_t TerrainCellIndex(float coordinate);

// Stores the cell at position `*count` of the map's collision cell list and
// counts it; returns 0 once the list holds its 16 cells (a full list takes no
// more), else 1.
std::int32_t AppendCollisionCell(std::uint32_t map, std::uint32_t* count, std::int32_t cell_x, std::int32_t cell_z);

// out = unit vector of (c - a) x (b - a), w = 0 (VU rules).
void TriangleFaceNormal(std::uint32_t out, std::uint32_t a, std::uint32_t b, std::uint32_t c);

// With the segment's plane distance `distance` (from the start to the
// triangle's plane along the normal) and its projected length `length`
// already known: returns 1 and writes the SegmentHit `out_hit` when the plane
// crossing lies inside the triangle p0, p1, p2 (points on or very near an edge
// count as inside), else 0.
std::int32_t TestTriangleHit(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t normal,
                             std::uint32_t start, std::uint32_t segment, float distance, float length,
                             std::uint32_t out_hit);

// Tests `count` CollisionTriangle records; `hit` (a SegmentHit) starts at
// fraction 1.0 and ends with the nearest hit, `out_normal` gets that
// triangle's normal. Returns 1 on a hit.
std::int32_t TestSegmentTriangles(std::uint32_t triangles, std::uint32_t count, std::uint32_t hit,
                                  std::uint32_t start, std::uint32_t end, std::uint32_t out_normal);

// Tests the object instance standing in the cell, if any, through the draw
// state's current-area tables; writes the mesh's surface word to `out_kind`
// once it has tested an instance.
std::int32_t TestSegmentCellObject(std::uint32_t draw_state, std::uint32_t hit, std::uint32_t start,
                                   std::uint32_t end, std::int32_t cell_x, std::int32_t cell_z,
                                   std::uint32_t out_normal, std::uint32_t out_kind);

// The surface kind (0..15) of a ground cell of the current area.
std::uint32_t TerrainSurfaceKind(std::uint32_t map, std::int32_t cell_x, std::int32_t cell_z);

// Returns 1 when the segment from `start` to `end` meets the ground or an
// object; then `out_point` = (x, y, z, 1.0), `out_normal` the face's unit
// normal and the word `out_kind` the surface kind. A miss writes none of them.
std::int32_t IntersectSegmentTerrain(std::uint32_t map, std::uint32_t out_point, std::uint32_t out_kind,
                                     std::uint32_t start, std::uint32_t end, std::uint32_t out_normal);

}  // namespace tavo::game
