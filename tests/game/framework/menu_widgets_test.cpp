#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_stand_ins.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "dma_walker.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace menu_widgets_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using Codes = std::vector<std::uint16_t>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;
constexpr std::uint32_t kFile = 0x600000u;
constexpr std::uint32_t kBox = 0x310000u;

enum : std::uint32_t { kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex02 = 0x07, kXyz3 = 0x0D };

std::vector<std::uint64_t> ValuesOf(const Writes& writes, std::uint32_t reg) {
  std::vector<std::uint64_t> values;
  for (const auto& [r, v] : writes) {
    if (r == reg) values.push_back(v);
  }
  return values;
}

Codes Glyphs(std::uint16_t first, std::uint32_t count, std::uint16_t terminator = 0xFFFF) {
  Codes c;
  for (std::uint32_t i = 0; i < count; ++i) c.push_back(static_cast<std::uint16_t>(first + i));
  c.push_back(terminator);
  return c;
}

class MenuWidgets : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU16(kContext + 112, 640);
    WriteU16(kContext + 114, 448);
    SetPacketPointer(kPackets);
    WriteWords(0x385C90u, {DmaTagWord(kTagRet, 0), 0, 0, 0});
    test::WriteGuestMathTables(0x3F0000u);
    test::WriteSyntheticFont(test::SyntheticFont{});
    effects_.Prepare();
    NewTable();
  }
  static void NewTable() {
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
  }
  static Writes Kicked() {
    KickPacketList(1, kList, 1);
    return SentRegisterWrites();
  }
  test::PlayedEffects effects_;
};

// --- Menu text ---------------------------------------------------------------------------------------

TEST_F(MenuWidgets, MenuTextDrawsOnlyInsideATwoDPassAndGlowsItsNewestLetters) {
  // Style 2: glyphs from code 32, records of width 160 (10 pixels), a glow record.
  const std::uint32_t glyphs = 0x320000, glow = 0x321000, s = 0x322000;
  WriteU16(0x39D480u + 16, 320);         // line height
  WriteU8(0x39D480u + 16 + 2, 16);       // spacing
  WriteU32(0x39D480u + 16 + 4, glow);
  WriteU16(0x39D420u + 16, 32);
  WriteU16(0x39D420u + 16 + 2, 64);
  WriteU32(0x39D420u + 16 + 4, glyphs);
  for (std::uint32_t i = 0; i < 64; ++i) WriteU16(glyphs + 16 * i, 160);
  WriteString(s, "ABC");

  DrawMenuText(3.0f, 0, 0, 2, s);  // no pass open: nothing
  EXPECT_TRUE(Kicked().empty());

  NewTable();
  Begin2DFrame(kTable, 0);
  DrawMenuText(2.5f, 32, 48, 2, s);
  const Writes w = Kicked();
  // Two characters shown; both are within four of the reveal, so both glow
  // (8-bit parts texture) under their letter (4-bit).
  EXPECT_EQ(ValuesOf(w, kTex02), (std::vector<std::uint64_t>{0x2007DF82A9413D40u, 0x2007DF02A9313C00u, 0x2007DF82A9413D40u, 0x2007DF02A9313C00u,
                                                             0x2007DF82A9413D40u}));
  // Centres: x from the screen's left edge (0x6C00) + 32, half a glyph in;
  // the next letter 16 + 160 further; y from the top edge + 48 + half a line.
  // Each sprite's second corner: glow, letter, glow, letter.
  const auto xyz2 = ValuesOf(w, kXyz2);
  ASSERT_EQ(xyz2.size(), 8u);
  EXPECT_EQ(xyz2[3] & 0xFFFF, 0x6C00u + 32 + 160);  // the first letter's right edge
  EXPECT_EQ((xyz2[3] >> 16) & 0xFFFF, 0x7200u + 48 + 160);
  EXPECT_EQ(xyz2[7] & 0xFFFF, 0x6C00u + 32 + 176 + 160);
  // With the style glow phase 0 the glows take the glow colour 0x00606060
  // whole (cos 0 = 1); the letters the text colour 0x00C1B199.
  EXPECT_EQ(ValuesOf(w, kRgbaq), (std::vector<std::uint64_t>{0x00606060u, 0x00C1B199u, 0x00606060u, 0x00C1B199u}));

  NewTable();
  End2DFrame();
  DrawMenuText(3.0f, 0, 0, 2, s);
  EXPECT_TRUE(Kicked().empty());
}

// The glow font, letter by letter: k = 0 ('A') is more than four behind the
// reveal (t = 0 - (5.5 - 4) < 0), so its brightness is b = 1.5: the letter
// at FIX int((2 - 1.5) x 128) = 64, then, 1.5 - 1 being above 0, its shadow,
// third and grey letter at FIX 64. The space (index 1) draws nothing but
// advances. 'B' (t = 0.5) lights up: with the phase 0, A = 1 - sin 0 = 1,
// b' = 2: no letter (v = 0), the shadow set at FIX 128. Centres: x + m / 2,
// x advancing by (m / 2) x 2 + 48.
TEST_F(MenuWidgets, GlowTextLightsItsNewestLettersAndAdvancesByTheirWidths) {
  WriteF32(0x4100BC, 0.0f);
  const auto record = [](std::uint32_t at, std::uint16_t w, std::uint16_t h, std::uint32_t uv1, std::uint32_t uv2,
                         std::uint32_t word4 = 0) { WriteWords(at, {w | std::uint32_t{h} << 16, word4, uv1, uv2}); };
  record(0x39BE20 + 16 * 34, 100, 40, 0x1, 0x2);         // 'A'
  record(0x39BE20 + 16 * 1, 60, 8, 0, 0);                // ' '
  record(0x39BE20 + 16 * 35, 81, 40, 0x7, 0x8);          // 'B'
  record(0x39C250 + 16 * 34, 120, 60, 0x3, 0x4, 5);      // their shadows, naming third records 5 and 6
  record(0x39C250 + 16 * 35, 122, 62, 0x9, 0xA, 6);
  record(0x39BDA0 + 16 * 5, 140, 80, 0x5, 0x6);
  record(0x39BDA0 + 16 * 6, 142, 82, 0xB, 0xC);
  const std::uint32_t s = 0x322000, p = 0x324000;
  WriteString(s, "A B");
  const std::uint32_t end = WriteGlowText(5.5f, 1.5f, p, 0x1000, 0x2000, s);
  const auto records = test::DecodeGifList(ReadBytes(p, end - p));
  const Writes w = test::GifRegisterWrites(records);
  // The ALPHA_2 tags (PACKED A+D, NLOOP 1) carry no EOP; every sprite's does.
  std::vector<std::pair<std::uint32_t, bool>> tags;
  for (const test::GifRecord& r : records) {
    if (r.kind == test::GifRecord::kTag) tags.emplace_back(r.flg, r.eop);
  }
  const std::pair<std::uint32_t, bool> ad{0, false}, sprite{1, true};
  EXPECT_EQ(tags, (std::vector<std::pair<std::uint32_t, bool>>{ad, sprite, ad, sprite, sprite, sprite, ad, sprite,
                                                               sprite, sprite}));
  constexpr std::uint64_t k4 = 0x2007DF82A9413D40u, k8 = 0x2007DF02A9313C00u;
  EXPECT_EQ(ValuesOf(w, 0x43), (std::vector<std::uint64_t>{0x4000000068u, 0x4000000068u, 0x8000000068u}));
  EXPECT_EQ(ValuesOf(w, kRgbaq), (std::vector<std::uint64_t>{0x00765834, 0x00101010, 0x00383838, 0x00ABABAB,
                                                               0x00101010, 0x00383838, 0x00ABABAB}));
  EXPECT_EQ(ValuesOf(w, kTex02), (std::vector<std::uint64_t>{k4, k8, k4, k8, k4}));
  EXPECT_EQ(ValuesOf(w, kUv), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 1, 2, 9, 10, 11, 12, 7, 8}));
  const auto xy = [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint64_t>(x & 0xFFFF) | static_cast<std::uint64_t>(y & 0xFFFF) << 16;
  };
  const std::int32_t a = 0x1000 + 50, b = 0x1000 + 148 + 108 + 40;
  EXPECT_EQ(ValuesOf(w, kXyz2),
            (std::vector<std::uint64_t>{xy(a - 50, 0x2000 - 20), xy(a + 50, 0x2000 + 20),
                                        xy(a - 60, 0x2000 - 30), xy(a + 60, 0x2000 + 30),
                                        xy(a - 70, 0x2000 - 40), xy(a + 70, 0x2000 + 40),
                                        xy(a - 50, 0x2000 - 20), xy(a + 50, 0x2000 + 20),
                                        xy(b - 61, 0x2000 - 31), xy(b + 61, 0x2000 + 31),
                                        xy(b - 71, 0x2000 - 41), xy(b + 71, 0x2000 + 41),
                                        xy(b - 40, 0x2000 - 20), xy(b + 40, 0x2000 + 20)}));
  // Nothing for a count of 0 or an empty string. A count of 1.5 stops after
  // the space (1.5 is not above 2): 'A' alone, lit (t = 2.5): its shadow set.
  EXPECT_EQ(WriteGlowText(0.0f, 1.5f, p, 0, 0, s), p);
  WriteU8(s + 8, 0);
  EXPECT_EQ(WriteGlowText(3.0f, 1.5f, p, 0, 0, s + 8), p);
  const Writes one = test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, WriteGlowText(1.5f, 1.5f, p, 0x1000, 0x2000, s) - p)));
  EXPECT_EQ(ValuesOf(one, kRgbaq), (std::vector<std::uint64_t>{0x00101010, 0x00383838, 0x00ABABAB}));
  // "AB" at 1.5: 'B' (k = 1) is shown too, 1.5 being above 1.
  WriteString(s + 16, "AB");
  const Writes two = test::GifRegisterWrites(
      test::DecodeGifList(ReadBytes(p, WriteGlowText(1.5f, 1.5f, p, 0x1000, 0x2000, s + 16) - p)));
  EXPECT_EQ(ValuesOf(two, kRgbaq).size(), 6u);
  // A count of 4: 'A' has t = 0 exactly and lights up too.
  const Writes four =
      test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, WriteGlowText(4.0f, 1.5f, p, 0x1000, 0x2000, s) - p)));
  EXPECT_EQ(ValuesOf(four, 0x43).front(), 0x8000000068u);
  EXPECT_EQ(ValuesOf(four, kRgbaq).front(), 0x00101010u);
}

// Glow-font bytes 31..97 take record byte - 31 (31, like the space, draws
// nothing; '!' is record 2, the first drawn); every other byte takes record
// 66.
TEST_F(MenuWidgets, GlowTextBytesOutsideTheFontTakeRecordSixtySix) {
  WriteWords(0x39BE20, {20 | 8u << 16, 0, 0, 0});  // record 0: 20 wide
  WriteWords(0x39BE20 + 16 * 2, {32 | 32u << 16, 0, 0x2, 0x2});
  WriteWords(0x39BE20 + 16 * 66, {64 | 32u << 16, 0, 0x66, 0x66});
  WriteWords(0x39BE20 + 16 * 67, {66 | 32u << 16, 0, 0x67, 0x67});
  const std::uint32_t s = 0x322000, p = 0x324000;
  const std::uint8_t bytes[] = {31, 98, 30, 97, 33, 0};
  WriteBytes(s, std::vector<std::uint8_t>(bytes, bytes + 6));
  const Writes w =
      test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, WriteGlowText(9.0f, 1.0f, p, 0x1000, 0x2000, s) - p)));
  EXPECT_EQ(ValuesOf(w, kUv), (std::vector<std::uint64_t>{0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x2, 0x2}));
  // Byte 31 advances by 10 x 2 + 48; each record-66 letter by 32 x 2 + 48.
  const auto xyz2 = ValuesOf(w, kXyz2);
  ASSERT_EQ(xyz2.size(), 8u);
  EXPECT_EQ(xyz2[0] & 0xFFFF, 0x1000u + 68);
  EXPECT_EQ(xyz2[2] & 0xFFFF, 0x1000u + 68 + 112);
  EXPECT_EQ(xyz2[4] & 0xFFFF, 0x1000u + 68 + 224);
  EXPECT_EQ(xyz2[6] & 0xFFFF, 0x1000u + 68 + 336);
}

// The light-up follows the phase at 0x4100BC: "A" at shown 2 is t = 2 into
// its glow; with the phase pi / 12, A = 1 - sin(2 x pi / 12) = 1/2, so b =
// 1.2 gives b' = 0.5 x 1.2 + 2 x 0.5 = 1.6: the letter at FIX
// int((2 - 1.6) x 128) = int(51.2) = 51, its shadow set at int(0.6 x 128) =
// 76. The FIX is the product truncated: a letter at brightness 0.005 (t < 0
// at shown 5, so b' = b) is drawn at int(0.64) = 0.
TEST_F(MenuWidgets, GlowTextLightsUpByItsPhaseAndTruncatesItsFix) {
  WriteWords(0x39BE20 + 16 * 34, {100 | 40u << 16, 0, 0x1, 0x2});  // 'A'
  const std::uint32_t s = 0x322000, p = 0x324000;
  WriteString(s, "A");
  struct Case {
    float phase, b, shown;
    std::vector<std::uint64_t> alphas;
  };
  const Case cases[] = {
      {0.2617994f, 1.2f, 2.0f, {0x3300000068u, 0x4C00000068u}},
      {0.0f, 0.005f, 5.0f, {0x68u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    WriteF32(0x4100BC, c.phase);
    const Writes w =
        test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, WriteGlowText(c.shown, c.b, p, 0x1000, 0x2000, s) - p)));
    EXPECT_EQ(ValuesOf(w, 0x43), c.alphas);
  }
}

// Font text lines: a newline goes back to x0 and down by the line height
// plus the gap; every other byte advances by the spacing + (G / 2) x 2, a
// space (not drawn) by its glyph's width: code 32 (glyph 1) in style 5,
// code 31 (glyph 0) in style 6. Style 7 too spaces by code 31: with its
// glyphs from code 30 that is glyph 1.
TEST_F(MenuWidgets, FontTextBreaksLinesAndStylesSixAndSevenSpaceByGlyphZero) {
  const std::uint32_t glyphs = 0x320000, s = 0x322000, p = 0x324000;
  for (std::uint32_t style : {5u, 6u, 7u}) {
    WriteU16(0x39D480u + 8 * style, 200);
    WriteU8(0x39D480u + 8 * style + 2, 8);
    WriteU8(0x39D480u + 8 * style + 3, 40);
    WriteU32(0x39D480u + 8 * style + 4, 0);
    WriteU16(0x39D420u + 8 * style, static_cast<std::uint16_t>(style == 7 ? 30 : 31));
    WriteU16(0x39D420u + 8 * style + 2, 70);
    WriteU32(0x39D420u + 8 * style + 4, glyphs);
  }
  for (std::uint32_t i = 0; i < 71; ++i) WriteU16(glyphs + 16 * i, static_cast<std::uint16_t>(16 * (i + 1)));
  WriteString(s, "A\nB C");
  struct Case {
    std::int32_t style;
    std::int32_t c_left;
  };
  // 'A' at 256..816 on y 612; 'B' at 256..832 on 612 + 240; x then 840, the
  // space adds 8 + 16 (style 6) or 8 + 32 (style 5); 'C' is 592 wide. In
  // style 7 'A' is 576 wide and 'B' 592: x 856, the space adds 8 + 32.
  for (const Case& c : {Case{6, 864}, Case{5, 880}, Case{7, 896}}) {
    SCOPED_TRACE(c.style);
    const Writes w = test::GifRegisterWrites(
        test::DecodeGifList(ReadBytes(p, WriteFontText(10.0f, p, 256, 512, s, c.style, 0x11, 0x22) - p)));
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_EQ(xyz2.size(), 6u);
    EXPECT_EQ(xyz2[0], 256u | 612u << 16);  // the records are 0 high
    EXPECT_EQ(xyz2[2], 256u | 852u << 16);
    EXPECT_EQ(xyz2[4], static_cast<std::uint64_t>(c.c_left) | 852u << 16);
  }
  // Styles 12 and above, and a count below 1, write nothing.
  EXPECT_EQ(WriteFontText(10.0f, p, 0, 0, s, 12, 0, 0), p);
  EXPECT_EQ(WriteFontText(10.0f, p, 0, 0, s, -1, 0, 0), p);
  EXPECT_EQ(WriteFontText(0.9f, p, 0, 0, s, 6, 0, 0), p);
}

// A style's glyph index is the byte less its first code; an index above the
// glyph count (or below 0) takes glyph 0, while the index equal to the count
// is still used as it is. '!', the lowest byte that is drawn, is drawn.
TEST_F(MenuWidgets, FontTextBytesOutsideTheStyleTakeGlyphZero) {
  // Style 3: first code 'A', 3 glyphs; record i is 32 (i + 1) units wide.
  const std::uint32_t glyphs = 0x320000, s = 0x322000;
  WriteU16(0x39D480u + 24, 320);
  WriteU32(0x39D480u + 24 + 4, 0);  // no glow
  WriteU16(0x39D420u + 24, 'A');
  WriteU16(0x39D420u + 24 + 2, 3);
  WriteU32(0x39D420u + 24 + 4, glyphs);
  for (std::uint32_t i = 0; i < 5; ++i) WriteU16(glyphs + 16 * i, static_cast<std::uint16_t>(32 * (i + 1)));
  struct Case {
    char c;
    std::uint32_t width;
  };
  for (const Case c : {Case{'A', 32}, Case{'C', 96}, Case{'D', 128}, Case{'E', 32}, Case{'@', 32}, Case{'!', 32}}) {
    SCOPED_TRACE(c.c);
    const char text[2] = {c.c, 0};
    WriteString(s, text);
    NewTable();
    Begin2DFrame(kTable, 0);
    DrawMenuText(1.0f, 0, 0, 3, s);
    const Writes w = Kicked();
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_EQ(xyz2.size(), 2u);
    EXPECT_EQ((xyz2[1] & 0xFFFF) - (xyz2[0] & 0xFFFF), c.width);
  }
}

