// GS local memory: the swizzled layouts against the GS's own arrangement
// tables, format aliasing, change tracking and host-to-local writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "gs_local_memory.h"

namespace tavo::render::gs {
namespace gs_local_memory_test {
namespace {

struct LayoutCase {
  uint32_t psm;
  uint32_t block_w, block_h;  // pixels
  uint32_t cols, rows;        // blocks per page
  std::vector<std::vector<uint32_t>> table;
};

// The block-in-page arrangements as the GS documents them, row by row.
const std::vector<LayoutCase>& LayoutCases() {
  static const std::vector<std::vector<uint32_t>> ct32 = {
      {0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23}, {8, 9, 12, 13, 24, 25, 28, 29},
      {10, 11, 14, 15, 26, 27, 30, 31}};
  static const std::vector<std::vector<uint32_t>> ct16 = {{0, 2, 8, 10},   {1, 3, 9, 11},   {4, 6, 12, 14},
                                                          {5, 7, 13, 15},  {16, 18, 24, 26}, {17, 19, 25, 27},
                                                          {20, 22, 28, 30}, {21, 23, 29, 31}};
  static const std::vector<std::vector<uint32_t>> ct16s = {{0, 2, 16, 18},  {1, 3, 17, 19},  {8, 10, 24, 26},
                                                           {9, 11, 25, 27}, {4, 6, 20, 22},  {5, 7, 21, 23},
                                                           {12, 14, 28, 30}, {13, 15, 29, 31}};
  static const std::vector<LayoutCase> cases = {
      {kPsmCt32, 8, 8, 8, 4, ct32},    {kPsmZ32, 8, 8, 8, 4, ct32},   {kPsmCt16, 16, 8, 4, 8, ct16},
      {kPsmZ16, 16, 8, 4, 8, ct16},    {kPsmCt16S, 16, 8, 4, 8, ct16s}, {kPsmZ16S, 16, 8, 4, 8, ct16s},
      {kPsmT8, 16, 16, 8, 4, ct32},    {kPsmT4, 32, 16, 4, 8, ct16},
  };
  return cases;
}

TEST(GsLocalMemoryLayout, BlocksOfAPageFollowTheArrangementTables) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.psm);
    for (uint32_t by = 0; by < c.rows; ++by)
      for (uint32_t bx = 0; bx < c.cols; ++bx) {
        // bp 32 (page 1) and bw 2 so that the page offset is exercised too.
        const uint32_t address = SwizzleGsAddress(c.psm, 32, 2, bx * c.block_w, by * c.block_h);
        EXPECT_EQ(address % 256, 0u);
        EXPECT_EQ(address / 256, 32 + c.table[by][bx]) << "block row " << by << " column " << bx;
      }
  }
}

TEST(GsLocalMemoryLayout, EveryPixelOfAPageHasItsOwnPlace) {
  // A page of each family covers 8 KiB exactly once (nibbles for 4-bit).
  struct Family {
    uint32_t psm, page_w, page_h, units_per_pixel;  // units: nibbles
  };
  for (const Family f : {Family{kPsmCt32, 64, 32, 8}, Family{kPsmCt16, 64, 64, 4}, Family{kPsmCt16S, 64, 64, 4},
                         Family{kPsmT8, 128, 64, 2}, Family{kPsmT4, 128, 128, 1}}) {
    SCOPED_TRACE(f.psm);
    std::set<uint32_t> seen;
    for (uint32_t y = 0; y < f.page_h; ++y)
      for (uint32_t x = 0; x < f.page_w; ++x) {
        uint32_t nibble = 7;
        const uint32_t address = SwizzleGsAddress(f.psm, 64, 2, x, y, &nibble);
        ASSERT_GE(address, 64u * 256);
        ASSERT_LT(address, 64u * 256 + 8192);
        EXPECT_TRUE(seen.insert(address * 2 + nibble).second) << x << "," << y;
      }
    EXPECT_EQ(seen.size() * f.units_per_pixel, 8192u * 2);
  }
}

