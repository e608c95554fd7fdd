// Times the GS's parsing of one frame's GIF data, for the benchmarks that
// measure the GS side of a pass: each call parses into a fresh GS state and
// takes its draw list, so no state carries over between iterations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gs_state.h"

namespace tavo::test {

struct GsParseTiming {
  double seconds = 0;
  std::size_t draws = 0;
  std::size_t vertices = 0;
};

// The renderer decodes textures on the GPU (decode mode 1): the GS then only
// hands over the memory blocks a texture needs. Mode 0 decodes every
// texture's pixels on the CPU, as the program does with the development
// option --cpu-texture-decode.
constexpr int kRendererDecodeMode = 1;
constexpr int kCpuDecodeMode = 0;

inline GsParseTiming TimeGsParse(const std::vector<std::uint8_t>& gif, int decode_mode) {
  render::gs::GsState gs;
  gs.SetTextureDecodeMode(decode_mode);
  render::gs::DrawList list;
  const auto start = std::chrono::steady_clock::now();
  gs.ProcessGifPackets(gif.data(), gif.size());
  gs.TakeDraws(list);
  GsParseTiming timing;
  timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.draws = list.draws.size();
  timing.vertices = list.vertices.size();
  return timing;
}

}  // namespace tavo::test