// Font text opens with one A+D tag (NLOOP 2, EOP): ALPHA_2 0x8000000068 and
// the 4-bit parts texture. The style's glow record counts only while the
// string reaches g0 = int(shown - 4) (strlen >= g0); letters from g0 on
// then glow in LerpColor(cos((4 - (shown - i)) x 0.25 x phase), 0x00040404,
// glow), the phase from 0x4100FC. With the phase 2 and the glow 0x00F04444:
// at shown 2, 'A' has cos(1) = 0.5403 (factor 2213): 0x04 + (2213 x 0x40 >>
// 12) = 0x26 and 0x04 + (2213 x 0xEC >> 12) = 0x83; 'B' cos(1.5) = 0.0707
// (factor 289): 0x08 and 0x14. At shown 5 only 'B' glows (g0 = 1), at cos 0
// = 1 in the glow colour. At shown 6 the record still counts (2 >= 2): the
// letters are textured, none glows; at shown 7 it does not (2 < 3): plain
// sprites. The string ends at its NUL whatever follows, and an empty one
// draws nothing. Styles 0 and 11 are as good as any other.
TEST_F(MenuWidgets, FontTextGlowsFromItsRecordByThePhaseWhileTheStringReachesIt) {
  const std::uint32_t glyphs = 0x320000, glow = 0x321000, s = 0x322000, p = 0x324000;
  for (const std::uint32_t style : {0u, 4u, 11u}) {
    WriteU16(0x39D480u + 8 * style, 320);
    WriteU8(0x39D480u + 8 * style + 2, 16);
    WriteU32(0x39D480u + 8 * style + 4, glow);
    WriteU16(0x39D420u + 8 * style, 32);
    WriteU16(0x39D420u + 8 * style + 2, 64);
    WriteU32(0x39D420u + 8 * style + 4, glyphs);
  }
  WriteWords(glow, {64 | 48u << 16, 0, 0x11, 0x12});
  for (std::uint32_t i = 0; i < 64; ++i) WriteWords(glyphs + 16 * i, {160 | 32u << 16, 0, 0x21, 0x22});
  WriteF32(0x4100FC, 2.0f);
  WriteBytes(s, {'A', 'B', 0, 'C', 'D', 0});
  constexpr std::uint64_t k4 = 0x2007DF82A9413D40u, k8 = 0x2007DF02A9313C00u;
  constexpr std::uint64_t c = 0x00112233;
  struct Case {
    std::int32_t style;
    std::uint32_t string;
    float shown;
    std::vector<std::uint64_t> tex0, rgbaq, uv;
  };
  const Case cases[] = {
      {4, s, 2.0f, {k4, k8, k4, k8, k4}, {0x00832626, c, 0x00140808, c},
       {0x11, 0x12, 0x21, 0x22, 0x11, 0x12, 0x21, 0x22}},
      {4, s, 5.0f, {k4, k4, k8, k4}, {c, 0x00F04444, c}, {0x21, 0x22, 0x11, 0x12, 0x21, 0x22}},
      {4, s, 6.0f, {k4, k4, k4}, {c, c}, {0x21, 0x22, 0x21, 0x22}},
      {4, s, 7.0f, {k4}, {c, c}, {0x21, 0x22, 0x21, 0x22}},
      {0, s, 7.0f, {k4}, {c, c}, {0x21, 0x22, 0x21, 0x22}},
      {11, s, 7.0f, {k4}, {c, c}, {0x21, 0x22, 0x21, 0x22}},
      {4, s + 2, 7.0f, {k4}, {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << "style " << row.style << " from +" << row.string - s << " at " << row.shown);
    const auto records =
        test::DecodeGifList(ReadBytes(p, WriteFontText(row.shown, p, 0x1000, 0x2000, row.string, row.style, 0x00112233,
                                                       0x00F04444) - p));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].kind, test::GifRecord::kTag);
    EXPECT_EQ(records[0].nloop, 2u);
    EXPECT_TRUE(records[0].eop);
    const Writes w = test::GifRegisterWrites(records);
    EXPECT_EQ(ValuesOf(w, 0x43), (std::vector<std::uint64_t>{0x8000000068u}));
    EXPECT_EQ(ValuesOf(w, kTex02), row.tex0);
    EXPECT_EQ(ValuesOf(w, kRgbaq), row.rgbaq);
    EXPECT_EQ(ValuesOf(w, kUv), row.uv);
  }
  // Style 11 through the 2D pass too.
  Begin2DFrame(kTable, 0);
  DrawMenuText(7.0f, 0, 0, 11, s);
  const auto colours = ValuesOf(Kicked(), kRgbaq);
  EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x00C1B199u), 2);
}

// Styles 0 and 1 are the glow font, 104 and 136 units below the text's Y:
// style 0 at brightness 1, style 1 at pulse x amplitude + base, from
// 0x4100EC / 0x4100F0 for plain text and 0x4100F4 / 0x4100F8 for coloured
// text. With the pulse at 0.5: 0.5 x 0.5 + 1.25 = 1.5 (FIX 64, the shadow
// set at 64) and 0.5 x 0.5 + 0.5 = 0.75 (FIX 96, no shadow). Styles outside
// 0..11 draw nothing and leave no packet, as does text with nothing shown
// yet or an empty string.
TEST_F(MenuWidgets, GlowStylesSitBelowTheTextAndPulseByTheirOwnConstants) {
  WriteF32(0x410050, 0.0f);  // pulse = 0.5 x (sin 0 + 1)
  WriteF32(0x4100EC, 0.5f);
  WriteF32(0x4100F0, 1.25f);
  WriteF32(0x4100F4, 0.5f);
  WriteF32(0x4100F8, 0.5f);
  WriteWords(0x39BE20 + 16 * 34, {100 | 40u << 16, 0, 0x1, 0x2});  // 'A'
  const std::uint32_t s = 0x322000;
  WriteString(s, "A");
  struct Case {
    const char* name;
    bool coloured;
    std::int32_t style;
    std::uint32_t below;  // 0: nothing drawn
    std::vector<std::uint64_t> alphas;
  };
  const Case cases[] = {
      {"style 0", false, 0, 104, {0x8000000068u}},
      {"style 1", false, 1, 136, {0x4000000068u, 0x4000000068u}},
      {"coloured style 1", true, 1, 136, {0x6000000068u}},
      {"style 12", false, 12, 0, {}},
      {"style -1", true, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewTable();
    Begin2DFrame(kTable, 0);
    const std::size_t before = Kicked().size();  // the pass's environment
    NewTable();
    Begin2DFrame(kTable, 0);
    const std::uint32_t at = PacketPointer();
    if (c.coloured) {
      DrawMenuTextColored(9.0f, 32, 48, c.style, s, 0x00112233);
    } else {
      DrawMenuText(9.0f, 32, 48, c.style, s);
    }
    const Writes all = Kicked();
    const Writes w(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (c.below == 0) {
      EXPECT_TRUE(w.empty());
      EXPECT_EQ(PacketPointer(), at) << "no packet, not even an empty one";
      continue;
    }
    EXPECT_EQ(ValuesOf(w, 0x43), c.alphas);
    const auto xyz2 = ValuesOf(w, kXyz2);
    ASSERT_FALSE(xyz2.empty());
    EXPECT_EQ(xyz2[0], (0x6C00u + 32) | std::uint64_t{0x7200u + 48 + c.below - 20} << 16);
  }
  // Nothing shown yet, or an empty string: no packet either.
  WriteU8(s + 8, 0);
  for (const auto& [shown, style, string] : {std::tuple{0.0f, 0, s}, std::tuple{0.0f, 2, s}, std::tuple{9.0f, 1, s + 8}}) {
    SCOPED_TRACE(testing::Message() << "style " << style << " at " << shown);
    NewTable();
    Begin2DFrame(kTable, 0);
    const std::uint32_t at = PacketPointer();
    DrawMenuText(shown, 32, 48, style, string);
    EXPECT_EQ(PacketPointer(), at);
  }
}

// An initialised box: X 896, Y 5584, flags, counter, line count, total 0,
// the three ids -1 and their counts and widths 0; nothing past +36.
TEST_F(MenuWidgets, AnInitialisedMessageBoxIsEmptyAtItsDefaultPlace) {
  guest::GuestMemory::Instance().Fill(kBox, 0xEE, 40);
  InitMessageBox(kBox);
  EXPECT_EQ(ReadU32(kBox + 0), 0u);
  EXPECT_EQ(ReadU16(kBox + 4), 896u);
  EXPECT_EQ(ReadU16(kBox + 6), 5584u);
  EXPECT_EQ(ReadU32(kBox + 8), 0u);
  EXPECT_EQ(ReadU16(kBox + 12), 0u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadU16(kBox + 14 + 2 * i), 0xFFFFu);
    EXPECT_EQ(ReadU16(kBox + 22 + 2 * i), 0u);
    EXPECT_EQ(ReadU16(kBox + 30 + 2 * i), 0u);
  }
  EXPECT_EQ(ReadU16(kBox + 20), 0u);
  EXPECT_EQ(ReadU32(kBox + 36), 0xEEEEEEEEu);
}

TEST_F(MenuWidgets, MessageBoxesChainUpToThreeMessagesAndTypeThemOut) {
  test::WriteMessageFile(kFile, "go18",
                         {Glyphs(40, 4), Glyphs(50, 6, 0xFFFE), Glyphs(60, 3), Glyphs(70, 20), Glyphs(90, 3)});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  EXPECT_EQ(ReadU16(kBox + 4), 896u);
  EXPECT_EQ(ReadU16(kBox + 6), 5584u);
  // The second message ends with the chain stop: two lines.
  SetMessageBoxText(kBox, 0);
  EXPECT_EQ(ReadU16(kBox + 12), 2u);
  EXPECT_EQ(ReadU16(kBox + 20), 10u);
  EXPECT_EQ(ReadU16(kBox + 22), 4u);
  EXPECT_EQ(ReadU16(kBox + 24), 6u);
  std::uint32_t width = 0;
  for (std::uint32_t c = 40; c < 44; ++c) width += 16 * test::SyntheticFont::Width(c);
  EXPECT_EQ(ReadU16(kBox + 30), width);
  SetMessageBoxText(kBox, 2);
  EXPECT_EQ(ReadU16(kBox + 12), 3u);
  EXPECT_EQ(ReadU16(kBox + 14), 2u);
  EXPECT_EQ(ReadU16(kBox + 16), 3u);
  EXPECT_EQ(ReadU16(kBox + 18), 4u);
  EXPECT_EQ(ReadU16(kBox + 22), 3u);
  EXPECT_EQ(ReadU16(kBox + 24), 20u);
  EXPECT_EQ(ReadU16(kBox + 26), 3u);
  EXPECT_EQ(ReadU16(kBox + 20), 26u);

  // Step 0.5 over a 10-glyph box: the typing sound on every third frame
  // while the counter is below 10, done once it is above 15.
  SetMessageBoxText(kBox, 0);
  std::uint32_t frame = 0, sounds = 0, done_at = 0;
  for (; frame < 100 && done_at == 0; ++frame) {
    const std::uint32_t before = effects_.Count(9);
    AdvanceTypewriter(0.5f, kBox, frame);
    const float counter = ReadF32(kBox + 8);
    if (effects_.Count(9) != before) {
      ++sounds;
      EXPECT_EQ(frame % 3, 0u);
      EXPECT_LT(counter, 10.0f);
    }
    if (ReadU32(kBox) & 2) done_at = frame;
  }
  EXPECT_EQ(sounds, 7u);          // frames 0, 3, ..., 18 (counter 0.5 .. 9.5)
  EXPECT_EQ(done_at, 30u);        // counter 15.5 > 15
  EXPECT_EQ(ReadU32(kBox) & 1, 0u);
  SetMessageBoxText(kBox, -1);
  EXPECT_EQ(ReadU16(kBox + 12), 0u);
  EXPECT_EQ(ReadU32(kBox), 0u);
  EXPECT_EQ(ReadF32(kBox + 8), 0.0f);
  // Setting a text starts the counter again, done cleared and typing set.
  WriteF32(kBox + 8, 7.0f);
  WriteU32(kBox, 0x2 | 0x8);
  SetMessageBoxText(kBox, 0);
  EXPECT_EQ(ReadF32(kBox + 8), 0.0f);
  EXPECT_EQ(ReadU32(kBox), 0x1u | 0x8);

  // The counter advances by FPU additions: a step of 0x3E800003 (0.25 +
  // 3 x 2^-25) lies two exponents below the counter 1.0 and loses its lowest
  // bit first; 1.25 + 2^-24 then ties to the even 1.25 (IEEE: 0x3FA00001).
  SetMessageBoxText(kBox, 0);
  WriteF32(kBox + 8, 1.0f);
  AdvanceTypewriter(std::bit_cast<float>(0x3E800003u), kBox, 1);
  EXPECT_EQ(ReadU32(kBox + 8), 0x3FA00000u);
}

// One typewriter step over a box of 10 glyphs: nothing unless typing; the
// counter grows by the step; nothing more unless it is then above 0; the
// typing sound while it is below the total, on frames divisible by 3; done
// (typing cleared, bit 1 set) once it is more than 5 past the total.
TEST_F(MenuWidgets, TypewriterStepsSoundAndFinishByTheCounter) {
  struct Case {
    std::uint32_t flags;
    float counter, step;
    std::uint32_t frame;
    float counter_after;
    bool sound;
    std::uint32_t flags_after;
  };
  const Case cases[] = {
      {1, 9.0f, 0.5f, 3, 9.5f, true, 1},    {1, 9.0f, 0.5f, 4, 9.5f, false, 1},
      {1, -1.0f, 1.0f, 0, 0.0f, false, 1},  {1, 9.5f, 0.5f, 3, 10.0f, false, 1},
      {1, 14.5f, 0.5f, 3, 15.0f, false, 1}, {1, 15.0f, 0.25f, 3, 15.25f, false, 2},
      {0x9, 15.0f, 0.25f, 3, 15.25f, false, 0xA},
      {0, 9.0f, 0.5f, 3, 9.0f, false, 0},   {2, 9.0f, 0.5f, 3, 9.0f, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.counter << " + " << c.step << " frame " << c.frame);
    InitMessageBox(kBox);
    WriteU32(kBox, c.flags);
    WriteF32(kBox + 8, c.counter);
    WriteU16(kBox + 20, 10);
    const std::uint32_t before = effects_.Count(9);
    AdvanceTypewriter(c.step, kBox, c.frame);
    EXPECT_EQ(ReadF32(kBox + 8), c.counter_after);
    EXPECT_EQ(effects_.Count(9) - before, c.sound ? 1u : 0u);
    EXPECT_EQ(ReadU32(kBox), c.flags_after);
  }
}

// Measuring takes at most three lines whatever the count says, none for a
// negative count: each line's glyph count and width (sum of widths x 16),
// the total at +20.
TEST_F(MenuWidgets, MeasuringUsesAtMostThreeLines) {
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 2), Glyphs(50, 3), Glyphs(60, 4), Glyphs(70, 5)});
  LoadMessageTable(kFile);
  const auto width = [](std::uint32_t first, std::uint32_t n) {
    std::uint32_t w = 0;
    for (std::uint32_t c = first; c < first + n; ++c) w += 16 * test::SyntheticFont::Width(c);
    return w;
  };
  struct Case {
    std::int16_t lines;
    std::vector<std::uint16_t> counts;
  };
  for (const Case& c : {Case{5, {2, 3, 4}}, Case{2, {2, 3, 0}}, Case{-1, {0, 0, 0}}}) {
    SCOPED_TRACE(c.lines);
    InitMessageBox(kBox);
    for (std::uint32_t i = 0; i < 3; ++i) WriteU16(kBox + 14 + 2 * i, static_cast<std::uint16_t>(i));
    WriteU16(kBox + 12, static_cast<std::uint16_t>(c.lines));
    WriteU16(kBox + 28, 0xEEEE);  // between the counts and the widths
    WriteU16(kBox + 36, 0xEEEE);  // after the record
    MeasureMessageBox(kBox);
    EXPECT_EQ(ReadU16(kBox + 28), 0xEEEEu);
    EXPECT_EQ(ReadU16(kBox + 36), 0xEEEEu);
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadU16(kBox + 22 + 2 * i), c.counts[i]) << i;
      EXPECT_EQ(ReadU16(kBox + 30 + 2 * i), width(40 + 10 * i, c.counts[i])) << i;
      total += c.counts[i];
    }
    EXPECT_EQ(ReadU16(kBox + 20), total);
  }
}

