// The sun visibility measure run through the GS draw back end on lavapipe:
// a flat sun disc partly hidden by an occluder in the depth buffer, measured
// into the 16 x 16 CLUT at block 0x3200, which is then read back.
#include "world/sky/sun_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display.h"
#include "gif_builder.h"
#include "gpu_fixture.h"
#include "passes_fixture.h"
#include "renderer.h"

namespace tavo::game {
namespace sun_visibility_picture_test {
namespace {

using namespace test_passes;
using test::GsFrame;
using test::GsScissor;

constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kScratch = 0x70000000u;
constexpr int kWidth = 512, kHeight = 448;
// The view drawn at offset (1792, 1824): screen pixel (px, py) is pixel
// (px - 1792, py - 1824) of every 512-wide buffer.
constexpr std::uint64_t kOffset = 0x7000ull | 0x7200ull << 32;
// The sun at buffer pixel (256, 200), half sizes 8 pixels: the disc covers
// buffer pixels 248..263 by 192..207 and the 15 samples an axis lie on the
// whole pixels 249..263 and 193..207.
constexpr std::int32_t kSunX = (1792 + 256) * 16, kSunY = (1824 + 200) * 16, kHalf = 8 * 16;
constexpr std::uint32_t kSkyDepth = 0x100, kOccluderDepth = 0x1000;
// The sun's colour: red 0x40, green 0x80, blue 0xFF.
constexpr std::uint32_t kSunColour = 0x80FF8040u;

class SunVisibilityPicture : public PassesFixture {
 protected:
  void SetUp() override {
    PassesFixture::SetUp();
    WriteU64(kContext + 208, GsFrame(0, 8, 0));
    WriteU64(kContext + 240, kOffset);
    WriteU64(kCamera + 416, GsScissor(0, 511, 0, 447));
    WriteU64(kCamera + 424, kScissor1);
    WriteU32(kScratch + 352, static_cast<std::uint32_t>(kSunX));
    WriteU32(kScratch + 356, static_cast<std::uint32_t>(kSunY));
    WriteU64(kScratch + 368, kSkyDepth);
  }
  void TearDown() override {
    gpu_.Close();
    PassesFixture::TearDown();
  }

  // Glow CLUT pixel k (row by row): red k, green 255 - k, blue 2k (wrapped), alpha 0x33.
  static std::uint8_t GlowChannel(int k, int channel) {
    const int values[3] = {k, 255 - k, (2 * k) & 0xFF};
    return static_cast<std::uint8_t>(values[channel]);
  }

  // The sky textures as the sky upload leaves them: the 16 x 16 disc of
  // index 1 (PSMT4HL, in the top byte of 32-bit words at block 0x2160), its
  // CLUT at 0x3F58 (entry 0 black, entry 1 red 255 and the given green) and
  // the glow CLUT at 0x3F48 as a 16 x 16 32-bit image.
  static void Textures(test::GifBuilder& g, std::uint8_t disc_green) {
    std::vector<std::uint8_t> disc(16 * 16 / 2, 0x11), disc_clut(16 * 4, 0), glow(256 * 4);
    disc_clut[4] = 255;
    disc_clut[5] = disc_green;
    disc_clut[7] = 0x80;
    for (int k = 0; k < 256; ++k) {
      for (int c = 0; c < 3; ++c) glow[static_cast<std::size_t>(4 * k + c)] = GlowChannel(k, c);
      glow[static_cast<std::size_t>(4 * k + 3)] = 0x33;
    }
    g.Upload(0x2160, 2, 0x24, 0, 0, 16, 16, disc);
    g.Upload(0x3F58, 1, 0, 0, 0, 8, 2, disc_clut);
    g.Upload(0x3F48, 1, 0, 0, 0, 16, 16, glow);
  }

  // The depth around the sun reset to 0 (below the sky), then an occluder
  // over buffer columns 248 .. 248 + width - 1 of the disc's rows.
  static void Depth(test::GifBuilder& g, int occluder_width) {
    g.SetRegisters({{kFrame1, GsFrame(0x2400 / 32, 8, 0, 0xFFFFFFFFu)}, {kZbuf1, 0x0310000A8ull},
                    {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0}, {kTest1, 0x30000}, {kPrim, 6},
                    {kXyz2, test::GsXyz(224 * 16, 176 * 16, 0)}, {kXyz2, test::GsXyz(288 * 16, 224 * 16, 0)}});
    if (occluder_width > 0) {
      g.SetRegisters({{kXyz2, test::GsXyz(248 * 16, 192 * 16, kOccluderDepth)},
                      {kXyz2, test::GsXyz((248 + occluder_width) * 16, 208 * 16, kOccluderDepth)}});
    }
  }

