// The cloud blob texture drawn through the GS draw back end on lavapipe: the
// slow turn of two frame counters a quarter turn apart gives the same
// texture turned by a quarter turn.
#include "world/sky/cloud_blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "display.h"
#include "gif_builder.h"
#include "gpu_fixture.h"
#include "guest_math_tables.h"
#include "passes_fixture.h"
#include "renderer.h"

namespace tavo::game {
namespace cloud_blob_picture_test {
namespace {

using namespace test_passes;

constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr int kWidth = 512, kHeight = 448;

class CloudBlobPicture : public PassesFixture {
 protected:
  void SetUp() override {
    PassesFixture::SetUp();
    test::WriteCameraRotationTables(0x4CF000u);
    WriteU32(0x4104C4u, kWork);
    // Corners on the target's edges, turn bounds far away, breathing 1/64.
    const float corners[4][2] = {{-32.0f, -32.0f}, {32.0f, -32.0f}, {-32.0f, 32.0f}, {32.0f, 32.0f}};
    for (std::uint32_t i = 0; i < 4; ++i) {
      WriteF32(0x2A1B28u + 8 * i, corners[i][0]);
      WriteF32(0x2A1B28u + 8 * i + 4, corners[i][1]);
    }
    for (const std::uint32_t at : {0x40DC40u, 0x40DC50u}) {
      WriteF32(at, 1000.0f);
      WriteF32(at + 4, 1.0f);
      WriteF32(at + 8, -1000.0f);
      WriteF32(at + 12, 1.0f);
    }
    WriteF32(0x40DC60u, 1.0f / 64.0f);
    // A quarter turn per frame.
    WriteF32(0x40DC3Cu, std::numbers::pi_v<float> / 2);
  }
  void TearDown() override {
    gpu_.Close();
    PassesFixture::TearDown();
  }

  // The sky images as the sky upload leaves them: a lopsided soft blob of
  // indices at block 0x1F40, a flat erosion image at 0x1F80 (both 64 x 64
  // PSMT8H) and the CLUT at 0x3F40 whose entry k is grey k with alpha 0x80,
  // stored in the CLUT buffer's order (entries 8-15 and 16-23 of every 32
  // swapped).
  static test::GifBuilder Images() {
    std::vector<std::uint8_t> blob(64 * 64), erosion(64 * 64, 24), clut(256 * 4);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const double spot = 150.0 * std::exp(-((x - 20.0) * (x - 20.0) + (y - 40.0) * (y - 40.0)) / 120.0);
        blob[static_cast<std::size_t>(y * 64 + x)] = static_cast<std::uint8_t>(std::min(255.0, 40 + 2 * x + y / 2 + spot));
      }
    }
    for (std::uint32_t k = 0; k < 256; ++k) {
      const std::uint32_t at = (k & 0xE7u) | (k & 0x08u) << 1 | (k & 0x10u) >> 1;
      clut[4 * at] = clut[4 * at + 1] = clut[4 * at + 2] = static_cast<std::uint8_t>(k);
      clut[4 * at + 3] = 0x80;
    }
    test::GifBuilder g;
    g.SetRegisters({{0x1A, 1}, {0x46, 1}, {0x45, 0}});
    g.Upload(0x1F40, 1, 0x1B, 0, 0, 64, 64, blob);
    g.Upload(0x1F80, 1, 0x1B, 0, 0, 64, 64, erosion);
    g.Upload(0x3F40, 1, 0, 0, 0, 16, 16, clut);
    return g;
  }

