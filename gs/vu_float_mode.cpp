/*
 * Switches the calling thread's MXCSR to the VU rounding and flushing rules and restores the saved
 * word once.
 */
#include "vu_float_mode.h"

#include <xmmintrin.h>

namespace tavo::render::gs {

ScopedVuFloatMode::ScopedVuFloatMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kVuFloatModeBits); }

void ScopedVuFloatMode::RestoreFloatMode() {
  if (!active_) return;
  active_ = false;
  _mm_setcsr(saved_);
}

uint32_t CurrentFloatControlWord() { return _mm_getcsr(); }

}  // namespace tavo::render::gs
