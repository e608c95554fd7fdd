// The game's own 3D maths: look-at, view, projection and screen matrices of a
// camera record, rotation by an angle vector in the game's axis order (Z, then
// X, then Y) with angle wrapping, angles back from matrices and points,
// lengths and distances, triangle normals, and the random table that effects
// and AI draw from. Vectors (four floats) and matrices (four columns, element
// 4c + r at byte 4 x (4c + r)) are guest addresses. Each float operation uses
// the rule family the game's code used (FPU, VU or plain single precision).
#pragma once

#include <cstdint>

namespace tavo::game {

// The random table: 512 floats, read in turn from the index word, which
// counts up without wrapping (entry = index & 0x1FF).
constexpr std::uint32_t kRandomTable = 0x411998u;
constexpr std::uint32_t kRandomTableIndex = 0x411780u;
constexpr std::uint32_t kRandomTableEntries = 512;

// Angle wrapping constants of the executable's data, per axis X, Y, Z: the
// upper bound and the step taken off above it, the lower bound and the step
// added below it.
constexpr std::uint32_t kAngleWrapConstants = 0x40DA14u;
// Added to the far distance for the screen matrix's far plane.
constexpr std::uint32_t kScreenFarBias = 0x40DA10u;

// LookAtParams (48 bytes): +0 eye, +16 target, +32 projection distance,
// +36 roll, +40 horizontal and +44 vertical screen offset.
namespace look_at_field {
constexpr std::uint32_t kEye = 0;
constexpr std::uint32_t kTarget = 16;
constexpr std::uint32_t kProjection = 32;
constexpr std::uint32_t kRoll = 36;
constexpr std::uint32_t kOffsetX = 40;
constexpr std::uint32_t kOffsetY = 44;
}  // namespace look_at_field

// CameraRecord (448 bytes).
namespace camera_field {
constexpr std::uint32_t kPosition = 0;
constexpr std::uint32_t kAngles = 16;
constexpr std::uint32_t kView = 32;         // world to camera
constexpr std::uint32_t kScreen = 96;       // camera to GS screen
constexpr std::uint32_t kClip = 160;        // camera to clip space
constexpr std::uint32_t kWorldScreen = 224;
constexpr std::uint32_t kWorldClip = 288;
constexpr std::uint32_t kViewWidth = 352;
constexpr std::uint32_t kViewHeight = 356;
constexpr std::uint32_t kProjection = 360;
constexpr std::uint32_t kNear = 364;
constexpr std::uint32_t kFar = 368;
constexpr std::uint32_t kCentreX = 376;
constexpr std::uint32_t kCentreY = 380;
constexpr std::uint32_t kScaleX = 384;
constexpr std::uint32_t kScaleY = 388;
constexpr std::uint32_t kViewportX = 392;  // int16 x 4: x, y, width, height
constexpr std::uint32_t kViewportY = 394;
constexpr std::uint32_t kViewportWidth = 396;
constexpr std::uint32_t kViewportHeight = 398;
constexpr std::uint32_t kDepthFar = 400;
constexpr std::uint32_t kDepthNear = 404;
constexpr std::uint32_t kFlags = 408;  // bit 0: screen scale from the viewport
constexpr std::uint32_t kScissor1 = 416;  // value, then register address 0x40
constexpr std::uint32_t kScissor2 = 432;  // value, then register address 0x41
constexpr std::uint32_t kSize = 448;
}  // namespace camera_field

// Brings an angle into a range: the upper step (a guest float) comes off
// while the angle is above the upper bound, then the lower step is added
// while it is below the lower bound (FPU rules, plain comparisons, so a NaN
// passes). A step that no longer moves the angle (a huge angle, or a zero
// step in the data) would spin for ever: the angle is then left where it is,
// reported once under the caller's name.
float WrapAngleBetween(float angle, std::uint32_t upper, std::uint32_t upper_step, std::uint32_t lower,
                       std::uint32_t lower_step, const char* caller);
void MakeProjectionMatrix(std::uint32_t dst, float view_width, float view_height, float projection, float near_distance,
                          float far_distance);
void VectorToAngles(std::uint32_t out, std::uint32_t v);
float VectorLength(std::uint32_t v);
float FpuMadd(float a, float b, float c);
void InitLookAtParams(std::uint32_t params);
void CameraLookAt(std::uint32_t camera, std::uint32_t params);
void ComputeCameraMatrices(std::uint32_t camera);
// dst = R(angles) . src, R = Ry . Rx . Rz; dst may be src.
void RotateMatrixZXY(std::uint32_t dst, std::uint32_t src, std::uint32_t angles);
void ComposeRotationAngles(std::uint32_t out, std::uint32_t a, std::uint32_t b);
void AddRotatedOffset(std::uint32_t out, std::uint32_t base, std::uint32_t angles, std::uint32_t offset);
void RotateVectorByAngles(std::uint32_t out, std::uint32_t angles, std::uint32_t v);
void MatrixToAngles(std::uint32_t out, std::uint32_t m);
void AnglesFromMidpointAndAxis(std::uint32_t out, std::uint32_t a, std::uint32_t b, std::uint32_t c);
float PitchInYawFrame(float yaw, std::uint32_t a, std::uint32_t b);
float BankInYawFrame(float yaw, std::uint32_t a, std::uint32_t b);
float Distance3(std::uint32_t a, std::uint32_t b);
float LengthXZ(std::uint32_t v);
float TriangleUnitNormal(std::uint32_t out, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2);
float RandomTableFloat();
void SetRandomTableIndex(std::uint32_t index);

}  // namespace tavo::game
