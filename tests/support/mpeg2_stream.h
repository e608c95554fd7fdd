// Makes small MPEG-2 video streams for tests and benchmarks: intra pictures
// only, each 8x8 block one flat level (DC coefficient only), 4:2:0, frame
// pictures. Enough to drive a real decoder with pictures whose every block
// value is known.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tavo::test {

// Level of one 8x8 block: plane 0 is luma (bx, by count luma blocks), 1 Cb and
// 2 Cr (bx, by count chroma blocks, one per macroblock).
using Mpeg2BlockLevel = std::function<std::uint8_t(int frame, int plane, int bx, int by)>;

// A sequence header of width x height (any size up to 4095; the coded size is
// rounded up to whole macroblocks), `frames` intra pictures and, when
// `end_code` is set, the sequence end code.
std::vector<std::uint8_t> MakeMpeg2IntraStream(int width, int height, int frames, const Mpeg2BlockLevel& level,
                                               bool end_code = true);

}  // namespace tavo::test
