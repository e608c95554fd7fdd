// The floating-point environment the VU rewrites compute in: single precision
// with round toward zero and denormals flushed on input and output, as the
// vector units do. The host control register is per thread, so every thread
// that runs a rewrite (the game thread, the frame-interpolation workers) sets
// it for the call and puts the old value back afterwards, also when an
// exception leaves the rewrite.
#pragma once

#include <cstdint>

namespace tavo::render::gs {

// MXCSR flush-to-zero (0x8000), round toward zero (0x6000) and
// denormals-are-zero (0x0040).
constexpr uint32_t kVuFloatModeBits = 0xE040;

class ScopedVuFloatMode {
 public:
  ScopedVuFloatMode();
  ~ScopedVuFloatMode() { RestoreFloatMode(); }
  ScopedVuFloatMode(const ScopedVuFloatMode&) = delete;
  ScopedVuFloatMode& operator=(const ScopedVuFloatMode&) = delete;

  // Puts back the control word saved at construction (once).
  void RestoreFloatMode();

 private:
  uint32_t saved_;
  bool active_ = true;
};

uint32_t CurrentFloatControlWord();

}  // namespace tavo::render::gs