TEST(GsLocalMemoryLayout, PixelPositionsInsideBlocks) {
  struct Case {
    uint32_t psm, x, y, address, nibble;
  };
  const Case cases[] = {
      {kPsmCt32, 0, 0, 0, 0},   {kPsmCt32, 1, 0, 4, 0},   {kPsmCt32, 0, 1, 8, 0},  {kPsmCt32, 2, 0, 16, 0},
      {kPsmCt32, 8, 0, 256, 0}, {kPsmCt32, 0, 4, 128, 0}, {kPsmCt16, 8, 0, 2, 0},  {kPsmCt16, 1, 0, 4, 0},
      {kPsmT8, 0, 0, 0, 0},     {kPsmT8, 8, 0, 2, 0},     {kPsmT8, 0, 2, 33, 0},   {kPsmT8, 4, 2, 1, 0},
      {kPsmT4, 0, 0, 0, 0},     {kPsmT4, 4, 2, 0, 1},     {kPsmT4, 0, 2, 32, 1},   {kPsmT4, 1, 0, 4, 0},
      {kPsmT8H, 1, 0, 4, 0},    {0x3F, 5, 5, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t nibble = 9;
    EXPECT_EQ(SwizzleGsAddress(c.psm, 0, 1, c.x, c.y, &nibble), c.address) << c.psm << " " << c.x << "," << c.y;
    EXPECT_EQ(nibble, c.nibble) << c.psm << " " << c.x << "," << c.y;
  }
}

// One pixel per coordinate bit inside a page (and a few bit pairs for the
// XOR term of the 8-bit and 4-bit arrangements), with the byte address and
// nibble worked out by hand from the arrangement's bit rules. Each case is
// checked on every path that places pixels: the address function, the
// whole-block and the unaligned upload paths, the pixel writer and the
// block-at-a-time rectangle reader.
TEST(GsLocalMemoryLayout, EachCoordinateBitMovesThePixelWhereTheArrangementPutsIt) {
  struct Case {
    uint32_t psm, x, y, address, nibble;
  };
  const Case cases[] = {
      // CT32: 64 x 32 page; word = x0 + 2 y0 + 4 x1 + 8 x2 + 16 y1, y2 picks
      // the half block; blocks bx0 + 2 by0 + 4 bx1 + 8 by1 + 16 bx2.
      {kPsmCt32, 1, 0, 4, 0},       {kPsmCt32, 2, 0, 16, 0},     {kPsmCt32, 4, 0, 32, 0},
      {kPsmCt32, 8, 0, 256, 0},     {kPsmCt32, 16, 0, 1024, 0},  {kPsmCt32, 32, 0, 4096, 0},
      {kPsmCt32, 0, 1, 8, 0},       {kPsmCt32, 0, 2, 64, 0},     {kPsmCt32, 0, 4, 128, 0},
      {kPsmCt32, 0, 8, 512, 0},     {kPsmCt32, 0, 16, 2048, 0},
      // CT16: 64 x 64 page; halfword = x3 + 2 x0 + 4 y0 + 8 x1 + 16 x2 + 32 y1;
      // blocks by0 + 2 bx0 + 4 by1 + 8 bx1 + 16 by2.
      {kPsmCt16, 1, 0, 4, 0},       {kPsmCt16, 2, 0, 16, 0},     {kPsmCt16, 4, 0, 32, 0},
      {kPsmCt16, 8, 0, 2, 0},       {kPsmCt16, 16, 0, 512, 0},   {kPsmCt16, 32, 0, 2048, 0},
      {kPsmCt16, 0, 1, 8, 0},       {kPsmCt16, 0, 2, 64, 0},     {kPsmCt16, 0, 4, 128, 0},
      {kPsmCt16, 0, 8, 256, 0},     {kPsmCt16, 0, 16, 1024, 0},  {kPsmCt16, 0, 32, 4096, 0},
      // CT16S: the CT16 halfwords; blocks by0 + 2 bx0 + 4 by2 + 8 by1 + 16 bx1.
      {kPsmCt16S, 8, 0, 2, 0},      {kPsmCt16S, 16, 0, 512, 0},  {kPsmCt16S, 32, 0, 4096, 0},
      {kPsmCt16S, 0, 8, 256, 0},    {kPsmCt16S, 0, 16, 2048, 0}, {kPsmCt16S, 0, 32, 1024, 0},
      // T8: 128 x 64 page; byte = y1 + 2 x3 + 4 x0 + 8 y0 + 16 x1
      // + 32 (x2 ^ y1 ^ y2) + 64 y2, y3 picks the half block; CT32 blocks of
      // 16 x 16 pixels.
      {kPsmT8, 1, 0, 4, 0},         {kPsmT8, 2, 0, 16, 0},       {kPsmT8, 4, 0, 32, 0},
      {kPsmT8, 8, 0, 2, 0},         {kPsmT8, 16, 0, 256, 0},     {kPsmT8, 32, 0, 1024, 0},
      {kPsmT8, 64, 0, 4096, 0},     {kPsmT8, 0, 1, 8, 0},        {kPsmT8, 0, 2, 33, 0},
      {kPsmT8, 0, 4, 96, 0},        {kPsmT8, 0, 8, 128, 0},      {kPsmT8, 0, 16, 512, 0},
      {kPsmT8, 0, 32, 2048, 0},     {kPsmT8, 4, 4, 64, 0},       {kPsmT8, 0, 6, 65, 0},
      {kPsmT8, 4, 6, 97, 0},
      // T4: 128 x 128 page; nibble = y1 + 2 x3 + 4 x4 + 8 x0 + 16 y0 + 32 x1
      // + 64 (x2 ^ y1 ^ y2) + 128 y2, y3 picks the half block; CT16 blocks of
      // 32 x 16 pixels.
      {kPsmT4, 1, 0, 4, 0},         {kPsmT4, 2, 0, 16, 0},       {kPsmT4, 4, 0, 32, 0},
      {kPsmT4, 8, 0, 1, 0},         {kPsmT4, 16, 0, 2, 0},       {kPsmT4, 32, 0, 512, 0},
      {kPsmT4, 64, 0, 2048, 0},     {kPsmT4, 0, 1, 8, 0},        {kPsmT4, 0, 2, 32, 1},
      {kPsmT4, 0, 4, 96, 0},        {kPsmT4, 0, 8, 128, 0},      {kPsmT4, 0, 16, 256, 0},
      {kPsmT4, 0, 32, 1024, 0},     {kPsmT4, 0, 64, 4096, 0},    {kPsmT4, 4, 4, 64, 0},
      {kPsmT4, 0, 6, 64, 1},        {kPsmT4, 4, 6, 96, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "psm " << c.psm << " pixel " << c.x << "," << c.y);
    const uint32_t bits = PsmBitsPerPixel(c.psm);
    const uint32_t page_w = bits == 32 || bits == 16 ? 64 : 128;
    const uint32_t page_h = bits == 32 ? 32 : bits == 16 ? 64 : bits == 8 ? 64 : 128;
    const uint32_t marker = bits == 32 ? 0x12345678u : bits == 16 ? 0x9ABCu : bits == 8 ? 0x5Au : 0xDu;

    uint32_t nibble = 9;
    EXPECT_EQ(SwizzleGsAddress(c.psm, 0, 2, c.x, c.y, &nibble), c.address);
    EXPECT_EQ(nibble, c.nibble);

    // A whole page uploaded with only this pixel set: the marker lands at
    // the address, every other byte stays zero.
    std::vector<uint8_t> linear(page_w * page_h * bits / 8, 0);
    const std::size_t k = static_cast<std::size_t>(c.y) * page_w + c.x;
    if (bits == 4) {
      linear[k / 2] = static_cast<uint8_t>(marker << (4 * (k % 2)));
    } else {
      for (uint32_t b = 0; b < bits / 8; ++b) linear[k * (bits / 8) + b] = static_cast<uint8_t>(marker >> (8 * b));
    }
    GsLocalMemory mem;
    mem.WriteTransfer(0, 2, c.psm, 0, 0, page_w, page_h, 0, linear.data(), linear.size());
    std::vector<uint8_t> expected(kGsPageBytes, 0);
    if (bits == 4) {
      expected[c.address] = static_cast<uint8_t>(marker << (4 * c.nibble));
    } else {
      for (uint32_t b = 0; b < bits / 8; ++b) expected[c.address + b] = static_cast<uint8_t>(marker >> (8 * b));
    }
    EXPECT_EQ(std::vector<uint8_t>(mem.Bytes(), mem.Bytes() + kGsPageBytes), expected);
    // The same pixel alone, through the unaligned upload path and the pixel
    // writer.
    GsLocalMemory single, pixel;
    std::vector<uint8_t> one(4, 0);
    for (uint32_t b = 0; b < std::max(bits / 8, 1u); ++b) one[b] = static_cast<uint8_t>(marker >> (8 * b));
    single.WriteTransfer(0, 2, c.psm, c.x, c.y, 1, 1, 0, one.data(), std::max(bits / 8, 1u));
    EXPECT_EQ(std::vector<uint8_t>(single.Bytes(), single.Bytes() + kGsPageBytes), expected);
    pixel.WritePixel(c.psm, 0, 2, c.x, c.y, marker);
    EXPECT_EQ(std::vector<uint8_t>(pixel.Bytes(), pixel.Bytes() + kGsPageBytes), expected);

    // Reading the page back finds the marker at the pixel and nowhere else.
    std::vector<uint32_t> read(page_w * page_h, 0xDEAD);
    mem.ReadRect(c.psm, 0, 2, 0, 0, page_w, page_h, read.data());
    std::vector<uint32_t> pixels(page_w * page_h, 0);
    pixels[k] = marker;
    EXPECT_EQ(read, pixels);
  }
}

TEST(GsLocalMemoryLayout, NarrowPalettedBuffersAndTheEndOfMemoryWrap) {
  // bw 1: 8-bit and 4-bit pages are 128 wide, so bw / 2 = 0 page per row and
  // every page row lands on the first one.
  EXPECT_EQ(SwizzleGsAddress(kPsmT8, 0, 1, 3, 64 + 5), SwizzleGsAddress(kPsmT8, 0, 1, 3, 5));
  EXPECT_EQ(SwizzleGsAddress(kPsmT4, 0, 1, 3, 128 + 5), SwizzleGsAddress(kPsmT4, 0, 1, 3, 5));
  // bp 0x3FFF is the last block; the next block wraps to address 0.
  EXPECT_EQ(SwizzleGsAddress(kPsmCt32, 0x3FFF, 1, 0, 0), 0x3FFF00u);
  EXPECT_EQ(SwizzleGsAddress(kPsmCt32, 0x3FFF, 1, 8, 0), 0x000000u);  // block 0x3FFF + 1
  EXPECT_EQ(SwizzleGsAddress(kPsmCt32, 0x3FFF, 63, 65535, 65535) < kGsMemoryBytes, true);
}

TEST(GsLocalMemory, FormatsAliasTheWordsOfThe32BitLayout) {
  GsLocalMemory mem;
  mem.WritePixel(kPsmCt32, 0, 1, 3, 2, 0xA1B2C3D4);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 3, 2), 0xA1B2C3D4u);
  EXPECT_EQ(mem.ReadPixel(kPsmZ32, 0, 1, 3, 2), 0xA1B2C3D4u);
  EXPECT_EQ(mem.ReadPixel(kPsmCt24, 0, 1, 3, 2), 0xB2C3D4u);
  EXPECT_EQ(mem.ReadPixel(kPsmZ24, 0, 1, 3, 2), 0xB2C3D4u);
  EXPECT_EQ(mem.ReadPixel(kPsmT8H, 0, 1, 3, 2), 0xA1u);
  EXPECT_EQ(mem.ReadPixel(kPsmT4HL, 0, 1, 3, 2), 0x1u);
  EXPECT_EQ(mem.ReadPixel(kPsmT4HH, 0, 1, 3, 2), 0xAu);

  // Partial writes keep the other bits of the word.
  mem.WritePixel(kPsmCt24, 0, 1, 3, 2, 0xFF010203);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 3, 2), 0xA1010203u);
  mem.WritePixel(kPsmT8H, 0, 1, 3, 2, 0x1FF);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 3, 2), 0xFF010203u);
  mem.WritePixel(kPsmT4HL, 0, 1, 3, 2, 0x5);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 3, 2), 0xF5010203u);
  const uint32_t version = mem.BlockVersion(0);
  mem.WritePixel(kPsmT4HH, 0, 1, 3, 2, 0x3);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 3, 2), 0x35010203u);
  EXPECT_EQ(mem.BlockVersion(0), version + 1);
  mem.WritePixel(kPsmT4HH, 0, 1, 3, 2, 0x13);  // same bits 28-31
  EXPECT_EQ(mem.BlockVersion(0), version + 1);

  // The 4-bit layout: pixel (4, 2) is the high nibble of byte 0.
  mem.WritePixel(kPsmT4, 64, 2, 0, 0, 0x7);
  mem.WritePixel(kPsmT4, 64, 2, 4, 2, 0xC);
  EXPECT_EQ(mem.Bytes()[64 * 256], 0xC7);
}

