#include "framework/text_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/menu_stand_ins.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "dma_walker.h"
#include "gif_decoder.h"
#include "gs_capture_fixture.h"
#include "guest_memory.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace text_window_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;
constexpr std::uint32_t kFile = 0x600000u;
constexpr std::uint32_t kWindow = 0x360000u;
constexpr std::uint32_t kLayout = 0x370000u;
constexpr std::uint64_t kGlyphTex0Base = 9472;

class TextWindow : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetPacketPointer(kPackets);
    test::WriteSyntheticFont(test::SyntheticFont{});
    effects_.Prepare();
    // Messages: 0 = {8, 41, 42}, 1 = {50..54}, 2 = {60, 61}.
    test::WriteMessageFile(kFile, "go18", {{8, 41, 42, 0xFFFF}, {50, 51, 52, 53, 54, 0xFFFF}, {60, 61, 0xFFFF}});
    WriteLayout();
    InitTextWindow(kWindow, 0);
  }
  // Layout: two lines; line 0 = messages 0 and 1, line 1 = message 2 (as
  // offsets, which a load turns into addresses).
  static void WriteLayout() {
    WriteU32(kLayout, 0x20);
    WriteU16(kLayout + 4, 2);
    WriteU8(kLayout + 7, 255);
    WriteWords(kLayout + 0x20, {0x40, 2, 0x60, 1});
    WriteU16(kLayout + 0x40 + 4, 0);
    WriteU16(kLayout + 0x48 + 4, 1);
    WriteU16(kLayout + 0x60 + 4, 2);
  }
  // The window's three images (+64): texture records whose headers give
  // their sizes, 16 x 16.
  static void WriteWindowImages() {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint32_t record = 0x380000 + 0x200 * i;
      WriteU32(record + 4, record + 0x100);
      WriteU16(record + 0x100 + 12, 16);
      WriteU16(record + 0x100 + 14, 16);
      WriteU32(kWindow + 64 + 4 * i, record);
    }
  }
  void Load(bool advancing) {
    WriteU8(kLayout + 6, advancing ? 1 : 0);
    LoadMessageTableForWindow(kWindow, kFile, kLayout, 0);
  }
  static Writes Drawn() {
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawTextWindow(kWindow, 0, kTable);
    KickPacketList(1, kList, 1);
    return SentRegisterWrites();
  }
  // The colours of the glyph sprites (those drawn from the glyph texture).
  static std::vector<std::uint32_t> GlyphColours(const Writes& w) {
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i].first == 0x07 && (w[i].second & 0x3FFF) == kGlyphTex0Base && w[i + 1].first == 0x01) {
        colours.push_back(static_cast<std::uint32_t>(w[i + 1].second));
      }
    }
    return colours;
  }
  // The sprites and lines drawn: PRIM, the colour without Q, and the two
  // corners (UV 0 for the untextured lines).
  struct Sprite {
    std::uint64_t prim, colour, uv1, xy1, uv2, xy2;
    auto operator<=>(const Sprite&) const = default;
  };
  static std::vector<Sprite> Sprites(const Writes& w) {
    std::vector<Sprite> sprites;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i].first != 0x00) continue;
      Sprite s{w[i].second, 0, 0, 0, 0, 0};
      std::vector<std::uint64_t> uv, xy;
      for (std::size_t k = i + 1; k < w.size() && w[k].first != 0x00; ++k) {
        if (w[k].first == 0x01) s.colour = w[k].second & 0xFFFFFFFFu;
        if (w[k].first == 0x03) uv.push_back(w[k].second);
        if (w[k].first == 0x04 || w[k].first == 0x05) xy.push_back(w[k].second);
      }
      if (xy.size() != 2) continue;
      if (uv.size() == 2) {
        s.uv1 = uv[0];
        s.uv2 = uv[1];
      }
      s.xy1 = xy[0];
      s.xy2 = xy[1];
      sprites.push_back(s);
    }
    return sprites;
  }
  static std::uint64_t Px(std::uint64_t x, std::uint64_t y) { return 16 * x | 16 * y << 16; }
  static std::uint64_t HalfTexels(std::uint64_t u2, std::uint64_t v2) { return u2 * 8 | v2 * 8 << 16; }
  static std::uint64_t Grey(std::uint64_t a) { return 0x808080 | a << 24; }
  static std::uint32_t Line() { return ReadU8(kWindow + 13); }
  static std::int16_t Counter() { return static_cast<std::int16_t>(ReadU16(kWindow + 20)); }
  test::PlayedEffects effects_;
};

TEST_F(TextWindow, LoadingIndexesTheLayoutAndCountsEachLinesGlyphs) {
  WriteU32(0x411784u, 0x10000);  // a work arena to make image records in, were there an archive
  WriteU32(0x411788u, 0x390000);
  WriteU32(0x41178Cu, 0);
  Load(false);
  EXPECT_EQ(ReadU8(kWindow + 12), 1);
  EXPECT_EQ(ReadU8(kWindow + 11), 3u);
  EXPECT_EQ(ReadU32(kLayout), kLayout + 0x20);
  EXPECT_EQ(ReadU32(kLayout + 0x20), kLayout + 0x40);
  EXPECT_EQ(ReadU16(kLayout + 0x20 + 6), 8u);
  EXPECT_EQ(ReadU16(kLayout + 0x28 + 6), 2u);
  EXPECT_EQ(ReadU8(kWindow + 59), 255u);  // layout byte 255 is kept as it is
  // Without an image archive the window has no images.
  for (const std::uint32_t at : {64u, 68u, 72u}) EXPECT_EQ(ReadU32(kWindow + at), 0u) << at;
  // A second load of a loaded window changes nothing.
  WriteU32(kLayout, 0x20);
  LoadMessageTableForWindow(kWindow, kFile, kLayout, 0);
  EXPECT_EQ(ReadU32(kLayout), 0x20u);
}

