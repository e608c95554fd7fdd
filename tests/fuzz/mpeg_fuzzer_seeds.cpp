// Writes the MPEG fuzzer's seeds of long streams into the folder given (its
// files replaced): several sequence headers, groups of I, P and B pictures,
// pictures whose sizes are not whole macroblocks, streams with and without
// their end. The build runs it (tests/fuzz/CMakeLists.txt), so the seeds are
// made again from the stream builder of the test support whenever either
// changes. Each seed starts with the fuzzer's three choice bytes: the
// macroblock limit, the part size and the full-frame copy.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "mpeg2_stream.h"

namespace fs = std::filesystem;

namespace {

std::uint8_t Level(int frame, int plane, int bx, int by) {
  return static_cast<std::uint8_t>(16 + (frame * 37 + plane * 11 + bx * 5 + by * 3) % 220);
}

struct Sequence {
  int width, height;
  std::string_view coded_types;
  bool end_code;
};

// limit_byte: the limit is 1 + 8 x this; part_byte: parts of 64 + 256 x this
// bytes.
std::vector<std::uint8_t> Seed(std::uint8_t limit_byte, std::uint8_t part_byte, bool copy,
                               const std::vector<Sequence>& sequences) {
  std::vector<std::uint8_t> seed = {limit_byte, part_byte, static_cast<std::uint8_t>(copy ? 1 : 0)};
  for (const Sequence& s : sequences) {
    const std::vector<std::uint8_t> stream =
        tavo::test::MakeMpeg2Stream(s.width, s.height, s.coded_types, Level, s.end_code);
    seed.insert(seed.end(), stream.begin(), stream.end());
  }
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot make %s\n", argv[0], argv[1]);
    return 1;
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } seeds[] = {
      // The same sequence header again between two groups, parts smaller
      // than a picture.
      {"repeated_sequence_in_parts",
       Seed(2, 1, true, {{64, 48, "IPBBPBB", false}, {64, 48, "IPBBPBB", true}})},
      // Sequences of three sizes, two of them not whole macroblocks, in one
      // part: the first ended by its end code, the second cut off by the
      // third's header.
      {"sizes_change",
       Seed(255, 255, false, {{48, 32, "IPBB", true}, {96, 64, "IPBPB", false}, {80, 40, "IPPBB", true}})},
      // A long sequence in the smallest parts, one macroblock a picture.
      {"long_sequence_small_parts",
       Seed(0, 0, true, {{32, 32, "IPBBPBBPBBPBB", false}, {32, 32, "IIPB", true}})},
      // A stream that stops after its last picture, without the end code.
      {"no_end_code", Seed(3, 2, true, {{128, 96, "IPBBPBB", false}, {112, 80, "IPB", false}})},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], seed.name);
      return 1;
    }
  }
  return 0;
}