TEST(GsLocalMemory, RectanglesReadBackWhatWasWrittenInEveryFormat) {
  std::mt19937 rng(7);
  for (uint32_t psm : {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH, kPsmZ32,
                       kPsmZ24, kPsmZ16, kPsmZ16S}) {
    SCOPED_TRACE(psm);
    GsLocalMemory mem;
    const uint32_t bits = PsmBitsPerPixel(psm);
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const uint32_t w = 77, h = 41, x = 13, y = 9;
    std::vector<uint32_t> expected(w * h);
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        const uint32_t v = rng();
        expected[j * w + i] = v & mask;
        mem.WritePixel(psm, 100, 4, x + i, y + j, v);
      }
    std::vector<uint32_t> read(w * h, 0xDEAD);
    mem.ReadRect(psm, 100, 4, x, y, w, h, read.data());
    EXPECT_EQ(read, expected);
  }
}

// The block-at-a-time rectangle reader against pixel-by-pixel reads over
// random memory: partial and whole blocks, strided output, palette lookups,
// narrow and zero-width buffers, the 16-bit coordinate wrap and the wrap at
// the end of memory.
TEST(GsLocalMemory, RectangleReaderMatchesPixelReadsOnRandomRectangles) {
  std::mt19937 rng(11);
  GsLocalMemory mem;
  for (uint32_t block = 0; block < kGsBlockCount; ++block)
    for (uint32_t i = 0; i < 64; ++i) mem.WritePixel(kPsmCt32, block, 1, i % 8, i / 8, rng());
  const uint32_t formats[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4,  kPsmT8H,
                              kPsmT4HL, kPsmT4HH, kPsmZ32,  kPsmZ24,   kPsmZ16, kPsmZ16S, 0x05};
  std::vector<uint32_t> lut(256);
  for (uint32_t& v : lut) v = rng();
  const auto coordinate = [&rng]() { return rng() % 4 == 0 ? 65536 - rng() % 100 : rng() % 2048; };
  for (int round = 0; round < 400; ++round) {
    const uint32_t psm = formats[rng() % std::size(formats)];
    const uint32_t bp = rng() % 4 == 0 ? 0x3FFF - rng() % 64 : rng() % 0x4000;
    const uint32_t bw = rng() % 8 == 0 ? rng() % 2 : rng() % 64;
    const uint32_t x = coordinate(), y = coordinate();
    const uint32_t w = 1 + rng() % 100, h = 1 + rng() % 70;
    const std::size_t stride = w + rng() % 5;
    const bool indexed = psm == kPsmT8 || psm == kPsmT4 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH;
    const bool mapped = indexed && rng() % 2 == 0;
    SCOPED_TRACE(testing::Message() << "psm " << psm << " bp " << bp << " bw " << bw << " at " << x << "," << y
                                    << " size " << w << "x" << h << " stride " << stride << " mapped " << mapped);
    std::vector<uint32_t> expected(stride * h, 0xDEADBEEF);
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        const uint32_t raw = mem.ReadPixel(psm, bp, bw, x + i, y + j);
        expected[j * stride + i] = mapped ? lut[raw] : raw;
      }
    std::vector<uint32_t> read(stride * h, 0xDEADBEEF);
    mem.ReadRect(psm, bp, bw, x, y, w, h, read.data(), stride, mapped ? lut.data() : nullptr);
    ASSERT_EQ(read, expected);
  }
}

