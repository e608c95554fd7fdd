#include "world/sky/offscreen_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display.h"
#include "gif_builder.h"
#include "gpu_fixture.h"
#include "passes_fixture.h"
#include "renderer.h"

namespace tavo::game {
namespace offscreen_target_test {
namespace {

using namespace test_passes;

class OffscreenTarget : public PassesFixture {};

// The target's registers and its clear in strips 64 pixels wide: the
// drawing space is centred on (2048, 2048) and the scissor cuts the target.
// A width one past a multiple of 64 (or of 1) still gets a strip of its own,
// while the buffer width rounds down (127 pixels: two strips, one unit).
TEST_F(OffscreenTarget, BeginPointsContextOneAtTheTargetAndClearsItInStrips) {
  struct Case {
    std::int32_t width, height;
  };
  for (const Case c : {Case{64, 64}, Case{128, 32}, Case{512, 448}, Case{100, 10}, Case{65, 16}, Case{1, 8},
                       Case{127, 8}}) {
    NewTable();
    const std::int32_t strips = (c.width + 63) / 64;
    const std::uint32_t written = LinkWriter([&](std::uint32_t p) { return BeginOffscreenTarget(p, 0x2800, c.width, c.height); });
    EXPECT_EQ(written, 160u + 16u * static_cast<std::uint32_t>(strips)) << c.width;
    const std::uint64_t ox = 0x8000 - 8 * c.width, oy = 0x8000 - 8 * c.height;
    const Writes writes = TableWrites();
    EXPECT_EQ(Head(writes), (Writes{{kFrame1, 0x140u | std::uint64_t(c.width / 64) << 16},
                                    {kZbuf1, 0x1310000A8},
                                    {kTest1, 0x30000},
                                    {kXyoffset1, ox | oy << 32},
                                    {kScissor1, std::uint64_t(c.width - 1) << 16 | std::uint64_t(c.height - 1) << 48},
                                    {kTex1_1, 0x60},
                                    {kClamp1, 0},
                                    {kRgbaq, 0}}))
        << c.width;
    // The clear's tags: the registers, CLAMP_1 and RGBAQ, then exactly the
    // strips as XYZ2 pairs, ending the packet.
    const auto records = Walk().GifRecords();
    std::vector<std::pair<std::uint32_t, bool>> tags;
    for (const auto& r : records)
      if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop});
    EXPECT_EQ(tags, (std::vector<std::pair<std::uint32_t, bool>>{{6, false}, {1, false},
                                                                  {static_cast<std::uint32_t>(strips), true}}))
        << c.width;
    const auto vertices = test::GifVertices(records);
    ASSERT_EQ(vertices.size(), 2u * static_cast<std::size_t>(strips)) << c.width;
    for (std::int32_t s = 0; s < strips; ++s) {
      const auto& a = vertices[2 * s];
      const auto& b = vertices[2 * s + 1];
      EXPECT_EQ(a.prim, 6u);  // untextured sprite, context 1
      EXPECT_EQ(a.reg, 0x05u);  // XYZ2
      EXPECT_EQ(b.reg, 0x05u);
      EXPECT_EQ(a.xyz, Xy(static_cast<std::int64_t>(ox) + 1024 * s, static_cast<std::int64_t>(oy)));
      EXPECT_EQ(b.xyz, Xy(static_cast<std::int64_t>(ox) + 1024 * s + 1024, 0x8000 + 8 * c.height));
    }
  }
}

// The copy through the 16-bit view: context 2 at the buffer as PSMCT16S,
// twice as high; U loses bit 3 through the region repeat. The strips round
// the width up (65 pixels take two) while the buffer width rounds down.
TEST_F(OffscreenTarget, CopyWritesTheHalfWordViewAndItsStrips) {
  struct Case {
    std::int32_t width, height;
  };
  for (const Case c : {Case{64, 64}, Case{128, 16}, Case{512, 448}, Case{65, 8}, Case{1, 4}}) {
    NewTable();
    const std::int32_t strips = (c.width + 63) / 64;
    const std::uint32_t written =
        LinkWriter([&](std::uint32_t p) { return CopyRedGreenToBlueAlpha(p, 0x3200, 0x3240, c.width, c.height); });
    EXPECT_EQ(written, 192u + 32u * static_cast<std::uint32_t>(strips));
    const std::uint64_t units = static_cast<std::uint64_t>(c.width / 64);
    const Writes writes = TableWrites();
    EXPECT_EQ(Head(writes), (Writes{{kTexflush, 0},
                                    {kFrame2, 0x192u | (units | 0xA00) << 16},
                                    {kScissor2, std::uint64_t(c.width - 1) << 16 | std::uint64_t(2 * c.height - 1) << 48},
                                    {kXyoffset2, 0},
                                    {kTex1_2, 0},
                                    {kTexa, 0x8000000000},
                                    {kTest2, 0x30000},
                                    {kZbuf2, 0x1310000A8},
                                    {kClamp2, 0x3FF003F7F},
                                    {kTex0_2, 0x3200u | (units | 0x3AA280) << 14}}));
    // The strip list's tag ends the packet (EOP) after exactly its strips.
    const auto records = Walk().GifRecords();
    std::vector<std::pair<std::uint32_t, bool>> tags;
    for (const auto& r : records)
      if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop});
    EXPECT_EQ(tags, (std::vector<std::pair<std::uint32_t, bool>>{{8, false}, {1, false},
                                                                  {static_cast<std::uint32_t>(strips), true}}));
    const auto vertices = test::GifVertices(records);
    ASSERT_EQ(vertices.size(), 2u * static_cast<std::size_t>(strips));
    for (std::int32_t s = 0; s < strips; ++s) {
      const auto& a = vertices[2 * s];
      const auto& b = vertices[2 * s + 1];
      EXPECT_EQ(a.prim, 0x316u);
      EXPECT_EQ(a.reg, 0x05u);  // XYZ2
      EXPECT_EQ(b.reg, 0x05u);
      EXPECT_EQ(a.uv, Xy(1024 * s + 8, 8));  // U = 64 s + 0.5, V = 0.5
      EXPECT_EQ(a.xyz, Xy(1024 * s, 0));
      EXPECT_EQ(b.uv, Xy(1024 * s + 1024, 32 * c.height + 8));
      EXPECT_EQ(b.xyz, Xy(1024 * s + 1016, 32 * c.height));
    }
  }
}