TEST_F(TextWindow, GlyphsAreRevealedOnePerFrameWithAFlashAndTheTypingSound) {
  Load(false);
  EXPECT_TRUE(Drawn().empty());  // loaded but not shown
  StartTextWindowMessage(kWindow, 0);
  EXPECT_EQ(ReadU8(kWindow + 12) & 2, 2);
  std::vector<std::uint32_t> shown;
  for (int frame = 1; frame <= 10; ++frame) {
    UpdateTextWindow(kWindow);
    ASSERT_EQ(Counter(), frame);
    const std::uint32_t sounds = effects_.Count(9);
    const auto colours = GlyphColours(Drawn());
    shown.push_back(static_cast<std::uint32_t>(colours.size()));
    // One new glyph each frame up to the line's 8, each with the typing sound.
    EXPECT_EQ(effects_.Count(9) - sounds, frame <= 8 ? 1u : 0u);
    if (frame == 1) {
      EXPECT_EQ(colours[0], 0x80FFFFFFu);  // the newest glyph is the flash colour
    }
    if (frame >= 5) {
      EXPECT_EQ(colours[0], 0x80C1B1FFu);  // code 8, four frames old: its own colour
    }
    if (frame >= 8) {
      EXPECT_EQ(colours[3], 0x80C1B199u);  // message 1's first glyph settled
    }
  }
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8}));
  // The line is complete once the counter has passed its 8 glyphs.
  EXPECT_EQ(ReadU8(kWindow) & 1u, 1u);
  // A glyph one frame old: a quarter its own colour, three quarters flash
  // (code 8: 0xFF, 0xB1, 0xC1 -> 0xFF, 0xEB, 0xEF; alpha 0x80 stays).
  WriteU16(kWindow + 20, 2);
  const auto colours = GlyphColours(Drawn());
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], 0x80EFEBFFu);
  EXPECT_EQ(colours[1], 0x80FFFFFFu);
}

TEST_F(TextWindow, MessagesBeyondTheLoadedCountAreSkippedAndLinesBeyondTheLayoutHide) {
  Load(false);
  WriteU8(kWindow + 11, 1);  // message 1 is not drawn
  StartTextWindowMessage(kWindow, 0);
  WriteU16(kWindow + 20, 8);
  EXPECT_EQ(GlyphColours(Drawn()).size(), 3u);
  // A message with a glyph outside the font is not drawn either.
  WriteU8(kWindow + 11, 3);
  WriteU16(kFile + 52 + 2 * 4 + 2, 250);  // message 1's second glyph
  EXPECT_EQ(GlyphColours(Drawn()).size(), 3u);
  // Line 1 (message 2, two glyphs) is the one drawn once started.
  StartTextWindowMessage(kWindow, 1);
  WriteU16(kWindow + 20, 5);
  EXPECT_EQ(GlyphColours(Drawn()).size(), 2u);
  // A current line beyond the layout's two draws only the context copy, not
  // a line (whose first packet always sets TEST_2).
  WriteU8(kWindow + 13, 2);
  const Writes beyond = Drawn();
  EXPECT_FALSE(beyond.empty());
  EXPECT_TRUE(std::none_of(beyond.begin(), beyond.end(), [](const auto& wr) { return wr.first == 0x48; }));
  StartTextWindowMessage(kWindow, 5);
  EXPECT_EQ(ReadU8(kWindow + 12) & 2, 0u);
  EXPECT_TRUE(Drawn().empty());
  // Shown but not loaded: nothing either.
  WriteU8(kWindow + 12, 2);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(TextWindow, AdvancingWindowsMoveOnAfterTheLimitAndStayOnTheLastLine) {
  Load(true);
  WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
  StartTextWindowMessage(kWindow, 1);  // ignored by an advancing window
  EXPECT_EQ(Line(), 0u);
  int frames = 0;
  while (Line() == 0 && frames < 1000) {
    UpdateTextWindow(kWindow);
    ++frames;
  }
  EXPECT_EQ(frames, 482);  // the counter passes 480, then the next line starts
  EXPECT_EQ(Counter(), 0);
  EXPECT_EQ(ReadU8(kWindow) & 1u, 0u);
  for (int i = 0; i < 1000; ++i) UpdateTextWindow(kWindow);
  EXPECT_EQ(Line(), 1u);
  EXPECT_EQ(ReadU8(kWindow) & 1u, 1u);
}

TEST_F(TextWindow, MarkerAndSideBar) {
  Load(true);
  WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
  WriteWindowImages();
  struct Case {
    std::int16_t counter;
    std::vector<std::uint64_t> rows;  // side-bar line colours
    bool marker;
  };
  for (const Case& c : {Case{2, {0x80D1C1A9u, 0x80686054u, 0x80686054u}, false},
                        Case{3, {0x80D1C1A9u, 0x80D1C1A9u, 0x80686054u}, false},
                        Case{24, {0x80D1C1A9u, 0x80D1C1A9u, 0x80686054u}, true}}) {
    SCOPED_TRACE(c.counter);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.counter));
    const Writes w = Drawn();
    std::vector<std::uint64_t> rows;
    bool marker = false;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i].first == 0x00 && w[i].second == 0x241) rows.push_back(w[i + 1].second);
      // The marker: a 16 x 5 sprite after the message's last glyph, row 2.
      // (message 1's glyphs are 5 + 6 + 7 + 8 + 9 = 35 pixels wide).
      if (w[i].first == 0x04 && w[i].second == (16u * (56 + 35 + 1742) | std::uint64_t{16u * (358 + 40 + 1818)} << 16)) {
        marker = true;
      }
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(marker, c.marker);
  }
}

