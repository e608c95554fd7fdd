#include "flight/stand_ins.h"

#include "framework/neighbour_calls.h"

namespace tavo::game {

}  // namespace tavo::game
