// The picture tests' drawing of GIF data: the GS draw back end on a window of
// the embedded renderer draws lists of GIF bytes, each as one frame, and the
// shown frame buffer is read back.
#pragma once

#include <cstdint>
#include <vector>

#include "golden_image.h"
#include "gpu_fixture.h"

namespace tavo::render::test {

// Opens `gpu` at `scale`, shows the frame buffer that `dispfb` (DISPFB, with
// DISPLAY `display`) names, draws each GIF list as one frame, reads the
// picture back and closes. The output takes the shown frame buffer's size
// only from the frame after the first that draws it: a frame buffer of
// another size than 512 x 448 needs its frame drawn twice.
tavo::test::Picture DrawGifFrames(EmbeddedRenderer& gpu, int width, int height, int scale, uint64_t dispfb,
                                  uint64_t display, const std::vector<std::vector<uint8_t>>& frames);

}  // namespace tavo::render::test