// PSMT4 rectangles of 4096 pixels or more read their whole blocks a byte
// (two pixels, two rows apart) at a time through a table of palette pairs;
// smaller ones, and the partial blocks of any, pixel by pixel. Both against
// single-pixel reads, around the size threshold, across partial blocks,
// page edges, the 16-bit coordinate wrap and the end of the 4 MiB (pages
// past block 0x3FFF wrap to block 0), strided, with and without a palette.
struct T4RectCase {
  const char* name;
  uint32_t bw, x, y, w, h, extra_stride;
  bool mapped;
  uint32_t bp = 0x100;
};

TEST(GsLocalMemory, FourBitRectanglesMatchPixelReadsOnEitherSideOfTheByteTable) {
  std::mt19937 rng(5);
  GsLocalMemory mem;
  for (uint32_t block = 0; block < kGsBlockCount; ++block)
    for (uint32_t i = 0; i < 64; ++i) mem.WritePixel(kPsmCt32, block, 1, i % 8, i / 8, rng());
  std::vector<uint32_t> lut(16);
  for (uint32_t& v : lut) v = rng();
  const T4RectCase cases[] = {
      {"whole blocks, exactly 4096 pixels", 2, 0, 0, 64, 64, 0, true},
      {"one pixel under the threshold", 2, 0, 0, 63, 65, 0, true},
      {"partial blocks around whole ones, strided", 4, 5, 3, 77, 61, 3, true},
      {"across a page edge", 2, 96, 14, 128, 34, 1, true},
      {"raw values", 4, 32, 16, 96, 48, 0, false},
      {"the 16-bit wrap", 2, 65536 - 40, 65536 - 24, 80, 64, 2, true},
      {"narrow buffer (bw 1)", 1, 0, 0, 160, 32, 0, true},
      {"pages past the end of memory", 4, 64, 96, 192, 80, 0, true, 0x3FC0},
  };
  // Every case twice, the palette changed in between: each read takes the
  // palette it is given, never the pairs of an earlier one.
  for (int pass = 0; pass < 2; ++pass) {
    for (const T4RectCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (pass == 1)
        for (uint32_t& v : lut) v = rng();
      const std::size_t stride = c.w + c.extra_stride;
      std::vector<uint32_t> expected(stride * c.h, 0xDEADBEEF);
      for (uint32_t j = 0; j < c.h; ++j)
        for (uint32_t i = 0; i < c.w; ++i) {
          const uint32_t raw = mem.ReadPixel(kPsmT4, c.bp, c.bw, c.x + i, c.y + j);
          expected[j * stride + i] = c.mapped ? lut[raw] : raw;
        }
      std::vector<uint32_t> read(stride * c.h, 0xDEADBEEF);
      mem.ReadRect(kPsmT4, c.bp, c.bw, c.x, c.y, c.w, c.h, read.data(), stride, c.mapped ? lut.data() : nullptr);
      EXPECT_EQ(read, expected);
    }
  }
}

