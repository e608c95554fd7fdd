// The PC graphics page drawn the whole way, open with every window revealed:
// the page's code writes its packets (a pulsing box on each row's cell, the
// three pop-up outlines, the resting cursor's crosshair, and the rows' texts
// and cells, which the synthetic title data's fonts leave empty here; their
// windows are checked in graphics_page_test.cpp), the DMA and VIF1 emulation
// hand them to the GIF, and the GS draw back end draws them on lavapipe; the
// picture read back is compared with
// tests/game/frontend/golden/graphics_page.png, and a few of its pixels with
// colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "framework/packets.h"
#include "frontend/graphics_page.h"
#include "page_picture_fixture.h"
#include "translated_registry.h"

namespace tavo::game {
namespace graphics_page_picture_test {
namespace {

constexpr std::uint32_t kPage = 0x1000000u;

class GraphicsPagePicture : public test::PagePictureFixture {
 protected:
  void SetUp() override {
    *guest::GetHostSettingsBlock() = {};
    PagePictureFixture::SetUp();
  }
  void TearDown() override {
    PagePictureFixture::TearDown();
    *guest::GetHostSettingsBlock() = {};
  }
};

TEST_F(GraphicsPagePicture, TheOpenPageMatchesItsGoldenPicture) {
  // The options sub-pages' two pop-up outlines of this test, then the page's own.
  WriteWords(0x3AF3D0u, {0x79007400u, 0x02000800u, 0x00203040u, 0x00000000u,  //
                         0x7E008400u, 0x02000800u, 0x00402010u, 0x00000000u});
  // Windowed, v-sync off, 240 fps, 3x, smooth, SMAA, interpolation on.
  guest::GetHostSettingsBlock()->presentation = {.fullscreen = 0,
                                                 .vsync = 0,
                                                 .frame_cap = 240,
                                                 .internal_scale = 3,
                                                 .smooth_filter = 1,
                                                 .antialiasing = 2,
                                                 .frame_interpolation = 1};
  EnterGraphicsPage(kPage);
  // Open: every outline up, every window revealed, the cursor resting on
  // row 0's cell 1 (OFF) with no trail behind it.
  WriteU16(kPage + 636, 0x0800);
  for (std::uint32_t i = 0; i < 3; ++i) WriteF32(kPage + 636 + 12 + 4 * i, 1.0f);
  WriteF32(kPage + 712, 2.0f);
  WriteF32(kPage + 720, 2.0f);
  RestCursor(kPage + 576, 5824, 1776);
  WriteU16(kPage + 576 + 8, 0);
  WriteU16(kPage + 576 + 10, 0);
  WriteU32(kContext + 40, 0);  // the frame counter: the current row's box at its full colour

  OtCreate(kPage, 2);
  StartPacketList(kContext + 96, kPage);
  DrawGraphicsPanel(kPage);
  EXPECT_TRUE(DrawnMatches("graphics_page.png"));

  // A box covers (x + 1, y + 1) to (x + 15, y + 1 + 238 / 16) in pixels for
  // a cell at (x, y) x 16, in colour 0x1067 added onto black: row 2's
  // (interpolation ON, cell 0 at 5376, 2560) spans pixels 337..350 and
  // 161..173; row 4's (3X, cell 2 at 6016, 3456) 377..390 and 217..229.
  const test::HandPixel pixels[] = {
      {"row 2's box", 344, 167, {0x67, 0x10, 0x00}},
      {"row 4's box", 383, 223, {0x67, 0x10, 0x00}},
      {"between two cells of row 4", 354, 223, {0, 0, 0}},
      {"right of every cell", 600, 223, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace graphics_page_picture_test
}  // namespace tavo::game