// One frame of UpdateTextWindow from a given state (line 0 has 8 glyphs,
// line 1, the last, 2; the limit is 480).
TEST_F(TextWindow, OneUpdateAdvancesTheClockCompletesOrMovesOn) {
  struct State {
    std::uint8_t line;
    std::int16_t counter, clock, line_frames, frames;
    std::uint8_t complete;
  };
  struct Case {
    const char* name;
    bool advancing;
    std::uint8_t step;
    State before, after;
  };
  const Case cases[] = {
      {"the line's glyphs not yet passed", false, 1, {0, 8, 8, 8, 20, 0}, {0, 9, 9, 9, 21, 0}},
      {"passed: complete", false, 1, {0, 9, 9, 9, 20, 0}, {0, 10, 10, 10, 21, 1}},
      {"advancing, not the last line: not complete", true, 1, {0, 9, 9, 9, 20, 0}, {0, 10, 10, 10, 21, 0}},
      {"at the limit the clock still runs", true, 1, {0, 480, 480, 480, 20, 0}, {0, 481, 481, 481, 21, 0}},
      {"past the limit the next line starts", true, 1, {0, 481, 481, 481, 20, 0}, {1, 0, 0, 0, 21, 0}},
      {"the last line stays", true, 1, {1, 481, 481, 481, 20, 0}, {1, 481, 481, 481, 21, 1}},
      {"a window that does not advance stays", false, 1, {0, 481, 481, 481, 20, 0}, {0, 481, 481, 481, 21, 1}},
      {"a clock behind the counter leaves it", false, 1, {1, 1, -5, 0, 0, 0}, {1, 1, -4, 1, 1, 0}},
      {"a positive clock behind the counter leaves it too", false, 1, {0, 9, 3, 3, 20, 0}, {0, 9, 4, 4, 21, 1}},
      {"a line beyond the layout is never complete", false, 1, {2, 9, 9, 9, 20, 0}, {2, 10, 10, 10, 21, 0}},
      {"another step holds the clock", false, 2, {0, 3, 3, 3, 20, 0}, {0, 3, 3, 4, 21, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitTextWindow(kWindow, 0);
    WriteLayout();
    Load(c.advancing);
    WriteU8(kWindow + 58, c.step);
    WriteU8(kWindow + 13, c.before.line);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.before.counter));
    WriteU16(kWindow + 60, static_cast<std::uint16_t>(c.before.clock));
    WriteU16(kWindow + 62, static_cast<std::uint16_t>(c.before.line_frames));
    WriteU16(kWindow + 16, static_cast<std::uint16_t>(c.before.frames));
    WriteU8(kWindow + 0, 0);
    UpdateTextWindow(kWindow);
    EXPECT_EQ(ReadU8(kWindow + 13), c.after.line);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kWindow + 20)), c.after.counter);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kWindow + 60)), c.after.clock);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kWindow + 62)), c.after.line_frames);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kWindow + 16)), c.after.frames);
    EXPECT_EQ(ReadU8(kWindow + 0), c.after.complete);
  }
}

// With an image archive the window makes texture records of its three
// images in the work arena, textures at block 9472 and CLUTs at 0x3E00.
TEST_F(TextWindow, LoadingWithAnArchiveMakesTheThreeImageRecords) {
  WriteU32(0x411784u, 0x10000);   // arena size
  WriteU32(0x411788u, 0x390004);  // arena base: the first record is aligned up
  WriteU32(0x41178Cu, 0);
  const std::uint32_t archive = 0x3A0000;
  WriteWords(archive, {3, 0x100, 0x200, 0x300});
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t data = archive + 0x100 * (i + 1);
    WriteU32(data + 4, i == 0 ? 1 : 0);  // the glow image has a CLUT
    WriteU8(data + 16 + 3, 0x14);
    WriteU16(data + 16 + 12, 16);
    WriteU16(data + 16 + 14, 16);
  }
  WriteU8(archive + 0x100 + 160 + 3, 0);  // the CLUT header after 128 image bytes
  WriteU16(archive + 0x100 + 160 + 12, 8);
  WriteU16(archive + 0x100 + 160 + 14, 2);
  WriteU8(kLayout + 6, 0);
  LoadMessageTableForWindow(kWindow, kFile, kLayout, archive);
  const std::uint32_t records[3] = {0x390010, 0x390040, 0x390070};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t data = archive + 0x100 * (i + 1);
    EXPECT_EQ(ReadU32(kWindow + 64 + 4 * i), records[i]);
    EXPECT_EQ(ReadU32(records[i]), data);
    EXPECT_EQ(ReadU16(data + 16), 9472u);
  }
  EXPECT_EQ(ReadU32(kWindow + 76), 0u);  // three images, no fourth
  EXPECT_EQ(ReadU32(records[0] + 8), archive + 0x100 + 160);
  EXPECT_EQ(ReadU16(archive + 0x100 + 160), 0x3E00u);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u);
}

// Codes 8 to 11 choose their own colour record, any other code the glyph
// colour; the four newest glyphs mix toward the flash colour.
TEST_F(TextWindow, EachCodeTakesItsColourRecord) {
  test::WriteMessageFile(kFile, "go18", {{9, 10, 11, 12, 0xFFFF}, {50, 51, 52, 53, 54, 0xFFFF}, {60, 61, 0xFFFF}});
  Load(false);
  StartTextWindowMessage(kWindow, 0);
  WriteU16(kWindow + 20, 9);
  // Message 1 starts at glyph 4: glyphs 5.. of the line are among the four
  // newest (f = 0.75, 0.5, 0.25, 0 toward the glyph colour 0x99, 0xB1, 0xC1).
  EXPECT_EQ(GlyphColours(Drawn()), (std::vector<std::uint32_t>{0x80C1FF99u, 0x80D1D1FFu, 0x80FFB199u, 0x80C1B199u,
                                                               0x80C1B199u, 0x80D0C4B2u, 0x80E0D8CCu, 0x80EFEBE5u,
                                                               0x80FFFFFFu}));
}

