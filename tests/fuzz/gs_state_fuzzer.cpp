// Feeds arbitrary bytes to GsState as GIF packet lists. The first input byte
// chooses the texture decode mode and whether drawing is enabled; the rest is
// split into up to three lists, so that transfers and primitives span list
// ends as they do in a frame. One GsState lives across inputs, as in a run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gs_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static auto* gs = new tavo::render::gs::GsState();
  if (size < 1) return 0;
  gs->SetTextureDecodeMode(data[0] % 3);
  gs->SetDrawingEnabled((data[0] & 4) == 0);
  ++data;
  --size;
  // Copies so that reads past a list's end are caught by the sanitizer.
  const std::size_t parts = 1 + size % 3;
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t n = i + 1 == parts ? size - at : (size - at) / 2;
    std::vector<uint8_t> list(data + at, data + at + n);
    gs->ProcessGifPackets(list.data(), list.size());
    tavo::render::gs::DrawList draws;
    gs->TakeDraws(draws);
    for (const auto& d : draws.draws)
      if (d.first_vertex + d.vertex_count > draws.vertices.size()) __builtin_trap();
    gs->TakeMemoryUpdates();
    at += n;
  }
  return 0;
}
