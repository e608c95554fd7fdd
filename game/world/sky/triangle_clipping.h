// Clipping of triangles on the CPU for the effect draws that write their own
// packets, the fan vertex writer for the clipped polygons, and the vector
// store the drawing code shares. VU float rules throughout.
//
// A clipped vertex record is 48 bytes: attribute A (normally S, T, Q and a
// fourth value), attribute B (normally R, G, B, A as floats) and the
// position, each four floats; positions stay in the input space.
#pragma once

#include <cstdint>

#include "world/models/matrix_routines.h"

namespace tavo::game {

// The most vertices a clipped triangle keeps: three plus one per plane.
constexpr std::int32_t kMaxClippedVertices = 9;
constexpr std::uint32_t kClippedRecordBytes = 48;

// Writes the four words of v at the guest address.
void StoreVector4(std::uint32_t address, const Vector4& v);

// Clips the triangle of the three attribute-A vectors at `a`, the three
// attribute-B vectors at `b` and the three positions at `positions` against
// the clip volume |x|, |y|, |z| <= |w| of `matrix` (four columns, normally a
// camera's world-to-clip matrix) and writes the polygon's records at `out`
// (room for nine). Returns the vertex count: 0 when nothing is left, 3 for
// a triangle wholly inside (its vertices unchanged), else 3 to 9.
std::int32_t ClipTriangle(std::uint32_t out, std::uint32_t matrix, std::uint32_t a, std::uint32_t b,
                          std::uint32_t positions);

// Fade parameters at the address WriteClippedFanVertices takes: fade =
// scale x (base + depth factor x w), limited to `limit`.
namespace fan_fade_field {
constexpr std::uint32_t kBase = 0;
constexpr std::uint32_t kScale = 4;
constexpr std::uint32_t kDepthFactor = 8;
constexpr std::uint32_t kLimit = 12;
}  // namespace fan_fade_field

// Turns `count` clipped records into 48-byte PACKED ST, RGBAQ, XYZF2 vertex
// data at `out` for a triangle fan: attribute A divided by the screen w, the
// colour from attribute B with the fade as alpha, the screen position in
// 12.4 and the fade as fog. `matrix` is normally the world-to-screen matrix.
// Returns the address after the last vertex.
std::uint32_t WriteClippedFanVertices(std::uint32_t out, std::uint32_t records, std::uint32_t matrix,
                                      std::uint32_t fade, std::int32_t count);

}  // namespace tavo::game
