// make_smaa_textures OUT_DIR: writes SMAA's lookup textures as raw bytes,
// smaa_area_tex.bin (160 x 560 RG8) and smaa_search_tex.bin (64 x 16 R8).
// Run it and commit its output in render/smaa/ whenever the generator
// changes; smaa_lookup_test fails until the two agree.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "smaa_lookup_textures.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_smaa_textures OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (!Write(dir / "smaa_area_tex.bin", tavo::render::smaa::BuildAreaTexture()) ||
      !Write(dir / "smaa_search_tex.bin", tavo::render::smaa::BuildSearchTexture())) {
    std::fprintf(stderr, "cannot write the textures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
