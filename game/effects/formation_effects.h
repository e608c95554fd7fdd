// The formation of pool +0x61F00: up to 24 members following a leader across
// the sky, kept in place by short corrective bursts, drifting with the
// leader's velocity scaled by their depth and swaying by the wobble table.
#pragma once

#include <cstdint>

namespace tavo::game {

// One frame of the formation item; 1 frees it (at age 2400).
std::int32_t UpdatePool61F00(std::uint32_t item);

}  // namespace tavo::game
