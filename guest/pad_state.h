// One controller port as the game sees it (22 bytes). The input layer fills
// it; the pad library and the pad extra block read it.
#pragma once

#include <cstdint>

namespace tavo::sce {

struct PadState {
  std::uint8_t mode = 0;          // 0: not connected
  std::uint8_t byte1 = 0;
  std::uint16_t buttons = 0xFFFF;  // active low
  std::uint8_t axes[4] = {0x7F, 0x7F, 0x7F, 0x7F};
  std::uint8_t pressure[12] = {};
  std::uint8_t extra = 0;          // byte 20, published through GetPadExtraFlags
  std::uint8_t byte21 = 0;
};
static_assert(sizeof(PadState) == 22);

}  // namespace tavo::sce
