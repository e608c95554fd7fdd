// One controller port as the game sees it (22 bytes: a padding byte after
// `connected` and one at the end). The input layer fills it on the main
// thread; the pad library replacement formats it as the console's pad data,
// and byte 20 reaches the game through GetPadExtraFlags.
#pragma once

#include <cstdint>

namespace tavo::platform {

struct PadState {
  std::uint8_t connected = 0;       // 1: a controller is plugged in
  std::uint16_t buttons = 0xFFFF;   // active low; bit n = PS2 input n
  std::uint8_t axes[4] = {0x7F, 0x7F, 0x7F, 0x7F};  // right X, right Y, left X, left Y
  std::uint8_t pressure[12] = {};   // Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2
  std::uint8_t digital_square = 0;  // connected, and Square has no analog source

  bool operator==(const PadState&) const = default;
};
static_assert(sizeof(PadState) == 22);

}  // namespace tavo::platform
