#include "framework/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/packets.h"
#include "gs_capture_fixture.h"
#include "guest_memory.h"
#include "log_lines.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace message_text_test {
namespace {

using Codes = std::vector<std::uint16_t>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;
constexpr std::uint32_t kFile = 0x600000u;

enum : std::uint32_t { kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53, kTexflush = 0x3F };

Codes Text(const char* ascii, std::uint16_t terminator = 0xFFFF) {
  Codes c = AsciiToGlyphs(ascii);
  c.push_back(terminator);
  return c;
}

// Packets read back whole, word by word.
// Each quadword is (low 64 bits, high 64 bits).
using Quadwords = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Quadwords ReadQuadwords(std::uint32_t at, std::size_t count) {
  Quadwords q;
  for (std::uint32_t i = 0; i < count; ++i) q.emplace_back(guest::LoadU64(at + 16 * i), guest::LoadU64(at + 16 * i + 8));
  return q;
}

// A count tag of n quadwords with VIF codes NOP and DIRECT n.
std::pair<std::uint64_t, std::uint64_t> CountTag(std::uint64_t n) { return {n | 1ull << 28, (0x50000000ull | n) << 32}; }

// The upload unit of a string's first glyph in the synthetic font (32 x 32
// cells, 528-byte blocks: 33 quadwords) to GS block 0x2C00: GIF tag NLOOP 4
// without end of packet, the transfer to (0x2C00, DBW 8, PSM 0x14) at (0, 0)
// of one cell, then a reference to the glyph's block.
Quadwords FirstGlyphUnit(std::uint32_t code) {
  const std::uint64_t block = guest::LoadU32(0x4BD79Cu) + code * 528;
  return {CountTag(5),
          {4 | 1ull << 60, 0xE},
          {(0x2C00ull | 8ull << 16 | 0x14ull << 24) << 32, 0x50},
          {0, 0x51},
          {32 | 32ull << 32, 0x52},
          {0, 0x53},
          {33 | 3ull << 28 | block << 32, 0x50000021ull << 32}};
}

// GIF tag of the PACKED sprite: NLOOP 2, EOP, PRE, PRIM 0x156, NREG 3 (UV, RGBAQ, XYZ2).
constexpr std::pair<std::uint64_t, std::uint64_t> kSpriteTag = {
    2 | 1ull << 15 | 1ull << 46 | 0x156ull << 47 | 3ull << 60, 0x413};

class MessageText : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetPacketPointer(kPackets);
    test::WriteSyntheticFont(font_);
    guest::GetGameAdaptationFlags()->flags[2] = 0;
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
  }
  void TearDown() override {
    guest::GetGameAdaptationFlags()->flags[2] = 0;
    GsCaptureFixture::TearDown();
  }
  // The uploads kicked since the last call: (destination position, glyph data) per glyph.
  struct Upload {
    std::uint32_t x, y, psm;
    std::uint64_t data;  // the first bytes of the image
    std::uint32_t dbp = 0;
  };
  std::vector<Upload> KickedUploads() {
    KickPacketList(1, kList, 1);
    std::vector<Upload> uploads;
    const auto records = SentRecords();
    std::uint64_t bitbltbuf = 0, trxpos = 0;
    for (const auto& r : records) {
      if (r.kind == test::GifRecord::kRegister && r.reg == kBitbltbuf) bitbltbuf = r.value;
      if (r.kind == test::GifRecord::kRegister && r.reg == kTrxpos) trxpos = r.value;
      if (r.kind == test::GifRecord::kImage) {
        uploads.push_back({static_cast<std::uint32_t>((trxpos >> 32) & 0x7FF),
                           static_cast<std::uint32_t>((trxpos >> 48) & 0x7FF),
                           static_cast<std::uint32_t>((bitbltbuf >> 56) & 0x3F), SentGif()[r.offset + 16],
                           static_cast<std::uint32_t>((bitbltbuf >> 32) & 0x3FFF)});
      }
    }
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    return uploads;
  }
  // An icon's image set: a 16 x 16 image of the given PSM (one quadword of
  // data behind its IMAGE tag), then the CLUT header and the CLUT.
  static void WriteImageSet(std::uint32_t set, std::uint8_t psm) {
    WriteU32(set + 16, 64);  // image data offset
    WriteU32(set + 20, 2);   // quadwords
    WriteU32(set + 24, 128);
    WriteU32(set + 28, 2);
    WriteU8(set + 32 + 3, psm);
    WriteU16(set + 32 + 12, 16);
    WriteU16(set + 32 + 14, 16);
    WriteU64(set + 64, 1 | 0x8000ull | 2ull << 58);  // IMAGE tag, 1 quadword
    WriteU64(set + 96, 0x13);                         // the CLUT header (PSM at +3 is 0)
    WriteU64(set + 128, 1 | 0x8000ull | 2ull << 58);
  }
  test::SyntheticFont font_;
};

TEST_F(MessageText, TheTableIndexesEveryStringAndQueriesWrapAroundTheCount) {
  test::WriteMessageFile(kFile, "go28", {Text("AB"), {0xFFFF}, Text("xyz", 0xFFFE)});
  EXPECT_EQ(LoadMessageTable(kFile), 3u);
  EXPECT_EQ(GetMessageCount(), 3u);
  EXPECT_EQ(ReadU32(0x4BD7B4u), 1u);
  EXPECT_EQ(GetMessageAddress(0), kFile + 52);
  EXPECT_EQ(GetMessageAddress(1), kFile + 52 + 6);
  EXPECT_EQ(GetMessageAddress(5), GetMessageAddress(2));  // 5 mod 3
  EXPECT_EQ(ReadU32(0x4BCF70u + 4 * 3), 0xFFFFFFFFu);
  struct Case {
    std::int32_t id, index;
    std::uint32_t glyph, width;
  };
  const std::uint32_t a = AsciiToGlyphs("A")[0], b = AsciiToGlyphs("B")[0];
  for (const Case& c : {Case{0, 0, a, test::SyntheticFont::Width(a)}, Case{0, 1, b, test::SyntheticFont::Width(b)},
                        Case{0, 2, 0xFFFF, 0}, Case{0, 9, 0xFFFF, 0}, Case{0, -1, 0xFFFF, 0}, Case{1, 0, 0xFFFF, 0},
                        Case{1, 4, 0xFFFF, 0}, Case{2, -1, 0xFFFE, 0}}) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.index);
    EXPECT_EQ(GetMessageGlyph(c.id, c.index), c.glyph);
    EXPECT_EQ(GetMessageGlyphWidth(c.id, c.index), c.width);
  }
  EXPECT_EQ(GetMessageLength(0), 2);
  EXPECT_EQ(GetMessageLength(1), 0);
  EXPECT_TRUE(IsMessageDrawable(1));  // empty, but terminated
  EXPECT_EQ(GetMessageLength(600), 2);  // 600 mod 3 = 0: "AB"
  GetGlyphCellSize(0x300000, 0x300002);
  EXPECT_EQ(ReadU16(0x300000), 32u);
  EXPECT_EQ(ReadU16(0x300002), 32u);
  GetGlyphMetrics(a, 0x300004, 0x300006);
  EXPECT_EQ(ReadU16(0x300004), test::SyntheticFont::Width(a));
  EXPECT_EQ(ReadU16(0x300006), a);

  // An empty message's glyph at its end is its own terminator.
  test::WriteMessageFile(kFile, "go28", {{0xFFFE}});
  LoadMessageTable(kFile);
  EXPECT_EQ(GetMessageGlyph(0, 0), 0xFFFEu);
  EXPECT_EQ(GetMessageGlyph(0, -1), 0xFFFEu);
}

