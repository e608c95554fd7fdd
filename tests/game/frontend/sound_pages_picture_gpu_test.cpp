// The sound page and the music player page drawn the whole way: each page's
// run step writes its packets (the panel's pop-in rectangles and cursor
// lines, the labels and cells, the pulsing boxes, the menu background) over
// the synthetic disc's menu data, the DMA and VIF1 emulation hand them to
// the GIF, and the GS draw back end draws them on lavapipe; the picture read
// back is compared with tests/game/frontend/golden/sound_page.png and
// music_player_page.png.
//
// (page_picture_fixture.h tells how to remake a golden image.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/packets.h"
#include "frontend/music_player_page.h"
#include "frontend/sound_page.h"
#include "menu_page_guest.h"
#include "page_picture_fixture.h"

namespace tavo::game {
namespace sound_pages_picture_test {
namespace {

constexpr std::uint32_t kTexts = 0x4D0000u;

class SoundPagesPicture : public test::PagePictureFixture {};

TEST_F(SoundPagesPicture, TheSoundPageMatchesItsGoldenPicture) {
  WriteString(0x411430u, "SOUND");
  WriteString(0x411438u, "#");
  WriteString(0x409900u, "%d");
  for (std::uint32_t r = 0; r < 5; ++r) {
    WriteU32(0x3AF680u + 4 * r, kTexts + 16 * r);
    WriteString(kTexts + 16 * r, "ROW " + std::to_string(r));
  }
  WriteU32(0x3AF694u, kTexts + 0x100);
  WriteString(kTexts + 0x100, "MONO");
  WriteU32(0x3AF698u, kTexts + 0x110);
  WriteString(kTexts + 0x110, "STEREO");
  for (std::uint32_t i = 0; i < 3; ++i) {  // the panel's three pop-in rectangles
    const std::uint32_t rect = 0x3AF640u + 16 * i;
    WriteU16(rect + 0, static_cast<std::uint16_t>(160 + 160 * i));
    WriteU16(rect + 2, 220);
    WriteU16(rect + 4, 140);
    WriteU16(rect + 6, 120);
    WriteU32(rect + 8, 0x40302010u + 0x100000u * i);
  }
  WriteBytes(0x2A15C4u, {0, 0, 0, 0, 15, 7, 0, 12});
  WriteU16(kContext + 14, 59);
  test::CallPageStep(EnterSoundPage);
  const std::uint32_t page = ReadU32(0x411840u);
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(page + 680, 2);  // leaving: no input, no help text
  WriteU32(page + 560, 4);
  WriteU32(page + 788, 2);
  OpenPanel(page + 688, 3, 0x0804);
  WriteU16(page + 584, 0);  // the cursor resting
  WriteU32(kContext + 40, 0);
  SetPacketPointer(kPackets);
  test::CallPageStep(RunSoundPage);
  EXPECT_TRUE(DrawnMatches("sound_page.png"));
  // Without the menu font's texture in GS memory the texts leave no colour;
  // each row's current cell has its box of colour 0x1067 added onto black:
  // x = (2944 + 320 x value) / 16 + 1 .. + 16, y = (1440 + 448 x row) / 16 + 1
  // .. + 15, the values 1 (stereo), 15, 7, 0 and 12.
  const test::HandPixel pixels[] = {
      {"output row: stereo cell", 212, 97, {0x67, 0x10, 0x00}},
      {"group 0 at 15", 492, 125, {0x67, 0x10, 0x00}},
      {"group 1 at 7, the current row", 332, 153, {0x67, 0x10, 0x00}},
      {"group 2 at 0", 192, 181, {0x67, 0x10, 0x00}},
      {"group 3 at 12", 432, 209, {0x67, 0x10, 0x00}},
      {"group 2's cell 1, no box", 212, 181, {0x00, 0x00, 0x00}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

TEST_F(SoundPagesPicture, TheMusicPlayerMatchesItsGoldenPicture) {
  WriteString(0x411480u, "MUSIC");
  WriteString(0x409B08u, "TRACK");
  WriteString(0x409B18u, "TITLE");
  WriteString(0x411488u, "%02d");
  WriteString(0x411490u, "#");
  for (std::uint32_t i = 0; i < 36; ++i) {
    const std::uint32_t record = 0x3AF6A0u + 12 * i;
    WriteU32(record, kTexts + 16 * i);
    WriteString(kTexts + 16 * i, "SONG " + std::to_string(i));
    WriteU32(record + 4, 600);
    WriteU16(record + 8, static_cast<std::uint16_t>(10 + i));
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t rect = 0x3AF850u + 16 * i;
    WriteU16(rect + 0, static_cast<std::uint16_t>(200 + 120 * i));
    WriteU16(rect + 2, 300);
    WriteU16(rect + 4, 100);
    WriteU16(rect + 6, 60);
    WriteU32(rect + 8, 0x40203010u + 0x001000u * i);
  }
  test::CallPageStep(EnterBgmPlayer);
  const std::uint32_t page = ReadU32(0x411844u);
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(page + 772, 4);  // leaving: no input
  WriteU32(page + 560, 4);
  WriteU32(page + 780, 7);
  WriteU32(page + 784, 1);
  MoveMusicCursor(page);
  OpenPanel(page + 636, 3, 0x0804);
  WriteU16(page + 576, 0);  // the cursor resting
  WriteU32(kContext + 40, 0);
  SetPacketPointer(kPackets);
  test::CallPageStep(RunBgmPlayer);
  EXPECT_TRUE(DrawnMatches("music_player_page.png"));
  // The one box on the cursor's cell (column 7, row 1): x = (2272 + 320 x 7)
  // / 16 + 1 .. + 16, y = (2896 + 304) / 16 + 1 .. + 15.
  const test::HandPixel pixels[] = {
      {"the cursor's cell", 290, 208, {0x67, 0x10, 0x00}},
      {"the cell to its left", 270, 208, {0x00, 0x00, 0x00}},
      {"the cell above it", 290, 189, {0x00, 0x00, 0x00}},
  };
  test::ExpectHandPixels(picture_, pixels);
}

}  // namespace
}  // namespace sound_pages_picture_test
}  // namespace tavo::game
