// The briefing's map part: the map camera's set-up and its orbit, the point
// projection, the relief of dots (its heights, colours, skipped bands and
// the GIF tags cut at 32766 sprites), the markers, the mini-map, the data
// panel, the view stepping and the part's states.
#include "frontend/briefing_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dma_walker.h"
#include "framework/arena.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_lists.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/briefing.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "menu_text_windows.h"
#include "played_effects.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace briefing_map_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kWork = 0x900000;
constexpr std::uint32_t kMapData = 0x1A00000;
constexpr std::uint32_t kPictures = 0x1D00000;
constexpr std::uint32_t kPackets = 0x1000000;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A vertex as drawn: the register that kicked it, its position, UV, colour
// and the primitive in force.
struct Vertex {
  std::uint32_t reg;
  std::uint32_t x, y;
  std::uint64_t uv, rgbaq, prim;
  bool operator==(const Vertex&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Vertex& v) {
  return os << "{reg " << std::hex << v.reg << std::dec << " (" << v.x << ", " << v.y << ") uv " << std::hex << v.uv
            << " rgbaq " << v.rgbaq << " prim " << v.prim << std::dec << "}";
}
std::vector<Vertex> Vertices(const std::vector<test::GifRecord>& records) {
  std::vector<Vertex> out;
  for (const test::GifVertex& v : test::GifVertices(records)) out.push_back({v.reg, v.X(), v.Y(), v.uv, v.rgbaq, v.prim});
  return out;
}
std::uint64_t Uv(std::uint32_t u, std::uint32_t v) { return u | std::uint64_t{v} << 16; }
std::uint64_t Xy(std::int32_t x, std::int32_t y) {
  return std::uint64_t{static_cast<std::uint16_t>(x)} | std::uint64_t{static_cast<std::uint16_t>(y)} << 16;
}
// A sprite of two corners (XYZ3, then XYZ2).
void Sprite(std::vector<Vertex>& to, std::uint64_t colour, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2, std::uint64_t uv1, std::uint64_t uv2) {
  to.push_back({0x0D, static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1), uv1, colour, 0x356});
  to.push_back({0x05, static_cast<std::uint32_t>(x2), static_cast<std::uint32_t>(y2), uv2, colour, 0x356});
}

class BriefingMap : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    effects_.Prepare();
    test::WriteMenuPageGuest({.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground,
                              .mission = kMission});
    WriteU32(0x411820, kWork);
    WriteU32(kWork + 564, kMapData);
    WriteU32(kWork + 568, kPictures);
    WriteU64(kPictures, 0x60000000);  // the pictures' set-up chain: a bare return
    WriteU64(0x385C90, 0x60000000);   // the 2D pass's set-up chain: a bare return
    WriteU32(kWork + 1324, kWork + 1168);  // the panel's cursor trail
    WriteF32(0x410058, 1.0f);              // easing snaps below 1.0
  }

  // The view-projection matrix from (element, value) pairs, the rest 0.
  static void SetMatrix(const std::vector<std::pair<std::uint32_t, float>>& elements) {
    for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kWork + 816 + 4 * k, 0.0f);
    for (const auto& [k, v] : elements) WriteF32(kWork + 816 + 4 * k, v);
  }
  static void SetView(float cx, float cz, float width) {
    WriteF32(kWork + 1104, cx);
    WriteF32(kWork + 1108, cz);
    WriteF32(kWork + 1112, width);
  }
  // What the work's one ordering-table slot sends, as GIF records.
  static std::vector<test::GifRecord> Drawn() {
    const test::DmaWalk walk = test::WalkOrderingTable(kWork);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk.GifRecords();
  }
  static void StartFrame() {
    WriteU32(kContext + 56, kPackets);
    OtCreate(kWork, 1);
  }
  static void WriteDataPanelTexts();

  test::PlayedEffects effects_;
};

// --- Camera ----------------------------------------------------------------------------------------------

TEST_F(BriefingMap, TheCameraIsSetUpFromTheMapDataAndTheScreen) {
  WriteF32(0x410340, 853.5f);  // the wide screen's view width
  WriteF32(0x410344, 70000.0f);
  WriteF32(0x410348, 0.25f);
  WriteU16(kContext + 112, 512);
  WriteU16(kContext + 114, 224);
  const struct {
    const char* name;
    std::uint32_t flags;
    float view_width;
  } cases[] = {{"4:3", 0x0000FFFF, 640.0f}, {"16:9", 0x10000, 853.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t k = 592; k < 1128; k += 4) WriteU32(kWork + k, 0xDEADBEEF);
    WriteU32(kContext, c.flags);
    SetupBriefingMapCamera(kWork, 0x1A40000);
    EXPECT_EQ(ReadF32(kWork + 592 + 352), c.view_width);
    EXPECT_EQ(ReadF32(kWork + 592 + 356), 480.0f);
    EXPECT_EQ(ReadF32(kWork + 592 + 360), 512.0f);
    EXPECT_EQ(ReadF32(kWork + 592 + 364), 1.0f);
    EXPECT_EQ(ReadF32(kWork + 592 + 368), 70000.0f);
    EXPECT_EQ(ReadU16(kWork + 592 + 392), 0) << "the viewport's x";
    EXPECT_EQ(ReadU16(kWork + 592 + 394), 0) << "the viewport's y";
    EXPECT_EQ(ReadU16(kWork + 592 + 396), 512);
    EXPECT_EQ(ReadU16(kWork + 592 + 398), 224);
    // The look-at fields are written in place: the camera's scissor words
    // before them keep their registers and value.
    EXPECT_EQ(ReadU64(kWork + 592 + 424), 0x40u);
    EXPECT_EQ(ReadU64(kWork + 592 + 432), 0xDEADBEEFDEADBEEFull);
    EXPECT_EQ(ReadU64(kWork + 592 + 440), 0x41u);
    EXPECT_EQ(ReadF32(kWork + 592 + 400), 1.0f);
    EXPECT_EQ(ReadF32(kWork + 592 + 404), 0.25f);
    const float look_at[] = {0.0f, -51200.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1024.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f,      0.0f,  1.0f, 0.0f, 0.0f, 524288.0f};
    for (std::uint32_t k = 0; k < std::size(look_at); ++k) {
      EXPECT_EQ(ReadF32(kWork + 1040 + 4 * k), look_at[k]) << "work +" << 1040 + 4 * k;
    }
    EXPECT_EQ(ReadU32(kWork + 1120), 0x1A40000u + 112);
    EXPECT_EQ(ReadU32(kWork + 1124), 0x1A40000u + 65744);
  }
}

// The orbit: phase = frac(frames x rate x scale), angle = phase x turn, the
// eye kept by k toward the orbit point (sin x radius, height, cos x radius),
// the target height, width and centre eased toward the view's targets.
TEST_F(BriefingMap, TheCameraOrbitsAndEasesTowardTheView) {
  test::WriteGuestMathTables(0x4F0000);
  WriteF32(0x4102A0, 0.25f);
  WriteF32(0x4102A4, 0.5f);
  WriteF32(0x4102AC, 0.25f);  // k
  WriteF32(0x4102B0, 0.5f);   // the width's own
  const float targets[] = {4096.0f, -8192.0f, 262144.0f, 2000.0f, 1000.0f, 100.0f};
  const struct {
    const char* name;
    std::uint32_t frames;
    float turn, phase, sine, cosine;
  } cases[] = {
      {"3 frames", 3, 0.0f, 0.375f, 0.0f, 1.0f},
      {"11 frames: the phase wraps", 11, 0.0f, 0.375f, 0.0f, 1.0f},
      {"angle 1", 2, 4.0f, 0.25f, 0.84147098f, 0.54030231f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x4102A8, c.turn);
    for (std::uint32_t k = 0; k < 6; ++k) WriteF32(kWork + 1452 + 4 * k, targets[k]);
    WriteVector(kWork + 1040, 0.0f, -51200.0f, 10.0f, 1.0f);
    WriteF32(kWork + 1060, 0.0f);
    SetView(400.0f, -800.0f, 524288.0f);
    WriteU32(kWork + 1380, c.frames);
    AnimateBriefingMapCamera(kWork);
    EXPECT_EQ(ReadF32(kWork + 1476), c.phase);
    // eye x 0.25 + orbit x 0.75
    EXPECT_NEAR(ReadF32(kWork + 1040), 1500.0f * c.sine, 1e-3);
    EXPECT_EQ(ReadF32(kWork + 1044), -12050.0f);
    EXPECT_NEAR(ReadF32(kWork + 1048), 2.5f + 1500.0f * c.cosine, 1e-3);
    EXPECT_EQ(ReadF32(kWork + 1052), 1.0f);
    EXPECT_EQ(ReadF32(kWork + 1060), 75.0f);
    EXPECT_EQ(ReadF32(kWork + 1112), 393216.0f);
    EXPECT_EQ(ReadF32(kWork + 1104), 3172.0f);
    EXPECT_EQ(ReadF32(kWork + 1108), -6344.0f);
  }
}