TEST_F(MenuWidgets, TypewriterDrawsTheRevealedGlyphsGlowsAndLineMarkers) {
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 3), Glyphs(50, 20, 0xFFFE)});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, 0);  // lines of 3 and 20 glyphs
  ASSERT_EQ(ReadU16(kBox + 12), 2u);
  struct Case {
    float counter;
    std::uint32_t glyphs;  // glyph sprites drawn
    bool line1;            // second marker lit
  };
  // At 30 both lines are whole with 7 to spare: still only two lines.
  for (const Case& c : {Case{2.0f, 2, false}, Case{5.0f, 5, true}, Case{23.0f, 23, true}, Case{30.0f, 23, true}}) {
    SCOPED_TRACE(c.counter);
    NewTable();
    WriteF32(kBox + 8, c.counter);
    DrawTypewriterText(kTable, 0, kBox);
    const Writes w = Kicked();
    // Glyph sprites carry their colour by code; glows are the 0x80xxxxxx
    // greys; markers the line primitives.
    std::uint32_t glyphs = 0;
    for (const std::uint64_t colour : ValuesOf(w, kRgbaq)) glyphs += colour == 0x80C1B199u;
    const auto prims = ValuesOf(w, kPrim);
    std::uint32_t lines = 0;
    for (const std::uint64_t p : prims) lines += p == 0x24A;
    EXPECT_EQ(lines, 3u);
    // Markers: the drawn lines lit (0x80C1B199), the others dim.
    const auto colours = ValuesOf(w, kRgbaq);
    ASSERT_GE(colours.size(), 3u);
    EXPECT_EQ(colours[colours.size() - 3], 0x80C1B199u);
    EXPECT_EQ(colours[colours.size() - 2], c.line1 ? 0x80C1B199u : 0x30C1B199u);
    EXPECT_EQ(colours[colours.size() - 1], 0x30C1B199u);
    EXPECT_EQ(glyphs - 1 - (c.line1 ? 1 : 0), c.glyphs);
  }
  // A line with a glyph outside the font (not uploaded) shows no glyphs.
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 3), {50, 250, 51, 0xFFFE}});
  LoadMessageTable(kFile);
  SetMessageBoxText(kBox, 0);
  NewTable();
  WriteF32(kBox + 8, 6.0f);
  DrawTypewriterText(kTable, 0, kBox);
  KickPacketList(1, kList, 1);
  const auto undrawable = SentRecords();
  std::uint32_t glyphs = 0;
  for (const std::uint64_t colour : ValuesOf(test::GifRegisterWrites(undrawable), kRgbaq)) {
    glyphs += colour == 0x80C1B199u;
  }
  EXPECT_EQ(glyphs, 3u + 2);  // line 0's glyphs and the two lit markers
  // Nor does it set a glyph image: only line 0's TEX0_2.
  std::uint32_t images = 0;
  for (const test::GifRecord& r : undrawable) images += r.kind == test::GifRecord::kPacked && r.descriptor == 0x07;
  EXPECT_EQ(images, 1u);
  // Glyph 16 of the long line sits in the second row of cells (V from 32.5).
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 3), Glyphs(50, 20, 0xFFFE)});
  LoadMessageTable(kFile);
  SetMessageBoxText(kBox, 0);
  NewTable();
  WriteF32(kBox + 8, 23.0f);
  DrawTypewriterText(kTable, 0, kBox);
  // Line 0's three glyphs come first (two UVs each), then line 1's: glyph
  // 15 in the last cell of row 0 (U 480.5), 16 and 19 in row 1.
  const auto uv = ValuesOf(Kicked(), kUv);
  ASSERT_GE(uv.size(), 6u + 40);
  EXPECT_EQ(uv[6 + 2 * 15], 7688u | 8ull << 16);
  EXPECT_EQ(uv[6 + 2 * 16], 8u | 520ull << 16);
  EXPECT_EQ(uv[6 + 2 * 19], 1544u | 520ull << 16);
  // A box of one line (message 1 ends the chain) types as well: at 5, five
  // glyphs and its marker lit.
  SetMessageBoxText(kBox, 1);
  ASSERT_EQ(ReadU16(kBox + 12), 1u);
  NewTable();
  WriteF32(kBox + 8, 5.0f);
  DrawTypewriterText(kTable, 0, kBox);
  const auto one_line = ValuesOf(Kicked(), kRgbaq);
  EXPECT_EQ(std::count(one_line.begin(), one_line.end(), 0x80C1B199u), 5 + 1);
}

// The box at (896, 5584) with lines of codes 8, 13, 10 (widths 5, 10, 7)
// and 9, 40, at a counter of 2.5: line 0 shows int(2.5) = 2 glyphs from
// X + 256 on y 5584 + 32 (code 8 in its colour 0x804040F0, 13 in the
// default), cells (j mod 16) x 32 + 0.5; the counter being below 4, a glow
// box at the line's start in LerpColor(2.5 / 4, 0x80808080, 0x80101010) =
// 0x803A3A3A; glyph 0's glow (K = 2.5 / 4) in 0x805C5C5C, none for code 13;
// 2.5 - 3 ends the lines. Markers: line 0 lit, 1 and 2 dim. The plain flag
// (bit 3) leaves out the line's glow box and the markers, not the glyphs'
// glows.
TEST_F(MenuWidgets, TypewriterGlyphsGlowsAndMarkersAtTheirPlaces) {
  test::WriteMessageFile(kFile, "go18", {{8, 13, 10, 0xFFFF}, {9, 40, 0xFFFE}});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, 0);
  ASSERT_EQ(ReadU16(kBox + 12), 2u);
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  constexpr std::uint64_t k8 = 0x2007DF02A9313C00u;
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    WriteU32(kBox, plain ? 8u : 1u);
    WriteF32(kBox + 8, 2.5f);
    NewTable();
    DrawTypewriterText(kTable, 0, kBox);
    KickPacketList(1, kList, 1);
    const auto records = SentRecords();
    const Writes all = test::GifRegisterWrites(records);
    ASSERT_GE(all.size(), 11u);
    EXPECT_EQ(Writes(all.begin() + 9, all.begin() + 11), (Writes{{0x19, 0}, {0x43, 0x8000000048u}}));
    Writes expected{{kPrim, 0x356}, {kRgbaq, 0x804040F0}, {kUv, xy(8, 8)}, {kXyz3, xy(1152, 5616)},
                    {kUv, xy(88, 520)}, {kXyz2, xy(1232, 6128)},
                    {kPrim, 0x356}, {kRgbaq, 0x80C1B199}, {kUv, xy(520, 8)}, {kXyz3, xy(1232, 5616)},
                    {kUv, xy(680, 520)}, {kXyz2, xy(1392, 6128)}};
    if (!plain) {
      expected.insert(expected.end(), {{kPrim, 0x356}, {kTex02, k8}, {kRgbaq, 0x803A3A3A}, {kUv, xy(2120, 2920)},
                                       {kXyz2, xy(800, 5536)}, {kUv, xy(2472, 3272)}, {kXyz2, xy(992, 5952)}});
    }
    expected.insert(expected.end(), {{kPrim, 0x356}, {kTex02, k8}, {kRgbaq, 0x805C5C5C}, {kUv, xy(2120, 2920)},
                                     {kXyz2, xy(1088, 5584)}, {kUv, xy(2472, 3272)}, {kXyz2, xy(1296, 5968)}});
    if (!plain) {
      for (std::uint32_t i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {{kPrim, 0x24A}, {kRgbaq, i == 0 ? 0x80C1B199u : 0x30C1B199u},
                                         {kXyz3, xy(896, 5584 + 320 * i)}, {kXyz2, xy(896, 5584 + 320 * (i + 1))}});
      }
    }
    EXPECT_EQ(Writes(all.begin() + 11, all.end()), expected);
    // Line 0's glyph image: TEX0_2 (PACKED) at block 0x2C00.
    std::vector<std::uint64_t> tex0;
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kPacked && r.descriptor == 0x07) tex0.push_back(r.lo);
    }
    EXPECT_EQ(tex0, (std::vector<std::uint64_t>{0x2005E006A9422C00u}));
    // The glyphs' tag (REGLIST, NREG 6) and each glow's (NREG 7) end their
    // GIF packets; the glyph image's PACKED tag does not.
    std::uint32_t glow_tags = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& r = records[i];
      if (r.kind != test::GifRecord::kTag) continue;
      if (r.flg == 1 && r.nreg == 7) ++glow_tags;
      if (r.flg == 1 && (r.nreg == 6 || r.nreg == 7)) {
        EXPECT_TRUE(r.eop);
      }
      if (i + 1 < records.size() && records[i + 1].kind == test::GifRecord::kPacked && records[i + 1].descriptor == 0x07) {
        EXPECT_FALSE(r.eop);
      }
    }
    EXPECT_EQ(glow_tags, plain ? 1u : 2u);
    // The markers: one REGLIST tag, NLOOP 3, EOP, NREG 4, and nothing after.
    std::uint32_t marker_tags = 0;
    for (const test::GifRecord& r : records) {
      EXPECT_NE(r.kind, test::GifRecord::kTruncated);
      if (r.kind != test::GifRecord::kTag || r.flg != 1 || r.nreg != 4) continue;
      ++marker_tags;
      EXPECT_EQ(r.nloop, 3u);
      EXPECT_TRUE(r.eop);
    }
    EXPECT_EQ(marker_tags, plain ? 0u : 1u);
  }
}

// Box glyphs take their colour by code: 8 0x804040F0, 9 0x8050F050, 10
// 0x80E070F0, 11 0x80F04040, any other code (12 here) 0x80C1B199. Lines of
// codes 9, 10, 11, 12 and 8 (width 8 % 7 + 4 = 5) at a counter of 10: line
// 0 whole, then line 1's glyph from X + 256 on Y + 32 + 304 with its image
// at block 0x2D00; no glow (both lines more than four behind the counter),
// markers lit, lit, dim. The set-up is nine environment writes, XYOFFSET_2
// and ALPHA_2.
TEST_F(MenuWidgets, TypewriterGlyphsTakeTheirColourByCodeAndTheirLinesPlace) {
  test::WriteMessageFile(kFile, "go18", {{9, 10, 11, 12, 0xFFFF}, {8, 0xFFFE}});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, 0);
  ASSERT_EQ(ReadU16(kBox + 12), 2u);
  WriteF32(kBox + 8, 10.0f);
  DrawTypewriterText(kTable, 0, kBox);
  KickPacketList(1, kList, 1);
  const auto records = SentRecords();
  const Writes all = test::GifRegisterWrites(records);
  ASSERT_GE(all.size(), 11u);
  const Writes drawn(all.begin() + 11, all.end());
  EXPECT_EQ(ValuesOf(drawn, kRgbaq), (std::vector<std::uint64_t>{0x8050F050u, 0x80E070F0u, 0x80F04040u, 0x80C1B199u,
                                                                 0x804040F0u, 0x80C1B199u, 0x80C1B199u, 0x30C1B199u}));
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  const auto line1 = std::find(drawn.begin(), drawn.end(), std::pair<std::uint32_t, std::uint64_t>{kRgbaq, 0x804040F0u});
  ASSERT_LE(line1 + 5, drawn.end());
  EXPECT_EQ(Writes(line1 + 1, line1 + 5),
            (Writes{{kUv, xy(8, 8)}, {kXyz3, xy(1152, 5920)}, {kUv, xy(88, 520)}, {kXyz2, xy(1232, 6432)}}));
  std::vector<std::uint64_t> tex0;
  for (const test::GifRecord& r : records) {
    if (r.kind == test::GifRecord::kPacked && r.descriptor == 0x07) tex0.push_back(r.lo);
  }
  EXPECT_EQ(tex0, (std::vector<std::uint64_t>{0x2005E006A9422C00u, 0x2005E006A9422D00u}));
}

// Before anything is typed: a negative line count draws nothing at all; a
// count of 0, or a counter of 0, draws the set-up (PACKED A+D, NLOOP 2, EOP,
// PRIM 0x356) and the three markers dim, with no glyph and no glow box.
TEST_F(MenuWidgets, TypewriterBeforeTypingDrawsOnlyDimMarkers) {
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 3), Glyphs(50, 20, 0xFFFE)});
  LoadMessageTable(kFile);
  struct Case {
    std::int16_t lines;
    float counter;
    bool drawn;
  };
  for (const Case& c : {Case{-1, 5.0f, false}, Case{0, 5.0f, true}, Case{2, 0.0f, true}}) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines at " << c.counter);
    InitMessageBox(kBox);
    SetMessageBoxText(kBox, 0);
    WriteU16(kBox + 12, static_cast<std::uint16_t>(c.lines));
    WriteF32(kBox + 8, c.counter);
    NewTable();
    const std::uint32_t at = PacketPointer();
    DrawTypewriterText(kTable, 0, kBox);
    KickPacketList(1, kList, 1);
    const auto records = SentRecords();
    if (!c.drawn) {
      EXPECT_TRUE(records.empty());
      EXPECT_EQ(PacketPointer(), at);
      continue;
    }
    const Writes all = test::GifRegisterWrites(records);
    EXPECT_EQ(ValuesOf(all, kRgbaq), (std::vector<std::uint64_t>{0x30C1B199u, 0x30C1B199u, 0x30C1B199u}));
    // The set-up tag: the one whose first A+D write is XYOFFSET_2 = 0.
    bool found = false;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      if (records[i].kind != test::GifRecord::kTag || records[i + 1].reg != 0x19) continue;
      found = true;
      EXPECT_EQ(records[i].nloop, 2u);
      EXPECT_TRUE(records[i].eop);
      EXPECT_TRUE(records[i].pre);
      EXPECT_EQ(records[i].prim, 0x356u);
    }
    EXPECT_TRUE(found);
  }
}

