/*
 * Builds each chunk as its own buffer, then links and joins them behind a header sector. The links
 * need a second pass, because a chunk's first word holds the padded size of the chunk after it.
 * Without chunks the result is one zeroed sector.
 */
#include "movie_file_builder.h"

#include <algorithm>
#include <cstring>

namespace tavo::test {

std::vector<std::uint8_t> MakeMovieFile(const std::vector<MovieChunk>& chunks, const MovieSoundFill& sound) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const MovieChunk& c = chunks[k];
    // The 16-byte chunk header counts too: 100 bytes of video end at 116, so the sound starts at
    // 128.
    const std::uint32_t offset = (16 + static_cast<std::uint32_t>(c.video.size()) + 15) & ~15u;
    std::vector<std::uint8_t> body(offset + 0x4000 * c.sound_blocks, 0);
    auto put = [&body](std::size_t at, std::uint32_t v) { std::memcpy(body.data() + at, &v, 4); };
    put(4, static_cast<std::uint32_t>(c.video.size()));
    put(8, offset);
    put(12, 0x4000 * c.sound_blocks);
    std::copy(c.video.begin(), c.video.end(), body.begin() + 16);
    for (std::uint32_t b = 0; b < c.sound_blocks; ++b)
      std::fill_n(body.begin() + offset + 0x4000 * b, 0x4000, sound(static_cast<int>(k), static_cast<int>(b)));
    body.resize((body.size() + 2047) / 2048 * 2048, 0);
    bodies.push_back(std::move(body));
  }
  std::vector<std::uint8_t> file(2048, 0);
  if (bodies.empty()) return file;
  const std::uint32_t first = static_cast<std::uint32_t>(bodies[0].size());
  std::memcpy(file.data(), &first, 4);
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    // The last chunk gets 0, as nothing follows it.
    const std::uint32_t next = k + 1 < bodies.size() ? static_cast<std::uint32_t>(bodies[k + 1].size()) : 0;
    std::memcpy(bodies[k].data(), &next, 4);
    file.insert(file.end(), bodies[k].begin(), bodies[k].end());
  }
  return file;
}

}  // namespace tavo::test