// r = v x M (VU rules: sums rounded to nearest, no alignment loss), q = 1 / w
// with a zero-exponent w counted as a signed zero (q the largest float), and
// the 1/16-pixel integers saturated.
TEST_F(BriefingMap, PointsAreProjectedWithTheVuRules) {
  const float three_quarter_ulp = std::bit_cast<float>(0x33C00000u);  // 3 x 2^-25: 0.75 of an ulp of 1.0
  const float denormal = std::bit_cast<float>(0x000116C2u);
  const struct {
    const char* name;
    float w, zero;  // zero: the other terms of r.w (a -0 keeps a -0 sum)
    std::uint32_t x_bits, y_bits;
    std::int32_t ix, iy, iw;
  } cases[] = {
      // y' = (1 + 3 x 2^-25) / 2 rounds up on the VU; the FPU's alignment drops it.
      {"w = 2", 2.0f, 0.0f, 0x3F000000u, 0x3F000001u, 8, 8, 32},
      // A denormal w is +0: q and x', y' the largest float (infinite in plain floats).
      {"w denormal: +0", denormal, 0.0f, 0x7F7FFFFFu, 0x7F7FFFFFu, INT32_MAX, INT32_MAX, 0},
      {"w denormal negative: -0", -denormal, -0.0f, 0xFF7FFFFFu, 0xFF7FFFFFu, INT32_MIN, INT32_MIN, 0},
      {"w negative", -4.0f, 0.0f, 0xBE800000u, 0xBE800001u, -4, -4, -64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // r.x = x, r.y = x + y x 3 x 2^-25, r.z = z, r.w = w
    SetMatrix({{0, 1.0f}, {1, 1.0f}, {5, three_quarter_ulp}, {10, 1.0f}, {3, c.zero}, {7, c.zero}, {11, c.zero},
               {15, c.w}});
    const BriefingMapPoint p = ProjectBriefingMapPoint(kWork, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(Bits(p.x), c.x_bits);
    EXPECT_EQ(Bits(p.y), c.y_bits);
    EXPECT_EQ(p.ix, c.ix);
    EXPECT_EQ(p.iy, c.iy);
    EXPECT_EQ(p.iw, c.iw);
  }
}

// --- Relief ----------------------------------------------------------------------------------------------

// A dot as drawn: its centre and colour.
struct Dot {
  std::int32_t x, y;
  std::uint64_t colour;
  bool operator==(const Dot&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Dot& d) {
  return os << "{" << d.x << ", " << d.y << " colour " << std::hex << d.colour << std::dec << "}";
}

class BriefingRelief : public BriefingMap {
 protected:
  void SetUp() override {
    BriefingMap::SetUp();
    WriteU32(kWork + 1120, kMapData + 112);
    WriteU32(kWork + 1124, kMapData + 65744);
    for (std::uint32_t k = 0; k < 65536; ++k) WriteU8(kMapData + 112 + k, 128);
    for (std::uint32_t s = 0; s < 256; ++s) WriteU32(kMapData + 65744 + 4 * s, 0x80000000u | s << 8 | s);
    // x' = X + 2000 shows the columns j = -2..2; y' = Y + 8 Z + 2048 shows
    // only row i = 64, whose Z is 0.
    SetMatrix({{0, 1.0f}, {12, 2000.0f}, {5, 1.0f}, {9, 8.0f}, {13, 2048.0f}, {15, 1.0f}});
  }
  static std::uint64_t Colour(std::uint32_t source) { return 0x80000000u | source << 8 | source; }
  static void Height(std::uint32_t row, std::uint32_t column, std::uint8_t value) {
    WriteU8(kMapData + 112 + 256 * row + column, value);
  }
  // The dots of the relief packet, each checked for its UVs and corners.
  static std::vector<Dot> Dots() {
    std::vector<Dot> dots;
    const std::vector<Vertex> v = Vertices(Drawn());
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
      EXPECT_EQ(v[k].reg, 0x0Du);
      EXPECT_EQ(v[k + 1].reg, 0x05u);
      EXPECT_EQ(v[k].uv, Uv(8, 8));
      EXPECT_EQ(v[k + 1].uv, Uv(264, 264));
      EXPECT_EQ(v[k + 1].x, v[k].x + 80);
      EXPECT_EQ(v[k + 1].y, v[k].y + 80);
      EXPECT_EQ(v[k].rgbaq, v[k + 1].rgbaq);
      dots.push_back({static_cast<std::int32_t>(v[k].x) + 40, static_cast<std::int32_t>(v[k].y) + 40, v[k].rgbaq});
    }
    return dots;
  }
};

// The packet: a call of the pictures' chain, the 2D environment, ALPHA_2
// 0x48, the sprite's PRIM and TEX0_2, then one register-list tag with the
// dots in row order; an odd count pads the packet to a whole quadword.
TEST_F(BriefingRelief, TheDotsFollowTheirSetUpInOneTag) {
  SetView(0.0f, 0.0f, 524288.0f);
  Height(128, 130, 136);  // the sample of column j = 1
  StartFrame();
  DrawBriefingRelief(kWork);
  const test::DmaWalk walk = test::WalkOrderingTable(kWork);
  ASSERT_TRUE(walk.clean) << walk.problem;
  ASSERT_GE(walk.tags.size(), 2u);
  EXPECT_EQ(walk.tags[1].id, 5u) << "a call of the pictures' chain";
  EXPECT_EQ(walk.tags[1].addr, kPictures);
  const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(walk.gif);
  EXPECT_FALSE(gif.truncated);
  ASSERT_GE(gif.tags.size(), 3u);
  const std::size_t n = gif.tags.size();
  EXPECT_EQ(gif.tags[n - 3], (std::pair<std::uint64_t, std::uint64_t>{0x1000000000008001ull, 0xE}));
  EXPECT_EQ(gif.tags[n - 2], (std::pair<std::uint64_t, std::uint64_t>{0x2400000000008001ull, 0x70}));
  EXPECT_EQ(gif.tags[n - 1], (std::pair<std::uint64_t, std::uint64_t>{0x5400000000008005ull, 0x53D31}));
  const auto alpha = std::find(gif.writes.begin(), gif.writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x48});
  ASSERT_NE(alpha, gif.writes.end());
  EXPECT_EQ(alpha[1], (std::pair<std::uint32_t, std::uint64_t>{0x00, 0x356}));
  EXPECT_EQ(alpha[2], (std::pair<std::uint32_t, std::uint64_t>{0x07, 0x20060802A930B000ull}));
  // The column j = 1 samples map row 128, column 130: h = 136 x 4096, so
  // Y = -(320 / 524288) x 32768 = -20 and its colour is entry 136, taken from
  // the table's entry 144 (bits 3 and 4 swapped).
  const std::vector<Dot> expected = {{36096, 32768, Colour(128)},
                                     {34048, 32768, Colour(128)},
                                     {32000, 32768, Colour(128)},
                                     {29952, 32448, Colour(144)},
                                     {27904, 32768, Colour(128)}};
  EXPECT_EQ(Dots(), expected);
  // Five sprites of 40 bytes and 8 of padding end the packet on a quadword.
  EXPECT_EQ(walk.gif.size() % 16, 0u);
  EXPECT_EQ(ReadU64(ReadU32(kContext + 56) - 16 - 8), 0u);
}

// The dot of row 64, column 0 samples the map at the view's centre plus
// 262144 (doubled, in 1/4096 of a cell): its height by the interpolation of
// the row's two lines and then of the two columns, the last row and column
// with themselves; the height gives its Y and colour.
TEST_F(BriefingRelief, HeightsInterpolateBetweenRowsAndColumns) {
  struct Byte {
    std::uint32_t row, column;
    std::uint8_t value;
  };
  const struct {
    const char* name;
    float cx, cz, width;
    std::vector<Byte> bytes;
    std::int32_t y;          // 16 x (Y + 2048) of the centre dot
    std::uint32_t colour;    // its colour table entry (as read: bits 3 and 4 swapped)
  } cases[] = {
      {"on a cell", 0.0f, 0.0f, 524288.0f, {{128, 128, 136}}, 32448, 144},
      // frac 2048 between rows 128 (130) and 129 (126): E = 130 x 4096 - 4 x 2048 = 524288.
      {"half a row on", 0.0f, 1024.0f, 524288.0f, {{128, 128, 130}, {129, 128, 126}}, 32768, 128},
      // frac 2048 between columns 128 (130) and 129 (127): h = 532480 - 6144 = 526336,
      // Y = -(320 / 524288) x 2048 = -1.25; colour entry (526336 + 2048) >> 12 = 129.
      {"half a column on, downhill", 1024.0f, 0.0f, 524288.0f, {{128, 128, 130}, {128, 129, 127}}, 32748, 129},
      // Row 255 at frac 2048 interpolates with itself.
      {"the last row", 0.0f, 261120.0f, 524288.0f, {{255, 128, 136}}, 32448, 144},
      // Column 255 at frac 2048 interpolates with itself.
      {"the last column", 261120.0f, 0.0f, 524288.0f, {{128, 255, 136}}, 32448, 144},
      // A quarter of the width: Y = -(320 / 131072) x 32768 = -80.
      {"zoomed in", 0.0f, 0.0f, 131072.0f, {{128, 128, 136}}, 31488, 144},
      // The doubled coordinate 524289: row 128 at frac 1 toward row 129 (192),
      // E = 128 x 4096 + 64 = 524352; with W = 327680, Y = -(1 / 1024) x 64.
      {"an odd row fraction", 0.0f, 0.5f, 327680.0f, {{129, 128, 192}}, 32767, 128},
      // Frac 0x801 = 2049: E = 524288 + 64 x 2049, Y = -128.0625.
      {"an odd row fraction past the middle", 0.0f, 1024.5f, 327680.0f, {{129, 128, 192}}, 30719, 160},
      // The same along the row: column 128 at frac 1 toward column 129 (192),
      // h = 524288 + (262144 x 1 >> 12).
      {"an odd column fraction", 0.5f, 0.0f, 327680.0f, {{128, 129, 192}}, 32767, 128},
      // h = 524288 + 2047 (row frac 2047 toward 129): (h + 2048) >> 12 is
      // still entry 128; Y = -2047 / 1024.
      {"one short of the next colour", 0.0f, 1023.5f, 327680.0f, {{129, 128, 129}}, 32736, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Byte& b : c.bytes) Height(b.row, b.column, b.value);
    SetView(c.cx, c.cz, c.width);
    StartFrame();
    DrawBriefingRelief(kWork);
    bool found = false;
    for (const Dot& d : Dots()) {
      if (d.x != 32000) continue;
      found = true;
      EXPECT_EQ(d.y, c.y);
      EXPECT_EQ(d.colour, Colour(c.colour));
    }
    EXPECT_TRUE(found);
    for (const Byte& b : c.bytes) Height(b.row, b.column, 128);
  }
}

// The lowest and the highest ground: a byte of 0 is h = 0, one of 255 is
// h = 0xFF000, so Y = -(1 / 1024) x (h - 0x80000) with W = 327680 is 512 or
// -508; here y' = 1024 Y + ty shows every unit of h.
TEST_F(BriefingRelief, TheGroundsBytesSpanTheWholeHeightRange) {
  const struct {
    const char* name;
    std::uint8_t byte;
    float ty;
    std::int32_t y;          // 16 x (1024 Y + ty)
    std::uint32_t colour;    // (h + 2048) >> 12
  } cases[] = {
      {"the lowest", 0, -522200.0f, 33408, 0},
      {"the highest", 255, 522200.0f, 32128, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetMatrix({{0, 1.0f}, {12, 2000.0f}, {5, 1024.0f}, {9, 8.0f}, {13, c.ty}, {15, 1.0f}});
    Height(128, 128, c.byte);
    SetView(0.0f, 0.0f, 327680.0f);
    StartFrame();
    DrawBriefingRelief(kWork);
    // The neighbours, flat at 128, are off the screen.
    EXPECT_EQ(Dots(), (std::vector<Dot>{{32000, c.y, Colour(c.colour)}}));
  }
}

// Every frame the 256 colour words go to the scratchpad at 0x70000070,
// entry o from the table's entry o with bits 3 and 4 swapped, and no more.
TEST_F(BriefingRelief, TheColourTableIsCopiedWithBits3And4Swapped) {
  SetView(0.0f, 0.0f, 524288.0f);
  WriteU32(0x70000070 - 4, 0x5A5A5A5A);
  WriteU32(0x70000070 + 1024, 0xA5A5A5A5);
  WriteU32(kMapData + 65744 + 1024, 0x12345678);  // past the table
  StartFrame();
  DrawBriefingRelief(kWork);
  for (std::uint32_t o = 0; o < 256; ++o) {
    const std::uint32_t bit3 = (o >> 3) & 1, bit4 = (o >> 4) & 1;
    const std::uint32_t source = (o & ~0x18u) | bit3 << 4 | bit4 << 3;
    EXPECT_EQ(ReadU32(0x70000070 + 4 * o), Colour(source)) << o;
  }
  EXPECT_EQ(ReadU32(0x70000070 - 4), 0x5A5A5A5Au);
  EXPECT_EQ(ReadU32(0x70000070 + 1024), 0xA5A5A5A5u);
}

// Rows and columns whose doubled coordinate leaves 0..0xFFFFF are skipped:
// near the map's edge the relief has empty bands.
TEST_F(BriefingRelief, SamplesOffTheMapAreSkipped) {
  const struct {
    const char* name;
    float cx, cz;
    std::vector<std::int32_t> xs;  // the centres of the dots of row 64
  } cases[] = {
      {"inside", 0.0f, 0.0f, {36096, 34048, 32000, 29952, 27904}},
      {"row 64 past the far edge", 0.0f, 262144.0f, {}},
      {"row 64 before the near edge", 0.0f, -262145.0f, {}},
      // The doubled coordinates 0 and 0xFFFFF are still on the map.
      {"row 64 on the near edge", 0.0f, -262144.0f, {36096, 34048, 32000, 29952, 27904}},
      {"row 64 on the far edge", 0.0f, 262143.5f, {36096, 34048, 32000, 29952, 27904}},
      // Column j samples centre + 262144 + 4096 j: from j = 0 on it is off the map.
      {"columns past the far edge", 262144.0f, 0.0f, {36096, 34048}},
      // Column j = 0 at the doubled coordinate 0xFFFFF is still on the map.
      {"columns on the far edge", 262143.5f, 0.0f, {36096, 34048, 32000}},
      // From j = 2 on it is on the map again.
      {"columns before the near edge", -270336.0f, 0.0f, {27904}},
  };
  // What follows the height map reads as flat ground too: a row past the
  // map would show.
  for (std::uint32_t k = 0; k < 256; ++k) WriteU8(kMapData + 112 + 65536 + k, 128);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetView(c.cx, c.cz, 524288.0f);
    StartFrame();
    DrawBriefingRelief(kWork);
    std::vector<std::int32_t> xs;
    for (const Dot& d : Dots()) xs.push_back(d.x);
    EXPECT_EQ(xs, c.xs);
    if (c.xs.empty()) {
      // No dot: the empty tag is dropped after the PRIM and TEX0_2 tag.
      const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(test::WalkOrderingTable(kWork).gif);
      ASSERT_FALSE(gif.tags.empty());
      EXPECT_EQ(gif.tags.back().first, 0x2400000000008001ull);
    }
  }
}

// The screen test on the 1/16-pixel integers, unsigned: x - 0x6C00 at most
// 10280, y - 0x7200 at most 7208.
TEST_F(BriefingRelief, OnlyDotsOnTheScreenAreDrawn) {
  SetView(0.0f, 0.0f, 524288.0f);
  const struct {
    const char* name;
    float tx, ty;
    std::vector<std::int32_t> xs;
    std::int32_t y;
    float cz = 0.0f;
  } cases[] = {
      // 16 x' = 16 tx - 2048 j for j = -2..2.
      {"the left edge", 1984.0f, 2048.0f, {37888, 35840, 33792, 31744, 29696, 27648}, 32768},
      {"one past the left edge", 1983.9375f, 2048.0f, {37887, 35839, 33791, 31743, 29695}, 32768},
      {"the right edge", 2114.5f, 2048.0f, {37928, 35880, 33832, 31784, 29736, 27688}, 32768},
      {"one past the right edge", 2114.5625f, 2048.0f, {35881, 33833, 31785, 29737, 27689}, 32768},
      {"the top edge", 2000.0f, 1824.0f, {36096, 34048, 32000, 29952, 27904}, 29184},
      {"above the top edge", 2000.0f, 1823.9375f, {}, 0},
      {"the bottom edge", 2000.0f, 2274.5f, {36096, 34048, 32000, 29952, 27904}, 36392},
      {"below the bottom edge", 2000.0f, 2274.5625f, {}, 0},
      // 8 Z = 1024 (i - 64): the first and last rows, and none past them.
      {"row 0", 2000.0f, 67584.0f, {36096, 34048, 32000, 29952, 27904}, 32768},
      {"row 127", 2000.0f, -62464.0f, {36096, 34048, 32000, 29952, 27904}, 32768},
      // With the view 4096 back row 128 would still sample the map.
      {"no row 128", 2000.0f, -63488.0f, {}, 0, -4096.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetMatrix({{0, 1.0f}, {12, c.tx}, {5, 1.0f}, {9, 8.0f}, {13, c.ty}, {15, 1.0f}});
    SetView(0.0f, c.cz, 524288.0f);
    StartFrame();
    DrawBriefingRelief(kWork);
    std::vector<std::int32_t> xs;
    for (const Dot& d : Dots()) {
      xs.push_back(d.x);
      EXPECT_EQ(d.y, c.y);
    }
    EXPECT_EQ(xs, c.xs);
  }
}

// A row has the columns j = -64..63: with x' = X / 32 + 2048 every one
// would show, from 16 x (2048 + 256) to 16 x (2048 - 252).
TEST_F(BriefingRelief, ARowHasColumnsMinus64To63) {
  SetMatrix({{0, 0.03125f}, {12, 2048.0f}, {5, 1.0f}, {9, 8.0f}, {13, 2048.0f}, {15, 1.0f}});
  // Half the map wide, so that a column past either end still samples it.
  SetView(0.0f, 0.0f, 262144.0f);
  StartFrame();
  DrawBriefingRelief(kWork);
  const std::vector<Dot> dots = Dots();
  ASSERT_EQ(dots.size(), 128u);
  EXPECT_EQ(dots.front(), (Dot{36864, 32768, Colour(128)}));
  EXPECT_EQ(dots.back(), (Dot{28736, 32768, Colour(128)}));
}

// The run of sprites: a tag holds at most 32766, the tags before the last
// end without EOP, the last carries the rest with EOP, an empty last tag is
// dropped and an odd count pads the end by 8 bytes.
TEST_F(BriefingMap, TheDotTagsSplitAt32766Sprites) {
  const struct {
    std::uint32_t sprites;
    std::vector<std::uint64_t> tags;  // the tags' low words
  } cases[] = {
      {0, {}},
      {1, {0x5400000000008001ull}},
      {2, {0x5400000000008002ull}},
      {32765, {0x5400000000008000ull | 32765}},
      {32766, {0x5400000000000000ull | 32766}},
      {32767, {0x5400000000000000ull | 32766, 0x5400000000008001ull}},
      {65533, {0x5400000000000000ull | 32766, 0x5400000000000000ull | 32766, 0x5400000000008001ull}},
  };
  constexpr std::uint32_t kAt = 0x1000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sprites);
    ReliefDotRun run(kAt);
    for (std::uint32_t k = 0; k < c.sprites; ++k) run.Sprite(k, static_cast<std::int32_t>(k & 0x7FFF), 100);
    const std::uint32_t end = run.Finish();
    const std::uint32_t bytes = 16 * static_cast<std::uint32_t>(c.tags.size()) + 40 * c.sprites + 8 * (c.sprites & 1);
    ASSERT_EQ(end - kAt, bytes);
    const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(ReadBytes(kAt, bytes));
    EXPECT_FALSE(gif.truncated);
    ASSERT_EQ(gif.tags.size(), c.tags.size());
    for (std::size_t t = 0; t < c.tags.size(); ++t) {
      EXPECT_EQ(gif.tags[t].first, c.tags[t]) << t;
      EXPECT_EQ(gif.tags[t].second, 0x53D31u) << t;
    }
    // Every sprite is there, in order: its colour is its number.
    ASSERT_EQ(gif.writes.size(), 5 * static_cast<std::size_t>(c.sprites));
    for (std::uint32_t k = 0; k < c.sprites; k += 4093) EXPECT_EQ(gif.writes[5 * k], (std::pair<std::uint32_t, std::uint64_t>{1, k}));
    if (c.sprites > 0) {
      const std::uint32_t last = c.sprites - 1;
      EXPECT_EQ(gif.writes[5 * last], (std::pair<std::uint32_t, std::uint64_t>{1, last}));
      EXPECT_EQ(gif.writes[5 * last + 4].second, Xy(static_cast<std::int32_t>(last & 0x7FFF) + 40, 140));
    }
  }
}