TEST_F(MessageText, TheFontHeaderMagicPicksTheFont) {
  struct Case {
    const char* magic;
    std::uint32_t font;
  };
  for (const Case& c : {Case{"go18", 0}, Case{"go28", 1}, Case{"go38", 2}, Case{"xxxx", 2}}) {
    SCOPED_TRACE(c.magic);
    test::WriteMessageFile(kFile, c.magic, {Text("A")});
    LoadMessageTable(kFile);
    EXPECT_EQ(ReadU32(0x4BD7B4u), c.font);
    EXPECT_EQ(ReadU32(0x4BD7A4u), 200u);
    EXPECT_EQ(ReadU32(0x4BD7ACu), 528u);
    EXPECT_EQ(ReadU32(0x4BD7A0u), font_.ClutBlock());
  }
}

// Three fonts of different sizes, one per slot of the game's font tables:
// the magic picks the slot and every current-font global follows it.
TEST_F(MessageText, SetupFontFillsTheCurrentFontFromTheChosenSlot) {
  struct Font {
    std::uint32_t record, metrics, count;
    std::uint16_t w, h;
  };
  const Font fonts[3] = {{0x510000, 0x5E0000, 10, 24, 16}, {0x520000, 0x5E0100, 11, 16, 24},
                         {0x530000, 0x5E0200, 12, 8, 8}};
  for (std::uint32_t f = 0; f < 3; ++f) {
    WriteU32(0x3F5D80u + 4 * f, fonts[f].record);
    WriteU32(0x3B0A70u + 4 * f, fonts[f].metrics);
    WriteU32(fonts[f].record + 8, fonts[f].count);
    WriteU16(fonts[f].record + 28, fonts[f].w);
    WriteU16(fonts[f].record + 30, fonts[f].h);
  }
  struct Case {
    const char* magic;
    std::uint32_t font, block, clut;
  };
  // Block size w x h / 2 + 16; the CLUT block 48 bytes after the record
  // plus the glyph blocks.
  for (const Case& c : {Case{"go18", 0, 208, 0x510000 + 48 + 10 * 208}, Case{"go28", 1, 208, 0x520000 + 48 + 11 * 208},
                        Case{"go38", 2, 48, 0x530000 + 48 + 12 * 48}}) {
    SCOPED_TRACE(c.magic);
    const std::uint32_t header = 0x640000;
    for (std::uint32_t i = 0; i < 4; ++i) WriteU8(header + i, static_cast<std::uint8_t>(c.magic[i]));
    SetupFont(header, 0x648000);
    const Font& f = fonts[c.font];
    EXPECT_EQ(ReadU32(0x4BD798u), f.record);
    EXPECT_EQ(ReadU32(0x4BD79Cu), f.record + 32);
    EXPECT_EQ(ReadU32(0x4BD7A0u), c.clut);
    EXPECT_EQ(ReadU32(0x4BD7A4u), f.count);
    EXPECT_EQ(ReadU16(0x4BD7A8u), f.w);
    EXPECT_EQ(ReadU16(0x4BD7AAu), f.h);
    EXPECT_EQ(ReadU32(0x4BD7ACu), c.block);
    EXPECT_EQ(ReadU32(0x4BD7B0u), 0x648000u);
    EXPECT_EQ(ReadU32(0x4BD7B4u), c.font);
    EXPECT_EQ(ReadU32(0x4BD7B8u), f.metrics);
    GetGlyphCellSize(0x300000, 0x300002);
    EXPECT_EQ(ReadU16(0x300000), f.w);
    EXPECT_EQ(ReadU16(0x300002), f.h);
  }
}

// The synthetic font has 200 glyphs: code 199 is the last one, 200 lies
// outside (no width, no metrics, not drawable).
TEST_F(MessageText, TheGlyphRangeEndsAtTheFontsGlyphCount) {
  test::WriteMessageFile(kFile, "go18", {{3, 199, 0xFFFF}, {3, 200, 0xFFFF}});
  LoadMessageTable(kFile);
  // Metrics bytes lie behind the last glyph's too; they are not the font's.
  WriteU8(font_.metrics + 4 * 200, 5);
  WriteU8(font_.metrics + 4 * 200 + 1, 6);
  struct Case {
    std::uint32_t code, width, second;
  };
  for (const Case& c : {Case{199, 7, 199}, Case{200, 0, 0}, Case{0, 4, 0}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GetGlyphWidth(c.code), c.width);
    WriteU16(0x300004, 0xAAAA);
    WriteU16(0x300006, 0xAAAA);
    GetGlyphMetrics(c.code, 0x300004, 0x300006);
    EXPECT_EQ(ReadU16(0x300004), c.width);
    EXPECT_EQ(ReadU16(0x300006), c.second);
  }
  EXPECT_TRUE(IsMessageDrawable(0));
  EXPECT_FALSE(IsMessageDrawable(1));
  DrawMessageLine(kTable, 0, 0, 0x2C00);
  EXPECT_EQ(KickedUploads().size(), 2u);

  // In a font of 0x10000 glyphs the terminator has metrics: a message's
  // width query at its length reads them, one past it gives 0.
  WriteU32(0x4BD7A4u, 0x10000);
  WriteU8(font_.metrics + 4 * 0xFFFF, 9);
  struct Width {
    std::int32_t index;
    std::uint32_t width;
  };
  for (const Width& c : {Width{1, 7}, Width{2, 9}, Width{3, 0}, Width{-1, 0}}) {
    EXPECT_EQ(GetMessageGlyphWidth(0, c.index), c.width) << c.index;
  }
}

