#include "mpeg2_stream.h"

#include <cstdlib>
#include <string>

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

// The DC predictors' value at a slice's start and after a macroblock that is
// not intra (8-bit DC precision).
constexpr int kDcReset = 128;

void PutAddressIncrement(BitWriter& w, int increment) {
  constexpr Vlc kIncrement[] = {{0b1, 1}, {0b011, 3}, {0b010, 3}};
  if (increment < 1 || increment > 3) std::abort();
  w.Put(kIncrement[increment - 1].code, kIncrement[increment - 1].bits);
}

// A motion vector equal to its prediction, which stays zero: motion code 0
// for the horizontal and the vertical part.
void PutZeroMotion(BitWriter& w) { w.Put(0b11, 2); }

// Each picture's temporal reference (its place in display order): a B
// picture is shown when it is decoded, an I or P picture once the B pictures
// coded after it are.
std::vector<int> DisplayPlaces(std::string_view types) {
  std::vector<int> place(types.size());
  int next = 0;
  std::size_t held = types.size();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == 'B') {
      place[i] = next++;
      continue;
    }
    if (held != types.size()) place[held] = next++;
    held = i;
  }
  if (held != types.size()) place[held] = next++;
  return place;
}

}  // namespace

std::vector<std::uint8_t> MakeMpeg2IntraStream(int width, int height, int frames, const Mpeg2BlockLevel& level,
                                               bool end_code) {
  return MakeMpeg2Stream(width, height, std::string(static_cast<std::size_t>(frames), 'I'), level, end_code);
}

std::vector<std::uint8_t> MakeMpeg2Stream(int width, int height, std::string_view coded_types,
                                          const Mpeg2BlockLevel& level, bool end_code) {
  BitWriter w;
  const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
  const bool has_b = coded_types.find('B') != std::string_view::npos;
  const std::vector<int> display = DisplayPlaces(coded_types);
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
  // Sequence extension: Main profile at Main level, progressive, 4:2:0, low
  // delay unless there are B pictures.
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
  w.Put(has_b ? 0 : 1, 1);
  w.Put(0, 2);
  w.Put(0, 5);
  // Group of pictures: closed.
  w.StartCode(0xB8);
  w.Put(0, 1 + 5 + 6);  // time code: drop flag, hours, minutes
  w.Put(1, 1);          // marker
  w.Put(0, 6 + 6);      // seconds, pictures
  w.Put(1, 1);          // closed
  w.Put(0, 1);
  for (std::size_t i = 0; i < coded_types.size(); ++i) {
    const int f = static_cast<int>(i);
    const char type = coded_types[i];
    w.StartCode(0x00);  // picture header
    w.Put(static_cast<std::uint32_t>(display[i] & 1023), 10);
    w.Put(type == 'I' ? 1 : type == 'P' ? 2 : 3, 3);
    w.Put(0xFFFF, 16);
    if (type != 'I') w.Put(0b0111, 4);  // forward: not full pel, f_code 7 (unused in MPEG-2)
    if (type == 'B') w.Put(0b0111, 4);  // backward: the same
    w.Put(0, 1);
    w.StartCode(0xB5);  // picture coding extension
    w.Put(8, 4);
    // f_codes: 1 for each direction the picture predicts from, 15 otherwise.
    w.Put(type == 'I' ? 0xFFFF : type == 'P' ? 0x11FF : 0x1111, 16);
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
      int pred[3] = {kDcReset, kDcReset, kDcReset};
      int increment = 1;
      for (int mx = 0; mx < mbw; ++mx) {
        const int kind = (mx + my) % (type == 'B' ? 4 : 3);
        bool intra = type == 'I';
        if (type == 'P') {
          if (kind == 2 && mx > 0 && mx < mbw - 1) {  // skipped
            ++increment;
            pred[0] = pred[1] = pred[2] = kDcReset;
            continue;
          }
          PutAddressIncrement(w, increment);
          if (kind == 0) {
            w.Put(0b00011, 5);  // intra
            intra = true;
          } else {
            w.Put(0b001, 3);  // forward, not coded
            PutZeroMotion(w);
          }
        } else if (type == 'B') {
          PutAddressIncrement(w, increment);
          constexpr Vlc kTypes[] = {{0b10, 2}, {0b0010, 4}, {0b010, 3}, {0b00011, 5}};
          w.Put(kTypes[kind].code, kTypes[kind].bits);
          if (kind == 0) PutZeroMotion(w);  // both directions: the forward vector first
          if (kind != 3) PutZeroMotion(w);
          intra = kind == 3;
        } else {
          PutAddressIncrement(w, increment);
          w.Put(1, 1);  // macroblock type: intra
        }
        increment = 1;
        if (!intra) {
          pred[0] = pred[1] = pred[2] = kDcReset;
          continue;
        }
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
