/*
 * Builds a PNG in memory from chunks and writes it out. EncodePng puts a filter byte before each
 * pixel row, wraps the rows in a zlib stream of stored blocks, and passes the header, the stream
 * and the end mark to AppendPngChunk, which adds length and CRC. Nothing is compressed, so the
 * file is slightly larger than the pixels.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavo::platform {

namespace {

// Built once, on first use. Each entry is the CRC register after one byte has been shifted out bit
// by bit: 128 reaches 1 after seven shifts, and the eighth makes entry 128 equal 0xEDB88320.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Returns the register without the final inversion, which the caller must apply.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
  const auto& table = CrcTable();
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void AppendPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  // An index and not a pointer, since the inserts below may move the buffer. The CRC covers the
  // type and the data but not the length before them.
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = Crc32(out.data() + type_at, 4 + data.size()) ^ 0xFFFFFFFFu;
  AppendBigEndian32(out, crc);
}

std::vector<std::uint8_t> EncodePng(const void* rgba, int width, int height) {
  static const std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> out(kSignature, kSignature + 8);
  // A negative side counts as zero here, so it cannot turn into a huge size when cast.
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;

  std::vector<std::uint8_t> ihdr;
  AppendBigEndian32(ihdr, static_cast<std::uint32_t>(width));
  AppendBigEndian32(ihdr, static_cast<std::uint32_t>(height));
  // Eight bits per channel and colour type 6 (RGBA), then the standard compression and filter
  // methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  AppendPngChunk(out, "IHDR", ihdr);

  // Rows with their filter byte (0, None).
  const std::size_t row_bytes = w * 4;
  std::vector<std::uint8_t> raw;
  // One filter byte per row: a 2 x 2 image takes 2 * (8 + 1) = 18 bytes.
  raw.reserve(h * (row_bytes + 1));
  const auto* pixels = static_cast<const std::uint8_t*>(rgba);
  for (std::size_t y = 0; y < h && row_bytes > 0; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels + y * row_bytes, pixels + (y + 1) * row_bytes);
  }
  if (row_bytes == 0) raw.assign(h, 0);

  // Adler-32 of the unpacked rows, which ends the zlib stream. Reducing at each byte keeps both
  // sums far below 32 bits.
  std::uint32_t s1 = 1, s2 = 0;
  for (std::uint8_t b : raw) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }

  std::vector<std::uint8_t> z = {0x78, 0x01};
  z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
  const std::size_t total = raw.size();
  std::size_t pos = 0;
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465, with
  // only the second marked as last. Each header gives the length, low byte first, and then its
  // complement. The test comes at the end of the loop because even empty data needs one final
  // block.
  do {
    const std::size_t n = std::min<std::size_t>(total - pos, 65535);
    const bool last = pos + n >= total;
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < total);
  // High byte first, unlike the block lengths above.
  z.push_back(static_cast<std::uint8_t>(s2 >> 8));
  z.push_back(static_cast<std::uint8_t>(s2));
  z.push_back(static_cast<std::uint8_t>(s1 >> 8));
  z.push_back(static_cast<std::uint8_t>(s1));
  AppendPngChunk(out, "IDAT", z);
  AppendPngChunk(out, "IEND", {});
  return out;
}

bool WritePngFile(const std::filesystem::path& path, const void* rgba, int width, int height) {
  // A PNG image has at least one pixel on each side; an empty capture is a
  // failure, not a file.
  if (width <= 0 || height <= 0) return false;
  std::vector<std::uint8_t> bytes = EncodePng(rgba, width, height);
  // A regular file only: the open never waits on a FIFO under the name.
  std::error_code ec;
  return WriteFileContents(path, bytes.data(), bytes.size(), ec);
}

}  // namespace tavo::platform