TEST_F(MessageText, DiscFilesAreBoundedBeforeUse) {
  // As many strings as the table holds: all kept, nothing to warn of.
  WriteU32(0x4BCF70u + 4 * 512, 0x12345678);  // the word after the table
  test::WriteMessageFile(kFile, "go18", std::vector<Codes>(512, Text("A")));
  EXPECT_EQ(LoadMessageTable(kFile), 512u);
  EXPECT_EQ(test::CountLogLinesEver("the table keeps the first 512"), 0);
  // More strings than the table holds: the first 512 are kept, and the word
  // after the table is not touched.
  std::vector<Codes> many(600, Text("A"));
  test::WriteMessageFile(kFile, "go18", many);
  EXPECT_EQ(LoadMessageTable(kFile), 512u);
  EXPECT_EQ(GetMessageAddress(511), kFile + 52 + 4 * 511);
  EXPECT_EQ(test::CountLogLinesEver("holds 600 strings; the table keeps the first 512"), 1);
  EXPECT_EQ(ReadU32(0x4BCF70u + 4 * 512), 0x12345678u);

  // A string with no terminator within bounds ends the table there.
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  WriteU32(kFile + 48, 2);
  for (std::uint32_t i = 0; i < 0x1000u + 10; ++i) WriteU16(kFile + 56 + 2 * i, 7);
  EXPECT_EQ(LoadMessageTable(kFile), 2u);
  EXPECT_EQ(ReadU32(0x4BCF70u + 4), 0xFFFFFFFFu);
  EXPECT_EQ(GetMessageLength(1), 0);
  DrawMessageLine(kTable, 0, 1, 0x2C00);
  EXPECT_TRUE(KickedUploads().empty());
  EXPECT_EQ(test::CountLogLinesEver("has no terminator within 4096 codes"), 1);
  // An entry whose string lost its terminator after the load (the codes
  // above, written over it) is not drawable: nothing at all is written.
  WriteU32(0x4BCF70u + 4, kFile + 56);
  EXPECT_FALSE(IsMessageDrawable(1));
  const std::uint32_t unterminated = PacketPointer();
  DrawMessageLine(kTable, 0, 1, 0x2C00);
  EXPECT_EQ(PacketPointer(), unterminated);

  // A first string without a terminator leaves every entry empty, also
  // entry 0 of the table loaded before.
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  LoadMessageTable(kFile);
  for (std::uint32_t i = 0; i < 0x1000u + 10; ++i) WriteU16(kFile + 52 + 2 * i, 7);
  LoadMessageTable(kFile);
  EXPECT_EQ(ReadU32(0x4BCF70u), 0xFFFFFFFFu);
  EXPECT_EQ(GetMessageAddress(0), 0xFFFFFFFFu);

  // The search covers 4096 codes: a terminator at index 4095 ends the
  // string, one at index 4096 lies beyond it.
  for (const std::uint32_t length : {4095u, 4096u}) {
    for (std::uint32_t i = 0; i < length; ++i) WriteU16(0x680000 + 2 * i, 7);
    WriteU16(0x680000 + 2 * length, 0xFFFF);
    EXPECT_EQ(GlyphStringLength(0x680000), length == 4095 ? 4095 : 0) << length;
  }

  // A glyph outside the font: nothing of the message is uploaded.
  test::WriteMessageFile(kFile, "go18", {{3, 250, 4, 0xFFFF}, {3, 0xFFFF}});
  LoadMessageTable(kFile);
  const std::uint32_t before = PacketPointer();
  DrawMessageLine(kTable, 0, 0, 0x2C00);
  EXPECT_EQ(PacketPointer(), before);
  EXPECT_TRUE(KickedUploads().empty());
  EXPECT_EQ(test::CountLogLinesEver("lies outside the font's 200 glyphs; the message is not drawn"), 1);  // logged once
  EXPECT_EQ(GetGlyphWidth(250), 0u);
  // Queries before any table (count 0) answer "empty" instead of dividing by 0.
  WriteU32(0x411858u, 0);
  EXPECT_EQ(GetMessageAddress(3), 0xFFFFFFFFu);
  EXPECT_EQ(GetMessageGlyph(3, 0), 0xFFFFu);
}

TEST_F(MessageText, MessageLinesUploadGlyphsSixteenToARow) {
  // Thirty-four glyphs: rows of 16, 16 and 2.
  Codes glyphs;
  for (std::uint16_t i = 0; i < 34; ++i) glyphs.push_back(static_cast<std::uint16_t>(40 + i));
  glyphs.push_back(0xFFFF);
  Codes broken = {40, 41, 42, 43, 0xFFFDu};
  for (std::uint16_t i = 0; i < 14; ++i) broken.push_back(static_cast<std::uint16_t>(50 + i));
  broken.push_back(0xFFFF);
  test::WriteMessageFile(kFile, "go18", {glyphs, broken});
  LoadMessageTable(kFile);

  const std::uint32_t start = PacketPointer();
  DrawMessageLine(kTable, 0, 0, 0x2C00);
  // The packet starts with the first glyph's upload unit.
  EXPECT_EQ(ReadQuadwords(start, 7), FirstGlyphUnit(40));
  auto uploads = KickedUploads();
  ASSERT_EQ(uploads.size(), 34u);
  for (std::uint32_t k = 0; k < 34; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(uploads[k].x, 32 * (k % 16));
    EXPECT_EQ(uploads[k].y, 32 * (k / 16));
    EXPECT_EQ(uploads[k].psm, 0x14u);
    EXPECT_EQ(uploads[k].data, 40 + k);  // the glyph's own image
  }

  // A line break after glyph 3 starts row 1; the wrap still comes at glyph
  // counter 15 (glyph 15 is the last of row 1), so glyphs 16.. go to row 2.
  DrawMessageLine(kTable, 0, 1, 0x2C00);
  uploads = KickedUploads();
  ASSERT_EQ(uploads.size(), 18u);
  EXPECT_EQ(uploads[3].x, 96u);
  EXPECT_EQ(uploads[3].y, 0u);
  EXPECT_EQ(uploads[4].x, 0u);
  EXPECT_EQ(uploads[4].y, 32u);
  EXPECT_EQ(uploads[15].x, 32u * 11);
  EXPECT_EQ(uploads[15].y, 32u);
  EXPECT_EQ(uploads[16].x, 0u);
  EXPECT_EQ(uploads[16].y, 64u);

  // -1 uploads the font CLUT as 8 x 2 pixels of 32-bit colour: the four
  // transfer registers (TRXDIR last, which starts the transfer), then the
  // texture flush.
  DrawMessageLine(kTable, 0, -1, 0x2F00);
  KickPacketList(1, kList, 1);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> clut = {
      {kBitbltbuf, (0x2F00ull | 1ull << 16) << 32}, {kTrxpos, 0}, {kTrxreg, 8ull | 2ull << 32}, {kTrxdir, 0},
      {kTexflush, 0}};
  EXPECT_EQ(SentRegisterWrites(), clut);
}