// The box's line images: each of the first min(line count, 3) lines
// uploads its glyphs to block 0x2C00 + 256 x i (BITBLTBUF DBW 8, DPSM 0x14),
// then the font's CLUT goes to block 0x2F00 (DBW 1, DPSM 0), also with no
// line at all.
TEST_F(MenuWidgets, MessageBoxLinesUploadToTheirBlocksBeforeTheClut) {
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 2), Glyphs(50, 3), Glyphs(60, 1), Glyphs(70, 1)});
  LoadMessageTable(kFile);
  struct Case {
    std::int16_t lines;
    std::vector<std::uint64_t> blocks;
  };
  constexpr std::uint64_t k0 = 0x14082C00, k1 = 0x14082D00, k2 = 0x14082E00, kClut = 0x00012F00;
  const Case cases[] = {
      {2, {k0, k0, k1, k1, k1, kClut}},
      {5, {k0, k0, k1, k1, k1, k2, kClut}},
      {0, {kClut}},
      {-1, {kClut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    InitMessageBox(kBox);
    for (std::uint32_t i = 0; i < 3; ++i) WriteU16(kBox + 14 + 2 * i, static_cast<std::uint16_t>(i));
    WriteU16(kBox + 12, static_cast<std::uint16_t>(c.lines));
    NewTable();
    DrawMessageBoxText(kTable, 0, kBox);
    std::vector<std::uint64_t> blocks;
    for (const std::uint64_t value : ValuesOf(Kicked(), 0x50)) blocks.push_back(value >> 32);
    EXPECT_EQ(blocks, c.blocks);
  }
}

// Glows in the box form (8-bit parts texture, UV from (132.5, 182.5)). A
// line's glow box, from X - 96 to X + 96 and from 48 above to 368 below Y +
// 320 x o, while its part l of the counter is below 4, in LerpColor(l / 4,
// 0x80808080, 0x80101010); each shown glyph's glow from 64 left of it to 64
// right of it, 32 above and 352 below its Y, in LerpColor((l - j) / 4,
// 0x80C0C0C0, 0x80202020). Lines of codes 40, 41, 42 (144, 160, 64 wide)
// and 50.. (code 50: 80 wide). At a counter of 3 + 55/512: line 0's box at
// factor 3182 (0x80 + (3182 x -0x70 >> 12) = 0x28), its glyphs' at 3182,
// 2158, 1134 (0xC0 + (f x -0xA0 >> 12) = 0x43, 0x6B, 0x93); line 1 (l =
// 55/512, no glyph) its box at factor 110 (0x7C). At 4: line 0 has no box,
// its glyphs' glows at factors 4096, 3072, 2048 (0x20, 0x48, 0x70); line 1
// (l = 1) its box at 1024 (0x64) and its first glyph's glow at 1024 (0x98).
// At exactly 3 line 0 is all there is: its box at 3072 (0x2C), its glyphs'
// glows at 3072, 2048, 1024; nothing of line 1 (the counter left is 0).
TEST_F(MenuWidgets, TypewriterGlowsFadeOverTheNewestGlyphsAndLines) {
  test::WriteMessageFile(kFile, "go18", {Glyphs(40, 3), Glyphs(50, 20, 0xFFFE)});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, 0);
  struct Glow {
    std::uint64_t colour;
    std::uint32_t left, top, bottom;
    bool operator==(const Glow&) const = default;
  };
  struct Case {
    float counter;
    std::vector<Glow> glows;
  };
  const Case cases[] = {
      {3.107421875f,
       {{0x80282828u, 800, 5536, 5952}, {0x80434343u, 1088, 5584, 5968}, {0x806B6B6Bu, 1232, 5584, 5968},
        {0x80939393u, 1392, 5584, 5968}, {0x807C7C7Cu, 800, 5856, 6272}}},
      {4.0f,
       {{0x80202020u, 1088, 5584, 5968}, {0x80484848u, 1232, 5584, 5968}, {0x80707070u, 1392, 5584, 5968},
        {0x80646464u, 800, 5856, 6272}, {0x80989898u, 1088, 5888, 6272}}},
      {3.0f,
       {{0x802C2C2Cu, 800, 5536, 5952}, {0x80484848u, 1088, 5584, 5968}, {0x80707070u, 1232, 5584, 5968},
        {0x80989898u, 1392, 5584, 5968}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    WriteF32(kBox + 8, c.counter);
    NewTable();
    DrawTypewriterText(kTable, 0, kBox);
    const Writes w = Kicked();
    std::vector<Glow> glows;
    for (std::size_t i = 0; i + 4 < w.size(); ++i) {
      if (w[i].first != kRgbaq || w[i + 1] != Writes::value_type{kUv, 2120 | 2920ull << 16}) continue;
      glows.push_back({w[i].second, static_cast<std::uint32_t>(w[i + 2].second & 0xFFFF),
                       static_cast<std::uint32_t>(w[i + 2].second >> 16 & 0xFFFF),
                       static_cast<std::uint32_t>(w[i + 4].second >> 16 & 0xFFFF)});
    }
    EXPECT_EQ(glows, c.glows);
  }
}

// --- Lists, panel, cursor -------------------------------------------------------------------------------

class MenuLists : public MenuWidgets {
 protected:
  static constexpr std::uint32_t kSet = 0x330000, kPageLists = 0x340000, kConnectors = 0x341000;
  static constexpr std::uint32_t kMasks = 0x342000, kIds = 0x343000, kStrings = 0x344000, kText = 0x345000;
  // Three page lists of 3, 4 and 2 items; item 1 of the second is disabled.
  void BuildThree(std::int16_t second_cursor, std::uint32_t first_mask = 0) {
    WriteString(kText, "AB");
    const std::int16_t counts[3] = {3, 4, 2};
    for (std::uint32_t j = 0; j < 3; ++j) {
      const std::uint32_t list = kPageLists + 24 * j;
      WriteU16(list + 0, static_cast<std::uint16_t>(100 + 50 * j));
      WriteU16(list + 2, 120);
      WriteU16(list + 4, static_cast<std::uint16_t>(counts[j]));
      WriteU16(list + 6, static_cast<std::uint16_t>(j == 1 ? second_cursor : 0));
      WriteU32(list + 20, kStrings + 64 * j);
      for (std::uint32_t i = 0; i < 4; ++i) WriteU32(kStrings + 64 * j + 4 * i, kText);
    }
    WriteWords(kMasks, {first_mask, 0b10, 0});
    BuildMenuLists(kSet, 3, kPageLists, kConnectors, kMasks, kIds);
  }
  static std::uint32_t SetList(std::uint32_t j) { return kSet + 8 + 24 * j; }
};

TEST_F(MenuLists, DisabledItemsAreLeftOutButKeepTheirIds) {
  BuildThree(2);
  EXPECT_EQ(ReadU16(SetList(0) + 4), 3u);
  EXPECT_EQ(ReadU16(SetList(1) + 4), 3u);
  EXPECT_EQ(ReadU16(SetList(2) + 4), 2u);
  EXPECT_EQ(ReadU32(kSet + 852), 8u);
  std::vector<std::uint16_t> ids;
  for (std::uint32_t i = 0; i < 8; ++i) ids.push_back(ReadU16(kSet + 904 + 2 * i));
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(ReadU16(SetList(1) + 6), 1u);  // page cursor 2 -> the second enabled item
  EXPECT_EQ(ReadU16(SetList(0) + 10), 1u);  // the first list opens
  EXPECT_EQ(ReadF32(kSet + 340), 2.0f);     // its cursor item highlighted

  // The selection of the second list and the cursor written back.
  WriteU32(kSet, 1);
  EXPECT_EQ(GetSelectedMenuItem(kSet), 5u);
  StoreMenuCursors(kPageLists, 3, kSet);
  EXPECT_EQ(ReadU16(kPageLists + 24 + 6), 2u);
  // With item 0 disabled, the second enabled item is page item 2.
  BuildThree(0, 0b1);
  WriteU16(SetList(0) + 6, 1);
  StoreMenuCursors(kPageLists, 3, kSet);
  EXPECT_EQ(ReadU16(kPageLists + 6), 2u);
}

// The cursors go back into the first `count` page lists only (none for a
// count of 0 or less), each as the page index of its k-th enabled item, 0
// when there is no such item. The page lists start with a cursor of 0x55.
TEST_F(MenuLists, CursorsAreStoredIntoTheFirstCountPageListsOnly) {
  constexpr std::uint16_t kKept = 0x55;
  struct Case {
    std::int32_t count;
    std::uint16_t set_cursors[3];
    std::uint16_t page_cursors[3];
  };
  const Case cases[] = {
      {3, {2, 2, 1}, {2, 3, 1}},
      {2, {2, 2, 1}, {2, 3, kKept}},
      {1, {1, 0, 0}, {1, kKept, kKept}},
      {0, {2, 2, 1}, {kKept, kKept, kKept}},
      {-1, {2, 2, 1}, {kKept, kKept, kKept}},
      {3, {0, 3, 5}, {0, 0, 0}},  // past the enabled items of the second and third
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    BuildThree(0);
    for (std::uint32_t j = 0; j < 3; ++j) {
      WriteU16(SetList(j) + 6, c.set_cursors[j]);
      WriteU16(kPageLists + 24 * j + 6, kKept);
    }
    StoreMenuCursors(kPageLists, c.count, kSet);
    for (std::uint32_t j = 0; j < 3; ++j) EXPECT_EQ(ReadU16(kPageLists + 24 * j + 6), c.page_cursors[j]) << j;
  }
}

// Connectors (20 bytes, level at +12): the one into the current list rises
// as (level - 1) x g:0x410074 + 1, becoming 1.0 once its size passes
// g:0x410078; every other positive level decays by g:0x41007C, to 0 below
// g:0x410080. At most the set's seven connectors are touched.
TEST_F(MenuLists, ConnectorsRiseIntoTheCurrentListAndDecayElsewhere) {
  const std::uint32_t c = 0x350000;
  const auto level = [&](std::uint32_t j) { return ReadU32(c + 20 * j + 12); };
  const auto set = [&](std::uint32_t j, std::uint32_t bits) { WriteU32(c + 20 * j + 12, bits); };
  WriteF32(0x410074, 0.5f);
  WriteF32(0x410078, 0.8f);
  WriteF32(0x41007C, 0.5f);
  WriteF32(0x410080, 0.2f);
  set(0, 0x3F000000);  // 0.5 -> 0.25
  set(1, 0x3F000000);  // current: 0.5 -> 0.75
  set(2, 0x3E99999A);  // 0.3 -> 0.15, below 0.2: 0
  set(3, 0xBF000000);  // -0.5: not above 0, kept
  set(4, 0x3F000000);  // past the count
  UpdateListConnectors(c, 4, 1);
  EXPECT_EQ(level(0), 0x3E800000u);
  EXPECT_EQ(level(1), 0x3F400000u);
  EXPECT_EQ(level(2), 0u);
  EXPECT_EQ(level(3), 0xBF000000u);
  EXPECT_EQ(level(4), 0x3F000000u);
  UpdateListConnectors(c, 4, 1);  // 0.875 passes 0.8: 1.0
  EXPECT_EQ(level(1), 0x3F800000u);
  UpdateListConnectors(c, 4, 1);  // at 1.0: kept
  EXPECT_EQ(level(1), 0x3F800000u);
  // A decay to exactly the zero threshold is kept: 0.4 x 0.5 = 0.2.
  set(2, 0x3ECCCCCD);
  UpdateListConnectors(c, 4, 1);
  EXPECT_EQ(level(2), 0x3E4CCCCDu);
  // A result equal to the snap size is kept as it is.
  WriteF32(0x410078, 0.75f);
  set(1, 0x3F000000);
  UpdateListConnectors(c, 4, 1);
  EXPECT_EQ(level(1), 0x3F400000u);
  WriteF32(0x410078, 0.8f);
  // A count past seven connectors updates seven.
  for (std::uint32_t j = 0; j < 8; ++j) set(j, 0x3F000000);
  UpdateListConnectors(c, 9, -1);
  EXPECT_EQ(level(6), 0x3E800000u);
  EXPECT_EQ(level(7), 0x3F000000u);

  // Under the FPU rules: 0x3F7FFFFF - 1 = -2^-24, x 0.75 = -0.75 x 2^-24,
  // 25 exponents below 1.0: the FPU add drops it (1.0) where a rounded sum
  // gives 0x3F7FFFFF. A decay of 2^-126 x 0.5 is flushed to 0 (plain
  // arithmetic keeps the denormal 2^-127, not below a threshold of 0).
  WriteF32(0x410074, 0.75f);
  WriteF32(0x410078, 2.0f);
  WriteF32(0x410080, 0.0f);
  set(0, 0x3F7FFFFF);
  set(1, 0x00800000);
  UpdateListConnectors(c, 2, 0);
  EXPECT_EQ(level(0), 0x3F800000u);
  EXPECT_EQ(level(1), 0u);
}

// Connector j is the page's record with the next list's highlights (+16)
// and item count (+10), its row Y (+2) at 111 + 24 x the position of the
// id selected in list j among the set's ids (kept when that id is not
// there: a disabled item), and its level 0.
TEST_F(MenuLists, ConnectorsTakeTheNextListAndTheRowOfTheSelectedId) {
  for (std::uint32_t j = 0; j < 2; ++j) {
    WriteWords(kConnectors + 20 * j, {(10 + j) | 77u << 16, (20 + j) | (30 + j) << 16, (40 + j) | 99u << 16, 0x3F000000, 0});
  }
  struct Case {
    std::uint16_t selected0, selected1;
    std::uint16_t row0, row1;
  };
  // The ids: 0 1 2 | 3 5 6 | 7 8 (id 4 is the disabled item).
  for (const Case& c : {Case{2, 6, 111 + 48, 111 + 120}, Case{0, 4, 111, 77}}) {
    SCOPED_TRACE(testing::Message() << c.selected0 << " " << c.selected1);
    WriteU16(kIds, c.selected0);
    WriteU16(kIds + 2, c.selected1);
    BuildThree(0);
    const std::uint32_t c0 = kSet + 200, c1 = kSet + 220;
    EXPECT_EQ(ReadU16(c0 + 0), 10u);
    EXPECT_EQ(ReadU16(c0 + 2), c.row0);
    EXPECT_EQ(ReadU16(c1 + 2), c.row1);
    EXPECT_EQ(ReadU16(c0 + 4), 20u);
    EXPECT_EQ(ReadU16(c0 + 6), 30u);
    EXPECT_EQ(ReadU16(c1 + 8), 41u);
    EXPECT_EQ(ReadU16(c0 + 10), 3u);  // list 1's enabled items
    EXPECT_EQ(ReadU16(c1 + 10), 2u);
    EXPECT_EQ(ReadF32(c0 + 12), 0.0f);
    EXPECT_EQ(ReadU32(c0 + 16), kSet + 340 + 4 * 3);  // list 1 starts at item 3
    EXPECT_EQ(ReadU32(c1 + 16), kSet + 340 + 4 * 6);
    EXPECT_EQ(ReadU32(kSet + 240 + 16), 0u) << "no third connector for three lists";
  }
}

// The set's update: every list, only the current one taking the buttons;
// then its connectors (one fewer than the lists), the one into the current
// list (connector current - 1) rising, the others decaying.
TEST_F(MenuLists, TheSetUpdatesItsListsAndTheConnectorIntoTheCurrentOne) {
  BuildThree(0);
  WriteF32(0x410074, 0.5f);
  WriteF32(0x410078, 2.0f);
  WriteF32(0x41007C, 0.5f);
  WriteF32(0x410080, 0.0f);
  for (std::uint32_t j = 0; j < 3; ++j) {
    WriteU16(SetList(j) + 10, 2);  // shown
    WriteF32(kSet + 200 + 20 * j + 12, 0.5f);
  }
  WriteU32(kSet, 2);
  UpdateMenuLists(kSet, 2);
  EXPECT_EQ(ReadU16(SetList(0) + 6), 0u);
  EXPECT_EQ(ReadU16(SetList(1) + 6), 0u);
  EXPECT_EQ(ReadU16(SetList(2) + 6), 1u);
  EXPECT_EQ(ReadF32(kSet + 200 + 12), 0.25f);
  EXPECT_EQ(ReadF32(kSet + 220 + 12), 0.75f);
  EXPECT_EQ(ReadF32(kSet + 240 + 12), 0.5f);  // past the two connectors of three lists
  // The selection: id[first index of list 2 (6) + its cursor (1)] = 8.
  EXPECT_EQ(GetSelectedMenuItem(kSet), 8u);
  // With the first list current it is the first that takes the button.
  WriteU32(kSet, 0);
  UpdateMenuLists(kSet, 2);
  EXPECT_EQ(ReadU16(SetList(0) + 6), 1u);
  EXPECT_EQ(ReadU16(SetList(2) + 6), 1u);
}

// The page's cursor in the second list (4 items, item 1 disabled) as a
// cursor over its 3 enabled items: lowered by one for the disabled item at or
// before it (a cursor on the disabled item too); 0 below 0 or above 3.
TEST_F(MenuLists, APageCursorIsLoweredForEachDisabledItemAtOrBeforeIt) {
  struct Case {
    std::int16_t page_cursor;
    std::uint16_t cursor;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.page_cursor);
    BuildThree(c.page_cursor);
    EXPECT_EQ(ReadU16(SetList(1) + 6), c.cursor);
  }
}

// An item leaving the cursor eases back to 1.0 by FPU differences and sums:
// 0x3E800003 (0.25 + 3 x 2^-25) loses its lowest bit to the alignment
// against 1.0, so with decay 1.0 it comes back as 0x3E800002, where IEEE
// rounding would give 0x3E800004.
TEST_F(MenuLists, HighlightsEaseUnderTheFpuRules) {
  BuildThree(0);
  const std::uint32_t list = SetList(0);
  WriteF32(0x410088, 1.0f);      // decay
  WriteF32(0x41008C, 1.0e-6f);   // zero threshold
  WriteU16(list + 10, 2);        // shown
  const std::uint32_t highlights = ReadU32(list + 16);
  WriteU32(highlights + 4, 0x3E800003u);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(highlights), 2.0f);  // the cursor's item
  EXPECT_EQ(ReadU32(highlights + 4), 0x3E800002u);
}

// State requests: 1 opens a hidden or closing list (revealed 0, every
// highlight 1, the cursor's 2); 2 shows it unless it is appearing; 3 closes
// an appearing or shown list; anything else does nothing.
TEST_F(MenuLists, StateRequestsMoveOnlyFromTheirStates) {
  const std::uint32_t list = 0x350000, h = 0x350100;
  WriteWords(list, {0, 3 | 1u << 16, 0, 0, h, 0});
  struct Case {
    std::uint16_t from;
    std::int32_t request;
    std::uint16_t to;
    bool reset;
  };
  const Case cases[] = {{0, 1, 1, true},  {3, 1, 1, true},  {1, 1, 1, false}, {2, 1, 2, false},
                        {0, 2, 2, false}, {1, 2, 1, false}, {3, 2, 2, false}, {1, 3, 3, false},
                        {2, 3, 3, false}, {0, 3, 0, false}, {2, 4, 2, false}, {2, 0, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " request " << c.request);
    WriteU16(list + 10, c.from);
    WriteF32(list + 12, 5.0f);
    for (std::uint32_t i = 0; i < 3; ++i) WriteF32(h + 4 * i, 0.5f);
    SetMenuListState(list, c.request);
    EXPECT_EQ(ReadU16(list + 10), c.to);
    EXPECT_EQ(ReadF32(list + 12), c.reset ? 0.0f : 5.0f);
    EXPECT_EQ(ReadF32(h + 0), c.reset ? 1.0f : 0.5f);
    EXPECT_EQ(ReadF32(h + 4), c.reset ? 2.0f : 0.5f);
    EXPECT_EQ(ReadF32(h + 8), c.reset ? 1.0f : 0.5f);
  }
}

// Appearing: the revealed count grows by g:0x410084 while it is below the
// longest label (host-text strings at 0x01FFF800.. not counted) + 3, then
// the list is shown; the typing sound plays on frames divisible by 3 while
// the count is at most that length. Closing: highlights decay by
// g:0x410090, to 0 below g:0x410094; the list hides once all are 0.
TEST_F(MenuLists, ListsRevealTheirLabelsAndCloseByTheirHighlights) {
  const std::uint32_t list = 0x350000, h = 0x350100, strings = 0x350200;
  WriteString(0x350300, "ABCD");
  WriteString(0x350310, "AB");
  WriteString(0x01FFF800, "ABCDEFGHIJ");
  WriteWords(strings, {0x350300, 0x01FFF800, 0x350310});
  WriteWords(list, {0, 3, 0, 0, h, strings});
  WriteF32(0x410084, 1.5f);
  struct Case {
    std::uint32_t frame;
    std::uint32_t sounds;
  };
  for (const Case& c : {Case{3, 2}, Case{4, 0}}) {
    SCOPED_TRACE(c.frame);
    WriteU32(kContext + 40, c.frame);
    WriteU16(list + 10, 1);
    WriteF32(list + 12, 0.0f);
    const std::uint32_t before = effects_.Count(9);
    std::vector<float> revealed;
    while (ReadU16(list + 10) == 1 && revealed.size() < 20) {
      UpdateMenuList(list, 0, 0);
      revealed.push_back(ReadF32(list + 12));
    }
    // 1.5, 3, 4.5, 6, 7.5 (7.5 is not below 4 + 3): shown on the sixth update.
    EXPECT_EQ(revealed, (std::vector<float>{1.5f, 3.0f, 4.5f, 6.0f, 7.5f, 7.5f}));
    EXPECT_EQ(effects_.Count(9) - before, c.sounds);
  }
  WriteF32(0x410090, 0.5f);
  WriteF32(0x410094, 0.3f);
  WriteU16(list + 10, 3);
  WriteF32(list + 12, 9.0f);  // closing keeps the count where it is
  WriteF32(h, 1.0f);
  WriteF32(h + 4, 0.5f);
  WriteF32(h + 8, 0.0f);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(h), 0.5f);
  EXPECT_EQ(ReadF32(h + 4), 0.0f);  // 0.25 is below 0.3
  EXPECT_EQ(ReadU16(list + 10), 3u);
  EXPECT_EQ(ReadF32(list + 12), 9.0f);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(h), 0.0f);
  EXPECT_EQ(ReadU16(list + 10), 0u);
  // Each item keeps its own decayed value; one that lands exactly on the
  // threshold (0.6 x 0.5 = 0.3) is not below it and stays.
  WriteU16(list + 10, 3);
  WriteF32(h, 0.6f);
  WriteF32(h + 4, 1.0f);
  WriteF32(h + 8, 0.5f);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(h), 0.3f);
  EXPECT_EQ(ReadF32(h + 4), 0.5f);
  EXPECT_EQ(ReadF32(h + 8), 0.0f);
  EXPECT_EQ(ReadU16(list + 10), 3u);
}