// A width below 1 writes nothing in either writer.
TEST_F(OffscreenTarget, NoWidthWritesNothing) {
  constexpr std::uint32_t kAt = 0x900000u;
  WriteU32(kAt, 0xA5A5A5A5u);
  for (const std::int32_t width : {0, -1, -64}) {
    EXPECT_EQ(BeginOffscreenTarget(kAt, 0x2800, width, 64), kAt);
    EXPECT_EQ(CopyRedGreenToBlueAlpha(kAt, 0x2800, 0x2800, width, 64), kAt);
  }
  EXPECT_EQ(ReadU32(kAt), 0xA5A5A5A5u);
}

// Through the GS draw back end: a 512 x 448 frame holding a different
// (R, G, B, A) in every pixel, copied in place, reads (R, G, R, G).
class OffscreenTargetPicture : public PassesFixture {
 protected:
  void TearDown() override {
    gpu_.Close();
    PassesFixture::TearDown();
  }
  render::test::EmbeddedRenderer gpu_;
};

TEST_F(OffscreenTargetPicture, CopyTurnsEveryPixelIntoRedGreenRedGreen) {
  CORVANEL_REQUIRE_DISPLAY();
  constexpr int kWidth = 512, kHeight = 448;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &image[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 5 + (x >> 3) + 1);
      p[2] = static_cast<std::uint8_t>(x ^ y ^ 0x5A);
      p[3] = static_cast<std::uint8_t>(x + y * 3);
    }
  }
  using test::GsFrame;
  using test::GsScissor;
  test::GifBuilder g;
  g.SetRegisters({{0x1A, 1}, {kFrame1, GsFrame(0, 8, 0)}, {kScissor1, GsScissor(0, 511, 0, 447)},
                  {kZbuf1, 0x1310000A8}, {kTest1, 0}, {kXyoffset1, 0}, {0x46, 1}, {0x45, 0}});
  // The picture is uploaded at block 0x2000 and drawn 1:1 into the frame by
  // a decal sprite (colour and alpha).
  g.Upload(0x2000, 8, 0, 0, 0, kWidth, kHeight, image);
  g.SetRegisters({{kTex0_1, 0x2000u | 8ull << 14 | 9ull << 26 | 9ull << 30 | 1ull << 34 | 1ull << 35},
                  {kTex1_1, 0}, {kClamp1, 0}, {kAlpha1, 0}, {kPrim, 0x116},
                  {kUv, Xy(8, 8)}, {kXyz2, Xy(0, 0)}, {kUv, Xy(kWidth * 16 + 8, kHeight * 16 + 8)},
                  {kXyz2, Xy(kWidth * 16, kHeight * 16)}});
  // The copy as the game writes it, from guest packet memory, in place.
  const std::uint32_t end = CopyRedGreenToBlueAlpha(kPackets, 0, 0, kWidth, kHeight);
  const std::vector<std::uint8_t> copy = ReadBytes(kPackets, end - kPackets);
  g.Bytes(copy.data(), copy.size());

  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  const auto draw = [&](const std::vector<std::uint8_t>& list, std::vector<std::uint8_t>& rgba) {
    std::vector<std::vector<std::uint8_t>> lists{list};
    std::vector<render::MarkList> marks;
    std::vector<std::vector<std::uint8_t>> recycled;
    gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(gpu_.renderer().DrawFrame());
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(gpu_.renderer().ReadbackNativeTarget(rgba, w, h));
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
  };
  // The frame is read back through 32-bit draws over it, as the passes that
  // use the copied buffer read it: first a blend that keeps every pixel
  // ((Cd - Cd) x As + Cd), its alpha byte masked, then a grey 128 sprite blended as Cs x Ad, which
  // shows the frame's alpha in its colour.
  const auto full_sprite = [&](std::uint64_t alpha_reg, std::uint8_t grey, std::uint32_t mask) {
    test::GifBuilder b;
    b.SetRegisters({{kFrame1, GsFrame(0, 8, 0, mask)}, {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0},
                    {kTest1, 0}, {kAlpha1, alpha_reg}, {kPrim, 0x46}, {kRgbaq, test::GsRgbaq(grey, grey, grey, 0)},
                    {kXyz2, test::GsXyz(0, 0, 0)}, {kXyz2, test::GsXyz(kWidth * 16, kHeight * 16, 0)}});
    return b.bytes();
  };
  std::vector<std::uint8_t> colour, alpha;
  draw(g.bytes(), colour);
  draw(full_sprite(0x45, 0, 0xFF000000u), colour);
  draw(full_sprite(0x98, 128, 0), alpha);

  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::uint8_t r = image[at], gr = image[at + 1];
      const bool ok = colour[at] == r && colour[at + 1] == gr && colour[at + 2] == r && alpha[at] == gr;
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": (" << int(colour[at]) << ", " << int(colour[at + 1]) << ", "
                      << int(colour[at + 2]) << ", " << int(alpha[at]) << ") for (" << int(r) << ", " << int(gr)
                      << ", " << int(r) << ", " << int(gr) << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace offscreen_target_test
}  // namespace tavo::game