// A font of 24 x 16 cells: columns step by the width, rows by the height,
// and every transfer is one cell.
TEST_F(MessageText, GlyphCellsFollowTheFontsCellSize) {
  test::SyntheticFont font;
  font.cell_width = 24;
  font.cell_height = 16;
  test::WriteSyntheticFont(font);
  Codes codes;
  for (std::uint16_t i = 0; i < 18; ++i) codes.push_back(static_cast<std::uint16_t>(40 + i));
  codes.push_back(0xFFFDu);
  codes.push_back(70);
  codes.push_back(0xFFFF);
  test::WriteMessageFile(kFile, "go18", {codes});
  LoadMessageTable(kFile);
  DrawMessageLine(kTable, 0, 0, 0x2C00);
  const auto uploads = KickedUploads();
  ASSERT_EQ(uploads.size(), 19u);
  for (std::uint32_t k = 0; k < 18; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(uploads[k].x, 24 * (k % 16));
    EXPECT_EQ(uploads[k].y, 16 * (k / 16));
    EXPECT_EQ(uploads[k].data, 40 + k);
  }
  EXPECT_EQ(uploads[18].x, 0u);  // after the break: row 2
  EXPECT_EQ(uploads[18].y, 32u);
  DrawMessageLine(kTable, 0, 0, 0x2C00);
  KickPacketList(1, kList, 1);
  std::size_t transfers = 0;
  for (const auto& [reg, value] : SentRegisterWrites()) {
    if (reg != kTrxreg) continue;
    EXPECT_EQ(value, 24 | 16ull << 32);
    ++transfers;
  }
  EXPECT_EQ(transfers, 19u);
}

TEST_F(MessageText, StringPacketsCountTheGlyphsOfEachLineAndPlaceIcons) {
  // An image set for icon code 9 in the message file's image table.
  const std::uint32_t images = 0x640000;
  const std::uint32_t set = images + 0x100;
  WriteU32(images + 4 * 2, 0x100);  // code 9 -> entry 2
  WriteImageSet(set, 0x13);
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  WriteU32(kFile + 16, images - kFile);
  LoadMessageTable(kFile);

  const std::uint32_t string = 0x660000;
  const Codes codes = {40, 41, 0xFFFDu, 9, 42, 0xFFFDu, 0xFFFDu, 43, 0xFFFDu, 44, 45,
                       0xFFFF};
  for (std::uint32_t i = 0; i < codes.size(); ++i) WriteU16(string + 2 * i, codes[i]);
  const std::uint32_t record = 0x670000;
  const std::uint32_t end = WriteStringPacket(kPackets, string, record, 0x2C00, 0x2F00);
  EXPECT_EQ(ReadU8(record), 5u);      // lines: 1 + 4 breaks
  EXPECT_EQ(ReadU8(record + 2), 2u);  // line 1
  EXPECT_EQ(ReadU8(record + 3), 2u);  // line 2: the icon and one glyph
  EXPECT_EQ(ReadU8(record + 4), 0u);  // line 3 is empty
  EXPECT_EQ(ReadU8(record + 1), 4u);
  // The icon goes to the cell after the line start (x 0, y 32), its CLUT to
  // the CLUT base + 2; the glyph after it one cell on.
  OtInsertPacket(kTable, 0, kPackets, end);
  const auto uploads = KickedUploads();
  ASSERT_EQ(uploads.size(), 2 + 2 + 1 + 1 + 2 + 1u);  // glyphs, icon image and CLUT, glyph, glyph, 2 glyphs, font CLUT
  EXPECT_EQ(uploads[2].x, 0u);
  EXPECT_EQ(uploads[2].y, 32u);
  EXPECT_EQ(uploads[2].psm, 0x13u);
  EXPECT_EQ(uploads[4].x, 32u);
  EXPECT_EQ(uploads[4].y, 32u);

  // An image set whose size does not fit one DMA tag (its 16-bit QWC) is not
  // uploaded: only its CLUT transfer (7 quadwords) and the TEXFLUSH (3) are
  // written, and the refusal is logged.
  // 0xFFFF quadwords still fit: both transfers are written.
  WriteU32(set + 20, 0xFFFF);
  EXPECT_EQ(WriteImagePairPacket(set, 0x2C00, 0, 0, 0x2F00, kPackets), kPackets + 16 * (7 + 7 + 3));
  EXPECT_EQ(ReadU64(kPackets + 16 * 6), 0xFFFF | 3ull << 28 | std::uint64_t{set + 64} << 32);
  EXPECT_EQ(test::CountLogLinesEver("quadwords at 0x"), 0);
  WriteU32(set + 20, 0x10000);
  const std::uint32_t pair_end = WriteImagePairPacket(set, 0x2C00, 0, 0, 0x2F00, kPackets);
  EXPECT_EQ(pair_end, kPackets + 16 * (7 + 3));
  EXPECT_EQ(test::CountLogLinesEver("image of 65536 quadwords"), 1);
  // The texture flush: a count tag of two quadwords (NOP, DIRECT 2), a GIF
  // tag NLOOP 1, EOP, A+D, and TEXFLUSH.
  EXPECT_EQ(ReadU64(kPackets + 16 * 7), 2 | 1ull << 28);
  EXPECT_EQ(ReadU64(kPackets + 16 * 7 + 8), 0x50000002ull << 32);
  EXPECT_EQ(ReadU64(kPackets + 16 * 8), 1 | 1ull << 15 | 1ull << 60);
  EXPECT_EQ(ReadU64(kPackets + 16 * 8 + 8), 0xEu);
  EXPECT_EQ(ReadU64(kPackets + 16 * 9), 0u);
  EXPECT_EQ(ReadU64(kPackets + 16 * 9 + 8), 0x3Fu);
  OtInsertPacket(kTable, 0, kPackets, pair_end);
  const auto pair = KickedUploads();
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_NE(pair[0].psm, 0x13u);
}

