// The console's MPEG movie library, over libmpeg2: the game creates a decoder
// context in guest memory, hands it the movie's bitstream part by part and
// asks for one picture at a time as 16x16 RGBA macroblocks, which its movie
// player uploads to the GS.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gs_frame_state.h"

namespace tavo::sce {

// The YCbCr -> RGBA conversion of the movie library (integer, alpha 0x80).
void ConvertMpegPixel(int y, int cb, int cr, std::uint8_t* rgba);

// One decoded picture as libmpeg2 hands it out.
struct MpegPlanes {
  unsigned width = 0, height = 0;  // picture size in pixels
  unsigned stride = 0;             // luma row length in bytes
  unsigned chroma_stride = 0;      // chroma row length in bytes
  const std::uint8_t* y = nullptr;
  const std::uint8_t* cb = nullptr;
  const std::uint8_t* cr = nullptr;
};

// Converts a picture into macroblocks ordered column by column (index =
// column * rows + row), at most `limit` of them. `macroblock(k)` gives the
// 1024-byte destination of macroblock k, or null to skip it. When `copy` is
// given it receives the picture size, the byte count of the macroblocks and
// the pixels that are not edge repeats. Returns the count.
int ConvertMpegPicture(const MpegPlanes& picture, int limit,
                       const std::function<std::uint8_t*(int k)>& macroblock, MovieFrame* copy);

// Guest-facing functions (context and buffers are guest addresses).
std::uint32_t sceMpegCreate(std::uint32_t ctx, std::uint32_t work, std::uint32_t size);
void SetMpegData(std::uint32_t ctx, std::uint32_t data, std::int32_t size);
std::int32_t GetMpegPicture(std::uint32_t ctx, std::uint32_t out, std::int32_t limit);
std::uint32_t IsMpegStreamEnded(std::uint32_t ctx);
void ResetMpegContext(std::uint32_t ctx);

}  // namespace tavo::sce
