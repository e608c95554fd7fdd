#include "mpeg2_stream.h"

#include <cstdlib>

namespace tavo::test {

namespace {

class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      cur_ = static_cast<std::uint8_t>((cur_ << 1) | ((value >> i) & 1));
      if (++n_ == 8) Flush();
    }
  }
  void Align() {
    while (n_ != 0) Put(0, 1);
  }
  void StartCode(std::uint8_t code) {
    Align();
    Put(0x000001, 24);
    Put(code, 8);
  }
  std::vector<std::uint8_t>& bytes() { return out_; }

 private:
  void Flush() {
    out_.push_back(cur_);
    cur_ = 0;
    n_ = 0;
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t cur_ = 0;
  int n_ = 0;
};

struct Vlc {
  std::uint32_t code;
  int bits;
};
// dct_dc_size codes for luma and chroma, sizes 0-8.
constexpr Vlc kLumaDcSize[] = {{0b100, 3}, {0b00, 2}, {0b01, 2}, {0b101, 3}, {0b110, 3},
                               {0b1110, 4}, {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}};
constexpr Vlc kChromaDcSize[] = {{0b00, 2}, {0b01, 2}, {0b10, 2}, {0b110, 3}, {0b1110, 4},
                                 {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}};

// One intra block holding only its DC level; `pred` is the running predictor.
void PutBlock(BitWriter& w, bool luma, int level, int& pred) {
  int diff = level - pred;
  pred = level;
  int mag = std::abs(diff), size = 0;
  while ((1 << size) <= mag) ++size;
  const Vlc& v = luma ? kLumaDcSize[size] : kChromaDcSize[size];
  w.Put(v.code, v.bits);
  if (size > 0) w.Put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
  w.Put(0b10, 2);  // end of block
}

}  // namespace

std::vector<std::uint8_t> MakeMpeg2IntraStream(int width, int height, int frames, const Mpeg2BlockLevel& level,
                                               bool end_code) {
  BitWriter w;
  const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
  // Sequence header: square pixels, 29.97 Hz, no matrices.
  w.StartCode(0xB3);
  w.Put(width, 12);
  w.Put(height, 12);
  w.Put(1, 4);
  w.Put(4, 4);
  w.Put(0x3FFFF, 18);
  w.Put(1, 1);
  w.Put(112, 10);
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(0, 1);
  // Sequence extension: Main profile at Main level, progressive, 4:2:0, low delay.
  w.StartCode(0xB5);
  w.Put(1, 4);
  w.Put(0x48, 8);
  w.Put(1, 1);
  w.Put(1, 2);
  w.Put(0, 2);
  w.Put(0, 2);
  w.Put(0, 12);
  w.Put(1, 1);
  w.Put(0, 8);
  w.Put(1, 1);
  w.Put(0, 2);
  w.Put(0, 5);
  // Group of pictures: closed.
  w.StartCode(0xB8);
  w.Put(0, 1 + 5 + 6);  // time code: drop flag, hours, minutes
  w.Put(1, 1);          // marker
  w.Put(0, 6 + 6);      // seconds, pictures
  w.Put(1, 1);          // closed
  w.Put(0, 1);
  for (int f = 0; f < frames; ++f) {
    w.StartCode(0x00);  // picture header: intra
    w.Put(static_cast<std::uint32_t>(f & 1023), 10);
    w.Put(1, 3);
    w.Put(0xFFFF, 16);
    w.Put(0, 1);
    w.StartCode(0xB5);  // picture coding extension
    w.Put(8, 4);
    w.Put(0xFFFF, 16);  // f_codes unused
    w.Put(0, 2);        // 8-bit DC precision
    w.Put(3, 2);        // frame picture
    w.Put(0, 1);
    w.Put(1, 1);  // frame prediction and frame DCT only
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(1, 1);  // chroma 4:2:0 type
    w.Put(1, 1);  // progressive frame
    w.Put(0, 1);
    for (int my = 0; my < mbh; ++my) {
      w.StartCode(static_cast<std::uint8_t>(my + 1));
      w.Put(1, 5);  // quantiser scale code
      w.Put(0, 1);
      int pred[3] = {128, 128, 128};
      for (int mx = 0; mx < mbw; ++mx) {
        w.Put(1, 1);  // address increment 1
        w.Put(1, 1);  // macroblock type: intra
        for (int b = 0; b < 4; ++b) PutBlock(w, true, level(f, 0, mx * 2 + (b & 1), my * 2 + (b >> 1)), pred[0]);
        PutBlock(w, false, level(f, 1, mx, my), pred[1]);
        PutBlock(w, false, level(f, 2, mx, my), pred[2]);
      }
    }
  }
  if (end_code) w.StartCode(0xB7);
  w.Align();
  return std::move(w.bytes());
}

}  // namespace tavo::test
