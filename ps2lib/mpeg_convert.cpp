/*
 * Turns a decoded YCbCr picture into 16x16 RGBA macroblocks. ConvertMpegPicture walks the
 * macroblocks down each column, asks the callback for each destination, and calls ConvertMpegPixel
 * for its 256 pixels.
 */
#include <algorithm>

#include "mpeg.h"

namespace tavo::sce {

namespace {
inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
}  // namespace

void ConvertMpegPixel(int y, int cb, int cr, std::uint8_t* rgba) {
  // Luma carries one extra bit so that the final + 1 and >> 1 round: y = 235 gives 219 * 149 >> 6
  // = 509, then 510 >> 1 = 255.
  const int l = (std::max(y - 16, 0) * 149) >> 6;
  const int u = cb - 128, v = cr - 128;
  rgba[0] = Clamp255((((v * 204) >> 6) + 1 + l) >> 1);
  rgba[1] = Clamp255((((v * -104) >> 6) + l + ((u * -50) >> 6) + 1) >> 1);
  rgba[2] = Clamp255((((u * 258) >> 6) + 1 + l) >> 1);
  rgba[3] = 0x80;
}

int ConvertMpegPicture(const MpegPlanes& p, int limit, const std::function<std::uint8_t*(int k)>& macroblock,
                       MovieFrame* copy) {
  const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
  const int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
  if (copy) {
    copy->width = static_cast<std::uint32_t>(w);
    copy->height = static_cast<std::uint32_t>(h);
    copy->byte_count = static_cast<std::uint32_t>(std::min(mbw * mbh, std::max(limit, 0))) * 1024u;
    copy->rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  }
  int count = 0;
  for (int mx = 0; mx < mbw; ++mx) {
    for (int my = 0; my < mbh && count < limit; ++my) {
      std::uint8_t* dst = macroblock(count);
      if (dst) {
        for (int r = 0; r < 16; ++r) {
          // Pixels beyond the picture repeat its last row or column: with h = 20, rows 20 to 31
          // all read row 19.
          const int y = std::min(my * 16 + r, h - 1);
          for (int c = 0; c < 16; ++c) {
            const int x = std::min(mx * 16 + c, w - 1);
            std::uint8_t* px = dst + 4 * (r * 16 + c);
            ConvertMpegPixel(p.y[y * p.stride + x], p.cb[(y >> 1) * p.chroma_stride + (x >> 1)],
                             p.cr[(y >> 1) * p.chroma_stride + (x >> 1)], px);
            // A clamped coordinate fails this test, so repeats never reach the copy.
            if (copy && y == my * 16 + r && x == mx * 16 + c)
              std::copy(px, px + 4, copy->rgba.begin() + 4 * (static_cast<std::size_t>(y) * w + x));
          }
        }
      }
      // A skipped macroblock still uses up its index and counts towards limit.
      ++count;
    }
  }
  return count;
}

}  // namespace tavo::sce