// An image set: image data offset and quadwords at +16/+20, CLUT data offset
// and quadwords at +24/+28, the image's header at +32 (PSM +35, width +44,
// height +46); the CLUT's header (PSM +3, width +12, height +14) right after
// the image data.
TEST_F(MessageText, AnImagePairPacketUploadsTheImageThenItsClutThenFlushes) {
  const std::uint32_t set = 0x640100;
  WriteU32(set + 16, 0x40);  // image at set + 0x40, 3 quadwords
  WriteU32(set + 20, 3);
  WriteU32(set + 24, 0xA0);  // CLUT at set + 0xA0, 2 quadwords
  WriteU32(set + 28, 2);
  WriteU8(set + 35, 0x13);
  WriteU16(set + 44, 24);
  WriteU16(set + 46, 40);
  WriteU8(set + 0x70 + 3, 0x02);  // the CLUT header behind the 3 image quadwords
  WriteU16(set + 0x70 + 12, 8);
  WriteU16(set + 0x70 + 14, 2);
  const std::uint32_t end = WriteImagePairPacket(set, 0x2C00, 97, 33, 0x2F02, kPackets);
  EXPECT_EQ(end, kPackets + 16 * 17);
  const Quadwords expect = {
      CountTag(5),
      {4 | 1ull << 15 | 1ull << 60, 0xE},
      {(0x2C00ull | 8ull << 16 | 0x13ull << 24) << 32, 0x50},
      {(97ull | 33ull << 16) << 32, 0x51},
      {24 | 40ull << 32, 0x52},
      {0, 0x53},
      {3 | 3ull << 28 | std::uint64_t{set + 0x40} << 32, 0x50000003ull << 32},
      CountTag(5),
      {4 | 1ull << 15 | 1ull << 60, 0xE},
      {(0x2F02ull | 8ull << 16 | 0x02ull << 24) << 32, 0x50},
      {0, 0x51},
      {8 | 2ull << 32, 0x52},
      {0, 0x53},
      {2 | 3ull << 28 | std::uint64_t{set + 0xA0} << 32, 0x50000002ull << 32},
      CountTag(2),
      {1 | 1ull << 15 | 1ull << 60, 0xE},
      {0, 0x3F},
  };
  EXPECT_EQ(ReadQuadwords(kPackets, 17), expect);
}

// In a string packet a line break restarts the 16-glyph wrap: the second
// line's 17th glyph starts a new row (a message line would wrap it after its
// 12th glyph, at glyph counter 15), and its 33rd the row after.
TEST_F(MessageText, StringPacketsWrapSixteenGlyphsFromEachLineStart) {
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  LoadMessageTable(kFile);
  Codes codes = {40, 41, 42, 43, 0xFFFDu};
  for (std::uint16_t i = 0; i < 34; ++i) codes.push_back(static_cast<std::uint16_t>(60 + i));
  codes.insert(codes.end(), {0xFFFDu, 100, 101, 102, 0xFFFF});
  const std::uint32_t string = 0x660000, record = 0x670000;
  for (std::uint32_t i = 0; i < codes.size(); ++i) WriteU16(string + 2 * i, codes[i]);
  const std::uint32_t end = WriteStringPacket(kPackets, string, record, 0x2C00, 0x2F00);
  EXPECT_EQ(ReadU8(record), 3u);
  EXPECT_EQ(ReadU8(record + 2), 4u);
  EXPECT_EQ(ReadU8(record + 3), 34u);
  EXPECT_EQ(ReadU8(record + 4), 3u);
  EXPECT_EQ(ReadU8(record + 1), 41u);
  // The packet starts with the first glyph's upload unit.
  EXPECT_EQ(ReadQuadwords(kPackets, 7), FirstGlyphUnit(40));
  OtInsertPacket(kTable, 0, kPackets, end);
  const auto uploads = KickedUploads();
  ASSERT_EQ(uploads.size(), 4 + 34 + 3 + 1u);  // the glyphs and the font CLUT
  for (std::uint32_t k = 0; k < 34; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(uploads[4 + k].x, 32 * (k % 16));
    EXPECT_EQ(uploads[4 + k].y, 32 + 32 * (k / 16));
    EXPECT_EQ(uploads[4 + k].data, 60 + k);
  }
}

// Codes 8 to 11 are icons (7 and 12 are glyphs); an icon takes one cell and
// counts for the glyph counter but never wraps the row itself, so an icon in
// the sixteenth cell lets the next glyph go on in the same row.
TEST_F(MessageText, StringPacketIconsAreCodesEightToElevenAndNeverWrapTheRow) {
  const std::uint32_t images = 0x640000;
  WriteU32(images + 4 * 1, 0x100);  // code 8 -> entry 1
  WriteU32(images + 4 * 4, 0x300);  // code 11 -> entry 4
  WriteImageSet(images + 0x100, 0x13);
  WriteImageSet(images + 0x300, 0x1B);
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  WriteU32(kFile + 16, images - kFile);
  LoadMessageTable(kFile);

  Codes codes = {7, 8, 11, 12};
  for (std::uint16_t i = 0; i < 11; ++i) codes.push_back(static_cast<std::uint16_t>(40 + i));
  codes.insert(codes.end(), {8, 60, 61, 0xFFFF});
  const std::uint32_t string = 0x660000, record = 0x670000;
  for (std::uint32_t i = 0; i < codes.size(); ++i) WriteU16(string + 2 * i, codes[i]);
  const std::uint32_t end = WriteStringPacket(kPackets, string, record, 0x2C00, 0x2F00);
  EXPECT_EQ(ReadU8(record), 1u);
  EXPECT_EQ(ReadU8(record + 2), 18u);
  EXPECT_EQ(ReadU8(record + 1), 18u);
  OtInsertPacket(kTable, 0, kPackets, end);
  const auto uploads = KickedUploads();
  // Glyphs upload one image each, icons their image and their CLUT; the font
  // CLUT comes last.
  ASSERT_EQ(uploads.size(), 22u);
  struct Expect {
    std::size_t upload;
    std::uint32_t x, psm, dbp;
  };
  for (const Expect& e : {Expect{0, 0, 0x14, 0x2C00},     // glyph 7
                          Expect{1, 32, 0x13, 0x2C00},    // icon 8, its CLUT to base + 1
                          Expect{2, 0, 0, 0x2F01},
                          Expect{3, 64, 0x1B, 0x2C00},    // icon 11, its CLUT to base + 4
                          Expect{4, 0, 0, 0x2F04},
                          Expect{5, 96, 0x14, 0x2C00},    // glyph 12
                          Expect{16, 448, 0x14, 0x2C00},  // glyph 50, counter 14
                          Expect{17, 480, 0x13, 0x2C00},  // icon 8, counter 15: no wrap
                          Expect{19, 512, 0x14, 0x2C00},  // glyph 60 stays in row 0
                          Expect{20, 544, 0x14, 0x2C00},
                          Expect{21, 0, 0, 0x2F00}}) {
    SCOPED_TRACE(e.upload);
    EXPECT_EQ(uploads[e.upload].x, e.x);
    EXPECT_EQ(uploads[e.upload].y, 0u);
    EXPECT_EQ(uploads[e.upload].psm, e.psm);
    EXPECT_EQ(uploads[e.upload].dbp, e.dbp);
  }
  EXPECT_EQ(uploads[0].data, 7u);
  EXPECT_EQ(uploads[5].data, 12u);
}

