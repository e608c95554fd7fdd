// Stand-in for the service the pad layer uses from a game area that has not
// landed yet: the front end's vibration option applier. It keeps its owner's
// name and signature, logs once that it stands in, and goes when its owner
// lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Front end: for players 1 and 2, SetVibrationEnabled(control record, bit 3
// of the player's 16-bit option word at `options`, 0).
void ApplyVibrationSettings(std::uint32_t options);

}  // namespace tavo::game
