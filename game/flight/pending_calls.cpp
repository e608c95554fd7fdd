// Temporary definitions of flight functions whose owners have not landed on
// this branch yet; each reports its call and does nothing else, and goes when
// its owner's branch is merged. Every pending call is implemented on this
// branch now.
#include "framework/neighbour_calls.h"

namespace tavo::game {}  // namespace tavo::game