TEST(GsLocalMemory, UnsupportedFormatsReadZerosAndWriteNothing) {
  GsLocalMemory mem;
  mem.WritePixel(kPsmCt32, 0, 1, 0, 0, 0x12345678);
  const uint64_t before = mem.ChangeCounter();
  mem.WritePixel(0x3F, 0, 1, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(mem.ChangeCounter(), before);
  EXPECT_EQ(mem.ReadPixel(0x3F, 0, 1, 0, 0), 0u);
  std::vector<uint32_t> out(6, 0xAB);
  mem.ReadRect(0x05, 0, 1, 0, 0, 3, 2, out.data());
  EXPECT_EQ(out, std::vector<uint32_t>(6, 0));
  EXPECT_EQ(PsmBitsPerPixel(0x05), 0u);
}

TEST(GsLocalMemory, DirtyBlocksAreListedOnceAndTakenSorted) {
  GsLocalMemory mem;
  mem.MarkBlockDirty(5 * 256 + 17);
  mem.MarkBlockDirty(2 * 256);
  mem.MarkBlockDirty(5 * 256);
  EXPECT_EQ(mem.BlockVersion(5), 2u);
  EXPECT_EQ(mem.ChangeCounter(), 3u);
  EXPECT_EQ(mem.TakeDirtyBlocks(), (std::vector<uint32_t>{2, 5}));
  EXPECT_TRUE(mem.TakeDirtyBlocks().empty());
  EXPECT_EQ(mem.BlockVersion(5), 2u);  // versions survive the take
  mem.MarkBlockDirty(5 * 256);
  EXPECT_EQ(mem.TakeDirtyBlocks(), (std::vector<uint32_t>{5}));
  // Writing the stored value again changes nothing.
  mem.WritePixel(kPsmCt32, 0, 1, 0, 0, 0);
  EXPECT_TRUE(mem.TakeDirtyBlocks().empty());
}

TEST(GsLocalMemory, CollectRectBlocksWalksRowsThenColumnsOfBlocks) {
  GsLocalMemory mem;
  mem.MarkBlockDirty(SwizzleGsAddress(kPsmCt32, 0, 1, 8, 0));
  std::vector<uint32_t> addresses, versions;
  const GsRect rects[] = {{0, 1, 4, 4, 8, 8}, {64, 1, 0, 0, 1, 1}};
  mem.CollectRectBlocks(kPsmCt32, rects, addresses, versions);
  // Rows 0 and 8, columns 0 and 8 of the first rectangle, then one block.
  EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 256, 2 * 256, 3 * 256, 64 * 256}));
  EXPECT_EQ(versions, (std::vector<uint32_t>{0, 1, 0, 0, 0}));
}