  // Sends `list` through the GS and reads the frame back.
  void Draw(const std::vector<std::uint8_t>& list, std::vector<std::uint8_t>& rgba) {
    std::vector<std::vector<std::uint8_t>> lists{list};
    std::vector<render::MarkList> marks;
    std::vector<std::vector<std::uint8_t>> recycled;
    gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(gpu_.renderer().DrawFrame());
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(gpu_.renderer().ReadbackNativeTarget(rgba, w, h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
  }

  // The 16 x 16 pixels of the CLUT at block 0x3200 as RGBA, row by row:
  // copied 1:1 (decal, colour and alpha) into the displayed frame's corner.
  void ReadClut(test::GifBuilder& g, std::vector<std::uint8_t>& clut) {
    g.SetRegisters({{kFrame1, GsFrame(0, 8, 0)}, {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0},
                    {kTest1, 0}, {kTexflush, 0},
                    {kTex0_1, 0x3200u | 1ull << 14 | 4ull << 26 | 4ull << 30 | 1ull << 34 | 1ull << 35},
                    {kTex1_1, 0}, {kClamp1, 0}, {kPrim, 0x116}, {kUv, Xy(8, 8)}, {kXyz2, Xy(0, 0)},
                    {kUv, Xy(16 * 16 + 8, 16 * 16 + 8)}, {kXyz2, Xy(16 * 16, 16 * 16)}});
    // The frame is read through 32-bit draws over the corner: a blend that
    // keeps every pixel ((Cd - Cd) x As + Cd, alpha masked) for the colour,
    // then a grey 128 sprite blended as Cs x Ad for the alpha.
    const auto corner_sprite = [](std::uint64_t alpha_reg, std::uint8_t grey, std::uint32_t mask) {
      test::GifBuilder b;
      b.SetRegisters({{kFrame1, GsFrame(0, 8, 0, mask)}, {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0},
                      {kTest1, 0}, {kAlpha1, alpha_reg}, {kPrim, 0x46}, {kRgbaq, test::GsRgbaq(grey, grey, grey, 0)},
                      {kXyz2, test::GsXyz(0, 0, 0)}, {kXyz2, test::GsXyz(16 * 16, 16 * 16, 0)}});
      return b.bytes();
    };
    std::vector<std::uint8_t> colour, alpha;
    Draw(g.bytes(), colour);
    Draw(corner_sprite(0x45, 0, 0xFF000000u), colour);
    Draw(corner_sprite(0x98, 128, 0), alpha);
    clut.clear();
    if (colour.size() < kWidth * 16 * 4 || alpha.size() < kWidth * 16 * 4) return;
    for (int k = 0; k < 256; ++k) {
      const std::size_t at = (static_cast<std::size_t>(k / 16) * kWidth + k % 16) * 4;
      clut.insert(clut.end(), {colour[at], colour[at + 1], colour[at + 2], alpha[at]});
    }
  }

  render::test::EmbeddedRenderer gpu_;
};

// Each visible sample adds the disc's green times 2/128 into the sum (red
// and green clamped at 255); the entries' alpha is that sum times 64/128.
// The colours are the glow CLUT's times the sun colour over 128, clamped:
// pixel k gets red k/2, green 255 - k, blue 2k x 255/128 up to 255.
TEST_F(SunVisibilityPicture, TheClutsAlphaFallsAsTheOccluderCoversTheDisc) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  // The frame at block 0, 512 wide, shown whole.
  gpu_.renderer().set_display_registers(std::uint64_t{8} << 9,
                                        std::uint64_t{4} << 23 | std::uint64_t{2559} << 32 | std::uint64_t{447} << 44);
  struct Case {
    const char* name;
    int occluder_width;    // buffer pixels from the disc's left edge
    int view_right;        // the view rectangle's right edge, buffer pixels
    std::uint8_t green;    // the disc texel's green
    int alpha;             // every pixel's alpha
  };
  // Green 100 adds 1 a sample, green 160 adds 2. An occluder 4 pixels wide
  // hides sample columns 249..251 (45 samples), 8 wide hides 249..255 (105),
  // 16 wide all 225. A view ending at the sun's centre keeps columns
  // 249..256 (120 samples).
  const Case cases[] = {
      {"nothing in front", 0, 511, 100, 225 * 64 / 128},
      {"a quarter hidden", 4, 511, 100, 180 * 64 / 128},
      {"half hidden", 8, 511, 100, 120 * 64 / 128},
      {"all hidden", 16, 511, 100, 0},
      {"the view's edge at the centre", 0, 256, 100, 120 * 64 / 128},
      {"bright, nothing in front: the sum clamps", 0, 511, 160, 255 * 64 / 128},
      {"bright, a quarter hidden: the sum clamps", 4, 511, 160, 255 * 64 / 128},
      {"bright, half hidden", 8, 511, 160, 240 * 64 / 128},
      {"bright, all hidden", 16, 511, 160, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kScratch + 0, (1792 + 0) * 16);
    WriteU32(kScratch + 4, (1824 + 0) * 16);
    WriteU32(kScratch + 8, static_cast<std::uint32_t>((1792 + c.view_right) * 16));
    WriteU32(kScratch + 12, (1824 + 447) * 16);
    test::GifBuilder g;
    g.SetRegisters({{0x1A, 1}, {0x46, 1}, {0x45, 0}});
    Textures(g, c.green);
    Depth(g, c.occluder_width);
    const std::uint32_t end = BuildSunVisibilityClut(kPackets, kCamera, kScratch, kHalf, kHalf, kSunColour);
    const std::vector<std::uint8_t> measure = ReadBytes(kPackets, end - kPackets);
    g.Bytes(measure.data(), measure.size());
    std::vector<std::uint8_t> clut;
    ReadClut(g, clut);
    ASSERT_EQ(clut.size(), 256u * 4);
    int wrong = 0;
    for (int k = 0; k < 256; ++k) {
      const int expected[4] = {k * 0x40 / 128, (255 - k) * 0x80 / 128, std::min(255, ((2 * k) & 0xFF) * 0xFF / 128),
                               c.alpha};
      for (int ch = 0; ch < 4; ++ch) {
        const int got = clut[static_cast<std::size_t>(4 * k + ch)];
        if (got != expected[ch] && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << k << " channel " << ch << ": " << got << " for " << expected[ch];
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace sun_visibility_picture_test
}  // namespace tavo::game