// --- Markers ---------------------------------------------------------------------------------------------

class BriefingMarkers : public BriefingMap {
 protected:
  void SetUp() override {
    BriefingMap::SetUp();
    WriteU32(kWork + 1376, 2);  // mission index
    WriteU32(0x41107C, 0x3A5150);
    SetView(0.0f, 0.0f, 16384.0f);  // 16384 / W = 1
    WriteF32(0x4102C0, 0.5f);       // the markers' lift
    for (std::uint32_t k = 0; k < 5; ++k) {
      WriteU16(0x3A5550 + 16 * k, 321);
      WriteU16(0x3A5550 + 16 * k + 2, 161);
      WriteU32(0x3A5550 + 16 * k + 8, static_cast<std::uint32_t>(Uv(k, 1)));
      WriteU32(0x3A5550 + 16 * k + 12, static_cast<std::uint32_t>(Uv(k, 2)));
      WriteU32(0x3A55C0 + 4 * k, 0x80604020 + 2 * k);
    }
    WriteU16(0x3A55A0, 481);  // the frame
    WriteU16(0x3A55A2, 97);
    WriteU32(0x3A55A8, static_cast<std::uint32_t>(Uv(100, 1)));
    WriteU32(0x3A55AC, static_cast<std::uint32_t>(Uv(100, 2)));
    WriteU16(0x3A55B0, 640);  // the label
    WriteU16(0x3A55B2, 96);
    WriteU32(0x3A55B8, static_cast<std::uint32_t>(Uv(200, 1)));
    WriteU32(0x3A55BC, static_cast<std::uint32_t>(Uv(200, 2)));
  }
  static std::uint64_t Side(std::uint32_t side) { return 0x80604020 + 2 * side; }
  static void Line(std::vector<Vertex>& to, std::uint64_t colour, std::uint64_t uv, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2) {
    to.push_back({0x05, static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1), uv, colour, 0x24A});
    to.push_back({0x05, static_cast<std::uint32_t>(x2), static_cast<std::uint32_t>(y2), uv, colour, 0x24A});
  }
};

