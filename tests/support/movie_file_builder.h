// Makes movie files as the movie player reads them from the disc: a header
// sector whose first word is the first chunk's size, then the chunks, each
// on a sector boundary with its next-chunk size, its video length, the
// offset and length of its sound, the video stream and the sound blocks of
// 16 KiB (16-byte aligned after the video).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tavo::test {

struct MovieChunk {
  std::vector<std::uint8_t> video;
  std::uint32_t sound_blocks = 2;
};

// The byte every sample of sound block `block` of chunk `chunk` holds.
using MovieSoundFill = std::function<std::uint8_t(int chunk, int block)>;

std::vector<std::uint8_t> MakeMovieFile(const std::vector<MovieChunk>& chunks, const MovieSoundFill& sound);

}  // namespace tavo::test
