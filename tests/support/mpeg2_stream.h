// Makes small MPEG-2 video streams for tests, benchmarks and fuzzing seeds:
// 4:2:0 frame pictures whose intra blocks are each one flat level (DC
// coefficient only). Enough to drive a real decoder with pictures whose every
// block value is known.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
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

// The same with the pictures' types given in coded order, one letter each:
// 'I' intra; 'P' predicted from the I or P picture before it; 'B' predicted
// from the I or P pictures on either side (it follows both in coded order,
// as in "IPBB"). `frame` of `level` counts pictures in coded order. Predicted
// macroblocks take their reference's pixels unchanged (zero motion, no
// residual), cycling by position (column + row) through these kinds:
//   P: intra, forward, skipped (forward; a row's first and last macroblock
//      are never skipped, so they are forward there);
//   B: both references (the average, rounded up), forward, backward, intra.
std::vector<std::uint8_t> MakeMpeg2Stream(int width, int height, std::string_view coded_types,
                                          const Mpeg2BlockLevel& level, bool end_code = true);

}  // namespace tavo::test
