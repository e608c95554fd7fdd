// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each goes when its owner's branch is merged.
#include <cstdint>

#include "framework/neighbour_calls.h"

namespace tavo::game {

}  // namespace tavo::game
