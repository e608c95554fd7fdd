// Stand-ins for the services of game areas that have not landed yet: the
// front-end pages. Each keeps its owner's name and signature, logs once that
// it stands in, and does the least that lets the framework run. Each one is
// deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Front-end pages.
void ResetMoviePlayers();

}  // namespace tavo::game