struct Marker {
  float x, height, second, z;
  std::uint8_t kind, side;
};

// x' = X / 8 + 2048 and y' = Y + 2048 (w = 1) with X = -dx and
// Y = 3.5 x height + 0.5: a marker is drawn within W/2 of the centre, with
// a kind and side below 5, on the screen (16x' and 16y' in 0..65535, w not
// negative, |x' - 2048| and |y' - 2048| at most 1920); its sprite spans
// (w/2, h/2) before the point and (w - w/2, h - h/2) after it.
TEST_F(BriefingMarkers, MarkersAreDrawnWithinTheViewAndOnTheScreen) {
  std::vector<Vertex> a, edge, z_edge, side0, kind4, kind4_alone, left_limit, bottom_limit;
  Sprite(a, Side(2), 32408, 33256, 32729, 33417, Uv(1, 1), Uv(1, 2));
  Sprite(edge, Side(1), 16224, 32696, 16545, 32857, Uv(0, 1), Uv(0, 2));
  Sprite(z_edge, Side(1), 32608, 32696, 32929, 32857, Uv(0, 1), Uv(0, 2));
  Sprite(left_limit, Side(1), 1888, 32696, 2209, 32857, Uv(1, 1), Uv(1, 2));
  Sprite(bottom_limit, Side(2), 32408, 63408, 32729, 63569, Uv(1, 1), Uv(1, 2));
  // dx = -200: x' = 2073, y' = 2118.5; the frame centred, the label 336 right and 96 up.
  Sprite(side0, Side(0), 33008, 33816, 33329, 33977, Uv(2, 1), Uv(2, 2));
  Sprite(side0, Side(0), 32928, 33848, 33409, 33945, Uv(100, 1), Uv(100, 2));
  Sprite(side0, Side(0), 33184, 33752, 33824, 33848, Uv(200, 1), Uv(200, 2));
  // Kind 4: the point (32768, 38376) and its foot at height 40 (y 35016).
  Sprite(kind4, Side(3), 32608, 38296, 32929, 38457, Uv(4, 1), Uv(4, 2));
  kind4_alone = kind4;
  const std::uint64_t half = 0x40302013;  // LerpColor(0.5, 0, side 3)
  Line(kind4, half, Uv(4, 2), 32768, 38376, 32768, 35016);
  Line(kind4, half, Uv(4, 2), 32704, 34984, 32832, 35048);
  Line(kind4, half, Uv(4, 2), 32832, 34984, 32704, 35048);
  const std::vector<std::pair<std::uint32_t, float>> seen = {{0, 0.125f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f},
                                                             {15, 1.0f}};
  const struct {
    const char* name;
    Marker marker;
    std::vector<Vertex> expected;
    float cx = 0.0f;
    std::vector<std::pair<std::uint32_t, float>> matrix = {};
    float cz = 0.0f;
  } cases[] = {
      {"a marker", {4196.0f, 10.0f, 0.0f, 4046.0f, 1, 2}, a},
      // The same offsets from a view centred at (800, -9000).
      {"a view off the map's middle", {4996.0f, 10.0f, 0.0f, 13046.0f, 1, 2}, a, 800.0f, {}, -9000.0f},
      {"exactly W/2 to the side", {12288.0f, 0.0f, 0.0f, 4096.0f, 0, 1}, edge},
      {"one further", {12289.0f, 0.0f, 0.0f, 4096.0f, 0, 1}, {}},
      {"exactly W/2 away in z", {4096.0f, 0.0f, 0.0f, -4096.0f, 0, 1}, z_edge},
      {"one further in z", {4096.0f, 0.0f, 0.0f, -4097.0f, 0, 1}, {}},
      {"kind 5", {4096.0f, 0.0f, 0.0f, 4096.0f, 5, 1}, {}},
      {"side 5", {4096.0f, 0.0f, 0.0f, 4096.0f, 1, 5}, {}},
      // y' = 4008.5: on the GS's range but 1960.5 from the middle.
      {"too high", {4096.0f, 560.0f, 0.0f, 4096.0f, 1, 1}, {}},
      // x' = 48 with X / 2.
      {"too far left", {8096.0f, 0.0f, 0.0f, 4096.0f, 1, 1}, {}, 0.0f,
       {{0, 0.5f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f}, {15, 1.0f}}},
      {"behind the camera", {4196.0f, 10.0f, 0.0f, 4046.0f, 1, 2}, {}, 0.0f,
       {{0, -0.125f}, {12, -2048.0f}, {5, -1.0f}, {13, -2048.0f}, {15, -1.0f}}},
      // The same point through the matrix / 32: w = 1/32 is 0 in 1/16 units,
      // not negative.
      {"w under 1/16", {4196.0f, 10.0f, 0.0f, 4046.0f, 1, 2}, a, 0.0f,
       {{0, 0.00390625f}, {12, 64.0f}, {5, 0.03125f}, {13, 64.0f}, {15, 0.03125f}}},
      // x' = X / 2 + 2048 = 128 and y' = Y + 3967.5 = 3968: exactly 1920 from
      // the middle.
      {"on the left limit", {7936.0f, 0.0f, 0.0f, 4096.0f, 1, 1}, left_limit, 0.0f,
       {{0, 0.5f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f}, {15, 1.0f}}},
      {"on the bottom limit", {4196.0f, 0.0f, 0.0f, 4046.0f, 1, 2}, bottom_limit, 0.0f,
       {{0, 0.125f}, {12, 2048.0f}, {5, 1.0f}, {13, 3967.5f}, {15, 1.0f}}},
      {"side 0: frame and label", {3896.0f, 20.0f, 0.0f, 4096.0f, 2, 0}, side0},
      {"kind 4: a line to its foot and a cross", {4096.0f, 100.0f, 40.0f, 4096.0f, 4, 3}, kind4},
      {"kind 4 whose foot is off the screen", {4096.0f, 100.0f, 600.0f, 4096.0f, 4, 3}, kind4_alone},
      // (x - 4096) - cx = 8192 + 3 x 2^-12 rounds up to past W/2 in plain
      // floats; the FPU's alignment drops the centre's low bits first.
      {"on the edge after the FPU's alignment", {12288.0f, 0.0f, 0.0f, 4096.0f, 0, 1}, edge, -0.000732421875f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetMatrix(c.matrix.empty() ? seen : c.matrix);
    SetView(c.cx, c.cz, 16384.0f);
    WriteU32(0x3A5150 + 16, 1);
    WriteU32(0x3A5150 + 20, 0x520000);
    WriteF32(0x520000, c.marker.x);
    WriteF32(0x520004, c.marker.height);
    WriteF32(0x520008, c.marker.second);
    WriteF32(0x52000C, c.marker.z);
    WriteU8(0x520010, c.marker.kind);
    WriteU8(0x520011, c.marker.side);
    StartFrame();
    DrawBriefingMarkers(kWork);
    EXPECT_EQ(Vertices(Drawn()), c.expected);
  }
}

// A marker's pictures are one tag each (NLOOP 1, EOP, PRIM RGBAQ UV XYZ3
// UV XYZ2) and a kind 4 marker's three lines one more (NLOOP 3, EOP, PRIM
// RGBAQ XYZ2 XYZ2), in half the side colour: 0x27 / 2 is 0x13.
TEST_F(BriefingMarkers, AMarkersPicturesAndLinesHaveATagEach) {
  SetMatrix({{0, 0.125f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f}, {15, 1.0f}});
  WriteU32(0x3A55C0, 0x80604027);
  WriteU32(0x3A5150 + 16, 1);
  WriteU32(0x3A5150 + 20, 0x520000);
  WriteF32(0x520000, 4096.0f);
  WriteF32(0x520004, 100.0f);
  WriteF32(0x520008, 40.0f);
  WriteF32(0x52000C, 4096.0f);
  WriteU8(0x520010, 4);
  WriteU8(0x520011, 0);
  StartFrame();
  DrawBriefingMarkers(kWork);
  const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(test::WalkOrderingTable(kWork).gif);
  EXPECT_FALSE(gif.truncated);
  const auto setup = std::find(gif.tags.begin(), gif.tags.end(),
                               std::pair<std::uint64_t, std::uint64_t>{0x1000000000008002ull, 0xE});
  ASSERT_NE(setup, gif.tags.end());
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> tags(setup + 1, gif.tags.end());
  const std::pair<std::uint64_t, std::uint64_t> picture{0x6400000000008001ull, 0x53D310}, lines{0x4400000000008003ull, 0x5510};
  EXPECT_EQ(tags, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{picture, picture, picture, lines}));
  // The point (32768, 38376), its foot (32768, 35016).
  std::vector<Vertex> expected;
  Sprite(expected, 0x80604027, 32608, 38296, 32929, 38457, Uv(4, 1), Uv(4, 2));
  Sprite(expected, 0x80604027, 32528, 38328, 33009, 38425, Uv(100, 1), Uv(100, 2));
  Sprite(expected, 0x80604027, 32784, 38232, 33424, 38328, Uv(200, 1), Uv(200, 2));
  Line(expected, 0x40302013, Uv(200, 2), 32768, 38376, 32768, 35016);
  Line(expected, 0x40302013, Uv(200, 2), 32704, 34984, 32832, 35048);
  Line(expected, 0x40302013, Uv(200, 2), 32832, 34984, 32704, 35048);
  EXPECT_EQ(Vertices(Drawn()), expected);
}