// The marker blinks on a 30-frame triangle: alpha |m - 15| x 128 / 30 with
// m = (c - 8) mod 30, from the counter 24 (8 glyphs + 15 passed) on.
TEST_F(TextWindow, TheMarkerBlinksOnceTheLineIsOutAndTheSideBarFades) {
  Load(true);
  WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
  WriteWindowImages();
  // The marker sprite: 16 x 5 pixels at (56 + 35 + 1742, 358 + 40 + 1818).
  struct Case {
    std::int16_t counter;
    std::int32_t alpha;  // -1: no marker
    std::vector<std::uint64_t> bar;  // side-bar alpha of rows 0..2
  };
  // Side bar: u = c - S_j (S_1 = 3): 128 from u = 0 through 7, 256 - 16u from 8.
  for (const Case& c : {Case{23, -1, {0, 0, 0}}, Case{24, 4, {0, 0, 0}}, Case{30, 29, {0, 0, 0}},
                        Case{38, 64, {0, 0, 0}}, Case{53, 0, {0, 0, 0}}, Case{10, -1, {96, 128, 0}},
                        Case{12, -1, {64, 112, 0}}, Case{18, -1, {0, 16, 0}}, Case{3, -1, {128, 128, 0}},
                        Case{11, -1, {80, 128, 0}}}) {
    SCOPED_TRACE(c.counter);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.counter));
    std::int32_t alpha = -1;
    std::vector<std::uint64_t> bar;
    for (const Sprite& sp : Sprites(Drawn())) {
      if (sp.xy1 == Px(1833, 2216) && sp.xy2 == Px(1849, 2221)) {
        EXPECT_EQ(sp.uv1, HalfTexels(1, 1));
        EXPECT_EQ(sp.uv2, HalfTexels(33, 11));
        alpha = static_cast<std::int32_t>(sp.colour >> 24);
      }
      // The side bar's top caps: 16 x 5 pixels at x 56 + 1723.
      if ((sp.xy1 & 0xFFFF) == 16 * 1779 && sp.uv1 == HalfTexels(1, 1)) bar.push_back(sp.colour >> 24);
    }
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(bar, c.bar);
  }
}

// The glyph sprites' TEX0_2 comes from the window's fields (+4 base, +6 width,
// +7 format, +8 CLUT base, +10 CLUT format; odd values here, so a field cut
// short or moved shows), with TW = TH = 10, TCC 1 and CLD 1. The message's
// glyphs go up from the counter 0 on, before any is shown; a negative counter
// uploads and draws none.
TEST_F(TextWindow, GlyphSpritesTakeTheWindowsTextureFields) {
  Load(false);
  WriteU16(kWindow + 4, 0x2501);
  WriteU8(kWindow + 6, 0x0B);
  WriteU8(kWindow + 7, 0x13);
  WriteU16(kWindow + 8, 0x3001);
  WriteU8(kWindow + 10, 0x0B);
  StartTextWindowMessage(kWindow, 0);
  const std::uint64_t tex0 = 0x2501ull | 0x0Bull << 14 | 0x13ull << 20 | 10ull << 26 | 10ull << 30 | 1ull << 34 |
                             0x3001ull << 37 | 0x0Bull << 51 | 1ull << 61;
  const std::uint64_t glyph_blit = 0x2501 | 8u << 16 | 0x14u << 24;
  struct Case {
    std::int16_t counter;
    int uploads, sprites;  // glyph uploads, glyph sprites
  };
  for (const Case& c : {Case{-1, 0, 0}, Case{0, 3, 0}, Case{2, 3, 2}, Case{3, 3 + 5, 3}, Case{4, 3 + 5, 4}}) {
    SCOPED_TRACE(c.counter);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.counter));
    const Writes w = Drawn();
    int uploads = 0, sprites = 0;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i].first == 0x50 && w[i].second >> 32 == glyph_blit) ++uploads;
      // A glyph sprite: PRIM, then TEX0_2 before RGBAQ.
      if (w[i].first == 0x00 && w[i].second == 0x356 && w[i + 1].first == 0x07 && i + 2 < w.size() &&
          w[i + 2].first == 0x01) {
        EXPECT_EQ(w[i + 1].second, tex0);
        ++sprites;
      }
    }
    EXPECT_EQ(uploads, c.uploads);
    EXPECT_EQ(sprites, c.sprites);
  }
}

// A message longer than a glyph-texture row: glyph k's cell is at column
// k mod 16, row k div 16 (32 x 32 texels each); on screen the glyphs of the
// line's second message sit on row 1 (y 358 + 20 + 1826), each after the widths
// of those before it (the synthetic font's width: code mod 7 + 4).
TEST_F(TextWindow, GlyphCellsWrapAfterSixteenAndRowsFollowTheMessages) {
  std::vector<std::uint16_t> long_message;
  for (std::uint16_t code = 70; code < 88; ++code) long_message.push_back(code);  // widths 4, 5, ... 10, 4, ...
  long_message.push_back(0xFFFF);
  test::WriteMessageFile(kFile, "go18", {{8, 41, 42, 0xFFFF}, long_message, {60, 61, 0xFFFF}});
  Load(false);
  StartTextWindowMessage(kWindow, 0);
  WriteU16(kWindow + 20, 3 + 18 + 10);  // all settled
  struct Glyph {
    std::uint64_t x, width;  // X = the widths before it
    std::uint64_t u2, v2;    // the cell's corner in half texels
  };
  const Glyph glyphs[] = {
      {0, 4, 1, 1},        // k 0
      {4, 5, 65, 1},       // k 1
      {102, 5, 961, 1},    // k 15: two cycles (98) and 4
      {107, 6, 1, 65},     // k 16: column 0 of the second row
      {113, 7, 65, 65},    // k 17
  };
  const std::vector<Sprite> sprites = Sprites(Drawn());
  for (const Glyph& g : glyphs) {
    SCOPED_TRACE(g.x);
    const std::uint64_t px = 56 + g.x + 1742, py = 358 + 20 + 1826;
    const Sprite expect{0x356, 0x80C1B199, HalfTexels(g.u2, g.v2), Px(px, py), HalfTexels(g.u2 + 2 * g.width, g.v2 + 64),
                        Px(px + g.width, py + 32)};
    EXPECT_NE(std::find(sprites.begin(), sprites.end(), expect), sprites.end());
  }
}

