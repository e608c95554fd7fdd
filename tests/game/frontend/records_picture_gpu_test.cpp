// The records page drawn the whole way: the page's code writes its packets
// (the panel's pop-in squares, each shown row's aircraft picture after the
// upload chain of its archive, and its bar) from the synthetic disc's
// tables and archive member and a few records, the DMA and VIF1 emulation
// hand them to the GIF, and the GS draw back end draws them on lavapipe; the
// picture read back is compared with
// tests/game/frontend/golden/records_page.png, and a few of its pixels with
// colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "frontend/records_page.h"
#include "menu_page_guest.h"
#include "page_picture_fixture.h"
#include "synthetic_boot_disc.h"

namespace tavo::game {
namespace records_picture_test {
namespace {

class RecordsPicture : public test::PagePictureFixture {
 protected:
  void AddPageData(test::SyntheticBootDisc& disc) override { test::AddRecordsData(disc); }
};

TEST_F(RecordsPicture, ThePageMatchesItsGoldenPicture) {
  // Aircraft index 0 in colour 0 flown 30 times, index 3 in colour 2 ten
  // times, index 5 only shown in colour 1; 40 sorties in all.
  WriteU64(0x2A0320u, 2ull << 0);
  WriteU64(0x2A0328u, 1ull << 10);
  WriteU64(0x2A0330u, 2ull << 6);
  WriteU32(0x2A0350u + 12, 40);
  WriteU32(0x2A0350u + 16 + 12 * 0 + 4 * 0, 30);
  WriteU32(0x2A0350u + 16 + 12 * 3 + 4 * 2, 10);
  test::CallPageStep(EnterRecordsPage);
  const std::uint32_t page = ReadU32(0x411838u);
  ASSERT_EQ(ReadU32(page + 768), 3u);
  // Its archive in as the load queue would leave it.
  ASSERT_TRUE(PlacePageArchive(183, page + 544, 1));
  // The menu shown; the panel open with its eight items up and every window
  // revealed; the cursor resting on page 0's marker; the bars filled to
  // their targets.
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  OpenPanel(page + 636, 8);
  RestCursor(page + 576, 3968, 1184);
  const float fills[] = {0.75f, 0.25f, 0.0f, 0.0f, 0.0f};
  for (std::uint32_t k = 0; k < 5; ++k) {
    ASSERT_EQ(ReadF32(page + 1292 + 4 * k), fills[k]) << k;
    WriteF32(page + 1312 + 4 * k, fills[k]);
  }
  WriteU32(kContext + 40, 0);
  for (const std::uint32_t a : {688u, 692u, 696u}) WriteU32(kContext + a, 0);

  test::CallPageStep(RunRecordsPage);
  EXPECT_TRUE(DrawnMatches("records_page.png"));

  // The pictures (72 x 45 pixels from (536, 67 + 52k) for row k, added onto
  // black) put texel (u, v) at pixel (535 + u, 66 + 52k + v): row 0 shows
  // aircraft 0 in colour 0, row 1 aircraft 3 in colour 2, row 2 the
  // picture of an aircraft only shown. A bar's inner sprite covers pixels
  // 273 .. (4376 + trunc(4048 x fill)) / 16 on rows 99 .. 101 + 52k, half
  // of colour 0x1067 over black: to pixel 462 at 0.75, 336 at 0.25, none at 0.
  const test::HandPixel pixels[] = {
      {"row 0's picture, checker of entry 1", 541, 73, {0xA0, 0x28, 0x30}},
      {"row 0's picture, checker of entry 2", 553, 73, {0x18, 0x18, 0x18}},
      {"row 1's picture (aircraft 3, colour 2)", 541, 125, {0xA0, 0x70, 0x70}},
      {"row 2's picture (only shown)", 541, 177, {0x70, 0x70, 0x70}},
      {"row 0's bar", 400, 100, {0x33, 0x08, 0x00}},
      {"row 0's frame past its fill", 470, 100, {0, 0, 0}},
      {"row 1's bar", 300, 152, {0x33, 0x08, 0x00}},
      {"row 1's frame past its fill", 350, 152, {0, 0, 0}},
      {"row 2's empty bar", 300, 204, {0, 0, 0}},
      {"no fourth row", 541, 229, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace records_picture_test
}  // namespace tavo::game
