// The options page's brightness chart drawn the whole way: the page's code
// writes its packet (the white ramp, the grey patches and the three colour
// ramps at full alpha), the DMA and VIF1 emulation hand it to the GIF, and
// the GS draw back end draws it on lavapipe; the picture read back is
// compared with tests/game/frontend/golden/options_brightness_chart.png, and
// a few of its pixels with colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "framework/packets.h"
#include "frontend/menu_page_steps.h"
#include "frontend/options_page.h"
#include "page_picture_fixture.h"

namespace tavo::game {
namespace options_chart_picture_test {
namespace {

constexpr std::uint32_t kWork = 0x1000000u;

class OptionsChartPicture : public test::PagePictureFixture {};

TEST_F(OptionsChartPicture, TheChartMatchesItsGoldenPicture) {
  // Every part of the chart past its threshold.
  WriteF32(0x410360u, 0.25f);
  for (std::uint32_t i = 0; i < 3; ++i) WriteF32(kWork + 636 + 20 + 4 * i, 1.0f);
  StartPageFrame(kWork, 2);
  DrawBrightnessChart(1.0f, kWork, 1, kWork);

  EXPECT_TRUE(DrawnMatches("options_brightness_chart.png"));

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
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace options_chart_picture_test
}  // namespace tavo::game
