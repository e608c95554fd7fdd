// The options page's brightness chart drawn the whole way: the page's code
// writes its packet (the white ramp, the grey patches and the three colour
// ramps at full alpha), the DMA and VIF1 emulation hand it to the GIF, and
// the GS draw back end draws it on lavapipe; the picture read back is
// compared with tests/game/frontend/golden/options_brightness_chart.png, and
// a few of its pixels with colours worked out by hand.
//
// To remake the golden image after a deliberate change to what the chart
// draws (or to how the back end draws it), run this test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/frontend_options_chart_picture_gpu_test
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/display.h"
#include "framework/packets.h"
#include "frontend/menu_page_steps.h"
#include "frontend/options_page.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "renderer.h"

namespace tavo::game {
namespace options_chart_picture_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x1800000u;
constexpr std::uint32_t kWork = 0x1000000u;
constexpr std::int32_t kWidth = 640, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

class OptionsChartPicture : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU16(kContext + 112, kWidth);
    WriteU16(kContext + 114, kHeight);
    WriteU16(kContext + 116, kWidth);
    WriteU16(kContext + 118, kHeight);
    WriteU8(kContext + 125, 0x31);
    SetPacketPointer(kPackets);
  }
  void TearDown() override {
    gpu_.Close();
    GsCaptureFixture::TearDown();
  }

  Gpu gpu_;
};

TEST_F(OptionsChartPicture, TheChartMatchesItsGoldenPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  SetupDisplayEnv();
  SendDrawEnv();

  // Every part of the chart past its threshold.
  WriteF32(0x410360u, 0.25f);
  for (std::uint32_t i = 0; i < 3; ++i) WriteF32(kWork + 636 + 20 + 4 * i, 1.0f);
  StartPageFrame(kWork, 2);
  DrawBrightnessChart(1.0f, kWork, 1, kWork);
  KickPacketList(1, kContext + 96, 1);
  ASSERT_FALSE(SentGif().empty());

  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<std::vector<std::uint8_t>> lists{SentGif()};
    std::vector<render::MarkList> marks;
    std::vector<std::vector<std::uint8_t>> recycled;
    gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
    ASSERT_TRUE(gpu_.renderer().DrawFrame());
  }
  test::Picture picture;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(gpu_.renderer().ReadbackNativeTarget(picture.rgba, width, height));
  picture.width = width;
  picture.height = height;
  EXPECT_TRUE(test::MatchesGolden(
      picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden/options_brightness_chart.png", {0, 0}));

  // At FIX 128 the chart replaces what is below it. Positions from the
  // screen's top-left in pixels (1/16 of the packet's units): the white
  // ramp's steps are 16 pixels from (48, 121), the patches 15 pixels square
  // 24 apart from (48, 205), 23 rows apart; the colour ramps' steps 8 pixels
  // from (176, 206), 11 rows apart. Step i of 16 keeps 255 - ceil(255 i / 16).
  const test::HandPixel pixels[] = {
      {"white ramp, step 0", 56, 128, {0xFF, 0xFF, 0xFF}},
      {"white ramp, step 8", 184, 128, {0x7F, 0x7F, 0x7F}},
      {"white ramp, step 1", 72, 128, {0xEF, 0xEF, 0xEF}},
      {"mid-grey patch, row 1, patch 0", 55, 235, {0x80, 0x80, 0x80}},
      {"white patch, row 0, patch 3", 127, 212, {0xFF, 0xFF, 0xFF}},
      {"red ramp, step 0", 180, 209, {0xFF, 0x00, 0x00}},
      {"green ramp, step 4", 212, 220, {0x00, 0xBF, 0x00}},
      {"blue ramp, step 2", 196, 231, {0x00, 0x00, 0xDF}},
      {"outside the chart", 20, 20, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture, pixels);
}

}  // namespace
}  // namespace options_chart_picture_test
}  // namespace tavo::game