TEST_F(MessageText, PcTextsRewordTheSaveTextsInPlaceOrInHostSlots) {
  const Codes ps2 = Text("Saved (PS2) ok");
  const Codes power = Text("Do not switch off power");
  const Codes power2 = Text("Now switch off power");
  std::vector<Codes> strings = {ps2, power, power, Text("plain"), power2};
  test::WriteMessageFile(kFile, "go18", strings);

  // With the host's flag clear nothing changes.
  LoadMessageTable(kFile);
  EXPECT_EQ(GetMessageAddress(1), kFile + 52 + 2 * ps2.size());
  EXPECT_EQ(GetMessageLength(0), static_cast<std::int32_t>(ps2.size() - 1));

  guest::GetGameAdaptationFlags()->flags[2] = 1;
  test::WriteMessageFile(kFile, "go18", strings);
  LoadMessageTable(kFile);
  // Shrunk in place: the terminator moves forward by six codes.
  const Codes shrunk = Text("Saved ok");
  EXPECT_EQ(GetMessageAddress(0), kFile + 52);
  ASSERT_EQ(GetMessageLength(0), static_cast<std::int32_t>(shrunk.size() - 1));
  for (std::uint32_t i = 0; i < shrunk.size(); ++i) EXPECT_EQ(ReadU16(kFile + 52 + 2 * i), shrunk[i]);
  // Grown into slot 22; the identical text shares it; the next distinct one
  // takes slot 23.
  const Codes grown = Text("Do not switch off the computer");
  EXPECT_EQ(GetMessageAddress(1), 0x1FFF800u + 64 * 22);
  EXPECT_EQ(GetMessageAddress(2), 0x1FFF800u + 64 * 22);
  for (std::uint32_t i = 0; i < grown.size(); ++i) EXPECT_EQ(ReadU16(0x1FFF800u + 64 * 22 + 2 * i), grown[i]);
  EXPECT_EQ(ReadU16(0x1FFF800u + 64 * 22 + 2 * grown.size()), 0u);  // zero padding
  EXPECT_EQ(GetMessageAddress(4), 0x1FFF800u + 64 * 23);
  EXPECT_EQ(GetMessageLength(3), 5);

  // Too long for a slot (over 32 codes with its terminator): kept, warned
  // once, and its list index still taken.
  const Codes long_text = Text("Please do not switch off power at all");
  test::WriteMessageFile(kFile, "go18", {long_text, power});
  LoadMessageTable(kFile);
  EXPECT_EQ(GetMessageAddress(0), kFile + 52);
  EXPECT_EQ(GetMessageLength(0), static_cast<std::int32_t>(long_text.size() - 1));
  EXPECT_EQ(GetMessageAddress(1), 0x1FFF800u + 64 * 23);
  EXPECT_EQ(test::CountLogLinesEver("reworded save text does not fit; kept as on the PS2"), 1);

  // An eleventh distinct grown text has no slot left.
  std::vector<Codes> eleven;
  for (char c = 'a'; c < 'a' + 11; ++c) {
    eleven.push_back(Text((std::string("switch off power ") + c).c_str()));
  }
  test::WriteMessageFile(kFile, "go18", eleven);
  LoadMessageTable(kFile);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(GetMessageAddress(static_cast<std::int32_t>(i)), 0x1FFF800u + 64 * (22 + i));
  EXPECT_LT(GetMessageAddress(10), 0x1FFF800u);
  EXPECT_EQ(test::CountLogLinesEver("reworded save text does not fit"), 1);
}

// A grown text takes a slot when it has at most 32 codes with its
// terminator: 31 codes fit, 32 do not.
TEST_F(MessageText, AGrownTextFitsASlotWithThirtyTwoCodesAtMost) {
  guest::GetGameAdaptationFlags()->flags[2] = 1;
  const Codes fits = Text("abcdefg switch off power");    // grows to 31 codes + terminator
  const Codes spills = Text("abcdefgh switch off power");  // grows to 32 codes + terminator
  test::WriteMessageFile(kFile, "go18", {fits, spills});
  guest::GuestMemory::Instance().Fill(0x1FFF800u + 64 * 22, 0xAA, 64);  // a previous load's text
  LoadMessageTable(kFile);
  EXPECT_EQ(GetMessageAddress(0), 0x1FFF800u + 64 * 22);
  EXPECT_EQ(GetMessageLength(0), 31);
  // 32 codes fill the slot exactly. A text of an even number of codes
  // (28 with its terminator) is followed by zeros to the slot's end.
  EXPECT_EQ(ReadU16(0x1FFF800u + 64 * 22 + 62), 0xFFFFu);
  const Codes even = Text("Now switch off power");
  test::WriteMessageFile(kFile, "go18", {even});
  guest::GuestMemory::Instance().Fill(0x1FFF800u + 64 * 22, 0xAA, 128);  // slots 22 and 23
  LoadMessageTable(kFile);
  ASSERT_EQ(GetMessageAddress(0), 0x1FFF800u + 64 * 22);
  EXPECT_EQ(ReadU32(0x1FFF800u + 64 * 23), 0xAAAAAAAAu);  // the next slot untouched
  EXPECT_EQ(ReadU16(0x1FFF800u + 64 * 22 + 54), 0xFFFFu);
  for (std::uint32_t b = 56; b < 64; b += 4) EXPECT_EQ(ReadU32(0x1FFF800u + 64 * 22 + b), 0u) << b;
  test::WriteMessageFile(kFile, "go18", {fits, spills});
  LoadMessageTable(kFile);
  EXPECT_LT(GetMessageAddress(1), 0x1FFF800u);
  EXPECT_EQ(GetMessageLength(1), static_cast<std::int32_t>(spills.size() - 1));
}

