// Feeds arbitrary bytes to GsState as GIF packet lists. The first input byte
// chooses the texture decode mode, whether drawing is enabled and whether a
// side list (marks and source records) comes with the lists; the rest is
// split into up to three lists, so that transfers and primitives span list
// ends as they do in a frame. One GsState lives across inputs, as in a run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gs_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static auto* gs = new tavo::render::gs::GsState();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  gs->SetTextureDecodeMode(mode % 3);
  gs->SetDrawingEnabled((mode & 4) == 0);
  ++data;
  --size;

  // Up to four side records from the next bytes, in ascending position.
  std::vector<tavo::render::gs::GifSideRecord> side;
  if ((mode & 8) && size >= 4 * 8) {
    uint32_t position = 0;
    for (int i = 0; i < 4; ++i, data += 8, size -= 8) {
      tavo::render::gs::GifSideRecord r;
      position += data[0] * 16u + data[1];
      r.position = position;
      r.length = data[2] * 16u;
      r.guest_address = 0x100000u + data[3] * 0x1000u;
      r.kind = data[4] & 1;
      r.x0 = static_cast<int16_t>(data[5] * 8 - 512);
      r.y0 = static_cast<int16_t>(data[6] * 4);
      r.x1 = static_cast<int16_t>(data[7] * 9);
      r.y1 = 600;
      side.push_back(r);
    }
  }

  const std::size_t parts = 1 + size % 3;
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t n = i + 1 == parts ? size - at : (size - at) / 2;
    // A copy of exactly n bytes, so that a read past a list's end is caught.
    std::vector<uint8_t> list(data + at, data + at + n);
    gs->ProcessGifPackets(list.data(), list.size(), side);
    tavo::render::gs::DrawList draws;
    gs->TakeDraws(draws);
    for (const auto& d : draws.draws)
      if (static_cast<std::size_t>(d.first_vertex) + d.vertex_count > draws.vertices.size()) __builtin_trap();
    for (const auto& update : gs->TakeMemoryUpdates())
      if (update.bytes.size() != update.blocks.size() * 256) __builtin_trap();
    at += n;
  }
  return 0;
}
