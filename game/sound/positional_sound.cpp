// Positional sound: pan law, event rings, player one-shots, contact sounds and
// the extra looping sound.
#include "sound/positional_sound.h"

#include <cmath>

#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::StoreF32;

float PanLevel(float factor, std::int32_t level, std::int32_t base) {
  if (level + base <= 0) return 0.0f;
  float p = FpuMul(static_cast<float>(level), factor);
  if (factor > 0.0f) {
    p = FpuAdd(p, static_cast<float>(base));
    if (p > 255.0f) return 255.0f;
    if (p < 0.0f) return 0.0f;
  } else {
    p = FpuSub(p, static_cast<float>(base));
    if (p < -255.0f) return -255.0f;
    if (p > 0.0f) return 0.0f;
  }
  return p;
}

void PositionalLevels(float distance, std::uint32_t left_out, std::uint32_t right_out, float range,
                      std::int32_t base, std::uint32_t source, std::uint32_t listener, std::uint32_t angles) {
  const std::int32_t level = FpuFloatToInt(FpuSub(255.0f, FpuDiv(distance, range)));
  // The pan factors land in the two outputs and are replaced by the levels.
  BearingToPan(SourceBearing(source, listener, angles), left_out, right_out);
  StoreF32(left_out, std::fabs(PanLevel(LoadF32(left_out), level, base)));
  StoreF32(right_out, std::fabs(PanLevel(LoadF32(right_out), level, base)));
}

}  // namespace tavo::game
