// Cheap visibility tests of points and segments against a clip volume: a
// caller loads a matrix (normally a camera's world-to-clip matrix) into the
// four clip-test registers once and tests any number of points or segments
// against it. The registers are module state, kept until the next load, so a
// test without a load uses the previous caller's matrix. VU float rules.
//
// A transformed point (x, y, z, w) is inside when |x|, |y| and |z| are all at
// most |w|; a point on a face of the volume is inside.
#pragma once

#include <cstdint>

namespace tavo::game {

// Copies the four 16-byte columns at `matrix` into the clip-test registers.
void LoadClipTestMatrix(std::uint32_t matrix);
// Transforms the guest point (four floats) by the registers, stores the
// result at `out` (16 bytes) and returns 1 when it is outside, else 0.
std::int32_t ClipTestPoint(std::uint32_t point, std::uint32_t out);
// Transforms both guest points, stores at `out` the one with the smaller w
// (a on ties) and returns bit 0 set when b is outside, bit 1 when a is.
std::int32_t ClipTestSegment(std::uint32_t a, std::uint32_t b, std::uint32_t out);

}  // namespace tavo::game
