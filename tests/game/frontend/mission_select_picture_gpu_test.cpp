// The mission select strip drawn the whole way: the page's code writes its
// packets (the map picture after the upload chain of its archive, the menu
// background, the panel, the card and the info windows) from the synthetic
// disc's tables and archive member, the DMA and VIF1 emulation hand them to
// the GIF, and the GS draw back end draws them on lavapipe; the picture read
// back is compared with tests/game/frontend/golden/mission_select_strip.png,
// and a few of its pixels with colours worked out by hand.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <vector>

#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/mission_select.h"
#include "menu_page_guest.h"
#include "page_picture_fixture.h"
#include "synthetic_boot_disc.h"

namespace tavo::game {
namespace {

class MissionSelectPicture : public test::PagePictureFixture {
 protected:
  void AddPageData(test::SyntheticBootDisc& disc) override { test::AddMissionSelectData(disc); }
};

TEST_F(MissionSelectPicture, TheStripMatchesItsGoldenPicture) {
  // The page entered for the campaign list, its archive in as the load
  // queue would leave it.
  WriteU16(kContext + 14, 65);
  test::CallPageStep(EnterMissionSelect);
  const std::uint32_t work = ReadU32(0x41182Cu);
  ASSERT_TRUE(PlacePageArchive(272, work + 544, 2));
  LoadMessageTable(ReadU32(work + 544));
  InitMessageBox(work + 1804);
  // The menu shown; the panel open with every item up, its windows
  // revealed; the cursor resting on entry 2 with the card up.
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(work + 1844, 1);
  SelectStripEntry(work, 2);
  WriteU32(work + 1856, 2);
  OpenPanel(work + 672, 5);
  RestCursor(work + 592, 16 * 400, 16 * 260);  // at (400, 260)
  WriteF32(work + 1864, 1.0f);
  ASSERT_EQ(StepMissionMap(work, 1.75f), 3u);  // the map at its fixed pose

  DrawStripView(work);

  EXPECT_TRUE(DrawnMatches("mission_select_strip.png"));

  // The map at scale 1 puts texel (u, v) at pixel (64.5 + u, 47.5 + v); its
  // colours add onto black. The card (128 x 93 pixels from (400, 260)) is
  // black and blends 112/128 of the way toward itself: an eighth is left.
  const test::HandPixel pixels[] = {
      {"map corner's checker: entry 1 (orange)", 90, 60, {0xE0, 0x80, 0x20}},
      {"map corner's checker: entry 2 (grey)", 76, 52, {0xC0, 0xC0, 0xC0}},
      {"map beyond its corner: entry 0 (dark blue)", 300, 300, {0x00, 0x20, 0x60}},
      {"card over entry 0", 450, 300, {0x00, 0x04, 0x0C}},
      {"outside the map", 20, 20, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace tavo::game
