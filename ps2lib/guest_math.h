// The single-precision maths functions of the game's C library, as host
// functions with the console's float rules. The algorithms are fdlibm's
// single-precision ones; sums, differences and quotients use the FPU rules,
// products use the FPU rules or plain floats as each function did on the
// console, and the coefficient tables are read from the game executable's
// data in guest RAM.
#pragma once

#include <cstdint>

namespace tavo::sce {

// Public functions (with the library's error handling).
float GuestSine(float x);
float GuestCosine(float x);
float GuestTangent(float x);
float GuestArcSine(float x);
float GuestArcCosine(float x);
float GuestArcTangent2(float y, float x);
float GuestPower(float x, float y);

// Internals, called only from inside the library.
float GuestArcTangent(float x);
float GuestSquareRoot(float x);
float GuestSineKernel(float x, float y, std::int32_t iy);
float GuestCosineKernel(float x, float y);
float GuestTangentKernel(float x, float y, std::int32_t k);
std::int32_t GuestArgumentReduction(float x, float* y);
std::int32_t GuestLargeArgumentReduction(const float* x, float* y, std::int32_t e0, std::int32_t nx,
                                         std::int32_t prec);
float GuestArcSineRational(float z, float* p, float* q);
float GuestArcDomainCheck(float x, float kernel_result);
float GuestArcCosineKernel(float x);
float GuestArcSineKernel(float x);
float GuestArcTangent2Kernel(float y, float x);
float GuestPowerKernel(float x, float y);

}  // namespace tavo::sce