TEST_F(MenuLists, CursorWrapsBothWaysAndBothButtonsStay) {
  BuildThree(0);
  const std::uint32_t list = SetList(0);
  WriteU16(list + 10, 2);  // shown
  struct Case {
    std::uint16_t from;
    std::uint32_t input;
    std::uint16_t to;
  };
  for (const Case& c : {Case{2, 2, 0}, Case{0, 1, 2}, Case{1, 3, 1}, Case{1, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << c.from << " input " << c.input);
    WriteU16(list + 6, c.from);
    const std::uint32_t before = effects_.Count(1);
    UpdateMenuList(list, 1, c.input);
    EXPECT_EQ(ReadU16(list + 6), c.to);
    EXPECT_EQ(effects_.Count(1), before + 1);
    EXPECT_EQ(ReadF32(ReadU32(list + 16) + 4 * c.to), 2.0f);
  }
  // A list that is not selected ignores the buttons.
  WriteU16(list + 6, 0);
  UpdateMenuList(list, 0, 2);
  EXPECT_EQ(ReadU16(list + 6), 0u);
}

TEST_F(MenuLists, ListTextsAreDrawnForTheEnabledItemsOfShownLists) {
  WriteF32(0x4100C0, 100.0f);
  BuildThree(0);
  SetMenuListState(SetList(1), 1);  // the second list opened and shown too
  SetMenuListState(SetList(1), 2);
  WriteU16(SetList(1) + 10, 2);
  DrawMenuListSet(kTable, 0, kSet);
  std::set<std::uint32_t> rows;
  for (const std::uint64_t xy : ValuesOf(Kicked(), kXyz2)) rows.insert(static_cast<std::uint32_t>((xy >> 16) & 0xFFFF));
  // The first list has revealed nothing yet; the second shows its three
  // enabled items (the disabled one is gone), from y 120 on.
  const std::uint32_t y0 = 120 * 16 + 0x7268;
  EXPECT_EQ(rows, (std::set<std::uint32_t>{y0, y0 + 384, y0 + 768}));

  // A highlighted item (above 1) glows by the pulse: d = 0.5 x amplitude +
  // base = 0.5 x 0.5 + 0.25 = 0.5, brightness (2 - 1) x d + 1 = 1.5: the
  // letters at FIX (2 - 1.5) x 128 = 64 and their shadows at (1.5 - 1) x 128.
  WriteF32(0x410050, 0.0f);  // pulse 0.5
  WriteF32(0x4100C4, 0.5f);
  WriteF32(0x4100C8, 0.25f);
  const std::uint32_t highlights = ReadU32(SetList(1) + 16);
  WriteF32(highlights, 2.0f);
  WriteF32(highlights + 4, 1.0f);
  WriteF32(highlights + 8, 1.0f);
  NewTable();
  DrawMenuListSet(kTable, 0, kSet);
  std::multiset<std::uint64_t> alphas;
  for (const std::uint64_t a : ValuesOf(Kicked(), 0x43)) alphas.insert(a);  // ALPHA_2
  // Two letters on each of the three items; the others, at 1, at FIX 128.
  const std::uint64_t half = 64ull << 32 | 0x68, full = 128ull << 32 | 0x68;
  EXPECT_EQ(alphas, (std::multiset<std::uint64_t>{half, half, half, half, full, full, full, full}));
}

// Texts of the first `count` lists that are not hidden (state 0): a list in
// state 2 shows g:0x4100C0 characters, any other its own revealed count, so
// here only the second and fourth lists' items show through their state.
// List j sits at y 20 + 40 j; item i of it draws its letters at row
// y x 16 + 0x7268 + 384 i.
TEST_F(MenuLists, ListTextsShowEachItemOfTheFirstCountListsByTheirState) {
  WriteString(kText, "AB");
  WriteF32(0x4100C0, 100.0f);
  const std::uint32_t lists = 0x350000, highlights = 0x351000, strings = 0x352000;
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteF32(highlights + 4 * i, 1.0f);
    WriteU32(strings + 4 * i, kText);
  }
  struct List {
    std::uint16_t state;
    float revealed;
  };
  const List states[5] = {{1, 100.0f}, {0, 100.0f}, {2, 0.0f}, {3, 100.0f}, {1, 100.0f}};
  for (std::uint32_t j = 0; j < 5; ++j) {
    const std::uint32_t list = lists + 24 * j;
    WriteU16(list + 0, 100);
    WriteU16(list + 2, static_cast<std::uint16_t>(20 + 40 * j));
    WriteU16(list + 4, 2);
    WriteU16(list + 10, states[j].state);
    WriteF32(list + 12, states[j].revealed);
    WriteU32(list + 16, highlights);
    WriteU32(list + 20, strings);
  }
  const auto rows_of = [](std::initializer_list<std::uint32_t> shown) {
    std::set<std::uint32_t> rows;
    for (const std::uint32_t j : shown) {
      for (std::uint32_t i = 0; i < 2; ++i) rows.insert((20 + 40 * j) * 16 + 0x7268 + 384 * i);
    }
    return rows;
  };
  struct Case {
    std::int32_t count;
    std::set<std::uint32_t> rows;
  };
  const Case cases[] = {{4, rows_of({0, 2, 3})}, {3, rows_of({0, 2})}, {1, rows_of({0})}, {0, {}}, {-2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    NewTable();
    DrawListTexts(kTable, 0, lists, c.count);
    std::set<std::uint32_t> rows;
    for (const std::uint64_t xy : ValuesOf(Kicked(), kXyz2)) rows.insert(static_cast<std::uint32_t>((xy >> 16) & 0xFFFF));
    EXPECT_EQ(rows, c.rows);
  }
}

// Whatever states, revealed counts and levels the page's records carry,
// the built set has its first list opening (state 1, nothing revealed),
// the others hidden and every connector at level 0; a set of one list
// opens it too.
TEST_F(MenuLists, BuildingOpensTheFirstListOverWhatThePageRecordsCarry) {
  WriteString(kText, "AB");
  for (std::uint32_t j = 0; j < 3; ++j) {
    WriteWords(kPageLists + 24 * j, {100 | 120u << 16, 2, 2u << 16, 0x40A00000, 0, kStrings});
    WriteWords(kConnectors + 20 * j, {10 | 77u << 16, 20 | 30u << 16, 40, 0x3F000000, 0});
  }
  WriteWords(kStrings, {kText, kText});
  WriteWords(kMasks, {0, 0, 0});
  for (const std::int32_t count : {1, 3}) {
    SCOPED_TRACE(count);
    BuildMenuLists(kSet, count, kPageLists, kConnectors, kMasks, kIds);
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(count); ++j) {
      EXPECT_EQ(ReadU16(SetList(j) + 10), j == 0 ? 1u : 0u) << j;
      EXPECT_EQ(ReadF32(SetList(j) + 12), 0.0f) << j;
    }
    EXPECT_EQ(ReadF32(kSet + 340), 2.0f);
    EXPECT_EQ(ReadF32(kSet + 344), 1.0f);
    for (std::uint32_t j = 0; j + 1 < static_cast<std::uint32_t>(count); ++j) {
      EXPECT_EQ(ReadF32(kSet + 200 + 20 * j + 12), 0.0f) << j;
    }
  }
}

// A bar of no length is upright and flat, from (its x - 64, its y) to
// (its x + 64, its y): a tick's when it ends at the spine, and the row's
// when the spine stands at the connector's own x.
TEST_F(MenuLists, ABarOfNoLengthIsFlatAndUpright) {
  WriteF32(0x410050, 0.0f);
  WriteF32(0x4100CC, 0.0f);
  WriteF32(0x4100D0, 1.0f);
  const std::uint32_t c = 0x350000, h = 0x350100, p = 0x351000;
  WriteF32(h, 1.0f);
  struct Case {
    const char* bar;
    std::uint32_t spine, end;
    bool first;  // the row's bar is the first, a tick's the last
    std::uint64_t x, y;
  };
  const std::uint64_t row = 0x7200 + 800, f = 0x7200 + 480;
  for (const Case& k : {Case{"tick", 20, 20, false, 0x6C00 + 320, f}, Case{"row", 10, 30, true, 0x6C00 + 160, row}}) {
    SCOPED_TRACE(k.bar);
    WriteWords(c, {10 | 50u << 16, k.spine | 30u << 16, k.end | 1u << 16, 0, h});
    const Writes w = test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, DrawListConnector(1.0f, p, c) - p)));
    const auto tex = std::find_if(w.begin(), w.end(), [](const auto& r) { return r.first == kTex02; });
    ASSERT_NE(tex, w.end());
    const Writes bars(tex + 1, w.end());
    const auto xyz3 = ValuesOf(bars, kXyz3), xyz2 = ValuesOf(bars, kXyz2);
    ASSERT_FALSE(xyz3.empty());
    ASSERT_FALSE(xyz2.empty());
    EXPECT_EQ(k.first ? xyz3.front() : xyz3.back(), (k.x - 64) | k.y << 16);
    EXPECT_EQ(k.first ? xyz2.front() : xyz2.back(), (k.x + 64) | k.y << 16);
  }
}

// The timers add their steps to what they hold.
TEST_F(MenuLists, PanelTimersAddTheirStepsToWhatTheyHold) {
  WriteF32(0x410110, 1.0f);
  WriteF32(0x410114, 2.0f);
  WriteF32(0x410118, 4.0f);
  const std::uint32_t panel = 0x360000;
  WriteU16(panel, 0x0700);
  WriteU16(panel + 2, 12);
  WriteF32(panel + 76, 0.5f);
  WriteF32(panel + 80, 0.25f);
  WriteF32(panel + 84, 8.0f);
  UpdateMenuPanel(panel);
  EXPECT_EQ(ReadF32(panel + 76), 1.5f);
  EXPECT_EQ(ReadF32(panel + 80), 2.25f);
  EXPECT_EQ(ReadF32(panel + 84), 12.0f);
}

// With the cursor option but no trail (+96 is 0) nothing is updated: a
// history at guest address 0 stays.
TEST_F(MenuLists, APanelWithoutATrailUpdatesNone) {
  const std::uint32_t panel = 0x360000;
  WriteU16(panel + 2, 2);
  WriteU16(8, 1);
  UpdateMenuPanel(panel);
  EXPECT_EQ(ReadU16(8), 1u);
}

// Building over a set of stale bytes writes only the records of the lists
// it builds: the list and connector records past the count, the ids,
// strings and highlights past the total and the masks and first indexes
// past the count keep their bytes. A page cursor equal to its list's
// enabled count is kept and, having no item, highlights none (nor the next
// list's first item). A connector into a list of one item takes the row of
// its selected id; one whose selected id is not in the set (here the stale
// id just past the total) keeps the page's row.
TEST_F(MenuLists, BuildingWritesOnlyTheRecordsOfItsLists) {
  constexpr std::uint8_t kStale = 0xEE;
  constexpr std::uint32_t kSetSize = 1032;
  guest::GuestMemory::Instance().Fill(kSet, kStale, kSetSize + 64);
  WriteString(kText, "AB");
  const std::int16_t counts[3] = {3, 1, 2};
  const std::int16_t cursors[3] = {3, 0, 0};
  for (std::uint32_t j = 0; j < 3; ++j) {
    const std::uint32_t list = kPageLists + 24 * j;
    WriteWords(list, {100 | 120u << 16, static_cast<std::uint16_t>(counts[j]) | static_cast<std::uint32_t>(cursors[j]) << 16,
                      0, 0, 0, kStrings + 64 * j});
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(kStrings + 64 * j + 4 * i, kText);
    WriteWords(kConnectors + 20 * j, {10 | 77u << 16, 20 | 30u << 16, 40, 0, 0});
  }
  WriteWords(kMasks, {0, 0, 0});
  // Ids 0 1 2 | 3 | 4 5: connector 0 selects id 3 (position 3), connector 1
  // the stale id.
  WriteU16(kIds, 3);
  WriteU16(kIds + 2, 0xEEEE);
  BuildMenuLists(kSet, 3, kPageLists, kConnectors, kMasks, kIds);

  const auto stale = [&](std::uint32_t offset, std::uint32_t size) {
    return ReadBytes(kSet + offset, size) == std::vector<std::uint8_t>(size, kStale);
  };
  EXPECT_EQ(ReadU32(kSet + 4), 3u);
  EXPECT_EQ(ReadU32(kSet + 852), 6u);
  EXPECT_EQ(ReadU16(SetList(0) + 6), 3u);
  EXPECT_EQ(ReadU16(SetList(0) + 10), 1u);
  const std::vector<float> highlights = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadF32(kSet + 340 + 4 * i), highlights[i]) << i;
  EXPECT_EQ(ReadU16(kSet + 200 + 2), 111u + 24 * 3);
  EXPECT_EQ(ReadU16(kSet + 220 + 2), 77u);
  EXPECT_TRUE(stale(8 + 24 * 3, 24 * 5)) << "lists 3 to 7";
  EXPECT_TRUE(stale(200 + 20 * 2, 20 * 5)) << "connectors 2 to 6";
  EXPECT_TRUE(stale(340 + 4 * 6, 4 * 58)) << "highlights past the total";
  EXPECT_TRUE(stale(596 + 4 * 6, 4 * 58)) << "strings past the total";
  EXPECT_TRUE(stale(856 + 4 * 3, 4 * 5)) << "masks past the count";
  EXPECT_TRUE(stale(888 + 2 * 3, 2 * 5)) << "first indexes past the count";
  EXPECT_TRUE(stale(904 + 2 * 6, 2 * 58)) << "ids past the total";
  EXPECT_TRUE(stale(kSetSize, 64)) << "after the set";

  // A count of 0 or less builds no list: list count and total 0, no list,
  // connector, item, mask or first index written and none opened, also
  // where the unbuilt first record's state (+10) is 0 (hidden).
  for (const std::int32_t count : {0, -2}) {
    SCOPED_TRACE(count);
    guest::GuestMemory::Instance().Fill(kSet, kStale, kSetSize + 64);
    WriteU16(kSet + 8 + 10, 0);
    BuildMenuLists(kSet, count, kPageLists, kConnectors, kMasks, kIds);
    EXPECT_EQ(ReadU16(kSet + 8 + 10), 0u);
    WriteU16(kSet + 8 + 10, 0xEEEE);
    EXPECT_EQ(ReadU32(kSet + 4), 0u);
    EXPECT_EQ(ReadU32(kSet + 852), 0u);
    EXPECT_TRUE(stale(8, 24 * 8)) << "lists";
    EXPECT_TRUE(stale(200, 20 * 7)) << "connectors";
    EXPECT_TRUE(stale(340, 4 * 128)) << "highlights and strings";
    EXPECT_TRUE(stale(856, 4 * 8 + 2 * 8 + 2 * 64)) << "masks, first indexes and ids";
  }
}

// A page list counts at most 32 items, one per bit of its disabled mask: a
// list of 40 enabled items puts its first 32 into the set.
TEST_F(MenuLists, APageListUsesAtMostThirtyTwoItems) {
  WriteString(kText, "AB");
  WriteWords(kPageLists, {100 | 120u << 16, 40, 0, 0, 0, kStrings});
  for (std::uint32_t i = 0; i < 40; ++i) WriteU32(kStrings + 4 * i, kText);
  WriteWords(kMasks, {0});
  BuildMenuLists(kSet, 1, kPageLists, kConnectors, kMasks, kIds);
  EXPECT_EQ(ReadU16(SetList(0) + 4), 32u);
  EXPECT_EQ(ReadU32(kSet + 852), 32u);
}

// A set holds 64 items: three page lists of 32 enabled items fill it with
// the first two, the third keeps none, and nothing is written past the
// set's id array. The connector into that empty list keeps the page's row
// although its selected id is in the set.
TEST_F(MenuLists, ASetHoldsAtMostSixtyFourItems) {
  constexpr std::uint32_t kSetSize = 1032;
  guest::GuestMemory::Instance().Fill(kSet + kSetSize, 0xEE, 64);
  WriteString(kText, "AB");
  for (std::uint32_t j = 0; j < 3; ++j) {
    WriteWords(kPageLists + 24 * j, {100 | 120u << 16, 32, 0, 0, 0, kStrings + 128 * j});
    for (std::uint32_t i = 0; i < 32; ++i) WriteU32(kStrings + 128 * j + 4 * i, kText);
    WriteWords(kConnectors + 20 * j, {10 | 77u << 16, 20 | 30u << 16, 40, 0, 0});
  }
  WriteWords(kMasks, {0, 0, 0});
  WriteU16(kIds, 1);
  WriteU16(kIds + 2, 40);
  BuildMenuLists(kSet, 3, kPageLists, kConnectors, kMasks, kIds);
  EXPECT_EQ(ReadU32(kSet + 852), 64u);
  EXPECT_EQ(ReadU16(SetList(0) + 4), 32u);
  EXPECT_EQ(ReadU16(SetList(1) + 4), 32u);
  EXPECT_EQ(ReadU16(SetList(2) + 4), 0u);
  EXPECT_EQ(ReadU16(kSet + 904 + 2 * 63), 63u);
  EXPECT_EQ(ReadU16(kSet + 200 + 2), 111u + 24);
  EXPECT_EQ(ReadU16(kSet + 220 + 2), 77u);
  EXPECT_EQ(ReadBytes(kSet + kSetSize, 64), std::vector<std::uint8_t>(64, 0xEE));
}

// A page list of no items (or a negative count) takes none of the set's
// items and counts none in the ids: lists of 2, 0, -3 and 1 items give the
// ids 0 1 | | | 2, first indexes 0, 2, 2, 2, and the connectors into the
// empty lists a count of 0 and the page's row.
TEST_F(MenuLists, AListOfNoItemsTakesNoneOfTheSet) {
  WriteString(kText, "AB");
  const std::int16_t counts[4] = {2, 0, -3, 1};
  for (std::uint32_t j = 0; j < 4; ++j) {
    WriteWords(kPageLists + 24 * j, {100 | 120u << 16, static_cast<std::uint16_t>(counts[j]), 0, 0, 0, kStrings});
    WriteWords(kConnectors + 20 * j, {10 | 77u << 16, 20 | 30u << 16, 40, 0, 0});
  }
  WriteWords(kStrings, {kText, kText, kText, kText});
  WriteWords(kMasks, {0, 0, 0, 0});
  WriteWords(kIds, {0 | 1u << 16, 2});  // connector 2 selects id 2
  BuildMenuLists(kSet, 4, kPageLists, kConnectors, kMasks, kIds);
  EXPECT_EQ(ReadU32(kSet + 852), 3u);
  const std::uint16_t set_counts[4] = {2, 0, 0, 1}, firsts[4] = {0, 2, 2, 2};
  for (std::uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(ReadU16(SetList(j) + 4), set_counts[j]) << j;
    EXPECT_EQ(ReadU16(kSet + 888 + 2 * j), firsts[j]) << j;
  }
  EXPECT_EQ(ReadU16(kSet + 904 + 4), 2u);
  EXPECT_EQ(ReadU16(kSet + 200 + 10), 0u);
  EXPECT_EQ(ReadU16(kSet + 200 + 2), 77u);
  EXPECT_EQ(ReadU16(kSet + 220 + 10), 0u);
  EXPECT_EQ(ReadU16(kSet + 240 + 10), 1u);
  EXPECT_EQ(ReadU16(kSet + 240 + 2), 111u + 24 * 2);
}

// The longest label counts the strings below 0x01FFF800 (one starting at
// 0x01FFF7FF included) and of the list's items only, the pointer past them
// not. Here it is 1 long: with a reveal step of 1 the count goes 1, 2, 3,
// 4 and stops at 4 = 1 + 3, the list being shown on the next update; the
// typing sound plays while the count is at most 1: once.
TEST_F(MenuLists, AppearingListsRevealUpToTheirLongestLabelPlusThree) {
  const std::uint32_t list = 0x350000, h = 0x350100, strings = 0x350200;
  WriteString(0x01FFF7FF, "A");
  WriteString(0x350300, "ABCDEFGHIJ");
  WriteWords(strings, {0x01FFF7FF, 0x350300});
  WriteWords(list, {0, 1, 1u << 16, 0, h, strings});
  WriteF32(0x410084, 1.0f);
  WriteU32(kContext + 40, 3);
  const std::uint32_t before = effects_.Count(9);
  std::vector<float> revealed;
  while (ReadU16(list + 10) == 1 && revealed.size() < 20) {
    UpdateMenuList(list, 0, 0);
    revealed.push_back(ReadF32(list + 12));
  }
  EXPECT_EQ(revealed, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 4.0f}));
  EXPECT_EQ(effects_.Count(9) - before, 1u);
}

