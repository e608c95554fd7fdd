// Where the MPEG library leaves the full-frame copy of each picture for the
// renderer's movie upscaler.
#pragma once

#include <cstdint>

#include "mpeg.h"

namespace tavo::sce {

// The frame to fill for the next picture, or null when the SCE runtime's
// movie-frame copy flag is clear.
MpegFrameCopy* BeginMovieFrame();
// Publishes a filled frame: serial + 1 and the picture's guest output address.
void EndMovieFrame(MpegFrameCopy* copy, std::uint32_t output_address);

// Local stand-in for the GS frame state's movie frame, which the DMA and
// display side of the runtime does not hold yet.
struct StandInMovieFrame {
  std::uint64_t serial = 0;
  std::uint32_t address = 0;
  MpegFrameCopy frame;
};
StandInMovieFrame& StandInMovieFrameState();

}  // namespace tavo::sce
