// VIF1: codes, unpack modes, masks, the double buffer, program starts and
// their capture, DIRECT pass-through, and a whole synthetic chain through the
// model program.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dma.h"
#include "gif_decoder.h"
#include "gs_state.h"
#include "guest_memory_fixture.h"
#include "session_log.h"
#include "vif_handlers.h"
#include "vif1.h"
#include "vu1_programs.h"
#include "vu_test_util.h"

namespace tavo::render::gs {
namespace vif1_test {
namespace {

using Words = std::vector<uint32_t>;

uint32_t Code(uint32_t command, uint32_t num = 0, uint32_t imm = 0) { return (command << 24) | (num << 16) | imm; }
// UNPACK: vn, vl, NUM, ADDR and the USN, FLG and mask bits.
uint32_t Unpack(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr, bool flg = false, bool usn = false,
                bool masked = false) {
  return ((0x60u | (masked ? 0x10u : 0) | (vn << 2) | vl) << 24) | ((num & 0xFF) << 16) | (flg ? 0x8000u : 0) |
         (usn ? 0x4000u : 0) | (addr & 0x3FF);
}

int CountLogLines(const std::string& text) {
  int n = 0;
  for (const std::string& line : platform::RecentLogLines(platform::kLogRingLines)) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

class Vif1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vif_ = std::make_unique<Vif1State>();
    vif_->gif_output = &gif_;
  }
  void Feed(const Words& w, uint32_t address = 0) { vif_->Feed(w.data(), w.size(), address); }
  uint32_t Mem(uint32_t q, int c) const { return Vu1Word(vif_->memory, q, c); }