// A list without items ignores the buttons (no move sound) and, closing,
// hides on its first update whatever its highlight array holds. A list of
// one item takes them with the sound and stays on it.
TEST_F(MenuLists, ListsOfNoOrOneItemTakeTheButtonsByTheirItems) {
  const std::uint32_t list = 0x350000, h = 0x350100;
  struct Case {
    std::uint16_t count;
    std::uint32_t sounds;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.count);
    WriteWords(list, {0, c.count, 2u << 16, 0, h, 0});
    WriteF32(h, 1.5f);
    const std::uint32_t before = effects_.Count(1);
    UpdateMenuList(list, 1, 2);
    EXPECT_EQ(ReadU16(list + 6), 0u);
    EXPECT_EQ(effects_.Count(1) - before, c.sounds);
    EXPECT_EQ(ReadF32(h), c.count == 0 ? 1.5f : 2.0f);
  }
  WriteF32(0x410090, 0.5f);
  WriteF32(0x410094, 0.1f);
  WriteWords(list, {0, 0, 3u << 16, 0, h, 0});
  WriteF32(h, 1.0f);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadU16(list + 10), 0u);
  EXPECT_EQ(ReadF32(h), 1.0f);
}

// A closing list (state 3) types its labels on as an appearing one does:
// its count grows by g:0x410084 with the typing sound on a frame divisible
// by 3, while its highlights decay. An empty label is 0 long: an appearing
// list of one stops at 0 + 3 and is shown on the next update.
TEST_F(MenuLists, ClosingListsTypeOnAndAnEmptyLabelIsZeroLong) {
  const std::uint32_t list = 0x350000, h = 0x350100, strings = 0x350200, empty = 0x350300;
  WriteF32(0x410084, 1.0f);
  WriteF32(0x410090, 0.5f);
  WriteF32(0x410094, 0.1f);
  WriteString(kText, "AB");
  WriteU8(empty, 0);
  WriteU32(kContext + 40, 3);
  WriteWords(list, {0, 1, 3u << 16, 0, h, strings});
  WriteU32(strings, kText);
  WriteF32(h, 1.0f);
  const std::uint32_t before = effects_.Count(9);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(list + 12), 1.0f);
  EXPECT_EQ(effects_.Count(9) - before, 1u);
  EXPECT_EQ(ReadF32(h), 0.5f);
  EXPECT_EQ(ReadU16(list + 10), 3u);

  WriteWords(list, {0, 1, 1u << 16, 0x40000000, h, strings});  // appearing, 2 revealed
  WriteU32(strings, empty);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(list + 12), 3.0f);
  EXPECT_EQ(ReadU16(list + 10), 1u);
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(list + 12), 3.0f);
  EXPECT_EQ(ReadU16(list + 10), 2u);
  // The longest label is looked for over every item: with an empty first
  // label and "AB" second, 4 revealed still grows to 5.
  WriteWords(list, {0, 2, 1u << 16, 0x40800000, h, strings});
  WriteWords(strings, {empty, kText});
  UpdateMenuList(list, 0, 0);
  EXPECT_EQ(ReadF32(list + 12), 5.0f);
  EXPECT_EQ(ReadU16(list + 10), 1u);
}

// An item easing back whose distance to 1 lands exactly on the zero
// threshold g:0x41008C keeps it: (1.5 - 1) x 0.5 = 0.25 is not below 0.25;
// from 1.4 the distance 0.2 is below it and the item is back at 1.
TEST_F(MenuLists, AHighlightOnTheZeroThresholdKeepsEasing) {
  const std::uint32_t list = 0x350000, h = 0x350100;
  WriteF32(0x410088, 0.5f);
  WriteF32(0x41008C, 0.25f);
  WriteF32(0x410090, 4.0f);  // a neighbour that is no threshold
  struct Case {
    float before, after;
  };
  for (const Case c : {Case{1.5f, 1.25f}, Case{1.4f, 1.0f}}) {
    SCOPED_TRACE(c.before);
    WriteWords(list, {0, 2, 2u << 16, 0, h, 0});
    WriteF32(h + 4, c.before);
    UpdateMenuList(list, 0, 0);
    EXPECT_EQ(ReadF32(h + 4), c.after);
  }
}

// The longest label leaves out the host-text area, 0x01FFF800 to its last
// byte 0x01FFFFFF, and is measured up to 1024 bytes: with a reveal step of 1
// a label of 1100 bytes still reveals from 1026.5 and is shown from 1027;
// a host text alone counts 0 long, so 3 revealed is the end.
TEST_F(MenuLists, TheLongestLabelLeavesOutHostTextsAndStopsAt1024Bytes) {
  const std::uint32_t list = 0x350000, h = 0x350100, strings = 0x350200, longest = 0x351000;
  WriteF32(0x410084, 1.0f);
  WriteString(longest, std::string(1100, 'A'));
  WriteString(0x01FFF800, "ABCDEFG");
  WriteU8(0x01FFFFFF, 'A');
  struct Case {
    std::uint32_t label;
    float revealed, after;
    std::uint16_t state;
  };
  for (const Case c : {Case{longest, 1026.5f, 1027.5f, 1}, Case{longest, 1027.0f, 1027.0f, 2},
                       Case{0x01FFF800, 3.0f, 3.0f, 2}, Case{0x01FFFFFF, 3.0f, 3.0f, 2}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.label << " " << c.revealed);
    WriteWords(list, {0, 1, 1u << 16, 0, h, strings});
    WriteF32(list + 12, c.revealed);
    WriteU32(strings, c.label);
    UpdateMenuList(list, 0, 0);
    EXPECT_EQ(ReadF32(list + 12), c.after);
    EXPECT_EQ(ReadU16(list + 10), c.state);
  }
}

// A set count of 0 or below updates no list, also not the first.
TEST_F(MenuLists, ASetOfNoListsUpdatesNone) {
  BuildThree(0);
  WriteF32(0x410084, 1.0f);
  for (const std::int32_t count : {0, -2}) {
    SCOPED_TRACE(count);
    WriteU32(kSet + 4, static_cast<std::uint32_t>(count));
    WriteU16(SetList(0) + 10, 1);
    WriteF32(SetList(0) + 12, 0.0f);
    UpdateMenuLists(kSet, 0);
    EXPECT_EQ(ReadF32(SetList(0) + 12), 0.0f);
    EXPECT_EQ(ReadU16(SetList(0) + 10), 1u);
  }
}

// The text and connector passes are 640 x 448 frames whatever the screen
// (FRAME_2 width 10, SCISSOR_2 to 639, 447, XYOFFSET_2 for 640 x 448), and
// a pass that would draw nothing is not linked.
TEST_F(MenuLists, ListPassesAreFramesOf640By448LinkedWhenTheyDrawSomething) {
  WriteU16(kContext + 112, 512);
  WriteU16(kContext + 114, 224);
  WriteF32(0x4100C0, 100.0f);
  BuildThree(0);
  const Writes environment = {{0x4D, 10ull << 16},
                              {0x41, 639ull << 16 | 447ull << 48},
                              {0x19, (0x8000u - 8 * 640) | std::uint64_t{0x8000u - 8 * 448} << 32}};
  struct Case {
    std::uint16_t state;
    float level;
    std::size_t passes;
  };
  for (const Case c : {Case{2, 0.0f, 1}, Case{0, 1.0f, 1}, Case{2, 1.0f, 2}, Case{0, 0.0f, 0}}) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.level);
    WriteU16(SetList(0) + 10, c.state);
    WriteF32(kSet + 200 + 12, c.level);
    NewTable();
    DrawMenuListSet(kTable, 0, kSet);
    const Writes w = Kicked();
    std::size_t passes = 0;
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (it->first != 0x4D) continue;
      ++passes;
      ASSERT_GE(static_cast<std::size_t>(w.end() - it), environment.size());
      EXPECT_EQ(Writes(it, it + 3), environment);
    }
    EXPECT_EQ(passes, c.passes);
    if (c.passes == 0) EXPECT_TRUE(w.empty());
  }
}

TEST_F(MenuLists, CursorGlidesOverItsFramesAndLeavesATrail) {
  const std::uint32_t trail = 0x350000;
  InitCursorTrail(trail);
  EXPECT_EQ(ReadU32(trail + 20), 0x71F06BF0u);
  StartCursorMove(trail, 1, 0, 0);  // jump to the top-left
  UpdateCursorTrail(trail);
  EXPECT_EQ(ReadU32(trail + 20), 0x72006C00u);
  struct Case {
    std::int32_t x, y;
    std::uint16_t frames;
  };
  for (const Case& c : {Case{1600, 0, 5}, Case{1600, 160, 4}, Case{0, 0, 5}}) {
    SCOPED_TRACE(c.x);
    MoveCursorTo(trail, c.x, c.y);
    EXPECT_EQ(ReadU16(trail + 6), c.frames);
    std::uint32_t updates = 0;
    while (ReadU16(trail) != 0 && updates < 20) {
      UpdateCursorTrail(trail);
      ++updates;
    }
    EXPECT_EQ(updates, c.frames);
    EXPECT_EQ(ReadU32(trail + 20), static_cast<std::uint32_t>(c.x + 0x6C00) | static_cast<std::uint32_t>(c.y + 0x7200) << 16);
  }
  // The trail: the current crosshair and older vertical lines while X moved.
  NewTable();
  DrawCursorTrail(kTable, 0, trail);
  const auto xyz3 = ValuesOf(Kicked(), kXyz3);
  EXPECT_GE(xyz3.size(), 3u);
  EXPECT_EQ(xyz3[0], 0x6C00u | 0x7200ull << 16);  // vertical line of the current X from the top
}

// A move of 4 frames from (27648, 29184): X up by 100, Y down by 50, so the
// distance is 100 and d = 25 per frame. Y lands exactly on its target at
// frame 2 (t = o counts as reached: its history bit stays clear) and holds
// there; X steps 27673, 27698, 27723. Each frame the older positions move
// down the list and the histories shift.
TEST_F(MenuLists, EachAxisStepsTowardItsOwnTargetFrameByFrame) {
  const std::uint32_t trail = 0x350000;
  InitCursorTrail(trail);
  StartCursorMove(trail, 1, 0, 0);
  UpdateCursorTrail(trail);
  ASSERT_EQ(ReadU32(trail + 20), 0x72006C00u);
  for (int i = 0; i < 9; ++i) UpdateCursorTrail(trail);  // the histories run out
  ASSERT_EQ(ReadU16(trail + 8) | ReadU16(trail + 10), 0u);
  StartCursorMove(trail, 4, 100, -50);
  EXPECT_EQ(ReadU16(trail + 0), 3u);
  EXPECT_EQ(ReadU16(trail + 2), 100u);
  EXPECT_EQ(ReadU32(trail + 16), 27748u | 29134u << 16);
  struct Frame {
    std::uint16_t x, y, history_x, history_y;
  };
  const Frame frames[] = {{27673, 29159, 0b11, 0b11}, {27698, 29134, 0b111, 0b110},
                          {27723, 29134, 0b1111, 0b1100}, {27748, 29134, 0b11110, 0b11000}};
  std::uint32_t previous = ReadU32(trail + 20);
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.x);
    UpdateCursorTrail(trail);
    EXPECT_EQ(ReadU16(trail + 20), f.x);
    EXPECT_EQ(ReadU16(trail + 22), f.y);
    EXPECT_EQ(ReadU32(trail + 24), previous) << "the position before moves down one place";
    EXPECT_EQ(ReadU16(trail + 8), f.history_x);
    EXPECT_EQ(ReadU16(trail + 10), f.history_y);
    previous = ReadU32(trail + 20);
  }
  EXPECT_EQ(ReadU16(trail + 0), 0u) << "the move ends on its last frame";
}

// Histories reach 9 bits, so the oldest of the ten positions (k = 9) draws
// its line; X positions keep their low bit.
TEST_F(MenuLists, TheOldestTrailPositionDrawsAndOddPositionsStayOdd) {
  WriteF32(0x4100E8, 0.0f);
  const std::uint32_t trail = 0x350000;
  WriteU16(trail + 8, 0x100);
  WriteU16(trail + 10, 0);
  for (std::uint32_t k = 0; k < 10; ++k) WriteU32(trail + 20 + 4 * k, (0x7001 + 0x100 * k) | 0x7401u << 16);
  DrawCursorTrail(kTable, 0, trail);
  EXPECT_EQ(ValuesOf(Kicked(), kXyz3),
            (std::vector<std::uint64_t>{0x7001u | 0x7200ull << 16, 0x6C00u | 0x7401ull << 16, 0x7901u | 0x7200ull << 16}));
}

// A connector with three items: rows F = 30 x 16 + 0x7200 + 384 i, the
// connecting row R = 50 x 16 + 0x7200 inserted before row 1 (the first at
// or below it), the last position 16 further. Highlights 1, 2, 0.5: the
// segment above R takes the largest from the top (1), those below it the
// largest from themselves down (2, 0.5); the row the largest of all (2).
// At v = 1 the line colours are 0x765834 for 1, 0xABABAB for 2 and half of
// 0x765834 for 0.5; with D = 1 the glow bars' are 0x080808, 0xA0A0A0 and
// 0x040404. Bars: the row's horizontal, then per item its segment's
// vertical and its tick's horizontal.
// A set of n lists draws its n - 1 connectors, each only with a level above
// 0; the record after them is never drawn. Connector j here starts its row
// at x 10 + 10 j: the first XYZ3 after each connector's ALPHA_2 tells which.
TEST_F(MenuLists, TheSetDrawsItsConnectorsBetweenListsWithALevelAboveZero) {
  WriteF32(0x410050, 0.0f);
  const std::uint32_t h = 0x350100;
  WriteF32(h, 1.0f);
  WriteF32(h + 4, 2.0f);
  WriteF32(h + 8, 0.5f);
  struct Case {
    float levels[3];
    std::vector<std::uint64_t> rows;  // x of the drawn connectors, in order
  };
  const Case cases[] = {
      {{1.0f, 0.0f, 1.0f}, {10}},
      {{1.0f, 0.5f, 1.0f}, {10, 20}},
      {{0.0f, 0.0f, 1.0f}, {}},
      {{-1.0f, 0.25f, 0.0f}, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels[0] << " " << c.levels[1] << " " << c.levels[2]);
    BuildThree(0);
    for (std::uint32_t j = 0; j < 3; ++j) {
      WriteU16(SetList(j) + 10, 0);  // no list texts
      const std::uint32_t x = 10 + 10 * j;
      WriteWords(kSet + 200 + 20 * j, {x | 50u << 16, 20 | 30u << 16, 40 | 3u << 16, 0, h});
      WriteF32(kSet + 200 + 20 * j + 12, c.levels[j]);
    }
    NewTable();
    DrawMenuListSet(kTable, 0, kSet);
    const Writes w = Kicked();
    std::vector<std::uint64_t> rows;
    for (auto it = w.begin(); it != w.end(); ++it) {
      if (*it != std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068u}) continue;
      const auto xyz = std::find_if(it, w.end(), [](const auto& rw) { return rw.first == kXyz3; });
      ASSERT_NE(xyz, w.end());
      rows.push_back(((xyz->second & 0xFFFF) - 0x6C00) / 16);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// Line colours: a = min(h, 2v) below 1 lerps black to 0x765834, from 1 on
// 0x765834 to 0xABABAB by a - 1 (lerp factor x 4096, channels shifted down
// by 12 bits).
TEST_F(MenuLists, ConnectorLinesLerpFromBlackThenToGrey) {
  struct Case {
    float h, v;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0x000000},
      {4092.0f / 4096.0f, 1.0f, 0x755733},  // 118, 88, 52 x 4092 / 4096, rounded down
      {2.0f, 0.2f, 0x2F2314},               // a = 2v = 0.4: factor 1638
      {1.5f, 1.0f, 0x90816F},               // halfway to the grey
      {2.0f, 1.0f, 0xABABAB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << " " << c.v);
    EXPECT_EQ(ConnectorColor(c.h, c.v), c.colour);
  }
}

TEST_F(MenuLists, AConnectorJoinsTheRowToTheNextListsItems) {
  WriteF32(0x410050, 0.0f);  // pulse 0.5: the bars' D = 0.5 x 1 + 0.5 = 1
  WriteF32(0x4100CC, 1.0f);
  WriteF32(0x4100D0, 0.5f);
  const std::uint32_t c = 0x350000, h = 0x350100, p = 0x351000;
  WriteWords(c, {10 | 50u << 16, 20 | 30u << 16, 40 | 3u << 16, 0, h});
  WriteF32(h, 1.0f);
  WriteF32(h + 4, 2.0f);
  WriteF32(h + 8, 0.5f);
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  const std::uint32_t x0 = 0x6C00 + 160, xs = 0x6C00 + 320, xe = 0x6C00 + 640;
  const std::uint32_t f = 0x7200 + 480, r = 0x7200 + 800;
  const auto records = test::DecodeGifList(ReadBytes(p, DrawListConnector(1.0f, p, c) - p));
  const Writes w = test::GifRegisterWrites(records);
  ASSERT_GE(w.size(), 1u + 21 + 1);
  EXPECT_EQ(w[0], (std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068u}));
  const Writes lines(w.begin() + 1, w.begin() + 22);
  EXPECT_EQ(lines, (Writes{{kRgbaq, 0xABABAB}, {kXyz3, xy(x0, r)},       {kXyz2, xy(xs, r)},
                           {kRgbaq, 0x765834}, {kXyz3, xy(xs, f)},       {kXyz2, xy(xs, r)},
                           {kRgbaq, 0xABABAB}, {kXyz3, xy(xs, r)},       {kXyz2, xy(xs, f + 384)},
                           {kRgbaq, 0x3B2C1A}, {kXyz3, xy(xs, f + 384)}, {kXyz2, xy(xs, f + 768 + 16)},
                           {kRgbaq, 0x765834}, {kXyz3, xy(xs + 16, f)},  {kXyz2, xy(xe, f)},
                           {kRgbaq, 0xABABAB}, {kXyz3, xy(xs + 16, f + 384)}, {kXyz2, xy(xe, f + 384)},
                           {kRgbaq, 0x3B2C1A}, {kXyz3, xy(xs + 16, f + 768)}, {kXyz2, xy(xe, f + 768)}}));
  EXPECT_EQ(w[22].first, kTex02);
  const Writes bars(w.begin() + 23, w.end());
  EXPECT_EQ(ValuesOf(bars, kRgbaq), (std::vector<std::uint64_t>{0xA0A0A0, 0x080808, 0x080808, 0xA0A0A0, 0xA0A0A0,
                                                                  0x040404, 0x040404}));
  // The row's bar (horizontal, 160 long) and the first segment's (vertical,
  // from F down to R).
  const Writes row_bar(bars.begin(), bars.begin() + 14);
  EXPECT_EQ(row_bar, (Writes{{kPrim, 0x356}, {kRgbaq, 0xA0A0A0},
                             {kUv, xy(1256, 2920)}, {kXyz3, xy(x0 - 64, r - 80)}, {kUv, xy(1344, 3064)}, {kXyz2, xy(x0, r + 80)},
                             {kUv, xy(1344, 2920)}, {kXyz3, xy(x0, r - 80)}, {kUv, xy(1344, 3064)}, {kXyz2, xy(xs, r + 80)},
                             {kUv, xy(1344, 2920)}, {kXyz3, xy(xs, r - 80)}, {kUv, xy(1432, 3064)}, {kXyz2, xy(xs + 64, r + 80)}}));
  const Writes segment_bar(bars.begin() + 14, bars.begin() + 20);
  EXPECT_EQ(segment_bar, (Writes{{kPrim, 0x356}, {kRgbaq, 0x080808}, {kUv, xy(1256, 2992)}, {kXyz3, xy(xs - 64, f)},
                                 {kUv, xy(1432, 2992)}, {kXyz2, xy(xs + 64, r)}}));
  // Tags: the ALPHA_2 and TEX0_2 A+D tags and every bar's carry EOP, so does
  // the line list of 2n + 1 loops.
  std::vector<std::uint32_t> loops;
  for (const test::GifRecord& rec : records) {
    if (rec.kind == test::GifRecord::kTag) {
      EXPECT_TRUE(rec.eop);
      loops.push_back(rec.nloop);
    }
  }
  EXPECT_EQ(loops, (std::vector<std::uint32_t>{1, 7, 1, 1, 1, 1, 1, 1, 1, 1}));
  // A highlight of 0 draws its lines black and leaves its bars out; no items, nothing.
  WriteF32(h + 8, 0.0f);
  EXPECT_EQ(ValuesOf(test::GifRegisterWrites(test::DecodeGifList(ReadBytes(p, DrawListConnector(1.0f, p, c) - p))), kRgbaq)
                .size(),
            7u + 5);
  WriteU16(c + 10, 0);
  EXPECT_EQ(DrawListConnector(1.0f, p, c), p);
}

