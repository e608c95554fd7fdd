/*
 * Takes encoded PNG files apart again and compares them with the input pixels, using zlib as an
 * independent decoder and checksum. The encoder stores the data uncompressed, so the exact size
 * and the block headers can be worked out by hand and are checked as well. The last tests cover
 * writing to disk, including sizes and targets that have to be refused.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "bounded_call.h"
#include "child_process.h"
#include "png_writer.h"
#include "temp_dir.h"

namespace tavo::platform {
namespace png_writer_test {
namespace {

// Reads a big-endian number, as PNG stores them: 0, 0, 2, 128 gives 640. Each byte is widened
// before the shift, as a byte promoted to int could overflow when shifted by 24. The caller makes
// sure that o + 3 is in range.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t o) {
  return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 | std::uint32_t{b[o + 2]} << 8 | b[o + 3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a PNG into chunks, checking every CRC with zlib's crc32.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  // A chunk has 12 bytes besides its data: length, type and CRC, 4 each. An empty chunk such as
  // IEND is just those 12.
  for (std::size_t o = 8; o + 12 <= png.size();) {
    std::uint32_t len = Be32(png, o);
    Chunk c{std::string(png.begin() + o + 4, png.begin() + o + 8),
            std::vector<std::uint8_t>(png.begin() + o + 8, png.begin() + o + 8 + len)};
    // The CRC covers the type and the data but not the length, so it starts 4 bytes into the
    // chunk.
    uLong crc = crc32(0, png.data() + o + 4, 4 + len);
    EXPECT_EQ(Be32(png, o + 8 + len), crc) << c.type;
    chunks.push_back(std::move(c));
    o += 12 + len;
  }
  return chunks;
}

// The step 31 is odd, so the values repeat only after 256 bytes and neighbours differ; swapped
// channels or shifted rows then show up in the comparison.
std::vector<std::uint8_t> Pixels(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return px;
}

TEST(PngWriter, DecodesBackWithZlib) {
  struct Case {
    int w, h;
    std::size_t blocks;  // stored blocks expected in the stream
  };
  // 65535 raw bytes: 1 row of 16383 pixels + filter byte + ...; rows of 4w+1 bytes.
  const Case cases[] = {{1, 1, 1}, {3, 2, 1}, {16383, 1, 1}, {1, 13107, 1}, {2, 7282, 2}, {640, 448, 18}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px = Pixels(c.w, c.h);
    std::vector<std::uint8_t> png = EncodePng(px.data(), c.w, c.h);
    std::vector<Chunk> chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Only the low two bytes of each size are built here, enough for cases below 65536. The 8 and
    // 6 mean 8 bits per channel and RGBA.
    EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0, 0, static_cast<std::uint8_t>(c.w >> 8), static_cast<std::uint8_t>(c.w),
                                                         0, 0, static_cast<std::uint8_t>(c.h >> 8), static_cast<std::uint8_t>(c.h),
                                                         8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());

    const std::size_t raw_size = static_cast<std::size_t>(c.h) * (c.w * 4 + 1);
    // One spare byte lets a stream that is a byte too long decode fully, so that the length check
    // below reports it.
    std::vector<std::uint8_t> raw(raw_size + 1);
    uLongf out_len = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &out_len, chunks[1].data.data(), chunks[1].data.size()), Z_OK) << c.w;
    ASSERT_EQ(out_len, raw_size);
    for (int y = 0; y < c.h; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * (c.w * 4 + 1);
      ASSERT_EQ(raw[row], 0);
      ASSERT_EQ(0, std::memcmp(&raw[row + 1], &px[static_cast<std::size_t>(y) * c.w * 4], c.w * 4)) << y;
    }
    // The stream is a 2-byte zlib header, the raw rows, 5 bytes of header per stored block and a
    // 4-byte Adler-32. For 1x1 that is 2 + 5 + 5 + 4 = 16.
    EXPECT_EQ(chunks[1].data.size(), 2 + raw_size + 5 * c.blocks + 4) << c.w << "x" << c.h;
  }
}

TEST(PngWriter, BlockBoundaries) {
  // Zero-width rows are one filter byte each, so the height sets the raw size.
  std::vector<std::uint8_t> exact = Chunks(EncodePng(nullptr, 0, 65535))[1].data;
  // A stored block starts with the final-block flag, then its length and the complement of that
  // length, both low byte first. Exactly 65535 bytes must not be followed by an empty block.
  EXPECT_EQ(std::vector<std::uint8_t>(exact.begin() + 2, exact.begin() + 7), (std::vector<std::uint8_t>{1, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(exact.size(), 2 + 5 + 65535 + 4u);
  std::vector<std::uint8_t> over = Chunks(EncodePng(nullptr, 0, 65536))[1].data;
  EXPECT_EQ(std::vector<std::uint8_t>(over.begin() + 2, over.begin() + 7), (std::vector<std::uint8_t>{0, 0xFF, 0xFF, 0, 0}));
  const std::size_t second = 2 + 5 + 65535;
  // The one byte left over gets its own final block: length 1, complement 0xFFFE, then the filter
  // byte 0.
  EXPECT_EQ(std::vector<std::uint8_t>(over.begin() + second, over.begin() + second + 6),
            (std::vector<std::uint8_t>{1, 1, 0, 0xFE, 0xFF, 0}));

  std::vector<std::uint8_t> one = Chunks(EncodePng(Pixels(1, 1).data(), 1, 1))[1].data;
  EXPECT_EQ(std::vector<std::uint8_t>(one.begin(), one.begin() + 7), (std::vector<std::uint8_t>{0x78, 0x01, 1, 5, 0, 0xFA, 0xFF}));
  // 8 for the signature, 25 for IHDR, 28 for IDAT with its 16 data bytes and 12 for IEND make 73.
  EXPECT_EQ(EncodePng(Pixels(1, 1).data(), 1, 1).size(), 73u);
}

TEST(PngWriter, ZeroHeightEncodesOneEmptyBlockButIsNeverWritten) {
  std::vector<std::uint8_t> idat = Chunks(EncodePng(nullptr, 4, 0))[1].data;
  // Even without rows the stream needs one final block, here of length 0; the Adler-32 of no data
  // is 1.
  EXPECT_EQ(idat, (std::vector<std::uint8_t>{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
  test::TempDir tmp;
  std::vector<std::uint8_t> px = Pixels(2, 2);
  EXPECT_FALSE(WritePngFile(tmp / "a.png", px.data(), 0, 2));
  EXPECT_FALSE(WritePngFile(tmp / "b.png", px.data(), 2, 0));
  EXPECT_FALSE(WritePngFile(tmp / "c.png", px.data(), -1, 2));
  EXPECT_FALSE(std::filesystem::exists(tmp / "a.png"));
  // The parent folder is not created on the way; the write just fails.
  EXPECT_FALSE(WritePngFile(tmp / "missing" / "d.png", px.data(), 2, 2));
  ASSERT_TRUE(WritePngFile(tmp / "e.png", px.data(), 2, 2));
  std::string text = test::ReadFileText(tmp / "e.png");
  EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), EncodePng(px.data(), 2, 2));
}

// A FIFO under the picture's name is not written, and the write does not wait
// on it: it runs with a time limit, so that one that waits fails instead of
// hanging the test.
TEST(PngWriter, AFifoUnderTheNameIsRefusedAtOnce) {
  if (const char* reason = test::NoFifoReason()) GTEST_SKIP() << reason;
  test::TempDir tmp;
  const std::filesystem::path path = tmp / "native_000001.png";
  ASSERT_TRUE(test::MakeFifo(path));
  // The path is captured by copy and the pixels are local to the call, so a call still running
  // after the limit does not use this test's variables.
  const std::optional<bool> written = test::CallWithin<bool>([path] {
    const std::uint8_t px[4] = {1, 2, 3, 255};
    return WritePngFile(path, px, 1, 1);
  });
  // An empty result means the time ran out, which is different from a finished call that returned
  // false.
  ASSERT_TRUE(written) << "the write waited on the FIFO";
  EXPECT_FALSE(*written);
  EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace png_writer_test
}  // namespace tavo::platform
