// The check that a tick's GS stream starts a picture: the display copy (or
// fill) of the previous picture, then the draw environment of both contexts
// with its clearing sprite.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

void ExpectPictureStart(const std::vector<std::uint8_t>& gif_list);

}  // namespace tavo::test
