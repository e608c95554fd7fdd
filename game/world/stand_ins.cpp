#include "world/stand_ins.h"

#include <bit>

#include "framework/neighbour_calls.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FloatBits;

namespace {
constexpr const char* kOwner = "world drawing";
}  // namespace

// World drawing: called by the flight step hooks.

void SelectAreaHudData(std::uint32_t terrain_map_slot, std::uint32_t area) {
  StandInCall("SelectAreaHudData", kOwner, {terrain_map_slot, area});
}

}  // namespace tavo::game