// A reference for host-to-local writes: pixel by pixel.
void ReferenceWrite(GsLocalMemory& mem, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                    uint32_t h, const std::vector<uint8_t>& data) {
  const uint32_t bits = PsmBitsPerPixel(psm);
  const std::size_t pixels = std::min<std::size_t>(data.size() * 8 / bits, static_cast<std::size_t>(w) * h);
  for (std::size_t k = 0; k < pixels; ++k) {
    uint32_t v = 0;
    if (bits == 4) v = (data[k / 2] >> (4 * (k % 2))) & 0xF;
    else
      for (uint32_t b = 0; b < bits / 8; ++b) v |= static_cast<uint32_t>(data[k * (bits / 8) + b]) << (8 * b);
    mem.WritePixel(psm, bp, bw, (x + k % w) % 2048, (y + k / w) % 2048, v);
  }
}

TEST(GsLocalMemoryTransfer, WritesMatchPixelByPixelWritesOnEveryPath) {
  struct Case {
    uint32_t psm, bw, x, y, w, h;
    std::size_t chunk;  // bytes per WriteTransfer call
  };
  const Case cases[] = {
      {kPsmCt32, 1, 0, 0, 64, 32, 8192},    // aligned: fast path
      {kPsmCt32, 2, 3, 5, 37, 11, 100},     // unaligned, chunks not whole rows
      {kPsmCt16, 2, 16, 8, 48, 24, 1536},   // aligned 16-bit
      {kPsmCt16S, 2, 1, 1, 20, 9, 64},
      {kPsmT8, 2, 16, 16, 32, 32, 1024},    // aligned 8-bit
      {kPsmT8, 2, 5, 3, 40, 7, 33},
      {kPsmT4, 2, 32, 16, 32, 16, 256},     // one 4-bit block
      {kPsmT4, 2, 7, 2, 50, 9, 17},
      {kPsmCt24, 1, 2, 2, 10, 10, 30},      // per-pixel formats
      {kPsmT8H, 1, 0, 0, 8, 8, 64},
      {kPsmT4HH, 1, 1, 0, 10, 3, 7},
      {kPsmCt32, 4, 2040, 2044, 16, 8, 64},  // wraps at 2048 pixels
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "psm " << c.psm << " at " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    GsLocalMemory fast, slow;
    const std::size_t bytes = static_cast<std::size_t>(c.w) * c.h * PsmBitsPerPixel(c.psm) / 8;
    std::vector<uint8_t> data(bytes);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint32_t done = 0;
    for (std::size_t at = 0; at < bytes; at += c.chunk) {
      const std::size_t n = std::min(c.chunk, bytes - at);
      const uint32_t bits = PsmBitsPerPixel(c.psm);
      if ((n * 8) % bits != 0) continue;  // the GsState carries partial pixels; not this layer
      done = fast.WriteTransfer(300, c.bw, c.psm, c.x, c.y, c.w, c.h, done, data.data() + at, n);
    }
    EXPECT_EQ(done, c.w * c.h);
    ReferenceWrite(slow, c.psm, 300, c.bw, c.x, c.y, c.w, c.h, data);
    EXPECT_EQ(std::memcmp(fast.Bytes(), slow.Bytes(), kGsMemoryBytes), 0);
    auto fast_dirty = fast.TakeDirtyBlocks();
    EXPECT_EQ(fast_dirty, slow.TakeDirtyBlocks());
  }
}