// The spine's segments take their levels by the inserted row: above it from
// the top item down to the segment's own, from it on from the segment's
// item to the last. Highlights 2, 1, 0.5 at v = 1: the segment above the
// row is 0xABABAB (2), the next ones 0x765834 (1, not the 2 above) and
// 0x3B2C1A (0.5); the same when the row lies exactly on item 1's row (it
// goes before it). Bars (D = 1): the row's from x0 - 64 to the spine + 64,
// each segment's vertical one along the spine, each tick's from the spine
// - 64 to the tick's end + 64, 80 above and below its row.
TEST_F(MenuLists, SpineSegmentsTakeTheirLevelsOnTheirSideOfTheRow) {
  WriteF32(0x410050, 0.0f);
  WriteF32(0x4100CC, 0.0f);
  WriteF32(0x4100D0, 1.0f);
  const std::uint32_t c = 0x350000, h = 0x350100, p = 0x351000;
  WriteF32(h, 2.0f);
  WriteF32(h + 4, 1.0f);
  WriteF32(h + 8, 0.5f);
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  const std::uint32_t x0 = 0x6C00 + 160, xs = 0x6C00 + 320, xe = 0x6C00 + 640, f = 0x7200 + 480;
  struct Case {
    std::uint16_t row;  // pixels
    std::uint32_t r;
  };
  for (const Case k : {Case{50, 0x7200 + 800}, Case{54, f + 384}}) {
    SCOPED_TRACE(k.row);
    WriteWords(c, {10 | std::uint32_t{k.row} << 16, 20 | 30u << 16, 40 | 3u << 16, 0, h});
    const auto records = test::DecodeGifList(ReadBytes(p, DrawListConnector(1.0f, p, c) - p));
    const Writes w = test::GifRegisterWrites(records);
    // Only the lines' A+D tag sets a primitive: lines (PRIM 0x24A).
    std::vector<std::uint32_t> prims;
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag && r.pre) prims.push_back(r.prim);
    }
    EXPECT_EQ(prims, (std::vector<std::uint32_t>{0x24A}));
    const auto colours = ValuesOf(w, kRgbaq);
    ASSERT_GE(colours.size(), 4u);
    EXPECT_EQ(std::vector<std::uint64_t>(colours.begin(), colours.begin() + 4),
              (std::vector<std::uint64_t>{0xABABAB, 0xABABAB, 0x765834, 0x3B2C1A}));
    // Each bar's first and last corner, in the order drawn.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bars;
    const auto tex = std::find_if(w.begin(), w.end(), [](const auto& rw) { return rw.first == kTex02; });
    for (auto it = tex; it != w.end(); ++it) {
      if (it->first == kPrim) bars.push_back({0, 0});
      if (bars.empty()) continue;
      if (it->first == kXyz3 && bars.back().first == 0) bars.back().first = it->second;
      if (it->first == kXyz2) bars.back().second = it->second;
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {xy(x0 - 64, k.r - 80), xy(xs + 64, k.r + 80)},
        {xy(xs - 64, f), xy(xs + 64, k.r)},
        {xy(xs - 64, f - 80), xy(xe + 64, f + 80)},
        {xy(xs - 64, k.r), xy(xs + 64, f + 384)},
        {xy(xs - 64, f + 384 - 80), xy(xe + 64, f + 384 + 80)},
        {xy(xs - 64, f + 384), xy(xs + 64, f + 768 + 16)},
        {xy(xs - 64, f + 768 - 80), xy(xe + 64, f + 768 + 80)},
    };
    EXPECT_EQ(bars, expected);
  }
}

// A bar as long as it is high (here of no length at all) is drawn upright:
// one strip of six registers from (x - 64, y) to (x + 64, y + ly).
TEST_F(MenuLists, AGlowBarNoLongerThanHighIsUpright) {
  const std::uint32_t p = 0x351000;
  const auto records = test::DecodeGifList(ReadBytes(p, WriteGlowBar(1.0f, 1.0f, p, 0x7000, 0x7400, 0, 0) - p));
  ASSERT_EQ(records.empty(), false);
  EXPECT_EQ(records.front().kind, test::GifRecord::kTag);
  EXPECT_EQ(records.front().nreg, 6u);
  const Writes w = test::GifRegisterWrites(records);
  EXPECT_EQ(ValuesOf(w, kXyz3), (std::vector<std::uint64_t>{(0x7000 - 64) | (std::uint64_t{0x7400} << 16)}));
  EXPECT_EQ(ValuesOf(w, kXyz2), (std::vector<std::uint64_t>{(0x7000 + 64) | (std::uint64_t{0x7400} << 16)}));
}

// The trail: both full-screen lines of the current position, then for
// position k the vertical line when X history bit k - 1 is set and the
// horizontal one when Y's is, until no history bit remains; colours from
// 0x005E4021 toward black by k x g:0x4100E8 (0.25: 0x463018, 0x2F2010,
// 0x171008 after the arithmetic shift). Five lines: one padding word.
TEST_F(MenuLists, TheCursorTrailDrawsItsHistoryLinesFadingOut) {
  WriteF32(0x4100E8, 0.25f);
  const std::uint32_t trail = 0x350000;
  WriteU16(trail + 8, 0b101);
  WriteU16(trail + 10, 0b010);
  for (std::uint32_t k = 0; k < 10; ++k) WriteU32(trail + 20 + 4 * k, (0x7000 + 0x100 * k) | (0x7400 + 0x80 * k) << 16);
  DrawCursorTrail(kTable, 0, trail);
  const Writes all = Kicked();
  ASSERT_GE(all.size(), 9u + 1 + 15);
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  const Writes w(all.begin() + 9, all.end());
  EXPECT_EQ(w, (Writes{{0x43, 0x8000000068u},
                       {kRgbaq, 0x5E4021}, {kXyz3, xy(0x7000, 0x7200)}, {kXyz2, xy(0x7000, 0x8E00)},
                       {kRgbaq, 0x5E4021}, {kXyz3, xy(0x6C00, 0x7400)}, {kXyz2, xy(0x9400, 0x7400)},
                       {kRgbaq, 0x463018}, {kXyz3, xy(0x7100, 0x7200)}, {kXyz2, xy(0x7100, 0x8E00)},
                       {kRgbaq, 0x2F2010}, {kXyz3, xy(0x6C00, 0x7500)}, {kXyz2, xy(0x9400, 0x7500)},
                       {kRgbaq, 0x171008}, {kXyz3, xy(0x7300, 0x7200)}, {kXyz2, xy(0x7300, 0x8E00)}}));
  // The environment is the 640 x 448 one at block 0.
  EXPECT_EQ(all[0], (std::pair<std::uint32_t, std::uint64_t>{0x4D, 10ull << 16}));
}

// A move marks the axes whose target differs from the current position
// (history bit 0 of each), its distance the larger difference and its
// duration at least 1 frame. A glide of 100 across and 1000 down over 10
// frames moves both by 100 on its first frame: across that lands exactly on
// the target, which counts as passed (no new history bit), down it is
// short of it (a new bit). Histories shift by one bit per update (kept to
// 9 bits) while either is not 0, and the ten positions by one.
TEST_F(MenuLists, CursorMovesMarkTheirAxesAndShiftTheirHistories) {
  const std::uint32_t trail = 0x350000;
  const auto words = [&](std::uint32_t n) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(ReadU32(trail + 4 * i));
    return v;
  };
  InitCursorTrail(trail);
  StartCursorMove(trail, 1, 0, 0);
  UpdateCursorTrail(trail);  // at the top-left, histories 2 and 2
  StartCursorMove(trail, 0, 320, 0);
  EXPECT_EQ(words(5),
            (std::vector<std::uint32_t>{1 | 320u << 16, 0 | 1u << 16, 3 | 2u << 16, 0x72006C00u, 0x72006D40u}));
  UpdateCursorTrail(trail);  // at (320, 0), histories 6 and 4
  StartCursorMove(trail, 10, 420, 1000);
  EXPECT_EQ(words(3), (std::vector<std::uint32_t>{3 | 1000u << 16, 0 | 10u << 16, 7 | 5u << 16}));
  UpdateCursorTrail(trail);
  EXPECT_EQ(words(3), (std::vector<std::uint32_t>{3 | 1000u << 16, 1 | 10u << 16, 14 | 11u << 16}));
  EXPECT_EQ(ReadU32(trail + 20), (0x6C00u + 420) | (0x7200u + 100) << 16);
  EXPECT_EQ(ReadU32(trail + 24), 0x72006D40u);

  // Shifts: a Y history alone shifts too; bits above 9 fall out; position
  // k takes position k - 1 and nothing past the tenth is written.
  for (std::uint32_t k = 0; k < 11; ++k) WriteU32(trail + 20 + 4 * k, 0x70007000u + k);
  WriteWords(trail, {0, 0, 0 | 1u << 16});
  UpdateCursorTrail(trail);
  EXPECT_EQ(ReadU32(trail + 8), 0u | 2u << 16);
  for (std::uint32_t k = 1; k < 10; ++k) EXPECT_EQ(ReadU32(trail + 20 + 4 * k), 0x70007000u + k - 1) << k;
  EXPECT_EQ(ReadU32(trail + 20), 0x70007000u);
  EXPECT_EQ(ReadU32(trail + 60), 0x70007000u + 10);
  WriteU32(trail + 8, 0x101 | 2u << 16);
  UpdateCursorTrail(trail);
  EXPECT_EQ(ReadU32(trail + 8), 2u | 4u << 16);
}

// A glide's frames are its distance from the current position over 288:
// 1439 units take 4 frames, 1440 take 5, across or down.
TEST_F(MenuLists, CursorGlideFramesCountFromTheCurrentPosition) {
  const std::uint32_t trail = 0x350000;
  struct Case {
    std::uint32_t position;
    std::int32_t x, y;
    std::uint16_t frames;
  };
  for (const Case& c : {Case{0x72006C00u, 1439, 0, 4}, Case{0x72006C01u, 1440, 0, 4}, Case{0x72006C00u, 0, 1440, 5},
                        Case{0x72016C00u, 0, 1440, 4}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.position << std::dec << " " << c.x << " " << c.y);
    InitCursorTrail(trail);
    WriteU32(trail + 20, c.position);
    MoveCursorTo(trail, c.x, c.y);
    EXPECT_EQ(ReadU16(trail + 6), c.frames);
  }
}

// Only an axis whose target differs from the start moves, by its whole
// coordinate: from (0x6C01, 0x7200) a move to (1, 16) leaves the odd X in
// place and moves Y by 16 (axes 2, distance 16, only the Y history marked).
TEST_F(MenuLists, ACursorMoveMovesOnlyTheAxesThatDiffer) {
  const std::uint32_t trail = 0x350000;
  InitCursorTrail(trail);
  WriteU32(trail + 20, 0x72006C01u);
  StartCursorMove(trail, 4, 1, 16);
  EXPECT_EQ(ReadU16(trail), 2u);
  EXPECT_EQ(ReadU16(trail + 2), 16u);
  EXPECT_EQ(ReadU16(trail + 8), 0u);
  EXPECT_EQ(ReadU16(trail + 10), 1u);
}

