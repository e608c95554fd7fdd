// Temporary definitions of flight functions whose owners have not landed them
// on this branch yet: each reports its call through StandInCall and goes as
// soon as its owner's definition is merged.
#include "framework/neighbour_calls.h"

namespace tavo::game {

}  // namespace tavo::game