TEST(GsLocalMemoryTransfer, RepeatedUploadsAreSkippedAndOverwrittenBlocksRestored) {
  GsLocalMemory mem;
  std::vector<uint8_t> data(64 * 32 * 4);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(mem.WriteTransfer(0, 1, kPsmCt32, 0, 0, 64, 32, 0, data.data(), data.size()), 64u * 32);
  EXPECT_EQ(mem.TakeDirtyBlocks().size(), 32u);
  const uint64_t counter = mem.ChangeCounter();

  // Same bytes, same place: nothing changes.
  EXPECT_EQ(mem.WriteTransfer(0, 1, kPsmCt32, 0, 0, 64, 32, 0, data.data(), data.size()), 64u * 32);
  EXPECT_EQ(mem.ChangeCounter(), counter);
  EXPECT_TRUE(mem.TakeDirtyBlocks().empty());

  // Something else overwrites one pixel of block 9: the next upload restores
  // that block from its image and advances only its version.
  const uint32_t address = SwizzleGsAddress(kPsmCt32, 0, 1, 9, 17);
  const uint32_t block = address / 256;
  const uint32_t original = mem.ReadPixel(kPsmCt32, 0, 1, 9, 17);
  mem.WritePixel(kPsmCt32, 0, 1, 9, 17, ~original);
  mem.TakeDirtyBlocks();
  std::vector<uint32_t> before(32);
  for (uint32_t b = 0; b < 32; ++b) before[b] = mem.BlockVersion(b);
  EXPECT_EQ(mem.WriteTransfer(0, 1, kPsmCt32, 0, 0, 64, 32, 0, data.data(), data.size()), 64u * 32);
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 9, 17), original);
  for (uint32_t b = 0; b < 32; ++b) EXPECT_EQ(mem.BlockVersion(b), before[b] + (b == block ? 1 : 0)) << b;
  EXPECT_EQ(mem.TakeDirtyBlocks(), (std::vector<uint32_t>{block}));

  // Different bytes under the same key are written.
  data[0] ^= 0xFF;
  mem.WriteTransfer(0, 1, kPsmCt32, 0, 0, 64, 32, 0, data.data(), data.size());
  EXPECT_EQ(mem.Bytes()[0], data[0]);
}

