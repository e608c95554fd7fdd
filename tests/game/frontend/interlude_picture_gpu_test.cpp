// The interlude page drawn the whole way: the page's code writes its packets
// (the menu background under the page, entry 3's picture after the upload
// chain of its archive, the panel, the three rows of windows, the box on the
// selection and the help text) from the synthetic disc's tables and archive
// member, the DMA and VIF1 emulation hand them to the GIF, and the GS draw
// back end draws them on lavapipe; the picture read back is compared with
// tests/game/frontend/golden/interlude_page.png, and a few of its pixels
// with colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/interlude_page.h"
#include "menu_page_guest.h"
#include "page_picture_fixture.h"
#include "synthetic_boot_disc.h"

namespace tavo::game {
namespace interlude_picture_test {
namespace {

class InterludePicture : public test::PagePictureFixture {
 protected:
  void AddPageData(test::SyntheticBootDisc& disc) override { test::AddInterludeData(disc); }
};

TEST_F(InterludePicture, ThePageMatchesItsGoldenPicture) {
  // The page entered on entry 3, its archive in as the load queue would
  // leave it.
  WriteU32(0x411498u, 3);
  test::CallPageStep(EnterInterludePage);
  const std::uint32_t work = ReadU32(0x411848u);
  ASSERT_TRUE(PlacePageArchive(185, work + 544, 2));
  LoadMessageTable(ReadU32(work + 544));
  InitMessageBox(work + 752);
  // The menu shown; the panel open with its items up and every row typed
  // out; the cursor resting under entry 3, the picture at level 1 drawn
  // from the cursor's point, (270, 197).
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(work + 788, 1);
  OpenPanel(work + 652, 3);
  RestCursor(work + 592, 4320, 3152);
  WriteU32(work + 800, 3);
  WriteF32(work + 804, 1.0f);
  for (const std::uint32_t a : {688u, 692u, 696u}) WriteU32(kContext + a, 0);

  test::CallPageStep(RunInterludePage);
  ASSERT_EQ(ReadF32(work + 804), 1.0f);

  EXPECT_TRUE(DrawnMatches("interlude_page.png"));

  // The picture, 128 x 92 pixels from (270, 197), puts texel (u, v) at
  // pixel (269.5 + u, 196.5 + v) and blends 96/128 of the way from what is
  // under it to its own colour: over black, three quarters of it.
  const test::HandPixel pixels[] = {
      {"picture's first column of checkers (CLUT entry 1)", 280, 230, {0xA8, 0x78, 0x18}},
      {"picture's second column of checkers (CLUT entry 2)", 300, 230, {0x18, 0x30, 0xA8}},
      {"picture's last row of checkers", 280, 283, {0x18, 0x30, 0xA8}},
      {"below the picture", 280, 300, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace interlude_picture_test
}  // namespace tavo::game