  // The blob texture built for `frame`, then copied 1:1 into the frame at
  // (0, 0) and read back as its alpha (64 x 64 values).
  std::vector<int> BlobAlpha(std::uint32_t frame) {
    WriteU32(kWork + 5728, frame);
    test::GifBuilder g = Images();
    const std::uint32_t end = BuildCloudBlobTexture(kPackets, kCamera);
    const std::vector<std::uint8_t> packet = ReadBytes(kPackets, end - kPackets);
    g.Bytes(packet.data(), packet.size());
    using test::GsFrame;
    using test::GsScissor;
    g.SetRegisters({{kFrame1, GsFrame(0, 8, 0)}, {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0},
                    {kTest1, 0}, {kTexflush, 0},
                    {kTex0_1, 0x2800u | 1ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34 | 1ull << 35},
                    {kTex1_1, 0}, {kClamp1, 0}, {kPrim, 0x116}, {kUv, Xy(8, 8)}, {kXyz2, Xy(0, 0)},
                    {kUv, Xy(64 * 16 + 8, 64 * 16 + 8)}, {kXyz2, Xy(64 * 16, 64 * 16)}});

    std::vector<int> alpha;
    // The displayed picture is as large as what was drawn into the frame:
    // at least the 64 x 64 corner read here.
    std::int32_t w = 0, h = 0;
    const auto draw = [&](const std::vector<std::uint8_t>& list, std::vector<std::uint8_t>& rgba) {
      std::vector<std::vector<std::uint8_t>> lists{list};
      std::vector<render::MarkList> marks;
      std::vector<std::vector<std::uint8_t>> recycled;
      gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
      ASSERT_TRUE(gpu_.renderer().DrawFrame());
      ASSERT_TRUE(gpu_.renderer().ReadbackNativeTarget(rgba, w, h));
      ASSERT_GE(w, 64);
      ASSERT_GE(h, 64);
    };
    // The frame's alpha shown in its colour: a grey 128 sprite blended as
    // Cs x Ad.
    test::GifBuilder shown;
    shown.SetRegisters({{kFrame1, GsFrame(0, 8, 0)}, {kScissor1, GsScissor(0, 511, 0, 447)}, {kXyoffset1, 0},
                        {kTest1, 0}, {kAlpha1, 0x98}, {kPrim, 0x46}, {kRgbaq, test::GsRgbaq(128, 128, 128, 0)},
                        {kXyz2, test::GsXyz(0, 0, 0)}, {kXyz2, test::GsXyz(kWidth * 16, kHeight * 16, 0)}});
    std::vector<std::uint8_t> rgba;
    draw(g.bytes(), rgba);
    draw(shown.bytes(), rgba);
    if (w < 64 || h < 64 || rgba.size() < static_cast<std::size_t>(w) * h * 4) return alpha;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) alpha.push_back(rgba[(static_cast<std::size_t>(y) * w + x) * 4]);
    return alpha;
  }

  render::test::EmbeddedRenderer gpu_;
};

TEST_F(CloudBlobPicture, AQuarterTurnOfTheFrameCounterTurnsTheTextureByAQuarter) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  // A level camera: part 0 alone, turned by the frame counter times a
  // quarter turn. Frame 0 leaves it as it is; frame 1 turns the quad's
  // corners by +90 degrees about the target's centre (x to y, y down). The
  // GS samples a pixel at its top-left corner and the centre (2048, 2048)
  // is pixel 32's corner, so pixel (i, j) then shows what pixel
  // (j, 64 - i) showed (column 0 turns in from outside the target).
  const std::vector<int> a = BlobAlpha(0);
  const std::vector<int> b = BlobAlpha(1);
  ASSERT_EQ(a.size(), 64u * 64);
  ASSERT_EQ(b.size(), 64u * 64);
  const auto at = [](const std::vector<int>& v, int i, int j) { return v[static_cast<std::size_t>(j * 64 + i)]; };

  // The texture has content and is not the same a quarter turned.
  int bright = 0, lopsided = 0;
  for (int j = 0; j < 64; ++j) {
    for (int i = 0; i < 64; ++i) {
      bright += at(a, i, j) > 20;
      lopsided += i > 0 && std::abs(at(a, i, j) - at(a, j, 64 - i)) > 6;
    }
  }
  EXPECT_GT(bright, 1000);
  EXPECT_GT(lopsided, 500);

  int wrong = 0;
  for (int j = 0; j < 64; ++j) {
    for (int i = 1; i < 64; ++i) {
      if (std::abs(at(b, i, j) - at(a, j, 64 - i)) > 1 && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << i << ", " << j << ": " << at(b, i, j) << " turned from " << at(a, j, 64 - i);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace cloud_blob_picture_test
}  // namespace tavo::game
