// Stand-ins for the front end's own services that have not landed yet: the
// options page's return to one of its modes. Each keeps its owner's name and
// signature, logs once that it stands in and does the least the pages need;
// each one is deleted when its owner lands.
#pragma once

#include <cstdint>

namespace tavo::game {

// Options page: back to one of its modes (0 the main list) when a sub-page
// such as the graphics page closes.
void EnterOptionMode(std::uint32_t page, std::int32_t mode);

}  // namespace tavo::game