// The marker needs a marker image, an advancing window, a following line and a
// message on the line: on the last line, without the image or in a window that
// does not advance there is none; a one-message line has it after that message.
TEST_F(TextWindow, TheMarkerFollowsOnlyALineWithAnotherAfterIt) {
  struct Case {
    const char* name;
    bool advancing, marker_image;
    std::uint8_t line;
    std::uint16_t messages;  // line 0's message count
    std::int16_t counter;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> markers;  // (XYZ2 of the corner, alpha)
  };
  const Case cases[] = {
      // Two messages, 8 glyphs, 35 pixels wide: row 2 at 358 + 40 + 1818.
      {"line 0 of two", true, true, 0, 2, 39, {{Px(1833, 2216), 59}}},  // m = 1: 14 / 30 x 128
      {"the last line", true, true, 1, 2, 39, {}},
      {"no marker image", true, false, 0, 2, 39, {}},
      {"a window that does not advance", false, true, 0, 2, 39, {}},
      // One message, 3 glyphs 19 pixels wide: row 1; from the counter 19, m = 16.
      {"a one-message line", true, true, 0, 1, 19, {{Px(1817, 2196), 4}}},
      {"a one-message line, not yet", true, true, 0, 1, 18, {}},
      // No messages: nothing to follow, however far the counter has run.
      {"a line without messages", true, true, 0, 0, 39, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitTextWindow(kWindow, 0);
    WriteLayout();
    WriteU16(kLayout + 0x20 + 4, c.messages);
    Load(c.advancing);
    WriteWindowImages();
    if (!c.marker_image) WriteU32(kWindow + 72, 0);
    WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
    WriteU8(kWindow + 13, c.line);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.counter));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> markers;
    const Writes w = Drawn();
    // Every image goes up for context 1: no CLAMP_2.
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](const auto& wr) { return wr.first == 0x09; }));
    for (const Sprite& sp : Sprites(w)) {
      // The marker's UVs are the side bar's top cap's; the cap stands at x 56 + 1723.
      if (sp.uv1 == HalfTexels(1, 1) && sp.uv2 == HalfTexels(33, 11) && (sp.xy1 & 0xFFFF) != 16 * 1779) {
        EXPECT_EQ(sp.xy2 - sp.xy1, Px(16, 5));
        markers.emplace_back(sp.xy1, sp.colour >> 24);
      }
    }
    EXPECT_EQ(markers, c.markers);
  }
}

// The window's defaults by style, and what starting and resetting a line
// clear.
TEST_F(TextWindow, InitialisingStartingAndResettingSetTheRecordFields) {
  struct Case {
    std::int32_t style;
    std::uint32_t colour, flags, y;
  };
  for (const Case& c : {Case{0, 0x80C1B199u, 0, 358}, Case{1, 0x80E8E8E8u, 0x10, 80}}) {
    SCOPED_TRACE(c.style);
    guest::GuestMemory::Instance().Fill(kWindow, 0xAA, 88);
    InitTextWindow(kWindow, c.style);
    EXPECT_EQ(ReadU8(kWindow + 0), 0u);
    EXPECT_EQ(ReadU16(kWindow + 4), 9472u);
    EXPECT_EQ(ReadU8(kWindow + 6), 8u);
    EXPECT_EQ(ReadU8(kWindow + 7), 20u);
    EXPECT_EQ(ReadU16(kWindow + 8), 0x3000u);
    EXPECT_EQ(ReadU8(kWindow + 10), 0u);
    EXPECT_EQ(ReadU8(kWindow + 11), 0u);
    EXPECT_EQ(ReadU8(kWindow + 12), c.flags);
    EXPECT_EQ(ReadU16(kWindow + 18), 480u);
    EXPECT_EQ(ReadU32(kWindow + 24), 0u);
    // Colours as R, G, B, A bytes.
    EXPECT_EQ(ReadU32(kWindow + 28), c.colour);
    EXPECT_EQ(ReadU32(kWindow + 32), 0x80FFFFFFu);
    EXPECT_EQ(ReadU32(kWindow + 36), 0x80C1B1FFu);
    EXPECT_EQ(ReadU32(kWindow + 40), 0x80FFB199u);
    EXPECT_EQ(ReadU32(kWindow + 44), 0x80C1FF99u);
    EXPECT_EQ(ReadU32(kWindow + 48), 0x80D1D1FFu);
    EXPECT_EQ(ReadU16(kWindow + 52), 56u);
    EXPECT_EQ(ReadU16(kWindow + 54), c.y);
    EXPECT_EQ(ReadU16(kWindow + 56), 20u);
    EXPECT_EQ(ReadU8(kWindow + 58), 1u);
    EXPECT_EQ(ReadU8(kWindow + 59), 255u);
    for (std::uint32_t at = 60; at < 88; at += 4) EXPECT_EQ(ReadU32(kWindow + at), 0u) << at;
  }

  // A layout byte +7 other than 255 is stored less one.
  InitTextWindow(kWindow, 0);
  WriteU8(kLayout + 7, 5);
  Load(false);
  EXPECT_EQ(ReadU8(kWindow + 59), 4u);

  // Starting line 1 clears the line's clocks and counters and its complete bit.
  for (const std::uint32_t at : {14u, 16u, 20u, 22u, 60u, 62u}) WriteU16(kWindow + at, 0x1234);
  WriteU8(kWindow + 0, 0xFF);
  StartTextWindowMessage(kWindow, 1);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u | 2u);
  EXPECT_EQ(ReadU8(kWindow + 13), 1u);
  EXPECT_EQ(ReadU8(kWindow + 0), 0xFEu);
  for (const std::uint32_t at : {14u, 16u, 20u, 60u, 62u}) EXPECT_EQ(ReadU16(kWindow + at), 0u) << at;
  EXPECT_EQ(ReadU16(kWindow + 22), 0x1234u);
  // The last line exists (two lines); line 2 hides the window.
  StartTextWindowMessage(kWindow, 2);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u);
  EXPECT_EQ(ReadU8(kWindow + 13), 1u);

  // Resetting: line 0, +14 and +22 cleared, hidden; the rest kept.
  WriteU8(kWindow + 12, 1 | 2 | 4);
  WriteU16(kWindow + 14, 7);
  WriteU16(kWindow + 20, 9);
  WriteU16(kWindow + 22, 7);
  ResetTextWindowText(kWindow);
  EXPECT_EQ(ReadU8(kWindow + 13), 0u);
  EXPECT_EQ(ReadU16(kWindow + 14), 0u);
  EXPECT_EQ(ReadU16(kWindow + 22), 0u);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u | 4u);
  EXPECT_EQ(ReadU16(kWindow + 20), 9u);
}

