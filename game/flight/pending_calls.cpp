// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each goes when its owner's branch is merged.
#include <cstdint>

#include "framework/neighbour_calls.h"

namespace tavo::game {

// f-units: mission phases and unit life cycle.

void ActivateUnit(std::uint32_t unit_index) { StandInCall("ActivateUnit", "flight units", {unit_index}); }

void LaunchScriptedWeapon(std::uint32_t owner, std::uint32_t unit_index, std::uint32_t variant) {
  StandInCall("LaunchScriptedWeapon", "flight units", {owner, unit_index, variant});
}

// f-blocks: flight sub-system blocks.

void ClearMessageStateBits() { StandInCall("ClearMessageStateBits", "flight blocks"); }

}  // namespace tavo::game