  std::unique_ptr<Vif1State> vif_;
  GifByteList gif_;
};

TEST_F(Vif1Test, PayloadSplitAcrossFeedsIsUnpackedOnceComplete) {
  // The UNPACK code arrives as a tag's VIF word, its payload as the tag data.
  Feed({Unpack(3, 0, 2, 0x10)}, 0x1008);
  EXPECT_EQ(vif_->pending_payload, 8u);
  Feed({1, 2, 3}, 0x2000);
  EXPECT_EQ(Mem(0x10, 0), 0u);
  Feed({4, 5, 6, 7, 8}, 0x200C);
  EXPECT_EQ(Mem(0x10, 3), 4u);
  EXPECT_EQ(Mem(0x11, 0), 5u);
  EXPECT_EQ(Mem(0x11, 3), 8u);
  EXPECT_EQ(vif_->payload_address, 0x2000u);
  EXPECT_EQ(vif_->pending_payload, 0u);
}

TEST_F(Vif1Test, NumZeroMeansTheMaximum) {
  Feed({Unpack(0, 0, 0, 0)});  // V1-32 x 256
  EXPECT_EQ(vif_->pending_payload, 256u);
  Words data(256);
  for (uint32_t i = 0; i < 256; ++i) data[i] = i + 1;
  Feed(data);
  EXPECT_EQ(Mem(255, 2), 256u);  // V1 writes the value to all four components

  Feed({Code(0x4A, 0, 0)}, 0x5000);
  EXPECT_EQ(vif_->pending_payload, 512u);
  Feed(Words(512, 0), 0x5004);
  EXPECT_EQ(vif_->microcode_map[255], 0x5004u + 8 * 255);

  Feed({Code(0x50, 0, 0)});
  EXPECT_EQ(vif_->pending_direct, 65536u * 4);
}

TEST_F(Vif1Test, UnpackAddressingFollowsTopsAndTheCycleRegisters) {
  Feed({Code(0x03, 0, 0x40), Code(0x02, 0, 0x100)});  // BASE 0x40, OFFSET 0x100: TOPS = 0x40
  for (uint32_t q = 0x40; q < 0x50; ++q) Vu1Word(vif_->memory, q, 3) = 0xAAAA;
  // V3-32 with FLG: x, y, z of consecutive quadwords from TOPS + 2; w kept.
  Feed({Unpack(2, 0, 2, 2, true), 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Mem(0x42, 0), 1u);
  EXPECT_EQ(Mem(0x43, 2), 6u);
  EXPECT_EQ(Mem(0x43, 3), 0xAAAAu);

  // CL 4, WL 2: two written, two skipped.
  Feed({Code(0x01, 0, 0x0204), Unpack(0, 0, 4, 0, true), 10, 11, 12, 13});
  EXPECT_EQ(Mem(0x40, 0), 10u);
  EXPECT_EQ(Mem(0x41, 0), 11u);
  EXPECT_EQ(Mem(0x44, 0), 12u);
  EXPECT_EQ(Mem(0x45, 0), 13u);
  EXPECT_EQ(Mem(0x42, 0), 1u);

  // Addresses wrap at the end of the memory.
  Feed({Code(0x01, 0, 0x0101), Unpack(0, 0, 3, 0x3FF), 20, 21, 22});
  EXPECT_EQ(Mem(0x3FF, 0), 20u);
  EXPECT_EQ(Mem(0, 0), 21u);
  EXPECT_EQ(Mem(1, 0), 22u);
}

TEST_F(Vif1Test, NarrowComponentsAreSignOrZeroExtended) {
  struct Case {
    uint32_t code;
    Words payload;
    uint32_t expected[4];
  };
  const Case cases[] = {
      {Unpack(3, 2, 1, 0), {0x7F010080}, {0xFFFFFF80, 0, 1, 0x7F}},              // V4-8 signed
      {Unpack(3, 2, 1, 0, false, true), {0x7F010080}, {0x80, 0, 1, 0x7F}},       // V4-8 unsigned
      {Unpack(1, 1, 1, 0), {0x8000FFFF}, {0xFFFFFFFF, 0xFFFF8000, 0xFFFFFFFF, 0xFFFF8000}},  // V2-16: x y x y
      {Unpack(3, 3, 2, 0), {0x0000FC21}, {0x08, 0x08, 0xF8, 0x80}},  // V4-5
  };
  for (const Case& c : cases) {
    auto vif = std::make_unique<Vif1State>();
    Words w{c.code};
    w.insert(w.end(), c.payload.begin(), c.payload.end());
    vif->Feed(w.data(), w.size(), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Vu1Word(vif->memory, 0, k), c.expected[k]) << std::hex << c.code << " component " << k;
    }
  }
}

TEST_F(Vif1Test, MasksAndModesChooseWhatEachComponentReceives) {
  Feed({Code(0x30), 100, 200, 300, 400});  // ROW
  Feed({Code(0x31), 7, 8, 9, 10});         // COL
  // Row 0: x data, y ROW, z COL[0], w unchanged.
  Feed({Code(0x20), 0b11100100});
  Vu1Word(vif_->memory, 5, 3) = 0x5555;
  Feed({Unpack(3, 0, 1, 5, false, false, true), 1, 2, 3, 4});
  EXPECT_EQ(Mem(5, 0), 1u);
  EXPECT_EQ(Mem(5, 1), 200u);
  EXPECT_EQ(Mem(5, 2), 7u);
  EXPECT_EQ(Mem(5, 3), 0x5555u);

  // MODE 1 adds ROW; MODE 2 accumulates into ROW and writes the sum.
  Feed({Code(0x05, 0, 1), Unpack(3, 0, 1, 6), 1, 2, 3, 4});
  EXPECT_EQ(Mem(6, 0), 101u);
  EXPECT_EQ(Mem(6, 3), 404u);
  Feed({Code(0x05, 0, 2), Unpack(3, 0, 2, 7), 1, 1, 1, 1, 2, 2, 2, 2});
  EXPECT_EQ(Mem(7, 0), 101u);
  EXPECT_EQ(Mem(8, 0), 103u);
  EXPECT_EQ(vif_->row[0], 103u);
}

// Payload words from 16-bit or 8-bit values, lowest bits first.
Words Pack16(const std::vector<uint16_t>& halves) {
  Words out((halves.size() + 1) / 2, 0);
  for (std::size_t k = 0; k < halves.size(); ++k) out[k / 2] |= uint32_t{halves[k]} << (16 * (k % 2));
  return out;
}
Words Pack8(const std::vector<uint8_t>& bytes) {
  Words out((bytes.size() + 3) / 4, 0);
  for (std::size_t k = 0; k < bytes.size(); ++k) out[k / 4] |= uint32_t{bytes[k]} << (8 * (k % 4));
  return out;
}

// The masked unpack on every cycle row. The mask gives each row another
// pattern: row 0 (data, ROW, COL, keep), row 1 (ROW, COL, keep, data),
// row 2 (COL, keep, data, ROW), row 3 (keep, data, ROW, COL), so every
// choice meets every component, and COL is read for the element's own row.
constexpr uint32_t kRowPatternMask = 0x934E39E4;
constexpr uint32_t kRowPattern[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};
constexpr uint32_t kRows[4] = {0x100, 0x200, 0x300, 0x400};
constexpr uint32_t kCols[4] = {0xC0, 0xC1, 0xC2, 0xC3};
// What memory holds before the unpack: recognisable per quadword and component.
uint32_t Sentinel(uint32_t q, uint32_t c) { return 0xE0000000u | q << 4 | c; }

std::unique_ptr<Vif1State> MaskedVif(uint32_t cl, uint32_t wl, uint32_t mode = 0) {
  auto vif = std::make_unique<Vif1State>();
  for (uint32_t q = 0; q < 0x40; ++q)
    for (uint32_t c = 0; c < 4; ++c) Vu1Word(vif->memory, q, static_cast<int>(c)) = Sentinel(q, c);
  const Words setup{Code(0x30), kRows[0], kRows[1], kRows[2], kRows[3], Code(0x31), kCols[0], kCols[1], kCols[2],
                    kCols[3],   Code(0x20), kRowPatternMask, Code(0x01, 0, wl << 8 | cl), Code(0x05, 0, mode)};
  vif->Feed(setup.data(), setup.size(), 0);
  return vif;
}

TEST(Vif1Masks, EveryCycleRowAndFormatFollowsItsMaskPattern) {
  struct Case {
    const char* name;
    uint32_t vn, vl;
    Words payload;                    // four elements
    std::array<std::array<uint32_t, 4>, 4> data;  // the unpacked components of each element
    bool v3;                          // w is never written
  };
  const Case cases[] = {
      {"V4-32", 3, 0, {0x1000, 0x1001, 0x1002, 0x1003, 0x2000, 0x2001, 0x2002, 0x2003,
                       0x3000, 0x3001, 0x3002, 0x3003, 0x4000, 0x4001, 0x4002, 0x4003},
       {{{0x1000, 0x1001, 0x1002, 0x1003}, {0x2000, 0x2001, 0x2002, 0x2003},
         {0x3000, 0x3001, 0x3002, 0x3003}, {0x4000, 0x4001, 0x4002, 0x4003}}}, false},
      {"V2-32", 1, 0, {0x20, 0x30, 0x21, 0x31, 0x22, 0x32, 0x23, 0x33},
       {{{0x20, 0x30, 0x20, 0x30}, {0x21, 0x31, 0x21, 0x31}, {0x22, 0x32, 0x22, 0x32}, {0x23, 0x33, 0x23, 0x33}}},
       false},
      {"V1-32", 0, 0, {0x40, 0x41, 0x42, 0x43},
       {{{0x40, 0x40, 0x40, 0x40}, {0x41, 0x41, 0x41, 0x41}, {0x42, 0x42, 0x42, 0x42}, {0x43, 0x43, 0x43, 0x43}}},
       false},
      {"V4-16 signed", 3, 1,
       Pack16({0x8000, 0x0010, 0x7FF0, 0xFFF0, 0x8001, 0x0011, 0x7FF1, 0xFFF1,
               0x8002, 0x0012, 0x7FF2, 0xFFF2, 0x8003, 0x0013, 0x7FF3, 0xFFF3}),
       {{{0xFFFF8000, 0x10, 0x7FF0, 0xFFFFFFF0}, {0xFFFF8001, 0x11, 0x7FF1, 0xFFFFFFF1},
         {0xFFFF8002, 0x12, 0x7FF2, 0xFFFFFFF2}, {0xFFFF8003, 0x13, 0x7FF3, 0xFFFFFFF3}}}, false},
      {"V3-16 signed", 2, 1,
       Pack16({0x0100, 0x8100, 0x0200, 0x0101, 0x8101, 0x0201, 0x0102, 0x8102, 0x0202, 0x0103, 0x8103, 0x0203}),
       {{{0x100, 0xFFFF8100, 0x200, 0}, {0x101, 0xFFFF8101, 0x201, 0}, {0x102, 0xFFFF8102, 0x202, 0},
         {0x103, 0xFFFF8103, 0x203, 0}}}, true},
      {"V3-8 signed", 2, 2, Pack8({0x10, 0x90, 0x7F, 0x11, 0x91, 0x7E, 0x12, 0x92, 0x7D, 0x13, 0x93, 0x7C}),
       {{{0x10, 0xFFFFFF90, 0x7F, 0}, {0x11, 0xFFFFFF91, 0x7E, 0}, {0x12, 0xFFFFFF92, 0x7D, 0},
         {0x13, 0xFFFFFF93, 0x7C, 0}}}, true},
      {"V4-5", 3, 3, Pack16({0x0820, 0x8C41, 0x1062, 0x9483}),
       {{{0x00, 0x08, 0x10, 0x00}, {0x08, 0x10, 0x18, 0x80}, {0x10, 0x18, 0x20, 0x00}, {0x18, 0x20, 0x28, 0x80}}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vif = MaskedVif(4, 4);
    Words w{Unpack(c.vn, c.vl, 4, 0x20, false, false, true)};
    w.insert(w.end(), c.payload.begin(), c.payload.end());
    vif->Feed(w.data(), w.size(), 0);
    EXPECT_EQ(vif->pending_payload, 0u);
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t q = 0x20 + r;
        uint32_t expected = Sentinel(q, j);
        if (!(c.v3 && j == 3)) {
          switch (kRowPattern[r][j]) {
            case 0: expected = c.data[r][j]; break;
            case 1: expected = kRows[j]; break;
            case 2: expected = kCols[r]; break;
            default: break;
          }
        }
        EXPECT_EQ(Vu1Word(vif->memory, q, static_cast<int>(j)), expected) << "row " << r << " component " << j;
      }
    }
    EXPECT_EQ(Vu1Word(vif->memory, 0x24, 0), Sentinel(0x24, 0)) << "nothing past the four elements";
  }
}

TEST(Vif1Masks, CycleRowsFollowTheWriteCycleAndStopAtRowThree) {
  // WL 6: elements 4 and 5 are rows 4 and 5 of the cycle and use the mask of
  // row 3. V1-32 values 0x50 + i.
  {
    auto vif = MaskedVif(6, 6);
    Words w{Unpack(0, 0, 6, 0x10, false, false, true), 0x50, 0x51, 0x52, 0x53, 0x54, 0x55};
    vif->Feed(w.data(), w.size(), 0);
    const uint32_t expected[6][4] = {
        {0x50, 0x200, 0xC0, Sentinel(0x10, 3)}, {0x100, 0xC1, Sentinel(0x11, 2), 0x51},
        {0xC2, Sentinel(0x12, 1), 0x52, 0x400}, {Sentinel(0x13, 0), 0x53, 0x300, 0xC3},
        {Sentinel(0x14, 0), 0x54, 0x300, 0xC3}, {Sentinel(0x15, 0), 0x55, 0x300, 0xC3}};
    for (uint32_t i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(Vu1Word(vif->memory, 0x10 + i, j), expected[i][j]) << "WL 6, element " << i << " component " << j;
  }
  // CL 4, WL 2: elements go to +0, +1, +4, +5 on rows 0, 1, 0, 1; the
  // skipped quadwords keep their contents.
  {
    auto vif = MaskedVif(4, 2);
    Words w{Unpack(0, 0, 4, 0x10, false, false, true), 0x60, 0x61, 0x62, 0x63};
    vif->Feed(w.data(), w.size(), 0);
    const uint32_t expected[6][4] = {{0x60, 0x200, 0xC0, Sentinel(0x10, 3)},
                                     {0x100, 0xC1, Sentinel(0x11, 2), 0x61},
                                     {Sentinel(0x12, 0), Sentinel(0x12, 1), Sentinel(0x12, 2), Sentinel(0x12, 3)},
                                     {Sentinel(0x13, 0), Sentinel(0x13, 1), Sentinel(0x13, 2), Sentinel(0x13, 3)},
                                     {0x62, 0x200, 0xC0, Sentinel(0x14, 3)},
                                     {0x100, 0xC1, Sentinel(0x15, 2), 0x63}};
    for (uint32_t i = 0; i < 6; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(Vu1Word(vif->memory, 0x10 + i, j), expected[i][j]) << "CL 4 WL 2, quadword " << i << " component "
                                                                       << j;
  }
}

TEST(Vif1Masks, ModesApplyOnlyToTheComponentsWrittenFromData) {
  // V4-32 element i component j = 0x1000 (i + 1) + j over the four rows.
  const Words payload{0x1000, 0x1001, 0x1002, 0x1003, 0x2000, 0x2001, 0x2002, 0x2003,
                      0x3000, 0x3001, 0x3002, 0x3003, 0x4000, 0x4001, 0x4002, 0x4003};
  struct Case {
    uint32_t mode;
    uint32_t expected[4][4];
    uint32_t rows_after[4];
  };
  const Case cases[] = {
      // Offset: data + ROW[j]; ROW and COL values are written as they are.
      {1,
       {{0x1100, 0x200, 0xC0, Sentinel(0x20, 3)},
        {0x100, 0xC1, Sentinel(0x21, 2), 0x2403},
        {0xC2, Sentinel(0x22, 1), 0x3302, 0x400},
        {Sentinel(0x23, 0), 0x4201, 0x300, 0xC3}},
       {0x100, 0x200, 0x300, 0x400}},
      // Difference: ROW[j] accumulates the data and the sum is written; a
      // later ROW choice writes the accumulated value.
      {2,
       {{0x1100, 0x200, 0xC0, Sentinel(0x20, 3)},
        {0x1100, 0xC1, Sentinel(0x21, 2), 0x2403},
        {0xC2, Sentinel(0x22, 1), 0x3302, 0x2403},
        {Sentinel(0x23, 0), 0x4201, 0x3302, 0xC3}},
       {0x1100, 0x4201, 0x3302, 0x2403}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto vif = MaskedVif(4, 4, c.mode);
    Words w{Unpack(3, 0, 4, 0x20, false, false, true)};
    w.insert(w.end(), payload.begin(), payload.end());
    vif->Feed(w.data(), w.size(), 0);
    for (uint32_t i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(Vu1Word(vif->memory, 0x20 + i, j), c.expected[i][j]) << "element " << i << " component " << j;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(vif->row[j], c.rows_after[j]) << "ROW " << j;
  }
}

TEST_F(Vif1Test, DirectPayloadGoesToTheGifListAcrossFeeds) {
  Feed({Code(0x50, 0, 2), 1, 2, 3});
  Feed({4, 5, 6, 7, 8, Code(0x00)});
  ASSERT_EQ(gif_.size(), 32u);
  EXPECT_EQ(test::GifWord(gif_, 1, 3), 8u);
  EXPECT_EQ(vif_->pending_direct, 0u);
}

TEST_F(Vif1Test, ProgramStartsFlipTheDoubleBufferAndAreCaptured) {
  Vu1CallCapture capture;
  vif_->capture = &capture;
  // The volume program from guest 0x0029A948 at micro address 0.
  Feed({Code(0x4A, 1, 0), 0, 0}, kVu1VolumeProgram - 4);
  EXPECT_EQ(vif_->microcode_map[0], kVu1VolumeProgram);
  Feed({Code(0x03, 0, 0), Code(0x02, 0, 0x200), Code(0x04, 0, 0x33)});
  // Header count 1 in both buffers: the end tag is all the program sends.
  test::SetTag(vif_->memory, 48, test::GifTagLow(0, true, 0, 1), 0);
  Feed({Unpack(3, 0, 1, 23, true), 1, 0, 0, 0}, 0x3000);
  EXPECT_EQ(vif_->header_data_address, 0u) << "quadword 23 is below TOPS + 32";
  Feed({Unpack(3, 0, 2, 31, true), 0, 0, 0, 0, 0, 0, 0, 0}, 0x30FC);  // payload at 0x3100
  EXPECT_EQ(vif_->header_data_address, 0x3100u);
  Feed({Code(0x14, 0, 2)});
  Feed({Code(0x17)});
  Feed({Code(0x14, 0, 2)});
  ASSERT_EQ(capture.calls.size(), 3u);
  // TOPS handed to the programs: 0, 0x200, 0; the next fill goes to the other one.
  EXPECT_EQ(capture.calls[0].tops, 0u);
  EXPECT_EQ(capture.calls[1].tops, 0x200u);
  EXPECT_EQ(capture.calls[2].tops, 0u);
  EXPECT_EQ(vif_->tops, 0x200u);
  // MSCNT continues at the start the program left: 222.
  EXPECT_EQ(capture.calls[0].start, 2u);
  EXPECT_EQ(capture.calls[1].start, 222u);
  for (const Vu1CallRecord& r : capture.calls) {
    EXPECT_EQ(r.microcode_address, kVu1VolumeProgram);
    EXPECT_EQ(r.itop, 0x33u);
    EXPECT_EQ(r.gif_bytes, 16u);
  }
  EXPECT_EQ(capture.calls[1].gif_offset, 16u);
  EXPECT_EQ(capture.calls[0].header_data_address, 0x3100u);
  // Per call: 256 words of quadwords 0-63 and (count x 4 + 40) quadwords
  // from TOPS; the buffer at 0x200 holds count 0.
  EXPECT_EQ(capture.calls[0].buffer_quadwords, 44u);
  EXPECT_EQ(capture.calls[1].buffer_quadwords, 40u);
  EXPECT_EQ(capture.calls[1].word_offset, 256u + 44u * 4);
  EXPECT_EQ(capture.calls[2].word_offset, 2u * 256u + 84u * 4);
  EXPECT_EQ(capture.words.size(), 3u * 256u + 128u * 4);
  EXPECT_EQ(capture.words[256 + 23 * 4], 1u);
  EXPECT_EQ(gif_.size(), 3u * 16);
}

TEST_F(Vif1Test, UnknownProgramsAndCodesAreLoggedOnceAndSkipped) {
  Feed({Code(0x4A, 1, 0), 0, 0}, 0x00456780 - 4);
  Feed({Code(0x14, 0, 6), Code(0x14, 0, 6)});
  EXPECT_EQ(CountLogLines("VU1 program with microcode from 0x00456780 (start 6) not reimplemented; skipped"), 1);
  EXPECT_TRUE(gif_.empty());
  // An MPG without a guest address clears the identity.
  Feed({Code(0x4A, 1, 0), 0, 0});
  EXPECT_EQ(vif_->microcode_map[0], 0u);

  Feed({Code(0x6F - 0x30), Code(0x22), Code(0x50, 0, 1), 1, 2, 3, 4});
  EXPECT_EQ(CountLogLines("VIF1 code 0x3f not handled"), 1);
  EXPECT_EQ(CountLogLines("VIF1 code 0x22 not handled"), 0);
  EXPECT_EQ(gif_.size(), 16u) << "processing goes on after an unknown code";
}

TEST_F(Vif1Test, ModelChainProducesTheHandTransformedStrip) {
  // MPG of variant 0, BASE 0x10, OFFSET 0x1F0, the header and three vertices
  // unpacked as V4-32 into the buffer at TOPS, then MSCAL 8.
  Words chain{Code(0x4A, 1, 0), 0, 0};
  Feed(chain, kVu1ModelProgramVariant0 - 4);
  const uint32_t tops = 0x10;
  Feed({Code(0x03, 0, tops), Code(0x02, 0, 0x1F0), Code(0x01, 0, 0x0101)});
  Words header(32 * 4, 0);
  auto setf = [&](uint32_t q, int c, float f) { header[q * 4 + static_cast<uint32_t>(c)] = FloatToBits(f); };
  // M0: scale x by 4 and y by 2, w = z.
  setf(0, 0, 4);
  setf(1, 1, 2);
  setf(2, 2, 1);
  setf(2, 3, 1);
  const uint64_t tag = test::GifTagLow(0, false, 0, 3, true, 4);
  header[22 * 4 + 0] = static_cast<uint32_t>(tag);
  header[22 * 4 + 1] = static_cast<uint32_t>(tag >> 32);
  header[22 * 4 + 2] = 0x412;
  header[23 * 4 + 0] = 3;
  setf(30, 0, 0);
  setf(30, 1, 0);
  Words data{Unpack(3, 0, 32 + 12, 0, true)};
  data.insert(data.end(), header.begin(), header.end());
  const float pos[3][3] = {{1, 1, 2}, {-2, 4, 4}, {8, -8, 8}};
  for (const auto& p : pos) {
    const Words v{0, 0, 0, 0, 255, 128, 0, 128, FloatToBits(p[0]), FloatToBits(p[1]), FloatToBits(p[2]),
                  FloatToBits(1), 0, 0, 0, 0};
    data.insert(data.end(), v.begin(), v.end());
  }
  data.push_back(Code(0x14, 0, 8));
  Feed(data, 0x8000);

  // Decoded: one PACKED tag of NLOOP 3 with EOP, then ST, RGBAQ, XYZF2 per vertex.
  const std::vector<::tavo::test::GifRecord> records = ::tavo::test::DecodeGifList(gif_);
  ASSERT_EQ(records.size(), 1u + 9u);
  EXPECT_EQ(records[0].kind, ::tavo::test::GifRecord::kTag);
  EXPECT_EQ(records[0].nloop, 3u);
  EXPECT_TRUE(records[0].eop);
  EXPECT_EQ(records[0].prim, 4u);
  // Screen = (4x / z, 2y / z, 1) at 4 fraction bits; fog 0.
  const int32_t expected[3][3] = {{32, 16, 16}, {-32, 32, 16}, {64, -32, 16}};
  for (std::size_t i = 0; i < 3; ++i) {
    const ::tavo::test::GifRecord& rgbaq = records[2 + 3 * i];
    const ::tavo::test::GifRecord& xyzf = records[3 + 3 * i];
    ASSERT_EQ(rgbaq.descriptor, 1u);
    ASSERT_EQ(xyzf.descriptor, 4u);
    EXPECT_EQ(rgbaq.lo, 255u | (128ull << 32));
    EXPECT_EQ(static_cast<int32_t>(xyzf.lo), expected[i][0]) << i;
    EXPECT_EQ(static_cast<int32_t>(xyzf.lo >> 32), expected[i][1]) << i;
    EXPECT_EQ(static_cast<int32_t>(xyzf.hi), expected[i][2]) << i;
    EXPECT_EQ(xyzf.hi >> 32, 0u) << i;
  }

  // The GS side takes the packet as one triangle strip of those positions.
  GsState gs;
  gs.ProcessGifPackets(gif_.data(), gif_.size());
  DrawList list;
  gs.TakeDraws(list);
  ASSERT_EQ(list.draws.size(), 1u);
  ASSERT_EQ(list.vertices.size(), 3u);
  EXPECT_EQ(list.vertices[0].x, 2.0f);
  EXPECT_EQ(list.vertices[0].y, 1.0f);
  EXPECT_EQ(list.vertices[0].z, 1u);
  // The GS reads X and Y as unsigned 16-bit sixteenths: -2 wraps.
  EXPECT_EQ(list.vertices[1].x, static_cast<float>(0x10000 - 32) / 16.0f);
  EXPECT_EQ(list.vertices[2].r, 255);
}

class Vif1Hooks : public ::tavo::test::GuestMemoryFixture {};

TEST_F(Vif1Hooks, InstalledHandlersCarryDmaDataIntoTheTickList) {
  InstallVifHandlers();
  sce::GsFrameState& frame = sce::GsFrameState::Instance();
  frame.current_gif.clear();
  frame.current_capture.Clear();
  sce::GetVifHandlers().begin_vif1_chain(&frame.current_gif, &frame.current_capture);
  // DIRECT of one quadword, then an MSCAL of a program without a rewrite
  // (recorded in the capture all the same).
  WriteWords(0x4000, {Code(0x50, 0, 1), 0x11, 0x22, 0x33, 0x44, Code(0x14, 0, 2), 0, 0});
  sce::SendVif1Data(0x4000, 2);
  ASSERT_EQ(frame.current_gif.size(), 16u);
  EXPECT_EQ(test::GifWord(frame.current_gif, 0, 3), 0x44u);
  ASSERT_EQ(frame.current_capture.calls.size(), 1u);
  EXPECT_EQ(frame.current_capture.calls[0].gif_offset, 16u);
  sce::GetVifHandlers().begin_vif1_chain(&frame.current_gif, nullptr);
  EXPECT_EQ(GetVif1State().capture, nullptr);

  // VIF0 through the same table: an end tag of QWC 1 returns its address + 32.
  WriteWords(0x5000, {0x70000001, 0, 0, 0});
  EXPECT_EQ(sce::GetVifHandlers().run_vif0_dma(0x5000), 0x5020u);
}

}  // namespace
}  // namespace vif1_test
}  // namespace tavo::render::gs