// The markers' packet: the 2D environment, then ALPHA_2 (the source added
// to the frame) and the pictures' TEX0_2, then every marker of the mission
// in its order; an index past the 18 missions is taken as mission 0 and
// written back.
TEST_F(BriefingMarkers, TheMissionsMarkersFollowTheirSetUp) {
  SetMatrix({{0, 0.125f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f}, {15, 1.0f}});
  WriteU32(kWork + 1376, 18);
  WriteU32(0x3A5150, 3);
  WriteU32(0x3A5154, 0x520000);
  for (std::uint32_t n = 0; n < 3; ++n) {
    WriteF32(0x520000 + 20 * n, 4096.0f - 800.0f * n);  // dx = -800 n: x' = 2048 + 100 n
    WriteF32(0x52000C + 20 * n, 4096.0f);
    WriteU8(0x520010 + 20 * n, 1);
    WriteU8(0x520011 + 20 * n, static_cast<std::uint8_t>(n + 1));
  }
  StartFrame();
  DrawBriefingMarkers(kWork);
  EXPECT_EQ(ReadU32(kWork + 1376), 0u);
  const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(test::WalkOrderingTable(kWork).gif);
  EXPECT_NE(std::find(gif.tags.begin(), gif.tags.end(), std::pair<std::uint64_t, std::uint64_t>{0x1000000000008002ull, 0xE}),
            gif.tags.end())
      << "the A+D tag of ALPHA_2 and TEX0_2";
  const auto alpha =
      std::find(gif.writes.begin(), gif.writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068ull});
  ASSERT_NE(alpha, gif.writes.end());
  EXPECT_EQ(alpha[1], (std::pair<std::uint32_t, std::uint64_t>{0x07, 0x20060802A930B000ull}));
  EXPECT_EQ(alpha[2], (std::pair<std::uint32_t, std::uint64_t>{0x00, 0x356}));
  std::vector<Vertex> expected;
  for (std::int32_t n = 0; n < 3; ++n) {
    const std::int32_t x = 32768 + 1600 * n;
    Sprite(expected, Side(static_cast<std::uint32_t>(n + 1)), x - 160, 32776 - 80, x + 161, 32776 + 81,
           Uv(1, 1), Uv(1, 2));
  }
  EXPECT_EQ(Vertices(Drawn()), expected);
}

// A marker count from the mission's table beyond what a map could show is
// not walked to its end.
TEST_F(BriefingMarkers, AnEndlessMarkerCountIsBounded) {
  SetMatrix({{0, 0.125f}, {12, 2048.0f}, {5, 1.0f}, {13, 2048.0f}, {15, 1.0f}});
  WriteU32(0x3A5150 + 16, 0x7FFFFFFF);
  WriteU32(0x3A5150 + 20, 0x1400000);  // zeros: markers at x 0, z 0, kind 0, side 0
  StartFrame();
  DrawBriefingMarkers(kWork);
  // Each draws its picture, its frame and its label.
  EXPECT_EQ(Vertices(Drawn()).size(), 1024u * 3 * 2);
}

// --- Mini-map --------------------------------------------------------------------------------------------

// The mini-map picture, then the view's rectangle: u = (int)(cx / 256),
// t = (int)(cz x 15 / 4096), o = (int)(W / 512), l = (int)(W x 15 / 8192),
// x from u - o + 1408 to u + o + 1408 within 384..2432, y from t - l + 4304
// to t + l + 4304 within 3344..5264.
TEST_F(BriefingMap, TheMiniMapFramesTheView) {
  const struct {
    const char* name;
    float cx, cz, width;
    std::int32_t x0, y0, x1, y1;
  } cases[] = {
      {"the whole map", 0.0f, 0.0f, 524288.0f, 384, 3344, 2432, 5264},
      // u = -1, t = -1 (from -1.0986): one past the left and top limits.
      {"one past the left and top", -256.0f, -300.0f, 524288.0f, 384, 3344, 2431, 5263},
      {"one past the right and bottom", 256.0f, 300.0f, 524288.0f, 385, 3345, 2432, 5264},
      {"a view", 25600.0f, 8192.0f, 65536.0f, 1380, 4214, 1636, 4454},
      // (int) cuts toward zero: t = -915 from -915.5.
      {"at the edges", 250000.0f, -250000.0f, 65536.0f, 2256, 3344, 2432, 3509},
      {"negative fractions", -300.0f, -100.0f, 1000.0f, 1406, 4303, 1408, 4305},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetView(c.cx, c.cz, c.width);
    StartFrame();
    DrawBriefingMiniMap(kWork);
    const test::DmaWalk walk = test::WalkOrderingTable(kWork);
    ASSERT_TRUE(walk.clean) << walk.problem;
    EXPECT_EQ(walk.tags[1].id, 5u) << "a call of the pictures' chain";
    EXPECT_EQ(walk.tags[1].addr, kPictures);
    const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(walk.gif);
    EXPECT_FALSE(gif.truncated);
    ASSERT_FALSE(gif.tags.empty());
    EXPECT_EQ(gif.tags.back(), (std::pair<std::uint64_t, std::uint64_t>{0x1000000000008010ull, 0xE}))
        << "one A+D tag of the 16 writes, the packet's end";
    const auto offset = std::find(gif.writes.begin(), gif.writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x19, 0});
    ASSERT_NE(offset, gif.writes.end());
    EXPECT_EQ(offset[1], (std::pair<std::uint32_t, std::uint64_t>{0x43, 0x8000000068ull}));
    EXPECT_EQ(offset[2], (std::pair<std::uint32_t, std::uint64_t>{0x07, 0x2005E002A930AD00ull}));
    std::vector<Vertex> expected;
    expected.push_back({0x05, 400, 3360, Uv(8, 8), 0xD1C1A9, 0x356});
    expected.push_back({0x05, 2688, 5258, Uv(2056, 1928), 0xD1C1A9, 0x356});
    const std::int32_t corners[5][2] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}, {c.x0, c.y0}};
    for (const auto& xy : corners) {
      expected.push_back({0x05, static_cast<std::uint32_t>(xy[0]), static_cast<std::uint32_t>(xy[1]),
                          Uv(2056, 1928), 0x1067, 0x24A});
    }
    EXPECT_EQ(Vertices(walk.GifRecords()), expected);
  }
}

// --- Views and states ------------------------------------------------------------------------------------

class BriefingMapSteps : public BriefingMap {
 protected:
  void SetUp() override {
    BriefingMap::SetUp();
    // Three view records: view v has centre (25600 v, 8192 v) and width 1000 + v.
    for (std::uint32_t v = 0; v < 3; ++v) {
      const float f[] = {25600.0f * v, 8192.0f * v, 1000.0f + v, 4.0f + v, 5.0f + v, 6.0f + v};
      for (std::uint32_t k = 0; k < 6; ++k) WriteF32(0x530000 + 24 * v + 4 * k, f[k]);
    }
    WriteU32(kWork + 1448, 0x530000);
    WriteF32(0x4102BC, 0.75f);  // the map's closing fade
  }
  static void Press(std::uint32_t bits) { WriteU32(kContext + 692, bits); }
};

// Interactive: 0x04 steps back, 0x08 and 0x10 step on, modulo the view
// count (1 when there are none); skip, or confirm on the last view, closes
// the page: panel closing, both fades out, sound 13.
TEST_F(BriefingMapSteps, ThePadStepsThroughTheViewsAndCloses) {
  const struct {
    const char* name;
    std::uint32_t count, view, pressed, next;
    bool changes, closes;
  } cases[] = {
      {"next", 3, 0, 0x08, 1, true, false},
      {"back", 3, 0, 0x04, 2, true, false},
      {"next from the last", 3, 2, 0x08, 0, true, false},
      {"confirm steps on", 3, 1, 0x10, 2, true, false},
      {"back and next: stays", 3, 1, 0x0C, 1, true, false},
      {"nothing", 3, 1, 0x00, 1, false, false},
      {"other buttons", 3, 1, 0x23, 1, false, false},
      {"confirm on the last", 3, 2, 0x10, 2, false, true},
      {"back and confirm on the last", 3, 2, 0x14, 2, false, true},
      {"skip", 3, 1, 0x40, 1, false, true},
      {"skip with next", 3, 1, 0x48, 1, false, true},
      {"one view: back", 1, 0, 0x04, 0, true, false},
      {"one view: next", 1, 0, 0x08, 0, true, false},
      {"one view: confirm", 1, 0, 0x10, 0, false, true},
      {"no views: next", 0, 0, 0x08, 0, true, false},
      {"no views: confirm", 0, 0, 0x10, 0, true, false},
      // A count of -1 leaves every remainder 0; -2 leaves -1 for -1.
      {"a count of -1", 0xFFFFFFFF, 0, 0x08, 0, true, false},
      {"a count of -2", 0xFFFFFFFE, 0, 0x08, 0xFFFFFFFF, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kWork + 1444, c.count);
    WriteU32(kWork + 1440, c.view);
    WriteU32(kWork + 1364, 4);
    for (std::uint32_t k = 0; k < 6; ++k) WriteF32(kWork + 1452 + 4 * k, -1.0f);
    WriteU16(kWork + 1228, 0);
    InitFade(kWork + 1136, 1);
    InitFade(kWork + 1152, 1);
    const std::uint32_t steps = effects_.Count(4), closes = effects_.Count(13);
    Press(c.pressed);
    BriefingMapInput(kWork);
    EXPECT_EQ(ReadU32(kWork + 1440), c.next);
    EXPECT_EQ(effects_.Count(4) - steps, c.changes ? 1u : 0u);
    EXPECT_EQ(effects_.Count(13) - closes, c.closes ? 1u : 0u);
    EXPECT_EQ(ReadU32(kWork + 1364), c.closes ? 5u : 4u);
    if (c.changes) {
      for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadF32(kWork + 1452 + 4 * k), ReadF32(0x530000 + 24 * c.next + 4 * k));
    } else {
      EXPECT_EQ(ReadF32(kWork + 1452), -1.0f);
    }
    EXPECT_EQ(ReadU16(kWork + 1228), c.closes ? 2 : 0) << "the panel closing";
    EXPECT_EQ(ReadU32(kWork + 1136), c.closes ? 2u : 0u);
    EXPECT_EQ(ReadU32(kWork + 1152), c.closes ? 2u : 0u);
    if (c.closes) {
      EXPECT_EQ(ReadF32(kWork + 1136 + 8), 0.5f);
      EXPECT_EQ(ReadF32(kWork + 1152 + 8), 0.75f);
    }
  }
}

