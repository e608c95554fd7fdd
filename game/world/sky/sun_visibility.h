// The sun's visibility measured on the GS, without any read-back: the sun
// disc is drawn into an off-screen buffer wherever the scene's depth leaves
// the sky visible, up to 225 samples of it are summed into one pixel, and
// that sum becomes the alpha of a 256-entry CLUT at GS block 0x3200 whose
// colours are the glow's CLUT times the sun colour. The glare quad drawn
// with that CLUT fades with the hidden part of the sun.
#pragma once

#include <cstdint>

namespace tavo::game {

// Writes the measure at `packet` for the sun and rectangle the sky sprites
// left in the scratchpad at `scratch`; half_width and half_height (12.4) size
// the disc. Returns the end of what it wrote.
std::uint32_t BuildSunVisibilityClut(std::uint32_t packet, std::uint32_t camera, std::uint32_t scratch,
                                     std::int32_t half_width, std::int32_t half_height, std::uint32_t colour);

}  // namespace tavo::game