TEST(GsLocalMemoryTransfer, UnalignedUploadsRewriteAnOverwrittenDestination) {
  // The general path keeps no block images: a changed destination is
  // written again from the chunk.
  GsLocalMemory mem;
  std::vector<uint8_t> data(5 * 3 * 4, 0x5A);
  mem.WriteTransfer(0, 1, kPsmCt32, 1, 1, 5, 3, 0, data.data(), data.size());
  mem.WritePixel(kPsmCt32, 0, 1, 2, 2, 0);
  mem.WriteTransfer(0, 1, kPsmCt32, 1, 1, 5, 3, 0, data.data(), data.size());
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, 0, 1, 2, 2), 0x5A5A5A5Au);
}

TEST(GsLocalMemoryTransfer, FourBitBlockStartsWithTheLowNibble) {
  GsLocalMemory mem;
  std::vector<uint8_t> data(32 * 16 / 2);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  data[0] = 0x21;
  mem.WriteTransfer(0, 2, kPsmT4, 0, 0, 32, 16, 0, data.data(), data.size());
  EXPECT_EQ(mem.ReadPixel(kPsmT4, 0, 2, 0, 0), 0x1u);
  EXPECT_EQ(mem.ReadPixel(kPsmT4, 0, 2, 1, 0), 0x2u);
  EXPECT_EQ(mem.TakeDirtyBlocks(), (std::vector<uint32_t>{0}));
}

TEST(GsLocalMemoryTransfer, TheTransferCacheIsEmptiedBeyondItsLimit) {
  GsLocalMemory mem;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  for (uint32_t i = 0; i <= 4096; ++i) mem.WriteTransfer(0, 1, kPsmCt32, i % 2048, i / 2048, 1, 1, 0, pixel, 4);
  EXPECT_EQ(mem.TransferCacheEntries(), 4097u);
  mem.WriteTransfer(0, 1, kPsmCt32, 5, 5, 2, 1, 0, pixel, 4);
  EXPECT_EQ(mem.TransferCacheEntries(), 1u);
}

}  // namespace
}  // namespace gs_local_memory_test
}  // namespace tavo::render::gs
