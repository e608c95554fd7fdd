// Reading back the PNG files this program writes (8-bit RGBA, one IDAT
// chunk), for tests that compare written or stored pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavo::test {

struct PngImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width x height pixels, top row first
};

// An empty image (width 0) when the file is missing or not such a PNG.
PngImage ReadPng(const std::filesystem::path& path);

}  // namespace tavo::test
