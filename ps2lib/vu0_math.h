// The VU0 maths library the game was linked with, as host functions over
// GuestVector and GuestMatrix operands in guest memory. The arithmetic uses
// the VU float rules (the FPU rules or plain floats only where noted), so the
// results match what VU0 produced. Matrices are four columns; M(r, c) is the
// float at byte 4 * (4c + r).
#pragma once

#include <cstdint>

namespace tavo::sce {

void AddVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
void SubtractVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
void MultiplyVectorsComponentwise(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
void MultiplyVectorByScalar(std::uint32_t dst, std::uint32_t v, float s);
void MultiplyVectorXyzByScalar(std::uint32_t dst, std::uint32_t v, float s);
void InterpolateVectors(std::uint32_t dst, std::uint32_t a, std::uint32_t b, float t);
float DotProduct(std::uint32_t a, std::uint32_t b);
void CrossProduct(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
void NormalizeVector(std::uint32_t dst, std::uint32_t v);
void ConvertVectorToInt(std::uint32_t dst, std::uint32_t src);
void ConvertVectorToFixed4(std::uint32_t dst, std::uint32_t src);
void ConvertVectorToFloat(std::uint32_t dst, std::uint32_t src);

void MakeUnitMatrix(std::uint32_t dst);
void CopyMatrix(std::uint32_t dst, std::uint32_t src);
void TransposeMatrix(std::uint32_t dst, std::uint32_t src);
void BuildLightColorMatrix(std::uint32_t dst, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                           std::uint32_t c3);
void TranslateMatrix(std::uint32_t dst, std::uint32_t src, std::uint32_t t);
void MultiplyMatrix(std::uint32_t dst, std::uint32_t a, std::uint32_t b);
// A's columns are host vectors (four floats each).
void MultiplyColumnsByMatrix(std::uint32_t dst, const float* a0, const float* a1, const float* a2, const float* a3,
                             std::uint32_t b);
void TransformVector(std::uint32_t dst, std::uint32_t m, std::uint32_t v);
void TransformPerspectiveFixed(std::uint32_t dst, std::uint32_t m, std::uint32_t v, std::int32_t mode);
void InvertRigidMatrix(std::uint32_t dst, std::uint32_t src);
void BuildCameraMatrix(std::uint32_t dst, std::uint32_t position, std::uint32_t zdir, std::uint32_t ydir);
void BuildLightDirectionMatrix(std::uint32_t dst, std::uint32_t l0, std::uint32_t l1, std::uint32_t l2);
void BuildScreenProjectionMatrix(std::uint32_t dst, float s, float ax, float ay, float cx, float cy, float z0,
                                 float z1, float n, float f);
float ComputeSinCos(float x, std::int32_t negate, float* cosine, float* sine);
void RotateMatrixX(std::uint32_t dst, std::uint32_t src, float angle);
void RotateMatrixY(std::uint32_t dst, std::uint32_t src, float angle);
void RotateMatrixZ(std::uint32_t dst, std::uint32_t src, float angle);
void RotateMatrixByAngles(std::uint32_t dst, std::uint32_t src, std::uint32_t angles);
void sceVu0DropShadowMatrix(std::uint32_t dst, std::uint32_t light, float a, float b, float c, std::int32_t mode);

// VU0's random register R: a float in [1, 2) whose 23 mantissa bits are a
// shift-register sequence. It is shared game state, kept by the runtime and
// advanced by translated code.
struct Vu0RandomRegister {
  std::uint32_t word = 0x3F800000u;

  static Vu0RandomRegister& Instance();
  // One generator step: the mantissa shifts left and takes bit 22 XOR bit 4
  // of the old value into bit 0. Returns the new word.
  std::uint32_t Advance() {
    word = (((word << 1) | (((word >> 22) ^ (word >> 4)) & 1u)) & 0x7FFFFFu) | 0x3F800000u;
    return word;
  }
  float Value() const;
};

}  // namespace tavo::sce
