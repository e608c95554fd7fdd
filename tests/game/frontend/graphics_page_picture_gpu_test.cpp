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
// To remake the golden image after a deliberate change to what the page
// draws (or to how the back end draws it), run this test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/frontend_graphics_page_picture_gpu_test
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/packets.h"
#include "frontend/graphics_page.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "renderer.h"
#include "synthetic_boot_disc.h"
#include "translated_registry.h"

namespace tavo::game {
namespace graphics_page_picture_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x1800000u;
constexpr std::uint32_t kPage = 0x1000000u;
constexpr std::int32_t kWidth = 640, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

class GraphicsPagePicture : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    disc_ = test::MakeSyntheticBootDisc();
    test::AddTitleData(disc_);
    for (const test::GuestRegion& r : disc_.guest_data) WriteBytes(r.address, r.bytes);
    WriteU32(0x4104A8u, kContext);
    WriteU16(kContext + 112, kWidth);
    WriteU16(kContext + 114, kHeight);
    WriteU16(kContext + 116, kWidth);
    WriteU16(kContext + 118, kHeight);
    WriteU8(kContext + 125, 0x31);
    SetPacketPointer(kPackets);
    test::WriteGuestMathTables(0x3F0000u);
    *guest::GetHostSettingsBlock() = {};
  }
  void TearDown() override {
    gpu_.Close();
    *guest::GetHostSettingsBlock() = {};
    GsCaptureFixture::TearDown();
  }

  test::SyntheticBootDisc disc_;
  Gpu gpu_;
};

TEST_F(GraphicsPagePicture, TheOpenPageMatchesItsGoldenPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  SetupDisplayEnv();
  SendDrawEnv();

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
  WriteU16(kPage + 576, 0);
  WriteU16(kPage + 576 + 8, 0);
  WriteU16(kPage + 576 + 10, 0);
  WriteU32(kPage + 576 + 20, (0x7200u + 1776) << 16 | (0x6C00u + 5824));
  WriteU32(kContext + 40, 0);  // the frame counter: the current row's box at its full colour

  OtCreate(kPage, 2);
  StartPacketList(kContext + 96, kPage);
  DrawGraphicsPanel(kPage);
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
      picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden/graphics_page.png", {0, 0}));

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
  test::ExpectHandPixels(picture, pixels);
}

}  // namespace
}  // namespace graphics_page_picture_test
}  // namespace tavo::game
