// The mission select strip drawn the whole way: the page's code writes its
// packets (the map picture after the upload chain of its archive, the menu
// background, the panel, the card and the info windows) from the synthetic
// disc's tables and archive member, the DMA and VIF1 emulation hand them to
// the GIF, and the GS draw back end draws them on lavapipe; the picture read
// back is compared with tests/game/frontend/golden/mission_select_strip.png,
// and a few of its pixels with colours worked out by hand.
//
// To remake the golden image after a deliberate change to what the page
// draws (or to how the back end draws it), run this test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/frontend_mission_select_picture_gpu_test
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/display.h"
#include "framework/message_text.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "frontend/mission_select.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "renderer.h"
#include "synthetic_boot_disc.h"

namespace tavo::game {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x1800000u;
constexpr std::uint32_t kArena = 0x1000000u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kMember = 0x4D0000u;
constexpr std::int32_t kWidth = 640, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

class MissionSelectPicture : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    disc_ = test::MakeSyntheticBootDisc();
    test::AddTitleData(disc_);
    test::AddMissionSelectData(disc_);
    for (const test::GuestRegion& r : disc_.guest_data) WriteBytes(r.address, r.bytes);
    WriteU32(0x4104A8u, kContext);
    WriteU16(kContext + 112, kWidth);
    WriteU16(kContext + 114, kHeight);
    WriteU16(kContext + 116, kWidth);
    WriteU16(kContext + 118, kHeight);
    WriteU8(kContext + 125, 0x31);
    WriteU32(0x411788u, kArena);
    WriteU32(0x411784u, 0x400000u);
    WriteU32(0x41178Cu, 0);
    WriteU32(0x4104A4u, kMission);
    SetPacketPointer(kPackets);
    test::WriteGuestMathTables(0x3F0000u);
  }
  void TearDown() override {
    gpu_.Close();
    GsCaptureFixture::TearDown();
  }

  test::SyntheticBootDisc disc_;
  Gpu gpu_;
};

TEST_F(MissionSelectPicture, TheStripMatchesItsGoldenPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  SetupDisplayEnv();
  SendDrawEnv();

  // The page entered for the campaign list, its archive in as the load
  // queue would leave it.
  WriteU16(kContext + 14, 65);
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  EnterMissionSelect(&result, &args);
  const std::uint32_t work = ReadU32(0x41182Cu);
  const std::vector<std::uint8_t> member = test::ArchiveMember(disc_, 272);
  ASSERT_GT(member.size(), 16u);
  WriteBytes(kMember, member);
  WriteU32(work + 544, kMember + ReadU32(kMember + 4));
  WriteU32(work + 548, kMember + ReadU32(kMember + 8));
  LoadMessageTable(ReadU32(work + 544));
  InitMessageBox(work + 1804);
  // The menu shown; the panel open with every item up, its windows
  // revealed; the cursor resting on entry 2 with the card up.
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(work + 1844, 1);
  SelectStripEntry(work, 2);
  WriteU32(work + 1856, 2);
  WriteU16(work + 672, 0x0800);
  for (std::uint32_t i = 0; i < 5; ++i) WriteF32(work + 672 + 12 + 4 * i, 1.0f);
  WriteF32(work + 672 + 76, 2.0f);
  WriteF32(work + 672 + 80, 2.0f);
  WriteF32(work + 672 + 84, 2.0f);
  WriteU16(work + 592, 0);                                    // the cursor resting
  WriteU32(work + 592 + 20, (0x7200u + 16 * 260) << 16 | (0x6C00u + 16 * 400));  // at (400, 260)
  WriteF32(work + 1864, 1.0f);
  ASSERT_EQ(StepMissionMap(work, 1.75f), 3u);  // the map at its fixed pose

  DrawStripView(work);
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
      picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden/mission_select_strip.png", {0, 0}));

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
  test::ExpectHandPixels(picture, pixels);
}

}  // namespace
}  // namespace tavo::game
