// The interlude page drawn the whole way: the page's code writes its packets
// (the menu background under the page, entry 3's picture after the upload
// chain of its archive, the panel, the three rows of windows, the box on the
// selection and the help text) from the synthetic disc's tables and archive
// member, the DMA and VIF1 emulation hand them to the GIF, and the GS draw
// back end draws them on lavapipe; the picture read back is compared with
// tests/game/frontend/golden/interlude_page.png, and a few of its pixels
// with colours worked out by hand.
//
// To remake the golden image after a deliberate change to what the page
// draws (or to how the back end draws it), run this test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/frontend_picture_gpu_test --gtest_filter='InterludePicture*'
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/display.h"
#include "framework/menu_text.h"
#include "framework/message_text.h"
#include "framework/packets.h"
#include "frontend/interlude_page.h"
#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "guest_math_tables.h"
#include "renderer.h"
#include "synthetic_boot_disc.h"

namespace tavo::game {
namespace interlude_picture_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x1800000u;
constexpr std::uint32_t kArena = 0x1000000u;
constexpr std::uint32_t kMission = 0x4C0000u;
constexpr std::uint32_t kMember = 0x4D0000u;
constexpr std::int32_t kWidth = 640, kHeight = 448;

using Gpu = render::test::EmbeddedRenderer;

class InterludePicture : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    disc_ = test::MakeSyntheticBootDisc();
    test::AddTitleData(disc_);
    test::AddInterludeData(disc_);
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

TEST_F(InterludePicture, ThePageMatchesItsGoldenPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  SetupDisplayEnv();
  SendDrawEnv();

  // The page entered on entry 3, its archive in as the load queue would
  // leave it.
  WriteU32(0x411498u, 3);
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  EnterInterludePage(&result, &args);
  const std::uint32_t work = ReadU32(0x411848u);
  const std::vector<std::uint8_t> member = test::ArchiveMember(disc_, 185);
  ASSERT_GT(member.size(), 16u);
  WriteBytes(kMember, member);
  WriteU32(work + 544, kMember + ReadU32(kMember + 4));
  WriteU32(work + 548, kMember + ReadU32(kMember + 8));
  LoadMessageTable(ReadU32(work + 544));
  InitMessageBox(work + 752);
  // The menu shown; the panel open with its items up and every row typed
  // out; the cursor resting under entry 3, the picture at level 1 drawn
  // from the cursor's point, (270, 197).
  WriteF32(ReadU32(0x410E88u) + 12, 1.0f);
  WriteU32(work + 788, 1);
  WriteU16(work + 652, 0x0800);
  for (std::uint32_t i = 0; i < 3; ++i) WriteF32(work + 652 + 12 + 4 * i, 1.0f);
  WriteF32(work + 652 + 76, 2.0f);
  WriteF32(work + 652 + 80, 2.0f);
  WriteF32(work + 652 + 84, 2.0f);
  WriteU16(work + 592, 0);
  WriteU32(work + 592 + 20, (0x7200u + 3152) << 16 | (0x6C00u + 4320));
  WriteU32(work + 800, 3);
  WriteF32(work + 804, 1.0f);
  for (const std::uint32_t a : {688u, 692u, 696u}) WriteU32(kContext + a, 0);

  RunInterludePage(&result, &args);
  KickPacketList(1, kContext + 96, 1);
  ASSERT_FALSE(SentGif().empty());
  ASSERT_EQ(ReadF32(work + 804), 1.0f);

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
      picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden/interlude_page.png", {0, 0}));

  // The picture, 128 x 92 pixels from (270, 197), puts texel (u, v) at
  // pixel (269.5 + u, 196.5 + v) and blends 96/128 of the way from what is
  // under it to its own colour: over black, three quarters of it.
  const test::HandPixel pixels[] = {
      {"picture's first column of checkers (CLUT entry 1)", 280, 230, {0xA8, 0x78, 0x18}},
      {"picture's second column of checkers (CLUT entry 2)", 300, 230, {0x18, 0x30, 0xA8}},
      {"picture's last row of checkers", 280, 283, {0x18, 0x30, 0xA8}},
      {"below the picture", 280, 300, {0, 0, 0}},
  };
  test::ExpectHandPixels(picture, pixels);
}

}  // namespace
}  // namespace interlude_picture_test
}  // namespace tavo::game
