/*
 * Replays one captured GIF packet list through a fresh GsState, then walks the resulting draw list
 * once, in order. Each draw becomes a line of text with up to four sample vertices below it, and
 * its decoded texture, if it has one, goes to WritePam when an output directory is given. Vertices
 * sit in one list shared by the draws, so a draw refers to its own by first index and count.
 */
#include "gif_dump.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <set>

#include "gs_state.h"

namespace tavo::tools {
namespace {

using render::gs::DecodedTexture;
using render::gs::DrawList;
using render::gs::DrawRecord;

// The mark flag wins over kind, and any kind other than 0, 1 or 2 is reported as sprites.
const char* KindName(const DrawRecord& d) {
  if (d.mark) return "mark";
  switch (d.kind) {
    case 0: return "points";
    case 1: return "lines";
    case 2: return "triangles";
    default: return "sprites";
  }
}

bool WritePam(const std::filesystem::path& path, const DecodedTexture& t) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << "P7\nWIDTH " << t.buffer_width << "\nHEIGHT " << t.buffer_height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> row(static_cast<std::size_t>(t.buffer_width) * 4);
  for (uint32_t y = 0; y < t.buffer_height; ++y) {
    for (uint32_t x = 0; x < t.buffer_width; ++x) {
      const uint32_t c = t.pixels[static_cast<std::size_t>(y) * t.buffer_width + x];
      // Lowest byte first, so a pixel of 0x80FF2010 is written as 10 20 FF 80: red 0x10, green
      // 0x20, blue 0xFF, alpha 0x80.
      for (int b = 0; b < 4; ++b) row[4 * x + b] = static_cast<uint8_t>(c >> (8 * b));
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace

GifDumpResult DumpGifList(const std::vector<uint8_t>& bytes, const std::filesystem::path& out_dir,
                          std::ostream& summary) {
  GifDumpResult result;
  auto gs = std::make_unique<render::gs::GsState>();
  gs->SetTextureDecodeMode(0);
  gs->ProcessGifPackets(bytes.data(), bytes.size());
  DrawList list;
  gs->TakeDraws(list);
  result.draws = list.draws.size();
  result.vertices = list.vertices.size();

  char line[512];
  std::snprintf(line, sizeof(line), "%zu bytes, %zu draws, %zu vertices\n", bytes.size(), list.draws.size(),
                list.vertices.size());
  summary << line;
  // Ids of textures already handled, so a texture shared by several draws is written and counted
  // once.
  std::set<uint64_t> written;
  for (std::size_t i = 0; i < list.draws.size(); ++i) {
    const DrawRecord& d = list.draws[i];
    std::snprintf(line, sizeof(line),
                  "draw %zu: %s, %u vertices from %u, iip %u tme %u fge %u abe %u fst %u, frame 0x%016" PRIx64
                  ", scissor 0x%016" PRIx64 ", tex0 0x%016" PRIx64 ", alpha 0x%016" PRIx64 ", test 0x%016" PRIx64,
                  i, KindName(d), d.vertex_count, d.first_vertex, d.iip, d.tme, d.fge, d.abe, d.fst, d.frame,
                  d.scissor, d.tex0, d.alpha, d.test);
    summary << line;
    if (d.texture) {
      std::snprintf(line, sizeof(line), ", texture %" PRIu64 " (%ux%u at %d,%d of %ux%u, psm 0x%02X)",
                    d.texture->id, d.texture->buffer_width, d.texture->buffer_height, d.texture->left, d.texture->top,
                    d.texture->texture_width, d.texture->texture_height, d.texture->psm);
      summary << line;
    }
    if (d.gpu_texture_base >= 0) summary << ", GPU texture at block " << d.gpu_texture_base;
    // The hex flag stays set on the stream, so without the switch back to dec the block number of
    // a later draw would print in hex.
    if (d.image_source_address) summary << ", image source 0x" << std::hex << d.image_source_address << std::dec;
    summary << "\n";
    for (uint32_t v = 0; v < d.vertex_count && v < 4; ++v) {
      const auto& vx = list.vertices[d.first_vertex + v];
      std::snprintf(line, sizeof(line), "    (%.2f, %.2f, z %u) rgba %u %u %u %u uv %.2f %.2f stq %g %g %g\n", vx.x,
                    vx.y, vx.z, vx.r, vx.g, vx.b, vx.a, vx.u, vx.v, vx.s, vx.t, vx.q);
      summary << line;
    }
    if (d.vertex_count > 4) summary << "    ...\n";

    // The insert comes last, so an id is recorded only once the texture has pixels and there is a
    // directory to write to. It also precedes the write, so a texture that fails is not tried
    // again by later draws.
    if (d.texture && !out_dir.empty() && !d.texture->pixels.empty() && written.insert(d.texture->id).second) {
      const auto name = "texture_" + std::to_string(d.texture->id) + "_" + std::to_string(d.texture->buffer_width) +
                        "x" + std::to_string(d.texture->buffer_height) + ".pam";
      if (WritePam(out_dir / name, *d.texture)) {
        ++result.textures_written;
      } else {
        summary << "cannot write " << (out_dir / name).string() << "\n";
        // A failed write does not stop the dump; the remaining draws are still listed, and main
        // turns the flag into exit status 1.
        result.ok = false;
      }
    }
  }
  return result;
}

}  // namespace tavo::tools