// MoveCursorTo takes one frame per 288 units (18 pixels) of the larger
// distance, rounded down, and at least 4.
TEST_F(MenuLists, CursorMovesTakeAFramePerEighteenPixels) {
  const std::uint32_t trail = 0x350000;
  struct Case {
    std::int32_t x, y;
    std::uint16_t frames;
  };
  for (const Case c : {Case{1728, 0, 6}, Case{0, 1727, 5}, Case{1435, 0, 4}, Case{1151, 100, 4}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    InitCursorTrail(trail);
    WriteU32(trail + 20, 0x72006C00u);
    MoveCursorTo(trail, c.x, c.y);
    EXPECT_EQ(ReadU16(trail + 6), c.frames);
  }
}

// The trail's pass: the 640 x 448 frame whatever the screen, then its lines
// (PRIM 0x24A) after the ALPHA_2 write.
TEST_F(MenuLists, TheCursorTrailIsAFrameOf640By448OfLines) {
  WriteU16(kContext + 112, 512);
  WriteU16(kContext + 114, 224);
  const std::uint32_t trail = 0x350000;
  InitCursorTrail(trail);
  DrawCursorTrail(kTable, 0, trail);
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  const auto records = walk.GifRecords();
  const Writes w = test::GifRegisterWrites(records);
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(Writes(w.begin(), w.begin() + 3),
            (Writes{{0x4D, 10ull << 16},
                    {0x41, 639ull << 16 | 447ull << 48},
                    {0x19, (0x8000u - 8 * 640) | std::uint64_t{0x8000u - 8 * 448} << 32}}));
  std::vector<std::uint32_t> prims;
  for (const test::GifRecord& r : records) {
    if (r.kind == test::GifRecord::kTag && r.pre) prims.push_back(r.prim);
  }
  EXPECT_EQ(prims, (std::vector<std::uint32_t>{0x24A}));
}

// Timers: A (+76) and B (+80) run by g:0x410110 / g:0x410114 with option
// bit 2 while flags bits 8 / 9 are set; C (+84) by g:0x410118 with option
// bit 3 while bit 10 is set. Flags bit 15 ticks sound (0, 9) on even frames.
// With option bit 1 the trail (+96) is updated.
TEST_F(MenuLists, PanelTimersRunByTheirOptionAndFlagBits) {
  WriteF32(0x410110, 1.0f);
  WriteF32(0x410114, 2.0f);
  WriteF32(0x410118, 4.0f);
  const std::uint32_t panel = 0x360000, trail = 0x361000;
  struct Case {
    std::uint16_t flags, options;
    float a, b, c;
    std::uint32_t frame, ticks;
    bool trail_moved;
  };
  const Case cases[] = {
      {0x0100, 4, 1, 0, 0, 0, 0, false},       {0x0200, 4, 0, 2, 0, 0, 0, false},
      {0x0700, 8, 0, 0, 4, 0, 0, false},       {0x0700, 12, 1, 2, 4, 0, 0, false},
      {0x0300, 8, 0, 0, 0, 0, 0, false},       {0x8000, 2, 0, 0, 0, 2, 1, true},
      {0x8000, 0, 0, 0, 0, 3, 0, false},
      // Only their own option and flag bits count: not the draw option
      // (bit 0) nor the opening flag (bit 0).
      {0x0700, 1, 0, 0, 0, 0, 0, false},       {0x0001, 12, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " options " << c.options);
    guest::GuestMemory::Instance().Fill(panel, 0, 100);
    WriteU16(panel, c.flags);
    WriteU16(panel + 2, c.options);
    WriteU32(panel + 96, trail);
    InitCursorTrail(trail);
    WriteU16(trail + 8, 1);  // a history bit: an update shifts it
    WriteU32(kContext + 40, c.frame);
    const std::uint32_t before = effects_.Count(9);
    UpdateMenuPanel(panel);
    EXPECT_EQ(ReadF32(panel + 76), c.a);
    EXPECT_EQ(ReadF32(panel + 80), c.b);
    EXPECT_EQ(ReadF32(panel + 84), c.c);
    EXPECT_EQ(effects_.Count(9) - before, c.ticks);
    EXPECT_EQ(ReadU16(trail + 8), c.trail_moved ? 2u : 1u);
    EXPECT_EQ(ReadU16(panel), c.flags);
  }
}

// Opening: value i = (time - rect i's delay at +12) x 6; bits 8 and 9 once
// the value of rectangle min(count - 1, 2) reaches g:0x41010C. Closing:
// every value 1 - time x 6, 0 and bit 3 once that is below 0.
TEST_F(MenuLists, PanelValuesFollowTheTimeAndTheThirdRectangle) {
  const std::uint32_t panel = 0x360000, rects = 0x361000;
  WriteF32(0x410108, 0.125f);
  const float delays[4] = {0.25f, 0.0f, 0.125f, 0.25f};
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(rects + 16 * i + 12, delays[i]);
  struct Case {
    std::int32_t count;
    float threshold;
    std::vector<float> values;  // after two updates (time 0.25)
    std::uint16_t flags;
  };
  // Time 0.25: values 0, 1.5, 0.75, 0. Two rectangles: the second (1.5)
  // decides, not the first (0), and is the last; four: the third (0.75),
  // also when it lies on the threshold, the last 0.
  const std::vector<float> four{0.0f, 1.5f, 0.75f, 0.0f};
  for (const Case& c : {Case{2, 0.5f, {0.0f, 1.5f}, 0x4704}, Case{4, 0.5f, four, 0x0301}, Case{4, 0.75f, four, 0x0301},
                        Case{4, 1.0f, four, 0x0001}}) {
    SCOPED_TRACE(testing::Message() << c.count << " threshold " << c.threshold);
    WriteF32(0x41010C, c.threshold);
    InitMenuPanel(panel, c.count, rects, 0);
    UpdateMenuPanel(panel);
    UpdateMenuPanel(panel);
    EXPECT_EQ(ReadF32(panel + 8), 0.25f);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(ReadF32(panel + 12 + 4 * static_cast<std::uint32_t>(i)), c.values[i]) << i;
    EXPECT_EQ(ReadU16(panel), c.flags);
  }
  // A panel holds at most 16 rectangles.
  InitMenuPanel(panel, 20, rects, 0);
  EXPECT_EQ(ReadU32(panel + 4), 16u);
  InitMenuPanel(panel, 16, rects, 0);
  EXPECT_EQ(ReadU32(panel + 4), 16u);
  // With four rectangles the third is still 0 after one update (time 0.125).
  InitMenuPanel(panel, 4, rects, 0);
  UpdateMenuPanel(panel);
  EXPECT_EQ(ReadU16(panel) & 0x300u, 0u);
  SetMenuPanelState(panel, 1);
  WriteF32(panel + 12 + 16, 7.0f);  // the word after the four values is none of them
  UpdateMenuPanel(panel);  // time 0.125: 1 - 0.75 = 0.25
  EXPECT_EQ(ReadF32(panel + 12 + 12), 0.25f);
  EXPECT_EQ(ReadF32(panel + 12 + 16), 7.0f);
  EXPECT_EQ(ReadU16(panel), 2u);
  UpdateMenuPanel(panel);  // 1 - 1.5 is below 0: 0, closed
  EXPECT_EQ(ReadF32(panel + 12), 0.0f);
  EXPECT_EQ(ReadU16(panel), 8u);
}

TEST_F(MenuLists, PanelsOpenWithOneSoundAndClose) {
  const std::uint32_t panel = 0x360000, rects = 0x361000;
  WriteF32(0x410108, 0.05f);
  WriteF32(0x41010C, 0.5f);
  for (std::uint32_t i = 0; i < 3; ++i) {
    WriteU16(rects + 16 * i + 4, 320);
    WriteU16(rects + 16 * i + 6, 160);
    WriteF32(rects + 16 * i + 12, 0.02f * static_cast<float>(i));
  }
  InitMenuPanel(panel, 3, rects, 0);
  EXPECT_EQ(ReadU16(panel), 1u);
  int opened_at = -1, sound_at = -1;
  for (int frame = 0; frame < 60 && opened_at < 0; ++frame) {
    const std::uint32_t before = effects_.Count(13);
    UpdateMenuPanel(panel);
    if (effects_.Count(13) != before) {
      EXPECT_EQ(sound_at, -1);
      sound_at = frame;
      EXPECT_GE(ReadF32(panel + 12 + 8), 0.75f);
    }
    if (ReadU16(panel) & 4u) opened_at = frame;
  }
  EXPECT_EQ(effects_.Count(13), 1u);
  EXPECT_GE(sound_at, 0);
  ASSERT_GE(opened_at, 0);
  EXPECT_GE(ReadF32(panel + 12 + 8), 1.0f);
  EXPECT_EQ(ReadU16(panel) & 0x300u, 0x300u);
  EXPECT_EQ(ReadU16(panel) & 1u, 0u);
  SetMenuPanelState(panel, 1);
  for (int i = 0; i < 10; ++i) UpdateMenuPanel(panel);
  EXPECT_EQ(ReadU16(panel), 8u);
  EXPECT_EQ(ReadF32(panel + 12), 0.0f);
}

// One rectangle without delay: its value is time x 6, and each bound is
// reached on equality. A step of 0.125 makes it 0.75: the open sound plays
// and bits 10 and 14 are set, the panel still opening; a step of 1/6 makes
// it 1.0 (also under the FPU's truncation): opened as well. Closing, 1 -
// time x 6 = 0 is not below 0: the values are 0 but the panel goes on
// closing.
TEST_F(MenuLists, PanelBoundsAreReachedOnEquality) {
  const std::uint32_t panel = 0x360000, rects = 0x361000;
  WriteF32(0x41010C, 2.0f);  // bits 8 and 9 out of the way
  struct Case {
    float step;
    std::int32_t request;  // -1: opening
    std::uint16_t flags;
    std::uint32_t sounds;
  };
  const Case cases[] = {
      {0.125f, -1, 0x4401, 1}, {1.0f / 6.0f, -1, 0x4404, 1}, {1.0f / 6.0f, 1, 0x0002, 0}, {0.125f, 1, 0x0002, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " request " << c.request);
    WriteF32(0x410108, c.step);
    InitMenuPanel(panel, 1, rects, 0);
    if (c.request >= 0) SetMenuPanelState(panel, c.request);
    const std::uint32_t before = effects_.Count(13);
    UpdateMenuPanel(panel);
    EXPECT_EQ(ReadU16(panel), c.flags);
    EXPECT_EQ(effects_.Count(13) - before, c.sounds);
  }
  // 1 - 0.125 x 6 = 0.25 closing.
  EXPECT_EQ(ReadF32(panel + 12), 0.25f);
  // An opened panel (flags 4) is neither opening nor closing: its update
  // leaves time, values and flags.
  WriteU16(panel, 4);
  WriteF32(panel + 8, 0.5f);
  WriteF32(panel + 12, 1.5f);
  UpdateMenuPanel(panel);
  EXPECT_EQ(ReadU16(panel), 4u);
  EXPECT_EQ(ReadF32(panel + 8), 0.5f);
  EXPECT_EQ(ReadF32(panel + 12), 1.5f);
}

// An opening panel updates the values of at most 16 rectangles, the 16th
// being its last; a count word above 16 leaves the word after the values
// (timer A) alone.
TEST_F(MenuLists, AnOpeningPanelUpdatesAtMostSixteenValues) {
  const std::uint32_t panel = 0x360000, rects = 0x361000;
  WriteF32(0x410108, 0.125f);
  WriteF32(0x41010C, 2.0f);
  for (std::uint32_t i = 0; i < 17; ++i) WriteF32(rects + 16 * i + 12, 0.0f);
  for (const std::uint32_t count : {16u, 17u}) {
    SCOPED_TRACE(count);
    InitMenuPanel(panel, 16, rects, 0);
    WriteU32(panel + 4, count);
    WriteF32(panel + 76, 9.0f);
    const std::uint32_t before = effects_.Count(13);
    UpdateMenuPanel(panel);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadF32(panel + 12 + 4 * i), 0.75f) << i;
    EXPECT_EQ(ReadF32(panel + 76), 9.0f);
    EXPECT_EQ(effects_.Count(13) - before, 1u);
  }
}

// A panel of no rectangles is not stepped, opening or closing: its time,
// flags and values stay and no sound plays.
TEST_F(MenuLists, APanelOfNoRectanglesIsNotStepped) {
  const std::uint32_t panel = 0x360000, rects = 0x361000;
  WriteF32(0x410108, 0.25f);
  WriteF32(0x41010C, 0.0f);
  WriteF32(rects + 12, 0.0f);
  for (const std::int32_t request : {-1, 1}) {  // -1: opening
    SCOPED_TRACE(request);
    InitMenuPanel(panel, 0, rects, 0);
    if (request >= 0) SetMenuPanelState(panel, request);
    const std::uint16_t flags = ReadU16(panel);
    WriteF32(panel + 12, 0.5f);
    const std::uint32_t before = effects_.Count(13);
    UpdateMenuPanel(panel);
    EXPECT_EQ(ReadF32(panel + 8), 0.0f);
    EXPECT_EQ(ReadU16(panel), flags);
    EXPECT_EQ(ReadF32(panel + 12), 0.5f);
    EXPECT_EQ(effects_.Count(13) - before, 0u);
  }
}

// Set-up: options 1, the count at most 16 taken unsigned (-3 gives 16), the
// rectangles and trail kept, then the reset: flags 1, values, time and the
// three timers 0, the trail cleared with every position off-screen
// (0x71F06BF0) and the cursor offset from its start (-16, -16). Every one
// of the panel's 100 bytes is written, nothing around it. A closing request
// (1) sets time 0, flags 2, options 1 and the timers 0 only; any other
// request than 0 and 1 changes nothing.
TEST_F(MenuLists, PanelSetUpResetAndRequestsWriteTheirFields) {
  const std::uint32_t panel = 0x360000, trail = 0x361000, rects = 0x362000;
  const std::uint32_t from = panel - 16, size = 132;
  const auto bytes = [] (std::uint32_t at, std::uint32_t n) { return ReadBytes(at, n); };
  std::vector<std::uint8_t> expected(size, 0xEE);
  const auto put32 = [&](std::uint32_t offset, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) expected[16 + offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const auto put16 = [&](std::uint32_t offset, std::uint32_t value) {
    expected[16 + offset] = static_cast<std::uint8_t>(value);
    expected[16 + offset + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  guest::GuestMemory::Instance().Fill(from, 0xEE, size);
  guest::GuestMemory::Instance().Fill(trail - 16, 0xEE, 96);
  InitMenuPanel(panel, -3, rects, trail);
  put16(0, 1);
  put16(2, 1);
  put32(4, 16);
  for (std::uint32_t at = 8; at < 88; at += 4) put32(at, 0);  // time, values, timers
  put16(88, 0xFFF0);
  put16(90, 0xFFF0);
  put32(92, rects);
  put32(96, trail);
  EXPECT_EQ(bytes(from, size), expected);
  std::vector<std::uint8_t> trail_expected(96, 0xEE);
  for (std::uint32_t i = 0; i < 12; ++i) trail_expected[16 + i] = 0;
  for (std::uint32_t k = 0; k < 12; ++k) {
    for (std::uint32_t i = 0; i < 4; ++i) trail_expected[16 + 12 + 4 * k + i] = static_cast<std::uint8_t>(0x71F06BF0u >> (8 * i));
  }
  EXPECT_EQ(bytes(trail - 16, 96), trail_expected);
  // A count within bounds is kept; with no trail the cursor offset is 0, 0.
  guest::GuestMemory::Instance().Fill(from, 0xEE, size);
  InitMenuPanel(panel, 5, rects, 0);
  EXPECT_EQ(ReadU32(panel + 4), 5u);
  EXPECT_EQ(ReadU16(panel + 88), 0u);
  EXPECT_EQ(ReadU16(panel + 90), 0u);
  EXPECT_EQ(ReadU32(panel + 96), 0u);

  // Requests over a panel of stale bytes.
  guest::GuestMemory::Instance().Fill(from, 0xEE, size);
  expected.assign(size, 0xEE);
  SetMenuPanelState(panel, 2);
  SetMenuPanelState(panel, -1);
  EXPECT_EQ(bytes(from, size), expected);
  SetMenuPanelState(panel, 1);
  put32(8, 0);
  put16(0, 2);
  put16(2, 1);
  put32(76, 0);
  put32(80, 0);
  put32(84, 0);
  EXPECT_EQ(bytes(from, size), expected);
  // Request 0 is the reset: with no trail the cursor offset is kept.
  guest::GuestMemory::Instance().Fill(from, 0xEE, size);
  WriteU32(panel + 96, 0);
  expected.assign(size, 0xEE);
  put32(96, 0);
  SetMenuPanelState(panel, 0);
  put16(0, 1);
  for (std::uint32_t at = 8; at < 88; at += 4) put32(at, 0);
  EXPECT_EQ(bytes(from, size), expected);
}

// Decorations: with a rectangle list (+92), option bit 0 and a count, one
// packet of the 2D set-up, ALPHA_2 in a PACKED A+D tag of one loop that ends
// its packet, and every rectangle (16 bytes apart) popped by its value
// (+12 + 4i) in its colour (+8); at most 16 rectangles. With option bit 1
// the trail (+96) follows.
TEST_F(MenuLists, PanelDecorationsPopEveryRectangleAfterOneAlphaTag) {
  WriteF32(0x4100D4, 2.0f);  // no gap between the skip bounds
  WriteF32(0x4100D8, 2.0f);
  WriteF32(0x4100DC, 1.0f / 0.75f);
  const std::uint32_t panel = 0x360000, rects = 0x361000, trail = 0x362000;
  for (std::uint32_t i = 0; i < 17; ++i) {  // the 17th value is timer A (+76)
    WriteWords(rects + 16 * i, {(0x7000 + 0x100 * i) | (0x6000 + 0x80 * i) << 16, 64 | 32u << 16, 0x10 + i, 0});
    WriteF32(panel + 12 + 4 * i, 1.0f);
  }
  WriteF32(panel + 12 + 4, 0.375f);  // the second at half its size
  InitCursorTrail(trail);
  const auto xy = [](std::uint32_t x, std::uint32_t y) { return std::uint64_t{x} | std::uint64_t{y} << 16; };
  struct Case {
    std::uint16_t options;
    std::uint32_t count, rects, trail;
    std::uint32_t drawn;  // rectangles
    bool trail_drawn;
  };
  const Case cases[] = {
      {1, 2, rects, 0, 2, false},          {3, 2, rects, trail, 2, true}, {1, 2, rects, trail, 2, false},
      {1, 17, rects, 0, 16, false},        {1, 1, rects, 0, 1, false},   {0, 2, rects, 0, 0, false},
      {2, 2, rects, trail, 0, true},
      {1, 0, rects, 0, 0, false},          {1, 2, 0, 0, 0, false},       {3, 0, rects, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "options " << c.options << " count " << c.count << " rects " << c.rects
                                    << " trail " << c.trail);
    WriteU16(panel + 2, c.options);
    WriteU32(panel + 4, c.count);
    WriteU32(panel + 92, c.rects);
    WriteU32(panel + 96, c.trail);
    NewTable();
    DrawPanelDecorations(kTable, 0, panel);
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const auto records = walk.GifRecords();
    const Writes w = test::GifRegisterWrites(records);
    // The trail draws its two full-screen lines in its first colour.
    const auto trail_colours = std::count(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{kRgbaq, 0x5E4021});
    EXPECT_EQ(trail_colours, c.trail_drawn ? 2 : 0);
    if (c.drawn == 0) {
      if (!c.trail_drawn) {
        EXPECT_TRUE(records.empty());
      }
      continue;
    }
    // The ALPHA_2 write is the only item of a PACKED A+D tag with EOP; then
    // one REGLIST tag per rectangle.
    const auto alpha = std::find_if(records.begin(), records.end(),
                                    [](const test::GifRecord& r) { return r.kind == test::GifRecord::kRegister && r.reg == 0x43; });
    ASSERT_NE(alpha, records.begin());
    ASSERT_NE(alpha, records.end());
    EXPECT_EQ(alpha->value, 0x8000000068u);
    const test::GifRecord& tag = *(alpha - 1);
    ASSERT_EQ(tag.kind, test::GifRecord::kTag);
    EXPECT_EQ(tag.nloop, 1u);
    EXPECT_TRUE(tag.eop);
    EXPECT_EQ(tag.flg, 0u);
    EXPECT_EQ(tag.nreg, 1u);
    EXPECT_EQ(tag.regs & 0xF, 0xEu);
    ASSERT_NE(alpha + 1, records.end());
    EXPECT_EQ((alpha + 1)->kind, test::GifRecord::kTag);
    EXPECT_EQ((alpha + 1)->flg, 1u);
    const auto alpha_write = std::find(w.begin(), w.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068u});
    ASSERT_NE(alpha_write, w.end());
    const Writes after(alpha_write + 1, w.end());
    std::vector<std::uint64_t> colours;
    for (std::uint32_t i = 0; i < c.drawn; ++i) colours.push_back(0x10 + i);
    const auto rect_colours = ValuesOf(after, kRgbaq);
    ASSERT_GE(rect_colours.size(), c.drawn);
    if (!c.trail_drawn) {
      EXPECT_EQ(rect_colours.size(), c.drawn);  // a 17th (its value where timer A is) is never drawn
    }
    EXPECT_EQ(std::vector<std::uint64_t>(rect_colours.begin(), rect_colours.begin() + c.drawn), colours);
    const auto corners = ValuesOf(after, kXyz2);
    ASSERT_GE(corners.size(), 5u * c.drawn);
    EXPECT_EQ(corners[0], xy(0x7000 - 32, 0x6000 - 16));
    EXPECT_EQ(corners[2], xy(0x7000 + 32, 0x6000 + 16));
    if (c.drawn >= 2) {
      EXPECT_EQ(corners[5], xy(0x7100 - 16, 0x6080 - 8));  // value 0.375: 32 x 16
      EXPECT_EQ(corners[7], xy(0x7100 + 16, 0x6080 + 8));
    }
    if (c.drawn > 2) {
      EXPECT_EQ(corners[5 * (c.drawn - 1)],
                xy(0x7000 + 0x100 * (c.drawn - 1) - 32, 0x6000 + 0x80 * (c.drawn - 1) - 16));
    }
  }
}

}  // namespace
}  // namespace menu_widgets_test
}  // namespace tavo::game
