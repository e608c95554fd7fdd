// gifdump FILE [OUT_DIR]: replays a "gif_%06llu.bin" capture through the GS
// emulation, prints the draw-list summary and writes the decoded textures.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "gif_dump.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gifdump GIF_FILE [OUT_DIR]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::path out_dir;
  if (argc == 3) {
    out_dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) {
      std::fprintf(stderr, "cannot create %s\n", argv[2]);
      return 1;
    }
  }
  const auto result = tavo::tools::DumpGifList(bytes, out_dir, std::cout);
  return result.ok ? 0 : 1;
}