// The whole picture of line 0 two frames in: the context-2 state, the glow on
// the newest glyph and the positions after it, the two glyphs and the side bar,
// at positions derived from x 56, y 358 and the glyph widths 5, 10, 4 (message 0)
// and 5 (message 1's first glyph).
TEST_F(TextWindow, ALineIsDrawnAtItsGlyphCellsWithGlowAndSideBar) {
  Load(false);
  WriteWindowImages();
  WriteU16(0x380000 + 0x100, 0x1A0);  // the glow image's GS block
  WriteU16(0x380200 + 0x100, 0x1C0);  // the side bar's
  // The draw environment's context-2 pairs (value, register).
  WriteWords(kContext + 336, {0x1110, 0, 0x4D, 0});
  WriteWords(kContext + 352, {0x2220, 0, 0x4F, 0});
  WriteWords(kContext + 368, {0x3330, 0, 0x19, 0});
  WriteWords(kContext + 384, {0x4440, 0, 0x41, 0});
  StartTextWindowMessage(kWindow, 0);
  WriteU16(kWindow + 20, 2);
  const Writes w = Drawn();

  auto has = [&](const Writes& run) { return std::search(w.begin(), w.end(), run.begin(), run.end()) != w.end(); };
  // The context copy (ZBUF_2 with ZMSK) and the state of phase 1.
  EXPECT_TRUE(has({{0x4D, 0x1110}, {0x4F, 0x2220 | 1ull << 32}, {0x41, 0x4440}, {0x19, 0x3330}}));
  EXPECT_TRUE(has({{0x48, 0x30003}, {0x43, 0x48}, {0x4B, 0}, {0x3B, 0x80ull << 32}}));

  // The uploads: the font CLUT (8 x 2 at +8's block 0x3000, width 1, PSMCT32)
  // and message 0's three glyphs (at +4's block 9472, width 8, PSMT4); message
  // 1 has not begun; the glow and side-bar images to their blocks.
  std::vector<std::uint64_t> blits;
  for (const auto& [reg, value] : w) {
    if (reg == 0x50) blits.push_back(value >> 32);
  }
  std::sort(blits.begin(), blits.end());
  // The two images go up for context 1 (TEX0_1, CLAMP_1; no TEX2 through VU1).
  const auto writes_of = [&](std::uint32_t reg) {
    return std::count_if(w.begin(), w.end(), [&](const auto& wr) { return wr.first == reg; });
  };
  EXPECT_EQ(writes_of(0x06), 2);
  EXPECT_EQ(writes_of(0x08), 2);
  EXPECT_EQ(writes_of(0x09), 0);
  EXPECT_EQ(writes_of(0x16) + writes_of(0x17), 0);
  const std::uint64_t glyph_blit = 9472 | 8u << 16 | 0x14u << 24;
  EXPECT_EQ(blits, (std::vector<std::uint64_t>{0x1A0, 0x1C0, 0x3000 | 1u << 16, glyph_blit, glyph_blit, glyph_blit}));
  // Both ALPHA_2 writes (phase 1 and the side bar) are additive.
  std::vector<std::uint64_t> alphas;
  for (const auto& [reg, value] : w) {
    if (reg == 0x43) alphas.push_back(value);
  }
  EXPECT_EQ(alphas, (std::vector<std::uint64_t>{0x48, 0x48}));
  // The image sprites (RGBAQ before TEX0_2) take their image's TEX0: the glow's
  // four, the side bar's nine (TCC 1; the images' TW and TH are 0 here).
  std::vector<std::uint64_t> image_tex0;
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    if (w[i].first == 0x00 && w[i].second == 0x356 && w[i + 1].first == 0x01 && w[i + 2].first == 0x07) {
      image_tex0.push_back(w[i + 2].second);
    }
  }
  std::vector<std::uint64_t> expect_tex0(4, 0x1A0 | 1ull << 34);
  expect_tex0.insert(expect_tex0.end(), 9, 0x1C0 | 1ull << 34);
  EXPECT_EQ(image_tex0, expect_tex0);

  std::vector<Sprite> sprites = Sprites(w);
  std::vector<Sprite> expect = {
      // Glow: message 0 at o = 1, 2 (W 5, 15); message 1 at o = 0, 1 (W 0, 5), row 1.
      {0x356, Grey(32), HalfTexels(1, 1), Px(1799, 2180), HalfTexels(65, 65), Px(1815, 2212)},
      {0x356, Grey(64), HalfTexels(1, 1), Px(1809, 2180), HalfTexels(65, 65), Px(1825, 2212)},
      {0x356, Grey(96), HalfTexels(1, 1), Px(1794, 2200), HalfTexels(65, 65), Px(1810, 2232)},
      {0x356, Grey(128), HalfTexels(1, 1), Px(1799, 2200), HalfTexels(65, 65), Px(1815, 2232)},
      // Glyphs: code 8 a frame old (a quarter its colour), code 41 new (flash).
      {0x356, 0x80EFEBFF, HalfTexels(1, 1), Px(1798, 2184), HalfTexels(11, 65), Px(1803, 2216)},
      {0x356, 0x80FFFFFF, HalfTexels(65, 1), Px(1803, 2184), HalfTexels(85, 65), Px(1813, 2216)},
  };
  // Side bar rows: row 0 begun two glyphs ago (alpha 128), rows 1 and 2 not.
  for (std::uint64_t j = 0; j < 3; ++j) {
    const std::uint64_t a = j == 0 ? 128 : 0, ry = 358 + 20 * j;
    expect.push_back({0x356, Grey(a), HalfTexels(1, 1), Px(1779, ry + 1819), HalfTexels(33, 11), Px(1795, ry + 1824)});
    expect.push_back({0x356, Grey(a), HalfTexels(1, 11), Px(1779, ry + 1824), HalfTexels(33, 13), Px(1795, ry + 1844)});
    expect.push_back({0x356, Grey(a), HalfTexels(1, 13), Px(1779, ry + 1844), HalfTexels(33, 23), Px(1795, ry + 1849)});
    expect.push_back({0x241, j == 0 ? 0x80D1C1A9u : 0x80686054u, 0, Px(1784, ry + 1824), 0, Px(1784, ry + 1844)});
  }
  std::sort(sprites.begin(), sprites.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(sprites, expect);

  // Every sprite's RGBAQ carries Q = 1.0 in its high word; the side-bar lines'
  // colours are the bare 32-bit values.
  int checked = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i].first != 0x00 || (w[i].second != 0x356 && w[i].second != 0x241)) continue;
    std::size_t k = i + 1;
    while (k < w.size() && w[k].first != 0x01) ++k;
    ASSERT_LT(k, w.size());
    EXPECT_EQ(w[k].second >> 32, w[i].second == 0x356 ? 0x3F800000u : 0u) << i;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(expect.size()));
}