// The rewording walks the entries below the count it is given and below 512.
TEST_F(MessageText, TheRewordingStopsAtTheCountAndAtFiveHundredTwelve) {
  const Codes ps2 = Text("Saved (PS2) ok");
  test::WriteMessageFile(kFile, "go18", {ps2, ps2});
  LoadMessageTable(kFile);  // the host's flag clear: both kept
  guest::GetGameAdaptationFlags()->flags[2] = 1;
  const std::uint32_t second = GetMessageAddress(1);
  WriteU32(0x4BCF70u + 4 * 512, second);  // the word after the table
  ApplyPcTexts(1);
  EXPECT_EQ(GetMessageLength(0), static_cast<std::int32_t>(ps2.size() - 1 - 6));
  EXPECT_EQ(GetMessageLength(1), static_cast<std::int32_t>(ps2.size() - 1));
  WriteU32(0x4BCF70u + 4 * 1, 0xFFFFFFFFu);
  ApplyPcTexts(513);
  for (std::uint32_t i = 0; i < ps2.size(); ++i) EXPECT_EQ(ReadU16(second + 2 * i), ps2[i]) << i;
}

// The terminator is the first code of 0xFFFE or more: it is kept at the new
// end and what lies behind the old one stays as it was. A text that keeps its
// length (seven removals of six codes, six insertions of seven) stays in place.
TEST_F(MessageText, ARewordedTextKeepsItsTerminatorAndStaysInPlaceAtItsOldLength) {
  guest::GetGameAdaptationFlags()->flags[2] = 1;
  Codes chained = Text("Saved (PS2) ok", 0xFFFE);
  chained.insert(chained.end(), {40, 41, 0xFFFF});
  std::string same;
  for (int i = 0; i < 7; ++i) same += " (PS2)";
  for (int i = 0; i < 6; ++i) same += "switch off power";
  const Codes same_length = Text(same.c_str());
  // Message 0 ends at its 0xFFFE; the codes 40, 41 after it are the file's
  // but no message of it (its count is 1).
  test::WriteMessageFile(kFile, "go18", {chained});
  LoadMessageTable(kFile);
  const std::uint32_t first = GetMessageAddress(0);
  const Codes shrunk = Text("Saved ok", 0xFFFE);
  for (std::uint32_t i = 0; i < shrunk.size(); ++i) EXPECT_EQ(ReadU16(first + 2 * i), shrunk[i]) << i;
  for (std::uint32_t i = static_cast<std::uint32_t>(shrunk.size()); i < chained.size(); ++i)
    EXPECT_EQ(ReadU16(first + 2 * i), chained[i]) << i;  // the old codes behind the new end

  // A match at the very start: the text is written from its first code.
  test::WriteMessageFile(kFile, "go18", {Text(" (PS2)Saved")});
  LoadMessageTable(kFile);
  const Codes saved = Text("Saved");
  for (std::uint32_t i = 0; i < saved.size(); ++i) EXPECT_EQ(ReadU16(GetMessageAddress(0) + 2 * i), saved[i]) << i;

  test::WriteMessageFile(kFile, "go18", {same_length});
  LoadMessageTable(kFile);
  const std::uint32_t second = GetMessageAddress(0);
  EXPECT_LT(second, 0x1FFF800u);
  std::string reworded;
  for (int i = 0; i < 6; ++i) reworded += "switch off the computer";
  const Codes expected = Text(reworded.c_str());
  ASSERT_EQ(expected.size(), same_length.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ReadU16(second + 2 * i), expected[i]) << i;
}

TEST_F(MessageText, SpriteStatePacketsSetTheStateByTypeAndGiveTheSpriteInTwelveFour) {
  const std::uint32_t colour = 0x650000;
  WriteWords(colour, {0x11, 0x22, 0x33, 0x44});
  struct Case {
    std::int32_t type;
    std::uint64_t alpha, test;
  };
  for (const Case& c : {Case{0, 0x44, 0x30002}, Case{2, 0x44 | 128ull << 32, 0x30002},
                        Case{8, 0x44 | 128ull << 32, 0x3000D}, Case{7, 0x44, 0x30002}}) {
    SCOPED_TRACE(c.type);
    // The packet buffer holds last frame's bytes: every word is written.
    guest::GuestMemory::Instance().Fill(kPackets, 0xFF, 256);
    // x, y in 12.4 (odd: the fractions' low bits are kept); u, v and the
    // texture size in texels.
    const std::uint32_t end = WriteSpriteStatePacket(kPackets, 0x7341, 0x7A81, 0x123456, 0x100, 0x80, 10, 20, 32, 16,
                                                     colour, 0x2345, 0x3C81, c.type);
    EXPECT_EQ(end, kPackets + 256);
    // TEX0: TBP0 0x2345, TBW 8, PSM 0x14, TW = TH = 9, TCC 1, CBP 0x3C81, CLD 1.
    const std::uint64_t tex0 = 0x2345 | 8ull << 14 | 0x14ull << 20 | 9ull << 26 | 9ull << 30 | 1ull << 34 |
                               0x3C81ull << 37 | 1ull << 61;
    const Quadwords expect = {
        CountTag(15),
        {7 | 1ull << 60, 0xE},  // NLOOP 7, A+D, EOP 0
        {0, 0x3F},
        {c.alpha, 0x42},
        {5, 0x08},
        {c.test, 0x47},
        {0x131000000ull, 0x4E},
        {tex0, 0x06},
        {0x100080060ull, 0x14},
        kSpriteTag,
        {168 | 328ull << 32, 0},                      // UV (10 x 16 + 8, 20 x 16 + 8)
        {0x11 | 0x22ull << 32, 0x33 | 0x44ull << 32},  // the colour record's four words
        {0x7341 | 0x7A81ull << 32, 0x123456ull << 4 | 1ull << 47},  // XYZ2 with ADC: no kick
        {664 | 568ull << 32, 0},                       // UV (42 x 16 - 8, 36 x 16 - 8)
        {0x11 | 0x22ull << 32, 0x33 | 0x44ull << 32},
        {0x7441 | 0x7B01ull << 32, 0x123456ull << 4},
    };
    EXPECT_EQ(ReadQuadwords(kPackets, 16), expect);
  }
}

