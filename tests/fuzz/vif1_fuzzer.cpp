// Feeds random VIF1 word streams through the VIF1 emulation and the VU1
// program rewrites. Input layout: a 4-byte guest address for the first word
// (MPG uploads take the program identity from it, so the fuzzer can reach
// every rewrite), one byte of options (bit 0: capture program starts), then
// the words, fed in pieces whose sizes come from the stream itself so that
// payloads split across calls are exercised too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vif1.h"

using tavo::render::gs::GifByteList;
using tavo::render::gs::Vif1State;
using tavo::render::gs::Vu1CallCapture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t address;
  std::memcpy(&address, data, 4);
  const uint8_t options = data[4];
  data += 5;
  size -= 5;

  auto vif = std::make_unique<Vif1State>();
  GifByteList gif;
  Vu1CallCapture capture;
  vif->gif_output = &gif;
  vif->capture = (options & 1) ? &capture : nullptr;

  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  std::size_t i = 0;
  while (i < words.size()) {
    // Piece length from the low bits of the first word of the piece.
    std::size_t n = 1 + (words[i] >> 29);
    if (n > words.size() - i) n = words.size() - i;
    vif->Feed(words.data() + i, n, address == 0 ? 0 : address + static_cast<uint32_t>(i * 4));
    i += n;
    // Keep memory bounded: the output is not checked, only how it is made.
    if (gif.size() > (64u << 20)) gif.clear();
    if (capture.words.size() > (16u << 20)) {
      capture.words.clear();
      capture.calls.clear();
    }
  }
  return 0;
}
