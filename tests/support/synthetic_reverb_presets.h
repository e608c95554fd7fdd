// The reverb preset table the sound driver hands to the mixer (17612 bytes;
// ten presets of 34 halfwords from byte 16932) with synthetic values, for
// tests that mix with reverb on: every preset byte comes from `next` in
// order, the work-area offsets (registers 10-29) are kept within 1 KiB units
// so the taps stay near the area, and preset 1 begins with 125, 91, the
// values the mixer recognises it by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::test {

template <typename Next>
std::vector<std::uint8_t> SyntheticReverbPresets(Next next) {
  std::vector<std::uint8_t> presets(17612);
  for (std::size_t i = 16932; i < presets.size(); ++i) presets[i] = static_cast<std::uint8_t>(next());
  for (int p = 0; p < 10; ++p)
    for (int r = 10; r < 30; ++r) presets[16932 + 68 * p + 2 * r + 1] &= 0x03;
  presets[16932 + 68] = 125;
  presets[16932 + 69] = 0;
  presets[16932 + 70] = 91;
  presets[16932 + 71] = 0;
  return presets;
}

}  // namespace tavo::test