// Selecting a view takes its six targets (and only those: the orbit phase
// after them stays) and moves the mini-map cursor to (int)(x / 256) + 1408,
// (int)(z x 15 / 4096) + 4304 (1/16 pixel; the trail keeps it offset by the
// screen's corner 0x6C00, 0x7200).
TEST_F(BriefingMapSteps, SelectingAViewMovesTheMiniMapCursor) {
  const struct {
    float x, z;
    std::uint32_t tx, ty;
  } cases[] = {
      {25600.0f, 8192.0f, 1508, 4334},
      {-300.0f, -300.0f, 1407, 4303},  // toward zero: -1.17 is -1, -1.09 is -1
      {255.9f, 273.0f, 1408, 4304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    WriteF32(0x530000 + 24, c.x);
    WriteF32(0x530000 + 28, c.z);
    WriteF32(kWork + 1476, 0.5f);
    SelectBriefingMapView(kWork, 1);
    EXPECT_EQ(ReadU32(kWork + 1168 + 16), (c.tx + 0x6C00) | (c.ty + 0x7200) << 16);
    const float targets[] = {c.x, c.z, 1001.0f, 5.0f, 6.0f, 7.0f};
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ReadF32(kWork + 1452 + 4 * k), targets[k]) << k;
    EXPECT_EQ(ReadF32(kWork + 1476), 0.5f);
  }
}

// The part's set-up (state 0) and its states: 1 waits for the menu
// background, 2 and 3 count to 61 frames, 4 takes the pad, 5 leaves once
// the map has faded out.
TEST_F(BriefingMapSteps, ThePartRunsThroughItsStates) {
  WriteU32(kWork + 1376, 2);
  WriteU32(0x411078, 0x39EB88);
  WriteU32(0x39EB88 + 16, 3);
  WriteU32(0x39EB88 + 20, 0x530000);
  WriteF32(0x3A52A0 + 16, 83.25f);
  WriteF32(0x3A52A0 + 20, 120.5f);
  WriteF32(0x4102B8, 0.5f);
  WriteU32(kWork + 1368, 1);
  WriteU32(kWork + 1372, 23);
  WriteU32(kWork + 1364, 0);
  WriteU32(kWork + 1380, 0);
  WriteU32(kWork + 1440, 2);
  WriteF32(kWork + 1476, 0.5f);
  WriteU16(kBackground + 50, 7);
  WriteU32(kWork + 1428, 0xA5A5A5A5);
  WriteU32(kWork + 1432, 0x5A5A5A5A);
  WriteU32(kContext + 128, 0x3F800000);  // the display's red brightness
  WriteU32(kWork + 1448, 0);
  SetupBriefingMap(kWork);
  // A 640 x 448 menu display, cleared in colour only.
  EXPECT_EQ(ReadU16(kContext + 112), 640);
  EXPECT_EQ(ReadU16(kContext + 114), 448);
  EXPECT_EQ(ReadU16(kContext + 116), 640);
  EXPECT_EQ(ReadU8(kContext + 126), 1);
  EXPECT_EQ(ReadU32(kContext + 128), 0x3F800000u);
  EXPECT_EQ(ReadU8(kContext + 127), 2);
  EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
  EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
  EXPECT_EQ(ReadU32(kBackground), 1u) << "the background fades in";
  EXPECT_EQ(ReadU16(kBackground + 48), 1);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  EXPECT_EQ(ReadF32(kWork + 1420), 83.25f);
  EXPECT_EQ(ReadF32(kWork + 1424), 120.5f);
  EXPECT_EQ(ReadU32(kWork + 1428), 0u);
  EXPECT_EQ(ReadU32(kWork + 1432), 0u);
  EXPECT_EQ(ReadF32(kWork + 1436), 1.0f);
  EXPECT_EQ(ReadU32(kWork + 1440), 0u);
  EXPECT_EQ(ReadU32(kWork + 1444), 3u);
  EXPECT_EQ(ReadU32(kWork + 1448), 0x530000u);
  EXPECT_EQ(ReadF32(kWork + 1460), 1000.0f) << "view 0 selected";
  EXPECT_EQ(ReadF32(kWork + 1476), 0.0f);

  // The orbit's phase (frac(frames / 8)) moves from state 3 on, the map
  // text types itself (2 glyphs a frame) from state 4 on.
  WriteF32(0x4102A0, 0.25f);
  WriteF32(0x4102A4, 0.5f);
  WriteF32(0x4102B4, 2.0f);
  WriteU32(kWork + 1328, 1);
  WriteF32(kWork + 1336, 0.0f);
  WriteU16(kWork + 1348, 100);
  // The panel (closing: its clock steps by 0.25 a frame) runs from state 2 on.
  WriteF32(0x410108, 0.25f);
  WriteU16(kWork + 1228, 2);
  WriteU32(kWork + 1228 + 4, 7);
  WriteU32(kWork + 1228 + 92, 0x3A5230);
  WriteF32(kWork + 1228 + 8, 0.0f);

  // State 1: the map fades in once the background is more than half shown.
  WriteU32(kWork + 1364, 1);
  WriteU32(kWork + 1380, 40);
  InitFade(kWork + 1152, 0);
  WriteF32(kBackground + 12, 0.5f);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU32(kWork + 1364), 1u);
  EXPECT_EQ(ReadU32(kWork + 1380), 41u);
  WriteF32(kBackground + 12, 0.5000001f);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU32(kWork + 1364), 2u);
  EXPECT_EQ(ReadU32(kWork + 1380), 0u);
  EXPECT_EQ(ReadU32(kWork + 1152), 1u) << "the map fades in";
  EXPECT_EQ(ReadF32(kWork + 1228 + 8), 0.0f) << "no panel yet";
  // State 2 for 60 frames, state 3 for one.
  WriteU32(kWork + 1380, 59);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU32(kWork + 1364), 2u);
  EXPECT_EQ(ReadF32(kWork + 1228 + 8), 0.25f) << "the panel runs";
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU32(kWork + 1364), 3u);
  EXPECT_EQ(ReadF32(kWork + 1476), 0.0f);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU32(kWork + 1364), 4u);
  EXPECT_EQ(ReadF32(kWork + 1476), 0.75f) << "62 frames";
  EXPECT_EQ(ReadF32(kWork + 1336), 0.0f);
  // State 4: the background's mask, and the pad. The typing sound ticks
  // on the frames that are a multiple of 3 (the main context's count).
  const std::uint32_t ticks = effects_.Count(9);
  WriteU32(kContext + 40, 4);
  Press(0x08);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadF32(kWork + 1336), 2.0f);
  EXPECT_EQ(effects_.Count(9), ticks) << "frame 4: no tick";
  EXPECT_EQ(ReadU16(kBackground + 50), 0x1C);
  EXPECT_EQ(ReadU32(kWork + 1440), 1u);
  WriteU32(kContext + 40, 6);
  Press(0x40);
  BriefingMapLogic(kWork);
  EXPECT_EQ(effects_.Count(9), ticks + 1) << "frame 6: a tick";
  EXPECT_EQ(ReadU32(kWork + 1364), 5u);
  Press(0);
  // State 5: the jump waits for the map's fade-out.
  WriteU16(0x410E7E, 0);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU16(0x410E7E), 0);
  EXPECT_EQ(ReadU16(kBackground + 50), 0);
  WriteU32(kWork + 1152, 8);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadU16(0x410E7E), 23) << "MenuJump(1, 23)";
}

// State 0 sets the part up and moves on at once; state 3 lasts one frame
// because it ends on the same count as state 2: once the frame counter,
// counted up first, is 61 or more.
TEST_F(BriefingMapSteps, TheSetUpAndTheOneFrameStateMoveOn) {
  const struct {
    std::uint32_t state;
    std::uint32_t frames;  // before the frame's count
    std::uint32_t next;
  } cases[] = {{0, 0, 1}, {3, 59, 3}, {3, 60, 4}, {3, 61, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", frames " << c.frames);
    WriteU32(kWork + 1364, c.state);
    WriteU32(kWork + 1380, c.frames);
    BriefingMapLogic(kWork);
    EXPECT_EQ(ReadU32(kWork + 1364), c.next);
  }
}

// Every frame, whatever the state, the camera is aimed along the map's
// look-at record and its matrices are made from it: the view-projection
// matrix is the one those two calls make on a copy of the camera.
TEST_F(BriefingMapSteps, EveryFrameTheCameraIsAimedAlongTheLookAt) {
  test::WriteGuestMathTables(0x4F0000);
  WriteF32(0x410344, 70000.0f);
  WriteF32(0x410348, 0.25f);
  WriteU16(kContext + 112, 640);
  WriteU16(kContext + 114, 448);
  SetupBriefingMapCamera(kWork, kMapData);
  WriteVector(kWork + 1040, 3000.0f, -40000.0f, 2000.0f, 1.0f);
  WriteVector(kWork + 1056, 500.0f, 100.0f, -700.0f, 1.0f);
  for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kWork + 816 + 4 * k, 1.5f);
  constexpr std::uint32_t kCopy = 0xA00000;
  WriteBytes(kCopy + 592, ReadBytes(kWork + 592, 1128 - 592));
  CameraLookAt(kCopy + 592, kCopy + 1040);
  ComputeCameraMatrices(kCopy + 592);
  ASSERT_NE(ReadBytes(kCopy + 816, 64), ReadBytes(kWork + 816, 64));
  WriteU32(kWork + 1364, 1);  // waiting for the background: nothing moves the camera
  WriteF32(kBackground + 12, 0.0f);
  BriefingMapLogic(kWork);
  EXPECT_EQ(ReadBytes(kWork + 816, 64), ReadBytes(kCopy + 816, 64));
}

