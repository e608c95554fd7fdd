/*
 * Unpacks a PNG by fixed offsets, which holds only while IDAT directly follows IHDR, and strips
 * each row's leading filter byte without undoing any filter.
 */
#include "png_reader.h"

#include <zlib.h>

#include "temp_dir.h"

namespace tavo::test {

PngImage ReadPng(const std::filesystem::path& path) {
  PngImage png;
  const std::vector<std::uint8_t> file = ReadFileBytes(path);
  if (file.size() < 45) return png;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  };
  png.width = be32(16);
  png.height = be32(20);
  const std::uint32_t idat = be32(33);
  // Width and height are already set here, so failures return a fresh image.
  if (idat > file.size() - 41 || png.width > 16384 || png.height > 16384) return PngImage{};
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(png.height) * (png.width * 4 + 1));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, file.data() + 41, idat) != Z_OK) return PngImage{};
  for (std::uint32_t y = 0; y < png.height; ++y) {
    // For a 2 x 2 picture rows take 9 bytes, so row 1's pixels start at 10.
    const std::uint8_t* row = raw.data() + y * (png.width * 4 + 1) + 1;
    png.rgba.insert(png.rgba.end(), row, row + png.width * 4);
  }
  return png;
}

}  // namespace tavo::test