// The GIF tags of a drawn line: every sprite a REGLIST of eight registers, the
// glyphs' with TEX0_2 before RGBAQ, the glow's, marker's and side bar's with
// RGBAQ first; the side-bar lines a REGLIST of four; each of the window's own
// A+D packets (the context copy, TEXFLUSH, the phase-1 state, the side bar's
// ALPHA_2) with its loop count; each tag the last of its packet.
TEST_F(TextWindow, EachPacketOfALineCarriesItsGifTag) {
  struct Case {
    std::int32_t style;
    bool advancing, glow;
    std::int16_t counter;
    int glyphs, images, lines;  // sprites from the glyph texture, from the images, lines
  };
  // Two frames in: 2 glyphs, 4 glow and 9 side-bar sprites, without a glow
  // image the side bar's only; 24 frames into an advancing window: the line's
  // 8 glyphs, the marker and 9 side-bar sprites; a plain window (style 1) with
  // all its images: glyphs only.
  for (const Case& c : {Case{0, false, true, 2, 2, 13, 3}, Case{0, false, false, 2, 2, 9, 3},
                        Case{0, true, false, 24, 8, 10, 3}, Case{1, false, true, 2, 2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.glow << " " << c.counter);
    InitTextWindow(kWindow, c.style);
    WriteLayout();
    Load(c.advancing);
    WriteWindowImages();
    if (!c.glow) WriteU32(kWindow + 64, 0);
    // The draw environment's context-2 pairs (value, register).
    WriteWords(kContext + 336, {0x1110, 0, 0x4D, 0});
    WriteWords(kContext + 352, {0x2220, 0, 0x4F, 0});
    WriteWords(kContext + 368, {0x3330, 0, 0x19, 0});
    WriteWords(kContext + 384, {0x4440, 0, 0x41, 0});
    WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
    WriteU16(kWindow + 20, static_cast<std::uint16_t>(c.counter));
    ClearSent();
    OtCreate(kTable, 1);
    StartPacketList(kList, kTable);
    DrawTextWindow(kWindow, 0, kTable);
    KickPacketList(1, kList, 1);
    const std::vector<test::GifRecord> records = SentRecords();
    int glyphs = 0, images = 0, lines = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& t = records[i];
      ASSERT_NE(t.kind, test::GifRecord::kTruncated);
      if (t.kind != test::GifRecord::kTag) continue;
      // Each packet is exactly as long as its data: no stray quadword reaches
      // the GIF as an empty tag.
      EXPECT_GT(t.nloop, 0u) << test::DescribeGifRecord(t);
      if (i + 1 >= records.size()) continue;
      const test::GifRecord& first = records[i + 1];
      SCOPED_TRACE(test::DescribeGifRecord(t));
      if (t.flg == 1) {
        EXPECT_EQ(t.nloop, 1u);
        EXPECT_TRUE(t.eop);
        if (t.nreg == 4) {
          EXPECT_EQ(t.regs, 0x5510u);
          EXPECT_EQ(first.value, 0x241u);
          ++lines;
          continue;
        }
        ASSERT_EQ(t.nreg, 8u);
        ASSERT_LT(i + 3, records.size());
        // The TEX0_2 value: second or third register of the list.
        const bool glyph = (records[i + 2].reg == 0x07 ? records[i + 2] : records[i + 3]).value % 0x4000 == 9472;
        EXPECT_EQ(t.regs, glyph ? 0x4343F170u : 0x4343F710u);
        ++(glyph ? glyphs : images);
      } else if (t.flg == 0 && t.nreg == 1 && (t.regs & 0xF) == 0xE && first.kind == test::GifRecord::kRegister) {
        if (first.reg == 0x4D || first.reg == 0x48) {
          EXPECT_EQ(t.nloop, 4u);
          EXPECT_TRUE(t.eop);
        }
        if (first.reg == 0x43 || first.reg == 0x3F) {
          EXPECT_EQ(t.nloop, 1u);
          EXPECT_TRUE(t.eop);
        }
      }
    }
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(lines, c.lines);
  }
}