// --- Data panel ------------------------------------------------------------------------------------------

// The mission's data: level g = 90 x the panel's first timer, each text at
// its place showing int(level) letters; times as seconds and thousandths,
// scores or the placeholder, and their total (the placeholder when a, b or
// c has none). The typing sound plays while (g - 64) - (the total's length
// + 8) is below 0; the panel's first timer stops once it is above 6.
// The data panel's texts: format strings, words and the mission's title and
// times, in font styles 3, 4 and 10 with line height 0.
void BriefingMap::WriteDataPanelTexts() {
  test::WriteCodeWidthFontStyles(0x740000, {{3, 0}, {4, 0}, {10, 0}});
  WriteU32(kWork + 1376, 2);
  WriteString(0x408A28, "A%d.%03d");
  WriteString(0x408A38, "B%d.%03d");
  WriteString(0x4110F8, "%d");
  WriteString(0x4110F0, "--");
  WriteString(0x408A18, "TIME");
  WriteString(0x408A48, "SIDES");
  WriteString(0x4110E0, "#");
  WriteString(0x4110E8, "SCORE");
  const char* words[] = {"W0", "W1", "W2", "W3", "W4", "R0", "R1", "R2"};
  const std::uint32_t word_at[] = {0x3A5498, 0x3A549C, 0x3A54A0, 0x3A54A4, 0x3A54A8, 0x3A54AC, 0x3A54B0, 0x3A54B4};
  for (std::uint32_t k = 0; k < 8; ++k) {
    WriteU32(word_at[k], 0x610000 + 16 * k);
    WriteString(0x610000 + 16 * k, words[k]);
  }
  WriteU32(0x3A5330 + 40, 0x610100);
  WriteString(0x610100, "MISSION");
  WriteF32(kWork + 1420, 83.25f);
  WriteF32(kWork + 1424, 7.0f);
}

