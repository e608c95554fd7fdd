// Two GS packet writers for the passes that paint a texture in GS memory and
// then use it. Both only write packet data at `packet` and return the
// address after it; GS state changes when the packet is executed. Blocks are
// GS addresses in 64-word blocks (as in TBP); widths are multiples of 64.
#pragma once

#include <cstdint>

namespace tavo::game {

// Points drawing context 1 at the 32-bit target at `block`, w x h pixels,
// with its drawing space centred on (2048, 2048) and bilinear filtering, and
// clears the target to transparent black in strips 64 pixels wide. Writes
// nothing when the width is below 1.
std::uint32_t BeginOffscreenTarget(std::uint32_t packet, std::uint32_t block, std::int32_t width,
                                   std::int32_t height);

// Rewrites the 32-bit buffer in place through context 2 so that every pixel
// (R, G, B, A) becomes (R, G, R, G): the buffer is read and written as
// 16-bit PSMCT16S pixels with bit 3 of U masked off, so each word's low half
// is sampled for both of its halves. Writes nothing when the width is below 1.
std::uint32_t CopyRedGreenToBlueAlpha(std::uint32_t packet, std::uint32_t texture_block, std::uint32_t frame_block,
                                      std::int32_t width, std::int32_t height);

}  // namespace tavo::game