// The DMA tags of a drawn line, walked in the ordering table and cut into its
// packets at the closing next tags: each packet's count tags are exactly as
// long as the GIF data behind them (a longer one would swallow its packet's
// closing tag), with the VIF codes each phase gives.
TEST_F(TextWindow, EachPacketsCountTagsSpanExactlyItsData) {
  struct Tag {
    std::uint32_t id, qwc, vif0, vif1;
    bool operator==(const Tag&) const = default;
  };
  constexpr std::uint32_t kNop = 0, kFlush = 0x11000000u;
  const auto cnt = [](std::uint32_t qwc, std::uint32_t vif0, std::uint32_t vif1) { return Tag{1, qwc, vif0, vif1}; };
  const auto direct = [](std::uint32_t qwc) { return 0x50000000u | qwc; };
  const Tag sprite = cnt(5, kNop, direct(5));

  Load(true);
  WriteWindowImages();
  WriteU8(kWindow + 12, ReadU8(kWindow + 12) | 2);
  WriteU16(kWindow + 20, 24);  // all 8 glyphs out and the marker shown
  OtCreate(kTable, 1);
  DrawTextWindow(kWindow, 0, kTable);
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<std::vector<Tag>> packets(1);
  for (const test::WalkedTag& t : walk.tags) {
    if (t.id == 2 && t.qwc == 0) {
      if (!packets.back().empty()) packets.emplace_back();
      continue;
    }
    if (t.id != 7) packets.back().push_back({t.id, t.qwc, t.vif[0], t.vif[1]});
  }
  // Every tag carrying a DIRECT code holds as many quadwords as it passes.
  // The glow, marker and side-bar uploads name no VU1 address: nothing goes
  // to VU1 (no UNPACK, no MSCAL).
  for (const test::WalkedTag& t : walk.tags) {
    if ((t.vif[1] >> 24) == 0x50) {
      EXPECT_EQ(t.qwc, t.vif[1] & 0xFFFF) << std::hex << t.address;
    }
    for (const std::uint32_t vif : t.vif) {
      const std::uint32_t cmd = (vif >> 24) & 0x7F;
      EXPECT_TRUE(cmd < 0x60 && cmd != 0x14) << std::hex << t.address;
    }
  }
  const auto has_packet = [&](const std::vector<Tag>& want) {
    return std::find(packets.begin(), packets.end(), want) != packets.end();
  };
  // The context copy; the state (TEXFLUSH, then the four A+D writes after a FLUSH).
  EXPECT_TRUE(has_packet({sprite}));
  EXPECT_TRUE(has_packet({cnt(2, kNop, direct(2)), cnt(5, kFlush, direct(5))}));
  // Message 0's 3 glyphs and message 1's 5, each message's packet closed by a
  // FLUSH count tag with no data.
  const Tag flush = cnt(0, kNop, kFlush);
  EXPECT_TRUE(has_packet({sprite, sprite, sprite, flush}));
  EXPECT_TRUE(has_packet({sprite, sprite, sprite, sprite, sprite, flush}));
  // The side bar: its ALPHA_2 after a FLUSH first, its image's upload, and
  // last the three rows of three sprites and a line.
  const std::vector<Tag> row = {sprite, sprite, sprite, cnt(3, kNop, direct(3))};
  bool side_bar = false;
  for (const std::vector<Tag>& p : packets) {
    if (p.empty() || !(p.front() == cnt(2, kFlush, direct(2))) || p.size() < 13) continue;
    side_bar = true;
    for (std::size_t r = 0; r < 3; ++r) {
      EXPECT_TRUE(std::equal(row.begin(), row.end(), p.end() - 12 + 4 * static_cast<std::ptrdiff_t>(r))) << r;
    }
  }
  EXPECT_TRUE(side_bar);
}

// A layout's line count and a line's message count come from the scene's data:
// a window uses at most 256 lines and 32 messages of a line.
TEST_F(TextWindow, LayoutsBeyondTheLineAndMessageBoundsAreCut) {
  WriteU32(kLayout, 0x20);
  WriteU16(kLayout + 4, 300);
  // Every line's entries at +0x1000: 40 entries of message 2 (2 glyphs each).
  for (std::uint32_t j = 0; j < 40; ++j) WriteU16(kLayout + 0x1000 + 8 * j + 4, 2);
  for (std::uint32_t i = 0; i < 300; ++i) {
    WriteU32(kLayout + 0x20 + 8 * i, 0x1000);
    WriteU16(kLayout + 0x20 + 8 * i + 4, i == 0 ? 40 : 1);
  }
  Load(false);
  EXPECT_EQ(ReadU16(kLayout + 0x20 + 6), 64u);  // the first 32 messages only
  EXPECT_EQ(ReadU32(kLayout + 0x20 + 8 * 255), kLayout + 0x1000);
  EXPECT_EQ(ReadU16(kLayout + 0x20 + 8 * 255 + 6), 2u);
  EXPECT_EQ(ReadU32(kLayout + 0x20 + 8 * 256), 0x1000u);  // line 256 is not used
  EXPECT_EQ(ReadU16(kLayout + 0x20 + 8 * 256 + 6), 0u);
  StartTextWindowMessage(kWindow, 255);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u | 2u);
  EXPECT_EQ(Line(), 255u);
  StartTextWindowMessage(kWindow, 256);
  EXPECT_EQ(ReadU8(kWindow + 12), 1u);
}

}  // namespace
}  // namespace text_window_test
}  // namespace tavo::game
