// A menu page drawn the whole way: the synthetic boot disc's guest data (with
// the title data and whatever the page adds) in guest memory, the main
// context's 640 x 448 screen, the menu arena, the mission context's word, the
// packet pointer and the guest math tables set up, and the display's
// environment sent; after the test's own page calls, DrawnMatches kicks the
// packet list, has the renderer draw what the GIF was sent (twice, so that
// uploads made by the first frame are in place for the second) on lavapipe,
// reads the picture back and compares it with a golden image.
//
// To remake a golden image after a deliberate change to what a page draws
// (or to how the back end draws it), run its test with
// CORVANEL_UPDATE_GOLDEN=1 in its environment, look at the new file, and
// commit it. From the source folder, after a build:
//   CORVANEL_UPDATE_GOLDEN=1 VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//       xvfb-run -a build/tests/frontend_picture_gpu_test --gtest_filter='<Test>*'
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "golden_image.h"
#include "gpu_fixture.h"
#include "gs_capture_fixture.h"
#include "synthetic_boot_disc.h"

namespace tavo::test {

class PagePictureFixture : public GsCaptureFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kPackets = 0x1800000u;
  static constexpr std::uint32_t kArena = 0x1000000u;
  static constexpr std::uint32_t kMission = 0x4C0000u;
  static constexpr std::int32_t kWidth = 640, kHeight = 448;
  static constexpr std::uint32_t kMember = 0x4D0000u;  // where a page's archive member is put

  // Skips the test without a display (fails in CI).
  void SetUp() override;
  void TearDown() override;

  // What the page reads beyond the boot disc and the title data; SetUp adds
  // it before the disc's guest data goes into memory.
  virtual void AddPageData(SyntheticBootDisc& /*disc*/) {}

  // The disc's archive member `id` at kMember, and the addresses of its
  // first `count` sub-files in the page's words from `files` on, as the load
  // queue leaves them.
  ::testing::AssertionResult PlacePageArchive(std::uint32_t id, std::uint32_t files, std::uint32_t count);
  // The menu panel at `panel` open (its flag word `flags`) with its `items`
  // items up and its three reveal timers done.
  static void OpenPanel(std::uint32_t panel, std::uint32_t items, std::uint16_t flags = 0x0800);
  // The cursor trail at `trail` resting at (x, y), in 1/16 pixels from the
  // screen's top left.
  static void RestCursor(std::uint32_t trail, std::uint32_t x, std::uint32_t y);

  // Kicks the main context's packet list, draws what was sent, reads the
  // picture back into picture_ and compares it with
  // tests/game/frontend/golden/<golden>.
  ::testing::AssertionResult DrawnMatches(const char* golden);

  SyntheticBootDisc disc_;
  render::test::EmbeddedRenderer gpu_;
  Picture picture_;
};

}  // namespace tavo::test
