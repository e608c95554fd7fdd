/*
 * Reads and writes PNG files with zlib and compares drawn pictures with them. MatchesGolden is the
 * entry for golden tests: it either writes the golden file and fails, or reads it with ReadPng and
 * counts the pixels that are too far off, saving the drawn picture on a mismatch. Both PNG
 * directions go through the same form, rows of filtered bytes with a filter number in front.
 * ExpectHandPixels needs no file and checks single pixels against given colours.
 */
#include "golden_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "png_writer.h"
#include "temp_dir.h"

namespace tavo::test {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Golden pictures are screen sized: anything far larger is not one.
constexpr std::uint32_t kMaxSide = 8192;

// Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c. For 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, so b is returned. Ties go to a, then b, then c;
// the order is part of the PNG format, and changing it would decode wrong pixels.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// Collects the compressed data from the chunks, inflates it, undoes the row filters and spreads
// the result to RGBA. The picture is assigned only after every check has passed, so a false return
// leaves it as it was.
bool ReadPng(const fs::path& path, Picture& picture, std::string& error) {
  const std::vector<std::uint8_t> file = ReadFileBytes(path);
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    error = "not a PNG file: " + path.string();
    return false;
  }
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<std::uint8_t> compressed;
  // A chunk has 12 bytes around its data: length and type before it, a checksum after it.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = BigEndian32(&file[at]);
    // The loop condition guarantees that the subtraction does not go below zero. Adding the length
    // to the position instead could wrap where size_t has 32 bits.
    if (length > file.size() - at - 12) {
      error = "chunk past the end of the file";
      return false;
    }
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const std::uint8_t* data = &file[at + 8];
    if (type == "IHDR" && length >= 13) {
      width = BigEndian32(data);
      height = BigEndian32(data + 4);
      const std::uint8_t depth = data[8], colour = data[9], interlace = data[12];
      // Colour type 2 is RGB and 6 is RGBA. 0 stands for every other type, and after the loop for
      // a file in which no usable IHDR was found.
      channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || interlace != 0 || width == 0 || height == 0 || width > kMaxSide ||
          height > kMaxSide) {
        error = "only 8-bit RGB or RGBA pictures, not interlaced, up to 8192 pixels a side";
        return false;
      }
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the pieces are joined in file
      // order before inflating.
      compressed.insert(compressed.end(), data, data + length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (channels == 0) {
    error = "no IHDR chunk";
    return false;
  }
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
  // Every row has one filter byte in front of its pixels. A 2x2 RGB picture has a stride of 6 and
  // needs 2 * 7 = 14 bytes.
  std::vector<std::uint8_t> raw(std::size_t{height} * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // raw_size goes in as the room available and comes back as the bytes written. Too much data
  // makes uncompress fail, and too little is caught by the size comparison.
  if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size()) {
    error = "the pixel data does not inflate to the picture's size";
    return false;
  }
  // Undo the row filters in place.
  const int bpp = channels;
  // Rows must be done from the top down, because filters 2 to 4 add bytes of the row above in
  // their restored form.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = &raw[y * (stride + 1)];
    const std::uint8_t filter = row[0];
    std::uint8_t* p = row + 1;
    const std::uint8_t* up = y > 0 ? &raw[(y - 1) * (stride + 1) + 1] : nullptr;
    if (filter > 4) {
      error = "unknown row filter";
      return false;
    }
    for (std::size_t i = 0; i < stride; ++i) {
      // The left neighbour is the same channel one pixel back, already restored by this loop.
      // Neighbours outside the picture count as 0.
      const int a = i >= static_cast<std::size_t>(bpp) ? p[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      // Filters 1 to 4 add left, above, their average or the Paeth choice; 0 adds nothing. The
      // cast below wraps the sum at 256, so 250 + 10 gives 4.
      const int add = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? Paeth(a, b, c) : 0;
      p[i] = static_cast<std::uint8_t>(p[i] + add);
    }
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // Filling with 255 first makes RGB files opaque, since the copy below then writes only three of
  // the four bytes.
  picture.rgba.assign(std::size_t{width} * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        picture.rgba[(std::size_t{y} * width + x) * 4 + static_cast<std::size_t>(c)] =
            raw[y * (stride + 1) + 1 + std::size_t{x} * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
  return true;
}

// Refuses an empty picture or one whose buffer does not match its size, which the row loop below
// would otherwise read past.
bool WritePng(const fs::path& path, const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
    return false;
  const auto w = static_cast<std::size_t>(picture.width), h = static_cast<std::size_t>(picture.height);
  // Rows of RGB behind filter 1 (each byte less the one to its left): flat
  // colours then compress to almost nothing.
  std::vector<std::uint8_t> raw;
  raw.reserve(h * (w * 3 + 1));
  for (std::size_t y = 0; y < h; ++y) {
    raw.push_back(1);
    const std::uint8_t* row = &picture.rgba[y * w * 4];
    // The difference wraps at 256: a 3 after a 5 is stored as 254, and the reader gets 254 + 5 =
    // 259, which wraps back to 3.
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        raw.push_back(static_cast<std::uint8_t>(row[x * 4 + c] - (x > 0 ? row[(x - 1) * 4 + c] : 0)));
  }
  // compressBound gives the worst case, so a single call has enough room; the buffer is then cut
  // to the bytes used.
  std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(compressed.size());
  if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  compressed.resize(size);

  std::vector<std::uint8_t> out(kSignature, kSignature + 8);
  std::vector<std::uint8_t> ihdr;
  platform::AppendBigEndian32(ihdr, static_cast<std::uint32_t>(picture.width));
  platform::AppendBigEndian32(ihdr, static_cast<std::uint32_t>(picture.height));
  // Depth 8, colour type 2 (RGB), then compression, filter method and interlace, all 0. ReadPng
  // must accept this combination, or new goldens could not be read back.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  platform::AppendPngChunk(out, "IHDR", ihdr);
  platform::AppendPngChunk(out, "IDAT", compressed);
  platform::AppendPngChunk(out, "IEND", {});
  // The error code only keeps create_directories from throwing. If the directory is still missing,
  // the file does not open and the stream state returned below is false.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

::testing::AssertionResult MatchesGolden(const Picture& picture, const fs::path& golden,
                                         const GoldenTolerance& tolerance) {
  const char* update = std::getenv("CORVANEL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (!WritePng(golden, picture)) return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionFailure() << "golden image written: " << golden
                                         << " (look at it, then run again without CORVANEL_UPDATE_GOLDEN)";
  }
  Picture expected;
  std::string error;
  if (!ReadPng(golden, expected, error))
    return ::testing::AssertionFailure() << error << " (make it with CORVANEL_UPDATE_GOLDEN=1)";
  // Only the file name is kept, so goldens in different directories need different names for their
  // failure pictures to stay apart.
  const fs::path failure = fs::path(CORVANEL_GOLDEN_FAILURES_DIR) / golden.filename();
  // The sizes must agree before the pixel loop, which uses one offset for both buffers.
  if (expected.width != picture.width || expected.height != picture.height) {
    WritePng(failure, picture);
    return ::testing::AssertionFailure() << "picture " << picture.width << "x" << picture.height << ", golden "
                                         << expected.width << "x" << expected.height << "; drawn: " << failure;
  }
  std::size_t differing = 0;
  int worst = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                              static_cast<std::size_t>(x)) * 4;
      // The largest difference of the three channels, so a pixel counts once however many of its
      // channels are off.
      int off = 0;
      for (std::size_t c = 0; c < 3; ++c)
        off = std::max(off, std::abs(int{picture.rgba[at + c]} - int{expected.rgba[at + c]}));
      worst = std::max(worst, off);
      if (off > tolerance.channel) {
        // The count is still 0 only at the first differing pixel, in row order from the top left.
        if (differing++ == 0) first_x = x, first_y = y;
      }
    }
  // The limit itself still passes: with 3 pixels allowed, 3 differing pixels match and 4 do not.
  if (differing <= tolerance.pixels) return ::testing::AssertionSuccess();
  WritePng(failure, picture);
  return ::testing::AssertionFailure() << differing << " pixels differ from " << golden << " by more than "
                                       << tolerance.channel << " (allowed " << tolerance.pixels << "), the first at ("
                                       << first_x << ", " << first_y << "), at most by " << worst << "; drawn: " << failure;
}

// The coordinates are not checked, so the caller must keep them inside the picture.
Rgb PixelAt(const Picture& picture, int x, int y) {
  const std::size_t at = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x);
  return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]};
}

void ExpectHandPixels(const Picture& picture, std::span<const HandPixel> pixels, int scale) {
  for (const HandPixel& h : pixels) {
    // At scale 4 a hand pixel at x 10 is read at 4 * 10 + 2 = 42; at scale 1 the offset is 0 and
    // the pixel itself is read.
    const Rgb got = PixelAt(picture, scale * h.x + scale / 2, scale * h.y + scale / 2);
    EXPECT_NEAR(got.r, h.rgb.r, 1) << h.what;
    EXPECT_NEAR(got.g, h.rgb.g, 1) << h.what;
    EXPECT_NEAR(got.b, h.rgb.b, 1) << h.what;
  }
}

}  // namespace tavo::test
