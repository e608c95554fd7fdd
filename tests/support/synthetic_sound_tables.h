// The game's tables and constants the sound layer reads (volume curve, pan
// table, category levels, bank and reverb starts, fade and stop constants,
// random word), written with synthetic values, for the fuzzers that drive the
// sound layer.
#pragma once

#include <cstdint>

#include "guest_memory.h"
#include "sound/sound.h"

namespace tavo::test {

inline void PlantSyntheticSoundTables() {
  namespace sa = game::sound_addr;
  for (std::int32_t v = 0; v < 256; ++v)
    guest::StoreU16(sa::kVolumeCurveTop - 2u * static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(128 * v + v / 2));
  for (std::uint32_t i = 0; i < 128; ++i) guest::StoreU16(sa::kPanTable + 2 * i, static_cast<std::uint16_t>(0x1000 + 64 * i));
  for (std::uint32_t c = 0; c < 16; ++c) guest::StoreF32(sa::kCategoryBaseLevels + 4 * c, 255.0f);
  guest::StoreU32(sa::kBankRamStart, 0x5A10);
  guest::StoreU32(sa::kReverbStart, 0x1DFFF0);  // as the driver reports it once reverb is set
  guest::StoreF32(sa::kFadeEndThreshold, 0.001f);
  guest::StoreF32(sa::kFadeStep, 1.0f / 60.0f);
  guest::StoreF32(sa::kStopTimeDivisor, 1.0f / 60.0f);
  guest::StoreF32(sa::kStopTimeFactor, 1.0f / 60.0f);
  guest::StoreU16(sa::kRandomWord, 0x1234);
}

}  // namespace tavo::test
