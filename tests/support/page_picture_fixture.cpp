/*
 * Prepares guest memory for a menu page and checks the picture that the page's calls produce.
 * SetUp writes the words and tables the page reads, and the helpers then stage its files, panel
 * and cursor. DrawnMatches comes last, as it kicks the list those calls built and hands the
 * captured GIF bytes to the renderer.
 */
#include "page_picture_fixture.h"

#include <filesystem>
#include <vector>

#include "display.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "guest_math_tables.h"
#include "renderer.h"

namespace tavo::test {

void PagePictureFixture::SetUp() {
  GsCaptureFixture::SetUp();
  CORVANEL_REQUIRE_DISPLAY();
  disc_ = MakeSyntheticBootDisc();
  AddTitleData(disc_);
  AddPageData(disc_);
  // The disc's regions go in first, so the fixed words below win wherever a region covers the same
  // address.
  for (const GuestRegion& r : disc_.guest_data) WriteBytes(r.address, r.bytes);
  WriteU32(0x4104A8u, kContext);
  WriteU16(kContext + 112, kWidth);
  WriteU16(kContext + 114, kHeight);
  WriteU16(kContext + 116, kWidth);
  WriteU16(kContext + 118, kHeight);
  WriteU8(kContext + 125, 0x31);
  WriteU32(0x411788u, kArena);  // the arena's base, size and bytes used
  WriteU32(0x411784u, 0x400000u);
  WriteU32(0x41178Cu, 0);
  WriteU32(0x4104A4u, kMission);
  game::SetPacketPointer(kPackets);
  WriteGuestMathTables(0x3F0000u);
  game::SetupDisplayEnv();
  game::SendDrawEnv();
}

void PagePictureFixture::TearDown() {
  // gtest also runs TearDown after a skipped SetUp, so this is reached with a renderer that was
  // never opened.
  gpu_.Close();
  GsCaptureFixture::TearDown();
}

::testing::AssertionResult PagePictureFixture::PlacePageArchive(std::uint32_t id, std::uint32_t files,
                                                                std::uint32_t count) {
  const std::vector<std::uint8_t> member = ArchiveMember(disc_, id);
  if (member.size() < 4 + 4 * count) return ::testing::AssertionFailure() << "archive member " << id << " missing";
  WriteBytes(kMember, member);
  // Sub-file offsets count from the member's start and follow its first word; 0x40 becomes the
  // address 0x4D0040.
  for (std::uint32_t i = 0; i < count; ++i) WriteU32(files + 4 * i, kMember + ReadU32(kMember + 4 + 4 * i));
  return ::testing::AssertionSuccess();
}

void PagePictureFixture::OpenPanel(std::uint32_t panel, std::uint32_t items, std::uint16_t flags) {
  WriteU16(panel, flags);
  // Sixteen items fill +12 to +75; a seventeenth would share +76 with the first timer.
  for (std::uint32_t i = 0; i < items; ++i) WriteF32(panel + 12 + 4 * i, 1.0f);
  for (const std::uint32_t timer : {76u, 80u, 84u}) WriteF32(panel + timer, 2.0f);
}

void PagePictureFixture::RestCursor(std::uint32_t trail, std::uint32_t x, std::uint32_t y) {
  WriteU16(trail, 0);
  // The screen is centred on 2048, so its corner (1728, 1824) is 0x6C00, 0x7200 in sixteenths. x =
  // 160, y = 0 gives 0x72006CA0.
  WriteU32(trail + 20, (0x7200u + y) << 16 | (0x6C00u + x));
}

::testing::AssertionResult PagePictureFixture::DrawnMatches(const char* golden) {
  game::KickPacketList(1, kContext + 96, 1);
  if (SentGif().empty()) return ::testing::AssertionFailure() << "nothing sent";
  if (!gpu_.OpenAtScaleOne(kWidth, kHeight)) return ::testing::AssertionFailure() << "no renderer";
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<std::vector<std::uint8_t>> lists{SentGif()};
    std::vector<render::MarkList> marks;
    std::vector<std::vector<std::uint8_t>> recycled;
    gpu_.renderer().ProcessPacketLists(lists, marks, recycled);
    if (!gpu_.renderer().DrawFrame()) return ::testing::AssertionFailure() << "frame not drawn";
  }
  std::int32_t width = 0, height = 0;
  if (!gpu_.renderer().ReadbackNativeTarget(picture_.rgba, width, height)) {
    return ::testing::AssertionFailure() << "no read-back";
  }
  picture_.width = width;
  picture_.height = height;
  return MatchesGolden(picture_, std::filesystem::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden" / golden,
                       {0, 0});
}

}  // namespace tavo::test
