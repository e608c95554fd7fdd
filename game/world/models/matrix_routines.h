// The game's own matrix and vector routines, used by the joint code and by
// the HUD, camera, effect, sky and hangar drawing next to the VU0 library
// (ps2lib/vu0_math.h), whose identity and product they duplicate with their
// own float rules. Matrices are four columns of four floats (column k at
// +16k, translation in column 3); M x v = col0 x + col1 y + col2 z + col3 w.
//
// Operands: the routines that work in their callers' scratch memory
// (TransformVector4, PostMultiplyMatrix, SinCosSeries) take host arrays,
// because they sit on the per-joint and per-effect paths and never read or
// write guest memory for their operands; a caller that keeps its vectors or
// matrices in guest memory reads them with LoadVector4 / LoadMatrix4 and
// writes the result back with StoreVector4 (world/sky/triangle_clipping.h) or
// StoreMatrix4. The other routines take guest addresses.
#pragma once

#include <array>
#include <cstdint>

namespace tavo::game {

// A vector of four floats (x, y, z, w) and a matrix of four columns of four
// floats, element [4c + r] = row r of column c, as in guest memory.
using Vector4 = std::array<float, 4>;
using Matrix4 = std::array<float, 16>;

// Game data: the sine and cosine coefficient tables of SinCosSeries, eight
// floats each (sine: x^3, x^5, ..., x^17; cosine: x^2, x^4, ..., x^16).
constexpr std::uint32_t kSineSeriesCoefficients = 0x2A15E0u;
constexpr std::uint32_t kCosineSeriesCoefficients = 0x2A1600u;

// Guest memory to and from the host operands (the words as they stand).
Vector4 LoadVector4(std::uint32_t address);
Matrix4 LoadMatrix4(std::uint32_t address);
void StoreMatrix4(std::uint32_t address, const Matrix4& m);

// out := m x v, each component summed column 0, 1, 2, 3 under the VU rules;
// out may be v.
void TransformVector4(Vector4& out, const Matrix4& m, const Vector4& v);
// dest := a x b (b applied first), VU rules; dest may be a or b (guest).
void MultiplyMatrix4x4(std::uint32_t dest, std::uint32_t a, std::uint32_t b);
// m := m x other, VU rules; other may be m.
void PostMultiplyMatrix(Matrix4& m, const Matrix4& other);
// sines := (sin x, sin y, sin z, 0), cosines := (cos x, cos y, cos z, 0) of
// angles x, y, z by the power series with the game's coefficient tables,
// without range reduction, VU rules. Reads the two tables from guest memory.
void SinCosSeries(const Vector4& angles, Vector4& sines, Vector4& cosines);
// dest := src x Ry x Rx x Rz of the guest angle vector (Z turns first);
// dest may be src. VU rules.
void RotateMatrixYXZ(std::uint32_t dest, std::uint32_t src, std::uint32_t angles);
void SetIdentityMatrix(std::uint32_t dest);
// diag(sx, sy, sz, 1.0), the floats stored as they are.
void SetScaleMatrix(float sx, float sy, float sz, std::uint32_t dest);
// v[k] := fminf(fmaxf(v[k], lo[k]), hi[k]) for the four components (IEEE
// rules: a NaN operand yields the other one).
void ClampVector4(std::uint32_t v, std::uint32_t lo, std::uint32_t hi);
// t^3 + b t (1 - t)^2 + c t^2 (1 - t), VU rules: a cubic ease from 0 to 1
// whose inner control points are b / 3 and c / 3.
float EvalCubicEase(float t, float b, float c);
// The distance of two guest points in the x-z plane (x at +0, z at +8), FPU
// rules.
float DistanceXZ(std::uint32_t a, std::uint32_t b);

}  // namespace tavo::game
