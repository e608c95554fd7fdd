// One synthetic menu page drawn the whole way: the framework's menu code
// writes its packets into guest memory (a black fade over the whole page,
// two pop-up panels, a pulsing box and a message box typing out two lines of
// the synthetic font, whose glyphs it uploads), the DMA and VIF1 emulation hand them to the GIF, and the GS draw
// back end draws them on lavapipe; the picture read back is compared with
// tests/game/framework/golden/menu_page.png.
//
// To remake the golden image after a deliberate change to what the page
// draws (or to how the back end draws it), run this test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/framework_menu_picture_gpu_test
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/display.h"
#include "framework/menu_2d.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "renderer.h"
#include "synthetic_font.h"

namespace tavo::game {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTable = 0x700000u;
constexpr std::uint32_t kList = kContext + 96;
constexpr std::uint32_t kFile = 0x600000u;
constexpr std::uint32_t kBox = 0x310000u;
constexpr std::uint32_t kRects = 0x320000u;
constexpr std::uint32_t kRectValues = 0x321000u;
constexpr std::int32_t kWidth = 640, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

// Pop-up rectangle positions are in the 2D passes' space, where the screen's
// top left corner is at (0x8000 - 8 x width, 0x8000 - 8 x height).
std::uint16_t RectX(int px) { return static_cast<std::uint16_t>(0x8000 - 8 * kWidth + 16 * px); }
std::uint16_t RectY(int py) { return static_cast<std::uint16_t>(0x8000 - 8 * kHeight + 16 * py); }

std::vector<std::uint16_t> Glyphs(std::uint16_t first, std::uint16_t count, std::uint16_t terminator) {
  std::vector<std::uint16_t> codes;
  for (std::uint16_t i = 0; i < count; ++i) codes.push_back(static_cast<std::uint16_t>(first + i));
  codes.push_back(terminator);
  return codes;
}

class MenuPicture : public test::GsCaptureFixture {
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
    WriteWords(0x385C90u, {6u << 28, 0, 0, 0});  // the 2D passes' set-up chain: returns at once
    test::WriteGuestMathTables(0x3F0000u);
    test::WriteSyntheticFont(test::SyntheticFont{});
  }
  void TearDown() override {
    gpu_.Close();
    GsCaptureFixture::TearDown();
  }

  Gpu gpu_;
};

TEST_F(MenuPicture, SyntheticMenuPageMatchesItsGoldenPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  // The draw environment: a 640 x 448 draw buffer at page 0, sent to the GS.
  SetupDisplayEnv();
  SendDrawEnv();

  // Two panels fully popped up, additive outlines.
  WriteF32(0x4100D4u, 2.0f);  // no values skipped
  WriteF32(0x4100D8u, 2.0f);
  const struct {
    int x, y, w, h;
    std::uint32_t colour;
  } panels[] = {{170, 150, 260, 180, 0x80D1C1A9u}, {470, 150, 260, 180, 0x80604020u}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t rect = kRects + 16 * i;
    WriteU16(rect, RectX(panels[i].x));
    WriteU16(rect + 2, RectY(panels[i].y));
    WriteU16(rect + 4, static_cast<std::uint16_t>(16 * panels[i].w));
    WriteU16(rect + 6, static_cast<std::uint16_t>(16 * panels[i].h));
    WriteU32(rect + 8, panels[i].colour);
    WriteF32(kRectValues + 4 * i, 1.0f);
  }
  // The pulsing box's speed and phase: a quarter of the way round at time 0.5.
  WriteF32(0x410100u, 0.5f);
  WriteF32(0x410104u, 6.2831853f);

  // Two lines of the synthetic font (the first chains on to the second, which
  // ends the chain): the first typed out, the second half.
  test::WriteMessageFile(kFile, "go18", {Glyphs(33, 12, 0xFFFF), Glyphs(50, 14, 0xFFFE)});
  LoadMessageTable(kFile);
  InitMessageBox(kBox);
  SetMessageBoxText(kBox, 0);
  ASSERT_EQ(ReadU16(kBox + 12), 2u) << "two lines";
  WriteF32(kBox + 8, 18.5f);

  OtCreate(kTable, 1);
  StartPacketList(kList, kTable);
  DrawBlackFade(0.0f, kTable, 0);  // the page starts black
  DrawPopRects(kTable, 0, 2, kRects, kRectValues);
  DrawPulsingBox(kTable, 0, 0x0040A0E0u, 16 * 420, 16 * 260, 16 * 160, 0.5f);
  DrawMessageBoxText(kTable, 0, kBox);
  DrawTypewriterText(kTable, 0, kBox);
  KickPacketList(1, kList, 1);
  ASSERT_FALSE(SentGif().empty());

  ASSERT_TRUE(gpu_.OpenAtScaleOne(kWidth, kHeight));
  // The picture shown takes the size of the frame buffer drawn into from the
  // next frame on: the page is drawn twice, as a menu draws it every frame,
  // and the second shows at its 640 pixels.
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
  // Lavapipe, which the tests and CI run on, draws the same picture every
  // run, so the picture must match exactly: a colour rule off by one unit
  // (a rounding, a texture function, a blend) changes it. A driver update
  // that moves edges or rounds blends differently means remaking the golden
  // image (and looking at it).
  EXPECT_TRUE(test::MatchesGolden(picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/framework/golden/menu_page.png",
                                  {0, 0}));
}

}  // namespace
}  // namespace tavo::game