TEST_F(MessageText, TexturedSpriteAlphaAndTestPacketsPlaceEachField) {
  // Pixel coordinates: x 100, y 60, z 7, u 3, v 5, 24 x 40 pixels.
  guest::GuestMemory::Instance().Fill(kPackets, 0xFF, 128);
  EXPECT_EQ(WriteTexturedSpritePacket(kPackets, 100, 60, 7, 3, 5, 24, 40, 0x80, 0x40, 0x20, 0x10), kPackets + 128);
  const Quadwords sprite = {
      CountTag(7),
      kSpriteTag,
      {56 | 88ull << 32, 0},                        // UV (3 x 16 + 8, 5 x 16 + 8)
      {0x80 | 0x40ull << 32, 0x20 | 0x10ull << 32},
      {1600 | 960ull << 32, 112ull << 4 | 1ull << 47},  // (100 x 16, 60 x 16, 7 x 16), ADC
      {424 | 712ull << 32, 0},                      // UV (27 x 16 - 8, 45 x 16 - 8)
      {0x80 | 0x40ull << 32, 0x20 | 0x10ull << 32},
      {1984 | 1600ull << 32, 112ull << 4},          // (124 x 16, 100 x 16, 7 x 16)
  };
  EXPECT_EQ(ReadQuadwords(kPackets, 8), sprite);

  // ALPHA_1 = A | B << 2 | C << 4 | D << 6 | FIX << 32: two-bit selectors
  // and an eight-bit FIX, wider values cut to their fields.
  struct Alpha {
    std::uint32_t a, b, c, d, fix;
    std::uint64_t alpha;
  };
  for (const Alpha& c : {Alpha{2, 1, 2, 1, 0x5A, 0x66 | 0x5Aull << 32}, Alpha{1, 2, 1, 2, 0x81, 0x99 | 0x81ull << 32},
                         Alpha{5, 6, 7, 4, 0x17F, 0x39 | 0x7Full << 32}}) {
    SCOPED_TRACE(c.alpha);
    EXPECT_EQ(WriteAlphaPacket(kPackets, c.a, c.b, c.c, c.d, c.fix), kPackets + 48);
    EXPECT_EQ(ReadQuadwords(kPackets, 3),
              (Quadwords{CountTag(2), {1 | 1ull << 15 | 1ull << 60, 0xE}, {c.alpha, 0x42}}));
  }

  // TEST_1 = ATE | ATST << 1 | AREF << 4 | AFAIL << 12 | DATE << 14 | DATM << 15 | ZTE << 16 | ZTST << 17.
  struct Case {
    std::uint32_t ate, atst, aref, afail, date, datm, zte, ztst;
    std::uint64_t test;
  };
  for (const Case& c : {Case{1, 5, 0x7F, 2, 1, 1, 1, 3, 0x7E7FB}, Case{0, 6, 0x80, 1, 0, 1, 1, 2, 0x59800 | 0xC},
                        Case{1, 0, 0, 0, 1, 0, 0, 1, 0x24001}}) {
    SCOPED_TRACE(c.test);
    EXPECT_EQ(WriteTestPacket(kPackets, c.ate, c.atst, c.aref, c.afail, c.date, c.datm, c.zte, c.ztst), kPackets + 48);
    EXPECT_EQ(ReadQuadwords(kPackets, 3),
              (Quadwords{CountTag(2), {1 | 1ull << 15 | 1ull << 60, 0xE}, {c.test, 0x47}}));
  }
}

// An empty string gives one line of no glyphs; its packet is the font CLUT
// upload (8 x 2 pixels of 32-bit colour to the CLUT base, with no end of
// packet in its GIF tag) and the texture flush, quadword by quadword.
TEST_F(MessageText, AnEmptyStringPacketIsTheFontClutAndTheFlush) {
  test::WriteMessageFile(kFile, "go18", {Text("A")});
  LoadMessageTable(kFile);
  const std::uint32_t string = 0x660000, record = 0x670000;
  WriteU16(string, 0xFFFF);
  guest::GuestMemory::Instance().Fill(record, 0xAA, 5);
  const std::uint32_t end = WriteStringPacket(kPackets, string, record, 0x2C00, 0x2F40);
  EXPECT_EQ(end, kPackets + 16 * 10);
  for (std::uint32_t b = 0; b < 5; ++b) EXPECT_EQ(ReadU8(record + b), b == 0 ? 1u : 0u) << b;
  const std::uint64_t clut = ReadU32(0x4BD7A0u);
  const Quadwords expect = {
      CountTag(5),
      {4 | 1ull << 60, 0xE},                                 // NLOOP 4, EOP 0, A+D
      {(0x2F40ull | 1ull << 16) << 32, 0x50},                // BITBLTBUF: DBW 1, PSM 0
      {0, 0x51},                                             // TRXPOS (0, 0)
      {8 | 2ull << 32, 0x52},                                // TRXREG 8 x 2
      {0, 0x53},                                             // TRXDIR
      {5 | 3ull << 28 | clut << 32, 0x50000005ull << 32},    // reference tag to the CLUT, DIRECT 5
      CountTag(2),
      {1 | 1ull << 15 | 1ull << 60, 0xE},                    // NLOOP 1, EOP, A+D
      {0, 0x3F},                                             // TEXFLUSH
  };
  EXPECT_EQ(ReadQuadwords(kPackets, 10), expect);
}

// Positions are 11-bit and sizes 12-bit fields: odd values keep their low
// bit, larger ones lose their high bits.
TEST_F(MessageText, AnImageTransferPacketSetsTheTransferAndReferencesTheData) {
  struct Case {
    std::uint32_t x, y, w, h;
    std::uint64_t trxpos, trxreg;
  };
  for (const Case& c : {Case{96, 40, 64, 48, (96ull | 40ull << 16) << 32, 64 | 48ull << 32},
                        Case{97, 41, 65, 49, (97ull | 41ull << 16) << 32, 65 | 49ull << 32},
                        Case{0x801, 0xFFF, 0x1003, 0xFFF, (1ull | 0x7FFull << 16) << 32, 3 | 0xFFFull << 32}}) {
    SCOPED_TRACE(c.x);
    const std::uint32_t end = WriteImageTransferPacket(0x654320, 0x30, 0x1A40, 4, 0x13, c.x, c.y, c.w, c.h, kPackets);
    EXPECT_EQ(end, kPackets + 112);
    const Quadwords expect = {
        CountTag(5),
        {4 | 1ull << 15 | 1ull << 60, 0xE},                          // NLOOP 4, EOP 1, A+D
        {(0x1A40ull | 4ull << 16 | 0x13ull << 24) << 32, 0x50},      // BITBLTBUF
        {c.trxpos, 0x51},                                            // TRXPOS
        {c.trxreg, 0x52},                                            // TRXREG
        {0, 0x53},                                                   // TRXDIR: host to GS
        {0x30 | 3ull << 28 | 0x654320ull << 32, 0x50000030ull << 32},  // reference tag, DIRECT 0x30
    };
    EXPECT_EQ(ReadQuadwords(kPackets, 7), expect);
  }
}

TEST_F(MessageText, AsciiBecomesGlyphCodes) {
  EXPECT_EQ(AsciiToGlyphs(" 09AZaz()!"), (Codes{13, 29, 38, 39, 64, 65, 90, 177, 14, 14}));
}

}  // namespace
}  // namespace message_text_test
}  // namespace tavo::game
