// Replays a captured GIF byte list through the GS emulation without a GPU and
// writes what it produced: a text summary of the draw list and every decoded
// texture as a PAM (RGBA) image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace tavo::tools {

struct GifDumpResult {
  std::size_t draws = 0;
  std::size_t vertices = 0;
  std::size_t textures_written = 0;
  bool ok = true;  // false when an output file could not be written
};

// Feeds `bytes` to a fresh GsState as one packet list, writes the summary to
// `summary` and the textures to "texture_<id>_<w>x<h>.pam" in `out_dir` (when
// not empty).
GifDumpResult DumpGifList(const std::vector<uint8_t>& bytes, const std::filesystem::path& out_dir,
                          std::ostream& summary);

}  // namespace tavo::tools