TEST_F(BriefingMap, TheDataPanelRevealsTheMissionsData) {
  WriteDataPanelTexts();
  const struct {
    const char* name;
    float timer;
    std::int16_t a, b, c, d;
    bool sound, timer_stops;
    std::vector<test::TextWindow> windows;
  } cases[] = {
      {"all shown", 2.0f, 1200, 300, 45, 7, false, true,
       {{640, 1200, "MISSION"}, {640, 2512, "TIME"},   {640, 2688, "A83.250"}, {640, 2864, "B7.000"},
        {8064, 1200, "SIDES"},  {8064, 1376, "#"},     {8064, 1552, "#"},      {8064, 1728, "#"},
        {8288, 1376, "R0"},     {8288, 1552, "R1"},    {8288, 1728, "R2"},     {8064, 2272, "SCORE"},
        {8064, 2448, "W0"},     {8064, 2656, "1200"},  {8064, 2928, "W1"},     {8064, 3136, "300"},
        {8064, 3408, "W2"},     {8064, 3616, "45"},    {8064, 3888, "W3"},     {8064, 4096, "7"},
        {8064, 4368, "W4"},     {8064, 4576, "1545"}}},
      // g = 27.000002: the later texts not yet, the others cut to their level.
      {"g = 27", 0.3f, 1200, 300, 45, 7, true, false,
       {{640, 1200, "MISSION"}, {640, 2512, "TIME"}, {640, 2688, "A83.250"}, {640, 2864, "B7."},
        {8064, 1200, "SIDES"}, {8064, 1376, "#"}, {8288, 1376, "R0"}, {8064, 2272, "SCO"}}},
      {"no score b: no total", 2.0f, 1200, -1, 45, -1, false, true,
       {{640, 1200, "MISSION"}, {640, 2512, "TIME"},   {640, 2688, "A83.250"}, {640, 2864, "B7.000"},
        {8064, 1200, "SIDES"},  {8064, 1376, "#"},     {8064, 1552, "#"},      {8064, 1728, "#"},
        {8288, 1376, "R0"},     {8288, 1552, "R1"},    {8288, 1728, "R2"},     {8064, 2272, "SCORE"},
        {8064, 2448, "W0"},     {8064, 2656, "1200"},  {8064, 2928, "W1"},     {8064, 3136, "--"},
        {8064, 3408, "W2"},     {8064, 3616, "45"},    {8064, 3888, "W3"},     {8064, 4096, "--"},
        {8064, 4368, "W4"},     {8064, 4576, "--"}}},
      // Only a score below zero is missing: scores of 0 are shown and counted.
      {"scores of 0", 2.0f, 0, 0, 0, 1, false, true,
       {{640, 1200, "MISSION"}, {640, 2512, "TIME"},   {640, 2688, "A83.250"}, {640, 2864, "B7.000"},
        {8064, 1200, "SIDES"},  {8064, 1376, "#"},     {8064, 1552, "#"},      {8064, 1728, "#"},
        {8288, 1376, "R0"},     {8288, 1552, "R1"},    {8288, 1728, "R2"},     {8064, 2272, "SCORE"},
        {8064, 2448, "W0"},     {8064, 2656, "0"},     {8064, 2928, "W1"},     {8064, 3136, "0"},
        {8064, 3408, "W2"},     {8064, 3616, "0"},     {8064, 3888, "W3"},     {8064, 4096, "1"},
        {8064, 4368, "W4"},     {8064, 4576, "0"}}},
      // g = 84.6: 84.6 - 64 - 12 = 8.6 is past 6; at 80.1 it is neither.
      {"just past the total", 0.94f, 1200, 300, 45, 7, false, true, {}},
      {"at the total", 0.89f, 1200, 300, 45, 7, false, false, {}},
      // g = 76 exactly: the total's reveal ends with no sound left; g = 82:
      // six past it, the timer still runs.
      {"the total just revealed", 0.844444454f, 1200, 300, 45, 7, false, false, {}},
      {"six past the total", 0.911111116f, 1200, 300, 45, 7, false, false, {}},
      {"no score a", 2.0f, -1, 300, 45, 7, false, true, {}},
      {"no score c", 2.0f, 1200, 300, -1, 7, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int16_t scores[] = {c.a, c.b, c.c, c.d};
    for (std::uint32_t k = 0; k < 4; ++k) WriteU16(0x3A54B8 + 16 + 2 * k, static_cast<std::uint16_t>(scores[k]));
    WriteF32(kWork + 1228 + 76, c.timer);
    WriteU16(kWork + 1228, 0x0107);
    StartFrame();
    const std::uint32_t from = ReadU32(kContext + 56);
    const std::uint32_t ticks = effects_.Count(9);
    DrawBriefingDataPanel(kWork);
    const std::vector<test::TextWindow> drawn = test::DrawnTextWindows(from, ReadU32(kContext + 56));
    if (!c.windows.empty()) EXPECT_EQ(drawn, c.windows);
    if (c.a < 0 || c.c < 0) EXPECT_EQ(drawn.back(), (test::TextWindow{8064, 4576, "--"}));
    EXPECT_EQ(effects_.Count(9) - ticks, c.sound ? 1u : 0u);
    EXPECT_EQ(ReadU16(kWork + 1228), c.timer_stops ? 0x0007 : 0x0107);
  }
}

// The times: ms = (int)(time x 1000), shown as ms / 1000 and ms mod 1000
// through their own formats; the thousandths are cut, not rounded.
TEST_F(BriefingMap, TheDataPanelsTimesAreSecondsAndThousandths) {
  WriteDataPanelTexts();
  const struct {
    float first, second;
    const char* a;
    const char* b;
  } cases[] = {
      {999.5f, 1998.25f, "A999.500", "B1998.250"},
      // 2 + 2^-10: 2000.9765625 ms.
      {2.0009765625f, 0.0f, "A2.000", "B0.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    WriteF32(kWork + 1420, c.first);
    WriteF32(kWork + 1424, c.second);
    WriteF32(kWork + 1228 + 76, 2.0f);
    StartFrame();
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawBriefingDataPanel(kWork);
    const std::vector<test::TextWindow> drawn = test::DrawnTextWindows(from, ReadU32(kContext + 56));
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(drawn[2], (test::TextWindow{640, 2688, c.a}));
    EXPECT_EQ(drawn[3], (test::TextWindow{640, 2864, c.b}));
  }
}

// Every text of the panel in its font style and colour, all linked into the
// table's slot 0. A style shows in how far its windows drop when the styles'
// line heights change (3: 16, 4: 32, 10: 64); the plain texts are in
// 0xC1B199, the coloured ones in their own colour.
TEST_F(BriefingMap, TheDataPanelsTextsAreInTheirStylesAndColours) {
  WriteDataPanelTexts();
  const std::int16_t scores[] = {1200, 300, 45, 7};
  for (std::uint32_t k = 0; k < 4; ++k) WriteU16(0x3A54B8 + 16 + 2 * k, static_cast<std::uint16_t>(scores[k]));
  const auto draw = [&](std::uint16_t h3, std::uint16_t h4, std::uint16_t h10) {
    test::WriteCodeWidthFontStyles(0x740000, {{3, h3}, {4, h4}, {10, h10}});
    WriteF32(kWork + 1228 + 76, 2.0f);
    WriteU16(kWork + 1228, 0x0107);
    StartFrame();
    const std::uint32_t from = ReadU32(kContext + 56);
    DrawBriefingDataPanel(kWork);
    return test::DrawnColouredTextWindows(from, ReadU32(kContext + 56));
  };
  const auto before = draw(0, 0, 0);
  const test::DmaWalk walk = test::WalkOrderingTable(kWork);
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::size_t tex0 = 0;
  for (const auto& w : test::DecodeGifTagsAndWrites(walk.gif).writes) tex0 += w.first == 0x07 ? 1 : 0;
  const auto after = draw(16, 32, 64);

  const struct {
    const char* text;
    std::int32_t drop;
    std::uint64_t colour;
  } expected[] = {
      {"MISSION", 16, 0xC1B199}, {"TIME", 16, 0xC1B199}, {"A83.250", 16, 0xC1B199}, {"B7.000", 16, 0xC1B199},
      {"SIDES", 16, 0xC1B199},   {"#", 32, 0x6176FF},    {"#", 32, 0x7CC1ED},       {"#", 32, 0xCCC6C0},
      {"R0", 16, 0xC1B199},      {"R1", 16, 0xC1B199},   {"R2", 16, 0xC1B199},      {"SCORE", 16, 0xC1B199},
      {"W0", 8, 0xC1B199},       {"1200", 8, 0xC1B199},  {"W1", 8, 0xC1B199},       {"300", 8, 0xC1B199},
      {"W2", 8, 0xC1B199},       {"45", 8, 0xC1B199},    {"W3", 8, 0x1C1FA0},       {"7", 8, 0x1C1FA0},
      {"W4", 8, 0xC1B199},       {"1545", 8, 0xC1B199},
  };
  std::vector<test::TextWindow> windows_before, windows_after;
  for (const auto& w : before) windows_before.push_back(w.first);
  for (const auto& w : after) windows_after.push_back(w.first);
  const std::vector<std::int32_t> drops = test::WindowDrops(windows_before, windows_after);
  ASSERT_EQ(before.size(), std::size(expected));
  ASSERT_EQ(drops.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(before[i].first.text, expected[i].text);
    EXPECT_EQ(drops[i], expected[i].drop);
    EXPECT_EQ(before[i].second, expected[i].colour);
  }
  EXPECT_GE(tex0, before.size()) << "the texts are in the table's slot 0";
}

// --- The frame ---------------------------------------------------------------------------------------------

// Step 22: the entry hook, both fades stepped, the logic, then the frame into
// the main context's VIF1 list: the relief, the markers from state 4 on, the
// data panel and the mini-map once their panel items are shown.
TEST_F(BriefingMapSteps, TheStepDrawsTheMapPartsByStateAndPanel) {
  WriteU32(kWork + 1120, kMapData + 112);
  WriteU32(kWork + 1124, kMapData + 65744);
  WriteF32(0x410120, 3.14159274f);
  WriteF32(0x410124, 1.0f / 60);
  WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
  WriteF32(0x4102C4, 0.25f);
  WriteU32(0x41107C, 0x3A5150);
  WriteU32(kWork + 1444, 3);
  const struct {
    const char* name;
    std::uint32_t state;
    float data_level, map_level;
    bool markers, data, mini_map;
  } cases[] = {
      // The logic runs first: state 2 becomes 3 (no markers yet), 3 becomes 4.
      {"fading in", 2, 0.0f, 0.0f, false, false, false},
      {"one frame before the pad", 3, 0.0f, 0.0f, true, false, false},
      {"interactive", 4, 0.0f, 0.0f, true, false, false},
      {"with the data panel", 4, 0.26f, 0.25f, true, true, false},
      {"with the mini-map", 4, 0.25f, 0.26f, true, false, true},
      {"closing", 5, 1.0f, 1.0f, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kWork + 1364, c.state);
    WriteU32(kWork + 1380, 100);
    WriteF32(kWork + 1228 + 12 + 8, c.data_level);
    WriteF32(kWork + 1228 + 12 + 16, c.map_level);
    WriteF32(kWork + 1228 + 76, 0.1f);  // the data being revealed: the typing sound plays
    const std::uint32_t ticks = effects_.Count(9);
    StartFade(0.5f, kWork + 1136, 1);
    StartFade(0.5f, kWork + 1152, 1);
    WriteU32(kContext + 56, kPackets);
    Press(0);
    int entries = 0;
    guest::ArmEntryCountHook(0x00238440, 1, [&entries] { ++entries; });
    test::CallPageStep(RunBriefingMap);
    guest::ArmEntryCountHook(0, 0, nullptr);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(ReadF32(kWork + 1136 + 4), 1.0f / 60);
    EXPECT_EQ(ReadF32(kWork + 1152 + 4), 1.0f / 60);
    EXPECT_EQ(ReadU32(kWork + 1380), 101u);
    const test::DmaWalk walk = test::WalkPacketList(kContext + 96);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const test::GifTagsAndWrites gif = test::DecodeGifTagsAndWrites(walk.gif);
    const auto has = [&gif](std::uint32_t reg, std::uint64_t value) {
      return std::find(gif.writes.begin(), gif.writes.end(), std::pair<std::uint32_t, std::uint64_t>{reg, value}) !=
             gif.writes.end();
    };
    EXPECT_TRUE(has(0x43, 0x48)) << "the relief";
    // The markers' set-up: the source added, the dots' picture.
    const std::pair<std::uint32_t, std::uint64_t> markers[] = {{0x43, 0x8000000068ull}, {0x07, 0x20060802A930B000ull}};
    EXPECT_EQ(std::search(gif.writes.begin(), gif.writes.end(), std::begin(markers), std::end(markers)) !=
                  gif.writes.end(),
              c.markers);
    EXPECT_EQ(effects_.Count(9) - ticks, c.data ? 1u : 0u) << "the data panel's typing sound";
    EXPECT_EQ(has(0x07, 0x2005E002A930AD00ull), c.mini_map);
  }
}

// The frame into the work's one-slot table: the relief, the markers from
// state 4, the map's fade, the panel's decorations, the box's text and
// typewriter line until the page closes, the page's fade and the
// background: the same data as those draws made by hand. The two fades
// have different levels, so each one's level and place show.
TEST_F(BriefingMap, TheFrameDrawsItsPartsInOrderByState) {
  test::WriteSyntheticFont(test::SyntheticFont{0x5A0000, 0x5F0000});
  std::vector<std::vector<std::uint16_t>> messages(12, std::vector<std::uint16_t>{0xFFFE});
  messages[10] = {0x21, 0x22, 0x23, 0xFFFE};
  test::WriteMessageFile(0x1B00000, "msg1", messages);
  LoadMessageTable(0x1B00000);
  WriteU64(0x384890, 0x60000000);  // the background pattern's set-up chain: a bare return
  WriteF32(kBackground + 20, 0.5f);
  WriteF32(0x4102C4, 0.25f);  // a panel item is shown above this level
  WriteU32(0x41107C, 0x3A5150);
  WriteU32(kWork + 1444, 3);
  SetView(0.0f, 0.0f, 524288.0f);
  SetMatrix({{0, 1.0f}, {12, 2000.0f}, {5, 1.0f}, {9, 8.0f}, {13, 2048.0f}, {15, 1.0f}});
  const std::uint32_t panel = kWork + 1228;
  InitMenuPanel(panel, 7, 0x3A51E0, 0);
  for (std::uint32_t i = 0; i < 7; ++i) {  // PopRects; the data panel (2) and the mini-map (4) stay hidden
    WriteU16(0x3A51E0 + 16 * i, static_cast<std::uint16_t>(2048 + 100 * i));
    WriteU16(0x3A51E0 + 16 * i + 2, 2048);
    WriteU16(0x3A51E0 + 16 * i + 4, 64);
    WriteU16(0x3A51E0 + 16 * i + 6, 32);
    WriteU32(0x3A51E0 + 16 * i + 8, 0x80406080);
    WriteF32(panel + 12 + 4 * i, i == 2 || i == 4 ? 0.25f : 1.0f);
  }
  WriteF32(panel + 76, 0.0f);
  SetMessageBoxText(kWork + 1328, 10);
  WriteF32(kWork + 1328 + 8, 2.0f);
  WriteF32(kWork + 1164, 0.25f);  // the map's fade
  WriteF32(kWork + 1148, 0.5f);   // the page's fade
  const struct {
    std::uint32_t state;
    bool markers, text;
  } cases[] = {{3, false, true}, {4, true, true}, {5, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state);
    WriteU32(kWork + 1364, c.state);
    WriteU32(kContext + 56, kPackets);
    DrawBriefingMap(kWork);
    EXPECT_EQ(ReadU32(kWork + 8), 1u);  // a one-slot table
    const test::DmaWalk drawn = test::WalkOrderingTable(kWork);
    ASSERT_TRUE(drawn.clean) << drawn.problem;

    const std::uint32_t by_hand = ArenaAlloc(64, 16);
    OtCreate(by_hand, 1);
    OtCreate(kWork, 1);  // the relief and the markers read the work's own fields
    DrawBriefingRelief(kWork);
    if (c.markers) DrawBriefingMarkers(kWork);
    std::vector<std::uint8_t> expected = test::WalkOrderingTable(kWork).gif;
    EXPECT_FALSE(expected.empty());
    DrawBlackFade(0.25f, by_hand, 0);
    DrawPanelDecorations(by_hand, 0, panel);
    if (c.text) {
      DrawMessageBoxText(by_hand, 0, kWork + 1328);
      DrawTypewriterText(by_hand, 0, kWork + 1328);
    }
    DrawBlackFade(0.5f, by_hand, 0);
    DrawPageBackground(by_hand, 0, kBackground);
    const test::DmaWalk rest = test::WalkOrderingTable(by_hand);
    ASSERT_TRUE(rest.clean) << rest.problem;
    expected.insert(expected.end(), rest.gif.begin(), rest.gif.end());
    EXPECT_EQ(drawn.gif, expected);
  }
}

// Without the pictures' chain (an archive that did not hold the page's
// files) the relief and the mini-map are left out.
TEST_F(BriefingMap, WithoutThePicturesTheReliefAndMiniMapAreLeftOut) {
  WriteU32(kWork + 568, 0);
  SetView(0.0f, 0.0f, 524288.0f);
  SetMatrix({{0, 1.0f}, {12, 2000.0f}, {5, 1.0f}, {9, 8.0f}, {13, 2048.0f}, {15, 1.0f}});
  StartFrame();
  const std::uint32_t from = ReadU32(kContext + 56);
  DrawBriefingRelief(kWork);
  DrawBriefingMiniMap(kWork);
  const test::DmaWalk walk = test::WalkOrderingTable(kWork);
  EXPECT_TRUE(walk.clean) << walk.problem;
  EXPECT_TRUE(walk.gif.empty());
  EXPECT_EQ(ReadU32(kContext + 56), from);
}

}  // namespace
}  // namespace briefing_map_test
}  // namespace tavo::game
