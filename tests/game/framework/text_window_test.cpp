#include "framework/text_window.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/display.h"
#include "framework/menu_stand_ins.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "gs_capture_fixture.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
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
    // Layout: two lines; line 0 = messages 0 and 1, line 1 = message 2.
    WriteU32(kLayout, 0x20);
    WriteU16(kLayout + 4, 2);
    WriteU8(kLayout + 7, 255);
    WriteWords(kLayout + 0x20, {0x40, 2, 0x60, 1});
    WriteU16(kLayout + 0x40 + 4, 0);
    WriteU16(kLayout + 0x48 + 4, 1);
    WriteU16(kLayout + 0x60 + 4, 2);
    InitTextWindow(kWindow, 0);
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
  static std::uint32_t Line() { return ReadU8(kWindow + 13); }
  static std::int16_t Counter() { return static_cast<std::int16_t>(ReadU16(kWindow + 20)); }
  test::PlayedEffects effects_;
};

TEST_F(TextWindow, LoadingIndexesTheLayoutAndCountsEachLinesGlyphs) {
  Load(false);
  EXPECT_EQ(ReadU8(kWindow + 12), 1);
  EXPECT_EQ(ReadU8(kWindow + 11), 3u);
  EXPECT_EQ(ReadU32(kLayout), kLayout + 0x20);
  EXPECT_EQ(ReadU32(kLayout + 0x20), kLayout + 0x40);
  EXPECT_EQ(ReadU16(kLayout + 0x20 + 6), 8u);
  EXPECT_EQ(ReadU16(kLayout + 0x28 + 6), 2u);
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
  StartTextWindowMessage(kWindow, 5);
  EXPECT_EQ(ReadU8(kWindow + 12) & 2, 0u);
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
  // Images: texture records whose headers give their sizes.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t record = 0x380000 + 0x200 * i;
    WriteU32(record + 4, record + 0x100);
    WriteU16(record + 0x100 + 12, 16);
    WriteU16(record + 0x100 + 14, 16);
    WriteU32(kWindow + 64 + 4 * i, record);
  }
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

}  // namespace
}  // namespace tavo::game
