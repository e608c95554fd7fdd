// A small PNG encoder for screenshots and captures: 8-bit RGBA, filter None,
// and the pixels in stored (uncompressed) DEFLATE blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavo::platform {

// The whole file in memory; `rgba` holds width x height pixels, top row first.
std::vector<std::uint8_t> EncodePng(const void* rgba, int width, int height);

// Writes the file in place (created or truncated). False when the image is
// empty or negative in either side (no valid PNG has a zero side), when the
// file cannot be opened, or when not every byte was written.
bool WritePngFile(const std::filesystem::path& path, const void* rgba, int width, int height);

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data);

}  // namespace tavo::platform
