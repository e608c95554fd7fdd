// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each reports its call and does nothing else.
#include <cstdint>

#include "framework/neighbour_calls.h"

namespace tavo::game {

}  // namespace tavo::game
