#include "world/stand_ins.h"

#include <bit>

#include "framework/neighbour_calls.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FloatBits;

namespace {
constexpr const char* kOwner = "world drawing";
}  // namespace

// Models: called by the unit visuals.

void AnimateMarkedUnit(std::uint32_t unit_index) { StandInCall("AnimateMarkedUnit", kOwner, {unit_index}); }

float GetUnitModelHalfSpan(std::uint32_t table, std::uint32_t unit_index) {
  return std::bit_cast<float>(StandInCall("GetUnitModelHalfSpan", kOwner, {table, unit_index}));
}

// World drawing: called by the flight step hooks.

void SelectAreaHudData(std::uint32_t terrain_map_slot, std::uint32_t area) {
  StandInCall("SelectAreaHudData", kOwner, {terrain_map_slot, area});
}

}  // namespace tavo::game
