// The controller page drawn the whole way: the page's code writes its
// packets (the panel's pop-in squares, the cursor's boxes on each row's
// cell, the controller picture after the upload chain of its archive, the
// button table's rules) from the synthetic disc's tables and archive member,
// the DMA and VIF1 emulation hand them to the GIF, and the GS draw back end
// draws them on lavapipe; the picture read back is compared with
// tests/game/frontend/golden/controller_page.png, and a few of its pixels
// with colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "frontend/controller_page.h"
#include "menu_page_guest.h"
#include "page_picture_fixture.h"
#include "synthetic_boot_disc.h"
#include "translated_registry.h"

namespace tavo::game {
namespace controller_picture_test {
namespace {

class ControllerPicture : public test::PagePictureFixture {
 protected:
  void SetUp() override {
    *guest::GetHostSettingsBlock() = {};
    PagePictureFixture::SetUp();
  }
  void TearDown() override {
    PagePictureFixture::TearDown();
    *guest::GetHostSettingsBlock() = {};
  }
  void AddPageData(test::SyntheticBootDisc& disc) override { test::AddControllerData(disc); }
};

TEST_F(ControllerPicture, ThePageMatchesItsGoldenPicture) {
  // Player 1 on easy controls with vibration on, in the classic style (the
  // host block's style bytes zero).
  WriteU16(0x2A15D0u, 0x9);
  WriteU16(kContext + 14, 44);
  test::CallPageStep(EnterControllerPage);
  const std::uint32_t page = ReadU32(0x41183Cu);
  // Its archive in as the load queue would leave it.
  ASSERT_TRUE(PlacePageArchive(181, page + 544, 2));
  LoadMessageTable(ReadU32(page + 544));
  InitMessageBox(page + 752);
  // The menu shown; the panel open with its six items up and every window
  // revealed; the cursor resting on row 0's cell.
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  OpenPanel(page + 652, 6);
  RestCursor(page + 592, 4352, 1440);
  WriteU32(kContext + 40, 0);  // the frame counter: the current row's box at its full colour
  for (const std::uint32_t a : {688u, 692u, 696u, 704u, 708u, 712u}) WriteU32(kContext + a, 0);

  test::CallPageStep(RunControllerPage);
  EXPECT_TRUE(DrawnMatches("controller_page.png"));

  // The picture's sprite is drawn with the drawing offset its chain leaves
  // (0) and the blend the boxes' packets leave (source added onto what is
  // below): 240 x 156 pixels from (61, 123), texel (u, v) at pixel
  // (60 + u, 122 + v), at its own colour (0x80 modulates by 1). The
  // cursor's box on a row's current cell (x, y) covers pixels x / 16 + 1 ..
  // + 16 and y / 16 + 1 .. + 15 in colour 0x1067, added too: row 1 (easy,
  // classic: cell 3) at (4544, 1776), row 2 (swap off: cell 0) at
  // (4224, 2224), row 3 (vibration on: cell 1) at (4544, 2672).
  const test::HandPixel pixels[] = {
      {"picture's corner (CLUT entry 3)", 76, 138, {0xA0, 0xA0, 0xA0}},
      {"picture's checker of entry 1", 116, 146, {0x78, 0x48, 0x18}},
      {"picture's checker of entry 2", 132, 146, {0x10, 0x20, 0x60}},
      {"picture's checker of entry 2 a row lower", 116, 162, {0x10, 0x20, 0x60}},
      {"row 1's box above the picture", 292, 116, {0x67, 0x10, 0x00}},
      {"row 2's box on the picture (entry 1)", 276, 150, {0xDF, 0x58, 0x18}},
      {"row 2's other cell: the picture alone (entry 2)", 292, 150, {0x10, 0x20, 0x60}},
      {"row 3's box on the picture (entry 2)", 292, 175, {0x77, 0x30, 0x60}},
      {"below the picture", 150, 300, {0, 0, 0}},
      {"inside the button table", 500, 97, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace controller_picture_test
}  // namespace tavo::game
