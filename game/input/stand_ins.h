// Stand-ins for the services the pad layer uses from game areas that have
// not landed yet: the framework's main-context lookup and the front end's
// vibration option applier. Each keeps its owner's name and signature and
// goes when its owner lands; the option applier logs once that it stands in.
#pragma once

#include <cstdint>

namespace tavo::game {

// Framework: the guest address of the main context (guest word 0x4104A8).
std::uint32_t MainContextAddress();

// Front end: for players 1 and 2, SetVibrationEnabled(control record, bit 3
// of the player's 16-bit option word at `options`, 0).
void ApplyVibrationSettings(std::uint32_t options);

}  // namespace tavo::game
