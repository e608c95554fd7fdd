/*
 * Runs GIF byte lists through the renderer frame by frame and returns the last picture; failed
 * steps are recorded as non-fatal test failures, so the caller still gets a picture.
 */
#include "gif_picture.h"

namespace tavo::render::test {

tavo::test::Picture DrawGifFrames(EmbeddedRenderer& gpu, int width, int height, int scale, uint64_t dispfb,
                                  uint64_t display, const std::vector<std::vector<uint8_t>>& frames) {
  tavo::test::Picture picture;
  if (!gpu.OpenAtScale(width, height, scale)) return picture;
  gpu.renderer().set_display_registers(dispfb, display);
  for (const std::vector<uint8_t>& frame : frames) {
    // A copy, so nothing done to the lists reaches the caller's frames.
    std::vector<std::vector<uint8_t>> lists{frame};
    std::vector<MarkList> marks;
    std::vector<std::vector<uint8_t>> recycled;
    gpu.renderer().ProcessPacketLists(lists, marks, recycled);
    EXPECT_TRUE(gpu.renderer().DrawFrame());
  }
  // Must come before Close, whose TearDown destroys the renderer.
  EXPECT_TRUE(gpu.renderer().ReadbackNativeTarget(picture.rgba, picture.width, picture.height));
  gpu.Close();
  return picture;
}

}  // namespace tavo::render::test
